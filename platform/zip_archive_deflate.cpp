/*
 * Writes a zip archive in a single pass. A few worker threads prepare entries (produced,
 * checksummed, deflated when that shrinks them). The calling thread takes them in order, sends
 * each local header and its data to the sink, and records what the central directory needs. After
 * the last entry it sends the central directory and the end record, adding the Zip64 end record
 * and locator only when the entry count requires them. Offsets, sizes and name lengths are checked
 * against their 32- and 16-bit fields, and any failure returns a message.
 */
#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/zip_archive.h"

namespace mojing::platform {
namespace {

// Compression methods written into headers: 0 stores the bytes as they are, 8 marks raw deflate.
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// General-purpose flag bit 11: the entry name is UTF-8.
constexpr std::uint16_t kUtf8Names = 0x0800;
// High byte of version made by: 3 marks Unix, so readers take the external attributes as a Unix
// mode.
constexpr std::uint16_t kUnixMadeBy = 3 << 8;
// All ones in a 32- or 16-bit field; such values act as Zip64 markers, which is why real values
// are checked against them.
constexpr std::uint32_t kAll32 = 0xFFFFFFFF;
constexpr std::uint16_t kAll16 = 0xFFFF;
// Enough entries ahead of the one being written to keep every worker busy, few enough that
// the produced entries in memory stay a handful of chapters.
constexpr std::size_t kEntriesAheadPerWorker = 4;

// Deleter for Compressor; frees the libdeflate compressor a worker allocated.
struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// One entry, produced and compressed, ready to be written.
struct Prepared {
    // Compressed bytes when method is kDeflated, otherwise the produced bytes; size and crc always
    // describe the produced bytes.
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = kStored;
};

// Runs on a worker thread and calls produce once for the entry.
Prepared Prepare(const ZipEntry& entry, libdeflate_compressor* compressor) {
    std::string bytes = entry.produce();
    Prepared prepared;
    prepared.size = bytes.size();
    prepared.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    // Example: 1000 produced bytes get a 999-byte buffer, so deflate is kept only at 999 bytes or
    // fewer; a one-byte entry gets no room and is stored. Without a compressor the entry is stored
    // too.
    if (entry.compress && compressor != nullptr && !bytes.empty()) {
        // Kept only when smaller: libdeflate gives 0 when it would not be.
        std::string packed(bytes.size() - 1, '\0');
        const std::size_t got = libdeflate_deflate_compress(compressor, bytes.data(), bytes.size(),
                                                            packed.data(), packed.size());
        if (got > 0) {
            packed.resize(got);
            prepared.data = std::move(packed);
            prepared.method = kDeflated;
            return prepared;
        }
    }
    prepared.data = std::move(bytes);
    return prepared;
}

// Entries are produced and compressed by workers, up to a window ahead of the writer, and
// written in their order by the calling thread.
class Preparation {
  public:
    // window_ bounds how far the workers run ahead: with 4 workers it is 16, so while entry 0 is
    // untaken they start entries 0 to 15 only.
    Preparation(const std::vector<ZipEntry>& entries, unsigned workers)
        : entries_(entries), ready_(entries.size()), window_(workers * kEntriesAheadPerWorker) {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
    }
    // Also runs on any early return from WriteZipArchive: stopped_ ends every wait, a worker
    // inside Prepare finishes that entry first, and join waits for all of them.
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
        // WriteZipArchive calls this for each index in ascending order; taken_ = i + 1 moves the
        // window forward, and notify_all wakes the workers waiting on it.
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
        // Each worker owns one compressor at level 1; if allocation fails it is null and Prepare
        // stores that worker's entries.
        const Compressor compressor(libdeflate_alloc_compressor(1));
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    // Wakes to stop, to leave once every entry is claimed, or to claim next_ once
                    // it lies inside the window past the last taken entry.
                    return stopped_ || next_ >= entries_.size() || next_ < taken_ + window_;
                });
                if (stopped_ || next_ >= entries_.size()) return;
                i = next_++;
            }
            // Prepared outside the lock, so workers compress in parallel while the writer takes
            // finished entries.
            Prepared prepared = Prepare(entries_[i], compressor.get());
            {
                const std::lock_guard lock(mutex_);
                ready_[i] = std::move(prepared);
            }
            changed_.notify_all();
        }
    }

    // Borrowed: the caller's vector must outlive the Preparation, which WriteZipArchive's scope
    // provides.
    const std::vector<ZipEntry>& entries_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // One slot per entry, filled by a worker and emptied by Take, so only entries inside the
    // window are held in memory.
    std::vector<std::optional<Prepared>> ready_;
    // Next index a worker will claim; taken_ is one past the last index taken.
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    bool stopped_ = false;
    const std::size_t window_;
    std::vector<std::thread> workers_;
};

