#include "Fields.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "DBValues.h"
#include "DataSet.h"
#include "DateTime.h"
#include "Format.h"
#include "LittleEndian.h"
#include "NumberText.h"
#include "Win1252.h"

namespace db {

namespace {

const rtl::TFormatSettings& Settings() { return rtl::DefaultFormatSettings(); }

std::int64_t RoundToInt64(double value) { return rtl::TruncToInt64(rtl::RoundHalfEven(value)); }

} // namespace

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner, TFieldType dataType, std::int32_t size)
    : TComponent(owner), dataType_(dataType), size_(size) {}

TField::~TField() {
    if (dataSet_) dataSet_->fields_.Remove(this);
}

void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->CheckInactive();
    if (dataSet) {
        dataSet->CheckInactive();
        if (!fieldName_.empty() && dataSet->FindField(fieldName_))
            DatabaseErrorFmt(SDuplicateFieldName, {fieldName_}, dataSet);
    }
    if (dataSet_) dataSet_->fields_.Remove(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->fields_.Add(this);
}

void TField::SetFieldName(std::string_view name) {
    CheckInactive();
    if (dataSet_) {
        TField* other = dataSet_->FindField(name);
        if (other && other != this) DatabaseErrorFmt(SDuplicateFieldName, {name}, dataSet_);
    }
    fieldName_ = std::string(name);
}

void TField::SetFieldKind(TFieldKind kind) {
    CheckInactive();
    fieldKind_ = kind;
}

void TField::SetSize(std::int32_t size) {
    CheckInactive();
    size_ = size;
}

std::int32_t TField::DataSize() const { return 0; }

int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

bool TField::IsIndexField() const { return dataSet_ && dataSet_->GetIsIndexField(this); }

bool TField::CanModify() const { return !ReadOnly && dataSet_ && dataSet_->CanModify(); }

void TField::CheckInactive() const {
    if (dataSet_) dataSet_->CheckInactive();
}

void TField::CheckCanWrite() const {
    if (ReadOnly && fieldKind_ == TFieldKind::fkData && OwnDataSet().State() != dsSetKey)
        DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, dataSet_);
}

TDataSet& TField::OwnDataSet() const {
    if (!dataSet_) DatabaseErrorFmt(SDataSetMissing, {DisplayName()}, this);
    return *dataSet_;
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
    TDataSet& ds = OwnDataSet();
    if (validating_) {
        if (!validateBuffer_) return false;
        if (buffer) {
            if (nativeFormat)
                std::memcpy(buffer, validateBuffer_, static_cast<std::size_t>(DataSize()));
            else
                ds.DataConvert(const_cast<TField*>(this), validateBuffer_, buffer, false);
        }
        return true;
    }
    return ds.ReadFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
    TDataSet& ds = OwnDataSet();
    CheckCanWrite();
    ds.WriteFieldData(this, buffer, nativeFormat);
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::SetAsVariant(const rtl::Variant& value) {
    if (VarIsNullOrEmpty(value))
        Clear();
    else
        SetVarValue(value);
}

std::string TField::TextOf(bool displayText) const {
    if (OnGetText) {
        std::string text;
        OnGetText(const_cast<TField&>(*this), text, displayText);
        return text;
    }
    if (IsNull()) return {};
    return GetText(displayText);
}

void TField::SetText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsStringValue(text);
}

void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    const bool wasValidating = validating_;
    const void* previous = validateBuffer_;
    validating_ = true;
    validateBuffer_ = buffer;
    try {
        OnValidate(*this);
    } catch (...) {
        validating_ = wasValidating;
        validateBuffer_ = previous;
        throw;
    }
    validating_ = wasValidating;
    validateBuffer_ = previous;
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

void TField::FocusControl() {
    if (dataSet_) dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

void TField::AccessError(std::string_view typeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName}, dataSet_);
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
    DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max}, dataSet_);
}

bool TField::SetFromTextVariant(const rtl::Variant& value) {
    if (value.VarType() != rtl::varString && value.VarType() != rtl::varOleStr) return false;
    SetAsStringValue(VarToStr(value));
    return true;
}

