// Session slots, table locks and record locks between this test program and
// the multi-process test helper, both with the same database open.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "FakeClock.h"
#include "HelperProcess.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "TempDir.h"
#include "TestDatabase.h"

namespace {

class TwoProcessLocks : public ::testing::Test {
protected:
    void SetUp() override {
        {
            TQUVDiskPageManager creator;
            creator.CreateDatabaseFile(path, {}, 4096, 8);
            TQUVSystemDirectory directory(&creator);
            directory.CreateNew();
            TQUVActiveSessionsFile sessions(&creator);
            directory.AddEntry(QUVActiveSessionsEntryKind, sessions.CreateFile(Slots));
            directory.Save();
            TQUVTableLocksFile table(&creator);
            tablePage = table.CreateFile(Slots);
            creator.CommitSessionPages(QUVDirectSessionId);
        }
        OpenTestDatabase(m, path);
        TQUVSystemDirectory directory(&m);
        directory.Load();
        sessions.Open(directory.FindEntry(QUVActiveSessionsEntryKind));
        table.Open(tablePage);
        ASSERT_EQ("ok 0", helper.Call("dbopen " + path + " 1"));
    }
    void TearDown() override {
        if (here < 0) return;
        for (std::uint8_t t = 0; t < QUVLockTypeCount; ++t) {
            for (int i = 0; i < 10 && locks.List(here).HasLock(t, tablePage); ++i) {
                if (t == QUVLockRecord) locks.UnlockRecord(here, table, {});
                else locks.UnlockTable(here, t, true, false, table);
            }
        }
        locks.BeforeDestruction();
    }
    // A command for the helper's session on the table.
    std::string Helper(const std::string& command, const std::string& arguments) {
        return helper.Call(command + " " + there + " " + std::to_string(tablePage) + " " + arguments);
    }
    // One try here, without sleeping for real.
    bool TryHere(std::uint8_t type) {
        TFakeClock clock;
        return locks.LockTable(here, type, {.Tries = 3, .DelayMs = 100}, false, table);
    }
    // The helper's locks vanish with it; the kernel lets go of them when it is reaped.
    template <class F>
    static bool Eventually(F f) {
        return QUVRetry({.Tries = 50, .DelayMs = 10}, f);
    }

    static constexpr std::int32_t Slots = 4;
    TTempDir dir;
    std::string path = dir.Path("shared.quv");
    std::int32_t tablePage = -1;
    TQUVDiskPageManager m;
    TQUVActiveSessionsFile sessions{&m};
    TQUVTableLocksFile table{&m};
    TQUVDatabaseTableLockManager locks{Slots, &m};
    THelperProcess helper{QUV_TEST_HELPER};
    std::string there;
    std::int32_t here = -1;
};

TEST_F(TwoProcessLocks, SessionSlotsAreDistinctAndADeadProcessesSlotIsReused) {
    ASSERT_EQ("ok 0", helper.Call("connect"));
    EXPECT_EQ(1, sessions.ConnectSession());
    EXPECT_EQ("ok 2", helper.Call("connect"));
    helper.Kill();
    ASSERT_TRUE(Eventually([&] { return !sessions.File->IsByteLocked(0); }));
    EXPECT_EQ(0, sessions.ConnectSession());
    EXPECT_EQ(2, sessions.ConnectSession());
    EXPECT_EQ(3, sessions.ConnectSession());
}

TEST_F(TwoProcessLocks, ATableLockRefusesTheOtherProcessUntilReleasedOrItsHolderDies) {
    there = helper.Call("connect").substr(3);
    here = sessions.ConnectSession();

    ASSERT_EQ("ok true", Helper("tlock", "1 900 100"));
    EXPECT_FALSE(TryHere(QUVLockWrite));
    EXPECT_TRUE(TryHere(QUVLockRead)) << "readers share";
    ASSERT_EQ("ok true", Helper("tunlock", "1"));
    EXPECT_TRUE(TryHere(QUVLockWrite));

    // A read lock that this process's write lock stood in for reaches the
    // file when the write lock goes.
    EXPECT_EQ("ok false", Helper("tlock", "1 1 0"));
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockRead, false, false, table));
    ASSERT_TRUE(TryHere(QUVLockRead));
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockWrite, false, false, table));
    EXPECT_EQ("ok false", Helper("tlock", "4 1 0"));
    EXPECT_EQ("ok true", Helper("tlock", "1 1 0"));
    EXPECT_EQ("ok true", Helper("tunlock", "1"));
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockRead, false, false, table));

    // An exclusive lock lasts as long as its process.
    ASSERT_EQ("ok true", Helper("tlock", "6 1 0"));
    EXPECT_FALSE(TryHere(QUVLockOpen));
    helper.Kill();
    EXPECT_TRUE(Eventually([&] { return locks.LockTable(here, QUVLockOpen, QUVLockOneTry, false, table); }));
}

