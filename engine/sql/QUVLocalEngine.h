// The engine's local connection and local cursor.
//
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
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QUVCursor.h"
#include "QUVSecurity.h"
#include "QUVSession.h"
#include "QUVTypesRoutines.h"

class TQUVBLOBStream;
class TQUVDatabaseData;
class TQUVDiskDatabaseData;
class TQUVDiskTableData;
class TQUVTableData;

namespace db {
class TDataSet;
}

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

// ---- local cursor -------------------------------------------------------------

// The outcome of a cursor's last change (LastResult); the dataset turns a
// code other than 0 into its engine error.
inline constexpr std::int32_t QUVCursorResultDone = 0;
inline constexpr std::int32_t QUVCursorResultInsertRefused = -1;
inline constexpr std::int32_t QUVCursorResultUpdateRefused = -2;
inline constexpr std::int32_t QUVCursorResultDeleteRefused = -3;
inline constexpr std::int32_t QUVCursorResultChanged = -4;         // BeginEdit, PostRecord
inline constexpr std::int32_t QUVCursorResultChangedOnDelete = -5;
inline constexpr std::int32_t QUVCursorResultDeleted = -6;         // BeginEdit, PostRecord
inline constexpr std::int32_t QUVCursorResultDeletedOnDelete = -7;
inline constexpr std::int32_t QUVCursorResultCheckFailed = -8;     // LastError holds the message
inline constexpr std::int32_t QUVCursorResultTemporaryEdit = -9;
inline constexpr std::int32_t QUVCursorResultTemporaryDelete = -10;
inline constexpr std::int32_t QUVCursorResultRecordLocked = -12;
inline constexpr std::int32_t QUVCursorResultTableLocked = -13;

// The bounded waits of the multi-user locks: tries and milliseconds.
inline constexpr TQUVLockWait QUVEditLockWait{.Tries = 900, .DelayMs = 100};   // table lock of BeginEdit
inline constexpr TQUVLockWait QUVRecordLockWait{.Tries = 15, .DelayMs = 100};  // every record lock
inline constexpr TQUVLockWait QUVPostLockWait{.Tries = 2250, .DelayMs = 40};   // write lock of PostRecord, one try per sleep
inline constexpr TQUVLockWait QUVDeleteLockWait{.Tries = 900, .DelayMs = 100}; // write lock of DeleteRecord, one try per sleep
inline constexpr TQUVLockWait QUVBlobLockWait{.Tries = 2250, .DelayMs = 40};   // read lock of OpenBlob

// A closed cursor's field and constraint lists, held for the next cursor on
// the same table (a kept statement's table, let go of between runs): taken
// over instead of copied again while the table's lists keep the stamps they
// had when the cursor copied them and the cursor did not change its copies.
struct TQUVKeptDefinitions {
    TQUVFieldDefs Fields;
    // Every field, as InitFieldDefs lists them without a fixed projection;
    // empty when the visible list was not kept.
    TQUVFieldDefs Visible;
    TQUVConstraintDefs Constraints;
    bool Held = false;
    // The table's field and constraint list stamps the copies were made at
    // (0: the table had no constraint list).
    std::uint64_t TableFields = 0, TableConstraints = 0;
    // The index list, held apart from the others (a cursor renews its index
    // copy on its own, e.g. when it looks for an index), and the stamp of
    // the table's index list it was copied at.
    TQUVIndexDefs Indexes;
    bool IndexesHeld = false;
    std::uint64_t TableIndexes = 0;

    void DropFieldLists() {
        Held = false;
        // Mostly empty already: taken over by the last open.
        for (TQUVMetaObjectDefs* list : std::initializer_list<TQUVMetaObjectDefs*>{&Fields, &Visible, &Constraints})
            if (list->GetCount() != 0) list->Clear();
    }
    void Drop() {
        DropFieldLists();
        IndexesHeld = false;
        Indexes.Clear();
    }
};

