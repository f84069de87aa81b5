// Two copies of the program on one data folder (the other one a process of
// its own), and files the user offers: work that replaces the database's
// file is refused in the user's words while another copy has it open; a
// package, an update file or an import that two copies make at the same
// time is made once; an offered file is never written, whatever lies beside
// it; a file of another kind is told without its bytes; a database kept
// through a link is restored where the link leads; what a killed backup or
// export left in the chosen folder, a killed restore in its scratch folder,
// or a killed start of an applied update file goes at the next start, and
// no start removes a file or folder that this user's work did not make.
#include "AppTestSupport.h"

#include "Clock.h"
#include "DatabaseMaintenance.h"
#include "DocumentExchange.h"
#include "FakeClock.h"
#include "FileFaults.h"
#include "FileOperations.h"
#include "ForeignFiles.h"
#include "LittleEndian.h"
#include "MachineErrors.h"
#include "OSFile.h"
#include "PackagesSql.h"
#include "QUVCommitJournal.h"
#include "QUVCompression.h"
#include "QUVDatabaseCopy.h"
#include "QUVEngineDialogs.h"
#include "TempDir.h"
#include "UpdateFiles.h"
#include "WorkRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string OurAbn = "11 111 111 111";

class TwoCopies : public TCoreFixture {
protected:
    void SetUp() override
    {
        StartWithBusinesses({{OurAbn, "Mine", 1}});
        Other = QDir(Folder).filePath("other").toStdString();
        fs::create_directories(Other);
    }

    std::string Value(const std::string& sql)
    {
        DM->ReopenQuery(DM->qryTemp2, sql);
        const std::string value = DM->qryTemp2.Eof() ? "<none>" : DM->qryTemp2.Fields()[0].AsString();
        DM->qryTemp2.Close();
        return value;
    }

    // An export of documents named "Doc 1" to "Doc <n>" (template 121).
    std::string WriteExport(const std::string& name, int documents)
    {
        const std::string file = Other + "/" + name;
        std::vector<std::pair<std::string, TSqlParams>> statements{
            {"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
             "CHAR(255), UserDocsText FORMATTEDMEMO)",
             {}}};
        for (int i = 1; i <= documents; ++i)
            statements.push_back({"INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                                  "VALUES ('99 999 999 999', 121, :Name, :Text)",
                                  {TSqlParam::Text("Name", "Doc " + std::to_string(i)),
                                   TSqlParam::Memo("Text", RtfText("Doc " + std::to_string(i)))}});
        WriteDatabase(file, statements, Settings.DatabasePassword);
        return file;
    }

    // Hears the statements as the fixture does, and calls `at` once, as the
    // first statement that begins with `text` is about to run.
    void Before(const std::string& text, std::function<void()> at)
    {
        DM->OnStatement = [this, text, at = std::move(at), done = false](const TSqlStatement& s) mutable {
            Statements.push_back(s);
            if (!done && s.Text.rfind(text, 0) == 0) {
                done = true;
                at();
            }
        };
    }

    // Writes the update file `update` (template 121's text "committed", page
    // 14's "page") and, the data module stopped, a commit to it killed
    // inside (template 121's text "cut short"); whether it was killed.
    bool WriteUpdateWithACommitCutShort(const std::string& update)
    {
        WriteDatabase(update,
                      {{"CREATE TABLE MasterDocs (MasterDocsNumber INTEGER, MasterDocsText FORMATTEDMEMO)", {}},
                       {"INSERT INTO MasterDocs VALUES (121, :Text)", {TSqlParam::Memo("Text", RtfText("committed"))}},
                       {"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)", {}},
                       {"INSERT INTO InfoDocs VALUES (14, :Text)", {TSqlParam::Memo("Text", RtfText("page"))}}},
                      Settings.DatabasePassword);
        Stop();
        return KillCommitInside(update, "UPDATE MasterDocs SET MasterDocsText=:Text", Settings.DatabasePassword,
                                {TSqlParam::Memo("Text", RtfText("cut short"))});
    }

    std::string Other;
};

// ---- work that replaces the file ------------------------------------------------------

TEST_F(TwoCopies, RestoreCompactionRepairAndOpeningAnExportAreRefusedWhileAnotherCopyIsOpenAndChangeNothing)
{
    const QString backup = QString::fromStdString(Other + "/monday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    const std::string exported = WriteExport("docs.zxd", 2);
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('33 333 333 333', "
                                 "'After the backup')");
    const std::string count = "SELECT COUNT(*) FROM Companies";
    const std::string before = Value(count);
    TOtherCopy other(*this, {[](TDMGeneral& dm) {
                         dm.ReopenQuery(dm.qryTemp, "SELECT COUNT(*) FROM Companies");
                         const std::string n = dm.qryTemp.Fields()[0].AsString();
                         dm.qryTemp.Close();
                         return n;
                     }});
    const std::string folder = FolderOf(DatabaseFile());
    const std::string rows = DatabaseRows(DatabaseFile());
    const std::string bytes = FileBytes(DatabaseFile());
    struct TCase {
        const char* Name;
        std::function<void()> Work;
        std::string Told;
    };
    std::string problems;
    const std::vector<TCase> cases{
        {"restore", [&] { RestoreDatabase(*DM, backup, NoProgress()); },
         OtherCopyUsing("The backup " + backup.toStdString() + " was not restored", folder)},
        {"compaction", [&] { CompactMainDatabase(*DM, problems); },
         OtherCopyUsing("The database was not compacted", folder)},
        {"repair", [&] { RepairMainDatabase(*DM, problems); }, OtherCopyUsing("The database was not repaired", folder)},
        {"an export opened",
         [&] { OpenExchangeFile(*DM, QString::fromStdString(exported), NoProgress()); },
         OtherCopyUsing("The documents of the file " + exported + " were not read", folder)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Caught(c.Work), c.Told);
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->qryUserDocs.Active());
        EXPECT_EQ(DatabaseRows(DatabaseFile()), rows);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), bytes));
        EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
        // Both copies still read and write the one file.
        EXPECT_EQ(other.Run(0), "done " + before);
    }
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"DBTessaline.QUV"});
}

// ---- a copy that starts while another replaces the file -------------------------------

// A moment one copy is held at: it makes the file "held" and waits for the
// file "go" (both in `folder`) before it goes on. Every wait is bounded.
class THoldPoint {
public:
    explicit THoldPoint(const std::string& folder) : held_(folder + "/held"), go_(folder + "/go") {}
    // In the copy held.
    void Here() const
    {
        WriteFileBytes(held_, "");
        for (int i = 0; i < 120000 && !fs::exists(go_); ++i)
            ::usleep(1000);
    }
    // In the test: whether the other copy is held there.
    bool Reached() const
    {
        for (int i = 0; i < 120000 && !fs::exists(held_); ++i)
            ::usleep(1000);
        return fs::exists(held_);
    }
    void Go() const { WriteFileBytes(go_, ""); }
    void Reset() const
    {
        fs::remove(held_);
        fs::remove(go_);
    }

private:
    std::string held_, go_;
};

// A compaction or repair of the main database held at the event that follows
// its copy (`after`): the file closed, the new file not yet in its place.
TOtherCopy::TWork HeldRebuild(const THoldPoint& point, TQUVDatabase::TNotifyEvent TQUVDatabase::*after,
                              void (*routine)(TDMGeneral&, std::string&), const std::string& done)
{
    return [&point, after, routine, done](TDMGeneral& dm) {
        dm.DB.*after = [&point](TQUVDatabase&) { point.Here(); };
        std::string problems;
        routine(dm, problems);
        dm.DB.*after = nullptr;
        return done + problems;
    };
}

