#pragma once

// Shared by the POSIX files of the platform layer, never by its users: a directory handle, and
// the paths the system keeps for the process, in the system's own form (UTF-8).
#include <dirent.h>

#include <memory>
#include <string>

namespace mojing::platform {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

// Each empty when it cannot be read.
std::string NativeExecutablePath();
std::string NativeWorkingFolder();

}  // namespace mojing::platform
