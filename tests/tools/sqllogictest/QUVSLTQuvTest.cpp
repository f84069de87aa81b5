// The engine's back end: records run on a database file of its own through
// the query component, values handed over by their column's type.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "QUVDefinitions.h"
#include "QUVMain.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSLTQuv.h"
#include "QUVSLTRunner.h"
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

}  // namespace
