// The local cursor's changes: edits, posts and deletes with their re-read
// compares and result codes, AUTOINC values and defaults, constraints,
// batches, and the multi-user edit and record locks of connections in this
// process (waits counted on a test clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "EngineError.h"
#include "FakeClock.h"
#include "LocalCursorSupport.h"
#include "QUVDiskDatabaseData.h"
#include "QUVTableLockManager.h"
#include "QUVVariant.h"

namespace {

const std::vector<TStaffRow> kStaff = {{1, "Dora", 40}, {2, "Adam", 10}, {3, "Carl", 30}};

class LocalCursorChanges : public ::testing::TestWithParam<TStoreKind> {
protected:
    LocalCursorChanges() { CreateStaff(*store.Connection, kStaff); }

    TTestLocalCursor& Open(TQUVLocalSession& connection) { return store.Cursor("Staff", &connection); }

    TCursorStore store{GetParam()};
};

TEST_P(LocalCursorChanges, EditsAreStoredAndNewRecordsBookmarked) {
    TTestLocalCursor& c = Open(*store.Connection);
    ASSERT_TRUE(c.Find(2));
    ASSERT_EQ(0, c.Edit());
    c.SetText(1, "Adrian");
    c.PostRecord(false);
    ASSERT_EQ(0, c.LastResult);
    ASSERT_EQ(0, c.Insert(4, "Bea"));
    EXPECT_EQ(3, c.CurrentRecord[c.RecordEnd + TQUVRecordId::StoredSize]) << "an inserted record's flag";
    EXPECT_EQ(c.RecordId, TQUVRecordId::Load(c.CurrentRecord + c.RecordEnd));

    TTestLocalCursor& reader = Open(store.Connect());
    reader.SetIndexName("ByName");
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 3, 1}), reader.Ids());
    ASSERT_TRUE(reader.Find(2));
    EXPECT_EQ("Adrian", reader.Text(1));
    ASSERT_TRUE(reader.Find(4));
    reader.DeleteRecord();
    ASSERT_EQ(0, reader.LastResult);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), c.Ids());
}

// Another connection changed or deleted the record after this one read it:
// without multi-user locks the post and the delete still find out.
TEST_P(LocalCursorChanges, ChangesSinceTheReadAreFound) {
    enum class TOther { Updates, Deletes };
    struct TCase {
        TOther Other;
        bool Delete;  // this cursor deletes, else it posts an edit
        std::int32_t Result;
    };
    const TCase cases[] = {{TOther::Updates, false, QUVCursorResultChanged},
                           {TOther::Deletes, false, QUVCursorResultDeleted},
                           {TOther::Updates, true, QUVCursorResultChangedOnDelete},
                           {TOther::Deletes, true, QUVCursorResultDeletedOnDelete}};
    TTestLocalCursor& mine = Open(*store.Connection);
    TTestLocalCursor& other = Open(store.Connect());
    std::int32_t id = 10;
    for (const TCase& t : cases) {
        SCOPED_TRACE(testing::Message() << "case of id " << id);
        ASSERT_EQ(0, mine.Insert(id, "Before"));
        ASSERT_TRUE(mine.Find(id));
        ASSERT_EQ(0, mine.Edit()) << "single-user edits take no lock and do not read again";
        ASSERT_TRUE(other.Find(id));
        if (t.Other == TOther::Updates) {
            ASSERT_EQ(0, other.Edit());
            other.SetText(1, "Theirs");
            other.PostRecord(false);
        } else {
            other.DeleteRecord();
        }
        ASSERT_EQ(0, other.LastResult);
        if (t.Delete) {
            mine.Cancel(false);
            mine.DeleteRecord();
        } else {
            mine.SetText(1, "Mine");
            mine.PostRecord(false);
        }
        EXPECT_EQ(t.Result, mine.LastResult);
        EXPECT_EQ(t.Delete ? "Before" : "Mine", mine.Text(1)) << "the buffer keeps what the user saw or typed";
        mine.Cancel(false);
        if (t.Other == TOther::Updates) {
            ASSERT_TRUE(other.Find(id));
            EXPECT_EQ("Theirs", other.Text(1));
        } else {
            EXPECT_FALSE(other.Find(id));
        }
        ++id;
    }
}

