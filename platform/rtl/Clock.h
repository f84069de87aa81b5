// The process's sleeper and millisecond clock. Every wait of the program goes
// through here, so tests can replace both and count sleeps without sleeping.
#pragma once

#include <cstdint>

namespace rtl {

class TClock {
public:
    virtual ~TClock() = default;
    virtual void Sleep(std::int32_t milliseconds) = 0;
    // Milliseconds of a monotonic clock.
    virtual std::int64_t TickCount() = 0;
};

// The real clock: sleeps for real and reads the monotonic system clock.
TClock& SystemClock();

// Installs `clock` for the whole process (nullptr: the system clock) and
// returns the one it replaces.
TClock* SetClock(TClock* clock);

// Through the installed clock.
void Sleep(std::int32_t milliseconds);
std::int64_t TickCount();

} // namespace rtl
