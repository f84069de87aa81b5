/*
 * Implements two stepped arrays, a bit array, a packed block header and a random name maker. The
 * integer array and the block-header table take their capacity from SteppedCapacity, keep their
 * vectors sized to it and track the count apart, so slots past the count can hold stale values
 * that SetSize overwrites before exposing them. The bit array depends on two conditions its
 * methods restore after a change: zero bits past the count in the last byte, and an exact set-bit
 * count. Changing a bit or the size also drops the answer FindNextAhead remembered.
 */
#include "QUVTypes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <random>

#include "Format.h"
#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVStreams.h"
#include "QUVFoundationErrors.h"

namespace {

// The first number is the refused position, the second the limit it broke; GetSetBitPosition
// passes the set-bit count there instead of the bit count.
constexpr const char* kInvalidBitMessage = "Invalid bit no = %d, number of bits = %d";

// The capacity of a stepped array asked to hold `n` elements: grows by a step
// that doubles (up to maxStep) before it is used, shrinks to n only when more
// than the shrink step would stay unused, and releases everything at 0.
template <typename N>
N SteppedCapacity(N n, N count, N capacity, N& growStep, N& shrinkStep, N maxStep) {
    if (n == 0) return 0;
    if (n > capacity) {
        // The doubled step is written back through the reference, so growth speeds up from call to
        // call. With steps of 10 and a maximum of 10000, the first append gives step 20 and
        // capacity 20, the 21st gives step 40 and capacity 60.
        growStep = std::min<N>(growStep * 2, maxStep);
        N grown = 0;
        // A sum that does not fit N falls back to exactly n instead of wrapping.
        if (__builtin_add_overflow(capacity, growStep, &grown)) return n;
        return grown > n ? grown : n;
    }
    // With capacity 60 and shrink step 10, going from 55 to 52 elements leaves 8 spare and keeps
    // the capacity; going to 40 leaves 20 spare, so the capacity becomes 40 and the step 20.
    if (n < count && capacity - n > shrinkStep) {
        shrinkStep = std::min<N>(shrinkStep * 2, maxStep);
        return n;
    }
    return capacity;
}

template <typename T>
void ResizeStorage(std::vector<T>& v, std::size_t capacity) {
    if (capacity == v.size()) return;
    v.resize(capacity);
    // Reducing a vector's size keeps its allocation, so the surplus is given back by a separate
    // request.
    if (v.capacity() > capacity) v.shrink_to_fit();
}

[[noreturn]] void RaiseListCount(std::int64_t count) {
    throw rtl::Exception(rtl::Format("List count out of bounds (%d)", {count}));
}


} // namespace

// --- TQUVIntegerArray ---

TQUVIntegerArray::TQUVIntegerArray(std::int32_t initialCount, std::int32_t step, std::int32_t maxStep)
    : GrowStep(step), ShrinkStep(step), MaxStep(maxStep) {
    SetSize(initialCount);
}

void TQUVIntegerArray::SetSize(std::int32_t count) {
    if (count < 0) RaiseListCount(count);
    const std::int32_t capacity = SteppedCapacity(count, count_, Capacity(), GrowStep, ShrinkStep, MaxStep);
    ResizeStorage(items_, static_cast<std::size_t>(capacity));
    // Slots between the old count and the capacity may hold values left by Delete or a smaller
    // SetSize. The vector zeroes only slots it adds, so the newly counted range is cleared here.
    if (count > count_) std::fill(items_.begin() + count_, items_.begin() + count, 0);
    count_ = count;
}

void TQUVIntegerArray::Append(std::int32_t value) {
    SetSize(count_ + 1);
    items_[static_cast<std::size_t>(count_ - 1)] = value;
}

