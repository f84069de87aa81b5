/*
 * Compresses and restores byte buffers by predicting every byte from the bytes before it (PPM) and
 * passing the prediction to a range coder. An entry point creates a model on the thread's arena,
 * builds the starting contexts and runs one loop per byte: code it in MinContext, escape to
 * shorter contexts while it is not found there, then update the model. Encoder and decoder must
 * change the model identically after each byte, so a change to any frequency, swap or allocation
 * step alters the format. The end of the data is an escape out of the lowest context, so no length
 * is stored. Inconsistent data and a full output buffer throw, and the entry points return 0.
 */
#include "QUVPPMd.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "LittleEndian.h"

namespace {

// ---------------------------------------------------------------------------
// Constants of variant G. They decide the bitstream.

constexpr std::uint32_t kUnitSize = 12;             // one context record
// Two states fit in one 12-byte unit, so n symbols occupy (n + 1) / 2 units; the resize code below
// relies on this.
constexpr std::uint32_t kStateSize = 6;             // symbol, frequency, successor
constexpr int kIndexCount = 38;                     // unit size classes
constexpr std::uint32_t kReserveBlocks = 128;       // reserve: 128 blocks of 128 units
constexpr std::uint32_t kReserveBlockBytes = 128 * kUnitSize;
constexpr std::uint32_t kMaxFreq = 124;
constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
constexpr std::uint32_t kInterval = 1u << kIntBits;
constexpr std::uint32_t kBinScale = kInterval << kPeriodBits;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;
constexpr std::int32_t kMinOrder = 2;
// The header keeps order - 1 in four bits, so 16 is the largest order it can express.
constexpr std::int32_t kMaxOrder = 16;

// The model lives in one arena addressed by 32-bit offsets. The model block
// starts kArenaPad bytes in, so offset 0 never names a unit and serves as nil.
constexpr std::uint32_t kArenaPad = kUnitSize;
// The first unit above the reserve.
constexpr std::uint32_t kFirstUnit = kArenaPad + kReserveBlocks * kReserveBlockBytes;

constexpr std::uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                           0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
// Initial escape frequency after a binary miss, by probability / 1024.
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr TPPMdLevelSetting kLevels[9] = {{2, 2},  {3, 3},  {4, 7},   {5, 16},  {7, 22},
                                          {8, 25}, {10, 40}, {13, 100}, {16, 100}};

// Index zero stands for a count of one in all but Indx2Units, so lookups pass count - 1. NS2BSIndx
// holds even numbers because BinSummFor adds PrevSuccess, 0 or 1, to choose between neighbouring
// columns.
struct TTables {
    std::uint8_t Indx2Units[kIndexCount]{};
    std::uint8_t Units2Indx[128]{};
    std::uint8_t NS2Indx[256]{};   // escape-context row by symbol count
    std::uint8_t NS2BSIndx[256]{}; // binary-context column by suffix symbol count
};

constexpr TTables MakeTables() {
    TTables t;
    // 1..4 in steps of 1, 6..12 by 2, 15..24 by 3, 28..128 by 4.
    int i = 0, k = 1;
    for (; i < 4; ++i, k += 1) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < 8; ++i, k += 2) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < 12; ++i, k += 3) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    for (++k; i < kIndexCount; ++i, k += 4) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
    // Maps a unit count to the smallest class that holds it. For 5 units k is 4, class 3 holds
    // only 4 units, so i moves on to class 4, which holds 6.
    for (i = 0, k = 0; k < 128; ++k) {
        if (t.Indx2Units[i] < k + 1) ++i;
        t.Units2Indx[k] = static_cast<std::uint8_t>(i);
    }
    for (i = 0; i < 4; ++i) t.NS2Indx[i] = static_cast<std::uint8_t>(i);
    for (; i < 12; ++i) t.NS2Indx[i] = static_cast<std::uint8_t>(4 + ((i - 4) >> 1));
    for (; i < 44; ++i) t.NS2Indx[i] = static_cast<std::uint8_t>(8 + ((i - 12) >> 2));
    for (; i < 256; ++i) t.NS2Indx[i] = static_cast<std::uint8_t>(16 + ((i - 44) >> 3));
    for (i = 0; i < 6; ++i) t.NS2BSIndx[i] = static_cast<std::uint8_t>(2 * i);
    for (; i < 50; ++i) t.NS2BSIndx[i] = 12;
    for (; i < 256; ++i) t.NS2BSIndx[i] = 14;
    return t;
}

constexpr TTables kTables = MakeTables();
static_assert(kTables.Indx2Units[kIndexCount - 1] == 128);
static_assert(kTables.NS2Indx[255] == 42);

// Raised inside a call when the output would pass its buffer or the model or
// the coded data turn out inconsistent; the entry points turn it into 0.
struct EPPMdAbort {};

[[noreturn]] void Abort() { throw EPPMdAbort{}; }

// An unpacked copy of a state. In the arena a state is 6 packed bytes, while alignment normally
// pads this struct to more, so states go through LoadState and StoreState rather than a cast.
struct TState {
    std::uint8_t Symbol;
    std::uint8_t Freq;
    std::uint32_t Successor;
};

// Secondary escape estimation context.
struct TSee2Context {
    // A running escape weight scaled by 2^Shift. A larger Shift makes the estimate react more
    // slowly.
    std::uint16_t Summ = 0;
    std::uint8_t Shift = 0;
    std::uint8_t Count = 0;

    void Init(std::uint32_t initVal) {
        // Starts at Shift 3, so an initial value of 10 is kept as Summ 80 and the first GetMean
        // returns 10.
        Shift = kPeriodBits - 4;
        Summ = static_cast<std::uint16_t>(initVal << Shift);
        Count = 3;
    }
    std::uint32_t GetMean() {
        std::uint32_t r = static_cast<std::uint32_t>(Summ >> Shift);
        // Reading the mean also takes it out of Summ: 80 at Shift 3 gives 10 and leaves 70.
        // EscapeSymbol2 puts weight back when the escape really happens, so each estimate must be
        // read exactly once per coded symbol. The result is at least 1, which keeps the escape
        // codable.
        Summ = static_cast<std::uint16_t>(Summ - r);
        r &= 0x3FF;
        return r + (r == 0);
    }
    void Update() {
        // Doubling Summ along with the Shift increase keeps the mean unchanged. The steps come
        // after 3, 24, 48 and 96 further calls, since Count is reloaded from the old Shift; at
        // Shift 7 the adaptation rate stays fixed.
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = static_cast<std::uint16_t>(Summ + Summ);
            Count = static_cast<std::uint8_t>(3 << Shift++);
        }
    }
};

// The half-open interval from LowCount to HighCount out of Scale. The symbol routines fill it
// before they raise any frequency, because the decoder derives the same interval from the
// frequencies as they were.
struct TSubRange {
    std::uint32_t LowCount = 0;
    std::uint32_t HighCount = 0;
    std::uint32_t Scale = 0;
};

// ---------------------------------------------------------------------------
// Carry-less range coder.

