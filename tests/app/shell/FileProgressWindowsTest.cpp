// Long work on files from outside, through the windows: a package
// installed, an export of documents opened, a backup restored and an
// update file applied at start-up each show a progress window with what is
// done of the whole and a Cancel. Cancel, clicked as a user clicks it at any
// stage, leaves the main database as it was and says nothing more; run to
// the end, the work is done as without the window.
#include "ShellTestSupport.h"

#include "DatabaseMaintenance.h"
#include "DiskFaults.h"
#include "DM1.h"
#include "ProgressDialog.h"
#include "frmDatabaseMaintenance.h"
#include "frmExportDocs.h"
#include "frmInstallPackage.h"
#include "frmMain.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The tests share one pattern: keep the database's rows as text, attach a TProgressWatch with
// CancelIn, do the work through its window, then compare rows and messages. The same work is then
// run without cancelling, which shows that the cancelled attempt did not get in its way.
class FileProgressWindowsTest : public TStartedProgramFixture {
protected:
    // Returns the content as one string, so a single comparison before and after tells whether
    // anything changed.
    std::string Rows() { return DatabaseRows(DatabaseFile(), App->Settings().DatabasePassword); }

    // Cancels in the stage whose text begins with `stage` (none: never),
    // at its first step; the texts the window showed, "title: what: done".
    void CancelIn(TProgressWatch& watch, const QString& stage)
    {
        // The handler runs after CancelIn has returned, so it holds its own copy of `stage`. It is
        // called at each step of whatever progress window is shown while `watch` exists.
        watch.OnStep = [this, stage](TProgressDialog& window, int) {
            // Recorded before any click, so the step at which Cancel is pressed is in the list
            // too.
            Steps.push_back(window.windowTitle() + ": " + window.lblWhat->text() + ": " + window.lblDone->text());
            // Every window fits the smallest screen the program is for.
            EXPECT_LE(window.frameGeometry().width(), 1024);
            EXPECT_LE(window.frameGeometry().height(), 768);
            // The stage is matched by its beginning: "Checking" fits "Checking the package...". A
            // disabled Cancel is left alone, as a user could not press it either.
            if (!stage.isEmpty() && window.lblWhat->text().startsWith(stage) && window.butCancel->isEnabled())
                ClickCancel(window);
        };
    }

    // The package dialog: the file chosen, Install clicked and confirmed.
    // Whether the dialog closed accepted.
    bool Install(const std::string& package)
    {
        bool accepted = false;
        Fakes.Modal.Expect<TInstallPackage>([&](TInstallPackage& dialog) {
            // Browse opens the file dialog and Install the question, so each answer is queued
            // before the click that uses it.
            Fakes.FileDialogs.Answer(QString::fromStdString(package));
            QTest::mouseClick(dialog.butBrowse, Qt::LeftButton);
            Fakes.Messages.Answer(ui::mrYes);
            QTest::mouseClick(dialog.butInstall, Qt::LeftButton);
            // A dialog that is still open has not been accepted, so this is false after a
            // cancelled install. The script then closes the dialog itself, since trigger returns
            // once it is closed.
            accepted = dialog.result() == QDialog::Accepted;
            if (!accepted)
                dialog.reject();
        });
        Main->actInstallPackage->trigger();
        return accepted;
    }

    // The maintenance window: Restore clicked, both questions answered Yes
    // and `backup` chosen, then Close.
    void RestoreThroughTheWindow(const QString& backup)
    {
        Fakes.Modal.Expect<TDBMaintenance>([&](TDBMaintenance& dialog) {
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.FileDialogs.Answer(backup);
            Fakes.Messages.Answer(ui::mrYes);
            QTest::mouseClick(dialog.butRestore, Qt::LeftButton);
            // Clicked whether or not the restore went through, because the maintenance window
            // stays open in both cases.
            QTest::mouseClick(dialog.butClose, Qt::LeftButton);
        });
        Main->actDBMaintenance->trigger();
    }

    // Grows over all runs in a test; it is cleared before the run whose texts are checked.
    std::vector<QString> Steps;
};

