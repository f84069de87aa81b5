// The seed database: the file the build ships and the fixtures the library
// builds, read back through the engine as the program reads them.
#include "SeedContent.h"
#include "SeedDatabase.h"

#include "EngineError.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "TempDir.h"
#include "UiText.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The delivered tables and their columns with their types, in table order.
const std::map<std::string, std::vector<std::string>> DeliveredColumns{
    {"MasterDocs",
     {"MasterDocsID INTEGER", "MasterDocsSubcategoryID INTEGER", "MasterDocsSubCategoryID2 INTEGER",
      "MasterDocsNumber INTEGER", "MasterDocsType CHAR(1)", "MasterDocsName VARCHAR(255)",
      "MasterDocsText FORMATTEDMEMO", "MasterDocsSavePDF LOGICAL"}},
    {"UserDocs",
     {"UserDocsID AUTOINC", "UserDocsABN CHAR(14)", "UserDocsNumber INTEGER", "UserDocsName CHAR(255)",
      "UserDocsText FORMATTEDMEMO"}},
    {"InfoDocs",
     {"InfoDocsID INTEGER", "InfoDocsNumber INTEGER", "InfoDocsType CHAR(1)", "InfoDocsName VARCHAR(255)",
      "InfoDocsText FORMATTEDMEMO"}},
    {"SubCategories",
     {"SubCategoriesID INTEGER", "SubCategoriesName VARCHAR(50)", "SubCategoriesCat CHAR(3)"}},
    {"Companies",
     {"CompaniesABN VARCHAR(14)", "CompaniesName VARCHAR(100)", "CompaniesSelected INTEGER",
      "CompaniesPassword VARCHAR(255)"}},
    {"Install",
     {"InstallID INTEGER"}},
    {"Reminders",
     {"RemindersStaffID INTEGER", "RemindersOutlookID VARCHAR(255)", "RemindersType CHAR(3)"}},
    {"Staff",
     {"StaffID AUTOINC", "StaffABN CHAR(14)", "StaffPayrollNumber CHAR(10)", "StaffSurname CHAR(50)",
      "StaffFirstName CHAR(50)", "StaffDateOfBirth DATE", "StaffDepartment CHAR(50)", "StaffPositionTitle CHAR(50)",
      "StaffSource CHAR(25)", "StaffStartDate DATE", "StaffRecruitmentDocs LOGICAL", "StaffStatus CHAR(25)",
      "StaffSalary CHAR(6)", "StaffHourlyRate FLOAT", "StaffSalaryRate FLOAT", "StaffLeaveLoading LOGICAL",
      "StaffAllowances LOGICAL", "StaffSignedLOF LOGICAL", "StaffActionFormCompleted LOGICAL",
      "StaffCopyOfIDFiled LOGICAL", "StaffSignedPD LOGICAL", "StaffTaxDecReceived LOGICAL", "StaffOCSigned LOGICAL",
      "StaffProbationDateDue DATE", "StaffProbationReviewCompleted LOGICAL",
      "StaffPerformanceReviewMonthDue CHAR(10)", "StaffPerformanceReviewCompleted LOGICAL",
      "StaffPerformanceReviewRating INTEGER", "StaffMandatoryTraining1 CHAR(10)",
      "StaffMandatoryTraining1Completed LOGICAL", "StaffMandatoryTraining2 CHAR(10)",
      "StaffMandatoryTraining2Completed LOGICAL", "StaffTerminationDate DATE", "StaffExitSurveyConducted LOGICAL",
      "StaffWasControllable LOGICAL", "StaffWouldReemploy LOGICAL", "StaffDeleteDate DATE",
      "StaffDeleteNote CHAR(255)", "StaffNotes MEMO", "StaffLeaveEntitlementsDetail CHAR(255)",
      "StaffAllowancesDetail CHAR(255)", "StaffIncShiftPenalties CHAR(1)", "StaffIncLeaveLoading CHAR(1)",
      "StaffIncOvertime CHAR(1)", "StaffIncPublicHoliday CHAR(1)", "StaffIncSuperannuation CHAR(1)",
      "StaffTerminationNotice VARCHAR(512)"}},
};

