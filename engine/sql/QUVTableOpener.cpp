#include "QUVTableOpener.h"

#include <exception>
#include <utility>

#include "QUVDatabase.h"
#include "QUVMemEngine.h"

TQUVReadOnlyTableCursor::TQUVReadOnlyTableCursor(const std::string& databaseName, const std::string& tableName,
                                                 bool inMemory) {
    TQUVDatabase& database = QUVDefaultSession().OpenDatabase(inMemory ? QUVMemoryDatabaseName : databaseName, nullptr);
    database_ = &database;
    database.AttachDataSet(this);
    try {
        Session = database.Connection();
        TableName = tableName;
        ReadOnly = true;
        InMemory = inMemory;
        OpenTable(nullptr, nullptr, nullptr);
    } catch (...) {
        Release(true);
        throw;
    }
}

TQUVReadOnlyTableCursor::~TQUVReadOnlyTableCursor() { Release(true); }

void TQUVReadOnlyTableCursor::Release(bool closeDatabase) {
    try {
        CloseTable();
    } catch (const std::exception&) {
        // A read-only table loses nothing; the database goes below.
    }
    TQUVDatabase* database = std::exchange(database_, nullptr);
    if (!database) return;
    database->DetachDataSet(this);
    if (closeDatabase && database->Session()) database->Session()->CloseDatabase(database);
}

std::unique_ptr<TQUVCursor> TQUVReadOnlyTableOpener::OpenReadOnlyTable(const std::string& databaseName,
                                                                      const std::string& tableName, bool inMemory) {
    return std::make_unique<TQUVReadOnlyTableCursor>(databaseName, tableName, inMemory);
}
