// The edit cycle: insert, append, post, cancel, delete and the record
// adders, with the order of events; the required-field check and modified
// flag; browse-mode checks.
#include <gtest/gtest.h>

#include "DataSetFixture.h"
#include "TestHelpers.h"

using namespace db;
using namespace testdata;

namespace {

using Log = std::vector<std::string>;

class Editing : public LinkedStaffTest<6> {
protected:
    TField& F(const char* name) { return ds.FieldByName(name); }
    void GoTo(int id) {
        ASSERT_TRUE(ds.Locate("ID", rtl::Variant(id), 0));
        ds.Log.clear();
    }
};

TEST_P(Editing, InsertGoesBeforeTheActiveRecord) {
    GoTo(3);
    ds.Insert();
    EXPECT_EQ(dsInsert, ds.State());
    EXPECT_TRUE(F("ID").IsNull());
    F("ID").SetAsInteger(100);
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ((Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
                   "AfterPost"}),
              ds.Log);
    EXPECT_EQ(dsBrowse, ds.State());
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(100, Id());
    EXPECT_EQ((std::vector<int>{1, 2, 100, 3, 4, 5, 6}), Walk(ds, true));
}

TEST_P(Editing, AppendGoesAfterTheLastRecord) {
    GoTo(2);
    ds.Append();
    F("ID").SetAsInteger(7);
    ds.Post();
    EXPECT_EQ((Log{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
                   "AfterPost"}),
              ds.Log);
    EXPECT_EQ(7, Id());
    EXPECT_EQ(Range(1, 7), Walk(ds, true));
}

TEST_P(Editing, CancelOfAnInsertReturnsToTheRecordBefore) {
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "insert");
        GoTo(3);
        append ? ds.Append() : ds.Insert();
        F("ID").SetAsInteger(99);
        ds.Log.clear();
        ds.Cancel();
        EXPECT_EQ((Log{"BeforeCancel", "AfterCancel"}), ds.Log);
        EXPECT_EQ(append ? 6 : 3, Id());
        EXPECT_EQ(Range(1, 6), Walk(ds, true));
    }
}

TEST_P(Editing, EditPostsOrCancels) {
    GoTo(4);
    ds.Edit();
    EXPECT_EQ((Log{"BeforeEdit", "AfterEdit"}), ds.Log);
    F("Name").SetAsString("Changed");
    ds.Cancel();
    EXPECT_EQ("N4", F("Name").AsString());
    ds.Edit();
    F("Name").SetAsString("Changed");
    ds.Log.clear();
    ds.Post();
    EXPECT_EQ((Log{"BeforePost", "AfterPost"}), ds.Log);
    EXPECT_EQ("Changed", F("Name").AsString());
    EXPECT_EQ(4, Id());
    ds.First();
    GoTo(4);
    EXPECT_EQ("Changed", F("Name").AsString());
}

TEST_P(Editing, DeleteOfTheLastRecordShowsTheOneBefore) {
    ds.Last();
    ds.Log.clear();
    ds.Delete();
    EXPECT_EQ((Log{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}), ds.Log);
    EXPECT_EQ(5, Id());
    EXPECT_EQ(5, ds.RecordCount());
    for (int i = 0; i < 5; ++i) ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
}

TEST_P(Editing, DeleteWhileInsertingCancels) {
    GoTo(2);
    ds.Insert();
    ds.Log.clear();
    ds.Delete();
    EXPECT_EQ((Log{"BeforeCancel", "AfterCancel"}), ds.Log);
    EXPECT_EQ(6, ds.RowCount());
}

// A record posted unread is stored as by Post, with the same events, but
// the dataset shows no record after it; the next insert, standing on none,
// goes last.
TEST_P(Editing, PostUnreadStoresTheRecordAndShowsNone) {
    GoTo(3);
    ds.Insert();
    F("ID").SetAsInteger(100);
    ds.Log.clear();
    link.Calls.clear();
    ds.PostUnread();
    EXPECT_EQ((Log{"BeforePost", "AfterPost"}), ds.Log);
    EXPECT_EQ(dsBrowse, ds.State());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ("changed", link.Calls.back());
    ds.Insert();
    F("ID").SetAsInteger(101);
    ds.PostUnread();
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { ds.PostUnread(); }));
    EXPECT_EQ(8, ds.RowCount());
    ds.First();
    EXPECT_EQ((std::vector<int>{1, 2, 100, 3, 4, 5, 6, 101}), Walk(ds, true));
}

