// A member deleted for good goes whole: every row that names her, with her
// calendar appointments, and nothing of another member. Whatever follows (a
// compaction, a repair, a restore) the member added next shows nothing of
// hers. Rows that name no member, left by the deletions of earlier
// versions, go at the next start and with a restored backup, never a row of
// a member another copy stores meanwhile. On a failing disk the member
// stays whole or goes whole.
#include "StaffTestSupport.h"

#include "AppSchema.h"
#include "CalendarStore.h"
#include "DatabaseMaintenance.h"
#include "DiskFaults.h"
#include "MachineErrors.h"
#include "QUVDatabaseCopy.h"
#include "QUVEngineDialogs.h"
#include "StaffLifecycle.h"
#include "StaffSql.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tables whose rows name a member, by the column that does.
const std::pair<const char*, const char*> NamingTables[] = {{"StaffAdditional", "StaffID"},
                                                            {"Reminders", "RemindersStaffID"},
                                                            {"CustomReminders", "CustomRemStaffID"},
                                                            {"StaffDocuments", "StaffID"}};

class TRepairingDialogs final : public TQUVHeadlessEngineDialogs {
public:
    bool Confirm(const std::string&) override { return true; }
};

// A member saved through the record sheet's two queries: her id.
std::int32_t AddThroughTheSheet(TDMGeneral& dm, const std::string& first, const std::string& surname,
                                const std::string& city)
{
    TQUVQuery staff, additional;
    OpenStaffRecord(dm, staff, additional, -1);
    staff.Append();
    SetNewStaffDefaults(staff, dm.Context().BusinessABN);
    staff.FieldByName("StaffFirstName").SetAsString(first);
    staff.FieldByName("StaffSurname").SetAsString(surname);
    additional.Append();
    additional.FieldByName("StaffHomeCity").SetAsString(city);
    return SaveStaffRecord(dm, staff, additional, 0, QString::fromStdString(first + " " + surname));
}

class StaffDeletion : public TStaffFixture {
protected:
    StaffDeletion()
    {
        Engine.SetDialogs(std::make_unique<TRepairingDialogs>());
        DM->OpenDocumentTables();
        reminders_.emplace(*DM, calendar_);
    }

    // The reminders on the data module as it is now.
    TStaffReminders& Reminders() { return *reminders_; }

    // Closes the database and opens it as the next start does (the repair
    // it offers taken); `from`, when given, copied over the file first.
    void Restart(const std::string& from = {})
    {
        reminders_.reset();
        StartAgain(from);
        DM->OpenDocumentTables();
        reminders_.emplace(*DM, calendar_);
    }

