// The local cursor on tables of all three kinds of database: table
// operations, opening and binding, indexes and sort orders, reading in
// physical and index order, record numbers, key search, filters and
// locating.
#include <gtest/gtest.h>

#include <functional>

#include "EngineError.h"
#include "LocalCursorSupport.h"
#include "QUVBTree.h"
#include "QUVEngineServices.h"
#include "QUVExpressions.h"
#include "QUVVariant.h"

namespace {

class LocalCursorTables : public ::testing::TestWithParam<TStoreKind> {
protected:
    LocalCursorTables() {
        StaffDefinitions(fields, indexes, constraints);
        CreateStaff(*store.Connection, {{1, "Dora", 40}, {2, "Adam", 10}, {3, "Carl", 30}, {4, "Bea", 20}});
        Create("Other");
    }

    void Create(const std::string& table) {
        TTestLocalCursor(*store.Connection, table).CreateTable(fields, indexes, constraints);
    }
    TTestLocalCursor& NewCursor(const std::string& table = "Staff") { return store.Cursor(table, nullptr, false); }
    TTestLocalCursor& Open(const std::string& table = "Staff") { return store.Cursor(table); }

    TCursorStore store{GetParam()};
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    TQUVConstraintDefs constraints;
};

TEST_P(LocalCursorTables, ReadsInPhysicalAndIndexOrderBothWays) {
    TTestLocalCursor& c = Open();
    EXPECT_EQ(4, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), c.Ids());
    EXPECT_EQ((std::vector<std::int32_t>{4, 3, 2, 1}), c.Ids(true));
    c.SetIndexName("ByName");
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 3, 1}), c.Ids());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 2}), c.Ids(true));

    // No index serves the score: a temporary one of this connection does.
    c.SetSortOrder({"Score"}, {"DESC"}, {""});
    EXPECT_EQ(0u, c.IndexName.rfind("TEMPORARY_INDEX_", 0)) << c.IndexName;
    EXPECT_EQ(1, c.SortFieldCount);
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 2}), c.Ids());
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 3, 1}), c.Ids(true));

    // Record numbers follow the order; each read leaves its bookmark.
    c.SetRecNo(3);
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ(4, c.Int(0));
    EXPECT_EQ(3, c.GetRecNo());
    EXPECT_EQ(c.RecordId, TQUVRecordId::Load(c.CurrentRecord + c.RecordEnd));
    EXPECT_EQ(0, c.CurrentRecord[c.RecordEnd + TQUVRecordId::StoredSize]);

    // A key search on the current index.
    c.SetIndexName("ById");
    std::uint8_t* key = c.AllocKeyBuffer();
    c.InitRecordBuffer(key);
    const std::int32_t id = 3;
    c.SetFieldValue(0, &id, key);
    std::int32_t keyFields = 1;
    c.SearchKey = key;
    c.SearchKeyFieldCount = &keyFields;
    EXPECT_TRUE(c.FindKeyInTable(QUVConditionEqual));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ("Carl", c.Text(1));
    c.SearchKey = nullptr;
    c.SearchKeyFieldCount = nullptr;
    c.FreeRecordBuffer(key);
}

TEST_P(LocalCursorTables, FiltersAndLocatingGoThroughExpressions) {
    TTestLocalCursor& c = Open();
    c.SetFilter("Score > 15", false, false);
    EXPECT_EQ(3, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4}), c.Ids());
    // A text that does not parse leaves the filter as it was.
    EXPECT_EQ(30115, EngineErrorCode([&] { c.SetFilter("Points > 1", false, false); }));
    EXPECT_EQ(3, c.GetRecordCount());
    c.ClearFilter();
    EXPECT_EQ(4, c.GetRecordCount());

    struct TCase {
        const char* Value;
        bool CaseInsensitive, Partial;
        std::int32_t Found;  // 0: none
    };
    const TCase cases[] = {{"carl", true, false, 3}, {"carl", false, false, 0}, {"Do", false, true, 1},
                           {"Do", false, false, 0}};
    for (const TCase& t : cases) {
        const bool found = c.Locate({"Name"}, {rtl::Variant(std::string(t.Value))}, t.CaseInsensitive, t.Partial);
        EXPECT_EQ(t.Found != 0, found) << t.Value;
        if (found) {
            EXPECT_EQ(t.Found, c.Int(0)) << t.Value;
        }
    }

    // The first record of the current order that satisfies the comparison.
    TQUVVariant score;
    score.SetAsInteger(25);
    ASSERT_TRUE(c.LocateByComparison("Score", QUVOpGreater, score));
    EXPECT_EQ(1, c.Int(0));
    c.SetIndexName("ByName");
    ASSERT_TRUE(c.LocateByComparison("Score", QUVOpGreater, score));
    EXPECT_EQ(3, c.Int(0));
    score.SetAsInteger(99);
    EXPECT_FALSE(c.LocateByComparison("Score", QUVOpGreaterOrEqual, score));
}

