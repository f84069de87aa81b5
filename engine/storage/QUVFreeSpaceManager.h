// Which page numbers of a database file are in use.
//
// PFS pages keep one bit per page (1 = in use); EAM pages keep two bits per
// extent of PagesPerExtent pages (3 = every page in use, 1 otherwise). Map
// pages are read and written straight from and to the file, outside the page
// cache and outside any session, under the database lock: an allocation or a
// release takes effect in the file at once.
//
// With D the page data size and E the pages per extent: PFS page i is page
// i * 8D; EAM page i is page i * 4DE, or the page after it when that is a PFS
// page.
//
// A process may end between any two writes, so the writes keep an order in
// which the file is always fit for the next writer:
//   - no page above the header's LastUsedPage is marked used: the header
//     learns of a new last used page before its mark, and of a lower one
//     after the mark is cleared;
//   - the header counts no page the file does not hold, and no page whose
//     maps are not laid out: a grown file and its maps are written first, a
//     shrinking header before the file is cut;
//   - an EAM entry that says full stands for pages that are all marked used.
// A page marked used that nothing references after such an ending is a leak,
// which repair reclaims. A power cut keeps the order only across a flush:
// the grown file and its maps are flushed before the header counts them, a
// shrinking header before the file is cut, and MendMaps puts right what a
// power cut can leave of the rest.
//
// A run of allocations (AllocatePages) keeps the map pages it reads in memory
// and writes each changed one once, in the same order: the header, then the
// PFS pages, then the EAM pages; a growth of the file within the run first
// writes what the run has changed so far and is then written as a single
// allocation writes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TQUVDiskPageManager;
class TQUVPage;

class TQUVDatabaseFreeSpaceManager {
public:
    explicit TQUVDatabaseFreeSpaceManager(TQUVDiskPageManager* pageManager);
    ~TQUVDatabaseFreeSpaceManager();

    // A free page number, marked used; the file grows when none is free.
    std::int32_t AllocatePage();
    // `count` pages, as many AllocatePage calls would hand them out and with
    // the same maps and header left in the file, appended to `pages` in that
    // order, under one database lock. On an error the pages whose marks
    // reached the file stay in `pages` (they are the caller's to give back)
    // and the error is passed on.
    void AllocatePages(std::int32_t count, std::vector<std::int32_t>& pages);
    // Marks the page free and cuts whole growth steps of free pages off the end.
    void FreePage(std::int32_t pageNo);
    // Under the database lock: clears marks of pages above LastUsedPage and
    // calls an extent with a free page not full. The writes above keep a
    // file that the process leaves at any point free of both; a power cut
    // that keeps some of the map writes since the last flush and loses
    // others can leave either (nothing refers to a page above LastUsedPage:
    // every finished commit flushed the header that counts it). The EAM
    // pages are written before the PFS pages. Whether anything changed.
    bool MendMaps();
    bool IsMapPage(std::int32_t pageNo) const;
    // Raises 30434 for a map page.
    void CheckNotMapPage(std::int32_t pageNo) const;
    bool IsPageUsed(std::int32_t pageNo);
    // Takes LastUsedPage and PageCount from the file's header.
    void Reload();
    // Writes LastUsedPage and PageCount into the header when they changed.
    void Save();

    TQUVDiskPageManager* PageManager;
    std::int32_t PagesPerExtent = 0;
    std::int32_t PfsInterval = 0;
    std::int32_t EamEntriesPerPage = 0;
    std::int32_t EamInterval = 0;
    std::int32_t LastUsedPage = -1;
    std::int32_t PageCount = 0;
    std::uint8_t DatabaseFlag = 0;

private:
    std::int32_t LastPfsIndex() const;
    std::int32_t LastEamIndex() const;
    std::int32_t GrowthStep() const;
    std::int32_t PfsPageNo(std::int32_t index) const;
    std::int32_t EamPageNo(std::int32_t index) const;
    // The map page, read into `scratch`; within a run the run's copy, read once.
    TQUVPage& ReadMapPage(TQUVPage& scratch, std::int32_t pageNo, std::int16_t type, std::int32_t nativeCode);
    // Writes a changed map page; within a run only notes it for FlushRun.
    void WriteMapPage(TQUVPage& page);
    void WriteNewMapPage(std::int32_t pageNo, std::int16_t type);
    // Writes what the run changed: the header, the PFS pages, the EAM pages.
    void FlushRun();
    std::int32_t AllocateOne();

    std::int32_t SearchFreePage();
    std::int32_t SearchEamPage(std::int32_t index);
    // Grows the file and lays out its maps for the page after the last used
    // one, which it returns; the header is left to the caller.
    std::int32_t AllocateAtEnd();
    void MarkUsed(std::int32_t pageNo);
    void MarkFree(std::int32_t pageNo);
    // Marks the pages from `from` to the end of the file: map pages used, the others free.
    void MarkGrownRange(std::int32_t from);
    void SetPfsBit(std::int32_t pageNo, bool used);
    void UpdateEamEntry(std::int32_t pageNo);
    void SetEamEntry(std::int32_t extent, std::uint8_t value);
    std::int32_t FindLastUsedPage();
    void CutFreeTail();

    // The header's values when they were last read or written.
    std::int32_t savedLastUsedPage_ = -1;
    std::int32_t savedPageCount_ = 0;

    // The map pages of the run under way, and those it changed.
    struct TRun {
        bool Deferring = false;
        std::map<std::int32_t, std::unique_ptr<TQUVPage>> Pages;
        std::map<std::int32_t, bool> Changed;  // page number: is a PFS page
        std::size_t Allocated = 0;              // pages the run has handed out
        std::size_t Marked = 0;                 // of them, those marked in the file
    };
    std::unique_ptr<TRun> run_;
};
