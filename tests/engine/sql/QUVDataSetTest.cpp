// The engine's dataset: its errors, opening and closing on the three stores,
// the database it holds, navigation, bookmarks and record numbers across
// changes of another connection, and calculated fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "QUVMemory.h"
#include "QUVSQLErrors.h"

namespace {

std::vector<std::int32_t> IdsForward(TQUVDataSet& ds) {
    std::vector<std::int32_t> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
}

std::vector<std::int32_t> IdsBackward(TQUVDataSet& ds) {
    std::vector<std::int32_t> ids;
    for (ds.Last(); !ds.Bof(); ds.Prior()) ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
}

// ---- errors -------------------------------------------------------------------------

TEST(EngineErrors, CarryTheCodeAndItsFixedText) {
    const struct {
        std::int32_t Code;
        std::string Given;
        std::string Text;
    } cases[] = {
        {-1, "", "Error adding record"},
        {-2, "", "Error updating record"},
        {-3, "", "Error deleting record"},
        {-4, "", "Error updating record - record was modified by other process"},
        {-5, "", "Error deleting record - record was modified by other process"},
        {-6, "", "Error updating record - record was deleted by other process"},
        {-7, "", "Error deleting record - record was deleted by other process"},
        {-8, "Field 'Name' must have a value", "Field 'Name' must have a value"},
        {-9, "", "Cannot update record in temporary mode"},
        {-10, "", "Cannot delete record in temporary mode"},
        {-11, "", "Cannot cancel operation in temporary mode"},
        {-12, "", "Record is locked"},
        {-13, "ignored", "Table is locked"},
        {5, "ignored", ""},
    };
    for (const auto& c : cases) {
        const EQUVEngineError error(c.Code, c.Given);
        EXPECT_EQ(c.Code, error.ErrorCode);
        EXPECT_EQ(c.Text, error.ErrorText);
        EXPECT_EQ("Quvarion Engine Error # " + std::to_string(c.Code) + " " + c.Text, error.Message);
    }
    EXPECT_NO_THROW(QUVCheckEngineResult(0, "anything"));
    EXPECT_THROW(QUVCheckEngineResult(-12, ""), db::EDatabaseError);
}

// ---- opening on each store ---------------------------------------------------------------

class DataSetStores : public TDataSetFixture, public ::testing::WithParamInterface<TStoreKind> {
protected:
    void SetUp() override {
        UseStore(GetParam());
        CreateStaff(Connection(), kFiveStaff);
    }
};

TEST_P(DataSetStores, OpenTheTableAndReadItBothWays) {
    TTestTable& ds = NewTable("Staff");
    EXPECT_EQ(TQUVDataSet::CurrentVersion(), "5.13 ");
    // The record id, a byte, then the record's identity: a Null byte and
    // the key ID.
    EXPECT_EQ(7 + 1 + 4, ds.BookmarkSize());
    ASSERT_EQ(3, ds.FieldDefs().Count());
    EXPECT_EQ(db::ftInteger, ds.FieldDefs()[0].DataType);
    EXPECT_EQ(db::ftFixedChar, ds.FieldDefs()[1].DataType);
    EXPECT_EQ(20, ds.FieldDefs()[1].Size);
    EXPECT_EQ(3, ds.AdvFieldDefs().GetCount());
    EXPECT_EQ(3, ds.RestructureFieldDefs().GetCount());
    EXPECT_EQ(5, ds.RecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), IdsForward(ds));
    EXPECT_EQ((std::vector<std::int32_t>{5, 4, 3, 2, 1}), IdsBackward(ds));
    EXPECT_EQ("Cy", (ds.First(), ds.MoveBy(2), ds.FieldByName("Name").AsString()));
    EXPECT_TRUE(ds.HasUsageFlag(QUVUsageCursorOpen));
    EXPECT_NE(nullptr, ds.Database());