TEST_P(LocalCursorTables, TableOperationsRefuseWhatCannotBeDone) {
    TTestLocalCursor& staff = NewCursor();
    struct TCase {
        std::function<void()> Run;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {[&] { NewCursor("Nothing").DeleteTable(); }, 20132, "Table 'Nothing' not found"},
        {[&] { NewCursor("Nothing").EmptyTable(); }, 20133, "Table 'Nothing' not found"},
        {[&] { NewCursor("Nothing").RenameTable("Any"); }, 20134, "Table 'Nothing' not found"},
        {[&] { staff.RenameTable("OTHER"); }, 30451, "Table OTHER already exists"},
        {[&] { staff.RenameTable("Staff"); }, 30452, "Cannot rename table 'Staff' into itself"},
        {[&] {
             staff.Open();
             staff.AddIndex(indexes.GetIndexDef(1));
         },
         20022, "Cannot create index 'ByName'. Index already exists"},
        {[&] { staff.DeleteIndex("NoSuch"); }, 20021, "Cannot delete index 'NoSuch'. Index not found"},
        {[&] { Open().DeleteTable(); }, 20017, "Cannot delete table 'Staff'. Table is open by another dataset"},
    };
    for (const TCase& t : cases) {
        const EQUVException e = CatchEngineError(t.Run);
        EXPECT_EQ(t.Code, e.NativeError) << t.Message;
        EXPECT_EQ(0u, e.Message.find(t.Message)) << e.Message;
    }
    // A table-level operation leaves its cursor closed.
    EXPECT_FALSE(NewCursor("Nothing").TableDataBound);

    if (GetParam() == TStoreKind::Disk) {
        EXPECT_NE(0, EngineErrorCode([&] { NewCursor("Nothing").Open(); }));
    } else {
        const EQUVException e = CatchEngineError([&] { NewCursor("Nothing").Open(); });
        EXPECT_EQ(10028, e.NativeError);
        EXPECT_EQ(0u, e.Message.find("Table not found, table name = Nothing")) << e.Message;
    }
    EXPECT_FALSE(store.Connection->TableExists("Nothing"));
}

TEST_P(LocalCursorTables, TablesAreEmptiedRenamedAndDroppedButNeverReplaced) {
    TTestLocalCursor& c = NewCursor();
    // A change of letter case alone is a rename.
    c.RenameTable("STAFF");
    EXPECT_EQ("STAFF", c.TableName);
    c.Open();
    EXPECT_EQ(4, c.GetRecordCount());
    c.RenameTable("People");
    EXPECT_FALSE(store.Connection->TableExists("Staff"));
    c.Open();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), c.Ids());

    c.RenameField("Name", "FullName");
    EXPECT_EQ("FullName", c.VisibleFieldDefs.GetItem(1).Name);
    EXPECT_EQ(30344, EngineErrorCode([&] { c.RenameField("Score", "fullname"); }));
    c.CloseTable();
    c.Open();
    EXPECT_EQ(1, c.FieldDefs.IndexOfName("FullName"));

    c.EmptyTable();
    EXPECT_FALSE(c.TableDataBound);
    c.Open();
    EXPECT_EQ(0, c.GetRecordCount());
    ASSERT_EQ(0, c.Insert(7, "Eve"));

    // Creating a table of that name is refused; the table keeps its rows.
    const EQUVException e = CatchEngineError([&] { c.CreateTable(fields, indexes, constraints); });
    EXPECT_EQ(20410, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Cannot create table 'People'. Table already exists")) << e.Message;
    c.Open();
    EXPECT_EQ(1, c.GetRecordCount());
    c.DeleteTable();
    EXPECT_FALSE(store.Connection->TableExists("People"));
}

// Only in-memory and temporary tables are made on demand.
class LocalCursorDesignTimeTables : public LocalCursorTables {};