// Little-endian, as in every zip field: Put16(out, 0x0800) appends 00 then 08.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
void Put64(std::string& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value & kAll32));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// The local time as the zip format keeps it; before 1980 it cannot.
std::pair<std::uint16_t, std::uint16_t> DosTimeAndDate(std::time_t modified) {
    std::tm local{};
    // Time packs hour in bits 11-15, minute in 5-10 and halved seconds in 0-4; for example
    // 14:30:46 gives (14 << 11) | (30 << 5) | 23 = 29655. The date packs years since 1980, month
    // from 1 and day. A failed conversion or an earlier year falls back to time 0 and year offset
    // 0, month 1, day 1.
    if (localtime_r(&modified, &local) == nullptr || local.tm_year < 80) {
        return {0, (1 << 5) | 1};
    }
    const auto time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (local.tm_sec / 2));
    const auto date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

// What the central directory needs of an entry already written; sizes and offset are cut to 32
// bits after the checks.
struct Written {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = kStored;
    std::uint32_t crc = 0;
    std::uint32_t packedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// What the local header and the central directory both say of an entry, from the version
// needed to extract it to the length of its name.
void PutEntryFields(std::string& out, const Written& entry, std::uint16_t dosTime,
                    std::uint16_t dosDate) {
    // Version needed to extract: 2.0 for deflate, 1.0 for stored.
    Put16(out, entry.method == kDeflated ? 20 : 10);
    Put16(out, entry.flags);
    Put16(out, entry.method);
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, entry.crc);
    Put32(out, entry.packedSize);
    Put32(out, entry.size);
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
}

}  // namespace

std::string WriteZipArchive(const std::vector<ZipEntry>& entries, std::time_t modified,
                            const ZipSink& sink) {
    const auto [dosTime, dosDate] = DosTimeAndDate(modified);
    // Between 1 and 4 workers; hardware_concurrency may report 0.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    Preparation preparation(entries, workers);

    std::vector<Written> written;
    written.reserve(entries.size());
    std::uint64_t offset = 0;
    // Every byte goes through put, so offset always holds the position of the next local header.
    auto put = [&](std::string_view bytes) {
        offset += bytes.size();
        return sink(bytes);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Prepared prepared = preparation.Take(i);
        const std::string& name = entries[i].name;
        // The header offset must fit 32 bits, a size of 0xFFFFFFFF would read as a Zip64 marker,
        // and the name length must fit 16 bits; packedSize never exceeds size, so it needs no
        // check.
        if (offset > kAll32 || prepared.size >= kAll32 || name.size() > kAll16) {
            return "too large for a zip archive";
        }
        Written entry;
        entry.name = name;
        // Any byte at or above 0x80 marks the name as UTF-8.
        entry.flags = std::any_of(name.begin(), name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
                          ? kUtf8Names
                          : 0;
        entry.method = prepared.method;
        entry.crc = prepared.crc;
        entry.packedSize = static_cast<std::uint32_t>(prepared.data.size());
        entry.size = static_cast<std::uint32_t>(prepared.size);
        entry.offset = static_cast<std::uint32_t>(offset);

        std::string head;
        Put32(head, 0x04034B50);
        PutEntryFields(head, entry, dosTime, dosDate);
        Put16(head, 0);  // extra field
        head += name;
        if (!put(head) || !put(prepared.data)) return "cannot be written";
        written.push_back(std::move(entry));
    }

    const std::uint64_t directoryStart = offset;
    std::string directory;
    for (const Written& entry : written) {
        // Central directory record: made by Unix 2.0, then the shared fields, then empty extra
        // field, comment, disk and internal attributes.
        Put32(directory, 0x02014B50);
        Put16(directory, kUnixMadeBy | 20);
        PutEntryFields(directory, entry, dosTime, dosDate);
        Put16(directory, 0);  // extra field
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        // Unix mode 0100644 (regular file, rw-r--r--) in the upper 16 bits of the external
        // attributes.
        Put32(directory, 0100644U << 16);
        Put32(directory, entry.offset);
        directory += entry.name;
    }
    // Checked after the entries, since the directory's start and size go into 32-bit fields of the
    // end record.
    if (directoryStart > kAll32 || directory.size() > kAll32) return "too large for a zip archive";
    const std::uint64_t directoryEnd = directoryStart + directory.size();

    std::string end;
    // Past 65,534 entries the count needs the 64-bit end record (a book of very many chapters).
    const bool manyEntries = written.size() >= kAll16;
    if (manyEntries) {
        // Zip64 end record, where 44 is its length after the signature and this length field. The
        // locator follows it, giving the record's offset (directoryEnd) and a total of one disk.
        Put32(end, 0x06064B50);
        Put64(end, 44);
        Put16(end, kUnixMadeBy | 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, written.size());
        Put64(end, written.size());
        Put64(end, directory.size());
        Put64(end, directoryStart);
        Put32(end, 0x07064B50);
        Put32(end, 0);
        Put64(end, directoryEnd);
        Put32(end, 1);
    }
    // With a Zip64 record the 16-bit counts are all ones, so readers look for it.
    const std::uint32_t count = manyEntries ? kAll16 : static_cast<std::uint32_t>(written.size());
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count);
    Put16(end, count);
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, static_cast<std::uint32_t>(directoryStart));
    Put16(end, 0);
    // Returning here or earlier destroys preparation, which stops and joins the workers.
    if (!put(directory) || !put(end)) return "cannot be written";
    return {};
}

}  // namespace mojing::platform
