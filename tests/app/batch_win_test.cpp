// The Windows program run as a script runs it: the real executable under the system's own calls,
// the real Windows wget, the loopback test site. Its standard output is a pipe, its standard
// error a file, as a caller's redirections make them.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "text/percent_encode.h"

namespace mojing::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;  // -1 when it did not end within the time allowed
    std::string out;
    std::string err;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            if (line.ends_with('\r')) line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
};

std::string Describe(const Outcome& run) { return "stdout:\n" + run.out + "stderr:\n" + run.err; }

std::wstring Wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    return wide;
}

// The program, built in app/ of the same build as this test.
fs::path Program() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return fs::path(self).parent_path() / MOJING_PROGRAM_FROM_TESTS;
}

// Runs the program in folder with arguments (UTF-8), as typed on a command line.
Outcome RunProgram(const fs::path& folder, const std::vector<std::string>& arguments) {
    Outcome run;
    TempDir capture;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return run;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    const fs::path errFile = capture / "err";
    const HANDLE errWrite =
        CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring commandLine = L"\"" + Program().wstring() + L"\"";
    for (const std::string& argument : arguments) commandLine += L" \"" + Wide(argument) + L"\"";
    PROCESS_INFORMATION started{};
    const bool ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.c_str(), &startup, &started) != FALSE;
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!ok) {
        CloseHandle(outRead);
        ADD_FAILURE() << "cannot start " << Program().string();
        return run;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.out.append(buffer, got);
    }
    CloseHandle(outRead);
    if (WaitForSingleObject(started.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(started.hProcess, &code)) run.exitCode = static_cast<int>(code);
    } else {
        TerminateProcess(started.hProcess, 1);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    run.err = ReadBytes(errFile);
    return run;
}

constexpr const char* kSite = "www.bixia.example";

class WindowsBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
        const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
        site.SetResultPage(PercentEncode(Gbk("天外孤舟")), cite + "/text/101.html</cite></p>");
        site.SetResultPage(PercentEncode(Gbk("竹林旧事")),
                           "<em>竹林旧事</em>最新章节 最新章节,<em>竹林旧事</em>" + cite +
                               "/b/5/6/7.html</cite></p>");
        site.SetBook("101", Gbk("天外孤舟 全文"));
        site.SetBook("5/6", Gbk("竹林旧事 全文"));
    }

    TestSite site;
    TempDir folder;
};

TEST_F(WindowsBatch, SavesEachTitleUnderItsChineseNameAndExitsWithZero) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
    const Outcome run = RunProgram(folder.path(), {"--batch"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> expected = {
        "[1/2] 天外孤舟",
        "  地址：http://" + site.Host() + "/packdown/fulltxt/101.txt",
        "  来源：笔下文学",
        "  已保存：天外孤舟.txt (" + std::to_string(Gbk("天外孤舟 全文").size()) + " 字节)",
        "[2/2] 竹林旧事",
        "  地址：http://" + site.Host() + "/packdown/fulltxt/5/6.txt",
        "  来源：笔下文学",
        "  已保存：竹林旧事.txt (" + std::to_string(Gbk("竹林旧事 全文").size()) + " 字节)",
        "完成：2/2 本已保存",
    };
    EXPECT_EQ(run.Lines(), expected) << Describe(run);
    // Named through the wide calls: a name written in the wrong code page would not be found.
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"天外孤舟.txt")), Gbk("天外孤舟 全文"));
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"竹林旧事.txt")), Gbk("竹林旧事 全文"));
    EXPECT_FALSE(fs::exists(folder.path() / fs::path(L"【下载失败的小说】.txt")));
    EXPECT_FALSE(fs::exists(folder / "wget.exe")) << "the downloader goes when the batch ends";
}

TEST_F(WindowsBatch, AFailedTitleGoesIntoTheFailureListInGbkAndTheExitCodeIsOne) {
    fs::create_directory(folder.path() / fs::path(L"书库"));
    WriteBytes(folder.path() / fs::path(L"书单.txt"), Gbk("查无此书\r\n天外孤舟\r\n旧/书\r\n"));
    // Chinese arguments reach the program as typed, whatever the ANSI code page would make of
    // them.
    const Outcome run = RunProgram(folder.path(), {"--batch", "书单.txt", "--dir", "书库"});
    ASSERT_EQ(run.exitCode, 1) << Describe(run);
    const fs::path books = folder.path() / fs::path(L"书库");
    EXPECT_EQ(ReadBytes(books / fs::path(L"天外孤舟.txt")), Gbk("天外孤舟 全文"));
    EXPECT_EQ(ReadBytes(books / fs::path(L"【下载失败的小说】.txt")),
              Gbk("旧/书.txt\r\n查无此书.txt\r\n"));
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 11u) << Describe(run);
    EXPECT_EQ(lines[0], "[1/3] 查无此书");
    EXPECT_EQ(lines[2], "  失败：查无此书 (no-result, HTTP 200)");
    EXPECT_EQ(lines[9], "  失败：旧/书 (not-a-file-name)");
    EXPECT_TRUE(lines[10].starts_with("完成：1/3 本已保存；失败的书名记在 ")) << lines[10];
    EXPECT_TRUE(lines[10].ends_with("【下载失败的小说】.txt")) << lines[10];
}

TEST_F(WindowsBatch, WhatThisBuildCannotDoOrBadUsageExitsWithTwoBeforeAnySearch) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    TempDir empty;
    struct Case {
        std::vector<std::string> arguments;
        bool inEmptyFolder;
        std::string said;  // part of standard error
    } const cases[] = {
        {{"--epub", "小说名.txt"}, false, "cannot make EPUB or UTF-8 books"},
        {{"--batch", "--utf8"}, false, "cannot make EPUB or UTF-8 books"},
        {{"--batch", "--jobs", "0"}, false, "--jobs"},
        {{"--batch", "无此书单.txt"}, false, "无此书单.txt"},
        {{"--batch"}, true, "no list of titles"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(c.inEmptyFolder ? empty.path() : folder.path(), c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(folder.path() / fs::path(L"天外孤舟.txt")));
    EXPECT_TRUE(fs::is_empty(empty.path()));
    EXPECT_TRUE(site.Requests().empty());

    const Outcome version = RunProgram(folder.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0) << Describe(version);
    EXPECT_TRUE(version.out.starts_with("墨鲸书匣 1.2.0.0")) << Describe(version);
    const Outcome help = RunProgram(folder.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    EXPECT_NE(help.out.find("--batch"), std::string::npos) << Describe(help);
}

TEST(WindowsDemo, RunsWithoutAWindowInTheLocalApplicationDataFolder) {
    PWSTR local = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    const fs::path demo = fs::path(local) / "mojing-shuxia" / "demo";
    CoTaskMemFree(local);
    TempDir elsewhere;
    const Outcome run = RunProgram(elsewhere.path(), {"--demo", "--batch"});
    ASSERT_EQ(run.exitCode, 1) << Describe(run);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 20u) << Describe(run);
    EXPECT_EQ(lines[0], "[1/5] 墨海听潮");
    EXPECT_EQ(lines[16], "[5/5] 无名残卷");
    EXPECT_TRUE(ReadBytes(demo / fs::path(L"墨海听潮.txt")).starts_with(Gbk("墨海听潮\r\n")));
    EXPECT_EQ(ReadBytes(demo / fs::path(L"【下载失败的小说】.txt")), Gbk("无名残卷.txt\r\n"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace mojing::test
