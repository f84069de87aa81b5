#include "QUVTableLockManager.h"

#include <functional>
#include <optional>

#include "Clock.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVSystemFiles.h"
#include "QUVStorageErrors.h"

const std::uint8_t QUVLockCompatibility[QUVLockTypeCount][QUVLockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},
    {1, 1, 1, 1, 0, 1, 0},
    {1, 1, 1, 0, 1, 1, 0},
    {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0},
    {1, 1, 1, 1, 1, 1, 0},
    {0, 0, 0, 0, 0, 0, 0},
};

// --- TQUVTableLockList ---

void TQUVTableLockList::CheckEmpty() const {
    if (!entries_.empty()) throw EQUVException(QUVErrTableLockListCheckEmptySomeTable, "Some table locks still exist");
}

bool TQUVTableLockList::FindLock(std::uint8_t type, std::int32_t table, std::int32_t& index) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].Type == type && entries_[i].Table == table) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

bool TQUVTableLockList::FindLockWithFlag(std::uint8_t type, std::int32_t table, std::uint8_t origin,
                                         std::int32_t& index) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TQUVTableLockEntry& e = entries_[i];
        if (e.Type == type && e.Table == table && e.Origin == origin) {
            index = static_cast<std::int32_t>(i);
            return true;
        }
    }
    return false;
}

bool TQUVTableLockList::HasLock(std::uint8_t type, std::int32_t table) const {
    std::int32_t index;
    return FindLock(type, table, index);
}

bool TQUVTableLockList::HasLockWithFlag(std::uint8_t type, std::int32_t table, std::uint8_t origin) const {
    std::int32_t index;
    return FindLockWithFlag(type, table, origin, index);
}

bool TQUVTableLockList::Covers(std::uint8_t a, std::uint8_t b) {
    for (std::uint8_t t = 0; t < QUVLockTypeCount; ++t) {
        if (QUVLocksCompatible(a, t) && !QUVLocksCompatible(b, t)) return false;
    }
    return true;
}

bool TQUVTableLockList::HoldsCoveringLock(std::uint8_t type, std::int32_t table) const {
    for (const TQUVTableLockEntry& e : entries_) {
        if (e.Table == table && e.Type != type && Covers(e.Type, type)) return true;
    }
    return false;
}

bool TQUVTableLockList::Bars(std::uint8_t type, std::int32_t table) const {
    for (const TQUVTableLockEntry& e : entries_) {
        if (e.Table == table && !QUVLocksCompatible(e.Type, type)) return true;
    }
    return false;
}

void TQUVTableLockList::AddLock(std::uint8_t type, std::int32_t table, std::uint8_t origin, std::uint8_t inFile) {
    std::int32_t index;
    if (FindLock(type, table, index)) {
        ++entries_[static_cast<std::size_t>(index)].Count;
        return;
    }
    AppendLock(type, table, origin, inFile);
}

void TQUVTableLockList::AppendLock(std::uint8_t type, std::int32_t table, std::uint8_t origin, std::uint8_t inFile) {
    entries_.push_back(TQUVTableLockEntry{type, table, 1, inFile, origin});
}

void TQUVTableLockList::RemoveLock(std::uint8_t type, std::int32_t table, bool force, std::uint8_t& inFile) {
    std::int32_t index;
    if (!FindLock(type, table, index)) throw EQUVException(QUVErrTableLockListRemoveLockCannotRemove, "Cannot remove table lock. Lock not found");
    RemoveLockAt(index, force, inFile);
}

void TQUVTableLockList::RemoveLockAt(std::int32_t index, bool force, std::uint8_t& inFile) {
    TQUVTableLockEntry& e = entries_[static_cast<std::size_t>(index)];
    --e.Count;
    inFile = 0;
    if (e.Count <= 0 || force) {
        inFile = e.InFile;
        entries_.erase(entries_.begin() + index);
    }
}

void TQUVTableLockList::MarkInFile(std::int32_t index) { entries_[static_cast<std::size_t>(index)].InFile = 1; }

bool TQUVTableLockList::IsLocalCoveredLock(std::int32_t index, std::uint8_t type) const {
    const TQUVTableLockEntry& e = entries_[static_cast<std::size_t>(index)];
    return e.InFile == 0 && Covers(type, e.Type);
}

bool TQUVTableLockList::HoldsLocalCoveredLock(std::uint8_t type, std::int32_t table) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Table == table && IsLocalCoveredLock(static_cast<std::int32_t>(i), type)) return true;
    return false;
}

// --- TQUVDatabaseTableLockManager ---