TEST_F(FileProgressWindowsTest, APackageCancelledWhileCheckedOrWrittenLeavesTheDatabaseThenInstalls)
{
    TPackageContents contents;
    contents.Documents = 300;
    const std::string package = WritePackage(QString::fromStdString(Dir.Path("home")), "bakery.ndp", contents);
    const std::string rows = Rows();
    // Cancelling while checking stops before the package is written. Cancelling while installing
    // stops in the middle of the writing, so equal rows there mean that the part already written
    // was taken back.
    for (const QString& stage : {QStringLiteral("Checking"), QStringLiteral("Installing")}) {
        SCOPED_TRACE(stage.toStdString());
        TProgressWatch watch;
        CancelIn(watch, stage);
        // Emptied for each run, so the messages compared below come from this attempt alone.
        Fakes.Messages.Shown.clear();
        EXPECT_FALSE(Install(package)) << "the dialog stays open";
        // Only the question was asked; nothing else is said.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Install selected package for the current company?"});
        EXPECT_EQ(Rows(), rows);
        // The program goes on working after a cancel, so its documents query must still be open.
        EXPECT_TRUE(DM->qryUserDocs.Active());
    }
    Steps.clear();
    TProgressWatch watch;
    // An empty stage cancels nothing; the watch just records the texts.
    CancelIn(watch, {});
    Fakes.Messages.Shown.clear();
    EXPECT_TRUE(Install(package));
    EXPECT_EQ(MessageTexts().back(), "Industry package succesfully registered and installed.");
    // Checking and installing share one window, whose count starts again for the second stage:
    // each ends at 603 of 603 rows.
    ASSERT_EQ(watch.Shown.size(), 1u);
    EXPECT_EQ(watch.Shown[0], "Install Package: Checking the package...");
    // 1 Industry row, 300 libraries, 1 link, 300 templates, 1 page.
    EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Install Package: Checking the package...: 603 of 603 rows"),
              Steps.end());
    EXPECT_EQ(Steps.back(), "Install Package: Installing the package...: 603 of 603 rows");
    // Fails if a queued answer is left over, which would mean that an expected question or file
    // dialog did not come up.
    Fakes.VerifyAllUsed();
}

TEST_F(FileProgressWindowsTest, AnExportCancelledWhileOpenedLeavesNoListThenOpens)
{
    const std::string file = Dir.Path("home/docs.zxd");
    {
        // One statement creates the table and 200 more fill it, which gives the "200 of 200 rows"
        // expected at the end.
        std::vector<std::pair<std::string, TSqlParams>> statements{
            {"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
             "CHAR(255), UserDocsText FORMATTEDMEMO)",
             {}}};
        for (int i = 0; i < 200; ++i)
            statements.push_back({"INSERT INTO Export (UserDocsNumber, UserDocsName, UserDocsText) VALUES (121, :Name, "
                                  ":Text)",
                                  {TSqlParam::Text("Name", "LOO: " + std::to_string(i)),
                                   TSqlParam::Memo("Text", RtfText("offer"))}});
        WriteDatabase(file, statements, App->Settings().DatabasePassword);
    }
    const std::string rows = Rows();
    // Opens the file from the import window and returns the caption of its main button. The same
    // button first opens a file and then imports from it, so "Open" means that no list was loaded
    // and "Import" that one is ready.
    const auto open = [&](const QString& stage) {
        TProgressWatch watch;
        CancelIn(watch, stage);
        Fakes.Messages.Shown.clear();
        QString caption;
        Fakes.FileDialogs.Answer(QString::fromStdString(file));
        Fakes.Modal.Expect<TExportDocs>([&](TExportDocs& dialog) {
            QTest::mouseClick(dialog.butExecute, Qt::LeftButton);
            // Read before reject, while the dialog is still showing the outcome of the click.
            caption = dialog.butExecute->text();
            dialog.reject();
        });
        Main->actImport->trigger();
        return caption;
    };
    for (const QString& stage : {QStringLiteral("Checking"), QStringLiteral("Reading")}) {
        SCOPED_TRACE(stage.toStdString());
        EXPECT_EQ(open(stage), "Open");
        // Opening a file asks nothing beforehand, so a cancelled run has no message at all.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        EXPECT_EQ(Rows(), rows);
    }
    Steps.clear();
    EXPECT_EQ(open({}), "Import");
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"File opened. Select the documents to add to the database and press Import"});
    EXPECT_EQ(Steps.back(),
              QString::fromStdString("Import Tessaline Documents: Reading the documents of " + file +
                                     "...: 200 of 200 rows"));
    Fakes.VerifyAllUsed();
}

