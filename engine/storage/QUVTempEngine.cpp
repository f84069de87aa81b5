#include "QUVTempEngine.h"

#include <algorithm>
#include <cstring>

#include "OSFile.h"
#include "QUVExcept.h"
#include "RtlExcept.h"

namespace {

constexpr std::int64_t kMaxRecordNumber = (std::int64_t(1) << 48) - 1;

std::int32_t ClampToInt32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); }

} // namespace

std::unique_ptr<TQUVStream> QUVCreateSpillFile() {
    try {
        return std::make_unique<TQUVFileStream>(os::CreateTemporaryFile("QUV"));
    } catch (const rtl::EOSError&) {
        throw EQUVException(10104, "Cannot create file. FileName = %s", {os::TemporaryFolder() + "/QUV"});
    }
}

std::int64_t TQUVTemporaryStorage::Budget() const {
    return MemoryBudget >= 0 ? MemoryBudget : QUVMemoryManager.AvailableMemory() / 10;
}

std::unique_ptr<TQUVStream> TQUVTemporaryStorage::NewSpillFile() const {
    return CreateSpillFile ? CreateSpillFile() : QUVCreateSpillFile();
}

// ---- TQUVTemporaryRecordManager ---------------------------------------------

struct TQUVTemporaryRecordManager::TState {
    TQUVMemoryHolder MemoryBlock;
    std::int32_t MemoryCount = 0;
    std::int32_t MemoryCapacity = 0;
    std::unique_ptr<TQUVStream> SpillStream;
    std::int64_t RecordCount = 0;
    std::int32_t ChangeCounter = 0;
};

TQUVTemporaryRecordManager::TQUVTemporaryRecordManager(std::int32_t recordSize, bool memoryOnly,
                                                       std::int32_t growthStep, std::int32_t writeBufferRecords,
                                                       const TQUVTemporaryStorage& storage)
    : RecordSize(recordSize), WriteBufferRecords(writeBufferRecords <= 0 ? 1 : writeBufferRecords),
      WriteBufferSize(0), MemoryLimit(0), GrowthStep(std::max(growthStep, 1)), MemoryOnly(memoryOnly),
      Storage(storage) {
    if (recordSize <= 0) throw EQUVException(10124, "Invalid record size = %d", {recordSize});
    RecordBufferSize = recordSize;
    WriteBufferRecords = std::min(WriteBufferRecords, INT32_MAX / RecordSize);
    WriteBufferSize = WriteBufferRecords * RecordSize;
    MemoryLimit = ClampToInt32(Storage.Budget() / RecordSize);
    WriteBuffer = TQUVMemoryHolder(WriteBufferSize);
}

TQUVTemporaryRecordManager::~TQUVTemporaryRecordManager() = default;

std::int64_t TQUVTemporaryRecordManager::RecordNumber(const TQUVRecordId& id) {
    return std::int64_t(static_cast<std::uint32_t>(id.PageNo)) | (std::int64_t(id.SlotNo) << 32);
}

TQUVRecordId TQUVTemporaryRecordManager::RecordIdOf(std::int64_t n) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(n)), static_cast<std::uint16_t>(n >> 32)};
}

void TQUVTemporaryRecordManager::EmptyRecords(std::int32_t /*sessionId*/) {
    if (journaling_ && !emptied_) {
        // Kept whole, so that the end of the transaction can bring it back.
        FlushWriteBuffer();
        emptied_ = std::make_unique<TState>();
        emptied_->MemoryBlock = std::move(MemoryBlock);
        emptied_->MemoryCount = MemoryCount;
        emptied_->MemoryCapacity = MemoryCapacity;
        emptied_->SpillStream = std::move(SpillStream);
        emptied_->RecordCount = RecordCount;
        emptied_->ChangeCounter = ChangeCounter;
    }
    MemoryBlock.free();
    SpillStream.reset();
    RecordCount = 0;
    ChangeCounter = 0;
    BufferedCount = 0;
    MemoryCount = 0;
    MemoryCapacity = 0;
}

bool TQUVTemporaryRecordManager::InsertRecord(std::int32_t /*sessionId*/, const void* record,
                                              TQUVRecordId& recordId) {
    try {
        const std::int64_t n = RecordCount;
        if (n >= kMaxRecordNumber) return false;
        if (MemoryCount >= MemoryCapacity && (MemoryOnly || MemoryCapacity < MemoryLimit)) {
            std::int64_t capacity = std::int64_t(MemoryCapacity) + GrowthStep;
            if (!MemoryOnly) capacity = std::min<std::int64_t>(capacity, MemoryLimit);
            capacity = std::min<std::int64_t>(capacity, INT32_MAX);
            MemoryBlock.resize(capacity * RecordSize);
            MemoryCapacity = static_cast<std::int32_t>(capacity);
        }
        if (MemoryCount < MemoryCapacity) {
            // Records below the limit are exactly records 0 .. MemoryCount - 1.
            std::memcpy(MemoryBlock.get() + std::int64_t(MemoryCount) * RecordSize, record,
                        static_cast<std::size_t>(RecordSize));
            ++MemoryCount;
        } else {
            if (!SpillStream) SpillStream = Storage.NewSpillFile();
            FlushWriteBuffer();
            std::memcpy(WriteBuffer.get() + std::int64_t(BufferedCount) * RecordSize, record,
                        static_cast<std::size_t>(RecordSize));
            ++BufferedCount;
        }
        recordId = RecordIdOf(n);
        RecordCount = n + 1;
        ++ChangeCounter;
        return true;
    } catch (...) {
        return false;
    }
}

