// Company documents stored from the editor and from converted files, and
// the export and import of documents through ".zxd" files: names, numbers,
// the overwrite question, renaming, the category filter and files that are
// not what they claim.
#include "AppTestSupport.h"

#include "CompanyDocuments.h"
#include "DocumentConverter.h"
#include "DocumentExchange.h"
#include "UiText.h"
#include "WordFileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace {

// These tests run the document functions against real files in a scratch folder and compare what
// is left there afterwards. The database tests first write rows through a probe, start the
// program's data module on that file, call the function and read the UserDocs table back as plain
// text rows. The converter tests need no database: small shell scripts mostly stand in for the
// external program and record how they were called. Rows must be in place and the probe closed
// before the data module starts. The reading helpers share the module's one temporary query, so
// each finishes with it before the next begins.
constexpr const char* Mine = "11 111 111 111";
constexpr const char* Theirs = "22 222 222 222";
// The first apostrophe would end a string literal and the semicolon would let the DROP run if a
// name were ever pasted into SQL text. Tests that store this name therefore also check that the
// Staff table still exists.
const std::string Hostile = "O'Brien's offer'; DROP TABLE Staff; --";

// Each test starts with two businesses, three document templates and no company documents of its
// own making. Mine is the current business; rows of Theirs show that an operation keeps to one
// business.
class CompanyDocumentsTest : public TCoreFixture {
protected:
    void SetUp() override
    {
        // The bare schema brings the tables, and the rows below are added straight to the file
        // before the program sees it.
        Seed(seed::SeedOptions::BareSchema());
        TDatabaseProbe probe(DatabaseFile());
        // The category codes decide where a template is listed: REC comes out as "Recruiting
        // Staff" and REP as "Business Reports" in the category test.
        probe.Exec("INSERT INTO SubCategories VALUES (1, 'Letters of Offer', 'REC')");
        probe.Exec("INSERT INTO SubCategories VALUES (2, 'Monthly Reports', 'REP')");
        // The template number serves as its row id as well. A company document carries this
        // number, and through it reaches a subcategory and category: 413 leads to subcategory 2,
        // "Monthly Reports". Only the first element spells out the tuple; the others take its
        // type.
        for (const auto& [number, sub, name] : {std::tuple{121, 1, "121 Letter of Offer"},
                                                {413, 2, "413 Monthly Report"}, {324, 1, "324 Other"}})
            probe.Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, "
                       "MasterDocsType, MasterDocsName, MasterDocsText, MasterDocsSavePDF) VALUES (:N, :Sub, :N, "
                       "'M', :Name, :Text, TRUE)",
                       {TSqlParam::Integer("N", number), TSqlParam::Integer("Sub", sub),
                        TSqlParam::Text("Name", name), TSqlParam::Memo("Text", RtfText(name))});
        // The selected flag is 1 for Mine and 0 for Theirs. One side is made a std::string so that
        // the characters are compared and not two pointers.
        for (const auto& [abn, name] : {std::pair{Mine, "Mine"}, {Theirs, "Theirs"}})
            probe.Exec("INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, "
                       ":Selected)",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                        TSqlParam::Integer("Selected", std::string(abn) == Mine)});
        // The probe has to let go of the file before the program under test is started on it.
        probe.Database.Close();
        Start();
        // The row flagged as selected must have become the current business, since the tests build
        // their expected rows on Mine.
        ASSERT_EQ(Context.BusinessABN, Mine);
    }

    // Inserts the row directly, so the name is neither trimmed nor checked for duplicates and no
    // question is asked. The values are bound as parameters, which lets the hostile name go in
    // unchanged.
    void AddDocument(const std::string& abn, int number, const std::string& name, const std::string& text)
    {
        DM->ExecSQLText(DM->qryTemp,
                        "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                        "(:ABN, :Number, :Name, :Text)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Integer("Number", number),
                         TSqlParam::Text("Name", name), TSqlParam::Memo("Text", RtfText(text))});
    }

    // "ABN|number|name|text" of every company document, in name order.
    std::vector<std::string> Documents()
    {
        // Sorting by business first puts the rows of Mine before those of Theirs, so expected
        // lists must be written in that order. This takes over the shared temporary query.
        DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText FROM UserDocs "
                                     "ORDER BY UserDocsABN, UserDocsName");
        std::vector<std::string> rows;
        for (; !DM->qryTemp.Eof(); DM->qryTemp.Next()) {
            std::string text = DM->qryTemp.FieldByName("UserDocsText").AsString();
            const auto at = text.find("\\fs20 ");
            // Keeps the words between the font size marker and the RTF's closing characters. The
            // marker is 6 characters long and the ending 5: in a 40 character text with the marker
            // at 24, the cut starts at 30 and takes 40 - 24 - 6 - 5 = 5 characters. It fits texts
            // laid out as RtfText makes them; a text without the marker is given whole.
            if (at != std::string::npos)
                text = text.substr(at + 6, text.size() - at - 6 - 5);
            rows.push_back(DM->qryTemp.FieldByName("UserDocsABN").AsString() + "|" +
                           DM->qryTemp.FieldByName("UserDocsNumber").AsString() + "|" +
                           DM->qryTemp.FieldByName("UserDocsName").AsString() + "|" + text);
        }
        DM->qryTemp.Close();
        return rows;
    }

    // The database hands out the ids, so tests look them up by business and name. The document
    // must exist already, and the first match is taken.
    std::int32_t IdOf(const std::string& abn, const std::string& name)
    {
        DM->ReopenQuery(DM->qryTemp, "SELECT UserDocsID FROM UserDocs WHERE UserDocsABN=:ABN AND UserDocsName=:Name",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name)});
        const std::int32_t id = DM->qryTemp.FieldByName("UserDocsID").AsInteger();
        DM->qryTemp.Close();
        return id;
    }

    void MakeCurrent(const std::string& abn)
    {
        Context.BusinessABN = abn;
        DM->qryUserDocs.Close();
        DM->OpenDocumentTables();
    }

    // Builds a path inside the test's scratch folder and creates nothing there, so a test decides
    // itself whether the target exists beforehand.
    QString ExportFile(const char* name = "docs.zxd") const
    {
        return QString::fromStdString(Dir.Path(name));
    }
};