TEST_F(FileProgressWindowsTest, ARestoreCancelledWhileCheckedOrCopiedKeepsTheDatabase)
{
    const QString backup = QString::fromStdString(Dir.Path("home/monday.zxb"));
    // The company is added after the backup is made. Database and backup therefore differ, and a
    // restore, even one done in part, would show in the rows.
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('33 333 333 333', 'New')");
    const std::string rows = Rows();
    const auto restore = [&](const QString& stage) {
        TProgressWatch watch;
        CancelIn(watch, stage);
        Fakes.Messages.Shown.clear();
        RestoreThroughTheWindow(backup);
        // Returns the last message. After a cancel that is still the second question, so nothing
        // was said once the work had stopped.
        return MessageTexts().back();
    };
    for (const QString& stage : {QStringLiteral("Checking"), QStringLiteral("Restoring")}) {
        SCOPED_TRACE(stage.toStdString());
        EXPECT_EQ(restore(stage), "Restore the files? All your data will be replaced.") << "nothing more is said";
        EXPECT_EQ(Rows(), rows);
        EXPECT_TRUE(DM->qryUserDocs.Active());
    }
    Steps.clear();
    EXPECT_EQ(restore({}), "The backup files were restored.");
    // A restore copies a file, so its progress is counted in megabytes and not in rows.
    EXPECT_TRUE(Steps.back().endsWith(" MB")) << Steps.back().toStdString();
    // The completed restore drops the company added after the backup, so the rows must now differ.
    EXPECT_NE(Rows(), rows);
    Fakes.VerifyAllUsed();
}

TEST_F(FileProgressWindowsTest, AnUpdateCancelledAtStartUpIsLeftForTheNextStart)
{
    // Update files are picked up at start-up, so the program is stopped while one is placed beside
    // the database.
    Stop();
    const std::string file = fs::path(DatabaseFile()).replace_filename("bfinstall.quv").string();
    WriteDatabase(file, DocumentUpdate("update"));
    {
        // The watch lives in this block alone, so the second start below runs without being
        // cancelled.
        TProgressWatch watch;
        CancelIn(watch, QStringLiteral("Reading"));
        Fakes.Messages.Shown.clear();
        ASSERT_TRUE(Start());
        // Unlike the other cancels, this one leaves a message: the program opens without the
        // update, and the user is told that it will be tried again.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The update file \"" + file +
                                                           "\" was not applied; it stays in place and is applied at "
                                                           "the next start."});
        ASSERT_FALSE(watch.Shown.empty());
        EXPECT_EQ(watch.Shown[0], QString::fromStdString("Tessaline: Reading the update file \"" + file + "\"..."));
        EXPECT_TRUE(fs::exists(file));
    }
    // The next start applies the file without any message and removes it, so it is not applied
    // again.
    Stop();
    Fakes.Messages.Shown.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), App->Settings().DatabasePassword)
                  .Value("SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsID=14"),
              RtfText("update page 14"));
}

