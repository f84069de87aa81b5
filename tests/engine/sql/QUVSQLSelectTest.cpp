// SELECT statements through the query component: the program's shapes
// against a small copy of its tables, and the rules of the statement.
#include <algorithm>
#include <cstdint>

#include "FakeClock.h"
#include "QUVTableLockManager.h"
#include "SQLSupport.h"

namespace {

// One row of the parameter table below. Name also becomes the last part of the test's name, so it
// must be unique in the suite and hold only letters, digits and underscores. Sql is handed to the
// query as it stands.
struct TSelectCase {
    const char* Name;
    const char* Sql;
    // Expected column names in result order. Left empty, the names are not checked at all, so an
    // empty list does not mean a result without columns.
    std::vector<std::string> Columns;
    // Expected rows in result order, each with its fields joined by '|' and a Null shown as NULL.
    std::vector<std::string> Rows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSelectCase. Without it a failure would show the parameter as raw bytes instead of the case's
// name.
void PrintTo(const TSelectCase& c, std::ostream* os) { *os << c.Name; }

} // namespace

// GoogleTest makes a new fixture object for every case, so each case starts from freshly made
// tables and no case can see what another one did.
class SQLProgramShapes : public TSQLFixture, public ::testing::WithParamInterface<TSelectCase> {
protected:
    // No MakeTable call here makes Staff, so the cases that read it rest on MakeStaff running
    // first. The other tables are small enough to work out each expected row by hand.
    SQLProgramShapes() {
        MakeStaff();
        // Subcategory 31 has no document, so a LEFT JOIN from here must show it once with Nulls.
        // Subcategory 21 is the only one outside REC, and the document tree's filter has to drop
        // it.
        MakeTable("DB", "SubCategories",
                  {{"SubCategoriesID"}, {"SubCategoriesName", adtString, 20}, {"SubCategoriesCat", adtString, 3}},
                  {{11, "Offers", "REC"}, {12, "Adverts", "REC"}, {21, "Policies", "STS"}, {31, "Empty", "REC"}});
        // A row may be shorter than the column list: only document 121 gives a MasterDocsText, the
        // one that the DocumentText case reads. Subcategories 11 and 12 hold two documents each,
        // so sorting by document number within a subcategory shows in the results.
        MakeTable("DB", "MasterDocs",
                  {{"MasterDocsNumber"}, {"MasterDocsName", adtString, 30}, {"MasterDocsType", adtString, 1},
                   {"MasterDocsSubCategoryID"}, {"MasterDocsText", adtMemo}},
                  {{121, "Offer A", "M", 11, "Dear {name}"}, {122, "Offer B", "M", 11}, {130, "Advert", "M", 12},
                   {131, "Advert 2", "M", 12}, {210, "Policy", "P", 21}});
        // Leavers for the reports: dates as the program writes them (day first).
        MakeTable("DB", "Leavers",
                  {{"StaffABN", adtString, 14}, {"StaffSurname", adtString, 20}, {"StaffFirstName", adtString, 20},
                   {"StaffStartDate", adtDate}, {"StaffTerminationDate", adtDate}, {"StaffDateOfBirth", adtDate},
                   {"StaffExitSurveyConducted", adtLogical}},
                  {{"1", "Smith", "Ann", "01/02/2020", "01/03/2023", "15/06/1990", -1},
                   {"1", "Jones", "Bob", "15/06/2019", Nil, "02/01/1985", 0},
                   {"1", "Brown", "Cid", "10/10/2010", "09/10/2012", "15/02/1979", 0},
                   {"2", "Stone", "Eve", "01/01/2001", "01/01/2002", "01/01/1970", -1}});
        // Document number 999 is not in MasterDocs, so "Loose" stays in the LEFT JOIN cases only
        // as an unmatched row, with a Null category. Row 3 belongs to ABN 2 and checks the filter
        // on UserDocsABN.
        MakeTable("DB", "UserDocs",
                  {{"UserDocsID"}, {"UserDocsABN", adtString, 14}, {"UserDocsNumber"}, {"UserDocsName", adtString, 30}},
                  {{1, "1", 121, "My offer"}, {2, "1", 130, "My advert"}, {3, "2", 122, "Theirs"}, {4, "1", 999, "Loose"}});
        // For ABN 1 the NOT IN subquery gives just 122, so "Offer B" leaves the document tree.
        // Document 131 stays, because its row belongs to ABN 2, and so does the Null number. The
        // case also expects subcategory 31 to stay although its MasterDocsNumber is Null: here a
        // Null tested with NOT IN against 122 passes the filter.
        MakeTable("DB", "IndustryMasterDocs", {{"IndMasterDocsNumber"}, {"IndMasterDocsABN", adtString, 14}},
                  {{122, "1"}, {Nil, "2"}, {131, "2"}});
        // The selected company is stored second, so the TOP 1 case, which has no ORDER BY, gives
        // "Sample" while the filter on CompaniesSelected gives "Current".
        MakeTable("DB", "Companies", {{"CompaniesSelected"}, {"CompaniesName", adtString, 20}},
                  {{0, "Sample"}, {1, "Current"}, {0, "Other"}});
        // The rows are stored against the order asked for, both by subcategory (12 before 11) and
        // by document within it (122 before 121), so OrderedMemoryTable passes only if both sort
        // columns are used.
        MakeTable("MEMORY", "ORDERED",
                  {{"SubCategoriesName", adtString, 20}, {"MasterDocsName", adtString, 30}, {"SubCategoriesID"},
                   {"MasterDocsNumber"}},
                  {{"Adverts", "Advert", 12, 130}, {"Offers", "Offer B", 11, 122}, {"Offers", "Offer A", 11, 121}});
    }
    // ORDERED lies in the MEMORY database, not in DB, and the constructor makes a table of that
    // name again for the next case, so it is deleted here. This body runs before the base
    // fixture's destructor, while the connection can still be asked for.
    ~SQLProgramShapes() override {
        TTestLocalCursor(Connection("MEMORY"), "ORDERED").DeleteTable();
    }
};

TEST_P(SQLProgramShapes, GiveTheirRows) {
    const TSelectCase& c = GetParam();
    std::unique_ptr<TQUVQuery> query = NewQuery(c.Sql);
    query->Open();
    // Many cases care only for the rows; those that list columns also pin the spelling, such as
    // "staffsurname" as written in the statement rather than as in the table.
    if (!c.Columns.empty()) {
        EXPECT_EQ(c.Columns, Names(*query));
    }
    // The comparison includes the order. Each case that expects several rows therefore has an
    // ORDER BY, and a new one should have it too.
    EXPECT_EQ(c.Rows, Rows(*query));
}

// The lambda names each test after its case. In LeaversReport, Brown served 730 days and Smith
// 1124; divided by 365 they give 2 and 3, the fraction being dropped before CAST makes a Float. In
// CompliantDocsUnionAll the closing ORDER BY belongs to the second SELECT alone: 130 from the
// first comes before 121, 130, 999. With both SELECTs in parentheses it sorts the whole result,
// 121 first, and the two rows numbered 130 keep the order of their SELECTs.
INSTANTIATE_TEST_SUITE_P(
    Program, SQLProgramShapes,
    ::testing::Values(
        TSelectCase{"SelectedCompany", "SELECT * FROM Companies WHERE CompaniesSelected=1", {}, {"1|Current"}},
        TSelectCase{"TopOneCompany", "SELECT TOP 1 * FROM Companies", {}, {"0|Sample"}},
        TSelectCase{"DocumentText", "SELECT MasterDocsText AS DocText FROM MasterDocs WHERE MasterDocsName='Offer A'",
                    {"DocText"},
                    {"Dear {name}"}},
        TSelectCase{"LeaversReport",
                    "SELECT  staffsurname, CAST((staffterminationdate-staffstartdate)/365,Float) AS LengthService, "
                    "CASE staffexitsurveyconducted WHEN True THEN 'Yes' ELSE 'No' END AS SurveyConducted FROM  "
                    "Leavers WHERE StaffABN='1' AND StaffTerminationDate IS NOT NULL ORDER BY StaffSurname, "
                    "StaffFirstName",
                    {"staffsurname", "LengthService", "SurveyConducted"},
                    {"Brown|2|No", "Smith|3|Yes"}},
        TSelectCase{"BirthdaysReport",
                    "SELECT  staffsurname+\" \"+SUBSTRING(TRIM(stafffirstname),1,1)+\".\"  AS CNAME, "
                    "TOSTRING(staffdateofbirth,\"DD\") AS BDay, TOSTRING(StaffDateOfBirth,\"MONTH\") AS Mo, "
                    "TOSTRING(StaffDateOfBirth,\"MM\") AS OMo FROM  Leavers WHERE StaffABN='1' ORDER BY OMo, BDay, "
                    "StaffSurname , StaffFirstName",
                    {"CNAME", "BDay", "Mo", "OMo"},
                    {"Jones B.|02|January|01", "Brown C.|15|February|02", "Smith A.|15|June|06"}},
        TSelectCase{"CountAsAlias",
                    "SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsName='Offer A' AND MasterDocsType='M'",
                    {"EsMaster"},
                    {"1"}},
        TSelectCase{"CountNone", "SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsName='none'", {}, {"0"}},
        TSelectCase{"MaxWithoutGroupBy", "SELECT MAX(StaffID) AS LastID FROM Staff", {"LastID"}, {"5"}},
        TSelectCase{"TopOneDescending", "SELECT TOP 1 StaffID FROM Staff ORDER BY StaffID DESC", {}, {"5"}},
        TSelectCase{"AllDescending", "SELECT StaffID FROM Staff ORDER BY StaffID DESC", {}, {"5", "4", "3", "2", "1"}},
        TSelectCase{"CurrentStaffWithAdditional",
                    "SELECT * FROM Staff LEFT JOIN StaffAdditional ON Staff.StaffID=StaffAdditional.StaffID "
                    "WHERE StaffABN='1' AND StaffTerminated IS NULL AND StaffDeleted IS NULL "
                    "ORDER BY StaffSurname, StaffFirstName",
                    {"StaffID", "StaffABN", "StaffFirstName", "StaffSurname", "StaffTerminated", "StaffDeleted",
                     "StaffID_1", "StaffNotes"},
                    {"2|1|Bob|Jones|NULL|NULL|NULL|NULL", "1|1|Ann|Smith|NULL|NULL|1|first"}},
        TSelectCase{"FindByName",
                    "SELECT StaffID FROM Staff WHERE (UPPER(StaffFirstName) LIKE '%B%' OR UPPER(StaffSurname) LIKE "
                    "'%B%') AND StaffTerminated IS NULL AND StaffDeleted IS NULL AND StaffABN='1'",
                    {},
                    {"2"}},
        TSelectCase{"NameAndStaffColumns",
                    "SELECT RTRIM(StaffFirstName) + ' ' + RTRIM(StaffSurname) as Name, Staff.* FROM Staff WHERE "
                    "StaffABN='1' AND StaffTerminated IS NULL AND StaffDeleted IS NULL ORDER BY StaffSurname, "
                    "StaffFirstName",
                    {"Name", "StaffID", "StaffABN", "StaffFirstName", "StaffSurname", "StaffTerminated",
                     "StaffDeleted"},
                    {"Bob Jones|2|1|Bob|Jones|NULL|NULL", "Ann Smith|1|1|Ann|Smith|NULL|NULL"}},
        TSelectCase{"ReportInitials",
                    "SELECT  staffsurname+\" \"+SUBSTRING(TRIM(stafffirstname),1,1)+\".\"  AS CNAME FROM  staff "
                    "WHERE StaffABN='1' AND StaffDeleted IS NULL ORDER BY StaffSurname",
                    {"CNAME"},
                    {"Brown C.", "Jones B.", "Smith A."}},
        TSelectCase{"UserDocsWithCategory",
                    "SELECT UserDocsID, CASE SubCategoriesCat WHEN 'REC' THEN 'Recruiting Staff' WHEN 'STS' THEN "
                    "'Starting Staff' END AS Category, SubCategoriesName, UserDocsName FROM UserDocs  LEFT JOIN "
                    "MasterDocs ON UserDocs.UserDocsNumber=MasterDocs.MasterDocsNumber LEFT JOIN SubCategories ON "
                    "MasterDocsSubCategoryID=SubCategoriesID WHERE UserDocsABN='1' ORDER BY Category, UserDocsID",
                    {"UserDocsID", "Category", "SubCategoriesName", "UserDocsName"},
                    {"4|NULL|NULL|Loose", "1|Recruiting Staff|Offers|My offer", "2|Recruiting Staff|Adverts|My advert"}},
        TSelectCase{"DocumentTreeNotIn",
                    "SELECT  SubCategoriesName, MasterDocsName, SubCategoriesID, MasterDocsNumber FROM  SubCategories "
                    "LEFT JOIN MasterDocs ON SubCategoriesID=MasterDocsSubcategoryID WHERE SubCategoriesCat='REC' AND "
                    "MasterDocsNumber NOT IN (SELECT IndMasterDocsNumber FROM IndustryMasterDocs WHERE "
                    "IndMasterDocsABN='1') ORDER BY SubCategoriesID, MasterDocsNumber",
                    {},
                    {"Offers|Offer A|11|121", "Adverts|Advert|12|130", "Adverts|Advert 2|12|131",
                     "Empty|NULL|31|NULL"}},
        TSelectCase{"OrderedMemoryTable", "SELECT * FROM MEMORY ORDERED ORDER BY SubcategoriesID, MasterDocsNumber",
                    {},
                    {"Offers|Offer A|11|121", "Offers|Offer B|11|122", "Adverts|Advert|12|130"}},
        TSelectCase{"CompliantDocsUnionAll",
                    "SELECT MasterDocsNumber AS DocNum, MasTerDocsName AS DocName FROM MasterDocs WHERE "
                    "MasterDocsSubCategoryID=12 AND MasterDocsNumber<>131 UNION ALL SELECT UserDocsNumber AS DocNum, "
                    "UserDocsName AS DocName FROM UserDocs LEFT OUTER JOIN MasterDocs ON UserDocsNumber=MasterDocsNumber "
                    "WHERE UserDocsABN='1' ORDER BY 1",
                    {"DocNum", "DocName"},
                    {"130|Advert", "121|My offer", "130|My advert", "999|Loose"}},
        TSelectCase{"CompliantDocsUnionAllInParentheses",
                    "(SELECT MasterDocsNumber AS DocNum, MasTerDocsName AS DocName FROM MasterDocs WHERE "
                    "MasterDocsSubCategoryID=12) UNION ALL (SELECT UserDocsNumber, UserDocsName FROM UserDocs WHERE "
                    "UserDocsABN='1') ORDER BY 1",
                    {"DocNum", "DocName"},
                    {"121|My offer", "130|Advert", "130|My advert", "131|Advert 2", "999|Loose"}}),
    [](const ::testing::TestParamInfo<TSelectCase>& info) { return std::string(info.param.Name); });

// ---- reading the statement -----------------------------------------------------------------

namespace {

// Writes a table reference as text by recursion, so that a test can compare the whole tree with
// one string. Every join gets its own parentheses, which makes the grouping visible: "A LEFT JOIN
// B ON a=b" becomes "(A LEFT B ON =(a,b))".
std::string Shape(const TQUVTableReference& reference) {
    // Indexed directly by JoinKind, so the order of these words must follow the values of that
    // enumeration. The blanks around each word separate it from the operands.
    static const char* const kinds[] = {" CROSS ", " JOIN ", " LEFT ", " RIGHT ", " FULL "};
    switch (reference.Kind) {
    case QUVReferenceJoin: {
        // NATURAL is written apart from the join kind because it can go with several of them: the
        // two together give " NATURAL FULL ".
        std::string text = "(" + Shape(*reference.Left) + (reference.Natural ? " NATURAL" : "") +
                           kinds[reference.JoinKind] + Shape(*reference.Right);
        // A cross, natural or USING join has no ON condition, so the pointer must be tested before
        // its tree is read.
        if (reference.OnCondition) text += " ON " + TreeText(reference.OnCondition->Root());
        // The list is there only when the join was written with USING. Its names come out without
        // the brackets of the source: "(k, [l])" gives " USING k l".
        if (reference.UsingColumns) {
            text += " USING";
            for (const std::string& column : *reference.UsingColumns) text += " " + column;
        }
        return text + ")";
    }
    // The inner SELECT is not written out, so a case with a derived table checks its place in the
    // tree and its alias, not its contents.
    case QUVReferenceDerived: return "(SELECT)" + (reference.Alias.empty() ? "" : " " + reference.Alias);
    // Any other kind is written as a named table: database and dot if given, name, then alias if
    // given. A password in the statement leaves no trace in this text.
    default: {
        std::string text = reference.DatabaseName.empty() ? "" : reference.DatabaseName + ".";
        text += reference.TableName + (reference.Alias.empty() ? "" : " " + reference.Alias);
        return reference.InMemory ? "MEMORY " + text : text;
    }
    }
}

// The FROM items of the statement as written, separated by ", ".
std::string FromShape(const std::string& sql) {
    // Neither the lexer nor the parser gets a query here, so this tests the reading of the text
    // alone and needs no tables.
    TQUVLexer lexer(sql, nullptr);
    // Moves the lexer to its first command. Each parse in these tests does so before calling
    // QUVParseStatement.
    lexer.NextCommand();
    std::unique_ptr<TQUVSQLSelect> select = QUVParseStatement<TQUVSQLSelect>(lexer, nullptr);
    std::string text;
    // An empty text means that no item has been written yet, so the separator goes between items
    // and never in front.
    for (const auto& reference : select->FromList) text += (text.empty() ? "" : ", ") + Shape(*reference);
    return text;
}

} // namespace

// Pins how joins group. Joins that each have their ON group from the left, while in "A JOIN B JOIN
// C ON b=c ON a=b" the first ON closes the inner join and the second the outer one. A chain of
// CROSS JOINs groups to the right. Parentheses round a single table or join disappear, and an
// alias after them goes to the table.
TEST(SQLSelectReading, JoinShapes) {
    const struct {
        const char* From;
        const char* Shape;
    } cases[] = {
        {"A LEFT JOIN B ON a=b LEFT JOIN C ON b=c", "((A LEFT B ON =(a,b)) LEFT C ON =(b,c))"},
        {"A LEFT OUTER JOIN B ON a=b", "(A LEFT B ON =(a,b))"},
        {"A JOIN B JOIN C ON b=c ON a=b", "(A JOIN (B JOIN C ON =(b,c)) ON =(a,b))"},
        {"A CROSS JOIN B CROSS JOIN C", "(A CROSS (B CROSS C))"},
        {"A INNER JOIN B USING (k, [l])", "(A JOIN B USING k l)"},
        {"A NATURAL FULL OUTER JOIN B", "(A NATURAL FULL B)"},
        {"A RIGHT JOIN B ON a=b", "(A RIGHT B ON =(a,b))"},
        {"(Staff) S", "Staff S"},
        {"(A LEFT JOIN B ON a=b)", "(A LEFT B ON =(a,b))"},
        {"Staff S LEFT JOIN StaffAdditional A ON S.StaffID = A.StaffID",
         "(Staff S LEFT StaffAdditional A ON =(S.StaffID,A.StaffID))"},
        {"MEMORY ORDERED, other.T AS x", "MEMORY ORDERED, other.T x"},
        {"(SELECT a FROM t) d, u", "(SELECT) d, u"},
        {"t PASSWORD 'secret'", "t"},
    };
    // The FROM text is added to the message because several cases share the same expected form,
    // and the shape alone would not tell which one failed.
    for (const auto& c : cases) EXPECT_EQ(c.Shape, FromShape(std::string("SELECT * FROM ") + c.From)) << c.From;
}

TEST(SQLSelectReading, SelectListNamesAndClauses) {
    // One statement carries nearly every clause, so the checks below also show that reading one
    // clause leaves the next intact.
    TQUVLexer lexer("SELECT DISTINCT TOP 2, 3 Name, t.Name, Name AS Name_1, Name, x+1 \"Total\" INTO MEMORY IMMEDIATE r "
                    "FROM t WHERE Total > 1 AND Name_1 = 2 GROUP BY a, t.b HAVING COUNT(*) > 0 ORDER BY 2 DESC, t.c ASC",
                    nullptr);
    lexer.NextCommand();
    std::unique_ptr<TQUVSQLSelect> select = QUVParseStatement<TQUVSQLSelect>(lexer, nullptr);
    EXPECT_TRUE(select->Distinct);
    // "TOP 2, 3" means two rows beginning with the third: the count comes first, then the starting
    // row, counted from 1.
    EXPECT_EQ(2, select->TopRowCount);
    EXPECT_EQ(3, select->TopFirstRow);
    std::vector<std::string> aliases;
    // A star marks an item that the parser took for a repeated column. "t.Name" is not one, as its
    // qualifier makes it differ from "Name". The third item repeats "Name" but keeps its alias
    // Name_1; the fourth has no alias, finds Name_1 taken and becomes Name_2.
    for (const TQUVSelectListItem& item : select->SelectList)
        aliases.push_back(item.Alias + (item.DuplicateColumn ? "*" : ""));
    // A repeated column is a computed one of its own, under the first free
    // name when it has no alias.
    EXPECT_EQ((std::vector<std::string>{"", "", "Name_1*", "Name_2*", "Total"}), aliases);
    EXPECT_EQ("r", select->IntoTableName);
    // MEMORY and IMMEDIATE stand between INTO and the table name, and each sets a flag of its own
    // while the name stays a plain "r".
    EXPECT_TRUE(select->InMemory && select->IntoImmediate);
    // Only a plain column's alias names its column.
    EXPECT_EQ("AND(>(Total,1),=(Name_1,2))", TreeText(select->WhereCondition->Root()));
    // ASSERT rather than EXPECT, since the next line reads the second item and must not run on a
    // shorter list.
    ASSERT_EQ(2, select->GroupByFields.Count());
    EXPECT_EQ("t", select->GroupByFields.Item(1).TableName);
    // Asserted for the same reason: the checks after it index both entries. The first was written
    // as a column number with DESC, the second as a qualified name with ASC.
    ASSERT_EQ(2u, select->SortSpecs.size());
    EXPECT_TRUE(select->SortSpecs[0].Descending);
    EXPECT_EQ("t", select->SortSpecs[1].TableName);
    EXPECT_FALSE(select->SortSpecs[1].Descending);
}

// Pins code, message and position of each syntax error. Similar mistakes have codes of their own
// by place: a bad first table is 30180, a bad one after a comma 30181. Columns count from 1, so
// the x in "SELECT TOP x" is at 12. When the text ends too soon, the position is that of the last
// token: "SELECT a FROM" reports column 10, where FROM begins.
TEST(SQLSelectReading, Errors) {
    const struct {
        const char* Sql;
        std::int32_t Code;
        const char* Message;
    } cases[] = {
        {"SELECT TOP x a FROM t", 30158, "Integer expected, but 'x' found at line 1, column 12"},
        {"SELECT TOP 1, y a FROM t", 30159, "Integer expected, but 'y' found at line 1, column 15"},
        {"SELECT , a FROM t", 30160, "Expression expected, but ',' found at line 1, column 8"},
        {"SELECT a AS FROM t", 30162, "Field pseudonym expected, but 'FROM' found at line 1, column 13"},
        {"SELECT a INTO , FROM t", 30165, "Table name expected, but ',' found at line 1, column 15"},
        {"SELECT a t", 30184, "Token 'FROM' expected, but '' found at line 1, column 10"},
        {"SELECT a FROM ,", 30180, "Table name expected, but ',' found at line 1, column 15"},
        {"SELECT a FROM t, ,", 30181, "Table name expected, but ',' found at line 1, column 18"},
        {"SELECT a FROM", 30161, "Unexpected end of SQL command found at line 1, column 10"},
        {"SELECT a FROM t GROUP a", 30185, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t GROUP BY a+1", 10409, "Field name expected, but expression 'a...' found at line 1, column 26"},
        {"SELECT a FROM t ORDER a", 30188, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t ORDER BY ,", 30187, "Field name expected, but ',' found at line 1, column 26"},
        {"SELECT a FROM t ORDER BY a, ,", 30189, "Unexpected token ',' found at line 1, column 29"},
        {"SELECT a FROM t ORDER BY t.,", 30186, "Unexpected token ',' found at line 1, column 28"},
        {"SELECT a FROM t CROSS u", 30168, "Unexpected token 'u' found at line 1, column 23"},
        {"SELECT a FROM t LEFT u", 30171, "Unexpected token 'u' found at line 1, column 22"},
        {"SELECT a FROM t LEFT OUTER u", 30174, "Unexpected token 'u' found at line 1, column 28"},
        {"SELECT a FROM t INNER WHERE", 30175, "Token 'JOIN' expected, but 'WHERE' found at line 1, column 23"},
        {"SELECT a FROM t JOIN ,", 30176, "Table name expected, but ',' found at line 1, column 22"},
        {"SELECT a FROM t JOIN u USING a", 30167, "Token '(' expected, but 'a' found at line 1, column 30"},
        {"SELECT a FROM t JOIN u USING (a, )", 10406, "Unexpected token ')' found at line 1, column 34"},
        {"SELECT a FROM t PASSWORD x", 30178,
         "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 26"},
        {"SELECT a FROM (, ) x", 30179, "Field name expected, but ',' found at line 1, column 16"},
        {"SELECT a FROM t UNION x", 30194, "Token 'SELECT' expected, but 'x' found at line 1, column 23"},
        {"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM u", 30193,
         "Token '(' expected, but 'a' found at line 1, column 40"},
        {"SELECT a INTO x FROM t UNION SELECT a FROM u", 20272,
         "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
         "instead"},
    };
    for (const auto& c : cases) {
        // The comparison happens inside ExpectEngineError, so the trace is what ties a failure
        // there to its statement.
        SCOPED_TRACE(c.Sql);
        ExpectEngineError(
            [&] {
                // The lexer is made inside the call, so an error raised while the first command is
                // being read is caught and compared like one from the parser.
                TQUVLexer lexer(c.Sql, nullptr);
                lexer.NextCommand();
                // Parsed as a union, the form that also accepts a single SELECT, because some
                // cases fail only at or after the word UNION. The parsed statement is dropped at
                // once.
                QUVParseStatement<TQUVSQLUnion>(lexer, nullptr);
            },
            c.Code, c.Message);
    }
}

// ---- running the statement ---------------------------------------------------------------------

class SQLSelect : public TSQLFixture {
protected:
    // The rows are stored out of key order so that a sorted result cannot come from the table's
    // own order. ID 4 has a Null group.
    SQLSelect() {
        MakeTable("DB", "T", {{"ID"}, {"Name", adtString, 10}, {"Grp"}},
                  {{3, "c", 1}, {1, "a", 2}, {2, "b", 1}, {4, "d", Nil}});
        // Key 2 occurs twice, key 5 has no partner in T, and keys 3 and 4 of T have none here.
        // Inner, left, right and set operations on ID therefore all give different rows.
        MakeTable("DB", "U", {{"ID"}, {"V"}}, {{1, 10}, {2, 20}, {2, 21}, {5, 50}});
    }

    // Builds the statement's tree on the query (left unprepared again) and
    // tells, per join in it, whether it is an inner join on keys.
    static std::vector<bool> KeyedJoins(TQUVQuery& query, const std::string& sql) {
        TQUVLexer lexer(sql, nullptr);
        lexer.NextCommand();
        // Unlike the pure parsing tests, this passes the query, which the statement needs for
        // finding its tables when the tree is built.
        std::unique_ptr<TQUVSQLUnion> statement = QUVParseStatement<TQUVSQLUnion>(lexer, &query);
        // The query is prepared before the tree is built and released again below, so the caller
        // can open the same query afterwards.
        query.Prepare();
        statement->RootOperator = statement->BuildAlgebra(&query, false, false, nullptr, nullptr);
        std::vector<bool> keyed;
        // The tree is walked with a stack of its own. A join is recorded before the joins below
        // it, and the right branch before the left, because the right child is pushed last.
        std::vector<const TQUVAO*> pending{statement->RootOperator.get()};
        while (!pending.empty()) {
            const TQUVAO* op = pending.back();
            pending.pop_back();
            // Operators that are not joins are passed through without an entry, so the length of
            // the result is the number of joins. A cross join or an outer join is recorded as
            // false.
            if (const auto* join = dynamic_cast<const TQUVAOJoin*>(op)) keyed.push_back(join->IsInner && join->HasKeys);
            // Leaves have no children and some operators have just one, so null pointers are left
            // out of the stack.
            for (const TQUVAO* child : {op->Left.get(), op->Right.get()})
                if (child) pending.push_back(child);
        }
        query.Unprepare();
        return keyed;
    }
};

// Worked examples: ID / 2 drops fractions, so IDs 1 to 4 give 0, 1, 1, 2 and the groups 0|1, 1|2,
// 2|1. In "Z + Grp > 3", Grp is the table's column: ID 3 gives 3 + 1 = 4, while ID 2 gives 2 + 1 =
// 3 and falls out; read as the alias of ID it would give 4 and stay. Without GROUP BY, COUNT(*)
// gives one row even for no input (0), but a HAVING that fails removes that row.
TEST_F(SQLSelect, ClausesGiveTheirRows) {
    // In the chained EXCEPT, grouping from the left leaves 3 and 4, then takes away 3 and gives 4;
    // from the right, 3 would survive. CORRESPONDING matches the operands by column name, so only
    // ID takes part, and Name and V are dropped. UNION ALL keeps duplicates and puts the second
    // operand's rows after the first's.
    const struct {
        const char* Sql;
        // Holds either the rows or, for a statement that must fail, one string with the error
        // message and its native code, which is how Outcome reports an error.
        std::vector<std::string> Rows;
    } cases[] = {
        // ORDER BY a column number, an alias, a qualified name.
        {"SELECT ID, Name FROM T ORDER BY 2 DESC", {"4|d", "3|c", "2|b", "1|a"}},
        // A number names a position whatever names the columns share.
        {"SELECT ID AS X, Grp AS X FROM T ORDER BY 2, 1", {"4|NULL", "2|1", "3|1", "1|2"}},
        {"SELECT ID AS Grp, Grp AS ID FROM T ORDER BY 2 DESC, 1", {"1|2", "2|1", "3|1", "4|NULL"}},
        {"SELECT ID AS Nr, Name FROM T ORDER BY Nr", {"1|a", "2|b", "3|c", "4|d"}},
        {"SELECT T.ID FROM T ORDER BY T.Name DESC", {"4", "3", "2", "1"}},
        {"SELECT ID FROM T ORDER BY 9", {"Invalid field number in ORDER BY clause: 9 - Native error: 20243"}},
        {"SELECT ID FROM T ORDER BY 0", {"Invalid field number in ORDER BY clause: 0 - Native error: 20243"}},
        {"SELECT ID FROM T ORDER BY x", {"Column 'x' from ORDER BY clause not found - Native error: 30195"}},
        // Grouping; HAVING alone makes the block one group.
        {"SELECT Grp, COUNT(*) AS N FROM T GROUP BY Grp ORDER BY Grp", {"NULL|1", "1|2", "2|1"}},
        {"SELECT Grp FROM T GROUP BY Grp HAVING COUNT(*) > 1", {"1"}},
        {"SELECT ID / 2 AS Half, COUNT(*) AS N FROM T GROUP BY Half ORDER BY Half", {"0|1", "1|2", "2|1"}},
        {"SELECT COUNT(*) FROM T HAVING COUNT(*) > 3", {"4"}},
        {"SELECT COUNT(*) FROM T HAVING COUNT(*) > 4", {}},
        {"SELECT COUNT(*) FROM T WHERE ID > 9", {"0"}},
        {"SELECT ID FROM T WHERE COUNT(*) > 1", {"Search condition is not applicable - Native error: 30144"}},
        // TOP, DISTINCT, repeated columns.
        {"SELECT TOP 2 ID FROM T ORDER BY ID DESC", {"4", "3"}},
        {"SELECT TOP 2, 2 ID FROM T ORDER BY ID", {"2", "3"}},
        {"SELECT DISTINCT Grp FROM T ORDER BY Grp", {"NULL", "1", "2"}},
        {"SELECT Name, Name FROM T WHERE ID = 1", {"a|a"}},
        // Joins written as lists, derived tables, computed columns in WHERE.
        {"SELECT T.ID, U.V FROM T, U WHERE T.ID = U.ID ORDER BY V", {"1|10", "2|20", "2|21"}},
        {"SELECT COUNT(*) FROM T, U", {"16"}},
        {"SELECT T.ID, V FROM T INNER JOIN U ON T.ID = U.ID AND V > 20", {"2|21"}},
        {"SELECT T.ID, V FROM T LEFT JOIN U ON T.ID = U.ID AND V > 20 ORDER BY T.ID", {"1|NULL", "2|21", "3|NULL", "4|NULL"}},
        {"SELECT T.ID, V FROM T RIGHT JOIN U USING (ID) ORDER BY V", {"1|10", "2|20", "2|21", "NULL|50"}},
        {"SELECT ID, V FROM T NATURAL JOIN U ORDER BY V", {"1|10", "2|20", "2|21"}},
        {"SELECT d.N FROM (SELECT Name AS N FROM T WHERE ID < 3) d ORDER BY d.N", {"a", "b"}},
        {"SELECT N FROM (SELECT ID + 1 AS N FROM T) AS d WHERE N > 3 ORDER BY N", {"4", "5"}},
        // A column's own name goes before an alias another column is shown under.
        {"SELECT ID + 0 AS Z, ID AS Grp, Grp FROM T WHERE Z + Grp > 3 ORDER BY Z", {"3|3|1"}},
        {"SELECT T.ID + 0 AS Z, T.ID AS V, V FROM T, U WHERE T.ID = U.ID AND Z + V > 21 ORDER BY V",
         {"2|2|20", "2|2|21"}},
        // A column's alias stands in for a name no column has, qualified by
        // the column's table or not; an alias of another table does not.
        {"SELECT ID AS Nr, Name FROM T WHERE Nr = 2", {"2|b"}},
        {"SELECT T.ID AS Nr FROM T WHERE T.Nr > 2 ORDER BY Nr", {"3", "4"}},
        {"SELECT Name AS ID, ID AS Nr FROM T WHERE Nr = 3", {"c|3"}},
        {"SELECT T.ID AS Nr FROM T, U WHERE U.Nr = 1", {"Search condition is not applicable - Native error: 30144"}},
        // Set operations: INTERSECT binds tighter, chains group from the left.
        {"SELECT ID FROM T UNION SELECT ID FROM U ORDER BY 1", {"1", "2", "3", "4", "5"}},
        {"SELECT ID FROM U UNION ALL SELECT ID FROM T WHERE ID > 3", {"1", "2", "2", "5", "4"}},
        {"SELECT ID FROM T INTERSECT SELECT ID FROM U", {"1", "2"}},
        {"SELECT ID FROM T EXCEPT SELECT ID FROM U", {"3", "4"}},
        {"SELECT ID FROM T MINUS SELECT ID FROM U", {"3", "4"}},
        {"SELECT ID FROM U WHERE ID = 5 UNION SELECT ID FROM T INTERSECT SELECT ID FROM U", {"1", "2", "5"}},
        {"(SELECT ID FROM U WHERE ID = 5 UNION SELECT ID FROM T) INTERSECT SELECT ID FROM U", {"1", "2", "5"}},
        {"SELECT ID FROM T EXCEPT SELECT ID FROM U EXCEPT SELECT 3 AS ID FROM T WHERE ID = 1", {"4"}},
        {"SELECT ID, Name FROM T UNION CORRESPONDING SELECT V, ID FROM U ORDER BY 1", {"1", "2", "3", "4", "5"}},
        {"SELECT ID FROM T UNION SELECT ID, V FROM U",
         {"Error - different lists length. L1 = 1, L2 = 2 - Native error: 10338"}},
    };
    // Not sorted before comparing, because many of these cases are about ORDER BY. Nulls come
    // first in ascending order and last in descending order.
    for (const auto& c : cases) EXPECT_EQ(c.Rows, Outcome(c.Sql)) << c.Sql;
}

// With Grp naming the product, "Grp * 3" reads the table's column, which is no grouping column,
// and is refused. "grp*2" is accepted because it computes the same as the grouped item, whatever
// its case and spacing. "ID + 1" passes only where ID is listed in GROUP BY too.
TEST_F(SQLSelect, ItemsBesideAnItemGroupedByItsAliasAreGroupedByWhatTheyRead) {
    // Grp names the computed item: the groups are formed by its value, and
    // the other items are computed below the grouping with it. Each is
    // grouped when it reads grouping columns only, or computes the same.
    const auto notGrouped = [](const std::string& name) {
        // Builds the full text expected from Outcome. The same name fills both places, as each
        // refused item is shown under its alias.
        return "Expression (Name=\"" + name + "\", DisplayName=\"" + name +
               "\") cannot be used with GROUP BY. Possibly expression is not aggregate, but it uses fields not "
               "included into group fields - Native error: 20269";
    };
    // In the first case the four IDs keep four groups apart, for example ID 1 with Grp 2 gives
    // 2|4. In the second, Grp * 2 yields 2, 4, 2 and Null, hence a count of two for the value 2.
    const struct {
        std::string Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT ID + 1 AS N, Grp * 2 AS Grp FROM T GROUP BY ID, Grp ORDER BY N", {"2|4", "3|2", "4|2", "5|NULL"}},
        {"SELECT Grp * 2 AS Grp, grp*2 AS Twice, COUNT(*) FROM T GROUP BY Grp ORDER BY 1",
         {"NULL|NULL|1", "2|2|2", "4|4|1"}},
        {"SELECT ID + 1 AS N, Grp * 2 AS Grp FROM T GROUP BY Grp", {notGrouped("N")}},
        {"SELECT Grp * 2 AS Grp, Grp * 3 AS Thrice FROM T GROUP BY Grp", {notGrouped("Thrice")}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Rows, Outcome(c.Sql)) << c.Sql;
}

TEST_F(SQLSelect, RepeatedKeysOnBothSidesMeetEachOfTheirGroups) {
    // Each group of a repeated key is marked where it starts, in the inner
    // input, then gone back to for every further driving row of the key:
    // the second and later groups as well as the first, with keys missing
    // on either side and Null keys between them, either table driving, and
    // a second level whose inner input is the first level's result.
    MakeTable("DB", "P", {{"K"}, {"N"}},
              {{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {5, 7}, {Nil, 8}, {Nil, 9}, {7, 10}, {7, 11}, {7, 12}});
    // Keys 4 and 8 occur only here and key 5 only in P. They lie between the shared keys, so the
    // join has to step over a missing key and still find the next group.
    MakeTable("DB", "Q", {{"K"}, {"V"}},
              {{1, 10}, {1, 11}, {2, 20}, {2, 21}, {3, 30}, {3, 31}, {4, 40}, {Nil, 50}, {7, 70}, {7, 71}, {8, 80}});
    // Values 21 and 30 have no row here and 11, 31 and 71 have two, so on the second level groups
    // of none, one and two rows follow one another. The Null row matches nothing, since no V in Q
    // is Null.
    MakeTable("DB", "R", {{"V"}, {"W"}},
              {{10, 100}, {11, 110}, {11, 111}, {20, 200}, {31, 310}, {31, 311}, {70, 700}, {71, 710}, {71, 711},
               {Nil, 0}});
    // Keys 1, 2 and 3 pair two rows with two, four pairs each, and key 7 pairs three with two, six
    // pairs: 18 in all. The Null keys on both sides do not meet.
    const std::vector<std::string> pairs{"1|10",  "1|11",  "2|10",  "2|11",  "3|20",  "3|21",
                                         "4|20",  "4|21",  "5|30",  "5|31",  "6|30",  "6|31",
                                         "10|70", "10|71", "11|70", "11|71", "12|70", "12|71"};
    // Each pair is carried on through V. N 1 has V 10 and 11, and these give W 100, 110 and 111; N
    // 3 has V 20 and 21, and only 20 is found, giving 200.
    const std::vector<std::string> chain{"1|100",  "1|110",  "1|111",  "2|100",  "2|110",  "2|111",  "3|200",
                                         "4|200",  "5|310",  "5|311",  "6|310",  "6|311",  "10|700", "10|710",
                                         "10|711", "11|700", "11|710", "11|711", "12|700", "12|710", "12|711"};
    const struct {
        const char* Sql;
        // Refers to one of the two lists above instead of copying it, so both must be declared
        // before the cases and outlive them.
        const std::vector<std::string>& Rows;
    } cases[] = {
        {"SELECT N, V FROM P, Q WHERE P.K = Q.K", pairs},
        {"SELECT N, V FROM Q, P WHERE Q.K = P.K", pairs},
        {"SELECT N, V FROM P INNER JOIN Q ON P.K = Q.K", pairs},
        {"SELECT N, W FROM P, Q, R WHERE P.K = Q.K AND Q.V = R.V", chain},
        {"SELECT N, W FROM R, Q, P WHERE P.K = Q.K AND Q.V = R.V", chain},
        {"SELECT N, W FROM P, R, Q WHERE P.K = Q.K AND Q.V = R.V", chain},
    };
    // Both sides are sorted, as the order depends on which table drives the join. Duplicates
    // survive the sort, so a pair built twice or left out still fails.
    for (const auto& c : cases) EXPECT_EQ(Sorted(c.Rows), Sorted(Outcome(c.Sql))) << c.Sql;
}

TEST_F(SQLSelect, JoinLevelsOrderedWhereTheyLieKeepTheRowsAndOrderOfAnIndex) {
    // A join level's result that the level above reads in order of one
    // integer column has its rows reordered where they lie rather than read
    // through an index: the rows and their order stay those the index gave.
    // Null keys (first, shown by the outer joins), values either side of
    // zero up to the int32 extremes, repeated keys in the order the level
    // made them, keys of small and large integer types, the level driving
    // its join or read as the inner input, one level above another.
    MakeTable("DB", "A", {{"AK"}, {"AN"}},
              {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}});
    // BS repeats 3 (rows 1, 4, 7), -2 (rows 2, 6) and 0 (rows 5, 10), which shows whether equal
    // keys keep their order. BL runs from INT32_MIN to INT32_MAX, so a sort that compared the bits
    // as unsigned, or by a 32-bit difference, would put rows in the wrong place.
    MakeTable("DB", "B", {{"BK"}, {"BS", adtSmallInt}, {"BL", adtLargeInt}},
              {{1, 3, INT32_MAX},
               {2, -2, 0},
               {3, Nil, -1},
               {4, 3, Nil},
               {5, 0, INT32_MIN},
               {6, -2, 1},
               {7, 3, INT32_MIN},
               {8, Nil, 0},
               {9, 300, -70000},
               {10, 0, INT32_MAX},
               {11, -300, 1}});
    // In the first case keys rise from -300 to 300: 11|700 comes first, then 2 and 6 for document
    // 200 and again for 400, since -2 occurs twice here, and 9|500 last. The row with 600 has
    // Nulls only, so it appears in the RIGHT JOIN alone, as NULL|600.
    MakeTable("DB", "C", {{"CS", adtSmallInt}, {"CL", adtLargeInt}, {"CN"}},
              {{3, INT32_MAX, 100},
               {-2, 0, 200},
               {0, INT32_MIN, 300},
               {-2, 1, 400},
               {300, -70000, 500},
               {Nil, Nil, 600},
               {-300, -1, 700},
               {3, 0, 800}});
    // DV is DN divided by 100, which makes the third column of the expected rows easy to check.
    // The 600 of C is left out, as no inner join reaches it.
    MakeTable("DB", "D", {{"DN"}, {"DV"}}, {{100, 1}, {200, 2}, {300, 3}, {400, 4}, {500, 5}, {700, 7}, {800, 8}});
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT AN, CN FROM A, B, C WHERE AK = BK AND BS = CS",
         {"11|700", "2|200", "6|200", "2|400", "6|400", "5|300", "10|300", "1|100", "4|100", "7|100", "1|800",
          "4|800", "7|800", "9|500"}},
        {"SELECT AN, CN FROM A, B, C WHERE AK = BK AND BL = CL",
         {"5|300", "7|300", "9|500", "3|700", "2|200", "8|200", "2|800", "8|800", "6|400", "11|400", "1|100",
          "10|100"}},
        {"SELECT AN, CN FROM C, B, A WHERE AK = BK AND CL = BL",
         {"1|100", "2|200", "2|800", "3|700", "5|300", "6|400", "7|300", "8|200", "8|800", "9|500", "10|100",
          "11|400"}},
        {"SELECT AN, CN, DV FROM A, B, C, D WHERE AK = BK AND BS = CS AND CN = DN",
         {"1|100|1", "4|100|1", "7|100|1", "2|200|2", "6|200|2", "5|300|3", "10|300|3", "2|400|4", "6|400|4",
          "9|500|5", "11|700|7", "1|800|8", "4|800|8", "7|800|8"}},
        {"SELECT AN, CN, DV FROM D, C, B, A WHERE AK = BK AND BL = CL AND CN = DN",
         {"1|100|1", "2|200|2", "2|800|8", "3|700|7", "5|300|3", "6|400|4", "7|300|3", "8|200|2", "8|800|8",
          "9|500|5", "10|100|1", "11|400|4"}},
        {"SELECT AN, CN FROM A INNER JOIN B ON AK = BK LEFT JOIN C ON BS = CS",
         {"3|NULL", "8|NULL", "11|700", "2|200", "2|400", "6|200", "6|400", "5|300", "10|300", "1|100", "1|800",
          "4|100", "4|800", "7|100", "7|800", "9|500"}},
        {"SELECT AN, CN FROM A INNER JOIN B ON AK = BK LEFT JOIN C ON BL = CL",
         {"4|NULL", "5|300", "7|300", "9|500", "3|700", "2|200", "2|800", "8|200", "8|800", "6|400", "11|400",
          "1|100", "10|100"}},
        {"SELECT AN, CN FROM A INNER JOIN B ON AK = BK RIGHT JOIN C ON BL = CL",
         {"NULL|600", "5|300", "7|300", "9|500", "3|700", "2|200", "8|200", "2|800", "8|800", "6|400", "11|400",
          "1|100", "10|100"}},
    };
    // Deliberately compared unsorted, because the order of the rows is what this test protects. A
    // change of join order or of index use can fail it even when the set of rows is right.
    for (const auto& c : cases) EXPECT_EQ(c.Rows, Outcome(c.Sql)) << c.Sql;
}

TEST_F(SQLSelect, ACommaJoinTakesAnItemWithAnEqualityBeforeACrossJoin) {
    // W stands between T and U but is tied only to U: U joins T on its
    // equality first, then W joins U on its own; no pair of rows is built
    // without an equality. The columns keep the written order, and an
    // unqualified name shared by two tables is the first table's.
    MakeTable("DB", "W", {{"WID"}, {"ID"}}, {{7, 1}, {8, 2}, {9, 5}});
    // The columns of * must follow this FROM order although the tables are joined in another.
    const std::string sql = "SELECT * FROM T, W, U WHERE T.ID = U.ID AND W.ID = U.ID";
    std::unique_ptr<TQUVQuery> query = NewQuery(sql);
    // Checked before Open, since KeyedJoins prepares and releases the query itself. Two entries
    // mean two joins for three tables; had T met W first, there would be a join without keys and a
    // false in the list.
    ASSERT_EQ((std::vector<bool>{true, true}), KeyedJoins(*query, sql));
    query->Open();
    // Three tables have an ID. The first keeps its name, W's becomes ID_1 and U's ID_12, so the
    // names reveal each column's origin and the written order T, W, U.
    EXPECT_EQ((std::vector<std::string>{"ID", "Name", "Grp", "WID", "ID_1", "ID_12", "V"}), Names(*query));
    // W's third row has ID 5, which U has but T lacks, so it is absent. ID 2 appears twice for the
    // two rows of U.
    EXPECT_EQ((std::vector<std::string>{"1|a|2|7|1|1|10", "2|b|1|8|2|2|20", "2|b|1|8|2|2|21"}), Sorted(Rows(*query)));
    query->Close();
    EXPECT_EQ((std::vector<std::string>{"1", "2", "2"}),
              Sorted(Select("SELECT ID FROM T, W, U WHERE T.ID = U.ID AND W.ID = U.ID")));
}

TEST_F(SQLSelect, KeyJoinsPairEveryRowOfRepeatedKeys) {
    // Driving rows repeat their keys; the other side holds one, two and
    // three rows of a key, keys nobody refers to and Null keys. Each driving
    // row of a key gets the same partners as the one before it, an ON
    // condition over both rows still decides each pair, and Nulls, case
    // and numbers of other widths and types compare as ever.
    MakeTable("DB", "L", {{"ID"}, {"K"}, {"S", adtString, 5}, {"W", adtSmallInt}},
              {{1, 1, "a", 1}, {2, 1, "a", 1}, {3, 1, "A", 2}, {4, 2, "b", 2}, {5, 2, "b", 5}, {6, 3, "B", 5},
               {7, Nil, Nil, 5}, {8, Nil, Nil, Nil}, {9, 5, "c", 9}, {10, 5, "c", 9}, {11, 5, "c", 9}});
    // Key 1 has one row, 2 has two, 5 has three, and nobody refers to 4. F differs from K where it
    // has a fraction: joined on F, key 2 finds only V 21 and key 5 loses V 52. S tells case apart:
    // "A" finds 20 and 21 but not 10, and "B" finds nothing.
    MakeTable("DB", "R", {{"K"}, {"V"}, {"S", adtString, 5}, {"F", adtFloat}},
              {{1, 10, "a", "1"}, {2, 20, "A", "2.5"}, {2, 21, "A", "2"}, {4, 40, "b", "4"}, {5, 50, "c", "5"},
               {5, 51, "c", "5"}, {5, 52, "C", "5.5"}, {Nil, 60, Nil, Nil}, {Nil, 61, Nil, Nil}});
    // The second case shows the ON condition judging each pair anew for equal keys. IDs 9, 10 and
    // 11 all have key 5, and V < ID + 42 allows V below 51, 52 and 53: one, two and three
    // partners. ID 2 loses its only partner because 10 equals 2 + 8, and so is kept with a Null.
    // In the FULL JOIN the limit is ID + 41, so ID 9 and V 52 both end up unpaired.
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT L.ID, R.V FROM L LEFT JOIN R ON L.K = R.K",
         {"1|10", "10|50", "10|51", "10|52", "11|50", "11|51", "11|52", "2|10", "3|10", "4|20", "4|21", "5|20",
          "5|21", "6|NULL", "7|NULL", "8|NULL", "9|50", "9|51", "9|52"}},
        {"SELECT L.ID, R.V FROM L LEFT JOIN R ON L.K = R.K AND R.V < L.ID + 42 AND R.V <> L.ID + 8",
         {"1|10", "10|50", "10|51", "11|50", "11|51", "11|52", "2|NULL", "3|10", "4|20", "4|21", "5|20", "5|21",
          "6|NULL", "7|NULL", "8|NULL", "9|50"}},
        {"SELECT L.ID, R.V FROM L RIGHT JOIN R ON L.K = R.K",
         {"1|10", "10|50", "10|51", "10|52", "11|50", "11|51", "11|52", "2|10", "3|10", "4|20", "4|21", "5|20",
          "5|21", "9|50", "9|51", "9|52", "NULL|40", "NULL|60", "NULL|61"}},
        {"SELECT L.ID, R.V FROM L FULL JOIN R ON L.K = R.K AND R.V < L.ID + 41",
         {"1|10", "10|50", "11|50", "11|51", "2|10", "3|10", "4|20", "4|21", "5|20", "5|21", "6|NULL", "7|NULL",
          "8|NULL", "9|NULL", "NULL|40", "NULL|52", "NULL|60", "NULL|61"}},
        {"SELECT L.ID, R.V FROM L INNER JOIN R ON L.K = R.K",
         {"1|10", "10|50", "10|51", "10|52", "11|50", "11|51", "11|52", "2|10", "3|10", "4|20", "4|21", "5|20",
          "5|21", "9|50", "9|51", "9|52"}},
        {"SELECT L.ID, R.V FROM L LEFT JOIN R ON L.S = R.S",
         {"1|10", "10|50", "10|51", "11|50", "11|51", "2|10", "3|20", "3|21", "4|40", "5|40", "6|NULL", "7|NULL",
          "8|NULL", "9|50", "9|51"}},
        {"SELECT L.ID, R.V FROM L LEFT JOIN R ON L.W = R.K",
         {"1|10", "10|NULL", "11|NULL", "2|10", "3|20", "3|21", "4|20", "4|21", "5|50", "5|51", "5|52", "6|50",
          "6|51", "6|52", "7|50", "7|51", "7|52", "8|NULL", "9|NULL"}},
        {"SELECT L.ID, R.V FROM L LEFT JOIN R ON L.K = R.F",
         {"1|10", "10|50", "10|51", "11|50", "11|51", "2|10", "3|10", "4|21", "5|21", "6|NULL", "7|NULL", "8|NULL",
          "9|50", "9|51"}},
    };
    // The expected rows are listed in text order, "10|50" before "2|10", but both sides are sorted
    // all the same, so a new case may list them in any order.
    for (const auto& c : cases) EXPECT_EQ(Sorted(c.Rows), Sorted(Outcome(c.Sql))) << c.Sql;
}

