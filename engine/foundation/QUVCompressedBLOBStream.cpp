#include "QUVCompressedBLOBStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QUVCompression.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVFoundationErrors.h"

namespace {

using rtl::TSeekOrigin;

constexpr std::int64_t kHeaderSize = TQUVCompressedStreamBlockHeader::StoredSize;
constexpr const char* kTooSmallMessage = "Stream size = %d too small. Should be at least = %d";
constexpr const char* kInvalidSizeMessage = "Invalid stream size = %d. Should be = %d";

// a + b, or the largest position when that does not fit.
std::int64_t SaturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

} // namespace

std::int32_t TQUVCompressedBLOBStream::BlockSizeForLevel(std::uint8_t level) {
    if (level == 0) return 0x19000;
    if (level <= 3) return 0x80000;
    if (level <= 6) return 0x100000;
    return 0x180000;
}

TQUVCompressedBLOBStream::TQUVCompressedBLOBStream(TQUVStream& raw, const TQUVBlobDescriptor& descriptor,
                                                   bool newValue)
    : raw_(raw),
      descriptor_(descriptor),
      algorithm_(descriptor.Algorithm),
      level_(descriptor.Level),
      startOffset_(descriptor.StartOffset) {
    SeekStreamChecked(raw_, QUVErrCompressedBLOBStreamTQUVCompressedBLOBStreamSeekStartOffs, startOffset_);
    BlockSize = descriptor_.BlockSize;
    if (Compressed()) {
        headers_ = std::make_unique<TQUVCompressedStreamBlockHeadersArray>();
        if (newValue) {
            if (descriptor_.BlockSize == 0) descriptor_.BlockSize = BlockSizeForLevel(level_);
            descriptor_.BlockCount = 0;
        }
        BlockSize = descriptor_.BlockSize;
        // Block positions are found by dividing by the block size.
        if (BlockSize <= 0) throw EQUVException(QUVErrCompressedBLOBStreamTQUVCompressedBLOBStreamInvalidBlock, "Invalid block size = %d", {BlockSize});
        plainSize_ = 0;
        ReadBlockHeaders();
        currentBlock_ = 0;
        position_ = 0;
    } else if (newValue) {
        plainSize_ = 0;
    } else {
        plainSize_ = descriptor_.PlainSize;
        const std::int64_t rawSize = raw_.Size();
        const std::int64_t rawPosition = raw_.Position();
        if (plainSize_ < 0 || rawSize - rawPosition < plainSize_)
            throw EQUVException(QUVErrCompressedBLOBStreamTQUVCompressedBLOBStreamStreamSize, kTooSmallMessage, {rawSize, SaturatedSum(rawPosition, plainSize_)});
    }
}

void TQUVCompressedBLOBStream::ReadBlockHeaders() {
    plainSize_ = 0;
    const std::int64_t rawSize = raw_.Size();
    if (const std::int64_t at = raw_.Position(); at != startOffset_)
        throw EQUVException(QUVErrCompressedBLOBStreamReadBlockHeadersCannotSet, QUVStreamSeekMessage, {startOffset_, at, rawSize});
    headers_->SetSize(0);
    std::uint8_t stored[kHeaderSize];
    for (std::int64_t i = 0; i < descriptor_.BlockCount; ++i) {
        const std::int64_t p = raw_.Position();
        if (rawSize - p < kHeaderSize) throw EQUVException(QUVErrCompressedBLOBStreamReadBlockHeadersStreamSize, kTooSmallMessage, {rawSize, p + kHeaderSize});
        ReadStreamChecked(stored, kHeaderSize, raw_, QUVErrCompressedBLOBStreamReadBlockHeadersStreamSize);
        const auto header = TQUVCompressedStreamBlockHeader::Load(stored);
        CheckBlockHeader(header, p, rawSize, i == descriptor_.BlockCount - 1);
        plainSize_ += header.UncompSize;
        headers_->AppendHeader(header, p);
        SeekStreamChecked(raw_, QUVErrCompressedBLOBStreamCheckBlockHeaderCannotSet, p + header.NextOffset);
    }
}

