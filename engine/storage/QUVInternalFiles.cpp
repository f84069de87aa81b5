/*
 * Stores byte files as chains of linked pages, with a small header in the data of the first page
 * for the sizes and the compression algorithm. The transacted file works through the page manager
 * in a session and replaces its contents as a whole, compressed if asked. The direct file has a
 * size fixed at creation and reads, writes and locks byte ranges in place, using a page list that
 * Open loads. The system directory is a transacted file at a fixed page that maps kinds to first
 * pages. In both file classes a FirstPage of -1 means closed, and chain walks stop with an error
 * on a page met twice.
 */
#include "QUVInternalFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "LittleEndian.h"
#include "QUVCompression.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVStorageErrors.h"

namespace {

// Offsets within the data of the first page, not within the page itself. Byte 0 holds the header
// length, bytes 1 to 4 the stored size, 5 to 8 the size before compression and byte 9 the
// algorithm. Files already written depend on this layout.
constexpr std::int32_t StoredSizeOffset = 1;
constexpr std::int32_t OriginalSizeOffset = 5;
constexpr std::int32_t AlgorithmOffset = 9;

// Expects the start of the page buffer. The link lies in the page header, before the data that the
// file header offsets count from.
std::int32_t NextPageOfHeader(const std::uint8_t* header) { return rtl::LoadI32(header, QUVPageNextPageOffset); }

[[noreturn]] void RaiseDamagedChain(std::int32_t nativeCode, std::int32_t firstPage, std::int32_t pageNo) {
    throw EQUVException(nativeCode, QUVDamagedChainMessage, {firstPage, pageNo});
}

// Remembers the pages of a chain walk, so that a chain that runs into itself
// is found at the first page it meets twice.
class TChainVisit {
public:
    TChainVisit(std::int32_t nativeCode, std::int32_t firstPage) : code_(nativeCode), first_(firstPage) {}
    // Must be called for a page before its link is followed. A chain 5, 8, 5 raises at the second
    // 5, and a negative number raises as well, so a loop that runs on past the end marker -1 is
    // also stopped.
    void Enter(std::int32_t pageNo) {
        if (pageNo < 0 || Seen(pageNo)) RaiseDamagedChain(code_, first_, pageNo);
        // The first 16 pages go into the list and later ones into the set, so Seen has to look in
        // both.
        if (few_.size() < FewPages) few_.push_back(pageNo);
        else seen_.insert(pageNo);
    }

private:
    // Most chains are a page or two long: those are searched without hashing.
    static constexpr std::size_t FewPages = 16;
    bool Seen(std::int32_t pageNo) const {
        return std::find(few_.begin(), few_.end(), pageNo) != few_.end() || seen_.contains(pageNo);
    }

    std::int32_t code_;
    std::int32_t first_;
    std::vector<std::int32_t> few_;
    std::unordered_set<std::int32_t> seen_;
};


} // namespace

// Counts the header as part of the contents and rounds up. With pages of 100 bytes and a header of
// 10, 90 stored bytes give (100 + 99) / 100 = 1 page and 91 give (101 + 99) / 100 = 2. A size of
// zero or less still needs one page for the header, and the 64-bit sum keeps a size near the
// 32-bit limit from overflowing.
std::int32_t QUVInternalFilePageCount(std::int32_t storedSize, std::int32_t dataSize) {
    const std::int64_t bytes = static_cast<std::int64_t>(std::max(storedSize, 0)) + QUVInternalFileHeaderLength;
    return static_cast<std::int32_t>((bytes + dataSize - 1) / dataSize);
}

// --- TQUVInternalDBTransactedAccessFile ---

struct TQUVInternalDBTransactedAccessFile::TFileHeader {
    std::int32_t StoredSize = 0;
    std::int32_t OriginalSize = 0;
    std::uint8_t Algorithm = 0;
    // Not part of the stored header but taken from the pinned page. ReadStored and ReadContents
    // use it to decide whether the pages behind are checked again.
    bool JustRead = false;
};

TQUVInternalDBTransactedAccessFile::TQUVInternalDBTransactedAccessFile(TQUVPageManager* pageManager,
                                                                       std::int16_t pageType)
    : PageManager(pageManager), PageType(pageType) {}

void TQUVInternalDBTransactedAccessFile::RequireOpen(const char* operation) const {
    if (FirstPage == -1) {
        throw EQUVException(QUVErrInternalDBTransactedAccessFileRequireOpenCannotPerform, "Cannot perform this operation (%s) on closed internal file", {operation});
    }
}

// Makes an empty file of one page. The object must be closed, or the page number of the file it
// stands for would be lost.
void TQUVInternalDBTransactedAccessFile::CreateFile(std::int32_t sessionId) {
    if (FirstPage != -1) {
        throw EQUVException(QUVErrInternalDBTransactedAccessFileCreateFileCannotCreate, "Cannot create Internal file. File already exists. StartPageNo=%d", {FirstPage});
    }
    TQUVPageGuard page = TQUVPageGuard::New(*PageManager, sessionId, PageType);
    std::uint8_t* data = page->GetData();
    data[0] = QUVInternalFileHeaderLength;
    rtl::StoreI32(data, StoredSizeOffset, 0);
    data[AlgorithmOffset] = 0;
    FirstPage = page->PageNo;
    page.Release();
}

