/*
 * Keeps the values of a table's BLOB fields on pages and holds the opened ones in a cache that
 * record buffers point into. A BLOB field of a memory record is a stored reference followed by a
 * 32-bit handle, and the handle finds the value in cache_. LoadBlob fills the cache from pages,
 * while SetBlobFromStream and SetBlobData put changed values there. Changes reach the pages in two
 * steps: WriteRecordBlobs stores the new values beside the old ones, then CompleteRecordBlobs
 * frees the old or RevertRecordBlobs the new. Small values share pages whose used space pageIndex_
 * tracks; the others go through TQUVLargeBlob.
 */
#include "QUVDiskBlobManager.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "QUVExcept.h"
#include "QUVPage.h"
#include "QUVRecordManager.h"
#include "QUVStreams.h"
#include "QUVTableData.h"
#include "QUVTypesRoutines.h"
#include "QUVStorageErrors.h"

namespace {

// The handle sits right behind the reference and exists in memory only, which is why a BLOB field
// takes 10 bytes in a memory record but 6 in a stored one.
constexpr std::int32_t HandleOffset = TQUVBlobReference::Size;
// Raw bytes move between a cached value and a stream in pieces of this size.
constexpr std::int64_t CopyChunk = 0x100000;

// The raw stream of a value opened for reading only: the cached bytes, shared.
class TSharedRawStream : public TQUVStream {
public:
    // A null pointer gives a stream of size 0, so Read returns before it would touch bytes_.
    explicit TSharedRawStream(std::shared_ptr<const TQUVMemoryHolder> bytes)
        : bytes_(std::move(bytes)), size_(bytes_ ? bytes_->size() : 0) {}