// One use of one table by one connection: the position, current index,
// filter, record geometry and per-use state, over the table data that every
// cursor of the table in this database shares. Every table operation goes
// to that table data under the database's lock; records are read into and
// written from CurrentRecord, which the user of the cursor provides (the
// cursor never owns it), as it provides OldRecord for an update.
//
// Record buffer: the memory record (RecordEnd bytes), the 6-byte record
// reference of the bookmark, one bookmark flag byte (0 read, 3 inserted),
// then whatever the user adds (RecordBufferSize is the allocation size).
//
// Members of the cursor base as this class uses them: Session is the
// connection (a TQUVLocalSession for tables of the program's databases);
// CreateIfMissing is the design-time flag (an in-memory or temporary table
// that is missing is created when opened and dropped when closed);
// TableDataFlag the repair flag handed to the table data; TempStorageMode
// keeps temporary data in memory; ProjectionFixed keeps VisibleFieldDefs
// when the definitions are built again; TableDataBound the table is open.
//
// Multi-user locks (disk tables of a database opened in multi-user mode):
// table locks before record locks, released in reverse order, every wait
// bounded (TQUVLockWait) and taken through the engine's retry routine, so a
// test clock counts the tries without sleeping. Conflicts are result codes,
// never exceptions; the cursor remembers the edit and record locks it holds
// and releases only those.
class TQUVLocalCursor : public TQUVCursor {
public:
    TQUVLocalCursor();
    // Closes the table.
    ~TQUVLocalCursor() override;

    // Binds the cursor, whose Session and TableName are set, to a table data
    // that is open already (the storage engine's own cursors): registers it,
    // positions before the first record, builds the definitions and an empty
    // filter bitmap.
    void AssignTableData(TQUVTableData& tableData);