// ---- storing from the editor ----------------------------------------------------------------

TEST_F(CompanyDocumentsTest, ANewNameIsStoredTrimmedUnderTheNumberAndTheTreeHearsOfIt)
{
    // Set beforehand to show that saving uses the flag up: it is reported to the listener as
    // FromTree and is false afterwards.
    Context.EditingFromTree = true;
    std::vector<TDocumentSaved> heard;
    ASSERT_TRUE(SaveEditorDocument(*DM, "  LOO: Jane  ", 121, RtfText("offer"), true,
                                   [&](const TDocumentSaved& saved) { heard.push_back(saved); }));
    EXPECT_EQ(Documents(), std::vector<std::string>{std::string(Mine) + "|121|LOO: Jane|offer"});
    // This must be an ASSERT, because the lines below index the first element and an empty vector
    // has none.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Name, "LOO: Jane");
    EXPECT_TRUE(heard[0].NewRow);
    EXPECT_TRUE(heard[0].AddNode);
    EXPECT_TRUE(heard[0].FromTree);
    EXPECT_FALSE(Context.EditingFromTree);
    // A name that is still free is stored without asking the user.
    EXPECT_TRUE(Services.FakeMessages.Shown.empty());
    // The business's document list shows it.
    EXPECT_FALSE(DM->qryUserDocs.Eof());
}

TEST_F(CompanyDocumentsTest, AnExistingNameIsReplacedOnlyAfterYesAndOnlyForThisBusiness)
{
    AddDocument(Mine, 121, Hostile, "old");
    AddDocument(Theirs, 121, Hostile, "theirs");
    // The refusal comes first, while the old text is still there; the second pass then replaces
    // that same row. The flag is set again in each pass because saving clears it whichever answer
    // is given.
    for (const int answer : {ui::mrNo, ui::mrYes}) {
        Context.EditingFromTree = true;
        Services.FakeMessages.Answer(answer);
        int heard = 0;
        // A new row adds 10 and a replacement adds 1, so one number tells how often and for what
        // the listener was called. Exactly 1 means a single replacement; an insert beside it would
        // make 11.
        EXPECT_EQ(SaveEditorDocument(*DM, Hostile, 121, RtfText("new"), false,
                                     [&](const TDocumentSaved& saved) { heard += saved.NewRow ? 10 : 1; }),
                  answer == ui::mrYes);
        EXPECT_EQ(heard, answer == ui::mrYes ? 1 : 0);
        EXPECT_FALSE(Context.EditingFromTree);
    }
    // The question appears once per pass with the same words, hence the same text twice.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(2, "The form \"" + Hostile + "\" already exists, replace?"));
    // The other business holds a document of the same name and number, and its text must survive
    // the replacement.
    EXPECT_EQ(Documents(), (std::vector<std::string>{std::string(Mine) + "|121|" + Hostile + "|new",
                                                     std::string(Theirs) + "|121|" + Hostile + "|theirs"}));
    EXPECT_TRUE(DM->DB.TableExists("Staff"));
}

TEST_F(CompanyDocumentsTest, AnEmptyNameStoresNothing)
{
    Context.EditingFromTree = true;
    // The name is blank once trimmed, so saving returns false. The listener fails the test if it
    // is called at all.
    EXPECT_FALSE(SaveEditorDocument(*DM, "   ", 121, RtfText("x"), true, [](const TDocumentSaved&) { FAIL(); }));
    EXPECT_TRUE(Documents().empty());
    // The flag is cleared even though nothing was stored, so it cannot carry over to the next
    // document saved.
    EXPECT_FALSE(Context.EditingFromTree);
}

// ---- converted documents ------------------------------------------------------------------------