TEST_P(LocalCursorChanges, AFailedCheckStoresNothingAndSaysWhy) {
    TTestLocalCursor& c = Open(*store.Connection);
    ASSERT_TRUE(c.Find(1));
    ASSERT_EQ(0, c.Edit());
    c.SetInt(0, 2);
    EXPECT_FALSE(c.CheckConstraints(false));
    c.PostRecord(false);
    EXPECT_EQ(QUVCursorResultCheckFailed, c.LastResult);
    EXPECT_NE(std::string::npos, c.LastError.find("Duplicate")) << c.LastError;
    c.SetInt(0, 5);
    EXPECT_TRUE(c.CheckConstraints(false));
    c.PostRecord(false);
    EXPECT_EQ(0, c.LastResult);
    EXPECT_TRUE(c.LastError.empty());
    EXPECT_EQ(QUVCursorResultCheckFailed, c.Insert(2, "Twice"));
    EXPECT_EQ((std::vector<std::int32_t>{5, 2, 3}), c.Ids());
}

TEST_P(LocalCursorChanges, NewRecordsTakeAutoincValuesAndDefaults) {
    TQUVFieldDefs fields;
    AddField(fields, "Seq", adtAutoinc);
    AddField(fields, "Name", adtChar, 20).DefaultValue->SetAsString("none");
    AddField(fields, "Score", adtInteger).DefaultValue->SetAsString("2*3");
    fields.CalculateFieldOffsets();
    TTestLocalCursor c(*store.Connection, "Counted");
    c.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    c.Open();
    for (std::int32_t i = 0; i < 2; ++i) {
        c.Append();
        EXPECT_TRUE(QUVGetNullBit(0, c.CurrentRecord));
        EXPECT_EQ("none", c.Text(1));
        EXPECT_EQ(6, c.Int(2)) << "an expression default is evaluated";
        c.PostRecord(true);
        ASSERT_EQ(0, c.LastResult);
    }
    EXPECT_EQ(2, c.GetLastAutoinc(0));
    c.Append();
    c.SetInt(0, 10);
    c.PostRecord(true);
    c.Append();
    c.PostRecord(true);
    EXPECT_EQ(11, c.GetLastAutoinc(0)) << "a given value moves the counter";
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 10, 11}), c.Ids());
}

// A filtered walk keeps its conditions from First; the rows another
// connection inserts and deletes meanwhile are seen by the following Next.
TEST(LocalCursorFilteredWalk, SeesAnotherConnectionsChangesAfterFirst) {
    for (const bool multiUser : {false, true})
        for (const char* index : {"", "ById", "ByName"}) {
            SCOPED_TRACE(testing::Message() << (multiUser ? "multi-user " : "single-user ") << index);
            TCursorStore store(TStoreKind::Disk, multiUser);
            CreateStaff(*store.Connection, kStaff);
            TTestLocalCursor& mine = store.Cursor("Staff");
            TTestLocalCursor& other = store.Cursor("Staff", &store.Connect());
            mine.SetIndexName(index);
            mine.SetFilter("ID >= 2", false, false);
            mine.SetToBegin();
            ASSERT_EQ(QUVRecordFound, mine.GetRecord(QUVNavigateNext));
            ASSERT_EQ(2, mine.Int(0));
            ASSERT_EQ(0, other.Insert(5, "Eve"));
            ASSERT_TRUE(other.Find(3));
            other.DeleteRecord();
            ASSERT_EQ(0, other.LastResult);
            std::vector<std::int32_t> rest;
            while (mine.GetRecord(QUVNavigateNext) == QUVRecordFound) rest.push_back(mine.Int(0).value_or(-1));
            EXPECT_EQ((std::vector<std::int32_t>{5}), rest);
        }
}

