// The services the SQL layer gives the storage engine, registered as the
// engine context registers them.
#include <gtest/gtest.h>

#include <string>

#include "EngineError.h"
#include "ExprTestSupport.h"
#include "QUVCursor.h"
#include "QUVSQLEngineServices.h"

namespace {

class SQLEngineServices : public ::testing::Test {
protected:
    SQLEngineServices() { QUVRegisterEngineServices(&Services); }
    ~SQLEngineServices() override { QUVRegisterEngineServices(nullptr); }

    TQUVSQLEngineServices Services;
};

TEST_F(SQLEngineServices, HandOutTheLayersExpressions) {
    std::unique_ptr<TQUVExpression> expression = QUVGetEngineServices().CreateExpression();
    ASSERT_NE(nullptr, dynamic_cast<TQUVSQLExpression*>(expression.get()));
    EXPECT_TRUE(expression->IsEmpty());
    ASSERT_TRUE(expression->ParseText("2 * 21"));
    EXPECT_EQ("42", ValueText(*expression->GetValue(true)));
}

TEST_F(SQLEngineServices, ADefaultIsAnExpressionWhenItsValueIsNotItsOwnText) {
    struct TCase {
        std::string Text;
        bool Expression;
    };
    const TCase cases[] = {
        {"5", false},            // a number is its own value
        {"Sydney", false},       // a word is a field reference
        {"[Status]", false},     //
        {"Name || 'x'", false},  // a field among the root's operands
        {"1 + 1", true},         //
        {"'x'", true},           // the value is x, without the quotes
        {"NULL", true},          //
        {"1 / 0", false},        // cannot be evaluated: kept as text
        {"1 2", false},          // does not parse whole
        {"1; 2", false},         //
    };
    for (const TCase& c : cases) {
        TQUVVariant value(bdtString);
        value.SetAsString(c.Text);
        EXPECT_EQ(c.Expression, QUVIsDefaultValueExpression(value)) << c.Text;
    }
    TQUVVariant number;
    number.SetAsInteger(1);
    EXPECT_FALSE(Services.IsDefaultValueExpression(number));
    EXPECT_FALSE(Services.IsDefaultValueExpression(TQUVVariant(bdtString)));
}

TEST_F(SQLEngineServices, BoundCursorsComeFromTheFactoryTheEngineContextGives) {
    ExpectEngineError([&] { QUVGetEngineServices().CreateBoundCursor(nullptr, "Staff", nullptr); }, 30520,
                      "Nil pointer occured");
    std::string asked;
    Services.CursorFactory = [&](TQUVBaseSession*, const std::string& tableName, TQUVTableData*) {
        asked = tableName;
        return std::unique_ptr<TQUVCursor>();
    };
    EXPECT_EQ(nullptr, QUVGetEngineServices().CreateBoundCursor(nullptr, "Staff", nullptr));
    EXPECT_EQ("Staff", asked);
}

} // namespace
