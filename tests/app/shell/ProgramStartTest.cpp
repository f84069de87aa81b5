// The program block: a first start on an empty data folder, a second start,
// the start-up password, a cancelled start, a start that waits for another
// copy's work on the file and starts that cannot go on.
#include "ShellTestSupport.h"
#include "UiTestSupport.h"

#include "CompanyDataDialog.h"
#include "DM1.h"
#include "FakeClock.h"
#include "QUVDlgWait.h"
#include "QUVDatabaseCopy.h"
#include "StartupPassword.h"
#include "frmDocsPreview.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmReportPreview.h"
#include "frmSimpleEditor.h"
#include "frmSplash.h"
#include "frmStaffFileManager.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ProgramStartTest = TProgramFixture;

// Two starts run over one data folder. The first gets no further than the company dialog but
// leaves the copied database behind. The second works on that same file and still counts as a
// first run: FirstRun is set and the Install table is dropped only then.
TEST_F(ProgramStartTest, FirstStartSeedsTheFolderTakesTheCompanyAndShowsTheMainWindow)
{
    // Expectations are queued before Start, because the dialogs run inside it and it returns only
    // when they are done.
    Fakes.Modal.Expect<TCompanyDataDialog>([](TCompanyDataDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Company data");
        EXPECT_EQ(dialog.EdtEnterpriseName->text(), "My Company");
        EXPECT_EQ(dialog.ABN(), "12 345 678 900");
        EXPECT_TRUE(SaveScreenshot(dialog.grab().toImage(), "company-data"));
    });
    // The look above left the dialog open: it counts as cancelled, so the
    // data is typed in a second start.
    EXPECT_FALSE(Start());
    ASSERT_TRUE(fs::exists(DatabaseFile())) << "the seed is copied at the first start";

    // The ABN goes in as eleven bare digits and comes out grouped, 51 824 753 556, in the report
    // variable and in the saved row.
    ExpectCompanyData(QStringLiteral("Harbour Caf\u00e9"), QStringLiteral("51824753556"));
    // The first run of a business of its own opens the getting-started wizard
    // over the main window on the screen, the splash closed before it.
    bool looked = false;
    // The look runs while the wizard is open inside Start. A failed ASSERT in it leaves only the
    // lambda, so looked stays false and the check after Start fails too.
    ExpectGettingStartedLeft([&] {
        ASSERT_NE(App->Main(), nullptr);
        EXPECT_TRUE(App->Main()->windowHandle() && App->Main()->windowHandle()->isVisible());
        EXPECT_TRUE(!App->Splash() || !App->Splash()->isVisible());
        looked = true;
    });
    ASSERT_TRUE(Start());
    EXPECT_TRUE(looked);
    Fakes.VerifyAllUsed();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Leave Getting Started Wizard?"});

    // Every long-lived window, by its name, the main window shown.
    TMain* main = App->Main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), "Main");
    EXPECT_EQ(main->windowTitle(), QString::fromUtf8("Brindlemoor Tessaline - Harbour Caf\u00e9"));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(App->frmEditor()->objectName(), "frmEditor");
    EXPECT_EQ(App->frmSFM()->objectName(), "frmSFM");
    EXPECT_EQ(App->ReportPreview()->objectName(), "ReportPreview");
    EXPECT_EQ(App->frmPP()->objectName(), "frmPP");
    EXPECT_EQ(App->Printing()->objectName(), "Printing");

    // The main window's start-up.
    EXPECT_TRUE(App->Context().FirstRun);
    EXPECT_EQ(main->lblStatus->text(), "");
    EXPECT_EQ(main->mnuAbout->text(), "About Brindlemoor Tessaline");
    EXPECT_EQ(main->mnuExportDoc->text(), "Export Tessaline Documents");
    EXPECT_FALSE(main->ChangeDatabase1->isVisible());
    EXPECT_EQ(App->Context().ReportVariables.at("ABN"), "ABN: 51 824 753 556");
    EXPECT_EQ(App->Context().DocumentsFolder,
              QString::fromStdString(Dir.Path("home")) + "/My Tessaline files");
    EXPECT_TRUE(App->DMGeneral()->qryUserDocs.Active());
    // The first run's marker goes, and the upgrades make the staff tables
    // the shipped database leaves to them.
    const std::vector<std::string> definitions = Definitions();
    ASSERT_EQ(definitions.size(), 4u);
    EXPECT_EQ(definitions[0], "DROP TABLE Install;");
    // With a start position of 0, rfind can match only at the very beginning, so this tests the
    // opening words and leaves the column list free to change.
    EXPECT_EQ(definitions[1].rfind("CREATE TABLE StaffAdditional (", 0), 0u);
    EXPECT_EQ(definitions[2].rfind("CREATE TABLE CustomReminders (", 0), 0u);
    EXPECT_EQ(definitions[3].rfind("CREATE TABLE StaffDocuments (", 0), 0u);

    main->resize(1024, 640);
    EXPECT_TRUE(SaveScreenshot(main->grab().toImage(), "main-window"));

    // The staff reports list, from the main window's action.
    ASSERT_TRUE(main->actSFMReports->isEnabled());
    Fakes.Modal.Expect([](QDialog& dialog) { EXPECT_EQ(dialog.objectName(), "frmSFMRep"); });
    main->actSFMReports->trigger();
    // The name is checked inside the callback, which would not run if no dialog came up. The empty
    // queue proves that it did.
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    // On a real display, the screen as the user sees it.
    if (QGuiApplication::platformName() == "xcb") {
        // The wait runs the event loop, giving the window system time to put the window on the
        // screen before the picture is taken.
        QTest::qWait(200);
        EXPECT_TRUE(SaveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "main-window-screen"));
    }
    // The program ends before the probe reads the file, so the rows below are what it left on
    // disk.
    Stop();

    TDatabaseProbe probe(DatabaseFile());
    // The columns come back joined by bars, and the accented letter is the single byte E9, not the
    // two bytes of UTF-8. A hex escape takes in every hex digit that follows it, so the bar after
    // it also ends the escape.
    EXPECT_EQ(probe.Rows("SELECT CompaniesName, CompaniesABN, CompaniesSelected FROM Companies WHERE "
                         "CompaniesSelected=1"),
              std::vector<std::string>{"Harbour Caf\xe9|51 824 753 556|1"});
    EXPECT_FALSE(probe.Tables().count("Install"));
}

