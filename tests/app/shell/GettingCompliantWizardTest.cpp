// The getting-started wizard in the started program, walked by script: the
// policy list (this business's copies mixed in by number, none of another
// business's), editing, making and printing policies; two members entered
// in one run, each stored when Next leaves the print step; the compliance
// report previewed and printed; the reminder; "No" to letters of offer
// finishing into the staff file manager; missing templates; Cancel on
// every step.
#include "ShellTestSupport.h"
#include "StaffTestSupport.h"

#include "UiTestSupport.h"
#include "UiText.h"
#include "frmCriticalDate.h"
#include "frmDocsPreview.h"
#include "frmGettingCompliantWizard.h"
#include "frmMain.h"
#include "frmReportPreview.h"
#include "frmSimpleEditor.h"
#include "frmStaffFileManager.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A policy the editor stores under a typed name: the policies' code ("P:  ",
// which ends in blanks) and the name, no further blank between.
const QString PolicyPrefix = QStringLiteral("P:  ");

// Each test runs in the same order: SetUp seeds the database, StartProgram starts the program, and
// Run opens the wizard and hands it to the test's script. What the wizard printed, stored or put
// in the calendar is mostly checked after Run returns, when the dialog has closed. Answers to
// questions and nested dialogs go into Fakes before the click that raises them, because that click
// does not return until they are dealt with.
class GettingCompliantWizardTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        // The calendar is a member of the fixture, so a test can still read its Entries after the
        // wizard has closed.
        Calendar = &FakeCalendar;
        FirstRun();
        // Policies of this business (one from the shell, one a copy of a
        // listed policy), one of another business, and a document of
        // another kind.
        TDatabaseProbe probe(DatabaseFile());
        // The ABN of the selected company decides ownership: rows stored under it are this
        // business's, and the later queries on Staff filter by it.
        abn = probe.Value("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1");
        // The values are bound as parameters. The number ties a document to the template it was
        // made from, so 135 makes a copy of "135 Leave Policy".
        const auto add = [&](const std::string& owner, int number, const std::string& name) {
            probe.Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                       "(:ABN, :N, :Name, :T)",
                       {TSqlParam::Text("ABN", owner), TSqlParam::Integer("N", number),
                        TSqlParam::Text("Name", name), TSqlParam::Memo("T", "{\\rtf1 " + name + "}")});
        };
        // Each row tests one rule of the lists. Number 130 sorts ahead of the first listed
        // template, 132, so this policy must come first in the policy list.
        add(abn, 130, "P:  Our Smoking Policy");
        // Shares number 135 with a listed template, so the two must stand side by side.
        add(abn, 135, "P:  Our Leave Policy");
        // Number 133 is a policy number, so only the different ABN can keep this row out of the
        // list.
        add("99 999 999 999", 133, "P:  Their Safety Policy");
        // Number 121 is the wages letter of offer. The row must stay out of the policy list and
        // must not become a second choice in the wizard's list of letters.
        add(abn, 121, "LOO: Someone");
    }

    void StartProgram()
    {
        // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the
        // lines below from using a program that did not start.
        ASSERT_TRUE(Start());
        App->Context().UseOutlook = true;
        App->Context().WarnOutlook = false;
    }

    void Run(std::function<void(TfrmWZGettingComp&)> script)
    {
        // The script must be queued before the action is triggered: trigger() opens the wizard as
        // a modal dialog and returns only when it has closed. The script therefore runs inside
        // that call, and may capture the test's locals by reference.
        Fakes.Modal.Expect<TfrmWZGettingComp>(std::move(script));
        App->Main()->actWzGettingCompliant->trigger();
        // Nothing left over means that the script really ran and that every nested dialog it
        // expected was opened. Without this check, a wizard that never opened would skip all the
        // checks inside the script unnoticed.
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    // Sends a real press and release instead of calling the slot, so a disabled button does
    // nothing, as it would for a user.
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Returns the texts in row order, so callers can compare the order as well as the content.
    static QStringList Items(const QListWidget* list, bool tickedOnly = false)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            if (!tickedOnly || list->item(i)->checkState() == Qt::Checked)
                items << list->item(i)->text();
        return items;
    }

    // Next from the current step to `step`, answering what is asked on the
    // way: policies not printed, go on; forms not printed, go on; critical
    // dates, none. The staff form is filled by the script beforehand.
    void NextTo(TfrmWZGettingComp& w, int step)
    {
        // Goes forward only: if the wizard is already on the step or past it, nothing happens. To
        // get past step 4 the script must have filled the staff form, or Next stays there and the
        // ASSERT below fails.
        while (w.Step() < step) {
            const int from = w.Step();
            // An answer is queued only when the question will come. A spare one would be left over
            // and could answer a later question wrongly.
            if (from == 1 && !w.PoliciesPrinted)
                Fakes.Messages.Answer(ui::mrYes);
            // Leaving the print step can raise two things in turn: the question about printing, if
            // Printed is not set, and then the critical dates dialog, which comes whether or not
            // the forms were printed.
            if (from == 7) {
                if (!w.Printed)
                    Fakes.Messages.Answer(ui::mrYes);
                Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
            }
            // Step 8 starts on "another member", which would send Next back to step 3; this choice
            // leads on to step 9.
            if (from == 8)
                w.chkNoOther->setChecked(true);
            Click(w.butNext);
            // Stops the loop when Next is refused, which would otherwise repeat for ever, and
            // shows the last message as the likely reason. The ASSERT returns from NextTo only, so
            // the calling script carries on from the step it is stuck on.
            ASSERT_EQ(w.Step(), from + 1) << (MessageTexts().empty() ? "" : MessageTexts().back());
        }
    }

    // Opens a new probe for each call, so the figure is what the database file holds at that
    // moment, even while the wizard is open.
    std::size_t Count(const std::string& table) { return TDatabaseProbe(DatabaseFile()).Count(table); }

    TFakeCalendar FakeCalendar;
    std::string abn;
};

