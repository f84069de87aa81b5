// Output blocks of the zlib and bzip2 wrappers: platform-heap memory that
// grows in place while a codec writes into it and is finally trimmed and
// handed to the caller, who frees it with std::free.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "RtlExcept.h"

// x rounded up to a multiple of 256.
constexpr std::int64_t CodecRoundUp256(std::int64_t x) { return (x + 255) / 256 * 256; }

// The first output size of both compressors: room for the input plus a tenth.
constexpr std::int64_t CodecCompressStartSize(std::int32_t count) {
    return CodecRoundUp256(std::int64_t{count} + count / 10 + 12);
}

class TQUVCodecBuffer {
public:
    static constexpr std::int64_t MaxSize = std::numeric_limits<std::int32_t>::max();

    TQUVCodecBuffer() = default;
    TQUVCodecBuffer(const TQUVCodecBuffer&) = delete;
    TQUVCodecBuffer& operator=(const TQUVCodecBuffer&) = delete;
    ~TQUVCodecBuffer() { std::free(p_); }

    // Takes a block of `size` bytes (1 to MaxSize); raises rtl::EOutOfMemory otherwise.
    void Allocate(std::int64_t size, bool zeroed) {
        if (size < 1 || size > MaxSize) throw rtl::EOutOfMemory();
        void* p = zeroed ? std::calloc(static_cast<std::size_t>(size), 1) : std::malloc(static_cast<std::size_t>(size));
        if (!p) throw rtl::EOutOfMemory();
        std::free(p_);
        p_ = static_cast<std::uint8_t*>(p);
        size_ = size;
    }

    // Grows the block by `by` bytes, keeping its contents (new bytes zeroed when asked).
    void Grow(std::int64_t by, bool zeroed) {
        if (by < 1 || by > MaxSize - size_) throw rtl::EOutOfMemory();
        void* p = std::realloc(p_, static_cast<std::size_t>(size_ + by));
        if (!p) throw rtl::EOutOfMemory();
        p_ = static_cast<std::uint8_t*>(p);
        if (zeroed) std::memset(p_ + size_, 0, static_cast<std::size_t>(by));
        size_ += by;
    }

    std::uint8_t* Data() const { return p_; }
    std::int64_t Size() const { return size_; }

    // Trims the block to its first `used` bytes and gives it up: dest owns it
    // from now on. An empty result frees the block and gives nullptr.
    void HandOver(std::int64_t used, void*& dest, std::int32_t& destSize) {
        used = std::clamp<std::int64_t>(used, 0, size_);
        if (used == 0) {
            std::free(std::exchange(p_, nullptr));
        } else if (used < size_) {
            if (void* p = std::realloc(p_, static_cast<std::size_t>(used))) p_ = static_cast<std::uint8_t*>(p);
        }
        dest = std::exchange(p_, nullptr);
        destSize = static_cast<std::int32_t>(used);
        size_ = 0;
    }

private:
    std::uint8_t* p_ = nullptr;
    std::int64_t size_ = 0;
};
