/*
 * Drives the Qt wait dialog beside a main window and a window that was already disabled. A wait
 * starts a timer, the timer decides from the last progress whether the form appears, and the other
 * windows are held only while it is visible. Most tests call ShowFormOnTimer themselves, so they
 * cover that decision without waiting the half second; one test lets the real timer run. Form()
 * gives null after StopWait and the form is destroyed by a deferred delete, so tests that look at
 * it later keep their own QPointer.
 */
#include "QUVDlgWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EngineDialogs.h"
#include "UiTestSupport.h"

namespace {

// Only visible forms count: a stopped form stays among the top-level widgets until its deferred
// delete is delivered.
int VisibleWaitDialogs() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ui::TfrmWait*>(w) && w->isVisible()) ++count;
    return count;
}

// Deferred deletes need this explicit call, since processEvents alone does not deliver them when
// no event loop is running.
void FreeClosedWindows() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program's main window and a window it keeps disabled of its own.
class WaitDialog : public ::testing::Test {
protected:
    WaitDialog() {
        Main.setWindowTitle("Tessaline");
        Main.resize(400, 300);
        Main.show();
        Other.setWindowTitle("Staff File Manager");
        Other.show();
        Other.setEnabled(false);
    }
    // The destructor's body runs before Main and Other are destroyed, so remaining forms are freed
    // while both windows still exist.
    ~WaitDialog() override { FreeClosedWindows(); }

    QWidget Main;
    QWidget Other;
};

TEST_F(WaitDialog, ShowsItsTextsAndHoldsTheOtherWindowsWhileShown) {
    QPointer<ui::TfrmWait> form;
    {
        ui::TQtWaitDialog wait;
        form = wait.Form();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), "Please Wait...");
        EXPECT_EQ(form->size(), QSize(312, 118));
        // Equal minimum and maximum sizes are what keep the user from resizing the form.
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a dialog border cannot be resized";
        const Qt::WindowFlags flags = form->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(form->lMessage->text(), "Wait...");
        EXPECT_EQ(form->lMessage->geometry(), QRect(0, 0, 312, 49));
        EXPECT_EQ(form->lMessage->alignment(), Qt::AlignCenter);
        EXPECT_TRUE(form->lMessage->wordWrap());
        EXPECT_EQ(form->pb->minimum(), 0);
        EXPECT_EQ(form->pb->maximum(), 100);
        EXPECT_EQ(form->btnCancel->text(), "Abort");
        EXPECT_TRUE(form->btnCancel->isDefault());
        EXPECT_EQ(form->btnBgMode->text(), "Background Mode");
        EXPECT_EQ(form->ShowTimer->interval(), 500);
        EXPECT_FALSE(form->ShowTimer->isActive());

        wait.StartWait("Compacting Database...");
        EXPECT_EQ(form->lMessage->text(), "Compacting Database...");
        EXPECT_TRUE(form->ShowTimer->isActive());
        EXPECT_FALSE(form->isVisible()) << "not before the timer";
        EXPECT_TRUE(Main.isEnabled());

        wait.SetProgress(20);
        // Does the timer's work at once; the progress of 20 is not past half way, so the form must
        // appear.
        form->ShowFormOnTimer();
        ASSERT_TRUE(form->isVisible());
        EXPECT_EQ(form->pb->value(), 20);
        EXPECT_FALSE(Main.isEnabled()) << "the other windows are held while the dialog shows";
        EXPECT_TRUE(SaveScreenshot(form->grab().toImage(), "wait-dialog.png"));

        // The close request has to be refused, or the user could get at the held windows while the
        // operation still runs.
        form->close();
        EXPECT_TRUE(form->isVisible()) << "only the operation closes its dialog";

        wait.StopWait();
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(Main.isEnabled());
        // Other was disabled in the fixture's constructor, so StopWait may enable only the windows
        // the dialog itself disabled.
        EXPECT_FALSE(Other.isEnabled()) << "a window disabled before stays disabled";
        EXPECT_EQ(wait.Form(), nullptr);
    }
    FreeClosedWindows();
    EXPECT_FALSE(form) << "the stopped dialog frees itself";
}

