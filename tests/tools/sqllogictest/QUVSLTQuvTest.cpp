// The engine's back end: records run on a database file of its own through
// the query component, values handed over by their column's type; and the
// engine's rows beside SQLite's for statements both read alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "QUVDefinitions.h"
#include "QUVMain.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSLTQuv.h"
#include "QUVSLTRunner.h"
#include "QUVSLTSQLite.h"
#include "TempDir.h"

namespace {

using TCell = std::variant<std::monostate, std::int32_t, double, std::string, bool>;

// Table t1 (a INTEGER, b VARCHAR(10), c FLOAT, d LOGICAL) in the back end's
// database, made through the engine: statements that make tables are not
// the back end's concern.
void MakeTable(const std::vector<std::vector<TCell>>& rows) {
    TQUVFieldDefs fields;
    for (const auto& [name, type, size] : {std::tuple{"a", adtInteger, 0}, std::tuple{"b", adtString, 10},
                                           std::tuple{"c", adtFloat, 0}, std::tuple{"d", adtLogical, 0}}) {
        TQUVFieldDef& field = fields.AddFieldDef();
        field.Name = name;
        field.SetDataType(type, size);
    }
    fields.CalculateFieldOffsets();
    TQUVAOTableCursor table;
    table.DatabaseName = "SLT";
    table.TableName = "t1";
    table.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    for (const std::vector<TCell>& row : rows) {
        table.Append();
        for (std::size_t i = 0; i < row.size(); ++i) {
            TQUVVariant value;
            if (const auto* n = std::get_if<std::int32_t>(&row[i])) value.SetAsInteger(*n);
            else if (const auto* r = std::get_if<double>(&row[i])) value.SetAsDouble(*r);
            else if (const auto* s = std::get_if<std::string>(&row[i])) value.SetAsString(*s);
            else if (const auto* b = std::get_if<bool>(&row[i])) value.SetAsBoolean(*b);
            else continue;
            table.SetFieldValue(value, static_cast<std::int32_t>(i));
        }
        table.Post(false);
    }
}

TEST(SLTQuv, RunsEachRecordOnTheEngine) {
    const TTempDir folder;
    TQUVEngineContext context;
    TQUVSLTQuvBackend backend(folder.Path(""));
    EXPECT_EQ("quv", backend.Name());
    MakeTable({{3, std::string("three"), 3.25, true}, {1, std::string("one"), 1.5, false}, {2, {}, {}, {}}});

    const TQUVSLTFileReport report = QUVSLTRunScript(
        "query ITRI nosort\nSELECT a, b, c, d FROM t1 ORDER BY a\n----\n"
        "1\none\n1.500\n0\n2\nNULL\nNULL\nNULL\n3\nthree\n3.250\n1\n\n"
        // A script: the rows of its last statement; a colon is no parameter.
        "statement ok\nSELECT a, b INTO MEMORY m FROM t1 WHERE b <> 'x:y'\n\n"
        "query I nosort\nSELECT a INTO MEMORY n FROM t1 WHERE a > 1;\nSELECT COUNT(*) FROM MEMORY n\n----\n2\n\n"
        "query T rowsort\nSELECT b FROM MEMORY m WHERE a IN (SELECT a FROM t1 WHERE c > 2)\n----\nthree\n\n"
        "query I nosort\nSELECT a FROM t1 WHERE a > 5\n----\n\n"
        "statement error\nSELECT nothing FROM t1\n\n"
        "statement error\nSELECT a FROM t1 x y\n",
        backend);
    for (const TQUVSLTFailure& failure : report.Failures) ADD_FAILURE() << failure.Line << ": " << failure.Message;
    EXPECT_EQ(7, report.Passed);

    // The engine's message reaches the runner.
    try {
        backend.Query("SELECT nothing FROM t1");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string("Cannot find field nothing - Native error: 10305"), e.what());
    }
}

TEST(SLTQuv, EachMadeBackEndStartsAndStopsTheEngine) {
    const TQUVSLTBackendMaker maker = TQUVSLTQuvBackend::Maker();
    for (int run = 0; run < 2; ++run) {
        const TTempDir folder;
        std::unique_ptr<TQUVSLTBackend> backend = maker(folder.Path(""));
        MakeTable({{run, std::string("r"), 0.0, false}});
        EXPECT_EQ(run, backend->Query("SELECT a FROM t1").Rows.at(0).at(0).Integer);
    }
    EXPECT_THROW(QUVDefaultSession(), std::exception);
}