void TQUVInternalDBTransactedAccessFile::Open(std::int32_t firstPage) {
    // Just notes the page and reads nothing, so a wrong page number shows at the first access.
    // With -1 the object keeps the page it has.
    if (firstPage != -1) FirstPage = firstPage;
}

// Returns the page numbers in chain order. A negative limit walks to the end of the chain, another
// limit stops after that many pages, so 5, 8, 9 with limit 2 gives 5 and 8 and page 9 is not
// fetched. The result can be shorter than the limit, and callers that need the full number must
// check it.
std::vector<std::int32_t> TQUVInternalDBTransactedAccessFile::ChainPages(std::int32_t sessionId, bool revalidate,
                                                                         std::int32_t limit) {
    std::vector<std::int32_t> pages;
    TChainVisit visit(QUVErrInternalDBTransactedAccessFileChainPagesDamagedChainFirstPage, FirstPage);
    for (std::int32_t pageNo = FirstPage; pageNo != -1 && (limit < 0 || std::cmp_less(pages.size(), limit));) {
        visit.Enter(pageNo);
        pages.push_back(pageNo);
        TQUVPageGuard page = TQUVPageGuard::Get(*PageManager, sessionId, pageNo, PageType, revalidate);
        pageNo = NextPageOfHeader(page->GetBuffer());
    }
    return pages;
}

void TQUVInternalDBTransactedAccessFile::DeleteFile(std::int32_t sessionId, std::int32_t firstPage) {
    // A file can be deleted by its first page without being opened. With neither a page given nor
    // a file open, the walk is empty and nothing is freed.
    if (firstPage != -1) FirstPage = firstPage;
    // Every page is found before any is given up, so a damaged chain frees nothing.
    for (std::int32_t pageNo : ChainPages(sessionId, true, -1)) PageManager->ScheduleFreePage(sessionId, pageNo);
    FirstPage = -1;
}

void TQUVInternalDBTransactedAccessFile::GetInfo(std::int32_t sessionId, bool revalidate, std::int32_t& storedSize,
                                                 bool& justRead, std::uint8_t& algorithm,
                                                 std::int32_t& originalSize) {
    RequireOpen("GetSize");
    TFileHeader header;
    PinFirstPage(sessionId, revalidate, header);
    storedSize = header.StoredSize;
    originalSize = header.OriginalSize;
    algorithm = header.Algorithm;
    justRead = header.JustRead;
}

// Reads and checks the header and returns the page still pinned, so that contents lying behind the
// header can be copied without fetching it again.
TQUVPageGuard TQUVInternalDBTransactedAccessFile::PinFirstPage(std::int32_t sessionId, bool revalidate,
                                                               TFileHeader& header) {
    TQUVPageGuard page = TQUVPageGuard::Get(*PageManager, sessionId, FirstPage, PageType, revalidate);
    const std::uint8_t* data = page->GetData();
    header.StoredSize = rtl::LoadI32(data, StoredSizeOffset);
    header.OriginalSize = rtl::LoadI32(data, OriginalSizeOffset);
    header.Algorithm = data[AlgorithmOffset];
    header.JustRead = page->JustRead;
    // Later code sizes buffers by these numbers, so impossible pairs are refused here.
    // Uncompressed contents must have two equal sizes: 50 stored and 60 original raises.
    // Compressed ones may grow by no more than the fixed factor, so nothing stored means nothing
    // original.
    const bool possible = header.StoredSize >= 0 && header.OriginalSize >= 0 &&
                          (header.Algorithm == 0 ? header.OriginalSize == header.StoredSize
                                                 : header.OriginalSize <= QUVInternalFileMaxExpansion * header.StoredSize);
    if (!possible) {
        throw EQUVException(QUVInternalFileDamagedSizeCode, {FirstPage, header.StoredSize, header.OriginalSize});
    }
    return page;
}

std::int32_t TQUVInternalDBTransactedAccessFile::GetOriginalSize(std::int32_t sessionId) {
    std::int32_t storedSize, originalSize;
    bool justRead;
    std::uint8_t algorithm;
    GetInfo(sessionId, true, storedSize, justRead, algorithm, originalSize);
    // Called for its check, not its result: it throws when the chain is too short for the stored
    // size, before a caller makes a buffer of the returned size.
    StoredChain(sessionId, true, storedSize);
    return originalSize;
}

