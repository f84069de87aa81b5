// Files from outside fed through the routines the windows call, on a fresh
// copy of the delivered database: an update file applied at start-up, a
// package installed, an export of documents opened and a backup restored.
// Each file is checked for the tables and columns the step reads by type
// and size, refused when it is the main database itself, and read with its
// progress counted and a Cancel; whatever is refused or cancelled leaves
// the main database as it was.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "DatabaseMaintenance.h"
#include "DocumentExchange.h"
#include "PackagesSql.h"
#include "StaffReports.h"
#include "StaffSql.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using TStatements = std::vector<std::pair<std::string, TSqlParams>>;

// Every occurrence of `from` in each statement replaced by `to`.
TStatements Changed(TStatements statements, const std::vector<std::pair<std::string, std::string>>& changes)
{
    // Changes are applied in the order given, each to the text the earlier ones left. The search
    // goes on behind the inserted text, so a `to` that contains its `from` is not replaced again.
    // A `from` that does not occur leaves the statement as it is without notice, and an empty one
    // would loop without end. Bound parameters are not touched.
    for (auto& [sql, params] : statements)
        for (const auto& [from, to] : changes)
            for (std::size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
                sql.replace(at, from.size(), to);
    return statements;
}

// An industry package as delivered, its values written out in the text so
// that a case can change a column's type and its values together.
TStatements Package(int libraries = 1)
{
    // Tests pass pieces of these literals to Changed, such as "0, 111," and "'Bakery'", which must
    // match to the letter. A change of wording or spacing here has to be made there too, or the
    // case silently offers an unchanged package.
    TStatements statements{
        {"CREATE TABLE Industry (IndustryName VARCHAR(30), IndustryVersion VARCHAR(20), IndustryLogo GRAPHIC, "
         "IndustryType VARCHAR(1))",
         {}},
        {"INSERT INTO Industry VALUES ('Bakery', '1.0', NULL, '0')", {}},
        {"CREATE TABLE Libraries (LibSubCategoryID INTEGER, LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, "
         "LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), LibDocText FORMATTEDMEMO)",
         {}},
        {"CREATE TABLE Links (LinkDescription VARCHAR(50), LinkURL VARCHAR(150))", {}},
        {"INSERT INTO Links VALUES ('Award', 'https://example.org/award')", {}},
        {"CREATE TABLE MasterDocs (MasterDocsSubCategoryID INTEGER, MasterDocsSubCategoryID2 INTEGER, "
         "MasterDocsNumber INTEGER, MasterDocsType CHAR(1), MasterDocsName CHAR(255), MasterDocsText FORMATTEDMEMO, "
         "MasterDocsSavePDF LOGICAL)",
         {}},
        {"INSERT INTO MasterDocs VALUES (1, 0, 111, 'M', 'Bakery form', '{\\rtf1 form text}', TRUE)", {}},
        {"CREATE TABLE InfoDocs (InfoDocsNumber INTEGER, InfoDocsType CHAR(1), InfoDocsName CHAR(255), "
         "InfoDocsText FORMATTEDMEMO)",
         {}},
        {"INSERT INTO InfoDocs VALUES (1, 'O', 'Recruiting Staff', '{\\rtf1 overview text}')", {}},
    };
    // Rows go in at position 3, right behind the CREATE TABLE of Libraries at index 2; a statement
    // added ahead of it would shift this. As they share the position, the last one made comes
    // first: with 40, "Kitchen sheet 39" is inserted before "Kitchen sheet 0".
    for (int i = 0; i < libraries; ++i)
        statements.insert(statements.begin() + 3,
                          {"INSERT INTO Libraries VALUES (1, 0, 5, 'Kitchen', :Name, '{\\rtf1 sheet text}')",
                           {TSqlParam::Text("Name", "Kitchen sheet " + std::to_string(i))}});
    return statements;
}

// An export of documents as the program writes it.
TStatements Export(int documents = 1)
{
    // The id is AUTOINC, so the inserts leave it out and the engine numbers the rows. The test of
    // shared and missing ids builds a table with an INTEGER id instead.
    TStatements statements{{"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, "
                            "UserDocsName CHAR(255), UserDocsText FORMATTEDMEMO)",
                            {}}};
    for (int i = 0; i < documents; ++i)
        statements.push_back({"INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                              "('99 999 999 999', 121, :Name, '{\\rtf1 offer text}')",
                              {TSqlParam::Text("Name", "LOO: Jane " + std::to_string(i))}});
    return statements;
}

// "bfinstall.quv": every row it reads, the texts of the type given ("1234"
// as the value of an INTEGER text, RTF otherwise).
TStatements DocumentUpdateOfType(const std::string& textType)
{
    // A number must stand bare and a text in quotes, or the INSERT itself would fail. For "page
    // 13" this gives '{\rtf1 page 13}' with FORMATTEDMEMO or MEMO, and 1234 with INTEGER, where
    // the words are dropped.
    const auto value = [&](const std::string& text) {
        return textType == "INTEGER" ? "1234" : "'{\\rtf1 " + text + "}'";
    };
    TStatements statements{{"CREATE TABLE UserDocs (UserDocsNumber INTEGER, UserDocsText " + textType + ")", {}},
                           {"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText " + textType + ")", {}}};
    // Nine template rows here and eight pages below make the 17 rows that the progress test
    // expects as 9 + 8. A change to either list needs that sum changed.
    for (int n : {500, 332, 116, 122, 121, 224, 251, 321, 324})
        statements.push_back({"INSERT INTO UserDocs VALUES (" + std::to_string(n) + ", " +
                                  value("template " + std::to_string(n)) + ")",
                              {}});
    for (int id : {1, 4, 11, 12, 13, 14, 16, 17})
        statements.push_back(
            {"INSERT INTO InfoDocs VALUES (" + std::to_string(id) + ", " + value("page " + std::to_string(id)) + ")",
             {}});
    return statements;
}

// The kinds a user picks in a window, handed to Offer. Update files are not among them, as the
// program finds those by name when it starts.
enum class TKind { Package, Export, Backup };

// Two roads lead a file into the program. Offer passes a chosen file to the routine for its kind
// and turns the outcome, a refusal included, into a string. ApplyAtStart lays down an update file,
// starts the program and returns the messages. The tests compare the exact wording, and the bytes
// of the main database with those read beforehand. Those bytes must be read once the offered file
// is built, so that its making does not count as a change.
class ForeignFilesTest : public TCoreFixture {
protected:
    void SetUp() override
    {
        StartAsTheMainWindowLeavesIt();
        fs::create_directories(Home());
    }

    std::string Home(const std::string& name = {}) const { return Dir.Path("home/" + name); }

    std::string Write(const std::string& name, const TStatements& statements)
    {
        const std::string path = Home(name);
        // A file of that name from an earlier case goes first, so that the CREATE TABLE statements
        // meet no existing tables. The program's own password is used, so a refusal is about the
        // content and not the key.
        fs::remove(path);
        WriteDatabase(path, statements, Settings.DatabasePassword);
        return path;
    }

    // A backup of the main database as it is, changed by `statements`.
    std::string Backup(const std::string& name, const TStatements& statements = {})
    {
        const std::string path = Home(name);
        // Made by the program's own backup routine, so the data module has to be running. The
        // changes then go to the copy alone, through a probe that is gone when the caller gets the
        // path. EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_EQ(BackupDatabase(*DM, QString::fromStdString(path), NoProgress()), TWorkResult::Done);
        TDatabaseProbe probe(path, Settings.DatabasePassword);
        for (const auto& [sql, params] : statements)
            probe.Exec(sql, params);
        return path;
    }

    // For comparisons after a cancelled write, which may have altered the bytes of the file but
    // must have left its tables and rows alone.
    std::string AllRows() { return DatabaseRows(DatabaseFile(), Settings.DatabasePassword); }

    // The file offered where the window offers it: "done", "cancelled",
    // "already installed", or the error's text.
    std::string Offer(TKind kind, const std::string& file, TWorkProgress& progress = NoProgress())
    {
        const auto done = [](TWorkResult result) { return result == TWorkResult::Done ? "done" : "cancelled"; };
        // The routines refuse by throwing, and the exception's text is the message to compare. One
        // string comparison thus covers success and refusal, and an unexpected error shows its own
        // words in the failure.
        try {
            switch (kind) {
            case TKind::Package: {
                TPackageInfo info;
                switch (InstallPackage(*DM, file, info, progress)) {
                case TPackageInstall::Installed:
                    return "done";
                case TPackageInstall::AlreadyInstalled:
                    return "already installed";
                case TPackageInstall::Cancelled:
                    return "cancelled";
                }
                return "?";
            }
            case TKind::Export:
                return done(OpenExchangeFile(*DM, QString::fromStdString(file), progress));
            case TKind::Backup:
                return done(RestoreDatabase(*DM, QString::fromStdString(file), progress));
            }
        } catch (const std::exception& e) {
            return e.what();
        }
        return "?";
    }

    // The first half of a refusal, which differs by kind. The tests append the reason, and the
    // file is named by the same path that was given to Offer.
    static std::string Refusal(TKind kind, const std::string& file)
    {
        switch (kind) {
        case TKind::Package:
            return "The file " + file + " is not a Tessaline package: ";
        case TKind::Export:
            return "The file " + file + " is not an export of Tessaline documents: ";
        case TKind::Backup:
            return "The file " + file + " is not a Tessaline backup: ";
        }
        return {};
    }

    // Places the update file where the start finds it, then starts and
    // stops the program; the messages it showed.
    std::vector<std::string> ApplyAtStart(const std::string& name, const TStatements& statements)
    {
        // The program must be stopped while the file is laid down, as it looks for update files
        // when starting. Messages are cleared so that just this start's are returned, and the
        // closing Stop leaves the main database at rest for a comparison of bytes. Callers may
        // have stopped the program already, so Stop has to bear being called twice.
        Stop();
        WriteDatabase(DataFile(name), statements, Settings.DatabasePassword);
        Services.FakeMessages.Shown.clear();
        Start();
        Stop();
        return MessageTexts();
    }

    std::string UpdateRefusal(const std::string& name) const
    {
        return "The update file \"" + DataFile(name) + "\" was not applied: ";
    }
    // The end of the refusal of an update file moved aside to `aside`.
    std::string MovedTo(const std::string& aside) const
    {
        // `aside` is a bare file name: the update file's with ".refused", or with ".2.refused"
        // when the first is taken.
        return "\nNothing was changed; the file was moved to \"" + DataFile(aside) + "\".";
    }
};

// ---- columns of another type or size ---------------------------------------------------

TEST_F(ForeignFilesTest, AnUpdateFileWithColumnsOfAnotherTypeIsRefusedNamingTheTableAndColumn)
{
    struct TCase {
        std::string File;
        TStatements Statements;
        std::string Why;
    };
    // The declared type decides, not the values: 121 would fit an INTEGER, yet a LARGEINT column
    // is refused because it can hold numbers that would not. Likewise '121' in a VARCHAR is not
    // converted. The values suit the types the file declares, so that the file itself can be
    // built.
    const std::vector<TCase> cases{
        {"bfinstall.quv", DocumentUpdateOfType("INTEGER"),
         "its table UserDocs, column UserDocsText, is INTEGER where the program reads FORMATTEDMEMO."},
        {"hrupdate.quv",
         {{"CREATE TABLE Custom (CustomLogo INTEGER, CustomAbout GRAPHIC, CustomDemo BLOB)", {}},
          {"INSERT INTO Custom VALUES (1234, NULL, NULL)", {}}},
         "its table Custom, column CustomLogo, is INTEGER where the program reads GRAPHIC."},
        {"bfinstall61.quv",
         {{"CREATE TABLE MasterDocs (MasterDocsNumber VARCHAR(10), MasterDocsText FORMATTEDMEMO)", {}},
          {"INSERT INTO MasterDocs VALUES ('121', 'new 121')", {}},
          {"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)", {}},
          {"INSERT INTO InfoDocs VALUES (14, 'new page 14')", {}}},
         "its table MasterDocs, column MasterDocsNumber, is VARCHAR(10) where the program reads INTEGER."},
        {"bfinstall62.quv",
         {{"CREATE TABLE MasterDocs (MasterDocsNumber LARGEINT, MasterDocsText FORMATTEDMEMO)", {}},
          {"INSERT INTO MasterDocs VALUES (121, 'new 121')", {}},
          {"CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB)", {}},
          {"INSERT INTO Custom VALUES (NULL, NULL, NULL)", {}}},
         "its table MasterDocs, column MasterDocsNumber, is LARGEINT, larger than the INTEGER the program keeps."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        // Stopped before the bytes are read, so that they are the file as the last run left it and
        // the comparison below sees what this update did.
        Stop();
        const std::string before = FileBytes(DatabaseFile());
        EXPECT_EQ(ApplyAtStart(c.File, c.Statements),
                  std::vector<std::string>{UpdateRefusal(c.File) + c.Why + MovedTo(c.File + ".refused")});
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_FALSE(fs::exists(DataFile(c.File)));
        EXPECT_TRUE(fs::exists(DataFile(c.File + ".refused")));
        // Left behind, it would push a later refused file of the same name to a numbered name, and
        // the expected message would no longer match.
        fs::remove(DataFile(c.File + ".refused"));
    }
    // A text kept as MEMO rather than FORMATTEDMEMO holds the same text, and is taken.
    EXPECT_EQ(ApplyAtStart("bfinstall.quv", DocumentUpdateOfType("MEMO")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(DataFile("bfinstall.quv")));
    // One of the nine template rows is looked up in the main database, to show that the texts were
    // taken over and the file was not merely consumed.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                  .Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=332"),
              "{\\rtf1 template 332}");
}

TEST_F(ForeignFilesTest, APackageExportOrBackupWithColumnsOfAnotherTypeOrSizeIsRefusedAndChangesNothing)
{
    // Fits the VARCHAR(2000) the backup declares but is far beyond the 100 characters of the
    // program's own column.
    const std::string name(1900, 'N');
    struct TCase {
        TKind Kind;
        std::string Label;
        std::function<std::string()> Make;
        std::string Why;
    };
    // Make is called in the loop and not here, since a backup copies the main database as it is at
    // that moment. Where a type changes, the value changes with it: a quoted text would not go
    // into an INTEGER column while the file is built. Packages and exports are held to the layout
    // the program reads, backups to the program's own columns, hence the two wordings.
    const std::vector<TCase> cases{
        {TKind::Package, "texts as integers",
         [&] {
             return Write("int.ndp", Changed(Package(), {{"LibDocText FORMATTEDMEMO", "LibDocText INTEGER"},
                                                         {"'{\\rtf1 sheet text}'", "1234"}}));
         },
         "its table Libraries, column LibDocText, is INTEGER where the program reads FORMATTEDMEMO."},
        {TKind::Package, "numbers as text",
         [&] {
             return Write("text.ndp", Changed(Package(), {{"MasterDocsNumber INTEGER", "MasterDocsNumber VARCHAR(5)"},
                                                          {"0, 111,", "0, '111',"}}));
         },
         "its table MasterDocs, column MasterDocsNumber, is VARCHAR(5) where the program reads INTEGER."},
        {TKind::Package, "a picture as a memo",
         [&] { return Write("memo.ndp", Changed(Package(), {{"IndustryLogo GRAPHIC", "IndustryLogo MEMO"}})); },
         "its table Industry, column IndustryLogo, is MEMO where the program reads GRAPHIC."},
        {TKind::Package, "a wider address",
         [&] { return Write("wide.ndp", Changed(Package(), {{"LinkURL VARCHAR(150)", "LinkURL VARCHAR(300)"}})); },
         "its table Links, column LinkURL, is VARCHAR(300), wider than the 150 characters the program keeps."},
        {TKind::Export, "texts as integers",
         [&] {
             return Write("int.zxd", Changed(Export(), {{"UserDocsText FORMATTEDMEMO", "UserDocsText INTEGER"},
                                                        {"'{\\rtf1 offer text}'", "1234"}}));
         },
         "its table Export, column UserDocsText, is INTEGER where the program reads FORMATTEDMEMO."},
        {TKind::Export, "a wider name",
         [&] { return Write("wide.zxd", Changed(Export(), {{"UserDocsName CHAR(255)", "UserDocsName CHAR(400)"}})); },
         "its table Export, column UserDocsName, is CHAR(400), wider than the 255 characters the program keeps."},
        {TKind::Backup, "a long business name in a wider column",
         [&] {
             return Backup("long.zxb", {{"ALTER TABLE Companies DROP COLUMN CompaniesName", {}},
                                        {"ALTER TABLE Companies ADD (CompaniesName VARCHAR(2000))", {}},
                                        {"UPDATE Companies SET CompaniesName=:Name", {TSqlParam::Text("Name", name)}}});
         },
         "its table Companies, column CompaniesName, is VARCHAR(2000) where the program's is VARCHAR(100)."},
        {TKind::Backup, "a password as an integer",
         [&] {
             return Backup("password.zxb", {{"ALTER TABLE Companies DROP COLUMN CompaniesPassword", {}},
                                            {"ALTER TABLE Companies ADD (CompaniesPassword INTEGER)", {}},
                                            {"UPDATE Companies SET CompaniesPassword=1234", {}}});
         },
         "its table Companies, column CompaniesPassword, is INTEGER where the program's is VARCHAR(255)."},
        {TKind::Backup, "staff dates as text",
         [&] {
             return Backup("staff.zxb", {{"ALTER TABLE Staff DROP COLUMN StaffStartDate", {}},
                                         {"ALTER TABLE Staff ADD (StaffStartDate VARCHAR(10))", {}}});
         },
         "its table Staff, column StaffStartDate, is VARCHAR(10) where the program's is DATE."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string file = c.Make();
        // Read after Make, because making a backup works on the open main database; the comparison
        // is to show the effect of the refusal alone.
        const std::string before = FileBytes(DatabaseFile());
        EXPECT_EQ(Offer(c.Kind, file), Refusal(c.Kind, file) + c.Why);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        // A refusal must also leave the program ready for work: still connected, its documents
        // query open, and the import connection closed so that it does not hold on to the chosen
        // file.
        EXPECT_TRUE(DM->DB.Connected());
        EXPECT_TRUE(DM->qryUserDocs.Active());
        EXPECT_FALSE(DM->DBImport.Connected());
    }
    // The same files as the program writes them are taken.
    EXPECT_EQ(Offer(TKind::Package, Write("sound.ndp", Package())), "done");
    // The accepted files come after the refused ones because they do change the main database: the
    // package adds its tables and the restore replaces the contents.
    EXPECT_EQ(Offer(TKind::Export, Write("sound.zxd", Export())), "done");
    EXPECT_EQ(Offer(TKind::Backup, Backup("sound.zxb")), "done");
}

TEST_F(ForeignFilesTest, APackageWhoseValuesCannotBeConvertedIsRefusedBeforeAnyTableIsMade)
{
    // 'abc' is valid in a VARCHAR(5) but can be no number. The message speaks of the column's
    // type, as it does for '111' in the test before, and not of the value.
    const std::string file =
        Write("abc.ndp", Changed(Package(), {{"MasterDocsNumber INTEGER", "MasterDocsNumber VARCHAR(5)"},
                                             {"0, 111,", "0, 'abc',"}}));
    const std::string before = FileBytes(DatabaseFile());
    EXPECT_EQ(Offer(TKind::Package, file),
              Refusal(TKind::Package, file) +
                  "its table MasterDocs, column MasterDocsNumber, is VARCHAR(5) where the program reads INTEGER.");
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
    // These are the program's names for the package's tables: Industry is kept as Industries,
    // MasterDocs as IndustryMasterDocs and InfoDocs as IndustryInfoDocs. Finding one would mean
    // the install had begun.
    for (const char* table : {"Industries", "Links", "Libraries", "IndustryMasterDocs", "IndustryInfoDocs"})
        EXPECT_FALSE(DM->DB.TableExists(table)) << table;
}

TEST_F(ForeignFilesTest, APackageNameLongerThanItsColumnIsRefusedAndASoundOneIsInstalledOnce)
{
    const std::string longName(35, 'L');
    // The 35 letters fit the file's VARCHAR(40) but not the program's 30. The message gives the
    // declared width, 40, and not the length of the name.
    const std::string file = Write("long.ndp", Changed(Package(), {{"IndustryName VARCHAR(30)", "IndustryName VARCHAR(40)"},
                                                                   {"'Bakery'", "'" + longName + "'"}}));
    const std::string before = FileBytes(DatabaseFile());
    // The second round shows that the first left no trace: after a half-made install the same file
    // could be answered with "already installed".
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        EXPECT_EQ(Offer(TKind::Package, file),
                  Refusal(TKind::Package, file) + "its table Industry, column IndustryName, is VARCHAR(40), wider "
                                                  "than the 30 characters the program keeps.");
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
    }
    // A name of exactly 30 characters fits: installed once, then already there.
    const std::string fits = Write("fits.ndp", Changed(Package(), {{"'Bakery'", "'" + std::string(30, 'F') + "'"}}));
    EXPECT_EQ(Offer(TKind::Package, fits), "done");
    EXPECT_EQ(Offer(TKind::Package, fits), "already installed");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Rows("SELECT IndustryName FROM Industries"),
              std::vector<std::string>{std::string(30, 'F')});
}

// ---- the main database itself ---------------------------------------------------------

TEST_F(ForeignFilesTest, TheMainDatabaseItselfIsRefusedOnEveryPathByNameLinkOrInode)
{
    const std::string main = DatabaseFile();
    const std::string symlink = Home("link.quv");
    const std::string hardlink = Home("hard.quv");
    // A symbolic link can be resolved to the database's path, but a hard link is a second name for
    // the same inode and resolves to itself. Comparing paths would miss it, so the identity of the
    // file has to be compared.
    fs::create_symlink(main, symlink);
    fs::create_hard_link(main, hardlink);
    const std::string why = "it is the program's own database, " + main + ".";
    const std::string before = FileBytes(main);
    for (const TKind kind : {TKind::Package, TKind::Export, TKind::Backup})
        for (const std::string& file : {main, symlink, hardlink}) {
            SCOPED_TRACE(file + " as " + std::to_string(int(kind)));
            // The refusal names the file as it was chosen, while the reason names the database's
            // own path, whichever of the three was offered.
            EXPECT_EQ(Offer(kind, file), Refusal(kind, file) + why);
            EXPECT_TRUE(SameDatabaseBytes(FileBytes(main), before)) << "the main database changed";
            EXPECT_TRUE(DM->DB.Connected());
        }
    // An export written over it would replace the database whole.
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, 121, "
                    "'LOO: Jane', 'offer')",
                    {TSqlParam::Text("ABN", Context.BusinessABN)});
    // The insert above has changed the database, so the bytes to compare with are taken anew.
    const std::string withDocument = FileBytes(main);
    DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsID FROM UserDocs");
    const std::int32_t id = DM->qryTemp.Fields()[0].AsInteger();
    DM->qryTemp.Close();
    for (const std::string& file : {main, symlink, hardlink}) {
        SCOPED_TRACE("export to " + file);
        try {
            ExportDocuments(*DM, {id}, QString::fromStdString(file));
            // Reached when no exception came, which means that the export was written over the
            // database.
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write the file " + file + ": " + why);
        }
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(main), withDocument)) << "the main database changed";
    }
    // An update file that is a link to it is left where it is.
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        Stop();
        const std::string update = DataFile("bfinstall.quv");
        const std::string stopped = FileBytes(main);
        if (hard)
            fs::create_hard_link(main, update);
        else
            fs::create_symlink(main, update);
        Services.FakeMessages.Shown.clear();
        Start();
        Stop();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{UpdateRefusal("bfinstall.quv") + why +
                                                           MovedTo("bfinstall.quv.refused")});
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(main), stopped)) << "the main database changed";
        EXPECT_FALSE(fs::exists(update));
        // The link was moved, the database it leads to stays.
        EXPECT_EQ(fs::is_symlink(update + ".refused"), !hard);
        EXPECT_TRUE(fs::exists(main));
        // Removes the link or the second name, not the database. The name has to be free again for
        // the other kind of link, whose message expects ".refused" too.
        fs::remove(update + ".refused");
    }
}

