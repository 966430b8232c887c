// What a title's download may touch: only a fresh TITLE.txt in the program's folder, put in place
// whole, never a file the program keeps, never anything outside the folder, and every title
// that gets no fresh book is listed once.
#include "batch/book_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/address_lookup.h"
#include "batch/audit.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/code_page.h"
#include "platform/process_list.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"

namespace mojing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::Gbk;
using test::ReadBytes;
using test::WriteBytes;

constexpr const char* kFailureList = "【下载失败的小说】.txt";

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The program's folder inside a folder of its own, with a file outside it that must not change.
class BookFile : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("http_proxy");
        fs::create_directory(program);
        WriteBytes(outside, "outside");
        SetProgramDirectory(platform::NativeToAnsi(program.string()));
        cwd = std::make_unique<test::ScopedWorkingDirectory>(program);
        CreateNameLists();
        site.SetBook("1", "whole book");
    }
    void TearDown() override {
        cwd.reset();
        EXPECT_EQ(ReadBytes(outside), "outside");
        EXPECT_EQ(Entries(outer.path()), (std::set<std::string>{"program", "outside.txt"}));
    }
    std::string Address(const std::string& id = "1") const {
        return "http://" + site.Host() + "/packdown/fulltxt/" + id + ".txt";
    }
    DownloadOutcome Download(const std::string& title, const std::string& address,
                             DownloaderLimits limits = {seconds(2), seconds(2), 1},
                             const std::string& logFile = "") {
        WriteDownloader();
        window.Preset(EditBox::编辑框1, title);
        window.Preset(EditBox::编辑框2, address);
        return RunDownloader(BatchMode::Normal, window, limits, logFile);
    }
    std::string FailureList() const { return ReadBytes(program / kFailureList); }

    test::TestSite site;
    test::TempDir outer;
    const fs::path program = outer / "program";
    const fs::path outside = outer / "outside.txt";
    std::unique_ptr<test::ScopedWorkingDirectory> cwd;
    test::RecordingWindow window;
};

// Found while hardening: the title 小说名 emptied the list through -O, and 【下载失败的小说】
// wiped every earlier failure line.
TEST_F(BookFile, TitlesThatWouldReplaceTheProgramsOwnFilesOrLinksAreListedNotDownloaded) {
    WriteBytes(program / "小说名.txt", "default list");
    WriteBytes(program / "想看.txt", "list in use");
    WriteBytes(program / "报告.txt", "a report");
    WriteBytes(program / kFailureList, "earlier.txt\r\n");
    SetListInUse(Gbk((program / "想看.txt").string()));
    KeepOwnFile(Gbk("报告.txt"));
    fs::create_symlink(outside, program / "linked.txt");
    ASSERT_EQ(mkfifo((program / "pipe.txt").c_str(), 0644), 0);
    fs::create_directory(program / "folder.txt");
    const std::vector<std::string> refused = {
        Gbk("小说名"), Gbk("想看"), Gbk("报告"), Gbk("【下载失败的小说】"), "linked", "pipe",
        "folder",      ".",         ".."};
    std::string expected = "earlier.txt\r\n";
    for (const std::string& title : refused) {
        SCOPED_TRACE(platform::AnsiToNative(title));
        EXPECT_FALSE(MayBecomeBookFile(title));
        const DownloadOutcome outcome = Download(title, Address());
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.reason, FailureReason::NotAFileName);
        expected += title + ".txt\r\n";
    }
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_EQ(FailureList(), expected);
    EXPECT_EQ(ReadBytes(program / "小说名.txt"), "default list");
    EXPECT_EQ(ReadBytes(program / "想看.txt"), "list in use");
    EXPECT_EQ(ReadBytes(program / "报告.txt"), "a report");
    EXPECT_TRUE(fs::is_symlink(program / "linked.txt"));

    EXPECT_TRUE(MayBecomeBookFile(Gbk("吞噬星空")));
    WriteBytes(program / "earlier book.txt", "old");
    EXPECT_TRUE(MayBecomeBookFile("earlier book")) << "a book of its own may be replaced";
}

// Found while hardening: a wget.exe, a failure list or a .hidden that was a link to a file
// outside the folder made that file the downloader (mode 755), or gave it the failure lines.
TEST_F(BookFile, NothingTheProgramWritesFollowsALinkOutOfTheFolder) {
    for (const char* name : {"wget.exe", ".hidden", kFailureList}) {
        fs::create_symlink(outside, program / name);
    }
    WriteDownloader();
    RecordFailure("lost.txt");
    AuditDownloads();
    DeleteDownloader();
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_symlink(program / kFailureList));
    EXPECT_FALSE(fs::exists(program / "wget.exe"));
}

