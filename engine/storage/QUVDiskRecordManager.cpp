/*
 * Stores a table's fixed-size records in disk pages and finds them again by page and slot number.
 * A page's data starts with a bitmap of used slots, followed by the slots themselves; a
 * short-lived page view works on that layout, while the manager fetches pages, converts records
 * between memory and disk form and keeps a page index of how many records a page holds. Init has
 * to run before records are stored or read, since it fixes the slots per page and the conversion
 * buffer. Inserts and deletes change the page, the index and RecordCount together, and navigation
 * moves within a page first and asks the index for a neighbour when the page runs out.
 */
#include "QUVDiskRecordManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTablePagesCache.h"
#include "QUVExcept.h"
#include "QUVFreeSpaceManager.h"
#include "QUVPage.h"
#include "QUVStreams.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* RecordNotFoundMessage = "Record not found";

} // namespace

// A record costs its own bytes plus one bitmap bit, hence the 0.125. With 4000 data bytes and
// 100-byte records, 3999 / 100.125 is 39.9, so 39 fit: 5 bitmap bytes and 3900 record bytes. A
// record too large for the page gives 0, which Init turns into an error.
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
    // The sum is done in 64 bits so that a large count times a large size cannot wrap and slip
    // under the page size. Slot and SetUsed do no range checks of their own and build on this
    // test. The view keeps the bare page pointer, so the page has to stay held as long as the view
    // is used.
    if (recordsPerPage < 0 || recordSize < 0 ||
        std::int64_t(bitmapSize_) + std::int64_t(recordsPerPage) * recordSize > page->GetDataSize())
        throw EQUVException(QUVErrSmallRecordPageTQUVSmallRecordPageInvalidNumber, "Invalid number of records on page");
}

std::int32_t TQUVSmallRecordPage::GetPageNo() const { return page_->PageNo; }

std::uint8_t* TQUVSmallRecordPage::Bitmap() const { return page_->GetData(); }

// Slots start right after the bitmap, with no padding for alignment, which is why records are
// moved with memcpy. The slot number must already be in range.
std::uint8_t* TQUVSmallRecordPage::Slot(std::int32_t slot) const {
    return page_->GetData() + bitmapSize_ + std::int64_t(slot) * recordSize_;
}

// Slot 10 is bit 2 of byte 1. An out-of-range slot counts as unused, so update, delete and read
// can take a slot number from an old record id and answer false instead of touching bytes outside
// the bitmap.
bool TQUVSmallRecordPage::IsSlotUsed(std::int32_t slot) const {
    if (slot < 0 || slot >= recordsPerPage_) return false;
    return (Bitmap()[slot / 8] >> (slot % 8)) & 1;
}

// Expects a slot already known to be in range. Setting Dirty here also covers the record bytes
// that AddRecord copies right afterwards.
void TQUVSmallRecordPage::SetUsed(std::int32_t slot, bool used) {
    const auto bit = static_cast<std::uint8_t>(1u << (slot % 8));
    if (used) Bitmap()[slot / 8] |= bit;
    else Bitmap()[slot / 8] &= static_cast<std::uint8_t>(~bit);
    page_->Dirty = true;
}

bool TQUVSmallRecordPage::FindFreeSlot(std::int32_t& slot) const {
    // A byte at a time: the first byte with a clear bit holds the lowest free
    // slot, unless that bit lies past the last slot (then every slot is used).
    const std::uint8_t* bitmap = Bitmap();
    for (std::int32_t b = 0; b < bitmapSize_; ++b) {
        if (bitmap[b] == 0xFF) continue;
        // The run of set low bits gives the first clear one: byte 1 holding binary 00000111 gives
        // 8 + 3 = slot 11.
        const std::int32_t i = 8 * b + std::countr_one(bitmap[b]);
        // The last byte may have spare bits. With 39 slots the bitmap has 40 bits, and a result of
        // 39 means that slots 0 to 38 are taken.
        if (i >= recordsPerPage_) return false;
        slot = i;
        return true;
    }
    return false;
}

std::int64_t TQUVSmallRecordPage::GetRecordCount() const { return CountRecordsBefore(recordsPerPage_); }

