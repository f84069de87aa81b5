// Parameters of SQL text: named values with a field type, found without
// regard to case, and the parser that finds ":name" markers in SQL text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FieldDefs.h"
#include "SqlTimeStamp.h"
#include "Variant.h"

namespace db {

class TField;

enum class TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
public:
    TParam() = default;
    TParam(std::string_view name, TFieldType dataType, TParamType paramType)
        : Name(name), DataType(dataType), ParamType(paramType) {}

    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = TParamType::ptUnknown;
    // Set when a value was given (the typed setters, Value, AssignField).
    bool Bound = false;

    const rtl::Variant& Value() const { return value_; }
    // Takes the value; the data type follows the value when it is unknown.
    void SetValue(const rtl::Variant& value);
    bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
    // Null value, data type kept, unbound.
    void Clear();

    // Each setter sets the data type it names and binds the parameter.
    void SetAsString(const std::string& value) { Set(ftString, rtl::Variant(value)); }
    void SetAsWideString(const std::u16string& value) { Set(ftWideString, rtl::Variant(value)); }
    void SetAsMemo(const std::string& value) { Set(ftMemo, rtl::Variant(value)); }
    void SetAsBlob(const rtl::VariantBytes& value) { Set(ftBlob, rtl::Variant::Bytes(value)); }
    void SetAsSmallInt(std::int16_t value) { Set(ftSmallint, rtl::Variant(value)); }
    void SetAsInteger(std::int32_t value) { Set(ftInteger, rtl::Variant(value)); }
    void SetAsWord(std::uint16_t value) { Set(ftWord, rtl::Variant(value)); }
    void SetAsLargeInt(std::int64_t value) { Set(ftLargeint, rtl::Variant(value)); }
    void SetAsFloat(double value) { Set(ftFloat, rtl::Variant(value)); }
    // An amount scaled by 10,000.
    void SetAsCurrency(std::int64_t value) { Set(ftCurrency, rtl::Variant::Currency(value)); }
    void SetAsBCD(std::int64_t value) { Set(ftBCD, rtl::Variant::Currency(value)); }
    void SetAsBoolean(bool value) { Set(ftBoolean, rtl::Variant(value)); }
    void SetAsDate(double value) { Set(ftDate, rtl::Variant::Date(value)); }
    void SetAsTime(double value) { Set(ftTime, rtl::Variant::Date(value)); }
    void SetAsDateTime(double value) { Set(ftDateTime, rtl::Variant::Date(value)); }
    void SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
        Set(ftTimeStamp, rtl::Variant::Date(SQLTimeStampToDateTime(value)));
    }

    // Readers convert the value; Null reads as empty text, 0 or false.
    std::string AsString() const;
    std::u16string AsWideString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    std::int64_t AsCurrency() const;
    bool AsBoolean() const;
    double AsDateTime() const;
    TSQLTimeStamp AsSQLTimeStamp() const { return DateTimeToSQLTimeStamp(AsDateTime()); }
    rtl::VariantBytes AsBlob() const;

    // Name, types, value and bound flag of another parameter.
    void Assign(const TParam& source);
    // The field's type and value (Null when the field is Null); the name stays.
    void AssignField(const TField& field);
    void AssignFieldValue(const TField& field, const rtl::Variant& value);

private:
    void Set(TFieldType type, const rtl::Variant& value);
    rtl::Variant value_;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TParam& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    TParam& operator[](int index) const { return Items(index); }
    TParam& CreateParam(TFieldType dataType, std::string_view name, TParamType paramType);
    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    TParam* FindParam(std::string_view name) const;
    // EDatabaseError "Parameter '%s' not found".
    TParam& ParamByName(std::string_view name) const;
    // Copies every parameter of the source (names, types, values).
    void Assign(const TParams& source);
    // Takes the values of the source's parameters of the same names.
    void AssignValues(const TParams& source);
    // True when both lists hold the same names, types and values in order.
    bool IsEqual(const TParams& other) const;

    // Finds the ":name" markers of SQL text and returns the text with each
    // replaced by "?". With doCreate, a parameter is added for every new
    // name (input, unknown type); a name used twice gives one parameter.
    // Markers are not looked for inside '...', "..." or `...` quotes, "--"
    // line comments or slash-star block comments; "::" is no marker and
    // stays as written; a name is letters, digits, '_' and bytes above 127.
    std::string ParseSQL(std::string_view sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

} // namespace db
