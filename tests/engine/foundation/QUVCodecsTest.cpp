/*
 * Packs and unpacks buffers through the zlib and bzip2 wrappers and checks how each one grows its
 * output, keeps to the expected size and reports bad input or levels. A Codec row gives both
 * wrappers one shape, so most tests loop over the two. Pack and Unpack call them and pass the heap
 * block on to Adopt, which copies and frees it. The two report failed decompression differently:
 * zlib gives an empty result, while bzip2 mostly raises an error.
 */
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

#include "QUVBZip2.h"
#include "QUVCodecBuffer.h"
#include "QUVZlib.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both wrappers share these signatures. Tests that expect different results from the two compare
// the row's address with &kBZip2.
struct Codec {
    const char* name;
    void (*compressFrom)(const void*, std::int32_t, void*&, std::uint8_t, std::int32_t&, std::int64_t);
    void (*decompress)(const void*, std::int32_t, std::int32_t, std::int32_t&, void*&);
};

const Codec kZlib{"zlib", ZlibCompressBufferFrom, ZlibDecompressBuffer};
const Codec kBZip2{"bzip2", BZip2CompressBufferFrom, BZip2DecompressBuffer};

// Takes over a heap block from a wrapper.
Bytes Adopt(void* p, std::int32_t n) {
    // The bytes are copied before the block is freed. The release is by free, so the wrappers have
    // to allocate with the malloc family.
    Bytes v(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    std::free(p);
    return v;
}

// A negative start asks for the usual first block size; a test passes a small one to force the
// output to grow.
Bytes Pack(const Codec& c, const Bytes& plain, std::uint8_t level, std::int64_t start = -1) {
    void* p = nullptr;
    std::int32_t n = -1;
    const auto count = static_cast<std::int32_t>(plain.size());
    c.compressFrom(plain.data(), count, p, level, n, start < 0 ? CodecCompressStartSize(count) : start);
    EXPECT_NE(nullptr, p);
    EXPECT_GT(n, 0);
    return Adopt(p, n);
}

// The plain bytes, or nothing when the wrapper failed (either way it reports failure).
struct Unpacked {
    std::optional<Bytes> bytes;
    std::string error;  // the message of a raised error
};

Unpacked Unpack(const Codec& c, const Bytes& packed, std::int32_t estimate) {
    // The pointer and count start with values no wrapper should return, so a failure that forgets
    // to set them to null and 0 is noticed.
    void* p = reinterpret_cast<void*>(1);
    std::int32_t n = -1;
    try {
        c.decompress(packed.data(), static_cast<std::int32_t>(packed.size()), estimate, n, p);
    } catch (const EBZDecompressionError& e) {
        return {std::nullopt, e.Message};
    }
    if (!p) {
        EXPECT_EQ(0, n);
        return {};
    }
    return {Adopt(p, n), ""};
}

} // namespace

TEST(QUVCodecs, RoundTripsAtEveryLevelAndSize) {
    const Bytes inputs[] = {{0x41}, TextBytes(1000), TextBytes(300000, 2), RandomBytes(70000), Bytes(200000, 0)};
    for (const Codec* c : {&kZlib, &kBZip2})
        for (std::uint8_t level : {1, 5, 9})
            for (const auto& plain : inputs) {
                SCOPED_TRACE(std::string(c->name) + " level " + std::to_string(level) + " size " +
                             std::to_string(plain.size()));
                const Bytes packed = Pack(*c, plain, level);
                const auto size = static_cast<std::int32_t>(plain.size());
                // An estimate of 0 means the size is not known, and one that is too large is no
                // error. Both must give the same bytes as the exact size.
                for (std::int32_t estimate : {size, 0, size + 777}) EXPECT_EQ(plain, Unpack(*c, packed, estimate).bytes);
            }
    // zlib level 0 stores.
    const Bytes plain = TextBytes(5000);
    // Tested for zlib alone, because bzip2 refuses level 0.
    EXPECT_EQ(plain, Unpack(kZlib, Pack(kZlib, plain, 0), 5000).bytes);
}

TEST(QUVCodecs, OutputStartsWithATenthMoreAndGrowsWhenFull) {
    // The four values fit n + n / 10 + 12 rounded up to a multiple of 256: 1000 gives 1112 and so
    // 1280, 222 gives exactly 256, and 223 gives 257 and so 512.
    EXPECT_EQ(1280, CodecCompressStartSize(1000));
    EXPECT_EQ(256, CodecCompressStartSize(0));
    EXPECT_EQ(256, CodecCompressStartSize(222));
    EXPECT_EQ(512, CodecCompressStartSize(223));
    // Output larger than the first block: the compressors grow it 256 bytes at a time.
    const Bytes plain = RandomBytes(5000, 3);
    for (const Codec* c : {&kZlib, &kBZip2}) {
        SCOPED_TRACE(c->name);
        // Random bytes hardly shrink, so a first block of 1 byte has to grow about twenty times.
        // The packed bytes must not depend on that.
        const Bytes packed = Pack(*c, plain, 6, 1);
        EXPECT_EQ(Pack(*c, plain, 6), packed);
        EXPECT_EQ(plain, Unpack(*c, packed, 5000).bytes);
    }
}