TEST_F(SQLSelect, CommaJoinEqualitiesNameTheirColumnsOverEveryTable) {
    // Each equality of a many-table comma join is tied to the tables whose
    // columns it names, over all the tables listed: shared names, names
    // only one table has, aliases, a column of one table named like a
    // column a join level renamed (ID_1: that table's column, whatever a
    // level renamed), a name no table has that names the renamed column, a
    // shared name with another table between, a table that comes later,
    // keys of different types, Nulls.
    MakeTable("DB", "W", {{"WID"}, {"ID"}}, {{7, 1}, {8, 2}, {9, 5}});
    // ID_1 is a real column here, yet also the name a join level gives to a second ID. Where X is
    // listed, ID_1 must mean this column; in "FROM U, T", without X, it means T's renamed ID.
    MakeTable("DB", "X", {{"ID_1"}, {"K"}}, {{1, 100}, {2, 200}, {2, 201}});
    // Compared with the integer ID, F 2.5 matches nothing and 4 matches 4. S holds digits as text,
    // of which "1" and "2" match, while "x" and the Null do not.
    MakeTable("DB", "Y", {{"F", adtFloat}, {"S", adtString, 5}}, {{"1", "1"}, {"2.5", "2"}, {"4", "x"}, {Nil, Nil}});
    // In the case with Grp < ID_1, U gives ID 2 twice, so T's row b with Grp 1 meets both X rows
    // of ID_1 2 twice: four rows. In "K = V * 10", V 10 leads to K 100 and ID_1 1, hence b and c,
    // and V 20 to K 200 and ID_1 2, hence a.
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT T.ID, WID, V FROM T, W, U WHERE T.ID = U.ID AND W.ID = U.ID", {"1|7|10", "2|8|20", "2|8|21"}},
        {"select t.id, k from x, w, t where T.Id = w.ID and ID_1 = WID - 6", {"1|100", "2|200", "2|201"}},
        {"SELECT Name, K FROM T, X WHERE ID_1 = Grp", {"a|200", "a|201", "b|100", "c|100"}},
        {"SELECT a.ID, V FROM T a, U, W b WHERE a.ID = U.ID AND b.ID = a.ID AND b.WID > 7", {"2|20", "2|21"}},
        {"SELECT V FROM T a, U WHERE T.ID = U.ID", {"10", "20", "21"}},
        {"SELECT COUNT(*) FROM T, U WHERE T.Grp = U.ID", {"4"}},
        {"SELECT Name, V FROM U, T, X WHERE K = V * 10 AND Grp = ID_1", {"a|20", "b|10", "c|10"}},
        {"SELECT Name, K FROM U, T, X WHERE U.ID = T.ID AND Grp < ID_1", {"b|200", "b|200", "b|201", "b|201"}},
        {"SELECT V, ID_1 FROM U, T WHERE ID_1 = U.ID AND Grp = 1", {"20|2", "21|2"}},
        {"SELECT T.ID, F FROM T, Y WHERE T.ID = Y.F", {"1|1", "4|4"}},
        {"SELECT T.ID, S FROM T, Y WHERE T.ID = Y.S", {"1|1", "2|2"}},
        {"SELECT COUNT(*) FROM T, W, U WHERE WID = ID", {"Ambiguous field reference to 'ID' - Native error: 10405"}},
        {"SELECT COUNT(*) FROM W, X, T WHERE WID = K AND ID = ID_1",
         {"Ambiguous field reference to 'ID' - Native error: 10404"}},
        {"SELECT COUNT(*) FROM U, X, T WHERE ID_1 = ID", {"Ambiguous field reference to 'ID' - Native error: 10405"}},
        {"SELECT COUNT(*) FROM T, W, X WHERE T.ID = W.ID AND ID_1 = Grp", {"3"}},
        {"SELECT COUNT(*) FROM T, W, X WHERE T.ID = W.ID AND Grp = ID_1", {"3"}},
        {"SELECT COUNT(*) FROM T, U, W WHERE T.ID = U.ID AND Nope = W.ID",
         {"Search condition is not applicable - Native error: 30144"}},
    };
    // Only the outcome is sorted here, so the expected rows must be written in sorted text order.
    // An error is a single string and is untouched by the sort.
    for (const auto& c : cases) EXPECT_EQ(c.Rows, Sorted(Outcome(c.Sql))) << c.Sql;
    // The result still names the columns a join level renamed as before.
    std::unique_ptr<TQUVQuery> all = NewQuery("SELECT * FROM U, T, X WHERE K = V * 10 AND Grp = ID_1");
    all->Open();
    // T's ID meets U's and becomes ID_1; X's own ID_1 then finds that name taken and becomes
    // ID_1_1. The WHERE clause nevertheless reaches X's column by its original name.
    EXPECT_EQ((std::vector<std::string>{"ID", "V", "ID_1", "Name", "Grp", "ID_1_1", "K"}), Names(*all));
}

