// Evaluation of the arithmetic operators over each type, the mathematical,
// string and date functions, CAST, CASE, COALESCE, MIMETOBIN and the system
// values; results are shown as TYPE:value.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "DateTime.h"
#include "ExprTestSupport.h"
#include "QUVConverts.h"
#include "Random.h"
#include "RtlExcept.h"

namespace {

std::string Shown(const TQUVVariant& value) {
    return std::string(QUVBaseTypeName(value.DataType())) + ":" + ValueText(value);
}

// Parameters for the tables: Nulls of each kind (s text, i INTEGER, n
// logical), truth values, texts, numbers, a wide text, a date, a time stamp.
const TQUVSQLParams& Params() {
    // Built once, on the first call, and then shared read-only by the tests. A parameter given
    // only SetDataType stays Null but keeps its type, which is how :s, :i, :n and :dn serve as
    // typed Nulls. The 5000 characters of :long exceed the 4096 that CAST to an unsized VARCHAR
    // keeps, and :min has no positive counterpart in 32 bits.
    static const TQUVSQLParams params = [] {
        TQUVSQLParams p;
        auto add = [&](const char* name) -> TQUVSQLParam& { return NamedParam(p, name); };
        add("s").SetDataType(bdtString);
        add("i").SetDataType(bdtInteger);
        add("n").SetDataType(bdtLogical);
        add("t").SetAsBoolean(true);
        add("f").SetAsBoolean(false);
        add("upper").SetAsString("A");
        add("other").SetAsString("b");
        add("w").SetAsWideString(u"\u00c4bc");
        add("min").SetAsInteger(INT_MIN);
        add("dt").SetAsDate(rtl::EncodeDate(2007, 3, 5));
        add("ts").SetAsDateTime(rtl::EncodeDateTime(2007, 3, 5, 10, 15, 30, 0));
        add("long").SetAsString(std::string(5000, 'x'));
        add("dn").SetDataType(bdtDate);
        return p;
    }();
    return params;
}

// Returns text and not the variant, because the parsed expression is freed on return. The true
// passed to GetValue is the same in every evaluation of these tests.
std::string ValueOf(const std::string& text) {
    auto parsed = ParseValue(text, &Params());
    EXPECT_EQ("", parsed->Rest()) << text;
    return Shown(*parsed->Expression.GetValue(true));
}

struct TValueCase {
    std::string Text;
    std::string Value;
};

// EXPECT_EQ does not stop at a mismatch, so one run reports every wrong row together with its
// expression.
void ExpectValues(const std::vector<TValueCase>& cases) {
    for (const TValueCase& c : cases) EXPECT_EQ(c.Value, ValueOf(c.Text)) << c.Text;
}

TQUVExprNodePtr Constant(const TQUVVariant& value) { return std::make_unique<TQUVExprNodeConst>(value); }

// A node of a given type and size that stands for a column.
class TTypedNode : public TQUVExprNode {
public:
    TTypedNode(QUVAdvancedDataType type, std::int32_t size) : type_(type), size_(size) {}
    // Gives an unset Result; the node is meant for questions about type and size, not for
    // evaluation.
    TQUVVariant& GetValue() override { return Result; }
    QUVAdvancedDataType GetDataType() override { return type_; }
    std::int32_t GetDataSize() override { return size_; }

private:
    QUVAdvancedDataType type_;
    std::int32_t size_;
};

// ---- arithmetic -----------------------------------------------------------------

TEST(Functions, OperatorsTakeTheCommonTypeOfTheirOperands) {
    enum TKind { Int, Large, Dbl, Date, Time, Stamp };
    // Takes all numbers as double so that one table can hold every kind. Whole numbers such as
    // 1e10 are exact in a double and lose nothing in the cast to 64 bits.
    auto value = [](TKind kind, double number) {
        auto v = std::make_shared<TQUVVariant>();
        switch (kind) {
        case Int: v->SetAsInteger(static_cast<std::int32_t>(number)); break;
        case Large: v->SetAsLargeInt(static_cast<std::int64_t>(number)); break;
        case Dbl: v->SetAsDouble(number); break;
        case Date: v->SetAsDate(number); break;
        case Time: v->SetAsTime(number); break;
        case Stamp: v->SetAsDateTime(number); break;
        }
        return v;
    };
    const double march5 = rtl::EncodeDate(2007, 3, 5), feb3 = rtl::EncodeDate(2007, 2, 3);
    const double at10 = rtl::EncodeTime(10, 15, 0, 0), at22 = rtl::EncodeDateTime(2007, 3, 5, 22, 0, 0, 0);
    struct TCase {
        std::uint8_t Op;
        TKind LeftKind;
        double Left;
        TKind RightKind;
        double Right;
        std::string Value;
    };
    // Mixed operands meet in the wider type: INTEGER 7 plus LARGEINT 1e10 is LARGEINT 10000000007,
    // and a double on either side gives FLOAT, so 7 / 2.0 is 3.5 where 7 / 2 is 3. An integer
    // added to a time counts milliseconds: 60000 moves 10:15 to 10:16. A time added to a time
    // stamp may cross midnight, as 22:00 plus three hours does.
    const TCase cases[] = {
        {QUVOpAdd, Int, 7, Int, 2, "INTEGER:9"},
        {QUVOpMultiply, Int, 7, Int, -2, "INTEGER:-14"},
        // Integer division truncates toward zero.
        {QUVOpDivide, Int, 7, Int, 2, "INTEGER:3"},
        {QUVOpDivide, Int, -7, Int, 2, "INTEGER:-3"},
        {QUVOpAdd, Int, 7, Large, 1e10, "LARGEINT:10000000007"},
        {QUVOpMultiply, Large, 3e9, Int, 3, "LARGEINT:9000000000"},
        {QUVOpDivide, Large, 1e10, Int, 3, "LARGEINT:3333333333"},
        {QUVOpAdd, Int, 7, Dbl, 2.5, "FLOAT:9.5"},
        {QUVOpDivide, Int, 7, Dbl, 2, "FLOAT:3.5"},
        {QUVOpMultiply, Large, 4, Dbl, 0.25, "FLOAT:1"},
        // A date plus days is a date; one date less another is the number of
        // days between them as a day count (30 = 0001-01-30).
        {QUVOpAdd, Date, march5, Int, 1, "DATE:6/03/2007"},
        {QUVOpAdd, Date, march5, Int, -30, "DATE:3/02/2007"},
        {QUVOpAdd, Int, 1, Date, march5, "DATE:6/03/2007"},
        {QUVOpAdd, Time, at10, Int, 60000, "TIME:10:16:00 AM"},
        {QUVOpAdd, Stamp, at22, Time, rtl::EncodeTime(3, 0, 0, 0), "DATETIME:6/03/2007 1:00:00 AM"},
    };
    for (const TCase& c : cases) {
        auto left = value(c.LeftKind, c.Left), right = value(c.RightKind, c.Right);
        std::vector<TQUVExprNodePtr> operands;
        operands.push_back(Constant(*left));
        operands.push_back(Constant(*right));
        TQUVExprNodeArithmetic node(c.Op, std::move(operands));
        // The operator code is an 8-bit integer, which a stream would print as a character without
        // the cast to int.
        EXPECT_EQ(c.Value, Shown(node.GetValue())) << int(c.Op) << " " << c.Left << " " << c.Right;
    }

    // date - date: the sum of one date and the other negated.
    auto later = value(Date, march5), earlier = value(Date, feb3);
    std::vector<TQUVExprNodePtr> negated;
    negated.push_back(Constant(*earlier));
    std::vector<TQUVExprNodePtr> difference;
    difference.push_back(Constant(*later));
    // Mirrors what the parser builds for a - b: an addition whose second operand is negated.
    difference.push_back(std::make_unique<TQUVExprNodeArithmetic>(QUVOpNegate, std::move(negated)));
    TQUVExprNodeArithmetic days(QUVOpAdd, std::move(difference));
    EXPECT_EQ(bdtDate, days.GetValue().DataType());
    // From 3 February to 5 March 2007 there are 25 days left in February and 5 in March. The type
    // stays DATE, although the value is a count of days.
    EXPECT_EQ(30, days.GetValue().GetAsDateValue());
    EXPECT_EQ(adtDate, days.GetDataType());
}

// The smallest 32-bit integer is -2147483648, and its negation, 2147483648, is one more than the
// largest. The other texts leave the range by doubling, by subtracting one and by squaring.
// Parsing stands outside EXPECT_THROW, so the error must come from the evaluation.
TEST(Functions, IntegerOverflowRaises) {
    for (const char* text : {"-:min", "ABS(:min)", ":min * 2", ":min + -1", "SQR(:min)"}) {
        auto parsed = ParseValue(text, &Params());
        EXPECT_THROW(parsed->Expression.GetValue(true), rtl::EIntOverflow) << text;
    }
}

TEST(Functions, MathematicalFunctionsGiveTheirTypeAndNullForNull) {
    // ABS and SQR keep their operand's type, CEIL, FLOOR and SIGN give INTEGER, and SQRT, POWER
    // and the other real functions FLOAT, also for whole results and for Null. ROUND gives INTEGER
    // without a digits argument and FLOAT with one, even if that argument is Null. RAND(1) can be
    // tested exactly because 0 is the only number in its range.
    ExpectValues({
        {"ABS(-3)", "INTEGER:3"},
        {"ABS(3)", "INTEGER:3"},
        {"ABS(-2.5)", "FLOAT:2.5"},
        {"ABS(-3000000000)", "LARGEINT:3000000000"},
        {"CEIL(-1.5)", "INTEGER:-1"},
        {"CEIL(1.2)", "INTEGER:2"},
        {"FLOOR(-1.5)", "INTEGER:-2"},
        {"FLOOR(1.8)", "INTEGER:1"},
        {"SIGN(-3)", "INTEGER:-1"},
        {"SIGN(0)", "INTEGER:0"},
        {"SIGN(0.5)", "INTEGER:1"},
        {"SQR(3)", "INTEGER:9"},
        {"SQR(1.5)", "FLOAT:2.25"},
        {"SQRT(16)", "FLOAT:4"},
        {"POWER(2, 10)", "FLOAT:1024"},
        {"POWER(4, 0.5)", "FLOAT:2"},
        {"EXP(0)", "FLOAT:1"},
        {"LOG(1)", "FLOAT:0"},
        {"COS(0)", "FLOAT:1"},
        {"SIN(0)", "FLOAT:0"},
        {"ACOS(1)", "FLOAT:0"},
        {"ASIN(0)", "FLOAT:0"},
        {"ROUND(ATAN(1) * 4, 4)", "FLOAT:3.1416"},
        {"RAND(1)", "INTEGER:0"},
        {"ABS(NULL)", "INTEGER:NULL"},
        {"ABS(:i)", "INTEGER:NULL"},
        {"SQRT(:i)", "FLOAT:NULL"},
        {"CEIL(:i)", "INTEGER:NULL"},
        {"POWER(2, :i)", "FLOAT:NULL"},
        {"ROUND(:i)", "INTEGER:NULL"},
        {"ROUND(2.5, :i)", "FLOAT:NULL"},
        {"1 + ABS(:i)", "INTEGER:NULL"},
    });
    struct TError {
        std::string Text;
        std::string Error;  // the platform's floating-point message
    };
    // The last two rows are not errors of mathematics: CEIL and one-argument ROUND give INTEGER,
    // and neither 1e20 nor -1e12 fits in 32 bits.
    const TError errors[] = {
        {"SQRT(-1)", "Invalid floating point operation"},
        {"LOG(-1)", "Invalid floating point operation"},
        {"ACOS(2)", "Invalid floating point operation"},
        {"ASIN(-1.5)", "Invalid floating point operation"},
        {"LOG(0)", "Floating point division by zero"},
        {"POWER(0, -1)", "Floating point division by zero"},
        {"POWER(-8, 0.5)", "Invalid floating point operation"},
        {"EXP(1000)", "Floating point overflow"},
        {"POWER(10, 400)", "Floating point overflow"},
        {"CEIL(1e20)", "Invalid floating point operation"},
        {"ROUND(-1e12)", "Invalid floating point operation"},
    };
    for (const TError& e : errors) {
        // Kept outside the try block, since these texts must parse and fail only when evaluated.
        auto parsed = ParseValue(e.Text);
        try {
            parsed->Expression.GetValue(true);
            ADD_FAILURE() << e.Text << " raised nothing";
        } catch (const rtl::Exception& error) {
            EXPECT_EQ(e.Error, error.Message) << e.Text;
        }
    }
}

TEST(Functions, RandStaysInItsRange) {
    // A fixed seed makes the 200 draws the same in each run, so the count of distinct values below
    // cannot fail by chance.
    rtl::RandSeed(7);
    auto parsed = ParseValue("RAND(10)");
    std::set<std::int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const std::int32_t r = parsed->Expression.GetValue(true)->GetAsInteger();
        EXPECT_TRUE(r >= 0 && r < 10) << r;
        seen.insert(r);
    }
    // The range check alone would also pass for a function that always gives 0; this asks for more
    // than five of the ten possible values.
    EXPECT_GT(seen.size(), 5u);
    EXPECT_EQ(adtInteger, parsed->Expression.GetDataType());
}