TEST_P(LocalCursorDesignTimeTables, ComeAndGoWithTheirCursor) {
    TTestLocalCursor& c = NewCursor("Scratch");
    c.CreateIfMissing = true;
    c.OpenTable(&fields, &indexes, &constraints);
    c.NewBuffer();
    EXPECT_TRUE(store.Connection->TableExists("Scratch"));
    ASSERT_EQ(0, c.Insert(1, "One"));
    c.FreeBuffers();
    c.CloseTable();
    EXPECT_FALSE(store.Connection->TableExists("Scratch"));
}

TEST_P(LocalCursorTables, IndexesServeProjectionAliases) {
    TTestLocalCursor& c = Open();
    c.SetProjection({"Name", "Score"}, {"Who", "Points"});
    c.ProjectionFixed = true;
    c.InitFieldDefs();
    ASSERT_EQ(2, c.VisibleFieldDefs.GetCount());
    EXPECT_EQ("Who", c.VisibleFieldDefs.GetItem(0).Name);
    EXPECT_TRUE(c.HasIndexForFields({"Who"}, {""}, {""}));
    EXPECT_FALSE(c.HasIndexForFields({"Points"}, {""}, {""}));
    std::string name;
    bool created = false;
    c.GetIndexForFields({"Who"}, {""}, {""}, name, created);
    EXPECT_EQ("ByName", name);
    EXPECT_FALSE(created);
    c.SetSortOrder({"Points"}, {""}, {""});
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 3, 1}), c.Ids());

    // Indexes come and go; the current one gives way to natural order.
    TQUVIndexDef byScore;
    byScore.Name = "ByScore";
    byScore.SetColumnsFromLists({"Score"}, {"DESC"}, {""});
    c.AddIndex(byScore);
    c.SetIndexName("ByScore");
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 2}), c.Ids());
    c.DeleteIndex("byscore");
    EXPECT_EQ(-1, c.IndexId);
    EXPECT_EQ(nullptr, c.GetIndexDefs().FindByName("ByScore"));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), c.Ids());
    c.DeleteAllIndexes();
    EXPECT_EQ(0, c.GetIndexDefs().GetCount());
}

// Every open cursor holds definitions of its own, made again at each open
// (from the definitions closed cursors let go of): what one cursor changes
// in its lists is seen by no other, open now or opened later.
TEST_P(LocalCursorTables, EachCursorHoldsDefinitionsOfItsOwn) {
    const auto names = [](const TQUVMetaObjectDefs& list) {
        std::string text;
        for (const auto& item : list.Items()) text += item->Name + ",";
        return text;
    };
    TTestLocalCursor& kept = Open();
    const std::string fieldNames = names(kept.FieldDefs), shown = names(kept.VisibleFieldDefs),
                      indexNames = names(kept.IndexDefs), constraintNames = names(kept.ConstraintDefs);
    TTestLocalCursor& other = Open();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        other.SetProjection({"Score", "Name"}, {"Points", ""});
        other.FieldDefs.GetItem(0).Name = "Changed";
        other.IndexDefs.GetItem(0).Name = "ChangedIndex";
        if (other.ConstraintDefs.GetCount() > 0) other.ConstraintDefs.GetItem(0).Name = "ChangedConstraint";
        other.CloseTable();
        TTestLocalCursor& next = Open();
        for (const TTestLocalCursor* c : {&kept, &next}) {
            EXPECT_EQ(fieldNames, names(c->FieldDefs));
            EXPECT_EQ(shown, names(c->VisibleFieldDefs));
            EXPECT_EQ(indexNames, names(c->IndexDefs));
            EXPECT_EQ(constraintNames, names(c->ConstraintDefs));
        }
        for (std::int32_t i = 0; i < kept.FieldDefs.GetCount(); ++i)
            EXPECT_NE(&kept.FieldDefs.GetItem(i), &next.FieldDefs.GetItem(i));
        EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4}), next.Ids());
        next.CloseTable();
        other.Open();
        EXPECT_EQ(fieldNames, names(other.FieldDefs));
    }
}

