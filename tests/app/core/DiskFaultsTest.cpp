// The routines that write files from outside into the main database, or the
// database out to a file, run on a disk that fails under them and in a
// process killed under them: a package installed, an update file applied,
// an export of documents opened, documents exported, a backup made and a
// backup restored.
//
// On a failing disk (TDiskFault: from the nth write, size change or flush
// of a file under a folder on, each fails with ENOSPC or EIO), for n = 1,
// 2, ... until the work completes: after every failure the user is told
// what was not done and why (a full disk said so, naming the folder), the
// main database is in no transaction, a staff member saved afterwards is
// still there once the database is closed and opened again, and after that
// start the main database holds the rows it held before, with no table the
// work made and no scratch file beside it; the file the work read or wrote
// is where it was. make test tries a spread of failure points (1, 2, 4, 8,
// ... for ENOSPC, 1, 4, 16, ... for EIO); QUV_DISK_FAULTS=all tries every
// one (scripts/disk-faults.sh).
//
// Killed (a child process ends with SIGKILL at its nth change of a file),
// the next start finds the rows as they were before the work or as it
// leaves them, no table half made and no file under a chosen export name
// that is not whole.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "DatabaseMaintenance.h"
#include "DiskFaults.h"
#include "DocumentExchange.h"
#include "KilledWorkChecks.h"
#include "QUVEngineDialogs.h"
#include "OSFile.h"
#include "PackagesSql.h"
#include "Preferences.h"
#include "ScratchFolders.h"
#include "QUVPendingWork.h"
#include "StaffSql.h"
#include "TablesMade.h"
#include "UpdateFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool EveryFailurePoint()
{
    const char* all = std::getenv("QUV_DISK_FAULTS");
    return all && std::string(all) == "all";
}

// The failure points tried of work that makes `total` operations: every
// one with QUV_DISK_FAULTS=all, else a spread from both ends that grows
// `growth` times a step (1, 2, 4, ... and total, total - 1, total - 3, ...),
// so that the first steps and the commit at the end are both met.
std::vector<std::int64_t> FailurePoints(std::int64_t total, std::int64_t growth = 2)
{
    std::set<std::int64_t> points;
    for (std::int64_t step = 1; step <= total; step = EveryFailurePoint() ? step + 1 : step * growth) {
        points.insert(step);
        points.insert(total + 1 - step);
    }
    return {points.begin(), points.end()};
}

std::string ErrorName(int error)
{
    return error == ENOSPC ? "ENOSPC" : error == EIO ? "EIO" : std::to_string(error);
}

// Ends the process at its nth write, size change or flush of a file under
// `folder`, as a kill at that moment would. QUV_DISK_FAULTS_SABOTAGE checks
// the kill loops as it checks the failing-disk ones: "off" leaves the seam
// uninstalled, "never" and "ignored" install it but kill nothing.
class TKillAt final : public os::TFileFaults {
public:
    TKillAt(std::int64_t n, std::string folder)
        : n_(n), folder_(std::move(folder)), installed_(TDiskFault::Sabotage() != "off"),
          neverKills_(TDiskFault::Sabotage() == "never" || TDiskFault::Sabotage() == "ignored")
    {
        if (installed_)
            previous_ = os::SetFileFaults(this);
    }
    ~TKillAt() override
    {
        if (installed_)
            os::SetFileFaults(previous_);
    }
    TKillAt(const TKillAt&) = delete;
    TKillAt& operator=(const TKillAt&) = delete;
    int Before(os::FileOperation, const std::string& fileName, std::int64_t, std::int64_t) override
    {
        if (fileName.compare(0, folder_.size(), folder_) == 0 && ++seen_ == n_ && !neverKills_)
            ::raise(SIGKILL);
        return 0;
    }

private:
    std::int64_t n_;
    std::string folder_;
    std::int64_t seen_ = 0;
    bool installed_, neverKills_;
    os::TFileFaults* previous_ = nullptr;
};

// The lines of one text that the other lacks, each side, at most a few:
// empty when the two are the same.
std::string RowsDiffer(const std::string& seen, const std::string& wanted)
{
    const auto lines = [](const std::string& text) {
        std::multiset<std::string> set;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            set.insert(text.substr(at, end - at).substr(0, 160));
        return set;
    };
    const std::multiset<std::string> a = lines(seen), b = lines(wanted);
    std::string report;
    int shown = 0;
    for (const auto& [from, to, sign] : {std::tuple{&a, &b, "+ "}, std::tuple{&b, &a, "- "}})
        for (const std::string& line : *from)
            if (from->count(line) > to->count(line) && shown++ < 8)
                report += sign + line + "\n";
    return seen == wanted ? std::string() : "rows differ (+ seen, - wanted):\n" + report;
}

// The lines of `seen` that neither `a` nor `b` holds, at most a few.
// Every row of every table of a database file, by table: each row's fields
// joined by "|".
using TTableRows = std::map<std::string, std::vector<std::string>>;

// The rows as RowsOf reads them: each table's name and a colon, then its rows, a line each.
std::string Text(const TTableRows& rows)
{
    std::string text;
    for (const auto& [table, lines] : rows) {
        text += table + ":\n";
        for (const std::string& line : lines)
            text += line + "\n";
    }
    return text;
}

std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1)
        fields.push_back(row.substr(at, bar - at));
    fields.push_back(row.substr(at));
    return fields;
}

// The rows of `seen` that neither `a` nor `b` holds in their table, at most
// a few; a row that one of them holds but for fields that read NULL in
// `seen` (BLOB values a repair reports lost) counts in `lost` instead.
std::string RowsOfNeither(const TTableRows& seen, const TTableRows& a, const TTableRows& b, int& lost)
{
    std::string report;
    int shown = 0;
    const auto holds = [](const TTableRows& rows, const std::string& table, const std::string& row, bool lostValues) {
        const auto found = rows.find(table);
        if (found == rows.end())
            return false;
        for (const std::string& theirs : found->second) {
            if (theirs == row)
                return true;
            const std::vector<std::string> mine = Fields(row), other = Fields(theirs);
            if (lostValues && mine.size() == other.size() &&
                std::equal(mine.begin(), mine.end(), other.begin(),
                           [](const std::string& x, const std::string& y) { return x == y || x == "NULL"; }))
                return true;
        }
        return false;
    };
    for (const auto& [table, rows] : seen)
        for (const std::string& row : rows) {
            if (holds(a, table, row, false) || holds(b, table, row, false))
                continue;
            if (holds(a, table, row, true) || holds(b, table, row, true)) {
                ++lost;
                continue;
            }
            if (shown++ < 8)
                report += table + ": " + row.substr(0, 160) + "\n";
        }
    return report;
}

