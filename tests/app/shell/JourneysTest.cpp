// The program as a user meets it: each journey starts the program on a data
// folder of its own, seeded as a first start seeds it, and goes through the
// real windows by their menus, actions and buttons, every dialog answered
// by script. Each checks what the user sees and what the database holds.
#include "ShellTestSupport.h"
#include "StaffListColumn.h"
#include "StaffTestSupport.h"

#include "PageRenderer.h"
#include "PageView.h"
#include "StaffReportLayouts.h"
#include "frmCriticalDate.h"
#include "frmDatabaseMaintenance.h"
#include "frmDocsPreview.h"
#include "frmExitStaffWizard.h"
#include "frmMain.h"
#include "frmReportPreview.h"
#include "frmSFMReports.h"
#include "frmSimpleEditor.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Four journeys share one fixture that starts the program, scripts its dialogs and reads its
// database file. A script or answer is queued on Fakes first, and the action or click that opens
// the window comes after it, because the dialog is run inside that call and looks for its script
// there. Scripts nest: a dialog's script queues the ones for dialogs opened from it. Helpers wrap
// the common round trips, such as adding a member or previewing a report, and return what was
// seen. Results are then checked twice, in the window and through a probe on the file, and
// VerifyAllUsed shows that no queued answer was left over.
const QString Harbour = QString::fromUtf8("Harbour Caf\u00e9");
// Must stay below Harbour: objects at namespace scope in one file are initialised in the order
// they are written, and this one copies the other's text.
const QString HarbourCaption = QStringLiteral("Brindlemoor Tessaline - ") + Harbour;
// Only the start of the notice. It is compared with rfind(text, 0) == 0, which holds only when the
// message begins with it, so whatever follows in the message may vary.
const std::string ReminderNotice = "A friendly message is now being sent to your calendar";

// Sends a press and a release to the widget, so a disabled button does nothing, unlike a direct
// call of its handler. The handler runs inside this call: a dialog it opens has come and gone when
// Click returns.
void Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Holds the steps the journeys have in common. The helpers that open windows need a started
// program, since they reach its main window through App.
class JourneysTest : public TProgramFixture {
protected:
    // The body runs after the members are built, so FakeCalendar already exists when its address
    // is taken, and the pointer is in place before a test can call Start.
    JourneysTest() { Calendar = &FakeCalendar; }

    // Read from the running program, so it can be called only after Start. The number comes with
    // its blanks, as the database stores it, and can be compared with the ABN columns as it is.
    std::string Abn() { return App->Context().BusinessABN; }

    // Runs a window from the main window's action: `script` drives it, then
    // its own button closes it.
    template <class D>
    void Through(QAction* action, QPushButton* D::*close, std::function<void(D&)> script)
    {
        // The button is passed as a pointer to member because the dialog does not exist yet; it is
        // looked up on the real window once the script has finished with it.
        Fakes.Modal.Expect<D>([close, script = std::move(script)](D& dialog) {
            script(dialog);
            Click(dialog.*close);
        });
        // Opens the window and returns after it is closed, so the script has run to its end by the
        // next line.
        action->trigger();
        // A script still waiting here means that the window, or a dialog its script expected,
        // never opened.
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }
    void InFileManager(std::function<void(TfrmSFM&)> script)
    {
        Through(App->Main()->actSFM, &TfrmSFM::butExit, std::move(script));
    }
    void InMaintenance(std::function<void(TDBMaintenance&)> script)
    {
        Through(App->Main()->actDBMaintenance, &TDBMaintenance::butClose, std::move(script));
    }