// A new record is every field Null and the rest of the record zero, in the
// layout of the table the cursor has open now: one cursor goes from Staff
// (one byte of null bits) to a wider table (two) and back, over a buffer
// full of other bytes each time.
TEST_P(LocalCursorTables, NewRecordsFollowTheOpenTablesLayout) {
    TQUVFieldDefs wide;
    for (int i = 0; i < 9; ++i) AddField(wide, "N" + std::to_string(i), adtInteger);
    AddField(wide, "Text", adtChar, 30);
    wide.CalculateFieldOffsets();
    TQUVIndexDefs noIndexes;
    TQUVConstraintDefs noConstraints;
    TTestLocalCursor(*store.Connection, "Wide").CreateTable(wide, noIndexes, noConstraints);

    TTestLocalCursor& c = NewCursor();
    std::int32_t id = 10;
    for (const char* table : {"Staff", "Wide", "Staff", "Wide"}) {
        SCOPED_TRACE(table);
        ++id;
        c.CloseTable();
        c.TableName = table;
        c.Open();
        std::memset(c.CurrentRecord, 0xAB, static_cast<std::size_t>(c.RecordEnd));
        c.Append();
        const std::int32_t bits = QUVNullBitmapSize(c.FieldDefs.GetCount());
        for (std::int32_t i = 0; i < c.FieldDefs.GetCount(); ++i) EXPECT_TRUE(QUVGetNullBit(i, c.CurrentRecord)) << i;
        for (std::int32_t at = bits; at < c.RecordEnd; ++at) ASSERT_EQ(0, c.CurrentRecord[at]) << at;
        // Stored and read back, the unset fields stay Null.
        c.SetInt(0, id);
        c.PostRecord(true);
        ASSERT_EQ(0, c.LastResult);
        ASSERT_TRUE(c.Find(id));
        for (std::int32_t i = 1; i < c.FieldDefs.GetCount(); ++i) EXPECT_TRUE(QUVGetNullBit(i, c.CurrentRecord)) << i;
    }
}

TEST_P(LocalCursorTables, TheStorageEngineGetsBoundLocalCursors) {
    TTestLocalCursor& open = Open();
    std::unique_ptr<TQUVCursor> bound =
        QUVGetEngineServices().CreateBoundCursor(store.Connection.get(), "Staff", open.TableData());
    auto* local = dynamic_cast<TQUVLocalCursor*>(bound.get());
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(open.TableData(), local->TableData());
    EXPECT_TRUE(local->Bof);
    EXPECT_EQ(3, local->FieldDefs.GetCount());
    EXPECT_EQ(open.RecordBufferSize, local->RecordBufferSize);
    local->CurrentRecord = local->AllocRecordBuffer();
    std::int32_t count = 0;
    while (local->GetRecord(QUVNavigateNext) == QUVRecordFound) ++count;
    EXPECT_EQ(4, count);
    local->FreeRecordBuffer(local->CurrentRecord);
}

TEST(LocalCursorClosed, RefusesWhatNeedsItsTableOrDatabase) {
    TCursorStore store(TStoreKind::Memory);
    TQUVLocalSession detached;
    TTestLocalCursor closed(*store.Connection, "Staff");
    const std::pair<std::int32_t, std::function<void()>> cases[] = {
        {20404, [&] { TTestLocalCursor(detached, "Staff").Open(); }},
        {10260, [&] { closed.GetRecord(QUVNavigateNext); }},
        {10260, [&] { closed.SetSortOrder({"ID"}, {""}, {""}); }},
        {10261, [&] { closed.UnlockTableData(); }},
        {20221, [&] { closed.LockTable(1, QUVLockOneTry); }},
        {20222, [&] { closed.UnlockTable(1, false); }},
        {20405, [&] { closed.InitFieldDefs(); }},
        {20405, [&] { closed.AddIndex(TQUVIndexDef()); }},
        {10113, [&] { closed.OpenBlob(false, false, true, QUVBlobOpenRead, 0); }},
        {10119, [&] { closed.CloseBlob(0); }},
    };
    for (const auto& [code, run] : cases) EXPECT_EQ(code, EngineErrorCode(run));
    EXPECT_NO_THROW(closed.CloseTable());
    EXPECT_NO_THROW(closed.FreeBlobStreams(false));
}

INSTANTIATE_TEST_SUITE_P(Stores, LocalCursorTables,
                         ::testing::Values(TStoreKind::Disk, TStoreKind::Memory, TStoreKind::Temporary),
                         [](const auto& info) { return std::string(StoreName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Stores, LocalCursorDesignTimeTables,
                         ::testing::Values(TStoreKind::Memory, TStoreKind::Temporary),
                         [](const auto& info) { return std::string(StoreName(info.param)); });

} // namespace