// The engine's questions answered Yes, as a user answers the offer to
// repair a file left in the middle of a commit.
class TRepairingDialogs final : public TQUVHeadlessEngineDialogs {
public:
    bool Confirm(const std::string&) override { return true; }
};

class DiskFaultsTest : public TCoreFixture {
protected:
    void SetUp() override
    {
        // A file left in the middle of a commit is repaired when the next
        // open offers it, as the user is asked.
        Engine.SetDialogs(std::make_unique<TRepairingDialogs>());
        StartAsTheMainWindowLeavesIt();
        fs::create_directories(Home());
        for (int i = 0; i < 3; ++i)
            DM->ExecSQLText(DM->qryTemp,
                            "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                            "(:ABN, 121, :Name, :Text)",
                            {TSqlParam::Text("ABN", Context.BusinessABN),
                             TSqlParam::Text("Name", "Offer " + std::to_string(i)),
                             TSqlParam::Memo("Text", RtfText("offer " + std::to_string(i)))});
    }

    std::string Home(const std::string& name = {}) const { return Dir.Path("home/" + name); }
    std::string DataFolder() const { return Folder.toStdString(); }
    // Every file the tests write lies under it: the data folder and home.
    std::string Everything() const { return Dir.Path(""); }

    // Every row of every table but those named.
    std::string Rows(const std::set<std::string>& leftOut = {}) { return RowsOf(DatabaseFile(), leftOut); }
    TTableRows TableRows(const std::set<std::string>& leftOut = {})
    {
        TDatabaseProbe probe(DatabaseFile(), Settings.DatabasePassword);
        TTableRows rows;
        for (const std::string& table : probe.Tables())
            if (!leftOut.count(table))
                rows[table] = probe.Rows("SELECT * FROM " + table);
        return rows;
    }
    std::string RowsOf(const std::string& file, const std::set<std::string>& leftOut = {})
    {
        TDatabaseProbe probe(file, Settings.DatabasePassword);
        std::string rows;
        for (const std::string& table : probe.Tables()) {
            if (leftOut.count(table))
                continue;
            rows += table + ":\n";
            for (const std::string& row : probe.Rows("SELECT * FROM " + table))
                rows += row + "\n";
        }
        return rows;
    }

