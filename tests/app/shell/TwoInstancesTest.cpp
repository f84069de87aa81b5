// Two instances of the program, each a process of its own
// (instance/TessalineInstance.cpp), on one data folder: each sees the
// other's changes once it reads its lists again, an edit of one member
// locks out the other instance's edit of that member only, concurrent adds
// lose nothing, an instance killed in the middle of its work leaves a
// database the other keeps using, and a member one instance moved off a list
// is not changed from the other's list read before. Every answer is awaited
// a bounded time.
#include "HelperProcess.h"
#include "ShellTestSupport.h"
#include "UiTestSupport.h"

#include "Clock.h"
#include "DM1.h"
#include "QUVDlgWait.h"
#include "frmCriticalDate.h"
#include "frmMain.h"
#include "StaffGrid.h"
#include "StaffSql.h"
#include "frmStaffFileManager.h"
#include "frmStaffLifecycle.h"
#include "frmStaffRecordSheet.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* RepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
constexpr const char* RecordLocked = "Quvarion Engine Error # -12 Record is locked";
constexpr const char* CriticalDateQuestion = "Confirm the new critical date?";
constexpr const char* SaveFirstQuestion =
    "The new staff record must be saved before store this critical date, confirm?";

// What an "ok" answer of an instance carries; anything else fails the test.
std::string Payload(const std::string& answer, const std::string& command)
{
    EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
    return answer.size() > 3 ? answer.substr(3) : std::string();
}
std::string Ok(THelperProcess& instance, const std::string& command, int timeoutMs = 20000)
{
    return Payload(instance.Call(command, timeoutMs), command);
}

// The command that starts an instance on a fixture's folders (TProgramFixture::Options).
std::string StartCommand(const TTempDir& dir, const std::string& seed)
{
    return "start|" + dir.Path("data") + "|" + seed + "|" + dir.Path("home");
}

class TwoInstances : public TProgramFixture {
protected:
    void SetUp() override { FirstRun(); }

    std::string StartCommand() const { return ::StartCommand(Dir, SeedFile); }

    // A new instance started on the folder.
    std::unique_ptr<THelperProcess> Instance()
    {
        auto instance = std::make_unique<THelperProcess>(TESSALINE_TEST_INSTANCE);
        EXPECT_EQ(instance->Call(StartCommand()), "ok");
        return instance;
    }

    // A and B, started at the same time, each with its staff list shown.
    void StartBoth()
    {
        A = std::make_unique<THelperProcess>(TESSALINE_TEST_INSTANCE);
        B = std::make_unique<THelperProcess>(TESSALINE_TEST_INSTANCE);
        for (THelperProcess* instance : {A.get(), B.get()})
            instance->Send(StartCommand());
        for (THelperProcess* instance : {A.get(), B.get()}) {
            EXPECT_EQ(instance->ReadLine(20000, "the start"), "ok");
            Ok(*instance, "show");
        }
    }

    static QStringList Split(const std::string& text, char separator)
    {
        return QString::fromStdString(text).split(QLatin1Char(separator), Qt::SkipEmptyParts);
    }

    // Both started, A adding two members, each list read.
    void StartBothWithTwoMembers()
    {
        StartBoth();
        x = Ok(*A, "add|Ivy|Xander|Perth");
        y = Ok(*A, "add|Yuri|Young|Perth");
        Ok(*B, "show");
    }

