// The database engine's exception: a message plus a native error code that
// names the place of failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Format.h"
#include "QUVErrors.h"
#include "RtlExcept.h"

class EQUVException : public rtl::Exception {
public:
    // The error's text + " - Native error: " + its code: the text as it
    // stands without arguments ("%.5d"), formatted with them ("%5d").
    explicit EQUVException(const TQUVError& error, std::initializer_list<rtl::FormatArg> args = {});
    // For a raise whose text is built at the site (a helper's format, a text
    // that names what it found): the error gives code and kind.
    EQUVException(const TQUVError& error, std::string_view message);
    EQUVException(const TQUVError& error, std::string_view format, std::initializer_list<rtl::FormatArg> args);
    // By bare code, for layers whose codes have not joined a table; the kind
    // is looked up.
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

    // The kind of the error's row; Unclassified for a code no table lists.
    TQUVErrorKind Kind() const { return kind_; }

    std::int32_t NativeError;
    // The system's error number (errno) when a file operation failed; 0 when
    // the failure was not the system's.
    int OSError = 0;

private:
    TQUVErrorKind kind_;
};