// Takes the lowest free slot, so slots of deleted records are filled again before higher ones. A
// full page throws before anything on it has changed.
void TQUVSmallRecordPage::AddRecord(const void* stored, std::int32_t& slot) {
    if (!FindFreeSlot(slot)) throw EQUVException(QUVErrSmallRecordPageAddRecordCannotAdd, "Cannot add record to page. Page is full");
    SetUsed(slot, true);
    std::memcpy(Slot(slot), stored, static_cast<std::size_t>(recordSize_));
}

bool TQUVSmallRecordPage::UpdateRecord(const void* stored, std::int32_t slot) {
    if (!IsSlotUsed(slot)) return false;
    std::memcpy(Slot(slot), stored, static_cast<std::size_t>(recordSize_));
    page_->Dirty = true;
    return true;
}

// Clears the bitmap bit and leaves the record's bytes in place; from then on the bit alone says
// that the slot holds nothing.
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

// Starting from -1 makes the forward search begin at slot 0. A page without records throws, so
// callers should come here with a page the index lists as holding some.
void TQUVSmallRecordPage::GetFirstRecord(std::int32_t& slot) const {
    slot = -1;
    if (!GetNextRecord(slot))
        throw EQUVException(QUVErrSmallRecordPageGetFirstRecordRecordFound, "Record not found. PageNo=%d, PageRecordCount=%d",
                            {page_->PageNo, GetRecordCount()});
}

void TQUVSmallRecordPage::GetLastRecord(std::int32_t& slot) const {
    // One past the last slot, so that the backward search looks at the last slot first.
    slot = recordsPerPage_;
    if (!GetPriorRecord(slot)) throw EQUVException(QUVErrSmallRecordPageGetLastRecordRecordFound, RecordNotFoundMessage);
}

// Searches strictly after the given slot, which need not be in use itself: a position whose record
// was deleted still leads to the next one. When nothing follows, slot keeps its value.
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
    // A slot beyond the page is pulled back to the slot count first, so the search starts at the
    // last real slot. A slot of 0 or less finds nothing.
    for (std::int32_t i = (slot > recordsPerPage_ ? recordsPerPage_ : slot) - 1; i >= 0; --i) {
        if (IsSlotUsed(i)) {
            slot = i;
            return true;
        }
    }
    return false;
}

// Numbers count from 0 over used slots. With slots 0, 2 and 5 in use, n = 1 gives slot 2, and n =
// 3 or a negative n throws.
void TQUVSmallRecordPage::GetRecordByNumber(std::int64_t n, std::int32_t& slot) const {
    std::int64_t seen = 0;
    for (std::int32_t i = 0; i < recordsPerPage_; ++i) {
        // The order of the two tests matters: seen goes up for used slots alone, because the right
        // side is not evaluated for a free one.
        if (IsSlotUsed(i) && seen++ == n) {
            slot = i;
            return;
        }
    }
    throw EQUVException(QUVErrSmallRecordPageGetRecordByNumberRecordFound, RecordNotFoundMessage);
}

