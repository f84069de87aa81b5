// Available physical memory, behind a replaceable source so tests can set it.
#pragma once

#include <cstdint>
#include <functional>

namespace os {

// The kernel's MemAvailable in bytes (0 when it cannot be read).
std::int64_t ReadAvailableMemory();

using AvailableMemorySource = std::function<std::int64_t()>;

// The source the engine asks; ReadAvailableMemory unless a test replaced it.
std::int64_t AvailableMemory();
// Replaces the source; an empty function restores the kernel's figure.
void SetAvailableMemorySource(AvailableMemorySource source);

} // namespace os
