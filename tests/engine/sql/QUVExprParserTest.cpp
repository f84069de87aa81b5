/*
 * Checks which tree the SQL expression parser builds from a piece of text, the token it stops at,
 * and the error it raises for text it refuses. The tests are largely tables: a row's text goes
 * through ParseCondition or ParseValue, and the resulting tree, written in prefix form, is
 * compared with the expected one. Named parameters come from one constant set, built on first use
 * and shared by the tests. ParseFilter and ParseText have rules of their own, so they are called
 * on a TQUVSQLExpression directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineError.h"
#include "ExprTestSupport.h"
#include "QUVExprParser.h"

namespace {

struct TShape {
    std::string Text;
    std::string Tree;
    std::string Rest = "";  // the token the parse stopped at
};

// Parameters: d a DATE (31 January 2024), n a Null DATE, s a Null STRING,
// i a Null INTEGER, u an untyped Null, v the STRING 'x', w a WIDESTRING,
// e the STRING '!'.
const TQUVSQLParams& ParserParams() {
    static const TQUVSQLParams params = [] {
        TQUVSQLParams p;
        auto add = [&](const char* name) -> TQUVSQLParam& { return NamedParam(p, name); };
        add("d").SetAsDateValue(738916);
        add("n").SetDataType(bdtDate);
        add("s").SetDataType(bdtString);
        add("i").SetDataType(bdtInteger);
        add("u");
        add("v").SetAsString("x");
        add("w").SetAsWideString(u"wide");
        add("e").SetAsString("!");
        return p;
    }();
    return params;
}

const std::string Date = ValueText([] {
    TQUVVariant d;
    d.SetAsDateValue(738916);
    return std::make_unique<TQUVExprNodeConst>(d);
}()->Result);

// AND operands collect in one flat list, also across parentheses, while OR nests to the left: a OR
// b OR c becomes OR(OR(a,b),c). A LIKE whose pattern is plain text with one % at the end turns
// into an equality on the prefix, so name LIKE 'Sm%' reads =(name,'Sm'); with an ESCAPE clause it
// stays a LIKE.
TEST(ExprParser, ConditionsTakeTheirShapeFromPrecedence) {
    const TShape cases[] = {
        {"a = 1", "=(a,1)"},
        {"a <> b", "<>(a,b)"},
        {"a = -1", "=(a,-(1))"},
        {"a + 1 > b * 2", ">(+(a,1),*(b,2))"},
        {"t.a <= [order].b", "<=(t.a,order.b)"},
        {"a OR b OR c", "OR(OR(a,b),c)"},
        {"a AND b AND c", "AND(a,b,c)"},
        {"(a AND b) AND c", "AND(a,b,c)"},
        {"a AND (b AND c) AND d", "AND(a,b,c,d)"},
        {"a AND (b OR c)", "AND(a,OR(b,c))"},
        {"a OR b AND c", "OR(a,AND(b,c))"},
        {"NOT a = 1", "NOT(=(a,1))"},
        {"NOT a AND b", "AND(NOT(a),b)"},
        {"a = 1 OR NOT (b < 2 AND c >= 3)", "OR(=(a,1),NOT(AND(<(b,2),>=(c,3))))"},
        {"((a = 1) OR b)", "OR(=(a,1),b)"},
        {"x IS TRUE", "=(x,TRUE)"},
        {"x IS NOT FALSE", "NOT(=(x,FALSE))"},
        {"x IS FALSE", "=(x,FALSE)"},
        {"x IS NOT TRUE", "NOT(=(x,TRUE))"},
        {"x IS UNKNOWN", "IS NULL(x)"},
        {"x IS NOT UNKNOWN", "IS NOT NULL(x)"},
        {"(a = b) IS FALSE", "=(=(a,b),FALSE)"},
        {"x IS NULL", "IS NULL(x)"},
        {"(x) IS NOT NULL", "IS NOT NULL(x)"},
        {"x BETWEEN 1 AND 2 AND y", "AND(BETWEEN(x,1,2),y)"},
        {"x NOT BETWEEN a AND b + 1", "NOT BETWEEN(x,a,+(b,1))"},
        {"x IN (1, 2, 3)", "IN(x,1,2,3)"},
        {"x NOT IN ('a' 'b')", "NOT IN(x,'a','b')"},
        {"x IN (1,)", "x", "IN"},
        {"name LIKE 'S_%'", "LIKE(name,'S_%')"},
        {"name LIKE 'Sm%'", "=(name,'Sm')"},
        {"name NOT LIKE 'Sm%'", "<>(name,'Sm')"},
        {"name LIKE '%m'", "LIKE(name,'%m')"},
        {"name LIKE '%'", "LIKE(name,'%')"},
        {"name LIKE 'Sm%' ESCAPE '!'", "LIKE(name,'Sm%')"},
        {"name LIKE 'Sm%' ESCAPE :e", "LIKE(name,'Sm%')"},
        {"f = NULL", "=(f,NULL)"},
        {"TRUE", "TRUE"},
        {"TRUE = x", "TRUE", "="},
        {"x = 1 ORDER BY x", "=(x,1)", "ORDER"},
        {"flag", "flag"},
    };
    for (const TShape& c : cases) {
        auto parsed = ParseCondition(c.Text, &ParserParams());
        EXPECT_EQ(c.Tree, parsed->Tree()) << c.Text;
        // A construct that fails half-way is given up as a whole: in x IN (1,) a value is missing
        // after the comma, so the result is the bare x and the parse stops at IN, not inside the
        // list.
        EXPECT_EQ(c.Rest, parsed->Rest()) << c.Text;
    }
}

// Subtraction becomes a sum with a negated operand: a + b - c gives +(a,b,-(c)), and in a - b * c
// the minus covers the whole product. A + followed by a text literal is a concatenation, so a +
// 'x' gives ||(a,'x').
TEST(ExprParser, ValueExpressionsTakeTheirShapeFromPrecedence) {
    const TShape cases[] = {
        {"a - b * c", "+(a,-(*(b,c)))"},
        {"-a", "-(a)"},
        {"a * -b", "*(a,-(b))"},
        {"-a * b", "-(*(a,b))"},
        {"a + b - c", "+(a,b,-(c))"},
        {"a / b * c", "*(/(a,b),c)"},
        {"(a + b) * c", "*(+(a,b),c)"},
        {"((((((((((1))))))))))", "1"},
        {"'x' + 'y'", "||('x','y')"},
        {"a || b", "||(a,b)"},
        {"1 || 'a' || b", "||(1,'a',b)"},
        {"a + 'x'", "||(a,'x')"},
        {"'abc'", "'abc'"},
        {"NULL", "NULL"},
        {"TRUE", "TRUE"},
        {"a = 1", "a", "="},
        // A date parameter stands for a date function.
        {":d", Date},
        {":d - 1", "+(" + Date + ",-(1))"},
        {":d - 1 - 2", "+(" + Date + ",-(+(1,-(2))))"},
        {":d + 1", Date, "+"},
        {"'2024-01-01' - :d", "+('2024-01-01',-(" + Date + "))"},
        {"1 - :d", "+(1,-(" + Date + "))"},
        // Names and quoted text.
        {"t.Name", "t.Name"},
        {"[select]", "select"},
        {"`select`", "select"},
        {"t.[order]", "t.order"},
        {"t.select", "t.select"},
        {"\"name\"", "'name'"},
        {"f(1)", "<none>", "f"},
    };
    for (const TShape& c : cases) {
        auto parsed = ParseValue(c.Text, &ParserParams());
        EXPECT_EQ(c.Tree, parsed->Tree()) << c.Text;
        EXPECT_EQ(c.Rest, parsed->Rest()) << c.Text;
    }
}

TEST(ExprParser, DeepParenthesesParseWithoutRetryingEveryAlternative) {
    // Each level tries several alternatives; without remembering failures
    // the work would triple with every level.
    const std::string open(40, '('), close(40, ')');
    // Three attempts per level would make 3 to the power of 40, about 12 quintillion, for these 40
    // levels, so losing the memory of failures shows as a test that never ends.
    EXPECT_EQ("=(a,1)", ParseCondition(open + "a = 1" + close)->Tree());
    EXPECT_EQ("+(1,2)", ParseValue(open + "1 + 2" + close)->Tree());
    EXPECT_EQ("AND(a,b)", ParseCondition(open + "a" + close + " AND " + open + "b" + close)->Tree());
}

TEST(ExprParser, RefusesNestingDeeperThanItsLimit) {
    // Default values are read from files: no nesting may exhaust the stack.
    const std::int32_t limit = QUVMaxExpressionDepth;
    // With a limit of 200, 199 parentheses around the value pass and 200 are refused: the value
    // itself counts as one level.
    EXPECT_EQ("1", ParseValue(std::string(limit - 1, '(') + "1" + std::string(limit - 1, ')'))->Tree());
    for (const std::int32_t depth : {limit, 100000}) {
        const std::string text = std::string(depth, '(') + "1" + std::string(depth, ')');
        // Both depths report the same place, the token after the 200th parenthesis at column 201,
        // however long the text goes on. It is the 1 in the first text and another parenthesis in
        // the second.
        ExpectEngineError([&] { ParseValue(text); }, 30507,
                          "Expression nested too deeply (more than 200 levels) at line 1, column " +
                              std::to_string(limit + 1));
        EXPECT_EQ(30507, EngineErrorCode([&] { ParseCondition(text); }));
        TQUVSQLExpression expression;
        EXPECT_FALSE(expression.ParseText(text));
    }

    // Long chains of OR, "*" and "/" nest their nodes: the tree's depth is
    // bounded too, and a deep tree is freed without recursion.
    const std::int32_t treeLimit = QUVMaxExpressionTreeDepth;
    std::string ors = "0 = 0", products = "3";
    // 0 = 0 is a tree of depth 2 and each OR adds a level on top, so treeLimit - 2 of them reach
    // the limit exactly: 4094 for a limit of 4096. A product starts from a single constant of
    // depth 1 and so takes one operator more.
    for (std::int32_t i = 1; i < treeLimit - 1; ++i) ors += " OR 0 = " + std::to_string(i);
    for (std::int32_t i = 1; i < treeLimit; ++i) products += " * 1";
    auto orChain = ParseCondition(ors);
    EXPECT_EQ(treeLimit, QUVExprTreeDepth(*orChain->Expression.Root()));
    // Only 0 = 0 holds, and it lies at the very bottom of the left-leaning tree, so TRUE shows
    // that evaluation reaches the full depth.
    EXPECT_TRUE(orChain->Expression.GetBooleanValue());
    auto productChain = ParseValue(products);
    EXPECT_EQ(treeLimit, QUVExprTreeDepth(*productChain->Expression.Root()));
    EXPECT_EQ(3, productChain->Expression.GetValue(true)->GetAsInteger());
    // One more operator takes either chain to depth 4097. The error is placed at column 1, where
    // the chain begins, not at the operator that went too far.
    for (const std::string& text : {ors + " OR a = 1", products + " / 1"}) {
        const EQUVException e = CatchEngineError([&] { ParseCondition(text + " = 1"); });
        EXPECT_EQ("Expression nested too deeply (more than 4096 levels) at line 1, column 1 - Native error: 30507",
                  e.Message);
    }
    std::string hundredThousand = "1";
    for (std::int32_t i = 0; i < 100000; ++i) hundredThousand += " / 2";
    EXPECT_EQ(30507, EngineErrorCode([&] { ParseValue(hundredThousand); }));
}

TEST(ExprParser, LiteralsAreTyped) {
    struct TCase {
        std::string Text;
        QUVBaseDataType Type;
        std::string Value;
    };
    // 2147483647 would fit 32 bits but is typed as LARGEINT; INTEGER ends one below it. A literal
    // NULL and an untyped Null parameter both become an INTEGER Null. An empty Value skips the
    // text comparison.
    const TCase cases[] = {
        {"2147483646", bdtInteger, "2147483646"},
        {"2147483647", bdtLargeInt, "2147483647"},
        {"9223372036854775807", bdtLargeInt, "9223372036854775807"},
        {"1.5", bdtFloat, "1.5"},
        {"1e3", bdtFloat, "1000"},
        {".25", bdtFloat, "0.25"},
        {"'a'", bdtString, "'a'"},
        {"\"a\"", bdtString, "'a'"},
        {"TRUE", bdtLogical, "TRUE"},
        {"FALSE", bdtLogical, "FALSE"},
        {"NULL", bdtInteger, "NULL"},
        {":u", bdtInteger, "NULL"},
        {":s", bdtString, "NULL"},
        {":w", bdtWideString, "'wide'"},
        {"DATE '2024-01-31'", bdtDate, Date},
        {"TIME '13:45:07'", bdtTime, ""},
        {"TIMESTAMP '2024/01/31 13.45.07'", bdtDateTime, ""},
    };
    for (const TCase& c : cases) {
        auto parsed = ParseValue(c.Text, &ParserParams());
        const auto* constant = dynamic_cast<const TQUVExprNodeConst*>(parsed->Expression.Root());
        ASSERT_NE(nullptr, constant) << c.Text;
        EXPECT_EQ(c.Type, constant->Result.DataType()) << c.Text;
        if (!c.Value.empty()) {
            EXPECT_EQ(c.Value, ValueText(constant->Result)) << c.Text;
        }
    }
    EXPECT_EQ(738916, ParseValue("DATE '2024-01-31'")->Expression.Root()->Result.GetAsDateValue());
    // Times count milliseconds since midnight: 13 * 3600 + 45 * 60 + 7 = 49507 seconds, times
    // 1000.
    EXPECT_EQ(49507000, ParseValue("TIME '13:45:07'")->Expression.Root()->Result.GetAsTimeValue());
    const TQUVTimeStamp stamp =
        ParseValue("TIMESTAMP '2024-01-31 13:45:07'")->Expression.Root()->Result.GetAsTimeStamp();
    EXPECT_EQ(738916, stamp.Date);
    EXPECT_EQ(49507000, stamp.Time);
}

TEST(ExprParser, RefusesMalformedDateAndTimeLiterals) {
    struct TCase {
        std::string Text;
        std::int32_t Code;
        std::string Message;
    };
    // Each kind of literal has two codes: one for a keyword not followed by a string, one for a
    // string without the exact shape, such as the one-digit month in '2024-1-31'. The column is
    // that of the token after the keyword.
    const TCase cases[] = {
        {"DATE 5", 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
        {"DATE '2024-1-31'", 20284, "Token 'YYYY-MM-DD' expected, but '2024-1-31' found at line 1, column 6"},
        {"DATE '2024-01-311'", 20284, "Token 'YYYY-MM-DD' expected, but '2024-01-311' found at line 1, column 6"},
        {"TIME x", 20285, "Time string expected \"HH:MM:SS\", but found \"x\" at line 1, column 6"},
        {"TIME '1:02:03'", 20286, "Token 'HH:MM:SS' expected, but '1:02:03' found at line 1, column 6"},
        {"TIMESTAMP 1", 20287,
         "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"1\" at line 1, column 11"},
        {"TIMESTAMP '2024-01-31'", 20288,
         "Token 'YYYY-MM-DD HH:MM:SS' expected, but '2024-01-31' found at line 1, column 11"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ExpectEngineError([&] { ParseValue(c.Text); }, c.Code, c.Message);
    }
    // The right shape, but no day of the calendar.
    EXPECT_THROW(ParseValue("DATE '2024-02-30'"), rtl::EConvertError);
}

TEST(ExprParser, ReportsParseErrorsAtTheTokenThatMadeThem) {
    struct TCase {
        std::string Text;
        std::int32_t Code;
        std::string Message;
    };
    // When the text runs out, the token found is '' and the position is that of the last token: a
    // = 1 AND reports column 7, where AND starts. A wrong token is reported at its own column, as
    // the OR in a AND OR b.
    const TCase cases[] = {
        {"a = 1 AND", 30069, "Boolean expression expected, but '' found at line 1, column 7"},
        {"a AND OR b", 30069, "Boolean expression expected, but 'OR' found at line 1, column 7"},
        {"a = 1 OR\n", 30070, "Boolean expression expected, but '' found at line 1, column 7"},
        {"x IS 5", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 6"},
        {"= 1", 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
        {"NOT NOT x", 30066, "Boolean expression expected, but 'NOT' found at line 1, column 1"},
        // A parenthesised condition ends at its own ")".
        {"(a = 1 b) OR c", 30059, "Missing symbol ')' at line 1, column 8"},
        {"name LIKE 'a' ESCAPE 'ab'", 20294,
         "Invalid escape character length (should be a single character) at line 1, column 22"},
        {"name LIKE 'a' ESCAPE", 20294,
         "Invalid escape character length (should be a single character) at line 1, column 15"},
        // A concatenation's operand that does not parse is an error, never passed over.
        {"s = 52 + + + 31", 30508, "Expression expected, but '+' found at line 1, column 10"},
        {"s = a || * 2", 30508, "Expression expected, but '*' found at line 1, column 10"},
        {"s = 'x' + 'y' || ", 30508, "Expression expected, but '' found at line 1, column 15"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ExpectEngineError([&] { ParseCondition(c.Text); }, c.Code, c.Message);
    }

    // Each entry point at the end of its command.
    const std::pair<std::int32_t, void (TQUVSQLExpression::*)(TQUVQuery*, TQUVLexer&)> atEnd[] = {
        {30118, &TQUVSQLExpression::ParseSearchCondition},
        {30136, &TQUVSQLExpression::ParseValueExpression},
        {30497, &TQUVSQLExpression::ParseRowValue},
    };
    for (const auto& [code, parse] : atEnd) {
        TParsed parsed("x\n  y");
        // x and y are tokens 0 and 1, so index 2 stands behind the last one. The position reported
        // is still that of y.
        parsed.Lexer.SetTokenIndex(2);
        ExpectEngineError([&] { (parsed.Expression.*parse)(nullptr, parsed.Lexer); }, code,
                          "Unexpected end of SQL command found at line 2, column 3");
    }
    for (const char* blank : {"", "  -- nothing\n", ";"}) {
        TQUVSQLExpression filter;
        ExpectEngineError([&] { filter.ParseFilter(nullptr, blank, false, false); }, 30119, "Blank SQL command");
    }
}

TEST(ExprParser, AFieldComparedWithANullTextOrDateBecomesANullTest) {
    struct TCase {
        std::string Text;
        std::string Tree;
        bool NullAware;  // of a comparison root
    };
    // The null test replaces = and <> when a plain field meets a Null text or date on either side;
    // the > and the INTEGER Null leave the comparison as it is. Comparing a field with a text, a
    // date or a Null constant is not null-aware; with a number, another field or a computed
    // operand it is.
    const TCase cases[] = {
        {"f = :s", "IS NULL(f)", false},
        {"f <> :s", "IS NOT NULL(f)", false},
        {":n = f", "IS NULL(f)", false},
        {"f > :s", ">(f,NULL)", false},
        {"f = :i", "=(f,NULL)", false},
        {"f = NULL", "=(f,NULL)", false},
        {"f = 'x'", "=(f,'x')", false},
        {"f = :v", "=(f,'x')", false},
        {"f < DATE '2024-01-31'", "<(f," + Date + ")", false},
        {"f = 5", "=(f,5)", true},
        {"f = g", "=(f,g)", true},
        {"1 = 'x'", "=(1,'x')", true},
        {"f + 1 = NULL", "=(+(f,1),NULL)", true},
    };
    for (const TCase& c : cases) {
        auto parsed = ParseCondition(c.Text, &ParserParams());
        EXPECT_EQ(c.Tree, parsed->Tree()) << c.Text;
        // A row that became a null test has no comparison at its root, so the cast yields null and
        // the row's NullAware is not looked at.
        if (const auto* comparison = dynamic_cast<const TQUVExprNodeComparison*>(parsed->Expression.Root())) {
            EXPECT_EQ(c.NullAware, comparison->NullAware) << c.Text;
        }
    }
}

TEST(ExprParser, FilterOptionsReachTheComparisonsTheParserBuilds) {
    struct TCase {
        std::string Text;
        bool PartialOption;
        std::string Tree;
        bool Partial;
    };
    // With the option on, a trailing * is cut from the text and the comparison becomes Partial,
    // whichever side the text is on; with it off, the star stays an ordinary character. LIKE 'Sm%'
    // gives a Partial comparison without the option.
    const TCase cases[] = {
        {"Name = 'Sm*'", true, "=(Name,'Sm')", true},
        {"'Sm*' <= Name", true, "<=('Sm',Name)", true},
        {"Name = '*'", true, "=(Name,'')", true},
        {"Name = 'Sm*'", false, "=(Name,'Sm*')", false},
        {"Name = 'Sm'", true, "=(Name,'Sm')", false},
        {"Name LIKE 'Sm%'", false, "=(Name,'Sm')", true},
    };
    for (const TCase& c : cases) {
        for (const bool caseInsensitive : {false, true}) {
            TQUVSQLExpression filter;
            filter.ParseFilter(nullptr, c.Text, c.PartialOption, caseInsensitive);
            EXPECT_EQ(c.Tree, TreeText(filter.Root())) << c.Text;
            const auto* comparison = dynamic_cast<const TQUVExprNodeComparison*>(filter.Root());
            ASSERT_NE(nullptr, comparison) << c.Text;
            EXPECT_EQ(c.Partial, comparison->Partial) << c.Text;
            EXPECT_EQ(caseInsensitive, comparison->CaseInsensitive) << c.Text;
        }
    }
    // The emptied text of '*' stays a text that every value starts with.
    TQUVSQLExpression any;
    any.ParseFilter(nullptr, "'Smith' = '*'", true, false);
    EXPECT_TRUE(any.GetBooleanValue());

    TQUVSQLExpression like;
    // The ESCAPE clause keeps this a LIKE node, which must carry the escape character along: the !
    // makes the _ an ordinary character, while the % stays a wildcard.
    like.ParseFilter(nullptr, "Name NOT LIKE 'a!_%' ESCAPE '!'", false, true);
    const auto* node = dynamic_cast<const TQUVExprNodeBoolean*>(like.Root());
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(QUVOpNotLike, node->OperatorCode);
    EXPECT_EQ("!", node->EscapeText);
    EXPECT_TRUE(node->CaseInsensitive);
}

TEST(ExprParser, ParseTextTakesOnlyAWholeSingleValue) {
    struct TCase {
        std::string Text;
        bool Parsed;
        std::string Tree;
    };
    // Leftover tokens are a failure too: 1 2 starts with a good value, but the 2 remains. After a
    // failure the expression has no root rather than a partial tree, and even an error that
    // ParseValue throws, as for DATE 5, ends in a plain false.
    const TCase cases[] = {
        {"1 + 2", true, "+(1,2)"},
        {"'abc'", true, "'abc'"},
        {" -- a comment only", false, "<none>"},
        {"", false, "<none>"},
        {"1 2", false, "<none>"},
        {"1; 2", false, "<none>"},
        {"a =", false, "<none>"},
        {"(", false, "<none>"},
        {"DATE 5", false, "<none>"},
        {"= 1", false, "<none>"},
    };
    for (const TCase& c : cases) {
        TQUVSQLExpression expression;
        EXPECT_EQ(c.Parsed, expression.ParseText(c.Text)) << c.Text;
        EXPECT_EQ(c.Tree, TreeText(expression.Root())) << c.Text;
    }
}

} // namespace
