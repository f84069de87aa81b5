// The local cursor's multi-user locks against a second process on the same
// file (the multi-process test helper): a record or table the other process
// holds is refused after the bounded waits (counted on a test clock, never
// slept), and granted once the other process lets go or dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "FakeClock.h"
#include "HelperProcess.h"
#include "LocalCursorSupport.h"
#include "QUVBTree.h"
#include "QUVDiskDatabaseData.h"
#include "QUVTableLockManager.h"

namespace {

const std::string kLetter = "Dear Dora, we are pleased to offer you the position.";

class LocalCursorProcesses : public ::testing::Test {
protected:
    LocalCursorProcesses() {
        CreateStaff(*store.Connection, {{1, "Dora", 40}, {2, "Adam", 10}}, true);
        TTestLocalCursor& c = store.Cursor("Staff");
        EXPECT_TRUE(c.Find(1));
        EXPECT_EQ(0, c.Edit());
        c.WriteBlob(3, kLetter, false);
        c.PostRecord(false);
        EXPECT_EQ(0, c.LastResult);
        EXPECT_EQ(0u, helper.Call("tconnect " + store.Path + " 1").rfind("ok ", 0));
        EXPECT_EQ("ok", helper.Call("topen Staff"));
    }

    std::int32_t Sleeps(std::int32_t from, std::int32_t to) const {
        return static_cast<std::int32_t>(std::count_if(clock.Sleeps.begin(), clock.Sleeps.end(),
                                                       [&](std::int32_t ms) { return ms >= from && ms <= to; }));
    }
    std::int32_t LocksHeld() {
        auto& disk = static_cast<TQUVDiskDatabaseData&>(*store.Connection->DatabaseData());
        return disk.TableLockManager->List(store.Connection->SessionId).Count();
    }

    // Runs the other process's commands while `mine` lets go of its read
    // lock, which it takes again after.
    void OtherWithReadLockLetGo(TTestLocalCursor& mine, const std::vector<std::string>& commands) {
        ASSERT_TRUE(mine.UnlockTable(QUVLockRead, false));
        for (const std::string& command : commands) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        ASSERT_TRUE(mine.LockTable(QUVLockRead, QUVLockOneTry));
    }

    TCursorStore store{TStoreKind::Disk, true};
    THelperProcess helper{QUV_TEST_HELPER};
    TFakeClock clock;
};

TEST_F(LocalCursorProcesses, ARecordTheOtherProcessEditsIsLockedUntilReleasedOrItsHolderDies) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    const std::int32_t open = LocksHeld();
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ("ok 0", helper.Call("tedit 1"));
    clock.Sleeps.clear();
    EXPECT_EQ(QUVCursorResultRecordLocked, mine.Edit());
    EXPECT_EQ(QUVRecordLockWait.Tries, Sleeps(QUVRecordLockWait.DelayMs, QUVRecordLockWait.DelayMs));
    mine.DeleteRecord();
    EXPECT_EQ(QUVCursorResultRecordLocked, mine.LastResult);
    EXPECT_EQ(open, LocksHeld()) << "nothing kept after the refusals";

    ASSERT_EQ("ok", helper.Call("tcancel"));
    ASSERT_EQ(0, mine.Edit());
    EXPECT_EQ("ok -12", helper.Call("tedit 1"));
    mine.SetText(1, "Dorothy");
    mine.PostRecord(false);
    ASSERT_EQ(0, mine.LastResult);
    EXPECT_EQ("ok Dorothy", helper.Call("ttext 1"));

    // A post that fails releases the edit's locks, and Cancel then ends the
    // edit without asking for them again.
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ(0, mine.Edit());
    mine.SetText(1, "Dot");
    std::memcpy(mine.OldRecord, mine.CurrentRecord, static_cast<std::size_t>(mine.RecordBufferSize));
    mine.PostRecord(false);
    ASSERT_EQ(QUVCursorResultChanged, mine.LastResult);
    EXPECT_NO_THROW(mine.Cancel(false));
    EXPECT_EQ(open, LocksHeld());
    ASSERT_EQ("ok 0", helper.Call("tedit 1"));