// Finds the pages that hold the given number of stored bytes, or throws if the chain ends too
// early.
std::vector<std::int32_t> TQUVInternalDBTransactedAccessFile::StoredChain(std::int32_t sessionId, bool revalidate,
                                                                          std::int32_t storedSize) {
    const std::int32_t dataSize = PageManager->PageDataSize;
    std::vector<std::int32_t> chain =
        ChainPages(sessionId, revalidate, QUVInternalFilePageCount(storedSize, dataSize));
    // The header takes room once, in the first page. Two pages of 100 bytes with a header of 10
    // hold 190 bytes.
    const std::int64_t held = static_cast<std::int64_t>(chain.size()) * dataSize - QUVInternalFileHeaderLength;
    if (held < storedSize) {
        throw EQUVException(QUVErrInternalDBTransactedAccessFileStoredChainCannotRead, "Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                            {storedSize, static_cast<std::int32_t>(held), storedSize});
    }
    return chain;
}

// Makes the chain as long as the new size needs, writes the header and returns the first page
// pinned and marked dirty. The contents are left to the caller.
TQUVPageGuard TQUVInternalDBTransactedAccessFile::SetSize(std::int32_t sessionId, std::int32_t storedSize,
                                                          std::uint8_t algorithm, std::int32_t originalSize) {
    RequireOpen("SetSize");
    const std::int32_t dataSize = PageManager->PageDataSize;
    TQUVPageGuard first = TQUVPageGuard::Get(*PageManager, sessionId, FirstPage, PageType, true);
    std::int32_t oldSize = rtl::LoadI32(first->GetData(), StoredSizeOffset);
    // A negative size tells nothing about the chain, so the new size stands in for it and the
    // chain length is left alone.
    if (oldSize < 0) oldSize = storedSize;
    const std::int32_t have = QUVInternalFilePageCount(oldSize, dataSize);
    const std::int32_t need = QUVInternalFilePageCount(storedSize, dataSize);

    if (need != have) {
        // The walk stops at the last page that stays. Going from 5 pages to 3 it ends at the
        // third, where the chain is cut; going from 5 to 6 it ends at the fifth, where the new
        // page is linked.
        const std::vector<std::int32_t> chain = ChainPages(sessionId, true, std::min(have, need));
        if (std::cmp_less(chain.size(), std::min(have, need))) RaiseDamagedChain(QUVErrInternalDBTransactedAccessFileChainPagesDamagedChainFirstPage, FirstPage, chain.back());
        TQUVPageGuard last = TQUVPageGuard::Get(*PageManager, sessionId, chain.back(), PageType, true);
        if (need > have) {
            for (std::int32_t i = have; i < need; ++i) {
                TQUVPageGuard added = TQUVPageGuard::New(*PageManager, sessionId, PageType);
                // The new page is marked as the end before the previous one points to it, so the
                // chain has an end after each round.
                rtl::StoreI32(added->GetBuffer(), QUVPageNextPageOffset, -1);
                rtl::StoreI32(last->GetBuffer(), QUVPageNextPageOffset, added->PageNo);
                last->Dirty = true;
                // The page just added is the one the next round links from.
                last = std::move(added);
            }
        } else {
            // Cut the chain after its new last page and give up the pages behind it.
            std::vector<std::int32_t> cut;
            TChainVisit visit(QUVErrInternalDBTransactedAccessFileChainPagesDamagedChainFirstPage, FirstPage);
            // The pages that stay are entered first, so a tail that runs back into them raises
            // instead of having them freed.
            for (std::int32_t p : chain) visit.Enter(p);
            // The whole tail is read before the link is cut or a page is given up, so a damaged
            // tail raises while the chain is still as it was.
            for (std::int32_t p = NextPageOfHeader(last->GetBuffer()); p != -1;) {
                visit.Enter(p);
                cut.push_back(p);
                TQUVPageGuard page = TQUVPageGuard::Get(*PageManager, sessionId, p, PageType, true);
                p = NextPageOfHeader(page->GetBuffer());
            }
            rtl::StoreI32(last->GetBuffer(), QUVPageNextPageOffset, -1);
            last->Dirty = true;
            last.Release();
            for (std::int32_t p : cut) PageManager->ScheduleFreePage(sessionId, p);
        }
    }
    // The header gets the new sizes after the chain has been fitted to them. An error above leaves
    // the old sizes in place.
    std::uint8_t* data = first->GetData();
    rtl::StoreI32(data, StoredSizeOffset, storedSize);
    rtl::StoreI32(data, OriginalSizeOffset, originalSize);
    data[AlgorithmOffset] = algorithm;
    first->Dirty = true;
    return first;
}

void TQUVInternalDBTransactedAccessFile::WriteFile(std::int32_t sessionId, const void* buffer, std::uint8_t level,
                                                   std::uint8_t algorithm, std::int32_t count) {
    RequireOpen("WriteFile");
    const std::uint8_t* stored = static_cast<const std::uint8_t*>(buffer);
    std::int32_t storedSize = count;
    // Frees the compressed block on every way out, errors included. Without compression the
    // pointer stays null, which free accepts.
    struct THeapBlock {
        void* p = nullptr;
        ~THeapBlock() { std::free(p); }
    } compressed;
    if (algorithm != 0) {
        // Compression runs before the file is touched, so a failure here leaves the old contents
        // as they were.
        if (!CompressBuffer(algorithm, level, buffer, count, compressed.p, storedSize)) {
            throw EQUVException(QUVErrInternalDBTransactedAccessFileWriteFileTableFile, "Table file compression error");
        }
        stored = static_cast<const std::uint8_t*>(compressed.p);
    }
    // The stored size settles the number of pages, while the count before compression is kept in
    // the header for the readers.
    TQUVPageGuard first = SetSize(sessionId, storedSize, algorithm, count);

    const std::int32_t dataSize = PageManager->PageDataSize;
    const std::int32_t need = QUVInternalFilePageCount(storedSize, dataSize);
    if (need == 1) {
        // Contents that fit behind the header go to the page already pinned
        // (the table's counters, written at every record change).
        if (storedSize > 0)
            std::memcpy(first->GetData() + QUVInternalFileHeaderLength, stored, static_cast<std::size_t>(storedSize));
        // SetSize already marked this page dirty, so nothing more is needed to have it written.
        return;
    }
    // The loop below fetches the first page again like the others, so this pin is given up first.
    first.Release();
    const std::vector<std::int32_t> chain = ChainPages(sessionId, true, need);
    // A shorter chain would drop the end of the contents, so it raises before the first byte is
    // copied.
    if (std::cmp_less(chain.size(), need)) RaiseDamagedChain(QUVErrInternalDBTransactedAccessFileChainPagesDamagedChainFirstPage, FirstPage, chain.back());
    // The first page starts behind the header, the others at 0. With pages of 100 bytes, a header
    // of 10 and 250 stored bytes, the three pages take 90, 100 and 60.
    std::int32_t offset = QUVInternalFileHeaderLength;
    std::int32_t done = 0;
    for (std::int32_t pageNo : chain) {
        TQUVPageGuard page = TQUVPageGuard::Get(*PageManager, sessionId, pageNo, PageType, true);
        const std::int32_t n = std::min(dataSize - offset, storedSize - done);
        if (n > 0) std::memcpy(page->GetData() + offset, stored + done, static_cast<std::size_t>(n));
        page->Dirty = true;
        done += std::max(n, 0);
        offset = 0;
    }
}

// An empty result means that the bytes lie in the first page, which stays pinned. Otherwise the
// pin is released, and the caller has to read through the returned pages and not through that
// guard.
std::vector<std::int32_t> TQUVInternalDBTransactedAccessFile::StoredPages(std::int32_t sessionId, bool revalidate,
                                                                          TQUVPageGuard& first, std::int32_t count) {
    // Bytes that fit behind the header are read from the page already pinned.
    if (QUVInternalFilePageCount(count, PageManager->PageDataSize) == 1) return {};
    first.Release();
    return StoredChain(sessionId, revalidate, count);
}

void TQUVInternalDBTransactedAccessFile::CopyStored(std::int32_t sessionId, bool revalidate, const TQUVPageGuard& first,
                                                    const std::vector<std::int32_t>& pages, std::int32_t count,
                                                    std::uint8_t* target) {
    // Cannot be mistaken for a missing chain, because StoredChain throws when the pages do not
    // hold the bytes.
    if (pages.empty()) {
        if (count > 0) std::memcpy(target, first->GetData() + QUVInternalFileHeaderLength, static_cast<std::size_t>(count));
        return;
    }
    const std::int32_t dataSize = PageManager->PageDataSize;
    std::int32_t offset = QUVInternalFileHeaderLength;
    std::int32_t done = 0;
    for (std::int32_t pageNo : pages) {
        TQUVPageGuard page = TQUVPageGuard::Get(*PageManager, sessionId, pageNo, PageType, revalidate);
        // Takes the rest of the page or the rest of the request, whichever is smaller, so the last
        // page is read as far as it is needed.
        const std::int32_t n = std::min(dataSize - offset, count - done);
        if (n > 0) std::memcpy(target + done, page->GetData() + offset, static_cast<std::size_t>(n));
        done += std::max(n, 0);
        offset = 0;
    }
}

void TQUVInternalDBTransactedAccessFile::ReadFile(std::int32_t sessionId, void* buffer, bool revalidate,
                                                  std::int32_t count) {
    RequireOpen("ReadFile");
    TFileHeader header;
    TQUVPageGuard first = PinFirstPage(sessionId, revalidate, header);
    // The limit is the size before compression, since that is what the caller receives.
    if (count > header.OriginalSize) {
        throw EQUVException(QUVErrInternalDBTransactedAccessFileReadFileCannotRead, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {header.OriginalSize, count});
    }
    if (count <= 0) return;
    // Compressed contents can be expanded only from all their stored bytes, even if few are
    // wanted. Uncompressed ones are read as a prefix: 20 bytes of a 250-byte file come from the
    // first page alone.
    const std::int32_t wanted = header.Algorithm != 0 ? header.StoredSize : count;
    // The chain is known to hold the stored bytes before any buffer is sized by them.
    const std::vector<std::int32_t> pages = StoredPages(sessionId, revalidate, first, wanted);
    CopyContents(sessionId, revalidate, first, pages, header, buffer, count);
}

// Needs pages found for the bytes it will copy: the stored size when compressed, else the count.
// ReadFile and ReadContents both settle this through StoredPages beforehand.
void TQUVInternalDBTransactedAccessFile::CopyContents(std::int32_t sessionId, bool revalidate,
                                                      const TQUVPageGuard& first,
                                                      const std::vector<std::int32_t>& pages,
                                                      const TFileHeader& header, void* target, std::int32_t count) {
    if (header.Algorithm == 0) {
        CopyStored(sessionId, revalidate, first, pages, count, static_cast<std::uint8_t*>(target));
        return;
    }
    // At least one byte is asked for, so an empty stored block still gets a buffer.
    TQUVMemoryHolder work(std::max(header.StoredSize, 1));
    CopyStored(sessionId, revalidate, first, pages, header.StoredSize, work.get());
    Expand(header.Algorithm, work.get(), header.StoredSize, header.OriginalSize, target, count);
}

// Hands out the bytes as stored, still compressed, with the algorithm and original size that
// Expand needs to turn them into contents later.
void TQUVInternalDBTransactedAccessFile::ReadStored(std::int32_t sessionId, bool revalidate,
                                                    std::vector<std::uint8_t>& stored, std::uint8_t& algorithm,
                                                    std::int32_t& originalSize) {
    RequireOpen("ReadFile");
    TFileHeader header;
    TQUVPageGuard first = PinFirstPage(sessionId, revalidate, header);
    // As for the contents: the pages behind the first are checked when it was.
    const bool rest = revalidate && header.JustRead;
    const std::vector<std::int32_t> pages = StoredPages(sessionId, rest, first, header.StoredSize);
    // Sized after StoredPages has confirmed that the stored bytes fit the pages found, so a wrong
    // size in the header does not lead to a large allocation.
    stored.resize(static_cast<std::size_t>(header.StoredSize));
    CopyStored(sessionId, rest, first, pages, header.StoredSize, stored.data());
    algorithm = header.Algorithm;
    originalSize = header.OriginalSize;
}

// Returns false when the contents are larger than maxSize. The original size and the first page's
// details are filled in by then, and the contents buffer is left untouched.
bool TQUVInternalDBTransactedAccessFile::ReadContents(std::int32_t sessionId, bool revalidate, std::int32_t maxSize,
                                                      std::vector<std::uint8_t>& contents, std::int32_t& originalSize,
                                                      TFirstPage* firstPage) {
    RequireOpen("ReadFile");
    TFileHeader header;
    TQUVPageGuard first = PinFirstPage(sessionId, revalidate, header);
    originalSize = header.OriginalSize;
    // The stamp is asked for when pages have a header at all; otherwise it is given as 0.
    if (firstPage) *firstPage = {PageManager->PageHeaderSize > 0 ? first->HeaderStamp() : 0, header.JustRead};
    if (header.OriginalSize > maxSize) return false;
    // The pages behind the first are checked against the file when the first one was.
    const bool rest = header.JustRead;
    // The full stored size is asked for whether compressed or not, because the contents are wanted
    // whole.
    const std::vector<std::int32_t> pages = StoredPages(sessionId, rest, first, header.StoredSize);
    contents.resize(static_cast<std::size_t>(header.OriginalSize));
    CopyContents(sessionId, rest, first, pages, header, contents.data(), header.OriginalSize);
    return true;
}

// Works on bytes in memory and touches no page. Uncompressed input is copied, other input is
// expanded in full and then cut to the count.
void TQUVInternalDBTransactedAccessFile::Expand(std::uint8_t algorithm, const void* stored, std::int32_t storedSize,
                                                std::int32_t originalSize, void* buffer, std::int32_t count) {
    if (algorithm == 0) {
        if (count > storedSize) throw EQUVException(QUVErrInternalDBTransactedAccessFileReadFileCannotRead, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {storedSize, count});
        if (count > 0) std::memcpy(buffer, stored, static_cast<std::size_t>(count));
        return;
    }
    void* plain = nullptr;
    // Goes in as the expected size and is compared with the count after the call.
    std::int32_t plainSize = originalSize;
    const bool ok = DecompressBuffer(algorithm, stored, storedSize, plain, plainSize);
    // Takes over the block at once, before the result is looked at, so that it is freed on the
    // error path too.
    struct THeapBlock {
        void* p;
        ~THeapBlock() { std::free(p); }
    } result{plain};
    // Checked against the count and not the original size: a caller that wants the first 20 bytes
    // is served if at least 20 came out.
    if (!ok || plainSize < count) {
        throw EQUVException(QUVErrInternalDBTransactedAccessFileReadFileTableFile, "Table file decompression error. Probably table is corrupted");
    }
    std::memcpy(buffer, plain, static_cast<std::size_t>(count));
}

// --- TQUVInternalDBDirectAccessFile ---

TQUVInternalDBDirectAccessFile::TQUVInternalDBDirectAccessFile(TQUVDiskPageManager* pageManager,
                                                               std::int16_t pageType)
    : PageManager(pageManager), PageType(pageType) {}

void TQUVInternalDBDirectAccessFile::RequireOpen(const char* operation) const {
    if (FirstPage == -1) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileRequireOpenCannotPerform, "Cannot perform this operation (%s) on closed internal file", {operation});
    }
}

