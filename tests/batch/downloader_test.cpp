/*
 * Tests the batch's download step: the argument vector it hands wget, and the embedded wget image
 * it writes into the program folder as an executable named in .hidden. Writing replaces any other
 * file of that name and deletes only its own .hidden line. Running takes the title from the
 * window's first edit box, the address from the second and, in proxy mode, the proxy from the
 * third, and saves "<title>.txt" in the folder. A failed download leaves an empty file, while a
 * title that cannot be a plain file name is listed as failed without any request.
 */
#include "batch/downloader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/audit.h"
#include "batch/program_folder.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"

namespace mojing {
namespace {

using test::Gbk;
using test::ReadBytes;
using test::WriteBytes;

TEST(DownloaderArguments, EachModeHasItsArgumentVector) {
    using V = std::vector<std::string>;
    // Default limits come right after the program name and before the mode's own arguments; in
    // normal mode the proxy argument is ignored.
    const V limits{"--dns-timeout=30", "--connect-timeout=30", "--read-timeout=60", "--tries=3"};
    const auto with = [&](V rest) {
        V all{"wget.exe"};
        all.insert(all.end(), limits.begin(), limits.end());
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    EXPECT_EQ(DownloaderArguments(BatchMode::Normal, "T", "http://a/b.txt", "ignored"),
              with({"-N", "http://a/b.txt", "-O", "T.txt"}));
    EXPECT_EQ(
        DownloaderArguments(BatchMode::Proxy, "T", "http://a/b.txt", "10.0.0.1:8080"),
        with({"-e", "http_proxy=http://10.0.0.1:8080", "-N", "http://a/b.txt", "-O", "T.txt"}));
    // No shell parses the vector, so blanks and quotes stay inside one argument.
    EXPECT_EQ(DownloaderArguments(BatchMode::Normal, "a \"b\" c", "x y", "").back(),
              "a \"b\" c.txt");
    // Custom limits replace the defaults; index 3 is the read timeout, after the program name, DNS
    // and connect timeouts.
    EXPECT_EQ(DownloaderArguments(BatchMode::Normal, "T", "a", "",
                                  {std::chrono::seconds(2), std::chrono::seconds(5), 1})[3],
              "--read-timeout=5");
}

class Downloader : public ::testing::Test {
  protected:
    void SetUp() override { SetProgramDirectory(folder.path().string()); }
    std::string Image() const {
        const auto image = DownloaderExe();
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    }
    // Splits .hidden on '\n'; a trailing newline gives no empty last entry.
    std::vector<std::string> HiddenLines() const {
        std::vector<std::string> lines;
        std::string content = ReadBytes(folder / ".hidden");
        std::size_t start = 0;
        while (start < content.size()) {
            std::size_t end = content.find('\n', start);
            if (end == std::string::npos) end = content.size();
            lines.push_back(content.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    test::TempDir folder;
    // The working directory is the folder, so the books wget writes land where the tests read
    // them.
    test::ScopedWorkingDirectory cwd{folder.path()};
};

TEST_F(Downloader, ImageIsTheSystemDownloader) {
    EXPECT_GT(DownloaderExe().size(), 100000u);
    EXPECT_EQ(Image().substr(0, 4),
              "\x7f"
              "ELF");
}

TEST_F(Downloader, FirstWriteCreatesTheImageHiddenAndExecutable) {
    WriteDownloader();
    EXPECT_EQ(ReadBytes(folder / "wget.exe"), Image());
    struct stat info {};
    ASSERT_EQ(stat((folder / "wget.exe").c_str(), &info), 0);
    // Only the permission bits are compared: readable and executable by all, writable by the
    // owner.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(HiddenLines(), std::vector<std::string>{"wget.exe"});
}

// Found while hardening: a wget.exe already hidden was run as it stood, so a script planted in
// the folder ran with the user's rights.
TEST_F(Downloader, PlantedDownloaderIsReplacedAndNeverRuns) {
    test::TestSite site;
    site.SetBook("7", "whole book");
    // A script that would create planted-ran if it were ever executed; owner_all makes it
    // executable.
    WriteBytes(folder / "wget.exe", "#!/bin/sh\ntouch planted-ran\n");
    std::filesystem::permissions(folder / "wget.exe", std::filesystem::perms::owner_all);
    WriteBytes(folder / ".hidden", "wget.exe\n");
    WriteDownloader();
    EXPECT_EQ(ReadBytes(folder / "wget.exe"), Image());
    // .hidden already named wget.exe, so it gets no second line.
    EXPECT_EQ(HiddenLines(), std::vector<std::string>{"wget.exe"}) << "marked once";

    // Planted again between the write and the run: the program runs its own image all the same.
    WriteBytes(folder / "wget.exe", "#!/bin/sh\ntouch planted-ran\n");
    test::RecordingWindow window;
    window.Preset(EditBox::编辑框1, "book");
    window.Preset(EditBox::编辑框2, "http://" + site.Host() + "/packdown/fulltxt/7.txt");
    const DownloadOutcome outcome = RunDownloader(BatchMode::Normal, window);
    EXPECT_TRUE(outcome.saved);
    // The 10 bytes are "whole book", fetched by the program's own image.
    EXPECT_EQ(outcome.bytes, 10);
    EXPECT_EQ(ReadBytes(folder / "book.txt"), "whole book");
    EXPECT_FALSE(std::filesystem::exists(folder / "planted-ran"));
}

TEST_F(Downloader, VisibleForeignDownloaderIsReplaced) {
    WriteBytes(folder / "wget.exe", "someone else's");
    WriteBytes(folder / ".hidden", "notes.txt\n");
    WriteDownloader();
    EXPECT_EQ(ReadBytes(folder / "wget.exe"), Image());
    // The new name is appended after the lines already there.
    EXPECT_EQ(HiddenLines(), (std::vector<std::string>{"notes.txt", "wget.exe"}));
}

TEST_F(Downloader, DeleteLeavesNoDownloaderAndKeepsOtherHiddenNames) {
    WriteBytes(folder / ".hidden", "notes.txt\n");
    WriteDownloader();
    DeleteDownloader();
    EXPECT_FALSE(std::filesystem::exists(folder / "wget.exe"));
    EXPECT_EQ(HiddenLines(), std::vector<std::string>{"notes.txt"});

    WriteDownloader();
    std::filesystem::remove(folder / ".hidden");
    // The image is left as it is, but its .hidden line is written again; so deleting removes that
    // line and, since it was the only one, .hidden itself.
    WriteDownloader();  // the same bytes: left as it is
    DeleteDownloader();
    EXPECT_FALSE(std::filesystem::exists(folder / "wget.exe"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".hidden")) << "our line was its last";
}

class DownloaderOverHttp : public Downloader {
  protected:
    void SetUp() override {
        Downloader::SetUp();
        unsetenv("http_proxy");
        WriteDownloader();
    }
    void Run(BatchMode mode, const std::string& title, const std::string& address) {
        window.Preset(EditBox::编辑框1, title);
        window.Preset(EditBox::编辑框2, address);
        // The third box is the proxy in proxy mode; here it points at the site, which answers as a
        // proxy.
        window.Preset(EditBox::编辑框3, site.Host());
        RunDownloader(mode, window);
    }
    test::TestSite site;
    test::RecordingWindow window;
};

TEST_F(DownloaderOverHttp, SavesTheBookUnderTheTitleWithBlanksAndQuotes) {
    site.SetBook("7", "第一章 开始\r\n");
    const std::string title = Gbk("吞噬 \"星空\"");
    Run(BatchMode::Normal, title, "http://" + site.Host() + "/packdown/fulltxt/7.txt");
    EXPECT_EQ(ReadBytes(folder / "吞噬 \"星空\".txt"), "第一章 开始\r\n");
}

TEST_F(DownloaderOverHttp, ProxyModeGoesThroughTheTypedProxy) {
    site.SetBook("8", "through the proxy");
    // The .invalid host can be reached only through the proxy, so the book arriving shows the
    // proxy was used.
    Run(BatchMode::Proxy, "book", "http://novels.invalid/packdown/fulltxt/8.txt");
    EXPECT_EQ(ReadBytes(folder / "book.txt"), "through the proxy");
    const auto requests = site.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().viaProxy);
}

TEST_F(DownloaderOverHttp, FailedDownloadLeavesAnEmptyFile) {
    // No book "none" is set, so the download fails and leaves an empty missing.txt for the audit
    // to find.
    Run(BatchMode::Normal, "missing", "http://" + site.Host() + "/packdown/fulltxt/none.txt");
    ASSERT_TRUE(std::filesystem::exists(folder / "missing.txt"));
    EXPECT_EQ(std::filesystem::file_size(folder / "missing.txt"), 0u);
}

TEST_F(DownloaderOverHttp, TitleThatIsNoPlainFileNameNeverReachesTheDownloader) {
    site.SetBook("9", "content");
    const std::string address = "http://" + site.Host() + "/packdown/fulltxt/9.txt";
    // Path escapes, a slash, ".." and a name longer than the usual 255-byte limit; none may cause
    // a request or a file outside the folder, and each is listed as "<title>.txt" with CR LF, so
    // ".." becomes "...txt".
    for (const std::string& title :
         std::vector<std::string>{"../escape", "a/b", "..", std::string(300, 'x')}) {
        Run(BatchMode::Normal, title, address);
    }
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "escape.txt"));
    EXPECT_EQ(ReadBytes(folder / "【下载失败的小说】.txt"),
              "../escape.txt\r\na/b.txt\r\n...txt\r\n" + std::string(300, 'x') + ".txt\r\n");
}

}  // namespace
}  // namespace mojing
