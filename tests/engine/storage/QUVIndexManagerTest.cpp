#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineError.h"
#include "QUVScanConditions.h"
#include "QUVTableFixture.h"

namespace {

class IndexManager : public TTableFixture {
protected:
    // A (unique), B and C; index ByA on A, ByBC on B, C.
    TTableCursor& Table3() {
        return Create({"A", "B", "C"}, {{"ByA", {"A"}, true}, {"ByBC", {"B", "C"}}});
    }

    void ExpectIndexesAgree(TTableCursor& cursor) {
        EXPECT_EQ(IndexOrder(cursor, "ByA"), ExpectedOrder(cursor, {0}));
        EXPECT_EQ(IndexOrder(cursor, "ByBC"), ExpectedOrder(cursor, {1, 2}));
    }

    // Every record in physical order and both index orders, to compare a
    // table before and after a failed change.
    std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>, std::vector<std::int32_t>, std::int64_t>
    State(TTableCursor& cursor) {
        return {Read(cursor, 0), IndexOrder(cursor, "ByA"), IndexOrder(cursor, "ByBC"),
                Table(cursor).Records().RecordCount};
    }

    bool Locate(TTableCursor& cursor, std::int32_t a) { return cursor.LocateText("A = " + std::to_string(a)); }
};

TEST_F(IndexManager, InsertUpdateAndDeleteKeepEveryIndexInStepWithTheTable) {
    TTableCursor& cursor = Table3();
    // Record i has A = 17 i mod 41 (all distinct); some get a new A and B or
    // a Null B later, some are deleted.
    auto a = [](std::int32_t i) { return (i * 17) % 41; };
    for (std::int32_t i = 0; i < 40; ++i) {
        Insert(cursor, {a(i), i % 5, (i * 7) % 3});
        if (i % 9 == 4) {
            ASSERT_TRUE(Locate(cursor, a(i - 1)));
            cursor.BeginEdit();
            cursor.SetInt(0, 100 + i);
            cursor.SetInt(1, i % 2 ? std::optional<std::int32_t>() : std::optional<std::int32_t>(i));
            cursor.PostRecord(false);
            ASSERT_EQ(cursor.LastResult, 0);
        }
        if (i % 7 == 6) {
            ASSERT_TRUE(Locate(cursor, a(i - 2)));
            cursor.DeleteRecord();
            ASSERT_EQ(cursor.LastResult, 0);
        }
        ExpectIndexesAgree(cursor);
    }
    // Every change moved each definition's counter with the table's.
    for (std::int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(cursor.Table->IndexManager->IndexDefs.GetIndexDef(i).ChangeCounter,
                  Table(cursor).Records().ChangeCounter);
}

TEST_F(IndexManager, AChangeThatFailsHalfwayLeavesTableAndIndexesAsTheyWere) {
    struct TCase {
        const char* change;
        std::int32_t failAt;  // entry operations before the failing one
    };
    // Insert: one entry per index. Update: old keys out, then new keys in.
    // Delete: one entry per index.
    const TCase cases[] = {{"insert", 0}, {"insert", 1}, {"update", 0}, {"update", 1}, {"update", 2},
                           {"update", 3}, {"delete", 0}, {"delete", 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " failing at entry operation " + std::to_string(c.failAt));
        TTableCursor& cursor = Create({"A", "B", "C"}, {{"ByA", {"A"}, true}, {"ByBC", {"B", "C"}}}, {},
                                      std::string("T") + c.change + std::to_string(c.failAt));
        for (std::int32_t i = 0; i < 6; ++i) Insert(cursor, {i, 10 - i, i % 2});
        const auto before = State(cursor);
        ASSERT_TRUE(Locate(cursor, 3));
        TIndexFaults& faults = Table(cursor).Faults;
        faults.Calls = 0;
        faults.FailAt = c.failAt;
        const std::string change = c.change;
        const std::int32_t code = EngineErrorCode([&] {
            if (change == "insert") {
                Insert(cursor, {20, 1, 1});
            } else if (change == "update") {
                cursor.BeginEdit();
                cursor.SetInt(0, 30);
                cursor.SetInt(1, 0);
                cursor.PostRecord(false);
            } else {
                cursor.DeleteRecord();
            }
        });
        faults.FailAt = -1;
        EXPECT_EQ(code, 99001);
        EXPECT_EQ(State(cursor), before);
        ExpectIndexesAgree(cursor);
        // The next change of the same kind succeeds.
        ASSERT_TRUE(Locate(cursor, 3));
        cursor.BeginEdit();
        cursor.SetInt(0, 31);
        cursor.PostRecord(false);
        ExpectIndexesAgree(cursor);
        CloseCursor(cursor);
    }
}

TEST_F(IndexManager, SessionsShareATemporaryIndexForAnOrderNoIndexServes) {
    TTableCursor& first = Table3();
    for (std::int32_t i = 0; i < 5; ++i) Insert(first, {i, i % 2, 4 - i});
    TTableCursor& second = Open();
    std::string name1, name2;
    bool created1 = false, created2 = true;
    first.GetIndexForFields({"C"}, {""}, {""}, name1, created1);
    second.GetIndexForFields({"C"}, {""}, {""}, name2, created2);
    EXPECT_TRUE(created1);
    EXPECT_FALSE(created2);
    EXPECT_EQ(name1, name2);
    EXPECT_EQ(name1.rfind("TEMPORARY_INDEX_", 0), 0u);
    const TQUVIndexDef* index = first.Table->IndexManager->IndexDefs.FindByName(name1);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Temporary, 255);
    EXPECT_EQ(index->SessionId, Session.SessionId);
    EXPECT_EQ(IndexOrder(first, name1), ExpectedOrder(first, {2}));
    // An order an index serves makes nothing new.
    first.GetIndexForFields({"A"}, {""}, {""}, name1, created1);
    EXPECT_FALSE(created1);
    EXPECT_EQ(name1, "ByA");
}

TEST_F(IndexManager, TemporaryIndexesThatFellBehindAreRebuiltOnce) {
    TTableCursor& cursor = Table3();
    for (std::int32_t i = 0; i < 5; ++i) Insert(cursor, {i, 0, 10 - i});
    TQUVBaseIndexManager& indexes = *cursor.Table->IndexManager;
    // Asked first while the table has no temporary index: the one made next is still looked at.
    EXPECT_FALSE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    std::string name;
    bool created = false;
    cursor.GetIndexForFields({"C"}, {""}, {""}, name, created);
    EXPECT_FALSE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    // Records change behind the index manager's back, as another process
    // or a rollback would change them.
    TSlotRecordManager& records = Table(cursor).Records();
    std::vector<std::uint8_t> record = *records.Slots[0];
    rtl::StoreI32(record.data(), static_cast<std::size_t>(cursor.FieldDefs.GetItem(2).MemoryOffset), 99);
    TQUVRecordId id;
    records.InsertRecord(0, record.data(), id);
    records.DeleteRecord(0, TQUVRecordId{1, 0});
    EXPECT_TRUE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    EXPECT_FALSE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    // A counter stamp renewed at the same change counter (the table emptied
    // and filled again up to it) outdates the index as well.
    records.RenewCounterStamp();
    EXPECT_TRUE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    EXPECT_FALSE(indexes.RebuildOutdatedTemporaryIndexes(cursor));
    Table(cursor).Commit(cursor);
    EXPECT_EQ(IndexOrder(cursor, name), ExpectedOrder(cursor, {2}));
    EXPECT_EQ(indexes.IndexDefs.FindByName(name)->ChangeCounter, records.ChangeCounter);
}

TEST_F(IndexManager, ReadingOnInIndexOrderTrustsTheKeptPlaceOnlyWhileTheTableStands) {
    // A = 0, 2, 4, 6, 8 in slots 0 .. 4. The cursor reads in ByA order up
    // to A = `from`, a second cursor changes the table, then the first reads
    // on to the end, where its buffer holds the last record read as stored.
    // The record as the cursor read it gives its place: the first step reads
    // only the record it finds.
    struct Case {
        const char* change;
        std::int32_t from;
        std::function<void(TTableCursor& cursor, TTableCursor& other)> apply;
        std::int64_t reads;              // records read for the first step
        std::vector<std::int32_t> rest;  // A of every record read on
        std::int32_t last;               // A in the buffer at the end
    };
    const Case cases[] = {
        {"nothing: the kept place serves without reading the current record", 2, [](TTableCursor&, TTableCursor&) {},
         1, {4, 6, 8}, 8},
        {"the current record deleted: read on from its key", 2,
         [this](TTableCursor&, TTableCursor& other) {
             ASSERT_TRUE(Locate(other, 2));
             other.DeleteRecord();
         },
         1, {4, 6, 8}, 8},
        {"a record inserted after the current one in its leaf", 2,
         [this](TTableCursor&, TTableCursor& other) { Insert(other, {3, 0, 0}); }, 1, {3, 4, 6, 8}, 8},
        {"the table emptied and filled again up to the same change counter", 2,
         [this](TTableCursor&, TTableCursor& other) {
             TSlotRecordManager& records = Table(other).Records();
             const std::int32_t counter = records.ChangeCounter;
             records.EmptyRecords(0);
             other.EmptyTable();
             // The cursor's slot now holds A = 26: it reads on from A = 2,
             // where the record it read stood.
             for (std::int32_t a = 28; a >= 20; a -= 2) Insert(other, {a, 0, 0});
             ASSERT_EQ(records.ChangeCounter, counter);
         },
         1, {20, 22, 24, 26, 28}, 28},
        {"none: past the last record the buffer is read again", 8,
         [](TTableCursor& cursor, TTableCursor&) { cursor.SetInt(0, 99); }, 1, {}, 8},
    };
    std::int32_t tableNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string name = "T" + std::to_string(++tableNo);
        TTableCursor& cursor = Create({"A", "B", "C"}, {{"ByA", {"A"}, true}}, TQUVConstraintDefs(), name);
        for (std::int32_t a = 0; a < 10; a += 2) Insert(cursor, {a, 0, 0});
        TTableCursor& other = Open(name);
        cursor.SetIndexName("ByA");
        cursor.SetToBegin();
        do {
            ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
        } while (cursor.Int(0) != c.from);
        c.apply(cursor, other);
        TSlotRecordManager& records = Table(cursor).Records();
        records.Reads = 0;
        std::vector<std::int32_t> rest;
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            if (rest.empty()) {
                EXPECT_EQ(records.Reads, c.reads);
            }
            rest.push_back(cursor.Int(0).value_or(-1));
        }
        if (c.rest.empty()) {
            EXPECT_EQ(records.Reads, c.reads);
        }
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(cursor.Int(0), c.last);
        CloseCursor(other);
        CloseCursor(cursor);
    }
}