    ds.Close();
    EXPECT_EQ(0, ds.UsageFlags());
    EXPECT_EQ(nullptr, ds.Database());
    EXPECT_EQ(nullptr, ds.Cursor());
    EXPECT_EQ(0, ds.RecordCount());
    ds.Open();
    EXPECT_EQ(5, ds.RecordCount());
}

TEST_P(DataSetStores, RecordNumbersFollowTheOrder) {
    TTestTable& ds = NewTable("Staff");
    ds.Last();
    EXPECT_EQ(5, ds.RecNo());
    ds.SetRecNo(2);
    EXPECT_EQ(2, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ(2, ds.RecNo());
    ds.Log.clear();
    ds.SetRecNo(4);
    EXPECT_EQ((std::vector<std::string>{"BeforeScroll", "AfterScroll"}), ds.Log);
    EXPECT_EQ(4, ds.FieldByName("ID").AsInteger());
    ds.Append();
    EXPECT_EQ(-1, ds.RecNo());
    ds.Cancel();
}

TEST_P(DataSetStores, BookmarksCompareByPosition) {
    TTestTable& ds = NewTable("Staff");
    ds.First();
    const db::TBookmark first = ds.GetBookmark();
    ds.MoveBy(2);
    const db::TBookmark third = ds.GetBookmark();
    ASSERT_EQ(12u, third.size());
    EXPECT_EQ(-1, ds.CompareBookmarks(first.data(), third.data()));
    EXPECT_EQ(1, ds.CompareBookmarks(third.data(), first.data()));
    EXPECT_EQ(0, ds.CompareBookmarks(third.data(), third.data()));
    EXPECT_EQ(-1, ds.CompareBookmarks(first.data(), nullptr));
    EXPECT_EQ(1, ds.CompareBookmarks(nullptr, first.data()));
    EXPECT_EQ(0, ds.CompareBookmarks(nullptr, nullptr));
    EXPECT_TRUE(ds.BookmarkValid(first.data()));
    EXPECT_FALSE(ds.BookmarkValid(nullptr));
    ds.GotoBookmark(first);
    EXPECT_EQ(1, ds.FieldByName("ID").AsInteger());
    ds.Last();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(ds.Cursor()->RecordBufferSize + ds.CalcFieldsSize()));
    ASSERT_TRUE(ds.GetCurrentRecord(record.data()));
    EXPECT_EQ(0, std::memcmp(record.data(), ds.ActiveBuffer(), static_cast<std::size_t>(ds.Cursor()->RecordBufferSize)));
    ds.Append();
    EXPECT_FALSE(ds.GetCurrentRecord(record.data())) << "a new record is on no file";
    ds.Cancel();
    // Comparing moved nothing the dataset shows.
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), IdsForward(ds));
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetStores,
                         ::testing::Values(TStoreKind::Disk, TStoreKind::Memory, TStoreKind::Temporary),
                         [](const auto& info) { return StoreName(info.param); });

// ---- changes of another connection (stores that share their tables) -----------------------

class DataSetSharedStores : public DataSetStores {};

