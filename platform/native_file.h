#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Files named as the file system names them (UTF-8 on Linux), for files that the user names on
// the command line and files written beside them.
namespace mojing::platform {

struct NativeFileContents {
    std::string bytes;
    std::time_t modified = 0;
    std::string error;  // why it could not be read, in English; empty when it was
};

// A regular file's whole contents; a folder, a device or a file larger than maxBytes is refused.
NativeFileContents ReadNativeFile(std::string_view path, std::uint64_t maxBytes);

// Writes bytes to a new temporary file beside path and renames it over path, so that readers see
// the old file or the whole new one. A link at path is replaced, never followed. Empty on
// success, else why it failed (nothing is left behind then).
std::string ReplaceNativeFile(std::string_view path, std::string_view bytes);

}  // namespace mojing::platform
