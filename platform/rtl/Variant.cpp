#include "Variant.h"

namespace rtl {

Variant Variant::Array(std::vector<Variant> items) {
    return Variant(varArray | varVariant, std::make_shared<const std::vector<Variant>>(std::move(items)));
}

const VariantBytes& Variant::AsBytes() const {
    if (const auto* v = std::get_if<VariantBytes>(&payload_)) return *v;
    throw EVariantError();
}

const std::vector<Variant>& Variant::Items() const {
    if (const auto* v = std::get_if<VariantItems>(&payload_); v && *v) return **v;
    throw EVariantError();
}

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
