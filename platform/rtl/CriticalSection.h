// A re-entrant lock that its owner can leave completely and enter again to
// the same depth, so that a wait inside nested calls lets other threads in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rtl {

class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    // A level inside one this thread holds only counts; inline, as the
    // engine's nested calls take many of them.
    void Enter() {
        if (owner_.load(std::memory_order_relaxed) == ThisThread()) {
            ++depth_;
            return;
        }
        EnterOutermost();
    }
    void Leave() {
        if (--depth_ > 0) return;
        LeaveOutermost();
    }
    // Leaves every level this thread holds; returns how many they were.
    std::int32_t LeaveAll();
    // Enters `depth` levels again after LeaveAll.
    void EnterAgain(std::int32_t depth);
    // Levels held; meaningful only to the owning thread.
    std::int32_t Depth() const { return depth_; }
    // Whether the calling thread holds at least one level.
    bool HeldByThisThread() const { return owner_.load() == ThisThread(); }

private:
    // The calling thread, told apart by the address of its own copy of a
    // thread-local byte (read without a call).
    static const void* ThisThread() {
        static thread_local const char tag = 0;
        return &tag;
    }
    void EnterOutermost();
    void LeaveOutermost();

    std::mutex mutex_;  // held once, by the outermost level
    std::int32_t depth_ = 0;  // changed only by the owner
    std::atomic<const void*> owner_{nullptr};
};

// Enters on construction, leaves on destruction.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& section) : section_(section) { section_.Enter(); }
    ~TCriticalSectionGuard() { section_.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& section_;
};

} // namespace rtl