    // The names in a folder, sub-folders too.
    static std::vector<std::string> Listing(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A killed copy's new file beside the chosen one is gone once started again.
    void ExpectNoPartFileInTheChosenFolder() const
    {
        for (const std::string& file : Listing(Home()))
            EXPECT_FALSE(file.ends_with(".part")) << file;
    }

    // The data folder's names but the copies of the files the engine's
    // repair made (".bak").
    std::vector<std::string> DataFolderListing() const
    {
        std::vector<std::string> names = Listing(DataFolder());
        std::erase_if(names, [](const std::string& name) { return name.ends_with(".bak"); });
        return names;
    }

    void Restart()
    {
        Stop();
        Start();
        DM->OpenDocumentTables();
    }

    std::int32_t SaveStaff(const std::string& surname)
    {
        TQUVQuery staff, additional;
        OpenStaffRecord(*DM, staff, additional, -1);
        staff.Append();
        SetNewStaffDefaults(staff, Context.BusinessABN);
        staff.FieldByName("StaffSurname").SetAsString(surname);
        staff.Post();
        staff.Close();
        return LastInsertedStaffId(*DM);
    }

    std::vector<std::int32_t> UserDocIds()
    {
        std::vector<std::int32_t> ids;
        DM->ReopenQuery(DM->qryTemp2, "SELECT UserDocsID FROM UserDocs");
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
            ids.push_back(DM->qryTemp2.Fields()[0].AsInteger());
        DM->qryTemp2.Close();
        return ids;
    }

    // What the routines tell the user of a failing disk under `folder`.
    static std::string Reason(int error, const std::string& folder)
    {
        return error == ENOSPC ? "the disk that holds " + folder + " is full"
                               : "the disk that holds " + folder + " failed (Input/output error)";
    }

    // The end of the message of work that was done but left the database closed.
    static std::string StartAgain(int error)
    {
        return error == ENOSPC ? ". Free some space and start the program again." : ". Start the program again.";
    }

    // One routine run on a failing disk.
    struct TFaultLoop {
        std::string Name;
        int Error = ENOSPC;
        // The files under it fail.
        std::string Folder;
        // Runs the work: "done" once it completed, else what the user was told.
        std::function<std::string()> Work;
        // Whether what the user was told fits the failure.
        std::function<void(const std::string& told)> CheckTold;
        // Checks once the disk is freed, before anything else runs.
        std::function<void()> CheckFreed = {};
        // Tables whose rows the routine may change even when it fails.
        std::set<std::string> Scratch = {};
        // The start that closes and opens the database again (Restart).
        std::function<void()> Reopen = {};
        // The rows the work leaves when what the user was told says it was
        // done all the same (the disk failed after it, as the database was
        // opened again); nothing otherwise.
        std::function<std::optional<std::string>(const std::string& told)> DoneDespite = {};
    };

    // The rows (but the loop's scratch tables) the work of the running loop leaves.
    std::string workDone_;

    // When the user was told that the work was done, but that the flush of
    // its commit failed (the work stands; the disk may not have kept it):
    // the rows the work leaves.
    std::optional<std::string> StoredButNotFlushed(const std::string& told, const std::string& done, int error)
    {
        const std::string why = error == ENOSPC ? "the disk that holds " + DataFolder() + " is full"
                                                : "the disk that holds " + DataFolder() + " failed";
        const std::string remedy = error == ENOSPC ? " Free some space." : " Check the disk.";
        if (told != done + ", but " + why + ": it may be lost if the computer stops." + remedy)
            return std::nullopt;
        return workDone_;
    }

    // The data folder and home as they are, to put back (PutBack).
    void Save()
    {
        Stop();
        CopyFolder(DataFolder(), Dir.Path("saved-data"));
        CopyFolder(Home(), Dir.Path("saved-home"));
    }
    void PutBack(const std::function<void()>& start)
    {
        Stop();
        CopyFolder(Dir.Path("saved-data"), DataFolder());
        CopyFolder(Dir.Path("saved-home"), Home());
        start();
    }

    // Runs the work with the disk failing at a spread of its operations,
    // then once more on a sound disk, where it must complete; the failure
    // points tried.
    int RunLoop(const TFaultLoop& loop)
    {
        const std::function<void()> reopen = loop.Reopen ? loop.Reopen : [this] { Restart(); };
        // The operations the work makes, counted on a copy of the folders.
        Save();
        reopen();
        std::int64_t total = 0;
        {
            TDiskFault counting(std::numeric_limits<std::int64_t>::max(), loop.Error, loop.Folder);
            EXPECT_EQ(loop.Work(), "done");
            total = counting.Seen();
        }
        EXPECT_GT(total, 0) << loop.Name << ": the work made no operation the disk could fail";
        const TTableRows after = TableRows(loop.Scratch);
        workDone_ = Rows(loop.Scratch);
        const std::vector<std::string> doneFiles = DataFolderListing();
        PutBack(reopen);
        int tried = 0, cut = 0, mixed = 0, lost = 0;
        // A failing device mostly takes the ways out a full disk takes: fewer of its points.
        std::vector<std::int64_t> points = FailurePoints(total, loop.Error == ENOSPC ? 2 : 4);
        points.push_back(std::numeric_limits<std::int64_t>::max());
        for (const std::int64_t n : points) {
            SCOPED_TRACE(loop.Name + ", " + ErrorName(loop.Error) + " from operation " + std::to_string(n));
            const bool failedBefore = ::testing::Test::HasFailure();
            const std::string rows = Rows(loop.Scratch);
            const TTableRows tableRows = TableRows(loop.Scratch);
            const std::vector<std::string> files = DataFolderListing();
            std::string told;
            bool failed = false;
            {
                TDiskFault disk(n, loop.Error, loop.Folder);
                told = loop.Work();
                failed = disk.Failed();
            }
            if (!failed) {
                EXPECT_EQ(told, "done");
                break;
            }
            ++tried;
            EXPECT_NE(told, "done") << "the work failed an operation and said nothing";
            std::string expected = rows;
            // The failure cut a commit short: the database's pages are
            // written in place, and the next open offers to repair it.
            const bool cutShort = InsideCommit();
            const std::optional<std::string> done = loop.DoneDespite ? loop.DoneDespite(told) : std::nullopt;
            if (done)
                expected = *done;
            // The rows at once, before anything else runs, of the tables there
            // before the work; a commit cut short is read after the repair of
            // the next start. A table the failed work made may stay until
            // that start drops it (a copy the engine publishes as it next
            // settles its work, say); the engine's record of such work stays
            // locked by this session meanwhile, and is left out.
            if (!cutShort && done) {
                EXPECT_EQ(RowsDiffer(Rows(loop.Scratch), expected), "") << "the rows read at once";
            } else if (!cutShort) {
                std::set<std::string> leftOut = loop.Scratch;
                leftOut.insert("QUVPendingWork");
                TTableRows seen = TableRows(leftOut), wanted = tableRows;
                wanted.erase("QUVPendingWork");
                std::erase_if(seen, [&](const auto& table) { return wanted.count(table.first) == 0; });
                EXPECT_EQ(RowsDiffer(Text(seen), Text(wanted)), "") << "the rows read at once";
            }
            else if (!cutShort || told.find(". The database was left in the middle of the change: ") ==
                                      std::string::npos)
                loop.CheckTold(told);
            EXPECT_FALSE(DM->DB.InTransaction());
            if (loop.CheckFreed)
                loop.CheckFreed();
            // Work done afterwards is stored.
            const std::string surname = "After " + std::to_string(n);
            std::int32_t id = -1;
            EXPECT_NO_THROW(id = SaveStaff(surname));
            reopen();
            EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                          .Value("SELECT StaffSurname FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", id)}),
                      surname);
            DM->ExecSQLText(DM->qryTemp, "DELETE FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", id)});
            DM->ExecSQLText(DM->qryTemp, "DELETE FROM StaffAdditional WHERE StaffID=:ID",
                            {TSqlParam::Integer("ID", id)});
            // What the work made is gone, at the latest at that start.
            if (cutShort) {
                // The repair keeps every row it reads, each one of before or
                // after the work (but for BLOB values it reports lost).
                ++cut;
                const TTableRows seen = TableRows(loop.Scratch);
                mixed += seen != tableRows && seen != after;
                EXPECT_EQ(RowsOfNeither(seen, tableRows, after, lost), "");
            } else {
                EXPECT_EQ(RowsDiffer(Rows(loop.Scratch), expected), "");
            }
            EXPECT_EQ(DataFolderListing(), done ? doneFiles : files);
            if (!failedBefore && ::testing::Test::HasFailure())
                break;
            // The next point starts from the rows before the work, not from
            // the work done or from what a repair kept of it.
            if (cutShort || done)
                PutBack(reopen);
        }
        std::cout << "[ disk faults ] " << loop.Name << ", " << ErrorName(loop.Error) << ": " << tried << " of "
                  << total << " failure points tried, " << cut << " cutting a commit of the engine short (" << mixed
                  << " of them repaired to rows of both before and after, " << lost
                  << " rows repaired with values lost)\n";
        // A commit cut short is played back from its journal: before or after, never a mix.
        EXPECT_EQ(0, mixed);
        EXPECT_EQ(0, lost);
        RecordProperty(loop.Name + " " + ErrorName(loop.Error), tried);
        EXPECT_GT(tried, 0) << loop.Name << ": no failure point was tried, the disk never failed the work";
        return tried;
    }

    static std::string Caught(const std::function<std::string()>& work)
    {
        try {
            return work();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // "done", "cancelled", or what the user is told.
    static std::string Outcome(const std::function<TWorkResult()>& work)
    {
        return Caught([&] { return work() == TWorkResult::Done ? std::string("done") : std::string("cancelled"); });
    }

    // Whether the main database's header says a commit is under way (its
    // commit state, byte 42): one was cut short, and the next open offers
    // to repair the file.
    bool InsideCommit() const
    {
        const std::string header = FileBytes(DatabaseFile()).substr(0, 76);
        return header.size() > 42 && header[42] == 1;
    }

    // ---- kills ----------------------------------------------------------------------

    // Runs `work` on a started data module in a child process that is
    // killed at its nth change of a file under `folder`; whether it was
    // killed (false: it completed first). The data module is stopped around it.
    bool KilledAt(std::int64_t n, const std::string& folder, const std::function<void()>& work, bool duringStart)
    {
        Stop();
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 0;
            try {
                std::optional<TKillAt> kill;
                if (duringStart)
                    kill.emplace(n, folder);
                Start();
                DM->OpenDocumentTables();
                if (!duringStart)
                    kill.emplace(n, folder);
                work();
            } catch (const std::exception& e) {
                std::cerr << "the work failed: " << e.what() << "\n";
                code = 3;
            }
            std::_Exit(code);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the work failed in the child: " << status;
        return false;
    }

    // Copies folder `from` over `to` (to is emptied first).
    static void CopyFolder(const std::string& from, const std::string& to)
    {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
    }

    // Kills `work` at a spread of its changes of files under `folder` (or
    // every one with QUV_DISK_FAULTS=all) until it completes; after each
    // kill the next start must find the rows before or after the work, no
    // work's record left, and `check` holds. The data folder is put back as
    // it was before each run. The kill points tried.
    struct TKills {
        std::string Name;
        std::string Folder;
        std::function<void()> Work;
        std::function<void()> Check = {};
        std::set<std::string> Scratch = {};
        // The work is the start's own (an update file): killed from the start on.
        bool DuringStart = false;
    };
    int RunKills(const TKills& kills)
    {
        const std::string& name = kills.Name;
        const std::string& folder = kills.Folder;
        const std::function<void()>& work = kills.Work;
        const std::set<std::string>& scratch = kills.Scratch;
        Save();
        const std::string before = Rows(scratch);
        const TTableRows beforeRows = TableRows(scratch);
        const std::vector<std::string> filesBefore = killed_work::BesideTheDatabase(DataFolder());
        // The changes the work makes, counted as a kill counts them.
        std::int64_t total = 0;
        {
            std::optional<TDiskFault> counting;
            const auto count = [&] { counting.emplace(std::numeric_limits<std::int64_t>::max(), ENOSPC, folder); };
            if (kills.DuringStart)
                count();
            Start();
            DM->OpenDocumentTables();
            if (!counting)
                count();
            work();
            total = counting->Seen();
        }
        const std::string after = Rows(scratch);
        const TTableRows afterRows = TableRows(scratch);
        const std::vector<std::string> filesAfter = killed_work::BesideTheDatabase(DataFolder());
        int tried = 0, torn = 0, mixed = 0, lost = 0;
        std::vector<std::int64_t> points = FailurePoints(total);
        points.push_back(total + 1);
        for (const std::int64_t n : points) {
            SCOPED_TRACE(name + ", killed at change " + std::to_string(n));
            const bool failedBefore = ::testing::Test::HasFailure();
            PutBack([] {});
            if (!KilledAt(n, folder, work, kills.DuringStart))
                break;
            ++tried;
            // The process died inside one of the engine's commits: the next
            // open plays its journal back.
            const bool insideCommit = InsideCommit();
            EXPECT_NO_THROW(Start());
            if (!DM)
                break;
            DM->OpenDocumentTables();
            const std::string rows = Rows(scratch);
            if (insideCommit) {
                ++torn;
                mixed += rows != before && rows != after;
                EXPECT_EQ(RowsOfNeither(TableRows(scratch), beforeRows, afterRows, lost), "");
            }
            EXPECT_TRUE(rows == before || rows == after) << RowsDiffer(rows, before) << RowsDiffer(rows, after);
            for (const std::string& file : Listing(DataFolder()))
                EXPECT_FALSE(file.ends_with(".made")) << file;
            // Every table as before or after, the main window's reading at
            // work, and nothing beside the database that neither holds.
            EXPECT_EQ(killed_work::TablesOfNeither(TableRows(scratch), beforeRows, afterRows), "");
            EXPECT_EQ(killed_work::WindowsThatFail(*DM), "");
            EXPECT_EQ(killed_work::LeftBeside(killed_work::BesideTheDatabase(DataFolder()), filesBefore, filesAfter),
                      "");
            if (kills.Check)
                kills.Check();
            if (!failedBefore && ::testing::Test::HasFailure())
                break;
        }
        PutBack([this] { Restart(); });
        std::cout << "[ kills ] " << name << ": " << tried << " of " << total << " kill points tried, " << torn
                  << " inside a commit of the engine (" << mixed << " of them ending with rows of both before and after, "
                  << lost << " rows with values lost)\n";
        EXPECT_EQ(0, mixed);
        EXPECT_EQ(0, lost);
        RecordProperty(name + " kills", tried);
        EXPECT_GT(tried, 0) << name << ": no kill point was tried, the work was never killed";
        return tried;
    }

    // RunKills of the install of a package of `contents` written as `file`.
    int RunPackageKills(const char* name, const char* file, const TPackageContents& contents)
    {
        const std::string package = WritePackage(QString::fromStdString(Home()), file, contents);
        return RunKills({name, DataFolder(), [&] {
                             TPackageInfo info;
                             InstallPackage(*DM, package, info, NoProgress());
                         }});
    }
};

// ---- a failing disk ------------------------------------------------------------------

TEST_F(DiskFaultsTest, APackageInstalledOnAFailingDiskIsNotInstalledAndLeavesNothing)
{
    TPackageContents contents;
    contents.Documents = 30;
    for (const int error : {ENOSPC, EIO}) {
        // The second is a newer version: installed over the first.
        contents.Version = error == ENOSPC ? "1.0" : "2.0";
        const std::string package = WritePackage(QString::fromStdString(Home()), "bakery.ndp", contents);
        const std::string bytes = FileBytes(package);
        const std::string tail = error == ENOSPC ? ". Nothing was changed; free some space and install it again."
                                                 : ". Nothing was changed.";
        EXPECT_GT(RunLoop({"package install", error, DataFolder(),
                           [&] {
                               return Caught([&] {
                                   TPackageInfo info;
                                   Services.FakeMessages.Shown.clear();
                                   if (InstallPackage(*DM, package, info, NoProgress()) !=
                                       TPackageInstall::Installed)
                                       return std::string("not installed");
                                   const std::vector<std::string> told = MessageTexts();
                                   return told.empty() ? std::string("done") : told.front();
                               });
                           },
                           [&](const std::string& told) {
                               EXPECT_EQ(told, "The package " + package + " was not installed: " +
                                                   Reason(error, DataFolder()) + tail);
                           },
                           [&] { EXPECT_TRUE(SameDatabaseBytes(FileBytes(package), bytes)); },
                           {},
                           {},
                           // Installed, when only the flush of its commit failed.
                           [&](const std::string& told) {
                               return StoredButNotFlushed(told, "The package " + package + " was installed", error);
                           }}),
                  0);
        EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                      .Rows("SELECT IndustryName, IndustryVersion FROM Industries"),
                  std::vector<std::string>{"Hospitality|" + contents.Version});
        EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Count("Libraries"), 30u);
    }
}