    // Hands out at most what is left: with 10 bytes remaining, a request for 64 returns 10 and the
    // next one 0.
    std::int32_t Read(void* buffer, std::int32_t count) override {
        if (position_ >= size_ || count < 1) return 0;
        const std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
        std::memcpy(buffer, bytes_->get() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return static_cast<std::int32_t>(n);
    }
    // Moves nothing: the checked routines report the failed write.
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    // The size is passed as a callback, so SeekTarget can ask for it when the origin needs it.
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
        position_ = SeekTarget(offset, origin, position_, [this] { return size_; });
        return position_;
    }
    void SetSize(std::int64_t) override {
        throw EQUVException(QUVErrLocalBLOBStreamSetSizeCannotWrite, "Cannot write to read only stream");
    }

private:
    // Shared ownership keeps the bytes alive for the stream even after the manager has dropped the
    // value from its cache.
    std::shared_ptr<const TQUVMemoryHolder> bytes_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

} // namespace

TQUVDiskBlobManager::TQUVDiskBlobManager(TQUVPageManager* pageManager, TQUVBaseRecordManager* recordManager,
                                         TQUVBaseFieldManager* fieldManager)
    : pageManager_(pageManager), recordManager_(recordManager), fieldManager_(fieldManager),
      pageIndex_(pageManager) {}

TQUVDiskBlobManager::~TQUVDiskBlobManager() = default;

// Values leave the cache through ReleaseBlob, which keeps a modified one unless forced, so a
// change neither stored nor discarded also raises this error.
void TQUVDiskBlobManager::CheckCacheReleased() const {
    if (!cache_.empty()) throw EQUVException(QUVErrDiskBlobManagerCheckCacheReleasedBlobCache, "Blob cache not released");
}

// The root of the page index is the only state read back here; the cache and the remembered small
// ids live in memory alone.
void TQUVDiskBlobManager::LoadMetadata(rtl::TStream& stream) { QUVLoadPageIndexRoot(pageIndex_, stream); }

void TQUVDiskBlobManager::SaveMetadata(rtl::TStream& stream) const { QUVSavePageIndexRoot(pageIndex_, stream); }

void TQUVDiskBlobManager::CreatePageIndex() { pageIndex_.CreateRoot(QUVDirectSessionId); }

// ---------------------------------------------------------------------------
// Fields of a memory record

std::int32_t TQUVDiskBlobManager::FieldOffset(std::int32_t fieldNo) const {
    // Offsets come from the field list, so CalculateFieldOffsets must have run for the layout the
    // record buffer really has.
    return fieldManager_->FieldDefs.GetItem(fieldNo).MemoryOffset;
}

bool TQUVDiskBlobManager::IsNull(const void* record, std::int32_t fieldNo) const {
    return QUVGetNullBit(fieldNo, record);
}

void TQUVDiskBlobManager::SetNull(void* record, std::int32_t fieldNo, bool null) const {
    QUVSetNullBit(null, fieldNo, record);
}

// Returns nullptr for a missing record, for handle 0 and for a handle the cache does not know, so
// callers need only one check. The pointer is good until the value is released.
TQUVCachedBlob* TQUVDiskBlobManager::CachedBlob(const void* record, std::int32_t fieldNo) const {
    if (!record) return nullptr;
    const std::uint32_t handle =
        rtl::LoadU32(record, static_cast<std::size_t>(FieldOffset(fieldNo)) + HandleOffset);
    if (handle == 0) return nullptr;
    const auto it = cache_.find(handle);
    return it == cache_.end() ? nullptr : it->second.get();
}

// Overwrites the field's handle without looking at the old one. Callers first release the cached
// value or make sure there is none, otherwise the earlier entry would stay in the cache with no
// record leading to it.
TQUVCachedBlob& TQUVDiskBlobManager::Attach(void* record, std::int32_t fieldNo, std::unique_ptr<TQUVCachedBlob> blob) {
    while (nextHandle_ == 0 || cache_.count(nextHandle_)) ++nextHandle_;
    // The loop above has skipped 0, which means "no value", and every handle still in use, so a
    // counter that has come round cannot hand out a live one.
    const std::uint32_t handle = nextHandle_++;
    TQUVCachedBlob& attached = *blob;
    cache_.emplace(handle, std::move(blob));
    rtl::StoreU32(record, static_cast<std::size_t>(FieldOffset(fieldNo)) + HandleOffset, handle);
    return attached;
}

// Drops the cached value and clears the handle; the stored reference is untouched, so the value
// can be loaded again. With `force` an unsaved change is lost.
void TQUVDiskBlobManager::ReleaseBlob(void* record, std::int32_t fieldNo, bool force) {
    if (!record) return;
    const std::size_t at = static_cast<std::size_t>(FieldOffset(fieldNo)) + HandleOffset;
    const std::uint32_t handle = rtl::LoadU32(record, at);
    const auto it = cache_.find(handle);
    if (handle == 0 || it == cache_.end()) return;
    // A modified value is the only copy of the change until WriteRecordBlobs stores it, so it
    // stays cached here.
    if (it->second->Modified && !force) return;
    const std::int64_t size = it->second->RawSize();
    // A buffer of at least one page's data, up to the limit, is kept as the single spare block,
    // which ReadBlob offers to the next large read. TakeUnshared guards the case where a read-only
    // stream still shares the bytes.
    if (size >= pageManager_->PageDataSize && size <= SpareBlockLimit)
        if (TQUVMemoryHolder block = it->second->Raw.TakeUnshared()) spare_ = std::move(block);
    cache_.erase(it);
    // Without this the record would carry a handle that a later Attach could give to another
    // value.
    rtl::StoreU32(record, at, 0);
}

// ---------------------------------------------------------------------------
// Stored values

void TQUVDiskBlobManager::ReadSmall(std::int32_t sessionId, TQUVCachedBlob& blob, const TQUVBlobReference& reference) {
    TQUVPageGuard page = TQUVPageGuard::Get(*pageManager_, sessionId, reference.PageNo, QUVPageTypeTableBlob, true);
    TQUVSmallBlobPage(page.get()).ReadBlob(blob, reference);
}

// Removes one entry from its shared page and schedules the page to be freed once it holds no
// other. The page guard ends with the inner block, before the page index is updated.
void TQUVDiskBlobManager::FreeSmall(std::int32_t sessionId, const TQUVBlobReference& reference) {
    std::int32_t entrySize = 0;
    {
        TQUVPageGuard page =
            TQUVPageGuard::Get(*pageManager_, sessionId, reference.PageNo, QUVPageTypeTableBlob, true);
        TQUVSmallBlobPage view(page.get());
        // The freed id is counted before it goes, so no later value takes it.
        NextSmallId(reference.PageNo, view);
        view.RemoveBlob(reference, entrySize);
        if (view.GetBlobCount() == 0) pageManager_->ScheduleFreePage(sessionId, reference.PageNo);
    }
    // entrySize was filled in by RemoveBlob, so the index is reduced by the size the page reports,
    // not by one worked out from the reference.
    pageIndex_.DecUsedSpace(sessionId, entrySize, reference.PageNo);
}

// Picks the id for the next value on a page and remembers it. Example: the page holds ids 0, 1 and
// 2, and FreeSmall removes id 2. Its call before the removal remembers 3; afterwards the page
// alone would give 2, but the remembered 3 wins.
std::uint16_t TQUVDiskBlobManager::NextSmallId(std::int32_t pageNo, const TQUVSmallBlobPage& page) {
    // Ids stay below 0x8000: they are read as signed 16-bit numbers.
    constexpr std::int32_t Wrap = 0x7FFF;
    std::int32_t next = std::max<std::int32_t>(page.GetBlobCount(), page.HighestBlobId() + 1);
    if (const auto found = nextSmallIds_.find(pageNo); found != nextSmallIds_.end())
        next = std::max<std::int32_t>(next, found->second);
    // The highest id given out is therefore 0x7FFE; the count then starts again at 0.
    if (next >= Wrap) next = 0;
    nextSmallIds_[pageNo] = static_cast<std::uint16_t>(next);
    return static_cast<std::uint16_t>(next);
}

// The reference's Id selects the form: one special id for large values, one for references that do
// not tell, and any other for an entry on a small-value page.
void TQUVDiskBlobManager::ReadBlob(std::int32_t sessionId, TQUVCachedBlob& blob, const TQUVBlobReference& reference) {
    if (reference.Id == QUVLargeBlobId) {
        TQUVLargeBlob::Read(*pageManager_, sessionId, reference.PageNo, blob, &spare_);
    } else if (reference.Id == QUVAmbiguousBlobId) {
        // Only files from elsewhere hold such references: the likelier form first.
        const bool large = TQUVLargeBlob::IsLikely(*pageManager_, sessionId, reference.PageNo);
        // An EQUVException from the first form leads to a try with the other; an error from the
        // second try goes to the caller.
        try {
            if (large) TQUVLargeBlob::Read(*pageManager_, sessionId, reference.PageNo, blob);
            else ReadSmall(sessionId, blob, reference);
        } catch (const EQUVException&) {
            if (large) ReadSmall(sessionId, blob, reference);
            else TQUVLargeBlob::Read(*pageManager_, sessionId, reference.PageNo, blob);
        }
    } else {
        ReadSmall(sessionId, blob, reference);
    }
}

// Stores the value as new and sets `reference` to its place; nothing already stored is freed. The
// raw size, not the plain size, decides between the small and the large form.
void TQUVDiskBlobManager::WriteBlob(std::int32_t sessionId, const TQUVCachedBlob& blob, TQUVBlobReference& reference) {
    const std::int64_t raw = blob.RawSize();
    if (!QUVIsSmallBlob(raw, pageManager_->PageDataSize)) {
        reference = TQUVLargeBlob::Write(*pageManager_, sessionId, blob);
        return;
    }
    // The entry's header counts as used space too. The same sum is used to find a page and later
    // to book the space, so the two must stay equal.
    const auto entrySize = static_cast<std::int32_t>(QUVBlobHeaderSize + raw);
    std::int32_t pageNo = -1;
    std::int32_t indexedSpace = 0;
    TQUVPageGuard page;
    if (pageIndex_.FindPageWithFreeSpace(sessionId, entrySize, pageNo)) {
        // The used space the index has on record goes to AddBlob together with the page; for a new
        // page it stays 0.
        indexedSpace = pageIndex_.GetPageUsedSpace(sessionId, pageNo);
        page = TQUVPageGuard::Get(*pageManager_, sessionId, pageNo, QUVPageTypeTableBlob, true);
    } else {
        page = TQUVPageGuard::New(*pageManager_, sessionId, QUVPageTypeTableBlob);
        pageNo = page->PageNo;
    }
    TQUVSmallBlobPage view(page.get());
    view.AddBlob(blob, indexedSpace, reference, NextSmallId(pageNo, view));
    // AddBlob sets the reference, so the next id follows the one really used rather than the one
    // proposed.
    nextSmallIds_[pageNo] = static_cast<std::uint16_t>(reference.Id + 1);
    // The page is given back before the index is changed, the same order as in FreeSmall.
    page.Release();
    pageIndex_.IncUsedSpace(sessionId, entrySize, pageNo);
}

// Clears `reference` only after the value has been freed; when freeing raises an exception the
// caller still has the old reference.
void TQUVDiskBlobManager::FreeBlob(std::int32_t sessionId, TQUVBlobReference& reference) {
    if (reference.Id == QUVLargeBlobId) {
        TQUVLargeBlob::Free(*pageManager_, sessionId, reference.PageNo);
    } else if (reference.Id == QUVAmbiguousBlobId) {
        // Both forms check the pages before freeing any, so a wrong guess frees nothing.
        const bool large = TQUVLargeBlob::IsLikely(*pageManager_, sessionId, reference.PageNo);
        try {
            if (large) TQUVLargeBlob::Free(*pageManager_, sessionId, reference.PageNo);
            else FreeSmall(sessionId, reference);
        } catch (const EQUVException&) {
            if (large) FreeSmall(sessionId, reference);
            else TQUVLargeBlob::Free(*pageManager_, sessionId, reference.PageNo);
        }
    } else {
        FreeSmall(sessionId, reference);
    }
    reference = TQUVBlobReference::None();
}

// Walks all records the session can read and frees their values, then clears the page index. Only
// the local buffer gets the emptied references; the stored records are not rewritten here.
void TQUVDiskBlobManager::FreeAllBlobs(std::int32_t sessionId) {
    if (!fieldManager_->HasBlobFields()) return;
    TQUVMemoryHolder buffer(fieldManager_->FieldDefs.GetMemoryRecordSize(), true);
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateNext;
    request.IndexId = -1;
    request.GoFirst = true;
    request.Buffer = buffer.get();
    for (recordManager_->GetRecord(sessionId, request); request.Result == QUVRecordFound;
         recordManager_->GetRecord(sessionId, request))
        FreeRecordBlobs(sessionId, buffer.get());
    pageIndex_.Clear(sessionId);
}

// Needs the records to be readable still, because FreeAllBlobs finds the values through them. The
// index is dropped last, since freeing small values updates it.
void TQUVDiskBlobManager::DropStorage(std::int32_t sessionId) {
    if (!fieldManager_->HasBlobFields()) return;
    FreeAllBlobs(sessionId);
    pageIndex_.Drop(sessionId);
}

// ---------------------------------------------------------------------------
// Values of record buffers

void TQUVDiskBlobManager::LoadBlob(std::int32_t sessionId, void* record, std::int32_t fieldNo) {
    // A cached value wins over the stored one, so a change not yet written is not replaced by the
    // old value.
    if (CachedBlob(record, fieldNo)) return;
    const TQUVBlobReference reference =
        TQUVBlobReference::Load(static_cast<std::uint8_t*>(record) + FieldOffset(fieldNo));
    // Without a stored value nothing is attached and no error is raised; LoadForRead and
    // GetBlobData detect that case themselves.
    if (!reference.IsStored()) return;
    // Read into a local value first: if reading fails, the record has no handle to a half-filled
    // one.
    auto blob = std::make_unique<TQUVCachedBlob>();
    ReadBlob(sessionId, *blob, reference);
    Attach(record, fieldNo, std::move(blob));
}

void TQUVDiskBlobManager::StoreRecordBlobs(std::int32_t sessionId, void* record) {
    TQUVPendingBlobs pending;
    WriteRecordBlobs(sessionId, record, pending);
    CompleteRecordBlobs(sessionId, record, pending);
}

// Writes each modified value of the record, puts the new references into the buffer and lists old
// and new in `pending`. Old values stay stored, so a caller can save the record before choosing
// CompleteRecordBlobs or RevertRecordBlobs. After an exception the buffer holds its old references
// again.
void TQUVDiskBlobManager::WriteRecordBlobs(std::int32_t sessionId, void* record, TQUVPendingBlobs& pending) {
    pending.Fields.clear();
    const TQUVFieldDefs& defs = fieldManager_->FieldDefs;
    const std::int32_t firstBlob = fieldManager_->FirstBlobField();
    if (firstBlob < 0) return;
    try {
        for (std::int32_t i = firstBlob; i < defs.GetCount(); ++i) {
            if (!defs.GetItem(i).IsBlob()) continue;
            const TQUVCachedBlob* blob = CachedBlob(record, i);
            if (!blob || !blob->Modified) continue;
            std::uint8_t* field = static_cast<std::uint8_t*>(record) + FieldOffset(i);
            // Three cases follow. A value that replaces a stored one gets a new reference; an
            // emptied one gets None, so completing frees the old value; an empty one that was
            // never stored keeps the reference it had.
            const TQUVBlobReference old = TQUVBlobReference::Load(field);
            // An emptied value stores nothing: no reference where there was a value.
            TQUVBlobReference now = old.IsStored() ? TQUVBlobReference::None() : old;
            if (blob->PlainSize > 0) WriteBlob(sessionId, *blob, now);
            pending.Fields.push_back({i, old, now});
            now.Store(field);
        }
    } catch (...) {
        RevertRecordBlobs(sessionId, record, pending);
        pending.Fields.clear();
        throw;
    }
}

// Call it once the new references are to stay, because the old values cannot be brought back
// afterwards.
void TQUVDiskBlobManager::CompleteRecordBlobs(std::int32_t sessionId, void* record, const TQUVPendingBlobs& pending) {
    for (const TQUVPendingBlobs::Field& f : pending.Fields) {
        if (f.Old.IsStored() && !(f.Old == f.New)) {
            TQUVBlobReference old = f.Old;
            FreeBlob(sessionId, old);
        }
        // The flag must go first: ReleaseBlob without force would otherwise keep the value in the
        // cache.
        if (TQUVCachedBlob* blob = CachedBlob(record, f.FieldNo)) blob->Modified = false;
        ReleaseBlob(record, f.FieldNo, false);
    }
}

// Frees the newly written values and puts the old references back. Modified stays set, so the
// changed values remain cached and a later WriteRecordBlobs writes them again.
void TQUVDiskBlobManager::RevertRecordBlobs(std::int32_t sessionId, void* record, const TQUVPendingBlobs& pending) {
    for (const TQUVPendingBlobs::Field& f : pending.Fields) {
        if (f.New.IsStored() && !(f.New == f.Old)) {
            TQUVBlobReference written = f.New;
            try {
                FreeBlob(sessionId, written);
            } catch (const rtl::Exception&) {
                // Its pages stay allocated; the record keeps its old value either way.
            }
        }
        f.Old.Store(static_cast<std::uint8_t*>(record) + FieldOffset(f.FieldNo));
    }
}

// Frees the stored values of one record, skipping null fields. The emptied reference goes back
// into the buffer, so a second call on the same buffer frees nothing twice.
void TQUVDiskBlobManager::FreeRecordBlobs(std::int32_t sessionId, void* record) {
    const TQUVFieldDefs& defs = fieldManager_->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!defs.GetItem(i).IsBlob() || IsNull(record, i)) continue;
        std::uint8_t* field = static_cast<std::uint8_t*>(record) + FieldOffset(i);
        TQUVBlobReference reference = TQUVBlobReference::Load(field);
        if (reference.IsStored()) {
            FreeBlob(sessionId, reference);
            reference.Store(field);
        }
        // With the flag cleared, WriteRecordBlobs will not store the value again and an unforced
        // ReleaseBlob can drop it.
        if (TQUVCachedBlob* blob = CachedBlob(record, i)) blob->Modified = false;
    }
}