// Low and range, shared by both directions: they move alike in the encoder
// and the decoder, which only differ in what a normalising step does with a
// byte.
class TRangeRegisters {
protected:
    // Takes [lowCount, highCount) of the current range unit.
    void Narrow(const TSubRange& s) {
        // Range must already have been divided by the scale, so it is the width of one count here.
        // An empty interval would make Range 0 and lose the position, hence the abort. Low wraps
        // modulo 2^32; no carry is passed to bytes already written.
        if (s.HighCount <= s.LowCount) Abort();
        Low += s.LowCount * Range;
        Range *= s.HighCount - s.LowCount;
    }
    // Shifts a byte out while the top bytes of low and low + range agree, or
    // while the range is below kBot (then cut to what keeps the top byte).
    template <typename ByteStep>
    void Normalize(ByteStep step) {
        for (;;) {
            if ((Low ^ (Low + Range)) >= kTop) {
                if (Range >= kBot) break;
                // Cuts the range at the next top-byte boundary. With Low 0x12FFFF00 and Range
                // 0x200 the sum crosses into 0x13, so Range becomes 0x100 and the last value
                // inside is 0x12FFFFFF. The result cannot be 0, because a range below kBot only
                // crosses the boundary when Low is not on it.
                Range = (0u - Low) & (kBot - 1);
            }
            // The step has to run before the shift: the encoder writes the top byte of Low, which
            // the shift discards.
            step();
            Range <<= 8;
            Low <<= 8;
        }
    }

    std::uint32_t Low = 0;
    std::uint32_t Range = 0xFFFFFFFFu;
};

class TRangeEncoder : TRangeRegisters {
public:
    // Writing begins at start, behind the header, and Written returns the position in the whole
    // buffer, so the total includes the header.
    TRangeEncoder(std::uint8_t* out, std::int32_t capacity, std::int32_t start)
        : Out(out), Capacity(capacity), Pos(start) {}

    void Encode(const TSubRange& s) {
        if (s.Scale == 0 || s.HighCount > s.Scale) Abort();
        // The division drops its remainder, and the decoder divides in the same way, so both lose
        // the same part of the range. A scale larger than the range would give 0, which the next
        // line rejects.
        Range /= s.Scale;
        if (Range == 0) Abort();
        Narrow(s);
    }
    void ShiftEncode(const TSubRange& s, int shift) {
        if (s.HighCount > (1u << shift)) Abort();
        // Normalize leaves Range at 2^15 or more, so the shift by 14 used for binary contexts
        // leaves at least 2.
        Range >>= shift;
        Narrow(s);
    }
    void Normalize() {
        TRangeRegisters::Normalize([this] { Put(static_cast<std::uint8_t>(Low >> 24)); });
    }
    void Flush() {
        // Writes the whole of Low, because the decoder fills a 32-bit register before its first
        // symbol and needs that many bytes behind the last one.
        for (int i = 0; i < 4; ++i) {
            Put(static_cast<std::uint8_t>(Low >> 24));
            Low <<= 8;
        }
    }
    std::int32_t Written() const { return Pos; }

private:
    void Put(std::uint8_t b) {
        if (Pos >= Capacity) Abort();
        Out[Pos++] = b;
    }

    std::uint8_t* Out;
    std::int32_t Capacity;
    std::int32_t Pos;
};

class TRangeDecoder : TRangeRegisters {
public:
    TRangeDecoder(const std::uint8_t* in, std::int32_t size, std::int32_t start) : In(in), Size(size), Pos(start) {
        for (int i = 0; i < 4; ++i) Next();
    }

    // Also divides Range, as Encode does, so exactly one of the two count calls must come before
    // each RemoveSubrange, which only narrows. A result at or above the sum of the symbol
    // frequencies is treated by the callers as an escape.
    std::uint32_t GetCurrentCount(std::uint32_t scale) {
        if (scale == 0) Abort();
        Range /= scale;
        if (Range == 0) Abort();
        return (Code - Low) / Range;
    }
    std::uint32_t GetCurrentShiftCount(int shift) {
        Range >>= shift;
        if (Range == 0) Abort();
        return (Code - Low) / Range;
    }
    void RemoveSubrange(const TSubRange& s) { Narrow(s); }
    void Normalize() {
        TRangeRegisters::Normalize([this] { Next(); });
    }

private:
    // A byte beyond the end reads as -1, which sets every bit of the register.
    void Next() { Code = Pos < Size ? (Code << 8) | In[Pos++] : 0xFFFFFFFFu; }

    const std::uint8_t* In;
    std::int32_t Size;
    std::int32_t Pos;
    std::uint32_t Code = 0;
};

// ---------------------------------------------------------------------------
// The model and its sub-allocator.
//
// Context record (12 bytes): NumStats u16 @0, SummFreq u16 @2, Stats @4,
// Suffix @8; a context with one symbol keeps that state at @2 in place of
// SummFreq and Stats. A context with NumStats 0 is a stand-in context that only
// records the symbol that followed it and the next stand-in context.
// State (6 bytes): Symbol u8 @0, Freq u8 @1, Successor @2.
// A free block keeps the offset of the next free block of its class at @0.

// The model memory of one thread, kept between its calls: taken zeroed once
// and, after every call, zeroed again where that call could have written, so
// that each call starts from all-zero memory as a block of its own would.
class TPPMdArena {
public:
    ~TPPMdArena() { std::free(mem_); }

    // `size` zeroed bytes; nullptr when they cannot be had.
    std::uint8_t* Take(std::uint32_t size) {
        // A smaller request reuses the larger block. Growing frees the old block before asking for
        // the new one, as its contents are not needed. After a failed calloc the capacity is 0, so
        // the next call tries again.
        if (size > capacity_) {
            std::free(mem_);
            capacity_ = 0;
            mem_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
            if (mem_) capacity_ = size;
        }
        return mem_;
    }
    // Zeroes what a call wrote: the bytes from `from` to `lo` and from `hi` to `end`.
    void Clear(std::uint32_t from, std::uint32_t lo, std::uint32_t hi, std::uint32_t end) {
        // The comparisons also keep the unsigned lengths from wrapping when a band is empty.
        if (from < lo) std::memset(mem_ + from, 0, lo - from);
        if (hi < end) std::memset(mem_ + hi, 0, end - hi);
    }

private:
    std::uint8_t* mem_ = nullptr;
    std::uint32_t capacity_ = 0;
};

// Only one live model per thread may use this arena, since two would be given the same memory.
thread_local TPPMdArena ThreadArena;

class TPPMdModel {
public:
    // Hands the memory back to the thread's arena with everything the model
    // wrote zeroed: units are taken upwards from LoUnit, contexts downwards
    // from HiUnit, the reserve below the first unit only once memory ran
    // out, and a restart only takes LoUnit and HiUnit back to where they began.
    ~TPPMdModel() {
        if (!Mem) return;
        // Folds in the marks of the current run, which InitSubAllocator has not yet recorded. This
        // destructor also runs when a call is aborted, because the model is a local inside the try
        // block of the entry points.
        NoteUse();
        ThreadArena.Clear(ReserveUsed ? 0 : kFirstUnit, UsedLo, UsedHi, MemSize);
    }