// One state of the operation at the moment the timer fires. The rows 50 and 51 pin the limit:
// exactly half way still shows the dialog, one more does not.
struct TTimerCase {
    const char* Name;
    int Progress;  // when the timer fires
    bool Stopped;  // the operation stopped before the timer fired
    bool Shows;
};

TEST_F(WaitDialog, TheTimerShowsTheDialogOnlyWhileTheOperationRunsAtHalfWayOrLess) {
    const TTimerCase cases[] = {
        {"AtTheStart", 0, false, true},        {"AtHalfWay", 50, false, true},
        {"PastHalfWay", 51, false, false},     {"Finished", 100, false, false},
        {"StoppedAtTheStart", 0, true, false},
    };
    for (const TTimerCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew for each case. In the cases that show the form without stopping it, the
        // destructor at the end of the pass enables Main again for the next case.
        ui::TQtWaitDialog wait;
        // Fetched before StopWait, because Form() is null afterwards. The form itself lives on
        // until its deferred delete, so the late ShowFormOnTimer below still has an object to run
        // on.
        QPointer<ui::TfrmWait> form = wait.Form();
        wait.StartWait("Copy Table...");
        wait.SetProgress(c.Progress);
        if (c.Stopped) wait.StopWait();
        ASSERT_TRUE(form);
        form->ShowFormOnTimer();
        EXPECT_EQ(form->isVisible(), c.Shows);
        EXPECT_EQ(Main.isEnabled(), !c.Shows);
        EXPECT_FALSE(form->ShowTimer->isActive()) << "the timer fires once";
        if (!c.Stopped) {
            // Progress falling back later does not bring a dialog not shown.
            wait.SetProgress(10);
            // A progress of 10 would have allowed the dialog had it been there when the timer
            // fired. The decision is made once, so PastHalfWay stays hidden and AtTheStart stays
            // visible.
            EXPECT_EQ(form->isVisible(), c.Shows);
        }
    }
    FreeClosedWindows();
    EXPECT_EQ(VisibleWaitDialogs(), 0);
    EXPECT_TRUE(Main.isEnabled());
}

TEST_F(WaitDialog, TheTimerFiresHalfASecondAfterTheStartUnlessTheOperationEndedFirst) {
    {
        ui::TQtWaitDialog quick;
        quick.StartWait("Copy Table...");
        quick.SetProgress(100);
        quick.StopWait();
        // Waits longer than the 500 ms interval, so a timer still running after StopWait would
        // have shown its form by now.
        QTest::qWait(700);
        EXPECT_EQ(VisibleWaitDialogs(), 0);
    }
    ui::TQtWaitDialog slow;
    QElapsedTimer clock;
    clock.start();
    slow.StartWait("Copy Table...");
    // Events run while this waits, so the timer fires by itself; 5000 ms is only the limit for
    // giving up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.Form()->isVisible(); }, 5000));
    // The bound lies 50 ms under the interval, because a Qt timer of the default coarse type may
    // fire up to 5 percent early.
    EXPECT_GE(clock.elapsed(), 450);
    slow.StopWait();
}

struct TAbortCase {
    const char* Name;
    std::function<void(ui::TfrmWait&)> Press;
};