    // A member with a row in every table that names a member: her
    // additional details, a birthday reminder, four critical dates (one of
    // them archived, one with the note "<first> due note C1"), each with its
    // appointment, and a document.
    std::int32_t WithRows(const std::string& first, const std::string& surname)
    {
        const std::int32_t id = AddMember(Context.BusinessABN, surname, first);
        const QString name = QString::fromStdString(first + " " + surname);
        DM->ExecSQLText(DM->qryTemp, "UPDATE Staff SET StaffDateOfBirth=:Birth WHERE StaffID=:ID",
                        {TSqlParam::Date("Birth", DateValue(QDate(1990, 6, 12))), IdParam(id)});
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO StaffAdditional (StaffID, StaffHomeCity) VALUES (:ID, :City)",
                        {IdParam(id), TSqlParam::Text("City", first + "'s city")});
        Reminders().AddBirthdayReminder(id, name, QDate(1990, 6, 12));
        for (int i = 1; i <= 4; ++i) {
            const QDate day(2025, 8, i * 5);
            const TCriticalDate date{name + QStringLiteral(" date %1").arg(i), day, day,
                                     i == 2 ? QString::fromStdString(first + " due note C1") : QString(), {}};
            const std::int32_t critical = InsertCriticalDate(*DM, id, date);
            SetCriticalDateAppointment(*DM, critical, Reminders().AddCustomReminder(date.Item, date.Notes, {}, day));
            if (i == 4) {
                // As the record sheet archives it: its appointment goes first.
                Reminders().DeleteItem(CriticalDateAppointmentId(*DM, critical));
                ArchiveCriticalDate(*DM, critical, QDate(2025, 8, 21));
            }
        }
        InsertStaffDocument(*DM, id, QString::fromStdString("/papers/" + first + ".pdf"),
                            QString::fromStdString(first + "'s contract"));
        return id;
    }

    // What the program shows of a member, a line each: her active and
    // archived critical dates with their notes, her documents, her
    // additional details and her reminders' rows.
    std::string Shown(std::int32_t id)
    {
        std::string shown;
        TQUVQuery query;
        for (const bool archived : {false, true}) {
            OpenCriticalDates(*DM, query, id, archived);
            for (; !query.Eof(); query.Next())
                shown += std::string(archived ? "archived " : "date ") + query.FieldByName("CustomRemItem").AsString() +
                         " / " + query.FieldByName("CustomRemNotes").AsString() + "\n";
            query.Close();
        }
        OpenStaffDocuments(*DM, query, id);
        for (; !query.Eof(); query.Next())
            shown += "document " + query.FieldByName("StaffDocName").AsString() + "\n";
        query.Close();
        for (const std::string& row :
             Read("SELECT StaffHomeCity FROM StaffAdditional WHERE StaffID=:ID", {IdParam(id)}))
            shown += "city " + row + "\n";
        for (const char* type : {ReminderBirthday, ReminderProbation, ReminderStartDate, ReminderReview})
            for (const QString& entry : ReminderIds(*DM, id, type))
                shown += std::string("reminder ") + type + " " + entry.toStdString() + "\n";
        return shown;
    }

    // The rows of the tables that name a member whose staff id is in no Staff row.
    std::vector<std::string> RowsOfNoMember()
    {
        std::set<std::string> members;
        for (const std::string& id : Read("SELECT StaffID FROM Staff"))
            members.insert(id);
        std::vector<std::string> rows;
        for (const auto& [table, column] : NamingTables)
            for (const std::string& id :
                 Read(std::string("SELECT ") + column + " FROM " + table + " WHERE " + column + " IS NOT NULL"))
                if (!members.count(id))
                    rows.push_back(std::string(table) + " " + id);
        return rows;
    }

    // Every row of Staff and of the tables that name a member, a line each.
    std::string AllRows()
    {
        std::string all;
        for (const std::string& row : Read("SELECT * FROM Staff ORDER BY StaffID"))
            all += row + "\n";
        for (const auto& [table, column] : NamingTables)
            for (const std::string& row : Read(std::string("SELECT * FROM ") + table + " ORDER BY " + column))
                all += std::string(table) + ": " + row + "\n";
        return all;
    }

    // The appointments the business's calendar file holds, read back.
    std::set<QString> CalendarHolds()
    {
        std::set<QString> ids;
        for (const auto& [id, time] : ui::TCalendarFileStore(BusinessCalendarFile(Context)).TimesOfDay())
            ids.insert(id);
        return ids;
    }

    // The appointments the member's rows name.
    std::set<QString> Named(std::int32_t id)
    {
        std::set<QString> ids;
        for (const std::string& row :
             Read("SELECT RemindersOutlookID FROM Reminders WHERE RemindersStaffID=:ID", {IdParam(id)}))
            ids.insert(QString::fromStdString(row));
        for (const std::string& row : Read("SELECT CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=:ID AND "
                                           "CustomRemSent IS NOT NULL",
                                           {IdParam(id)}))
            ids.insert(QString::fromStdString(row));
        return ids;
    }

    // As the deletion of earlier versions left a member: her Staff row
    // gone, every row that names her and her appointments kept.
    void DeleteTheOldWay(std::int32_t id)
    {
        DM->ExecSQLText(DM->qryTemp, "DELETE FROM Staff WHERE StaffID=:ID", {IdParam(id)});
    }

    TBusinessCalendar calendar_{Context};
    std::optional<TStaffReminders> reminders_;
};

