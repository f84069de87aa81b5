// Stored forms of BLOB values: small BLOB pages and large BLOB page chains.
#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "QUVAssert.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVPage.h"
#include "QUVStorageErrors.h"

namespace {

// The locator directly follows the 22-byte header on a large BLOB's first page and fills bytes 22
// to 31 (int32, uint16, int32), which is why raw bytes start at 32 there. Write stores it last,
// once it knows where the page list began; ReadPages checks it before following it, and Read and
// Free go through ReadPages.
constexpr std::int32_t LocatorPageOffset = 22;
constexpr std::int32_t LocatorOffsetOffset = 26;
constexpr std::int32_t LocatorCountOffset = 28;

// The Offset in the message is the position the caller has at hand: GetEntry passes the entry
// number when k is out of range and a byte offset when an entry's size is wrong.
[[noreturn]] void RaiseDamaged(std::int32_t code, std::int32_t pageNo, std::int64_t offset) {
    throw EQUVException(code, "Blob page is damaged. PageNo=%d, Offset=%d", {pageNo, offset});
}

// Data pages a raw size of `rawSize` bytes takes as a large BLOB.
std::int64_t LargeBlobPageCount(std::int64_t rawSize, std::int32_t dataSize) {
    // With D = 4000 the first page holds 3968 raw bytes, so 3968 gives 1 page, 3969 and 7968 give
    // 2, and 7969 gives 3.
    const std::int64_t onFirst = dataSize - QUVLargeBlobDataOffset;
    if (rawSize <= onFirst) return 1;
    return 1 + (rawSize - onFirst + dataSize - 1) / dataSize;
}

// Pages the page list of `dataPages` entries adds when it starts `offset`
// bytes into the last data page (at D or beyond: on a page of its own).
std::int64_t LargeBlobListPageCount(std::int64_t dataPages, std::int64_t offset, std::int32_t dataSize) {
    std::int64_t added = 0;
    if (offset >= dataSize) {
        added = 1;
        offset = 0;
    }
    for (std::int64_t left = dataPages;;) {
        // Fewer than 4 bytes before the page end hold no entry, the same rule the loops in Write
        // and ReadPages follow. With D = 4000, 1500 entries from offset 3990: 2 fit there, 1000 on
        // the first added page and 498 on the second, so 2 pages are added.
        left -= std::min(left, offset + 4 <= dataSize ? (dataSize - offset) / 4 : 0);
        if (left == 0) return added;
        ++added;
        offset = 0;
    }
}

// The page numbers of a new large BLOB, taken from the store in one go
// where it can; numbers left unused when the write fails go back.
class TNewBlobPages {
public:
    TNewBlobPages(TQUVPageManager& pages, std::int32_t sessionId) : pages_(pages), sessionId_(sessionId) {}
    TNewBlobPages(const TNewBlobPages&) = delete;
    TNewBlobPages& operator=(const TNewBlobPages&) = delete;
    // After a complete Write, next_ has reached the end and nothing is given back. When Write is
    // left by an exception, this runs during unwinding, so a second exception must not get out.
    ~TNewBlobPages() {
        for (; next_ < numbers_.size(); ++next_) {
            try {
                pages_.FreeUnwrittenPageNo(numbers_[next_]);
            } catch (const rtl::Exception&) {
                // The page stays marked used: a leak that repair reclaims.
            }
        }
    }

    void Reserve(std::int64_t count) {
        // With no numbers reserved, New asks for a fresh page each time and AllTaken holds
        // trivially, so Write needs no separate path.
        if (!pages_.AllocatePageNos(static_cast<std::int32_t>(count), numbers_)) numbers_.clear();
    }
    bool AllTaken() const { return next_ == numbers_.size(); }
    TQUVPageGuard New() {
        if (next_ == numbers_.size()) return TQUVPageGuard::New(pages_, sessionId_, QUVPageTypeTableBlob);
        // The number counts as taken before the guard is made; from then on the destructor leaves
        // it alone.
        return TQUVPageGuard::New(pages_, sessionId_, QUVPageTypeTableBlob, numbers_[next_++]);
    }

private:
    TQUVPageManager& pages_;
    std::int32_t sessionId_;
    std::vector<std::int32_t> numbers_;
    // Numbers before this index have been handed out; those from it on still belong to this
    // object.
    std::size_t next_ = 0;
};

} // namespace

