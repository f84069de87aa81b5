/*
 * Keeps the shared state of one open database: its attached sessions, its open table data, and the
 * path by which the end of a transaction reaches the page manager and then the tables. Methods
 * that take the engine lock hold it for their whole body and call one another under it, so the
 * lock must let its owner enter again. Table data is owned here, while sessions are only pointed
 * to. The constructor does not list the object; whoever makes it calls Add, and the destructor
 * calls Remove.
 */
#include "QUVDatabaseData.h"

#include <algorithm>

#include "CaseMapping.h"
#include "QUVCursor.h"
#include "QUVGuards.h"
#include "QUVPage.h"
#include "QUVTableData.h"

TQUVDatabaseData::TQUVDatabaseData() {
    // The list must outlive every database data, process-wide ones included.
    QUVDatabaseDataList();
}

TQUVDatabaseData::~TQUVDatabaseData() {
    // Each table data leaves Tables before it is destroyed, so code run by its destructor never
    // meets a half-destroyed entry in the list.
    while (!Tables.empty()) {
        std::unique_ptr<TQUVTableData> table = std::move(Tables.front());
        Tables.erase(Tables.begin());
        table.reset();
    }
    QUVDatabaseDataList().Remove(this);
}

void TQUVDatabaseData::AddSession(TQUVBaseSession& session) {
    TQUVEngineLockGuard guard(*this);
    Sessions.push_back(&session);
    session.SessionId = 0;
}

void TQUVDatabaseData::RemoveSession(TQUVBaseSession& session) {
    TQUVEngineLockGuard guard(*this);
    const auto it = std::find(Sessions.begin(), Sessions.end(), &session);
    if (it != Sessions.end()) Sessions.erase(it);
}

bool TQUVDatabaseData::FreeIfUnused() {
    // No engine lock guard may span the delete: its destructor would unlock a member of the freed
    // object.
    if (!Sessions.empty()) return false;
    delete this;
    return true;
}

void TQUVDatabaseData::GetTableNames(TQUVStringList& names) {
    TQUVEngineLockGuard guard(*this);
    for (const auto& table : Tables) names.push_back(table->TableName);
}

TQUVTableData* TQUVDatabaseData::FindOpenTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    for (const auto& table : Tables)
        if (rtl::AnsiSameText(table->TableName, cursor.TableName)) return table.get();
    return nullptr;
}

TQUVTableData& TQUVDatabaseData::GetTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    // Search and creation share one hold of the lock, so two threads asking for the same table
    // cannot both miss it and create it twice.
    if (TQUVTableData* table = FindOpenTableData(cursor)) return *table;
    return CreateTableData(cursor);
}

void TQUVDatabaseData::CommitSessionPages(std::int32_t sessionId, bool) {
    TQUVEngineLockGuard guard(*this);
    if (PageManager) PageManager->CommitSessionPages(sessionId);
}

void TQUVDatabaseData::RollbackSessionPages(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*this);
    // Pages that cannot be given back take nothing from the rest.
    TQUVFirstFailure failure;
    if (PageManager) failure.Run([&] { PageManager->DiscardSessionPages(sessionId); });
    for (const auto& table : Tables) failure.Run([&] { table->RefreshSessionIndexes(sessionId); });
    // The first error reaches the caller only after every table has had its turn.
    failure.Rethrow();
}

void TQUVDatabaseData::CommitSession(TQUVBaseSession& session, bool flag) {
    CommitSessionPages(session.SessionId, flag);
}

void TQUVDatabaseData::RollbackSession(TQUVBaseSession& session) { RollbackSessionPages(session.SessionId); }

bool TQUVDatabaseData::ListsTable(const std::string& tableName) {
    TQUVEngineLockGuard guard(*this);
    return std::any_of(Tables.begin(), Tables.end(),
                       [&](const auto& table) { return rtl::AnsiSameText(table->TableName, tableName); });
}

bool TQUVDatabaseData::TableExists(const std::string& tableName) {
    TQUVEngineLockGuard guard(*this);
    return ListsTable(tableName);
}

void TQUVDatabaseData::FreeTableData(TQUVTableData& tableData) {
    TQUVEngineLockGuard guard(*this);
    const auto it = std::find_if(Tables.begin(), Tables.end(), [&](const auto& t) { return t.get() == &tableData; });
    if (it == Tables.end()) return;
    // Declared after the guard, so it is destroyed first: the table data is freed while the engine
    // lock is still held.
    std::unique_ptr<TQUVTableData> table = std::move(*it);
    Tables.erase(it);
}

void TQUVDatabaseDataList::Add(TQUVDatabaseData* databaseData) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    items_.push_back(databaseData);
}

void TQUVDatabaseDataList::Remove(TQUVDatabaseData* databaseData) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto it = std::find(items_.begin(), items_.end(), databaseData);
    if (it != items_.end()) items_.erase(it);
}

std::vector<TQUVDatabaseData*> TQUVDatabaseDataList::Items() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The copy does not keep the listed objects alive; one destroyed later leaves a dangling
    // pointer in it.
    return items_;
}

TQUVDatabaseDataList& QUVDatabaseDataList() {
    static TQUVDatabaseDataList list;
    return list;
}
