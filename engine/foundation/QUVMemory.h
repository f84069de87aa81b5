// The engine's guarded allocator. Every block carries its size, the method
// that obtained it and two guard words, so a wrong pointer or a write past
// the end is detected when the block is measured, resized or released.
//
// Block layout (packed): int32 size | uint8 method | uint32 head guard |
// user bytes | uint32 tail guard. The caller's pointer is block start + 9.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

inline constexpr std::uint32_t QUVMemHeadSignature = 0xACCACCAC;
inline constexpr std::uint32_t QUVMemTailSignature = 0xACCEACCE;
inline constexpr std::int64_t QUVMemBlockOverhead = 13;
// The largest block the manager hands out: its header stores the size in 32 bits.
inline constexpr std::int64_t QUVMemMaxBlockSize = 2147483647 - QUVMemBlockOverhead;

// How a block was obtained; stored in the block and used to release it.
enum TQUVGetMemMethod : std::uint8_t {
    gmmHeap = 0,
    gmmVirtual = 1,
    gmmGlobal = 2,
};

struct TQUVGetMemMethodBound {
    std::int32_t Bound;  // largest total block size (user size + 13) served
    std::uint8_t Method;
};

inline constexpr TQUVGetMemMethodBound QUVGetMemMethodBounds[4] = {
    {726, gmmHeap},
    {64500, gmmGlobal},
    {1048576, gmmHeap},
    {2147483647, gmmGlobal},
};

// The method of the first bound, in ascending order, that covers `total`.
std::uint8_t QUVGetMemMethodForSize(std::int64_t total);

class TQUVMemoryManager {
public:
    constexpr TQUVMemoryManager() = default;
    TQUVMemoryManager(const TQUVMemoryManager&) = delete;
    TQUVMemoryManager& operator=(const TQUVMemoryManager&) = delete;

    void* Allocate(std::int64_t size);
    void* AllocateZeroed(std::int64_t size);
    // Tests the guards, frees the block by its method and sets `pointer` to nullptr.
    void Release(void*& pointer);
    // Moves the contents into a new block of `newSize` and releases the old one.
    void Reallocate(void*& pointer, std::int64_t newSize, bool zeroFill = false);
    void ReallocateZeroed(void*& pointer, std::int64_t newSize) { Reallocate(pointer, newSize, true); }
    std::int64_t GetBlockSize(const void* pointer) const;
    // Available physical memory (capped to a 32-bit count), limited by MemoryLimit when set.
    std::int64_t AvailableMemory();

    std::int64_t MemoryLimit = 0;
    std::int64_t AllocatedSize() const { return allocated_.load(std::memory_order_relaxed); }
    std::int64_t AvailablePhysical = 0;

    // Allocates with an explicit method; for tests of the release-by-method path.
    void* AllocateByMethod(std::int64_t size, std::uint8_t method);

private:
    std::atomic<std::int64_t> allocated_{0};
};

// The one instance. Constant-initialised, so it exists before any engine code
// allocates, whatever the order of static initialisation.
extern constinit TQUVMemoryManager QUVMemoryManager;

// Copies `count` bytes between possibly overlapping ranges.
void MoveOverlapSafe(const void* source, void* dest, std::int64_t count);

// Owns one guarded block and releases it exactly once.
class TQUVMemoryHolder {
public:
    TQUVMemoryHolder() = default;
    explicit TQUVMemoryHolder(std::int64_t size, bool zeroed = false)
        : p_(zeroed ? QUVMemoryManager.AllocateZeroed(size) : QUVMemoryManager.Allocate(size)) {}
    explicit TQUVMemoryHolder(void* adopt) : p_(adopt) {}
    TQUVMemoryHolder(const TQUVMemoryHolder&) = delete;
    TQUVMemoryHolder& operator=(const TQUVMemoryHolder&) = delete;
    TQUVMemoryHolder(TQUVMemoryHolder&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TQUVMemoryHolder& operator=(TQUVMemoryHolder&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~TQUVMemoryHolder() { reset(); }

    std::uint8_t* get() const { return static_cast<std::uint8_t*>(p_); }
    std::int64_t size() const { return QUVMemoryManager.GetBlockSize(p_); }
    explicit operator bool() const { return p_ != nullptr; }
    void* release() { return std::exchange(p_, nullptr); }
    // Frees the block; a guard error is raised from here but never from the destructor.
    void free() {
        if (p_) QUVMemoryManager.Release(p_);
    }
    void resize(std::int64_t newSize, bool zeroFill = false) {
        if (p_) QUVMemoryManager.Reallocate(p_, newSize, zeroFill);
        else p_ = zeroFill ? QUVMemoryManager.AllocateZeroed(newSize) : QUVMemoryManager.Allocate(newSize);
    }

private:
    void reset() noexcept {
        if (p_) {
            try {
                QUVMemoryManager.Release(p_);
            } catch (...) {
                p_ = nullptr;
            }
        }
    }
    void* p_ = nullptr;
};
