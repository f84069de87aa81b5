// Whole-buffer compression and decompression over bzip2's streaming calls.
// Output blocks come from the platform heap; after a successful call `dest`
// holds exactly `destSize` bytes and belongs to the caller, who frees it with
// std::free. After a failed call no block is left to free.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "RtlExcept.h"

class EBZip2Error : public rtl::Exception {
public:
    // An internal consistency failure of the bzip2 code, by its error number.
    explicit EBZip2Error(std::int32_t errorNumber);

protected:
    EBZip2Error(std::string message, std::int32_t code) : rtl::Exception(std::move(message)), ErrorCode(code) {}

public:
    std::int32_t ErrorCode;
};

// A bzip2 call of the compressor returned a negative code.
class EBZCompressionError : public EBZip2Error {
public:
    explicit EBZCompressionError(std::int32_t code);
};

// A bzip2 call of the decompressor returned a negative code.
class EBZDecompressionError : public EBZip2Error {
public:
    explicit EBZDecompressionError(std::int32_t code);
};

// bzip2's memory callbacks: an uninitialised platform-heap block of
// items * size bytes, and its release.
void* BZip2AllocCallback(void* opaque, int items, int size);
void BZip2FreeCallback(void* opaque, void* block);

// Compresses `count` bytes with block size `level` * 100,000 (1 to 9) and
// work factor 0 into a block that starts at R(count + count div 10 + 12)
// bytes and grows 256 bytes at a time. Raises EBZCompressionError with the
// library's code when a call fails (level 0 fails at initialisation).
void BZip2CompressBuffer(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                         std::int32_t& destSize);
// The same with an explicit first output size.
void BZip2CompressBufferFrom(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                             std::int32_t& destSize, std::int64_t startSize);

// Decompresses `count` bytes. The output starts at `sizeEstimate` bytes when
// that is positive, else at R(count), and grows by R(count). A positive
// estimate is also the most the call may produce. Input that yields no byte
// gives an empty result (dest nullptr, destSize 0); damaged input, a stream
// that stops before its end mark once output has begun, and a stream that
// would produce more than the estimate raise EBZDecompressionError.
void BZip2DecompressBuffer(const void* source, std::int32_t count, std::int32_t sizeEstimate, std::int32_t& destSize,
                           void*& dest);
