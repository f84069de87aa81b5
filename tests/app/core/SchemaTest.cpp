// The tables the program makes itself: the start-up upgrades, the document
// tree's scratch table, and the export and package tables.
#include "AppTestSupport.h"

#include "AppSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the routines that make or extend the program's tables and checks both the result and what
// they send to the database. The upgrade, scratch, export and package tests each open a data
// module on a small database file, call the routine, then read the shape back through a separate
// probe or the module's own table and query. A repeated run is judged by the recorded statements,
// so Statements has to be cleared between the first run and the second. The last test opens no
// data module: it compares the program's whole schema with the list of member tables.
class SchemaTest : public TCoreFixture {
protected:
    // A data module with DB open on the file, as the main window finds it.
    TDMGeneral& OpenOn(const std::string& file)
    {
        TDMGeneral& dm = MakeDataModule();
        dm.DB.SetDatabaseFileName(file);
        dm.DB.Open();
        return dm;
    }
};

TEST_F(SchemaTest, UpgradesMakeTheStaffTablesOnceAndThenSendNothing)
{
    Seed(seed::SeedOptions::BareSchema());
    TDMGeneral& dm = OpenOn(DatabaseFile());
    RunSchemaUpgrades(dm);
    // Exactly three, so the Staff table of the bare schema must need no change here, unlike the
    // older Staff of the next test, which costs a fourth statement.
    EXPECT_EQ(Definitions().size(), 3u);
    const std::vector<std::string> additional = TDatabaseProbe(DatabaseFile()).Columns("StaffAdditional");
    // Stops the test on a wrong count, since front(), back() and index 13 below would be undefined
    // on a shorter list.
    ASSERT_EQ(additional.size(), 32u);
    EXPECT_EQ(additional.front(), "StaffID");
    EXPECT_EQ(additional[13], "StaffPhoneBussiness");
    EXPECT_EQ(additional.back(), "StaffSuperFundContactNumber");
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Columns("CustomReminders"),
              (std::vector<std::string>{"CustomRemID", "CustomRemStaffID", "CustomRemItem", "CustomRemCriticalDate",
                                        "CustomRemReminderDate", "CustomRemArchiveDate", "CustomRemSent",
                                        "CustomRemNotes"}));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Columns("StaffDocuments"),
              (std::vector<std::string>{"StaffID", "StaffDocID", "StaffDocName", "StaffDocFile"}));

    Statements.clear();
    RunSchemaUpgrades(dm);
    EXPECT_TRUE(Definitions().empty());
}

TEST_F(SchemaTest, OlderStaffTablesGainTheirNewColumnsOnce)
{
    const std::string file = Dir.Path("older.quv");
    // This old file lacks two columns of StaffAdditional, one of Staff, and the tables
    // CustomReminders and StaffDocuments, hence two ALTER and two CREATE statements below. The
    // rows are there to show that existing data survives.
    WriteDatabase(file, {{"CREATE TABLE Staff (StaffID AUTOINC, StaffABN CHAR(14))", {}},
                         {"INSERT INTO Staff (StaffABN) VALUES ('0')", {}},
                         {"CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150))", {}},
                         {"INSERT INTO StaffAdditional VALUES (1, '1 Main St')", {}}});
    TDMGeneral& dm = OpenOn(file);
    RunSchemaUpgrades(dm);
    // The comparison is exact in order and text, spaces included, so rewording or reordering an
    // upgrade means changing this list too.
    EXPECT_EQ(Definitions(),
              (std::vector<std::string>{
                  "ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), StaffSuperFundContactNumber CHAR(50) );",
                  "CREATE TABLE CustomReminders (CustomRemID AUTOINC, CustomRemStaffID INTEGER, CustomRemItem "
                  "VARCHAR(200), CustomRemCriticalDate DATE, CustomRemReminderDate DATE, CustomRemArchiveDate DATE, "
                  "CustomRemSent VARCHAR(50), CustomRemNotes MEMO);",
                  "CREATE TABLE StaffDocuments (StaffID INTEGER, StaffDocID AUTOINC, StaffDocName VARCHAR(512), "
                  "StaffDocFile VARCHAR(1024) );",
                  "ALTER TABLE Staff ADD (  StaffTerminationNotice VARCHAR(512) );"}));
    {
        TDatabaseProbe probe(file);
        // The two old values stay and each added column reads NULL. In Staff the leading 1 is the
        // number AUTOINC gave the row.
        EXPECT_EQ(probe.Rows("SELECT * FROM StaffAdditional"), std::vector<std::string>{"1|1 Main St|NULL|NULL"});
        EXPECT_EQ(probe.Rows("SELECT * FROM Staff"), std::vector<std::string>{"1|0|NULL"});
    }
    Statements.clear();
    RunSchemaUpgrades(dm);
    EXPECT_TRUE(Definitions().empty());
}

