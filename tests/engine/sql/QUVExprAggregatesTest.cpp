// Aggregates over groups of rows: empty, all-Null and mixed groups, result
// types, DISTINCT, and the parser's aggregate productions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineError.h"
#include "ExprTestSupport.h"
#include "RtlExcept.h"

namespace {

// One value of a column: a number, a text, a date (YYYY-MM-DD) or a Null
// of a type.
struct TValue {
    enum class TKind { Int, Text, Date, Null } Kind;
    std::int32_t Number = 0;
    std::string String;
    QUVBaseDataType NullType = bdtUnknown;

    void Set(TQUVVariant& value) const {
        switch (Kind) {
        case TKind::Int: value.SetAsInteger(Number); break;
        case TKind::Text:
            value.Clear(bdtString);
            value.SetAsString(String);
            break;
        case TKind::Date: {
            double date = 0;
            EXPECT_TRUE(QUVStrToDate(String, date));
            value.SetAsDate(date);
            break;
        }
        case TKind::Null: value.Clear(NullType); break;
        }
    }
    std::string Text() const {
        TQUVVariant value;
        Set(value);
        return ValueText(value);
    }
};

TValue Int(std::int32_t v) { return {TValue::TKind::Int, v, "", bdtUnknown}; }
TValue Text(const std::string& v) { return {TValue::TKind::Text, 0, v, bdtUnknown}; }
TValue Date(const std::string& v) { return {TValue::TKind::Date, 0, v, bdtUnknown}; }
TValue Null(QUVBaseDataType type) { return {TValue::TKind::Null, 0, "", type}; }

using TRows = std::vector<TValue>;

// The current row's value of one column of a group kept in the test.
class TColumn : public TQUVExprNode {
public:
    TColumn(const TRows& rows, const std::size_t& row) : rows_(rows), row_(row) {}
    TQUVVariant& GetValue() override {
        Result.Clear(bdtUnknown);
        rows_.at(row_).Set(Result);
        return Result;
    }
    QUVAdvancedDataType GetDataType() override { return Type; }

    QUVAdvancedDataType Type = adtInteger;

private:
    const TRows& rows_;
    const std::size_t& row_;
};

// A group of rows fed to an aggregate.
struct TGroup {
    TRows Rows;
    std::size_t Row = 0;

