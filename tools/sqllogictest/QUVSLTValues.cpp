#include "QUVSLTValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

namespace {

std::string_view SkipLeadingSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    return s;
}

// The whole number a text starts with (0 when none), held to the int64 range.
std::int64_t LeadingInteger(std::string_view s) {
    s = SkipLeadingSpace(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// The number a text starts with (0 when none).
double LeadingReal(std::string_view s) {
    s = SkipLeadingSpace(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error == std::errc::result_out_of_range) return s.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return error == std::errc() ? value : 0.0;
}

std::int64_t Truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
}

std::string Printf(const char* format, double v) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, v);
    return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// A real with three decimals as the reference driver shows it: at most 16
// significant digits, rounded, the places after them written as zeros
// (-9223372036854775808 shows as -9223372036854776000.000); infinities as
// "Inf" and "-Inf".
std::string RealWithThreeDecimals(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "Inf";
    // Negative zero shows as zero.
    if (v == 0.0) v = 0.0;
    constexpr int SignificantDigits = 16;
    constexpr int Decimals = 3;
    // The 16 significant digits, rounded, and the exponent of the first.
    const std::string scientific = Printf("%.15e", std::fabs(v));
    const std::size_t e = scientific.find('e');
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent + 1 + Decimals <= SignificantDigits) return Printf("%.3f", v);
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, e - 2);
    const auto whole = static_cast<std::size_t>(exponent + 1);
    digits.resize(whole + Decimals, '0');
    return (v < 0 ? "-" : "") + digits.substr(0, whole) + "." + digits.substr(whole);
}

// A real as text: 15 significant digits, always with a decimal point.
std::string RealText(double v) {
    std::string text = Printf("%.15g", v);
    if (!std::isfinite(v) || text.find('.') != std::string::npos) return text;
    const std::size_t e = text.find('e');
    text.insert(e == std::string::npos ? text.size() : e, ".0");
    return text;
}

std::int64_t AsInteger(const TQUVSLTValue& value) {
    switch (value.Kind) {
        case TQUVSLTValue::TKind::Integer: return value.Integer;
        case TQUVSLTValue::TKind::Real: return Truncated(value.Real);
        default: return LeadingInteger(value.Text);
    }
}

double AsReal(const TQUVSLTValue& value) {
    switch (value.Kind) {
        case TQUVSLTValue::TKind::Integer: return static_cast<double>(value.Integer);
        case TQUVSLTValue::TKind::Real: return value.Real;
        default: return LeadingReal(value.Text);
    }
}

std::string AsText(const TQUVSLTValue& value) {
    switch (value.Kind) {
        case TQUVSLTValue::TKind::Integer: return std::to_string(value.Integer);
        case TQUVSLTValue::TKind::Real: return RealText(value.Real);
        default: break;
    }
    if (value.Text.empty()) return "(empty)";
    std::string text = value.Text;
    for (char& c : text)
        if (c < ' ' || c > '~') c = '@';
    return text;
}

}  // namespace

std::string QUVSLTRenderValue(const TQUVSLTValue& value, char type) {
    if (value.Kind == TQUVSLTValue::TKind::Null) return "NULL";
    switch (type) {
        case 'I': return std::to_string(AsInteger(value));
        case 'R': return RealWithThreeDecimals(AsReal(value));
        default: return AsText(value);
    }
}

std::vector<std::string> QUVSLTRenderResult(const TQUVSLTResult& result, std::string_view types,
                                            TQUVSLTSortMode sortMode) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(result.Rows.size());
    for (const TQUVSLTRow& row : result.Rows) {
        std::vector<std::string> shown;
        shown.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c)
            shown.push_back(QUVSLTRenderValue(row[c], c < types.size() ? types[c] : 'T'));
        rows.push_back(std::move(shown));
    }
    if (sortMode == TQUVSLTSortMode::RowSort) std::sort(rows.begin(), rows.end());
    std::vector<std::string> values;
    for (auto& row : rows)
        for (auto& value : row) values.push_back(std::move(value));
    if (sortMode == TQUVSLTSortMode::ValueSort) std::sort(values.begin(), values.end());
    return values;
}

std::string QUVSLTHashValues(const std::vector<std::string>& values) {
    CryptoPP::Weak::MD5 md5;
    for (const std::string& value : values) {
        md5.Update(reinterpret_cast<const CryptoPP::byte*>(value.data()), value.size());
        md5.Update(reinterpret_cast<const CryptoPP::byte*>("\n"), 1);
    }
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.Final(digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (CryptoPP::byte b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

std::string QUVSLTHashLine(const std::vector<std::string>& values) {
    return std::to_string(values.size()) + " values hashing to " + QUVSLTHashValues(values);
}

bool QUVSLTReadHashLine(std::string_view line, std::int64_t& count, std::string& hash) {
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), count);
    if (error != std::errc() || end == line.data() || count < 0 || line.front() == '-') return false;
    std::string_view rest(end, static_cast<std::size_t>(line.data() + line.size() - end));
    constexpr std::string_view middle = " values hashing to ";
    if (rest.substr(0, middle.size()) != middle) return false;
    rest.remove_prefix(middle.size());
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (rest.size() != 32) return false;
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    hash = std::string(rest);
    return true;
}