void TQUVIntegerArray::Delete(std::int32_t index) {
    if (index < 0 || index >= count_) throw rtl::Exception(rtl::Format("List index out of bounds (%d)", {index}));
    // The ranges overlap, which std::copy allows because the destination starts before the source.
    // Deleting index 1 of 5, 7, 9 gives 5, 9 and leaves a stale 9 past the count.
    std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
    if (count_ == 0) SetSize(0);
}

// The search ends at the count, since a slack slot holding 0 or a deleted value would match
// falsely.
bool TQUVIntegerArray::Contains(std::int32_t value) const {
    return std::find(items_.begin(), items_.begin() + count_, value) != items_.begin() + count_;
}

// --- TQUVBitsArray ---

namespace {
// The bytes of the largest bit count an int32 holds.
constexpr std::int64_t kMaxBitBytes = (static_cast<std::int64_t>(INT32_MAX) + 7) / 8;
} // namespace

// With 10 bits the last byte has 10 mod 8 = 2 live bits and is masked with 3. A count divisible by
// 8 has no partial byte, and the index would lie past the counted bytes. Callers set bitCount_
// first.
void TQUVBitsArray::ClearTailBits() {
    if (bitCount_ % 8 != 0) bits_.get()[bitCount_ / 8] &= static_cast<std::uint8_t>((1u << (bitCount_ % 8)) - 1);
}

void TQUVBitsArray::SetSize(std::int32_t bitCount) {
    ForgetAhead();
    if (bitCount == 0) {
        bits_.free();
        bitCount_ = setBitCount_ = 0;
        return;
    }
    // A negative count asks the memory manager for no bytes or fewer, which it refuses.
    const std::int64_t bytes = (static_cast<std::int64_t>(bitCount) + 7) / 8;
    if (bitCount < bitCount_) {
        // Shrinking fits the block to the new byte count exactly, so room gained by Reserve or by
        // doubling is given up too.
        if (!bits_ || bits_.size() != bytes) bits_.resize(bytes, true);
        bitCount_ = bitCount;
        // The tail must be cleared before the recount, because CountSetBits adds up whole bytes.
        ClearTailBits();
        setBitCount_ = CountSetBits();
        return;
    }
    // Growth within the last byte needs no clearing, as its unused bits are already 0: 10 to 14
    // bits stays at 2 bytes. New bits are 0, so setBitCount_ stays right as well.
    const std::int64_t used = ByteCount();
    if (bytes > used) {
        // A bitmap grown bit by bit (filled in a key's order) doubles its
        // block rather than copying it again for every byte it gains.
        const std::int64_t block = bits_ ? bits_.size() : 0;
        // A 4-byte block that needs 5 bytes becomes 8 bytes.
        if (bytes > block) bits_.resize(std::max(bytes, std::min<std::int64_t>(block * 2, kMaxBitBytes)), true);
        // Bytes past the count may hold bits of an earlier, larger size.
        std::memset(bits_.get() + used, 0, static_cast<std::size_t>(bytes - used));
    }
    bitCount_ = bitCount;
}

void TQUVBitsArray::Reserve(std::int32_t bitCount) {
    const std::int64_t bytes = (static_cast<std::int64_t>(bitCount) + 7) / 8;
    // SetSize clears the bytes the count takes up later.
    if (bytes > (bits_ ? bits_.size() : 0)) bits_.resize(bytes, false);
}

bool TQUVBitsArray::GetBit(std::int32_t i) const {
    if (i < 0 || i >= bitCount_) throw EQUVException(QUVErrBitsArrayGetBitInvalidBit, kInvalidBitMessage, {i, bitCount_});
    return (bits_.get()[i / 8] >> (i % 8)) & 1;
}

void TQUVBitsArray::RaiseSetBitRange(std::int32_t i) const {
    throw EQUVException(QUVErrBitsArraySetBitInvalidBit, kInvalidBitMessage, {i, bitCount_});
}

