// The exit staff wizard in the started program, walked by script: the
// member refused until chosen, Print All's documents in order with the
// certificate merged, Finish recording the termination through the
// termination dialog and storing the merged certificate, a certificate
// saved from the editor, and Cancel on every step.
#include "ShellTestSupport.h"
#include "StaffTestSupport.h"

#include "RtfReader.h"
#include "RefusedYearChecks.h"
#include "TypingNotice.h"
#include "UiTestSupport.h"
#include "UiText.h"
#include "WindowScreenshots.h"
#include "WPDocument.h"
#include "frmExitStaffWizard.h"
#include "frmMain.h"
#include "frmSimpleEditor.h"
#include "frmStaffLifecycle.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test seeds the database in SetUp, starts the program with StartProgram and hands Run a
// script that plays the user inside the modal wizard. What the wizard stored is then read back
// through separate database probes, not from the program's own objects. An ASSERT inside a script
// leaves that lambda alone, so the checks after Run still execute.
class ExitStaffWizardTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        // The fixture's calendar pointer is aimed at this object before the program runs, so that
        // the appointments a termination removes end up in FakeCalendar.Deleted, where the tests
        // look for them.
        Calendar = &FakeCalendar;
        FirstRun();
        // Two current members, one with notes and appointments, and a terminated one.
        TDatabaseProbe probe(DatabaseFile());
        // Staff belong to a company through its ABN, so the seeded rows take the ABN of the
        // selected company; under another one they would not count as its staff.
        const std::string abn = probe.Value("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1");
        // Start and probation dates are the same for everyone: 4 February and 4 May 2008. An empty
        // QDate is invalid and is stored as NULL, which is what marks a member as current; a valid
        // one makes the member already terminated.
        const auto add = [&](const char* first, const char* last, const char* position, QDate terminated,
                             const char* notes) {
            probe.Exec("INSERT INTO Staff (StaffABN, StaffFirstName, StaffSurname, StaffPositionTitle, "
                       "StaffStartDate, StaffProbationDateDue, StaffTerminationDate, StaffNotes) VALUES "
                       "(:ABN, :F, :S, :P, :Start, :Due, :End, :N)",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("F", first), TSqlParam::Text("S", last),
                        TSqlParam::Text("P", position), TSqlParam::Date("Start", DateValue(QDate(2008, 2, 4))),
                        TSqlParam::Date("Due", DateValue(QDate(2008, 5, 4))),
                        terminated.isValid() ? TSqlParam::Date("End", DateValue(terminated))
                                             : TSqlParam::Null("End", db::ftDate),
                        TSqlParam::Memo("N", notes)});
        };
        add("Zoe", "Adams", "Cook", {}, "");
        // The apostrophe in the surname and the quotes in the title have to survive the SQL, the
        // printed page and the merged certificate; later tests compare both texts character by
        // character.
        add("Liam", "O'Neil", "Head \"Chef\"", {}, "Reliable");
        // Aaron sorts before Adams, so if terminated members were listed he would take index 0 and
        // shift every index the scripts use.
        add("Old", "Aaron", "Cook", QDate(2008, 1, 1), "");
        // The ID is looked up after the insert because the database assigns it. It stays text, as
        // it is joined straight into the SQL of the later queries.
        Id = probe.Value("SELECT StaffID FROM Staff WHERE StaffSurname=:S AND StaffABN=:ABN",
                         {TSqlParam::Text("S", "O'Neil"), TSqlParam::Text("ABN", abn)});
        // One appointment of each type, with an ID that names its type: "BDY" becomes "cal-BDY".
        // The tests can then tell from the deleted IDs which types a termination removed.
        for (const char* type : {"BDY", "PRV", "PDD", "STD"})
            probe.Exec("INSERT INTO Reminders (RemindersStaffID, RemindersOutlookID, RemindersType) VALUES (" + Id +
                           ", :E, :T)",
                       {TSqlParam::Text("E", std::string("cal-") + type), TSqlParam::Text("T", type)});
    }

    void StartProgram()
    {
        // The context is reached through App, so its flags are set after the start has succeeded.
        // A failed ASSERT here returns from this helper, not from the test that called it.
        ASSERT_TRUE(Start());
        App->Context().UseOutlook = true;
        App->Context().WarnOutlook = false;
    }

    void Run(std::function<void(TfrmWZExitStaff&)> script)
    {
        // The script must be queued before the action is triggered, because trigger does not
        // return until the modal wizard has closed. The termination and editor dialogs a script
        // expects go into the same queue, so the final zero shows that they were opened too.
        Fakes.Modal.Expect<TfrmWZExitStaff>(std::move(script));
        App->Main()->actWzExitStaff->trigger();
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }

    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }


    std::string StaffRow()
    {
        // Reads through a new probe each time, so the result is what is stored at that moment.
        // Columns are joined with "|", a NULL reads "NULL" and dates have no leading zero on the
        // day, as in "4/02/2008|NULL|NULL|Reliable". No matching row gives an empty string.
        const std::vector<std::string> rows = TDatabaseProbe(DatabaseFile())
            .Rows("SELECT StaffTerminationDate, StaffExitSurveyConducted, StaffWouldReemploy, StaffNotes FROM Staff "
                  "WHERE StaffID=" + Id);
        return rows.empty() ? std::string() : rows.front();
    }

    std::size_t Count(const std::string& table) { return TDatabaseProbe(DatabaseFile()).Count(table); }

    TFakeCalendar FakeCalendar;
    std::string Id;
};

