// Set operations with duplicates and Nulls on both sides, and grouping with
// aggregates: Null groups, the COUNT(*) shortcut, HAVING, grouping by an
// alias, and the errors of grouping.
#include <gtest/gtest.h>

#include "AlgebraSupport.h"

namespace {

class AOSetOperations : public TAlgebraFixture {
protected:
    AOSetOperations() {
        MakeTable("DB", "U1", {{"x", adtInteger}, {"s", adtChar, 5}},
                  {{1, "a"}, {3, "d"}, {Nil, "c"}, {1, "a"}, {2, "b"}, {Nil, "c"}});
        MakeTable("MEMORY", "U2", {{"y", adtInteger}, {"t", adtChar, 5}},
                  {{2, "b"}, {1, "a"}, {4, "e"}, {Nil, "c"}, {2, "b"}});
    }
    // The left input as a leaf, or materialised under a derived table.
    std::unique_ptr<TQUVAO> LeftInput(bool materialised) {
        if (!materialised) return Leaf("U1");
        auto derived = std::make_unique<TQUVAOTableExpr>(Leaf("U1"));
        Select(*derived, Items("x, s"));
        return derived;
    }
};

TEST_F(AOSetOperations, GiveTheirMultisets) {
    struct TCase {
        std::uint8_t Kind;
        bool Distinct;
        std::vector<std::string> Rows;
    };
    const TCase cases[] = {
        {QUVUnionKindUnion, false,
         {"1|a", "1|a", "1|a", "2|b", "2|b", "2|b", "3|d", "4|e", "NULL|c", "NULL|c", "NULL|c"}},
        {QUVUnionKindUnion, true, {"1|a", "2|b", "3|d", "4|e", "NULL|c"}},
        {QUVUnionKindIntersect, true, {"1|a", "2|b", "NULL|c"}},
        // ALL: a left row found on the right is kept as often as it occurs on the left.
        {QUVUnionKindIntersect, false, {"1|a", "1|a", "2|b", "NULL|c", "NULL|c"}},
        {QUVUnionKindExcept, true, {"3|d"}},
        {QUVUnionKindExcept, false, {"3|d"}},
    };
    for (const bool materialised : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.Kind) + (c.Distinct ? " distinct" : " all") + (materialised ? " derived" : ""));
            TQUVAOUnion op(LeftInput(materialised), Leaf("U2", "", "MEMORY"), c.Kind, nullptr, nullptr, false,
                           c.Distinct, nullptr);
            EXPECT_EQ(c.Rows, Sorted(Run(op)));
            EXPECT_EQ((std::vector<std::string>{"x", "s"}), Columns(op));
        }
}

TEST_F(AOSetOperations, PairColumnsByPositionNameOrList) {
    MakeTable("MEMORY", "U3", {{"s", adtChar, 5}, {"x", adtInteger}, {"z", adtInteger}}, {{"a", 1, 9}, {"q", 7, 9}});
    TQUVAOUnion byName(Leaf("U1"), Leaf("U3", "", "MEMORY"), QUVUnionKindExcept, nullptr, nullptr, true, true, nullptr);
    EXPECT_EQ(Sorted({"2|b", "3|d", "NULL|c"}), Sorted(Run(byName)));
    TQUVFields listed;
    listed.Add("", "s");
    TQUVAOUnion corresponding(Leaf("U1"), Leaf("U3", "", "MEMORY"), QUVUnionKindUnion, nullptr, nullptr, false, true,
                              &listed);
    EXPECT_EQ(Sorted({"a", "b", "c", "d", "q"}), Sorted(Run(corresponding)));

    const TQUVFields empty;
    ExpectEngineError([&] { TQUVAOUnion(Leaf("U1"), Leaf("U3", "", "MEMORY"), 0, nullptr, nullptr, false, true, &empty); },
                      10337, "Empty field list, item count = 0");
    ExpectEngineError([&] { TQUVAOUnion(Leaf("U1"), Leaf("U3", "", "MEMORY"), 0, nullptr, nullptr, false, true, nullptr); },
                      10338, "Error - different lists length. L1 = 2, L2 = 3");
    ExpectEngineError([&] { TQUVAOUnion(Leaf("U1"), Leaf("U2", "", "MEMORY"), 0, nullptr, nullptr, true, true, nullptr); },
                      10339, "Empty field list, item count = 0");
    ExpectEngineError([&] { TQUVAOUnion(Leaf("U1"), Leaf("U2", "", "MEMORY"), 7, nullptr, nullptr, false, true, nullptr); },
                      10336, "Invalid union type = 7");
}

