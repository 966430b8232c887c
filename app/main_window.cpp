/*
 * Builds the Qt main window from controls at fixed places and hands every click, close request,
 * tray event and session query to WindowFlow, which decides what happens. MainWindowToolkit is
 * what WindowFlow calls back through: it converts between GBK std::string and QString and reaches
 * the window's private controls as a friend. The constructor makes the toolkit, then the flow on
 * it, then the batch bridge, and builds the controls before OnMainWindowCreated runs. The file
 * dialog, exit and tray check go through replaceable runners that fall back to the real ones. The
 * outer size stays fixed by shrinking the client area once the window manager's frame is measured.
 */
#include "app/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <string>

#include "app/exit_program.h"
#include "app/gbk_text.h"
#include "app/program_icon.h"
#include "app/window_bridge.h"
#include "app/window_flow.h"
#include "batch/batch_run.h"
#include "batch/window_interface.h"

namespace mojing {
namespace {

// Upper bound in pixels on the dropped-down source list's height; longer lists scroll within it.
constexpr int kSourceListHeight = 160;
// Part 0 of the status bar keeps this width; part 1 stretches over the rest.
constexpr int kStatusPart0Width = 70;

// Every group box is 416 by 50 at x 8, so only its top varies; children are placed relative to the
// box.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title, int y) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(8, y, 416, 50);
    // The caption sits on the frame line, so that the frame runs round the box's children at
    // their places rather than starting below a caption line of its own.
    box->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0px 2px; }"));
    return box;
}

// The place is relative to the parent group box, which owns the edit box.
QLineEdit* MakeEditBox(QWidget* parent, const char* name, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(place);
    // A title or an address is never cut short.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    // The button is neither a default nor an auto-default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// A stretch of 0 keeps the part at its own width; 1 lets it take the remaining width of the bar.
QLabel* MakeStatusPart(QStatusBar* bar, const QString& text, int stretch) {
    auto* part = new QLabel(text, bar);
    part->setFrameShape(QFrame::Panel);
    part->setFrameShadow(QFrame::Sunken);
    bar->addWidget(part, stretch);
    return part;
}

// The close question has only Yes and No: Esc and the box's close button must not answer No for
// the user, which would end the program and its download.
class QuestionBox : public QMessageBox {
  public:
    // With only a title hint, the title bar shows no close button; Yes is the default, so Enter
    // answers Yes.
    QuestionBox(const QString& caption, const QString& text)
        : QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setDefaultButton(QMessageBox::Yes);
    }

  protected:
    // Esc is swallowed here; every other key is handled as usual.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) return;
        QMessageBox::keyPressEvent(event);
    }
    // Ignoring every close keeps Alt+F4 or the window manager from dismissing the box, so exec
    // returns only through Yes or No.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Boxes have no owner and keep every window of the program from taking input while shown.
int ShowModally(QMessageBox& box) {
    // exec runs a nested event loop and returns the pressed button's code.
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

// The result is dropped: the only button is OK.
void ShowBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    ShowModally(box);
}

// Wraps ExitProgram so that it fits the ExitRunner type and can stand as its default.
void ExitForReal(int code) { ExitProgram(code); }

