// The in-memory store "MEMORY": its page manager keeps 4096-byte pages in
// memory blocks, one per page number, kept for reuse when a page is freed.
#pragma once

#include <cstdint>
#include <vector>

#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVTypes.h"

// A stored page store whose values do not describe a store of this kind.
inline constexpr std::int32_t QUVInvalidPageStoreCode = 10440;

// Pages of an in-memory store. A page object read from it does not own its
// buffer: it points at the store's block for its number, so reading and
// writing copy nothing (a page whose buffer was grown owns a copy, written
// back at commit).
class TQUVMemoryPageManager : public TQUVPageManager {
public:
    TQUVMemoryPageManager();
    ~TQUVMemoryPageManager() override;

    void AllocatePageNo(TQUVPage& page) override;
    void FreePageNo(std::int32_t pageNo) override;
    bool ReadPage(TQUVPage& page) override;
    void WritePage(TQUVPage& page) override;
    // Stored form: int32 PageCapacity, int32 MaxPageNo, int32 PageGrowthStep,
    // uint16 PageSize, uint16 PageHeaderSize, int32 PageCount, UsedPages in
    // its bit-array form, then PageCapacity x PageSize bytes of pages.
    void SaveToStream(TQUVStream& stream) override;
    // Reads the stored form back; values that do not describe a store of
    // this page size are refused before anything changes.
    void LoadFromStream(TQUVStream& stream) override;

    TQUVBitsArray UsedPages;
    std::int32_t PageCapacity = 0;
    std::int32_t PageGrowthStep = 50;
    std::int32_t MaxPageNo = -1;
    std::vector<TQUVMemoryHolder> PageBuffers;

private:
    void CheckAllocated(std::int32_t pageNo, std::int32_t code) const;
};
