// BLOB values of disk tables: where their compressed bytes live in the file,
// and the cache of values read or changed through a record buffer.
//
// A stored BLOB value is the compressed block chain of its stream (the raw
// bytes, R of them). All BLOB pages have type 11; D is the page data size and
// offsets are in the data area. Every value starts with a 22-byte header:
//   int16 id | int32 block count | int64 raw size R | int64 plain size
// A value with R + 24 < D is an entry on a small BLOB page, shared with other
// values of the table:
//   uint16 n | entry 0 | entry 1 | ...   (entry = header + R raw bytes, packed)
// Any other value is a large BLOB with pages of its own. Its first page holds
//   header | int32 page-list page | uint16 page-list offset | int32 page-list
//   count | raw bytes from offset 32
// further data pages hold D raw bytes each, and the page list (one int32 per
// data page, first page included) follows the last raw byte, or starts a new
// page when the last data page is full; list pages are chained through the
// page header's next-page field.
//
// A record refers to a value by page number and id (-1: large). The id 255 is
// also read as a possible large BLOB, so small entries are never given it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "QUVBTree.h"
#include "QUVCompressedBLOBStream.h"
#include "QUVMemory.h"
#include "QUVStorageErrors.h"

class TQUVBaseFieldManager;
class TQUVBaseRecordManager;
class TQUVPage;
class TQUVPageManager;
class TQUVStream;
struct TQUVBlobDataRecord;

inline constexpr std::int32_t QUVBlobHeaderSize = 22;
inline constexpr std::int32_t QUVLargeBlobDataOffset = 32;
inline constexpr std::int16_t QUVLargeBlobId = -1;
// An id that may name a large BLOB as well as a small entry.
inline constexpr std::int16_t QUVAmbiguousBlobId = 255;

struct TQUVBlobHeader {
    std::int16_t Id = 0;
    std::int32_t BlockCount = 0;
    std::int64_t RawSize = 0;
    std::int64_t PlainSize = 0;

    static TQUVBlobHeader Load(const std::uint8_t* bytes);
    void Store(std::uint8_t* bytes) const;
};

// Stored in the record (6 bytes): int32 page, int16 id.
struct TQUVBlobReference {
    static constexpr std::int32_t Size = 6;

    std::int32_t PageNo = 0;
    std::int16_t Id = 0;

    static TQUVBlobReference Load(const void* bytes);
    void Store(void* bytes) const;
    // Page 0 and -1 name no stored value.
    bool IsStored() const { return PageNo != 0 && PageNo != -1; }
    static TQUVBlobReference None() { return {-1, -1}; }
    bool operator==(const TQUVBlobReference&) const = default;
};

// The raw bytes of a cached value, filled as they are set and never changed
// after. A stream that
// reads the value shares them, so they outlive the value's release from the
// cache while the stream is open.
class TQUVBlobBytes {
public:
    TQUVBlobBytes() = default;
    TQUVBlobBytes(TQUVMemoryHolder&& block)
        : block_(block ? std::make_shared<TQUVMemoryHolder>(std::move(block)) : nullptr) {}

    std::uint8_t* get() const { return block_ ? block_->get() : nullptr; }
    std::int64_t size() const { return block_ ? block_->size() : 0; }
    explicit operator bool() const { return block_ != nullptr; }
    std::shared_ptr<const TQUVMemoryHolder> Share() const { return block_; }
    // The block itself when no stream shares it any more (these bytes are
    // left empty), else none.
    TQUVMemoryHolder TakeUnshared() {
        TQUVMemoryHolder taken;
        if (block_ && block_.use_count() == 1) taken = std::move(*block_);
        if (taken) block_.reset();
        return taken;
    }

private:
    std::shared_ptr<TQUVMemoryHolder> block_;
};

// A value read from storage or set by the layers above and not yet stored.
struct TQUVCachedBlob {
    std::int32_t BlockCount = 0;
    std::int64_t PlainSize = 0;
    bool Modified = false;
    TQUVBlobBytes Raw;  // exactly the raw bytes; empty when there are none

    std::int64_t RawSize() const { return Raw.size(); }
};

// Small BLOB entries go where R + 24 < D.
inline bool QUVIsSmallBlob(std::int64_t rawSize, std::int32_t pageDataSize) {
    return rawSize + 24 < pageDataSize;
}

// A view over one cached small BLOB page. Entry sizes come from the file, so
// every walk checks them against the data area (damage raises 20162 when
// reading, 20171 when changing the page).
class TQUVSmallBlobPage {
public:
    explicit TQUVSmallBlobPage(TQUVPage* page) : page_(page) {}

