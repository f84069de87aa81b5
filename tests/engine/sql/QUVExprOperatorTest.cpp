// Expressions over operators: where conditions are placed in a tree, outer
// references of correlated conditions (an aliased table yields to the
// enclosing query's table of that name), join equalities, select-list
// aliases in conditions, and fields that no operator has.
#include <gtest/gtest.h>

#include "AlgebraSupport.h"

namespace {

class AOExpressions : public TAlgebraFixture {
protected:
    AOExpressions() {
        MakeTable("DB", "T1", {{"b", adtInteger}}, {{1}, {3}, {5}, {7}});
        MakeTable("MEMORY", "T2", {{"c", adtInteger}}, {{2}, {6}});
    }
    std::unique_ptr<TQUVAOJoin> Pair(std::uint8_t kind) {
        TQUVFields none;
        return std::make_unique<TQUVAOJoin>(Leaf("T1", "x"), Leaf("T2", "", "MEMORY"), kind, false, &none, &none,
                                            kind == QUVJoinLeft ? Parse("x.b > 0") : nullptr);
    }
};

TEST_F(AOExpressions, ACorrelatedConditionReadsTheEnclosingRow) {
    // SELECT (SELECT COUNT(*) FROM T1 AS x WHERE x.b < T1.b) FROM T1
    auto outer = Leaf("T1");
    outer->Open(false, nullptr, nullptr);
    std::vector<std::int64_t> counts;
    for (outer->First(); !outer->Eof(); outer->Next()) {
        auto inner = Leaf("T1", "x");
        std::unique_ptr<TQUVSQLExpression> where = Parse("x.b < T1.b");
        where->MoveConditionsToJoins(inner.get(), outer.get(), false, true, nullptr);
        ASSERT_TRUE(where->IsEmpty());
        EXPECT_TRUE(static_cast<TQUVExprNodeField&>(inner->Condition->Root()->Child(1)).OuterReference);
        inner->Open(false, outer.get(), nullptr);
        counts.push_back(inner->RecordCount());
    }
    EXPECT_EQ((std::vector<std::int64_t>{0, 1, 2, 3}), counts);

    // Without an enclosing table of that name, the table name still names
    // the aliased table.
    auto alone = Leaf("T1", "x");
    std::unique_ptr<TQUVSQLExpression> where = Parse("T1.b > 4");
    where->MoveConditionsToJoins(alone.get(), nullptr, false, true, nullptr);
    ASSERT_TRUE(where->IsEmpty());
    alone->Open(false, nullptr, nullptr);
    EXPECT_EQ(2, alone->RecordCount());
}

TEST_F(AOExpressions, ConditionsGoToTheLowestOperatorThatCanEvaluateThem) {
    // A column of the statement's own tree is never taken for an outer one.
    auto outer = Leaf("T2", "", "MEMORY");
    auto join = Pair(QUVJoinCross);
    std::unique_ptr<TQUVSQLExpression> where = Parse("x.b < T2.c AND x.b > 2 AND T2.c > 2");
    where->MoveConditionsToJoins(join.get(), outer.get(), false, true, nullptr);
    EXPECT_TRUE(where->IsEmpty());
    ASSERT_TRUE(join->Condition && join->Left->Condition && join->Right->Condition);
    EXPECT_EQ("<(x.b,T2.c)", TreeText(join->Condition->Root()));
    EXPECT_EQ(">(x.b,2)", TreeText(join->Left->Condition->Root()));
    EXPECT_EQ(">(T2.c,2)", TreeText(join->Right->Condition->Root()));
    Select(*join, Items("x.b, T2.c"));
    EXPECT_EQ(Sorted({"3|6", "5|6"}), Sorted(Run(*join)));

    // Nothing moves below an outer join; aggregates only to a grouping.
    auto left = Pair(QUVJoinLeft);
    where = Parse("T2.c > 2 AND COUNT(*) > 1");
    where->MoveConditionsToJoins(left.get(), nullptr, false, true, nullptr);
    EXPECT_EQ("AND(>(COUNT(*)(),1))", TreeText(where->Root()));
    ASSERT_TRUE(left->Condition);
    EXPECT_FALSE(left->Right->Condition);
}

TEST_F(AOExpressions, JoinEqualitiesAndSelectListAliases) {
    auto x = Leaf("T1", "x");
    auto t2 = Leaf("T2", "", "MEMORY");
    struct TCase {
        const char* Condition;
        std::int32_t Taken;
        const char* Left;
        const char* Rest;
    };
    const TCase cases[] = {
        {"x.b = T2.c AND x.b > 1", 1, "x.b", "AND(>(x.b,1))"},
        {"c = b", 1, ".c", "<none>"},
        {"x.b = x.b", 0, "", "=(x.b,x.b)"},
        {"UPPER(x.b) = T2.c", 0, "", "=(UPPER(x.b),T2.c)"},
        {"x.b = 5 OR x.b = T2.c", 0, "", "OR(=(x.b,5),=(x.b,T2.c))"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Condition);
        TQUVFields first;
        TQUVFields second;
        std::unique_ptr<TQUVSQLExpression> condition = Parse(c.Condition);
        EXPECT_EQ(c.Taken, condition->ExtractJoinFields(x.get(), t2.get(), first, second));
        EXPECT_EQ(c.Rest, TreeText(condition->Root()));
        if (c.Taken > 0) {
            EXPECT_EQ(c.Left, first.Item(0).TableName + "." + first.Item(0).FieldName);
        }
    }

    const std::vector<TQUVSelectListItem> items = Items("b AS bb, x.b AS xb, b + 1 AS e");
    const std::pair<const char*, const char*> replaced[] = {
        {"bb > 1", ">(b,1)"}, {"x.xb = 2", "=(x.b,2)"}, {"y.xb = 2", "=(y.xb,2)"}, {"e > 1", ">(e,1)"}};
    for (const auto& [text, tree] : replaced) {
        std::unique_ptr<TQUVSQLExpression> condition = Parse(text);
        condition->ReplaceSelectListReferences(items);
        EXPECT_EQ(tree, TreeText(condition->Root())) << text;
    }

    // A computed column over a field no operator has.
    auto derived = std::make_unique<TQUVAOTableExpr>(Leaf("T1"));
    ExpectEngineError([&] { Select(*derived, Items("nope + 1 AS z")); }, 30197, "Field '.nope' not found");
}

} // namespace
