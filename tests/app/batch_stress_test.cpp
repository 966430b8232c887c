// What the window lets a user do to a running batch: click both batch buttons at once, click in
// the moment between two titles, load another list with 按钮3, hide and show the window. Each
// runs against the loopback site with the real downloader, and under ThreadSanitizer in CI.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/name_lists.h"
#include "batch/program_folder.h"
#include "platform/code_page.h"
#include "tests/app/modal_driver.h"
#include "tests/app/test_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_site.h"
#include "text/percent_encode.h"

namespace mojing::test {
namespace {

constexpr const char* kSite = "www.bixia.example";

// Calls act on the window thread each time a button turns enabled or disabled.
class EnabledWatcher : public QObject {
  public:
    EnabledWatcher(QPushButton* button, std::function<void(bool enabled)> act)
        : button_(button), act_(std::move(act)) {
        button_->installEventFilter(this);
    }
    ~EnabledWatcher() override { button_->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::EnabledChange) {
            act_(button_->isEnabled());
        }
        return false;
    }

  private:
    QPushButton* button_;
    std::function<void(bool)> act_;
};

class BatchStress : public ::testing::Test {
  protected:
    BatchStress() : inFolder_(folder_.path()) {
        unsetenv("http_proxy");
        setenv("MOJING_SEARCH_HOST", site_.Host().c_str(), 1);
        setenv("MOJING_NOVEL_SITE_HOST", kSite, 1);
        setenv("MOJING_DOWNLOAD_HOST", site_.Host().c_str(), 1);
        SetProgramDirectory(folder_.path().string());
        CreateNameLists();
        const std::string cite = "<p class=\"res-linkinfo\"><cite>" + std::string(kSite);
        site_.SetResultPage(PercentEncode(Gbk("吞噬星空")), cite + "/text/11.html</cite>");
        site_.SetResultPage(PercentEncode(Gbk("第三本")), cite + "/text/33.html</cite>");
        site_.SetResultPage(PercentEncode(Gbk("第四本")), cite + "/text/44.html</cite>");
        site_.SetResultPage(PercentEncode(Gbk("不存在")), "<html></html>");
        site_.SetBook("11", "一");
        site_.SetBook("33", "三");
        site_.SetBook("44", "四");
        WriteBytes(folder_ / "小说名.txt", Gbk("吞噬星空\r\n不存在\r\n第三本\r\n"));
        window_ = std::make_unique<TestWindow>();
        window_->show();
    }

    QPushButton* Button(const char* name) const {
        return window_->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    QString StatusPart(int part) const {
        return window_->statusBar()
            ->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)[part]
            ->text();
    }
    bool Done() const {
        return StatusPart(0) == QStringLiteral("任务完成：") &&
               StatusPart(1) == QStringLiteral(" 已完成所有下载");
    }
    void WaitUntilDone() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Done(); }, 120000));
        // A second run, had one started, would be under way now and show itself: a search, or
        // the load error over an emptied list.
        QTest::qWait(300);
        EXPECT_EQ(VisibleMessageBox(), nullptr) << "a second run found the list empty";
    }
    // The titles searched for, in order.
    std::vector<std::string> Searches() const {
        std::vector<std::string> titles;
        for (const RecordedRequest& request : site_.Requests()) {
            if (request.target.rfind("/s?q=", 0) != 0) continue;
            const std::string query = request.target.substr(5, request.target.find('&') - 5);
            for (const char* title : {"吞噬星空", "不存在", "第三本", "第四本"}) {
                if (PercentEncode(Gbk(title)) == query) titles.emplace_back(title);
            }
        }
        return titles;
    }

    TestSite site_;
    TempDir folder_;
    ScopedWorkingDirectory inFolder_;
    std::unique_ptr<TestWindow> window_;
};

TEST_F(BatchStress, BothButtonsClickedTogetherStartOneRun) {
    QTest::mouseClick(Button("按钮1"), Qt::LeftButton);
    QTest::mouseClick(Button("按钮2"), Qt::LeftButton);
    WaitUntilDone();
    EXPECT_EQ(Searches(), (std::vector<std::string>{"吞噬星空", "不存在", "第三本"}));
    EXPECT_EQ(ReadBytes(folder_ / "吞噬星空.txt"), "一");
    EXPECT_EQ(ReadBytes(folder_ / "第三本.txt"), "三");
    EXPECT_EQ(ReadBytes(folder_ / "【下载失败的小说】.txt"), Gbk("不存在.txt\r\n"));
    EXPECT_TRUE(PendingItems().empty());
}

