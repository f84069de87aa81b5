// Conversion of a raw value between base types. The source is read into one
// of a few plain C++ forms (text, 64-bit integer, long double, day number and
// milliseconds, logical, currency amount), the result is built in the
// target's value form and copied into a new engine block.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "DateTime.h"
#include "Extended.h"
#include "LittleEndian.h"
#include "NumberText.h"
#include "QUVConverts.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"
#include "Win1252.h"
#include "QUVFoundationErrors.h"

namespace {

// The family tests compare ranges, so they depend on the numeric order of the bdt codes in the
// header. Currency lies outside both the integer and the float range and is handled on its own
// throughout.
bool IsIntegerType(QUVBaseDataType t) { return t >= bdtShortInt && t <= bdtCardinal; }
bool IsFloatType(QUVBaseDataType t) { return t >= bdtSingle && t <= bdtExtended; }
bool IsTextSource(QUVBaseDataType t) { return QUVIsStringType(t) || t == bdtMemo || t == bdtWideMemo; }
bool IsWideSource(QUVBaseDataType t) { return QUVIsWideStringType(t) || t == bdtWideMemo; }
// CHAR and STRING also accept the literal date and time forms.
bool IsShortAnsiText(QUVBaseDataType t) { return t == bdtChar || t == bdtString; }

// Whether the pair has a conversion at all.
bool Convertible(QUVBaseDataType source, QUVBaseDataType target) {
    // The last test shuts out codes above bdtCurrency, which include bdtBytes and bdtVarBytes.
    // What remains is strings, numbers, dates and times, BLOB, logical and currency.
    if (target == bdtUnknown || target == bdtMemo || target == bdtWideMemo || target > bdtCurrency) return false;
    // Text converts to every target left at this point, and it is the only source that can become
    // a BLOB.
    if (IsTextSource(source)) return true;
    if (target == bdtBlob) return false;
    // Codes up to bdtExtended are the strings, integers and floats, so a logical value has no
    // conversion to a date, a time or currency.
    if (source == bdtLogical) return target <= bdtExtended || target == bdtLogical;
    if (source == bdtCurrency) return target <= bdtExtended || target == bdtLogical || target == bdtCurrency;
    // BLOB, BYTES, VARBYTES and untyped sources end here as false; the other sources reach every
    // target still allowed.
    return IsIntegerType(source) || IsFloatType(source) || QUVIsDateTimeType(source);
}

// Both failures show the same message with the two type names; only the error code tells a missing
// conversion from a value that did not convert.
[[noreturn]] void CastError(std::int32_t code, QUVBaseDataType source, QUVBaseDataType target) {
    throw EQUVException(code, QUVCastMessage, {QUVBaseTypeName(source), QUVBaseTypeName(target)});
}

// Builds one result: the caller runs one From method for the source's form, which picks a Put
// method by target type, and then reads Result and ResultSize. The Put call comes last on each
// path, so a value that fails to parse or is out of range raises before a block exists. There is
// no destructor, so the block is left to whoever takes Result.
class Converter {
public:
    Converter(QUVBaseDataType target, const rtl::TFormatSettings& settings) : target_(target), settings_(settings) {}

    void* Result() const { return block_; }
    std::int32_t ResultSize() const { return size_; }