TEST_F(AOSetOperations, ARightHandValueTakesTheLeftColumnsTypeOrIsRefused) {
    // A result column has the left column's type: a right-hand value that
    // fits it is taken, one that does not is refused as a stored row would
    // be, never wrapped.
    MakeTable("MEMORY", "Narrow", {{"v", adtByte}, {"s", adtSmallInt}}, {{1, -1}});
    struct TCase {
        TRow Right;
        std::string Outcome;
    };
    const TCase cases[] = {
        {{200, -32768}, "200|-32768"},
        {{256, 0}, "256 is not a valid value for field 'v'. The allowed range is 0 to 255"},
        {{-1, 0}, "-1 is not a valid value for field 'v'. The allowed range is 0 to 255"},
        {{0, 32768}, "32768 is not a valid value for field 's'. The allowed range is -32768 to 32767"},
    };
    for (const TCase& c : cases)
        for (const bool distinct : {false, true}) {
            SCOPED_TRACE(c.Outcome + (distinct ? " distinct" : " all"));
            const std::string wide = "Wide" + std::to_string(&c - cases) + (distinct ? "d" : "a");
            MakeTable("MEMORY", wide, {{"i", adtInteger}, {"j", adtInteger}}, {c.Right});
            const auto run = [&] {
                TQUVAOUnion op(Leaf("Narrow", "", "MEMORY"), Leaf(wide, "", "MEMORY"), QUVUnionKindUnion, nullptr,
                               nullptr, false, distinct, nullptr);
                return Sorted(Run(op));
            };
            if (c.Outcome.find('|') != std::string::npos)
                EXPECT_EQ(Sorted({"1|-1", c.Outcome}), run());
            else
                ExpectEngineError(run, 20490, c.Outcome);
        }
}

// ---- grouping ----------------------------------------------------------------------------------

class AOGrouping : public TAlgebraFixture {
protected:
    AOGrouping() {
        MakeTable("DB", "G", {{"k", adtInteger}, {"v", adtInteger}},
                  {{1, 10}, {Nil, 5}, {2, Nil}, {1, 20}, {3, 1}, {Nil, 7}});
        MakeTable("DB", "E", {{"k", adtInteger}, {"v", adtInteger}}, {});
    }

    // SELECT items FROM table [WHERE where] [GROUP BY groupBy] [HAVING having]
    std::unique_ptr<TQUVAOGroupBy> Grouped(const std::string& table, const std::string& items,
                                           const std::string& groupBy = "", const std::string& where = "",
                                           const std::string& having = "", bool distinct = false) {
        std::unique_ptr<TQUVAO> input = Leaf(table);
        if (!where.empty()) input->AddCondition(Parse(where));
        TQUVFields columns;
        if (!groupBy.empty()) columns.Add("", groupBy);
        std::vector<TQUVSelectListItem> list = Items(items);
        const auto high = static_cast<std::int32_t>(list.size()) - 1;
        auto grouped = std::make_unique<TQUVAOGroupBy>(std::move(input), &columns, list, high);
        grouped->BindSelectList(list, high, distinct);
        if (!having.empty()) {
            std::unique_ptr<TQUVSQLExpression> condition = Parse(having);
            condition->MoveConditionsToJoins(grouped.get(), nullptr, true, false, nullptr);
            EXPECT_TRUE(condition->IsEmpty()) << having;
        }
        return grouped;
    }
};