TEST_F(BatchStress, ClicksBetweenTwoTitlesStartNothing) {
    // 按钮2 is enabled last, just before the title leaves the list: the moment between two
    // titles, when both buttons take clicks.
    int clicks = 0;
    EnabledWatcher watcher(Button("按钮2"), [&](bool enabled) {
        if (!enabled || Done()) return;
        ++clicks;
        Button("按钮1")->click();
        Button("按钮2")->click();
    });
    QTest::mouseClick(Button("按钮1"), Qt::LeftButton);
    WaitUntilDone();
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(Searches(), (std::vector<std::string>{"吞噬星空", "不存在", "第三本"}));
    EXPECT_EQ(ReadBytes(folder_ / "【下载失败的小说】.txt"), Gbk("不存在.txt\r\n"));
    EXPECT_TRUE(PendingItems().empty());
}

struct ListCase {
    const char* name;
    std::string list;  // UTF-8
    std::vector<std::string> searched;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ListLoadedDuringARun : public BatchStress, public ::testing::WithParamInterface<ListCase> {};

// 按钮3 replaces the list while the first of four titles is worked on. The run counted four, goes
// on with the first name of the new list and never reads past its end.
TEST_P(ListLoadedDuringARun, RunFollowsTheNewListToItsEnd) {
    WriteBytes(folder_ / "小说名.txt", Gbk("吞噬星空\r\n不存在\r\n第三本\r\n第四本\r\n"));
    LoadNameList(platform::NativeToAnsi((folder_ / "小说名.txt").string()));
    ASSERT_EQ(PendingItems().size(), 4u);
    const std::filesystem::path other = folder_ / "other" / "list.txt";
    std::filesystem::create_directories(other.parent_path());
    WriteBytes(other, Gbk(GetParam().list));
    window_->SetFileDialogRunner([&](QFileDialog&) {
        return std::optional<QString>(QString::fromStdString(other.string()));
    });
    bool loaded = false;
    EnabledWatcher watcher(Button("按钮1"), [&](bool enabled) {
        if (enabled || loaded) return;
        loaded = true;
        Button("按钮3")->click();
    });
    QTest::mouseClick(Button("按钮1"), Qt::LeftButton);
    WaitUntilDone();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Searches(), GetParam().searched);
    EXPECT_TRUE(PendingItems().empty());
    EXPECT_EQ(ReadBytes(folder_ / "吞噬星空.txt"), "一");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "第四本.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    BatchStress, ListLoadedDuringARun,
    ::testing::Values(
        // The first title's removal takes 不存在 off the new list; 第三本 comes next.
        ListCase{"ShorterList", "不存在\r\n第三本\r\n", {"吞噬星空", "第三本"}},
        ListCase{"EmptyList", "", {"吞噬星空"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(BatchStress, HidingAndShowingTheWindowLeavesTheRunGoing) {
    // Hidden when the first title starts, shown again after the second.
    int titlesStarted = 0;
    EnabledWatcher watcher(Button("按钮1"), [&](bool enabled) {
        if (enabled) return;
        ++titlesStarted;
        if (titlesStarted == 1) QTimer::singleShot(0, window_.get(), [&] { window_->hide(); });
        if (titlesStarted == 3) QTimer::singleShot(0, window_.get(), [&] { window_->show(); });
    });
    QTest::mouseClick(Button("按钮1"), Qt::LeftButton);
    WaitUntilDone();
    EXPECT_EQ(titlesStarted, 3);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(ReadBytes(folder_ / "吞噬星空.txt"), "一");
    EXPECT_EQ(ReadBytes(folder_ / "第三本.txt"), "三");
    EXPECT_EQ(ReadBytes(folder_ / "【下载失败的小说】.txt"), Gbk("不存在.txt\r\n"));
}

}  // namespace
}  // namespace mojing::test