    // The database file's commit state byte: what a commit cut short leaves.
    void MarkNotClosedCorrectly()
    {
        std::fstream file(DatabaseFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(42);
        file.put('\1');
        ASSERT_TRUE(file.good());
    }

    std::unique_ptr<THelperProcess> A, B;
    std::string x, y;
};

TEST_F(TwoInstances, EachSeesTheOthersChangesOnceItReadsItsListsAgain)
{
    StartBoth();
    THelperProcess& a = *A;
    THelperProcess& b = *B;

    const std::string id = Ok(a, "add|Nora|Quill|Perth");
    ASSERT_NE(id, "0");
    EXPECT_EQ(Ok(b, "list"), "") << "the list is what was read when it showed";
    Ok(b, "show");
    EXPECT_EQ(Ok(b, "list"), id + ":Nora:Quill:NULL");

    EXPECT_EQ(Ok(b, "edit|" + id + "|StaffDepartment|Kitchen|post"), "posted");
    EXPECT_EQ(Ok(a, "list"), id + ":Nora:Quill:NULL");
    Ok(a, "show");
    EXPECT_EQ(Ok(a, "list"), id + ":Nora:Quill:Kitchen");

    // A company document stored by one is in the other's tree when the
    // category is shown again.
    for (auto [writer, reader, name] : {std::tuple{&a, &b, "Quill offer"},
                                        std::tuple{&b, &a, "Quill notice"}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Split(Ok(*reader, "tree|2"), ';').contains(name));
        Ok(*writer, std::string("savedoc|111|") + name + "|Dear Nora");
        EXPECT_TRUE(Split(Ok(*reader, "tree|2"), ';').contains(name));
    }
    EXPECT_EQ(Ok(a, "messages"), "");
    EXPECT_EQ(Ok(b, "messages"), "");
}

TEST_F(TwoInstances, AMemberOneEditsIsLockedForTheOtherUntilPostedThenTheOthersPostKeepsTheFirstsChanges)
{
    StartBothWithTwoMembers();
    THelperProcess& a = *A;
    THelperProcess& b = *B;

    EXPECT_EQ(Ok(a, "edit|" + x + "|StaffDepartment|Kitchen|hold"), "held");
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(Ok(b, "edit|" + x + "|StaffPositionTitle|C|post"), "not opened");
    EXPECT_GE(waited.elapsed(), 1400) << "the record lock is waited for, about 1.5 s";
    // Told once, and no sheet opens.
    EXPECT_EQ(Ok(b, "messages"), RecordLocked);
    // The other members stay editable meanwhile.
    EXPECT_EQ(Ok(b, "edit|" + y + "|StaffPositionTitle|Waiter|post"), "posted");
    EXPECT_EQ(Ok(a, "post"), "posted");

    // A cell typed into B's list, read before A posted, writes that column
    // alone; the list then shows A's change.
    EXPECT_EQ(Ok(b, "cell|Xander|StaffPositionTitle|Chef"), "written");
    EXPECT_EQ(Split(Ok(b, "list"), ';').value(0).toStdString(), x + ":Ivy:Xander:Kitchen");
    // The sheet reads the member when it opens, so B's post carries A's change.
    EXPECT_EQ(Ok(b, "edit|" + x + "|StaffMandatoryTraining1|First aid|post"), "posted");
    EXPECT_EQ(Ok(b, "messages"), "");
    EXPECT_EQ(Ok(a, "sql|SELECT StaffDepartment, StaffPositionTitle, StaffMandatoryTraining1 FROM Staff WHERE "
                     "StaffABN<>'0' ORDER BY StaffID"),
              "Kitchen,Chef,First aid;NULL,Waiter,NULL");
    EXPECT_EQ(Ok(a, "messages"), "");
}

TEST_F(TwoInstances, MembersBothAddAtOnceAreAllStoredUnderIdsOfTheirOwn)
{
    constexpr int Each = 20;
    StartBoth();
    THelperProcess& a = *A;
    THelperProcess& b = *B;
    a.Send("addmany|" + std::to_string(Each) + "|Ann");
    b.Send("addmany|" + std::to_string(Each) + "|Bob");
    const std::string ofA = Payload(a.ReadLine(120000, "the adds of A"), "addmany");
    const std::string ofB = Payload(b.ReadLine(120000, "the adds of B"), "addmany");
    const QStringList ids = Split(ofA + "," + ofB, ',');
    ASSERT_EQ(ids.size(), 2 * Each);
    EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), std::size_t(2 * Each));
    EXPECT_FALSE(ids.contains(QStringLiteral("0")));

    // Every member's second row carries its own id: the home city typed with
    // the member is the member's surname.
    const QStringList rows = Split(
        Ok(b, "sql|SELECT Staff.StaffID, StaffSurname, StaffHomeCity FROM Staff LEFT JOIN StaffAdditional ON "
               "Staff.StaffID=StaffAdditional.StaffID WHERE StaffABN<>'0' ORDER BY Staff.StaffID"),
        ';');
    ASSERT_EQ(rows.size(), 2 * Each);
    for (const QString& row : rows) {
        const QStringList f = row.split(QLatin1Char(','));
        EXPECT_TRUE(ids.contains(f.value(0))) << row.toStdString();
        EXPECT_EQ(f.value(1), f.value(2)) << row.toStdString();
    }
    Ok(a, "show");
    EXPECT_EQ(Split(Ok(a, "list"), ';').size(), 2 * Each);
}