void TQUVTemporaryRecordManager::FlushWriteBuffer() {
    if (BufferedCount <= 0) return;
    if (BufferedCount > WriteBufferRecords)
        throw EQUVException(10126, "Invalid record count = %d. Limit is %d", {BufferedCount, WriteBufferRecords});
    const std::int64_t position = (RecordCount - MemoryLimit - BufferedCount) * RecordSize;
    if (!SpillStream || SpillStream->Seek(position, rtl::TSeekOrigin::soBeginning) != position)
        throw EQUVException(10128, QUVStreamSeekMessage,
                            {position, SpillStream ? SpillStream->Position() : 0, SpillStream ? SpillStream->Size() : 0});
    const std::int32_t count = BufferedCount * RecordSize;
    if (SpillStream->Write(WriteBuffer.get(), count) != count) throw EQUVException(10125, "Error writing to stream");
    BufferedCount = 0;
}

void TQUVTemporaryRecordManager::ReadRecord(std::int64_t n, void* buffer) {
    if (n < 0 || n >= RecordCount) throw EQUVException(10127, "Error retreiving record");
    if (!MemoryOnly && n >= MemoryLimit) {
        FlushWriteBuffer();
        const std::int64_t position = (n - MemoryLimit) * RecordSize;
        if (!SpillStream || SpillStream->Seek(position, rtl::TSeekOrigin::soBeginning) != position)
            throw EQUVException(10129, QUVStreamSeekMessage,
                                {position, SpillStream ? SpillStream->Position() : 0, SpillStream ? SpillStream->Size() : 0});
        const std::int32_t got = SpillStream->Read(buffer, RecordSize);
        if (got != RecordSize)
            throw EQUVException(10130, QUVStreamReadMessage, {position, SpillStream->Size(), RecordSize, got});
        return;
    }
    if (n >= MemoryCount) throw EQUVException(10127, "Error retreiving record");
    std::memcpy(buffer, MemoryBlock.get() + n * RecordSize, static_cast<std::size_t>(RecordSize));
}

void TQUVTemporaryRecordManager::GetRecord(std::int32_t /*sessionId*/, TQUVNavigationRequest& request) {
    const std::int64_t count = RecordCount;
    if (count == 0) {
        request.Result = QUVRecordAfterLast;
        return;
    }
    std::int64_t n = 0;
    if (request.GoFirst) {
        if (request.Mode != QUVNavigateNext) {
            request.Result = request.Mode == QUVNavigatePrior ? QUVRecordBeforeFirst : QUVRecordMissing;
            return;
        }
        request.GoFirst = false;
    } else if (request.GoLast) {
        if (request.Mode != QUVNavigatePrior) {
            request.Result = request.Mode == QUVNavigateNext ? QUVRecordAfterLast : QUVRecordMissing;
            return;
        }
        n = count - 1;
        request.GoLast = false;
    } else {
        const std::int64_t current = RecordNumber(request.RecordId);
        switch (request.Mode) {
        case QUVNavigateCurrent:
            if (current >= count) {
                request.Result = QUVRecordMissing;
                return;
            }
            n = current;
            break;
        case QUVNavigateNext:
            if (current >= count - 1) {
                request.Result = QUVRecordAfterLast;
                return;
            }
            n = current + 1;
            break;
        case QUVNavigatePrior:
            if (current <= 0) {
                request.Result = QUVRecordBeforeFirst;
                return;
            }
            n = std::min(current - 1, count - 1);
            break;
        default: request.Result = QUVRecordMissing; return;
        }
    }
    if (request.Buffer) ReadRecord(n, request.Buffer);
    request.RecordId = RecordIdOf(n);
    request.Result = QUVRecordFound;
}

