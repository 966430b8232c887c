#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/zip_archive.h"

namespace mojing::platform {
namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Enough entries ahead of the one being written to keep every worker busy, few enough that
// the produced entries in memory stay a handful of chapters.
constexpr std::size_t kEntriesAheadPerWorker = 4;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// One entry, produced and compressed, ready to be written.
struct Prepared {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;  // data's size, kept once data has gone
    std::uint16_t method = kStored;
};

Prepared Prepare(const ZipEntry& entry, libdeflate_compressor* compressor) {
    std::string bytes = entry.produce();
    Prepared prepared;
    prepared.size = bytes.size();
    prepared.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    if (entry.compress && compressor != nullptr && !bytes.empty()) {
        // Kept only when smaller: libdeflate gives 0 when it would not be.
        std::string packed(bytes.size() - 1, '\0');
        const std::size_t got = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(),
                                                            packed.data(), packed.size());
        if (got > 0) {
            packed.resize(got);
            prepared.data = std::move(packed);
            prepared.packedSize = got;
            prepared.method = kDeflated;
            return prepared;
        }
    }
    prepared.data = std::move(bytes);
    prepared.packedSize = prepared.size;
    return prepared;
}

// Entries are produced and compressed by workers, up to a window ahead of the writer, and
// written in their order by the calling thread.
class Preparation {
  public:
    Preparation(const std::vector<ZipEntry>& entries, unsigned workers)
        : entries_(entries), ready_(entries.size()), window_(workers * kEntriesAheadPerWorker) {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    }
    ~Preparation() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // Entry i, once ready; it is given away, and the workers may go one entry further.
    Prepared Take(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_[i].has_value(); });
        Prepared prepared = std::move(*ready_[i]);
        ready_[i].reset();
        taken_ = i + 1;
        lock.unlock();
        changed_.notify_all();
        return prepared;
    }

  private:
    void Work() {
        const Compressor compressor(libdeflate_alloc_compressor(1));
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || next_ >= entries_.size() || next_ < taken_ + window_;
                });
                if (stopped_ || next_ >= entries_.size()) return;
                i = next_++;
            }
            Prepared prepared = Prepare(entries_[i], compressor.get());
            {
                const std::lock_guard lock(mutex_);
                ready_[i] = std::move(prepared);
            }
            changed_.notify_all();
        }
    }

    const std::vector<ZipEntry>& entries_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Prepared>> ready_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopped_ = false;
    const std::size_t window_;
    std::vector<std::thread> workers_;
};

// Hands libzip one prepared entry: its stat names the method, sizes and CRC, so that libzip
// copies the compressed bytes as they are rather than compressing them again.
struct PreparedSource {
    Preparation* preparation = nullptr;
    std::size_t index = 0;
    std::optional<Prepared> prepared;
    std::size_t offset = 0;
    std::time_t modified = 0;
    zip_error_t error{};

    Prepared& Get() {
        if (!prepared) prepared = preparation->Take(index);
        return *prepared;
    }
};

zip_int64_t PreparedCallback(void* state, void* data, zip_uint64_t length,
                             zip_source_cmd_t command) {
    auto* source = static_cast<PreparedSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source->Get();
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::string& bytes = source->Get().data;
            const std::size_t left = bytes.size() - source->offset;
            const std::size_t count = length < left ? static_cast<std::size_t>(length) : left;
            std::memcpy(data, bytes.data() + source->offset, count);
            source->offset += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            // Written: the bytes go, the stat stays.
            std::string().swap(source->Get().data);
            return 0;
        case ZIP_SOURCE_STAT: {
            const Prepared& prepared = source->Get();
            auto* status = static_cast<zip_stat_t*>(data);
            zip_stat_init(status);
            status->size = prepared.size;
            status->comp_size = prepared.packedSize;
            status->comp_method = prepared.method == kDeflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
            status->crc = prepared.crc;
            status->mtime = source->modified;
            // A known size keeps libzip from writing Zip64 fields that some readers refuse.
            status->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                            ZIP_STAT_CRC | ZIP_STAT_MTIME;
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

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

}  // namespace

std::string WriteZipArchive(const std::vector<ZipEntry>& entries, std::time_t modified,
                            const ZipSink& sink) {
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    Preparation preparation(entries, workers);

    zip_error_t error;
    zip_error_init(&error);
    SourceHandle memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) {
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return why;
    }
    // The archive's own reference is dropped when it is closed or discarded; ours stays, to read
    // the written bytes back.
    zip_source_keep(memory.get());
    zip_t* archive = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(memory.get());
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return why;
    }
    zip_error_fini(&error);
    auto abandon = [archive] {
        std::string why = zip_strerror(archive);
        zip_discard(archive);
        return why;
    };

    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* state = new PreparedSource;
        state->preparation = &preparation;
        state->index = i;
        state->modified = modified;
        zip_source_t* source = zip_source_function(archive, &PreparedCallback, state);
        if (source == nullptr) {
            delete state;
            return abandon();
        }
        const zip_int64_t index =
            zip_file_add(archive, entries[i].name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return abandon();
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // A compressed entry keeps the method its stat names, so that libzip copies it as it is
        // (one that would not shrink is compressed by libzip after all).
        if ((!entries[i].compress && zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0) ||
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