TQUVBlobHeader TQUVBlobHeader::Load(const std::uint8_t* bytes) {
    // Nothing is checked here, so a caller must validate RawSize before using it as a length.
    // GetEntry and RemoveBlob read the raw size directly at offset 6, so a change of this layout
    // must reach them too.
    return {rtl::LoadI16(bytes, 0), rtl::LoadI32(bytes, 2), rtl::LoadI64(bytes, 6), rtl::LoadI64(bytes, 14)};
}

void TQUVBlobHeader::Store(std::uint8_t* bytes) const {
    rtl::StoreI16(bytes, 0, Id);
    rtl::StoreI32(bytes, 2, BlockCount);
    rtl::StoreI64(bytes, 6, RawSize);
    rtl::StoreI64(bytes, 14, PlainSize);
}

TQUVBlobReference TQUVBlobReference::Load(const void* bytes) { return {rtl::LoadI32(bytes, 0), rtl::LoadI16(bytes, 4)}; }

void TQUVBlobReference::Store(void* bytes) const {
    rtl::StoreI32(bytes, 0, PageNo);
    rtl::StoreI16(bytes, 4, Id);
}

// ---------------------------------------------------------------------------
// TQUVSmallBlobPage

std::uint8_t* TQUVSmallBlobPage::Data() const { return page_->GetData(); }
std::int32_t TQUVSmallBlobPage::DataSize() const { return page_->GetDataSize(); }

std::uint16_t TQUVSmallBlobPage::GetBlobCount() const { return rtl::LoadU16(Data(), 0); }

// AddBlob and RemoveBlob change the data bytes directly and rely on this call, made last, to mark
// the page dirty.
void TQUVSmallBlobPage::SetBlobCount(std::uint16_t count) {
    rtl::StoreU16(Data(), 0, count);
    page_->Dirty = true;
}

// The page has no offset table, so the position is found by adding up the sizes of the entries
// before k. With raw sizes 100 and 50, entry 0 is at 2, entry 1 at 2 + 122 = 124, and the end at
// 124 + 72 = 196.
std::int32_t TQUVSmallBlobPage::GetEntry(std::int32_t k, std::int32_t damageCode) const {
    if (k < 0 || k > GetBlobCount()) RaiseDamaged(damageCode, page_->PageNo, k);
    const std::int32_t d = DataSize();
    std::int32_t offset = 2;
    for (std::int32_t i = 0; i < k; ++i) {
        // The whole header must lie in the data area before its size field is read.
        if (offset > d - QUVBlobHeaderSize) RaiseDamaged(damageCode, page_->PageNo, offset);
        const std::int64_t raw = rtl::LoadI64(Data(), static_cast<std::size_t>(offset) + 6);
        // Comparing in 64 bits before the cast below keeps a huge size from being cut to a
        // plausible one, and keeps the offset from passing D.
        if (raw < 0 || raw > d - offset - QUVBlobHeaderSize) RaiseDamaged(damageCode, page_->PageNo, offset);
        offset += QUVBlobHeaderSize + static_cast<std::int32_t>(raw);
    }
    return offset;
}

// Returns a byte offset, not an entry number; if an id occurred twice, the first entry would win.
// Each step walks from the page start again, so the cost grows with the square of the entry count.
std::int32_t TQUVSmallBlobPage::FindEntry(std::int16_t id, std::int32_t damageCode) const {
    const std::int32_t n = GetBlobCount();
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t offset = GetEntry(k, damageCode);
        // The walk to entry k + 1 checks entry k's size before anyone reads it.
        GetEntry(k + 1, damageCode);
        if (rtl::LoadI16(Data(), static_cast<std::size_t>(offset)) == id) return offset;
    }
    return -1;
}

