// The windows of the System and Help menus: preferences with the start-up
// password, database maintenance, packages, the company selector, the
// about box, the advice links and the splash's branding, run offscreen
// with every dialog answered by script.
#include "ShellTestSupport.h"
#include "TypingNotice.h"
#include "UiTestSupport.h"
#include "WindowScreenshots.h"

#include "AppSchema.h"
#include "BrandingSql.h"
#include "DatabaseMaintenance.h"
#include "DM1.h"
#include "PackagesSql.h"
#include "PageView.h"
#include "ProgressDialog.h"
#include "StaffData.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "StaffTestSupport.h"
#include "StaffWizard.h"
#include "StartupPassword.h"
#include "UiMessages.h"
#include "frmAbout.h"
#include "frmAdvice.h"
#include "frmChangeDatabase.h"
#include "frmDatabaseMaintenance.h"
#include "frmEula.h"
#include "frmInstallPackage.h"
#include "frmMain.h"
#include "frmPreferences.h"
#include "frmSplash.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "MessageService.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

// Fixture for the tests below. A dialog runs inside trigger() of its menu action, so a test queues
// the dialog's script and the answers to its questions first and triggers the action afterwards;
// the other way round there would be nothing to answer with. An ASSERT inside a script leaves only
// that script: the test body carries on after trigger().
class MaintenanceWindowsTest : public TStartedProgramFixture {
protected:
    // Gives the first column of the result, one string per row, and an empty vector when no row
    // matches. It works through the shared query qryTemp2 and closes it again, so it must not be
    // called while other code is still stepping through that query.
    std::vector<std::string> Column(const std::string& sql)
    {
        DM->ReopenQuery(DM->qryTemp2, sql);
        std::vector<std::string> values;
        // A null becomes the text "NULL", which keeps it apart from an empty string; a cleared
        // password is recognised by this below.
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
            values.push_back(DM->qryTemp2.Fields()[0].IsNull() ? "NULL" : DM->qryTemp2.Fields()[0].AsString());
        DM->qryTemp2.Close();
        return values;
    }

    // Reads the password column of each business and gives the first value. Values that differ
    // fail the test but do not stop it. There must be at least one row in Companies, since front()
    // of an empty vector is undefined.
    std::string StoredPassword()
    {
        const std::vector<std::string> values = Column("SELECT CompaniesPassword FROM Companies");
        for (const std::string& value : values)
            EXPECT_EQ(value, values.front()) << "every business keeps the same password";
        return values.front();
    }

    // Presses the standard OK button, so the dialog's own checks run as they do for a user. When
    // they refuse the entries the dialog stays open, and a script may correct them and call this
    // again. The dialog must own a QDialogButtonBox with an OK button, or a null pointer is
    // followed.
    static void ClickOk(QDialog& dialog)
    {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }

    QString Path(const char* name) { return QString::fromStdString(Dir.Path(name)); }

    // The answer of a stray Enter: the message the program asked, shown in
    // the program's own message box, and Return pressed where the focus is.
    int AnswerByEnter(const ui::TMessage& message)
    {
        // Queued before Show(), because Show() does not return until the box is closed. The
        // message goes through a TQtMessageService made here and not through the scripted
        // Fakes.Messages, so the result comes from the button that Return really reaches.
        Fakes.Modal.Expect<QMessageBox>([](QMessageBox& box) {
            ASSERT_TRUE(ShowActive(box));
            QWidget* focus = QApplication::focusWidget();
            // With no focus widget the key goes to the box itself, which passes Return on to its
            // default button.
            QTest::keyClick(focus ? focus : &box, Qt::Key_Return);
        });
        return ui::TQtMessageService(Services).Show(message);
    }

    // Picks the business of that name in the company selector.
    void ChooseBusiness(const QString& name)
    {
        // The script runs while trigger() below is still active. It copies the number of entries
        // into Businesses because the caller cannot ask the dialog once the selector has closed.
        Fakes.Modal.Expect<TChangeDatabase>([this, name](TChangeDatabase& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Select the work database");
            EXPECT_EQ(dialog.cmbCompanies->currentIndex(), 0);
            EXPECT_TRUE(dialog.butCancel->isEnabled());
            Businesses = dialog.cmbCompanies->count();
            EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "company-selector"));
            // findText gives -1 for a name that is not offered, which would leave the box with no
            // choice when OK is pressed. The name must therefore match the entry's text exactly.
            dialog.cmbCompanies->setCurrentIndex(dialog.cmbCompanies->findText(name));
            dialog.butOK->click();
        });
        Main->ChangeDatabase1->trigger();
    }

    // Every node's text of the main window's tree, depth first.
    QStringList TreeTexts() const
    {
        QStringList texts;
        const QAbstractItemModel* model = Main->TreeModel;
        // A std::function and not an auto lambda, because the body calls itself by name. A node's
        // text is added before its children are walked, and only column 0 is read, so two lists
        // are equal just when texts and order agree.
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex node = model->index(row, 0, parent);
                texts << model->data(node).toString();
                walk(node);
            }
        };
        // The invalid index stands for the root, which has no text of its own; the walk begins
        // with the top-level nodes.
        walk({});
        return texts;
    }

    // Writes the row straight into UserDocs without telling the main window. The tree keeps its
    // old contents until something makes it read the table again, and the test of the main window
    // relies on that.
    void AddCompanyDocument(const std::string& abn, const std::string& name)
    {
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                        "(:ABN, 111, :Name, :Text)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                         TSqlParam::Memo("Text", RtfText("form"))});
    }

    // The staff file manager from the main window, `script` driving it, then Exit.
    void JourneyThroughFileManager(const std::function<void(TfrmSFM&)>& script)
    {
        // Capturing by reference holds good because the script is run by trigger() below, while
        // this function's parameter still exists. Exit is clicked after the caller's steps, so
        // `script` must leave the file manager open.
        Fakes.Modal.Expect<TfrmSFM>([&](TfrmSFM& sfm) {
            script(sfm);
            QTest::mouseClick(sfm.butExit, Qt::LeftButton);
        });
        Main->actSFM->trigger();
    }

    // Database Maintenance's Restore of that file, both questions answered Yes.
    void RestoreThroughTheDialog(const QString& backup)
    {
        // The answers are queued in the order the dialog asks: the warning, the file, then the
        // second question. A caller that wants to know how the restore went looks at the last
        // message, since nothing is returned from here.
        Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.FileDialogs.Answer(backup);
            Fakes.Messages.Answer(ui::mrYes);
            dialog.butRestore->click();
            dialog.butClose->click();
        });
        Main->actDBMaintenance->trigger();
    }

    // The businesses the company selector offered last.
    int Businesses = 0;
};

