// Base exception classes of the runtime layer.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace rtl {

// Root of every exception the program raises; carries the message text.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// A conversion between text and a value, or a format and its arguments, failed.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A floating-point value has no integer or fixed-point form (NaN, an
// infinity, or a magnitude beyond the target's range).
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
};

// An operating-system call failed: errno and its text.
class EOSError : public Exception {
public:
    EOSError(int errorCode, std::string message) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// Integer arithmetic left the range of its type.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

// The platform's out-of-memory error.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// Integer division by zero.
class EDivByZero : public Exception {
public:
    EDivByZero() : Exception("Division by zero") {}
};

// Floating-point division of a non-zero number by zero.
class EZeroDivide : public Exception {
public:
    EZeroDivide() : Exception("Floating point division by zero") {}
};

// A floating-point result too large for its type.
class EOverflow : public Exception {
public:
    EOverflow() : Exception("Floating point overflow") {}
};

// A variant read as a kind its payload does not hold.
class EVariantError : public Exception {
public:
    EVariantError() : Exception("Invalid variant type conversion") {}
};

} // namespace rtl