// The given slot itself is not counted. For slot 21 the loop takes bytes 0 and 1 whole and then
// tests slots 16 to 20 singly, since the rest of byte 2 belongs to later slots. Passing the slot
// count yields the page's total, as GetRecordCount does.
std::int64_t TQUVSmallRecordPage::CountRecordsBefore(std::int32_t slot) const {
    if (slot > recordsPerPage_) slot = recordsPerPage_;
    std::int64_t count = 0;
    const std::uint8_t* bitmap = Bitmap();
    std::int32_t i = 0;
    for (; i + 8 <= slot; i += 8) count += std::popcount(bitmap[i / 8]);
    for (; i < slot; ++i) count += IsSlotUsed(i) ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------
// TQUVDiskRecordManager

TQUVDiskRecordManager::TQUVDiskRecordManager(TQUVDiskPageManager* pageManager, std::int32_t tableId,
                                             TQUVBaseFieldManager* fieldManager)
    : pageManager_(pageManager), tableId_(tableId), fieldManager_(fieldManager), pageIndex_(pageManager) {
    // The index gets the address, not a copy, so both work on the same value and the variable has
    // to stay where it is while the index exists.
    pageIndex_.CounterStamp = &CounterStamp;
}

// Derives the page layout from the stored size, so the same size must be given each time an
// existing table is opened, or slots would be looked for at other offsets. Both counters start at
// zero here; for an existing table LoadMostUpdated has to come afterwards.
void TQUVDiskRecordManager::Init(std::int32_t memoryRecordSize, std::int32_t storedRecordSize, std::int32_t) {
    recordsPerPage_ = QUVRecordsPerPage(pageManager_->PageDataSize, storedRecordSize);
    if (recordsPerPage_ == 0)
        throw EQUVException(QUVErrDiskRecordManagerInitCannotCreate,
                            "Cannot create table. Record is too large to fit in current database page. Please "
                            "increase page size of database file or decrease record size");
    storedRecordSize_ = storedRecordSize;
    pageIndex_.MaxRecordsPerPage = recordsPerPage_;
    // One conversion buffer serves both StoreRecord and UpdateRecord, so two writes through the
    // same manager must not overlap.
    storedRecord_ = TQUVMemoryHolder(storedRecordSize, true);
    RecordBufferSize = memoryRecordSize;
    RecordCount = 0;
    ChangeCounter = 0;
}

void TQUVDiskRecordManager::CreatePageIndex() { pageIndex_.CreateRoot(QUVDirectSessionId); }

// The root page number is the whole of the stored metadata, 4 bytes; the rest of the index is
// reached from that page.
void QUVLoadPageIndexRoot(TQUVBTreePageIndex& index, rtl::TStream& stream) {
    std::uint8_t bytes[4];
    ReadStreamChecked(bytes, 4, stream, QUVDiskTableDamagedCode);
    index.SetRootPageNo(rtl::LoadI32(bytes));
}

void QUVSavePageIndexRoot(const TQUVBTreePageIndex& index, rtl::TStream& stream) {
    std::uint8_t bytes[4];
    rtl::StoreI32(bytes, 0, index.RootPageNo);
    WriteStreamChecked(bytes, 4, stream, QUVDiskTableDamagedCode);
}

void TQUVDiskRecordManager::LoadMetadata(rtl::TStream& stream) { QUVLoadPageIndexRoot(pageIndex_, stream); }

void TQUVDiskRecordManager::SaveMetadata(rtl::TStream& stream) const { QUVSavePageIndexRoot(pageIndex_, stream); }

// Reads 4 bytes of ChangeCounter and then 4 of RecordCount, the layout SaveMostUpdated writes, and
// moves offset past them so that the caller can go on with what follows. The bounds test comes
// first, so a short buffer changes neither counter.
void TQUVDiskRecordManager::LoadMostUpdated(const void* buffer, std::int64_t size, std::int32_t& offset) {
    if (offset < 0 || size - offset < 8)
        throw EQUVException(QUVDiskTableDamagedCode, QUVDiskTableDamagedMessage,
                            {rtl::Format("no record counters at offset %d of %d bytes", {offset, size})});
    ChangeCounter = rtl::LoadI32(buffer, static_cast<std::size_t>(offset));
    RecordCount = rtl::LoadI32(buffer, static_cast<std::size_t>(offset) + 4);
    offset += 8;
}

// Does no bounds check: the caller provides 8 writable bytes at offset. RecordCount is stored in
// 32 bits.
void TQUVDiskRecordManager::SaveMostUpdated(void* buffer, std::int32_t& offset) const {
    rtl::StoreI32(buffer, static_cast<std::size_t>(offset), ChangeCounter);
    rtl::StoreI32(buffer, static_cast<std::size_t>(offset) + 4, static_cast<std::int32_t>(RecordCount));
    offset += 8;
}

// The page numbers are collected in full before the first page is freed, so an index found damaged
// on the way throws with the records still in place. The index is cleared last because it is the
// list of what to free.
void TQUVDiskRecordManager::EmptyRecords(std::int32_t sessionId) {
    std::vector<std::int32_t> pages;
    const std::int64_t pageCount = pageManager_->GetPageCount();
    TQUVKeyPath path;
    for (bool more = pageIndex_.PathFirst(sessionId, path); more; more = pageIndex_.PathNext(sessionId, path)) {
        // A damaged index whose entries form a loop would never end the walk; more entries than
        // pages in the file proves the damage and stops it.
        if (std::int64_t(pages.size()) >= pageCount)
            throw EQUVException(QUVDiskTableDamagedCode, QUVDiskTableDamagedMessage,
                                {std::string("the record-page index lists more pages than the file holds")});
        pages.push_back(pageIndex_.GetPageNoAt(sessionId, path));
    }
    // A damaged index may list a page twice; it is freed once.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (std::int32_t pageNo : pages) pageManager_->ScheduleFreePage(sessionId, pageNo);
    pageIndex_.Clear(sessionId);
    RecordCount = 0;
    ChangeCounter = 0;
}

// Writes the record into its page first and counts it in the index second, undoing the first step
// if the second fails. The record id and both counters are set after both steps have succeeded, so
// a failed insert leaves them as they were.
void TQUVDiskRecordManager::StoreRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) {
    std::int32_t pageNo = -1;
    TQUVPageGuard page;
    bool newPage = false;
    // The page index entry found here is where the page's count goes up
    // below, in its leaf held meanwhile.
    TQUVKeyPath entry;
    TQUVBTreePagePtr entryLeaf;
    if (pageIndex_.FindPageWithFreeSlot(sessionId, pageNo, &entry, &entryLeaf)) {
        page = TQUVPageGuard::Get(*pageManager_, sessionId, pageNo, QUVPageTypeTableRecord, true);
    } else {
        page = TQUVPageGuard::New(*pageManager_, sessionId, QUVPageTypeTableRecord);
        // The owner in the page header is what IsValidRecordPage and RebuildRecordPageIndex later
        // use to tell this table's pages from those of others.
        rtl::StoreI32(page->GetBuffer(), QUVPageOwnerTableOffset, tableId_);
        pageNo = page->PageNo;
        newPage = true;
    }
    fieldManager_->MemoryToDiskRecord(record, storedRecord_.get());
    std::int32_t slot = -1;
    View(page.get()).AddRecord(storedRecord_.get(), slot);
    // The page is let go before the index is changed; the failure path below therefore has to
    // fetch it again.
    page.Release();
    try {
        // A new page has no index entry yet, so a null entry is passed in place of the one
        // FindPageWithFreeSlot would have filled.
        pageIndex_.IncRecordCount(sessionId, pageNo, 1, newPage ? nullptr : &entry, &entryLeaf);
        entryLeaf.reset();
    } catch (...) {
        // The index leaf is given up before the page is fetched again, so the undo does not run
        // while still holding it.
        entryLeaf.reset();
        // The page index does not know the record: take it off its page again.
        TQUVPageGuard again = TQUVPageGuard::Get(*pageManager_, sessionId, pageNo, QUVPageTypeTableRecord, true);
        View(again.get()).DeleteRecord(slot);
        // A page taken for this record alone is empty again, and the index does not list it, so
        // EmptyRecords would never find it to free.
        if (newPage) pageManager_->ScheduleFreePage(sessionId, pageNo);
        throw;
    }
    recordId = {pageNo, static_cast<std::uint16_t>(slot)};
    ++RecordCount;
    ++ChangeCounter;
}