// A cursor in an index's order (or a sort order) with a filter reads every
// record of its set once, whatever another cursor of its session deletes
// under it: its current record, and the record after it too. Two records
// share the name "ona", so the order by name tells them apart by record
// alone; a count taken after the delete brings the filter's bitmap up to
// date first. Physical order and no filter read on alike.
TEST(LocalCursorFilteredWalk, ReadsEveryRecordOnceWhateverAnotherCursorDeletes) {
    const std::vector<TStaffRow> rows = {{1, "ona", 10}, {2, "rex", 20}, {3, "mia", 30},
                                         {4, "ona", 40}, {5, "ned", 50}, {6, "pia", 60}};
    struct TOrder {
        const char* Name;
        std::function<void(TTestLocalCursor&)> Set;
        std::vector<std::int32_t> Ids;  // forward
    };
    const TOrder orders[] = {
        {"physical", [](TTestLocalCursor&) {}, {1, 2, 3, 4, 5, 6}},
        {"ById", [](TTestLocalCursor& c) { c.SetIndexName("ById"); }, {1, 2, 3, 4, 5, 6}},
        {"ByName", [](TTestLocalCursor& c) { c.SetIndexName("ByName"); }, {3, 5, 1, 4, 6, 2}},
        {"sorted by score", [](TTestLocalCursor& c) { c.SetSortOrder({"Score"}, {""}, {""}); },
         {1, 2, 3, 4, 5, 6}},
    };
    for (const TStoreKind kind : {TStoreKind::Disk, TStoreKind::Memory})
        for (const TOrder& order : orders)
            // Unfiltered; a filter no index serves; one the index by name serves.
            for (const char* filter : {"", "Score > 0", "Name >= 'm'"})
                for (const bool forward : {true, false})
                    for (const bool counted : {false, true})
                        for (const std::size_t deleted : {1u, 2u}) {
                            SCOPED_TRACE(testing::Message()
                                         << StoreName(kind) << ", " << order.Name << ", filter \"" << filter << "\", "
                                         << (forward ? "forward" : "backward") << (counted ? ", counted" : "")
                                         << ", " << deleted << " deleted");
                            TCursorStore store(kind);
                            CreateStaff(*store.Connection, rows);
                            TTestLocalCursor& mine = store.Cursor("Staff");
                            TTestLocalCursor& other = store.Cursor("Staff");
                            order.Set(mine);
                            if (*filter) mine.SetFilter(filter, false, false);
                            std::vector<std::int32_t> ids = order.Ids;
                            if (!forward) std::reverse(ids.begin(), ids.end());
                            mine.ToStart(!forward);
                            std::vector<std::int32_t> read = mine.Read(!forward, 3);
                            ASSERT_EQ(3u, read.size());
                            // The current record, and with it the one after.
                            for (std::size_t d = 0; d < deleted; ++d) {
                                ASSERT_TRUE(other.Find(ids[2 + d]));
                                other.DeleteRecord();
                                ASSERT_EQ(0, other.LastResult);
                            }
                            if (counted) {
                                EXPECT_EQ(static_cast<std::int64_t>(rows.size() - deleted), mine.GetRecordCount());
                            }
                            const std::vector<std::int32_t> rest = mine.Read(!forward);
                            read.insert(read.end(), rest.begin(), rest.end());
                            ids.erase(ids.begin() + 3, ids.begin() + 2 + static_cast<std::ptrdiff_t>(deleted));
                            EXPECT_EQ(ids, read);
                        }
}

INSTANTIATE_TEST_SUITE_P(Stores, LocalCursorChanges, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return std::string(StoreName(info.param)); });

// A cursor in an index's order goes on from the record it read, by its key
// and record, whatever stands in that record's slot afterwards: another
// cursor deletes the current record, and a new record whose key lies ahead
// of the cursor (9 reading up) or behind it (0) takes its slot. The cursor
// reads on from where the gone record stood, the new record in its turn, with
// or without a filter (one no index serves, one an index serves, its bitmap
// counted first or not), in an ascending and a descending index, both ways.
TEST(LocalCursorIndexOrder, ReadsOnFromTheRecordItReadWhenANewRecordTakesItsSlot) {
    for (const TIndexWalk& walk : IndexWalks()) {
        SCOPED_TRACE(walk);
        TCursorStore store(TStoreKind::Disk);
        CreateNumbered(*store.Connection, {1, 2, 3, 4, 5, 6});
        TTestLocalCursor& mine = store.Cursor("F");
        TTestLocalCursor& other = store.Cursor("F");
        mine.SetOrder(walk.Index, walk.Filter);
        mine.ToStart(walk.Backward);
        ASSERT_EQ(3u, mine.Read(walk.Backward, 3).size());
        const std::int32_t gone = mine.Int(0).value_or(-1);
        ASSERT_TRUE(other.Find(gone));
        other.DeleteRecord();
        ASSERT_EQ(0, other.LastResult);
        ASSERT_EQ(0, other.Insert(walk.Inserted, "n" + std::to_string(walk.Inserted)));
        ASSERT_EQ(mine.RecordId, other.RecordId) << "the new record takes the gone one's slot";
        if (walk.Counted) {
            EXPECT_EQ(6, mine.GetRecordCount());
        }
        EXPECT_EQ(IdsAfter({1, 2, 3, 4, 5, 6, walk.Inserted}, gone, walk.Rising()), mine.Read(walk.Backward));
    }
}

