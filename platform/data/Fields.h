// Fields: one object per column of a dataset (or per calculated or lookup
// value), reading and writing the current record through the dataset's
// GetFieldData and SetFieldData in the field's native buffer form:
//   string          Size narrow (Windows-1252) characters and a zero byte
//   wide string     Size UTF-16 code units and a zero unit (value form: std::u16string)
//   smallint, word  16-bit signed / unsigned
//   integer, autoinc 32-bit signed; largeint 64-bit signed
//   Boolean         16-bit, 0 false; true is written as -1, any other value reads as true
//   float, currency double; BCD a currency amount (int64 scaled by 10,000)
//   date            int32 days with 0001-01-01 as day 1 (TDateTime + 693594)
//   time            int32 milliseconds since midnight
//   date-time       double milliseconds counted from the same day 1
//   time stamp      the TSQLTimeStamp record (16 bytes)
//   bytes           Size bytes; var bytes a 16-bit length and Size bytes
//   BLOB kinds      no buffer: the value moves through the dataset's BLOB stream
// Date, time and date-time fields read and write the value form TDateTime
// (a double), time stamp fields the record, wide string fields a
// std::u16string; the dataset converts between value and native forms
// (DataConvert), so one that keeps other native forms converts them there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"
#include "FieldDefs.h"
#include "SqlTimeStamp.h"
#include "Stream.h"
#include "Variant.h"

namespace db {

class TDataSet;

enum class TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup };
enum class TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

class TField : public TComponent {
public:
    using TFieldNotifyEvent = std::function<void(TField& sender)>;
    // Sets `text` for the field: the display text when displayText, else the edit text.
    using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;
    using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

