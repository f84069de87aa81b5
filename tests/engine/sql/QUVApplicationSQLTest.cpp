// The statements the program sends, on its own schema: the values it
// concatenates in are parameters here, every result is pinned.
#include "ApplicationSchema.h"

namespace {

using V = TParamValue;

const TParamList Acme{{"abn", V::Str(AcmeABN)}};

const char* const CurrentStaffList =
    "SELECT * FROM Staff LEFT JOIN StaffAdditional ON Staff.StaffID=StaffAdditional.StaffID WHERE StaffABN=:abn AND "
    "StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName";

} // namespace

class ApplicationSQL : public TApplicationFixture {};

// The upgrade widens the old layouts once, keeps their rows and leaves the
// new columns Null; a second start sends nothing.
TEST_F(ApplicationSQL, StartUpUpgradeRunsOnceAndKeepsRows) {
    EXPECT_TRUE(Db.TableExists("CustomReminders"));
    EXPECT_TRUE(Db.TableExists("StaffDocuments"));
    EXPECT_EQ((std::vector<std::string>{"1|Perth|NULL|NULL"}),
              Select("SELECT StaffID, StaffHomeCity, StaffSuperFund, StaffSuperFundContactNumber FROM "
                     "StaffAdditional"));
    EXPECT_EQ((std::vector<std::string>{"1|Smith|NULL", "2|Jones|NULL"}),
              Select("SELECT StaffID, StaffSurname, StaffTerminationNotice FROM Staff WHERE StaffID < 3 ORDER "
                     "BY StaffID"));
    EXPECT_EQ(std::vector<std::string>{}, Upgrade());

    // A file without StaffAdditional gets the table with the newer columns at once.
    Exec("DROP TABLE StaffAdditional", {});
    EXPECT_EQ(std::vector<std::string>{CreateStaffAdditional}, Upgrade());
    EXPECT_TRUE(HasField("SELECT * FROM StaffAdditional", "StaffSuperFundContactNumber"));
    EXPECT_EQ(std::vector<std::string>{}, Upgrade());
}