// Table `name` (a, b, c INTEGER) with the rows on both back ends; nullopt is Null.
using TIntRow = std::vector<std::optional<std::int32_t>>;

void MakeIntegerTable(const std::string& name, const std::vector<TIntRow>& rows, TQUVSLTBackend& sqlite) {
    TQUVFieldDefs fields;
    for (const char* column : {"a", "b", "c"}) {
        TQUVFieldDef& field = fields.AddFieldDef();
        field.Name = column;
        field.SetDataType(adtInteger, 0);
    }
    fields.CalculateFieldOffsets();
    TQUVAOTableCursor table;
    table.DatabaseName = "SLT";
    table.TableName = name;
    table.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    sqlite.Execute("CREATE TABLE " + name + " (a INTEGER, b INTEGER, c INTEGER)");
    for (const TIntRow& row : rows) {
        table.Append();
        std::string values;
        for (std::size_t i = 0; i < row.size(); ++i) {
            values += (i ? ", " : "") + (row[i] ? std::to_string(*row[i]) : std::string("NULL"));
            if (!row[i]) continue;
            TQUVVariant value;
            value.SetAsInteger(*row[i]);
            table.SetFieldValue(value, static_cast<std::int32_t>(i));
        }
        table.Post(false);
        sqlite.Execute("INSERT INTO " + name + " VALUES (" + values + ")");
    }
}

// The rows as text, sorted unless the statement orders them.
std::vector<std::string> RowTexts(const TQUVSLTResult& result, bool sort) {
    std::vector<std::string> rows;
    for (const TQUVSLTRow& row : result.Rows) {
        std::string text;
        for (const TQUVSLTValue& value : row) {
            switch (value.Kind) {
            case TQUVSLTValue::TKind::Null: text += "NULL"; break;
            case TQUVSLTValue::TKind::Integer: text += std::to_string(value.Integer); break;
            case TQUVSLTValue::TKind::Real: text += std::to_string(value.Real); break;
            case TQUVSLTValue::TKind::Text: text += value.Text; break;
            }
            text += "|";
        }
        rows.push_back(text);
    }
    if (sort) std::sort(rows.begin(), rows.end());
    return rows;
}

// The tables t and u, alike in their column names, in both back ends.
void MakeComparedTables(TQUVSLTSQLiteBackend& sqlite) {
    MakeIntegerTable("t", {{1, 10, 100}, {2, 20, 200}, {3, 20, 300}, {4, 40, 100}, {5, std::nullopt, 500}}, sqlite);
    MakeIntegerTable("u", {{1, 11, 100}, {3, 33, 300}, {3, 34, 301}, {6, 66, 600}, {std::nullopt, 77, 700}}, sqlite);
}

void ExpectRowsOfSQLite(TQUVSLTQuvBackend& quv, TQUVSLTSQLiteBackend& sqlite, const std::string& statement) {
    const bool ordered = statement.find("ORDER BY") != std::string::npos;
    std::vector<std::string> rows;
    try {
        rows = RowTexts(quv.Query(statement), !ordered);
    } catch (const std::exception& e) {
        rows = {e.what()};
    }
    EXPECT_EQ(RowTexts(sqlite.Query(statement), !ordered), rows) << statement;
}

// Subqueries two and three deep reading the outermost row, and qualifiers
// naming outer and inner tables with the same column names.
const char* const nestedStatements[] = {
    "SELECT a, (SELECT SUM(u.c) FROM u WHERE u.a IN (SELECT x.a FROM t x WHERE x.b = t.b)) FROM t",
    "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND EXISTS "
    "(SELECT 1 FROM u z WHERE z.b > u.b AND z.c >= t.c))",
    "SELECT b, (SELECT COUNT(*) FROM u WHERE EXISTS (SELECT 1 FROM t y WHERE y.a = u.a AND EXISTS "
    "(SELECT 1 FROM u z WHERE z.a = y.a AND z.c > t.c))) FROM t",
    "SELECT b, (SELECT COUNT(*) FROM u WHERE EXISTS (SELECT 1 FROM t y WHERE y.a = u.a AND 330 < "
    "(SELECT MAX(z.c) + t.b FROM u z WHERE z.a = y.a))) FROM t",
    "SELECT a FROM t WHERE b > (SELECT MIN(u.b) FROM u WHERE u.c IN (SELECT c FROM t x WHERE x.a = t.a + 1))",
    "SELECT a, (SELECT COUNT(*) FROM u WHERE a = t.a) FROM t",
    "SELECT a, (SELECT COUNT(*) FROM u WHERE t.b = 20) FROM t",
    "SELECT a, (SELECT COUNT(*) FROM u t WHERE t.b > 30) FROM t",
    "SELECT a FROM t WHERE c IN (SELECT c - 1 FROM u WHERE b = t.b + 13)",
    "SELECT x.a FROM t x WHERE EXISTS (SELECT 1 FROM t WHERE t.a = x.a + 1 AND t.b = x.b)",
};