    // Adds a member through the file manager's record sheet, names typed.
    void AddMember(TfrmSFM& sfm, const QString& first, const QString& surname)
    {
        // Capturing by reference is sound only because the click on butAdd below runs the script
        // before this method returns and its arguments go away.
        Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            QTest::keyClicks(sheet.edtSurname, surname);
            QTest::keyClicks(sheet.edtFirst, first);
            // Messages pile up over the whole test, so the new ones are found by position. With
            // one message already shown, asked is 1, the save question is at index 1, the notice
            // at index 2 and the size becomes 3.
            const std::size_t asked = Fakes.Messages.Shown.size();
            Fakes.Messages.Answer(ui::mrYes);
            // A new member's review month counts as changed: the reminder
            // notice comes, though without dates no appointment is made.
            Fakes.Messages.Answer(ui::mrOk);
            Click(sheet.butOK);
            const std::vector<std::string> shown = MessageTexts();
            // Guards the two index reads below. A failed ASSERT leaves only this script, not the
            // test, and it needs the lambda to return void.
            ASSERT_EQ(shown.size(), asked + 2);
            EXPECT_EQ(shown[asked], "Save changes to database?");
            EXPECT_EQ(shown[asked + 1].rfind(ReminderNotice, 0), 0u) << shown[asked + 1];
        });
        Click(sfm.butAdd);
    }

    // The current business's current staff as stored: "surname|first name|department", by surname.
    std::vector<std::string> StoredStaff()
    {
        // Reads the file through a probe of its own that lives for this one statement, so the test
        // holds no connection afterwards. Columns are joined with a bar and an empty department
        // reads as NULL, as in "Nguyen|Tam|NULL".
        return TDatabaseProbe(DatabaseFile())
            .Rows("SELECT StaffSurname, StaffFirstName, StaffDepartment FROM Staff WHERE StaffABN=:ABN AND "
                  "StaffTerminationDate IS NULL ORDER BY StaffSurname",
                  {TSqlParam::Text("ABN", Abn())});
    }

    // The template selected in the tree opened in the editor from the Edit
    // button, `added` typed at its end, stored with Save As under the typed
    // name and the editor left; the text as it was saved.
    QString SaveSelectedTemplateAs(const QString& typed, const QString& added)
    {
        QString saved;
        // The name is asked for while Save As runs, so the answer is queued before the editor is
        // opened.
        Fakes.Input.Answer(typed);
        Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
            // Checked before saving, because Save As moves the tree's selection on to the new
            // document.
            EXPECT_EQ(editor.panMessage->text(), " Editing " + App->Main()->SelectedText());
            QTextCursor cursor(editor.Document.Body());
            // A new cursor stands at the start of the document; without this move the text would
            // be put in front of the template.
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(added);
            editor.mnuSaveAs->trigger();
            EXPECT_TRUE(editor.Saved);
            // Taken after the save and before the editor is left, so callers can compare it with
            // what is read back from the database later.
            saved = editor.Document.PlainText();
            // No answer is queued for leaving: with the text just saved, the editor is expected to
            // close without a question.
            editor.mnuExit->trigger();
            EXPECT_FALSE(editor.isVisible());
        });
        Click(App->Main()->butEdit);
        return saved;
    }

    // The staff report of that index chosen in the file manager's reports
    // list and previewed; the text of its first page.
    QString ReportFirstPage(TfrmSFM& sfm, int index, const char* title)
    {
        QString page;
        Fakes.Modal.Expect<TfrmSFMRep>([&](TfrmSFMRep& list) {
            list.lisReports->setCurrentRow(index);
            // Queued from within the list's script, since the preview opens on the click on
            // butPreview further down, while the list is still open.
            Fakes.Modal.Expect<TReportPreview>([&](TReportPreview& preview) {
                ASSERT_NE(preview.CurrentReport(), nullptr);
                // Ties the row number to the report meant: if the list's order changes, this fails
                // instead of the caller reading another report.
                EXPECT_EQ(preview.CurrentReport()->Title(), title);
                // Copied out while the preview is open; the caller gets only the text and never
                // touches the closed window.
                page = preview.CurrentReport()->PageText(0);
                Click(preview.suiButton1);
            });
            Click(list.butPreview);
            Click(list.suiButton5);
        });
        Click(sfm.butReports);
        return page;
    }

    // GoogleTest builds a new fixture for each test, so the entries counted in one journey are not
    // mixed with another's.
    TFakeCalendar FakeCalendar;
};

