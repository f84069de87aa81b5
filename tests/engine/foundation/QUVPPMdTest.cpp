#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QUVPPMd.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian records of slowly changing integers, as a table file holds.
Bytes BinaryBytes(std::size_t n) {
    Bytes b;
    for (std::uint32_t i = 0; b.size() < n; ++i) {
        const std::uint32_t v[3] = {i, i * i, 0xFFFF0000u ^ (i / 3)};
        const auto* p = reinterpret_cast<const std::uint8_t*>(v);
        b.insert(b.end(), p, p + sizeof v);
    }
    b.resize(n);
    return b;
}

Bytes RepetitiveBytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 5000 < 4000 ? 'A' : "xyz"[i % 3]);
    return b;
}

// Compresses into the buffer the dispatch provides (n + n div 20 + 50).
Bytes Compress(const Bytes& plain, std::int32_t level) {
    TPPMdLevelSetting s{};
    EXPECT_TRUE(PPMdLevelSetting(static_cast<std::uint8_t>(level), s));
    const auto n = static_cast<std::int32_t>(plain.size());
    Bytes out(static_cast<std::size_t>(n + n / 20 + 50));
    const std::int32_t size = PPMdCompress(plain.data(), n, out.data(), static_cast<std::int32_t>(out.size()),
                                           s.ModelOrder, s.MemoryMB);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Decodes into a buffer of exactly `capacity` bytes, so that a write past it
// is caught by the address sanitizer.
std::int32_t Decompress(const Bytes& coded, std::size_t capacity, Bytes& plain) {
    plain.assign(capacity, 0);
    return PPMdDecompress(coded.data(), static_cast<std::int32_t>(coded.size()), plain.data(),
                          static_cast<std::int32_t>(capacity));
}

Bytes HeaderBytes(std::uint32_t h) {
    return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16),
            static_cast<std::uint8_t>(h >> 24)};
}

} // namespace

TEST(PPMd, LevelTableAndHeaderPerLevel) {
    struct Case {
        std::uint8_t Level;
        std::int32_t Order, MB;
        std::uint32_t Header;
    };
    const Case cases[] = {{1, 2, 2, 0x6011},    {2, 3, 3, 0x6022},    {3, 4, 7, 0x6063},
                          {4, 5, 16, 0x60F4},   {5, 7, 22, 0x6156},   {6, 8, 25, 0x6187},
                          {7, 10, 40, 0x6279},  {8, 13, 100, 0x663C}, {9, 16, 100, 0x663F}};
    const Bytes one = {'x'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Level);
        TPPMdLevelSetting s{};
        ASSERT_TRUE(PPMdLevelSetting(c.Level, s));
        EXPECT_EQ(c.Order, s.ModelOrder);
        EXPECT_EQ(c.MB, s.MemoryMB);
        const Bytes coded = Compress(one, c.Level);
        ASSERT_GT(coded.size(), 4u);
        EXPECT_EQ(HeaderBytes(c.Header), Bytes(coded.begin(), coded.begin() + 4));
        // Order and memory come from the header: no level is needed to decode.
        Bytes plain;
        EXPECT_EQ(1, Decompress(coded, 1, plain));
        EXPECT_EQ(one, plain);
    }
    TPPMdLevelSetting s{};
    EXPECT_FALSE(PPMdLevelSetting(0, s));
    EXPECT_FALSE(PPMdLevelSetting(10, s));
}

// Pins the coded bytes: stored data must keep decoding after any change.
TEST(PPMd, KnownCodedStreams) {
    const std::string text = "abracadabra abracadabra";
    const Bytes plain(text.begin(), text.end());
    EXPECT_EQ((Bytes{0x11, 0x60, 0x00, 0x00, 0x8D, 0x78, 0x68, 0x93, 0x00}), Compress(Bytes{'x'}, 1));
    EXPECT_EQ((Bytes{0x11, 0x60, 0x00, 0x00, 0x79, 0x98, 0x02, 0xB5, 0x18, 0x3F, 0xA9, 0xDD, 0xCA, 0xD7, 0xBA, 0x82,
                     0x07, 0x40, 0x00}),
              Compress(plain, 1));
    EXPECT_EQ((Bytes{0x3F, 0x66, 0x00, 0x00, 0xB4, 0x1C, 0x9A, 0xFB, 0x0E, 0x53, 0x81, 0x46, 0xD0, 0x94, 0x4F, 0x55,
                     0x94, 0x0F, 0x00}),
              Compress(plain, 9));
}