// Ann is taken through step by step with the forms printed and critical dates accepted; Bob goes
// the other way, unprinted and with the dates cancelled. The checks after Run rely on that
// difference.
TEST_F(GettingCompliantWizardTest, TwoMembersAreStoredThenTheReportIsPrintedAndTheReminderMade)
{
    StartProgram();
    const std::size_t staffBefore = Count("Staff");
    Run([this, staffBefore](TfrmWZGettingComp& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Getting Started Wizard"));
        // Step() counts from 0, so the ten steps are 0 to 9. The screenshots count from 1: "step8"
        // is taken at Step() 7 and "step10" at Step() 9.
        EXPECT_EQ(w.StepCount(), 10);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        // Two policies ticked, printed in list order.
        for (int i = 0; i < w.lisPolicies->count(); ++i)
            w.lisPolicies->item(i)->setCheckState(i == 0 || i == 2 ? Qt::Checked : Qt::Unchecked);
        const QStringList ticked = Items(w.lisPolicies, true);
        // One answer covers both policies, since they go out as a single print job.
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintPol);
        // With this set, the Next below asks nothing, which is why no message answer is queued for
        // it.
        EXPECT_TRUE(w.PoliciesPrinted);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // "Yes" to letters of offer is the starting choice; it shows Next and hides Finish.
        EXPECT_TRUE(w.chkYes->isChecked());
        EXPECT_TRUE(w.butNext->isVisible());
        EXPECT_FALSE(w.butFinish->isVisible());
        Click(w.butNext);

        // The first member: a wages staff position, the probation already past.
        ASSERT_EQ(w.Step(), 3);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 4);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("O'Brien"));
        // Today is 5 March 2009 in these tests. With this start date the probation falls due on 1
        // February 2009, already past, and the performance review on 1 May 2009, still to come.
        w.StaffForm->wage_.StartDate->setDate(QDate(2009, 1, 2));
        // Both empty: this wizard names the authorising title first.
        w.StaffForm->wage_.AuthorisingTitle->clear();
        // Kept so that the notice can be put back after the check on empty fields.
        const QString termination = w.StaffForm->wage_.Termination->toPlainText();
        w.StaffForm->wage_.Termination->clear();
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 4);
        // Two fields are empty but only one is named, so the message also shows the order in which
        // the wizard checks them.
        EXPECT_EQ(MessageTexts().back(), "Please fill the field Authorising Manager Title.");
        QTest::keyClicks(w.StaffForm->wage_.AuthorisingTitle, QStringLiteral("Owner"));
        w.StaffForm->wage_.Termination->setPlainText(termination);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 5);
        EXPECT_EQ(w.lblStaff6->text(), QStringLiteral("Ann O'Brien"));
        EXPECT_EQ(w.lblLetter->text(), QStringLiteral("Letter of Offer for Wages"));
        // Templates only: the business's letter is not offered.
        EXPECT_EQ(w.cmbLetters->count(), 1);
        EXPECT_EQ(w.cmbLetters->currentText(), QStringLiteral("121 Letter of Offer - Wages"));
        Click(w.butNext);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("123 Staff Position Description"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 7);
        EXPECT_EQ(w.lblStaff8->text(), QStringLiteral("Ann O'Brien"));
        // The print step takes over the letter chosen two steps earlier.
        EXPECT_EQ(w.Forms.edtLOF->text(), QStringLiteral("121 Letter of Offer - Wages"));
        EXPECT_EQ(w.Forms.cmbOC->currentText(), QStringLiteral("125 Staff Orientation Checklist"));
        EXPECT_EQ(w.Forms.cmbSAF->currentText(), QStringLiteral("127 Staff Action Form"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("getting_started_wizard_step8"));
        Fakes.PrintDialogs.Answer(true);
        Click(w.Forms.butPrintAll);
        // Nothing is stored before Next leaves the print step.
        EXPECT_EQ(Count("Staff"), staffBefore);
        // OK accepts Ann's critical dates. This leads to her four CustomReminders rows and the
        // calendar entries checked at the end.
        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butOK); });
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 8);
        EXPECT_EQ(Count("Staff"), staffBefore + 1);

        // "Yes": the second member, on a cleared form; a salaried
        // management position, not printed.
        EXPECT_TRUE(w.chkAnother->isChecked());
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 3);
        // The two choices select different templates: salaried gives letter 122 in place of 121,
        // and management gives position description 124 in place of 123.
        w.Kind.RbtnManagementPosition->setChecked(true);
        w.Kind.RbtnSalariedMember->setChecked(true);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 4);
        EXPECT_EQ(w.StaffForm->EdtFirstName->text(), QString());
        EXPECT_EQ(w.StaffForm->wage_.PositionTitle->text(), QString());
        EXPECT_EQ(w.StaffForm->wage_.Probation->currentText(), QStringLiteral("None"));
        EXPECT_EQ(w.StaffForm->wage_.Termination->toPlainText(), QString());
        // The cleared form returns to today's date, not to Ann's 2 January.
        EXPECT_EQ(w.StaffForm->wage_.StartDate->date(), QDate(2009, 3, 5));
        // The cleared form is not tied to Ann's stored record, so Bob is added beside her instead
        // of replacing her.
        EXPECT_EQ(w.NewStaffID, -1);
        FillSalaried(*w.StaffForm, QStringLiteral("Bob"), QStringLiteral("Lee"));
        Click(w.butNext);
        EXPECT_EQ(w.lblLetter->text(), QStringLiteral("Letter of Offer for Salary"));
        EXPECT_EQ(w.cmbLetters->currentText(), QStringLiteral("122 Letter of Offer - Salary"));
        Click(w.butNext);
        EXPECT_EQ(w.cmbPD->currentText(), QStringLiteral("124 Management Position Description"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 7);
        // Printed counts for one member only: Ann's forms were printed, but the flag starts again
        // for Bob.
        EXPECT_FALSE(w.Printed);
        // "No" must keep the wizard on the print step. No critical dates dialog is queued, because
        // it comes only after a "Yes".
        Fakes.Messages.Answer(ui::mrNo);
        Click(w.butNext);
        EXPECT_EQ(MessageTexts().back(), "Are you sure you want to continue without print?");
        EXPECT_EQ(w.Step(), 7);
        NextTo(w, 8);
        // Back to the print step and on again stores the member once more, in its place.
        Click(w.butBack);
        // Printed is still unset, so the same question and dialog come a second time, and NextTo
        // queues their answers again.
        NextTo(w, 8);
        // One line for each member, although Bob has left the print step twice.
        EXPECT_EQ(w.memStaff->toPlainText(), QStringLiteral("Ann O'Brien\nBob Lee"));
        NextTo(w, 9);
        EXPECT_TRUE(w.butFinish->isVisible());
        SaveScreenshot(w.grab().toImage(), QStringLiteral("getting_started_wizard_step10"));

        // The compliance report, previewed then printed without a dialog.
        Fakes.Modal.Expect<TReportPreview>([](TReportPreview& preview) {
            // Checked inside the script because the preview exists only while it is open.
            EXPECT_EQ(preview.Tag, 5);
            ASSERT_NE(preview.CurrentReport(), nullptr);
            EXPECT_EQ(preview.CurrentReport()->PageCount(), 1);
        });
        Click(w.butStaffCompReport);
        Click(w.butPrintSCR);
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });

    // Pages in order: the two policies, Ann's start-up forms, then the report.
    const std::vector<QString> firstPages = FirstPages();
    // The nine entries are: 0 and 1 the policies, 2 and 3 the letter of offer, 4 and 5 the
    // position description, 6 the checklist, 7 the action form and 8 the report.
    ASSERT_EQ(firstPages.size(), 9u);
    // Three jobs for nine documents: the policies, Print All and the report each make one job.
    EXPECT_EQ(Pages.JobsEnded, 3);
    for (int i : {2, 3})
        EXPECT_TRUE(firstPages[i].contains(QStringLiteral("Ann O'Brien")));
    for (int i : {4, 5})
        EXPECT_TRUE(firstPages[i].contains(QStringLiteral("Position Description - Staff")));
    EXPECT_TRUE(firstPages[6].contains(QStringLiteral("Orientation Checklist - Staff")));
    EXPECT_TRUE(firstPages[7].contains(QStringLiteral("Staff Action Form")));
    // The report's rows by surname, then first name.
    const QString& report = firstPages[8];
    // Both names must be found before their positions are compared: indexOf gives -1 for a missing
    // text, and a missing "Lee B." would then pass the comparison.
    ASSERT_TRUE(report.contains(QStringLiteral("Lee B.")));
    ASSERT_TRUE(report.contains(QStringLiteral("O'Brien A.")));
    EXPECT_LT(report.indexOf(QStringLiteral("Lee B.")), report.indexOf(QStringLiteral("O'Brien A.")));

    // Both members; Ann with her critical dates, the past probation's
    // without an appointment; Bob stored once, without critical dates.
    TDatabaseProbe probe(DatabaseFile());
    // Two more than at the start, although Bob went through the storing step twice.
    EXPECT_EQ(probe.Count("Staff"), staffBefore + 2);
    // Rows come back with their columns joined by "|" and an empty column as NULL, so Bob, who has
    // no probation, shows NULL for the due date.
    EXPECT_EQ(probe.Rows("SELECT StaffFirstName, StaffSalary, StaffProbationDateDue, StaffPerformanceReviewMonthDue "
                         "FROM Staff WHERE StaffABN=:ABN ORDER BY StaffFirstName",
                         {TSqlParam::Text("ABN", abn)}),
              (std::vector<std::string>{"Ann|Wage|1/02/2009|3 monthly", "Bob|Salary|NULL|6 monthly"}));
    const std::string ann = probe.Value("SELECT StaffID FROM Staff WHERE StaffFirstName='Ann' AND StaffABN=:ABN",
                                        {TSqlParam::Text("ABN", abn)});
    // The expected order is by date: as text, "1/02/2009" would come before "2/01/2009". The last
    // column holds the calendar entry's id. The start date has one although it is past; the two
    // probation rows have none.
    EXPECT_EQ(probe.Rows("SELECT CustomRemItem, CustomRemCriticalDate, CustomRemSent FROM CustomReminders WHERE "
                         "CustomRemStaffID=" + ann + " ORDER BY CustomRemCriticalDate"),
              (std::vector<std::string>{"Start Date for Ann O'Brien|2/01/2009|cal-1",
                                        "Ann O'Brien: One Week to Probation Due Date|25/01/2009|NULL",
                                        "Ann O'Brien: Probation Due Date|1/02/2009|NULL",
                                        "Performance Review: Ann O'Brien|1/05/2009|cal-2"}));
    // Ann's four rows are the whole table, so cancelling the critical dates dialog stored none for
    // Bob.
    EXPECT_EQ(probe.Count("CustomReminders"), 4u);
    // A letter is stored as "LOO:" and the member's name with no blank between, unlike the "LOO:
    // Someone" row made in SetUp.
    EXPECT_EQ(StoredFields("LOO:Ann O'Brien").at(QStringLiteral("EdtOfferMadeTo")), QStringLiteral("Ann O'Brien"));
    EXPECT_EQ(StoredFields("LOO:Bob Lee").at(QStringLiteral("EdtSalary")), QStringLiteral("$50,000.00"));
    // Looks for a second, numbered letter that storing Bob twice might have left behind.
    EXPECT_TRUE(StoredFields("LOO:Bob Lee 1").empty());

    // The reminder a week on, naming both members.
    const QStringList subjects = FakeCalendar.Subjects();
    ASSERT_FALSE(subjects.isEmpty());
    EXPECT_EQ(subjects.back(), QStringLiteral("Tessaline getting compliant reminder!"));
    // One reminder covers the whole run, not one for each member.
    EXPECT_EQ(subjects.count(QStringLiteral("Tessaline getting compliant reminder!")), 1);
    // The reminder is made at Finish, after Ann's appointments, so it is the last entry.
    const ui::TAppointment& reminder = FakeCalendar.Entries.back().Appointment;
    // Seven days after today: 5 March becomes 12 March.
    EXPECT_EQ(reminder.Start.date(), QDate(2009, 3, 12));
    // The names are separated by carriage returns and the list ends with an empty line. Only the
    // start of the text is compared, so the wording after the list may change without breaking the
    // test.
    EXPECT_TRUE(reminder.Body.startsWith(
        QStringLiteral("The staff information is required from the following staff members:\rAnn O'Brien\rBob Lee\r\r")));
}

