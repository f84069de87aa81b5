// The engine's small containers: a growable integer array, a bit array that
// counts its set bits, the block-header table of the compressed BLOB stream,
// the untyped pointer list, and names for temporary objects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QUVMemory.h"
#include "Stream.h"

// A growable array of 32-bit integers. Its storage grows and shrinks by steps
// that double up to MaxStep, so appending costs few reallocations while small
// arrays stay small.
class TQUVIntegerArray {
public:
    TQUVIntegerArray(std::int32_t initialCount, std::int32_t step, std::int32_t maxStep);

    // Sets Count; new elements are 0. Count 0 releases the storage.
    void SetSize(std::int32_t count);
    void Append(std::int32_t value);
    // Removes element `index`, moving the later ones down; capacity is kept
    // unless no element is left. An index outside 0..Count-1 is refused.
    void Delete(std::int32_t index);
    bool Contains(std::int32_t value) const;

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(items_.size()); }
    std::int32_t* Items() { return items_.data(); }
    const std::int32_t* Items() const { return items_.data(); }
    std::int32_t& operator[](std::int32_t index) { return items_[static_cast<std::size_t>(index)]; }
    std::int32_t operator[](std::int32_t index) const { return items_[static_cast<std::size_t>(index)]; }

    std::int32_t GrowStep;
    std::int32_t ShrinkStep;
    std::int32_t MaxStep;

private:
    std::vector<std::int32_t> items_;  // its size is the capacity
    std::int32_t count_ = 0;
};

// An array of bits in one zero-filled block of the engine memory manager: bit
// i is bit (i mod 8) of byte (i div 8), least significant first. SetBitCount
// is kept current; the bits above BitCount in the last byte are always 0.
//
// Stream form (little-endian): int32 BitCount, int32 SetBitCount, then
// (BitCount + 7) div 8 bytes of bits when BitCount > 0.
class TQUVBitsArray {
public:
    TQUVBitsArray() = default;
    TQUVBitsArray(const TQUVBitsArray&) = delete;
    TQUVBitsArray& operator=(const TQUVBitsArray&) = delete;

    // Sets the number of bits; new bits are 0, and shrinking recounts.
    void SetSize(std::int32_t bitCount);
    // Makes room for `bitCount` bits without changing the count, so that a
    // bitmap grown bit by bit up to there is never moved.
    void Reserve(std::int32_t bitCount);
    bool GetBit(std::int32_t i) const;
    // Inline: a bitmap built record by record sets one bit per record.
    void SetBit(std::int32_t i, bool value) {
        if (i < 0 || i >= bitCount_) RaiseSetBitRange(i);
        std::uint8_t& byte = bits_.get()[i / 8];
        const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
        if (((byte & mask) != 0) == value) return;
        ForgetAhead();
        if (value) {
            byte |= mask;
            ++setBitCount_;
        } else {
            byte &= static_cast<std::uint8_t>(~mask);
            --setBitCount_;
        }
    }
    void SetAll();
    std::int32_t CountSetBits() const;
    // The position of the (k + 1)-th set bit.
    std::int32_t GetSetBitPosition(std::int32_t k) const;
    // The number of set bits among positions 0..p, minus 1: the rank of a set bit p.
    std::int32_t CountSetBitsBefore(std::int32_t p) const;
    // The lowest position whose bit equals `value`.
    bool FindFirst(bool value, std::int32_t& i) const;
    // The next set bit after (or, backward, before) `start`; with `restart`
    // the search begins at the first (or last) bit.
    bool FindNext(bool restart, bool forward, std::int32_t start, std::int32_t& i) const {
        if (aheadHeld_ && !restart && start == aheadStart_ && forward == aheadForward_) {
            if (aheadFound_ < 0) return false;
            i = aheadFound_;
            return true;
        }
        return Search(restart, forward, start, i);
    }
    // FindNext(false, forward, start, i), remembered: the next FindNext asked
    // for the same start and direction answers from it without a search,
    // as long as no bit and not the size changed since.
    bool FindNextAhead(bool forward, std::int32_t start, std::int32_t& i) const;

