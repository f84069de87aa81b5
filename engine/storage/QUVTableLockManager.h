// Table and record locks of a disk database shared by several processes.
//
// Every lock is kept twice: in this process, in one lock list per session
// slot, and across processes as a held lock position of the table's
// table-locks file. A session's stronger lock stands in for a weaker one on
// the same table without touching the file; when the stronger one goes, the
// weaker ones it stood in for are put into the file first.
//
// One manager per open disk database. Its critical section guards every
// session's list and is left while a request waits between attempts, so that
// other sessions of the process can release their locks meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "CriticalSection.h"
#include "QUVLockWait.h"

class TQUVDiskPageManager;
class TQUVTableLocksFile;
struct TQUVLockRecordId;

// Lock types.
inline constexpr std::uint8_t QUVLockOpen = 0;       // the table is open for a session
inline constexpr std::uint8_t QUVLockRead = 1;       // a read is in progress
inline constexpr std::uint8_t QUVLockEdit = 2;       // a record is edited outside a transaction
inline constexpr std::uint8_t QUVLockTransaction = 3; // the table is changed inside a transaction
inline constexpr std::uint8_t QUVLockWrite = 4;      // the table's stored data are being changed
inline constexpr std::uint8_t QUVLockRecord = 5;     // one record of the table is locked
inline constexpr std::uint8_t QUVLockExclusive = 6;
inline constexpr std::int32_t QUVLockTypeCount = 7;

// 1 where two sessions may hold the row's and the column's type on one table
// at the same time. Symmetric.
extern const std::uint8_t QUVLockCompatibility[QUVLockTypeCount][QUVLockTypeCount];

inline bool QUVLocksCompatible(std::uint8_t a, std::uint8_t b) {
    return a < QUVLockTypeCount && b < QUVLockTypeCount && QUVLockCompatibility[a][b] != 0;
}

// One lock type on one table in a session's list.
struct TQUVTableLockEntry {
    std::uint8_t Type = 0;
    std::int32_t Table = 0;   // the table-locks file's first page
    std::int32_t Count = 0;   // how often the session took it
    std::uint8_t InFile = 0;  // 1: holds its position in the file; 0: a covering lock stands in
    std::uint8_t Origin = 1;  // the wait flag of the request that put it into the file; else 1
};

// The locks of one session slot, in the order they were added.
class TQUVTableLockList {
public:
    // Raises 20201 while entries remain.
    void CheckEmpty() const;

    bool FindLock(std::uint8_t type, std::int32_t table, std::int32_t& index) const;
    bool FindLockWithFlag(std::uint8_t type, std::int32_t table, std::uint8_t origin, std::int32_t& index) const;
    bool HasLock(std::uint8_t type, std::int32_t table) const;
    bool HasLockWithFlag(std::uint8_t type, std::int32_t table, std::uint8_t origin) const;
    // Whether `a` covers `b`: every type compatible with `a` is compatible with `b`.
    static bool Covers(std::uint8_t a, std::uint8_t b);
    // Some entry of another type on the table whose type covers `type`.
    bool HoldsCoveringLock(std::uint8_t type, std::int32_t table) const;
    // Some entry on the table whose type no other session's `type` may stand beside.
    bool Bars(std::uint8_t type, std::int32_t table) const;
    // Counts an existing entry up, or appends one with count 1.
    void AddLock(std::uint8_t type, std::int32_t table, std::uint8_t origin, std::uint8_t inFile);
    // AddLock of a type the list holds no entry of on the table.
    void AppendLock(std::uint8_t type, std::int32_t table, std::uint8_t origin, std::uint8_t inFile);
    // Counts the entry down (20202 when there is none); removes it at 0 or when
    // forced and then reports its in-file byte, else reports 0.
    void RemoveLock(std::uint8_t type, std::int32_t table, bool force, std::uint8_t& inFile);
    // RemoveLock of the entry at `index`.
    void RemoveLockAt(std::int32_t index, bool force, std::uint8_t& inFile);
    void MarkInFile(std::int32_t index);
    // `type` covers the entry's type and the entry is not in the file.
    bool IsLocalCoveredLock(std::int32_t index, std::uint8_t type) const;
    // Some entry on the table that is a local covered lock of `type`.
    bool HoldsLocalCoveredLock(std::uint8_t type, std::int32_t table) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    const TQUVTableLockEntry& Entry(std::int32_t index) const { return entries_[static_cast<std::size_t>(index)]; }

private:
    std::vector<TQUVTableLockEntry> entries_;
};