// Lays out the whole chain for a fixed size. DirectWriteBuffer refuses to go past that size, so
// the room needed later has to be asked for here.
void TQUVInternalDBDirectAccessFile::CreateFile(std::int32_t size) {
    if (FirstPage != -1) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileCreateFileCannotCreate, "Cannot create Internal file. File already exists. StartPageNo=%d", {FirstPage});
    }
    const std::int32_t pages = QUVInternalFilePageCount(size, PageManager->PageDataSize);
    TQUVPageGuard last = TQUVPageGuard::New(*PageManager, QUVDirectSessionId, PageType);
    std::uint8_t* data = last->GetData();
    data[0] = QUVInternalFileHeaderLength;
    rtl::StoreI32(data, StoredSizeOffset, size);
    rtl::StoreI32(last->GetBuffer(), QUVPageNextPageOffset, -1);
    // Parts of these pages are read and written in place later, so the pages of a direct file are
    // kept out of encryption on write.
    last->EncryptOnWrite = false;
    FirstPage = last->PageNo;
    for (std::int32_t i = 1; i < pages; ++i) {
        TQUVPageGuard added = TQUVPageGuard::New(*PageManager, QUVDirectSessionId, PageType);
        added->EncryptOnWrite = false;
        // The new page ends the chain until the next one is linked behind it, so the last page
        // keeps -1.
        rtl::StoreI32(added->GetBuffer(), QUVPageNextPageOffset, -1);
        rtl::StoreI32(last->GetBuffer(), QUVPageNextPageOffset, added->PageNo);
        last->Dirty = true;
        last = std::move(added);
    }
    // The page list is not filled here. Reads, writes and byte locks go through Seek, which needs
    // the list, so Open has to run first.
    Size = size;
}