// The default TrayCheck.
bool DesktopHasTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// The default FileDialogRunner; a cancel or an empty selection gives nothing, otherwise the first
// selected file (ExistingFile mode allows one).
std::optional<QString> RunModally(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace

// What WindowFlow asks of the Qt window.
class MainWindowToolkit final : public WindowToolkit {
  public:
    // The window owns this toolkit through toolkit_, so the reference outlives it.
    explicit MainWindowToolkit(MainWindow& window) : window_(window) {}

    // WindowFlow works in GBK; the edit box holds Unicode.
    std::string Text(EditBox box) const override { return ToGbk(window_.Text(box)); }
    void SetText(EditBox box, std::string_view text) override {
        window_.SetText(box, FromGbk(text));
    }
    // Item 0 is the built-in source added in BuildControls and stays; the rest are removed from
    // the end, then the new names follow. Example: with 3 items and names {a, b}, items 2 and 1 go
    // and the box ends with the built-in source, a, b.
    void SetSourceNames(const std::vector<std::string>& afterBuiltIn) override {
        QComboBox& box = *window_.comboBox1_;
        while (box.count() > 1) box.removeItem(box.count() - 1);
        for (const std::string& name : afterBuiltIn) box.addItem(FromGbk(name));
    }
    int SourceCount() const override { return window_.comboBox1_->count(); }
    // -1 when nothing is selected.
    int SelectedSourceIndex() const override { return window_.comboBox1_->currentIndex(); }
    void SetSelectedSourceIndex(int index) override { window_.comboBox1_->setCurrentIndex(index); }
    // The last confirmed path is preselected so the dialog reopens there; a cancel leaves that
    // path and 编辑框4 as they were.
    void ChooseListFile() override {
        if (!window_.lastConfirmedPath_.isEmpty()) {
            window_.fileDialog1_->selectFile(window_.lastConfirmedPath_);
        }
        if (const std::optional<QString> chosen = window_.runFileDialog_(*window_.fileDialog1_)) {
            window_.lastConfirmedPath_ = *chosen;
            window_.SetText(EditBox::编辑框4, *chosen);
        }
    }
    // The box has only Yes and No, so false always means the user chose No.
    bool AskYesNo(std::string_view text, std::string_view caption) override {
        QuestionBox question(FromGbk(caption), FromGbk(text));
        return ShowModally(question) == QMessageBox::Yes;
    }
    void ShowInformation(std::string_view text, std::string_view caption) override {
        ShowBox(FromGbk(caption), FromGbk(text));
    }
    // The icon is made on first use; later calls only update its picture and tip.
    void ShowTrayIcon(std::string_view tip) override { window_.SetTrayIcon(FromGbk(tip)); }
    // Hidden, not deleted, so SetTrayIcon shows the same icon again next time.
    void RemoveTrayIcon() override {
        if (window_.trayIcon_ != nullptr) window_.trayIcon_->hide();
    }
    // Goes through trayAvailable_ so tests can choose the answer.
    bool DesktopHasTray() const override { return window_.trayAvailable_(); }
    void HideWindow() override { window_.hide(); }
    void MinimiseWindow() override { window_.showMinimized(); }
    void ShowWindowAgain() override { window_.ShowAgain(); }
    // The menu appears 3 pixels right of and below the cursor, as in the Win32 window.
    void PopUpMenu() override {
        // An active window lets the menu close when the user clicks elsewhere.
        if (window_.isVisible()) window_.activateWindow();
        window_.menu_->popup(QCursor::pos() + QPoint(3, 3));
    }
    // Goes through exit_ so tests can use a runner that returns.
    void Exit(int code) override { window_.exit_(code); }

  private:
    MainWindow& window_;
};

// Members are built in declaration order: toolkit_ before flow_, which is given *toolkit_, then
// bridge_.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      toolkit_(std::make_unique<MainWindowToolkit>(*this)),
      flow_(std::make_unique<WindowFlow>(*toolkit_)),
      bridge_(std::make_unique<WindowBridge>(*this)),
      runFileDialog_(&RunModally),
      exit_(&ExitForReal),
      trayAvailable_(&DesktopHasTray) {
    setWindowTitle(QStringLiteral("墨鲸书匣"));
    // Title, system menu, minimise and close only: no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    BuildControls();
    // Until the window manager tells its frame, the frame counts as none.
    fittedFrame_ = QMargins();
    // The whole outer size goes to the client area until the frame is known.
    setFixedSize(kOuterWidth, kOuterHeight);
    CentreOnScreen();
    // Runs after BuildControls, so the flow finds every control in place.
    OnMainWindowCreated();

    // The slot must answer the session before the signal returns.
    connect(
        qGuiApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager& session) {
            // When the session manager grants interaction, the flow may ask the close question;
            // otherwise it answers without asking.
            const bool mayAsk = session.allowsInteraction();
            // True cancels the log-off; release returns the interaction to the session manager,
            // and is called only when it was granted.
            if (OnSessionEndQuery(mayAsk)) {
                session.cancel();
            } else if (mayAsk) {
                session.release();
            }
        },
        Qt::DirectConnection);
}

