#include "CriticalSection.h"

namespace rtl {

// The mutex is taken once, by the outermost level; the levels inside it only
// count. A thread sees its own tag in owner_ only while it holds the section,
// so reading it without ordering is enough to tell a level inside.
void TCriticalSection::EnterOutermost() {
    const void* self = ThisThread();
    mutex_.lock();
    depth_ = 1;
    owner_.store(self, std::memory_order_relaxed);
}

void TCriticalSection::LeaveOutermost() {
    owner_.store(nullptr, std::memory_order_relaxed);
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