// The HALF modes differ only on exact halves, while the RND modes move every fraction. That is why
// 2.4 and -2.4 stand beside the halves: HALFPOS leaves 2.4 at 2, but RNDPOS lifts it to 3.
TEST(Functions, RoundsHalvesOfBothSignsByEveryMode) {
    struct TCase {
        const char* Mode;
        const char* Results;  // of 2.5, -2.5, 3.5, -3.5, 2.4, -2.4
    };
    // Both signs are needed to tell the modes apart. HALFUP goes away from zero and turns -2.5
    // into -3, HALFPOS goes toward the larger number and gives -2; for 2.5 both give 3. HALFEVEN
    // needs 3.5 as well, because on 2.5 and -2.5 it agrees with HALFDOWN.
    const TCase cases[] = {
        {"HALFEVEN", "2 -2 4 -4 2 -2"}, {"HALFPOS", "3 -2 4 -3 2 -2"}, {"HALFNEG", "2 -3 3 -4 2 -2"},
        {"HALFDOWN", "2 -2 3 -3 2 -2"}, {"HALFUP", "3 -3 4 -4 2 -2"},  {"RNDNEG", "2 -3 3 -4 2 -3"},
        {"RNDPOS", "3 -2 4 -3 3 -2"},   {"RNDDOWN", "2 -2 3 -3 2 -2"}, {"RNDUP", "3 -3 4 -4 3 -3"},
    };
    for (const TCase& c : cases) {
        std::string results;
        for (const char* value : {"2.5", "-2.5", "3.5", "-3.5", "2.4", "-2.4"}) {
            auto parsed = ParseValue(std::string("ROUND(") + value + ", 0, " + c.Mode + ")");
            const TQUVVariant& result = *parsed->Expression.GetValue(true);
            // Giving a digits argument, even 0, makes the result FLOAT, although the numbers are
            // whole.
            EXPECT_EQ(bdtFloat, result.DataType());
            results += (results.empty() ? "" : " ") + result.GetAsString();
        }
        EXPECT_EQ(c.Results, results) << c.Mode;
    }
    // Without a mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Negative
    // digits round to the left of the point: 1250 with -2 is 12.5 hundreds, which HALFDOWN takes
    // to 12, hence 1200.
    ExpectValues({
        {"ROUND(2.5)", "INTEGER:2"},
        {"ROUND(3.5)", "INTEGER:4"},
        {"ROUND(-2.5)", "INTEGER:-2"},
        {"ROUND(2.345, 2)", "FLOAT:2.34"},
        {"ROUND(1.25, 1, HALFUP)", "FLOAT:1.3"},
        {"ROUND(-1.25, 1, HALFPOS)", "FLOAT:-1.2"},
        {"ROUND(1250, -2, HALFDOWN)", "FLOAT:1200"},
        {"ROUND(7, 0)", "FLOAT:7"},
    });
}

