#include "Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "RtlExcept.h"

namespace rtl {
namespace {

// A float as decimal digits: value = 0.d1d2d3... * 10^Exponent. Digits holds
// no trailing zeros; an empty Digits means zero.
struct Decimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// 18 significant digits, as the runtime's own conversion produces, which the
// callers then round half away from zero.
Decimal ToDecimal(long double value) {
    Decimal d;
    d.Negative = std::signbit(value);
    if (value == 0) return d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
    // buf: "d.ddddddddddddddddde[+-]xx"
    std::string s(buf);
    const auto e = s.find('e');
    d.Digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.Exponent = std::atoi(s.c_str() + e + 1) + 1;
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    return d;
}

// Keeps `count` significant digits (count may be 0 or negative), rounding
// half away from zero.
void RoundDigits(Decimal& d, int count) {
    if (static_cast<int>(d.Digits.size()) <= count) return;
    if (count < 0) {
        d.Digits.clear();
        return;
    }
    const bool up = d.Digits[count] >= '5';
    d.Digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            d.Exponent++;
        } else {
            d.Digits[i]++;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

char DigitAt(const Decimal& d, int i) { return i >= 0 && i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0'; }

// Fixed notation with `decimals` digits after the point; thousands grouping optional.
std::string FixedText(long double value, int decimals, bool thousands, const TFormatSettings& fs, bool& negative) {
    Decimal d = ToDecimal(value);
    RoundDigits(d, d.Exponent + decimals);
    negative = d.Negative && !d.Digits.empty();
    std::string intPart;
    if (d.Digits.empty() || d.Exponent <= 0) {
        intPart = "0";
    } else {
        for (int i = 0; i < d.Exponent; ++i) intPart += DigitAt(d, i);
    }
    if (thousands && fs.ThousandSeparator != '\0') {
        std::string grouped;
        const int n = static_cast<int>(intPart.size());
        for (int i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) grouped += fs.ThousandSeparator;
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    std::string out = intPart;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        for (int i = 0; i < decimals; ++i) out += d.Digits.empty() ? '0' : DigitAt(d, d.Exponent + i);
    }
    return out;
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
    std::string s = exponent < 0 ? "-" : (plusSign ? "+" : "");
    std::string digits = std::to_string(std::abs(exponent));
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
    return s + digits;
}

bool NonFinite(long double v, std::string& out) {
    if (std::isnan(v)) {
        out = "NAN";
        return true;
    }
    if (std::isinf(v)) {
        out = v < 0 ? "-INF" : "INF";
        return true;
    }
    return false;
}

std::string ScientificText(long double value, int precision, const TFormatSettings& fs) {
    std::string out;
    if (NonFinite(value, out)) return out;
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    Decimal d = ToDecimal(value);
    RoundDigits(d, precision);
    const bool zero = d.Digits.empty();
    if (d.Negative && !zero) out += '-';
    out += zero ? '0' : d.Digits[0];
    if (precision > 1) {
        out += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) out += zero ? '0' : DigitAt(d, i);
    }
    out += 'E';
    out += ExponentText(zero ? 0 : d.Exponent - 1, 3, true);
    return out;
}

std::string Pad(std::string s, int width, bool left) {
    if (width > static_cast<int>(s.size())) {
        const std::string fill(width - s.size(), ' ');
        s = left ? s + fill : fill + s;
    }
    return s;
}

std::string HexDigits(std::uint64_t v) {
    static const char* hex = "0123456789ABCDEF";
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), hex[v & 15]);
        v >>= 4;
    }
    return s;
}

} // namespace

std::string FloatToStrGeneral(long double value, int precision, const TFormatSettings& fs) {
    std::string out;
    if (NonFinite(value, out)) return out;
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    Decimal d = ToDecimal(value);
    RoundDigits(d, precision);
    if (d.Digits.empty()) return "0";
    if (d.Negative) out += '-';
    const int n = static_cast<int>(d.Digits.size());
    if (d.Exponent > precision || d.Exponent < -4) {
        out += d.Digits[0];
        if (n > 1) out += fs.DecimalSeparator + d.Digits.substr(1);
        out += 'E';
        out += ExponentText(d.Exponent - 1, 0, false);
        return out;
    }
    if (d.Exponent <= 0) {
        out += '0';
        out += fs.DecimalSeparator;
        out += std::string(-d.Exponent, '0') + d.Digits;
        return out;
    }
    for (int i = 0; i < d.Exponent; ++i) out += DigitAt(d, i);
    if (n > d.Exponent) out += fs.DecimalSeparator + d.Digits.substr(d.Exponent);
    return out;
}