bool TField::ClearIfBlank(const std::string& text) {
    if (!Trim(text).empty()) return false;
    Clear();
    return true;
}

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
std::u16string TField::GetAsWideString() const { return rtl::AnsiToWide(GetAsString()); }
void TField::SetAsWideStringValue(const std::u16string& value) { SetAsStringValue(rtl::WideToAnsi(value)); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeIntValue(std::int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
std::int64_t TField::GetAsCurrency() const { return rtl::FloatToCurr(GetAsFloat()); }
void TField::SetAsCurrencyValue(std::int64_t value) {
    SetAsFloatValue(static_cast<double>(value) / static_cast<double>(rtl::CurrencyScale));
}
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
double TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(double) { AccessError("DateTime"); }
TSQLTimeStamp TField::GetAsSQLTimeStamp() const { AccessError("SQLTimeStamp"); }
void TField::SetAsSQLTimeStampValue(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
rtl::VariantBytes TField::GetAsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytesValue(const rtl::VariantBytes&) { AccessError("Bytes"); }
rtl::Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const rtl::Variant&) { AccessError("Variant"); }
std::string TField::GetText(bool) const { return GetAsString(); }

// ---------------------------------------------------------------------------
// TStringField

std::string TStringField::GetAsString() const {
    std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
    if (!ReadNative(buffer.data())) return {};
    const auto end = std::find(buffer.begin(), buffer.begin() + Size(), '\0');
    return std::string(buffer.begin(), end);
}

void TStringField::SetAsStringValue(const std::string& value) {
    std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
    std::memcpy(buffer.data(), value.data(), std::min<std::size_t>(value.size(), static_cast<std::size_t>(Size())));
    SetData(buffer.data());
}

std::int32_t TStringField::GetAsInteger() const { return rtl::StrToInt(Trim(GetAsString())); }
std::int64_t TStringField::GetAsLargeInt() const { return rtl::StrToInt64(Trim(GetAsString())); }
double TStringField::GetAsFloat() const { return static_cast<double>(rtl::StrToFloat(GetAsString(), Settings())); }
void TStringField::SetAsFloatValue(double value) { SetAsString(rtl::FloatToStr(value, Settings())); }

bool TStringField::GetAsBoolean() const {
    const std::string s = GetAsString();
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

double TStringField::GetAsDateTime() const { return rtl::StrToDateTime(GetAsString(), Settings()); }
void TStringField::SetAsDateTimeValue(double value) { SetAsString(rtl::DateTimeToStr(value, Settings())); }
void TStringField::SetVarValue(const rtl::Variant& value) { SetAsString(VarToStr(value)); }

// ---------------------------------------------------------------------------
// TWideStringField

std::u16string TWideStringField::GetAsWideString() const {
    std::u16string value;
    if (!GetData(&value, false)) return {};
    return value;
}

void TWideStringField::SetAsWideStringValue(const std::u16string& value) { SetData(&value, false); }
std::string TWideStringField::GetAsString() const { return rtl::WideToAnsi(GetAsWideString()); }
void TWideStringField::SetAsStringValue(const std::string& value) { SetAsWideStringValue(rtl::AnsiToWide(value)); }
void TWideStringField::SetVarValue(const rtl::Variant& value) { SetAsWideStringValue(VarToWideStr(value)); }

// ---------------------------------------------------------------------------
// Integer fields

std::int32_t TIntegerField::DataSize() const {
    switch (DataType()) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
    }
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    std::uint8_t buffer[8] = {};
    if (!ReadNative(buffer)) return 0;
    switch (DataType()) {
    case ftSmallint: return rtl::LoadI16(buffer);
    case ftWord: return rtl::LoadU16(buffer);
    case ftLargeint: return rtl::LoadI64(buffer);
    default: return rtl::LoadI32(buffer);
    }
}

std::int32_t TIntegerField::GetAsInteger() const {
    const std::int64_t v = GetAsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(v);
}

void TIntegerField::SetAsLargeIntValue(std::int64_t value) {
    std::int64_t min = INT32_MIN, max = INT32_MAX;
    if (DataType() == ftSmallint) min = INT16_MIN, max = INT16_MAX;
    if (DataType() == ftWord) min = 0, max = UINT16_MAX;
    if (DataType() == ftLargeint) min = INT64_MIN, max = INT64_MAX;
    if (MinValue != 0 || MaxValue != 0) min = std::max(min, MinValue), max = std::min(max, MaxValue);
    if (value < min || value > max) RangeError(std::to_string(value), std::to_string(min), std::to_string(max));
    std::uint8_t buffer[8] = {};
    switch (DataSize()) {
    case 2: rtl::StoreU16(buffer, 0, static_cast<std::uint16_t>(value)); break;
    case 8: rtl::StoreI64(buffer, 0, value); break;
    default: rtl::StoreI32(buffer, 0, static_cast<std::int32_t>(value)); break;
    }
    SetData(buffer);
}

void TIntegerField::SetAsFloatValue(double value) { SetAsLargeIntValue(RoundToInt64(value)); }

std::string TIntegerField::GetAsString() const { return IsNull() ? std::string() : std::to_string(GetAsLargeInt()); }

namespace {

std::string NumberText(double value, const std::string& format, int precision) {
    if (!format.empty()) return rtl::FormatFloat(format, value, Settings());
    return rtl::FloatToStrGeneral(value, precision, Settings());
}

} // namespace

void TIntegerField::SetAsStringValue(const std::string& value) {
    if (ClearIfBlank(value)) return;
    std::int64_t number;
    try {
        number = rtl::StrToInt64(Trim(value));
    } catch (const rtl::EConvertError&) {
        DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()}, DataSet());
    }
    SetAsLargeIntValue(number);
}

