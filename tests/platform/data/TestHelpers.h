// Helpers shared by the dataset framework tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DBError.h"

namespace testdata {

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The message of the EDatabaseError that `f` raises, or "no error".
template <typename F>
std::string DatabaseErrorOf(F&& f) {
    try {
        f();
    } catch (const db::EDatabaseError& e) {
        return e.Message;
    }
    return "no error";
}

} // namespace testdata
