#include "WaitingSleeper.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "QUVDlgWait.h"

namespace ui {
namespace {

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Whether an operation's own wait dialog is up already.
bool WaitDialogShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmWait*>(w) && w->isVisible()) return true;
    return false;
}

class TDepth {
public:
    explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
    ~TDepth() { --depth_; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;

private:
    int& depth_;
};

} // namespace

TWaitingSleeper::TWaitingSleeper() : base_(rtl::SetClock(this)), context_(std::make_unique<QObject>()) {}

TWaitingSleeper::~TWaitingSleeper() {
    rtl::SetClock(base_ == &rtl::SystemClock() ? nullptr : base_);
    context_.reset();
    if (dialog_) dialog_->StopWait();
}

std::int64_t TWaitingSleeper::TickCount() {
    return base_->TickCount();
}

void TWaitingSleeper::Sleep(std::int32_t milliseconds) {
    if (depth_ > 0 || !OnGuiThread()) {
        base_->Sleep(milliseconds);
        return;
    }
    {
        TDepth depth(depth_);
        const std::int64_t start = base_->TickCount();
        if (waiting_ && start - lastSleepEnd_ > WaitGapMs) EndWait();
        if (!waiting_) {
            waiting_ = true;
            waitStart_ = start;
        }
        for (;;) {
            ProcessEvents();
            if (!dialog_ && base_->TickCount() - waitStart_ >= ShowDialogAfterMs) ShowDialog();
            const std::int64_t left = start + milliseconds - base_->TickCount();
            if (left <= 0) break;
            base_->Sleep(static_cast<std::int32_t>(std::min<std::int64_t>(left, SliceMs)));
        }
        lastSleepEnd_ = base_->TickCount();
    }
    ArmEndOfWait();
}

void TWaitingSleeper::ProcessEvents() {
    // The dialog, once shown, holds the other windows disabled, so input
    // may flow then (to its Background Mode button).
    QCoreApplication::processEvents(dialog_ && dialog_->isVisible() ? QEventLoop::AllEvents
                                                                    : QEventLoop::ExcludeUserInputEvents);
}

void TWaitingSleeper::ShowDialog() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || WaitDialogShown()) return;
    auto* form = new TfrmWait;
    dialog_ = form;
    form->btnCancel->setEnabled(false);
    form->StartWait(QStringLiteral("Wait..."));
    // The wait has lasted long enough already: the timer's work is done now.
    form->ShowFormOnTimer();
}

void TWaitingSleeper::EndWait() {
    waiting_ = false;
    if (!dialog_) return;
    TfrmWait* form = dialog_;
    dialog_.clear();
    form->StopWait();
}

void TWaitingSleeper::ArmEndOfWait() {
    if (endArmed_) return;
    endArmed_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        endArmed_ = false;
        // Inside the next sleep the wait goes on; that sleep arms this again.
        if (depth_ == 0 && waiting_) EndWait();
    });
}

} // namespace ui