// Six visits to the same dialog, each starting from what the one before stored: set, kept,
// changed, cleared by unticking, cleared by a blank entry, cancelled. Moving one of them changes
// what the next finds, for instance whether chkPass is ticked.
TEST_F(MaintenanceWindowsTest, PreferencesSetKeepChangeAndClearTheStartupPassword)
{
    const QString folder = Path("home") + "/Papers";
    // The folder has to exist before it is entered, because OK refuses one that does not.
    ASSERT_TRUE(QDir().mkpath(folder));
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Preferences");
        EXPECT_EQ(dialog.edtFolder->text(), App->Context().DocumentsFolder);
        EXPECT_FALSE(dialog.chkPass->isChecked());
        EXPECT_FALSE(dialog.edtPass1->isEnabled());
        EXPECT_EQ(dialog.edtPass1->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dialog.chkUseO->isChecked());
        EXPECT_EQ(dialog.edtTime->time(), QTime(9, 0));
        dialog.chkPass->click();
        EXPECT_TRUE(dialog.edtPass2->isEnabled());
        dialog.edtPass1->setText("O'Brien");
        // The two entries differ by the apostrophe alone, so the comparison has to be exact to
        // notice it.
        dialog.edtPass2->setText("OBrien");
        ClickOk(dialog);
        // Rejected is 0, the result a dialog has until it is accepted. The second ClickOk below is
        // what accepts it, after the repeated entry has been corrected.
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << "two different entries keep the dialog open";
        dialog.edtPass2->setText("O'Brien");
        dialog.edtFolder->setText(folder);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "preferences"));
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Passwords are different, please try again."});
    const std::string first = StoredPassword();
    // The column holds a hash: it has the form of one, does not contain the typed text, and still
    // accepts the right password.
    EXPECT_TRUE(IsStartupPasswordHash(first));
    EXPECT_EQ(first.find("Brien"), std::string::npos);
    EXPECT_TRUE(CheckStartupPassword("O'Brien", first));
    EXPECT_EQ(App->Context().DocumentsFolder, folder);
    QFile ini(App->Context().DataFile("preferences.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("Folder=" + folder.toLatin1())) << text.toStdString();
    EXPECT_TRUE(text.contains("AppTime=9:00:00 AM")) << text.toStdString();

    // Set: the edits stay empty and say so; OK with them empty keeps it.
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        EXPECT_TRUE(dialog.chkPass->isChecked());
        EXPECT_TRUE(dialog.edtPass1->isEnabled());
        EXPECT_EQ(dialog.edtPass1->text(), "");
        EXPECT_EQ(dialog.edtPass1->placeholderText(), "(unchanged)");
        EXPECT_EQ(dialog.edtFolder->text(), folder);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "preferences-password-set"));
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    // Compared as stored text with the hash of the first visit. Checking the password alone would
    // not show whether the value had been written anew.
    EXPECT_EQ(StoredPassword(), first);

    // Changed, then cleared by unticking; a blank entry clears it too.
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        dialog.edtPass1->setText("second");
        dialog.edtPass2->setText("second");
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    EXPECT_TRUE(CheckStartupPassword("second", StoredPassword()));
    // The new password must replace the old one, so the old one has to fail against the same
    // stored value.
    EXPECT_FALSE(CheckStartupPassword("O'Brien", StoredPassword()));
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        // The box opens ticked because a password is set, so this click unticks it.
        dialog.chkPass->click();
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    EXPECT_EQ(StoredPassword(), "NULL");
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        // The password was cleared by the visit before, so here the click ticks the box. Two
        // spaces in both edits agree with each other and raise no message, yet they count as no
        // password and the column stays null.
        dialog.chkPass->click();
        dialog.edtPass1->setText("  ");
        dialog.edtPass2->setText("  ");
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    EXPECT_EQ(StoredPassword(), "NULL");
    // Cancel changes nothing.
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        dialog.edtFolder->setText("/elsewhere");
        // Leaves without OK after the folder was edited. The context must still hold the folder
        // from the first visit.
        dialog.reject();
    });
    Main->actPreferences->trigger();
    EXPECT_EQ(App->Context().DocumentsFolder, folder);
    Fakes.VerifyAllUsed();
}

// Goes through one dialog with three presses of OK: a missing folder from the first page, the same
// folder from the second page, then a folder that exists. The first two must leave the dialog open
// with the folder box focused.
TEST_F(MaintenanceWindowsTest, PreferencesRefuseAPdfFolderThatDoesNotExistAndKeepTheFocusOnIt)
{
    const QString kept = App->Context().DocumentsFolder;
    const QString missing = Path("home") + "/Not made";
    const QString made = Path("home") + "/Made";
    ASSERT_TRUE(QDir().mkpath(made));
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        // Focus is only given within an active window, so the dialog is made active before
        // focusWidget() is asked below.
        ASSERT_TRUE(ShowActive(dialog));
        // Works as a user does: click into the edit, select its text with Ctrl+A, and type over
        // it. Without the selection the new path would be mixed into the one already there.
        const auto typeFolder = [&](const QString& text) {
            QTest::mouseClick(dialog.edtFolder, Qt::LeftButton);
            QTest::keyClick(dialog.edtFolder, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog.edtFolder, text);
        };
        typeFolder(missing);
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), dialog.edtFolder);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The folder \"" + missing.toStdString() +
                                                           "\" does not exist."});
        ASSERT_FALSE(Fakes.Messages.Shown.empty());
        EXPECT_EQ(Fakes.Messages.Shown.back().Caption, "Error");
        // From the other page too, the box is shown again.
        dialog.pagPreferences->setCurrentIndex(1);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog.pagPreferences->currentIndex(), 0);
        EXPECT_EQ(QApplication::focusWidget(), dialog.edtFolder);
        typeFolder(made);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    });
    Main->actPreferences->trigger();
    // One message for each refused OK, and none for the third press with the folder that exists.
    EXPECT_EQ(MessageTexts().size(), 2u);
    EXPECT_EQ(App->Context().DocumentsFolder, made);
    // Makes sure the test proves something: if the folder had been the wanted one from the start,
    // the check above would pass with nothing stored.
    EXPECT_NE(kept, made);
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, PreferencesShowTheCalendarFileAndTakeTheReminderSettings)
{
    const QString file = BusinessCalendarFile(App->Context());
    // The name is built from the business's ABN, with its spaces turned into underscores: 51 824
    // 753 556 gives reminders-51_824_753_556.ics. Each business thereby has a calendar file of its
    // own.
    EXPECT_EQ(QFileInfo(file).fileName(), "reminders-51_824_753_556.ics");
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(App->Context().DataFile("")).absolutePath());
    // The setting must be on to begin with, or the click below would turn it on and the final
    // checks would mean nothing.
    ASSERT_TRUE(App->Context().WarnOutlook);
    Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
        dialog.pagPreferences->setCurrentIndex(1);
        EXPECT_EQ(dialog.chkUseO->text(), "Use calendar appointments for reminders");
        EXPECT_EQ(dialog.chkWarn->text(), "Advise me when a calendar reminder is sent");
        EXPECT_EQ(dialog.edtCalendar->text(), QDir::toNativeSeparators(file));
        EXPECT_TRUE(dialog.edtCalendar->isReadOnly());
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "preferences-reminders"));
        QTest::mouseClick(dialog.butCalendarFolder, Qt::LeftButton);
        ASSERT_EQ(Fakes.Shell.Launched.size(), 1u);
        // The expected address is that of the folder, not of the file, and in canonical form. That
        // matters where the temporary folder is reached through a symbolic link.
        EXPECT_EQ(Fakes.Shell.Launched[0],
                  QUrl::fromLocalFile(QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath()));
        // The question before reminders can be turned off.
        ASSERT_TRUE(dialog.chkWarn->isEnabled());
        // Clicks four pixels from the left edge, on the tick mark. Without a position QTest clicks
        // the centre of the widget, which in a wide check box may lie beyond its label and do
        // nothing.
        QTest::mouseClick(dialog.chkWarn, Qt::LeftButton, {}, QPoint(4, dialog.chkWarn->height() / 2));
        EXPECT_FALSE(dialog.chkWarn->isChecked());
        ClickOk(dialog);
    });
    Main->actPreferences->trigger();
    EXPECT_FALSE(App->Context().WarnOutlook);
    QFile ini(App->Context().DataFile("preferences.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Warn=0"));
    Fakes.VerifyAllUsed();
}

