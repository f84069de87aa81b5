// The in-process state of one open database: the sessions connected to it,
// the table data of its open tables, its page manager and the engine lock
// that serialises all work on it. The storage kinds (disk, temporary,
// in-memory) derive from it. Also the process-wide list of open databases.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "QUVSession.h"

class TQUVCursor;
class TQUVPageManager;
class TQUVTableData;

class TQUVDatabaseData {
public:
    TQUVDatabaseData();
    TQUVDatabaseData(const TQUVDatabaseData&) = delete;
    TQUVDatabaseData& operator=(const TQUVDatabaseData&) = delete;
    // Frees every table data and leaves the list of open databases.
    virtual ~TQUVDatabaseData();

    // Appends the session; its SessionId becomes 0.
    virtual void AddSession(TQUVBaseSession& session);
    virtual void RemoveSession(TQUVBaseSession& session);
    // Without sessions the object destroys itself (it must have been made
    // with new) and the result is true.
    virtual bool FreeIfUnused();
    // Appends the names of the open tables.
    virtual void GetTableNames(TQUVStringList& names);
    // Whether GetTableNames would list the name (ignoring case), without
    // copying the list.
    virtual bool ListsTable(const std::string& tableName);
    virtual void CreateDatabase() {}
    // A new table data of the kind for the cursor's table, added to Tables.
    virtual TQUVTableData& CreateTableData(TQUVCursor& cursor) = 0;
    // The open table data of the cursor's table name (ignoring case), or none.
    virtual TQUVTableData* FindOpenTableData(TQUVCursor& cursor);
    // FindOpenTableData, else CreateTableData.
    virtual TQUVTableData& GetTableData(TQUVCursor& cursor);
    // A number unique in the database.
    virtual std::int32_t NewObjectId() = 0;
    virtual void CommitSessionPages(std::int32_t sessionId, bool flag);
    // Drops the session's uncommitted pages, then lets every open table
    // rebuild the session's outdated temporary indexes.
    virtual void RollbackSessionPages(std::int32_t sessionId);
    // The end of the session's transaction: CommitSessionPages or
    // RollbackSessionPages with its id. A kind whose sessions all share one
    // id tells them apart here.
    virtual void CommitSession(TQUVBaseSession& session, bool flag);
    virtual void RollbackSession(TQUVBaseSession& session);
    virtual void FlushBuffers() {}

    void Lock() { EngineLock.Enter(); }
    void Unlock() { EngineLock.Leave(); }
    bool TableExists(const std::string& tableName);
    // Takes the table data out of Tables and frees it.
    void FreeTableData(TQUVTableData& tableData);

    rtl::TCriticalSection EngineLock;  // the engine's main lock for this database
    std::vector<TQUVBaseSession*> Sessions;  // not owned
    std::vector<std::unique_ptr<TQUVTableData>> Tables;
    std::string DatabaseFileName;
    TQUVPageManager* PageManager = nullptr;
    bool ReadOnly = false;
    bool MultiUser = false;
};

// Holds the engine lock of a database for one scope.
class TQUVEngineLockGuard {
public:
    explicit TQUVEngineLockGuard(TQUVDatabaseData& databaseData) : databaseData_(databaseData) { databaseData_.Lock(); }
    ~TQUVEngineLockGuard() { databaseData_.Unlock(); }
    TQUVEngineLockGuard(const TQUVEngineLockGuard&) = delete;
    TQUVEngineLockGuard& operator=(const TQUVEngineLockGuard&) = delete;

private:
    TQUVDatabaseData& databaseData_;
};

// The process-wide list of open database data objects. The session layer
// finds and adds databases under its lock; a database data leaves it when
// it is destroyed.
class TQUVDatabaseDataList {
public:
    std::recursive_mutex& ListLock() { return lock_; }
    void Add(TQUVDatabaseData* databaseData);
    // Nothing when the object is not listed.
    void Remove(TQUVDatabaseData* databaseData);
    // A copy of the list as it is now.
    std::vector<TQUVDatabaseData*> Items();

private:
    std::recursive_mutex lock_;
    std::vector<TQUVDatabaseData*> items_;
};

TQUVDatabaseDataList& QUVDatabaseDataList();
