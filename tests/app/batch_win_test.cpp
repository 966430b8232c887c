// The Windows program run as a script runs it: the real executable under the system's own calls,
// the real Windows wget, the loopback test site. Its standard output is a pipe, its standard
// error a file, as a caller's redirections make them.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/program_outcome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "tests/support/wine.h"
#include "text/percent_encode.h"

namespace mojing::test {
namespace {

namespace fs = std::filesystem;

// Converts UTF-8 to UTF-16 for the wide Windows calls. One UTF-8 byte never yields more than one
// UTF-16 unit, so a buffer of the byte count suffices and is then cut to the count the call
// returns: "书" takes three bytes and leaves one unit. An empty or failed conversion returns 0 and
// so an empty string.
std::wstring Wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    return wide;
}

// The program, built in app/ of the same build as this test.
fs::path Program() {
    // GetModuleFileNameW with no module gives this test executable's own path, and the program is
    // found relative to that path's folder.
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return fs::path(self).parent_path() / MOJING_PROGRAM_FROM_TESTS;
}

// The program's command line with arguments (UTF-8) as typed.
std::wstring CommandLine(const std::vector<std::string>& arguments) {
    // The program path and each argument are wrapped in double quotes, so a path or argument with
    // spaces reaches the program as one argument.
    std::wstring line = L"\"" + Program().wstring() + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + Wide(argument) + L"\"";
    return line;
}

// Runs the program in folder with arguments (UTF-8), as typed on a command line.
Outcome RunProgram(const fs::path& folder, const std::vector<std::string>& arguments) {
    // If the program cannot be started, the Outcome is returned as it was constructed.
    Outcome run;
    // Standard error is captured in a separate temporary folder, so it never shows up among the
    // files the tests check in folder.
    TempDir capture;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    // Both pipe ends are created inheritable; the read end is then made private, so only the write
    // end passes to the child.
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return run;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    const fs::path errFile = capture / "err";
    // Standard error goes to a real file, opened inheritable so the child receives it, as a
    // caller's redirection to a file would give it.
    const HANDLE errWrite =
        CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring commandLine = CommandLine(arguments);
    PROCESS_INFORMATION started{};
    // Handle inheritance must be on for the child to receive the pipe and the file. The program
    // runs with folder as its working directory and, with no environment block given, the test's
    // own environment.
    const bool ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.c_str(), &startup, &started) != FALSE;
    // The parent's copies of both write ends are closed at once. The pipe reports end-of-file only
    // when every write handle is closed, so a copy kept here would leave the read loop below
    // waiting forever.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!ok) {
        CloseHandle(outRead);
        ADD_FAILURE() << "cannot start " << Program().string();
        return run;
    }
    char buffer[4096];
    DWORD got = 0;
    // Output is drained to end-of-file before waiting for exit, since a program writing more than
    // the pipe holds would block on the full pipe and never exit.
    while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.out.append(buffer, got);
    }
    CloseHandle(outRead);
    // A program still running after two minutes is terminated, and its exit code is left unread.
    if (WaitForSingleObject(started.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(started.hProcess, &code)) run.exitCode = static_cast<int>(code);
    } else {
        TerminateProcess(started.hProcess, 1);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // Standard error is read only after the wait, once the program has let go of the file.
    run.err = ReadBytes(errFile);
    return run;
}

// The novel site named in result pages; the expected addresses show its downloads fetched from the
// loopback host instead.
constexpr const char* kSite = "www.bixia.example";

class WindowsBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // These variables aim the program's searches and downloads at the loopback site; programs
        // started by RunProgram inherit them.
        setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
        const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
        // A cite ending /text/101.html gives book 101, which the first test expects fetched as
        // /packdown/fulltxt/101.txt.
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
    // Each title prints its position, the download address, the source and the saved size in bytes
    // of the GBK text; a last line counts the saved books.
    EXPECT_EQ(run.Lines(), expected) << Describe(run);
    // Named through the wide calls: a name written in the wrong code page would not be found.
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"天外孤舟.txt")), Gbk("天外孤舟 全文"));
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"竹林旧事.txt")), Gbk("竹林旧事 全文"));
    EXPECT_FALSE(fs::exists(folder.path() / fs::path(L"【下载失败的小说】.txt")));
    EXPECT_FALSE(fs::exists(folder / "wget.exe")) << "the downloader goes when the batch ends";
}