// The default appointment time typed as people type it, over the time the
// box shows (09:00 AM, then each time typed before): that time is stored
// and the reminders written afterwards are at it.
TEST_F(MaintenanceWindowsTest, TheDefaultAppointmentTimeIsTheTimeTypedAndRemindersAreMadeAtIt)
{
    TAppContext& context = App->Context();
    context.UseOutlook = true;
    context.WarnOutlook = false;
    // The way the box is reached decides what the typing replaces: Tab enters it from the check
    // box before it, while SelectAll clicks into it and marks the whole text.
    enum class TReach { Tab, SelectAll };
    struct TCase {
        TReach Reach;
        const char* Typed;
        QTime Time;
        const char* Stored;
    };
    // The order counts. Each case opens on the time the one before stored, so a time that was not
    // taken shows up as the older one. The last case must stay at 14:30, because the reminder
    // after the loop is expected at 143000. Times without AM or PM are read by the 24-hour clock,
    // so 14:30 is stored as 2:30:00 PM.
    const TCase cases[] = {
        {TReach::SelectAll, "02:30 PM", QTime(14, 30), "AppTime=2:30:00 PM"},
        {TReach::SelectAll, "10:15 AM", QTime(10, 15), "AppTime=10:15:00 AM"},
        {TReach::SelectAll, "2:30 PM", QTime(14, 30), "AppTime=2:30:00 PM"},
        {TReach::Tab, "8:05", QTime(8, 5), "AppTime=8:05:00 AM"},
        {TReach::SelectAll, "14:30", QTime(14, 30), "AppTime=2:30:00 PM"},
        {TReach::Tab, "02:30 AM", QTime(2, 30), "AppTime=2:30:00 AM"},
        {TReach::Tab, "02:30 PM", QTime(14, 30), "AppTime=2:30:00 PM"},
        {TReach::Tab, "09:45", QTime(9, 45), "AppTime=9:45:00 AM"},
        {TReach::Tab, "14:30", QTime(14, 30), "AppTime=2:30:00 PM"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
            ASSERT_TRUE(ShowActive(dialog));
            QTest::mouseClick(dialog.pagPreferences->tabBar(), Qt::LeftButton, {},
                              dialog.pagPreferences->tabBar()->tabRect(1).center());
            QTimeEdit* box = dialog.edtTime;
            // Tab is pressed on the box that comes before the time in the tab order, so the time
            // box gets focus as it does from the keyboard. The assertion on hasFocus() below fails
            // if that order changes.
            if (c.Reach == TReach::Tab) {
                dialog.chkUseO->setFocus();
                QTest::keyClick(dialog.chkUseO, Qt::Key_Tab);
            } else {
                QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            }
            ASSERT_TRUE(box->hasFocus());
            QTest::keyClicks(box, QString::fromLatin1(c.Typed));
            // Read before OK, so a failure here lies with the typing and a failure after trigger()
            // with the storing. Only hours and minutes are compared.
            EXPECT_EQ(box->time().toString(QStringLiteral("hh:mm")), c.Time.toString(QStringLiteral("hh:mm")));
            // Takes the picture for the first case only. Comparing addresses works because c is a
            // reference into the array; with a copy it would never match.
            if (&c == &cases[0]) {
                EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "preferences-typed-time"));
            }
            ClickOk(dialog);
        });
        Main->actPreferences->trigger();
        // The context keeps the time as a fraction of a day. 14:30 is 870 minutes, stored as about
        // 0.604167, and multiplying by 24 * 60 gives 870 again; the tolerance takes up the
        // rounding of the fraction.
        EXPECT_NEAR(context.AppointmentTime * 24 * 60, c.Time.hour() * 60 + c.Time.minute(), 1e-6);
        QFile ini(context.DataFile("preferences.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains(c.Stored));
    }
    TBusinessCalendar calendar(context);
    TStaffReminders reminders(*DM, calendar);
    // No time is passed here. The reminder takes the default one from the context, which the last
    // case of the loop left at 14:30.
    reminders.AddStartDateReminder(1, QStringLiteral("Ann Lee"), QDate(2009, 6, 1));
    QFile file(BusinessCalendarFile(context));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("20090601T143000")) << "made at the time typed last";
    Fakes.VerifyAllUsed();
}

// A letter or a sign typed into the default appointment time ("x", "q",
// "#"), after Tab, a click on the hours or select-all, is refused with the
// note the box gives a digit that makes no time; the time typed around it
// goes in and is the one stored.
TEST_F(MaintenanceWindowsTest, ALetterTypedIntoTheAppointmentTimeIsRefusedWithANote)
{
    TAppContext& context = App->Context();
    const QString note = QStringLiteral("Please enter a time such as 9:30 AM or 14:30.");
    enum class TReach { Tab, ClickOnHours, SelectAll };
    struct TCase {
        TReach Reach;
        const char* Typed;
        QTime Time;
    };
    // What is left once the refused character is dropped gives the expected time. "2x:45 PM"
    // becomes 2:45 PM, or 14:45, and "11:2x0 AQM" becomes 11:20 AM. A lone "x" or "q" leaves the
    // 9:00 the box opened with.
    const TCase cases[] = {
        {TReach::Tab, "x", QTime(9, 0)},
        {TReach::ClickOnHours, "q", QTime(9, 0)},
        {TReach::SelectAll, "10q:30", QTime(10, 30)},
        {TReach::Tab, "2x:45 PM", QTime(14, 45)},
        {TReach::ClickOnHours, "08:1#5", QTime(8, 15)},
        {TReach::SelectAll, "11:2x0 AQM", QTime(11, 20)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // 9.0 / 24 is 0.375 of a day, nine in the morning. It is set again for each case because
        // OK stores the time typed: without it the "2x:45 PM" case would open on the 10:30 of the
        // case before and fail the check for "09:00 AM".
        context.AppointmentTime = 9.0 / 24;
        Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
            ASSERT_TRUE(ShowActive(dialog));
            QTest::mouseClick(dialog.pagPreferences->tabBar(), Qt::LeftButton, {},
                              dialog.pagPreferences->tabBar()->tabRect(1).center());
            QTimeEdit* box = dialog.edtTime;
            QLineEdit* edit = box->findChild<QLineEdit*>();
            ASSERT_EQ(edit->text(), QStringLiteral("09:00 AM"));
            switch (c.Reach) {
            case TReach::Tab:
                dialog.chkUseO->setFocus();
                QTest::keyClick(dialog.chkUseO, Qt::Key_Tab);
                break;
            // In "09:00 AM" character 1 lies in the hours and character 4, used for SelectAll
            // below, in the minutes. The select-all case thus starts outside the section that its
            // typing begins with.
            case TReach::ClickOnHours: ClickOnCharacter(edit, 1, dialog.chkUseO); break;
            case TReach::SelectAll:
                ClickOnCharacter(edit, 4, dialog.chkUseO);
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                break;
            }
            ASSERT_TRUE(box->hasFocus());
            QTest::keyClicks(box, QString::fromLatin1(c.Typed));
            // Asked after the whole text has been typed. In "10q:30" valid characters follow the
            // refused one, so the note has to outlast them.
            EXPECT_EQ(ui::TypingNotice(box), note);
            EXPECT_EQ(box->time(), c.Time);
            if (&c == &cases[0]) {
                EXPECT_TRUE(SaveWindowPicture(GrabWithNotes(dialog), QStringLiteral("preferences-time-letter-refused")));
            }
            ClickOk(dialog);
        });
        Main->actPreferences->trigger();
        EXPECT_NEAR(context.AppointmentTime * 24 * 60, c.Time.hour() * 60 + c.Time.minute(), 1e-6);
    }
    Fakes.VerifyAllUsed();
}