TEST_F(FileProgressWindowsTest, AFullDiskIsToldInTheUsersWordsAndTheWindowsGoOn)
{
    const std::string folder = fs::path(DatabaseFile()).parent_path().string();
    const std::string full = "the disk that holds " + folder + " is full";
    const std::string package = WritePackage(QString::fromStdString(Dir.Path("home")), "bakery.ndp", {});
    const std::string rows = Rows();
    {
        // The fault holds as long as this object lives. The inner block ends it before the rows
        // are read and the same package is installed again.
        const TDiskFault disk(1, ENOSPC, folder);
        Fakes.Messages.Shown.clear();
        EXPECT_FALSE(Install(package)) << "the dialog stays open";
    }
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Install selected package for the current company?",
                                                        "The package " + package + " was not installed: " + full +
                                                            ". Nothing was changed; free some space and install it "
                                                            "again."}));
    EXPECT_EQ(Rows(), rows);
    Fakes.Messages.Shown.clear();
    EXPECT_TRUE(Install(package)) << "installed once there is room";
    EXPECT_EQ(MessageTexts().back(), "Industry package succesfully registered and installed.");

    const QString backup = QString::fromStdString(Dir.Path("home/monday.zxb"));
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    // The expected room is twice the size of the backup, in megabytes with one decimal: a file of
    // 1,572,864 bytes gives "3.0 MB".
    const std::string room =
        QString::number(2.0 * QFileInfo(backup).size() / (1024.0 * 1024.0), 'f', 1).toStdString() + " MB";
    // Makes the database differ from the backup, so a restore that had replaced anything before
    // failing would be noticed.
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('33 333 333 333', 'New')");
    const std::string changed = Rows();
    {
        const TDiskFault disk(1, ENOSPC, folder);
        Fakes.Messages.Shown.clear();
        RestoreThroughTheWindow(backup);
    }
    EXPECT_EQ(MessageTexts().back(), "The backup " + backup.toStdString() + " was not restored: " + full +
                                         "; a restore needs about " + room +
                                         " free there. Nothing was changed; free some space and restore it again.");
    EXPECT_EQ(Rows(), changed);
    EXPECT_TRUE(DM->qryUserDocs.Active());
    Fakes.VerifyAllUsed();
}

TEST_F(FileProgressWindowsTest, TheProgressWindowReadsWhatIsDoneOfTheWhole)
{
    TProgressDialog window(Main, QStringLiteral("Install Package"));
    // The window is driven directly here, with no work behind it, so exact numbers can be chosen.
    // Begin sets the text, the total and the unit, and Advance reports how much is done.
    window.Begin(QStringLiteral("Checking the package..."), 1234567, TProgressUnit::Rows);
    EXPECT_TRUE(window.Advance(617283));
    EXPECT_EQ(window.lblDone->text(), "617,283 of 1,234,567 rows");
    // The bar counts in thousandths and rounds down: 617,283 of 1,234,567 is 499.9996 thousandths,
    // which gives 499. It does not show half before half is done.
    EXPECT_EQ(window.prbDone->value(), 499);
    EXPECT_TRUE(SaveScreenshot(window.grab().toImage(), "progress-package"));
    window.Begin(QStringLiteral("Restoring the database..."), 40 * 1024 * 1024, TProgressUnit::Bytes);
    // 12 MB and 512 KB make 12.5 MB. The second Begin has switched the same window from rows to
    // bytes.
    EXPECT_TRUE(window.Advance(12 * 1024 * 1024 + 512 * 1024));
    EXPECT_EQ(window.lblDone->text(), "12.5 of 40.0 MB");
    // Escape is Cancel, as the button is.
    QTest::keyClick(&window, Qt::Key_Escape);
    // False is how the work learns that it has to stop. The label keeps "Cancelling..." and does
    // not show the 13 MB passed here.
    EXPECT_FALSE(window.Advance(13 * 1024 * 1024));
    EXPECT_TRUE(window.isVisible()) << "the window stays until the work has stopped";
    EXPECT_EQ(window.lblDone->text(), "Cancelling...");
    window.End();
    EXPECT_FALSE(window.isVisible());
    // Begin clears the earlier cancel, so one window can serve several pieces of work in turn.
    window.Begin(QStringLiteral("Checking the package..."), 10, TProgressUnit::Rows);
    EXPECT_TRUE(window.Advance(1)) << "a new piece of work is not cancelled";
    window.End();
}

} // namespace
