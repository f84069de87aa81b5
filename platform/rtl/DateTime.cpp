#include "DateTime.h"

#include <cmath>
#include <ctime>

#include "NumberText.h"
#include "RtlExcept.h"

namespace rtl {
namespace {

constexpr int DaysPer400Years = 146097;
constexpr int DaysPer100Years = 36524;
constexpr int DaysPer4Years = 1461;

constexpr int MonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
    if (prefix.empty() || pos > text.size() || text.size() - pos < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (UpperAscii(text[pos + k]) != UpperAscii(prefix[k])) return false;
    return true;
}

std::string Padded(int value, int digits) {
    std::string s = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
    return value < 0 ? "-" + s : s;
}

class DateTimeWriter {
public:
    DateTimeWriter(double value, const TFormatSettings& fs) : value_(value), fs_(fs) {}

    void Append(std::string_view format, int level) {
        const std::size_t n = format.size();
        std::size_t i = 0;
        while (i < n) {
            const char starter = format[i];
            char token = UpperAscii(starter);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken_ == 'H') token = 'N';
                lastToken_ = token;
            }
            auto runLength = [&]() {
                std::size_t k = i;
                while (k < n && format[k] == starter) ++k;
                const int count = static_cast<int>(k - i);
                i = k;
                return count;
            };
            switch (token) {
            case 'Y': {
                const int count = runLength();
                Date();
                out_ += count <= 2 ? Padded(year_ % 100, 2) : Padded(year_, 4);
                break;
            }
            case 'M': {
                const int count = runLength();
                Date();
                if (count <= 2) out_ += Padded(month_, count);
                else out_ += count == 3 ? fs_.ShortMonthNames[month_ - 1] : fs_.LongMonthNames[month_ - 1];
                break;
            }
            case 'D': {
                const int count = runLength();
                if (count <= 4) {
                    Date();
                    if (count <= 2) out_ += Padded(day_, count);
                    else out_ += count == 3 ? fs_.ShortDayNames[dayOfWeek_ - 1] : fs_.LongDayNames[dayOfWeek_ - 1];
                } else if (level < 2) {
                    Append(count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, level + 1);
                }
                break;
            }
            case 'H': {
                const int count = runLength();
                Time();
                int h = hour_;
                if (TwelveHourClockAhead(format, i)) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                out_ += Padded(h, count > 2 ? 2 : count);
                break;
            }
            case 'N': {
                const int count = runLength();
                Time();
                out_ += Padded(minute_, count > 2 ? 2 : count);
                break;
            }
            case 'S': {
                const int count = runLength();
                Time();
                out_ += Padded(second_, count > 2 ? 2 : count);
                break;
            }
            case 'Z': {
                const int count = runLength();
                Time();
                out_ += Padded(msec_, count > 3 ? 3 : count);
                break;
            }
            case 'T': {
                const int count = runLength();
                if (level < 2) Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
                break;
            }
            case 'C': {
                runLength();
                if (level < 2) {
                    Append(fs_.ShortDateFormat, level + 1);
                    Time();
                    if (hour_ != 0 || minute_ != 0 || second_ != 0) {
                        out_ += ' ';
                        Append(fs_.LongTimeFormat, level + 1);
                    }
                }
                break;
            }
            case 'A': {
                Time();
                if (StartsWithNoCase(format, i, "AM/PM")) {
                    out_ += format.substr(hour_ >= 12 ? i + 3 : i, 2);
                    i += 5;
                } else if (StartsWithNoCase(format, i, "A/P")) {
                    out_ += format[hour_ >= 12 ? i + 2 : i];
                    i += 3;
                } else if (StartsWithNoCase(format, i, "AMPM")) {
                    out_ += hour_ >= 12 ? fs_.TimePMString : fs_.TimeAMString;
                    i += 4;
                } else {
                    out_ += starter;
                    ++i;
                }
                break;
            }
            case '/':
                out_ += fs_.DateSeparator;
                ++i;
                break;
            case ':':
                out_ += fs_.TimeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                std::size_t k = i + 1;
                while (k < n && format[k] != starter) ++k;
                out_.append(format.substr(i + 1, k - i - 1));
                i = k < n ? k + 1 : k;
                break;
            }
            default:
                out_ += starter;
                ++i;
                break;
            }
        }
    }

    std::string& Text() { return out_; }

