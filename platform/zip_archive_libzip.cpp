#include <zip.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/zip_archive.h"

namespace mojing::platform {
namespace {

// An entry whose bytes are produced when libzip opens it and dropped when it has read them, so
// that the archive is written holding one produced entry at a time. libzip asks every entry for
// its size before it opens the first; the size is measured by producing the bytes once then.
struct ProducedSource {
    const std::function<std::string()>* produce = nullptr;
    std::string bytes;
    std::optional<std::size_t> size;
    std::size_t offset = 0;
    std::time_t modified = 0;
    zip_error_t error{};
};

zip_int64_t ProduceCallback(void* state, void* data, zip_uint64_t length,
                            zip_source_cmd_t command) {
    auto* source = static_cast<ProducedSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source->bytes = (*source->produce)();
            source->size = source->bytes.size();
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t left = source->bytes.size() - source->offset;
            const std::size_t count = length < left ? static_cast<std::size_t>(length) : left;
            std::memcpy(data, source->bytes.data() + source->offset, count);
            source->offset += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            std::string().swap(source->bytes);  // assigning an empty string keeps the memory
            return 0;
        case ZIP_SOURCE_STAT: {
            // A known size keeps libzip from writing Zip64 fields that some readers refuse.
            if (!source->size) source->size = (*source->produce)().size();
            auto* status = static_cast<zip_stat_t*>(data);
            zip_stat_init(status);
            status->size = *source->size;
            status->mtime = source->modified;
            status->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

std::string ErrorText(zip_error_t* error) { return zip_error_strerror(error); }

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

}  // namespace

std::string WriteZipArchive(const std::vector<ZipEntry>& entries, std::time_t modified,
                            const ZipSink& sink) {
    zip_error_t error;
    zip_error_init(&error);
    SourceHandle memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) {
        std::string why = ErrorText(&error);
        zip_error_fini(&error);
        return why;
    }
    // The archive's own reference is dropped when it is closed or discarded; ours stays, to read
    // the written bytes back.
    zip_source_keep(memory.get());
    zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(memory.get());
        std::string why = ErrorText(&error);
        zip_error_fini(&error);
        return why;
    }
    zip_error_fini(&error);
    auto abandon = [archive] {
        std::string why = zip_strerror(archive);
        zip_discard(archive);
        return why;
    };

    for (const ZipEntry& entry : entries) {
        auto* state = new ProducedSource;
        state->produce = &entry.produce;
        state->modified = modified;
        zip_source_t* source = zip_source_function(archive, &ProduceCallback, state);
        if (source == nullptr) {
            delete state;
            return abandon();
        }
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return abandon();
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Level 1: the text of a book compresses nearly as well and several times as fast.
        if (zip_set_file_compression(archive, at, entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     entry.compress ? 1 : 0) != 0 ||
            zip_file_set_mtime(archive, at, modified, 0) != 0) {
            return abandon();
        }
    }
    if (zip_close(archive) != 0) return abandon();

    // Handed on in pieces, so that the archive is not held twice.
    if (zip_source_open(memory.get()) != 0) return "the written archive cannot be read back";
    std::string piece(1 << 20, '\0');
    std::string why;
    for (;;) {
        const zip_int64_t got = zip_source_read(memory.get(), piece.data(), piece.size());
        if (got < 0) {
            why = "the written archive cannot be read back";
            break;
        }
        if (got == 0) break;
        if (!sink(std::string_view(piece.data(), static_cast<std::size_t>(got)))) {
            why = "cannot be written";
            break;
        }
    }
    zip_source_close(memory.get());
    return why;
}

}  // namespace mojing::platform
