// Checksums and whole-buffer compression of the engine.
#pragma once

#include <cstdint>

// The engine's CRC-32: the reflected table of polynomial 0xEDB88320, applied
// from the given register with no initial or final inversion.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::int32_t count);
