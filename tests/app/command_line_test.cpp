// The program run as scripts and cron run it: the real executable, the real wget, a real site.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_outcome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "tests/support/unprivileged.h"
#include "text/code_page_conversion.h"
#include "text/percent_encode.h"

namespace mojing::test {
namespace {

namespace fs = std::filesystem;

// The program started in folder with arguments, in this process's environment, its standard
// output and error caught in files; with closedOutput its standard output is a pipe nobody reads.
class StartedProgram {
  public:
    // Forks and execs the program at once, so a test can act on the running process before calling
    // Wait. If the pipe for closedOutput cannot be made, nothing is started: pid_ stays -1 and
    // Wait returns a default Outcome.
    StartedProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                   bool closedOutput = false, const fs::path& program = MOJING_PROGRAM) {
        // argv is built before fork, so the child only redirects and execs. Its pointers point
        // into program and arguments, which outlive the execv call because the constructor holds
        // them.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int pipeEnds[2] = {-1, -1};
        if (closedOutput && pipe(pipeEnds) != 0) return;
        // capture_, outFile_ and errFile_ are set up before the constructor body runs, so the
        // child can open both paths.
        pid_ = fork();
        if (pid_ == 0) {
            // With closedOutput, standard output is the write end of the pipe. Otherwise it is a
            // fresh file that Wait reads back after the child ends.
            const int out = closedOutput
                                ? pipeEnds[1]
                                : open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // After the child drops the read end and the parent drops both ends below, no process
            // holds a read end. A write to standard output then meets a pipe with no reader, which
            // POSIX reports as SIGPIPE or EPIPE.
            if (closedOutput) close(pipeEnds[0]);
            // Any failure to redirect or to enter folder ends the child before exec, so the
            // program never runs in the test's own working directory.
            if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0) {
                // _exit skips the atexit handlers and destructors that the forked child copied
                // from the test process. Exit code 126 marks setup failure and 127 marks a failed
                // execv.
                _exit(126);
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // The parent keeps neither end, so it never reads from the pipe.
        if (closedOutput) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
    }
    // Kills and reaps a child that no Wait has collected, for example after an ASSERT returned
    // early, so no process outlives the test.
    ~StartedProgram() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads the error file while the child may still be writing, so it can be polled for a message
    // that is expected to come.
    std::string ErrorSoFar() const { return ReadBytes(errFile_); }
    // Blocks until the child ends. exitCode is set only for a normal exit, so a child killed by a
    // signal keeps Outcome's default code. Both captured streams are read only after the child has
    // ended.
    Outcome Wait() {
        Outcome run;
        int status = 0;
        // reaped_ makes the destructor skip a pid that has already been collected. A second Wait
        // fails in waitpid and returns a default Outcome.
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return run;
        reaped_ = true;
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        run.out = ReadBytes(outFile_);
        run.err = ReadBytes(errFile_);
        return run;
    }

  private:
    // Holds the two capture files. It is declared before the paths built from it, because members
    // are initialized in declaration order.
    TempDir capture_;
    const fs::path outFile_ = capture_ / "out";
    const fs::path errFile_ = capture_ / "err";
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs the program to its end with both streams captured in files.
Outcome RunProgram(const fs::path& folder, const std::vector<std::string>& arguments) {
    StartedProgram program(folder, arguments);
    return program.Wait();
}

// The host named in the cite elements of the result pages, given to the program as
// MOJING_NOVEL_SITE_HOST.
constexpr const char* kSite = "www.bixia.example";

class HeadlessBatch : public ::testing::Test {
  protected:
    // setenv changes the whole test process, and some tests change these variables again.
    // Resetting them here means each fixture test starts from the same environment.
    void SetUp() override {
        // With no http_proxy, requests go straight to the test site unless a test passes --proxy.
        unsetenv("http_proxy");
        // Nobody's own sources file takes part.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // With no DISPLAY the program has no window to open.
        unsetenv("DISPLAY");
        // Search and download requests both go to the local test site. The novel site host only
        // has to match the host in the cite text.
        setenv("MOJING_SEARCH_HOST", site.Host().c_str(), 1);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site.Host().c_str(), 1);
        const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
        // Result pages are keyed by the percent-encoded GBK title. The cite for 天外孤舟 names
        // /text/101.html, and the program is expected to download Address("101"), that is
        // /packdown/fulltxt/101.txt.
        site.SetResultPage(PercentEncode(Gbk("天外孤舟")), cite + "/text/101.html</cite></p>");
        // The cite /b/5/6/7.html leads a direct run to id 5/6. Through a proxy the same title
        // leads to id 5, as ProxyMode and the demo test check.
        site.SetResultPage(PercentEncode(Gbk("竹林旧事")),
                           "<em>竹林旧事</em>最新章节 最新章节,<em>竹林旧事</em>" + cite +
                               "/b/5/6/7.html</cite></p>");
        // Each book's text differs, so the saved file shows which address was fetched.
        site.SetBook("101", Gbk("天外孤舟 全文"));
        site.SetBook("5/6", Gbk("竹林旧事 全文 (5/6)"));
        site.SetBook("5", Gbk("竹林旧事 全文 (5)"));
    }
    // The download address the program is expected to print and fetch for an id.
    std::string Address(const std::string& id) const {
        return "http://" + site.Host() + "/packdown/fulltxt/" + id + ".txt";
    }

    TestSite site;
    TempDir folder;
    TempDir config;
};

TEST_F(HeadlessBatch, EverySavedTitleGivesExitCodeZeroAndOneLineEach) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
    const Outcome run = RunProgram(folder.path(), {"--batch"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Each saved title prints four lines, and the size printed is the GBK byte count of the book
    // text. Two titles and one summary line give nine lines.
    const std::vector<std::string> expected = {
        "[1/2] 天外孤舟",
        "  地址：" + Address("101"),
        "  来源：笔下文学",
        "  已保存：天外孤舟.txt (" + std::to_string(Gbk("天外孤舟 全文").size()) + " 字节)",
        "[2/2] 竹林旧事",
        "  地址：" + Address("5/6"),
        "  来源：笔下文学",
        "  已保存：竹林旧事.txt (" + std::to_string(Gbk("竹林旧事 全文 (5/6)").size()) + " 字节)",
        "完成：2/2 本已保存",
    };
    EXPECT_EQ(run.Lines(), expected) << Describe(run);
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), Gbk("天外孤舟 全文"));
    EXPECT_EQ(ReadBytes(folder / "竹林旧事.txt"), Gbk("竹林旧事 全文 (5/6)"));
    // The failure list is written only when some title fails.
    EXPECT_FALSE(fs::exists(folder / "【下载失败的小说】.txt"));
    // The program puts wget.exe in the folder while downloading and must remove it once the batch
    // ends.
    EXPECT_FALSE(fs::exists(folder / "wget.exe")) << "the downloader goes when the batch ends";
}

TEST_F(HeadlessBatch, AnyFailedTitleGivesExitCodeOneAndTheFailureListNamesIt) {
    // A book already beside a title that can never be downloaded must not count as saved.
    fs::create_directory(folder / "旧");
    WriteBytes(folder / "旧" / "书.txt", "old");
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n查无此书\r\n旧/书\r\n"));
    const Outcome run = RunProgram(folder.path(), {"--batch"});
    ASSERT_EQ(run.exitCode, 1) << Describe(run);
    const std::vector<std::string> lines = run.Lines();
    // Eleven lines: four for the saved first title, three for each failed title, and one summary
    // line.
    ASSERT_EQ(lines.size(), 11u) << Describe(run);
    EXPECT_EQ(lines[4], "[2/3] 查无此书");
    EXPECT_EQ(lines[5], "  地址：没有搜到正确下载地址");
    EXPECT_EQ(lines[6], "  失败：查无此书 (no-result, HTTP 200)");
    EXPECT_EQ(lines[7], "[3/3] 旧/书");
    // A title with a slash cannot be a file name, so the existing 旧/书.txt must neither be
    // overwritten nor counted as saved.
    EXPECT_EQ(lines[9], "  失败：旧/书 (not-a-file-name)");
    EXPECT_EQ(lines[10], "完成：1/3 本已保存；失败的书名记在 " + folder.path().string() +
                             "/【下载失败的小说】.txt");
    // The failure list is GBK with CRLF line ends, and its order is not the order of the list.
    EXPECT_EQ(ReadBytes(folder / "【下载失败的小说】.txt"), Gbk("旧/书.txt\r\n查无此书.txt\r\n"));
    EXPECT_FALSE(fs::exists(folder / "查无此书.txt"));
    EXPECT_EQ(ReadBytes(folder / "旧" / "书.txt"), "old");
}

TEST_F(HeadlessBatch, ProxyModeDownloadsThroughTheProxyFromAListAndFolderElsewhere) {
    // Only the proxy knows this host, so a saved book went through it.
    setenv("MOJING_DOWNLOAD_HOST", std::string(TestSite::kProxyOnlyHost).c_str(), 1);
    fs::create_directories(folder / "lists");
    fs::create_directories(folder / "books");
    WriteBytes(folder / "lists" / "想看.txt", Gbk("竹林旧事\r\n"));
    // The list and --dir paths are relative to the working folder, so the book lands in books and
    // not beside the list.
    const Outcome run = RunProgram(
        folder.path(), {"--batch", "lists/想看.txt", "--proxy", site.Host(), "--dir", "books"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Through the proxy the title resolves to id 5, not to the 5/6 a direct run fetches.
    EXPECT_EQ(ReadBytes(folder / "books" / "竹林旧事.txt"), Gbk("竹林旧事 全文 (5)"));
    EXPECT_FALSE(fs::exists(folder / "竹林旧事.txt"));
    bool viaProxy = false;
    // Requests are recorded by the test site, which here also serves as the proxy. One request
    // with viaProxy set for the 5.txt download is enough.
    for (const RecordedRequest& request : site.Requests()) {
        viaProxy = viaProxy || (request.viaProxy && request.target.ends_with("/fulltxt/5.txt"));
    }
    EXPECT_TRUE(viaProxy);
}

// An empty list is exit code 1 with one line on standard error and nothing on standard output.
TEST_F(HeadlessBatch, AnEmptyListSaysSoOnStandardErrorAndGivesExitCodeOne) {
    WriteBytes(folder / "小说名.txt", "");
    const Outcome run = RunProgram(folder.path(), {"--batch"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.err, "信息：小说名字文本载入错误\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(HeadlessBatch, BadUsageGivesExitCodeTwoAndTouchesNothing) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    TempDir empty;
    // Each case must be refused before any work, with exit code 2, a message on standard error and
    // nothing on standard output.
    struct Case {
        std::vector<std::string> arguments;
        bool inEmptyFolder;
    } const cases[] = {
        {{"--frobnicate"}, false},
        {{"--batch", "no-such-list.txt"}, false},
        {{"--batch", "--dir", "no-such-folder"}, false},
        {{"--batch", "--proxy"}, false},
        {{"--dir", "."}, false},
        {{"小说名.txt"}, false},
        {{"--demo", "--batch", "--dir", "."}, false},
        {{"--batch"}, true},  // no default list there
    };
    // Each case runs on its own, so the final checks cover all eight: no book saved, the empty
    // folder still empty, and no request reached the site.
    for (const Case& c : cases) {
        const Outcome run = RunProgram(c.inEmptyFolder ? empty.path() : folder.path(), c.arguments);
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(folder / "天外孤舟.txt"));
    EXPECT_TRUE(fs::is_empty(empty.path()));
    EXPECT_TRUE(site.Requests().empty());
}

// A source of the folder's sources.json, in markup of its own, on the test site.
std::string HaiSource(const std::string& host, const std::string& name = "书海") {
    // The raw strings use the delimiter j so the quotes and backslashes reach the JSON unchanged.
    // The JSON text \\d+ becomes the pattern \d+, which captures the id that {id} fills in the
    // download address.
    return R"j({"name": ")j" + name + R"j(", "search": "http://)j" + host +
           R"j(/hai/search?wd={query}", "queryEncoding": "utf-8", "pattern": "<a href=\"/hai/(\\d+)\">",
             "download": "http://)j" +
           host + R"j(/hai/get/{id}.txt"})j";
}

TEST_F(HeadlessBatch, SourceAllFindsATitleOnlyALaterSourceHasAndEachBlockNamesItsSource) {
    WriteBytes(folder / "sources.json", "[" + HaiSource(site.Host()) + "]");
    // Only the 书海 source answers for 海外孤本: its search result links /hai/77, which becomes
    // /hai/get/77.txt.
    site.SetAnswer("GET", "/hai/search?wd=" + PercentEncode(Gbk("海外孤本"), false, true), "",
                   {200, "<a href=\"/hai/77\">海外孤本</a>", "text/html", {}});
    site.SetAnswer("GET", "/hai/get/77.txt", "", {200, Gbk("海外孤本 全文"), "text/plain", {}});
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n海外孤本\r\n"));

    // Without --source only the built-in source is searched, so 海外孤本 fails and the run exits 1.
    const Outcome builtIn = RunProgram(folder.path(), {"--batch"});
    EXPECT_EQ(builtIn.exitCode, 1) << Describe(builtIn);
    EXPECT_FALSE(fs::exists(folder / "海外孤本.txt"));
    // Removing the first run's book and failure list gives the next run a clean folder, so its
    // summary counts both titles.
    fs::remove(folder / "天外孤舟.txt");
    fs::remove(folder / "【下载失败的小说】.txt");

    // With --source all, each title is tried with the built-in source and then with the ones from
    // sources.json. Each block's 来源 line names the source that found the book.
    const Outcome all = RunProgram(folder.path(), {"--batch", "--source", "all"});
    ASSERT_EQ(all.exitCode, 0) << Describe(all);
    const std::vector<std::string> expected = {
        "[1/2] 天外孤舟",
        "  地址：" + Address("101"),
        "  来源：笔下文学",
        "  已保存：天外孤舟.txt (" + std::to_string(Gbk("天外孤舟 全文").size()) + " 字节)",
        "[2/2] 海外孤本",
        "  地址：http://" + site.Host() + "/hai/get/77.txt",
        "  来源：书海",
        "  已保存：海外孤本.txt (" + std::to_string(Gbk("海外孤本 全文").size()) + " 字节)",
        "完成：2/2 本已保存",
    };
    EXPECT_EQ(all.Lines(), expected) << Describe(all);
    EXPECT_EQ(ReadBytes(folder / "海外孤本.txt"), Gbk("海外孤本 全文"));

    // Only the source named is searched.
    const std::size_t before = site.Requests().size();
    // A list of one title only the built-in source has, so a run limited to 书海 fails.
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    const Outcome named = RunProgram(folder.path(), {"--batch", "--source", "书海"});
    EXPECT_EQ(named.exitCode, 1) << Describe(named);
    const auto requests = site.Requests();
    ASSERT_GT(requests.size(), before);
    // The first request after the earlier runs must be a 书海 search, so the built-in source was not
    // tried first.
    EXPECT_TRUE(requests[before].target.starts_with("/hai/search?")) << requests[before].target;
}

TEST_F(HeadlessBatch, ListSourcesReadsWhatABatchThereWouldRead) {
    fs::create_directories(folder / "elsewhere");
    fs::create_directories(config / "mojing-shuxia");
    WriteBytes(config / "mojing-shuxia/sources.json", "[" + HaiSource("127.0.0.1:9", "云端") + "]");
    WriteBytes(folder / "sources.json", "[" + HaiSource(site.Host()) + "]");
    WriteBytes(folder / "other.json",
               "[" + HaiSource("127.0.0.1:9", "乙") + "," + HaiSource("127.0.0.1:9", "甲") + "]");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    } const cases[] = {
        {{"--list-sources"}, "笔下文学\n书海\n"},
        {{"--list-sources", "--dir", "elsewhere"}, "笔下文学\n云端\n"},
        {{"--list-sources", "--sources", "other.json"}, "笔下文学\n乙\n甲\n"},
    };
    // With no sources.json in elsewhere, --dir makes the user config file apply. --sources names a
    // file explicitly, and its sources are listed in file order, 乙 before 甲.
    for (const Case& c : cases) {
        const Outcome run = RunProgram(folder.path(), c.arguments);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(HeadlessBatch, BadSourcesExitWithTwoAndOneLineBeforeAnySearch) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    const std::string good = HaiSource(site.Host());
    // err holds only a piece of the expected message, matched with find, while the line count
    // check makes sure it is a single line.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> arguments;
        std::string err;  // a piece of the one line
    } const cases[] = {
        {"not JSON", "[" + good, {"--batch"}, "sources.json: not JSON: "},
        {"bad pattern",
         "[" + std::string(good).replace(good.find("(\\\\d+)"), 6, "(?<=x)") + "]",
         {"--batch"},
         "sources.json: source \"书海\", field \"pattern\": is a bad pattern: lookbehind"},
        {"listing too",
         "[" + good + "," + good + "]",
         {"--list-sources"},
         "sources.json: source \"书海\", field \"name\": is already the name of an earlier source"},
        {"unknown source",
         "[" + good + "]",
         {"--batch", "--source", "书山"},
         "no source is named 书山; the sources are: 笔下文学, 书海 (or all)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder / "sources.json", c.file);
        const Outcome run = RunProgram(folder.path(), c.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Exactly one newline means the whole error fits on one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A --sources file that does not exist is also exit code 2. All five runs must end before any
    // search request or saved book.
    const Outcome missing =
        RunProgram(folder.path(), {"--batch", "--sources", "no-such-sources.json"});
    EXPECT_EQ(missing.exitCode, 2) << Describe(missing);
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_FALSE(fs::exists(folder / "天外孤舟.txt"));
}

TEST(CommandLine, HelpAndVersionEndAtOnceWithExitCodeZero) {
    TempDir folder;
    const Outcome help = RunProgram(folder.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each of these must appear in the help text as it stands. The check only looks for each
    // substring.
    for (const char* option : {"--batch", "--demo", "--proxy", "--dir", "--version", "LIST",
                               "--max-size", "--max-time", "--skip-existing", "--retry-failed",
                               "--report", "--search-interval", "--retries", "--jobs"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
    const Outcome version = RunProgram(folder.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The second line names the wget built in: the Debian version that the system's has.
    std::string wgetVersion(64, '\0');
    // The installed wget's Debian version is read with dpkg-query. The 64-byte buffer is cut down
    // to the bytes fread actually returned.
    FILE* query = popen("dpkg-query -W -f='${Version}' wget", "r");
    ASSERT_NE(query, nullptr);
    wgetVersion.resize(std::fread(wgetVersion.data(), 1, wgetVersion.size(), query));
    pclose(query);
    ASSERT_FALSE(wgetVersion.empty());
    EXPECT_EQ(version.out, "墨鲸书匣 1.2.0.0\nbuilt in: GNU Wget, Debian source package wget " +
                               wgetVersion + "\n");
    // Neither --help nor --version may create anything in the working folder.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// The five demo titles: two text pages, two through the fallback, one nowhere to be found.
TEST(Demo, HeadlessDemoSavesFourBooksAndListsTheFifth) {
    TempDir cache;
    TempDir elsewhere;
    // XDG_CACHE_HOME stays set after the test. The demo folder lives under it, at
    // mojing-shuxia/demo.
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    unsetenv("http_proxy");
    const fs::path demo = cache / "mojing-shuxia/demo";
    // One pass goes direct and one through the demo's own proxy. A second round in each pass
    // checks that the demo folder is rebuilt fresh.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--demo", "--batch"}, {"--demo", "--batch", "--proxy"}}) {
        SCOPED_TRACE(arguments.size() == 2 ? "direct" : "through the demo's proxy");
        // Twice each: a second run starts from a fresh demo folder.
        for (int round = 0; round < 2; ++round) {
            const Outcome run = RunProgram(elsewhere.path(), arguments);
            ASSERT_EQ(run.exitCode, 1) << Describe(run);
            const std::vector<std::string> lines = run.Lines();
            // Twenty lines: four saved titles at four lines each, three for the unfound fifth, and
            // one summary. The fifth title's line is therefore index 16.
            ASSERT_EQ(lines.size(), 20u) << Describe(run);
            EXPECT_EQ(lines[0], "[1/5] 墨海听潮");
            EXPECT_EQ(lines[16], "[5/5] 无名残卷");
            // Index 9 is the address line of the third title. Direct runs fetch 27/2701 and
            // proxied runs fetch 27.
            EXPECT_TRUE(lines[9].ends_with(arguments.size() == 2 ? "/packdown/fulltxt/27/2701.txt"
                                                                 : "/packdown/fulltxt/27.txt"))
                << lines[9];
            EXPECT_EQ(ReadBytes(demo / "小说名.txt"),
                      Gbk("墨海听潮\r\n青灯夜读\r\n云岭书声\r\n北窗寒梅\r\n无名残卷\r\n"));
            for (const char* title : {"墨海听潮", "青灯夜读", "云岭书声", "北窗寒梅"}) {
                const std::string book = ReadBytes(demo / (std::string(title) + ".txt"));
                EXPECT_TRUE(book.starts_with(Gbk(title) + "\r\n")) << title;
                // Counts CRLF pairs, stepping past each one, so a book needs at least 200 lines
                // ending in CRLF.
                std::size_t lineCount = 0;
                for (std::size_t at = book.find("\r\n"); at != std::string::npos;
                     at = book.find("\r\n", at + 2)) {
                    ++lineCount;
                }
                EXPECT_GE(lineCount, 200u) << title;
            }
            EXPECT_FALSE(fs::exists(demo / "无名残卷.txt"));
            EXPECT_EQ(ReadBytes(demo / "【下载失败的小说】.txt"), Gbk("无名残卷.txt\r\n"));
        }
    }
    // The demo works only in its cache folder and leaves the working folder empty.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The names in a folder, UTF-8.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    // Only the file names are kept, so the caller can compare them with an exact expected set.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Whether any process still runs with text in its arguments.
bool AnyProcessMentions(const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string arguments = ReadBytes(entry.path() / "cmdline");
        // cmdline separates arguments with NUL bytes. Turning them into spaces lets a search text
        // span two arguments.
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (arguments.find(text) != std::string::npos) return true;
    }
    return false;
}

// Found while hardening: Ctrl+C or a stop by systemd left wget writing into the book, and
// wget.exe and its .hidden line behind.
TEST_F(HeadlessBatch, SignalEndsTheDownloadAndLeavesTheFolderAsItWas) {
    TrickleServer trickle;
    // The trickle server is the download host, so a download is still under way when the signal
    // comes.
    setenv("MOJING_DOWNLOAD_HOST", trickle.Host().c_str(), 1);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Each signal's round first puts back the same folder: a list, an earlier book and a
        // .hidden file the program must leave as they are.
        WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
        WriteBytes(folder / "天外孤舟.txt", "earlier book");
        WriteBytes(folder / ".hidden", "notes.txt\n");
        fs::remove(folder / "【下载失败的小说】.txt");
        const int clientsBefore = trickle.Clients();
        StartedProgram program(folder.path(), {"--batch"});
        // Waits up to 300 × 50 ms, 15 seconds, for a new client of the trickle server, then 300 ms
        // more so the download has begun.
        for (int i = 0; i < 300 && trickle.Clients() == clientsBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(trickle.Clients(), clientsBefore) << "this run's downloader came";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(program.Pid(), signal);
        const Outcome run = program.Wait();
        // The program must end on its own with 128 plus the signal number: 130 for SIGINT and 143
        // for SIGTERM. A death by the signal itself leaves Outcome's default code.
        EXPECT_EQ(run.exitCode, 128 + signal) << Describe(run);
        // No process may still name the download URL, which catches a downloader left running
        // after the program ended.
        EXPECT_FALSE(AnyProcessMentions(trickle.Host() + "/packdown/")) << "the downloader ended";
        EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), "earlier book");
        EXPECT_EQ(ReadBytes(folder / ".hidden"), "notes.txt\n");
        EXPECT_EQ(ReadBytes(folder / "【下载失败的小说】.txt"), Gbk("天外孤舟.txt\r\n"));
        // The exact set of entries shows that neither wget.exe nor any partial book was left
        // behind.
        EXPECT_EQ(Entries(folder.path()),
                  (std::set<std::string>{"小说名.txt", "天外孤舟.txt", ".hidden",
                                         "【下载失败的小说】.txt"}));
        // Only the first title's four lines: the run stops before the second title begins.
        const std::vector<std::string> lines = {
            "[1/2] 天外孤舟", "  地址：http://" + trickle.Host() + "/packdown/fulltxt/101.txt",
            "  来源：笔下文学", "  失败：天外孤舟 (interrupted)"};
        EXPECT_EQ(run.Lines(), lines) << "the second title was not begun\n" << Describe(run);
    }
}

TEST_F(HeadlessBatch, ClosedStandardOutputLetsTheRunFinish) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
    // Standard output goes to a pipe that no process reads. The run must still save both books and
    // exit 0.
    StartedProgram program(folder.path(), {"--batch"}, true);
    const Outcome run = program.Wait();
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), Gbk("天外孤舟 全文"));
    EXPECT_EQ(ReadBytes(folder / "竹林旧事.txt"), Gbk("竹林旧事 全文 (5/6)"));
    EXPECT_FALSE(fs::exists(folder / "wget.exe"));
}

// Found while hardening: one run's audit deleted the other's book while it was arriving, and one
// run deleted wget.exe just before the other started it.
TEST_F(HeadlessBatch, TwoRunsInOneFolderKeepEveryBookAndListEachFailureOnce) {
    const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
    std::string lists[2];
    std::multiset<std::string> failures;
    std::vector<std::pair<std::string, std::string>> books;
    // Each run gets eight titles plus the shared 天外孤舟. Even-numbered titles get no result page, so
    // they fail: four per run and eight in all, each of which the failure list must hold once.
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 8; ++i) {
            const std::string title = (run == 0 ? "甲" : "乙") + std::to_string(i);
            lists[run] += title + "\n";
            if (i % 2 == 0) {
                failures.insert(title + ".txt");
                continue;
            }
            // Ids differ between runs, for example 1001 for run 0 and title 1, and 1103 for run 1
            // and title 3. That way each saved file shows whose download it was.
            const std::string id = std::to_string(1000 + run * 100 + i);
            site.SetResultPage(PercentEncode(Gbk(title)),
                               cite + "/text/" + id + ".html</cite></p>");
            // A 1 MiB body after the title keeps downloads running long enough for the two runs to
            // overlap.
            const std::string book = title + std::string(std::size_t{1} << 20, 'x');
            site.SetBook(id, book);
            books.emplace_back(title, book);
        }
        lists[run] += "天外孤舟\n";
    }
    WriteBytes(folder / "一.txt", lists[0]);
    WriteBytes(folder / "二.txt", lists[1]);
    // Both runs start before either is waited on, so they share the folder at the same time.
    StartedProgram first(folder.path(), {"--batch", "一.txt"});
    StartedProgram second(folder.path(), {"--batch", "二.txt"});
    const Outcome firstRun = first.Wait();
    const Outcome secondRun = second.Wait();
    EXPECT_EQ(firstRun.exitCode, 1) << Describe(firstRun);
    EXPECT_EQ(secondRun.exitCode, 1) << Describe(secondRun);
    for (const auto& [title, book] : books) {
        EXPECT_EQ(ReadBytes(folder / (title + ".txt")), book) << title;
    }
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), Gbk("天外孤舟 全文"));
    std::multiset<std::string> listed;
    // The failure list is GBK, so it is converted to UTF-8 before comparing with the titles. It is
    // then split on CRLF, and a last line without CRLF would be dropped.
    const std::string lines = GbkToUtf8(ReadBytes(folder / "【下载失败的小说】.txt"));
    for (std::size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        listed.insert(lines.substr(start, end - start));
    }
    // A multiset comparison catches a failure listed twice as well as one left out.
    EXPECT_EQ(listed, failures);
    std::set<std::string> expected{"一.txt", "二.txt", "天外孤舟.txt", "【下载失败的小说】.txt"};
    for (const auto& [title, book] : books) expected.insert(title + ".txt");
    EXPECT_EQ(Entries(folder.path()), expected);
}

