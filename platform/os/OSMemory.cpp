#include "OSMemory.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace os {
namespace {
std::mutex sourceMutex;
AvailableMemorySource source;
} // namespace

std::int64_t ReadAvailableMemory() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb > 0 ? static_cast<std::int64_t>(kb) * 1024 : 0;
}

std::int64_t AvailableMemory() {
    std::lock_guard<std::mutex> lock(sourceMutex);
    return source ? source() : ReadAvailableMemory();
}

void SetAvailableMemorySource(AvailableMemorySource s) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    source = std::move(s);
}

} // namespace os