// Cara Cole, the newest member, is deleted for good beside Bob Best; then
// nothing, a compaction, a repair or a restore of a backup made after the
// deletion; then Eve East is added through the record sheet.
TEST_F(StaffDeletion, AMemberDeletedForGoodLeavesNothingForTheNextMemberWhateverFollows)
{
    const QString other = QDir(Folder).filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    struct TCase {
        const char* Name;
        std::function<void()> Then;
    };
    std::string problems;
    const TCase cases[] = {
        {"nothing", [] {}},
        {"a compaction", [&] { CompactMainDatabase(*DM, problems); }},
        {"a repair", [&] { RepairMainDatabase(*DM, problems); }},
        {"a restore of a backup made after the deletion",
         [&] {
             const QString backup = other + QStringLiteral("/after.zxb");
             ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
             ASSERT_EQ(RestoreDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int32_t bob = WithRows("Bob", "Best");
        const std::int32_t cara = WithRows("Cara", "Cole");
        const std::string bobShown = Shown(bob);
        const std::set<QString> bobs = Named(bob), caras = Named(cara);
        ASSERT_EQ(caras.size(), 4u) << "her birthday and her three active dates' appointments";
        ASSERT_NE(Shown(cara).find("Cara due note C1"), std::string::npos);
        const std::set<QString> held = CalendarHolds();
        for (const QString& id : caras)
            ASSERT_TRUE(held.count(id)) << id.toStdString();

        DeleteStaffForGood(*DM, Reminders(), cara, QStringLiteral("Cara Cole"));
        EXPECT_FALSE(StaffMemberState(*DM, cara).has_value());
        EXPECT_EQ(Shown(cara), "");
        EXPECT_EQ(RowsOfNoMember(), std::vector<std::string>{});
        const std::set<QString> kept = CalendarHolds();
        for (const QString& id : caras)
            EXPECT_FALSE(kept.count(id)) << "her appointment stays in the calendar: " << id.toStdString();
        for (const QString& id : bobs)
            EXPECT_TRUE(kept.count(id)) << "his appointment went: " << id.toStdString();
        EXPECT_EQ(Shown(bob), bobShown);

        problems.clear();
        c.Then();
        EXPECT_EQ(problems, "");
        const std::int32_t eve = AddThroughTheSheet(*DM, "Eve", "East", "Eve's city");
        std::cout << "[ deletion  ] " << c.Name << ": Cara was " << cara << ", Eve is " << eve << std::endl;
        EXPECT_EQ(Shown(eve), "city Eve's city\n");
        EXPECT_EQ(RowsOfNoMember(), std::vector<std::string>{});
        EXPECT_EQ(Shown(bob), bobShown);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        if (HasFatalFailure())
            return;
    }
}

// The rows a deletion of an earlier version left go at the next start, or
// with a backup holding them as it is restored, and their appointments go
// from the calendar; the member added next shows none of them.
TEST_F(StaffDeletion, RowsThatNameNoMemberGoAtTheStartAndWithARestoredBackup)
{
    const QString backup = QDir(Folder).filePath(QStringLiteral("old.zxb"));
    struct TCase {
        const char* Name;
        std::function<void()> Then;
        // Whether the calendar file is cleared of the rows' appointments.
        bool Calendar;
    };
    const TCase cases[] = {
        {"the next start", [&] { Restart(); RunSchemaUpgrades(*DM); }, true},
        {"a restore of a backup holding them",
         [&] {
             ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
             ASSERT_EQ(RestoreDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int32_t bob = WithRows("Bob", "Best");
        const std::int32_t cara = WithRows("Cara", "Cole");
        const std::string bobShown = Shown(bob);
        const std::set<QString> caras = Named(cara);
        DeleteTheOldWay(cara);
        // The old way, the counter of a compaction of an earlier version
        // handed Cara's id to the next member.
        std::string problems;
        CompactMainDatabase(*DM, problems);
        ASSERT_EQ(RowsOfNoMember().size(), 7u) << "her additional row, her reminder, her four dates and her document";

        c.Then();
        EXPECT_EQ(RowsOfNoMember(), std::vector<std::string>{});
        if (c.Calendar) {
            const std::set<QString> kept = CalendarHolds();
            for (const QString& id : caras)
                EXPECT_FALSE(kept.count(id)) << "her appointment stays in the calendar: " << id.toStdString();
        }
        const std::int32_t eve = AddThroughTheSheet(*DM, "Eve", "East", "Eve's city");
        std::cout << "[ deletion  ] " << c.Name << ": Cara was " << cara << ", Eve is " << eve << std::endl;
        EXPECT_EQ(Shown(eve), "city Eve's city\n");
        EXPECT_EQ(Shown(bob), bobShown);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        if (HasFatalFailure())
            return;
    }
}

// Where nothing can be saved (here, a database marked read only) the start
// says only why, once; the rows of no member wait for the next start that
// may write, which removes them.
TEST_F(StaffDeletion, RowsThatNameNoMemberWaitQuietlyForAStartThatMayWrite)
{
    const std::int32_t cara = WithRows("Cara", "Cole");
    DeleteTheOldWay(cara);
    ASSERT_EQ(RowsOfNoMember().size(), 7u);
    const std::string file = DatabaseFile();
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    Restart();
    RunSchemaUpgrades(*DM);
    const std::vector<std::string> told = MessageTexts();
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_NE(told[0].find("may only read the data in"), std::string::npos) << told[0];
    EXPECT_EQ(RowsOfNoMember().size(), 7u);

    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    Restart();
    RunSchemaUpgrades(*DM);
    EXPECT_EQ(RowsOfNoMember(), std::vector<std::string>{});
    EXPECT_EQ(MessageTexts(), told) << "nothing more is said";
}

// Another copy stores a new member, her Staff row then a critical date,
// while this copy's start is between its reads of who is named and no
// member and its removal of their rows: her rows stay. Where the other copy
// hands her the very id the rows of no member name (a counter an earlier
// version's compaction set back), nothing is removed.
TEST_F(StaffDeletion, TheStartNeverRemovesTheRowsOfAMemberAnotherCopyStoresMeanwhile)
{
    struct TCase {
        const char* Name;
        // Whether Eve takes the id the rows of no member name.
        bool TakesTheirId;
    };
    for (const TCase& c : {TCase{"a new id", false}, TCase{"the id the rows name", true}}) {
        SCOPED_TRACE(c.Name);
        const std::int32_t bob = WithRows("Bob", "Best");
        const std::int32_t cara = WithRows("Cara", "Cole");
        DeleteTheOldWay(cara);
        // The id the counter hands out next: rows may name it already.
        const std::int32_t next = LastInsertedStaffId(*DM) + 1;
        if (c.TakesTheirId)
            DM->ExecSQLText(DM->qryTemp,
                            "INSERT INTO CustomReminders (CustomRemStaffID, CustomRemItem) VALUES (:ID, 'Left behind')",
                            {IdParam(next)});
        const std::string bobShown = Shown(bob);
        TOtherCopy other(*this, {[](TDMGeneral& dm) {
                             const std::int32_t eve = AddThroughTheSheet(dm, "Eve", "East", "Eve's city");
                             InsertCriticalDate(dm, eve, {QStringLiteral("Eve's own"), QDate(2025, 9, 1), std::nullopt,
                                                          QStringLiteral("Eve's note"), {}});
                             return std::to_string(eve);
                         }});
        reminders_.emplace(*DM, calendar_);
        std::string answer;
        DM->OnStatement = [&, held = false](const TSqlStatement& statement) mutable {
            if (!held && statement.Text.rfind("DELETE FROM", 0) == 0) {
                held = true;
                answer = other.Run(0);
            }
        };
        RemoveRowsOfNoMember(*DM);
        DM->OnStatement = nullptr;
        ASSERT_EQ(answer.rfind("done ", 0), 0u) << "the other copy's store: " << answer;
        const std::int32_t eve = std::stoi(answer.substr(5));
        ASSERT_EQ(eve, next);
        EXPECT_FALSE(DM->DB.InTransaction());
        const std::string shown = Shown(eve);
        EXPECT_NE(shown.find("date Eve's own / Eve's note\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("city Eve's city\n"), std::string::npos) << shown;
        if (c.TakesTheirId) {
            // Nothing went: Cara's rows wait for the next start.
            EXPECT_EQ(RowsOfNoMember().size(), 7u);
        } else {
            EXPECT_EQ(RowsOfNoMember(), std::vector<std::string>{});
            EXPECT_EQ(shown, "date Eve's own / Eve's note\ncity Eve's city\n");
        }
        EXPECT_EQ(Shown(bob), bobShown);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        if (HasFatalFailure())
            return;
    }
}

// Deleting for good, and the start's removal of the rows of no member, with
// the disk failing at their nth write, growth, cut or flush, n = 1, 2, ...
// until they complete: no transaction stays open, and the rows and the
// appointments are as before (the member whole) or as after (gone whole),
// at once and after the database is closed and opened.
TEST_F(StaffDeletion, OnAFailingDiskAMemberStaysWholeOrGoesWhole)
{
    // The database's file and its journal fail; the calendar's is another matter.
    const std::string database = DatabaseFile();
    const std::int32_t cara = WithRows("Cara", "Cole");
    WithRows("Bob", "Best");
    const std::int32_t dora = WithRows("Dora", "Dunn");
    DeleteTheOldWay(dora);
    struct TRoutine {
        const char* Name;
        std::function<void()> Run;
        // What every failure told begins with, and what one that stored
        // the work but for its flush does.
        std::string Told, Done;
    };
    const std::vector<TRoutine> routines{
        {"deleted for good", [&] { DeleteStaffForGood(*DM, Reminders(), cara, QStringLiteral("Cara Cole")); },
         "The record for Cara Cole ", "The record for Cara Cole was deleted, but "},
        {"the rows of no member removed at the start", [&] { RemoveRowsOfNoMember(*DM); },
         "The rows of staff members deleted for good ",
         "The rows of staff members deleted for good were removed, but "},
    };
    const auto state = [&] {
        std::string all = AllRows();
        for (const QString& id : CalendarHolds())
            all += "appointment " + id.toStdString() + "\n";
        return all;
    };
    const std::string calendarFile = BusinessCalendarFile(Context).toStdString();
    for (const TRoutine& routine : routines) {
        SCOPED_TRACE(routine.Name);
        const std::string base = Dir.Path(std::string(routine.Name) + ".quv");
        const std::string calendarBase = FileBytes(calendarFile);
        Stop();
        std::filesystem::copy_file(DatabaseFile(), base);
        Restart();
        const std::string before = state();
        // The routine run on the database and calendar as they were, the
        // disk failing from the nth operation on: whether it failed, and
        // what the user was told.
        const auto failingAt = [&](std::int64_t n) {
            Restart(base);
            WriteFileBytes(calendarFile, calendarBase);
            Services.FakeMessages.Shown.clear();
            std::pair<bool, std::string> outcome;
            {
                TDiskFault disk(n, n % 2 ? ENOSPC : EIO, database);
                try {
                    routine.Run();
                } catch (const EMachineError& e) {
                    outcome.second = e.what();
                }
                outcome.first = disk.Failed();
            }
            for (const std::string& text : MessageTexts())
                outcome.second += text;
            return outcome;
        };
        std::int64_t total = 0;
        {
            TDiskFault counter(std::numeric_limits<std::int64_t>::max(), ENOSPC, database);
            routine.Run();
            total = counter.Seen();
        }
        const std::string after = state();
        ASSERT_NE(before, after);
        int tried = 0, stored = 0;
        for (std::int64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE("failure at write " + std::to_string(n) + " of " + std::to_string(total));
            const auto [failed, told] = failingAt(n);
            EXPECT_FALSE(DM->DB.InTransaction());
            ASSERT_TRUE(failed) << "the routine met no failure at a point it reaches";
            ++tried;
            EXPECT_EQ(told.rfind(routine.Told, 0), 0u) << told;
            const bool needsRepair = QUVDatabaseNeedsRepair(DM->DB);
            const std::string atOnce = state();
            if (!needsRepair) {
                EXPECT_TRUE(atOnce == before || atOnce == after) << "the rows read at once:\n" << atOnce;
                EXPECT_EQ(atOnce == after, told.rfind(routine.Done, 0) == 0) << told;
            }
            stored += atOnce == after;
            Restart();
            const std::string reopened = state();
            EXPECT_TRUE(reopened == before || reopened == after) << "the rows after closing and opening:\n"
                                                                 << reopened;
            if (!needsRepair) {
                EXPECT_EQ(reopened, atOnce);
            }
        }
        // Past the last point the routine completes as without a fault.
        const auto [failed, told] = failingAt(total + 1);
        EXPECT_FALSE(failed);
        EXPECT_EQ(told, "");
        EXPECT_EQ(state(), after) << "what the routine stores";
        std::cout << "[ disk      ] " << routine.Name << ": " << tried << " failure points tried of " << total << "; "
                  << stored << " stored as only the flush failed" << std::endl;
        EXPECT_GT(tried, 0) << "no failure point was tried: the disk never failed the routine";
        EXPECT_LT(stored, tried) << "the routine stored its work at every failure point";
        Restart(base);
        WriteFileBytes(calendarFile, calendarBase);
    }
}

} // namespace