// Returns nullptr for a null field only, with the descriptor set to zero. A field that is not null
// but has neither a cached nor a stored value raises an error.
const TQUVCachedBlob* TQUVDiskBlobManager::LoadForRead(std::int32_t sessionId, void* record,
                                                       TQUVBlobDescriptor& descriptor, std::int32_t fieldNo) {
    descriptor.BlockCount = 0;
    descriptor.PlainSize = 0;
    if (IsNull(record, fieldNo)) return nullptr;
    LoadBlob(sessionId, record, fieldNo);
    const TQUVCachedBlob* blob = CachedBlob(record, fieldNo);
    if (!blob) throw EQUVException(QUVErrDiskBlobManagerOpenBlobForReadCannotRead, "Cannot read BLOB field value");
    return blob;
}

void TQUVDiskBlobManager::OpenBlobForRead(std::int32_t sessionId, void* record, TQUVStream& raw,
                                          TQUVBlobDescriptor& descriptor, std::int32_t fieldNo) {
    const TQUVCachedBlob* blob = LoadForRead(sessionId, record, descriptor, fieldNo);
    if (!blob) return;
    const std::int64_t size = blob->RawSize();
    // The stream routines take a 32-bit count, so the copy goes in pieces: 2,500,000 bytes move as
    // 1,048,576 twice and then 402,848.
    for (std::int64_t done = 0; done < size;) {
        const auto piece = static_cast<std::int32_t>(std::min(size - done, CopyChunk));
        WriteStreamChecked(blob->Raw.get() + done, piece, raw, QUVErrDiskBlobManagerOpenBlobForReadWriteRaw);
        done += piece;
    }
    // Filled in last, so a failed write leaves the descriptor at zero.
    descriptor.BlockCount = blob->BlockCount;
    descriptor.PlainSize = blob->PlainSize;
}