TEST_F(SQLSelect, CommaJoinLookupsReachEveryNameOfEveryItem) {
    // While the tree is built, a lookup passes over items and levels that
    // hold no column of the name: names only a derived table's select list
    // shows, deep under later tables, in another case (an accented letter
    // too), qualified by alias in a self-join, read by a subquery.
    MakeTable("DB", "W", {{"WID"}, {"ID"}}, {{7, 1}, {8, 2}, {9, 5}});
    // The name begins with a capital accented letter given as one byte, and the statements use the
    // small one, \xE9. A hex escape takes in every hex digit that follows it, so the next letter
    // must not be one of A to F; the T here ends it.
    MakeTable("DB", "E", {{"\xC9T"}, {"Z"}}, {{1, 5}, {2, 6}});
    // In the self-join, U.ID 1 pairs a 1 with the rows of group 1, b 2 and 3; U.ID 2 occurs twice
    // and pairs a 2 with b 1 each time, hence "2|1" twice.
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT d.K, V FROM (SELECT ID AS K FROM T) d, U WHERE K = U.ID", {"1|10", "2|20", "2|21"}},
        {"SELECT d.K, WID FROM (SELECT T.ID AS K, V FROM T, U WHERE T.ID = U.ID) d, W WHERE K = W.ID",
         {"1|7", "2|8", "2|8"}},
        {"SELECT Name, VV FROM T, W, (SELECT ID AS K, V AS VV FROM U) d WHERE W.ID = T.ID AND K = W.ID",
         {"a|10", "b|20", "b|21"}},
        {"select name, D.vv from (select id as k, v as vv from u) d, t, w where w.Id = T.iD and K = w.id",
         {"a|10", "b|20", "b|21"}},
        {"SELECT Name, Z FROM T, U, E WHERE T.ID = U.ID AND \xE9t = U.ID", {"a|5", "b|6", "b|6"}},
        {"SELECT a.ID, b.ID FROM T a, T b, U WHERE a.ID = U.ID AND b.Grp = U.ID", {"1|2", "1|3", "2|1", "2|1"}},
        // T.ID is the unaliased T's exactly, though loosely T a's too: W
        // waits for the T it is tied to.
        {"SELECT a.ID, T.ID FROM T a, W, T WHERE W.ID = T.ID AND a.ID = T.Grp", {"1|2", "2|1"}},
        // A select-list alias in WHERE names its column, which joins.
        {"SELECT T.ID AS Nr, V FROM T, U WHERE Nr = U.ID", {"1|10", "2|20", "2|21"}},
        {"SELECT Name FROM T, U WHERE T.ID = U.ID AND EXISTS (SELECT * FROM W WHERE W.ID = U.ID AND WID > 7)",
         {"b", "b"}},
        {"SELECT COUNT(*) FROM (SELECT ID AS K FROM T) d, U, W WHERE K = U.ID AND WID = ID",
         {"Ambiguous field reference to 'ID' - Native error: 10405"}},
        {"SELECT COUNT(*) FROM T, U, E WHERE T.ID = U.ID AND \xE9tt = U.ID",
         {"Search condition is not applicable - Native error: 30144"}},
    };
    for (const auto& c : cases) {
        // The expected rows must stand in sorted text order, as only the outcome is sorted.
        EXPECT_EQ(c.Rows, Sorted(Outcome(c.Sql))) << c.Sql;
        // Every equality found its columns while the tree was built: no
        // level pairs all rows to filter them after.
        if (c.Rows.size() > 1) {
            // Error cases have one expected string, and that is how they are kept out of this
            // check, as no tree can be built for them. A valid case that expects a single row
            // would be skipped too, so give a new one at least two.
            std::unique_ptr<TQUVQuery> query = NewQuery(c.Sql);
            const std::vector<bool> keyed = KeyedJoins(*query, c.Sql);
            // Needed beside the next check, which would pass for an empty list whatever the tree
            // looked like.
            EXPECT_FALSE(keyed.empty()) << c.Sql;
            // Compares with a list of the same length filled with true, so it holds for any number
            // of joins.
            EXPECT_EQ(std::vector<bool>(keyed.size(), true), keyed) << c.Sql;
        }
    }
}