TEST_F(DiskFaultsTest, AnUpdateFileAppliedOnAFailingDiskStaysForTheNextStartAndChangesNothing)
{
    struct TCase {
        std::string File;
        std::vector<std::pair<std::string, TSqlParams>> Statements;
        std::function<void(TDMGeneral&)> Apply;
    };
    const std::string logo = "a logo's bytes";
    const std::vector<TCase> cases{
        {"bfinstall.quv", DocumentUpdate("file"), [](TDMGeneral& dm) { ApplyDocumentUpdates(dm); }},
        // The branding table is made for it.
        {"hrupdate.quv",
         {{"CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB)", {}},
          {"INSERT INTO Custom (CustomLogo) VALUES (:Logo)",
           {TSqlParam::Blob("Logo", rtl::VariantBytes(logo.begin(), logo.end()))}}},
         [](TDMGeneral& dm) { ApplyBrandingUpdate(dm); }},
    };
    for (const TCase& c : cases) {
        for (const int error : {ENOSPC, EIO}) {
            const std::string update = DataFile(c.File);
            const std::string parked = Home(c.File);
            WriteDatabase(update, c.Statements, Settings.DatabasePassword);
            const std::string before = Rows();
            RunLoop({"update file " + c.File, error, DataFolder(),
                     [&] {
                         Services.FakeMessages.Shown.clear();
                         c.Apply(*DM);
                         const std::vector<std::string> told = MessageTexts();
                         return told.empty() ? std::string("done") : told.front() + (told.size() > 1 ? " ..." : "");
                     },
                     [&](const std::string& told) {
                         EXPECT_EQ(told, "The update file \"" + update + "\" was not applied: " +
                                             Reason(error, DataFolder()) +
                                             ". Nothing was changed; the file stays where it is and is applied at "
                                             "the next start.");
                         EXPECT_TRUE(fs::exists(update));
                     },
                     {},
                     {},
                     // The next start would apply the file: it is kept aside meanwhile.
                     [&] {
                         Stop();
                         const bool kept = fs::exists(update);
                         if (kept)
                             fs::rename(update, parked);
                         Start();
                         DM->OpenDocumentTables();
                         if (kept)
                             fs::rename(parked, update);
                     },
                     // Applied, when only the flush of its commit failed: the file goes.
                     [&](const std::string& told) {
                         const std::optional<std::string> done =
                             StoredButNotFlushed(told, "The update file \"" + update + "\" was applied", error);
                         EXPECT_EQ(fs::exists(update), !done);
                         return done;
                     }});
            EXPECT_FALSE(fs::exists(update));
            // The second error's file is the first one's again: applied over it, it changes nothing more.
            EXPECT_EQ(Rows(), workDone_) << "applied once the disk took it";
            if (error == ENOSPC) {
                EXPECT_NE(Rows(), before);
            }
            // The database as it was, for the next error.
            if (c.File == "hrupdate.quv")
                DropTablesPresent(*DM, {"Custom"});
        }
    }
    // Left for the next start by a full disk, it is applied there.
    DropTablesPresent(*DM, {"Custom"});
    WriteDatabase(DataFile("hrupdate.quv"), cases[1].Statements, Settings.DatabasePassword);
    {
        TDiskFault full(1, ENOSPC, DataFolder());
        ApplyBrandingUpdate(*DM);
    }
    ASSERT_TRUE(fs::exists(DataFile("hrupdate.quv")));
    Restart();
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Value("SELECT CustomLogo FROM Custom"), logo);
}

