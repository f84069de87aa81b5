// The storage engine's cursor contract, held by the local cursor on tables
// of all three kinds of database.
#include "LocalCursorSupport.h"
#include "QUVCursorContract.h"

namespace {

template <TStoreKind Kind>
struct TLocalCursorHarness {
    std::unique_ptr<TQUVCursor> Open(const std::string& tableName, const TQUVFieldDefs& fields,
                                     const TQUVIndexDefs& indexes,
                                     const std::vector<std::vector<std::uint8_t>>& records) {
        {
            TTestLocalCursor writer(*store.Connection, tableName);
            writer.CreateTable(fields, indexes, TQUVConstraintDefs());
            writer.Open();
            for (const auto& record : records) {
                std::memcpy(writer.CurrentRecord, record.data(), record.size());
                writer.PostRecord(true);
                EXPECT_EQ(0, writer.LastResult);
            }
        }
        auto cursor = std::make_unique<TTestLocalCursor>(*store.Connection, tableName);
        cursor->Open();
        return cursor;
    }

    TCursorStore store{Kind};
};

using Harnesses = ::testing::Types<TLocalCursorHarness<TStoreKind::Disk>, TLocalCursorHarness<TStoreKind::Memory>,
                                   TLocalCursorHarness<TStoreKind::Temporary>>;
INSTANTIATE_TYPED_TEST_SUITE_P(LocalCursor, QUVCursorContract, Harnesses);

} // namespace
