// Subqueries: scalar values, rows, EXISTS, IN with its memory, quantified
// comparisons and correlated subqueries.
#include <cmath>
#include <functional>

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

    // A new connection to the database: nothing kept from earlier statements.
    void Reconnect() {
        Db.Close();
        Db.Open();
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
        // Correlated over joins and grouping, whose trees fill again for each enclosing row.
        {"SELECT K, (SELECT COUNT(*) FROM U, N WHERE U.K = N.K AND U.K = T.K) AS C FROM T ORDER BY B",
         {"1|2", "2|0", "3|0", "NULL|0"}},
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U LEFT JOIN N ON U.K = N.K WHERE U.V > T.B / 5) ORDER BY B",
         {"1", "2", "3"}},
        {"SELECT K, (SELECT MAX(V) FROM U WHERE U.K = T.K GROUP BY U.K) AS M FROM T ORDER BY B",
         {"1|6", "2|NULL", "3|7", "NULL|NULL"}},
        {"SELECT K FROM T WHERE EXISTS (SELECT U.K FROM U GROUP BY U.K HAVING SUM(V) > T.B) ORDER BY B", {"1"}},
        // The inner T of the join shadows the outer one; the outer row is read through its alias.
        {"SELECT a.K, (SELECT COUNT(*) FROM T, U WHERE T.K = U.K AND T.B < a.B) AS N FROM T a ORDER BY a.B",
         {"1|0", "2|2", "3|2", "NULL|3"}},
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

// Subqueries inside subqueries reading any enclosing statement, and
// qualifiers picking their table when inner and outer tables share column
// names; the rows are standard SQL's.
const struct {
    const char* Sql;
    std::vector<std::string> Rows;
} nestedCases[] = {
    // Two levels: the innermost reads the outermost row.
    {"SELECT K, (SELECT SUM(V) FROM U WHERE U.K IN (SELECT x.K FROM T x WHERE x.B = T.B)) AS S FROM T ORDER BY B",
     {"1|11", "2|NULL", "3|7", "NULL|NULL"}},
    {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE U.K = T.K AND EXISTS "
     "(SELECT * FROM T y WHERE y.K = U.K AND y.B > T.B - 5)) ORDER BY K",
     {"1", "3"}},
    {"SELECT K, (SELECT COUNT(*) FROM U WHERE U.V > (SELECT MIN(y.B) FROM T y WHERE y.K = T.K) - 6) AS N "
     "FROM T ORDER BY B",
     {"1|3", "2|0", "3|0", "NULL|0"}},
    // Three levels: the innermost reads the outermost row past a statement that does not.
    {"SELECT B, (SELECT COUNT(*) FROM U WHERE EXISTS (SELECT * FROM T y WHERE y.K = U.K AND EXISTS "
     "(SELECT * FROM U z WHERE z.K = y.K AND z.V + T.B > 36))) AS N FROM T ORDER BY B",
     {"10|0", "20|0", "30|1", "40|3"}},
    {"SELECT B, (SELECT COUNT(*) FROM U WHERE EXISTS (SELECT * FROM T y WHERE y.K = U.K AND 36 < "
     "(SELECT z.V + T.B FROM U z WHERE z.K = y.K AND z.V > 5))) AS N FROM T ORDER BY B",
     {"10|0", "20|0", "30|1", "40|3"}},
    {"SELECT B, (SELECT COUNT(*) FROM U WHERE EXISTS (SELECT * FROM T y WHERE y.K = U.K AND 36 < "
     "(SELECT MAX(z.V) + T.B FROM U z WHERE z.K = y.K))) AS N FROM T ORDER BY B",
     {"10|0", "20|0", "30|1", "40|3"}},
    // An unqualified name is the innermost table's; a qualifier picks the table or alias it names.
    {"SELECT K, (SELECT COUNT(*) FROM U WHERE K = T.K) AS N FROM T ORDER BY B", {"1|2", "2|0", "3|1", "NULL|0"}},
    {"SELECT K, (SELECT COUNT(*) FROM U WHERE T.K = 1) AS N FROM T ORDER BY B", {"1|3", "2|0", "3|0", "NULL|0"}},
    {"SELECT K, (SELECT COUNT(*) FROM U T WHERE T.K = 1) AS N FROM T ORDER BY B", {"1|2", "2|2", "3|2", "NULL|2"}},
    {"SELECT a.K, (SELECT COUNT(*) FROM T b WHERE b.K < a.K) AS N FROM T a ORDER BY a.B",
     {"1|0", "2|1", "3|2", "NULL|0"}},
    {"SELECT B FROM T WHERE K IN (SELECT K FROM U WHERE V > B / 5) ORDER BY B", {"10", "30"}},
};