TEST_F(DiskFaultsTest, AnExportOpenedOnAFailingDiskReadsNothingAndLeavesNoList)
{
    const std::string file = Home("docs.zxd");
    ExportDocuments(*DM, UserDocIds(), QString::fromStdString(file));
    const std::string bytes = FileBytes(file);
    for (const int error : {ENOSPC, EIO}) {
        DropTablesPresent(*DM, {"ImportDocs"});
        const std::string tail = error == ENOSPC ? ". Nothing was changed; free some space and open the file again."
                                                 : ". Nothing was changed.";
        EXPECT_GT(RunLoop({"export import", error, DataFolder(),
                           [&] {
                               return Outcome(
                                   [&] { return OpenExchangeFile(*DM, QString::fromStdString(file), NoProgress()); });
                           },
                           [&](const std::string& told) {
                               EXPECT_EQ(told, "The documents of the file " + file + " were not read: " +
                                                   Reason(error, DataFolder()) + tail);
                           },
                           [&] { EXPECT_TRUE(SameDatabaseBytes(FileBytes(file), bytes)); }}),
                  0);
        EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Count("ImportDocs"), 3u);
    }
}

TEST_F(DiskFaultsTest, DocumentsExportedOrABackupMadeOnAFailingDiskLeaveTheChosenFileAsItWas)
{
    const std::string old = "an older file";
    for (const bool backup : {false, true}) {
        const std::string target = Home(backup ? "monday.zxb" : "docs.zxd");
        for (const int error : {ENOSPC, EIO}) {
            WriteFileBytes(target, old);
            RunLoop({backup ? "backup" : "document export", error, Everything(),
                     [&] {
                         return Outcome([&] {
                             if (backup)
                                 return BackupDatabase(*DM, QString::fromStdString(target), NoProgress());
                             ExportDocuments(*DM, UserDocIds(), QString::fromStdString(target));
                             return TWorkResult::Done;
                         });
                     },
                     [&](const std::string& told) {
                         const std::string done = backup ? "The backup " + target + " was not made: "
                                                         : "The documents were not exported to " + target + ": ";
                         const std::string tail =
                             error != ENOSPC ? "." : backup ? ". Free some space and make it again."
                                                            : ". Free some space and export them again.";
                         // The export writes beside the database first, then the file.
                         const bool here = told == done + Reason(error, Home().substr(0, Home().size() - 1)) + tail;
                         const bool there = !backup && told == done + Reason(error, DataFolder()) + tail;
                         EXPECT_TRUE(here || there) << told;
                         EXPECT_EQ(FileBytes(target), old);
                         for (const std::string& file : Listing(Home()))
                             EXPECT_FALSE(file.ends_with(".part")) << file;
                     },
                     {},
                     // A failed export leaves the carrier table of the last one.
                     backup ? std::set<std::string>{} : std::set<std::string>{"Export"},
                     {},
                     // Made, when the database would not open again after the copy.
                     [&](const std::string& told) -> std::optional<std::string> {
                         if (told != "The backup " + target + " was made, but the database could not be opened "
                                                               "again: " +
                                         Reason(error, DataFolder()) + StartAgain(error))
                             return std::nullopt;
                         EXPECT_EQ(DatabaseRows(target, Settings.DatabasePassword),
                                   DatabaseRows(DatabaseFile(), Settings.DatabasePassword));
                         WriteFileBytes(target, old);
                         return Rows();
                     }});
            if (backup) {
                EXPECT_EQ(DatabaseRows(target, Settings.DatabasePassword),
                          DatabaseRows(DatabaseFile(), Settings.DatabasePassword));
            } else {
                EXPECT_EQ(TDatabaseProbe(target, Settings.DatabasePassword).Count("Export"), 3u);
            }
        }
    }
}

