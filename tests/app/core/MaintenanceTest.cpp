// Work on the main database as a whole (backup, restore, compaction),
// package installation, the preferences file, the start-up password and
// the change of business, on a data module started on a seeded folder.
#include "AppTestSupport.h"

#include "CompaniesSql.h"
#include "DatabaseMaintenance.h"
#include "FileFaults.h"
#include "Format.h"
#include "IniFile.h"
#include "PackagesSql.h"
#include "QUVSQLErrors.h"
#include "Preferences.h"
#include "StartupPassword.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>

namespace {

// The fixture seeds these two businesses. Where a test expects three companies, the third is the
// sample business, whose ABN is "0".
const std::string OurAbn = "11 111 111 111";
const std::string OtherAbn = "22 222 222 222";

// A disk that fills up as soon as a copy beside a file is written.
class TFullDisk final : public TObservingFileIO {
public:
    // The tests expect exactly 1 here: the work has to give up at the first refused write and not
    // go on to try the next chunk.
    int Refused = 0;

protected:
    // Only writes to names that end in ".part" fail. The engine's own writes to the database still
    // go through, so a test that uses this disk sees the copy fail and not the closing or
    // reopening of the database around it.
    void Before(const TQUVFileAccess& access) override
    {
        if (access.Kind == TQUVFileAccessKind::Write && access.FileName.ends_with(".part")) {
            ++Refused;
            // This is a plain system error, while the tests expect EMaintenanceError, so backup
            // and restore have to turn the one into the other before it reaches their caller.
            throw rtl::EOSError(ENOSPC, "No space left on device");
        }
    }
};

// Sorted by name, so that a result can be compared with a literal list. Folders are not listed,
// which keeps the sub-folder "other" out of a listing of the data folder.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Each test starts on a freshly seeded folder with "Mine" as the current business. PackageTest
// builds on the same start.
class MaintenanceTest : public TCoreFixture {
protected:
    void SetUp() override
    {
        StartWithBusinesses({{OurAbn, "Mine", 1}, {OtherAbn, "Theirs", 0}});
        // A fatal check, because the tests below read and write rows under OurAbn and would mean
        // nothing if another business were current.
        ASSERT_EQ(Context.BusinessABN, OurAbn);
        Other = QDir(Folder).filePath("other");
        QDir().mkpath(Other);
    }

    // Counts by walking the rows, so it needs a query that returns the rows themselves; SELECT
    // COUNT(*) would give 1 whatever the table holds. It takes over qryTemp2 and closes it, so it
    // must not be called while a test is still walking that query.
    std::size_t Count(const std::string& sql)
    {
        DM->ReopenQuery(DM->qryTemp2, sql);
        std::size_t n = 0;
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
            ++n;
        DM->qryTemp2.Close();
        return n;
    }

    // Fills only the number and the name. The tests use such a row as a marker written after a
    // backup: if it is gone, the backup's data has replaced the current data; if it is there, the
    // database was kept.
    void AddCompany(const std::string& abn, const std::string& name)
    {
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO Companies (CompaniesABN, CompaniesName) VALUES (:ABN, :Name)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name)});
    }

    // DB and the document tables are open, as every operation leaves them.
    void ExpectOpen()
    {
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->tabMasterDocs.Active());
        EXPECT_TRUE(DM->qryUserDocs.Active());
    }

    // Holds the backups and packages a test makes. It is apart from the database's own folder, so
    // leftovers of a copy can be looked for in each place separately.
    QString Other;
};

// The first date shows the padding: 5 March 2009 gives 05-03-09. The second shows that the day
// comes first, since 31 can be no month, and that the year keeps its last two digits, 2024
// becoming 24.
TEST(BackupName, IsTheDayWithTwoDigitFields)
{
    EXPECT_EQ(ProposedBackupName(QDate(2009, 3, 5)), "Tessaline Backup 05-03-09.zxb");
    EXPECT_EQ(ProposedBackupName(QDate(2024, 12, 31)), "Tessaline Backup 31-12-24.zxb");
}