// The other copy's work that replaces the file, each held at its moment:
// the restore as its copy of the backup is under way, the compaction and the
// repair between closing the file and renaming the new file over it.
std::vector<TOtherCopy::TWork> HeldReplacements(const THoldPoint& point, const QString& backup)
{
    return {
        [&point, backup](TDMGeneral& dm) {
            TScriptedWorkProgress progress;
            progress.OnStep = [&point, held = false](const TScriptedWorkProgress::TStage& stage) mutable {
                if (!held && stage.What.startsWith(QStringLiteral("Restoring the database"))) {
                    held = true;
                    point.Here();
                }
            };
            return std::string(RestoreDatabase(dm, backup, progress) == TWorkResult::Done ? "restored" : "cancelled");
        },
        HeldRebuild(point, &TQUVDatabase::AfterCompact, CompactMainDatabase, "compacted"),
        HeldRebuild(point, &TQUVDatabase::AfterRepair, RepairMainDatabase, "repaired"),
    };
}
enum { Restore, Compaction, Repair };

// The other copy restores, compacts or repairs and is held between its check
// that no copy has the file open and its new file's rename; this copy starts
// meanwhile. The start waits (through the engine's sleeper) until the other
// copy's work is done, then opens the file as it is now: what it saves there
// stays, and its own restore is refused while the other copy has the data
// open, never undone by the other copy's rename.
TEST_F(TwoCopies, ACopyStartingWhileAnotherReplacesTheFileWaitsThenWorksOnTheNewFileAndLosesNothing)
{
    const QString backup = QString::fromStdString(Other + "/monday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('33 333 333 333', "
                                 "'After the backup')");
    const std::string folder = FolderOf(DatabaseFile());
    const std::string afterBackup = "SELECT COUNT(*) FROM Companies WHERE CompaniesABN='33 333 333 333'";
    const THoldPoint point(Other);
    struct TCase {
        const char* Name;
        int Work;
        // What this copy does once started; what it is told.
        std::function<std::string()> Then;
        std::string Told;
        // Whether it then finds the row made after the backup.
        std::string AfterBackup;
        // The business it saved, if any.
        std::string Saved;
    };
    const auto save = [this](const std::string& abn) {
        return [this, abn] {
            DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES (:ABN, "
                                         "'Saved beside')",
                            {TSqlParam::Text("ABN", abn)});
            return std::string("saved");
        };
    };
    const std::vector<TCase> cases{
        {"compaction, a row saved", Compaction, save("44 444 444 401"), "saved", "1", "44 444 444 401"},
        {"compaction, a restore", Compaction, [&] { return Caught([&] { RestoreDatabase(*DM, backup, NoProgress()); }); },
         OtherCopyUsing("The backup " + backup.toStdString() + " was not restored", folder), "1", ""},
        {"repair, a row saved", Repair, save("44 444 444 402"), "saved", "1", "44 444 444 402"},
        {"restore, a row saved", Restore, save("44 444 444 403"), "saved", "0", "44 444 444 403"},
    };
    TOtherCopy other(*this, HeldReplacements(point, backup));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop();
        point.Reset();
        other.Begin(static_cast<std::size_t>(c.Work));
        ASSERT_TRUE(point.Reached());
        std::string answer;
        const auto finish = [&] {
            if (!answer.empty())
                return;
            point.Go();
            answer = other.Next();
        };
        TFakeClock clock;
        clock.OnSleep = finish;
        std::string told;
        try {
            Start();
            DM->OpenDocumentTables();
            EXPECT_EQ(Value(afterBackup), c.AfterBackup) << "the file as the other copy's work left it";
            told = c.Then();
        } catch (const std::exception& e) {
            told = e.what();
        }
        const bool waited = !answer.empty();
        finish();
        EXPECT_TRUE(waited) << "the start did not wait for the other copy's work";
        EXPECT_EQ(clock.Sleeps, std::vector<std::int32_t>(clock.Sleeps.size(), 20));
        EXPECT_EQ(answer.rfind("done ", 0), 0u) << answer;
        EXPECT_EQ(told, c.Told);
        Stop();
        TDatabaseProbe file(DatabaseFile());
        EXPECT_EQ(file.Value(afterBackup), c.AfterBackup);
        if (!c.Saved.empty()) {
            EXPECT_EQ(file.Value("SELECT COUNT(*) FROM Companies WHERE CompaniesABN=:ABN",
                                 {TSqlParam::Text("ABN", c.Saved)}),
                      "1")
                << "the row saved beside the other copy's work";
        }
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    }
}