private:
    // An hour shows on the 12-hour clock when an AM/PM mark follows before the next hour.
    static bool TwelveHourClockAhead(std::string_view format, std::size_t i) {
        bool quoted = false;
        for (; i < format.size(); ++i) {
            const char c = format[i];
            if (c == '\'' || c == '"') quoted = !quoted;
            else if (quoted) continue;
            else if (c == 'H' || c == 'h') return false;
            else if ((c == 'A' || c == 'a') &&
                     (StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") || StartsWithNoCase(format, i, "AMPM")))
                return true;
        }
        return false;
    }

    void Date() {
        if (haveDate_) return;
        if (!DecodeDateFully(value_, year_, month_, day_, dayOfWeek_)) throw EConvertError("Date before 0001-01-01 cannot be shown");
        haveDate_ = true;
    }
    void Time() {
        if (haveTime_) return;
        DecodeTime(value_, hour_, minute_, second_, msec_);
        haveTime_ = true;
    }

    double value_;
    const TFormatSettings& fs_;
    std::string out_;
    char lastToken_ = ' ';
    bool haveDate_ = false, haveTime_ = false;
    int year_ = 0, month_ = 0, day_ = 0, dayOfWeek_ = 0;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

// The scanner behind the text-to-date and text-to-time routines.
class DateTimeScanner {
public:
    DateTimeScanner(std::string_view text, const TFormatSettings& fs) : s_(text), fs_(fs) {}

    bool AtEnd() const { return pos_ >= s_.size(); }

    bool ScanDate(double& date, int currentYear) {
        int n1, n2, n3, len1, len2, len3;
        if (!ScanNumber(n1, len1) || !ScanChar(fs_.DateSeparator) || !ScanNumber(n2, len2)) return false;
        const char order = DateOrder(fs_.ShortDateFormat);
        int y, m, d;
        if (ScanChar(fs_.DateSeparator)) {
            if (!ScanNumber(n3, len3)) return false;
            int yearLength;
            switch (order) {
            case 'Y': y = n1; yearLength = len1; m = n2; d = n3; break;
            case 'D': y = n3; yearLength = len3; m = n2; d = n1; break;
            default: y = n3; yearLength = len3; m = n1; d = n2; break;
            }
            if (yearLength <= 2 && fs_.TwoDigitYearBase > 0) {
                const int base = fs_.TwoDigitYearBase;
                y += base / 100 * 100;
                if (y < base) y += 100;
            } else if (yearLength <= 2) {
                const int window = fs_.TwoDigitYearCenturyWindow;
                const int centuryBase = currentYear - window;
                y += centuryBase / 100 * 100;
                if (window > 0 && y < centuryBase) y += 100;
            }
        } else {
            y = currentYear;
            if (order == 'M') {
                m = n1;
                d = n2;
            } else {
                m = n2;
                d = n1;
            }
        }
        ScanChar(fs_.DateSeparator);
        ScanBlanks();
        return TryEncodeDate(y, m, d, date);
    }

    bool ScanTime(double& time) {
        int baseHour = -1;
        if (ScanString(fs_.TimeAMString) || ScanString("AM")) baseHour = 0;
        else if (ScanString(fs_.TimePMString) || ScanString("PM")) baseHour = 12;
        if (baseHour >= 0) ScanBlanks();
        int hour, minute = 0, second = 0, msec = 0, length;
        if (!ScanNumber(hour, length)) return false;
        if (ScanChar(fs_.TimeSeparator)) {
            if (!ScanNumber(minute, length)) return false;
            if (ScanChar(fs_.TimeSeparator)) {
                if (!ScanNumber(second, length)) return false;
                if (ScanChar(fs_.DecimalSeparator) && !ScanNumber(msec, length)) return false;
            }
        }
        if (baseHour < 0) {
            if (ScanString(fs_.TimeAMString) || ScanString("AM")) baseHour = 0;
            else if (ScanString(fs_.TimePMString) || ScanString("PM")) baseHour = 12;
        }
        if (baseHour >= 0) {
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour += baseHour;
        }
        ScanBlanks();
        return TryEncodeTime(hour, minute, second, msec, time);
    }

private:
    // 'D', 'M' or 'Y': which field the short date format names first.
    static char DateOrder(std::string_view format) {
        for (const char c : format) {
            const char u = UpperAscii(c);
            if (u == 'E' || u == 'Y') return 'Y';
            if (u == 'M') return 'M';
            if (u == 'D') return 'D';
        }
        return 'M';
    }

    void ScanBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // Up to four digits are taken (the scan stops once the value reaches 1000).
    bool ScanNumber(int& number, int& length) {
        ScanBlanks();
        std::size_t i = pos_;
        int value = 0;
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && value < 1000) value = value * 10 + (s_[i++] - '0');
        if (i == pos_) return false;
        length = static_cast<int>(i - pos_);
        pos_ = i;
        number = value;
        return true;
    }

    bool ScanChar(char c) {
        ScanBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool ScanString(std::string_view symbol) {
        if (symbol.empty()) return false;
        ScanBlanks();
        if (!StartsWithNoCase(s_, pos_, symbol)) return false;
        pos_ += symbol.size();
        return true;
    }

    std::string_view s_;
    const TFormatSettings& fs_;
    std::size_t pos_ = 0;
};

} // namespace

TTimeStamp DateTimeToTimeStamp(double value) {
    const std::int64_t ms = TruncToInt64(RoundHalfEven(static_cast<long double>(value) * MSecsPerDay));
    const std::uint64_t magnitude = ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    const auto days = static_cast<std::int64_t>(magnitude / MSecsPerDay);
    const std::int64_t date = (ms < 0 ? -days : days) + DateDelta;
    if (date < INT32_MIN || date > INT32_MAX) throw EIntOverflow();
    return {static_cast<std::int32_t>(magnitude % MSecsPerDay), static_cast<std::int32_t>(date)};
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) { return MonthDays[IsLeapYear(year) ? 1 : 0][month]; }

bool TryEncodeDate(int year, int month, int day, double& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    for (int m = 1; m < month; ++m) day += DaysInMonth(year, m);
    const int y = year - 1;
    value = y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta;
    return true;
}

double EncodeDate(int year, int month, int day) {
    double value;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
    return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& value) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 || msec >= 1000) return false;
    const std::int32_t ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    value = static_cast<double>(static_cast<long double>(ms) / MSecsPerDay);
    return true;
}

