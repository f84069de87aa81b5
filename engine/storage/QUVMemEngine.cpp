#include "QUVMemEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "LittleEndian.h"
#include "QUVCompressedBLOBStream.h"
#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVSession.h"
#include "QUVStreams.h"
#include "QUVTypesRoutines.h"
#include "QUVStorageErrors.h"

namespace {

constexpr std::int32_t kMemoryPageSize = 4096;

} // namespace

TQUVMemoryPageManager::TQUVMemoryPageManager() {
    PageSize = kMemoryPageSize;
    PageHeaderSize = 0;
    PageDataSize = kMemoryPageSize;
}

TQUVMemoryPageManager::~TQUVMemoryPageManager() = default;

void TQUVMemoryPageManager::CheckAllocated(std::int32_t pageNo, std::int32_t code) const {
    // A number beyond the store is as unallocated as one whose bit is clear.
    if (pageNo < 0 || pageNo >= UsedPages.BitCount() || !UsedPages.GetBit(pageNo))
        throw EQUVException(code, QUVPageNotAllocatedMessage);
}

void TQUVMemoryPageManager::AllocatePageNo(TQUVPage& page) {
    std::int32_t n = 0;
    if (!UsedPages.FindFirst(false, n)) {
        n = MaxPageNo + 1;
        if (n >= PageCapacity) {
            PageCapacity += PageGrowthStep;
            UsedPages.SetSize(PageCapacity);
        }
    }
    ++PageCount;
    if (n < PageCount - 1 && UsedPages.GetBit(n)) throw EQUVException(QUVErrMemoryPageManagerAllocatePageNoReleasedPage, QUVPageNotAllocatedMessage);
    UsedPages.SetBit(n, true);
    // A page's block is made when its number is first handed out: a store
    // that grows by PageGrowthStep numbers does not clear blocks it may never
    // use (a small temporary index takes one or two pages).
    while (n >= static_cast<std::int32_t>(PageBuffers.size())) PageBuffers.emplace_back(PageSize, ZeroNewPages);
    MaxPageNo = std::max(MaxPageNo, n);
    page.FreeBuffer();
    page.PageNo = n;
    page.Buffer = PageBuffers[static_cast<std::size_t>(n)].get();
    page.OwnsBuffer = false;
}

void TQUVMemoryPageManager::FreePageNo(std::int32_t pageNo) {
    --PageCount;
    UsedPages.SetBit(pageNo, false);
}

bool TQUVMemoryPageManager::ReadPage(TQUVPage& page) {
    CheckAllocated(page.PageNo, QUVErrMemoryPageManagerReadPagePageNotAllocatedPageNo);
    // A page read from the store is a copy: what a session changes in it
    // reaches the store only when its commit writes the page, and a rollback
    // or a failed operation that drops the page leaves the store as it was.
    page.FreeBuffer();
    page.AllocBufferCopy(PageBuffers[static_cast<std::size_t>(page.PageNo)].get());
    return true;
}

void TQUVMemoryPageManager::WritePage(TQUVPage& page) {
    CheckAllocated(page.PageNo, QUVErrMemoryPageManagerWritePagePageNotAllocatedPageNo);
    std::uint8_t* stored = PageBuffers[static_cast<std::size_t>(page.PageNo)].get();
    if (page.OwnsBuffer) {
        std::memcpy(stored, page.Buffer, PageSize);
        return;
    }
    // A new page was written in place. The committed page may stay cached for
    // every session, so from now on it is a copy like every page read.
    page.Buffer = nullptr;
    page.AllocBufferCopy(stored);
}

void TQUVMemoryPageManager::SaveToStream(TQUVStream& stream) {
    const std::uint16_t pageSize = PageSize;
    const std::uint16_t headerSize = PageHeaderSize;
    WriteStreamChecked(&PageCapacity, 4, stream, QUVErrMemoryPageManagerSaveToStreamWritePageCapacity);
    WriteStreamChecked(&MaxPageNo, 4, stream, QUVErrMemoryPageManagerSaveToStreamWriteMaxPageNo);
    WriteStreamChecked(&PageGrowthStep, 4, stream, QUVErrMemoryPageManagerSaveToStreamWritePageGrowthStep);
    WriteStreamChecked(&pageSize, 2, stream, QUVErrMemoryPageManagerSaveToStreamWritePageSize);
    WriteStreamChecked(&headerSize, 2, stream, QUVErrMemoryPageManagerSaveToStreamWriteHeaderSize);
    WriteStreamChecked(&PageCount, 4, stream, QUVErrMemoryPageManagerSaveToStreamWritePageCount);
    UsedPages.SaveToStream(stream);
    for (std::int32_t n = 0; n < PageCapacity; ++n) {
        if (n < static_cast<std::int32_t>(PageBuffers.size())) {
            WriteStreamChecked(PageBuffers[static_cast<std::size_t>(n)].get(), PageSize, stream, QUVErrMemoryPageManagerSaveToStreamWritePageBuffersSize_t);
        } else {
            // Numbers the store has room for but never handed out are stored as zero pages.
            const std::vector<std::uint8_t> zeros(PageSize, 0);
            WriteStreamChecked(zeros.data(), PageSize, stream, QUVErrMemoryPageManagerSaveToStreamWritePageBuffersSize_t);
        }
    }
}