// Each wizard's and merge's template numbers with the fields it fills, as
// the program's wizards name them.
const std::vector<std::pair<std::int32_t, std::vector<std::string>>> WizardTemplates{
    {111, {}}, {112, {}}, {113, {}}, {114, {}}, {115, {}}, {116, {}},
    {121, {"EdtDear", "EdtBusiness", "EdtOfferMadeTo", "AUTHORISING", "EdtTodayDate", "EdtDateForJobStart",
           "EdtJobTitle", "REPORTINGTO", "EdtProbationPeriod", "EdtSuperannuation", "EdtWage", "EdtAllowances",
           "EdtLeave", "EdtPaymentProcedure", "EdtAward/Agreement", "EdtClassification", "EdtStatusEmployement",
           "EdtHourOfWork", "EdtOtherBenefits", "EdtTermination"}},
    {122, {"EdtDear", "EdtBusiness", "EdtOfferMadeTo", "AUTHORISING", "Edt", "EdtDateForJobStart", "JOBTITLE",
           "REPORTINGTO", "EdtProbationPeriod", "EdtSuperannuation", "EdtSalary", "INCLUSIONS", "EXCLUSIONS",
           "EdtAllowances", "EdtLeave", "EdtPaymentProcedure", "EdtOtherBenefits", "EdtTermination"}},
    {123, {}}, {124, {}}, {125, {}}, {126, {}}, {127, {}}, {130, {}}, {251, {}}, {323, {}}, {324, {}},
    {332, {"STAFFMEMBER", "POSITION", "PERIODFROM", "PERIODTO"}},
};

// An engine context with a database component on one seed file.
class SeedFile {
public:
    explicit SeedFile(const std::string& file, const std::string& password = seed::DatabasePassword)
    {
        database_.SetDatabaseName("Seed");
        database_.SetDatabaseFileName(file);
        database_.Password = password;
        database_.MultiUser = true;
        database_.SilentMode = true;
        database_.Open();
    }

    std::set<std::string> Tables()
    {
        std::vector<std::string> names;
        database_.GetTableNames(names);
        return {names.begin(), names.end()};
    }

    std::unique_ptr<TQUVQuery> Open(const std::string& sql, const std::string& abn = {})
    {
        auto query = std::make_unique<TQUVQuery>();
        query->SetDatabaseName("Seed");
        query->SQL().SetText(sql);
        if (!abn.empty())
            query->ParamByName("abn").SetAsString(abn);
        query->Open();
        return query;
    }

