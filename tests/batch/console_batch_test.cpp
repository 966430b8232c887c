// The run without a window in this process, against the loopback site and the real wget: reasons,
// the report, resuming, retrying the failure list, pacing and retries seen from the servers' own
// logs, and several titles at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/address_lookup.h"
#include "batch/console_window.h"
#include "batch/progress_line.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "text/percent_encode.h"

namespace mojing {
namespace {

namespace fs = std::filesystem;
using test::Gbk;
using test::ReadBytes;
using test::WriteBytes;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Host that result pages cite; the lookup turns a cite on it into an address on the download host,
// as the report check for book 101 shows.
constexpr const char* kSite = "www.bixia.example";
// The batch writes the titles it could not save here, one "<title>.txt" line ending in CR LF each,
// and a retry reads them back from it.
constexpr const char* kFailureList = "【下载失败的小说】.txt";

std::string Cite(const std::string& id) {
    return "<p class=\"res-linkinfo\"><cite>" + std::string(kSite) + "/text/" + id +
           ".html</cite></p>";
}

// Rewinds the temporary stream the batch wrote to, reads it whole in 4 KiB pieces and closes it,
// so each stream can be read back only once.
std::string ReadBack(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        text.append(buffer, n);
    std::fclose(stream);
    return text;
}

// Splits on '\n' only, so a CR before it stays in the line; a last line with no '\n' is still
// kept.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Exit code and both streams of one RunConsoleBatch call; Describe joins the streams so a failed
// assertion shows everything printed.
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
    std::string Describe() const { return "stdout:\n" + out + "stderr:\n" + err; }
};

// Seconds between each arrival and the next.
std::vector<double> Gaps(std::vector<Clock::time_point> times) {
    // Sorted first, so each gap lies between neighbours in time whatever order the times were
    // recorded in; n times give n-1 gaps, e.g. arrivals at 0, 0.3 and 0.7 s give 0.3 and 0.4.
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(std::chrono::duration<double>(times[i] - times[i - 1]).count());
    }
    return gaps;
}

// Each test gets its own loopback site and temporary folder, and the batch's list, books, report
// and failure list all live in that folder.
class ConsoleBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Dropped so that wget, which honours http_proxy, and the search both reach the loopback
        // site directly.
        unsetenv("http_proxy");
        // Search and download both go to the loopback site, while result pages cite kSite, so the
        // lookup has to map one host onto the other.
        setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
    }
    // A title the site finds, with its book.
    void Findable(const std::string& title, const std::string& id) {
        // The result page is keyed by the percent-encoded GBK title, as the search sends it; the
        // book body is the GBK text of "<title> 全文", so a byte count can be checked against Gbk of
        // that same text.
        site.SetResultPage(PercentEncode(Gbk(title)), Cite(id));
        site.SetBook(id, Gbk(title + " 全文"));
    }
    Ran Run(const std::vector<std::string>& titles, ConsoleBatchSettings settings = {}) {
        std::string list;
        // Titles are written in GBK with CR LF, the form the batch reads from its list.
        for (const std::string& title : titles) list += Gbk(title) + "\r\n";
        // An empty .txt in the folder would meet the audit as a failed download.
        if (!settings.retryFailed) WriteBytes(folder / "list.txt", list);
        // A report name is made relative to the folder so Report() can read it from there; an
        // empty name asks for no report.
        if (!settings.report.empty()) settings.report = (folder / settings.report).string();
        // Temporary files stand in for stdout and stderr; they are no terminal, so the batch must
        // print no progress line to them.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Ran ran;
        ran.code = RunConsoleBatch(folder.path().string(), (folder / "list.txt").string(),
                                   std::nullopt, out, err, settings);
        ran.out = ReadBack(out);
        ran.err = ReadBack(err);
        return ran;
    }
    // The report's objects by title.
    std::map<std::string, Json> Report(const std::string& name) const {
        std::map<std::string, Json> lines;
        for (const std::string& line : LinesOf(ReadBytes(folder / name))) {
            const Json object = Json::parse(line);
            lines[object.at("title").get<std::string>()] = object;
        }
        return lines;
    }
    // Only requests whose target starts with "/s?" are searches; downloads of books are left out
    // of the timing.
    std::vector<Clock::time_point> SearchTimes() const {
        std::vector<Clock::time_point> times;
        for (const test::RecordedRequest& request : site.Requests()) {
            if (request.target.starts_with("/s?")) times.push_back(request.arrived);
        }
        return times;
    }

    test::TestSite site;
    test::TempDir folder;
};

