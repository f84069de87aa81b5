// Runs the storage engine's table-scan, table-data and store tests with this layer's
// expressions in place of the storage tests' stand-in: each filter text is
// parsed as a filter of the cursor, as the local cursor parses it.
#include <gtest/gtest.h>

#include "QUVExpressions.h"
#include "QUVTestDoubles.h"

namespace {

class TRealFilters : public ::testing::Environment {
public:
    void SetUp() override {
        TTestServices::FilterMaker = [](TQUVCursor& cursor, const std::string& text) {
            auto expression = std::make_unique<TQUVSQLExpression>();
            expression->ParseFilter(&cursor, text, false, false);
            return std::unique_ptr<TQUVExpression>(std::move(expression));
        };
    }
    void TearDown() override { TTestServices::FilterMaker = nullptr; }
};

// Registered before main runs; set up once every test program's static
// objects exist.
[[maybe_unused]] ::testing::Environment* const realFilters =
    ::testing::AddGlobalTestEnvironment(new TRealFilters);

} // namespace