// The documents found by name, counts and maxima without GROUP BY (one row
// even over no rows), TOP 1 and the current business at start-up.
TEST_F(ApplicationSQL, LookupsCountsAndMaxima) {
    struct TCase {
        const char* Sql;
        TParamList Params;
        std::vector<std::string> Rows;
    };
    const TCase cases[] = {
        {"SELECT CompaniesABN, CompaniesName FROM Companies WHERE CompaniesSelected=1", {},
         {AcmeABN + "|Acme Pty Ltd"}},
        {"SELECT TOP 1 CompaniesABN FROM Companies", {}, {SampleABN}},
        {"SELECT MasterDocsText AS DocText FROM MasterDocs WHERE MasterDocsName=:name",
         {{"name", V::Str("Leave Policy")}}, {"leave"}},
        {"SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsName=:name AND MasterDocsType='M'",
         {{"name", V::Str("Job Advertisement")}}, {"1"}},
        {"SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsName=:name AND MasterDocsType='M'",
         {{"name", V::Str("Policy Notes")}}, {"0"}},
        {"SELECT MAX(StaffID) AS LastID FROM Staff", {}, {"5"}},
        {"SELECT MAX(StaffID) AS LastID FROM StaffDocuments", {}, {"NULL"}},
        {"SELECT MAX(IndustryID) AS PackID FROM Industries", {}, {"3"}},
        {"SELECT StaffID FROM Staff ORDER BY StaffID DESC", {}, {"5", "4", "3", "2", "1"}},
        {"SELECT IndustryName, IndustryVersion, CASE IndustryType WHEN '0' THEN 'Industry Package' ELSE "
         "'Library Package' END AS PackType FROM Industries WHERE IndustryABN = :pABN ORDER BY IndustryID DESC",
         {{"pABN", V::Str(AcmeABN)}},
         {"HR Library|2.1|Library Package", "Hospitality|1.0|Industry Package"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Rows, Select(c.Sql, c.Params)) << c.Sql;
    EXPECT_EQ((std::vector<std::string>{"EsMaster"}),
              Names(*Open("SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsType='X'")));

    // The start-up password is the same in every business's row.
    EXPECT_EQ(2, Exec("UPDATE Companies SET CompaniesPassword=:password", {{"password", V::Str("O'Neil's")}}));
    EXPECT_EQ((std::vector<std::string>{"O'Neil's", "O'Neil's"}),
              Column("SELECT CompaniesPassword FROM Companies", "CompaniesPassword"));
}

// The three staff states by their clauses, per business.
TEST_F(ApplicationSQL, StaffListsByState) {
    const std::string list = "SELECT StaffID FROM Staff WHERE StaffABN=:abn AND ";
    const std::string order = " ORDER BY StaffSurname, StaffFirstName";
    struct TCase {
        const char* Clause;
        std::string Abn;
        std::vector<std::string> Ids;
    } const cases[] = {
        {"StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL", AcmeABN, {"4", "1"}},
        {"StaffTerminationDate IS NOT NULL AND StaffDeleteDate IS NULL", AcmeABN, {"2"}},
        {"StaffDeleteDate IS NOT NULL", AcmeABN, {"3"}},
        {"StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL", SampleABN, {"5"}},
        {"StaffDeleteDate IS NOT NULL", SampleABN, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Ids, Select(list + c.Clause + order, {{"abn", V::Str(c.Abn)}})) << c.Clause << " " << c.Abn;
}

// The current-staff grid: a join whose second StaffID is named StaffID_1;
// a join result stays read-only even when asked live, so the grid writes
// an edit back with an UPDATE by StaffID and reads the list again.
TEST_F(ApplicationSQL, CurrentStaffJoinNamesDuplicatesAndWritesThroughUpdate) {
    std::unique_ptr<TQUVQuery> grid = Open(CurrentStaffList, Acme, true);
    const std::vector<std::string> names = Names(*grid);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ("StaffID", names[0]);
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "StaffID_1"));
    EXPECT_FALSE(grid->CanModify());
    std::vector<std::string> rows;
    for (grid->First(); !grid->Eof(); grid->Next())
        rows.push_back(FieldText(grid->FieldByName("StaffID")) + "|" +
                       FieldText(grid->FieldByName("StaffID_1")) + "|" +
                       FieldText(grid->FieldByName("StaffHomeCity")));
    EXPECT_EQ((std::vector<std::string>{"4|NULL|NULL", "1|1|Perth"}), rows);
    grid->Close();

    EXPECT_EQ(1, Exec("UPDATE Staff SET StaffStatus=:value WHERE StaffID=:id",
                      {{"value", V::Str("Part time")}, {"id", V::Int(1)}}));
    EXPECT_EQ((std::vector<std::string>{"NULL", "Part time"}), Column(CurrentStaffList, "StaffStatus", Acme));
}

// The record sheet: a live query over one table appends a member, the new
// id is the first of the ids in descending order, and a live query by id
// edits that row.
TEST_F(ApplicationSQL, RecordSheetAppendsAndEditsThroughLiveQueries) {
    std::unique_ptr<TQUVQuery> sheet = Open("SELECT * FROM Staff WHERE StaffID=-1", {}, true);
    ASSERT_TRUE(sheet->CanModify());
    EXPECT_TRUE(sheet->Eof());
    sheet->Append();
    sheet->FieldByName("StaffABN").SetAsString(AcmeABN);
    sheet->FieldByName("StaffSurname").SetAsString("Kerr");
    sheet->FieldByName("StaffFirstName").SetAsString("Kim");
    sheet->FieldByName("StaffSalary").SetAsString("Wage");
    sheet->FieldByName("StaffSignedLOF").SetAsBoolean(false);
    sheet->FieldByName("StaffStartDate").SetAsDateTime(rtl::EncodeDate(2024, 2, 29));
    sheet->Post();
    sheet->Close();

    const std::vector<std::string> ids = Column("SELECT StaffID FROM Staff ORDER BY StaffID DESC", "StaffID");
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ("6", ids.front());

    sheet = Open("SELECT * FROM Staff WHERE StaffID=:id", {{"id", V::Int(6)}}, true);
    ASSERT_FALSE(sheet->Eof());
    EXPECT_EQ("Kerr", sheet->FieldByName("StaffSurname").AsString());
    EXPECT_EQ(rtl::EncodeDate(2024, 2, 29), sheet->FieldByName("StaffStartDate").AsDateTime());
    sheet->Edit();
    sheet->FieldByName("StaffDepartment").SetAsString("Kitchen");
    sheet->Post();
    sheet->Close();

    EXPECT_EQ((std::vector<std::string>{"Kim|Kerr|Kitchen|False"}),
              Select("SELECT StaffFirstName, StaffSurname, StaffDepartment, StaffSignedLOF FROM Staff WHERE "
                     "StaffID=6"));
    EXPECT_EQ((std::vector<std::string>{"6", "4", "1"}),
              Column("SELECT StaffID FROM Staff WHERE StaffABN=:abn AND StaffTerminationDate IS NULL AND "
                     "StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName",
                     "StaffID", Acme));
}

// Critical dates: inserted with VALUES (a Null reminder date among them),
// listed live in date order and edited in the grid; archived ones apart.
TEST_F(ApplicationSQL, CriticalDatesInsertedListedLiveAndEdited) {
    const auto insert = "INSERT INTO CustomReminders (CustomRemStaffID, CustomRemItem, CustomRemCriticalDate, "
                        "CustomRemReminderDate, CustomRemNotes, CustomRemSent) VALUES (:id, :item, :critical, "
                        ":reminder, :notes, :sent)";
    const struct {
        const char* Item;
        TParamValue Critical, Reminder;
    } rows[] = {{"First aid", V::Day(2025, 3, 1), V::Day(2025, 2, 20)},
                {"Licence", V::Day(2024, 12, 25), NullValue},
                {"Visa", V::Day(2025, 1, 10), V::Day(2025, 1, 3)}};
    for (const auto& row : rows)
        EXPECT_EQ(1, Exec(insert, {{"id", V::Int(1)},
                                   {"item", V::Str(row.Item)},
                                   {"critical", row.Critical},
                                   {"reminder", row.Reminder},
                                   {"notes", V::Str("note")},
                                   {"sent", V::Str("")}}));
    EXPECT_EQ(1, Exec("UPDATE CustomReminders SET CustomRemArchiveDate=:d WHERE CustomRemItem='Visa'",
                      {{"d", V::Day(2025, 1, 11)}}));

    const std::string active = "SELECT * FROM CustomReminders WHERE CustomRemStaffID=:id AND CustomRemArchiveDate "
                               "IS NULL ORDER BY CustomRemCriticalDate";
    const std::string archived = "SELECT * FROM CustomReminders WHERE CustomRemStaffID=:id AND "
                                 "CustomRemArchiveDate IS NOT NULL ORDER BY CustomRemCriticalDate";
    std::unique_ptr<TQUVQuery> grid = Open(active, {{"id", V::Int(1)}}, true);
    ASSERT_TRUE(grid->CanModify());
    std::vector<std::string> items;
    for (grid->First(); !grid->Eof(); grid->Next())
        items.push_back(grid->FieldByName("CustomRemItem").AsString() +
                        (grid->FieldByName("CustomRemReminderDate").IsNull() ? "|no reminder" : "|reminder"));
    EXPECT_EQ((std::vector<std::string>{"Licence|no reminder", "First aid|reminder"}), items);
    grid->First();
    grid->Edit();
    grid->FieldByName("CustomRemItem").SetAsString("Driver licence");
    grid->Post();
    grid->Close();

    EXPECT_EQ((std::vector<std::string>{"Driver licence", "First aid"}),
              Column(active, "CustomRemItem", {{"id", V::Int(1)}}));
    EXPECT_EQ((std::vector<std::string>{"Visa"}), Column(archived, "CustomRemItem", {{"id", V::Int(1)}}));
    EXPECT_EQ((std::vector<std::string>{}), Column(active, "CustomRemItem", {{"id", V::Int(2)}}));
}

// The find window: UPPER and LIKE over both names; a typed apostrophe is
// a value, never a quote.
TEST_F(ApplicationSQL, FindByNamePart) {
    const std::string find = "SELECT StaffID FROM Staff WHERE (UPPER(StaffFirstName) LIKE :first OR "
                             "UPPER(StaffSurname) LIKE :last) AND StaffTerminationDate IS NULL AND "
                             "StaffDeleteDate IS NULL AND StaffABN=:abn";
    const struct {
        const char* Pattern;
        std::string Abn;
        std::vector<std::string> Ids;
    } cases[] = {{"%ANN%", AcmeABN, {"1", "4"}},
                 {"%O'A%", AcmeABN, {"4"}},
                 {"%BOB%", AcmeABN, {}},  // terminated
                 {"%CID%", AcmeABN, {}},  // deleted
                 {"%STONE%", AcmeABN, {}},
                 {"%STONE%", SampleABN, {"5"}}};
    for (const auto& c : cases)
        EXPECT_EQ(c.Ids, Sorted(Select(find, {{"first", V::Str(c.Pattern)},
                                             {"last", V::Str(c.Pattern)},
                                             {"abn", V::Str(c.Abn)}})))
            << c.Pattern;
}

// Terminate, recover and delete as the file manager sends them: LOGICAL
// columns written as -1 and 0.
TEST_F(ApplicationSQL, TerminateRecoverAndDelete) {
    const std::string terminated = "SELECT StaffID FROM Staff WHERE StaffABN=:abn AND StaffTerminationDate IS "
                                   "NOT NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName";
    EXPECT_EQ(1, Exec("UPDATE Staff SET StaffTerminationDate=:date,StaffExitSurveyConducted=-1,"
                      "StaffWasControllable=0,StaffWouldReemploy=-1 WHERE StaffID=:id",
                      {{"date", V::Day(2024, 12, 25)}, {"id", V::Int(1)}}));
    EXPECT_EQ((std::vector<std::string>{"2", "1"}), Select(terminated, Acme));
    EXPECT_EQ((std::vector<std::string>{"True|False|True"}),
              Select("SELECT StaffExitSurveyConducted, StaffWasControllable, StaffWouldReemploy FROM Staff "
                     "WHERE StaffID=1"));

    EXPECT_EQ(1, Exec("UPDATE Staff SET StaffTerminationDate=NULL,StaffExitSurveyConducted=0,"
                      "StaffWasControllable=0,StaffWouldReemploy=0 WHERE StaffID=:id",
                      {{"id", V::Int(1)}}));
    EXPECT_EQ((std::vector<std::string>{"2"}), Select(terminated, Acme));

    EXPECT_EQ(1, Exec("UPDATE Staff SET StaffDeleteDate=:date, StaffDeleteNote=:note WHERE StaffID=:id",
                      {{"date", V::Day(2025, 1, 2)}, {"note", V::Str("left")}, {"id", V::Int(2)}}));
    EXPECT_EQ((std::vector<std::string>{}), Select(terminated, Acme));
    EXPECT_EQ(1, Exec("DELETE FROM Staff WHERE StaffID=:id", {{"id", V::Int(2)}}));
    EXPECT_EQ(0, Exec("DELETE FROM Staff WHERE StaffID=:id", {{"id", V::Int(2)}}));
    EXPECT_EQ((std::vector<std::string>{"5", "4", "3", "1"}),
              Select("SELECT StaffID FROM Staff ORDER BY StaffID DESC"));
}

// The document tree: ORDERED in "MEMORY" emptied, filled by INSERT ...
// SELECT over LEFT JOINs with NOT IN subqueries (a template replaced by the
// business's package drops out; a subcategory without templates keeps its
// Null row, a Null probe being NOT IN a list without Nulls), then read in order.
TEST_F(ApplicationSQL, DocumentTreeThroughMemoryTable) {
    const auto fill = [&](const std::string& abn) {
        const TParamList params{{"cat", V::Str("REC")}, {"abn", V::Str(abn)}};
        Exec("DELETE FROM MEMORY ORDERED;", {});
        Exec("INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
             "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON SubCategoriesID=MasterDocsSubcategoryID "
             "WHERE SubCategoriesCat=:cat AND MasterDocsNumber NOT IN (SELECT IndMasterDocsNumber FROM "
             "IndustryMasterDocs WHERE IndMasterDocsABN=:abn)",
             params);
        Exec("INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, IndMasterDocsName, SubCategoriesID, "
             "IndMasterDocsNumber AS MasterDocsNumber FROM  SubCategories LEFT JOIN IndustryMasterDocs ON "
             "SubCategoriesID=IndMasterDocsSubcategoryID WHERE SubCategoriesCat=:cat AND IndMasterDocsABN=:abn",
             params);
        Exec("INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, "
             "MasterDocsNumber FROM  SubCategories LEFT JOIN MasterDocs ON SubCategoriesID=MasterDocsSubcategoryID2 "
             "WHERE SubCategoriesCat=:cat AND MasterDocsName IS NOT NULL AND MasterDocsNumber NOT IN (SELECT "
             "IndMasterDocsNumber FROM IndustryMasterDocs WHERE IndMasterDocsABN=:abn)",
             params);
        Exec("INSERT INTO MEMORY ORDERED SELECT  SubCategoriesName, IndMasterDocsName, SubCategoriesID, "
             "IndMasterDocsNumber AS MasterDocsNumber FROM  SubCategories LEFT JOIN IndustryMasterDocs ON "
             "SubCategoriesID=IndMasterDocsSubcategoryID2 WHERE SubCategoriesCat=:cat AND IndMasterDocsName IS "
             "NOT NULL AND IndMasterDocsABN=:abn",
             params);
        return Select("SELECT * FROM MEMORY ORDERED ORDER BY SubcategoriesID, MasterDocsNumber");
    };
    EXPECT_EQ((std::vector<std::string>{"Recruitment Policies|Recruitment Policy|1|100",
                                        "Recruitment Policies|Industry Job Ad|1|101",
                                        "Interview Guides|Interview Guide|2|102", "Checklists|NULL|3|NULL"}),
              fill(AcmeABN));
    // The sample business has no package: the shipped template stays, and
    // the refill replaced the earlier rows.
    EXPECT_EQ((std::vector<std::string>{"Recruitment Policies|Recruitment Policy|1|100",
                                        "Recruitment Policies|Job Advertisement|1|101",
                                        "Interview Guides|Job Advertisement|2|101",
                                        "Interview Guides|Interview Guide|2|102", "Checklists|NULL|3|NULL"}),
              fill(SampleABN));
    EXPECT_EQ(5, Exec("DELETE FROM MEMORY ORDERED;", {}));
}

// Company documents with their category: a simple CASE over two LEFT
// JOINs, ordered by the alias (a document without a template has a Null
// category, which sorts first).
TEST_F(ApplicationSQL, CompanyDocumentsByCategory) {
    std::unique_ptr<TQUVQuery> docs = Open(
        "SELECT UserDocsID, CASE SubCategoriesCat WHEN 'REC' THEN 'Recruiting Staff' WHEN 'STS' THEN 'Starting "
        "Staff' WHEN 'INF' THEN 'Staff Information' WHEN 'PER' THEN 'Staff Performance' WHEN 'MOT' THEN "
        "'Motivational Tools' WHEN 'REP' THEN 'Business Reports' WHEN 'FCH' THEN 'Flowcharts' END AS Category, "
        "SubCategoriesName, UserDocsName FROM UserDocs  LEFT JOIN MasterDocs ON "
        "UserDocs.UserDocsNumber=MasterDocs.MasterDocsNumber LEFT JOIN SubCategories ON "
        "MasterDocsSubCategoryID=SubCategoriesID WHERE UserDocsABN=:abn ORDER BY Category",
        Acme);
    EXPECT_EQ((std::vector<std::string>{"UserDocsID", "Category", "SubCategoriesName", "UserDocsName"}),
              Names(*docs));
    const std::vector<std::string> rows = Rows(*docs);
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ("4|NULL|NULL|Loose Letter", rows[0]);
    EXPECT_EQ("3|Recruiting Staff|Recruitment Policies|Our Recruitment Policy", rows[1]);
    EXPECT_EQ((std::vector<std::string>{"1|Staff Performance|Policies|Smoking Policy",
                                        "2|Staff Performance|Policies|Our Leave Policy"}),
              Sorted({rows[2], rows[3]}));
}

// The export: CREATE TABLE Export and INSERT ... SELECT * of the chosen
// documents; DROP TABLE afterwards.
TEST_F(ApplicationSQL, ExportCopiesChosenDocuments) {
    Exec("CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
         "CHAR(255), UserDocsText FORMATTEDMEMO);",
         {});
    EXPECT_EQ(2, Exec("INSERT INTO Export SELECT * FROM UserDocs WHERE UserDocsABN=:abn AND (UserDocsID=:a OR "
                      "UserDocsID=:b)",
                      {{"abn", V::Str(AcmeABN)}, {"a", V::Int(2)}, {"b", V::Int(3)}}));
    EXPECT_EQ((std::vector<std::string>{AcmeABN + "|140|Our Leave Policy|text of Our Leave Policy",
                                        AcmeABN + "|100|Our Recruitment Policy|text of Our Recruitment Policy"}),
              Select("SELECT UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText FROM Export ORDER BY "
                     "UserDocsName"));
    Exec("DROP TABLE Export", {});
    EXPECT_FALSE(Db.TableExists("Export"));
}

// A package installation: the package's templates copied with the business
// and pack id given as select items, the copy table dropped, the version of
// the newest pack updated.
TEST_F(ApplicationSQL, PackageInstallation) {
    Exec("CREATE TABLE TMPIndustryMasterDocs (MasterDocsID INTEGER, MasterDocsSubcategoryID INTEGER, "
         "MasterDocsSubCategoryID2 INTEGER, MasterDocsNumber INTEGER, MasterDocsType CHAR(1), MasterDocsName "
         "VARCHAR(255), MasterDocsText FORMATTEDMEMO, MasterDocsSavePDF LOGICAL)",
         {});
    Exec("INSERT INTO TMPIndustryMasterDocs VALUES (1, 2, NULL, 102, 'M', 'Bar Interview Guide', 'big', True)",
         {});
    const std::vector<std::string> packId = Select("SELECT MAX(IndustryID) AS PackID FROM Industries");
    ASSERT_EQ(std::vector<std::string>{"3"}, packId);
    EXPECT_EQ(1, Exec("INSERT INTO IndustryMasterDocs (IndMasterDocsABN, IndMasterDocsPackID , "
                      "IndMasterDocsSubCategoryID, IndMasterDocsSubCategoryID2,  IndMasterDocsNumber,  "
                      "IndMasterDocsType, IndMasterDocsName,  IndMasterDocsText, IndMasterDocsSavePDF) SELECT :abn "
                      "AS F1 , :pack AS F9 ,  MasterDocsSubCategoryID AS F2, MasterDocsSubCategoryID2 AS F3,  "
                      "MasterDocsNumber AS F4,  MasterDocsType AS F5, MasterDocsName AS F6,  MasterDocsText AS "
                      "F7, MasterDocsSavePDF AS F8 FROM TMPIndustryMasterDocs",
                      {{"abn", V::Str(AcmeABN)}, {"pack", V::Int(3)}}));
    Exec("DROP TABLE TMPIndustryMasterDocs;", {});
    EXPECT_FALSE(Db.TableExists("TMPIndustryMasterDocs"));
    EXPECT_EQ((std::vector<std::string>{"1|101|Industry Job Ad|False", "3|102|Bar Interview Guide|True"}),
              Select("SELECT IndMasterDocsPackID, IndMasterDocsNumber, IndMasterDocsName, IndMasterDocsSavePDF "
                     "FROM IndustryMasterDocs WHERE IndMasterDocsABN=:abn ORDER BY IndMasterDocsNumber",
                     Acme));
    EXPECT_EQ(1, Exec("UPDATE Industries SET IndustryVersion=:version WHERE IndustryID=:id AND IndustryABN=:abn",
                      {{"version", V::Str("1.1")}, {"id", V::Int(1)}, {"abn", V::Str(AcmeABN)}}));
    EXPECT_EQ(0, Exec("UPDATE Industries SET IndustryVersion=:version WHERE IndustryID=:id AND IndustryABN=:abn",
                      {{"version", V::Str("9.9")}, {"id", V::Int(3)}, {"abn", V::Str(AcmeABN)}}));
    EXPECT_EQ((std::vector<std::string>{"1.1", "2.1", "1.0"}),
              Column("SELECT IndustryVersion FROM Industries ORDER BY IndustryID", "IndustryVersion"));
}

// The policy list: UNION ALL of templates and company documents with ORDER
// BY 1. With parenthesised operands the whole list is ordered; without, the
// ORDER BY belongs to the last block only.
TEST_F(ApplicationSQL, PolicyListUnionAllOrderedByFirstColumn) {
    const std::string masters = "SELECT MasterDocsNumber AS DocNum, MasTerDocsName AS DocName, MasterDocsText AS "
                                "DocText FROM MasterDocs WHERE MasterDocsSubCategoryID=11 AND "
                                "MasterDocsNumber<>131 AND MasterDocsNumber<>130";
    const std::string own = "SELECT UserDocsNumber AS DocNum, UserDocsName AS DocName, UserDocsText FROM UserDocs "
                            "LEFT OUTER JOIN MasterDocs ON UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:abn "
                            "AND (UserDocsNumber=130 OR (MasterDocsSubCategoryID=11 AND MasterDocsNumber<>131 AND "
                            "MasterDocsNumber<>130))";

    std::unique_ptr<TQUVQuery> whole = Open("(" + masters + ") UNION ALL (" + own + ") ORDER BY 1", Acme);
    EXPECT_EQ((std::vector<std::string>{"DocNum", "DocName", "DocText"}), Names(*whole));
    std::vector<std::string> numbers, rows;
    for (whole->First(); !whole->Eof(); whole->Next()) {
        numbers.push_back(FieldText(whole->FieldByName("DocNum")));
        rows.push_back(numbers.back() + "|" + FieldText(whole->FieldByName("DocName")));
    }
    EXPECT_EQ((std::vector<std::string>{"130", "135", "140", "140", "150"}), numbers);
    EXPECT_EQ((std::vector<std::string>{"130|Smoking Policy", "135|Dress Code Policy", "140|Leave Policy",
                                        "140|Our Leave Policy", "150|Policy Notes"}),
              Sorted(rows));

    const std::vector<std::string> lastOnly =
        Column(masters + " UNION ALL " + own + " ORDER BY 1", "DocNum", Acme);
    ASSERT_EQ(5u, lastOnly.size());
    EXPECT_EQ((std::vector<std::string>{"135", "140", "150"}),
              Sorted({lastOnly[0], lastOnly[1], lastOnly[2]}));
    EXPECT_EQ((std::vector<std::string>{"130", "140"}), (std::vector<std::string>{lastOnly[3], lastOnly[4]}));
}

// The staff reports: simple CASE on LOGICAL columns (Null takes ELSE),
// CAST of a date difference in whole years, concatenation with
// double-quoted strings, SUBSTRING/TRIM/RTRIM, TOSTRING with DD, MONTH and MM.
TEST_F(ApplicationSQL, ReportExpressions) {
    std::unique_ptr<TQUVQuery> terminated = Open(
        "SELECT  staffsurname, stafffirstname, staffdepartment, staffpositiontitle, staffstartdate, "
        "staffperformancereviewrating, staffterminationdate, CAST((staffterminationdate-staffstartdate)/365,Float) "
        "AS LengthService, CASE staffexitsurveyconducted WHEN True THEN 'Yes' ELSE 'No' END AS SurveyConducted, "
        "CASE staffwascontrollable WHEN True THEN 'Yes' ELSE 'No' END AS WasControllable, CASE staffwouldreemploy "
        "WHEN True THEN 'Yes' ELSE 'No' END AS WouldReemploy FROM  staff WHERE StaffABN=:abn AND "
        "StaffTerminationDate IS NOT NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName",
        Acme);
    ASSERT_FALSE(terminated->Eof());
    EXPECT_EQ("Jones", terminated->FieldByName("staffsurname").AsString());
    // 2015-06-01 to 2024-06-30 is 3317 days: 9 whole years.
    EXPECT_EQ(9.0, terminated->FieldByName("LengthService").AsFloat());
    EXPECT_EQ("Yes|No|Yes", terminated->FieldByName("SurveyConducted").AsString() + "|" +
                                terminated->FieldByName("WasControllable").AsString() + "|" +
                                terminated->FieldByName("WouldReemploy").AsString());
    terminated->Next();
    EXPECT_TRUE(terminated->Eof());

    EXPECT_EQ((std::vector<std::string>{"P004|O'Annand D.|No|No", "P001|Smith A.|No|No"}),
              Select("SELECT  staffpayrollnumber, staffsurname+\" \"+SUBSTRING(TRIM(stafffirstname),1,1)+\".\"  AS "
                     "CNAME, CASE staffrecruitmentdocs WHEN True THEN 'Yes' ELSE 'No' END AS RecruitmentDocs, "
                     "CASE staffsignedlof WHEN TRUE THEN 'Yes' ELSE 'No' END AS SignedLOF FROM  staff WHERE "
                     "StaffABN=:abn AND StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL ORDER BY "
                     "StaffSurname, StaffFirstName",
                     Acme));

    EXPECT_EQ((std::vector<std::string>{"Dee|09|November|11", "Ann|05|March|03"}),
              Select("SELECT  stafffirstname, TOSTRING(staffdateofbirth,\"DD\") AS BDay, "
                     "TOSTRING(StaffDateOfBirth,\"MONTH\") AS Mo, TOSTRING(StaffDateOfBirth,\"MM\") AS OMo FROM  "
                     "staff WHERE StaffABN=:abn AND StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL "
                     "ORDER BY StaffSurname , StaffFirstName, OMo, BDay",
                     Acme));

    std::unique_ptr<TQUVQuery> named = Open(
        "SELECT RTRIM(StaffFirstName) + ' ' + RTRIM(StaffSurname) as Name, Staff.* FROM Staff WHERE StaffABN=:abn "
        "AND StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL ORDER BY StaffSurname, StaffFirstName",
        Acme);
    EXPECT_EQ("Name", Names(*named).front());
    EXPECT_NE(nullptr, named->FindField("StaffTerminationNotice"));
    std::vector<std::string> names;
    for (named->First(); !named->Eof(); named->Next())
        names.push_back(named->FieldByName("Name").AsString() + "|" + named->FieldByName("StaffID").AsString());
    EXPECT_EQ((std::vector<std::string>{"Dee O'Annand|4", "Ann Smith|1"}), names);
}