// ---- strings --------------------------------------------------------------------------

TEST(Functions, StringFunctionsOnTextEmptyTextAndNull) {
    // The empty text is Null to the engine.
    ExpectValues({
        {"UPPER('abc')", "STRING:'ABC'"},
        {"LOWER('AbC')", "STRING:'abc'"},
        {"UPPER('\xe9t\xe9')", "STRING:'\xc9T\xc9'"},
        {"UPPER(123)", "STRING:'123'"},
        {"UPPER('')", "STRING:NULL"},
        {"LOWER(:s)", "STRING:NULL"},
        {"UPPER(:i)", "STRING:NULL"},
        {"TRIM('  a b \t')", "STRING:'a b'"},
        {"LTRIM('  a ')", "STRING:'a '"},
        {"RTRIM(' a  ')", "STRING:' a'"},
        {"TRIM('   ')", "STRING:NULL"},
        {"RTRIM(:s)", "STRING:NULL"},
        {"RTRIM('Smith  ') || ' ' || RTRIM('John')", "STRING:'Smith John'"},
        {"RTRIM('Smith  ') || ' ' || RTRIM(:s)", "STRING:'Smith '"},
        {"LENGTH('abc')", "INTEGER:3"},
        {"LENGTH('')", "INTEGER:0"},
        {"LENGTH(:s)", "INTEGER:0"},
        {"LENGTH(NULL)", "INTEGER:0"},
        {"LENGTH(12345)", "INTEGER:5"},
        {"POS('b', 'abc')", "INTEGER:2"},
        {"POSITION('c' IN 'abcabc')", "INTEGER:3"},
        {"POS('x', 'abc')", "INTEGER:0"},
        {"POS('', 'abc')", "INTEGER:0"},
        {"POS('a', :s)", "INTEGER:0"},
        {"POS(2, 123)", "INTEGER:2"},
        {"SUBSTRING('abcdef', 3)", "STRING:'cdef'"},
        {"SUBSTRING('abcdef', 3, 2)", "STRING:'cd'"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING:'bcd'"},
        {"SUBSTRING('abc', 3, 5)", "STRING:'c'"},
        {"SUBSTRING('abc', 5, 2)", "STRING:NULL"},
        {"SUBSTRING('abcdef', 0, 3)", "STRING:'abc'"},
        {"SUBSTRING('abcdef', -5, 2)", "STRING:'ab'"},
        {"SUBSTRING('abcdef', 2, -1)", "STRING:NULL"},
        {"SUBSTRING('', 1, 2)", "STRING:NULL"},
        {"SUBSTRING(:s, 1, 2)", "STRING:NULL"},
        {"SUBSTRING('abc', :i)", "STRING:NULL"},
        {"SUBSTRING('abc', 1, :i)", "STRING:NULL"},
        {"SUBSTRING(12345, 2, 2)", "STRING:'23'"},
        {"SUBSTRING(NULL, 1)", "STRING:NULL"},
        {"UPPER(NULL)", "STRING:NULL"},
        {"POS(NULL, 'a')", "INTEGER:0"},
        // Wide text stays wide.
        {"UPPER(:w)", "WIDESTRING:'\xc4" "BC'"},
        {"LOWER(:w)", "WIDESTRING:'\xe4" "bc'"},
        {"LENGTH(:w)", "INTEGER:3"},
        {"SUBSTRING(:w, 2)", "WIDESTRING:'bc'"},
        {"POS('c', :w)", "INTEGER:3"},
        {"TRIM(:w)", "WIDESTRING:'\xc4" "bc'"},
    });
}

TEST(Functions, StringFunctionsTypeAndSizeTheirResults) {
    struct TCase {
        std::uint8_t Code;
        QUVAdvancedDataType OperandType;
        std::int32_t OperandSize;
        QUVAdvancedDataType Type;
        std::int32_t Size;
    };
    // The text functions report a memo as the matching string type and keep the size of sized
    // text. SUBSTRING of a memo without a count reports 4096, whereas UPPER or LOWER of one
    // reports 0. The functions do not turn a number's type into text here: LTRIM over INTEGER
    // reports INTEGER.
    const TCase cases[] = {
        {QUVOpUpper, adtChar, 10, adtChar, 10},         {QUVOpLower, adtMemo, 0, adtString, 0},
        {QUVOpTrim, adtWideMemo, 0, adtWideString, 0},  {QUVOpRTrim, adtWideString, 8, adtWideString, 8},
        {QUVOpLTrim, adtInteger, 0, adtInteger, 0},     {QUVOpLength, adtString, 20, adtInteger, 0},
        {QUVOpSubstring, adtString, 20, adtString, 20}, {QUVOpSubstring, adtMemo, 0, adtString, 4096},
    };
    for (const TCase& c : cases) {
        std::vector<TQUVExprNodePtr> operands;
        operands.push_back(std::make_unique<TTypedNode>(c.OperandType, c.OperandSize));
        // SUBSTRING needs a start as second operand; a node without a constant value is enough,
        // since only type and size are asked.
        if (c.Code == QUVOpSubstring) operands.push_back(std::make_unique<TTypedNode>(adtInteger, 0));
        TQUVExprNodeStringFunction node(c.Code, std::move(operands));
        EXPECT_EQ(c.Type, node.GetDataType()) << int(c.Code);
        EXPECT_EQ(c.Size, node.GetDataSize()) << int(c.Code);
    }
    // MEMO values are worked on as the text types the functions give.
    TQUVVariant memo, wideMemo;
    memo.SetAsBuffer("ab c ", 5, bdtMemo, true);
    // The length is in bytes, so five wide characters of two bytes each make 10, against 5 for the
    // narrow memo.
    wideMemo.SetAsBuffer(u"ab c ", 10, bdtWideMemo, true);
    for (const TQUVVariant* value : {&memo, &wideMemo}) {
        const std::string type = value == &memo ? "STRING:" : "WIDESTRING:";
        // The trailing blank in the sample text shows that UPPER keeps it, RTRIM drops it and
        // LENGTH counts it.
        const std::pair<std::uint8_t, std::string> results[] = {
            {QUVOpUpper, type + "'AB C '"}, {QUVOpRTrim, type + "'ab c'"}, {QUVOpLength, "INTEGER:5"}};
        for (const auto& [code, result] : results) {
            std::vector<TQUVExprNodePtr> operands;
            operands.push_back(Constant(*value));
            TQUVExprNodeStringFunction node(code, std::move(operands));
            EXPECT_EQ(result, Shown(node.GetValue())) << int(code);
        }
    }
    auto counted = ParseValue("SUBSTRING(:s, 2, 5)", &Params());
    // A constant count sets the size, whatever the size of the text itself.
    EXPECT_EQ(5, counted->Expression.GetDataSize());
    EXPECT_EQ(adtInteger, ParseValue("POS('a', 'b')")->Expression.GetDataType());

    // A concatenation casts its other operands to its own type for their width.
    auto joined = ParseValue("'ab' || 1 || 'c'");
    // The sum of 2 for 'ab', 11 for an INTEGER written as text and 1 for 'c'. It is the greatest
    // width, not the length of the result 'ab1c', which is 4.
    EXPECT_EQ(14, joined->Expression.GetDataSize());
    // Read after the size was asked: the number now stands inside a cast, while the two texts are
    // unchanged.
    EXPECT_EQ("||('ab',CAST:STRING(1),'c')", joined->Tree());
    EXPECT_EQ("STRING:'ab1c'", Shown(*joined->Expression.GetValue(true)));
}

// The result points into the tree itself, so the comparisons are between addresses: the operand of
// UPPER(Name), or the root when it is the column. Other functions, constants and concatenations
// give a null pointer. The pointer is good only as long as the parsed expression lives.
TEST(Functions, UpperOrLowerOfAColumnStandsForTheColumn) {
    auto upper = ParseValue("UPPER(Name)");
    EXPECT_EQ(&upper->Expression.Root()->Child(0), QUVFieldOfOperand(*upper->Expression.Root()));
    auto field = ParseValue("Name");
    EXPECT_EQ(field->Expression.Root(), QUVFieldOfOperand(*field->Expression.Root()));
    for (const char* text : {"TRIM(Name)", "UPPER('x')", "Name || 'x'", "1"}) {
        auto other = ParseValue(text);
        EXPECT_EQ(nullptr, QUVFieldOfOperand(*other->Expression.Root())) << text;
    }
}

// ---- dates ---------------------------------------------------------------------------------

double FixedNow() { return rtl::EncodeDateTime(2007, 3, 5, 10, 15, 30, 0); }

TEST(Functions, DateFunctionsFormatReadAndTakeApartDates) {
    // Replaces the clock for the whole program, so NOW and its relatives give known values until
    // it is put back.
    QUVSetCurrentDateTimeSource(FixedNow);
    // When evaluated, TODATE takes its type from the value it read: with the same format,
    // 05.03.2007 10:15 gives DATETIME but 05.03.2007 00:00 gives DATE, since no time of day is
    // left. A Null text gives a Null DATETIME. The nested case writes a time stamp out in words
    // and reads it back; the format has no seconds, so 10:15:30 returns as 10:15:00.
    ExpectValues({
        {"TOSTRING(:dt, 'DD')", "STRING:'05'"},
        {"TOSTRING(:dt, 'MM')", "STRING:'03'"},
        {"TOSTRING(:dt FROM 'MONTH')", "STRING:'March'"},
        {"TOSTRING(:dt, 'HH24')", "STRING:'00'"},
        {"TOSTRING(:ts, 'DD.MM.YYYY HH24:NN:SS')", "STRING:'05.03.2007 10:15:30'"},
        {"TOSTRING(:dn, 'DD')", "STRING:NULL"},
        {"TOSTRING(NULL, 'DD')", "STRING:NULL"},
        {"TODATE('10:15', 'HH24:NN')", "TIME:10:15:00 AM"},
        {"TODATE('05.03.2007', 'DD.MM.YYYY')", "DATE:5/03/2007"},
        {"TODATE('05.03.2007 10:15', 'DD.MM.YYYY HH24:NN')", "DATETIME:5/03/2007 10:15:00 AM"},
        {"TODATE('05.03.2007 00:00', 'DD.MM.YYYY HH24:NN')", "DATE:5/03/2007"},
        {"TODATE(:s, 'DD.MM.YYYY')", "DATETIME:NULL"},
        {"TODATE(TOSTRING(:ts, 'DAY DD MONTH YYYY H12:NN AMPM'), 'DAY DD MONTH YYYY H12:NN AMPM')",
         "DATETIME:5/03/2007 10:15:00 AM"},
        {"EXTRACT(YEAR FROM :ts)", "WORD:2007"},
        {"EXTRACT(MONTH FROM :ts)", "WORD:3"},
        {"EXTRACT(DAY FROM :ts)", "WORD:5"},
        {"EXTRACT(HOUR FROM :ts)", "WORD:10"},
        {"EXTRACT(MINUTE FROM :ts)", "WORD:15"},
        {"EXTRACT(SECOND FROM :ts)", "WORD:30"},
        {"EXTRACT(HOUR FROM :dt)", "WORD:0"},
        {"EXTRACT(MONTH FROM :dn)", "WORD:NULL"},
        {"NOW", "DATETIME:5/03/2007 10:15:30 AM"},
        {"SYSDATE", "DATETIME:5/03/2007 10:15:30 AM"},
        {"CURRENT_TIMESTAMP", "DATETIME:5/03/2007 10:15:30 AM"},
        {"CURRENT_DATE", "DATE:5/03/2007"},
        {"CURRENT_TIME", "TIME:10:15:30 AM"},
    });
    // Returns to the system clock, which TheClockIsTheSystemsLocalTime needs. The checks above do
    // not leave the test when they fail, so this line is still reached.
    QUVSetCurrentDateTimeSource(nullptr);

    struct TType {
        std::string Text;
        QUVAdvancedDataType Type;
        std::int32_t Size;
    };
    // Asked without evaluation, the type of TODATE follows from the format alone: time parts only,
    // date parts only, or both. The size of TOSTRING allows for what the format can expand to:
    // 'DAY MONTH' has 9 characters but gets 22.
    const TType types[] = {
        {"NOW", adtDateTime, 0},
        {"CURRENT_DATE", adtDate, 0},
        {"CURRENT_TIME", adtTime, 0},
        {"TODATE('1', 'HH24:NN')", adtTime, 0},
        {"TODATE('1', 'DD.MM.YYYY')", adtDate, 0},
        {"TODATE('1', 'DD HH24')", adtDateTime, 0},
        {"TOSTRING(:dt, 'DD.MM.YYYY')", adtString, 10},
        {"TOSTRING(:dt, 'DAY MONTH')", adtString, 22},
        {"EXTRACT(DAY FROM :dt)", adtWord, 0},
    };
    for (const TType& t : types) {
        auto parsed = ParseValue(t.Text, &Params());
        EXPECT_EQ(t.Type, parsed->Expression.GetDataType()) << t.Text;
        EXPECT_EQ(t.Size, parsed->Expression.GetDataSize()) << t.Text;
    }
}

// The clock cannot be fixed here, so NOW is read between two calls of time() and must fall between
// limits made from them.
TEST(Functions, TheClockIsTheSystemsLocalTime) {
    const std::time_t before = std::time(nullptr);
    const double now = ParseValue("NOW")->Expression.GetValue(true)->GetAsDateTime();
    const std::time_t after = std::time(nullptr);
    std::tm local{};
    localtime_r(&before, &local);
    // The tm fields need adjusting: the year counts from 1900 and the month from 0. The second may
    // be 60 in a leap second, hence the limit of 59.
    const double expected = rtl::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                local.tm_min, std::min(local.tm_sec, 59), 0);
    // Date values count in days, so the tolerance of 1e-9 is just under a tenth of a millisecond
    // and absorbs rounding only.
    EXPECT_GE(now, expected - 1e-9);
    // time() reads the kernel's coarse clock, which may still show the last
    // second for a few milliseconds after NOW's clock has passed it.
    EXPECT_LE(now, expected + (static_cast<double>(after - before) + 2) / 86400.0);
}