TEST_F(WindowsBatch, AFailedTitleGoesIntoTheFailureListInGbkAndTheExitCodeIsOne) {
    fs::create_directory(folder.path() / fs::path(L"书库"));
    // 旧/书 contains a slash, so it fails as not-a-file-name, while 查无此书 fails because its search
    // finds no result.
    WriteBytes(folder.path() / fs::path(L"书单.txt"), Gbk("查无此书\r\n天外孤舟\r\n旧/书\r\n"));
    // Chinese arguments reach the program as typed, whatever the ANSI code page would make of
    // them.
    const Outcome run = RunProgram(folder.path(), {"--batch", "书单.txt", "--dir", "书库"});
    // A single failed title gives exit code 1, even though another title was saved.
    ASSERT_EQ(run.exitCode, 1) << Describe(run);
    const fs::path books = folder.path() / fs::path(L"书库");
    EXPECT_EQ(ReadBytes(books / fs::path(L"天外孤舟.txt")), Gbk("天外孤舟 全文"));
    // The failure list holds 旧/书 before 查无此书, the reverse of their order in the list.
    EXPECT_EQ(ReadBytes(books / fs::path(L"【下载失败的小说】.txt")),
              Gbk("旧/书.txt\r\n查无此书.txt\r\n"));
    const std::vector<std::string> lines = run.Lines();
    // Eleven lines: three for each failed title, four for the saved one as in the test above, and
    // the closing summary.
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
    // Each case gives the arguments, whether to run in the folder with no list, and text its
    // standard error must contain.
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
        // Only the last case runs in the empty folder, where there is no default list 小说名.txt.
        const Outcome run = RunProgram(c.inEmptyFolder ? empty.path() : folder.path(), c.arguments);
        // The last argument labels each case in failure messages, for example "--batch" for the
        // empty-folder case.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(folder.path() / fs::path(L"天外孤舟.txt")));
    EXPECT_TRUE(fs::is_empty(empty.path()));
    // No request at the site shows that none of the five cases began a search.
    EXPECT_TRUE(site.Requests().empty());

    // Unlike the cases above, --version and --help end with 0 and print to standard output.
    const Outcome version = RunProgram(folder.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0) << Describe(version);
    EXPECT_TRUE(version.out.starts_with("墨鲸书匣 1.2.0.0")) << Describe(version);
    const Outcome help = RunProgram(folder.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    EXPECT_NE(help.out.find("--batch"), std::string::npos) << Describe(help);
}

TEST(WindowsDemo, RunsWithoutAWindowInTheLocalApplicationDataFolder) {
    PWSTR local = nullptr;
    // The demo's books are looked for under the local application data folder, not the folder the
    // program is started in.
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
    // The working folder stays empty, since the demo writes only under the application data
    // folder.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Returns the known folder's path, or an empty path when the lookup fails; the string is freed on
// both paths, as SHGetKnownFolderPath requires.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path known;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) known = path;
    CoTaskMemFree(path);
    return known;
}

// The sources the user keeps for every folder live in %APPDATA%\mojing-shuxia; a folder's own
// sources.json comes first.
TEST_F(WindowsBatch, SourcesComeFromTheFolderElseFromTheRoamingApplicationDataFolder) {
    const fs::path config = KnownFolder(FOLDERID_RoamingAppData) / "mojing-shuxia";
    ASSERT_FALSE(config.empty());
    fs::create_directories(config);
    const fs::path sources = config / "sources.json";
    // The test writes, and at its end removes, sources.json in the user's real roaming folder, so
    // it stops rather than overwrite a file already there.
    ASSERT_FALSE(fs::exists(sources)) << "left by an earlier run: " << sources.string();
    const std::string host = site.Host();
    // Builds one JSON source: a search URL with {query}, a pattern whose group captures the
    // numeric book id, and a download URL with {id}. The result link /hai/77 yields id 77 and the
    // download /hai/get/77.txt.
    auto source = [&](const std::string& name) {
        return R"j({"name": ")j" + name + R"j(", "search": "http://)j" + host +
               R"j(/hai/search?wd={query}", "queryEncoding": "utf-8", "pattern": "<a href=\"/hai/(\\d+)\">", "download": "http://)j" +
               host + R"j(/hai/get/{id}.txt"})j";
    };
    WriteBytes(sources, "[" + source("云端") + "]");
    // 海外孤本 has no result page on the built-in search, so its book can only arrive through the 云端
    // source.
    site.SetAnswer("GET", "/hai/search?wd=" + PercentEncode(Gbk("海外孤本"), false, true), "",
                   {200, "<a href=\"/hai/77\">海外孤本</a>", "text/html", {}});
    site.SetAnswer("GET", "/hai/get/77.txt", "", {200, Gbk("海外孤本 全文"), "text/plain", {}});
    WriteBytes(folder / "小说名.txt", Gbk("海外孤本\r\n"));

    const Outcome run = RunProgram(folder.path(), {"--batch", "--source", "云端"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"海外孤本.txt")), Gbk("海外孤本 全文"));
    // The built-in source is listed first, then those read from the roaming folder.
    EXPECT_EQ(RunProgram(folder.path(), {"--list-sources"}).Lines(),
              (std::vector<std::string>{"笔下文学", "云端"}));
    // A sources.json in the working folder takes the roaming one's place: 书海 is listed and 云端 no
    // longer is.
    WriteBytes(folder / "sources.json", "[" + source("书海") + "]");
    EXPECT_EQ(RunProgram(folder.path(), {"--list-sources"}).Lines(),
              (std::vector<std::string>{"笔下文学", "书海"}));
    fs::remove(sources);
}