TEST_F(ExitStaffWizardTest, PrintsTheFormsTerminatesTheMemberAndStoresTheCertificate)
{
    StartProgram();
    Run([this](TfrmWZExitStaff& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Exit Staff Wizard"));
        // Current members only, by surname.
        ASSERT_EQ(w.cmbStaffMember->count(), 2);
        EXPECT_EQ(w.cmbStaffMember->itemText(0), QStringLiteral("Zoe Adams"));
        // No member has been chosen yet, so Next must stay on step 0 and say why.
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 0);
        EXPECT_EQ(MessageTexts().back(), "Please select the Staff Member");
        w.cmbStaffMember->setCurrentIndex(1);
        // This date is followed through the whole wizard: it must come up in the termination
        // dialog's calendar, in the staff row and as PERIODTO in the stored certificate.
        w.dtpTermination->setDate(QDate(2009, 6, 30));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("exit_wizard_step1"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        EXPECT_EQ(w.cmbCOS->currentText(), QStringLiteral("332 Certificate of Service"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        // The certificate chosen on the step before is carried over to this one.
        EXPECT_EQ(w.edtCOS->text(), QStringLiteral("332 Certificate of Service"));
        EXPECT_EQ(w.cmbES->currentText(), QStringLiteral("323 Exit Survey"));
        EXPECT_EQ(w.cmbEC->currentText(), QStringLiteral("324 Staff Exit Checklist"));
        SaveScreenshot(w.grab().toImage(), QStringLiteral("exit_wizard_step3"));

        // Print Selected: nothing ticked prints nothing; then the ticked two
        // in the order certificate, survey.
        for (QCheckBox* box : {w.chkCOS, w.chkES, w.chkEC})
            box->setChecked(false);
        Click(w.butPrintSel);
        EXPECT_EQ(MessageTexts().back(), "Please select one or more forms to print");
        // A refused print must leave Printed false, because Finish uses it to decide whether to
        // ask about leaving without print.
        EXPECT_FALSE(w.Printed);
        // The checklist is ticked before the survey, yet the survey is expected first on paper:
        // the order of the pages does not follow the order of ticking.
        w.chkEC->setChecked(true);
        w.chkES->setChecked(true);
        // The print dialog opens inside the click, so its answer is queued beforehand. Each of the
        // two clicks takes one answer and makes one job: two documents from Print Selected and
        // three from Print All.
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintSel);
        Fakes.PrintDialogs.Answer(true);
        Click(w.butPrintAll);
        // With Printed set, Finish skips the question about finishing without print, which is why
        // the last two messages checked below are both about the termination.
        EXPECT_TRUE(w.Printed);

        // The dialog cancelled, then "No": the dialog again, confirmed.
        Fakes.Modal.Expect<TfrmTerminate>([](TfrmTerminate& d) { Click(d.butCancel); });
        // Answers No to the question that follows the cancelled dialog. No leads back to the
        // termination dialog instead of closing the wizard, so a second TfrmTerminate is expected
        // next.
        Fakes.Messages.Answer(ui::mrNo);
        Fakes.Modal.Expect<TfrmTerminate>([this](TfrmTerminate& d) {
            // The dialog opens with the wizard's member and date already filled in, so confirming
            // it unchanged records what was chosen on the first step.
            EXPECT_EQ(d.lblName->text(), QStringLiteral("Liam O'Neil"));
            EXPECT_EQ(d.cal->selectedDate(), QDate(2009, 6, 30));
            d.chkSurvey->setChecked(true);
            d.memNotes->setPlainText(QStringLiteral("Moved interstate"));
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    // The question about incomplete data comes from the cancelled dialog, the confirmation from
    // the one that was accepted, hence this order.
    const std::vector<std::string> asked{"Are you sure you want to finish the wizard without complete termination data?",
                                         "Confirm termination data for Liam O'Neil?"};
    const std::vector<std::string> messages = MessageTexts();
    EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()), asked);
    // A stray Enter on the first question answers No.
    EXPECT_EQ(Fakes.Messages.Shown.end()[-2].DefaultResult, ui::mrNo);

    // Pages in order: survey, checklist; then certificate, checklist, survey.
    const std::vector<QString> firstPages = FirstPages();
    // Two documents from the first job and three from the second. The assert also guards the
    // indexes 0 to 4 used below.
    ASSERT_EQ(firstPages.size(), 5u);
    const QStringList expected{QStringLiteral("Exit Survey"), QStringLiteral("Exit Checklist"),
                               QStringLiteral("Certificate of Service"), QStringLiteral("Exit Checklist"),
                               QStringLiteral("Exit Survey")};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(firstPages[i].contains(expected[i], Qt::CaseInsensitive)) << i << firstPages[i].toStdString();
    // Index 2 is the certificate, the first document of the second job; the member's name on it
    // shows that it was printed merged and not as the blank master.
    EXPECT_TRUE(firstPages[2].contains(QStringLiteral("Liam O'Neil")));
    EXPECT_EQ(Pages.JobsEnded, 2);

    // One termination; the birthday and review appointments go, the past
    // probation and start stay.
    EXPECT_EQ(StaffRow(), "30/06/2009|True|False|Reliable\r\n\r\n************Termination Notes****************\r\n"
                          "Moved interstate");
    EXPECT_EQ(FakeCalendar.Deleted, (std::vector<QString>{QStringLiteral("cal-BDY"), QStringLiteral("cal-PRV")}));
    // The certificate is stored under "CS: " and the member's name. An empty map means that no
    // such document was found, and the assert stops there because at() would throw on it.
    const std::map<QString, QString> fields = StoredFields("CS: Liam O'Neil");
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.at(QStringLiteral("STAFFMEMBER")), QStringLiteral("Liam O'Neil"));
    EXPECT_EQ(fields.at(QStringLiteral("POSITION")), QStringLiteral("Head \"Chef\""));
    // PERIODFROM is the start date seeded in SetUp, PERIODTO the termination date picked in the
    // wizard.
    EXPECT_EQ(fields.at(QStringLiteral("PERIODFROM")), QStringLiteral("4/02/2008"));
    EXPECT_EQ(fields.at(QStringLiteral("PERIODTO")), QStringLiteral("30/06/2009"));
}

TEST_F(ExitStaffWizardTest, ACertificateSavedFromTheEditorIsSelectedAndNotStoredAgain)
{
    StartProgram();
    // The table may hold documents already, so the count before the wizard is the base and the
    // test looks for exactly one more.
    const std::size_t docs = Count("UserDocs");
    Run([this](TfrmWZExitStaff& w) {
        w.cmbStaffMember->setCurrentIndex(0);
        Click(w.butNext);
        Fakes.Modal.Expect<TfrmEditor>([this](TfrmEditor& editor) {
            EXPECT_EQ(editor.panMessage->text(),
                      QStringLiteral(" Certificate of Service: Complete 332 Certificate of Service now and print"));
            // The certificate is merged before the editor shows it: index 0 is Zoe Adams, whose
            // seeded position is "Cook".
            const std::optional<ui::FieldInfo> field = editor.Document.FindField(QStringLiteral("POSITION"));
            ASSERT_TRUE(field);
            EXPECT_EQ(field->Text, QStringLiteral("Cook"));
            // Answers the prompt for a name that Save As opens. Just "Zoe" is entered, and the
            // document comes back as "CS: Zoe", so the prefix is added by the program.
            Fakes.Input.Answer(QStringLiteral("Zoe"));
            EXPECT_TRUE(editor.mnuSaveAsClick());
        });
        Click(w.butEditPD);
        EXPECT_EQ(w.cmbCOS->currentText(), QStringLiteral("CS: Zoe"));
        // This flag tells Finish that a certificate is already stored. Without it a second copy
        // would be added and the count at the end would be two higher.
        EXPECT_TRUE(w.CertificateSaved);
        Click(w.butNext);
        EXPECT_EQ(w.edtCOS->text(), QStringLiteral("CS: Zoe"));
        // Finish without the termination and without print.
        Fakes.Modal.Expect<TfrmTerminate>([](TfrmTerminate& d) { Click(d.butCancel); });
        // Two questions follow the cancelled dialog: whether to finish without complete
        // termination data, then whether to finish without print. Yes to both closes the wizard
        // with the member still employed.
        Fakes.Messages.Answer(ui::mrYes);
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butFinish);
        EXPECT_EQ(MessageTexts().back(), "Are you sure you want to finish the wizard without print?");
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    EXPECT_EQ(Count("UserDocs"), docs + 1);
    // The text passed to Count carries its own WHERE clause. Zoe and Liam are both still without a
    // termination date, and Aaron is left out because he had one from the start.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff WHERE StaffTerminationDate IS NULL AND StaffABN='" +
                                                   App->Context().BusinessABN + "'"),
              2u);
    EXPECT_TRUE(FakeCalendar.Deleted.empty());
}

TEST_F(ExitStaffWizardTest, AMissingMasterCertificateAtFinishIsReportedAfterTheTerminationIsRecorded)
{
    Stop();
    // The master certificate is removed before the program starts, so the wizard opens without it.
    TDatabaseProbe(DatabaseFile()).Exec("DELETE FROM MasterDocs WHERE MasterDocsNumber=332");
    StartProgram();
    const std::size_t docs = Count("UserDocs");
    Run([this](TfrmWZExitStaff& w) {
        w.cmbStaffMember->setCurrentIndex(1);
        w.dtpTermination->setDate(QDate(2009, 6, 30));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        // With no certificate to offer, the list is hidden, but the step is still passed through
        // with Next. isVisibleTo asks about visibility within the wizard, whether or not the
        // wizard itself is on screen.
        EXPECT_FALSE(w.cmbCOS->isVisibleTo(&w));
        Click(w.butNext);
        Fakes.Modal.Expect<TfrmTerminate>([this](TfrmTerminate& d) {
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        // One answer confirms the termination and the other accepts finishing without print. Both
        // are Yes, so it makes no difference which question takes which.
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butFinish);
        // The wizard closes; no certificate is stored.
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    const std::vector<std::string> messages = MessageTexts();
    ASSERT_GE(messages.size(), 2u);
    // The certificate error comes last, after all questions. By then the termination is recorded
    // and the appointments are gone, and the checks below show that the error undoes neither.
    EXPECT_EQ(messages[messages.size() - 2], "Are you sure you want to finish the wizard without print?");
    EXPECT_EQ(messages.back(), "ERROR: master form not found");
    // Eleven characters take in the whole date and its separator, so the first column is compared
    // in full.
    EXPECT_EQ(StaffRow().substr(0, 11), "30/06/2009|");
    EXPECT_EQ(Count("UserDocs"), docs);
    EXPECT_EQ(FakeCalendar.Deleted, (std::vector<QString>{QStringLiteral("cal-BDY"), QStringLiteral("cal-PRV")}));
}

// Another user moves the member to the Deleted page while the termination
// dialog is up: Finish tells where she went and writes nothing into her.
TEST_F(ExitStaffWizardTest, AMemberAnotherUserDeletedMeanwhileIsNotTerminated)
{
    StartProgram();
    std::string stored;
    Run([&](TfrmWZExitStaff& w) {
        w.cmbStaffMember->setCurrentIndex(1);
        w.dtpTermination->setDate(QDate(2009, 6, 30));
        Click(w.butNext);
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 2);
        Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& d) {
            // A note is typed so that a termination written by mistake would show in the notes as
            // well as in the date.
            d.memNotes->setPlainText(QStringLiteral("Moved interstate"));
            // A second connection plays the other user while the dialog is still open, after the
            // wizard has loaded the member and before it writes.
            TDatabaseProbe(DatabaseFile())
                .Exec("UPDATE Staff SET StaffDeleteDate=:Day, StaffDeleteNote='left company' WHERE StaffID=" + Id,
                      {TSqlParam::Date("Day", DateValue(QDate(2009, 6, 29)))});
            // Taken after the other user's change, so the comparison at the end covers just what
            // Finish does.
            stored = StaffRow();
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        Fakes.Messages.Answer(ui::mrYes); // finish without print
        Click(w.butFinish);
    });
    const std::vector<std::string> messages = MessageTexts();
    ASSERT_GE(messages.size(), 2u);
    // The messages are compared from the front: first the confirmation, then the news that the
    // record was deleted. Whatever is asked after that is not checked here.
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 2),
              (std::vector<std::string>{"Confirm termination data for Liam O'Neil?",
                                        "The record was deleted by another user: it is now on the Deleted page."}));
    EXPECT_EQ(StaffRow(), stored);
    EXPECT_TRUE(FakeCalendar.Deleted.empty());
    // StaffRow does not read the deletion columns, so the other user's note is checked separately.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT StaffDeleteNote FROM Staff WHERE StaffID=" + Id),
              std::vector<std::string>{"left company"});
}