void TQUVMemoryPageManager::LoadFromStream(TQUVStream& stream) {
    std::int32_t capacity = 0, maxPageNo = 0, growthStep = 0, pageCount = 0;
    std::uint16_t pageSize = 0, headerSize = 0;
    ReadStreamChecked(&capacity, 4, stream, QUVErrMemoryPageManagerLoadFromStreamReadCapacity);
    ReadStreamChecked(&maxPageNo, 4, stream, QUVErrMemoryPageManagerLoadFromStreamReadMaxPageNo);
    ReadStreamChecked(&growthStep, 4, stream, QUVErrMemoryPageManagerLoadFromStreamReadGrowthStep);
    ReadStreamChecked(&pageSize, 2, stream, QUVErrMemoryPageManagerLoadFromStreamReadPageSize);
    ReadStreamChecked(&headerSize, 2, stream, QUVErrMemoryPageManagerLoadFromStreamReadHeaderSize);
    ReadStreamChecked(&pageCount, 4, stream, QUVErrMemoryPageManagerLoadFromStreamReadPageCount);
    TQUVBitsArray used;
    used.LoadFromStream(stream);
    const std::int64_t remaining = stream.Size() - stream.Position();
    if (pageSize != PageSize || headerSize != PageHeaderSize || capacity < 0 || growthStep < 1 ||
        maxPageNo < -1 || maxPageNo >= std::max(capacity, 0) || used.BitCount() != capacity ||
        pageCount != used.SetBitCount() || std::int64_t(capacity) * pageSize > remaining)
        throw EQUVException(QUVInvalidPageStoreCode, {capacity, std::int32_t(pageSize), pageCount});
    std::vector<TQUVMemoryHolder> buffers;
    buffers.reserve(static_cast<std::size_t>(capacity));
    for (std::int32_t n = 0; n < capacity; ++n) {
        buffers.emplace_back(PageSize, true);
        ReadStreamChecked(buffers.back().get(), PageSize, stream, QUVErrMemoryPageManagerLoadFromStreamReadBuffersBack);
    }
    PageCapacity = capacity;
    MaxPageNo = maxPageNo;
    PageGrowthStep = growthStep;
    PageCount = pageCount;
    UsedPages.SetSize(0);
    UsedPages.SetSize(capacity);
    for (std::int32_t n = 0; n < capacity; ++n)
        if (used.GetBit(n)) UsedPages.SetBit(n, true);
    PageBuffers = std::move(buffers);
}

// ---- TQUVMemoryRecordManager ------------------------------------------------

// What EmptyRecords hands to the journal: the whole store as it was.
struct TQUVMemoryRecordManager::TState {
    TQUVMemoryHolder Records;
    TQUVMemoryHolder DeletedSlots;
    std::int32_t SlotCapacity = 0;
    std::int32_t FirstSlot = 0;
    std::int32_t LastSlot = 0;
    std::int64_t RecordCount = 0;
    std::int32_t ChangeCounter = 0;
    bool Dense = true;
};

struct TQUVMemoryRecordManager::TJournalEntry {
    enum class TKind { Insert, Update, Delete, Empty };
    TKind Kind = TKind::Insert;
    std::int32_t Slot = 0;
    TQUVMemoryHolder Bytes;  // the record before an update or delete
    std::unique_ptr<TState> State;
};

TQUVMemoryRecordManager::TQUVMemoryRecordManager(std::int32_t recordSize, std::int32_t growthStep)
    : RecordSize(recordSize), GrowthStep(std::max(growthStep, 1)) {
    if (recordSize <= 0) throw EQUVException(QUVErrMemoryRecordManagerTQUVMemoryRecordManagerInvalidRecord, "Invalid record size = %d", {recordSize});
    RecordBufferSize = recordSize;
    for (std::size_t b = 0; b < ClearBitCounts.size(); ++b)
        ClearBitCounts[b] = static_cast<std::uint8_t>(8 - TQUVBitsArray::PopCount[b]);
}

TQUVMemoryRecordManager::~TQUVMemoryRecordManager() = default;

bool TQUVMemoryRecordManager::IsDeleted(std::int32_t s) const {
    return (DeletedSlots.get()[s / 8] >> (s % 8)) & 1;
}

void TQUVMemoryRecordManager::SetDeleted(std::int32_t s, bool deleted) {
    std::uint8_t& b = DeletedSlots.get()[s / 8];
    const auto mask = static_cast<std::uint8_t>(1u << (s % 8));
    b = static_cast<std::uint8_t>(deleted ? (b | mask) : (b & ~mask));
}

std::uint8_t* TQUVMemoryRecordManager::SlotAddress(std::int32_t s) const {
    return Records.get() + static_cast<std::int64_t>(s) * RecordSize;
}

bool TQUVMemoryRecordManager::IsLive(std::int32_t s) const {
    return RecordCount > 0 && s >= FirstSlot && s <= LastSlot && !IsDeleted(s);
}

const std::uint8_t* TQUVMemoryRecordManager::RecordAt(std::int32_t s) const {
    return IsLive(s) ? SlotAddress(s) : nullptr;
}

void TQUVMemoryRecordManager::RemoveSlot(std::int32_t s) {
    SetDeleted(s, true);
    --RecordCount;
    if (RecordCount == 0) {
        FirstSlot = LastSlot = 0;
        return;
    }
    if (s == FirstSlot)
        while (IsDeleted(FirstSlot)) ++FirstSlot;
    if (s == LastSlot)
        while (IsDeleted(LastSlot)) --LastSlot;
}

void TQUVMemoryRecordManager::RestoreSlot(std::int32_t s) {
    SetDeleted(s, false);
    if (RecordCount == 0) {
        FirstSlot = LastSlot = s;
    } else {
        FirstSlot = std::min(FirstSlot, s);
        LastSlot = std::max(LastSlot, s);
    }
    ++RecordCount;
}

void TQUVMemoryRecordManager::EmptyRecords(std::int32_t /*sessionId*/) {
    if (journaling_) {
        auto entry = std::make_unique<TJournalEntry>();
        entry->Kind = TJournalEntry::TKind::Empty;
        entry->State = std::make_unique<TState>();
        journal_.push_back(std::move(entry));
        TState& state = *journal_.back()->State;
        state.Records = std::move(Records);
        state.DeletedSlots = std::move(DeletedSlots);
        state.SlotCapacity = SlotCapacity;
        state.FirstSlot = FirstSlot;
        state.LastSlot = LastSlot;
        state.RecordCount = RecordCount;
        state.ChangeCounter = ChangeCounter;
        state.Dense = Dense;
    } else {
        Records.free();
        DeletedSlots.free();
    }
    RecordCount = 0;
    ChangeCounter = 0;
    SlotCapacity = 0;
    FirstSlot = LastSlot = 0;
}

