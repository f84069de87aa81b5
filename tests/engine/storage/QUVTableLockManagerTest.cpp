/*
 * Checks table and record locks in three layers: the compatibility rules between lock types, the
 * list of locks one session holds, and the manager that keeps these lists in step with the lock
 * positions in the database file. Several session slots of one manager play the competing
 * sessions. The manager tests look at both sides, the entry in the list and the position in the
 * file, because a lock covered by a stronger one of the same session has an entry but no position.
 * A fake clock replaces real waiting and records the sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "EngineError.h"
#include "FakeClock.h"
#include "QUVDiskPageManager.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "TempDir.h"
#include "TestDatabase.h"

namespace {

// The compatibility of lock types as the file format fixes it.
constexpr std::uint8_t Compatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

TEST(LockTypes, CoverageFollowsFromTheMatrix) {
    // Type a covers type b when whatever is compatible with a is also compatible with b. Row 3
    // admits 0, 1 and 5. Row 2 admits these too, so 3 covers 2; row 4 refuses 1, so 3 does not
    // cover 4. Row 6 admits nothing and therefore covers all seven.
    const std::vector<std::vector<std::uint8_t>> covered = {
        {0, 5}, {0, 1, 5}, {0, 2, 5}, {0, 1, 2, 3, 5}, {0, 1, 2, 4, 5}, {0, 5}, {0, 1, 2, 3, 4, 5, 6},
    };
    for (std::uint8_t a = 0; a < 7; ++a) {
        for (std::uint8_t b = 0; b < 7; ++b) {
            const bool expected = std::find(covered[a].begin(), covered[a].end(), b) != covered[a].end();
            EXPECT_EQ(expected, TQUVTableLockList::Covers(a, b)) << int(a) << " covers " << int(b);
            EXPECT_EQ(Compatible[a][b] != 0, QUVLocksCompatible(a, b)) << int(a) << " with " << int(b);
        }
    }
    // 7 is the first number past the known types and counts as incompatible.
    EXPECT_FALSE(QUVLocksCompatible(0, 7));
}

TEST(TableLockList, CountsEntriesAndReportsTheirFileState) {
    TQUVTableLockList list;
    // The arguments are type, table, origin and file state. The four calls leave three entries,
    // since the second repeats the type and table of the first.
    list.AddLock(1, 10, 1, 1);
    list.AddLock(1, 10, 0, 0);  // counts up; origin and file state stay
    list.AddLock(0, 10, 1, 0);
    list.AddLock(3, 11, 0, 1);
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(2, list.Entry(0).Count);
    EXPECT_EQ(1, list.Entry(0).InFile);
    EXPECT_TRUE(list.HasLockWithFlag(3, 11, 0));
    EXPECT_FALSE(list.HasLockWithFlag(3, 11, 1));
    EXPECT_TRUE(list.HoldsCoveringLock(0, 10)) << "type 1 covers type 0";
    EXPECT_FALSE(list.HoldsCoveringLock(1, 10)) << "an entry of the same type does not count";
    EXPECT_FALSE(list.HoldsCoveringLock(0, 12));
    // Entry 1 is the type 0 lock, which is not in the file and is covered by type 1. Once it is
    // marked as being in the file, the same question is answered with no.
    EXPECT_TRUE(list.IsLocalCoveredLock(1, 1));
    EXPECT_FALSE(list.IsLocalCoveredLock(0, 4)) << "in the file";
    list.MarkInFile(1);
    EXPECT_FALSE(list.IsLocalCoveredLock(1, 1));

    // Starts with a value that is neither 0 nor 1, so the checks below show that RemoveLock wrote
    // its answer. Only the removal that ends the entry reports the file state; the one before just
    // lowers the count from 2 to 1.
    std::uint8_t inFile = 9;
    list.RemoveLock(1, 10, false, inFile);
    EXPECT_EQ(0, inFile) << "the entry stays";
    list.RemoveLock(1, 10, false, inFile);
    EXPECT_EQ(1, inFile);
    list.RemoveLock(3, 11, true, inFile);
    EXPECT_EQ("Cannot remove table lock. Lock not found - Native error: 20202",
              CatchEngineError([&] { list.RemoveLock(3, 11, false, inFile); }).Message);
    EXPECT_EQ("Some table locks still exist - Native error: 20201", CatchEngineError([&] { list.CheckEmpty(); }).Message);
    list.RemoveLock(0, 10, true, inFile);
    list.CheckEmpty();
}

// Two tables of one database shared by the sessions of one process; slot 1
// stands in for the sessions of other processes.
class LockManager : public ::testing::Test {
protected:
    void SetUp() override {
        CreateTestDatabase(path);
        OpenTestDatabase(m, path);
        for (TQUVTableLocksFile* f : {&a, &b}) {
            // CreateFile returns the first page, which identifies the table in the lock lists. The
            // new pages are committed before the file is opened at that page.
            const std::int32_t first = f->CreateFile(Slots);
            m.CommitSessionPages(QUVDirectSessionId);
            f->Open(first);
        }
    }
    // Several tests end with locks still held, so whatever is left is released here before the
    // manager goes.
    void TearDown() override {
        for (std::int32_t s = 0; s < Slots; ++s) {
            for (std::uint8_t t = 0; t < 7; ++t) {
                for (TQUVTableLocksFile* f : {&a, &b}) {
                    // A counted lock needs one release per request. The limit of 10 keeps a
                    // release that has no effect from looping forever.
                    for (int i = 0; i < 10 && locks.List(s).HasLock(t, f->GetFirstPage()); ++i) {
                        if (t == QUVLockRecord) locks.UnlockRecord(s, *f, {});
                        else locks.UnlockTable(s, t, true, false, *f);
                    }
                }
            }
        }
        locks.BeforeDestruction();
    }
    // Takes a lock of any type, the record lock included, with one try.
    bool Take(std::int32_t slot, std::uint8_t type, TQUVTableLocksFile& file, bool waitFlag = false) {
        // The record number contains the slot, so two slots ask for different records. For the
        // same record the second request would be refused, whatever the matrix says about the
        // types.
        if (type == QUVLockRecord) return locks.LockRecord(slot, file, QUVLockOneTry, {1, std::int16_t(slot)});
        return locks.LockTable(slot, type, {.Tries = 1, .WaitFlag = waitFlag, .DelayMs = 0}, false, file);
    }
    // Null if the slot has no such lock. The pointer leads into the manager's list, so it should
    // be used before the next lock or release.
    const TQUVTableLockEntry* Entry(std::int32_t slot, std::uint8_t type, TQUVTableLocksFile& file) {
        std::int32_t index;
        if (!locks.List(slot).FindLock(type, file.GetFirstPage(), index)) return nullptr;
        return &locks.List(slot).Entry(index);
    }
    // Whether slot `slot` holds the file position of `type`, as others see it.
    bool PositionHeld(std::int32_t slot, std::uint8_t type, TQUVTableLocksFile& file) {
        // OtherSessionHolds leaves out the slot it is asked for. If slot 0 is the holder, slot 1
        // gets yes and slot 0 gets no; a second holder of the same type would turn the latter into
        // yes and the result into false.
        return file.OtherSessionHolds(slot == 0 ? 1 : 0, type) && !file.OtherSessionHolds(slot, type);
    }

    static constexpr std::int32_t Slots = 4;
    TTempDir dir;
    std::string path = dir.Path("db.quv");
    // Declared before the lock files and the manager, which keep its address, and so destroyed
    // after them.
    TQUVDiskPageManager m;
    TQUVTableLocksFile a{&m}, b{&m};
    TQUVDatabaseTableLockManager locks{Slots, &m};
};

TEST_F(LockManager, AHeldLockRefusesExactlyTheIncompatibleTypes) {
    TFakeClock clock;
    for (std::uint8_t held = 0; held < 7; ++held) {
        ASSERT_TRUE(Take(0, held, a));
        for (std::uint8_t wanted = 0; wanted < 7; ++wanted) {
            const bool granted = Take(1, wanted, a);
            EXPECT_EQ(Compatible[held][wanted] != 0, granted) << int(wanted) << " against " << int(held);
            // A granted lock is given back at once, so the next type meets only the lock of slot
            // 0.
            if (!granted) continue;
            if (wanted == QUVLockRecord) locks.UnlockRecord(1, a, {});
            else locks.UnlockTable(1, wanted, false, false, a);
        }
        if (held == QUVLockRecord) ASSERT_TRUE(locks.UnlockRecord(0, a, {}));
        else ASSERT_TRUE(locks.UnlockTable(0, held, false, false, a));
        // Asked for slot 3, which holds nothing in this test, so a position left behind by slot 0
        // or slot 1 would be seen.
        EXPECT_FALSE(a.OtherSessionHolds(3, held));
    }
    // Asked with the wait flag, a transaction does not wait for edit locks; an edit waits for transactions.
    ASSERT_TRUE(Take(0, QUVLockEdit, a));
    EXPECT_TRUE(Take(1, QUVLockTransaction, a, true));
    EXPECT_FALSE(Take(2, QUVLockEdit, a, true));
}

TEST_F(LockManager, RepeatedRequestsCountExceptEditLocks) {
    ASSERT_TRUE(Take(0, QUVLockEdit, a));
    // The session's own edit lock refuses a second one, whereas the read locks below are counted.
    EXPECT_FALSE(Take(0, QUVLockEdit, a));
    ASSERT_TRUE(Take(0, QUVLockRead, a));
    ASSERT_TRUE(Take(0, QUVLockRead, a));
    EXPECT_EQ(2, Entry(0, QUVLockRead, a)->Count);
    ASSERT_TRUE(locks.UnlockTable(0, QUVLockRead, false, false, a));
    EXPECT_TRUE(PositionHeld(0, QUVLockRead, a)) << "the first release keeps the lock";
    ASSERT_TRUE(locks.UnlockTable(0, QUVLockRead, false, false, a));
    EXPECT_FALSE(PositionHeld(0, QUVLockRead, a));
    // With the count at zero a further release is an error, unless the fourth argument says that a
    // missing lock is acceptable.
    EXPECT_EQ(20202, EngineErrorCode([&] { locks.UnlockTable(0, QUVLockRead, false, false, a); }));
    EXPECT_TRUE(locks.UnlockTable(0, QUVLockRead, false, true, a)) << "a missing lock tolerated";
    // A lock on one table is no lock on another.
    ASSERT_TRUE(Take(0, QUVLockRead, b));
    EXPECT_TRUE(PositionHeld(0, QUVLockRead, b));
    EXPECT_FALSE(PositionHeld(0, QUVLockRead, a));
}

TEST_F(LockManager, ACoveringLockStandsInUntilItGoes) {
    ASSERT_TRUE(Take(0, QUVLockWrite, a));
    ASSERT_TRUE(Take(0, QUVLockRead, a));
    EXPECT_EQ(0, Entry(0, QUVLockRead, a)->InFile);
    EXPECT_FALSE(PositionHeld(0, QUVLockRead, a)) << "the file was not touched";

    ASSERT_TRUE(locks.UnlockTable(0, QUVLockWrite, false, false, a));
    EXPECT_EQ(1, Entry(0, QUVLockRead, a)->InFile);
    EXPECT_TRUE(PositionHeld(0, QUVLockRead, a)) << "put into the file before the write lock went";
    EXPECT_FALSE(PositionHeld(0, QUVLockWrite, a));
    TFakeClock clock;
    // The read lock now counts for others as well: it keeps out a writer and admits a reader.
    EXPECT_FALSE(Take(1, QUVLockWrite, a));
    EXPECT_TRUE(Take(1, QUVLockRead, a));
}

TEST_F(LockManager, WaitsGiveUpAfterTheirTriesWithRandomHalfDelays) {
    ASSERT_TRUE(Take(1, QUVLockRead, a));
    TFakeClock clock;
    EXPECT_FALSE(locks.LockTable(0, QUVLockWrite, {.Tries = 900, .DelayMs = 100}, false, a));
    // One sleep per try, the last one included.
    ASSERT_EQ(900u, clock.Sleeps.size());
    for (std::int32_t ms : clock.Sleeps) {
        // A delay of 100 becomes half of it plus a random part below the other half, so 50 to 99;
        // a delay of 40 gives 20 to 39 below.
        EXPECT_GE(ms, 50);
        EXPECT_LE(ms, 99);
    }
    clock.Sleeps.clear();
    EXPECT_FALSE(locks.LockTable(0, QUVLockWrite, {.Tries = 3, .DelayMs = 40}, false, a));
    for (std::int32_t ms : clock.Sleeps) EXPECT_TRUE(ms >= 20 && ms <= 39) << ms;
    EXPECT_EQ(3u, clock.Sleeps.size());
    // A request that gave up must leave no entry in the list.
    EXPECT_TRUE(locks.List(0).Count() == 0);

    // A record lock request stops when its time is up: 15 tries 100 ms apart.
    ASSERT_TRUE(locks.LockRecord(1, a, {.Tries = 15, .DelayMs = 100}, {12, 3}));
    clock.Sleeps.clear();
    // Set back so that Now measures this request alone. Waits for a record lock are not random: 15
    // sleeps of 100 ms make 1500.
    clock.Now = 0;
    EXPECT_FALSE(locks.LockRecord(0, a, {.Tries = 15, .DelayMs = 100}, {12, 3}));
    EXPECT_EQ(std::vector<std::int32_t>(15, 100), clock.Sleeps);
    EXPECT_EQ(1500, clock.Now);
    EXPECT_TRUE(locks.LockRecord(0, a, {.Tries = 15, .DelayMs = 100}, {12, 4})) << "another record";
}

TEST_F(LockManager, AWaitLetsOtherSessionsOfTheProcessRelease) {
    ASSERT_TRUE(Take(1, QUVLockRead, a));
    // Runs its hook at the first sleep.
    struct TReleasingClock final : rtl::TClock {
        // Installs itself as the clock and remembers the one before, which the destructor puts
        // back.
        TReleasingClock() : previous(rtl::SetClock(this)) {}
        ~TReleasingClock() override { rtl::SetClock(previous == &rtl::SystemClock() ? nullptr : previous); }
        void Sleep(std::int32_t) override {
            ++sleeps;
            // The hook is emptied before it runs, so a second sleep would not start another
            // release.
            if (OnSleep) std::exchange(OnSleep, nullptr)();
        }
        std::int64_t TickCount() override { return 0; }
        std::function<void()> OnSleep;
        int sleeps = 0;
        rtl::TClock* previous;
    } clock;
    clock.OnSleep = [&] {
        // Another thread releases slot 1's lock; it needs the manager's critical section.
        std::packaged_task<bool()> release([&] { return locks.UnlockTable(1, QUVLockRead, false, false, a); });
        // The future has to be taken before the task is moved into the thread. The thread is
        // detached, because joining it would hang if the critical section were still held.
        std::future<bool> done = release.get_future();
        std::thread(std::move(release)).detach();
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the waiting request kept the critical section";
            // Ends the program, since the blocked thread still refers to variables of this test
            // and returning would destroy them under it.
            std::abort();
        }
        EXPECT_TRUE(done.get());
    };
    locks.Lock();  // a caller's own hold is left and restored too
    EXPECT_TRUE(locks.LockTable(0, QUVLockWrite, {.Tries = 5, .DelayMs = 100}, false, a));
    locks.Unlock();
    // The first try fails and sleeps once; during that sleep the read lock goes, and the second
    // try succeeds.
    EXPECT_EQ(1, clock.sleeps);
}

TEST_F(LockManager, OneRecordLockPerSessionAndTable) {
    ASSERT_TRUE(locks.LockRecord(0, a, QUVLockOneTry, {12, 3}));
    // Refused although the record is a different one: the limit is one record lock for each
    // session and table, and table b has its own.
    EXPECT_FALSE(locks.LockRecord(0, a, QUVLockOneTry, {12, 4}));
    EXPECT_TRUE(locks.LockRecord(0, b, QUVLockOneTry, {12, 4}));
    EXPECT_TRUE(locks.UnlockRecord(0, a, {}));
    // A missing record lock gives false, where UnlockTable raises an error unless told to tolerate
    // it.
    EXPECT_FALSE(locks.UnlockRecord(0, a, {}));
    EXPECT_TRUE(locks.LockRecord(0, a, QUVLockOneTry, {12, 4}));

    // Under the session's exclusive lock a record lock stays in the process.
    ASSERT_TRUE(locks.UnlockRecord(0, b, {}));
    // Possible only because slot 0 has just released its record lock on b; an exclusive lock is
    // compatible with no other type.
    ASSERT_TRUE(Take(1, QUVLockExclusive, b));
    ASSERT_TRUE(locks.LockRecord(1, b, QUVLockOneTry, {12, 4}));
    EXPECT_EQ(0, Entry(1, QUVLockRecord, b)->InFile);
}

TEST_F(LockManager, CommitTakesWriteLocksAndTheEndOfATransactionDropsThem) {
    ASSERT_TRUE(Take(0, QUVLockTransaction, a, true));
    ASSERT_TRUE(Take(0, QUVLockTransaction, b, true));
    ASSERT_TRUE(locks.LockRecord(0, a, QUVLockOneTry, {7, 1}));
    // Takes a write lock on each table where the session has a transaction lock, here a and b.
    ASSERT_TRUE(locks.PrepareCommit(0));
    EXPECT_TRUE(PositionHeld(0, QUVLockWrite, a));
    EXPECT_TRUE(PositionHeld(0, QUVLockWrite, b));

    ASSERT_TRUE(locks.EndTransaction(0));
    for (std::uint8_t t : {QUVLockTransaction, QUVLockWrite}) {
        EXPECT_EQ(nullptr, Entry(0, t, a));
        EXPECT_EQ(nullptr, Entry(0, t, b));
        EXPECT_FALSE(PositionHeld(0, t, a));
        EXPECT_FALSE(PositionHeld(0, t, b));
    }
    // The record lock stays, kept by an edit lock in the file.
    ASSERT_NE(nullptr, Entry(0, QUVLockEdit, a));
    // Only table a has a record lock left, so only there does the edit lock remain. It takes over
    // from the transaction lock in announcing the session to others.
    EXPECT_EQ(1, Entry(0, QUVLockEdit, a)->InFile);
    EXPECT_TRUE(PositionHeld(0, QUVLockEdit, a));
    EXPECT_NE(nullptr, Entry(0, QUVLockRecord, a));
    EXPECT_EQ(nullptr, Entry(0, QUVLockEdit, b));
    TFakeClock clock;
    // The edit lock refuses a transaction that is asked for without the wait flag. On b nothing is
    // left, so the same request is granted.
    EXPECT_FALSE(Take(1, QUVLockTransaction, a));
    EXPECT_TRUE(Take(1, QUVLockTransaction, b));
}

TEST_F(LockManager, ARefusedCommitGivesBackItsWriteLocks) {
    ASSERT_TRUE(Take(0, QUVLockTransaction, a, true));
    ASSERT_TRUE(Take(0, QUVLockTransaction, b, true));
    // The reader on b makes the commit fail although a is free, so the test can see whether a
    // write lock taken on a is returned.
    ASSERT_TRUE(Take(1, QUVLockRead, b));
    TFakeClock clock;
    EXPECT_FALSE(locks.PrepareCommit(0));
    // PrepareCommit uses up the full 900 tries for the one write lock it cannot get.
    EXPECT_EQ(900u, clock.Sleeps.size());
    EXPECT_EQ(nullptr, Entry(0, QUVLockWrite, a));
    EXPECT_FALSE(PositionHeld(0, QUVLockWrite, a));
    EXPECT_NE(nullptr, Entry(0, QUVLockTransaction, a)) << "the transaction goes on";
    ASSERT_TRUE(locks.EndTransaction(0));
    // No record lock was held, so the end of the transaction leaves no edit lock and the list is
    // empty.
    EXPECT_EQ(0, locks.List(0).Count());
}

TEST_F(LockManager, ATransactionUnderAnExclusiveLockEndsWithARecordLockHeld) {
    // Covers the other types, so the transaction, write and record locks that follow need no
    // positions in the file.
    ASSERT_TRUE(Take(0, QUVLockExclusive, a));
    ASSERT_TRUE(Take(0, QUVLockTransaction, a, true));
    ASSERT_TRUE(locks.LockRecord(0, a, QUVLockOneTry, {9, 9}));
    ASSERT_TRUE(locks.PrepareCommit(0));
    ASSERT_TRUE(locks.EndTransaction(0));
    ASSERT_NE(nullptr, Entry(0, QUVLockEdit, a));
    EXPECT_EQ(0, Entry(0, QUVLockEdit, a)->InFile) << "the exclusive lock stands in for it";
    EXPECT_EQ(nullptr, Entry(0, QUVLockTransaction, a));

    // When the exclusive lock goes, the locks it stood in for reach the file.
    ASSERT_TRUE(locks.UnlockTable(0, QUVLockExclusive, false, false, a));
    // Releasing the exclusive lock writes the edit and record locks to the file; without that step
    // other sessions could not see them.
    EXPECT_TRUE(PositionHeld(0, QUVLockEdit, a));
    EXPECT_TRUE(PositionHeld(0, QUVLockRecord, a));
    EXPECT_TRUE(a.LockFile()) << "the file lock was given back";
    a.UnlockFile();
}

TEST_F(LockManager, AnExclusiveDatabaseNeedsNoTableLocks) {
    // Set directly on the page manager instead of opening the file exclusively. Table locks are
    // then granted without an entry, even two exclusive ones, and releasing a lock that was not
    // taken succeeds.
    m.Exclusive = true;
    EXPECT_TRUE(Take(0, QUVLockExclusive, a));
    EXPECT_TRUE(Take(1, QUVLockExclusive, a));
    EXPECT_EQ(0, locks.List(0).Count());
    EXPECT_TRUE(locks.UnlockTable(0, QUVLockRead, false, false, a));
    EXPECT_TRUE(locks.LockRecord(0, a, QUVLockOneTry, {1, 1}));
    EXPECT_FALSE(locks.LockRecord(1, a, QUVLockOneTry, {1, 1})) << "record locks still count";
    EXPECT_TRUE(locks.UnlockRecord(0, a, {}));
    // Slots run from 0 to 3, so 4 is the first number outside the range.
    EXPECT_EQ(20200, EngineErrorCode([&] { locks.List(Slots); }));
}

} // namespace
