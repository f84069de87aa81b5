/*
 * Checks how expression trees compute values, report their types, are joined and flattened, and
 * serve index searches. Many tests parse a text with fixed parameters and compare the value, as
 * text, with a table; others build nodes by hand, through helpers that pass on ownership, to set
 * flags and operator codes directly. Fake nodes that record the calls they receive act as
 * subqueries and as comparisons an index can serve. The last tests follow one cycle: collect scan
 * conditions from an expression, extend one, detach its nodes from the tree and attach them again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "ExprTestSupport.h"
#include "QUVDefinitions.h"
#include "QUVScanConditions.h"

namespace {

TQUVExprNodePtr Int(std::int32_t v) {
    TQUVVariant value;
    value.SetAsInteger(v);
    return std::make_unique<TQUVExprNodeConst>(value);
}

TQUVExprNodePtr Text(const std::string& v) {
    TQUVVariant value(bdtString);
    value.SetAsString(v);
    return std::make_unique<TQUVExprNodeConst>(value);
}

TQUVExprNodePtr Null(QUVBaseDataType type) {
    auto node = std::make_unique<TQUVExprNodeConst>();
    node->Result.SetDataType(type);
    return node;
}

TQUVExprNodePtr Field(const std::string& name) { return std::make_unique<TQUVExprNodeField>("", name); }

// Nodes are unique pointers, which cannot be copied out of a braced initialiser list, so the
// vector is filled by moves instead. The comma fold runs left to right and so keeps the order of
// the operands.
template <typename... Nodes>
std::vector<TQUVExprNodePtr> List(Nodes... nodes) {
    std::vector<TQUVExprNodePtr> list;
    (list.push_back(std::move(nodes)), ...);
    return list;
}

TQUVExprNodePtr And(std::vector<TQUVExprNodePtr> operands) {
    return std::make_unique<TQUVExprNodeBoolean>(QUVOpAnd, std::move(operands));
}

std::string Evaluate(TQUVExprNode& node) { return ValueText(node.GetValue()); }

// Parameters for the evaluation tables: t, f and n (logical), i (INTEGER
// Null) and s (STRING Null).
const TQUVSQLParams& EvalParams() {
    static const TQUVSQLParams params = [] {
        TQUVSQLParams p;
        auto add = [&](const char* name) -> TQUVSQLParam& { return NamedParam(p, name); };
        add("t").SetAsBoolean(true);
        add("f").SetAsBoolean(false);
        add("n").SetDataType(bdtLogical);
        add("i").SetDataType(bdtInteger);
        add("s").SetDataType(bdtString);
        return p;
    }();
    return params;
}

// The whole text must be used up, or a row could pass on the value of its first part alone.
// GetValue(true) keeps a Null result, which the tables show as NULL. The value is turned into text
// before the parsed expression is freed.
std::string ConditionValue(const std::string& text) {
    auto parsed = ParseCondition(text, &EvalParams());
    EXPECT_EQ("", parsed->Rest()) << text;
    return ValueText(*parsed->Expression.GetValue(true));
}

std::string EvalValueOf(const std::string& text) {
    auto parsed = ParseValue(text, &EvalParams());
    EXPECT_EQ("", parsed->Rest()) << text;
    return ValueText(*parsed->Expression.GetValue(true));
}

TEST(Expression, AnEmptyExpressionAnswersWithNeutralValues) {
    TQUVSQLExpression expression;
    EXPECT_EQ(nullptr, expression.GetValue(true));
    EXPECT_EQ(nullptr, expression.GetValue(false));
    EXPECT_TRUE(expression.IsEmpty());
    EXPECT_TRUE(expression.CanEvaluateOnTable("A;B"));
    EXPECT_FALSE(expression.IsField());
    EXPECT_FALSE(expression.HasFieldReference());
    EXPECT_FALSE(expression.IsAggregated());
    EXPECT_EQ(0, expression.GetDataType());
    EXPECT_EQ(0, expression.GetDataSize());
    ExpectEngineError([&] { expression.GetBooleanValue(); }, 30110, "Value is Null");

    // An AND without operands counts as empty but still evaluates.
    TQUVSQLExpression emptyAnd(And({}));
    EXPECT_TRUE(emptyAnd.IsEmpty());
    EXPECT_TRUE(emptyAnd.GetBooleanValue());
}

TEST(Expression, ANullResultReadsAsFalseUnlessNullIsKept) {
    TQUVSQLExpression expression(Null(bdtInteger));
    TQUVVariant* value = expression.GetValue(false);
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(bdtLogical, value->DataType());
    EXPECT_FALSE(value->GetAsBoolean());
    EXPECT_FALSE(expression.GetBooleanValue());
    // The constant itself stays Null.
    EXPECT_TRUE(expression.GetValue(true)->IsNull());
    EXPECT_TRUE(expression.Root()->Result.IsNull());
}

TEST(Expression, ComparisonsAreNeverNullAndLogicHasThreeValues) {
    struct TCase {
        std::string Text;
        std::string Value;
    };
    // A FALSE decides an AND, and a TRUE an OR, even when a Null comes first, so evaluation cannot
    // stop at a Null: :t AND :n AND :f is FALSE. A comparison with Null is plain FALSE here, which
    // is why NOT (:i = 1) is TRUE where standard SQL gives unknown.
    const TCase cases[] = {
        {":t AND :t", "TRUE"},  {":t AND :f", "FALSE"}, {":t AND :n", "NULL"},  {":f AND :n", "FALSE"},
        {":n AND :f", "FALSE"}, {":n AND :n", "NULL"},  {":t OR :f", "TRUE"},   {":f OR :f", "FALSE"},
        {":f OR :n", "NULL"},   {":n OR :t", "TRUE"},   {":n OR :n", "NULL"},   {"NOT :t", "FALSE"},
        {"NOT :n", "NULL"},     {":t AND :n AND :f", "FALSE"},
        // Numbers on both sides compare null-aware: Null is false for every operator.
        {"1 < 2", "TRUE"},      {"2 <= 1", "FALSE"},    {"2 >= 2", "TRUE"},     {"1 <> 2", "TRUE"},
        {":i = :i", "FALSE"},   {":i <> 1", "FALSE"},   {":i < 1", "FALSE"},    {"NOT (:i = 1)", "TRUE"},
        {"1 = 1.0", "TRUE"},    {"'a' < 'b'", "TRUE"},  {"'a' = 'A'", "FALSE"},
        // Truth tests are never Null.
        {":n IS TRUE", "FALSE"},      {":n IS NOT TRUE", "TRUE"},   {":n IS FALSE", "FALSE"},
        {":n IS NOT FALSE", "TRUE"},  {":t IS TRUE", "TRUE"},       {":t IS NOT TRUE", "FALSE"},
        {":f IS FALSE", "TRUE"},      {":f IS NOT FALSE", "FALSE"}, {":n IS UNKNOWN", "TRUE"},
        {":t IS NOT UNKNOWN", "TRUE"}, {"(:t AND :n) IS NOT TRUE", "TRUE"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Value, ConditionValue(c.Text)) << c.Text;
}

TEST(Expression, AFieldComparedWithALiteralTakesNullAsTheSmallestValue) {
    // "FTFTFT": the result for =, <>, >, <, >=, <= in turn.
    struct TCase {
        // Factories instead of nodes, because a comparison takes ownership of its operands and a
        // row needs a fresh pair for each of the six operators, and again for the failure message.
        std::function<TQUVExprNodePtr()> Left, Right;
        bool NullAware;
        std::string Results;
    };
    // Null-aware, a Null on either side makes all six results false. Otherwise Null sorts below a
    // value and equals another Null: Null against x is true for <>, < and <=, and two Nulls are
    // true for =, >= and <=.
    const TCase cases[] = {
        {[] { return Int(1); }, [] { return Int(2); }, true, "FTFTFT"},
        {[] { return Int(2); }, [] { return Int(2); }, true, "TFFFTT"},
        {[] { return Null(bdtInteger); }, [] { return Int(1); }, true, "FFFFFF"},
        {[] { return Int(1); }, [] { return Null(bdtInteger); }, true, "FFFFFF"},
        {[] { return Null(bdtInteger); }, [] { return Null(bdtInteger); }, true, "FFFFFF"},
        {[] { return Null(bdtString); }, [] { return Text("x"); }, false, "FTFTFT"},
        {[] { return Text("x"); }, [] { return Null(bdtString); }, false, "FTTFTF"},
        {[] { return Null(bdtString); }, [] { return Null(bdtInteger); }, false, "TFFFTT"},
    };
    for (const TCase& c : cases) {
        std::string results;
        // Relies on the six comparison codes being consecutive in the order =, <>, >, <, >=, <=; a
        // code moved or inserted among them would shift the letters of the results.
        for (std::uint8_t op = QUVOpEqual; op <= QUVOpLessOrEqual; ++op) {
            TQUVExprNodeComparison node(op, c.Left(), c.Right(), false, false, c.NullAware);
            TQUVVariant& value = node.GetValue();
            EXPECT_FALSE(value.IsNull());
            results += value.GetAsBoolean() ? "T" : "F";
        }
        EXPECT_EQ(c.Results, results) << TreeText(c.Left().get()) << " vs " << TreeText(c.Right().get());
    }
}

TEST(Expression, ComparisonFlagsDecideCaseAndPrefixes) {
    // The three flags are, in order, Partial, CaseInsensitive and NullAware. Partial asks whether
    // the left text starts with the right one, so Smith equals Sm.
    EXPECT_EQ("FALSE", Evaluate(*std::make_unique<TQUVExprNodeComparison>(QUVOpEqual, Text("Smith"), Text("SMITH"),
                                                                          false, false, true)));
    EXPECT_EQ("TRUE", Evaluate(*std::make_unique<TQUVExprNodeComparison>(QUVOpEqual, Text("Smith"), Text("SMITH"),
                                                                         false, true, true)));
    EXPECT_EQ("TRUE", Evaluate(*std::make_unique<TQUVExprNodeComparison>(QUVOpEqual, Text("Smith"), Text("Sm"), true,
                                                                         false, true)));
    EXPECT_EQ("FALSE", Evaluate(*std::make_unique<TQUVExprNodeComparison>(QUVOpEqual, Text("Smith"), Text("Sm"),
                                                                          false, false, true)));
}

TEST(Expression, InBetweenAndLikeFollowTheEnginesNullRules) {
    struct TCase {
        std::string Text;
        std::string Value;
    };
    // IN is Null only for a Null left value; a Null member is passed over, so 2 NOT IN (1, :i) is
    // TRUE where standard SQL gives unknown. BETWEEN is Null as soon as one of its three operands
    // is, even if the other bound would decide: 0 BETWEEN 1 AND :i is Null, not FALSE. IN and
    // BETWEEN ignore case but LIKE does not, so 'ABC' LIKE 'a_c' is FALSE.
    const TCase cases[] = {
        // List members compare ignoring case; a Null member never matches.
        {"'a' IN ('A', 'b')", "TRUE"},
        {"'B' IN ('A', 'b')", "TRUE"},
        {"'c' IN ('A', 'b')", "FALSE"},
        {"2 IN (1, :i)", "FALSE"},
        {"2 NOT IN (1, :i)", "TRUE"},
        {":i IN (1, 2)", "NULL"},
        {":i NOT IN (1, 2)", "NULL"},
        {"3 IN (1 2 3)", "TRUE"},
        {"5 BETWEEN 1 AND 9", "TRUE"},
        {"9 BETWEEN 1 AND 9", "TRUE"},
        {"0 BETWEEN 1 AND 9", "FALSE"},
        {"0 NOT BETWEEN 1 AND 9", "TRUE"},
        {"5 BETWEEN 1 AND :i", "NULL"},
        {"5 NOT BETWEEN 1 AND :i", "NULL"},
        {":i BETWEEN 1 AND 9", "NULL"},
        {"'b' BETWEEN 'A' AND 'C'", "TRUE"},
        // Null in each place of IN and BETWEEN, and their negations.
        {":i IN (:i)", "NULL"},
        {"1 IN (:i)", "FALSE"},
        {"1 NOT IN (:i)", "TRUE"},
        {"1 IN (1, :i)", "TRUE"},
        {"1 NOT IN (1, :i)", "FALSE"},
        {"NOT (2 IN (1, :i))", "TRUE"},
        {"NOT (:i IN (1, 2))", "NULL"},
        {"5 BETWEEN :i AND 9", "NULL"},
        {"5 NOT BETWEEN :i AND 9", "NULL"},
        {"0 BETWEEN 1 AND :i", "NULL"},
        {"5 BETWEEN :i AND :i", "NULL"},
        {"NOT (5 BETWEEN 1 AND :i)", "NULL"},
        {":s BETWEEN 'a' AND 'c'", "NULL"},
        // A Null value matches as empty text; a Null pattern gives Null.
        {":s LIKE '%'", "TRUE"},
        {":s LIKE 'a_'", "FALSE"},
        {"'x' LIKE :s", "NULL"},
        {"'x' NOT LIKE :s", "NULL"},
        {"'ab' LIKE 'ab%'", "TRUE"},
        {"'ab' LIKE 'ab%%'", "TRUE"},  // a run of "%" matches as one
        {"'abc' LIKE 'a_c'", "TRUE"},
        {"'abc' NOT LIKE 'a_c'", "FALSE"},
        {"'ABC' LIKE 'a_c'", "FALSE"},
        {"'a%b' LIKE 'a!%b' ESCAPE '!'", "TRUE"},
        {"'a_b' LIKE 'a!_b' ESCAPE '!'", "TRUE"},
        {"'axb' LIKE 'a!_b' ESCAPE '!'", "FALSE"},
        {"'a!b' LIKE 'a!!b' ESCAPE '!'", "TRUE"},
        {"'ab' LIKE 'a_%'", "TRUE"},
        {"'a' LIKE 'a_%'", "FALSE"},
        {"'' LIKE '%%'", "TRUE"},
        {"'axb' LIKE 'a!%b' ESCAPE '!'", "FALSE"},
        {"123 LIKE '1_3'", "TRUE"},
        {":s IS NULL", "TRUE"},
        {"'' IS NULL", "TRUE"},
        {"1 IS NOT NULL", "TRUE"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Value, ConditionValue(c.Text)) << c.Text;

    // Parsing accepts this; the refusal comes on evaluation, as neither side is text. In 123 LIKE
    // '1_3' above the pattern is text, and that is enough.
    auto numbers = ParseCondition("5 LIKE 7");
    ExpectEngineError([&] { numbers->Expression.GetValue(true); }, 30120, "Not string argument in function 'LIKE'");
}

TEST(Expression, ArithmeticAndConcatenationCombineOperandsInOrder) {
    struct TCase {
        std::string Text;
        std::string Value;
    };
    // Two integers divide to an integer, so 7 / 2 is 3, while one float operand makes it 3.5.
    // Chains go from the left: 10 - 2 - 3 is 5, not 11. Null makes a sum Null but counts as empty
    // text in a concatenation.
    const TCase cases[] = {
        {"1 + 2 * 3", "7"},
        {"7 / 2", "3"},
        {"7 / 2.0", "3.5"},
        {"-(2 - 5)", "3"},
        {"10 - 2 - 3", "5"},
        {"2 * -3", "-6"},
        {"5 + :i", "NULL"},
        {"'x' + 'y'", "'xy'"},
        {"'Smith ' || :s", "'Smith '"},
        {":s || 'John'", "'John'"},
        {"1 || 'a'", "'1a'"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Value, EvalValueOf(c.Text)) << c.Text;

    auto division = ParseValue("1 / 0");
    EXPECT_EQ(30128, EngineErrorCode([&] { division->Expression.GetValue(true); }));
}

TEST(Expression, UnknownOperatorCodesAreRefusedByEachNodeKind) {
    struct TCase {
        TQUVExprNodePtr Node;
        std::int32_t Code;
    };
    // Each node kind has its own error code. QUVOpNot is a real operator, but not one that a
    // comparison can compute, so it is refused there as well.
    TCase cases[] = {
        {std::make_unique<TQUVExprNodeBoolean>(99, List(Int(1))), 30116},
        {std::make_unique<TQUVExprNodeComparison>(QUVOpNot, Int(1), Int(1), false, false, true), 30117},
        {std::make_unique<TQUVExprNodeArithmetic>(99, List(Int(1))), 30121},
        {std::make_unique<TQUVExprNodeStringFunction>(99, List(Text("a"))), 30131},
    };
    for (TCase& c : cases)
        ExpectEngineError([&] { c.Node->GetValue(); }, c.Code,
                          "Unknown operator: '" + std::string(QUVOperatorDisplayName(c.Node->OperatorCode)) + "'");
    const std::pair<std::uint8_t, std::string> names[] = {
        {QUVOpEqual, "="},     {QUVOpAnd, "AND"},    {QUVOpIn, "unknown"},        {QUVOpNotLike, "NOT LIKE"},
        {QUVOpConcat, "||"},   {QUVOpLength, "unknown"}, {QUVOpSubstring, "SUBSTRING"}, {QUVOpCountAll, "COUNT(*)"},
        {QUVOpToString, "TOSTRING"}, {QUVOpExtract, "unknown"}, {QUVOpSqrt, "unknown"}, {QUVOpNone, "unknown"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(name, QUVOperatorDisplayName(code)) << int(code);
}

TEST(Expression, TypesAreTheCommonTypeOfTheOperands) {
    struct TCase {
        std::string Text;
        QUVAdvancedDataType Type;
        std::int32_t Size;
    };
    // The wider type wins: INTEGER with FLOAT gives FLOAT, and 1 + 2147483647 is LARGEINT because
    // that literal already is one. Concatenated texts add their lengths, 2 + 3 = 5, and the last
    // row adds 2 + 11 = 13.
    const TCase cases[] = {
        {"1", adtInteger, 0},
        {"2147483647", adtLargeInt, 0},
        {"1.5", adtFloat, 0},
        {"'abc'", adtString, 3},
        {"TRUE", adtLogical, 0},
        {"1 + 1.5", adtFloat, 0},
        {"1 + 2147483647", adtLargeInt, 0},
        {"'ab' || 'cde'", adtString, 5},
        // The number is cast to text for its width: INTEGER takes 11.
        {"'ab' || 1", adtString, 13},
    };
    for (const TCase& c : cases) {
        auto parsed = ParseValue(c.Text);
        EXPECT_EQ(c.Type, parsed->Expression.GetDataType()) << c.Text;
        EXPECT_EQ(c.Size, parsed->Expression.GetDataSize()) << c.Text;
    }
    // A condition's type is that of its operands.
    EXPECT_EQ(adtFloat, ParseCondition("1 < 1.5")->Expression.GetDataType());

    TQUVVariant wide;
    wide.SetAsWideString(u"abc");
    // The size is in bytes, not characters: three UTF-16 units of two bytes each.
    EXPECT_EQ(6, TQUVExprNodeConst(wide).GetDataSize());

    TQUVVariant blob;
    blob.SetAsBuffer("xyz", 3, bdtBlob, true);
    // A BLOB and an INTEGER have no common type, and an AND without operands has none to offer;
    // both raise 30283. A field node made from a name alone cannot tell its type and raises 30284
    // instead.
    TQUVExprNodeArithmetic mixed(QUVOpAdd, List(std::make_unique<TQUVExprNodeConst>(blob), Int(1)));
    ExpectEngineError([&] { mixed.GetDataType(); }, 30283, "Cannot determine expression type");
    EXPECT_EQ(30283, EngineErrorCode([] { TQUVExprNodeBoolean(QUVOpAnd).GetDataType(); }));
    EXPECT_EQ(30284, EngineErrorCode([] { TQUVExprNodeField("", "a").GetDataType(); }));
}

TEST(Expression, AnswersQuestionsAboutItsRoot) {
    auto field = ParseValue("t.a");
    EXPECT_TRUE(field->Expression.IsField());
    std::string table, name;
    field->Expression.GetFieldName(table, name);
    EXPECT_EQ("t", table);
    EXPECT_EQ("a", name);

    auto sum = ParseValue("a + 1");
    EXPECT_FALSE(sum->Expression.IsField());
    EXPECT_TRUE(sum->Expression.HasFieldReference());
    ExpectEngineError([&] { sum->Expression.GetFieldName(table, name); }, 30198, "Node is not field");
    // The field lies one level deeper here than in a + 1, and the answer changes to false.
    // HasFieldReference is therefore no test for a field anywhere in the tree, and a caller must
    // not read its false as proof that the expression is constant.
    EXPECT_FALSE(ParseValue("(a + 1) * 2")->Expression.HasFieldReference());

    auto condition = ParseCondition("x = 1 AND (y > 2 OR Z IS NULL)");
    // Names in the list may be separated by ; or , with spaces around them, and match without
    // regard to case: Z is found as z. One missing name, as z in the next call, is enough for a
    // no.
    EXPECT_TRUE(condition->Expression.CanEvaluateOnTable("X; y ,z"));
    EXPECT_FALSE(condition->Expression.CanEvaluateOnTable("x;y"));
    EXPECT_FALSE(condition->Expression.IsAggregated());
    EXPECT_FALSE(condition->Expression.IsAggregateNode());
}

TEST(Expression, AndWithJoinsConditionsIntoOneFlatList) {
    struct TCase {
        std::string First, Second, Tree;
    };
    const TCase cases[] = {
        {"a = 1", "b = 2", "AND(=(a,1),=(b,2))"},
        {"a AND b", "c AND d", "AND(a,b,c,d)"},
        {"x OR y", "z", "AND(OR(x,y),z)"},
        {"", "a", "a"},
        {"a", "", "a"},
    };
    for (const TCase& c : cases) {
        TQUVSQLExpression first, second;
        if (!c.First.empty()) first.SetRoot(ParseCondition(c.First)->Expression.ReleaseRoot());
        if (!c.Second.empty()) second.SetRoot(ParseCondition(c.Second)->Expression.ReleaseRoot());
        first.AndWith(second);
        EXPECT_EQ(c.Tree, TreeText(first.Root())) << c.First << " / " << c.Second;
        // The operands now belong to the first expression, so the second must be left without a
        // root; otherwise both would own the same nodes.
        EXPECT_EQ(nullptr, second.Root());
    }
}

TEST(Expression, FlatteningKeepsTheOrderOfTheOperands) {
    TQUVSQLExpression expression(
        And(List(And(List(Field("a"), Field("b"))), Field("c"),
                 And(List(Field("d"), And(List(Field("e"), Field("f"))))))));
    // A nested AND is replaced by its operands at the place where it stood, at either depth: e and
    // f, two levels down, end up last.
    expression.FlattenAndList();
    EXPECT_EQ("AND(a,b,c,d,e,f)", TreeText(expression.Root()));
    // Only an AND root is flattened.
    TQUVSQLExpression negated(std::make_unique<TQUVExprNodeBoolean>(QUVOpNot, List(And(List(And(List(Field("a"))))))));
    negated.FlattenAndList();
    EXPECT_EQ("NOT(AND(AND(a)))", TreeText(negated.Root()));
}

TEST(Expression, BuildsLocateAndFieldComparisons) {
    TQUVSQLExpression expression;
    ExpectEngineError([&] { expression.CreateLocateExpression(nullptr, "A;B", false, false, {5}); }, 30112,
                      "Count of FieldNames (2) not equal counts of KeyValues (1)");

    // One field gives a bare comparison, two give an AND. This comparison is not null-aware, so a
    // Null field counts as the smallest value instead of failing all operators.
    expression.CreateLocateExpression(nullptr, "A", true, true, {5});
    EXPECT_EQ("=(A,5)", TreeText(expression.Root()));
    auto* one = dynamic_cast<TQUVExprNodeComparison*>(expression.Root());
    ASSERT_NE(nullptr, one);
    EXPECT_TRUE(one->Partial);
    EXPECT_TRUE(one->CaseInsensitive);
    EXPECT_FALSE(one->NullAware);

    expression.CreateLocateExpression(nullptr, "A, B", false, false, {5, std::string("x")});
    EXPECT_EQ("AND(=(A,5),=(B,'x'))", TreeText(expression.Root()));

    TQUVVariant value(bdtString);
    value.SetAsString("M");
    expression.CreateFieldComparison(nullptr, "Name", value, QUVOpGreaterOrEqual);
    EXPECT_EQ(">=(Name,'M')", TreeText(expression.Root()));
    auto* comparison = dynamic_cast<TQUVExprNodeComparison*>(expression.Root());
    ASSERT_NE(nullptr, comparison);
    EXPECT_FALSE(comparison->CaseInsensitive || comparison->Partial || comparison->NullAware);
}

// A subquery operand that records what it was asked.
class TFakeSubquery : public TQUVExprNode, public TQUVSubqueryOperand {
public:
    TQUVVariant& GetValue() override { return Result; }
    TQUVSubqueryOperand* AsSubqueryOperand() override { return this; }
    // Behaves like a subquery whose rows hold just the value 2. The Null test comes first, so no
    // integer is read from a Null.
    bool Contains(const TQUVVariant& value) override {
        Asked += "IN " + ValueText(value) + ";";
        return !value.IsNull() && value.GetAsInteger() == 2;
    }
    bool Exists() override {
        Asked += "EXISTS;";
        return true;
    }
    bool CompareQuantified(std::uint8_t op, std::uint8_t quantifier, const TQUVVariant& value) override {
        Asked += std::string(QUVOperatorDisplayName(op)) + " " + std::to_string(quantifier) + " " +
                 ValueText(value) + ";";
        return false;
    }
    std::string Asked;
};

TEST(Expression, ConditionNodesAskTheirSubqueryOperand) {
    auto fake = std::make_unique<TFakeSubquery>();
    // Taken before the pointer is moved into the node. The node then owns the fake, but the object
    // stays where it is, so its log can be read as long as the node lives.
    TFakeSubquery& subquery = *fake;
    TQUVExprNodeBoolean in(QUVOpNotIn, List(Int(2), std::move(fake)));
    EXPECT_EQ("FALSE", Evaluate(in));

    auto fake2 = std::make_unique<TFakeSubquery>();
    TFakeSubquery& second = *fake2;
    TQUVExprNodeBoolean exists(QUVOpExists, List(std::move(fake2)));
    EXPECT_EQ("TRUE", Evaluate(exists));

    auto fake3 = std::make_unique<TFakeSubquery>();
    TFakeSubquery& third = *fake3;
    TQUVExprNodeComparison all(QUVOpGreater, Int(7), std::move(fake3), false, false, true, QUVQuantifierAll);
    EXPECT_EQ("FALSE", Evaluate(all));

    // The logs must match in full, so each operand was asked once, and by the one question that
    // fits its operator. Contains said true for 2, and the node itself turned that into FALSE for
    // NOT IN.
    EXPECT_EQ("IN 2;", subquery.Asked);
    EXPECT_EQ("EXISTS;", second.Asked);
    EXPECT_EQ("> 1 7;", third.Asked);
}

// ---- index search conditions -------------------------------------------------

// A comparison that can serve an index column of its field's name; the
// conditions it makes record it.
class TScanComparison : public TQUVExprNodeComparison {
public:
    // The base class is built before the Column member, so column is first copied for the field
    // and may be moved afterwards. The node reads as =(column,1), a form that Tree in the fixture
    // relies on.
    explicit TScanComparison(std::string column)
        : TQUVExprNodeComparison(QUVOpEqual, Field(column), Int(1), false, false, true), Column(std::move(column)) {}

    // Logs the index, column, kind and session of the question, then says yes if the index has
    // this field at exactly that position. The count is tested first, so GetColumn is not called
    // with a position past the end.
    bool CanUseIndexColumn(std::int32_t column, std::uint8_t kind, std::int32_t sessionId,
                           const TQUVIndexDef& indexDef) override {
        Asked.push_back(indexDef.Name + ":" + std::to_string(column) + ":" + std::to_string(kind) + ":" +
                        std::to_string(sessionId));
        return column < indexDef.GetColumnCount() && indexDef.GetColumn(column).FieldName == Column;
    }
    // The condition keeps plain pointers to this node and its expression, one entry of each per
    // key field, and owns neither.
    void AddScanCondition(TQUVScanSearchConditionArray& conditions, const TQUVIndexDef& indexDef,
                          TQUVSQLExpression& expression) override {
        TQUVScanSearchCondition condition;
        condition.IndexID = indexDef.ObjectId;
        condition.Operator = QUVConditionEqual;
        condition.KeyFieldCount = 1;
        condition.Expressions.push_back(&expression);
        condition.Nodes.push_back(this);
        conditions.Add(condition);
    }
    void ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef&,
                             TQUVSQLExpression& expression) override {
        ++condition.KeyFieldCount;
        condition.Expressions.push_back(&expression);
        condition.Nodes.push_back(this);
    }

    std::string Column;
    std::vector<std::string> Asked;
};

// The order of the indexes matters: the expected logs list AB, E, C, and AB is fetched as index 0.
// A and B share an index so that a condition can grow from one key field to two.
class ScanNodes : public ::testing::Test {
protected:
    ScanNodes() {
        AddIndex("AB", {"A", "B"}, 1);
        AddIndex("E", {"E"}, 2);
        AddIndex("C", {"C"}, 3);
    }
    void AddIndex(const std::string& name, const std::vector<std::string>& columns, std::int32_t id) {
        TQUVIndexDef& index = Indexes.AddIndexDef();
        index.Name = name;
        index.ObjectId = id;
        index.SetColumnsFromLists(columns, std::vector<std::string>(columns.size()),
                                  std::vector<std::string>(columns.size()));
    }
    TScanComparison* Scan(const std::string& column) {
        auto node = std::make_unique<TScanComparison>(column);
        nodes_.push_back(node.get());
        owned_.push_back(std::move(node));
        return nodes_.back();
    }
    // Hands ownership to the tree being built. The slot is left empty, so taking the same node a
    // second time gives null.
    TQUVExprNodePtr Take(TScanComparison* node) {
        for (auto& owned : owned_)
            if (owned.get() == node) return std::move(owned);
        return nullptr;
    }
    // Shortens =(A,1) to A; the 5 is the length of =( and ,1) together. It reads Column of every
    // node made so far, so it must not be called once a tree holding one of them has been freed.
    std::string Tree(const TQUVSQLExpression& expression) {
        std::string text = TreeText(expression.Root());
        for (TScanComparison* node : nodes_)  // each scan node shows as its column
            for (std::size_t at; (at = text.find("=(" + node->Column + ",1)")) != std::string::npos;)
                text.replace(at, node->Column.size() + 5, node->Column);
        return text;
    }

    TQUVIndexDefs Indexes;

private:
    std::vector<TScanComparison*> nodes_;
    std::vector<TQUVExprNodePtr> owned_;
};

TEST_F(ScanNodes, ComparisonsUnderAndListsServeIndexesAndComeBackAtTheEnd) {
    TScanComparison *a = Scan("A"), *b = Scan("B"), *c = Scan("C"), *d = Scan("D"), *e = Scan("E");
    // A and B stand directly in the list, C and D under an OR, E in a nested AND. An equality
    // under OR need not hold for a matching row, so it cannot narrow an index search by itself.
    TQUVSQLExpression expression(And(List(
        Take(a), std::make_unique<TQUVExprNodeBoolean>(QUVOpOr, List(Take(c), Take(d))), Take(b), And(List(Take(e))))));

    TQUVScanSearchConditionArray conditions;
    expression.CollectScanConditions(Indexes, conditions, 7);
    // One condition is for A on AB, the other for E on its own index. B finds no place yet: it is
    // the second column of AB, and a condition starts with the first.
    ASSERT_EQ(2, conditions.Count());
    EXPECT_EQ(1, conditions[0].IndexID);
    EXPECT_EQ(2, conditions[1].IndexID);
    EXPECT_EQ((std::vector<std::string>{"AB:0:0:7", "E:0:0:7", "C:0:0:7"}), a->Asked);
    EXPECT_TRUE(c->Asked.empty());  // under OR: never an index condition

    // The second column of AB comes from B; then the index is covered.
    const TQUVIndexDef& ab = Indexes.GetIndexDef(0);
    // The condition holds one key field, so the next column asked for is number 1, which B serves.
    // After that the count equals the two columns of AB, and the next call answers false.
    EXPECT_TRUE(expression.ExtendScanCondition(conditions[0], ab));
    EXPECT_EQ(2, conditions[0].KeyFieldCount);
    EXPECT_EQ("AB:1:1:-1", b->Asked.back());
    EXPECT_FALSE(expression.ExtendScanCondition(conditions[0], ab));

    // Nodes of the chosen condition leave the root's list and come back to
    // their places, in whatever order they are put back.
    expression.DetachScanNodes(conditions, 0, -1);
    EXPECT_EQ("AND(OR(C,D),AND(E))", Tree(expression));
    EXPECT_FALSE(expression.IsEmpty());
    // B returns first and still lands between the OR and the nested AND. Its old index 2 would now
    // mean the end of the list, because A is missing at the front, so the place must be worked out
    // from the nodes still out.
    expression.AttachScanNode(b);
    EXPECT_EQ("AND(OR(C,D),B,AND(E))", Tree(expression));
    expression.AttachScanNode(a);
    EXPECT_EQ("AND(A,OR(C,D),B,AND(E))", Tree(expression));
    // A node put back already, or one the expression never gave out, is left alone.
    expression.AttachScanNode(a);
    expression.AttachScanNode(conditions[1].Nodes[0]);
    EXPECT_EQ("AND(A,OR(C,D),B,AND(E))", Tree(expression));
}

TEST_F(ScanNodes, ARootComparisonLeavesTheExpressionEmptyWhileDetached) {
    TScanComparison* e = Scan("E");
    TQUVSQLExpression expression(Take(e));
    TQUVScanSearchConditionArray conditions;
    expression.CollectScanConditions(Indexes, conditions, 0);
    ASSERT_EQ(1, conditions.Count());
    // With no AND list around it, the detached node is the whole tree, so nothing is left to
    // evaluate until it returns.
    expression.DetachScanNodes(conditions, 0, 0);
    EXPECT_TRUE(expression.IsEmpty());
    EXPECT_EQ(nullptr, expression.GetValue(true));
    expression.AttachScanNode(e);
    EXPECT_EQ(e, expression.Root());

    // Freed while its node is out: the expression still owns it.
    auto other = std::make_unique<TQUVSQLExpression>(Take(Scan("A")));
    TQUVScanSearchConditionArray more;
    other->CollectScanConditions(Indexes, more, 0);
    other->DetachScanNodes(more, 0, -1);
    EXPECT_TRUE(other->IsEmpty());
    // The expression must free the detached node along with itself, exactly once; a leak or double
    // free here shows only under a memory checker or as a crash. The node pointers in more dangle
    // from this point on.
    other.reset();
}

} // namespace
