// Update files found in the data folder at start-up: applied in order, each
// whole or not at all, deleted once applied, and moved aside with one
// message when they cannot be.
#include "AppTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>

namespace {

// "bfinstall61.quv" or "bfinstall62.quv": template texts by number, and
// page 14 or the branding.
std::vector<std::pair<std::string, TSqlParams>> TextUpdate(const std::string& tag, const std::vector<int>& numbers,
                                                           bool page14, std::optional<std::string> logo)
{
    // The MasterDocs table is there even when numbers is empty. Its MasterDocsID column is never
    // filled, so a text in such a file can be matched to a template only by MasterDocsNumber.
    std::vector<std::pair<std::string, TSqlParams>> statements{
        {"CREATE TABLE MasterDocs (MasterDocsID INTEGER, MasterDocsNumber INTEGER, MasterDocsText FORMATTEDMEMO)", {}}};
    // The tag goes into each text, so a test can tell which file a template's text came from: tag
    // "61" and number 121 give RtfText("61 121").
    for (int n : numbers)
        statements.push_back({"INSERT INTO MasterDocs (MasterDocsNumber, MasterDocsText) VALUES (:N, :Text)",
                              {TSqlParam::Integer("N", n),
                               TSqlParam::Memo("Text", RtfText(tag + " " + std::to_string(n)))}});
    // Without page14 the file has no InfoDocs table at all, not just an empty one; the "a table
    // missing" case below depends on that.
    if (page14) {
        statements.push_back({"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)", {}});
        statements.push_back({"INSERT INTO InfoDocs VALUES (14, :Text)", {TSqlParam::Memo("Text", RtfText(tag + " page 14"))}});
    }
    // Only CustomLogo gets a value. CustomAbout and CustomDemo stay NULL, which the branding tests
    // need to tell an empty column from a filled one.
    if (logo) {
        statements.push_back({"CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB)", {}});
        statements.push_back({"INSERT INTO Custom (CustomLogo) VALUES (:Logo)",
                              {TSqlParam::Blob("Logo", rtl::VariantBytes(logo->begin(), logo->end()))}});
    }
    return statements;
}

// Each test seeds a database, writes update files beside it, runs a start-up and reads the outcome
// back through a separate probe. Seeding has to come before Run, since the start-up works on the
// seeded database.
class UpdateFilesTest : public TCoreFixture {
protected:
    // A database after its first run with a small library: templates 121,
    // 332 and 500-less subcategories, pages 1 and 14.
    void SeedLibrary()
    {
        Seed(seed::SeedOptions::BareSchema());
        TDatabaseProbe probe(DatabaseFile());
        // The company row stands for a first run already done. Tests on this seed give
        // CompanyPrompt no answer, unlike the one that starts from Seed().
        probe.Exec("INSERT INTO Companies VALUES ('11 111 111 111', 'Shop', 1, NULL)");
        // Subcategory 30 is left out on purpose, so that a document update has to bring it.
        probe.Exec("INSERT INTO SubCategories VALUES (24, 'Staff Exit', 'INF')");
        // ID and number are equal here, as in the rows a document update adds. Templates 324 and
        // 500 are absent, so the update must insert them, while 121 and 332 can only have their
        // texts replaced.
        for (int n : {121, 332})
            probe.Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, "
                       "MasterDocsType, MasterDocsName, MasterDocsText) VALUES (:N, 24, :N2, 'M', :Name, :Text)",
                       {TSqlParam::Integer("N", n), TSqlParam::Integer("N2", n),
                        TSqlParam::Text("Name", std::to_string(n) + " Template"),
                        TSqlParam::Memo("Text", RtfText("shipped " + std::to_string(n)))});
        // Page 17 is absent so that an update must add it. The "shipped" prefix in the texts shows
        // later whether a page or template was replaced.
        for (int id : {1, 14})
            probe.Exec("INSERT INTO InfoDocs (InfoDocsID, InfoDocsNumber, InfoDocsType, InfoDocsName, InfoDocsText) "
                       "VALUES (:ID, -1, 'O', :Name, :Text)",
                       {TSqlParam::Integer("ID", id), TSqlParam::Text("Name", "Page " + std::to_string(id)),
                        TSqlParam::Memo("Text", RtfText("shipped page " + std::to_string(id)))});
    }

