// The plain bytes of one BLOB value as a seekable engine stream, while only
// the value's compressed form is kept in an underlying raw stream.
//
// The compressed form is a chain of blocks starting at the descriptor's start
// offset, each block compressed on its own (little-endian, packed):
//   int32 CompSize P | int32 UncompSize U | uint32 Crc32 of the U plain bytes
//   | int64 NextOffset = 20 + P | P compressed bytes
// Block k holds the plain bytes from k * BlockSize on; every block but the
// last holds exactly BlockSize bytes. The chain carries no count: the block
// count comes from the descriptor. With algorithm 0 there is no chain and the
// raw stream holds the plain bytes themselves.
//
// Reading decompresses the block that holds the position (every call again:
// there is no block cache). Writing only appends: a write before the end of a
// compressed value writes nothing and returns 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "QUVStreams.h"
#include "QUVTypes.h"

// The fields of a BLOB descriptor that the stream reads and keeps current.
struct TQUVBlobDescriptor {
    std::int32_t BlockSize = 0;    // plain bytes per block; 0 picks one from the level for a new value
    std::int64_t BlockCount = 0;   // blocks in the chain
    std::int64_t PlainSize = 0;    // the value's size (read for algorithm 0 only)
    std::int64_t StartOffset = 0;  // where the value starts in the raw stream
    std::uint8_t Algorithm = 0;    // compression algorithm code
    std::uint8_t Level = 0;        // compression level 0..9
};

class TQUVCompressedBLOBStream : public TQUVStream {
public:
    // Opens a value over `raw`, which stays owned by the caller. A new value
    // starts empty; a stored one has its block headers read and checked at
    // once, so a damaged chain is refused here.
    TQUVCompressedBLOBStream(TQUVStream& raw, const TQUVBlobDescriptor& descriptor, bool newValue);

    // The block size a new value gets from its level when its descriptor gives none.
    static std::int32_t BlockSizeForLevel(std::uint8_t level);

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    // The stored size of the compressed value.
    std::int64_t GetRawSize() { return raw_.Size(); }
    TQUVStream& RawStream() const { return raw_; }
    // Always current for block count and plain size.
    const TQUVBlobDescriptor& Descriptor() const { return descriptor_; }
    std::uint8_t Algorithm() const { return algorithm_; }
    std::uint8_t Level() const { return level_; }
    std::int64_t StartOffset() const { return startOffset_; }
    std::int64_t PlainSize() const { return plainSize_; }
    std::int64_t CurrentBlock() const { return currentBlock_; }
    // The block-header table; nullptr with algorithm 0.
    const TQUVCompressedStreamBlockHeadersArray* Headers() const { return headers_.get(); }

private:
    struct HeapFree {
        void operator()(void* p) const { std::free(p); }
    };
    // A buffer of the compression codecs, from the platform heap.
    using THeapBytes = std::unique_ptr<std::uint8_t, HeapFree>;

    bool Compressed() const { return algorithm_ != 0; }
    void ReadBlockHeaders();
    void CheckBlockHeader(const TQUVCompressedStreamBlockHeader& header, std::int64_t position,
                          std::int64_t rawSize, bool last) const;
    THeapBytes DecompressBlock(std::int64_t index);
    THeapBytes CompressBlock(const void* data, std::int32_t count, TQUVCompressedStreamBlockHeader& header);
    void WriteBlock(const void* data, std::int32_t count);
    void PrepareAppend(std::int32_t count, std::int32_t written);
    void ExtendToPosition();
    void Extend(std::int64_t newSize);
    void Truncate(std::int64_t newSize);
    std::int64_t LastBlock() const;

    TQUVStream& raw_;
    TQUVBlobDescriptor descriptor_;
    std::uint8_t algorithm_;
    std::uint8_t level_;
    std::int64_t startOffset_;
    std::unique_ptr<TQUVCompressedStreamBlockHeadersArray> headers_;
    std::int64_t plainSize_ = 0;
    std::int64_t position_ = 0;
    std::int64_t currentBlock_ = 0;
};
