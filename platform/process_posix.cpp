#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/code_page.h"
#include "platform/native_posix.h"

extern char** environ;

namespace mojing::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string OwnFolder() {
    return std::filesystem::path(NativeExecutablePath()).parent_path().string();
}

std::string SearchPath() {
    if (const char* path = std::getenv("PATH")) return path;
    // No PATH at all: the system's default, as the exec family uses it.
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string path(size, '\0');
    if (size == 0 || confstr(_CS_PATH, path.data(), size) == 0) return {};
    path.resize(size - 1);
    return path;
}

// The native (UTF-8) path of the program, or empty.
std::string FindNative(const std::string& name) {
    if (name.empty()) return {};
    // A name with a folder in it is taken as it stands, relative to the working folder.
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();

    auto tryFolder = [&name](const std::string& folder) {
        if (folder.empty()) return std::string();
        std::string candidate = folder + (folder.ends_with('/') ? "" : "/") + name;
        return IsExecutableFile(candidate) ? candidate : std::string();
    };
    for (const std::string& folder : {OwnFolder(), NativeWorkingFolder()}) {
        if (std::string found = tryFolder(folder); !found.empty()) return found;
    }
    const std::string path = SearchPath();
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        // An empty entry stands for the working folder, which was searched already.
        if (std::string found = tryFolder(path.substr(start, end - start)); !found.empty()) {
            return found;
        }
        start = end + 1;
    }
    return {};
}

struct FileActions {
    posix_spawn_file_actions_t actions;
    bool ready = posix_spawn_file_actions_init(&actions) == 0;
    ~FileActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    bool ready = posix_spawnattr_init(&attributes) == 0;
    ~SpawnAttributes() {
        if (ready) posix_spawnattr_destroy(&attributes);
    }
};

// The children now running, for the signal handler to end; it may only read plain atomics.
constexpr std::size_t kChildSlots = 256;
std::array<std::atomic<pid_t>, kChildSlots> runningChildren{};
std::atomic<int> interruptSignal{0};

void KillRunningChildren() {
    for (std::atomic<pid_t>& slot : runningChildren) {
        const pid_t child = slot.load();
        if (child > 0) kill(child, SIGKILL);
    }
}

void OnInterrupt(int signal) {
    int none = 0;
    interruptSignal.compare_exchange_strong(none, signal);
    KillRunningChildren();
}

class RegisteredChild {
  public:
    explicit RegisteredChild(pid_t child) {
        for (std::atomic<pid_t>& slot : runningChildren) {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, child)) {
                slot_ = &slot;
                break;
            }
        }
    }
    ~RegisteredChild() {
        if (slot_ != nullptr) slot_->store(0);
    }
    RegisteredChild(const RegisteredChild&) = delete;
    RegisteredChild& operator=(const RegisteredChild&) = delete;

  private:
    std::atomic<pid_t>* slot_ = nullptr;
};

