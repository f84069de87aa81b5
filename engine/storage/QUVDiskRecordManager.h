// Record pages of disk tables and the record manager that keeps a table's
// records in them.
//
// A record page (type 10) holds N equally sized slots of S bytes, one stored
// record each, behind a bitmap of used slots. In the data area of D bytes:
//   bitmap of B = ceil(N / 8) bytes (bit i = bit i mod 8 of byte i div 8,
//   1 = slot i used) | slot 0 | slot 1 | ... | slot N-1 | unused
// N = trunc((D - 1) / (S + 0.125)), the most slots that fit together with one
// bitmap bit each into D - 1 bytes. A record page carries its table's id at
// page offset 22 and is freed as soon as its last record goes.
#pragma once

#include <cstdint>
#include <memory>

#include "QUVBTree.h"
#include "QUVMemory.h"
#include "QUVRecordManager.h"
#include "QUVStorageErrors.h"

class TQUVDiskPageManager;
class TQUVDTPCSessionInfo;
class TQUVDTPCTableInfo;
class TQUVPage;

// Stored table structures (record pages, page lists, most-updated data) that
// do not hold what they claim.
inline constexpr TQUVError QUVDiskTableDamagedCode = QUVErrDiskTableDamaged;

// Slots of S-byte records on a page of D data bytes; 0 when not even one fits.
std::int32_t QUVRecordsPerPage(std::int32_t pageDataSize, std::int32_t storedRecordSize);

// A view over one cached record page. It holds no copy: every access goes to
// the page, and every change marks it dirty. Slot numbers from outside (record
// ids of other records, indexes, files) may be anything; a slot at or past N
// reads as free.
class TQUVSmallRecordPage {
public:
    // Raises 20140 when the bitmap and N slots do not fit the data area.
    TQUVSmallRecordPage(TQUVPage* page, std::int32_t recordsPerPage, std::int32_t recordSize);

    std::int32_t GetPageNo() const;
    bool IsSlotUsed(std::int32_t slot) const;
    // The lowest free slot.
    bool FindFreeSlot(std::int32_t& slot) const;
    std::int64_t GetRecordCount() const;
    // Puts the record into the lowest free slot; 20141 when the page is full.
    void AddRecord(const void* stored, std::int32_t& slot);
    // False for a free slot.
    bool UpdateRecord(const void* stored, std::int32_t slot);
    bool DeleteRecord(std::int32_t slot);
    bool ReadRecord(std::int32_t slot, void* stored) const;
    // The stored bytes of a used slot, read in place.
    const std::uint8_t* StoredRecord(std::int32_t slot) const { return Slot(slot); }
    // Lowest / highest used slot: 20143 / 20144 on a page without records.
    void GetFirstRecord(std::int32_t& slot) const;
    void GetLastRecord(std::int32_t& slot) const;
    // The next used slot above / below `slot` on this page; false when none.
    bool GetNextRecord(std::int32_t& slot) const;
    bool GetPriorRecord(std::int32_t& slot) const;
    // The n-th used slot (from 0) in slot order; 20146 past the last one.
    void GetRecordByNumber(std::int64_t n, std::int32_t& slot) const;
    // Used slots below `slot`.
    std::int64_t CountRecordsBefore(std::int32_t slot) const;

private:
    std::uint8_t* Bitmap() const;
    std::uint8_t* Slot(std::int32_t slot) const;
    void SetUsed(std::int32_t slot, bool used);

    TQUVPage* page_;
    std::int32_t recordsPerPage_;
    std::int32_t recordSize_;
    std::int32_t bitmapSize_;
};

// The root page of a page-number tree as one int32 of a table's metadata.
void QUVLoadPageIndexRoot(TQUVBTreePageIndex& index, rtl::TStream& stream);
void QUVSavePageIndexRoot(const TQUVBTreePageIndex& index, rtl::TStream& stream);

// The record manager of a disk table: records in record pages, found through
// the table's record-page index (a page-number tree that counts the records
// on every record page). Record id = (page number, slot); ordinal = page * N + slot.
class TQUVDiskRecordManager : public TQUVBaseRecordManager {
public:
    TQUVDiskRecordManager(TQUVDiskPageManager* pageManager, std::int32_t tableId, TQUVBaseFieldManager* fieldManager);

