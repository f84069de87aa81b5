// Data types: the base type codes (how a value is held), the advanced type
// codes (what a column is declared as), the SQL type table that ties them to
// SQL type names and the data-access layer's field types, and the type-family
// tests. The codes are stored in table metadata and must not change. Also
// stored dates and times, the fixed literal forms of dates and times, and
// LIKE pattern matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FieldType.h"
#include "FormatSettings.h"

using QUVBaseDataType = std::uint8_t;
using QUVAdvancedDataType = std::uint8_t;

// Base data types.
inline constexpr QUVBaseDataType bdtUnknown = 0;  // only a Null value is untyped
inline constexpr QUVBaseDataType bdtChar = 1;
inline constexpr QUVBaseDataType bdtWideChar = 2;
inline constexpr QUVBaseDataType bdtString = 3;
inline constexpr QUVBaseDataType bdtWideString = 4;
inline constexpr QUVBaseDataType bdtShortInt = 5;
inline constexpr QUVBaseDataType bdtSmallInt = 6;
inline constexpr QUVBaseDataType bdtInteger = 7;
inline constexpr QUVBaseDataType bdtLargeInt = 8;
inline constexpr QUVBaseDataType bdtByte = 9;
inline constexpr QUVBaseDataType bdtWord = 10;
inline constexpr QUVBaseDataType bdtCardinal = 11;
inline constexpr QUVBaseDataType bdtSingle = 12;
inline constexpr QUVBaseDataType bdtFloat = 13;
inline constexpr QUVBaseDataType bdtExtended = 14;
inline constexpr QUVBaseDataType bdtDate = 15;
inline constexpr QUVBaseDataType bdtTime = 16;
inline constexpr QUVBaseDataType bdtDateTime = 17;
inline constexpr QUVBaseDataType bdtBlob = 18;
inline constexpr QUVBaseDataType bdtMemo = 19;
inline constexpr QUVBaseDataType bdtWideMemo = 20;
inline constexpr QUVBaseDataType bdtLogical = 21;
inline constexpr QUVBaseDataType bdtCurrency = 22;
inline constexpr QUVBaseDataType bdtBytes = 23;
inline constexpr QUVBaseDataType bdtVarBytes = 24;

// Advanced data types.
inline constexpr QUVAdvancedDataType adtChar = 1;
inline constexpr QUVAdvancedDataType adtString = 2;
inline constexpr QUVAdvancedDataType adtWideChar = 3;
inline constexpr QUVAdvancedDataType adtWideString = 4;
inline constexpr QUVAdvancedDataType adtShortInt = 5;
inline constexpr QUVAdvancedDataType adtSmallInt = 6;
inline constexpr QUVAdvancedDataType adtInteger = 7;
inline constexpr QUVAdvancedDataType adtLargeInt = 8;
inline constexpr QUVAdvancedDataType adtByte = 9;
inline constexpr QUVAdvancedDataType adtWord = 10;
inline constexpr QUVAdvancedDataType adtCardinal = 11;
inline constexpr QUVAdvancedDataType adtAutoinc = 12;
inline constexpr QUVAdvancedDataType adtAutoincShortInt = 13;
inline constexpr QUVAdvancedDataType adtAutoincSmallInt = 14;
inline constexpr QUVAdvancedDataType adtAutoincInteger = 15;
inline constexpr QUVAdvancedDataType adtAutoincLargeInt = 16;
inline constexpr QUVAdvancedDataType adtAutoincByte = 17;
inline constexpr QUVAdvancedDataType adtAutoincWord = 18;
inline constexpr QUVAdvancedDataType adtAutoincCardinal = 19;
inline constexpr QUVAdvancedDataType adtSingle = 20;
inline constexpr QUVAdvancedDataType adtFloat = 21;
inline constexpr QUVAdvancedDataType adtExtended = 22;
inline constexpr QUVAdvancedDataType adtLogical = 23;
inline constexpr QUVAdvancedDataType adtCurrency = 24;
inline constexpr QUVAdvancedDataType adtDate = 25;
inline constexpr QUVAdvancedDataType adtTime = 26;
inline constexpr QUVAdvancedDataType adtDateTime = 27;
inline constexpr QUVAdvancedDataType adtTimeStamp = 28;
inline constexpr QUVAdvancedDataType adtBytes = 29;
inline constexpr QUVAdvancedDataType adtVarBytes = 30;
inline constexpr QUVAdvancedDataType adtBlob = 31;
inline constexpr QUVAdvancedDataType adtGraphic = 32;
inline constexpr QUVAdvancedDataType adtMemo = 33;
inline constexpr QUVAdvancedDataType adtFormattedMemo = 34;
inline constexpr QUVAdvancedDataType adtWideMemo = 35;
inline constexpr QUVAdvancedDataType adtGuid = 36;