    // The holder dies: its locks go with it.
    ASSERT_TRUE(mine.Find(1));
    EXPECT_EQ(QUVCursorResultRecordLocked, mine.Edit());
    helper.Kill();
    ASSERT_EQ(0, mine.Edit());
    mine.Cancel(false);
    mine.DeleteRecord();
    EXPECT_EQ(0, mine.LastResult);
    EXPECT_FALSE(mine.Find(1));
}

TEST_F(LocalCursorProcesses, ATableTheOtherProcessWritesIsLockedUntilReleasedOrItsHolderDies) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    TTestLocalCursor& writer = store.Cursor("Staff");
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ("ok true", helper.Call("ttlock 4"));

    clock.Sleeps.clear();
    EXPECT_EQ(QUVCursorResultTableLocked, writer.Insert(3, "Carl"));
    EXPECT_EQ(QUVPostLockWait.Tries, Sleeps(QUVPostLockWait.DelayMs, QUVPostLockWait.DelayMs)) << "about 90 s";
    clock.Sleeps.clear();
    mine.DeleteRecord();
    EXPECT_EQ(QUVCursorResultTableLocked, mine.LastResult);
    EXPECT_EQ(QUVDeleteLockWait.Tries, Sleeps(QUVDeleteLockWait.DelayMs, QUVDeleteLockWait.DelayMs));

    // A BLOB read that cannot get its lock raises, for a reader and a writer alike.
    clock.Sleeps.clear();
    const EQUVException e = CatchEngineError([&] { mine.ReadBlob(3); });
    EXPECT_EQ(20402, e.NativeError);
    EXPECT_EQ(TQUVErrorKind::Locked, e.Kind());
    EXPECT_EQ(0u, e.Message.find("Table is locked")) << e.Message;
    EXPECT_EQ(QUVBlobLockWait.Tries, Sleeps(QUVBlobLockWait.DelayMs / 2, QUVBlobLockWait.DelayMs - 1));
    EXPECT_EQ(20402, EngineErrorCode([&] { mine.OpenBlob(false, true, false, QUVBlobOpenWrite, 3); }));
    EXPECT_TRUE(mine.BlobStreams.empty());
    EXPECT_EQ(20392, EngineErrorCode([&] { mine.GetRecord(QUVNavigateCurrent); })) << "reads raise too";

    ASSERT_EQ("ok true", helper.Call("ttunlock 4"));
    EXPECT_EQ(kLetter, mine.ReadBlob(3));
    ASSERT_EQ(0, writer.Insert(3, "Carl"));
    EXPECT_EQ("ok Carl", helper.Call("ttext 3"));

    // An edit whose post is refused keeps its locks and posts once the table is free.
    const std::int32_t open = LocksHeld();
    ASSERT_TRUE(writer.Find(2));
    ASSERT_EQ(0, writer.Edit());
    ASSERT_EQ("ok true", helper.Call("ttlock 4"));
    writer.SetText(1, "Adrian");
    writer.PostRecord(false);
    EXPECT_EQ(QUVCursorResultTableLocked, writer.LastResult);
    EXPECT_EQ(open + 2, LocksHeld());
    ASSERT_EQ("ok true", helper.Call("ttunlock 4"));
    writer.PostRecord(false);
    ASSERT_EQ(0, writer.LastResult);
    EXPECT_EQ(open, LocksHeld());
    EXPECT_EQ("ok Adrian", helper.Call("ttext 2"));

    ASSERT_EQ("ok true", helper.Call("ttlock 4"));
    EXPECT_EQ(QUVCursorResultTableLocked, writer.Insert(4, "Dan"));
    helper.Kill();
    ASSERT_EQ(0, writer.Insert(4, "Dan"));
    mine.DeleteRecord();
    EXPECT_EQ(0, mine.LastResult);
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 4}), writer.Ids());
}