// One visit to the dialog with three jobs: a backup stopped while copying, the same backup
// finished, and a restore from a file that is no backup. The dialog must stay usable after the
// first and the third.
TEST_F(MaintenanceWindowsTest, BackupWithStopThenARestoreOfABadFileIsRefused)
{
    auto& messages = Fakes.Messages;
    const QString backup = Path("home") + "/Tessaline Backup 05-03-09.zxb";
    const QString bad = Path("home") + "/bad.zxb";
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a backup");
    // Closed before the dialog opens, so that the text has left the buffer and is what the restore
    // finds in the file.
    file.close();
    Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Database Maintenance");
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "database-maintenance"));
        // Cancelled while copying: no file under the chosen name.
        Fakes.FileDialogs.Answer(backup);
        // Kept in a pointer so that it can be ended before the second backup. Left in place, its
        // OnStep would cancel that one as well.
        auto watch = std::make_unique<TProgressWatch>();
        watch->OnStep = [](TProgressDialog& progress, int permille) {
            // Steps at 0 are let pass, so the cancel comes when part of the copy is done. Steps
            // that follow the click find the button disabled or the dialog finished, and a
            // disabled button is not clicked again.
            if (permille > 0 && progress.butCancel->isEnabled()) {
                EXPECT_EQ(progress.windowTitle(), "Database Maintenance");
                EXPECT_TRUE(SaveScreenshot(progress.grab().toImage(), "database-maintenance-copying"));
                ClickCancel(progress);
            }
        };
        dialog.butBackup->click();
        // Nothing may stand under the chosen name after a stop: half a copy there would look like
        // a backup.
        EXPECT_FALSE(QFile::exists(backup));
        ASSERT_EQ(watch->Shown.size(), 1u);
        EXPECT_TRUE(watch->Shown[0].startsWith("Database Maintenance: Saving the backup ")) << watch->Shown[0].toStdString();
        watch.reset();
        Fakes.FileDialogs.Answer(backup);
        dialog.butBackup->click();
        EXPECT_TRUE(QFile::exists(backup));
        // Restore: asked twice, then the file is looked at before anything changes.
        messages.Answer(ui::mrYes);
        Fakes.FileDialogs.Answer(bad);
        messages.Answer(ui::mrYes);
        dialog.butRestore->click();
        // The refusal must leave the program working: the database still connected and the
        // documents query still open.
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->qryUserDocs.Active());
        dialog.butClose->click();
    });
    Main->actDBMaintenance->trigger();
    // Two requests to save, for the stopped and the finished backup, and one to open. This is why
    // the request at index 2 is the restore's.
    ASSERT_EQ(Fakes.FileDialogs.Asked.size(), 3u);
    const ui::TFileDialogRequest& save = Fakes.FileDialogs.Asked[0].Request;
    EXPECT_EQ(save.Title, "Enter the name for the backup file");
    EXPECT_EQ(save.FileName, "Tessaline Backup 05-03-09.zxb");
    EXPECT_EQ(save.InitialDir, App->Context().DocumentsFolder);
    EXPECT_EQ(save.Filter, "Corvantis Tessaline Backup (*.zxb)|*.zxb");
    EXPECT_EQ(Fakes.FileDialogs.Asked[2].Request.Title, "Select the backup file");
    const std::vector<std::string> shown = MessageTexts();
    // Saved, warned, asked, refused. The stopped backup adds no message, or the indexes below
    // would shift by one.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "Tessaline backup file saved.");
    EXPECT_EQ(shown[1], "WARNING: This operation will replace all your current data. Are you sure you want to "
                        "restore the databases?");
    EXPECT_EQ(shown[2], "Restore the files? All your data will be replaced.");
    // A stray Enter on either question replaces nothing.
    for (std::size_t question : {1u, 2u})
        EXPECT_EQ(AnswerByEnter(messages.Shown[question]), ui::mrNo) << shown[question];
    // rfind with position 0 looks at the start of the text only, so this means "begins with". The
    // path that follows is left out of the comparison.
    EXPECT_EQ(shown[3].rfind("The file ", 0), 0u) << shown[3];
    EXPECT_NE(shown[3].find("is not a Tessaline backup"), std::string::npos) << shown[3];
    // A copy in progress has a name ending in .part; neither the stopped nor the finished backup
    // may leave one behind.
    EXPECT_EQ(QDir(Path("home")).entryList({"*.part"}, QDir::Files), QStringList{});
    Fakes.VerifyAllUsed();
}

// A backup over a file of that name asks first: Enter on the program's own
// box answers No and the file stays as it was.
TEST_F(MaintenanceWindowsTest, ABackupOverAnExistingFileAsksAndEnterKeepsTheFile)
{
    const QString backup = Path("home") + "/Tessaline Backup 05-03-09.zxb";
    WriteFileBytes(backup.toStdString(), "last week's backup");
    Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
        Fakes.FileDialogs.Answer(backup);
        // Lets the question appear in the program's own box and presses Return there. A scripted
        // answer would give No whatever the default button was, and would prove nothing about
        // Enter.
        AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
        dialog.butBackup->click();
        dialog.butClose->click();
    });
    Main->actDBMaintenance->trigger();
    ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
    EXPECT_EQ(Fakes.Messages.Shown[0].Text,
              QDir::toNativeSeparators(backup) + QStringLiteral(" already exist, replace?"));
    EXPECT_EQ(Fakes.Messages.Shown[0].DefaultResult, ui::mrNo);
    // The old bytes must still be there, so the file may not be emptied or opened for writing
    // before the question is answered.
    EXPECT_EQ(FileBytes(backup.toStdString()), "last week's backup");
    Fakes.VerifyAllUsed();
}