bool TQUVMemoryRecordManager::InsertRecord(std::int32_t /*sessionId*/, const void* record, TQUVRecordId& recordId) {
    try {
        if (RecordCount > 0 && LastSlot == INT32_MAX) return false;
        const std::int32_t slot = RecordCount > 0 ? LastSlot + 1 : 0;
        if (slot >= SlotCapacity) {
            const std::int64_t capacity = std::min<std::int64_t>(std::int64_t(SlotCapacity) + GrowthStep, INT32_MAX);
            const std::int64_t oldBytes = (std::int64_t(SlotCapacity) + 7) / 8;
            const std::int64_t newBytes = (capacity + 7) / 8;
            Records.resize(capacity * RecordSize);
            DeletedSlots.resize(newBytes);
            // Slots that hold no record always have their deleted bit set.
            std::memset(DeletedSlots.get() + oldBytes, 0xFF, static_cast<std::size_t>(newBytes - oldBytes));
            SlotCapacity = static_cast<std::int32_t>(capacity);
        }
        if (journaling_) {
            journal_.push_back(std::make_unique<TJournalEntry>());
            journal_.back()->Slot = slot;
        }
        std::memcpy(SlotAddress(slot), record, static_cast<std::size_t>(RecordSize));
        RestoreSlot(slot);
        ++ChangeCounter;
        recordId = {slot, 0};
        return true;
    } catch (...) {
        return false;
    }
}

bool TQUVMemoryRecordManager::UpdateRecord(std::int32_t /*sessionId*/, const void* record,
                                           const TQUVRecordId& recordId) {
    try {
        const std::int32_t slot = recordId.PageNo;
        if (!IsLive(slot)) return false;
        if (journaling_) {
            auto entry = std::make_unique<TJournalEntry>();
            entry->Kind = TJournalEntry::TKind::Update;
            entry->Slot = slot;
            entry->Bytes = TQUVMemoryHolder(RecordSize);
            std::memcpy(entry->Bytes.get(), SlotAddress(slot), static_cast<std::size_t>(RecordSize));
            journal_.push_back(std::move(entry));
        }
        std::memcpy(SlotAddress(slot), record, static_cast<std::size_t>(RecordSize));
        ++ChangeCounter;
        return true;
    } catch (...) {
        return false;
    }
}

bool TQUVMemoryRecordManager::DeleteRecord(std::int32_t /*sessionId*/, const TQUVRecordId& recordId) {
    try {
        const std::int32_t slot = recordId.PageNo;
        if (!IsLive(slot)) return false;
        if (journaling_) {
            // A later insert may reuse the slot once the table is empty: keep its bytes.
            auto entry = std::make_unique<TJournalEntry>();
            entry->Kind = TJournalEntry::TKind::Delete;
            entry->Slot = slot;
            entry->Bytes = TQUVMemoryHolder(RecordSize);
            std::memcpy(entry->Bytes.get(), SlotAddress(slot), static_cast<std::size_t>(RecordSize));
            journal_.push_back(std::move(entry));
        }
        RemoveSlot(slot);
        Dense = false;
        ++ChangeCounter;
        return true;
    } catch (...) {
        return false;
    }
}

void TQUVMemoryRecordManager::GetRecord(std::int32_t /*sessionId*/, TQUVNavigationRequest& request) {
    if (RecordCount == 0) {
        request.Result = QUVRecordAfterLast;
        return;
    }
    std::int32_t slot = 0;
    if (request.GoFirst) {
        if (request.Mode != QUVNavigateNext) {
            request.Result = request.Mode == QUVNavigatePrior ? QUVRecordBeforeFirst : QUVRecordMissing;
            return;
        }
        slot = FirstSlot;
        request.GoFirst = false;
    } else if (request.GoLast) {
        if (request.Mode != QUVNavigatePrior) {
            request.Result = request.Mode == QUVNavigateNext ? QUVRecordAfterLast : QUVRecordMissing;
            return;
        }
        slot = LastSlot;
        request.GoLast = false;
    } else {
        const std::int32_t current = request.RecordId.PageNo;
        switch (request.Mode) {
        case QUVNavigateCurrent:
            if (!IsLive(current)) {
                request.Result = QUVRecordMissing;
                return;
            }
            slot = current;
            break;
        case QUVNavigateNext:
            // Slots below FirstSlot and above LastSlot hold no record.
            slot = current >= SlotCapacity - 1 ? LastSlot + 1 : std::max(current + 1, FirstSlot);
            while (slot <= LastSlot && IsDeleted(slot)) ++slot;
            if (slot > LastSlot) {
                request.Result = QUVRecordAfterLast;
                return;
            }
            break;
        case QUVNavigatePrior:
            slot = current < 1 ? FirstSlot - 1 : std::min(current - 1, LastSlot);
            while (slot >= FirstSlot && IsDeleted(slot)) --slot;
            if (slot < FirstSlot) {
                request.Result = QUVRecordBeforeFirst;
                return;
            }
            break;
        default: request.Result = QUVRecordMissing; return;
        }
    }
    if (request.Buffer) {
        if (!Records) throw EQUVException(QUVErrMemoryRecordManagerGetRecordRetreivingRecord, "Error retreiving record");
        std::memcpy(request.Buffer, SlotAddress(slot), static_cast<std::size_t>(RecordSize));
    }
    request.RecordId = {slot, 0};
    request.Result = QUVRecordFound;
}

std::int32_t TQUVMemoryRecordManager::CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) {
    return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
}