// A cursor reading in index order reads on from where it stands after each
// change the other process made in between: its current record deleted, a
// record inserted after it, its next record changed or deleted.
TEST_F(LocalCursorProcesses, ReadingOnInIndexOrderFollowsWhatTheOtherProcessDid) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    for (std::int32_t id = 10; id <= 60; id += 10) ASSERT_EQ(0, mine.Insert(id, "n" + std::to_string(id)));
    mine.SetIndexName("ById");
    mine.SetToBegin();
    do {
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
    } while (mine.Int(0) != 30);
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands
        std::int32_t Next;               // ID read next; 0: none
    } steps[] = {
        {"the current record deleted", {"tdelete 30"}, 40},
        {"a record inserted after the current one", {"tinsert 45 n45"}, 45},
        {"the next record changed", {"tedit 50", "tpost changed"}, 50},
        {"the next record deleted, one inserted before the current and one after",
         {"tdelete 60", "tinsert 15 n15", "tinsert 70 n70"}, 70},
        {"nothing", {}, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        if (step.Next == 0) {
            EXPECT_EQ(QUVRecordAfterLast, mine.GetRecord(QUVNavigateNext));
            continue;
        }
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
        EXPECT_EQ(step.Next, mine.Int(0));
    }
}

// A cursor in an index's order (or a sort order) with a filter reads every
// record of its set once while the other process deletes under it: first
// its current record, later its current record and the one after. Two
// records share the name "ona", which the order by name tells apart by
// record alone; a count taken after each delete brings the filter's bitmap
// up to date first. Physical order and no filter read on alike.
TEST_F(LocalCursorProcesses, AFilteredWalkReadsEveryRecordOnceWhateverTheOtherProcessDeletes) {
    TTestLocalCursor& writer = store.Cursor("Staff");
    const std::vector<TStaffRow> rows = {{10, "ona", 1}, {20, "rex", 2}, {30, "mia", 3},
                                         {40, "ona", 4}, {50, "ned", 5}, {60, "pia", 6}};
    const auto insert = [&](const TStaffRow& row) {
        writer.Append();
        writer.SetInt(0, row.Id);
        writer.SetText(1, row.Name);
        writer.SetInt(2, row.Score);
        writer.PostRecord(true);
        ASSERT_EQ(0, writer.LastResult);
    };
    // Dora and Adam pass neither filter.
    for (const std::int32_t id : {1, 2}) ASSERT_EQ(0u, helper.Call("tdelete " + std::to_string(id)).rfind("ok 0", 0));
    for (const TStaffRow& row : rows) ASSERT_NO_FATAL_FAILURE(insert(row));
    struct TOrder {
        const char* Name;
        std::function<void(TTestLocalCursor&)> Set;
    };
    const TOrder orders[] = {
        {"physical", [](TTestLocalCursor&) {}},
        {"ById", [](TTestLocalCursor& c) { c.SetIndexName("ById"); }},
        {"ByName", [](TTestLocalCursor& c) { c.SetIndexName("ByName"); }},
        {"sorted by score", [](TTestLocalCursor& c) { c.SetSortOrder({"Score"}, {""}, {""}); }},
    };
    for (const TOrder& order : orders)
        // Unfiltered; a filter no index serves; one the index by name serves.
        for (const char* filter : {"", "Score > 0", "Name >= 'm'"})
            for (const bool forward : {true, false})
                for (const bool counted : {false, true}) {
                    SCOPED_TRACE(testing::Message() << order.Name << ", filter \"" << filter << "\", "
                                                    << (forward ? "forward" : "backward")
                                                    << (counted ? ", counted" : ""));
                    TTestLocalCursor& mine = store.Cursor("Staff");
                    order.Set(mine);
                    if (*filter) mine.SetFilter(filter, false, false);
                    // The order as it stands: records put back by a case before
                    // may have other places among equal names.
                    std::vector<std::int32_t> ids = mine.Ids(!forward);
                    ASSERT_EQ(rows.size(), ids.size());
                    const auto other = [&](std::initializer_list<std::size_t> positions) {
                        for (const std::size_t at : positions)
                            ASSERT_EQ("ok 0", helper.Call("tdelete " + std::to_string(ids[at])));
                        if (counted) {
                            EXPECT_EQ(static_cast<std::int64_t>(rows.size() - (positions.size() == 1 ? 1 : 3)),
                                      mine.GetRecordCount());
                        }
                    };
                    mine.ToStart(!forward);
                    std::vector<std::int32_t> read = mine.Read(!forward, 3);
                    ASSERT_NO_FATAL_FAILURE(other({2}));
                    for (const std::int32_t id : mine.Read(!forward, 1)) read.push_back(id);
                    ASSERT_NO_FATAL_FAILURE(other({3, 4}));
                    for (const std::int32_t id : mine.Read(!forward)) read.push_back(id);
                    EXPECT_EQ((std::vector<std::int32_t>{ids[0], ids[1], ids[2], ids[3], ids[5]}), read);
                    // The deleted records come back for the next case.
                    for (const TStaffRow& row : rows) {
                        if (std::find(ids.begin() + 2, ids.begin() + 5, row.Id) != ids.begin() + 5) {
                            ASSERT_NO_FATAL_FAILURE(insert(row));
                        }
                    }
                }
}

