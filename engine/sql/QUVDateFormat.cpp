#include "QUVDateFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "DateTime.h"
#include "Format.h"
#include "NumberText.h"
#include "QUVSQLErrors.h"
#include "RtlExcept.h"

namespace {

// Token names by kind (the literal kind has none).
constexpr std::array<std::string_view, dftLiteral> TokenNames{
    "YYYY", "YY", "YEAR", "Q",  "MONTH", "MON", "MM", "M",   "RM", "DDD", "DD", "DAY", "DY", "DW",
    "D",    "HH12", "HH24", "HH", "H12", "H24", "H", "NN", "N", "SS", "S",   "AMPM"};

constexpr std::array<std::string_view, 12> RomanMonths{"I",   "II", "III", "IV", "V",  "VI",
                                                       "VII", "VIII", "IX", "X", "XI", "XII"};

const std::size_t LongestTokenName = [] {
    std::size_t longest = 0;
    for (std::string_view name : TokenNames) longest = std::max(longest, name.size());
    return longest;
}();

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The kind of the token named by `text`, or dftLiteral.
std::uint8_t KindOf(std::string_view text) {
    for (std::size_t kind = 0; kind < TokenNames.size(); ++kind)
        if (SameIgnoringCase(text, TokenNames[kind])) return static_cast<std::uint8_t>(kind);
    return dftLiteral;
}

bool IsDateKind(std::uint8_t kind) { return kind <= dftD; }
bool IsTimeKind(std::uint8_t kind) { return kind >= dftHH12 && kind <= dftAMPM; }

std::string TwoDigits(int value) { return rtl::Format("%.2d", {value}); }

// The parts of a date-time, read once for all tokens. The date part is
// decoded only for a format that shows it: a time of day alone lies on
// day 0, which no calendar date stands for.
struct TParts {
    TParts(const rtl::TTimeStamp& stamp, bool withDate) {
        Hour = stamp.Time / 3600000;
        Minute = stamp.Time / 60000 % 60;
        Second = stamp.Time / 1000 % 60;
        if (!withDate) return;
        const double date = static_cast<double>(stamp.Date) - rtl::DateDelta;
        int dayOfWeek = 0;
        if (!rtl::DecodeDateFully(date, Year, Month, Day, dayOfWeek))
            throw rtl::EConvertError("Date before 0001-01-01 cannot be shown");
        SundayFirstDay = dayOfWeek - 1;
        DayOfYear = QUVDayOfYear(date);
        DayOfWeek = QUVDayOfWeek(date);
    }
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int SundayFirstDay = 0, DayOfYear = 0, DayOfWeek = 0;
};

// Reads text token by token from a position counted from 0.
class TReader {
public:
    explicit TReader(std::string_view text) : text_(text) {}

    // Exactly `count` characters, all of them digits.
    int Digits(std::size_t count) { return Number(Rest().substr(0, count), count); }
    // At least one digit and at most `most`, as many as there are.
    int DigitRun(std::size_t most) {
        std::size_t count = 0;
        const std::string_view rest = Rest();
        while (count < most && count < rest.size() && std::isdigit(static_cast<unsigned char>(rest[count]))) ++count;
        return Number(rest.substr(0, std::max<std::size_t>(count, 1)), count);
    }
    // The longest of the names at the position, ignoring case; its index.
    template <std::size_t N>
    int Name(const std::array<std::string, N>& names) {
        std::array<std::string_view, N> views;
        std::copy(names.begin(), names.end(), views.begin());
        return Name(views);
    }
    template <std::size_t N>
    int Name(const std::array<std::string_view, N>& names) {
        int found = -1;
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view name = names[i];
            if (name.empty() || (found >= 0 && names[static_cast<std::size_t>(found)].size() >= name.size())) continue;
            if (SameIgnoringCase(Rest().substr(0, name.size()), name)) found = static_cast<int>(i);
        }
        if (found < 0) throw rtl::EConvertError("'" + std::string(Rest()) + "' does not start with a name of the format");
        position_ += names[static_cast<std::size_t>(found)].size();
        return found;
    }
    std::string_view Take(std::size_t count) {
        const std::string_view taken = Rest().substr(0, count);
        position_ += count;
        return taken;
    }
    void Skip(std::size_t count) { position_ += count; }

private:
    std::string_view Rest() const { return position_ < text_.size() ? text_.substr(position_) : std::string_view(); }

