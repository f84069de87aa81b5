/*
 * Drives tables through their cursors and checks what they deliver: navigation from both ends,
 * record numbers, searches, sort orders and the bitmap kept for a filter. Tables come from the
 * fixture, and records go into slots in the order of insertion, so expected orders can be worked
 * out by hand from the A and B values. Counts and reads are repeated after a change by the same or
 * another cursor, because that is where a stale bitmap would show. Tests that empty a table make
 * three calls in a row: EmptyTable, EmptyRecords and Commit.
 */
#include <gtest/gtest.h>

#include "EngineError.h"
#include "QUVScanConditions.h"
#include "QUVTableFixture.h"

namespace {

class TableData : public TTableFixture {
protected:
    // A = 1..10 in slots 0..9, B = A mod 3; index ByB on B (not unique) and ByA on A.
    TTableCursor& Ten(const std::string& name = "T") {
        // B = 0 holds for A = 3, 6, 9, B = 1 for 1, 4, 7, 10 and B = 2 for 2, 5, 8. ByB therefore
        // has runs of equal keys, and the tests below rely on slot order within such a run.
        TTableCursor& cursor = Create({"A", "B"}, {{"ByB", {"B"}}, {"ByA", {"A"}, true}}, {}, name);
        for (std::int32_t a = 1; a <= 10; ++a) Insert(cursor, {a, a % 3});
        return cursor;
    }
};

// Reading the current record also reports the end here, not a missing record, and selecting an
// index makes no difference.
TEST_F(TableData, AnEmptyTableIsAfterTheLastRecordInEveryMode) {
    TTableCursor& cursor = Create({"A"}, {{"ByA", {"A"}}});
    for (std::uint8_t mode : {QUVNavigateCurrent, QUVNavigateNext, QUVNavigatePrior})
        for (const char* index : {"", "ByA"}) {
            cursor.SetIndexName(index);
            EXPECT_EQ(cursor.GetRecord(mode), QUVRecordAfterLast);
        }
}

TEST_F(TableData, FilteredNavigationFromEitherEndInEveryOrder) {
    TTableCursor& cursor = Ten();
    cursor.SetFilter("B = 1", false, false);
    // Physical order, then by ByB (equal keys by slot), then by ByA.
    const std::vector<std::int32_t> forward{1, 4, 7, 10};
    // One expected list serves all three orders: the filter leaves a single value of B, so ByB
    // falls back to slot order, and slots were filled by rising A.
    for (const char* index : {"", "ByB", "ByA"}) {
        SCOPED_TRACE(index);
        cursor.SetIndexName(index);
        // Drops the bitmap so that each order starts without one left from the round before.
        cursor.InvalidateFilterBitmap();
        EXPECT_EQ(Read(cursor), forward);
        EXPECT_EQ(Read(cursor, 0, true), std::vector<std::int32_t>(forward.rbegin(), forward.rend()));
        EXPECT_EQ(cursor.GetRecordCount(), 4);
        // Nothing lies before the beginning or after the end.
        cursor.SetToBegin();
        EXPECT_EQ(cursor.GetRecord(QUVNavigatePrior), QUVRecordBeforeFirst);
        cursor.SetToEnd();
        EXPECT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordAfterLast);
    }
    // The current record of a filtered cursor that fails the filter reads as missing.
    cursor.SetIndexName("");
    // The filter has to be off for this move, so that the cursor can come to rest on A = 1, whose
    // B is 1. The filter B = 2 set afterwards then rejects the record under the cursor.
    cursor.ClearFilter();
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
    cursor.SetFilter("B = 2", false, false);
    EXPECT_EQ(cursor.GetRecord(QUVNavigateCurrent), QUVRecordMissing);
}