TEST_F(SQLSubquery, NestedSubqueriesReadEveryEnclosingStatement) {
    for (const bool live : {false, true})
        for (const auto& c : nestedCases) EXPECT_EQ(c.Rows, Outcome(c.Sql, live)) << c.Sql << (live ? " (live)" : "");
}

TEST_F(SQLSubquery, NestedSubqueryGivesTheSameRowsFirstAndAfterOtherStatements) {
    // Each statement first on this connection, then after all the others.
    for (const auto& c : nestedCases) {
        SCOPED_TRACE(c.Sql);
        Reconnect();
        EXPECT_EQ(c.Rows, Outcome(c.Sql));
    }
    for (const auto& c : nestedCases) EXPECT_EQ(c.Rows, Outcome(c.Sql)) << c.Sql;
}

TEST_F(SQLSubquery, CorrelatedSubqueryInUpdateReadsEachRow) {
    Exec("UPDATE T SET B = B + (SELECT COUNT(*) FROM U WHERE U.K = T.K)");
    EXPECT_EQ((std::vector<std::string>{"1|12", "2|20", "3|31", "NULL|40"}), Outcome("SELECT K, B FROM T ORDER BY B"));
    Exec("DELETE FROM T WHERE EXISTS (SELECT * FROM U WHERE U.K = T.K AND U.V + 20 < T.B)");
    EXPECT_EQ((std::vector<std::string>{"1|12", "2|20", "NULL|40"}), Outcome("SELECT K, B FROM T ORDER BY B"));
}

TEST_F(SQLSubquery, QualifierNamingNoTableFindsNothing) {
    // Never a column of the same name elsewhere: the error the same
    // reference gives in a statement of its own.
    const struct {
        const char* Sql;
        const char* Alone;
    } cases[] = {
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE Z.K = 1)", "SELECT K FROM U WHERE Z.K = 1"},
        {"SELECT K, (SELECT COUNT(*) FROM U WHERE Z.B = 10) FROM T", "SELECT COUNT(*) FROM U WHERE Z.B = 10"},
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT * FROM N WHERE Z.B = 10))",
         "SELECT K FROM N WHERE Z.B = 10"},
        {"SELECT K, (SELECT Z.K FROM U WHERE V = 5) FROM T", "SELECT Z.K FROM U WHERE V = 5"},
    };
    const auto nativeError = [&](const char* sql, bool live) {
        try {
            Select(sql, live);
        } catch (const EQUVException& e) {
            return e.NativeError;
        }
        return 0;
    };
    for (const bool live : {false, true})
        for (const auto& c : cases) {
            const std::int32_t alone = nativeError(c.Alone, live);
            EXPECT_NE(0, alone) << c.Alone;
            EXPECT_EQ(alone, nativeError(c.Sql, live)) << c.Sql << (live ? " (live)" : "");
        }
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
    // The values were taken once, sorted, and answer for an integer.
    ASSERT_NE(nullptr, subquery->Values);
    EXPECT_TRUE(subquery->Values->Answers(three));
}

