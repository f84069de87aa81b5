// The program's routines that write one commit, with the disk failing under
// them (TDiskFault on the data folder) at their nth write, growth, cut or
// flush, for n = 1, 2, ... until they complete: the record sheet's save,
// the wizards' new member, the staff CSV import and a company document's
// save. After every failure: a message naming what was not done and why,
// no open transaction, no table or file left behind, the rows as before
// (or, where the commit was cut short inside the file, the repair offered
// at the next start); what was typed stays to be saved again; and a staff
// record saved afterwards is there after the database is closed and opened.
//
// The test run tries the first 40 failure points, the last 12 and every
// 7th between; QUV_DISK_FAULTS=all tries every one (scripts/disk-faults.sh).
#include "StaffTestSupport.h"

#include "CompaniesSql.h"
#include "CompanyDocuments.h"
#include "DM1.h"
#include "DiskFaults.h"
#include "FileHistory.h"
#include "MachineErrors.h"
#include "QUVDatabaseCopy.h"
#include "QUVEngineDialogs.h"
#include "QUVQuery.h"
#include "StaffImport.h"
#include "StaffSql.h"
#include "StaffWizard.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>

namespace {

std::string Capitalised(const std::string& text)
{
    return text.empty() ? text : char(std::toupper(static_cast<unsigned char>(text[0]))) + text.substr(1);
}

bool RoutineFaultPointTried(std::int64_t n, std::int64_t total)
{
    const char* all = std::getenv("QUV_DISK_FAULTS");
    if (all && std::strcmp(all, "all") == 0)
        return true;
    return n <= 40 || n > total - 12 || n % 7 == 0;
}

// Takes every repair the engine offers at an open, and counts them.
class TRepairTaker final : public TQUVHeadlessEngineDialogs {
public:
    bool Confirm(const std::string&) override
    {
        ++Offered;
        return true;
    }
    void Warn(const std::string& message) override { Warnings.push_back(message); }
    int Offered = 0;
    std::vector<std::string> Warnings;
};

// What a routine is and what it tells when the machine fails it.
struct TRoutine {
    std::string Name;
    std::string NotDone, Done, InPart, Again;
    std::function<void()> Run;
    // Checks after a failure that what was typed is still there, and saves
    // it again where the failure asks for no repair first.
    std::function<void(bool saveAgain)> StillTyped;
};

class RoutineDiskFaultsTest : public TStaffFixture {
protected:
    RoutineDiskFaultsTest()
    {
        auto dialogs = std::make_unique<TRepairTaker>();
        Repairs = dialogs.get();
        Engine.SetDialogs(std::move(dialogs));
        Stop();
        Base = Dir.Path("base.quv");
        std::filesystem::copy_file(DatabaseFile(), Base);
        Restart(true);
    }

    // A data module started on a copy of the file the tests start from (or
    // on the file as it is).
    void Restart(bool fromBase)
    {
        Stop();
        if (fromBase)
            std::filesystem::copy_file(Base, DatabaseFile(), std::filesystem::copy_options::overwrite_existing);
        Start();
        Context.UseOutlook = false;
        Context.WarnOutlook = false;
    }

    std::string DataFolder() const { return std::filesystem::path(DatabaseFile()).parent_path().string(); }

    // The data folder's file names.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::set<std::string> Tables()
    {
        std::vector<std::string> names;
        DM->DB.GetTableNames(names);
        return {names.begin(), names.end()};
    }

    // The rows of the tables the routines write, through a connection of
    // their own; rows of `leaveOut` members' staff left out.
    std::string Rows(const std::string& leaveOut = "<none>") { return RowsOf(DatabaseFile(), leaveOut); }
    static std::string RowsOf(const std::string& file, const std::string& leaveOut = "<none>")
    {
        TDatabaseProbe probe(file);
        std::string rows;
        for (const char* sql :
             {"SELECT * FROM Staff ORDER BY StaffID", "SELECT * FROM StaffAdditional ORDER BY StaffID",
              "SELECT * FROM CustomReminders ORDER BY CustomRemID", "SELECT * FROM UserDocs ORDER BY UserDocsID"})
            for (const std::string& row : probe.Rows(sql))
                if (row.find(leaveOut) == std::string::npos)
                    rows += row + "\n";
        return rows;
    }