TEST_F(CompanyDocumentsTest, AConvertedDocumentIsStoredUnderTheTemplatesNumberAndPrefix)
{
    // The template lookup also reads a business's own library, so the test makes that table and
    // gives Mine one entry.
    DM->ExecSQLText(DM->qryTemp, "CREATE TABLE Libraries (LibID AUTOINC, LibABN VARCHAR(14), LibPackID INTEGER, "
                                 "LibSubCategoryID INTEGER, LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, "
                                 "LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), LibDocText FORMATTEDMEMO)");
    DM->ExecSQLText(DM->qryTemp, "INSERT INTO Libraries (LibABN, LibDocNumber, LibDocName) VALUES (:ABN, 413, "
                                 "'Library report')",
                    {TSqlParam::Text("ABN", Mine)});
    // A name is found among the shared templates or in the library of the current business, and an
    // unknown name gives no number. "Library report" disappears when the business is switched,
    // because its row belongs to Mine.
    EXPECT_EQ(TemplateNumberByName(*DM, "121 Letter of Offer"), 121);
    EXPECT_EQ(TemplateNumberByName(*DM, "Library report"), 413);
    EXPECT_EQ(TemplateNumberByName(*DM, "No such template"), std::nullopt);
    Context.BusinessABN = Theirs;
    EXPECT_EQ(TemplateNumberByName(*DM, "Library report"), std::nullopt);
    // Converted documents are filed under the current business, so Mine has to be restored before
    // the inserts below.
    Context.BusinessABN = Mine;

    // The result is the name as stored: blanks are trimmed and the prefix belonging to the number
    // is put in front. Number 121 gives "LOO:" with no blank after it, 111 gives "AF: " with one,
    // and 324 gives no prefix.
    EXPECT_EQ(InsertConvertedDocument(*DM, 121, " offer ", RtfText("converted")), "LOO:offer");
    // An apostrophe is kept: the name is bound, not pasted into SQL.
    EXPECT_EQ(InsertConvertedDocument(*DM, 111, " Bob's offer", RtfText("offer")), "AF: Bob's offer");
    EXPECT_EQ(InsertConvertedDocument(*DM, 324, "Bob's notes", RtfText("notes")), "Bob's notes");
    // The rows come sorted by name, not by number or order of insertion, so 324 stands before 121.
    EXPECT_EQ(Documents(), (std::vector<std::string>{std::string(Mine) + "|111|AF: Bob's offer|offer",
                                                     std::string(Mine) + "|324|Bob's notes|notes",
                                                     std::string(Mine) + "|121|LOO:offer|converted"}));
}

// ---- export and import ------------------------------------------------------------------------

TEST(DocumentNames, FreeNameAppendsTheFirstFreeNumberCuttingTheBaseToFit)
{
    // Document names may be 255 characters long, so this name already fills the limit and leaves
    // no room for a number.
    const std::string long255(255, 'x');
    struct TCase {
        std::string Base;
        std::set<std::string> Taken;
        std::string Expected;
    };
    // Numbering starts at 1 and takes the first gap, so ten taken names, the bare one and 1 to 9,
    // lead to "Offer10". At the limit the base gives up characters for the digits: 254 of the 255
    // x's plus "1" make 255 again.
    const std::vector<TCase> cases{
        {"Offer", {}, "Offer"},
        {"Offer", {"Offer"}, "Offer1"},
        {"Offer", {"Offer", "Offer1"}, "Offer2"},
        {"Offer", {"Offer", "Offer1", "Offer2", "Offer3", "Offer4", "Offer5", "Offer6", "Offer7", "Offer8", "Offer9"},
         "Offer10"},
        {long255, {long255}, std::string(254, 'x') + "1"},
        {long255, {long255, std::string(254, 'x') + "1"}, std::string(254, 'x') + "2"},
    };
    // The set of taken names plays the part of the database lookup. Only the first ten characters
    // are printed on failure, which keeps the long names out of the output.
    for (const TCase& c : cases)
        EXPECT_EQ(FreeDocumentName(c.Base, [&](const std::string& n) { return c.Taken.count(n) > 0; }), c.Expected)
            << c.Base.substr(0, 10);
}

