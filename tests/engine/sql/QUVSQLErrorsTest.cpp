// The SQL layer's error table beside the storage and foundation tables:
// every code once but the pairs it lists, every row with a kind, and raises
// (by row, by a constant in the older form, by code through a stream
// helper) that carry the row's kind.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "EngineError.h"
#include "ErrorTableCheck.h"
#include "QUVLexer.h"
#include "QUVSQLErrors.h"
#include "QUVStorageErrors.h"
#include "QUVStreams.h"

TEST(SQLErrorTable, CodesStandOnceButTheListedPairs) {
    std::vector<std::int32_t> twice(std::begin(QUVSQLRepeatedCodes), std::end(QUVSQLRepeatedCodes));
    twice.insert(twice.end(), std::begin(QUVSQLSharedCodes), std::end(QUVSQLSharedCodes));
    CheckJoinedErrorTables(3, twice, QUVSQLSharedCodesOfOtherKind, QUVSQLCodesOutsideRanges);
}

TEST(SQLErrorTable, RaisesCarryTheKindOfTheirRow) {
    static constexpr TQUVSQLError oldForm{30999, "Old form for %s"};
    TQUVMemoryStream empty;
    char buffer[4];
    struct Case {
        std::string Name;
        std::function<void()> Raise;
        std::int32_t Code;
        TQUVErrorKind Kind;
        std::string Message;
    };
    const Case cases[] = {
        {"plain text", [] { QUVRaiseSQLError(QUVErrBlankCommand); }, 30119, TQUVErrorKind::Misuse,
         "Blank SQL command - Native error: 30119"},
        {"locked", [] { QUVRaiseSQLError(QUVErrBlobTableLocked); }, 20402, TQUVErrorKind::Locked,
         "Table is locked - Native error: 20402"},
        {"formatted", [] { QUVRaiseSQLError(QUVErrExpressionTooDeep, {200, 3, 14}); }, 30507, TQUVErrorKind::Limit,
         "Expression nested too deeply (more than 200 levels) at line 3, column 14 - Native error: 30507"},
        {"second name of a row", [] { QUVRaiseSQLError(QUVErrConditionMissingParenthesis, {1, 9}); }, 30059,
         TQUVErrorKind::Misuse, "Missing symbol ')' at line 1, column 9 - Native error: 30059"},
        {"older form", [] { QUVRaiseSQLError(oldForm, {"x"}); }, 30999, TQUVErrorKind::Misuse,
         "Old form for x - Native error: 30999"},
        {"by code through a helper", [&] { ReadStreamChecked(buffer, 4, empty, QUVBlobCopyReadCode); }, 20407,
         TQUVErrorKind::Damaged,
         "Cannot read from stream. Position = 0, Stream size = 0, Block size = 4, Bytes Read = 0"},
        {"lexer", [] { TQUVLexer("a = 'open", nullptr); }, 30061, TQUVErrorKind::Misuse,
         "Unterminated string at line 1, column 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const EQUVException e = CatchEngineError(c.Raise);
        EXPECT_EQ(c.Code, e.NativeError);
        EXPECT_EQ(c.Kind, e.Kind());
        EXPECT_EQ(0u, e.Message.find(c.Message)) << e.Message;
    }
}
