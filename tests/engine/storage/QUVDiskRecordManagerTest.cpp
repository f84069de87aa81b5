/*
 * Exercises table record storage from the inside out: how many slots a page holds, the bitmap view
 * over one page, then the record manager that spreads records over pages and keeps a page index
 * with a count for each page. Tests run against a real database file in a temporary directory.
 * Session 0 does the work, the direct session commits the initial page index, and session 1 stands
 * for a later reader. Managers are set up with Init, then CreatePageIndex, then a commit, before
 * records go in. Several tests write bitmap bytes or counters directly to reach states that
 * inserts alone would not give.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "QUVFreeSpaceManager.h"
#include "QUVTestDoubles.h"
#include "TempDir.h"

namespace {

// A slot costs its record plus one bitmap bit, so the count is (dataSize - 1) / (recordSize + 1/8)
// rounded down. One byte of the data area stays out of the sum, which is why the divisions start
// from 4055 and 2007.
TEST(RecordsPerPage, SlotsAndBitmapFitTheDataArea) {
    struct Case {
        std::int32_t dataSize, recordSize, slots;
    };
    for (const Case& c : std::vector<Case>{
             {4056, 100, 40},     // 4055 / 100.125
             {2008, 1, 1784},     // 2007 / 1.125 is exact
             {4056, 4054, 1},
             {4056, 4055, 0},     // 4055 / 4055.125: not even one slot
             {4056, 10000, 0},
         }) {
        const std::int32_t n = QUVRecordsPerPage(c.dataSize, c.recordSize);
        EXPECT_EQ(c.slots, n) << c.dataSize << " " << c.recordSize;
        // The bitmap takes whole bytes, so it is rounded up here. The 1784-slot case meets the
        // limit exactly: 223 + 1784 = 2007. One slot of 4054 does too: 1 + 4054 = 4055.
        EXPECT_LE((n + 7) / 8 + n * c.recordSize, c.dataSize - 1);
    }
}

// Gives each test one new record page, to be viewed through TQUVSmallRecordPage without a record
// manager. A 4096-byte page leaves 4056 bytes of data behind a 40-byte header, so GetData() starts
// at buffer offset 40.
class RecordPage : public ::testing::Test {
protected:
    void SetUp() override {
        pages.CreateDatabaseFile(dir.Path("db.quv"), {}, 4096, 8);
        page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableRecord);
    }
    std::vector<std::uint8_t> Record(std::uint8_t fill) const { return std::vector<std::uint8_t>(100, fill); }
    std::uint8_t* Data() const { return page->GetData(); }

    TTempDir dir;
    TQUVDiskPageManager pages;
    // Declared last so that it is destroyed first: the guard lets go of its page while the page
    // manager still exists, and the manager goes before the directory that holds its file.
    TQUVPageGuard page;
};

// Slot n is bit n % 8 of bitmap byte n / 8, counted from the lowest bit, and a new record takes
// the lowest clear bit. Deleting clears the bit, after which both a second delete and an update of
// that slot answer false.
TEST_F(RecordPage, SlotsFollowTheBitmapLowestFreeFirst) {
    TQUVSmallRecordPage view(page.get(), 40, 100);
    std::int32_t slot = -1;
    for (std::uint8_t fill : {0xA0, 0xA1, 0xA2}) {
        view.AddRecord(Record(fill).data(), slot);
        EXPECT_EQ(fill - 0xA0, slot);
    }
    // Page offset 40 + 5-byte bitmap + slot * 100.
    EXPECT_EQ(0x07, Data()[0]);
    // Checking the first and the last byte of each record shows that neighbouring slots do not
    // overlap: slot 1 covers buffer offsets 145 to 244 and slot 2 starts at 245.
    for (std::int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(0xA0 + s, page->GetBuffer()[45 + s * 100]);
        EXPECT_EQ(0xA0 + s, page->GetBuffer()[45 + s * 100 + 99]);
    }
    EXPECT_TRUE(view.DeleteRecord(1));
    // Bits 0 to 2 were set (0x07); clearing bit 1 leaves 0x05.
    EXPECT_EQ(0x05, Data()[0]);
    EXPECT_FALSE(view.DeleteRecord(1));
    EXPECT_FALSE(view.UpdateRecord(Record(0xB0).data(), 1));
    // The hole at slot 1 is lower than the free slot 3, so it is filled first.
    view.AddRecord(Record(0xB1).data(), slot);
    EXPECT_EQ(1, slot);
    EXPECT_TRUE(view.UpdateRecord(Record(0xB2).data(), 2));
    auto out = Record(0);
    EXPECT_TRUE(view.ReadRecord(2, out.data()));
    EXPECT_EQ(Record(0xB2), out);
    EXPECT_EQ(3, view.GetRecordCount());
    EXPECT_TRUE(page->Dirty);
}

// A full page is reported in two ways: FindFreeSlot answers false, while AddRecord raises an
// engine error. A layout that cannot fit is refused in the constructor, before any slot is
// touched.
TEST_F(RecordPage, FullPageAndOversizedLayoutAreRefused) {
    TQUVSmallRecordPage view(page.get(), 40, 100);
    std::int32_t slot;
    for (int i = 0; i < 40; ++i) view.AddRecord(Record(1).data(), slot);
    EXPECT_EQ(39, slot);
    // 40 slots fill exactly five bitmap bytes, so byte 4 holds slots 32 to 39.
    EXPECT_EQ(0xFF, Data()[4]);
    EXPECT_FALSE(view.FindFreeSlot(slot));
    EXPECT_EQ(20141, EngineErrorCode([&] { view.AddRecord(Record(2).data(), slot); }));
    // 41 slots of 100 bytes and a 6-byte bitmap do not fit 4056 bytes.
    EXPECT_EQ(20140, EngineErrorCode([&] { TQUVSmallRecordPage(page.get(), 41, 100); }));
}

// On a page without records, asking for the first or last one raises an error, while stepping past
// either end of the used slots just answers false. The bitmap is written by hand because
// navigation depends on the bits alone, not on what the slots contain.
TEST_F(RecordPage, NavigationOverUsedSlots) {
    TQUVSmallRecordPage view(page.get(), 40, 100);
    std::int32_t slot;
    auto first = CatchEngineError([&] { view.GetFirstRecord(slot); });
    EXPECT_EQ(20143, first.NativeError);
    EXPECT_EQ("Record not found. PageNo=" + std::to_string(page->PageNo) +
                  ", PageRecordCount=0 - Native error: 20143",
              first.Message);
    EXPECT_EQ(20144, EngineErrorCode([&] { view.GetLastRecord(slot); }));

    Data()[0] = 0b00100110;  // slots 1, 2 and 5
    // Bit 7 of byte 4 is slot 4 * 8 + 7 = 39, which leaves three empty bitmap bytes for the search
    // to cross.
    Data()[4] = 0b10000000;  // slot 39
    view.GetFirstRecord(slot);
    EXPECT_EQ(1, slot);
    view.GetLastRecord(slot);
    EXPECT_EQ(39, slot);
    slot = 2;
    EXPECT_TRUE(view.GetNextRecord(slot));
    EXPECT_EQ(5, slot);
    slot = 39;
    EXPECT_FALSE(view.GetNextRecord(slot));
    slot = 5;
    EXPECT_TRUE(view.GetPriorRecord(slot));
    EXPECT_EQ(2, slot);
    slot = 1;
    EXPECT_FALSE(view.GetPriorRecord(slot));
    // A slot number from outside the page reads as free and orders past every slot.
    EXPECT_FALSE(view.IsSlotUsed(40000));
    // Stepping back from far outside the page must land on the last used slot and not read the
    // bitmap at 40000 / 8.
    slot = 40000;
    EXPECT_TRUE(view.GetPriorRecord(slot));
    EXPECT_EQ(39, slot);

    struct Case {
        std::int64_t number;
        std::int32_t slot;
    };
    // Record numbers count used slots from 0, so number 2 is slot 5, the third one in use.
    // CountRecordsBefore is the inverse: two used slots, 1 and 2, lie before slot 5. With four
    // records, number 4 is already out of range.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 5}, {3, 39}}) {
        view.GetRecordByNumber(c.number, slot);
        EXPECT_EQ(c.slot, slot);
        EXPECT_EQ(c.number, view.CountRecordsBefore(c.slot));
    }
    EXPECT_EQ(20146, EngineErrorCode([&] { view.GetRecordByNumber(4, slot); }));
    EXPECT_EQ(4, view.GetRecordCount());
}

// When the slot count is not a multiple of 8, the last bitmap byte has spare bits. Counting and
// backward searches have to mask them, or they would report slots that have no room on the page.
TEST_F(RecordPage, BitsPastTheLastSlotAreNotRecords) {
    // 20 slots: bits 20 to 23 of the third bitmap byte belong to no slot.
    TQUVSmallRecordPage view(page.get(), 20, 100);
    Data()[2] = 0xFF;
    // 0xFF in byte 2 sets bits 16 to 23, but only 16 to 19 are slots, so four records count and
    // the last is 19.
    EXPECT_EQ(4, view.GetRecordCount());
    std::int32_t slot;
    view.GetLastRecord(slot);
    EXPECT_EQ(19, slot);
    EXPECT_TRUE(view.FindFreeSlot(slot));
    EXPECT_EQ(0, slot);
}

// Covers each place the first clear bit can be: in the first byte, after full bytes, in the
// partial last byte, or nowhere. The slot is compared only when one is expected.
TEST_F(RecordPage, TheLowestFreeSlotIsFoundOverEveryBitmapByte) {
    // 20 slots over three bitmap bytes; bits 20 to 23 belong to no slot.
    struct Case {
        std::uint8_t bytes[3];
        std::int32_t slot;  // -1: no free slot
    };
    for (const Case& c : std::vector<Case>{
             {{0x00, 0x00, 0x00}, 0},
             {{0x01, 0x00, 0x00}, 1},
             {{0x7F, 0x00, 0x00}, 7},
             {{0xFF, 0x00, 0x00}, 8},
             {{0xEF, 0xFF, 0xFF}, 4},   // a hole low down beats the free bits above it
             {{0xFF, 0xBF, 0x00}, 14},
             {{0xFF, 0xFF, 0x07}, 19},
             {{0xFF, 0xFF, 0x0F}, -1},  // every slot used, the bits past them clear
             {{0xFF, 0xFF, 0xFF}, -1},
             {{0xFF, 0xFF, 0xF7}, 19},  // set bits past the last slot change nothing
         }) {
        TQUVSmallRecordPage view(page.get(), 20, 100);
        std::memcpy(Data(), c.bytes, 3);
        std::int32_t slot = -1;
        const std::string label = std::to_string(c.bytes[0]) + " " + std::to_string(c.bytes[1]) + " " +
                                  std::to_string(c.bytes[2]);
        EXPECT_EQ(c.slot >= 0, view.FindFreeSlot(slot)) << label;
        if (c.slot >= 0) {
            EXPECT_EQ(c.slot, slot) << label;
        }
    }
}

// A page manager that can be told to fail every B-tree page access once a
// record page has been touched: the point where an insert has put its record
// on a page but not yet into the record-page index.
class TFailingIndexPages : public TQUVDiskPageManager {
public:
    // Index reads made before a record page is touched still pass, so the search for a page with
    // room can run and only later index access fails. The throw comes before the base call, so the
    // page is never fetched.
    TQUVPage* GetPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType, bool revalidate) override {
        if (Armed && pageType == QUVPageTypeTableRecord) recordTouched_ = true;
        if (Armed && recordTouched_ && pageType == QUVBTreePageType) throw EQUVException(20999, "test failure");
        return TQUVDiskPageManager::GetPage(sessionId, pageNo, pageType, revalidate);
    }
    void AllocatePageNo(TQUVPage& page) override {
        // A new page gets its number here, so an allocation counts as touching a record page too.
        // The page type is not looked at: while armed, allocating an index page would also set the
        // flag.
        if (Armed) recordTouched_ = true;
        TQUVDiskPageManager::AllocatePageNo(page);
    }
    void Arm(bool armed) {
        Armed = armed;
        // Reset on each call, so a page touched in an earlier armed stretch does not make the next
        // one fail too soon.
        recordTouched_ = false;
    }

    bool Armed = false;

private:
    bool recordTouched_ = false;
};

// Provides table 7 with an ID and a NAME field and an empty, committed page index. Tests follow
// records by their ID, which they number in insertion order.
class RecordManager : public ::testing::Test {
protected:
    RecordManager() {
        // 1 + 4 + 95 = 100 stored bytes: 40 records per 4096-byte page.
        DefineFields(fields.FieldDefs, {{"ID", adtInteger, 0}, {"NAME", adtString, 94}});
        pages.CreateDatabaseFile(dir.Path("db.quv"), {}, 4096, 8);
        records.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
        records.CreatePageIndex();
        // The page index is made under the direct session, so it has to be committed there before
        // session 0 or 1 works with the table.
        pages.CommitSessionPages(QUVDirectSessionId);
    }
    std::vector<std::uint8_t> Row(std::int32_t id) {
        return TRecordBuilder(fields.FieldDefs).Int(0, id).Text(1, "row " + std::to_string(id)).Bytes();
    }
    TQUVRecordId Insert(std::int32_t id) {
        TQUVRecordId rid;
        EXPECT_TRUE(records.InsertRecord(0, Row(id).data(), rid));
        return rid;
    }
    // Result, and the ID field of the record reached.
    std::pair<std::uint8_t, std::int32_t> Navigate(std::uint8_t mode, TQUVRecordId from, bool goFirst = false,
                                                   bool goLast = false) {
        std::vector<std::uint8_t> buffer(std::size_t(fields.FieldDefs.GetMemoryRecordSize()));
        TQUVNavigationRequest request;
        request.Mode = mode;
        request.RecordId = from;
        request.GoFirst = goFirst;
        request.GoLast = goLast;
        request.Buffer = buffer.data();
        records.GetRecord(0, request);
        last = request.RecordId;
        return {request.Result, rtl::LoadI32(buffer.data(), 1)};
    }
    // Returns a copy of the pages the session will free at commit, or an empty list when the
    // session is not found. Take it before the commit that frees them.
    std::vector<std::int32_t> PagesToFree(std::int32_t sessionId) {
        std::int32_t index;
        return pages.FindSession(sessionId, index) ? pages.Session(index).PagesToFree : std::vector<std::int32_t>{};
    }

    TTempDir dir;
    TQUVBaseFieldManager fields{nullptr};
    TFailingIndexPages pages;
    // Holds pointers to pages and fields, so it must stay declared after both: members are
    // destroyed in reverse order, and the manager then goes first.
    TQUVDiskRecordManager records{&pages, 7, &fields};
    TQUVRecordId last;
};

// A string of 94 takes 95 stored bytes, so one of 4060 makes a record of 1 + 4061 = 4062 bytes.
// Not even one slot of that size fits into 4055, and Init refuses it.
TEST_F(RecordManager, RecordsTooLargeForAPageAreRefused) {
    TQUVBaseFieldManager wide{nullptr};
    DefineFields(wide.FieldDefs, {{"TEXT", adtString, 4060}});
    TQUVDiskRecordManager manager(&pages, 8, &wide);
    EXPECT_EQ(20174, EngineErrorCode([&] {
                  manager.Init(wide.FieldDefs.GetMemoryRecordSize(), wide.FieldDefs.GetDiskRecordSize(), 1);
              }));
    EXPECT_EQ(40, records.RecordsPerPage());
}

// The 41st record is the first that no longer fits on the opening page, so it starts a second page
// at slot 0. Each insert raises both the record count and the change counter by one.
TEST_F(RecordManager, InsertsFillPagesThatCarryTheTableId) {
    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 41; ++i) ids.push_back(Insert(i));
    EXPECT_EQ(41, records.RecordCount);
    EXPECT_EQ(41, records.ChangeCounter);
    for (std::int32_t i = 0; i < 40; ++i) EXPECT_EQ((TQUVRecordId{ids[0].PageNo, std::uint16_t(i)}), ids[i]);
    EXPECT_NE(ids[0].PageNo, ids[40].PageNo);
    EXPECT_EQ(0, ids[40].SlotNo);
    pages.CommitSessionPages(0);
    for (std::int32_t pageNo : {ids[0].PageNo, ids[40].PageNo}) {
        auto page = TQUVPageGuard::Get(pages, 1, pageNo, QUVPageTypeTableRecord, true);
        // The table id is stored in the page header at offset 22. Reading it through session 1
        // shows that it was committed with the page.
        EXPECT_EQ(7, rtl::LoadI32(page->GetBuffer(), 22));
    }
    // Every record once, in page and slot order.
    auto step = Navigate(QUVNavigateNext, {}, true);
    for (std::int32_t i = 0; i < 41; ++i) {
        ASSERT_EQ(QUVRecordFound, step.first);
        EXPECT_EQ(i, step.second);
        EXPECT_EQ(ids[i], last);
        step = Navigate(QUVNavigateNext, last);
    }
    EXPECT_EQ(QUVRecordAfterLast, step.first);
    step = Navigate(QUVNavigatePrior, {}, false, true);
    EXPECT_EQ(40, step.second);
    EXPECT_EQ(QUVRecordFound, Navigate(QUVNavigatePrior, last).first);
    EXPECT_EQ(39, Navigate(QUVNavigateCurrent, last).second);
}

// Inserts go to the first page with a free slot as the page index finds it
// (the last pages from the end, then the first pages from the start), and the
// count of the page they land on goes up, whichever entry of the index it is.
TEST_F(RecordManager, InsertsAfterDeletesCountOnThePageTheyLandOn) {
    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 160; ++i) ids.push_back(Insert(i));  // four full pages
    const std::int32_t p0 = ids[0].PageNo, p1 = ids[40].PageNo, p2 = ids[80].PageNo, p3 = ids[120].PageNo;
    // Leaves 38 records on p0, 37 on p1, 39 on p2 and 40 on p3. The six holes are then refilled in
    // the order p2, p1, p0, because the search begins at the end of the index.
    for (std::int32_t i : {3, 7, 41, 42, 43, 85}) ASSERT_TRUE(records.DeleteRecord(0, ids[std::size_t(i)]));
    struct Case {
        std::int32_t page;     // where the insert lands
        std::int32_t counted;  // that page's count afterwards
    };
    const std::vector<Case> cases{
        {p2, 40}, {p1, 38}, {p1, 39}, {p1, 40}, {p0, 39}, {p0, 40},
    };
    std::int32_t id = 1000;
    for (const Case& c : cases) {
        const TQUVRecordId rid = Insert(id++);
        EXPECT_EQ(c.page, rid.PageNo) << id;
        TQUVKeyPath path;
        ASSERT_TRUE(records.PageIndex().FindPage(0, c.page, path));
        EXPECT_EQ(c.counted, records.PageIndex().GetCounterAt(0, path)) << id;
    }
    // Every page full: the next one opens a page of its own.
    const TQUVRecordId fresh = Insert(id++);
    for (std::int32_t p : {p0, p1, p2, p3}) EXPECT_NE(p, fresh.PageNo);
    // 160 - 6 + 6 + 1 = 161: the refills restore the full count and the last insert adds one on a
    // new page.
    EXPECT_EQ(161, records.RecordCount);
    EXPECT_NO_THROW(records.CheckRecordCount(0));
}

// The same over a page index of several leaves (small pages: 9 records to a
// page, far fewer page entries to a leaf than the table has pages): an insert
// counts on the page it lands on in the last leaf, in the first leaf, or on a
// new page, and the counts are what a later session reads once committed.
TEST(RecordManagerLeaves, InsertsCountOnTheirPageInEveryLeafOfThePageIndex) {
    TTempDir dir;
    TQUVBaseFieldManager fields{nullptr};
    DefineFields(fields.FieldDefs, {{"ID", adtInteger, 0}, {"NAME", adtString, 94}});
    TQUVDiskPageManager pages;
    pages.CreateDatabaseFile(dir.Path("db.quv"), {}, 1024, 8);
    TQUVDiskRecordManager records{&pages, 7, &fields};
    records.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
    records.CreatePageIndex();
    pages.CommitSessionPages(QUVDirectSessionId);
    ASSERT_EQ(9, records.RecordsPerPage());

    TQUVBTreeRecordPageIndex& index = records.PageIndex();
    const auto insert = [&](std::int32_t id) {
        TQUVRecordId rid;
        const auto row = TRecordBuilder(fields.FieldDefs).Int(0, id).Text(1, "row " + std::to_string(id)).Bytes();
        EXPECT_TRUE(records.InsertRecord(0, row.data(), rid));
        return rid;
    };
    // The last level of a key path is the leaf, so its page number tells which leaf holds the
    // entry.
    const auto leafOf = [&](std::int32_t pageNo) {
        TQUVKeyPath path;
        EXPECT_TRUE(index.FindPage(0, pageNo, path));
        return path.Levels[path.LevelCount - 1].PageNo;
    };
    const auto counted = [&](std::int32_t sessionId, std::int32_t pageNo) {
        TQUVKeyPath path;
        EXPECT_TRUE(index.FindPage(sessionId, pageNo, path));
        return index.GetCounterAt(sessionId, path);
    };

    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 2000; ++i) ids.push_back(insert(i));  // 222 full pages and 2 records
    // Record 1990 lies on the last full page (records 1989 to 1997), and 1999 shares the final
    // page with 1998 alone. Deleting 0 and 1990 therefore opens one hole in the first leaf and one
    // in the last leaf.
    const std::int32_t first = ids[0].PageNo, inner = ids[1990].PageNo, last = ids[1999].PageNo;
    TQUVKeyPath edge;
    ASSERT_TRUE(index.PathFirst(0, edge));
    const std::int32_t firstLeaf = edge.Levels[edge.LevelCount - 1].PageNo;
    ASSERT_TRUE(index.PathLast(0, edge));
    const std::int32_t lastLeaf = edge.Levels[edge.LevelCount - 1].PageNo;
    // These checks guard the setup: if the index fitted into one leaf, or inner and last lay in
    // different leaves, the cases below would no longer test what they are meant to.
    ASSERT_NE(firstLeaf, lastLeaf);
    ASSERT_EQ(firstLeaf, leafOf(first));
    ASSERT_EQ(lastLeaf, leafOf(inner));
    ASSERT_EQ(lastLeaf, leafOf(last));
    for (std::int32_t i : {0, 1990}) ASSERT_TRUE(records.DeleteRecord(0, ids[std::size_t(i)]));

    struct Case {
        std::int32_t page, counted;
    };
    std::vector<Case> cases;
    // The final page holds 2 records and takes seven more, with its count going from 3 to 9. Only
    // then do inserts reach the hole on inner, and after it the one on first.
    for (std::uint16_t c = 3; c <= 9; ++c) cases.push_back({last, c});
    cases.push_back({inner, 9});
    cases.push_back({first, 9});
    std::int32_t id = 5000;
    for (const Case& c : cases) {
        const TQUVRecordId rid = insert(id++);
        EXPECT_EQ(c.page, rid.PageNo) << id;
        EXPECT_EQ(c.counted, counted(0, c.page)) << id;
    }
    const TQUVRecordId fresh = insert(id++);
    EXPECT_NE(last, fresh.PageNo);
    EXPECT_EQ(1, counted(0, fresh.PageNo));
    // 2000 - 2 + 7 + 1 + 1 + 1 = 2008.
    EXPECT_EQ(2008, records.RecordCount);
    EXPECT_NO_THROW(records.CheckRecordCount(0));

    pages.CommitSessionPages(0);
    for (const Case& c : cases) EXPECT_EQ(9, counted(1, c.page));
    EXPECT_EQ(1, counted(1, fresh.PageNo));
    EXPECT_NO_THROW(records.CheckRecordCount(1));
}

TEST_F(RecordManager, UpdateAndDeleteAnswerFalseForAFreeSlot) {
    const TQUVRecordId a = Insert(1);
    const TQUVRecordId b = Insert(2);
    EXPECT_TRUE(records.UpdateRecord(0, Row(5).data(), b));
    EXPECT_EQ(5, Navigate(QUVNavigateCurrent, b).second);
    EXPECT_TRUE(records.DeleteRecord(0, a));
    EXPECT_FALSE(records.DeleteRecord(0, a));
    EXPECT_FALSE(records.UpdateRecord(0, Row(6).data(), a));
    EXPECT_EQ(QUVRecordMissing, Navigate(QUVNavigateCurrent, a).first);
    EXPECT_EQ(1, records.RecordCount);
    // Two inserts, one update and one delete make four changes. The delete and the update that
    // answered false are not counted.
    EXPECT_EQ(4, records.ChangeCounter);
    // The freed slot is taken again.
    EXPECT_EQ(a, Insert(3));
}

// Deleting the only record of a page removes its index entry at once, while the page itself is
// only scheduled and goes at commit.
TEST_F(RecordManager, APageIsFreedWithItsLastRecord) {
    for (std::int32_t i = 0; i < 40; ++i) Insert(i);
    const TQUVRecordId lone = Insert(40);
    pages.CommitSessionPages(0);
    EXPECT_TRUE(records.DeleteRecord(0, lone));
    EXPECT_EQ(std::vector<std::int32_t>{lone.PageNo}, PagesToFree(0));
    TQUVKeyPath path;
    EXPECT_FALSE(records.PageIndex().FindPage(0, lone.PageNo, path));
    std::int32_t pageNo;
    ASSERT_TRUE(records.PageIndex().GetLastPageNo(0, pageNo));
    EXPECT_NE(lone.PageNo, pageNo);
    pages.CommitSessionPages(0);
    EXPECT_EQ(40, records.RecordCount);
    records.CheckRecordCount(0);
}

// An empty table answers QUVRecordAfterLast for every mode tried, even for a step back from the
// end. Once there are records, the answer depends on the side the request starts from.
TEST_F(RecordManager, NavigationAtTheEdges) {
    struct Case {
        const char* what;
        std::uint8_t mode;
        bool goFirst, goLast;
        std::uint8_t result;
    };
    const std::vector<Case> empty{
        {"next", QUVNavigateNext, false, false, QUVRecordAfterLast},
        {"first", QUVNavigateNext, true, false, QUVRecordAfterLast},
        {"last", QUVNavigatePrior, false, true, QUVRecordAfterLast},
        {"current", QUVNavigateCurrent, false, false, QUVRecordAfterLast},
    };
    for (const Case& c : empty) EXPECT_EQ(c.result, Navigate(c.mode, {}, c.goFirst, c.goLast).first) << c.what;
    Insert(1);
    const std::vector<Case> filled{
        {"prior from before the first", QUVNavigatePrior, true, false, QUVRecordBeforeFirst},
        {"next from after the last", QUVNavigateNext, false, true, QUVRecordAfterLast},
        {"current before the first", QUVNavigateCurrent, true, false, QUVRecordMissing},
        {"current after the last", QUVNavigateCurrent, false, true, QUVRecordMissing},
    };
    for (const Case& c : filled) EXPECT_EQ(c.result, Navigate(c.mode, {}, c.goFirst, c.goLast).first) << c.what;
    // A read of a record that exists still answers for the edge it is asked from.
    const TQUVRecordId second = Insert(2);
    const std::vector<Case> fromRecord{
        {"current of a record", QUVNavigateCurrent, false, false, QUVRecordFound},
        {"current of a record, before the first", QUVNavigateCurrent, true, false, QUVRecordMissing},
        {"current of a record, after the last", QUVNavigateCurrent, false, true, QUVRecordMissing},
        {"next from a record before the first", QUVNavigateNext, true, false, QUVRecordFound},
    };
    for (const Case& c : fromRecord) EXPECT_EQ(c.result, Navigate(c.mode, second, c.goFirst, c.goLast).first) << c.what;
    EXPECT_EQ(2, Navigate(QUVNavigateCurrent, second).second);
    EXPECT_EQ(1, Navigate(QUVNavigateNext, second, true).second);
}

// A position on a page that no longer belongs to the table counts as lying after the last record,
// not between its old neighbours. Next therefore ends the walk although records 80 to 119 remain,
// and prior gives the last record, 119.
TEST_F(RecordManager, StepsFromAVanishedPage) {
    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 120; ++i) ids.push_back(Insert(i));
    pages.CommitSessionPages(0);
    // Empty the middle page: it is freed at commit.
    for (std::int32_t i = 40; i < 80; ++i) ASSERT_TRUE(records.DeleteRecord(0, ids[i]));
    pages.CommitSessionPages(0);
    const TQUVRecordId gone = ids[50];
    EXPECT_EQ(QUVRecordAfterLast, Navigate(QUVNavigateNext, gone).first);
    auto prior = Navigate(QUVNavigatePrior, gone);
    EXPECT_EQ(QUVRecordFound, prior.first);
    EXPECT_EQ(119, prior.second);
    EXPECT_EQ(QUVRecordMissing, Navigate(QUVNavigateCurrent, gone).first);
    // A page number past the end of the file is no record page either.
    EXPECT_EQ(QUVRecordMissing, Navigate(QUVNavigateCurrent, {pages.GetPageCount() + 5, 0}).first);
    EXPECT_EQ(119, Navigate(QUVNavigatePrior, {pages.GetPageCount() + 5, 0}).second);
}

// Both tables share one layout, so only the table id in the page header tells their pages apart.
TEST_F(RecordManager, PagesOfAnotherTableCountOnlyWhenTheDatabaseFlagIsSet) {
    TQUVDiskRecordManager other(&pages, 8, &fields);
    other.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
    other.CreatePageIndex();
    pages.CommitSessionPages(QUVDirectSessionId);
    Insert(1);
    TQUVRecordId foreign;
    ASSERT_TRUE(other.InsertRecord(0, Row(2).data(), foreign));
    EXPECT_EQ(QUVRecordMissing, Navigate(QUVNavigateCurrent, foreign).first);
    pages.FreeSpaceManager->DatabaseFlag = 1;
    EXPECT_EQ(2, Navigate(QUVNavigateCurrent, foreign).second);
}

// Ids order by page number, then by slot. The page number is signed, so -1 comes before 1, but the
// slot is not: 40000 read as a signed 16-bit value would be -25536 and would sort before 1.
TEST_F(RecordManager, RecordIdOrderAndEstimates) {
    struct Case {
        TQUVRecordId a, b;
        std::int32_t result;
    };
    for (const Case& c : std::vector<Case>{{{5, 1}, {5, 2}, -1},
                                           {{5, 2}, {6, 0}, -1},
                                           {{6, 0}, {5, 2}, 1},
                                           {{5, 40000}, {5, 1}, 1},
                                           {{-1, 0}, {1, 0}, -1},
                                           {{5, 2}, {5, 2}, 0}})
        EXPECT_EQ(c.result, records.CompareRecordIds(c.a, c.b));
    for (std::int32_t i = 0; i < 7; ++i) Insert(i);
    // Seven records give 3, which is 7 / 2 rounded down.
    EXPECT_EQ(3, records.GetApproximateRecordNo(0, {}));
}

// Numbers here start at 1 and skip deleted records, unlike the zero-based numbers within a page.
// The first page keeps 38 records, so 38 is its last one and 39 begins the second page.
TEST_F(RecordManager, PhysicalRecordNumbersSpanPages) {
    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 90; ++i) ids.push_back(Insert(i));
    for (std::int32_t i : {3, 4, 45}) records.DeleteRecord(0, ids[i]);
    // 87 records left: numbers 1..87 in page and slot order.
    TQUVRecordId rid;
    for (std::int64_t n : {1, 4, 38, 43, 87}) {
        records.SetPhysicalRecNo(0, rid, n);
        EXPECT_EQ(n, records.GetPhysicalRecNo(0, rid));
    }
    records.SetPhysicalRecNo(0, rid, 4);
    // With 3 and 4 deleted, the records in order are 0, 1, 2 and 5, so number 4 is ids[5].
    EXPECT_EQ(ids[5], rid);
    EXPECT_EQ(20113, EngineErrorCode([&] { records.SetPhysicalRecNo(0, rid, 88); }));
}

// The two counters are stored as eight bytes, the change counter first, and the offset moves on
// past them.
TEST_F(RecordManager, MostUpdatedCounters) {
    Insert(1);
    records.RecordCount = -1;  // stored as its low 32 bits, read back sign-extended
    std::uint8_t buffer[12] = {};
    std::int32_t offset = 4;
    records.SaveMostUpdated(buffer, offset);
    EXPECT_EQ(12, offset);
    EXPECT_EQ(1, rtl::LoadI32(buffer, 4));
    TQUVDiskRecordManager loaded(&pages, 7, &fields);
    offset = 4;
    loaded.LoadMostUpdated(buffer, 12, offset);
    EXPECT_EQ(-1, loaded.RecordCount);
    EXPECT_EQ(1, loaded.ChangeCounter);
    // Eight bytes from offset 5 would end at 13, beyond the 12 given, so the load raises the
    // damaged-table error.
    offset = 5;
    EXPECT_EQ(QUVDiskTableDamagedCode, EngineErrorCode([&] { loaded.LoadMostUpdated(buffer, 12, offset); }));

    // Compared in place, the counters match exactly when writing them out
    // would give the same bytes.
    struct Case {
        const char* change;
        std::function<void(TQUVDiskRecordManager&)> apply;
        bool same;
    };
    const Case cases[] = {
        {"nothing", [](TQUVDiskRecordManager&) {}, true},
        {"change counter", [](TQUVDiskRecordManager& r) { ++r.ChangeCounter; }, false},
        {"record count", [](TQUVDiskRecordManager& r) { r.RecordCount = 0; }, false},
        {"record count beyond its stored 32 bits", [](TQUVDiskRecordManager& r) { r.RecordCount += 1LL << 32; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TQUVDiskRecordManager held(&pages, 7, &fields);
        offset = 4;
        held.LoadMostUpdated(buffer, 12, offset);
        c.apply(held);
        offset = 4;
        EXPECT_EQ(c.same, held.SameMostUpdated(buffer, offset));
        // The offset moves past both counters even when they differ, so a caller can go on to the
        // data that follows.
        EXPECT_EQ(12, offset);
    }
}

// The file holds 95 records of two tables, 50 of them from this one. The rebuild has to pick its
// pages by table id; counting each record page would give 95.
TEST_F(RecordManager, RebuildRecountsOwnPagesInUse) {
    TQUVDiskRecordManager other(&pages, 8, &fields);
    other.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
    other.CreatePageIndex();
    pages.CommitSessionPages(QUVDirectSessionId);
    TQUVRecordId rid;
    for (std::int32_t i = 0; i < 50; ++i) Insert(i);
    for (std::int32_t i = 0; i < 45; ++i) other.InsertRecord(0, Row(i).data(), rid);
    pages.CommitSessionPages(0);
    records.RecordCount = 44;
    EXPECT_EQ(20292, EngineErrorCode([&] { records.CheckRecordCount(0); }));
    records.RebuildRecordPageIndex(0);
    EXPECT_EQ(50, records.RecordCount);
    records.CheckRecordCount(0);
    auto step = Navigate(QUVNavigateNext, {}, true);
    std::int32_t seen = 0;
    // Walking the table afterwards shows that the rebuilt index lists each page once and in order:
    // the IDs run from 0 to 49 without a gap.
    for (; step.first == QUVRecordFound; step = Navigate(QUVNavigateNext, last)) EXPECT_EQ(seen++, step.second);
    EXPECT_EQ(50, seen);
}

// Contrasts the two ways an insert can go while index pages fail after the record is placed: onto
// a page with room, which succeeds, and onto a new page, which has to be undone.
TEST_F(RecordManager, AFailedInsertLeavesNoRecord) {
    const TQUVRecordId first = Insert(1);
    pages.CommitSessionPages(0);
    // On a page with room the count goes up in the page-index leaf found with
    // room and held meanwhile: no page-index page is read once the record is
    // on its page, so there is no failure there to meet.
    pages.Arm(true);
    TQUVRecordId rid;
    EXPECT_TRUE(records.InsertRecord(0, Row(2).data(), rid));
    pages.Arm(false);
    EXPECT_EQ((TQUVRecordId{first.PageNo, 1}), rid);
    EXPECT_EQ(2, records.RecordCount);
    EXPECT_NO_THROW(records.CheckRecordCount(0));
    // Drops the uncommitted second record, so the list of pages to free checked below comes from
    // the failed insert alone.
    pages.DiscardSessionPages(0);

    // On a new page of its own the page index is searched for its entry.

    TQUVDiskRecordManager fresh(&pages, 9, &fields);
    fresh.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
    fresh.CreatePageIndex();
    pages.CommitSessionPages(QUVDirectSessionId);
    pages.Arm(true);
    // The exception does not reach the caller: the insert takes its record off the page again and
    // answers false, with the record count still at 0.
    EXPECT_FALSE(fresh.InsertRecord(0, Row(3).data(), rid));
    pages.Arm(false);
    EXPECT_EQ(0, fresh.RecordCount);
    // The page the insert took is empty again and goes at commit.
    ASSERT_EQ(1u, PagesToFree(0).size());
    auto page = TQUVPageGuard::Get(pages, 0, PagesToFree(0)[0], QUVPageTypeTableRecord, true);
    EXPECT_EQ(9, rtl::LoadI32(page->GetBuffer(), 22));
    // A zero first bitmap byte shows that slot 0 was released, although the page still carries its
    // table id.
    EXPECT_EQ(0, page->GetData()[0]);
}

// Emptying schedules the record pages but keeps the index root, so the table can still be
// navigated. Dropping then schedules the root as well.
TEST_F(RecordManager, EmptyAndDropScheduleEveryPage) {
    std::vector<TQUVRecordId> ids;
    for (std::int32_t i = 0; i < 81; ++i) ids.push_back(Insert(i));
    pages.CommitSessionPages(0);
    records.EmptyRecords(0);
    EXPECT_EQ(0, records.RecordCount);
    EXPECT_EQ(0, records.ChangeCounter);
    // Compared with the sorted list, so this relies on pages taken later having higher numbers.
    std::vector<std::int32_t> expected{ids[0].PageNo, ids[40].PageNo, ids[80].PageNo};
    auto freed = PagesToFree(0);
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(expected, freed);
    EXPECT_EQ(QUVRecordAfterLast, Navigate(QUVNavigateNext, {}, true).first);
    std::int32_t pageNo;
    EXPECT_FALSE(records.PageIndex().GetFirstPageNo(0, pageNo));
    // Frees the record pages first, so that the list checked after the drop holds the root alone.
    pages.CommitSessionPages(0);
    // Read before the drop, which sets RootPageNo to -1.
    const std::int32_t root = records.PageIndex().RootPageNo;
    records.DropStorage(0);
    EXPECT_EQ(std::vector<std::int32_t>{root}, PagesToFree(0));
    EXPECT_EQ(-1, records.PageIndex().RootPageNo);
}

} // namespace