// Past either end of its set a cursor reads nothing further however often it
// steps on: after reading up to that end and after being put there, in
// physical order and in an ascending and a descending index, with and
// without a filter. From where it was put, a step back reads the record at
// that end.
TEST(LocalCursorIndexOrder, StepsPastAnEndReadNothing) {
    for (const TStoreKind kind : {TStoreKind::Disk, TStoreKind::Memory})
        for (const char* index : {"", "ById", "ByIdDown"})
            for (const char* filter : {"", "Name >= 'n'"})
                for (const bool backward : {false, true}) {
                    SCOPED_TRACE(testing::Message() << StoreName(kind) << ", " << (*index ? index : "physical")
                                                    << ", filter \"" << filter << "\", "
                                                    << (backward ? "backward" : "forward"));
                    TCursorStore store(kind);
                    CreateNumbered(*store.Connection, {1, 2, 3});
                    TTestLocalCursor& mine = store.Cursor("F");
                    mine.SetOrder(index, filter);
                    const TWay way = WayOf(backward);
                    const std::vector<std::int32_t> ids = mine.Ids(backward);
                    ASSERT_EQ(3u, ids.size());
                    for (const bool put : {false, true}) {
                        SCOPED_TRACE(put ? "put at the end" : "read up to the end");
                        if (put) mine.ToStart(!backward);
                        for (std::int32_t step = 1; step <= 3; ++step)
                            EXPECT_EQ(way.End, mine.GetRecord(way.On)) << step;
                    }
                    ASSERT_EQ(QUVRecordFound, mine.GetRecord(way.Back));
                    EXPECT_EQ(ids.back(), mine.Int(0));
                }
}

TEST(LocalCursorTemporaryTables, TakeNewRecordsAndRefuseEditsAndDeletes) {
    TCursorStore store(TStoreKind::Temporary);
    CreateStaff(*store.Connection, kStaff);
    TTestLocalCursor c(*store.Connection, "Staff");
    c.Open();
    ASSERT_EQ(0, c.Insert(4, "Bea"));
    ASSERT_TRUE(c.Find(1));
    c.BeginEdit();
    EXPECT_EQ(QUVCursorResultTemporaryEdit, c.LastResult);
    c.DeleteRecord();
    EXPECT_EQ(QUVCursorResultTemporaryDelete, c.LastResult);
    EXPECT_EQ(4, c.GetRecordCount());
}

// A new record of a temporary table is stored with whatever else the table
// keeps: its indexes, its AUTOINC counters, the BLOB value a writing stream
// still open at the post holds; one that keeps none of these is stored alike.
TEST(LocalCursorTemporaryTables, NewRecordsKeepWhatTheTableKeeps) {
    enum class TShape { Plain, Indexed, Autoinc, OpenStream };
    struct TCase {
        const char* name;
        TShape shape;
    };
    const TCase cases[] = {{"no index", TShape::Plain},
                           {"an index by name", TShape::Indexed},
                           {"an AUTOINC field", TShape::Autoinc},
                           {"a BLOB stream open at the post", TShape::OpenStream}};
    const std::vector<std::pair<std::int32_t, std::string>> rows = {{3, "Cy"}, {1, "Al"}, {2, "Bo"}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        TCursorStore store(TStoreKind::Temporary);
        TQUVFieldDefs fields;
        TQUVIndexDefs indexes;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtChar, 20);
        if (test.shape == TShape::Autoinc) AddField(fields, "Seq", adtAutoinc);
        if (test.shape == TShape::OpenStream) AddField(fields, "Note", adtMemo).BlobBlockSize = 4096;
        fields.CalculateFieldOffsets();
        if (test.shape == TShape::Indexed) AddIndex(indexes, "ByName", "Name");
        TTestLocalCursor creator(*store.Connection, "Rows");
        creator.CreateTable(fields, indexes, TQUVConstraintDefs());
        TTestLocalCursor& c = store.Cursor("Rows");
        for (std::size_t k = 0; k < rows.size(); ++k) {
            c.Append();
            c.SetInt(0, rows[k].first);
            c.SetText(1, rows[k].second);
            if (test.shape == TShape::OpenStream) {
                const std::string note = "note of " + rows[k].second;
                TQUVLocalBLOBStream* stream = c.OpenBlob(true, false, false, QUVBlobOpenWrite, 2);
                ASSERT_NE(nullptr, stream);
                WriteStreamChecked(note.data(), static_cast<std::int32_t>(note.size()), *stream, 1);
                stream->Modified = true;
            }
            c.PostRecord(true);
            ASSERT_EQ(0, c.LastResult);
            EXPECT_EQ(3, c.CurrentRecord[c.RecordEnd + TQUVRecordId::StoredSize]) << "an inserted record's flag";
            EXPECT_EQ(static_cast<std::int64_t>(k), TQUVTemporaryRecordManager::RecordNumber(c.RecordId));
            EXPECT_EQ(c.RecordId, TQUVRecordId::Load(c.CurrentRecord + c.RecordEnd));
        }
        EXPECT_EQ((std::vector<std::int32_t>{3, 1, 2}), c.Ids());
        EXPECT_EQ((std::vector<std::int32_t>{2, 1, 3}), c.Ids(true));
        if (test.shape == TShape::Indexed) {
            c.SetIndexName("ByName");
            EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), c.Ids());
        }
        for (std::size_t k = 0; k < rows.size(); ++k) {
            ASSERT_TRUE(c.Find(rows[k].first));
            EXPECT_EQ(rows[k].second, c.Text(1));
            if (test.shape == TShape::Autoinc) {
                EXPECT_EQ(static_cast<std::int32_t>(k) + 1, c.Int(2));
            }
            if (test.shape == TShape::OpenStream) {
                EXPECT_EQ("note of " + rows[k].second, c.ReadBlob(2));
            }
        }
    }
}

