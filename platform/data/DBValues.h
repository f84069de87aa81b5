// Conversions of the platform variant to the value kinds fields and
// parameters hold. Null and Empty convert to nothing but text (""); every
// conversion that has no meaning raises rtl::EVariantError, text that is no
// number or date raises rtl::EConvertError.
#pragma once

#include <cstdint>
#include <string>

#include "FormatSettings.h"
#include "Variant.h"

namespace db {

bool VarIsNullOrEmpty(const rtl::Variant& value);
bool VarIsNumeric(const rtl::Variant& value);  // the integer kinds, float kinds and currency

std::string VarToStr(const rtl::Variant& value, const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
std::u16string VarToWideStr(const rtl::Variant& value);
// Floats round to the nearest integer (ties to even); Booleans are -1 and 0.
std::int64_t VarToInt64(const rtl::Variant& value);
double VarToDouble(const rtl::Variant& value, const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
// Currency as an amount scaled by 10,000.
std::int64_t VarToCurrency(const rtl::Variant& value,
                           const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
// Numbers are true when not zero; text must read "True" or "False" (any case).
bool VarToBoolean(const rtl::Variant& value);
double VarToDateTime(const rtl::Variant& value, const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());
// Bytes, or the bytes of narrow text.
rtl::VariantBytes VarToBytes(const rtl::Variant& value);

} // namespace db