// Two expectations for the same dialog are used up in order: the first showing gives five digits
// and is refused, the second adds the other six.
TEST_F(ProgramStartTest, TheAbnBoxTakesTheMissingDigitsAfterItsErrorMessage)
{
    Fakes.Modal.Expect<TCompanyDataDialog>([&](TCompanyDataDialog& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        // The box already holds a number, so it is selected and deleted first. Otherwise the five
        // digits would not be the whole content.
        QTest::mouseClick(dialog.edtABN, Qt::LeftButton);
        QTest::keyClick(dialog.edtABN, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog.edtABN, Qt::Key_Delete);
        QTest::keyClicks(dialog.edtABN, QStringLiteral("51824"));
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    // Shown again after the message, with the focus in the ABN.
    Fakes.Modal.Expect<TCompanyDataDialog>([&](TCompanyDataDialog& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        // The keys below go straight to the box, so this check is what shows that the user could
        // type on without clicking. The digits must also land behind those already there: 51824
        // and then 753556 make 51 824 753 556.
        ASSERT_EQ(QApplication::focusWidget(), dialog.edtABN);
        QTest::keyClicks(dialog.edtABN, QStringLiteral("753556"));
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    ExpectGettingStartedLeft();
    ASSERT_TRUE(Start());
    Fakes.VerifyAllUsed();
    // Only the first message is compared, as leaving the wizard adds its own after it.
    EXPECT_EQ(MessageTexts().front(), "The ABN is incorrect, please enter all digits");
    Stop();
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1"),
              std::vector<std::string>{"51 824 753 556"});
}

TEST_F(ProgramStartTest, TheAbnTypedAsPrintedWithItsBlanksIsTakenWhole)
{
    Fakes.Modal.Expect<TCompanyDataDialog>([&](TCompanyDataDialog& dialog) {
        ASSERT_TRUE(ShowActive(dialog));
        // The box is reached by Tab and not emptied, so the typed number has to replace the one
        // offered. The fourteen characters typed, blanks included, must read back as the same
        // fourteen, with no blank taking a digit's place.
        dialog.EdtEnterpriseName->setFocus();
        QTest::keyClick(dialog.EdtEnterpriseName, Qt::Key_Tab);
        ASSERT_TRUE(dialog.edtABN->hasFocus());
        QTest::keyClicks(dialog.edtABN, QStringLiteral("51 824 753 556"));
        EXPECT_EQ(dialog.ABN(), QStringLiteral("51 824 753 556"));
        QTest::mouseClick(dialog.butOK, Qt::LeftButton);
    });
    ExpectGettingStartedLeft();
    ASSERT_TRUE(Start());
    Fakes.VerifyAllUsed();
    // No "The ABN is incorrect": the only message is the wizard's own.
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_EQ(MessageTexts().front(), "Leave Getting Started Wizard?");
    Stop();
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1"),
              std::vector<std::string>{"51 824 753 556"});
}

TEST_F(ProgramStartTest, SecondStartAsksNothingAndChangesNoTable)
{
    FirstRun();
    // What the first run recorded is dropped, so that the checks below see the second start alone.
    Statements.clear();
    Fakes.Modal.Titles.clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Fakes.Modal.Titles.empty()) << "no dialog";
    // No dialog: the splash stays until its time is up.
    ASSERT_NE(App->Splash(), nullptr);
    EXPECT_TRUE(App->Splash()->isVisible());
    // The interval is in milliseconds: six seconds.
    EXPECT_EQ(App->Splash()->Timer1->interval(), 6000);
    EXPECT_EQ(App->Splash()->lblVersion->text(), "Version 6.2");
    EXPECT_TRUE(SaveScreenshot(App->Splash()->grab().toImage(), "splash"));
    EXPECT_TRUE(Fakes.Input.Asked.empty());
    EXPECT_EQ(Definitions(), std::vector<std::string>{});
    EXPECT_FALSE(App->Context().FirstRun);
    EXPECT_EQ(App->Main()->windowTitle(), QString::fromUtf8("Brindlemoor Tessaline - Harbour Caf\u00e9"));
}

TEST_F(ProgramStartTest, CancelledFirstRunMakesNoWindowAndWritesNothing)
{
    Fakes.Modal.Expect<TCompanyDataDialog>([](TCompanyDataDialog& dialog) { dialog.butCancel->click(); });
    EXPECT_FALSE(Start());
    // Cancelling is the user's choice and ends with 0. The starts that meet a fault, in the tests
    // below, end with 1.
    EXPECT_EQ(App->ExitCode(), 0);
    EXPECT_EQ(App->Main(), nullptr);
    EXPECT_EQ(App->Splash(), nullptr);
    EXPECT_EQ(App->frmPP(), nullptr);
    // Looking through all top-level widgets also catches a window that App has no pointer to.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
    Stop();
    // The whole file is compared, not its rows, so even a write that changes no data would show.
    EXPECT_EQ(FileBytes(DatabaseFile()), FileBytes(SeedFile)) << "the copy as it was delivered";
}

TEST_F(ProgramStartTest, StartUpPasswordRefusesAWrongOneAndTakesTheRightOneOrTheMasterOne)
{
    FirstRun();
    // The statement has no WHERE, so the hash is set whichever company is selected. The probe is a
    // temporary and is gone at the end of the statement, before Start opens the file.
    TDatabaseProbe(DatabaseFile())
        .Exec("UPDATE Companies SET CompaniesPassword=:Hash", {TSqlParam::Text("Hash", HashStartupPassword("Open Sesame", 1000))});

    // The two answers differ only in their capitals. The first must be refused, which gives the
    // single message below, and the second taken.
    Fakes.Input.Answer(QString("open sesame"));
    Fakes.Input.Answer(QString("Open Sesame"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"The password you typed is incorrect.  Please retype the password."});
    EXPECT_NE(App->Main(), nullptr);

    Fakes.Messages.Shown.clear();
    Fakes.Input.Answer(QString("KQLumbo74"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});

    // Cancel ends the program before any window.
    Fakes.Input.Answer(std::nullopt);
    // An answer of nullopt stands for Cancel, which is not the same as an empty password: the
    // program ends without asking again.
    EXPECT_FALSE(Start());
    EXPECT_EQ(App->ExitCode(), 0);
    EXPECT_EQ(App->Main(), nullptr);
    Fakes.VerifyAllUsed();
}

TEST_F(ProgramStartTest, ADatabaseThatCannotBeOpenedOrReadEndsTheStartNamingIt)
{
    struct TCase {
        const char* Name;
        // Runs on an emptied data folder, so each case has to make the database file itself. With
        // a file in place, the start does not copy the seed.
        std::function<void()> Damage;
        // The first run's dialog comes before the fault is met.
        bool AsksCompanyData;
        // Only the beginning of the message is compared, since in the second case the reason that
        // follows the colon is not spelled out here.
        std::string Message;
    };
    const std::vector<TCase> cases{
        {"not a database",
         [&] { std::ofstream(DatabaseFile(), std::ios::binary) << std::string(4096, 'z'); },
         false, "Cannot open the database " + DatabaseFile() + ": Invalid file format."},
        {"a table missing",
         [&] {
             fs::copy_file(SEED_SHIPPED_DATABASE, DatabaseFile());
             TDatabaseProbe(DatabaseFile()).Exec("DROP TABLE Companies");
         },
         true, "Cannot use the database " + DatabaseFile() + ": "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The program of the previous round is ended before its folder is removed from under it.
        Stop();
        fs::remove_all(Dir.Path("data"));
        fs::create_directories(Dir.Path("data"));
        c.Damage();
        // Taken after the damage and before the start: a start that fails must leave the user's
        // file byte for byte as it found it.
        const std::string before = FileBytes(DatabaseFile());
        Fakes.Messages.Shown.clear();
        // Queued only where the dialog is due, as an expectation not used would be counted by
        // Remaining at the end of the round.
        if (c.AsksCompanyData)
            ExpectCompanyData(QStringLiteral("Shop"), QStringLiteral("51824753556"));
        EXPECT_FALSE(Start());
        EXPECT_EQ(App->ExitCode(), 1);
        EXPECT_EQ(App->Main(), nullptr);
        EXPECT_EQ(App->Splash(), nullptr);
        ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
        EXPECT_EQ(Fakes.Messages.Shown[0].Caption, "Error");
        EXPECT_TRUE(Fakes.Messages.Shown[0].Text.startsWith(QString::fromStdString(c.Message)))
            << Fakes.Messages.Shown[0].Text.toStdString();
        Stop();
        EXPECT_EQ(FileBytes(DatabaseFile()), before);
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }
}

// Another copy of the program restoring, compacting or repairing the data:
// a process of its own that holds the database file (as that work does)
// until it is let go.
class TOtherCopyHolding {
public:
    // Forks a child that takes the hold and reports y or n in one byte. The parent blocks on that
    // byte, so the hold is settled when the constructor returns. If no pipe can be made, Held() is
    // false and LetGo does nothing.
    explicit TOtherCopyHolding(const std::string& file)
    {
        // The pipe down carries the word to let go to the child, and up carries its answer back.
        // In each, index 0 is the reading end and index 1 the writing end.
        int down[2], up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char held = 'n';
            {
                // The block around the hold matters: _Exit runs no destructors, so the hold has to
                // go out of scope before it. _Exit also keeps the child from running the exit
                // handlers it inherited from the test program.
                const TQUVDatabaseFileHold hold(file);
                held = hold.Held() ? 'y' : 'n';
                (void)!::write(up[1], &held, 1);
                (void)!::read(down[0], &held, 1);
            }
            std::_Exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        toChild_ = down[1];
        char held = 'n';
        // The parent has closed its own writing end by now. If the fork failed or the child ended
        // without a word, the read meets the end of the pipe instead of blocking, and held_ is
        // false.
        held_ = ::read(up[0], &held, 1) == 1 && held == 'y';
        ::close(up[0]);
    }
    // Lets the child go even when a failed ASSERT leaves the test early.
    ~TOtherCopyHolding() { LetGo(); }
    // A copy would write to and close the same descriptor and wait for the same child a second
    // time.
    TOtherCopyHolding(const TOtherCopyHolding&) = delete;
    TOtherCopyHolding& operator=(const TOtherCopyHolding&) = delete;

    bool Held() const { return held_; }
    // Ends the hold and the process.
    void LetGo()
    {
        // Makes a second call harmless: the test lets go from its callback, and the destructor
        // calls again.
        if (pid_ <= 0)
            return;
        const char go = 'g';
        (void)!::write(toChild_, &go, 1);
        ::close(toChild_);
        ::waitpid(pid_, nullptr, 0);
        // Set once waitpid has returned, so the child has ended and its hold is gone by the time
        // LetGoOf() says so.
        pid_ = -1;
    }
    bool LetGoOf() const { return pid_ <= 0; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool held_ = false;
};

// A visible wait window, if any.
ui::TfrmWait* WaitWindowShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<ui::TfrmWait*>(w); wait && wait->isVisible())
            return wait;
    return nullptr;
}

// A start while another copy holds the database file for its work waits
// for it as for any lock, the program's wait window shown once a second has
// passed, then opens the file and shows the main window.
TEST_F(ProgramStartTest, AStartWhileAnotherCopyWorksOnTheFileShowsTheWaitWindowThenTheMainWindow)
{
    FirstRun();
    // Taken after FirstRun, which needs the file itself. With the first run over, no dialog comes,
    // and the start has only the hold to wait for.
    TOtherCopyHolding other(DatabaseFile());
    ASSERT_TRUE(other.Held());
    // Under the program's sleeper: its time is this clock's.
    TFakeClock clock;
    bool shown = false;
    // Start waits on this very thread, so the sleep callback is the only place where the test can
    // look at the window and end the hold. Without it Start would go on waiting.
    clock.OnSleep = [&] {
        // Nothing is done until the clock reads 1500, half a second beyond the second after which
        // the window is due. Once the hold is gone, later sleeps pass straight through.
        if (other.LetGoOf() || clock.Now < 1500)
            return;
        if (ui::TfrmWait* wait = WaitWindowShown()) {
            shown = true;
            EXPECT_FALSE(wait->btnCancel->isEnabled()) << "a wait for a lock cannot be abandoned";
            EXPECT_TRUE(SaveScreenshot(wait->grab().toImage(), "start-waits-for-another-copy"));
        }
        // Outside the if on purpose: when no window is found the hold still ends, and the test
        // fails on shown instead of hanging.
        other.LetGo();
    };
    EXPECT_TRUE(Start());
    EXPECT_TRUE(shown) << "no wait window";
    // The wait must consist of many short sleeps, not one long one, or the window could not be
    // brought up in the middle of it.
    EXPECT_GE(clock.Sleeps.size(), 150u);
    ASSERT_NE(App->Main(), nullptr);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    // Pending events are worked off first, so that a window whose closing is still queued is not
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(WaitWindowShown(), nullptr) << "the wait window stays after the wait";
    // The program's sleeper sleeps through this clock while it lives.
    Stop();
}

TEST_F(ProgramStartTest, ADeliveredDatabaseThatCannotBeUsedIsNamedAndItsCopyRemoved)
{
    const std::string shipped = FileBytes(SEED_SHIPPED_DATABASE);
    struct TCase {
        const char* Name;
        std::string Bytes;
        // The file opens: its fault shows once the company data is typed.
        bool AsksCompanyData;
    };
    // The first seed is no database at all and fails on opening. The second keeps the first third
    // of the real one, so it opens and fails only later, after the company data.
    const std::vector<TCase> seeds{
        {"not a database", std::string(8192, 'q'), false},
        {"truncated", shipped.substr(0, shipped.size() / 3), true},
    };
    // The seed is now a file in the test's own folder, so the writes below do not touch the
    // shipped database.
    SeedFile = Dir.Path("seed.quv");
    for (const auto& [name, bytes, asks] : seeds) {
        SCOPED_TRACE(name);
        std::ofstream(SeedFile, std::ios::binary | std::ios::trunc) << bytes;
        if (asks)
            ExpectCompanyData(QStringLiteral("Shop"), QStringLiteral("51824753556"));
        Fakes.Messages.Shown.clear();
        EXPECT_FALSE(Start());
        EXPECT_EQ(App->ExitCode(), 1);
        EXPECT_EQ(App->Main(), nullptr);
        ASSERT_EQ(Fakes.Messages.Shown.size(), 1u);
        EXPECT_TRUE(Fakes.Messages.Shown[0].Text.startsWith(
            QString::fromStdString("The database the program is delivered with, " + SeedFile + ", cannot be used: ")))
            << Fakes.Messages.Shown[0].Text.toStdString();
        Stop();
        // The next round relies on this too: with the bad copy still there, the second seed would
        // not be copied, and the leftover would be taken for the user's own database.
        EXPECT_FALSE(fs::exists(DatabaseFile())) << "the next start copies again";
        EXPECT_EQ(FileBytes(SeedFile), bytes);
        EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    }
}

TEST_F(ProgramStartTest, AnUnusableSettingsFileEndsTheStartBeforeTheFolderIsSeeded)
{
    fs::create_directories(Dir.Path("data"));
    // The length is given because a string made from the pointer alone would end at the first zero
    // byte and leave the file empty.
    std::ofstream(Dir.Path("data/tessaline.ini"), std::ios::binary) << std::string("\0\0\0", 3);
    EXPECT_FALSE(Start());
    EXPECT_EQ(App->ExitCode(), 1);
    // Shows the order of the start: the settings are read before the database is copied.
    EXPECT_FALSE(fs::exists(DatabaseFile()));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The settings file " + Dir.Path("data/tessaline.ini") +
                                                       " cannot be used: it is not a text file."});
}

