// Printf-like formatting with run-time typed arguments and the runtime's rules:
//   "%" ["index:"] ["-"] [width] ["." precision] type
// types d u x e f g n m p s (case-insensitive), "%%" for a percent sign;
// width, precision and index may be "*" (taken from an integer argument).
// A format whose directives do not match its arguments raises EConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "FormatSettings.h"

namespace rtl {

class FormatArg {
public:
    enum class Kind { Int, UInt, Float, String, Pointer };

    FormatArg(std::int32_t v) : kind_(Kind::Int), int_(v), bits_(32) {}
    FormatArg(std::uint32_t v) : kind_(Kind::UInt), int_(static_cast<std::int64_t>(v)), bits_(32) {}
    FormatArg(std::int16_t v) : FormatArg(static_cast<std::int32_t>(v)) {}
    FormatArg(std::uint16_t v) : FormatArg(static_cast<std::int32_t>(v)) {}
    FormatArg(std::int8_t v) : FormatArg(static_cast<std::int32_t>(v)) {}
    FormatArg(std::uint8_t v) : FormatArg(static_cast<std::int32_t>(v)) {}
    FormatArg(long v) : kind_(Kind::Int), int_(static_cast<std::int64_t>(v)), bits_(64) {}
    FormatArg(long long v) : kind_(Kind::Int), int_(static_cast<std::int64_t>(v)), bits_(64) {}
    FormatArg(unsigned long v) : kind_(Kind::UInt), int_(static_cast<std::int64_t>(v)), bits_(64) {}
    FormatArg(unsigned long long v) : kind_(Kind::UInt), int_(static_cast<std::int64_t>(v)), bits_(64) {}
    FormatArg(double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(long double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(const char* v) : kind_(Kind::String), str_(v ? v : "") {}
    FormatArg(const std::string& v) : kind_(Kind::String), str_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::String), str_(v) {}
    FormatArg(char v) : kind_(Kind::String), str_(1, v) {}
    FormatArg(const void* v) : kind_(Kind::Pointer), int_(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(v))), bits_(64) {}
    FormatArg(bool) = delete;

    Kind kind() const { return kind_; }
    std::int64_t intValue() const { return int_; }
    int bits() const { return bits_; }
    long double floatValue() const { return float_; }
    const std::string& stringValue() const { return str_; }

private:
    Kind kind_;
    std::int64_t int_ = 0;
    int bits_ = 64;
    long double float_ = 0;
    std::string str_;
};

std::string Format(std::string_view format, std::span<const FormatArg> args,
                   const TFormatSettings& settings = DefaultFormatSettings());

inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                          const TFormatSettings& settings = DefaultFormatSettings()) {
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()), settings);
}

// Float to text in the runtime's general format: up to `precision` significant
// digits, trailing zeros dropped, scientific form ("1.5E-7", "1E20") when the
// integer part has more digits than `precision` or the value is below 1E-5.
std::string FloatToStrGeneral(long double value, int precision, const TFormatSettings& settings);

} // namespace rtl