std::int32_t TQUVSmallBlobPage::HighestBlobId() const {
    std::int32_t highest = -1;
    const std::int32_t n = GetBlobCount();
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t offset = GetEntry(k, QUVErrSmallBlobPageRemoveBlobCannotFind);
        // Ids are compared unsigned: one stored as int16 -2 counts as 65534, not as lower than the
        // -1 that stands for an empty page.
        highest = std::max<std::int32_t>(highest, rtl::LoadU16(Data(), static_cast<std::size_t>(offset)));
    }
    return highest;
}

std::int16_t TQUVSmallBlobPage::NewBlobId(std::uint16_t from) const {
    std::uint16_t id = from;
    for (;;) {
        // As an int16, 0xFFFF is -1, the id of large BLOBs, so a small entry can't have it. The
        // step below goes around it, so only a search that starts at 0xFFFF ends here.
        if (id == 0xFFFF) throw EQUVException(QUVErrSmallBlobPageNewBlobIdInvalidBlob, "Invalid blob field ID");
        if (id != static_cast<std::uint16_t>(QUVAmbiguousBlobId) &&
            FindEntry(static_cast<std::int16_t>(id), QUVErrSmallBlobPageRemoveBlobCannotFind) < 0)
            return static_cast<std::int16_t>(id);
        // After 0xFFFE the search goes on at 0, so lower ids that are free again can be found.
        // From 254, if taken, it passes over 255 and tries 256.
        id = id == 0xFFFE ? 0 : static_cast<std::uint16_t>(id + 1);
    }
}

void TQUVSmallBlobPage::AddBlob(const TQUVCachedBlob& blob, std::int32_t indexedSpace, TQUVBlobReference& reference,
                                std::int32_t firstId) {
    const std::int32_t n = GetBlobCount();
    const std::int32_t end = GetEntry(n, QUVErrSmallBlobPageRemoveBlobCannotFind);
    const std::int64_t raw = blob.RawSize();
    const std::int64_t size = QUVBlobHeaderSize + raw;
    // The test comes before any byte is written, so a refused value leaves the page as it was.
    // With D = 4000 and the last entry ending at 196, up to 3804 bytes fit: the header and 3782
    // raw bytes.
    if (end + size > DataSize())
        throw EQUVException(QUVErrSmallBlobPageAddBlobCannotAdd,
                            "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, "
                            "PageDataSize=%d, SizeInBlobPageIndex=%d",
                            {n, end, size, DataSize(), indexedSpace});
    // The id search can raise too, so it also has to come before the first write.
    const std::int16_t id = firstId < 0 ? NewBlobId() : NewBlobId(static_cast<std::uint16_t>(firstId));
    TQUVBlobHeader{id, blob.BlockCount, raw, blob.PlainSize}.Store(Data() + end);
    // A value without raw bytes has a null block, which memcpy must not be given even for a length
    // of zero.
    if (raw > 0) std::memcpy(Data() + end + QUVBlobHeaderSize, blob.Raw.get(), static_cast<std::size_t>(raw));
    SetBlobCount(static_cast<std::uint16_t>(n + 1));
    reference = {page_->PageNo, id};
}

void TQUVSmallBlobPage::RemoveBlob(const TQUVBlobReference& reference, std::int32_t& entrySize) {
    const std::int32_t offset = FindEntry(reference.Id, QUVErrSmallBlobPageRemoveBlobCannotFind);
    if (offset < 0) throw EQUVException(QUVErrSmallBlobPageRemoveBlobCannotFind, "Cannot find blob field");
    // The size includes the header, so 100 raw bytes give 122. The cast loses nothing, because
    // FindEntry has already checked the size against the data area.
    entrySize = QUVBlobHeaderSize + static_cast<std::int32_t>(rtl::LoadI64(Data(), static_cast<std::size_t>(offset) + 6));
    const std::int32_t next = offset + entrySize;
    // Everything up to the end of the data area moves, unused bytes included, so the end of the
    // last entry need not be worked out. Later entries change offset but keep their ids, so
    // references to them stay valid.
    MoveOverlapSafe(Data() + next, Data() + offset, DataSize() - next);
    SetBlobCount(static_cast<std::uint16_t>(GetBlobCount() - 1));
}

