// Filter callbacks, searching, Locate, Lookup and field values.
#include <gtest/gtest.h>

#include "DataSetFixture.h"
#include "TestHelpers.h"

using namespace db;
using namespace testdata;

namespace {

class Filters : public LinkedStaffTest<12> {};

TEST_P(Filters, CallbackDecidesWhichRecordsShow) {
    ds.MoveBy(4);
    int calls = 0;
    ds.SetOnFilterRecord([&](TDataSet& d, bool& accept) {
        ++calls;
        EXPECT_EQ(dsFilter, d.State());
        accept = d.FieldByName("ID").AsInteger() % 3 == 0;
    });
    EXPECT_EQ(5, Id());  // without Filtered the callback is not asked
    ds.SetFiltered(true);
    EXPECT_EQ(3, Id());  // filtering moves to the first record that passes
    EXPECT_GT(calls, 0);
    EXPECT_EQ((std::vector<int>{3, 6, 9, 12}), Walk(ds, true));
    EXPECT_EQ((std::vector<int>{12, 9, 6, 3}), Walk(ds, false));
    EXPECT_EQ(4, ds.RecordCount());
    ds.SetFiltered(false);
    EXPECT_EQ(Range(1, 12), Walk(ds, true));
}

TEST_P(Filters, ACallbackThatRaisesIsReportedAndNavigationGoesOn) {
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) {
        accept = d.FieldByName("ID").AsInteger() != 4;
        if (d.FieldByName("ID").AsInteger() == 2) throw EDatabaseError("bad row");
    });
    ds.SetFiltered(true);
    // The record being judged keeps the verdict it had when the handler raised.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}), Walk(ds, true));
    EXPECT_GT(ds.HandledExceptions, 0);
}

TEST_P(Filters, FindFirstAndNextUseTheCallbackWithoutFiltering) {
    ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Dept").AsInteger() == 2; });
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(2, Id());
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(5, Id());
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(11, Id());
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(11, Id());
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(8, Id());
    EXPECT_EQ(Range(1, 12), Walk(ds, true));  // the dataset itself is not filtered
}

TEST_P(Filters, LocateMovesLookupDoesNot) {
    EXPECT_TRUE(ds.Locate("Name", rtl::Variant(std::string("n7")), loCaseInsensitive));
    EXPECT_EQ(7, Id());
    ds.Log.clear();
    EXPECT_FALSE(ds.Locate("Name", rtl::Variant(std::string("N99")), 0));
    EXPECT_EQ((std::vector<std::string>{"BeforeScroll"}), ds.Log);  // no AfterScroll for a miss
    EXPECT_EQ(7, Id());
    EXPECT_TRUE(ds.Locate("Dept;Name", rtl::Variant::Array({rtl::Variant(3), rtl::Variant(std::string("N1"))}),
                          loPartialKey));
    EXPECT_EQ(12, Id());  // the first whose name starts with N1 in department 3
    ds.Log.clear();
    const rtl::Variant both = ds.Lookup("ID", rtl::Variant(5), "Name;Dept");
    ASSERT_EQ(2u, both.Items().size());
    EXPECT_EQ("N5", both.Items()[0].AsString());
    EXPECT_EQ(2, both.Items()[1].AsInteger<int>());
    EXPECT_TRUE(ds.Lookup("ID", rtl::Variant(50), "Name").IsNull());
    EXPECT_EQ(12, Id());
    EXPECT_TRUE(ds.Log.empty());  // no scroll events
}

TEST_P(Filters, FieldValuesReadAndWriteListsOfFields) {
    const rtl::Variant values = ds.FieldValues("ID; Name");
    EXPECT_EQ(1, values.Items()[0].AsInteger<int>());
    EXPECT_EQ("N1", values.Items()[1].AsString());
    ds.Edit();
    ds.SetFieldValues("Name;Dept", rtl::Variant::Array({rtl::Variant(std::string("New")), rtl::Variant::Null()}));
    ds.SetFieldValues("ID", rtl::Variant(77));
    ds.Post();
    EXPECT_EQ("New", ds.FieldByName("Name").AsString());
    EXPECT_TRUE(ds.FieldByName("Dept").IsNull());
    EXPECT_EQ(77, Id());
    EXPECT_EQ("Field 'X' not found", DatabaseErrorOf([&] { ds.FieldValues("ID;X"); }));
}

INSTANTIATE_TEST_SUITE_P(Buffers, Filters, ::testing::Values(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

} // namespace