TEST_F(ConsoleBatch, EveryFailedTitleSaysWhyInItsBlockAndTheReport) {
    Findable("天外孤舟", "101");
    // A refused page that cites nothing gives search-refused with its 503.
    site.SetResultPage(PercentEncode(Gbk("闭门谢客")), "<html>busy</html>", 503);
    // A page that gives an address is used whatever its status.
    site.SetResultPage(PercentEncode(Gbk("错也能用")), Cite("102"), 503);
    site.SetBook("102", "ok");
    // No book is set for id 404, so the search finds an address and the download then gets HTTP
    // 404.
    site.SetResultPage(PercentEncode(Gbk("有页无书")), Cite("404"));
    ConsoleBatchSettings settings;
    settings.report = "report.jsonl";
    const Ran ran =
        Run({"天外孤舟", "查无此书", "闭门谢客", "错也能用", "有页无书", "旧/书"}, settings);
    // Exit code 1 because some titles failed; the summary counts 2 of 6 saved.
    EXPECT_EQ(ran.code, 1) << ran.Describe();

    const std::vector<std::string> lines = LinesOf(ran.out);
    // Matched as prefixes, so each failure block only has to begin with the title and its reason.
    for (const char* line :
         {"  失败：查无此书 (no-result, HTTP 200)", "  失败：闭门谢客 (search-refused, HTTP 503)",
          "  失败：有页无书 (download-error, HTTP 404)", "  失败：旧/书 (not-a-file-name)",
          "完成：2/6 本已保存；"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.starts_with(line); }))
            << line << "\n"
            << ran.Describe();
    }
    EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << "no progress line off a terminal";

    const std::map<std::string, Json> report = Report("report.jsonl");
    ASSERT_EQ(report.size(), 6u) << ReadBytes(folder / "report.jsonl");
    // A null reason means the field must be absent; an httpStatus of 0 means the field is absent
    // or zero, since value() reads a missing key as 0.
    struct Expected {
        const char* title;
        const char* status;
        const char* reason;  // nullptr: none
        int httpStatus;      // 0: none
    };
    const Expected expected[] = {
        {"天外孤舟", "saved", nullptr, 0},
        {"查无此书", "failed", "no-result", 200},
        {"闭门谢客", "failed", "search-refused", 503},
        {"错也能用", "saved", nullptr, 0},
        {"有页无书", "failed", "download-error", 404},
        {"旧/书", "failed", "not-a-file-name", 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.title);
        const Json& line = report.at(e.title);
        EXPECT_EQ(line.at("status"), e.status);
        EXPECT_EQ(line.contains("reason"), e.reason != nullptr);
        if (e.reason != nullptr) {
            EXPECT_EQ(line.at("reason"), e.reason);
        }
        EXPECT_EQ(line.value("httpStatus", 0), e.httpStatus);
        EXPECT_GE(line.at("seconds").get<double>(), 0);
    }
    // Only a saved title carries source, address and bytes; bytes equal the GBK body's size.
    EXPECT_EQ(report.at("天外孤舟").at("source"), "笔下文学");
    EXPECT_EQ(report.at("天外孤舟").at("address"),
              "http://" + site.Host() + "/packdown/fulltxt/101.txt");
    EXPECT_EQ(report.at("天外孤舟").at("bytes"), Gbk("天外孤舟 全文").size());
    EXPECT_FALSE(report.at("查无此书").contains("address"));
}

// The non-empty file counts as a book and is kept untouched; the empty one counts as none, so only
// its title is searched, downloaded over it and counted as saved.
TEST_F(ConsoleBatch, SkipExistingLeavesBooksAloneAndSearchesOnlyTheRest) {
    Findable("天外孤舟", "101");
    Findable("竹林旧事", "102");
    WriteBytes(folder / "天外孤舟.txt", "kept");
    WriteBytes(folder / "竹林旧事.txt", "");  // an empty file is no book
    ConsoleBatchSettings settings;
    settings.skipExisting = true;
    settings.report = "report.jsonl";
    const Ran ran = Run({"天外孤舟", "竹林旧事"}, settings);
    EXPECT_EQ(ran.code, 0) << ran.Describe();
    EXPECT_EQ(ran.err, "") << "wget's messages only where a download failed";
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), "kept");
    EXPECT_EQ(ReadBytes(folder / "竹林旧事.txt"), Gbk("竹林旧事 全文"));
    ASSERT_EQ(SearchTimes().size(), 1u) << "only the title without a book is searched";
    EXPECT_EQ(Report("report.jsonl").at("天外孤舟").at("status"), "skipped");
    EXPECT_NE(ran.out.find("完成：1/2 本已保存，1 本已有而跳过\n"), std::string::npos)
        << ran.Describe();
}