// A temporary table "Rows" (ID INTEGER, Name CHAR(20)) of `store`, open.
TTestLocalCursor& RowsTable(TCursorStore& store) {
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtInteger);
    AddField(fields, "Name", adtChar, 20);
    fields.CalculateFieldOffsets();
    TTestLocalCursor creator(*store.Connection, "Rows");
    creator.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    return store.Cursor("Rows");
}

// A temporary table's new records go with a rolled-back transaction and stay
// with a committed one, the table keeping nothing but its records.
TEST(LocalCursorTemporaryTables, NewRecordsFollowTheTransaction) {
    TCursorStore store(TStoreKind::Temporary);
    TTestLocalCursor& c = RowsTable(store);
    ASSERT_EQ(0, c.Insert(1, "Al"));
    store.Connection->StartTransaction();
    ASSERT_EQ(0, c.Insert(2, "Bo"));
    ASSERT_EQ(0, c.Insert(3, "Cy"));
    store.Connection->Rollback();
    EXPECT_EQ((std::vector<std::int32_t>{1}), c.Ids());
    store.Connection->StartTransaction();
    ASSERT_EQ(0, c.Insert(4, "Di"));
    store.Connection->Commit(false);
    ASSERT_EQ(0, c.Insert(5, "Ed"));
    EXPECT_EQ((std::vector<std::int32_t>{1, 4, 5}), c.Ids());
}

// A temporary table `name` (ID INTEGER, Name CHAR(20), with `indexed` an
// index ByName over Name) made and opened through `connection`.
TTestLocalCursor& RowsTableOf(TCursorStore& store, TQUVLocalSession& connection, const std::string& name,
                              bool indexed) {
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    AddField(fields, "ID", adtInteger);
    AddField(fields, "Name", adtChar, 20);
    fields.CalculateFieldOffsets();
    if (indexed) AddIndex(indexes, "ByName", "Name");
    TTestLocalCursor creator(connection, name);
    creator.CreateTable(fields, indexes, TQUVConstraintDefs());
    TTestLocalCursor& c = store.Cursor(name, &connection);
    if (indexed) c.SetIndexName("ByName");
    return c;
}

