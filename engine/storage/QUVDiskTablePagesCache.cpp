#include "QUVDiskTablePagesCache.h"

#include <algorithm>

#include "QUVExcept.h"
#include "QUVStorageErrors.h"

void TQUVDTPCTableInfo::ReleaseLock(std::int32_t lockType) {
    std::int32_t& count = lockType == 1 ? Type1LockCount : Type4LockCount;
    if (count > 0) --count;
    if (Type1LockCount + Type4LockCount == 0) {
        HasStamp = false;
        Stamp = -1;
    }
}

TQUVDTPCTableInfo& TQUVDTPCSessionInfo::FindTableInfo(const TQUVDiskTableData* table) {
    TQUVDTPCTableInfo*& known = known_[KnownSlot(table)];
    for (auto& t : Tables)
        if (t->TableData == table) return *(found_ = known = t.get());
    Tables.push_back(std::make_unique<TQUVDTPCTableInfo>(table));
    return *(found_ = known = Tables.back().get());
}

void TQUVDTPCSessionInfo::ForgetTable(const TQUVDiskTableData* table) {
    if (found_ && found_->TableData == table) found_ = nullptr;
    if (TQUVDTPCTableInfo*& known = known_[KnownSlot(table)]; known && known->TableData == table) known = nullptr;
    std::erase_if(CurrentTables, [&](const auto* info) { return info->TableData == table; });
    std::erase_if(Tables, [&](const auto& info) { return info->TableData == table; });
}

TQUVDTPCSessionInfo& TQUVDiskTablePagesCacheManager::AddSessionInfo(std::int32_t sessionId) {
    if (sessionId < -2) throw EQUVException(QUVErrDiskTablePagesCacheManagerSessionInfoInvalidSession, "Invalid Session ID");
    const auto index = static_cast<std::size_t>(sessionId + 2);
    while (Sessions.size() < index + 1) Sessions.push_back(std::make_unique<TQUVDTPCSessionInfo>());
    return *Sessions[index];
}

void TQUVDiskTablePagesCacheManager::Type1Locked(std::int32_t sessionId, const TQUVDiskTableData* table) {
    ++SessionInfo(sessionId).TableInfo(table).Type1LockCount;
}

void TQUVDiskTablePagesCacheManager::Type1Unlocked(std::int32_t sessionId, const TQUVDiskTableData* table) {
    SessionInfo(sessionId).TableInfo(table).ReleaseLock(1);
}

void TQUVDiskTablePagesCacheManager::Type4Locked(std::int32_t sessionId, const TQUVDiskTableData* table) {
    ++SessionInfo(sessionId).TableInfo(table).Type4LockCount;
}

void TQUVDiskTablePagesCacheManager::Type4Unlocked(std::int32_t sessionId, const TQUVDiskTableData* table) {
    SessionInfo(sessionId).TableInfo(table).ReleaseLock(4);
}

bool TQUVDiskTablePagesCacheManager::HasStamp(std::int32_t sessionId, const TQUVDiskTableData* table) {
    return SessionInfo(sessionId).TableInfo(table).HasStamp;
}

void TQUVDiskTablePagesCacheManager::SetStamp(std::int32_t sessionId, const TQUVDiskTableData* table,
                                              std::int64_t value) {
    TQUVDTPCTableInfo& info = SessionInfo(sessionId).TableInfo(table);
    if (info.HasStamp) return;
    info.HasStamp = true;
    info.Stamp = value;
}

void TQUVDiskTablePagesCacheManager::PushTable(std::int32_t sessionId, const TQUVDiskTableData* table) {
    TQUVDTPCSessionInfo& session = SessionInfo(sessionId);
    session.CurrentTables.push_back(&session.TableInfo(table));
}

void TQUVDiskTablePagesCacheManager::PopTable(std::int32_t sessionId, const TQUVDiskTableData* table) {
    SessionInfo(sessionId).PopTable(table);
}

void TQUVDiskTablePagesCacheManager::ForgetTable(const TQUVDiskTableData* table) {
    for (auto& session : Sessions) session->ForgetTable(table);
}
