// Table leaves and joins: every join kind over keys with duplicates and
// Nulls against a plain nested-loop reference, outer-join conditions, joins
// of joins with conditions placed down the tree, result names, and the
// errors of building.
#include <gtest/gtest.h>

#include <functional>

#include "AlgebraSupport.h"

namespace {

const std::vector<TColumnSpec> kLeftColumns = {{"k", adtInteger}, {"a", adtChar, 10}};
const std::vector<TColumnSpec> kRightColumns = {{"k", adtInteger}, {"b", adtChar, 10}};
// Key 1: two left rows, three right rows (six pairs); Null keys on both sides.
const std::vector<TRow> kLeftRows = {{1, "l1"}, {1, "l2"}, {2, "l3"}, {Nil, "l4"}, {3, "l5"}, {Nil, "l6"}};
const std::vector<TRow> kRightRows = {{1, "r1"}, {2, "r4"}, {1, "r2"}, {Nil, "r5"}, {4, "r6"}, {1, "r3"}};

TRow Concat(const TRow& left, const TRow& right) {
    TRow row = left;
    row.insert(row.end(), right.begin(), right.end());
    return row;
}

// What a join of that kind gives, by nested loops: a pair matches when both
// keys are set and equal and `extra` holds.
std::vector<std::string> Reference(std::uint8_t kind, const std::function<bool(const TRow&, const TRow&)>& extra) {
    const TRow nullLeft(2, Nil);
    const TRow nullRight(2, Nil);
    auto matches = [&](const TRow& l, const TRow& r) {
        return kind == QUVJoinCross || (l[0] && r[0] && *l[0] == *r[0] && extra(l, r));
    };
    std::vector<std::string> rows;
    for (const TRow& l : kLeftRows) {
        bool any = false;
        for (const TRow& r : kRightRows)
            if (matches(l, r)) {
                rows.push_back(RowText(Concat(l, r)));
                any = true;
            }
        if (!any && (kind == QUVJoinLeft || kind == QUVJoinFull)) rows.push_back(RowText(Concat(l, nullRight)));
    }
    if (kind == QUVJoinRight || kind == QUVJoinFull)
        for (const TRow& r : kRightRows) {
            const bool any = std::any_of(kLeftRows.begin(), kLeftRows.end(), [&](const TRow& l) { return matches(l, r); });
            if (!any) rows.push_back(RowText(Concat(nullLeft, r)));
        }
    return Sorted(rows);
}

class AOJoins : public TAlgebraFixture {
protected:
    AOJoins() {
        MakeTable("DB", "L", kLeftColumns, kLeftRows);
        MakeTable("MEMORY", "R", kRightColumns, kRightRows);
    }

    // L joined with R (or `right`), each read in place or materialised
    // under a derived table first.
    std::unique_ptr<TQUVAOJoin> Join(std::uint8_t kind, std::unique_ptr<TQUVSQLExpression> condition = nullptr,
                                     bool materialised = false, const std::string& right = "R") {
        TQUVFields leftKeys;
        TQUVFields rightKeys;
        if (kind != QUVJoinCross) {
            // Given the other way round for some kinds: each pair is sorted out.
            (kind == QUVJoinRight ? rightKeys : leftKeys).Add(right, "k");
            (kind == QUVJoinRight ? leftKeys : rightKeys).Add("L", "k");
        }
        return std::make_unique<TQUVAOJoin>(Input(Leaf("L"), materialised), Input(Leaf(right, "", "MEMORY"), materialised),
                                            kind, false, kind == QUVJoinCross ? nullptr : &leftKeys,
                                            kind == QUVJoinCross ? nullptr : &rightKeys, std::move(condition));
    }
    std::unique_ptr<TQUVAO> Input(std::unique_ptr<TQUVAO> leaf, bool materialised) {
        if (!materialised) return leaf;
        auto derived = std::make_unique<TQUVAOTableExpr>(std::move(leaf));
        Select(*derived, Items("*"));
        return derived;
    }
};

TEST_F(AOJoins, EveryKindGivesTheReferenceMultiset) {
    const auto always = [](const TRow&, const TRow&) { return true; };
    for (const bool materialised : {false, true})
        for (const std::uint8_t kind : {QUVJoinCross, QUVJoinInner, QUVJoinLeft, QUVJoinRight, QUVJoinFull}) {
            SCOPED_TRACE(std::to_string(kind) + (materialised ? " derived" : ""));
            auto join = Join(kind, nullptr, materialised);
            std::vector<TQUVSelectListItem> all;
            join->BindSelectList(all, -1, false);
            EXPECT_EQ(Reference(kind, always), Sorted(Run(*join)));
            EXPECT_EQ((std::vector<std::string>{"k", "a", "k_1", "b"}), Columns(*join));
        }
    // An empty side: the outer kinds keep the other side's rows.
    MakeTable("MEMORY", "E", kRightColumns, {});
    const std::pair<std::uint8_t, std::size_t> empty[] = {
        {QUVJoinCross, 0}, {QUVJoinInner, 0}, {QUVJoinLeft, kLeftRows.size()}, {QUVJoinRight, 0},
        {QUVJoinFull, kLeftRows.size()}};
    for (const auto& [kind, count] : empty) {
        auto join = Join(kind, nullptr, false, "E");
        Select(*join, Items("a, b"));
        EXPECT_EQ(count, Run(*join).size()) << static_cast<int>(kind);
    }
    // The rewound inner input: two left rows of key 1 with three right rows.
    auto inner = Join(QUVJoinInner);
    Select(*inner, Items("L.k, a, b"));
    const std::vector<std::string> rows = Run(*inner);
    EXPECT_EQ(6, std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("1|", 0) == 0; }));
}