TEST_F(TwoInstances, AKilledInstanceLeavesADatabaseTheOtherKeepsUsingAndTheNextStartOpens)
{
    StartBothWithTwoMembers();
    THelperProcess& a = *A;
    THelperProcess& b = *B;

    // Killed in the middle of an edit: its locks die with it.
    EXPECT_EQ(Ok(a, "edit|" + x + "|StaffDepartment|Lost|hold"), "held");
    a.Kill();
    // A lock left behind would fail the edit with "Record is locked".
    EXPECT_EQ(Ok(b, "edit|" + x + "|StaffDepartment|Kept|post"), "posted");

    // Killed in the middle of a write transaction: the other reads meanwhile
    // without its rows, and writes once it is gone.
    auto a2 = Instance();
    Ok(*a2, "txn|3|Ghost");
    EXPECT_EQ(Ok(b, "sql|SELECT COUNT(*) FROM Staff WHERE StaffABN<>'0'"), "2");
    a2->Kill();
    const std::string z = Ok(b, "add|Bea|Zed|Hobart");
    EXPECT_EQ(Ok(b, "edit|" + y + "|StaffPositionTitle|Waiter|post"), "posted");
    Ok(b, "show");
    EXPECT_EQ(Ok(b, "list"), x + ":Ivy:Xander:Kept;" + y + ":Yuri:Young:NULL;" + z + ":Bea:Zed:NULL");
    EXPECT_EQ(Ok(b, "messages"), "");
    Ok(b, "stop");

    const std::string stored = "sql|SELECT StaffID, StaffSurname, StaffDepartment, StaffPositionTitle FROM Staff "
                               "WHERE StaffABN<>'0' ORDER BY StaffID";
    const std::string expected = x + ",Xander,Kept,NULL;" + y + ",Young,NULL,Waiter;" + z + ",Zed,NULL,NULL";
    {
        auto next = Instance();
        EXPECT_EQ(Ok(*next, "messages"), "") << "no repair question";
        EXPECT_EQ(Ok(*next, stored), expected);
    }

    // A file whose last commit was cut short: the next start asks; No opens
    // it as it is, Yes repairs it with every committed row.
    for (const char* answer : {"No", "Yes"}) {
        SCOPED_TRACE(answer);
        MarkNotClosedCorrectly();
        THelperProcess next(TESSALINE_TEST_INSTANCE);
        Ok(next, std::string("repair|") + answer);
        EXPECT_EQ(next.Call(StartCommand()), "ok");
        EXPECT_EQ(Ok(next, "messages"), RepairQuestion);
        EXPECT_EQ(Ok(next, stored), expected);
        Ok(next, "stop");
    }
    auto after = Instance();
    EXPECT_EQ(Ok(*after, "messages"), "") << "the repaired file was closed correctly";
    EXPECT_EQ(Ok(*after, stored), expected);
}

// One member edited in two copies: this process is the program a user
// works in through its windows (mouse and keys), the other an instance of
// the program's own code on the same data folder.
class OneMemberInTwoCopies : public TStartedProgramFixture {
protected:
    void SetUp() override
    {
        TStartedProgramFixture::SetUp();
        // Reminders go to the business's calendar file without the question.
        App->Context().UseOutlook = true;
        App->Context().WarnOutlook = false;
        Fakes.Messages.Shown.clear();
        Other = std::make_unique<THelperProcess>(TESSALINE_TEST_INSTANCE);
        ASSERT_EQ(Other->Call(StartCommand(Dir, SeedFile)), "ok");
    }

    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // The member's row chosen in the current list with the mouse, then Edit clicked.
    static void ClickEdit(TfrmSFM& sfm, std::int32_t id)
    {
        sfm.SetPage(0);
        sfm.LocateOnPage(id);
        ASSERT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger(), id);
        Click(sfm.butEdit);
    }

    // Types the text at the end of the sheet's box of that column, as people type.
    static void TypeAtEnd(TfrmSRS& sheet, const char* column, const QString& text)
    {
        auto* box = qobject_cast<QLineEdit*>(sheet.Editor(column));
        ASSERT_NE(box, nullptr) << column;
        Click(box);
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, text);
    }

    // Add in the file manager: Priya Shah typed into the new member's sheet,
    // then `script` driving the sheet.
    void AddingPriya(const std::function<void(TfrmSRS&)>& script)
    {
        InFileManager([&](TfrmSFM& sfm) {
            Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
                ASSERT_TRUE(ShowActive(sheet));
                TypeAtEnd(sheet, "StaffSurname", QStringLiteral("Shah"));
                TypeAtEnd(sheet, "StaffFirstName", QStringLiteral("Priya"));
                script(sheet);
            });
            Click(sfm.butAdd);
        });
    }

    // A critical date for the sheet's member by New, its dialog filled by
    // keys; the member not saved yet is saved first (asked, Yes).
    void NewCriticalDate(TfrmSRS& sheet, const QString& item)
    {
        sheet.suiPageControl1->setCurrentIndex(2);
        Fakes.Modal.Expect<TFCriticalDate>([&](TFCriticalDate& dialog) {
            Click(dialog.edtItem);
            QTest::keyClicks(dialog.edtItem, item);
            Fakes.Messages.Answer(ui::mrYes); // CriticalDateQuestion
            Click(dialog.butOK);
        });
        Fakes.Messages.Answer(ui::mrYes); // SaveFirstQuestion
        Click(sheet.butNewCD);
        sheet.suiPageControl1->setCurrentIndex(0);
    }

    // Whether the engine's wait box is in sight.
    static bool WaitBoxShown()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<ui::TfrmWait*>(window) && window->isVisible())
                return true;
        return false;
    }

    std::vector<std::string> Stored(const std::string& id)
    {
        return TDatabaseProbe(DatabaseFile())
            .Rows("SELECT StaffSurname, StaffDepartment, StaffPositionTitle FROM Staff WHERE StaffID=" + id);
    }

    std::unique_ptr<THelperProcess> Other;
};

