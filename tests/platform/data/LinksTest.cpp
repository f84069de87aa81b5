// Data sources and links: notifications, DisableControls, AutoEdit, state
// changes, master/detail.
#include <gtest/gtest.h>

#include "DataSetFixture.h"
#include "TestHelpers.h"

using namespace db;
using namespace testdata;

namespace {

using Calls = std::vector<std::string>;

class Links : public ::testing::Test {
protected:
    void SetUp() override {
        source.SetDataSet(&ds);
        link.SetDataSource(&source);
        FillStaff(ds, 5);
        link.Calls.clear();
    }
    TMemDataSet ds;
    TDataSource source;
    TRecordingLink link;
};

TEST_F(Links, TellTheLinksOfEachChange) {
    ds.Next();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("E");
    ds.Post();
    ds.Close();
    // Each move and edit asks the links to check their browse mode first.
    EXPECT_EQ((Calls{"check", "scrolled", "check", "editing", "record", "field Name", "update", "check",
                     "not editing", "changed", "inactive"}),
              link.Calls);
}

TEST_F(Links, DisableControlsHoldsNotificationsUntilEnabled) {
    ds.DisableControls();
    ds.DisableControls();
    ds.Next();
    ds.Last();
    ds.Edit();
    ds.FieldByName("Name").SetAsString("E");
    ds.Post();
    ds.EnableControls();
    EXPECT_TRUE(link.Calls.empty());  // still disabled once
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_EQ((Calls{"changed"}), link.Calls);
    EXPECT_EQ(5, ds.FieldByName("ID").AsInteger());

    link.Calls.clear();
    ds.DisableControls();
    link.SetBufferCount(4);  // a layout change outranks a data change
    ds.EnableControls();
    EXPECT_EQ((Calls{"layout"}), link.Calls);
    EXPECT_EQ(4, ds.BufferCount());

    link.Calls.clear();
    ds.DisableControls();
    ds.Edit();  // the state differs when enabled again
    ds.EnableControls();
    EXPECT_EQ((Calls{"editing", "changed"}), link.Calls);
    ds.Cancel();
}

TEST_F(Links, DataSourceEventsAndAutoEdit) {
    std::vector<std::string> seen;
    source.OnDataChange = [&](TDataSource&, TField* f) { seen.push_back(f ? "data " + f->FieldName() : "data"); };
    source.OnStateChange = [&](TDataSource& s) { seen.push_back("state " + std::to_string(s.State())); };
    source.OnUpdateData = [&](TDataSource&) { seen.push_back("update"); };
    EXPECT_TRUE(link.Edit());  // AutoEdit puts the dataset in edit mode
    EXPECT_EQ(dsEdit, ds.State());
    ds.FieldByName("ID").SetAsInteger(9);
    ds.Post();
    EXPECT_EQ((Calls{"state 2", "data", "data ID", "update", "state 1", "data"}), seen);

    source.AutoEdit = false;
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(dsBrowse, ds.State());
    link.SetReadOnly(true);
    source.AutoEdit = true;
    EXPECT_FALSE(link.Edit());
    ds.Edit();
    EXPECT_FALSE(link.Editing());  // a read-only link never edits
    ds.Cancel();
}

TEST_F(Links, DisabledSourceMakesLinksInactive) {
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(dsInactive, source.State());
    ds.Next();
    EXPECT_EQ((Calls{"inactive"}), link.Calls);
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(0, link.ActiveRecord());
}

TEST_F(Links, FreeingEitherSideUnhooksTheOther) {
    auto* other = new TMemDataSet;
    source.SetDataSet(other);
    EXPECT_EQ((Calls{"inactive"}), link.Calls);
    delete other;
    EXPECT_EQ(nullptr, source.DataSet());
    {
        TDataSource temporary;
        TRecordingLink second;
        second.SetDataSource(&temporary);
        temporary.SetDataSet(&ds);
        EXPECT_TRUE(second.Active());
    }  // the source goes before the link (reverse order), then the link
    source.SetDataSet(&ds);
    EXPECT_TRUE(link.Active());
}

TEST_F(Links, EverySourceIsToldAndOneThatLeavesWhileToldIsNotToldAgain) {
    TDataSource second;
    TRecordingLink secondLink;
    secondLink.SetDataSource(&second);
    second.SetDataSet(&ds);
    std::vector<std::string> order;
    source.OnDataChange = [&](TDataSource&, TField*) { order.push_back("first"); };
    second.OnDataChange = [&](TDataSource&, TField*) { order.push_back("second"); };
    link.Calls.clear();
    secondLink.Calls.clear();
    ds.Next();
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), order);
    EXPECT_EQ((Calls{"check", "scrolled"}), link.Calls);
    EXPECT_EQ((Calls{"check", "scrolled"}), secondLink.Calls);

    // The first source takes the second off the dataset while it is told.
    order.clear();
    secondLink.Calls.clear();
    source.OnDataChange = [&](TDataSource&, TField*) {
        order.push_back("first");
        second.SetDataSet(nullptr);
    };
    ds.Next();
    EXPECT_EQ((std::vector<std::string>{"first"}), order);
    EXPECT_EQ((Calls{"check", "inactive"}), secondLink.Calls);

    // The one source left is still told; with none left nothing is.
    order.clear();
    ds.Next();
    EXPECT_EQ((std::vector<std::string>{"first"}), order);
    source.SetDataSet(nullptr);
    order.clear();
    link.Calls.clear();
    ds.Next();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(link.Calls.empty());
    EXPECT_EQ(5, ds.FieldByName("ID").AsInteger());
}