TEST(PPMd, RoundTripsAtEveryLevel) {
    struct Input {
        const char* Name;
        Bytes Data;
        bool Compressible;
    };
    const Input inputs[] = {{"text", TextBytes(20000), true},
                            {"binary", BinaryBytes(20000), true},
                            {"repetitive", RepetitiveBytes(20000), true},
                            {"random", RandomBytes(8000, 1), false},
                            {"all byte values", [] {
                                 Bytes b(512);
                                 for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
                                 return b;
                             }(),
                             false}};
    for (int level = 1; level <= 9; ++level) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(in.Name) + " at level " + std::to_string(level));
            const Bytes coded = Compress(in.Data, level);
            ASSERT_FALSE(coded.empty());
            Bytes plain;
            ASSERT_EQ(static_cast<std::int32_t>(in.Data.size()), Decompress(coded, in.Data.size(), plain));
            EXPECT_EQ(in.Data, plain);
            if (in.Compressible) {
                EXPECT_LT(coded.size(), in.Data.size() / 2);
            }
        }
    }
}

// 160 kB of random bytes exhaust the 2 MB model of level 1 twice and the 3 MB
// model of level 2 once: the model restarts empty and coding goes on.
TEST(PPMd, RoundTripsThroughModelRestarts) {
    const Bytes data = RandomBytes(160000, 2);
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        const Bytes coded = Compress(data, level);
        ASSERT_FALSE(coded.empty());
        Bytes plain;
        ASSERT_EQ(static_cast<std::int32_t>(data.size()), Decompress(coded, data.size(), plain));
        EXPECT_TRUE(data == plain);
    }
}

TEST(PPMd, CompressRefusesBadArgumentsAndFullOutput) {
    const Bytes data = RandomBytes(2000, 3);
    Bytes out(4000);
    const auto n = static_cast<std::int32_t>(data.size());
    const auto cap = static_cast<std::int32_t>(out.size());
    struct Case {
        std::int32_t Order, MB;
    };
    for (const Case& c : {Case{1, 2}, Case{17, 2}, Case{0, 2}, Case{4, 0}, Case{4, 101}, Case{4, 256}}) {
        SCOPED_TRACE(std::to_string(c.Order) + "/" + std::to_string(c.MB));
        EXPECT_EQ(0, PPMdCompress(data.data(), n, out.data(), cap, c.Order, c.MB));
    }
    // Random data does not fit a buffer of its own size: the coder stops at
    // the buffer's end and fails.
    const std::int32_t full = PPMdCompress(data.data(), n, out.data(), cap, 4, 7);
    ASSERT_GT(full, n);
    for (std::int32_t small : {n, full - 1, 4}) {
        Bytes tight(static_cast<std::size_t>(small));
        EXPECT_EQ(0, PPMdCompress(data.data(), n, tight.data(), small, 4, 7)) << small;
    }
    EXPECT_EQ(full, PPMdCompress(data.data(), n, out.data(), full, 4, 7));
}

TEST(PPMd, DecompressRefusesHeaders) {
    const Bytes coded = Compress(TextBytes(300), 3);
    struct Case {
        const char* Name;
        std::uint32_t Header;
    };
    const Case cases[] = {{"variant H", 0x7063},
                          {"variant 0", 0x0063},
                          {"101 MB", 0x6643},
                          {"256 MB", 0x6FF3},
                          {"order 1", 0x6060}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes bad = coded;
        std::memcpy(bad.data(), HeaderBytes(c.Header).data(), 4);
        Bytes plain(300, 0xAB);
        EXPECT_EQ(0, PPMdDecompress(bad.data(), static_cast<std::int32_t>(bad.size()), plain.data(), 300));
        EXPECT_EQ(Bytes(300, 0xAB), plain); // dest untouched
    }
    Bytes plain(10);
    EXPECT_EQ(0, PPMdDecompress(coded.data(), 3, plain.data(), 10));
    EXPECT_EQ(0, PPMdDecompress(nullptr, 8, plain.data(), 10));
}

TEST(PPMd, DecompressStopsAtItsBuffer) {
    const Bytes data = TextBytes(5000);
    const Bytes coded = Compress(data, 4);
    Bytes plain;
    EXPECT_EQ(0, Decompress(coded, data.size() - 1, plain));
    EXPECT_EQ(0, Decompress(coded, 0, plain));
    // A larger buffer is fine: the end marker ends the data.
    EXPECT_EQ(5000, Decompress(coded, data.size() + 100, plain));
}