std::int64_t TQUVMemoryRecordManager::GetApproximateRecordNo(std::int32_t /*sessionId*/,
                                                             const TQUVRecordId& recordId) {
    const std::int32_t slot = recordId.PageNo;
    if (RecordCount == 0 || slot < FirstSlot || slot > LastSlot) return -1;
    if (RecordCount == 1 || LastSlot == FirstSlot) return 1;
    // The slot's share of the occupied span, spread over the records.
    const long double share =
        static_cast<long double>(slot - FirstSlot) / static_cast<long double>(LastSlot - FirstSlot);
    return static_cast<std::int64_t>(std::nearbyint(share * static_cast<long double>(RecordCount - 1))) + 1;
}

std::int32_t TQUVMemoryRecordManager::GetSlotForRecordNo(std::int64_t n) const {
    if (n < 0 || n >= RecordCount) return -1;
    if (Dense) return static_cast<std::int32_t>(n);
    std::int64_t before = 0;
    const std::int32_t bytes = (SlotCapacity + 7) / 8;
    for (std::int32_t i = 0; i < bytes; ++i) {
        const std::uint8_t b = DeletedSlots.get()[i];
        if (before + ClearBitCounts[b] > n) {
            for (std::int32_t bit = 0; bit < 8; ++bit) {
                if ((b >> bit) & 1) continue;
                if (before == n) return i * 8 + bit;
                ++before;
            }
        }
        before += ClearBitCounts[b];
    }
    return -1;
}

std::int64_t TQUVMemoryRecordManager::GetRecNoForSlot(std::int32_t s) const {
    if (s < 0 || s >= SlotCapacity) return -1;
    if (Dense) return std::int64_t(s) + 1;
    std::int64_t count = 0;
    for (std::int32_t i = 0; i < s / 8; ++i) count += ClearBitCounts[DeletedSlots.get()[i]];
    const std::uint8_t last = DeletedSlots.get()[s / 8];
    for (std::int32_t bit = 0; bit <= s % 8; ++bit)
        if (!((last >> bit) & 1)) ++count;
    return count;
}

void TQUVMemoryRecordManager::StartJournal() { journaling_ = true; }

void TQUVMemoryRecordManager::CommitJournal() {
    journal_.clear();
    journaling_ = false;
}

void TQUVMemoryRecordManager::RollbackJournal() {
    journaling_ = false;
    std::int32_t highest = ChangeCounter;
    while (!journal_.empty()) {
        TJournalEntry& e = *journal_.back();
        switch (e.Kind) {
        case TJournalEntry::TKind::Insert: RemoveSlot(e.Slot); break;
        case TJournalEntry::TKind::Update:
            std::memcpy(SlotAddress(e.Slot), e.Bytes.get(), static_cast<std::size_t>(RecordSize));
            break;
        case TJournalEntry::TKind::Delete:
            std::memcpy(SlotAddress(e.Slot), e.Bytes.get(), static_cast<std::size_t>(RecordSize));
            RestoreSlot(e.Slot);
            break;
        case TJournalEntry::TKind::Empty: {
            TState& state = *e.State;
            Records = std::move(state.Records);
            DeletedSlots = std::move(state.DeletedSlots);
            SlotCapacity = state.SlotCapacity;
            FirstSlot = state.FirstSlot;
            LastSlot = state.LastSlot;
            RecordCount = state.RecordCount;
            Dense = state.Dense;
            highest = std::max(highest, state.ChangeCounter);
            break;
        }
        }
        journal_.pop_back();
    }
    // Whatever remembered a counter of the undone changes sees the table as changed.
    ChangeCounter = highest == INT32_MAX ? 1 : highest + 1;
}

// ---- TQUVMemoryBlobValues ---------------------------------------------------

const TQUVFieldDef& QUVBlobFieldDef(const TQUVFieldDefs& fields, std::int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= fields.GetCount() || !fields.GetItem(fieldNo).IsBlob())
        throw EQUVException(QUVErrMemEngineBlobFieldDefInvalidBLOB, "Invalid BLOB field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, fields.GetCount()});
    return fields.GetItem(fieldNo);
}

namespace {

constexpr std::int32_t kBlobHeaderSize = 12;  // int32 block count, int64 plain size

// The handles of every BLOB field of a record that names a value.
std::vector<std::uint32_t> RecordHandles(const TQUVFieldDefs& fields, const void* record) {
    std::vector<std::uint32_t> handles;
    if (!record) return handles;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (fields.GetItem(i).IsBlob())
            if (const std::uint32_t h = TQUVMemoryBlobValues::HandleOf(fields, i, record)) handles.push_back(h);
    return handles;
}

bool Contains(const std::vector<std::uint32_t>& list, std::uint32_t h) {
    return std::find(list.begin(), list.end(), h) != list.end();
}

void WriteHandle(const TQUVFieldDef& field, std::int32_t fieldNo, void* record, std::uint32_t handle) {
    std::uint8_t* bytes = static_cast<std::uint8_t*>(record) + field.MemoryOffset;
    std::memset(bytes, 0, static_cast<std::size_t>(field.MemoryDataSize));
    if (handle != 0) rtl::StoreU32(bytes, 0, handle);
    QUVSetNullBit(handle == 0, fieldNo, record);
}

} // namespace

std::uint32_t TQUVMemoryBlobValues::NewHandle() {
    do {
        if (++lastHandle_ == 0) lastHandle_ = 1;
    } while (values_.count(lastHandle_) != 0);
    return lastHandle_;
}

std::uint32_t TQUVMemoryBlobValues::Add(const void* owner, std::int32_t blockCount, std::int64_t plainSize,
                                        const void* raw, std::int64_t rawSize) {
    TQUVMemoryHolder block(kBlobHeaderSize + rawSize);
    rtl::StoreI32(block.get(), 0, blockCount);
    rtl::StoreI64(block.get(), 4, plainSize);
    if (rawSize > 0) std::memcpy(block.get() + kBlobHeaderSize, raw, static_cast<std::size_t>(rawSize));
    const std::uint32_t handle = NewHandle();
    TEntry& entry = values_[handle];
    entry.Block = std::move(block);
    entry.Owner = owner;
    return handle;
}

