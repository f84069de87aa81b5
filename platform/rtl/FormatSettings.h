// Number, currency and date text settings. One explicit instance with
// Australian defaults; the process locale is never read.
#pragma once

#include <array>
#include <string>

namespace rtl {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    std::string CurrencyString = "$";
    int CurrencyFormat = 0;      // 0 = "$1"
    int NegCurrFormat = 1;       // 1 = "-$1"
    int CurrencyDecimals = 2;
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "d/MM/yyyy";
    std::string LongDateFormat = "dddd, d MMMM yyyy";
    std::string ShortTimeFormat = "h:mm AM/PM";
    std::string LongTimeFormat = "h:mm:ss AM/PM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    int TwoDigitYearCenturyWindow = 50;
    // When set, a two-digit year falls in [TwoDigitYearBase, TwoDigitYearBase + 99]
    // whatever today's year, and the century window above is not used.
    int TwoDigitYearBase = 0;
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The Australian defaults, shared read-only.
const TFormatSettings& DefaultFormatSettings();

} // namespace rtl