TEST(Functions, EvaluatedDefaultsAreToldFromConstantOnes) {
    struct TCase {
        std::string Text;
        bool Expression;
    };
    // The answer is true for text that parses to its end, names no column, evaluates without an
    // error and is more than a bare number. Thus abc def and 1; 2 fail on their unread rest,
    // SQRT(-1) on its evaluation, x + 1 on its column and 5 because it is already a constant. A
    // quoted text counts as an expression.
    const TCase cases[] = {
        {"NOW", true},          {"CURRENT_DATE", true}, {"1 + 1", true},      {"'x'", true},
        {"\"x\"", true},        {"UPPER('x')", true},   {"5", false},         {"2.5", false},
        {"x", false},           {"UPPER(x)", false},    {"x + 1", false},     {"abc def", false},
        {"SQRT(-1)", false},    {"", false},            {"1; 2", false},
    };
    for (const TCase& c : cases) {
        TQUVVariant value(bdtString);
        value.SetAsString(c.Text);
        EXPECT_EQ(c.Expression, QUVDefaultValueIsExpression(value)) << c.Text;
    }
    // A Null text and a value that is not text at all are both plain constants.
    TQUVVariant null(bdtString), number;
    number.SetAsInteger(5);
    EXPECT_FALSE(QUVDefaultValueIsExpression(null));
    EXPECT_FALSE(QUVDefaultValueIsExpression(number));
    TQUVVariant wide;
    wide.SetAsWideString(u"CURRENT_TIME");
    EXPECT_TRUE(QUVDefaultValueIsExpression(wide));
}