    int Number(std::string_view digits, std::size_t expected) {
        const bool valid = digits.size() == expected && expected > 0 &&
                           std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
        if (!valid) throw rtl::EConvertError("'" + std::string(digits) + "' is not a valid integer value");
        position_ += digits.size();
        return rtl::StrToInt(digits);
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

TDateFormater::TDateFormater(std::string_view formatText, const rtl::TFormatSettings& settings) : settings_(settings) {
    std::string literal;
    auto flushLiteral = [&] {
        if (!literal.empty()) tokens_.push_back({dftLiteral, std::move(literal)});
        literal.clear();
    };
    std::size_t i = 0;
    while (i < formatText.size()) {
        const char c = formatText[i];
        if (c == '\'' || c == '"') {
            flushLiteral();
            const std::size_t close = formatText.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? formatText.size() : close;
            literal = std::string(formatText.substr(i + 1, end - i - 1));
            flushLiteral();
            i = close == std::string_view::npos ? end : end + 1;
            continue;
        }
        std::size_t length = std::min(LongestTokenName, formatText.size() - i);
        std::uint8_t kind = dftLiteral;
        for (; length > 0; --length)
            if ((kind = KindOf(formatText.substr(i, length))) != dftLiteral) break;
        if (kind == dftLiteral) {
            literal += c;
            ++i;
            continue;
        }
        flushLiteral();
        tokens_.push_back({kind, std::string(formatText.substr(i, length))});
        i += length;
    }
    flushLiteral();
}

std::string TDateFormater::FormatValue(double value) const { return Format(rtl::DateTimeToTimeStamp(value)); }

std::string TDateFormater::FormatTimeOfDay(std::int32_t milliseconds) const {
    return Format(rtl::TTimeStamp{milliseconds, 0});
}

std::string TDateFormater::Format(const rtl::TTimeStamp& stamp) const {
    const bool withDate =
        std::any_of(tokens_.begin(), tokens_.end(), [](const TDateFormatToken& token) { return IsDateKind(token.Kind); });
    const TParts parts(stamp, withDate);
    std::string text;
    for (const TDateFormatToken& token : tokens_) {
        switch (token.Kind) {
        case dftYYYY:
        case dftYEAR: text += rtl::Format("%.4d", {parts.Year}); break;
        case dftYY: text += TwoDigits(parts.Year % 100); break;
        case dftQ: text += std::to_string((parts.Month - 1) / 3 + 1); break;
        case dftMONTH: text += settings_.LongMonthNames[static_cast<std::size_t>(parts.Month - 1)]; break;
        case dftMON: text += settings_.ShortMonthNames[static_cast<std::size_t>(parts.Month - 1)]; break;
        case dftMM: text += TwoDigits(parts.Month); break;
        case dftM: text += std::to_string(parts.Month); break;
        case dftRM: text += RomanMonths[static_cast<std::size_t>(parts.Month - 1)]; break;
        case dftDDD: text += settings_.ShortDayNames[static_cast<std::size_t>(parts.SundayFirstDay)]; break;
        case dftDD: text += TwoDigits(parts.Day); break;
        case dftDAY: text += settings_.LongDayNames[static_cast<std::size_t>(parts.SundayFirstDay)]; break;
        case dftDY: text += std::to_string(parts.DayOfYear); break;
        case dftDW: text += std::to_string(parts.DayOfWeek); break;
        case dftD: text += std::to_string(parts.Day); break;
        // Noon and midnight both show as 00 on the twelve-hour clock.
        case dftHH12:
        case dftHH: text += TwoDigits(parts.Hour % 12); break;
        case dftHH24: text += TwoDigits(parts.Hour); break;
        case dftH12:
        case dftH: text += std::to_string(parts.Hour % 12); break;
        case dftH24: text += std::to_string(parts.Hour); break;
        case dftNN: text += TwoDigits(parts.Minute); break;
        case dftN: text += std::to_string(parts.Minute); break;
        case dftSS: text += TwoDigits(parts.Second); break;
        case dftS: text += std::to_string(parts.Second); break;
        case dftAMPM: text += parts.Hour > 11 ? "PM" : "AM"; break;
        case dftLiteral: text += token.Text; break;
        default: throw rtl::Exception("Unknown DateFormatType");
        }
    }
    return text;
}

double TDateFormater::ParseText(std::string_view text) const {
    TReader reader(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    for (const TDateFormatToken& token : tokens_) {
        switch (token.Kind) {
        case dftYYYY:
        case dftYEAR: year = reader.Digits(4); break;
        case dftYY: {
            const int shortYear = reader.Digits(2);
            year = shortYear < 30 ? 2000 + shortYear : 1900 + shortYear;
            break;
        }
        case dftQ: month = 3 * reader.Digits(1) - 2; break;
        case dftMONTH: month = reader.Name(settings_.LongMonthNames) + 1; break;
        case dftMON: month = reader.Name(settings_.ShortMonthNames) + 1; break;
        case dftMM: month = reader.Digits(2); break;
        case dftM: month = reader.DigitRun(2); break;
        case dftRM: month = reader.Name(RomanMonths) + 1; break;
        // The weekday and the day of the year follow from the date itself:
        // they are read and passed over.
        case dftDDD: reader.Name(settings_.ShortDayNames); break;
        case dftDAY: reader.Name(settings_.LongDayNames); break;
        case dftDY: reader.DigitRun(3); break;
        case dftDW: reader.Digits(1); break;
        case dftDD: day = reader.Digits(2); break;
        case dftD: day = reader.DigitRun(2); break;
        case dftHH24: hour = reader.Digits(2); break;
        case dftHH12:
        case dftHH:
        case dftH12:
        case dftH:
        case dftH24: hour = reader.DigitRun(2); break;
        case dftNN: minute = reader.Digits(2); break;
        case dftN: minute = reader.DigitRun(2); break;
        case dftSS: second = reader.Digits(2); break;
        case dftS: second = reader.DigitRun(2); break;
        case dftAMPM: {
            const std::string_view mark = reader.Take(2);
            if (SameIgnoringCase(mark, "PM"))
                hour += 12;
            else if (!SameIgnoringCase(mark, "AM"))
                QUVRaiseSQLError(QUVErrAmPmExpected, {mark});
            break;
        }
        default: reader.Skip(token.Text.size()); break;
        }
    }
    const double date = year == 0 || month == 0 || day == 0 ? 0.0 : rtl::EncodeDate(year, month, day);
    return rtl::ComposeDateTime(date, rtl::EncodeTime(hour, minute, second, 0));
}

std::int32_t TDateFormater::MaxLength() const {
    std::int32_t length = 0;
    for (const TDateFormatToken& token : tokens_) {
        switch (token.Kind) {
        case dftYYYY:
        case dftYEAR:
        case dftRM: length += 4; break;
        case dftQ: length += 1; break;
        case dftMONTH: length += 9; break;
        case dftMON:
        case dftDDD:
        case dftDY: length += 3; break;  // the day of the year runs to 366
        case dftDAY: length += 12; break;
        case dftLiteral: length += static_cast<std::int32_t>(token.Text.size()); break;
        default:
            if (token.Kind > dftLiteral) throw rtl::Exception("Unknown DateFormatType");
            length += 2;
            break;
        }
    }
    return length;
}

QUVAdvancedDataType TDateFormater::ValueKind() const {
    bool date = false, time = false;
    for (const TDateFormatToken& token : tokens_) {
        date = date || IsDateKind(token.Kind);
        time = time || IsTimeKind(token.Kind);
    }
    if (date && !time) return adtDate;
    if (time && !date) return adtTime;
    return adtDateTime;
}

// ---- parts of date-times ---------------------------------------------------------

namespace {

struct TDate {
    explicit TDate(double value) { rtl::DecodeDate(value, Year, Month, Day); }
    int Year = 0, Month = 0, Day = 0;
};

} // namespace

std::int32_t QUVDateYear(double value) { return TDate(value).Year; }

std::int32_t QUVDateMonth(double value) { return TDate(value).Month; }

double QUVStartOfYear(double value) { return rtl::EncodeDate(TDate(value).Year, 1, 1); }

std::int32_t QUVDayOfYear(double value) {
    const rtl::TTimeStamp day = rtl::DateTimeToTimeStamp(value);
    const rtl::TTimeStamp first = rtl::DateTimeToTimeStamp(QUVStartOfYear(value));
    return day.Date - first.Date + 1;
}

std::int32_t QUVDayOfWeek(double value) {
    // 0001-01-01, day 1, was a Monday.
    const std::int32_t days = rtl::DateTimeToTimeStamp(value).Date;
    return (days - 1) % 7 + 1;
}

std::int32_t QUVTimeHour(double value) { return rtl::DateTimeToTimeStamp(value).Time / 3600000; }
