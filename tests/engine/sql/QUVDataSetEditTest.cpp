// The engine's dataset: Edit, Insert, Append, Post, Cancel, Delete,
// InsertRecord and AppendRecord through the cursor with the framework's
// events, refused changes as engine errors, and the multi-user locks an edit
// holds until Post, Cancel or Close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "FakeClock.h"
#include "QUVSQLErrors.h"

namespace {

const std::vector<TStaffRow> kStaff = {{1, "Ada", 10}, {2, "Bob", 20}, {3, "Cy", 30}};

using TLog = std::vector<std::string>;

class DataSetEditing : public TDataSetFixture, public ::testing::WithParamInterface<TStoreKind> {
protected:
    void SetUp() override {
        UseStore(GetParam());
        CreateStaff(Connection(), kStaff);
    }
    // Name of the record of that ID as another connection reads it; "-" when there is none.
    std::string StoredName(std::int32_t id) {
        TTestLocalCursor& other = OtherCursor("Staff");
        return other.Find(id) ? other.Text(1) : "-";
    }
};

TEST_P(DataSetEditing, ChangesGoThroughTheCursorWithTheEventsInOrder) {
    TTestTable& ds = NewTable("Staff");
    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(2), 0));
    ds.Log.clear();
    ds.Edit();
    EXPECT_EQ(db::dsEdit, ds.State());
    ds.FieldByName("Name").SetAsString("Bobby");
    ds.Post();
    EXPECT_EQ((TLog{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}), ds.Log);
    EXPECT_EQ("Bobby", ds.FieldByName("Name").AsString());
    EXPECT_EQ("Bobby", StoredName(2));

    ds.Log.clear();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Robert");
    ds.Cancel();
    EXPECT_EQ((TLog{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}), ds.Log);
    EXPECT_EQ("Bobby", ds.FieldByName("Name").AsString());
    EXPECT_EQ("Bobby", StoredName(2));

    ds.Log.clear();
    ds.Append();
    EXPECT_EQ(db::dsInsert, ds.State());
    ds.FieldByName("ID").SetAsInteger(4);
    ds.FieldByName("Name").SetAsString("Dee");
    ds.Post();
    EXPECT_EQ((TLog{"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}), ds.Log);
    EXPECT_EQ(4, ds.FieldByName("ID").AsInteger()) << "the new record is shown";
    EXPECT_EQ(4, ds.RecordCount());
    EXPECT_EQ("Dee", StoredName(4));

    ds.Insert();
    ds.FieldByName("ID").SetAsInteger(9);
    ds.Cancel();
    EXPECT_EQ(4, ds.RecordCount());
    EXPECT_EQ("-", StoredName(9));

    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(1), 0));
    ds.Log.clear();
    ds.Delete();
    EXPECT_EQ((TLog{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}), ds.Log);
    EXPECT_EQ(3, ds.RecordCount());
    EXPECT_EQ("-", StoredName(1));
    EXPECT_NE(1, ds.FieldByName("ID").AsInteger());

    ds.AppendRecord({rtl::Variant(7), rtl::Variant(std::string("Gus")), rtl::Variant(70)});
    ds.InsertRecord({rtl::Variant(8), rtl::Variant(std::string("Hal"))});
    EXPECT_EQ(db::dsBrowse, ds.State());
    EXPECT_EQ("Gus", StoredName(7));
    EXPECT_EQ("Hal", StoredName(8));
    EXPECT_EQ(5, ds.RecordCount());
}

TEST_P(DataSetEditing, AFailedPostKeepsTheEditForCorrectionOrCancel) {
    TTestTable& ds = NewTable("Staff");
    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(2), 0));
    ds.Edit();
    ds.FieldByName("ID").SetAsInteger(1);
    const std::string message = EngineErrorMessage([&] { ds.Post(); });
    EXPECT_EQ(0u, message.find("Quvarion Engine Error # -8 ")) << message;
    EXPECT_EQ(db::dsEdit, ds.State());
    EXPECT_EQ(1, ds.FieldByName("ID").AsInteger()) << "the values typed stay";
    ds.FieldByName("ID").SetAsInteger(12);
    ds.Post();
    EXPECT_EQ("Bob", StoredName(12));

    ds.Edit();
    ds.FieldByName("ID").SetAsInteger(3);
    EXPECT_THROW(ds.Post(), EQUVEngineError);
    ds.Cancel();
    EXPECT_EQ(12, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ(db::dsBrowse, ds.State());
}

TEST_P(DataSetEditing, AddingARecordReportsEveryRefusal) {
    TTestTable& ds = NewTable("Staff");
    const std::string message =
        EngineErrorMessage([&] { ds.AppendRecord({rtl::Variant(2), rtl::Variant(std::string("Twin"))}); });
    EXPECT_EQ(0u, message.find("Quvarion Engine Error # -8 ")) << message;
    EXPECT_EQ(db::dsBrowse, ds.State());
    EXPECT_EQ(3, ds.RecordCount());
    EXPECT_EQ("Bob", StoredName(2));
}