    void FromText(const void* source, std::int32_t size, QUVBaseDataType type) {
        std::string ansi;
        std::u16string wide;
        const bool isWide = IsWideSource(type);
        if (isWide) wide = ReadWide(source, size, type);
        else ansi = ReadAnsi(source, size, type);
        // Wide text is turned into narrow text only when a branch asks for it, so wide-to-wide,
        // BLOB and logical targets work on the original characters.
        auto asAnsi = [&]() -> const std::string& {
            if (isWide) ansi = rtl::WideToAnsi(wide);
            return ansi;
        };

        if (QUVIsStringType(target_)) {
            if (QUVIsWideStringType(target_)) PutWide(isWide ? wide : rtl::AnsiToWide(ansi));
            else PutAnsi(asAnsi());
        } else if (target_ == bdtLargeInt) {
            // MEMO and WIDEMEMO go through the 32-bit conversion, sign-extended.
            PutInteger(type == bdtMemo || type == bdtWideMemo ? rtl::StrToInt(asAnsi()) : rtl::StrToInt64(asAnsi()));
        } else if (IsIntegerType(target_)) {
            // Narrower integers are parsed as 32-bit numbers too, and PutInteger then cuts them
            // down to the target's size.
            PutInteger(rtl::StrToInt(asAnsi()));
        } else if (IsFloatType(target_)) {
            // The separator is changed in a copy because `settings_` refers to the caller's
            // settings. The currency branch below uses those settings as they are.
            rtl::TFormatSettings fullStop = settings_;
            fullStop.DecimalSeparator = '.';
            PutFloat(rtl::StrToFloat(asAnsi(), fullStop));
        } else if (target_ == bdtCurrency) {
            PutCurrencyAmount(rtl::StrToCurr(asAnsi(), settings_));
        } else if (target_ == bdtDate) {
            PutDate(QUVDateTimeToDate(ParseDate(asAnsi(), type, false)));
        } else if (target_ == bdtTime) {
            double value;
            // The order of the tests matters: the literal form is tried for CHAR and STRING only,
            // and `value` is set by the settings-based parse whenever the literal one was skipped
            // or did not fit.
            if (!IsShortAnsiText(type) || !QUVStrToTime(asAnsi(), value)) value = rtl::StrToTime(asAnsi(), settings_);
            PutTime(QUVDateTimeToTime(value));
        } else if (target_ == bdtDateTime) {
            PutTimeStamp(QUVDateTimeToTimeStamp(ParseDate(asAnsi(), type, true)));
        } else if (target_ == bdtBlob) {
            // The terminator is stored as part of the BLOB: "AB" takes 6 bytes from wide text and
            // 3 from narrow text.
            if (isWide) PutBytes(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
            else PutBytes(ansi.c_str(), ansi.size() + 1);
        } else if (target_ == bdtLogical) {
            PutLogical(isWide ? IsTrueText(wide) : IsTrueText(ansi));
        }
    }

    void FromInteger(std::int64_t v) {
        // An integer is taken as a stored day number or as milliseconds, without the QUVDateDelta
        // shift: 693594 becomes the date 1899-12-30. Date and time targets keep the low 32 bits.
        if (QUVIsStringType(target_)) PutText(std::to_string(v));
        else if (IsIntegerType(target_)) PutInteger(v);
        else if (IsFloatType(target_) || target_ == bdtCurrency) PutFloat(static_cast<long double>(v));
        else if (target_ == bdtDate) PutDate(LowBits(v));
        else if (target_ == bdtTime) PutTime(LowBits(v));
        else if (target_ == bdtDateTime) PutTimeStamp({LowBits(v), 0});
        else if (target_ == bdtLogical) PutLogical(v != 0);
    }

    void FromFloat(long double v) {
        if (QUVIsStringType(target_)) {
            PutText(rtl::FloatToStr(v, settings_));
        } else if (IsIntegerType(target_)) {
            // The fraction is cut off toward zero, so 2.9 gives 2 and -2.9 gives -2.
            PutInteger(rtl::TruncToInt64(v));
        } else if (IsFloatType(target_) || target_ == bdtCurrency) {
            PutFloat(v);
        } else if (target_ == bdtDate) {
            // The float is a stored day number, not a platform date-time. Unlike the integer path,
            // a day outside 32 bits raises here.
            PutDate(DayNumber(rtl::TruncToInt64(v)));
        } else if (target_ == bdtTime) {
            // Taking the remainder first keeps the result within one day, so the cast to 32 bits
            // loses nothing: 90,000,000 becomes 3,600,000.
            PutTime(static_cast<std::int32_t>(rtl::TruncToInt64(v) % QUVMSecsPerDay));
        } else if (target_ == bdtDateTime) {
            const std::int64_t day = rtl::TruncToInt64(v);
            const long double fraction = v - static_cast<long double>(day);
            // 693594.25 gives day 693594 and 21,600,000 ms. Parts of a millisecond are dropped
            // here, whereas QUVDateTimeToTimeStamp rounds them.
            PutTimeStamp({DayNumber(day), static_cast<std::int32_t>(std::trunc(fraction * QUVMSecsPerDay))});
        } else if (target_ == bdtLogical) {
            PutLogical(TruthOf(v));
        }
    }

    void FromDate(std::int32_t d) {
        // The marker for an absent date has to be caught before formatting; it shows as empty text
        // and counts as false. Targets not named here take the day number through FromInteger.
        if (QUVIsStringType(target_)) PutText(d == QUVEmptyDate ? std::string() : rtl::DateToStr(QUVDateToDateTime(d), settings_));
        else if (target_ == bdtTime) PutTime(d % QUVMSecsPerDay);
        else if (target_ == bdtDateTime) PutTimeStamp({d, 0});
        else if (target_ == bdtLogical) PutLogical(d != QUVEmptyDate);
        else FromInteger(d);
    }

    void FromTime(std::int32_t t) {
        // Zero milliseconds shows as empty text, so midnight and no time look alike. A DATETIME
        // target gets the absent-date marker, which FromDateTime recognizes later.
        if (QUVIsStringType(target_)) PutText(t == 0 ? std::string() : rtl::TimeToStr(QUVTimeToDateTime(t), settings_));
        else if (target_ == bdtDateTime) PutTimeStamp({QUVEmptyDate, t});
        else FromInteger(t);
    }

    void FromDateTime(TQUVTimeStamp ts) {
        const bool noDate = ts.Date == QUVEmptyDate;
        if (QUVIsStringType(target_)) {
            // Without a date part only the time is shown.
            if (noDate) PutText(ts.Time == 0 ? std::string() : rtl::TimeToStr(QUVTimeToDateTime(ts.Time), settings_));
            else PutText(rtl::DateTimeToStr(QUVTimeStampToDateTime(ts), settings_));
        } else if (IsFloatType(target_) || target_ == bdtCurrency) {
            // The result is the stored day number plus the part of the day, the form FromFloat
            // reads back: day 693594 at 43,200,000 ms gives 693594.5. An absent date counts as 0,
            // so only the time remains.
            const long double days = (noDate ? 0.0L : static_cast<long double>(ts.Date)) +
                                     (ts.Time == 0 ? 0.0L : static_cast<long double>(ts.Time) / QUVMSecsPerDay);
            // Currency goes through the scaled integer form first, so the amount is rounded to
            // currency precision and not stored as a raw quotient.
            if (target_ == bdtCurrency) PutCurrencyAmount(rtl::FloatToCurr(days));
            else PutFloat(days);
        } else if (target_ == bdtDate) {
            // An absent date is passed on as its marker, so the DATE result is absent as well.
            PutDate(ts.Date);
        } else if (target_ == bdtTime) {
            PutTime(ts.Time);
        } else if (target_ == bdtDateTime) {
            PutTimeStamp(ts);
        } else if (target_ == bdtLogical) {
            // False only when both parts are missing: no date and a time of 0.
            PutLogical(!noDate || ts.Time != 0);
        } else {
            // Integer targets get the day number alone; the time of day is dropped.
            PutInteger(ts.Date);
        }
    }

    void FromLogical(std::int16_t b) {
        // Any nonzero value counts as true. A logical target receives the source value unchanged,
        // while numeric targets get 1 and not the -1 that PutLogical stores.
        if (QUVIsStringType(target_)) PutText(b != 0 ? "True" : "False");
        else if (target_ == bdtLogical) Put(&b);
        else if (IsFloatType(target_)) PutFloat(b != 0 ? 1.0L : 0.0L);
        else PutInteger(b != 0 ? 1 : 0);
    }

    void FromCurrency(double c) {
        // Text is made from the scaled currency form, so it shows currency precision and not the
        // digits of the binary double. FLOAT and CURRENCY both hold a plain double, so for them
        // the value is copied as it is.
        if (QUVIsStringType(target_)) PutText(rtl::CurrToStr(rtl::FloatToCurr(c), settings_));
        else if (IsIntegerType(target_)) PutInteger(rtl::TruncToInt64(c));
        else if (target_ == bdtLogical) PutLogical(TruthOf(c));
        else if (target_ == bdtFloat || target_ == bdtCurrency) Put(&c);
        else PutFloat(c);
    }

private:
    // Going through the unsigned type drops the upper half without a range check: 4294967297
    // becomes 1.
    static std::int32_t LowBits(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

    static std::int32_t DayNumber(std::int64_t day) {
        if (day < INT32_MIN || day > INT32_MAX) throw rtl::EIntOverflow();
        return static_cast<std::int32_t>(day);
    }

    // NaN is neither true nor false.
    static bool TruthOf(long double v) {
        // NaN compares unequal to 0 and would otherwise pass as true.
        if (std::isnan(v)) throw rtl::EInvalidOp();
        return v != 0;
    }

    // Texts up to their terminator; a MEMO holds `size` bytes (-1: up to a
    // terminator). A known size also bounds the search for the terminator.
    static std::string ReadAnsi(const void* source, std::int32_t size, QUVBaseDataType type) {
        const char* p = static_cast<const char*>(source);
        // Without a size the source must be terminated, or the read runs past its end.
        if (size < 0) return std::string(p);
        // A MEMO of known size is taken whole, zero characters included; the other types stop at
        // the first zero or at `size`, whichever comes first.
        if (type == bdtMemo) return std::string(p, static_cast<std::size_t>(size));
        return std::string(p, strnlen(p, static_cast<std::size_t>(size)));
    }

    static std::u16string ReadWide(const void* source, std::int32_t size, QUVBaseDataType type) {
        // The byte size becomes a count of two-byte characters; an odd last byte is ignored, so 7
        // bytes give 3 characters.
        const std::size_t limit = size < 0 ? SIZE_MAX : static_cast<std::size_t>(size) / 2;
        std::u16string text;
        for (std::size_t i = 0; i < limit; ++i) {
            const char16_t c = rtl::LoadU16(source, i * 2);
            // A zero ends the text unless it lies in a WIDEMEMO of known size, where it is an
            // ordinary character.
            if (c == 0 && (size < 0 || type != bdtWideMemo)) break;
            text += c;
        }
        return text;
    }

    template <typename Text>
    static bool IsTrueText(const Text& text) {
        // Only "1" and TRUE in any letter case are true. All other text, such as "yes" or an empty
        // string, is false and raises no error.
        if (text.size() == 1) return text[0] == '1';
        static constexpr char word[] = "TRUE";
        if (text.size() != 4) return false;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto c = text[i];
            // Subtracting 32 turns an ASCII lower-case letter into its capital: 't' is 116 and 'T'
            // is 84.
            if ((c >= 'a' && c <= 'z' ? c - 32 : c) != word[i]) return false;
        }
        return true;
    }

    // The date forms of CHAR and STRING come first: literal date-time, literal date.
    double ParseDate(const std::string& text, QUVBaseDataType type, bool withTime) const {
        double value;
        // Each literal parser wants the whole text in its own shape: "2024-01-31" fails as a
        // date-time for lack of an hour and then succeeds as a date. A literal with a field out of
        // range raises at once and does not go on to the settings-based parse.
        if (IsShortAnsiText(type) && (QUVStrToDateTime(text, value) || QUVStrToDate(text, value))) return value;
        return withTime ? rtl::StrToDateTime(text, settings_) : rtl::StrToDate(text, settings_);
    }

    // Callers pass the address of a local variable or temporary, so the value has to be copied
    // before this returns.
    void Put(const void* value) { CopyTypedValue(target_, value, block_, size_); }

    void PutAnsi(const std::string& text) { Put(text.c_str()); }
    void PutWide(const std::u16string& text) { Put(text.c_str()); }
    void PutText(const std::string& text) {
        if (QUVIsWideStringType(target_)) PutWide(rtl::AnsiToWide(text));
        else PutAnsi(text);
    }

    void PutBytes(const void* bytes, std::size_t count) {
        // The size is reported in 32 bits, so a larger count is refused before a block is
        // allocated.
        if (count > INT32_MAX) throw rtl::EIntOverflow();
        block_ = QUVMemoryManager.Allocate(static_cast<std::int64_t>(count));
        std::memcpy(block_, bytes, count);
        size_ = static_cast<std::int32_t>(count);
    }

    // Narrowing keeps the low-order bytes.
    void PutInteger(std::int64_t v) {
        // The low-order bytes come first, so a smaller target takes the front of the buffer: 300
        // is 2C 01 in hex, and a one-byte target gets 2C, which is 44.
        std::uint8_t temp[8];
        rtl::StoreI64(temp, 0, v);
        Put(temp);
    }

    // Rounded to the target's precision; a finite value the target cannot hold is refused.
    void PutFloat(long double v) {
        switch (target_) {
        case bdtSingle: {
            const float f = static_cast<float>(v);
            // 1e300 turns infinite as a float and is refused, while a source that is already
            // infinite or NaN passes through.
            if (std::isinf(f) && std::isfinite(v)) throw rtl::EInvalidOp();
            Put(&f);
            break;
        }
        case bdtExtended: {
            // EXTENDED is the widest float target, so it has no overflow test.
            std::uint8_t temp[rtl::ExtendedSize];
            rtl::StoreExtended(temp, 0, v);
            Put(temp);
            break;
        }
        default: {
            const double d = static_cast<double>(v);
            if (std::isinf(d) && std::isfinite(v)) throw rtl::EInvalidOp();
            // An amount of money is a number.
            if (target_ == bdtCurrency && !std::isfinite(d)) throw rtl::EInvalidOp();
            Put(&d);
            break;
        }
        }
    }

    void PutCurrencyAmount(std::int64_t scaled) {
        // Dividing as long double leaves the rounding to the final step to double.
        const double amount = static_cast<double>(static_cast<long double>(scaled) / rtl::CurrencyScale);
        Put(&amount);
    }

    void PutDate(std::int32_t d) { Put(&d); }
    void PutTime(std::int32_t t) { Put(&t); }
    void PutTimeStamp(TQUVTimeStamp ts) {
        // The date goes at offset 0 and the time at 4, the layout QUVConvertValue reads for a
        // DATETIME source.
        std::uint8_t temp[8];
        rtl::StoreI32(temp, 0, ts.Date);
        rtl::StoreI32(temp, 4, ts.Time);
        Put(temp);
    }
    void PutLogical(bool b) {
        // True is stored as -1, all 16 bits set; readers here test for nonzero.
        const std::int16_t v = b ? -1 : 0;
        Put(&v);
    }

    QUVBaseDataType target_;
    // Held by reference, so the settings must outlive the converter.
    const rtl::TFormatSettings& settings_;
    // Stays null until a Put method has run; QUVConvertValue takes null to mean that no result was
    // made.
    void* block_ = nullptr;
    std::int32_t size_ = 0;
};

// Signed types are sign-extended and unsigned ones zero-extended: the byte FF is -1 as SHORTINT
// and 255 as BYTE. The default case is CARDINAL, so the caller must have checked IsIntegerType
// first.
std::int64_t ReadInteger(const void* p, QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return rtl::Load<std::int8_t>(p);
    case bdtSmallInt: return rtl::LoadI16(p);
    case bdtInteger: return rtl::LoadI32(p);
    case bdtLargeInt: return rtl::LoadI64(p);
    case bdtByte: return rtl::LoadU8(p);
    case bdtWord: return rtl::LoadU16(p);
    default: return rtl::LoadU32(p);
    }
}

// The default case reads EXTENDED, so only types that pass IsFloatType may come here.
long double ReadFloat(const void* p, QUVBaseDataType type) {
    switch (type) {
    case bdtSingle: return rtl::Load<float>(p);
    case bdtFloat: return rtl::LoadF64(p);
    default: return rtl::LoadExtended(p);
    }
}

} // namespace

