#include "QUVBZip2.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cstddef>
#include <cstdlib>

#include "Format.h"
#include "QUVCodecBuffer.h"

EBZip2Error::EBZip2Error(std::int32_t errorNumber)
    : EBZip2Error(rtl::Format("Compression Error %d", {errorNumber}), errorNumber) {}

EBZCompressionError::EBZCompressionError(std::int32_t code) : EBZip2Error(rtl::Format("error %d", {code}), code) {}

EBZDecompressionError::EBZDecompressionError(std::int32_t code) : EBZip2Error(rtl::Format("error %d", {code}), code) {}

void* BZip2AllocCallback(void*, int items, int size) {
    if (items <= 0 || size <= 0) return nullptr;
    return std::malloc(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}

void BZip2FreeCallback(void*, void* block) { std::free(block); }

namespace {

// bzip2 asks for the same few work areas at every call, megabytes of them at
// the higher levels, however small the input. A thread keeps the areas its
// calls gave back and hands them out again, so that a run of small values
// is not a run of heap growths and trims (each area's size is kept in front
// of it).
class TWorkAreas {
public:
    TWorkAreas() = default;
    TWorkAreas(const TWorkAreas&) = delete;
    TWorkAreas& operator=(const TWorkAreas&) = delete;
    ~TWorkAreas() {
        for (Header* area : kept_) std::free(area);
    }

    void* Take(std::size_t size) {
        for (std::size_t i = 0; i < keptCount_; ++i) {
            Header* area = kept_[i];
            if (area->Size != size) continue;
            kept_[i] = kept_[--keptCount_];
            keptBytes_ -= size;
            return area + 1;
        }
        auto* area = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (!area) return nullptr;
        area->Size = size;
        return area + 1;
    }
    void Give(void* block) {
        if (!block) return;
        Header* area = static_cast<Header*>(block) - 1;
        if (keptCount_ == kept_.size() || keptBytes_ + area->Size > MaxKeptBytes) {
            std::free(area);
            return;
        }
        kept_[keptCount_++] = area;
        keptBytes_ += area->Size;
    }

private:
    struct alignas(std::max_align_t) Header {
        std::size_t Size;
    };
    // Enough for the areas of a compression and a decompression at level 9.
    static constexpr std::size_t MaxKeptBytes = std::size_t{24} << 20;

    std::array<Header*, 8> kept_{};
    std::size_t keptCount_ = 0;
    std::size_t keptBytes_ = 0;
};

TWorkAreas& ThreadWorkAreas() {
    thread_local TWorkAreas areas;
    return areas;
}

void* TakeWorkArea(void*, int items, int size) {
    if (items <= 0 || size <= 0) return nullptr;
    return ThreadWorkAreas().Take(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}

void GiveWorkArea(void*, void* block) { ThreadWorkAreas().Give(block); }

bz_stream NewStream(const void* source, std::int32_t count) {
    bz_stream bs{};
    bs.bzalloc = TakeWorkArea;
    bs.bzfree = GiveWorkArea;
    bs.opaque = nullptr;
    bs.next_in = static_cast<char*>(const_cast<void*>(source));
    bs.avail_in = static_cast<unsigned>(count);
    return bs;
}

std::int64_t Produced(const bz_stream& bs) {
    return static_cast<std::int64_t>((std::uint64_t{bs.total_out_hi32} << 32) | bs.total_out_lo32);
}

// Offers the output space between what bzip2 has produced and the block's end.
void OfferOutput(bz_stream& bs, const TQUVCodecBuffer& out) {
    const std::int64_t produced = Produced(bs);
    bs.next_out = reinterpret_cast<char*>(out.Data() + produced);
    bs.avail_out = static_cast<unsigned>(out.Size() - produced);
}

} // namespace

void BZip2CompressBuffer(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                         std::int32_t& destSize) {
    BZip2CompressBufferFrom(source, count, dest, level, destSize, CodecCompressStartSize(count));
}

void BZip2CompressBufferFrom(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                             std::int32_t& destSize, std::int64_t startSize) {
    dest = nullptr;
    destSize = 0;
    if (count < 0 || (count > 0 && !source)) throw EBZCompressionError(BZ_PARAM_ERROR);
    TQUVCodecBuffer out;
    out.Allocate(startSize, false);
    bz_stream bs = NewStream(source, count);
    OfferOutput(bs, out);
    if (const int r = BZ2_bzCompressInit(&bs, level, 0, 0); r < 0) throw EBZCompressionError(r);
    try {
        for (;;) {
            const int r = BZ2_bzCompress(&bs, BZ_FINISH);
            if (r < 0) throw EBZCompressionError(r);
            if (r == BZ_STREAM_END) break;
            out.Grow(256, false);
            OfferOutput(bs, out);
        }
    } catch (...) {
        BZ2_bzCompressEnd(&bs);
        throw;
    }
    if (const int r = BZ2_bzCompressEnd(&bs); r < 0) throw EBZCompressionError(r);
    out.HandOver(Produced(bs), dest, destSize);
}

void BZip2DecompressBuffer(const void* source, std::int32_t count, std::int32_t sizeEstimate, std::int32_t& destSize,
                           void*& dest) {
    dest = nullptr;
    destSize = 0;
    if (count < 0 || (count > 0 && !source)) throw EBZDecompressionError(BZ_PARAM_ERROR);
    if (count == 0) return;
    // One byte of room beyond a positive estimate shows a stream that would
    // produce more than the caller expects.
    const std::int64_t ceiling = sizeEstimate > 0 ? std::int64_t{sizeEstimate} + 1 : TQUVCodecBuffer::MaxSize;
    const std::int64_t step = CodecRoundUp256(count);
    TQUVCodecBuffer out;
    out.Allocate(sizeEstimate > 0 ? std::int64_t{sizeEstimate} : step, false);
    bz_stream bs = NewStream(source, count);
    OfferOutput(bs, out);
    if (const int r = BZ2_bzDecompressInit(&bs, 0, 0); r < 0) throw EBZDecompressionError(r);
    try {
        for (;;) {
            const unsigned inBefore = bs.avail_in;
            const std::int64_t outBefore = Produced(bs);
            const int r = BZ2_bzDecompress(&bs);
            if (r < 0) throw EBZDecompressionError(r);
            if (r == BZ_STREAM_END) break;
            const std::int64_t produced = Produced(bs);
            if (produced == 0) break;
            // A step that neither reads nor writes means the stream ended
            // before its end mark: the input is damaged.
            if (bs.avail_in == inBefore && produced == outBefore) throw EBZDecompressionError(BZ_UNEXPECTED_EOF);
            if (bs.avail_out == 0) {
                const std::int64_t room = std::min(step, ceiling - out.Size());
                if (room <= 0) throw EBZDecompressionError(BZ_OUTBUFF_FULL);
                out.Grow(room, false);
                OfferOutput(bs, out);
            }
        }
    } catch (...) {
        BZ2_bzDecompressEnd(&bs);
        throw;
    }
    if (const int r = BZ2_bzDecompressEnd(&bs); r < 0) throw EBZDecompressionError(r);
    const std::int64_t produced = Produced(bs);
    if (sizeEstimate > 0 && produced > sizeEstimate) throw EBZDecompressionError(BZ_OUTBUFF_FULL);
    out.HandOver(produced, dest, destSize);
}