// A start whose wait for the other copy's work runs out (the engine's wait
// for a lock, about 90 s) ends in the user's words, having written nothing.
TEST_F(TwoCopies, AStartWhoseWaitForAnotherCopysWorkRunsOutSaysSo)
{
    const QString backup = QString::fromStdString(Other + "/monday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    const THoldPoint point(Other);
    const std::string told = "Cannot open the database " + DatabaseFile() +
                             ": another copy of Tessaline is restoring, compacting or repairing the data in " +
                             FolderOf(DatabaseFile()) + ". Start the program again when it has finished.";
    TOtherCopy other(*this, HeldReplacements(point, backup));
    for (const int work : {Restore, Compaction, Repair}) {
        SCOPED_TRACE(work);
        Stop();
        point.Reset();
        other.Begin(static_cast<std::size_t>(work));
        ASSERT_TRUE(point.Reached());
        const std::string bytes = FileBytes(DatabaseFile());
        std::string outcome;
        std::vector<std::int32_t> sleeps;
        {
            TFakeClock clock;
            outcome = Caught([&] { Start(); });
            sleeps = clock.Sleeps;
        }
        EXPECT_EQ(outcome, told);
        EXPECT_EQ(sleeps, std::vector<std::int32_t>(4500, 20)) << "the engine's wait for a lock";
        EXPECT_TRUE(FileBytes(DatabaseFile()) == bytes) << "the start wrote to the file";
        point.Go();
        EXPECT_EQ(other.Next().rfind("done ", 0), 0u);
    }
    Stop();
    Start();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

// A start that offers the repair of a file left in a commit, while another
// copy (which declined it) has the file open: the repair the user accepts is
// refused in the user's words, the file as it was.
TEST_F(TwoCopies, TheRepairAcceptedAtAStartWhileAnotherCopyHasTheFileOpenIsRefusedInTheUsersWords)
{
    Stop();
    constexpr off_t CommitState = 42;
    {
        const int fd = ::open(DatabaseFile().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const char marked = 1;
        EXPECT_EQ(::pwrite(fd, &marked, 1, CommitState), 1);
        ::close(fd);
    }
    TOtherCopy other(*this, {[](TDMGeneral&) { return std::string("open"); }});
    ASSERT_EQ(other.Run(0), "done open");
    class TRepairTaker final : public TQUVHeadlessEngineDialogs {
    public:
        bool Confirm(const std::string&) override
        {
            ++Offered;
            return true;
        }
        int Offered = 0;
    };
    auto dialogs = std::make_unique<TRepairTaker>();
    TRepairTaker& taker = *dialogs;
    Engine.SetDialogs(std::move(dialogs));
    const std::string bytes = FileBytes(DatabaseFile());
    const std::string outcome = Caught([&] { Start(); });
    EXPECT_EQ(taker.Offered, 1);
    EXPECT_EQ(outcome, OtherCopyUsing("Cannot open the database " + DatabaseFile(), FolderOf(DatabaseFile())));
    EXPECT_TRUE(FileBytes(DatabaseFile()) == bytes) << "the refused repair changed the file";
}

// How many compactions and repairs the free-running check below makes: one
// of each in the test run, 30 of each in scripts/two-copies.sh
// (QUV_TWO_COPIES_ROUNDS).
int FreeRunningRounds()
{
    const char* rounds = std::getenv("QUV_TWO_COPIES_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 1;
}

// The lines of a file.
std::vector<std::string> Lines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Free-running, as users meet it: one copy compacts and repairs the data
// again and again (each tried until it is done; while the other copy has the
// file open it is refused in the user's words), while another copy starts
// over and over, saves a business at each start and ends. Every business
// saved is in the file at the end, no start failed or showed a message, and
// the first copy's work met nothing but those refusals.
TEST_F(TwoCopies, ACopyStartingOverAndOverBesideCompactionsAndRepairsLosesNothing)
{
    const int rounds = FreeRunningRounds();
    const std::string stop = Other + "/stop", saved = Other + "/saved", failed = Other + "/failed";
    Stop();
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        // Sleeps for real, counting the starts that waited.
        struct TCountingClock final : rtl::TClock {
            bool Slept = false;
            void Sleep(std::int32_t milliseconds) override
            {
                Slept = true;
                rtl::SystemClock().Sleep(milliseconds);
            }
            std::int64_t TickCount() override { return rtl::SystemClock().TickCount(); }
        } clock;
        rtl::SetClock(&clock);
        std::ofstream savedLog(saved), failedLog(failed);
        std::size_t told = 0;
        for (int n = 0; !fs::exists(stop) && n < 1000000; ++n) {
            try {
                clock.Slept = false;
                Start();
                DM->OpenDocumentTables();
                char abn[32];
                std::snprintf(abn, sizeof abn, "71 %03d %03d %03d", n / 1000000 % 1000, n / 1000 % 1000, n % 1000);
                DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES (:ABN, "
                                             "'Started beside')",
                                {TSqlParam::Text("ABN", abn)});
                savedLog << abn << (clock.Slept ? " waited" : "") << std::endl;
            } catch (const std::exception& e) {
                failedLog << e.what() << std::endl;
            }
            const std::vector<std::string> messages = MessageTexts();
            for (; told < messages.size(); ++told)
                failedLog << messages[told] << std::endl;
            Stop();
        }
        std::_Exit(0);
    }
    Start();
    DM->OpenDocumentTables();
    std::vector<std::string> problems;
    int refused = 0;
    for (int i = 0; i < 2 * rounds; ++i) {
        const bool compaction = i % 2 == 0;
        for (int attempt = 0; attempt < 100000; ++attempt) {
            try {
                std::string errors;
                if (compaction)
                    CompactMainDatabase(*DM, errors);
                else
                    RepairMainDatabase(*DM, errors);
                if (!errors.empty())
                    problems.push_back(errors);
                break;
            } catch (const EMaintenanceError& e) {
                const std::string expected = OtherCopyUsing(
                    compaction ? "The database was not compacted" : "The database was not repaired",
                    FolderOf(DatabaseFile()));
                if (e.Message != expected) {
                    problems.push_back(e.Message);
                    break;
                }
                ++refused;
                ::usleep(1000);
            } catch (const std::exception& e) {
                problems.push_back(e.what());
                break;
            }
        }
    }
    WriteFileBytes(stop, "");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Stop();
    const std::vector<std::string> starts = Lines(saved);
    TDatabaseProbe file(DatabaseFile());
    int lost = 0, waited = 0;
    for (const std::string& start : starts) {
        const std::string abn = start.substr(0, 14);
        waited += start.size() > abn.size();
        lost += file.Value("SELECT COUNT(*) FROM Companies WHERE CompaniesABN=:ABN", {TSqlParam::Text("ABN", abn)}) !=
                "1";
    }
    std::cout << "[ two copies ] " << rounds << " compactions and " << rounds << " repairs (" << refused
              << " refused while the other copy had the data open) beside " << starts.size()
              << " starts that saved a row (" << waited << " of them waited for the work); " << lost << " rows lost"
              << std::endl;
    EXPECT_GT(starts.size(), 0u) << "the other copy never started";
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(Lines(failed), std::vector<std::string>{}) << "what the starting copy met";
    EXPECT_EQ(problems, std::vector<std::string>{}) << "what the compactions and repairs met";
}

// ---- the same work in two copies at once ------------------------------------------------

// Each copy makes the same change; the test's copy is stopped as it is about
// to write its first row (`At`), the other copy's runs meanwhile: it waits
// for the first copy's commit, then finds its rows there.
TEST_F(TwoCopies, TheSameChangeMadeByTwoCopiesAtOnceIsMadeOnce)
{
    const std::string package = WritePackage(QString::fromStdString(Other), "bakery.ndp", {});
    std::vector<std::int32_t> ids;
    struct TCase {
        const char* Name;
        // Before the other copy starts, and once it runs.
        std::function<void()> Prepare, Dropped;
        TOtherCopy::TWork Work;
        const char* At;
        std::string Mine, Theirs;
        // Queries and the counts they give once both are done.
        std::vector<std::pair<std::string, std::string>> Counts;
    };
    const std::vector<TCase> cases{
        {"a package installed", [] {}, [] {},
         [package](TDMGeneral& dm) {
             TPackageInfo info;
             const TPackageInstall result = InstallPackage(dm, package, info, NoProgress());
             return std::string(result == TPackageInstall::Installed          ? "installed"
                                : result == TPackageInstall::AlreadyInstalled ? "already installed"
                                                                              : "cancelled");
         },
         "INSERT INTO Industries", "installed", "already installed",
         {{"SELECT COUNT(*) FROM Industries", "1"},
          {"SELECT COUNT(*) FROM IndustryMasterDocs", "2"},
          {"SELECT COUNT(*) FROM Libraries", "2"}}},
        {"an update file applied",
         [&] {
             // The rows the update adds, not yet there.
             for (const char* statement :
                  {"DELETE FROM SubCategories WHERE SubCategoriesID=30", "DELETE FROM MasterDocs WHERE "
                   "MasterDocsNumber=500", "DELETE FROM MasterDocs WHERE MasterDocsNumber=324",
                   "DELETE FROM InfoDocs WHERE InfoDocsID=17"})
                 DM->ExecSQLText(DM->qryTemp, statement);
         },
         // Dropped once both copies run: neither start applied it.
         [&] { WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("Spring"), Settings.DatabasePassword); },
         [](TDMGeneral& dm) {
             ApplyDocumentUpdates(dm);
             return std::string(dm.DBImport.Connected() ? "open" : "applied");
         },
         "INSERT INTO SubCategories", "applied", "applied",
         {{"SELECT COUNT(*) FROM SubCategories WHERE SubCategoriesID=30", "1"},
          {"SELECT COUNT(*) FROM MasterDocs WHERE MasterDocsNumber=500", "1"},
          {"SELECT COUNT(*) FROM InfoDocs WHERE InfoDocsID=17", "1"}}},
        {"documents imported",
         [&] {
             // The list of the export is read while no other copy runs.
             ASSERT_EQ(OpenExchangeFile(*DM, QString::fromStdString(WriteExport("docs.zxd", 2)), NoProgress()),
                       TWorkResult::Done);
             for (const TExchangeRow& row : ListExchangeDocuments(*DM, true, AllCategories))
                 ids.push_back(row.Id);
         },
         [] {},
         [&ids](TDMGeneral& dm) {
             std::string names;
             for (const std::string& name : ImportDocuments(dm, ids))
                 names += (names.empty() ? "" : ",") + name;
             return names;
         },
         "INSERT INTO UserDocs", "Doc 1,Doc 2", "Doc 11,Doc 21",
         {{"SELECT COUNT(*) FROM UserDocs WHERE UserDocsName LIKE 'Doc %'", "4"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        TOtherCopy other(*this, {c.Work});
        c.Dropped();
        std::string otherFirst;
        Before(c.At, [&] { otherFirst = other.Run(0); });
        EXPECT_EQ(c.Work(*DM), c.Mine);
        EXPECT_EQ(otherFirst, "waits");
        EXPECT_EQ(other.Next(), "done " + c.Theirs);
        for (const auto& [sql, n] : c.Counts)
            EXPECT_EQ(Value(sql), n) << sql;
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(DataFile("bfinstall.quv")));
}

// ---- files the user offers ------------------------------------------------------------

TEST_F(TwoCopies, AnOfferedExportIsNeverWrittenWhateverJournalLiesBesideIt)
{
    const std::string exported = WriteExport("docs.zxd", 2);
    const std::string journal = exported + "-journal";
    // A third document added in a commit that is killed inside.
    Stop();
    ASSERT_TRUE(KillCommitInside(exported,
                                 "INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                                 "('99 999 999 999', 121, 'Doc 3', :Text)",
                                 Settings.DatabasePassword, {TSqlParam::Memo("Text", RtfText("Doc 3"))}));
    Start();
    DM->OpenDocumentTables();
    const std::string killedFile = FileBytes(exported);
    const std::string killedJournal = FileBytes(journal);

    struct TCase {
        const char* Name;
        // The journal's start size (the file's size as the commit found it), or none.
        std::optional<std::int64_t> StartSize;
        // The documents read, or the message that refuses the file.
        std::string Outcome;
    };
    const std::string refused =
        "The file " + exported + " is not an export of Tessaline documents: it was not closed correctly, or comes "
        "from an older version of the program.";
    const std::vector<TCase> cases{
        {"the commit's own journal: read through", std::nullopt, "Doc 1,Doc 2"},
        {"a start size the file cannot have: no journal", std::int64_t(1) << 40, refused},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string journalBytes = killedJournal;
        if (c.StartSize) {
            constexpr std::size_t Preamble = TQUVCommitJournal::PreambleSize;
            rtl::StoreI64(journalBytes.data(), 8, *c.StartSize);
            rtl::StoreU32(journalBytes.data(), Preamble - 4,
                          UpdateCrc32(0, journalBytes.data(), Preamble - 4));
        }
        WriteFileBytes(exported, killedFile);
        WriteFileBytes(journal, journalBytes);
        std::string outcome;
        try {
            ASSERT_EQ(OpenExchangeFile(*DM, QString::fromStdString(exported), NoProgress()), TWorkResult::Done);
            for (const TExchangeRow& row : ListExchangeDocuments(*DM, true, AllCategories))
                outcome += (outcome.empty() ? "" : ",") + row.Name;
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.Outcome);
        EXPECT_EQ(fs::file_size(exported), killedFile.size());
        EXPECT_TRUE(FileBytes(exported) == killedFile) << "the offered file changed";
        EXPECT_TRUE(FileBytes(journal) == journalBytes) << "the journal beside it changed";
        EXPECT_EQ(QDir(QString::fromStdString(Other)).entryList(QDir::Files),
                  (QStringList{"docs.zxd", "docs.zxd-journal"}));
    }
}

// An update file with the journal of a commit to it cut short beside it:
// read as its last finished commit left it, then, once applied, removed
// with that journal and every journal set aside of it (a link among them
// goes, not what it leads to).
TEST_F(TwoCopies, AnUpdateFileWithACommitCutShortBesideItIsAppliedAsCommittedAndLeavesNothing)
{
    const std::string update = DataFile("bfinstall61.quv");
    ASSERT_TRUE(WriteUpdateWithACommitCutShort(update));
    WriteFileBytes(update + "-journal.set-aside-1", "a journal set aside");
    WriteFileBytes(Other + "/kept", "kept");
    fs::create_symlink(Other + "/kept", update + "-journal.set-aside-2");
    // A name of that shape the engine never gives is no journal of the file.
    WriteFileBytes(update + "-journal.set-aside-notes", "notes");
    // While the file is there, its journal is its own.
    const std::string journal = FileBytes(update + "-journal");
    QUVRemoveJournalsOfRemovedFile(update);
    EXPECT_TRUE(FileBytes(update + "-journal") == journal);

    Start();
    DM->OpenDocumentTables();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    const std::string text = Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=121");
    EXPECT_NE(text.find("committed"), std::string::npos) << text;
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder.toStdString()))
        if (!entry.is_directory())
            left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DBTessaline.QUV", "bfinstall61.quv-journal.set-aside-notes"}));
    EXPECT_EQ(FileBytes(Other + "/kept"), "kept");
}

// A start killed as it removed an applied update file, then the journals
// beside it, left some of them with the file gone: the next start removes
// whichever are left. Beside an update file still there (its start
// cancelled), or a link of its name, the journals are the file's own and
// stay.
TEST_F(TwoCopies, TheJournalsAKilledStartLeftOfAnAppliedUpdateFileGoAtTheNextStart)
{
    const std::string update = DataFile("bfinstall61.quv");
    const std::string journal = update + "-journal";
    ASSERT_TRUE(WriteUpdateWithACommitCutShort(update));
    const std::string updateBytes = FileBytes(update);
    // What lies beside the file, in the order a start removes it once the file is gone.
    const std::vector<std::pair<std::string, std::string>> beside{{journal, FileBytes(journal)},
                                                                  {journal + ".set-aside-1", "set aside first"},
                                                                  {journal + ".set-aside-2", "set aside next"}};
    fs::remove(update);
    const auto namesInFolder = [this] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder.toStdString()))
            if (!entry.is_directory())
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (std::size_t removed = 0; removed < beside.size(); ++removed) {
        SCOPED_TRACE("killed once the file and " + std::to_string(removed) + " of what lay beside it went");
        for (std::size_t i = removed; i < beside.size(); ++i)
            WriteFileBytes(beside[i].first, beside[i].second);
        Services.FakeMessages.Shown.clear();
        Start();
        Stop();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
        EXPECT_EQ(namesInFolder(), std::vector<std::string>{"DBTessaline.QUV"});
    }

    const auto besideAsWritten = [&] {
        for (const auto& [name, bytes] : beside)
            EXPECT_TRUE(fs::exists(name) && FileBytes(name) == bytes) << name;
    };
    for (const auto& [name, bytes] : beside)
        WriteFileBytes(name, bytes);
    {
        SCOPED_TRACE("the update file there, its start cancelled");
        WriteFileBytes(update, updateBytes);
        TScriptedWorkProgress cancelling;
        cancelling.CancelAt = 1;
        MakeDataModule().SetProgress(&cancelling);
        DM->DataModuleCreate();
        Stop();
        EXPECT_TRUE(fs::exists(update));
        besideAsWritten();
    }
    {
        SCOPED_TRACE("a link of the update file's name, leading nowhere");
        fs::remove(update);
        fs::create_symlink(Other + "/missing.quv", update);
        Start();
        Stop();
        EXPECT_TRUE(fs::is_symlink(update));
        besideAsWritten();
    }
}

// An update file refused for what it holds, with the journal of a commit
// to it cut short beside it and one set aside of it: it is moved aside with
// its journals, so that it reads there as its last finished commit left it,
// and the next start, finding no update file of the old name, removes none
// of them. A start killed on the way (its journals linked at the new names,
// or the file renamed too) leaves the same once the next start is done.
TEST_F(TwoCopies, ARefusedUpdateFileIsMovedAsideWithItsJournals)
{
    const std::string update = DataFile("bfinstall61.quv");
    const std::string aside = update + ".refused";
    const std::vector<std::string> journals{"-journal", "-journal.set-aside-1"};
    struct TCase {
        const char* Name;
        // What the killed start had done: its journals linked, the file renamed.
        bool Linked, Renamed;
    };
    for (const TCase& c : {TCase{"moved whole by the start", false, false},
                           TCase{"killed once its journals were linked beside the new name", true, false},
                           TCase{"killed once the file was renamed", true, true}}) {
        SCOPED_TRACE(c.Name);
        // No InfoDocs: refused.
        WriteDatabase(update,
                      {{"CREATE TABLE MasterDocs (MasterDocsNumber INTEGER, MasterDocsText FORMATTEDMEMO)", {}},
                       {"INSERT INTO MasterDocs VALUES (121, :Text)", {TSqlParam::Memo("Text", RtfText("committed"))}}},
                      Settings.DatabasePassword);
        Stop();
        ASSERT_TRUE(KillCommitInside(update, "UPDATE MasterDocs SET MasterDocsText=:Text", Settings.DatabasePassword,
                                     {TSqlParam::Memo("Text", RtfText("cut short"))}));
        WriteFileBytes(update + journals[1], "a journal set aside");
        const std::string journal = FileBytes(update + journals[0]);
        for (const std::string& name : journals)
            if (c.Linked)
                fs::create_hard_link(update + name, aside + name);
        if (c.Renamed)
            fs::rename(update, aside);
        Services.FakeMessages.Shown.clear();
        Start();
        Stop();
        const std::vector<std::string> told = MessageTexts();
        if (!c.Renamed) {
            ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
            EXPECT_NE(told[0].find("was moved to \"" + aside + "\""), std::string::npos) << told[0];
        }
        Start();
        Stop();
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder.toStdString()))
            if (!entry.is_directory())
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"DBTessaline.QUV", "bfinstall61.quv.refused",
                                                  "bfinstall61.quv.refused-journal",
                                                  "bfinstall61.quv.refused-journal.set-aside-1"}));
        EXPECT_TRUE(FileBytes(aside + journals[0]) == journal);
        EXPECT_EQ(FileBytes(aside + journals[1]), "a journal set aside");
        {
            TDatabaseProbe probe(aside, Settings.DatabasePassword);
            const std::string text = probe.Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=121");
            EXPECT_NE(text.find("committed"), std::string::npos) << text;
        }
        for (const std::string& name : left)
            if (name != "DBTessaline.QUV")
                fs::remove(DataFile(name));
        Start();
    }
}

