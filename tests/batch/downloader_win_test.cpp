/*
 * Tests the download step on Windows: the embedded image is a Windows executable, and it is
 * written hidden through the file attribute instead of a .hidden list. A hidden copy with other
 * bytes is replaced and hidden again, and deleting removes it. A GBK title with a blank saves
 * under that name, while titles Windows would reject or change (a colon, quotes, the device name
 * CON, a pipe) go straight to the failure list and never reach the site.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "batch/downloader.h"
#include "batch/program_folder.h"
#include "tests/fakes/recording_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"

// The Windows program carries a Windows wget and runs it with CreateProcessA.
namespace mojing {
namespace {

using test::Gbk;
using test::ReadBytes;
using test::WriteBytes;

class DownloaderWin : public ::testing::Test {
  protected:
    void SetUp() override { SetProgramDirectory(folder.path().string()); }
    std::string Image() const {
        const auto image = DownloaderExe();
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    }
    void Run(const std::string& title, const std::string& address) {
        window.Preset(EditBox::编辑框1, title);
        window.Preset(EditBox::编辑框2, address);
        RunDownloader(BatchMode::Normal, window);
    }
    test::TempDir folder;
    test::ScopedWorkingDirectory inFolder{folder.path()};
    test::TestSite site;
    test::RecordingWindow window;
};

TEST_F(DownloaderWin, TheImageIsAWindowsProgramAndAHiddenChangedCopyIsReplaced) {
    EXPECT_EQ(Image().substr(0, 2), "MZ");
    WriteDownloader();
    const auto exe = folder / "wget.exe";
    EXPECT_TRUE(ReadBytes(exe) == Image()) << "the image, byte for byte";
    EXPECT_NE(GetFileAttributesW(exe.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    // Someone's other wget.exe, hidden as ours is: replaced, and hidden again.
    SetFileAttributesW(exe.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(exe, "changed");
    SetFileAttributesW(exe.c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteDownloader();
    EXPECT_TRUE(ReadBytes(exe) == Image()) << "the image, byte for byte";
    EXPECT_NE(GetFileAttributesW(exe.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    DeleteDownloader();
    EXPECT_FALSE(std::filesystem::exists(exe));
}

TEST_F(DownloaderWin, SavesTheBookUnderAChineseTitleWithBlanks) {
    WriteDownloader();
    site.SetBook("7", "第一章 开始\r\n");
    Run(Gbk("吞噬 星空"), "http://" + site.Host() + "/packdown/fulltxt/7.txt");
    EXPECT_EQ(ReadBytes(folder / "吞噬 星空.txt"), "第一章 开始\r\n");
}

TEST_F(DownloaderWin, ATitleWindowsWouldRenameNeverReachesTheDownloader) {
    WriteDownloader();
    site.SetBook("9", "content");
    // Each title is followed by ".txt" and CR LF in the failure list, in the order tried.
    for (const std::string title : {"a:b", "a\"b\"", "CON", "a|b"}) {
        Run(title, "http://" + site.Host() + "/packdown/fulltxt/9.txt");
    }
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_EQ(ReadBytes(folder / "【下载失败的小说】.txt"),
              "a:b.txt\r\na\"b\".txt\r\nCON.txt\r\na|b.txt\r\n");
}

}  // namespace
}  // namespace mojing
