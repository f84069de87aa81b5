// The program's sleeper: every engine wait (lock retries of up to about
// 90 s) sleeps through the process's clock, and the program installs this
// one there. On the GUI thread it keeps the windows painted while it sleeps
// (events run; user input waits until the wait is over or goes to the wait
// dialog) and shows the wait dialog once a wait has lasted a second, so the
// program never looks hung. A lock wait cannot be abandoned, so the dialog's
// Abort is disabled; Background Mode works as for any wait.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>

#include "Clock.h"

class QObject;

namespace ui {

class TfrmWait;

class TWaitingSleeper final : public rtl::TClock {
public:
    // Installs itself as the process's clock for its lifetime; sleeps and
    // reads the time through the clock installed before it.
    TWaitingSleeper();
    ~TWaitingSleeper() override;
    TWaitingSleeper(const TWaitingSleeper&) = delete;
    TWaitingSleeper& operator=(const TWaitingSleeper&) = delete;

    // Sleeps `milliseconds` in short slices, running pending events between
    // them. Off the GUI thread, and for a wait inside an event it ran, a
    // plain sleep.
    void Sleep(std::int32_t milliseconds) override;
    std::int64_t TickCount() override;

    // Sleeps that follow each other closer than this belong to one wait; the
    // wait ends when the program's event loop runs again outside a sleep.
    static constexpr std::int64_t WaitGapMs = 250;
    // A wait this long shows the wait dialog.
    static constexpr std::int64_t ShowDialogAfterMs = 1000;
    // The longest stretch slept without running events.
    static constexpr std::int32_t SliceMs = 10;

    // Whether a wait is in progress, and its dialog while it is shown.
    bool Waiting() const { return waiting_; }
    TfrmWait* WaitDialog() const { return dialog_; }

private:
    void ProcessEvents();
    void ShowDialog();
    void EndWait();
    void ArmEndOfWait();

    rtl::TClock* base_;
    std::unique_ptr<QObject> context_;
    QPointer<TfrmWait> dialog_;
    int depth_ = 0;
    bool waiting_ = false;
    bool endArmed_ = false;
    std::int64_t waitStart_ = 0;
    std::int64_t lastSleepEnd_ = 0;
};

} // namespace ui