TEST_F(HeadlessBatch, ListsAreReadAsTheUsersEditorWroteThem) {
    struct Case {
        const char* name;
        std::string list;
        int exitCode;
        std::vector<std::string> titles;  // as the run numbers them
        std::string error;                // what standard error must hold
    };
    // The expected title lines come from the numbering lines in the output. An empty error string
    // always matches, so the first three cases check only titles and the exit code.
    const Case cases[] = {
        {"UTF-8 with a byte-order mark and LF",
         "\xEF\xBB\xBF天外孤舟\n竹林旧事\n",
         0,
         {"[1/2] 天外孤舟", "[2/2] 竹林旧事"},
         ""},
        {"UTF-8 with CR LF", "天外孤舟\r\n竹林旧事", 0, {"[1/2] 天外孤舟", "[2/2] 竹林旧事"}, ""},
        {"GBK with LF", Gbk("天外孤舟\n竹林旧事\n"), 0, {"[1/2] 天外孤舟", "[2/2] 竹林旧事"}, ""},
        {"a NUL byte",
         std::string("天外孤舟\n\0竹林旧事\n", 27),
         0,
         {"[1/1] 天外孤舟"},
         "the list ends at the NUL byte at position 14"},
        {"bytes neither GBK nor UTF-8",
         Gbk("天外孤舟\r\n") + "\x81\x20z\r\n",
         1,
         // A lead byte before a byte that cannot follow it reads as one '?', as on Windows.
         {"[1/2] 天外孤舟", "[2/2] ?z"},
         "line 2 holds bytes that are neither GBK nor UTF-8"},
        {"a title GBK cannot hold",
         "天外孤舟\n\xF0\x9F\x98\x80书\n",
         1,
         {"[1/1] 天外孤舟"},
         "\xF0\x9F\x98\x80书: GBK cannot hold this title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the book first means each case must save it again.
        fs::remove(folder / "天外孤舟.txt");
        WriteBytes(folder / "list.txt", c.list);
        const Outcome run = RunProgram(folder.path(), {"--batch", "list.txt"});
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        std::vector<std::string> titles;
        for (const std::string& line : run.Lines()) {
            if (line.starts_with("[")) titles.push_back(line);
        }
        EXPECT_EQ(titles, c.titles) << Describe(run);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << Describe(run);
        EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), Gbk("天外孤舟 全文"));
    }
}

