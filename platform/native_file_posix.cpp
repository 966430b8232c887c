/*
 * Reads and replaces files with POSIX calls. ReadNativeFile opens without blocking, checks through
 * fstat that the file is regular and within the limit, then reads the size it found.
 * NativeFileReplacement creates a uniquely named hidden temporary file beside the target in its
 * constructor, takes bytes through Write, and in Commit closes it and renames it over the target;
 * the destructor removes the temporary file unless Commit succeeded. Errors stick: after the first
 * one, Write and Commit do nothing and return false.
 */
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

// Closes its descriptor when destroyed; Close marks it closed first, so a second Close or the
// destructor then does nothing.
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

// Must run right after the failing call, before anything else can change errno.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

NativeFileContents ReadNativeFile(std::string_view path, std::uint64_t maxBytes) {
    NativeFileContents contents;
    const std::string name(path);
    // An embedded NUL would cut the name short at c_str and name another file.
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
    // Checked before the buffer is sized; e.g. a maxBytes of 16777216 reads as 16 MiB in the
    // message.
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        contents.error = "is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        return contents;
    }
    contents.modified = status.st_mtime;
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // Loops because read may return fewer bytes than asked for; EINTR is retried.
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
    // A file that shrank keeps only what was read; growth past the examined size is not read.
    contents.bytes.resize(done);
    return contents;
}

NativeFileReplacement::NativeFileReplacement(std::string_view path) : target_(path) {
    if (target_.empty() || target_.find('\0') != std::string::npos) {
        error_ = "no file name";
        return;
    }
    // The temporary file goes into the target's folder, so the rename stays within one file
    // system.
    const std::size_t slash = target_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    // E.g. book.txt in process 1234 first tries .book.txt.1234.0.part, with base cut to its first
    // 200 characters; only an existing name (EEXIST) leads to another try, up to 100.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // Hidden while it is written, and unique to this process and this call.
        temporary_ = folder + "." + base.substr(0, 200) + "." + std::to_string(getpid()) + "." +
                     std::to_string(counter++) + ".part";
        // O_EXCL with O_NOFOLLOW never opens a file or link already there.
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = Reason("cannot be created beside its place");
        temporary_.clear();
    }
}

NativeFileReplacement::~NativeFileReplacement() {
    if (fd_ >= 0) close(fd_);
    // Still set only when Commit has not succeeded, so the new file at path is never removed.
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool NativeFileReplacement::Write(std::string_view bytes) {
    while (error_.empty() && !bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 is taken as a failure so the loop cannot spin.
        if (written <= 0) {
            error_ = Reason("cannot be written");
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return error_.empty();
}

bool NativeFileReplacement::Commit() {
    if (!error_.empty()) return false;
    // No fsync: the files written here are made from a book that stays, and can be made again
    // after a crash; waiting for the disk would cost more than the whole conversion.
    if (close(std::exchange(fd_, -1)) != 0 && error_.empty()) error_ = Reason("cannot be written");
    // rename replaces path in one step, and replaces a link at path rather than the file it points
    // to.
    if (error_.empty() && rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = Reason("cannot take its place");
    }
    if (error_.empty()) temporary_.clear();
    return error_.empty();
}

// Write and Commit do nothing once an error is set, so the first failure is what comes back.
std::string ReplaceNativeFile(std::string_view path, std::string_view bytes) {
    NativeFileReplacement file(path);
    file.Write(bytes);
    file.Commit();
    return file.Error();
}

}  // namespace mojing::platform