// Starts with no database at all, answers the first-run dialogs, adds two members, then stops and
// starts the program on the same folder to show that the setup is not repeated and the data is
// still there.
TEST_F(JourneysTest, FirstRunToACompanyWithStaff)
{
    ASSERT_FALSE(fs::exists(DatabaseFile()));
    const QString business = QStringLiteral("Kell's Bakery");
    // The ABN is typed as bare digits; the row read below shows it stored in groups, 51 824 753
    // 556.
    ExpectCompanyData(business, QStringLiteral("51824753556"));
    // The first run of a business opens the getting started wizard; left here.
    ExpectGettingStartedLeft();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(fs::exists(DatabaseFile())) << "the shipped database is copied in";
    // The titles are kept in the order the dialogs opened, so this also checks that the company
    // data comes before the wizard.
    EXPECT_EQ(Fakes.Modal.Titles, (std::vector<QString>{"Company data", "Getting Started Wizard"}));
    TMain* main = App->Main();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), "Brindlemoor Tessaline - Kell's Bakery");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Rows("SELECT CompaniesName, CompaniesABN FROM Companies WHERE CompaniesSelected=1"),
              std::vector<std::string>{"Kell's Bakery|51 824 753 556"});

    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(sfm.windowTitle(), "Staff File Manager - Kell's Bakery");
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), QStringList{}) << "a new business";
        AddMember(sfm, QStringLiteral("Aoife"), QStringLiteral("O'Brien"));
        AddMember(sfm, QStringLiteral("Tam"), QStringLiteral("Nguyen"));
        // O'Brien was added first but Nguyen is listed first: the order is by surname, not by
        // entry. The apostrophe also has to survive being written to and read from the database.
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Nguyen", "O'Brien"}));
    });
    // Closed and opened again: the list is read from the file.
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Nguyen", "O'Brien"}));
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffFirstName"), (QStringList{"Tam", "Aoife"}));
    });
    EXPECT_EQ(StoredStaff(), (std::vector<std::string>{"Nguyen|Tam|NULL", "O'Brien|Aoife|NULL"}));
    Fakes.VerifyAllUsed();

    // The second start goes straight to the business.
    Stop();
    // Titles and statements are cleared so that the checks below see only the second start. The
    // messages are not, which is why the count at the end covers both starts: 1 + 2 + 2 = 5.
    Fakes.Modal.Titles.clear();
    Statements.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Fakes.Modal.Titles, std::vector<QString>{}) << "no first-run question";
    EXPECT_TRUE(Fakes.Input.Asked.empty());
    EXPECT_FALSE(App->Context().FirstRun);
    EXPECT_EQ(Definitions(), std::vector<std::string>{});
    EXPECT_EQ(App->Main()->windowTitle(), "Brindlemoor Tessaline - Kell's Bakery");
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Nguyen", "O'Brien"}));
    });
    // The wizard's leave question, then two messages for each member saved.
    EXPECT_EQ(MessageTexts().size(), 5u);
    EXPECT_EQ(MessageTexts().front(), "Leave Getting Started Wizard?");
}

