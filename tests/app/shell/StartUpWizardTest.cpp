// The start-up staff wizard in the started program, opened from the main
// window's action and walked by script: the staff form's checks, the
// letter of offer merged with the typed values, Print All, Finish storing
// the member with critical dates and reminders and the merged letter, a
// missing master letter, and Cancel on every step.
#include "ShellTestSupport.h"
#include "StaffTestSupport.h"

#include "RtfReader.h"
#include "TypingNotice.h"
#include "WindowScreenshots.h"
#include "UiTestSupport.h"
#include "UiText.h"
#include "WPDocument.h"
#include "frmCriticalDate.h"
#include "frmDocsPreview.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmSimpleEditor.h"
#include "DocumentPrinter.h"
#include "PrintJob.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDateEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture for the tests below. Each one starts the program, hands Run a script that plays the user
// inside the modal wizard, and looks at the database only after Run has returned, when the dialog
// is closed. Replies to message boxes, print dialogs and nested dialogs are queued in Fakes before
// the click that brings them up.
class StartUpWizardTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        // Points the base fixture at this object's calendar before the first run, so the
        // appointments a test makes can be counted in FakeCalendar.Entries.
        Calendar = &FakeCalendar;
        FirstRun();
    }

    // Has to return void, because ASSERT_TRUE leaves the function without a value when the start
    // fails.
    void StartProgram()
    {
        ASSERT_TRUE(Start());
        // Set after Start, on the context of the running program. Under these two settings the
        // first test finds the Outlook box of the critical dates dialog ticked but hidden, and
        // four entries in the calendar.
        App->Context().UseOutlook = true;
        App->Context().WarnOutlook = false;
    }

    std::string Abn() { return App->Context().BusinessABN; }

    // Runs the wizard from the main window's action; `script` drives it.
    void Run(std::function<void(TStaffStartUpDlg&)> script)
    {
        // Queued before the trigger, because the script runs while the action is still being
        // handled: trigger comes back only once the wizard has closed.
        Fakes.Modal.Expect<TStaffStartUpDlg>(std::move(script));
        App->Main()->actWzStartUpData->trigger();
        // Also catches a nested dialog, such as the critical dates one, that a script expected but
        // the wizard never opened.
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    // Goes through real mouse events, so a disabled button does not react. It is static, which
    // lets the scripts without captures call it too.
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Opens a new probe on the database file for each call, so the figure is what is stored at
    // that moment and not something the program holds in memory.
    std::size_t Count(const std::string& table) { return TDatabaseProbe(DatabaseFile()).Count(table); }

    TFakeCalendar FakeCalendar;
};