// ---- progress and cancel ----------------------------------------------------------------

TEST_F(ForeignFilesTest, EachStepCountsItsWholeAndACancelInAnyStageChangesNothing)
{
    struct TCase {
        TKind Kind;
        std::function<std::string()> Make;
        // The stages: what each says, and its unit.
        std::vector<std::pair<std::string, TProgressUnit>> Stages;
    };
    // The stages stand in the order they run. A package and an export are checked and then
    // written, while a backup is first read, which is counted in bytes. "%1" in a caption stands
    // for the chosen file and is filled in before the comparison.
    const std::vector<TCase> cases{
        {TKind::Package, [&] { return Write("bakery.ndp", Package(40)); },
         {{"Checking the package...", TProgressUnit::Rows}, {"Installing the package...", TProgressUnit::Rows}}},
        {TKind::Export, [&] { return Write("docs.zxd", Export(40)); },
         {{"Checking the file %1...", TProgressUnit::Rows}, {"Reading the documents of %1...", TProgressUnit::Rows}}},
        {TKind::Backup, [&] { return Backup("friday.zxb"); },
         {{"Reading the backup file %1...", TProgressUnit::Bytes},
          {"Checking the backup file %1...", TProgressUnit::Rows},
          {"Restoring the database from %1...", TProgressUnit::Bytes}}},
    };
    for (const TCase& c : cases) {
        // Made once for the passes below, of which there is one more than there are stages. A
        // backup has three: passes 0, 1 and 2 cancel in its first, second and third stage, and
        // pass 3 runs to the end. The completed pass has to be the last, as it changes the main
        // database.
        const std::string file = c.Make();
        // Cancelled at the first step of each stage, then let run.
        for (std::size_t stage = 0; stage <= c.Stages.size(); ++stage) {
            SCOPED_TRACE(file + ", cancelled in stage " + std::to_string(stage + 1));
            const std::string bytes = FileBytes(DatabaseFile());
            const std::string rows = AllRows();
            TScriptedWorkProgress progress;
            // The step at which a stage begins is not known beforehand, so CancelAt is set from
            // within that stage's first step, when Stages has reached stage + 1 entries. The test
            // on CancelAt keeps later steps from moving it. In the last pass the condition does
            // not come true and nothing is cancelled.
            progress.OnStep = [&](const TScriptedWorkProgress::TStage&) {
                if (progress.Stages.size() == stage + 1 && !progress.CancelAt)
                    progress.CancelAt = progress.Steps;
            };
            const std::string result = Offer(c.Kind, file, progress);
            // The progress is ended once whether the work was cancelled or finished, so it is
            // neither left standing nor closed twice.
            EXPECT_EQ(progress.Ended, 1);
            if (stage < c.Stages.size()) {
                EXPECT_EQ(result, "cancelled");
                EXPECT_EQ(progress.Stages.size(), stage + 1);
                // Before the writing begins, the file is as it was to the byte;
                // after, every table and row is.
                if (stage == 0 || c.Kind == TKind::Backup) {
                    // A restore is held to the bytes in its last stage too. A package or an export
                    // cancelled in its second stage has already begun to write, so there the rows
                    // alone are compared.
                    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), bytes)) << "the main database changed";
                }
                EXPECT_EQ(AllRows(), rows);
                EXPECT_TRUE(DM->qryUserDocs.Active());
                continue;
            }
            ASSERT_EQ(result, "done");
            ASSERT_EQ(progress.Stages.size(), c.Stages.size());
            for (std::size_t i = 0; i < c.Stages.size(); ++i) {
                const TScriptedWorkProgress::TStage& seen = progress.Stages[i];
                EXPECT_EQ(seen.What.toStdString(),
                          QString::fromStdString(c.Stages[i].first).replace("%1", QString::fromStdString(file)).toStdString());
                EXPECT_EQ(seen.Unit, c.Stages[i].second);
                EXPECT_GT(seen.Whole, 0);
                ASSERT_FALSE(seen.Done.empty());
                // A step may repeat a figure but not go back, and the last one has to reach the
                // whole.
                EXPECT_TRUE(std::is_sorted(seen.Done.begin(), seen.Done.end()));
                EXPECT_EQ(seen.Done.back(), seen.Whole) << "the whole is done";
            }
            // The whole of the first stage can be worked out from the file. For a backup it is the
            // file's size in bytes. For a package it is the rows of its five tables: 1 of
            // Industry, 40 of Libraries and one each of Links, MasterDocs and InfoDocs, 44
            // together. For the export it is its 40 documents.
            if (c.Kind == TKind::Backup)
                EXPECT_EQ(progress.Stages[0].Whole, QFileInfo(QString::fromStdString(file)).size());
            else
                EXPECT_EQ(progress.Stages[0].Whole, c.Kind == TKind::Package ? 1 + 40 + 1 + 1 + 1 : 40);
        }
    }
}