TEST_F(ProgramStartTest, SettingsNameTheSupportAddressTheEngineGives)
{
    FirstRun();
    // Without the setting, the text given tells the user where to put an address, so only that
    // part of it is looked for.
    EXPECT_NE(Engine.SupportAddress().find("SupportAddress in tessaline.ini"), std::string::npos);
    // Written between the two starts, so the new value is picked up by the second one.
    std::ofstream(Dir.Path("data/tessaline.ini")) << "[Settings]\nSupportAddress=help@harbour.example\n";
    ASSERT_TRUE(Start());
    EXPECT_EQ(Engine.SupportAddress(), "help@harbour.example");
}

TEST(CompanyDataDialog, TheAbnIsReadWithTheBlanksTheUserLeft)
{
    TCompanyDataDialog dialog;
    dialog.show();
    dialog.edtABN->clear();
    // The cursor goes to the first place, so that the typed digits fill the number from its
    // beginning.
    dialog.edtABN->home(false);
    QTest::keyClicks(dialog.edtABN, "12345");
    // The blank takes the sixth digit's place: 12, 345, then a separator and the gap, 78, 900.
    // That is why two blanks stand together below and the length is still that of a full number.
    QTest::keyClick(dialog.edtABN, Qt::Key_Space);
    QTest::keyClicks(dialog.edtABN, "78900");
    EXPECT_EQ(dialog.ABN(), "12 345  78 900");
    EXPECT_EQ(dialog.ABN().size(), AbnLength);
    // The edit's own text drops the blank: the wrong reading.
    EXPECT_NE(dialog.edtABN->text(), dialog.ABN());
    EXPECT_EQ(CheckCompanyData({"Shop", dialog.ABN()}), std::nullopt) << "accepted, as the dialog always has";

    dialog.edtABN->clear();
    dialog.edtABN->home(false);
    QTest::keyClicks(dialog.edtABN, "1234567890");
    EXPECT_EQ(dialog.ABN(), "12 345 678 90 ");
    // This number also has ten digits, but here the last place is the empty one, and it is
    // refused, while the gap in the middle above was accepted.
    EXPECT_EQ(CheckCompanyData({"Shop", dialog.ABN()})->Message, "The ABN is incorrect, please enter all digits");
    // One place is free: the 1 fills it, and 2, 3 and 4 are dropped.
    QTest::keyClicks(dialog.edtABN, "1234");
    EXPECT_EQ(dialog.ABN(), "12 345 678 901") << "no more than eleven digits";
}

} // namespace
