// The table component: the engine's dataset over one stored table, found by
// TableName in the database DatabaseName names ("MEMORY" when InMemory is
// set). Beside what every engine dataset does it opens the table's cursor
// with the table's settings, selects an index by name or by its fields,
// searches keys and restricts the rows to a range of keys through six key
// buffers, follows a master dataset, and changes stored definitions:
// creates a table from field and index definitions, drops, empties and
// renames tables and fields, adds and drops indexes.
//
// Key buffers (the dataset's, in the order of TQUVKeyIndex): each is a
// record buffer of the cursor's record size followed by a 6-byte key header
// at the cursor's key-header offset: byte 0 set while the key is in use,
// byte 1 set when the bound is exclusive, bytes 2 to 5 a signed 32-bit
// count of key fields (0: every field of the current index). SetKey and
// the range setters put the dataset into state dsSetKey on one of them;
// fields written then go into the key; Post keeps the key, Cancel puts the
// key back as it was.
//
// Definition operations hold a usage flag (and so the database) for their
// length and work through a cursor of their own on the database's
// connection; inside a transaction every one but EmptyTable is refused.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataSource.h"
#include "QUVDataSet.h"
#include "QUVEngineDialogs.h"
#include "QUVSQLErrors.h"

class TQUVLocalCursor;

// The reasons a table holds its database, beside those of every dataset.
inline constexpr int QUVUsageTableOperation = 3;
inline constexpr int QUVUsageFieldDefs = 4;
inline constexpr int QUVUsageIndexDefs = 5;
inline constexpr int QUVUsagePrepareRepair = 11;


class TQUVTable : public TQUVDataSet {
public:
    // Not temporary, not in repair mode, own temporary-files setting off; the
    // master link reports master changes to the table.
    explicit TQUVTable(db::TComponent* owner = nullptr);
    // Closes, then leaves the master source.
    ~TQUVTable() override;