TEST_F(ForeignFilesTest, AnUpdateAtStartUpCountsItsRowsAndACancelLeavesItForTheNextStart)
{
    Stop();
    const std::string before = FileBytes(DatabaseFile());
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdateOfType("FORMATTEDMEMO"), Settings.DatabasePassword);
    TScriptedWorkProgress cancelling;
    cancelling.CancelAt = 3;
    // The module is made and created in two steps instead of through Start, because the progress
    // must be attached before DataModuleCreate reads the update file. Stop comes while the
    // progress object still exists, as the module was given its address.
    MakeDataModule().SetProgress(&cancelling);
    DM->DataModuleCreate();
    Stop();
    ASSERT_EQ(cancelling.Stages.size(), 1u);
    EXPECT_EQ(cancelling.Stages[0].What.toStdString(),
              "Reading the update file \"" + DataFile("bfinstall.quv") + "\"...");
    EXPECT_EQ(cancelling.Stages[0].Whole, 9 + 8);
    EXPECT_EQ(cancelling.Ended, 1);
    // A cancel is no refusal: the message gives no fault of the file, and the file keeps its name
    // so that the next start finds it. A refused one would have been moved to ".refused".
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The update file \"" + DataFile("bfinstall.quv") +
                                                       "\" was not applied; it stays in place and is applied at the "
                                                       "next start."});
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
    ASSERT_TRUE(fs::exists(DataFile("bfinstall.quv")));

    // The same file at a second start that nobody cancels: the count reaches 9 + 8 = 17, and the
    // file is gone afterwards.
    TScriptedWorkProgress watching;
    MakeDataModule().SetProgress(&watching);
    DM->DataModuleCreate();
    Stop();
    ASSERT_EQ(watching.Stages.size(), 1u);
    EXPECT_EQ(watching.Stages[0].Done.back(), 9 + 8);
    EXPECT_FALSE(fs::exists(DataFile("bfinstall.quv")));
}