    // Every row of the tables an update changes, and the tables there are.
    std::vector<std::string> Snapshot()
    {
        // Listing the table names as well catches a table that a refused update created and left
        // behind, such as Custom. The rows are read without ORDER BY, so two snapshots are equal
        // only if the rows also come back in the same order.
        TDatabaseProbe probe(DatabaseFile());
        std::vector<std::string> rows;
        for (const char* table : {"MasterDocs", "InfoDocs", "SubCategories"})
            for (const std::string& row : probe.Rows(std::string("SELECT * FROM ") + table))
                rows.push_back(std::string(table) + ": " + row);
        for (const std::string& table : probe.Tables())
            rows.push_back("table " + table);
        return rows;
    }

    std::string TemplateText(int number)
    {
        // The probe is a temporary that is destroyed when the return statement ends, so it is gone
        // before a test calls Run again.
        return TDatabaseProbe(DatabaseFile())
            .Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=:N", {TSqlParam::Integer("N", number)});
    }

    bool Present(const std::string& name) { return std::filesystem::exists(DataFile(name)); }

    // Starts, then stops the data module.
    void Run()
    {
        // Nothing happens between the two calls, so any change a test finds afterwards was made by
        // starting or stopping the module.
        Start();
        Stop();
    }
};

TEST_F(UpdateFilesTest, NoUpdateFileSendsNothingToAFile)
{
    SeedLibrary();
    Start();
    // Each recorded statement carries the name of the database it went to. One sent to an update
    // file would carry a name other than "DB", and its text is printed to identify it.
    for (const TSqlStatement& s : Statements)
        EXPECT_EQ(s.Database, "DB") << s.Text;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

TEST_F(UpdateFilesTest, DocumentUpdateAddsItsRowsReplacesItsTextsAndGoes)
{
    SeedLibrary();
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("file"));
    Run();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_FALSE(Present("bfinstall.quv"));
    TDatabaseProbe probe(DatabaseFile());
    // The seed holds only subcategory 24, so this row can come only from the file. The probe joins
    // a row's columns with "|".
    EXPECT_EQ(probe.Rows("SELECT * FROM SubCategories WHERE SubCategoriesID=30"),
              std::vector<std::string>{"30|My Business Flowcharts|FCH"});
    // Template 324 goes under the seeded subcategory 24 and 500 under the newly added 30. With the
    // seeded 121 and 332 they make the four templates counted below.
    EXPECT_EQ(probe.Rows("SELECT MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, MasterDocsType, "
                         "MasterDocsName, MasterDocsSavePDF FROM MasterDocs WHERE MasterDocsID IN (500, 324) "
                         "ORDER BY MasterDocsID"),
              (std::vector<std::string>{"324|24|324|M|324 Staff Exit Checklist|True",
                                        "500|30|500|M|500 My Flowchart|True"}));
    // 500 shows the text of an inserted row; 332 and 121 show texts replaced in rows that began as
    // "shipped 332" and "shipped 121".
    EXPECT_EQ(TemplateText(500), RtfText("file 500"));
    EXPECT_EQ(TemplateText(332), RtfText("file 332"));
    EXPECT_EQ(TemplateText(121), RtfText("file 121"));
    // A number the database lacks gains no template.
    EXPECT_EQ(probe.Count("MasterDocs"), 4u);
    // Pages 1 and 14 keep their rows and get new texts, while 17 is a new row.
    EXPECT_EQ(probe.Rows("SELECT InfoDocsID, InfoDocsText FROM InfoDocs ORDER BY InfoDocsID"),
              (std::vector<std::string>{"1|" + RtfText("file page 1"), "14|" + RtfText("file page 14"),
                                        "17|" + RtfText("file page 17")}));
    EXPECT_EQ(probe.Rows("SELECT InfoDocsNumber, InfoDocsType, InfoDocsName FROM InfoDocs WHERE InfoDocsID=17"),
              std::vector<std::string>{"-1|O|Flow Charts"});
}

TEST_F(UpdateFilesTest, DocumentUpdateAgainAddsNoRowTwice)
{
    SeedLibrary();
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("first"));
    Run();
    // The baseline is taken after the first update, so it already includes the added 324 and 500.
    // A second insertion of either would raise the count.
    const std::size_t templates = TDatabaseProbe(DatabaseFile()).Count("MasterDocs");
    // The first run deleted its file, so the same name is free for a second one with the same rows
    // and other texts.
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("second"));
    Run();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    TDatabaseProbe probe(DatabaseFile());
    EXPECT_EQ(probe.Count("MasterDocs"), templates);
    EXPECT_EQ(probe.Value("SELECT COUNT(*) FROM SubCategories WHERE SubCategoriesID=30"), "1");
    EXPECT_EQ(probe.Value("SELECT COUNT(*) FROM InfoDocs WHERE InfoDocsID=17"), "1");
    // The unchanged counts alone would also fit a file that was ignored; the "second" text proves
    // that it was applied.
    EXPECT_EQ(TemplateText(332), RtfText("second 332"));
}