    bool Allocate(std::int32_t memoryMB) {
        BlockSize = static_cast<std::uint32_t>(memoryMB) << 20;
        MemSize = kArenaPad + BlockSize;
        Mem = ThreadArena.Take(MemSize);
        UsedLo = 0;
        // Both marks start as empty bands, so a model that is never started has nothing to clear.
        UsedHi = MemSize;
        return Mem != nullptr;
    }

    void Start(int maxOrder) {
        MaxOrder = maxOrder;
        StartModel();
    }

    std::int32_t Encode(const std::uint8_t* src, std::int32_t size, TRangeEncoder& coder) {
        for (std::int32_t i = 0;; ++i) {
            const int c = i < size ? src[i] : -1; // -1: the end marker, which no context holds
            // One-symbol contexts use the adaptive binary estimate, all others the frequency
            // table.
            if (NumStats(MinContext) != 1) {
                EncodeSymbol1(c);
                coder.Encode(SubRange);
            } else {
                EncodeBinSymbol(c);
                coder.ShiftEncode(SubRange, kIntBits + kPeriodBits);
            }
            while (!FoundState) {
                coder.Normalize();
                // A shorter context with exactly NumMasked symbols offers nothing new, so it is
                // skipped without coding a bit; the decoder skips it by the same test. Each step
                // down raises OrderFall, which UpdateModel later uses.
                do {
                    ++OrderFall;
                    MinContext = Suffix(MinContext);
                    if (!MinContext) {
                        // Only the end marker gets here: it matches no symbol, so it escapes from
                        // each context until order 0, whose suffix is nil. Empty input takes this
                        // path at once and yields the header, the escapes and the flushed bytes.
                        coder.Flush();
                        return coder.Written();
                    }
                } while (NumStats(MinContext) == NumMasked);
                EncodeSymbol2(c);
                coder.Encode(SubRange);
            }
            NextContext();
            coder.Normalize();
        }
    }

    std::int32_t Decode(std::uint8_t* dest, std::int32_t capacity, TRangeDecoder& coder) {
        for (std::int32_t written = 0;;) {
            if (NumStats(MinContext) != 1)
                DecodeSymbol1(coder);
            else
                DecodeBinSymbol(coder);
            coder.RemoveSubrange(SubRange);
            while (!FoundState) {
                coder.Normalize();
                do {
                    ++OrderFall;
                    MinContext = Suffix(MinContext);
                    if (!MinContext) return written;
                } while (NumStats(MinContext) == NumMasked);
                DecodeSymbol2(coder);
                coder.RemoveSubrange(SubRange);
            }
            // Tested before the write, so a stream that holds more than the caller's capacity
            // fails instead of passing the end of dest.
            if (written >= capacity) Abort(); // more symbols than the caller expects
            dest[written++] = Symbol(FoundState);
            NextContext();
            coder.Normalize();
        }
    }

private:
    // --- arena access, every offset checked against the arena -------------

    std::uint8_t* At(std::uint32_t off, std::uint32_t len) {
        // Subtracting the pad makes offsets below it wrap to huge values, so one comparison
        // rejects both nil and a record reaching past the end. Offset 0 becomes 4294967284, larger
        // than any limit here.
        if (off - kArenaPad > MemSize - kArenaPad - len) Abort();
        return Mem + off;
    }

