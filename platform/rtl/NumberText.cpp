#include "NumberText.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <vector>

#include "Format.h"
#include "RtlExcept.h"

namespace rtl {
namespace {

constexpr long double TwoPow63 = 9223372036854775808.0L;

[[noreturn]] void InvalidInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// Integer text as the runtime reads it, into a value of `bits` bits.
std::int64_t ReadInteger(std::string_view text, int bits) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < n ? text[k] : '\0'; };
    while (at(i) == ' ') ++i;
    bool negative = false;
    if (at(i) == '-' || at(i) == '+') negative = text[i++] == '-';

    const std::uint64_t fullMask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
    std::uint64_t value = 0;
    bool hex = false;
    if (at(i) == '$' || at(i) == 'x' || at(i) == 'X') {
        hex = true;
        ++i;
    } else if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) InvalidInteger(text);
    if (hex) {
        // Every bit may be used; a digit that would shift out the top one overflows.
        for (; i < n; ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else InvalidInteger(text);
            if (value > (fullMask >> 4)) InvalidInteger(text);
            value = (value << 4) | static_cast<std::uint64_t>(digit);
        }
        if (negative) value = (0 - value) & fullMask;
        // Reinterpret the low `bits` bits as a signed value.
        if (bits < 64 && (value >> (bits - 1)) != 0) return static_cast<std::int64_t>(value) - static_cast<std::int64_t>(fullMask) - 1;
        return static_cast<std::int64_t>(value);
    }
    const std::uint64_t limit = (std::uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') InvalidInteger(text);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) InvalidInteger(text);
        value = value * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// A decimal number read exactly: value = (Negative ? -1 : 1) * 0.Digits * 10^Exponent.
// Digits has no leading or trailing zeros; empty means zero.
struct ExactDecimal {
    bool Negative = false;
    std::string Digits;
    std::int64_t Exponent = 0;
};

bool ReadDecimal(std::string_view text, char decimalSeparator, ExactDecimal& out) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto isDigit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
    while (i < n && text[i] == ' ') ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) out.Negative = text[i++] == '-';
    std::string digits;
    std::int64_t pointPos = 0;
    while (isDigit(i)) digits += text[i++];
    pointPos = static_cast<std::int64_t>(digits.size());
    if (i < n && text[i] == decimalSeparator) {
        ++i;
        while (isDigit(i)) digits += text[i++];
    }
    if (digits.empty()) return false;
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
        if (!isDigit(i)) return false;
        while (isDigit(i)) {
            // Far beyond any representable magnitude; stop growing, keep reading.
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negativeExponent) exponent = -exponent;
    }
    while (i < n && text[i] == ' ') ++i;
    if (i != n) return false;

    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    std::size_t last = digits.size();
    while (last > first && digits[last - 1] == '0') --last;
    out.Digits = digits.substr(first, last - first);
    out.Exponent = out.Digits.empty() ? 0 : pointPos - static_cast<std::int64_t>(first) + exponent;
    return true;
}

} // namespace

std::int32_t StrToInt(std::string_view text) { return static_cast<std::int32_t>(ReadInteger(text, 32)); }

std::int64_t StrToInt64(std::string_view text) { return ReadInteger(text, 64); }

std::optional<long double> TryStrToFloat(std::string_view text, const TFormatSettings& settings) {
    ExactDecimal d;
    if (!ReadDecimal(text, settings.DecimalSeparator, d)) return std::nullopt;
    if (d.Digits.empty()) return d.Negative ? -0.0L : 0.0L;
    if (d.Exponent > 6000) return std::nullopt;
    long double value = 0;
    if (d.Exponent >= -6000) {
        const std::string normal = "0." + d.Digits + "e" + std::to_string(d.Exponent);
        const auto r = std::from_chars(normal.data(), normal.data() + normal.size(), value);
        if (r.ec == std::errc::result_out_of_range) {
            if (d.Exponent > 0) return std::nullopt;
            value = 0;
        } else if (r.ec != std::errc() || std::isinf(value)) {
            return std::nullopt;
        }
    }
    return d.Negative ? -value : value;
}

long double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    const std::optional<long double> value = TryStrToFloat(text, settings);
    if (!value) InvalidFloat(text);
    return *value;
}