// Statements whose rows standard SQL fixes and the engine's own Null rules
// leave alone give the rows SQLite gives: joins of every form, grouping,
// set operations, subqueries of every use, derived tables.
TEST(SLTQuv, AgreesWithSQLiteWhereTheRulesAreTheSame) {
    TQUVEngineContext context;
    const char* const statements[] = {
        "SELECT t.a, u.b FROM t FULL JOIN u ON t.a = u.a",
        "SELECT t.a, u.b FROM t LEFT JOIN u ON t.a = u.a AND u.b > 33",
        "SELECT t.a, u.b FROM t RIGHT JOIN u ON t.a = u.a",
        "SELECT t.a, u.b FROM t INNER JOIN u ON t.a = u.a WHERE t.c = u.c",
        "SELECT t.a, x.b FROM t CROSS JOIN u x WHERE x.a = 1",
        "SELECT a, b FROM t NATURAL JOIN u",
        "SELECT t.a, u.b FROM t JOIN u USING (a)",
        "SELECT t.a, u.b, v.c FROM t LEFT JOIN u ON t.a = u.a LEFT JOIN t v ON u.a = v.a",
        "SELECT t.a, u.a FROM t LEFT JOIN u ON t.a = u.a WHERE u.a IS NULL",
        "SELECT t.a, u.b FROM t, u WHERE t.a = u.a AND t.b < u.b",
        "SELECT x.a, y.a FROM t x, t y WHERE x.b = y.b AND x.a < y.a",
        "SELECT COUNT(*) FROM t LEFT JOIN u ON t.a = u.a",
        "SELECT b, COUNT(*), SUM(c), MIN(a), MAX(a) FROM t GROUP BY b",
        "SELECT b, COUNT(*) FROM t GROUP BY b HAVING COUNT(*) > 1",
        "SELECT b, SUM(a) FROM t WHERE c < 500 GROUP BY b ORDER BY 2 DESC",
        "SELECT a FROM t UNION SELECT a FROM u",
        "SELECT a FROM t UNION ALL SELECT a FROM u",
        "SELECT a FROM t INTERSECT SELECT a FROM u",
        "SELECT a FROM t EXCEPT SELECT a FROM u",
        "SELECT a, b FROM t WHERE a IN (SELECT a FROM u)",
        "SELECT a, b FROM t WHERE a NOT IN (SELECT a FROM u WHERE a IS NOT NULL)",
        "SELECT t.a FROM t WHERE t.a IN (SELECT u.a FROM u WHERE u.c = t.c)",
        "SELECT a, (SELECT COUNT(*) FROM u WHERE u.a = t.a) FROM t",
        "SELECT a, (SELECT MAX(b) FROM u WHERE u.a <= t.a) FROM t",
        "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.c = t.c)",
        "SELECT a FROM t WHERE a > (SELECT AVG(a) FROM u)",
        "SELECT d.x, d.y FROM (SELECT a AS x, b + c AS y FROM t WHERE a > 1) d WHERE d.y > 200",
        "SELECT a FROM (SELECT a FROM t UNION SELECT a FROM u) d WHERE a > 2",
        "SELECT DISTINCT b FROM t",
        "SELECT a, b FROM t ORDER BY b DESC, a",
        "SELECT b AS g, COUNT(*) AS n FROM t WHERE b IS NOT NULL GROUP BY b ORDER BY n DESC, g",
        "SELECT d.b, d.n FROM (SELECT b, COUNT(*) AS n FROM t GROUP BY b) d, u WHERE d.n = u.a",
        "SELECT t.a, d.m FROM t LEFT JOIN (SELECT a, MAX(c) AS m FROM u GROUP BY a) d ON t.a = d.a",
        "SELECT a, b FROM t UNION SELECT b, a FROM u",
        "SELECT a FROM t UNION SELECT a FROM u EXCEPT SELECT c FROM t",
        "SELECT COUNT(*) FROM (SELECT a FROM t UNION ALL SELECT a FROM u) d",
        "SELECT SUM(a), COUNT(b), AVG(c), MAX(a) FROM t WHERE a > 10",
        "SELECT b, SUM(c) FROM t GROUP BY b HAVING SUM(c) > 150 ORDER BY 2",
        "SELECT a FROM t WHERE (SELECT COUNT(*) FROM u WHERE u.a = t.a) = 2",
        "SELECT u.*, t.a FROM u, t WHERE u.a = t.a",
        "SELECT t.a, u.b FROM t LEFT JOIN u ON t.a = u.a AND u.b IN (SELECT b FROM u WHERE b > 33)",
        "SELECT b, COUNT(*) FROM t GROUP BY b HAVING COUNT(*) >= (SELECT COUNT(*) FROM u WHERE a = 3)",
        "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND EXISTS (SELECT 1 FROM t x WHERE x.c = u.c))",
        "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND u.c IN (SELECT x.c FROM t x WHERE x.a = t.a))",
        "SELECT d.a, d.n FROM (SELECT a, (SELECT COUNT(*) FROM u WHERE u.a = t.a) AS n FROM t) d WHERE d.n > 0",
        "SELECT a FROM t WHERE a IN (SELECT a FROM u UNION SELECT b FROM t)",
        "SELECT a FROM t WHERE c IN (SELECT c FROM u WHERE u.a = t.a UNION SELECT 500 FROM u)",
        "SELECT (SELECT MAX(a) FROM u) + a FROM t",
        "SELECT a, (SELECT MAX(c) FROM u WHERE u.a < t.a) FROM t",
        // Correlated over a join that a further join reads: the first table and the last.
        "SELECT x.a, z.a, (SELECT COUNT(*) FROM u WHERE u.a = x.a) FROM t x, u y, t z WHERE x.a = y.a AND y.c = z.c",
        "SELECT x.a, z.a FROM t x, u y, t z WHERE x.a = y.a AND y.c = z.c AND EXISTS "
        "(SELECT 1 FROM u w WHERE w.a = x.a AND w.c > z.c)",
        "SELECT x.a, z.a FROM t x JOIN u y ON x.a = y.a JOIN t z ON y.c = z.c WHERE NOT EXISTS "
        "(SELECT 1 FROM u w WHERE w.a = x.a AND w.b > z.b)",
        "SELECT x.a, v.a FROM t x, u y, t z, u v WHERE x.a = y.a AND y.c = z.c AND z.c = v.c AND "
        "x.b IN (SELECT w.b FROM t w WHERE w.c <= v.c + 100)",
    };
    // Each statement on fresh databases: what one leaves (temporary indexes
    // of the connection) must not decide what the next one gives.
    std::vector<std::string> all(std::begin(statements), std::end(statements));
    all.insert(all.end(), std::begin(nestedStatements), std::end(nestedStatements));
    for (const std::string& statement : all) {
        const TTempDir quvFolder, sqliteFolder;
        TQUVSLTQuvBackend quv(quvFolder.Path(""));
        TQUVSLTSQLiteBackend sqlite(sqliteFolder.Path(""));
        MakeComparedTables(sqlite);
        ExpectRowsOfSQLite(quv, sqlite, statement);
    }
}

// The same nested statements on one connection after all the others, in
// both orders: what ran before never changes the rows.
TEST(SLTQuv, NestedSubqueriesGiveTheSameRowsAfterOtherStatements) {
    TQUVEngineContext context;
    for (const bool reversed : {false, true}) {
        const TTempDir quvFolder, sqliteFolder;
        TQUVSLTQuvBackend quv(quvFolder.Path(""));
        TQUVSLTSQLiteBackend sqlite(sqliteFolder.Path(""));
        MakeComparedTables(sqlite);
        std::vector<std::string> order(std::begin(nestedStatements), std::end(nestedStatements));
        if (reversed) std::reverse(order.begin(), order.end());
        for (const std::string& statement : order) ExpectRowsOfSQLite(quv, sqlite, statement);
    }
}

}  // namespace