// Collects the names of a folder's direct entries, without recursing, to compare against the files
// a run should leave.
std::set<std::wstring> Entries(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().wstring());
    }
    return names;
}

// Two runs in one folder at once, as two scripts started together: each keeps the other's books
// and downloader (wget.exe in use cannot be deleted on Windows), and each failure is listed once.
TEST_F(WindowsBatch, TwoRunsInOneFolderKeepEveryBookAndListEachFailureOnce) {
    const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
    std::string lists[2];
    std::multiset<std::string> failures;
    std::vector<std::pair<std::string, std::string>> books;
    // Each run gets six titles, 甲0 to 甲5 or 乙0 to 乙5, then 天外孤舟, which both lists share.
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 6; ++i) {
            const std::string title = (run == 0 ? "甲" : "乙") + std::to_string(i);
            lists[run] += title + "\r\n";
            // Even-numbered titles get no result page and so must fail; each is expected exactly
            // once in the failure list.
            if (i % 2 == 0) {
                failures.insert(Gbk(title + ".txt"));
                continue;
            }
            // Odd titles get distinct ids: run 1, title 3 gives 1000 + 100 + 3 = 1103.
            const std::string id = std::to_string(1000 + run * 100 + i);
            site.SetResultPage(PercentEncode(Gbk(title)),
                               cite + "/text/" + id + ".html</cite></p>");
            // Each book is its GBK title followed by 1,048,576 bytes of 'x', so no two books share
            // their contents.
            const std::string book = Gbk(title) + std::string(std::size_t{1} << 20, 'x');
            site.SetBook(id, book);
            books.emplace_back(title, book);
        }
        lists[run] += "天外孤舟\r\n";
    }
    WriteBytes(folder.path() / fs::path(L"一.txt"), Gbk(lists[0]));
    WriteBytes(folder.path() / fs::path(L"二.txt"), Gbk(lists[1]));
    Outcome runs[2];
    // The first run goes on its own thread and the second on this one, so both programs work in
    // the same folder at once.
    std::thread first([&] { runs[0] = RunProgram(folder.path(), {"--batch", "一.txt"}); });
    runs[1] = RunProgram(folder.path(), {"--batch", "二.txt"});
    first.join();
    // Each run has three failed titles and so ends with 1.
    for (const Outcome& run : runs) EXPECT_EQ(run.exitCode, 1) << Describe(run);
    std::set<std::wstring> expected{L"一.txt", L"二.txt", L"天外孤舟.txt",
                                    L"【下载失败的小说】.txt"};
    for (const auto& [title, book] : books) {
        const fs::path file = folder.path() / fs::path(Wide(title + ".txt"));
        // Compared with EXPECT_TRUE so a mismatch prints the title rather than a megabyte of text.
        EXPECT_TRUE(ReadBytes(file) == book) << title;
        expected.insert(file.filename().wstring());
    }
    EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"天外孤舟.txt")), Gbk("天外孤舟 全文"));
    std::multiset<std::string> listed;
    const std::string lines = ReadBytes(folder.path() / fs::path(L"【下载失败的小说】.txt"));
    // Splits the failure list on CRLF; text after the last CRLF is not counted.
    for (std::size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        listed.insert(lines.substr(start, end - start));
    }
    // Six names in all; a name written by both runs would appear twice here and fail the
    // comparison.
    EXPECT_EQ(listed, failures);
    // Ten entries are expected: the two lists, six books, 天外孤舟.txt and the failure list.
    EXPECT_EQ(Entries(folder.path()), expected) << "no downloader, no partial download";
}

