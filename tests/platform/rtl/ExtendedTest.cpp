#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Extended.h"

using namespace rtl;

namespace {

using Bytes = std::array<std::uint8_t, ExtendedSize>;

Bytes Stored(long double v) {
    Bytes b{};
    StoreExtended(b.data(), 0, v);
    return b;
}

} // namespace

TEST(Extended, KnownEncodings) {
    const struct {
        long double value;
        Bytes bytes;
    } cases[] = {
        {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.5L, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
        {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {std::numeric_limits<long double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {std::numeric_limits<long double>::denorm_min(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, Stored(c.value)) << static_cast<double>(c.value);
        const long double back = LoadExtended(c.bytes.data());
        EXPECT_EQ(c.value, back);
        EXPECT_EQ(std::signbit(c.value), std::signbit(back));
    }
    const Bytes nan = Stored(-std::numeric_limits<long double>::quiet_NaN());
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}), nan);
    EXPECT_TRUE(std::isnan(LoadExtended(nan.data())));
}

// On this host long double is the same 80-bit format in memory, which gives
// an independent check of the portable encoder.
TEST(Extended, MatchesHostLayoutAndRoundTrips) {
    const long double values[] = {
        3.141592653589793238462643383279L, -1e-300L, 1e4000L, -1e-4940L,
        std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
        std::numeric_limits<long double>::lowest(), 0.1L, 123456789012345678.0L, std::ldexp(1.0L, -16400),
    };
    for (long double v : values) {
        Bytes host{};
        std::memcpy(host.data(), &v, ExtendedSize);
        EXPECT_EQ(host, Stored(v)) << static_cast<double>(v);
        std::uint8_t shifted[ExtendedSize + 3] = {};
        StoreExtended(shifted, 3, v);
        EXPECT_EQ(v, LoadExtended(shifted, 3));
    }
}

TEST(Extended, RefusedEncodingsReadAsNaN) {
    const Bytes cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F},  // unnormal: no integer bit
        {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F},  // pseudo-infinity
        {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F},  // signalling NaN
    };
    for (const auto& b : cases) EXPECT_TRUE(std::isnan(LoadExtended(b.data())));
    // A denormal with its integer bit set still has a value.
    const Bytes pseudoDenormal = {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0};
    EXPECT_EQ(std::ldexp(1.0L, -16382), LoadExtended(pseudoDenormal.data()));
}
