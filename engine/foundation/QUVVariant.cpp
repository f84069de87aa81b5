/*
 * Holds one nullable, typed value as a raw byte block and converts, compares, calculates and
 * streams it. The typed setters pass through SetTypedValue and the getters through GetTypedValue,
 * which call QUVConvertValue when the type held differs from the type asked for. Add, Multiply and
 * Divide lead into Calculate, which picks a result type from ResultTypes, converts this value and
 * hands over to a step for that type. Comparison goes through CompareSized, which brings operands
 * of different types, integers aside, to a common one. Type, size, null flag and ownership flag
 * describe the block at data_, so they have to change together.
 */
#include "QUVVariant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "Collation.h"
#include "Extended.h"
#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVStreams.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"
#include "QUVFoundationErrors.h"

namespace {

// Result types for arithmetic, row A, column B, both 1..24; 0 = none.
constexpr QUVBaseDataType ResultTypes[24][24] = {
    { 1,  2,  3,  4,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,  1,  2,  1,  1,  0,  0},  // CHAR
    { 2,  2,  2,  4,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  0,  2,  2,  2,  2,  0,  0},  // WIDECHAR
    { 3,  2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  0,  3,  4,  3,  3,  0,  0},  // STRING
    { 4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4,  0,  0},  // WIDESTRING
    { 1,  2,  3,  4,  5,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  5, 22,  0,  0},  // SHORTINT
    { 1,  2,  3,  4,  6,  6,  7,  8,  6, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  6, 22,  0,  0},  // SMALLINT
    { 1,  2,  3,  4,  7,  7,  7,  8,  7,  7,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  7, 22,  0,  0},  // INTEGER
    { 1,  2,  3,  4,  8,  8,  8,  8,  8,  8,  8, 12, 13, 14, 15, 16, 17,  0,  0,  0,  8, 22,  0,  0},  // LARGEINT
    { 1,  2,  3,  4,  6,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0,  9, 22,  0,  0},  // BYTE
    { 1,  2,  3,  4,  7,  7,  7,  8, 10, 10, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 10, 22,  0,  0},  // WORD
    { 1,  2,  3,  4,  8,  8,  8,  8, 11, 11, 11, 12, 13, 14, 15, 16, 17,  0,  0,  0, 11, 22,  0,  0},  // CARDINAL
    { 1,  2,  3,  4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17,  0,  0,  0, 12, 22,  0,  0},  // SINGLE
    { 1,  2,  3,  4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17,  0,  0,  0, 13, 22,  0,  0},  // FLOAT
    { 1,  2,  3,  4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17,  0,  0,  0, 14, 22,  0,  0},  // EXTENDED
    { 1,  2,  3,  4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // DATE
    { 1,  2,  3,  4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17,  0,  0,  0,  0,  0,  0,  0},  // TIME
    { 1,  2,  3,  4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17,  0,  0,  0,  0,  0,  0,  0},  // DATETIME
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // BLOB
    { 1,  2,  3,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  0,  0,  0,  0},  // MEMO
    { 2,  2,  4,  4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  0,  0,  0,  0},  // WIDEMEMO
    { 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,  0,  0,  0,  0,  0,  0, 21,  0,  0,  0},  // LOGICAL
    { 1,  2,  3,  4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14,  0,  0,  0,  0,  0,  0,  0, 22,  0,  0},  // CURRENCY
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // BYTES
    { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // VARBYTES
};

constexpr const char* UnknownTypeMessage = "Unknown DataType: '%s'";
constexpr const char* InvalidSizeMessage = "Invalid size %d for DataType '%s'";
constexpr const char* NoTerminatorMessage = "Value of DataType '%s' has no terminator";
constexpr const char* ValueIsNullMessage = "Value is Null";
constexpr const char* NotNumericMessage = "Not numeric argument in numeric operator '%s'";
constexpr const char* UnicodeMissingMessage =
    "Unicode is not supported by your Windows. Please download Microsoft Layer for Unicode on Windows 95/98/Me "
    "Systems from the Microsoft developer site and put the file \"unicows.dll\" into the application's folder.";

// Relies on the order of the type codes: SHORTINT to DATETIME are codes 5 to 17 in ResultTypes,
// while LOGICAL and CURRENCY stand apart at 21 and 22 and are named singly. A type inserted into
// that range would be taken for a fixed one.
bool IsFixedType(QUVBaseDataType t) {
    return (t >= bdtShortInt && t <= bdtDateTime) || t == bdtLogical || t == bdtCurrency;
}

bool IsAnsiText(QUVBaseDataType t) { return t == bdtChar || t == bdtString; }

// Codes 5 to 11: the signed types SHORTINT to LARGEINT, then the unsigned BYTE, WORD and CARDINAL.
bool IsIntegerType(QUVBaseDataType t) { return t >= bdtShortInt && t <= bdtCardinal; }

// Wide enough for the exact sum, product and quotient of any two integer
// values: signed and unsigned values meet here by their true values.
using TExactInteger = __int128;

// The type must have passed IsIntegerType: whatever has no case of its own is read as four
// unsigned bytes, which is right for CARDINAL alone.
TExactInteger ExactInteger(const void* value, QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return rtl::Load<std::int8_t>(value);
    case bdtSmallInt: return rtl::Load<std::int16_t>(value);
    case bdtInteger: return rtl::Load<std::int32_t>(value);
    case bdtLargeInt: return rtl::Load<std::int64_t>(value);
    case bdtByte: return rtl::Load<std::uint8_t>(value);
    case bdtWord: return rtl::Load<std::uint16_t>(value);
    default: return rtl::Load<std::uint32_t>(value);
    }
}

template <typename T>
bool InRange(TExactInteger v) {
    // Both limits widen to 128 bits before the comparison, so no sign is lost: -1 stays below the
    // minimum 0 of an unsigned T instead of wrapping to its maximum.
    return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// As in ExactInteger, the default case stands for CARDINAL, so callers pass integer types only.
bool FitsIntegerType(TExactInteger v, QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return InRange<std::int8_t>(v);
    case bdtSmallInt: return InRange<std::int16_t>(v);
    case bdtInteger: return InRange<std::int32_t>(v);
    case bdtLargeInt: return InRange<std::int64_t>(v);
    case bdtByte: return InRange<std::uint8_t>(v);
    case bdtWord: return InRange<std::uint16_t>(v);
    default: return InRange<std::uint32_t>(v);
    }
}

// Bytes per code unit of the types read up to a terminator; 0 for others.
std::int32_t TerminatedUnit(QUVBaseDataType t) {
    // BYTES and VARBYTES count as terminated too: CompareSameType hands BYTES to CompareStringA,
    // and a length of -1 makes that call scan for a zero byte.
    if (t == bdtChar || t == bdtString || t == bdtBytes || t == bdtVarBytes) return 1;
    if (QUVIsWideStringType(t)) return 2;
    return 0;
}

// Whether a value of the type may have `size` bytes.
bool SizeFitsType(QUVBaseDataType type, std::int32_t size) {
    if (type == bdtUnknown || type > bdtVarBytes || size < 0) return false;
    // A fixed type takes its exact size and no other. Later reads load the full width without
    // looking at dataSize_, so an INTEGER of 2 bytes would be read past its end.
    if (IsFixedType(type)) return size == DataTypeSize(type, 0);
    // Terminated text needs room for at least the terminator and a whole number of units: for wide
    // text 0, 1 and 5 bytes are refused, 2 and 6 are accepted.
    if (const std::int32_t unit = TerminatedUnit(type)) return size >= unit && size % unit == 0;
    // What is left, such as BLOB and MEMO, may have any size, zero included; only WIDEMEMO must be
    // even.
    return type != bdtWideMemo || size % 2 == 0;
}

// Whether a value read up to its terminator finds one inside its bytes.
bool HasTerminator(QUVBaseDataType type, const void* data, std::int32_t size) {
    const std::int32_t unit = TerminatedUnit(type);
    if (unit == 1) return std::memchr(data, 0, static_cast<std::size_t>(size)) != nullptr;
    if (unit == 2) {
        // Steps by whole units, so two zero bytes that belong to different characters are no
        // terminator: the bytes 41 00 00 41 are the units 0x0041 and 0x4100, and the search fails.
        for (std::int32_t i = 0; i + 1 < size; i += 2)
            if (rtl::LoadU16(data, static_cast<std::size_t>(i)) == 0) return true;
        return false;
    }
    // Types that are not read up to a terminator pass without a look at their bytes.
    return true;
}


// The text up to its terminator, of at most `units` code units (-1: no limit).
std::u16string WideTextOf(const void* data, std::int32_t units) {
    std::u16string text;
    // With units at -1 nothing but a zero unit ends the loop, so the data must then be terminated.
    // The index counts units and is doubled into a byte offset, and LoadU16 allows that offset at
    // any address.
    for (std::size_t i = 0; units < 0 || i < static_cast<std::size_t>(units); ++i) {
        const char16_t c = rtl::LoadU16(data, i * 2);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Meant for text types only: a type that is not wide is judged by its first byte alone. A null
// pointer counts as empty, which lets SetTypedValue accept one.
bool IsEmptyText(const void* value, QUVBaseDataType type) {
    if (!value) return true;
    if (QUVIsWideStringType(type)) return rtl::LoadU16(value) == 0;
    return *static_cast<const char*>(value) == 0;
}

// ---------------------------------------------------------------------------
// Comparison

std::uint8_t CollationResult(std::int32_t r) {
    // Callers have already refused codes outside the three CSTR results, so whatever is neither
    // less nor equal here is greater.
    return r == rtl::CSTR_LESS_THAN ? QUVCompareLess : r == rtl::CSTR_EQUAL ? QUVCompareEqual : QUVCompareGreater;
}

template <typename T>
std::uint8_t CompareOrdered(T a, T b) {
    return a < b ? QUVCompareLess : b < a ? QUVCompareGreater : QUVCompareEqual;
}

// NaN has one place: after every number, equal to itself.
template <typename T>
std::uint8_t CompareFloats(T a, T b) {
    // NaN has to be settled first. It fails both tests in CompareOrdered, which would then report
    // it equal to every number and leave sorting without a consistent order.
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return nanA && nanB ? QUVCompareEqual : nanA ? QUVCompareGreater : QUVCompareLess;
    return CompareOrdered(a, b);
}

template <typename T>
std::uint8_t CompareLoaded(const void* a, const void* b) {
    return CompareOrdered(rtl::Load<T>(a), rtl::Load<T>(b));
}

// Both operands must already hold the given type and must not be null pointers. Length, ignoreCase
// and locale matter for text only; a length of -1 reads each text up to its terminator.
std::uint8_t CompareSameType(const void* a, const void* b, QUVBaseDataType type, std::int32_t length, bool ignoreCase,
                             std::int32_t locale) {
    // SORT_STRINGSORT makes hyphen and apostrophe sort like other symbols; the default word sort
    // would give them a special, lower weight.
    const std::uint32_t flags = rtl::SORT_STRINGSORT | (ignoreCase ? rtl::NORM_IGNORECASE : 0);
    switch (type) {
    case bdtChar:
    case bdtString:
    case bdtBytes: {
        const std::int32_t r = rtl::CompareStringA(static_cast<std::uint32_t>(locale), flags,
                                                   static_cast<const char*>(a), length, static_cast<const char*>(b),
                                                   length);
        // CompareString returns 0 when it fails. Without this check CollationResult would turn
        // that failure into a greater result.
        if (r < rtl::CSTR_LESS_THAN || r > rtl::CSTR_GREATER_THAN)
            throw EQUVException(QUVErrVariantCompareSameTypeUnknownReturn, "Unknown return code: %d", {r});
        return CollationResult(r);
    }
    case bdtWideChar:
    case bdtWideString: {
        // Engine blocks and record buffers hold wide text at any address.
        const std::u16string textA = WideTextOf(a, length), textB = WideTextOf(b, length);
        // The sizes are passed explicitly because WideTextOf has already cut both texts to the
        // length limit or the terminator.
        const std::int32_t r = QUVCompareStringW(static_cast<std::uint32_t>(locale), flags, textA.c_str(),
                                                 static_cast<std::int32_t>(textA.size()), textB.c_str(),
                                                 static_cast<std::int32_t>(textB.size()));
        if (r < rtl::CSTR_LESS_THAN || r > rtl::CSTR_GREATER_THAN) throw EQUVException(QUVErrVariantCompareSameTypeUnicodeSupported, UnicodeMissingMessage);
        return CollationResult(r);
    }
    case bdtShortInt: return CompareLoaded<std::int8_t>(a, b);
    case bdtSmallInt: return CompareLoaded<std::int16_t>(a, b);
    // DATE is a day number and TIME a count of milliseconds, both stored as a signed 32-bit
    // integer, so they order like INTEGER.
    case bdtInteger:
    case bdtDate:
    case bdtTime: return CompareLoaded<std::int32_t>(a, b);
    case bdtLargeInt: return CompareLoaded<std::int64_t>(a, b);
    case bdtByte: return CompareLoaded<std::uint8_t>(a, b);
    case bdtWord: return CompareLoaded<std::uint16_t>(a, b);
    case bdtCardinal: return CompareLoaded<std::uint32_t>(a, b);
    case bdtSingle: return CompareFloats(rtl::Load<float>(a), rtl::Load<float>(b));
    case bdtFloat:
    case bdtCurrency: return CompareFloats(rtl::LoadF64(a), rtl::LoadF64(b));
    case bdtExtended: return CompareFloats(rtl::LoadExtended(a), rtl::LoadExtended(b));
    // The day number sits in the first four bytes and the milliseconds in the next four. Time
    // decides only between equal days: day 10 at 5000 ms is below day 11 at 0 ms.
    case bdtDateTime: {
        const std::uint8_t days = CompareLoaded<std::int32_t>(a, b);
        if (days != QUVCompareEqual) return days;
        return CompareOrdered(rtl::LoadI32(a, 4), rtl::LoadI32(b, 4));
    }
    // Any value but zero is true, so a stored 1 and a stored -1 compare equal, and false sorts
    // before true.
    case bdtLogical: return CompareOrdered(rtl::LoadI16(a) != 0, rtl::LoadI16(b) != 0);
    }
    // Reached by types without an order here, such as BLOB and VARBYTES. MEMO and WIDEMEMO get
    // past CompareSized only in their converted form.
    throw EQUVException(QUVErrVariantCompareSameTypeUnknownDataType, UnknownTypeMessage, {QUVBaseTypeName(type)});
}

// QUVCompareValues with the sizes of the two values where they are known
// (-1 otherwise), so that MEMO values need no terminator.
std::uint8_t CompareSized(const void* a, std::int32_t aSize, const void* b, std::int32_t bSize, QUVBaseDataType aType,
                          QUVBaseDataType bType, bool aNull, bool bNull, std::int32_t length, bool ignoreCase,
                          std::int32_t locale) {
    // Nulls are settled before the types are looked at, so a Null compared with a value of an
    // incompatible type yields a code and not an exception.
    if (aNull && bNull) return QUVCompareBothNull;
    if (aNull) return QUVCompareFirstNull;
    if (bNull) return QUVCompareSecondNull;
    QUVBaseDataType common = aType;
    // Two MEMO values also go through the table although their types agree, because
    // CompareSameType cannot read a MEMO. MEMO with MEMO gives CHAR, and WIDEMEMO with WIDEMEMO
    // gives WIDECHAR, so both sides are converted to terminated text.
    if (aType != bType || aType == bdtMemo || aType == bdtWideMemo) {
        common = QUVGetResultDataType(aType, bType, true);
        if (common == bdtUnknown)
            throw EQUVException(QUVErrVariantCompareSizedCannotCompare, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                {QUVBaseTypeName(aType), QUVBaseTypeName(bType)});
    }
    // A null pointer whose null flag is not set is a caller's mistake and must stop here, before
    // the bytes are read.
    if (!a || !b) throw EQUVException(QUVErrVariantCompareSizedValueNull, ValueIsNullMessage);
    // Integers of different widths and signs compare by their true values, so
    // that -1 is below WORD 1 whichever side it stands on.
    if (IsIntegerType(aType) && IsIntegerType(bType))
        return CompareOrdered(ExactInteger(a, aType), ExactInteger(b, bType));
    // The holders own the converted blocks that a and b may point into from here on, so they have
    // to live until CompareSameType returns. They also free the blocks if it throws.
    TQUVMemoryHolder convertedA, convertedB;
    std::int32_t size = 0;
    // Only the side that differs from the common type is converted: for INTEGER against FLOAT the
    // table gives FLOAT, so the FLOAT operand is read where it lies.
    if (aType != common) {
        convertedA = TQUVMemoryHolder(QUVConvertValue(a, aSize, aType, size, common));
        a = convertedA.get();
    }
    if (bType != common) {
        convertedB = TQUVMemoryHolder(QUVConvertValue(b, bSize, bType, size, common));
        b = convertedB.get();
    }
    return CompareSameType(a, b, common, length, ignoreCase, locale);
}

// ---------------------------------------------------------------------------
// Arithmetic

// Checked integer arithmetic in T: a result outside T raises the integer
// overflow error, an integer division by zero the division error.
template <typename T>
T IntegerResult(bool add, bool multiply, T a, T b) {
    T r{};
    if (add) {
        // The builtin reports whether the exact sum fits T. Testing the result afterwards would be
        // too late, as signed overflow is undefined.
        if (__builtin_add_overflow(a, b, &r)) throw rtl::EIntOverflow();
    } else if (multiply) {
        if (__builtin_mul_overflow(a, b, &r)) throw rtl::EIntOverflow();
    } else {
        if (b == 0) throw rtl::EDivByZero();
        // The one signed quotient that does not fit: for an 8-bit T, -128 / -1 is 128 while the
        // maximum is 127. For 32 and 64 bits the division itself would already be undefined.
        if constexpr (std::is_signed_v<T>)
            if (a == std::numeric_limits<T>::min() && b == T(-1)) throw rtl::EIntOverflow();
        r = static_cast<T>(a / b);
    }
    return r;
}

// The float result in extended precision with the platform's enabled
// floating-point exceptions: an undefined result raises EInvalidOp, a finite
// number divided by zero EZeroDivide. NaN operands give NaN.
long double FloatResult(bool add, bool multiply, long double a, long double b) {
    // Tested before everything else so that a NaN operand passes quietly through and raises none
    // of the errors below.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<long double>::quiet_NaN();
    if (add) {
        // Infinities of opposite sign have no defined sum; those of equal sign add up to the same
        // infinity.
        if (std::isinf(a) && std::isinf(b) && std::signbit(a) != std::signbit(b)) throw rtl::EInvalidOp();
        return a + b;
    }
    if (multiply) {
        if ((std::isinf(a) && b == 0) || (a == 0 && std::isinf(b))) throw rtl::EInvalidOp();
        return a * b;
    }
    // Has to come before the plain test for a zero divisor: 0 / 0 is an invalid operation, while 5
    // / 0 is a division by zero.
    if ((a == 0 && b == 0) || (std::isinf(a) && std::isinf(b))) throw rtl::EInvalidOp();
    if (b == 0) throw rtl::EZeroDivide();
    return a / b;
}

// The exact result of two integer values, which must fit `type`.
TExactInteger ExactIntegerResult(bool add, bool multiply, TExactInteger a, TExactInteger b, QUVBaseDataType type) {
    // No step can overflow 128 bits: the largest product, the LARGEINT minimum squared, is 2^126.
    // The range check at the end therefore sees the true result.
    TExactInteger r = 0;
    if (add) {
        r = a + b;
    } else if (multiply) {
        r = a * b;
    } else {
        if (b == 0) throw rtl::EDivByZero();
        // Integer division truncates towards zero, so -7 / 2 gives -3. The LARGEINT minimum
        // divided by -1 is 2^63 here, and the check below rejects it for LARGEINT.
        r = a / b;
    }
    if (!FitsIntegerType(r, type)) throw rtl::EIntOverflow();
    return r;
}

template <typename T>
T CheckedNegation(T v) {
    // The minimum has no positive counterpart in the same type: -(-128) is 128, which an 8-bit T
    // cannot hold.
    if (v == std::numeric_limits<T>::min()) throw rtl::EIntOverflow();
    return static_cast<T>(-v);
}

} // namespace

// ---------------------------------------------------------------------------
// Result types and comparison

QUVBaseDataType QUVGetResultDataType(QUVBaseDataType a, QUVBaseDataType b, bool forComparison) {
    // Keeps the table lookup below within bounds: its rows and columns stand for codes 1 to 24,
    // hence the subtraction of 1 there.
    if (a == bdtUnknown || a > bdtVarBytes || b == bdtUnknown || b > bdtVarBytes) return bdtUnknown;
    if (forComparison) {
        // The table turns STRING with DATE into STRING, which is right for concatenation. A
        // comparison needs the reverse, the text converted to a date, as dates written as text
        // would be ordered character by character.
        if (QUVIsStringType(a) && QUVIsDateTimeType(b)) return b;
        if (QUVIsDateTimeType(a) && QUVIsStringType(b)) return a;
    }
    return ResultTypes[a - 1][b - 1];
}

// The advanced type of an operand is kept when its base type is already the result, with the first
// operand preferred if both match. Only a result that belongs to neither is mapped back from the
// base type. 0 means that the two types do not combine.
QUVAdvancedDataType QUVGetResultAdvancedType(QUVAdvancedDataType a, QUVAdvancedDataType b, bool forComparison) {
    const QUVBaseDataType baseA = QUVAdvancedToBaseType(a);
    const QUVBaseDataType baseB = QUVAdvancedToBaseType(b);
    const QUVBaseDataType result = QUVGetResultDataType(baseA, baseB, forComparison);
    if (result == bdtUnknown) return 0;
    if (result == baseA) return a;
    if (result == baseB) return b;
    return QUVBaseToAdvancedType(result);
}

// ResultTypes is not symmetric for integers, so both orders are looked up and the wider result
// wins. SMALLINT with WORD gives WORD, but WORD with SMALLINT gives INTEGER, so the answer is
// INTEGER either way, and SMALLINT -1 + WORD 1 has a type that can hold 0.
QUVBaseDataType QUVGetArithmeticResultType(QUVBaseDataType a, QUVBaseDataType b) {
    const QUVBaseDataType result = QUVGetResultDataType(a, b, false);
    if (!IsIntegerType(a) || !IsIntegerType(b)) return result;
    const QUVBaseDataType reversed = QUVGetResultDataType(b, a, false);
    return DataTypeSize(reversed, 0) > DataTypeSize(result, 0) ? reversed : result;
}

// Chooses between the operands' advanced types as QUVGetResultAdvancedType does, but starts from
// the arithmetic result type, the same one that Calculate converts to.
QUVAdvancedDataType QUVGetArithmeticResultAdvancedType(QUVAdvancedDataType a, QUVAdvancedDataType b) {
    const QUVBaseDataType baseA = QUVAdvancedToBaseType(a);
    const QUVBaseDataType baseB = QUVAdvancedToBaseType(b);
    const QUVBaseDataType result = QUVGetArithmeticResultType(baseA, baseB);
    if (result == bdtUnknown) return 0;
    if (result == baseA) return a;
    if (result == baseB) return b;
    return QUVBaseToAdvancedType(result);
}

// The smallest signed type that holds every negated value of the unsigned one: -255 needs
// SMALLINT, -65535 needs INTEGER and -4294967295 needs LARGEINT. Negate takes its target types
// from here, so the declared type and the value produced agree.
QUVBaseDataType QUVNegatedDataType(QUVBaseDataType type) {
    switch (type) {
    case bdtByte: return bdtSmallInt;
    case bdtWord: return bdtInteger;
    case bdtCardinal: return bdtLargeInt;
    default: return type;
    }
}

// Bare pointers carry no size, so both sizes go on as -1. TQUVVariant::Compare calls CompareSized
// directly because it knows its sizes.
std::uint8_t QUVCompareValues(const void* a, const void* b, QUVBaseDataType aType, QUVBaseDataType bType, bool aNull,
                              bool bNull, std::int32_t length, bool ignoreCase, std::int32_t locale) {
    return CompareSized(a, -1, b, -1, aType, bType, aNull, bNull, length, ignoreCase, locale);
}

namespace {

// -1, 0 or 1 from a comparison code, Nulls lowest.
std::int32_t ResultOfCode(std::uint8_t code) {
    switch (code) {
    case QUVCompareLess:
    case QUVCompareFirstNull: return -1;
    case QUVCompareGreater:
    case QUVCompareSecondNull: return 1;
    // Covers equality and the case of two Nulls, which count as equal here.
    default: return 0;
    }
}

} // namespace

std::int32_t QUVCompareValuesResult(const void* a, const void* b, QUVBaseDataType aType, QUVBaseDataType bType,
                                    bool aNull, bool bNull, std::int32_t length, bool ignoreCase, std::int32_t locale) {
    return ResultOfCode(QUVCompareValues(a, b, aType, bType, aNull, bNull, length, ignoreCase, locale));
}

// The view points into the caller's bytes and is valid only as long as they are. The search stays
// within size, which must not be negative: seven bytes holding abc, a zero and three more give a
// view of 3 characters, and without a zero all seven are taken.
std::string_view QUVAnsiTextView(const void* data, std::int32_t size) {
    const auto* text = static_cast<const char*>(data);
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(size));
    return std::string_view(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                                       : static_cast<std::size_t>(size));
}

// Compares without conversion or allocation for types whose value has a fixed layout. For any
// other type it returns false and leaves result untouched, so callers must test the return value
// first. Neither pointer may be null, and Nulls have to be handled beforehand.
bool QUVCompareFixedValues(const void* a, const void* b, QUVBaseDataType type, std::int32_t& result) {
    switch (type) {
    case bdtShortInt:
    case bdtSmallInt:
    case bdtInteger:
    case bdtLargeInt:
    case bdtByte:
    case bdtWord:
    case bdtCardinal:
    case bdtDate:
    case bdtTime:
    case bdtSingle:
    case bdtFloat:
    case bdtCurrency:
    case bdtExtended:
    case bdtDateTime:
    case bdtLogical: break;
    default: return false;
    }
    // Length, case and locale are fillers here, as none of the types let through reads them.
    result = ResultOfCode(CompareSameType(a, b, type, -1, false, 0));
    return true;
}

// ---------------------------------------------------------------------------
// State

TQUVVariant::~TQUVVariant() {
    if (data_ && !dataNotOwned_) {
        try {
            QUVMemoryManager.Release(data_);
        } catch (...) {
            // A damaged guard is reported where the block is released
            // explicitly; a destructor must not throw.
        }
    }
}

// Leaves a Null of the given type. The fields are reset before the release because Release can
// throw on a damaged guard: the object is then already empty, and its destructor does not release
// the same block again.
void TQUVVariant::Clear(QUVBaseDataType dataType) {
    // A borrowed block is forgotten and not released, since it belongs to someone else.
    void* owned = dataNotOwned_ ? nullptr : data_;
    data_ = nullptr;
    dataType_ = dataType;
    dataSize_ = 0;
    dataNotOwned_ = false;
    nullFlag_ = 255;
    if (owned) QUVMemoryManager.Release(owned);
}

// Tells whether a pointer lies inside the block that this value would release. A source that
// points there must be copied before Clear, or it would be read after its release.
bool TQUVVariant::OwnsBytesAt(const void* p) const {
    if (!data_ || dataNotOwned_ || !p) return false;
    // Compared as integers because ordering pointers into unrelated blocks is unspecified. The
    // range excludes its end: a block of 8 bytes at address 100 owns 100 to 107.
    const auto at = reinterpret_cast<std::uintptr_t>(p), start = reinterpret_cast<std::uintptr_t>(data_);
    return at >= start && at - start < static_cast<std::uintptr_t>(dataSize_);
}

void TQUVVariant::CheckNotNull() const {
    if (IsNull()) throw EQUVException(QUVErrVariantCheckNotNullValueNull, ValueIsNullMessage);
}

// Takes over a finished block. The holder keeps owning it until Clear has returned, so an
// exception from there does not leak it. Size and type must describe the block, as nothing is
// checked here.
void TQUVVariant::TakeBlock(TQUVMemoryHolder block, std::int32_t size, QUVBaseDataType dataType) {
    Clear(dataType);
    data_ = block.release();
    dataSize_ = size;
    nullFlag_ = 0;
}

// Leaves this value as it is and returns a separate block, so a failed conversion costs nothing.
// The size held is passed along for types that have no terminator.
TQUVMemoryHolder TQUVVariant::Converted(QUVBaseDataType target, std::int32_t& resultSize) const {
    return TQUVMemoryHolder(QUVConvertValue(data_, dataSize_, dataType_, resultSize, target));
}

// Changes the type whatever the value: where ConvertTo would throw, the value is dropped and a
// Null of the new type remains.
void TQUVVariant::SetDataType(QUVBaseDataType dataType) {
    if (IsNull()) {
        if (data_) Clear(dataType);
        else dataType_ = dataType;
        return;
    }
    try {
        ConvertTo(dataType);
    } catch (const std::exception&) {
        Clear(dataType);
    }
}

// Unlike SetDataType this lets a failed conversion escape. The new block is complete before
// TakeBlock replaces the old one, so the value and its type survive the exception.
void TQUVVariant::ConvertTo(QUVBaseDataType dataType) {
    if (dataType == dataType_) return;
    if (IsNull()) {
        Clear(dataType);
        return;
    }
    std::int32_t size = 0;
    // A MEMO holds only its characters while a STRING counts its terminator, so a MEMO of 5 bytes
    // becomes a STRING of 6.
    if (dataType_ == bdtMemo && dataType == bdtString) {
        // The text gains its terminator in place.
        size = dataSize_ + 1;
        TQUVMemoryHolder block(size, true);
        std::memcpy(block.get(), data_, static_cast<std::size_t>(dataSize_));
        TakeBlock(std::move(block), size, bdtString);
        return;
    }
    TQUVMemoryHolder block = Converted(dataType, size);
    TakeBlock(std::move(block), size, dataType);
}

void TQUVVariant::Assign(const TQUVVariant& source, bool copy) {
    if (&source == this) return;
    // The source may share this value's own block. Clear below would release those bytes under it,
    // so sharing turns into a copy.
    if (OwnsBytesAt(source.data_)) copy = true;
    // Saves an allocation when the sizes match. Only an owned block may be overwritten; writing to
    // a borrowed one would change its owner's data.
    if (copy && !source.IsNull() && data_ && !dataNotOwned_ && dataSize_ == source.dataSize_) {
        // A value of the size held goes into the block already owned.
        std::memmove(data_, source.data_, static_cast<std::size_t>(source.dataSize_));
        dataType_ = source.dataType_;
        nullFlag_ = source.nullFlag_;
        return;
    }
    // The copy is made before Clear. If the allocation fails this value is unchanged, and a source
    // that lies in the old block is read while that block still exists.
    TQUVMemoryHolder block;
    if (copy && !source.IsNull()) {
        block = TQUVMemoryHolder(source.dataSize_);
        std::memcpy(block.get(), source.data_, static_cast<std::size_t>(source.dataSize_));
    }
    Clear(source.dataType_);
    dataSize_ = source.dataSize_;
    nullFlag_ = source.nullFlag_;
    dataNotOwned_ = !copy;
    if (source.IsNull()) return;
    // Without a copy both values point at the same block and only the source releases it, so the
    // source must keep it for as long as this value is used.
    data_ = copy ? block.release() : source.data_;
}

// ---------------------------------------------------------------------------
// Raw access

void TQUVVariant::SetAsBuffer(const void* buffer, std::int32_t size, QUVBaseDataType dataType, bool copy) {
    if (dataType == bdtUnknown || dataType > bdtVarBytes)
        throw EQUVException(QUVErrVariantSetAsBufferUnknownDataType, UnknownTypeMessage, {std::to_string(dataType)});
    // All checks come before the first change, so a refused buffer leaves the old value in place.
    // Their order matters too: HasTerminator reads size bytes, which needs a plausible size and a
    // pointer that is not null.
    if (!SizeFitsType(dataType, size))
        throw EQUVException(QUVErrVariantSetAsBufferUnknownDataType, InvalidSizeMessage, {size, QUVBaseTypeName(dataType)});
    if (!buffer) throw EQUVException(QUVErrVariantSetAsBufferUnknownDataType, QUVNilPointerMessage);
    if (!HasTerminator(dataType, buffer, size))
        throw EQUVException(QUVErrVariantSetAsBufferUnknownDataType, NoTerminatorMessage, {QUVBaseTypeName(dataType)});
    // The value cannot share bytes of the block it is about to release.
    if (OwnsBytesAt(buffer)) copy = true;
    if (!copy) {
        Clear(bdtUnknown);
        // The buffer is borrowed: it must outlive its use here and is not released by this value.
        // The const is cast away only because data_ serves owned and borrowed blocks alike.
        data_ = const_cast<void*>(buffer);
    } else if (data_ && !dataNotOwned_ && dataSize_ == size) {
        // memmove, because the buffer may lie inside the very block that is being overwritten.
        std::memmove(data_, buffer, static_cast<std::size_t>(size));
    } else {
        // The bytes are copied before Clear, since the buffer may be part of the block that Clear
        // releases.
        TQUVMemoryHolder block(size);
        std::memcpy(block.get(), buffer, static_cast<std::size_t>(size));
        Clear(bdtUnknown);
        data_ = block.release();
    }
    dataType_ = dataType;
    dataSize_ = size;
    nullFlag_ = 0;
    dataNotOwned_ = !copy;
}

// Returns false, with the destination untouched, when there is nothing to copy. A capacity of -1
// turns the size check off, and the caller then has to guarantee room for the whole value.
bool TQUVVariant::GetAsBuffer(void* destination, std::int32_t capacity) const {
    if (IsNull()) return false;
    if (capacity != -1 && capacity < dataSize_) throw EQUVException(QUVErrVariantGetAsBufferBufferSize, "Buffer size exceeded");
    // A text of one byte is nothing but its terminator and counts as no data.
    if (IsString() && dataSize_ <= 1) return false;
    std::memcpy(destination, data_, static_cast<std::size_t>(dataSize_));
    return true;
}

// Counts code units without the terminator, from the block size and not by a search: 8 bytes of
// wide text are 8 / 2 - 1 = 3 units. The -1 for Nulls and other types is what Compare passes on as
// no limit.
std::int32_t TQUVVariant::GetStringLength() const {
    if (!IsString() || IsNull()) return -1;
    return IsWideString() ? dataSize_ / 2 - 1 : dataSize_ - 1;
}

// ---------------------------------------------------------------------------
// Typed access

void TQUVVariant::SetTypedValue(const void* value, QUVBaseDataType valueType) {
    // A variant that has a type keeps it and converts the new value to it: an INTEGER variant
    // given the text 12 stays an INTEGER. Only a variant of unknown type adopts the type of the
    // value.
    const bool text = QUVIsStringType(valueType);
    if (dataType_ == valueType && data_ && !dataNotOwned_ && IsFixedType(valueType) &&
        dataSize_ == DataTypeSize(valueType, 0)) {
        // Same fixed type and size: the owned block is overwritten, which spares a release and an
        // allocation for every assignment. memmove allows the value to come from that same block.
        std::memmove(data_, value, static_cast<std::size_t>(dataSize_));
    } else if (dataType_ == valueType && data_ && !dataNotOwned_ && IsAnsiText(valueType) && value &&
               dataSize_ > 1 && std::strlen(static_cast<const char*>(value)) + 1 == std::size_t(dataSize_)) {
        // A text of the length held goes into the block already owned.
        std::memmove(data_, value, static_cast<std::size_t>(dataSize_));
    } else {
        // The old block goes before the value is read, so on this path the value must not point
        // into it; the callers pass local buffers or strings of their own. If the copy or
        // conversion below throws, a Null of the same type remains.
        if (data_) Clear(dataType_);
        if (dataType_ == bdtUnknown) dataType_ = valueType;
        // Empty text is stored as a Null that keeps its type. GetTypedValue gives it back as an
        // empty string, so text callers see no difference.
        if (text && IsEmptyText(value, valueType)) {
            dataNotOwned_ = false;
            return;
        }
        std::int32_t size = 0;
        if (dataType_ == valueType) {
            void* block = nullptr;
            CopyTypedValue(valueType, value, block, size);
            if (!block) throw EQUVException(QUVErrTypesRoutinesCopyTypedValueCannotCopy, "Cannot copy data into new memory");
            data_ = block;
        } else {
            // The size goes in as -1 since only a pointer is known here, so a text value has to
            // end with its terminator.
            data_ = QUVConvertValue(value, -1, valueType, size, dataType_);
        }
        dataSize_ = size;
    }
    // The null flag is cleared last, once data_ and dataSize_ describe a complete block.
    nullFlag_ = 0;
    dataNotOwned_ = false;
}

// What destination must point to depends on the wanted type: a std::string for CHAR and STRING, a
// std::u16string for wide text, otherwise a buffer as large as the fixed type. A Null reads as
// empty text but raises an exception for the other types.
void TQUVVariant::GetTypedValue(void* destination, QUVBaseDataType wanted) const {
    const bool ansi = IsAnsiText(wanted);
    const bool wide = QUVIsWideStringType(wanted);
    if (!ansi && !wide) CheckNotNull();
    if (ansi && IsNull()) {
        static_cast<std::string*>(destination)->clear();
    } else if (wide && IsNull()) {
        static_cast<std::u16string*>(destination)->clear();
    } else if (dataType_ == wanted) {
        // Text ends at its first terminator even if the block is larger, whereas the fixed types
        // below are copied whole.
        if (ansi) *static_cast<std::string*>(destination) = std::string(QUVAnsiTextView(data_, dataSize_));
        else if (wide) *static_cast<std::u16string*>(destination) = WideTextOf(data_, dataSize_ / 2);
        else std::memcpy(destination, data_, static_cast<std::size_t>(dataSize_));
    } else if (ansi && dataType_ == bdtBlob) {
        // A BLOB holds no terminator: every byte is content.
        static_cast<std::string*>(destination)->assign(static_cast<const char*>(data_), std::size_t(dataSize_));
    } else {
        std::int32_t size = 0;
        TQUVMemoryHolder block = Converted(wanted, size);
        const auto* bytes = reinterpret_cast<const char*>(block.get());
        if (ansi) {
            // The converted size includes the terminator, which is dropped: abc arrives as 4 bytes
            // and 3 are kept. The maximum keeps an empty result from turning into a huge unsigned
            // length.
            static_cast<std::string*>(destination)->assign(bytes, static_cast<std::size_t>(std::max(size - 1, 0)));
        } else if (wide) {
            *static_cast<std::u16string*>(destination) = WideTextOf(bytes, size / 2);
        } else {
            // The destination has exactly the size of the wanted type, so a converted block of
            // another size must not reach the memcpy below.
            if (size != DataTypeSize(wanted, 0))
                throw EQUVException(QUVErrVariantGetTypedValueCannotCast, QUVCastMessage,
                                    {QUVBaseTypeName(dataType_), QUVBaseTypeName(wanted)});
            std::memcpy(destination, bytes, static_cast<std::size_t>(size));
        }
    }
}

template <typename T>
void TQUVVariant::SetFixed(T value, QUVBaseDataType type) {
    // EXTENDED has a stored form of rtl::ExtendedSize bytes, which need not match the size or
    // padding of a long double in memory, so it is packed by StoreExtended and not copied.
    if constexpr (std::is_same_v<T, long double>) {
        std::uint8_t bytes[rtl::ExtendedSize];
        rtl::StoreExtended(bytes, 0, value);
        SetTypedValue(bytes, type);
    } else {
        // Passed through a zeroed buffer as wide as the largest fixed type, so
        // the callee never reads past a narrow value.
        std::uint8_t bytes[sizeof(std::int64_t)] = {};
        static_assert(sizeof(T) <= sizeof bytes);
        // The value goes to the start of the buffer, where SetTypedValue reads as many bytes as
        // the type has.
        std::memcpy(bytes, &value, sizeof(T));
        SetTypedValue(bytes, type);
    }
}

// T and type must have the same width. GetTypedValue fills the buffer by the size of the type, and
// a T that is too narrow would be overrun.
template <typename T>
T TQUVVariant::GetFixed(QUVBaseDataType type) const {
    if constexpr (std::is_same_v<T, long double>) {
        std::uint8_t bytes[rtl::ExtendedSize];
        GetTypedValue(bytes, type);
        return rtl::LoadExtended(bytes);
    } else {
        std::uint8_t bytes[sizeof(T)];
        GetTypedValue(bytes, type);
        return rtl::Load<T>(bytes);
    }
}

// Each accessor below names the C++ type and the type code side by side, which is what keeps the
// buffer widths in SetFixed and GetFixed right. The setters convert to a type the variant already
// has, and the getters throw on Null.
void TQUVVariant::SetAsShortInt(std::int8_t value) { SetFixed(value, bdtShortInt); }
std::int8_t TQUVVariant::GetAsShortInt() const { return GetFixed<std::int8_t>(bdtShortInt); }
void TQUVVariant::SetAsSmallInt(std::int16_t value) { SetFixed(value, bdtSmallInt); }
std::int16_t TQUVVariant::GetAsSmallInt() const { return GetFixed<std::int16_t>(bdtSmallInt); }
void TQUVVariant::SetAsInteger(std::int32_t value) { SetFixed(value, bdtInteger); }
std::int32_t TQUVVariant::GetAsInteger() const { return GetFixed<std::int32_t>(bdtInteger); }
void TQUVVariant::SetAsLargeInt(std::int64_t value) { SetFixed(value, bdtLargeInt); }
std::int64_t TQUVVariant::GetAsLargeInt() const { return GetFixed<std::int64_t>(bdtLargeInt); }
void TQUVVariant::SetAsByte(std::uint8_t value) { SetFixed(value, bdtByte); }
std::uint8_t TQUVVariant::GetAsByte() const { return GetFixed<std::uint8_t>(bdtByte); }
void TQUVVariant::SetAsWord(std::uint16_t value) { SetFixed(value, bdtWord); }
std::uint16_t TQUVVariant::GetAsWord() const { return GetFixed<std::uint16_t>(bdtWord); }
void TQUVVariant::SetAsCardinal(std::uint32_t value) { SetFixed(value, bdtCardinal); }
std::uint32_t TQUVVariant::GetAsCardinal() const { return GetFixed<std::uint32_t>(bdtCardinal); }
void TQUVVariant::SetAsSingle(float value) { SetFixed(value, bdtSingle); }
float TQUVVariant::GetAsSingle() const { return GetFixed<float>(bdtSingle); }
void TQUVVariant::SetAsDouble(double value) { SetFixed(value, bdtFloat); }
double TQUVVariant::GetAsDouble() const { return GetFixed<double>(bdtFloat); }
void TQUVVariant::SetAsExtended(long double value) { SetFixed(value, bdtExtended); }
long double TQUVVariant::GetAsExtended() const { return GetFixed<long double>(bdtExtended); }
void TQUVVariant::SetAsDateValue(std::int32_t day) { SetFixed(day, bdtDate); }
std::int32_t TQUVVariant::GetAsDateValue() const { return GetFixed<std::int32_t>(bdtDate); }
void TQUVVariant::SetAsTimeValue(std::int32_t milliseconds) { SetFixed(milliseconds, bdtTime); }
std::int32_t TQUVVariant::GetAsTimeValue() const { return GetFixed<std::int32_t>(bdtTime); }

// Packs the day number at offset 0 and the milliseconds at offset 4, the layout that
// CompareSameType and DateTimeStep also read.
void TQUVVariant::SetAsTimeStamp(TQUVTimeStamp timeStamp) {
    std::uint8_t bytes[8];
    rtl::StoreI32(bytes, 0, timeStamp.Date);
    rtl::StoreI32(bytes, 4, timeStamp.Time);
    SetTypedValue(bytes, bdtDateTime);
}

TQUVTimeStamp TQUVVariant::GetAsTimeStamp() const {
    std::uint8_t bytes[8];
    GetTypedValue(bytes, bdtDateTime);
    return {rtl::LoadI32(bytes, 0), rtl::LoadI32(bytes, 4)};
}

// The double forms are converted to the stored integers first, so they share the conversion and
// Null rules of the accessors above.
void TQUVVariant::SetAsDate(double dateTime) { SetAsDateValue(QUVDateTimeToDate(dateTime)); }
double TQUVVariant::GetAsDate() const { return QUVDateToDateTime(GetAsDateValue()); }
void TQUVVariant::SetAsTime(double dateTime) { SetAsTimeValue(QUVDateTimeToTime(dateTime)); }
double TQUVVariant::GetAsTime() const { return QUVTimeToDateTime(GetAsTimeValue()); }
void TQUVVariant::SetAsDateTime(double dateTime) { SetAsTimeStamp(QUVDateTimeToTimeStamp(dateTime)); }
double TQUVVariant::GetAsDateTime() const { return QUVTimeStampToDateTime(GetAsTimeStamp()); }

// True is stored as -1, all 16 bits set, but the getter accepts any value other than zero as true.
void TQUVVariant::SetAsBoolean(bool value) { SetFixed(std::int16_t(value ? -1 : 0), bdtLogical); }
bool TQUVVariant::GetAsBoolean() const { return GetFixed<std::int16_t>(bdtLogical) != 0; }
// CURRENCY is held as a double, the same width that CompareSameType and FloatStep<double> read for
// it.
void TQUVVariant::SetAsCurrency(double amount) { SetFixed(amount, bdtCurrency); }
double TQUVVariant::GetAsCurrency() const { return GetFixed<double>(bdtCurrency); }

// Only the character pointer is handed on, so the text ends at its first zero byte, and an empty
// string makes the value Null.
void TQUVVariant::SetAsString(const std::string& value) { SetTypedValue(value.c_str(), bdtString); }

std::string TQUVVariant::GetAsString() const {
    std::string text;
    GetTypedValue(&text, bdtString);
    return text;
}

void TQUVVariant::SetAsWideString(const std::u16string& value) { SetTypedValue(value.c_str(), bdtWideString); }

std::u16string TQUVVariant::GetAsWideString() const {
    std::u16string text;
    GetTypedValue(&text, bdtWideString);
    return text;
}

// ---------------------------------------------------------------------------
// Platform variants

void TQUVVariant::SetAsVariant(const rtl::Variant& value) {
    // The type code of the platform variant picks the setter, and the setter applies the usual
    // rule: a type already set here stays and the value is converted to it.
    const rtl::TVarType type = value.VarType();
    switch (type) {
    case rtl::varEmpty:
    case rtl::varNull: SetNull(); return;
    case rtl::varSmallint: SetAsSmallInt(value.AsInteger<std::int16_t>()); return;
    case rtl::varInteger: SetAsInteger(value.AsInteger<std::int32_t>()); return;
    case rtl::varSingle: SetAsSingle(static_cast<float>(value.AsDouble())); return;
    case rtl::varDouble: SetAsDouble(value.AsDouble()); return;
    case rtl::varCurrency: SetAsCurrency(value.AsDouble()); return;
    case rtl::varDate: SetAsDateTime(value.AsDouble()); return;
    case rtl::varOleStr: SetAsWideString(value.AsWideString()); return;
    case rtl::varBoolean: SetAsBoolean(value.AsBoolean()); return;
    case rtl::varShortInt: SetAsShortInt(value.AsInteger<std::int8_t>()); return;
    case rtl::varByte: SetAsByte(value.AsInteger<std::uint8_t>()); return;
    case rtl::varWord: SetAsWord(value.AsInteger<std::uint16_t>()); return;
    case rtl::varLongWord: SetAsCardinal(value.AsInteger<std::uint32_t>()); return;
    case rtl::varInt64: SetAsLargeInt(value.AsInteger<std::int64_t>()); return;
    default: break;
    }
    // String variants are accepted over a range of 32 codes that starts at varString, so they
    // cannot be cases of the switch.
    if (type >= rtl::varString && type <= rtl::varString + 31) {
        SetAsString(value.AsString());
        return;
    }
    throw EQUVException(QUVErrVariantSetAsVariantUnsupportedVariant, "Unsupported Variant Type %s", {std::to_string(type)});
}

rtl::Variant TQUVVariant::GetAsVariant() const {
    if (IsNull()) return rtl::Variant::Null();
    switch (dataType_) {
    case bdtChar:
    case bdtString:
    // A BLOB leaves as a string with all its bytes, embedded zeros included, through the BLOB
    // branch of GetTypedValue.
    case bdtBlob: return rtl::Variant(GetAsString());
    case bdtWideChar:
    case bdtWideString: return rtl::Variant(GetAsWideString());
    case bdtShortInt: return rtl::Variant(GetAsShortInt());
    case bdtSmallInt: return rtl::Variant(GetAsSmallInt());
    case bdtInteger: return rtl::Variant(GetAsInteger());
    case bdtLargeInt: return rtl::Variant(GetAsLargeInt());
    case bdtByte: return rtl::Variant(GetAsByte());
    case bdtWord: return rtl::Variant(GetAsWord());
    case bdtCardinal: return rtl::Variant(GetAsCardinal());
    // These four leave as a double, so an EXTENDED keeps no more than the precision of a double.
    case bdtSingle:
    case bdtFloat:
    case bdtExtended:
    case bdtCurrency: return rtl::Variant(GetAsDouble());
    // Dates and times leave as date variants and not as plain numbers, so that SetAsVariant
    // recognises them by varDate on the way back.
    case bdtDate: return rtl::Variant::Date(GetAsDate());
    case bdtTime: return rtl::Variant::Date(GetAsTime());
    case bdtDateTime: return rtl::Variant::Date(GetAsDateTime());
    case bdtLogical: return rtl::Variant(GetAsBoolean());
    }
    throw EQUVException(QUVErrVariantGetAsVariantUnsupportedVariant, "Unsupported Variant Type %s", {QUVBaseTypeName(dataType_)});
}

// ---------------------------------------------------------------------------
// Stream form

void TQUVVariant::SaveToStream(rtl::TStream& stream) const {
    // Writes the type byte, a null byte, and for a real value its size in four little-endian bytes
    // and the data. INTEGER 5 takes 10 bytes: 07 00, 04 00 00 00, 05 00 00 00. A Null INTEGER is
    // just 07 FF. LoadFromStream reads the same order, so the two must change together.
    std::uint8_t bytes[4] = {dataType_};
    WriteStreamChecked(bytes, 1, stream, QUVErrVariantSaveToStreamWrite);
    const bool null = IsNull();
    bytes[0] = null ? 255 : 0;
    WriteStreamChecked(bytes, 1, stream, QUVErrVariantSaveToStreamWriteSecond);
    if (null) return;
    rtl::StoreI32(bytes, 0, dataSize_);
    WriteStreamChecked(bytes, 4, stream, QUVErrVariantSaveToStreamWriteThird);
    WriteStreamChecked(data_, dataSize_, stream, QUVErrVariantSaveToStreamWriteData_DataSize_);
}

void TQUVVariant::LoadFromStream(rtl::TStream& stream) {
    // The old value goes first, so a load that fails at any later point leaves a Null of unknown
    // type.
    Clear(bdtUnknown);
    std::uint8_t bytes[4];
    ReadStreamChecked(bytes, 1, stream, QUVErrVariantLoadFromStreamUnknownDataType);
    const QUVBaseDataType type = bytes[0];
    // Type 0, unknown, is allowed this far because an untyped Null is saved with it. With data
    // behind it, SizeFitsType refuses it below.
    if (type > bdtVarBytes) throw EQUVException(QUVErrVariantLoadFromStreamUnknownDataType, UnknownTypeMessage, {std::to_string(type)});
    ReadStreamChecked(bytes, 1, stream, QUVErrVariantLoadFromStreamRead);
    // Any null byte other than 0 means Null, and then no size or data follows.
    if (bytes[0] != 0) {
        dataType_ = type;
        return;
    }
    ReadStreamChecked(bytes, 4, stream, QUVErrVariantLoadFromStreamInvalidSize);
    const std::int32_t size = rtl::LoadI32(bytes);
    if (!SizeFitsType(type, size)) throw EQUVException(QUVErrVariantLoadFromStreamInvalidSize, InvalidSizeMessage, {size, QUVBaseTypeName(type)});
    const std::int64_t position = stream.Position();
    const std::int64_t streamSize = stream.Size();
    // The size is compared with what the stream still holds before memory is requested: a damaged
    // size of a billion with 20 bytes left fails here without the allocation.
    if (size > streamSize - position)
        throw EQUVException(QUVErrVariantLoadFromStreamCannotRead, QUVStreamReadMessage, {position, streamSize, size, std::int32_t(0)});
    TQUVMemoryHolder block(size);
    ReadStreamChecked(block.get(), size, stream, QUVErrVariantLoadFromStreamCannotRead);
    // Text is scanned for its terminator later on, so a block without one must not become the
    // value.
    if (!HasTerminator(type, block.get(), size))
        throw EQUVException(QUVErrVariantLoadFromStreamCannotRead, NoTerminatorMessage, {QUVBaseTypeName(type)});
    TakeBlock(std::move(block), size, type);
}

// ---------------------------------------------------------------------------
// Arithmetic

template <typename T>
void TQUVVariant::IntegerStep(TArithmetic operation, const TQUVVariant& other, QUVBaseDataType type) {
    // Both operands are read as the result type. Pairs of integer types are worked out in
    // Calculate and do not come here; DATE + INTEGER, whose result is DATE, does.
    const T a = GetFixed<T>(type);
    const T b = other.GetFixed<T>(type);
    SetFixed(IntegerResult<T>(operation == TArithmetic::Add, operation == TArithmetic::Multiply, a, b), type);
}

template <typename T>
void TQUVVariant::FloatStep(TArithmetic operation, const TQUVVariant& other, QUVBaseDataType type) {
    // The operands are read in the result type, but the calculation runs in long double, so
    // rounding to T happens once, at the end.
    const long double a = GetFixed<T>(type);
    const long double b = other.GetFixed<T>(type);
    const long double r = FloatResult(operation == TArithmetic::Add, operation == TArithmetic::Multiply, a, b);
    // Only a result that outgrows T from finite operands is an overflow: SINGLE 3e38 + 3e38 is
    // 6e38, above the limit of about 3.4e38. An infinite operand may pass its infinity on.
    const bool finiteOperands = std::isfinite(a) && std::isfinite(b);
    if (finiteOperands && (std::isinf(r) || std::fabs(r) > std::numeric_limits<T>::max())) throw rtl::EOverflow();
    SetFixed(static_cast<T>(r), type);
}

template <typename Text>
void TQUVVariant::Concatenate(const TQUVVariant& other, QUVBaseDataType type) {
    // Either operand may be of another type; reading it as text converts it, so STRING A plus
    // INTEGER 5 gives A5. A Null would read as empty text, but Add deals with Nulls before it gets
    // here.
    Text a, b;
    GetTypedValue(&a, type);
    other.GetTypedValue(&b, type);
    a += b;
    SetTypedValue(a.c_str(), type);
}

void TQUVVariant::DateTimeStep(TArithmetic operation, const TQUVVariant& other) {
    std::uint8_t a[8], b[8];
    GetTypedValue(a, bdtDateTime);
    other.GetTypedValue(b, bdtDateTime);
    const std::int64_t dayA = rtl::LoadI32(a), msA = rtl::LoadI32(a, 4);
    const std::int64_t dayB = rtl::LoadI32(b), msB = rtl::LoadI32(b, 4);
    // Exact in 64 bits: each part is a sum, product or quotient of two int32.
    std::int64_t days = 0, ms = 0;
    switch (operation) {
    case TArithmetic::Add:
        // A time alone (no date part, as a TIME becomes) adds only its
        // milliseconds; two times alone add like times, without a carry.
        if (dayA == QUVEmptyDate && dayB == QUVEmptyDate) {
            // The day field of a still holds QUVEmptyDate, so the result remains a time alone even
            // beyond a day: 82800000 ms (23 hours) plus 7200000 ms (2 hours) is stored as 90000000
            // ms.
            ms = msA + msB;
            if (!std::in_range<std::int32_t>(ms)) throw rtl::EIntOverflow();
            rtl::StoreI32(a, 4, static_cast<std::int32_t>(ms));
            SetTypedValue(a, bdtDateTime);
            return;
        }
        // QUVEmptyDate is a marker and not a day number, so it has to count as 0; otherwise adding
        // a time would shift the date.
        days = (dayA == QUVEmptyDate ? 0 : dayA) + (dayB == QUVEmptyDate ? 0 : dayB);
        ms = msA + msB;
        break;
    case TArithmetic::Multiply:
        days = dayA * dayB;
        ms = msA * msB;
        break;
    case TArithmetic::Divide:
        days = IntegerResult<std::int32_t>(false, false, std::int32_t(dayA), std::int32_t(dayB));
        ms = IntegerResult<std::int32_t>(false, false, std::int32_t(msA), std::int32_t(msB));
        break;
    }
    // Full days move from the milliseconds into the day number: day 10 with 90000000 ms becomes
    // day 11 with 3600000 ms, one hour past midnight.
    if (ms >= QUVMSecsPerDay) {
        days += ms / QUVMSecsPerDay;
        ms %= QUVMSecsPerDay;
    }
    if (!std::in_range<std::int32_t>(days) || !std::in_range<std::int32_t>(ms)) throw rtl::EIntOverflow();
    rtl::StoreI32(a, 0, static_cast<std::int32_t>(days));
    rtl::StoreI32(a, 4, static_cast<std::int32_t>(ms));
    SetTypedValue(a, bdtDateTime);
}

// Both operands must be non-Null; Add, Multiply and Divide make sure of that. The type is fixed
// before this value is converted, because ConvertTo changes dataType_.
void TQUVVariant::Calculate(TArithmetic operation, const TQUVVariant& other) {
    const QUVBaseDataType type = QUVGetArithmeticResultType(dataType_, other.dataType_);
    if (IsIntegerType(dataType_) && IsIntegerType(other.dataType_)) {
        // Worked out on the true values and raised only when the true result
        // leaves the result type: SMALLINT -1 + WORD 1 is INTEGER 0.
        const TExactInteger a = ExactInteger(data_, dataType_), b = ExactInteger(other.data_, other.dataType_);
        ConvertTo(type);
        const TExactInteger r =
            ExactIntegerResult(operation == TArithmetic::Add, operation == TArithmetic::Multiply, a, b, type);
        std::uint8_t bytes[sizeof(std::int64_t)];
        // Little-endian order puts the low bytes first, so a narrower type reads its value from
        // the start of the eight bytes: -2 as INTEGER is FE FF FF FF.
        rtl::StoreI64(bytes, 0, static_cast<std::int64_t>(r));
        SetTypedValue(bytes, type);
        return;
    }
    ConvertTo(type);
    switch (type) {
    case bdtChar:
    case bdtString:
        // Text knows only +, as concatenation. The other operators leave the switch and end in the
        // exception for non-numeric arguments.
        if (operation != TArithmetic::Add) break;
        Concatenate<std::string>(other, type);
        return;
    case bdtWideChar:
    case bdtWideString:
        if (operation != TArithmetic::Add) break;
        Concatenate<std::u16string>(other, type);
        return;
    case bdtShortInt: IntegerStep<std::int8_t>(operation, other, type); return;
    case bdtSmallInt: IntegerStep<std::int16_t>(operation, other, type); return;
    case bdtInteger:
    case bdtDate:
    case bdtTime: IntegerStep<std::int32_t>(operation, other, type); return;
    case bdtLargeInt: IntegerStep<std::int64_t>(operation, other, type); return;
    case bdtByte: IntegerStep<std::uint8_t>(operation, other, type); return;
    case bdtWord: IntegerStep<std::uint16_t>(operation, other, type); return;
    case bdtCardinal: IntegerStep<std::uint32_t>(operation, other, type); return;
    case bdtSingle: FloatStep<float>(operation, other, type); return;
    case bdtFloat:
    case bdtCurrency: FloatStep<double>(operation, other, type); return;
    case bdtExtended: FloatStep<long double>(operation, other, type); return;
    case bdtDateTime: DateTimeStep(operation, other); return;
    case bdtLogical: {
        const bool r = GetFixed<std::int16_t>(type) != 0 || other.GetFixed<std::int16_t>(type) != 0;
        SetFixed(std::int16_t(r ? -1 : 0), type);
        return;
    }
    }
    switch (operation) {
    case TArithmetic::Add: throw EQUVException(QUVErrVariantCalculateNumericArgumentNumericOperator, NotNumericMessage, {"+"});
    case TArithmetic::Multiply: throw EQUVException(QUVErrVariantCalculateNumericArgumentNumericOperatorSecond, NotNumericMessage, {"*"});
    case TArithmetic::Divide: throw EQUVException(QUVErrVariantCalculateNumericArgumentNumericOperatorThird, NotNumericMessage, {"/"});
    }
}

// Null counts as empty text but as an unknown number. A text plus Null keeps its text, and a
// number plus Null becomes Null.
void TQUVVariant::Add(const TQUVVariant& other) {
    if (other.IsNull()) {
        if (!IsString()) SetNull();
        return;
    }
    if (IsNull()) {
        // A Null text takes over the other value together with its type: Null STRING plus INTEGER
        // 5 becomes INTEGER 5, without a conversion to text.
        if (IsString()) Assign(other, true);
        return;
    }
    Calculate(TArithmetic::Add, other);
}

void TQUVVariant::Multiply(const TQUVVariant& other) {
    // Unlike in Add, text gets no exception here: a Null on either side makes the product Null.
    if (other.IsNull()) {
        SetNull();
        return;
    }
    if (IsNull()) return;
    Calculate(TArithmetic::Multiply, other);
}

void TQUVVariant::Divide(const TQUVVariant& other) {
    if (other.IsNull()) {
        SetNull();
        return;
    }
    if (IsNull()) return;
    try {
        Calculate(TArithmetic::Divide, other);
    } catch (const EQUVException&) {
        throw;
    } catch (const rtl::Exception& e) {
        throw EQUVException(QUVErrVariantDivideDivision, "Division error: %s", {e.Message});
    } catch (const std::exception& e) {
        throw EQUVException(QUVErrVariantDivideDivision, "Division error: %s", {e.what()});
    }
}

template <typename Wide>
void TQUVVariant::NegateInto(Wide value, QUVBaseDataType wideType) {
    // The type has to change before the value is set. SetTypedValue converts to the type it finds,
    // so it would otherwise turn the negative result back into the unsigned type. The value
    // arrives as a parameter, read before this call drops the block.
    Clear(wideType);
    SetFixed(static_cast<Wide>(-value), wideType);
}

void TQUVVariant::Negate() {
    if (IsNull()) return;
    switch (dataType_) {
    // The signed types are negated in place and raise the overflow error for their minimum, such
    // as -128 for SHORTINT.
    case bdtShortInt: SetFixed(CheckedNegation(GetFixed<std::int8_t>(dataType_)), dataType_); return;
    case bdtSmallInt: SetFixed(CheckedNegation(GetFixed<std::int16_t>(dataType_)), dataType_); return;
    case bdtInteger:
    case bdtDate: SetFixed(CheckedNegation(GetFixed<std::int32_t>(dataType_)), dataType_); return;
    case bdtLargeInt: SetFixed(CheckedNegation(GetFixed<std::int64_t>(dataType_)), dataType_); return;
    // An unsigned value changes sign into the next wider signed type (BYTE 1
    // becomes SMALLINT -1), so that a difference, an addition of the negated
    // value, keeps its true value.
    case bdtByte: NegateInto<std::int16_t>(GetFixed<std::uint8_t>(dataType_), QUVNegatedDataType(bdtByte)); return;
    case bdtWord: NegateInto<std::int32_t>(GetFixed<std::uint16_t>(dataType_), QUVNegatedDataType(bdtWord)); return;
    case bdtCardinal:
        NegateInto<std::int64_t>(GetFixed<std::uint32_t>(dataType_), QUVNegatedDataType(bdtCardinal));
        return;
    // A float only flips its sign bit, so no value can overflow and no check is needed.
    case bdtSingle: SetFixed(-GetFixed<float>(dataType_), dataType_); return;
    case bdtFloat:
    case bdtCurrency: SetFixed(-GetFixed<double>(dataType_), dataType_); return;
    case bdtExtended: SetFixed(-GetFixed<long double>(dataType_), dataType_); return;
    // For LOGICAL negation means NOT: any value other than zero becomes 0, and 0 becomes -1.
    case bdtLogical: SetFixed(std::int16_t(GetFixed<std::int16_t>(dataType_) != 0 ? 0 : -1), dataType_); return;
    }
    // Reached by text and binary types, and also by TIME and DATETIME, which have no case above.
    throw EQUVException(QUVErrVariantNegateCannotInvert, "Cannot invert value with not numeric type '%s'", {QUVBaseTypeName(dataType_)});
}

// False only for an integer that would lose its value in the given integer type, such as WORD
// 40000 in SMALLINT. True for a Null or any other type means that this check does not apply, not
// that a conversion will succeed.
bool TQUVVariant::FitsIntegerType(QUVBaseDataType type) const {
    if (IsNull() || !IsIntegerType(dataType_) || !IsIntegerType(type)) return true;
    // The leading :: picks the free function, which the member of the same name hides.
    return ::FitsIntegerType(ExactInteger(data_, dataType_), type);
}

std::uint8_t TQUVVariant::Compare(const TQUVVariant& other, bool raw, bool ignoreCase, bool partial) const {
    // A partial comparison cuts both texts to the length of other, so other has to be the prefix:
    // abcdef against abc compares 3 characters and is equal. If other is not text the length is -1
    // and the comparison is complete.
    const std::int32_t length = partial ? other.GetStringLength() : -1;
    const std::uint8_t r = CompareSized(data_, dataSize_, other.data_, other.dataSize_, dataType_, other.dataType_,
                                        IsNull(), other.IsNull(), length, ignoreCase, QUVDefaultLocale);
    // Raw callers see which side was Null. For everyone else the codes fold into an order in which
    // Null is below every value and equal to another Null.
    if (raw) return r;
    switch (r) {
    case QUVCompareFirstNull: return QUVCompareLess;
    case QUVCompareSecondNull: return QUVCompareGreater;
    case QUVCompareBothNull: return QUVCompareEqual;
    default: return r;
    }
}