std::unique_ptr<TQUVStream> TQUVDiskBlobManager::OpenBlobForReadOnly(std::int32_t sessionId, void* record,
                                                                     TQUVBlobDescriptor& descriptor,
                                                                     std::int32_t fieldNo) {
    const TQUVCachedBlob* blob = LoadForRead(sessionId, record, descriptor, fieldNo);
    if (!blob) return std::make_unique<TSharedRawStream>(nullptr);
    descriptor.BlockCount = blob->BlockCount;
    descriptor.PlainSize = blob->PlainSize;
    // No bytes are copied: the stream shares the cached buffer and can outlive the cached value.
    return std::make_unique<TSharedRawStream>(blob->Raw.Share());
}

// Replaces the cached value with the raw bytes behind `compressed`. The field's stored reference
// stays as it is, which lets WriteRecordBlobs find the old value later.
void TQUVDiskBlobManager::SetBlobFromStream(void* record, std::int32_t fieldNo, TQUVStream& blobStream,
                                            const TQUVCompressedBLOBStream& compressed) {
    if (!blobStream.Modified) return;
    // Forced, because an earlier change that was never stored is replaced as well.
    ReleaseBlob(record, fieldNo, true);
    auto blob = std::make_unique<TQUVCachedBlob>();
    blob->BlockCount = static_cast<std::int32_t>(compressed.Descriptor().BlockCount);
    blob->PlainSize = compressed.Descriptor().PlainSize;
    blob->Modified = true;
    TQUVStream& raw = compressed.RawStream();
    const std::int64_t size = raw.Size();
    if (size > 0) {
        blob->Raw = TQUVMemoryHolder(size);
        // The whole raw stream is copied from its start, then its position is put back for the
        // caller.
        const std::int64_t position = raw.Position();
        SeekStreamChecked(raw, QUVErrDiskBlobManagerOpenBlobForReadWriteRaw, 0);
        for (std::int64_t done = 0; done < size;) {
            const auto piece = static_cast<std::int32_t>(std::min(size - done, CopyChunk));
            ReadStreamChecked(blob->Raw.get() + done, piece, raw, QUVErrDiskBlobManagerOpenBlobForReadWriteRaw);
            done += piece;
        }
        raw.SetPosition(position);
    }
    Attach(record, fieldNo, std::move(blob));
    // The size of the plain stream decides: an empty value makes the field null.
    SetNull(record, fieldNo, blobStream.Size() == 0);
}

