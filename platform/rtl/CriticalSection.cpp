#include "CriticalSection.h"

namespace rtl {

void TCriticalSection::Enter() {
    mutex_.lock();
    if (++depth_ == 1) owner_.store(std::this_thread::get_id());
}

void TCriticalSection::Leave() {
    if (--depth_ == 0) owner_.store(std::thread::id());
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
