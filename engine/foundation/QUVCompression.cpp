#include "QUVCompression.h"

#include <array>
#include <iterator>
#include <string>

#include "QUVBZip2.h"
#include "QUVCodecBuffer.h"
#include "QUVPPMd.h"
#include "QUVZlib.h"

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Algorithm 3: the coder writes into a zeroed heap block of n + n div 20 + 50
// bytes and fails rather than pass its end. Levels 0 and above 9 have no model
// setting and fail.
void PPMdCompressBuffer(const void* source, std::int32_t count, std::uint8_t level, void*& dest,
                        std::int32_t& destSize) {
    TPPMdLevelSetting setting{};
    if (!PPMdLevelSetting(level, setting)) return;
    TQUVCodecBuffer out;
    out.Allocate(std::int64_t{count} + count / 20 + 50, true);
    const std::int32_t written = PPMdCompress(source, count, out.Data(), static_cast<std::int32_t>(out.Size()),
                                              setting.ModelOrder, setting.MemoryMB);
    out.HandOver(written, dest, destSize);
}

// Algorithm 3: decodes into a zeroed heap block of the expected size; data
// that would decode to more fails.
void PPMdDecompressBuffer(const void* source, std::int32_t count, std::int32_t expected, void*& dest,
                          std::int32_t& destSize) {
    TQUVCodecBuffer out;
    out.Allocate(expected, true);
    const std::int32_t produced = PPMdDecompress(source, count, out.Data(), expected);
    out.HandOver(produced, dest, destSize);
}

} // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::int32_t count) {
    if (!buffer || count <= 0) return crc;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < count; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint8_t CompressionAlgorithmFromName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 0; i < std::size(QUVCompressionAlgorithmNames); ++i)
        if (upper == QUVCompressionAlgorithmNames[i]) return static_cast<std::uint8_t>(i);
    return caNone;
}

bool CompressBuffer(std::uint8_t algorithm, std::uint8_t level, const void* source, std::int32_t sourceSize,
                    void*& dest, std::int32_t& destSize) {
    destSize = 0;
    if (algorithm == caNone || sourceSize == 0) return false;
    try {
        switch (algorithm) {
        case caZlib:
            ZlibCompressBuffer(source, sourceSize, dest, level, destSize);
            break;
        case caBZip:
            BZip2CompressBuffer(source, sourceSize, dest, level, destSize);
            break;
        case caPPM:
            PPMdCompressBuffer(source, sourceSize, level, dest, destSize);
            break;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
    return destSize > 0;
}

bool DecompressBuffer(std::uint8_t algorithm, const void* source, std::int32_t sourceSize, void*& dest,
                      std::int32_t& destSize) {
    if (algorithm == caNone || sourceSize == 0) return false;
    const std::int32_t expected = destSize;
    // Nothing can be produced within an expected size of 0.
    if (expected <= 0) return false;
    try {
        switch (algorithm) {
        case caZlib:
            ZlibDecompressBuffer(source, sourceSize, expected, destSize, dest);
            break;
        case caBZip:
            BZip2DecompressBuffer(source, sourceSize, expected, destSize, dest);
            break;
        case caPPM:
            PPMdDecompressBuffer(source, sourceSize, expected, dest, destSize);
            break;
        default:
            return false;
        }
    } catch (...) {
        destSize = 0;
        return false;
    }
    return destSize > 0;
}