// The other copy holds the member's record in its record sheet: Edit here
// tells the Part's "-12 Record is locked" once and opens no sheet; the user
// is back in the file manager with the member's row as stored. Once the
// other copy has saved, Edit opens the sheet on what it saved.
TEST_F(OneMemberInTwoCopies, ASheetWhoseRecordTheOtherCopyHoldsDoesNotOpen)
{
    const std::string id = Ok(*Other, "add|Mary|Nguyen|Perth");
    EXPECT_EQ(Ok(*Other, "edit|" + id + "|StaffDepartment|Kitchen|hold"), "held");
    InFileManager([&](TfrmSFM& sfm) {
        // No record sheet is scripted: one that opened would fail the test.
        ClickEdit(sfm, std::stoi(id));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{RecordLocked});
        // The wait for the lock is over once the program's loop runs again.
        QCoreApplication::processEvents();
        EXPECT_FALSE(WaitBoxShown());
        EXPECT_TRUE(sfm.isVisible());
        EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger(), std::stoi(id));
        EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffDepartment").AsString(), "");
        EXPECT_EQ(Ok(*Other, "post"), "posted");

        Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
            ASSERT_TRUE(ShowActive(sheet));
            EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Staff Record Sheet: Mary Nguyen"));
            EXPECT_EQ(static_cast<QLineEdit*>(sheet.Editor("StaffDepartment"))->text(), QStringLiteral("Kitchen"));
            TypeAtEnd(sheet, "StaffPositionTitle", QStringLiteral("Chef"));
            Fakes.Messages.Answer(ui::mrYes); // "Save changes to database?"
            Click(sheet.butOK);
        });
        ClickEdit(sfm, std::stoi(id));
        EXPECT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffPositionTitle").AsString(), "Chef");
    });
    Fakes.VerifyAllUsed();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{RecordLocked, "Save changes to database?"}));
    EXPECT_EQ(Stored(id), std::vector<std::string>{"Nguyen|Kitchen|Chef"});
    EXPECT_EQ(Ok(*Other, "messages"), "");
}

// Sleeps counted on their way to the program's sleeper: how long the
// engine chose to wait, however long the waits took.
class TCountedSleeps final : public rtl::TClock {
public:
    TCountedSleeps() : previous_(rtl::SetClock(this)) {}
    ~TCountedSleeps() override { rtl::SetClock(previous_ == &rtl::SystemClock() ? nullptr : previous_); }
    TCountedSleeps(const TCountedSleeps&) = delete;
    TCountedSleeps& operator=(const TCountedSleeps&) = delete;
    void Sleep(std::int32_t milliseconds) override
    {
        Slept += milliseconds;
        previous_->Sleep(milliseconds);
    }
    std::int64_t TickCount() override { return previous_->TickCount(); }
    std::int64_t Slept = 0;

private:
    rtl::TClock* previous_;
};

// Presses the wait box's Background Mode once the box shows.
class TBackgroundModeOnceShown {
public:
    TBackgroundModeOnceShown()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* wait = qobject_cast<ui::TfrmWait*>(window); wait && wait->isVisible() && !Pressed) {
                    Pressed = true;
                    QTest::mouseClick(wait->btnBgMode, Qt::LeftButton);
                }
        });
        timer_.start(20);
    }
    bool Pressed = false;

private:
    QTimer timer_;
};

