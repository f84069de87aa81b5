// The in-memory database "MEMORY": its page manager keeps 4096-byte pages in
// memory blocks, one per page number, kept for reuse when a page is freed;
// its record manager keeps records in fixed-size slots of one growing block
// with a bitmap of deleted slots; each BLOB value is one memory block; and
// its table data and database data put them together.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "QUVDatabaseData.h"
#include "QUVDefinitions.h"
#include "QUVLocalBLOBStream.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVRecordManager.h"
#include "QUVTableData.h"
#include "QUVTypes.h"
#include "QUVStorageErrors.h"

class TQUVCursor;
class TQUVMemoryDatabaseData;

// A stored page store whose values do not describe a store of this kind.
inline constexpr TQUVError QUVInvalidPageStoreCode = QUVErrInvalidPageStore;

// Pages of an in-memory store. A new page points at the store's block for
// its number; a page read from the store owns a copy, written back when its
// session commits, so that the store always holds the committed pages and a
// session's uncommitted changes can be dropped.
class TQUVMemoryPageManager : public TQUVPageManager {
public:
    TQUVMemoryPageManager();
    ~TQUVMemoryPageManager() override;

    void AllocatePageNo(TQUVPage& page) override;
    void FreePageNo(std::int32_t pageNo) override;
    bool ReadPage(TQUVPage& page) override;
    void WritePage(TQUVPage& page) override;
    bool IsAllocated(std::int32_t pageNo) const {
        return pageNo >= 0 && pageNo < UsedPages.BitCount() && UsedPages.GetBit(pageNo);
    }
    // Stored form: int32 PageCapacity, int32 MaxPageNo, int32 PageGrowthStep,
    // uint16 PageSize, uint16 PageHeaderSize, int32 PageCount, UsedPages in
    // its bit-array form, then PageCapacity x PageSize bytes of pages.
    void SaveToStream(TQUVStream& stream) override;
    // Reads the stored form back; values that do not describe a store of
    // this page size are refused before anything changes.
    void LoadFromStream(TQUVStream& stream) override;

    TQUVBitsArray UsedPages;
    std::int32_t PageCapacity = 0;
    std::int32_t PageGrowthStep = 50;
    std::int32_t MaxPageNo = -1;
    std::vector<TQUVMemoryHolder> PageBuffers;
    // Whether a page's block is cleared when first made. A store that is
    // saved needs it (its never-written bytes are stored as zeros); a
    // temporary store's pages never leave the process, and their users
    // write what they read, as they do in a freed number's reused block.
    bool ZeroNewPages = true;

private:
    void CheckAllocated(std::int32_t pageNo, std::int32_t code) const;
};

// Records of an in-memory table: slot s at s x RecordSize of one block that
// grows GrowthStep slots at a time; a record id is {slot, 0}. Slots of
// deleted records are not reused until the table is empty again.
//
// While a transaction is open (StartJournal) every change is journalled, so
// that its end keeps the changes (CommitJournal) or undoes them in reverse
// order (RollbackJournal).
class TQUVMemoryRecordManager : public TQUVBaseRecordManager {
public:
    // A record size of 0 raises 10011.
    TQUVMemoryRecordManager(std::int32_t recordSize, std::int32_t growthStep);
    ~TQUVMemoryRecordManager() override;

    void EmptyRecords(std::int32_t sessionId) override;
    bool InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) override;
    // False for a slot that holds no record.
    bool UpdateRecord(std::int32_t sessionId, const void* record, const TQUVRecordId& recordId) override;
    bool DeleteRecord(std::int32_t sessionId, const TQUVRecordId& recordId) override;
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) override;
    std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) override;
    // The slot's place between FirstSlot (1) and LastSlot (RecordCount);
    // -1 for an empty table or a slot outside them.
    std::int64_t GetApproximateRecordNo(std::int32_t sessionId, const TQUVRecordId& recordId) override;

    // The slot of the (n + 1)-th record in slot order; -1 when there is none.
    std::int32_t GetSlotForRecordNo(std::int64_t n) const;
    // The 1-based number of the records in slots 0..s (those not deleted);
    // -1 for a slot outside the block.
    std::int64_t GetRecNoForSlot(std::int32_t s) const;
    // Whether slot s holds a record.
    bool IsLive(std::int32_t s) const;
    // The bytes of the record in slot s, or nullptr when it holds none.
    const std::uint8_t* RecordAt(std::int32_t s) const;

    void StartJournal();
    void CommitJournal();
    void RollbackJournal();
    bool Journaling() const { return journaling_; }

    std::int32_t RecordSize;
    TQUVMemoryHolder Records;
    TQUVMemoryHolder DeletedSlots;
    std::int32_t SlotCapacity = 0;
    std::int32_t GrowthStep;
    std::int32_t FirstSlot = 0;
    std::int32_t LastSlot = 0;
    std::array<std::uint8_t, 256> ClearBitCounts{};
    bool Dense = true;