// Defined here, where MainWindowToolkit, WindowFlow and WindowBridge are complete types, as their
// unique_ptrs need.
MainWindow::~MainWindow() = default;

QString MainWindow::TrayTip() { return FromGbk(WindowFlow::TrayTip()); }

// Group boxes sit 64 pixels apart (y 8, 72, 136, 200, 264), with the two batch buttons below at y
// 328.
void MainWindow::BuildControls() {
    // editBoxes_[i] holds 编辑框(i+1), the index that Text and SetText compute from the EditBox
    // value.
    groupBox5_ = MakeGroupBox(this, "分组框5", QStringLiteral("请选择小说名字文本"), 8);
    editBoxes_[3] = MakeEditBox(groupBox5_, "编辑框4", QRect(10, 16, 318, 24));
    button3_ = MakeButton(groupBox5_, "按钮3", QStringLiteral("选择"), QRect(336, 16, 72, 24));

    groupBox1_ = MakeGroupBox(this, "分组框1", QStringLiteral("输入小说名字"), 72);
    editBoxes_[0] = MakeEditBox(groupBox1_, "编辑框1", QRect(13, 16, 390, 24));
    editBoxes_[0]->setText(QStringLiteral("吞噬星空"));

    groupBox2_ = MakeGroupBox(this, "分组框2", QStringLiteral("搜索得到的地址"), 136);
    editBoxes_[1] = MakeEditBox(groupBox2_, "编辑框2", QRect(13, 16, 390, 24));

    groupBox3_ = MakeGroupBox(this, "分组框3", QStringLiteral("使用代理IP下载"), 200);
    editBoxes_[2] = MakeEditBox(groupBox3_, "编辑框3", QRect(13, 16, 390, 24));
    editBoxes_[2]->setText(QStringLiteral("127.0.0.1:8080"));

    groupBox4_ = MakeGroupBox(this, "分组框4", QStringLiteral("选择小说来源"), 264);
    comboBox1_ = new QComboBox(groupBox4_);
    comboBox1_->setObjectName(QStringLiteral("组合框1"));
    comboBox1_->setGeometry(13, 16, 390, 24);
    comboBox1_->setEditable(false);
    comboBox1_->addItem(QStringLiteral("笔下文学"));
    // The list's popup is its own window, whose height is capped here.
    comboBox1_->view()->window()->setMaximumHeight(kSourceListHeight);

    button1_ = MakeButton(this, "按钮1", QStringLiteral("普通批量下载"), QRect(52, 328, 104, 35));
    button2_ = MakeButton(this, "按钮2", QStringLiteral("代理批量下载"), QRect(259, 328, 104, 35));

    auto* statusBar1 = new QStatusBar(this);
    statusBar1->setObjectName(QStringLiteral("状态条1"));
    statusBar1->setSizeGripEnabled(false);
    QFont statusFont = statusBar1->font();
    statusFont.setPixelSize(14);
    statusFont.setWeight(QFont::Normal);
    statusBar1->setFont(statusFont);
    statusParts_[0] = MakeStatusPart(statusBar1, QStringLiteral("当前版本："), 0);
    statusParts_[0]->setFixedWidth(kStatusPart0Width);
    statusParts_[1] = MakeStatusPart(statusBar1, QStringLiteral("批量下载版"), 1);
    setStatusBar(statusBar1);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("时钟1"));
    timer1_->setInterval(0);

    // Owned by the window and reused on every choice; ExistingFile lets only one existing file be
    // confirmed.
    fileDialog1_ = new QFileDialog(this);
    fileDialog1_->setObjectName(QStringLiteral("通用对话框1"));
    fileDialog1_->setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog1_->setFileMode(QFileDialog::ExistingFile);

    // The same menu pops up from the tray icon through PopUpMenu.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单_"));
    aboutItem_ = menu_->addAction(QStringLiteral("说明"));
    menu_->addSeparator();
    quitItem_ = menu_->addAction(QStringLiteral("退出"));

    // Tab order runs top to bottom as laid out, from 编辑框4 to 按钮2.
    QWidget::setTabOrder(editBoxes_[3], button3_);
    QWidget::setTabOrder(button3_, editBoxes_[0]);
    QWidget::setTabOrder(editBoxes_[0], editBoxes_[1]);
    QWidget::setTabOrder(editBoxes_[1], editBoxes_[2]);
    QWidget::setTabOrder(editBoxes_[2], comboBox1_);
    QWidget::setTabOrder(comboBox1_, button1_);
    QWidget::setTabOrder(button1_, button2_);

    // Esc asks to close, as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // close() sends a close event, so Esc reaches OnCloseRequested through closeEvent.
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    connect(aboutItem_, &QAction::triggered, this, &MainWindow::OnAboutSelected);
    connect(quitItem_, &QAction::triggered, this, &MainWindow::OnQuitSelected);
    connect(button3_, &QPushButton::clicked, this, &MainWindow::OnChooseListClicked);
    connect(button1_, &QPushButton::clicked, this, &MainWindow::OnNormalBatchClicked);
    connect(button2_, &QPushButton::clicked, this, &MainWindow::OnProxyBatchClicked);
}