// ---- backups the program must be able to start on --------------------------------------

TEST_F(ForeignFilesTest, ABackupTheProgramCannotRunOnIsRefusedNamingTheTableAndColumn)
{
    struct TCase {
        std::string Label;
        TStatements Change;
        std::string Why;
    };
    // The cases cover missing tables, missing columns and columns of another type. Install and
    // Libraries are not in the copied database, so their cases create them: a table that a backup
    // may lack is still checked when it is there.
    const std::vector<TCase> cases{
        {"no staff table", {{"DROP TABLE Staff", {}}}, "it holds no table Staff."},
        {"no help pages", {{"DROP TABLE InfoDocs", {}}}, "it holds no table InfoDocs."},
        {"staff without surnames", {{"ALTER TABLE Staff DROP COLUMN StaffSurname", {}}},
         "its table Staff has no column StaffSurname."},
        {"reminders without their type", {{"ALTER TABLE Reminders DROP COLUMN RemindersType", {}}},
         "its table Reminders has no column RemindersType."},
        {"an older staff table without a column the upgrades never add",
         {{"DROP TABLE StaffAdditional", {}},
          {"CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeCity CHAR(50))", {}}},
         "its table StaffAdditional has no column StaffHomeStreet."},
        {"an upgrade's table of another type",
         {{"ALTER TABLE CustomReminders DROP COLUMN CustomRemItem", {}},
          {"ALTER TABLE CustomReminders ADD (CustomRemItem INTEGER)", {}}},
         "its table CustomReminders, column CustomRemItem, is INTEGER where the program's is VARCHAR(200)."},
        {"a first-run marker of another type", {{"CREATE TABLE Install (InstallID VARCHAR(5))", {}}},
         "its table Install, column InstallID, is VARCHAR(5) where the program's is INTEGER."},
        {"a package table without its columns", {{"CREATE TABLE Libraries (LibID AUTOINC, LibABN VARCHAR(14))", {}}},
         "its table Libraries has no column LibPackID."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string file = Backup("refused.zxb", c.Change);
        const std::string before = FileBytes(DatabaseFile());
        EXPECT_EQ(Offer(TKind::Backup, file), Refusal(TKind::Backup, file) + c.Why);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_TRUE(DM->qryUserDocs.Active());
        fs::remove(file);
    }
}

TEST_F(ForeignFilesTest, ABackupOfTheOldestSchemaIsRestoredUpgraded)
{
    // These gaps are ones the start's upgrades fill, unlike the missing StaffSurname of the test
    // before. The restore accepts such a backup and brings it up to date itself, without waiting
    // for the next start.
    const std::vector<TStatements> older{
        // Before the staff tables of the upgrades.
        {{"DROP TABLE StaffAdditional", {}},
         {"DROP TABLE CustomReminders", {}},
         {"DROP TABLE StaffDocuments", {}},
         {"ALTER TABLE Staff DROP COLUMN StaffTerminationNotice", {}}},
        // StaffAdditional before its two super-fund columns.
        {{"ALTER TABLE StaffAdditional DROP COLUMN StaffSuperFund", {}},
         {"ALTER TABLE StaffAdditional DROP COLUMN StaffSuperFundContactNumber", {}}},
    };
    // Taken before the first restore. The names are compared in order, so StaffTerminationNotice
    // has to come back in its old place and not merely exist.
    const std::vector<std::string> staffColumns = TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Columns("Staff");
    for (const TStatements& change : older) {
        const std::string file = Backup("older.zxb", change);
        ASSERT_EQ(Offer(TKind::Backup, file), "done");
        // What the start's upgrades would make is there: they have nothing left to do.
        Statements.clear();
        // The record of statements was emptied just before, so the definitions seen next come from
        // this call alone. None means that the restored database lacked no table or column.
        RunSchemaUpgrades(*DM);
        EXPECT_EQ(Definitions(), std::vector<std::string>{});
        TDatabaseProbe probe(DatabaseFile(), Settings.DatabasePassword);
        EXPECT_EQ(probe.Columns("Staff"), staffColumns);
        // The 32 include the two super-fund columns that the second backup lacks, so the restore
        // must have added them again.
        EXPECT_EQ(probe.Columns("StaffAdditional").size(), 32u);
        fs::remove(file);
    }
}

TEST_F(ForeignFilesTest, ABackupWithColumnsOfItsOwnIsRestoredAndTheProgramWorksOnIt)
{
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, 121, "
                    "'LOO: Jane', :Text)",
                    {TSqlParam::Text("ABN", Context.BusinessABN), TSqlParam::Memo("Text", RtfText("offer"))});
    // Columns the program does not know are no reason to refuse a backup, whereas an export with
    // one is refused. A statement that relied on the number or order of a table's columns would
    // fail after such a restore, so an export, a new staff record and a report are tried on it.
    const std::string file = Backup("extra.zxb", {{"ALTER TABLE UserDocs ADD (UserDocsNote VARCHAR(20))", {}},
                                                  {"ALTER TABLE Companies ADD (CompaniesNote VARCHAR(20))", {}},
                                                  {"ALTER TABLE Staff ADD (StaffNote VARCHAR(20))", {}}});
    ASSERT_EQ(Offer(TKind::Backup, file), "done");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword).Columns("UserDocs").back(), "UserDocsNote");

    // An export of the business's document.
    DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsID FROM UserDocs WHERE UserDocsName='LOO: Jane'");
    const std::int32_t id = DM->qryTemp.Fields()[0].AsInteger();
    DM->qryTemp.Close();
    const std::string exported = Home("after-restore.zxd");
    ExportDocuments(*DM, {id}, QString::fromStdString(exported));
    EXPECT_EQ(TDatabaseProbe(exported, Settings.DatabasePassword).Rows("SELECT UserDocsName FROM Export"),
              std::vector<std::string>{"LOO: Jane"});

    // A record sheet saved.
    TQUVQuery staff, additional;
    // -1 stands where the id of a stored record would go; the row comes from Append. The defaults
    // are set after Append and before Post, which writes the row.
    OpenStaffRecord(*DM, staff, additional, -1);
    staff.Append();
    SetNewStaffDefaults(staff, Context.BusinessABN);
    staff.FieldByName("StaffSurname").SetAsString("Restored");
    staff.Post();
    staff.Close();
    // Read back over a connection of its own, so the row is seen to be in the file and not just in
    // the query that posted it.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                  .Value("SELECT StaffSurname FROM Staff WHERE StaffID=:ID",
                         {TSqlParam::Integer("ID", LastInsertedStaffId(*DM))}),
              "Restored");

    // A report of the staff.
    const ui::ReportData report = StaffReportData(*DM, 6, QDate(2025, 6, 30));
    const ui::ReportTable& table = report.Table(QString());
    EXPECT_EQ(table.RowCount(), 1);
}

