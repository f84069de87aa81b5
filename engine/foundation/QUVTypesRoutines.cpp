/*
 * Provides wide-text case mapping and comparison, sizes and copies values by base type, and rounds
 * doubles to decimal places. CopyTypedValue measures a text, lets DataTypeSize turn the length
 * into bytes and copies that many into a new block. RoundToDecimals scales the value and a
 * tolerance alike, has RoundScaled pick a whole number for the mode, then undoes the scale.
 */
#include "QUVTypesRoutines.h"

#include "NumberText.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "CaseMapping.h"
#include "Collation.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "RtlExcept.h"
#include "QUVFoundationErrors.h"

std::int32_t QUVCompareStringW(std::uint32_t locale, std::uint32_t flags, const char16_t* text1, std::int32_t length1,
                               const char16_t* text2, std::int32_t length2) {
    return rtl::CompareStringW(locale, flags, text1, length1, text2, length2);
}

std::uint32_t QUVCharUpperBuffW(char16_t* buffer, std::uint32_t length) { return rtl::CharUpperBuffW(buffer, length); }

std::uint32_t QUVCharLowerBuffW(char16_t* buffer, std::uint32_t length) { return rtl::CharLowerBuffW(buffer, length); }

// The mapping works in place, so it runs on a copy whose length stays fixed; empty text skips the
// call.
std::u16string UpperCaseWideText(std::u16string_view text) {
    std::u16string result(text);
    if (!result.empty()) QUVCharUpperBuffW(result.data(), static_cast<std::uint32_t>(result.size()));
    return result;
}

std::u16string LowerCaseWideText(std::u16string_view text) {
    std::u16string result(text);
    if (!result.empty()) QUVCharLowerBuffW(result.data(), static_cast<std::uint32_t>(result.size()));
    return result;
}

namespace {

// Sizes are computed in 64 bits and narrowed here: a wide string of 2147483647 characters needs
// 4294967296 bytes and raises the overflow error instead of wrapping.
std::int32_t CheckedSize(std::int64_t size) {
    if (size > INT32_MAX || size < INT32_MIN) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(size);
}

} // namespace

// A string of length 20 takes 21 bytes and a wide string 42. The switch has no default, so an
// unlisted code falls through to the exception at the end.
std::int32_t DataTypeSize(QUVBaseDataType type, std::int32_t length) {
    const std::int64_t n = length;
    switch (type) {
    case bdtChar:
    case bdtString:
    case bdtBytes:
    case bdtVarBytes: return CheckedSize(n + 1);
    case bdtWideChar:
    case bdtWideString: return CheckedSize((n + 1) * 2);
    case bdtShortInt:
    case bdtByte: return 1;
    case bdtSmallInt:
    case bdtWord:
    case bdtLogical: return 2;
    case bdtInteger:
    case bdtCardinal:
    case bdtSingle:
    case bdtDate:
    case bdtTime: return 4;
    case bdtLargeInt:
    case bdtFloat:
    case bdtDateTime:
    case bdtCurrency: return 8;
    case bdtExtended:
    case bdtBlob:
    case bdtMemo:
    case bdtWideMemo: return 10;
    }
    throw EQUVException(QUVErrTypesRoutinesDataTypeSizeUnknownDataType, "Unknown DataType: '%s'", {QUVBaseTypeName(type)});
}

void CopyTypedValue(QUVBaseDataType type, const void* source, void*& dest, std::int32_t& size) {
    dest = nullptr;
    size = 0;
    std::int64_t length = 0;
    if (QUVIsStringType(type)) {
        if (!source) return;
        // The length is in characters, not bytes, and excludes the terminator; DataTypeSize adds
        // both factors, so the wide text "ab" has length 2 and copies 6 bytes.
        length = QUVIsWideStringType(type) ? std::char_traits<char16_t>::length(static_cast<const char16_t*>(source))
                                           : std::strlen(static_cast<const char*>(source));
        if (length > INT32_MAX) return;
    }
    std::int32_t n;
    void* block;
    try {
        n = DataTypeSize(type, static_cast<std::int32_t>(length));
        block = QUVMemoryManager.Allocate(n);
    } catch (const std::exception&) {
        return;
    }
    // Only non-text types get here with a null source. The block is a raw pointer that nothing
    // else frees, so it is released before the throw.
    if (!source) {
        QUVMemoryManager.Release(block);
        throw EQUVException(QUVErrTypesRoutinesCopyTypedValueCannotCopy, "Cannot copy data into new memory");
    }
    std::memcpy(block, source, static_cast<std::size_t>(n));
    // The outputs are set last, so on the earlier exits they keep nil and 0.
    dest = block;
    size = n;
}

