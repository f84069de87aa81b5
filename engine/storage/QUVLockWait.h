// How long the storage engine waits for a lock: every bounded wait is a
// number of tries with a delay between them, one value of TQUVLockWait, taken
// through the program's retry routine (Retry.h) so that tests count the tries
// without sleeping.
#pragma once

#include <cstdint>
#include <functional>

#include "Clock.h"
#include "Retry.h"

// Up to `Tries` attempts, `DelayMs` apart. Lock bytes and record locks sleep
// exactly the delay; table locks sleep a random part of it (see
// TQUVDatabaseTableLockManager). `WaitFlag` is the wait flag of a table lock
// request: set, a transaction lock does not wait for other sessions' edit
// locks. Every caller in the engine sets it; record locks and lock bytes do
// not look at it.
struct TQUVLockWait {
    std::int32_t Tries = 1;
    bool WaitFlag = true;
    std::int32_t DelayMs = 0;
};

// One attempt, no sleep: a lock taken now or not at all.
inline constexpr TQUVLockWait QUVLockOneTry{.Tries = 1, .DelayMs = 0};
// Every lock-byte wait of the storage engine: 4500 tries 20 ms apart.
inline constexpr TQUVLockWait QUVLockRetryWait{.Tries = 4500, .DelayMs = 20};

// The storage engine's name for the program's retry routine: `function` up to
// wait.Tries times, sleeping wait.DelayMs after each failure. Taken as it is,
// with no std::function built: every statement takes its tables lock here.
template <class Function>
bool QUVRetry(const TQUVLockWait& wait, Function&& function) {
    return rtl::RetryWith(
        wait.Tries, [&wait] { return wait.DelayMs; }, [](std::int32_t ms) { rtl::Sleep(ms); }, function);
}
// The general form (see rtl::Retry): `pause` gives each sleep, `sleep` takes it.
inline bool QUVRetry(std::int32_t tries, const std::function<std::int32_t()>& pause,
                     const std::function<void(std::int32_t)>& sleep, const std::function<bool()>& function) {
    return rtl::Retry(tries, pause, sleep, function);
}
// The general form without std::function, for the paths every statement takes.
template <class Pause, class Sleep, class Function>
bool QUVRetryWith(std::int32_t tries, Pause&& pause, Sleep&& sleep, Function&& function) {
    return rtl::RetryWith(tries, pause, sleep, function);
}