void TQUVSmallBlobPage::ReadBlob(TQUVCachedBlob& blob, const TQUVBlobReference& reference) const {
    const std::int32_t offset = FindEntry(reference.Id, QUVErrDiskBlobManagerOpenBlobForReadCannotRead);
    // A value that is not on its page reads as an error, never as an empty value.
    if (offset < 0) throw EQUVException(QUVErrSmallBlobPageRemoveBlobCannotFind, "Cannot find blob field");
    const TQUVBlobHeader header = TQUVBlobHeader::Load(Data() + offset);
    blob.BlockCount = header.BlockCount;
    blob.PlainSize = header.PlainSize;
    // This drops only the blob's own share of its former block; a stream that still reads that
    // block keeps it alive.
    blob.Raw = TQUVMemoryHolder();
    if (header.RawSize > 0) {
        blob.Raw = TQUVMemoryHolder(header.RawSize);
        std::memcpy(blob.Raw.get(), Data() + offset + QUVBlobHeaderSize, static_cast<std::size_t>(header.RawSize));
    }
    blob.Modified = false;
}

// ---------------------------------------------------------------------------
// TQUVLargeBlob

TQUVBlobReference TQUVLargeBlob::Write(TQUVPageManager& pages, std::int32_t sessionId, const TQUVCachedBlob& blob) {
    const std::int32_t d = pages.PageDataSize;
    const std::int64_t raw = blob.RawSize();
    const std::uint8_t* source = blob.Raw.get();
    const std::int64_t dataCount = LargeBlobPageCount(raw, d);
    // How many bytes of the last data page are in use, which is where the list would start. With D
    // = 4000 and R = 10000 there are 3 data pages and this is 10000 - 3968 - 4000 = 2032; the
    // 12-byte list fits behind, so 3 numbers are reserved.
    const std::int64_t lastEnd =
        dataCount == 1 ? QUVLargeBlobDataOffset + raw : raw - (d - QUVLargeBlobDataOffset) - (dataCount - 2) * d;
    TNewBlobPages run(pages, sessionId);
    run.Reserve(dataCount + LargeBlobListPageCount(dataCount, lastEnd, d));
    TQUVPageGuard first = run.New();
    TQUVBlobHeader{QUVLargeBlobId, blob.BlockCount, raw, blob.PlainSize}.Store(first->GetData());

    std::vector<std::int32_t> dataPages{first->PageNo};
    std::int64_t done = std::min<std::int64_t>(raw, d - QUVLargeBlobDataOffset);
    if (done > 0) std::memcpy(first->GetData() + QUVLargeBlobDataOffset, source, static_cast<std::size_t>(done));
    std::int32_t endOffset = QUVLargeBlobDataOffset + static_cast<std::int32_t>(done);
    // Only the newest data page is held besides the first, which stays held to the end because its
    // locator is filled in last.
    TQUVPageGuard last;
    while (done < raw) {
        last = run.New();
        dataPages.push_back(last->PageNo);
        const std::int64_t piece = std::min<std::int64_t>(raw - done, d);
        std::memcpy(last->GetData(), source + done, static_cast<std::size_t>(piece));
        done += piece;
        endOffset = static_cast<std::int32_t>(piece);
    }

    // The page list goes behind the last raw byte, or on a page of its own.
    TQUVPageGuard listGuard;
    TQUVPage* listPage = last ? last.get() : first.get();
    std::int32_t offset = endOffset;
    if (endOffset >= d) {
        listGuard = run.New();
        listPage = listGuard.get();
        offset = 0;
    }
    const std::int32_t listStart = listPage->PageNo;
    const std::int32_t listOffset = offset;
    for (std::size_t i = 0;;) {
        // When 1 to 3 bytes are left on the page, no entry is written here and the list goes on
        // with the next page. The locator still names this page and offset, and ReadPages steps
        // over it in the same way.
        for (; offset + 4 <= d && i < dataPages.size(); ++i, offset += 4)
            rtl::StoreI32(listPage->GetData(), static_cast<std::size_t>(offset), dataPages[i]);
        listPage->Dirty = true;
        if (i == dataPages.size()) break;
        TQUVPageGuard next = run.New();
        // The link lies in the page header, reached through GetBuffer, so it takes no room from
        // the list entries in the data area.
        rtl::StoreI32(listPage->GetBuffer(), QUVPageNextPageOffset, next->PageNo);
        listGuard = std::move(next);
        listPage = listGuard.get();
        offset = 0;
    }

    rtl::StoreI32(first->GetData(), LocatorPageOffset, listStart);
    rtl::StoreU16(first->GetData(), LocatorOffsetOffset, static_cast<std::uint16_t>(listOffset));
    rtl::StoreI32(first->GetData(), LocatorCountOffset, static_cast<std::int32_t>(dataPages.size()));
    first->Dirty = true;
    // The count reserved above and the loops here apply the same layout rules separately; a change
    // to one must be made in the other.
    QUV_ASSERT(run.AllTaken(), "a large BLOB takes every page number counted for it");
    return {first->PageNo, QUVLargeBlobId};
}