TEST_F(AOJoins, AnOuterJoinConditionDecidesWhichPairsMatch) {
    const auto notR2 = [](const TRow&, const TRow& r) { return CellText(r[1]) != "r2"; };
    for (const std::uint8_t kind : {QUVJoinLeft, QUVJoinRight, QUVJoinFull}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto join = Join(kind, Parse("R.b <> 'r2'"));
        std::vector<TQUVSelectListItem> all;
        join->BindSelectList(all, -1, false);
        EXPECT_EQ(Reference(kind, notR2), Sorted(Run(*join)));
    }
    // Without keys every pair is tried.
    TQUVFields none;
    TQUVAOJoin join(Leaf("L"), Leaf("R", "", "MEMORY"), QUVJoinLeft, false, &none, &none, Parse("L.k < R.k"));
    Select(join, Items("a, b"));
    EXPECT_EQ(Sorted({"l1|r4", "l1|r6", "l2|r4", "l2|r6", "l3|r6", "l4|NULL", "l5|r6", "l6|NULL"}), Sorted(Run(join)));
}

TEST_F(AOJoins, JoinsOfJoinsTakeTheirKeysAndConditionsFromWhere) {
    MakeTable("TEMP", "T", {{"b2", adtChar, 10}, {"c", adtInteger}},
              {{"r1", 10}, {"r2", 20}, {"r4", 40}, {"r4", -4}, {"r9", 90}});
    // SELECT L.a, R.b, T.c FROM L, R, T WHERE L.k = R.k AND R.b = T.b2 AND T.c > 0 AND L.a <> R.b
    std::unique_ptr<TQUVSQLExpression> where = Parse("L.k = R.k AND R.b = T.b2 AND T.c > 0 AND L.a <> R.b");
    std::unique_ptr<TQUVAO> tree = Leaf("L");
    std::unique_ptr<TQUVAO> right = Leaf("R", "", "MEMORY");
    TQUVFields leftKeys;
    TQUVFields rightKeys;
    EXPECT_EQ(1, where->ExtractJoinFields(tree.get(), right.get(), leftKeys, rightKeys));
    tree = std::make_unique<TQUVAOJoin>(std::move(tree), std::move(right), QUVJoinInner, false, &leftKeys, &rightKeys,
                                        nullptr);
    right = Leaf("T", "", "TEMP");
    TQUVFields upperLeft;
    TQUVFields upperRight;
    EXPECT_EQ(1, where->ExtractJoinFields(tree.get(), right.get(), upperLeft, upperRight));
    TQUVAO* lower = tree.get();
    TQUVAO* t = right.get();
    tree = std::make_unique<TQUVAOJoin>(std::move(tree), std::move(right), QUVJoinInner, false, &upperLeft,
                                        &upperRight, nullptr);
    where->MoveConditionsToJoins(tree.get(), nullptr, false, true, nullptr);
    EXPECT_TRUE(where->IsEmpty());
    ASSERT_TRUE(t->Condition && lower->Condition);
    EXPECT_EQ(">(T.c,0)", TreeText(t->Condition->Root()));
    EXPECT_EQ("<>(L.a,R.b)", TreeText(lower->Condition->Root()));
    Select(*tree, Items("L.a, R.b, T.c"));
    EXPECT_EQ(Sorted({"l1|r1|10", "l2|r1|10", "l1|r2|20", "l2|r2|20", "l3|r4|40"}), Sorted(Run(*tree)));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Columns(*tree));
}

