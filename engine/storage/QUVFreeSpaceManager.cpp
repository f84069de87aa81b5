#include "QUVFreeSpaceManager.h"

#include <algorithm>

#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVStorageErrors.h"

namespace {

// Whether the PFS data marks the page at `offset` (its place within the PFS interval) used.
bool UsedBit(const std::uint8_t* pfsData, std::int64_t offset) { return (pfsData[offset / 8] >> (offset % 8)) & 1; }

constexpr std::int32_t MaxPageNo = 0x7FFFFFFF;

[[noreturn]] void RaiseNotAddressable(std::int32_t code, std::int64_t pageNo, std::int32_t pageCount) {
    throw EQUVException(code, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, pageCount});
}

} // namespace

TQUVDatabaseFreeSpaceManager::TQUVDatabaseFreeSpaceManager(TQUVDiskPageManager* pageManager)
    : PageManager(pageManager) {
    const TQUVDatabaseFileHeader& header = pageManager->FileHeader();
    const std::int32_t d = pageManager->PageDataSize;
    PagesPerExtent = header.PagesPerExtent;
    PfsInterval = 8 * d;
    EamEntriesPerPage = 4 * d;
    EamInterval = 4 * d * PagesPerExtent;
    LastUsedPage = savedLastUsedPage_ = header.LastUsedPage;
    PageCount = savedPageCount_ = header.PageCount;
}

TQUVDatabaseFreeSpaceManager::~TQUVDatabaseFreeSpaceManager() = default;

std::int32_t TQUVDatabaseFreeSpaceManager::LastPfsIndex() const { return std::max(PageCount - 1, 0) / PfsInterval; }
std::int32_t TQUVDatabaseFreeSpaceManager::LastEamIndex() const { return std::max(PageCount - 1, 0) / EamInterval; }

std::int32_t TQUVDatabaseFreeSpaceManager::GrowthStep() const {
    return PageCount > 0 ? std::max(PageCount / 10, PagesPerExtent) : 6;
}

std::int32_t TQUVDatabaseFreeSpaceManager::PfsPageNo(std::int32_t index) const { return index * PfsInterval; }

std::int32_t TQUVDatabaseFreeSpaceManager::EamPageNo(std::int32_t index) const {
    const std::int32_t p = index * EamInterval;
    return p % PfsInterval == 0 ? p + 1 : p;
}

bool TQUVDatabaseFreeSpaceManager::IsMapPage(std::int32_t p) const {
    return p % PfsInterval == 0 || p % EamInterval == 0 ||
           ((std::int64_t(p) - 1) % PfsInterval == 0 && (std::int64_t(p) - 1) % EamInterval == 0);
}

void TQUVDatabaseFreeSpaceManager::CheckNotMapPage(std::int32_t pageNo) const {
    if (IsMapPage(pageNo)) throw EQUVException(QUVErrDatabaseFreeSpaceManagerCheckNotMapPageCannotDelete, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
}

void TQUVDatabaseFreeSpaceManager::Reload() {
    PageManager->ReadHeader();
    const TQUVDatabaseFileHeader& header = PageManager->FileHeader();
    // The counters decide every map position and the file's growth.
    if (header.PageCount < 0 || header.LastUsedPage < -1 || header.LastUsedPage >= header.PageCount)
        throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileInvalidDatabase, "Invalid database format");
    LastUsedPage = savedLastUsedPage_ = header.LastUsedPage;
    PageCount = savedPageCount_ = header.PageCount;
}

void TQUVDatabaseFreeSpaceManager::Save() {
    if (LastUsedPage == savedLastUsedPage_ && PageCount == savedPageCount_) return;
    TQUVDatabaseFileHeader& header = PageManager->FileHeader();
    header.LastUsedPage = LastUsedPage;
    header.PageCount = PageCount;
    PageManager->WriteHeader(true);
    savedLastUsedPage_ = LastUsedPage;
    savedPageCount_ = PageCount;
}

// ---------------------------------------------------------------------------
// Map pages

