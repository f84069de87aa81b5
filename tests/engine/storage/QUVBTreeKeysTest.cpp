/*
 * Checks how keys and record references compare and how a key path behaves: the list of page,
 * entry number and entry count that runs from a tree's root downwards. Paths are filled by
 * PushLevel and then read back as a number, a fraction or an order. Refusals are compared by code,
 * and EngineErrorCode yields 0 when nothing was raised. No tree is opened here, so the page
 * numbers in the paths are made up.
 */
#include <gtest/gtest.h>

#include <random>

#include "BTreeTestSupport.h"
#include "RtlExcept.h"

namespace {

// The page number is compared signed, so -1 comes before 0, and the slot unsigned, so 0xFFFF comes
// after 1. The result is exactly -1, 0 or 1, and swapping the operands flips its sign.
TEST(RecordRefs, OrderByPageThenUnsignedSlot) {
    struct Case {
        std::int32_t pageA;
        std::uint16_t slotA;
        std::int32_t pageB;
        std::uint16_t slotB;
        std::int32_t expected;
    };
    const Case cases[] = {
        {5, 1, 5, 2, -1}, {5, 2, 6, 0, -1}, {-1, 9, 0, 0, -1}, {7, 0xFFFF, 7, 1, 1}, {3, 4, 3, 4, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t a[6], b[6];
        rtl::StoreI32(a, 0, c.pageA);
        rtl::StoreU16(a, 4, c.slotA);
        rtl::StoreI32(b, 0, c.pageB);
        rtl::StoreU16(b, 4, c.slotB);
        EXPECT_EQ(QUVCompareRecordRefs(a, b, 6), c.expected) << c.pageA << "," << c.slotA;
        EXPECT_EQ(QUVCompareRecordRefs(b, a, 6), -c.expected);
    }
    // Other sizes compare unsigned bytes from the first.
    const std::uint8_t x[2] = {0x01, 0xFF}, y[2] = {0x02, 0x00};
    // The first byte, 01 against 02, decides. Read as little-endian numbers, 0xFF01 against
    // 0x0002, the order would be the reverse.
    EXPECT_EQ(QUVCompareRecordRefs(x, y, 2), -1);
}

TEST(KeyPath, ApproxPositionIsBaseFanOutPlusOneDigits) {
    TQUVKeyPath path;
    path.PushLevel(10, 2, 5);
    path.PushLevel(11, 4, 9);
    // Each entry number plus one is a digit in base 9 + 1, so entries 2 and 4 give 3 x 10 + 5 =
    // 35. The plus one keeps a leading entry 0 from vanishing.
    EXPECT_EQ(path.GetApproxPosition(9), 35);

    TQUVKeyPath back;
    back.SetApproxPosition(35, 9);
    ASSERT_EQ(back.LevelCount, 2);
    EXPECT_EQ(back.Levels[0].EntryNo, 2);
    EXPECT_EQ(back.Levels[1].EntryNo, 4);
    // The number carries no page numbers, so rebuilt levels hold -1.
    EXPECT_EQ(back.Levels[0].PageNo, -1);

    // Round trip over random paths whose entries stay below the fan-out.
    std::mt19937 gen(7);
    for (int round = 0; round < 200; ++round) {
        const std::int32_t fanOut = 2 + static_cast<std::int32_t>(gen() % 300);
        TQUVKeyPath p;
        const int depth = 1 + static_cast<int>(gen() % 5);
        for (int l = 0; l < depth; ++l) p.PushLevel(l, static_cast<std::int32_t>(gen() % fanOut), fanOut);
        TQUVKeyPath q;
        q.SetApproxPosition(p.GetApproxPosition(fanOut), fanOut);
        ASSERT_EQ(q.LevelCount, depth);
        for (int l = 0; l < depth; ++l) EXPECT_EQ(q.Levels[l].EntryNo, p.Levels[l].EntryNo);
    }
    // Zero has nothing to build; a digit string longer than a path is refused.
    back.SetApproxPosition(0, 9);
    EXPECT_EQ(back.LevelCount, 0);
    // In base 2 INT64_MAX has 63 digits, and each would need a level.
    EXPECT_EQ(EngineErrorCode([&] { back.SetApproxPosition(INT64_MAX, 1); }), QUVBTreeKeyPathFullCode);
    EXPECT_EQ(EngineErrorCode([&] { back.SetApproxPosition(5, 0); }), QUVBTreeInvalidFanOutCode);
}

TEST(KeyPath, ApproxPositionOverflowRaises) {
    TQUVKeyPath path;
    for (int l = 0; l < 32; ++l) path.PushLevel(l, 1000, 2000);
    // Each digit is 1001 in base 2001: five levels still fit in 64 bits, the sixth does not.
    EXPECT_THROW(path.GetApproxPosition(2000), rtl::EIntOverflow);
}

TEST(KeyPath, CompareByEntriesOfTheSamePages) {
    TQUVKeyPath a, b;
    a.PushLevel(1, 0, 3);
    a.PushLevel(7, 4, 10);
    b.Assign(a);
    EXPECT_EQ(a.Compare(b), 0);
    b.Levels[1].EntryNo = 5;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);

    TQUVKeyPath otherPage;
    otherPage.Assign(a);
    otherPage.Levels[1].PageNo = 8;
    // Entry numbers have an order only within the same page, so another page or another depth
    // raises an error instead of giving a result.
    EXPECT_EQ(EngineErrorCode([&] { a.Compare(otherPage); }), 20052);
    TQUVKeyPath shallow;
    shallow.PushLevel(1, 0, 3);
    EXPECT_EQ(EngineErrorCode([&] { a.Compare(shallow); }), 20051);
}

TEST(KeyPath, DepthAndLevelsAreBounded) {
    TQUVKeyPath path;
    for (int l = 0; l < QUVMaxKeyPathLevels; ++l) path.PushLevel(l, 0, 1);
    EXPECT_EQ(EngineErrorCode([&] { path.PushLevel(99, 0, 1); }), QUVBTreeKeyPathFullCode);
    EXPECT_TRUE(path.ContainsPage(31));
    EXPECT_FALSE(path.ContainsPage(99));

    TQUVKeyPath empty;
    EXPECT_EQ(EngineErrorCode([&] { empty.GetCurrentPageNo(); }), QUVBTreeKeyPathLevelCode);
    empty.PushLevel(4, 0, 1);
    empty.StepUp();
    // The second step up from a one-level path is accepted; the error comes when the current page
    // is asked for.
    empty.StepUp();
    EXPECT_EQ(EngineErrorCode([&] { empty.GetCurrentPageNo(); }), QUVBTreeKeyPathLevelCode);
}

TEST(KeyPath, RelativePositionIsFractionOfEachLevel) {
    TQUVKeyPath path;
    path.PushLevel(1, 1, 4);  // second quarter
    path.PushLevel(2, 5, 10); // half way through it
    // Entry 1 of 4 starts at 0.25, and entry 5 of 10 adds half of that quarter, 0.125.
    EXPECT_DOUBLE_EQ(path.GetRelativePosition(), 0.25 + 0.5 / 4);
    path.Clear();
    path.PushLevel(1, 0, 4);
    path.PushLevel(2, 0, 10);
    EXPECT_DOUBLE_EQ(path.GetRelativePosition(), 0.0);
}

TEST(PageKeyRef, SignedPageNumbersAndFixedShape) {
    TQUVPageKeyRef ref;
    EXPECT_EQ(ref.KeySize, 4);
    EXPECT_EQ(ref.FullKeySize, 4);
    EXPECT_EQ(ref.ValueSize, 2);
    EXPECT_EQ(ref.GetColumnCount(), 1);
    IntKey minus(-1), zero(0), big(70000);
    EXPECT_EQ(ref.CompareKeys(minus.data(), zero.data(), nullptr, nullptr, -1, true), -1);
    EXPECT_EQ(ref.CompareKeys(big.data(), zero.data(), nullptr, nullptr, -1, false), 1);
    EXPECT_EQ(ref.CompareFullKeys(big.data(), big.data()), 0);
}

TEST(KeyRef, KeyMustFitThreeTimesInAPage) {
    struct Case {
        std::int32_t keySize;
        std::uint16_t valueSize;
        std::int32_t dataSize;
        bool fits;
    };
    const Case cases[] = {
        {4, 6, 48, true},      // 3 x 10 + 18 = 48
        {5, 6, 48, false},     // 3 x 11 + 18 = 51
        {4, 2, 42, true},      // node entries (8 bytes) decide: 3 x 8 + 18 = 42
        {4, 2, 41, false},
        {2015, 6, 4056, false}, // 3 x 2021 + 18 > 4056
        {1340, 6, 4056, true},
        {0, 6, 4056, true},     // no columns: entries of the reference alone
    };
    for (const auto& c : cases) {
        // Three of the larger entry kind plus 18 header bytes must not exceed the data size: 3 x
        // (1340 + 6) + 18 = 4056 just fits.
        IntKeyRef ref(c.keySize, c.valueSize);
        EXPECT_EQ(EngineErrorCode([&] { ref.CheckKeyFits(c.dataSize); }), c.fits ? 0 : QUVBTreeKeyTooLargeCode)
            << c.keySize << "/" << c.dataSize;
    }
}

} // namespace