// ---- document texts -------------------------------------------------------------------------

TEST_F(ForeignFilesTest, ATextThatIsNoDocumentIsRefusedNamingTheFileTableAndRow)
{
    // The 300 groups inside the outer one make 301 levels, beyond the limit of 200 that the
    // message gives. The braces are balanced, so the depth alone is what can be refused.
    const std::string deep = "{\\rtf1 " + std::string(300, '{') + "deep" + std::string(300, '}') + "}";
    const std::string deepWhy = "The document is nested more than 200 levels deep and cannot be read.";
    const std::string notRtf = "it is not a document in the RTF format the program keeps its documents in.";
    struct TCase {
        std::string Label;
        TKind Kind;
        std::function<std::string()> Make;
        std::string Why;
    };
    // The columns have the right types in these files, so they pass the check of the layout and
    // are refused for a text. The row is given by its name column. In Export(2) both rows are
    // changed, and the first of them is the one reported.
    const std::vector<TCase> cases{
        {"a library text", TKind::Package,
         [&] { return Write("plain.ndp", Changed(Package(), {{"'{\\rtf1 sheet text}'", "'1234'"}})); },
         "its table Libraries, row \"Kitchen sheet 0\", holds no document the program reads: " + notRtf},
        {"a template nested too deep", TKind::Package,
         [&] { return Write("deep.ndp", Changed(Package(), {{"'{\\rtf1 form text}'", "'" + deep + "'"}})); },
         "its table MasterDocs, row \"Bakery form\", holds no document the program reads: " + deepWhy},
        {"a help page", TKind::Package,
         [&] { return Write("page.ndp", Changed(Package(), {{"'{\\rtf1 overview text}'", "'Overview'"}})); },
         "its table InfoDocs, row \"Recruiting Staff\", holds no document the program reads: " + notRtf},
        {"a company document", TKind::Export,
         [&] { return Write("plain.zxd", Changed(Export(2), {{"'{\\rtf1 offer text}'", "'1234'"}})); },
         "its table Export, row \"LOO: Jane 0\", holds no document the program reads: " + notRtf},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::string file = c.Make();
        const std::string before = FileBytes(DatabaseFile());
        EXPECT_EQ(Offer(c.Kind, file), Refusal(c.Kind, file) + c.Why);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        // ImportDocs is where an export's rows would be put for the user to choose from, so it
        // must not be there after a refusal.
        EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
    }

    // Update files: template and page texts of the right type that are no documents.
    Stop();
    const std::string before = FileBytes(DatabaseFile());
    // The first tuple spells out its types and the others are converted to them. In an update file
    // the row is given by its number or id, not by a name. Changing one of the 17 texts is enough
    // to refuse the whole file.
    for (const auto& [file, statements, why] :
         {std::tuple{std::string("bfinstall.quv"),
                     Changed(DocumentUpdateOfType("FORMATTEDMEMO"), {{"'{\\rtf1 template 500}'", "'1234'"}}),
                     std::string("its table UserDocs, row UserDocsNumber 500, holds no document the program reads: ") +
                         notRtf},
          {std::string("bfinstall.quv"),
           Changed(DocumentUpdateOfType("FORMATTEDMEMO"), {{"'{\\rtf1 page 13}'", "'1234'"}}),
           "its table InfoDocs, row InfoDocsID 13, holds no document the program reads: " + notRtf},
          {std::string("bfinstall61.quv"),
           {{"CREATE TABLE MasterDocs (MasterDocsNumber INTEGER, MasterDocsText FORMATTEDMEMO)", {}},
            {"INSERT INTO MasterDocs VALUES (121, :Text)", {TSqlParam::Memo("Text", deep)}},
            {"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)", {}},
            {"INSERT INTO InfoDocs VALUES (14, '{\\rtf1 page 14}')", {}}},
           "its table MasterDocs, row MasterDocsNumber 121, holds no document the program reads: " + deepWhy}}) {
        SCOPED_TRACE(file + ": " + why);
        EXPECT_EQ(ApplyAtStart(file, statements),
                  std::vector<std::string>{UpdateRefusal(file) + why + MovedTo(file + ".refused")});
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        // The second case uses the same file name as the first, and a leftover would turn its
        // ".refused" into ".2.refused".
        fs::remove(DataFile(file + ".refused"));
    }
}

