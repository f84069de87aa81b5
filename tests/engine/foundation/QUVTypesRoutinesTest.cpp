/*
 * Checks the free routines that size, copy, case-convert, compare and round typed values, mostly
 * by running tables of inputs against expected results. Type sizes and copies follow one rule:
 * text counts its terminator, while numbers have a fixed width. Copies are allocated through the
 * shared QUVMemoryManager, so a test that lowers its limit has to put it back. Failures show up
 * either as an exception or, in some copy cases, as a quiet null result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"

TEST(DataTypeSize, EveryBaseType) {
    // Entry 0 is a filler so that the type code can index the table directly; the loop starts at
    // 1. With length 10, byte text takes 10 + 1 = 11 bytes and wide text (10 + 1) * 2 = 22, while
    // fixed-width types ignore the length.
    const std::int32_t expected[25] = {0, 11, 22, 11, 22, 1, 2, 4, 8, 1, 2, 4, 4, 8, 10, 4, 4, 8, 10, 10, 10, 2, 8, 11, 11};
    for (int type = 1; type <= 24; ++type) EXPECT_EQ(expected[type], DataTypeSize(type, 10)) << type;
    EXPECT_EQ(1, DataTypeSize(bdtBytes, 0));
    EXPECT_EQ(2, DataTypeSize(bdtWideString, 0));
    EXPECT_EQ(10, DataTypeSize(bdtExtended, 99));
}

TEST(DataTypeSize, UnknownCodesAndOverflow) {
    for (int type : {0, 25, 255}) {
        try {
            DataTypeSize(static_cast<QUVBaseDataType>(type), 0);
            ADD_FAILURE() << type;
        } catch (const EQUVException& e) {
            EXPECT_EQ(30050, e.NativeError);
            EXPECT_EQ("Unknown DataType: 'Unknown' - Native error: 30050", e.Message);
        }
    }
    // The terminator is part of the overflow check: (1073741823 + 1) * 2 is 2147483648, one past
    // INT32_MAX. For byte text, INT32_MAX - 1 plus the terminator just fits.
    EXPECT_THROW(DataTypeSize(bdtWideChar, INT32_MAX / 2), rtl::EIntOverflow);
    EXPECT_THROW(DataTypeSize(bdtChar, INT32_MAX), rtl::EIntOverflow);
    EXPECT_EQ(INT32_MAX, DataTypeSize(bdtChar, INT32_MAX - 1));
}

TEST(CopyTypedValue, CopiesIntoGuardedBlocks) {
    const double d = 2.5;
    const char16_t* wide = u"h\u00E9";
    // Sizes are in bytes: two wide characters and their terminator make 6. The integer case reads
    // just the first 4 bytes of the double, and the extended case copies 10 raw bytes without a
    // terminator.
    const struct {
        const char* name;
        QUVBaseDataType type;
        const void* source;
        std::int32_t size;
    } cases[] = {
        {"string with terminator", bdtString, "abc", 4},
        {"empty char", bdtChar, "", 1},
        {"wide string", bdtWideString, wide, 6},
        {"float", bdtFloat, &d, 8},
        {"integer", bdtInteger, &d, 4},
        {"extended", bdtExtended, "0123456789", 10},
    };
    for (const auto& c : cases) {
        void* dest = nullptr;
        std::int32_t size = -1;
        CopyTypedValue(c.type, c.source, dest, size);
        TQUVMemoryHolder holder(dest);
        ASSERT_NE(nullptr, dest) << c.name;
        EXPECT_EQ(c.size, size) << c.name;
        EXPECT_EQ(c.size, holder.size()) << c.name;
        EXPECT_EQ(0, std::memcmp(c.source, dest, static_cast<std::size_t>(size))) << c.name;
    }
}

TEST(CopyTypedValue, FailuresBeforeAndAfterTheBlock) {
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    // A non-null start value proves that the routine itself writes null when it fails quietly.
    void* dest = reinterpret_cast<void*>(1);
    std::int32_t size = -1;
    CopyTypedValue(bdtUnknown, "x", dest, size);
    EXPECT_EQ(nullptr, dest);
    CopyTypedValue(bdtString, nullptr, dest, size);
    EXPECT_EQ(nullptr, dest);
    try {
        // Unlike null text, a null source for a number raises an error. The allocated size must
        // then equal its earlier value, so no block may stay behind.
        CopyTypedValue(bdtInteger, nullptr, dest, size);
        ADD_FAILURE();
    } catch (const EQUVException& e) {
        EXPECT_EQ(30054, e.NativeError);
        EXPECT_EQ("Cannot copy data into new memory - Native error: 30054", e.Message);
    }
    EXPECT_EQ(nullptr, dest);
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());

    QUVMemoryManager.MemoryLimit = before + 4;  // refused allocation: nil, no error
    CopyTypedValue(bdtFloat, "01234567", dest, size);
    // Reset before the check, so that the small limit in the shared manager does not reach later
    // allocations.
    QUVMemoryManager.MemoryLimit = 0;
    EXPECT_EQ(nullptr, dest);
}

TEST(NullBits, LeastSignificantBitFirst) {
    std::uint8_t buffer[3] = {0x00, 0xF0, 0xFF};
    // Bit 9 is bit 1 of byte 1: 0xF0 | 0x02 gives 0xF2, and the call returns the changed byte.
    // Clearing bit 13 further down takes 0x20 away and leaves 0xD2.
    EXPECT_EQ(0xF2, QUVSetNullBit(true, 9, buffer));
    EXPECT_TRUE(QUVGetNullBit(9, buffer));
    EXPECT_FALSE(QUVGetNullBit(8, buffer));
    EXPECT_TRUE(QUVGetNullBit(12, buffer));
    QUVSetNullBit(true, 0, buffer);
    QUVSetNullBit(false, 23, buffer);
    QUVSetNullBit(false, 13, buffer);
    EXPECT_EQ(0x01, buffer[0]);
    EXPECT_EQ(0xD2, buffer[1]);
    EXPECT_EQ(0x7F, buffer[2]);
}

TEST(WideText, CaseCopies) {
    EXPECT_EQ(u"", UpperCaseWideText(u""));
    // Case mapping goes one character to one, so the sharp s stays as it is and the length does
    // not change.
    EXPECT_EQ(u"STRA\u00DFE \u00C9", UpperCaseWideText(u"stra\u00DFe \u00E9"));
    EXPECT_EQ(u"\u0153uvre", LowerCaseWideText(u"\u0152UVRE"));
    EXPECT_EQ(2, QUVCompareStringW(0x400, 0x1001, u"abc", -1, u"ABC", 3));
}

TEST(RoundToDecimals, EveryMode) {
    // Most modes judge with a small tolerance: 2.675 is stored slightly below the half, yet
    // rmHalfEven gives 2.68, and 0.1 + 0.2 rounds up to 0.3, not 0.4. Mode 10 gives 2.67 for the
    // same 2.675. Negative decimals round left of the point: 1250 at -2 is 12.5 hundreds, and the
    // even neighbour 12 gives 1200.
    const struct {
        std::uint8_t mode;
        std::int32_t decimals;
        double value;
        double expected;
    } cases[] = {
        {rmHalfEven, 0, 2.5, 2},          {rmHalfEven, 0, 3.5, 4},
        {rmHalfEven, 2, 2.675, 2.68},     {rmHalfEven, -2, 1250, 1200},
        {rmHalfEven, 1, 2.44, 2.4},       {rmHalfEven, -1, 15, 20},
        {rmHalfPos, 0, -2.5, -2},         {rmHalfPos, 0, 2.5, 3},
        {rmHalfNeg, 0, -2.5, -3},         {rmHalfNeg, 0, 2.5, 2},
        {rmHalfDown, 0, -2.5, -2},        {rmHalfDown, 0, 2.5, 2},
        {rmHalfUp, 2, 1.005, 1.01},       {rmHalfUp, 0, -2.5, -3},
        {rmHalfUp, 0, 2.4, 2},            {rmRndNeg, 0, -2.1, -3},
        {rmRndNeg, 0, 2.9999999999999996, 3}, {rmRndNeg, 0, 2.9, 2},
        {rmRndPos, 0, -2.1, -2},          {rmRndPos, 0, 2.1, 3},
        {rmRndDown, 0, -2.9, -2},         {rmRndDown, 0, 2.9, 2},
        {rmRndUp, 0, -2.1, -3},           {rmRndUp, 1, 0.1 + 0.2, 0.3},
        {rmRndUp, 0, 2.0, 2},             {rmNone, 2, 2.675, 2.675},
        {10, 0, 2.5, 2},                  {10, 2, 2.675, 2.67},
        {255, 0, 3.5, 4},
        // Too large to round: already whole, returned as it is.
        {rmHalfEven, 0, 1e19, 1e19},      {rmRndUp, 2, 1e17, 1e17},
        {rmHalfUp, 0, -1e300, -1e300},    {rmHalfEven, 5000, 1.5, 1.5},
        // Whole at the scale: stays, although the tolerance exceeds half a unit there.
        {rmHalfEven, 0, 1000000000000001, 1000000000000001}, {rmHalfPos, -2, 1e18 + 102400, 1e18 + 102400},
        {rmRndUp, 1, -12345678901234.5, -12345678901234.5},
        // Rounding to more places than the scale can hold gives 0, quickly.
        {rmHalfEven, INT32_MIN, 5, 0},    {rmHalfUp, -400, 123.0, 0},
    };
    // Narrowed to double because the expected values are doubles; a wider 2.68 could differ from
    // the double 2.68 in its last bits.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, static_cast<double>(RoundToDecimals(c.decimals, c.mode, c.value)))
            << "mode " << int(c.mode) << " decimals " << c.decimals << " value " << c.value;
}

// Compared without narrowing, so that a change too small for a double shows where long double is
// wider. -9.3e18 lies just beyond the 64-bit integer range, which ends near -9.22e18.
TEST(RoundToDecimals, TooLargeToRoundIsReturnedExactly) {
    for (double v : {1e30, -9.3e18, 1e300})
        for (std::int32_t decimals : {-2, 0, 3})
            EXPECT_EQ(static_cast<long double>(v), RoundToDecimals(decimals, rmHalfEven, v)) << v << " " << decimals;
}

TEST(RoundToDecimals, NaNAndInfinitiesPassThrough) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int mode = 0; mode <= 10; ++mode) {
        // NaN equals nothing, itself included, so it needs isnan instead of a comparison.
        EXPECT_TRUE(std::isnan(RoundToDecimals(2, static_cast<std::uint8_t>(mode), std::nan(""))));
        EXPECT_EQ(inf, RoundToDecimals(2, static_cast<std::uint8_t>(mode), inf));
        EXPECT_EQ(-inf, RoundToDecimals(-2, static_cast<std::uint8_t>(mode), -inf));
    }
}