    TField(TComponent* owner, TFieldType dataType, std::int32_t size = 0);
    ~TField() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Adds the field to the dataset's field list (the dataset must be closed);
    // nullptr takes it out.
    void SetDataSet(TDataSet* dataSet);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string_view name);
    TFieldType DataType() const { return dataType_; }
    // 1-based column of the bound dataset; 0 for calculated and lookup fields.
    std::int32_t FieldNo() const { return fieldNo_; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return fieldKind_ != TFieldKind::fkData; }
    std::int32_t Size() const { return size_; }
    void SetSize(std::int32_t size);
    // Bytes of the native buffer.
    virtual std::int32_t DataSize() const;
    // Offset of the field's slot in the calculated area of a record buffer.
    std::int32_t Offset() const { return offset_; }
    // Position in the dataset's field list, -1 when in none.
    int Index() const;
    virtual bool IsBlob() const { return false; }

    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    const std::string& DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(std::string_view label) { displayLabel_ = std::string(label); }
    // The display label, else the field name.
    const std::string& DisplayName() const { return DisplayLabel(); }

    // Lookup fields take LookupResultField of the record of LookupDataSet
    // whose LookupKeyFields equal this dataset's KeyFields.
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // True when the field belongs to the dataset's current index.
    bool IsIndexField() const;
    // The field can take a value now: not read-only, and its dataset can be modified.
    bool CanModify() const;

    // The field's data in the current record: the native form, or the value
    // form when not nativeFormat. False for Null; a null buffer only asks.
    bool GetData(void* buffer, bool nativeFormat = true) const;
    // Writes the data (nullptr for Null) through the dataset after the
    // read-only and state checks and validation.
    void SetData(const void* buffer, bool nativeFormat = true);
    virtual bool IsNull() const;
    void Clear() { SetData(nullptr); }

    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& value) { SetAsStringValue(value); }
    std::u16string AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(const std::u16string& value) { SetAsWideStringValue(value); }
    std::int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(std::int32_t value) { SetAsIntegerValue(value); }
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(std::int64_t value) { SetAsLargeIntValue(value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double value) { SetAsFloatValue(value); }
    // Currency amounts scaled by 10,000.
    std::int64_t AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(std::int64_t value) { SetAsCurrencyValue(value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
    double AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(double value) { SetAsDateTimeValue(value); }
    TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
    void SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsSQLTimeStampValue(value); }
    rtl::VariantBytes AsBytes() const { return GetAsBytes(); }
    void SetAsBytes(const rtl::VariantBytes& value) { SetAsBytesValue(value); }
    // Null for a Null field; Null and Empty clear it.
    rtl::Variant AsVariant() const { return IsNull() ? rtl::Variant::Null() : GetAsVariant(); }
    void SetAsVariant(const rtl::Variant& value);

    // The edit text and the display text (through OnGetText when assigned).
    std::string Text() const { return TextOf(false); }
    std::string DisplayText() const { return TextOf(true); }
    // Through OnSetText when assigned, else the field's own text conversion.
    void SetText(const std::string& text);

    // Runs OnValidate with `buffer` (native form, nullptr for Null) as the
    // field's value for the duration.
    void Validate(const void* buffer);
    // Runs OnChange.
    void Change();
    // Asks the controls linked to the field to take the focus.
    void FocusControl();

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    friend class TDataSet;
    friend class TFields;

    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& value);
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideStringValue(const std::u16string& value);
    virtual std::int32_t GetAsInteger() const;
    virtual void SetAsIntegerValue(std::int32_t value);
    virtual std::int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(std::int64_t value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double value);
    virtual std::int64_t GetAsCurrency() const;
    virtual void SetAsCurrencyValue(std::int64_t value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool value);
    virtual double GetAsDateTime() const;
    virtual void SetAsDateTimeValue(double value);
    virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
    virtual void SetAsSQLTimeStampValue(const TSQLTimeStamp& value);
    virtual rtl::VariantBytes GetAsBytes() const;
    virtual void SetAsBytesValue(const rtl::VariantBytes& value);
    // The value of a field that is not Null.
    virtual rtl::Variant GetAsVariant() const;
    // A value that is neither Null nor Empty.
    virtual void SetVarValue(const rtl::Variant& value);
    // The field's own text; empty for Null.
    virtual std::string GetText(bool displayText) const;

    // EDatabaseError "Cannot access field '%s' as type %s".
    [[noreturn]] void AccessError(std::string_view typeName) const;
    // EDatabaseError "%s is not a valid value for field '%s'. The allowed range is %s to %s".
    [[noreturn]] void RangeError(const std::string& value, const std::string& min, const std::string& max) const;
    void CheckInactive() const;
    // EDatabaseError "Field '%s' cannot be modified" for a read-only data field.
    void CheckCanWrite() const;
    TDataSet& OwnDataSet() const;
    // Reads the native buffer; false for Null.
    bool ReadNative(void* buffer) const { return GetData(buffer, true); }
    // A text variant goes through the field's own text conversion; false
    // for other kinds, which the caller converts.
    bool SetFromTextVariant(const rtl::Variant& value);
    // Blank text clears the field; true when it did.
    bool ClearIfBlank(const std::string& text);

private:
    std::string TextOf(bool displayText) const;

    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    std::string displayLabel_;
    TFieldType dataType_;
    TFieldKind fieldKind_ = TFieldKind::fkData;
    std::int32_t size_;
    std::int32_t fieldNo_ = 0;
    std::int32_t offset_ = 0;
    // While OnValidate runs: the value being validated (native form).
    bool validating_ = false;
    const void* validateBuffer_ = nullptr;
};