TEST_F(DiskFaultsTest, ARestoreOnAFailingDiskSaysHowMuchRoomItNeedsAndKeepsTheDatabase)
{
    const std::string backup = Home("friday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
    // A restore loads the preferences, which writes them when there are none
    // yet: present from the start, the data folder holds the same files
    // whether the restore got to them or not.
    SavePreferences(DM->Context());
    const std::string bytes = FileBytes(backup);
    const std::string room =
        QString::number(2.0 * bytes.size() / (1024.0 * 1024.0), 'f', 1).toStdString() + " MB";
    for (const int error : {ENOSPC, EIO}) {
        // The restore shows itself by what it takes back.
        const std::int32_t kept = SaveStaff("Saved after the backup");
        const std::string tail =
            error == ENOSPC ? "; a restore needs about " + room +
                                  " free there. Nothing was changed; free some space and restore it again."
                            : ". Nothing was changed.";
        EXPECT_GT(RunLoop({"restore", error, DataFolder(),
                           [&] {
                               return Outcome(
                                   [&] { return RestoreDatabase(*DM, QString::fromStdString(backup), NoProgress()); });
                           },
                           [&](const std::string& told) {
                               EXPECT_EQ(told, "The backup " + backup + " was not restored: " +
                                                   Reason(error, DataFolder()) + tail);
                               EXPECT_EQ(FileBytes(backup), bytes);
                           },
                           {},
                           {},
                           {},
                           // Restored, when the database would not open again after the copy.
                           [&](const std::string& told) -> std::optional<std::string> {
                               if (told != "The backup " + backup + " was restored, but the database could not be "
                                                                    "opened again: " +
                                               Reason(error, DataFolder()) + StartAgain(error))
                                   return std::nullopt;
                               return RowsOf(backup);
                           }}),
                  0);
        EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                      .Rows("SELECT StaffSurname FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", kept)}),
                  std::vector<std::string>{});
    }
}

// ---- tables made by work that did not end ------------------------------------------------

TEST_F(DiskFaultsTest, TablesOnTheRecordOfWorkThatDidNotEndGoAtTheNextStartAndNoOthers)
{
    const auto records = [&] {
        std::vector<std::string> made;
        for (const std::string& file : Listing(DataFolder()))
            if (file.ends_with(".made"))
                made.push_back(file);
        return made;
    };
    const auto tables = [&] { return TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Tables(); };
    const std::set<std::string> shipped = tables();
    {
        // Work that died: its record stays, its lock goes.
        const TTablesMade died(*DM, {"Links", "Libraries"});
        CreatePackageTables(*DM);
    }
    {
        const TTablesMade died(*DM, {"ImportDocs"});
        DM->ExecSQLText(DM->qryTemp, "CREATE TABLE ImportDocs (UserDocsID INTEGER)");
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO ImportDocs VALUES (1)");
    }
    // A table on record that work filled since is kept; a record naming
    // tables the program does not make touches none, nor does one that
    // calls a table of the program's schema scratch.
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Libraries (LibABN, LibDocName) VALUES ('1', 'Kept')");
    WriteFileBytes(DatabaseFile() + ".12345.made",
                   "Tessaline tables made\nReminders\nUserDocs\nscratch Libraries\n");
    ASSERT_EQ(records().size(), 3u);
    // Work that still runs (here, or in another instance of the program).
    std::optional<TTablesMade> running;
    running.emplace(*DM, std::vector<std::string>{"Custom"});
    CreateCustomTable(*DM);

    Restart();
    EXPECT_EQ(records().size(), 1u) << "only the running work's record is left";
    std::set<std::string> expected = shipped;
    expected.insert({"Industries", "Libraries", "IndustryMasterDocs", "IndustryInfoDocs", "Custom"});
    EXPECT_EQ(tables(), expected);
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Count("UserDocs"), 3u);
    running->Keep();
    EXPECT_EQ(records(), std::vector<std::string>{});
    Restart();
    EXPECT_TRUE(DM->DB.TableExists("Custom"));
}

// The disk fails as the engine's copy of an opened export takes its name:
// the engine finishes that copy when it next settles its work, so the list
// appears under its name after the work that made it dropped what it found.
TEST_F(DiskFaultsTest, AListTheEngineFinishesAfterItsWorkFailedGoesAsWell)
{
    for (const bool stillFailing : {false, true}) {
        SCOPED_TRACE(stillFailing ? "dropped on a disk still failing" : "dropped on a sound disk");
        bool dropped = false;
        {
            TTablesMade made(*DM, {"ImportDocs"});
            {
                std::optional<TDiskFault> disk;
                TQUVPendingWork copy(DM->DB, TQUVWorkKind::Copy, "ImportDocs", false);
                DM->ExecSQLText(DM->qryTemp, "CREATE TABLE " + copy.ScratchName() + " (UserDocsID INTEGER)");
                DM->ExecSQLText(DM->qryTemp, "INSERT INTO " + copy.ScratchName() + " VALUES (1)");
                copy.SetCopied();
                disk.emplace(1, EIO, DataFolder());
                EXPECT_ANY_THROW(copy.Publish());
                // The copy is left as the failing disk leaves it, then the work drops its list.
                if (stillFailing) {
                    dropped = made.Drop();
                    EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
                }
            }
            if (!stillFailing) {
                dropped = made.Drop();
                EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
            }
        }
        EXPECT_EQ(dropped, !stillFailing) << "the record stays while the copy may still finish";
        Restart();
        EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
        EXPECT_FALSE(QUVHasPendingWork(DM->DB));
        for (const std::string& file : Listing(DataFolder()))
            EXPECT_FALSE(file.ends_with(".made")) << file;
    }
}