    TQUVExprNodePtr Column() { return std::make_unique<TColumn>(Rows, Row); }
    // Resets the expression, accumulates every row and reads the value.
    std::string Run(TQUVSQLExpression& expression) {
        expression.ResetAggregates();
        for (Row = 0; Row < Rows.size(); ++Row) expression.Accumulate();
        return ValueText(*expression.GetValue(true));
    }
};

TEST(Aggregates, EmptyAllNullAndMixedGroups) {
    struct TCase {
        std::uint8_t Op;
        bool Distinct;
        TRows Rows;
        std::string Value;
    };
    const TRows none;
    const TRows nulls{Null(bdtInteger), Null(bdtInteger)};
    const TRows mixed{Int(1), Null(bdtInteger), Int(3), Int(1)};
    const TCase cases[] = {
        {QUVOpCountAll, false, none, "0"},  {QUVOpCount, false, none, "0"},     {QUVOpSum, false, none, "NULL"},
        {QUVOpAvg, false, none, "NULL"},    {QUVOpMin, false, none, "NULL"},    {QUVOpMax, false, none, "NULL"},
        {QUVOpCountAll, false, nulls, "2"}, {QUVOpCount, false, nulls, "0"},    {QUVOpSum, false, nulls, "NULL"},
        {QUVOpAvg, false, nulls, "NULL"},   {QUVOpMin, false, nulls, "NULL"},   {QUVOpMax, false, nulls, "NULL"},
        {QUVOpCountAll, false, mixed, "4"}, {QUVOpCount, false, mixed, "3"},    {QUVOpSum, false, mixed, "5"},
        {QUVOpAvg, false, mixed, "1.66666666666667"}, {QUVOpMin, false, mixed, "1"}, {QUVOpMax, false, mixed, "3"},
        // DISTINCT counts each value once per group.
        {QUVOpCount, true, mixed, "2"},     {QUVOpSum, true, mixed, "4"},       {QUVOpAvg, true, mixed, "2"},
        {QUVOpMax, true, mixed, "3"},       {QUVOpCount, true, TRows({Text("a"), Text("A"), Text("a")}), "2"},
        // AVG keeps its sum as DOUBLE.
        {QUVOpAvg, false, TRows({Int(1), Int(2)}), "1.5"},
        // Text ignores case in MIN and MAX; the first of equal values stays.
        {QUVOpMin, false, TRows({Text("b"), Text("A"), Text("a")}), "'A'"},
        {QUVOpMax, false, TRows({Text("b"), Text("a"), Text("B")}), "'b'"},
        {QUVOpMax, false, TRows({Date("2020-05-01"), Null(bdtDate), Date("2021-01-31"), Date("2019-12-31")}),
         Date("2021-01-31").Text()},
    };
    for (const TCase& c : cases) {
        TGroup group{c.Rows};
        TQUVSQLExpression expression(std::make_unique<TQUVExprNodeAggregated>(
            c.Op, c.Op == QUVOpCountAll ? nullptr : group.Column(), c.Distinct));
        const std::string name =
            std::string(QUVOperatorDisplayName(c.Op)) + (c.Distinct ? " DISTINCT" : "") + " over " +
            std::to_string(c.Rows.size()) + " rows";
        EXPECT_EQ(c.Value, group.Run(expression)) << name;
        // Reading it again changes nothing; a reset starts the next group afresh.
        EXPECT_EQ(c.Value, ValueText(*expression.GetValue(true))) << name;
        EXPECT_EQ(c.Value, group.Run(expression)) << name;
    }
}

TEST(Aggregates, ResultTypesFollowTheArgument) {
    struct TCase {
        std::uint8_t Op;
        QUVAdvancedDataType Argument, Result;
    };
    const TCase cases[] = {
        {QUVOpSum, adtInteger, adtLargeInt}, {QUVOpSum, adtSmallInt, adtLargeInt}, {QUVOpSum, adtCurrency, adtCurrency},
        {QUVOpSum, adtFloat, adtFloat},      {QUVOpAvg, adtInteger, adtFloat},     {QUVOpMin, adtDate, adtDate},
        {QUVOpMax, adtString, adtString},    {QUVOpCount, adtString, adtInteger},
    };
    const TRows rows;
    const std::size_t row = 0;
    for (const TCase& c : cases) {
        auto column = std::make_unique<TColumn>(rows, row);
        column->Type = c.Argument;
        TQUVExprNodeAggregated node(c.Op, std::move(column), false);
        EXPECT_EQ(c.Result, node.GetDataType()) << QUVOperatorDisplayName(c.Op) << " of " << int(c.Argument);
    }
    EXPECT_EQ(adtInteger, TQUVExprNodeAggregated(QUVOpCountAll, nullptr, false).GetDataType());

    // Whole numbers add up as LARGEINT, past the range of INTEGER.
    TGroup group{};
    group.Rows = TRows({Int(2000000000), Int(2000000000)});
    TQUVSQLExpression sum(std::make_unique<TQUVExprNodeAggregated>(QUVOpSum, group.Column(), false));
    EXPECT_EQ("4000000000", group.Run(sum));
    EXPECT_EQ(bdtLargeInt, sum.GetValue(true)->DataType());
}

TEST(Aggregates, RefuseWhatTheyCannotAdd) {
    TGroup group{};
    group.Rows = TRows({Null(bdtString), Text("x")});
    TQUVSQLExpression sum(std::make_unique<TQUVExprNodeAggregated>(QUVOpSum, group.Column(), false));
    ExpectEngineError([&] { group.Run(sum); }, 30132, "Not numeric argument in numeric operator 'SUM'");
    TQUVSQLExpression avg(std::make_unique<TQUVExprNodeAggregated>(QUVOpAvg, group.Column(), false));
    ExpectEngineError([&] { group.Run(avg); }, 30133, "Not numeric argument in numeric operator 'AVG'");
    TQUVSQLExpression unknown(std::make_unique<TQUVExprNodeAggregated>(QUVOpAdd, group.Column(), false));
    ExpectEngineError([&] { group.Run(unknown); }, 30134, "Unknown operator: '+'");

    // The count past the largest INTEGER.
    TQUVSQLExpression count(std::make_unique<TQUVExprNodeAggregated>(QUVOpCountAll, nullptr, false));
    count.SetAggregateRowCount(2147483646);
    count.Accumulate();
    EXPECT_EQ("2147483647", ValueText(*count.GetValue(true)));
    EXPECT_THROW(count.Accumulate(), rtl::EIntOverflow);
}

TEST(Aggregates, AggregatesInsideAnExpressionAreResetAndFedTogether) {
    // SUM(x) / COUNT(*) + MAX(x) over two groups in turn.
    TGroup group{};
    std::vector<TQUVExprNodePtr> quotient;
    quotient.push_back(std::make_unique<TQUVExprNodeAggregated>(QUVOpSum, group.Column(), false));
    quotient.push_back(std::make_unique<TQUVExprNodeAggregated>(QUVOpCountAll, nullptr, false));
    std::vector<TQUVExprNodePtr> sum;
    sum.push_back(std::make_unique<TQUVExprNodeArithmetic>(QUVOpDivide, std::move(quotient)));
    sum.push_back(std::make_unique<TQUVExprNodeAggregated>(QUVOpMax, group.Column(), false));
    TQUVSQLExpression expression(std::make_unique<TQUVExprNodeArithmetic>(QUVOpAdd, std::move(sum)));
    EXPECT_TRUE(expression.IsAggregated());
    EXPECT_FALSE(expression.IsAggregateNode());
    EXPECT_TRUE(expression.CanEvaluateOnTable(""));

    group.Rows = TRows({Int(4), Int(8), Null(bdtInteger)});
    EXPECT_EQ("12", group.Run(expression));  // 12 / 3 + 8
    group.Rows = TRows({Int(1)});
    EXPECT_EQ("2", group.Run(expression));

    // COUNT(*) at the root takes the row count it is given.
    TQUVSQLExpression countAll(std::make_unique<TQUVExprNodeAggregated>(QUVOpCountAll, nullptr, false));
    EXPECT_TRUE(countAll.IsAggregateNode());
    countAll.SetAggregateRowCount(17);
    EXPECT_EQ("17", ValueText(*countAll.GetValue(true)));
}

TEST(Aggregates, TheParserBuildsAggregateNodes) {
    struct TCase {
        std::string Text;
        std::string Tree;
        bool Distinct;
    };
    const TCase cases[] = {
        {"COUNT(*)", "COUNT(*)()", false},
        {"count ( * ) + 1", "+(COUNT(*)(),1)", false},
        {"COUNT(x)", "COUNT(x)", false},
        {"COUNT(DISTINCT x)", "COUNT(x)", true},
        {"SUM(a * 2)", "SUM(*(a,2))", false},
        {"AVG(DISTINCT a)", "AVG(a)", true},
        {"MIN(t.a)", "MIN(t.a)", false},
        {"MAX(a) - MIN(a)", "+(MAX(a),-(MIN(a)))", false},
    };
    for (const TCase& c : cases) {
        auto parsed = ParseValue(c.Text);
        EXPECT_EQ(c.Tree, parsed->Tree()) << c.Text;
        EXPECT_EQ("", parsed->Rest()) << c.Text;
        const TQUVExprNode* root = parsed->Expression.Root();
        if (const auto* aggregate = dynamic_cast<const TQUVExprNodeAggregated*>(root)) {
            EXPECT_EQ(c.Distinct, aggregate->Distinct) << c.Text;
        }
    }
    auto condition = ParseCondition("COUNT(*) > 2 AND SUM(a) < 10");
    EXPECT_EQ("AND(>(COUNT(*)(),2),<(SUM(a),10))", condition->Tree());

    struct TError {
        std::string Text;
        std::int32_t Code;
        std::string Message;
    };
    const TError errors[] = {
        {"COUNT(* 1)", 30073, "Token ')' expected, but '1' found at line 1, column 9"},
        {"SUM 1", 30074, "Token '(' expected, but '1' found at line 1, column 5"},
        {"SUM()", 30102, "Argument expected for function 'SUM' at line 1, column 5"},
        {"COUNT(DISTINCT *)", 30102, "Argument expected for function 'COUNT' at line 1, column 16"},
        {"MAX(a b)", 30075, "Token ')' expected, but 'b' found at line 1, column 7"},
    };
    for (const TError& e : errors) {
        SCOPED_TRACE(e.Text);
        ExpectEngineError([&] { ParseValue(e.Text); }, e.Code, e.Message);
    }
}

} // namespace
