// The database engine's exception: a message plus a native error code that
// names the place of failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Format.h"
#include "RtlExcept.h"

class EQUVException : public rtl::Exception {
public:
    // Message + " - Native error: " + the code as "%.5d".
    EQUVException(std::int32_t code, std::string_view message);
    // Formatted message + " - Native error: " + the code as "%5d". A format that
    // does not match its arguments leaves the format as it is, followed by
    // " Arguments are invalid!".
    EQUVException(std::int32_t code, std::string_view format, std::initializer_list<rtl::FormatArg> args);

    static EQUVException Create(std::int32_t code, std::string_view message) { return EQUVException(code, message); }
    static EQUVException CreateFmt(std::int32_t code, std::string_view format, std::initializer_list<rtl::FormatArg> args) {
        return EQUVException(code, format, args);
    }

    std::int32_t NativeError;
};

// The message raised when an internal object that must exist is missing.
inline constexpr const char* QUVNilPointerMessage = "Nil pointer occured";