    void SaveToStream(rtl::TStream& stream) const;
    // Reads the stream form; a bit count the stream cannot hold is refused
    // before anything is allocated, and the set bits are counted anew.
    void LoadFromStream(rtl::TStream& stream);

    std::int32_t BitCount() const { return bitCount_; }
    std::int32_t SetBitCount() const { return setBitCount_; }
    const std::uint8_t* Bits() const { return bits_.get(); }

    // PopCount[b] = the number of 1 bits in the byte value b.
    static constexpr std::array<std::uint8_t, 256> PopCount = [] {
        std::array<std::uint8_t, 256> table{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned v = b; v != 0; v >>= 1) table[b] = static_cast<std::uint8_t>(table[b] + (v & 1));
        return table;
    }();

private:
    std::int32_t ByteCount() const { return (bitCount_ + 7) / 8; }
    void ClearTailBits();
    [[noreturn]] void RaiseSetBitRange(std::int32_t i) const;
    bool Search(bool restart, bool forward, std::int32_t start, std::int32_t& i) const;
    void ForgetAhead() { aheadHeld_ = false; }

    TQUVMemoryHolder bits_;
    std::int32_t bitCount_ = 0;
    std::int32_t setBitCount_ = 0;
    // The answer FindNextAhead found: the set bit after aheadStart_ that way,
    // -1 for none.
    mutable bool aheadHeld_ = false;
    mutable bool aheadForward_ = false;
    mutable std::int32_t aheadStart_ = 0;
    mutable std::int32_t aheadFound_ = -1;
};

// The 20-byte header of one block of a compressed BLOB value.
struct TQUVCompressedStreamBlockHeader {
    std::int32_t CompSize = 0;
    std::int32_t UncompSize = 0;
    std::uint32_t Crc32 = 0;
    std::int64_t NextOffset = 0;

    static constexpr std::int32_t StoredSize = 20;
    // The stored form: the fields in this order, little-endian, packed.
    static TQUVCompressedStreamBlockHeader Load(const void* buffer);
    void Store(void* buffer) const;
    bool operator==(const TQUVCompressedStreamBlockHeader&) const = default;
};

// The block-header table of a compressed BLOB stream: each block's header and
// the raw-stream position of that header, grown and shrunk like
// TQUVIntegerArray with steps 10 and 10 capped at 10,000.
class TQUVCompressedStreamBlockHeadersArray {
public:
    TQUVCompressedStreamBlockHeadersArray() { SetSize(0); }

    void SetSize(std::int64_t count);
    void AppendHeader(const TQUVCompressedStreamBlockHeader& header, std::int64_t position);

    std::int64_t Count() const { return count_; }
    std::int64_t Capacity() const { return static_cast<std::int64_t>(headers_.size()); }
    TQUVCompressedStreamBlockHeader& Headers(std::int64_t i) { return headers_[static_cast<std::size_t>(i)]; }
    const TQUVCompressedStreamBlockHeader& Headers(std::int64_t i) const { return headers_[static_cast<std::size_t>(i)]; }
    std::int64_t& Positions(std::int64_t i) { return positions_[static_cast<std::size_t>(i)]; }
    std::int64_t Positions(std::int64_t i) const { return positions_[static_cast<std::size_t>(i)]; }

    std::int64_t GrowStep = 10;
    std::int64_t ShrinkStep = 10;
    std::int64_t MaxStep = 10000;

private:
    std::vector<TQUVCompressedStreamBlockHeader> headers_;
    std::vector<std::int64_t> positions_;
    std::int64_t count_ = 0;
};

// The list type of the definition lists and the session: untyped pointers.
using TQUVSortedStringPtrArray = std::vector<void*>;

// The prefix followed by a pseudo-random number below 1,000,000 in decimal.
// Not checked for uniqueness.
std::string QUVMakeTemporaryName(const std::string& prefix);