TEST_F(MaintenanceTest, BackupChangeRestoreBringsTheBackedUpDataBack)
{
    const QString backup = Other + "/monday.zxb";
    TScriptedWorkProgress progress;
    ASSERT_EQ(BackupDatabase(*DM, backup, progress), TWorkResult::Done);
    ExpectOpen();
    // The copy is one stage measured in bytes. It has to report 0 first and the full size last,
    // and to end exactly once, so that a progress display starts empty, fills up and is closed.
    ASSERT_EQ(progress.Stages.size(), 1u);
    const TScriptedWorkProgress::TStage& copied = progress.Stages[0];
    EXPECT_EQ(copied.Unit, TProgressUnit::Bytes);
    EXPECT_EQ(copied.Whole, QFileInfo(backup).size());
    EXPECT_EQ(copied.Done.front(), 0);
    EXPECT_EQ(copied.Done.back(), copied.Whole);
    EXPECT_EQ(progress.Ended, 1);

    AddCompany("33 333 333 333", "Added after the backup");
    // The restored file does not mark this business selected any more.
    DM->ExecSQLText(DM->qryTemp, "UPDATE Companies SET CompaniesSelected=0");
    // The mark moves to the business that the backup does not know. After the restore the current
    // business no longer exists in the file, which forces a new choice instead of letting the old
    // one stand by luck.
    DM->ExecSQLText(DM->qryTemp, "UPDATE Companies SET CompaniesSelected=1 WHERE CompaniesABN=:ABN",
                    {TSqlParam::Text("ABN", "33 333 333 333")});
    MakeBusinessCurrent(*DM, {"33 333 333 333", "Added after the backup"}, false);
    ASSERT_EQ(RestoreDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    ExpectOpen();
    // The rows and the context are checked separately: the file could be the restored one while
    // the name, the number and the report variables in memory still belonged to the business that
    // is gone.
    EXPECT_EQ(Count("SELECT * FROM Companies WHERE CompaniesABN='33 333 333 333'"), 0u);
    EXPECT_EQ(Context.BusinessABN, OurAbn) << "the business is chosen again from the restored file";
    EXPECT_EQ(Context.BusinessName, "Mine");
    EXPECT_EQ(Context.ReportVariables["ABN"], "ABN: " + OurAbn);
    EXPECT_EQ(FilesIn(Other), QStringList{"monday.zxb"});
    // The copy is written under a name ending in ".part" beside its target, so a finished restore
    // may leave no such file in the data folder.
    EXPECT_EQ(FilesIn(Folder).filter(".part"), QStringList{});
}

// A restored database keeps the permissions of the file it replaced; a
// backup is the user's own, for him alone, whatever the older one it
// replaces allowed.
TEST_F(MaintenanceTest, ARestoredDatabaseKeepsThePermissionsOfTheFileItReplacedAndABackupIsPrivate)
{
    const QString backup = Other + "/monday.zxb";
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    const QString database = QString::fromStdString(DM->DB.DatabaseFileName());
    using P = QFileDevice;
    // Read by the group and others too, as a shared data folder's file is; and one for its owner alone.
    for (const QFileDevice::Permissions permissions :
         {P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther,
          P::ReadOwner | P::WriteOwner | P::ReadGroup | P::WriteGroup, P::ReadOwner | P::WriteOwner}) {
        // The three passes amount to the modes 0644, 0660 and 0600. The permissions are set anew
        // before each restore, so that each pass shows the mode carried over from the file being
        // replaced and not one left by the pass before.
        ASSERT_TRUE(QFile::setPermissions(database, permissions | P::ReadUser | P::WriteUser));
        ASSERT_EQ(RestoreDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
        ExpectOpen();
        // Qt also reports what the current user may do, as the separate User flags. They depend on
        // who runs the test, so they are masked out and only the owner, group and other flags are
        // compared.
        EXPECT_EQ(QFile::permissions(database) & ~(P::ReadUser | P::WriteUser | P::ExeUser), permissions)
            << "the restored file reads otherwise";
        // The old backup is first opened up to the same permissions, for example 0644. If the new
        // backup took over the mode of the file it replaces, as a restore does, the check for
        // owner-only access below would fail.
        ASSERT_TRUE(QFile::setPermissions(backup, permissions | P::ReadUser | P::WriteUser));
        ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
        EXPECT_EQ(QFile::permissions(backup) & ~(P::ReadUser | P::WriteUser | P::ExeUser),
                  P::ReadOwner | P::WriteOwner);
    }
}

TEST_F(MaintenanceTest, ACancelledCopyLeavesNoFileAndTheOldOneAsItWas)
{
    // Two targets, because cancelling has two duties: a name that did not exist must not appear,
    // and a file already there must keep its bytes. The second holds only if the old file is left
    // alone until the copy is complete.
    const QString fresh = Other + "/fresh.zxb";
    const QString existing = Other + "/existing.zxb";
    WriteFileBytes(existing.toStdString(), "an older backup");
    for (const QString& target : {fresh, existing}) {
        // Stopped at the start, and after the first chunk.
        for (int cancelAt : {1, 2}) {
            TScriptedWorkProgress progress;
            progress.CancelAt = cancelAt;
            EXPECT_EQ(BackupDatabase(*DM, target, progress), TWorkResult::Cancelled);
            ExpectOpen();
        }
    }
    EXPECT_EQ(FilesIn(Other), QStringList{"existing.zxb"});
    EXPECT_EQ(FileBytes(existing.toStdString()), "an older backup");

    // A cancelled restore keeps the current database.
    ASSERT_EQ(BackupDatabase(*DM, fresh, NoProgress()), TWorkResult::Done);
    // Added after the backup was made, so a restore that went through in spite of the cancel would
    // lose this row.
    AddCompany("44 444 444 444", "Kept");
    TScriptedWorkProgress cancelled;
    cancelled.CancelAt = 1;
    EXPECT_EQ(RestoreDatabase(*DM, fresh, cancelled), TWorkResult::Cancelled);
    ExpectOpen();
    EXPECT_EQ(Count("SELECT * FROM Companies WHERE CompaniesABN='44 444 444 444'"), 1u);
    EXPECT_EQ(FilesIn(Folder).filter(".part"), QStringList{});
}

TEST_F(MaintenanceTest, AFullDiskDuringTheCopyIsReportedAndLeavesNothingBehind)
{
    const QString existing = Other + "/existing.zxb";
    WriteFileBytes(existing.toStdString(), "an older backup");
    const QString backup = Other + "/good.zxb";
    // Made while the disk still takes writes, since the restore pass needs a sound source: its
    // failure must come from the copying and not from the file chosen.
    ASSERT_EQ(BackupDatabase(*DM, backup, NoProgress()), TWorkResult::Done);
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "backup");
        TFullDisk full;
        {
            // The fault ends with this inner block. The checks after it, and the second pass up to
            // its own scope, run on a working disk.
            TFileIOScope scope(full);
            if (restore)
                EXPECT_THROW(RestoreDatabase(*DM, backup, NoProgress()), EMaintenanceError);
            else
                EXPECT_THROW(BackupDatabase(*DM, existing, NoProgress()), EMaintenanceError);
        }
        EXPECT_EQ(full.Refused, 1);
        ExpectOpen();
    }
    EXPECT_EQ(FileBytes(existing.toStdString()), "an older backup");
    EXPECT_EQ(FilesIn(Other), (QStringList{"existing.zxb", "good.zxb"}));
    EXPECT_EQ(FilesIn(Folder).filter(".part"), QStringList{});
    // The two seeded businesses and the sample: the failed restore has cost no row.
    EXPECT_EQ(Count("SELECT * FROM Companies"), 3u);
}