// Encodes a plain 80 by 60 picture as PNG in memory. The branding and logo columns then hold data
// that can be decoded, and different colours tell the pictures apart on a screenshot.
QByteArray Picture(const QColor& colour)
{
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

rtl::VariantBytes Bytes(const QByteArray& bytes)
{
    return rtl::VariantBytes(bytes.begin(), bytes.end());
}

// Looks at the same box twice, first with neither branding nor packages in the database, then with
// both, and ends with the splash of a new start. The plain look has to come first, because the
// tables made in between stay in the database.
TEST_F(MaintenanceWindowsTest, AboutBoxPlainAndBrandedWithItsPackages)
{
    Fakes.Modal.Expect<TAbout>([&](TAbout& dialog) {
        EXPECT_EQ(dialog.lblVersion->text(), "Tessaline 6.2");
        EXPECT_EQ(dialog.lblName->text(), QString::fromUtf8("Harbour Caf\u00e9"));
        EXPECT_EQ(dialog.lblABN->text(), "ABN: 51 824 753 556");
        EXPECT_EQ(dialog.pagAbout->indexOf(dialog.tbsPacks), -1) << "no Industries, no package page";
        EXPECT_EQ(dialog.pagAbout->tabText(0), "Contact");
        // isVisibleTo(&dialog) tells whether the panel would show if the dialog did, so the answer
        // does not depend on the dialog being on screen.
        EXPECT_FALSE(dialog.panBrindlemoor->isVisibleTo(&dialog));
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "about"));
        dialog.butOK->click();
    });
    Main->mnuAbout->trigger();

    // Branding and an installed package.
    CreateCustomTable(*DM);
    WriteBranding(*DM, {Bytes(Picture(Qt::darkBlue)), Bytes(Picture(Qt::darkGreen)), std::nullopt});
    // The statement has no WHERE and fills the rows Custom already has. With an empty table it
    // would change nothing, without an error, so it must come after the branding is written.
    DM->ExecSQLText(DM->qryTemp, "UPDATE Custom SET CustomBrindlemoorName=:Name, CustomBrindlemoorPhone=:Phone",
                    {TSqlParam::Text("Name", "Jo Adviser"), TSqlParam::Text("Phone", "02 9999 0000")});
    CreatePackageTables(*DM);
    // The row carries the ABN of the business that is open. Type '0' is the value the grid shows
    // in its third column as "Industry Package".
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO Industries (IndustryABN, IndustryName, IndustryVersion, IndustryLogo, IndustryType) "
                    "VALUES (:ABN, 'Hospitality', '2.1', :Logo, '0')",
                    {TSqlParam::Text("ABN", App->Context().BusinessABN), TSqlParam::Blob("Logo", Bytes(Picture(Qt::red)))});
    Fakes.Modal.Expect<TAbout>([&](TAbout& dialog) {
        EXPECT_TRUE(dialog.panBrindlemoor->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.lblBrindlemoorName->text(), "Jo Adviser");
        EXPECT_EQ(dialog.lblBrindlemoorPhone->text(), "02 9999 0000");
        EXPECT_EQ(dialog.pagAbout->tabText(dialog.pagAbout->indexOf(dialog.tbsContact)), "Contact Info");
        EXPECT_TRUE(dialog.imgAbout->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.imgLogo->isVisibleTo(&dialog));
        // The counterpart of the -1 above: the page is part of the tabs once a package is
        // installed.
        EXPECT_NE(dialog.pagAbout->indexOf(dialog.tbsPacks), -1);
        ASSERT_EQ(dialog.grdPacks->rowCount(), 1);
        EXPECT_EQ(dialog.grdPacks->item(0, 0)->text(), "Hospitality");
        EXPECT_EQ(dialog.grdPacks->item(0, 2)->text(), "Industry Package");
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "about-branded"));
        dialog.pagAbout->setCurrentWidget(dialog.tbsPacks);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "about-packages"));
    });
    Main->mnuAbout->trigger();

    // The splash of the next start shows the adviser and the package logo.
    Stop();
    {
        // The probe writes to the database file while the program is stopped. The braces end its
        // life before Start(), so its connection is gone when the program opens the file.
        TDatabaseProbe probe(DatabaseFile());
        // The blanks around the name are part of the test: the splash is expected to show
        // "Partnering with Acme Partners" without them.
        probe.Exec("INSERT INTO SubCategories (SubCategoriesID, SubCategoriesName, SubCategoriesCat) VALUES (990, "
                   "'  Acme Partners ', 'BRA')");
    }
    ASSERT_TRUE(Start());
    // Fetched after Start(), since a pointer taken before Stop() would belong to the run that has
    // ended.
    TSplash* splash = App->Splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->panBrindlemoor->isVisible());
    EXPECT_FALSE(splash->lblNotice->isVisible());
    EXPECT_EQ(splash->lblBrindlemoorName->text(), "Jo Adviser");
    EXPECT_TRUE(splash->shpCover->isVisible());
    EXPECT_EQ(splash->lblPartner->text(), "Partnering with Acme Partners");
    EXPECT_TRUE(splash->lblPartner->isVisible());
    EXPECT_TRUE(SaveScreenshot(splash->grab().toImage(), "splash-branded"));
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, APlainSplashHasNoPartnerForABlankName)
{
    Stop();
    {
        TDatabaseProbe probe(DatabaseFile());
        // Three spaces leave nothing once trimmed. Such a row must count as no partner, or the
        // splash would show the words before the name and nothing after them.
        probe.Exec("INSERT INTO SubCategories (SubCategoriesID, SubCategoriesName, SubCategoriesCat) VALUES (990, "
                   "'   ', 'BRA')");
    }
    ASSERT_TRUE(Start());
    TSplash* splash = App->Splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->lblPartner->isVisible());
    EXPECT_FALSE(splash->panBrindlemoor->isVisible());
    EXPECT_FALSE(splash->shpCover->isVisible());
    EXPECT_TRUE(splash->lblNotice->isVisible());
}

// Opens the window with its built-in links, then again with the links of a package. Launched keeps
// counting over both visits: one page from the first and one from the second make two.
TEST_F(MaintenanceWindowsTest, AdviceOpensWebAddressesOnly)
{
    Fakes.Modal.Expect<TAdvice>([&](TAdvice& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Tessaline Reference Guide");
        ASSERT_EQ(dialog.lbAdvice->count(), 8);
        EXPECT_EQ(dialog.lbAdvice->item(0)->text(), "Need Advice?");
        EXPECT_EQ(dialog.lbAdvice->item(7)->text(), "Coaching Services");
        // lbLinks runs parallel to the rows of the list, so the address at index 1 is the one that
        // Go opens for row 1.
        EXPECT_TRUE(dialog.lbLinks.at(1).endsWith("/ir.htm"));
        EXPECT_EQ(dialog.lbAdvice->currentRow(), 0);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "advice"));
        dialog.lbAdvice->setCurrentRow(1);
        dialog.butGo->click();
    });
    Main->actAdvice->trigger();
    ASSERT_EQ(Fakes.Shell.Launched.size(), 1u);
    EXPECT_TRUE(Fakes.Shell.Launched[0].toString().endsWith("/ir.htm"));

    // A package's links replace them; a local file or a script is refused.
    CreatePackageTables(*DM);
    // Three kinds of address, of which only the http one may be launched. They are stored under
    // ABN '1', which is not the business that is open, and the window lists them all the same.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "http://example.org/award"})
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO Links (LinkABN, LinkPackID, LinkDescription, LinkURL) VALUES "
                                     "('1', 1, 'Link', :URL)",
                        {TSqlParam::Text("URL", url)});
    Fakes.Modal.Expect<TAdvice>([&](TAdvice& dialog) {
        ASSERT_EQ(dialog.lbAdvice->count(), 3);
        for (int row = 0; row < 3; ++row) {
            dialog.lbAdvice->setCurrentRow(row);
            dialog.butGo->click();
        }
    });
    Main->actAdvice->trigger();
    ASSERT_EQ(Fakes.Shell.Launched.size(), 2u);
    EXPECT_EQ(Fakes.Shell.Launched[1].toString(), "http://example.org/award");
    // One message for each refused address, in row order. The web page, in the last row, adds
    // none.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{
                                  "The address \"file:///etc/passwd\" is not a web page and was not opened.",
                                  "The address \"javascript:alert(1)\" is not a web page and was not opened."}));
    Fakes.VerifyAllUsed();
}

// Follows two things that can differ: the business that is current, held in the context, and the
// one marked as selected in Companies. Removing the sample depends on the first of them.
TEST_F(MaintenanceWindowsTest, SwitchingBusinessesAndRemovingTheSample)
{
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('22 222 222 222', "
                                 "'Second Shop')");
    const auto choose = [&](const QString& name) {
        ChooseBusiness(name);
        // Three entries: the business the fixture starts with, the sample, and the shop inserted
        // above.
        EXPECT_EQ(Businesses, 3);
    };
    choose("Second Shop");
    EXPECT_EQ(App->Context().BusinessABN, "22 222 222 222");
    EXPECT_EQ(Main->windowTitle(), "Brindlemoor Tessaline - Second Shop");
    EXPECT_EQ(Column("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1"),
              std::vector<std::string>{"22 222 222 222"});
    // The new shop's row was given an ABN and a name only, so this folder is the default and not
    // something read from its settings.
    EXPECT_EQ(App->Context().DocumentsFolder, Path("home") + "/My Tessaline files");

    // The sample is made current but never marked; it cannot be removed while current.
    choose("Sample Business");
    EXPECT_EQ(App->Context().BusinessABN, "0");
    EXPECT_EQ(Column("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1"),
              std::vector<std::string>{"22 222 222 222"});
    // No answer is queued for this one: while the sample is current the program refuses with a
    // message and does not get as far as the question.
    Main->DeleteSampleDatabase1->trigger();
    choose("Second Shop");
    // A stray Enter on the question, on the program's own box, removes nothing.
    AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    Main->DeleteSampleDatabase1->trigger();
    EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
    EXPECT_EQ(Column("SELECT CompaniesABN FROM Companies WHERE CompaniesABN='0'"), std::vector<std::string>{"0"});
    Fakes.Messages.Answer(ui::mrYes);
    Main->DeleteSampleDatabase1->trigger();
    // Triggered a second time on purpose. The sample is gone by now, so the program says so
    // without asking again.
    Main->DeleteSampleDatabase1->trigger();
    // Five messages from four triggers: the refusal, the question left by Enter, the question
    // answered Yes with its confirmation, and the notice that nothing is left to delete.
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Your current database is \"Sample Database\". Please change to another one "
                                        "using System - Change Database and try again.",
                                        "Are you sure? All sample forms and staff records will be removed",
                                        "Are you sure? All sample forms and staff records will be removed",
                                        "Sample Database deleted.", "The Sample Database was already deleted"}));
    EXPECT_EQ(Column("SELECT CompaniesABN FROM Companies WHERE CompaniesABN='0'"), std::vector<std::string>{});
    EXPECT_EQ(Column("SELECT StaffABN FROM Staff WHERE StaffABN='0'"), std::vector<std::string>{});
    Fakes.VerifyAllUsed();
}