// ---- CAST, CASE, COALESCE --------------------------------------------------------------------

TEST(Functions, CastConvertsAndCutsText) {
    // A size cuts the text, so 12345 as VARCHAR(3) becomes '123'; it may itself be an expression,
    // as 1 + 1 is. Without a size a short text stays whole, but the 5000 characters of :long are
    // cut to 4096. Wide text is cut by characters, so two characters of :w remain in either target
    // type.
    ExpectValues({
        {"CAST(12345 AS VARCHAR(3))", "STRING:'123'"},
        {"CAST(12345, CHAR)", "CHAR:'12345'"},
        {"CAST('12' AS INTEGER)", "INTEGER:12"},
        {"CAST(NULL AS INTEGER)", "INTEGER:NULL"},
        {"CAST(NULL, VARCHAR(5))", "STRING:NULL"},
        {"CAST(1 AS FLOAT)", "FLOAT:1"},
        {"CAST(7 AS LARGEINT) * 2", "LARGEINT:14"},
        {"CAST(:w AS VARCHAR(2))", "STRING:'\xc4" "b'"},
        {"CAST(:w AS WIDESTRING(2))", "WIDESTRING:'\xc4" "b'"},
        {"LENGTH(CAST(:long AS VARCHAR))", "INTEGER:4096"},
        {"CAST(:dt AS DATE)", "DATE:5/03/2007"},
        {"CAST('abc' AS VARCHAR(1 + 1))", "STRING:'ab'"},
    });
    // Conversion errors of the value pass through.
    EXPECT_EQ(30051, EngineErrorCode([] { ParseValue("CAST('abc' AS INTEGER)")->Expression.GetValue(true); }));
}