std::string Format(std::string_view format, std::span<const FormatArg> args, const TFormatSettings& fs) {
    const std::string fmtText(format);
    auto invalid = [&]() { return EConvertError("Format '" + fmtText + "' invalid or incompatible with argument"); };
    auto missing = [&]() { return EConvertError("No argument for format '" + fmtText + "'"); };

    std::string out;
    std::size_t argIndex = 0;
    std::size_t i = 0;
    const std::size_t n = format.size();

    auto nextArg = [&]() -> const FormatArg& {
        if (argIndex >= args.size()) throw missing();
        return args[argIndex++];
    };
    // A number in the directive, or "*" taken from an integer argument; -1 when absent.
    auto readNumber = [&]() -> int {
        if (i < n && format[i] == '*') {
            ++i;
            const FormatArg& a = nextArg();
            if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) throw invalid();
            return static_cast<int>(a.intValue());
        }
        if (i >= n || format[i] < '0' || format[i] > '9') return -1;
        long long v = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            v = v * 10 + (format[i++] - '0');
            if (v > 1000000) throw invalid();
        }
        return static_cast<int>(v);
    };

    while (i < n) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= n) throw invalid();
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // index ':'
        std::size_t save = i;
        int number = -1;
        if (format[i] != '*') number = readNumber();
        if (number >= 0 && i < n && format[i] == ':') {
            if (number < 0) throw invalid();
            argIndex = static_cast<std::size_t>(number);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < n && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = readNumber();
        if (width < 0) width = 0;
        int precision = -1;
        if (i < n && format[i] == '.') {
            ++i;
            precision = readNumber();
            if (precision < 0) precision = 0;
        }
        if (i >= n) throw invalid();
        const char type = static_cast<char>(format[i++] & ~0x20); // upper case
        const FormatArg& a = nextArg();
        const bool isInt = a.kind() == FormatArg::Kind::Int || a.kind() == FormatArg::Kind::UInt;
        std::string text;
        switch (type) {
        case 'D':
        case 'U': {
            if (!isInt) throw invalid();
            bool neg = false;
            std::uint64_t mag;
            if (type == 'U' || a.kind() == FormatArg::Kind::UInt) {
                mag = a.bits() == 32 ? static_cast<std::uint32_t>(a.intValue()) : static_cast<std::uint64_t>(a.intValue());
            } else {
                neg = a.intValue() < 0;
                mag = neg ? 0 - static_cast<std::uint64_t>(a.intValue()) : static_cast<std::uint64_t>(a.intValue());
            }
            std::string digits = std::to_string(mag);
            if (precision > static_cast<int>(digits.size())) digits.insert(0, precision - digits.size(), '0');
            text = (neg ? "-" : "") + digits;
            break;
        }
        case 'X': {
            if (!isInt) throw invalid();
            const std::uint64_t v = a.bits() == 32 ? static_cast<std::uint32_t>(a.intValue()) : static_cast<std::uint64_t>(a.intValue());
            text = HexDigits(v);
            if (precision > static_cast<int>(text.size())) text.insert(0, precision - text.size(), '0');
            break;
        }
        case 'P': {
            if (a.kind() != FormatArg::Kind::Pointer) throw invalid();
            text = HexDigits(static_cast<std::uint64_t>(a.intValue()));
            text.insert(0, 16 - text.size(), '0');
            break;
        }
        case 'S': {
            if (a.kind() != FormatArg::Kind::String) throw invalid();
            text = a.stringValue();
            if (precision >= 0 && precision < static_cast<int>(text.size())) text.resize(precision);
            break;
        }
        case 'E':
        case 'F':
        case 'G':
        case 'N':
        case 'M': {
            if (a.kind() != FormatArg::Kind::Float) throw invalid();
            const long double v = a.floatValue();
            if (type == 'E') {
                text = ScientificText(v, precision < 0 ? 15 : precision, fs);
            } else if (type == 'G') {
                text = FloatToStrGeneral(v, precision < 0 ? 15 : precision, fs);
            } else if (NonFinite(v, text)) {
            } else {
                const int decimals = std::min(precision < 0 ? (type == 'M' ? fs.CurrencyDecimals : 2) : precision, 18);
                bool neg = false;
                const std::string body = FixedText(v, decimals, type != 'F', fs, neg);
                if (type == 'M') {
                    const std::string& cur = fs.CurrencyString;
                    if (!neg) {
                        switch (fs.CurrencyFormat) {
                        case 1: text = body + cur; break;
                        case 2: text = cur + " " + body; break;
                        case 3: text = body + " " + cur; break;
                        default: text = cur + body; break;
                        }
                    } else {
                        switch (fs.NegCurrFormat) {
                        case 0: text = "(" + cur + body + ")"; break;
                        case 2: text = cur + "-" + body; break;
                        case 3: text = cur + body + "-"; break;
                        case 4: text = "(" + body + cur + ")"; break;
                        case 5: text = "-" + body + cur; break;
                        case 6: text = body + "-" + cur; break;
                        case 7: text = body + cur + "-"; break;
                        default: text = "-" + cur + body; break;
                        }
                    }
                } else {
                    text = (neg ? "-" : "") + body;
                }
            }
            break;
        }
        default:
            throw invalid();
        }
        out += Pad(std::move(text), width, left);
    }
    return out;
}

} // namespace rtl