// Each step changes the data by a different route, then compares the tree and the help view with
// what they showed at the start. They match only if the window reads its data again after that
// step.
TEST_F(MaintenanceWindowsTest, TheMainWindowFollowsPackagesRestoresAndBusinesses)
{
    const std::string harbour = App->Context().BusinessABN;
    const QStringList shipped = TreeTexts();
    ASSERT_EQ(Main->TreeTag(), 2);
    ASSERT_FALSE(shipped.isEmpty());
    const QString shippedHelp = Main->HelpDocument().PlainText();
    const QString backup = Path("home") + "/before.zxb";
    // Made by calling the function itself, since only the restore matters here. It is taken before
    // the package goes in, so restoring it has to remove the package's documents and overview.
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);

    // A package brings its library into the tree and its overview into the help view.
    const std::string package = WritePackage(Path("home"), "hospitality.ndp", {});
    Fakes.Modal.Expect<TInstallPackage>([&](TInstallPackage& dialog) {
        Fakes.FileDialogs.Answer(QString::fromStdString(package));
        dialog.butBrowse->click();
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "install-package"));
        // Queued after Browse and before Install, whose question it answers.
        Fakes.Messages.Answer(ui::mrYes);
        dialog.butInstall->click();
    });
    Main->actInstallPackage->trigger();
    EXPECT_TRUE(TreeTexts().contains("Kitchen sheet 0 v1.0")) << TreeTexts().join(" | ").toStdString();
    EXPECT_EQ(Main->HelpDocument().PlainText().trimmed(), "overview");

    // The restore takes both back.
    RestoreThroughTheDialog(backup);
    EXPECT_EQ(TreeTexts(), shipped);
    EXPECT_EQ(Main->HelpDocument().PlainText(), shippedHelp);

    // Another business shows its own documents and name.
    AddCompanyDocument("0", "AF: The sample's own");
    ChooseBusiness("Sample Business");
    EXPECT_TRUE(TreeTexts().contains("AF: The sample's own"));
    EXPECT_EQ(Main->windowTitle(), "Brindlemoor Tessaline - Sample Business");
    ChooseBusiness(QString::fromUtf8("Harbour Caf\u00e9"));
    // Equality with the first list also shows that the sample's own document is not listed under
    // another business.
    EXPECT_EQ(TreeTexts(), shipped);
    EXPECT_EQ(Main->windowTitle(), QString::fromUtf8("Brindlemoor Tessaline - Harbour Caf\u00e9"));

    // The sample's removal reads the tree again too.
    AddCompanyDocument(harbour, "AF: Added behind the window");
    // Shows that the row has not reached the tree yet. Otherwise the check after the removal would
    // prove nothing.
    EXPECT_FALSE(TreeTexts().contains("AF: Added behind the window"));
    Fakes.Messages.Answer(ui::mrYes);
    // Allowed without a change of business, because the sample stopped being current when Harbour
    // Café was chosen above.
    Main->DeleteSampleDatabase1->trigger();
    EXPECT_TRUE(TreeTexts().contains("AF: Added behind the window"));
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, EnterInTheAdviceListOpensThePageOnce)
{
    Fakes.Modal.Expect<TAdvice>([&](TAdvice& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        ASSERT_TRUE(dialog.lbAdvice->hasFocus());
        QTest::keyClick(dialog.lbAdvice, Qt::Key_Down);
        QTest::keyClick(dialog.lbAdvice, Qt::Key_Return);
        // Return in a list can both activate the row and press the dialog's default button.
        // Exactly one launch shows that only one of the two opened the page.
        ASSERT_EQ(Fakes.Shell.Launched.size(), 1u);
        EXPECT_TRUE(Fakes.Shell.Launched[0].toString().endsWith("/ir.htm"));
        // A double click opens the page under the mouse, once.
        QListWidgetItem* item = dialog.lbAdvice->item(2);
        const QPoint at = dialog.lbAdvice->visualItemRect(item).center();
        // A double click begins with a single one, so that is sent first. The count going from 1
        // to 2 over both shows that the single click opens nothing.
        QTest::mouseClick(dialog.lbAdvice->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dialog.lbAdvice->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(Fakes.Shell.Launched.size(), 2u);
        EXPECT_TRUE(Fakes.Shell.Launched[1].toString().endsWith("/recruit.htm"));
        dialog.butClose->click();
    });
    Main->actAdvice->trigger();
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, TheLicenceTermsPrintAfterAnEarlierPrintWasCancelled)
{
    // The flag lives in the shared context and is still set from an earlier print. The new print
    // has to deliver its sheets in spite of it.
    App->Context().PrintCancelled = true;
    Fakes.Modal.Expect<TEULA>([&](TEULA& dialog) {
        dialog.butPrint->click();
        dialog.butClose->click();
    });
    Main->actEULA->trigger();
    ASSERT_GE(Pages.Sheets.size(), 1u);
    EXPECT_TRUE(Pages.Sheets[0].Text.contains("Software License Terms And Conditions"));
}

// The ids the calendar file holds, in file order.
QStringList CalendarIds(const QString& file)
{
    QFile f(file);
    // A file that cannot be opened looks the same here as a calendar without events.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList ids;
    // Splitting at the line feed leaves the carriage return on each line, and trimmed() removes
    // it. mid(4) skips the four characters of "UID:".
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("UID:"))
            ids << QString::fromUtf8(line.mid(4).trimmed());
    return ids;
}

// Compares the calendar at the backup with the one after the restore. In between one event is
// added and one removed, so a calendar left alone and a calendar only added to would both fail.
TEST_F(MaintenanceWindowsTest, ARestoreRewritesTheCalendarFromTheRestoredData)
{
    TAppContext& context = App->Context();
    TBusinessCalendar calendar(context);
    TStaffReminders reminders(*DM, calendar);
    // Puts a member directly into Staff and gives back the new id. The id is read straight after
    // the insert, before another row can be added.
    const auto addMember = [&](const std::string& first) {
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName, StaffStartDate) VALUES (:ABN, "
                        "'Lee', :F, :Start)",
                        {TSqlParam::Text("ABN", context.BusinessABN), TSqlParam::Text("F", first),
                         TSqlParam::Date("Start", DateValue(QDate(2009, 6, 1)))});
        return LastInsertedStaffId(*DM);
    };
    const std::int32_t ann = addMember("Ann");
    const QString annStart = reminders.AddStartDateReminder(ann, QStringLiteral("Ann Lee"), QDate(2009, 6, 1));
    const QString file = BusinessCalendarFile(context);
    ASSERT_EQ(CalendarIds(file), QStringList{annStart});
    // The inode number is kept to compare after the restore.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    const QString backup = Path("home") + "/reminders.zxb";
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);

    // After the backup: Bob joins, Ann's start reminder goes.
    const std::int32_t bob = addMember("Bob");
    const QString bobBirthday = reminders.AddBirthdayReminder(bob, QStringLiteral("Bob Lee"), QDate(1990, 2, 3));
    reminders.RemoveReminders(ann, "STD");
    ASSERT_EQ(CalendarIds(file), QStringList{bobBirthday});

    RestoreThroughTheDialog(backup);
    EXPECT_EQ(MessageTexts().back(), "The backup files were restored.");
    // The calendar holds what the restored data records, in the same file.
    EXPECT_EQ(CalendarIds(file), QStringList{annStart});
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
    // The same inode means the file was written in place. Replacing it by a renamed new file would
    // give the same contents but another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    Fakes.VerifyAllUsed();
}