// The other copy holds a member's record in its record sheet. Terminate,
// Delete and Notes here tell the Part's "-12 Record is locked" at once, as
// Edit does (its short wait for the record, not a statement's retries for
// half a minute), open no dialog and write nothing. Background Mode pressed
// while that wait shows its box leaves the file manager back on the screen
// and working: its Edit opens another member's sheet. Once the other copy
// has saved, the change goes ahead.
TEST_F(OneMemberInTwoCopies, AChangeOfAMemberWhoseRecordTheOtherCopyHoldsIsRefusedAtOnce)
{
    // The record sheet's Edit waits for a record fifteen times 100 ms.
    constexpr std::int64_t EditsWait = 1500;
    struct TCase {
        const char* Name;
        QPushButton* TfrmSFM::*Button;
        // The change made once the other copy has saved.
        std::function<void()> Made;
        // What the member's row then holds.
        std::string Stored;
    };
    const TCase cases[] = {
        {"Terminate", &TfrmSFM::butTerminate,
         [&] {
             Fakes.Modal.Expect<TfrmTerminate>([&](TfrmTerminate& dialog) {
                 Fakes.Messages.Answer(ui::mrYes);
                 Click(dialog.butOK);
             });
         },
         "Terminated|Kitchen|NULL|NULL"},
        {"Delete", &TfrmSFM::butDelete,
         [&] {
             Fakes.Modal.Expect<TfrmSFMDel>([&](TfrmSFMDel& dialog) {
                 Click(dialog.memDelete);
                 QTest::keyClicks(dialog.memDelete, QStringLiteral("duplicate"));
                 Fakes.Messages.Answer(ui::mrYes);
                 Click(dialog.butOK);
             });
         },
         "Deleted|Kitchen|duplicate|NULL"},
        {"Notes", &TfrmSFM::butNotes,
         [&] {
             Fakes.Modal.Expect<TEditNotes>([&](TEditNotes& dialog) {
                 Click(dialog.memNotes);
                 QTest::keyClicks(dialog.memNotes, QStringLiteral("Prefers mornings"));
                 Click(dialog.butOK);
             });
         },
         "Current|Kitchen|NULL|Prefers mornings"},
    };
    const std::string other = Ok(*Other, "add|Fred|Free|Perth");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string id = Ok(*Other, "add|Mary|Nguyen|Perth");
        EXPECT_EQ(Ok(*Other, "edit|" + id + "|StaffDepartment|Kitchen|hold"), "held");
        Fakes.Messages.Shown.clear();
        InFileManager([&](TfrmSFM& sfm) {
            sfm.SetPage(0);
            sfm.LocateOnPage(std::stoi(id));
            ASSERT_EQ(sfm.List(TStaffState::Current).FieldByName("StaffID").AsInteger(), std::stoi(id));
            {
                const TBackgroundModeOnceShown background;
                const TCountedSleeps sleeps;
                // No dialog is scripted: one that opened would fail the test.
                Click(sfm.*c.Button);
                EXPECT_EQ(MessageTexts(), std::vector<std::string>{RecordLocked});
                EXPECT_LE(sleeps.Slept, EditsWait) << "waited longer than Edit waits for a record";
                EXPECT_TRUE(background.Pressed) << "the wait showed no box";
            }
            QCoreApplication::processEvents();
            EXPECT_FALSE(WaitBoxShown());
            EXPECT_TRUE(sfm.isVisible());
            EXPECT_FALSE(sfm.isMinimized());
            EXPECT_TRUE(sfm.isEnabled());
            EXPECT_EQ(Stored(id), std::vector<std::string>{"Nguyen|NULL|NULL"});

            Fakes.Messages.Shown.clear();
            Fakes.Modal.Expect<TfrmSRS>([&](TfrmSRS& sheet) {
                EXPECT_TRUE(ShowActive(sheet));
                EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Staff Record Sheet: Fred Free"));
                Click(sheet.butCancel);
            });
            ClickEdit(sfm, std::stoi(other));
            EXPECT_EQ(Fakes.Modal.Remaining(), 0u) << "Edit opened no sheet";

            EXPECT_EQ(Ok(*Other, "post"), "posted");
            sfm.SetPage(0);
            sfm.LocateOnPage(std::stoi(id));
            c.Made();
            Click(sfm.*c.Button);
        });
        Fakes.VerifyAllUsed();
        const std::optional<TStaffState> now = StaffMemberState(*DM, std::stoi(id));
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(StaffStateWord(*now).toStdString() + "|" +
                      TDatabaseProbe(DatabaseFile())
                          .Rows("SELECT StaffDepartment, StaffDeleteNote, StaffNotes FROM Staff WHERE StaffID=" + id)
                          .at(0),
                  c.Stored);
    }
    EXPECT_EQ(Ok(*Other, "messages"), "");

    ShowErrorOnScreen(QString::fromLatin1(RecordLocked), QStringLiteral("record-locked-by-another-copy"));
    Fakes.VerifyAllUsed();
}