// One row of the SQL type table.
struct TSQLFieldType {
    std::string_view Name;  // upper case
    QUVAdvancedDataType AdvancedType;
    QUVBaseDataType BaseType;
    rtl::TFieldType FieldType;
};

inline constexpr int QUVSQLFieldTypeCount = 62;

// Rows in table order (row 1 at index 0). Lookups scan from the start and take
// the first match, so a synonym listed after its main name never answers a
// lookup by code; some names occur more than once, once per field type.
extern const TSQLFieldType QUVSQLFieldTypes[QUVSQLFieldTypeCount];

// 0 when no row has the code.
QUVBaseDataType QUVAdvancedToBaseType(QUVAdvancedDataType advanced);
QUVAdvancedDataType QUVBaseToAdvancedType(QUVBaseDataType base);
// Raises 30289 "Unknown DataType: '%s'" (the ordinal in decimal) when no row has the field type.
QUVAdvancedDataType QUVFieldTypeToAdvancedType(std::uint8_t fieldType);
// ftUnknown when no row has the code.
rtl::TFieldType QUVAdvancedTypeToFieldType(QUVAdvancedDataType advanced);
// "Unknown" when no row has the code. The base name is the one every
// conversion, comparison and arithmetic message shows.
std::string_view QUVAdvancedTypeName(QUVAdvancedDataType advanced);
std::string_view QUVBaseTypeName(QUVBaseDataType base);

// Type-family tests on base codes.
constexpr bool QUVIsStringType(QUVBaseDataType t) { return t >= bdtChar && t <= bdtWideString; }
constexpr bool QUVIsWideStringType(QUVBaseDataType t) { return t == bdtWideChar || t == bdtWideString; }
constexpr bool QUVIsNumericType(QUVBaseDataType t) {
    return (t >= bdtShortInt && t <= bdtExtended) || t == bdtCurrency;
}
constexpr bool QUVIsDateTimeType(QUVBaseDataType t) { return t >= bdtDate && t <= bdtDateTime; }
constexpr bool QUVIsBlobType(QUVBaseDataType t) { return t >= bdtBlob && t <= bdtWideMemo; }

// Type-family tests on advanced codes.
constexpr bool QUVIsStringAdvancedType(QUVAdvancedDataType t) {
    return (t >= adtChar && t <= adtWideString) || t == adtGuid;
}
constexpr bool QUVIsWideStringAdvancedType(QUVAdvancedDataType t) { return t == adtWideChar || t == adtWideString; }
constexpr bool QUVIsBytesAdvancedType(QUVAdvancedDataType t) { return t == adtBytes || t == adtVarBytes; }
constexpr bool QUVIsAutoincAdvancedType(QUVAdvancedDataType t) {
    return t >= adtAutoinc && t <= adtAutoincCardinal;
}
constexpr bool QUVIsBlobAdvancedType(QUVAdvancedDataType t) { return t >= adtBlob && t <= adtWideMemo; }
// The types declared with a length; GUID has a fixed length.
constexpr bool QUVIsSizedAdvancedType(QUVAdvancedDataType t) {
    return (t >= adtChar && t <= adtWideString) || QUVIsBytesAdvancedType(t);
}
// The types an expression may be cast to.
constexpr bool QUVIsCastTargetAdvancedType(QUVAdvancedDataType t) {
    return (t >= adtChar && t <= adtTimeStamp) || (t >= adtMemo && t <= adtWideMemo);
}

// ---------------------------------------------------------------------------
// Stored dates and times
//
// DATE: int32 day number, 0001-01-01 = day 1 (1899-12-30 = day 693594).
// TIME: int32 milliseconds since midnight.
// DATETIME: a DATE followed by a TIME (8 bytes).

// The day number that marks an absent date part.
inline constexpr std::int32_t QUVEmptyDate = INT32_MIN;
inline constexpr std::int32_t QUVDateDelta = 693594;
inline constexpr std::int32_t QUVMSecsPerDay = 86400000;

struct TQUVTimeStamp {
    std::int32_t Date;
    std::int32_t Time;
};

