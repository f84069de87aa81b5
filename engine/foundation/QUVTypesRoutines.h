// Small services shared by the value, record and key code: wide-text compare
// and case mapping, the in-memory size of each base type, typed copies into
// guarded blocks, null-bitmap bits and decimal rounding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "LittleEndian.h"
#include "QUVConverts.h"

// Wide-text routines with the platform contract (see Collation.h and
// CaseMapping.h): compare returns 1 less, 2 equal, 3 greater, 0 failure.
std::int32_t QUVCompareStringW(std::uint32_t locale, std::uint32_t flags, const char16_t* text1, std::int32_t length1,
                               const char16_t* text2, std::int32_t length2);
std::uint32_t QUVCharUpperBuffW(char16_t* buffer, std::uint32_t length);
std::uint32_t QUVCharLowerBuffW(char16_t* buffer, std::uint32_t length);

std::u16string UpperCaseWideText(std::u16string_view text);
std::u16string LowerCaseWideText(std::u16string_view text);

// Bytes a value of the base type occupies in memory; `length` is the declared
// length in characters or bytes and matters for the character and byte-string
// types only (their sizes include the terminator). Raises 30050
// "Unknown DataType: '%s'" for a code outside 1..24 and the platform's
// integer-overflow error when the size does not fit 32 bits.
std::int32_t DataTypeSize(QUVBaseDataType type, std::int32_t length);

// Copies a value of the base type into a new block of the engine memory
// manager. For the character types `source` points at the zero-terminated
// text (8-bit for CHAR and STRING, UTF-16 for WIDECHAR and WIDESTRING) and
// the copy holds the text and its terminator; for every other type it points
// at the value, and DataTypeSize(type, 0) bytes are copied.
// When the type is unknown, the block cannot be had, or a text is missing,
// `dest` is nil and nothing is raised: callers test `dest`. A failure after
// the block was taken releases it and raises 30054 "Cannot copy data into new memory".
void CopyTypedValue(QUVBaseDataType type, const void* source, void*& dest, std::int32_t& size);

// Bit n mod 8 (bit 0 the least significant) of byte n div 8; set means Null.
// (Inline: record loops test and set them field after field.)
inline bool QUVGetNullBit(std::int32_t n, const void* buffer) {
    return (static_cast<const std::uint8_t*>(buffer)[n / 8] >> (n % 8)) & 1;
}
// Sets or clears that bit, leaving the others; returns the byte's new value.
inline std::uint8_t QUVSetNullBit(bool value, std::int32_t n, void* buffer) {
    std::uint8_t& byte = static_cast<std::uint8_t*>(buffer)[n / 8];
    const auto mask = static_cast<std::uint8_t>(1u << (n % 8));
    byte = value ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    return byte;
}

// The value of an integer base type stored at `at`, as a variant holds it;
// false, `value` untouched, for any other type.
inline bool QUVLoadIntegerValue(const void* at, QUVBaseDataType type, std::int64_t& value) {
    switch (type) {
    case bdtShortInt: value = rtl::Load<std::int8_t>(at); return true;
    case bdtSmallInt: value = rtl::Load<std::int16_t>(at); return true;
    case bdtInteger: value = rtl::Load<std::int32_t>(at); return true;
    case bdtLargeInt: value = rtl::Load<std::int64_t>(at); return true;
    case bdtByte: value = rtl::Load<std::uint8_t>(at); return true;
    case bdtWord: value = rtl::Load<std::uint16_t>(at); return true;
    case bdtCardinal: value = rtl::Load<std::uint32_t>(at); return true;
    default: return false;
    }
}

// Rounding modes of RoundToDecimals; values above 9 round half to even
// without the tolerance.
inline constexpr std::uint8_t rmNone = 0;
inline constexpr std::uint8_t rmHalfEven = 1;
inline constexpr std::uint8_t rmHalfPos = 2;
inline constexpr std::uint8_t rmHalfNeg = 3;
inline constexpr std::uint8_t rmHalfDown = 4;
inline constexpr std::uint8_t rmHalfUp = 5;
inline constexpr std::uint8_t rmRndNeg = 6;
inline constexpr std::uint8_t rmRndPos = 7;
inline constexpr std::uint8_t rmRndDown = 8;
inline constexpr std::uint8_t rmRndUp = 9;

// Rounds to `decimals` places (negative: to tens, hundreds, ...) in extended
// precision. A value within a relative 5.481726184209375e-16 of a tie or of a
// whole number counts as lying on it. NaN, infinities and mode 0 come back
// unchanged, and so does a value too large to round (scaled magnitude of
// 2^63 or more). A value already whole at the scale is never moved.
long double RoundToDecimals(std::int32_t decimals, std::uint8_t mode, double value);