// Every box of the staff form as the user meets it: its text, choice,
// ticks or date, and whether it is greyed or hidden, by name.
std::vector<std::string> FormState(const TStaffForm& form)
{
    // One entry for each box, as name=value with " greyed" or " hidden" added where it applies.
    // The boxes are visited in the order of the widget tree, so two states of the same form can be
    // compared as whole vectors.
    std::vector<std::string> state;
    for (const QWidget* box : form.findChildren<QWidget*>()) {
        // A combo's or a date box's own line edit is read through its owner.
        if (qobject_cast<const QLineEdit*>(box) && (qobject_cast<const QComboBox*>(box->parentWidget()) ||
                                                     qobject_cast<const QAbstractSpinBox*>(box->parentWidget())))
            continue;
        QString value;
        if (const auto* date = qobject_cast<const QDateEdit*>(box)) {
            value = date->date().toString(Qt::ISODate);
        } else if (const auto* list = qobject_cast<const QComboBox*>(box)) {
            // The index is kept with the text so that no choice (-1) differs from a first choice
            // whose text is blank.
            value = QString::number(list->currentIndex()) + QLatin1Char(' ') + list->currentText();
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(box)) {
            value = edit->text();
        } else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(box)) {
            value = memo->toPlainText();
        } else if (const auto* tick = qobject_cast<const QCheckBox*>(box)) {
            value = tick->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked");
        } else if (const auto* checks = qobject_cast<const QListWidget*>(box)) {
            // Writes each row as its check state and a mark for a disabled row: "2 " is ticked and
            // enabled, "0- " is unticked and disabled.
            for (int i = 0; i < checks->count(); ++i)
                value += QString::number(checks->item(i)->checkState()) +
                         (checks->item(i)->flags() & Qt::ItemIsEnabled ? QStringLiteral(" ") : QStringLiteral("- "));
        } else if (const auto* label = qobject_cast<const QLabel*>(box)) {
            // Visible labels are left out; a hidden one is recorded without its text, so a label
            // that appears or disappears still changes the result.
            if (label->isVisibleTo(&form))
                continue;
        } else {
            continue;
        }
        // isVisibleTo asks whether the box would show if the form did, so the wizard's current
        // page does not affect the answer.
        state.push_back(box->objectName().toStdString() + "=" + value.toStdString() +
                        (box->isEnabled() ? "" : " greyed") + (box->isVisibleTo(&form) ? "" : " hidden"));
    }
    return state;
}