// The translations truncate a platform date-time toward zero and keep the
// sign of its fraction: -1.25 is day 693593 and -21,600,000 milliseconds.
double QUVDateToDateTime(std::int32_t day);
// Raises rtl::EInvalidOp for NaN and infinities, rtl::EIntOverflow when the
// day number does not fit 32 bits.
std::int32_t QUVDateTimeToDate(double value);
double QUVTimeToDateTime(std::int32_t milliseconds);
// Rounded to the millisecond, ties to even; a time that rounds to a whole
// day is midnight (0). Raises rtl::EInvalidOp for NaN and infinities.
std::int32_t QUVDateTimeToTime(double value);
double QUVTimeStampToDateTime(TQUVTimeStamp timeStamp);
// As QUVDateTimeToDate and QUVDateTimeToTime, except that a time that rounds
// to a whole day moves the timestamp to midnight of the following day.
TQUVTimeStamp QUVDateTimeToTimeStamp(double value);

// ---------------------------------------------------------------------------
// Literal dates and times: fixed-width digit groups, year first, any one
// non-digit character between groups ("2024-01-31", "2024/01/31 13:45:00").

// Reads the digits from `position` (1-based), then steps over the character
// that ended them. True when exactly `digitCount` digits were read; `value`
// is set only then.
bool QUVReadDigitGroup(std::string_view text, std::int32_t digitCount, std::uint16_t& value, std::int32_t& position);

// False for text of the wrong shape. A field out of range (month 13, hour 24,
// February 30) raises the platform's rtl::EConvertError instead.
bool QUVStrToDate(std::string_view text, double& dateTime);
bool QUVStrToTime(std::string_view text, double& dateTime);
bool QUVStrToDateTime(std::string_view text, double& dateTime);

// ---------------------------------------------------------------------------
// LIKE: "%" matches any run of characters (also none, also at the end of the
// text), "_" any one character, the escape character (when used) makes the
// next pattern character literal; other characters match by value, compared
// case-folded when case is ignored (narrow text through its UTF-16 form).
// Texts end at their first zero character. Time grows with text length times
// pattern length.

bool QUVLikeMatch(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase);
bool QUVWideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool useEscape, char16_t escapeChar, bool ignoreCase);

// One piece of a LIKE pattern as it is read.
template <typename Char>
struct TQUVLikeToken {
    enum Kind : std::uint8_t { AnyRun, AnyOne, Literal, Nothing } kind; // Nothing: a trailing escape, matches no character
    Char ch;
};

// A narrow LIKE pattern read once and matched against text after text (a
// filter row after row), by the rules of QUVLikeMatch. A pattern of literal
// characters and "%" only is matched by searching for its literal runs.
class TQUVLikePattern {
public:
    // Reads the pattern unless it is the one read last, with the same
    // escape and case rule.
    void Use(std::string_view pattern, bool useEscape, char escapeChar, bool ignoreCase);
    bool Matches(std::string_view text) const;

private:
    bool read_ = false;
    std::string pattern_;
    bool useEscape_ = false;
    char escapeChar_ = 0;
    bool ignoreCase_ = false;
    std::vector<TQUVLikeToken<char>> tokens_;
    // Literals and "%" only: the literal runs, the first tied to the text's
    // start and the last to its end (a pattern without "%" is one run tied to both).
    bool runsOnly_ = false;
    std::vector<std::string> runs_;
};

// ---------------------------------------------------------------------------
// Value conversions between base types

// Converts the raw value at `source` (its value form) into a new block of the
// engine memory manager holding the value in `targetType`; `resultSize` is the
// block's size (character results include their terminator). The caller owns
// the block. `sourceSize` counts the bytes of a MEMO or WIDEMEMO source; -1
// reads text up to its terminator. Text in and out follows `settings`, except
// that text read as a float always takes "." as its decimal separator.
// Raises 30051 "Cannot cast from '%s' to '%s'" when the value does not convert
// (text that does not parse, a value outside the target's range, NaN where a
// number must be whole or a truth value), 30052 when the pair has no conversion.
void* QUVConvertValue(const void* source, std::int32_t sourceSize, QUVBaseDataType sourceType, std::int32_t& resultSize,
                      QUVBaseDataType targetType, const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
void* QUVConvertBuffer(const void* source, std::int32_t sourceSize, QUVBaseDataType sourceType, QUVBaseDataType targetType,
                       const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