    // A new member typed into the record sheet's two queries.
    void TypeMember(TQUVQuery& staff, TQUVQuery& additional, const std::string& first, const std::string& surname,
                    const std::string& city = "Hobart")
    {
        OpenStaffRecord(*DM, staff, additional, -1);
        staff.Append();
        SetNewStaffDefaults(staff, Context.BusinessABN);
        staff.FieldByName("StaffFirstName").SetAsString(first);
        staff.FieldByName("StaffSurname").SetAsString(surname);
        staff.FieldByName("StaffNotes").SetAsString(std::string(3000, 'n'));
        additional.Append();
        additional.FieldByName("StaffHomeCity").SetAsString(city);
    }

    // A member saved through the record sheet's save once the disk has room
    // again is there after the database is closed and opened.
    void LaterMemberKept(std::int64_t n)
    {
        const std::string first = "Later" + std::to_string(n);
        TQUVQuery staff, additional;
        TypeMember(staff, additional, first, "Afterwards", first);
        ASSERT_NO_THROW(SaveStaffRecord(*DM, staff, additional, 0, QString::fromStdString(first + " Afterwards")));
        Restart(false);
        EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                      .Rows("SELECT StaffHomeCity FROM StaffAdditional, Staff WHERE "
                            "StaffAdditional.StaffID=Staff.StaffID AND StaffFirstName='" + first + "'"),
                  std::vector<std::string>{first})
            << "the member saved after the failure is gone after closing and opening the database";
    }

