#include "Extended.h"

#include <cmath>
#include <cstdint>

#include "LittleEndian.h"

namespace rtl {

namespace {

constexpr int ExponentBias = 16383;
constexpr int MaxExponent = 0x7FFF;
constexpr std::uint64_t IntegerBit = std::uint64_t(1) << 63;
constexpr std::uint64_t QuietNaNSignificand = IntegerBit | (std::uint64_t(1) << 62);
// The value of significand bit 0 of a denormal: 2^(1 - 16383 - 63).
constexpr int DenormalScale = ExponentBias - 1 + 63;

} // namespace

long double LoadExtended(const void* buffer, std::size_t offset) {
    const std::uint64_t significand = LoadU64(buffer, offset);
    const std::uint16_t signAndExponent = LoadU16(buffer, offset + 8);
    const bool negative = (signAndExponent & 0x8000) != 0;
    const int exponent = signAndExponent & MaxExponent;

    long double magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(static_cast<long double>(significand), -DenormalScale);
    } else if ((significand & IntegerBit) == 0) {
        magnitude = std::numeric_limits<long double>::quiet_NaN();
    } else if (exponent == MaxExponent) {
        magnitude = (significand == IntegerBit) ? std::numeric_limits<long double>::infinity()
                                                : std::numeric_limits<long double>::quiet_NaN();
    } else {
        magnitude = std::ldexp(static_cast<long double>(significand), exponent - ExponentBias - 63);
    }
    return negative ? -magnitude : magnitude;
}

void StoreExtended(void* buffer, std::size_t offset, long double value) {
    std::uint64_t significand = 0;
    int exponent = 0;
    if (std::isnan(value)) {
        significand = QuietNaNSignificand;
        exponent = MaxExponent;
    } else if (std::isinf(value)) {
        significand = IntegerBit;
        exponent = MaxExponent;
    } else if (value != 0) {
        const long double magnitude = std::fabs(value);
        int binaryExponent = 0;
        const long double fraction = std::frexp(magnitude, &binaryExponent);  // [0.5, 1)
        exponent = binaryExponent - 1 + ExponentBias;
        if (exponent >= 1) {
            significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        } else {
            exponent = 0;
            significand = static_cast<std::uint64_t>(std::ldexp(magnitude, DenormalScale));
        }
    }
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    StoreU64(buffer, offset, significand);
    StoreU16(buffer, offset + 8, static_cast<std::uint16_t>(sign | exponent));
}

} // namespace rtl