// "Another Letter of Offer": the next member's staff form is as the first
// member's was, every box the first member filled emptied (the termination
// notice among them), every list back on its first choice.
TEST_F(GettingCompliantWizardTest, AnotherLetterOfOfferStartsOnAStaffFormClearedOfEveryBox)
{
    StartProgram();
    Run([&](TfrmWZGettingComp& w) {
        // Typed keys and the focus check at the end need the wizard to be the active window.
        ASSERT_TRUE(ShowActive(w));
        NextTo(w, 4);
        // The reference stays in use after the return to step 3: the wizard clears and reuses one
        // staff form and does not build a new one.
        TStaffForm& form = *w.StaffForm;
        // Taken before anything is filled in; the cleared form must match it entry by entry.
        const std::vector<std::string> fresh = FormState(form);
        FillWages(form, QStringLiteral("Ann"), QStringLiteral("Lee"));
        const TPayGroup& g = form.wage_;
        g.Termination->clear();
        QTest::mouseClick(g.Termination->viewport(), Qt::LeftButton);
        QTest::keyClicks(g.Termination, QStringLiteral("Four weeks in writing"));
        QTest::keyClicks(g.Benefits, QStringLiteral("Meals"));
        // An arrow key moves a closed list by one choice and does nothing at its end, so the
        // direction must suit where the list stands. The check on changed names below catches a
        // key that had no effect.
        for (QComboBox* list : {g.Status, g.Source, g.Review})
            QTest::keyClick(list, Qt::Key_Down);
        for (QComboBox* list : {g.LeaveLoading, g.HaveDocs})
            QTest::keyClick(list, Qt::Key_Up);
        // The tick enables the list of allowances, which could not take the typed text before.
        QTest::mouseClick(g.Allowances, Qt::LeftButton);
        ASSERT_TRUE(g.AllowancesList->isEnabled());
        QTest::keyClicks(g.AllowancesList, QStringLiteral("Uniform"));
        g.StartDate->setFocus();
        // Selects the whole date so that the typed one replaces it.
        QTest::keyClick(g.StartDate, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(g.StartDate, QStringLiteral("02/01/2009"));
        // Every box of the wages group and of the name was changed.
        const std::vector<std::string> filled = FormState(form);
        // Collects the names of boxes whose entry does not occur in the fresh state.
        // "EdtFirstName=" becoming "EdtFirstName=Ann", for example, adds "EdtFirstName".
        std::set<std::string> changed;
        for (const std::string& box : filled)
            if (std::find(fresh.begin(), fresh.end(), box) == fresh.end())
                changed.insert(box.substr(0, box.find('=')));
        // Guards the comparison further down: a box that was never changed would look cleared even
        // if the wizard forgot it. These are the widgets' object names and must match exactly, odd
        // spellings included.
        for (const char* name : {"EdtFirstName", "EdtLastName", "edtWStartDate", "edtWPositionTitle",
                                 "edtWReportingTo", "edtWAuthorisingTitle", "cbWProbatoryPeriod",
                                 "cbWEmployementStatus", "edtWHoursOfWork", "EdtWHourlyRate", "EdtWAwardAgreement",
                                 "EdtWClassification", "edtWSuperRate", "cbWSource", "edtWBenefits",
                                 "edtWLeaveEntitlements", "chkWAllowances", "lstWAllowances", "cbWPaymentProcedure",
                                 "cbWPerformanceReview", "cmbWLL", "cmbWHF", "edtTerminationNoticeW"})
            EXPECT_EQ(changed.count(name), 1u) << name;

        // Stored, then "Yes" to another Letter of Offer.
        NextTo(w, 8);
        ASSERT_TRUE(w.chkAnother->isChecked());
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 3);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 4);
        // Compares greyed and hidden states as well as values, so the list of allowances must be
        // disabled again too.
        EXPECT_EQ(FormState(form), fresh);
        EXPECT_EQ(g.Termination->toPlainText(), QString());
        SaveScreenshot(w.grab().toImage(), QStringLiteral("getting_started_wizard_another_letter"));
        EXPECT_TRUE(form.EdtFirstName->hasFocus());
        CancelLeaves(w, "Leave Getting Started Wizard?");
    });
}