void TQUVBitsArray::SetAll() {
    if (bitCount_ <= 0) return;
    ForgetAhead();
    std::memset(bits_.get(), 0xFF, static_cast<std::size_t>(ByteCount()));
    // The fill also set the unused bits of the last byte; with 10 bits, that byte goes back from
    // 0xFF to 0x03.
    ClearTailBits();
    setBitCount_ = bitCount_;
}

std::int32_t TQUVBitsArray::CountSetBits() const {
    std::int32_t n = 0;
    for (std::int32_t b = 0; b < ByteCount(); ++b) n += PopCount[bits_.get()[b]];
    return n;
}

// Skips whole bytes while their running total does not pass k, then walks the bits of the byte
// that holds the answer. With bits 1, 2 and 4 set, k = 2 returns 4.
std::int32_t TQUVBitsArray::GetSetBitPosition(std::int32_t k) const {
    if (k < 0 || k >= setBitCount_) throw EQUVException(QUVErrBitsArrayGetSetBitPositionInvalidBit, kInvalidBitMessage, {k, setBitCount_});
    if (bitCount_ == setBitCount_) return k;
    const std::uint8_t* bits = bits_.get();
    std::int32_t total = 0;
    for (std::int32_t b = 0; b < ByteCount(); ++b) {
        if (total + PopCount[bits[b]] <= k) {
            total += PopCount[bits[b]];
            continue;
        }
        for (std::int32_t bit = 0; bit < 8; ++bit)
            if ((bits[b] >> bit) & 1 && total++ == k) return b * 8 + bit;
    }
    // SetBitCount counts the bits exactly, so the walk always ends above.
    throw EQUVException(QUVErrBitsArrayGetSetBitPositionInvalidBit, kInvalidBitMessage, {k, setBitCount_});
}

std::int32_t TQUVBitsArray::CountSetBitsBefore(std::int32_t p) const {
    if (p < 0 || p >= bitCount_) throw EQUVException(QUVErrBitsArrayCountSetBitsBeforeInvalidBit, kInvalidBitMessage, {p, bitCount_});
    if (bitCount_ == setBitCount_) return p;
    const std::uint8_t* bits = bits_.get();
    // Starting at -1 turns the count into a zero-based rank, the inverse of GetSetBitPosition for
    // a set bit. With bits 1, 2 and 4 set, p = 4 masks byte 0 with (2 << 4) - 1 = 31, counts 3 and
    // returns 2; p = 0 returns -1.
    std::int32_t n = -1;
    for (std::int32_t b = 0; b < p / 8; ++b) n += PopCount[bits[b]];
    return n + PopCount[bits[p / 8] & ((2u << (p % 8)) - 1)];
}

bool TQUVBitsArray::FindFirst(bool value, std::int32_t& i) const {
    if (bitCount_ <= 0) return false;
    const std::uint8_t* bits = bits_.get();
    const std::uint8_t none = value ? 0x00 : 0xFF;
    for (std::int32_t b = 0; b < ByteCount(); ++b) {
        if (bits[b] == none) continue;
        // The bound on bitCount_ matters when looking for a 0: the unused tail bits are 0 and
        // would otherwise be reported as positions.
        for (std::int32_t bit = 0; bit < 8 && b * 8 + bit < bitCount_; ++bit)
            if ((((bits[b] >> bit) & 1) != 0) == value) {
                i = b * 8 + bit;
                return true;
            }
    }
    return false;
}

namespace {

// The bits of positions 64 * word .. 64 * word + 63, the lowest position in
// the lowest bit; bytes past `byteCount` read as 0.
std::uint64_t BitsWord(const std::uint8_t* bits, std::int64_t byteCount, std::int64_t word) {
    const std::int64_t first = word * 8;
    if (first + 8 <= byteCount) return rtl::LoadU64(bits, static_cast<std::size_t>(first));
    std::uint64_t value = 0;
    for (std::int64_t k = first; k < byteCount; ++k) value |= std::uint64_t(bits[k]) << (8 * (k - first));
    return value;
}

} // namespace