TEST_F(SQLSelect, ColumnsOfLowerJoinLevelsReachEveryReaderAbove) {
    // A chain of four tables: each level's keys are read from the level
    // below, and a level carries up only what a level, clause or subquery
    // above reads. Keys of the lowest level read at the top by the select
    // list, ORDER BY, GROUP BY and HAVING, DISTINCT, a derived table, a
    // subquery reading them from the condition above, an IN list,
    // COUNT(*), an INSERT and every column.
    MakeTable("DB", "P", {{"ID"}, {"Name", adtString, 5}}, {{1, "a"}, {2, "b"}, {3, "c"}});
    // ID 3 has two rows, but only QID 31 goes on into R, so it still yields one row at the top,
    // with 31 and not 30.
    MakeTable("DB", "Q", {{"PID"}, {"QID"}}, {{1, 10}, {2, 20}, {3, 30}, {3, 31}});
    MakeTable("DB", "R", {{"QID"}, {"RID"}}, {{10, 100}, {20, 200}, {31, 310}});
    // RID 999 is reached by no row of R. It shows that a join starting from this table, as in the
    // scattered order, does not let the tag "q" through.
    MakeTable("DB", "S", {{"RID"}, {"Tag", adtString, 5}}, {{100, "x"}, {200, "y"}, {310, "z"}, {999, "q"}});
    // Starts empty and is filled by the INSERT below, so its three rows can only come from the
    // join.
    MakeTable("DB", "Out", {{"A"}, {"B"}, {"C", adtString, 5}}, {});
    // Begins with a blank and ends inside the WHERE clause, so a case can put a select list in
    // front and add AND, GROUP BY or ORDER BY behind.
    const std::string chain = " FROM P, Q, R, S WHERE P.ID = Q.PID AND Q.QID = R.QID AND R.RID = S.RID";
    // The same join with its conditions in ON. It has no WHERE yet, so a case adds the word
    // itself, unlike with the other two strings.
    const std::string joined = " FROM P JOIN Q ON P.ID = Q.PID JOIN R ON Q.QID = R.QID JOIN S ON R.RID = S.RID";
    // Neighbours in this list are not tied to each other: S and P share no equality, nor do P and
    // R. The planner has to choose another order than the written one.
    const std::string scattered = " FROM S, P, R, Q WHERE R.RID = S.RID AND P.ID = Q.PID AND Q.QID = R.QID";
    // In the first IN case, Q.PID 1 gives V 10 and PID 2 gives 20 and 21, which contain R.QID 10
    // and 20, while PID 3 gives nothing, so z falls out. In the second, U.V >= 31 leaves only ID
    // 5, so P.ID 3 falls out there as well.
    const struct {
        std::string Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        {"SELECT Name, Tag" + chain, {"a|x", "b|y", "c|z"}},
        {"SELECT Tag, P.ID, Q.PID, R.QID, Q.QID" + scattered, {"x|1|1|10|10", "y|2|2|20|20", "z|3|3|31|31"}},
        {"SELECT Q.PID, COUNT(*), MAX(R.QID)" + chain + " GROUP BY Q.PID HAVING Q.PID > 1", {"2|1|20", "3|1|31"}},
        {"SELECT DISTINCT P.ID FROM P, Q, R WHERE P.ID = Q.PID AND Q.QID = R.QID", {"1", "2", "3"}},
        {"SELECT K, Tag FROM (SELECT P.ID AS K, Tag" + chain + ") d WHERE K > 1", {"2|y", "3|z"}},
        {"SELECT Tag" + scattered + " AND R.QID IN (SELECT U.V FROM U WHERE U.ID = Q.PID)", {"x", "y"}},
        {"SELECT Tag" + joined + " WHERE P.ID IN (SELECT U.ID FROM U WHERE U.V >= R.QID)", {"x", "y"}},
        {"SELECT Name FROM P WHERE ID IN (SELECT Q.PID FROM Q, R, S WHERE Q.QID = R.QID AND R.RID = S.RID "
         "AND Tag <> 'y')",
         {"a", "c"}},
        {"SELECT COUNT(*)" + chain, {"3"}},
        {"SELECT *" + chain, {"1|a|1|10|10|100|100|x", "2|b|2|20|20|200|200|y", "3|c|3|31|31|310|310|z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Rows, Sorted(Outcome(c.Sql))) << c.Sql;
    // Kept apart from the cases because those are sorted before comparing. QID is not selected, so
    // the sort must still get it from the lower level: 31, 20, 10 gives z, y, x.
    EXPECT_EQ((std::vector<std::string>{"z", "y", "x"}), Outcome("SELECT Tag" + chain + " ORDER BY Q.QID DESC"));
    // Exec returns the number of rows inserted. The table is then read back to show that each
    // value went into its own column.
    EXPECT_EQ(3, Exec("INSERT INTO Out (A, B, C) SELECT P.ID, R.QID, Tag" + scattered));
    EXPECT_EQ((std::vector<std::string>{"1|10|x", "2|20|y", "3|31|z"}), Sorted(Select("SELECT A, B, C FROM Out")));
}

TEST_F(SQLSelect, RepeatedColumnsAreNamedApart) {
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT Name, Name, T.* FROM T");
    query->Open();
    // The star brings in Name a third time, after Name_1 has been given to the second one, so it
    // becomes Name_2. ID and Grp occur once and keep their names.
    EXPECT_EQ((std::vector<std::string>{"Name", "Name_1", "ID", "Name_2", "Grp"}), Names(*query));
}

TEST_F(SQLSelect, DistinctGivesTheSameRowsLiveAndReadOnly) {
    // Grp holds 1, 2, 1 and Null, so one duplicate has to go. NULL stands last here because Sorted
    // compares text, unlike ORDER BY in the engine.
    for (const bool live : {false, true})
        EXPECT_EQ((std::vector<std::string>{"1", "2", "NULL"}), Sorted(Select("SELECT DISTINCT Grp FROM T", live)))
            << live;
}

TEST_F(SQLSelect, LiveResultsEditTheTableAndOthersAreReadOnly) {
    // One table read in place: edits and appends reach the table.
    std::unique_ptr<TQUVQuery> live = NewQuery("SELECT ID, Name FROM T WHERE Grp = 1 ORDER BY ID", true);
    live->Open();
    EXPECT_TRUE(live->CanModify());
    EXPECT_EQ((std::vector<std::string>{"2|b", "3|c"}), Rows(*live));
    // Rows has just walked through the result, so the cursor must return to the first record, 2|b,
    // or the edit would hit another row.
    live->First();
    live->Edit();
    live->FieldByName("Name").SetAsString("bb");
    live->Post();
    // The new record gets no Grp and so does not meet the query's own filter, yet it must reach
    // the table, where it is found below as 7|g.
    live->Append();
    live->FieldByName("ID").SetAsInteger(7);
    live->FieldByName("Name").SetAsString("g");
    live->Post();
    // Closed before a second query reads the table, so what that query finds is what was stored
    // rather than what this cursor holds.
    live->Close();
    EXPECT_EQ((std::vector<std::string>{"1|a", "2|bb", "3|c", "4|d", "7|g"}), Select("SELECT ID, Name FROM T ORDER BY ID"));

    // A join, or any statement without RequestLive, is read-only.
    for (const auto& [sql, requestLive] :
         {std::pair{"SELECT T.ID, V FROM T, U WHERE T.ID = U.ID", true}, std::pair{"SELECT ID FROM T", false}}) {
        // The two pairs separate the causes: the join asks for a live result and does not get one,
        // while the single table could give one but is not asked.
        std::unique_ptr<TQUVQuery> query = NewQuery(sql, requestLive);
        query->Open();
        EXPECT_FALSE(query->CanModify()) << sql;
        // Any exception will do here; the point is that Edit refuses at once instead of failing
        // later at Post.
        EXPECT_THROW(query->Edit(), std::exception) << sql;
    }
}

TEST_F(SQLSelect, ReadOnlyResultIsACopy) {
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT ID FROM T WHERE ID < 3 ORDER BY ID");
    query->Open();
    // Opened while the first query is still open. Its only record is ID 1, so Delete needs no
    // positioning.
    std::unique_ptr<TQUVQuery> live = NewQuery("SELECT ID FROM T WHERE ID = 1", true);
    live->Open();
    live->Delete();
    // Row 1 is gone from the table by now, but the open result still shows it.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Rows(*query));
    // A refresh runs the statement again.
    query->Refresh();
    // The same query object now sees the deletion, without having been closed and opened again.
    EXPECT_EQ((std::vector<std::string>{"2"}), Rows(*query));
}

TEST_F(SQLSelect, IntoCopiesTheResult) {
    // Copied whether the root wrote the table (IMMEDIATE) or not, and from a
    // live table leaf as well.
    Select("SELECT * INTO MEMORY T2 FROM T");
    // Selects a column under an alias, so the copy also goes through renamed columns. T2 above
    // takes every column, and T4 below comes from a live query.
    Select("SELECT ID, Name AS N INTO MEMORY IMMEDIATE T3 FROM T WHERE ID > 2");
    Select("SELECT Name INTO MEMORY T4 FROM T WHERE ID = 1", true);
    const struct {
        const char* Table;
        std::vector<std::string> Rows;
    } cases[] = {{"T2", {"1|a|2", "2|b|1", "3|c|1", "4|d|NULL"}}, {"T3", {"3|c", "4|d"}}, {"T4", {"a"}}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.Rows, Sorted(Select(std::string("SELECT * FROM MEMORY ") + c.Table))) << c.Table;
        // These tables lie in the MEMORY database, not in DB, so the test removes what it made
        // there and a repeated run can create the same names.
        TTestLocalCursor(Connection("MEMORY"), c.Table).DeleteTable();
    }
}

TEST_F(SQLSelect, DatabaseFilesOnlyWhenTheQueryAllowsThem) {
    // The file gets a password, so both statements below must give it in their PASSWORD clause.
    const std::string path = CreateDatabaseFile("other.quv", "pw");
    {
        TQUVDatabase& other = NewDatabase("OTHER", path, "pw");
        other.Open();
        MakeTable("OTHER", "W", {{"X"}}, {{7}});
        // Closed so that the statement opens the file itself, by its path, instead of finding it
        // in use through this database.
        other.Close();
    }
    for (const bool allowed : {false, true}) {
        // The checks inside run once for each setting, and the trace tells which one a failure
        // belongs to.
        SCOPED_TRACE(allowed);
        // A parameter standing for the table: the quoted file, one character, the table.
        std::unique_ptr<TQUVQuery> byParameter = NewQuery("SELECT X FROM :t PASSWORD 'pw'");
        // The quotes belong to the value: they mark where the path ends, as the path has a dot of
        // its own before the one that precedes the table.
        byParameter->ParamByName("t").SetAsString("\"" + path + "\".W");
        // The same file written in the statement itself, with brackets in the role of the quotes.
        // Both queries are made inside the loop, so they are destroyed before the session's
        // databases are looked through at the end.
        std::unique_ptr<TQUVQuery> written = NewQuery("SELECT X FROM [" + path + "].W PASSWORD 'pw'");
        for (TQUVQuery* query : {byParameter.get(), written.get()}) {
            // Set before Open, as the path is judged when the statement is opened.
            query->AllowDatabaseFiles = allowed;
            if (allowed) {
                query->Open();
                EXPECT_EQ((std::vector<std::string>{"7"}), Rows(*query));
                query->Close();
            } else {
                // The refusal must be the same for both ways of naming the file, and it names the
                // path as given.
                ExpectEngineError([&] { query->Open(); }, 30550,
                                  "Cannot open database file '" + path +
                                      "' named in SQL text: database files are not allowed for this query");
            }
        }
    }
    // The databases made for the file went with the statements.
    for (std::int32_t i = 0; i < QUVDefaultSession().DatabaseCount(); ++i)
        EXPECT_NE(0u, QUVDefaultSession().Databases(i)->DatabaseName().rfind("TEMP_DB", 0));
}

TEST_F(SQLSelect, LockedTablesAreWaitedForThenRefused) {
    const std::string path = CreateDatabaseFile("shared.quv");
    TQUVDatabase& shared = NewDatabase("SHARED", path);
    // Set before Open on both sides, here and on the second session, so that the two can share one
    // file.
    shared.MultiUser = true;
    shared.Open();
    MakeTable("SHARED", "L", {{"X"}}, {{1}, {2}});
    // A session of its own on the same file plays the second user. The holder cursor is declared
    // after it and is therefore destroyed first, while its session still exists.
    TQUVLocalSession other;
    other.MultiUser = true;
    other.DatabaseName = "Other";
    other.DatabaseFileName = path;
    other.SetConnected(true);
    TTestLocalCursor holder(other, "L");
    holder.Open();
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT X FROM L ORDER BY X");
    // Table L exists only in the shared database, so the query is pointed there instead of at the
    // fixture's default.
    query->SetDatabaseName("SHARED");

    // The statement's own wait for its read locks, once its tables are open:
    // 900 attempts 100 ms apart.
    {
        TQUVLexer lexer("SELECT X FROM L", nullptr);
        lexer.NextCommand();
        std::unique_ptr<TQUVSQLUnion> statement = QUVParseStatement<TQUVSQLUnion>(lexer, query.get());
        query->Prepare();
        statement->RootOperator = statement->BuildAlgebra(query.get(), false, false, nullptr, nullptr);
        // One try without waiting: nobody else holds a lock yet, so it must succeed at once. It
        // comes after the tree is built, since the statement's tables have to be open before the
        // lock stands in its way.
        ASSERT_TRUE(holder.LockTable(QUVLockWrite, TQUVLockWait{.Tries = 1, .WaitFlag = false, .DelayMs = 0}));
        // Replaces the real waiting: 900 pauses of 100 ms would take 90 seconds. The clock notes
        // each pause in Sleeps, which is then counted.
        TFakeClock clock;
        EXPECT_FALSE(statement->LockTables());
        EXPECT_EQ(900, std::count(clock.Sleeps.begin(), clock.Sleeps.end(), 100));
        ASSERT_TRUE(holder.UnlockTable(QUVLockWrite, false));
        // The same statement can try again after a refusal, and succeeds once the write lock is
        // gone. Its read locks are released before the query is unprepared.
        EXPECT_TRUE(statement->LockTables());
        statement->UnlockTables();
        query->Unprepare();
    }
    // The whole path through Open, with no other lock in the way, shows that the table is readable
    // again after the failed attempt.
    query->Open();
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Rows(*query));
    query->Close();

    // A statement that fails while its tree opens lets its read locks go.
    std::unique_ptr<TQUVQuery> failing = NewQuery("SELECT X FROM L WHERE 10 / (X - 1) > 0");
    // For X = 1 the divisor is 1 - 1 = 0, so evaluating the condition raises an error after the
    // table has been locked for reading.
    failing->SetDatabaseName("SHARED");
    EXPECT_THROW(failing->Open(), std::exception);
    // A write lock obtained in a single try proves that no read lock of the failed statement is
    // left, although the query object itself still exists.
    EXPECT_TRUE(holder.LockTable(QUVLockWrite, TQUVLockWait{.Tries = 1, .WaitFlag = false, .DelayMs = 0}));
    holder.UnlockTable(QUVLockWrite, false);
}