TEST_F(TableData, RecordNumbersInEveryCombinationOfIndexAndFilter) {
    TTableCursor& cursor = Ten();
    struct TCase {
        const char* index;
        const char* filter;
        std::vector<std::int32_t> order;  // A of records 1, 2, ...
    };
    // The ByB rows list B = 0 first, then 1, then 2. With A > 4 the first group 3, 6, 9 shrinks to
    // 6, 9, the second to 7, 10 and the third to 5, 8; record numbers count only what is left.
    const TCase cases[] = {{"", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                           {"ByB", "", {3, 6, 9, 1, 4, 7, 10, 2, 5, 8}},
                           {"", "A > 4", {5, 6, 7, 8, 9, 10}},
                           {"ByB", "A > 4", {6, 9, 7, 10, 5, 8}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " / " + c.filter);
        cursor.SetIndexName(c.index);
        if (*c.filter)
            cursor.SetFilter(c.filter, false, false);
        else
            cursor.ClearFilter();
        const auto n = static_cast<std::int64_t>(c.order.size());
        EXPECT_EQ(cursor.GetRecordCount(), n);
        for (std::int64_t recNo = 1; recNo <= n; ++recNo) {
            // Goes to the number and back again: the record read must be the one at that place in
            // the order, and GetRecNo must return the number that was set. With ByB and A > 4,
            // number 3 is A = 7.
            cursor.SetRecNo(recNo);
            ASSERT_EQ(cursor.GetRecord(QUVNavigateCurrent), QUVRecordFound);
            EXPECT_EQ(cursor.Int(0), c.order[static_cast<std::size_t>(recNo - 1)]);
            EXPECT_EQ(cursor.GetRecNo(), recNo);
        }
        // Past either end: the record at that end.
        cursor.SetRecNo(n + 5);
        ASSERT_EQ(cursor.GetRecord(QUVNavigateCurrent), QUVRecordFound);
        EXPECT_EQ(cursor.Int(0), c.order.back());
        cursor.SetRecNo(0);
        ASSERT_EQ(cursor.GetRecord(QUVNavigateCurrent), QUVRecordFound);
        EXPECT_EQ(cursor.Int(0), c.order.front());
        // Neither end is a record, so there is no number to report and -1 stands for that.
        cursor.SetToBegin();
        EXPECT_EQ(cursor.GetRecNo(), -1);
        cursor.SetToEnd();
        EXPECT_EQ(cursor.GetRecNo(), -1);
    }
}

TEST_F(TableData, ACursorMovesOnFromARecordAnotherCursorDeleted) {
    for (const std::string index : {"ByA", ""}) {
        SCOPED_TRACE(index.empty() ? "physical order" : index);
        // Each round gets a table of its own name, so the second starts with ten records again and
        // not with what the first one left.
        TTableCursor& cursor = Ten("T" + index);
        TTableCursor& other = Open("T" + index);
        cursor.SetIndexName(index);
        // The assertions inside return from the lambda only; the test itself runs on after such a
        // failure.
        auto deleteA = [&](std::int32_t a) {
            ASSERT_TRUE(other.LocateText("A = " + std::to_string(a)));
            other.DeleteRecord();
            ASSERT_EQ(other.LastResult, 0);
        };
        ASSERT_TRUE(cursor.LocateText("A = 5"));
        deleteA(5);
        // The cursor keeps its place although the record is gone: reading the current record
        // reports it missing, while a move still starts from where A = 5 was and reaches 6.
        EXPECT_EQ(cursor.GetRecord(QUVNavigateCurrent), QUVRecordMissing);
        ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
        EXPECT_EQ(cursor.Int(0), 6);
        deleteA(6);
        // Steps back from the deleted 6. Record 5 went earlier, so the next live one in that
        // direction is 4.
        ASSERT_EQ(cursor.GetRecord(QUVNavigatePrior), QUVRecordFound);
        EXPECT_EQ(cursor.Int(0), 4);
    }
}

TEST_F(TableData, SetRecNoInAnEmptySetLeavesTheCursorWhereItWas) {
    TTableCursor& cursor = Ten();
    cursor.SetToBegin();
    // No record has A above 100, so there is no first or last record to which the number 3 could
    // be clamped.
    cursor.SetFilter("A > 100", false, false);
    cursor.SetRecNo(3);
    EXPECT_TRUE(cursor.Bof);
    EXPECT_EQ(cursor.GetRecNo(), -1);
}

TEST_F(TableData, ABitmapByOrdinalsTakesNewRecordsWithoutARebuild) {
    TTableCursor& cursor = Ten();
    // No index answers "<>", so every record read is tested by the filter.
    cursor.SetFilter("A <> 5", false, false);
    EXPECT_EQ(cursor.GetRecordCount(), 9);
    // The evaluation counter exists only in the test expression. With another class behind the
    // filter the cast gives null, and the rest of the test is skipped.
    auto* counted = dynamic_cast<TTestExpression*>(cursor.FilterExpression.get());
    if (!counted) GTEST_SKIP() << "counts the evaluations of the test expression";
    TTestExpression& filter = *counted;
    // Read after the first count, so the cost of building the bitmap is already included and later
    // differences show only additional tests.
    const std::int32_t evaluations = filter.Evaluations();
    Insert(cursor, {20, 0});
    Insert(cursor, {5, 0});
    EXPECT_EQ(cursor.GetRecordCount(), 10);
    // Only the two new records were tested.
    EXPECT_EQ(filter.Evaluations(), evaluations + 2);
    auto& bitmap = static_cast<TQUVRecordBitmap&>(*cursor.FilterBitmap);
    EXPECT_TRUE(bitmap.Built);
    // The ten records of Ten fill slots 0 to 9, so A = 20 went into slot 10 and passes the filter.
    EXPECT_TRUE(bitmap.Bits.GetBit(10));
    EXPECT_EQ(bitmap.Bits.BitCount(), 11);
    ASSERT_TRUE(cursor.LocateText("A = 20"));
    cursor.DeleteRecord();
    // A new starting value, because locating and deleting may evaluate the filter as well. Only
    // the count that follows has to manage without it.
    const std::int32_t afterDelete = filter.Evaluations();
    EXPECT_EQ(cursor.GetRecordCount(), 9);
    EXPECT_EQ(filter.Evaluations(), afterDelete);
}

TEST_F(TableData, ABitmapByIndexPositionsIsRebuiltAfterAChange) {
    TTableCursor& cursor = Ten();
    cursor.SetIndexName("ByB");
    cursor.SetFilter("A > 4", false, false);
    EXPECT_EQ(cursor.GetRecordCount(), 6);
    auto& bitmap = static_cast<TQUVRecordBitmap&>(*cursor.FilterBitmap);
    // With an index selected the bits stand for places in the index, not for slots. The new record
    // {20, 0} sorts behind A = 9 and moves the entries after it up by one, so the old bits no
    // longer fit.
    EXPECT_TRUE(bitmap.KeyedByIndex);
    Insert(cursor, {20, 0});
    EXPECT_FALSE(bitmap.Built);
    // Counting is what builds the bitmap again: it was marked as not built just before and is
    // built just after.
    EXPECT_EQ(cursor.GetRecordCount(), 7);
    EXPECT_TRUE(bitmap.Built);
    EXPECT_EQ(Read(cursor), (std::vector<std::int32_t>{6, 9, 20, 7, 10, 5, 8}));
}

TEST_F(TableData, AnotherCursorsChangeOutdatesABuiltBitmap) {
    TTableCursor& cursor = Ten();
    cursor.SetFilter("A > 4", false, false);
    EXPECT_EQ(cursor.GetRecordCount(), 6);
    // The record goes in through a second cursor, so the first has to notice the change from the
    // table itself. A = 30 passes the filter, which makes 6 into 7.
    TTableCursor& other = Open();
    Insert(other, {30, 1});
    EXPECT_EQ(cursor.GetRecordCount(), 7);
}

// Emptying sets the change counter to 0: refilled with other records until
// the counter is back where it was, the table's bitmap is still outdated.
TEST_F(TableData, ABitmapIsOutdatedAfterTheTableWasEmptiedAndRefilledToTheSameCounter) {
    TTableCursor& cursor = Ten();
    cursor.SetFilter("A > 4", false, false);
    EXPECT_EQ(cursor.GetRecordCount(), 6);
    TTableCursor& other = Open();
    const std::int32_t counter = Table(cursor).Records().ChangeCounter;
    other.Table->EmptyTable(&other);
    Table(other).Records().EmptyRecords(0);
    Table(other).Commit(other);
    for (std::int32_t a = 11; a <= 20; ++a) Insert(other, {a, 0});
    // A precondition of the test: with different counters it would not show that something besides
    // the counter is compared. A bitmap taken as current would still count 6, whereas all of 11 to
    // 20 pass A > 4.
    ASSERT_EQ(counter, Table(cursor).Records().ChangeCounter);
    EXPECT_EQ(cursor.GetRecordCount(), 10);
}

TEST_F(TableData, LocateAndFindKeyMoveOnlyWhenTheyFindARecord) {
    TTableCursor& cursor = Ten();
    cursor.SetRecNo(2);
    // Record number 2 without an index is A = 2. The failed search must leave exactly this
    // position behind.
    const TQUVRecordId at = cursor.RecordId;
    EXPECT_FALSE(cursor.LocateText("A = 99"));
    EXPECT_EQ(cursor.RecordId, at);
    EXPECT_FALSE(cursor.Bof);
    ASSERT_TRUE(cursor.LocateText("A = 7"));
    EXPECT_EQ(cursor.Int(0), 7);
    EXPECT_EQ(cursor.RecordId.PageNo, 6);
    EXPECT_EQ(EngineErrorCode([&] { cursor.Table->LocateRecord(cursor, nullptr); }), 10272);

    // The cursor allocates the search key and also frees it at the end. SearchKey is set to null
    // before that, so that the cursor does not keep a pointer to freed memory.
    std::uint8_t* key = cursor.AllocKeyBuffer();
    std::int32_t keyFields = 1;
    cursor.SearchKey = key;
    cursor.SearchKeyFieldCount = &keyFields;
    auto findA = [&](std::int32_t a, std::uint8_t op) {
        // The key is built like a record: reset first, then field 0 marked as not null, then its
        // value stored at the field's offset.
        cursor.InitRecordBuffer(key);
        QUVSetNullBit(false, 0, key);
        rtl::StoreI32(key, static_cast<std::size_t>(cursor.FieldDefs.GetItem(0).MemoryOffset), a);
        return cursor.FindKeyInTable(op);
    };
    // Searching by key needs an index; in physical order the call is refused with an error.
    EXPECT_EQ(EngineErrorCode([&] { findA(3, QUVConditionEqual); }), 20258);
    cursor.SetIndexName("ByA");
    ASSERT_TRUE(findA(3, QUVConditionGreaterOrEqual));
    EXPECT_EQ(cursor.RecordId.PageNo, 2);
    // The first key above 4 is A = 5 in slot 4. The search for 11 or more then finds nothing and
    // leaves the cursor there.
    EXPECT_TRUE(findA(4, QUVConditionGreater));
    EXPECT_EQ(cursor.RecordId.PageNo, 4);
    EXPECT_FALSE(findA(11, QUVConditionGreaterOrEqual));
    EXPECT_EQ(cursor.RecordId.PageNo, 4);
    cursor.SearchKey = nullptr;
    cursor.FreeRecordBuffer(key);
}

TEST_F(TableData, MovingOnInASortOrderPassesOverRecordsThatRepeatTheSortValues) {
    TTableCursor& cursor = Create({"A", "B", "C"});
    // C numbers the records, so the result shows which one of several equal (A, B) pairs was
    // delivered. The pairs group as 1, 2 then 3, 5 then 4, 6 then 7: forward the first of each
    // group appears, backward the last.
    const TValues records[] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 1, 4}, {1, 2, 5}, {2, 1, 6}, {2, 2, 7}};
    for (const TValues& r : records) Insert(cursor, r);
    cursor.SetSortOrder({"A", "B"}, {"", ""}, {"", ""});
    EXPECT_EQ(Read(cursor, 2), (std::vector<std::int32_t>{1, 3, 4, 7}));
    EXPECT_EQ(Read(cursor, 2, true), (std::vector<std::int32_t>{7, 6, 5, 2}));
}