TEST_F(DiskFaultsTest, TheRoomAFailedImportTookIsFreeAgainForTheNextWork)
{
    // Documents whose text does not compress: 60 of 20,000 characters.
    std::uint32_t seed = 7;
    std::vector<std::pair<std::string, TSqlParams>> statements{
        {"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
         "CHAR(255), UserDocsText FORMATTEDMEMO)",
         {}}};
    for (int i = 0; i < 60; ++i)
        statements.push_back({"INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                              "('1', 121, :Name, :Text)",
                              {TSqlParam::Text("Name", "Doc " + std::to_string(i)),
                               TSqlParam::Memo("Text", RtfText(NoiseText(seed, 20000)))}});
    const std::string file = Home("big.zxd");
    WriteDatabase(file, statements, Settings.DatabasePassword);
    const auto open = [&] {
        return Outcome([&] { return OpenExchangeFile(*DM, QString::fromStdString(file), NoProgress()); });
    };
    const auto size = [&] { return static_cast<std::int64_t>(fs::file_size(DatabaseFile())); };
    constexpr std::int64_t Slack = 16 * 1024;

    // On a copy: the size the import leaves, and the writes it makes.
    const std::string saved = Dir.Path("saved-data");
    Stop();
    CopyFolder(DataFolder(), saved);
    Start();
    const std::int64_t before = size();
    std::int64_t writes = 0;
    {
        TDiskFault counting(std::numeric_limits<std::int64_t>::max(), ENOSPC, DataFolder());
        ASSERT_EQ(open(), "done");
        writes = counting.Seen();
    }
    const std::int64_t imported = size();
    ASSERT_GT(imported, before + 20 * 60000 / 2) << "the import takes room";
    Stop();
    CopyFolder(saved, DataFolder());
    Start();

    // The disk fills up halfway through the copy.
    {
        TDiskFault full(writes / 2, ENOSPC, DataFolder());
        EXPECT_EQ(open(), "The documents of the file " + file + " were not read: " + Reason(ENOSPC, DataFolder()) +
                              ". Nothing was changed; free some space and open the file again.");
    }
    // Once there is room again, the next start takes back what the copy took.
    Restart();
    EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
    EXPECT_LE(size(), before + Slack);
    ASSERT_EQ(open(), "done");
    // The next import grows the file by what it grew a fresh copy, not by
    // that on top of what the failed one took; where the failure cut the
    // engine's commit short, the repair at the start rebuilt the file and
    // lays its pages out anew, within a tenth of the import's growth.
    EXPECT_LE(size(), imported + std::max(Slack, (imported - before) / 10));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Count("ImportDocs"), 60u);
}

// ---- killed ----------------------------------------------------------------------------

TEST_F(DiskFaultsTest, APackageInstallKilledLeavesTheRowsBeforeOrAfterAndNoTableItMade)
{
    TPackageContents contents;
    contents.Documents = 30;
    EXPECT_GT(RunPackageKills("package install", "bakery.ndp", contents), 0);
}

TEST_F(DiskFaultsTest, AnExportOpenKilledLeavesTheRowsBeforeOrAfterAndNoList)
{
    const std::string exported = Home("docs.zxd");
    ExportDocuments(*DM, UserDocIds(), QString::fromStdString(exported));
    EXPECT_GT(RunKills({"export import", DataFolder(),
                        [&] { OpenExchangeFile(*DM, QString::fromStdString(exported), NoProgress()); }}),
              0);
}

TEST_F(DiskFaultsTest, AnUpdateKilledAtTheStartIsAppliedWholeAtTheNextStart)
{
    // Applied at the start; killed there, the next start applies it.
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("file"), Settings.DatabasePassword);
    EXPECT_GT(RunKills({"update file", DataFolder(), [] {},
                        [&] { EXPECT_FALSE(fs::exists(DataFile("bfinstall.quv"))); }, {}, true}),
              0);
}

TEST_F(DiskFaultsTest, AnExportKilledLeavesNoFileUnderTheChosenNameThatIsNotWhole)
{
    const std::string target = Home("docs.zxd");
    const std::vector<std::int32_t> ids = UserDocIds();
    EXPECT_GT(RunKills({"document export", Everything(),
                        [&] { ExportDocuments(*DM, ids, QString::fromStdString(target)); },
                        [&] {
                            ExpectNoPartFileInTheChosenFolder();
                            if (fs::exists(target)) {
                                EXPECT_EQ(TDatabaseProbe(target, Settings.DatabasePassword).Count("Export"), 3u);
                                fs::remove(target);
                            }
                        },
                        {"Export"}}),
              0);
}

TEST_F(DiskFaultsTest, ABackupOrRestoreKilledLeavesTheDatabaseBeforeOrAfterAndNoBackupThatIsNotWhole)
{
    const std::string target = Home("monday.zxb");
    EXPECT_GT(RunKills({"backup", Everything(),
                        [&] { BackupDatabase(*DM, QString::fromStdString(target), NoProgress()); },
                        [&] {
                            ExpectNoPartFileInTheChosenFolder();
                            if (fs::exists(target)) {
                                EXPECT_EQ(DatabaseRows(target, Settings.DatabasePassword),
                                          DatabaseRows(DatabaseFile(), Settings.DatabasePassword));
                                fs::remove(target);
                            }
                        }}),
              0);
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(target), NoProgress()), TWorkResult::Done);
    SaveStaff("Saved after the backup");
    EXPECT_GT(RunKills({"restore", DataFolder(),
                        [&] { RestoreDatabase(*DM, QString::fromStdString(target), NoProgress()); }}),
              0);
}

// ---- files from outside: a commit kept, a full disk at the import ------------------------

