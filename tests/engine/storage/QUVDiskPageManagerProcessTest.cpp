// A database file shared by this test program and the multi-process test helper.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "QUVCommitJournal.h"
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

// A commit killed after it marked the file and wrote a page: a user
// connected through the kill reads the page as before (the journal is played
// back before the read), commits on the file played back, and the next open
// offers no repair. Without its journal (deleted by hand) the file offers
// the repair, as a file of an older engine does.
TEST_F(SharedDatabase, ACommitKilledInsideIsPlayedBackBeforeAnyoneReads) {
    for (const bool journalLost : {false, true}) {
        SCOPED_TRACE(journalLost ? "journal deleted" : "journal kept");
        THelperProcess writer{QUV_TEST_HELPER};
        ASSERT_EQ("ok 0", writer.Call("dbopen " + path + " 1"));
        TQUVDiskPageManager connected;
        ASSERT_FALSE(Open(connected));
        const int was = Read(connected, 2);
        ASSERT_EQ("ok", writer.Call("dbset 0 2 9"));
        ASSERT_EQ("crashpoint", writer.Call("dbcommit 0 crash"));
        {
            // While the writer is inside its commit it holds the database lock.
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
        writer.Kill();
        const std::string journal = TQUVCommitJournal::NameFor(path);
        ASSERT_TRUE(TQUVCommitJournal::Exists(path)) << "the writer left its journal";
        {
            std::uint8_t page[4096] = {};
            std::ifstream(path, std::ios::binary).seekg(380 + 2 * 4096).read(reinterpret_cast<char*>(page), sizeof page);
            ASSERT_EQ(9, page[40]) << "the kill came after the page was written";
        }
        if (journalLost) {
            std::filesystem::remove(journal);
            TQUVDiskPageManager m;
            EXPECT_TRUE(Open(m)) << "a file marked with no journal offers the repair";
            EXPECT_EQ(QUVCommitStateCommitting, m.FileHeader().CommitState);
            continue;
        }
        EXPECT_EQ(was, Read(connected, 2)) << "the connected user reads the page as before the commit";
        EXPECT_FALSE(TQUVCommitJournal::Exists(path)) << "it played the journal back";
        {
            auto changed = TQUVPageGuard::Get(connected, 0, 2, QUVPageTypeTableRecord, true);
            changed->GetData()[0] = 4;
            changed->Dirty = true;
        }
        ASSERT_NO_THROW(connected.CommitSessionPages(0));
        connected.CloseDatabaseFile();
        TQUVDiskPageManager m;
        EXPECT_FALSE(Open(m));
        EXPECT_EQ(QUVCommitStateIdle, m.FileHeader().CommitState);
        EXPECT_EQ(4, Read(m, 2));
    }
}

// The same kill with the connected user's first step a commit of its own:
// the journal is played back before that commit reads the header.
TEST_F(SharedDatabase, AUserConnectedThroughAKillCommitsOnTheFilePlayedBack) {
    THelperProcess writer{QUV_TEST_HELPER};
    ASSERT_EQ("ok 0", writer.Call("dbopen " + path + " 1"));
    TQUVDiskPageManager connected;
    ASSERT_FALSE(Open(connected));
    ASSERT_EQ("ok 3", writer.Call("dbnew 0 7"));
    ASSERT_EQ("ok", writer.Call("dbset 0 2 9"));
    ASSERT_EQ("crashpoint", writer.Call("dbcommit 0 crash"));
    writer.Kill();
    ASSERT_TRUE(TQUVCommitJournal::Exists(path));
    {
        auto page = TQUVPageGuard::New(connected, 0, QUVPageTypeTableRecord);
        page->GetData()[0] = 8;
    }
    ASSERT_NO_THROW(connected.CommitSessionPages(0));
    EXPECT_FALSE(TQUVCommitJournal::Exists(path));
    connected.CloseDatabaseFile();
    TQUVDiskPageManager m;
    EXPECT_FALSE(Open(m));
    EXPECT_EQ(1, Read(m, 2)) << "the killed commit is not there";
}

} // namespace