TEST_F(StartUpWizardTest, WalksToFinishAndStoresTheMemberTheLetterAndTheReminders)
{
    StartProgram();
    // The later check is relative to this count, so it does not depend on how many members the
    // first run leaves in the table.
    const std::size_t staffBefore = Count("Staff");
    Run([this](TStaffStartUpDlg& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Start Up Staff Wizard"));
        EXPECT_FALSE(w.butBack->isEnabled());
        EXPECT_FALSE(w.butFinish->isVisible());
        SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step1"));
        Click(w.butNext);
        // Step counts from 0, so 1 is the second page. An ASSERT in a script leaves the lambda
        // only; the checks after Run are still carried out.
        ASSERT_EQ(w.Step(), 1);
        // An empty form keeps the user on step 2 with the first empty field.
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 1);
        EXPECT_EQ(MessageTexts().back(), "Please fill the field First Name.");
        // The apostrophe in the surname is deliberate test data: it has to come through the form,
        // the SQL, the reminders and the stored letter's name unchanged.
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("O'Brien"));
        EXPECT_EQ(w.StaffForm->wage_.Rate->text(), QStringLiteral("1.23"));
        EXPECT_EQ(w.StaffForm->EdtLastName->text(), QStringLiteral("O'Brien"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step2"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // Nothing was changed on the first page, so these are the documents for the initial
        // choices: 121 for wages and 123 for a staff position. Other tests choose a salary and get
        // 122, or management and get 124 and 126.
        EXPECT_EQ(w.lblLetter->text(), QStringLiteral("Letter of Offer for Wages"));
        EXPECT_EQ(w.cmbLetters->itemText(0), QStringLiteral("121 Letter of Offer - Wages"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step3"));
        Click(w.butNext);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("123 Staff Position Description"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step4"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 4);
        EXPECT_TRUE(w.butFinish->isVisible());
        EXPECT_FALSE(w.butNext->isVisible());
        EXPECT_EQ(w.cmbOC->currentText(), QStringLiteral("125 Staff Orientation Checklist"));
        EXPECT_EQ(w.cmbSAF->currentText(), QStringLiteral("127 Staff Action Form"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step5"));

        // The answer must be waiting before the click, since the print dialog is asked for while
        // the click is being handled.
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintAll);
        // With this flag set, Finish below goes straight on. The tests that finish without
        // printing have to queue a Yes for the question that then comes first.
        EXPECT_TRUE(w.Printed);

        // Finish opens this dialog before it closes the wizard, so its script is queued ahead of
        // the click. OK stores the reminders; other tests press Cancel here and find none.
        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) {
            EXPECT_TRUE(d.chkOutlook->isChecked());
            EXPECT_FALSE(d.chkOutlook->isVisible());
            Click(d.butOK);
        });
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });

    // Print All: letter twice (merged), position description twice, the
    // orientation checklist and the staff action form, in one job.
    const std::vector<QString> firstPages = FirstPages();
    // Two letters, two position descriptions, one checklist and one action form make 6. It is an
    // ASSERT because the lines below index up to 5.
    ASSERT_EQ(firstPages.size(), 6u);
    for (int i : {0, 1}) {
        EXPECT_TRUE(firstPages[i].contains(QStringLiteral("Letter of Offer")));
        EXPECT_TRUE(firstPages[i].contains(QStringLiteral("Ann O'Brien")));
    }
    for (int i : {2, 3})
        EXPECT_TRUE(firstPages[i].contains(QStringLiteral("Position Description - Staff")));
    EXPECT_TRUE(firstPages[4].contains(QStringLiteral("Orientation Checklist - Staff")));
    EXPECT_TRUE(firstPages[5].contains(QStringLiteral("Staff Action Form")));
    // The six documents share a single job, so it ends once and not once per document.
    EXPECT_EQ(Pages.JobsEnded, 1);

    // The member, as typed.
    TDatabaseProbe probe(DatabaseFile());
    EXPECT_EQ(probe.Count("Staff"), staffBefore + 1);
    // The names are bound as parameters, as the apostrophe in O'Brien would end a quoted SQL
    // literal. The id found here ties the reminder rows below to this member.
    const std::string id = probe.Value("SELECT StaffID FROM Staff WHERE StaffSurname=:S AND StaffFirstName=:F",
                                       {TSqlParam::Text("S", "O'Brien"), TSqlParam::Text("F", "Ann")});
    // Rows gives one string per record with the columns joined by "|". Dates are stored as
    // day/month/year without a leading zero on the day, and the two lines of leave details are
    // parted by CR LF.
    EXPECT_EQ(probe.Rows("SELECT StaffFirstName, StaffStatus, StaffSalary, StaffHourlyRate, StaffProbationDateDue, "
                         "StaffPerformanceReviewMonthDue, StaffIncOvertime, StaffLeaveEntitlementsDetail FROM Staff "
                         "WHERE StaffID=" + id),
              std::vector<std::string>{"Ann|Full Time|Wage|1.23|8/04/2009|3 monthly|N|4 weeks annual\r\n10 days sick"});
    // Critical dates with their appointments' ids.
    EXPECT_EQ(probe.Rows("SELECT CustomRemItem, CustomRemCriticalDate, CustomRemReminderDate, CustomRemSent FROM "
                         "CustomReminders WHERE CustomRemStaffID=" + id + " ORDER BY CustomRemCriticalDate"),
              (std::vector<std::string>{"Start Date for Ann O'Brien|9/03/2009|9/03/2009|cal-1",
                                        "Ann O'Brien: One Week to Probation Due Date|1/04/2009|1/04/2009|cal-3",
                                        "Ann O'Brien: Probation Due Date|8/04/2009|8/04/2009|cal-2",
                                        "Performance Review: Ann O'Brien|8/07/2009|8/07/2009|cal-4"}));
    // One appointment per reminder row above. The dates hang together: probation is due on
    // 8/04/2009, the warning falls seven days earlier on 1/04, and the 3 monthly review falls
    // three months after it on 8/07. The rows are expected in date order; sorted as text, 9/03
    // would come last.
    EXPECT_EQ(FakeCalendar.Entries.size(), 4u);

    // The merged letter stored under the member's name.
    const std::map<QString, QString> fields = StoredFields("LOO:Ann O'Brien");
    // Stops here with a plain failure if no letter was stored under that name; at() below would
    // throw on a missing field instead.
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.at(QStringLiteral("EdtOfferMadeTo")), QStringLiteral("Ann O'Brien"));
    // The merge formats the value: the rate typed as 1.23 becomes a phrase in the letter, while
    // the Staff row keeps the bare number.
    EXPECT_EQ(fields.at(QStringLiteral("EdtWage")), QStringLiteral("$1.23 per hour"));
    EXPECT_EQ(fields.at(QStringLiteral("EdtSuperannuation")), QStringLiteral("9%"));
    EXPECT_EQ(fields.at(QStringLiteral("EdtPaymentProcedure")), QStringLiteral("Each Thursday"));
    EXPECT_EQ(fields.at(QStringLiteral("EdtAllowances")), QStringLiteral("NONE"));
    EXPECT_EQ(fields.at(QStringLiteral("EdtDateForJobStart")), QStringLiteral("9/03/2009"));
}

// The first name contains a quote, a semicolon and a comment mark, which would change the meaning
// of a statement it was pasted into. Two passes store the same name, so there are two equal Staff
// rows, and the second letter needs a name of its own.
TEST_F(StartUpWizardTest, HostileNamesAreStoredIntactAndASecondLetterIsNumbered)
{
    StartProgram();
    const QString first = QStringLiteral("'; DELETE FROM Staff; --");
    const std::size_t staffBefore = Count("Staff");
    for (int pass = 0; pass < 2; ++pass)
        Run([&](TStaffStartUpDlg& w) {
            // Chosen on the first page, before Next, because it decides which of the two pay
            // groups the staff form shows.
            w.RbtnSalariedMember->setChecked(true);
            Click(w.butNext);
            // isVisibleTo asks whether the group would show whenever the wizard does, so the
            // answer does not depend on the window itself being on screen.
            EXPECT_TRUE(w.StaffForm->salary_.Group->isVisibleTo(&w));
            EXPECT_FALSE(w.StaffForm->wage_.Group->isVisibleTo(&w));
            FillSalaried(*w.StaffForm, first, QStringLiteral("Lee"));
            if (pass == 0)
                SaveScreenshot(w.grab().toImage(), QStringLiteral("startup_wizard_step2_salaried"));
            ToLastStep(w);
            EXPECT_EQ(w.edtLOF->text(), QStringLiteral("122 Letter of Offer - Salary"));
            // No print run: the question first; no critical dates.
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
            Click(w.butFinish);
            EXPECT_EQ(w.result(), QDialog::Accepted);
        });
    TDatabaseProbe probe(DatabaseFile());
    EXPECT_EQ(probe.Count("Staff"), staffBefore + 2);
    // The expected vector is the same row twice, one for each pass. Among the StaffInc columns
    // only overtime holds I, which agrees with the INCLUSIONS field checked below.
    EXPECT_EQ(probe.Rows("SELECT StaffStatus, StaffSalary, StaffSalaryRate, StaffIncShiftPenalties, "
                         "StaffIncLeaveLoading, StaffIncOvertime, StaffIncPublicHoliday, StaffIncSuperannuation, "
                         "StaffPerformanceReviewMonthDue FROM Staff WHERE StaffFirstName=:F",
                         {TSqlParam::Text("F", ui::ToAnsiOrRaise(first))}),
              std::vector<std::string>(2, "Full Time|Salary|50000|N|N|I|N|E|6 monthly"));
    // Cancelling the critical dates dialog drops the reminders only; the members and their letters
    // are stored all the same.
    EXPECT_EQ(probe.Count("CustomReminders"), 0u);
    // The probe works with byte strings, so the name is converted first. The stored name has no
    // space after "LOO:".
    const std::string name = "LOO:" + ui::ToAnsiOrRaise(first) + " Lee";
    EXPECT_EQ(StoredFields(name).at(QStringLiteral("EdtOfferMadeTo")), first + QStringLiteral(" Lee"));
    // The first letter keeps the plain name and the second gets " 1" added, so neither replaces
    // the other.
    const std::map<QString, QString> second = StoredFields(name + " 1");
    ASSERT_FALSE(second.empty());
    // Each listed item is followed by a carriage return and a tab, even when it is the only one.
    EXPECT_EQ(second.at(QStringLiteral("INCLUSIONS")), QStringLiteral("Overtime\r\t"));
    // The salary stored as 50000 in the Staff row is written with a currency sign, thousands comma
    // and cents in the letter.
    EXPECT_EQ(second.at(QStringLiteral("EdtSalary")), QStringLiteral("$50,000.00"));
}

TEST_F(StartUpWizardTest, TheStartDateTypedWithItsSeparatorsIsTheOneStored)
{
    StartProgram();
    Run([this](TStaffStartUpDlg& w) {
        Click(w.butNext);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
        // Key events and hasFocus depend on the window being active, so the test stops here if it
        // cannot be made so.
        ASSERT_TRUE(ShowActive(w));
        QDateEdit* start = w.StaffForm->wage_.StartDate;
        w.StaffForm->wage_.PositionTitle->setFocus();
        // Shift+Tab from the position title enters the date box by keyboard, as a user would,
        // rather than by a direct setFocus.
        QTest::keyClick(w.StaffForm->wage_.PositionTitle, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(start->hasFocus());
        QTest::keyClicks(start, QStringLiteral("01/01/2024"));
        EXPECT_EQ(start->date(), QDate(2024, 1, 1));
        // Selects the whole date, so the second one replaces the first from the day onwards. The
        // first was checked while the cursor was still in the box, this one after a Tab.
        QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(start, QStringLiteral("30/11/2026"));
        QTest::keyClick(start, Qt::Key_Tab);
        EXPECT_EQ(start->date(), QDate(2026, 11, 30));
        ToLastStep(w);
        Fakes.Messages.Answer(ui::mrYes);
        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    // Read back from the table: the date typed last is the one kept, as day/month/year text.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Value("SELECT StaffStartDate FROM Staff WHERE StaffSurname='Lee'"),
              "30/11/2026");
}

// Tab goes through the staff form's boxes in the order they stand, left
// column first, for wages and for a salary; "Allowances?" comes before the
// list it opens.
TEST_F(StartUpWizardTest, TabGoesThroughTheStaffFormInTheOrderItsBoxesStand)
{
    StartProgram();
    // Each pass opens a wizard of its own, so the second begins with fresh tab positions and an
    // unfilled form.
    for (const bool salaried : {false, true})
        Run([&](TStaffStartUpDlg& w) {
            SCOPED_TRACE(salaried ? "salary" : "wages");
            w.RbtnSalariedMember->setChecked(salaried);
            Click(w.butNext);
            ASSERT_TRUE(ShowActive(w));
            // Both pay groups have the same type, so one list of boxes serves both, with the
            // differences added below.
            const TPayGroup& g = salaried ? w.StaffForm->salary_ : w.StaffForm->wage_;
            // (Tab in the start date steps through its day, month and year first.)
            std::vector<QWidget*> expected{g.PositionTitle, g.ReportingTo, g.AuthorisingTitle, g.Probation};
            if (salaried)
                expected.insert(expected.end(), {g.Rate});
            else
                expected.insert(expected.end(), {g.Status, g.HoursOfWork, g.Rate, g.Award, g.Classification});
            // AllowancesList is not expected, since this test never ticks Allowances. Inclusions
            // and Exclusions are visited for a salary only.
            expected.insert(expected.end(), {g.SuperRate, g.Source, g.Benefits, g.Leave, g.Allowances, g.Payment,
                                             g.Review, g.LeaveLoading, g.HaveDocs, g.Termination});
            if (salaried)
                expected.insert(expected.end(), {g.Inclusions, g.Exclusions});
            g.PositionTitle->setFocus();
            for (std::size_t i = 0; i < expected.size(); ++i) {
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                // Some boxes are made of several widgets and the focus may sit on an inner one, so
                // a descendant counts as well. A wrong box is reported without ending the loop,
                // and the remaining order is still checked.
                EXPECT_TRUE(focus == expected[i] || expected[i]->isAncestorOf(focus))
                    << "box " << i << ": " << focus->objectName().toStdString() << " has the focus, not "
                    << expected[i]->objectName().toStdString();
                // Sent to the widget that really has the focus, so the walk follows the form's own
                // tab order and not the expected list.
                QTest::keyClick(focus, Qt::Key_Tab);
            }
            // Leaves the wizard, which lets Run return and the next pass open a new one.
            CancelLeaves(w, "Leave Start Up Staff Wizard?");
        });
}

// A character the database cannot hold (the "ễ" of a Vietnamese surname) is
// left out as it is typed, with a note beside the box, in every box of the
// staff form that is stored; the rest goes in and Next goes on.
TEST_F(StartUpWizardTest, ACharacterTheDatabaseCannotHoldIsLeftOutAsItIsTyped)
{
    StartProgram();
    Run([this](TStaffStartUpDlg& w) {
        Click(w.butNext);
        // Fills the whole form with valid values first, so that the Next at the end can pass the
        // form's checks.
        FillWages(*w.StaffForm, QStringLiteral("Lan"), QStringLiteral("Lee"));
        ASSERT_TRUE(ShowActive(w));
        const QString note = QStringLiteral("The character '\u1ec5' cannot be stored, so it was left out.");
        TStaffForm& form = *w.StaffForm;
        const TPayGroup& g = form.wage_;
        // Payment is an editable combo box, so the typing goes to the line edit inside it.
        for (QLineEdit* box : {form.EdtFirstName, form.EdtLastName, g.PositionTitle, g.ReportingTo, g.AuthorisingTitle,
                               g.HoursOfWork, g.Award, g.Classification, g.Benefits, g.Payment->lineEdit()}) {
            SCOPED_TRACE(box->objectName().toStdString());
            box->setFocus();
            // The typed text replaces what FillWages put there, so the result must be exactly the
            // five letters that can be stored.
            box->selectAll();
            TypeText(box, QStringLiteral("Nguy\u1ec5n"));
            EXPECT_EQ(box->text(), QStringLiteral("Nguyn"));
            // For Payment the note belongs to the combo box, not to its inner line edit. The cast
            // gives both branches of the conditional a common pointer type.
            QWidget* noted = box == g.Payment->lineEdit() ? static_cast<QWidget*>(g.Payment) : box;
            EXPECT_EQ(ui::TypingNotice(noted), note);
            if (box == form.EdtLastName) {
                EXPECT_TRUE(SaveWindowPicture(GrabWithNotes(w), QStringLiteral("startup-wizard-character-left-out")));
            }
        }
        for (QPlainTextEdit* memo : {g.Leave, g.AllowancesList, g.Termination}) {
            SCOPED_TRACE(memo->objectName().toStdString());
            // AllowancesList can be typed in only after this box is ticked. Ticking it again in
            // the later rounds changes nothing.
            g.Allowances->setChecked(true);
            memo->setFocus();
            memo->selectAll();
            TypeText(memo, QStringLiteral("Nguy\u1ec5n"));
            EXPECT_EQ(memo->toPlainText(), QStringLiteral("Nguyn"));
            EXPECT_EQ(ui::TypingNotice(memo), note);
        }
        // The notes must not turn into message boxes, neither while typing nor on the Next that
        // follows.
        EXPECT_TRUE(MessageTexts().empty());
        Click(w.butNext);
        EXPECT_TRUE(MessageTexts().empty());
        EXPECT_EQ(w.Step(), 2);
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butCancel);
    });
}

TEST_F(StartUpWizardTest, AMissingMasterLetterStopsFinishBeforeAnythingIsWritten)
{
    for (int number : {121, 122}) {
        SCOPED_TRACE(number);
        // The row is deleted while the program is stopped, and the start that follows works on the
        // changed database. The second pass does not put 121 back, so by then both letters are
        // gone.
        Stop();
        TDatabaseProbe(DatabaseFile())
            .Exec("DELETE FROM MasterDocs WHERE MasterDocsNumber=:N", {TSqlParam::Integer("N", number)});
        StartProgram();
        // Counted after the deletion and the start, so any difference at the end comes from the
        // wizard.
        const std::size_t staff = Count("Staff"), docs = Count("UserDocs");
        Run([&](TStaffStartUpDlg& w) {
            // The pay type picks the letter Finish will look for, 122 for a salary and 121 for
            // wages, so each pass asks for the one it has just deleted.
            w.RbtnSalariedMember->setChecked(number == 122);
            Click(w.butNext);
            if (number == 122)
                FillSalaried(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
            else
                FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
            ToLastStep(w);
            // Answers the question about not having printed. No script is queued for the critical
            // dates dialog, as Finish has to stop before it.
            Fakes.Messages.Answer(ui::mrYes);
            Click(w.butFinish);
            EXPECT_EQ(MessageTexts().back(), "ERROR: master form not found");
            EXPECT_TRUE(w.isVisible());
            // The failed Finish leaves the wizard open, so the script must close it itself and
            // needs a second Yes for the leave question.
            Fakes.Messages.Answer(ui::mrYes);
            Click(w.butCancel);
            EXPECT_EQ(MessageTexts().back(), "Leave Start Up Staff Wizard?");
        });
        EXPECT_EQ(Count("Staff"), staff);
        EXPECT_EQ(Count("UserDocs"), docs);
        EXPECT_EQ(Count("CustomReminders"), 0u);
    }
}

TEST_F(StartUpWizardTest, CancelOnEveryStepWritesNothing)
{
    StartProgram();
    const std::size_t staff = Count("Staff"), docs = Count("UserDocs");
    for (int step = 0; step < 5; ++step)
        Run([&](TStaffStartUpDlg& w) {
            // Filled before the form's page is reached, since Next on that page refuses empty
            // fields and the loop below would then never get to its step.
            FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
            while (w.Step() < step)
                Click(w.butNext);
            ASSERT_EQ(w.Step(), step);
            CancelLeaves(w, "Leave Start Up Staff Wizard?");
        });
    EXPECT_EQ(Count("Staff"), staff);
    EXPECT_EQ(Count("UserDocs"), docs);
    EXPECT_EQ(Count("CustomReminders"), 0u);
    // Nothing was sent to the calendar either, though UseOutlook is on.
    EXPECT_TRUE(FakeCalendar.Entries.empty());
}

TEST_F(StartUpWizardTest, ALetterSavedFromTheEditorIsSelectedPrintedAndNotStoredAgain)
{
    StartProgram();
    const std::size_t docs = Count("UserDocs");
    Run([this](TStaffStartUpDlg& w) {
        // Changes only the position: the letter is still 121 for wages, while the later pages
        // offer 124 and 126 in place of 123 and 125.
        w.RbtnManagementPosition->setChecked(true);
        Click(w.butNext);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // Closed without a store: the list stays as it was.
        Fakes.Modal.Expect<TfrmEditor>([](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(), QStringLiteral(" Start Up Staff Wizard: Editing 121 Letter of Offer - Wages"));
            // The editor shows the letter merged with the typed values.
            const std::optional<ui::FieldInfo> field = editor.Document.FindField(QStringLiteral("EdtOfferMadeTo"));
            ASSERT_TRUE(field);
            EXPECT_EQ(field->Text, QStringLiteral("Ann Lee"));
        });
        Click(w.BtnEdit);
        // One entry means the list still holds just the master letter.
        EXPECT_EQ(w.cmbLetters->count(), 1);
        EXPECT_FALSE(w.LetterSaved);
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            // Save As asks for a name, so the answer is queued before the call. The name comes
            // back in the list with "LOO: " in front.
            Fakes.Input.Answer(QStringLiteral("Ann custom"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.BtnEdit);
        EXPECT_EQ(w.cmbLetters->currentText(), QStringLiteral("LOO: Ann custom"));
        // Finish relies on this flag at the end: with a letter already saved from the editor it
        // does not store another one.
        EXPECT_TRUE(w.LetterSaved);
        Click(w.butNext);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("124 Management Position Description"));
        Click(w.butNext);
        EXPECT_EQ(w.edtLOF->text(), QStringLiteral("LOO: Ann custom"));
        EXPECT_EQ(w.cmbOC->currentText(), QStringLiteral("126 Management Orientation Checklist"));

        // The preview shows the chosen letter merged; a list with no
        // template names none and says so.
        Fakes.Modal.Expect<TfrmPP>([](TfrmPP& pp) {
            const std::optional<ui::FieldInfo> field = pp.Document.FindField(QStringLiteral("EdtWage"));
            ASSERT_TRUE(field);
            EXPECT_EQ(field->Text, QStringLiteral("$1.23 per hour"));
        });
        Click(w.butPrevLOF);
        // An emptied list has an empty current text, which is why the message shows nothing
        // between its quotes.
        w.cmbOC->clear();
        Click(w.butPVExternal);
        EXPECT_EQ(MessageTexts().back(), "ERROR: \"\" form not found");

        // Print Selected with nothing ticked prints nothing.
        for (QCheckBox* box : {w.chkLOF, w.chkPD, w.chkOC, w.chkSAF})
            box->setChecked(false);
        Click(w.butPrintTFN);
        EXPECT_EQ(MessageTexts().back(), "Please select one or more forms to print");
        EXPECT_FALSE(w.Printed);
        // The letter alone, twice, merged; Cancel in the printing window
        // after the first sheet stops the run.
        w.chkLOF->setChecked(true);
        // Called after each sheet and presses the printing window's cancel button. The letter
        // would be printed twice, so only the first copy gets out.
        Pages.AfterPage = [this](const ui::RecordingPageSink::Sheet&) { App->Printing()->suiButton1Click(); };
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintTFN);
        // Removes the hook, so that later pages would not be cancelled as well.
        Pages.AfterPage = nullptr;
        ASSERT_EQ(Pages.Sheets.size(), 1u);
        EXPECT_TRUE(Pages.Sheets[0].Text.contains(QStringLiteral("Ann Lee")));
        // A cancelled run still ends its job. Were it left open, Finish would keep refusing to
        // close the wizard.
        EXPECT_EQ(Pages.JobsEnded, 1);
        EXPECT_FALSE(App->Printer()->Job().IsOpen());

        // While a job is open Finish waits.
        App->Printer()->Job().Begin();
        Click(w.butFinish);
        EXPECT_EQ(MessageTexts().back(), "Please wait until the printing is finished to close the wizard");
        EXPECT_TRUE(w.isVisible());
        // Closes the job opened above, since the next Finish is meant to go through.
        App->Printer()->Job().End();

        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    // Only the letter the editor stored.
    EXPECT_EQ(Count("UserDocs"), docs + 1);
    // This is the name Finish would have given its own merged letter, as the first test shows for
    // Ann O'Brien.
    EXPECT_EQ(StoredFields("LOO:Ann Lee").size(), 0u);
}

} // namespace