// Two connections share "TEMP", each writing a table of its own inside a
// transaction of its own. The end of the other's transaction, commit or
// rollback, takes only its own rows with it: ours stay as our transaction
// left them, more can be written in it, and its own end keeps or drops
// them. Read in record order and through an index (names fall as the ids
// grow, so the index reads the ids backwards).
TEST(LocalCursorTemporaryTables, EachConnectionsTransactionEndsOnlyItsOwnRows) {
    struct TCase {
        const char* name;
        bool otherCommits;
        bool ownCommits;
        std::vector<std::int32_t> own;     // at the end, in record order
        std::vector<std::int32_t> theirs;  // after the other's end
    };
    const TCase cases[] = {
        {"the other rolls back, we commit", false, true, {1, 2, 3}, {10}},
        {"the other rolls back, we roll back", false, false, {1}, {10}},
        {"the other commits, we commit", true, true, {1, 2, 3}, {10, 11}},
        {"the other commits, we roll back", true, false, {1}, {10, 11}},
    };
    const auto ordered = [](std::vector<std::int32_t> ids, bool indexed) {
        if (indexed) std::reverse(ids.begin(), ids.end());
        return ids;
    };
    for (const TCase& test : cases)
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (indexed ? ", indexed" : ""));
            TCursorStore store(TStoreKind::Temporary);
            TQUVLocalSession& ownConnection = *store.Connection;
            TQUVLocalSession& otherConnection = store.Connect();
            TTestLocalCursor& own = RowsTableOf(store, ownConnection, "Own", indexed);
            TTestLocalCursor& theirs = RowsTableOf(store, otherConnection, "Theirs", indexed);
            ASSERT_EQ(0, own.Insert(1, "d"));
            ASSERT_EQ(0, theirs.Insert(10, "z"));

            ownConnection.StartTransaction();
            ASSERT_EQ(0, own.Insert(2, "c"));
            otherConnection.StartTransaction();
            ASSERT_EQ(0, theirs.Insert(11, "y"));
            if (test.otherCommits)
                otherConnection.Commit(false);
            else
                otherConnection.Rollback();
            EXPECT_EQ(ordered(test.theirs, indexed), theirs.Ids());
            EXPECT_EQ(ordered({1, 2}, indexed), own.Ids()) << "our rows are still ours to end";
            EXPECT_TRUE(ownConnection.InTransaction);

            ASSERT_EQ(0, own.Insert(3, "b"));
            if (test.ownCommits)
                ownConnection.Commit(false);
            else
                ownConnection.Rollback();
            EXPECT_EQ(ordered(test.own, indexed), own.Ids());
            EXPECT_EQ(static_cast<std::int64_t>(test.own.size()), own.GetRecordCount());
            EXPECT_EQ(ordered(test.theirs, indexed), theirs.Ids());
        }
}

// Rows posted together to a table that only stores them read back as rows
// posted one by one: unfiltered, through a filter whose records were read
// before the post (kept in step record by record) or not, and inside a
// transaction that is rolled back.
TEST(LocalCursorTemporaryTables, RowsPostedTogetherReadAsPostedOneByOne) {
    enum class TWay { Unfiltered, FilterRead, FilterUnread, RolledBack };
    struct TCase {
        const char* name;
        TWay way;
        std::vector<std::int32_t> ids;  // read after the post
    };
    const TCase cases[] = {{"unfiltered", TWay::Unfiltered, {1, 5, 2, 3, 4, 6, 7}},
                           {"a filter read before", TWay::FilterRead, {5, 3, 4, 6, 7}},
                           {"a filter not read yet", TWay::FilterUnread, {5, 3, 4, 6, 7}},
                           {"rolled back", TWay::RolledBack, {1, 5}}};
    const std::vector<std::int32_t> posted = {2, 3, 4, 6, 7};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        TCursorStore store(TStoreKind::Temporary);
        TTestLocalCursor& c = RowsTable(store);
        ASSERT_TRUE(c.StoresPlainRecords());
        ASSERT_EQ(0, c.Insert(1, "Al"));
        ASSERT_EQ(0, c.Insert(5, "Ed"));
        if (test.way == TWay::FilterRead || test.way == TWay::FilterUnread) c.SetFilter("ID >= 3", false, false);
        if (test.way == TWay::FilterRead) {
            ASSERT_EQ((std::vector<std::int32_t>{5}), c.Ids());
        }
        if (test.way == TWay::RolledBack) store.Connection->StartTransaction();
        // Rows a stride apart, the gaps between them not theirs.
        const std::size_t stride = static_cast<std::size_t>(c.RecordBufferSize) + 5;
        std::vector<std::uint8_t> rows(stride * posted.size(), 0xEE);
        for (std::size_t k = 0; k < posted.size(); ++k) {
            c.Append();
            c.SetInt(0, posted[k]);
            c.SetText(1, "Row " + std::to_string(posted[k]));
            std::memcpy(rows.data() + k * stride, c.CurrentRecord, static_cast<std::size_t>(c.RecordBufferSize));
        }
        std::uint8_t* const own = c.CurrentRecord;
        ASSERT_EQ(5, c.PostPlainRecords(rows.data(), 5, stride));
        EXPECT_EQ(0, c.LastResult);
        EXPECT_EQ(own, c.CurrentRecord);
        EXPECT_EQ(6, TQUVTemporaryRecordManager::RecordNumber(c.RecordId)) << "on the last row stored";
        EXPECT_EQ(c.RecordId, TQUVRecordId::Load(c.CurrentRecord + c.RecordEnd));
        if (test.way == TWay::RolledBack) store.Connection->Rollback();
        EXPECT_EQ(test.ids, c.Ids());
        EXPECT_EQ(static_cast<std::int64_t>(test.ids.size()), c.GetRecordCount());
        for (const std::int32_t id : test.ids) {
            ASSERT_TRUE(c.Find(id));
            EXPECT_EQ(id == 1 ? "Al" : id == 5 ? "Ed" : "Row " + std::to_string(id), c.Text(1));
        }
    }
}

