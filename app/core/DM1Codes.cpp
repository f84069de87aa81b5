// The data module's routines without state: quotes, dates, periods and the
// prefixes of company documents.
#include "DM1.h"

#include "DateTime.h"
#include "FormatSettings.h"

#include <algorithm>
#include <array>
#include <cctype>

// One byte replaces one byte, so the length never changes: "O'Brien" becomes "O`Brien".
std::string EscapeQuotes(std::string_view text)
{
    std::string escaped(text);
    std::replace(escaped.begin(), escaped.end(), '\'', '`');
    return escaped;
}

const rtl::TFormatSettings& ProgramFormatSettings()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // a later change to the library's defaults does not reach it.
    static const rtl::TFormatSettings settings = [] {
        rtl::TFormatSettings s = rtl::DefaultFormatSettings();
        s.TwoDigitYearBase = 1930;
        return s;
    }();
    return settings;
}

std::string DateText(double date)
{
    return rtl::DateToStr(date, ProgramFormatSettings());
}

double ProbationDueDate(std::int32_t index, double startDate)
{
    // The position is the index less one, so the order is part of the rule: index 6 reads days[5],
    // 180 days, and index 7 reads days[6], 7 days.
    static constexpr std::array<int, 12> days{30, 60, 90, 120, 150, 180, 7, 14, 21, 28, 35, 42};
    if (index < 1 || index > 12)
        return -1;
    return startDate + days[static_cast<std::size_t>(index - 1)];
}

std::int32_t ReviewMonthCode(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> months{"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                              "MAY",     "JUNE",     "JULY",      "AUGUST",
                                                              "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    std::string upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only the whole text matches: "March" gives 3, while "Mar", "March " with a trailing space
    // and an empty text fall through to 14.
    for (std::size_t i = 0; i < months.size(); ++i)
        if (upper == months[i])
            return static_cast<std::int32_t>(i + 1);
    return upper == "3 MONTHLY" ? 13 : 14;
}

std::string DocumentCodePrefix(std::int32_t number)
{
    struct TRange {
        std::int32_t First, Last;
        const char* Prefix;
    };
    // Both ends of a range count and no two ranges overlap, so the order of rows does not matter;
    // a new row must keep that. 135 lies in 132 to 137 and gives "P:  ", while 233 lies in no row
    // and gives an empty text. Short prefixes are padded with spaces to four characters, so a name
    // of 250 characters with its prefix takes 254.
    static constexpr TRange prefixes[] = {
        {111, 111, "AF: "},  {112, 112, "IV: "},  {113, 113, "IG: "},  {115, 115, "IG: "},  {114, 114, "RC: "},
        {116, 116, "RC: "},  {121, 122, "LOO:"},  {123, 124, "PD: "},  {125, 126, "OC: "},  {127, 127, "SAF:"},
        {130, 130, "P:  "},  {132, 137, "P:  "},  {231, 232, "P:  "},  {234, 234, "P:  "},  {131, 131, "PI: "},
        {211, 212, "PR: "},  {213, 213, "AP: "},  {221, 221, "LA: "},  {222, 222, "TGA:"},  {223, 223, "EC: "},
        {224, 224, "WF: "},  {225, 225, "TN: "},  {226, 226, "MA: "},  {227, 227, "MM: "},  {228, 228, "CF: "},
        {251, 251, "SR: "},  {314, 314, "TNA:"},  {321, 321, "SS: "},  {323, 323, "ES: "},  {331, 331, "CR: "},
        {332, 332, "CS: "},  {333, 333, "ST: "},  {413, 413, "MR: "},  {414, 414, "RR: "},  {419, 419, "YP: "},
        {421, 421, "SAC:"},  {500, 500, "FC: "},  {3341, 3349, "MS: "}, {33410, 33410, "MS: "},
    };
    for (const TRange& range : prefixes)
        if (number >= range.First && number <= range.Last)
            return range.Prefix;
    return {};
}
