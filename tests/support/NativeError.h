// The native error code an engine call raises, 0 when it raises nothing.
#pragma once

#include <cstdint>
#include <string>

#include "QUVExcept.h"

template <typename F>
std::int32_t NativeErrorOf(F f, std::string* message = nullptr) {
    try {
        f();
    } catch (const EQUVException& e) {
        if (message) *message = e.Message;
        return e.NativeError;
    }
    return 0;
}