TEST_F(CompanyDocumentsTest, ExportWritesExactlyTheChosenDocumentsAndLeavesNoScratchFile)
{
    AddDocument(Mine, 121, "LOO: Jane", "jane");
    AddDocument(Mine, 413, "MR: March", "march");
    AddDocument(Mine, 413, "MR: April", "april");
    AddDocument(Theirs, 121, "LOO: Theirs", "theirs");
    const QString file = ExportFile();
    // Opening for writing creates an empty file, and the temporary object closes it at the end of
    // the statement. The export thus meets an existing target.
    QFile(file).open(QIODevice::WriteOnly); // replaced
    // A document of another business is never exported, even by its id.
    ExportDocuments(*DM, {IdOf(Mine, "LOO: Jane"), IdOf(Mine, "MR: April"), IdOf(Theirs, "LOO: Theirs")}, file);

    // The exported file opens with the same password as the main database.
    TDatabaseProbe exported(file.toStdString(), Settings.DatabasePassword);
    EXPECT_EQ(exported.Tables(), std::set<std::string>{"Export"});
    // "MR: March" is absent because its id was not asked for, and "LOO: Theirs" because it belongs
    // to another business although its id was.
    EXPECT_EQ(exported.Rows("SELECT UserDocsABN, UserDocsNumber, UserDocsName FROM Export ORDER BY UserDocsName"),
              (std::vector<std::string>{std::string(Mine) + "|121|LOO: Jane", std::string(Mine) + "|413|MR: April"}));
    // The export works through a scratch item named DBTemp in the data folder. Both files and
    // folders are looked for, so a leftover of either kind fails the test.
    EXPECT_TRUE(QDir(Folder).entryList({QStringLiteral("DBTemp*")}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(CompanyDocumentsTest, ImportAddsTheChosenDocumentsRenamingTakenNamesAlsoWithinTheBatch)
{
    // The exporting business: two documents of one name are possible there
    // only from older files, so the file is written as such a file would be.
    const std::string exportFile = ExportFile().toStdString();
    // 250 letters and the 5 characters of "-name" make exactly 255, the width of the name column.
    const std::string long255 = std::string(250, 'L') + "-name";
    // Only the empty table is written here; the rows follow through a probe, which can bind the
    // hostile name as a parameter.
    WriteDatabase(exportFile,
                  {{"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, "
                    "UserDocsName CHAR(255), UserDocsText FORMATTEDMEMO)",
                    {}}},
                  Settings.DatabasePassword);
    {
        // The probe lives in a block of its own so that it is gone before the import opens the
        // same file.
        TDatabaseProbe file(exportFile, Settings.DatabasePassword);
        const std::vector<std::pair<std::string, int>> rows{
            {"LOO: Jane", 121}, {"LOO: Jane", 121}, {Hostile, 413}, {long255, 413}, {"Fresh", 324}, {"Skipped", 324}};
        // The rows carry a business number that is neither Mine nor Theirs, so the check further
        // down shows that imported documents are filed under the current business.
        for (const auto& [name, number] : rows)
            file.Exec("INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                      "('99 999 999 999', :Number, :Name, :Text)",
                      {TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                       TSqlParam::Memo("Text", RtfText(name.substr(0, 8)))});
    }
    // A name counts as taken whichever business holds it. "LOO: Jane" is held by Theirs and "LOO:
    // Jane1" by Mine, so the first imported copy becomes "LOO: Jane2" and the second, meeting the
    // one just added, "LOO: Jane3".
    AddDocument(Theirs, 121, "LOO: Jane", "taken by another business");
    AddDocument(Mine, 121, "LOO: Jane1", "taken");
    AddDocument(Mine, 413, long255, "taken");
    AddDocument(Mine, 413, Hostile, "taken");

    OpenExchangeFile(*DM, ExportFile(), NoProgress());
    // Opening an exchange file must leave the main database connected and the document list open,
    // as the program goes on using both.
    EXPECT_TRUE(DM->DB.Connected());
    EXPECT_TRUE(DM->qryUserDocs.Active());
    // With true the rows of the opened exchange file are listed; the category test passes false
    // for the documents already stored.
    const std::vector<TExchangeRow> listed = ListExchangeDocuments(*DM, true, AllCategories);
    ASSERT_EQ(listed.size(), 6u);
    std::vector<std::int32_t> ids;
    // One listed document is left out on purpose, to show that the import follows the ids and not
    // the whole file.
    for (const TExchangeRow& row : listed)
        if (row.Name != "Skipped")
            ids.push_back(row.Id);
    const std::vector<std::string> names = ImportDocuments(*DM, ids);
    const std::set<std::string> given(names.begin(), names.end());
    // Comparing sets leaves the order of the returned names open. The long name is cut to 254
    // characters, 250 letters and "-nam", before the 1 is added.
    EXPECT_EQ(given, (std::set<std::string>{"LOO: Jane2", "LOO: Jane3", Hostile + "1",
                                            std::string(250, 'L') + "-nam1", "Fresh"}));
    const std::vector<std::string> documents = Documents();
    for (const std::string& name : given)
        EXPECT_EQ(std::count_if(documents.begin(), documents.end(),
                                [&](const std::string& row) {
                                    // The row must begin with the business number, and the bars on
                                    // both sides of the name demand a whole match, so "LOO: Jane2"
                                    // would not be found inside "LOO: Jane20".
                                    return row.rfind(std::string(Mine) + "|", 0) == 0 &&
                                           row.find("|" + name + "|") != std::string::npos;
                                }),
                  1)
            << name;
    // Four documents were there before and five of the file's six were chosen, which makes nine.
    EXPECT_EQ(documents.size(), 4u + 5u);
    EXPECT_TRUE(DM->DB.TableExists("Staff"));
}

TEST_F(CompanyDocumentsTest, TheCategoryListShowsOnlyDocumentsOfTemplatesOfThatCategory)
{
    AddDocument(Mine, 121, "LOO: Jane", "jane");
    AddDocument(Mine, 413, "MR: March", "march");
    AddDocument(Theirs, 413, "MR: Theirs", "theirs");
    // Joins category, subcategory and name, so one comparison checks both the filter and the way
    // from a document's number through its template to the category.
    const auto names = [&](const std::string& category) {
        std::vector<std::string> result;
        for (const TExchangeRow& row : ListExchangeDocuments(*DM, false, category))
            result.push_back(row.Category + "|" + row.SubCategory + "|" + row.Name);
        return result;
    };
    EXPECT_EQ(names("Business Reports"), std::vector<std::string>{"Business Reports|Monthly Reports|MR: March"});
    EXPECT_EQ(names("Recruiting Staff"), std::vector<std::string>{"Recruiting Staff|Letters of Offer|LOO: Jane"});
    // A category without matching documents gives an empty list and no error.
    EXPECT_TRUE(names("Staff Performance").empty());
    // The full list comes ordered by category, so "Business Reports" precedes "Recruiting Staff"
    // although its document was added later. The other business's report is in none of the lists.
    EXPECT_EQ(names(AllCategories), (std::vector<std::string>{"Business Reports|Monthly Reports|MR: March",
                                                              "Recruiting Staff|Letters of Offer|LOO: Jane"}));
    EXPECT_EQ(ExchangeCategories().front(), "[ALL]");
    EXPECT_EQ(ExchangeCategories().size(), 7u);
}

TEST_F(CompanyDocumentsTest, AFileThatIsNoExportLeavesTheMainDatabaseOpenAndUnchanged)
{
    AddDocument(Mine, 121, "LOO: Jane", "jane");
    const std::string good = ExportFile("good.zxd").toStdString();
    ExportDocuments(*DM, {IdOf(Mine, "LOO: Jane")}, QString::fromStdString(good));
    // A sound file is opened first, so the import table has been through one success and a failed
    // attempt that altered its number of rows would show.
    OpenExchangeFile(*DM, QString::fromStdString(good), NoProgress());
    const std::vector<std::string> before = Documents();
    const std::size_t importRows = TDatabaseProbe(DatabaseFile()).Count("ImportDocs");

    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto write = [&](const char* name, const std::string& content) {
        const std::string path = Dir.Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    std::string damaged = bytes;
    // Changes every seventh byte from one third of the way on, so the file still begins like a
    // real export. In a file of 3000 bytes the changes fall at 1000, 1007, 1014 and so on. XOR
    // with a value other than zero alters each byte it touches.
    for (std::size_t i = damaged.size() / 3; i < damaged.size(); i += 7)
        damaged[i] = char(damaged[i] ^ 0x5A);
    const std::string otherPassword = Dir.Path("other.zxd");
    // This file has the right table and columns, so the password alone must stop it.
    WriteDatabase(otherPassword,
                  {{"CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, "
                    "UserDocsName CHAR(255), UserDocsText FORMATTEDMEMO)",
                    {}}},
                  "another password");
    const std::string noExport = Dir.Path("noexport.zxd");
    // The next two files open with the right password and must fail later: one has no Export
    // table, the other has one with foreign columns.
    WriteDatabase(noExport, {{"CREATE TABLE Staff (StaffID INTEGER)", {}}}, Settings.DatabasePassword);
    const std::string otherLayout = Dir.Path("layout.zxd");
    WriteDatabase(otherLayout, {{"CREATE TABLE Export (Something INTEGER)", {}}}, Settings.DatabasePassword);

    // The files fail at different stages, from not being found or opened to having the wrong
    // tables. The last path is never written.
    const std::vector<std::string> files{otherPassword,
                                         noExport,
                                         otherLayout,
                                         write("text.zxd", "This is no database at all.\n"),
                                         write("truncated.zxd", bytes.substr(0, bytes.size() / 2)),
                                         write("damaged.zxd", damaged),
                                         write("empty.zxd", ""),
                                         Dir.Path("missing.zxd")};
    // The files are tried one after another on the same data module, so a failure that left it
    // half closed would also show in the following rounds. The import connection must be closed
    // each time, as an open one could keep hold of the file.
    for (const std::string& file : files) {
        EXPECT_ANY_THROW(OpenExchangeFile(*DM, QString::fromStdString(file), NoProgress())) << file;
        EXPECT_TRUE(DM->DB.Connected()) << file;
        EXPECT_TRUE(DM->qryUserDocs.Active()) << file;
        EXPECT_FALSE(DM->DBImport.Connected()) << file;
        EXPECT_EQ(Documents(), before) << file;
    }
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("ImportDocs"), importRows);
}

TEST_F(CompanyDocumentsTest, TheGuardReopensTheMainDatabaseWhenItGoes)
{
    {
        // The guard closes the main database when it is made and opens it again, with the document
        // list, when its block ends.
        TMainDatabaseClosed closed(*DM);
        EXPECT_FALSE(DM->DB.Connected());
    }
    EXPECT_TRUE(DM->DB.Connected());
    EXPECT_TRUE(DM->qryUserDocs.Active());
    try {
        TMainDatabaseClosed closed(*DM);
        // Unwinding destroys the guard before the handler runs, so the database must come back
        // even when the work in between fails.
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(DM->DB.Connected());
    EXPECT_TRUE(DM->qryUserDocs.Active());
}

// ---- converting files -------------------------------------------------------------------------------

std::string FirstLine(const std::string& text)
{
    // Without a line break find gives npos, and substr then returns the whole text; an empty text
    // stays empty.
    return text.substr(0, text.find('\n'));
}

class DocumentConverterTest : public ::testing::Test {
protected:
    QString Script(const std::string& body)
    {
        // The counter gives each script a name of its own, converter1, converter2 and so on, so a
        // later script does not overwrite an earlier one.
        return QString::fromStdString(WriteConverterScript(Dir.Path("converter" + std::to_string(++scripts_)), body));
    }
    QString File(const char* name, const std::string& content)
    {
        const std::string path = Dir.Path(name);
        // Binary mode keeps the bytes exactly as given, and the temporary stream is flushed and
        // closed before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return QString::fromStdString(path);
    }
    TTempDir Dir;

private:
    int scripts_ = 0;
};

TEST_F(DocumentConverterTest, EachOutcomeOfAConversionNamesTheFile)
{
    using S = TConversion::TStatus;
    const QString doc = File("offer.doc", WordLikeBytes("not read by the scripts"));
    // One input, the converter it meets and the outcome expected. MaxSize is 64 MB unless a case
    // lowers it to reach the limit with a small file.
    struct TCase {
        const char* Name;
        std::string ScriptBody; // empty: no converter there
        QString File;
        S Status;
        const char* Problem;
        qint64 MaxSize = 64LL << 20;
    };
    // The content decides and not the extension: RTF named .doc is taken without a converter,
    // while plain text named .doc is refused. The size limit holds for the input and for the
    // result; 1100000 bytes exceed 1 << 20 = 1048576 in both cases. A zero exit code without a
    // result file still counts as unreadable.
    const std::vector<TCase> cases{
        {"rtf read as it is", "", File("letter.RTF", "{\\rtf1 Hello\\par}"), S::Converted, ""},
        {"rtf named as a Word file", "", File("saved.doc", "{\\rtf1 Hello\\par}"), S::Converted, ""},
        {"text named as a Word file", "", File("memo.doc", std::string(4096, 'x')), S::Unreadable,
         "\"memo.doc\" is not a Word document."},
        {"converted", "printf '{\\\\rtf1 From Word\\\\par}' > \"$OUT/document.rtf\"", doc, S::Converted, ""},
        {"the converter reads nothing (and says so on a zero exit)", "echo 'Error: could not be loaded'", doc,
         S::Unreadable, "LibreOffice could not read \"offer.doc\": it is damaged or not a Word document."},
        {"not rtf out", "echo hello > \"$OUT/document.rtf\"", doc, S::Unreadable,
         "LibreOffice gave no RTF for \"offer.doc\"."},
        {"too much out", "head -c 1100000 /dev/zero > \"$OUT/document.rtf\"", doc, S::Unreadable,
         "\"offer.doc\" converts to more than 1 MB.", 1 << 20},
        {"too large a file", "", File("big.doc", WordLikeBytes(std::string(1100000, 'x'))), S::Unreadable,
         "\"big.doc\" is larger than 1 MB.", 1 << 20},
        {"hangs", "sleep 30", doc, S::Stopped,
         "The converter did not finish \"offer.doc\" within 1 seconds and was stopped."},
        {"crashes", "kill -SEGV $$", doc, S::Crashed,
         "The converter stopped unexpectedly while reading \"offer.doc\" (it may have needed more than the 2048 MB of "
         "memory it is given)."},
        {"no converter", "", doc, S::Missing,
         "\"offer.doc\" needs LibreOffice's converter (\"/nonexistent/soffice\"), which cannot be started"},
        {"missing file", "", QString::fromStdString(Dir.Path("none.doc")), S::Unreadable, "\"none.doc\" cannot be found."},
    };
    for (const TCase& c : cases) {
        // A fresh converter for each case keeps one case's limits from reaching the next. The time
        // limit of one second is what ends the script that sleeps for 30.
        TDocumentConverter converter;
        converter.TimeoutMs = 1000;
        converter.MaxSize = c.MaxSize;
        converter.Program = c.ScriptBody.empty() ? QStringLiteral("/nonexistent/soffice") : Script(c.ScriptBody);
        const TConversion result = converter.Convert(c.File);
        EXPECT_EQ(result.Status, c.Status) << c.Name;
        // RTF and problem exclude each other: a success has text and no message, a failure a
        // message and no text.
        if (c.Status == S::Converted) {
            EXPECT_EQ(result.Rtf.rfind("{\\rtf1", 0), 0u) << c.Name;
            EXPECT_TRUE(result.Problem.isEmpty()) << c.Name;
        } else {
            EXPECT_TRUE(result.Rtf.empty()) << c.Name;
            // Only the beginning is compared, because the message about a converter that cannot be
            // started goes on after the words given in its case.
            EXPECT_TRUE(result.Problem.startsWith(QString::fromLatin1(CannotConvertMessage) + QLatin1Char('\n') +
                                                  QString::fromUtf8(c.Problem)))
                << c.Name << ": " << result.Problem.toStdString();
        }
    }
}

TEST_F(DocumentConverterTest, TheConverterWorksOnACopyInAFolderOfItsOwnWithAPrivateProfile)
{
    const std::string log = Dir.Path("arguments");
    TDocumentConverter converter;
    converter.MemoryLimit = 1536LL << 20;
    // The script logs its working directory and then one argument per line, since printf repeats
    // its format for each. The first redirection truncates the log, so the second case does not
    // see the lines of the first. Backslashes are halved twice: four in the C++ literal are two in
    // the script, and printf writes one.
    converter.Program = Script("pwd > " + log + "; printf '%s\\n' \"$@\" >> " + log +
                               "; cat \"$(dirname \"$OUT\")/profile/user/registrymodifications.xcu\" > " + log +
                               ".profile; ulimit -v > " + log + ".memory; printf '{\\\\rtf1 x}' > \"$OUT/document.rtf\"");
    struct TCase {
        const char* File;
        std::string Bytes;
        const char* Filter;
        const char* Copy;
    };
    // A blank, an apostrophe and a leading dash could each be misread on a command line. The
    // converter is given a copy with a fixed name instead, and the import filter goes with the
    // kind of file.
    const TCase cases[] = {{"Bob's offer.doc", WordLikeBytes("word"), "--infilter=MS Word 97", "document.doc"},
                           {"-memo.docx", DocxBytes("<w:p><w:r><w:t>memo</w:t></w:r></w:p>"),
                            "--infilter=MS Word 2007 XML", "document.docx"}};
    // The inputs get a folder to themselves, so counting its entries at the end shows whether
    // anything was written beside them.
    const std::string home = Dir.Path("home");
    std::filesystem::create_directory(home);
    for (const TCase& c : cases) {
        const QString file = File(("home/" + std::string(c.File)).c_str(), c.Bytes);
        ASSERT_EQ(converter.Convert(file).Status, TConversion::TStatus::Converted) << c.File;
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // One line for the working directory and eleven for the arguments; the lines are indexed
        // next, so a wrong count must stop the test.
        ASSERT_EQ(lines.size(), 12u) << c.File;
        // The converter runs in the scratch folder itself, so this first line gives the base of
        // the profile, in and out paths expected below.
        const std::string scratch = lines[0];
        EXPECT_EQ(scratch.rfind(QDir::tempPath().toStdString() + "/tessaline-convert-", 0), 0u) << scratch;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                  (std::vector<std::string>{"--headless", "--norestore", "--nologo", "--nolockcheck",
                                            "-env:UserInstallation=file://" + scratch + "/profile", c.Filter,
                                            "--convert-to", "rtf", "--outdir", scratch + "/out",
                                            scratch + "/in/" + c.Copy}))
            << c.File;
        // The private profile is already filled in when the converter starts, as the script could
        // copy its settings file.
        EXPECT_NE(FileBytes(log + ".profile").find("ooSetupLastVersion"), std::string::npos);
        // The converter's address space is limited (in KB as the shell says).
        EXPECT_EQ(FileBytes(log + ".memory"), std::to_string(1536 * 1024) + "\n");
        // The scratch folder is gone; nothing was written beside the file.
        EXPECT_FALSE(std::filesystem::exists(scratch)) << scratch;
        EXPECT_EQ(FileBytes(file.toStdString()), c.Bytes);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), {}), 2);
}

TEST_F(DocumentConverterTest, AStopOrACancelEndsTheConverterAndAllItStarted)
{
    const QString doc = File("offer.doc", WordLikeBytes("word"));
    const std::string pids = Dir.Path("pids");
    TDocumentConverter converter;
    converter.TimeoutMs = 1000;
    // The script notes its own process id and that of a background child, then waits. Ending the
    // script alone would leave the child sleeping for 30 seconds.
    converter.Program =
        Script("echo $$ > " + pids + ".self; sleep 30 & echo $! > " + pids + ".child; wait");
    // The files are read at each call, since the second run writes new ids into them.
    const auto started = [&] {
        return std::vector<std::string>{FirstLine(FileBytes(pids + ".self")), FirstLine(FileBytes(pids + ".child"))};
    };

    EXPECT_EQ(converter.Convert(doc).Status, TConversion::TStatus::Stopped);
    EXPECT_TRUE(ProcessesEnd(started()));

    // Ids left from the first run would make the callback below cancel before the second run had
    // started its child.
    std::filesystem::remove(pids + ".self");
    std::filesystem::remove(pids + ".child");
    // A minute is far more than the test needs, so the cancel and not the time limit ends this
    // run.
    converter.TimeoutMs = 60000;
    int asked = 0;
    // Cancelled once the converter and its child have started.
    const TConversion cancelled = converter.Convert(doc, [&] {
        ++asked;
        // Returning true lets the conversion go on and false cancels it. The shell creates the
        // file before it writes the id, so the file must also have a first line.
        return !(std::filesystem::exists(pids + ".child") && !FirstLine(FileBytes(pids + ".child")).empty());
    });
    EXPECT_EQ(cancelled.Status, TConversion::TStatus::Cancelled);
    // A cancel carries no message, unlike a stop at the time limit.
    EXPECT_TRUE(cancelled.Problem.isEmpty());
    EXPECT_GT(asked, 0);
    // An empty id would make the check on ended processes meaningless.
    ASSERT_FALSE(started()[1].empty());
    EXPECT_TRUE(ProcessesEnd(started()));
}

TEST_F(DocumentConverterTest, WordFilesThatWouldUnpackTooLargeOrAreProtectedAreRefusedBeforeTheConverterStarts)
{
    using S = TConversion::TStatus;
    const std::string folder = TESSALINE_WORD_FILES;
    // The script creates this file when it runs, so its presence tells whether a converter was
    // started at all.
    const std::string started = Dir.Path("started");
    // A real zip of 32 MB of one letter, a few tens of KB packed.
    const std::string bomb = ZipBytes({{"word/document.xml", std::string(32 << 20, 'a')}});
    struct TCase {
        const char* Name;
        QString File;
        S Status;
        const char* Problem; // empty: converted
    };
    // Each refusal is settled from the file itself. Cutting 30 bytes removes the zip's closing
    // record, which is at least 22 bytes long and leads to the list of parts. The two sound files
    // at the end show that the same checks let ordinary documents through.
    const TCase cases[] = {
        {"parts unpacking beyond the limit", File("bomb.docx", bomb), S::Unreadable,
         "\"bomb.docx\" would unpack to 32 MB, more than the 16 MB a Word document may take; it was not converted."},
        {"more parts than the limit", File("parts.docx", DocxBytes("<w:p/>")), S::Unreadable,
         "\"parts.docx\" has 4 parts, more than the 3 a Word document may have; it was not converted."},
        {"a zip whose list of parts is cut off", File("cut.docx", bomb.substr(0, bomb.size() - 30)), S::Unreadable,
         "\"cut.docx\" is damaged or not a Word document: the list of its parts cannot be read."},
        {"a Word 97-2003 file saved with a password",
         File("Offer (locked).doc", FileBytes(folder + "/memo-protected.doc")), S::Protected,
         "\"Offer (locked).doc\" is protected by a password. Open it with its password, save it without one, then "
         "import the saved copy."},
        {"a Word 2007 file saved with a password", File("locked.docx", FileBytes(folder + "/memo-protected.docx")),
         S::Protected,
         "\"locked.docx\" is protected by a password. Open it with its password, save it without one, then import "
         "the saved copy."},
        {"a sound Word 97-2003 file", File("memo.doc", FileBytes(folder + "/memo.doc")), S::Converted, ""},
        {"a sound Word file under the limits", File("memo.docx", DocxBytes("")), S::Converted, ""},
    };
    for (const TCase& c : cases) {
        // The marker of the previous case has to go, or a refused file would seem to have reached
        // the converter.
        std::filesystem::remove(started);
        TDocumentConverter converter;
        converter.MaxUnpackedSize = 16 << 20;
        // The built docx has 4 parts, so a limit of 3 refuses it, while memo.docx with the limit
        // at 4 passes: reaching the limit is allowed, exceeding it is not.
        converter.MaxParts = QFileInfo(c.File).fileName() == "parts.docx" ? 3 : 4;
        converter.Program = Script("touch " + started + "; printf '{\\\\rtf1 x}' > \"$OUT/document.rtf\"");
        const TConversion result = converter.Convert(c.File);
        EXPECT_EQ(result.Status, c.Status) << c.Name;
        EXPECT_EQ(result.Problem.toStdString(),
                  *c.Problem ? std::string(CannotConvertMessage) + "\n" + c.Problem : std::string())
            << c.Name;
        // The converter must have run exactly when no problem is expected.
        EXPECT_EQ(std::filesystem::exists(started), !*c.Problem) << c.Name;
    }
}

TEST_F(DocumentConverterTest, LibreOfficeRefusesADamagedWordFileAndTheMessageNamesIt)
{
    // A Word file's signature and nothing a Word file holds after it.
    const TConversion result = TDocumentConverter().Convert(File("damaged.doc", WordLikeBytes(std::string(4096, 'x'))));
    EXPECT_EQ(result.Status, TConversion::TStatus::Unreadable);
    EXPECT_EQ(result.Problem, QString::fromLatin1(CannotConvertMessage) +
                                  "\nLibreOffice could not read \"damaged.doc\": it is damaged or not a Word document.");
}

} // namespace