TEST_F(TwoCopies, AFileOfAnotherKindIsToldWithoutItsBytesAndALinkedUpdateFileIsNotFollowed)
{
    // The first bytes of other kinds of file, and what follows them.
    const std::vector<std::pair<const char*, std::string>> kinds{
        {"an SQLite database", std::string("SQLite format 3\0\x10\0\x01\x01\0@  ", 24) + std::string(4000, '\0')},
        {"a PNG picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(4000, '\x07')},
        {"a ZIP archive", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(4000, 'z')},
    };
    const std::string told = "it is not a file of Tessaline's data, but a file of another kind.";
    for (const auto& [kind, bytes] : kinds) {
        SCOPED_TRACE(kind);
        const std::string file = Other + "/offered";
        WriteFileBytes(file, bytes);
        TPackageInfo info;
        EXPECT_EQ(Caught([&] { InstallPackage(*DM, file, info, NoProgress()); }),
                  "The file " + file + " is not a Tessaline package: " + told);
        EXPECT_EQ(Caught([&] { OpenExchangeFile(*DM, QString::fromStdString(file), NoProgress()); }),
                  "The file " + file + " is not an export of Tessaline documents: " + told);
        EXPECT_EQ(Caught([&] { RestoreDatabase(*DM, QString::fromStdString(file), NoProgress()); }),
                  "The file " + file + " is not a Tessaline backup: " + told);
        EXPECT_EQ(FileBytes(file), bytes);
    }
    // An update file that is a link, to a file of data or of anything else,
    // is not followed: what it leads to is neither read nor quoted.
    const std::string secret = Other + "/secret";
    WriteFileBytes(secret, "root:$6$saltsaltsalt$hash:19000:0:99999:7:::\n");
    const std::string update = DataFile("bfinstall.quv");
    fs::create_symlink(secret, update);
    const std::string rows = DatabaseRows(DatabaseFile());
    ApplyDocumentUpdates(*DM);
    ASSERT_EQ(MessageTexts().size(), 1u);
    const std::string message = MessageTexts()[0];
    EXPECT_NE(message.find("it is not a file of data (it is a symbolic link)"), std::string::npos) << message;
    EXPECT_EQ(message.find("root"), std::string::npos) << message;
    EXPECT_EQ(FileBytes(secret), "root:$6$saltsaltsalt$hash:19000:0:99999:7:::\n");
    EXPECT_EQ(DatabaseRows(DatabaseFile()), rows);
}

// ---- a database kept through a link -------------------------------------------------

TEST_F(TwoCopies, ARestoreThroughALinkedDatabaseWritesWhereTheLinkLeads)
{
    const QString backup = QString::fromStdString(Other + "/monday.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    // The database moved to another folder, a link left in its place.
    Stop();
    const std::string kept = Other + "/kept/DBTessaline.QUV";
    fs::create_directories(Other + "/kept");
    fs::rename(DatabaseFile(), kept);
    fs::create_symlink(kept, DatabaseFile());
    Start();
    DM->OpenDocumentTables();
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES ('33 333 333 333', "
                                 "'After the backup')");
    ASSERT_EQ(Value("SELECT COUNT(*) FROM Companies WHERE CompaniesABN='33 333 333 333'"), "1");

    ASSERT_EQ(RestoreDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    EXPECT_TRUE(fs::is_symlink(DatabaseFile())) << "the link stays a link";
    EXPECT_EQ(fs::read_symlink(DatabaseFile()), kept);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Companies WHERE CompaniesABN='33 333 333 333'"), "0");
    Stop();
    EXPECT_EQ(TDatabaseProbe(kept).Count("Companies"), 2u) << "the restored data are where the link leads";
}

// ---- a backup beside another copy's commit ------------------------------------------

// A backup made while another copy commits waits for the commit to end:
// the backup never holds half of one.
TEST_F(TwoCopies, ABackupWaitsForTheCommitOfAnotherCopyAndHoldsNoHalfOfIt)
{
    // The other copy's commit under way, as a reader of the file meets it:
    // the database lock held (the fifth byte of the lock block) and the
    // header marked as being committed.
    constexpr off_t DatabaseLock = 356 + 4, CommitState = 42;
    const int fd = ::open(DatabaseFile().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = DatabaseLock;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    char idle = 0;
    ASSERT_EQ(::pread(fd, &idle, 1, CommitState), 1);
    const char marked = 1;
    ASSERT_EQ(::pwrite(fd, &marked, 1, CommitState), 1);
    bool ended = false;
    const auto endTheCommit = [&] {
        if (ended)
            return;
        ended = true;
        EXPECT_EQ(::pwrite(fd, &idle, 1, CommitState), 1);
        lock.l_type = F_UNLCK;
        EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    };
    TFakeClock clock;
    clock.OnSleep = endTheCommit;

    const QString backup = QString::fromStdString(Other + "/during.zxb");
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    endTheCommit();
    ::close(fd);
    EXPECT_FALSE(clock.Sleeps.empty()) << "the backup waited for the other copy's commit";
    TDatabaseProbe probe(backup.toStdString());
    EXPECT_FALSE(QUVDatabaseNeedsRepair(probe.Database)) << "the backup holds half a commit";
    EXPECT_EQ(probe.Count("Companies"), TDatabaseProbe(DatabaseFile()).Count("Companies"));
}

// ---- killed copies onto a chosen file ------------------------------------------------

bool IsPartRecord(const std::string& file)
{
    return file.ends_with(".copying");
}

class TwoCopiesPartFiles : public TwoCopies {
protected:
    void SetUp() override
    {
        TwoCopies::SetUp();
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                        "(:ABN, 121, 'Offer', :Text)",
                        {TSqlParam::Text("ABN", OurAbn), TSqlParam::Memo("Text", RtfText("Offer"))});
        const std::int32_t id = std::stoi(Value("SELECT UserDocsID FROM UserDocs WHERE UserDocsName='Offer'"));
        const QString backup = QString::fromStdString(Dir.Path("kept.zxb"));
        ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
        Works = {
            {"restore", Folder.toStdString(), "DBTessaline.QUV",
             [backup](TDMGeneral& dm) { RestoreDatabase(dm, backup, NoProgress()); }},
            {"backup", Other, "friday.zxb",
             [this](TDMGeneral& dm) {
                 BackupDatabase(dm, QString::fromStdString(Other + "/friday.zxb"), NoProgress());
             }},
            {"export", Other, "docs.zxd",
             [this, id](TDMGeneral& dm) {
                 ExportDocuments(dm, {id}, QString::fromStdString(Other + "/docs.zxd"));
             }},
        };
    }

    // Runs `work` in a child process on a data module of its own, with
    // `at` told of every operation of the file layer; whether the child was
    // killed (else it ended well).
    bool InChild(const std::function<void(TDMGeneral&)>& work, const TFileOperations::TAt& at)
    {
        Stop();
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            Start();
            DM->OpenDocumentTables();
            {
                const TFileOperations watch(at);
                work(*DM);
            }
            DM.reset();
            std::_Exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status))
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return false;
    }

    QStringList FilesOf(const std::string& folder) const
    {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
    }

    // Work that copies a file over another: its new file is made in `Folder`
    // and takes the name `Made` there.
    struct TCopyWork {
        const char* Name;
        std::string Folder;
        QString Made;
        std::function<void(TDMGeneral&)> Work;
        // Whether `file` is the work's new file.
        bool IsNewFile(const std::string& file) const
        {
            return file.ends_with(".part") && fs::canonical(fs::path(file).parent_path()) == fs::canonical(Folder);
        }
    };
    std::vector<TCopyWork> Works;

    const TCopyWork& Work(const std::string& name) const
    {
        const auto work = std::find_if(Works.begin(), Works.end(), [&](const TCopyWork& w) { return w.Name == name; });
        if (work == Works.end())
            throw std::logic_error("no work " + name);
        return *work;
    }

    // What a work killed left, changed into a case: the next start removes
    // what the record then names, or leaves it.
    struct TLeftoverCase {
        const char* Name;
        // Whether the case needs a file, folder or record of another user (root only).
        bool AnotherUser;
        // The moment the work is killed at.
        std::function<bool(os::FileOperation, const std::string& file, std::int64_t at)> KilledAt;
        // Changes what the work left and its record; what the record then names.
        std::function<std::string(const std::string& left, const std::string& record)> Change;
        bool Removed;
        // The record stays: what it names is there and it proves nothing,
        // or it is another user's about this user's file or folder.
        bool RecordLeft = false;
    };

    // Runs `work` killed as each case says: it leaves one name in `folder`
    // among `left` (of the kind `filters` says) and one record ending with
    // `suffix` beside the database, which the case changes before the next
    // start.
    void RunLeftoverCases(const TCopyWork& work, const std::string& folder, const QStringList& left,
                          QDir::Filters filters, const char* suffix, const std::vector<TLeftoverCase>& cases)
    {
        const QString data = Folder;
        const auto records = [&] { return FilesOf(data.toStdString()).filter(QLatin1String(suffix)); };
        const auto leftIn = [&] { return QDir(QString::fromStdString(folder)).entryList(left, filters); };
        int skipped = 0;
        for (const TLeftoverCase& c : cases) {
            SCOPED_TRACE(c.Name);
            if (c.AnotherUser && ::geteuid() != 0) {
                ++skipped;
                continue;
            }
            ASSERT_TRUE(InChild(work.Work, [&](os::FileOperation op, const std::string& file, std::int64_t at) {
                if (c.KilledAt(op, file, at))
                    ::raise(SIGKILL);
            }));
            ASSERT_EQ(leftIn().size(), 1);
            ASSERT_EQ(records().size(), 1);
            const std::string named =
                c.Change(folder + "/" + leftIn()[0].toStdString(), DataFile(records()[0].toStdString()));
            Start();
            EXPECT_EQ(fs::exists(fs::symlink_status(named)), !c.Removed);
            EXPECT_EQ(records().size(), c.RecordLeft ? 1 : 0);
            for (const QString& name : leftIn())
                fs::remove_all(folder + "/" + name.toStdString());
            for (const QString& record : records())
                fs::remove(DataFile(record.toStdString()));
        }
        if (skipped > 0)
            GTEST_SKIP() << skipped << " cases of another user's file, folder or record need root to make them";
    }

    // Gives `path` to a user other than the tests' (root only).
    static void GiveToAnotherUser(const std::string& path)
    {
        constexpr uid_t AnotherUser = 65534;
        ASSERT_EQ(::chown(path.c_str(), AnotherUser, AnotherUser), 0) << path;
    }
};

// While it lives, the file layer gives no birth time and no generation
// number, and, when `unnamed` is false, makes no file without a name, as
// many network shares do (for the children started meanwhile too).
class TNoFileBirth {
public:
    explicit TNoFileBirth(bool hidden, bool unnamed = true)
        : before_(os::HideFileBirth(hidden)), unnamedBefore_(os::HideUnnamedFiles(!unnamed))
    {
    }
    ~TNoFileBirth()
    {
        os::HideFileBirth(before_);
        os::HideUnnamedFiles(unnamedBefore_);
    }
    TNoFileBirth(const TNoFileBirth&) = delete;
    TNoFileBirth& operator=(const TNoFileBirth&) = delete;

private:
    bool before_;
    bool unnamedBefore_;
};

// A backup or an export killed at each step of its new file beside the
// chosen one, and a restore at each step of its new file beside the
// database (its scratch folder there too): the next start leaves nothing of
// it, in the chosen folder or beside the database, on a file system that
// gives a birth time, on one that gives none, and on one that gives none
// and makes no file without a name.
TEST_F(TwoCopiesPartFiles, WhatACopyKilledAtAnyStepOfItsNewFileLeftGoesAtTheNextStart)
{
    // What the copy did to its new file before the moment.
    struct TSeen {
        bool Truncated = false;
        bool Written = false;
    };
    struct TMoment {
        const char* Name;
        std::function<bool(const TCopyWork&, os::FileOperation, const std::string&, std::int64_t, const TSeen&)> At;
        // Whether the new file is there when the process dies.
        bool Made;
        // Only where the file system makes no file without a name (elsewhere
        // the file has none yet); there, the other moments leave what they
        // leave elsewhere.
        bool NamedAtOnce = false;
    };
    const std::vector<TMoment> moments{
        {"as its name is put on record",
         [](const TCopyWork&, os::FileOperation op, const std::string& file, std::int64_t at, const TSeen&) {
             return op == os::FileOperation::Write && IsPartRecord(file) && at == 0;
         },
         false},
        {"made under its name, empty, as its token is written past the copy's end",
         [](const TCopyWork& work, os::FileOperation op, const std::string& file, std::int64_t at,
            const TSeen& seen) {
             return op == os::FileOperation::Write && work.IsNewFile(file) && at > 0 && !seen.Written;
         },
         true, true},
        // The file has no name until its mark is on record.
        {"made, as it is marked on record",
         [](const TCopyWork&, os::FileOperation op, const std::string& file, std::int64_t at, const TSeen&) {
             return op == os::FileOperation::Write && IsPartRecord(file) && at > 0;
         },
         false},
        {"on record, as its first bytes are written",
         [](const TCopyWork& work, os::FileOperation op, const std::string& file, std::int64_t at, const TSeen&) {
             return op == os::FileOperation::Write && work.IsNewFile(file) && at == 0;
         },
         true},
        {"whole, as it is flushed",
         [](const TCopyWork& work, os::FileOperation op, const std::string& file, std::int64_t, const TSeen&) {
             return op == os::FileOperation::Flush && work.IsNewFile(file);
         },
         true},
        {"whole, its own bytes alone, as it takes the chosen name",
         [](const TCopyWork& work, os::FileOperation op, const std::string& file, std::int64_t, const TSeen& seen) {
             return op == os::FileOperation::Flush && work.IsNewFile(file) && seen.Truncated;
         },
         true},
    };
    const QString data = Folder;
    const auto foldersBeside = [&] {
        return QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    };
    struct TFileSystem {
        const char* Name;
        bool NoBirth, Unnamed;
    };
    for (const TFileSystem& system : {TFileSystem{"with birth times", false, true},
                                      TFileSystem{"no birth times", true, true},
                                      TFileSystem{"no birth times nor files without a name", true, false}}) {
        const TNoFileBirth births(system.NoBirth, system.Unnamed);
        for (const TCopyWork& work : Works) {
            for (const TMoment& moment : moments) {
                // Before the file is made, birth times tell nothing.
                if ((system.NoBirth && !moment.Made) || moment.NamedAtOnce == system.Unnamed)
                    continue;
                SCOPED_TRACE(std::string(work.Name) + ", killed " + moment.Name + ", " + system.Name);
                TSeen seen;
                ASSERT_TRUE(InChild(work.Work, [&](os::FileOperation op, const std::string& file, std::int64_t at) {
                    if (moment.At(work, op, file, at, seen))
                        ::raise(SIGKILL);
                    seen.Truncated |= op == os::FileOperation::Truncate && work.IsNewFile(file);
                    seen.Written |= op == os::FileOperation::Write && work.IsNewFile(file);
                }));
                const QStringList left = FilesOf(work.Folder).filter(QStringLiteral(".part"));
                EXPECT_EQ(left.size(), moment.Made ? 1 : 0) << left.join(' ').toStdString();
                Start();
                EXPECT_EQ(FilesOf(Other), QStringList{});
                EXPECT_EQ(FilesOf(Folder.toStdString()), QStringList{"DBTessaline.QUV"});
                EXPECT_EQ(foldersBeside(), QStringList{"other"});
            }
        }
    }
}

// The name a restore, a backup or an export first draws for its new file
// is taken by another file as the copy puts it on record: the copy makes
// its file under another name, and that file, as the copy ends or when the
// copy is killed there, is never removed by a start.
TEST_F(TwoCopiesPartFiles, ANameAnotherFileTookIsNeverRemoved)
{
    for (const TCopyWork& work : Works) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(work.Name) + (killed ? ", killed once the name is taken" : ", ending well"));
            const std::string taken = Dir.Path("taken.txt");
            WriteFileBytes(taken, "written once the record names it");
            const bool ended = !InChild(work.Work, [&, done = false](os::FileOperation op, const std::string& file,
                                                                      std::int64_t) mutable {
                if (done || op != os::FileOperation::Flush || !IsPartRecord(file))
                    return;
                done = true;
                // The record's second line is the name the copy makes next.
                std::istringstream record(FileBytes(file));
                std::string heading, partName;
                std::getline(record, heading);
                std::getline(record, partName);
                ASSERT_TRUE(partName.ends_with(".part")) << partName;
                fs::rename(taken, partName);
                if (killed)
                    ::raise(SIGKILL);
            });
            EXPECT_EQ(ended, !killed);
            EXPECT_FALSE(fs::exists(taken)) << "the name was never drawn";
            Start();
            DM->OpenDocumentTables();
            const QStringList parts = FilesOf(work.Folder).filter(QStringLiteral(".part"));
            ASSERT_EQ(parts.size(), 1) << parts.join(' ').toStdString();
            const std::string part = work.Folder + "/" + parts[0].toStdString();
            EXPECT_EQ(FileBytes(part), "written once the record names it");
            // A record of the taken name stays while that file is there.
            EXPECT_EQ(FilesOf(Folder.toStdString()).filter(QRegularExpression(QStringLiteral("\\.copying$"))).size(),
                      killed ? 1 : 0);
            fs::remove(part);
            Stop();
            Start();
            DM->OpenDocumentTables();
            EXPECT_EQ(FilesOf(Folder.toStdString()).filter(QRegularExpression(QStringLiteral("\\.(part|copying)$"))),
                      QStringList{});
            EXPECT_EQ(FilesOf(Other).filter(QStringLiteral(".part")), QStringList{});
            // The database is there whatever became of its restore.
            const std::string made = work.Folder + "/" + work.Made.toStdString();
            EXPECT_EQ(fs::exists(made), !killed || work.Folder != Other);
            if (work.Folder == Other)
                fs::remove(made);
        }
    }
}