TEST(LocalCursorBatches, CommitOrRollBackTheirChangesTogether) {
    TCursorStore store(TStoreKind::Disk);
    CreateStaff(*store.Connection, kStaff);
    const auto rowsOnFile = [&] {
        TQUVLocalSession& reader = store.Connect();
        TTestLocalCursor c(reader, "Staff");
        c.Open();
        return c.GetRecordCount();
    };
    {
        TTestLocalCursor c(*store.Connection, "Staff");
        c.Open();
        c.BeginBatch();
        ASSERT_EQ(0, c.Insert(4, "Bea"));
        ASSERT_EQ(0, c.Insert(5, "Eve"));
        c.RollbackBatch();
        EXPECT_EQ(3, c.GetRecordCount());
        ASSERT_EQ(0, c.Insert(6, "Fay")) << "the counters went back with the pages";
        c.BeginBatch();
        ASSERT_EQ(0, c.Insert(7, "Gus"));
        c.CommitBatch();
        EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 6, 7}), c.Ids());

        // Inside a transaction the transaction decides.
        store.Connection->StartTransaction();
        c.BeginBatch();
        EXPECT_FALSE(c.InBatch);
        store.Connection->Commit(false);
    }
    store.Connection.reset();
    store.Connections.clear();
    EXPECT_EQ(5, rowsOnFile());
}

// ---- multi-user: connections of this process on one file --------------------------

class LocalCursorLocks : public ::testing::Test {
protected:
    LocalCursorLocks() { CreateStaff(*store.Connection, kStaff); }

    TTestLocalCursor& Open(TQUVLocalSession& connection) { return store.Cursor("Staff", &connection); }
    // The table and record locks a connection holds.
    std::int32_t LocksHeld(const TQUVLocalSession& connection) {
        auto& disk = static_cast<TQUVDiskDatabaseData&>(*connection.DatabaseData());
        return disk.TableLockManager->List(connection.SessionId).Count();
    }
    std::int32_t Sleeps(std::int32_t ms) const {
        return static_cast<std::int32_t>(std::count(clock.Sleeps.begin(), clock.Sleeps.end(), ms));
    }

    TFakeClock clock;
    TCursorStore store{TStoreKind::Disk, true};
    TQUVLocalSession& second = store.Connect();
};

TEST_F(LocalCursorLocks, AnEditHoldsItsRecordUntilPostOrCancel) {
    TTestLocalCursor& mine = Open(*store.Connection);
    TTestLocalCursor& theirs = Open(second);
    const std::int32_t open = LocksHeld(*store.Connection);  // the table's open lock
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ(0, mine.Edit());
    EXPECT_EQ(open + 2, LocksHeld(*store.Connection)) << "edit lock and record lock";

    ASSERT_TRUE(theirs.Find(1));
    clock.Sleeps.clear();
    EXPECT_EQ(QUVCursorResultRecordLocked, theirs.Edit());
    EXPECT_EQ(QUVRecordLockWait.Tries, Sleeps(QUVRecordLockWait.DelayMs)) << "about 1.5 s of tries";
    theirs.DeleteRecord();
    EXPECT_EQ(QUVCursorResultRecordLocked, theirs.LastResult);
    EXPECT_EQ(open, LocksHeld(second)) << "a refused edit or delete keeps nothing";

    mine.SetText(1, "Dorothy");
    mine.PostRecord(false);
    ASSERT_EQ(0, mine.LastResult);
    EXPECT_EQ(open, LocksHeld(*store.Connection));
    EXPECT_EQ(QUVCursorResultChanged, theirs.Edit()) << "their buffer is older than the post";
    EXPECT_EQ("Dora", theirs.Text(1));
    ASSERT_TRUE(theirs.Find(1));
    ASSERT_EQ(0, theirs.Edit());
    theirs.Cancel(false);
    EXPECT_EQ(open, LocksHeld(second));

    // Deleted by the other connection since it was read.
    ASSERT_TRUE(mine.Find(2));
    ASSERT_TRUE(theirs.Find(2));
    theirs.DeleteRecord();
    ASSERT_EQ(0, theirs.LastResult);
    EXPECT_EQ(QUVCursorResultDeleted, mine.Edit());
    EXPECT_EQ(open, LocksHeld(*store.Connection));
}

