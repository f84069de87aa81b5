// Filters parsed against a real disk table, bound to its fields and
// evaluated by the storage engine on every record it reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "EngineError.h"
#include "ExprDiskTable.h"
#include "ExprTestSupport.h"

namespace {

constexpr std::int32_t IdField = 0, NameField = 1, SalaryField = 2, StartedField = 3, NotesField = 4;

struct TStaff {
    std::int32_t Id;
    std::optional<std::string> Name;
    std::optional<double> Salary;
    std::optional<std::string> Started;  // YYYY-MM-DD
    std::string Notes;                   // empty: Null
};

const TStaff Staff[] = {
    {1, "Smith", 52000, "2020-01-15", "keen on training"},
    {2, "smithers", 31000.5, "2021-06-01", ""},
    {3, "Jones", std::nullopt, "2019-03-10", "prefers mornings"},
    {4, std::nullopt, 45000, std::nullopt, ""},
    {5, "O'Brien", 70000, "2018-11-30", "runs the Training days"},
};

class ExprFilter : public TExprDiskTable {
protected:
    ExprFilter() : TExprDiskTable("Staff") {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtString, 20);
        AddField(fields, "Salary", adtFloat);
        AddField(fields, "Started", adtDate);
        AddField(fields, "Notes", adtMemo);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ByName", "Name");
        CreateTable(fields, indexes);
        for (const TStaff& row : Staff) Insert(row);
    }

    void Insert(const TStaff& row) {
        Cursor.BeginInsert();
        Cursor.SetInt(IdField, row.Id);
        if (row.Name) Cursor.SetText(NameField, *row.Name);
        if (row.Salary) {
            TQUVVariant salary;
            salary.SetAsDouble(*row.Salary);
            Cursor.SetFieldFromVariant(salary, SalaryField, nullptr, true);
        }
        if (row.Started) {
            double date = 0;
            ASSERT_TRUE(QUVStrToDate(*row.Started, date));
            TQUVVariant started;
            started.SetAsDate(date);
            Cursor.SetFieldFromVariant(started, StartedField, nullptr, true);
        }
        if (!row.Notes.empty()) Cursor.WriteBlob(NotesField, {row.Notes.begin(), row.Notes.end()});
        Cursor.PostRecord(true);
        ASSERT_EQ(0, Cursor.LastResult);
    }

    std::vector<std::int32_t> Filtered(const std::string& text, bool partial = false, bool caseInsensitive = false) {
        TQUVSQLExpression filter;
        filter.ParseFilter(&Cursor, text, partial, caseInsensitive);
        return Ids(filter);
    }

};

using TIds = std::vector<std::int32_t>;

TEST_F(ExprFilter, ATableFilterSelectsTheRowsItHoldsFor) {
    struct TCase {
        std::string Text;
        TIds Ids;
    };
    const TCase cases[] = {
        {"Salary > 40000", {1, 4, 5}},
        {"NOT (Salary > 40000)", {2, 3}},
        {"salary >= 52000 AND SALARY <= 70000", {1, 5}},
        {"Salary > 40000 AND Name LIKE 'S%'", {1}},
        {"Name = 'Smith' OR Name = 'Jones'", {1, 3}},
        {"Name = 'O''Brien'", {5}},
        {"Name IS NULL", {4}},
        {"Name = ''", {4}},
        // A field compared with text or a date takes Null as the smallest value.
        {"Name <> 'Smith'", {2, 3, 4, 5}},
        {"Started < DATE '2020-01-01'", {3, 4, 5}},
        {"Started BETWEEN DATE '2019-01-01' AND DATE '2020-12-31'", {1, 3}},
        {"ID IN (1, 3, 9)", {1, 3}},
        {"ID NOT IN (1, 3, 9) AND Name IS NOT NULL", {2, 5}},
        {"ID * 2 + 1 = 7", {3}},
        {"Salary / 2 < 20000", {2}},
        {"Name || '!' = 'Jones!'", {3}},
        {"Notes LIKE '%training%'", {1}},
        {"Notes IS NULL", {2, 4}},
        {"Name IS NULL OR Notes IS NOT NULL", {1, 3, 4, 5}},
        {"Notes LIKE '%ing%' AND Notes NOT LIKE '%Training%'", {1, 3}},
        {"ID > 1 AND Name IS NOT NULL AND Started IS NOT NULL AND Salary < 60000", {2}},
        {"(Name LIKE 'J_n%' OR ID = 5) AND Salary IS UNKNOWN", {3}},
        // A Null value matches as empty text; a Null pattern matches nothing.
        {"Name LIKE '%'", {1, 2, 3, 4, 5}},
        {"Name LIKE '%s'", {2, 3}},
        {"Name LIKE Name", {1, 2, 3, 5}},
        {"'Jones' LIKE Name", {3}},
        {"Name || 'ers' LIKE '%hers'", {1}},
        {"ID LIKE '_'", {1, 2, 3, 4, 5}},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Ids, Filtered(c.Text)) << c.Text;
}

