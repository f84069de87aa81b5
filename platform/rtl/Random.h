// The runtime's pseudo-random generator, shared by the whole process. Tests
// seed it to see a known sequence.
#pragma once

#include <cstdint>

namespace rtl {

// A number in 0 .. range - 1; 0 when range is not positive.
std::int32_t Random(std::int32_t range);

// Restarts the sequence from `seed`.
void RandSeed(std::uint32_t seed);

} // namespace rtl
