#include "CriticalSection.h"

namespace rtl {

void TCriticalSection::Enter() {
    mutex_.lock();
    ++depth_;
}

void TCriticalSection::Leave() {
    --depth_;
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