TQUVPage& TQUVDatabaseFreeSpaceManager::ReadMapPage(TQUVPage& scratch, std::int32_t pageNo, std::int16_t type,
                                                    std::int32_t nativeCode) {
    TQUVPage* page = &scratch;
    if (run_) {
        std::unique_ptr<TQUVPage>& kept = run_->Pages[pageNo];
        if (kept) {
            QUVCheckPageType(kept->HeaderPageType(), type, nativeCode);
            return *kept;
        }
        kept = std::make_unique<TQUVPage>(PageManager);
        page = kept.get();
    }
    page->PageNo = pageNo;
    page->SessionId = QUVDirectSessionId;
    try {
        PageManager->ReadPage(*page);
        QUVCheckPageType(page->HeaderPageType(), type, nativeCode);
    } catch (...) {
        if (run_) run_->Pages.erase(pageNo);
        throw;
    }
    return *page;
}

void TQUVDatabaseFreeSpaceManager::WriteMapPage(TQUVPage& page) {
    if (run_ && run_->Deferring) run_->Changed[page.PageNo] = page.HeaderPageType() == QUVPageTypePFS;
    else PageManager->WritePage(page);
}

void TQUVDatabaseFreeSpaceManager::WriteNewMapPage(std::int32_t pageNo, std::int16_t type) {
    auto page = std::make_unique<TQUVPage>(PageManager);
    page->PageNo = pageNo;
    page->SessionId = QUVDirectSessionId;
    page->AllocBuffer();
    page->SetHeaderPageType(type);
    page->GetData()[0] = 1;
    PageManager->WritePage(*page);
    if (run_) run_->Pages[pageNo] = std::move(page);
}

void TQUVDatabaseFreeSpaceManager::FlushRun() {
    Save();
    // Marks before the extent entries that call their pages full.
    for (const bool pfs : {true, false}) {
        for (auto it = run_->Changed.begin(); it != run_->Changed.end();) {
            if (it->second != pfs) {
                ++it;
                continue;
            }
            PageManager->WritePage(*run_->Pages.at(it->first));
            it = run_->Changed.erase(it);
        }
        if (pfs) run_->Marked = run_->Allocated;
    }
}

bool TQUVDatabaseFreeSpaceManager::IsPageUsed(std::int32_t p) {
    if (p < 0) return false;
    const std::int32_t k = p / PfsInterval;
    if (LastUsedPage < PfsPageNo(k)) return false;
    TQUVPage pageScratch(PageManager);
    TQUVPage& page = ReadMapPage(pageScratch, PfsPageNo(k), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK);
    return UsedBit(page.GetData(), p % PfsInterval);
}

void TQUVDatabaseFreeSpaceManager::SetPfsBit(std::int32_t p, bool used) {
    if (p < 0 || p >= PageCount) RaiseNotAddressable(QUVErrDatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK, p, PageCount);
    TQUVPage pageScratch(PageManager);
    TQUVPage& page = ReadMapPage(pageScratch, PfsPageNo(p / PfsInterval), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerSetPfsBitMapPagePfsPageNoP);
    const std::int32_t offset = p % PfsInterval;
    std::uint8_t& byte = page.GetData()[offset / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (offset % 8));
    if (used && (byte & mask)) throw EQUVException(QUVErrDatabaseFreeSpaceManagerSetPfsBitPageAlreadyUsed, "Page: %d already used", {p});
    if (!used && !(byte & mask)) throw EQUVException(QUVErrDatabaseFreeSpaceManagerSetPfsBitPageAlreadyFree, "Page: %d already free", {p});
    // The extent stops being full before its page is marked free, so an
    // entry that says full never stands for a free page.
    if (!used) SetEamEntry(p / PagesPerExtent, 1);
    byte = static_cast<std::uint8_t>(used ? byte | mask : byte & ~mask);
    WriteMapPage(page);
}

