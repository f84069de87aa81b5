#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QUVDiskTablePagesCache.h"
#include "QUVExcept.h"

namespace {

// Table data objects are only compared by address here.
const auto* TableA = reinterpret_cast<const TQUVDiskTableData*>(0x1000);
const auto* TableB = reinterpret_cast<const TQUVDiskTableData*>(0x2000);

TEST(QUVDiskTablePagesCache, SessionEntriesAreIndexedFromMinusTwo) {
    TQUVDiskTablePagesCacheManager cache;
    TQUVDTPCSessionInfo& direct = cache.SessionInfo(-2);
    EXPECT_EQ(1, cache.SessionCount());
    cache.SessionInfo(5);
    EXPECT_EQ(8, cache.SessionCount());
    EXPECT_EQ(&direct, &cache.SessionInfo(-2));
    EXPECT_NE(&cache.SessionInfo(0), &cache.SessionInfo(1));
    EXPECT_THROW(cache.SessionInfo(-3), EQUVException);
}

TEST(QUVDiskTablePagesCache, StampLivesWhileATypeOneOrFourLockIsHeld) {
    struct Step {
        const char* action;  // L1/U1/L4/U4 lock and unlock, S set stamp
        std::int32_t value;
        bool hasStamp;
        std::int64_t stamp;
    };
    const Step steps[] = {
        {"S", 7, true, 7},    // a stamp without locks is recorded but not current
        {"U1", 0, false, -1}, // releasing a lock never held still forgets it
        {"L1", 0, false, -1}, {"L1", 0, false, -1}, {"S", 10, true, 10}, {"S", 11, true, 10},
        {"U1", 0, true, 10},  {"L4", 0, true, 10},  {"U1", 0, true, 10}, {"U4", 0, false, -1},
        {"U4", 0, false, -1},
    };
    TQUVDiskTablePagesCacheManager cache;
    cache.PushTable(0, TableA);
    for (const Step& s : steps) {
        const std::string a = s.action;
        if (a == "L1") cache.Type1Locked(0, TableA);
        if (a == "U1") cache.Type1Unlocked(0, TableA);
        if (a == "L4") cache.Type4Locked(0, TableA);
        if (a == "U4") cache.Type4Unlocked(0, TableA);
        if (a == "S") cache.SetStamp(0, TableA, s.value);
        const TQUVDTPCTableInfo& info = cache.SessionInfo(0).TableInfo(TableA);
        EXPECT_EQ(s.hasStamp, cache.HasStamp(0, TableA)) << a;
        EXPECT_EQ(s.stamp, info.Stamp) << a;
        EXPECT_GE(info.Type1LockCount, 0);
        EXPECT_GE(info.Type4LockCount, 0);
        std::int64_t current = 0;
        const bool locked = info.Type1LockCount + info.Type4LockCount > 0;
        EXPECT_EQ(locked && s.hasStamp, cache.GetCurrentStamp(0, current)) << a;
    }
}

TEST(QUVDiskTablePagesCache, CurrentStampIsTheInnermostTablesOfItsOwnSession) {
    TQUVDiskTablePagesCacheManager cache;
    std::int64_t stamp = 0;
    EXPECT_FALSE(cache.GetCurrentStamp(0, stamp));
    for (auto* t : {TableA, TableB}) cache.Type1Locked(0, t);
    cache.SetStamp(0, TableA, 1);
    cache.SetStamp(0, TableB, 2);
    cache.PushTable(0, TableA);
    cache.PushTable(0, TableB);
    cache.PushTable(0, TableA);
    ASSERT_TRUE(cache.GetCurrentStamp(0, stamp));
    EXPECT_EQ(1, stamp);
    cache.PopTable(0, TableA);  // takes the first occurrence: B, A remain
    ASSERT_TRUE(cache.GetCurrentStamp(0, stamp));
    EXPECT_EQ(1, stamp);
    cache.PopTable(0, TableA);
    ASSERT_TRUE(cache.GetCurrentStamp(0, stamp));
    EXPECT_EQ(2, stamp);
    EXPECT_FALSE(cache.GetCurrentStamp(1, stamp));  // another session shares nothing
    cache.PushTable(1, TableB);
    EXPECT_FALSE(cache.GetCurrentStamp(1, stamp));
    cache.PopTable(0, TableB);
    EXPECT_FALSE(cache.GetCurrentStamp(0, stamp));
}

// Each table finds its own entry, asked in any order, and a table that was
// forgotten starts again from a fresh one (a later table may take the
// address of a freed one).
TEST(QUVDiskTablePagesCache, EachTableFindsItsOwnEntryUntilItIsForgotten) {
    TQUVDiskTablePagesCacheManager cache;
    TQUVDTPCSessionInfo& session = cache.SessionInfo(0);
    cache.Type1Locked(0, TableA);
    cache.SetStamp(0, TableA, 5);
    for (const auto* t : {TableB, TableA, TableA, TableB, TableA}) {
        const TQUVDTPCTableInfo& info = session.TableInfo(t);
        EXPECT_EQ(t, info.TableData);
        EXPECT_EQ(t == TableA ? 1 : 0, info.Type1LockCount);
    }
    EXPECT_EQ(2u, session.Tables.size());
    for (const auto* forgotten : {TableA, TableB}) {
        cache.Type1Locked(0, forgotten);
        cache.PushTable(0, forgotten);
        session.TableInfo(forgotten);
        cache.ForgetTable(forgotten);
        EXPECT_TRUE(session.CurrentTables.empty());
        const TQUVDTPCTableInfo& fresh = session.TableInfo(forgotten);
        EXPECT_EQ(forgotten, fresh.TableData);
        EXPECT_EQ(0, fresh.Type1LockCount);
        EXPECT_FALSE(fresh.HasStamp);
    }
    EXPECT_EQ(2u, session.Tables.size());
}

// A statement over many tables asks for each in turn: more tables than the
// entries remembered by address, so some share one; a forgotten table's
// entry is never handed out again, to it or to another.
TEST(QUVDiskTablePagesCache, ManyTablesAskedInTurnEachFindTheirOwnEntry) {
    TQUVDiskTablePagesCacheManager cache;
    TQUVDTPCSessionInfo& session = cache.SessionInfo(0);
    std::vector<const TQUVDiskTableData*> tables;
    for (std::uintptr_t i = 1; i <= 40; ++i) tables.push_back(reinterpret_cast<const TQUVDiskTableData*>(i * 0x140));
    for (std::size_t i = 0; i < tables.size(); ++i)
        for (std::size_t n = 0; n <= i % 3; ++n) cache.Type1Locked(0, tables[i]);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const TQUVDTPCTableInfo& info = session.TableInfo(tables[i]);
            EXPECT_EQ(tables[i], info.TableData) << i;
            EXPECT_EQ(static_cast<std::int32_t>(i % 3 + 1), info.Type1LockCount) << i;
        }
    }
    EXPECT_EQ(tables.size(), session.Tables.size());
    for (std::size_t i = 0; i < tables.size(); i += 2) cache.ForgetTable(tables[i]);
    for (std::size_t i = tables.size(); i-- > 0;) {
        const TQUVDTPCTableInfo& info = session.TableInfo(tables[i]);
        EXPECT_EQ(tables[i], info.TableData) << i;
        EXPECT_EQ(i % 2 == 0 ? 0 : static_cast<std::int32_t>(i % 3 + 1), info.Type1LockCount) << i;
    }
    EXPECT_EQ(tables.size(), session.Tables.size());
}

} // namespace