void TQUVInternalDBDirectAccessFile::Open(std::int32_t firstPage) {
    if (firstPage != -1) FirstPage = firstPage;
    // Reloading also with -1 lets Open refresh the list of the file already set; with no file set,
    // GetSize raises.
    LoadPageList();
}

// Reads the page header directly and checks the page type, so a link that leads to a page of
// another kind raises at that page.
void TQUVInternalDBDirectAccessFile::ReadPageHeader(std::int32_t pageNo, std::uint8_t* header, bool skipFirstByte) {
    const std::uint16_t headerSize = QUVDiskPageHeaderSize;
    std::memset(header, 0, headerSize);
    // Byte 0 of the first page is the one LockFile locks. Chain walks leave it out, so they do not
    // read the locked byte; its place in the buffer keeps the zero set above.
    const std::uint16_t skip = skipFirstByte ? 1 : 0;
    PageManager->ReadPagePart(header + skip, pageNo, skip, static_cast<std::uint16_t>(headerSize - skip));
    const std::int16_t found = rtl::LoadI16(header, QUVPageTypeOffset);
    if (found != PageType) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileReadPageHeaderInvalidPageType, "Invalid PageType found: %d but wanted: %d", {found, PageType});
    }
}

std::int32_t TQUVInternalDBDirectAccessFile::NextPageOf(std::int32_t pageNo, bool skipFirstByte) {
    std::uint8_t header[QUVDiskPageHeaderSize];
    ReadPageHeader(pageNo, header, skipFirstByte);
    return NextPageOfHeader(header);
}