// A value tested against an uncorrelated result by its sorted values gives
// what comparing it with every row gives (the answer, or the error), for
// each column type against values of every type.
TEST_F(SQLSubquery, InLooksValuesUpAsTheRowByRowComparisonDoes) {
    const struct {
        const char* Type;
        const char* Values;
    } columns[] = {
        {"SHORTINT", "(-5), (0), (3), (NULL), (100)"},
        {"SMALLINT", "(300), (-1), (3), (NULL), (-300)"},
        {"INTEGER", "(2147483647), (-2147483648), (7), (-1), (3)"},
        {"LARGEINT", "(9007199254740993), (9007199254740992), (-1), (7), (NULL)"},
        {"BYTE", "(255), (0), (3)"},
        {"WORD", "(65535), (300), (3)"},
        {"CARDINAL", "(4294967295), (7), (0)"},
        {"SINGLE", "(2.5), (-1), (3), (NULL)"},
        {"FLOAT", "(2.5), (-1.5), (7), (9007199254740992), (1E300), (NULL)"},
        {"EXTENDED", "(2.5), (-1), (7)"},
        {"MONEY", "(1.25), (3), (-1)"},
        {"CHAR(6)", "('abc'), ('ABC'), ('b'), (''), (NULL), ('7')"},
        {"VARCHAR(6)", "('abc'), ('ABC'), ('b'), ('a b'), ('7'), ('2.5')"},
        {"WIDESTRING(6)", "('abc'), ('ABC'), ('b'), ('7')"},
        {"DATE", "('2024-02-29'), ('1999-12-31'), (NULL)"},
        {"TIME", "('12:30:00'), ('00:00:01')"},
        {"TIMESTAMP", "('2024-02-29 12:30:00'), ('1999-12-31 00:00:00')"},
        {"BOOLEAN", "(TRUE), (NULL)"},
    };
    std::vector<std::pair<std::string, std::function<void(TQUVVariant&)>>> probes = {
        {"Null", [](TQUVVariant& v) { v.SetNull(); }},
        {"ShortInt 3", [](TQUVVariant& v) { v.SetAsShortInt(3); }},
        {"SmallInt -300", [](TQUVVariant& v) { v.SetAsSmallInt(-300); }},
        {"Integer 7", [](TQUVVariant& v) { v.SetAsInteger(7); }},
        {"Integer -1", [](TQUVVariant& v) { v.SetAsInteger(-1); }},
        {"Integer 4", [](TQUVVariant& v) { v.SetAsInteger(4); }},
        {"LargeInt 2^53+1", [](TQUVVariant& v) { v.SetAsLargeInt(9007199254740993LL); }},
        {"Byte 255", [](TQUVVariant& v) { v.SetAsByte(255); }},
        {"Word 300", [](TQUVVariant& v) { v.SetAsWord(300); }},
        {"Cardinal max", [](TQUVVariant& v) { v.SetAsCardinal(4294967295U); }},
        {"Single 2.5", [](TQUVVariant& v) { v.SetAsSingle(2.5F); }},
        {"Double 2.5", [](TQUVVariant& v) { v.SetAsDouble(2.5); }},
        {"Double 7", [](TQUVVariant& v) { v.SetAsDouble(7); }},
        {"Double 2^53", [](TQUVVariant& v) { v.SetAsDouble(9007199254740992.0); }},
        {"Double NaN", [](TQUVVariant& v) { v.SetAsDouble(std::nan("")); }},
        {"Extended -1", [](TQUVVariant& v) { v.SetAsExtended(-1); }},
        {"Currency 1.25", [](TQUVVariant& v) { v.SetAsCurrency(1.25); }},
        {"String abc", [](TQUVVariant& v) { v.SetAsString("abc"); }},
        {"String Abc", [](TQUVVariant& v) { v.SetAsString("Abc"); }},
        {"String empty", [](TQUVVariant& v) { v.SetAsString(""); }},
        {"String 7", [](TQUVVariant& v) { v.SetAsString("7"); }},
        {"String 2024-02-29", [](TQUVVariant& v) { v.SetAsString("2024-02-29"); }},
        {"Wide ABC", [](TQUVVariant& v) { v.SetAsWideString(u"ABC"); }},
        {"Wide a\u00e9", [](TQUVVariant& v) { v.SetAsWideString(u"a\u00e9"); }},
        // No ANSI character: tested against ANSI text, the cast error.
        {"Wide a\u4e00", [](TQUVVariant& v) { v.SetAsWideString(u"a\u4e00"); }},
        {"Date", [](TQUVVariant& v) { v.SetAsDate(45351); }},
        {"Time 12:30", [](TQUVVariant& v) { v.SetAsTimeValue(45000000); }},
        {"DateTime", [](TQUVVariant& v) { v.SetAsDateTime(45351.5208333333); }},
        {"Boolean true", [](TQUVVariant& v) { v.SetAsBoolean(true); }},
    };
    const auto outcome = [](const std::function<bool()>& lookup) -> std::string {
        try {
            return lookup() ? "in" : "out";
        } catch (const EQUVException& e) {
            return e.Message;
        }
    };
    std::int32_t answered = 0;
    for (const auto& column : columns) {
        SCOPED_TRACE(column.Type);
        const std::string table = "Y" + std::to_string(&column - columns);
        Exec("CREATE TABLE " + table + " (C " + column.Type + ")");
        Exec("INSERT INTO " + table + " (C) VALUES " + column.Values);
        std::unique_ptr<TQUVQuery> query = NewQuery("SELECT C FROM " + table);
        query->Open();
        TQUVAOTableCursor& result =
            *static_cast<TQUVSQLCursorCommand*>(query->Processor()->Command())->GetResultDataSet();
        const TQUVSubqueryValueSet values(result);
        const std::string name = result.Field(result.VisibleField(0).FieldNo).Name;
        for (const auto& [probeName, make] : probes) {
            TQUVVariant probe;
            make(probe);
            const std::string rowByRow =
                outcome([&] { return result.Cursor().LocateByComparison(name, QUVOpEqual, probe); });
            if (!values.Answers(probe)) continue;
            ++answered;
            EXPECT_EQ(rowByRow, outcome([&] { return values.Contains(probe); })) << probeName;
        }
    }
    // Null, every column's own type and the numbers that meet without loss.
    EXPECT_GE(answered, 150);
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

// A name is looked for in the subquery's own tables first, then in each
// enclosing statement outwards; one found only further out makes the
// subquery follow the enclosing row. Whichever, the subquery's tree is
// built once to learn what it reads and its shape, then to run: once when
// it reads nothing around it, else once per enclosing row where its tree
// cannot fill again (5: four rows of T).
TEST_F(SQLSubquery, NamesResolveInnermostFirstAndDecideCorrelation) {
    const struct {
        const char* Sql;
        std::int32_t Builds;
        std::vector<std::string> Rows;
    } cases[] = {
        // K is U's and T's: U's, so every row of T passes (T's would keep only 3).
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE K = 3) ORDER BY B", 2, {"1", "2", "3", "NULL"}},
        {"SELECT K FROM T WHERE K IN (SELECT K FROM U) ORDER BY K", 2, {"1", "3"}},
        // B is T's alone.
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE V = B / 5) ORDER BY B", 2, {"3"}},
        {"SELECT B FROM T WHERE K IN (SELECT K FROM U WHERE V > B / 5) ORDER BY B", 2, {"10", "30"}},
        // Read two statements out.
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT * FROM N WHERE N.K = T.K)) ORDER BY B",
         0, {"1"}},
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT * FROM N WHERE N.K = U.K)) ORDER BY B",
         0, {"1", "2", "3", "NULL"}},
        // In the select list, WHERE and HAVING; scalar, ANY and ALL.
        {"SELECT K, (SELECT COUNT(*) FROM U WHERE U.K = T.K) AS C FROM T ORDER BY B", 2,
         {"1|2", "2|0", "3|1", "NULL|0"}},
        {"SELECT K, (SELECT MAX(V) FROM U) AS M FROM T WHERE K = 2", 2, {"2|7"}},
        {"SELECT K FROM T WHERE B > (SELECT SUM(V) FROM U WHERE U.K = T.K) ORDER BY K", 5, {"3"}},
        {"SELECT K FROM T WHERE B < ANY (SELECT V * 5 FROM U WHERE U.K = T.K) ORDER BY K", 5, {"1", "3"}},
        {"SELECT K FROM T WHERE B > ALL (SELECT V * 4 FROM U WHERE U.K = T.K) ORDER BY B", 5,
         {"2", "3", "NULL"}},
        {"SELECT K FROM T WHERE B > ALL (SELECT V * 4 FROM U) ORDER BY K", 2, {"NULL", "3"}},
        {"SELECT K, COUNT(*) FROM U GROUP BY K HAVING COUNT(*) > (SELECT COUNT(*) FROM N WHERE N.K = U.K)", 2,
         {"1|2", "3|1"}},
    };
    for (const bool live : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Sql) + (live ? " (live)" : ""));
            const std::int64_t before = TQUVExprNodeSubquery::TreesBuilt();
            EXPECT_EQ(c.Rows, Select(c.Sql, live));
            // A subquery inside a correlated one is parsed anew with it; a
            // live filter runs its subquery as rows are read and read again.
            if (c.Builds > 0 && !live) {
                EXPECT_EQ(c.Builds, TQUVExprNodeSubquery::TreesBuilt() - before);
            }
        }
    // A name in neither: the error the same name gives in a statement of its own.
    for (const auto& [sql, alone] : {std::pair{"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE W = 1)",
                                               "SELECT K FROM U WHERE W = 1"},
                                     std::pair{"SELECT K, (SELECT W FROM U WHERE V = 5) FROM T",
                                               "SELECT W FROM U WHERE V = 5"}}) {
        const std::vector<std::string> expected = Outcome(alone);
        ASSERT_EQ(1U, expected.size());
        EXPECT_NE(std::string::npos, expected.front().find("Native error")) << alone;
        EXPECT_EQ(expected, Outcome(sql)) << sql;
        EXPECT_EQ(expected, Outcome(sql, true)) << sql;
    }
}

