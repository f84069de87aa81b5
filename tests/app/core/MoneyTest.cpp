// Money read as people and spreadsheets write it: one rule for the staff
// import's rates and the wizards' rates.
#include "Money.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Money, ReadsSpreadsheetFormatsAndRefusesWhatIsNoAmount)
{
    const struct {
        const char* Text;
        std::optional<double> Amount;
    } cases[] = {
        {"65000", 65000},
        {"65,000.00", 65000},
        {"$65,000.00", 65000},
        {" $ 65,000 ", 65000},
        {"$1,234,567.5", 1234567.5},
        {"85,000", 85000},
        {"21.50", 21.5},
        {".5", 0.5},
        {"7.", 7},
        {"-$1,250.50", -1250.5},
        {"($1,250.50)", -1250.5},
        {"0", 0},
        // Groups of three after the first, and only before the point.
        {"8,5000", std::nullopt},
        {"85,00", std::nullopt},
        {",850", std::nullopt},
        {"1,000.000,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"65000$", std::nullopt},
        {"$$5", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
        {"1; DROP TABLE Staff", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"()", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadMoney(QString::fromLatin1(c.Text)), c.Amount) << c.Text;
}

} // namespace
