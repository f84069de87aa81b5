// The engine connection a database component makes each time it connects.
// It carries the connection's settings, attaches to the one database data
// object of the process that serves its file (or to "MEMORY" or "TEMP"),
// checks the password against a file the process has open already, creates
// database files, and forwards table names, table existence and
// transactions to the database data. Tables and queries reach the database
// data through it: each connection is one session of the database data.
//
// Fields of the base session as a connection fills them:
//   DatabaseName       the component's name; exactly "MEMORY" or "TEMP"
//                      (case-sensitive) selects the in-memory or temporary database
//   DatabaseFileName   the file of every other connection
//   SessionName        the session key: the component's session name in
//                      multi-user mode, else empty; connections of different
//                      keys to one file get database data objects of their own
//   RepairNeeded       the file was not closed correctly or is of the old format
//                      (set when this connection opened the file)
//   ReadOnly, MaxConnections   after attaching, the database data's and the file's
#pragma once

#include <cstdint>
#include <string>

#include "QUVSecurity.h"
#include "QUVSession.h"

class TQUVDatabaseData;
class TQUVDiskDatabaseData;

class TQUVLocalSession : public TQUVBaseSession {
public:
    TQUVLocalSession() = default;
    // Detaches first when still attached.
    ~TQUVLocalSession() override;

    // True while a database data object is attached.
    bool GetConnected() override { return databaseData_ != nullptr; }
    // Attaching adds this connection as a session of its database data (a
    // disk file is opened by the first connection to it, under this
    // connection's password); detaching removes it, rolling an open
    // transaction back first, and frees a disk database data that has no
    // session left. An error while attaching leaves the connection attached
    // as far as it got; detaching then cleans up.
    void SetConnected(bool connected) override;
    // The flag byte of an attached disk database; 0 otherwise.
    std::uint8_t GetDatabaseFlag() override;
    void SetDatabaseFlag(std::uint8_t flag) override;
    // Writes a new database file with this connection's settings: 20092 when
    // the process has that database open.
    void CreateDatabase() override;
    void GetTableNames(TQUVStringList& names) override;
    // Case-insensitive.
    bool TableExists(const std::string& tableName) override;
    void StartTransaction() override { InTransaction = true; }
    // Outside a transaction 20229; otherwise the session's pages are written
    // (and with `flush` the file's buffers flushed) or dropped.
    void Commit(bool flush) override;
    void Rollback() override;
    void FlushBuffers() override;
    // Cuts an attached disk database's file after its last used page.
    void TruncateFile();

    // Whether `databaseData` is the one this connection belongs to: "MEMORY"
    // and "TEMP" by kind; a disk database by file identity (device and inode,
    // never by spelling) and by session key compared without case.
    bool MatchesDatabaseData(TQUVDatabaseData& databaseData) const;
    // Under the lock of the database data list; none when no object matches.
    TQUVDatabaseData* FindDatabaseData() const;
    // A disk database data with this connection's settings, listed; no file
    // is opened yet.
    TQUVDiskDatabaseData* CreateDiskDatabaseData() const;
    TQUVDatabaseData* FindOrCreateDatabaseData() const;

    TQUVDatabaseData* DatabaseData() const { return databaseData_; }
    TQUVPassword& PasswordRecord() { return Password; }

    // The password and encryption algorithm; after attaching to a disk file,
    // the values the file was opened with.
    TQUVPassword Password;
    // Geometry of a new file; after attaching to a disk file, the file's.
    std::int32_t PageSize = 4096;
    std::int32_t PageCountInExtent = 8;

private:
    // The attached database data; raises when there is none.
    TQUVDatabaseData& Attached() const;
    TQUVDiskDatabaseData* AttachedDisk() const;
    void Attach();
    void Detach();

    TQUVDatabaseData* databaseData_ = nullptr;
};