// Where the enclosing statement joins tables, it first tries a subquery
// against one of them: a name the subquery reads from another, or a name
// found nowhere or in two tables, in its select list, WHERE or HAVING, one
// or two statements down, ends as the whole statement has it: the same
// rows, the same error. (M is T's partner two statements out.)
TEST_F(SQLSubquery, NamesMissingFromPartOfTheEnclosingStatementKeepTheirOutcome) {
    MakeTable("DB", "M", {{"K"}, {"W"}}, {{1, 2}, {3, 4}});
    const std::string notApplicable = "Search condition is not applicable - Native error: 30144";
    const struct {
        const char* Sql;
        std::vector<std::string> Outcome;
    } cases[] = {
        // Found in the other table of the join.
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND T.B > (SELECT MAX(N.K) + U.V FROM N) ORDER BY U.V", {"1", "1", "3"}},
        {"SELECT T.K, (SELECT MAX(N.K) + U.V FROM N) FROM T, U WHERE T.K = U.K ORDER BY U.V",
         {"1|6", "1|7", "3|8"}},
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND EXISTS (SELECT N.K FROM N GROUP BY N.K HAVING SUM(N.K) + U.V > 6) "
         "ORDER BY U.V",
         {"1", "3"}},
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND B < ANY (SELECT U.V * 3 + N.K FROM N WHERE N.K IS NOT NULL) "
         "ORDER BY U.V",
         {"1", "1"}},
        {"SELECT T.K FROM T LEFT JOIN U ON T.K = U.K WHERE EXISTS (SELECT U.V + 1 FROM N) ORDER BY U.V",
         {"NULL", "2", "1", "1", "3"}},
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND EXISTS "
         "(SELECT * FROM M WHERE EXISTS (SELECT U.V + 1 FROM N WHERE N.K = M.K)) ORDER BY U.V",
         {"1", "1", "3"}},
        // Found nowhere.
        {"SELECT K FROM T WHERE EXISTS (SELECT W + 1 FROM U)", {notApplicable}},
        {"SELECT K, (SELECT W + 1 FROM U WHERE V = 5) FROM T", {"Field '.W' not found - Native error: 30197"}},
        {"SELECT K FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT W + 1 FROM N))", {notApplicable}},
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND T.B > (SELECT MAX(N.K) + U.Z FROM N)", {notApplicable}},
        {"SELECT T.K FROM T, U WHERE T.K = U.K AND EXISTS (SELECT * FROM M WHERE EXISTS (SELECT Q + 1 FROM N))",
         {notApplicable}},
        {"SELECT K, COUNT(*) FROM U GROUP BY K HAVING COUNT(*) > (SELECT COUNT(*) + Z FROM N WHERE N.K = U.K)",
         {"Having condition is not applicable - Native error: 20244"}},
        // In two tables of the subquery's own statement.
        {"SELECT B FROM T WHERE EXISTS (SELECT K + 1 FROM U, N WHERE U.K = N.K)",
         {"Field '.K' not found - Native error: 30197"}},
    };
    for (const bool live : {false, true})
        for (const auto& c : cases) EXPECT_EQ(c.Outcome, Outcome(c.Sql, live)) << c.Sql << (live ? " (live)" : "");
}

