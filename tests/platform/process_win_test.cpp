/*
 * Tests RunProcessAndWait and FindProgram from platform/process.h with child_program.exe. Given an
 * output path, the child writes each later argument to that file, one per line; given --exit n, it
 * ends with code n. The checks cover argument quoting, exit codes, failure for a missing program
 * or an empty list, and the order of folders searched for a program.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace mojing::platform {
namespace {

using test::Gbk;
using test::ReadBytes;
using test::ScopedWorkingDirectory;
using test::TempDir;

// child_program.exe is built beside the tests.
constexpr const char* kChild = "child_program.exe";

std::filesystem::path OwnFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

TEST(ProcessWin, PassesEveryArgumentAsItStands) {
    TempDir work;
    const std::string out = (work.path() / "arguments.txt").string();
    // Spaces, quotes, a trailing backslash, backslashes before a quote, an empty string, a tab,
    // GBK text, %PATH% and shell metacharacters must all arrive unchanged.
    const std::vector<std::string> odd = {"two words",     "say \"hi\"", "trailing\\",
                                          "a\\\\\"b",      "",           "\t",
                                          Gbk("斗破苍穹"), "%PATH%",     "^&|<>"};
    // The first element names the program and the second is the file the child writes to.
    std::vector<std::string> arguments = {kChild, out};
    arguments.insert(arguments.end(), odd.begin(), odd.end());
    int exitCode = -1;
    ASSERT_TRUE(RunProcessAndWait(arguments, &exitCode));
    EXPECT_EQ(exitCode, 0);
    std::string expected;
    for (const std::string& argument : odd) expected += argument + "\n";
    EXPECT_EQ(ReadBytes(out), expected);
}

TEST(ProcessWin, ReportsTheExitCodeAndFailsForAMissingProgram) {
    int exitCode = -1;
    ASSERT_TRUE(RunProcessAndWait({kChild, "--exit", "7"}, &exitCode));
    EXPECT_EQ(exitCode, 7);
    EXPECT_FALSE(RunProcessAndWait({"no-such-program-here.exe"}, &exitCode));
    // An empty argument list fails; the exit-code pointer can be left out.
    EXPECT_FALSE(RunProcessAndWait({}));
}

TEST(ProcessWin, LooksBesideUsThenInTheWorkingFolderThenOnPath) {
    TempDir work;
    TempDir onPath;
    const ScopedWorkingDirectory inWork(work.path());
    std::filesystem::copy_file(OwnFolder() / kChild, work / "in-work.exe");
    std::filesystem::copy_file(OwnFolder() / kChild, onPath / "on-path.exe");
    // A copy also sits on PATH, so the first lookup below shows that the test's own folder wins
    // over PATH.
    std::filesystem::copy_file(OwnFolder() / kChild, onPath / kChild);
    const std::string path = onPath.path().string() + ";" + std::getenv("PATH");
    // The Win32 environment block and the C runtime's copy of the environment are separate, so
    // both are updated.
    SetEnvironmentVariableA("PATH", path.c_str());
    _putenv_s("PATH", path.c_str());

    EXPECT_EQ(std::filesystem::path(FindProgram(kChild)), OwnFolder() / kChild);
    EXPECT_EQ(std::filesystem::path(FindProgram("in-work.exe")), work / "in-work.exe");
    EXPECT_EQ(std::filesystem::path(FindProgram("on-path.exe")), onPath / "on-path.exe");
    EXPECT_EQ(FindProgram("nowhere.exe"), "");
    int exitCode = -1;
    // Running by a bare name uses the same search and finds the copy on PATH.
    ASSERT_TRUE(RunProcessAndWait({"on-path.exe", "--exit", "3"}, &exitCode));
    EXPECT_EQ(exitCode, 3);
}

}  // namespace
}  // namespace mojing::platform
