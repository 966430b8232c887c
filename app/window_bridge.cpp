#include "app/window_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "app/gbk_text.h"
#include "app/main_window.h"

namespace mojing {
namespace {

QMessageBox* MakeMessageBox(const QString& text, const QString& caption) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    // QMessageBox makes itself application-modal unless told otherwise.
    box->setWindowModality(Qt::NonModal);
    return box;
}

// Lets the waiting worker go once, whichever of the box's signals comes first.
class BoxClosed {
  public:
    std::future<void> Future() { return closed_.get_future(); }
    void Signal() {
        if (!signalled_.exchange(true)) closed_.set_value();
    }

  private:
    std::promise<void> closed_;
    std::atomic<bool> signalled_{false};
};

// A worker's call, posted to the window's thread. The hand-over goes through a std::mutex and a
// std::promise rather than Qt's blocking call: Qt synchronises through primitives that
// ThreadSanitizer cannot see, which made every value passed across look like a race.
class CallEvent final : public QEvent {
  public:
    explicit CallEvent(std::function<void()> work) : QEvent(Kind()), work_(std::move(work)) {}

    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    std::future<void> Done() { return done_.get_future(); }
    void Run() {
        work_();
        done_.set_value();
    }

  private:
    std::function<void()> work_;
    // An event dropped undelivered breaks its promise, which lets the worker go as well.
    std::promise<void> done_;
};

// Held by a worker from the moment its event is complete until it is posted, and taken by the
// window's thread before it reads the event, so that what the worker wrote is seen.
std::mutex handOver;

}  // namespace

class BridgeReceiver final : public QObject {
  public:
    bool event(QEvent* event) override {
        // Taken before the event is read at all: its type was written by the worker too.
        { const std::lock_guard taken(handOver); }
        if (event->type() != CallEvent::Kind()) return QObject::event(event);
        static_cast<CallEvent*>(event)->Run();
        return true;
    }
};

WindowBridge::WindowBridge(MainWindow& window)
    : window_(window), receiver_(std::make_unique<BridgeReceiver>()) {
    receiver_->moveToThread(window_.thread());
}

WindowBridge::~WindowBridge() = default;

bool WindowBridge::OnWindowThread() const { return QThread::currentThread() == window_.thread(); }

template <typename Work>
void WindowBridge::CarryOut(Work&& work) {
    if (OnWindowThread()) {
        work();
        return;
    }
    auto* event = new CallEvent([&work] { work(); });
    std::future<void> done = event->Done();
    { const std::lock_guard given(handOver); }
    QCoreApplication::postEvent(receiver_.get(), event);  // Qt owns and deletes it
    done.wait();
}

std::string WindowBridge::GetText(EditBox box) {
    QString text;
    CarryOut([&] { text = window_.Text(box); });
    return ToGbk(text);
}

void WindowBridge::SetText(EditBox box, std::string_view text) {
    const QString shown = FromGbk(text);
    CarryOut([&] { window_.SetText(box, shown); });
}

void WindowBridge::SetButtonEnabled(BatchButton button, bool enabled) {
    CarryOut([&] { window_.SetButtonEnabled(button, enabled); });
}

void WindowBridge::SetStatusText(int part, std::string_view text) {
    const QString shown = FromGbk(text);
    CarryOut([&] { window_.SetStatusText(part, shown); });
}

void WindowBridge::ShowMessage(std::string_view text, std::string_view caption) {
    const QString shownText = FromGbk(text);
    const QString shownCaption = FromGbk(caption);
    if (OnWindowThread()) {
        std::unique_ptr<QMessageBox> box(MakeMessageBox(shownText, shownCaption));
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        return;
    }
    // The window's thread only puts the box up; waiting is the worker's part, so the window
    // never runs a loop of its own on a worker's behalf.
    auto closed = std::make_shared<BoxClosed>();
    std::future<void> done = closed->Future();
    CarryOut([&] {
        QMessageBox* box = MakeMessageBox(shownText, shownCaption);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QDialog::finished, [closed] { closed->Signal(); });
        QObject::connect(box, &QObject::destroyed, [closed] { closed->Signal(); });
        box->show();
    });
    done.wait();
}

}  // namespace mojing
