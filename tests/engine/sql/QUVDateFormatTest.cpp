// Date-time formats: compiling, writing, reading back, widths and kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DateTime.h"
#include "ExprTestSupport.h"
#include "QUVDateFormat.h"
#include "RtlExcept.h"

namespace {

std::string Compiled(const std::string& format) {
    const TDateFormater formater(format);
    std::string text;
    for (const TDateFormatToken& token : formater.Tokens())
        text += (text.empty() ? "" : " ") + (token.Kind == dftLiteral ? "'" + token.Text + "'" : token.Text);
    return text;
}

// 2007-03-05 (a Monday, day 64 of the year) at the given time.
double March5(int hour = 0, int minute = 0, int second = 0) {
    return rtl::EncodeDateTime(2007, 3, 5, hour, minute, second, 0);
}

TEST(DateFormat, CompilesTheLongestTokenNameAndQuotedLiterals) {
    struct TCase {
        std::string Format;
        std::string Tokens;
    };
    const TCase cases[] = {
        {"DD.MM.YYYY", "DD '.' MM '.' YYYY"},
        {"MONTH", "MONTH"},
        {"Month mon", "Month ' ' mon"},
        {"YEAR", "YEAR"},
        {"DDD DAY DY DW D", "DDD ' ' DAY ' ' DY ' ' DW ' ' D"},
        {"HH12HH24HH H12H24H", "HH12 HH24 HH ' ' H12 H24 H"},
        {"hh24:nn:ss AmPm", "hh24 ':' nn ':' ss ' ' AmPm"},
        {"\"Day\" DD", "'Day' ' ' DD"},
        {"'it''s' Q", "'it' 's' ' ' Q"},
        {"'open", "'open'"},
        {"[x] RM", "'[x] ' RM"},
        {"", ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Tokens, Compiled(c.Format)) << c.Format;
}

TEST(DateFormat, WritesEveryTokenOfAValue) {
    struct TCase {
        std::string Format;
        double Value;
        std::string Text;
    };
    const TCase cases[] = {
        {"YYYY", March5(), "2007"},
        {"YY", March5(), "07"},
        {"YEAR", March5(), "2007"},
        {"Q", March5(), "1"},
        {"Q", rtl::EncodeDate(2007, 12, 31), "4"},
        {"MONTH", March5(), "March"},
        {"MON", March5(), "Mar"},
        {"MM", March5(), "03"},
        {"M", March5(), "3"},
        {"RM", March5(), "III"},
        {"RM", rtl::EncodeDate(2007, 8, 1), "VIII"},
        {"DDD", March5(), "Mon"},
        {"DD", March5(), "05"},
        {"DAY", March5(), "Monday"},
        {"DY", March5(), "64"},
        {"DY", rtl::EncodeDate(2008, 12, 31), "366"},
        {"DW", March5(), "1"},
        {"DW", rtl::EncodeDate(2007, 3, 11), "7"},
        {"D", March5(), "5"},
        {"HH:NN AMPM", March5(12, 30), "00:30 PM"},
        {"HH12", March5(0, 5), "00"},
        {"HH12", March5(23), "11"},
        {"HH24", March5(9), "09"},
        {"HH24", March5(), "00"},
        {"H12 H24 H", March5(15), "3 15 3"},
        {"NN N SS S", March5(8, 7, 6), "07 7 06 6"},
        {"AMPM", March5(11, 59, 59), "AM"},
        {"\"Day\" DD", March5(), "Day 05"},
        {"DD.MM.YYYY HH24:NN:SS", March5(23, 59, 58), "05.03.2007 23:59:58"},
        {"DD/MM/YYYY", -1.25, "29/12/1899"},
        {"YYYY-MM-DD", 1.0, "1899-12-31"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Text, TDateFormater(c.Format).FormatValue(c.Value)) << c.Format;
    EXPECT_THROW(TDateFormater("DD").FormatValue(-700000), rtl::EConvertError);
    // A time of day alone lies on day 0, before any calendar date: a format
    // of time tokens alone shows it, one with a date token refuses it.
    const std::int32_t time = (22 * 3600 + 15 * 60 + 30) * 1000;
    EXPECT_EQ("22:15:30 10 PM", TDateFormater("HH24:NN:SS HH AMPM").FormatTimeOfDay(time));
    EXPECT_THROW(TDateFormater("DD HH24").FormatTimeOfDay(time), rtl::EConvertError);
}

TEST(DateFormat, ReadsTextWrittenWithTheSameFormat) {
    struct TCase {
        std::string Format;
        std::string Text;
        double Value;
    };
    const TCase cases[] = {
        {"DD/MM/YY", "05/03/07", March5()},
        {"DD/MM/YY", "05/03/35", rtl::EncodeDate(1935, 3, 5)},
        {"DD/MM/YY", "05/03/29", rtl::EncodeDate(2029, 3, 5)},
        {"DD/MM/YY", "05/03/30", rtl::EncodeDate(1930, 3, 5)},
        {"HH24:NN", "10:15", rtl::EncodeTime(10, 15, 0, 0)},
        {"HH:NN AMPM", "00:30 PM", rtl::EncodeTime(12, 30, 0, 0)},
        {"HH:NN AMPM", "00:30 am", rtl::EncodeTime(0, 30, 0, 0)},
        {"D.M.YYYY H24:N:S", "5.3.2007 9:7:6", March5(9, 7, 6)},
        {"D.M.YYYY", "15.11.2007", rtl::EncodeDate(2007, 11, 15)},
        {"Q YYYY DD", "2 2007 05", rtl::EncodeDate(2007, 4, 5)},
        {"DD MONTH YYYY", "05 march 2007", March5()},
        {"DD MON YYYY", "05 Mar 2007", March5()},
        {"DD RM YYYY", "05 VIII 2007", rtl::EncodeDate(2007, 8, 5)},
        {"DAY, DD.MM.YYYY", "Wednesday, 05.03.2007", March5()},
        {"DDD DY DW DD.MM.YYYY", "Mon 364 1 05.03.2007", March5()},
        {"\"at\" HH24", "at 07", rtl::EncodeTime(7, 0, 0, 0)},
        {"YYYY", "2007", 0.0},
        {"DD.MM.YYYY", "05.03.1850", rtl::EncodeDate(1850, 3, 5)},
        {"DD.MM.YYYY HH24", "05.03.1850 06", rtl::EncodeDateTime(1850, 3, 5, 6, 0, 0, 0)},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(c.Value, TDateFormater(c.Format).ParseText(c.Text)) << c.Format << " / " << c.Text;
}

TEST(DateFormat, EveryTokenReadsBackWhatItWrote) {
    // Each token beside a full date and time (the twelve-hour ones with
    // their AM/PM): what it writes, whatever its width, reads back to the
    // same value, and never outgrows the format's width.
    const double values[] = {March5(), March5(12, 30, 15), rtl::EncodeDateTime(2008, 12, 31, 23, 5, 9, 0),
                             rtl::EncodeDateTime(2010, 9, 15, 0, 0, 0, 0), rtl::EncodeDateTime(1999, 5, 1, 11, 59, 0, 0)};
    const std::string tokens[] = {"YYYY", "YY", "YEAR", "Q", "MONTH", "MON", "MM", "M",   "RM",   "DDD", "DD",  "DAY", "DY",
                                  "DW",   "D",  "HH12", "HH24", "HH", "H12", "H24", "H", "NN", "N", "SS", "S", "AMPM"};
    for (const std::string& token : tokens) {
        const std::uint8_t kind = TDateFormater(token).Tokens().at(0).Kind;
        const bool twelveHour = kind == dftHH12 || kind == dftHH || kind == dftH12 || kind == dftH;
        const std::string format = twelveHour        ? token + ":NN:SS AMPM DD.MM.YYYY"
                                   : kind == dftAMPM ? "HH:NN:SS AMPM DD.MM.YYYY"
                                                     : token + " | DD.MM.YYYY HH24:NN:SS";
        const TDateFormater formater(format);
        for (const double value : values) {
            const std::string text = formater.FormatValue(value);
            EXPECT_DOUBLE_EQ(value, formater.ParseText(text)) << format << " / " << text;
            EXPECT_LE(static_cast<std::int32_t>(text.size()), formater.MaxLength()) << format << " / " << text;
        }
    }
}

TEST(DateFormat, RefusesTextThatDoesNotFitTheFormat) {
    ExpectEngineError([] { TDateFormater("HH AMPM").ParseText("10 XM"); }, 30129, "AM/PM word expected, but 'XM' found");
    ExpectEngineError([] { TDateFormater("HH AMPM").ParseText("10 "); }, 30129, "AM/PM word expected, but '' found");
    struct TCase {
        std::string Format;
        std::string Text;
    };
    const TCase cases[] = {
        {"DD.MM.YYYY", "05.13.2007"},     // month 13
        {"DD.MM.YYYY", "30.02.2007"},     // no such day
        {"HH24:NN", "25:00"},             // no such hour
        {"HH24:NN AMPM", "13:00 PM"},     // the afternoon twice
        {"DD.MM.YYYY", "5.03.2007"},      // too few digits
        {"DD.MM.YYYY", "05.03.07"},       // the text ends early
        {"DD.MM.YYYY", ""},               // no text at all
        {"YYYY", "+207"},                 // a sign is no digit
        {"DD MONTH YYYY", "05 Marc 2007"},
        {"DAY DD.MM.YYYY", "Funday 05.03.2007"},
        {"RM", "MM"},
    };
    for (const TCase& c : cases)
        EXPECT_THROW(TDateFormater(c.Format).ParseText(c.Text), rtl::EConvertError) << c.Format << " / " << c.Text;
}

TEST(DateFormat, TellsItsWidthAndKind) {
    struct TCase {
        std::string Format;
        std::int32_t MaxLength;
        QUVAdvancedDataType Kind;
    };
    const TCase cases[] = {
        {"DD.MM.YYYY", 10, adtDate},
        {"HH24:NN", 5, adtTime},
        {"DD HH24", 5, adtDateTime},
        {"MONTH", 9, adtDate},
        {"DAY", 12, adtDate},
        {"MON DDD", 7, adtDate},
        {"YEAR RM Q", 11, adtDate},
        {"DY", 3, adtDate},
        {"AMPM", 2, adtTime},
        {"\"literal\"", 7, adtDateTime},
        {"", 0, adtDateTime},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.MaxLength, TDateFormater(c.Format).MaxLength()) << c.Format;
        EXPECT_EQ(c.Kind, TDateFormater(c.Format).ValueKind()) << c.Format;
    }
}

TEST(DateFormat, PartsOfDates) {
    const double value = rtl::EncodeDateTime(2008, 12, 31, 17, 45, 0, 0);
    EXPECT_EQ(2008, QUVDateYear(value));
    EXPECT_EQ(12, QUVDateMonth(value));
    EXPECT_DOUBLE_EQ(rtl::EncodeDate(2008, 1, 1), QUVStartOfYear(value));
    EXPECT_EQ(366, QUVDayOfYear(value));
    EXPECT_EQ(3, QUVDayOfWeek(value));  // a Wednesday
    EXPECT_EQ(17, QUVTimeHour(value));
    EXPECT_EQ(1, QUVDayOfYear(rtl::EncodeDate(2009, 1, 1)));
    EXPECT_EQ(6, QUVDayOfWeek(rtl::EncodeDate(1899, 12, 30)));  // a Saturday
}

} // namespace