void TQUVInternalDBDirectAccessFile::DeleteFile(std::int32_t firstPage) {
    if (firstPage != -1) FirstPage = firstPage;
    std::vector<std::int32_t> pages;
    TChainVisit visit(QUVErrInternalDBDirectAccessFileDeleteFileDamagedChainFirstPage, FirstPage);
    // Collects the whole chain before a page is given up, so a loop or a wrong page type raises
    // with nothing freed.
    for (std::int32_t pageNo = FirstPage; pageNo != -1;) {
        visit.Enter(pageNo);
        pages.push_back(pageNo);
        pageNo = NextPageOf(pageNo, true);
    }
    for (std::int32_t pageNo : pages) PageManager->ScheduleFreePage(QUVDirectSessionId, pageNo);
    FirstPage = -1;
    Size = 0;
    // With the list empty, a later Seek raises instead of reaching pages that were given up.
    PageList.SetSize(0);
}

// Reads the stored size from the page at each call. It can differ from the member Size, which
// LoadPageList may raise to the room in a single page.
std::int32_t TQUVInternalDBDirectAccessFile::GetSize() {
    RequireOpen("GetSize");
    std::uint8_t header[QUVInternalFileHeaderLength];
    // The file header begins right behind the page header.
    PageManager->ReadPagePart(header, FirstPage, PageManager->PageHeaderSize, QUVInternalFileHeaderLength);
    return rtl::LoadI32(header, StoredSizeOffset);
}

// Fills the page list that Seek uses, with as many pages as the size calls for. If a longer chain
// ends early, the next round enters -1 and raises.
void TQUVInternalDBDirectAccessFile::LoadPageList() {
    const std::int32_t dataSize = PageManager->PageDataSize;
    Size = GetSize();
    if (Size < 0) RaiseDamagedChain(QUVErrInternalDBDirectAccessFileDeleteFileDamagedChainFirstPage, FirstPage, FirstPage);
    const std::int32_t count = QUVInternalFilePageCount(Size, dataSize);
    PageList.SetSize(0);
    TChainVisit visit(QUVErrInternalDBDirectAccessFileDeleteFileDamagedChainFirstPage, FirstPage);
    std::int32_t pageNo = FirstPage;
    for (std::int32_t i = 0; i < count; ++i) {
        visit.Enter(pageNo);
        const std::int32_t next = NextPageOf(pageNo, true);
        PageList.Append(pageNo);
        // With pages of 100 bytes and a header of 10, a lone page gives Size 90, whether the
        // header says 20 or 250. DirectWriteBuffer still keeps to the number in the header.
        if (i == 0 && next == -1) {
            // A one-page file holds as many bytes as its page can.
            Size = dataSize - QUVInternalFileHeaderLength;
            break;
        }
        pageNo = next;
    }
}

