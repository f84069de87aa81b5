// Whole-buffer compression and decompression over zlib's deflate and inflate.
// Output blocks come from the platform heap; after a successful call `dest`
// holds exactly `destSize` bytes and belongs to the caller, who frees it with
// std::free. After a failed call no block is left to free.
#pragma once

#include <cstdint>

#include "RtlExcept.h"

class EZlibError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A zlib call of the compressor returned a negative code.
class ECompressionError : public EZlibError {
public:
    ECompressionError() : EZlibError("error") {}
};

// zlib's memory callbacks: a zero-filled platform-heap block of items * size
// bytes, and its release. Every allocation of both wrappers goes through them.
void* ZlibAllocCallback(void* opaque, unsigned items, unsigned size);
void ZlibFreeCallback(void* opaque, void* block);

// Deflates `count` bytes at `level` (0 to 9) into a block that starts at
// R(count + count div 10 + 12) bytes and grows 256 bytes at a time.
// Raises ECompressionError when zlib fails.
void ZlibCompressBuffer(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                        std::int32_t& destSize);
// The same with an explicit first output size.
void ZlibCompressBufferFrom(const void* source, std::int32_t count, void*& dest, std::uint8_t level,
                            std::int32_t& destSize, std::int64_t startSize);

// Inflates `count` bytes. The output starts at `sizeEstimate` bytes when that
// is 1 to 10000, else at R(count), and grows by R(count). A positive estimate
// is also the most the call may produce: a stream that would yield more fails.
// Never raises: any failure gives dest nullptr and destSize 0.
void ZlibDecompressBuffer(const void* source, std::int32_t count, std::int32_t sizeEstimate, std::int32_t& destSize,
                          void*& dest);
