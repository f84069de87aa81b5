// Per session and table: whether the session holds table locks of type 1 or
// 4, and the table's stamp recorded under those locks. In multi-user mode a
// cached page tagged with that stamp is used without asking the file whether
// another process rewrote it.
//
// A stamp is a number this cache hands out (NewStamp), never the table's
// change counter itself: the counter goes back to 0 when a table is emptied,
// so another process can empty and refill a table until the counter is
// where it was, and tables share counter values. A table keeps its stamp
// while its counter stays and its most-updated data was not rewritten in
// the file meanwhile, and takes a new one otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class TQUVDiskTableData;

class TQUVDTPCTableInfo {
public:
    explicit TQUVDTPCTableInfo(const TQUVDiskTableData* table) : TableData(table) {}
    // Drops one lock of type 1 or 4; the stamp is forgotten when none is left.
    void ReleaseLock(std::int32_t lockType);

    const TQUVDiskTableData* TableData;
    std::int32_t Type1LockCount = 0;
    std::int32_t Type4LockCount = 0;
    bool HasStamp = false;
    std::int64_t Stamp = -1;
};

class TQUVDTPCSessionInfo {
public:
    // The table's entry, created on first use. Asked on every record read: the common case inline.
    TQUVDTPCTableInfo& TableInfo(const TQUVDiskTableData* table) {
        if (found_ && found_->TableData == table) return *found_;
        // A statement over several tables asks for each in turn.
        if (TQUVDTPCTableInfo* known = known_[KnownSlot(table)]; known && known->TableData == table)
            return *(found_ = known);
        return FindTableInfo(table);
    }
    // The table's entries go (the table is closed for good).
    void ForgetTable(const TQUVDiskTableData* table);
    // Takes the table's first entry off CurrentTables, if it has one.
    void PopTable(const TQUVDiskTableData* table) {
        // Mostly the one table of a read.
        if (CurrentTables.size() == 1 && CurrentTables.front()->TableData == table) {
            CurrentTables.pop_back();
            return;
        }
        auto it = std::find_if(CurrentTables.begin(), CurrentTables.end(),
                               [&](const auto* info) { return info->TableData == table; });
        if (it != CurrentTables.end()) CurrentTables.erase(it);
    }

    std::vector<std::unique_ptr<TQUVDTPCTableInfo>> Tables;
    // The entries of the tables the session is working on, innermost last
    // (each page read asks for the innermost one's stamp).
    std::vector<TQUVDTPCTableInfo*> CurrentTables;

private:
    TQUVDTPCTableInfo& FindTableInfo(const TQUVDiskTableData* table);
    static std::size_t KnownSlot(const TQUVDiskTableData* table) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(table) * 0x9E3779B97F4A7C15ull) >> 60);
    }

    // The entry found last: a read asks for its table's entry several times
    // over, record after record.
    TQUVDTPCTableInfo* found_ = nullptr;
    // Entries found before, by a hash of their table's address (a slot holds
    // the last one of its hash).
    TQUVDTPCTableInfo* known_[16] = {};
};

class TQUVDiskTablePagesCacheManager {
public:
    // The session's entry, at index session id + 2; the array grows to reach it.
    TQUVDTPCSessionInfo& SessionInfo(std::int32_t sessionId) {
        // Asked on every page a multi-user read takes: the common case inline.
        const auto index = static_cast<std::size_t>(sessionId) + 2;
        if (sessionId >= -2 && index < Sessions.size()) return *Sessions[index];
        return AddSessionInfo(sessionId);
    }

    void Type1Locked(std::int32_t sessionId, const TQUVDiskTableData* table);
    void Type1Unlocked(std::int32_t sessionId, const TQUVDiskTableData* table);
    void Type4Locked(std::int32_t sessionId, const TQUVDiskTableData* table);
    void Type4Unlocked(std::int32_t sessionId, const TQUVDiskTableData* table);
    bool HasStamp(std::int32_t sessionId, const TQUVDiskTableData* table);
    // Records the stamp unless one was recorded under the current locks.
    void SetStamp(std::int32_t sessionId, const TQUVDiskTableData* table, std::int64_t value);
    // A stamp no table of this cache had before.
    std::int64_t NewStamp() { return ++lastStamp_; }
    void PushTable(std::int32_t sessionId, const TQUVDiskTableData* table);
    void PopTable(std::int32_t sessionId, const TQUVDiskTableData* table);
    // The stamp of the session's innermost current table; true only while the
    // session holds a type 1 or 4 lock on it and a stamp was recorded. Asked
    // on every page a multi-user read takes: inline.
    bool GetCurrentStamp(std::int32_t sessionId, std::int64_t& stamp) {
        const TQUVDTPCSessionInfo& session = SessionInfo(sessionId);
        if (session.CurrentTables.empty()) return false;
        const TQUVDTPCTableInfo& info = *session.CurrentTables.back();
        stamp = info.Stamp;
        return info.Type1LockCount + info.Type4LockCount > 0 && info.HasStamp;
    }

    // Drops the table's entries from every session: a table data object that
    // closes is freed, and a later one may be placed at its address.
    void ForgetTable(const TQUVDiskTableData* table);

    std::int32_t SessionCount() const { return static_cast<std::int32_t>(Sessions.size()); }

private:
    TQUVDTPCSessionInfo& AddSessionInfo(std::int32_t sessionId);

    std::vector<std::unique_ptr<TQUVDTPCSessionInfo>> Sessions;
    std::int64_t lastStamp_ = -1;
};
