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

static TQUVErrorKind KindOf(std::int32_t code) {
    const TQUVError* error = QUVFindError(code);
    return error ? error->Kind : TQUVErrorKind::Unclassified;
}

EQUVException::EQUVException(std::int32_t code, std::string_view message)
    : rtl::Exception(std::string(message) + " - Native error: " + rtl::Format("%.5d", {code})),
      NativeError(code), kind_(KindOf(code)) {}

EQUVException::EQUVException(std::int32_t code, std::string_view format, std::initializer_list<rtl::FormatArg> args)
    : rtl::Exception(FormattedText(format, args) + " - Native error: " + rtl::Format("%5d", {code})),
      NativeError(code), kind_(KindOf(code)) {}

EQUVException::EQUVException(const TQUVError& error, std::initializer_list<rtl::FormatArg> args)
    : EQUVException(error, error.Format, args) {}

EQUVException::EQUVException(const TQUVError& error, std::string_view message)
    : rtl::Exception(std::string(message) + " - Native error: " + rtl::Format("%.5d", {error.Code})),
      NativeError(error.Code), kind_(error.Kind) {}

EQUVException::EQUVException(const TQUVError& error, std::string_view format, std::initializer_list<rtl::FormatArg> args)
    : rtl::Exception((args.size() == 0 ? std::string(format) : FormattedText(format, args)) + " - Native error: " +
                     rtl::Format(args.size() == 0 ? "%.5d" : "%5d", {error.Code})),
      NativeError(error.Code), kind_(error.Kind) {}