    std::uint16_t NumStats(std::uint32_t c) { return rtl::LoadU16(At(c, kUnitSize), 0); }
    void SetNumStats(std::uint32_t c, std::uint32_t v) {
        rtl::StoreU16(At(c, kUnitSize), 0, static_cast<std::uint16_t>(v));
    }
    std::uint16_t SummFreq(std::uint32_t c) { return rtl::LoadU16(At(c, kUnitSize), 2); }
    void SetSummFreq(std::uint32_t c, std::uint32_t v) {
        rtl::StoreU16(At(c, kUnitSize), 2, static_cast<std::uint16_t>(v));
    }
    std::uint32_t Stats(std::uint32_t c) { return rtl::LoadU32(At(c, kUnitSize), 4); }
    void SetStats(std::uint32_t c, std::uint32_t v) { rtl::StoreU32(At(c, kUnitSize), 4, v); }
    std::uint32_t Suffix(std::uint32_t c) { return rtl::LoadU32(At(c, kUnitSize), 8); }
    void SetSuffix(std::uint32_t c, std::uint32_t v) { rtl::StoreU32(At(c, kUnitSize), 8, v); }
    // The state overlays SummFreq and Stats: Symbol and Freq lie on the two bytes of SummFreq, and
    // Successor lies exactly on Stats. Load the state before setting either of those fields, or it
    // is lost.
    static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    std::uint8_t Symbol(std::uint32_t s) { return At(s, kStateSize)[0]; }
    void SetSymbol(std::uint32_t s, std::uint32_t v) { At(s, kStateSize)[0] = static_cast<std::uint8_t>(v); }
    std::uint8_t Freq(std::uint32_t s) { return At(s, kStateSize)[1]; }
    void SetFreq(std::uint32_t s, std::uint32_t v) { At(s, kStateSize)[1] = static_cast<std::uint8_t>(v); }
    std::uint32_t Successor(std::uint32_t s) { return rtl::LoadU32(At(s, kStateSize), 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t v) { rtl::StoreU32(At(s, kStateSize), 2, v); }

    TState LoadState(std::uint32_t s) {
        const std::uint8_t* p = At(s, kStateSize);
        return TState{p[0], p[1], rtl::LoadU32(p, 2)};
    }
    void StoreState(std::uint32_t s, const TState& v) {
        std::uint8_t* p = At(s, kStateSize);
        p[0] = v.Symbol;
        p[1] = v.Freq;
        rtl::StoreU32(p, 2, v.Successor);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b) {
        const TState t = LoadState(a);
        StoreState(a, LoadState(b));
        StoreState(b, t);
    }
    // The state of symbol sym among the n states at stats; it must be there.
    std::uint32_t FindState(std::uint32_t stats, std::uint32_t n, std::uint32_t sym) {
        for (std::uint32_t k = 0; k < n; ++k, stats += kStateSize)
            if (Symbol(stats) == sym) return stats;
        Abort();
    }

    // --- sub-allocator -----------------------------------------------------

    static std::uint32_t I2B(int indx) { return kUnitSize * kTables.Indx2Units[indx]; }
    static int U2I(std::uint32_t nu) {
        if (nu < 1 || nu > 128) Abort();
        return kTables.Units2Indx[nu - 1];
    }

    void InsertNode(std::uint32_t p, int indx) {
        // The link overwrites the first four bytes of the block, so whatever is still needed from
        // it must be copied out before it is freed.
        rtl::StoreU32(At(p, 4), 0, FreeList[indx]);
        FreeList[indx] = p;
    }
    std::uint32_t RemoveNode(int indx) {
        // The list must not be empty. A nil head makes At abort.
        const std::uint32_t r = FreeList[indx];
        FreeList[indx] = rtl::LoadU32(At(r, 4), 0);
        return r;
    }
    // Returns the tail of a block of class oldIndx beyond class newIndx to the
    // free lists.
    void SplitBlock(std::uint32_t p, int oldIndx, int newIndx) {
        std::uint32_t uDiff = kTables.Indx2Units[oldIndx] - kTables.Indx2Units[newIndx];
        p += I2B(newIndx);
        int i = U2I(uDiff);
        // When no class matches the tail exactly, it is cut in two. Splitting 128 units down to 6
        // leaves 122: the class found holds 124, so 120 units go to the class below and the
        // remaining 2 to their own. Class sizes are at most 4 apart, so the second piece is 1 to 3
        // units and fits exactly. newIndx must be below oldIndx, since a zero difference aborts.
        if (kTables.Indx2Units[i] != uDiff) {
            --i;
            InsertNode(p, i);
            p += I2B(i);
            uDiff -= kTables.Indx2Units[i];
        }
        InsertNode(p, U2I(uDiff));
    }

    // The lowest and highest bytes written so far, kept over restarts.
    void NoteUse() {
        if (LoUnit > UsedLo) UsedLo = LoUnit;
        // HiUnit is 0 until the first InitSubAllocator, and must not be taken for a mark then.
        if (HiUnit && HiUnit < UsedHi) UsedHi = HiUnit;
    }

    void InitSubAllocator() {
        // Must come before LoUnit and HiUnit are reset, or the extent of the run that just ended
        // is lost and its bytes would stay behind in the arena. A restart clears no memory; it
        // only forgets the blocks.
        NoteUse();
        FreeList.fill(0);
        LastBreath = kArenaPad;
        LoUnit = kFirstUnit;
        HiUnit = kArenaPad + kUnitSize * (BlockSize / kUnitSize);
    }

    // 0 when the memory is exhausted.
    std::uint32_t AllocUnitsRare(std::uint32_t nu) {
        // Tries, in this order, a free block of the exact class, fresh units from LoUnit, and the
        // split of a larger free block. The order decides when memory runs out and the model
        // restarts, so it must be the same when compressing and decompressing.
        const int indx = U2I(nu);
        if (FreeList[indx]) return RemoveNode(indx);
        std::uint32_t r = LoUnit;
        LoUnit += I2B(indx);
        if (LoUnit <= HiUnit) return r;
        // Takes the advance back, so the gap that was too small stays available to smaller
        // requests and to contexts.
        LoUnit -= I2B(indx);
        if (LastBreath) {
            // First exhaustion: the reserve becomes 128 free blocks of 128 units.
            ReserveUsed = true;
            for (std::uint32_t i = 0; i < kReserveBlocks; ++i) {
                InsertNode(LastBreath, kIndexCount - 1);
                LastBreath += kReserveBlockBytes;
            }
            LastBreath = 0;
        }
        int i = indx;
        do {
            if (++i == kIndexCount) return 0;
        } while (!FreeList[i]);
        r = RemoveNode(i);
        SplitBlock(r, i, indx);
        return r;
    }

    std::uint32_t AllocContext() {
        // Both ends lie a whole number of units above the pad, so they meet exactly and a test for
        // inequality is enough. Once they have met, contexts come from the free lists.
        if (HiUnit != LoUnit) return HiUnit -= kUnitSize;
        return AllocUnitsRare(1);
    }

    // Room for one more unit's worth of states; 0 when memory is exhausted.
    std::uint32_t ExpandUnits(std::uint32_t oldPtr, std::uint32_t oldNU) {
        const int i0 = U2I(oldNU), i1 = U2I(oldNU + 1);
        // The rounded-up class may already have room: 5 units sit in a block of 6, so growing to 6
        // moves nothing, while growing from 4 to 5 needs a new block.
        if (i0 == i1) return oldPtr;
        const std::uint32_t ptr = AllocUnitsRare(oldNU + 1);
        if (ptr) {
            std::memcpy(At(ptr, I2B(i0)), At(oldPtr, I2B(i0)), I2B(i0));
            InsertNode(oldPtr, i0);
        }
        return ptr;
    }

    std::uint32_t ShrinkUnits(std::uint32_t oldPtr, std::uint32_t oldNU, std::uint32_t newNU) {
        const int i0 = U2I(oldNU), i1 = U2I(newNU);
        if (i0 == i1) return oldPtr;
        // Moves to a free block of the smaller class if there is one, so the larger block is freed
        // whole; otherwise the tail is split off in place. The caller must store the returned
        // offset, as the block may have moved.
        if (FreeList[i1]) {
            const std::uint32_t ptr = RemoveNode(i1);
            std::memcpy(At(ptr, I2B(i1)), At(oldPtr, I2B(i1)), I2B(i1));
            InsertNode(oldPtr, i0);
            return ptr;
        }
        SplitBlock(oldPtr, i0, i1);
        return oldPtr;
    }

    void FreeUnits(std::uint32_t ptr, std::uint32_t oldNU) { InsertNode(ptr, U2I(oldNU)); }

    // A context with one state, the successor of state pStats, over suffix.
    std::uint32_t NewContext(std::uint32_t pStats, std::uint32_t suffix) {
        const std::uint32_t c = AllocContext();
        if (!c) return 0;
        // The caller still has to fill in the single state. On exhaustion pStats keeps its old
        // successor.
        SetNumStats(c, 1);
        SetSuffix(c, suffix);
        SetSuccessor(pStats, c);
        return c;
    }

    // --- model -------------------------------------------------------------

    void StartModel() {
        InitSubAllocator();
        // Order 0: every byte value with frequency 1.
        MaxContext = AllocContext();
        if (!MaxContext) Abort();
        SetSuffix(MaxContext, 0);
        SetNumStats(MaxContext, 256);
        // The 256 frequencies of 1 plus 1 for the escape.
        SetSummFreq(MaxContext, 257);
        const std::uint32_t stats = AllocUnitsRare(256 / 2);
        if (!stats) Abort();
        SetStats(MaxContext, stats);
        for (std::uint32_t i = 0; i < 256; ++i) StoreState(stats + i * kStateSize, TState{static_cast<std::uint8_t>(i), 1, 0});
        PrevSuccess = 0;
        // Orders 1..MaxOrder: each the successor of byte 0 in the one below.
        std::uint32_t p = stats;
        OrderFall = 1;
        for (int i = 1;; ++i) {
            MaxContext = NewContext(p, MaxContext);
            if (!MaxContext) Abort();
            if (i == MaxOrder) break;
            p = OneState(MaxContext);
            SetSymbol(p, 0);
            SetFreq(p, 1);
        }
        SetNumStats(MaxContext, 0);
        MedContext = MinContext = Suffix(MaxContext);

        // The row is the frequency minus 1 of the single symbol, so the escape share shrinks as
        // that frequency grows. Row 0, column 0 gives 16384 - 15581 / 2 = 8594, a hit chance of a
        // little over one half.
        for (int i = 0; i < 128; ++i)
            for (int k = 0; k < 16; ++k)
                BinSumm[i][k] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
        for (int i = 0; i < 43; ++i)
            for (int k = 0; k < 8; ++k) See2[i][k].Init(static_cast<std::uint32_t>(4 * i + 10));
        // The entry for contexts holding all 256 byte values. Its Shift stops Update from changing
        // it, and MakeEscFreq2 returns it with a scale of 1 without reading its mean.
        See2[43][0] = TSee2Context{};
        See2[43][0].Shift = kPeriodBits;
        ClearMask();
    }

    void ClearMask() {
        // A byte is masked while its CharMask entry equals EscCount, so raising EscCount unmasks
        // everything without touching the table.
        EscCount = 1;
        std::memset(CharMask, 0, sizeof(CharMask));
    }

    // After a symbol: move to its successor, or grow the model.
    void NextContext() {
        // The quick path: at full order with a real successor, no context has to be added and only
        // the current one moves on.
        if (!OrderFall && NumStats(Successor(FoundState)) != 0) {
            MinContext = MedContext = Successor(FoundState);
        } else {
            if (!UpdateModel()) StartModel(); // memory exhausted: restart empty
            // EscCount has wrapped, and old stamps could match again. Testing it on this path
            // alone is enough: EscCount advances in Update2, which follows an escape, and the
            // escape has made OrderFall nonzero.
            if (EscCount == 0) ClearMask();
        }
    }

    // Halves the frequencies of context c, keeping them sorted, and drops
    // symbols whose frequency reaches 0.
    void Rescale(std::uint32_t c) {
        const std::uint32_t oldNS = NumStats(c);
        std::uint32_t stats = Stats(c);
        if (oldNS < 2 || FoundState < stats || FoundState >= stats + oldNS * kStateSize ||
            (FoundState - stats) % kStateSize != 0)
            Abort();
        std::uint32_t p = FoundState;
        // Brings the found state to the front while the others keep their order, so it can be
        // found again at stats after the halving.
        for (; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
        SetFreq(stats, Freq(stats) + 4u);
        SetSummFreq(c, SummFreq(c) + 4u);
        int escFreq = static_cast<int>(SummFreq(c)) - Freq(p);
        // With adder 1 a frequency of 1 stays 1; with 0 it becomes 0. Symbols can therefore be
        // dropped only when OrderFall is 0.
        const std::uint32_t adder = OrderFall != 0;
        SetFreq(p, (Freq(p) + adder) >> 1);
        std::uint32_t summ = Freq(p);
        std::uint32_t i = oldNS - 1;
        do {
            p += kStateSize;
            escFreq -= Freq(p);
            SetFreq(p, (Freq(p) + adder) >> 1);
            summ += Freq(p);
            // Insertion sort: rounding and the move to the front can leave a state larger than the
            // one before it. The sorted order also puts the zero frequencies last, where the loop
            // below counts them.
            if (Freq(p) > Freq(p - kStateSize)) {
                const TState tmp = LoadState(p);
                std::uint32_t p1 = p;
                do {
                    StoreState(p1, LoadState(p1 - kStateSize));
                    p1 -= kStateSize;
                } while (p1 != stats && tmp.Freq > Freq(p1 - kStateSize));
                StoreState(p1, tmp);
            }
        } while (--i);
        std::uint32_t numStats = oldNS;
        if (Freq(p) == 0) {
            do {
                ++i;
                p -= kStateSize;
            } while (p != stats && Freq(p) == 0);
            escFreq += static_cast<int>(i);
            numStats -= i;
            SetNumStats(c, numStats);
            if (numStats == 1) {
                // The last symbol moves into the context record. It is copied first, because
                // freeing the array overwrites its start. Frequencies 125 and 1 with SummFreq 130
                // and OrderFall 0 leave 64 and an escape share of 5; two halvings bring the share
                // to 1 and the frequency to 16.
                TState tmp = LoadState(stats);
                do {
                    tmp.Freq = static_cast<std::uint8_t>(tmp.Freq - (tmp.Freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                FreeUnits(stats, (oldNS + 1) >> 1);
                FoundState = OneState(c);
                StoreState(FoundState, tmp);
                return;
            }
        }
        // Halves the escape share rounding up, so 7 becomes 4.
        escFreq -= escFreq >> 1;
        SetSummFreq(c, summ + static_cast<std::uint32_t>(escFreq));
        const std::uint32_t n0 = (oldNS + 1) >> 1, n1 = (numStats + 1) >> 1;
        if (n0 != n1) {
            stats = ShrinkUnits(stats, n0, n1);
            SetStats(c, stats);
        }
        // Set after the shrink, because the array may have moved.
        FoundState = stats;
    }

    // Builds the contexts that the found symbol's stand-in successor stands
    // for; false when memory is exhausted.
    bool MakeRoot(std::uint32_t skipCount, std::uint32_t p1) {
        std::uint32_t pc = MinContext;
        const std::uint32_t upBranch = Successor(FoundState);
        const std::uint32_t fsym = Symbol(FoundState);
        std::array<std::uint32_t, kMaxOrder + 2> ps{};
        std::size_t n = 0;
        auto push = [&](std::uint32_t s) {
            if (n == ps.size()) Abort();
            ps[n++] = s;
        };
        bool walk = true;
        if (skipCount == 0) {
            push(FoundState);
            if (!Suffix(pc)) walk = false;
        } else if (skipCount == 2) {
            pc = Suffix(pc);
        }
        if (walk) {
            std::uint32_t p = 0;
            bool preset = false;
            if (p1) {
                // UpdateModel has already located the symbol in the first suffix, so the first
                // search is spared.
                p = p1;
                pc = Suffix(pc);
                preset = true;
            }
            for (;;) {
                if (!preset) {
                    pc = Suffix(pc);
                    p = NumStats(pc) != 1 ? FindState(Stats(pc), NumStats(pc), fsym) : OneState(pc);
                }
                preset = false;
                // A different successor means the context for this shorter order already exists;
                // it becomes the suffix of the first one built.
                if (Successor(p) != upBranch) {
                    pc = Successor(p);
                    break;
                }
                push(p);
                if (!Suffix(pc)) break;
            }
        }
        TState up = LoadState(OneState(upBranch));
        // Estimates the first frequency from how the following symbol fares in the shorter
        // context. With Freq 11, SummFreq 30 and 4 symbols, cf is 10 and s0 is 16, so f is 67 / 32
        // = 2 and the new frequency 3. With cf 3 and s0 20 it is 1.
        if (NumStats(pc) != 1) {
            const std::uint32_t p = FindState(Stats(pc), NumStats(pc), up.Symbol);
            const std::uint32_t cf = Freq(p) - 1u;
            const std::uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
            std::uint32_t f;
            if (2 * cf <= s0) {
                f = 5 * cf > s0;
            } else {
                if (2 * s0 == 0) Abort();
                f = (2 * cf + 3 * s0 - 1) / (2 * s0);
            }
            up.Freq = static_cast<std::uint8_t>(1 + f);
        } else {
            up.Freq = Freq(OneState(pc));
        }
        SetFreq(OneState(upBranch), up.Freq);
        // Works from the shortest context up, since each new one is the suffix of the next. On
        // failure the chain is left half built, which is harmless only because the caller then
        // restarts the model.
        while (n > 0) {
            pc = NewContext(ps[--n], pc);
            if (!pc) return false;
            StoreState(OneState(pc), up);
        }
        if (!OrderFall) {
            SetNumStats(upBranch, 1);
            SetSuffix(upBranch, pc);
        }
        return true;
    }

    // Adds the found symbol to the contexts it escaped from and moves to its
    // successor; false when memory is exhausted.
    bool UpdateModel() {
        const TState fs = LoadState(FoundState);
        std::uint32_t p1 = 0, pc = 0, successor = 0, skipCount = 0;
        // A symbol that is still rare here is also strengthened in the next shorter context. p1
        // keeps its state for MakeRoot and must follow the swap below.
        if (fs.Freq < kMaxFreq / 4 && (pc = Suffix(MinContext)) != 0) {
            if (NumStats(pc) != 1) {
                p1 = Stats(pc);
                if (Symbol(p1) != fs.Symbol) {
                    p1 = FindState(p1, NumStats(pc), fs.Symbol);
                    // p1 is not the first state here, so there is one before it to compare with. A
                    // single swap keeps frequent symbols near the front.
                    if (Freq(p1) >= Freq(p1 - kStateSize)) {
                        SwapStates(p1, p1 - kStateSize);
                        p1 -= kStateSize;
                    }
                }
                if (Freq(p1) < 7 * kMaxFreq / 8) {
                    SetFreq(p1, Freq(p1) + 2u);
                    SetSummFreq(pc, SummFreq(pc) + 2u);
                }
            } else {
                p1 = OneState(pc);
                SetFreq(p1, Freq(p1) + (Freq(p1) < 32 ? 1u : 0u));
            }
        }
        if (OrderFall == 0) {
            if (!MakeRoot(2, 0)) return false;
            MinContext = MedContext = fs.Successor;
            return true;
        }
        if (--OrderFall == 0) {
            successor = fs.Successor;
            skipCount = 1;
        } else {
            successor = AllocContext();
            if (!successor) return false;
            SetNumStats(successor, 0);
        }
        if (!NumStats(MaxContext)) {
            SetSymbol(OneState(MaxContext), fs.Symbol);
            SetSuccessor(OneState(MaxContext), successor);
        }
        const std::uint32_t ns = NumStats(MinContext);
        const std::uint32_t s0 = SummFreq(MinContext) - ns - (fs.Freq - 1u);
        // Visits the contexts that escaped, stopping before the one that held the symbol. The
        // arrays of MinContext and its suffix are not moved, so FoundState and p1 stay valid.
        for (pc = MedContext; pc != MinContext; pc = Suffix(pc)) {
            std::uint32_t ns1 = NumStats(pc);
            if (ns1 != 1) {
                // An even count fills its last unit completely, so the new state needs another
                // one: 4 symbols fill 2 units and need 3.
                if ((ns1 & 1) == 0) {
                    const std::uint32_t stats = ExpandUnits(Stats(pc), ns1 >> 1);
                    SetStats(pc, stats);
                    if (!stats) return false;
                }
                const std::uint32_t summ = SummFreq(pc);
                SetSummFreq(pc, summ + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1)));
            } else {
                const std::uint32_t p = AllocUnitsRare(1);
                if (!p) return false;
                // Loaded before Stats and SummFreq are written, as both overlay this state.
                // Frequencies below 30 are doubled, larger ones become 120.
                TState first = LoadState(OneState(pc));
                first.Freq = first.Freq < kMaxFreq / 4 - 1 ? static_cast<std::uint8_t>(first.Freq * 2)
                                                            : static_cast<std::uint8_t>(kMaxFreq - 4);
                StoreState(p, first);
                SetStats(pc, p);
                SetSummFreq(pc, first.Freq + static_cast<std::uint32_t>(InitEsc) + (ns > 3));
            }
            // Scales the symbol's frequency in the shorter context to this one. With Freq 4,
            // SummFreq 10 and s0 20, cf is 128 and sf is 30; 128 is below 180, so the symbol
            // starts at 1 + 1 + 1 = 3. With Freq 10, cf is 320 and it starts at 5. The result lies
            // between 1 and 7.
            std::uint32_t cf = 2 * fs.Freq * (SummFreq(pc) + 6u);
            const std::uint32_t sf = s0 + SummFreq(pc);
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                SetSummFreq(pc, SummFreq(pc) + 3u);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                SetSummFreq(pc, SummFreq(pc) + cf);
            }
            StoreState(Stats(pc) + ns1 * kStateSize, TState{fs.Symbol, static_cast<std::uint8_t>(cf), successor});
            SetNumStats(pc, ++ns1);
        }
        if (fs.Successor) {
            if (!NumStats(fs.Successor) && !MakeRoot(skipCount, p1)) return false;
            MinContext = Successor(FoundState);
        } else {
            // The symbol had no successor yet, so coding stays in the same context, and the
            // decrement of OrderFall above is taken back.
            SetSuccessor(FoundState, successor);
            ++OrderFall;
        }
        MedContext = MinContext;
        MaxContext = successor;
        return true;
    }

    // --- symbol coding -----------------------------------------------------

    std::uint16_t& BinSummFor(std::uint32_t rs) {
        // BinHit stops the frequency at 128, so the row stays below 128; a frequency of 0 wraps
        // and aborts. The suffix must exist, because its symbol count picks the column.
        const std::uint32_t row = Freq(rs) - 1u;
        const std::uint32_t suffix = Suffix(MinContext);
        const std::uint32_t ns = NumStats(suffix);
        if (row >= 128 || ns < 1 || ns > 256) Abort();
        return BinSumm[row][PrevSuccess + kTables.NS2BSIndx[ns - 1]];
    }

    void BinHit(std::uint32_t rs, std::uint16_t& bs) {
        FoundState = rs;
        SetFreq(rs, Freq(rs) + (Freq(rs) < 128 ? 1u : 0u));
        SubRange.LowCount = 0;
        // The interval takes the old estimate, and only then is it adapted: 8594 rises by 128 - 67
        // to 8655. The rounding keeps the value between 95 and 16352, so neither hit nor miss gets
        // an empty interval.
        SubRange.HighCount = bs;
        bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + 32u) >> kPeriodBits));
        PrevSuccess = 1;
    }
    void BinMiss(std::uint32_t rs, std::uint16_t& bs) {
        SubRange.LowCount = bs;
        bs = static_cast<std::uint16_t>(bs - ((bs + 32u) >> kPeriodBits));
        SubRange.HighCount = kBinScale;
        // Uses the lowered estimate: 8594 falls to 8527, and index 8 gives 4. UpdateModel adds
        // this to SummFreq when the context gets its second symbol.
        InitEsc = kExpEscape[bs >> 10];
        NumMasked = 1;
        CharMask[Symbol(rs)] = EscCount;
        PrevSuccess = 0;
        FoundState = 0;
    }

    void EncodeBinSymbol(int symbol) {
        const std::uint32_t rs = OneState(MinContext);
        std::uint16_t& bs = BinSummFor(rs);
        if (Symbol(rs) == symbol)
            BinHit(rs, bs);
        else
            BinMiss(rs, bs);
    }
    void DecodeBinSymbol(TRangeDecoder& coder) {
        const std::uint32_t rs = OneState(MinContext);
        std::uint16_t& bs = BinSummFor(rs);
        // The threshold is read before BinHit or BinMiss changes it, matching the encoder.
        if (coder.GetCurrentShiftCount(kIntBits + kPeriodBits) < bs)
            BinHit(rs, bs);
        else
            BinMiss(rs, bs);
    }

    // Hit on the first symbol of a context with several symbols.
    void FirstSymbolHit(std::uint32_t p) {
        // Taken before the frequency is raised and before a rescale changes it. PrevSuccess
        // records whether the symbol held more than half of the scale.
        SubRange.HighCount = Freq(p);
        PrevSuccess = 2 * SubRange.HighCount > SubRange.Scale;
        FoundState = p;
        SetFreq(p, Freq(p) + 4u);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4u);
        if (Freq(p) > kMaxFreq) Rescale(MinContext);
        SubRange.LowCount = 0;
    }
    // Escape after trying all symbols of the context; p is its last state.
    void Symbol1Escape(std::uint32_t p, std::uint32_t loCnt) {
        SubRange.LowCount = loCnt;
        SubRange.HighCount = SubRange.Scale;
        NumMasked = NumStats(MinContext);
        FoundState = 0;
        // Stamps the states backwards from the last one, so the shorter contexts leave these bytes
        // out.
        for (int i = NumMasked; i > 0; --i, p -= kStateSize) CharMask[Symbol(p)] = EscCount;
    }
    void Update1(std::uint32_t p) {
        FoundState = p;
        SetFreq(p, Freq(p) + 4u);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4u);
        // p is not the first state, so it has a predecessor. Rescale may move the array and sets
        // FoundState itself, so p must not be used afterwards.
        if (Freq(p) > Freq(p - kStateSize)) {
            SwapStates(p, p - kStateSize);
            FoundState = p -= kStateSize;
            if (Freq(p) > kMaxFreq) Rescale(MinContext);
        }
    }

    void EncodeSymbol1(int symbol) {
        const std::uint32_t ns = NumStats(MinContext);
        if (ns < 2) Abort();
        // The sum includes the escape share, so the symbols cover only its lower part and the rest
        // codes the escape.
        SubRange.Scale = SummFreq(MinContext);
        std::uint32_t p = Stats(MinContext);
        if (Symbol(p) == symbol) return FirstSymbolHit(p);
        PrevSuccess = 0;
        std::uint32_t loCnt = Freq(p);
        for (std::uint32_t i = ns - 1; i > 0; --i) {
            p += kStateSize;
            if (Symbol(p) == symbol) {
                SubRange.LowCount = loCnt;
                SubRange.HighCount = loCnt + Freq(p);
                return Update1(p);
            }
            loCnt += Freq(p);
        }
        Symbol1Escape(p, loCnt);
    }
    void DecodeSymbol1(TRangeDecoder& coder) {
        const std::uint32_t ns = NumStats(MinContext);
        if (ns < 2) Abort();
        SubRange.Scale = SummFreq(MinContext);
        std::uint32_t p = Stats(MinContext);
        // Must come before any frequency changes. The loop then finds the state whose cumulative
        // interval contains count, in the same array order the encoder used.
        const std::uint32_t count = coder.GetCurrentCount(SubRange.Scale);
        std::uint32_t hiCnt = Freq(p);
        if (count < hiCnt) return FirstSymbolHit(p);
        PrevSuccess = 0;
        for (std::uint32_t i = ns - 1; i > 0; --i) {
            p += kStateSize;
            hiCnt += Freq(p);
            if (hiCnt > count) {
                SubRange.HighCount = hiCnt;
                SubRange.LowCount = hiCnt - Freq(p);
                return Update1(p);
            }
        }
        Symbol1Escape(p, hiCnt);
    }

    TSee2Context* MakeEscFreq2(std::uint32_t diff) {
        const std::uint32_t ns = NumStats(MinContext);
        if (diff < 1 || diff > 256) Abort();
        // Besides fixing the escape weight at 1, this avoids the suffix lookup below, which would
        // abort for order 0.
        if (ns == 256) {
            SubRange.Scale = 1;
            return &See2[43][0];
        }
        const std::uint32_t suffixNS = NumStats(Suffix(MinContext));
        // Three yes-or-no tests form a column from 0 to 7. With 10 symbols, 4 masked, a suffix of
        // 30 and SummFreq 90, diff is 6: 6 < 20 adds 1, 90 < 110 adds 2 and 4 > 6 adds nothing,
        // giving column 3 in row 4. The casts are needed because the difference of the two counts
        // can be negative.
        const int column = (static_cast<int>(diff) < static_cast<int>(suffixNS) - static_cast<int>(ns)) +
                           2 * (SummFreq(MinContext) < 11 * ns) + 4 * (static_cast<std::uint32_t>(NumMasked) > diff);
        TSee2Context* see = &See2[kTables.NS2Indx[diff - 1]][column];
        SubRange.Scale = see->GetMean();
        return see;
    }
    void Update2(std::uint32_t p) {
        FoundState = p;
        SetFreq(p, Freq(p) + 4u);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4u);
        if (Freq(p) > kMaxFreq) Rescale(MinContext);
        // Unmasks all bytes for the next symbol. The wrap from 255 to 0 is handled in NextContext.
        ++EscCount;
    }

    // The unmasked states of MinContext, in order; their count must be diff.
    std::uint32_t CollectUnmasked(std::uint32_t diff, std::array<std::uint32_t, 256>& out) {
        const std::uint32_t ns = NumStats(MinContext);
        std::uint32_t p = Stats(MinContext);
        std::uint32_t n = 0;
        for (std::uint32_t k = 0; k < ns && n < diff; ++k, p += kStateSize)
            if (CharMask[Symbol(p)] != EscCount) out[n++] = p;
        // A mismatch means that the masks and NumMasked disagree, so the escape statistics would
        // be meaningless.
        if (n != diff) Abort();
        return n;
    }

    void EncodeSymbol2(int symbol) {
        const std::uint32_t diff = static_cast<std::uint32_t>(NumStats(MinContext) - NumMasked);
        TSee2Context* see = MakeEscFreq2(diff);
        std::array<std::uint32_t, 256> ps;
        const std::uint32_t n = CollectUnmasked(diff, ps);
        std::uint32_t hiCnt = 0, found = 0;
        // Runs on after the symbol is found, because the scale needs the sum of all unmasked
        // frequencies.
        for (std::uint32_t k = 0; k < n; ++k) {
            hiCnt += Freq(ps[k]);
            if (!found && Symbol(ps[k]) == symbol) {
                found = ps[k];
                SubRange.HighCount = hiCnt;
                SubRange.LowCount = hiCnt - Freq(found);
            }
        }
        // Scale already holds the escape weight from MakeEscFreq2, so the escape takes the part
        // above hiCnt.
        SubRange.Scale += hiCnt;
        if (found) {
            see->Update();
            Update2(found);
        } else {
            SubRange.LowCount = hiCnt;
            SubRange.HighCount = SubRange.Scale;
            EscapeSymbol2(see, ps, n);
        }
    }
    void DecodeSymbol2(TRangeDecoder& coder) {
        const std::uint32_t diff = static_cast<std::uint32_t>(NumStats(MinContext) - NumMasked);
        TSee2Context* see = MakeEscFreq2(diff);
        std::array<std::uint32_t, 256> ps;
        const std::uint32_t n = CollectUnmasked(diff, ps);
        std::uint32_t hiCnt = 0;
        for (std::uint32_t k = 0; k < n; ++k) hiCnt += Freq(ps[k]);
        SubRange.Scale += hiCnt;
        const std::uint32_t count = coder.GetCurrentCount(SubRange.Scale);
        // A second pass locates the symbol, since count could be read only once the full scale was
        // known. With frequencies 3 and 5 and escape weight 4 the scale is 12; count 4 passes the
        // first state and selects the second, interval 3 to 8. The loop ends because count is
        // below the total.
        if (count < hiCnt) {
            hiCnt = 0;
            std::uint32_t k = 0;
            while ((hiCnt += Freq(ps[k])) <= count) ++k;
            SubRange.HighCount = hiCnt;
            SubRange.LowCount = hiCnt - Freq(ps[k]);
            see->Update();
            Update2(ps[k]);
        } else {
            SubRange.LowCount = hiCnt;
            SubRange.HighCount = SubRange.Scale;
            EscapeSymbol2(see, ps, n);
        }
    }
    void EscapeSymbol2(TSee2Context* see, const std::array<std::uint32_t, 256>& ps, std::uint32_t n) {
        for (std::uint32_t k = 0; k < n; ++k) CharMask[Symbol(ps[k])] = EscCount;
        // Raises the estimate after an escape: Summ 70 plus a scale of 30 gives 100, so at Shift 3
        // the next mean is 12 instead of 10.
        see->Summ = static_cast<std::uint16_t>(see->Summ + SubRange.Scale);
        NumMasked = NumStats(MinContext);
    }

    std::uint8_t* Mem = nullptr;
    std::uint32_t MemSize = 0;
    std::uint32_t BlockSize = 0;
    // Fresh memory lies between LoUnit and HiUnit. LastBreath is the start of the untouched
    // reserve, or 0 once it has been handed out.
    std::uint32_t LoUnit = 0, HiUnit = 0, LastBreath = 0;
    std::uint32_t UsedLo = 0, UsedHi = 0;
    bool ReserveUsed = false;
    // Heads of the free lists by class; 0 means empty.
    std::array<std::uint32_t, kIndexCount> FreeList{};

    std::uint32_t MinContext = 0, MedContext = 0, MaxContext = 0, FoundState = 0;
    int NumMasked = 0, InitEsc = 0, OrderFall = 0, MaxOrder = 0;
    std::uint8_t CharMask[256]{};
    std::uint8_t EscCount = 0, PrevSuccess = 0;
    std::uint16_t BinSumm[128][16]{};
    TSee2Context See2[44][8]{};
    TSubRange SubRange;
};

