// The 10-byte extended real of stored values: a 64-bit significand with an
// explicit integer bit, a 15-bit exponent biased by 16383 and a sign bit,
// little-endian. Arithmetic on such values is done in long double, which
// must carry the same 64-bit significand.
#pragma once

#include <cstddef>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "extended values need a long double with a 64-bit significand");

namespace rtl {

inline constexpr std::size_t ExtendedSize = 10;

// Encodings the arithmetic unit refuses (a missing integer bit with a
// non-zero exponent, pseudo-infinities) read as a quiet NaN.
long double LoadExtended(const void* buffer, std::size_t offset = 0);
// A NaN is written as the default quiet NaN with its sign.
void StoreExtended(void* buffer, std::size_t offset, long double value);

} // namespace rtl