bool TQUVMemoryBlobValues::Find(std::uint32_t handle, TValue& value) const {
    const auto it = values_.find(handle);
    if (handle == 0 || it == values_.end()) return false;
    const std::uint8_t* block = it->second.Block.get();
    value.BlockCount = rtl::LoadI32(block, 0);
    value.PlainSize = rtl::LoadI64(block, 4);
    value.Raw = block + kBlobHeaderSize;
    value.RawSize = it->second.Block.size() - kBlobHeaderSize;
    return true;
}

bool TQUVMemoryBlobValues::IsPending(std::uint32_t handle) const {
    const auto it = values_.find(handle);
    return it != values_.end() && !it->second.Stored;
}

std::uint32_t TQUVMemoryBlobValues::HandleOf(const TQUVFieldDefs& fields, std::int32_t fieldNo, const void* record) {
    const TQUVFieldDef& field = QUVBlobFieldDef(fields, fieldNo);
    if (QUVGetNullBit(fieldNo, record)) return 0;
    return rtl::LoadU32(static_cast<const std::uint8_t*>(record) + field.MemoryOffset, 0);
}

void TQUVMemoryBlobValues::Replace(const TQUVFieldDefs& fields, std::int32_t fieldNo, void* record,
                                   std::uint32_t handle) {
    const std::uint32_t old = HandleOf(fields, fieldNo, record);
    WriteHandle(fields.GetItem(fieldNo), fieldNo, record, handle);
    if (old != 0 && old != handle && IsPending(old)) values_.erase(old);
}

void TQUVMemoryBlobValues::SetFromStream(const void* owner, const TQUVFieldDefs& fields, std::int32_t fieldNo,
                                         void* record, TQUVLocalBLOBStream& stream) {
    QUVBlobFieldDef(fields, fieldNo);
    if (!stream.Modified) return;
    TQUVCompressedBLOBStream& compressed = stream.Compressed();
    if (compressed.PlainSize() == 0) {
        Replace(fields, fieldNo, record, 0);
        return;
    }
    TQUVStream& raw = stream.RawStream();
    const std::int64_t rawSize = raw.Size();
    const std::int64_t blockCount = compressed.Descriptor().BlockCount;
    if (blockCount < 0 || blockCount > INT32_MAX)
        throw EQUVException(QUVErrMemoryBlobValuesSetFromStreamInvalidBLOB, "Invalid BLOB block count = %d", {blockCount});
    TQUVMemoryHolder bytes(std::max<std::int64_t>(rawSize, 1));
    raw.SetPosition(0);
    std::int64_t done = 0;
    while (done < rawSize) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(rawSize - done, 1 << 30));
        const std::int32_t got = raw.Read(bytes.get() + done, chunk);
        done += got;
        if (got != chunk) throw EQUVException(QUVErrMemoryBlobValuesSetFromStreamCannotRead, QUVStreamReadMessage, {done - got, rawSize, chunk, got});
    }
    const std::uint32_t handle =
        Add(owner, static_cast<std::int32_t>(blockCount), compressed.PlainSize(), bytes.get(), rawSize);
    Replace(fields, fieldNo, record, handle);
}

std::unique_ptr<TQUVLocalBLOBStream> TQUVMemoryBlobValues::Open(TQUVCursor* cursor, const TQUVFieldDefs& fields,
                                                                std::int32_t fieldNo, std::uint8_t mode,
                                                                const void* record) const {
    const TQUVFieldDef& field = QUVBlobFieldDef(fields, fieldNo);
    if (field.BlobBlockSize == 0) throw EQUVException(QUVErrMemoryBlobValuesOpenStreamBlock, "Stream block size = 0 is not allowed");
    TQUVBlobDescriptor descriptor;
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.Algorithm = field.BlobCompressionAlgorithm;
    descriptor.Level = field.BlobCompressionMode;
    auto raw = std::make_unique<TQUVTemporaryStream>(true);
    const std::uint32_t handle = mode == QUVBlobOpenWrite || !record ? 0 : HandleOf(fields, fieldNo, record);
    if (handle != 0) {
        TValue value;
        if (!Find(handle, value)) throw EQUVException(QUVErrMemoryBlobValuesOpenNoFind, QUVNilPointerMessage);
        descriptor.BlockCount = value.BlockCount;
        descriptor.PlainSize = value.PlainSize;
        for (std::int64_t done = 0; done < value.RawSize;) {
            const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(value.RawSize - done, 1 << 30));
            WriteStreamChecked(value.Raw + done, chunk, *raw, QUVErrMemoryBlobValuesOpenWriteRaw);
            done += chunk;
        }
        raw->SetPosition(0);
    }
    auto compressed = std::make_unique<TQUVCompressedBLOBStream>(*raw, descriptor, handle == 0);
    return std::make_unique<TQUVLocalBLOBStream>(std::move(raw), std::move(compressed), fieldNo, mode, cursor);
}

std::uint32_t TQUVMemoryBlobValues::Copy(const void* owner, std::uint32_t handle) {
    TValue value;
    Find(handle, value);
    return Add(owner, value.BlockCount, value.PlainSize, value.Raw, value.RawSize);
}

void TQUVMemoryBlobValues::PreparePost(const void* owner, const TQUVFieldDefs& fields, void* record,
                                       const void* oldRecord) {
    const std::vector<std::uint32_t> old = RecordHandles(fields, oldRecord);
    std::vector<std::uint32_t> named;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        if (!fields.GetItem(i).IsBlob()) continue;
        std::uint32_t h = HandleOf(fields, i, record);
        if (h == 0) continue;
        const auto it = values_.find(h);
        if (it == values_.end()) throw EQUVException(QUVErrMemoryBlobValuesPreparePostNoIt, QUVNilPointerMessage);
        const bool own = !Contains(named, h) && (!it->second.Stored || Contains(old, h));
        if (!own) {
            h = Copy(owner, h);
            WriteHandle(fields.GetItem(i), i, record, h);
        }
        named.push_back(h);
    }
}