TQUVLargeBlobPages TQUVLargeBlob::ReadPages(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage) {
    const std::int32_t d = pages.PageDataSize;
    const std::int64_t pageCount = pages.GetPageCount();
    TQUVLargeBlobPages result;
    std::int32_t listPage, listOffset, listCount;
    {
        TQUVPageGuard first = TQUVPageGuard::Get(pages, sessionId, firstPage, QUVPageTypeTableBlob, true);
        result.Header = TQUVBlobHeader::Load(first->GetData());
        listPage = rtl::LoadI32(first->GetData(), LocatorPageOffset);
        listOffset = rtl::LoadU16(first->GetData(), LocatorOffsetOffset);
        listCount = rtl::LoadI32(first->GetData(), LocatorCountOffset);
    }
    const std::int64_t raw = result.Header.RawSize;
    // The entry count must be exactly what the raw size calls for and no more than the file's
    // pages, which also bounds the memory reserved below. A negative size is refused first, since
    // LargeBlobPageCount would give 1 for it.
    if (raw < 0 || listCount < 1 || listCount > pageCount || listOffset > d ||
        LargeBlobPageCount(raw, d) != listCount)
        RaiseDamaged(QUVErrDiskBlobManagerOpenBlobForReadCannotRead, firstPage, LocatorPageOffset);

    std::int32_t pageNo = listPage;
    std::int32_t offset = listOffset;
    result.DataPages.reserve(static_cast<std::size_t>(listCount));
    while (result.DataPages.size() < static_cast<std::size_t>(listCount)) {
        // Every list page but the first holds at least one entry.
        if (result.ListPages.size() > static_cast<std::size_t>(listCount)) RaiseDamaged(QUVErrDiskBlobManagerOpenBlobForReadCannotRead, pageNo, 0);
        TQUVPageGuard page = TQUVPageGuard::Get(pages, sessionId, pageNo, QUVPageTypeTableBlob, true);
        result.ListPages.push_back(pageNo);
        for (; offset + 4 <= d && result.DataPages.size() < static_cast<std::size_t>(listCount); offset += 4)
            result.DataPages.push_back(rtl::LoadI32(page->GetData(), static_cast<std::size_t>(offset)));
        pageNo = rtl::LoadI32(page->GetBuffer(), QUVPageNextPageOffset);
        offset = 0;
    }

    // Only the last data page may carry the start of the list; no page twice.
    if (result.DataPages.front() != firstPage) RaiseDamaged(QUVErrDiskBlobManagerOpenBlobForReadCannotRead, firstPage, 0);
    // A copy is sorted, since DataPages must keep the order of the raw bytes. A list that starts
    // on the last data page would put that page in twice, so its first list page is left out: a
    // value wholly on page 7 has {7} in both vectors and is checked as {7}.
    std::vector<std::int32_t> all(result.DataPages);
    all.insert(all.end(), result.ListPages.begin() + (result.ListPages.front() == result.DataPages.back() ? 1 : 0),
               result.ListPages.end());
    std::sort(all.begin(), all.end());
    // Sorting brings equal numbers together and puts the extremes at the ends, so one pass finds a
    // repeat and two tests show that all numbers lie from 1 to pageCount - 1.
    if (std::adjacent_find(all.begin(), all.end()) != all.end() || all.front() <= 0 || all.back() >= pageCount)
        RaiseDamaged(QUVErrDiskBlobManagerOpenBlobForReadCannotRead, firstPage, 0);
    return result;
}

