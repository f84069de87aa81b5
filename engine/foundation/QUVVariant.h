// The engine's typed value: one value of one base data type, or Null, held in
// the value form of its type. Also the result-type tables that decide the
// common type of two values, arithmetic on values, and the one ordering of
// typed values (Nulls first) that values, keys and constraints share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QUVConverts.h"
#include "QUVMemory.h"
#include "Stream.h"
#include "Variant.h"

// Codes of QUVCompareValues.
inline constexpr std::uint8_t QUVCompareEqual = 0;
inline constexpr std::uint8_t QUVCompareLess = 1;
inline constexpr std::uint8_t QUVCompareGreater = 2;
inline constexpr std::uint8_t QUVCompareFirstNull = 3;   // A Null, B not
inline constexpr std::uint8_t QUVCompareSecondNull = 4;  // B Null, A not
inline constexpr std::uint8_t QUVCompareBothNull = 5;

// The locale every caller passes: the user's default.
inline constexpr std::int32_t QUVDefaultLocale = 0x400;

// The base type in which an operation on a value of type A and one of type B
// is carried out; 0 when they cannot be combined. For comparison, text meeting
// a date, time or timestamp takes the date-time type; for arithmetic the text
// type wins. Not symmetric for a few integer pairs and float with currency.
QUVBaseDataType QUVGetResultDataType(QUVBaseDataType a, QUVBaseDataType b, bool forComparison);
// The same on advanced types: A when the result is A's base type, else B when
// it is B's, else the first advanced type of the result.
QUVAdvancedDataType QUVGetResultAdvancedType(QUVAdvancedDataType a, QUVAdvancedDataType b, bool forComparison);
// The base type of the result of arithmetic on values of types A and B:
// QUVGetResultDataType's for arithmetic, except that two integer types meet
// in the wider of the types of both orders, so that a sum, product or
// quotient takes the same type whichever operand stands first (SMALLINT with
// WORD gives INTEGER, SHORTINT or SMALLINT with CARDINAL gives LARGEINT,
// either way round).
QUVBaseDataType QUVGetArithmeticResultType(QUVBaseDataType a, QUVBaseDataType b);
// The same on advanced types, picked as QUVGetResultAdvancedType picks.
QUVAdvancedDataType QUVGetArithmeticResultAdvancedType(QUVAdvancedDataType a, QUVAdvancedDataType b);
// The type a negated value takes: a BYTE, WORD or CARDINAL becomes a
// SMALLINT, INTEGER or LARGEINT; every other type keeps its own.
QUVBaseDataType QUVNegatedDataType(QUVBaseDataType type);

// Orders two raw values of the given types; the result is one of the codes
// above. Nulls come first. Texts are compared through the collation service,
// the whole texts when `length` is -1, else their first `length` characters;
// they must be zero-terminated. MEMO and WIDEMEMO values compare as text and
// must be zero-terminated here too (TQUVVariant.Compare passes their sizes).
// NaN sorts after every other number and equals NaN.
std::uint8_t QUVCompareValues(const void* a, const void* b, QUVBaseDataType aType, QUVBaseDataType bType, bool aNull,
                              bool bNull, std::int32_t length, bool ignoreCase, std::int32_t locale);
// -1, 0 or 1 from the codes above, Nulls lowest and two Nulls equal.
std::int32_t QUVCompareValuesResult(const void* a, const void* b, QUVBaseDataType aType, QUVBaseDataType bType,
                                    bool aNull, bool bNull, std::int32_t length, bool ignoreCase, std::int32_t locale);
// Two non-Null values of one fixed-size type (numbers, dates, times,
// Booleans) compared as QUVCompareValuesResult compares them, without its type
// resolution; false, and `result` untouched, for every other type.
bool QUVCompareFixedValues(const void* a, const void* b, QUVBaseDataType type, std::int32_t& result);
// The text of a STRING value of `size` bytes up to its terminator, read in place.
std::string_view QUVAnsiTextView(const void* data, std::int32_t size);

class TQUVVariant {
public:
    explicit TQUVVariant(QUVBaseDataType dataType = bdtUnknown) : dataType_(dataType) {}
    TQUVVariant(const TQUVVariant&) = delete;
    TQUVVariant& operator=(const TQUVVariant&) = delete;
    ~TQUVVariant();