// Follows one template through preview, print, PDF, editing and Save As, then reads the new
// company document back from the tree, in the editor and on paper.
TEST_F(JourneysTest, TemplatePreviewedPrintedSavedAsPdfAndKeptAsACompanyDocument)
{
    // Leaves a database with a selected business behind, so Start needs no first-run dialogs
    // scripted.
    FirstRun();
    ASSERT_TRUE(Start());
    TMain* main = App->Main();
    const std::string pdf = Dir.Path("home/application.pdf");
    const QString merged = QStringLiteral("ABN 51 824 753 556");

    main->actRecruitingStaff->trigger();
    ASSERT_TRUE(main->SelectNode(2, QStringLiteral("111 Application Form")));
    ASSERT_TRUE(main->butPreview->isEnabled());
    // The file name is asked for when butPDF is clicked inside the preview, so it is queued before
    // the preview opens.
    Fakes.FileDialogs.Answer(QString::fromStdString(pdf));
    Fakes.Modal.Expect<TfrmPP>([&](TfrmPP& pp) {
        const QString page = ui::PageRenderer(pp.Document).PageText(0);
        EXPECT_TRUE(page.contains(Harbour)) << page.toStdString();
        EXPECT_TRUE(page.contains(merged)) << page.toStdString();
        Click(pp.suiButton6);
        // Compared straight after the print click: as many sheets must have come out as the
        // preview has pages.
        EXPECT_EQ(Pages.Sheets.size(), static_cast<std::size_t>(pp.wpPreview->PageCount()));
        ASSERT_TRUE(pp.butPDF->isVisible());
        Click(pp.butPDF);
        Click(pp.suiButton1);
    });
    Click(main->butPreview);
    Fakes.VerifyAllUsed();
    ASSERT_FALSE(Pages.Sheets.empty());
    EXPECT_TRUE(Pages.Sheets[0].Text.contains(Harbour));
    EXPECT_EQ(Pages.JobsEnded, 1);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A PDF file begins with the characters %PDF, so this tells a real PDF from an empty or
    // foreign file before its text is read.
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    const QString pdfText = PdfText(QString::fromStdString(pdf));
    EXPECT_TRUE(pdfText.contains(Harbour)) << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains(merged)) << pdfText.toStdString();

    // Edited, then kept under a name of the user's as a company document.
    const QString saved = SaveSelectedTemplateAs(QStringLiteral("Kitchen hand"), QStringLiteral(" Apply by Friday."));
    Fakes.VerifyAllUsed();
    // The prefix (which ends in a blank) and the typed name, one blank between.
    const std::string name = "AF: Kitchen hand";
    EXPECT_EQ(App->frmEditor()->DocName, name);
    // The template stands at level 2; the document saved from it becomes its child at level 3, and
    // the selection has moved to it.
    EXPECT_EQ(main->SelectedLevel(), 3);
    EXPECT_EQ(main->SelectedText().toStdString(), name);
    const QStringList outline = main->TreeModel->Outline();
    // The outline indents by two blanks a level: four before the template, six before the
    // document. Taking two lines from the template's position shows that the document comes
    // directly beneath it.
    EXPECT_EQ(outline.mid(outline.indexOf("    111 Application Form"), 2),
              (QStringList{"    111 Application Form", QString::fromStdString("      " + name)}));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Rows("SELECT UserDocsABN, UserDocsNumber FROM UserDocs WHERE UserDocsName=:Name",
                        {TSqlParam::Text("Name", name)}),
              std::vector<std::string>{Abn() + "|111"});

    // The tree read again lists it; opened, it holds what was saved.
    main->actStartingStaff->trigger();
    // Going to another branch and back makes the tree list the document from what is stored, not
    // from what Save As left on screen.
    main->actRecruitingStaff->trigger();
    ASSERT_TRUE(main->SelectNode(3, QString::fromStdString(name)));
    EXPECT_TRUE(main->MainDocument().PlainText().contains(QStringLiteral("Apply by Friday.")));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        // A company document may be stored under its own name.
        EXPECT_FALSE(editor.MustSaveAs);
        EXPECT_EQ(editor.DocName, name);
        EXPECT_EQ(editor.Document.PlainText(), saved);
        editor.mnuExit->trigger();
    });
    Click(main->butEdit);
    Fakes.VerifyAllUsed();
    // Printed from the tree: the pages of the stored text.
    Pages.Sheets.clear();
    Click(main->butPrint);
    ASSERT_FALSE(Pages.Sheets.empty());
    // The words were added at the end of the text, so they are looked for on the last sheet.
    EXPECT_TRUE(Pages.Sheets.back().Text.contains(QStringLiteral("Apply by Friday."))) << Pages.Sheets.back().Text.toStdString();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