// Found while hardening: --dir x/😀 became x/? and the batch worked there; a FIFO as the list
// held the run; as a user the permission bits bind, every title failed in silence.
TEST_F(HeadlessBatch, FolderOrListTheRunCannotUseIsRefusedBeforeAnySearch) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    // x/? holds nothing, so the check at the end shows the program did not fall back to a folder
    // named ? in place of the emoji one.
    fs::create_directories(folder / "x" / "?");
    fs::create_directories(folder / "x" / "\xF0\x9F\x98\x80");
    WriteBytes(folder / "x" / "\xF0\x9F\x98\x80" / "小说名.txt", Gbk("天外孤舟\r\n"));
    WriteBytes(folder / "\xF0\x9F\x98\x80.txt", Gbk("天外孤舟\r\n"));
    // A FIFO as the list would block a plain read until a writer appears, so the run must refuse
    // it rather than open it and wait.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{"--batch", "--dir", "x/\xF0\x9F\x98\x80"}, "x/\xF0\x9F\x98\x80"},
        {{"--batch", "\xF0\x9F\x98\x80.txt"}, "\xF0\x9F\x98\x80.txt"},
        {{"--batch", "fifo"}, "fifo"},
        {{"--batch", "/dev/null"}, "/dev/null"},
    };
    // Each refusal is exit code 2, and the message names the folder or list that was refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const Outcome run = RunProgram(folder.path(), c.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << Describe(run);
    }
    EXPECT_TRUE(fs::is_empty(folder / "x" / "?"));
    EXPECT_EQ(Entries(folder / "x" / "\xF0\x9F\x98\x80"), std::set<std::string>{"小说名.txt"});

    // The folder is opened up so the unprivileged child can reach it. That run is expected to
    // report that it cannot create files in the folder, exit 2, and make no request.
    LetOthersReach(folder.path());
    const int code = RunUnprivileged([&] {
        const Outcome run = RunProgram(folder.path(), {"--batch"});
        CHILD_CHECK(run.err.find("cannot create files in " + folder.path().string()) !=
                    std::string::npos);
        return run.exitCode;
    });
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(HeadlessBatch, DownloadLimitsEndABookThatIsTooLargeOrTooSlow) {
    TrickleServer trickle;
    // 4096 bytes is more than --max-size 1K.
    site.SetBook("101", std::string(4096, 'x'));
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    WriteBytes(folder / "天外孤舟.txt", "earlier book");
    struct Case {
        const char* option;
        const char* value;
        const char* failed;
    };
    // The first case downloads from the test site. The second switches the download host to the
    // trickle server, so --max-time 0.5 is reached. The switch stays in effect for the rest of the
    // test.
    for (const Case& c : {Case{"--max-size", "1K", "  失败：天外孤舟 (too-large)"},
                          Case{"--max-time", "0.5", "  失败：天外孤舟 (too-slow)"}}) {
        SCOPED_TRACE(c.option);
        if (std::string(c.option) == "--max-time") {
            setenv("MOJING_DOWNLOAD_HOST", trickle.Host().c_str(), 1);
        }
        const Outcome run = RunProgram(folder.path(), {"--batch", c.option, c.value});
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        // A limit that ends a download must leave the earlier book as it was.
        EXPECT_TRUE(ReadBytes(folder / "天外孤舟.txt") == "earlier book");
        const std::vector<std::string> lines = run.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.failed), lines.end()) << Describe(run);
    }
}