// Each event of the calendar file by its UID: its properties but the
// stamp of its writing, each "NAME:value" (folded lines joined).
std::map<QString, QStringList> CalendarEntries(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // iCalendar breaks a long line with CRLF and a space. These breaks are taken out before the
    // text is split; otherwise the tail of a long summary would count as a property of its own.
    const QString text = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n "), QString());
    std::map<QString, QStringList> events;
    QString uid;
    QStringList properties;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Starting afresh here drops the lines gathered before the event, such as the calendar's
        // own header.
        if (line == QLatin1String("BEGIN:VEVENT")) {
            uid.clear();
            properties.clear();
        } else if (line.startsWith(QLatin1String("UID:"))) {
            uid = line.mid(4);
        } else if (line == QLatin1String("END:VEVENT")) {
            // Sorted so that two files compare equal whatever order the properties were written
            // in. If two events shared a UID the later one would replace the earlier.
            properties.sort();
            events[uid] = properties;
        } else if (!line.startsWith(QLatin1String("DTSTAMP")) && !line.startsWith(QLatin1String("BEGIN:")) &&
                   !line.startsWith(QLatin1String("END:"))) {
            properties << line;
        }
    }
    return events;
}

// Each event of the calendar file by its UID: "SUMMARY|DTSTART".
std::map<QString, QString> Events(const QString& file)
{
    std::map<QString, QString> events;
    for (const auto& [uid, properties] : CalendarEntries(file)) {
        QString summary, start;
        for (const QString& line : properties)
            if (line.startsWith(QLatin1String("SUMMARY:")))
                summary = line.mid(8);
            else if (line.startsWith(QLatin1String("DTSTART")))
                start = line.mid(line.indexOf(QLatin1Char(':')) + 1);
        events[uid] = summary + QLatin1Char('|') + start;
    }
    return events;
}

// The events as a failure prints them: "UID: property; property ...".
std::map<std::string, std::string> Readable(const std::map<QString, QStringList>& events)
{
    // Both sides of a comparison are turned into std::string, which GoogleTest prints as plain
    // text.
    std::map<std::string, std::string> readable;
    for (const auto& [uid, properties] : events)
        readable[uid.toStdString()] = properties.join(QStringLiteral("; ")).toStdString();
    return readable;
}

// How many events of the calendar file have that summary.
int WithSummary(const QString& file, const QString& summary)
{
    int count = 0;
    // Looks for the whole property, not a part of it. "Bob Kerr: Probation Due Date" is therefore
    // not counted for "Bob Kerr: One Week to Probation Due Date".
    for (const auto& [uid, properties] : CalendarEntries(file))
        count += properties.contains(QStringLiteral("SUMMARY:") + summary) ? 1 : 0;
    return count;
}