TEST_F(TableData, DefinitionChangesAreRefusedWhileTheyWouldHarmOpenCursors) {
    TTableCursor& cursor = Ten();
    TQUVTableData& table = *cursor.Table;
    EXPECT_EQ(CatchEngineError([&] { table.DeleteTable(nullptr, false); }).Message,
              "Cannot delete table 'T'. Table is open by another dataset - Native error: 20017");
    // The same call passes with the second argument true, although the cursor is still open.
    EXPECT_NO_THROW(table.DeleteTable(nullptr, true));
    EXPECT_EQ(CatchEngineError([&] { table.RenameTable("U", nullptr); }).Message,
              "Cannot rename table 'T'. Table is open by another dataset - Native error: 10150");
    TTestDatabaseData empty;
    TSlotTableData bare(empty);
    bare.FieldManager = std::make_unique<TQUVBaseFieldManager>(&bare);
    EXPECT_EQ(EngineErrorCode([&] { bare.GetRecordBufferSize(); }), 10131);
    EXPECT_EQ(EngineErrorCode([] { TQUVRecordBitmap bitmap(nullptr); }), 10425);
    TQUVNavigationRequest request;
    EXPECT_EQ(EngineErrorCode([&] { bare.ReadRecord(0, request, 0, nullptr); }), 10015);
    // The managers are added one at a time, because ReadRecord stops at the first thing it lacks:
    // each addition brings the next error to light.
    bare.RecordManager = std::make_unique<TSlotRecordManager>(4);
    EXPECT_EQ(EngineErrorCode([&] { bare.ReadRecord(0, request, 0, nullptr); }), 10016);
    bare.IndexManager = std::make_unique<TQUVBaseIndexManager>(&bare, nullptr);
    EXPECT_EQ(EngineErrorCode([&] { bare.ReadRecord(0, request, 0, nullptr); }), 10380);
}