// Records of a copy beside the database that the program did not write,
// or that name a file the copy did not leave: no start removes a file for
// them, in the data folder or anywhere else.
TEST_F(TwoCopiesPartFiles, ARecordWrittenByHandRemovesNoFile)
{
    Stop();
    const std::string letter = Other + "/letter.part";
    const std::string notes = DataFile("notes.part");
    const std::string empty = Other + "/empty.part";
    const std::string replaced = Other + "/replaced.part";
    WriteFileBytes(letter, "a letter");
    WriteFileBytes(notes, "notes");
    WriteFileBytes(empty, "");
    // A record of a file with its device and inode, another file put in its place since.
    WriteFileBytes(replaced, "the copy's");
    struct stat st {};
    ASSERT_EQ(::stat(replaced.c_str(), &st), 0);
    WriteFileBytes(Other + "/other", "put in its place");
    fs::rename(Other + "/other", replaced);
    const std::string heading = "Tessaline part file\n";
    // A record with a token the empty file's name does not carry.
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::vector<std::string> records{
        heading + letter + "\n", heading + notes + "\n", heading + empty + "\n",
        heading + replaced + "\n" + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n",
        heading + empty + "\ntoken " + token + "\n"};
    for (std::size_t i = 0; i < records.size(); ++i)
        WriteFileBytes(DatabaseFile() + "." + std::to_string(1000 + i) + ".copying", records[i]);
    Start();
    EXPECT_EQ(FileBytes(letter), "a letter");
    EXPECT_EQ(FileBytes(notes), "notes");
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(FileBytes(replaced), "put in its place");
    // The records stay while the files they name are there.
    EXPECT_EQ(FilesOf(Folder.toStdString()).filter(QRegularExpression(QStringLiteral("\\.copying$"))).size(), 5);
    for (const std::string& file : {letter, notes, empty, replaced})
        fs::remove(file);
    Stop();
    Start();
    EXPECT_EQ(FilesOf(Folder.toStdString()), QStringList{"DBTessaline.QUV"});
}