rtl::Variant TIntegerField::GetAsVariant() const {
    switch (DataType()) {
    case ftSmallint: return rtl::Variant(static_cast<std::int16_t>(GetAsLargeInt()));
    case ftWord: return rtl::Variant(static_cast<std::uint16_t>(GetAsLargeInt()));
    case ftLargeint: return rtl::Variant(GetAsLargeInt());
    default: return rtl::Variant(GetAsInteger());
    }
}

void TIntegerField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsLargeIntValue(VarToInt64(value));
}

std::string TIntegerField::GetText(bool displayText) const {
    const std::string& format = displayText ? DisplayFormat : EditFormat;
    if (format.empty()) return std::to_string(GetAsLargeInt());
    return NumberText(static_cast<double>(GetAsLargeInt()), format, 15);
}

// ---------------------------------------------------------------------------
// TFloatField and TBCDField

namespace {

// Empty text clears the field; other text must be a number.
template <typename Parse, typename Setter>
void SetNumberText(TField& field, const std::string& text, Parse parse, Setter set) {
    try {
        set(parse(Trim(text)));
        return;
    } catch (const rtl::EConvertError&) {
    }
    DatabaseErrorFmt(SInvalidFloatValue, {text, field.DisplayName()}, field.DataSet());
}

} // namespace

double TFloatField::GetAsFloat() const {
    std::uint8_t buffer[8] = {};
    return ReadNative(buffer) ? rtl::LoadF64(buffer) : 0;
}

void TFloatField::SetAsFloatValue(double value) {
    if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
        RangeError(rtl::FloatToStr(value, Settings()), rtl::FloatToStr(MinValue, Settings()),
                   rtl::FloatToStr(MaxValue, Settings()));
    std::uint8_t buffer[8];
    rtl::StoreF64(buffer, 0, value);
    SetData(buffer);
}

std::int32_t TFloatField::GetAsInteger() const {
    const std::int64_t v = GetAsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(v);
}

std::int64_t TFloatField::GetAsLargeInt() const { return RoundToInt64(GetAsFloat()); }
std::int64_t TFloatField::GetAsCurrency() const { return rtl::FloatToCurr(GetAsFloat()); }

void TFloatField::SetAsCurrencyValue(std::int64_t value) {
    SetAsFloatValue(static_cast<double>(value) / static_cast<double>(rtl::CurrencyScale));
}

std::string TFloatField::GetAsString() const {
    return IsNull() ? std::string() : rtl::FloatToStrGeneral(GetAsFloat(), Precision, Settings());
}

void TFloatField::SetAsStringValue(const std::string& value) {
    if (ClearIfBlank(value)) return;
    SetNumberText(
        *this, value, [](const std::string& t) { return static_cast<double>(rtl::StrToFloat(t, Settings())); },
        [this](double v) { SetAsFloatValue(v); });
}