// As in one session: the other process deletes the cursor's current record
// and inserts one (its key ahead of the cursor or behind it) that takes the
// gone record's slot. The cursor reads on from where the gone record stood,
// the new record in its turn, with or without a filter (one no index serves,
// one an index serves, its bitmap counted first or not), in an ascending and
// a descending index, both ways.
TEST_F(LocalCursorProcesses, ReadingOnInIndexOrderFromARecordWhoseSlotTheOtherProcessGaveANewRecord) {
    CreateNumbered(*store.Connection, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ("ok", helper.Call("topen F"));
    TTestLocalCursor& finder = store.Cursor("F");
    const auto insert = [&](std::int32_t id) {
        return helper.Call("tinsert " + std::to_string(id) + " n" + std::to_string(id));
    };
    for (const TIndexWalk& walk : IndexWalks()) {
        SCOPED_TRACE(walk);
        TTestLocalCursor& mine = store.Cursor("F");
        mine.SetOrder(walk.Index, walk.Filter);
        mine.ToStart(walk.Backward);
        ASSERT_EQ(3u, mine.Read(walk.Backward, 3).size());
        const std::int32_t gone = mine.Int(0).value_or(-1);
        ASSERT_EQ("ok 0", helper.Call("tdelete " + std::to_string(gone)));
        ASSERT_EQ("ok 0", insert(walk.Inserted));
        ASSERT_TRUE(finder.Find(walk.Inserted));
        ASSERT_EQ(mine.RecordId, finder.RecordId) << "the new record takes the gone one's slot";
        if (walk.Counted) {
            EXPECT_EQ(6, mine.GetRecordCount());
        }
        EXPECT_EQ(IdsAfter({1, 2, 3, 4, 5, 6, walk.Inserted}, gone, walk.Rising()), mine.Read(walk.Backward));
        // The table as it was for the next case.
        ASSERT_EQ("ok 0", helper.Call("tdelete " + std::to_string(walk.Inserted)));
        ASSERT_EQ("ok 0", insert(gone));
    }
}

// Past the end of its set a cursor in an index's order reads nothing further,
// however often it steps on, while the other process deletes the record at
// that end and inserts one inside the set; a step back then reads the record
// at that end as the set now stands. Ascending and descending, with and
// without a filter, both ways.
TEST_F(LocalCursorProcesses, StepsPastAnEndInIndexOrderReadNothingWhateverTheOtherProcessDid) {
    CreateNumbered(*store.Connection, {1, 3, 5});
    ASSERT_EQ("ok", helper.Call("topen F"));
    for (const char* index : {"ById", "ByIdDown"})
        for (const char* filter : {"", "Name >= 'n'"})
            for (const bool backward : {false, true}) {
                SCOPED_TRACE(testing::Message() << index << ", filter \"" << filter << "\", "
                                                << (backward ? "backward" : "forward"));
                TTestLocalCursor& mine = store.Cursor("F");
                mine.SetOrder(index, filter);
                const TWay way = WayOf(backward);
                const std::vector<std::int32_t> ids = mine.Ids(backward);
                ASSERT_EQ(3u, ids.size());
                // The record at the end goes; one comes between the two others.
                const std::int32_t inside = (ids[0] + ids[1]) / 2;
                ASSERT_EQ("ok 0", helper.Call("tdelete " + std::to_string(ids[2])));
                ASSERT_EQ("ok 0", helper.Call("tinsert " + std::to_string(inside) + " n"));
                for (std::int32_t step = 1; step <= 3; ++step) EXPECT_EQ(way.End, mine.GetRecord(way.On)) << step;
                ASSERT_EQ(QUVRecordFound, mine.GetRecord(way.Back));
                EXPECT_EQ(ids[1], mine.Int(0));
                // The table as it was for the next case.
                ASSERT_EQ("ok 0", helper.Call("tdelete " + std::to_string(inside)));
                ASSERT_EQ("ok 0", helper.Call("tinsert " + std::to_string(ids[2]) + " n"));
            }
}

// A filtered count takes in what the other process inserted, changed or
// deleted since, with no read in between, as an unfiltered count does; the
// record numbers, which go through the count, follow it.
TEST_F(LocalCursorProcesses, AFilteredCountFollowsWhatTheOtherProcessDid) {
    for (const char* index : {"", "ById"}) {
        SCOPED_TRACE(*index ? index : "physical");
        TTestLocalCursor& mine = store.Cursor("Staff");
        mine.SetIndexName(index);
        mine.SetFilter("Name >= 'm'", false, false);
        ASSERT_EQ(0, mine.GetRecordCount());
        const struct {
            const char* Step;
            std::vector<std::string> Other;  // the other process's commands
            std::int64_t Count;
            std::int32_t Last;  // ID of the last record of the set
        } steps[] = {
            {"a matching record inserted", {"tinsert 70 sam"}, 1, 70},
            {"another matching record inserted", {"tinsert 80 tom"}, 2, 80},
            {"a record inserted that does not match", {"tinsert 90 al"}, 2, 80},
            {"a record changed to match", {"tedit 90", "tpost zed"}, 3, 90},
            {"a record changed not to match", {"tedit 70", "tpost bo"}, 2, 90},
            {"a matching record deleted", {"tdelete 90"}, 1, 80},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Step);
            for (const std::string& command : step.Other) ASSERT_EQ("ok 0", helper.Call(command)) << command;
            EXPECT_EQ(step.Count, mine.GetRecordCount());
            mine.SetRecNo(step.Count);
            ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateCurrent));
            EXPECT_EQ(step.Last, mine.Int(0));
            EXPECT_EQ(step.Count, mine.GetRecNo());
        }
        // Back as before for the next order.
        for (const char* command : {"tdelete 70", "tdelete 80"}) ASSERT_EQ("ok 0", helper.Call(command));
    }
}

