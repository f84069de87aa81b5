// The runtime's abstract byte stream: a position and a size in 64 bits, and
// read, write, seek and resize operations that descendants provide.
#pragma once

#include <cstdint>

namespace rtl {

enum class TSeekOrigin : std::uint8_t {
    soBeginning,  // offset from the first byte
    soCurrent,    // offset from the current position
    soEnd,        // offset from the end
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Moves up to `count` bytes; returns the number moved (0 at the end or on failure).
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t newSize) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // The size, found by seeking to the end and back.
    std::int64_t Size();
};

} // namespace rtl
