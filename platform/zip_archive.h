#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Zip archives built in memory, entry by entry, in the order given.
namespace mojing::platform {

struct ZipEntry {
    std::string name;
    bool compress = true;  // false: stored as it is
    // The entry's bytes, asked for only while the archive is written, so that no more than one
    // produced entry need be held at a time.
    std::function<std::string()> produce;
};

struct ZipResult {
    std::string archive;  // the whole archive; empty on failure
    std::string error;    // why it failed, in English; empty on success
};

// Every entry gets the time modified; entries carry no extra fields.
ZipResult BuildZipArchive(const std::vector<ZipEntry>& entries, std::time_t modified);

}  // namespace mojing::platform