// Turns a position in the contents into a page and an offset that counts from the start of the
// page, page header included. With 100 data bytes, a file header of 10 and a page header of 16,
// position 150 becomes 160: list index 1, offset 60 + 16 = 76.
void TQUVInternalDBDirectAccessFile::Seek(std::int32_t position, std::int32_t& pageNo, std::int32_t& pageOffset) {
    const std::int32_t dataSize = PageManager->PageDataSize;
    const std::int64_t at = static_cast<std::int64_t>(position) + QUVInternalFileHeaderLength;
    const std::int64_t index = at / dataSize;
    // A position equal to Size passes the size test, but raises if it falls behind the last listed
    // page: at Size 90 on one page of 100, position 90 gives index 1 in a list of one.
    if (position < 0 || position > Size || index >= PageList.Count()) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileSeekSeekPosition, "Seek position bigger then file size. FileSize=%d. Position=%d", {Size, position});
    }
    pageNo = PageList[static_cast<std::int32_t>(index)];
    pageOffset = static_cast<std::int32_t>(at % dataSize) + PageManager->PageHeaderSize;
}

// The page list gives the starting page, and from there the links are followed. A read that
// reaches the end of the chain stops without an error and leaves the rest of the buffer as it was.
void TQUVInternalDBDirectAccessFile::Transfer(void* buffer, std::int32_t count, std::int32_t position, bool write) {
    if (count <= 0) return;
    std::int32_t pageNo, offset;
    Seek(position, pageNo, offset);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    const std::int32_t pageSize = PageManager->PageSize;
    // Each round moves at least one byte, so `count` bounds the walk.
    while (done < count) {
        // The header is read before the data moves, so a page of the wrong type raises before its
        // bytes are used or overwritten.
        const std::int32_t next = NextPageOf(pageNo, false);
        const auto n = static_cast<std::uint16_t>(std::min(pageSize - offset, count - done));
        if (write) PageManager->WritePagePart(bytes + done, pageNo, static_cast<std::uint16_t>(offset), n);
        else PageManager->ReadPagePart(bytes + done, pageNo, static_cast<std::uint16_t>(offset), n);
        done += n;
        // A read ends with the chain; a write goes on and meets page -1's error.
        if (next == -1 && !write) break;
        pageNo = next;
        // Later pages have no file header, so their contents start right behind the page header.
        offset = PageManager->PageHeaderSize;
    }
}

void TQUVInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, std::int32_t count, std::int32_t position) {
    RequireOpen("DirectReadBuffer");
    Transfer(buffer, count, position, false);
}

void TQUVInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, std::int32_t count,
                                                       std::int32_t position) {
    RequireOpen("DirectWriteBuffer");
    const std::int32_t storedSize = GetSize();
    // The limit is the size in the file header, read anew, because Size may count the spare room
    // of a single page. The sum is 64-bit, so a large position cannot wrap around and pass.
    if (static_cast<std::int64_t>(position) + count > storedSize) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileDirectWriteBufferCannotWrite, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                            {storedSize, position, count});
    }
    // The cast only fits the shared signature; on the writing path Transfer reads from the buffer
    // and does not change it.
    Transfer(const_cast<void*>(buffer), count, position, true);
}

bool TQUVInternalDBDirectAccessFile::LockFile() {
    RequireOpen("LockFile");
    // Uses byte 0 of the first page. Seek cannot give that offset there, because the file header
    // lies before position 0, so a file lock does not meet the locks of LockByte.
    return PageManager->LockPageByte(FirstPage, 0);
}

bool TQUVInternalDBDirectAccessFile::UnlockFile() {
    RequireOpen("UnlockFile");
    return PageManager->UnlockPageByte(FirstPage, 0);
}

bool TQUVInternalDBDirectAccessFile::IsFileLocked() {
    RequireOpen("IsFileLocked");
    return PageManager->IsPageByteLocked(FirstPage, 0);
}

bool TQUVInternalDBDirectAccessFile::LockByte(std::int32_t position) {
    RequireOpen("LockByte");
    std::int32_t pageNo, offset;
    Seek(position, pageNo, offset);
    // The offset counts from the start of the page, as LockFile's 0 does.
    return PageManager->LockPageByte(pageNo, offset);
}

bool TQUVInternalDBDirectAccessFile::UnlockByte(std::int32_t position) {
    RequireOpen("UnlockByte");
    std::int32_t pageNo, offset;
    Seek(position, pageNo, offset);
    return PageManager->UnlockPageByte(pageNo, offset);
}