TEST(Functions, CastSizesFollowTheOperandsType) {
    struct TCase {
        QUVAdvancedDataType Type;
        std::int32_t Size;
    };
    // Text and binary operands pass on their own size. Others get a width fixed by their type that
    // holds their longest text: 4 for SHORTINT, as in -128, 11 for INTEGER, as in -2147483648, and
    // 38 for a GUID with its braces. Memos count as 4096.
    const TCase cases[] = {
        {adtChar, 7},   {adtString, 7},        {adtWideChar, 7},         {adtWideString, 7},
        {adtBytes, 7},  {adtVarBytes, 7},      {adtBlob, 7},             {adtGraphic, 7},
        {adtShortInt, 4}, {adtSmallInt, 6},    {adtInteger, 11},         {adtLargeInt, 20},
        {adtByte, 3},   {adtWord, 5},          {adtCardinal, 10},        {adtAutoinc, 11},
        {adtAutoincShortInt, 4}, {adtAutoincSmallInt, 6}, {adtAutoincInteger, 11}, {adtAutoincLargeInt, 20},
        {adtAutoincByte, 3}, {adtAutoincWord, 5}, {adtAutoincCardinal, 10}, {adtSingle, 26},
        {adtFloat, 26}, {adtExtended, 26},     {adtLogical, 5},          {adtCurrency, 21},
        {adtDate, 26},  {adtTime, 26},         {adtDateTime, 26},        {adtTimeStamp, 26},
        {adtMemo, 4096}, {adtFormattedMemo, 4096}, {adtWideMemo, 4096},  {adtGuid, 38},
    };
    for (const TCase& c : cases) {
        // Every operand claims a size of 7, so a 7 in the result proves that the operand's size
        // was used and any other number that the type decided.
        TQUVExprNodeCast cast(std::make_unique<TTypedNode>(c.Type, 7), adtString);
        EXPECT_EQ(c.Size, cast.GetDataSize()) << QUVAdvancedTypeName(c.Type);
        EXPECT_EQ(adtString, cast.GetDataType());
    }
    // No data type has the number 99. The error is expected from the question about the size,
    // which is where the operand's type is looked up.
    TQUVExprNodeCast unknown(std::make_unique<TTypedNode>(99, 0), adtWideString);
    ExpectEngineError([&] { unknown.GetDataSize(); }, 30466, "Unsupported data type 'Unknown'");
    TQUVExprNodeCast number(std::make_unique<TTypedNode>(adtString, 7), adtInteger);
    // Only text targets have a size; a cast to INTEGER reports 0, whatever its operand says.
    EXPECT_EQ(0, number.GetDataSize());
    // An explicit length wins over the width of the operand's type, which is 11 for the same
    // constant in the next check.
    EXPECT_EQ(20, ParseValue("CAST(1 AS VARCHAR(20))")->Expression.GetDataSize());
    EXPECT_EQ(11, ParseValue("CAST(1 AS VARCHAR)")->Expression.GetDataSize());
}

