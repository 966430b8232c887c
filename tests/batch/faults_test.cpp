// Hostile servers and folders against the lookup, the real downloader, the audit and the batch:
// each must end within its limits, leave nothing behind outside the program's folder and keep
// every line already in the failure list.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/address_lookup.h"
#include "batch/audit.h"
#include "batch/batch_run.h"
#include "batch/downloader.h"
#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "tests/support/unprivileged.h"
#include "text/percent_encode.h"
#include "text/regex_object.h"

namespace mojing {
namespace {

using std::chrono::seconds;
using test::Gbk;
using test::ReadBytes;
using test::WriteBytes;

constexpr const char* kSite = "www.bixia.example";
constexpr const char* kFailureList = "【下载失败的小说】.txt";

std::string Cite() { return "<p class=\"res-linkinfo\"><cite>" + std::string(kSite); }

// The names in a folder, UTF-8.
std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The program's folder inside a folder of its own, so that a write outside it would show.
class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("http_proxy");
        std::filesystem::create_directory(program);
        test::LetOthersReach(program);
        SetProgramDirectory(platform::NativeToAnsi(program.string()));
        cwd = std::make_unique<test::ScopedWorkingDirectory>(program);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
        setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
        CreateNameLists();
    }
    void TearDown() override {
        cwd.reset();
        EXPECT_EQ(Entries(outer.path()), std::set<std::string>{"program"})
            << "something was written beside the program's folder";
    }
    // Runs the real downloader on title and address with small limits.
    void Download(BatchMode mode, const std::string& title, const std::string& address,
                  const DownloaderLimits& limits = {seconds(2), seconds(2), 1}) {
        WriteDownloader();
        window.Preset(EditBox::编辑框1, title);
        window.Preset(EditBox::编辑框2, address);
        RunDownloader(mode, window, limits);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(program / name); }

    test::TestSite site;
    test::TempDir outer;
    const std::filesystem::path program = outer / "program";
    std::unique_ptr<test::ScopedWorkingDirectory> cwd;
    test::RecordingWindow window;
};

// The search's own limits are covered by the HTTP client's tests (AStalledServerIsLeftAfterThe-
// StallTimeout, KeepsWhatArrivedBeforeTheConnectionDropped, ARedirectLoopEnds); these are the
// downloader's. wget alone would wait 900 s for a byte and try 20 times.
TEST_F(Faults, DownloadServerThatNeverAnswersIsLeftAtTheStallLimit) {
    test::SilentListener silent;
    Download(BatchMode::Normal, "stalled", "http://" + silent.Host() + "/packdown/fulltxt/1.txt");
    EXPECT_TRUE(Exists("stalled.txt"));
    EXPECT_EQ(ReadBytes(program / "stalled.txt"), "");
}

// Found while hardening: the part of the body that arrived stayed in the book's file, so the audit
// took a broken download for a whole book and never listed it.
TEST_F(Faults, BookCutOffMidBodyIsEmptiedAndListedAsFailed) {
    test::DroppingServer dropping("第一章 开", 100000);
    Download(BatchMode::Normal, "cut", "http://" + dropping.Host() + "/packdown/fulltxt/2.txt",
             {seconds(2), seconds(2), 2});
    EXPECT_EQ(ReadBytes(program / "cut.txt"), "");
    AuditDownloads();
    EXPECT_EQ(ReadBytes(program / kFailureList), "cut.txt\r\n");
}

TEST_F(Faults, RedirectLoopOnTheDownloadServerEndsInAnEmptyFile) {
    site.SetRedirect("/packdown/fulltxt/loop.txt", "/packdown/fulltxt/loop.txt");
    Download(BatchMode::Normal, "loop", "http://" + site.Host() + "/packdown/fulltxt/loop.txt");
    EXPECT_EQ(ReadBytes(program / "loop.txt"), "");
}