// A sealed in-memory copy of the image, made once per image and kept for the process's life.
int SealedImage(std::span<const unsigned char> image) {
    static std::mutex mutex;
    static const unsigned char* made = nullptr;
    static int fd = -1;
    const std::lock_guard lock(mutex);
    if (made == image.data() && fd >= 0) return fd;
    const int copy = memfd_create("wget.exe", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) return -1;
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = write(copy, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(copy);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (fd >= 0) close(fd);
    fd = copy;
    made = image.data();
    return fd;
}

// The file name in the working folder, opened, when it holds exactly image: run from there, the
// child is listed under that name, as the process lookup expects. -1 otherwise.
int OpenIfImage(const std::string& name, std::span<const unsigned char> image) {
    if (name.empty() || name.find('/') != std::string::npos) return -1;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status {};
    bool same = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<std::size_t>(status.st_size) == image.size();
    std::vector<unsigned char> chunk(1 << 16);
    for (std::size_t done = 0; same && done < image.size();) {
        const ssize_t n = pread(fd, chunk.data(), std::min(chunk.size(), image.size() - done),
                                static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        same = n > 0 &&
               std::memcmp(chunk.data(), image.data() + done, static_cast<std::size_t>(n)) == 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (!same) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ChildEnd RunImageAndWatch(std::span<const unsigned char> image,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds interval,
                          const std::function<bool()>& keepGoing) {
    ChildEnd end;
    if (arguments.empty() || InterruptSignal() != 0) return end;
    std::vector<std::string> native;
    native.reserve(arguments.size());
    for (const std::string& argument : arguments) native.push_back(AnsiToNative(argument));
    std::vector<char*> argv;
    argv.reserve(native.size() + 1);
    for (std::string& argument : native) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child says through this pipe why it could not run (E2BIG for an argument too long);
    // the pipe closes unread when the image runs.
    // Checked and run through one descriptor: a file replaced after the check is not the one run.
    const int ownFd = OpenIfImage(native[0], image);
    const int imageFd = ownFd >= 0 ? ownFd : SealedImage(image);
    struct OwnCloser {
        int fd;
        ~OwnCloser() {
            if (fd >= 0) close(fd);
        }
    } const closeOwn{ownFd};
    if (imageFd < 0) return end;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return end;
    const bool haveStandardError = fcntl(STDERR_FILENO, F_GETFD) != -1;
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on: other threads may hold locks. Run through
        // its descriptor, the child is listed under the file's own name ("wget.exe").
        if (haveStandardError) dup2(STDERR_FILENO, STDOUT_FILENO);
        // A signal we block or handle (a thread's mask, SIGPIPE, our interrupt handler) is no
        // business of the child's.
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Nothing else of ours is handed down; the image's descriptor closes as it starts.
        if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        fexecve(imageFd, argv.data(), environ);
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return end;
    }
    const RegisteredChild registered(child);
    int error = 0;
    ssize_t got = -1;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    end.started = got == 0;

    int status = 0;
    // The child's end wakes the wait at once through a pidfd; without one (kernels before 5.3)
    // short downloads are not held up all the same: the first looks come quickly, then every
    // interval.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    std::chrono::milliseconds pause(pidfd >= 0 ? interval : std::chrono::milliseconds(1));
    for (;;) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (waited == 0 && !end.endedByUs &&
            (InterruptSignal() != 0 || (end.started && keepGoing && !keepGoing()))) {
            end.endedByUs = true;
            kill(child, SIGKILL);
            continue;
        }
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            poll(&ended, 1, static_cast<int>(pause.count()));
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, interval);
        }
    }
    if (pidfd >= 0) close(pidfd);
    end.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (InterruptSignal() != 0) end.endedByUs = true;
    return end;
}

void WatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void EndRunningChildren() { KillRunningChildren(); }

int InterruptSignal() { return interruptSignal.load(); }

std::string FindProgram(std::string_view name) {
    return NativeToAnsi(FindNative(AnsiToNative(name)));
}

bool RunProcessAndWait(const std::vector<std::string>& arguments, int* exitCode) {
    if (arguments.empty()) return false;
    std::vector<std::string> native;
    native.reserve(arguments.size());
    for (const std::string& argument : arguments) native.push_back(AnsiToNative(argument));
    const std::string program = FindNative(native[0]);
    if (program.empty()) return false;

    std::vector<char*> argv;
    argv.reserve(native.size() + 1);
    for (std::string& argument : native) argv.push_back(argument.data());
    argv.push_back(nullptr);

    FileActions files;
    SpawnAttributes attributes;
    if (!files.ready || !attributes.ready) return false;
    // The downloader talks on its standard output; that goes to our standard error, when we
    // have one. Nothing else of ours is handed down.
    if (fcntl(STDERR_FILENO, F_GETFD) != -1 &&
        posix_spawn_file_actions_adddup2(&files.actions, STDERR_FILENO, STDOUT_FILENO) != 0) {
        return false;
    }
    if (posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1) != 0) {
        return false;
    }
    // A signal we block or ignore (a thread's mask, SIGPIPE) is no business of the child's.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (posix_spawnattr_setsigmask(&attributes.attributes, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attributes.attributes, &all) != 0 ||
        posix_spawnattr_setflags(&attributes.attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        return false;
    }

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &files.actions, &attributes.attributes, argv.data(),
                    environ) != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    if (exitCode != nullptr)
        *exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

}  // namespace mojing::platform