    // Runs the routine with the disk failing at n = 1, 2, ... and checks
    // every failure; the number of failure points tried, and how each ended.
    void Loop(const TRoutine& routine, int error)
    {
        const std::string folder = DataFolder();
        const std::string reason = MachineReason(MachineProblemOf(error), folder);
        const std::string remedy = MachineRemedy(MachineProblemOf(error));
        std::int64_t total = 0;
        {
            TDiskFault counter(std::numeric_limits<std::int64_t>::max(), error, folder);
            routine.Run();
            total = counter.Seen();
        }
        EXPECT_GT(total, 0) << "the routine made no operation the disk could fail";
        const std::string done = Rows();
        Restart(true);
        const std::string before = Rows();
        ASSERT_NE(before, done);
        const std::set<std::string> files = Files(), tables = Tables();
        std::int64_t tried = 0, repaired = 0, afterCommit = 0;
        for (std::int64_t n = 1;; ++n) {
            if (HasFatalFailure())
                return;
            if (!RoutineFaultPointTried(n, total))
                continue;
            SCOPED_TRACE(routine.Name + ": failure at write " + std::to_string(n) + " of " + std::to_string(total));
            Restart(true);
            Services.FakeMessages.Shown.clear();
            std::string message;
            bool failed = false;
            {
                TDiskFault disk(n, error, folder);
                try {
                    routine.Run();
                } catch (const EMachineError& e) {
                    message = e.what();
                } catch (const std::exception& e) {
                    message = std::string("not the machine's: ") + e.what();
                }
                failed = disk.Failed();
            }
            if (!failed) {
                EXPECT_EQ("", message);
                EXPECT_EQ(done, Rows()) << "what the routine stores";
                break;
            }
            ++tried;
            // The rows at once, before anything else runs: as before, or
            // as the routine leaves them where its commit's writes were all
            // made; a commit cut short is read after the repair of the next start.
            const bool needsRepair = !message.empty() && QUVDatabaseNeedsRepair(DM->DB);
            if (!needsRepair) {
                EXPECT_EQ(message.empty() ? done : before, Rows()) << "the rows read at once";
            }
            EXPECT_FALSE(DM->DB.InTransaction()) << "the transaction is over";
            EXPECT_EQ(tables, Tables()) << "no table is left behind";
            EXPECT_EQ(files, Files()) << "no file is left behind";
            if (message.empty()) {
                // The commit's writes were all made: its flush failed, or a
                // read that follows it. The work is stored and the user told so.
                ++afterCommit;
                const std::vector<std::string> shown = MessageTexts();
                const std::string flush = routine.Done + ", but " + reason +
                                          ": it may be lost if the computer stops. " + Capitalised(remedy) + ".";
                const std::string reread = routine.Done + ", but the list of documents could not be read again: " +
                                           reason + ". " + Capitalised(remedy) + ".";
                EXPECT_FALSE(shown.empty()) << "nothing was said";
                for (const std::string& text : shown)
                    EXPECT_TRUE(text == flush || text == reread) << text;
            } else if (QUVDatabaseNeedsRepair(DM->DB)) {
                // Cut short inside the file where the disk would not take its
                // mark off again: the next start offers the repair.
                ++repaired;
                EXPECT_EQ(routine.InPart + ": " + reason + ", and the database was left needing a repair. " +
                              Capitalised(remedy) + ", then close the program and start it again: it offers the repair.",
                          message);
            } else {
                EXPECT_EQ(routine.NotDone + ": " + reason + ". Nothing was changed; " + remedy + " and " +
                              routine.Again + ".",
                          message);
            }
            // What was typed is saved again (the record sheet) once the disk
            // has room, unless the user was told to have the database repaired first.
            if (routine.StillTyped && !message.empty())
                routine.StillTyped(!needsRepair);
            const int offered = Repairs->Offered;
            Repairs->Warnings.clear();
            LaterMemberKept(n);
            EXPECT_EQ(offered + (needsRepair ? 1 : 0), Repairs->Offered) << "the repairs offered at the next start";
            // A repair that lost anything keeps the file it repaired beside it.
            for (const std::string& name : Files())
                if (files.count(name) == 0 && name.rfind(seed::DatabaseFileName, 0) == 0 && name.ends_with(".bak"))
                    std::filesystem::remove(std::filesystem::path(DataFolder()) / name);
            // The rows after closing and opening the database (the later
            // member left out): as before the routine where the user was
            // told nothing changed, as after it where its commit's writes
            // were all made or what was typed was saved again; a commit cut
            // short leaves each row as before or after it, as repaired.
            const std::string reopened = Rows("Later" + std::to_string(n));
            if (needsRepair) {
                EachRowBeforeOrAfter(reopened, before, done);
            } else {
                EXPECT_EQ(message.empty() || routine.StillTyped ? done : before, reopened)
                    << "the rows after closing and opening";
            }
        }
        std::cout << "[ disk      ] " << routine.Name << ": " << tried << " failure points tried of " << total << "; "
                  << repaired << " left the database to the repair, " << afterCommit << " failed after the commit's writes"
                  << std::endl;
        EXPECT_GT(tried, 0) << "no failure point was tried: the disk never failed the routine";
    }

    // Opens the file as the program's next start does, taking the repair
    // where it is offered; whether it was.
    bool OpenAsTheNextStart(const std::string& file)
    {
        static int opened = 0;
        TQUVDatabase database(nullptr);
        database.SetDatabaseName("NextStart" + std::to_string(++opened));
        database.SetDatabaseFileName(file);
        database.Password = Settings.DatabasePassword;
        database.MultiUser = true;
        bool repaired = false;
        database.OnNeedRepair = [&](TQUVDatabase&, bool& doRepair) { repaired = doRepair = true; };
        database.Open();
        database.Close();
        return repaired;
    }