bool TQUVInternalDBDirectAccessFile::IsByteLocked(std::int32_t position) {
    RequireOpen("IsByteLocked");
    std::int32_t pageNo, offset;
    Seek(position, pageNo, offset);
    return PageManager->IsPageByteLocked(pageNo, offset);
}

// Asks page by page and stops at the first locked part. An empty range counts as not locked.
bool TQUVInternalDBDirectAccessFile::IsRegionLocked(std::int32_t position, std::int32_t count) {
    RequireOpen("IsRegionLocked");
    if (count <= 0) return false;
    std::int32_t firstPage, firstOffset, lastPage, lastOffset;
    Seek(position, firstPage, firstOffset);
    // The last byte of the range itself, not the one behind it, computed in 64 bits so that it
    // cannot overflow before the test against Size.
    const std::int64_t end = std::int64_t{position} + count - 1;
    if (end > Size) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileSeekSeekPosition, "Seek position bigger then file size. FileSize=%d. Position=%d", {Size, end});
    }
    Seek(static_cast<std::int32_t>(end), lastPage, lastOffset);
    if (firstPage == lastPage) return PageManager->IsPageRegionLocked(firstPage, firstOffset, count);
    const std::int64_t dataSize = PageManager->PageDataSize;
    // The same calculation as in Seek, kept as list indexes so that the pages in between can be
    // visited.
    const auto first = static_cast<std::int32_t>((std::int64_t{position} + QUVInternalFileHeaderLength) / dataSize);
    const auto last =
        static_cast<std::int32_t>((std::int64_t{position} + count - 1 + QUVInternalFileHeaderLength) / dataSize);
    std::int32_t offset = firstOffset;
    for (std::int32_t i = first; i <= last; ++i) {
        // With 100 data bytes, a file header of 10 and a page header of 16, position 85 and count
        // 20 cover list indexes 0 and 1. The first part starts at offset 111 and has 116 - 111 = 5
        // bytes, the last runs from 16 to 30 and has 15, together 20.
        const std::int32_t length = i == last ? lastOffset - offset + 1 : PageManager->PageSize - offset;
        if (PageManager->IsPageRegionLocked(PageList[i], offset, length)) return true;
        offset = PageManager->PageHeaderSize;
    }
    return false;
}

// --- TQUVSystemDirectory ---

TQUVSystemDirectory::TQUVSystemDirectory(TQUVPageManager* pageManager)
    : PageManager(pageManager), File(pageManager, QUVPageTypeFileSystemDirectory) {}

// Has to run when the next new page is the fixed directory page, because Load opens that number
// without looking elsewhere. Another page number raises.
void TQUVSystemDirectory::CreateNew() {
    File.CreateFile(QUVDirectSessionId);
    if (File.FirstPage != QUVSystemDirectoryPageNo) {
        throw EQUVException(QUVErrSystemDirectoryCreateNewCreatingSystemDirectory, "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                            {File.FirstPage, QUVSystemDirectoryPageNo});
    }
}

void TQUVSystemDirectory::Load() {
    File.Open(QUVSystemDirectoryPageNo);
    // This call also checks that the chain holds the stored bytes, so the buffer below is not
    // sized by an unchecked number.
    const std::int32_t size = File.GetOriginalSize(QUVDirectSessionId);
    // Cleared before the size is looked at, so an empty directory leaves no entries from an
    // earlier load.
    Entries.clear();
    if (size <= 0) return;
    TQUVMemoryHolder buffer(size);
    File.ReadFile(QUVDirectSessionId, buffer.get(), true, size);
    // An entry is a kind byte followed by the page number. Bytes at the end that do not make up a
    // whole entry are passed over: with entries of 5 bytes, a size of 12 gives two.
    for (std::int32_t at = 0; at + QUVSystemDirectoryEntrySize <= size; at += QUVSystemDirectoryEntrySize) {
        Entries.push_back({buffer.get()[at], rtl::LoadI32(buffer.get(), at + 1)});
    }
}

// Writes the whole list anew, uncompressed. Entries added with AddEntry exist in memory alone
// until this is called.
void TQUVSystemDirectory::Save() {
    const auto size = static_cast<std::int32_t>(Entries.size()) * QUVSystemDirectoryEntrySize;
    // An empty list still gets a buffer of one byte, while the size written stays 0.
    TQUVMemoryHolder buffer(std::max(size, 1));
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const auto at = static_cast<std::int32_t>(i) * QUVSystemDirectoryEntrySize;
        buffer.get()[at] = Entries[i].Kind;
        rtl::StoreI32(buffer.get(), at + 1, Entries[i].FirstPage);
    }
    File.WriteFile(QUVDirectSessionId, buffer.get(), 0, 0, size);
}

void TQUVSystemDirectory::AddEntry(std::uint8_t kind, std::int32_t firstPage) { Entries.push_back({kind, firstPage}); }

// The first entry of the kind wins if there are several; -1 means there is none.
std::int32_t TQUVSystemDirectory::FindEntry(std::uint8_t kind) const {
    for (const TQUVSystemDirectoryEntry& e : Entries) {
        if (e.Kind == kind) return e.FirstPage;
    }
    return -1;
}