// Started in a console of its own and without standard handles, as from a shortcut that asks
// for a console (Wine gives a window program a console only then).
struct ConsoleProgram {
    PROCESS_INFORMATION started{};

    // No standard handles are set and none inherited; CREATE_NEW_CONSOLE gives the program a
    // console of its own. If starting fails, started stays zeroed and the destructor does nothing.
    ConsoleProgram(const fs::path& folder, const std::vector<std::string>& arguments) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = CommandLine(arguments);
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_CONSOLE, nullptr, folder.c_str(), &startup, &started)) {
            ADD_FAILURE() << "cannot start " << Program().string();
        }
    }
    ~ConsoleProgram() {
        if (started.hProcess == nullptr) return;
        // A program still running when the object is destroyed is terminated, so a failing test
        // does not leave it behind.
        if (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(started.hProcess, 1);
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    // Copying is deleted because the object owns the process and thread handles, which a copy
    // would close a second time.
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    // As a key typed in the program's console: the test joins that console for the moment.
    bool Send(DWORD event) const {
        // A process has at most one console, so the test leaves its own before attaching to the
        // program's.
        FreeConsole();
        if (!AttachConsole(started.dwProcessId)) return false;
        // GenerateConsoleCtrlEvent with group 0 reaches every process on the console, the test
        // included; the Ignore handler keeps the test from being ended by it.
        SetConsoleCtrlHandler(&Ignore, TRUE);
        const bool sent = GenerateConsoleCtrlEvent(event, 0) != FALSE;
        // After sending, the test is left with no console at all.
        FreeConsole();
        return sent;
    }

    // The exit code; -1 when it did not end within the time allowed.
    int Wait() const {
        DWORD code = 0;
        // Waits at most 60 seconds; a timeout or an unreadable exit code gives -1.
        if (WaitForSingleObject(started.hProcess, 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(started.hProcess, &code)) {
            return -1;
        }
        return static_cast<int>(code);
    }

  private:
    // Returning TRUE marks the event as handled, so the default handler, which ends the process,
    // does not run.
    static BOOL WINAPI Ignore(DWORD) { return TRUE; }
};

// Ctrl+C typed in the console, and Ctrl+Break sent to the program's process group, end a run as
// SIGINT does on Linux: the download ends, the earlier book stays, the title is listed, 130.
TEST_F(WindowsBatch, CtrlCOrCtrlBreakEndsTheBatchWithCode130AndLeavesTheFolderAsItWas) {
    // Downloads go to the trickle server, whose client count shows when the program's downloader
    // has connected.
    TrickleServer trickle;
    setenv("MOJING_DOWNLOAD_HOST", trickle.Host().c_str(), 1);
    struct Case {
        const char* name;
        DWORD event;
    } const cases[] = {{"Ctrl+C", CTRL_C_EVENT}, {"Ctrl+Break", CTRL_BREAK_EVENT}};
    // Wine generates Ctrl+Break for no one: run there, the test types Ctrl+C alone.
    const bool underWine = RunningUnderWine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (underWine && c.event == CTRL_BREAK_EVENT) continue;
        // Each case starts from the same folder: the list, an earlier 天外孤舟.txt and no failure
        // list.
        WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
        WriteBytes(folder.path() / fs::path(L"天外孤舟.txt"), "earlier book");
        fs::remove(folder.path() / fs::path(L"【下载失败的小说】.txt"));
        // The count is taken per case, since one server serves both cases.
        const int clientsBefore = trickle.Clients();
        const ConsoleProgram program(folder.path(), {"--batch"});
        // Waits up to 600 × 50 ms = 30 seconds for a new client.
        for (int i = 0; i < 600 && trickle.Clients() == clientsBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(trickle.Clients(), clientsBefore) << "this run's downloader came";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(program.Send(c.event));
        // 130 matches the code a shell reports for SIGINT, 128 + 2.
        EXPECT_EQ(program.Wait(), 130);
        // The interrupted download does not replace the earlier book.
        EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"天外孤舟.txt")), "earlier book");
        EXPECT_EQ(ReadBytes(folder.path() / fs::path(L"【下载失败的小说】.txt")),
                  Gbk("天外孤舟.txt\r\n"));
        EXPECT_EQ(Entries(folder.path()), (std::set<std::wstring>{L"小说名.txt", L"天外孤舟.txt",
                                                                  L"【下载失败的小说】.txt"}))
            << "no downloader, no partial download";
    }
}

