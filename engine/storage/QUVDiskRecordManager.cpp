#include "QUVDiskRecordManager.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "QUVExcept.h"
#include "QUVPage.h"

namespace {

constexpr const char* RecordNotFoundMessage = "Record not found";

} // namespace

std::int32_t QUVRecordsPerPage(std::int32_t pageDataSize, std::int32_t storedRecordSize) {
    if (storedRecordSize <= 0 || pageDataSize <= 1) return 0;
    const double n = std::trunc(double(pageDataSize - 1) / (double(storedRecordSize) + 0.125));
    return static_cast<std::int32_t>(n);
}

// ---------------------------------------------------------------------------
// TQUVSmallRecordPage

TQUVSmallRecordPage::TQUVSmallRecordPage(TQUVPage* page, std::int32_t recordsPerPage, std::int32_t recordSize)
    : page_(page), recordsPerPage_(recordsPerPage), recordSize_(recordSize),
      bitmapSize_((recordsPerPage + 7) / 8) {
    if (recordsPerPage < 0 || recordSize < 0 ||
        std::int64_t(bitmapSize_) + std::int64_t(recordsPerPage) * recordSize > page->GetDataSize())
        throw EQUVException(20140, "Invalid number of records on page");
}

std::int32_t TQUVSmallRecordPage::GetPageNo() const { return page_->PageNo; }

std::uint8_t* TQUVSmallRecordPage::Bitmap() const { return page_->GetData(); }

std::uint8_t* TQUVSmallRecordPage::Slot(std::int32_t slot) const {
    return page_->GetData() + bitmapSize_ + std::int64_t(slot) * recordSize_;
}

bool TQUVSmallRecordPage::IsSlotUsed(std::int32_t slot) const {
    if (slot < 0 || slot >= recordsPerPage_) return false;
    return (Bitmap()[slot / 8] >> (slot % 8)) & 1;
}

void TQUVSmallRecordPage::SetUsed(std::int32_t slot, bool used) {
    const auto bit = static_cast<std::uint8_t>(1u << (slot % 8));
    if (used) Bitmap()[slot / 8] |= bit;
    else Bitmap()[slot / 8] &= static_cast<std::uint8_t>(~bit);
    page_->Dirty = true;
}

bool TQUVSmallRecordPage::FindFreeSlot(std::int32_t& slot) const {
    for (std::int32_t i = 0; i < recordsPerPage_; ++i) {
        if (!IsSlotUsed(i)) {
            slot = i;
            return true;
        }
    }
    return false;
}

std::int64_t TQUVSmallRecordPage::GetRecordCount() const { return CountRecordsBefore(recordsPerPage_); }

void TQUVSmallRecordPage::AddRecord(const void* stored, std::int32_t& slot) {
    if (!FindFreeSlot(slot)) throw EQUVException(20141, "Cannot add record to page. Page is full");
    SetUsed(slot, true);
    std::memcpy(Slot(slot), stored, static_cast<std::size_t>(recordSize_));
}

bool TQUVSmallRecordPage::UpdateRecord(const void* stored, std::int32_t slot) {
    if (!IsSlotUsed(slot)) return false;
    std::memcpy(Slot(slot), stored, static_cast<std::size_t>(recordSize_));
    page_->Dirty = true;
    return true;
}

bool TQUVSmallRecordPage::DeleteRecord(std::int32_t slot) {
    if (!IsSlotUsed(slot)) return false;
    SetUsed(slot, false);
    return true;
}

bool TQUVSmallRecordPage::ReadRecord(std::int32_t slot, void* stored) const {
    if (!IsSlotUsed(slot)) return false;
    std::memcpy(stored, Slot(slot), static_cast<std::size_t>(recordSize_));
    return true;
}

void TQUVSmallRecordPage::GetFirstRecord(std::int32_t& slot) const {
    slot = -1;
    if (!GetNextRecord(slot))
        throw EQUVException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                            {page_->PageNo, GetRecordCount()});
}

void TQUVSmallRecordPage::GetLastRecord(std::int32_t& slot) const {
    slot = recordsPerPage_;
    if (!GetPriorRecord(slot)) throw EQUVException(20144, RecordNotFoundMessage);
}

bool TQUVSmallRecordPage::GetNextRecord(std::int32_t& slot) const {
    for (std::int32_t i = slot < 0 ? 0 : slot + 1; i < recordsPerPage_; ++i) {
        if (IsSlotUsed(i)) {
            slot = i;
            return true;
        }
    }
    return false;
}

bool TQUVSmallRecordPage::GetPriorRecord(std::int32_t& slot) const {
    for (std::int32_t i = (slot > recordsPerPage_ ? recordsPerPage_ : slot) - 1; i >= 0; --i) {
        if (IsSlotUsed(i)) {
            slot = i;
            return true;
        }
    }
    return false;
}

void TQUVSmallRecordPage::GetRecordByNumber(std::int64_t n, std::int32_t& slot) const {
    std::int64_t seen = 0;
    for (std::int32_t i = 0; i < recordsPerPage_; ++i) {
        if (IsSlotUsed(i) && seen++ == n) {
            slot = i;
            return;
        }
    }
    throw EQUVException(20146, RecordNotFoundMessage);
}

std::int64_t TQUVSmallRecordPage::CountRecordsBefore(std::int32_t slot) const {
    if (slot > recordsPerPage_) slot = recordsPerPage_;
    std::int64_t count = 0;
    const std::uint8_t* bitmap = Bitmap();
    std::int32_t i = 0;
    for (; i + 8 <= slot; i += 8) count += std::popcount(bitmap[i / 8]);
    for (; i < slot; ++i) count += IsSlotUsed(i) ? 1 : 0;
    return count;
}