// `raw` points into the cache, not to a copy, so it is valid only until the value is released or
// replaced. A null field gives nullptr and zeroed data.
void TQUVDiskBlobManager::GetBlobData(std::int32_t sessionId, void* record, const std::uint8_t*& raw,
                                      TQUVBlobDataRecord& data, std::int32_t fieldNo) {
    raw = nullptr;
    data = {};
    if (IsNull(record, fieldNo)) return;
    LoadBlob(sessionId, record, fieldNo);
    const TQUVCachedBlob* blob = CachedBlob(record, fieldNo);
    if (!blob) throw EQUVException(QUVErrDiskBlobManagerGetBlobDataCannotRead, "Cannot read BLOB field value");
    data = {blob->BlockCount, blob->PlainSize, blob->RawSize()};
    raw = blob->Raw.get();
}

// Counterpart of GetBlobData: copies RawSize bytes, so the caller keeps its buffer. `raw` is not
// read when RawSize is 0, and the field then becomes null.
void TQUVDiskBlobManager::SetBlobData(void* record, const void* raw, const TQUVBlobDataRecord& data, std::int32_t fieldNo) {
    ReleaseBlob(record, fieldNo, true);
    auto blob = std::make_unique<TQUVCachedBlob>();
    blob->BlockCount = data.BlockCount;
    blob->PlainSize = data.PlainSize;
    blob->Modified = true;
    if (data.RawSize > 0) {
        blob->Raw = TQUVMemoryHolder(data.RawSize);
        std::memcpy(blob->Raw.get(), raw, static_cast<std::size_t>(data.RawSize));
    }
    Attach(record, fieldNo, std::move(blob));
    SetNull(record, fieldNo, data.RawSize == 0);
}
