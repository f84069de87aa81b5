// The engine error that a bit of test code raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "QUVExcept.h"

// The error `f` raised; a test failure and code 0 when it raised none.
template <typename F>
EQUVException CatchEngineError(F f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e;
    }
    ADD_FAILURE() << "no engine error raised";
    return EQUVException(0, "none");
}

// The native code of the error `f` raised, 0 when it raised none.
template <typename F>
std::int32_t EngineErrorCode(F f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e.NativeError;
    }
    return 0;
}

// The message of the engine error `f` raised, empty when it raised none.
template <typename F>
std::string EngineErrorText(F f) {
    try {
        f();
    } catch (const EQUVException& e) {
        return e.Message;
    }
    return {};
}