TEST(QUVCodecs, DecompressionStopsAtTheExpectedSize) {
    const Bytes plain(1 << 20, 7);
    for (const Codec* c : {&kZlib, &kBZip2}) {
        SCOPED_TRACE(c->name);
        const Bytes packed = Pack(*c, plain, 9);
        // The packed form must stay below 5000 bytes so that the estimates below include some
        // larger than the input and one smaller.
        ASSERT_LT(packed.size(), 5000u);
        EXPECT_EQ(plain, Unpack(*c, packed, 1 << 20).bytes);
        // An estimate even one byte short fails outright; no shortened result is handed back.
        for (std::int32_t estimate : {(1 << 20) - 1, 20000, 5000, 1}) {
            const auto r = Unpack(*c, packed, estimate);
            EXPECT_FALSE(r.bytes) << estimate;
            if (c == &kBZip2) {
                // In bzlib, -8 is BZ_OUTBUFF_FULL.
                EXPECT_EQ("error -8", r.error);
            }
        }
    }
}

TEST(QUVCodecs, DamagedInput) {
    const Bytes plain = TextBytes(50000);
    for (const Codec* c : {&kZlib, &kBZip2}) {
        SCOPED_TRACE(c->name);
        Bytes flipped = Pack(*c, plain, 5);
        // The damage begins a third of the way in, so the header is intact and the fault is met
        // inside the data. XOR with a value other than zero changes each of the 8 bytes.
        for (std::size_t i = flipped.size() / 3; i < flipped.size() / 3 + 8; ++i) flipped[i] ^= 0x5A;
        const Bytes garbage = RandomBytes(300, 9);
        // The cast gives both pointers one type, which the braced list needs.
        for (const Bytes* bad : {static_cast<const Bytes*>(&flipped), &garbage}) {
            const auto r = Unpack(*c, *bad, 50000);
            EXPECT_FALSE(r.bytes);
            // zlib reports failure as an empty result; bzip2 raises.
            EXPECT_EQ(c == &kBZip2, !r.error.empty());
        }
    }
}

TEST(QUVCodecs, TruncatedStreamsFailInsteadOfHanging) {
    // At level 1 bzip2 works in blocks of 100 kB, so 400000 bytes make several and output has
    // begun before the later cuts.
    const Bytes plain = TextBytes(400000, 4);
    for (const Codec* c : {&kZlib, &kBZip2}) {
        const Bytes packed = Pack(*c, plain, 1);
        for (std::size_t keep : {std::size_t{4}, packed.size() / 2, packed.size() - 1})
            for (std::int32_t estimate : {0, 400000}) {
                SCOPED_TRACE(std::string(c->name) + " keep " + std::to_string(keep));
                const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep));
                const auto r = Unpack(*c, cut, estimate);
                EXPECT_FALSE(r.bytes);
                // bzip2: a stream cut inside its first block yields nothing (an empty
                // result); one cut after output began is reported as ending early.
                if (c == &kBZip2 && keep > 4) {
                    // In bzlib, -7 is BZ_UNEXPECTED_EOF.
                    EXPECT_EQ("error -7", r.error);
                }
            }
    }
}

TEST(QUVCodecs, ZlibStreamThatNeedsADictionaryFails) {
    z_stream zs{};
    ASSERT_EQ(Z_OK, deflateInit(&zs, 6));
    const char dict[] = "staff record";
    // The dictionary has to be set before the first deflate call. It marks the stream's header, so
    // inflate stops and asks for a dictionary instead of giving bytes.
    ASSERT_EQ(Z_OK, deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), sizeof dict));
    const Bytes plain = TextBytes(2000);
    Bytes out(4000);
    zs.next_in = const_cast<Bytef*>(plain.data());
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    // The length is read from the stream state before deflateEnd releases it.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    for (std::int32_t estimate : {0, 2000}) EXPECT_FALSE(Unpack(kZlib, out, estimate).bytes);
}

TEST(QUVCodecs, BadLevelsRaiseTheCompressorsErrors) {
    const Bytes plain = TextBytes(100);
    void* p = nullptr;
    std::int32_t n = 0;
    // These are the values just outside bzip2's range of 1 to 9.
    for (std::uint8_t level : {0, 10}) {
        try {
            BZip2CompressBuffer(plain.data(), 100, p, level, n);
            ADD_FAILURE() << "bzip2 level " << int(level);
        } catch (const EBZCompressionError& e) {
            EXPECT_EQ("error -2", e.Message);
            EXPECT_EQ(BZ_PARAM_ERROR, e.ErrorCode);
        }
        // After the error the pointer is still null, so the caller has nothing to free.
        EXPECT_EQ(nullptr, p);
    }
    try {
        ZlibCompressBuffer(plain.data(), 100, p, 10, n);
        ADD_FAILURE() << "zlib level 10";
    } catch (const ECompressionError& e) {
        EXPECT_EQ("error", e.Message);
    }
    EXPECT_EQ(nullptr, p);
}