void TQUVDatabaseFreeSpaceManager::UpdateEamEntry(std::int32_t p) {
    if (p < 0 || p >= PageCount) RaiseNotAddressable(QUVErrDatabaseFreeSpaceManagerUpdateEamEntryNotAddressablePPageCount, p, PageCount);
    const std::int32_t x = p / PagesPerExtent;
    std::int32_t used = 0, free = 0;
    const std::int64_t first = std::int64_t(x) * PagesPerExtent;
    // The extent's bits as IsPageUsed reads them, each PFS page read once.
    TQUVPage pfsScratch(PageManager);
    const TQUVPage* pfs = nullptr;
    std::int64_t loaded = -1;
    for (std::int64_t q = first; q < first + PagesPerExtent && q <= MaxPageNo && (used == 0 || free == 0); ++q) {
        const std::int64_t k = q / PfsInterval;
        bool isUsed = false;
        if (LastUsedPage >= PfsPageNo(static_cast<std::int32_t>(k))) {
            if (loaded != k) {
                pfs = &ReadMapPage(pfsScratch, PfsPageNo(static_cast<std::int32_t>(k)), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK);
                loaded = k;
            }
            isUsed = UsedBit(pfs->GetData(), q % PfsInterval);
        }
        ++(isUsed ? used : free);
    }
    SetEamEntry(x, used > 0 && free == 0 ? 3 : 1);
}

void TQUVDatabaseFreeSpaceManager::SetEamEntry(std::int32_t x, std::uint8_t value) {
    TQUVPage pageScratch(PageManager);
    TQUVPage& page = ReadMapPage(pageScratch, EamPageNo(x / EamEntriesPerPage), QUVPageTypeEAM, QUVErrDatabaseFreeSpaceManagerSetEamEntryMapPageEamPageNoX);
    const std::int32_t y = x % EamEntriesPerPage;
    std::uint8_t& byte = page.GetData()[y / 4];
    const int shift = 2 * (y % 4);
    const auto updated = static_cast<std::uint8_t>((byte & ~(3u << shift)) | (unsigned(value) << shift));
    if (updated == byte) return;
    byte = updated;
    WriteMapPage(page);
}

void TQUVDatabaseFreeSpaceManager::MarkUsed(std::int32_t p) {
    // The extent is called full only once all its pages are marked used.
    SetPfsBit(p, true);
    UpdateEamEntry(p);
}

void TQUVDatabaseFreeSpaceManager::MarkFree(std::int32_t p) { SetPfsBit(p, false); }

void TQUVDatabaseFreeSpaceManager::MarkGrownRange(std::int32_t from) {
    for (std::int64_t k = from / PfsInterval; k * PfsInterval < PageCount; ++k) {
        TQUVPage pageScratch(PageManager);
        TQUVPage& page = ReadMapPage(pageScratch, PfsPageNo(static_cast<std::int32_t>(k)), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerSetPfsBitMapPagePfsPageNoP);
        std::uint8_t* data = page.GetData();
        bool changed = false;
        const std::int64_t end = std::min<std::int64_t>((k + 1) * PfsInterval, PageCount);
        for (std::int64_t q = std::max<std::int64_t>(from, k * PfsInterval); q < end; ++q) {
            const std::int64_t offset = q - k * PfsInterval;
            std::uint8_t& byte = data[offset / 8];
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << (offset % 8));
            const auto wanted =
                static_cast<std::uint8_t>(IsMapPage(static_cast<std::int32_t>(q)) ? byte | mask : byte & ~mask);
            changed = changed || wanted != byte;
            byte = wanted;
        }
        if (changed) WriteMapPage(page);
    }
}

// ---------------------------------------------------------------------------
// Allocation

std::int32_t TQUVDatabaseFreeSpaceManager::AllocatePage() {
    // A run of one: each map page is read once and written once, in the
    // order a single allocation writes them.
    std::vector<std::int32_t> pages;
    AllocatePages(1, pages);
    return pages.front();
}