// Takes one member from the start-up wizard through an edit and a report to the exit wizard,
// checking after each stage that the lists, the reports and the stored rows agree.
TEST_F(JourneysTest, StaffMemberStartedEditedReportedOnAndExited)
{
    FirstRun();
    ASSERT_TRUE(Start());
    TMain* main = App->Main();
    // The starting count. The journey stores two documents, and the check near the end expects
    // exactly this number plus two.
    const std::size_t documents = TDatabaseProbe(DatabaseFile()).Count("UserDocs");

    // Started: the wizard's form, no print run, the critical dates kept.
    Fakes.Modal.Expect<TStaffStartUpDlg>([&](TStaffStartUpDlg& w) {
        Click(w.butNext);
        FillWages(*w.StaffForm, QStringLiteral("Liam"), QStringLiteral("O'Shea"));
        ToLastStep(w);
        Fakes.Messages.Answer(ui::mrYes); // finish without print
        Fakes.Messages.Answer(ui::mrOk);  // the reminders are sent
        // The answers above and this script are all used inside the click on butFinish, so they
        // must be queued before it.
        Fakes.Modal.Expect<TFCriticalDatesDialog>([](TFCriticalDatesDialog& d) { Click(d.butOK); });
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    main->actWzStartUpData->trigger();
    Fakes.VerifyAllUsed();
    EXPECT_EQ(StoredStaff(), std::vector<std::string>{"O'Shea|Liam|NULL"});
    EXPECT_FALSE(StoredFields("LOO:Liam O'Shea").empty()) << "the merged letter of offer";
    // Here the dates are kept in the critical dates dialog, so appointments are made, unlike for a
    // member added without dates.
    EXPECT_EQ(FakeCalendar.Entries.size(), 4u);

    // Edited on the record sheet; the report shows the change.
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), QStringList{"O'Shea"});
        Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            EXPECT_EQ(sheet.windowTitle(), "Staff Record Sheet: Liam O'Shea");
            QTest::keyClicks(sheet.Editor("StaffDepartment"), QStringLiteral("Kitchen"));
            // One answer is enough: a change of department brings the save question but no
            // reminder notice, which would need a second.
            Fakes.Messages.Answer(ui::mrYes);
            Click(sheet.butOK);
        });
        Click(sfm.butEdit);
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffDepartment"), QStringList{"Kitchen"});

        const QString page = ReportFirstPage(sfm, 0, "Current Staff Report (alphabetical)");
        EXPECT_TRUE(page.contains(QStringLiteral("O'Shea"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("Kitchen"))) << page.toStdString();
    });
    Fakes.VerifyAllUsed();
    EXPECT_EQ(StoredStaff(), std::vector<std::string>{"O'Shea|Liam|Kitchen"});

    // Exited: terminated, the certificate of service stored.
    Fakes.Modal.Expect<TfrmWZExitStaff>([&](TfrmWZExitStaff& w) {
        // Liam is the only current member. The check also guards the reads of item 0 below.
        ASSERT_EQ(w.cmbStaffMember->count(), 1);
        EXPECT_EQ(w.cmbStaffMember->itemText(0), "Liam O'Shea");
        w.cmbStaffMember->setCurrentIndex(0);
        w.dtpTermination->setDate(QDate(2009, 6, 30));
        ToLastStep(w);
        Fakes.Modal.Expect<TfrmTerminate>([this](TfrmTerminate& d) {
            EXPECT_EQ(d.lblName->text(), "Liam O'Shea");
            // The date set in the wizard must arrive in the termination dialog as its selected
            // day.
            EXPECT_EQ(d.cal->selectedDate(), QDate(2009, 6, 30));
            Fakes.Messages.Answer(ui::mrYes); // confirm the termination
            Click(d.butOK);
        });
        // Finish raises two questions, the termination first and the missing print second. Both
        // are answered Yes, so it does not matter which question takes which answer.
        Fakes.Messages.Answer(ui::mrYes); // finish without print
        Click(w.butFinish);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    });
    main->actWzExitStaff->trigger();
    Fakes.VerifyAllUsed();
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), QStringList{});
        EXPECT_EQ(ListColumn(sfm, TStaffState::Terminated, "StaffSurname"), QStringList{"O'Shea"});
        EXPECT_TRUE(ReportFirstPage(sfm, 4, "Terminated Staff Report").contains(QStringLiteral("O'Shea")));
        // The same member must be gone from report 0 and present in report 4, so the two reports
        // divide the staff by termination.
        EXPECT_FALSE(ReportFirstPage(sfm, 0, "Current Staff Report (alphabetical)").contains(QStringLiteral("O'Shea")));
    });
    EXPECT_EQ(StoredStaff(), std::vector<std::string>{});
    // Asked without the condition on the termination date that StoredStaff has: the row is still
    // there and only carries the date now.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Rows("SELECT StaffSurname, StaffTerminationDate FROM Staff WHERE StaffABN=:ABN",
                        {TSqlParam::Text("ABN", Abn())}),
              std::vector<std::string>{"O'Shea|30/06/2009"});
    const std::map<QString, QString> certificate = StoredFields("CS: Liam O'Shea");
    // Stops the test here if no certificate was stored, because at() throws on a name that is not
    // in the map.
    ASSERT_FALSE(certificate.empty());
    EXPECT_EQ(certificate.at(QStringLiteral("STAFFMEMBER")), "Liam O'Shea");
    EXPECT_EQ(certificate.at(QStringLiteral("PERIODTO")), "30/06/2009");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("UserDocs"), documents + 2) << "the letter and the certificate";
    const std::vector<std::string> messages = MessageTexts();
    // Only the last two messages are compared, as the start and the edit left earlier ones in the
    // list.
    EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()),
              (std::vector<std::string>{"Confirm termination data for Liam O'Shea?",
                                        "Are you sure you want to finish the wizard without print?"}));
}