TEST_P(DataSetSharedStores, BookmarksAndRefreshOutliveDeletesOfAnotherConnection) {
    TTestTable& ds = NewTable("Staff");
    ds.First();
    const db::TBookmark first = ds.GetBookmark();
    ds.MoveBy(2);
    const db::TBookmark third = ds.GetBookmark();
    TTestLocalCursor& other = OtherCursor("Staff");

    ASSERT_TRUE(other.Find(2));
    other.DeleteRecord();
    ASSERT_EQ(0, other.LastResult);
    ds.Refresh();
    EXPECT_EQ(3, ds.FieldByName("ID").AsInteger()) << "the record shown stays";
    EXPECT_EQ(4, ds.RecordCount());
    EXPECT_EQ(2, ds.RecNo());
    EXPECT_EQ(-1, ds.CompareBookmarks(first.data(), third.data()));

    // The record shown goes: the dataset moves on to its neighbour.
    ASSERT_TRUE(other.Find(3));
    other.DeleteRecord();
    ASSERT_EQ(0, other.LastResult);
    EXPECT_FALSE(ds.BookmarkValid(third.data()));
    EXPECT_EQ(-1, ds.CompareBookmarks(third.data(), first.data())) << "a record gone counts before every record";
    ds.Refresh();
    EXPECT_EQ(4, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ((std::vector<std::int32_t>{1, 4, 5}), IdsForward(ds));
    EXPECT_EQ("The record was deleted by another user.", DatabaseErrorText([&] { ds.GotoBookmark(third); }));
    EXPECT_EQ(5, ds.FieldByName("ID").AsInteger()) << "the dataset stays where it was";
    ds.Prior();
    EXPECT_EQ(4, ds.FieldByName("ID").AsInteger());

    // A record another connection adds shows after a refresh.
    ASSERT_EQ(0, other.Insert(6, "Fay"));
    ds.Refresh();
    EXPECT_EQ(4, ds.RecordCount());
    std::vector<std::int32_t> ids = IdsForward(ds);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<std::int32_t>{1, 4, 5, 6}), ids);
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetSharedStores, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return StoreName(info.param); });

// ---- the database a dataset holds --------------------------------------------------------

class DataSetDatabase : public TDataSetFixture {};

TEST_F(DataSetDatabase, ABlankOrMissingDatabaseOpensNothing) {
    UseStore(TStoreKind::Disk);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& blank = NewTable("Staff", false);
    blank.SetDatabaseName("");
    EXPECT_EQ("DatabaseName property is blank", DatabaseErrorText([&] { blank.Open(); }));
    EXPECT_FALSE(blank.Active());
    EXPECT_EQ(nullptr, blank.Cursor());
    EXPECT_EQ(0, blank.UsageFlags());

    TQUVSession& session = QUVDefaultSession();
    const std::int32_t databases = session.DatabaseCount();
    TTestTable& missing = NewTable("Staff", false);
    missing.SetDatabaseName("Nowhere");
    EXPECT_THROW(missing.Open(), EQUVException);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(nullptr, missing.Database());
    EXPECT_EQ(databases, session.DatabaseCount()) << "the database made for the dataset went again";

    TTestTable& noTable = NewTable("Nope", false);
    EXPECT_THROW(noTable.Open(), rtl::Exception);
    EXPECT_FALSE(noTable.Active());
    EXPECT_EQ(0, noTable.UsageFlags());
}

TEST_F(DataSetDatabase, AClosingDatabaseClosesItsDatasets) {
    UseStore(TStoreKind::Disk);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& ds = NewTable("Staff");
    ds.Last();
    EXPECT_EQ(1, Hr->DataSetCount());
    Hr->Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(nullptr, ds.Database());
    EXPECT_EQ(0, ds.UsageFlags());
    EXPECT_EQ(0, Hr->DataSetCount());
    // Nothing stale is read: the fields went with the cursor.
    EXPECT_EQ(0, ds.FieldCount());
    EXPECT_EQ("Cannot perform this operation on a closed dataset", DatabaseErrorText([&] { ds.Next(); }));
    ds.Open();
    EXPECT_TRUE(Hr->Connected());
    EXPECT_EQ("Ada", ds.FieldByName("Name").AsString());
}

TEST_F(DataSetDatabase, UsageFlagsHoldTheDatabase) {
    UseStore(TStoreKind::Memory);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& ds = NewTable("Staff", false);
    ds.SetUsageFlag(QUVUsagePrepared, true);
    TQUVDatabase* database = ds.Database();
    ASSERT_NE(nullptr, database);
    EXPECT_EQ(1, database->RefCount);
    ds.Open();
    ds.Close();
    EXPECT_EQ(database, ds.Database()) << "another reason still holds it";
    EXPECT_EQ("Cannot perform this operation on an open database",
              DatabaseErrorText([&] { ds.SetDatabaseName("HR"); }));
    ds.SetUsageFlag(16, true);
    ds.SetUsageFlag(-1, true);
    EXPECT_EQ(1u << QUVUsagePrepared, ds.UsageFlags());
    ds.SetUsageFlag(QUVUsagePrepared, false);
    EXPECT_EQ(nullptr, ds.Database());
    EXPECT_EQ(0, database->RefCount);
}

