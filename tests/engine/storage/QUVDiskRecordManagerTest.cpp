#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineError.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "TempDir.h"

namespace {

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
        EXPECT_LE((n + 7) / 8 + n * c.recordSize, c.dataSize - 1);
    }
}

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
    TQUVPageGuard page;
};

TEST_F(RecordPage, SlotsFollowTheBitmapLowestFreeFirst) {
    TQUVSmallRecordPage view(page.get(), 40, 100);
    std::int32_t slot = -1;
    for (std::uint8_t fill : {0xA0, 0xA1, 0xA2}) {
        view.AddRecord(Record(fill).data(), slot);
        EXPECT_EQ(fill - 0xA0, slot);
    }
    // Page offset 40 + 5-byte bitmap + slot * 100.
    EXPECT_EQ(0x07, Data()[0]);
    for (std::int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(0xA0 + s, page->GetBuffer()[45 + s * 100]);
        EXPECT_EQ(0xA0 + s, page->GetBuffer()[45 + s * 100 + 99]);
    }
    EXPECT_TRUE(view.DeleteRecord(1));
    EXPECT_EQ(0x05, Data()[0]);
    EXPECT_FALSE(view.DeleteRecord(1));
    EXPECT_FALSE(view.UpdateRecord(Record(0xB0).data(), 1));
    view.AddRecord(Record(0xB1).data(), slot);
    EXPECT_EQ(1, slot);
    EXPECT_TRUE(view.UpdateRecord(Record(0xB2).data(), 2));
    auto out = Record(0);
    EXPECT_TRUE(view.ReadRecord(2, out.data()));
    EXPECT_EQ(Record(0xB2), out);
    EXPECT_EQ(3, view.GetRecordCount());
    EXPECT_TRUE(page->Dirty);
}

TEST_F(RecordPage, FullPageAndOversizedLayoutAreRefused) {
    TQUVSmallRecordPage view(page.get(), 40, 100);
    std::int32_t slot;
    for (int i = 0; i < 40; ++i) view.AddRecord(Record(1).data(), slot);
    EXPECT_EQ(39, slot);
    EXPECT_EQ(0xFF, Data()[4]);
    EXPECT_FALSE(view.FindFreeSlot(slot));
    EXPECT_EQ(20141, EngineErrorCode([&] { view.AddRecord(Record(2).data(), slot); }));
    // 41 slots of 100 bytes and a 6-byte bitmap do not fit 4056 bytes.
    EXPECT_EQ(20140, EngineErrorCode([&] { TQUVSmallRecordPage(page.get(), 41, 100); }));
}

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
    slot = 40000;
    EXPECT_TRUE(view.GetPriorRecord(slot));
    EXPECT_EQ(39, slot);

    struct Case {
        std::int64_t number;
        std::int32_t slot;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 5}, {3, 39}}) {
        view.GetRecordByNumber(c.number, slot);
        EXPECT_EQ(c.slot, slot);
        EXPECT_EQ(c.number, view.CountRecordsBefore(c.slot));
    }
    EXPECT_EQ(20146, EngineErrorCode([&] { view.GetRecordByNumber(4, slot); }));
    EXPECT_EQ(4, view.GetRecordCount());
}

TEST_F(RecordPage, BitsPastTheLastSlotAreNotRecords) {
    // 20 slots: bits 20 to 23 of the third bitmap byte belong to no slot.
    TQUVSmallRecordPage view(page.get(), 20, 100);
    Data()[2] = 0xFF;
    EXPECT_EQ(4, view.GetRecordCount());
    std::int32_t slot;
    view.GetLastRecord(slot);
    EXPECT_EQ(19, slot);
    EXPECT_TRUE(view.FindFreeSlot(slot));
    EXPECT_EQ(0, slot);
}

} // namespace