    // ---- tables ---------------------------------------------------------------
    // Each closes the cursor first and leaves it closed, under the database lock.
    // Creates the table; 20410 when a table of that name exists.
    void CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    // 20132 "Table '%s' not found"; 20017 while other cursors use the table.
    void DeleteTable() override;
    // 20133 "Table '%s' not found".
    void EmptyTable() override;
    // Empties the temporary table the cursor holds open and stays bound to
    // it, its definitions kept; the cursor is left as a fresh open leaves it
    // (before the first record, no BLOB streams, an empty filter bitmap and
    // index position, no filter expression of its own). Closed on a failure.
    void EmptyOpenTemporaryTable();
    // The temporary table the cursor holds open, with no index selected, put
    // in the order of one integer field as an ascending index over it reads
    // it (TQUVTemporaryTableData::SortRecordsByInteger); false, nothing
    // changed, where that cannot be done.
    bool SortTemporaryRecordsByInteger(std::int32_t fieldNo);
    // 20134 "Table '%s' not found"; 30451 when another table has the new
    // name; 30452 for the table's own name (a change of letter case alone is
    // a rename). The cursor takes the new name.
    void RenameTable(const std::string& newName) override;
    // Binds the cursor to its table and builds the definitions; nothing when
    // open. A missing in-memory or temporary table raises 10028 "Table not
    // found, table name = %s" unless CreateIfMissing, which creates it from
    // the three lists.
    void OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                   const TQUVConstraintDefs* constraintDefs) override;
    // Releases the edit locks still held, drops the BLOB streams (written
    // data that no stream handed over is discarded), unregisters and frees
    // the per-use state; a disk table data nobody uses is freed. Nothing
    // when closed.
    void CloseTable() override;
    // Rebuilds FieldDefs with their offsets, VisibleFieldDefs (unless
    // ProjectionFixed), the constraint list and the record geometry.
    void InitFieldDefs() override;
    // Whether SetProjection(names, aliases) would make the visible list the
    // cursor has: InitFieldDefs' copy of every field, neither list changed
    // since, and the names every field's own in order with no alias.
    bool ShowsProjection(const std::vector<std::string>& names, const std::vector<std::string>& aliases) const;
    // Renames a field of the open table and rebuilds the definitions.
    void RenameField(const std::string& oldName, const std::string& newName) override;
    // Lets go of the table as CloseTable does, keeping what the open built
    // (definitions, index choice, filter bitmap, record buffer, position
    // caches) for Reattach: only a disk table without BLOB fields whose
    // lists are still the copies the open made, with no edit or stream
    // under way; any other cursor is closed. The filter is dropped.
    void Detach();
    bool Detached() const { return detachedFrom_ != nullptr; }
    // The table a detached cursor was taken off; never followed, only compared.
    const TQUVTableData* DetachedFrom() const { return detachedFrom_; }
    // After Detach, the table opened again as OpenTable opens it (the same
    // locks and checks against the file): true when it is the same table
    // data with the same field, constraint and index lists, so that what was
    // kept serves, the cursor standing before the first record with an
    // empty filter bitmap; false, the cursor left closed, otherwise. Raises
    // what OpenTable raises, the cursor then closed.
    bool Reattach();
    // Makes a closed cursor what a new one is, for another open of a table:
    // every member back to its initial value; the objects it owns stay
    // (their contents emptied), sparing their frees and allocations.
    void Recycle();

    // ---- locks ----------------------------------------------------------------
    // The table data's lock (the database's critical section): 10260 / 10261
    // when the cursor is not open.
    void LockTableData() override;
    void UnlockTableData() override;
    // Table locks of a disk table in the connection's name; always granted
    // for the other kinds. 20221 / 20222 when the cursor is not open.
    bool LockTable(std::int32_t lockType, const TQUVLockWait& wait) override;
    bool UnlockTable(std::int32_t lockType, bool tolerateMissing) override;
    // Opened under the read lock: the open lock only, from now on (see
    // TQUVDiskTableData::KeepOpenLockOnly).
    bool KeepOpenLockOnly();
    // On a disk table, without the read lock from the open.
    bool AwaitsReadLock() const;

    // ---- indexes --------------------------------------------------------------
    // The table's index definitions, refreshed.
    TQUVIndexDefs& GetIndexDefs() override;
    // 20022 when an index of that name exists.
    void AddIndex(const TQUVIndexDef& indexDef) override;
    // 20021 for an unknown name. The current index, when dropped, gives way to natural order.
    void DeleteIndex(const std::string& indexName) override;
    void DeleteAllIndexes() override;
    // An index serving the fields (names of a projection are translated to
    // the table's), or a new temporary one ("TEMPORARY_INDEX_" + a number).
    void GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases, std::string& indexName, bool& created) override;
    bool HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases) override;
    // The stamp of the bound table's own index list, 0 without one: an index
    // looked up in that list is the same answer while the stamp stays.
    std::uint64_t TableIndexesStamp();
    // Makes that index current; SortFieldCount := the number of names.
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases) override;

    // ---- records --------------------------------------------------------------
    // Field `fieldNo` of CurrentRecord (the table list with `recordNumbering`,
    // else the visible list; 10501) into field `targetFieldNo` of the
    // target's CurrentRecord (its visible list; 10502): Null as Null, the
    // bytes of a field of the same type and size, a BLOB value through the
    // two tables (or as text where only one side is a BLOB field), any other
    // value converted.
    void CopyFieldValue(std::int32_t fieldNo, bool recordNumbering, TQUVCursor& target,
                        std::int32_t targetFieldNo) override;
    // A copy CopyFieldValue makes as bytes (fields of the same type and size,
    // neither a BLOB field): the two null bits and the bytes' places, to be
    // made record after record while the two cursors' fields stay.
    struct TByteCopy {
        std::int32_t FromField = -1;
        std::int32_t ToField = -1;
        std::int32_t FromOffset = 0;
        std::int32_t ToOffset = 0;
        std::int32_t Size = 0;
        // The fields' Null bits: byte in the record and mask (as
        // QUVGetNullBit and QUVSetNullBit find them from the field numbers).
        std::int32_t FromNullByte = 0;
        std::int32_t ToNullByte = 0;
        std::uint8_t FromNullMask = 0;
        std::uint8_t ToNullMask = 0;
        // Inline: a fill applies a row's copies one after another.
        void Apply(const std::uint8_t* from, std::uint8_t* to) const {
            if (from[FromNullByte] & FromNullMask) {
                to[ToNullByte] |= ToNullMask;
                return;
            }
            to[ToNullByte] &= static_cast<std::uint8_t>(~ToNullMask);
            // Integer and floating-point columns copy in one move.
            switch (Size) {
            case 4: std::memcpy(to + ToOffset, from + FromOffset, 4); break;
            case 8: std::memcpy(to + ToOffset, from + FromOffset, 8); break;
            default: std::memcpy(to + ToOffset, from + FromOffset, static_cast<std::size_t>(Size)); break;
            }
        }
    };
    // Whether CopyFieldValue with these arguments copies bytes, and the copy
    // (its errors as CopyFieldValue's).
    bool ByteCopyOf(std::int32_t fieldNo, bool recordNumbering, const TQUVCursor& target, std::int32_t targetFieldNo,
                    TByteCopy& copy) const;
    // Field `fieldNo` (table list) of CurrentRecord as an owned value; BLOB,
    // MEMO and WIDEMEMO values are read whole as values of their own type.
    void ReadFieldValue(TQUVVariant& value, std::int32_t fieldNo);
    // The value into field `fieldNo` (visible list) of CurrentRecord,
    // converted to the field's type; a BLOB field is written whole through a
    // stream, as a new record's (Null clears the field).
    void WriteFieldValue(TQUVVariant& value, std::int32_t fieldNo);
    // Every field Null, the rest of the memory record 0; with `applyDefaults`
    // (unless TemporaryTable) the fields' default values.
    void InitRecord(void* record, bool applyDefaults) override;
    // The bytes InitRecord without defaults copies into a record, valid
    // until the cursor's field list or record end changes.
    std::span<const std::uint8_t> BlankRecord();
    // The table data first lets go of the BLOB values it read for the buffer.
    void FreeRecordBuffer(std::uint8_t*& buffer) override;
    // Records that pass the filter and range.
    std::int64_t GetRecordCount() override;
    // Reads the current, next or prior record into CurrentRecord and its
    // bookmark (flag 0): QUVRecordFound, QUVRecordBeforeFirst,
    // QUVRecordAfterLast, or QUVRecordMissing when there is no record to
    // read. A disk table whose read lock stays refused raises 20392 "Table
    // is locked".
    std::uint8_t GetRecord(std::uint8_t mode) override;
    void SetRecNo(std::int64_t recNo) override;
    std::int64_t GetRecNo() override;
    void SetToBegin() override;
    void SetToEnd() override;
    void BeginInsert() override {}
    // Positions by SearchKey on the current index.
    bool FindKeyInTable(std::uint8_t mode) override;

    // ---- filters and locating -------------------------------------------------
    void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) override;
    void ClearFilter() override;
    // The first record, in the current order, whose fields equal the values.
    bool Locate(const std::vector<std::string>& fieldNames, const std::vector<rtl::Variant>& values,
                bool caseInsensitive, bool partialKey) override;
    // The first record whose field relates to the value by the comparison
    // (QUVOpEqual ... QUVOpLessOrEqual).
    bool LocateByComparison(const std::string& fieldName, std::int32_t comparison, const TQUVVariant& value) override;

    // ---- changes ---------------------------------------------------------------
    // LastResult 0, -9 (temporary table) or, multi-user on a disk table,
    // -13 / -12 when the edit or record lock stays refused and -6 / -4 when
    // the record is gone or was changed since it was read (CurrentRecord
    // keeps what was read). With 0 the locks stay until Post or Cancel.
    void BeginEdit() override;
    // Drops the BLOB data written since the edit began and releases the
    // edit's locks (only those it holds: a failed post may have released them).
    void Cancel(bool wasInsert) override;
    // Inserts or updates CurrentRecord; an update compares the stored record
    // with OldRecord first (-6 gone, -4 changed). LastResult 0, -1, -2, -4,
    // -6, -8 (a check failed: LastError has its message, nothing is stored
    // and the edit keeps its locks) or -13.
    void PostRecord(bool insert) override;
    // Whether PostPlainRecords may store this table's new rows: a temporary
    // table that keeps no index and has no AUTOINC or BLOB field (a
    // statement's result table).
    bool StoresPlainRecords();
    // PostRecord(true) for `count` new rows of such a table, lying `stride`
    // bytes apart from `records`, under one take of the lock: the rows
    // stored; LastResult -2 when one could not be (those before it stay).
    // CurrentRecord, holding the last row, gets its bookmark.
    std::int32_t PostPlainRecords(std::uint8_t* records, std::int32_t count, std::size_t stride);
    // Deletes the record of CurrentRecord's bookmark once the stored record
    // still equals it: 0, -3, -5, -7, -10, -12 or -13.
    void DeleteRecord() override;
    // Whether CurrentRecord satisfies the table's constraints (raising nothing).
    bool CheckConstraints(bool insert) override;
    std::int64_t GetLastAutoinc(std::int32_t fieldNo) override;
    // The table's AUTOINC counters as they stand, one per table field.
    std::vector<std::int64_t> ReadAutoincCounters();
    // Each table field's counter goes on from the value given for it (see
    // TQUVTableData::ContinueAutoincCounters): a table rebuilt from another
    // takes that one's counters over. Multi-user on a disk table under the
    // write lock: LastResult -13 when it stays refused, else 0.
    void ContinueAutoincCounters(const std::vector<std::optional<std::int64_t>>& values);
    // Whether the open that repaired the table (TableDataFlag) could not
    // read its counters.
    bool AutoincCountersLost() const;
    // Outside a transaction, the changes of a batch are committed together.
    void BeginBatch() override;
    void CommitBatch() override;
    void RollbackBatch() override;

    // ---- BLOB values -----------------------------------------------------------
    // A stream over BLOB field `fieldNo` (visible list; 10110) of
    // CurrentRecord in mode QUVBlobOpenWrite (starts empty), Read or
    // ReadWrite, listed with the cursor until CloseBlob. A second writing
    // stream of one field raises 10115. Multi-user on a disk table the read
    // lock is held while the value loads; when it stays refused the lock
    // error 20402 "Table is locked" is raised. While browsing, the record is
    // read again first; none when it is gone.
    TQUVLocalBLOBStream* OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                  std::int32_t fieldNo) override;
    // Closes the field's streams (visible list; 10118): written values are
    // attached to CurrentRecord, to be stored with it.
    void CloseBlob(std::int32_t fieldNo) override;
    // Closes every stream, or every writing one: through its dataset stream
    // when it has one.
    void FreeBlobStreams(bool writingOnly) override;
    // OpenBlob and CloseBlob for a field of the table list (FieldDefs; 10110
    // and 10118 beyond it): the engine's own readers, which may see fields a
    // projection hides.
    TQUVLocalBLOBStream* OpenRecordFieldBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                             std::int32_t fieldNo);
    void CloseRecordFieldBlob(std::int32_t fieldNo);
    // Closes one stream of the cursor as CloseBlob closes a field's streams.
    void CloseBlobStream(TQUVLocalBLOBStream* stream);
    // The dataset stream over an engine stream of this cursor, or none.
    void SetBlobWrapper(const TQUVLocalBLOBStream* stream, TQUVBLOBStream* wrapper);
    TQUVBLOBStream* BlobWrapper(const TQUVLocalBLOBStream* stream) const;

    // ---- bound objects -----------------------------------------------------------
    TQUVTableData* TableData() const { return tableData_; }
    // The disk table data, none for the other kinds.
    TQUVDiskTableData* DiskTableData() const;
    bool IsTemporaryTableData() const;
    // The connection's database data; raises when the connection has none.
    TQUVDatabaseData& Database();
    // The dataset that uses the cursor.
    db::TDataSet* OwnerDataSet = nullptr;
    // The database data of a Session that is not a local connection (a
    // local connection's is the one it is attached to).
    TQUVDatabaseData* DatabaseData = nullptr;
    // Not owned: where CloseTable leaves the definitions and InitFieldDefs
    // takes them from; none by default.
    TQUVKeptDefinitions* DefinitionsKeeper = nullptr;