// A subquery reads any table of any statement around it, in its select
// list or its conditions, whichever table of a join it is first tried
// against: the rows are those of the same statement with the values joined
// in by hand. (M is T's partner two statements out.)
TEST_F(SQLSubquery, ReadsEveryTableOfTheJoinsAroundIt) {
    MakeTable("DB", "M", {{"K"}, {"W"}}, {{1, 2}, {3, 4}});
    const struct {
        const char* Sql;
        std::vector<std::string> Rows;
    } cases[] = {
        // The table the subquery stands against, or the other one, or both.
        {"SELECT T.K, U.V FROM T, U WHERE T.K = U.K AND U.V + 0 IN (SELECT U.V * 1 FROM N) ORDER BY U.V",
         {"1|5", "1|6", "3|7"}},
        {"SELECT T.K, U.V FROM T, U WHERE T.B IN (SELECT U.V * 2 FROM N)", {"1|5"}},
        {"SELECT T.K, U.V FROM T JOIN U ON T.K = U.K WHERE T.B IN (SELECT U.V * 2 FROM N)", {"1|5"}},
        {"SELECT T.K, U.V FROM T LEFT JOIN U ON T.K = U.K WHERE T.B IN (SELECT U.V * 2 FROM N)", {"1|5"}},
        // A plain column of an enclosing table as the select item.
        {"SELECT T.K, U.V FROM T, U WHERE EXISTS (SELECT U.V FROM N WHERE N.K = T.K) ORDER BY U.V",
         {"1|5", "1|6", "1|7"}},
        {"SELECT T.K, U.V FROM T JOIN U ON T.K = U.K WHERE EXISTS (SELECT U.V FROM N WHERE N.K = T.K AND U.V > 5)",
         {"1|6"}},
        {"SELECT T.K, U.V FROM T LEFT JOIN U ON T.K = U.K WHERE EXISTS (SELECT U.V FROM N WHERE N.K = T.K) "
         "ORDER BY U.V",
         {"1|5", "1|6"}},
        {"SELECT T.K FROM T WHERE 2 IN (SELECT T.K FROM N)", {"2"}},
        // Two statements down: M from the statement around, U from the outermost.
        {"SELECT T.K, U.V FROM T, U WHERE T.K = U.K AND EXISTS "
         "(SELECT * FROM M WHERE M.K = T.K AND 8 IN (SELECT M.W + U.V FROM N))",
         {"1|6"}},
        {"SELECT T.K, U.V FROM T JOIN U ON T.K = U.K WHERE EXISTS "
         "(SELECT * FROM M WHERE M.K = T.K AND EXISTS (SELECT * FROM N WHERE M.W + U.V > 7)) ORDER BY U.V",
         {"1|6", "3|7"}},
        {"SELECT T.K, U.V FROM T LEFT JOIN U ON T.K = U.K WHERE EXISTS "
         "(SELECT * FROM M WHERE M.K = T.K AND 8 IN (SELECT M.W + U.V FROM N))",
         {"1|6"}},
    };
    for (const bool live : {false, true})
        for (const auto& c : cases) EXPECT_EQ(c.Rows, Outcome(c.Sql, live)) << c.Sql << (live ? " (live)" : "");
    // A name two tables of the subquery's own statement have is ambiguous
    // there at any depth, never the enclosing table's: the error the
    // subquery gives on its own.
    const std::vector<std::string> alone = Outcome("SELECT K + 1 FROM U, N WHERE U.K = N.K");
    ASSERT_EQ(1U, alone.size());
    EXPECT_NE(std::string::npos, alone.front().find("Native error"));
    for (const char* sql : {"SELECT T.K FROM T, M WHERE T.K = M.K AND EXISTS (SELECT K + 1 FROM U, N WHERE U.K = N.K)",
                            "SELECT T.K, (SELECT K + 1 FROM U, N WHERE U.K = N.K AND U.V = 5) FROM T, M",
                            "SELECT T.K FROM T, U WHERE T.K = U.K AND EXISTS "
                            "(SELECT * FROM M WHERE EXISTS (SELECT K + 1 FROM U, N WHERE U.K = N.K))"})
        for (const bool live : {false, true}) EXPECT_EQ(alone, Outcome(sql, live)) << sql << (live ? " (live)" : "");
}

