/*
 * Tests how the program starts and ends. ExitProgram must run the registered exit routine and then
 * end with the given code, including in the middle of an audit in a forked child.
 * SetUpProgramFolder must move to the executable's folder. WindowSystemProblem must judge the
 * window-system variables against a listening socket and a real Xvfb server. The real program must
 * end with status 255 and a reason when it has no display to use.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/display_check.h"
#include "app/exit_program.h"
#include "app/headless_run.h"
#include "app/start_up.h"
#include "batch/audit.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/file_system.h"
#include "tests/app/test_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace mojing::test {
namespace {

// Releases the name lists, then prints the marker that the exit test's regular expression looks
// for on stderr.
void SayReleased() {
    ReleaseNameLists();
    std::fputs("exit routine ran\n", stderr);
}

// EXPECT_EXIT runs the block in a child process and passes only if that child ends with code 3 and
// its stderr holds the marker, which shows the routine ran before the process ended.
TEST(ExitProgram, RunsTheExitRoutineThenEndsWithTheCode) {
    EXPECT_EXIT(
        {
            CreateNameLists();
            RegisterExitRoutine(&SayReleased);
            ExitProgram(3);
        },
        ::testing::ExitedWithCode(3), "exit routine ran");
}

// Quitting while an audit works through thousands of empty downloads: the process ends where
// the worker is, and the failure list keeps every line it had, gains only whole lines, and
// misses at most the one name whose file was deleted as the process ended.
TEST(ExitProgram, DuringAnAuditKeepsEveryLineOfTheFailureList) {
    TempDir folder;
    const std::filesystem::path failureList = folder / "【下载失败的小说】.txt";
    std::string earlier;
    // This gives 100 lines such as "old0.txt\r\n"; the child must leave these bytes untouched as
    // the list's prefix.
    for (int i = 0; i < 100; ++i) earlier += "old" + std::to_string(i) + ".txt\r\n";
    WriteBytes(failureList, earlier);
    constexpr int kEmpty = 3000;
    for (int i = 0; i < kEmpty; ++i) WriteBytes(folder / ("e" + std::to_string(i) + ".txt"), "");

    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ScopedWorkingDirectory inFolder(folder.path());
        SetProgramDirectory(folder.path().string());
        CreateNameLists();
        RegisterExitRoutine(&ReleaseNameLists);
        // Detached like the program's own workers: the process ends under it.
        std::thread(&AuditDownloads).detach();
        // Once some hundreds of names are in, quit from this thread as the tray menu would.
        while (std::filesystem::file_size(failureList) < earlier.size() + 3000) {
            std::this_thread::yield();
        }
        ExitProgram(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Whatever follows the old prefix is split on "\r\n". A trailing fragment without it fails at
    // the ASSERT below.
    const std::string list = ReadBytes(failureList);
    ASSERT_EQ(list.substr(0, earlier.size()), earlier);
    std::vector<std::string> added;
    for (std::size_t start = earlier.size(); start < list.size();) {
        const std::size_t end = list.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "a line was cut short";
        added.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_GT(added.size(), 0u);
    // Fewer than kEmpty lines means the exit came before the audit reached every file.
    EXPECT_LT(added.size(), static_cast<std::size_t>(kEmpty)) << "the audit was not interrupted";
    int deleted = 0;
    for (int i = 0; i < kEmpty; ++i) {
        if (!std::filesystem::exists(folder / ("e" + std::to_string(i) + ".txt"))) ++deleted;
    }
    for (const std::string& name : added) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name << " listed but not deleted";
    }
    // Together with the next check, this means every listed name was deleted and at most one
    // deletion has no line: the file removed as the process ended.
    EXPECT_LE(deleted - static_cast<int>(added.size()), 1);
    EXPECT_GE(deleted, static_cast<int>(added.size()));
}

TEST(StartUp, ProgramFolderIsTheExecutablesFolder) {
    TempDir elsewhere;
    ScopedWorkingDirectory inElsewhere(elsewhere.path());
    // The test runs from an unrelated temporary folder, so a pass shows the directory was changed
    // rather than inherited.
    SetUpProgramFolder();
    const std::string folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(platform::GetCurrentDirectory(), folder);
    EXPECT_EQ(ProgramDirectory(), folder);
}

// A listening socket where a Wayland compositor would have its own.
class UnixSocket {
  public:
    explicit UnixSocket(const std::filesystem::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy stops one byte short, so the last byte of sun_path keeps the zero from
        // value-initialisation. A path that is too long is cut short but stays terminated.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        // bound_ is true only if socket, bind and listen all succeeded. Short-circuiting skips
        // bind on a failed socket.
        bound_ = fd_ >= 0 &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 1) == 0;
    }
    ~UnixSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

void SetOrUnset(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

TEST(WindowSystemProblem, ToldFromTheEnvironmentAndTheServers) {
    TempDir runtime;
    // wayland-7 exists and listens in XDG_RUNTIME_DIR while wayland-8 does not, which lets the
    // cases tell a present compositor from a missing one.
    UnixSocket compositor(runtime / "wayland-7");
    ASSERT_TRUE(compositor.bound());
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    struct Case {
        const char* platform;
        const char* display;
        const char* waylandDisplay;
        const char* sessionType;
        const char* problem;  // a piece of the report; nullptr: no problem
    } const cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "DISPLAY is not set"},
        {nullptr, "", nullptr, "x11", "DISPLAY is not set"},
        {nullptr, ":4321", nullptr, nullptr, "\":4321\" cannot be opened"},
        {"xcb", nullptr, "wayland-7", nullptr, "DISPLAY is not set"},
        {"xcb:nograb", nullptr, nullptr, nullptr, "DISPLAY is not set"},
        {nullptr, nullptr, "wayland-7", nullptr, nullptr},
        {nullptr, nullptr, nullptr, "wayland", "no Wayland display at"},
        {"wayland", nullptr, "wayland-8", nullptr, "no Wayland display at"},
        {"wayland-egl", nullptr, "wayland-7", nullptr, nullptr},
        {"wayland;xcb", nullptr, nullptr, nullptr, "DISPLAY is not set"},
        {"offscreen", nullptr, nullptr, nullptr, nullptr},
        {"xcb;offscreen", nullptr, nullptr, nullptr, nullptr},
        {";", nullptr, nullptr, nullptr, "names no platform plugin"},
    };
    // Each case sets or unsets all four variables, so nothing carries over from the case before.
    // The trace shows them with "-" for unset.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " +
                     (c.display ? c.display : "-") + " " +
                     (c.waylandDisplay ? c.waylandDisplay : "-") + " " +
                     (c.sessionType ? c.sessionType : "-"));
        SetOrUnset("QT_QPA_PLATFORM", c.platform);
        SetOrUnset("DISPLAY", c.display);
        SetOrUnset("WAYLAND_DISPLAY", c.waylandDisplay);
        SetOrUnset("XDG_SESSION_TYPE", c.sessionType);
        const std::string problem = WindowSystemProblem();
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, "");
        } else {
            // Only a piece of the report is expected, so the check is a substring search.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// A real X server, Xvfb, on a display number it picks itself.
class VirtualXServer {
  public:
    VirtualXServer() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        // The child runs Xvfb. -displayfd makes it write the display number it picked, then a
        // newline, to the pipe; 127 reports a failed exec.
        if (pid_ == 0) {
            close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's write end closed, read returns 0 once Xvfb dies or fails to start,
        // instead of blocking.
        close(pipeFds[1]);
        char number[32] = {};
        std::size_t got = 0;
        // The loop reads up to 31 bytes or to a newline. For example, "12\n" becomes display_
        // ":12"; with no newline, display_ stays empty and the test is skipped.
        while (got < sizeof number - 1) {
            const ssize_t n = read(pipeFds[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (number[got - 1] == '\n') break;
        }
        close(pipeFds[0]);
        if (got > 0 && number[got - 1] == '\n') display_ = ":" + std::string(number, got - 1);
    }
    ~VirtualXServer() {
        // pid_ is positive only for a started child, so a failed pipe or fork kills nothing.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::optional<std::string>& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::optional<std::string> display_;
};

TEST(WindowSystemProblem, NoneWithARunningXServer) {
    VirtualXServer server;
    if (!server.display()) GTEST_SKIP() << "Xvfb could not be started";
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    setenv("DISPLAY", server.display()->c_str(), 1);
    EXPECT_EQ(WindowSystemProblem(), "");
}

// Runs the real program with the window-system variables given and every other one of them unset.
ShellRun RunProgram(const std::string& assignments) {
    // env -u clears the four variables so that only the assignments count. timeout bounds a hang,
    // and 2>&1 brings stderr into the output the reasons are searched in.
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE " +
                    assignments + " timeout 60 '" MOJING_PROGRAM "' 2>&1");
}

TEST(StartUp, ProgramWithoutADisplayEndsWithCodeMinusOneAndSaysWhy) {
    TempDir runtime;
    // The path is quoted so that it reaches the shell as one word.
    const std::string runtimeDir = "XDG_RUNTIME_DIR='" + runtime.path().string() + "'";
    struct Case {
        std::string assignments;
        const char* reason;
    } const cases[] = {
        {"", "DISPLAY is not set"},
        {"DISPLAY=:4321", "\":4321\" cannot be opened"},
        {"QT_QPA_PLATFORM=wayland " + runtimeDir, "no Wayland display"},
        // Qt itself gives up here: it finds no such plugin.
        {"QT_QPA_PLATFORM=no-such-platform", "no-such-platform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignments);
        const ShellRun run = RunProgram(c.assignments);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        // Only the low 8 bits of an exit code survive, so the code -1 is seen as 255.
        EXPECT_EQ(WEXITSTATUS(run.status), 255) << run.output;
        EXPECT_NE(run.output.find("墨鲸书匣: the main window cannot be created"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace mojing::test