// What the program says on a standard error it was not given reaches the console it was started
// from, Chinese included, while its standard output stays where it was sent.
TEST_F(WindowsBatch, WithoutAStandardErrorTheProgramWritesToTheConsoleItWasStartedFrom) {
    // The test gives up any console it has and makes a fresh one, which the program inherits
    // because it is started without a console flag.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console: is there a display?";
    // CONOUT$ opens that console's active screen buffer, read afterwards to see what the program
    // wrote there.
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    TempDir capture;
    const fs::path outFile = capture / "out";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Only standard output is given, to a file; standard input and error stay null, so the program
    // has no standard error.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    // The named list does not exist, so the program stops with usage error 2 and names the list in
    // its message.
    std::wstring commandLine = CommandLine({"--batch", "无此书单-甲乙.txt"});
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               folder.path().c_str(), &startup, &started));
    CloseHandle(out);
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(ReadBytes(outFile), "");

    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &buffer));
    // The whole buffer, width times height cells, is read from the top-left corner.
    std::wstring shown(static_cast<std::size_t>(buffer.dwSize.X) * buffer.dwSize.Y, L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    CloseHandle(screen);
    FreeConsole();
    shown.resize(read);
    // Three UTF-8 bytes per UTF-16 unit always suffice: a character in one unit takes at most
    // three, and a surrogate pair's four bytes span two units.
    std::string said(shown.size() * 3, '\0');
    said.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), said.data(),
                            static_cast<int>(said.size()), nullptr, nullptr)));
    // Trailing blank cells are cut so the failure message shows only text; a buffer of nothing but
    // spaces becomes empty, since npos + 1 wraps to 0.
    said.erase(said.find_last_not_of(' ') + 1);
    // The check is made on the wide text; the UTF-8 copy only serves as the failure message.
    EXPECT_NE(shown.find(L"无此书单-甲乙.txt"), std::wstring::npos) << said;
}

}  // namespace
}  // namespace mojing::test
