#include "QUVMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <sys/mman.h>

#include "LittleEndian.h"
#include "OSMemory.h"
#include "QUVExcept.h"
#include "QUVFoundationErrors.h"

constinit TQUVMemoryManager QUVMemoryManager;

namespace {

constexpr std::int64_t kHeaderSize = 9;

std::uint8_t* BlockStart(const void* pointer) {
    return const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(pointer)) - kHeaderSize;
}

bool HeadGuardValid(const void* pointer) {
    return rtl::LoadU32(static_cast<const std::uint8_t*>(pointer) - 4) == QUVMemHeadSignature;
}

std::int64_t StoredSize(const void* pointer) {
    return rtl::LoadI32(static_cast<const std::uint8_t*>(pointer) - kHeaderSize);
}

// Obtains `total` bytes by `method`; raises rtl::EOutOfMemory when the system has none.
void* Obtain(std::uint8_t method, std::int64_t total) {
    void* p = nullptr;
    switch (method) {
    case gmmHeap:
    case gmmGlobal:
        p = std::malloc(static_cast<std::size_t>(total));
        break;
    case gmmVirtual:
        p = ::mmap(nullptr, static_cast<std::size_t>(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) p = nullptr;
        break;
    default:
        throw EQUVException(QUVErrMemoryObtainUnknownGetMem, "Unknown GetMem method type: %d", {static_cast<std::int32_t>(method)});
    }
    if (!p) throw rtl::EOutOfMemory();
    return p;
}

void Free(std::uint8_t method, void* block, std::int64_t total) {
    switch (method) {
    case gmmVirtual:
        ::munmap(block, static_cast<std::size_t>(total));
        break;
    default:
        std::free(block);
        break;
    }
}

} // namespace

std::uint8_t QUVGetMemMethodForSize(std::int64_t total) {
    for (const auto& b : QUVGetMemMethodBounds)
        if (b.Bound >= total) return b.Method;
    return QUVGetMemMethodBounds[3].Method;
}

void* TQUVMemoryManager::AllocateByMethod(std::int64_t size, std::uint8_t method) {
    if (size == 0) throw EQUVException(QUVErrMemoryManagerAllocateByMethodCannotAllocate, "Cannot allocate 0 bytes");
    if (MemoryLimit != 0 && AllocatedSize() + size > MemoryLimit)
        throw EQUVException(QUVErrMemoryManagerAllocateByMethodMemoryLimit, "Memory limit exceeded (Limit = %d bytes)", {MemoryLimit});
    try {
        if (size < 0 || size > QUVMemMaxBlockSize)
            throw rtl::Exception(rtl::Format("Requested size %d is out of range", {size}));
        const std::int64_t total = size + QUVMemBlockOverhead;
        auto* block = static_cast<std::uint8_t*>(Obtain(method, total));
        rtl::StoreI32(block, 0, static_cast<std::int32_t>(size));
        rtl::StoreU8(block, 4, method);
        rtl::StoreU32(block, 5, QUVMemHeadSignature);
        rtl::StoreU32(block, static_cast<std::size_t>(kHeaderSize + size), QUVMemTailSignature);
        allocated_.fetch_add(size, std::memory_order_relaxed);
        return block + kHeaderSize;
    } catch (const rtl::Exception& e) {
        throw EQUVException(QUVErrMemoryManagerAllocateByMethodGetMem, "GetMem error: %s", {e.Message});
    } catch (const std::bad_alloc&) {
        throw EQUVException(QUVErrMemoryManagerAllocateByMethodGetMem, "GetMem error: %s", {"Out of memory"});
    }
}

void* TQUVMemoryManager::Allocate(std::int64_t size) {
    const std::int64_t total = size + QUVMemBlockOverhead;
    return AllocateByMethod(size, QUVGetMemMethodForSize(total));
}

void* TQUVMemoryManager::AllocateZeroed(std::int64_t size) {
    void* p = Allocate(size);
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void TQUVMemoryManager::Release(void*& pointer) {
    if (!HeadGuardValid(pointer)) throw EQUVException(QUVErrMemoryManagerReleaseInvalidPointer, "Invalid pointer");
    const std::int64_t size = StoredSize(pointer);
    auto* p = static_cast<std::uint8_t*>(pointer);
    const bool tailValid = size >= 0 && rtl::LoadU32(p, static_cast<std::size_t>(size)) == QUVMemTailSignature;
    const std::uint8_t method = rtl::LoadU8(p - 5);
    allocated_.fetch_sub(size, std::memory_order_relaxed);
    Free(method, BlockStart(pointer), size + QUVMemBlockOverhead);
    pointer = nullptr;
    if (!tailValid) throw EQUVException(QUVErrMemoryManagerReleaseMemoryOverrun, "Memory overrun detected");
}

void TQUVMemoryManager::Reallocate(void*& pointer, std::int64_t newSize, bool zeroFill) {
    try {
        if (!HeadGuardValid(pointer)) throw EQUVException(QUVErrMemoryManagerReallocateInvalidPointer, "Invalid pointer");
        const std::int64_t oldSize = StoredSize(pointer);
        void* fresh = Allocate(newSize);
        std::memcpy(fresh, pointer, static_cast<std::size_t>(std::min(oldSize, newSize)));
        if (zeroFill && oldSize < newSize)
            std::memset(static_cast<std::uint8_t*>(fresh) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
        // The caller keeps the new block even when the old one cannot be released.
        void* old = std::exchange(pointer, fresh);
        Release(old);
    } catch (const rtl::Exception& e) {
        throw EQUVException(QUVErrMemoryManagerReallocateReallocMem, "ReallocMem error: %s", {e.Message});
    }
}

std::int64_t TQUVMemoryManager::GetBlockSize(const void* pointer) const {
    if (!pointer) return 0;
    if (!HeadGuardValid(pointer)) throw EQUVException(QUVErrMemoryManagerGetBlockSizeInvalidPointer, "Invalid pointer");
    return StoredSize(pointer);
}

std::int64_t TQUVMemoryManager::AvailableMemory() {
    // The platform reports a 32-bit count of bytes; page caches size
    // themselves from it, so keep that ceiling.
    std::int64_t avail = os::AvailableMemory();
    if (avail > 0xFFFFFFFFLL) avail = 0xFFFFFFFFLL;
    if (avail < 0) avail = 0;
    AvailablePhysical = avail;
    return MemoryLimit != 0 ? std::min(MemoryLimit, AvailablePhysical) : AvailablePhysical;
}

void MoveOverlapSafe(const void* source, void* dest, std::int64_t count) {
    if (count > 0) std::memmove(dest, source, static_cast<std::size_t>(count));
}
