/*
 * Runs the typed QUVCursorContract tests against the in-memory test cursor. The harness's Open
 * puts the given record images into a new table and returns a cursor over it; destroy that cursor
 * before the harness, whose services own the table.
 */
#include "QUVCursorContract.h"
#include "QUVTestDoubles.h"

namespace {

struct TTestCursorHarness {
    std::unique_ptr<TQUVCursor> Open(const std::string& tableName, const TQUVFieldDefs& fields,
                                     const TQUVIndexDefs& indexes,
                                     const std::vector<std::vector<std::uint8_t>>& records) {
        TTestTable& table = services.AddTable(tableName);
        table.Define(fields, indexes, TQUVConstraintDefs());
        for (const auto& r : records) table.Append(r.data());
        return OpenTestCursor(session, tableName);
    }

    TTestServices services;
    TTestSession session;
};

using Harnesses = ::testing::Types<TTestCursorHarness>;
INSTANTIATE_TYPED_TEST_SUITE_P(TestCursor, QUVCursorContract, Harnesses);

} // namespace