    // ---- names and options --------------------------------------------------------
    const std::string& TableName() const { return tableName_; }
    // Only while closed when it changes (compared with case).
    void SetTableName(const std::string& value);
    // IndexName and IndexFieldNames exclude each other: the one set last
    // reads its text, the other empty.
    std::string IndexName() const { return indexByFields_ ? std::string() : indexText_; }
    std::string IndexFieldNames() const { return indexByFields_ ? indexText_ : std::string(); }
    // On an open table: the edit is posted first, the index of that name
    // (10325 when the table has none) or the index on exactly these
    // ";"-separated fields ("No index for fields '%s'" when none serves)
    // becomes current, a range goes and the master range comes back, and
    // the current record stays current. Closed, only the text is kept.
    void SetIndexName(const std::string& value);
    void SetIndexFieldNames(const std::string& value);
    // Opens the table's cursor exclusively.
    bool Exclusive = false;
    // Whether the table exists in its database: false without DatabaseName,
    // for a database whose file does not exist and for a table the database
    // does not have. Every other failure (a damaged file, a refused
    // password, a locked table list) raises.
    bool Exists();
    // The table lives in "TEMP": setting it (closed only) also sets DatabaseName.
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value);
    // The storage engine repairs what it can of the table while opening it.
    bool RepairMode = false;
    // The table's own temporary-files setting, used when its database is one
    // a session made on demand: the table's temporary data stay in memory.
    bool DisableTempFiles = false;

    // ---- master and detail --------------------------------------------------------
    db::TDataSource* MasterSource() const { return masterLink_->DataSource(); }
    // "Circular datalinks are not allowed" when the source's dataset is this
    // table or takes its master data from it.
    void SetMasterSource(db::TDataSource* source);
    // The master's fields (";"-separated) whose values restrict this table's
    // current index, in index column order.
    const std::string& MasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& value);
    db::TDataSource* GetDataSource() const override { return MasterSource(); }

    // ---- keys ---------------------------------------------------------------------------
    // The key of the current index that GotoKey and GotoNearest search, new
    // (SetKey) or as it was (EditKey), in state dsSetKey.
    void SetKey();
    void EditKey();
    // The first record whose leading index fields equal the key; the
    // dataset stays where it was when there is none.
    bool GotoKey();
    // The first record at or after the key (after it when the key is
    // exclusive); the last record when there is none.
    void GotoNearest();
    // GotoKey and GotoNearest for a key of these values, one per leading
    // index field. "No index currently active" without an index.
    bool FindKey(const std::vector<rtl::Variant>& keyValues);
    void FindNearest(const std::vector<rtl::Variant>& keyValues);
    // The header of the key being edited (state dsSetKey only, else "Dataset
    // not in edit or insert mode").
    bool KeyExclusive() const;
    void SetKeyExclusive(bool value);
    std::int32_t KeyFieldCount() const;
    void SetKeyFieldCount(std::int32_t value);

    // ---- ranges ---------------------------------------------------------------------------
    // The lower and upper bound of the range, new (Set) or as they were
    // (Edit), in state dsSetKey. A bound never set leaves its side open.
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    // Applies the bounds when they changed: under a read lock of the table
    // (QUVRangeLockWait) the dataset moves to its first record in range.
    void ApplyRange();
    // Every record again; the dataset stays on its record.
    void CancelRange();
    // Both bounds from values of the leading index fields, then ApplyRange.
    void SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues);
    // The field of index column `index` ("Field index out of range" beyond
    // the current index, "Cannot access index field '%s'" for a column the
    // dataset has no field object for).
    db::TField& GetIndexField(std::int32_t index) const;
    std::int32_t IndexFieldCount() const { return static_cast<std::int32_t>(IndexFieldMap().size()); }

    // The framework's Post and Cancel; in dsSetKey they keep or restore the key.
    void Post() override;
    void Cancel() override;

    // ---- operations of the SQL layer -------------------------------------------------------
    // Positions the dataset on the first record whose leading index fields
    // equal the values (copied, then converted to the fields' types).
    bool FindKeyValues(const std::vector<const TQUVVariant*>& values);
    // Whether an index of the table serves the field lists.
    bool CompareKeys(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                     const std::vector<std::string>& cases);
    // Orders the cursor by the fields (an index that serves them, else a
    // temporary one); IndexName becomes that index's name.
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases);
    // Takes the other open table's index and sort state.
    void CopyIndexState(TQUVTable& source);
    // The last AUTOINC value the table's connection received for the field
    // ("Field '%s' not found" for a name the table lacks).
    std::int64_t GetLastAutoinc(const std::string& fieldName);
    std::int64_t GetLastAutoincByIndex(std::int32_t fieldIndex);

    // ---- definitions ------------------------------------------------------------------------
    // From the open cursor, or from a cursor opened for the purpose.
    void InitFieldDefs() override;
    // IndexDefs (and both advanced index lists) from the cursor, the one
    // being opened or one opened for the purpose; nothing while up to date.
    // Temporary indexes are left out.
    void UpdateIndexDefs() override;
    bool GetTableName(std::string& name) const override {
        name = tableName_;
        return true;
    }
    // A property change makes IndexDefs out of date.
    void DataEvent(db::TDataEvent event, std::intptr_t info) override;

    // ---- definition operations ----------------------------------------------------------
    // Creates the table from the advanced field and index definitions when
    // there are any, else from FieldDefs and IndexDefs (persistent fields
    // without a FieldDef get one). A table of that name is never replaced
    // (20410). Checks every field (30499, 30453, 20257); 20182 in a
    // transaction.
    void CreateTable();
    // Closes the table first; 20183 in a transaction.
    void DeleteTable();
    // Deletes every row; runs in a transaction too.
    void EmptyTable();
    // 20181 in a transaction; TableName follows.
    void RenameTable(const std::string& newName);
    // Opens the table exclusively for the rename; 20179 in a transaction.
    void RenameField(const std::string& oldName, const std::string& newName);
    // Adds an index of the ";"- or ","-separated fields under an exclusive
    // lock of the table (QUVAddIndexLockWait; 20228 when another connection
    // keeps it). 20046 without a name, 20047 without fields, 20175 in a
    // transaction. Through the open cursor when the table is open.
    void AddIndex(const std::string& name, const std::string& fields, db::TIndexOptions options,
                  const std::string& descFields = {}, const std::string& caseInsFields = {});
    // 20177 in a transaction. Through the open cursor when the table is
    // open; when that drops the current index, the table shows natural order.
    void DeleteIndex(const std::string& name);

    // Opens the table once with the storage engine's repair of what it can
    // read, then lets it go. A copy of the table made afterwards continues
    // counters the repair could not read, and counters read whole that no
    // counter of their field can be (one the field cannot go on from, or,
    // for a field that does not cycle, one below the values the table
    // holds), above every value the file names for them (see
    // InternalCopyTable).
    void PrepareRepair();
    // Whether the last copy continued a counter so, for the repair to say.
    bool AutoincCountersContinued() const { return autoincContinued_; }

    // ---- copy, import and restructure (each shows the engine's wait dialog
    // unless its Before event is assigned, the database is silent or the
    // table is temporary) ----------------------------------------------------------------------
    TDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeRestructure, AfterRestructure;
    TQUVProgressEvent OnCopyProgress, OnImportProgress, OnRestructureProgress;
    // Copies the table with its indexes and rows as `newTableName` into the
    // database file `destFileName` (opened with `destPassword`), into
    // "MEMORY", or into the table's own database when no file is given.
    // Raises on every failure; an existing target is never replaced, and a
    // target table the copy made goes again when the copy raises.
    void CopyTable(const std::string& newTableName, const std::string& destFileName, const std::string& destPassword);
    // The copy behind CopyTable, compaction and repair. With keepGoing every
    // failure is appended to `errorText` (one line each) instead of raised,
    // and the copy goes on where it can; the rows copied before a failure it
    // cannot go on from stay. Progress runs from progressStart to
    // progressEnd; clearing `goOn` stops it. True when every row was copied.
    //
    // Into a database file the copy is made under a scratch name and takes
    // the new name only once it is whole (see QUVPendingWork.h): a copy that
    // raised, was stopped or was cut short by the end of its process is
    // never seen under the new name (with keepGoing, what it rescued is).
    // An existing target it overwrites stays until then. `inPlace` makes it
    // under the new name at once: a rebuild's new file, replaced whole.
    //
    // The copy's AUTOINC counters go on from the table's (a value the table
    // handed out is not handed out again, though its row is gone), never
    // below the values copied.
    bool InternalCopyTable(const std::string& newTableName, std::string& errorText, std::int32_t progressStart,
                           std::int32_t progressEnd, bool copyIndexes, bool overwriteExisting, bool keepGoing,
                           const std::string& destPassword, const std::string& destFileName, bool& goOn,
                           bool inPlace = false);
    // Creates this (closed) table from the source's structure and copies
    // its rows; `sourceIndexDefs` serve a source that is not an engine
    // dataset. Problems go to `log`; true when there were none.
    bool ImportTable(db::TDataSet& source, std::string& log, const db::TIndexDefs* sourceIndexDefs = nullptr);
    // Rebuilds this (closed) table with RestructureFieldDefs and
    // RestructureIndexDefs and keeps its rows: the new table is filled under
    // a scratch name, with the table opened alone, and takes the table's
    // place once whole (marked work on a file, see QUVPendingWork.h). On
    // failure, and whenever the process dies, the table under its name holds
    // all its rows, in the old shape or the new; problems go to `log`.
    // 20180 in a transaction.
    bool RestructureTable(std::string& log);