// The other way round: a new member saved here for a critical date, the
// sheet still open. The sheet keeps the member's record: the other copy's
// Edit is refused, and a letter typed here goes in at once, with no wait
// and no message, and is saved by OK.
TEST_F(OneMemberInTwoCopies, AnOpenSheetKeepsItsMemberAfterSavingForACriticalDate)
{
    std::string id;
    AddingPriya([&](TfrmSRS& sheet) {
        NewCriticalDate(sheet, QStringLiteral("Food safety course"));
        ASSERT_GT(sheet.StaffID(), 0);
        id = std::to_string(sheet.StaffID());
        EXPECT_EQ(Ok(*Other, "show"), "");
        EXPECT_EQ(Ok(*Other, "edit|" + id + "|StaffPositionTitle|Waiter|hold"), "not opened");
        EXPECT_EQ(Ok(*Other, "messages"), RecordLocked);

        QCoreApplication::processEvents();
        ASSERT_FALSE(WaitBoxShown());
        TypeAtEnd(sheet, "StaffDepartment", QStringLiteral("K"));
        EXPECT_FALSE(WaitBoxShown());
        EXPECT_EQ(static_cast<QLineEdit*>(sheet.Editor("StaffDepartment"))->text(), QStringLiteral("K"));
        EXPECT_EQ(sheet.qryStaff.State(), db::dsEdit);
        Fakes.Messages.Answer(ui::mrYes); // "Save changes to database?"
        Click(sheet.butOK);
        EXPECT_FALSE(sheet.isVisible());
    });
    Fakes.VerifyAllUsed();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{CriticalDateQuestion, SaveFirstQuestion,
                                                        "Save changes to database?"}));
    EXPECT_EQ(Stored(id), std::vector<std::string>{"Shah|K|NULL"});
    // Closed here, the member is the other copy's to edit.
    EXPECT_EQ(Ok(*Other, "edit|" + id + "|StaffPositionTitle|Waiter|post"), "posted");
    EXPECT_EQ(Stored(id), std::vector<std::string>{"Shah|K|Waiter"});
}

// The moment after the save for a critical date, before the sheet takes
// its member's record again, the other copy takes it (held there by the
// sheet's query as it begins its edit). The user is told once, in words of
// the program; the sheet shows the member as saved and takes no typing (no
// wait, no message); the critical date is stored; OK closes it with nothing
// lost; the other copy's edit is saved as well.
TEST_F(OneMemberInTwoCopies, ASheetThatCannotTakeItsMemberBackAfterSavingTellsOnceAndTakesNoTyping)
{
    std::string id;
    AddingPriya([&](TfrmSRS& sheet) {
        TypeAtEnd(sheet, "StaffDepartment", QStringLiteral("Bar"));
        int held = 0;
        sheet.qryStaff.BeforeEdit = [&](db::TDataSet&) {
            if (held++ > 0)
                return;
            id = std::to_string(sheet.StaffID());
            Ok(*Other, "show");
            EXPECT_EQ(Ok(*Other, "edit|" + id + "|StaffPositionTitle|Waiter|hold"), "held");
        };
        NewCriticalDate(sheet, QStringLiteral("Food safety course"));
        EXPECT_EQ(held, 1) << "the sheet took its member's record again once";
        EXPECT_EQ(MessageTexts(),
                  (std::vector<std::string>{
                      CriticalDateQuestion, SaveFirstQuestion,
                      "Priya Shah was saved. Another copy of Tessaline (a second window of the program, or "
                      "another computer that shares the data) is editing Priya Shah's record now, so this "
                      "record sheet can no longer change it. Close it, and choose Edit again once the other "
                      "copy has finished."}));
        EXPECT_EQ(sheet.dbgCriticalDates->model()->rowCount(), 1);
        QCoreApplication::processEvents();
        ASSERT_FALSE(WaitBoxShown());
        sheet.suiPageControl1->setCurrentIndex(0);
        EXPECT_TRUE(SaveScreenshot(sheet.grab().toImage(), QStringLiteral("record-sheet-member-taken-by-another-copy")));

        Fakes.Messages.Shown.clear();
        TypeAtEnd(sheet, "StaffDepartment", QStringLiteral("K"));
        EXPECT_FALSE(WaitBoxShown());
        EXPECT_EQ(static_cast<QLineEdit*>(sheet.Editor("StaffDepartment"))->text(), QStringLiteral("Bar"));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        EXPECT_EQ(held, 1) << "a letter typed tried no edit";
        Click(sheet.butOK);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    });
    Fakes.VerifyAllUsed();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Stored(id), std::vector<std::string>{"Shah|Bar|NULL"});
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CustomRemItem FROM CustomReminders WHERE CustomRemStaffID=" + id),
              std::vector<std::string>{"Food safety course"});
    EXPECT_EQ(Ok(*Other, "post"), "posted");
    EXPECT_EQ(Stored(id), std::vector<std::string>{"Shah|Bar|Waiter"});
}