void TQUVMemoryBlobValues::Posted(const TQUVFieldDefs& fields, const void* record, const void* oldRecord) {
    const std::vector<std::uint32_t> named = RecordHandles(fields, record);
    for (const std::uint32_t h : named) {
        const auto it = values_.find(h);
        if (it == values_.end() || it->second.Stored) continue;
        it->second.Stored = true;
        it->second.Owner = nullptr;
        it->second.CreatedInTransaction = inTransaction_;
    }
    for (const std::uint32_t h : RecordHandles(fields, oldRecord))
        if (!Contains(named, h)) Release(h);
}

void TQUVMemoryBlobValues::Release(std::uint32_t handle) {
    const auto it = values_.find(handle);
    if (it == values_.end()) return;
    TEntry& entry = it->second;
    if (entry.Stored && inTransaction_ && !entry.CreatedInTransaction) entry.ReleasedInTransaction = true;
    else values_.erase(it);
}

void TQUVMemoryBlobValues::ReleaseStored() {
    std::vector<std::uint32_t> stored;
    for (const auto& [h, entry] : values_)
        if (entry.Stored && !entry.ReleasedInTransaction) stored.push_back(h);
    for (const std::uint32_t h : stored) Release(h);
}

void TQUVMemoryBlobValues::DropOwner(const void* owner) {
    std::erase_if(values_, [owner](const auto& item) { return !item.second.Stored && item.second.Owner == owner; });
}

void TQUVMemoryBlobValues::EndTransaction(bool commit) {
    std::erase_if(values_, [commit](const auto& item) {
        return commit ? item.second.ReleasedInTransaction : item.second.Stored && item.second.CreatedInTransaction;
    });
    for (auto& [h, entry] : values_) entry.CreatedInTransaction = entry.ReleasedInTransaction = false;
    inTransaction_ = false;
}

// ---- TQUVMemoryTableData ----------------------------------------------------

namespace {

TQUVMemoryHolder CopyOf(const std::uint8_t* record, std::int32_t size) {
    TQUVMemoryHolder copy;
    if (record) {
        copy = TQUVMemoryHolder(size);
        std::memcpy(copy.get(), record, static_cast<std::size_t>(size));
    }
    return copy;
}

} // namespace

void QUVForgetIndexesWithoutRoot(TQUVTableData& table, const std::function<bool(std::int32_t)>& isAllocated) {
    if (!table.IndexManager) return;
    TQUVBaseIndexManager& indexes = *table.IndexManager;
    for (std::int32_t i = indexes.IndexDefs.GetCount() - 1; i >= 0; --i) {
        const TQUVIndexDef& indexDef = indexes.IndexDefs.GetIndexDef(i);
        if (indexDef.RootPageNo < 0 || isAllocated(indexDef.RootPageNo)) continue;
        const std::int32_t indexId = indexDef.ObjectId;
        const bool temporary = indexDef.Temporary != 0;
        std::erase_if(indexes.IndexObjects,
                      [indexId](const auto& index) { return index->IndexDef && index->IndexDef->ObjectId == indexId; });
        if (!temporary && table.ConstraintManager) table.ConstraintManager->DeleteIndexConstraint(indexId);
        indexes.IndexDefs.Delete(i);
    }
}

TQUVMemoryTableData::TQUVMemoryTableData(TQUVMemoryDatabaseData& databaseData, std::int32_t growthStep)
    : TQUVTableData(databaseData), GrowthStep(growthStep) {
    PageManager = &Pages;
    Pages.CallerLock = &databaseData.EngineLock;
    // Raw BLOB streams of this table never go to a file.
    TempStorageMode = 1;
}

TQUVMemoryTableData::~TQUVMemoryTableData() {
    // Everything the table holds goes with its memory; the indexes go first,
    // while the page store they read is still there.
    IndexManager.reset();
}

TQUVMemoryRecordManager& TQUVMemoryTableData::Records() const {
    return static_cast<TQUVMemoryRecordManager&>(CheckedRecordManager(QUVTableWithoutManagerCode));
}

const TQUVFieldDefs& TQUVMemoryTableData::Fields() const {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->FieldDefs;
}

void TQUVMemoryTableData::JournalChange(TQUVCursor& cursor) {
    if (!cursor.Session || !cursor.Session->InTransaction) return;
    if (!Records().Journaling() && FieldManager) {
        TransactionCounters = FieldManager->AutoincCounters();
    }
    Records().StartJournal();
    BlobValues.StartTransaction();
}

void TQUVMemoryTableData::CommitOutsideTransaction(TQUVCursor& cursor) {
    CommitSessionPages(SessionIdOf(cursor), cursor.Session->InTransaction);
}

void TQUVMemoryTableData::CreateRecordManager() {
    RecordManager = std::make_unique<TQUVMemoryRecordManager>(GetRecordBufferSize(), GrowthStep);
}

void TQUVMemoryTableData::CreateFields(const TQUVFieldDefs& fieldDefs) {
    FieldManager = std::make_unique<TQUVBaseFieldManager>(this);
    TQUVTableData::CreateFields(fieldDefs);
}

void TQUVMemoryTableData::CreateIndexes(const TQUVIndexDefs& indexDefs) {
    IndexManager = std::make_unique<TQUVBaseIndexManager>(this, &Pages);
    TQUVTableData::CreateIndexes(indexDefs);
}

void TQUVMemoryTableData::CreateConstraints(const TQUVConstraintDefs& constraintDefs) {
    CreateStoredConstraints(constraintDefs);
}