TEST_F(ExprFilter, FunctionsReadTheFieldsOfEachRecord) {
    struct TCase {
        std::string Text;
        TIds Ids;
    };
    const TCase cases[] = {
        {"UPPER(Name) = 'SMITH'", {1}},
        {"LENGTH(Name) > 5", {2, 5}},
        {"SUBSTRING(Name, 1, 1) = 's'", {2}},
        {"RTRIM(Name) || ', ' || TOSTRING(Started, 'DD MONTH YYYY') = 'Jones, 10 March 2019'", {3}},
        {"EXTRACT(YEAR FROM Started) = 2020", {1}},
        {"TOSTRING(Started, 'MM') = '06'", {2}},
        {"COALESCE(Salary, 0) = 0", {3}},
        {"CASE WHEN Salary IS NULL THEN 'none' WHEN Salary > 50000 THEN 'high' ELSE 'low' END = 'low'", {2, 4}},
        {"ROUND(Salary / 1000) = 31", {2}},
        {"ABS(Salary - 50000) < 6000", {1, 4}},
        {"POS('rain', Notes) > 0", {1, 5}},
        {"LENGTH(Notes) = 0", {2, 4}},
        {"UPPER(Notes) = 'PREFERS MORNINGS'", {3}},
        // As the staff reports write them: a name with an initial, and whole
        // years of service (a day count divided by 365 as whole numbers).
        {"Name + \" \" + SUBSTRING(TRIM(Name), 1, 1) + \".\" = 'Smith S.'", {1}},
        {"CAST((CURRENT_DATE - Started) / 365, Float) = 4", {3}},
        {"CAST((CURRENT_DATE - Started) / 365, Float) > 3.5", {3, 5}},
    };
    QUVSetCurrentDateTimeSource([] { return rtl::EncodeDate(2024, 1, 1); });
    for (const TCase& c : cases) EXPECT_EQ(c.Ids, Filtered(c.Text)) << c.Text;
    QUVSetCurrentDateTimeSource(nullptr);
}

TEST_F(ExprFilter, FilterOptionsCompareIgnoringCaseAndByPrefix) {
    EXPECT_EQ(TIds({2}), Filtered("Name LIKE 's%' OR Name = 'SMITH'", false, false));
    EXPECT_EQ(TIds({1, 2}), Filtered("Name LIKE 's%' OR Name = 'SMITH'", false, true));
    EXPECT_EQ(TIds({1}), Filtered("Name = 'Smi*'", true, false));
    EXPECT_EQ(TIds({1, 2}), Filtered("Name = 'smi*'", true, true));
    EXPECT_EQ(TIds({1, 5}), Filtered("Notes LIKE '%TRAINING%'", false, true));
    EXPECT_EQ(TIds({}), Filtered("Name = 'Smi*'", false, false));
}

