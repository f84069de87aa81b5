// The buffer ring and navigation: moves, both ends, the links' windows for
// one and ten buffers, record numbers, bookmarks.
#include <gtest/gtest.h>

#include <algorithm>

#include "DataSetFixture.h"
#include "TestHelpers.h"

using namespace db;
using namespace testdata;

namespace {

class Navigation : public LinkedStaffTest<25> {
protected:
    // The window holds neighbouring records of `all` around the active one.
    void ExpectConsistentWindow(const std::vector<int>& all = Range(1, 25)) {
        const std::vector<int> ids = WindowIds(link);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(std::min(GetParam(), static_cast<int>(all.size())), link.RecordCount());
        const auto start = std::find(all.begin(), all.end(), ids[0]);
        ASSERT_NE(all.end(), start);
        ASSERT_LE(ids.size(), static_cast<std::size_t>(all.end() - start));
        EXPECT_TRUE(std::equal(ids.begin(), ids.end(), start));
        EXPECT_EQ(Id(), ids[static_cast<std::size_t>(link.ActiveRecord())]);
    }
};

TEST_P(Navigation, MovesStopAtBothEnds) {
    EXPECT_EQ(GetParam(), ds.BufferCount());
    struct Step {
        const char* what;
        int (*run)(TDataSet&);
        int id, moved;
        bool bof, eof;
    };
    const Step steps[] = {
        {"open", [](TDataSet&) { return 0; }, 1, 0, true, false},
        {"next", [](TDataSet& d) { d.Next(); return 1; }, 2, 1, false, false},
        {"by 5", [](TDataSet& d) { return d.MoveBy(5); }, 7, 5, false, false},
        {"by 100", [](TDataSet& d) { return d.MoveBy(100); }, 25, 18, false, true},
        {"by 1 at end", [](TDataSet& d) { return d.MoveBy(1); }, 25, 0, false, true},
        {"prior", [](TDataSet& d) { return d.MoveBy(-1); }, 24, -1, false, false},
        {"by -100", [](TDataSet& d) { return d.MoveBy(-100); }, 1, -23, true, false},
        {"by -1 at start", [](TDataSet& d) { return d.MoveBy(-1); }, 1, 0, true, false},
        {"last", [](TDataSet& d) { d.Last(); return 0; }, 25, 0, false, true},
        {"by -12", [](TDataSet& d) { return d.MoveBy(-12); }, 13, -12, false, false},
        {"first", [](TDataSet& d) { d.First(); return 0; }, 1, 0, true, false},
        {"by 24", [](TDataSet& d) { return d.MoveBy(24); }, 25, 24, false, false},
        {"next past end", [](TDataSet& d) { return d.MoveBy(1); }, 25, 0, false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.moved, s.run(ds));
        EXPECT_EQ(s.id, Id());
        EXPECT_EQ(s.bof, ds.Bof());
        EXPECT_EQ(s.eof, ds.Eof());
        EXPECT_EQ(s.id, ds.RecNo());
        ExpectConsistentWindow();
    }
}

TEST_P(Navigation, WalksEveryRecordBothWays) {
    EXPECT_EQ(Range(1, 25), Walk(ds, true));
    EXPECT_EQ(Range(25, 1, -1), Walk(ds, false));
    EXPECT_EQ(25, ds.RecordCount());
}

TEST_P(Navigation, RecNoGoesToTheRecordAndCentresIt) {
    ds.SetRecNo(17);
    EXPECT_EQ(17, Id());
    ExpectConsistentWindow();
    EXPECT_EQ((GetParam() - 1) / 2, link.ActiveRecord());  // centred
    ds.Insert();
    EXPECT_EQ(-1, ds.RecNo());
    ds.Cancel();
    EXPECT_EQ(17, ds.RecNo());
}

TEST_P(Navigation, ResyncAfterDeleteShowsTheFollowingRecord) {
    std::vector<int> rows = Range(1, 25);
    ds.MoveBy(4);
    ds.Delete();
    rows.erase(rows.begin() + 4);
    EXPECT_EQ(6, Id());
    ExpectConsistentWindow(rows);
    ds.Last();
    ds.Delete();
    rows.pop_back();
    EXPECT_EQ(24, Id());
    EXPECT_TRUE(ds.Eof() == false);
    EXPECT_EQ(23, ds.RecordCount());
    ExpectConsistentWindow(rows);
    EXPECT_EQ(rows, Walk(ds, true));
}

TEST_P(Navigation, BookmarksSurviveDeletesOfOtherRecords) {
    ds.MoveBy(4);
    const TBookmark b5 = ds.GetBookmark();
    ds.MoveBy(5);
    const TBookmark b10 = ds.GetBookmark();
    ds.MoveBy(5);
    const TBookmark b15 = ds.GetBookmark();
    EXPECT_EQ(4u, b5.size());

    ds.GotoBookmark(b10);
    EXPECT_EQ(10, Id());
    ds.Delete();
    ds.First();
    EXPECT_FALSE(ds.BookmarkValid(b10.data()));
    EXPECT_TRUE(ds.BookmarkValid(b15.data()));
    EXPECT_FALSE(ds.BookmarkValid(nullptr));
    ds.GotoBookmark(b15);
    EXPECT_EQ(15, Id());
    ExpectConsistentWindow();
    EXPECT_EQ("Record not found", DatabaseErrorOf([&] { ds.GotoBookmark(b10); }));
    EXPECT_EQ(15, Id());  // a failed move keeps the record
    // A bookmark of another size (another dataset's) is never read.
    for (const TBookmark& other : {TBookmark{0, 0, 0}, TBookmark{4, 0, 0, 0, 0, 0, 0}}) {
        EXPECT_EQ("Record not found", DatabaseErrorOf([&] { ds.GotoBookmark(other); }));
        EXPECT_EQ(15, Id());
    }

    EXPECT_EQ(-1, ds.CompareBookmarks(b5.data(), b15.data()));
    EXPECT_EQ(1, ds.CompareBookmarks(b15.data(), b5.data()));
    EXPECT_EQ(0, ds.CompareBookmarks(b5.data(), b5.data()));
    EXPECT_EQ(-1, ds.CompareBookmarks(b5.data(), nullptr));
    EXPECT_EQ(1, ds.CompareBookmarks(nullptr, b5.data()));
    EXPECT_EQ(0, ds.CompareBookmarks(nullptr, nullptr));

    ds.Insert();
    EXPECT_TRUE(ds.GetBookmark().empty());  // a new record has none yet
    ds.Cancel();
}

TEST_P(Navigation, EachStepTellsTheLinkHowFarItsWindowMoved) {
    // One record at a time to the end and back, a step past each end too:
    // the window holds still while the active record moves inside it, then
    // moves one record with it; a step that goes nowhere scrolls nothing.
    const int buffers = GetParam();
    link.Scrolls.clear();
    std::vector<int> want;
    for (int id = 2; id <= 25; ++id) {
        SCOPED_TRACE(id);
        ds.Next();
        want.push_back(id > buffers ? 1 : 0);
        EXPECT_EQ(id, Id());
        EXPECT_EQ(id, ds.RecNo());
        ExpectConsistentWindow();
    }
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    for (int id = 24; id >= 1; --id) {
        SCOPED_TRACE(id);
        ds.Prior();
        want.push_back(id <= 25 - buffers ? -1 : 0);
        EXPECT_EQ(id, Id());
        EXPECT_EQ(id, ds.RecNo());
        ExpectConsistentWindow();
    }
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(want, link.Scrolls);
    // Every step asks first; only those that moved end with AfterScroll.
    EXPECT_EQ(50, std::count(ds.Log.begin(), ds.Log.end(), "BeforeScroll"));
    EXPECT_EQ(48, std::count(ds.Log.begin(), ds.Log.end(), "AfterScroll"));
}

INSTANTIATE_TEST_SUITE_P(Buffers, Navigation, ::testing::Values(1, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

TEST(EmptyDataSet, HasBothEndsAndRefusesDelete) {
    TMemDataSet ds;
    FillStaff(ds, 0);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(0, ds.MoveBy(1));
    ds.Last();
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ("Cannot perform this operation on an empty dataset", DatabaseErrorOf([&] { ds.Delete(); }));
    EXPECT_TRUE(ds.GetBookmark().empty());
    EXPECT_TRUE(ds.FieldByName("ID").IsNull());
    ds.Edit();  // editing nothing inserts
    EXPECT_EQ(dsInsert, ds.State());
}

TEST(OpenClose, EventsStateAndFieldsOfAClosedDataset) {
    TMemDataSet ds;
    FillStaff(ds, 3);
    ds.Close();
    EXPECT_EQ((std::vector<std::string>{"BeforeClose", "AfterClose"}), ds.Log);
    EXPECT_EQ(dsInactive, ds.State());
    EXPECT_EQ(0, ds.FieldCount());  // default fields go with the cursor
    EXPECT_EQ("Cannot perform this operation on a closed dataset", DatabaseErrorOf([&] { ds.Next(); }));
    ds.Log.clear();
    ds.Open();
    EXPECT_EQ((std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll"}), ds.Log);
    EXPECT_EQ(dsBrowse, ds.State());
    EXPECT_EQ(1, ds.FieldByName("ID").AsInteger());
}

TEST(OpenClose, LinkAddedToAnOpenDataSetGrowsTheRing) {
    TMemDataSet ds;
    FillStaff(ds, 30);
    ds.MoveBy(19);
    TDataSource source;
    source.SetDataSet(&ds);
    TRecordingLink link;
    link.SetDataSource(&source);
    EXPECT_EQ((std::vector<std::string>{"active"}), link.Calls);
    link.SetBufferCount(10);
    EXPECT_EQ(10, ds.BufferCount());
    EXPECT_EQ(20, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ(10, link.RecordCount());
    const auto ids = WindowIds(link);
    EXPECT_EQ(20, ids[static_cast<std::size_t>(link.ActiveRecord())]);
    link.SetBufferCount(2);
    EXPECT_EQ(2, ds.BufferCount());
    EXPECT_EQ(20, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ(Range(21, 30), [&] {
        std::vector<int> rest;
        while (!ds.Eof()) {
            ds.Next();
            if (!ds.Eof()) rest.push_back(ds.FieldByName("ID").AsInteger());
        }
        return rest;
    }());
}

TEST(DataLinkWindow, ScrollsWithTheActiveRecord) {
    TMemDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    TRecordingLink link;
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    FillStaff(ds, 10);
    link.Calls.clear();
    ds.Next();
    ds.Next();
    EXPECT_EQ(2, link.ActiveRecord());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), WindowIds(link));
    ds.Next();  // past the window: it moves by one
    EXPECT_EQ(2, link.ActiveRecord());
    EXPECT_EQ((std::vector<int>{2, 3, 4}), WindowIds(link));
    ds.MoveBy(-3);
    EXPECT_EQ(0, link.ActiveRecord());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), WindowIds(link));
    EXPECT_EQ((std::vector<int>{0, 0, 1, -1}), link.Scrolls);
}

} // namespace
