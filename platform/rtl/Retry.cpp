#include "Retry.h"

#include "Clock.h"

namespace rtl {

bool Retry(std::int32_t tries, std::int32_t sleepMs, const std::function<bool()>& function) {
    return Retry(tries, [sleepMs] { return sleepMs; }, [](std::int32_t ms) { Sleep(ms); }, function);
}

bool Retry(std::int32_t tries, const std::function<std::int32_t()>& pause,
           const std::function<void(std::int32_t)>& sleep, const std::function<bool()>& function) {
    return RetryWith(tries, pause, sleep, function);
}

} // namespace rtl
