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

class TQUVPage;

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