class TStringField : public TField {
public:
    // ftString, or ftFixedChar and ftGuid for those kinds.
    explicit TStringField(TComponent* owner, std::int32_t size = 20, TFieldType type = ftString)
        : TField(owner, type, size) {}
    std::int32_t DataSize() const override { return Size() + 1; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override { SetAsString(std::to_string(value)); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override { SetAsString(std::to_string(value)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override { SetAsString(value ? "T" : "F"); }
    double GetAsDateTime() const override;
    void SetAsDateTimeValue(double value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant(GetAsString()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool) const override { return GetAsString(); }
};

// A GUID in its 38-character text form.
class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* owner) : TStringField(owner, 38, ftGuid) {}
};

class TWideStringField : public TField {
public:
    explicit TWideStringField(TComponent* owner, std::int32_t size = 20) : TField(owner, ftWideString, size) {}
    std::int32_t DataSize() const override { return (Size() + 1) * 2; }

protected:
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& value) override;
    // Narrow text through the Windows-1252 codec; a character it cannot hold
    // raises rtl::EConvertError.
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant(GetAsWideString()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool) const override { return GetAsString(); }
};

// Fields of numbers: a display format ("#,##0.00" style, empty for the
// general format) and an edit format.
class TNumericField : public TField {
public:
    std::string DisplayFormat;
    std::string EditFormat;

protected:
    using TField::TField;
};

// Smallint, word, integer, autoinc and largeint fields: 16-, 32- or 64-bit
// native values, checked against the type's range and MinValue/MaxValue
// (both 0: no limit).
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger) {}
    std::int32_t DataSize() const override;
    std::int64_t MinValue = 0;
    std::int64_t MaxValue = 0;

protected:
    TIntegerField(TComponent* owner, TFieldType type) : TNumericField(owner, type, 0) {}
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override { SetAsLargeIntValue(value); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
    void SetAsFloatValue(double value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override;
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool displayText) const override;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};

class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* owner) : TIntegerField(owner, ftLargeint) {}
};

// Float and currency fields: a double. Currency shows as money.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}
    std::int32_t DataSize() const override { return 8; }
    bool Currency = false;
    // Significant digits of the general text form.
    int Precision = 15;
    double MinValue = 0;
    double MaxValue = 0;

protected:
    TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type, 0) {}
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override { SetAsFloatValue(value); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override { SetAsFloatValue(static_cast<double>(value)); }
    std::int64_t GetAsCurrency() const override;
    void SetAsCurrencyValue(std::int64_t value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant(GetAsFloat()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool displayText) const override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) { Currency = true; }

protected:
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Currency(GetAsCurrency()); }
};

// BCD and formatted BCD fields: a currency amount (int64 scaled by 10,000).
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner, TFieldType type = ftBCD) : TNumericField(owner, type, 4) {}
    std::int32_t DataSize() const override { return 8; }
    bool Currency = false;

protected:
    std::int64_t GetAsCurrency() const override;
    void SetAsCurrencyValue(std::int64_t value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t value) override { SetAsLargeIntValue(value); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Currency(GetAsCurrency()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool displayText) const override;
};

// 16-bit Boolean; DisplayValues "True;False" names the texts of true and false.
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean, 0) {}
    std::int32_t DataSize() const override { return 2; }
    void SetDisplayValues(std::string_view values);
    const std::string& DisplayValues() const { return displayValues_; }

protected:
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
    void SetAsIntegerValue(std::int32_t value) override { SetAsBooleanValue(value != 0); }
    rtl::Variant GetAsVariant() const override { return rtl::Variant(GetAsBoolean()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool) const override { return GetAsString(); }

private:
    std::string displayValues_ = "True;False";
    std::string trueText_ = "True";
    std::string falseText_ = "False";
};

// Date-time, date and time fields: TDateTime values; DisplayFormat is a
// date-time format (empty: the short date and long time as fits the type).
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
    std::int32_t DataSize() const override;
    std::string DisplayFormat;

protected:
    TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type, 0) {}
    double GetAsDateTime() const override;
    void SetAsDateTimeValue(double value) override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
    TSQLTimeStamp GetAsSQLTimeStamp() const override { return DateTimeToSQLTimeStamp(GetAsDateTime()); }
    void SetAsSQLTimeStampValue(const TSQLTimeStamp& value) override;
    std::string GetAsString() const override { return GetText(false); }
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Date(GetAsDateTime()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool displayText) const override;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