// Turns most storage errors into false, in which case recordId keeps its old value. Exceptions of
// other types pass through.
bool TQUVDiskRecordManager::InsertRecord(std::int32_t sessionId, const void* record, TQUVRecordId& recordId) {
    try {
        StoreRecord(sessionId, record, recordId);
        return true;
    } catch (const EQUVException& e) {
        // A record that cannot be stored is a refused insert; a file that
        // cannot be read or written, or a lock that cannot be had, is the
        // caller's to report.
        if (e.Kind() == TQUVErrorKind::IO || e.Kind() == TQUVErrorKind::Locked) throw;
        return false;
    }
}

// Overwrites the record in its slot. As the stored size is fixed, the record never moves, its id
// stays valid and the page index needs no change. A slot not in use gives false with ChangeCounter
// unchanged.
bool TQUVDiskRecordManager::UpdateRecord(std::int32_t sessionId, const void* record, const TQUVRecordId& recordId) {
    TQUVPageGuard page = TQUVPageGuard::Get(*pageManager_, sessionId, recordId.PageNo, QUVPageTypeTableRecord, true);
    fieldManager_->MemoryToDiskRecord(record, storedRecord_.get());
    if (!View(page.get()).UpdateRecord(storedRecord_.get(), recordId.SlotNo)) return false;
    ++ChangeCounter;
    return true;
}