double EncodeTime(int hour, int minute, int second, int msec) {
    double value;
    if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError("Invalid argument to time encode");
    return value;
}

double ComposeDateTime(double date, double time) { return date >= 0 ? date + time : date - time; }

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    const double date = EncodeDate(year, month, day);
    return ComposeDateTime(date, EncodeTime(hour, minute, second, msec));
}

bool DecodeDateFully(double value, int& year, int& month, int& day, int& dayOfWeek) {
    std::int32_t t = DateTimeToTimeStamp(value).Date;
    if (t <= 0) {
        year = month = day = dayOfWeek = 0;
        return false;
    }
    dayOfWeek = t % 7 + 1;
    --t;
    int y = 1;
    while (t >= DaysPer400Years) {
        t -= DaysPer400Years;
        y += 400;
    }
    int i = t / DaysPer100Years, d = t % DaysPer100Years;
    if (i == 4) {
        --i;
        d += DaysPer100Years;
    }
    y += i * 100;
    i = d / DaysPer4Years;
    d %= DaysPer4Years;
    y += i * 4;
    i = d / 365;
    d %= 365;
    if (i == 4) {
        --i;
        d += 365;
    }
    y += i;
    int m = 1;
    while (d >= DaysInMonth(y, m)) d -= DaysInMonth(y, m++);
    year = y;
    month = m;
    day = d + 1;
    return true;
}

void DecodeDate(double value, int& year, int& month, int& day) {
    int dayOfWeek;
    DecodeDateFully(value, year, month, day, dayOfWeek);
}

void DecodeTime(double value, int& hour, int& minute, int& second, int& msec) {
    std::int32_t ms = DateTimeToTimeStamp(value).Time;
    hour = ms / 3600000;
    ms %= 3600000;
    minute = ms / 60000;
    ms %= 60000;
    second = ms / 1000;
    msec = ms % 1000;
}

std::string FormatDateTime(std::string_view format, double value, const TFormatSettings& settings) {
    DateTimeWriter writer(value, settings);
    writer.Append(format.empty() ? std::string_view("C") : format, 0);
    return std::move(writer.Text());
}

std::string DateToStr(double value, const TFormatSettings& settings) { return FormatDateTime(settings.ShortDateFormat, value, settings); }

std::string TimeToStr(double value, const TFormatSettings& settings) { return FormatDateTime(settings.LongTimeFormat, value, settings); }

std::string DateTimeToStr(double value, const TFormatSettings& settings) { return FormatDateTime("C", value, settings); }

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

double StrToDate(std::string_view text, const TFormatSettings& settings, int currentYear) {
    DateTimeScanner scanner(text, settings);
    double date;
    if (!scanner.ScanDate(date, currentYear) || !scanner.AtEnd()) throw EConvertError("'" + std::string(text) + "' is not a valid date");
    return date;
}

double StrToTime(std::string_view text, const TFormatSettings& settings) {
    DateTimeScanner scanner(text, settings);
    double time;
    if (!scanner.ScanTime(time) || !scanner.AtEnd()) throw EConvertError("'" + std::string(text) + "' is not a valid time");
    return time;
}

double StrToDateTime(std::string_view text, const TFormatSettings& settings, int currentYear) {
    DateTimeScanner scanner(text, settings);
    double date, time = 0;
    if (!scanner.ScanDate(date, currentYear) || !(scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd())))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    return ComposeDateTime(date, time);
}

} // namespace rtl
