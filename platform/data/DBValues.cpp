#include "DBValues.h"

#include <cmath>

#include "DBText.h"
#include "DateTime.h"
#include "NumberText.h"
#include "Win1252.h"

namespace db {

namespace {

bool IsIntegerKind(rtl::TVarType t) {
    switch (t) {
    case rtl::varShortInt:
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varInt64:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord: return true;
    default: return false;
    }
}

bool IsTextKind(rtl::TVarType t) { return t == rtl::varString || t == rtl::varOleStr; }

std::int64_t IntegerOf(const rtl::Variant& v) {
    if (std::holds_alternative<std::uint64_t>(v.Value())) {
        const auto u = std::get<std::uint64_t>(v.Value());
        if (u > static_cast<std::uint64_t>(INT64_MAX)) throw rtl::EVariantError();
        return static_cast<std::int64_t>(u);
    }
    return v.AsInteger<std::int64_t>();
}

std::string NarrowText(const rtl::Variant& v) {
    return v.VarType() == rtl::varOleStr ? rtl::WideToAnsi(v.AsWideString()) : v.AsString();
}

} // namespace

bool VarIsNullOrEmpty(const rtl::Variant& v) { return v.IsNull() || v.IsEmpty(); }

bool VarIsNumeric(const rtl::Variant& v) {
    const auto t = v.VarType();
    return IsIntegerKind(t) || t == rtl::varSingle || t == rtl::varDouble || t == rtl::varCurrency;
}

std::string VarToStr(const rtl::Variant& v, const rtl::TFormatSettings& settings) {
    const auto t = v.VarType();
    if (VarIsNullOrEmpty(v)) return {};
    if (IsIntegerKind(t)) {
        if (std::holds_alternative<std::uint64_t>(v.Value())) return std::to_string(std::get<std::uint64_t>(v.Value()));
        return std::to_string(v.AsInteger<std::int64_t>());
    }
    switch (t) {
    case rtl::varSingle:
    case rtl::varDouble: return rtl::FloatToStr(v.AsDouble(), settings);
    case rtl::varCurrency: return rtl::CurrToStr(v.AsInteger<std::int64_t>(), settings);
    case rtl::varDate: return rtl::DateTimeToStr(v.AsDouble(), settings);
    case rtl::varBoolean: return v.AsBoolean() ? "True" : "False";
    case rtl::varString:
    case rtl::varOleStr: return NarrowText(v);
    default: break;
    }
    if (t == (rtl::varArray | rtl::varByte)) return std::string(v.AsBytes().begin(), v.AsBytes().end());
    throw rtl::EVariantError();
}

std::u16string VarToWideStr(const rtl::Variant& v) {
    if (v.VarType() == rtl::varOleStr) return v.AsWideString();
    return rtl::AnsiToWide(VarToStr(v));
}

std::int64_t VarToInt64(const rtl::Variant& v) {
    const auto t = v.VarType();
    if (IsIntegerKind(t)) return IntegerOf(v);
    switch (t) {
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varDate: return rtl::TruncToInt64(rtl::RoundHalfEven(v.AsDouble()));
    case rtl::varCurrency: return rtl::TruncToInt64(rtl::RoundHalfEven(static_cast<long double>(IntegerOf(v)) / rtl::CurrencyScale));
    case rtl::varBoolean: return v.AsBoolean() ? -1 : 0;
    case rtl::varString:
    case rtl::varOleStr: return rtl::StrToInt64(Trim(NarrowText(v)));
    default: throw rtl::EVariantError();
    }
}

double VarToDouble(const rtl::Variant& v, const rtl::TFormatSettings& settings) {
    const auto t = v.VarType();
    if (IsIntegerKind(t)) return static_cast<double>(IntegerOf(v));
    switch (t) {
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varDate:
    case rtl::varCurrency: return v.AsDouble();
    case rtl::varBoolean: return v.AsBoolean() ? -1 : 0;
    case rtl::varString:
    case rtl::varOleStr: return static_cast<double>(rtl::StrToFloat(NarrowText(v), settings));
    default: throw rtl::EVariantError();
    }
}

std::int64_t VarToCurrency(const rtl::Variant& v, const rtl::TFormatSettings& settings) {
    const auto t = v.VarType();
    if (t == rtl::varCurrency) return IntegerOf(v);
    if (IsTextKind(t)) return rtl::StrToCurr(NarrowText(v), settings);
    if (IsIntegerKind(t)) {
        const std::int64_t i = IntegerOf(v);
        if (i > INT64_MAX / rtl::CurrencyScale || i < INT64_MIN / rtl::CurrencyScale) throw rtl::EIntOverflow();
        return i * rtl::CurrencyScale;
    }
    return rtl::FloatToCurr(VarToDouble(v, settings));
}

bool VarToBoolean(const rtl::Variant& v) {
    const auto t = v.VarType();
    if (t == rtl::varBoolean) return v.AsBoolean();
    if (IsIntegerKind(t)) return IntegerOf(v) != 0;
    if (VarIsNumeric(v)) return v.AsDouble() != 0;
    if (IsTextKind(t)) {
        const std::string s = Trim(NarrowText(v));
        if (SameText(s, "True")) return true;
        if (SameText(s, "False")) return false;
    }
    throw rtl::EVariantError();
}

double VarToDateTime(const rtl::Variant& v, const rtl::TFormatSettings& settings) {
    if (IsTextKind(v.VarType())) return rtl::StrToDateTime(NarrowText(v), settings);
    if (v.VarType() == rtl::varBoolean) throw rtl::EVariantError();
    return VarToDouble(v, settings);
}

rtl::VariantBytes VarToBytes(const rtl::Variant& v) {
    if (v.VarType() == (rtl::varArray | rtl::varByte)) return v.AsBytes();
    if (IsTextKind(v.VarType())) {
        const std::string s = NarrowText(v);
        return rtl::VariantBytes(s.begin(), s.end());
    }
    throw rtl::EVariantError();
}

} // namespace db
