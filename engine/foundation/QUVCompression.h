// Checksums and whole-buffer compression of the engine.
#pragma once

#include <cstdint>
#include <string_view>

// The engine's CRC-32: the reflected table of polynomial 0xEDB88320, applied
// from the given register with no initial or final inversion.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::int32_t count);

// Compression algorithm codes, stored with BLOB values and table metadata.
using QUVCompressionAlgorithm = std::uint8_t;
inline constexpr QUVCompressionAlgorithm caNone = 0;
inline constexpr QUVCompressionAlgorithm caZlib = 1;
inline constexpr QUVCompressionAlgorithm caBZip = 2;
inline constexpr QUVCompressionAlgorithm caPPM = 3;

inline constexpr std::string_view QUVCompressionAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

// The code of an algorithm name, ignoring case; an unknown name gives 0 (none).
std::uint8_t CompressionAlgorithmFromName(std::string_view name);

// Compresses `sourceSize` bytes with an algorithm and its level (0 to 9).
// On success `dest` is a heap block of `destSize` bytes that the caller frees
// with std::free. Returns false for algorithm 0, an empty source, an unknown
// algorithm and any codec failure; never raises. A caller that gets false
// frees `dest` when it is not nullptr.
bool CompressBuffer(std::uint8_t algorithm, std::uint8_t level, const void* source, std::int32_t sourceSize,
                    void*& dest, std::int32_t& destSize);

// Decompresses `sourceSize` bytes. On entry `destSize` is the expected plain
// size; on return the size produced. Data that would decompress to more than
// the expected size fails. Ownership of `dest` and the result as for
// CompressBuffer; never raises.
bool DecompressBuffer(std::uint8_t algorithm, const void* source, std::int32_t sourceSize, void*& dest,
                      std::int32_t& destSize);
