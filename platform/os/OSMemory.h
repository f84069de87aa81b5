// Available physical memory, behind a replaceable source so tests can set it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace os {

// The kernel's MemAvailable in bytes (0 when it cannot be read).
std::int64_t ReadAvailableMemory();

using AvailableMemorySource = std::function<std::int64_t()>;
using AvailableMemoryClock = std::function<std::chrono::steady_clock::time_point()>;

// How long a figure taken from the source stands before the source is asked again.
inline constexpr std::chrono::milliseconds AvailableMemoryRefresh{1000};

// The source's figure (ReadAvailableMemory unless a test replaced it), taken at
// most once per AvailableMemoryRefresh: page managers are made on every table
// open and every temporary result, and reading the kernel's figure each time
// costs more than the work it sizes.
std::int64_t AvailableMemory();
// Replaces the source and drops the figure taken; an empty function restores the kernel's figure.
void SetAvailableMemorySource(AvailableMemorySource source);
// Replaces the clock the refresh is timed by (tests); an empty function restores steady_clock.
void SetAvailableMemoryClock(AvailableMemoryClock clock);

} // namespace os
