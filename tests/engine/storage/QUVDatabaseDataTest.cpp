/*
 * Checks how a database object shares its tables and when it goes away. Cursors opened on one name
 * are led to a single table data object that lists them, a rollback brings that table's temporary
 * indexes back in step with its records, and the object is freed once the sessions added to it
 * have left. The last test swaps in tables and a database that report their own destruction, so
 * the freeing can be seen after the objects are gone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "QUVTableFixture.h"

namespace {

class DatabaseData : public TTableFixture {};

TEST_F(DatabaseData, CursorsShareOneTableDataPerNameWhateverItsCase) {
    EXPECT_EQ(Session.SessionId, 0);
    EXPECT_FALSE(Database.TableExists("Staff"));
    TTableCursor& first = Create({"A"}, {}, {}, "Staff");
    TTableCursor& second = Open("STAFF");
    EXPECT_EQ(first.Table, second.Table);
    EXPECT_EQ(first.Table->Cursors.size(), 2u);
    Create({"A"}, {}, {}, "Notes");
    EXPECT_TRUE(Database.TableExists("sTaFf"));
    EXPECT_FALSE(Database.TableExists("Staf"));
    // GetTableNames appends: the entry put in beforehand stays first, and the tables follow in
    // creation order, spelled as they were created.
    TQUVStringList names{"before"};
    Database.GetTableNames(names);
    EXPECT_EQ(names, (TQUVStringList{"before", "Staff", "Notes"}));
}

TEST_F(DatabaseData, RollbackRefreshesTheTemporaryIndexesOfEveryOpenTable) {
    TTableCursor& cursor = Create({"A", "B"});
    // B runs 10, 9, 8, 7 while A rises, so an order by B cannot be mistaken for the order of
    // insertion.
    for (std::int32_t i = 0; i < 4; ++i) Insert(cursor, {i, 10 - i});
    std::string name;
    bool created = false;
    cursor.GetIndexForFields({"B"}, {""}, {""}, name, created);
    // A record changes behind the index manager, as an undone change would.
    TSlotRecordManager& records = Table(cursor).Records();
    records.DeleteRecord(0, TQUVRecordId{3, 0});
    Database.RollbackSessionPages(Session.SessionId);
    EXPECT_EQ(cursor.Table->IndexManager->IndexDefs.FindByName(name)->ChangeCounter, records.ChangeCounter);
    Table(cursor).Commit(cursor);
    EXPECT_EQ(IndexOrder(cursor, name), ExpectedOrder(cursor, {1}));
    EXPECT_EQ(IndexOrder(cursor, name).size(), 3u);
}

// Tells when it and its tables are destroyed.
struct TTracked {
    bool database = false;
    std::int32_t tables = 0;
};

class TTrackedTable : public TSlotTableData {
public:
    TTrackedTable(TQUVDatabaseData& databaseData, TTracked& tracked) : TSlotTableData(databaseData), tracked_(tracked) {}
    ~TTrackedTable() override { ++tracked_.tables; }

private:
    TTracked& tracked_;
};

class TTrackedDatabase : public TTestDatabaseData {
public:
    explicit TTrackedDatabase(TTracked& tracked) : tracked_(tracked) {}
    ~TTrackedDatabase() override { tracked_.database = true; }
    TQUVTableData& CreateTableData(TQUVCursor& cursor) override {
        Tables.push_back(std::make_unique<TTrackedTable>(*this, tracked_));
        Tables.back()->TableName = cursor.TableName;
        return *Tables.back();
    }

private:
    TTracked& tracked_;
};

TEST(DatabaseDataLife, OnlyTheLastSessionToLeaveFreesTheDatabaseAndItsTables) {
    TTestServices services;
    TTestSession first, second;
    // Lives on the stack outside the database, because the tables and the database write to it
    // from their destructors.
    TTracked tracked;
    auto* database = new TTrackedDatabase(tracked);
    QUVDatabaseDataList().Add(database);
    database->AddSession(first);
    database->AddSession(second);
    {
        TTableCursor cursor(*database, first, "T");
        TQUVFieldDefs fields;
        TQUVFieldDef& a = fields.AddFieldDef();
        a.Name = "A";
        a.SetDataType(adtInteger, 0);
        cursor.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    }
    // The cursor's block has ended by now, so the first session leaves with no cursor of this test
    // still open.
    database->RemoveSession(first);
    EXPECT_FALSE(database->FreeIfUnused());
    EXPECT_FALSE(tracked.database);
    database->RemoveSession(second);
    EXPECT_TRUE(database->FreeIfUnused());
    EXPECT_TRUE(tracked.database);
    EXPECT_EQ(tracked.tables, 1);
    // The pointer dangles from here on; it is compared by value and not dereferenced.
    const auto listed = QUVDatabaseDataList().Items();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), database), listed.end());
}

} // namespace