// A cursor reading on under a read lock its session holds across the reads
// (as a statement's run holds it) reads each record as it is after every
// change made between two of its reads: by another cursor of its own
// session, which writes under that lock, in and out of a transaction, and
// by the other process while the lock was let go for it.
TEST_F(LocalCursorProcesses, ReadingOnUnderAHeldReadLockFollowsEveryChangeBetweenReads) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    TTestLocalCursor& writer = store.Cursor("Staff");
    for (std::int32_t id = 10; id <= 90; id += 10) ASSERT_EQ(0, writer.Insert(id, "n" + std::to_string(id)));
    mine.SetIndexName("ById");
    ASSERT_TRUE(mine.LockTable(QUVLockRead, QUVLockOneTry));
    mine.SetToBegin();
    do {
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
    } while (mine.Int(0) != 20);
    const auto edit = [&](std::int32_t id, const std::string& text) {
        ASSERT_TRUE(writer.Find(id));
        ASSERT_EQ(0, writer.Edit());
        writer.SetText(1, text);
        writer.PostRecord(false);
        ASSERT_EQ(0, writer.LastResult);
    };
    const auto remove = [&](std::int32_t id) {
        ASSERT_TRUE(writer.Find(id));
        writer.DeleteRecord();
        ASSERT_EQ(0, writer.LastResult);
    };
    const struct {
        const char* Step;
        std::vector<std::string> Other;     // the other process's commands, with the lock let go
        std::function<void()> Own;          // this session's change under the lock, or none
        std::int32_t Next;                  // ID read next; 0: none
        const char* Name;                   // its name
    } steps[] = {
        {"read on with no change", {}, nullptr, 30, "n30"},
        {"the other process inserted after the current record", {"tinsert 35 n35"}, nullptr, 35, "n35"},
        {"the other process changed the next record", {"tedit 40", "tpost changed"}, nullptr, 40, "changed"},
        {"the other process deleted the next record", {"tdelete 50"}, nullptr, 60, "n60"},
        {"this session inserted after the current record", {}, [&] { ASSERT_EQ(0, writer.Insert(65, "n65")); },
         65, "n65"},
        {"this session changed the next record", {}, [&] { edit(70, "seventy"); }, 70, "seventy"},
        {"this session deleted the next record", {}, [&] { remove(80); }, 90, "n90"},
        {"this session inserted and rolled back", {},
         [&] {
             store.Connection->StartTransaction();
             ASSERT_EQ(0, writer.Insert(95, "n95"));
             store.Connection->Rollback();
         },
         0, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        if (!step.Other.empty()) {
            ASSERT_NO_FATAL_FAILURE(OtherWithReadLockLetGo(mine, step.Other));
        }
        if (step.Own) step.Own();
        if (step.Next == 0) {
            EXPECT_EQ(QUVRecordAfterLast, mine.GetRecord(QUVNavigateNext));
            continue;
        }
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
        EXPECT_EQ(step.Next, mine.Int(0));
        EXPECT_EQ(step.Name, mine.Text(1));
    }
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 10, 20, 30, 35, 40, 60, 65, 70, 90}), mine.Ids());
    ASSERT_TRUE(mine.UnlockTable(QUVLockRead, false));
    EXPECT_EQ("ok 11", helper.Call("tcount"));
}