// Found trying it: a title named like the report had its book written over the report.
TEST_F(ConsoleBatch, TitleNamedLikeTheReportLeavesTheReportAlone) {
    // The book for "report" would be report.txt, the report's own file, so the batch must refuse
    // that title as not-a-file-name and still save the other one.
    Findable("report", "101");
    Findable("天外孤舟", "102");
    ConsoleBatchSettings settings;
    settings.report = "report.txt";
    const Ran ran = Run({"report", "天外孤舟"}, settings);
    EXPECT_EQ(ran.code, 1) << ran.Describe();
    const auto report = Report("report.txt");
    ASSERT_EQ(report.size(), 2u) << ReadBytes(folder / "report.txt");
    EXPECT_EQ(report.at("report").at("reason"), "not-a-file-name");
    EXPECT_EQ(report.at("天外孤舟").at("status"), "saved");
}

// The old list names 查无此书 twice, so four lines give three titles, tried in first-seen order. The
// old list is kept as .bak, and the new list holds only the two that failed again.
TEST_F(ConsoleBatch, RetryFailedTriesEachListedTitleOnceAndListsOnlyThoseThatFailedAgain) {
    Findable("天外孤舟", "101");
    const std::string old = Gbk("查无此书.txt\r\n天外孤舟.txt\r\n查无此书.txt\r\n旧/书.txt\r\n");
    WriteBytes(folder / kFailureList, old);
    ConsoleBatchSettings settings;
    settings.retryFailed = true;
    // With retryFailed the titles come from the failure list, and Run writes no list.txt.
    const Ran ran = Run({}, settings);
    EXPECT_EQ(ran.code, 1) << ran.Describe();
    const std::vector<std::string> lines = LinesOf(ran.out);
    std::vector<std::string> heads;
    for (const std::string& line : lines) {
        if (line.starts_with("[")) heads.push_back(line);
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"[1/3] 查无此书", "[2/3] 天外孤舟", "[3/3] 旧/书"}))
        << ran.Describe();
    EXPECT_EQ(ReadBytes(folder / "【下载失败的小说】.txt.bak"), old);
    const std::string again = ReadBytes(folder / kFailureList);
    EXPECT_EQ(LinesOf(again).size(), 2u) << again;
    EXPECT_NE(again.find(Gbk("查无此书.txt\r\n")), std::string::npos);
    EXPECT_NE(again.find(Gbk("旧/书.txt\r\n")), std::string::npos);

    // Once nothing fails, a further retry has nothing to do and says so.
    WriteBytes(folder / kFailureList, Gbk("天外孤舟.txt\r\n"));
    const Ran second = Run({}, settings);
    EXPECT_EQ(second.code, 0) << second.Describe();
    EXPECT_FALSE(fs::exists(folder / kFailureList));
    const Ran third = Run({}, settings);
    EXPECT_EQ(third.code, 0) << third.Describe();
    EXPECT_NE(third.err.find("nothing to try again"), std::string::npos) << third.Describe();
}