// A stored header must describe a block that lies inside the raw stream, is
// linked to the next one without gap, and holds a whole block of plain bytes
// (the last one 1 to BlockSize bytes), so nothing read later can overrun.
void TQUVCompressedBLOBStream::CheckBlockHeader(const TQUVCompressedStreamBlockHeader& header, std::int64_t position,
                                                std::int64_t rawSize, bool last) const {
    if (header.CompSize < 1 || header.NextOffset != kHeaderSize + header.CompSize)
        throw EQUVException(QUVErrCompressedBLOBStreamCheckBlockHeaderCannotSet, QUVStreamSeekMessage, {SaturatedSum(position, header.NextOffset), position, rawSize});
    const std::int64_t end = position + kHeaderSize + header.CompSize;
    if (end > rawSize) throw EQUVException(QUVErrCompressedBLOBStreamReadBlockHeadersStreamSize, kTooSmallMessage, {rawSize, end});
    if (header.UncompSize < 1 || header.UncompSize > BlockSize || (!last && header.UncompSize != BlockSize))
        throw EQUVException(QUVErrCompressedBLOBStreamCheckBlockHeaderDecompressBuffer, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                            {BlockSize, header.UncompSize});
}

TQUVCompressedBLOBStream::THeapBytes TQUVCompressedBLOBStream::DecompressBlock(std::int64_t index) {
    const auto& header = headers_->Headers(index);
    const std::int32_t packedSize = header.CompSize;
    TQUVMemoryHolder packed(packedSize);
    raw_.Seek(headers_->Positions(index) + kHeaderSize, TSeekOrigin::soBeginning);
    ReadStreamChecked(packed.get(), packedSize, raw_, QUVErrCompressedBLOBStreamDecompressBlockReadPackedPackedSize);
    void* plain = nullptr;
    std::int32_t size = header.UncompSize;
    const bool ok = DecompressBuffer(algorithm_, packed.get(), packedSize, plain, size);
    THeapBytes result(static_cast<std::uint8_t*>(plain));
    if (!ok)
        throw EQUVException(QUVErrCompressedBLOBStreamDecompressBlockDecompressBufferFailedCompAlgInSize, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                            {algorithm_, packedSize, size});
    if (size != header.UncompSize)
        throw EQUVException(QUVErrCompressedBLOBStreamCheckBlockHeaderDecompressBuffer, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                            {size, header.UncompSize});
    if (const std::uint32_t crc = UpdateCrc32(0, plain, size); crc != header.Crc32)
        throw EQUVException(QUVErrCompressedBLOBStreamDecompressBlockDecompressBufferFailedCheckSumHeader, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                            {static_cast<std::int32_t>(crc), static_cast<std::int32_t>(header.Crc32)});
    return result;
}

TQUVCompressedBLOBStream::THeapBytes TQUVCompressedBLOBStream::CompressBlock(const void* data, std::int32_t count,
                                                                           TQUVCompressedStreamBlockHeader& header) {
    header.UncompSize = count;
    header.Crc32 = UpdateCrc32(0, data, count);
    void* packed = nullptr;
    const bool ok = CompressBuffer(algorithm_, level_, data, count, packed, header.CompSize);
    THeapBytes result(static_cast<std::uint8_t*>(packed));
    if (!ok)
        throw EQUVException(QUVErrCompressedBLOBStreamCompressBlockCompressBuffer, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                            {algorithm_, level_, count, header.CompSize});
    return result;
}

// Writes block CurrentBlock at its recorded place in the raw stream.
void TQUVCompressedBLOBStream::WriteBlock(const void* data, std::int32_t count) {
    auto& header = headers_->Headers(currentBlock_);
    const THeapBytes packed = CompressBlock(data, count, header);
    header.NextOffset = header.CompSize + kHeaderSize;
    SeekStreamChecked(raw_, QUVErrCompressedBLOBStreamWriteBlockSeekHeaders_Positions, headers_->Positions(currentBlock_));
    std::uint8_t stored[kHeaderSize];
    header.Store(stored);
    WriteStreamChecked(stored, kHeaderSize, raw_, QUVErrCompressedBLOBStreamWriteBlockWriteStoredKHeaderSize);
    WriteStreamChecked(packed.get(), header.CompSize, raw_, QUVErrCompressedBLOBStreamWriteBlockWritePackedHeader);
}