// The batch gets the sources selected at this moment and reaches the window through bridge_.
void MainWindow::OnNormalBatchClicked() {
    StartBatch(BatchMode::Normal, *bridge_, flow_->SelectedSources());
}

void MainWindow::OnProxyBatchClicked() {
    StartBatch(BatchMode::Proxy, *bridge_, flow_->SelectedSources());
}

// Returns what is wrong with the sources file, in GBK, for the caller to show later.
std::string MainWindow::FillAtStartUp(const std::optional<std::string>& proxy) {
    return FillNewWindow(*flow_, *toolkit_, proxy);
}

void MainWindow::SetSources(std::vector<Source> sources) { flow_->SetSources(std::move(sources)); }

void MainWindow::ShowInformation(const QString& text) {
    ShowBox(FromGbk(DefaultMessageCaption()), text);
}

// EditBox values 1 to 4 map to slots 0 to 3: 编辑框4 gives 3. Any other value gives an empty string.
QString MainWindow::Text(EditBox box) const {
    const int index = static_cast<int>(box) - 1;
    if (index < 0 || index >= 4) return {};
    return editBoxes_[index]->text();
}

// Same mapping as Text; a value outside 1 to 4 is ignored.
void MainWindow::SetText(EditBox box, const QString& text) {
    const int index = static_cast<int>(box) - 1;
    if (index < 0 || index >= 4) return;
    editBoxes_[index]->setText(text);
    // A box shows the start of a long text, as after typing Home.
    editBoxes_[index]->setCursorPosition(0);
}

// Any other value changes nothing.
void MainWindow::SetButtonEnabled(BatchButton button, bool enabled) {
    switch (button) {
        case BatchButton::按钮1:
            button1_->setEnabled(enabled);
            break;
        case BatchButton::按钮2:
            button2_->setEnabled(enabled);
            break;
    }
}

void MainWindow::SetStatusText(int part, const QString& text) {
    if (part != 0 && part != 1) return;
    statusParts_[part]->setText(text);
}

void MainWindow::SelectSourceIndex(int index) { flow_->SelectSourceIndex(index); }

void MainWindow::OnMainWindowCreated() { flow_->OnMainWindowCreated(); }

void MainWindow::OnChooseListClicked() { flow_->OnChooseListClicked(); }

bool MainWindow::OnCloseRequested() { return flow_->OnCloseRequested(); }