TEST(Functions, BothCaseFormsAndCoalesceOverNull) {
    // A CASE without ELSE that matches nothing gives a Null of its results' type, and COALESCE
    // over Nulls only does the same. A Null logical matches neither TRUE in the simple form nor
    // the condition in the searched form, and NOT of it is Null too, so CASE WHEN NOT :n moves on
    // to its next branch. COALESCE also accepts arguments without commas between them.
    ExpectValues({
        // Simple: compared ignoring case, a Null input equal to a Null value.
        {"CASE :upper WHEN 'a' THEN 1 END", "INTEGER:1"},
        {"CASE :other WHEN 'a' THEN 1 END", "INTEGER:NULL"},
        {"CASE :other WHEN 'a' THEN 1 WHEN 'B' THEN 2 ELSE 3 END", "INTEGER:2"},
        {"CASE :s WHEN 'a' THEN 1 ELSE 2 END", "INTEGER:2"},
        {"CASE :s WHEN :s THEN 1 ELSE 2 END", "INTEGER:1"},
        {"CASE :i WHEN NULL THEN 'null' ELSE 'value' END", "STRING:'null'"},
        {"CASE :t WHEN TRUE THEN 'Yes' ELSE 'No' END", "STRING:'Yes'"},
        {"CASE :f WHEN TRUE THEN 'Yes' ELSE 'No' END", "STRING:'No'"},
        {"CASE :n WHEN TRUE THEN 'Yes' ELSE 'No' END", "STRING:'No'"},
        {"CASE 1 + 1 WHEN 2 THEN 'two' END", "STRING:'two'"},
        // Searched: the first true condition; a Null one is not true.
        {"CASE WHEN 1 = 2 THEN 'x' WHEN 2 = 2 THEN 'y' ELSE 'z' END", "STRING:'y'"},
        {"CASE WHEN :n THEN 'x' ELSE 'z' END", "STRING:'z'"},
        {"CASE WHEN :n THEN 'x' END", "STRING:NULL"},
        {"CASE WHEN :i IN (1, 2) THEN 'in' WHEN :i IS NULL THEN 'null' END", "STRING:'null'"},
        {"CASE WHEN NOT :n THEN 'x' WHEN :t THEN 'y' END", "STRING:'y'"},
        {"COALESCE(NULL, NULL, 3)", "INTEGER:3"},
        {"COALESCE(:s, 'b')", "STRING:'b'"},
        {"COALESCE(:s 'b' 'c')", "STRING:'b'"},
        {"COALESCE(:i, :i)", "INTEGER:NULL"},
        {"COALESCE(1)", "INTEGER:1"},
    });
}

// The order of the checks is the point. Before the size is asked, the chosen branch comes out in
// its own type; afterwards it comes out in the common one.
TEST(Functions, AskingTheSizeCastsEveryBranchToTheCommonType) {
    auto parsed = ParseValue("CASE WHEN 1 = 2 THEN 'one' ELSE 2 END");
    EXPECT_EQ(adtString, parsed->Expression.GetDataType());
    // The type is already reported as STRING, yet the value is still the bare INTEGER 2, because
    // asking for the type wraps nothing.
    EXPECT_EQ("INTEGER:2", Shown(*parsed->Expression.GetValue(true)));
    // The widest branch decides: 3 for 'one' against 11 for an INTEGER as text. This call also
    // puts the cast into the tree.
    EXPECT_EQ(11, parsed->Expression.GetDataSize());
    EXPECT_EQ("CASE(=(1,2),'one',CAST:STRING(2))", parsed->Tree());
    EXPECT_EQ("STRING:'2'", Shown(*parsed->Expression.GetValue(true)));
    // Asked again, nothing more is wrapped.
    EXPECT_EQ(11, parsed->Expression.GetDataSize());
    EXPECT_EQ("CASE(=(1,2),'one',CAST:STRING(2))", parsed->Tree());

    auto simple = ParseValue("CASE 1 WHEN 1 THEN 2.5 WHEN 2 THEN 3 ELSE 4 END");
    EXPECT_EQ(adtFloat, simple->Expression.GetDataType());
    EXPECT_EQ(0, simple->Expression.GetDataSize());
    // Only results are cast. The input 1 and the values after WHEN stay as they are, since they
    // take part in the comparison and not in the result, and 2.5 already has the common type.
    EXPECT_EQ("CASE(1,1,2.5,2,CAST:FLOAT(3),CAST:FLOAT(4))", simple->Tree());

    auto coalesce = ParseValue("COALESCE(:s, 12345)", &Params());
    EXPECT_EQ(adtString, coalesce->Expression.GetDataType());
    // The width is that of the INTEGER type, 11, and not of the five digits in 12345. Because the
    // size was asked, the next check gets a STRING.
    EXPECT_EQ(11, coalesce->Expression.GetDataSize());
    EXPECT_EQ("STRING:'12345'", Shown(*coalesce->Expression.GetValue(true)));
}