    std::uint16_t GetBlobCount() const;
    void SetBlobCount(std::uint16_t count);
    // Offset of entry k (k may equal the count: the end of the last entry).
    std::int32_t GetEntry(std::int32_t k, std::int32_t damageCode) const;
    std::int32_t GetEntryData(std::int32_t k) const { return GetEntry(k, QUVErrDiskBlobManagerOpenBlobForReadCannotRead) + QUVBlobHeaderSize; }
    // The id for a new entry: from `from` (by default the entry count)
    // upwards, the first that no entry has, never 255; 20172 where 0xFFFF
    // would follow.
    std::int16_t NewBlobId() const { return NewBlobId(GetBlobCount()); }
    std::int16_t NewBlobId(std::uint16_t from) const;
    // The highest id an entry has, -1 for none.
    std::int32_t HighestBlobId() const;
    // Appends an entry, its id looked for from `firstId` (by default the
    // entry count); 20290 when it does not fit (`indexedSpace`, the space
    // the page index counts for the page, only goes into the message).
    void AddBlob(const TQUVCachedBlob& blob, std::int32_t indexedSpace, TQUVBlobReference& reference,
                 std::int32_t firstId = -1);
    // Removes the entry and moves the later ones down; 20171 when missing.
    void RemoveBlob(const TQUVBlobReference& reference, std::int32_t& entrySize);
    // Fills `blob` from the entry (modified cleared); 20171 when missing.
    void ReadBlob(TQUVCachedBlob& blob, const TQUVBlobReference& reference) const;
    // The entry of that id, or -1.
    std::int32_t FindEntry(std::int16_t id, std::int32_t damageCode) const;

private:
    std::uint8_t* Data() const;
    std::int32_t DataSize() const;

    TQUVPage* page_;
};

// The pages of one large BLOB, checked against the file before anything
// trusts them: every page within the file, no page twice, and as many data
// pages as the raw size needs.
struct TQUVLargeBlobPages {
    TQUVBlobHeader Header;
    std::vector<std::int32_t> DataPages;  // in the order of the raw bytes
    std::vector<std::int32_t> ListPages;  // the pages that hold the page list
};

class TQUVLargeBlob {
public:
    // Writes the raw bytes on new pages of the session; the reference names
    // the first page, id -1.
    static TQUVBlobReference Write(TQUVPageManager& pages, std::int32_t sessionId, const TQUVCachedBlob& blob);
    // Reads and checks the header, locator and page list of the value at `firstPage`.
    static TQUVLargeBlobPages ReadPages(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage);
    // `spare`, when it is exactly the raw size, becomes the value's block
    // (every byte of it overwritten) instead of a new one.
    static void Read(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage, TQUVCachedBlob& blob,
                     TQUVMemoryHolder* spare = nullptr);
    // Schedules every page of the value to be freed at commit.
    static void Free(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage);
    // Whether the page reads as the first page of a large BLOB: with c the
    // page-list count and R the raw size, (c - 2) * D < R < c * D.
    static bool IsLikely(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t pageNo);
};

// BLOB values of one record written ahead of the record change they belong
// to: per field the reference the record held before and the one it holds now.
struct TQUVPendingBlobs {
    struct Field {
        std::int32_t FieldNo;
        TQUVBlobReference Old;
        TQUVBlobReference New;
    };
    std::vector<Field> Fields;
};

// The BLOB manager of one disk table. In a memory record a BLOB field holds
// the 6-byte reference and a 32-bit handle of the field's cached value; a
// handle counts only while the cache holds it, any other value reads as none.
class TQUVDiskBlobManager {
public:
    TQUVDiskBlobManager(TQUVPageManager* pageManager, TQUVBaseRecordManager* recordManager,
                        TQUVBaseFieldManager* fieldManager);
    // Frees every cached value; the owner checks with CheckCacheReleased first.
    ~TQUVDiskBlobManager();
    TQUVDiskBlobManager(const TQUVDiskBlobManager&) = delete;
    TQUVDiskBlobManager& operator=(const TQUVDiskBlobManager&) = delete;

    // 20150 while a cached value is left.
    void CheckCacheReleased() const;
    // The root page of the BLOB-page index, as one int32 of the table's metadata.
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    void CreatePageIndex();
    // Frees every stored value of the table (record by record) and empties
    // the page index; nothing for a table without BLOB fields.
    void FreeAllBlobs(std::int32_t sessionId);
    void DropStorage(std::int32_t sessionId);

    void ReadBlob(std::int32_t sessionId, TQUVCachedBlob& blob, const TQUVBlobReference& reference);
    // Stores the raw bytes as a new small entry or large BLOB.
    void WriteBlob(std::int32_t sessionId, const TQUVCachedBlob& blob, TQUVBlobReference& reference);
    // The reference becomes (-1, -1).
    void FreeBlob(std::int32_t sessionId, TQUVBlobReference& reference);