bool TQUVDiskRecordManager::DeleteRecord(std::int32_t sessionId, const TQUVRecordId& recordId) {
    TQUVPageGuard page = TQUVPageGuard::Get(*pageManager_, sessionId, recordId.PageNo, QUVPageTypeTableRecord, true);
    TQUVSmallRecordPage view = View(page.get());
    if (!view.DeleteRecord(recordId.SlotNo)) return false;
    --RecordCount;
    ++ChangeCounter;
    // Counted while the page is still held, because the view reads the page's own bitmap. The
    // index is given the number of records left, not the difference: deleting one of three passes
    // 2, whereas StoreRecord passes an increase of 1.
    const std::int64_t left = view.GetRecordCount();
    if (left == 0) pageManager_->ScheduleFreePage(sessionId, recordId.PageNo);
    page.Release();
    pageIndex_.DecRecordCount(sessionId, recordId.PageNo, static_cast<std::int32_t>(left));
    return true;
}

// Tells whether a page reached through a record id still holds this table's records, as the id may
// be older than the page's present use. With a nonzero DatabaseFlag or an older file version the
// header is not consulted and the page is accepted.
bool TQUVDiskRecordManager::IsValidRecordPage(const TQUVPage& page) const {
    const std::uint8_t flag = pageManager_->FreeSpaceManager ? pageManager_->FreeSpaceManager->DatabaseFlag : 0;
    if (flag != 0 || pageManager_->Header.Version < QUVOldestCurrentVersion) return true;
    return page.HeaderStamp() <= 0x7FFFFFFD && page.HeaderPageType() == QUVPageTypeTableRecord &&
           rtl::LoadI32(page.GetBuffer(), QUVPageOwnerTableOffset) == tableId_;
}

// Common end of a successful move. Clearing GoFirst and GoLast lets the caller pass the same
// request again and step on from the new RecordId. Without a buffer the position is set and no
// record is converted.
void TQUVDiskRecordManager::Reached(TQUVNavigationRequest& request, const TQUVSmallRecordPage& view,
                                    std::int32_t slot) {
    request.RecordId = {view.GetPageNo(), static_cast<std::uint16_t>(slot)};
    if (request.Buffer) fieldManager_->DiskToMemoryRecord(view.StoredRecord(slot), request.Buffer);
    request.GoFirst = false;
    request.GoLast = false;
    request.Result = QUVRecordFound;
}

namespace {

// The page a record id names, or none when the number lies outside the file
// (another process freed it and the file shrank): such a page is no record page.
// With `knownStamp`, the session's current table stamp, known to the caller.
TQUVPageGuard RecordIdPage(TQUVDiskPageManager& pages, std::int32_t sessionId, std::int32_t pageNo,
                           const std::int64_t* knownStamp = nullptr) {
    // A number past the header's page count is checked against GetPageCount too before it is
    // refused. The page is fetched as any type, which leaves the judgement to IsValidRecordPage,
    // so a stale id ends in a navigation result.
    if (pageNo < 0 || (pageNo >= pages.Header.PageCount && pageNo >= pages.GetPageCount())) return {};
    if (knownStamp) return {pages, pages.GetPageUnderStamp(sessionId, pageNo, QUVAnyPageType, *knownStamp)};
    return TQUVPageGuard::Get(pages, sessionId, pageNo, QUVAnyPageType, true);
}

} // namespace