namespace {

// Leaves the file lock when it goes, unless told to keep it.
class TFileLockHold {
public:
    explicit TFileLockHold(TQUVTableLocksFile& file) : file_(file) {}
    ~TFileLockHold() {
        if (!kept_) file_.UnlockFile();
    }
    TFileLockHold(const TFileLockHold&) = delete;
    TFileLockHold& operator=(const TFileLockHold&) = delete;
    void Keep() { kept_ = true; }

private:
    TQUVTableLocksFile& file_;
    bool kept_ = false;
};

// Enters the critical section unless the caller holds it already.
class TSectionEntry {
public:
    TSectionEntry(rtl::TCriticalSection& section, bool held) : section_(held ? nullptr : &section) {
        if (section_) section_->Enter();
    }
    ~TSectionEntry() {
        if (section_) section_->Leave();
    }
    TSectionEntry(const TSectionEntry&) = delete;
    TSectionEntry& operator=(const TSectionEntry&) = delete;

private:
    rtl::TCriticalSection* section_;
};

// Keeps the critical section through every wait while it lives.
class TKeepSection {
public:
    explicit TKeepSection(std::int32_t& depth) : depth_(depth) { ++depth_; }
    ~TKeepSection() { --depth_; }
    TKeepSection(const TKeepSection&) = delete;
    TKeepSection& operator=(const TKeepSection&) = delete;

private:
    std::int32_t& depth_;
};

// The tables of the list's entries of one type, in list order.
std::vector<std::int32_t> TablesLockedWith(const TQUVTableLockList& list, std::uint8_t type) {
    std::vector<std::int32_t> tables;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        if (list.Entry(i).Type == type) tables.push_back(list.Entry(i).Table);
    }
    return tables;
}

// One attempt to give up a lock position under the file lock: false while
// the file lock cannot be had; `nativeCode` when the position stays held.
bool ClearUnderFileLock(TQUVTableLocksFile& file, const std::function<bool()>& clear, std::int32_t nativeCode,
                        const char* message) {
    if (!file.LockFile()) return false;
    bool cleared;
    {
        TFileLockHold hold(file);
        cleared = clear();
    }
    if (!cleared) throw EQUVException(nativeCode, message);
    return true;
}

// A lock that bars reading (write, exclusive) is granted and held under the
// database's write side (TQUVDiskPageManager::HoldWriteSide).
bool BarsReading(std::uint8_t type) { return !QUVLocksCompatible(type, QUVLockRead); }

// Holds the write side of the file's database for one grant: let go of
// again when the grant fails, kept with the lock granted.
class TWriteSideHold {
public:
    TWriteSideHold(TQUVTableLocksFile& file, bool wanted)
        : pages_(wanted ? file.PageManager : nullptr), held_(pages_ && pages_->HoldWriteSide()) {}
    ~TWriteSideHold() {
        if (held_ && !kept_) pages_->LetGoOfWriteSide();
    }
    TWriteSideHold(const TWriteSideHold&) = delete;
    TWriteSideHold& operator=(const TWriteSideHold&) = delete;
    // False when it was wanted and could not be had.
    bool Held() const { return held_ || !pages_; }
    void Keep() { kept_ = true; }

private:
    TQUVDiskPageManager* pages_;
    bool held_;
    bool kept_ = false;
};

void LetGoOfWriteSide(TQUVTableLocksFile& file, std::uint8_t type) {
    if (BarsReading(type) && file.PageManager) file.PageManager->LetGoOfWriteSide();
}

// Whether a read position just taken needs no look at the table's own bytes:
// no other handle holds or is granting a lock that bars reading.
bool NoWriteSideElsewhere(TQUVTableLocksFile& file) {
    return file.PageManager && !file.PageManager->IsWriteSideHeld();
}

// Open and read locks, the ones every statement takes, go without the file
// lock: the position is taken first and the file looked at after. Every other
// request tests and takes under the file lock, and an exclusive lock is the
// file lock held. So when the file lock is free after this position was
// taken, a request that tested before that moment has its position in the
// file already, and one that tests later finds this position.
bool TakesPositionFirst(std::uint8_t type) { return type == QUVLockOpen || type == QUVLockRead; }