TEST_F(Faults, UnreachableProxyEndsInAnEmptyFile) {
    window.Preset(EditBox::编辑框3, "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()));
    site.SetBook("3", "never fetched");
    Download(BatchMode::Proxy, "proxied", "http://novels.invalid/packdown/fulltxt/3.txt");
    EXPECT_EQ(ReadBytes(program / "proxied.txt"), "");
    EXPECT_TRUE(site.Requests().empty());
}

// The search goes through the system's proxy only, never the typed one; when that proxy is
// unreachable the page is empty and the title has no address.
TEST_F(Faults, UnreachableSystemProxyGivesNoAddress) {
    site.SetDefaultResultPage(Cite() + "/text/9.html</cite>");
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort())).c_str(),
           1);
    window.Preset(EditBox::编辑框1, Gbk("吞噬星空"));
    RegexObject regex;
    EXPECT_EQ(LookUpDownloadAddress(BatchMode::Normal, regex, window).address, NoAddressText());
    EXPECT_TRUE(site.Requests().empty());
}

// A book is the downloader's to save, whatever its size; it goes to disk and never through the
// program's memory.
TEST_F(Faults, HugeBookIsSavedWhole) {
    constexpr std::uint64_t kBytes = 200ull << 20;
    test::FloodServer flood(kBytes, "第一章\r\n", 'x');
    Download(BatchMode::Normal, "huge", "http://" + flood.Host() + "/packdown/fulltxt/4.txt");
    EXPECT_EQ(std::filesystem::file_size(program / "huge.txt"), kBytes);
    std::filesystem::remove(program / "huge.txt");
}

// A result page that floods the search is cut at the client's 16 MiB, and the lookup answers
// from what it kept.
TEST_F(Faults, FloodedResultPageIsCutAtTheLimitAndStillAnswers) {
    constexpr std::uint64_t kBytes = 200ull << 20;
    test::FloodServer flood(kBytes, "<html>" + Cite() + "/text/77.html</cite></p>", ' ');
    setenv("MOJING_SEARCH_HOST", flood.Host().c_str(), 1);
    window.Preset(EditBox::编辑框1, Gbk("吞噬星空"));
    RegexObject regex;
    EXPECT_EQ(LookUpDownloadAddress(BatchMode::Normal, regex, window).address,
              "http://" + site.Host() + "/packdown/fulltxt/77.txt");
    EXPECT_LT(flood.BytesSent(), kBytes / 2);
}