// What a backup killed as it began writing its new file left, changed as
// each case says: the next start removes the file only while it is the very
// file that the copy made, as its token or its mark on record shows, on a
// record this user may believe: his own (the file given to another user
// since, as the superuser's restore gives the database owner its new file,
// still goes), or the file's owner's (another member's killed backup). A
// record of another user's about this user's file, a file made at the name
// after the copy's file went (at its inode too), and files on a record of
// their device and inode alone (as older versions wrote it) stay, and so
// do their records while the files are there.
TEST_F(TwoCopiesPartFiles, AStartRemovesOnlyTheFileTheCopyMadeAsItsRecordMarksIt)
{
    const TCopyWork& backup = Work("backup");
    const auto writing = [&](os::FileOperation op, const std::string& file, std::int64_t at) {
        return op == os::FileOperation::Write && backup.IsNewFile(file) && at == 0;
    };
    // A record of `file` by its device and inode alone.
    const auto olderRecord = [](const std::string& record, const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        WriteFileBytes(record, "Tessaline part file\n" + file + "\n" + std::to_string(st.st_dev) + " " +
                                   std::to_string(st.st_ino) + "\n");
    };
    RunLeftoverCases(
        backup, Other, {QStringLiteral("*.part")}, QDir::Files, ".copying",
        {
            {"as the copy left them", false, writing, [](const std::string& part, const std::string&) { return part; },
             true},
            {"the file given to another user since", true, writing,
             [](const std::string& part, const std::string&) {
                 GiveToAnotherUser(part);
                 return part;
             },
             true},
            {"the record and the file another user's", true, writing,
             [](const std::string& part, const std::string& record) {
                 GiveToAnotherUser(part);
                 GiveToAnotherUser(record);
                 return part;
             },
             true},
            {"the record given to another user", true, writing,
             [](const std::string& part, const std::string& record) {
                 GiveToAnotherUser(record);
                 return part;
             },
             false, true},
            {"the file removed and another made at its name and inode", false, writing,
             [](const std::string& part, const std::string& record) {
                 fs::remove(part);
                 WriteFileBytes(part, "mine");
                 // The kernel gives a freed inode again when it will; the new
                 // file is made to have the old one's device and inode by
                 // writing them into the record, the rest of its mark kept.
                 struct stat made {};
                 EXPECT_EQ(::stat(part.c_str(), &made), 0);
                 const std::string text = FileBytes(record);
                 const std::size_t markAt = text.rfind('\n', text.size() - 2) + 1;
                 std::istringstream mark(text.substr(markAt));
                 std::string device, inode, rest;
                 EXPECT_TRUE(mark >> device >> inode && std::getline(mark, rest)) << text;
                 WriteFileBytes(record, text.substr(0, markAt) + std::to_string(made.st_dev) + " " +
                                            std::to_string(made.st_ino) + rest + "\n");
                 return part;
             },
             false, true},
            {"the copy's file on a record of its device and inode alone", false, writing,
             [&](const std::string& part, const std::string& record) {
                 olderRecord(record, part);
                 return part;
             },
             false, true},
            {"a file of this user's own, not the copy's, on a record of its device and inode alone", false, writing,
             [&](const std::string& part, const std::string& record) {
                 fs::remove(part);
                 const std::string letter = Other + "/letter.part";
                 WriteFileBytes(letter, "a letter");
                 olderRecord(record, letter);
                 return letter;
             },
             false, true},
        });
}

