/*
 * Checks the sleeper that takes over rtl::Sleep while it exists. On the GUI thread it cuts sleeps
 * into slices and runs events between them, treats sleeps that follow closely as one wait, and
 * shows a wait dialog when that wait reaches a second. User input for other windows is held until
 * the program's event loop runs again, which the tests imitate with BackToTheEventLoop. Time comes
 * from TFakeClock, created before the sleeper in each test so that the sleeper goes first and
 * leaves the clock in place.
 */
#include "WaitingSleeper.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "FakeClock.h"
#include "QUVDatabaseFile.h"
#include "QUVDlgWait.h"
#include "UiTestSupport.h"

namespace {

// WaitDialog() is null while there is no dialog, so that is tested before visibility.
bool Shown(const ui::TWaitingSleeper& sleeper) {
    return sleeper.WaitDialog() && sleeper.WaitDialog()->isVisible();
}

// The program's event loop gets control back.
void BackToTheEventLoop() {
    // The order matters: the queued events end the wait and close its dialog, and only then is
    // there a deferred delete to deliver.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WaitingSleeper, SleepsTheWholeTimeInShortSlicesRunningEventsMeanwhile) {
    TFakeClock clock;
    ui::TWaitingSleeper sleeper;
    bool ran = false;
    // An event that waits itself sleeps plainly: no events inside events.
    QMetaObject::invokeMethod(
        qApp, [&] {
            ran = true;
            rtl::Sleep(5);
        },
        Qt::QueuedConnection);
    // Events run before the first slice, so the queued call sleeps its 5 ms first. That leaves 30
    // of the 35 ms, taken as three slices of 10, and the clock ends at 35 and not at 40.
    rtl::Sleep(35);
    EXPECT_TRUE(ran);
    // The time slept inside counts towards the wait.
    EXPECT_EQ(clock.Sleeps, (std::vector<std::int32_t>{5, 10, 10, 10}));
    EXPECT_EQ(rtl::TickCount(), 35) << "the time is the clock's beneath";

    // Joined before the clock is read, so the two threads do not touch the list of sleeps at the
    // same time.
    std::thread([] { rtl::Sleep(30); }).join();
    EXPECT_EQ(clock.Sleeps.back(), 30) << "off the GUI thread a plain sleep";
    BackToTheEventLoop();
}

TEST(WaitingSleeper, ALockWaitShowsTheWaitDialogOnceItPassesASecondUntilTheEventLoopRunsAgain) {
    TFakeClock clock;
    QWidget main;
    main.setWindowTitle("Tessaline");
    main.show();
    QPointer<ui::TfrmWait> dialog;
    {
        ui::TWaitingSleeper sleeper;
        // The storage engine's retry routine: a lock free at the 17th try.
        std::vector<std::pair<std::int64_t, bool>> tries;
        // The first try comes at 0 ms and each later one 100 ms after the last, so the 17th comes
        // after 16 delays, at 1600 ms.
        const bool locked = QUVRetry({.Tries = 30, .DelayMs = 100}, [&] {
            tries.emplace_back(rtl::TickCount(), Shown(sleeper));
            return tries.size() == 17;
        });
        ASSERT_TRUE(locked);
        // Tries 1 to 10 run at 0 to 900 ms without the dialog; from the 11th, at 1000 ms, it must
        // be visible.
        for (const auto& [time, shown] : tries) EXPECT_EQ(shown, time >= 1000) << "at " << time << " ms";

        dialog = sleeper.WaitDialog();
        ASSERT_TRUE(dialog && dialog->isVisible()) << "the wait is not over before the program runs on";
        EXPECT_EQ(dialog->windowTitle(), "Please Wait...");
        EXPECT_EQ(dialog->lMessage->text(), "Wait...");
        EXPECT_FALSE(dialog->btnCancel->isEnabled()) << "a lock wait cannot be abandoned";
        EXPECT_TRUE(dialog->btnBgMode->isEnabled());
        EXPECT_FALSE(main.isEnabled());
        EXPECT_TRUE(sleeper.Waiting());

        // Getting the lock did not end the wait; this does, and it also frees the form and enables
        // the main window.
        BackToTheEventLoop();
        EXPECT_FALSE(sleeper.Waiting());
        EXPECT_EQ(sleeper.WaitDialog(), nullptr);
        EXPECT_TRUE(main.isEnabled());
        EXPECT_FALSE(dialog) << "freed";
        EXPECT_EQ(clock.Now, 1600);
    }
    EXPECT_EQ(rtl::TickCount(), 1600) << "the clock beneath is back";
}

// Input as the window system hands it over: queued until events run.
void QueueKey(QWidget& window, Qt::Key key, const QString& text) {
    using W = QWindowSystemInterface;
    // The window must have been shown, as windowHandle() is null before a native window exists.
    // Asynchronous delivery only queues the key, so the sleeper meets it when it runs events.
    W::handleKeyEvent<W::AsynchronousDelivery>(window.windowHandle(), QEvent::KeyPress, key, Qt::NoModifier, text);
    W::handleKeyEvent<W::AsynchronousDelivery>(window.windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier, text);
}

void QueueClick(QWidget& widget) {
    using W = QWindowSystemInterface;
    QWidget& window = *widget.window();
    // The event needs the position both within the top-level window and on the screen, so the
    // button's centre is mapped twice.
    const QPointF local = widget.mapTo(&window, widget.rect().center());
    const QPointF global = window.mapToGlobal(local);
    W::handleMouseEvent<W::AsynchronousDelivery>(window.windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
                                                 QEvent::MouseButtonPress);
    // The buttons argument is the state after the event: the left button is held at the press and
    // no button at the release.
    W::handleMouseEvent<W::AsynchronousDelivery>(window.windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
                                                 QEvent::MouseButtonRelease);
}

TEST(WaitingSleeper, UserInputWaitsUntilTheWaitIsOverExceptForTheWaitDialog) {
    TFakeClock clock;
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // A modal dialog is running when the wait begins.
    QDialog sheet;
    sheet.setWindowModality(Qt::ApplicationModal);
    sheet.show();
    ui::TWaitingSleeper sleeper;

    // Hidden before the key is queued, since an application-modal window would keep the input from
    // the edit by itself.
    sheet.hide();
    QueueKey(edit, Qt::Key_A, "a");
    // Stays under a second, so no dialog appears: the key is held back although the slices run
    // events.
    rtl::Sleep(300);
    EXPECT_EQ(edit.text(), "") << "typed during the wait";
    BackToTheEventLoop();
    EXPECT_EQ(edit.text(), "a") << "and handled after it";

    sheet.show();
    int tries = 0;
    QUVRetry({.Tries = 30, .DelayMs = 100}, [&] {
        // The 13th try comes 1200 ms into the wait, 200 ms after the dialog appeared; before that
        // WaitDialog() would be null. The tries up to the 20th give the sleeper time to run the
        // queued click.
        if (++tries == 13) QueueClick(*sleeper.WaitDialog()->btnBgMode);
        return tries == 20;
    });
    EXPECT_TRUE(sheet.isMinimized()) << "Background Mode was pressed during the wait";
    BackToTheEventLoop();
    EXPECT_FALSE(sheet.isMinimized()) << "the end of the wait brings the program back";
}

// Background Mode pressed during a wait (the program minimised), and the
// work that waited tells its outcome in a message before the program's loop
// runs again (a record another copy holds, say): the program's windows come
// back as the message shows, never leaving it alone on a screen the program
// is minimised from, and it stays the window on top, taking the keyboard,
// once the wait is over.
TEST(WaitingSleeper, AMessageShownAfterAWaitInBackgroundModeComesUpWithTheProgramsWindows) {
    TFakeClock clock;
    QWidget main;
    main.setWindowTitle("Tessaline");
    main.show();
    QDialog manager(&main);
    manager.setWindowModality(Qt::ApplicationModal);
    manager.show();
    ui::TWaitingSleeper sleeper;
    int tries = 0;
    // The lock is never free, so all 30 tries are used up and the work goes on to report its
    // failure.
    QUVRetry({.Tries = 30, .DelayMs = 100}, [&] {
        if (++tries == 13) QueueClick(*sleeper.WaitDialog()->btnBgMode);
        return false;
    });
    ASSERT_TRUE(main.isMinimized() && manager.isMinimized()) << "Background Mode was pressed during the wait";

    QMessageBox box(QMessageBox::Critical, "Tessaline", "Quvarion Engine Error # -12 Record is locked",
                    QMessageBox::Ok, &manager);
    box.setWindowModality(Qt::ApplicationModal);
    // Uses show() and not exec(), so no event loop runs here. The two checks that follow therefore
    // prove that showing the message restores the windows, before the wait has ended.
    box.show();
    EXPECT_FALSE(main.isMinimized()) << "the message came up while the program was minimised";
    EXPECT_FALSE(manager.isMinimized());
    BackToTheEventLoop();
    EXPECT_FALSE(sleeper.Waiting());
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(WaitActive(box)) << "the message is not the window on top";
    EXPECT_EQ(QApplication::activeModalWidget(), &box);
    // Besides being restored, the windows must not be left disabled by the wait that has just
    // ended.
    for (QWidget* window : {&main, static_cast<QWidget*>(&manager), static_cast<QWidget*>(&box)}) {
        EXPECT_TRUE(window->isEnabled());
        EXPECT_FALSE(window->isMinimized());
    }
    box.accept();
    BackToTheEventLoop();
    EXPECT_FALSE(manager.isMinimized());
}

TEST(WaitingSleeper, SleepsBelongToOneWaitUntilAPauseOrTheEventLoopEndsIt) {
    // Describes what happens between two sleeps and whether they still count as one wait. The rows
    // around WaitGapMs pin the limit: a pause of exactly that length joins them, one more
    // millisecond separates them.
    struct TCase {
        const char* Name;
        std::int64_t Busy;  // time between the two sleeps without running events
        bool EventLoop;     // the event loop ran between them
        bool Shows;
    };
    const TCase cases[] = {
        {"CloseTogether", 100, false, true},
        {"AtTheGap", ui::TWaitingSleeper::WaitGapMs, false, true},
        {"PastTheGap", ui::TWaitingSleeper::WaitGapMs + 1, false, false},
        {"EventLoopBetween", 0, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeClock clock;
        ui::TWaitingSleeper sleeper;
        rtl::Sleep(600);
        // Moves the clock directly, so time passes without a sleep and without events, as in plain
        // work.
        clock.Now += c.Busy;
        if (c.EventLoop) BackToTheEventLoop();
        // Neither sleep of 600 ms reaches a second alone; joined they make at least 1200 ms, so
        // the dialog shows only when both belong to one wait.
        rtl::Sleep(600);
        EXPECT_EQ(Shown(sleeper), c.Shows);
        BackToTheEventLoop();
        EXPECT_FALSE(Shown(sleeper));
    }
}

TEST(WaitingSleeper, AnOperationsOwnWaitDialogIsNotJoinedByASecond) {
    TFakeClock clock;
    ui::TWaitingSleeper sleeper;
    ui::TQtWaitDialog copy;
    copy.StartWait("Copy Table...");
    copy.Form()->ShowFormOnTimer();
    // Long enough for a dialog of the sleeper's own, but the copy's visible dialog already tells
    // the user to wait.
    rtl::Sleep(1500);
    EXPECT_EQ(sleeper.WaitDialog(), nullptr);
    EXPECT_TRUE(copy.Form()->isVisible());
    copy.StopWait();
    BackToTheEventLoop();
}

} // namespace