// Empty when the position could not be taken at all.
std::optional<bool> TakePositionFirst(std::int32_t session, std::uint8_t type, bool waitFlag,
                                      TQUVTableLocksFile& file) {
    if (!file.SetTableLockByte(session, type)) return std::nullopt;
    bool granted = false;
    try {
        // The write side free after the position was taken: every grant of a
        // lock that bars reading either ended before (and let go of it) or
        // tests later and finds this position.
        granted = (type == QUVLockRead && NoWriteSideElsewhere(file)) ||
                  (!file.IsFileLocked() && file.CanSetTableLock(session, type, waitFlag));
    } catch (...) {
        file.ClearTableLockByte(session, type);
        throw;
    }
    if (!granted && !file.ClearTableLockByte(session, type))
        throw EQUVException(QUVErrDatabaseTableLockManagerUnlockTable, "Cannot unlock table");
    return granted;
}

} // namespace

TQUVDatabaseTableLockManager::TQUVDatabaseTableLockManager(std::int32_t slotCount, TQUVDiskPageManager* pageManager)
    : lists_(static_cast<std::size_t>(slotCount > 0 ? slotCount : 0)),
      pageManager_(pageManager),
      random_(std::random_device{}()) {}

void TQUVDatabaseTableLockManager::BeforeDestruction() const {
    for (const TQUVTableLockList& list : lists_) list.CheckEmpty();
}

bool TQUVDatabaseTableLockManager::HoldsLockBarring(std::int32_t session, std::uint8_t type, std::int32_t table) {
    if (session < 0 || session >= SlotCount()) return false;
    TSectionEntry entry(section_, false);
    return lists_[static_cast<std::size_t>(session)].Bars(type, table);
}