// A birth time may be as coarse as a tick of the clock, so that a file made
// at a freed inode within that tick has the birth time of the file before
// it: the generation number, where the file system gives one, tells them
// apart. A mark without a birth time proves nothing.
TEST(MadeMarks, OnlyTheWholeMarkWithABirthTimeNamesTheFileMade)
{
    const TTempDir dir;
    const std::string name = dir.Path("made.part");
    WriteFileBytes(name, "made");
    const os::TFile made = os::TFile::Open(name, os::OpenMode::ReadOnly);
    const std::string mark = MadeMark(made.Handle());
    std::istringstream fields(mark);
    std::string device, inode, born, generation;
    ASSERT_TRUE(fields >> device >> inode >> born >> generation) << mark;
    ASSERT_NE(born, "-") << "the file system gives no birth time";
    EXPECT_TRUE(HasMadeMark(made.Handle(), mark));
    EXPECT_FALSE(HasMadeMark(made.Handle(), device + " " + inode + " - " + generation));
    if (generation == "-")
        GTEST_SKIP() << "the file system gives no generation numbers";
    const std::string nextGeneration = std::to_string(std::stoull(generation) + 1);
    EXPECT_FALSE(HasMadeMark(made.Handle(), device + " " + inode + " " + born + " " + nextGeneration));
}