std::int32_t TQUVTemporaryRecordManager::CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) {
    const std::int64_t x = RecordNumber(a), y = RecordNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

std::int64_t TQUVTemporaryRecordManager::GetApproximateRecordNo(std::int32_t /*sessionId*/,
                                                                const TQUVRecordId& recordId) {
    const std::int64_t n = RecordNumber(recordId);
    return n < RecordCount ? n + 1 : -1;
}

void TQUVTemporaryRecordManager::StartJournal() {
    if (journaling_) return;
    journaling_ = true;
    journalCount_ = RecordCount;
    journalCounter_ = ChangeCounter;
    emptied_.reset();
}

void TQUVTemporaryRecordManager::CommitJournal() {
    journaling_ = false;
    emptied_.reset();
}

void TQUVTemporaryRecordManager::RollbackJournal() {
    journaling_ = false;
    std::int32_t highest = std::max(ChangeCounter, journalCounter_);
    if (emptied_) {
        MemoryBlock = std::move(emptied_->MemoryBlock);
        MemoryCount = emptied_->MemoryCount;
        MemoryCapacity = emptied_->MemoryCapacity;
        SpillStream = std::move(emptied_->SpillStream);
        RecordCount = emptied_->RecordCount;
        BufferedCount = 0;
        highest = std::max(highest, emptied_->ChangeCounter);
        emptied_.reset();
    }
    // Records are only ever appended: dropping the newest ones is enough.
    if (RecordCount > journalCount_) {
        const std::int64_t dropped = RecordCount - journalCount_;
        BufferedCount = static_cast<std::int32_t>(std::max<std::int64_t>(0, BufferedCount - dropped));
        MemoryCount = static_cast<std::int32_t>(std::min<std::int64_t>(MemoryCount, journalCount_));
        RecordCount = journalCount_;
    }
    ChangeCounter = highest == INT32_MAX ? 1 : highest + 1;
}

// ---- TQUVTemporaryPageManager -----------------------------------------------

TQUVTemporaryPageManager::TQUVTemporaryPageManager(bool memoryOnly, const TQUVTemporaryStorage& storage)
    : MemoryPageLimit(0), MemoryPages(std::make_unique<TQUVMemoryPageManager>()), MemoryOnly(memoryOnly),
      Storage(storage) {
    PageSize = QUVTemporaryPageSize;
    PageHeaderSize = 0;
    PageDataSize = QUVTemporaryPageSize;
    MemoryPageLimit = ClampToInt32(Storage.Budget() / QUVTemporaryPageSize);
}

TQUVTemporaryPageManager::~TQUVTemporaryPageManager() = default;

void TQUVTemporaryPageManager::CheckAllocated(std::int32_t pageNo, std::int32_t code) const {
    if (pageNo < 0 || pageNo >= UsedPages.BitCount() || !UsedPages.GetBit(pageNo))
        throw EQUVException(code, "Not released page is allocated");
}

void TQUVTemporaryPageManager::GrowUsedPages() {
    if (UsedPages.BitCount() < HighWater) UsedPages.SetSize(HighWater);
}

void TQUVTemporaryPageManager::AllocatePageNo(TQUVPage& page) {
    const std::int32_t h = HighWater;
    if (MemoryOnly || h < MemoryPageLimit) {
        MemoryPages->AllocatePageNo(page);
        if (page.PageNo >= HighWater) {
            HighWater = page.PageNo + 1;
            GrowUsedPages();
        }
        UsedPages.SetBit(page.PageNo, true);
        ++PageCount;
        return;
    }
    if (h == INT32_MAX) throw EQUVException(20064, "Invalid page number");
    if (!SpillStream) SpillStream = Storage.NewSpillFile();
    // The file grows by half again of what it needs, before anything changes here.
    const std::int64_t needed = std::int64_t(QUVTemporaryPageSize) * (std::int64_t(h) + 1);
    if (SpillStream->Size() < needed) SpillStream->SetSize(needed * 3 / 2);
    HighWater = h + 1;
    GrowUsedPages();
    UsedPages.SetBit(h, true);
    ++PageCount;
    page.PageNo = h;
    if (!page.Buffer || !page.OwnsBuffer) {
        page.Buffer = nullptr;
        page.AllocBuffer();
    }
}

void TQUVTemporaryPageManager::FreePageNo(std::int32_t pageNo) {
    UsedPages.SetBit(pageNo, false);
    --PageCount;
    if (IsMemoryPage(pageNo)) MemoryPages->FreePageNo(pageNo);
}

bool TQUVTemporaryPageManager::ReadPage(TQUVPage& page) {
    CheckAllocated(page.PageNo, 10396);
    if (IsMemoryPage(page.PageNo)) return MemoryPages->ReadPage(page);
    if (!SpillStream) throw EQUVException(30482, "Invalid pointer");
    if (!page.Buffer || !page.OwnsBuffer) {
        page.Buffer = nullptr;
        page.AllocBuffer();
    }
    SeekStreamChecked(*SpillStream, 20370, std::int64_t(page.PageNo) * QUVTemporaryPageSize);
    ReadStreamChecked(page.Buffer, QUVTemporaryPageSize, *SpillStream, 20371);
    return true;
}

void TQUVTemporaryPageManager::WritePage(TQUVPage& page) {
    CheckAllocated(page.PageNo, 10397);
    if (IsMemoryPage(page.PageNo)) {
        MemoryPages->WritePage(page);
        return;
    }
    if (!SpillStream) SpillStream = Storage.NewSpillFile();
    SeekStreamChecked(*SpillStream, 20372, std::int64_t(page.PageNo) * QUVTemporaryPageSize);
    WriteStreamChecked(page.Buffer, QUVTemporaryPageSize, *SpillStream, 20373);
}