std::uint32_t MakeHeader(std::int32_t order, std::int32_t memoryMB) {
    // Order 6 with 16 MB gives 5 | 15 << 4 = 0xF5 in the low twelve bits, with the variant above
    // them.
    return static_cast<std::uint32_t>(order - 1) | (static_cast<std::uint32_t>(memoryMB - 1) << 4) |
           (PPMdVariantG << 12);
}

} // namespace

bool PPMdLevelSetting(std::uint8_t level, TPPMdLevelSetting& setting) {
    // On failure setting is left untouched.
    if (level < 1 || level > 9) return false;
    setting = kLevels[level - 1];
    return true;
}

std::int32_t PPMdCompress(const void* source, std::int32_t sourceSize, void* dest, std::int32_t destCapacity,
                          std::int32_t modelOrder, std::int32_t memoryMB) {
    // A null source is accepted when its size is 0. The result counts the header, so 0 is free to
    // mean failure; dest may be partly written by then.
    if ((!source && sourceSize > 0) || sourceSize < 0 || !dest || destCapacity < PPMdHeaderSize) return 0;
    if (modelOrder < kMinOrder || modelOrder > kMaxOrder || memoryMB < 1 || memoryMB > PPMdMaxMemoryMB) return 0;
    auto* out = static_cast<std::uint8_t*>(dest);
    rtl::StoreU32(out, 0, MakeHeader(modelOrder, memoryMB));
    try {
        // Declared inside the try block, so an abort destroys the model, and thereby clears the
        // arena, before 0 is returned.
        TPPMdModel model;
        if (!model.Allocate(memoryMB)) return 0;
        model.Start(modelOrder);
        TRangeEncoder coder(out, destCapacity, PPMdHeaderSize);
        return model.Encode(static_cast<const std::uint8_t*>(source), sourceSize, coder);
    } catch (const EPPMdAbort&) {
        return 0;
    }
}

std::int32_t PPMdDecompress(const void* source, std::int32_t sourceSize, void* dest, std::int32_t destCapacity) {
    if (!source || sourceSize < PPMdHeaderSize || !dest || destCapacity < 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(source);
    const std::uint32_t h = rtl::LoadU32(in, 0);
    const std::int32_t order = static_cast<std::int32_t>(h & 0xF) + 1;
    const std::int32_t memoryMB = static_cast<std::int32_t>((h >> 4) & 0xFF) + 1;
    // The order field can express 1, which the model does not take. The memory size is checked
    // before Allocate, so a bad header cannot request more than the limit.
    if ((h >> 12) != PPMdVariantG || order < kMinOrder || memoryMB > PPMdMaxMemoryMB) return 0;
    try {
        TPPMdModel model;
        if (!model.Allocate(memoryMB)) return 0;
        model.Start(order);
        TRangeDecoder coder(in, sourceSize, PPMdHeaderSize);
        // A stream that holds no symbols also returns 0.
        return model.Decode(static_cast<std::uint8_t*>(dest), destCapacity, coder);
    } catch (const EPPMdAbort&) {
        return 0;
    }
}