void TQUVMemoryTableData::CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs,
                                      const TQUVIndexDefs& indexDefs, const TQUVConstraintDefs& constraintDefs) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (fieldDefs.GetCount() == 0) throw EQUVException(QUVErrMemoryTableDataCreateTableCreatingTable, "Error creating table - no fields were specified");
    TableName = cursor.TableName;
    CreateFields(fieldDefs);
    CreateIndexes(indexDefs);
    CreateConstraints(constraintDefs);
    CreateRecordManager();
    GetCursorRecordInfo(cursor);
    IndexManager->CreateAllIndexes(&cursor);
    CommitOutsideTransaction(cursor);
}

void TQUVMemoryTableData::DeleteTable(TQUVCursor* cursor, bool ignoreCursors) {
    TQUVTableData::DeleteTable(cursor, ignoreCursors);
    if (ignoreCursors && !Cursors.empty()) return;
    DatabaseData->FreeTableData(*this);
}

void TQUVMemoryTableData::EmptyTable(TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (cursor) JournalChange(*cursor);
    TQUVTableData::EmptyTable(cursor);
    BlobValues.ReleaseStored();
    if (RecordManager) Records().EmptyRecords(QUVDirectSessionId);
    Pages.CommitSessionPages(QUVDirectSessionId);
    if (cursor) CommitOutsideTransaction(*cursor);
}

void TQUVMemoryTableData::AddCursor(TQUVCursor& cursor) {
    TableName = cursor.TableName;
    TQUVTableData::AddCursor(cursor);
}

void TQUVMemoryTableData::RemoveCursor(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::RemoveCursor(cursor);
    BlobValues.DropOwner(&cursor);
}

void TQUVMemoryTableData::AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::AddIndex(indexDef, cursor);
    CommitOutsideTransaction(cursor);
}

void TQUVMemoryTableData::DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::DeleteIndex(indexId, cursor);
    if (cursor)
        CommitOutsideTransaction(*cursor);
    else
        Pages.CommitSessionPages(QUVDirectSessionId);
}

std::int64_t TQUVMemoryTableData::GetMaxRecordOrdinal(std::int32_t) { return Records().RecordCount; }

void TQUVMemoryTableData::OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) {
    recordId = {static_cast<std::int32_t>(ordinal), 0};
}

bool TQUVMemoryTableData::OrdinalsAreDense() { return Records().Dense; }

void TQUVMemoryTableData::SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo, TQUVLocalBLOBStream& stream) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrMemoryTableDataSetBlobFromStreamNoCurrentRecord, QUVNilPointerMessage);
    BlobValues.SetFromStream(&cursor, Fields(), fieldNo, cursor.CurrentRecord, stream);
}

void TQUVMemoryTableData::ReleaseBlob(void* record, std::int32_t fieldNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!FieldManager || !FieldManager->HasBlobFields()) return;
    const std::uint32_t handle = TQUVMemoryBlobValues::HandleOf(Fields(), fieldNo, record);
    if (handle == 0) return;
    TQUVMemoryBlobValues::TValue value;
    if (!BlobValues.Find(handle, value)) throw EQUVException(QUVErrMemoryTableDataReleaseBlobNoFind, QUVNilPointerMessage);
    // A stored value goes only with the posted change that gives it up.
    BlobValues.Replace(Fields(), fieldNo, record, 0);
}

std::unique_ptr<TQUVLocalBLOBStream> TQUVMemoryTableData::OpenBlobStream(TQUVCursor& cursor, bool /*inserting*/,
                                                                         std::uint8_t mode, std::int32_t fieldNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    return BlobValues.Open(&cursor, Fields(), fieldNo, mode, cursor.CurrentRecord);
}

void TQUVMemoryTableData::GetBlobData(TQUVCursor&, std::int32_t fieldNo, std::uint8_t*& raw, TQUVBlobDataRecord& data,
                                      void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    raw = nullptr;
    data = TQUVBlobDataRecord();
    const std::uint32_t handle = TQUVMemoryBlobValues::HandleOf(Fields(), fieldNo, record);
    if (handle == 0) return;
    TQUVMemoryBlobValues::TValue value;
    if (!BlobValues.Find(handle, value)) throw EQUVException(QUVErrMemoryTableDataGetBlobDataNoFind, QUVNilPointerMessage);
    if (value.RawSize > 0) {
        raw = static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(value.RawSize));
        std::memcpy(raw, value.Raw, static_cast<std::size_t>(value.RawSize));
    }
    data.BlockCount = value.BlockCount;
    data.PlainSize = value.PlainSize;
    data.RawSize = value.RawSize;
}

void TQUVMemoryTableData::SetBlobData(TQUVCursor& cursor, std::int32_t fieldNo, const std::uint8_t* raw,
                                      const TQUVBlobDataRecord& data, void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (data.RawSize == 0) {
        BlobValues.Replace(Fields(), fieldNo, record, 0);
        return;
    }
    if (data.RawSize < 0 || !raw) throw EQUVException(QUVErrMemoryTableDataSetBlobFromStreamNoCurrentRecord, QUVNilPointerMessage);
    const std::uint32_t handle = BlobValues.Add(&cursor, data.BlockCount, data.PlainSize, raw, data.RawSize);
    BlobValues.Replace(Fields(), fieldNo, record, handle);
}

void TQUVMemoryTableData::ReleaseCachedBlob(void*, std::int32_t, std::uint8_t*& raw) {
    if (!raw) return;
    void* block = raw;
    raw = nullptr;
    QUVMemoryManager.Release(block);
}

