#include "Random.h"

#include <mutex>
#include <random>

namespace rtl {

namespace {

std::mutex generatorLock;

std::mt19937& Generator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace

std::int32_t Random(std::int32_t range) {
    if (range <= 0) return 0;
    std::lock_guard<std::mutex> guard(generatorLock);
    // Reduced by hand so the sequence of a seed is the same with every standard library.
    return static_cast<std::int32_t>(Generator()() % static_cast<std::uint32_t>(range));
}

void RandSeed(std::uint32_t seed) {
    std::lock_guard<std::mutex> guard(generatorLock);
    Generator().seed(seed);
}

} // namespace rtl