void TQUVDatabaseFreeSpaceManager::AllocatePages(std::int32_t count, std::vector<std::int32_t>& pages) {
    PageManager->UnderDatabaseLock(QUVErrDatabaseFreeSpaceManagerAllocatePageDatabaseLocked, [&] {
        Reload();
        const std::size_t base = pages.size();
        run_ = std::make_unique<TRun>();
        const TQUVOnExit endRun([this] { run_.reset(); });
        run_->Deferring = true;
        try {
            for (std::int32_t i = 0; i < count; ++i) {
                pages.push_back(AllocateOne());
                ++run_->Allocated;
            }
            FlushRun();
        } catch (...) {
            try {
                if (run_->Deferring) FlushRun();
            } catch (...) {
            }
            pages.resize(base + run_->Marked);
            try {
                Reload();
            } catch (...) {
            }
            throw;
        }
    });
}

std::int32_t TQUVDatabaseFreeSpaceManager::AllocateOne() {
    std::int32_t r = -1;
    try {
        r = SearchFreePage();
        if (r < 0) {
            // Within a run, what the run changed reaches the file before the
            // growth, which is then written as a single allocation writes it.
            if (run_) {
                FlushRun();
                run_->Deferring = false;
            }
            r = AllocateAtEnd();
        }
        if (LastUsedPage < r) LastUsedPage = r;
        // The header takes the grown page count and the new last used page
        // before the page is marked used: a process that ends between the
        // two leaves a free page below the last used one, never a used
        // page above it that the next allocation at the end would meet.
        if (!run_ || !run_->Deferring) Save();
    } catch (...) {
        // What was not saved is not there: the maps of a growth that did
        // not reach the header are laid out again by the next one. (A run
        // that was deferring writes what it has before reading the header.)
        if (!run_ || !run_->Deferring) {
            try {
                Reload();
            } catch (...) {
            }
        }
        throw;
    }
    if (run_) run_->Deferring = true;
    MarkUsed(r);
    return r;
}

std::int32_t TQUVDatabaseFreeSpaceManager::SearchFreePage() {
    if (LastUsedPage == -1) return -1;
    const std::int32_t last = LastEamIndex();
    std::int32_t r = SearchEamPage(last);
    for (std::int32_t i = 0; r < 0 && i < last; ++i) r = SearchEamPage(i);
    return r;
}

std::int32_t TQUVDatabaseFreeSpaceManager::SearchEamPage(std::int32_t index) {
    const std::int32_t d = PageManager->PageDataSize;
    std::int64_t x = -1;
    {
        TQUVPage eamScratch(PageManager);
        TQUVPage& eam = ReadMapPage(eamScratch, EamPageNo(index), QUVPageTypeEAM, QUVErrDatabaseFreeSpaceManagerSearchEamPageMapPageEamEamPageNo);
        const std::uint8_t* data = eam.GetData();
        for (std::int32_t b = 0; b < d && x < 0; ++b) {
            if (data[b] == 0xFF) continue;
            for (int pair = 0; pair < 4; ++pair)
                if (((data[b] >> (2 * pair)) & 3) < 2) {
                    x = std::int64_t(index) * EamEntriesPerPage + 4 * b + pair;
                    break;
                }
        }
    }
    if (x < 0) return -1;
    // Only the first extent that is not full is tried for this EAM page.
    const std::int64_t firstPage = x * PagesPerExtent;
    const std::int64_t lo = firstPage / PfsInterval;
    std::int64_t hi = (firstPage + PagesPerExtent - 1) / PfsInterval;
    while (hi >= lo && hi * PfsInterval >= PageCount) --hi;
    for (std::int64_t k = lo; k <= hi; ++k) {
        TQUVPage pfsScratch(PageManager);
        TQUVPage& pfs = ReadMapPage(pfsScratch, PfsPageNo(static_cast<std::int32_t>(k)), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerSearchEamPageMapPageEamEamPageNo);
        const std::uint8_t* data = pfs.GetData();
        for (std::int32_t b = 0; b < d; ++b) {
            if (data[b] == 0xFF) continue;
            int bit = 0;
            while ((data[b] >> bit) & 1) ++bit;
            const std::int64_t candidate = k * PfsInterval + 8 * b + bit;
            if (candidate >= PageCount) return -1;
            const auto c = static_cast<std::int32_t>(candidate);
            // A map page is always in use: a clear bit for one is damage.
            if (IsMapPage(c)) throw EQUVException(QUVErrDatabaseFreeSpaceManagerSetPfsBitPageAlreadyUsed, "Page: %d already used", {c});
            return c;
        }
    }
    return -1;
}