// Open and read locks take their position before they look at the file; a
// refusal must leave no position behind, and a grant must be seen by every
// later request of the other process.
TEST_F(TwoProcessLocks, OpenAndReadLocksMeetTheOtherProcessesLocksBothWays) {
    there = helper.Call("connect").substr(3);
    here = sessions.ConnectSession();
    struct Case {
        std::uint8_t wanted;
        const char* heldThere;  // the helper's lock type while this process asks, or "" for none
        bool granted;
    };
    const Case cases[] = {
        {QUVLockOpen, "", true},  {QUVLockRead, "", true},  {QUVLockOpen, "4", true},  {QUVLockRead, "4", false},
        {QUVLockOpen, "6", false}, {QUVLockRead, "6", false}, {QUVLockRead, "1", true}, {QUVLockOpen, "3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " against " + c.heldThere);
        const std::string held = c.heldThere;
        if (!held.empty()) {
            ASSERT_EQ("ok true", Helper("tlock", held + " 1 0"));
        }
        EXPECT_EQ(c.granted, TryHere(c.wanted));
        if (!held.empty()) {
            ASSERT_EQ("ok true", Helper("tunlock", held));
        }
        // The exclusive lock tests every position: it is refused exactly
        // while this process holds its lock.
        EXPECT_EQ(c.granted ? "ok false" : "ok true", Helper("tlock", "6 1 0"));
        if (!c.granted) {
            ASSERT_EQ("ok true", Helper("tunlock", "6"));
            continue;
        }
        if (c.wanted == QUVLockRead) {
            EXPECT_EQ("ok false", Helper("tlock", "4 1 0")) << "a writer waits for the reader";
        }
        ASSERT_TRUE(locks.UnlockTable(here, c.wanted, false, false, table));
        ASSERT_EQ("ok true", Helper("tlock", "6 1 0"));
        ASSERT_EQ("ok true", Helper("tunlock", "6"));
    }
}

// A grant of a lock that bars reading (write, exclusive) holds the
// database's write side from before its test until the lock goes; a read
// lock that finds the write side free after taking its position is granted
// without looking at the table's own bytes.
TEST_F(TwoProcessLocks, TheWriteSideIsHeldExactlyWhileAHandleGrantsOrHoldsALockThatBarsReading) {
    there = helper.Call("connect").substr(3);
    here = sessions.ConnectSession();
    struct Case {
        const char* heldThere;  // the helper's lock type
        bool writeSide;         // the write side held meanwhile
    };
    const Case cases[] = {{"4", true}, {"6", true}, {"0", false}, {"1", false}, {"2", false}, {"3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the helper holds ") + c.heldThere);
        ASSERT_EQ("ok true", Helper("tlock", std::string(c.heldThere) + " 1 0"));
        EXPECT_EQ(c.writeSide, m.IsWriteSideHeld());
        const bool read = TryHere(QUVLockRead);
        EXPECT_EQ(!c.writeSide, read);
        if (read) {
            ASSERT_TRUE(locks.UnlockTable(here, QUVLockRead, false, false, table));
        }
        ASSERT_EQ("ok true", Helper("tunlock", c.heldThere));
        EXPECT_FALSE(m.IsWriteSideHeld()) << "let go of with the lock";
    }

    // A refused grant lets go of it too.
    ASSERT_TRUE(TryHere(QUVLockRead));
    EXPECT_EQ("ok false", Helper("tlock", "4 1 0"));
    EXPECT_EQ("ok false", Helper("tlock", "6 1 0"));
    EXPECT_FALSE(m.IsWriteSideHeld());
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockRead, false, false, table));

    // This process's write lock, and the write lock its exclusive lock stood
    // in for, hold it until the last of them goes: the helper cannot read.
    ASSERT_TRUE(TryHere(QUVLockExclusive));
    ASSERT_TRUE(TryHere(QUVLockWrite));
    EXPECT_EQ(1, m.WriteSideCount);
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockExclusive, false, false, table));
    EXPECT_EQ(1, m.WriteSideCount) << "the write lock reached the file";
    EXPECT_EQ("ok false", Helper("tlock", "1 1 0"));
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockWrite, false, false, table));
    EXPECT_EQ(0, m.WriteSideCount);
    EXPECT_EQ("ok true", Helper("tlock", "1 1 0"));
    EXPECT_EQ("ok true", Helper("tunlock", "1"));

    // The table's file lock, held by another handle for a test that cannot
    // grant a lock that bars reading, does not hold a reader up.
    TQUVDiskPageManager other;
    OpenTestDatabase(other, path);
    TQUVTableLocksFile otherTable(&other);
    otherTable.Open(tablePage);
    ASSERT_TRUE(otherTable.LockFile());
    EXPECT_TRUE(TryHere(QUVLockRead));
    ASSERT_TRUE(locks.UnlockTable(here, QUVLockRead, false, false, table));
    EXPECT_FALSE(TryHere(QUVLockWrite)) << "a writer still waits for the file lock";
    ASSERT_TRUE(otherTable.UnlockFile());
}

