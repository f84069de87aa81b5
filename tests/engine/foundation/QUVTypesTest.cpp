/*
 * Exercises growable containers, namely an integer array, a block-header table and a bit array,
 * and last the maker of temporary names. The bit array takes up most of the tests, because its
 * bits, its kept set-bit count, its searches and its stream form have to agree after every resize,
 * cut and load. Its fast paths are compared with slow walks over single bits or with lists of
 * positions built alongside, so a wrong shortcut cannot confirm itself. The stream helpers rewind
 * before reading, and the test that limits memory lifts the limit again before it looks at the
 * results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <vector>

#include "QUVExcept.h"
#include "QUVStreams.h"
#include "QUVTypes.h"

namespace {

// Turns a call into the engine error number it raised, or 0 when it returned normally, so that
// tables can hold success and failure side by side. An exception of an unrelated type passes
// through and fails the test.
std::int32_t EngineCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e.NativeError;
    }
    return 0;
}

// Reads the whole stream from its start, wherever the position was, and leaves the position at the
// end; a caller that wants to load from it has to rewind first.
std::vector<std::uint8_t> StreamBytes(TQUVMemoryStream& s) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(s.Size()));
    s.SetPosition(0);
    if (!v.empty()) ReadStreamChecked(v.data(), static_cast<std::int32_t>(v.size()), s, 1);
    return v;
}

// Replaces the contents and rewinds, so that the next load starts at the first byte.
void Fill(TQUVMemoryStream& s, const std::vector<std::uint8_t>& bytes) {
    s.SetSize(0);
    if (!bytes.empty()) WriteStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), s, 1);
    s.SetPosition(0);
}

// Sizes first, because SetBit refuses a position at or past the count. Bits already in the array
// are not cleared, so callers pass a fresh one.
void SetBits(TQUVBitsArray& a, std::int32_t count, const std::vector<std::int32_t>& set) {
    a.SetSize(count);
    for (auto i : set) a.SetBit(i, true);
}

// Grows `a` one bit at a time from `from` to `to` bits, setting (and
// noting in `set`) every position that is a multiple of `step`.
void GrowBitByBit(TQUVBitsArray& a, std::int32_t from, std::int32_t to, std::int32_t step,
                  std::vector<std::int32_t>& set) {
    // The array should already hold `from` bits. Positions are noted in ascending order, which
    // lets callers compare the list directly with SetPositions.
    for (std::int32_t i = from; i < to; ++i) {
        a.SetSize(i + 1);
        if (i % step == 0) {
            a.SetBit(i, true);
            set.push_back(i);
        }
    }
}

// Asks GetBit for each position and uses neither the kept count nor the searches, which makes it
// an independent reference for both.
std::vector<std::int32_t> SetPositions(const TQUVBitsArray& a) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < a.BitCount(); ++i)
        if (a.GetBit(i)) v.push_back(i);
    return v;
}

// A memory stream that accepts at most `budget` more bytes.
class TFullStream : public TQUVMemoryStream {
public:
    explicit TFullStream(std::int32_t budget) : budget_(budget) {}
    // Passes on what still fits and returns that number, so the caller sees a short write. With a
    // budget of 6, a first write of 4 bytes is taken whole and a second one is cut to 2.
    std::int32_t Write(const void* b, std::int32_t n) override {
        const std::int32_t k = std::min(n, budget_);
        budget_ -= k;
        return TQUVMemoryStream::Write(b, k);
    }

private:
    // Bytes still accepted. It stops at 0, since a write takes no more than what is left.
    std::int32_t budget_;
};

} // namespace

// --- Integer array ---

TEST(QUVIntegerArray, GrowsByDoublingStepsAndReleasesWhenEmpty) {
    // The step doubles before each growth and is capped at 100: from 10 it goes to 20, 40, 80,
    // then stays at 100, giving 20, 60, 140, 240, 340 and 440. The 341st value is the first that
    // no longer fits into 340.
    TQUVIntegerArray a(0, 10, 100);
    std::vector<std::int32_t> capacities;
    for (std::int32_t v = 0; v < 341; ++v) {
        a.Append(v * 3);
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
        if (a.Count() == 21) {
            EXPECT_EQ(60, a.Capacity());
        }
    }
    EXPECT_EQ((std::vector<std::int32_t>{20, 60, 140, 240, 340, 440}), capacities);
    EXPECT_TRUE(a.Contains(3 * 340));
    EXPECT_FALSE(a.Contains(1));

    TQUVIntegerArray b(0, 10, 100);
    for (std::int32_t v = 0; v < 21; ++v) b.Append(v);
    // The second delete sees the array already shifted: after 0 is gone, index 9 holds 10, so 11
    // moves into its place. Capacity stays at 60 although 41 places are unused.
    b.Delete(0);
    b.Delete(9);
    EXPECT_EQ(19, b.Count());
    EXPECT_EQ(60, b.Capacity());
    EXPECT_EQ(1, b[0]);
    EXPECT_EQ(11, b[9]);
    EXPECT_EQ(20, b[18]);
    EXPECT_FALSE(b.Contains(0));
    // Elements uncovered by growing again are 0, not what was deleted.
    b.SetSize(21);
    EXPECT_EQ(0, b[19]);
    EXPECT_EQ(0, b[20]);
    // Deleting from the end down to nothing frees the block itself, not just the elements.
    for (std::int32_t k = 0; k < 21; ++k) b.Delete(b.Count() - 1);
    EXPECT_EQ(0, b.Capacity());
    EXPECT_EQ(nullptr, b.Items());

    // On an empty array even index 0 is out of range.
    for (std::int32_t bad : {-1, 0}) EXPECT_THROW(b.Delete(bad), rtl::Exception);
    EXPECT_THROW(b.SetSize(-1), rtl::Exception);
}

TEST(QUVIntegerArray, ShrinksOnlyWhenMoreThanTheShrinkStepIsUnused) {
    TQUVIntegerArray a(30, 10, 100);  // one growth: capacity 30
    EXPECT_EQ(30, a.Capacity());
    a.SetSize(20);  // 10 unused: not more than the step
    EXPECT_EQ(30, a.Capacity());
    a.SetSize(19);  // 11 unused: shrinks, and the step doubles to 20
    EXPECT_EQ(19, a.Capacity());
    EXPECT_EQ(20, a.ShrinkStep);
    // Size 0 releases the block whatever the step says: the 19 unused places would not exceed the
    // step of 20.
    a.SetSize(0);
    EXPECT_EQ(0, a.Capacity());
}

// --- Block-header table ---

TEST(QUVCompressedStreamBlockHeadersArray, KeepsHeadersAndPositionsTogether) {
    // Headers and positions are two lists under one count, so each resize must treat both alike.
    // The 21st entry forces the second growth, from 20 to 60, as in the integer array.
    TQUVCompressedStreamBlockHeadersArray t;
    EXPECT_EQ(0, t.Count());
    EXPECT_EQ(0, t.Capacity());
    for (std::int32_t i = 0; i < 21; ++i)
        t.AppendHeader({100 + i, 1000, static_cast<std::uint32_t>(i), 120 + i}, 7 + i * 200LL);
    EXPECT_EQ(21, t.Count());
    EXPECT_EQ(60, t.Capacity());
    EXPECT_EQ(105, t.Headers(5).CompSize);
    EXPECT_EQ(125, t.Headers(5).NextOffset);
    EXPECT_EQ(1007, t.Positions(5));
    // Entry 3 held a header before the cut. Growing back must show a zeroed header and position
    // there, not the old ones.
    t.SetSize(2);
    t.SetSize(4);
    EXPECT_EQ(TQUVCompressedStreamBlockHeader{}, t.Headers(3));
    EXPECT_EQ(0, t.Positions(3));
    t.SetSize(0);
    EXPECT_EQ(0, t.Capacity());
}

TEST(QUVCompressedStreamBlockHeadersArray, HeaderStoredFormIsTwentyPackedBytes) {
    // Each field has distinct bytes, so a swapped order or wrong width shows. The fields are
    // stored little-endian with no gap: the 8-byte offset begins at byte 12, where an in-memory
    // struct could have padding.
    const TQUVCompressedStreamBlockHeader h{0x11223344, 0x19000, 0xCA6598D0, 0x0102030405060708LL};
    std::uint8_t b[TQUVCompressedStreamBlockHeader::StoredSize];
    h.Store(b);
    const std::vector<std::uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0x00, 0x90, 0x01, 0x00, 0xD0, 0x98,
                                                0x65, 0xCA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(expected, std::vector<std::uint8_t>(b, b + 20));
    EXPECT_EQ(h, TQUVCompressedStreamBlockHeader::Load(b));
}

// --- Bit array ---

TEST(QUVBitsArray, RanksAndPositionsOfSetBits) {
    TQUVBitsArray a;
    SetBits(a, 10, {2, 5, 9});
    EXPECT_EQ(3, a.SetBitCount());
    const std::pair<std::int32_t, std::int32_t> positions[] = {{0, 2}, {1, 5}, {2, 9}};
    for (auto [k, p] : positions) EXPECT_EQ(p, a.GetSetBitPosition(k)) << k;
    // The result is the number of set bits up to and including the position, less one. For a set
    // bit that is its rank, so 5 gives 1; for the clear position 6 it is also 1, the rank of the
    // nearest set bit below, and -1 means there is none.
    const std::pair<std::int32_t, std::int32_t> ranks[] = {{1, -1}, {2, 0}, {5, 1}, {6, 1}, {9, 2}};
    for (auto [p, r] : ranks) EXPECT_EQ(r, a.CountSetBitsBefore(p)) << p;

    struct Refused {
        std::function<void()> call;
        std::int32_t code;
    };
    // Both ends of the range are refused, and each method has its own error number. Position -8
    // would fall exactly one byte before the block.
    const Refused refused[] = {
        {[&] { a.GetSetBitPosition(3); }, 10428}, {[&] { a.GetSetBitPosition(-1); }, 10428},
        {[&] { a.CountSetBitsBefore(10); }, 10429}, {[&] { a.CountSetBitsBefore(-1); }, 10429},
        {[&] { a.GetBit(10); }, 10394},           {[&] { a.GetBit(-1); }, 10394},
        {[&] { a.SetBit(10, true); }, 10395},     {[&] { a.SetBit(-8, false); }, 10395},
    };
    for (const auto& r : refused) EXPECT_EQ(r.code, EngineCodeOf(r.call));

    // Across many bytes, and with the shortcut when every bit is set.
    TQUVBitsArray big;
    big.SetSize(1000);
    std::vector<std::int32_t> set;
    // The stride depends on the position, giving 0, 1, 3, 7, 8, 10, 14 and so on, so the number of
    // set bits varies from byte to byte.
    for (std::int32_t i = 0; i < 1000; i += (i % 7) + 1) {
        big.SetBit(i, true);
        set.push_back(i);
    }
    // Rank and position have to be inverses of each other for every set bit.
    for (std::size_t k = 0; k < set.size(); ++k) {
        ASSERT_EQ(set[k], big.GetSetBitPosition(static_cast<std::int32_t>(k)));
        ASSERT_EQ(static_cast<std::int32_t>(k), big.CountSetBitsBefore(set[k]));
    }
    big.SetAll();
    EXPECT_EQ(1000, big.SetBitCount());
    EXPECT_EQ(777, big.GetSetBitPosition(777));
    EXPECT_EQ(777, big.CountSetBitsBefore(777));
}

TEST(QUVBitsArray, CountStaysExactAndBitsAboveTheCountStayClear) {
    TQUVBitsArray a;
    SetBits(a, 10, {2, 5, 9});
    // Setting a set bit and clearing a clear one must not move the kept count, which stays at 3.
    a.SetBit(5, true);
    a.SetBit(4, false);
    EXPECT_EQ(3, a.SetBitCount());
    a.SetSize(4);  // recounts from the bits that remain
    EXPECT_EQ(1, a.SetBitCount());
    a.SetSize(10);  // the dropped bits do not come back
    EXPECT_EQ((std::vector<std::int32_t>{2}), SetPositions(a));
    EXPECT_EQ(1, a.CountSetBits());

    a.SetAll();
    EXPECT_EQ(10, a.SetBitCount());
    // Ten bits need two bytes, and the second may show just bits 8 and 9. If SetAll left the other
    // six set, growing to 16 within the same bytes would turn them into real positions.
    EXPECT_EQ(0x03, a.Bits()[1]);
    a.SetSize(16);  // same byte count: new bits are 0
    EXPECT_EQ(10, a.SetBitCount());
    EXPECT_EQ(10, a.CountSetBits());
    a.SetSize(0);
    EXPECT_EQ(0, a.SetBitCount());
    EXPECT_EQ(nullptr, a.Bits());
}

// Grown bit by bit, as a filter bitmap is while a scan passes records, the
// block is kept across shrinking: bits given up never come back, whether
// they lay in the last byte kept or in bytes past it.
TEST(QUVBitsArray, BitsGivenUpStayClearWhenTheArrayGrowsAgain) {
    TQUVBitsArray a;
    for (std::int32_t i = 0; i < 1000; ++i) {
        a.SetSize(i + 1);
        if (i % 3 == 0) a.SetBit(i, true);
    }
    // Multiples of 3 below 1000 run from 0 to 999, which makes 334.
    EXPECT_EQ(334, a.SetBitCount());
    // The cut falls inside byte 1, so bits 10 to 15 of the kept byte matter as much as the bytes
    // after it.
    a.SetSize(10);
    EXPECT_EQ((std::vector<std::int32_t>{0, 3, 6, 9}), SetPositions(a));
    a.SetSize(1000);
    EXPECT_EQ((std::vector<std::int32_t>{0, 3, 6, 9}), SetPositions(a));
    EXPECT_EQ(4, a.CountSetBits());
    std::int32_t found = -1;
    EXPECT_FALSE(a.FindNext(false, true, 9, found));
    // The same cut with every bit set: 12 bits remain, and a backward search from the end of 2000
    // has to cross all the regrown bytes before it meets bit 11.
    a.SetAll();
    a.SetSize(12);
    a.SetSize(2000);
    EXPECT_EQ(12, a.CountSetBits());
    EXPECT_TRUE(a.FindNext(true, false, 0, found));
    EXPECT_EQ(11, found);
}

// A bitmap filled in a key's order grows one bit at a time, and may be cut
// and grown again: every size shows exactly the bits set within it.
TEST(QUVBitsArray, GrownBitByBitCutAndGrownAgainHoldsExactlyItsBits) {
    TQUVBitsArray a;
    std::vector<std::int32_t> expected;
    GrowBitByBit(a, 0, 5000, 3, expected);
    EXPECT_EQ(expected, SetPositions(a));
    EXPECT_EQ(static_cast<std::int32_t>(expected.size()), a.CountSetBits());
    // Filling all 5000 bits leaves ones in the bytes that the cut to 100 gives up; regrowing must
    // not bring them back.
    a.SetAll();
    a.SetSize(100);
    a.SetSize(5000);  // only the bits that stayed come back
    EXPECT_EQ(100, a.SetBitCount());
    EXPECT_EQ(100, a.CountSetBits());
    std::int32_t found = 0;
    EXPECT_FALSE(a.FindNext(false, true, 99, found));
    // Samples positions across the regrown part, so that GetBit is checked as well as the count
    // and the search.
    for (std::int32_t i = 100; i < 5000; i += 97) EXPECT_FALSE(a.GetBit(i)) << i;
}

// Room reserved ahead (a filter bitmap sized for the whole table) changes
// no count or bit, and a bitmap grown into it afterwards, over bytes an
// earlier, larger size had set, holds exactly the bits set since.
TEST(QUVBitsArray, ReservedRoomHoldsOnlyTheBitsSetAfterwards) {
    TQUVBitsArray a;
    a.SetSize(5000);
    a.SetAll();
    a.SetSize(10);
    // The bytes past the tenth bit held ones from SetAll, and the reserved room covers them again.
    a.Reserve(8000);
    EXPECT_EQ(10, a.BitCount());
    EXPECT_EQ(10, a.SetBitCount());
    a.Reserve(4);  // never shrinks or cuts
    EXPECT_EQ(10, a.BitCount());
    EXPECT_EQ(10, a.CountSetBits());
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 10; ++i) expected.push_back(i);
    // Bits 0 to 9 survived the cut, so they head the expected list. The growth adds multiples of 7
    // from 14 up to 7994, the last one below 8000.
    GrowBitByBit(a, 10, 8000, 7, expected);
    EXPECT_EQ(expected, SetPositions(a));
    EXPECT_EQ(static_cast<std::int32_t>(expected.size()), a.CountSetBits());
    EXPECT_EQ(static_cast<std::int32_t>(expected.size()), a.SetBitCount());
    std::int32_t found = -1;
    EXPECT_TRUE(a.FindNext(true, false, 0, found));
    EXPECT_EQ(7994, found);

    // Reserved room alone gives no positions: a search in an array of count 0 finds nothing, for
    // set and clear bits alike.
    TQUVBitsArray empty;
    empty.Reserve(100);
    EXPECT_EQ(0, empty.BitCount());
    EXPECT_FALSE(empty.FindFirst(true, found));
    empty.SetSize(100);
    EXPECT_EQ(0, empty.CountSetBits());
    EXPECT_FALSE(empty.FindNext(true, true, 0, found));
}

TEST(QUVBitsArray, FindFirstAndFindNext) {
    TQUVBitsArray a;
    std::int32_t i = -1;
    EXPECT_FALSE(a.FindFirst(true, i));
    EXPECT_FALSE(a.FindNext(true, true, 0, i));
    SetBits(a, 16, {3, 12});
    struct Step {
        bool restart, forward;
        std::int32_t start;
        bool found;
        std::int32_t at;
    };
    // A restart ignores the start value and takes the first set bit going forward or the last
    // going backward. Otherwise the search excludes the start itself: forward from 3 gives 12, and
    // backward from 3 gives nothing. A start of -1 or 16, just outside the 16 bits, still reaches
    // the whole array.
    const Step steps[] = {
        {true, false, 0, true, 12}, {false, false, 12, true, 3},  {false, false, 3, false, 0},
        {true, true, 99, true, 3},  {false, true, 3, true, 12},   {false, true, 12, false, 0},
        {false, true, -1, true, 3},  {false, false, 16, true, 12}, {false, true, 40, false, 0},
    };
    for (const auto& s : steps) {
        i = -1;
        EXPECT_EQ(s.found, a.FindNext(s.restart, s.forward, s.start, i)) << s.start;
        if (s.found) {
            EXPECT_EQ(s.at, i);
        }
    }
    EXPECT_TRUE(a.FindFirst(true, i));
    EXPECT_EQ(3, i);
    EXPECT_TRUE(a.FindFirst(false, i));
    EXPECT_EQ(0, i);
    // With all 10 bits set, the unused bits 10 to 15 of the second byte are clear, but must not be
    // reported as clear positions.
    TQUVBitsArray full;
    full.SetSize(10);
    full.SetAll();
    EXPECT_FALSE(full.FindFirst(false, i));
    full.SetBit(9, false);
    EXPECT_TRUE(full.FindFirst(false, i));
    EXPECT_EQ(9, i);
}

// Sizes around the word and byte edges, sparse and dense sets, and a set bit
// at the very first and last position: every step from every position, both
// ways, lands where a bit-by-bit walk lands.
TEST(QUVBitsArray, FindNextMatchesABitByBitWalk) {
    struct Case {
        std::int32_t size;
        std::vector<std::int32_t> set;
    };
    // The dense set leaves holes at 64 and 127, the first and last bit of the second 64-bit word,
    // so a search must step over a word edge to pass them.
    std::vector<std::int32_t> every3, dense;
    for (std::int32_t p = 0; p < 200; p += 3) every3.push_back(p);
    for (std::int32_t p = 0; p < 130; ++p)
        if (p != 64 && p != 127) dense.push_back(p);
    const Case cases[] = {
        {1, {0}},         {7, {6}},           {8, {0, 7}},           {63, {62}},      {64, {0, 63}},
        {65, {64}},       {130, {1, 129}},    {200, every3},         {130, dense},    {1000, {500}},
        {1000, {}},       {129, {0, 63, 64, 65, 127, 128}},
    };
    for (const Case& c : cases) {
        TQUVBitsArray a;
        SetBits(a, c.size, c.set);
        // An ordered set, so its first and last elements are the answers expected from a restart
        // in either direction.
        const std::set<std::int32_t> bits(c.set.begin(), c.set.end());
        for (std::int32_t start = -2; start <= c.size + 1; ++start) {
            for (const bool forward : {true, false}) {
                std::int32_t expected = -1;
                // The walk ends at once if its first step is outside the array. Going forward, -1
                // steps to 0 and searches everything, but -2 steps to -1 and finds nothing; going
                // backward, the count and the count plus 1 behave the same way.
                for (std::int32_t p = start + (forward ? 1 : -1); p >= 0 && p < c.size; p += forward ? 1 : -1)
                    if (bits.count(p)) {
                        expected = p;
                        break;
                    }
                std::int32_t i = -1;
                EXPECT_EQ(expected >= 0, a.FindNext(false, forward, start, i))
                    << "size " << c.size << " start " << start << " forward " << forward;
                if (expected >= 0) {
                    EXPECT_EQ(expected, i) << "size " << c.size << " start " << start;
                }
            }
        }
        std::int32_t i = -1;
        EXPECT_EQ(!bits.empty(), a.FindNext(true, true, 0, i));
        if (!bits.empty()) {
            EXPECT_EQ(*bits.begin(), i);
        }
        EXPECT_EQ(!bits.empty(), a.FindNext(true, false, 0, i));
        if (!bits.empty()) {
            EXPECT_EQ(*bits.rbegin(), i);
        }
    }
    // SetAll fills whole bytes: the bits past the count are no positions.
    TQUVBitsArray all;
    // Seventy bits end inside a byte whose bits 70 and 71 are no positions. With 69 cleared, a
    // forward search from 68 has to report nothing.
    all.SetSize(70);
    all.SetAll();
    all.SetBit(69, false);
    std::int32_t i = -1;
    EXPECT_FALSE(all.FindNext(false, true, 68, i));
    EXPECT_TRUE(all.FindNext(true, false, 0, i));
    EXPECT_EQ(68, i);
}

// The step FindNextAhead looked ahead answers the next FindNext from the same
// place while the bits stay as they are, and no other question; after a
// change of a bit, of the size or of the whole contents, the same question
// gets the new bits' answer.
TEST(QUVBitsArray, ALookAheadAnswersOnlyItsOwnStepAndOnlyWhileTheBitsStay) {
    // The reference answer, found through GetBit alone: forward keeps the first position past the
    // start, backward overwrites until the last one before it. It returns -1 when there is none,
    // as `ask` does, so the two compare directly.
    const auto walk = [](const TQUVBitsArray& a, bool forward, std::int32_t start) {
        const std::vector<std::int32_t> set = SetPositions(a);
        std::int32_t found = -1;
        for (const std::int32_t p : set)
            if (forward ? p > start && found < 0 : p < start) found = p;
        return found;
    };
    const auto ask = [](const TQUVBitsArray& a, bool forward, std::int32_t start) {
        std::int32_t i = -1;
        return a.FindNext(false, forward, start, i) ? i : -1;
    };
    // Holds a stored array of the same 80 bits in size but with other bits set, so that a load
    // changes the contents without changing the count.
    TQUVMemoryStream other;
    {
        TQUVBitsArray stored;
        SetBits(stored, 80, {3, 50});
        stored.SaveToStream(other);
    }
    struct TCase {
        const char* name;
        bool forward;
        std::int32_t start;
        std::function<void(TQUVBitsArray&)> change;
    };
    // Each change alters the answer to the question asked. From bits 3, 9, 12 and 70, forward from
    // 3 gives 9 at first; clearing 9 makes it 12, setting 5 makes it 5, and loading the stored
    // bits makes it 50.
    const TCase cases[] = {
        {"the found bit cleared", true, 3, [](TQUVBitsArray& a) { a.SetBit(9, false); }},
        {"a nearer bit set", true, 3, [](TQUVBitsArray& a) { a.SetBit(5, true); }},
        {"the found bit cleared, backward", false, 12, [](TQUVBitsArray& a) { a.SetBit(9, false); }},
        {"a bit set after none was found", true, 70, [](TQUVBitsArray& a) { a.SetBit(75, true); }},
        {"cut below the found bit", true, 12, [](TQUVBitsArray& a) { a.SetSize(40); }},
        {"cut and grown back to the same size", true, 12,
         [](TQUVBitsArray& a) {
             a.SetSize(40);
             a.SetSize(80);
         }},
        {"all set", true, 3, [](TQUVBitsArray& a) { a.SetAll(); }},
        {"other bits of the same size loaded", true, 3,
         [&](TQUVBitsArray& a) {
             other.SetPosition(0);
             a.LoadFromStream(other);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TQUVBitsArray a;
        SetBits(a, 80, {3, 9, 12, 70});
        std::int32_t i = -1;
        const std::int32_t before = walk(a, c.forward, c.start);
        // The look-ahead must come before the change; asking the same question in between has to
        // give the same answer.
        EXPECT_EQ(before >= 0, a.FindNextAhead(c.forward, c.start, i));
        if (before >= 0) {
            EXPECT_EQ(before, i);
        }
        EXPECT_EQ(before, ask(a, c.forward, c.start));
        c.change(a);
        // Guards the test itself: if the change left the answer as it was, an outdated look-ahead
        // would go unnoticed below.
        ASSERT_NE(before, walk(a, c.forward, c.start));
        EXPECT_EQ(walk(a, c.forward, c.start), ask(a, c.forward, c.start));
    }
    // Other questions than the one looked ahead: the other way, a restart,
    // another start.
    TQUVBitsArray a;
    SetBits(a, 80, {3, 9, 12, 70});
    std::int32_t i = -1;
    // The look-ahead finds 9. Each question below has a different answer (none, 3, 70 and 12), so
    // handing out 9 for the wrong question would show.
    ASSERT_TRUE(a.FindNextAhead(true, 3, i));
    EXPECT_EQ(-1, ask(a, false, 3));
    EXPECT_TRUE(a.FindNext(true, true, 3, i));
    EXPECT_EQ(3, i);
    EXPECT_TRUE(a.FindNext(true, false, 3, i));
    EXPECT_EQ(70, i);
    EXPECT_EQ(12, ask(a, true, 9));
}

TEST(QUVBitsArray, StreamFormRoundTrip) {
    TQUVMemoryStream s;
    TQUVBitsArray a;
    a.SaveToStream(s);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}), StreamBytes(s));

    // Nine bits spill into a second byte. The stored form is the bit count, the set-bit count,
    // both as 4 little-endian bytes, and then the bits, with positions 0 and 8 each as the lowest
    // bit of their byte.
    SetBits(a, 9, {0, 8});
    s.SetSize(0);
    a.SaveToStream(s);
    EXPECT_EQ((std::vector<std::uint8_t>{9, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x01}), StreamBytes(s));
    s.SetPosition(0);
    TQUVBitsArray b;
    // The target starts larger and with bit 30 set, so the load has to replace its old size and
    // bits, not merge with them.
    SetBits(b, 40, {30});
    b.LoadFromStream(s);
    EXPECT_EQ(9, b.BitCount());
    EXPECT_EQ(2, b.SetBitCount());
    EXPECT_EQ((std::vector<std::int32_t>{0, 8}), SetPositions(b));

    // Each room cuts a different part: 0 stops the bit count, 6 leaves 2 of the 4 bytes of the set
    // count, and 9 leaves one of the two bytes of bits.
    const std::pair<std::int32_t, std::int32_t> failures[] = {{0, 10398}, {6, 10427}, {9, 10400}};
    for (auto [room, code] : failures) {
        TFullStream full(room);
        EXPECT_EQ(code, EngineCodeOf([&] { a.SaveToStream(full); })) << room;
    }
}

TEST(QUVBitsArray, DamagedStoredFormsAreRefusedOrRecounted) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;  // 0: loads
        std::int32_t bitCount, setBitCount;
    };
    // A bit count that the stream cannot back is refused: 17 bits need 3 bytes and 2 are there. A
    // wrong set count is tolerated, because it is counted again from the bits: 1000 becomes 2.
    // Bits above the count are dropped first, so 16 ones under a count of 10 give 10.
    const Case cases[] = {
        {"count cut short", {9, 0, 0}, 10401, 0, 0},
        {"set count cut short", {9, 0, 0, 0, 2}, 10426, 0, 0},
        {"bits cut short", {17, 0, 0, 0, 2, 0, 0, 0, 1, 1}, 10402, 0, 0},
        {"negative count", {0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10402, 0, 0},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 10402, 0, 0},
        {"set count too high", {9, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x01, 0x01}, 0, 9, 2},
        {"set count negative", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, 0, 9, 1},
        {"bits above the count", {10, 0, 0, 0, 16, 0, 0, 0, 0xFF, 0xFF}, 0, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQUVMemoryStream s;
        Fill(s, c.bytes);
        TQUVBitsArray a;
        // Known contents, so that a refused load can be shown to have changed nothing.
        SetBits(a, 12, {1, 11});
        // A count is checked against the stream before anything is allocated.
        QUVMemoryManager.MemoryLimit = QUVMemoryManager.AllocatedSize() + 4096;
        EXPECT_EQ(c.code, EngineCodeOf([&] { a.LoadFromStream(s); }));
        // Lifted before the checks, since they and the next case allocate again.
        QUVMemoryManager.MemoryLimit = 0;
        if (c.code == 0) {
            EXPECT_EQ(c.bitCount, a.BitCount());
            EXPECT_EQ(c.setBitCount, a.SetBitCount());
            EXPECT_EQ(c.setBitCount, a.CountSetBits());
            // In each case that loads, the top position is set, so the last rank must lead to it.
            // A count taken from the stream unchecked, such as 1000, would ask for a rank that
            // does not exist.
            EXPECT_EQ(c.bitCount - 1, a.GetSetBitPosition(a.SetBitCount() - 1));
        } else {  // a refused form leaves the array as it was
            EXPECT_EQ(12, a.BitCount());
            EXPECT_EQ((std::vector<std::int32_t>{1, 11}), SetPositions(a));
        }
    }
}

// --- Temporary names ---

TEST(QUVTypes, TemporaryNamesArePrefixAndUpToSixDigits) {
    // Accepts 0 or a number of up to six digits without leading zeros, so T0 and T999999 match but
    // T007 does not.
    const std::regex form("T(0|[1-9][0-9]{0,5})");
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = QUVMakeTemporaryName("T");
        EXPECT_TRUE(std::regex_match(name, form)) << name;
        names.insert(name);
    }
    // Asks just for more than one distinct name among the 50. Repeats are allowed, so nothing here
    // promises that a name is unique.
    EXPECT_GT(names.size(), 1u);
}