void* QUVConvertValue(const void* source, std::int32_t sourceSize, QUVBaseDataType sourceType, std::int32_t& resultSize,
                      QUVBaseDataType targetType, const rtl::TFormatSettings& settings) {
    // The pair is checked before the source is looked at, so a pair without a conversion gets its
    // own error code even when the source is null.
    if (!Convertible(sourceType, targetType)) CastError(QUVErrVariantGetTypedValueCannotCast, sourceType, targetType);
    Converter converter(targetType, settings);
    try {
        // Thrown inside the try block so that a null source ends in the same cast error as a value
        // that does not parse.
        if (!source) throw rtl::Exception("No source value");
        if (IsTextSource(sourceType)) converter.FromText(source, sourceSize, sourceType);
        else if (IsIntegerType(sourceType)) converter.FromInteger(ReadInteger(source, sourceType));
        else if (IsFloatType(sourceType)) converter.FromFloat(ReadFloat(source, sourceType));
        else if (sourceType == bdtDate) converter.FromDate(rtl::LoadI32(source));
        else if (sourceType == bdtTime) converter.FromTime(rtl::LoadI32(source));
        else if (sourceType == bdtDateTime) converter.FromDateTime({rtl::LoadI32(source, 0), rtl::LoadI32(source, 4)});
        else if (sourceType == bdtLogical) converter.FromLogical(rtl::LoadI16(source));
        else converter.FromCurrency(rtl::LoadF64(source));
    } catch (const std::exception&) {
        // Parse, range and NaN errors from the steps above are replaced by one cast error naming
        // both types. `resultSize` is left untouched when this raises.
        CastError(QUVErrConvertsValueConvertValueCastSourceTypeTargetType, sourceType, targetType);
    }
    if (!converter.Result()) CastError(QUVErrVariantGetTypedValueCannotCast, sourceType, targetType);
    resultSize = converter.ResultSize();
    // The converter goes away here without releasing the block, which now belongs to the caller.
    return converter.Result();
}

void* QUVConvertBuffer(const void* source, std::int32_t sourceSize, QUVBaseDataType sourceType, QUVBaseDataType targetType,
                       const rtl::TFormatSettings& settings) {
    // The size is discarded, so this form suits callers who know it from the target type or find
    // the end of the text by its terminator.
    std::int32_t size;
    return QUVConvertValue(source, sourceSize, sourceType, size, targetType, settings);
}
