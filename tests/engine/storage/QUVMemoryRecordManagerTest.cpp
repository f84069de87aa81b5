/*
 * Checks the table of fixed-size records in memory, where a record is addressed by its slot,
 * carried in PageNo of a record id. New records take slots after the last one, so a delete in the
 * middle leaves a gap until the table is empty, and record numbers and navigation have to skip it.
 * ChangeCounter moves with successful changes and stays put when a change fails. A journal either
 * undoes or keeps what was done since it started.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVMemEngine.h"

namespace {

constexpr std::int32_t kSize = 8;  // a record: int32 key, int32 filler

// The second half is the complement of the key, so a record put together from two others does not
// compare equal to an expected one.
std::vector<std::uint8_t> Rec(std::int32_t key) {
    std::vector<std::uint8_t> r(kSize, 0);
    rtl::StoreI32(r.data(), 0, key);
    rtl::StoreI32(r.data(), 4, ~key);
    return r;
}

std::int32_t Insert(TQUVMemoryRecordManager& rm, std::int32_t key) {
    // The starting values differ from what InsertRecord answers, a slot from 0 up and a SlotNo of
    // 0, so a part left unfilled shows.
    TQUVRecordId id{-1, 7};
    EXPECT_TRUE(rm.InsertRecord(0, Rec(key).data(), id));
    EXPECT_EQ(0, id.SlotNo);
    return id.PageNo;
}

bool Delete(TQUVMemoryRecordManager& rm, std::int32_t slot) { return rm.DeleteRecord(0, {slot, 0}); }

// Keys of every record in slot order, read with next from the start.
std::vector<std::int32_t> KeysForward(TQUVMemoryRecordManager& rm) {
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> buffer(kSize);
    TQUVNavigationRequest r;
    r.Mode = QUVNavigateNext;
    r.GoFirst = true;
    r.Buffer = buffer.data();
    // A found record clears GoFirst and leaves its slot in the request, so the same request steps
    // on from there; an empty table ends the loop at once.
    for (rm.GetRecord(0, r); r.Result == QUVRecordFound; rm.GetRecord(0, r)) keys.push_back(rtl::LoadI32(buffer.data(), 0));
    return keys;
}

TEST(MemoryRecordManager, ZeroRecordSizeIsRefused) {
    EXPECT_EQ(10011, EngineErrorCode([] { TQUVMemoryRecordManager rm(0, 1000); }));
}

TEST(MemoryRecordManager, DeletedSlotsAreNotReusedUntilTheTableIsEmpty) {
    TQUVMemoryRecordManager rm(kSize, 2);
    for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(k, Insert(rm, k));
    EXPECT_TRUE(Delete(rm, 1));
    EXPECT_FALSE(rm.Dense);
    EXPECT_EQ(3, Insert(rm, 3));
    EXPECT_EQ(4, rm.SlotCapacity);  // grown two slots at a time
    const std::int32_t slots[] = {0, 2, 3};
    for (std::int32_t n = 0; n < 3; ++n) {
        // GetSlotForRecordNo counts records from 0, GetRecNoForSlot from 1: slot 2 is found for 1
        // and answers 2.
        EXPECT_EQ(slots[n], rm.GetSlotForRecordNo(n)) << n;
        EXPECT_EQ(n + 1, rm.GetRecNoForSlot(slots[n])) << n;
    }
    EXPECT_EQ(-1, rm.GetSlotForRecordNo(3));
    EXPECT_EQ(-1, rm.GetSlotForRecordNo(-1));
    EXPECT_EQ((std::vector<std::int32_t>{0, 2, 3}), KeysForward(rm));

    // The last slot going moves LastSlot back; the first going moves FirstSlot on.
    EXPECT_TRUE(Delete(rm, 3));
    EXPECT_EQ(2, rm.LastSlot);
    EXPECT_TRUE(Delete(rm, 0));
    EXPECT_EQ(2, rm.FirstSlot);
    EXPECT_TRUE(Delete(rm, 2));
    EXPECT_EQ(0, rm.RecordCount);
    EXPECT_EQ(0, rm.FirstSlot);
    EXPECT_EQ(0, rm.LastSlot);
    EXPECT_EQ(0, Insert(rm, 9));
    EXPECT_EQ((std::vector<std::int32_t>{9}), KeysForward(rm));
}

TEST(MemoryRecordManager, RecordNumbersCountLiveSlotsByteByByte) {
    TQUVMemoryRecordManager rm(kSize, 1000);
    for (std::int32_t k = 0; k < 16; ++k) Insert(rm, k);
    EXPECT_EQ(9, rm.GetRecNoForSlot(8)) << "dense: the slot plus one";
    // Slot 8 opens the second group of eight, so its gap tests the step between bytes: slots 0 to
    // 7 keep numbers 1 to 8, and slot 9 becomes number 9.
    ASSERT_TRUE(Delete(rm, 8));
    EXPECT_EQ(7, rm.GetSlotForRecordNo(7));  // record number 8
    EXPECT_EQ(9, rm.GetSlotForRecordNo(8));  // record number 9
    EXPECT_EQ(8, rm.GetRecNoForSlot(7));
    EXPECT_EQ(9, rm.GetRecNoForSlot(9));
    EXPECT_EQ(-1, rm.GetRecNoForSlot(1000));
    EXPECT_EQ(-1, rm.GetRecNoForSlot(-1));

    // After random deletes the two mappings stay each other's inverse.
    std::mt19937 random(7);
    for (std::int32_t k = 16; k < 300; ++k) Insert(rm, k);
    // A slot may be drawn twice, and the second delete fails, so fewer than 150 records can go;
    // the loop below counts what is left.
    for (int i = 0; i < 150; ++i) Delete(rm, std::uniform_int_distribution<std::int32_t>(0, 299)(random));
    std::int64_t n = 0;
    for (std::int32_t s = 0; s < 300; ++s) {
        if (!rm.IsLive(s)) continue;
        EXPECT_EQ(s, rm.GetSlotForRecordNo(n)) << n;
        EXPECT_EQ(n + 1, rm.GetRecNoForSlot(s)) << s;
        ++n;
    }
    EXPECT_EQ(rm.RecordCount, n);
}

TEST(MemoryRecordManager, NavigationAnswersAtTheEdges) {
    TQUVMemoryRecordManager rm(kSize, 1000);
    // Mode 1 steps on, 2 steps back and 0 asks for the slot itself. Result 0 is a found record, 1
    // is before the first, 2 after the last and 3 no record; found is -1 where none is expected.
    struct Case {
        std::uint8_t mode;
        std::int32_t slot;
        bool goFirst, goLast;
        std::uint8_t result;
        std::int32_t found;
    };
    {
        TQUVNavigationRequest r;
        for (std::uint8_t mode : {0, 1, 2}) {
            r.Mode = mode;
            rm.GetRecord(0, r);
            EXPECT_EQ(QUVRecordAfterLast, r.Result) << "empty table, mode " << int(mode);
        }
    }
    for (std::int32_t k = 0; k < 5; ++k) Insert(rm, k);
    Delete(rm, 2);
    // With slot 2 deleted, next from 1 gives 3 and prior from 3 gives 1. These two also accept a
    // start out of range (-9 gives 0, 99999 gives 4), while mode 0 refuses slots 5 and -1.
    const Case cases[] = {
        {1, 0, true, false, 0, 0},     {2, 0, true, false, 1, -1},   {0, 3, true, false, 3, -1},
        {2, 0, false, true, 0, 4},     {1, 0, false, true, 2, -1},   {0, 3, false, true, 3, -1},
        {1, 4, false, false, 2, -1},   {2, 0, false, false, 1, -1},  {0, 2, false, false, 3, -1},
        {0, 5, false, false, 3, -1},   {0, -1, false, false, 3, -1}, {1, 1, false, false, 0, 3},
        {2, 3, false, false, 0, 1},    {1, -9, false, false, 0, 0},  {2, 99999, false, false, 0, 4},
        {3, 1, false, false, 3, -1},   {0, 4, false, false, 0, 4},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE so that a record not copied into the buffer shows.
        std::vector<std::uint8_t> buffer(kSize, 0xEE);
        TQUVNavigationRequest r;
        r.Mode = c.mode;
        r.RecordId = {c.slot, 0};
        r.GoFirst = c.goFirst;
        r.GoLast = c.goLast;
        r.Buffer = buffer.data();
        rm.GetRecord(0, r);
        const auto where = testing::Message() << "mode " << int(c.mode) << " slot " << c.slot << " first "
                                              << c.goFirst << " last " << c.goLast;
        EXPECT_EQ(c.result, r.Result) << where;
        if (c.found >= 0) {
            EXPECT_EQ(c.found, r.RecordId.PageNo) << where;
            EXPECT_EQ(Rec(c.found), buffer) << where;
            EXPECT_FALSE(r.GoFirst || r.GoLast) << where;
        }
    }
}

TEST(MemoryRecordManager, UpdateAndDeleteOfASlotWithoutRecordFail) {
    TQUVMemoryRecordManager rm(kSize, 1000);
    EXPECT_FALSE(rm.UpdateRecord(0, Rec(1).data(), {0, 0})) << "empty table";
    EXPECT_FALSE(Delete(rm, 0));
    for (std::int32_t k = 0; k < 3; ++k) Insert(rm, k);
    ASSERT_TRUE(Delete(rm, 1));
    // Taken after the delete that succeeded: the three failing calls below must leave it alone,
    // and the one good update adds 1.
    const std::int32_t counter = rm.ChangeCounter;
    EXPECT_FALSE(rm.UpdateRecord(0, Rec(7).data(), {1, 0})) << "a deleted slot";
    EXPECT_FALSE(rm.UpdateRecord(0, Rec(7).data(), {3, 0}));
    EXPECT_FALSE(Delete(rm, 1));
    EXPECT_EQ(counter, rm.ChangeCounter);
    EXPECT_EQ(2, rm.RecordCount);
    EXPECT_TRUE(rm.UpdateRecord(0, Rec(7).data(), {2, 0}));
    EXPECT_EQ((std::vector<std::int32_t>{0, 7}), KeysForward(rm));
    EXPECT_EQ(counter + 1, rm.ChangeCounter);
}

TEST(MemoryRecordManager, ApproximateRecordNumberSpreadsTheSlotsOverTheCount) {
    TQUVMemoryRecordManager rm(kSize, 1000);
    EXPECT_EQ(-1, rm.GetApproximateRecordNo(0, {0, 0}));
    Insert(rm, 0);
    EXPECT_EQ(1, rm.GetApproximateRecordNo(0, {0, 0}));
    for (std::int32_t k = 1; k < 1000; ++k) Insert(rm, k);
    // Keeps every 111th slot, and the loop bounds spare both ends, 0 and 999. Slot 555 is the
    // sixth one kept, so its estimate of 6 is exact.
    for (std::int32_t s = 1; s < 999; ++s)
        if (s % 111 != 0) Delete(rm, s);
    ASSERT_EQ(10, rm.RecordCount);  // slots 0, 111, ..., 888, 999
    EXPECT_EQ(1, rm.GetApproximateRecordNo(0, {0, 0}));
    EXPECT_EQ(10, rm.GetApproximateRecordNo(0, {999, 0}));
    EXPECT_EQ(6, rm.GetApproximateRecordNo(0, {555, 0}));
    EXPECT_EQ(-1, rm.GetApproximateRecordNo(0, {1000, 0}));
}

TEST(MemoryRecordManager, EmptyingKeepsDenseAndStartsAgainAtSlotZero) {
    TQUVMemoryRecordManager rm(kSize, 1000);
    for (std::int32_t k = 0; k < 3; ++k) Insert(rm, k);
    rm.EmptyRecords(0);
    EXPECT_EQ(0, rm.RecordCount);
    EXPECT_EQ(0, rm.ChangeCounter);
    EXPECT_EQ(0, rm.SlotCapacity);
    EXPECT_TRUE(rm.Dense);
    EXPECT_EQ(0, Insert(rm, 5));
    EXPECT_EQ((std::vector<std::int32_t>{5}), KeysForward(rm));
}

// The contents as a map slot -> key, with the slot bounds and count.
struct Snapshot {
    std::map<std::int32_t, std::vector<std::uint8_t>> records;
    std::int32_t first, last;
    std::int64_t count;
    // Compares all members. ChangeCounter is not among them, because a rollback restores the
    // contents but moves the counter on.
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const TQUVMemoryRecordManager& rm) {
    Snapshot s{{}, rm.FirstSlot, rm.LastSlot, rm.RecordCount};
    // RecordAt gives null for a slot without a record; the bytes are copied so that later changes
    // leave the snapshot as it is.
    for (std::int32_t slot = 0; slot < rm.SlotCapacity; ++slot)
        if (const std::uint8_t* r = rm.RecordAt(slot)) s.records[slot].assign(r, r + kSize);
    return s;
}

TEST(MemoryRecordManager, JournalUndoesEveryChangeOrKeepsThem) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        TQUVMemoryRecordManager rm(kSize, 4);
        for (std::int32_t k = 0; k < 6; ++k) Insert(rm, k);
        Delete(rm, 2);
        const Snapshot before = Take(rm);
        const std::int32_t counterBefore = rm.ChangeCounter;
        rm.StartJournal();
        for (int step = 0; step < 25; ++step) {
            // Slots 0 to 12 can be live, deleted or not yet used, so some changes fail; their
            // results are ignored on purpose.
            const std::int32_t slot = std::uniform_int_distribution<std::int32_t>(0, 12)(random);
            // Of ten equally likely draws, one empties the table, three delete, two update and
            // four insert.
            switch (std::uniform_int_distribution<int>(0, 9)(random)) {
            case 0: rm.EmptyRecords(0); break;
            case 1: case 2: case 3: Delete(rm, slot); break;
            case 4: case 5: rm.UpdateRecord(0, Rec(100 + step).data(), {slot, 0}); break;
            default: Insert(rm, 200 + step);
            }
        }
        const Snapshot changed = Take(rm);
        if (round % 2 == 0) {
            const std::int32_t counterInside = rm.ChangeCounter;
            rm.RollbackJournal();
            EXPECT_EQ(before, Take(rm)) << round;
            EXPECT_NE(counterInside, rm.ChangeCounter);
            // The counter must match neither earlier value, or someone comparing counters would
            // take the rolled-back table for an unchanged one.
            EXPECT_NE(counterBefore, rm.ChangeCounter);
        } else {
            rm.CommitJournal();
            EXPECT_EQ(changed, Take(rm)) << round;
        }
        EXPECT_FALSE(rm.Journaling());
        // Navigation agrees with the slots after either end.
        std::vector<std::int32_t> keys;
        // The map is ordered by slot, the order in which KeysForward reads.
        for (const auto& [slot, bytes] : Take(rm).records) keys.push_back(rtl::LoadI32(bytes.data(), 0));
        EXPECT_EQ(keys, KeysForward(rm)) << round;
    }
}

} // namespace
