// The engine's PPMd coder (variant G): an order-N context model with binary
// contexts and secondary escape estimation driving a carry-less range coder.
// One call codes one whole buffer from an empty model. The model memory is
// taken once per thread and kept between its calls; each call starts from it
// all zero, so the coded bytes never depend on earlier calls.
#pragma once

#include <cstdint>

// Model order and memory (in MB) of a compression level.
struct TPPMdLevelSetting {
    std::int32_t ModelOrder;
    std::int32_t MemoryMB;
};

// The setting of levels 1..9; false for any other level, which has none.
bool PPMdLevelSetting(std::uint8_t level, TPPMdLevelSetting& setting);

// The first 4 bytes of every coded buffer, little-endian:
// (order - 1) | (MB - 1) << 4 | variant << 12.
inline constexpr std::uint32_t PPMdVariantG = 6;
inline constexpr std::int32_t PPMdHeaderSize = 4;
// The largest model memory a header may ask for: that of the highest level.
inline constexpr std::int32_t PPMdMaxMemoryMB = 100;

// Writes the header and the coded data of source into dest and returns the
// number of bytes written. Returns 0 when the output would pass destCapacity,
// when the order (2..16) or memory (1..PPMdMaxMemoryMB) is out of range, or
// when the model memory cannot be obtained.
std::int32_t PPMdCompress(const void* source, std::int32_t sourceSize, void* dest, std::int32_t destCapacity,
                          std::int32_t modelOrder, std::int32_t memoryMB);

// Decodes source into dest and returns the number of bytes produced. Returns 0
// when the header is short, names another variant, an order below 2 or more
// memory than PPMdMaxMemoryMB, when the model memory cannot be obtained, or
// when the data would decode to more than destCapacity bytes. Coded bytes
// needed beyond sourceSize read as all ones; damaged data may decode to other
// bytes or another length, never past dest.
std::int32_t PPMdDecompress(const void* source, std::int32_t sourceSize, void* dest, std::int32_t destCapacity);