private:
    struct TState;
    struct TJournalEntry;

    bool IsDeleted(std::int32_t s) const;
    void SetDeleted(std::int32_t s, bool deleted);
    std::uint8_t* SlotAddress(std::int32_t s) const;
    // Gives up slot s, which holds a record, moving FirstSlot and LastSlot.
    void RemoveSlot(std::int32_t s);
    void RestoreSlot(std::int32_t s);

    bool journaling_ = false;
    std::vector<std::unique_ptr<TJournalEntry>> journal_;
};

// Field `fieldNo` of the list when it is a BLOB field; any other number raises 20375.
const TQUVFieldDef& QUVBlobFieldDef(const TQUVFieldDefs& fields, std::int32_t fieldNo);

// The BLOB values of one in-memory table. A value is one block of the engine
// memory manager: int32 block count of its compressed block chain (with
// algorithm NONE, 0), int64 plain size, then the raw bytes of the chain. A
// record names its value by a 32-bit handle (never 0) in the first 4 bytes
// of the field; a Null field names none.
//
// A value made for a record that is being edited is pending: it belongs to
// its editor until a posted record names it. The value it replaces stays
// until the change is posted, so a cancelled or failed change leaves the
// stored record whole. Every stored value is named by exactly one stored
// record. Inside a transaction the values that posted changes give up are
// kept until the transaction ends, and those the transaction stored are
// dropped when it is rolled back.
class TQUVMemoryBlobValues {
public:
    struct TValue {
        std::int32_t BlockCount = 0;
        std::int64_t PlainSize = 0;
        const std::uint8_t* Raw = nullptr;
        std::int64_t RawSize = 0;
    };

    TQUVMemoryBlobValues() = default;
    TQUVMemoryBlobValues(const TQUVMemoryBlobValues&) = delete;
    TQUVMemoryBlobValues& operator=(const TQUVMemoryBlobValues&) = delete;

    // A new value pending for `owner`, its raw bytes taken from `raw`.
    std::uint32_t Add(const void* owner, std::int32_t blockCount, std::int64_t plainSize, const void* raw,
                      std::int64_t rawSize);
    // False when the table holds no value of that handle.
    bool Find(std::uint32_t handle, TValue& value) const;
    bool IsPending(std::uint32_t handle) const;
    std::size_t Count() const { return values_.size(); }

    // The handle in BLOB field `fieldNo` of a memory record; 0 when the
    // field is Null. A field that is not a BLOB field raises 20375.
    static std::uint32_t HandleOf(const TQUVFieldDefs& fields, std::int32_t fieldNo, const void* record);
    // Names `handle` in the field (0: Null). A pending value the field named
    // is freed: no stored record names it.
    void Replace(const TQUVFieldDefs& fields, std::int32_t fieldNo, void* record, std::uint32_t handle);

    // Writes a BLOB field stream back into the field of `record` when it was
    // modified: an empty value makes the field Null, any other becomes a new
    // pending value of `owner`. A short read of the raw stream raises 10117.
    void SetFromStream(const void* owner, const TQUVFieldDefs& fields, std::int32_t fieldNo, void* record,
                       TQUVLocalBLOBStream& stream);
    // A stream over the field's value, its compressed form in a raw stream
    // kept in memory; mode QUVBlobOpenWrite, a missing record or a Null field
    // start empty. A field without a block size raises 10420, a handle the
    // table does not hold 10112.
    std::unique_ptr<TQUVLocalBLOBStream> Open(TQUVCursor* cursor, const TQUVFieldDefs& fields, std::int32_t fieldNo,
                                              std::uint8_t mode, const void* record) const;

    // Before a record is posted (`oldRecord`: the stored record it replaces,
    // none for an insert): raises 20374 for a handle the table does not
    // hold, and gives the record a pending copy of every value that another
    // stored record names, or that it names twice.
    void PreparePost(const void* owner, const TQUVFieldDefs& fields, void* record, const void* oldRecord);
    // After the post succeeded: the record's values are stored; those of the
    // old record that it no longer names are released.
    void Posted(const TQUVFieldDefs& fields, const void* record, const void* oldRecord);
    // Releases a value: a pending one at once, a stored one at once outside a
    // transaction or when the transaction stored it, else when it ends.
    void Release(std::uint32_t handle);
    // Releases every stored value; pending ones stay with their owners.
    void ReleaseStored();
    // Frees the pending values of an owner that goes away.
    void DropOwner(const void* owner);

    void StartTransaction() { inTransaction_ = true; }
    void EndTransaction(bool commit);
    bool InTransaction() const { return inTransaction_; }

private:
    struct TEntry {
        TQUVMemoryHolder Block;
        const void* Owner = nullptr;
        bool Stored = false;
        bool CreatedInTransaction = false;
        bool ReleasedInTransaction = false;
    };

    std::uint32_t NewHandle();
    std::uint32_t Copy(const void* owner, std::uint32_t handle);

    std::unordered_map<std::uint32_t, TEntry> values_;
    std::uint32_t lastHandle_ = 0;
    bool inTransaction_ = false;
};