// Ann is stored normally, then Bob's letter fails once and succeeds on the second try. The test
// shows that the failure neither drops a name from the list nor leaves Bob stored twice.
TEST_F(GettingCompliantWizardTest, ALetterThatFailsToStoreLeavesEveryMemberListedForTheReminder)
{
    StartProgram();
    const std::size_t staff = Count("Staff");
    // The second member's letter of offer cannot be stored the first time.
    bool failLetter = false;
    TDMGeneral& dm = *App->DMGeneral();
    // The handler already in place is kept and called first, so the fixture still sees every
    // statement.
    const std::function<void(const TSqlStatement&)> record = dm.OnStatement;
    dm.OnStatement = [&](const TSqlStatement& statement) {
        record(statement);
        // rfind with position 0 matches only at the start of the text, so only statements that
        // insert a document fail; the member's own Staff record is not touched.
        if (failLetter && statement.Text.rfind("INSERT INTO UserDocs", 0) == 0) {
            // Reset before the throw, since nothing after it runs. This makes the failure happen
            // once and lets the next try succeed.
            failLetter = false;
            throw std::runtime_error("The disk is full.");
        }
    };
    Run([&](TfrmWZGettingComp& w) {
        NextTo(w, 4);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
        NextTo(w, 8);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 3);
        NextTo(w, 4);
        FillWages(*w.StaffForm, QStringLiteral("Bob"), QStringLiteral("Chen"));
        NextTo(w, 7);
        // Set only now, so that Ann's letter, stored earlier in the same run, goes through.
        failLetter = true;
        // The same answers NextTo would queue, given by hand because NextTo insists that the step
        // moves on, and here it must not.
        Fakes.Messages.Answer(ui::mrYes);
        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butCancel); });
        Click(w.butNext);
        // The exception's text reaches the user as a message, and the wizard stays open on the
        // print step.
        EXPECT_EQ(MessageTexts().back(), "The disk is full.");
        EXPECT_EQ(w.Step(), 7);
        // Bob is already listed although his letter failed.
        EXPECT_EQ(w.memStaff->toPlainText(), QStringLiteral("Ann Lee\nBob Chen"));
        // Next again stores Bob once more, in his own line.
        NextTo(w, 9);
        EXPECT_EQ(w.memStaff->toPlainText(), QStringLiteral("Ann Lee\nBob Chen"));
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    // Ann and Bob once each: the second try did not add another record for Bob.
    EXPECT_EQ(Count("Staff"), staff + 2);
    EXPECT_FALSE(StoredFields("LOO:Bob Chen").empty());
    EXPECT_TRUE(StoredFields("LOO:Bob Chen 1").empty());
    ASSERT_FALSE(FakeCalendar.Entries.empty());
    const ui::TAppointment& reminder = FakeCalendar.Entries.back().Appointment;
    EXPECT_EQ(reminder.Subject, QStringLiteral("Tessaline getting compliant reminder!"));
    EXPECT_TRUE(reminder.Body.startsWith(
        QStringLiteral("The staff information is required from the following staff members:\rAnn Lee\rBob Chen\r\r")))
        << reminder.Body.toStdString();
}

