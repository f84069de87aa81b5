// A database file shared by this test program and the multi-process test helper.
#include <gtest/gtest.h>

#include <string>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "TempDir.h"

namespace {

class SharedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        TQUVDiskPageManager m;
        m.CreateDatabaseFile(path, {}, 4096, 8);
        {
            auto page = TQUVPageGuard::New(m, 0, QUVPageTypeTableRecord);
            page->GetData()[0] = 1;
            ASSERT_EQ(2, page->PageNo);
        }
        m.CommitSessionPages(0);
    }
    // Opens the file for several processes; the repair-needed flag.
    bool Open(TQUVDiskPageManager& m) {
        return m.OpenDatabaseFile(path, {}, {.MultiUser = true}).RepairNeeded;
    }
    static int Read(TQUVDiskPageManager& m, std::int32_t pageNo) {
        auto page = TQUVPageGuard::Get(m, 0, pageNo, QUVPageTypeTableRecord, true);
        return page->GetData()[0];
    }

    TTempDir dir;
    std::string path = dir.Path("shared.quv");
    THelperProcess helper{QUV_TEST_HELPER};
};

TEST_F(SharedDatabase, ProcessesSeeEachOthersCommittedPagesOnly) {
    ASSERT_EQ("ok 0", helper.Call("dbopen " + path + " 1"));
    TQUVDiskPageManager m;
    ASSERT_FALSE(Open(m));
    EXPECT_EQ(1, Read(m, 2));

    EXPECT_EQ("ok", helper.Call("dbset 0 2 5"));
    EXPECT_EQ(1, Read(m, 2));
    EXPECT_EQ("ok", helper.Call("dbcommit 0"));
    EXPECT_EQ(5, Read(m, 2));

    // New pages of the other process, past the end of the file as this one last saw it.
    for (int pageNo = 3; pageNo <= 6; ++pageNo)
        EXPECT_EQ("ok " + std::to_string(pageNo), helper.Call("dbnew 0 " + std::to_string(pageNo)));
    EXPECT_EQ("ok", helper.Call("dbcommit 0"));
    EXPECT_EQ(6, m.FileHeader().PageCount);
    EXPECT_EQ(6, Read(m, 6));

    {
        auto page = TQUVPageGuard::Get(m, 0, 2, QUVPageTypeTableRecord, true);
        page->GetData()[0] = 6;
        page->Dirty = true;
    }
    EXPECT_EQ("ok 5", helper.Call("dbget 0 2"));
    m.CommitSessionPages(0);
    EXPECT_EQ("ok 6", helper.Call("dbget 0 2"));
}

TEST_F(SharedDatabase, ACommitKilledBetweenItsHeaderWritesLeavesTheFileNeedingRepair) {
    ASSERT_EQ("ok 0", helper.Call("dbopen " + path + " 1"));
    ASSERT_EQ("ok", helper.Call("dbset 0 2 9"));
    ASSERT_EQ("crashpoint", helper.Call("dbcommit 0 crash"));
    {
        // While the helper is inside its commit it holds the database lock.
        TFakeClock clock;
        TQUVDiskPageManager m;
        try {
            Open(m);
            ADD_FAILURE() << "opened while the lock was held";
        } catch (const EQUVException& e) {
            EXPECT_EQ(20230, e.NativeError);
        }
        EXPECT_EQ(std::size_t(QUVLockRetryWait.Tries), clock.Sleeps.size());
    }
    helper.Kill();
    TFakeClock clock;
    TQUVDiskPageManager m;
    EXPECT_TRUE(Open(m));
    EXPECT_TRUE(clock.Sleeps.empty());
    EXPECT_EQ(QUVCommitStateCommitting, m.FileHeader().CommitState);
    EXPECT_EQ(1, Read(m, 2));
}

} // namespace