private:
    // The table data's lock for one scope (10260 when the cursor is not open).
    class TTableDataLock {
    public:
        explicit TTableDataLock(TQUVLocalCursor& cursor);
        ~TTableDataLock();
        TTableDataLock(const TTableDataLock&) = delete;
        TTableDataLock& operator=(const TTableDataLock&) = delete;

    private:
        TQUVDatabaseData& database_;
    };
    struct TEditLocks {
        bool TableLocked = false;
        std::uint8_t TableLockType = 0;
        bool RecordLocked = false;
        TQUVRecordId Record;
    };

    TQUVTableData& Bound(std::int32_t code) const;
    void Bind(TQUVTableData& tableData);
    // The table Detach let go of (only compared with the table found at
    // Reattach, never reached through), none when not detached.
    TQUVTableData* detachedFrom_ = nullptr;
    // The table's field, constraint and index lists, and the cursor's copies
    // of them, are those Bind copied, unchanged since.
    bool ListsAsCopied(const TQUVTableData& table) const;
    // Frees the per-use state; the table data is already let go.
    void ReleaseState();
    // The definitions to DefinitionsKeeper when they are still the copies
    // InitFieldDefs made (the keeper is emptied otherwise).
    void KeepDefinitions();
    // The table's field and constraint lists when InitFieldDefs copied them
    // and the copies' own stamps then (Visible: 0 when the projection was
    // fixed); all 0 when nothing is to be kept.
    struct TCopiedStamps {
        std::uint64_t TableFields = 0, TableConstraints = 0, Fields = 0, Visible = 0, Constraints = 0;
    } copied_;
    // The same for the index list, copied by Bind: the table's list stamp
    // and the copy's own stamp then (0: nothing to keep).
    struct TCopiedIndexes {
        std::uint64_t Table = 0, Own = 0;
    } copiedIndexes_;
    // IndexDefs for the bound table: the kept copy when it was made from the
    // table's list at its present stamp, else a new copy.
    void CopyIndexDefs(const TQUVIndexDefs& tableIndexes);
    // The root pages and counters of the table's indexes into the copies
    // (same list, same order).
    void TakeIndexPositions(const TQUVIndexDefs& tableIndexes);
    void RefreshIndexDefs();
    std::int32_t SessionId() const;
    bool InTransaction() const;
    bool MultiUserDisk() const;
    // A new record of the present layout (every field Null, the rest 0),
    // made when the field count or record end changes; InitRecord copies it.
    struct TBlankRecord {
        std::int32_t FieldCount = -1, RecordEnd = -1;
        std::vector<std::uint8_t> Bytes;
    } blank_;
    // The record reference of CurrentRecord's bookmark becomes RecordId.
    void TakeBookmark();
    void WriteBookmark(std::uint8_t flag);
    // Reads the record RecordId names into a scratch buffer; compares it
    // with `against` through the field manager. Found: the result of the
    // compare in `equal`.
    bool ReadStoredRecord(const std::uint8_t* against, bool& equal);
    // Tries `lockType` once per sleep of `wait`, with the table data's lock
    // left while sleeping.
    bool LockTableWaiting(std::uint8_t lockType, const TQUVLockWait& wait);
    bool LockEditRecord();
    void ReleaseEditLocks();
    void StoreRecord(bool insert);
    void DeleteStoredRecord();
    // Closes one listed stream, attaching its written data to CurrentRecord.
    void CloseListedStream(std::size_t index);
    std::size_t FindStream(const TQUVLocalBLOBStream* stream) const;
    TQUVLocalBLOBStream* OpenListedStream(bool inserting, std::uint8_t mode, std::int32_t fieldNo);
    // Drops every stream without handing written data over (the table closes).
    void DropBlobStreams();
    // The whole plain value of a BLOB field of CurrentRecord (table list).
    std::string ReadBlobBytes(std::int32_t fieldNo);
    // Hands a BLOB value to the target's field (table list) without
    // decompressing it, when both fields store it alike; false otherwise.
    bool HandOverBlob(std::int32_t fieldNo, TQUVLocalCursor& target, std::int32_t targetFieldNo);

    TQUVTableData* tableData_ = nullptr;
    // The kind of tableData_, found once when it is bound (asked for on
    // every record written and read).
    TQUVDiskTableData* diskTableData_ = nullptr;
    bool temporaryTableData_ = false;
    TEditLocks editLocks_;
    std::map<const TQUVLocalBLOBStream*, TQUVBLOBStream*> wrappers_;
};