TEST(Functions, CaseAndCoalesceMeetInTheTypeArithmeticGivesTheirBranches) {
    // Integer branches meet in a type that holds both, whichever stands
    // first; others as before.
    struct TCase {
        QUVAdvancedDataType First;
        QUVAdvancedDataType Second;
        QUVAdvancedDataType Common;
    };
    // SMALLINT reaches down to -32768 and WORD up to 65535, so it takes INTEGER to hold both.
    // CARDINAL goes beyond the largest INTEGER, which makes LARGEINT the meeting type, and BYTE
    // with SHORTINT fits in SMALLINT. Swapping the first pair checks that the order of branches
    // has no effect.
    const TCase cases[] = {
        {adtSmallInt, adtWord, adtInteger},      {adtWord, adtSmallInt, adtInteger},
        {adtShortInt, adtCardinal, adtLargeInt}, {adtCardinal, adtInteger, adtLargeInt},
        {adtByte, adtShortInt, adtSmallInt},     {adtWord, adtByte, adtWord},
        {adtInteger, adtFloat, adtFloat},        {adtString, adtInteger, adtString},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(QUVAdvancedTypeName(c.First)) + " " + std::string(QUVAdvancedTypeName(c.Second)));
        std::vector<TQUVExprNodePtr> arguments;
        arguments.push_back(std::make_unique<TTypedNode>(c.First, 0));
        arguments.push_back(std::make_unique<TTypedNode>(c.Second, 0));
        // The constructor that takes a plain list of operands builds a COALESCE.
        EXPECT_EQ(c.Common, TQUVExprNodeCase(std::move(arguments)).GetDataType());
        TQUVVariant yes;
        yes.SetAsBoolean(true);
        std::vector<std::pair<TQUVExprNodePtr, TQUVExprNodePtr>> whenThen;
        whenThen.emplace_back(Constant(yes), std::make_unique<TTypedNode>(c.First, 0));
        // A null first argument marks the searched form, which has no input expression. The
        // remaining arguments are the pairs of condition and result and the ELSE branch, so First
        // and Second meet here as THEN and ELSE.
        TQUVExprNodeCase searched(nullptr, std::move(whenThen), std::make_unique<TTypedNode>(c.Second, 0));
        EXPECT_EQ(c.Common, searched.GetDataType());
    }
    // Once every branch is cast, a SMALLINT -6 beside a WORD stays -6.
    TQUVVariant s;
    s.SetAsSmallInt(-6);
    TQUVVariant w;
    w.SetAsWord(5);
    std::vector<TQUVExprNodePtr> arguments;
    arguments.push_back(Constant(s));
    arguments.push_back(Constant(w));
    TQUVExprNodeCase coalesce(std::move(arguments));
    // Called for its effect, not its result: it wraps both branches in casts to INTEGER. Without
    // it the value would come out as SMALLINT.
    coalesce.GetDataSize();
    EXPECT_EQ("INTEGER:-6", Shown(coalesce.GetValue()));
}

// ---- MIMETOBIN and system values -------------------------------------------------------------

TEST(Functions, MimeToBinGivesEveryDecodedByte) {
    auto abc = ParseValue("MIMETOBIN('YWJj')");
    EXPECT_EQ("BLOB:abc", Shown(*abc->Expression.GetValue(true)));
    EXPECT_EQ(adtBlob, abc->Expression.GetDataType());
    auto binary = ParseValue("MIMETOBIN('AGEA')");
    const TQUVVariant& bytes = *binary->Expression.GetValue(true);
    // The length is given because the text begins and ends with a zero byte; built from the
    // literal alone, the string would be empty. Comparing all three bytes shows that decoding does
    // not stop at a zero.
    EXPECT_EQ(std::string("\0a\0", 3), bytes.GetAsString());
    // Empty input gives Null, not an empty BLOB.
    EXPECT_TRUE(ParseValue("MIMETOBIN('')")->Expression.GetValue(true)->IsNull());
}

// The count lives in the node, so evaluating one parsed expression again moves it on, while each
// newly parsed ROWNUM starts at 1. An extra evaluation anywhere would therefore change the
// numbering. ROWNUM + 1 gives 1 + 1 on its first evaluation.
TEST(Functions, RowNumCountsEveryEvaluationOfItsNode) {
    auto parsed = ParseValue("ROWNUM");
    for (const char* expected : {"INTEGER:1", "INTEGER:2", "INTEGER:3"})
        EXPECT_EQ(expected, Shown(*parsed->Expression.GetValue(true)));
    EXPECT_EQ(adtInteger, parsed->Expression.GetDataType());
    EXPECT_EQ("INTEGER:1", Shown(*ParseValue("ROWNUM")->Expression.GetValue(true)));
    EXPECT_EQ("INTEGER:2", Shown(*ParseValue("ROWNUM + 1")->Expression.GetValue(true)));
}

// The operator codes share one set, so a node can be handed a code that belongs to another kind.
// The error number tells which question was refused: for a date function 30130 stands for the
// value and 30287 for the type. The message names the operator where a name is known, as for
// UPPER, and says unknown for ABS.
TEST(Functions, EachNodeKindRefusesCodesThatAreNotItsOwn) {
    ExpectEngineError([] { TQUVExprNodeSystem(QUVOpAbs).GetValue(); }, 30338, "Unknown operator: 'unknown'");
    ExpectEngineError([] { TQUVExprNodeDateFunction(QUVOpAbs).GetValue(); }, 30130, "Unknown operator: 'unknown'");
    ExpectEngineError([] { TQUVExprNodeDateFunction(QUVOpUpper).GetDataType(); }, 30287,
                      "Unknown operator: 'UPPER'");
}

} // namespace
