#include "CriticalSection.h"

namespace rtl {

// The mutex is taken once, by the outermost level; the levels inside it only
// count. A thread sees its own id in owner_ only while it holds the section,
// so reading it without ordering is enough to tell a level inside.
void TCriticalSection::Enter() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    mutex_.lock();
    depth_ = 1;
    owner_.store(self, std::memory_order_relaxed);
}

void TCriticalSection::Leave() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

std::int32_t TCriticalSection::LeaveAll() {
    const std::int32_t depth = depth_;
    for (std::int32_t i = 0; i < depth; ++i) Leave();
    return depth;
}

void TCriticalSection::EnterAgain(std::int32_t depth) {
    for (std::int32_t i = 0; i < depth; ++i) Enter();
}

} // namespace rtl