TEST_F(ExitStaffWizardTest, ATerminationDateBeforeTheStartIsRefusedWhereItIsChosen)
{
    StartProgram();
    const std::string refused = "The Termination Date (%1) is before the staff member's Start Date (4/02/2008). "
                                "Please choose the Start Date or a later date.";
    // Puts the date into the %1 of the expected text, giving for example "The Termination Date
    // (16/12/2007) is before...".
    const auto refusal = [&](const char* date) { return QString::fromStdString(refused).arg(date).toStdString(); };
    Run([&](TfrmWZExitStaff& w) {
        w.cmbStaffMember->setCurrentIndex(1);
        w.dtpTermination->setDate(QDate(2007, 12, 16));
        Click(w.butNext);
        EXPECT_EQ(w.Step(), 0);
        EXPECT_EQ(MessageTexts().back(), refusal("16/12/2007"));
        // The refused date stays in the field for the user to correct; it is not replaced by the
        // start date.
        EXPECT_EQ(w.dtpTermination->date(), QDate(2007, 12, 16));
        // The start day itself is a day of service.
        w.dtpTermination->setDate(QDate(2008, 2, 4));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        Click(w.butNext);
        // The termination dialog's calendar moved before the start: refused
        // in the dialog, which stays open without asking to confirm.
        Fakes.Modal.Expect<TfrmTerminate>([this, &refusal](TfrmTerminate& d) {
            d.cal->setSelectedDate(QDate(2008, 2, 3));
            // The count before the click lets the test require exactly one new message, the
            // refusal. A confirmation asked as well would make it two.
            const std::size_t shown = MessageTexts().size();
            Click(d.butOK);
            EXPECT_EQ(MessageTexts().size(), shown + 1);
            EXPECT_EQ(MessageTexts().back(), refusal("3/02/2008"));
            d.cal->setSelectedDate(QDate(2008, 2, 4));
            // Queued after the refusal has been checked, so that it meets the confirmation of the
            // corrected date.
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    EXPECT_EQ(StaffRow().substr(0, 10), "4/02/2008|");
    const std::map<QString, QString> fields = StoredFields("CS: Liam O'Neil");
    ASSERT_FALSE(fields.empty());
    // Start and end on the same day are accepted, and the certificate shows a period of one day.
    EXPECT_EQ(fields.at(QStringLiteral("PERIODFROM")), QStringLiteral("4/02/2008"));
    EXPECT_EQ(fields.at(QStringLiteral("PERIODTO")), QStringLiteral("4/02/2008"));
}

TEST_F(ExitStaffWizardTest, ATerminationDateTypedWithItsSeparatorsIsTheOneRecorded)
{
    StartProgram();
    Run([this](TfrmWZExitStaff& w) {
        // Keyboard focus works in an active window, so the wizard is brought to the front before
        // Tab and typing are tried.
        ASSERT_TRUE(ShowActive(w));
        w.cmbStaffMember->setFocus();
        w.cmbStaffMember->setCurrentIndex(1);
        QTest::keyClick(w.cmbStaffMember, Qt::Key_Tab);
        ASSERT_TRUE(w.dtpTermination->hasFocus());
        // The separators are typed too, as a user would type them. The year 0209 is below 1900, so
        // a notice appears; the correct date is then typed over the refused one without selecting
        // anything first.
        QTest::keyClicks(w.dtpTermination, QStringLiteral("30/06/0209"));
        EXPECT_EQ(ui::TypingNotice(w.dtpTermination), QStringLiteral("Please enter a year from 1900 to 2100."));
        QTest::keyClicks(w.dtpTermination, QStringLiteral("30/06/2009"));
        EXPECT_EQ(w.dtpTermination->date(), QDate(2009, 6, 30));
        // Selects the whole text, so the next typing replaces it. "3/7/2009" has no leading zeros
        // and is read day first, as 3 July.
        QTest::keyClick(w.dtpTermination, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w.dtpTermination, QStringLiteral("3/7/2009"));
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        Click(w.butNext);
        Fakes.Modal.Expect<TfrmTerminate>([this](TfrmTerminate& d) {
            EXPECT_EQ(d.cal->selectedDate(), QDate(2009, 7, 3));
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    // Stored with a two-digit month, "3/07/2009" is nine characters long.
    EXPECT_EQ(StaffRow().substr(0, 9), "3/07/2009");
}

// A year outside 1900-2100 typed into the termination date as people type
// it (after Tab, a click on the day or the year, select-all; with or without
// separators and leading zeros) is refused with its note, and the whole date
// stays as it was, never the old year under the day and month typed; Next
// then terminates on that date.
TEST_F(ExitStaffWizardTest, ATerminationDateWithARefusedYearStaysAsItWasAndIsTheOneRecorded)
{
    StartProgram();
    const QDate before(2009, 6, 30);
    Run([&](TfrmWZExitStaff& w) {
        ASSERT_TRUE(ShowActive(w));
        w.cmbStaffMember->setFocus();
        w.cmbStaffMember->setCurrentIndex(1);
        // The test itself does not set the date: it relies on this helper leaving the field at
        // `before`, which the termination dialog and the stored row then confirm. The last
        // argument takes a picture of the wizard with its note.
        ExpectEveryRefusedYearKeepsTheDate(w.dtpTermination, w.cmbStaffMember, before, QStringLiteral("30/06/2009"),
                                           TDateArrival::Tab, [&] {
                                               EXPECT_TRUE(SaveScreenshot(GrabWithNotes(w),
                                                                          QStringLiteral("exit-wizard-year-refused")));
                                           });
        Click(w.butNext);
        ASSERT_EQ(w.Step(), 1);
        Click(w.butNext);
        Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& d) {
            EXPECT_EQ(d.cal->selectedDate(), before);
            Fakes.Messages.Answer(ui::mrYes);
            Click(d.butOK);
        });
        Fakes.Messages.Answer(ui::mrYes);
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    EXPECT_EQ(StaffRow().substr(0, 10), "30/06/2009");
}

TEST_F(ExitStaffWizardTest, CancelOnEveryStepWritesNothing)
{
    StartProgram();
    const std::size_t docs = Count("UserDocs");
    // Opens a new wizard for each step, so every Cancel starts from a fresh state.
    for (int step = 0; step < 3; ++step)
        Run([&](TfrmWZExitStaff& w) {
            w.cmbStaffMember->setCurrentIndex(1);
            // A member is chosen first because step 0 refuses Next without one. Step 0 needs no
            // click, step 2 needs two.
            while (w.Step() < step)
                Click(w.butNext);
            ASSERT_EQ(w.Step(), step);
            CancelLeaves(w, "Leave Exit Staff Wizard?");
        });
    EXPECT_EQ(Count("UserDocs"), docs);
    // The survey and re-employment columns were not filled by SetUp, so they must still be NULL. A
    // termination would have left True or False there, even with the boxes untouched.
    EXPECT_EQ(StaffRow(), "NULL|NULL|NULL|Reliable");
    EXPECT_TRUE(FakeCalendar.Deleted.empty());
}

} // namespace