bool MainWindow::OnSessionEndQuery(bool mayAsk) { return flow_->OnSessionEndQuery(mayAsk); }

void MainWindow::OnTrayEvent(int type) { flow_->OnTrayEvent(type); }

void MainWindow::OnAboutSelected() { flow_->OnAboutSelected(); }

void MainWindow::OnQuitSelected() { flow_->OnQuitSelected(); }

// The icon is made and connected once, so the activation handler is never connected twice.
void MainWindow::SetTrayIcon(const QString& tip) {
    if (trayIcon_ == nullptr) {
        trayIcon_ = new QSystemTrayIcon(this);
        trayIcon_->setObjectName(QStringLiteral("托盘图标"));
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Maps Qt's reasons to the flow's codes 1, 2 and 3.
                    switch (reason) {
                        case QSystemTrayIcon::Trigger:
                            OnTrayEvent(1);
                            break;
                        case QSystemTrayIcon::DoubleClick:
                            // The second click of the pair is released like the first.
                            OnTrayEvent(2);
                            OnTrayEvent(1);
                            break;
                        case QSystemTrayIcon::Context:
                            OnTrayEvent(3);
                            break;
                        // Other reasons, such as a middle click, are ignored.
                        default:
                            break;
                    }
                });
    }
    trayIcon_->setIcon(ProgramIcon());
    trayIcon_->setToolTip(tip);
    trayIcon_->show();
}

// Only the minimised bit is cleared, keeping any other state, before the window is shown, raised
// and activated.
void MainWindow::ShowAgain() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// An empty runner puts the real one back.
void MainWindow::SetFileDialogRunner(FileDialogRunner runner) {
    runFileDialog_ = runner ? std::move(runner) : FileDialogRunner(&RunModally);
}

void MainWindow::SetExitRunner(ExitRunner runner) {
    exit_ = runner ? std::move(runner) : ExitRunner(&ExitForReal);
}

void MainWindow::SetTrayCheck(TrayCheck check) {
    trayAvailable_ = check ? std::move(check) : TrayCheck(&DesktopHasTray);
}

// The flow decides; an ignored event leaves the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (OnCloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

// The base class handles the event first; after any of these the frame may have changed, so the
// client size is fitted again. The base class's result is returned.
bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            FitOuterSizeToFrame();
            break;
        default:
            break;
    }
    return handled;
}

// Uses the window's screen, else the primary one, and leaves the position when there is none.
// Example: an available area of 1920 by 1040 at 0,0 gives x (1920-436)/2 = 742 and y (1040-423)/2
// = 308.
void MainWindow::CentreOnScreen() {
    const QScreen* shownOn = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shownOn == nullptr) return;
    const QRect area = shownOn->availableGeometry();
    move(area.x() + (area.width() - kOuterWidth) / 2,
         area.y() + (area.height() - kOuterHeight) / 2);
}

// The outer size is fixed, frame included; the frame is known only once the window manager has
// put one round the shown window, so the client area shrinks then by what the frame takes.
void MainWindow::FitOuterSizeToFrame() {
    // A hidden window has no frame to measure.
    if (!isVisible()) return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    // Each margin is the gap between the frame geometry and the client geometry on that side.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // An unchanged frame returns at once; the setFixedSize below triggers another Resize event,
    // which then stops here.
    if (fittedFrame_ && *fittedFrame_ == frame) return;
    // True only when the null margins set in the constructor are replaced, so the window is
    // recentred once and later frame changes keep its position.
    const bool frameNewlyKnown = fittedFrame_ && fittedFrame_->isNull();
    fittedFrame_ = frame;
    // Example: a frame of 8 left, 8 right, 31 top and 8 bottom gives a client area of 436-16 = 420
    // by 423-39 = 384; std::max keeps each side at least 1.
    setFixedSize(std::max(1, kOuterWidth - frame.left() - frame.right()),
                 std::max(1, kOuterHeight - frame.top() - frame.bottom()));
    if (frameNewlyKnown) CentreOnScreen();
}

}  // namespace mojing
