#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace rtl {

namespace {

class TSystemClock final : public TClock {
public:
    void Sleep(std::int32_t milliseconds) override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    std::int64_t TickCount() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

TSystemClock systemClock;
std::atomic<TClock*> installed{nullptr};

TClock& Current() {
    TClock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

} // namespace

TClock& SystemClock() { return systemClock; }

TClock* SetClock(TClock* clock) {
    TClock* previous = installed.exchange(clock, std::memory_order_acq_rel);
    return previous ? previous : &systemClock;
}

void Sleep(std::int32_t milliseconds) { Current().Sleep(milliseconds); }

std::int64_t TickCount() { return Current().TickCount(); }

} // namespace rtl
