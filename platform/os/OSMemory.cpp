/*
 * Reads the kernel's estimate of available memory and caches it, so frequent callers share one
 * figure for a short time. One mutex guards the figure, its time and the replaceable source and
 * clock; replacing either drops the figure.
 */
#include "OSMemory.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace os {
namespace {
std::mutex sourceMutex;
AvailableMemorySource source;
AvailableMemoryClock clock;
std::optional<std::chrono::steady_clock::time_point> takenAt;   // empty: no figure taken yet
std::int64_t taken = 0;

std::chrono::steady_clock::time_point Now() {
    return clock ? clock() : std::chrono::steady_clock::now();
}
} // namespace

std::int64_t ReadAvailableMemory() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        // A line that does not match leaves kb at -1, which ends as 0 below.
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    }
    std::fclose(f);
    // The kernel's kB are units of 1024 bytes, so 2048 becomes 2097152.
    return kb > 0 ? static_cast<std::int64_t>(kb) * 1024 : 0;
}

std::int64_t AvailableMemory() {
    std::lock_guard<std::mutex> lock(sourceMutex);
    const auto now = Now();
    // A clock that runs backwards also forces a new figure. Source and clock run under the lock,
    // so neither may call back into AvailableMemory or the setters.
    if (!takenAt || now < *takenAt || now - *takenAt >= AvailableMemoryRefresh) {
        taken = source ? source() : ReadAvailableMemory();
        takenAt = now;
    }
    return taken;
}

void SetAvailableMemorySource(AvailableMemorySource s) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = std::move(s);
    takenAt.reset();
}

void SetAvailableMemoryClock(AvailableMemoryClock c) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    clock = std::move(c);
    takenAt.reset();
}

} // namespace os
