/*
 * Drives the page indexes, trees that map a page number to a two-byte counter of records or used
 * bytes, through adding, subtracting, searching for room, numbering records and dropping. Many
 * tests grow the tree through the index's own calls; those that need broken links, odd counters or
 * exact leaf contents write raw pages and point the index at page 0. Page counts are compared
 * after CommitSessionPages, when freed pages are gone. One test does its work in a database file
 * and reads it back through a second page manager.
 */
#include <gtest/gtest.h>

#include <map>

#include "BTreeTestSupport.h"
#include "TempDir.h"
#include "TestDatabase.h"

namespace {

// Entries examined by FindPageWithRoom, in order, found by a HasRoom that
// records what it is asked and never answers yes.
class RecordingIndex : public TQUVBTreePageIndex {
public:
    using TQUVBTreePageIndex::TQUVBTreePageIndex;
    bool HasRoom(std::uint16_t counter, std::int32_t) override {
        asked.push_back(counter);
        return false;
    }
    std::vector<std::uint16_t> asked;
};

// A tree of two leaves of 400 and 300 entries; counters name the entry (leaf
// 1: 0..399, leaf 2: 1000..1299).
void BuildTwoLeaves(RecordingIndex& index, TQUVPageManager& pm) {
    // The pages are handed out as 0, 1 and 2, and the links and child entries below rely on those
    // numbers.
    for (int i = 0; i < 3; ++i) NewRawPage(pm, index.KeyRef);
    index.SetRootPageNo(0);
    std::vector<RawEntry> first, second;
    for (std::int32_t i = 0; i < 400; ++i) first.push_back({100 + i, i});
    for (std::int32_t i = 0; i < 300; ++i) second.push_back({1000 + i, 1000 + i});
    // The root sends keys from 1000 on to page 2 and smaller ones to page 1. The larger leaf takes
    // 18 + 400 x 6 = 2418 of the 4056 data bytes.
    WriteRawPage(pm, index.KeyRef, 0, true, false, -1, -1, {{0, 1}, {1000, 2}});
    WriteRawPage(pm, index.KeyRef, 1, false, true, -1, 2, first);
    WriteRawPage(pm, index.KeyRef, 2, false, true, 1, -1, second);
}

TEST(PageIndex, FindPageWithRoomExaminesTheLastThenTheFirstLeaf) {
    TestPageManager pm(4096, 40);
    RecordingIndex index(&pm);
    BuildTwoLeaves(index, pm);
    std::int32_t page = 0;
    EXPECT_FALSE(index.FindPageWithRoom(0, 1, page));
    std::vector<std::uint16_t> expected;
    // The backward pass over the last leaf stops before its first entry, and the forward pass over
    // the first leaf stops before its last. So 299 + 399 counters are asked, and 1000 and 399 are
    // not among them.
    for (std::int32_t i = 299; i >= 1; --i) expected.push_back(static_cast<std::uint16_t>(1000 + i));
    for (std::int32_t i = 0; i <= 398; ++i) expected.push_back(static_cast<std::uint16_t>(i));
    EXPECT_EQ(index.asked, expected);

    // A single leaf of five entries is examined in full by the two passes.
    TestPageManager pm2(4096, 40);
    RecordingIndex small(&pm2);
    small.CreateRoot(0);
    for (std::int32_t i = 0; i < 5; ++i) {
        TQUVKeyPath path;
        IntKey k(10 + i);
        std::uint8_t v[2];
        rtl::StoreU16(v, 0, static_cast<std::uint16_t>(i));
        TQUVBTreePage::Load(pm2, small.KeyRef, 0, small.RootPageNo, TQUVBTreePageRole::Root)->Insert(0, k.data(), path, v);
    }
    EXPECT_FALSE(small.FindPageWithRoom(0, 1, page));
    // Backward the search asks 4 to 1 and forward 0 to 3, so in a single leaf each pass covers the
    // entry the other leaves out.
    EXPECT_EQ(small.asked, (std::vector<std::uint16_t>{4, 3, 2, 1, 0, 1, 2, 3}));
}

TEST(RecordPageIndex, CountersGrowShrinkAndLeave) {
    TestPageManager pm(4096, 40);
    TQUVBTreeRecordPageIndex index(&pm);
    index.MaxRecordsPerPage = 10;
    index.CreateRoot(0);
    index.IncRecordCount(0, 7, 1);
    TQUVKeyPath path;
    ASSERT_TRUE(index.FindPage(0, 7, path));
    EXPECT_EQ(index.GetCounterAt(0, path), 1);
    index.IncRecordCount(0, 7, 1);
    // The path found before the second call still names the entry, as raising a counter moves
    // nothing.
    EXPECT_EQ(index.GetCounterAt(0, path), 2);

    index.IncRecordCount(0, 8, 10);  // a full page is never offered
    std::int32_t page = 0;
    // Page 8 stands last and is asked first, but its 10 of 10 records leave no room, so the search
    // goes on to page 7 with 2.
    ASSERT_TRUE(index.FindPageWithFreeSlot(0, page));
    EXPECT_EQ(page, 7);
    EXPECT_EQ(EngineErrorCode([&] { index.IncRecordCount(0, 8, 1); }), 20106);

    index.DecRecordCount(0, 7, -1);
    ASSERT_TRUE(index.FindPage(0, 7, path));
    EXPECT_EQ(index.GetCounterAt(0, path), 1);
    index.DecRecordCount(0, 8, 4);  // a count of 0 or more replaces the counter
    ASSERT_TRUE(index.FindPage(0, 8, path));
    EXPECT_EQ(index.GetCounterAt(0, path), 4);
    std::int32_t next = 0;
    EXPECT_TRUE(index.GetNextPageNo(0, 7, next));
    EXPECT_EQ(next, 8);
    EXPECT_FALSE(index.GetNextPageNo(0, 8, next));
    index.DecRecordCount(0, 7, 0);  // 0 removes the entry
    // Neighbours are found from the page's own entry. Once that is gone, both directions and the
    // subtraction fail, each with its own code.
    EXPECT_EQ(EngineErrorCode([&] { index.GetNextPageNo(0, 7, next); }), 20104);
    EXPECT_EQ(EngineErrorCode([&] { index.GetPriorPageNo(0, 7, next); }), 20105);
    EXPECT_EQ(EngineErrorCode([&] { index.DecRecordCount(0, 7, -1); }), 20111);
}

TEST(RecordPageIndex, SubtractingMoreThanTheCounterHoldsIsRefused) {
    TestPageManager pm;
    TQUVBTreeBlobPageIndex index(&pm);
    index.CreateRoot(0);
    // The amount comes before the page number here, the other way round from IncRecordCount.
    index.IncUsedSpace(0, 100, 3);
    EXPECT_EQ(EngineErrorCode([&] { index.DecUsedSpace(0, 101, 3); }), QUVBTreeCounterUnderflowCode);
    EXPECT_EQ(index.GetPageUsedSpace(0, 3), 100);
    // Taking off exactly what is there removes the entry, and a page without an entry reads as -1.
    index.DecUsedSpace(0, 100, 3);
    EXPECT_EQ(index.GetPageUsedSpace(0, 3), -1);

    // A counter already at 0 (written by hand) reports the empty page.
    TestPageManager pm2;
    TQUVBTreeBlobPageIndex damaged(&pm2);
    NewRawPage(pm2, damaged.KeyRef);
    damaged.SetRootPageNo(0);
    WriteRawPage(pm2, damaged.KeyRef, 0, true, true, -1, -1, {{4, 0}});
    EXPECT_EQ(EngineErrorCode([&] { damaged.DecUsedSpace(0, 1, 4); }), 20112);
}

TEST(RecordPageIndex, RecordNumbersCountInPageOrder) {
    TestPageManager pm;
    TQUVBTreeRecordPageIndex index(&pm);
    index.MaxRecordsPerPage = 100;
    index.CreateRoot(0);
    // Pages 2, 5 and 9 start at record numbers 0, 5 and 8, with twelve records in all. Record 7 is
    // therefore at position 7 - 5 = 2 on page 5.
    const std::map<std::int32_t, std::int32_t> counters = {{2, 5}, {5, 3}, {9, 4}};
    for (const auto& [page, count] : counters) index.IncRecordCount(0, page, count);

    struct Case {
        std::int64_t n;
        std::int32_t page, position;
    };
    for (const Case c : {Case{0, 2, 0}, Case{4, 2, 4}, Case{5, 5, 0}, Case{7, 5, 2}, Case{11, 9, 3}}) {
        std::int32_t page = -1, position = -1;
        index.LocateRecNo(0, page, position, c.n);
        EXPECT_EQ(page, c.page) << c.n;
        EXPECT_EQ(position, c.position) << c.n;
    }
    std::int32_t page = 0, position = 0;
    // Numbers start at 0, so 12 is the first one past the end.
    EXPECT_EQ(EngineErrorCode([&] { index.LocateRecNo(0, page, position, 12); }), 20113);
    EXPECT_EQ(EngineErrorCode([&] { index.LocateRecNo(0, page, position, -1); }), QUVBTreeInvalidLocateRecNoCode);

    std::int64_t number = 0;
    // The last argument is the number given to the very first record: 1 + 5 + 3 = 9.
    index.GetPageFirstRecNo(0, 9, number, 1);
    EXPECT_EQ(number, 9);
    EXPECT_EQ(EngineErrorCode([&] { index.GetPageFirstRecNo(0, 4, number, 0); }), 20114);
    EXPECT_EQ(index.CheckRecordCount(0, 12), 12);
    const auto e = CatchEngineError([&] { index.CheckRecordCount(0, 13); });
    EXPECT_EQ(e.NativeError, 20292);
    EXPECT_NE(e.Message.find("RecordPageIndex.RecordCount=12, MostUpdated.RecordCount=13"), std::string::npos);

    std::int32_t first = 0, last = 0;
    ASSERT_TRUE(index.GetFirstPageNo(0, first));
    ASSERT_TRUE(index.GetLastPageNo(0, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 9);
}

TEST(BlobPageIndex, RoomIsCountedStrictlyBelowTheDataSizeLessTwo) {
    TestPageManager pm(4096, 40);  // data size 4056
    TQUVBTreeBlobPageIndex index(&pm);
    index.CreateRoot(0);
    index.IncUsedSpace(0, 4000, 11);
    std::int32_t page = 0;
    // 4000 + 53 = 4053 is below 4056 - 2 = 4054. One byte more reaches the limit, and adding that
    // much is refused as well.
    EXPECT_TRUE(index.FindPageWithFreeSpace(0, 53, page));
    EXPECT_EQ(page, 11);
    EXPECT_FALSE(index.FindPageWithFreeSpace(0, 54, page));
    EXPECT_EQ(EngineErrorCode([&] { index.IncUsedSpace(0, 54, 11); }), 20106);
}

TEST(PageIndex, OperationsWithoutARootOrWithAnEmptyPath) {
    TestPageManager pm;
    TQUVBTreeRecordPageIndex index(&pm);
    TQUVKeyPath path;
    struct Case {
        std::function<void()> op;
        std::int32_t code;
    };
    // No root was created and the path has no levels. Each operation reports this under its own
    // code, so the code alone tells which one failed.
    const Case cases[] = {
        {[&] { index.PathFirst(0, path); }, 20115},
        {[&] { index.PathLast(0, path); }, 20116},
        {[&] { index.FindPage(0, 1, path); }, 20117},
        {[&] { index.AddToCounter(0, 1, 1); }, 20118},
        {[&] { index.SubtractFromCounter(0, 1, -1, 1); }, 20110},
        {[&] { index.PathNext(0, path); }, 20099},
        {[&] { index.PathPrior(0, path); }, 20101},
        {[&] { index.GetPageNoAt(0, path); }, 20103},
        {[&] { index.GetCounterAt(0, path); }, 20107},
        {[&] { index.SetCounterAt(0, path, 1); }, 20108},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineErrorCode(c.op), c.code);
}

// A search for room goes straight to the last leaf the search before it
// walked to while nothing moved in the store. After splits that add leaves,
// a counter changed in place and a rollback that takes the new leaves back,
// it still finds what a walk from the root finds, with the same path.
TEST(RecordPageIndex, SearchesForRoomFollowSplitsChangesAndRollbacks) {
    TestPageManager pm(48);  // five entries a leaf
    TQUVBTreeRecordPageIndex index(&pm);
    std::int64_t counterStamp = 1;
    index.CounterStamp = &counterStamp;
    index.MaxRecordsPerPage = 10;
    index.CreateRoot(0);
    // The same tree searched without a remembered leaf.
    TQUVBTreeRecordPageIndex walked(&pm);
    walked.MaxRecordsPerPage = 10;
    // A failed ASSERT leaves only this lambda, so the later steps still run; the trace names the
    // step.
    const auto expectSameSearch = [&](const char* step) {
        SCOPED_TRACE(step);
        walked.SetRootPageNo(index.RootPageNo);
        std::int32_t page = -1, walkedPage = -1;
        TQUVKeyPath path, walkedPath;
        const bool found = index.FindPageWithFreeSlot(0, page, &path);
        // Both searches may find nothing, since they ask only the last and the first leaf. That
        // counts as agreement.
        ASSERT_EQ(found, walked.FindPageWithFreeSlot(0, walkedPage, &walkedPath));
        if (!found) return;
        EXPECT_EQ(page, walkedPage);
        ASSERT_EQ(path.LevelCount, walkedPath.LevelCount);
        for (std::int32_t i = 0; i < path.LevelCount; ++i) {
            EXPECT_EQ(path.Levels[i].PageNo, walkedPath.Levels[i].PageNo) << i;
            EXPECT_EQ(path.Levels[i].EntryNo, walkedPath.Levels[i].EntryNo) << i;
            EXPECT_EQ(path.Levels[i].EntryCount, walkedPath.Levels[i].EntryCount) << i;
        }
    };
    // Only page 111 has slots left, and as the highest page number it sits in the last leaf.
    for (std::int32_t p = 100; p < 112; ++p) index.IncRecordCount(0, p, p == 111 ? 4 : 10);
    pm.CommitSessionPages(0);
    expectSameSearch("committed");
    expectSameSearch("again");
    // Fourteen full pages follow page 111, more than one leaf holds, so it is no longer in the
    // last leaf.
    for (std::int32_t p = 112; p < 126; ++p) index.IncRecordCount(0, p, 10);
    expectSameSearch("after splits");
    // The count replaces 10 by 3, which gives the last entry room without moving any entry.
    index.DecRecordCount(0, 125, 3);
    expectSameSearch("a counter lowered");
    expectSameSearch("again");
    // Pages 112 to 125 were added after the commit, so the leaf found by the search just before
    // goes away with them.
    pm.DiscardSessionPages(0);
    expectSameSearch("rolled back");
    ++counterStamp;
    expectSameSearch("another change seen");
}

TEST(PageIndex, ClearKeepsTheRootAndDropFreesAll) {
    TestPageManager pm(48);  // five entries a leaf
    TQUVBTreeRecordPageIndex index(&pm);
    index.MaxRecordsPerPage = 50;
    index.CreateRoot(0);
    const std::int32_t root = index.RootPageNo;
    for (std::int32_t p = 100; p < 130; ++p) index.IncRecordCount(0, p, 1);
    pm.CommitSessionPages(0);
    // Thirty entries at five a leaf need at least six leaves. Clear gives back all pages but the
    // root, so a root number held elsewhere stays valid.
    index.Clear(0);
    pm.CommitSessionPages(0);
    EXPECT_EQ(index.RootPageNo, root);
    EXPECT_EQ(pm.PageCount, 1);
    std::int32_t page = 0;
    EXPECT_FALSE(index.GetFirstPageNo(0, page));
    index.IncRecordCount(0, 3, 1);
    index.Drop(0);
    pm.CommitSessionPages(0);
    EXPECT_EQ(index.RootPageNo, -1);
    EXPECT_EQ(pm.PageCount, 0);
}

TEST(PageIndex, WalksRefuseBrokenLinksAndMorePagesThanTheStoreHolds) {
    TestPageManager pm(4096, 40);
    TQUVBTreeRecordPageIndex index(&pm);
    for (int i = 0; i < 3; ++i) NewRawPage(pm, index.KeyRef);
    index.SetRootPageNo(0);
    WriteRawPage(pm, index.KeyRef, 0, true, false, -1, -1, {{0, 1}, {20, 2}});
    WriteRawPage(pm, index.KeyRef, 1, false, true, -1, 2, {{10, 1}});
    WriteRawPage(pm, index.KeyRef, 2, false, true, 1, -1, {{20, 1}});
    EXPECT_EQ(index.CheckRecordCount(0, 2), 2);
    // The second leaf does not link back to the first.
    WriteRawPage(pm, index.KeyRef, 2, false, true, 0, -1, {{20, 1}});
    EXPECT_EQ(EngineErrorCode([&] { index.CheckRecordCount(0, 2); }), QUVBTreeCorruptPageCode);

    TQUVBTreeWalkGuard guard(pm);  // three pages: a walk may visit four
    for (int i = 0; i < 4; ++i) guard.Visit(i);
    // Visits are counted, not looked up: 3 names no page of this store, yet it passed as the
    // fourth visit, and the fifth is one too many.
    EXPECT_EQ(EngineErrorCode([&] { guard.Visit(1); }), QUVBTreeEndlessWalkCode);
}

TEST(RecordPageIndex, TreesOnDiskPagesSurviveACommitAndReopening) {
    TTempDir dir;
    const std::string path = dir.Path("index.quv");
    CreateTestDatabase(path);
    std::int32_t root = -1;
    {
        TQUVDiskPageManager disk;
        OpenTestDatabase(disk, path, false);
        TQUVBTreeRecordPageIndex index(&disk);
        index.MaxRecordsPerPage = 40;
        index.CreateRoot(0);
        // The counts run from 1 to 40, so the fullest pages just reach MaxRecordsPerPage.
        for (std::int32_t p = 1; p <= 2000; ++p) index.IncRecordCount(0, p * 3, p % 40 + 1);
        for (std::int32_t p = 2; p <= 2000; p += 2) index.DecRecordCount(0, p * 3, 0);
        disk.CommitSessionPages(0);
        root = index.RootPageNo;
        // The file is closed before the second manager opens it, and only the root number is
        // carried over.
        disk.CloseDatabaseFile();
    }
    TQUVDiskPageManager disk;
    OpenTestDatabase(disk, path, false);
    TQUVBTreeRecordPageIndex index(&disk);
    index.MaxRecordsPerPage = 40;
    index.SetRootPageNo(root);
    std::int32_t expected = 0;
    // The remaining counts 2, 4 and so on up to 40 sum to 420 and repeat 50 times, 21000 in all.
    for (std::int32_t p = 1; p <= 2000; p += 2) expected += p % 40 + 1;
    EXPECT_EQ(index.CheckRecordCount(0, expected), expected);
    std::int32_t page = 0, position = 0;
    index.LocateRecNo(0, page, position, 2);  // page 3 holds 2 records, page 9 four
    EXPECT_EQ(page, 9);
    EXPECT_EQ(position, 0);
    TQUVKeyPath treePath;
    TQUVBTreePage::Load(disk, index.KeyRef, 0, root, TQUVBTreePageRole::Root)->CheckIntegrity(0, treePath);
}

} // namespace
