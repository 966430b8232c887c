/*
 * Starts child processes for tests with posix_spawn and makes sure each one ends killed and
 * reaped. It also copies a program under a new name and runs shell commands. ChildProcess keeps
 * the pid and a reaped flag. Reap sets the flag so the destructor will not kill a pid already
 * reaped. WaitUntilEnded leaves the child a zombie, so its pid stays taken until Reap.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace mojing::test {

std::filesystem::path CopyProgram(const std::filesystem::path& program,
                                  const std::filesystem::path& copy) {
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return copy;
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
    // argv needs mutable char*, so the arguments are copied. The copies outlive posix_spawn, and
    // the nullptr ends the list.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Passes environ, so setenv calls made before construction reach the child.
    const int error = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) throw std::runtime_error("cannot start " + program.string());
}

ChildProcess::~ChildProcess() {
    if (reaped_) return;
    kill(pid_, SIGKILL);
    Reap();
}

void ChildProcess::WaitUntilEnded() const {
    siginfo_t info{};
    // WNOWAIT waits without reaping. A call cut short by a signal is retried.
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
}

int ChildProcess::Reap() {
    int status = 0;
    // Retries when a signal interrupts the wait, so the status is the child's.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
}

ShellRun RunShell(const std::string& command) {
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, status stays -1 and output stays empty.
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    // The status is pclose's wait-style status, not a bare exit code.
    run.status = pclose(pipe);
    return run;
}

}  // namespace mojing::test