TEST_F(UpdateFilesTest, DocumentUpdateOnTheShippedDatabaseSkipsTheRowsItHolds)
{
    Seed();
    CompanyPrompt.Answer(TCompanyData{});
    const std::size_t templates = TDatabaseProbe(DatabaseFile()).Count("MasterDocs");
    // This database already has template 500, so its own text is kept here to compare after the
    // run.
    const std::string shippedFlowchart = TemplateText(500);
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("file"));
    Run();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_FALSE(Present("bfinstall.quv"));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("MasterDocs"), templates);
    // A template the file would add is skipped whole when the database has it, text included. In
    // the small library the same file does give 500 the text "file 500", because the row is
    // missing there. Template 251 below is replaced, which shows that the update did run.
    EXPECT_EQ(TemplateText(500), shippedFlowchart);
    EXPECT_EQ(TemplateText(251), RtfText("file 251"));
}

TEST_F(UpdateFilesTest, OneThenThreeUpdatesApplyInOrderAndTheLastWins)
{
    SeedLibrary();
    // The first file is applied alone, so the "again" file below meets a database that already has
    // the added rows.
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("first"));
    Run();
    EXPECT_EQ(TemplateText(332), RtfText("first 332"));
    // Found together, they go in their order: each text is the last file's.
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("again"));
    // 332 is in this file but not in the next, and 777 is in no template of the database.
    WriteDatabase(DataFile("bfinstall61.quv"), TextUpdate("61", {121, 332, 777}, true, std::nullopt));
    // This file has no InfoDocs table and is still accepted, whereas bfinstall61.quv is refused
    // without one.
    WriteDatabase(DataFile("bfinstall62.quv"), TextUpdate("62", {121}, false, std::string("logo bytes")));
    Run();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_FALSE(Present("bfinstall.quv"));
    EXPECT_FALSE(Present("bfinstall61.quv"));
    EXPECT_FALSE(Present("bfinstall62.quv"));
    // 121 is in all three files and goes from "again 121" to "61 121" to "62 121". 332 stops at
    // "61 332" because the last file does not mention it.
    EXPECT_EQ(TemplateText(121), RtfText("62 121"));
    EXPECT_EQ(TemplateText(332), RtfText("61 332"));
    TDatabaseProbe probe(DatabaseFile());
    // A text whose number matches no template is dropped; it neither creates a row nor makes the
    // update fail.
    EXPECT_EQ(probe.Value("SELECT COUNT(*) FROM MasterDocs WHERE MasterDocsNumber=777"), "0");
    EXPECT_EQ(probe.Value("SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsID=14"), RtfText("61 page 14"));
    // The branding comes with a table of its own.
    EXPECT_EQ(probe.Rows("SELECT CustomLogo, CustomAbout FROM Custom"), std::vector<std::string>{"logo bytes|NULL"});
}

TEST_F(UpdateFilesTest, BrandingUpdateKeepsWhatTheFileLeavesEmpty)
{
    SeedLibrary();
    // With no numbers the file's MasterDocs table is empty, and the file is still applied for its
    // logo.
    WriteDatabase(DataFile("hrupdate.quv"), TextUpdate("", {}, false, std::string("first logo")));
    Run();
    // This second file fills only CustomAbout, so its CustomLogo is NULL, and it has no MasterDocs
    // table at all.
    WriteDatabase(DataFile("hrupdate.quv"),
                  {{"CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB)", {}},
                   {"INSERT INTO Custom (CustomAbout) VALUES (:About)",
                    {TSqlParam::Blob("About", rtl::VariantBytes{'a', 'b'})}}});
    Run();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_FALSE(Present("hrupdate.quv"));
    // The logo of the first run survives the NULL in the second file, and "ab" joins it in the
    // same row, so a later branding update changes the row in place.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Rows("SELECT CustomLogo, CustomAbout FROM Custom"),
              std::vector<std::string>{"first logo|ab"});
}

TEST_F(UpdateFilesTest, AnEmptyTextInTheFileEmptiesNoTemplate)
{
    SeedLibrary();
    // The second argument lists rows to leave out, here none; the third lists numbers whose text
    // is empty in the file.
    WriteDatabase(DataFile("bfinstall.quv"), DocumentUpdate("file", {}, {332}));
    Run();
    EXPECT_EQ(TemplateText(332), RtfText("shipped 332"));
    // 121 shows that the empty text was passed over by itself and the rest of the file still
    // applied.
    EXPECT_EQ(TemplateText(121), RtfText("file 121"));
}

