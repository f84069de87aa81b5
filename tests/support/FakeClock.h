// A clock for tests: sleeping only counts and advances the time. Installed for
// the lifetime of the object.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Clock.h"

class TFakeClock final : public rtl::TClock {
public:
    TFakeClock() : previous_(rtl::SetClock(this)) {}
    ~TFakeClock() override { rtl::SetClock(previous_ == &rtl::SystemClock() ? nullptr : previous_); }
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    void Sleep(std::int32_t milliseconds) override {
        Sleeps.push_back(milliseconds);
        Now += milliseconds;
        if (OnSleep) OnSleep();
    }
    std::int64_t TickCount() override { return Now; }

    std::vector<std::int32_t> Sleeps;
    std::int64_t Now = 0;
    // What happens elsewhere while the waiting caller sleeps.
    std::function<void()> OnSleep;

private:
    rtl::TClock* previous_;
};