class MasterDetail : public ::testing::Test {
protected:
    void SetUp() override {
        master.FieldDefs().Add("DeptID", ftInteger);
        master.Open();
        for (int d = 1; d <= 3; ++d) master.AppendRecord({rtl::Variant(d)});
        master.First();
        masterSource.SetDataSet(&master);
        detail.SetMasterSource(&masterSource);
        detail.SetMasterFields("DeptID", "Dept");
        FillStaff(detail, 9);
    }
    std::vector<int> DetailIds() { return Walk(detail, true); }
    TMemDataSet master;
    TDataSource masterSource;
    TMemDataSet detail;
};

TEST_F(MasterDetail, DetailFollowsItsMaster) {
    EXPECT_EQ((std::vector<int>{1, 4, 7}), DetailIds());
    master.Next();
    EXPECT_EQ(2, detail.FieldByName("ID").AsInteger());  // moved to the new master's first row
    EXPECT_EQ((std::vector<int>{2, 5, 8}), DetailIds());
    master.Last();
    EXPECT_EQ((std::vector<int>{3, 6, 9}), DetailIds());
    master.Edit();
    master.FieldByName("DeptID").SetAsInteger(1);  // a change of the key field
    EXPECT_EQ((std::vector<int>{1, 4, 7}), DetailIds());
    master.Cancel();
    EXPECT_EQ((std::vector<int>{3, 6, 9}), DetailIds());
}

TEST_F(MasterDetail, NewDetailRowsTakeTheMastersKeyAndEditsPostBeforeTheMasterMoves) {
    master.Next();
    detail.Append();
    EXPECT_EQ(2, detail.FieldByName("Dept").AsInteger());
    detail.FieldByName("ID").SetAsInteger(10);
    master.Next();  // the detail's insert is posted first
    EXPECT_EQ(dsBrowse, detail.State());
    EXPECT_EQ(10, detail.RowCount());
    master.Prior();
    EXPECT_EQ((std::vector<int>{2, 5, 8, 10}), DetailIds());
}

TEST_F(MasterDetail, ClosedMasterReleasesTheRangeAndCirclesAreRefused) {
    master.Close();
    EXPECT_EQ(Range(1, 9), DetailIds());
    TDataSource detailSource;
    detailSource.SetDataSet(&detail);
    EXPECT_TRUE(detail.IsLinkedTo(&masterSource) == false);
    EXPECT_TRUE(master.IsLinkedTo(&detailSource));
    EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorOf([&] { master.SetMasterSource(&detailSource); }));
    EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorOf([&] { masterSource.SetDataSet(&detail); }));
}

} // namespace