// Handles a position before the first record (last is false) or after the last one (last is true).
// From before the first, a step forward reads the first record, a step back reports before-first,
// and reading the current record reports missing. An index without pages also gives missing.
void TQUVDiskRecordManager::NavigateEdge(std::int32_t sessionId, TQUVNavigationRequest& request, bool last) {
    // Before the first record only a step forward reaches one, after the last only a step back.
    if (request.Mode == (last ? QUVNavigateNext : QUVNavigatePrior)) {
        request.Result = last ? QUVRecordAfterLast : QUVRecordBeforeFirst;
        return;
    }
    request.Result = QUVRecordMissing;
    std::int32_t pageNo;
    if (request.Mode != (last ? QUVNavigatePrior : QUVNavigateNext)) return;
    if (!(last ? pageIndex_.GetLastPageNo(sessionId, pageNo) : pageIndex_.GetFirstPageNo(sessionId, pageNo))) return;
    TQUVPageGuard page = RecordIdPage(*pageManager_, sessionId, pageNo);
    if (!page || !IsValidRecordPage(*page)) return;
    const TQUVSmallRecordPage view = View(page.get());
    std::int32_t slot;
    if (last) view.GetLastRecord(slot);
    else view.GetFirstRecord(slot);
    Reached(request, view, slot);
}

// The result is set to after-last up front and stays so if the record's page is gone or no page
// follows; Reached replaces it on success. The record at the starting slot may have been deleted
// meanwhile, as the search needs just its position.
void TQUVDiskRecordManager::NavigateNext(std::int32_t sessionId, TQUVNavigationRequest& request) {
    request.Result = QUVRecordAfterLast;
    const std::int32_t pageNo = request.RecordId.PageNo;
    TQUVPageGuard page = RecordIdPage(*pageManager_, sessionId, pageNo);
    if (!page || !IsValidRecordPage(*page)) return;
    const TQUVSmallRecordPage view = View(page.get());
    std::int32_t slot = request.RecordId.SlotNo;
    if (view.GetNextRecord(slot)) {
        Reached(request, view, slot);
        return;
    }
    std::int32_t nextNo;
    if (!pageIndex_.GetNextPageNo(sessionId, pageNo, nextNo)) return;
    page.Release();
    // This number comes from the index and not from a caller's id, so the page is demanded as a
    // record page outright.
    TQUVPageGuard next = TQUVPageGuard::Get(*pageManager_, sessionId, nextNo, QUVPageTypeTableRecord, true);
    const TQUVSmallRecordPage nextView = View(next.get());
    nextView.GetFirstRecord(slot);
    Reached(request, nextView, slot);
}

// Mirrors NavigateNext except when the record's page is gone: there the forward step ends after
// the last record, while this one moves to the last record.
void TQUVDiskRecordManager::NavigatePrior(std::int32_t sessionId, TQUVNavigationRequest& request) {
    const std::int32_t pageNo = request.RecordId.PageNo;
    TQUVPageGuard page = RecordIdPage(*pageManager_, sessionId, pageNo);
    if (!page || !IsValidRecordPage(*page)) {
        // The record's page is gone: a step back lands on the last record.
        page.Release();
        NavigateEdge(sessionId, request, true);
        return;
    }
    request.Result = QUVRecordBeforeFirst;
    const TQUVSmallRecordPage view = View(page.get());
    std::int32_t slot = request.RecordId.SlotNo;
    if (view.GetPriorRecord(slot)) {
        Reached(request, view, slot);
        return;
    }
    std::int32_t priorNo;
    if (!pageIndex_.GetPriorPageNo(sessionId, pageNo, priorNo)) return;
    page.Release();
    TQUVPageGuard prior = TQUVPageGuard::Get(*pageManager_, sessionId, priorNo, QUVPageTypeTableRecord, true);
    const TQUVSmallRecordPage priorView = View(prior.get());
    priorView.GetLastRecord(slot);
    Reached(request, priorView, slot);
}

// Gives the table's stamp without a further lookup, provided the cached entry belongs to this
// session, is the last of its current tables, has a type 1 or type 4 lock counted and holds a
// stamp. The stamp may be written even when the answer is false, so use it on true alone.
inline bool TQUVDiskRecordManager::KnownStamp(std::int32_t sessionId, std::int64_t& stamp) const {
    // As GetCurrentStamp, with the session's entry at hand.
    const TStampSource& source = stampSource_;
    const TQUVDTPCTableInfo* info = source.Info;
    if (!info || source.SessionId != sessionId) return false;
    const std::vector<TQUVDTPCTableInfo*>& current = source.Session->CurrentTables;
    if (current.empty() || current.back() != info) return false;
    stamp = info->Stamp;
    return info->Type1LockCount + info->Type4LockCount > 0 && info->HasStamp;
}