// Found while hardening: -O emptied a saved book before the transfer, so a re-run while the
// server was down deleted it; a downloader that could not start left an older book that counted
// as saved; the no-address text went to wget as an address. Each title is listed exactly once,
// whether at once or by the audit.
TEST_F(BookFile, TitleWithoutAFreshBookKeepsAnEarlierBookAndIsListedOnce) {
    const std::string down = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) +
                             "/packdown/fulltxt/1.txt";
    const std::string tooLong = Address() + "?" + std::string(200000, 'x');
    struct Case {
        const char* title;
        std::string address;
        FailureReason reason;
    };
    const Case cases[] = {
        {"server down", down, FailureReason::DownloadError},
        {"not found", Address("none"), FailureReason::DownloadError},
        {"cannot start", tooLong, FailureReason::DownloadError},
        {"no address", NoAddressText(), FailureReason::NoResult},
    };
    std::set<std::string> expected;
    for (const bool earlierBook : {true, false}) {
        for (const Case& c : cases) {
            const std::string title = std::string(c.title) + (earlierBook ? " kept" : " new");
            SCOPED_TRACE(title);
            if (earlierBook) WriteBytes(program / (title + ".txt"), "earlier book");
            const DownloadOutcome outcome = Download(title, c.address);
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.reason, c.reason);
            EXPECT_EQ(ReadBytes(program / (title + ".txt")), earlierBook ? "earlier book" : "");
            expected.insert(title + ".txt");
        }
    }
    AuditDownloads();
    std::multiset<std::string> listed;
    const std::string lines = FailureList();
    for (std::size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        listed.insert(lines.substr(start, end - start));
    }
    EXPECT_EQ(listed, std::multiset<std::string>(expected.begin(), expected.end()));
    for (const Case& c : cases) {
        EXPECT_EQ(ReadBytes(program / (std::string(c.title) + " kept.txt")), "earlier book");
        EXPECT_FALSE(fs::exists(program / (std::string(c.title) + " new.txt")));
    }
    // Only the two working addresses were asked for: nothing for the no-address titles.
    for (const test::RecordedRequest& request : site.Requests()) {
        EXPECT_TRUE(request.target.ends_with("/none.txt") ||
                    request.target.find('?') != std::string::npos)
            << request.target;
    }
    EXPECT_EQ(Entries(program),
              (std::set<std::string>{"wget.exe", ".hidden", kFailureList, "server down kept.txt",
                                     "not found kept.txt", "cannot start kept.txt",
                                     "no address kept.txt"}));
}

TEST_F(BookFile, FreshBookReplacesTheEarlierOneOnlyWhole) {
    WriteBytes(program / "book.txt", "earlier book");
    const DownloadOutcome outcome = Download("book", Address());
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.bytes, 10);
    EXPECT_EQ(ReadBytes(program / "book.txt"), "whole book");
    EXPECT_EQ(fs::status(program / "book.txt").permissions() & fs::perms::others_read,
              fs::perms::others_read);
    EXPECT_FALSE(fs::exists(program / kFailureList));
}

// Found while hardening: a book that never ended filled the disk, and one that trickled held the
// batch for ever; wget's --quota does not stop a single download to one file.
TEST_F(BookFile, DownloadPastTheSizeOrTimeLimitIsEndedAndFails) {
    // A server each, since one serves a connection at a time. The books are far larger than
    // loopback carries between two of the program's looks (tens of megabytes at times), so that
    // only the program's ending them keeps the servers from sending every byte.
    constexpr std::uint64_t kEndless = 4ull << 30;
    test::FloodServer floodKept(kEndless, "第一章\r\n", 'x');
    test::FloodServer flood(kEndless, "第一章\r\n", 'x');
    test::TrickleServer trickle;
    WriteBytes(program / "flood kept.txt", "earlier book");
    struct Case {
        const char* title;
        std::string host;
        DownloaderLimits limits;
        FailureReason reason;
    };
    DownloaderLimits size{seconds(10), seconds(10), 1};
    size.maxBytes = 1 << 20;
    DownloaderLimits time{seconds(10), seconds(10), 1};
    time.maxTime = std::chrono::duration<double>(1.5);
    const Case cases[] = {
        {"flood kept", floodKept.Host(), size, FailureReason::TooLarge},
        {"flood", flood.Host(), size, FailureReason::TooLarge},
        {"trickle", trickle.Host(), time, FailureReason::TooSlow},
    };
    // wget's progress for hundreds of megabytes would bury what the test says.
    const test::TempDir logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto start = std::chrono::steady_clock::now();
        const DownloadOutcome outcome =
            Download(c.title, "http://" + c.host + "/packdown/fulltxt/1.txt", c.limits,
                     (logs / "wget.log").string());
        EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(20));
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.reason, c.reason);
    }
    EXPECT_LT(floodKept.BytesSent(), kEndless);
    EXPECT_LT(flood.BytesSent(), kEndless);
    EXPECT_EQ(ReadBytes(program / "flood kept.txt"), "earlier book");
    EXPECT_EQ(ReadBytes(program / "flood.txt"), "");
    EXPECT_EQ(ReadBytes(program / "trickle.txt"), "");
    EXPECT_EQ(FailureList(), "flood kept.txt\r\n");
    EXPECT_EQ(Entries(program),
              (std::set<std::string>{"wget.exe", ".hidden", kFailureList, "flood kept.txt",
                                     "flood.txt", "trickle.txt"}))
        << "no temporary download stays";
}

// Closing the window with No ends the downloader it finds by the name "wget.exe": a downloader
// run from the program's own image is listed under that name.
TEST_F(BookFile, RunningDownloaderIsListedAsWgetExe) {
    test::TrickleServer trickle;
    DownloadOutcome outcome;
    std::thread download([&] {
        outcome = Download("listed", "http://" + trickle.Host() + "/packdown/fulltxt/1.txt");
    });
    std::uint32_t found = 0;
    for (int i = 0; i < 200 && found == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto snapshot = platform::ProcessSnapshot::Take();
        platform::ProcessEntry entry;
        while (snapshot && snapshot->Next(entry)) {
            if (entry.exeFile == "wget.exe" && entry.processId != platform::CurrentProcessId()) {
                found = entry.processId;
            }
        }
    }
    EXPECT_NE(found, 0u);
    // The tray's own check reads the short name the kernel keeps.
    std::string comm = ReadBytes("/proc/" + std::to_string(found) + "/comm");
    EXPECT_EQ(comm, "wget.exe\n");
    if (found != 0) {
        EXPECT_TRUE(platform::TerminateProcess(found));
    }
    download.join();
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.reason, FailureReason::DownloadError);
}

}  // namespace
}  // namespace mojing