// A cursor reading on under a held read lock reaches, some reads after the
// lock was let go for the other process, a record page it read before that
// process changed a record on it: the record is read as it is now. Each
// change lies on a later page than the first read after it, which is the
// one that checks the table again.
TEST_F(LocalCursorProcesses, ReadingOnUnderAHeldReadLockRereadsALaterPageTheOtherProcessChanged) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    TTestLocalCursor& writer = store.Cursor("Staff");
    for (std::int32_t id = 10; id <= 600; ++id) ASSERT_EQ(0, writer.Insert(id, "n" + std::to_string(id)));
    mine.SetIndexName("ById");
    ASSERT_TRUE(mine.LockTable(QUVLockRead, QUVLockOneTry));
    // Every record page read once under the lock.
    mine.SetToBegin();
    while (mine.GetRecord(QUVNavigateNext) == QUVRecordFound) {
    }
    mine.SetToBegin();
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, with the lock let go
        std::int32_t ReadTo;             // read on to the first ID at or past it
        std::int32_t Id;                 // the ID found there
        const char* Name;                // its name
    } steps[] = {
        {"a record changed", {"tedit 300", "tpost changed"}, 300, 300, "changed"},
        {"a record deleted", {"tdelete 451"}, 451, 452, "n452"},
        {"records changed on two later pages", {"tedit 500", "tpost five", "tedit 598", "tpost last"}, 598, 598,
         "last"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        ASSERT_NO_FATAL_FAILURE(OtherWithReadLockLetGo(mine, step.Other));
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
        const std::int32_t firstPage = mine.RecordId.PageNo;
        while (mine.Int(0) < step.ReadTo) ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
        EXPECT_NE(firstPage, mine.RecordId.PageNo) << "the change lies on a page reached later";
        EXPECT_EQ(step.Id, mine.Int(0));
        EXPECT_EQ(step.Name, mine.Text(1));
    }
    ASSERT_TRUE(mine.UnlockTable(QUVLockRead, false));
    ASSERT_TRUE(mine.Find(500));
    EXPECT_EQ("five", mine.Text(1));
}

