#include <gtest/gtest.h>

#include <vector>

#include "QUVCompression.h"

TEST(UpdateCrc32, KnownAnswers) {
    EXPECT_EQ(0xCA6598D0u, UpdateCrc32(0, "abc", 3));
    EXPECT_EQ(0u, UpdateCrc32(0, "", 0));
    // The usual CRC-32 of "123456789" is 0xCBF43926; without the inversions
    // it is the register fed from 0, with no final complement.
    EXPECT_EQ(0x2DFD2D88u, UpdateCrc32(0, "123456789", 9));
    std::vector<std::uint8_t> zeros(1000, 0);
    EXPECT_EQ(0u, UpdateCrc32(0, zeros.data(), 1000));
}

TEST(UpdateCrc32, NilOrEmptyLeavesRegister) {
    EXPECT_EQ(0x12345678u, UpdateCrc32(0x12345678u, nullptr, 10));
    EXPECT_EQ(0x12345678u, UpdateCrc32(0x12345678u, "x", 0));
    EXPECT_EQ(0x12345678u, UpdateCrc32(0x12345678u, "x", -3));
}

TEST(UpdateCrc32, Continues) {
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const std::uint32_t whole = UpdateCrc32(0, text, 43);
    EXPECT_EQ(whole, UpdateCrc32(UpdateCrc32(0, text, 10), text + 10, 33));
}