TEST_F(ExprFilter, FieldsAreBoundWhenTheFilterIsParsed) {
    TQUVSQLExpression filter;
    ExpectEngineError([&] { filter.ParseFilter(&Cursor, "Salary > 1 AND Missing = 1", false, false); }, 30115,
                      "Field 'Missing' not found");
    EXPECT_EQ(nullptr, filter.Root());
    ExpectEngineError([&] { filter.ParseFilter(&Cursor, "Salary > 1 Name = 'Jones'", false, false); }, 20260,
                      "End of SQL command expected, but 'Name' found at line 1, column 12");
    EXPECT_EQ(nullptr, filter.Root());
    EXPECT_THROW(filter.ParseFilter(&Cursor, "Salary >", false, false), EQUVException) << "a comparison without its right side";

    filter.ParseFilter(&Cursor, "NAME = 'Jones'", false, false);
    const auto* comparison = dynamic_cast<const TQUVExprNodeComparison*>(filter.Root());
    ASSERT_NE(nullptr, comparison);
    const auto* field = dynamic_cast<const TQUVExprNodeField*>(&comparison->Child(0));
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(NameField, field->FieldNo);
    EXPECT_EQ(adtString, filter.GetDataType());
    EXPECT_EQ(20, field->Size);

    // An expression read against records handed to it one by one.
    TQUVSQLExpression value;
    ASSERT_TRUE(value.ParseText("Salary * 2"));
    value.BindToCursor(&Cursor, nullptr, nullptr);
    std::vector<std::string> doubled;
    Cursor.SetToBegin();
    while (Cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) {
        value.SetRecordBuffer(Cursor.CurrentRecord, 0);
        doubled.push_back(ValueText(*value.GetValue(true)));
    }
    EXPECT_EQ((std::vector<std::string>{"104000", "62001", "NULL", "90000", "140000"}), doubled);

    // Own fields read the buffer given for the scanned table, outer
    // references the one given for the enclosing query.
    Cursor.SetToBegin();
    ASSERT_EQ(QUVRecordFound, Cursor.GetRecord(QUVNavigateNext));
    std::vector<std::uint8_t> first(Cursor.CurrentRecord, Cursor.CurrentRecord + Cursor.RecordBufferSize);
    ASSERT_EQ(QUVRecordFound, Cursor.GetRecord(QUVNavigateNext));
    TQUVExprNodeField own("", "ID", &Cursor);
    TQUVExprNodeField outer("", "ID");
    outer.OuterReference = true;
    outer.BindToCursor(&Cursor, nullptr, &Cursor);
    EXPECT_EQ("2", ValueText(own.GetValue()));
    EXPECT_EQ("2", ValueText(outer.GetValue()));
    for (TQUVExprNode* node : {static_cast<TQUVExprNode*>(&own), static_cast<TQUVExprNode*>(&outer)})
        node->SetRecordBuffer(first.data(), true);
    EXPECT_EQ("2", ValueText(own.GetValue()));
    EXPECT_EQ("1", ValueText(outer.GetValue()));

    // An outer reference found nowhere stays unbound until it is read.
    TQUVExprNodeField missing("", "Elsewhere");
    missing.OuterReference = true;
    missing.BindToCursor(&Cursor, nullptr, &Cursor);
    ExpectEngineError([&] { missing.GetValue(); }, 30196, "Dataset and AO not assigned");
    ExpectEngineError([&] { missing.BindToCursor(nullptr, nullptr, nullptr); }, 30202, "Value is Null");
}

TEST_F(ExprFilter, LocateAndFieldComparisonsFindTheirRows) {
    TQUVSQLExpression locate;
    locate.CreateLocateExpression(&Cursor, "Name;Salary", false, false, {std::string("Smith"), 52000.0});
    EXPECT_EQ(TIds({1}), Ids(locate));
    locate.CreateLocateExpression(&Cursor, "name", true, true, {std::string("SMITH")});
    EXPECT_EQ(TIds({1, 2}), Ids(locate));
    // A whole or floating number given for a date is a date-time: 15 January 2020.
    locate.CreateLocateExpression(&Cursor, "Started", false, false, {std::int32_t(43845)});
    EXPECT_EQ(TIds({1}), Ids(locate));
    locate.CreateLocateExpression(&Cursor, "Started", false, false, {43845.0});
    EXPECT_EQ(TIds({1}), Ids(locate));

    TQUVSQLExpression comparison;
    TQUVVariant jones(bdtString);
    jones.SetAsString("Jones");
    comparison.CreateFieldComparison(&Cursor, "Name", jones, QUVOpLessOrEqual);
    EXPECT_EQ(TIds({3, 4}), Ids(comparison));
    // Wide text compared with an ANSI text field is taken as ANSI text.
    TQUVVariant wide;
    wide.SetAsWideString(u"Jones");
    comparison.CreateFieldComparison(&Cursor, "Name", wide, QUVOpEqual);
    EXPECT_EQ(bdtString, comparison.Root()->Child(1).Result.DataType());
    EXPECT_EQ(TIds({3}), Ids(comparison));
}

} // namespace