TEST_F(DataSetDatabase, DatabaseNameAndInMemoryFollowEachOther) {
    TTestTable ds;
    ds.SetDatabaseName("memory");
    EXPECT_TRUE(ds.InMemory());
    ds.SetDatabaseName("HR");
    EXPECT_FALSE(ds.InMemory());
    ds.SetInMemory(true);
    EXPECT_EQ("MEMORY", ds.DatabaseName());
    EXPECT_TRUE(ds.InMemory());

    UseStore(TStoreKind::Memory);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& open = NewTable("Staff");
    EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorText([&] { open.SetDatabaseName("X"); }));
    EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorText([&] { open.SetInMemory(false); }));
    EXPECT_EQ("Cannot perform this operation on an open dataset",
              DatabaseErrorText([&] { open.SetSessionName("Other"); }));
}

TEST_F(DataSetDatabase, ADatabaseWaitingForItsSessionMovesThereForTheDataSet) {
    UseStore(TStoreKind::Disk);
    CreateStaff(Connection(), kFiveStaff);
    TQUVDatabase& later = NewDatabase("Later", Path);
    later.SetSessionName("Branch");  // no such session yet: it stays in the default one
    EXPECT_EQ(&QUVDefaultSession(), later.Session());
    auto* branch = new TQUVSession(Module.get());
    branch->SetSessionName("Branch");
    TTestTable& ds = NewTable("Staff", false);
    ds.SetSessionName("Branch");
    ds.SetDatabaseName("Later");
    ds.Open();
    EXPECT_EQ(&later, ds.Database());
    EXPECT_EQ(branch, later.Session());
    EXPECT_TRUE(branch->Active());
    EXPECT_EQ(5, ds.RecordCount());
}

TEST_F(DataSetDatabase, AnUnknownSessionIsRefused) {
    UseStore(TStoreKind::Memory);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& ds = NewTable("Staff", false);
    ds.SetSessionName("Nobody");
    EXPECT_EQ(20002, EngineErrorCode([&] { ds.Open(); }));
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(0, ds.UsageFlags());
}

// ---- calculated fields -----------------------------------------------------------------

TEST_F(DataSetDatabase, WideTextCalculatedFieldsLeaveNothingBehindAfterAThousandFetches) {
    UseStore(TStoreKind::Disk);
    CreateStaff(Connection(), kFiveStaff);
    TTestTable& ds = NewTable("Staff", false);
    db::TComponent form;
    auto* id = new db::TIntegerField(&form);
    id->SetFieldName("ID");
    id->SetDataSet(&ds);
    auto* name = new db::TStringField(&form, 20, db::ftFixedChar);
    name->SetFieldName("Name");
    name->SetDataSet(&ds);
    auto* label = new db::TWideStringField(&form, 30);
    label->SetFieldName("Label");
    label->SetFieldKind(db::TFieldKind::fkCalculated);
    label->SetDataSet(&ds);
    ds.OnCalcFields = [&](db::TDataSet&) {
        label->SetAsWideString(u"\u00c9mploy\u00e9 #" + std::u16string(1, static_cast<char16_t>(u'0' + id->AsInteger())));
    };
    ds.Open();
    EXPECT_EQ(1 + 62, ds.CalcFieldsSize()) << "the wide text lives in its slot";
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    int fetches = 0;
    while (fetches < 1000) {
        for (ds.First(); !ds.Eof() && fetches < 1000; ds.Next(), ++fetches)
            ASSERT_EQ(u"\u00c9mploy\u00e9 #" + std::u16string(1, static_cast<char16_t>(u'0' + id->AsInteger())),
                      label->AsWideString());
    }
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());
    ds.Close();
}

} // namespace