// ---- exports -------------------------------------------------------------------------------

TEST_F(ForeignFilesTest, AnExportWhoseRowsShareAnIdIsRefusedAndTheTickedRowsAreImported)
{
    // The id is a plain INTEGER here, where an export as the program writes it has AUTOINC, so a
    // case can repeat an id or leave it NULL. Documents are named by their position, starting with
    // "Doc 0".
    const auto exportOf = [&](const std::string& name, const std::vector<std::string>& ids) {
        TStatements statements{{"CREATE TABLE Export (UserDocsID INTEGER, UserDocsABN CHAR(14), UserDocsNumber "
                                "INTEGER, UserDocsName CHAR(255), UserDocsText FORMATTEDMEMO)",
                                {}}};
        for (std::size_t i = 0; i < ids.size(); ++i)
            statements.push_back({"INSERT INTO Export VALUES (" + ids[i] + ", '9', 121, :Name, '{\\rtf1 offer}')",
                                  {TSqlParam::Text("Name", "Doc " + std::to_string(i))}});
        return Write(name, statements);
    };
    const std::string before = FileBytes(DatabaseFile());
    // With the ids 7, 3 and 7 the third row repeats the first, and the message names the later
    // one, "Doc 2". Documents are chosen by this id, so with a shared one a single tick would mean
    // two documents, and one without an id could not be ticked.
    for (const auto& [file, why] :
         {std::pair{exportOf("shared.zxd", {"7", "3", "7"}),
                    std::string("its documents share the UserDocsID 7 (the second is \"Doc 2\").")},
          {exportOf("none.zxd", {"7", "NULL"}), "its document \"Doc 1\" has no UserDocsID."}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Offer(TKind::Export, file), Refusal(TKind::Export, file) + why);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
    }
    // Ids of their own: the one ticked, and only it, comes in.
    ASSERT_EQ(Offer(TKind::Export, exportOf("own.zxd", {"7", "3", "8"})), "done");
    // 7 is the id in the offered file, that of its first row. The call returns the names that came
    // in, so "Doc 1" and "Doc 2" must be missing from it.
    EXPECT_EQ(ImportDocuments(*DM, {7}), std::vector<std::string>{"Doc 0"});
    EXPECT_EQ(TDatabaseProbe(DatabaseFile(), Settings.DatabasePassword)
                  .Rows("SELECT UserDocsName FROM UserDocs WHERE UserDocsName LIKE 'Doc %'"),
              std::vector<std::string>{"Doc 0"});
}

// ---- empty and unreadable files ------------------------------------------------------------