// Builds a calendar from several sources: started members, members who left, a birthday and a
// reminder naming two people. It then changes the data, restores, and compares event by event.
// Recovering Bob afterwards shows that the restored records can still be used to make reminders
// without doubling them.
TEST_F(MaintenanceWindowsTest, ARestoredCalendarIsTheOneAtBackupAndARecoverWritesEachReminderOnce)
{
    TAppContext& context = App->Context();
    context.UseOutlook = true;
    context.WarnOutlook = false;
    TBusinessCalendar calendar(context);
    TStaffReminders reminders(*DM, calendar);
    // Members started through the staff wizards' commit, with critical dates.
    const auto started = [&](const char* first, const QDate& start, int probation, int review) {
        // An offer carries both an index and its text. Both are taken from the same table entry,
        // so they cannot disagree; an index outside the table is not caught here.
        TStaffOffer offer = PassingWagesOffer(QString::fromLatin1(first), QStringLiteral("Kerr"), start);
        offer.ProbationIndex = probation;
        offer.ProbationText = QString::fromLatin1(ProbationPeriods[static_cast<std::size_t>(probation)]);
        offer.ReviewIndex = review;
        offer.ReviewText = QString::fromLatin1(ReviewSchedules[static_cast<std::size_t>(review)]);
        return AddToSFM(*DM, reminders, offer, -1, [] { return true; });
    };
    // Ann, reviewed every three months, with her birthday from the record sheet.
    const std::int32_t ann = started("Ann", QDate(2009, 3, 16), 1, 0);
    // The date goes into the staff record as well as into the reminder below.
    UpdateStaffColumn(*DM, ann, "StaffDateOfBirth", TSqlParam::Date("Birth", DateValue(QDate(1980, 5, 5))));
    reminders.AddBirthdayReminder(ann, QStringLiteral("Ann Kerr"), QDate(1980, 5, 5));
    // Bob was to start next month, reviewed yearly; he leaves first.
    const std::int32_t bob = started("Bob", QDate(2009, 4, 1), 7, 2);
    // Cy started last year; leaving keeps his past start and probation as a record.
    const std::int32_t cy = started("Cy", QDate(2008, 6, 2), 7, 1);
    const auto terminate = [&](std::int32_t id, const QDate& day) {
        JourneyThroughFileManager([&](TfrmSFM& sfm) {
            sfm.SetPage(0);
            sfm.LocateOnPage(id);
            // Queued from within the file manager's script, just before the click that opens this
            // dialog. The confirmation is queued inside it because the question follows its OK.
            Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& dialog) {
                dialog.cal->setSelectedDate(day);
                Fakes.Messages.Answer(ui::mrYes);
                QTest::mouseClick(dialog.butOK, Qt::LeftButton);
            });
            QTest::mouseClick(sfm.butTerminate, Qt::LeftButton);
        });
    };
    // Bob leaves on the very day he was to start, so his start date is dropped from the calendar,
    // as checked below. Cy leaves today, after a start long past, and keeps his.
    terminate(bob, QDate(2009, 4, 1));
    terminate(cy, Fakes.Clock.Today());
    reminders.AddComplianceReminder({QStringLiteral("Ann Kerr"), QStringLiteral("Bob Kerr")});

    const QString file = BusinessCalendarFile(context);
    const std::map<QString, QStringList> atBackup = CalendarEntries(file);
    ASSERT_EQ(WithSummary(file, "Performance Review: Ann Kerr"), 1);
    ASSERT_EQ(WithSummary(file, "Tessaline getting compliant reminder!"), 1);
    ASSERT_EQ(WithSummary(file, "Start Date for Cy Kerr"), 1);
    EXPECT_EQ(WithSummary(file, "Start Date for Bob Kerr"), 0);
    // Searched by summary, because the id of a reminder made by the wizard's commit is not handed
    // back here.
    const auto review = std::find_if(atBackup.begin(), atBackup.end(), [](const auto& entry) {
        return entry.second.contains(QStringLiteral("SUMMARY:Performance Review: Ann Kerr"));
    });
    ASSERT_NE(review, atBackup.end());
    // The rule reads as the third Wednesday of every third month, which is how a three-monthly
    // review is written.
    EXPECT_TRUE(review->second.contains(QStringLiteral("RRULE:FREQ=MONTHLY;INTERVAL=3;BYDAY=3WE")))
        << review->second.join(QLatin1Char(' ')).toStdString();
    const QString backup = Path("home") + "/calendar.zxb";
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);

    // Since the backup: Dee joins and is named in a reminder of her own, Ann
    // loses her birthday reminder.
    started("Dee", QDate(2009, 5, 4), 0, 1);
    reminders.AddComplianceReminder({QStringLiteral("Dee Kerr")});
    // Together with Dee's two lines above this makes the calendar differ in both directions:
    // events too many and an event too few.
    reminders.RemoveReminders(ann, ReminderBirthday);

    RestoreThroughTheDialog(backup);
    EXPECT_EQ(MessageTexts().back(), "The backup files were restored.");
    // Compares whole events and not just their number: Dee's must be gone and Ann's birthday back
    // with the same properties. The time stamp of writing is left out by CalendarEntries, since a
    // rewrite changes it.
    EXPECT_EQ(Readable(CalendarEntries(file)), Readable(atBackup));

    // Bob comes back: each of his reminders is in the calendar once. (The
    // restore read the business's preferences again.)
    context.WarnOutlook = false;
    JourneyThroughFileManager([&](TfrmSFM& sfm) {
        // Page 1 lists the staff who have left, and page 0, used for terminating, those still
        // employed.
        sfm.SetPage(1);
        sfm.LocateOnPage(bob);
        Fakes.Messages.Answer(ui::mrYes);
        QTest::mouseClick(sfm.butRecover, Qt::LeftButton);
    });
    EXPECT_EQ(MessageTexts().back(), "Confirm recovering from terminated staff for Bob Kerr?");
    for (const char* summary : {"Start Date for Bob Kerr", "Performance Review: Bob Kerr", "Bob Kerr: Probation Due Date",
                                "Bob Kerr: One Week to Probation Due Date"})
        EXPECT_EQ(WithSummary(file, QString::fromLatin1(summary)), 1) << summary;
    // Four more than at the backup, one for each summary above. A reminder written twice, or one
    // of another member's made again, would raise the number.
    EXPECT_EQ(CalendarEntries(file).size(), atBackup.size() + 4);
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, ARestoredCalendarHoldsTheSubjectsAndTimesTheRemindersWereMadeWith)
{
    TAppContext& context = App->Context();
    context.UseOutlook = true;
    context.WarnOutlook = false;
    // Changes the default through the Preferences window and not in the context alone, so the time
    // is stored as well.
    const auto setAppointmentTime = [&](const QTime& time) {
        Fakes.Modal.Expect<TPreferences>([&](TPreferences& dialog) {
            dialog.edtTime->setTime(time);
            ClickOk(dialog);
        });
        Main->actPreferences->trigger();
    };
    // Comes before the reminders, which take their time from this setting when they are made.
    setAppointmentTime(QTime(10, 30));
    TBusinessCalendar calendar(context);
    TStaffReminders reminders(*DM, calendar);
    // The dates here are the ones passed to the reminder calls below. Record and calendar have to
    // agree, because the restore works from the record.
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName, StaffDateOfBirth, StaffStartDate, "
                    "StaffProbationDateDue, StaffPerformanceReviewMonthDue) VALUES (:ABN, 'Lee', 'Ann', :Birth, "
                    ":Start, :Due, 'February')",
                    {TSqlParam::Text("ABN", context.BusinessABN),
                     TSqlParam::Date("Birth", DateValue(QDate(1990, 2, 3))),
                     TSqlParam::Date("Start", DateValue(QDate(2009, 6, 1))),
                     TSqlParam::Date("Due", DateValue(QDate(2009, 9, 1)))});
    const std::int32_t ann = LastInsertedStaffId(*DM);
    const QString name = QStringLiteral("Ann Lee");
    reminders.AddBirthdayReminder(ann, name, QDate(1990, 2, 3));
    reminders.AddProbationReminder(ann, name, QDate(2009, 9, 1));
    const QString start = reminders.AddStartDateReminder(ann, name, QDate(2009, 6, 1));
    // The month is February and the probation ends on 1 September 2009, so the first review falls
    // in February 2010. That is the 20100201 looked for below.
    reminders.AddPerformanceReviewReminder(ann, name, ReviewMonthCode("February"), QDate(2009, 9, 1),
                                           QDate(2009, 6, 1));
    const QString licence =
        reminders.AddCustomReminder(QStringLiteral("Licence"), QStringLiteral("Renew"), {}, QDate(2009, 7, 1));
    // Stores the id of the custom reminder along with its dates, which ties the calendar event of
    // 1 July to the critical date of 8 July.
    InsertCriticalDate(*DM, ann, {QStringLiteral("Licence"), QDate(2009, 7, 8), QDate(2009, 7, 1),
                                  QStringLiteral("Renew"), licence});

    const QString file = BusinessCalendarFile(context);
    const std::map<QString, QString> made = Events(file);
    // Five calls make six events, since a probation reminder brings a second one a week ahead.
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made.at(start), QStringLiteral("Start Date for Ann Lee|20090601T103000"));
    // A copy of what was made, so that the single event expected to differ can be changed in it
    // further down.
    std::map<QString, QString> expected = made;
    for (const auto& [id, event] : made)
        EXPECT_TRUE(event.endsWith(QLatin1String("T103000"))) << event.toStdString();
    EXPECT_EQ(std::count_if(made.begin(), made.end(),
                            [](const auto& e) { return e.second == "Performance Review: Ann Lee|20100201T103000"; }),
              1);

    const QString backup = Path("home") + "/times.zxb";
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    // Since the backup: the default time changed, the start appointment
    // deleted in the calendar.
    setAppointmentTime(QTime(8, 0));
    // Takes the event out of the calendar only; the member's record still has the start date. The
    // restore therefore has to make this one anew.
    reminders.DeleteItem(start);

    RestoreThroughTheDialog(backup);
    EXPECT_EQ(MessageTexts().back(), "The backup files were restored.");
    // What the calendar held comes back as made; what it lost takes today's time.
    expected[start] = QStringLiteral("Start Date for Ann Lee|20090601T080000");
    // Five events keep the 10:30 they were made with, although the default is 8:00 by now. The
    // deleted one has no earlier time to go by and gets 08:00, the default in force when the
    // restore began and not the 10:30 of the backup.
    EXPECT_EQ(Events(file), expected);
    Fakes.VerifyAllUsed();
}

TEST_F(MaintenanceWindowsTest, LicenceTermsShowAndPrint)
{
    Fakes.Modal.Expect<TEULA>([&](TEULA& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Brindlemoor Tessaline");
        // Compares addresses: the view must show the dialog's own document, not a copy of it.
        EXPECT_EQ(dialog.pvwEULA->Document(), &dialog.wprEULABrindlemoor);
        // Laid out at the window's size, the page fills the view's width.
        dialog.show();
        // The zoom is read after show(), because the view has its real width only once the window
        // is laid out.
        const int fitted = dialog.pvwEULA->Zoom();
        EXPECT_GT(fitted, 50);
        dialog.resize(dialog.width() + 200, dialog.height());
        // Lets the resize and the new layout reach the view. Without it the zoom could still be
        // the old one.
        QCoreApplication::processEvents();
        EXPECT_GT(dialog.pvwEULA->Zoom(), fitted);
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "licence"));
        dialog.butPrint->click();
        dialog.butClose->click();
    });
    Main->actEULA->trigger();
    ASSERT_GE(Pages.Sheets.size(), 1u);
    EXPECT_TRUE(Pages.Sheets[0].Text.contains("Software License Terms And Conditions"));
    Fakes.VerifyAllUsed();
}

} // namespace
