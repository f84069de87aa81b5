/*
 * Exercises a seekable, append-only stream that keeps a BLOB value as a chain of compressed blocks
 * inside a raw memory stream. A typical test builds a Blob, writes plain bytes through it, then
 * checks two sides: the descriptor and block headers behind the raw bytes, and the plain bytes
 * read back after Reopen. Opening a stored value takes the descriptor as well as the raw bytes,
 * because it supplies the block count, plain size and start offset. Failures arrive as
 * EQUVException, and ErrorCode turns them into numbers to compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LittleEndian.h"
#include "QUVCompressedBLOBStream.h"
#include "QUVCompression.h"
#include "QUVExcept.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rtl::TSeekOrigin;

// One BLOB value over a memory raw stream that may carry foreign bytes before the chain.
struct Blob {
    // Declared before the stream that works on it, so it is destroyed after it; with the members
    // swapped, the stream would outlive its raw stream.
    TQUVMemoryStream raw;
    TQUVBlobDescriptor descriptor;
    std::unique_ptr<TQUVCompressedBLOBStream> stream;

    // The prefix must be in the raw stream before the BLOB stream is built, and its length becomes
    // the start offset: three foreign bytes put the first block header at offset 3.
    Blob(std::uint8_t algorithm, std::uint8_t level, std::int32_t blockSize, const Bytes& prefix = {}) {
        descriptor.Algorithm = algorithm;
        descriptor.Level = level;
        descriptor.BlockSize = blockSize;
        descriptor.StartOffset = static_cast<std::int64_t>(prefix.size());
        if (!prefix.empty()) raw.Write(prefix.data(), static_cast<std::int32_t>(prefix.size()));
        // The last argument is true to start a new value and false, as in Reopen, to read an
        // existing one.
        stream = std::make_unique<TQUVCompressedBLOBStream>(raw, descriptor, true);
    }

    TQUVCompressedBLOBStream& operator*() const { return *stream; }
    TQUVCompressedBLOBStream* operator->() const { return stream.get(); }

    // Opens the stored value again from the raw bytes and the stream's descriptor.
    void Reopen() {
        // Must be fetched before the reset, since the stream that supplies it is gone afterwards.
        descriptor = stream->Descriptor();
        stream.reset();
        raw.SetPosition(0);
        stream = std::make_unique<TQUVCompressedBLOBStream>(raw, descriptor, false);
    }

    std::int32_t Write(const Bytes& data) { return stream->Write(data.data(), static_cast<std::int32_t>(data.size())); }

    // The first `n` raw bytes, all of them by default.
    Bytes RawBytes(std::int64_t n = -1) { return Bytes(raw.Buffer(), raw.Buffer() + (n < 0 ? raw.Size() : n)); }
};

// Shrinks the result to the count that Read returned, so a read cut short at the end shows up as a
// shorter vector, not as trailing zeros. It also moves the stream's position, which some tests
// check next.
Bytes ReadAt(TQUVCompressedBLOBStream& s, std::int64_t at, std::int32_t count) {
    s.Seek(at, TSeekOrigin::soBeginning);
    Bytes out(static_cast<std::size_t>(count));
    out.resize(static_cast<std::size_t>(s.Read(out.data(), count)));
    return out;
}

Bytes ReadAll(TQUVCompressedBLOBStream& s) { return ReadAt(s, 0, static_cast<std::int32_t>(s.Size())); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The offset is absolute in the raw bytes, so it includes the foreign bytes before the chain.
struct ChainBlock {
    std::int64_t at;
    TQUVCompressedStreamBlockHeader header;
};

// Walks the stored chain in the raw bytes, checking that each block links to the next without gap.
std::vector<ChainBlock> Chain(Blob& b) {
    const Bytes raw = b.RawBytes();
    std::vector<ChainBlock> blocks;
    std::int64_t at = b->StartOffset();
    for (std::int64_t i = 0; i < b->Descriptor().BlockCount; ++i) {
        const auto h = TQUVCompressedStreamBlockHeader::Load(raw.data() + at);
        // A header takes 20 bytes and NextOffset counts from the header's own start, so 300 packed
        // bytes must give 320.
        EXPECT_EQ(20 + h.CompSize, h.NextOffset) << "block " << i;
        blocks.push_back({at, h});
        at += h.NextOffset;
    }
    // Less is allowed as well as equal, because cutting a value on a block boundary leaves old raw
    // bytes behind the last kept block.
    EXPECT_LE(at, static_cast<std::int64_t>(raw.size()));
    return blocks;
}

std::vector<std::int32_t> PlainSizes(Blob& b) {
    std::vector<std::int32_t> sizes;
    for (const auto& block : Chain(b)) sizes.push_back(block.header.UncompSize);
    return sizes;
}

// Returns 0 when nothing is thrown, so an expected code of 0 means success. Exceptions of other
// types pass through and fail the test.
template <typename F>
std::int32_t ErrorCode(F f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e.NativeError;
    }
    return 0;
}

} // namespace

TEST(QUVCompressedBLOBStream, RoundTripsForEveryAlgorithmLevelAndSize) {
    constexpr std::int32_t B = 1000;
    // Covers no block, a barely used one, an exactly full one, one byte of spill, and three full
    // blocks with a short fourth.
    const std::int32_t sizes[] = {0, 1, B, B + 1, 3 * B + 17};
    const std::pair<std::uint8_t, std::uint8_t> codecs[] = {{caNone, 0}, {caZlib, 1}, {caZlib, 9}, {caBZip, 1},
                                                           {caBZip, 9}, {caPPM, 1},  {caPPM, 9}};
    for (const auto& [algorithm, level] : codecs)
        for (std::int32_t size : sizes) {
            SCOPED_TRACE("algorithm " + std::to_string(algorithm) + " level " + std::to_string(level) + " size " +
                         std::to_string(size));
            const Bytes plain = TextBytes(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
            // One write, and the same bytes appended in uneven pieces.
            Blob whole(algorithm, level, B, {9, 9, 9});
            EXPECT_EQ(size, whole.Write(plain));
            Blob pieces(algorithm, level, B);
            // 333 does not divide the block size, so appends reopen a partly filled block and also
            // straddle boundaries: the fourth piece of a 3017-byte value covers 999 to 1331, one
            // byte in block 0 and the rest in block 1.
            for (std::int32_t at = 0; at < size; at += 333)
                pieces.Write(Bytes(plain.begin() + at, plain.begin() + std::min(size, at + 333)));
            for (Blob* b : {&whole, &pieces}) {
                EXPECT_EQ(size, (*b)->Size());
                EXPECT_EQ(size, (*b)->Descriptor().PlainSize);
                if (algorithm != caNone) {
                    // Rounds up: size 3017 gives (3017 + 999) / 1000 = 4, and size 0 gives 999 /
                    // 1000 = 0 blocks.
                    EXPECT_EQ((size + B - 1) / B, (*b)->Descriptor().BlockCount);
                }
                b->Reopen();
                EXPECT_EQ(size, (*b)->Size());
                EXPECT_EQ(plain, ReadAll(**b));
                // Reading in pieces that cross block boundaries.
                Bytes again;
                (*b)->Seek(0, TSeekOrigin::soBeginning);
                // The condition declares n and ends the loop when Read returns 0. Only n bytes are
                // kept, since the last piece is usually short and the buffer still holds older
                // bytes behind it.
                for (Bytes piece(333); const std::int32_t n = (*b)->Read(piece.data(), 333);)
                    again.insert(again.end(), piece.begin(), piece.begin() + n);
                EXPECT_EQ(plain, again);
            }
            EXPECT_EQ((Bytes{9, 9, 9}), whole.RawBytes(3));
            if (algorithm == caNone) {
                EXPECT_EQ(Concat({9, 9, 9}, plain), whole.RawBytes());
            }
        }
}

TEST(QUVCompressedBLOBStream, MultiBlockLayoutAndAppends) {
    constexpr std::int32_t B = 102400;
    // The three terms are the sizes of the three writes below, 307300 bytes in all.
    const Bytes plain = TextBytes(250000 + 100 + 57200);
    const auto part = [&](std::size_t from, std::size_t to) { return Bytes(plain.begin() + from, plain.begin() + to); };
    Blob b(caZlib, 1, B, {1, 2, 3, 4, 5});
    ASSERT_EQ(250000, b.Write(part(0, 250000)));
    // 250000 - 2 * 102400 leaves 45200 for the last block.
    EXPECT_EQ((std::vector<std::int32_t>{B, B, 45200}), PlainSizes(b));
    EXPECT_EQ(3, b->Descriptor().BlockCount);
    const auto chain = Chain(b);
    EXPECT_EQ(5, chain[0].at);
    // The checksum covers a block's plain bytes, not its packed ones, and starts from 0 again for
    // each block.
    for (std::size_t i = 0; i < chain.size(); ++i)
        EXPECT_EQ(UpdateCrc32(0, plain.data() + i * B, chain[i].header.UncompSize), chain[i].header.Crc32);
    // Ends where block 2 starts, so the snapshot holds the foreign bytes and both full blocks. It
    // is compared after the append to show that neither was touched.
    const Bytes firstTwo = b.RawBytes(chain[2].at);

    // 100 more bytes rewrite the last block in place; the blocks before it stay as they were.
    ASSERT_EQ(100, b.Write(part(250000, 250100)));
    EXPECT_EQ((std::vector<std::int32_t>{B, B, 45300}), PlainSizes(b));
    EXPECT_EQ(chain[2].at, Chain(b)[2].at);
    EXPECT_EQ(firstTwo, b.RawBytes(chain[2].at));

    // Filling the last block and spilling into a new one.
    ASSERT_EQ(57200, b.Write(part(250100, 307300)));
    EXPECT_EQ((std::vector<std::int32_t>{B, B, B, 100}), PlainSizes(b));
    EXPECT_EQ(4, b->Descriptor().BlockCount);
    EXPECT_EQ(307300, b->Descriptor().PlainSize);
    b.Reopen();
    EXPECT_EQ(plain, ReadAll(*b));
}

TEST(QUVCompressedBLOBStream, ReadsAndSeeksAcrossBlocks) {
    constexpr std::int32_t B = 102400;
    const Bytes plain = RandomBytes(250000);
    Blob b(caBZip, 2, B);
    b.Write(plain);
    b.Reopen();
    const auto slice = [&](std::size_t from, std::size_t n) { return Bytes(plain.begin() + from, plain.begin() + from + n); };
    // One call spans the end of block 0 and the start of block 1.
    EXPECT_EQ(slice(102395, 10), ReadAt(*b, 102395, 10));
    EXPECT_EQ(102405, b->Seek(0, TSeekOrigin::soCurrent));
    // A read that runs past the end stops there; at or past the end nothing is read.
    EXPECT_EQ(slice(249990, 10), ReadAt(*b, 249990, 100));
    EXPECT_EQ(250000, b->Seek(0, TSeekOrigin::soCurrent));
    EXPECT_TRUE(ReadAt(*b, 250000, 10).empty());
    EXPECT_TRUE(ReadAt(*b, 300000, 10).empty());
    // Origins; a position before the start stands at 0.
    EXPECT_EQ(249000, b->Seek(-1000, TSeekOrigin::soEnd));
    EXPECT_EQ(249500, b->Seek(500, TSeekOrigin::soCurrent));
    EXPECT_EQ(0, b->Seek(-5, TSeekOrigin::soBeginning));
    EXPECT_EQ(slice(0, 3), ReadAt(*b, -40, 3));
    // A whole block read in one call.
    EXPECT_EQ(slice(B, B), ReadAt(*b, B, B));
}

TEST(QUVCompressedBLOBStream, WritesOnlyAppend) {
    // With blocks of 768, these 1000 bytes fill one block and leave 232 in the second.
    const Bytes plain = TextBytes(1000);
    for (std::uint8_t algorithm : {caZlib, caBZip, caPPM}) {
        Blob b(algorithm, 5, 768);
        b.Write(plain);
        const Bytes raw = b.RawBytes();
        b->Seek(10, TSeekOrigin::soBeginning);
        // Position 10 lies inside the value, so the write is turned down by returning 0 rather
        // than by raising, and the raw bytes and the size stay as they were.
        EXPECT_EQ(0, b.Write({1, 2, 3}));
        EXPECT_EQ(raw, b.RawBytes());
        EXPECT_EQ(1000, b->Size());
        // Past the end: the gap reads as zeros.
        EXPECT_EQ(2000, b->Seek(2000, TSeekOrigin::soBeginning));
        EXPECT_EQ(5, b.Write({1, 2, 3, 4, 5}));
        EXPECT_EQ(2005, b->Size());
        EXPECT_EQ(2005, b->Seek(0, TSeekOrigin::soCurrent));
        // 2005 = 2 * 768 + 469, so the zeros of the gap are stored in blocks like written data.
        EXPECT_EQ(3, b->Descriptor().BlockCount);
        b.Reopen();
        EXPECT_EQ(Concat(Concat(plain, Bytes(1000, 0)), {1, 2, 3, 4, 5}), ReadAll(*b));
    }
}

TEST(QUVCompressedBLOBStream, SetSizeCutsAndExtends) {
    constexpr std::int32_t B = 102400;
    const Bytes plain = TextBytes(250000);
    const auto prefix = [&](std::size_t n) { return Bytes(plain.begin(), plain.begin() + n); };

    // Through the middle of a block: it is rewritten at the end of the shortened raw stream.
    Blob b(caZlib, 3, B);
    b.Write(plain);
    // This position lies beyond the new size, so SetSize has to pull it back to 150000.
    b->Seek(200000, TSeekOrigin::soBeginning);
    b->SetSize(150000);
    EXPECT_EQ(150000, b->Seek(0, TSeekOrigin::soCurrent));
    EXPECT_EQ(150000, b->Descriptor().PlainSize);
    EXPECT_EQ(2, b->Descriptor().BlockCount);
    // 150000 - 102400 = 47600 bytes remain in the block that was cut through.
    EXPECT_EQ((std::vector<std::int32_t>{B, 47600}), PlainSizes(b));
    // The chain must end exactly at the raw end, which shows that the old third block is gone from
    // the raw stream.
    EXPECT_EQ(Chain(b)[1].at + Chain(b)[1].header.NextOffset, b.raw.Size());
    b.Reopen();
    EXPECT_EQ(prefix(150000), ReadAll(*b));

    // On a block boundary the raw stream keeps its length; appends start behind the last kept block.
    Blob w(caZlib, 3, B);
    w.Write(plain);
    const std::int64_t rawSize = w.raw.Size();
    w->SetSize(B);
    EXPECT_EQ(rawSize, w.raw.Size());
    EXPECT_EQ(1, w->Descriptor().BlockCount);
    // Writes are accepted only from the end of the value on, so the position is set there
    // explicitly.
    w->Seek(0, TSeekOrigin::soEnd);
    w.Write({7, 7});
    EXPECT_EQ((std::vector<std::int32_t>{B, 2}), PlainSizes(w));
    w.Reopen();
    EXPECT_EQ(Concat(prefix(B), {7, 7}), ReadAll(*w));

    // To 0 every block goes and a new chain starts at the start offset.
    Blob z(caBZip, 1, B, {4, 4});
    z.Write(plain);
    z->SetSize(0);
    EXPECT_EQ(0, z->Descriptor().BlockCount);
    EXPECT_EQ(0, z->Size());
    z.Write({1});
    // The two foreign bytes survive the cut to 0, so the new chain starts at offset 2 again.
    EXPECT_EQ(2, Chain(z)[0].at);
    z.Reopen();
    EXPECT_EQ(Bytes{1}, ReadAll(*z));

    // Up: zero bytes behind the old end, for every algorithm.
    for (std::uint8_t algorithm : {caNone, caZlib, caBZip}) {
        Blob u(algorithm, 1, 1000, {3});
        u.Write(prefix(1500));
        // From 1500 to 4200 the half-full second block is topped up with 500 zeros, then two full
        // blocks and one of 200 follow. Uncompressed, the raw size is 4200 plus the one foreign
        // byte.
        u->SetSize(4200);
        EXPECT_EQ(4200, u->Size());
        u.Reopen();
        EXPECT_EQ(Concat(prefix(1500), Bytes(2700, 0)), ReadAll(*u)) << int(algorithm);
        if (algorithm == caNone) {
            EXPECT_EQ(4201, u.raw.Size());
        } else {
            EXPECT_EQ((std::vector<std::int32_t>{1000, 1000, 1000, 1000, 200}), PlainSizes(u));
        }
    }
}

TEST(QUVCompressedBLOBStream, BlockSizeFromTheLevel) {
    // Levels 3 and 4, and 6 and 7, stand on either side of a step in the block size.
    const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, 102400},  {1, 524288},  {3, 524288},
                                                           {4, 1048576}, {6, 1048576}, {7, 1572864},
                                                           {8, 1572864}, {9, 1572864}};
    for (const auto& [level, size] : cases) {
        EXPECT_EQ(size, TQUVCompressedBLOBStream::BlockSizeForLevel(level));
        // A block size of 0 asks the stream to derive it from the level, and the derived size must
        // also reach the descriptor.
        Blob b(caZlib, level, 0);
        EXPECT_EQ(size, b->Descriptor().BlockSize) << int(level);
        EXPECT_EQ(size, b->BlockSize);
    }
    // A given block size is kept.
    EXPECT_EQ(4096, Blob(caZlib, 8, 4096)->Descriptor().BlockSize);
}

TEST(QUVCompressedBLOBStream, DamagedChainsAreRefused) {
    constexpr std::int32_t B = 4096;
    // Gives four blocks, 0 to 2 full and block 3 with 500 bytes, so the cases can damage both an
    // inner and the last block.
    const Bytes plain = TextBytes(3 * B + 500);
    Blob good(caZlib, 6, B);
    good.Write(plain);
    const auto chain = Chain(good);
    const TQUVBlobDescriptor descriptor = good->Descriptor();
    const Bytes raw = good.RawBytes();
    // Gives the raw index of a byte within a block: 0 is the packed size, 4 the plain size, 8 the
    // checksum, 12 the next offset, and from 20 on the packed data.
    const auto at = [&](std::size_t block, std::size_t field) { return static_cast<std::size_t>(chain[block].at) + field; };

    // Separates damage seen when the headers are walked at opening from damage that shows only
    // when a block is unpacked.
    struct Case {
        const char* what;
        std::function<void(Bytes&, TQUVBlobDescriptor&)> damage;
        std::int32_t atOpen;  // the error when the value is opened, or 0
        std::int32_t atRead;  // else the error when `block` is read
        std::int32_t block = 2;
    };
    // A last block claiming 600 bytes passes the opening, since a short last block is legal;
    // unpacking yields 500 and the mismatch gives 10088. Claiming 400 makes the codec overrun the
    // expected size, which gives 10087 instead.
    const Case cases[] = {
        {"crc of block 2", [&](Bytes& r, auto&) { r[at(2, 8)] ^= 1; }, 0, 10089},
        {"packed bytes of block 2", [&](Bytes& r, auto&) { r[at(2, 30)] ^= 0xFF; }, 0, 10087},
        {"last block claims more plain bytes", [&](Bytes& r, auto&) { rtl::StoreI32(r.data(), at(3, 4), 600); }, 0, 10088, 3},
        {"last block claims fewer plain bytes", [&](Bytes& r, auto&) { rtl::StoreI32(r.data(), at(3, 4), 400); }, 0, 10087, 3},
        {"inner block not full", [&](Bytes& r, auto&) { rtl::StoreI32(r.data(), at(1, 4), B - 1); }, 10088, 0},
        {"block larger than the block size", [&](Bytes& r, auto&) { rtl::StoreI32(r.data(), at(3, 4), B + 1); }, 10088, 0},
        {"no plain bytes", [&](Bytes& r, auto&) { rtl::StoreI32(r.data(), at(3, 4), 0); }, 10088, 0},
        {"packed size past the end", [&](Bytes& r, auto&) {
             // The next offset is changed along with the packed size to keep both in step, so the
             // check against the raw end is what fails.
             rtl::StoreI32(r.data(), at(3, 0), 1 << 30);
             rtl::StoreI64(r.data(), at(3, 12), 20 + (1 << 30));
         }, 10082, 0},
        {"negative packed size", [&](Bytes& r, auto&) {
             // -20 packed bytes agree with a next offset of 0, since 20 - 20 = 0. Following that
             // link would stay on the same header, so the sign needs its own check.
             rtl::StoreI32(r.data(), at(1, 0), -20);
             rtl::StoreI64(r.data(), at(1, 12), 0);
         }, 10083, 0},
        {"next offset out of step", [&](Bytes& r, auto&) { rtl::StoreI64(r.data(), at(0, 12), INT64_MAX); }, 10083, 0},
        {"count beyond the chain: the short last block is taken for an inner one", [&](Bytes&, auto& d) { d.BlockCount = 5; }, 10088, 0},
        {"header cut off", [&](Bytes& r, auto&) { r.resize(at(3, 10)); }, 10082, 0},
        {"block size 0", [&](Bytes&, auto& d) { d.BlockSize = 0; }, 10084, 0},
        {"negative start offset", [&](Bytes&, auto& d) { d.StartOffset = -1; }, 10103, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages fresh copies, so no damage carries over to the next.
        Bytes damaged = raw;
        TQUVBlobDescriptor d = descriptor;
        c.damage(damaged, d);
        TQUVMemoryStream stream;
        stream.Write(damaged.data(), static_cast<std::int32_t>(damaged.size()));
        stream.SetPosition(0);
        std::unique_ptr<TQUVCompressedBLOBStream> s;
        EXPECT_EQ(c.atOpen, ErrorCode([&] { s = std::make_unique<TQUVCompressedBLOBStream>(stream, d, false); }));
        // After a refused opening s is still null, so there is nothing to read.
        if (c.atOpen) continue;
        // Blocks before the damaged one still read.
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + c.block * B), ReadAt(*s, 0, c.block * B));
        // Starts 10 bytes into the damaged block, so no intact block is needed to serve the read.
        EXPECT_EQ(c.atRead, ErrorCode([&] { ReadAt(*s, c.block * B + 10, 10); }));
    }
}

TEST(QUVCompressedBLOBStream, UncompressedValueIsTheRawBytes) {
    const Bytes plain = TextBytes(3000);
    Blob b(caNone, 0, 1000, {8, 8});
    b.Write(plain);
    EXPECT_EQ(Concat({8, 8}, plain), b.RawBytes());
    // Fifty bytes are asked for but only ten remain before the end.
    EXPECT_EQ(Bytes(plain.begin() + 2990, plain.end()), ReadAt(*b, 2990, 50));
    b.Reopen();
    EXPECT_EQ(plain, ReadAll(*b));
    // A stored size beyond the raw bytes is refused.
    TQUVBlobDescriptor d = b->Descriptor();
    // Two foreign bytes and 3000 plain ones are stored, so a value of 3001 would end one byte past
    // the raw data.
    d.PlainSize = 3001;
    b.raw.SetPosition(0);
    EXPECT_EQ(10081, ErrorCode([&] { TQUVCompressedBLOBStream(b.raw, d, false); }));
}

// Building the stream succeeds even with a level or algorithm that cannot compress; the error
// comes with the write that needs the codec.
TEST(QUVCompressedBLOBStream, CodecFailureStopsTheWrite) {
    // bzip2 has no block size 0.
    Blob b(caBZip, 0, 1000);
    EXPECT_EQ(10085, ErrorCode([&] { b.Write(TextBytes(10)); }));
    // PPM has no model for level 0.
    Blob p(caPPM, 0, 1000);
    EXPECT_EQ(10085, ErrorCode([&] { p.Write(TextBytes(10)); }));
    // Nor can an unknown algorithm.
    Blob u(77, 1, 1000);
    EXPECT_EQ(10085, ErrorCode([&] { u.Write(TextBytes(10)); }));
}