TEST_F(ForeignFilesTest, AnEmptyOrUnreadableFileIsSaidSoNamingTheChosenFile)
{
    const std::string locked = Home("locked.file");
    // A trial on a spare file. Where the user can read everything, the unreadable cases below
    // could not arise, so the test is skipped.
    if (!MakeUnreadableFile(locked))
        GTEST_SKIP() << "this system has no file that every user is refused reading";
    fs::remove(locked);
    const std::string before = FileBytes(DatabaseFile());
    struct TCase {
        TKind Kind;
        std::string File;
        std::string Empty;
        std::string Unreadable;
    };
    const std::string cannotRead = "the file cannot be read with this user's rights.";
    const std::string rights = cannotRead + " Nothing was changed.";
    // An empty file is refused as being of the wrong kind. One that cannot be read may be
    // perfectly good, so the message says that it was not installed, read or restored, and does
    // not call it a wrong file.
    const std::vector<TCase> cases{
        {TKind::Package, Home("p.ndp"), "it is empty.",
         "The package " + Home("p.ndp") + " was not installed: " + rights},
        {TKind::Export, Home("d.zxd"), "it is empty.",
         "The documents of the file " + Home("d.zxd") + " were not read: " + rights},
        {TKind::Backup, Home("b.zxb"), "it is empty.", "The backup " + Home("b.zxb") + " was not restored: " + rights},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        WriteFileBytes(c.File, "");
        EXPECT_EQ(Offer(c.Kind, c.File), Refusal(c.Kind, c.File) + c.Empty);
        ASSERT_TRUE(MakeUnreadableFile(c.File));
        EXPECT_EQ(Offer(c.Kind, c.File), c.Unreadable);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_TRUE(DM->qryUserDocs.Active());
        EXPECT_FALSE(DM->DBImport.Connected());
        fs::remove(c.File);
    }

    // An empty update file is refused and moved aside; one the user may not
    // read is the machine's doing: it stays for the next start.
    Stop();
    const std::string update = DataFile("bfinstall.quv");
    Services.FakeMessages.Shown.clear();
    WriteFileBytes(update, "");
    Start();
    Stop();
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{UpdateRefusal("bfinstall.quv") + "it is empty." +
                                       MovedTo("bfinstall.quv.refused")});
    // An update file that is a link is not followed (a link is refused as
    // no file of data), so the unreadable one is a file of mode 0, which
    // every user but root is refused.
    WriteFileBytes(update, "unreadable");
    fs::permissions(update, fs::perms::none);
    // Root is let through in spite of mode 0, so this part runs for other users alone.
    if (::access(update.c_str(), R_OK) != 0) {
        // Two starts with the same message show that the file is tried again and not put away. The
        // empty file above already holds the name ".refused", so one moved aside now would be
        // found under ".2.refused".
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            Services.FakeMessages.Shown.clear();
            Start();
            Stop();
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{UpdateRefusal("bfinstall.quv") + cannotRead +
                                                               " Nothing was changed; the file stays where it is "
                                                               "and is applied at the next start."});
            EXPECT_TRUE(fs::exists(update));
            EXPECT_FALSE(fs::exists(update + ".2.refused"));
        }
    }
    // Deleting needs rights on the folder and not on the file, so mode 0 does not stand in the
    // way.
    fs::remove(update);
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
}

// ---- refused update files ---------------------------------------------------------------------

TEST_F(ForeignFilesTest, ARefusedUpdateFileIsMovedAsideOnceAndNotMetAgain)
{
    // One of the 17 texts becomes '1', which has the right type but is no RTF, so the file is
    // refused as a whole.
    const TStatements notDocuments = Changed(DocumentUpdateOfType("FORMATTEDMEMO"), {{"'{\\rtf1 template 332}'", "'1'"}});
    // One moved aside before keeps its name: the next takes a number.
    WriteFileBytes(DataFile("bfinstall.quv.refused"), "moved aside before");
    const std::vector<std::string> told = ApplyAtStart("bfinstall.quv", notDocuments);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].ends_with(MovedTo("bfinstall.quv.2.refused"))) << told[0];
    EXPECT_FALSE(fs::exists(DataFile("bfinstall.quv")));
    EXPECT_EQ(FileBytes(DataFile("bfinstall.quv.refused")), "moved aside before");
    EXPECT_TRUE(fs::exists(DataFile("bfinstall.quv.2.refused")));
    // The next start says nothing more.
    Services.FakeMessages.Shown.clear();
    // Started directly and not through ApplyAtStart, which would lay the file down again.
    Start();
    Stop();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

// ---- files cut short, and files that are no files of data -------------------------------