TEST_F(GettingCompliantWizardTest, PoliciesAreListedEditedMadeAndPrinted)
{
    StartProgram();
    Run([this](TfrmWZGettingComp& w) {
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        // Templates but the shell and the index, and this business's
        // policies, by number; all ticked, the first selected.
        const QStringList listed = Items(w.lisPolicies);
        // Rows 4 and 5 both have number 135 and may come in either order, so they are taken from
        // the list itself and checked by name below. value() gives an empty text for a missing
        // row, so a short list fails the comparison instead of stopping the program. "P:  Their
        // Safety Policy" is absent.
        EXPECT_EQ(listed, QStringList({"P:  Our Smoking Policy", "132 Equal Opportunity and Anti-Discrimination Policy",
                                       "133 Work Health and Safety Policy", "134 Bullying and Harassment Policy",
                                       listed.value(4), listed.value(5), "136 Privacy Policy",
                                       "137 Drug and Alcohol Policy", "231 Performance Management Policy",
                                       "232 Grievance Policy", "234 Workplace Investigation Policy"}));
        EXPECT_TRUE(listed.contains(QStringLiteral("135 Leave Policy")));
        EXPECT_TRUE(listed.contains(QStringLiteral("P:  Our Leave Policy")));
        EXPECT_EQ(Items(w.lisPolicies, true), listed);
        EXPECT_EQ(w.lisPolicies->currentRow(), 0);
        SaveScreenshot(w.grab().toImage(), QStringLiteral("getting_started_wizard_step2"));

        // Next without printing asks; "No" stays.
        Fakes.Messages.Answer(ui::mrNo);
        Click(w.butNext);
        EXPECT_EQ(MessageTexts().back(), "You have not printed your policies, do you still wish to continue?");
        EXPECT_EQ(w.Step(), 1);

        // A template saved under a new name joins the end, ticked; this
        // business's policy stored again under its name is not listed twice.
        w.lisPolicies->setCurrentRow(1);
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Getting Started Wizard: Editing 132 Equal Opportunity and Anti-Discrimination Policy"));
            // Answered before Save As is called, because the name is asked for during that call.
            Fakes.Input.Answer(QStringLiteral("Fair Go"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEditPolicy);
        // Eleven policies become twelve, so the new one stands at row listed.size(), the last.
        EXPECT_EQ(w.lisPolicies->count(), listed.size() + 1);
        EXPECT_EQ(w.lisPolicies->item(listed.size())->text(), PolicyPrefix + QStringLiteral("Fair Go"));
        // Unticked first, so that the tick found after saving must come from the saving itself.
        w.lisPolicies->item(0)->setCheckState(Qt::Unchecked);
        w.lisPolicies->setCurrentRow(0);
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            Fakes.Messages.Answer(ui::mrYes);
            EXPECT_TRUE(editor.spbSaveClick());
        });
        Click(w.butEditPolicy);
        EXPECT_EQ(w.lisPolicies->count(), listed.size() + 1);
        EXPECT_EQ(w.lisPolicies->item(0)->checkState(), Qt::Checked);
        // New opens the policy shell; stored, it joins the end.
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(), QStringLiteral(" Getting Started Wizard: Editing New Policy Shell"));
            // Number 130 is the shell, which the list leaves out and which opens through the New
            // button.
            EXPECT_EQ(editor.DocNum, 130);
            Fakes.Input.Answer(QStringLiteral("Parking"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butNewPolicy);
        EXPECT_EQ(Items(w.lisPolicies).back(), PolicyPrefix + QStringLiteral("Parking"));

        // Preview needs a selection.
        w.lisPolicies->clearSelection();
        // clearSelection keeps the current row, so this message shows that Preview goes by the
        // selection and not by the current row.
        Click(w.butPrevPolicy);
        EXPECT_EQ(MessageTexts().back(), "Select one policy form to preview");
        // PDF as the template allows; never for the business's own copy of it.
        w.lisPolicies->setCurrentItem(w.lisPolicies->findItems(QStringLiteral("P:  Our Leave Policy"),
                                                               Qt::MatchExactly).value(0));
        Fakes.Modal.Expect<TfrmPP>([](TfrmPP& pp) { EXPECT_FALSE(pp.butPDF->isVisible()) << "a company copy"; });
        Click(w.butPrevPolicy);
        // Row 2 is "133 Work Health and Safety Policy", a template and not a company copy.
        w.lisPolicies->setCurrentRow(2);
        Fakes.Modal.Expect<TfrmPP>(
            [](TfrmPP& pp) { EXPECT_TRUE(pp.butPDF->isVisible()) << "its template allows PDF"; });
        Click(w.butPrevPolicy);

        // Print Now: nothing ticked prints nothing; then the ticked ones in list order.
        for (int i = 0; i < w.lisPolicies->count(); ++i)
            w.lisPolicies->item(i)->setCheckState(Qt::Unchecked);
        Click(w.butPrintPol);
        EXPECT_EQ(MessageTexts().back(), "Please select one or more policies to print");
        EXPECT_FALSE(w.PoliciesPrinted);
        // The last row is ticked before row 2, so the printed order can only come from the list
        // and not from the order of ticking.
        w.lisPolicies->item(w.lisPolicies->count() - 1)->setCheckState(Qt::Checked);
        w.lisPolicies->item(2)->setCheckState(Qt::Checked);
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintPol);
        EXPECT_TRUE(w.PoliciesPrinted);
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 2);
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butCancel);
    });
    const std::vector<QString> firstPages = FirstPages();
    ASSERT_EQ(firstPages.size(), 2u);
    EXPECT_TRUE(firstPages[0].contains(QStringLiteral("Work Health and Safety"), Qt::CaseInsensitive));
    EXPECT_TRUE(firstPages[1].contains(QStringLiteral("Policy"), Qt::CaseInsensitive));
    // Two policies in one job; the attempt with nothing ticked started none.
    EXPECT_EQ(Pages.JobsEnded, 1);
}