namespace {

// The double nearest to 5.481726184209375e-16.
constexpr double RoundingTolerance = 5.481726184209375e-16;
constexpr long double Int64Limit = 9223372036854775808.0L;  // 2^63

// x rounded to the nearest integer, ties to even. False when the result
// would not fit in a signed 64-bit integer.
bool RoundHalfEven(long double x, long double& r) {
    // The negated comparison also rejects NaN, for which a plain "too large" test would be false.
    if (!(std::fabs(x) < Int64Limit)) return false;
    r = rtl::RoundHalfEven(x);
    return true;
}

} // namespace

namespace {

// These modes round the magnitude and give the result the value's sign.
bool RoundsMagnitude(std::uint8_t mode) {
    return mode == rmHalfDown || mode == rmHalfUp || mode == rmRndDown || mode == rmRndUp;
}

// The whole number r for the scaled value s with the scaled tolerance t.
bool RoundScaled(std::uint8_t mode, long double s, long double t, long double& r) {
    if (std::floor(s) == s) {
        // Already whole. Far from zero the relative tolerance reaches half a
        // unit and would otherwise move whole numbers.
        return RoundHalfEven(RoundsMagnitude(mode) ? std::fabs(s) : s, r);
    }
    switch (mode) {
    case rmHalfEven:
        // Tries just below the value first and keeps an even result, otherwise tries just above.
        // 2.5 gives 2 and stays; 3.5 gives 3, which is odd, so the second try gives 4.
        if (!RoundHalfEven(s - t, r)) return false;
        return std::fmod(r, 2.0L) == 0 || RoundHalfEven(s + t, r);
    case rmHalfPos: return RoundHalfEven(s + t, r);
    case rmHalfNeg: return RoundHalfEven(s - t, r);
    case rmHalfDown: return RoundHalfEven(std::fabs(s) - t, r);
    case rmHalfUp: return RoundHalfEven(std::fabs(s) + t, r);
    // Shifting by half a unit turns rounding to nearest into rounding down: 2.3 becomes 1.8 and
    // gives 2, -2.3 becomes -2.8 and gives -3. Adding t lets a value a hair under 3 still count as
    // 3. The next three modes mirror this upward or on the magnitude.
    case rmRndNeg: return RoundHalfEven(s + (t - 0.5L), r);
    case rmRndPos: return RoundHalfEven(s - (t - 0.5L), r);
    case rmRndDown: return RoundHalfEven(std::fabs(s) + (t - 0.5L), r);
    case rmRndUp: return RoundHalfEven(std::fabs(s) - (t - 0.5L), r);
    default: return RoundHalfEven(s, r);
    }
}

} // namespace

long double RoundToDecimals(std::int32_t decimals, std::uint8_t mode, double value) {
    const long double v = value;
    if (std::isnan(v) || std::isinf(v) || mode == rmNone) return v;

    // Past 10^4932 the scale is infinite and stays so; stop multiplying there.
    const std::int64_t places = decimals < 0 ? -std::int64_t(decimals) : decimals;
    long double scale = 1.0L;
    for (std::int64_t i = 0; i < places && !std::isinf(scale); ++i) scale *= 10.0L;

    // The tolerance is relative to the value and scaled with it. The double 2.675 lies slightly
    // under the tie; at 2 decimals with rmHalfUp, adding t carries 267.4999... over 267.5, giving
    // 268 and then 2.68.
    const long double tolerance = std::fabs(v * static_cast<long double>(RoundingTolerance));
    // Negative decimals divide first: 1250 at -2 becomes 12.5, which half-even rounds to 12 and
    // scales back to 1200.
    const long double s = decimals >= 0 ? v * scale : v / scale;
    const long double t = decimals >= 0 ? tolerance * scale : tolerance / scale;

    long double r = 0;
    if (!RoundScaled(mode, s, t, r)) return v;  // 2^63 or more: already whole
    long double result = 0;
    // Zero skips the scaling because, with an infinite scale, 0 times infinity would be NaN.
    if (r != 0) result = decimals >= 0 ? r / scale : r * scale;
    // Magnitude modes worked on the absolute value, so the sign returns here: -2.5 with rmHalfUp
    // gives 3, then -3.
    return RoundsMagnitude(mode) && v < 0 ? -result : result;
}