    static std::vector<std::string> Lines(const std::string& rows)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = rows.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(rows.substr(start, end - start));
        return lines;
    }

    // Each row of the repaired `rows` is one of `before` or `after`, or one
    // of them with values NULL where the repair said it copied values so
    // (BLOB values it could not read).
    void EachRowBeforeOrAfter(const std::string& rows, const std::string& before, const std::string& after)
    {
        std::vector<std::string> known = Lines(before), more = Lines(after);
        known.insert(known.end(), more.begin(), more.end());
        const bool lostSaid =
            std::any_of(Repairs->Warnings.begin(), Repairs->Warnings.end(), [](const std::string& warning) {
                return warning.find("was copied with Null value") != std::string::npos;
            });
        for (const std::string& line : Lines(rows)) {
            const bool kept = std::find(known.begin(), known.end(), line) != known.end() ||
                              (lostSaid && std::any_of(known.begin(), known.end(), [&](const std::string& row) {
                                   return LostValuesOnly(line, row);
                               }));
            EXPECT_TRUE(kept) << "the repaired file holds a row of neither state: " << line.substr(0, 200);
        }
    }

    // Whether `line` is `row` with some of its values NULL (BLOB values a
    // repair could not copy).
    static bool LostValuesOnly(const std::string& line, const std::string& row)
    {
        const QStringList a = QString::fromStdString(line).split(QLatin1Char('|'));
        const QStringList b = QString::fromStdString(row).split(QLatin1Char('|'));
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && a[i] != QLatin1String("NULL"))
                return false;
        return true;
    }

    // The routine recorded as it writes the database file; each ending of a
    // process killed before one of those writes is rebuilt and opened as the
    // next start opens it, taking the repair where offered. An ending outside
    // the commit holds the rows as before the routine or as after it; one
    // inside it offers the repair, which keeps each row as before or after
    // the commit (a value the repair could not copy NULL, as it says). The
    // endings whose rows are neither all those before nor all those after
    // are counted: a commit that rewrites several pages in place is cut
    // between them by a kill, and the repair reads what it finds.
    void Kills(const TRoutine& routine)
    {
        SCOPED_TRACE(routine.Name);
        Restart(true);
        const std::string before = Rows();
        TFileHistory history(DatabaseFile());
        {
            TFileIOScope scope(history);
            routine.Run();
        }
        history.Finish();
        ASSERT_GT(history.Count(), 0u) << "no write of the routine was recorded";
        const std::string after = Rows();
        ASSERT_NE(before, after);
        const std::string ending = Dir.Path("ending.quv");
        int endings = 0, repaired = 0, between = 0;
        for (std::size_t k = 1; k <= history.Count() + 1; ++k) {
            if (k <= history.Count() && !history.IsChange(k))
                continue;
            SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(history.Count()));
            const TFileHistory::TEnding e = history.ProcessEnding(k, false);
            ASSERT_GE(e.File, 0);
            WriteFileBytes(ending, std::string(e.Bytes.begin(), e.Bytes.end()));
            // The commit journal beside the file, as the kill left it.
            std::error_code gone;
            std::filesystem::remove(ending + "-journal", gone);
            if (e.JournalFile >= 0)
                WriteFileBytes(ending + "-journal", std::string(e.JournalBytes.begin(), e.JournalBytes.end()));
            ++endings;
            Repairs->Warnings.clear();
            bool repair = false;
            ASSERT_NO_THROW(repair = OpenAsTheNextStart(ending));
            repaired += repair;
            EXPECT_FALSE(repair) << "a kill inside a commit needs no repair: its journal is played back";
            const std::string rows = RowsOf(ending);
            if (rows == before || rows == after)
                continue;
            ADD_FAILURE() << "the rows are neither all those before nor all those after";
            ++between;
            EachRowBeforeOrAfter(rows, before, after);
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(Dir.Path("")))
                if (entry.path().extension() == ".bak")
                    std::filesystem::remove(entry.path(), ignored);
        }
        std::cout << "[ kills     ] " << routine.Name << ": " << endings << " endings, " << repaired
                  << " repaired, " << between << " holding rows of both states" << std::endl;
    }

    TRoutine RecordSheetSave()
    {
        TRoutine routine{"record sheet save", "The staff member Ann Lee was not saved", "The staff member Ann Lee was saved",
                         "The staff member Ann Lee may not have been saved in full", "try again", {}, {}};
        routine.Run = [this] {
            SheetStaff = std::make_unique<TQUVQuery>();
            SheetAdditional = std::make_unique<TQUVQuery>();
            TypeMember(*SheetStaff, *SheetAdditional, "Ann", "Lee");
            SaveStaffRecord(*DM, *SheetStaff, *SheetAdditional, 0, QStringLiteral("Ann Lee"));
        };
        routine.StillTyped = [this](bool saveAgain) {
            EXPECT_EQ(db::dsInsert, SheetStaff->State());
            EXPECT_EQ("Lee", SheetStaff->FieldByName("StaffSurname").AsString());
            EXPECT_EQ(std::string(3000, 'n'), SheetStaff->FieldByName("StaffNotes").AsString());
            EXPECT_EQ(db::dsInsert, SheetAdditional->State());
            EXPECT_EQ("Hobart", SheetAdditional->FieldByName("StaffHomeCity").AsString());
            if (!saveAgain)
                return;
            // Saved again once the disk has room, as typed.
            EXPECT_NO_THROW(SaveStaffRecord(*DM, *SheetStaff, *SheetAdditional, 0, QStringLiteral("Ann Lee")));
            EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                          .Rows("SELECT StaffHomeCity FROM StaffAdditional, Staff WHERE "
                                "StaffAdditional.StaffID=Staff.StaffID AND StaffSurname='Lee'"),
                      std::vector<std::string>{"Hobart"});
        };
        return routine;
    }

    TRoutine WizardNewMember()
    {
        TStaffOffer o = WagesOffer();
        o.ProbationIndex = 7;
        o.LeaveEntitlements = QString(250, QLatin1Char('l'));
        TRoutine routine{"wizard's new member", "The staff member Ann Lee was not saved", "The staff member Ann Lee was saved",
                         "The staff member Ann Lee may not have been saved in full", "try again", {}, {}};
        routine.Run = [this, o] {
            TStaffReminders reminders(*DM, Calendar);
            AddToSFM(*DM, reminders, o, -1, [] { return true; });
        };
        return routine;
    }

    TRoutine StaffCsvImport()
    {
        QString text = QStringLiteral("Payroll,Last,First,Title\r\n");
        for (int i = 1; i <= 60; ++i)
            text += QStringLiteral("P%1,Surname%1,First%1,%2\r\n").arg(i).arg(QString(40, QLatin1Char('t')));
        TRoutine routine{"staff CSV import", "The staff records were not imported", "The staff records were imported",
                         "The staff records may have been imported in part", "import the file again", {}, {}};
        routine.Run = [this, text] {
            ImportStaff(*DM, CheckCsvText(text.toUtf8(), QStringLiteral("staff.csv")),
                        {{"Payroll No.", "Surname", "First Name", "Position Title"}, true}, QDate(2024, 6, 30));
        };
        return routine;
    }

    TRoutine CompanyDocumentSave()
    {
        TRoutine routine{"company document save", "The document Kitchen rules was not saved", "The document Kitchen rules was saved",
                         "The document Kitchen rules may not have been saved in full", "save it again", {}, {}};
        routine.Run = [this] {
            SaveEditorDocument(*DM, " Kitchen rules ", 321, RtfText(std::string(20000, 'k')), false);
        };
        return routine;
    }

    TRepairTaker* Repairs = nullptr;
    std::string Base;
    std::unique_ptr<TQUVQuery> SheetStaff, SheetAdditional;
};