TEST_F(IndexManager, AnIndexThatCannotBeBuiltLeavesNoDefinition) {
    TTableCursor& cursor = Table3();
    Insert(cursor, {1, 2, 3});
    TQUVIndexDef index;
    index.Name = "ByMissing";
    index.SetColumnsFromLists({"Missing"}, {""}, {""});
    EXPECT_EQ(EngineErrorCode([&] { cursor.AddIndex(index); }), 20043);
    EXPECT_EQ(cursor.Table->IndexManager->IndexDefs.GetCount(), 2);
    EXPECT_EQ(EngineErrorCode([&] { cursor.Table->IndexManager->GetIndex(12345); }), 20018);
}

TEST_F(IndexManager, ARenamedFieldIsRenamedInEveryIndexColumnWhateverItsCase) {
    TTableCursor& cursor = Table3();
    for (std::int32_t i = 0; i < 4; ++i) Insert(cursor, {i, 3 - i, 0});
    TQUVIndexDefs& defs = cursor.Table->IndexManager->IndexDefs;
    defs.GetIndexDef(1).GetColumn(0).FieldName = "b";
    cursor.Table->RenameField("B", "Beta");
    EXPECT_EQ(defs.GetIndexDef(1).GetColumn(0).FieldName, "Beta");
    EXPECT_EQ(defs.GetIndexDef(0).GetColumn(0).FieldName, "A");
    // The renamed index still answers and is still kept up to date.
    cursor.InitFieldDefs();
    Insert(cursor, {9, -1, 0});
    EXPECT_EQ(IndexOrder(cursor, "ByBC"), ExpectedOrder(cursor, {1, 2}));

    EXPECT_EQ(EngineErrorCode([&] { cursor.Table->RenameField("Gamma", "Delta"); }), 30343);
    EXPECT_EQ(EngineErrorCode([&] { cursor.Table->RenameField("A", "a"); }), 30344);
    EXPECT_EQ(EngineErrorCode([&] { cursor.Table->RenameField("A", "BETA"); }), 30344);
}

} // namespace