const TQUVTableLockList& TQUVDatabaseTableLockManager::List(std::int32_t session) const {
    if (session < 0 || session >= SlotCount()) {
        throw EQUVException(QUVErrTableLocksFileSetTableLockByteCannotSet,
                            "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    }
    return lists_[static_cast<std::size_t>(session)];
}

TQUVTableLockList& TQUVDatabaseTableLockManager::MutableList(std::int32_t session) {
    return const_cast<TQUVTableLockList&>(List(session));
}

bool TQUVDatabaseTableLockManager::ExclusiveDatabase() const { return pageManager_ && pageManager_->Exclusive; }

std::int32_t TQUVDatabaseTableLockManager::RandomPause(std::int32_t delay) {
    const std::int32_t half = delay / 2;
    if (half <= 0) return half < 0 ? 0 : half;
    return static_cast<std::int32_t>(random_() % static_cast<std::uint32_t>(half)) + half;
}

void TQUVDatabaseTableLockManager::SleepOutside(std::int32_t milliseconds, bool keepSection) {
    if (keepSection || keepSection_ > 0) {
        rtl::Sleep(milliseconds);
        return;
    }
    const std::int32_t depth = section_.LeaveAll();
    const TQUVOnExit enter([&] { section_.EnterAgain(depth); });
    rtl::Sleep(milliseconds);
}

template <class Attempt>
bool TQUVDatabaseTableLockManager::RetryOutside(const TQUVLockWait& wait, Attempt&& attempt) {
    return QUVRetryWith(
        wait.Tries, [&wait] { return wait.DelayMs; }, [&](std::int32_t ms) { SleepOutside(ms, false); }, attempt);
}

bool TQUVDatabaseTableLockManager::LockTable(std::int32_t session, std::uint8_t type, const TQUVLockWait& wait,
                                             bool sectionHeld, TQUVTableLocksFile& file) {
    if (ExclusiveDatabase()) return true;
    TSectionEntry entry(section_, sectionHeld);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();
    const std::uint8_t origin = wait.WaitFlag ? 1 : 0;

    if (list.HasLock(type, table)) {
        // An edit lock cannot be taken twice.
        if (type == QUVLockEdit) return false;
        list.AddLock(type, table, origin, 1);
        return true;
    }
    if (list.HoldsCoveringLock(type, table)) {
        list.AddLock(type, table, 1, 0);
        return true;
    }
    const auto attempt = [&] {
        if (TakesPositionFirst(type) && session >= 0 && session < file.SlotCount()) {
            if (const std::optional<bool> taken = TakePositionFirst(session, type, wait.WaitFlag, file)) {
                if (*taken) list.AddLock(type, table, origin, 1);
                return *taken;
            }
            // The position could not be had: the file lock tells why, as ever.
        }
        // Taken before the test and let go of after the file lock.
        TWriteSideHold side(file, BarsReading(type));
        if (!side.Held()) return false;
        if (!file.LockFile()) return false;
        TFileLockHold hold(file);
        if (!file.CanSetTableLock(session, type, wait.WaitFlag)) return false;
        if (type == QUVLockExclusive) {
            // Holding the file lock is the exclusive lock.
            hold.Keep();
        } else if (!file.SetTableLockByte(session, type)) {
            throw EQUVException(QUVErrDatabaseTableLockManagerLockTableCannotSet, "Cannot set table lock");
        }
        list.AddLock(type, table, origin, 1);
        side.Keep();
        return true;
    };
    return QUVRetryWith(
        wait.Tries, [&] { return RandomPause(wait.DelayMs); },
        [&](std::int32_t ms) { SleepOutside(ms, sectionHeld); }, attempt);
}

bool TQUVDatabaseTableLockManager::UnlockTable(std::int32_t session, std::uint8_t type, bool force,
                                               bool tolerateMissing, TQUVTableLocksFile& file) {
    if (ExclusiveDatabase()) return true;
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();

    std::int32_t index;
    const bool held = list.FindLock(type, table, index);
    if (!held && tolerateMissing) return true;
    const std::uint8_t origin = held ? list.Entry(index).Origin : 1;
    std::uint8_t inFile = 0;
    if (held) list.RemoveLockAt(index, force, inFile);
    else list.RemoveLock(type, table, force, inFile);
    // A type has one entry per table: once it is gone, none is left.
    if (inFile == 0) return true;

    // Mostly none stood in for by this lock: nothing to put into the file.
    bool released = !list.HoldsLocalCoveredLock(type, table) || MaterializeCoveredLocks(session, type, file);
    if (released) {
        released = RetryOutside(ReleaseWait, [&] {
            // The end of the exclusive lock is the release of the file lock.
            if (type == QUVLockExclusive) return file.UnlockFile();
            // Giving up a position needs no file lock: the file lock makes a
            // test and a take atomic, and a position that goes can only turn
            // another's test from refused to granted. An open or read
            // position let go of inside a statement's let-go batch
            // (TQUVLetGoBatch) leaves the kernel with the batch's others.
            std::optional<TQUVDatabaseFile::TUnlocksMayWait> mayWait;
            if (file.PageManager && TakesPositionFirst(type)) mayWait.emplace(file.PageManager->File, true);
            if (!file.ClearTableLockByte(session, type))
                throw EQUVException(QUVErrDatabaseTableLockManagerUnlockTable, "Cannot unlock table");
            return true;
        });
    }
    // The list keeps what the file still holds.
    if (!released) list.AddLock(type, table, origin, inFile);
    else LetGoOfWriteSide(file, type);
    return released;
}

bool TQUVDatabaseTableLockManager::TakeReadPosition(std::int32_t session, TQUVTableLocksFile& file) {
    if (ExclusiveDatabase()) return false;
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();
    if (list.HasLock(QUVLockRead, table) || list.HoldsCoveringLock(QUVLockRead, table)) return false;
    if (session < 0 || session >= file.SlotCount() || !file.SetTableLockByte(session, QUVLockRead)) return false;
    list.AppendLock(QUVLockRead, table, 1, 1);
    return true;
}

bool TQUVDatabaseTableLockManager::ReadPositionStands(std::int32_t session, TQUVTableLocksFile& file) {
    return !file.IsFileLocked() && file.CanSetTableLock(session, QUVLockRead, true);
}

bool TQUVDatabaseTableLockManager::MaterializeCoveredLocks(std::int32_t session, std::uint8_t type,
                                                           TQUVTableLocksFile& file) {
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();
    if (!list.HoldsLocalCoveredLock(type, table)) return true;
    // The holder of the exclusive lock holds the file lock already.
    const bool exclusive = type == QUVLockExclusive;
    if (!exclusive && !RetryOutside(ReleaseWait, [&] { return file.LockFile(); })) return false;
    std::unique_ptr<TFileLockHold> hold;
    if (!exclusive) hold = std::make_unique<TFileLockHold>(file);
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TQUVTableLockEntry& e = list.Entry(i);
        if (e.Table != table || !list.IsLocalCoveredLock(i, type)) continue;
        TWriteSideHold side(file, BarsReading(e.Type));
        if (!side.Held() || !file.SetTableLockByte(session, e.Type)) return false;
        side.Keep();
        list.MarkInFile(i);
    }
    return true;
}

bool TQUVDatabaseTableLockManager::LockRecord(std::int32_t session, TQUVTableLocksFile& file,
                                              const TQUVLockWait& wait, const TQUVLockRecordId& recordId) {
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();
    if (list.HasLock(QUVLockRecord, table)) return false;
    // Nobody else can reach the table's records while the session holds it
    // exclusively or changes it in a transaction that waited for every edit lock.
    if (list.HasLock(QUVLockExclusive, table) || list.HasLockWithFlag(QUVLockTransaction, table, 0)) {
        list.AddLock(QUVLockRecord, table, 1, 0);
        return true;
    }
    const std::int64_t start = rtl::TickCount();
    const std::int64_t budget = static_cast<std::int64_t>(wait.DelayMs) * wait.Tries;
    return QUVRetryWith(
        wait.Tries, [&]() -> std::int32_t { return rtl::TickCount() - start >= budget ? -1 : wait.DelayMs; },
        [&](std::int32_t ms) { SleepOutside(ms, false); },
        [&] {
            if (!file.LockFile()) return false;
            TFileLockHold hold(file);
            if (file.IsRecordLockedByOther(session, recordId)) return false;
            if (!file.SetRecordLock(session, recordId)) throw EQUVException(QUVErrDatabaseTableLockManagerLockRecordCannotLock, "Cannot lock record");
            list.AddLock(QUVLockRecord, table, 1, 1);
            return true;
        });
}

bool TQUVDatabaseTableLockManager::UnlockRecord(std::int32_t session, TQUVTableLocksFile& file,
                                                const TQUVLockRecordId&) {
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    const std::int32_t table = file.GetFirstPage();
    if (!list.HasLock(QUVLockRecord, table)) return false;
    std::uint8_t inFile = 0;
    list.RemoveLock(QUVLockRecord, table, true, inFile);
    if (inFile == 0) return true;
    return RetryOutside(ReleaseWait, [&] {
        return ClearUnderFileLock(
            file, [&] { return file.ClearRecordLock(session); }, QUVErrDatabaseTableLockManagerUnlockRecord, "Cannot unlock record");
    });
}

bool TQUVDatabaseTableLockManager::PrepareCommit(std::int32_t session) {
    TSectionEntry entry(section_, false);
    TKeepSection keep(keepSection_);
    TQUVTableLockList& list = MutableList(session);

    bool granted = true;
    for (std::int32_t table : TablesLockedWith(list, QUVLockTransaction)) {
        bool covered = false;
        for (std::int32_t i = 0; i < list.Count() && !covered; ++i) {
            const TQUVTableLockEntry& e = list.Entry(i);
            covered = e.Table == table && TQUVTableLockList::Covers(e.Type, QUVLockWrite);
        }
        if (covered) continue;
        TQUVTableLocksFile file(pageManager_);
        file.Open(table);
        if (!LockTable(session, QUVLockWrite, CommitLockWait, true, file)) {
            granted = false;
            break;
        }
    }
    if (granted) return true;

    // Give back the session's write locks.
    for (std::int32_t table : TablesLockedWith(list, QUVLockWrite)) {
        TQUVTableLocksFile file(pageManager_);
        file.Open(table);
        UnlockTable(session, QUVLockWrite, false, false, file);
        if (list.HasLock(QUVLockWrite, table)) throw EQUVException(QUVErrDatabaseTableLockManagerPrepareCommitSomeTable, "Some table locks still exist");
    }
    return false;
}

bool TQUVDatabaseTableLockManager::KeepRecordLocksAfterTransaction(std::int32_t session) {
    TSectionEntry entry(section_, false);
    TKeepSection keep(keepSection_);
    TQUVTableLockList& list = MutableList(session);

    for (std::int32_t table : TablesLockedWith(list, QUVLockRecord)) {
        if (list.HasLock(QUVLockEdit, table)) continue;
        if (list.HasLock(QUVLockExclusive, table)) {
            // The exclusive lock covers the edit lock: it stays a process-only
            // entry until the exclusive lock goes.
            list.AddLock(QUVLockEdit, table, 1, 0);
            continue;
        }
        TQUVTableLocksFile file(pageManager_);
        file.Open(table);
        if (!LockTable(session, QUVLockEdit, CommitLockWait, true, file)) return false;
    }
    return true;
}

bool TQUVDatabaseTableLockManager::EndTransaction(std::int32_t session) {
    TSectionEntry entry(section_, false);
    TQUVTableLockList& list = MutableList(session);
    if (!KeepRecordLocksAfterTransaction(session)) return false;
    std::vector<TQUVTableLockEntry> transactionLocks;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TQUVTableLockEntry& e = list.Entry(i);
        if (e.Type == QUVLockTransaction || e.Type == QUVLockWrite) transactionLocks.push_back(e);
    }
    for (const TQUVTableLockEntry& e : transactionLocks) {
        TQUVTableLocksFile file(pageManager_);
        file.Open(e.Table);
        UnlockTable(session, e.Type, true, false, file);
    }
    return true;
}
