#include <gtest/gtest.h>

#include <vector>

#include "Random.h"

namespace {

std::vector<std::int32_t> Draw(std::uint32_t seed, std::int32_t range, int count) {
    rtl::RandSeed(seed);
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(rtl::Random(range));
    return values;
}

TEST(Random, ASeedRepeatsItsSequenceWithinTheRange) {
    const std::vector<std::int32_t> first = Draw(42, 10, 200);
    EXPECT_EQ(first, Draw(42, 10, 200));
    EXPECT_NE(first, Draw(43, 10, 200));
    for (std::int32_t v : first) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
}

TEST(Random, ARangeBelowOneGivesZero) {
    EXPECT_EQ(rtl::Random(0), 0);
    EXPECT_EQ(rtl::Random(-5), 0);
    EXPECT_EQ(rtl::Random(1), 0);
}

} // namespace
