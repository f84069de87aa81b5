// Two copies of the program on one data folder (the other one a process of
// its own), and files the user offers: work that replaces the database's
// file is refused in the user's words while another copy has it open; a
// package, an update file or an import that two copies make at the same
// time is made once; an offered file is never written, whatever lies beside
// it; a file of another kind is told without its bytes; a database kept
// through a link is restored where the link leads; what a killed backup or
// export left in the chosen folder goes at the next start.
#include "AppTestSupport.h"

#include "DatabaseMaintenance.h"
#include "DocumentExchange.h"
#include "FakeClock.h"
#include "FileFaults.h"
#include "ForeignFiles.h"
#include "LittleEndian.h"
#include "MachineErrors.h"
#include "PackagesSql.h"
#include "QUVCommitJournal.h"
#include "QUVCompression.h"
#include "QUVDatabaseCopy.h"
#include "UpdateFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

const std::string OurAbn = "11 111 111 111";

std::string Caught(const std::function<void()>& work)
{
    try {
        work();
        return "done";
    } catch (const std::exception& e) {
        return e.what();
    }
}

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
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        TDatabaseProbe file(exported, Settings.DatabasePassword);
        TKillAfterJournal kill(exported);
        const TFileIOScope scope(kill);
        file.Database.StartTransaction();
        file.Exec("INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                  "('99 999 999 999', 121, 'Doc 3', :Text)",
                  {TSqlParam::Memo("Text", RtfText("Doc 3"))});
        file.Database.Commit(true);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the commit was killed inside";
    ASSERT_TRUE(fs::exists(journal));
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

// Ends the process as the new file beside the chosen one is flushed: it
// is whole, but not yet in the chosen file's place.
class TKillBeforeRename final : public TObservingFileIO {
protected:
    void Before(const TQUVFileAccess& access) override
    {
        if (access.Kind == TQUVFileAccessKind::Flush && access.FileName.ends_with(".part"))
            ::raise(SIGKILL);
    }
};

TEST_F(TwoCopies, WhatAKilledBackupOrExportLeftInTheChosenFolderGoesAtTheNextStart)
{
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                    "121, 'Offer', :Text)",
                    {TSqlParam::Text("ABN", OurAbn), TSqlParam::Memo("Text", RtfText("Offer"))});
    const std::int32_t id = std::stoi(Value("SELECT UserDocsID FROM UserDocs WHERE UserDocsName='Offer'"));
    const std::vector<std::pair<const char*, std::function<void(TDMGeneral&)>>> works{
        {"backup",
         [&](TDMGeneral& dm) { BackupDatabase(dm, QString::fromStdString(Other + "/friday.zxb"), NoProgress()); }},
        {"export", [&](TDMGeneral& dm) { ExportDocuments(dm, {id}, QString::fromStdString(Other + "/docs.zxd")); }},
    };
    for (const auto& [name, work] : works) {
        SCOPED_TRACE(name);
        Stop();
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            Start();
            DM->OpenDocumentTables();
            TKillBeforeRename kill;
            const TFileIOScope scope(kill);
            work(*DM);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "killed before its file took the chosen name";
        const QStringList left = QDir(QString::fromStdString(Other)).entryList(QDir::Files);
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        EXPECT_TRUE(left[0].endsWith(".part"));
        Start();
        EXPECT_EQ(QDir(QString::fromStdString(Other)).entryList(QDir::Files), QStringList{});
        EXPECT_EQ(QDir(Folder).entryList(QDir::Files), QStringList{"DBTessaline.QUV"});
    }
}

} // namespace
