/*
 * Checks the main window through `TestWindow`: each named control's kind, parent, place, text and
 * state; the fixed, centred frame and its icons; the status bar; the source list; the hidden
 * timer, file dialog and menu; and how Tab, Esc and Enter behave. Fixture tests run with a fresh
 * temporary folder as the working directory. The last two tests build the window by hand, to
 * control what exists in the working directory before `CreateNameLists` and the window see it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <climits>
#include <filesystem>
#include <optional>
#include <vector>

#include "batch/name_lists.h"
#include "batch/sources.h"
#include "tests/app/test_window.h"
#include "tests/support/temp_dir.h"

namespace mojing::test {
namespace {

// Converts through `path::string()`, the narrow native form, so the result matches the paths the
// window shows.
QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Members are built in declaration order, so the working directory is already the temporary folder
// when `window` is made; `CreateNameLists` runs in the constructor body, after the window exists.
// Destruction reverses this: the window goes first, then the old directory is restored, then the
// folder is removed.
class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() : inFolder_(folder_.path()) { CreateNameLists(); }

    // Searches all of the window's descendants by object name; yields nullptr when no child has
    // that name or it is not a `T`.
    template <typename T = QWidget>
    T* Control(const char* name) const {
        return window->findChild<T*>(QString::fromUtf8(name));
    }

    TempDir folder_;
    ScopedWorkingDirectory inFolder_;
    std::unique_ptr<TestWindow> window = std::make_unique<TestWindow>();
};

// Reads whichever text each kind shows; any other kind gives a placeholder, so a wrong kind
// surfaces as a text mismatch rather than a crash.
QString ShownText(QWidget* control) {
    if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return QStringLiteral("<no text>");
}

TEST_F(MainWindowTest, EveryControlHasItsKindParentPlaceTextAndState) {
    struct Row {
        const char* name;
        const char* kind;
        const char* parent;  // nullptr: the window itself
        QRect place;
        QString text;
    };
    // The working directory here is the temporary folder, so the default list is
    // `<folder>/小说名.txt`.
    const QString defaultList = Q(folder_.path()) + QStringLiteral("/小说名.txt");
    const Row rows[] = {
        {"分组框5", "QGroupBox", nullptr, {8, 8, 416, 50}, QStringLiteral("请选择小说名字文本")},
        {"编辑框4", "QLineEdit", "分组框5", {10, 16, 318, 24}, defaultList},
        {"按钮3", "QPushButton", "分组框5", {336, 16, 72, 24}, QStringLiteral("选择")},
        {"分组框1", "QGroupBox", nullptr, {8, 72, 416, 50}, QStringLiteral("输入小说名字")},
        {"编辑框1", "QLineEdit", "分组框1", {13, 16, 390, 24}, QStringLiteral("吞噬星空")},
        {"分组框2", "QGroupBox", nullptr, {8, 136, 416, 50}, QStringLiteral("搜索得到的地址")},
        {"编辑框2", "QLineEdit", "分组框2", {13, 16, 390, 24}, QString()},
        {"分组框3", "QGroupBox", nullptr, {8, 200, 416, 50}, QStringLiteral("使用代理IP下载")},
        {"编辑框3", "QLineEdit", "分组框3", {13, 16, 390, 24}, QStringLiteral("127.0.0.1:8080")},
        {"分组框4", "QGroupBox", nullptr, {8, 264, 416, 50}, QStringLiteral("选择小说来源")},
        {"组合框1", "QComboBox", "分组框4", {13, 16, 390, 24}, QStringLiteral("笔下文学")},
        {"按钮1", "QPushButton", nullptr, {52, 328, 104, 35}, QStringLiteral("普通批量下载")},
        {"按钮2", "QPushButton", nullptr, {259, 328, 104, 35}, QStringLiteral("代理批量下载")},
    };
    // `isVisible` is true only once the window is shown, so the window is shown before the loop.
    window->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* control = Control(row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), row.kind);
        // A null `parent` means the control sits directly on the window, not inside a group box.
        QWidget* parent = row.parent == nullptr ? window.get() : Control(row.parent);
        EXPECT_EQ(control->parentWidget(), parent);
        EXPECT_EQ(control->geometry(), row.place);
        EXPECT_EQ(ShownText(control), row.text);
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(control->isEnabled());
        // Group boxes must not take Tab focus; every other control must.
        const bool takesTab = qobject_cast<QGroupBox*>(control) == nullptr;
        EXPECT_EQ((control->focusPolicy() & Qt::TabFocus) != 0, takesTab);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_FALSE(edit->isReadOnly());
            EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
            EXPECT_TRUE(edit->alignment() & Qt::AlignLeft);
            // `INT_MAX`, not Qt's default of 32767, so names and paths are not cut short.
            EXPECT_EQ(edit->maxLength(), INT_MAX);
            EXPECT_EQ(edit->inputMask(), QString());
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            EXPECT_FALSE(combo->isEditable());
            // Until `SetSources` runs, the list holds only the built-in source.
            EXPECT_EQ(combo->count(), 1);
            EXPECT_EQ(combo->currentIndex(), 0);
        }
    }
}

TEST_F(MainWindowTest, WindowIsFixedCentredTitledAndIconed) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("墨鲸书匣"));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->menuWidget(), nullptr);

    window->show();
    // Lets the shown window settle so its frame geometry includes the decorations.
    QApplication::processEvents();
    const QRect outer = window->frameGeometry();
    EXPECT_EQ(outer.size(), QSize(MainWindow::kOuterWidth, MainWindow::kOuterHeight));
    // Equal minimum and maximum sizes are what make the window fixed.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), window->minimumSize());
    const QRect screen = window->screen()->availableGeometry();
    // One pixel of slack allows for rounding when the free space is odd.
    EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);

    const QList<QSize> sizes = window->windowIcon().availableSizes();
    // Each size must be in the window icon and exist as a 32-bit, alpha-capable resource image.
    for (const int size : {128, 64, 48, 32, 16}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(sizes.contains(QSize(size, size)));
        const QImage image(QStringLiteral(":/icons/icon_%1.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.depth(), 32);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST_F(MainWindowTest, StatusBarHasTwoSunkenPartsAtTheBottomEdge) {
    window->show();
    QApplication::processEvents();
    auto* bar = Control<QStatusBar>("状态条1");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(window->statusBar(), bar);
    EXPECT_FALSE(bar->isSizeGripEnabled());
    // `QRect::bottom()` is `top + height - 1`, so a bar flush with the bottom edge ends at
    // `height() - 1`.
    EXPECT_EQ(bar->geometry().bottom(), window->height() - 1);
    EXPECT_EQ(bar->width(), window->width());
    EXPECT_EQ(bar->font().pixelSize(), 14);
    EXPECT_EQ(bar->font().weight(), QFont::Normal);

    const QList<QLabel*> parts = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]->text(), QStringLiteral("当前版本："));
    EXPECT_EQ(parts[1]->text(), QStringLiteral("批量下载版"));
    EXPECT_EQ(parts[0]->width(), 70);
    // The second part starts right of the first and reaches the bar's right edge.
    EXPECT_GT(parts[1]->x(), parts[0]->geometry().right());
    EXPECT_EQ(parts[1]->geometry().right(), bar->width() - 1);
    for (QLabel* part : parts) {
        EXPECT_EQ(part->frameShadow(), QFrame::Sunken);
        EXPECT_NE(part->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(part->font().pixelSize(), 14);
    }

    window->SetStatusText(0, QStringLiteral("当前状态："));
    window->SetStatusText(1, QStringLiteral(" 正在搜索，请稍等"));
    // Indices 2 and -1 name no part, so both calls must leave the two texts unchanged.
    window->SetStatusText(2, QStringLiteral("x"));
    window->SetStatusText(-1, QStringLiteral("y"));
    EXPECT_EQ(parts[0]->text(), QStringLiteral("当前状态："));
    EXPECT_EQ(parts[1]->text(), QStringLiteral(" 正在搜索，请稍等"));
}

// With one item, any index of 0 or more selects item 0 and any negative index clears the selection
// (-1). The cases run in order on the same combo, so each starts from what the previous one left:
// 2 selects item 0, then -1 clears it, then 1 selects it again.
TEST_F(MainWindowTest, SourceIndexIsClampedToTheOneItem) {
    auto* combo = Control<QComboBox>("组合框1");
    ASSERT_NE(combo, nullptr);
    struct Case {
        int asked;
        int selected;
    };
    // Each case starts from the item selected, except where noted by the order.
    const Case cases[] = {{2, 0},        {-1, -1},     {1, 0},   {-2, -1}, {0, 0},
                          {INT_MIN, -1}, {INT_MAX, 0}, {-1, -1}, {5, 0}};
    // The item count is checked every time, so clamping never adds or removes items.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        window->SelectSourceIndex(c.asked);
        EXPECT_EQ(combo->currentIndex(), c.selected);
        EXPECT_EQ(combo->count(), 1);
    }
}

// The selection is cleared first, so the final index of 0 shows that `SetSources` itself selects
// the built-in item. The names are given as GBK bytes and must appear decoded.
TEST_F(MainWindowTest, SourcesJoinTheListAfterTheBuiltInOneWhichStaysSelected) {
    auto* combo = Control<QComboBox>("组合框1");
    ASSERT_NE(combo, nullptr);
    std::vector<Source> sources(3);
    sources[0] = BuiltInSource();
    sources[1].name = Gbk("墨香书库");
    sources[2].name = Gbk("竹简阁");
    window->SelectSourceIndex(-1);
    window->SetSources(sources);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("笔下文学"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("墨香书库"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("竹简阁"));
    EXPECT_EQ(combo->currentIndex(), 0);
    // Read again at start-up, with no file: the one built-in item, as without sources.
    window->SetSources({BuiltInSource()});
    // A list of only the built-in source shrinks the combo back to one item.
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("笔下文学"));
}

TEST_F(MainWindowTest, SourceListOpensToAtMost160Pixels) {
    auto* combo = Control<QComboBox>("组合框1");
    window->show();
    // Forty items would need far more than 160 pixels, so the popup's height must be capped.
    for (int i = 0; i < 40; ++i) combo->addItem(QStringLiteral("来源 %1").arg(i));
    combo->showPopup();
    // The view sits inside a separate popup container; its top-level window is what gets sized.
    QWidget* popup = combo->view()->window();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_GT(popup->height(), 0);
    EXPECT_LE(popup->height(), 160);
    combo->hidePopup();
}

TEST_F(MainWindowTest, HiddenPiecesAreThereAndAtRest) {
    auto* timer = window->findChild<QTimer*>(QStringLiteral("时钟1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 0);
    EXPECT_FALSE(timer->isActive());

    auto* dialog = Control<QFileDialog>("通用对话框1");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->defaultSuffix(), QString());
    // Either no filters or Qt's own all-files filter counts as unfiltered.
    EXPECT_TRUE(dialog->nameFilters().isEmpty() ||
                dialog->nameFilters() == QStringList{QFileDialog::tr("All Files (*)")});

    auto* menu = Control<QMenu>("菜单_");
    ASSERT_NE(menu, nullptr);
    window->show();
    EXPECT_FALSE(menu->isVisible());
    const QList<QAction*> items = menu->actions();
    // Two commands with a separator between them.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("说明"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("退出"));
    for (QAction* item : items) {
        EXPECT_TRUE(item->isEnabled());
        EXPECT_FALSE(item->isChecked());
    }
}

// Tab goes from `编辑框4` through every edit box, the combo and both buttons, then wraps back to
// `编辑框4`; group boxes are skipped.
TEST_F(MainWindowTest, TabGoesThroughBoxesComboAndButtons) {
    window->show();
    window->activateWindow();
    // Key clicks go to the focus widget, which exists only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Control("编辑框4")->setFocus();
    const char* const order[] = {"按钮3",   "编辑框1", "编辑框2", "编辑框3",
                                 "组合框1", "按钮1",   "按钮2",   "编辑框4"};
    for (const char* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(next));
    }
}

// `closeRequests` counts close requests: each Esc must add exactly one whichever control has
// focus, and `close()` adds the fourth.
TEST_F(MainWindowTest, EscRequestsCloseLikeTheCloseButton) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const char* focused : {"编辑框1", "组合框1", "按钮1"}) {
        SCOPED_TRACE(focused);
        const int before = window->closeRequests;
        Control(focused)->setFocus();
        QTest::keyClick(Control(focused), Qt::Key_Escape);
        EXPECT_EQ(window->closeRequests, before + 1);
    }
    window->close();
    EXPECT_EQ(window->closeRequests, 4);
    // Every request was refused, so the window is still there.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, EnterMovesNothingAndClicksNothing) {
    int dialogsShown = 0;
    // The runner replaces the real dialog, so if Enter triggered 按钮3 the count would rise without
    // a modal dialog blocking the test.
    window->SetFileDialogRunner([&](QFileDialog&) -> std::optional<QString> {
        ++dialogsShown;
        return std::nullopt;
    });
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const char* name :
         {"编辑框4", "按钮3", "编辑框1", "编辑框3", "组合框1", "按钮1", "按钮2"}) {
        SCOPED_TRACE(name);
        QWidget* control = Control(name);
        control->setFocus();
        // The spies are made per control, so each counts only the clicks from that control's keys.
        QSignalSpy clicks1(Control<QPushButton>("按钮1"), &QPushButton::clicked);
        QSignalSpy clicks2(Control<QPushButton>("按钮2"), &QPushButton::clicked);
        QTest::keyClick(control, Qt::Key_Return);
        // Both the main Return key and the keypad Enter key are tried.
        QTest::keyClick(control, Qt::Key_Enter);
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(clicks1.count(), 0);
        EXPECT_EQ(clicks2.count(), 0);
    }
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(window->closeRequests, 0);
}

// The working directory is set before `CreateNameLists` and the window are made, so the GBK,
// CRLF-ended list is found and its lines become pending items without line ends.
TEST(MainWindowCreated, DefaultListBesideTheWorkingDirectoryIsLoaded) {
    TempDir folder;
    WriteBytes(folder / "小说名.txt", Gbk("吞噬星空\r\n斗破苍穹\r\n"));
    ScopedWorkingDirectory inFolder(folder.path());
    CreateNameLists();
    TestWindow window;
    EXPECT_EQ(window.Text(EditBox::编辑框4), Q(folder.path()) + QStringLiteral("/小说名.txt"));
    EXPECT_EQ(PendingItems(), (std::vector<std::string>{Gbk("吞噬星空"), Gbk("斗破苍穹")}));
    EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("组合框1"))->currentIndex(), 0);
}

TEST(MainWindowCreated, UnreadableWorkingDirectoryGivesThePathAtTheRoot) {
    TempDir folder;
    std::filesystem::create_directory(folder / "gone");
    // Deleting the directory after entering it leaves a working directory that cannot be read, so
    // the edit box gets a path at the root and nothing becomes pending.
    ScopedWorkingDirectory inFolder(folder / "gone");
    std::filesystem::remove(folder / "gone");
    CreateNameLists();
    TestWindow window;
    EXPECT_EQ(window.Text(EditBox::编辑框4), QStringLiteral("/小说名.txt"));
    EXPECT_TRUE(PendingItems().empty());
}

}  // namespace
}  // namespace mojing::test