class TQUVDatabaseTableLockManager {
public:
    // The waits for the file lock of a release: those of every lock byte.
    static constexpr TQUVLockWait ReleaseWait = QUVLockRetryWait;
    // Locks taken around a commit.
    static constexpr TQUVLockWait CommitLockWait{.Tries = 900, .DelayMs = 100};

    TQUVDatabaseTableLockManager(std::int32_t slotCount, TQUVDiskPageManager* pageManager);
    TQUVDatabaseTableLockManager(const TQUVDatabaseTableLockManager&) = delete;
    TQUVDatabaseTableLockManager& operator=(const TQUVDatabaseTableLockManager&) = delete;

    // Raises 20201 while a session still holds a lock. The owner calls it
    // before destroying the manager.
    void BeforeDestruction() const;

    void Lock() { section_.Enter(); }
    void Unlock() { section_.Leave(); }

    // Grants `type` on the file's table to the session, trying up to
    // wait.Tries times with sleeps of DelayMs/2 to DelayMs-1 ms between them.
    // `sectionHeld`: the caller holds the critical section and keeps it
    // through the waits.
    bool LockTable(std::int32_t session, std::uint8_t type, const TQUVLockWait& wait, bool sectionHeld,
                   TQUVTableLocksFile& file);
    bool UnlockTable(std::int32_t session, std::uint8_t type, bool force, bool tolerateMissing,
                     TQUVTableLocksFile& file);
    // A read lock in two steps, for a caller that looks at the file once for
    // several tables: TakeReadPosition takes the session's read position
    // (one try, listed as a read lock at once; false when the session
    // already holds or covers a read lock on the table, or the position is
    // held), and the grant stands once, after it, either the database's
    // write side was found free (TQUVDiskPageManager::HoldWriteSide) or
    // ReadPositionStands answered true; otherwise the caller lets the lock go
    // with UnlockTable.
    bool TakeReadPosition(std::int32_t session, TQUVTableLocksFile& file);
    // The table's own bytes: no lock that bars reading is held or being granted.
    bool ReadPositionStands(std::int32_t session, TQUVTableLocksFile& file);
    // One record per session and table; gives up after wait.Tries attempts
    // DelayMs apart or when DelayMs * Tries ms have passed.
    bool LockRecord(std::int32_t session, TQUVTableLocksFile& file, const TQUVLockWait& wait,
                    const TQUVLockRecordId& recordId);
    bool UnlockRecord(std::int32_t session, TQUVTableLocksFile& file, const TQUVLockRecordId& recordId);

    // Before a transaction's pages are written: the write lock on every table
    // the session changed in it. False when one was refused (20234 when a
    // write lock then could not be dropped again).
    bool PrepareCommit(std::int32_t session);
    // After the commit and on rollback: record locks stay covered by edit
    // locks, the transaction's locks go.
    bool EndTransaction(std::int32_t session);

    // Puts into the file the session's locks on the table that `type` stood in for.
    bool MaterializeCoveredLocks(std::int32_t session, std::uint8_t type, TQUVTableLocksFile& file);
    bool KeepRecordLocksAfterTransaction(std::int32_t session);

    std::int32_t SlotCount() const { return static_cast<std::int32_t>(lists_.size()); }
    // A session's list; 20200 for a slot beyond the manager's.
    const TQUVTableLockList& List(std::int32_t session) const;
    // Whether the session holds a lock on the table (its table-locks file's
    // first page) that keeps every other session from taking `type` on it.
    bool HoldsLockBarring(std::int32_t session, std::uint8_t type, std::int32_t table);

private:
    TQUVTableLockList& MutableList(std::int32_t session);
    bool ExclusiveDatabase() const;
    std::int32_t RandomPause(std::int32_t delay);
    // Sleeps, leaving the critical section meanwhile unless it is kept.
    void SleepOutside(std::int32_t milliseconds, bool keepSection);
    // `attempt` until it succeeds, at most wait.Tries times, sleeping
    // wait.DelayMs outside the critical section between tries.
    template <class Attempt> bool RetryOutside(const TQUVLockWait& wait, Attempt&& attempt);

    std::vector<TQUVTableLockList> lists_;
    TQUVDiskPageManager* pageManager_;
    rtl::TCriticalSection section_;
    // Above 0 while a commit step keeps the critical section through its waits.
    std::int32_t keepSection_ = 0;
    std::minstd_rand random_;
};