TEST_F(MaintenanceTest, ARestoreOfAFileThatIsNoBackupIsRefusedAndChangesNothing)
{
    const std::string good = (Other + "/good.zxb").toStdString();
    // One sound backup is the source of most of the bad files below, so each of them differs from
    // a good one in a single respect.
    ASSERT_EQ(BackupDatabase(*DM, QString::fromStdString(good), NoProgress()), TWorkResult::Done);
    const std::string bytes = FileBytes(good);
    const std::string other = (Other + "/other-program.quv").toStdString();
    // Sound as a database, but without the program's tables, so opening it is not enough to accept
    // it. The next file is the reverse: it has a table of the right name but another password.
    WriteDatabase(other, {{"CREATE TABLE Notes (Text VARCHAR(20))", {}}});
    const std::string foreign = (Other + "/foreign.zxb").toStdString();
    WriteDatabase(foreign, {{"CREATE TABLE Companies (CompaniesABN VARCHAR(14))", {}}}, "another password");
    // File name and content. The cuts go from a third of the file down to a single missing byte,
    // so a check of the header alone would not catch them. The two header cases replace bytes
    // without changing the length (bytes 0 to 41, one new byte, then from 43 on), so the size
    // cannot give them away.
    const std::vector<std::pair<std::string, std::string>> files{
        {"text", "This is not a database."},
        {"empty", ""},
        {"truncated", bytes.substr(0, bytes.size() / 3)},
        {"truncated near the end", bytes.substr(0, bytes.size() * 9 / 10)},
        {"one byte short", bytes.substr(0, bytes.size() - 1)},
        {"damaged header", std::string(64, '\xff') + bytes.substr(64)},
        // The header's commit state (byte 42): left in the middle of a commit.
        {"not closed correctly", bytes.substr(0, 42) + '\x01' + bytes.substr(43)},
        // The header's format version (bytes 18 to 25, a double): 2.0, older than the program's.
        {"another version", bytes.substr(0, 18) + std::string("\0\0\0\0\0\0\0\x40", 8) + bytes.substr(26)},
    };
    // A sound backup of the program's own tables, but with no business in it.
    const std::string noBusiness = (Other + "/no-business.zxb").toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(good), QString::fromStdString(noBusiness)));
    // The structure stays complete and only the rows go. Such a file would leave the program no
    // business to make current after the restore.
    TDatabaseProbe(noBusiness).Exec("DELETE FROM Companies");
    std::vector<std::string> names{noBusiness};
    for (const auto& [name, content] : files) {
        names.push_back((Other + "/" + QString::fromStdString(name) + ".zxb").toStdString());
        WriteFileBytes(names.back(), content);
    }
    names.push_back(other);
    names.push_back(foreign);
    // Never written: a missing file has to end in the same kind of error as a damaged one.
    names.push_back((Other + "/missing.zxb").toStdString());
    AddCompany("55 555 555 555", "Kept");
    for (const std::string& name : names) {
        // Read anew for each file, so that a change made by one refused restore is reported under
        // that name and not again under those that follow. Comparing bytes is stricter than
        // counting rows: it also shows a file that was replaced by one with the same data.
        const std::string database = FileBytes(DatabaseFile());
        EXPECT_THROW(RestoreDatabase(*DM, QString::fromStdString(name), NoProgress()), EMaintenanceError) << name;
        ExpectOpen();
        EXPECT_EQ(FileBytes(DatabaseFile()), database) << name << ": the file was replaced";
        EXPECT_EQ(Count("SELECT * FROM Companies WHERE CompaniesABN='55 555 555 555'"), 1u) << name;
    }
    EXPECT_EQ(FileBytes(foreign).substr(0, 16), "QUVAR1ONDATABASE") << "the chosen file is only read";
}

