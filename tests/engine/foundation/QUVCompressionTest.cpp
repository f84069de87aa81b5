#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QUVCompression.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Calls one entry point and frees its output; the produced bytes when it succeeded.
struct Outcome {
    bool ok;
    Bytes bytes;
};

Outcome Take(bool ok, void* p, std::int32_t n) {
    Outcome o{ok, {}};
    if (ok) o.bytes.assign(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + n);
    std::free(p);
    return o;
}

Outcome Compress(std::uint8_t algorithm, std::uint8_t level, const Bytes& plain) {
    void* p = nullptr;
    std::int32_t n = -1;
    const bool ok = CompressBuffer(algorithm, level, plain.data(), static_cast<std::int32_t>(plain.size()), p, n);
    EXPECT_EQ(ok, n > 0);
    return Take(ok, p, n);
}

Outcome Decompress(std::uint8_t algorithm, const Bytes& packed, std::int32_t expected) {
    void* p = nullptr;
    std::int32_t n = expected;
    const bool ok = DecompressBuffer(algorithm, packed.data(), static_cast<std::int32_t>(packed.size()), p, n);
    return Take(ok, p, n);
}

} // namespace

TEST(QUVCompression, AlgorithmFromName) {
    const std::pair<const char*, int> cases[] = {{"NONE", 0}, {"zlib", 1}, {"BZip", 2}, {"Ppm", 3},
                                                 {"PPMD", 0}, {"", 0},     {"ZLIB ", 0}};
    for (const auto& [name, code] : cases) EXPECT_EQ(code, CompressionAlgorithmFromName(name)) << name;
}

TEST(QUVCompression, RoundTripsThroughTheDispatch) {
    for (std::uint8_t algorithm : {caZlib, caBZip, caPPM})
        for (std::uint8_t level : {1, 9})
            for (const Bytes& plain : {Bytes{1}, TextBytes(102400), RandomBytes(3000)}) {
                SCOPED_TRACE(std::to_string(algorithm) + "/" + std::to_string(level) + "/" + std::to_string(plain.size()));
                const auto packed = Compress(algorithm, level, plain);
                ASSERT_TRUE(packed.ok);
                const auto size = static_cast<std::int32_t>(plain.size());
                EXPECT_EQ(plain, Decompress(algorithm, packed.bytes, size).bytes);
                // A larger expected size is not the dispatch's concern: the caller compares.
                EXPECT_EQ(plain, Decompress(algorithm, packed.bytes, size + 10).bytes);
                // Plain data beyond the expected size fails.
                EXPECT_FALSE(Decompress(algorithm, packed.bytes, size - 1).ok);
            }
}

TEST(QUVCompression, FailuresAreResultsNotErrors) {
    const Bytes plain = TextBytes(1000);
    void* untouched = reinterpret_cast<void*>(0x1234);
    std::int32_t n = 77;
    // Algorithm 0 and an empty source fail without allocating.
    EXPECT_FALSE(CompressBuffer(caNone, 5, plain.data(), 1000, untouched, n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), untouched);
    EXPECT_FALSE(CompressBuffer(caZlib, 5, plain.data(), 0, untouched, n));
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), untouched);
    for (std::uint8_t unknown : {4, 255}) {
        EXPECT_FALSE(Compress(unknown, 5, plain).ok);
        EXPECT_FALSE(Decompress(unknown, plain, 1000).ok);
    }
    // A codec error (bzip2 has no block size 0, PPM no model below level 1 or
    // above 9) becomes false.
    EXPECT_FALSE(Compress(caBZip, 0, plain).ok);
    EXPECT_FALSE(Compress(caPPM, 0, plain).ok);
    EXPECT_FALSE(Compress(caPPM, 10, plain).ok);
    // Data read with the wrong algorithm, damaged data and an expected size of 0.
    const auto zlibbed = Compress(caZlib, 6, plain);
    const auto bzipped = Compress(caBZip, 6, plain);
    EXPECT_FALSE(Decompress(caBZip, zlibbed.bytes, 1000).ok);
    EXPECT_FALSE(Decompress(caZlib, bzipped.bytes, 1000).ok);
    EXPECT_FALSE(Decompress(caNone, zlibbed.bytes, 1000).ok);
    EXPECT_FALSE(Decompress(caZlib, zlibbed.bytes, 0).ok);
    EXPECT_FALSE(Decompress(caBZip, RandomBytes(100), 1000).ok);
    // PPM data read as zlib fails; zlib data read as PPM fails or gives other bytes.
    const auto ppmed = Compress(caPPM, 6, plain);
    EXPECT_FALSE(Decompress(caZlib, ppmed.bytes, 1000).ok);
    const auto misread = Decompress(caPPM, zlibbed.bytes, 1000);
    EXPECT_TRUE(!misread.ok || misread.bytes != plain);
}
