// The native error tables: every code once across all layers, every row
// with a text and a kind, the lookup and the exception's kind.
#include <gtest/gtest.h>

#include <string>

#include "ErrorTableCheck.h"
#include "QUVExcept.h"
#include "QUVFoundationErrors.h"

TEST(ErrorTables, EveryCodeStandsOnceWithItsTextAndKind) { CheckJoinedErrorTables(1); }

TEST(ErrorTables, TheLookupAndTheExceptionKnowTheKind) {
    const TQUVError& error = QUVFoundationErrors[0];
    ASSERT_EQ(&error, QUVFindError(error.Code));
    EXPECT_EQ(nullptr, QUVFindError(99999));
    struct Case {
        EQUVException Raised;
        std::int32_t Code;
        TQUVErrorKind Kind;
        std::string Message;
    };
    const Case cases[] = {
        {EQUVException(error), error.Code, error.Kind, std::string(error.Format) + " - Native error: " +
                                                           std::to_string(error.Code)},
        {EQUVException(TQUVError{10001, TQUVErrorKind::Locked, "Table '%s' is busy"}, {"T"}), 10001,
         TQUVErrorKind::Locked, "Table 'T' is busy - Native error: 10001"},
        {EQUVException(TQUVError{10001, TQUVErrorKind::IO, "unused"}, "Built at the site"), 10001, TQUVErrorKind::IO,
         "Built at the site - Native error: 10001"},
        {EQUVException(error.Code, "By number"), error.Code, error.Kind, ""},
        {EQUVException(99999, "Not in a table"), 99999, TQUVErrorKind::Unclassified, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Raised.what());
        EXPECT_EQ(c.Code, c.Raised.NativeError);
        EXPECT_EQ(c.Kind, c.Raised.Kind());
        if (!c.Message.empty()) {
            EXPECT_EQ(c.Message, c.Raised.what());
        }
    }
}