// Reads exactly the record named and never moves to a neighbour: a deleted record or a page no
// longer the table's leaves the result at missing.
void TQUVDiskRecordManager::NavigateCurrent(std::int32_t sessionId, TQUVNavigationRequest& request) {
    request.Result = QUVRecordMissing;
    std::int64_t stamp = 0;
    const std::int64_t* known = KnownStamp(sessionId, stamp) ? &stamp : nullptr;
    TQUVPageGuard page = RecordIdPage(*pageManager_, sessionId, request.RecordId.PageNo, known);
    if (!page || !IsValidRecordPage(*page)) return;
    const TQUVSmallRecordPage view = View(page.get());
    if (view.IsSlotUsed(request.RecordId.SlotNo)) Reached(request, view, request.RecordId.SlotNo);
}

void TQUVDiskRecordManager::GetRecord(std::int32_t sessionId, TQUVNavigationRequest& request) {
    // An empty table answers after-last whatever the mode, even for a step back, and no page is
    // read.
    if (RecordCount == 0) {
        request.Result = QUVRecordAfterLast;
        return;
    }
    // The read of a known record first: a filtered step asks for nothing else.
    if (request.Mode == QUVNavigateCurrent && !request.GoFirst && !request.GoLast) NavigateCurrent(sessionId, request);
    else if (request.GoFirst) NavigateEdge(sessionId, request, false);
    else if (request.GoLast) NavigateEdge(sessionId, request, true);
    else if (request.Mode == QUVNavigateNext) NavigateNext(sessionId, request);
    else if (request.Mode == QUVNavigatePrior) NavigatePrior(sessionId, request);
    else NavigateCurrent(sessionId, request);
}

// Hints to the processor for a record that is likely to be read soon. It reads no page from disk,
// gives up if the page is not cached, and does not check that the slot is in use.
void TQUVDiskRecordManager::PrefetchRecord(std::int32_t sessionId, const TQUVRecordId& recordId) const {
    if (recordId.SlotNo >= recordsPerPage_) return;
    const TQUVPage* page = pageManager_->FindCachedPage(recordId.PageNo);
    if (!page || !page->Buffer) return;
    // The header (stamp, type, owner), the byte of the used-slot bitmap and
    // the stored record; Init made sure that the bitmap and the slots fit.
    const std::uint8_t* data = page->Buffer + pageManager_->PageHeaderSize;
    // Repeats the address computed by TQUVSmallRecordPage::Slot and has to change with it. With 39
    // slots of 100 bytes, slot 2 starts at 5 + 200 = byte 205 of the page data.
    const std::uint8_t* stored = data + (recordsPerPage_ + 7) / 8 + std::int64_t(recordId.SlotNo) * storedRecordSize_;
    __builtin_prefetch(page->Buffer);
    __builtin_prefetch(data + recordId.SlotNo / 8);
    __builtin_prefetch(stored);
    if (storedRecordSize_ > 1) __builtin_prefetch(stored + storedRecordSize_ - 1);
    // A multi-user read compares the session's stamp of the page.
    const std::size_t stampIndex = static_cast<std::size_t>(std::int64_t(sessionId) + 2);
    if (pageManager_->MultiUser && stampIndex < page->SessionStamps.size())
        __builtin_prefetch(&page->SessionStamps[stampIndex]);
}

// Orders by page number, then by slot within the page, and returns 1, -1 or 0.
std::int32_t TQUVDiskRecordManager::CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) {
    if (a.PageNo != b.PageNo) return a.PageNo > b.PageNo ? 1 : -1;
    if (a.SlotNo != b.SlotNo) return a.SlotNo > b.SlotNo ? 1 : -1;
    return 0;
}

// Answers the middle of the table for any record, which costs no page read; GetPhysicalRecNo gives
// the exact number.
std::int64_t TQUVDiskRecordManager::GetApproximateRecordNo(std::int32_t, const TQUVRecordId&) {
    return RecordCount / 2;
}