// A package's install killed once its commit is made, before its record of
// the tables it made went: the tables the package left empty are the
// committed package's all the same, and stay.
TEST_F(DiskFaultsTest, TablesAPackageLeftEmptyStayWhenItsInstallDiedAfterItsCommit)
{
    TPackageContents library;
    library.Type = "1";
    const std::string package = WritePackage(QString::fromStdString(Home()), "library.ndp", library);
    const std::vector<std::string> made = MissingPackageTables(*DM);
    ASSERT_FALSE(made.empty());
    TPackageInfo info;
    ASSERT_EQ(InstallPackage(*DM, package, info, NoProgress()), TPackageInstall::Installed);
    // What the install's record said, left as a process that died leaves it.
    std::string record = "Tessaline tables made\n";
    for (const std::string& table : made)
        record += table + "\n";
    WriteFileBytes(DatabaseFile() + ".4242.made", record);
    const TTableRows installed = TableRows();
    Restart();
    EXPECT_EQ(killed_work::TablesOfNeither(TableRows(), installed, installed), "");
    EXPECT_EQ(killed_work::WindowsThatFail(*DM), "");
    EXPECT_FALSE(fs::exists(DatabaseFile() + ".4242.made"));
    // Offered again, it is installed already and every window works.
    EXPECT_EQ(InstallPackage(*DM, package, info, NoProgress()), TPackageInstall::AlreadyInstalled);

    // An install that died before its commit: every table it made goes.
    Stop();
    TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Exec("DELETE FROM Industries");
    TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Exec("DELETE FROM Libraries");
    WriteFileBytes(DatabaseFile() + ".4243.made", record);
    Start();
    DM->OpenDocumentTables();
    for (const std::string& table : made)
        EXPECT_FALSE(DM->DB.TableExists(table)) << table;
    EXPECT_EQ(killed_work::WindowsThatFail(*DM), "");
}

TEST_F(DiskFaultsTest, ALibraryPackageInstallKilledLeavesEveryTableBeforeOrAfterAndTheTreesWorking)
{
    // A library package leaves Links and the industry document tables empty.
    TPackageContents library;
    library.Type = "1";
    library.Documents = 20;
    EXPECT_GT(RunPackageKills("library package install", "library.ndp", library), 0);
}

TEST_F(DiskFaultsTest, DocumentsImportedOnAFailingDiskAreToldInTheUsersWordsAndChangeNothing)
{
    const std::string file = Home("docs.zxd");
    ExportDocuments(*DM, UserDocIds(), QString::fromStdString(file));
    ASSERT_EQ(OpenExchangeFile(*DM, QString::fromStdString(file), NoProgress()), TWorkResult::Done);
    std::vector<std::int32_t> ids;
    for (const TExchangeRow& row : ListExchangeDocuments(*DM, true, AllCategories))
        ids.push_back(row.Id);
    ASSERT_EQ(ids.size(), 3u);
    for (const int error : {ENOSPC, EIO}) {
        const std::string why = error == ENOSPC ? Reason(error, DataFolder())
                                                : "the disk that holds " + DataFolder() + " failed";
        const std::string remedy = error == ENOSPC ? "free some space" : "check the disk";
        EXPECT_GT(RunLoop({"document import", error, DataFolder(),
                           [&] {
                               return Caught([&] {
                                   Services.FakeMessages.Shown.clear();
                                   // Every name is taken: each document is renamed as it comes in.
                                   if (ImportDocuments(*DM, ids).size() != ids.size())
                                       return std::string("not imported");
                                   const std::vector<std::string> told = MessageTexts();
                                   return told.empty() ? std::string("done") : told.front();
                               });
                           },
                           [&](const std::string& told) {
                               // A commit cut short is played back from its journal: nothing changed.
                               EXPECT_EQ(told, "The documents were not imported: " + why +
                                                   ". Nothing was changed; " + remedy + " and import them again.");
                           },
                           {},
                           {},
                           {},
                           [&](const std::string& told) {
                               return StoredButNotFlushed(told, "The documents were imported", error);
                           }}),
                  0);
    }
}

// A restore or an export killed leaves its scratch folder, and the copy
// that was to take the database's place, beside the database: the next
// start removes them, by their record, and nothing else: neither names of
// the same shape that no record names, nor the folder of a restore that
// still runs in another instance of the program.
TEST_F(DiskFaultsTest, WhatAKilledRestoreOrExportLeftGoesAtTheNextStartAndNothingElse)
{
    const std::string backup = Home("friday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(backup), NoProgress()), TWorkResult::Done);
    SavePreferences(DM->Context());
    // Names of the shapes a restore uses, made by someone else.
    fs::create_directories(DataFolder() + "/Restore-mine12");
    WriteFileBytes(DataFolder() + "/Restore-mine12/notes.txt", "mine");
    WriteFileBytes(DatabaseFile() + ".12345.part", "mine");
    const std::vector<std::string> before = killed_work::BesideTheDatabase(DataFolder());
    const std::vector<std::pair<std::string, std::function<void()>>> works{
        {"restore", [&] { RestoreDatabase(*DM, QString::fromStdString(backup), NoProgress()); }},
        {"document export",
         [&] { ExportDocuments(*DM, UserDocIds(), QString::fromStdString(Home("docs.zxd"))); }}};
    for (const auto& [name, work] : works) {
        // The changes the work makes under the data folder, run once before
        // as the killed runs are (an export's carrier table is made once).
        work();
        std::int64_t total = 0;
        {
            TDiskFault counting(std::numeric_limits<std::int64_t>::max(), ENOSPC, DataFolder());
            work();
            total = counting.Seen();
        }
        ASSERT_GT(total, 4);
        int leftovers = 0;
        for (const std::int64_t n : {std::int64_t{2}, total / 2, total - 2}) {
            SCOPED_TRACE(name + ", killed at change " + std::to_string(n) + " of " + std::to_string(total));
            ASSERT_TRUE(KilledAt(n, DataFolder(), work, false));
            leftovers += killed_work::BesideTheDatabase(DataFolder()) != before;
            Start();
            DM->OpenDocumentTables();
            EXPECT_EQ(killed_work::BesideTheDatabase(DataFolder()), before);
            EXPECT_EQ(FileBytes(DataFolder() + "/Restore-mine12/notes.txt"), "mine");
        }
        EXPECT_GT(leftovers, 0) << "the kills left nothing to remove";
    }
    // A folder of work that still runs, here or in another instance: left alone.
    {
        const TScratchFolder running(DatabaseFile(), QStringLiteral("Restore-"));
        WriteFileBytes(running.FilePath(QStringLiteral("Backup.QUV")).toStdString(), "a copy being checked");
        Restart();
        EXPECT_TRUE(fs::exists(running.FilePath(QStringLiteral("Backup.QUV")).toStdString()));
    }
    EXPECT_EQ(killed_work::BesideTheDatabase(DataFolder()), before);
}

} // namespace