TEST_F(WaitDialog, AbortIsSeenByTheOperationAtItsNextProgressStep) {
    const TAbortCase cases[] = {
        {"AbortButton", [](ui::TfrmWait& form) { form.btnCancel->click(); }},
        {"Escape", [](ui::TfrmWait& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
    };
    TScriptedUi ui;
    ui::TQtEngineDialogs dialogs(ui.Services);
    for (const TAbortCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQUVWaitDialog> wait = dialogs.CreateWaitDialog();
        // The factory returns the engine's interface, so the cast reaches the Qt form behind it; a
        // cast to a reference throws if the object is of another class.
        auto* form = dynamic_cast<ui::TQtWaitDialog&>(*wait).Form();
        ASSERT_NE(form, nullptr);

        // A table copy's progress handling: Continue := not Aborted.
        wait->StartWait("Copy Table...");
        int stoppedAt = -1;
        for (int percent = 0; percent <= 100; percent += 10) {
            // Shown by hand at 20, so that the press at 30 meets a visible form.
            if (percent == 20) form->ShowFormOnTimer();
            // The user presses while the operation lets events run.
            if (percent == 30) QTimer::singleShot(0, form, [&, form] { c.Press(*form); });
            // Runs the queued press. At 30 the shot is posted first, SetProgress(30) lets it run,
            // and Aborted() is already true in the same pass, so stoppedAt becomes 30. If
            // SetProgress ran no events, the loop would reach 100 and leave -1.
            wait->SetProgress(percent);
            if (wait->Aborted()) {
                stoppedAt = percent;
                break;
            }
        }
        EXPECT_EQ(stoppedAt, 30);
        EXPECT_TRUE(form->isVisible()) << "Abort leaves the dialog to the operation";
        wait->StopWait();
        // The answer is kept by the wait object and not by the form, so the operation may still
        // ask after stopping.
        EXPECT_TRUE(wait->Aborted()) << "still known after the dialog is gone";
        EXPECT_TRUE(Main.isEnabled());
    }
}

TEST_F(WaitDialog, BackgroundModeMinimisesTheProgramAndTheWaitComesBackWhenRestored) {
    ui::TQtWaitDialog wait;
    QPointer<ui::TfrmWait> form = wait.Form();
    wait.StartWait("Repairing Database...");
    form->ShowFormOnTimer();
    ASSERT_TRUE(form->isVisible());

    form->btnBgMode->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Main.isMinimized());
    EXPECT_TRUE(Main.isEnabled());
    wait.SetProgress(30);
    EXPECT_FALSE(wait.Aborted()) << "the operation goes on";
    EXPECT_FALSE(form->ShowTimer->isActive());

    Main.showNormal();
    // Lets the main window's change of state arrive; that is what starts the wait again, with the
    // message given to StartWait.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->ShowTimer->isActive()) << "the wait starts again";
    EXPECT_EQ(form->lMessage->text(), "Repairing Database...");
    form->ShowFormOnTimer();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(Main.isEnabled());

    // Sent away again and restored past half way: the dialog stays away.
    form->btnBgMode->click();
    wait.SetProgress(60);
    Main.showNormal();
    QCoreApplication::processEvents();
    // Progress is now 60, so the restarted timer finds the operation past half way and leaves the
    // form hidden.
    form->ShowFormOnTimer();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Main.isEnabled());

    // Stopped while the program is minimised: the program comes back.
    form->btnBgMode->click();
    ASSERT_TRUE(Main.isMinimized());
    // The form is hidden here, but click() works on any enabled button, so the program is
    // minimised once more and StopWait has to restore it.
    wait.StopWait();
    EXPECT_FALSE(Main.isMinimized());
    QCoreApplication::processEvents();
    // Restoring the window must not start the ended wait again: either the form is already gone or
    // its timer is idle.
    EXPECT_FALSE(form && form->ShowTimer->isActive());
}

TEST_F(WaitDialog, AWaitFreedWithoutBeingStoppedReleasesTheOtherWindows) {
    QPointer<ui::TfrmWait> form;
    {
        ui::TQtWaitDialog wait;
        form = wait.Form();
        wait.StartWait("Import Table...");
        form->ShowFormOnTimer();
        ASSERT_FALSE(Main.isEnabled());
    }
    // Checked before the deferred deletes run, so the release must come from the destructor of the
    // wait object, not from the form's own end.
    EXPECT_TRUE(Main.isEnabled());
    FreeClosedWindows();
    EXPECT_FALSE(form);
    {
        ui::TQtWaitDialog neverStarted;
        form = neverStarted.Form();
    }
    // No deferred deletes are delivered in between, so a form whose wait never started has to be
    // destroyed together with its owner.
    EXPECT_FALSE(form);
}

} // namespace