// The window started from a folder GBK cannot name says so in its message box and works nowhere,
// least of all in the folder the GBK text would name instead.
TEST(Window, StartedFromAFolderGbkCannotNameWorksNowhere) {
    TempDir folder;
    fs::create_directories(folder / "x" / "?");
    fs::create_directories(folder / "x" / "\xF0\x9F\x98\x80");
    // The copy runs from a folder whose name is an emoji, next to an empty x/?.
    const fs::path copy = folder / "x" / "\xF0\x9F\x98\x80" / "mojing-shuxia";
    fs::copy_file(MOJING_PROGRAM, copy);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StartedProgram program(folder.path(), {}, false, copy);
    bool said = false;
    // Polls the error file up to 200 × 50 ms, ten seconds. The window is never closed here, so the
    // destructor kills it.
    for (int i = 0; i < 200 && !said; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        said = program.ErrorSoFar().find("cannot work in " + copy.parent_path().string()) !=
               std::string::npos;
    }
    EXPECT_TRUE(said) << program.ErrorSoFar();
    EXPECT_TRUE(fs::is_empty(folder / "x" / "?"));
    // Only the copy may be in its folder, and x/? must stay empty.
    EXPECT_EQ(Entries(copy.parent_path()), std::set<std::string>{"mojing-shuxia"});
}

