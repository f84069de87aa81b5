// Date-time formats of TOSTRING and TODATE: a format text such as
// 'DD.MM.YYYY HH24:NN' compiled once into tokens, then used to write
// date-times as text and to read such text back. Month and day names come
// from the format settings given (never from the process locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "FormatSettings.h"
#include "QUVConverts.h"

// Token kinds, in the order of the token table.
inline constexpr std::uint8_t dftYYYY = 0;
inline constexpr std::uint8_t dftYY = 1;
inline constexpr std::uint8_t dftYEAR = 2;
inline constexpr std::uint8_t dftQ = 3;
inline constexpr std::uint8_t dftMONTH = 4;
inline constexpr std::uint8_t dftMON = 5;
inline constexpr std::uint8_t dftMM = 6;
inline constexpr std::uint8_t dftM = 7;
inline constexpr std::uint8_t dftRM = 8;
inline constexpr std::uint8_t dftDDD = 9;
inline constexpr std::uint8_t dftDD = 10;
inline constexpr std::uint8_t dftDAY = 11;
inline constexpr std::uint8_t dftDY = 12;
inline constexpr std::uint8_t dftDW = 13;
inline constexpr std::uint8_t dftD = 14;
inline constexpr std::uint8_t dftHH12 = 15;
inline constexpr std::uint8_t dftHH24 = 16;
inline constexpr std::uint8_t dftHH = 17;
inline constexpr std::uint8_t dftH12 = 18;
inline constexpr std::uint8_t dftH24 = 19;
inline constexpr std::uint8_t dftH = 20;
inline constexpr std::uint8_t dftNN = 21;
inline constexpr std::uint8_t dftN = 22;
inline constexpr std::uint8_t dftSS = 23;
inline constexpr std::uint8_t dftS = 24;
inline constexpr std::uint8_t dftAMPM = 25;
inline constexpr std::uint8_t dftLiteral = 26;

struct TDateFormatToken {
    std::uint8_t Kind = dftLiteral;
    // The token's letters as written, or the literal text.
    std::string Text;
};

class TDateFormater {
public:
    // Compiles the format: quoted text (single or double quotes) is literal;
    // elsewhere the longest token name at each position is taken, ignoring
    // case, and other characters gather into literals.
    explicit TDateFormater(std::string_view formatText,
                           const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

    // The value (days since 1899-12-30) written token by token. A format
    // with date tokens raises rtl::EConvertError for a value before
    // 0001-01-01; one without them reads the time of day alone.
    std::string FormatValue(double value) const;
    // A time of day without a date (a TIME) written token by token: a
    // format with date tokens raises rtl::EConvertError, as for a date
    // before 0001-01-01.
    std::string FormatTimeOfDay(std::int32_t milliseconds) const;
    // Reads text written with this format: numbers, month names (which set
    // the month), day names and day numbers of the week or year (read and
    // passed over), AM/PM (30129 for anything else), literals passed over by
    // their length. Without a year, month or day the date part is
    // 1899-12-30. Non-digits and impossible dates or times raise
    // rtl::EConvertError.
    double ParseText(std::string_view text) const;
    // The longest text FormatValue can write.
    std::int32_t MaxLength() const;
    // adtDate with date tokens only, adtTime with time tokens only, else adtDateTime.
    QUVAdvancedDataType ValueKind() const;

    const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

private:
    std::string Format(const rtl::TTimeStamp& stamp) const;

    std::vector<TDateFormatToken> tokens_;
    rtl::TFormatSettings settings_;
};

// Parts of platform date-times.
std::int32_t QUVDateYear(double value);
std::int32_t QUVDateMonth(double value);
// 1 January of the value's year.
double QUVStartOfYear(double value);
// 1 for 1 January.
std::int32_t QUVDayOfYear(double value);
// 1 Monday .. 7 Sunday.
std::int32_t QUVDayOfWeek(double value);
std::int32_t QUVTimeHour(double value);