// Calls Search directly and records the outcome, a miss included, as -1. Being const it still
// writes the mutable ahead fields, so it is not a pure read when threads share the array.
bool TQUVBitsArray::FindNextAhead(bool forward, std::int32_t start, std::int32_t& i) const {
    std::int32_t found = -1;
    const bool any = Search(false, forward, start, found);
    aheadHeld_ = true;
    aheadForward_ = forward;
    aheadStart_ = start;
    aheadFound_ = any ? found : -1;
    if (any) i = found;
    return any;
}

bool TQUVBitsArray::Search(bool restart, bool forward, std::int32_t start, std::int32_t& i) const {
    // The 64-bit sum keeps start + 1 from overflowing at the largest int32; a start of -1 going
    // forward begins at bit 0.
    const std::int64_t pos = restart ? (forward ? 0 : static_cast<std::int64_t>(bitCount_) - 1)
                                     : static_cast<std::int64_t>(start) + (forward ? 1 : -1);
    if (pos < 0 || pos >= bitCount_) return false;
    // Word by word: a sparse set (a filter that passes few records) is
    // crossed 64 positions at a step.
    const std::uint8_t* bits = bits_.get();
    const std::int64_t byteCount = ByteCount();
    std::int64_t word = pos / 64;
    const int offset = static_cast<int>(pos % 64);
    if (forward) {
        // Shifting drops the positions below pos from the first word: for pos 70, word 1 is masked
        // from bit 6 up.
        std::uint64_t value = BitsWord(bits, byteCount, word) & (~std::uint64_t(0) << offset);
        // Whole words straight from the block; a last, partial one through BitsWord.
        const std::int64_t wholeWords = byteCount / 8;
        while (value == 0 && ++word < wholeWords) value = rtl::LoadU64(bits, static_cast<std::size_t>(word) * 8);
        if (value == 0) {
            // Here word has stepped past the last one examined. With 10 bytes there is 1 whole
            // word: a search begun in word 0 arrives at word 1, the partial one still to be read,
            // while one begun in word 1 arrives at 2 and is finished.
            if (word != wholeWords || wholeWords * 8 == byteCount) return false;
            value = BitsWord(bits, byteCount, word);
            if (value == 0) return false;
        }
        const std::int64_t found = word * 64 + std::countr_zero(value);
        // Bits past the count are no positions.
        if (found >= bitCount_) return false;
        i = static_cast<std::int32_t>(found);
        return true;
    }
    // Going backward the mask keeps bits 0 to offset, so nothing after pos, and hence nothing past
    // the count, can be found.
    std::uint64_t value = BitsWord(bits, byteCount, word) & (~std::uint64_t(0) >> (63 - offset));
    while (value == 0) {
        if (--word < 0) return false;
        value = BitsWord(bits, byteCount, word);
    }
    // The highest set bit is the nearest one backward: if it is bit 5, there are 58 leading zeros
    // and 63 - 58 = 5.
    i = static_cast<std::int32_t>(word * 64 + 63 - std::countl_zero(value));
    return true;
}

void TQUVBitsArray::SaveToStream(rtl::TStream& stream) const {
    std::uint8_t word[4];
    rtl::StoreI32(word, 0, bitCount_);
    WriteStreamChecked(word, 4, stream, QUVErrBitsArraySaveToStreamWrite);
    rtl::StoreI32(word, 0, setBitCount_);
    WriteStreamChecked(word, 4, stream, QUVErrBitsArraySaveToStreamWriteSecond);
    if (bitCount_ > 0) {
        if (!bits_) throw EQUVException(QUVErrBitsArraySaveToStreamNoBits_, QUVNilPointerMessage);
        WriteStreamChecked(bits_.get(), ByteCount(), stream, QUVErrBitsArraySaveToStreamWriteBits_ByteCount);
    }
}

