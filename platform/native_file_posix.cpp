#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/native_file.h"

namespace mojing::platform {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        return close(std::exchange(fd_, -1)) == 0;
    }

  private:
    int fd_;
};

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

NativeFileContents ReadNativeFile(std::string_view path, std::uint64_t maxBytes) {
    NativeFileContents contents;
    const std::string name(path);
    if (name.empty() || name.find('\0') != std::string::npos) {
        contents.error = "no such file";
        return contents;
    }
    // O_NONBLOCK keeps a FIFO from holding the open; such a file is refused just after.
    Descriptor file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        contents.error = std::strerror(errno);
        return contents;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        contents.error = Reason("cannot be examined");
        return contents;
    }
    if (!S_ISREG(status.st_mode)) {
        contents.error = S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file";
        return contents;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        contents.error = "is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        return contents;
    }
    contents.modified = status.st_mtime;
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < contents.bytes.size()) {
        const ssize_t got =
            read(file.Get(), contents.bytes.data() + done, contents.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            contents.bytes.clear();
            contents.error = Reason("cannot be read");
            return contents;
        }
        if (got == 0) break;  // it shrank while we read
        done += static_cast<std::size_t>(got);
    }
    contents.bytes.resize(done);
    return contents;
}

std::string ReplaceNativeFile(std::string_view path, std::string_view bytes) {
    const std::string target(path);
    if (target.empty() || target.find('\0') != std::string::npos) return "no file name";
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Hidden while it is written, and unique to this process and this call.
        temporary = folder + "." + base.substr(0, 200) + "." + std::to_string(getpid()) + "." +
                    std::to_string(counter++) + ".part";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Reason("cannot create a file beside it");
    }
    if (fd < 0) return "cannot create a file beside it";
    Descriptor file(fd);
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    std::string failure;
    while (left > 0 && failure.empty()) {
        const ssize_t written = write(file.Get(), next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failure = Reason("cannot be written");
            break;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    if (failure.empty() && fsync(file.Get()) != 0) failure = Reason("cannot be written");
    if (!file.Close() && failure.empty()) failure = Reason("cannot be written");
    if (failure.empty() && rename(temporary.c_str(), target.c_str()) != 0) {
        failure = Reason("cannot take its place");
    }
    if (!failure.empty()) unlink(temporary.c_str());
    return failure;
}

}  // namespace mojing::platform