void TFloatField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsFloatValue(VarToDouble(value));
}

std::string TFloatField::GetText(bool displayText) const {
    const double v = GetAsFloat();
    const std::string& format = displayText ? DisplayFormat : EditFormat;
    if (format.empty() && displayText && Currency) return rtl::Format("%m", {v}, Settings());
    return NumberText(v, format, Precision);
}

std::int64_t TBCDField::GetAsCurrency() const {
    std::uint8_t buffer[8] = {};
    return ReadNative(buffer) ? rtl::LoadI64(buffer) : 0;
}

void TBCDField::SetAsCurrencyValue(std::int64_t value) {
    std::uint8_t buffer[8];
    rtl::StoreI64(buffer, 0, value);
    SetData(buffer);
}

double TBCDField::GetAsFloat() const {
    return static_cast<double>(GetAsCurrency()) / static_cast<double>(rtl::CurrencyScale);
}

void TBCDField::SetAsFloatValue(double value) { SetAsCurrencyValue(rtl::FloatToCurr(value)); }

std::int32_t TBCDField::GetAsInteger() const {
    const std::int64_t v = GetAsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(v);
}

std::int64_t TBCDField::GetAsLargeInt() const {
    return rtl::TruncToInt64(rtl::RoundHalfEven(static_cast<long double>(GetAsCurrency()) / rtl::CurrencyScale));
}

void TBCDField::SetAsLargeIntValue(std::int64_t value) {
    if (value > INT64_MAX / rtl::CurrencyScale || value < INT64_MIN / rtl::CurrencyScale)
        RangeError(std::to_string(value), std::to_string(INT64_MIN / rtl::CurrencyScale),
                   std::to_string(INT64_MAX / rtl::CurrencyScale));
    SetAsCurrencyValue(value * rtl::CurrencyScale);
}

std::string TBCDField::GetAsString() const {
    return IsNull() ? std::string() : rtl::CurrToStr(GetAsCurrency(), Settings());
}

void TBCDField::SetAsStringValue(const std::string& value) {
    if (ClearIfBlank(value)) return;
    SetNumberText(
        *this, value, [](const std::string& t) { return rtl::StrToCurr(t, Settings()); },
        [this](std::int64_t v) { SetAsCurrencyValue(v); });
}

void TBCDField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsCurrencyValue(VarToCurrency(value));
}

std::string TBCDField::GetText(bool displayText) const {
    const std::string& format = displayText ? DisplayFormat : EditFormat;
    if (format.empty() && displayText && Currency) return rtl::Format("%m", {GetAsFloat()}, Settings());
    if (format.empty()) return rtl::CurrToStr(GetAsCurrency(), Settings());
    return NumberText(GetAsFloat(), format, 15);
}

// ---------------------------------------------------------------------------
// TBooleanField

void TBooleanField::SetDisplayValues(std::string_view values) {
    displayValues_ = std::string(values);
    const std::size_t semi = values.find(';');
    if (semi == std::string_view::npos) {
        trueText_ = std::string(values);
        falseText_.clear();
    } else {
        trueText_ = std::string(values.substr(0, semi));
        falseText_ = std::string(values.substr(semi + 1));
    }
}

bool TBooleanField::GetAsBoolean() const {
    std::uint8_t buffer[2] = {};
    return ReadNative(buffer) && rtl::LoadU16(buffer) != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
    std::uint8_t buffer[2];
    rtl::StoreI16(buffer, 0, value ? -1 : 0);
    SetData(buffer);
}

std::string TBooleanField::GetAsString() const {
    if (IsNull()) return {};
    return GetAsBoolean() ? trueText_ : falseText_;
}

void TBooleanField::SetAsStringValue(const std::string& value) {
    if (ClearIfBlank(value)) return;
    const std::string text = Trim(value);
    // The text may be the start of a display value ("T" for "True").
    auto matches = [&](const std::string& display) {
        return !display.empty() && text.size() <= display.size() && SameText(text, display.substr(0, text.size()));
    };
    if (matches(trueText_))
        SetAsBooleanValue(true);
    else if (matches(falseText_))
        SetAsBooleanValue(false);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {value, DisplayName()}, DataSet());
}

void TBooleanField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsBooleanValue(VarToBoolean(value));
}