TEST_P(Editing, InsertRecordAndAppendRecordStoreTheValues) {
    GoTo(2);
    ds.InsertRecord({rtl::Variant(50), rtl::Variant(std::string("Fifty")), rtl::Variant()});
    EXPECT_EQ((Log{"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"}), ds.Log);
    EXPECT_EQ(50, Id());
    EXPECT_TRUE(F("Dept").IsNull());  // Empty leaves a field alone
    ds.AppendRecord({rtl::Variant(60)});
    EXPECT_EQ(60, Id());
    EXPECT_EQ((std::vector<int>{1, 50, 2, 3, 4, 5, 6, 60}), Walk(ds, true));
    EXPECT_EQ("Fifty", ds.Lookup("ID", rtl::Variant(50), "Name").AsString());
}

TEST_P(Editing, RequiredFieldsMustHaveAValue) {
    F("Name").Required = true;
    ds.Insert();
    F("ID").SetAsInteger(8);
    EXPECT_EQ("Field 'Name' must have a value", DatabaseErrorOf([&] { ds.Post(); }));
    EXPECT_EQ(dsInsert, ds.State());
    F("Name").SetAsString("Eight");
    ds.Post();
    EXPECT_EQ(7, ds.RowCount());
    F("Name").ReadOnly = true;  // a read-only field is not asked for
    ds.Insert();
    ds.Post();
    EXPECT_EQ(8, ds.RowCount());
}

TEST_P(Editing, CheckBrowseModePostsOnlyWhatChanged) {
    GoTo(2);
    ds.Edit();
    ds.CheckBrowseMode();
    EXPECT_EQ((Log{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}), ds.Log);
    ds.Edit();
    F("Name").SetAsString("X");
    ds.Log.clear();
    ds.Next();  // moving posts the change first
    EXPECT_EQ((Log{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}), ds.Log);
    EXPECT_EQ(3, Id());
    ds.Prior();
    EXPECT_EQ("X", F("Name").AsString());
}

TEST_P(Editing, ClearFieldsEmptiesTheEditedRecordOnly) {
    GoTo(2);
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { ds.ClearFields(); }));
    ds.Edit();
    ds.ClearFields();
    EXPECT_TRUE(F("ID").IsNull());
    EXPECT_TRUE(F("Name").IsNull());
    ds.Cancel();
    EXPECT_EQ("N2", F("Name").AsString());
}

TEST_P(Editing, NewRecordEventSetsDefaults) {
    ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("Dept").SetAsInteger(9); };
    ds.Append();
    EXPECT_EQ(9, F("Dept").AsInteger());
    EXPECT_FALSE(ds.Modified());  // defaults are no change of the user's
    ds.Cancel();
}

INSTANTIATE_TEST_SUITE_P(Buffers, Editing, ::testing::Values(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

TEST(EditingRules, ReadOnlyDataSetAndBrowseStateRefuse) {
    TMemDataSet ds;
    FillStaff(ds, 2);
    ds.ReadOnly = true;
    for (auto* op : {+[](TDataSet& d) { d.Edit(); }, +[](TDataSet& d) { d.Insert(); }, +[](TDataSet& d) { d.Append(); }})
        EXPECT_EQ("Cannot modify a read-only dataset", DatabaseErrorOf([&] { op(ds); }));
    EXPECT_EQ(dsBrowse, ds.State());
    EXPECT_TRUE(ds.Log.empty());
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { ds.Post(); }));
    ds.Cancel();  // nothing to cancel
    EXPECT_EQ(dsBrowse, ds.State());
}

TEST(EditingRules, AnEventThatRaisesStopsTheOperation) {
    TMemDataSet ds;
    FillStaff(ds, 3);
    ds.BeforePost = [](TDataSet&) { throw EDatabaseError("no"); };
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Y");
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(dsEdit, ds.State());
    ds.Cancel();
    EXPECT_EQ("N1", ds.FieldByName("Name").AsString());
    ds.BeforeDelete = [](TDataSet&) { throw EDatabaseError("no"); };
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    EXPECT_EQ(3, ds.RowCount());
}

TEST(EditingRules, ClosingInEditDropsTheEdit) {
    TMemDataSet ds;
    FillStaff(ds, 2);
    ds.Edit();
    ds.FieldByName("Name").SetAsString("Z");
    ds.Close();
    ds.Open();
    EXPECT_EQ("N1", ds.FieldByName("Name").AsString());
}

} // namespace