TEST_F(SchemaTest, TheTreesScratchTableIsMadeOnlyWhenMissing)
{
    Seed(seed::SeedOptions::BareSchema());
    TDMGeneral& dm = OpenOn(DatabaseFile());
    CreateOrderedTable(dm);
    // A main window made again finds it there.
    CreateOrderedTable(dm);
    dm.tabOrder.Open();
    ASSERT_EQ(dm.tabOrder.FieldCount(), 4);
    EXPECT_EQ(dm.tabOrder.Fields()[0].FieldName(), "SubCategoriesName");
    EXPECT_EQ(dm.tabOrder.Fields()[0].Size(), 50);
    EXPECT_EQ(dm.tabOrder.Fields()[1].Size(), 255);
    EXPECT_EQ(dm.tabOrder.Fields()[2].DataType(), db::ftInteger);
    EXPECT_EQ(dm.tabOrder.Fields()[3].FieldName(), "MasterDocsNumber");
    // The values go in by position, so reading 'Doc' back by name also proves that the second
    // column is MasterDocsName, which the checks above leave unnamed.
    dm.ExecSQLText(dm.qryTemp, "INSERT INTO MEMORY ORDERED VALUES ('Sub', 'Doc', 1, 2)");
    dm.ReopenQuery(dm.qryTemp, "SELECT * FROM MEMORY ORDERED");
    EXPECT_EQ(dm.qryTemp.FieldByName("MasterDocsName").AsString(), "Doc");
    dm.qryTemp.Close();
    dm.tabOrder.Close();
}

TEST_F(SchemaTest, ExportAndPackageTablesAreMadeWhenMissing)
{
    Seed(seed::SeedOptions::BareSchema());
    TDMGeneral& dm = OpenOn(DatabaseFile());
    CreateExportTable(dm);
    CreatePackageTables(dm);
    // One for Export and five for packages: Libraries, Industries, Links, IndustryMasterDocs and
    // IndustryInfoDocs.
    EXPECT_EQ(Definitions().size(), 6u);
    {
        TDatabaseProbe probe(DatabaseFile());
        EXPECT_EQ(probe.Columns("Libraries"),
                  (std::vector<std::string>{"LibID", "LibABN", "LibPackID", "LibSubCategoryID", "LibSubCategoriID2",
                                            "LibDocNumber", "LibDocLibName", "LibDocName", "LibDocText"}));
        EXPECT_EQ(probe.Columns("Export"), (std::vector<std::string>{"UserDocsID", "UserDocsABN", "UserDocsNumber",
                                                                     "UserDocsName", "UserDocsText"}));
        for (const char* table : {"Industries", "Links", "IndustryMasterDocs", "IndustryInfoDocs"})
            EXPECT_TRUE(probe.Tables().count(table)) << table;
        // A library document's text of a few hundred kilobytes, compressed, reads back whole.
        const std::string text = RtfText(std::string(300000, 'w'));
        probe.Exec("INSERT INTO Libraries (LibDocName, LibDocText) VALUES ('Big', :Text)",
                   {TSqlParam::Memo("Text", text)});
        EXPECT_EQ(probe.Value("SELECT LibDocText FROM Libraries"), text);
    }
    Statements.clear();
    CreateExportTable(dm);
    CreatePackageTables(dm);
    // Stricter than the checks on Definitions() above: when the tables exist, no statement of any
    // kind may be recorded, not even a query to look for them.
    EXPECT_TRUE(Statements.empty());
}

// A table made to name a member is listed among the member tables, so that
// a member deleted for good goes from it too.
TEST_F(SchemaTest, EveryColumnThatNamesAMemberIsListedAmongTheMemberTables)
{
    const std::string file = Dir.Path("schema.quv");
    WriteDatabase(file, {});
    TDatabaseProbe probe(file);
    const std::vector<TProgramTable> tables =
        MakeProgramSchema({probe.Database, [&probe](const std::string& statement) { probe.Exec(statement); }});
    std::set<std::pair<std::string, std::string>> naming, listed;
    for (const TProgramTable& table : tables)
        for (const TColumnShape& column : table.Shape.Columns) {
            std::string upper = column.Name;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            // The suffix catches prefixed names such as CustomRemStaffID as well as plain StaffID.
            // Staff itself is left out because its StaffID is the member's own key.
            if (upper.ends_with("STAFFID") && table.Shape.Name != "Staff")
                naming.insert({table.Shape.Name, column.Name});
        }
    for (const TMemberTable& table : MemberTables)
        listed.insert({table.Table, table.StaffColumn});
    // Equality works both ways: a new member column missing from MemberTables fails, and so does a
    // listed column that the schema lacks.
    EXPECT_EQ(naming, listed);
    // Keeps two empty sets from passing as equal; the number has to grow with each new table that
    // names a member.
    EXPECT_EQ(naming.size(), 4u);
}

} // namespace