// Truncated and damaged streams decode to something or fail, always within
// the buffer and in bounded time.
TEST(PPMd, DamagedStreamsStayInBounds) {
    const Bytes data = TextBytes(6000);
    const Bytes coded = Compress(data, 5);
    std::mt19937 gen(11);
    Bytes plain;
    for (std::size_t cut : {std::size_t{4}, std::size_t{5}, std::size_t{8}, coded.size() / 2, coded.size() - 1}) {
        const Bytes part(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::int32_t r = Decompress(part, data.size(), plain);
        EXPECT_TRUE(r >= 0 && r <= static_cast<std::int32_t>(data.size())) << cut;
    }
    for (int round = 0; round < 40; ++round) {
        Bytes bad = coded;
        const std::size_t at = 4 + gen() % (bad.size() - 4);
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1u + gen() % 255));
        const std::int32_t r = Decompress(bad, data.size(), plain);
        EXPECT_TRUE(r >= 0 && r <= static_cast<std::int32_t>(data.size())) << at;
    }
    // Noise behind a valid header, into a large buffer.
    Bytes noise = RandomBytes(3000, 12);
    std::memcpy(noise.data(), HeaderBytes(0x60F4).data(), 4);
    const std::int32_t r = Decompress(noise, 100000, plain);
    EXPECT_TRUE(r >= 0 && r <= 100000);
}

namespace {

std::uint64_t Fnv1a64(const Bytes& b) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// One thread's calls in an order that lets a model left over from an earlier
// call show: large inputs that exhaust the model (level 1 and 2) and large
// models (levels 8 and 9) before small values at other sizes and orders.
struct TCall {
    const char* Name;
    Bytes Data;
    std::int32_t Level;
};
std::vector<TCall> CallSequence() {
    return {{"random 160 kB, level 1", RandomBytes(160000, 2), 1},
            {"text 100 B, level 6", TextBytes(100, 5), 6},
            {"text 100 B, level 1", TextBytes(100, 6), 1},
            {"binary 20 kB, level 2", BinaryBytes(20000), 2},
            {"random 120 kB, level 2", RandomBytes(120000, 7), 2},
            {"repetitive 20 kB, level 9", RepetitiveBytes(20000), 9},
            {"text 100 B, level 9", TextBytes(100, 8), 9},
            {"text 30 kB, level 8", TextBytes(30000, 9), 8},
            {"text 1 B, level 6", Bytes{'q'}, 6},
            {"text 5 kB, level 4", TextBytes(5000, 10), 4},
            {"random 160 kB, level 1 again", RandomBytes(160000, 2), 1},
            {"text 100 B, level 6 again", TextBytes(100, 5), 6}};
}

// The coded size and FNV-1a digest of every call of CallSequence, as coded by
// a model taken fresh for every call: the coded bytes never depend on the
// calls before.
struct TDigest {
    std::size_t Size;
    std::uint64_t Hash;
};
constexpr TDigest StoredDigests[] = {
    {163609, 11280258210213984868ull},
    {62, 12944886581963225698ull},
    {64, 4449491428008240239ull},
    {9654, 13309070400506563171ull},
    {122836, 1451701175654405803ull},
    {45, 9113476125388232647ull},
    {58, 7836354387464471662ull},
    {2715, 1862513214534259792ull},
    {9, 15426286681196902468ull},
    {495, 3295180780785731570ull},
    {163609, 11280258210213984868ull},
    {62, 12944886581963225698ull},
};

void CheckSequence() {
    const std::vector<TCall> calls = CallSequence();
    ASSERT_EQ(std::size(StoredDigests), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].Name);
        const Bytes coded = Compress(calls[i].Data, calls[i].Level);
        EXPECT_EQ(StoredDigests[i].Size, coded.size());
        EXPECT_EQ(StoredDigests[i].Hash, Fnv1a64(coded));
        Bytes plain;
        ASSERT_EQ(static_cast<std::int32_t>(calls[i].Data.size()), Decompress(coded, calls[i].Data.size(), plain));
        EXPECT_TRUE(calls[i].Data == plain);
    }
}

} // namespace

TEST(PPMd, CodedBytesDoNotDependOnEarlierCalls) {
    CheckSequence();
    // Again on the same thread, and on a thread of its own.
    CheckSequence();
    std::thread other(CheckSequence);
    other.join();
}