TEST_F(MaintenanceTest, CompactionKeepsTheRowsAndShrinksTheFileAfterDeletes)
{
    // Text that does not compress, so that the rows take room in the file.
    std::uint32_t seed = 12345;
    // The seed starts from a fixed number, so the test writes the same texts on each run. 300
    // documents of 4000 characters come to about 1.2 million characters before the RTF is put
    // around them.
    const auto noise = [&seed] { return NoiseText(seed, 4000); };
    for (int i = 0; i < 300; ++i)
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                        "111, :Name, :Text)",
                        {TSqlParam::Text("ABN", OurAbn), TSqlParam::Text("Name", "Doc " + std::to_string(i)),
                         TSqlParam::Memo("Text", RtfText(noise()))});
    // Removes 299 of the 300 new documents. The one that stays shows that compaction keeps what is
    // still in use.
    DM->ExecSQLText(DM->qryTemp, "DELETE FROM UserDocs WHERE UserDocsName<>'Doc 7'");
    const std::size_t companies = Count("SELECT * FROM Companies");
    const std::size_t templates = Count("SELECT * FROM MasterDocs");
    // The size is taken with the database closed, here and after the compaction, so that both
    // figures are read in the same state. It is opened again at once because the compaction starts
    // from an open database.
    DM->DB.Close();
    const auto before = QFileInfo(QString::fromStdString(DatabaseFile())).size();
    DM->DB.Open();
    // Filled beforehand, so that a compaction which succeeds without clearing the text is noticed.
    std::string errors = "left over";
    CompactMainDatabase(*DM, errors);
    EXPECT_EQ(errors, "");
    ExpectOpen();
    EXPECT_EQ(Count("SELECT * FROM UserDocs WHERE UserDocsName='Doc 7'"), 1u);
    EXPECT_EQ(Count("SELECT * FROM Companies"), companies);
    EXPECT_EQ(Count("SELECT * FROM MasterDocs"), templates);
    DM->DB.Close();
    EXPECT_LT(QFileInfo(QString::fromStdString(DatabaseFile())).size(), before);
    DM->DB.Open();
    // A repair of a sound database must report nothing and, like the compaction, leave everything
    // open again.
    RepairMainDatabase(*DM, errors);
    EXPECT_EQ(errors, "");
    ExpectOpen();
}

