#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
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

// Receives the archive's bytes, piece after piece; false stops the writing.
using ZipSink = std::function<bool(std::string_view piece)>;

// Builds the archive and hands it to sink. Every entry gets the time modified; entries carry no
// extra fields. Empty on success, else why it failed, in English.
std::string WriteZipArchive(const std::vector<ZipEntry>& entries, std::time_t modified,
                            const ZipSink& sink);

}  // namespace mojing::platform
