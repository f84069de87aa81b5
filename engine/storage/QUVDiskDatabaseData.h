// The database data of a database file: one object per open file in a
// process, shared by every session of the process that connects to it. It
// opens and creates the file with its system directory and system files,
// connects sessions in single-user or multi-user mode, keeps the table list,
// hands out object ids, commits and rolls back sessions' pages together with
// the table lock manager, and locks the set of tables between processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QUVDatabaseData.h"
#include "QUVSecurity.h"
#include "QUVStorageErrors.h"
#include "QUVTableMetadataCache.h"

class TQUVActiveSessionsFile;
class TQUVDatabaseTableLockManager;
class TQUVDiskPageManager;
class TQUVSystemDirectory;
struct TQUVDatabaseOpenResult;
class TQUVTableListFile;

// A database file whose system files are missing or do not hold what they claim.
inline constexpr TQUVError QUVDiskDatabaseDamagedCode = QUVErrDiskDatabaseDamaged;
// Renaming a table to the name of another.
inline constexpr TQUVError QUVRenameToExistingTableCode = QUVErrRenameToExistingTable;

class TQUVDiskTableData;

class TQUVDiskDatabaseData : public TQUVDatabaseData {
public:
    TQUVDiskDatabaseData();
    ~TQUVDiskDatabaseData() override;

    // The first session opens the file; every later one must ask for the
    // same multi-user setting (20235).
    void AddSession(TQUVBaseSession& session) override;
    // The last session to leave closes the file, rolling its open transaction back first.
    void RemoveSession(TQUVBaseSession& session) override;
    bool FreeIfUnused() override;
    // The tables of the table list.
    void GetTableNames(TQUVStringList& names) override;
    bool ListsTable(const std::string& tableName) override;
    // Creates the file with its system directory at page 2, the active-sessions
    // file and the empty table list; the object stays unconnected.
    void CreateDatabase() override;
    TQUVTableData& CreateTableData(TQUVCursor& cursor) override;
    std::int32_t NewObjectId() override;
    // Multi-user: takes the write locks of the tables the session changed
    // first (20233 when refused; nothing is written), ends its transaction's
    // locks after.
    void CommitSessionPages(std::int32_t sessionId, bool flush) override;
    void RollbackSessionPages(std::int32_t sessionId) override;
    void FlushBuffers() override;

    TQUVDatabaseOpenResult OpenDatabase(TQUVBaseSession& session, bool exclusive);
    // Frees the idle tables first (they use the page manager), then closes.
    void CloseDatabase();
    // Keeps a table whose last cursor has gone open for the next one
    // (QUVReleaseTableData), freeing the one idle longest beyond QUVMaxIdleTables.
    void KeepIdleTable(TQUVDiskTableData& table);
    // A table data that goes leaves the idle list.
    void ForgetIdleTable(const TQUVDiskTableData& table) { std::erase(idleTables_, &table); }
    const TQUVPassword& PasswordRecord() const { return Password; }
    bool IsEncrypted() const;
    // Whether `fileName` names this database's file: the same file (device and
    // inode) when both exist, else the same absolute path.
    bool IsDatabaseFile(const std::string& fileName) const;

    // The table list, read again from the file first (another process may
    // have changed it); the changes are written under the system session.
    void AddTableEntry(std::int32_t tableId, const std::string& tableName, std::int32_t locksPage,
                       std::int32_t mostUpdatedPage, std::int32_t metadataPage);
    void FindTableEntry(const std::string& tableName, std::int32_t& tableId, std::int32_t& locksPage,
                        std::int32_t& mostUpdatedPage, std::int32_t& metadataPage);
    void DeleteTableEntry(const std::string& tableName);
    void RenameTableEntry(const std::string& tableName, const std::string& newName);

    // The tables lock between processes, waited for 4500 times 20 ms (20210).
    bool LockTables();
    // One try at the tables lock, no wait.
    bool TryLockTables();
    // 20211 when it cannot be released.
    bool UnlockTables();
    void TruncateFreeTail();
    // Nonzero lets record pages of other tables through (copying a database).
    std::uint8_t GetDatabaseFlag() const;
    void SetDatabaseFlag(std::uint8_t flag);

    TQUVDiskPageManager* DiskPageManager() const { return diskPages_.get(); }

    std::unique_ptr<TQUVSystemDirectory> SystemDirectory;
    std::unique_ptr<TQUVActiveSessionsFile> ActiveSessionsFile;
    std::unique_ptr<TQUVTableListFile> TableListFile;
    TQUVPassword Password;
    std::int32_t MaxSessionCount = 500;
    // The key of the connections sharing this object: connections of another
    // key get an object of their own for the same file.
    std::string SessionKey;
    std::int32_t PageSize = 4096;
    std::int32_t PagesPerExtent = 8;
    std::unique_ptr<TQUVDatabaseTableLockManager> TableLockManager;
    bool SingleUserLockHeld = false;
    // The tables' metadata as last expanded, checked against the stored bytes at each open.
    TQUVTableMetadataCache MetadataCache;

private:
    // The idle tables, the one idle longest first.
    std::vector<TQUVDiskTableData*> idleTables_;
    TQUVTableListFile& OpenTableList(std::int32_t nativeCode);
    void FreePageManager();

    std::unique_ptr<TQUVDiskPageManager> diskPages_;
};

// The open database data of that file in QUVDatabaseDataList, or none.
TQUVDiskDatabaseData* QUVFindDiskDatabaseData(const std::string& fileName);