// Each bad file: the database as it was, the file moved aside, one message
// naming it, why, and where it went.
TEST_F(UpdateFilesTest, AFileThatCannotBeAppliedChangesNothingAndIsMovedAside)
{
    struct TCase {
        std::string Name;
        std::string File;
        std::function<void(const std::string& path)> Write;
        // The end of the reason given in the message. When it is empty, only the message's opening
        // and its sentence about the move are checked.
        std::string Why;
    };
    // The first four files fail as databases: wrong content, cut short, overwritten or locked with
    // another password. The others open but lack a row or table that an update of that name must
    // hold.
    const std::vector<TCase> cases{
        {"not a database", "bfinstall.quv",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(5000, '\x17'); }, ""},
        {"truncated", "bfinstall.quv",
         [](const std::string& path) {
             WriteDatabase(path, DocumentUpdate("file"));
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         },
         ""},
        {"damaged", "bfinstall.quv",
         [](const std::string& path) {
             WriteDatabase(path, DocumentUpdate("file"));
             const auto size = std::filesystem::file_size(path);
             // Opening for both reading and writing keeps the existing bytes; output alone would
             // truncate the file.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(size / 2));
             // The length stays the same, odd sizes included: of 5001 bytes, 2500 are kept and
             // 2501 overwritten.
             file << std::string(size - size / 2, '\x5a');
         },
         ""},
        {"another password", "bfinstall.quv",
         [](const std::string& path) { WriteDatabase(path, DocumentUpdate("file"), "another password"); }, ""},
        {"a row missing", "bfinstall.quv",
         [](const std::string& path) { WriteDatabase(path, DocumentUpdate("file", {324})); },
         "it holds no UserDocs row numbered 324."},
        {"a page missing", "bfinstall61.quv",
         [](const std::string& path) {
             // The text for 121 is valid, so if it were applied before the missing page was
             // noticed, the snapshot would show it.
             auto statements = TextUpdate("61", {121}, false, std::nullopt);
             statements.push_back({"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsText FORMATTEDMEMO)", {}});
             // Row 15 keeps the table from being empty, so the refusal is about row 14 itself.
             statements.push_back({"INSERT INTO InfoDocs VALUES (15, 'page 15')", {}});
             WriteDatabase(path, statements);
         },
         "it holds no InfoDocs row 14."},
        {"a table missing", "bfinstall61.quv",
         [](const std::string& path) { WriteDatabase(path, TextUpdate("61", {121}, false, std::nullopt)); },
         "it holds no table InfoDocs."},
        {"no branding row", "bfinstall62.quv",
         [](const std::string& path) {
             auto statements = TextUpdate("62", {121}, false, std::nullopt);
             // The table is created but gets no row, which is a different refusal from a missing
             // table.
             statements.push_back({"CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo BLOB)", {}});
             WriteDatabase(path, statements);
         },
         "it holds no Custom row."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Several cases share a file name, so a ".refused" file left by an earlier one would
        // satisfy the check below without anything having been moved.
        std::filesystem::remove_all(Folder.toStdString());
        std::filesystem::create_directories(Folder.toStdString());
        SeedLibrary();
        // Taken after seeding and before the start-up, so any difference later is the update's
        // doing.
        const std::vector<std::string> before = Snapshot();
        const std::string path = DataFile(c.File);
        c.Write(path);
        // The fake keeps its messages from case to case; without clearing, the count of one would
        // hold only for the first.
        Services.FakeMessages.Shown.clear();
        Run();
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(Present(c.File));
        EXPECT_TRUE(Present(c.File + ".refused"));
        // An assertion that ends the test, because the next line reads the first message and there
        // must be one.
        ASSERT_EQ(Services.FakeMessages.Shown.size(), 1u);
        const QString text = Services.FakeMessages.Shown[0].Text;
        EXPECT_TRUE(text.startsWith(QString("The update file \"%1\" was not applied: ").arg(QString::fromStdString(path))))
            << text.toStdString();
        const QString moved = QString("\nNothing was changed; the file was moved to \"%1.refused\".")
                                  .arg(QString::fromStdString(path));
        // The opening and the end are matched separately, so an engine's own wording between them
        // may vary.
        EXPECT_TRUE(text.endsWith(QString::fromStdString(c.Why) + moved)) << text.toStdString();
    }
}

} // namespace