TEST_F(Faults, FiveMegabytePageWithThousandsOfResultsGivesTheFirst) {
    struct Case {
        const char* name;
        BatchMode mode;
        std::string page;
        std::string identifier;
    };
    std::string texts;
    std::string books = "最新章节,<em>吞噬星空</em>";
    for (int i = 0; texts.size() < (5u << 20); ++i) {
        const std::string n = std::to_string(1000 + i);
        texts += "<div>第" + n + "个结果 吞噬星空 最新章节</div>" + Cite() + "/text/" + n +
                 ".html</cite></p>\n";
        books += "<div>第" + n + "个结果</div>" + Cite() + "/b/" + n + "/x/y.html</cite></p>\n";
    }
    const Case cases[] = {
        {"text results", BatchMode::Normal, texts, "1000"},
        {"book results after the fallback key", BatchMode::Proxy, books, "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.SetDefaultResultPage(c.page);
        window.Preset(EditBox::编辑框1, Gbk("吞噬星空"));
        RegexObject regex;
        EXPECT_EQ(LookUpDownloadAddress(c.mode, regex, window).address,
                  "http://" + site.Host() + "/packdown/fulltxt/" + c.identifier + ".txt");
    }
}

TEST_F(Faults, MillionTitleListLoadsWhole) {
    const std::string before = Gbk("第");
    const std::string after = Gbk("本");
    std::string list;
    for (int i = 0; i < 1000000; ++i) list += before + std::to_string(i) + after + "\r\n";
    WriteBytes(program / "小说名.txt", list);
    LoadNameList(Gbk((program / "小说名.txt").string()));
    ASSERT_EQ(PendingNames().Count(), 1000000u);
    EXPECT_EQ(PendingNames().Item(1), Gbk("第0本"));
    EXPECT_EQ(PendingNames().Item(1000000), Gbk("第999999本"));
    for (int i = 0; i < 500000; ++i) RemoveHead(PendingNames());
    EXPECT_EQ(PendingNames().Front(), Gbk("第500000本"));
}

// A list with no CR LF in it is one title, however long: far too long for the search's address
// and for a file name, it goes through the batch and into the failure list whole.
TEST_F(Faults, ListWithoutAnyCrLfIsOneTitleListedWhole) {
    std::string title;
    while (title.size() < 200000) title += Gbk("长夜无尽 ") + "\n";
    WriteBytes(program / "小说名.txt", title);
    LoadNameList(Gbk((program / "小说名.txt").string()));
    ASSERT_EQ(PendingNames().Count(), 1u);
    RunBatch(BatchMode::Normal, window);
    EXPECT_EQ(window.Status(0), Gbk("任务完成："));
    EXPECT_EQ(ReadBytes(program / kFailureList), title + ".txt\r\n");
    EXPECT_EQ(Entries(program), (std::set<std::string>{"小说名.txt", "wget.exe", ".hidden",
                                                       "【下载失败的小说】.txt"}));
}

// A list saved as UTF-16 ends at its first zero byte: its one name is the byte-order mark and the
// first letter, bytes that are no GBK text and cannot name a file as they stand. Found while
// hardening: such a title reached the downloader, whose file name had U+FFFD in it; the audit
// then looked for "?" in its place, so the empty file stayed and was never listed.
TEST_F(Faults, Utf16ListGoesThroughTheBatchAndIsListedAsFailed) {
    WriteBytes(program / "小说名.txt", std::string("\xFF\xFE"
                                                   "a\0\r\0\n\0b\0",
                                                   10));
    LoadNameList(Gbk((program / "小说名.txt").string()));
    ASSERT_EQ(PendingNames().Count(), 1u);
    EXPECT_EQ(PendingNames().Item(1),
              "\xFF\xFE"
              "a");
    RunBatch(BatchMode::Normal, window);
    EXPECT_EQ(window.Status(0), Gbk("任务完成："));
    EXPECT_EQ(ReadBytes(program / kFailureList),
              "\xFF\xFE"
              "a.txt\r\n");
    EXPECT_EQ(Entries(program), (std::set<std::string>{"小说名.txt", "wget.exe", ".hidden",
                                                       "【下载失败的小说】.txt"}));
}

// Permission bits bind only a user that is not root: these run in a child that is not.
TEST_F(Faults, ReadOnlyProgramFolderWithoutAnyDownloaderGoesOn) {
    site.SetResultPage(PercentEncode(Gbk("吞噬星空")), Cite() + "/text/5.html</cite>");
    site.SetBook("5", "全文");
    WriteBytes(program / "小说名.txt", Gbk("吞噬星空\r\n不存在\r\n"));
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
    const test::TempDir emptyPath;
    test::LetOthersReach(emptyPath.path());
    const int code = test::RunUnprivileged([&] {
        CHILD_CHECK(!platform::IsWritableDirectory(platform::NativeToAnsi(program.string())));
        setenv("PATH", emptyPath.path().c_str(), 1);  // no wget.exe anywhere searched
        LoadNameList(Gbk("小说名.txt"));
        CHILD_CHECK(PendingNames().Count() == 2);
        RunBatch(BatchMode::Normal, window);
        CHILD_CHECK(window.Status(0) == Gbk("任务完成："));
        CHILD_CHECK(PendingNames().Count() == 0);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Entries(program), std::set<std::string>{"小说名.txt"});
    EXPECT_EQ(site.Requests().size(), 2u) << "both titles are searched for";
}

TEST_F(Faults, ReadOnlyFailureListKeepsItsLines) {
    std::filesystem::permissions(program, std::filesystem::perms::all);
    WriteBytes(program / kFailureList, "old1.txt\r\nold2.txt\r\n");
    std::filesystem::permissions(program / kFailureList, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
    WriteBytes(program / "gone.txt", "");
    const int code = test::RunUnprivileged([&] {
        AuditDownloads();
        RecordFailure("direct.txt");
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists("gone.txt")) << "the empty download is deleted all the same";
    EXPECT_EQ(ReadBytes(program / kFailureList), "old1.txt\r\nold2.txt\r\n");
}

TEST_F(Faults, UnreadableNameListLeavesNoNames) {
    WriteBytes(program / "小说名.txt", "a\r\nb\r\n");
    std::filesystem::permissions(program / "小说名.txt", std::filesystem::perms::none);
    const int code = test::RunUnprivileged([&] {
        PendingNames().Append("earlier");
        LoadNameList(Gbk("小说名.txt"));
        CHILD_CHECK(PendingNames().Count() == 0);
        RunBatch(BatchMode::Normal, window);
        CHILD_CHECK(window.Messages().size() == 1);
        return 0;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace mojing