class TSQLTimeStampField : public TField {
public:
    explicit TSQLTimeStampField(TComponent* owner) : TField(owner, ftTimeStamp, 0) {}
    std::int32_t DataSize() const override { return SQLTimeStampSize; }
    std::string DisplayFormat;

protected:
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStampValue(const TSQLTimeStamp& value) override;
    double GetAsDateTime() const override { return SQLTimeStampToDateTime(GetAsSQLTimeStamp()); }
    void SetAsDateTimeValue(double value) override { SetAsSQLTimeStampValue(DateTimeToSQLTimeStamp(value)); }
    std::string GetAsString() const override { return GetText(false); }
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Date(GetAsDateTime()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool displayText) const override;
};

// Fixed-size bytes; TVarBytesField keeps a 16-bit length before them.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* owner, std::int32_t size = 16) : TBytesField(owner, ftBytes, size) {}
    std::int32_t DataSize() const override { return Size(); }

protected:
    TBytesField(TComponent* owner, TFieldType type, std::int32_t size) : TField(owner, type, size) {}
    rtl::VariantBytes GetAsBytes() const override;
    void SetAsBytesValue(const rtl::VariantBytes& value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Bytes(GetAsBytes()); }
    void SetVarValue(const rtl::Variant& value) override;
    std::string GetText(bool) const override { return GetAsString(); }
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* owner, std::int32_t size = 16) : TBytesField(owner, ftVarBytes, size) {}
    std::int32_t DataSize() const override { return Size() + 2; }

protected:
    rtl::VariantBytes GetAsBytes() const override;
    void SetAsBytesValue(const rtl::VariantBytes& value) override;
};

// BLOB kinds: the value is read and written through the dataset's BLOB
// stream for the field.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner, TFieldType type = ftBlob) : TField(owner, type, 0) {}
    std::int32_t DataSize() const override { return 0; }
    bool IsBlob() const override { return true; }
    std::int64_t BlobSize() const;
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;

protected:
    rtl::VariantBytes GetAsBytes() const override;
    void SetAsBytesValue(const rtl::VariantBytes& value) override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& value) override;
    rtl::Variant GetAsVariant() const override { return rtl::Variant::Bytes(GetAsBytes()); }
    void SetVarValue(const rtl::Variant& value) override;
    // "(BLOB)", "(GRAPHIC)" ...; empty for Null.
    std::string GetText(bool displayText) const override;
};

// Text BLOB: its text is its value.
class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner, TFieldType type = ftMemo) : TBlobField(owner, type) {}

protected:
    rtl::Variant GetAsVariant() const override { return rtl::Variant(GetAsString()); }
    std::string GetText(bool) const override { return GetAsString(); }
};

// Formatted (rich) text BLOB.
class TFmtMemoField : public TMemoField {
public:
    explicit TFmtMemoField(TComponent* owner) : TMemoField(owner, ftFmtMemo) {}
};

// Picture BLOB.
class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

// A new field of the class for `type`, owned by `owner`; nullptr for types
// the framework has no field class for (cursor, ADT, array, reference,
// dataset, variant, interface and unknown).
TField* CreateFieldOfType(TFieldType type, TComponent* owner, std::int32_t size);

// The fields of a dataset in order; finds them by name without regard to case.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;

    int Count() const { return static_cast<int>(list_.size()); }
    TField& operator[](int index) const;
    TField* FindField(std::string_view name) const;
    // EDatabaseError "Field '%s' not found".
    TField& FieldByName(std::string_view name) const;
    // The field whose FieldNo is `fieldNo`, or nullptr.
    TField* FieldByNumber(std::int32_t fieldNo) const;
    int IndexOf(const TField* field) const;
    const std::vector<TField*>& List() const { return list_; }

private:
    friend class TField;
    friend class TDataSet;
    void Add(TField* field);
    void Remove(TField* field);
    // Frees every field of the list.
    void Clear();

    TDataSet* dataSet_;
    std::vector<TField*> list_;
};

} // namespace db