TEST_F(GettingCompliantWizardTest, NoLettersOfOfferFinishesIntoTheStaffFileManager)
{
    StartProgram();
    const std::size_t staff = Count("Staff");
    Run([this](TfrmWZGettingComp& w) {
        NextTo(w, 2);
        w.chkNo->setChecked(true);
        // "No" makes step 2 the last step, so Finish takes the place of Next; going back to "Yes"
        // must undo that.
        EXPECT_FALSE(w.butNext->isVisible());
        EXPECT_TRUE(w.butFinish->isVisible());
        w.chkYes->setChecked(true);
        EXPECT_TRUE(w.butNext->isVisible());
        w.chkNo->setChecked(true);
        // Set by the nested script, to show that the Finish click itself opened the file manager.
        bool fileManager = false;
        Fakes.Modal.Expect<TfrmSFM>([&](TfrmSFM&) {
            fileManager = true;
            // Checked while the manager is open, which shows that the message came before it.
            EXPECT_EQ(MessageTexts().back(),
                      "Thank you.  You are now ready to enter staff information into the Staff File Manager (SFM) to "
                      "keep track of workplace information for each staff member.\r\rEnter your staff information on "
                      "the Staff File Manager (SFM)");
        });
        Click(w.butFinish);
        EXPECT_TRUE(fileManager);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    EXPECT_EQ(Count("Staff"), staff);
    // With no members entered there is nobody to ask for information, so not even the reminder is
    // made.
    EXPECT_TRUE(FakeCalendar.Entries.empty());
}

TEST_F(GettingCompliantWizardTest, MissingTemplatesHideTheirListsAndAMissingLetterStoresNothing)
{
    // The templates are removed while the program is stopped, so it starts on a database that
    // never offers them.
    Stop();
    TDatabaseProbe(DatabaseFile()).Exec("DELETE FROM MasterDocs WHERE MasterDocsNumber=121 OR MasterDocsNumber=125");
    StartProgram();
    const std::size_t staff = Count("Staff"), docs = Count("UserDocs");
    Run([this](TfrmWZGettingComp& w) {
        NextTo(w, 4);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("Lee"));
        NextTo(w, 7);
        EXPECT_FALSE(w.cmbLetters->isVisibleTo(&w));
        EXPECT_FALSE(w.Forms.cmbOC->isVisibleTo(&w));
        // On the same page as the missing checklist's list, so only the missing template can
        // explain why that one is hidden.
        EXPECT_TRUE(w.Forms.cmbSAF->isVisibleTo(&w));
        // Each missing form is reported and the run goes on.
        Fakes.PrintDialogs.Answer(true);
        Click(w.Forms.butPrintAll);
        const std::vector<std::string> messages = MessageTexts();
        // Print All normally makes six documents: two letters, two position descriptions, a
        // checklist and an action form. Without 121 and 125 both letters and the checklist fail,
        // which gives three messages and leaves three documents.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "ERROR: \"\" form not found"), 3);
        EXPECT_EQ(Pages.JobsEnded, 1);
        // Without the master letter the member is not stored.
        Click(w.butNext);
        // The forms were printed, so no question comes first, and no critical dates dialog is
        // queued because the member is refused before it.
        EXPECT_EQ(MessageTexts().back(), "ERROR: master form not found");
        EXPECT_EQ(w.Step(), 7);
        CancelLeaves(w, "Leave Getting Started Wizard?");
    });
    const std::vector<QString> firstPages = FirstPages();
    ASSERT_EQ(firstPages.size(), 3u);
    EXPECT_TRUE(firstPages[0].contains(QStringLiteral("Position Description - Staff")));
    EXPECT_TRUE(firstPages[2].contains(QStringLiteral("Staff Action Form")));
    EXPECT_EQ(Count("Staff"), staff);
    // Neither the member nor any document may be left behind by the refused attempt.
    EXPECT_EQ(Count("UserDocs"), docs);
}

TEST_F(GettingCompliantWizardTest, CancelOnEveryStepUndoesNothingAndWritesNothingBeforeAMemberIsStored)
{
    StartProgram();
    const std::size_t staff = Count("Staff");
    // Cancel on step k (from 0): the member is stored only once Next has left the print step (7).
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE(step);
        // Counted again on each pass, because the passes for steps 8 and 9 each leave a member
        // stored.
        const std::size_t before = Count("Staff");
        Run([&](TfrmWZGettingComp& w) {
            // Stops at step 4 at the latest so that the form can be filled before NextTo goes on.
            // For steps 0 to 3 the form is filled without being reached, and Cancel must still
            // store nothing.
            NextTo(w, std::min(step, 4));
            // The step number serves as the surname, so the members stored in the last two passes
            // have different names.
            FillWages(*w.StaffForm, QStringLiteral("Ann"), QString::number(step));
            NextTo(w, step);
            CancelLeaves(w, "Leave Getting Started Wizard?");
        });
        // Steps 0 to 7 add nothing; steps 8 and 9 add one each, and Cancel does not take that
        // member out again.
        EXPECT_EQ(Count("Staff"), before + (step > 7 ? 1u : 0u));
        // The reminder belongs to Finish, so cancelling makes none, even with a member already
        // stored.
        EXPECT_EQ(FakeCalendar.Subjects().count(QStringLiteral("Tessaline getting compliant reminder!")), 0);
    }
    EXPECT_EQ(Count("Staff"), staff + 2);
}