    // Base data type; 0 only while Null.
    QUVBaseDataType DataType() const { return dataType_; }
    // Bytes of the value in Data(); character values include their terminator.
    std::int32_t DataSize() const { return dataSize_; }
    const void* Data() const { return data_; }
    // True while Data() belongs to someone else (a record buffer, another value).
    bool DataNotOwned() const { return dataNotOwned_; }
    // 255 Null, 0 a value.
    std::uint8_t NullFlag() const { return nullFlag_; }

    // Releases an owned buffer; the value becomes Null of the given type.
    void Clear(QUVBaseDataType dataType);
    // Marks the value Null, keeping its type and buffer.
    void SetNull() { nullFlag_ = 255; }
    bool IsNull() const { return nullFlag_ != 0 || data_ == nullptr; }
    // Raises 30016 "Value is Null".
    void CheckNotNull() const;
    // Re-types the value: a Null value takes the type, a value converts and
    // becomes Null of the type when the conversion fails.
    void SetDataType(QUVBaseDataType dataType);
    // Converts in place; a failed conversion raises and leaves the value as it was.
    void ConvertTo(QUVBaseDataType dataType);
    // Takes the source's type, size and Null state, with a copy of its bytes
    // or sharing them (not owned); bytes of this value's own block are copied.
    void Assign(const TQUVVariant& source, bool copy);

    // Takes `size` bytes in the value form of `dataType`, copied into an owned
    // buffer (reused when it has that size) or shared with the caller. The
    // form is checked first: fixed-size types need exactly their size, text
    // and byte strings a terminator inside the bytes, wide values whole code
    // units; anything else raises 30122 and leaves the value unchanged. Bytes
    // inside the value's own block are always copied.
    void SetAsBuffer(const void* buffer, std::int32_t size, QUVBaseDataType dataType, bool copy);
    // Copies DataSize() bytes; false for Null and for a text of at most one
    // byte. Capacity -1 is unlimited; a smaller capacity raises 20056.
    bool GetAsBuffer(void* destination, std::int32_t capacity) const;

    // Each setter stores its type into an untyped value and converts into the
    // value's own type otherwise; an empty text leaves the value Null. Each
    // getter converts from the value's type; a Null value reads as empty text
    // and raises 30016 for every other type.
    void SetAsShortInt(std::int8_t value);
    std::int8_t GetAsShortInt() const;
    void SetAsSmallInt(std::int16_t value);
    std::int16_t GetAsSmallInt() const;
    void SetAsInteger(std::int32_t value);
    std::int32_t GetAsInteger() const;
    void SetAsLargeInt(std::int64_t value);
    std::int64_t GetAsLargeInt() const;
    void SetAsByte(std::uint8_t value);
    std::uint8_t GetAsByte() const;
    void SetAsWord(std::uint16_t value);
    std::uint16_t GetAsWord() const;
    void SetAsCardinal(std::uint32_t value);
    std::uint32_t GetAsCardinal() const;
    // Windows-1252 text up to its first zero character.
    void SetAsString(const std::string& value);
    // A BLOB value reads as all of its bytes.
    std::string GetAsString() const;
    void SetAsWideString(const std::u16string& value);
    std::u16string GetAsWideString() const;
    void SetAsSingle(float value);
    float GetAsSingle() const;
    void SetAsDouble(double value);
    double GetAsDouble() const;
    void SetAsExtended(long double value);
    long double GetAsExtended() const;
    // Stored forms: a day number, milliseconds since midnight, both.
    void SetAsDateValue(std::int32_t day);
    std::int32_t GetAsDateValue() const;
    void SetAsTimeValue(std::int32_t milliseconds);
    std::int32_t GetAsTimeValue() const;
    void SetAsTimeStamp(TQUVTimeStamp timeStamp);
    TQUVTimeStamp GetAsTimeStamp() const;
    // Platform date-times (days since 1899-12-30) through the stored forms.
    void SetAsDate(double dateTime);
    double GetAsDate() const;
    void SetAsTime(double dateTime);
    double GetAsTime() const;
    void SetAsDateTime(double dateTime);
    double GetAsDateTime() const;
    void SetAsBoolean(bool value);  // true is stored as -1
    bool GetAsBoolean() const;
    void SetAsCurrency(double amount);
    double GetAsCurrency() const;