TEST_F(TableData, EmptyingATableEmptiesItsIndexesAndResetsItsCounters) {
    TTableCursor& cursor = Ten();
    cursor.Table->EmptyTable(&cursor);
    Table(cursor).Records().EmptyRecords(0);
    Table(cursor).Commit(cursor);
    EXPECT_TRUE(IndexOrder(cursor, "ByA").empty());
    Insert(cursor, {5, 5});
    // Slot 0 shows that the slots start over; without the reset the record would follow the ten
    // old ones into slot 10.
    EXPECT_EQ(IndexOrder(cursor, "ByA"), (std::vector<std::int32_t>{0}));
}

// An index whose tree spread over many pages is emptied with the table and
// filled again, more than once: each time it orders exactly the new records.
TEST_F(TableData, AnIndexOfManyPagesEmptiedAndRefilledOrdersOnlyTheNewRecords) {
    TTableCursor& cursor = Create({"A", "B"}, {{"ByB", {"B"}}, {"ByA", {"A"}, true}});
    const struct {
        std::int32_t Count;
        std::int32_t Step;  // A runs down from Count * Step by Step; B = A mod 7
    } fills[] = {{3000, 1}, {5, 3}, {0, 1}, {2000, 2}};
    for (const auto& fill : fills) {
        SCOPED_TRACE(fill.Count);
        // Runs before each fill, the first included, so emptying a table that has no records yet
        // is covered too.
        cursor.Table->EmptyTable(&cursor);
        Table(cursor).Records().EmptyRecords(0);
        Table(cursor).Commit(cursor);
        // A falls while slots rise, so ByA must run against slot order. For {5, 3} A is 15, 12, 9,
        // 6, 3: ByA gives slots 4, 3, 2, 1, 0, and ByB, with B = 1, 5, 2, 6, 3, gives 0, 2, 4, 1,
        // 3.
        for (std::int32_t n = fill.Count; n >= 1; --n) Insert(cursor, {n * fill.Step, n * fill.Step % 7});
        EXPECT_EQ(ExpectedOrder(cursor, {0}), IndexOrder(cursor, "ByA"));
        EXPECT_EQ(ExpectedOrder(cursor, {1}), IndexOrder(cursor, "ByB"));
        // The comparisons above would also agree if old records had survived in both the table and
        // the index; the number of entries rules that out.
        EXPECT_EQ(static_cast<std::size_t>(fill.Count), IndexOrder(cursor, "ByA").size());
    }
}

} // namespace