// A correlated subquery reads the enclosing row through every join level:
// one or two enclosing tables, the first written or the one joined last, in
// the select list or under EXISTS, NOT EXISTS and IN, over comma joins of
// two to four tables and over JOIN ... ON. Every join below gives the same
// three rows (B.BID 1..3 with A.ID 1, 2, 2), so each
// form has one answer whatever join it stands in.
TEST_F(SQLSubquery, CorrelatedOverEveryJoinLevel) {
    MakeTable("DB", "A", {{"ID"}, {"AK"}}, {{1, 10}, {2, 20}, {3, 30}});
    MakeTable("DB", "B", {{"BID"}, {"BK"}, {"BM"}}, {{1, 10, 100}, {2, 20, 200}, {3, 20, 300}, {4, 40, 100}});
    MakeTable("DB", "D", {{"DM"}, {"DX"}}, {{100, 1}, {200, 2}, {300, 3}});
    MakeTable("DB", "F", {{"FX"}, {"FY"}}, {{1, 7}, {2, 8}, {3, 9}});
    MakeTable("DB", "C", {{"CA"}, {"CB"}}, {{1, 1}, {1, 2}, {2, 2}, {2, 2}, {3, 9}});
    const struct {
        const char* From;   // with its WHERE, to which a condition is added with AND
        const char* Other;  // a column equal to B.BID in every row: of the last table, or the first
    } joins[] = {
        {"FROM A, B WHERE A.AK = B.BK", "B.BID"},
        {"FROM A, B, D WHERE A.AK = B.BK AND B.BM = D.DM", "D.DX"},
        {"FROM A, B, D, F WHERE A.AK = B.BK AND B.BM = D.DM AND D.DX = F.FX", "F.FX"},
        {"FROM D, B, A WHERE A.AK = B.BK AND B.BM = D.DM", "D.DX"},
        {"FROM A JOIN B ON A.AK = B.BK WHERE B.BID > 0", "B.BID"},
        {"FROM A JOIN B ON A.AK = B.BK JOIN D ON B.BM = D.DM WHERE A.ID > 0", "D.DX"},
        {"FROM A, B JOIN D ON B.BM = D.DM WHERE A.AK = B.BK", "D.DX"},
    };
    const struct {
        const char* Select;  // ahead of the join
        const char* Where;   // after it; {L} stands for the join's Other column
        std::vector<std::string> Rows;
    } forms[] = {
        {"SELECT B.BID, (SELECT COUNT(*) FROM C WHERE C.CA = A.ID) AS N", "", {"1|2", "2|2", "3|2"}},
        {"SELECT B.BID, (SELECT COUNT(*) FROM C WHERE C.CB = {L}) AS N", "", {"1|1", "2|3", "3|0"}},
        {"SELECT B.BID, (SELECT COUNT(*) FROM C WHERE C.CA = A.ID AND C.CB = {L}) AS N", "", {"1|1", "2|2", "3|0"}},
        {"SELECT B.BID", "EXISTS (SELECT 1 FROM C WHERE C.CB = {L})", {"1", "2"}},
        {"SELECT B.BID", "EXISTS (SELECT 1 FROM C WHERE C.CA = A.ID AND C.CB = {L})", {"1", "2"}},
        {"SELECT B.BID", "NOT EXISTS (SELECT 1 FROM C WHERE C.CA = A.ID AND C.CB = {L})", {"3"}},
        {"SELECT B.BID", "A.ID IN (SELECT C.CA FROM C WHERE C.CB = {L})", {"1", "2"}},
        {"SELECT B.BID", "{L} NOT IN (SELECT C.CB FROM C WHERE C.CA = A.ID)", {"3"}},
    };
    const auto withOther = [](std::string text, const std::string& other) {
        for (std::size_t at = text.find("{L}"); at != std::string::npos; at = text.find("{L}", at))
            text.replace(at, 3, other);
        return text;
    };
    for (const auto& join : joins)
        for (const auto& form : forms) {
            std::string sql = std::string(form.Select) + " " + join.From;
            if (*form.Where) sql += std::string(" AND ") + form.Where;
            sql = withOther(sql + " ORDER BY B.BID", join.Other);
            for (const bool live : {false, true})
                EXPECT_EQ(form.Rows, Outcome(sql, live)) << sql << (live ? " (live)" : "");
        }
}
