// The one retry routine of the program: every wait for a lock or a file
// tries, sleeps through the clock (Clock.h) and tries again, so tests count
// the tries without sleeping.
#pragma once

#include <cstdint>
#include <functional>

namespace rtl {

// Calls `function` up to `tries` times until it returns true, sleeping
// `sleepMs` through rtl::Sleep after each failure (also after the last one).
// False at once when `tries` is not positive.
bool Retry(std::int32_t tries, std::int32_t sleepMs, const std::function<bool()>& function);
// The general form: after each failed call `pause` gives the milliseconds to
// sleep (a negative value gives up at once), and `sleep` sleeps them; it is
// rtl::Sleep itself or calls it, for instance after leaving a lock that other
// threads need meanwhile.
bool Retry(std::int32_t tries, const std::function<std::int32_t()>& pause,
           const std::function<void(std::int32_t)>& sleep, const std::function<bool()>& function);

// The same routine for callers on a hot path: the callables are taken as
// they are, with no std::function to build (and allocate) at every call.
template <class Pause, class Sleep, class Function>
bool RetryWith(std::int32_t tries, Pause&& pause, Sleep&& sleep, Function&& function) {
    for (std::int32_t i = 0; i < tries; ++i) {
        if (function()) return true;
        const std::int32_t ms = pause();
        if (ms < 0) break;
        sleep(ms);
    }
    return false;
}

} // namespace rtl