std::int64_t StrToCurr(std::string_view text, const TFormatSettings& settings) {
    ExactDecimal d;
    if (!ReadDecimal(text, settings.DecimalSeparator, d)) InvalidFloat(text);
    if (d.Digits.empty()) return 0;
    // Scaled by 10^4, the integer part has Exponent + 4 digits; 20 or more cannot fit.
    const std::int64_t integerDigits = d.Exponent + 4;
    if (integerDigits > 19) InvalidFloat(text);
    std::uint64_t value = 0;
    for (std::int64_t k = 0; k < integerDigits; ++k) {
        const char c = k < static_cast<std::int64_t>(d.Digits.size()) ? d.Digits[k] : '0';
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The digits dropped decide the rounding: above half, below half or exactly half.
    if (integerDigits >= 0 && integerDigits < static_cast<std::int64_t>(d.Digits.size())) {
        const char next = d.Digits[integerDigits];
        const bool moreAfter = integerDigits + 1 < static_cast<std::int64_t>(d.Digits.size()); // trailing zeros were stripped
        if (next > '5' || (next == '5' && (moreAfter || (value & 1) != 0))) ++value;
    }
    const std::uint64_t limit = d.Negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    if (value > limit) InvalidFloat(text);
    return d.Negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::string FloatToStr(long double value, const TFormatSettings& settings) { return FloatToStrGeneral(value, 15, settings); }

std::string CurrToStr(std::int64_t amount, const TFormatSettings& settings) {
    const bool negative = amount < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / CurrencyScale);
    std::string fraction = std::to_string(magnitude % CurrencyScale + CurrencyScale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += settings.DecimalSeparator + fraction;
    return out;
}

long double RoundHalfEven(long double value) {
    if (!std::isfinite(value)) return value;
    const long double r = std::round(value); // ties away from zero
    if (std::fabs(r - value) == 0.5L && std::fmod(r, 2.0L) != 0) return r - std::copysign(1.0L, value);
    return r;
}

std::int64_t TruncToInt64(long double value) {
    if (!std::isfinite(value)) throw EInvalidOp();
    const long double t = std::trunc(value);
    if (t < -TwoPow63 || t >= TwoPow63) throw EInvalidOp();
    return static_cast<std::int64_t>(t);
}

std::int64_t FloatToCurr(long double value) {
    const long double scaled = RoundHalfEven(value * static_cast<long double>(CurrencyScale));
    if (!std::isfinite(scaled) || scaled < -TwoPow63 || scaled >= TwoPow63)
        throw EConvertError("'" + FloatToStrGeneral(value, 15, DefaultFormatSettings()) + "' is not a valid currency value");
    return static_cast<std::int64_t>(scaled);
}

} // namespace rtl

namespace rtl {

namespace {

// Splits a picture into its ';'-separated sections, keeping quoted text whole.
std::vector<std::string_view> PictureSections(std::string_view format) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(format.substr(start));
    return sections;
}

// Literal text of a picture part with its quotes removed.
std::string PictureLiteral(std::string_view part) {
    std::string out;
    char quote = 0;
    for (char c : part) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormatSection(std::string_view picture, long double value, const TFormatSettings& settings) {
    // Find the placeholders outside quotes.
    std::size_t first = std::string_view::npos, last = 0, point = std::string_view::npos;
    int intZeros = 0, decimals = 0, decZeros = 0;
    bool group = false;
    char quote = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        const bool digit = c == '0' || c == '#';
        if (!digit && c != '.' && !(c == ',' && first != std::string_view::npos && point == std::string_view::npos))
            continue;
        if (first == std::string_view::npos) first = i;
        last = i;
        if (c == '.' && point == std::string_view::npos) {
            point = i;
        } else if (c == ',') {
            group = true;
        } else if (digit && point == std::string_view::npos) {
            if (c == '0') ++intZeros;
        } else if (digit) {
            ++decimals;
            if (c == '0') decZeros = decimals;
        }
    }
    if (first == std::string_view::npos) return PictureLiteral(picture);

    // Digits of the rounded magnitude.
    char digits[512];
    std::snprintf(digits, sizeof digits, "%.*Lf", decimals, value < 0 ? -value : value);
    std::string text(digits);
    const std::size_t dot = text.find('.');
    std::string intPart = text.substr(0, dot);
    std::string fracPart = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    while (static_cast<int>(fracPart.size()) > decZeros && !fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
    if (group && settings.ThousandSeparator != 0)
        for (int pos = static_cast<int>(intPart.size()) - 3; pos > 0; pos -= 3)
            intPart.insert(static_cast<std::size_t>(pos), 1, settings.ThousandSeparator);

    std::string number = intPart;
    if (!fracPart.empty()) number += settings.DecimalSeparator + fracPart;
    return PictureLiteral(picture.substr(0, first)) + number + PictureLiteral(picture.substr(last + 1));
}

} // namespace

std::string FormatFloat(std::string_view format, long double value, const TFormatSettings& settings) {
    if (format.empty()) return FloatToStr(value, settings);
    const auto sections = PictureSections(format);
    if (value == 0 && sections.size() >= 3 && !sections[2].empty()) return FormatSection(sections[2], 0, settings);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) return FormatSection(sections[1], value, settings);
    std::string text = FormatSection(sections[0], value, settings);
    // A negative value that shows as all zeros carries no sign.
    if (value < 0 && text.find_first_of("123456789") != std::string::npos) text.insert(text.begin(), '-');
    return text;
}

} // namespace rtl