void TQUVLargeBlob::Read(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage, TQUVCachedBlob& blob,
                         TQUVMemoryHolder* spare) {
    const TQUVLargeBlobPages chain = ReadPages(pages, sessionId, firstPage);
    const std::int32_t d = pages.PageDataSize;
    const std::int64_t raw = chain.Header.RawSize;
    TQUVMemoryHolder bytes;
    // The size must match exactly because a cached value takes its raw size from its block; a
    // larger block would make the value longer.
    if (raw > 0 && spare && *spare && spare->size() == raw) bytes = std::move(*spare);
    else if (raw > 0) bytes = TQUVMemoryHolder(raw);
    std::int64_t done = 0;
    for (std::size_t i = 0; i < chain.DataPages.size(); ++i) {
        const std::int32_t from = i == 0 ? QUVLargeBlobDataOffset : 0;
        // ReadPages has matched the page count to the raw size, so these pieces add up to exactly
        // R. For R = 0 the single page gives a piece of 0 and no block is made.
        const std::int64_t piece = std::min<std::int64_t>(raw - done, d - from);
        TQUVPageGuard page = TQUVPageGuard::Get(pages, sessionId, chain.DataPages[i], QUVPageTypeTableBlob, true);
        if (piece > 0) std::memcpy(bytes.get() + done, page->GetData() + from, static_cast<std::size_t>(piece));
        done += piece;
    }
    // The blob is changed only after every page has been copied, so a failed read leaves it as it
    // was, though the spare block may be used up by then.
    blob.BlockCount = chain.Header.BlockCount;
    blob.PlainSize = chain.Header.PlainSize;
    blob.Raw = std::move(bytes);
    blob.Modified = false;
}

void TQUVLargeBlob::Free(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t firstPage) {
    // The whole chain is checked before the first page is scheduled, so a damaged value raises
    // with none of its pages freed.
    const TQUVLargeBlobPages chain = ReadPages(pages, sessionId, firstPage);
    for (std::int32_t pageNo : chain.DataPages) pages.ScheduleFreePage(sessionId, pageNo);
    for (std::size_t i = 0; i < chain.ListPages.size(); ++i) {
        // The list's first page may also be the last data page, which the loop above has already
        // scheduled.
        if (i == 0 && chain.ListPages[0] == chain.DataPages.back()) continue;
        pages.ScheduleFreePage(sessionId, chain.ListPages[i]);
    }
}

bool TQUVLargeBlob::IsLikely(TQUVPageManager& pages, std::int32_t sessionId, std::int32_t pageNo) {
    try {
        TQUVPageGuard page = TQUVPageGuard::Get(pages, sessionId, pageNo, QUVPageTypeTableBlob, true);
        const std::int64_t raw = TQUVBlobHeader::Load(page->GetData()).RawSize;
        const std::int64_t count = rtl::LoadI32(page->GetData(), LocatorCountOffset);
        const std::int64_t d = pages.PageDataSize;
        // A value on c pages has from (c - 1) * D - 31 to c * D - 32 raw bytes, so it passes, but
        // the test is loose: with D = 4000 and R = 10000, counts 3 and 4 both do. The 64-bit count
        // keeps the products from overflowing when the bytes are not a locator at all.
        return (count - 2) * d < raw && raw < count * d;
    } catch (const rtl::Exception&) {
        // A page that can't be fetched as a BLOB page counts as a plain no, so the caller can ask
        // about a doubtful page number.
        return false;
    }
}