// Counts the readers a named pipe meets: a writer is opened, without
// waiting, whenever one waits on the pipe, so that a read that blocked goes
// on and is counted.
class TPipeWatch {
public:
    explicit TPipeWatch(std::string pipe) : pipe_(std::move(pipe)), thread_([this] { Watch(); }) {}
    // The flag ends the loop and join waits for the thread, which takes about one pause.
    // Destroying a std::thread that has not been joined would terminate the program.
    ~TPipeWatch()
    {
        stop_ = true;
        thread_.join();
    }
    int Readers() const { return readers_; }

private:
    void Watch()
    {
        while (!stop_) {
            // A non-blocking open for writing fails while nobody has the pipe open for reading and
            // succeeds once a reader is there, even one still blocked in its own open. Closing it
            // at once gives that reader an end of file, so a program that waited goes on and the
            // test fails instead of hanging.
            if (const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                // Counts meetings, not different readers: one that stays longer than a pause may
                // be counted again. The tests ask only whether the count is zero.
                ++readers_;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string pipe_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    // Declared last on purpose of order: members are set up in the order of their declaration, and
    // the thread uses the pipe's name, the flag and the counter as soon as it runs.
    std::thread thread_;
};

TEST_F(ForeignFilesTest, ANamedPipeOfferedOrLyingAsAnUpdateFileIsRefusedWithoutBeingOpened)
{
    const std::string before = FileBytes(DatabaseFile());
    for (const auto& [kind, name] : {std::pair{TKind::Package, "pipe.ndp"}, {TKind::Export, "pipe.zxd"},
                                     {TKind::Backup, "pipe.zxb"}}) {
        const std::string pipe = Home(name);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        SCOPED_TRACE(pipe);
        // The watch starts before the file is offered and lasts to the end of the loop's pass, so
        // it covers the whole of Offer. A reader met would mean that the pipe was opened before
        // its kind was checked.
        const TPipeWatch watch(pipe);
        EXPECT_EQ(Offer(kind, pipe), Refusal(kind, pipe) + "it is not a file of data (it is a named pipe).");
        EXPECT_EQ(watch.Readers(), 0) << "the program waited on the pipe";
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_TRUE(DM->qryUserDocs.Active());
        EXPECT_FALSE(DM->DBImport.Connected());
    }
    // A pipe under an update file's name: refused at the start, which goes on.
    Stop();
    const std::string pipe = DataFile("bfinstall.quv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Services.FakeMessages.Shown.clear();
    {
        const TPipeWatch watch(pipe);
        Start();
        EXPECT_EQ(watch.Readers(), 0) << "the start waited on the pipe";
    }
    Stop();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{UpdateRefusal("bfinstall.quv") +
                                                       "it is not a file of data (it is a named pipe)." +
                                                       MovedTo("bfinstall.quv.refused")});
    EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
}

TEST_F(ForeignFilesTest, AFileCutShortIsSaidIncompleteNamingTheChosenFileAndChangesNothing)
{
    // The three kinds of TKind plus the update file, which goes in by way of a start; the others
    // are turned back into a TKind below.
    enum class TCut { Package, Update, Export, Backup };
    struct TSound {
        TCut Kind;
        std::string Bytes;
    };
    // Files large enough to be cut in every place the engine reads differently.
    const std::vector<TSound> sounds{{TCut::Package, FileBytes(Write("sound.ndp", Package(400)))},
                                     {TCut::Update, FileBytes(Write("sound.quv", DocumentUpdateOfType("FORMATTEDMEMO")))},
                                     {TCut::Export, FileBytes(Write("sound.zxd", Export(400)))},
                                     {TCut::Backup, FileBytes(Backup("sound.zxb"))}};
    const std::string before = FileBytes(DatabaseFile());
    for (const TSound& sound : sounds) {
        const std::int64_t size = static_cast<std::int64_t>(sound.Bytes.size());
        // With more than 65537 bytes even size - 1 lies beyond 65536, so the cuts are all shorter
        // than the file, and the last one leaves out a single byte.
        ASSERT_GT(size, 65536 + 1) << "a file too small to be cut everywhere";
        for (const std::int64_t cut : {std::int64_t{1}, std::int64_t{16}, std::int64_t{100}, std::int64_t{380},
                                       std::int64_t{512}, std::int64_t{8192}, std::int64_t{65536}, size / 2,
                                       size - 1}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(sound.Kind)) + " cut to " + std::to_string(cut) + " bytes");
            // The message gives the length that is left, with "byte" for 1 and "bytes" for the
            // rest. The reason is worded alike for the chosen files and the update file.
            const std::string why = "it is incomplete or damaged: it ends early, after " + std::to_string(cut) +
                                    (cut == 1 ? " byte." : " bytes.");
            const std::string bytes = sound.Bytes.substr(0, static_cast<std::size_t>(cut));
            if (sound.Kind == TCut::Update) {
                Stop();
                WriteFileBytes(DataFile("bfinstall.quv"), bytes);
                Services.FakeMessages.Shown.clear();
                Start();
                // The checks on the chosen files expect qryUserDocs to be open, so the document
                // tables are opened after this start for the kinds that follow.
                DM->OpenDocumentTables();
                EXPECT_EQ(MessageTexts(), std::vector<std::string>{UpdateRefusal("bfinstall.quv") + why +
                                                                   MovedTo("bfinstall.quv.refused")});
                fs::remove(DataFile("bfinstall.quv.refused"));
            } else {
                const TKind kind = sound.Kind == TCut::Package ? TKind::Package
                                   : sound.Kind == TCut::Export ? TKind::Export
                                                                : TKind::Backup;
                // extension() drops the "x", so the name becomes "cut.ndp", "cut.zxd" or
                // "cut.zxb", the ending that goes with the kind.
                const std::string file = Home("cut" + fs::path(sound.Kind == TCut::Package  ? "x.ndp"
                                                               : sound.Kind == TCut::Export ? "x.zxd"
                                                                                            : "x.zxb")
                                                          .extension()
                                                          .string());
                WriteFileBytes(file, bytes);
                EXPECT_EQ(Offer(kind, file), Refusal(kind, file) + why);
                EXPECT_EQ(FileBytes(file), bytes) << "the chosen file changed";
                EXPECT_TRUE(DM->qryUserDocs.Active());
                EXPECT_FALSE(DM->DBImport.Connected());
            }
            EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        }
    }
}

// A file of another kind is told in the same words whatever its length:
// one shorter than a database file's header as one longer, naming the file
// the user chose (never a copy the program made of it).
TEST_F(ForeignFilesTest, AFileOfAnotherKindShorterThanTheHeaderIsToldAsALongerOne)
{
    // The sentence has 43 characters with its last space, so 94 rounds give 4042, enough for the
    // longest case of 4000.
    std::string letter;
    while (letter.size() < 4000)
        letter += "Dear Jane, thank you for your application. ";
    const std::string anotherKind = "it is not a file of Tessaline's data, but a file of another kind.";
    const std::string before = FileBytes(DatabaseFile());
    // The content and not the length decides the wording: one byte of this letter is a file of
    // another kind, while a database cut to one byte is called incomplete in the test before.
    for (const std::size_t length : {std::size_t{4000}, std::size_t{1}, std::size_t{2}, std::size_t{16},
                                     std::size_t{40}, std::size_t{75}, std::size_t{76}, std::size_t{379}}) {
        const std::string bytes = letter.substr(0, length);
        for (const auto& [kind, name] : {std::pair{TKind::Package, "letter.ndp"}, {TKind::Export, "letter.zxd"},
                                         {TKind::Backup, "letter.zxb"}}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(length) + " bytes");
            const std::string file = Home(name);
            WriteFileBytes(file, bytes);
            EXPECT_EQ(Offer(kind, file), Refusal(kind, file) + anotherKind);
            EXPECT_EQ(FileBytes(file), bytes);
            EXPECT_FALSE(DM->DBImport.Connected());
        }
        SCOPED_TRACE("update file, " + std::to_string(length) + " bytes");
        Stop();
        WriteFileBytes(DataFile("bfinstall.quv"), bytes);
        Services.FakeMessages.Shown.clear();
        Start();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{UpdateRefusal("bfinstall.quv") + anotherKind +
                                                           MovedTo("bfinstall.quv.refused")});
        EXPECT_EQ(FileBytes(DataFile("bfinstall.quv.refused")), bytes);
        fs::remove(DataFile("bfinstall.quv.refused"));
        // Opens the document tables after the start, so that the next length's files are offered
        // to a program in working state.
        DM->OpenDocumentTables();
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
    }
}

// ---- columns beyond the layout -------------------------------------------------------------

TEST_F(ForeignFilesTest, AnExportWithAColumnBeyondItsLayoutIsRefusedNamingItBeforeAnythingIsCopied)
{
    // A column of its own holding far more than any document: never copied into the database.
    const std::string bulk(4 << 20, 'x');
    struct TCase {
        std::string Label;
        TStatements Statements;
        std::string Why;
    };
    const std::vector<TCase> cases{
        {"a column of its own",
         Changed(Export(), {{"UserDocsText FORMATTEDMEMO)", "UserDocsText FORMATTEDMEMO, UserDocsBulk MEMO)"}}),
         "its table Export has a column UserDocsBulk, which the program does not read."},
        {"the business's number as a memo",
         Changed(Export(), {{"UserDocsABN CHAR(14)", "UserDocsABN MEMO"}}),
         "its table Export, column UserDocsABN, is MEMO where the program reads CHAR(14)."},
    };
    const std::string before = FileBytes(DatabaseFile());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TStatements statements = c.Statements;
        // The bulk, 4 << 20 or 4,194,304 characters, goes into the column the case is about. It is
        // bound as a parameter, so the statement stays short. A copy made ahead of the check would
        // show in the bytes of the main database.
        if (c.Label == "a column of its own")
            statements.push_back({"UPDATE Export SET UserDocsBulk=:Bulk", {TSqlParam::Memo("Bulk", bulk)}});
        else
            statements.push_back({"UPDATE Export SET UserDocsABN=:Bulk", {TSqlParam::Memo("Bulk", bulk)}});
        const std::string file = Write("bulk.zxd", statements);
        EXPECT_EQ(Offer(TKind::Export, file), Refusal(TKind::Export, file) + c.Why);
        EXPECT_TRUE(SameDatabaseBytes(FileBytes(DatabaseFile()), before)) << "the main database changed";
        EXPECT_FALSE(DM->DB.TableExists("ImportDocs"));
    }
    // The layout's columns alone, without the business's number too, are taken.
    EXPECT_EQ(Offer(TKind::Export, Write("layout.zxd", Export())), "done");
    // The replacements take the column out of the CREATE TABLE, then out of the INSERT's list, and
    // its value out of VALUES, which leaves "(UserDocsNumber, ..." and "(121, ...". A missing
    // UserDocsABN is accepted, while a column beyond the layout is not.
    EXPECT_EQ(Offer(TKind::Export, Write("no-abn.zxd", Changed(Export(), {{"UserDocsABN CHAR(14), ", ""},
                                                                           {"(UserDocsABN, ", "("},
                                                                           {"('99 999 999 999', ", "("}}))),
              "done");
}

} // namespace