// Where the other copy moves a member, and what this copy's user is told
// when the member was chosen from a list read before.
struct TMovedAway {
    const char* To;
    std::optional<TStaffState> Now;
    const char* Told;
};
const TMovedAway MovesAway[] = {
    {"Terminated", TStaffState::Terminated,
     "The record was terminated by another user: it is now on the Terminated page."},
    {"Deleted", TStaffState::Deleted, "The record was deleted by another user: it is now on the Deleted page."},
    {"Gone", std::nullopt, "The record was deleted by another user."},
};

class StaleListInTwoCopies : public OneMemberInTwoCopies {
protected:
    // The ids the list of that state shows.
    static std::vector<std::int32_t> Listed(TfrmSFM& sfm, TStaffState state)
    {
        TQUVQuery& list = sfm.List(state);
        std::vector<std::int32_t> ids;
        for (list.First(); !list.Eof(); list.Next())
            ids.push_back(list.FieldByName("StaffID").AsInteger());
        return ids;
    }
    static bool Lists(TfrmSFM& sfm, TStaffState state, const std::string& id)
    {
        const std::vector<std::int32_t> ids = Listed(sfm, state);
        return std::find(ids.begin(), ids.end(), std::stoi(id)) != ids.end();
    }
    // What the file holds: the member's own rows, and every row.
    struct TStored {
        std::vector<std::string> Member;
        std::string All;
    };
    TStored FileNow(const std::string& id)
    {
        TDatabaseProbe probe(DatabaseFile());
        TStored stored{probe.Rows("SELECT * FROM Staff WHERE StaffID=" + id), {}};
        for (const std::string& row : probe.Rows("SELECT * FROM StaffAdditional WHERE StaffID=" + id))
            stored.Member.push_back(row);
        stored.All = DatabaseRows(DatabaseFile());
        return stored;
    }
    // The other copy moves the member; what the file then holds.
    TStored Moved(const std::string& id, const char* to)
    {
        EXPECT_EQ(Ok(*Other, "move|" + id + "|" + to), "moved");
        return FileNow(id);
    }
    // Nothing was written since.
    void Unchanged(const std::string& id, const TStored& before)
    {
        const TStored now = FileNow(id);
        EXPECT_EQ(now.Member, before.Member);
        EXPECT_TRUE(now.All == before.All) << "a row of another table was written";
    }
    // After the user was told: the list of `state` no longer shows the
    // member, the list she is on now does.
    void ReadAgain(TfrmSFM& sfm, TStaffState state, const std::string& id, std::optional<TStaffState> now)
    {
        QCoreApplication::processEvents();
        EXPECT_FALSE(Lists(sfm, state, id)) << "the list is read again";
        if (now) {
            EXPECT_TRUE(Lists(sfm, *now, id));
        }
    }
};

// Anna Able in this copy's current list; the other copy terminates her,
// moves her to the Deleted page or deletes her for good. Edit here tells
// where she went once, opens no record sheet, and reads the list again;
// nothing is written.
TEST_F(StaleListInTwoCopies, EditOfAMemberTheOtherCopyMovedTellsWhereSheWentAndOpensNoSheet)
{
    for (const TMovedAway& move : MovesAway) {
        SCOPED_TRACE(move.To);
        const std::string id = Ok(*Other, "add|Anna|Able|Perth");
        TStored stored;
        InFileManager([&](TfrmSFM& sfm) {
            ASSERT_EQ(Listed(sfm, TStaffState::Current), std::vector<std::int32_t>{std::stoi(id)});
            stored = Moved(id, move.To);
            // No record sheet is scripted: one that opened would fail the test.
            Click(sfm.butEdit);
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{move.Told});
            ReadAgain(sfm, TStaffState::Current, id, move.Now);
            Fakes.Messages.Shown.clear();
        });
        Fakes.VerifyAllUsed();
        Unchanged(id, stored);
    }
    EXPECT_EQ(Ok(*Other, "messages"), "");
}