// Found while hardening: the list kept aside was the only place that still named the titles a
// stopped retry never began.
TEST_F(ConsoleBatch, StoppedRetryStillListsEveryTitleNotSaved) {
    // Downloads go to this server instead of the site, so the SIGINT arrives while a download is
    // still running.
    test::TrickleServer trickle;
    setenv("MOJING_DOWNLOAD_HOST", trickle.Host().c_str(), 1);
    Findable("天外孤舟", "101");
    WriteBytes(folder / kFailureList, Gbk("天外孤舟.txt\r\n竹林旧事.txt\r\n查无此书.txt\r\n"));
    std::thread stopper([&trickle] {
        // Waits at most 300 × 20 ms = 6 s for the download to begin, then interrupts the whole
        // process.
        for (int i = 0; i < 300 && !trickle.Serving(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(getpid(), SIGINT);
    });
    ConsoleBatchSettings settings;
    settings.retryFailed = true;
    const Ran ran = Run({}, settings);
    stopper.join();
    // An interrupt ends the batch with 128 + SIGINT, i.e. 130, and leaves the list as it was: the
    // title cut off and the two never begun are all still listed.
    EXPECT_EQ(ran.code, 128 + SIGINT) << ran.Describe();
    EXPECT_EQ(ReadBytes(folder / kFailureList),
              Gbk("天外孤舟.txt\r\n竹林旧事.txt\r\n查无此书.txt\r\n"));
    EXPECT_NE(ran.out.find("  失败：天外孤舟 (interrupted)"), std::string::npos) << ran.Describe();
}

TEST_F(ConsoleBatch, SearchesOfOneSourceKeepTheIntervalAcrossJobs) {
    std::vector<std::string> titles;
    // Six titles with four jobs and 300 ms between searches give six searches and five gaps; each
    // gap must hold the interval even though several jobs run at once.
    for (int i = 0; i < 6; ++i) {
        titles.push_back("书" + std::to_string(i));
        Findable(titles.back(), std::to_string(200 + i));
    }
    ConsoleBatchSettings settings;
    settings.jobs = 4;
    settings.searchInterval = std::chrono::milliseconds(300);
    const Ran ran = Run(titles, settings);
    EXPECT_EQ(ran.code, 0) << ran.Describe();
    const std::vector<double> gaps = Gaps(SearchTimes());
    ASSERT_EQ(gaps.size(), 5u);
    // The site reads a request a moment after the client sent it: allow it a few ms.
    for (double gap : gaps) EXPECT_GE(gap, 0.29);
}

// Takes connections and closes them unanswered, noting when each came.
class ClosingServer {
  public:
    // The callback's argument is ignored; each connection only adds its arrival time, under the
    // lock that Times() also takes.
    ClosingServer()
        : server_([this](int) {
              std::lock_guard lock(mutex_);
              times_.push_back(Clock::now());
          }) {}
    std::string Host() const { return server_.Host(); }
    std::vector<Clock::time_point> Times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

  private:
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
    // Declared after mutex_ and times_, so it is destroyed before them and its callback never
    // meets a destroyed mutex or vector.
    test::RawServer server_;
};

TEST_F(ConsoleBatch, RefusedOrFailedSearchesAreTriedAgainAfterDoublingWaitsOrRetryAfter) {
    // Refused with Retry-After: its wait, each time.
    const std::string query =
        SearchAddress(Gbk("稍后再来")).substr(("http://" + site.Host()).size());
    // The server asks for a wait of 2 s; with retries = 2 there are three searches and two gaps,
    // each at least 2 s less a little slack.
    site.SetAnswer("GET", query, "", {429, "slow down", "text/html", {{"Retry-After", "2"}}});
    ConsoleBatchSettings settings;
    settings.retries = 2;
    settings.report = "report.jsonl";
    Ran ran = Run({"稍后再来"}, settings);
    EXPECT_EQ(ran.code, 1) << ran.Describe();
    std::vector<double> gaps = Gaps(SearchTimes());
    ASSERT_EQ(gaps.size(), 2u);
    for (double gap : gaps) EXPECT_GE(gap, 1.99);
    EXPECT_EQ(Report("report.jsonl").at("稍后再来").at("reason"), "search-refused");

    // No answer at all: at least 1 s, then twice that.
    ClosingServer closing;
    // The same settings, now against a server that answers nothing: waits of 1 s and then 2 s, and
    // the reason is search-error instead of search-refused.
    setenv("MOJING_SEARCH_HOST", closing.Host().c_str(), 1);
    ran = Run({"无人应答"}, settings);
    EXPECT_EQ(ran.code, 1) << ran.Describe();
    gaps = Gaps(closing.Times());
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 0.99);
    EXPECT_GE(gaps[1], 1.99);
    EXPECT_EQ(Report("report.jsonl").at("无人应答").at("reason"), "search-error");
}

TEST_F(ConsoleBatch, SeveralJobsKeepEachBlockWholeAndEndAsOneJobWould) {
    std::vector<std::string> titles;
    // Titles 0, 5, 10, 15 and 20 get no result page, so five fail in every run.
    for (int i = 0; i < 24; ++i) {
        titles.push_back("第" + std::to_string(i) + "本");
        if (i % 5 != 0) Findable(titles.back(), std::to_string(300 + i));
    }
    auto run = [&](int jobs) {
        // Books and the failure list are removed before each run, so the run with eight jobs
        // starts from the same folder as the run with one and lists only its own failures.
        fs::remove(folder / kFailureList);
        for (const std::string& title : titles) fs::remove(folder / (title + ".txt"));
        ConsoleBatchSettings settings;
        settings.jobs = jobs;
        const Ran ran = Run(titles, settings);
        const std::string failures = ReadBytes(folder / kFailureList);
        std::vector<std::string> listed = LinesOf(failures);
        // Sorted because jobs can finish in any order; only the set of failed titles has to match.
        std::sort(listed.begin(), listed.end());
        return std::make_pair(ran, listed);
    };
    const auto [one, oneListed] = run(1);
    const auto [eight, eightListed] = run(8);
    EXPECT_EQ(eight.code, one.code);
    EXPECT_EQ(eight.code, 1);
    EXPECT_EQ(eightListed, oneListed);
    EXPECT_EQ(oneListed.size(), 5u);
    const std::vector<std::string> oneLines = LinesOf(one.out);
    const std::vector<std::string> eightLines = LinesOf(eight.out);
    ASSERT_FALSE(oneLines.empty());
    ASSERT_FALSE(eightLines.empty());
    // The last line is the summary, which must not depend on the number of jobs.
    EXPECT_EQ(eightLines.back(), oneLines.back()) << "the same summary";

    // Cut into blocks, the run of eight holds the blocks of the run of one, whole.
    auto blocks = [](const std::vector<std::string>& lines) {
        std::vector<std::string> cut;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].starts_with("[") || cut.empty()) cut.emplace_back();
            cut.back() += lines[i] + "\n";
        }
        std::sort(cut.begin(), cut.end());
        return cut;
    };
    EXPECT_EQ(blocks(eightLines), blocks(oneLines)) << eight.out;
}