// ---------------------------------------------------------------------------
// Date and time fields

std::int32_t TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

double TDateTimeField::GetAsDateTime() const {
    double value = 0;
    return GetData(&value, false) ? value : 0;
}

void TDateTimeField::SetAsDateTimeValue(double value) { SetData(&value, false); }

void TDateTimeField::SetAsSQLTimeStampValue(const TSQLTimeStamp& value) {
    SetAsDateTimeValue(SQLTimeStampToDateTime(value));
}

void TDateTimeField::SetAsStringValue(const std::string& value) {
    if (ClearIfBlank(value)) return;
    switch (DataType()) {
    case ftDate: SetAsDateTimeValue(rtl::StrToDate(value, Settings())); break;
    case ftTime: SetAsDateTimeValue(rtl::StrToTime(value, Settings())); break;
    default: SetAsDateTimeValue(rtl::StrToDateTime(value, Settings())); break;
    }
}

void TDateTimeField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsDateTimeValue(VarToDateTime(value));
}

std::string TDateTimeField::GetText(bool displayText) const {
    const double v = GetAsDateTime();
    if (displayText && !DisplayFormat.empty()) return rtl::FormatDateTime(DisplayFormat, v, Settings());
    switch (DataType()) {
    case ftDate: return rtl::DateToStr(v, Settings());
    case ftTime: return rtl::TimeToStr(v, Settings());
    default: return rtl::DateTimeToStr(v, Settings());
    }
}

// The record is the value form: a dataset that stores time stamps otherwise
// converts them in DataConvert.
TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
    std::uint8_t buffer[SQLTimeStampSize] = {};
    return GetData(buffer, false) ? LoadSQLTimeStamp(buffer) : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStampValue(const TSQLTimeStamp& value) {
    if (!IsValidSQLTimeStamp(value)) DatabaseError(SInvalidTimeStamp, DataSet());
    std::uint8_t buffer[SQLTimeStampSize];
    StoreSQLTimeStamp(buffer, value);
    SetData(buffer, false);
}

void TSQLTimeStampField::SetAsStringValue(const std::string& value) {
    if (!ClearIfBlank(value)) SetAsDateTimeValue(rtl::StrToDateTime(value, Settings()));
}

void TSQLTimeStampField::SetVarValue(const rtl::Variant& value) {
    if (!SetFromTextVariant(value)) SetAsDateTimeValue(VarToDateTime(value));
}

std::string TSQLTimeStampField::GetText(bool displayText) const {
    const double v = GetAsDateTime();
    if (displayText && !DisplayFormat.empty()) return rtl::FormatDateTime(DisplayFormat, v, Settings());
    return rtl::DateTimeToStr(v, Settings());
}

// ---------------------------------------------------------------------------
// Bytes fields

rtl::VariantBytes TBytesField::GetAsBytes() const {
    rtl::VariantBytes buffer(static_cast<std::size_t>(DataSize()));
    if (!ReadNative(buffer.data())) return {};
    return buffer;
}

void TBytesField::SetAsBytesValue(const rtl::VariantBytes& value) {
    rtl::VariantBytes buffer(static_cast<std::size_t>(DataSize()), 0);
    std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
    SetData(buffer.data());
}

std::string TBytesField::GetAsString() const {
    const auto bytes = GetAsBytes();
    return std::string(bytes.begin(), bytes.end());
}

void TBytesField::SetAsStringValue(const std::string& value) { SetAsBytesValue(rtl::VariantBytes(value.begin(), value.end())); }
void TBytesField::SetVarValue(const rtl::Variant& value) { SetAsBytesValue(VarToBytes(value)); }