TEST_F(GettingCompliantWizardTest, WithoutAPrinterTheComplianceReportIsOfferedAsAPdfFile)
{
    UsePrinter = true;
    StartProgram();
    const QString pdf = QString::fromStdString(Dir.Path("home/compliance.pdf"));
    Run([&](TfrmWZGettingComp& w) {
        NextTo(w, 4);
        FillWages(*w.StaffForm, QStringLiteral("Ann"), QStringLiteral("O'Brien"));
        NextTo(w, 9);
        // NextTo has already raised questions about unprinted policies and forms. Clearing them
        // lets the comparison below demand exactly one message.
        Fakes.Messages.Shown.clear();
        Fakes.Messages.Answer(ui::mrYes);
        // "Yes" to the question leads to a file dialog, which gets this path.
        Fakes.FileDialogs.Answer(pdf);
        Click(w.butPrintSCR);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No printer is installed, so the document cannot be "
                                                           "printed. Save it as a PDF file instead?"});
        Click(w.butFinish);
    });
    // Confirms that the file dialog really came and took its answer.
    Fakes.VerifyAllUsed();
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("O'Brien"))) << text.toStdString();
    // No page went to the printer; the report exists only in the file.
    EXPECT_TRUE(Pages.Sheets.empty());
}

} // namespace