TEST_F(LocalCursorLocks, ACancelAfterAFailedPostEndsTheEditCleanly) {
    TTestLocalCursor& mine = Open(*store.Connection);
    TTestLocalCursor& theirs = Open(second);
    const std::int32_t open = LocksHeld(*store.Connection);
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ(0, mine.Edit());
    // The copy the edit keeps no longer matches what is stored.
    mine.SetText(1, "Changed");
    std::memcpy(mine.OldRecord, mine.CurrentRecord, static_cast<std::size_t>(mine.RecordBufferSize));
    mine.PostRecord(false);
    EXPECT_EQ(QUVCursorResultChanged, mine.LastResult);
    EXPECT_EQ(open, LocksHeld(*store.Connection)) << "the failed post released the edit's locks";
    EXPECT_NO_THROW(mine.Cancel(false));
    EXPECT_EQ(0, mine.LastResult);
    EXPECT_NO_THROW(mine.CloseTable());

    ASSERT_TRUE(theirs.Find(1));
    EXPECT_EQ(0, theirs.Edit());
    EXPECT_EQ("Dora", theirs.Text(1));
    theirs.Cancel(false);
}

TEST_F(LocalCursorLocks, AFailedCheckKeepsTheEditsLocks) {
    TTestLocalCursor& mine = Open(*store.Connection);
    TTestLocalCursor& theirs = Open(second);
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ(0, mine.Edit());
    mine.SetInt(0, 2);
    mine.PostRecord(false);
    ASSERT_EQ(QUVCursorResultCheckFailed, mine.LastResult);
    ASSERT_TRUE(theirs.Find(1));
    EXPECT_EQ(QUVCursorResultRecordLocked, theirs.Edit()) << "the user may correct the record and post again";
    mine.SetInt(0, 9);
    mine.PostRecord(false);
    ASSERT_EQ(0, mine.LastResult);
    ASSERT_TRUE(theirs.Find(9));
    EXPECT_EQ(0, theirs.Edit());
    theirs.Cancel(false);
}

TEST_F(LocalCursorLocks, AnUpdateOutsideAnEditTakesTheRecordLockItself) {
    TTestLocalCursor& mine = Open(*store.Connection);
    TTestLocalCursor& theirs = Open(second);
    const std::int32_t open = LocksHeld(*store.Connection);
    ASSERT_TRUE(mine.Find(3));
    mine.KeepOldRecord();
    mine.SetText(1, "Carla");
    mine.PostRecord(false);
    ASSERT_EQ(0, mine.LastResult);
    EXPECT_EQ(open, LocksHeld(*store.Connection));

    ASSERT_TRUE(theirs.Find(3));
    ASSERT_EQ(0, theirs.Edit());
    ASSERT_TRUE(mine.Find(3));
    mine.KeepOldRecord();
    mine.PostRecord(false);
    EXPECT_EQ(QUVCursorResultRecordLocked, mine.LastResult);
    EXPECT_EQ(open, LocksHeld(*store.Connection));
    theirs.Cancel(false);
}

TEST_F(LocalCursorLocks, ATransactionsLocksStayUntilItEnds) {
    TTestLocalCursor& mine = Open(*store.Connection);
    const std::int32_t open = LocksHeld(*store.Connection);
    store.Connection->StartTransaction();
    ASSERT_TRUE(mine.Find(1));
    ASSERT_EQ(0, mine.Edit());
    mine.SetText(1, "Dot");
    mine.PostRecord(false);
    ASSERT_EQ(0, mine.LastResult);
    ASSERT_EQ(0, mine.Insert(4, "Bea"));
    EXPECT_GT(LocksHeld(*store.Connection), open) << "the transaction's table lock";
    store.Connection->Rollback();
    EXPECT_EQ(open, LocksHeld(*store.Connection));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), mine.Ids());
    ASSERT_TRUE(mine.Find(1));
    EXPECT_EQ("Dora", mine.Text(1));
}

} // namespace