// What a restore killed in its scratch folder beside the database left,
// changed as each case says: the next start removes the folder only while
// it is the very folder that the restore made, as the token on record in
// its name and its marker show, or, killed before it was marked, while
// empty; on a record this user may believe: his own (the folder given to
// another user since still goes) or the folder's owner's. Another user's
// record about this user's folder, a folder that a record of its name
// alone (as older versions wrote it, or by hand) names, empty or not, older
// or newer than that record, and a folder without its marker that holds
// something stay, and so do their records while the folders are there.
TEST_F(TwoCopiesPartFiles, AStartRemovesOnlyTheScratchFolderTheWorkMadeAsItsRecordMarksIt)
{
    const auto copying = [](os::FileOperation op, const std::string& file, std::int64_t) {
        return op == os::FileOperation::Write && file.find("/Restore-") != std::string::npos;
    };
    const auto born = [](const std::string& path) {
        struct statx st {};
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st), 0) << path;
        return std::pair<std::int64_t, std::uint32_t>(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    };
    // A new record naming `name` alone, born after `older` (the clock's
    // tick may be coarse: written again until it is).
    const auto recordOfName = [&](const std::string& record, const std::string& name, const std::string& older) {
        for (int tries = 0; tries < 100000; ++tries) {
            fs::remove(record);
            WriteFileBytes(record, "Tessaline scratch folder\n" + name + "\n");
            if (born(record) > born(older))
                return;
        }
        ADD_FAILURE() << "the record is never born after " << older;
    };
    // A folder `name` of this user's own beside the database, holding the
    // file `holding` (unless empty), made before or after a record of its
    // name alone.
    const auto ownFolder = [&](const std::string& record, const std::string& name, const std::string& holding,
                               bool afterRecord) {
        const std::string folder = DataFile(name);
        if (afterRecord) {
            fs::remove(record);
            WriteFileBytes(record, "Tessaline scratch folder\n" + name + "\n");
        }
        fs::create_directories(folder);
        if (!holding.empty())
            WriteFileBytes(folder + "/" + holding, "mine");
        if (!afterRecord)
            recordOfName(record, name, folder);
        return folder;
    };
    // Removes the folder's marker, and what else it holds unless `keep`.
    const auto unmarked = [](bool keep) {
        return [keep](const std::string& folder, const std::string&) {
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                if (!keep || entry.path().filename().string().starts_with("Tessaline-"))
                    fs::remove_all(entry.path());
            return folder;
        };
    };
    const auto same = [](const std::string& folder, const std::string&) { return folder; };
    RunLeftoverCases(
        Work("restore"), Folder.toStdString(),
        {QStringLiteral("Restore-*"), QStringLiteral("Photos"), QStringLiteral("Empty")}, QDir::Dirs, ".scratch",
        {
            {"killed as the copy was written in it", false, copying, same, true},
            {"killed before it was marked, still empty", false, copying, unmarked(false), true},
            {"the folder given to another user since", true, copying,
             [](const std::string& folder, const std::string&) {
                 GiveToAnotherUser(folder);
                 return folder;
             },
             true},
            {"the record and the folder another user's", true, copying,
             [](const std::string& folder, const std::string& record) {
                 GiveToAnotherUser(folder);
                 GiveToAnotherUser(record);
                 return folder;
             },
             true},
            {"the record given to another user", true, copying,
             [](const std::string& folder, const std::string& record) {
                 GiveToAnotherUser(record);
                 return folder;
             },
             false, true},
            // The copy has no name until it is whole: a file in its place.
            {"its marker gone, a file in it", false, copying,
             [&](const std::string& folder, const std::string& record) {
                 unmarked(true)(folder, record);
                 WriteFileBytes(folder + "/DBTessaline.QUV", "a copy");
                 return folder;
             },
             false, true},
            {"the record of the folder's name alone, the copy in it", false, copying,
             [&](const std::string& folder, const std::string& record) {
                 recordOfName(record, fs::path(folder).filename().string(), folder);
                 return folder;
             },
             false, true},
            {"a folder of this user's own, on a record of its name alone", false, copying,
             [&](const std::string&, const std::string& record) {
                 return ownFolder(record, "Photos", "beach.jpg", false);
             },
             false, true},
            {"an empty folder of this user's own, older than a record of its name alone", false, copying,
             [&](const std::string&, const std::string& record) { return ownFolder(record, "Empty", "", false); },
             false, true},
            {"an empty folder of this user's own, made after a record of its name alone", false, copying,
             [&](const std::string&, const std::string& record) { return ownFolder(record, "Empty", "", true); },
             false, true},
        });
}

} // namespace