protected:
    // The table's cursor with its index selected.
    std::unique_ptr<TQUVCursor> CreateCursor() override;
    // The master's range.
    void AfterOpenCursor() override;
    bool HasKeyBuffers() const override { return true; }
    // A new detail record starts with the master's values in its index fields.
    void DoOnNewRecord() override;
    void DefChanged(void* sender) override;

private:
    class TUsageHold;

    // "Missing TableName property" for a blank TableName.
    void CheckTableName() const;
    // A local cursor on the table through the database's connection, with
    // the table's settings, not open.
    std::unique_ptr<TQUVLocalCursor> NewTableCursor(bool exclusive, bool readOnly) const;
    // NewTableCursor with the table's own Exclusive and ReadOnly, opened.
    std::unique_ptr<TQUVLocalCursor> OpenTableCursor();
    // The open cursor, or `code` ("Nil pointer occured").
    TQUVCursor& TableCursor(std::int32_t code) const;
    // Raises `error` naming `operation` when the connection is in a transaction.
    void CheckNotInTransaction(const TQUVSQLError& error, const char* operation) const;
    bool TempFilesDisabled() const;
    // Every persistent data field without a FieldDef gets one.
    void AddPersistentFieldDefs();
    void LoadIndexDefs(TQUVCursor& cursor);
    // The open cursor (the edit posted first), or a cursor of the table
    // opened into `own`.
    TQUVCursor& IndexCursor(std::unique_ptr<TQUVLocalCursor>& own);
    void SetIndex(const std::string& text, bool byFields);
    std::string ResolveIndexName(const std::string& text, bool byFields);

    // ---- keys and ranges
    std::uint8_t* KeyHeader(db::TRecordBuffer key) const;
    void SetKeyBuffer(TQUVKeyIndex kind, bool clear);
    void PostKeyBuffer(bool commit);
    void CheckSetKeyMode() const;
    // The key of `kind` from the values, in a temporary dsSetKey state.
    void SetKeyFields(TQUVKeyIndex kind, const std::vector<rtl::Variant>& values);
    // Searches the lookup key on the current index: found, the cursor is on it.
    bool SearchKey(std::uint8_t condition);
    // The key-field count of a key header, 0 read as every index column.
    std::int32_t KeyFieldsOf(db::TRecordBuffer key) const;
    bool SetCursorRange();
    // The range start (and so the range end) from the master's fields.
    void SetLinkRanges(const std::vector<db::TField*>& masterFields);
    void ApplyMasterRange();
    void MasterChanged();
    void MasterDisabled();
    // Moves as `move` says under the read lock of a range change.
    template <class Move>
    void UnderRangeLock(Move move);

    // ---- copy, import and restructure
    // The built-in handling of the three operations' events.
    void BeginWait(const TDataSetNotifyEvent& before, const char* message);
    void StepWait(const TQUVProgressEvent& progress, std::int32_t percent, bool& goOn);
    void EndWait(const TDataSetNotifyEvent& after);
    // Whether the wait dialog serves this table's operations.
    bool ShowsWaitDialog() const;
    // The open `target`, filled from this open table, goes on from its
    // AUTOINC counters: each AUTOINC field of the target from the field it
    // took its values from (the same field id in RestructureFieldDefs with
    // `byFieldId`, else the same name).
    void HandOverAutoincCounters(TQUVTable& target, bool byFieldId);

    // ---- definitions
    void FixGuidFieldSizes();
    void PrepareAdvancedFieldDefs(TQUVAdvFieldDefs& fields) const;
    void ValidateAdvancedFieldDefs(const TQUVAdvFieldDefs& fields) const;
    void NormalizeIndexColumnSizes(TQUVAdvIndexDefs& indexes, const TQUVAdvFieldDefs& fields) const;

    std::string tableName_;
    std::string indexText_;
    bool indexByFields_ = false;
    bool temporary_ = false;
    std::unique_ptr<db::TMasterDataLink> masterLink_;
    // The cursor CreateCursor made, until the dataset takes it.
    TQUVCursor* openingCursor_ = nullptr;
    // The key count a search hands the cursor.
    std::int32_t searchKeyFields_ = 0;
    std::unique_ptr<TQUVWaitDialog> waitDialog_;
    // PrepareRepair ran: counters read whole are judged before they are kept.
    bool repairing_ = false;
    // PrepareRepair found the table's AUTOINC counters unreadable.
    bool autoincLost_ = false;
    // The last copy continued a counter above the values the file names.
    bool autoincContinued_ = false;
};

// Holds a usage flag of the table, and so its database, for one scope when
// the table does not hold it already.
class TQUVTable::TUsageHold {
public:
    TUsageHold(TQUVTable& table, int flag) : table_(table), flag_(flag), taken_(!table.HasUsageFlag(flag)) {
        if (taken_) table_.SetUsageFlag(flag_, true);
    }
    ~TUsageHold() {
        if (!taken_) return;
        try {
            table_.SetUsageFlag(flag_, false);
        } catch (const std::exception&) {
            // The scope's own failure is the one to report.
        }
    }
    TUsageHold(const TUsageHold&) = delete;
    TUsageHold& operator=(const TUsageHold&) = delete;
    // Lets go at the end of a scope that went well, reporting what letting go raises.
    void Release() {
        if (!std::exchange(taken_, false)) return;
        table_.SetUsageFlag(flag_, false);
    }

private:
    TQUVTable& table_;
    int flag_;
    bool taken_;
};