TEST_P(DataSetEditing, ClosingInAnEditCancelsIt) {
    TTestTable& ds = NewTable("Staff");
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Changed");
    ds.Close();
    EXPECT_EQ("Ada", StoredName(1));
    ds.Open();
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(5);
    ds.Close();
    EXPECT_EQ("-", StoredName(5));
}

TEST_P(DataSetEditing, AReadOnlyDataSetChangesNothing) {
    TTestTable& ds = NewTable("Staff", false);
    ds.ReadOnly = true;
    ds.Open();
    EXPECT_FALSE(ds.CanModify());
    EXPECT_EQ("Cannot modify a read-only dataset", DatabaseErrorText([&] { ds.Edit(); }));
    EXPECT_EQ("Cannot modify a read-only dataset", DatabaseErrorText([&] { ds.Append(); }));
    EXPECT_EQ(db::dsBrowse, ds.State());
    EXPECT_EQ(QUVErrDeleteReadOnly.Code, EngineErrorCode([&] { ds.Delete(); }));
    EXPECT_EQ("Ada", StoredName(1));
}

INSTANTIATE_TEST_SUITE_P(Stores, DataSetEditing, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return StoreName(info.param); });

TEST_F(TDataSetFixture, TemporaryTablesTakeNewRecordsButRefuseEditsAndDeletes) {
    UseStore(TStoreKind::Temporary);
    CreateStaff(Connection(), kStaff);
    TTestTable& ds = NewTable("Staff");
    ds.AppendRecord({rtl::Variant(4), rtl::Variant(std::string("Dee"))});
    EXPECT_EQ(4, ds.RecordCount());
    ds.First();
    EXPECT_EQ("Quvarion Engine Error # -9 Cannot update record in temporary mode", EngineErrorMessage([&] { ds.Edit(); }));
    EXPECT_EQ(db::dsBrowse, ds.State());
    EXPECT_EQ("Quvarion Engine Error # -10 Cannot delete record in temporary mode",
              EngineErrorMessage([&] { ds.Delete(); }));
    EXPECT_EQ(4, ds.RecordCount());
}

// ---- two connections of this process on one file, multi-user ----------------------------

class DataSetLocks : public TDataSetFixture {
protected:
    DataSetLocks() {
        UseStore(TStoreKind::Disk, true);
        CreateStaff(Connection(), kStaff);
        TQUVDatabase& second = NewDatabase("HR2", Path);
        second.MultiUser = true;
        mine = &NewTable("Staff");
        theirs = &NewTable("Staff", false);
        theirs->SetDatabaseName("HR2");
        theirs->Open();
    }

    TFakeClock clock;
    TTestTable* mine = nullptr;
    TTestTable* theirs = nullptr;
};

TEST_F(DataSetLocks, AnEditHoldsItsRecordUntilPostCancelOrClose) {
    mine->Edit();
    EXPECT_EQ("Quvarion Engine Error # -12 Record is locked", EngineErrorMessage([&] { theirs->Edit(); }));
    EXPECT_EQ(db::dsBrowse, theirs->State());
    EXPECT_EQ("Quvarion Engine Error # -12 Record is locked", EngineErrorMessage([&] { theirs->Delete(); }));

    mine->Cancel();
    theirs->Edit();
    theirs->Cancel();

    mine->Edit();
    mine->Close();
    theirs->Edit();
    theirs->FieldByName("Name").SetAsString("Adele");
    theirs->Post();

    mine->Open();
    ASSERT_TRUE(mine->Locate("ID", rtl::Variant(2), 0));
    ASSERT_TRUE(theirs->Locate("ID", rtl::Variant(2), 0));
    theirs->Edit();
    theirs->FieldByName("Score").SetAsInteger(21);
    theirs->Post();
    EXPECT_EQ("Quvarion Engine Error # -4 Error updating record - record was modified by other process",
              EngineErrorMessage([&] { mine->Edit(); }));
    EXPECT_EQ(20, mine->FieldByName("Score").AsInteger()) << "the values read stay shown";
    mine->Refresh();
    EXPECT_EQ(21, mine->FieldByName("Score").AsInteger());
    mine->First();
    EXPECT_EQ("Adele", mine->FieldByName("Name").AsString());

    ASSERT_TRUE(theirs->Locate("ID", rtl::Variant(3), 0));
    ASSERT_TRUE(mine->Locate("ID", rtl::Variant(3), 0));
    theirs->Delete();
    EXPECT_EQ("Quvarion Engine Error # -7 Error deleting record - record was deleted by other process",
              EngineErrorMessage([&] { mine->Delete(); }));
}

} // namespace
