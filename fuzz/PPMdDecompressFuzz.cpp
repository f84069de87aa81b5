// Fuzz target of the PPMd decoder. Four leading bytes steer it; the rest, the
// body, is read two ways:
// - as a coded stream, decoded into a buffer of the size bytes 0-1 give;
// - as plain data, compressed with an order and a model size it picks,
//   damaged at one byte it picks, and decoded again, which takes the decoder
//   deep into real models.
// The decoder must stay inside its buffers (the sanitizers watch) and report
// no more bytes than the buffer holds; an undamaged stream must round-trip.
// Compression may fail when the output would pass its buffer, never overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QUVPPMd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5 || size > 65536) return 0;
    const auto capacity = static_cast<std::int32_t>(data[0] | data[1] << 8);
    const std::uint8_t pick = data[2], damage = data[3];
    const std::uint8_t* body = data + 4;
    const auto n = static_cast<std::int32_t>(size - 4);

    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity));
    const std::int32_t r = PPMdDecompress(body, n, out.data(), capacity);
    if (r < 0 || r > capacity) std::abort();

    // Every order, with small models (1 to 4 MB) that restart often.
    const std::int32_t order = 2 + pick % 15, memoryMB = 1 + pick / 15 % 4;
    std::vector<std::uint8_t> coded(static_cast<std::size_t>(n + n / 20 + 50));
    const std::int32_t c =
        PPMdCompress(body, n, coded.data(), static_cast<std::int32_t>(coded.size()), order, memoryMB);
    if (c == 0) return 0; // the stream would not fit its buffer: a failure the caller handles
    if (c <= PPMdHeaderSize) std::abort();
    coded.resize(static_cast<std::size_t>(c));
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(n));
    if (PPMdDecompress(coded.data(), c, plain.data(), n) != n || std::memcmp(plain.data(), body, plain.size()) != 0)
        std::abort();
    coded[PPMdHeaderSize + damage * 131u % static_cast<std::uint32_t>(c - PPMdHeaderSize)] ^=
        static_cast<std::uint8_t>(damage | 1);
    const std::int32_t d = PPMdDecompress(coded.data(), c, plain.data(), n);
    if (d < 0 || d > n) std::abort();
    return 0;
}