// ---- packages ---------------------------------------------------------------------

class PackageTest : public MaintenanceTest {
protected:
    // The rows of each package table for the business, "table:rows".
    std::vector<std::string> Rows(const std::string& abn)
    {
        std::vector<std::string> counts;
        for (const auto& [table, column] :
             {std::pair{"Industries", "IndustryABN"}, {"Links", "LinkABN"}, {"Libraries", "LibABN"},
              {"IndustryMasterDocs", "IndMasterDocsABN"}, {"IndustryInfoDocs", "IndInfoDocsABN"}}) {
            // A missing table gives "-" and not 0. The query would fail on it, and the difference
            // lets a test notice that a refused package created tables even though it put no rows
            // in them.
            if (!DM->DB.TableExists(table)) {
                counts.push_back(std::string(table) + ":-");
                continue;
            }
            DM->ReopenQuery(DM->qryTemp2, std::string("SELECT * FROM ") + table + " WHERE " + column + "=:ABN",
                            {TSqlParam::Text("ABN", abn)});
            std::size_t n = 0;
            for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
                ++n;
            // Closed before the next table is read through the same query.
            DM->qryTemp2.Close();
            counts.push_back(std::string(table) + ":" + std::to_string(n));
        }
        return counts;
    }
    std::string Value(const std::string& sql)
    {
        DM->ReopenQuery(DM->qryTemp2, sql);
        const std::string value = DM->qryTemp2.Eof() ? "<none>" : DM->qryTemp2.Fields()[0].AsString();
        DM->qryTemp2.Close();
        return value;
    }
};