TEST_F(RoutineDiskFaultsTest, RecordSheetSave)
{
    Loop(RecordSheetSave(), ENOSPC);
}

TEST_F(RoutineDiskFaultsTest, WizardNewMember)
{
    Loop(WizardNewMember(), EIO);
}

TEST_F(RoutineDiskFaultsTest, StaffImport)
{
    Loop(StaffCsvImport(), ENOSPC);
}

TEST_F(RoutineDiskFaultsTest, CompanyDocumentSave)
{
    Loop(CompanyDocumentSave(), EIO);
}

// The sample business's deletion keeps its own transaction: a commit the
// disk failed has ended it, and the disk's error is what the user hears.
TEST_F(RoutineDiskFaultsTest, DeletingTheSampleBusinessOnAFailingDiskTellsTheDisksError)
{
    const std::string folder = DataFolder();
    std::int64_t total = 0;
    {
        TDiskFault counter(std::numeric_limits<std::int64_t>::max(), EIO, folder);
        DeleteSampleBusiness(*DM);
        total = counter.Seen();
    }
    ASSERT_GT(total, 0);
    for (std::int64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("failure at write " + std::to_string(n) + " of " + std::to_string(total));
        Restart(true);
        std::string stopped;
        bool flushOnly = false;
        {
            TDiskFault disk(n, EIO, folder);
            try {
                DeleteSampleBusiness(*DM);
            } catch (const std::exception& e) {
                stopped = e.what();
                flushOnly = QUVOnlyTheCommitFlushFailed(e);
            }
        }
        EXPECT_NE(std::string::npos, stopped.find(std::strerror(EIO))) << stopped;
        EXPECT_FALSE(DM->DB.InTransaction());
        // Only a commit whose writes were all made stands.
        if (!QUVDatabaseNeedsRepair(DM->DB)) {
            EXPECT_EQ(!flushOnly, SampleBusinessExists(*DM));
        }
    }
}