// Backs up with one member, adds a second member and a document, restores, compacts and restarts.
// What was added after the backup shows whether the restore replaced the data.
TEST_F(JourneysTest, BackupRestoreAndCompact)
{
    FirstRun();
    ASSERT_TRUE(Start());
    TMain* main = App->Main();
    const QString backup = QString::fromStdString(Dir.Path("home/before.zxb"));
    InFileManager([&](TfrmSFM& sfm) { AddMember(sfm, QStringLiteral("Ruth"), QStringLiteral("Keeper")); });

    InMaintenance([&](TDBMaintenance& dialog) {
        Fakes.FileDialogs.Answer(backup);
        Click(dialog.butBackup);
    });
    EXPECT_EQ(MessageTexts().back(), "Tessaline backup file saved.");
    ASSERT_TRUE(QFile::exists(backup));

    // A member and a company document added after the backup.
    InFileManager([&](TfrmSFM& sfm) {
        AddMember(sfm, QStringLiteral("Lou"), QStringLiteral("Later"));
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Keeper", "Later"}));
    });
    main->actRecruitingStaff->trigger();
    ASSERT_TRUE(main->SelectNode(2, QStringLiteral("111 Application Form")));
    // Taken before the later document exists, so that after the restore the whole tree can be
    // compared with it.
    const QStringList before = main->TreeModel->Outline();
    SaveSelectedTemplateAs(QStringLiteral("Later form"), QStringLiteral(" Added later."));
    const QString later = QStringLiteral("      AF: Later form");
    ASSERT_TRUE(main->TreeModel->Outline().contains(later));

    // Restored: the later member is gone, the business and its tree stay.
    InMaintenance([&](TDBMaintenance& dialog) {
        Fakes.Messages.Answer(ui::mrYes);
        Fakes.FileDialogs.Answer(backup);
        Fakes.Messages.Answer(ui::mrYes);
        Click(dialog.butRestore);
    });
    EXPECT_EQ(MessageTexts().back(), "The backup files were restored.");
    // Lou Later was added after the backup, so only Ruth Keeper may remain.
    EXPECT_EQ(StoredStaff(), std::vector<std::string>{"Keeper|Ruth|NULL"});
    EXPECT_EQ(main->windowTitle(), HarbourCaption);
    EXPECT_EQ(main->TreeModel->Outline(), before) << "the tree read again from the restored file";
    // The restored file's business is made current again.
    EXPECT_EQ(App->Context().BusinessName, "Harbour Caf\xe9");
    // The report variables have to follow the restored business as well, as reports take their ABN
    // line from them.
    EXPECT_EQ(App->Context().ReportVariables.at("ABN"), "ABN: 51 824 753 556");
    main->actRecruitingStaff->trigger();
    EXPECT_TRUE(main->SelectNode(2, QStringLiteral("111 Application Form")));
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), QStringList{"Keeper"});
    });

    // Compacted: the data as it was, the program still at work.
    const std::size_t documents = TDatabaseProbe(DatabaseFile()).Count("UserDocs");
    // Both counts are taken before compacting, by probes that are gone again before the
    // maintenance window opens.
    const std::size_t templates = TDatabaseProbe(DatabaseFile()).Count("MasterDocs");
    InMaintenance([&](TDBMaintenance& dialog) {
        Fakes.Messages.Answer(ui::mrYes);
        Click(dialog.butCompact);
    });
    EXPECT_EQ(MessageTexts().back(), "Process finished, all databases are compacted.");
    EXPECT_EQ(StoredStaff(), std::vector<std::string>{"Keeper|Ruth|NULL"});
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("UserDocs"), documents);
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("MasterDocs"), templates);
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), QStringList{"Keeper"});
        // Writing a new member shows that the program can still change the file after compacting,
        // not just read it.
        AddMember(sfm, QStringLiteral("Nia"), QStringLiteral("Newer"));
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Keeper", "Newer"}));
    });
    main->actRecruitingStaff->trigger();
    EXPECT_TRUE(main->SelectNode(2, QStringLiteral("111 Application Form")));
    EXPECT_FALSE(main->MainDocument().PlainText().isEmpty());
    // Covers the answers queued since the start of the test, so the questions of backup, restore
    // and compact were all asked.
    Fakes.VerifyAllUsed();
    // Gathers the texts of messages with the stop icon; comparing the list with an empty one, not
    // just its size, prints the offending texts on failure.
    const std::vector<std::string> errors = [&] {
        std::vector<std::string> found;
        for (const ui::TMessage& m : Fakes.Messages.Shown)
            if (m.Icon == ui::TMessageIcon::Stop)
                found.push_back(m.Text.toStdString());
        return found;
    }();
    EXPECT_EQ(errors, std::vector<std::string>{});

    // The compacted file starts the program as before.
    Stop();
    Fakes.Modal.Titles.clear();
    // Cleared so that Definitions covers this start alone: the compacted file must need no change
    // to its structure.
    Statements.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Fakes.Modal.Titles, std::vector<QString>{});
    EXPECT_EQ(Definitions(), std::vector<std::string>{});
    EXPECT_EQ(App->Main()->windowTitle(), HarbourCaption);
    InFileManager([&](TfrmSFM& sfm) {
        EXPECT_EQ(ListColumn(sfm, TStaffState::Current, "StaffSurname"), (QStringList{"Keeper", "Newer"}));
    });
}

} // namespace