void TQUVBitsArray::LoadFromStream(rtl::TStream& stream) {
    std::uint8_t word[4];
    ReadStreamChecked(word, 4, stream, QUVErrBitsArrayLoadFromStreamRead);
    const std::int32_t bitCount = rtl::LoadI32(word);
    // The stored set-bit count is not trusted: the bits are counted below.
    ReadStreamChecked(word, 4, stream, QUVErrBitsArrayLoadFromStreamReadSecond);
    const std::int64_t bytes = (static_cast<std::int64_t>(bitCount) + 7) / 8;
    const std::int64_t position = stream.Position();
    const std::int64_t size = stream.Size();
    if (bitCount < 0 || bytes > size - position)
        throw EQUVException(QUVErrBitsArrayLoadFromStreamCannotRead, QUVStreamReadMessage, {position, size, bytes, std::int64_t(0)});
    // The bits are read into a local holder, so a failed read throws before the array's own
    // members change.
    TQUVMemoryHolder bits;
    if (bitCount > 0) {
        bits = TQUVMemoryHolder(bytes, true);
        ReadStreamChecked(bits.get(), static_cast<std::int32_t>(bytes), stream, QUVErrBitsArrayLoadFromStreamCannotRead);
    }
    ForgetAhead();
    bits_ = std::move(bits);
    bitCount_ = bitCount;
    // Stray bits past the count in the stored last byte are cleared before counting, or they would
    // inflate the set-bit count.
    if (bitCount_ > 0) ClearTailBits();
    setBitCount_ = CountSetBits();
}

// --- Block headers ---

TQUVCompressedStreamBlockHeader TQUVCompressedStreamBlockHeader::Load(const void* buffer) {
    TQUVCompressedStreamBlockHeader h;
    h.CompSize = rtl::LoadI32(buffer, 0);
    h.UncompSize = rtl::LoadI32(buffer, 4);
    h.Crc32 = rtl::LoadU32(buffer, 8);
    h.NextOffset = rtl::LoadI64(buffer, 12);
    return h;
}

void TQUVCompressedStreamBlockHeader::Store(void* buffer) const {
    rtl::StoreI32(buffer, 0, CompSize);
    rtl::StoreI32(buffer, 4, UncompSize);
    rtl::StoreU32(buffer, 8, Crc32);
    rtl::StoreI64(buffer, 12, NextOffset);
}

void TQUVCompressedStreamBlockHeadersArray::SetSize(std::int64_t count) {
    if (count < 0) RaiseListCount(count);
    const std::int64_t capacity = SteppedCapacity(count, count_, Capacity(), GrowStep, ShrinkStep, MaxStep);
    ResizeStorage(headers_, static_cast<std::size_t>(capacity));
    // Both vectors take the same capacity, so one index is valid in headers_ and positions_ alike.
    ResizeStorage(positions_, static_cast<std::size_t>(capacity));
    for (std::int64_t i = count_; i < count; ++i) {
        headers_[static_cast<std::size_t>(i)] = {};
        positions_[static_cast<std::size_t>(i)] = 0;
    }
    count_ = count;
}

void TQUVCompressedStreamBlockHeadersArray::AppendHeader(const TQUVCompressedStreamBlockHeader& header,
                                                         std::int64_t position) {
    SetSize(count_ + 1);
    headers_[static_cast<std::size_t>(count_ - 1)] = header;
    positions_[static_cast<std::size_t>(count_ - 1)] = position;
}

// --- Names ---

std::string QUVMakeTemporaryName(const std::string& prefix) {
    // The generator is seeded once per process and shared by its callers; drawing a number changes
    // its state, hence the lock.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<std::int32_t> range(0, 2147483646);
    std::int32_t r;
    {
        std::lock_guard<std::mutex> guard(lock);
        r = range(generator);
    }
    // The remainder is not padded: 1234567 gives 234567, and 3000042 gives just 42.
    return prefix + std::to_string(r % 1000000);
}