TEST_F(PackageTest, InstallThenTheSameVersionThenANewerOne)
{
    TPackageInfo info;
    const std::string v1 = WritePackage(Other, "v1.ndp", {});
    ASSERT_EQ(InstallPackage(*DM, v1, info, NoProgress()), TPackageInstall::Installed);
    EXPECT_EQ(info.Name, "Hospitality");
    EXPECT_FALSE(info.Library);
    EXPECT_EQ(Rows(OurAbn), (std::vector<std::string>{"Industries:1", "Links:1", "Libraries:2", "IndustryMasterDocs:2",
                                                     "IndustryInfoDocs:1"}));
    // The number given to the package in this database. The library rows carry it as LibPackID,
    // and it has to survive the update below, or they would point to a package that is no longer
    // there.
    const std::string packID = Value("SELECT IndustryID FROM Industries");
    EXPECT_EQ(Value("SELECT LibPackID FROM Libraries"), packID);
    EXPECT_EQ(Value("SELECT IndMasterDocsName FROM IndustryMasterDocs WHERE IndMasterDocsNumber=111"),
              "Hospitality form 0");
    EXPECT_TRUE(DM->HasIndustryPackage());
    // The connection to the package file must be closed again after the work, whether it succeeded
    // or, as a later test checks, failed.
    EXPECT_FALSE(DM->DBImport.Connected());
    ExpectOpen();
    ASSERT_EQ(ListPackages(*DM).size(), 1u);
    EXPECT_EQ(ListPackages(*DM)[0].Type, "Industry Package");

    // The same version again changes nothing.
    Statements.clear();
    // The list of statements was emptied just before, so it holds only what this call ran. Each
    // must begin with SELECT: rfind with position 0 gives 0 only when the text starts with the
    // word.
    EXPECT_EQ(InstallPackage(*DM, v1, info, NoProgress()), TPackageInstall::AlreadyInstalled);
    for (const TSqlStatement& s : Statements)
        EXPECT_EQ(s.Text.rfind("SELECT", 0), 0u) << s.Text;

    // A newer version replaces the rows under the same package number.
    const std::string v2 = WritePackage(Other, "v2.ndp", {.Version = "2';DROP TABLE Staff", .Documents = 3});
    // The version holds a quote and an SQL statement. It has to be stored letter for letter, with
    // table Staff still there afterwards, which shows that it travels as a value and not as part
    // of the SQL text.
    ASSERT_EQ(InstallPackage(*DM, v2, info, NoProgress()), TPackageInstall::Installed);
    // Three libraries and not five: the two of the first version are removed before the three new
    // ones count. The check on names ending in "v1.0" shows that they are really the new rows.
    EXPECT_EQ(Rows(OurAbn), (std::vector<std::string>{"Industries:1", "Links:1", "Libraries:3", "IndustryMasterDocs:3",
                                                     "IndustryInfoDocs:1"}));
    EXPECT_EQ(Value("SELECT IndustryID FROM Industries"), packID);
    EXPECT_EQ(Value("SELECT IndustryVersion FROM Industries"), "2';DROP TABLE Staff");
    EXPECT_EQ(Count("SELECT * FROM Libraries WHERE LibDocName LIKE '%v1.0'"), 0u);
    EXPECT_TRUE(DM->DB.TableExists("Staff"));
}

TEST_F(PackageTest, ALibraryPackageBringsLibrariesOnlyAndOtherBusinessesAreLeftAlone)
{
    TPackageInfo info;
    const std::string package = WritePackage(Other, "lib.ndp", {.Type = "1"});
    // The installation takes its business from the context, so setting the number is enough to
    // install for another business. The other one goes first, so that its rows are already there
    // when the same package is installed for ours.
    Context.BusinessABN = OtherAbn;
    ASSERT_EQ(InstallPackage(*DM, package, info, NoProgress()), TPackageInstall::Installed);
    EXPECT_TRUE(info.Library);
    Context.BusinessABN = OurAbn;
    // OtherAbn has the same name and version: it neither blocks nor is touched.
    ASSERT_EQ(InstallPackage(*DM, package, info, NoProgress()), TPackageInstall::Installed);
    // A library package fills two of the five tables. The counts are 0 and not "-", so the
    // installation makes the other tables too. Equal counts for both businesses show that the
    // second installation neither replaced nor doubled the rows of the first.
    for (const std::string& abn : {OurAbn, OtherAbn})
        EXPECT_EQ(Rows(abn), (std::vector<std::string>{"Industries:1", "Links:0", "Libraries:2",
                                                        "IndustryMasterDocs:0", "IndustryInfoDocs:0"}))
            << abn;
    EXPECT_EQ(ListPackages(*DM)[0].Type, "Library Package");
    // The package is listed, yet it does not count as an industry package: having a row in
    // Industries is not enough.
    EXPECT_FALSE(DM->HasIndustryPackage());
}