// A critical date is stored with its new id read in one transaction: on a
// failing disk it is there whole or not at all, and no transaction stays open.
TEST_F(RoutineDiskFaultsTest, ACriticalDateOnAFailingDiskIsStoredWholeOrNotAtAll)
{
    const std::string folder = DataFolder();
    const std::int32_t staffId = std::stoi(TDatabaseProbe(DatabaseFile()).Value("SELECT MIN(StaffID) FROM Staff"));
    const TCriticalDate date{QStringLiteral("Forklift licence"), QDate(2027, 3, 1), QDate(2027, 2, 15),
                             QStringLiteral("Book the course"), {}};
    const std::string stored = "SELECT CustomRemItem, CustomRemNotes FROM CustomReminders WHERE CustomRemStaffID=" +
                               std::to_string(staffId) + " AND CustomRemItem='Forklift licence'";
    std::int64_t total = 0;
    {
        TDiskFault counter(std::numeric_limits<std::int64_t>::max(), EIO, folder);
        InsertCriticalDate(*DM, staffId, date);
        total = counter.Seen();
    }
    ASSERT_GT(total, 0);
    int failed = 0;
    for (std::int64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("failure at write " + std::to_string(n) + " of " + std::to_string(total));
        Restart(true);
        const std::string before = Rows();
        std::int32_t id = 0;
        bool flushOnly = false;
        {
            TDiskFault disk(n, EIO, folder);
            try {
                id = InsertCriticalDate(*DM, staffId, date);
            } catch (const std::exception& e) {
                ++failed;
                flushOnly = QUVOnlyTheCommitFlushFailed(e);
            }
        }
        EXPECT_FALSE(DM->DB.InTransaction());
        if (QUVDatabaseNeedsRepair(DM->DB))
            continue;
        const std::vector<std::string> rows = TDatabaseProbe(DatabaseFile()).Rows(stored);
        if (id != 0 || flushOnly) {
            EXPECT_EQ(rows, std::vector<std::string>{"Forklift licence|Book the course"});
        } else {
            EXPECT_EQ(before, Rows()) << "the rows as before";
        }
    }
    std::cout << "[ disk      ] critical date: " << total << " failure points, " << failed << " failed" << std::endl;
    EXPECT_GT(failed, 0) << "the disk never failed the routine";
}

TEST_F(RoutineDiskFaultsTest, EveryKillEndingOpensWithEachRowAsBeforeOrAfter)
{
    for (const TRoutine& routine : {RecordSheetSave(), WizardNewMember(), StaffCsvImport(), CompanyDocumentSave()})
        Kills(routine);
}

} // namespace
