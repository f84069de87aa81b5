#include "Variant.h"

namespace rtl {

double Variant::AsDouble() const {
    if (type_ == varCurrency) return static_cast<double>(AsInteger<std::int64_t>()) / VariantCurrencyScale;
    if (const auto* v = std::get_if<double>(&payload_)) return *v;
    if (const auto* v = std::get_if<float>(&payload_)) return *v;
    throw EVariantError();
}

bool Variant::AsBoolean() const {
    if (const auto* v = std::get_if<bool>(&payload_)) return *v;
    throw EVariantError();
}

const std::string& Variant::AsString() const {
    if (const auto* v = std::get_if<std::string>(&payload_)) return *v;
    throw EVariantError();
}

const std::u16string& Variant::AsWideString() const {
    if (const auto* v = std::get_if<std::u16string>(&payload_)) return *v;
    throw EVariantError();
}

} // namespace rtl