// The same through a temporary index (names descending): each read on
// follows the index brought up to the changes made since the read before.
TEST_F(LocalCursorProcesses, ReadingOnThroughATemporaryIndexUnderAHeldReadLockFollowsEveryChange) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    TTestLocalCursor& writer = store.Cursor("Staff");
    for (std::int32_t id = 10; id <= 90; id += 10) ASSERT_EQ(0, writer.Insert(id, "n" + std::to_string(id)));
    std::string name;
    bool created = false;
    mine.GetIndexForFields({"Name"}, {"DESC"}, {""}, name, created);
    ASSERT_TRUE(created);
    mine.SetIndexName(name);
    ASSERT_TRUE(mine.LockTable(QUVLockRead, QUVLockOneTry));
    mine.SetToBegin();
    do {
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
    } while (mine.Text(1) != "n80");
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, with the lock let go
        std::function<void()> Own;       // this session's change under the lock, or none
        const char* Next;                // name read next
    } steps[] = {
        {"read on with no change", {}, nullptr, "n70"},
        {"this session inserted a name next in order", {}, [&] { ASSERT_EQ(0, writer.Insert(65, "n65")); }, "n65"},
        {"this session renamed the next record to the end of the order", {},
         [&] {
             ASSERT_TRUE(writer.Find(60));
             ASSERT_EQ(0, writer.Edit());
             writer.SetText(1, "a60");
             writer.PostRecord(false);
             ASSERT_EQ(0, writer.LastResult);
         },
         "n50"},
        {"the other process inserted a name next in order", {"tinsert 45 n45"}, nullptr, "n45"},
        {"read on with no change again", {}, nullptr, "n40"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        if (!step.Other.empty()) {
            ASSERT_NO_FATAL_FAILURE(OtherWithReadLockLetGo(mine, step.Other));
        }
        if (step.Own) step.Own();
        ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
        EXPECT_EQ(step.Next, mine.Text(1));
    }
    ASSERT_TRUE(mine.UnlockTable(QUVLockRead, false));
}

// A key search through a temporary index (as a join's inner lookup makes
// one and searches it) after the other process inserted, changed or deleted
// records finds the records as they are then, with no read in between.
TEST_F(LocalCursorProcesses, AKeySearchThroughATemporaryIndexFollowsWhatTheOtherProcessDid) {
    TTestLocalCursor& mine = store.Cursor("Staff");
    std::string name;
    bool created = false;
    mine.GetIndexForFields({"Name"}, {"DESC"}, {""}, name, created);
    ASSERT_TRUE(created);
    mine.SetIndexName(name);
    ASSERT_EQ((std::vector<std::int32_t>{1, 2}), mine.Ids());
    std::uint8_t* key = mine.AllocKeyBuffer();
    std::int32_t keyFields = 1;
    // The ID of the record the search for `text` finds; 0: none.
    const auto search = [&](const std::string& text) {
        mine.InitRecordBuffer(key);
        std::swap(mine.CurrentRecord, key);
        mine.SetText(1, text);
        std::swap(mine.CurrentRecord, key);
        mine.SearchKey = key;
        mine.SearchKeyFieldCount = &keyFields;
        const bool found = mine.FindKeyInTable(QUVConditionEqual);
        mine.SearchKey = nullptr;
        mine.SearchKeyFieldCount = nullptr;
        if (!found) return 0;
        EXPECT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateCurrent));
        return mine.Int(0).value_or(-1);
    };
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands
        const char* Sought;
        std::int32_t Found;  // 0: none
    } steps[] = {
        {"a record inserted", {"tinsert 3 Carl"}, "Carl", 3},
        {"a record changed, sought by its old key", {"tedit 2", "tpost Abe"}, "Adam", 0},
        {"a record changed, sought by its new key", {"tedit 3", "tpost Cid"}, "Cid", 3},
        {"a record deleted", {"tdelete 1"}, "Dora", 0},
        {"nothing", {}, "Abe", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        EXPECT_EQ(step.Found, search(step.Sought));
    }
    mine.FreeRecordBuffer(key);
    EXPECT_EQ((std::vector<std::int32_t>{3, 2}), mine.Ids());
}

} // namespace