// One table of the in-memory database: records in a TQUVMemoryRecordManager,
// indexes in its own page store, each BLOB value one memory block.
//
// Changes of a session inside a transaction are journalled: the end of the
// transaction (EndTransaction, through the database data) keeps them or
// undoes them, records, index pages and BLOB values alike. An index created
// inside a transaction that is rolled back goes with it.
class TQUVMemoryTableData : public TQUVTableData {
public:
    TQUVMemoryTableData(TQUVMemoryDatabaseData& databaseData, std::int32_t growthStep);
    ~TQUVMemoryTableData() override;

    void CreateRecordManager() override;
    void CreateFields(const TQUVFieldDefs& fieldDefs) override;
    void CreateIndexes(const TQUVIndexDefs& indexDefs) override;
    // A constraint type other than 0, 2, 3 and 4 raises 30040.
    void CreateConstraints(const TQUVConstraintDefs& constraintDefs) override;
    // No fields raise 10025.
    void CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                     const TQUVConstraintDefs& constraintDefs) override;
    // The base check; then the table data frees itself (and must not be used
    // again) unless `ignoreCursors` is set and cursors remain.
    void DeleteTable(TQUVCursor* cursor, bool ignoreCursors) override;
    void EmptyTable(TQUVCursor* cursor) override;
    void AddCursor(TQUVCursor& cursor) override;
    // Also frees the BLOB values the cursor made and never posted.
    void RemoveCursor(TQUVCursor& cursor) override;
    void AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) override;
    void DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) override;
    std::int64_t GetMaxRecordOrdinal(std::int32_t sessionId) override;
    std::int64_t RecordIdToOrdinal(const TQUVRecordId& recordId) override { return recordId.PageNo; }
    void OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) override;
    bool OrdinalsAreDense() override;
    void SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) override;
    // Forgets the field's value in `record` (the field becomes Null); a value
    // no posted record names is freed. A handle the table does not hold raises 10118.
    void ReleaseBlob(void* record, std::int32_t fieldNo) override;
    std::unique_ptr<TQUVLocalBLOBStream> OpenBlobStream(TQUVCursor& cursor, bool inserting, std::uint8_t mode,
                                                        std::int32_t fieldNo) override;
    void GetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, std::uint8_t*& raw, TQUVBlobDataRecord& data,
                     void* record) override;
    void SetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, const std::uint8_t* raw,
                     const TQUVBlobDataRecord& data, void* record) override;
    void ReleaseCachedBlob(void* record, std::int32_t fieldNo, std::uint8_t*& raw) override;
    bool InsertRecord(TQUVCursor& cursor) override;
    bool DeleteRecord(TQUVCursor& cursor) override;
    bool UpdateRecord(TQUVCursor& cursor) override;
    void SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) override;
    std::int64_t GetPhysicalRecNo(TQUVCursor& cursor) override;
    std::int64_t GetRecordCount(TQUVCursor& cursor) override;
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) override;
    // Inside a transaction, undone by its rollback.
    void ContinueAutoincCounters(TQUVCursor& cursor, const std::vector<std::optional<std::int64_t>>& values) override;

    // Keeps or undoes what the session changed inside its transaction.
    void EndTransaction(std::int32_t sessionId, bool commit);

    TQUVMemoryRecordManager& Records() const;

    TQUVMemoryPageManager Pages;
    std::int32_t GrowthStep;
    TQUVMemoryBlobValues BlobValues;
    // The AUTOINC counters when the open transaction first changed the
    // table; a rollback puts them back.
    std::vector<std::int64_t> TransactionCounters;

private:
    const TQUVFieldDefs& Fields() const;
    // Starts the journal when the cursor's session is inside a transaction.
    void JournalChange(TQUVCursor& cursor);
    // Commits the cursor's session's pages unless it is inside a transaction.
    void CommitOutsideTransaction(TQUVCursor& cursor);
};

// The process-wide in-memory database "MEMORY": every session is session 0.
class TQUVMemoryDatabaseData : public TQUVDatabaseData {
public:
    TQUVMemoryDatabaseData();
    ~TQUVMemoryDatabaseData() override;

    void AddSession(TQUVBaseSession& session) override;
    TQUVTableData& CreateTableData(TQUVCursor& cursor) override;
    std::int32_t NewObjectId() override;
    // The session's pages of every table, and its journalled changes, are
    // kept (commit) or dropped (rollback).
    void CommitSessionPages(std::int32_t sessionId, bool flag) override;
    void RollbackSessionPages(std::int32_t sessionId) override;

    std::int32_t ObjectIdCounter = 0;
};

inline constexpr const char* QUVMemoryDatabaseName = "MEMORY";

// Forgets the indexes whose root page `isAllocated` no longer finds: those a
// rolled-back transaction created.
void QUVForgetIndexesWithoutRoot(TQUVTableData& table, const std::function<bool(std::int32_t)>& isAllocated);