std::int32_t TQUVDatabaseFreeSpaceManager::AllocateAtEnd() {
    const bool empty = LastUsedPage == -1;
    const std::int32_t oldCount = PageCount;
    const std::int32_t oldPfs = empty ? -1 : LastPfsIndex();
    const std::int32_t oldEam = empty ? -1 : LastEamIndex();
    std::int64_t n = std::int64_t(LastUsedPage) + 1;
    while (n <= MaxPageNo && IsMapPage(static_cast<std::int32_t>(n))) ++n;
    std::int64_t step = GrowthStep();
    if (PageCount + step <= n) step = n - PageCount + 1;
    while (PageCount + step - 1 <= MaxPageNo && IsMapPage(static_cast<std::int32_t>(PageCount + step - 1))) ++step;
    if (n > MaxPageNo || PageCount + step - 1 > MaxPageNo) RaiseNotAddressable(QUVErrDatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK, n, PageCount);
    LastUsedPage = static_cast<std::int32_t>(n);

    // The grown pages and their maps are laid out before the header counts
    // them (AllocatePage saves it); until then they lie past the file's end
    // for every reader. A growth cut short may have left marks there, so
    // the grown range is marked afresh: map pages used, the others free.
    // They reach the disk before the header does, so that a power cut
    // never leaves a header counting pages the file or its maps lack.
    PageManager->GrowFile(static_cast<std::int32_t>(step));
    PageCount = PageManager->FileHeader().PageCount;
    const std::int32_t newPfs = LastPfsIndex();
    const std::int32_t newEam = LastEamIndex();
    for (std::int32_t i = oldPfs + 1; i <= newPfs; ++i) WriteNewMapPage(PfsPageNo(i), QUVPageTypePFS);
    for (std::int32_t i = oldEam + 1; i <= newEam; ++i) WriteNewMapPage(EamPageNo(i), QUVPageTypeEAM);
    MarkGrownRange(empty ? 0 : oldCount);
    for (std::int32_t i = oldPfs + 1; i <= newPfs; ++i) UpdateEamEntry(PfsPageNo(i));
    PageManager->FlushOutsideCommit();
    return LastUsedPage;
}

// ---------------------------------------------------------------------------
// Release

void TQUVDatabaseFreeSpaceManager::FreePage(std::int32_t pageNo) {
    PageManager->UnderDatabaseLock(QUVErrDatabaseFreeSpaceManagerFreePageDatabaseLocked, [&] {
        // The page is marked free before the header lowers its last used
        // page, and the header shrinks before the file does.
        Reload();
        MarkFree(pageNo);
        LastUsedPage = FindLastUsedPage();
        CutFreeTail();
        Save();
    });
}

