/*
 * Turns a memory block into a zlib stream and back, through an output block that grows as zlib
 * fills it. Both directions set up the stream, offer the output space before initialising zlib,
 * then loop: run zlib, grow the block, offer the new space. The two report failure differently:
 * compression throws, while decompression swallows every exception and leaves a null result of
 * size zero.
 */
#include "QUVZlib.h"

#include <algorithm>
#include <cstdlib>
#include <zlib.h>

#include "QUVCodecBuffer.h"

void* ZlibAllocCallback(void*, unsigned items, unsigned size) {
    // A null return tells zlib that the allocation failed.
    if (items == 0 || size == 0) return nullptr;
    return std::calloc(items, size);
}

void ZlibFreeCallback(void*, void* block) { std::free(block); }

namespace {

z_stream NewStream(const void* source, std::int32_t count) {
    z_stream zs{};
    zs.zalloc = ZlibAllocCallback;
    zs.zfree = ZlibFreeCallback;
    zs.opaque = nullptr;
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    zs.avail_in = static_cast<uInt>(count);
    return zs;
}

// Offers the output space between what zlib has produced and the block's end.
void OfferOutput(z_stream& zs, const TQUVCodecBuffer& out) {
    // The position comes from total_out, which starts at zero, and Data() is read afresh, so this
    // must run again after every Grow.
    const auto produced = static_cast<std::int64_t>(zs.total_out);
    zs.next_out = out.Data() + produced;
    zs.avail_out = static_cast<uInt>(out.Size() - produced);
}

} // namespace

void ZlibCompressBuffer(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                        std::int32_t& destSize) {
    ZlibCompressBufferFrom(source, count, dest, level, destSize, CodecCompressStartSize(count));
}

void ZlibCompressBufferFrom(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                            std::int32_t& destSize, std::int64_t startSize) {
    dest = nullptr;
    destSize = 0;
    // Zero bytes are valid input, even with a null source, and give a complete stream with no
    // content.
    if (count < 0 || (count > 0 && !source)) throw ECompressionError();
    TQUVCodecBuffer out;
    out.Allocate(startSize, true);
    z_stream zs = NewStream(source, count);
    OfferOutput(zs, out);
    // A level above 9 fails here.
    if (deflateInit(&zs, level) < 0) throw ECompressionError();
    try {
        for (;;) {
            const int r = deflate(&zs, Z_FINISH);
            if (r < 0) throw ECompressionError();
            if (r == Z_STREAM_END) break;
            // Z_OK under Z_FINISH means the output space ran out; deflate keeps its state and
            // continues into the added bytes.
            out.Grow(256, true);
            OfferOutput(zs, out);
        }
    } catch (...) {
        deflateEnd(&zs);
        throw;
    }
    if (deflateEnd(&zs) < 0) throw ECompressionError();
    out.HandOver(static_cast<std::int64_t>(zs.total_out), dest, destSize);
}

void ZlibDecompressBuffer(const void* source, std::int32_t count, std::int32_t sizeEstimate, std::int32_t& destSize,
                          void*& dest) {
    dest = nullptr;
    destSize = 0;
    if (count <= 0 || !source) return;
    // One byte of room beyond a positive estimate shows a stream that would
    // produce more than the caller expects.
    const std::int64_t ceiling = sizeEstimate > 0 ? std::int64_t{sizeEstimate} + 1 : TQUVCodecBuffer::MaxSize;
    const std::int64_t step = CodecRoundUp256(count);
    z_stream zs = NewStream(source, count);
    bool started = false;
    try {
        TQUVCodecBuffer out;
        // With an estimate of 20000 the block starts at one step and grows by steps, up to 20001
        // bytes.
        out.Allocate(std::min(sizeEstimate >= 1 && sizeEstimate <= 10000 ? std::int64_t{sizeEstimate} : step, ceiling),
                     false);
        OfferOutput(zs, out);
        if (inflateInit(&zs) < 0) return;
        started = true;
        for (;;) {
            const int r = inflate(&zs, Z_NO_FLUSH);
            if (r == Z_STREAM_END) break;
            // Negative codes, and a stream that asks for a preset dictionary, fail.
            if (r != Z_OK) throw EZlibError("error");
            if (zs.avail_out == 0) {
                // With an estimate of 100, a full first block gains one byte; if that fills too
                // without the stream ending, no room is left and the call fails.
                const std::int64_t room = std::min(step, ceiling - out.Size());
                if (room <= 0) throw EZlibError("error");
                out.Grow(room, false);
                OfferOutput(zs, out);
            }
        }
        // Cleared before inflateEnd, so that an exception from HandOver does not end the stream
        // twice.
        started = false;
        const auto produced = static_cast<std::int64_t>(zs.total_out);
        if (inflateEnd(&zs) < 0 || (sizeEstimate > 0 && produced > sizeEstimate)) return;
        out.HandOver(produced, dest, destSize);
    } catch (...) {
        if (started) inflateEnd(&zs);
        dest = nullptr;
        destSize = 0;
    }
}
