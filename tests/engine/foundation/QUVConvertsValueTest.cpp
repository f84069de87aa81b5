/*
 * Exercises the conversion of a raw value from one base type to another, covering results, block
 * sizes and errors. The helpers Value, Text and Wide put a source value in memory and pass it to
 * Convert, which wraps the returned block in a Result whose readers decode it by target type.
 * ErrorOf runs a conversion expected to fail and turns the exception into its native error code,
 * while checking that allocated memory is back at its earlier level. Two codes recur: 30051 when a
 * value cannot be converted, and 30052 when the pair of types has no conversion.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Extended.h"
#include "LittleEndian.h"
#include "QUVConverts.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVTypesRoutines.h"

namespace {

const rtl::TFormatSettings& AU() { return rtl::DefaultFormatSettings(); }

// Swaps the two separators so that a test can tell whether a conversion follows the settings it
// was given. The static object is built once, so the returned reference stays valid.
const rtl::TFormatSettings& Comma() {
    static const rtl::TFormatSettings fs = [] {
        rtl::TFormatSettings s;
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        return s;
    }();
    return fs;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Day numbers count from 1 at 0001-01-01. QUVDateDelta is the number of 1899-12-30, and 2024-01-31
// lies 45322 days after that.
constexpr std::int32_t Day2024_01_31 = 45322 + QUVDateDelta;

// A converted value and its block.
struct Result {
    // Owns the converted block and releases it with the Result, so pointers taken from it must not
    // outlive the Result.
    TQUVMemoryHolder block;
    std::int32_t size = 0;

    std::string Ansi() const { return std::string(reinterpret_cast<const char*>(block.get())); }
    // Reads 16-bit units until a zero unit, so it relies on the conversion having written a
    // two-byte terminator.
    std::u16string Wide() const {
        std::u16string s;
        for (std::int32_t i = 0; rtl::LoadU16(block.get(), i * 2) != 0; ++i) s += static_cast<char16_t>(rtl::LoadU16(block.get(), i * 2));
        return s;
    }
    // Reads exactly the width of the target type and widens it with its own signedness: the byte
    // 0xFF is -1 as bdtShortInt but 255 as bdtByte. The type passed must be the one converted to,
    // or the wrong number of bytes is read.
    std::int64_t Int(QUVBaseDataType t) const {
        switch (t) {
        case bdtShortInt: return rtl::Load<std::int8_t>(block.get());
        case bdtSmallInt: return rtl::LoadI16(block.get());
        case bdtInteger: case bdtDate: case bdtTime: return rtl::LoadI32(block.get());
        case bdtLargeInt: return rtl::LoadI64(block.get());
        case bdtByte: return rtl::LoadU8(block.get());
        case bdtWord: return rtl::LoadU16(block.get());
        case bdtCardinal: return rtl::LoadU32(block.get());
        // Logical values are read as signed 16-bit numbers, which is why true shows up as -1 in
        // the expectations.
        case bdtLogical: return rtl::LoadI16(block.get());
        default: ADD_FAILURE() << "not an integer form"; return 0;
        }
    }
    // Types other than bdtSingle and bdtExtended are read as an 8-byte double, which covers
    // bdtFloat and bdtCurrency. Widening to long double loses nothing, so the tests can compare
    // exactly.
    long double Float(QUVBaseDataType t) const {
        if (t == bdtSingle) return rtl::Load<float>(block.get());
        if (t == bdtExtended) return rtl::LoadExtended(block.get());
        return rtl::LoadF64(block.get());
    }
    // The stamp block holds the day number in its first four bytes and the milliseconds in the
    // next four.
    TQUVTimeStamp Stamp() const { return {rtl::LoadI32(block.get(), 0), rtl::LoadI32(block.get(), 4)}; }
};

Result Convert(const void* source, std::int32_t size, QUVBaseDataType from, QUVBaseDataType to, const rtl::TFormatSettings& fs = AU()) {
    Result r;
    // The converter reports the size through r.size while returning the block, and the check below
    // requires both to agree. If it throws, there is no block to hold.
    r.block = TQUVMemoryHolder(QUVConvertValue(source, size, from, r.size, to, fs));
    EXPECT_EQ(r.size, r.block.size());
    return r;
}

// T must have the storage width of the source type, for example std::int16_t for bdtLogical,
// because the converter sees just the address and the type code.
template <typename T>
Result Value(QUVBaseDataType from, T value, QUVBaseDataType to, const rtl::TFormatSettings& fs = AU()) {
    return Convert(&value, -1, from, to, fs);
}

Result Text(const std::string& text, QUVBaseDataType to, QUVBaseDataType from = bdtString, const rtl::TFormatSettings& fs = AU()) {
    // Memo text is passed with its byte count, whereas the other text types pass -1 and are read
    // up to the terminator that c_str() provides.
    return Convert(text.c_str(), from == bdtMemo ? static_cast<std::int32_t>(text.size()) : -1, from, to, fs);
}

Result Wide(const std::u16string& text, QUVBaseDataType to, QUVBaseDataType from = bdtWideString) {
    // The count is in bytes, not characters: two wide characters are passed as 4.
    return Convert(text.c_str(), from == bdtWideMemo ? static_cast<std::int32_t>(text.size() * 2) : -1, from, to);
}

// The native error a conversion raises (0 when it does not), checking that
// nothing is left allocated.
std::int32_t ErrorOf(const std::function<void()>& convert, std::string* message = nullptr) {
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    std::int32_t code = 0;
    try {
        convert();
    } catch (const EQUVException& e) {
        code = e.NativeError;
        if (message) *message = e.Message;
    }
    // Runs after success as well as failure. The Result made inside the callback is gone by now,
    // so any difference is a block that was not released.
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());
    return code;
}

} // namespace

TEST(QUVConvertValue, TextToNumbers) {
    const struct {
        std::string text;
        QUVBaseDataType from, to;
        std::int64_t value;
    } integers[] = {
        {"42", bdtString, bdtInteger, 42},
        {" -7", bdtChar, bdtSmallInt, -7},
        {"$FF", bdtString, bdtInteger, 255},
        {"300", bdtString, bdtByte, 44},        // the 32-bit value's low byte
        {"70000", bdtString, bdtSmallInt, 4464},
        {"-1", bdtString, bdtWord, 65535},
        {"-1", bdtString, bdtCardinal, 4294967295},
        {"5000000000", bdtString, bdtLargeInt, 5000000000},
        {"-5", bdtMemo, bdtLargeInt, -5},
    };
    // Narrow targets keep the low bits of the parsed number instead of failing: 300 is 0x12C,
    // whose low byte 0x2C is 44, and 70000 - 65536 = 4464.
    for (const auto& c : integers) EXPECT_EQ(c.value, Text(c.text, c.to, c.from).Int(c.to)) << c.text;
    EXPECT_EQ(5000000000, Wide(u"5000000000", bdtLargeInt).Int(bdtLargeInt));

    // The float parse takes a full stop whatever the settings; currency follows the settings.
    EXPECT_EQ(12.5, Text("12.5", bdtFloat, bdtString, Comma()).Float(bdtFloat));
    EXPECT_EQ(12.5L, Text("1.25E1", bdtExtended).Float(bdtExtended));
    EXPECT_EQ(0.1f, Text("0.1", bdtSingle).Float(bdtSingle));
    EXPECT_EQ(1e300, Text("1e300", bdtFloat).Float(bdtFloat));
    // Currency text is rounded to four decimals on the way in, so 1.23456 is stored as 1.2346.
    EXPECT_EQ(1.2346, Text("1.23456", bdtCurrency).Float(bdtCurrency));
    EXPECT_EQ(1.5, Text("1,5", bdtCurrency, bdtString, Comma()).Float(bdtCurrency));

    std::string message;
    EXPECT_EQ(30051, ErrorOf([] { Text("abc", bdtInteger); }, &message));
    EXPECT_EQ("Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051", message);
    const struct {
        std::string text;
        QUVBaseDataType from, to;
    } failing[] = {
        {"", bdtString, bdtInteger},
        {"12,5", bdtString, bdtFloat},
        {"1e300", bdtString, bdtSingle},    // too large for the target
        {"5000000000", bdtMemo, bdtLargeInt}, // MEMO text goes through the 32-bit conversion
        {"5000000000", bdtString, bdtInteger},
        {"1E15", bdtString, bdtCurrency},
    };
    // Empty text is an error for a number, unlike for a logical target, where it simply means
    // false.
    for (const auto& c : failing) EXPECT_EQ(30051, ErrorOf([&] { Text(c.text, c.to, c.from); })) << c.text;
}

TEST(QUVConvertValue, TextToDatesAndTimes) {
    const std::int32_t d = Day2024_01_31;
    EXPECT_EQ(d, Text("2024-01-31", bdtDate).Int(bdtDate));
    EXPECT_EQ(d, Text("2024-01-31 13:45:00", bdtDate, bdtChar).Int(bdtDate));
    EXPECT_EQ(d, Text("31/01/2024", bdtDate).Int(bdtDate));
    EXPECT_EQ(d, Text("31/01/2024", bdtDate, bdtMemo).Int(bdtDate));
    // Times are milliseconds since midnight: 13 x 3,600,000 + 45 x 60,000 = 49,500,000.
    EXPECT_EQ(49500000, Text("13:45:00", bdtTime).Int(bdtTime));
    EXPECT_EQ(49500000, Text("1:45 PM", bdtTime).Int(bdtTime));
    EXPECT_EQ(49500000, Wide(u"1:45 PM", bdtTime).Int(bdtTime));

    const struct {
        std::string text;
        TQUVTimeStamp stamp;
    } stamps[] = {
        {"2024-01-31 13:45:00", {d, 49500000}},
        {"2024-01-31", {d, 0}},
        {"31/01/2024 1:45 PM", {d, 49500000}},
        {"1899-12-29 06:00:00", {QUVDateDelta - 1, -21600000}},
    };
    // Before 1899-12-30 the time part is negative: six in the morning of the day before gives
    // QUVDateDelta - 1 and -21,600,000. A later date keeps a positive time, and a missing time
    // gives 0.
    for (const auto& c : stamps) {
        const TQUVTimeStamp ts = Text(c.text, bdtDateTime).Stamp();
        EXPECT_EQ(c.stamp.Date, ts.Date) << c.text;
        EXPECT_EQ(c.stamp.Time, ts.Time) << c.text;
    }

    // Wide text knows only the settings' forms; out-of-range fields fail the cast.
    EXPECT_EQ(30051, ErrorOf([] { Wide(u"2024-01-31", bdtDate); }));
    EXPECT_EQ(30051, ErrorOf([] { Text("2024-02-30", bdtDate); }));
    EXPECT_EQ(30051, ErrorOf([] { Text("24:00:00", bdtTime); }));
    EXPECT_EQ(30051, ErrorOf([] { Text("yesterday", bdtDateTime); }));
}

TEST(QUVConvertValue, TextToTextBlobAndLogical) {
    EXPECT_EQ(u"abc", Text("abc", bdtWideString).Wide());
    // Sizes include the terminator: three characters and a zero unit, two bytes each, make 8.
    EXPECT_EQ(8, Text("abc", bdtWideChar).size);
    EXPECT_EQ("\xE9t\xE9", Wide(u"\u00E9t\u00E9", bdtString).Ansi());
    EXPECT_EQ("abc", Text("abc", bdtChar, bdtMemo).Ansi());
    EXPECT_EQ("ab", Wide(u"ab", bdtString, bdtWideMemo).Ansi());
    // A character the narrow code page cannot hold is refused, never turned into '?'.
    EXPECT_EQ(30051, ErrorOf([] { Wide(u"\u03A9", bdtString); }));

    const Result ansiBlob = Text("abc", bdtBlob);
    // A blob made from text keeps the terminator too, so "abc" takes 4 bytes and the wide "ab"
    // takes 6.
    EXPECT_EQ(4, ansiBlob.size);
    EXPECT_EQ(0, std::memcmp("abc", ansiBlob.block.get(), 4));
    const Result wideBlob = Wide(u"ab", bdtBlob);
    EXPECT_EQ(6, wideBlob.size);
    EXPECT_EQ(0, std::memcmp(u"ab", wideBlob.block.get(), 6));

    // Only the word true in any letter case, or exactly "1", counts as true. Other text is false
    // without an error, and blanks are not trimmed, so "1 " is false.
    for (const char* t : {"true", "TRUE", "True", "1"}) EXPECT_EQ(-1, Text(t, bdtLogical).Int(bdtLogical)) << t;
    for (const char* t : {"yes", "", "1 ", "t", "0", "truth"}) EXPECT_EQ(0, Text(t, bdtLogical).Int(bdtLogical)) << t;
    EXPECT_EQ(-1, Wide(u"tRuE", bdtLogical).Int(bdtLogical));
    // This character cannot be narrowed, and a string target raises 30051 for it; a logical target
    // must still answer false.
    EXPECT_EQ(0, Wide(u"\u03A9", bdtLogical).Int(bdtLogical));
}

TEST(QUVConvertValue, IntegerSources) {
    const struct {
        QUVBaseDataType from;
        std::int64_t value;
        QUVBaseDataType to;
        std::int64_t expected;
    } cases[] = {
        {bdtInteger, 300, bdtByte, 44},
        {bdtShortInt, -1, bdtWord, 65535},
        {bdtByte, 255, bdtShortInt, -1},
        {bdtShortInt, -1, bdtLargeInt, -1},
        {bdtCardinal, 4294967295, bdtLargeInt, 4294967295},
        {bdtWord, 65535, bdtInteger, 65535},
        {bdtLargeInt, 0x100000005, bdtDate, 5},
        {bdtInteger, 90000000, bdtTime, 90000000}, // not reduced to one day
        {bdtInteger, 0, bdtLogical, 0},
        {bdtLargeInt, 0x100000000, bdtLogical, -1},
    };
    for (const auto& c : cases) {
        std::uint8_t raw[8];
        // The value is stored as eight little-endian bytes, so a narrower source type finds its
        // own low bytes at offset 0: -1 read as bdtShortInt sees just 0xFF.
        rtl::StoreI64(raw, 0, c.value);
        // A narrower target drops the high bits, so 0x100000005 becomes date 5. Logical looks at
        // the full source instead: 0x100000000 has a zero low half and is still true.
        EXPECT_EQ(c.expected, Convert(raw, -1, c.from, c.to).Int(c.to)) << QUVBaseTypeName(c.from) << " " << c.value;
    }
    EXPECT_EQ("4294967295", Value<std::uint32_t>(bdtCardinal, 4294967295u, bdtString).Ansi());
    // The smallest 64-bit value has no positive counterpart, so formatting by negating it first
    // would overflow.
    EXPECT_EQ("-9223372036854775808", Value<std::int64_t>(bdtLargeInt, INT64_MIN, bdtChar).Ansi());
    EXPECT_EQ(u"-5", Value<std::int16_t>(bdtSmallInt, -5, bdtWideString).Wide());
    EXPECT_EQ(4294967295.0L, Value<std::uint32_t>(bdtCardinal, 4294967295u, bdtExtended).Float(bdtExtended));
    EXPECT_EQ(3.0, Value<std::int32_t>(bdtInteger, 3, bdtCurrency).Float(bdtCurrency));
    // An integer becomes the day number as it stands, without adding QUVDateDelta, and the time is
    // 0.
    const TQUVTimeStamp ts = Value<std::int32_t>(bdtInteger, 7, bdtDateTime).Stamp();
    EXPECT_EQ(7, ts.Date);
    EXPECT_EQ(0, ts.Time);
}

TEST(QUVConvertValue, FloatSources) {
    // Fractions are cut toward zero, so -1.5 gives -1, not -2.
    EXPECT_EQ(-1, Value(bdtFloat, -1.5, bdtInteger).Int(bdtInteger));
    EXPECT_EQ(-1, Value(bdtFloat, -1.5, bdtTime).Int(bdtTime));
    EXPECT_EQ(-1, Value(bdtFloat, -1.5, bdtDate).Int(bdtDate));
    const TQUVTimeStamp ts = Value(bdtFloat, -1.5, bdtDateTime).Stamp();
    EXPECT_EQ(-1, ts.Date);
    // The fraction keeps the sign of the number: -1.5 splits into day -1 and -0.5 x 86,400,000 =
    // -43,200,000.
    EXPECT_EQ(-43200000, ts.Time);
    // A float time is reduced to one day, 90,000,000 - 86,400,000 = 3,600,000, whereas an integer
    // source is copied unreduced.
    EXPECT_EQ(3600000, Value(bdtFloat, 90000000.5, bdtTime).Int(bdtTime));
    // Two steps apply: 300.7 is cut to 300, then its low byte 44 is kept.
    EXPECT_EQ(44, Value(bdtFloat, 300.7, bdtByte).Int(bdtByte));
    EXPECT_EQ(2, Value(bdtSingle, 2.9f, bdtLargeInt).Int(bdtLargeInt));

    EXPECT_EQ("12.5", Value(bdtFloat, 12.5, bdtString).Ansi());
    EXPECT_EQ("12,5", Value(bdtFloat, 12.5, bdtString, Comma()).Ansi());
    EXPECT_EQ(u"1E20", Value(bdtFloat, 1e20, bdtWideString).Wide());
    EXPECT_EQ("NAN", Value(bdtFloat, NaN, bdtString).Ansi());
    EXPECT_EQ(0.1f, Value(bdtFloat, 0.1, bdtSingle).Float(bdtSingle));
    EXPECT_EQ(1.5L, Value(bdtFloat, 1.5, bdtExtended).Float(bdtExtended));
    // Logical tests the number before any truncation, so 0.5 is true although it would be 0 as an
    // integer.
    EXPECT_EQ(-1, Value(bdtFloat, 0.5, bdtLogical).Int(bdtLogical));
    EXPECT_EQ(0, Value(bdtFloat, 0.0, bdtLogical).Int(bdtLogical));
    // Infinity passes into a single because that format can hold it; a finite 1e300 is refused
    // below because it would turn into infinity.
    EXPECT_TRUE(std::isinf(Value(bdtFloat, Inf, bdtSingle).Float(bdtSingle)));

    std::uint8_t huge[10];
    // The largest finite double is about 1.8e308, so this value fits the ten-byte extended form
    // but no double.
    rtl::StoreExtended(huge, 0, 1e4000L);
    EXPECT_EQ(30051, ErrorOf([&] { Convert(huge, -1, bdtExtended, bdtFloat); }));
    const struct {
        double value;
        QUVBaseDataType to;
    } failing[] = {
        {1e20, bdtInteger}, {NaN, bdtInteger}, {-Inf, bdtLargeInt}, {Inf, bdtDate}, {3e9, bdtDate}, {-3e9, bdtDateTime},
        {NaN, bdtTime}, {1e300, bdtSingle}, {NaN, bdtLogical}, {NaN, bdtCurrency}, {Inf, bdtCurrency},
    };
    // 3e9 lies outside the signed 32-bit range that ends at 2,147,483,647, so a float is refused
    // where an integer source would have been cut to its low bits.
    for (const auto& c : failing) EXPECT_EQ(30051, ErrorOf([&] { Value(bdtFloat, c.value, c.to); })) << c.value << " to " << QUVBaseTypeName(c.to);
}

TEST(QUVConvertValue, DateAndTimeSources) {
    const std::int32_t d = Day2024_01_31;
    EXPECT_EQ("31/01/2024", Value(bdtDate, d, bdtString).Ansi());
    EXPECT_EQ(u"31/01/2024", Value(bdtDate, d, bdtWideChar).Wide());
    EXPECT_EQ(d, Value(bdtDate, d, bdtLargeInt).Int(bdtLargeInt));
    EXPECT_EQ(static_cast<double>(d), Value(bdtDate, d, bdtFloat).Float(bdtFloat));
    // A day number of this era is about 739,000, far below the milliseconds in a day, so the
    // remainder is the day number itself.
    EXPECT_EQ(d % QUVMSecsPerDay, Value(bdtDate, d, bdtTime).Int(bdtTime));
    EXPECT_EQ(d, Value(bdtDate, d, bdtDateTime).Stamp().Date);
    EXPECT_EQ(-1, Value(bdtDate, d, bdtLogical).Int(bdtLogical));

    const Result empty = Value(bdtDate, QUVEmptyDate, bdtString);
    EXPECT_EQ("", empty.Ansi());
    // An empty date converts to text holding just the terminator, hence size 1. Day 0 is not the
    // empty date and raises.
    EXPECT_EQ(1, empty.size);
    EXPECT_EQ(0, Value(bdtDate, QUVEmptyDate, bdtLogical).Int(bdtLogical));
    EXPECT_EQ(30051, ErrorOf([] { Value(bdtDate, 0, bdtString); })); // before 0001-01-01

    // Midnight as a bare time counts as no value and gives empty text rather than 12:00:00 AM.
    EXPECT_EQ("", Value(bdtTime, 0, bdtString).Ansi());
    EXPECT_EQ("12:00:00 PM", Value(bdtTime, 43200000, bdtString).Ansi());
    EXPECT_EQ(43200000, Value(bdtTime, 43200000, bdtDate).Int(bdtDate));
    // A time has no day of its own, so the stamp gets QUVEmptyDate instead of day 0.
    EXPECT_EQ(QUVEmptyDate, Value(bdtTime, 5, bdtDateTime).Stamp().Date);
    EXPECT_EQ(0, Value(bdtTime, 0, bdtLogical).Int(bdtLogical));

    auto stamp = [](std::int32_t day, std::int32_t ms) {
        std::uint8_t raw[8];
        rtl::StoreI32(raw, 0, day);
        rtl::StoreI32(raw, 4, ms);
        // A plain array cannot be returned, so its bytes are copied into a std::array and handed
        // back by value.
        return std::to_array(raw);
    };
    const auto noon = stamp(d, 43200000);
    for (QUVBaseDataType t : {bdtSingle, bdtFloat, bdtExtended, bdtCurrency})
        EXPECT_EQ(d + 0.5L, Convert(noon.data(), -1, bdtDateTime, t).Float(t)) << QUVBaseTypeName(t);
    EXPECT_EQ("31/01/2024 12:00:00 PM", Convert(noon.data(), -1, bdtDateTime, bdtString).Ansi());
    EXPECT_EQ(d, Convert(noon.data(), -1, bdtDateTime, bdtInteger).Int(bdtInteger));
    EXPECT_EQ(d, Convert(noon.data(), -1, bdtDateTime, bdtDate).Int(bdtDate));
    EXPECT_EQ(43200000, Convert(noon.data(), -1, bdtDateTime, bdtTime).Int(bdtTime));
    // A midnight time is left out of the text. The temporary array lives until the end of the full
    // expression, long enough for Convert to read it.
    EXPECT_EQ("31/01/2024", Convert(stamp(d, 0).data(), -1, bdtDateTime, bdtString).Ansi());
    // The empty date contributes 0 to the number, leaving just the half day.
    EXPECT_EQ(0.5, Convert(stamp(QUVEmptyDate, 43200000).data(), -1, bdtDateTime, bdtFloat).Float(bdtFloat));

    // Without a date part the text is the time alone.
    EXPECT_EQ("", Convert(stamp(QUVEmptyDate, 0).data(), -1, bdtDateTime, bdtString).Ansi());
    EXPECT_EQ("6:00:00 AM", Convert(stamp(QUVEmptyDate, 21600000).data(), -1, bdtDateTime, bdtString).Ansi());
    EXPECT_EQ(0, Convert(stamp(QUVEmptyDate, 0).data(), -1, bdtDateTime, bdtLogical).Int(bdtLogical));
    // A stamp is false only when it has neither date nor time; a single millisecond is enough to
    // make it true.
    EXPECT_EQ(-1, Convert(stamp(QUVEmptyDate, 1).data(), -1, bdtDateTime, bdtLogical).Int(bdtLogical));
}

TEST(QUVConvertValue, LogicalAndCurrencySources) {
    EXPECT_EQ("True", Value<std::int16_t>(bdtLogical, -1, bdtString).Ansi());
    EXPECT_EQ("False", Value<std::int16_t>(bdtLogical, 0, bdtChar).Ansi());
    EXPECT_EQ(u"True", Value<std::int16_t>(bdtLogical, 5, bdtWideString).Wide());
    // Any nonzero logical becomes 1 as a number, so both 5 and -1 give 1. Logical to logical
    // copies the raw value, which is why 5 survives below.
    EXPECT_EQ(1, Value<std::int16_t>(bdtLogical, 5, bdtInteger).Int(bdtInteger));
    EXPECT_EQ(1.0L, Value<std::int16_t>(bdtLogical, -1, bdtExtended).Float(bdtExtended));
    EXPECT_EQ(5, Value<std::int16_t>(bdtLogical, 5, bdtLogical).Int(bdtLogical));
    for (QUVBaseDataType t : {bdtCurrency, bdtDate, bdtTime, bdtDateTime, bdtBlob})
        EXPECT_EQ(30052, ErrorOf([&] { Value<std::int16_t>(bdtLogical, -1, t); })) << QUVBaseTypeName(t);

    EXPECT_EQ("1.2346", Value(bdtCurrency, 1.23456, bdtString).Ansi());
    // 0.03125 x 10,000 is 312.5, which goes down to the even 312; 0.09375 gives 937.5, which goes
    // up to the even 938.
    EXPECT_EQ("0.0312", Value(bdtCurrency, 0.03125, bdtString).Ansi()); // x 10,000 ties to even
    EXPECT_EQ("0.0938", Value(bdtCurrency, 0.09375, bdtString).Ansi());
    EXPECT_EQ("12,5", Value(bdtCurrency, 12.5, bdtString, Comma()).Ansi());
    EXPECT_EQ(2, Value(bdtCurrency, 2.9, bdtInteger).Int(bdtInteger));
    EXPECT_EQ(-2, Value(bdtCurrency, -2.9, bdtSmallInt).Int(bdtSmallInt));
    // Rounding to four decimals happens when currency becomes text; floats and currency itself
    // receive the unrounded number.
    EXPECT_EQ(1.23456, Value(bdtCurrency, 1.23456, bdtFloat).Float(bdtFloat));
    EXPECT_EQ(1.23456, Value(bdtCurrency, 1.23456, bdtCurrency).Float(bdtCurrency));
    EXPECT_EQ(static_cast<float>(1.23456), Value(bdtCurrency, 1.23456, bdtSingle).Float(bdtSingle));
    EXPECT_EQ(-1, Value(bdtCurrency, 0.01, bdtLogical).Int(bdtLogical));
    EXPECT_EQ(30051, ErrorOf([] { Value(bdtCurrency, 1e300, bdtString); }));
    for (QUVBaseDataType t : {bdtDate, bdtTime, bdtDateTime, bdtBlob})
        EXPECT_EQ(30052, ErrorOf([&] { Value(bdtCurrency, 1.0, t); })) << QUVBaseTypeName(t);
}

TEST(QUVConvertValue, PairsWithoutConversion) {
    // One buffer serves each source type: it reads as the text "42" and is zero-filled to 16
    // bytes, more than the ten of an extended value.
    const std::uint8_t raw[16] = {'4', '2', 0};
    // Codes 0 and 25 lie just outside the named base types, so the loops also cover unknown codes
    // on either side.
    for (QUVBaseDataType from = 0; from <= 25; ++from)
        for (QUVBaseDataType to = 0; to <= 25; ++to) {
            const bool text = QUVIsStringType(from) || from == bdtMemo || from == bdtWideMemo;
            // Spells out the pairs without a conversion. Blob is reachable from text and memo
            // sources alone, and memo and byte types are never targets.
            const bool none = from == 0 || from == bdtBlob || from == bdtBytes || from == bdtVarBytes || from == 25 || to == 0 ||
                              to == bdtMemo || to == bdtWideMemo || to == bdtBytes || to == bdtVarBytes || to == 25 ||
                              (to == bdtBlob && !text) || (from == bdtLogical && (QUVIsDateTimeType(to) || to == bdtCurrency)) ||
                              (from == bdtCurrency && QUVIsDateTimeType(to));
            const std::int32_t code = ErrorOf([&] { Convert(raw, 2, from, to); });
            if (none) EXPECT_EQ(30052, code) << int(from) << " to " << int(to);
            else EXPECT_NE(30052, code) << int(from) << " to " << int(to);
        }
    std::string message;
    EXPECT_EQ(30052, ErrorOf([&] { Convert(raw, 2, bdtBlob, bdtString); }, &message));
    EXPECT_EQ("Cannot cast from 'BLOB' to 'STRING' - Native error: 30052", message);
    EXPECT_EQ(30052, ErrorOf([] { Value(bdtInteger, 1, bdtBlob); }));

    // QUVConvertBuffer is the same conversion without the size.
    std::int32_t v = 42;
    TQUVMemoryHolder b(QUVConvertBuffer(&v, -1, bdtInteger, bdtString));
    EXPECT_STREQ("42", reinterpret_cast<const char*>(b.get()));
}
