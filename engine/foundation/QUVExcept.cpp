#include "QUVExcept.h"

namespace {

std::string FormattedText(std::string_view format, std::initializer_list<rtl::FormatArg> args) {
    try {
        return rtl::Format(format, args);
    } catch (const rtl::Exception&) {
        return std::string(format) + " Arguments are invalid!";
    }
}

} // namespace

EQUVException::EQUVException(std::int32_t code, std::string_view message)
    : rtl::Exception(std::string(message) + " - Native error: " + rtl::Format("%.5d", {code})), NativeError(code) {}

EQUVException::EQUVException(std::int32_t code, std::string_view format, std::initializer_list<rtl::FormatArg> args)
    : rtl::Exception(FormattedText(format, args) + " - Native error: " + rtl::Format("%5d", {code})), NativeError(code) {}