    // Slots per page from the stored record size; 20174 when not one fits.
    void Init(std::int32_t memoryRecordSize, std::int32_t storedRecordSize, std::int32_t fieldCount);
    void CreatePageIndex();
    // The root page of the record-page index, as one int32 of the table's metadata.
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    // int32 ChangeCounter, int32 RecordCount (low 32 bits) at `offset` of a
    // block of `size` bytes; the offset advances by 8. A block too short for
    // them raises 30417.
    void LoadMostUpdated(const void* buffer, std::int64_t size, std::int32_t& offset);
    void SaveMostUpdated(void* buffer, std::int32_t& offset) const;
    // Whether the 8 bytes at `offset` are what SaveMostUpdated would write; the offset advances past them.
    bool SameMostUpdated(const void* buffer, std::int32_t& offset) const {
        const auto at = static_cast<std::size_t>(offset);
        offset += 8;
        return rtl::LoadI32(buffer, at) == ChangeCounter &&
               rtl::LoadI32(buffer, at + 4) == static_cast<std::int32_t>(RecordCount);
    }

    void EmptyRecords(std::int32_t sessionId) override;
    // A record that reached its page is taken off it again when a later step
    // fails, so a false answer leaves no record behind.
    bool InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) override;
    bool UpdateRecord(std::int32_t sessionId, const void* record, const TQUVRecordId& recordId) override;
    bool DeleteRecord(std::int32_t sessionId, const TQUVRecordId& recordId) override;
    void GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) override;
    // Only a page the cache holds: the lines NavigateCurrent reads of it.
    void PrefetchRecord(std::int32_t sessionId, const TQUVRecordId& recordId) const override;
    std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) override;
    std::int64_t GetApproximateRecordNo(std::int32_t sessionId, const TQUVRecordId& recordId) override;

    void DropStorage(std::int32_t sessionId);
    // Record numbers count from 1 in page order, then slot order.
    void SetPhysicalRecNo(std::int32_t sessionId, TQUVRecordId& recordId, std::int64_t recNo);
    std::int64_t GetPhysicalRecNo(std::int32_t sessionId, const TQUVRecordId& recordId);
    // Builds a new record-page index from the pages that carry this table's
    // id, are in use and were not freed; RecordCount becomes their record
    // count.
    void RebuildRecordPageIndex(std::int32_t sessionId);
    // 20292 when the index's counters do not add up to RecordCount.
    void CheckRecordCount(std::int32_t sessionId);
    // Whether a page reached through a record id still is one of this
    // table's record pages (another process may have freed or reused it).
    bool IsValidRecordPage(const TQUVPage& page) const;

    // The table's entry in the pages cache for a session (see
    // TQUVDiskTablePagesCacheManager), which the table data hands over while
    // it knows them: a record read of that session, with the entry the
    // session's innermost current table, takes the entry's stamp for its
    // page's check without looking the session up. Info nullptr: none.
    struct TStampSource {
        std::int32_t SessionId = 0;
        const TQUVDTPCSessionInfo* Session = nullptr;
        const TQUVDTPCTableInfo* Info = nullptr;
    };
    void SetStampSource(const TStampSource& source) { stampSource_ = source; }

    std::int32_t RecordsPerPage() const { return recordsPerPage_; }
    std::int32_t StoredRecordSize() const { return storedRecordSize_; }
    std::int32_t TableId() const { return tableId_; }
    TQUVBTreeRecordPageIndex& PageIndex() { return pageIndex_; }

private:
    TQUVSmallRecordPage View(TQUVPage* page) const { return {page, recordsPerPage_, storedRecordSize_}; }
    // Decodes the used slot into the caller's buffer (when given), straight
    // from the page, and marks the request found.
    void Reached(TQUVNavigationRequest& request, const TQUVSmallRecordPage& view, std::int32_t slot);
    // GoFirst (`last` false) or GoLast. It and NavigatePrior stay out of
    // line, so that GetRecord is a dispatch without a frame of its own.
    [[gnu::noinline]] void NavigateEdge(std::int32_t sessionId, TQUVNavigationRequest& request, bool last);
    void NavigateNext(std::int32_t sessionId, TQUVNavigationRequest& request);
    [[gnu::noinline]] void NavigatePrior(std::int32_t sessionId, TQUVNavigationRequest& request);
    void NavigateCurrent(std::int32_t sessionId, TQUVNavigationRequest& request);
    // What the pages cache's GetCurrentStamp would give for the session, read
    // through the stamp source; false when it has none for the session or
    // the cache would give none.
    bool KnownStamp(std::int32_t sessionId, std::int64_t& stamp) const;
    void StoreRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId);

    TQUVDiskPageManager* pageManager_;
    std::int32_t tableId_;
    TQUVBaseFieldManager* fieldManager_;
    TQUVBTreeRecordPageIndex pageIndex_;
    std::int32_t recordsPerPage_ = 0;
    std::int32_t storedRecordSize_ = 0;
    TQUVMemoryHolder storedRecord_;
    TStampSource stampSource_;
};