// A handle opened again after it stopped answering has lost its locks: the
// next hold of the write side takes the byte again.
TEST_F(TwoProcessLocks, TheWriteSideIsTakenAgainOnAHandleOpenedAgain) {
    TQUVDiskPageManager other;
    OpenTestDatabase(other, path);
    ASSERT_TRUE(m.HoldWriteSide());
    EXPECT_TRUE(other.IsWriteSideHeld());
    ::close(m.File.Handle());  // the handle stops answering, as after a network failure
    std::uint8_t byte = 0;
    ASSERT_TRUE(m.File.ReadBuffer(&byte, 0, 1));
    ASSERT_EQ(1u, m.File.Reopens());
    EXPECT_FALSE(other.IsWriteSideHeld()) << "gone with the old handle";
    ASSERT_TRUE(m.HoldWriteSide());
    EXPECT_TRUE(other.IsWriteSideHeld());
    m.LetGoOfWriteSide();
    EXPECT_TRUE(other.IsWriteSideHeld()) << "one hold remains";
    m.LetGoOfWriteSide();
    EXPECT_FALSE(other.IsWriteSideHeld());
}

TEST_F(TwoProcessLocks, ARecordLockedByTheOtherProcessWaitsForItsDeath) {
    there = helper.Call("connect").substr(3);
    here = sessions.ConnectSession();
    ASSERT_EQ("ok true", Helper("rlock", "12 3"));
    {
        TFakeClock clock;
        EXPECT_FALSE(locks.LockRecord(here, table, {.Tries = 15, .DelayMs = 100}, {12, 3}));
        EXPECT_EQ(1500, clock.Now);
    }
    EXPECT_TRUE(locks.LockRecord(here, table, QUVLockOneTry, {12, 4})) << "another record";
    ASSERT_TRUE(locks.UnlockRecord(here, table, {}));
    helper.Kill();
    EXPECT_TRUE(Eventually([&] { return locks.LockRecord(here, table, QUVLockOneTry, {12, 3}); }));
}

} // namespace
