/*
 * Tests arithmetic, comparison, negation and type resolution of TQUVVariant and the free QUV
 * functions beneath it. Most tests are tables: a row holds Setter closures that load operands into
 * fresh variants, Apply or CompareOf runs the operation, and the outcome is held against a value
 * built by another Setter, a comparison code or an exact error text. Arithmetic works in place on
 * the left operand, so operands are rebuilt for each operation instead of being reused. FailureOf
 * turns a raised rtl::Exception into its message, which lets success and failure be compared as
 * plain strings. The type resolution tests come first because the value tests rely on the same
 * rules, and one exhaustive test checks the integer types against 128-bit arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineError.h"
#include "QUVExcept.h"
#include "QUVVariant.h"
#include "RtlExcept.h"

namespace {

using Setter = std::function<void(TQUVVariant&)>;

// Yields a Null that still carries a type. That type matters: a Null of text type plus 5 gives 5,
// while a Null of integer type plus 5 stays Null.
Setter Null(QUVBaseDataType type) {
    return [=](TQUVVariant& v) { v.Clear(type); };
}
Setter Str(std::string s) {
    return [=](TQUVVariant& v) { v.SetAsString(s); };
}
Setter Wide(std::u16string s) {
    return [=](TQUVVariant& v) { v.SetAsWideString(s); };
}
Setter Int(std::int32_t x) {
    return [=](TQUVVariant& v) { v.SetAsInteger(x); };
}
Setter Large(std::int64_t x) {
    return [=](TQUVVariant& v) { v.SetAsLargeInt(x); };
}
Setter Small(std::int16_t x) {
    return [=](TQUVVariant& v) { v.SetAsSmallInt(x); };
}
Setter Short(std::int8_t x) {
    return [=](TQUVVariant& v) { v.SetAsShortInt(x); };
}
Setter ByteSetter(std::uint8_t x) {
    return [=](TQUVVariant& v) { v.SetAsByte(x); };
}
Setter Word(std::uint16_t x) {
    return [=](TQUVVariant& v) { v.SetAsWord(x); };
}
Setter Card(std::uint32_t x) {
    return [=](TQUVVariant& v) { v.SetAsCardinal(x); };
}
Setter Sgl(float x) {
    return [=](TQUVVariant& v) { v.SetAsSingle(x); };
}
Setter Dbl(double x) {
    return [=](TQUVVariant& v) { v.SetAsDouble(x); };
}
Setter Ext(long double x) {
    return [=](TQUVVariant& v) { v.SetAsExtended(x); };
}
// Takes a double, so the rows use amounts such as 1.25 or 2.25 that binary floating point holds
// exactly, and equality checks need no tolerance.
Setter Curr(double x) {
    return [=](TQUVVariant& v) { v.SetAsCurrency(x); };
}
// The value is a day number with day 1 on 1 January of year 1, so 738916 is 2024-01-31.
Setter Date(std::int32_t d) {
    return [=](TQUVVariant& v) { v.SetAsDateValue(d); };
}
// The value counts milliseconds, and a full day is 86400000. Larger values are accepted, as the
// unreduced time sum of 90000000 shows.
Setter Time(std::int32_t t) {
    return [=](TQUVVariant& v) { v.SetAsTimeValue(t); };
}
Setter Stamp(std::int32_t d, std::int32_t t) {
    return [=](TQUVVariant& v) { v.SetAsTimeStamp({d, t}); };
}
Setter Bool(bool b) {
    return [=](TQUVVariant& v) { v.SetAsBoolean(b); };
}
// The length is passed explicitly, so zero bytes inside the data survive. Callers with such data
// must build the string with a length too, because a plain literal would stop at the first zero.
// The closure owns a copy of the bytes, which keeps data() valid when the setter runs later.
Setter BytesSetter(std::string bytes, QUVBaseDataType type) {
    return [=](TQUVVariant& v) { v.SetAsBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), type, true); };
}

// Leaves the result in the left operand and lets exceptions through. An operator outside these
// three does nothing, so a new table row with another sign needs a new case here.
void Apply(char op, TQUVVariant& a, const TQUVVariant& b) {
    switch (op) {
    case '+': a.Add(b); break;
    case '*': a.Multiply(b); break;
    case '/': a.Divide(b); break;
    }
}

// The message of whatever the operation raises; empty when it succeeds.
std::string FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        // Only rtl::Exception and its descendants are turned into text. Anything else escapes and
        // fails the test by itself.
        return e.Message;
    }
    return "";
}

// Asks for the distinct Null codes by passing true as the second argument, so two Nulls give
// QUVCompareBothNull and not QUVCompareEqual. A failed conversion or an incompatible pair raises
// out of this function, which the failure table relies on.
std::uint8_t CompareOf(const Setter& a, const Setter& b, bool ignoreCase = false, bool partial = false) {
    TQUVVariant x, y;
    a(x);
    b(y);
    return x.Compare(y, true, ignoreCase, partial);
}

} // namespace

TEST(QUVGetResultDataType, SpotChecksAndAsymmetries) {
    // Operand order is part of the contract: SHORTINT with WORD gives WORD, but WORD with SHORTINT
    // gives INTEGER. The comparison flag matters as well, since text with a date stays text in
    // arithmetic but becomes a date when compared. The last row uses 25, one past the highest code
    // scanned below, and must give bdtUnknown.
    const struct {
        QUVBaseDataType a, b;
        bool forComparison;
        QUVBaseDataType result;
    } cases[] = {
        {bdtString, bdtDate, false, bdtString},       {bdtString, bdtDate, true, bdtDate},
        {bdtDateTime, bdtWideChar, true, bdtDateTime}, {bdtShortInt, bdtWord, false, bdtWord},
        {bdtWord, bdtShortInt, false, bdtInteger},    {bdtSmallInt, bdtCardinal, false, bdtCardinal},
        {bdtCardinal, bdtSmallInt, false, bdtLargeInt}, {bdtFloat, bdtCurrency, false, bdtCurrency},
        {bdtCurrency, bdtFloat, false, bdtFloat},     {bdtMemo, bdtMemo, true, bdtChar},
        {bdtWideMemo, bdtString, false, bdtWideString}, {bdtDate, bdtTime, false, bdtDateTime},
        {bdtLogical, bdtDate, true, bdtUnknown},      {bdtBlob, bdtBlob, true, bdtUnknown},
        {bdtBytes, bdtBytes, true, bdtUnknown},       {bdtUnknown, bdtInteger, false, bdtUnknown},
        {bdtInteger, 25, false, bdtUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, QUVGetResultDataType(c.a, c.b, c.forComparison))
            << int(c.a) << "," << int(c.b) << "," << c.forComparison;

    // Exactly seven pairs differ by order, and only the text-with-date cells
    // differ between arithmetic and comparison.
    int asymmetric = 0, comparisonCells = 0;
    for (QUVBaseDataType a = 1; a <= 24; ++a)
        for (QUVBaseDataType b = 1; b <= 24; ++b) {
            // The a < b condition counts an unordered pair once. The check after it has no such
            // condition, so its total of 24 counts ordered cells, with (text, date) and (date,
            // text) as two.
            if (a < b && QUVGetResultDataType(a, b, false) != QUVGetResultDataType(b, a, false)) ++asymmetric;
            if (QUVGetResultDataType(a, b, false) != QUVGetResultDataType(a, b, true)) {
                ++comparisonCells;
                EXPECT_TRUE(QUVIsStringType(a) || QUVIsStringType(b));
            }
        }
    EXPECT_EQ(7, asymmetric);
    EXPECT_EQ(24, comparisonCells);
}

TEST(QUVGetArithmeticResultType, IntegersMeetInTheSameTypeEitherWayRound) {
    // The table's type, except for the four integer pairs it answers
    // differently by order: there the wider of both answers.
    const QUVBaseDataType integers[] = {bdtShortInt, bdtSmallInt, bdtInteger, bdtLargeInt,
                                        bdtByte,     bdtWord,     bdtCardinal};
    // Counts ordered pairs where the arithmetic type departs from the table. In each of the four
    // asymmetric integer pairs one order already gives the wider type and only the other is
    // changed, hence 4 and not 8.
    int widened = 0;
    for (const QUVBaseDataType a : integers)
        for (const QUVBaseDataType b : integers) {
            const QUVBaseDataType r = QUVGetArithmeticResultType(a, b);
            EXPECT_EQ(r, QUVGetArithmeticResultType(b, a)) << int(a) << "," << int(b);
            if (r != QUVGetResultDataType(a, b, false)) ++widened;
        }
    EXPECT_EQ(4, widened);
    EXPECT_EQ(bdtInteger, QUVGetArithmeticResultType(bdtSmallInt, bdtWord));
    EXPECT_EQ(bdtInteger, QUVGetArithmeticResultType(bdtShortInt, bdtWord));
    EXPECT_EQ(bdtLargeInt, QUVGetArithmeticResultType(bdtSmallInt, bdtCardinal));
    EXPECT_EQ(bdtLargeInt, QUVGetArithmeticResultType(bdtShortInt, bdtCardinal));
    // Other types as the table gives them, order included.
    EXPECT_EQ(bdtCurrency, QUVGetArithmeticResultType(bdtFloat, bdtCurrency));
    EXPECT_EQ(bdtFloat, QUVGetArithmeticResultType(bdtCurrency, bdtFloat));
    EXPECT_EQ(bdtString, QUVGetArithmeticResultType(bdtString, bdtDate));
    EXPECT_EQ(bdtUnknown, QUVGetArithmeticResultType(bdtBlob, bdtInteger));
    // On advanced types an operand's own type is kept where it is the result.
    EXPECT_EQ(adtAutoincSmallInt, QUVGetArithmeticResultAdvancedType(adtAutoincSmallInt, adtByte));
    EXPECT_EQ(adtInteger, QUVGetArithmeticResultAdvancedType(adtAutoincSmallInt, adtWord));
    EXPECT_EQ(0, QUVGetArithmeticResultAdvancedType(adtBlob, adtInteger));
    // A negated unsigned integer is signed and wider.
    EXPECT_EQ(bdtSmallInt, QUVNegatedDataType(bdtByte));
    EXPECT_EQ(bdtInteger, QUVNegatedDataType(bdtWord));
    EXPECT_EQ(bdtLargeInt, QUVNegatedDataType(bdtCardinal));
    EXPECT_EQ(bdtSmallInt, QUVNegatedDataType(bdtSmallInt));
    EXPECT_EQ(bdtFloat, QUVNegatedDataType(bdtFloat));
}

TEST(TQUVVariant, AnIntegerFitsATypeByItsTrueValue) {
    struct TCase {
        std::int64_t Value;
        QUVBaseDataType Type;  // of the value
        QUVBaseDataType Target;
        bool Fits;
    };
    // The limits are tested on both sides: 65535 fits a WORD and 65536 does not. The value
    // decides, not the width of its type, so a WORD holding 200 fits a BYTE. Targets that are not
    // integer types impose no range, which is why -4 fits both FLOAT and STRING.
    const TCase cases[] = {
        {-4, bdtInteger, bdtWord, false},         {65535, bdtInteger, bdtWord, true},
        {65536, bdtInteger, bdtWord, false},      {200, bdtWord, bdtByte, true},
        {-1, bdtSmallInt, bdtCardinal, false},    {4294967295, bdtLargeInt, bdtCardinal, true},
        {-129, bdtSmallInt, bdtShortInt, false},  {-4, bdtInteger, bdtFloat, true},
        {-4, bdtInteger, bdtString, true},
    };
    for (const TCase& c : cases) {
        TQUVVariant v;
        // Loading as LARGEINT first lets one path serve all source types, and ConvertTo then gives
        // the value the type under test. Each row's value must therefore be valid in its own
        // source type.
        v.SetAsLargeInt(c.Value);
        v.ConvertTo(c.Type);
        EXPECT_EQ(c.Fits, v.FitsIntegerType(c.Target)) << c.Value << " to " << int(c.Target);
    }
    // A Null has no value that could be out of range, so it fits even the narrow unsigned type.
    TQUVVariant null;
    null.Clear(bdtInteger);
    EXPECT_TRUE(null.FitsIntegerType(bdtByte));
}

// When both operands share the result's base type, the left one wins, so swapping autoinc and
// integer swaps the answer. When only one has it, that one is returned, as with smallint and
// integer. Zero stands for no common type, and a code outside the known range such as 99 gives it
// too.
TEST(QUVGetResultAdvancedType, PrefersTheOperandsOwnTypes) {
    EXPECT_EQ(adtAutoinc, QUVGetResultAdvancedType(adtAutoinc, adtInteger, false));
    EXPECT_EQ(adtInteger, QUVGetResultAdvancedType(adtInteger, adtAutoinc, false));
    EXPECT_EQ(adtInteger, QUVGetResultAdvancedType(adtSmallInt, adtInteger, false));
    EXPECT_EQ(adtTimeStamp, QUVGetResultAdvancedType(adtTimeStamp, adtDate, false));
    EXPECT_EQ(adtDate, QUVGetResultAdvancedType(adtGuid, adtDate, true));
    EXPECT_EQ(adtInteger, QUVGetResultAdvancedType(adtWord, adtAutoincShortInt, false));
    EXPECT_EQ(adtDateTime, QUVGetResultAdvancedType(adtDate, adtTime, false));
    EXPECT_EQ(0, QUVGetResultAdvancedType(adtBlob, adtBlob, false));
    EXPECT_EQ(0, QUVGetResultAdvancedType(99, 99, false));
}

TEST(TQUVVariantArithmetic, Results) {
    // Datetime rows work on days and milliseconds separately and then carry whole days. In the
    // carry row, days 10 + 1 make 11 and times 80000000 + 10000000 make 90000000, which is one day
    // and 3600000, so the result is day 12. The product row gives 3 * 2 = 6 days and 100000000 ms,
    // hence day 7 and 13600000. The quotient row gives 10 / 1 = 10 days and 2000000000 / 10 =
    // 200000000 ms, hence day 12 and 27200000.
    const struct {
        const char* name;
        Setter a;
        char op;
        Setter b;
        // Built with the setter of the expected type, since the result can differ in type from
        // both operands. A Null result is described by a Null setter, and then only the type and
        // the Null state are checked.
        Setter expected;
        // Checked apart from the value because Compare accepts equal values of different types: a
        // LARGEINT 101 would pass where INTEGER 101 is wanted.
        QUVBaseDataType type;
    } cases[] = {
        {"text + integer", Str("ab"), '+', Int(1), Str("ab1"), bdtString},
        {"integer + text", Int(1), '+', Str("ab"), Str("1ab"), bdtString},
        {"wide + ansi", Wide(u"\u0100"), '+', Str("b"), Wide(u"\u0100b"), bdtWideString},
        {"text + Null", Str("abc"), '+', Null(bdtInteger), Str("abc"), bdtString},
        {"integer + Null", Int(5), '+', Null(bdtInteger), Null(bdtInteger), bdtInteger},
        {"Null text + integer", Null(bdtString), '+', Int(5), Int(5), bdtInteger},
        {"Null integer + integer", Null(bdtInteger), '+', Int(5), Null(bdtInteger), bdtInteger},
        {"smallint + word", Small(100), '+', Word(1), Int(101), bdtInteger},
        {"word + smallint", Word(1), '+', Small(100), Int(101), bdtInteger},
        {"negative shortint + word", Short(-1), '+', Word(1), Int(0), bdtInteger},
        {"negative smallint + cardinal", Small(-1), '+', Card(1), Large(0), bdtLargeInt},
        {"smallint * cardinal", Small(-2), '*', Card(3), Large(-6), bdtLargeInt},
        {"negative smallint + larger word", Small(-5), '+', Word(10), Int(5), bdtInteger},
        {"cardinal + shortint", Card(4000000000u), '+', Short(-1), Large(3999999999), bdtLargeInt},
        {"float + currency", Dbl(1.5), '+', Curr(2.25), Curr(3.75), bdtCurrency},
        {"currency + float", Curr(2.25), '+', Dbl(1.5), Dbl(3.75), bdtFloat},
        {"single + integer", Sgl(1.5f), '+', Int(2), Sgl(3.5f), bdtSingle},
        {"extended + extended", Ext(1.0L / 3), '+', Ext(1.0L / 3), Ext(2.0L / 3), bdtExtended},
        {"date + integer", Date(100), '+', Int(5), Date(105), bdtDate},
        {"time + time, not reduced", Time(80000000), '+', Time(10000000), Time(90000000), bdtTime},
        {"datetime carry", Stamp(10, 80000000), '+', Stamp(1, 10000000), Stamp(12, 3600000), bdtDateTime},
        {"date + time", Date(3), '+', Time(5), Stamp(3, 5), bdtDateTime},
        {"time + datetime", Time(86399000), '+', Stamp(7, 2000), Stamp(8, 1000), bdtDateTime},
        {"times alone", Stamp(QUVEmptyDate, 86000000), '+', Time(1000000), Stamp(QUVEmptyDate, 87000000),
         bdtDateTime},
        {"logical or", Bool(false), '+', Bool(true), Bool(true), bdtLogical},
        {"float + nan", Dbl(1), '+', Dbl(std::nan("")), Dbl(std::nan("")), bdtFloat},
        {"integer * integer", Int(6), '*', Int(7), Int(42), bdtInteger},
        {"byte * byte", ByteSetter(16), '*', ByteSetter(15), ByteSetter(240), bdtByte},
        {"float * integer", Dbl(2.5), '*', Int(4), Dbl(10), bdtFloat},
        {"datetime * datetime", Stamp(3, 50000000), '*', Stamp(2, 2), Stamp(7, 13600000), bdtDateTime},
        {"logical * logical", Bool(false), '*', Bool(false), Bool(false), bdtLogical},
        {"integer * Null", Int(3), '*', Null(bdtString), Null(bdtInteger), bdtInteger},
        {"Null text * integer", Null(bdtString), '*', Int(3), Null(bdtString), bdtString},
        {"integer / integer", Int(7), '/', Int(2), Int(3), bdtInteger},
        {"negative / integer", Int(-7), '/', Int(2), Int(-3), bdtInteger},
        {"byte / byte", ByteSetter(200), '/', ByteSetter(3), ByteSetter(66), bdtByte},
        {"cardinal / cardinal", Card(4000000000u), '/', Card(3), Card(1333333333u), bdtCardinal},
        {"float / float", Dbl(1), '/', Dbl(4), Dbl(0.25), bdtFloat},
        {"datetime / datetime", Stamp(10, 2000000000), '/', Stamp(1, 10), Stamp(12, 27200000), bdtDateTime},
        {"logical / logical", Bool(true), '/', Bool(false), Bool(true), bdtLogical},
        {"text / Null", Str("x"), '/', Null(bdtInteger), Null(bdtString), bdtString},
    };
    for (const auto& c : cases) {
        TQUVVariant a, b, expected;
        c.a(a);
        c.b(b);
        c.expected(expected);
        // Must run after all three variants are loaded and before the checks, because it
        // overwrites the left operand with the result.
        Apply(c.op, a, b);
        EXPECT_EQ(c.type, a.DataType()) << c.name;
        EXPECT_EQ(expected.IsNull(), a.IsNull()) << c.name;
        // Two Nulls would compare as QUVCompareBothNull here, not 0, so they are settled by the
        // check above. The NaN row does pass through, because Compare treats two NaNs as equal.
        if (!a.IsNull()) {
            EXPECT_EQ(0, a.Compare(expected, true, false, false)) << c.name;
        }
    }
}

TEST(TQUVVariantArithmetic, Failures) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    // Sums and products raise the bare overflow message, while division wraps the cause in a
    // "Division error" with its own code. Limits are those of the result type: 65536 * 65536 is
    // 4294967296, one more than a CARDINAL holds, and 3e38 + 3e38 exceeds SINGLE although a double
    // could hold it. In the datetime carry row the days alone would fit, but the extra day from
    // 90000000 ms pushes INT32_MAX over.
    const struct {
        const char* name;
        Setter a;
        char op;
        Setter b;
        // Compared in full, so wording, quoted type names and the error code are all fixed by
        // these rows.
        std::string message;
    } cases[] = {
        {"smallint overflow", Small(32767), '+', Small(1), "Integer overflow"},
        {"byte overflow", ByteSetter(255), '+', ByteSetter(1), "Integer overflow"},
        {"largeint overflow", Large(INT64_MAX), '+', Int(1), "Integer overflow"},
        {"integer product overflow", Int(65536), '*', Int(65536), "Integer overflow"},
        {"cardinal product overflow", Card(65536), '*', Card(65536), "Integer overflow"},
        {"date overflow", Date(INT32_MAX), '+', Date(1), "Integer overflow"},
        {"datetime carry overflow", Stamp(INT32_MAX, 80000000), '+', Stamp(0, 10000000), "Integer overflow"},
        {"float overflow", Dbl(1e308), '*', Dbl(10), "Floating point overflow"},
        {"single overflow", Sgl(3e38f), '+', Sgl(3e38f), "Floating point overflow"},
        {"infinities cancel", Dbl(Inf), '+', Dbl(-Inf), "Invalid floating point operation"},
        {"zero times infinity", Dbl(0), '*', Dbl(Inf), "Invalid floating point operation"},
        {"text * text", Str("a"), '*', Str("b"), "Not numeric argument in numeric operator '*' - Native error: 30126"},
        {"text / integer", Str("a"), '/', Int(1), "Not numeric argument in numeric operator '/' - Native error: 30127"},
        {"no common type", Bool(true), '+', Date(1),
         "Cannot cast from 'LOGICAL' to 'Unknown' - Native error: 30052"},
        {"no common type in division", Bool(true), '/', Date(1),
         "Cannot cast from 'LOGICAL' to 'Unknown' - Native error: 30052"},
        {"integer by zero", Int(7), '/', Int(0), "Division error: Division by zero - Native error: 30128"},
        {"float by integer zero", Dbl(1), '/', Int(0),
         "Division error: Floating point division by zero - Native error: 30128"},
        {"zero by zero", Dbl(0), '/', Dbl(0), "Division error: Invalid floating point operation - Native error: 30128"},
        {"float quotient overflow", Dbl(1e308), '/', Dbl(1e-10),
         "Division error: Floating point overflow - Native error: 30128"},
        {"smallest integer by -1", Int(INT32_MIN), '/', Int(-1),
         "Division error: Integer overflow - Native error: 30128"},
        {"datetime by a whole number", Stamp(10, 1000), '/', Int(2),
         "Division error: Division by zero - Native error: 30128"},
        {"time by zero", Time(1000), '/', Time(0), "Division error: Division by zero - Native error: 30128"},
    };
    for (const auto& c : cases) {
        TQUVVariant a, b;
        c.a(a);
        c.b(b);
        // An operation that unexpectedly succeeds yields an empty string here, which matches no
        // row and so fails the check.
        EXPECT_EQ(c.message, FailureOf([&] { Apply(c.op, a, b); })) << c.name;
    }
}

TEST(TQUVVariantArithmetic, FailureAfterConversionKeepsTheConvertedValue) {
    TQUVVariant a, b;
    a.SetAsInteger(5);
    b.SetAsString("x");
    // The left operand is converted to the common type before the operator is found unusable, so
    // the integer 5 is left behind as the text "5". The right operand stays as it was.
    EXPECT_EQ(30126, EngineErrorCode([&] { a.Multiply(b); }));
    EXPECT_EQ(bdtString, a.DataType());
    EXPECT_EQ("5", a.GetAsString());
    EXPECT_EQ("x", b.GetAsString());

    TQUVVariant byte, word;
    byte.SetAsByte(100);
    word.SetAsWord(65535);
    // The common type is WORD, and 100 + 65535 = 65635 passes its limit of 65535. The addition
    // fails after the conversion, so the variant keeps 100 but is now a WORD.
    EXPECT_THROW(byte.Add(word), rtl::EIntOverflow);
    EXPECT_EQ(bdtWord, byte.DataType());
    EXPECT_EQ(100, byte.GetAsWord());
}

TEST(TQUVVariantArithmetic, Negate) {
    // Unsigned values move to a wider signed type before the sign changes, so CARDINAL 4294967295
    // becomes LARGEINT -4294967295. The type changes even for zero, as the WORD row shows, so the
    // result type depends on the operand's type alone. For a logical value, negation is logical
    // not, and a Null keeps its type.
    const struct {
        const char* name;
        Setter value;
        Setter expected;
    } cases[] = {
        {"shortint", Short(5), Short(-5)},
        {"largeint", Large(-7), Large(7)},
        {"byte widens", ByteSetter(1), Small(-1)},
        {"word zero", Word(0), Int(0)},
        {"cardinal widens", Card(4294967295u), Large(-4294967295LL)},
        {"float", Dbl(2.5), Dbl(-2.5)},
        {"extended", Ext(0.5L), Ext(-0.5L)},
        {"currency", Curr(1.25), Curr(-1.25)},
        {"date", Date(3), Date(-3)},
        {"true", Bool(true), Bool(false)},
        {"false", Bool(false), Bool(true)},
        {"Null", Null(bdtTime), Null(bdtTime)},
    };
    for (const auto& c : cases) {
        TQUVVariant v, expected;
        c.value(v);
        c.expected(expected);
        v.Negate();
        EXPECT_EQ(expected.DataType(), v.DataType()) << c.name;
        // Passing false as the second argument makes two Nulls compare as equal, so the Null row
        // needs no separate branch.
        EXPECT_EQ(0, v.Compare(expected, false, false, false)) << c.name;
    }
    // Times and datetimes are refused here although a plain date can be negated. The expected
    // message is built from the variant's own type name, so one check covers all six types.
    for (const Setter& s : {Time(5), Stamp(1, 2), Str("a"), Wide(u"a"), BytesSetter("m", bdtMemo), BytesSetter("b", bdtBlob)}) {
        TQUVVariant v;
        s(v);
        EXPECT_EQ("Cannot invert value with not numeric type '" + std::string(QUVBaseTypeName(v.DataType())) +
                      "' - Native error: 30123",
                  CatchEngineError([&] { v.Negate(); }).Message);
    }
    // A signed type reaches one further below zero than above it: -(-128) is 128, which SHORTINT
    // cannot hold. Unsigned types have no such value because they widen first.
    for (const Setter& s : {Short(INT8_MIN), Small(INT16_MIN), Int(INT32_MIN), Large(INT64_MIN), Date(INT32_MIN)}) {
        TQUVVariant v;
        s(v);
        EXPECT_THROW(v.Negate(), rtl::EIntOverflow);
    }
}

// Every pair of integer types at their limits: sums, differences (the sum
// with the negated value, as expressions subtract), products and quotients
// give the true result in the result type or raise the integer overflow, and
// comparisons order by true value in both directions.
TEST(TQUVVariantArithmetic, MixedWidthsAndSignsMeetByTrueValue) {
    using Exact = __int128;
    struct Typed {
        QUVBaseDataType type;
        // The limits are kept in 128 bits so that expected results are computed exactly. The
        // largest product, INT64_MIN squared, is 2 to the power 126 and still fits.
        Exact min, max;
    };
    const Typed types[] = {
        {bdtShortInt, INT8_MIN, INT8_MAX}, {bdtSmallInt, INT16_MIN, INT16_MAX}, {bdtInteger, INT32_MIN, INT32_MAX},
        {bdtLargeInt, INT64_MIN, INT64_MAX}, {bdtByte, 0, UINT8_MAX},           {bdtWord, 0, UINT16_MAX},
        {bdtCardinal, 0, UINT32_MAX},
    };
    // Accepts only the integer types in the table, since the search result is dereferenced
    // directly. The returned reference points into that table.
    auto limits = [&](QUVBaseDataType t) -> const Typed& {
        return *std::find_if(std::begin(types), std::end(types), [&](const Typed& x) { return x.type == t; });
    };
    auto set = [](TQUVVariant& v, QUVBaseDataType type, Exact x) -> TQUVVariant& {
        v.SetAsLargeInt(static_cast<std::int64_t>(x));  // exact in LARGEINT for every sample
        v.ConvertTo(type);
        return v;
    };
    // std::to_string has no overload for 128-bit integers. The cast is exact because callers pass
    // only operands or results already found to be within a type's range.
    auto text = [](Exact v) { return std::to_string(static_cast<long long>(v)); };
    auto typeName = [](QUVBaseDataType t) { return std::string(QUVBaseTypeName(t)); };
    // What an operation left: its type and true value, or the message it raised.
    auto outcome = [&](TQUVVariant& v, const std::function<void()>& f) {
        // The operation has to run before the variant is read, because it changes both type and
        // value. After a failure the variant is not read at all.
        const std::string failure = FailureOf(f);
        return failure.empty() ? typeName(v.DataType()) + " " + text(v.GetAsLargeInt()) : failure;
    };
    auto expected = [&](QUVBaseDataType type, Exact r) {
        const Typed& t = limits(type);
        // The range check comes before the conversion to text, so an oversized result never
        // reaches the narrowing cast. BYTE 255 + 1 = 256 gives "Integer overflow", while 254 + 1
        // gives the type name followed by 255.
        return r < t.min || r > t.max ? std::string("Integer overflow") : typeName(type) + " " + text(r);
    };
    // States the widening rule separately instead of calling QUVNegatedDataType, so an error in
    // that function would show up as a mismatch.
    auto negatedType = [](QUVBaseDataType t) {
        return t == bdtByte ? bdtSmallInt : t == bdtWord ? bdtInteger : t == bdtCardinal ? bdtLargeInt : t;
    };
    std::int32_t checked = 0;
    for (const Typed& ta : types) {
        for (const Typed& tb : types) {
            const QUVBaseDataType r = QUVGetArithmeticResultType(ta.type, tb.type);
            for (Exact a : {ta.min, ta.min + 1, Exact(-5), Exact(-1), Exact(0), Exact(1), Exact(10), ta.max - 1, ta.max}) {
                for (Exact b :
                     {tb.min, tb.min + 1, Exact(-5), Exact(-1), Exact(0), Exact(1), Exact(10), tb.max - 1, tb.max}) {
                    // The sample list is shared by all types, so values such as -5 are dropped for
                    // unsigned ones.
                    if (a < ta.min || a > ta.max || b < tb.min || b > tb.max) continue;
                    const std::string name = typeName(ta.type) + " " + text(a) + ", " + typeName(tb.type) + " " + text(b);
                    // One left operand per operation, because each is overwritten by its result.
                    // The right operand y is only read and can be shared, but negation works in
                    // place and needs its own copy of b.
                    TQUVVariant y, sum, product, quotient, difference, negated, x;
                    set(y, tb.type, b);
                    set(sum, ta.type, a);
                    set(product, ta.type, a);
                    set(quotient, ta.type, a);
                    set(difference, ta.type, a);
                    set(negated, tb.type, b);
                    set(x, ta.type, a);
                    EXPECT_EQ(expected(r, a + b), outcome(sum, [&] { sum.Add(y); })) << name << ": sum";
                    EXPECT_EQ(expected(r, a * b), outcome(product, [&] { product.Multiply(y); })) << name << ": product";
                    // Division by zero is left out because there is no exact quotient to compare
                    // with. The failure table covers it.
                    if (b != 0) {
                        // C++ integer division drops the fraction toward zero, the same rule as in
                        // the results table, where -7 / 2 gives -3. Overflow arises where a signed
                        // minimum is divided by -1.
                        const std::string exact = expected(r, a / b);
                        EXPECT_EQ(exact == "Integer overflow" ? "Division error: Integer overflow - Native error: 30128"
                                                              : exact,
                                  outcome(quotient, [&] { quotient.Divide(y); }))
                            << name << ": quotient";
                    }
                    // The lowest value of a signed type fails in Negate, before Add is reached, so
                    // overflow is expected whatever the left operand is. The tb.min < 0 test keeps
                    // the unsigned minimum 0 out of this rule, since it negates without trouble.
                    // Otherwise the result type comes from the left type and the negated right
                    // type: BYTE 10 minus BYTE 255 is computed as 10 + (-255) = -245 and does not
                    // overflow.
                    const std::string differenceExpected =
                        tb.min < 0 && b == tb.min
                            ? "Integer overflow"
                            : expected(QUVGetArithmeticResultType(ta.type, negatedType(tb.type)), a - b);
                    EXPECT_EQ(differenceExpected, outcome(difference, [&] {
                                  negated.Negate();
                                  difference.Add(negated);
                              }))
                        << name << ": difference";
                    // SHORTINT -1 and CARDINAL 4294967295 share a bit pattern at 32 bits, yet -1
                    // must be less. Comparing converted bits would get this wrong.
                    EXPECT_EQ(a < b ? QUVCompareLess : a > b ? QUVCompareGreater : QUVCompareEqual,
                              x.Compare(y, true, false, false))
                        << name << ": compare";
                    // The reverse direction is checked separately because the type resolution
                    // table can answer differently when the operands are swapped.
                    EXPECT_EQ(b < a ? QUVCompareLess : b > a ? QUVCompareGreater : QUVCompareEqual,
                              y.Compare(x, true, false, false))
                        << name << ": compare reversed";
                    ++checked;
                }
            }
        }
    }
    // Guards against a filter that silently skips the work. Signed types contribute 9 samples and
    // unsigned ones 7, so there are 4 * 9 + 3 * 7 = 57 operands and 57 * 57 = 3249 pairs.
    EXPECT_GT(checked, 3000);
}

TEST(QUVCompareValues, MixedTypesNullsAndText) {
    // The common type decides the order. Integer 5 against text "10" is compared as text, so "5"
    // is greater because '5' follows '1'. Text against a date is parsed as a date instead. BYTE
    // 200 is greater than SHORTINT -1 because both are compared by true value.
    const struct {
        const char* name;
        Setter a, b;
        // Ignoring case removes only case differences, so accents still count. A partial match
        // looks at no more of the first text than the second one's length: "abcdef" equals "abc",
        // but is less than "abd" because "abc" is.
        bool ignoreCase, partial;
        std::uint8_t code;
    } cases[] = {
        {"integer < largeint", Int(2), Large(10), false, false, QUVCompareLess},
        {"both Null", Null(bdtInteger), Null(bdtString), false, false, QUVCompareBothNull},
        {"first Null", Null(bdtInteger), Int(1), false, false, QUVCompareFirstNull},
        {"second Null", Int(1), Null(bdtInteger), false, false, QUVCompareSecondNull},
        {"number meets text as text", Int(5), Str("10"), false, false, QUVCompareGreater},
        {"case counts", Str("abc"), Str("ABC"), false, false, QUVCompareLess},
        {"case ignored", Str("abc"), Str("ABC"), true, false, QUVCompareEqual},
        {"accents count when ignoring case", Str("abc"), Str("\xC1" "BC"), true, false, QUVCompareLess},
        {"partial", Str("abcdef"), Str("abc"), false, true, QUVCompareEqual},
        {"not partial", Str("abcdef"), Str("abc"), false, false, QUVCompareGreater},
        {"wide partial", Wide(u"abcdef"), Wide(u"abd"), false, true, QUVCompareLess},
        {"wide case ignored", Wide(u"\u00E9t\u00E9"), Wide(u"\u00C9T\u00C9"), true, false, QUVCompareEqual},
        {"wide meets ansi", Wide(u"b"), Str("a"), false, false, QUVCompareGreater},
        {"memo meets text", BytesSetter("abc", bdtMemo), Str("abc"), false, false, QUVCompareEqual},
        {"memos as text", BytesSetter("abc", bdtMemo), BytesSetter("abd", bdtMemo), false, false, QUVCompareLess},
        {"text parsed as date", Str("2024-01-31"), Date(738916), false, false, QUVCompareEqual},
        {"date meets later text", Date(738916), Str("2024-02-01"), false, false, QUVCompareLess},
        {"unsigned cardinal", Card(4000000000u), Card(1), false, false, QUVCompareGreater},
        {"signed shortint", Short(-1), Short(1), false, false, QUVCompareLess},
        {"byte meets shortint", ByteSetter(200), Short(-1), false, false, QUVCompareGreater},
        {"datetime days first", Stamp(2, 0), Stamp(1, 80000000), false, false, QUVCompareGreater},
        {"datetime then time", Stamp(1, 5), Stamp(1, 6), false, false, QUVCompareLess},
        {"logical values", Bool(false), Bool(true), false, false, QUVCompareLess},
        {"any true is true", BytesSetter(std::string("\x01\x00", 2), bdtLogical), Bool(true), false, false,
         QUVCompareEqual},
        {"currency meets float", Curr(1.5), Dbl(1.25), false, false, QUVCompareGreater},
        {"extended", Ext(-1.0L), Ext(0.5L), false, false, QUVCompareLess},
        {"bytes as text", BytesSetter(std::string("ab\0", 3), bdtBytes), BytesSetter(std::string("ac\0", 3), bdtBytes), false,
         false, QUVCompareLess},
        // Characters the collation ignores still tell texts apart.
        {"control character counts", Str("ab\x01"), Str("ab"), false, false, QUVCompareGreater},
        {"control characters differ", Str("a\x01"), Str("a\x02"), false, false, QUVCompareLess},
        {"control characters differ ignoring case", Str("A\x02"), Str("a\x01"), true, false, QUVCompareGreater},
        {"case alone differs", Str("AB\x01"), Str("ab\x01"), true, false, QUVCompareEqual},
        {"unassigned code page bytes differ", Str("a\x81"), Str("a\x8D"), false, false, QUVCompareLess},
        {"wide control characters differ", Wide(u"a\u0002"), Wide(u"a\u0001"), true, false, QUVCompareGreater},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, CompareOf(c.a, c.b, c.ignoreCase, c.partial)) << c.name;

    TQUVVariant null(bdtInteger), one;
    one.SetAsInteger(1);
    // Without the distinct Null codes, Nulls take a place in the order: equal to each other and
    // before any value. Sorting depends on this form.
    EXPECT_EQ(QUVCompareEqual, null.Compare(null, false, false, false));
    EXPECT_EQ(QUVCompareLess, null.Compare(one, false, false, false));
    EXPECT_EQ(QUVCompareGreater, one.Compare(null, false, false, false));
    const std::int32_t x = 1;
    // This variant takes raw pointers with explicit Null flags and returns a signed result of -1,
    // 0 or 1, as a sort callback needs. A null pointer is paired with a true flag here, and two
    // Nulls are equal even when their types differ.
    EXPECT_EQ(-1, QUVCompareValuesResult(nullptr, &x, bdtInteger, bdtInteger, true, false, -1, false, 0x400));
    EXPECT_EQ(1, QUVCompareValuesResult(&x, nullptr, bdtInteger, bdtInteger, false, true, -1, false, 0x400));
    EXPECT_EQ(0, QUVCompareValuesResult(nullptr, nullptr, bdtInteger, bdtDate, true, true, -1, false, 0x400));
}

TEST(QUVCompareValues, Failures) {
    // Identical contents do not help: BLOB and VARBYTES values have no order and are refused by
    // type. Text against a date fails only when the text cannot be parsed, so that error depends
    // on the value.
    const struct {
        const char* name;
        Setter a, b;
        std::string message;
    } cases[] = {
        {"blob", BytesSetter("a", bdtBlob), BytesSetter("a", bdtBlob), "Unknown DataType: 'BLOB' - Native error: 30047"},
        {"varbytes", BytesSetter(std::string("a\0", 2), bdtVarBytes), BytesSetter(std::string("a\0", 2), bdtVarBytes),
         "Unknown DataType: 'VARBYTES' - Native error: 30047"},
        {"logical and date", Bool(true), Date(1),
         "Cannot compare Incompatible DataTypes: 'LOGICAL' and 'DATE' - Native error: 30044"},
        {"text that is no date", Str("soon"), Date(1), "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, FailureOf([&] { CompareOf(c.a, c.b); })) << c.name;

    const std::int32_t x = 1;
    // A null pointer whose flag says the value is not Null is reported as error 30140 and is not
    // treated as a Null.
    EXPECT_EQ(30140, EngineErrorCode([&] {
                  QUVCompareValues(&x, nullptr, bdtInteger, bdtInteger, false, false, -1, false, 0x400);
              }));
}

TEST(QUVCompareValues, NaNSortsAfterEveryNumber) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    std::vector<double> values = {nan, 1, -Inf, Inf, nan, 0, -2};
    std::sort(values.begin(), values.end(), [](double a, double b) {
        // std::sort requires a consistent strict ordering. The built-in < is false for NaN on
        // either side, which would make NaN look equal to all numbers and break that requirement.
        return QUVCompareValuesResult(&a, &b, bdtFloat, bdtFloat, false, false, -1, false, 0x400) < 0;
    });
    // Only the five ordinary values can be compared with ==, since NaN is unequal to itself. The
    // two NaNs are therefore checked with isnan at the end of the vector.
    EXPECT_EQ(std::vector<double>({-Inf, -2, 0, 1, Inf}), std::vector<double>(values.begin(), values.begin() + 5));
    EXPECT_TRUE(std::isnan(values[5]) && std::isnan(values[6]));
    EXPECT_EQ(QUVCompareEqual, CompareOf(Dbl(nan), Dbl(nan)));
    EXPECT_EQ(QUVCompareGreater, CompareOf(Sgl(std::nanf("")), Sgl(3e38f)));
    // 1e4000 lies far beyond the range of double, so this row needs the wider long double format
    // to stay a finite value.
    EXPECT_EQ(QUVCompareLess, CompareOf(Ext(1e4000L), Ext(std::nanl(""))));
    EXPECT_EQ(QUVCompareGreater, CompareOf(Curr(nan), Curr(-1)));
}

TEST(QUVCompareValues, TextFollowsThePinnedCollation) {
    std::vector<std::string> texts = {"b", "ab", "B", "10", "a", "a b", "9", "A", "\xE9", "e", "f"};
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return QUVCompareValuesResult(a.c_str(), b.c_str(), bdtString, bdtString, false, false, -1, false, 0x400) < 0;
    });
    // Byte order would put "A" and "B" before "a", and the accented letter after "f". Here case
    // only breaks ties between otherwise equal texts, so "A" follows "a" but precedes "a b", and
    // the accent places \xE9 right after "e". A space sorts before letters, and digits are
    // compared as characters, so "10" comes before "9".
    EXPECT_EQ(std::vector<std::string>({"10", "9", "a", "A", "a b", "ab", "b", "B", "e", "\xE9", "f"}), texts);
}