    // Reads the field's stored value into a cached one, unless it has one.
    void LoadBlob(std::int32_t sessionId, void* record, std::int32_t fieldNo);
    // Stores every modified cached value of the record (freeing the value it
    // replaces) and writes the new references into the record.
    void StoreRecordBlobs(std::int32_t sessionId, void* record);
    // StoreRecordBlobs in two steps around the record change: the new values
    // are written and referenced first, and the values they replace are
    // freed (and the cache released) only once the change has succeeded;
    // reverting frees the new values and puts the old references back, the
    // cached values staying modified.
    void WriteRecordBlobs(std::int32_t sessionId, void* record, TQUVPendingBlobs& pending);
    void CompleteRecordBlobs(std::int32_t sessionId, void* record, const TQUVPendingBlobs& pending);
    void RevertRecordBlobs(std::int32_t sessionId, void* record, const TQUVPendingBlobs& pending);
    // Frees the stored values of a record that is being deleted.
    void FreeRecordBlobs(std::int32_t sessionId, void* record);
    // The field's raw bytes into `raw` and its counts into the descriptor;
    // a Null field leaves both empty.
    void OpenBlobForRead(std::int32_t sessionId, void* record, TQUVStream& raw, TQUVBlobDescriptor& descriptor,
                         std::int32_t fieldNo);
    // As OpenBlobForRead, for a stream that only reads: the raw stream it
    // returns reads the cached bytes in place, sharing them, and refuses changes.
    std::unique_ptr<TQUVStream> OpenBlobForReadOnly(std::int32_t sessionId, void* record,
                                                    TQUVBlobDescriptor& descriptor, std::int32_t fieldNo);
    // Takes the value written through a BLOB stream, when the stream was
    // changed: counts from the compressed stream, bytes from its raw stream.
    void SetBlobFromStream(void* record, std::int32_t fieldNo, TQUVStream& blobStream,
                           const TQUVCompressedBLOBStream& compressed);
    // Drops the field's cached value; a modified one only with `force`.
    void ReleaseBlob(void* record, std::int32_t fieldNo, bool force);
    // The stored form of the field's value; `raw` stays the cache's.
    void GetBlobData(std::int32_t sessionId, void* record, const std::uint8_t*& raw, TQUVBlobDataRecord& data,
                     std::int32_t fieldNo);
    void SetBlobData(void* record, const void* raw, const TQUVBlobDataRecord& data, std::int32_t fieldNo);

    // The field's cached value, or none.
    TQUVCachedBlob* CachedBlob(const void* record, std::int32_t fieldNo) const;
    std::int32_t CachedBlobCount() const { return static_cast<std::int32_t>(cache_.size()); }
    TQUVBTreeBlobPageIndex& PageIndex() { return pageIndex_; }

private:
    // Offset of the field's reference in a memory record; the handle follows it.
    std::int32_t FieldOffset(std::int32_t fieldNo) const;
    bool IsNull(const void* record, std::int32_t fieldNo) const;
    void SetNull(void* record, std::int32_t fieldNo, bool null) const;
    // The field's value loaded into the cache for reading, with the
    // descriptor's counts cleared; nullptr for a Null field.
    const TQUVCachedBlob* LoadForRead(std::int32_t sessionId, void* record, TQUVBlobDescriptor& descriptor,
                                      std::int32_t fieldNo);
    // Takes the value into the cache and puts its handle into the record.
    TQUVCachedBlob& Attach(void* record, std::int32_t fieldNo, std::unique_ptr<TQUVCachedBlob> blob);
    void ReadSmall(std::int32_t sessionId, TQUVCachedBlob& blob, const TQUVBlobReference& reference);
    void FreeSmall(std::int32_t sessionId, const TQUVBlobReference& reference);
    // The id a new entry of the small BLOB page is looked for from, once
    // the page's ids are taken into account. Ids go up on each page for as
    // long as the table is open, so an entry freed in a transaction never
    // lends its id to a value written after it: a record whose change a
    // failing disk kept from the file then refers to no value, rather than
    // to another record's (the file's pages are written in place).
    std::uint16_t NextSmallId(std::int32_t pageNo, const TQUVSmallBlobPage& page);

    TQUVPageManager* pageManager_;
    TQUVBaseRecordManager* recordManager_;
    TQUVBaseFieldManager* fieldManager_;
    TQUVBTreeBlobPageIndex pageIndex_;
    std::unordered_map<std::uint32_t, std::unique_ptr<TQUVCachedBlob>> cache_;
    std::uint32_t nextHandle_ = 1;
    // The block of the last large value released unshared (at most
    // SpareBlockLimit bytes), for the next large read of that raw size: a
    // value read again and again (one BLOB field over and over) reuses it
    // instead of making and freeing a block per read, which the allocator
    // may hand back to the system and fault in afresh each time.
    static constexpr std::int64_t SpareBlockLimit = 4 << 20;
    TQUVMemoryHolder spare_;
    // Per small BLOB page: the id new entries are looked for from (NextSmallId).
    std::unordered_map<std::int32_t, std::uint16_t> nextSmallIds_;
};