// Without Retry-After the wait doubles from 1 s at interval 0 (1, 2, 4) or from the interval (3,
// 6), capped at 3600 s, so retry 40 gives 3600. A given Retry-After is used as it stands, whatever
// the interval or retry number, but is also capped: 1e9 gives 3600.
TEST(RetryWait, DoublesFromTheIntervalOrFollowsRetryAfter) {
    using Seconds = std::chrono::duration<double>;
    LookupOutcome plain;
    LookupOutcome told;
    told.retryAfterSeconds = 7;
    LookupOutcome greedy;
    greedy.retryAfterSeconds = 1e9;
    struct Case {
        const LookupOutcome& outcome;
        double interval;
        int retry;
        double wait;
    };
    const Case cases[] = {
        {plain, 0, 1, 1}, {plain, 0, 2, 2}, {plain, 0, 3, 4},
        {plain, 3, 1, 3}, {plain, 3, 2, 6}, {plain, 0, 40, 3600},
        {told, 0, 1, 7},  {told, 30, 3, 7}, {greedy, 0, 1, 3600},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RetryWait(c.outcome, Seconds(c.interval), c.retry).count(), c.wait)
            << c.interval << " " << c.retry;
    }
}

// ".txt" is stripped in any case (丁.TXT gives 丁), a line without it (丙) is kept as it is, empty
// lines and a bare ".txt" are dropped, and a repeat keeps only its first place.
TEST(FailureList, TitlesAreTheLinesWithoutTxtOnceEachInOrder) {
    EXPECT_EQ(TitlesOfFailureList(
                  Gbk("乙.txt\r\n甲.txt\r\n乙.txt\r\n\r\n丙\r\n.txt\r\n甲.txt\r\n丁.TXT")),
              (std::vector<std::string>{Gbk("乙"), Gbk("甲"), Gbk("丙"), Gbk("丁")}));
}

// The counts sum to 40 done of 100; 40 in 80 s is 30.0 per minute, and the remaining 60 at that
// rate take 120 s, shown as 2:00. With nothing done and no time spent, rate and time left are "-".
TEST(ProgressLine, SaysCountsRateAndTimeLeft) {
    ProgressCounts counts{100, 30, 5, 5};
    EXPECT_EQ(ProgressText(counts, std::chrono::seconds(80)),
              "40/100 已保存 30 失败 5 跳过 5 每分钟 30.0 本 剩余 2:00");
    EXPECT_EQ(ProgressText({10, 0, 0, 0}, std::chrono::seconds(0)),
              "0/10 已保存 0 失败 0 跳过 0 每分钟 - 剩余 -");
}

}  // namespace
}  // namespace mojing