TEST_F(PackageTest, AFileThatIsNoPackageChangesNothing)
{
    const std::string good = WritePackage(Other, "good.ndp", {});
    const std::string bytes = FileBytes(good);
    // Describes itself properly, with its row in Industry, but has no Links table. The next file
    // has the Industry table without a row, so there is no name or version to read.
    const std::string noLinks = (Other + "/nolinks.ndp").toStdString();
    WriteDatabase(noLinks, {{"CREATE TABLE Industry (IndustryName VARCHAR(30), IndustryVersion VARCHAR(20), "
                             "IndustryLogo GRAPHIC, IndustryType VARCHAR(1))",
                             {}},
                            {"INSERT INTO Industry VALUES ('Half', '1', NULL, '0')", {}},
                            {"CREATE TABLE Libraries (LibDocName VARCHAR(20))", {}}});
    const std::string empty = (Other + "/empty.ndp").toStdString();
    WriteDatabase(empty, {{"CREATE TABLE Industry (IndustryName VARCHAR(30), IndustryVersion VARCHAR(20), "
                           "IndustryLogo GRAPHIC, IndustryType VARCHAR(1))",
                           {}}});
    const std::string foreign = (Other + "/foreign.ndp").toStdString();
    WriteDatabase(foreign, {{"CREATE TABLE Industry (IndustryName VARCHAR(30))", {}}}, "another password");
    std::vector<std::string> files{noLinks, empty, foreign, (Other + "/missing.ndp").toStdString()};
    for (const auto& [name, content] : {std::pair{"text", std::string("not a package")},
                                        {"truncated", bytes.substr(0, bytes.size() / 2)}}) {
        files.push_back((Other + "/" + name + ".ndp").toStdString());
        WriteFileBytes(files.back(), content);
    }
    // Taken before any attempt, and still the measure after each one, so whatever a refused file
    // leaves behind shows up, a newly created table included.
    const std::vector<std::string> none = Rows(OurAbn);
    for (const std::string& file : files) {
        TPackageInfo info;
        EXPECT_THROW(InstallPackage(*DM, file, info, NoProgress()), EPackageError) << file;
        EXPECT_EQ(Rows(OurAbn), none) << file;
        // The next file is opened through the same connection, so a failure must not leave it
        // attached to the bad one.
        EXPECT_FALSE(DM->DBImport.Connected());
        ExpectOpen();
    }
}

// ---- preferences, password and businesses ------------------------------------------------

TEST_F(MaintenanceTest, PreferencesRoundTripInTheBusinessesSection)
{
    // A letter outside ASCII and a blank, so that the path also tests how text is written to the
    // file and read back.
    Context.DocumentsFolder = Folder + "/Caf\u00e9 papers";
    Context.UseOutlook = false;
    Context.WarnOutlook = true;
    // A time is a fraction of the day: 14.5 / 24 is half past two in the afternoon, stored as
    // "2:30:00 PM". Having gone through text, it is compared below with a small tolerance and not
    // for equality.
    Context.AppointmentTime = 14.5 / 24;
    SavePreferences(Context);
    const ui::TIniFile file(Context.DataFile("preferences.ini"));
    EXPECT_EQ(file.ReadString("Mine", "AppTime", ""), "2:30:00 PM");
    EXPECT_EQ(file.ReadString("Mine", "UseOutlook", ""), "0");
    EXPECT_EQ(file.ReadString("Mine", "Warn", ""), "1");

    // A fresh context, given only what is needed to find the file and the section in it, so that
    // the values compared can come only from the file.
    TAppContext read;
    read.ProgramFolder = Context.ProgramFolder;
    read.BusinessName = "Mine";
    LoadPreferences(read);
    EXPECT_EQ(read.DocumentsFolder, Context.DocumentsFolder);
    EXPECT_FALSE(read.UseOutlook);
    EXPECT_TRUE(read.WarnOutlook);
    EXPECT_NEAR(read.AppointmentTime, 14.5 / 24, 1e-9);
}