bool TQUVDatabaseFreeSpaceManager::MendMaps() {
    bool mended = false;
    PageManager->UnderDatabaseLock(QUVErrDatabaseFreeSpaceManagerAllocatePageDatabaseLocked, [&] {
        Reload();
        if (PageCount <= 0) return;
        run_ = std::make_unique<TRun>();
        const TQUVOnExit endRun([this] { run_.reset(); });
        run_->Deferring = true;
        TQUVPage scratch(PageManager);
        auto pfsOf = [&](std::int64_t p) -> TQUVPage& {
            return ReadMapPage(scratch, PfsPageNo(static_cast<std::int32_t>(p / PfsInterval)), QUVPageTypePFS,
                               QUVErrDatabaseFreeSpaceManagerIsPageUsedMapPagePfsPageNoK);
        };
        for (std::int64_t first = 0; first < PageCount; first += PfsInterval) {
            TQUVPage& pfs = pfsOf(first);
            bool changed = false;
            // Bits past the end of the file describe no page: cleared too, so
            // that no extent that runs past the end counts them.
            const std::int64_t end = std::min<std::int64_t>(first + PfsInterval, MaxPageNo);
            for (std::int64_t q = std::max<std::int64_t>(std::int64_t(LastUsedPage) + 1, first); q < end; ++q) {
                if (IsMapPage(static_cast<std::int32_t>(q))) continue;
                const std::int64_t offset = q - first;
                std::uint8_t& byte = pfs.GetData()[offset / 8];
                const auto mask = static_cast<std::uint8_t>(1u << (offset % 8));
                if (!(byte & mask)) continue;
                byte = static_cast<std::uint8_t>(byte & ~mask);
                changed = true;
            }
            if (changed) WriteMapPage(pfs);
        }
        for (std::int64_t x = 0; x * PagesPerExtent < PageCount; ++x) {
            if (EamPageNo(static_cast<std::int32_t>(x / EamEntriesPerPage)) >= PageCount) break;
            TQUVPage& eam = ReadMapPage(scratch, EamPageNo(static_cast<std::int32_t>(x / EamEntriesPerPage)),
                                        QUVPageTypeEAM, QUVErrDatabaseFreeSpaceManagerSetEamEntryMapPageEamPageNoX);
            const std::int64_t y = x % EamEntriesPerPage;
            if (((eam.GetData()[y / 4] >> (2 * (y % 4))) & 3) < 2) continue;
            for (std::int64_t p = x * PagesPerExtent; p < (x + 1) * PagesPerExtent; ++p) {
                if (p < PageCount && UsedBit(pfsOf(p).GetData(), p % PfsInterval)) continue;
                SetEamEntry(static_cast<std::int32_t>(x), 1);
                break;
            }
        }
        for (const bool pfs : {false, true})
            for (const auto& [pageNo, isPfs] : run_->Changed)
                if (isPfs == pfs) PageManager->WritePage(*run_->Pages.at(pageNo));
        mended = !run_->Changed.empty();
    });
    return mended;
}

std::int32_t TQUVDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (LastUsedPage == -1) return -1;
    const std::int32_t d = PageManager->PageDataSize;
    for (std::int32_t k = LastPfsIndex(); k >= 0; --k) {
        TQUVPage pfsScratch(PageManager);
        TQUVPage& pfs = ReadMapPage(pfsScratch, PfsPageNo(k), QUVPageTypePFS, QUVErrDatabaseFreeSpaceManagerFindLastUsedPageMapPagePfsPfsPageNo);
        const std::uint8_t* data = pfs.GetData();
        for (std::int32_t b = d - 1; b >= 0; --b) {
            if (data[b] == 0) continue;
            for (int bit = 7; bit >= 0; --bit) {
                if (!((data[b] >> bit) & 1)) continue;
                const std::int64_t q = std::int64_t(k) * PfsInterval + 8 * b + bit;
                // Bits past the end of the file describe no page.
                if (q < PageCount && !IsMapPage(static_cast<std::int32_t>(q))) return static_cast<std::int32_t>(q);
            }
        }
    }
    return -1;
}

void TQUVDatabaseFreeSpaceManager::CutFreeTail() {
    const std::int32_t free = PageCount - LastUsedPage - 1;
    const std::int32_t step = GrowthStep();
    if (free < step) return;
    std::int32_t cut = free / step * step;
    // Like a grown file, a cut one never ends on a map page: the EAM page
    // after a last PFS page would be missing, yet counted as there.
    while (cut > 0 && IsMapPage(PageCount - cut - 1)) --cut;
    if (cut == 0) return;
    // The header the cut writes carries the new last used page with the new count.
    PageManager->FileHeader().LastUsedPage = LastUsedPage;
    PageManager->ShrinkFile(cut);
    PageCount = PageManager->FileHeader().PageCount;
    savedPageCount_ = PageCount;
    savedLastUsedPage_ = LastUsedPage;
}
