// Little-endian load and store at byte offsets of packed buffers.
// Stored forms are unaligned and packed: never cast a buffer to a struct.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "stored forms are little-endian; this host is not");

namespace rtl {

template <typename T>
inline T Load(const void* buffer, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(buffer) + offset, sizeof(T));
    return value;
}

template <typename T>
inline void Store(void* buffer, std::size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(static_cast<std::uint8_t*>(buffer) + offset, &value, sizeof(T));
}

inline std::uint8_t LoadU8(const void* b, std::size_t o = 0) { return Load<std::uint8_t>(b, o); }
inline std::uint16_t LoadU16(const void* b, std::size_t o = 0) { return Load<std::uint16_t>(b, o); }
inline std::int16_t LoadI16(const void* b, std::size_t o = 0) { return Load<std::int16_t>(b, o); }
inline std::uint32_t LoadU32(const void* b, std::size_t o = 0) { return Load<std::uint32_t>(b, o); }
inline std::int32_t LoadI32(const void* b, std::size_t o = 0) { return Load<std::int32_t>(b, o); }
inline std::uint64_t LoadU64(const void* b, std::size_t o = 0) { return Load<std::uint64_t>(b, o); }
inline std::int64_t LoadI64(const void* b, std::size_t o = 0) { return Load<std::int64_t>(b, o); }
inline double LoadF64(const void* b, std::size_t o = 0) { return Load<double>(b, o); }

inline void StoreU8(void* b, std::size_t o, std::uint8_t v) { Store(b, o, v); }
inline void StoreU16(void* b, std::size_t o, std::uint16_t v) { Store(b, o, v); }
inline void StoreI16(void* b, std::size_t o, std::int16_t v) { Store(b, o, v); }
inline void StoreU32(void* b, std::size_t o, std::uint32_t v) { Store(b, o, v); }
inline void StoreI32(void* b, std::size_t o, std::int32_t v) { Store(b, o, v); }
inline void StoreU64(void* b, std::size_t o, std::uint64_t v) { Store(b, o, v); }
inline void StoreI64(void* b, std::size_t o, std::int64_t v) { Store(b, o, v); }
inline void StoreF64(void* b, std::size_t o, double v) { Store(b, o, v); }

} // namespace rtl
