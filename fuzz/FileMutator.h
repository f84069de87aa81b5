// Mutations of a database file's bytes, the hostile inputs of the database
// fuzz target and of the program's hostile-file tests. The same seed always
// gives the same mutations, on every machine and standard library, so that a
// test can replay a fixed set of them.
//
// Each step is one of: a bit flipped, a byte set, a small integer field set
// to a boundary value or moved by a little, a run of bytes erased, inserted,
// copied from elsewhere or filled, and the file cut short. Half the steps aim
// at the places the engine reads first: the file header and its encryption
// block, and the header at the start of a page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class TFileMutator {
public:
    explicit TFileMutator(std::uint64_t seed) : state_(seed) {}

    // Applies between one and `maxSteps` steps to `bytes`, leaving it at most
    // `maxSize` bytes long.
    void Mutate(std::vector<std::uint8_t>& bytes, std::size_t maxSize, int maxSteps = 4) {
        const int steps = 1 + static_cast<int>(Below(static_cast<std::uint64_t>(std::max(maxSteps, 1))));
        for (int i = 0; i < steps; ++i) Step(bytes, maxSize);
        if (bytes.size() > maxSize) bytes.resize(maxSize);
    }

    // The next value of the generator (splitmix64).
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A value in [0, n); 0 when n is 0.
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }

private:
    // The file header, its encryption block, lock block and object-id counter.
    static constexpr std::size_t FilePrologue = 380;
    static constexpr std::size_t PageHeader = 40;

    // The page size the header names, when the file starts with a header
    // that names a plausible one.
    static std::size_t PageSize(const std::vector<std::uint8_t>& bytes) {
        if (bytes.size() < 28) return 0;
        const std::size_t size = static_cast<std::size_t>(bytes[26]) | static_cast<std::size_t>(bytes[27]) << 8;
        return size >= 512 && size <= 32768 ? size : 0;
    }

    // A position in the file; half the time in the prologue or a page header.
    std::size_t Position(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) return 0;
        if (Below(2) == 0) return static_cast<std::size_t>(Below(bytes.size()));
        const std::size_t pageSize = PageSize(bytes);
        if (Below(2) == 0 || pageSize == 0 || bytes.size() <= FilePrologue + pageSize)
            return static_cast<std::size_t>(Below(std::min(bytes.size(), FilePrologue)));
        const std::size_t pages = (bytes.size() - FilePrologue) / pageSize;
        const std::size_t at = FilePrologue + static_cast<std::size_t>(Below(pages)) * pageSize +
                               static_cast<std::size_t>(Below(PageHeader));
        return std::min(at, bytes.size() - 1);
    }

    // A run length: mostly short, sometimes up to a page.
    std::size_t Length() { return 1 + static_cast<std::size_t>(Below(Below(4) == 0 ? 4096 : 16)); }

    void Step(std::vector<std::uint8_t>& bytes, std::size_t maxSize) {
        if (bytes.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(Next()));
            return;
        }
        const std::size_t at = Position(bytes);
        switch (Below(12)) {
        case 0:  // cut short
            bytes.resize(at);
            break;
        case 1:  // a byte set
            bytes[at] = static_cast<std::uint8_t>(Next());
            break;
        case 2: {  // an integer field of 1, 2, 4 or 8 bytes set to a boundary
            static constexpr std::uint64_t boundaries[] = {0,      1,          0x7F,       0x80,
                                                           0xFF,   0x7FFF,     0x8000,     0xFFFF,
                                                           0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull,
                                                           0x7FFFFFFFFFFFFFFFull, ~0ull};
            const std::uint64_t value = boundaries[Below(std::size(boundaries))];
            const std::size_t width = std::size_t{1} << Below(4);
            for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 3: {  // a little-endian 32-bit field moved by a little
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
            value += static_cast<std::uint32_t>(static_cast<std::int32_t>(Below(33)) - 16);
            for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 4: {  // a run erased
            const std::size_t n = std::min(Length(), bytes.size() - at);
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 5: {  // a run of bytes inserted
            const std::size_t n = std::min(Length(), maxSize > bytes.size() ? maxSize - bytes.size() : 0);
            std::vector<std::uint8_t> run(n);
            for (std::uint8_t& b : run) b = static_cast<std::uint8_t>(Next());
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 6: {  // a run copied over another place of the file
            const std::size_t from = static_cast<std::size_t>(Below(bytes.size()));
            const std::size_t n = std::min({Length(), bytes.size() - from, bytes.size() - at});
            const std::vector<std::uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
            std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 7: {  // a run filled with one byte
            const std::size_t n = std::min(Length(), bytes.size() - at);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, static_cast<std::uint8_t>(Next()));
            break;
        }
        default:  // a bit flipped, the commonest step
            bytes[at] ^= static_cast<std::uint8_t>(1u << Below(8));
            break;
        }
    }

    std::uint64_t state_;
};

}  // namespace fuzz