TEST(CommandLine, DownloadLimitsMustBePositiveNumbers) {
    TempDir folder;
    for (const char* option : {"--max-size", "--max-time"}) {
        // Zero, negative, non-numeric, suffixed, empty, nan and exponent values are all refused
        // with exit code 2 and a message that names the option.
        for (const char* value : {"0", "-5", "abc", "1X", "", "nan", "1e3"}) {
            SCOPED_TRACE(std::string(option) + " " + value);
            const Outcome run = RunProgram(folder.path(), {"--batch", option, value});
            EXPECT_EQ(run.exitCode, 2) << Describe(run);
            EXPECT_NE(run.err.find(option), std::string::npos) << Describe(run);
        }
    }
    // No run may create anything, not even the default list.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(HeadlessBatch, BadValuesForBigListsExitWithTwoNamingTheOptionBeforeAnySearch) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n"));
    fs::create_directory(folder / "a-folder");
    const std::string missing = (folder / "no-such-folder" / "r.jsonl").string();
    // Each case adds one option to --batch. Every refusal must name that option and come before
    // any search.
    struct Case {
        std::vector<std::string> arguments;
        const char* named;
    } const cases[] = {
        {{"--jobs", "0"}, "--jobs"},
        {{"--jobs", "17"}, "--jobs"},
        {{"--jobs", "two"}, "--jobs"},
        {{"--jobs", "2.5"}, "--jobs"},
        {{"--search-interval", "-1"}, "--search-interval"},
        {{"--search-interval", "soon"}, "--search-interval"},
        {{"--search-interval", "inf"}, "--search-interval"},
        {{"--retries", "11"}, "--retries"},
        {{"--retries", "-1"}, "--retries"},
        {{"--report", missing}, "--report"},
        {{"--report", "a-folder"}, "--report"},
        {{"--retry-failed", "小说名.txt"}, "--retry-failed"},
        {{"--report", "小说名.txt"}, "--report"},  // never the list it reports on
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--batch"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run = RunProgram(folder.path(), arguments);
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(site.Requests().empty());
    // Nothing is created and the list is unchanged, so a refused --report did not touch its
    // target.
    EXPECT_EQ(Entries(folder.path()), (std::set<std::string>{"小说名.txt", "a-folder"}));
    EXPECT_EQ(ReadBytes(folder / "小说名.txt"), Gbk("天外孤舟\r\n"));
}

// The program with its standard error on a terminal and its standard output in a file.
struct TerminalOutcome {
    // exitCode stays -1 if the terminal cannot be opened or the program does not exit normally.
    int exitCode = -1;
    std::string out;
    std::string terminal;
};

// Like StartedProgram, but standard error is the slave side of a pseudo-terminal, so the program
// finds a terminal there. The parent reads the master side until it returns zero or an error, then
// reaps the child.
TerminalOutcome RunOnTerminal(const fs::path& folder, const std::vector<std::string>& arguments) {
    TempDir capture;
    const fs::path outFile = capture / "out";
    std::vector<char*> argv{const_cast<char*>(MOJING_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    int slave = -1;
    TerminalOutcome outcome;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return outcome;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard output goes to a file and standard error to the terminal.
        if (out < 0 || chdir(folder.c_str()) != 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0) {
            _exit(126);
        }
        close(master);
        execv(MOJING_PROGRAM, argv.data());
        _exit(127);
    }
    // The parent drops its own slave descriptor, so the read loop ends once the child's copies are
    // closed.
    close(slave);
    char buffer[4096];
    // A failed read, such as the error a master gives after the slave side closes, ends the loop
    // like end of file.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        outcome.terminal.append(buffer, n);
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.out = ReadBytes(outFile);
    return outcome;
}

TEST_F(HeadlessBatch, BigListOptionsTogetherWithALiveLineOnlyOnATerminal) {
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n查无此书\r\n"));
    WriteBytes(folder / "天外孤舟.txt", "kept");
    // Three titles: one already present and skipped, one saved, and one with no result, so it
    // fails.
    const std::vector<std::string> arguments{
        "--batch", "--jobs",    "3", "--skip-existing", "--report", "r.jsonl", "--search-interval",
        "0.2",     "--retries", "0"};
    const TerminalOutcome run = RunOnTerminal(folder.path(), arguments);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.terminal;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "nothing of it on standard output";
    // The summary counts the skipped title apart from the saved one.
    EXPECT_NE(run.out.find("完成：1/3 本已保存，1 本已有而跳过；"), std::string::npos) << run.out;
    // Drawn as titles end, the last time with all three, then taken away.
    EXPECT_NE(run.terminal.find("\r3/3 已保存 1 失败 1 跳过 1 每分钟 "), std::string::npos)
        << run.terminal;
    // \r\x1b[K returns to the start of the line and clears it, so the live line is gone when the
    // run ends.
    EXPECT_TRUE(run.terminal.ends_with("\r\x1b[K")) << run.terminal;
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"), "kept");
    EXPECT_EQ(ReadBytes(folder / "竹林旧事.txt"), Gbk("竹林旧事 全文 (5/6)"));
    const std::string report = ReadBytes(folder / "r.jsonl");
    for (const char* status : {"\"skipped\"", "\"saved\"", "\"failed\""}) {
        EXPECT_NE(report.find(status), std::string::npos) << report;
    }

    // The saved book is removed again, so the piped run does the same work as the terminal run.
    fs::remove(folder / "竹林旧事.txt");
    const Outcome piped = RunProgram(folder.path(), arguments);
    EXPECT_EQ(piped.exitCode, 1) << Describe(piped);
    // With standard error on a file, neither the escape codes nor the live line are written.
    EXPECT_EQ(piped.err.find('\x1b'), std::string::npos) << "nor on a pipe or in a file";
    EXPECT_EQ(piped.err.find(" 每分钟 "), std::string::npos) << Describe(piped);
}

// The demo's own sources.json: the first of its sources has the one book the built-in engine
// does not know.
TEST(Demo, HeadlessDemoWithEverySourceSavesAllFive) {
    TempDir cache;
    TempDir elsewhere;
    TempDir config;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    unsetenv("http_proxy");
    const fs::path demo = cache / "mojing-shuxia/demo";
    // With every source, the demo's own sources.json also finds the fifth title, so all five are
    // saved and the run exits 0.
    const Outcome run = RunProgram(elsewhere.path(), {"--demo", "--batch", "--source", "all"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> lines = run.Lines();
    // Twenty-one lines, five titles at four lines each plus the summary. Index 18 is the fifth
    // title's source line.
    ASSERT_EQ(lines.size(), 21u) << Describe(run);
    EXPECT_EQ(lines[16], "[5/5] 无名残卷");
    EXPECT_EQ(lines[18], "  来源：墨香书库");
    EXPECT_TRUE(ReadBytes(demo / "无名残卷.txt").starts_with(Gbk("无名残卷\r\n")));
    EXPECT_FALSE(fs::exists(demo / "【下载失败的小说】.txt"));

    // Run inside the demo folder, --list-sources reads the demo's sources.json.
    const Outcome list = RunProgram(demo, {"--list-sources"});
    EXPECT_EQ(list.out, "笔下文学\n墨香书库\n竹简阁\n") << Describe(list);
}

// Books made ready to read: --epub and --utf8, alone and after each book a batch saved.
TEST_F(HeadlessBatch, EpubAndUtf8AfterEachSavedBook) {
    // A book with an author line and one chapter heading, so the converted forms can be checked in
    // detail.
    site.SetBook("101", Gbk("天外孤舟\r\n作者：某人\r\n第一章 起航\r\n海上起风了。\r\n"));
    WriteBytes(folder / "小说名.txt", Gbk("天外孤舟\r\n竹林旧事\r\n"));
    const Outcome run = RunProgram(folder.path(), {"--batch", "--epub", "--utf8"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> lines = run.Lines();
    // Thirteen lines: the first title has four lines and two conversion lines. The second has
    // four, its UTF-8 conversion at index 10 and its EPUB at index 11, then the summary.
    ASSERT_EQ(lines.size(), 13u) << Describe(run);
    EXPECT_EQ(lines[4], "  已转换：天外孤舟.txt → 天外孤舟.utf8.txt（GB18030）");
    EXPECT_EQ(lines[5], "  已转换：天外孤舟.txt → 天外孤舟.epub（GB18030，2 节）");
    EXPECT_EQ(lines[6], "[2/2] 竹林旧事");
    EXPECT_EQ(lines[9], "  已保存：竹林旧事.txt (" +
                            std::to_string(Gbk("竹林旧事 全文 (5/6)").size()) + " 字节)");
    EXPECT_EQ(lines[11], "  已转换：竹林旧事.txt → 竹林旧事.epub（GB18030，1 节）");
    // The UTF-8 copy keeps the CRLF line ends, and the original GBK book stays as it was.
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.utf8.txt"),
              "天外孤舟\r\n作者：某人\r\n第一章 起航\r\n海上起风了。\r\n");
    EXPECT_TRUE(fs::exists(folder / "天外孤舟.epub"));
    EXPECT_EQ(ReadBytes(folder / "天外孤舟.txt"),
              Gbk("天外孤舟\r\n作者：某人\r\n第一章 起航\r\n海上起风了。\r\n"));
}

TEST(CommandLine, EpubAloneConvertsTheBooksNamedAndNamesTheOnesMissing) {
    TempDir folder;
    WriteBytes(folder / "甲.txt", Gbk("第一章\r\n正文\r\n"));
    WriteBytes(folder / "乙 书.txt", "\xEF\xBB\xBF第一章\n正文\n");
    // Each named file is converted in turn, even after one is missing. The missing one makes the
    // exit code 2 and gets one line on standard error.
    const Outcome run = RunProgram(folder.path(), {"--epub", "甲.txt", "无此书.txt", "乙 书.txt"});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_EQ(run.out,
              "已转换：甲.txt → 甲.epub（GB18030，1 节）\n已转换：乙 书.txt → 乙 书.epub（UTF-8，1 "
              "节）\n");
    EXPECT_EQ(run.err, "mojing-shuxia: 无此书.txt: No such file or directory\n");
    EXPECT_FALSE(fs::exists(folder / "甲.utf8.txt")) << "only what was asked for";

    // --utf8 alone writes only the UTF-8 copy.
    const Outcome utf8 = RunProgram(folder.path(), {"--utf8", "甲.txt"});
    EXPECT_EQ(utf8.exitCode, 0) << Describe(utf8);
    EXPECT_EQ(ReadBytes(folder / "甲.utf8.txt"), "第一章\r\n正文\r\n");

    // --epub with no file, and a conversion combined with --demo, are both refused with exit code
    // 2.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--epub"}, {"--utf8", "--demo", "甲.txt"}}) {
        const Outcome bad = RunProgram(folder.path(), arguments);
        EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
        EXPECT_NE(bad.err, "");
    }
    const Outcome help = RunProgram(folder.path(), {"--help"});
    EXPECT_NE(help.out.find("--epub"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--utf8"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace mojing::test