TEST_F(AOGrouping, GroupsAndAggregates) {
    struct TCase {
        const char* Items;
        const char* GroupBy;
        const char* Where;
        const char* Having;
        std::vector<std::string> Rows;
    };
    const TCase cases[] = {
        // Nulls form one group of their own.
        {"k, COUNT(*), SUM(v), COUNT(v)", "k", "", "", {"1|2|30|2", "2|1|NULL|0", "3|1|1|1", "NULL|2|12|2"}},
        // The whole input is one group; the count is the filtered input's.
        {"COUNT(*)", "", "v > 6", "", {"3"}},
        {"COUNT(*) AS a, COUNT(*) AS b", "", "", "", {"6|6"}},
        {"COUNT(*), MAX(v)", "", "k IS NULL", "", {"2|7"}},
        // HAVING with COUNT(*) alone, and with an aggregate not selected.
        {"COUNT(*)", "", "", "COUNT(*) > 5", {"6"}},
        {"COUNT(*)", "", "", "COUNT(*) > 6", {}},
        {"k", "k", "", "SUM(v) > 11", {"1", "NULL"}},
        // An aggregate's argument is the column of that name, never an
        // alias another column is shown under.
        {"k AS v", "k", "", "SUM(v) > 11", {"1", "NULL"}},
        {"k AS v, COUNT(*)", "k", "", "MAX(v) >= 10", {"1|2"}},
        // GROUP BY an alias of a column.
        {"k AS kk, MIN(v)", "kk", "k > 1", "", {"2|NULL", "3|1"}},
        {"k, k * 2 AS w", "k", "k = 1", "", {"1|2"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Items);
        auto grouped = Grouped("G", c.Items, c.GroupBy, c.Where, c.Having);
        EXPECT_EQ(Sorted(c.Rows), Sorted(Run(*grouped)));
    }
    // An empty input: one row without grouping columns, none with them.
    EXPECT_EQ((std::vector<std::string>{"0|NULL"}), Run(*Grouped("E", "COUNT(*), SUM(v)")));
    EXPECT_TRUE(Run(*Grouped("E", "k, COUNT(*)", "k")).empty());
    // DISTINCT over the groups' values.
    EXPECT_EQ(Sorted({"1", "2"}), Sorted(Run(*Grouped("G", "COUNT(*)", "k", "", "", true))));
}

TEST_F(AOGrouping, GroupsAJoinedInput) {
    MakeTable("MEMORY", "H", {{"k", adtInteger}, {"w", adtChar, 8}}, {{1, "one"}, {3, "three"}, {1, "uno"}});
    // G joined with H on k, grouped by H.k; G.k and H.k share the name k.
    const auto grouped = [&](const std::string& having) {
        TQUVFields left;
        TQUVFields right;
        left.Add("G", "k");
        right.Add("H", "k");
        auto join = std::make_unique<TQUVAOJoin>(Leaf("G"), Leaf("H", "", "MEMORY"), QUVJoinInner, false, &left,
                                                 &right, nullptr);
        TQUVFields columns;
        columns.Add("H", "k");
        std::vector<TQUVSelectListItem> list = Items("H.k, COUNT(*), SUM(v)");
        auto op = std::make_unique<TQUVAOGroupBy>(std::move(join), &columns, list, 2);
        op->BindSelectList(list, 2, false);
        if (!having.empty()) {
            std::unique_ptr<TQUVSQLExpression> condition = Parse(having);
            condition->MoveConditionsToJoins(op.get(), nullptr, true, false, nullptr);
            EXPECT_TRUE(condition->IsEmpty()) << having;
        }
        op->SetOrderBy("k", "k", "");
        return op;
    };
    EXPECT_EQ((std::vector<std::string>{"3|1|1", "1|4|60"}), Run(*grouped("")));
    // HAVING's k is the one of the two the select list shows.
    EXPECT_EQ((std::vector<std::string>{"3|1|1"}), Run(*grouped("k > 1")));
}

TEST_F(AOGrouping, RefusesColumnsOutsideTheGroups) {
    ExpectEngineError([&] { Grouped("G", "k, v, COUNT(*)", "k"); }, 10342,
                      "Field is not included in GROUP BY list. Table name = '', Field name = 'v', FieldNo = 1, Found "
                      "field name = 'v'");
    ExpectEngineError([&] { Grouped("G", "k, v + 1 AS w", "k"); }, 20269,
                      "Expression (Name=\"w\", DisplayName=\"w\") cannot be used with GROUP BY. Possibly expression "
                      "is not aggregate, but it uses fields not included into group fields");
    ExpectEngineError([&] { Grouped("G", "k", "nope"); }, 20245,
                      "Invalid field for GROUP BY. Table name = '', FieldName = 'nope', i = 0, FieldExists = 0");
    // "*" selects columns a grouping does not keep.
    auto all = Grouped("G", "*", "k");
    EXPECT_EQ(10312, EngineErrorCode([&] { Run(*all); }));
}

} // namespace