// Makes room in the table for the blocks the rest of a write needs and puts
// the raw stream at the end of the chain.
void TQUVCompressedBLOBStream::PrepareAppend(std::int32_t count, std::int32_t written) {
    std::int64_t next = startOffset_;
    if (headers_->Count() > 0) {
        next = headers_->Positions(currentBlock_) + headers_->Headers(currentBlock_).NextOffset;
        currentBlock_ = headers_->Count();
    } else {
        currentBlock_ = 0;
    }
    const std::int32_t rest = count - written;
    const std::int64_t blocks = rest / BlockSize + (rest % BlockSize > 0 ? 1 : 0);
    headers_->SetSize(headers_->Count() + blocks);
    SeekStreamChecked(raw_, QUVErrCompressedBLOBStreamPrepareAppendSeekNext, next);
}

std::int64_t TQUVCompressedBLOBStream::LastBlock() const { return std::max<std::int64_t>(headers_->Count() - 1, 0); }

std::int32_t TQUVCompressedBLOBStream::Read(void* buffer, std::int32_t count) {
    if (!Compressed()) {
        const std::int32_t got = raw_.Read(buffer, count);
        position_ = raw_.Position() - startOffset_;
        return got;
    }
    if (count <= 0 || position_ < 0 || position_ >= plainSize_) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t result = 0;
    currentBlock_ = position_ / BlockSize;
    while (position_ < plainSize_ && result < count) {
        const THeapBytes plain = DecompressBlock(currentBlock_);
        const std::int64_t offset = position_ % BlockSize;
        std::int64_t n = BlockSize - offset;
        if (result + n > count) n = count - result;
        if (position_ + n >= plainSize_) n = plainSize_ - position_;
        if (n <= 0) throw EQUVException(QUVErrCompressedBLOBStreamReadCannotRead, "Cannot read from stream. ReadSize = %d", {n});
        std::memcpy(out + result, plain.get() + offset, static_cast<std::size_t>(n));
        result += static_cast<std::int32_t>(n);
        if (result < count) ++currentBlock_;
        position_ += n;
    }
    return result;
}

std::int32_t TQUVCompressedBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (!Compressed()) {
        const std::int32_t put = raw_.Write(buffer, count);
        plainSize_ = raw_.Size() - startOffset_;
        position_ = raw_.Position() - startOffset_;
        descriptor_.PlainSize = plainSize_;
        return put;
    }
    std::int32_t written = 0;
    if (count >= 1 && position_ >= plainSize_) {
        if (position_ > plainSize_) ExtendToPosition();
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        TQUVMemoryHolder work(BlockSize);
        currentBlock_ = LastBlock();
        const auto m = static_cast<std::int32_t>(position_ % BlockSize);
        if (m > 0) {
            // The last block is partly filled: rewrite it in place with the new bytes behind its own.
            std::memcpy(work.get(), DecompressBlock(currentBlock_).get(), static_cast<std::size_t>(m));
            written = std::min(count, BlockSize - m);
            std::memcpy(work.get() + m, data, static_cast<std::size_t>(written));
            WriteBlock(work.get(), m + written);
            ++currentBlock_;
        }
        if (written < count) {
            if (m > 0 && currentBlock_ > 0) --currentBlock_;
            PrepareAppend(count, written);
            while (written < count) {
                const std::int32_t n = std::min(count - written, BlockSize);
                std::memcpy(work.get(), data + written, static_cast<std::size_t>(n));
                headers_->Positions(currentBlock_) = raw_.Position();
                WriteBlock(work.get(), n);
                written += n;
                ++currentBlock_;
            }
        }
        plainSize_ += written;
        position_ += written;
        descriptor_.BlockCount = headers_->Count();
    }
    descriptor_.PlainSize = plainSize_;
    return written;
}

std::int64_t TQUVCompressedBLOBStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position_
                                                                 : plainSize_;
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) RefuseSeek(offset, position_, plainSize_);
    // A position before the start of the value stands at its start.
    target = std::max<std::int64_t>(target, 0);
    if (Compressed()) {
        position_ = target;
        if (target == 0) currentBlock_ = 0;
        return position_;
    }
    std::int64_t rawTarget = 0;
    if (__builtin_add_overflow(startOffset_, target, &rawTarget)) RefuseSeek(target, position_, plainSize_);
    position_ = raw_.Seek(rawTarget, TSeekOrigin::soBeginning) - startOffset_;
    return position_;
}

void TQUVCompressedBLOBStream::SetSize(std::int64_t newSize) {
    newSize = std::max<std::int64_t>(newSize, 0);
    if (Compressed()) {
        if (newSize > plainSize_) Extend(newSize);
        else if (newSize < plainSize_) Truncate(newSize);
    } else {
        raw_.SetSize(startOffset_ + newSize);
    }
    plainSize_ = newSize;
    descriptor_.PlainSize = newSize;
    if (position_ > plainSize_) position_ = plainSize_;
}

// A write beyond the end first fills the gap with zero bytes.
void TQUVCompressedBLOBStream::ExtendToPosition() {
    const std::int64_t q = position_;
    Seek(0, TSeekOrigin::soBeginning);
    SetSize(q);
    if (const std::int64_t at = Seek(q, TSeekOrigin::soBeginning); at != q)
        throw EQUVException(QUVErrCompressedBLOBStreamExtendToPositionCannotSet, QUVStreamSeekMessage, {q, at, plainSize_});
    if (plainSize_ != q) throw EQUVException(QUVErrCompressedBLOBStreamExtendToPositionInvalidStream, kInvalidSizeMessage, {plainSize_, q});
}

void TQUVCompressedBLOBStream::Extend(std::int64_t newSize) {
    Seek(plainSize_, TSeekOrigin::soBeginning);
    std::int64_t remaining = newSize - plainSize_;
    if (remaining <= 0)
        throw EQUVException(QUVErrCompressedBLOBStreamExtendInvalidExtension, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                            {newSize, plainSize_, remaining});
    const TQUVMemoryHolder zeros(BlockSize, true);
    while (remaining > 0) {
        const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize, remaining));
        const std::int64_t before = position_;
        const std::int32_t put = Write(zeros.get(), piece);
        if (put != piece) throw EQUVException(QUVErrCompressedBLOBStreamExtendCannotWrite, QUVStreamWriteMessage, {before, plainSize_, piece, put});
        remaining -= piece;
    }
}

// Keeps the whole blocks below the new size and rewrites the block it cuts
// through with its first bytes, at the end of the shortened raw stream.
void TQUVCompressedBLOBStream::Truncate(std::int64_t newSize) {
    const std::int64_t kept = newSize / BlockSize;
    const auto rest = static_cast<std::int32_t>(newSize % BlockSize);
    std::int64_t blocks = kept;
    THeapBytes packed;
    if (rest > 0) {
        blocks = kept + 1;
        const THeapBytes plain = DecompressBlock(kept);
        packed = CompressBlock(plain.get(), rest, headers_->Headers(kept));
    }
    descriptor_.BlockCount = blocks;
    headers_->SetSize(blocks);
    if (rest == 0) return;
    const std::int64_t at = headers_->Positions(kept);
    raw_.SetSize(at);
    const std::int64_t rawSize = raw_.Size();
    if (rawSize != at) throw EQUVException(QUVErrCompressedBLOBStreamTruncateInvalidStream, kInvalidSizeMessage, {rawSize, at});
    SeekStreamChecked(raw_, QUVErrCompressedBLOBStreamTruncateSeekRawSize, rawSize);
    auto& header = headers_->Headers(kept);
    header.NextOffset = header.CompSize + kHeaderSize;
    headers_->Positions(kept) = raw_.Position();
    std::uint8_t stored[kHeaderSize];
    header.Store(stored);
    if (raw_.Write(stored, kHeaderSize) != kHeaderSize) throw EQUVException(QUVErrCompressedBLOBStreamTruncateWritingStream, "Error writing to stream");
    if (raw_.Write(packed.get(), header.CompSize) != header.CompSize)
        throw EQUVException(QUVErrCompressedBLOBStreamTruncateWritingStreamSecond, "Error writing to stream");
}
