// Two instances of the program, each a process of its own
// (instance/TessalineInstance.cpp), on one data folder: each sees the
// other's changes once it reads its lists again, an edit of one member
// locks out the other instance's edit of that member only, concurrent adds
// lose nothing, and an instance killed in the middle of its work leaves a
// database the other keeps using. Every answer is awaited a bounded time.
#include "HelperProcess.h"
#include "ShellTestSupport.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>

namespace {

constexpr const char* RepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";

class TwoInstances : public TProgramFixture {
protected:
    void SetUp() override { FirstRun(); }

    std::string StartCommand() const { return "start|" + Dir.Path("data") + "|" + SeedFile + "|" + Dir.Path("home"); }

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

    // What an "ok" answer carries; anything else fails the test.
    static std::string Ok(THelperProcess& instance, const std::string& command, int timeoutMs = 20000)
    {
        return Payload(instance.Call(command, timeoutMs), command);
    }
    static std::string Payload(const std::string& answer, const std::string& command)
    {
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
        return answer.size() > 3 ? answer.substr(3) : std::string();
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
    EXPECT_EQ(Ok(b, "edit|" + x + "|StaffPositionTitle|C|post"), "browse");
    EXPECT_GE(waited.elapsed(), 2 * 1400) << "the record lock is waited for, about 1.5 s each time";
    // At the sheet's start and again when a letter is typed into it.
    EXPECT_EQ(Ok(b, "messages"),
              "Quvarion Engine Error # -12 Record is locked / Quvarion Engine Error # -12 Record is locked");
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

} // namespace
