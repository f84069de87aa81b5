// Disk tables shared between this test program and the multi-process test
// helper, each with its own session on the same database file.
#include <gtest/gtest.h>

#include <string>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "TempDir.h"

namespace {

class TwoProcessTables : public ::testing::Test {
protected:
    void SetUp() override {
        auto creator = std::make_unique<TQUVDiskDatabaseData>();
        creator->DatabaseFileName = path;
        creator->CreateDatabase();
        {
            TQUVDiskTestSession session(*creator);
            session.SetConnected(true);
            TQUVFieldDefs fields;
            TQUVFieldDef& id = fields.AddFieldDef();
            id.Name = "ID";
            id.SetDataType(adtInteger, 0);
            TQUVFieldDef& text = fields.AddFieldDef();
            text.Name = "NOTE";
            text.SetDataType(adtString, 20);
            fields.CalculateFieldOffsets();
            TQUVDiskTestCursor(session, "Staff").CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        }
        data.DatabaseFileName = path;
        session.SetConnected(true);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        ASSERT_EQ("ok 1", helper.Call("tconnect " + path + " 1"));
        ASSERT_EQ("ok", helper.Call("topen Staff"));
    }
    bool Find(std::int32_t id) {
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound)
            if (cursor.Int(0) == id) return true;
        return false;
    }
    // An edit here; no sleeping for real while the other process holds the record.
    std::int32_t EditHere(std::int32_t id) {
        TFakeClock clock;
        EXPECT_TRUE(Find(id));
        cursor.BeginEdit();
        return cursor.LastResult;
    }

    TTempDir dir;
    std::string path = dir.Path("db.quv");
    TQUVDiskDatabaseData data;
    TQUVDiskTestSession session{data, true};
    TQUVDiskTestCursor cursor{session, "Staff"};
    THelperProcess helper{QUV_TEST_HELPER};
};

TEST_F(TwoProcessTables, CommittedInsertsAndUpdatesAreSeenByTheOther) {
    EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
    EXPECT_EQ("ok 0", helper.Call("tinsert 2 two"));
    EXPECT_EQ(2, cursor.GetRecordCount());
    ASSERT_TRUE(Find(2));
    EXPECT_EQ("two", cursor.Text(1));

    cursor.BeginInsert();
    cursor.SetInt(0, 3);
    cursor.SetText(1, "three");
    cursor.PostRecord(true);
    ASSERT_EQ(0, cursor.LastResult);
    EXPECT_EQ("ok 3", helper.Call("tcount"));
    EXPECT_EQ("ok three", helper.Call("ttext 3"));

    EXPECT_EQ("ok 0", helper.Call("tedit 2"));
    EXPECT_EQ("ok 0", helper.Call("tpost TWO"));
    ASSERT_TRUE(Find(2));
    EXPECT_EQ("TWO", cursor.Text(1));
    ASSERT_EQ(0, EditHere(1));
    cursor.SetText(1, "ONE");
    cursor.PostRecord(false);
    ASSERT_EQ(0, cursor.LastResult);
    EXPECT_EQ("ok ONE", helper.Call("ttext 1"));
}

TEST_F(TwoProcessTables, AnIndexAddedByTheOtherIsThereAtTheNextOpen) {
    auto indexNames = [&] {
        cursor.CloseTable();
        cursor.OpenTable(nullptr, nullptr, nullptr);
        std::string names;
        for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) names += cursor.IndexDefs.GetItem(i).Name + " ";
        return names;
    };
    EXPECT_EQ("", indexNames());
    EXPECT_EQ("ok", helper.Call("taddindex ByNote NOTE"));
    EXPECT_EQ("ByNote ", indexNames());
    EXPECT_EQ("ok", helper.Call("taddindex ById ID"));
    EXPECT_EQ("ByNote ById ", indexNames());
}

TEST_F(TwoProcessTables, ALockedRecordStaysLockedUntilReleasedOrItsHolderDies) {
    EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
    ASSERT_EQ(0, EditHere(1));
    EXPECT_EQ("ok -12", helper.Call("tedit 1"));
    cursor.Cancel(false);
    EXPECT_EQ("ok 0", helper.Call("tedit 1"));
    EXPECT_EQ(QUVResultRecordLocked, EditHere(1));
    EXPECT_EQ("ok", helper.Call("tcancel"));
    EXPECT_EQ(0, EditHere(1));
    cursor.Cancel(false);

    EXPECT_EQ("ok 0", helper.Call("tedit 1"));
    EXPECT_EQ(QUVResultRecordLocked, EditHere(1));
    helper.Kill();
    EXPECT_EQ(0, EditHere(1));
    cursor.Cancel(false);
}

} // namespace
