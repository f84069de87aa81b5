// The platform's variant: a type code with the runtime's numbering and a
// payload. Only what the engine exchanges with the dataset layer is modelled:
// empty and Null, the integer and float kinds, currency, date, Boolean, the
// two string kinds, byte arrays (BLOB and bytes values) and arrays of
// variants (key lists). Any other code (references, interfaces) can be
// carried for the sake of refusing it, with no payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "RtlExcept.h"

namespace rtl {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
inline constexpr TVarType varTypeMask = 0x0FFF;

// Currency amounts are 64-bit integers scaled by 10,000.
inline constexpr std::int64_t VariantCurrencyScale = 10000;

class Variant;
using VariantBytes = std::vector<std::uint8_t>;
// The items of an array variant; shared, never changed once made.
using VariantItems = std::shared_ptr<const std::vector<Variant>>;

class Variant {
public:
    // Signed integers, unsigned integers, single, double (also date), Boolean,
    // currency (scaled), narrow (Windows-1252) and wide text, bytes, items.
    using Payload = std::variant<std::monostate, std::int64_t, std::uint64_t, float, double, bool, std::string,
                                 std::u16string, VariantBytes, VariantItems>;

    Variant() = default;  // empty
    Variant(std::int8_t v) : type_(varShortInt), payload_(std::int64_t(v)) {}
    Variant(std::int16_t v) : type_(varSmallint), payload_(std::int64_t(v)) {}
    Variant(std::int32_t v) : type_(varInteger), payload_(std::int64_t(v)) {}
    Variant(std::int64_t v) : type_(varInt64), payload_(v) {}
    Variant(std::uint8_t v) : type_(varByte), payload_(std::uint64_t(v)) {}
    Variant(std::uint16_t v) : type_(varWord), payload_(std::uint64_t(v)) {}
    Variant(std::uint32_t v) : type_(varLongWord), payload_(std::uint64_t(v)) {}
    Variant(float v) : type_(varSingle), payload_(v) {}
    Variant(double v) : type_(varDouble), payload_(v) {}
    Variant(bool v) : type_(varBoolean), payload_(v) {}
    Variant(std::string v) : type_(varString), payload_(std::move(v)) {}
    Variant(std::u16string v) : type_(varOleStr), payload_(std::move(v)) {}

    static Variant Null() { return Variant(varNull, std::monostate{}); }
    static Variant Currency(std::int64_t scaledAmount) { return Variant(varCurrency, scaledAmount); }
    static Variant Date(double dateTime) { return Variant(varDate, dateTime); }
    // An array of bytes (varArray | varByte).
    static Variant Bytes(VariantBytes bytes) { return Variant(varArray | varByte, std::move(bytes)); }
    // An array of variants (varArray | varVariant), as key lists are passed.
    static Variant Array(std::vector<Variant> items);
    // Any code with a payload chosen by the caller (the string kinds 0x101..,
    // codes the engine refuses).
    static Variant OfType(TVarType type, Payload payload = std::monostate{}) {
        return Variant(type, std::move(payload));
    }

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    bool IsArray() const { return (type_ & varArray) != 0; }
    const Payload& Value() const { return payload_; }

    // The payload read as a number or text. A payload of another kind, or an
    // integer outside T, raises EVariantError "Invalid variant type conversion".
    template <typename T>
    T AsInteger() const {
        if (const auto* v = std::get_if<std::int64_t>(&payload_); v && std::in_range<T>(*v)) return static_cast<T>(*v);
        if (const auto* v = std::get_if<std::uint64_t>(&payload_); v && std::in_range<T>(*v)) return static_cast<T>(*v);
        throw EVariantError();
    }
    double AsDouble() const;  // single, double and currency (the amount)
    bool AsBoolean() const;
    const std::string& AsString() const;
    const std::u16string& AsWideString() const;
    const VariantBytes& AsBytes() const;
    // The items of an array of variants; EVariantError for any other kind.
    const std::vector<Variant>& Items() const;

private:
    Variant(TVarType type, Payload payload) : type_(type), payload_(std::move(payload)) {}

    TVarType type_ = varEmpty;
    Payload payload_;
};

} // namespace rtl
