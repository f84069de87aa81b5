// The in-memory store "MEMORY": its page manager keeps 4096-byte pages in
// memory blocks, one per page number, kept for reuse when a page is freed;
// its record manager keeps records in fixed-size slots of one growing block
// with a bitmap of deleted slots.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVRecordManager.h"
#include "QUVTypes.h"

// A stored page store whose values do not describe a store of this kind.
inline constexpr std::int32_t QUVInvalidPageStoreCode = 10440;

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