    // Every row of the result, its fields joined by "|" (NULL for a null).
    std::vector<std::string> Rows(const std::string& sql, const std::string& abn = {})
    {
        std::unique_ptr<TQUVQuery> query = Open(sql, abn);
        std::vector<std::string> rows;
        for (query->First(); !query->Eof(); query->Next()) {
            std::string row;
            for (int i = 0; i < query->FieldCount(); ++i) {
                const db::TField& f = query->Fields()[i];
                row += (i ? "|" : "") + (f.IsNull() ? std::string("NULL") : f.AsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::string Value(const std::string& sql) { return Rows(sql).at(0); }
    std::size_t Count(const std::string& table) { return std::stoul(Value("SELECT COUNT(*) FROM " + table)); }

    // The column's name and SQL type, "StaffABN CHAR(14)".
    static std::string Definition(const db::TField& field)
    {
        const std::map<db::TFieldType, std::string> types{
            {db::ftAutoInc, "AUTOINC"}, {db::ftInteger, "INTEGER"}, {db::ftBoolean, "LOGICAL"},
            {db::ftFloat, "FLOAT"},     {db::ftDate, "DATE"},       {db::ftMemo, "MEMO"},
            {db::ftFmtMemo, "FORMATTEDMEMO"}, {db::ftFixedChar, "CHAR"}, {db::ftString, "VARCHAR"}};
        const auto type = types.find(field.DataType());
        std::string text = field.FieldName() + " " + (type != types.end() ? type->second : "?");
        if (field.DataType() == db::ftFixedChar || field.DataType() == db::ftString)
            text += "(" + std::to_string(field.Size()) + ")";
        return text;
    }

    // The columns' definitions in table order, as the table component sees them.
    std::vector<std::string> Columns(const std::string& tableName)
    {
        TQUVTable table;
        table.SetDatabaseName("Seed");
        table.SetTableName(tableName);
        table.Open();
        std::vector<std::string> names;
        for (int i = 0; i < table.FieldCount(); ++i)
            names.push_back(Definition(table.Fields()[i]));
        return names;
    }

private:
    TQUVDatabase database_;
};

// The merge fields of an RTF text, as the documents layer finds them.
std::set<std::string> FieldsOf(const std::string& rtf)
{
    ui::WPDocument doc;
    ui::LoadDocument(doc, rtf);
    std::set<std::string> names;
    for (const ui::FieldInfo& f : doc.Fields())
        names.insert(f.Name.toStdString());
    return names;
}

// The documents layer reads RTF without a Qt application object, as the
// build tool does.
class SeedDatabaseTest : public ::testing::Test {
protected:
    TQUVEngineContext context;
    TTempDir dir;
};

// ---- the file the build ships ------------------------------------------------

TEST_F(SeedDatabaseTest, ShippedFileHoldsTheDeliveredTablesWithTheirColumnsInOrder)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    std::set<std::string> expected;
    for (const auto& [table, columns] : DeliveredColumns) {
        expected.insert(table);
        EXPECT_EQ(shipped.Columns(table), columns) << table;
    }
    // No branding, and none of the tables the program creates itself.
    EXPECT_EQ(shipped.Tables(), expected);
    EXPECT_EQ(shipped.Count("Install"), 0u);
    EXPECT_EQ(shipped.Count("UserDocs"), 0u);
    EXPECT_EQ(shipped.Count("Reminders"), 0u);
}

TEST_F(SeedDatabaseTest, ShippedFileOpensOnlyWithTheDatabasePassword)
{
    EXPECT_EQ(EngineErrorCode([] { SeedFile wrong(SEED_SHIPPED_DATABASE, "qUILTmarbleorchiD"); }), 30445);
    EXPECT_EQ(EngineErrorCode([] { SeedFile none(SEED_SHIPPED_DATABASE, ""); }), 30445);
}

TEST_F(SeedDatabaseTest, EveryTemplateTheWizardsUseIsPresentWithItsFields)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    for (const auto& [number, fields] : WizardTemplates) {
        SCOPED_TRACE(number);
        std::unique_ptr<TQUVQuery> q =
            shipped.Open("SELECT MasterDocsType, MasterDocsName, MasterDocsText FROM MasterDocs WHERE "
                         "MasterDocsNumber=" + std::to_string(number));
        ASSERT_EQ(q->RecordCount(), 1);
        EXPECT_EQ(q->FieldByName("MasterDocsType").AsString(), "M");
        EXPECT_EQ(q->FieldByName("MasterDocsName").AsString().rfind(std::to_string(number) + " ", 0), 0u);
        const std::set<std::string> found = FieldsOf(q->FieldByName("MasterDocsText").AsString());
        for (const std::string& field : {std::string("BUSINESSNAME"), std::string("ABN")})
            EXPECT_TRUE(found.count(field)) << field;
        for (const std::string& field : fields)
            EXPECT_TRUE(found.count(field)) << field;
    }
}

TEST_F(SeedDatabaseTest, EveryListedTemplateNumberHasOneTemplateWithItsFields)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    std::set<std::int32_t> listed;
    for (const seed::TemplateNeed& need : seed::TemplateNeeds()) {
        SCOPED_TRACE(need.Number);
        listed.insert(need.Number);
        const std::vector<std::string> texts =
            shipped.Rows("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=" + std::to_string(need.Number));
        ASSERT_EQ(texts.size(), 1u);
        ui::WPDocument doc;
        ui::LoadDocument(doc, texts[0]);
        std::set<std::string> found;
        for (const ui::FieldInfo& f : doc.Fields())
            found.insert(f.Name.toStdString());
        for (const std::string& field : need.Fields)
            EXPECT_TRUE(found.count(field)) << field;
        // The planner and the flowchart print across the page.
        EXPECT_EQ(doc.Page().Landscape, need.Number == 419 || need.Number == 500);
    }
    // The names prefix table and the wizards' numbers are all listed.
    for (std::int32_t number : {111, 121, 130, 137, 211, 228, 231, 232, 234, 251, 314, 321, 323, 324, 331, 332, 333,
                                3341, 3349, 33410, 413, 414, 419, 421, 500})
        EXPECT_TRUE(listed.count(number)) << number;
    EXPECT_EQ(shipped.Count("MasterDocs"), listed.size());
    // Names are unique and begin with the number, as the tree shows them.
    EXPECT_EQ(shipped.Value("SELECT COUNT(DISTINCT MasterDocsName) FROM MasterDocs"), std::to_string(listed.size()));
    EXPECT_EQ(shipped.Rows("SELECT MasterDocsName FROM MasterDocs WHERE MasterDocsNumber IN (324, 500) "
                           "AND MasterDocsSavePDF=True ORDER BY MasterDocsNumber"),
              (std::vector<std::string>{"324 Staff Exit Checklist", "500 My Flowchart"}));
    // Both PDF permissions occur.
    EXPECT_NE(shipped.Value("SELECT COUNT(*) FROM MasterDocs WHERE MasterDocsSavePDF=False"), "0");
}

TEST_F(SeedDatabaseTest, EachCategoryTreeListsItsSubcategoriesWithTemplates)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    // The rows of the tree without a package: a template under its first and
    // its second subcategory.
    const auto tree = [&](const std::string& code) {
        const std::string c = "'" + code + "'";
        std::set<std::string> rows;
        for (const std::string& sql :
             {"SELECT SubCategoriesName, MasterDocsName FROM SubCategories LEFT JOIN MasterDocs ON "
              "SubCategoriesID=MasterDocsSubcategoryID WHERE SubCategoriesCat=" + c,
              "SELECT SubCategoriesName, MasterDocsName FROM SubCategories LEFT JOIN MasterDocs ON "
              "SubCategoriesID=MasterDocsSubcategoryID2 WHERE SubCategoriesCat=" + c +
                  " AND MasterDocsName IS NOT NULL"})
            for (const std::string& row : shipped.Rows(sql))
                rows.insert(row);
        return rows;
    };
    const struct {
        const char* Code;
        const char* Row; // a subcategory and a template it must show
    } cases[] = {
        {"REC", "Interview Guides|113 Staff Interview Guide"},
        {"REC", "Position Descriptions|124 Management Position Description"},
        {"STS", "Letters of Offer|121 Letter of Offer - Wages"},
        {"STS", "Starting Forms|123 Staff Position Description"}, // by its second subcategory
        {"INF", "Workplace Policies|130 New Policy Shell"},
        {"INF", "Staff Exit|324 Staff Exit Checklist"},
        {"INF", "Staff Exit|332 Certificate of Service"},
        {"PER", "Salary Review Process|251 Salary Review Offer"},
        {"MOT", "Training and Development|314 Training Needs Analysis"},
        {"REP", "Planning|419 Yearly Leave Planner"},
        {"FCH", "My Business Flowcharts|500 My Flowchart"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(tree(c.Code).count(c.Row)) << c.Code << ": " << c.Row;
    // No subcategory stands empty in its tree.
    for (const char* code : {"REC", "STS", "INF", "PER", "MOT", "REP", "FCH"})
        for (const std::string& row : tree(code))
            EXPECT_EQ(row.find("|NULL"), std::string::npos) << code << ": " << row;

    EXPECT_EQ(shipped.Rows("SELECT SubCategoriesID, SubCategoriesName, SubCategoriesCat FROM SubCategories "
                           "WHERE SubCategoriesID IN (11, 24, 30) ORDER BY SubCategoriesID"),
              (std::vector<std::string>{"11|Workplace Policies|INF", "24|Staff Exit|INF",
                                        "30|My Business Flowcharts|FCH"}));
    EXPECT_EQ(shipped.Value("SELECT MasterDocsSubcategoryID FROM MasterDocs WHERE MasterDocsNumber=324"), "24");
    // Every code but the partner's, and every template under a subcategory that exists.
    EXPECT_EQ(shipped.Rows("SELECT DISTINCT SubCategoriesCat FROM SubCategories ORDER BY SubCategoriesCat"),
              (std::vector<std::string>{"FCH", "INF", "MOT", "PER", "REC", "REP", "STS"}));
    EXPECT_EQ(shipped.Value("SELECT COUNT(*) FROM MasterDocs WHERE MasterDocsSubcategoryID NOT IN "
                            "(SELECT SubCategoriesID FROM SubCategories) OR (MasterDocsSubCategoryID2 IS NOT NULL "
                            "AND MasterDocsSubCategoryID2 NOT IN (SELECT SubCategoriesID FROM SubCategories))"),
              "0");
}

TEST_F(SeedDatabaseTest, GettingStartedWizardListsThePoliciesButNotTheShellOrTheIndex)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    const std::vector<std::string> policies = shipped.Rows(
        "SELECT MasterDocsNumber AS DocNum, MasTerDocsName AS DocName FROM MasterDocs WHERE "
        "MasterDocsSubCategoryID=11 AND MasterDocsNumber<>131 AND MasterDocsNumber<>130 UNION ALL SELECT "
        "UserDocsNumber AS DocNum, UserDocsName AS DocName FROM UserDocs LEFT OUTER JOIN MasterDocs ON "
        "UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:abn AND (UserDocsNumber=130 OR "
        "(MasterDocsSubCategoryID=11 AND MasterDocsNumber<>131 AND MasterDocsNumber<>130)) ORDER BY 1",
        "0");
    ASSERT_GE(policies.size(), 6u);
    EXPECT_EQ(policies.front(), "132|132 Equal Opportunity and Anti-Discrimination Policy");
    for (const std::string& row : policies)
        EXPECT_TRUE(row.rfind("130|", 0) != 0 && row.rfind("131|", 0) != 0) << row;
}

TEST_F(SeedDatabaseTest, OverviewAndAssistanceCentrePagesAreFoundAsTheMainWindowLooksThemUp)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    for (const char* name : {"Recruiting Staff", "Starting Staff", "Staff Information", "Staff Performance",
                             "Motivational Tools", "Business Reports", "Flow Charts"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> texts = shipped.Rows(
            std::string("SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsName='") + name + "'");
        ASSERT_EQ(texts.size(), 1u);
        ui::WPDocument doc;
        ui::LoadDocument(doc, texts[0]);
        EXPECT_TRUE(doc.PlainText().startsWith(QString::fromLatin1(name))) << doc.PlainText().left(40).toStdString();
    }
    for (int number = 4112; number <= 4118; ++number) {
        SCOPED_TRACE(number);
        const std::vector<std::string> texts =
            shipped.Rows("SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsNumber=" + std::to_string(number));
        ASSERT_EQ(texts.size(), 1u);
        ui::WPDocument doc;
        ui::LoadDocument(doc, texts[0]);
        EXPECT_GT(doc.PlainText().size(), 200);
    }
    // The flowchart page under the id and number its update carries.
    EXPECT_EQ(shipped.Value("SELECT InfoDocsID, InfoDocsNumber, InfoDocsType FROM InfoDocs WHERE "
                            "InfoDocsName='Flow Charts'"),
              "17|-1|O");
}

TEST_F(SeedDatabaseTest, SampleBusinessAndItsStaff)
{
    SeedFile shipped(SEED_SHIPPED_DATABASE);
    EXPECT_EQ(shipped.Rows("SELECT * FROM Companies"), (std::vector<std::string>{"0|Sample Business|0|NULL"}));
    EXPECT_EQ(shipped.Rows("SELECT StaffFirstName, StaffSurname FROM Staff WHERE StaffABN='0' AND "
                           "StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname"),
              (std::vector<std::string>{"Olivia|Nguyen", "Priya|Sharma", "Jack|Thompson"}));
    EXPECT_EQ(shipped.Rows("SELECT StaffSurname, StaffStartDate, StaffTerminationDate, StaffHourlyRate FROM Staff "
                           "WHERE StaffTerminationDate IS NOT NULL"),
              (std::vector<std::string>{"O'Brien|18/05/2015|30/06/2023|31.2"}));
    EXPECT_EQ(shipped.Value("SELECT COUNT(*) FROM Staff WHERE StaffABN<>'0'"), "0");
}

// ---- fixtures built through the library ----------------------------------------

TEST_F(SeedDatabaseTest, OptionsChooseTheRows)
{
    seed::SeedOptions noInstall;
    noInstall.Install = false;
    seed::SeedOptions noStaff;
    noStaff.SampleStaff = false;
    seed::SeedOptions libraryOnly = seed::SeedOptions::BareSchema();
    libraryOnly.Library = true;
    seed::SeedOptions installOnly = seed::SeedOptions::BareSchema();
    installOnly.Install = true;
    const struct {
        const char* Name;
        seed::SeedOptions Options;
        bool Install;
        bool Library;
        std::size_t Companies, Staff;
    } cases[] = {
        {"shipped", seed::SeedOptions::Shipped(), true, true, 1, 4},
        {"bare schema", seed::SeedOptions::BareSchema(), false, false, 0, 0},
        {"no Install", noInstall, false, true, 1, 4},
        {"no staff", noStaff, true, true, 1, 0},
        {"library only", libraryOnly, false, true, 0, 0},
        {"Install only", installOnly, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path folder = dir.Path(c.Name);
        std::filesystem::create_directory(folder);
        const std::string file = seed::BuildSeedDatabase(folder.string(), c.Options);
        EXPECT_EQ(file, (folder / "DBTessaline.QUV").string());
        SeedFile fixture(file);
        std::set<std::string> tables;
        for (const auto& [table, columns] : DeliveredColumns)
            if (table != "Install" || c.Install)
                tables.insert(table);
        EXPECT_EQ(fixture.Tables(), tables);
        for (const char* table : {"SubCategories", "MasterDocs", "InfoDocs"})
            EXPECT_EQ(fixture.Count(table) > 0, c.Library) << table;
        EXPECT_EQ(fixture.Count("Companies"), c.Companies);
        EXPECT_EQ(fixture.Count("Staff"), c.Staff);
    }
}

// As a test fixture of the program calls it before anything else: no
// engine context and no Qt application yet.
TEST_F(SeedDatabaseTest, ATemplateNameCannotBeAddedTwice)
{
    seed::SeedOptions library = seed::SeedOptions::BareSchema();
    library.Library = true;
    SeedFile fixture(seed::BuildSeedDatabase(dir.Path(""), library));
    const auto insert = [&](const std::string& name) {
        TQUVQuery query;
        query.SetDatabaseName("Seed");
        query.SQL().SetText("INSERT INTO MasterDocs (MasterDocsID, MasterDocsNumber, MasterDocsName) VALUES "
                            "(9000, 324, :name)");
        query.ParamByName("name").SetAsString(name);
        query.ExecSQL();
    };
    // An update carrying a template the file holds already fails instead of
    // listing it twice in the tree.
    EXPECT_THROW(insert("324 Staff Exit Checklist"), EQUVEngineError);
    insert("324 Staff Exit Checklist (revised)");
    EXPECT_EQ(fixture.Count("MasterDocs"), seed::TemplateNeeds().size() + 1);
}

TEST(SeedDatabaseWithoutContext, MakesItsOwnEngineContextAndLeavesNoneBehind)
{
    TTempDir dir;
    const std::string file = seed::BuildSeedDatabase(dir.Path(""), seed::SeedOptions::BareSchema());
    TQUVEngineContext context; // raises when the build left its context behind
    SeedFile fixture(file);
    EXPECT_EQ(fixture.Count("MasterDocs"), 0u);
}

TEST_F(SeedDatabaseTest, RefusesAMissingFolderAndAnExistingFile)
{
    EXPECT_THROW(seed::BuildSeedDatabase(dir.Path("absent")), seed::ESeedError);
    const std::string file = seed::BuildSeedDatabase(dir.Path(""), seed::SeedOptions::BareSchema());
    const auto size = std::filesystem::file_size(file);
    try {
        seed::BuildSeedDatabase(dir.Path(""));
        ADD_FAILURE() << "no error";
    } catch (const seed::ESeedError& e) {
        EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(file), size);
}

// ---- the content checks ----------------------------------------------------------

TEST_F(SeedDatabaseTest, ContentCheckNamesTheFileThatFailsAndWhatItLacks)
{
    const seed::TsvTable shipped = seed::ReadTsv("templates.tsv");
    const std::size_t number = shipped.Column("MasterDocsNumber");
    const std::size_t text = shipped.Column("MasterDocsText");
    // The shipped templates with one row changed, or without one.
    const auto changed = [&](const std::string& num, const std::optional<std::string>& file) {
        seed::TsvTable table = shipped;
        const auto it = std::find_if(table.Rows.begin(), table.Rows.end(),
                                     [&](const auto& row) { return row[number] == num; });
        if (file)
            (*it)[text] = *file;
        else
            table.Rows.erase(it);
        return table;
    };
    const struct {
        const char* Name;
        seed::TsvTable Table;
        const char* Message;
    } cases[] = {
        {"unbalanced groups", changed("113", "test/unbalanced.rtf"),
         "Seed content file tools/seed/content/test/unbalanced.rtf is not well-formed RTF"},
        {"a field missing", changed("121", "test/letter-without-wage.rtf"),
         "Seed content file tools/seed/content/test/letter-without-wage.rtf (template 121) lacks the merge fields "
         "EdtWage."},
        {"a certificate without its fields", changed("332", "templates/111.rtf"),
         "Seed content file tools/seed/content/templates/111.rtf (template 332) lacks the merge fields STAFFMEMBER, "
         "POSITION, PERIODFROM, PERIODTO."},
        {"a file missing", changed("114", "templates/9999.rtf"),
         "Seed content file tools/seed/content/templates/9999.rtf is missing from the seed library."},
        {"a number missing", changed("332", std::nullopt),
         "Seed content file tools/seed/content/templates.tsv has no template numbered 332."},
    };
    EXPECT_NO_THROW(seed::CheckTemplates(shipped));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            seed::CheckTemplates(c.Table);
            ADD_FAILURE() << "no error";
        } catch (const seed::ESeedError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.Message)), c.Message);
        }
    }
}

} // namespace
