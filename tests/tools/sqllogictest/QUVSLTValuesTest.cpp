/*
 * Checks how query results become the text that an sqllogictest script compares, from a single
 * value up to a whole result. Values are first shown as their column's type letter asks, then
 * sorted, and a list of them can be shortened to one line holding a count and an MD5 hash, which a
 * reader function takes apart again. The tests share no state: each builds its own input and
 * compares exact strings, so a change of one character in the output fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QUVSLTValues.h"

namespace {

using V = TQUVSLTValue;

// The column's letter, not the value's kind, chooses the format. Under I, reals and numeric text
// are cut toward zero, so 2.99 gives 2 and -2.99 gives -2; numbers beyond 64 bits stop at the
// nearest limit, and NaN gives 0. Text is read as far as it makes a number, so "2.5e1x" under R
// gives 25.000.
TEST(SLTValues, EachValueShowsAsItsColumnTypeAsks) {
    struct TCase {
        V Value;
        char Type;
        std::string Shown;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Under R the limit of 16 digits wins over the three decimals: 12345678901234.5678 has 14
    // digits before the point, which leaves two decimals, .57, and a zero fills the third place.
    // 9999999999999999.0 has no exact double and is already 10000000000000000 when stored. Under T
    // the replacement goes byte by byte, so the two UTF-8 bytes of one accented letter give @@.
    const TCase cases[] = {
        // Null is NULL whatever the column.
        {V::MakeNull(), 'I', "NULL"},
        {V::MakeNull(), 'R', "NULL"},
        {V::MakeNull(), 'T', "NULL"},
        // Integers.
        {V::MakeInteger(42), 'I', "42"},
        {V::MakeInteger(-7), 'I', "-7"},
        {V::MakeInteger(std::numeric_limits<std::int64_t>::min()), 'I', "-9223372036854775808"},
        {V::MakeReal(2.99), 'I', "2"},
        {V::MakeReal(-2.99), 'I', "-2"},
        {V::MakeReal(1e30), 'I', "9223372036854775807"},
        {V::MakeReal(-inf), 'I', "-9223372036854775808"},
        {V::MakeReal(std::nan("")), 'I', "0"},
        {V::MakeText("  12abc"), 'I', "12"},
        {V::MakeText("-3.7"), 'I', "-3"},
        {V::MakeText("99999999999999999999"), 'I', "9223372036854775807"},
        {V::MakeText("abc"), 'I', "0"},
        {V::MakeText(""), 'I', "0"},
        // Reals, three decimals.
        {V::MakeReal(1.5), 'R', "1.500"},
        {V::MakeReal(-0.25), 'R', "-0.250"},
        {V::MakeReal(2.0 / 3.0), 'R', "0.667"},
        {V::MakeReal(-0.0), 'R', "0.000"},
        {V::MakeReal(1e15), 'R', "1000000000000000.000"},
        // No more than 16 significant digits, rounded; zeros after them.
        {V::MakeInteger(std::numeric_limits<std::int64_t>::min()), 'R', "-9223372036854776000.000"},
        {V::MakeReal(1e20), 'R', "100000000000000000000.000"},
        {V::MakeReal(12345678901234.5678), 'R', "12345678901234.570"},
        {V::MakeReal(1234567890123.4567), 'R', "1234567890123.457"},
        {V::MakeReal(9999999999999999.0), 'R', "10000000000000000.000"},
        {V::MakeReal(inf), 'R', "Inf"},
        {V::MakeReal(-inf), 'R', "-Inf"},
        {V::MakeInteger(3), 'R', "3.000"},
        {V::MakeText("2.5e1x"), 'R', "25.000"},
        {V::MakeText("+4"), 'R', "4.000"},
        {V::MakeText("x"), 'R', "0.000"},
        // Text.
        {V::MakeText("abc def"), 'T', "abc def"},
        {V::MakeText(""), 'T', "(empty)"},
        {V::MakeText("a\tb\nc\x7f"), 'T', "a@b@c@"},
        {V::MakeText("caf\xc3\xa9"), 'T', "caf@@"},
        {V::MakeText(" ~"), 'T', " ~"},
        {V::MakeInteger(-12), 'T', "-12"},
        {V::MakeReal(3.25), 'T', "3.25"},
        {V::MakeReal(2.0), 'T', "2.0"},
        {V::MakeReal(0.1), 'T', "0.1"},
        {V::MakeReal(1e20), 'T', "1.0e+20"},
        {V::MakeReal(1.5e-7), 'T', "1.5e-07"},
    };
    for (const TCase& c : cases) {
        // The cases share one assertion line, so this trace is what tells which of them failed.
        SCOPED_TRACE(std::string(1, c.Type) + " " + c.Shown);
        EXPECT_EQ(QUVSLTRenderValue(c.Value, c.Type), c.Shown);
    }
}

TEST(SLTValues, SortModesOrderTheShownValues) {
    TQUVSLTResult result;
    result.ColumnCount = 2;
    // Two rows start with 9, so a row sort must go on to the second column to put 9, a before 9,
    // b.
    result.Rows = {
        {V::MakeInteger(9), V::MakeText("b")},
        {V::MakeInteger(10), V::MakeText("a")},
        {V::MakeNull(), V::MakeText("")},
        {V::MakeInteger(9), V::MakeText("a")},
    };
    struct TCase {
        TQUVSLTSortMode Mode;
        std::vector<std::string> Values;
    };
    // ValueSort treats the eight values as one list and loses their rows. In byte order the
    // bracket comes before digits, digits before capitals and capitals before small letters, hence
    // (empty), 10, 9, 9, NULL, a, a, b.
    const TCase cases[] = {
        {TQUVSLTSortMode::NoSort, {"9", "b", "10", "a", "NULL", "(empty)", "9", "a"}},
        // Rows by their first value, then their second; "10" < "9" < "NULL" in byte order.
        {TQUVSLTSortMode::RowSort, {"10", "a", "9", "a", "9", "b", "NULL", "(empty)"}},
        {TQUVSLTSortMode::ValueSort, {"(empty)", "10", "9", "9", "NULL", "a", "a", "b"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        EXPECT_EQ(QUVSLTRenderResult(result, "IT", c.Mode), c.Values);
    }
    // The column types decide how each value shows before sorting.
    EXPECT_EQ(QUVSLTRenderResult(result, "RT", TQUVSLTSortMode::RowSort),
              (std::vector<std::string>{"10.000", "a", "9.000", "a", "9.000", "b", "NULL", "(empty)"}));
}

TEST(SLTValues, HashIsTheMD5OfTheValuesEachEndedByALineFeed) {
    EXPECT_EQ(QUVSLTHashValues({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(QUVSLTHashValues({"1", "2"}), "6ddb4095eb719e2a9f0a3f95677d24e0");
    EXPECT_EQ(QUVSLTHashValues({"1", "2", "3", "4", "5"}), "a7b1ac3a2b072f71a8e0d463bf4eb822");
    // Value boundaries count: "12" is not "1" then "2".
    EXPECT_NE(QUVSLTHashValues({"12"}), QUVSLTHashValues({"1", "2"}));
    // The count is of values, not of rows.
    EXPECT_EQ(QUVSLTHashLine({"1", "2"}), "2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0");
}

// Blanks after the hash are accepted, and so is a count of 0. The hash must be 32 lowercase
// hexadecimal digits: 31 digits, 33 digits or capitals are refused, and so are a negative count
// and one written as a word.
TEST(SLTValues, HashLinesAreReadOnlyInTheirExactForm) {
    struct TCase {
        std::string Line;
        bool Read;
        std::int64_t Count;
    };
    const TCase cases[] = {
        {"2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0", true, 2},
        {"30 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0  ", true, 30},
        {"0 values hashing to d41d8cd98f00b204e9800998ecf8427e", true, 0},
        {"2 values hashing to 6DDB4095EB719E2A9F0A3F95677D24E0", false, 0},
        {"2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e", false, 0},
        {"2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e00", false, 0},
        {"-2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0", false, 0},
        {"two values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0", false, 0},
        {"2 value hashing to 6ddb4095eb719e2a9f0a3f95677d24e0", false, 0},
        {"2", false, 0},
        {"", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // No case expects -1, so a reader that reports success without setting the count fails.
        std::int64_t count = -1;
        std::string hash;
        EXPECT_EQ(QUVSLTReadHashLine(c.Line, count, hash), c.Read);
        if (c.Read) {
            EXPECT_EQ(count, c.Count);
            EXPECT_EQ(hash.size(), 32u);
        }
    }
}

}  // namespace
