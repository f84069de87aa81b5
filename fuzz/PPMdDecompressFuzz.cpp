// Fuzz target of the PPMd decoder. The input is read two ways:
// - as a coded stream (after two bytes that give the output buffer's size);
// - as plain data, compressed at a level it picks, damaged at one byte it
//   picks, and decoded again, which takes the decoder deep into real models.
// The decoder must stay inside its buffers (the sanitizers watch) and report
// no more bytes than the buffer holds; an undamaged stream must round-trip.
// Compression may fail when the output would pass its buffer, never overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QUVPPMd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 65536) return 0;
    const auto capacity = static_cast<std::int32_t>(data[0] | data[1] << 8);
    const std::uint8_t* body = data + 2;
    const auto n = static_cast<std::int32_t>(size - 2);

    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity));
    const std::int32_t r = PPMdDecompress(body, n, out.data(), capacity);
    if (r < 0 || r > capacity) std::abort();

    TPPMdLevelSetting level{};
    PPMdLevelSetting(static_cast<std::uint8_t>(1 + data[0] % 9), level);
    std::vector<std::uint8_t> coded(static_cast<std::size_t>(n + n / 20 + 50));
    const std::int32_t c = PPMdCompress(body, n, coded.data(), static_cast<std::int32_t>(coded.size()),
                                        level.ModelOrder, level.MemoryMB);
    if (c == 0) return 0; // the stream would not fit its buffer: a failure the caller handles
    if (c <= PPMdHeaderSize) std::abort();
    coded.resize(static_cast<std::size_t>(c));
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(n));
    if (PPMdDecompress(coded.data(), c, plain.data(), n) != n || std::memcmp(plain.data(), body, plain.size()) != 0)
        std::abort();
    coded[PPMdHeaderSize + data[1] % (c - PPMdHeaderSize)] ^= static_cast<std::uint8_t>(data[0] | 1);
    const std::int32_t d = PPMdDecompress(coded.data(), c, plain.data(), n);
    if (d < 0 || d > n) std::abort();
    return 0;
}