// The member was there when this copy's user chose her; the other copy
// moves her while this copy's dialog is up. What the user then confirms is
// refused by the write itself: told once where she went, the list read
// again, nothing written.
TEST_F(StaleListInTwoCopies, AChangeConfirmedAfterTheOtherCopyMovedTheMemberIsNotWritten)
{
    struct TCase {
        const char* Name;
        // The page she is chosen on (the other copy terminates her first for the Terminated page).
        TStaffState Page;
        // Where the other copy moves her meanwhile.
        TMovedAway Move;
        // The question this copy's user answers Yes, after the move.
        const char* Question;
    };
    const TMovedAway& terminated = MovesAway[0];
    const TMovedAway& deleted = MovesAway[1];
    const TMovedAway& gone = MovesAway[2];
    const TCase cases[] = {
        {"Terminate", TStaffState::Current, deleted, "Confirm termination data for Anna Able?"},
        {"Terminate", TStaffState::Current, gone, "Confirm termination data for Anna Able?"},
        {"Delete", TStaffState::Current, terminated, "Confirm you want to delete this record?"},
        {"Delete", TStaffState::Terminated, deleted, "Confirm you want to delete this record?"},
        {"Notes", TStaffState::Current, terminated, nullptr},
        {"Recover", TStaffState::Terminated, deleted, "Confirm recovering from terminated staff for Anna Able?"},
        {"Cell", TStaffState::Current, deleted, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " on page " + std::to_string(static_cast<int>(c.Page)) + ", moved to " +
                     c.Move.To);
        const std::string id = Ok(*Other, "add|Anna|Able|Perth");
        if (c.Page == TStaffState::Terminated)
            Ok(*Other, "move|" + id + "|Terminated");
        TStored stored;
        const auto moveMeanwhile = [&] { stored = Moved(id, c.Move.To); };
        // A dialog's script: `fill` types into it, the other copy moves the
        // member, then OK (its question, asked once she has gone, answered Yes).
        const auto movedWhileUp = [&](auto fill) {
            return [&, fill](auto& dialog) {
                fill(dialog);
                moveMeanwhile();
                if (c.Question)
                    Fakes.Messages.Answer(ui::mrYes);
                Click(dialog.butOK);
            };
        };
        InFileManager([&](TfrmSFM& sfm) {
            sfm.SetPage(static_cast<int>(c.Page));
            sfm.LocateOnPage(std::stoi(id));
            ASSERT_EQ(sfm.List(c.Page).FieldByName("StaffID").AsInteger(), std::stoi(id));
            const std::string name = c.Name;
            if (name == "Terminate") {
                Fakes.Modal.Expect<TfrmTerminate>(movedWhileUp([](TfrmTerminate& d) { Click(d.chkSurvey); }));
                Click(sfm.butTerminate);
            } else if (name == "Delete") {
                Fakes.Modal.Expect<TfrmSFMDel>(movedWhileUp([](TfrmSFMDel& d) {
                    Click(d.memDelete);
                    QTest::keyClicks(d.memDelete, QStringLiteral("duplicate"));
                }));
                Click(sfm.butDelete);
            } else if (name == "Notes") {
                Fakes.Modal.Expect<TEditNotes>(movedWhileUp([](TEditNotes& d) {
                    Click(d.memNotes);
                    QTest::keyClicks(d.memNotes, QStringLiteral("Prefers mornings"));
                }));
                Click(sfm.butNotes);
            } else if (name == "Recover") {
                Fakes.Messages.AnswerWith([&](const ui::TMessage&) {
                    moveMeanwhile();
                    return ui::mrYes;
                });
                Click(sfm.butRecover);
            } else {
                // The department cell opened with F2, typed, the member
                // moved, then Return.
                TStaffGrid& grid = sfm.Grid(TStaffState::Current);
                ui::TDataSetModel& model = *grid.DataSetModel();
                int column = -1;
                for (int i = 0; i < model.columnCount(); ++i)
                    if (model.ColumnField(i) && model.ColumnField(i)->FieldName() == "StaffDepartment")
                        column = i;
                ASSERT_GE(column, 0);
                const QModelIndex cell = model.index(0, column);
                grid.setCurrentIndex(cell);
                QTest::keyClick(&grid, Qt::Key_F2);
                auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
                ASSERT_NE(editor, nullptr);
                QTest::keyClicks(editor, QStringLiteral("Sales"));
                moveMeanwhile();
                QTest::keyClick(editor, Qt::Key_Return);
                // The delegate commits once the key's event is over.
                QCoreApplication::processEvents();
            }
            std::vector<std::string> told;
            if (c.Question)
                told.push_back(c.Question);
            told.push_back(c.Move.Told);
            EXPECT_EQ(MessageTexts(), told);
            ReadAgain(sfm, c.Page, id, c.Move.Now);
            Fakes.Messages.Shown.clear();
        });
        Fakes.VerifyAllUsed();
        Unchanged(id, stored);
    }
    EXPECT_EQ(Ok(*Other, "messages"), "");
}

} // namespace