// The records go first: EmptyRecords needs the index to find their pages, and Drop takes the index
// away.
void TQUVDiskRecordManager::DropStorage(std::int32_t sessionId) {
    EmptyRecords(sessionId);
    pageIndex_.Drop(sessionId);
}

// Record numbers start at 1 here and at 0 in the index, hence the subtraction. If the first page
// holds 3 records, number 5 becomes 4, which is position 1 on the second page; GetRecordByNumber
// then skips free slots to find its slot.
void TQUVDiskRecordManager::SetPhysicalRecNo(std::int32_t sessionId, TQUVRecordId& recordId, std::int64_t recNo) {
    std::int32_t pageNo = -1, position = 0;
    pageIndex_.LocateRecNo(sessionId, pageNo, position, recNo - 1);
    TQUVPageGuard page = TQUVPageGuard::Get(*pageManager_, sessionId, pageNo, QUVPageTypeTableRecord, true);
    std::int32_t slot;
    View(page.get()).GetRecordByNumber(position, slot);
    recordId = {pageNo, static_cast<std::uint16_t>(slot)};
}

// The reverse of SetPhysicalRecNo. The records ahead of the slot are counted on the page, the
// index turns that into a number from 0 for the whole table, and 1 is added. The inner block
// releases the page before the index is asked.
std::int64_t TQUVDiskRecordManager::GetPhysicalRecNo(std::int32_t sessionId, const TQUVRecordId& recordId) {
    std::int64_t before;
    {
        TQUVPageGuard page =
            TQUVPageGuard::Get(*pageManager_, sessionId, recordId.PageNo, QUVPageTypeTableRecord, true);
        before = View(page.get()).CountRecordsBefore(recordId.SlotNo);
    }
    std::int64_t number = 0;
    pageIndex_.GetPageFirstRecNo(sessionId, recordId.PageNo, number, static_cast<std::int32_t>(before));
    return number + 1;
}

// Makes a new index by scanning the file instead of trusting the old one, and recounts RecordCount
// on the way.
void TQUVDiskRecordManager::RebuildRecordPageIndex(std::int32_t sessionId) {
    pageIndex_.CreateRoot(sessionId);
    RecordCount = 0;
    // Taken once, so pages that the growing index may add to the file during the loop are not
    // scanned.
    const std::int32_t pageCount = pageManager_->GetPageCount();
    for (std::int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
        std::int64_t count = 0;
        try {
            if (pageManager_->FreeSpaceManager->IsMapPage(pageNo)) continue;
            TQUVPageGuard page = TQUVPageGuard::Get(*pageManager_, sessionId, pageNo, QUVPageTypeTableRecord, true);
            // A freed page keeps the rows it held until it is written again,
            // and so does one taken since by work that never committed (its
            // mark in the maps is written ahead of the commit): neither holds
            // rows of the table, whatever the repair lets other reads take.
            const bool freed = page->HeaderStamp() == QUVFreedPageStamp &&
                               pageManager_->Header.Version >= QUVOldestCurrentVersion;
            // The owner is compared here as well because IsValidRecordPage can accept a page
            // without looking at its header, which would count another table's records as this
            // one's.
            if (rtl::LoadI32(page->GetBuffer(), QUVPageOwnerTableOffset) == tableId_ && !freed &&
                IsValidRecordPage(*page) && pageManager_->FreeSpaceManager->IsPageUsed(pageNo))
                count = View(page.get()).GetRecordCount();
        } catch (const rtl::Exception&) {
            // An unreadable page, or one of another type, is no record page of this table.
            continue;
        }
        if (count == 0) continue;
        // Stands outside the try block on purpose: a page that cannot be read is skipped, but a
        // failure to write the index has to end the rebuild.
        pageIndex_.IncRecordCount(sessionId, pageNo, static_cast<std::int32_t>(count));
        RecordCount += count;
    }
}

// Gives the index the manager's own total to check against, as the two are kept separately and
// every insert and delete has to change both.
void TQUVDiskRecordManager::CheckRecordCount(std::int32_t sessionId) {
    pageIndex_.CheckRecordCount(sessionId, static_cast<std::int32_t>(RecordCount));
}
