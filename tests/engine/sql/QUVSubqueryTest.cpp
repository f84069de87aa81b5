// Subqueries: scalar values, rows, EXISTS, IN with its memory, quantified
// comparisons and correlated subqueries.
#include "QUVSubquery.h"
#include "SQLSupport.h"

class SQLSubquery : public TSQLFixture {
protected:
    SQLSubquery() {
        MakeTable("DB", "T", {{"K"}, {"B"}}, {{1, 10}, {2, 20}, {3, 30}, {Nil, 40}});
        MakeTable("DB", "U", {{"K"}, {"V"}}, {{1, 5}, {1, 6}, {3, 7}});
        MakeTable("DB", "N", {{"K"}}, {{1}, {Nil}});
        MakeTable("DB", "E", {{"K"}}, {});
    }
};

TEST_F(SQLSubquery, GiveTheirRows) {
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        // Scalar values: Null without rows in a select list; exactly one row as a comparison's operand.
        {"SELECT K, (SELECT MAX(V) FROM U) AS M FROM T WHERE K = 1", {"1|7"}},
        {"SELECT K, (SELECT K FROM E) AS M FROM T WHERE K = 1", {"1|NULL"}},
        {"SELECT K FROM T WHERE B = (SELECT MAX(B) FROM T)", {"NULL"}},
        // In arithmetic: the first primary of a value expression.
        {"SELECT K FROM T WHERE B > (SELECT MAX(V) FROM U) + 30", {"NULL"}},
        {"SELECT K, (SELECT SUM(V) FROM U) * 2 AS D FROM T WHERE K = 3", {"3|36"}},
        {"SELECT K FROM T WHERE K = (SELECT K FROM E)",
         {"Subquery must have one row, but it contains 0 rows - Native error: 20249"}},
        {"SELECT K FROM T WHERE K = (SELECT K FROM U)", {"Subquery must have only one row - Native error: 20247"}},
        {"SELECT K, (SELECT K, V FROM U WHERE V = 5) FROM T",
         {"Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"}},
        // Correlated: per row of the enclosing statement.
        {"SELECT K, (SELECT COUNT(*) FROM U WHERE U.K = T.K) AS N FROM T ORDER BY B", {"1|2", "2|0", "3|1", "NULL|0"}},
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE U.K = T.K) ORDER BY K", {"1", "3"}},
        {"SELECT K FROM T WHERE NOT EXISTS (SELECT V FROM U WHERE U.K = T.K) ORDER BY B", {"2", "NULL"}},
        {"SELECT B, (SELECT COUNT(*) FROM T AS x WHERE x.B < T.B) AS Below FROM T ORDER BY B",
         {"10|0", "20|1", "30|2", "40|3"}},
        {"SELECT K FROM T WHERE B > (SELECT SUM(V) FROM U WHERE U.K = T.K) ORDER BY K", {"3"}},
        // EXISTS holds for a row of Nulls.
        {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT K FROM N WHERE K IS NULL)", {"4"}},
        {"SELECT COUNT(*) FROM T WHERE EXISTS (SELECT K FROM E)", {"0"}},
        // IN and NOT IN: Null equals Null, so a Null is in a result holding a Null.
        {"SELECT K FROM T WHERE K IN (SELECT K FROM U) ORDER BY K", {"1", "3"}},
        {"SELECT B FROM T WHERE K NOT IN (SELECT K FROM U) ORDER BY B", {"20", "40"}},
        {"SELECT B FROM T WHERE K NOT IN (SELECT K FROM N) ORDER BY B", {"20", "30"}},
        {"SELECT B FROM T WHERE K IN (SELECT K FROM N) ORDER BY B", {"10", "40"}},
        // Quantified comparisons; an empty result: ALL true, ANY false.
        {"SELECT K FROM T WHERE B > ALL (SELECT V * 4 FROM U) ORDER BY K", {"NULL", "3"}},
        {"SELECT K FROM T WHERE B < ANY (SELECT V * 4 FROM U) ORDER BY K", {"1", "2"}},
        {"SELECT K FROM T WHERE K = SOME (SELECT K FROM U) ORDER BY K", {"1", "3"}},
        {"SELECT COUNT(*) FROM T WHERE B > ALL (SELECT K FROM E)", {"4"}},
        {"SELECT COUNT(*) FROM T WHERE B > ANY (SELECT K FROM E)", {"0"}},
        // In a derived table, a set operation and HAVING.
        {"SELECT d.K FROM (SELECT K FROM T WHERE K IN (SELECT K FROM U)) d ORDER BY d.K", {"1", "3"}},
        {"SELECT K FROM T WHERE K IN (SELECT K FROM U UNION SELECT 2 AS K FROM E) ORDER BY K", {"1", "3"}},
        {"SELECT K, COUNT(*) FROM U GROUP BY K HAVING COUNT(*) > (SELECT COUNT(*) FROM N) - 1", {"1|2"}},
    };
    // Read-only over an operator's rows, and live as a filter on the table.
    for (const bool live : {false, true})
        for (const auto& c : cases) EXPECT_EQ(c.Rows, Outcome(c.Sql, live)) << c.Sql << (live ? " (live)" : "");
}

TEST_F(SQLSubquery, UncorrelatedInRunsOnceAndRemembersTheLastProbe) {
    // Live over one table, the condition stays with the table's leaf.
    std::unique_ptr<TQUVQuery> query =
        NewQuery("SELECT K FROM T WHERE K NOT IN (SELECT K FROM U WHERE V > 5)", true);
    query->Open();
    EXPECT_EQ((std::vector<std::string>{"2", "NULL"}), Sorted(Rows(*query)));
    auto* root = static_cast<TQUVSQLCursorCommand*>(query->Processor()->Command())->RootOperator.get();
    ASSERT_TRUE(root && root->Condition);
    std::vector<TQUVExprNode*> pending{root->Condition->Root()};
    TQUVExprNodeSubquery* subquery = nullptr;
    while (!pending.empty() && !subquery) {
        TQUVExprNode* node = pending.back();
        pending.pop_back();
        subquery = dynamic_cast<TQUVExprNodeSubquery*>(node);
        for (auto& child : node->Children) pending.push_back(child.get());
    }
    ASSERT_NE(nullptr, subquery);
    EXPECT_FALSE(subquery->Correlated);
    EXPECT_EQ(1, subquery->RunCount);
    TQUVVariant three;
    three.SetAsInteger(3);
    EXPECT_TRUE(subquery->Contains(three));
    EXPECT_TRUE(subquery->Contains(three));
    EXPECT_EQ(1, subquery->RunCount);
}

TEST(SQLSubqueryOperators, SwapAndNegate) {
    const std::uint8_t ops[] = {QUVOpEqual, QUVOpNotEqual, QUVOpGreater, QUVOpLess, QUVOpGreaterOrEqual,
                                QUVOpLessOrEqual, QUVOpAnd};
    const std::uint8_t swapped[] = {QUVOpEqual, QUVOpNotEqual, QUVOpLess, QUVOpGreater, QUVOpLessOrEqual,
                                    QUVOpGreaterOrEqual, 0};
    const std::uint8_t negated[] = {QUVOpNotEqual, QUVOpEqual, QUVOpLessOrEqual, QUVOpGreaterOrEqual, QUVOpLess,
                                    QUVOpGreater, 0};
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        EXPECT_EQ(swapped[i], QUVSwapCompareOp(ops[i]));
        EXPECT_EQ(negated[i], QUVNegateCompareOp(ops[i]));
    }
}