    // Exchange with the platform's variant. Setting refuses codes other than
    // the scalar and string kinds with 30113; reading refuses MEMO, WIDEMEMO
    // and the byte strings with 30114.
    void SetAsVariant(const rtl::Variant& value);
    rtl::Variant GetAsVariant() const;

    // Family tests on DataType() alone, Null or not.
    bool IsNumeric() const { return QUVIsNumericType(dataType_); }
    bool IsString() const { return QUVIsStringType(dataType_); }
    bool IsWideString() const { return QUVIsWideStringType(dataType_); }
    bool IsBlob() const { return QUVIsBlobType(dataType_); }
    bool IsDateTime() const { return QUVIsDateTimeType(dataType_); }
    // Characters implied by DataSize(); -1 for Null and non-text values.
    std::int32_t GetStringLength() const;

    // Stream form: type byte, Null byte (255 Null, 0 a value), then for a
    // value its int32 size and bytes. Loading checks the type, the size
    // against the type and the stream, and a text's terminator before it
    // keeps anything; a damaged form raises 10183..10186.
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    // Arithmetic in place, this value being the left operand; the operands
    // meet in QUVGetArithmeticResultType(this, other). Two integers are
    // combined by their true values, whatever their widths and signs, and a
    // result that leaves the result type raises rtl::EIntOverflow. A negated
    // BYTE, WORD or CARDINAL becomes a SMALLINT, INTEGER or LARGEINT; negating
    // the most negative value of a signed type raises rtl::EIntOverflow.
    // Float results that overflow raise rtl::EOverflow, undefined ones
    // rtl::EInvalidOp. Division wraps every failure other than an
    // EQUVException into 30128. A timestamp without a date part (a TIME taken
    // as DATETIME) adds only its time.
    void Negate();
    // Whether the value keeps its true value when converted to `type`: false
    // only for an integer that an integer type cannot hold (the conversion
    // would keep its low-order bytes).
    bool FitsIntegerType(QUVBaseDataType type) const;
    void Add(const TQUVVariant& other);
    void Multiply(const TQUVVariant& other);
    void Divide(const TQUVVariant& other);
    // QUVCompareValues of both values; with `partial` only as many characters
    // as the other text has. Unless `raw`, Null codes become 1, 2 and 0.
    std::uint8_t Compare(const TQUVVariant& other, bool raw, bool ignoreCase, bool partial) const;

private:
    enum class TArithmetic : std::uint8_t { Add, Multiply, Divide };

    // For text types `value` points at zero-terminated text (nil: empty);
    // otherwise at the value form of `valueType`.
    void SetTypedValue(const void* value, QUVBaseDataType valueType);
    // For ANSI types `destination` is a std::string, for wide types a
    // std::u16string; otherwise it receives the value form of `wanted`.
    void GetTypedValue(void* destination, QUVBaseDataType wanted) const;
    template <typename T>
    void SetFixed(T value, QUVBaseDataType type);
    template <typename T>
    T GetFixed(QUVBaseDataType type) const;
    // Whether `p` points into the block this value owns.
    bool OwnsBytesAt(const void* p) const;
    // The value's bytes converted into a new block of `target`.
    TQUVMemoryHolder Converted(QUVBaseDataType target, std::int32_t& resultSize) const;
    // Clears the value, then holds the block as a value of the type.
    void TakeBlock(TQUVMemoryHolder block, std::int32_t size, QUVBaseDataType dataType);
    void Calculate(TArithmetic operation, const TQUVVariant& other);
    template <typename T>
    void IntegerStep(TArithmetic operation, const TQUVVariant& other, QUVBaseDataType type);
    template <typename T>
    void FloatStep(TArithmetic operation, const TQUVVariant& other, QUVBaseDataType type);
    void DateTimeStep(TArithmetic operation, const TQUVVariant& other);
    // Replaces the value with -value as a value of `wideType`.
    template <typename Wide>
    void NegateInto(Wide value, QUVBaseDataType wideType);
    template <typename Text>
    void Concatenate(const TQUVVariant& other, QUVBaseDataType type);

    QUVBaseDataType dataType_ = bdtUnknown;
    std::int32_t dataSize_ = 0;
    void* data_ = nullptr;
    bool dataNotOwned_ = false;
    std::uint8_t nullFlag_ = 255;
};
