// Deterministic test inputs: incompressible bytes and compressible text.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed = 1) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// Words drawn at random from a small vocabulary: compresses well, but not to nothing.
inline std::vector<std::uint8_t> TextBytes(std::size_t n, std::uint32_t seed = 1) {
    static constexpr std::string_view words[] = {"staff ", "record ", "letter ", "of ",    "offer ",
                                                 "the ",   "review ", "date\n", "ABN ",   "salary "};
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v;
    v.reserve(n + 8);
    while (v.size() < n) {
        const auto w = words[gen() % std::size(words)];
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

// The whole file's bytes (none for a file that cannot be read).
inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