rtl::VariantBytes TVarBytesField::GetAsBytes() const {
    rtl::VariantBytes buffer(static_cast<std::size_t>(DataSize()));
    if (!ReadNative(buffer.data())) return {};
    const std::size_t length = std::min<std::size_t>(rtl::LoadU16(buffer.data()), static_cast<std::size_t>(Size()));
    return rtl::VariantBytes(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

void TVarBytesField::SetAsBytesValue(const rtl::VariantBytes& value) {
    rtl::VariantBytes buffer(static_cast<std::size_t>(DataSize()), 0);
    const std::size_t length = std::min(value.size(), static_cast<std::size_t>(Size()));
    rtl::StoreU16(buffer.data(), 0, static_cast<std::uint16_t>(length));
    std::copy_n(value.begin(), length, buffer.begin() + 2);
    SetData(buffer.data());
}

// ---------------------------------------------------------------------------
// BLOB fields

namespace {

rtl::VariantBytes ReadAll(rtl::TStream& stream) {
    rtl::VariantBytes bytes;
    std::uint8_t chunk[8192];
    for (;;) {
        const std::int32_t n = stream.Read(chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void WriteAll(rtl::TStream& stream, const std::uint8_t* data, std::size_t size, const TField& field) {
    while (size > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::size_t>(size, 1u << 30));
        const std::int32_t n = stream.Write(data, part);
        if (n <= 0) DatabaseErrorFmt(SFieldReadOnly, {field.DisplayName()}, field.DataSet());
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

std::int64_t TBlobField::BlobSize() const {
    auto stream = OwnDataSet().CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return stream ? stream->Size() : 0;
}

rtl::VariantBytes TBlobField::GetAsBytes() const {
    auto stream = OwnDataSet().CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return stream ? ReadAll(*stream) : rtl::VariantBytes();
}

void TBlobField::SetAsBytesValue(const rtl::VariantBytes& value) {
    CheckCanWrite();
    auto stream = OwnDataSet().CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!stream) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
    WriteAll(*stream, value.data(), value.size(), *this);
}

std::string TBlobField::GetAsString() const {
    const auto bytes = GetAsBytes();
    return std::string(bytes.begin(), bytes.end());
}

void TBlobField::SetAsStringValue(const std::string& value) {
    SetAsBytesValue(rtl::VariantBytes(value.begin(), value.end()));
}

void TBlobField::SetVarValue(const rtl::Variant& value) { SetAsBytesValue(VarToBytes(value)); }

void TBlobField::LoadFromStream(rtl::TStream& stream) {
    stream.SetPosition(0);
    SetAsBytesValue(ReadAll(stream));
}

void TBlobField::SaveToStream(rtl::TStream& stream) const {
    const auto bytes = GetAsBytes();
    WriteAll(stream, bytes.data(), bytes.size(), *this);
}

std::string TBlobField::GetText(bool) const { return DataType() == ftGraphic ? "(GRAPHIC)" : "(BLOB)"; }

// ---------------------------------------------------------------------------
// Field classes and the field list

TField* CreateFieldOfType(TFieldType type, TComponent* owner, std::int32_t size) {
    switch (type) {
    case ftString:
    case ftFixedChar: return new TStringField(owner, size, type);
    case ftGuid: return new TGuidField(owner);
    case ftWideString: return new TWideStringField(owner, size);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD:
    case ftFMTBcd: return new TBCDField(owner, type);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftTimeStamp: return new TSQLTimeStampField(owner);
    case ftBytes: return new TBytesField(owner, size);
    case ftVarBytes: return new TVarBytesField(owner, size);
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return new TBlobField(owner, type);
    case ftMemo:
    case ftOraClob: return new TMemoField(owner, type);
    case ftFmtMemo: return new TFmtMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    default: return nullptr;
    }
}

TField& TFields::operator[](int index) const {
    if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, dataSet_);
    return *list_[static_cast<std::size_t>(index)];
}

TField* TFields::FindField(std::string_view name) const {
    for (TField* f : list_)
        if (SameText(f->FieldName(), name)) return f;
    return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (!f) DatabaseErrorFmt(SFieldNotFound, {name}, dataSet_);
    return *f;
}

TField* TFields::FieldByNumber(std::int32_t fieldNo) const {
    for (TField* f : list_)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

int TFields::IndexOf(const TField* field) const {
    const auto it = std::find(list_.begin(), list_.end(), field);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

void TFields::Add(TField* field) { list_.push_back(field); }

void TFields::Remove(TField* field) {
    if (auto it = std::find(list_.begin(), list_.end(), field); it != list_.end()) list_.erase(it);
}

void TFields::Clear() {
    while (!list_.empty()) {
        TField* f = list_.back();
        list_.pop_back();
        f->dataSet_ = nullptr;
        delete f;
    }
}

} // namespace db
