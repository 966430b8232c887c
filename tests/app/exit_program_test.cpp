/*
 * Runs the exit helper binary, in each of two modes, against a fresh folder that holds a `.hidden`
 * list and a running copy of `/bin/sleep` named `wget.exe` and marked hidden. Each case checks the
 * helper's exit and output, that `wget.exe` is gone, that `.hidden` ends exactly as it began, and
 * whether the downloader process was killed. The helper runs as a separate shell command, so the
 * downloader it acts on is a real, separately running process.
 */
#include "app/exit_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "tests/support/child_process.h"
#include "tests/support/own_process_namespace.h"
#include "tests/support/temp_dir.h"

namespace mojing::test {
namespace {

// Runs inside `folder` with `timeout 60` so a hung helper cannot stall the suite; `2>&1` folds
// stderr into the captured output that the assertions search.
ShellRun RunExitHelper(const std::filesystem::path& folder, const char* mode) {
    return RunShell("cd '" + folder.string() + "' && timeout 60 '" MOJING_EXIT_HELPER "' " + mode +
                    " 2>&1");
}

// The downloader file is a copy of /bin/sleep that runs as "wget.exe", hidden, as a batch leaves
// it while a title downloads.
TEST(ExitProgram, QuittingDeletesTheDownloaderFileAndNoAlsoEndsTheDownloader) {
    // Outside its own process namespace the test returns at once, so it counts as passed without
    // checking anything.
    if (!InOwnProcessNamespace()) return;
    struct Case {
        const char* mode;
        bool downloaderEnded;
    } const cases[] = {{"no", true}, {"quit", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir folder;
        ScopedWorkingDirectory inFolder(folder.path());
        WriteBytes(folder / ".hidden", "notes.txt\n");
        CopyProgram("/bin/sleep", folder / "wget.exe");
        ASSERT_TRUE(platform::SetHiddenMark("wget.exe"));
        ChildProcess downloader(folder / "wget.exe", {"wget.exe", "600"});

        const ShellRun run = RunExitHelper(folder.path(), c.mode);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_NE(run.output.find("name lists released"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("the program went on"), std::string::npos) << run.output;

        EXPECT_FALSE(std::filesystem::exists(folder / "wget.exe"));
        EXPECT_EQ(ReadBytes(folder / ".hidden"), "notes.txt\n");
        // `info` starts zeroed, so `si_pid` reads 0 when the downloader has not ended.
        siginfo_t info{};
        // WNOWAIT only peeks at the child's state without reaping it, so `downloader` can still
        // reap it at the end of the scope.
        ASSERT_EQ(
            waitid(P_PID, static_cast<id_t>(downloader.Pid()), &info, WEXITED | WNOHANG | WNOWAIT),
            0);
        EXPECT_EQ(info.si_pid != 0, c.downloaderEnded);
        if (c.downloaderEnded) {
            // Killed by SIGKILL, not exited: `sleep 600` cannot have finished on its own within
            // the 60-second limit.
            EXPECT_EQ(info.si_code, CLD_KILLED);
            EXPECT_EQ(info.si_status, SIGKILL);
        }
    }
}

}  // namespace
}  // namespace mojing::test