TEST_F(AOJoins, ARootWithoutASelectListShowsTheKeysOfEveryLevel) {
    // L, R and T joined in two levels, nothing selected: the root shows
    // every column a level joined on, the lower level's keys read through
    // that level too, though no level above asked for them by name.
    MakeTable("TEMP", "T", {{"b2", adtChar, 10}, {"c", adtInteger}},
              {{"r1", 10}, {"r2", 20}, {"r4", 40}, {"r4", -4}, {"r9", 90}});
    TQUVFields leftKeys;
    TQUVFields rightKeys;
    leftKeys.Add("L", "k");
    rightKeys.Add("R", "k");
    auto lower = std::make_unique<TQUVAOJoin>(Leaf("L"), Leaf("R", "", "MEMORY"), QUVJoinInner, false, &leftKeys,
                                              &rightKeys, nullptr);
    TQUVFields upperLeft;
    TQUVFields upperRight;
    upperLeft.Add("R", "b");
    upperRight.Add("T", "b2");
    TQUVAOJoin root(std::move(lower), Leaf("T", "", "TEMP"), QUVJoinInner, false, &upperLeft, &upperRight, nullptr);
    EXPECT_EQ(Sorted({"1|1|r1|r1", "1|1|r1|r1", "1|1|r2|r2", "1|1|r2|r2", "2|2|r4|r4", "2|2|r4|r4"}),
              Sorted(Run(root)));
    EXPECT_EQ((std::vector<std::string>{"k", "k_1", "b", "b2"}), Columns(root));
}

TEST_F(AOJoins, RepeatedNamesGetTheirSuffixes) {
    // Names equal but for case clash as well.
    const struct {
        std::vector<const char*> Names;  // of tables A, B and C
        std::vector<std::string> Columns;
    } cases[] = {
        {{"ID", "ID", "ID"}, {"ID", "ID_1", "ID_12"}},
        {{"ID", "id", "Id"}, {"ID", "id_1", "Id_12"}},
    };
    for (const auto& c : cases) {
        const std::string suffix = std::to_string(&c - cases);
        for (const char* table : {"A", "B", "C"})
            MakeTable("MEMORY", table + suffix, {{c.Names[static_cast<std::size_t>(*table - 'A')], adtInteger}}, {{1}});
        auto ab = std::make_unique<TQUVAOJoin>(Leaf("A" + suffix, "", "MEMORY"), Leaf("B" + suffix, "", "MEMORY"),
                                               QUVJoinCross, false, nullptr, nullptr, nullptr);
        TQUVAOJoin abc(std::move(ab), Leaf("C" + suffix, "", "MEMORY"), QUVJoinCross, false, nullptr, nullptr, nullptr);
        std::vector<TQUVSelectListItem> all;
        abc.BindSelectList(all, -1, false);
        EXPECT_EQ((std::vector<std::string>{"1|1|1"}), Run(abc));
        EXPECT_EQ(c.Columns, Columns(abc));
    }
}