TEST_F(MaintenanceTest, TheStartupPasswordIsStoredAsAHashOnly)
{
    EXPECT_FALSE(StartupPasswordSet(*DM));
    // The first password has quotes in it, which must not disturb the SQL. The second is set over
    // the first and must replace it in each row.
    for (const std::string typed : {"O'Brien's secret", "second"}) {
        WriteStartupPassword(*DM, typed);
        DM->ReopenQuery(DM->qryTemp2, "SELECT CompaniesPassword FROM Companies");
        std::size_t rows = 0;
        std::string first;
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next(), ++rows) {
            const std::string stored = DM->qryTemp2.FieldByName("CompaniesPassword").AsString();
            EXPECT_EQ(stored.find(typed), std::string::npos);
            EXPECT_TRUE(IsStartupPasswordHash(stored));
            if (rows == 0)
                first = stored;
            // One hash has to be written to all the rows. Whichever business is read when the
            // program starts, the same password then fits.
            EXPECT_EQ(stored, first) << "every business keeps the same hash";
        }
        EXPECT_TRUE(CheckStartupPassword(typed, first));
        DM->qryTemp2.Close();
        EXPECT_EQ(rows, 3u);
        EXPECT_TRUE(StartupPasswordSet(*DM));
    }
    // No value takes the password away: the column becomes NULL in each row, which is what the
    // count below looks for.
    WriteStartupPassword(*DM, std::nullopt);
    EXPECT_FALSE(StartupPasswordSet(*DM));
    EXPECT_EQ(Count("SELECT * FROM Companies WHERE CompaniesPassword IS NULL"), 3u);
}

TEST_F(MaintenanceTest, MakingABusinessCurrentMarksItButNeverTheSample)
{
    // Returns a list and not one number, so that a mark left on the former business is noticed as
    // well as a missing one.
    const auto selected = [&] {
        DM->ReopenQuery(DM->qryTemp2, "SELECT CompaniesABN FROM Companies WHERE CompaniesSelected=1");
        std::vector<std::string> abns;
        for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next())
            abns.push_back(DM->qryTemp2.Fields()[0].AsString());
        DM->qryTemp2.Close();
        return abns;
    };
    ASSERT_EQ(ListCompanies(*DM).size(), 3u);
    MakeBusinessCurrent(*DM, *FindCompany(*DM, OtherAbn), true);
    EXPECT_EQ(Context.BusinessName, "Theirs");
    EXPECT_EQ(Context.ReportVariables["BUSINESSNAME"], "Theirs");
    EXPECT_EQ(selected(), std::vector<std::string>{OtherAbn});
    EXPECT_TRUE(DM->qryUserDocs.Active());
    // The sample becomes the current business in the context, but the mark in the table stays
    // where it was, on the business chosen before it, even though marking was asked for.
    MakeBusinessCurrent(*DM, *FindCompany(*DM, "0"), true);
    EXPECT_EQ(Context.BusinessABN, "0");
    EXPECT_EQ(selected(), std::vector<std::string>{OtherAbn});
    EXPECT_FALSE(FindCompany(*DM, "99"));

    ASSERT_TRUE(SampleBusinessExists(*DM));
    const std::size_t staff = Count("SELECT * FROM Staff");
    const std::size_t sampleStaff = Count("SELECT * FROM Staff WHERE StaffABN='0'");
    // Without staff of its own, the sample could be deleted with its staff forgotten and the
    // subtraction below would still come out right.
    ASSERT_GT(sampleStaff, 0u);
    DeleteSampleBusiness(*DM);
    EXPECT_FALSE(SampleBusinessExists(*DM));
    EXPECT_EQ(Count("SELECT * FROM Staff"), staff - sampleStaff);
    EXPECT_EQ(Count("SELECT * FROM Companies"), 2u);
}

} // namespace

// A repair that continued a table's AUTOINC counters lost no row: the
// maintenance window reports it as a success. What was lost beside it is
// still told, line for line.
TEST(RepairLossesTest, CountersContinuedAreNoLossAndWhatWasLostStays)
{
    // Built from the engine's own message texts, so the test follows their wording if it changes.
    const std::string continued = rtl::Format(SQUVRepairCountersContinued, {"Staff, Reminders"});
    const std::string lost = "Cannot read a record of table 'Staff'";
    const std::string notRecovered = rtl::Format(SQUVRepairTablesLost, {"Staff"});
    EXPECT_EQ(RepairLosses(""), "");
    EXPECT_EQ(RepairLosses(continued), "");
    EXPECT_EQ(RepairLosses(continued + "\r\n"), "");
    // The line about the counters goes together with its line break, leaving exactly one break
    // between the two losses, whose order and wording stay as they were.
    EXPECT_EQ(RepairLosses(lost + "\r\n" + continued + "\r\n" + notRecovered), lost + "\r\n" + notRecovered);
    EXPECT_EQ(RepairLosses(lost), lost);
}
