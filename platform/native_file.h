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

// A file written under a temporary name beside path and renamed over path when it is complete,
// so that readers see the old file or the whole new one. A link at path is replaced, never
// followed. Dropped without Commit, the temporary file goes and path stays as it was. The data is
// not forced to the disk: meant for files that can be made again.
class NativeFileReplacement {
  public:
    explicit NativeFileReplacement(std::string_view path);
    ~NativeFileReplacement();
    NativeFileReplacement(const NativeFileReplacement&) = delete;
    NativeFileReplacement& operator=(const NativeFileReplacement&) = delete;

    bool Write(std::string_view bytes);
    bool Commit();
    // Why it failed, in English; empty while all went well.
    const std::string& Error() const { return error_; }

  private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::string error_;
};

// The whole of bytes as path's new contents; empty on success, else why it failed.
std::string ReplaceNativeFile(std::string_view path, std::string_view bytes);

}  // namespace mojing::platform