TEST_F(AOJoins, ADerivedTableAnswersByItsSelectListsNamesAlone) {
    // A derived table over L whose select list swaps the names of L's
    // columns, joined with R on its "a" (L.k): from above, its "k" is L.a
    // and its "a" is L.k, before and after the join is materialised, and
    // L's own names are out of sight.
    auto leaf = Leaf("L");
    Select(*leaf, Items("a AS k, k AS a"));
    auto derived = std::make_unique<TQUVAOTableExpr>(std::move(leaf));
    derived->DerivedTable = true;
    derived->TableAlias = "d";
    TQUVFields leftKeys;
    TQUVFields rightKeys;
    leftKeys.Add("d", "a");
    rightKeys.Add("R", "k");
    TQUVAOJoin join(std::move(derived), Leaf("R", "", "MEMORY"), QUVJoinInner, false, &leftKeys, &rightKeys, nullptr);
    const auto answers = [&join](const std::string& field, const std::string& table) {
        std::vector<std::int32_t> found;
        join.FindFields(field, table, false, &found, true, false);
        return found;
    };
    const auto expectNames = [&] {
        EXPECT_EQ(std::vector<std::int32_t>{0}, answers("k", "d"));
        EXPECT_EQ(std::vector<std::int32_t>{1}, answers("a", "d"));
        EXPECT_EQ(std::vector<std::int32_t>{1}, answers("a", ""));
        EXPECT_EQ((std::vector<std::int32_t>{0, 2}), answers("k", ""));
        EXPECT_TRUE(answers("k", "L").empty());
        EXPECT_TRUE(answers("a", "L").empty());
    };
    expectNames();
    std::vector<TQUVSelectListItem> all;
    join.BindSelectList(all, -1, false);
    std::vector<std::string> expected;
    for (const TRow& l : kLeftRows)
        for (const TRow& r : kRightRows)
            if (l[0] && r[0] && *l[0] == *r[0]) expected.push_back(RowText({l[1], l[0], r[0], r[1]}));
    EXPECT_EQ(Sorted(expected), Sorted(Run(join)));
    EXPECT_EQ((std::vector<std::string>{"k", "a", "k_1", "b"}), Columns(join));
    // Materialised, the join answers as it did over its inputs.
    expectNames();
}

TEST_F(AOJoins, BuildingRefusesWhatCannotBeJoined) {
    auto keys = [](std::vector<std::pair<const char*, const char*>> columns) {
        TQUVFields fields;
        for (const auto& [table, field] : columns) fields.Add(table, field);
        return fields;
    };
    struct TCase {
        std::vector<std::pair<const char*, const char*>> Left, Right;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {{{"L", "k"}}, {{"L", "a"}}, 10334, "Both join fields are from the same table. Field1 = 'k', Field2 = 'a', No1 = 0, No2 = 1."},
        {{{"L", "x"}}, {{"R", "k"}}, 10331, "Invalid field for join operation. Table name = 'L', FieldName = 'x', i = 0, FieldExists = 0"},
        {{{"L", "k"}}, {{"", "k"}}, 10332, "Invalid field for join operation. Table name = '', FieldName = 'k', i = 0, FieldExists = 2"},
        {{{"L", "k"}, {"L", "a"}}, {{"R", "k"}}, 10330, "Error - different lists length. L1 = 2, L2 = 1"},
    };
    for (const TCase& c : cases) {
        const TQUVFields left = keys(c.Left);
        const TQUVFields right = keys(c.Right);
        ExpectEngineError(
            [&] {
                TQUVAOJoin(Leaf("L"), Leaf("R", "", "MEMORY"), QUVJoinInner, false, &left, &right, nullptr);
            },
            c.Code, c.Message);
    }
    // An equality of WHERE or ON whose operand names a column of both sides.
    auto l = Leaf("L");
    auto r = Leaf("R", "", "MEMORY");
    TQUVFields a;
    TQUVFields b;
    ExpectEngineError([&] { Parse("k = b")->ExtractJoinFields(l.get(), r.get(), a, b); }, 10404,
                      "Ambiguous field reference to 'k'");
    ExpectEngineError([&] { Parse("a = k")->ExtractJoinFields(l.get(), r.get(), a, b); }, 10405,
                      "Ambiguous field reference to 'k'");
    EXPECT_EQ(0, Parse("a = 'x'")->ExtractJoinFields(l.get(), r.get(), a, b));
    // Leaves: a select item of another table; a table that cannot be opened.
    ExpectEngineError([&] { Select(*Leaf("L", "x"), Items("y.a")); }, 30327,
                      "Invalid table name in reference. Table name = L, table alias = X, tname = Y");
    const EQUVException e = CatchEngineError([&] { Leaf("Nope"); });
    EXPECT_EQ(10303, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Error on opening table \"Nope\" (InMemory = 0) in SQL query: ")) << e.Message;
    ExpectEngineError([&] { Select(*Join(QUVJoinInner), Items("L.zz")); }, 10305, "Cannot find field L.zz");
}

} // namespace
