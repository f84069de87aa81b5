#include "QUVMemEngine.h"

#include <algorithm>
#include <cstring>

#include "QUVExcept.h"
#include "QUVStreams.h"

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
        throw EQUVException(code, "Not released page is allocated");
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
    if (n < PageCount - 1 && UsedPages.GetBit(n)) throw EQUVException(20037, "Not released page is allocated");
    UsedPages.SetBit(n, true);
    if (n >= static_cast<std::int32_t>(PageBuffers.size())) {
        const std::size_t grown = std::max<std::size_t>(static_cast<std::size_t>(n) + 1,
                                                        PageBuffers.size() + static_cast<std::size_t>(PageGrowthStep));
        while (PageBuffers.size() < grown) PageBuffers.emplace_back(PageSize, true);
    }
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
    CheckAllocated(page.PageNo, 10392);
    page.FreeBuffer();
    page.Buffer = PageBuffers[static_cast<std::size_t>(page.PageNo)].get();
    page.OwnsBuffer = false;
    return true;
}

void TQUVMemoryPageManager::WritePage(TQUVPage& page) {
    CheckAllocated(page.PageNo, 10393);
    if (page.OwnsBuffer) std::memcpy(PageBuffers[static_cast<std::size_t>(page.PageNo)].get(), page.Buffer, PageSize);
}

void TQUVMemoryPageManager::SaveToStream(TQUVStream& stream) {
    const std::uint16_t pageSize = PageSize;
    const std::uint16_t headerSize = PageHeaderSize;
    WriteStreamChecked(&PageCapacity, 4, stream, 10362);
    WriteStreamChecked(&MaxPageNo, 4, stream, 10363);
    WriteStreamChecked(&PageGrowthStep, 4, stream, 10364);
    WriteStreamChecked(&pageSize, 2, stream, 10365);
    WriteStreamChecked(&headerSize, 2, stream, 10366);
    WriteStreamChecked(&PageCount, 4, stream, 10367);
    UsedPages.SaveToStream(stream);
    for (std::int32_t n = 0; n < PageCapacity; ++n) {
        if (n < static_cast<std::int32_t>(PageBuffers.size())) {
            WriteStreamChecked(PageBuffers[static_cast<std::size_t>(n)].get(), PageSize, stream, 10368);
        } else {
            // Numbers the store has room for but never handed out are stored as zero pages.
            const std::vector<std::uint8_t> zeros(PageSize, 0);
            WriteStreamChecked(zeros.data(), PageSize, stream, 10368);
        }
    }
}

void TQUVMemoryPageManager::LoadFromStream(TQUVStream& stream) {
    std::int32_t capacity = 0, maxPageNo = 0, growthStep = 0, pageCount = 0;
    std::uint16_t pageSize = 0, headerSize = 0;
    ReadStreamChecked(&capacity, 4, stream, 10369);
    ReadStreamChecked(&maxPageNo, 4, stream, 10370);
    ReadStreamChecked(&growthStep, 4, stream, 10371);
    ReadStreamChecked(&pageSize, 2, stream, 10372);
    ReadStreamChecked(&headerSize, 2, stream, 10373);
    ReadStreamChecked(&pageCount, 4, stream, 10374);
    TQUVBitsArray used;
    used.LoadFromStream(stream);
    const std::int64_t remaining = stream.Size() - stream.Position();
    if (pageSize != PageSize || headerSize != PageHeaderSize || capacity < 0 || growthStep < 1 ||
        maxPageNo < -1 || maxPageNo >= std::max(capacity, 0) || used.BitCount() != capacity ||
        pageCount != used.SetBitCount() || std::int64_t(capacity) * pageSize > remaining)
        throw EQUVException(QUVInvalidPageStoreCode, "Invalid page store. Capacity = %d, Page size = %d, Page count = %d",
                            {capacity, std::int32_t(pageSize), pageCount});
    std::vector<TQUVMemoryHolder> buffers;
    buffers.reserve(static_cast<std::size_t>(capacity));
    for (std::int32_t n = 0; n < capacity; ++n) {
        buffers.emplace_back(PageSize, true);
        ReadStreamChecked(buffers.back().get(), PageSize, stream, 10375);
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
