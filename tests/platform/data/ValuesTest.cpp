// Values: variant conversions, the SQL time stamp record, native date and
// time forms, and the database error.
#include <gtest/gtest.h>

#include "DBError.h"
#include "DBValues.h"
#include "DateTime.h"
#include "SqlTimeStamp.h"
#include "TestHelpers.h"

using namespace db;

namespace {

TEST(VariantConversion, ToEachKind) {
    EXPECT_EQ("", VarToStr(rtl::Variant::Null()));
    EXPECT_EQ("", VarToStr(rtl::Variant()));
    EXPECT_EQ("-3", VarToStr(rtl::Variant(-3)));
    EXPECT_EQ("4294967295", VarToStr(rtl::Variant(4294967295u)));
    EXPECT_EQ("1.5", VarToStr(rtl::Variant(1.5)));
    EXPECT_EQ("2.25", VarToStr(rtl::Variant::Currency(22500)));
    EXPECT_EQ("True", VarToStr(rtl::Variant(true)));
    EXPECT_EQ("29/02/2024", VarToStr(rtl::Variant::Date(45351)));
    EXPECT_EQ("ab", VarToStr(rtl::Variant(std::u16string(u"ab"))));

    EXPECT_EQ(2, VarToInt64(rtl::Variant(2.5)));  // ties to even
    EXPECT_EQ(4, VarToInt64(rtl::Variant(3.5)));
    EXPECT_EQ(-1, VarToInt64(rtl::Variant(true)));
    EXPECT_EQ(12, VarToInt64(rtl::Variant(std::string(" 12 "))));
    EXPECT_EQ(2, VarToInt64(rtl::Variant::Currency(25000)));
    EXPECT_THROW(VarToInt64(rtl::Variant::Null()), rtl::EVariantError);
    EXPECT_THROW(VarToInt64(rtl::Variant(std::string("x"))), rtl::EConvertError);

    EXPECT_EQ(12500, VarToCurrency(rtl::Variant(1.25)));
    EXPECT_EQ(20000, VarToCurrency(rtl::Variant(2)));
    EXPECT_EQ(15, VarToCurrency(rtl::Variant(std::string("0.0015"))));
    EXPECT_THROW(VarToCurrency(rtl::Variant(INT64_MAX)), rtl::EIntOverflow);

    EXPECT_TRUE(VarToBoolean(rtl::Variant(std::string("true"))));
    EXPECT_FALSE(VarToBoolean(rtl::Variant(0)));
    EXPECT_THROW(VarToBoolean(rtl::Variant(std::string("yes"))), rtl::EVariantError);
    EXPECT_EQ(45351.5, VarToDateTime(rtl::Variant(std::string("29/02/2024 12:00:00 PM"))));
    EXPECT_EQ((rtl::VariantBytes{'h', 'i'}), VarToBytes(rtl::Variant(std::string("hi"))));
}

TEST(SQLTimeStamp, RoundTripsAndRefusesImpossibleDates) {
    struct Case {
        double value;
        TSQLTimeStamp stamp;
    };
    const Case cases[] = {
        {rtl::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), {2024, 2, 29, 23, 59, 59, 999}},
        {rtl::EncodeDateTime(1, 1, 1, 0, 0, 0, 0), {1, 1, 1, 0, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stamp, DateTimeToSQLTimeStamp(c.value));
        EXPECT_EQ(c.value, SQLTimeStampToDateTime(c.stamp));
    }
    // Half a millisecond before midnight rounds into the next day.
    EXPECT_EQ((TSQLTimeStamp{2024, 3, 1, 0, 0, 0, 0}),
              DateTimeToSQLTimeStamp(rtl::EncodeDate(2024, 3, 1) - 0.4 / rtl::MSecsPerDay));
    EXPECT_EQ(0.0, SQLTimeStampToDateTime(TSQLTimeStamp{}));
    EXPECT_EQ("Invalid SQL time stamp",
              testdata::DatabaseErrorOf([] { SQLTimeStampToDateTime({2023, 2, 29, 0, 0, 0, 0}); }));
    EXPECT_FALSE(IsValidSQLTimeStamp({2024, 1, 1, 24, 0, 0, 0}));
    EXPECT_FALSE(IsValidSQLTimeStamp({2024, 1, 1, 0, 0, 0, 1000}));
    std::uint8_t bytes[SQLTimeStampSize];
    StoreSQLTimeStamp(bytes, {-1, 2, 3, 4, 5, 6, 0x01020304});
    EXPECT_EQ("ffff02000300040005000600" "04030201",
              testdata::Hex(std::vector<std::uint8_t>(bytes, bytes + SQLTimeStampSize)));
    EXPECT_EQ((TSQLTimeStamp{-1, 2, 3, 4, 5, 6, 0x01020304}), LoadSQLTimeStamp(bytes));
}

TEST(NativeDates, DaysMillisecondsAndTheirSum) {
    EXPECT_EQ(693594, DateTimeToNativeDate(0.99));
    EXPECT_EQ(693593, DateTimeToNativeDate(-1.5));
    EXPECT_EQ(43200000, DateTimeToNativeTime(-1.5));  // the time of a negative date is its fraction's size
    EXPECT_EQ(0, DateTimeToNativeTime(0.9999999999));  // rounds to the next midnight
    EXPECT_EQ(693594.0 * 86400000 + 21600000, DateTimeToNativeDateTime(0.25));
    for (double v : {0.0, 45351.5, -1.25, -700000.75, 2958465.5}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(v, NativeDateTimeToDateTime(DateTimeToNativeDateTime(v)));
    }
    EXPECT_EQ(-1.0, NativeDateToDateTime(693593));
    EXPECT_EQ(0.5, NativeTimeToDateTime(43200000));
}

TEST(DatabaseError, KeepsTheTextAndTheComponentApart) {
    try {
        DatabaseErrorFmt("Field '%s' not found", {"X"});
    } catch (const EDatabaseError& e) {
        EXPECT_EQ("Field 'X' not found", e.Message);
        EXPECT_STREQ("Field 'X' not found", e.what());
        EXPECT_EQ("", e.ComponentName);
        const rtl::Exception& base = e;  // on the runtime's exception base
        EXPECT_EQ(e.Message, base.Message);
    }
}

} // namespace