bool TQUVMemoryTableData::InsertRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataInsertRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrMemoryTableDataInsertRecordNoCurrentRecord, QUVNilPointerMessage);
    JournalChange(cursor);
    BlobValues.PreparePost(&cursor, Fields(), cursor.CurrentRecord, nullptr);
    if (!InsertRecordAndKeys(cursor)) return false;
    cursor.RecordId.SlotNo = 0;
    BlobValues.Posted(Fields(), cursor.CurrentRecord, nullptr);
    cursor.Bof = false;
    cursor.Eof = false;
    CommitOutsideTransaction(cursor);
    return true;
}

bool TQUVMemoryTableData::UpdateRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataUpdateRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrMemoryTableDataUpdateRecordNoCurrentRecord, QUVNilPointerMessage);
    const TQUVMemoryHolder stored = CopyOf(Records().RecordAt(cursor.RecordId.PageNo), Records().RecordSize);
    JournalChange(cursor);
    BlobValues.PreparePost(&cursor, Fields(), cursor.CurrentRecord, stored.get());
    if (!UpdateRecordAndKeys(cursor)) return false;
    BlobValues.Posted(Fields(), cursor.CurrentRecord, stored.get());
    CommitOutsideTransaction(cursor);
    return true;
}

bool TQUVMemoryTableData::DeleteRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataDeleteRecordNoRecordManager, QUVNilPointerMessage);
    const TQUVMemoryHolder stored = CopyOf(Records().RecordAt(cursor.RecordId.PageNo), Records().RecordSize);
    // The record to stand on afterwards: the next one, else the prior one.
    TQUVRecordId neighbour;
    bool hasNeighbour = false;
    {
        TQUVSetAsideRecord aside(cursor);
        hasNeighbour = GetRecord(cursor, QUVNavigateNext) == QUVRecordFound;
        if (!hasNeighbour) {
            aside.RestorePosition();
            hasNeighbour = GetRecord(cursor, QUVNavigatePrior) == QUVRecordFound;
        }
        if (hasNeighbour) neighbour = cursor.RecordId;
    }
    JournalChange(cursor);
    if (!DeleteRecordAndKeys(cursor)) return false;
    // Its BLOB values go only now that the record is gone.
    BlobValues.Posted(Fields(), nullptr, stored.get());
    if (Records().RecordCount == 0) {
        cursor.Bof = true;
        cursor.Eof = false;
    } else {
        cursor.Bof = false;
        cursor.Eof = false;
        if (hasNeighbour) cursor.RecordId = neighbour;
    }
    CommitOutsideTransaction(cursor);
    return true;
}

void TQUVMemoryTableData::SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataSetPhysicalRecNoNoRecordManager, QUVNilPointerMessage);
    const std::int32_t slot = Records().GetSlotForRecordNo(recNo - 1);
    if (slot >= 0) cursor.RecordId = {slot, 0};
}

std::int64_t TQUVMemoryTableData::GetPhysicalRecNo(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataGetPhysicalRecNoNoRecordManager, QUVNilPointerMessage);
    return Records().GetRecNoForSlot(cursor.RecordId.PageNo);
}

std::int64_t TQUVMemoryTableData::GetRecordCount(TQUVCursor&) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrMemoryTableDataGetRecordCountNoRecordManager, QUVNilPointerMessage);
    return RecordManager->RecordCount;
}

std::int64_t TQUVMemoryTableData::GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->GetSequenceLastValue(session, fieldNo);
}

void TQUVMemoryTableData::ContinueAutoincCounters(TQUVCursor& cursor,
                                                  const std::vector<std::optional<std::int64_t>>& values) {
    TQUVEngineLockGuard guard(*DatabaseData);
    JournalChange(cursor);
    ContinueCounters(values);
}

void TQUVMemoryTableData::EndTransaction(std::int32_t sessionId, bool commit) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (commit) {
        Pages.CommitSessionPages(sessionId);
        if (RecordManager) Records().CommitJournal();
        BlobValues.EndTransaction(true);
    } else {
        Pages.DiscardSessionPages(sessionId);
        if (RecordManager && Records().Journaling()) {
            Records().RollbackJournal();
            // Counters an emptying reset come back with the records.
            if (FieldManager && TransactionCounters.size() == FieldManager->AutoincCounters().size())
                FieldManager->ChangeAutoincCounters() = TransactionCounters;
        }
        BlobValues.EndTransaction(false);
        QUVForgetIndexesWithoutRoot(*this, [this](std::int32_t pageNo) { return Pages.IsAllocated(pageNo); });
    }
    TransactionCounters.clear();
}

// ---- TQUVMemoryDatabaseData -------------------------------------------------

TQUVMemoryDatabaseData::TQUVMemoryDatabaseData() { DatabaseFileName = QUVMemoryDatabaseName; }

TQUVMemoryDatabaseData::~TQUVMemoryDatabaseData() = default;

void TQUVMemoryDatabaseData::AddSession(TQUVBaseSession& session) {
    session.SessionId = 0;
    TQUVDatabaseData::AddSession(session);
}

TQUVTableData& TQUVMemoryDatabaseData::CreateTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    auto table = std::make_unique<TQUVMemoryTableData>(*this, 1000);
    table->TableName = cursor.TableName;
    Tables.push_back(std::move(table));
    return *Tables.back();
}

std::int32_t TQUVMemoryDatabaseData::NewObjectId() {
    TQUVEngineLockGuard guard(*this);
    return ++ObjectIdCounter;
}

void TQUVMemoryDatabaseData::CommitSessionPages(std::int32_t sessionId, bool flag) {
    TQUVEngineLockGuard guard(*this);
    for (const auto& table : Tables) static_cast<TQUVMemoryTableData&>(*table).EndTransaction(sessionId, true);
    TQUVDatabaseData::CommitSessionPages(sessionId, flag);
}

void TQUVMemoryDatabaseData::RollbackSessionPages(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*this);
    for (const auto& table : Tables) static_cast<TQUVMemoryTableData&>(*table).EndTransaction(sessionId, false);
    TQUVDatabaseData::RollbackSessionPages(sessionId);
}
