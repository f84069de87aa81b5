// Materialised results: DISTINCT with Nulls, TOP n and TOP n, m, ORDER BY,
// BLOB columns, ROWNUM, SELECT ... INTO written directly, rows stored in
// batches and those before a failing row, rows copied from one table with
// no engine lock left held and with their Nulls, the temporary tables every
// tree leaves behind (none), the definitions of a table opened again, values
// of hidden and unreadable links, and the table locks of leaves with their
// bounded wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "AlgebraSupport.h"
#include "FakeClock.h"
#include "QUVDatabaseData.h"
#include "QUVTableLockManager.h"
#include "RtlExcept.h"

namespace {

const std::string kLongX(26, 'a');

class AOMaterialise : public TAlgebraFixture {
protected:
    AOMaterialise() {
        // Two texts that share a 25-character prefix, Nulls, duplicates.
        MakeTable("DB", "D", {{"a", adtInteger}, {"b", adtChar, 30}},
                  {{1, Nil}, {Nil, "x"}, {1, Nil}, {2, "y"}, {Nil, "x"}, {3, kLongX + "X"}, {3, kLongX + "Y"},
                   {3, kLongX + "X"}});
        MakeTable("DB", "N", {{"i", adtInteger}}, {{5}, {2}, {9}, {1}, {7}, {3}, {10}, {4}, {8}, {6}});
        MakeTable("MEMORY", "N2", {{"i", adtInteger}}, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}});
        MakeTable("DB", "E0", {{"i", adtInteger}}, {});
    }

    std::unique_ptr<TQUVAOTableExpr> Derived(std::unique_ptr<TQUVAO> child, const std::string& items,
                                             bool distinct = false) {
        auto derived = std::make_unique<TQUVAOTableExpr>(std::move(child));
        Select(*derived, Items(items), distinct);
        return derived;
    }
    std::unique_ptr<TQUVAOJoin> JoinN() {
        TQUVFields left;
        TQUVFields right;
        left.Add("N", "i");
        right.Add("N2", "i");
        auto join = std::make_unique<TQUVAOJoin>(Leaf("N"), Leaf("N2", "", "MEMORY"), QUVJoinInner, false, &left,
                                                 &right, nullptr);
        Select(*join, Items("N.i"));
        return join;
    }
    // Table K of the database made anew (fields a and b, one row) and opened
    // by the table cursor.
    void OpenNewK(const std::string& database, TQUVAOTableCursor& table) {
        MakeTable(database, "K", {{"a", adtInteger}, {"b", adtString, 10}}, {{1, "x"}});
        table.Close();
        table.DatabaseName = database;
        table.TableName = "K";
        table.Open();
    }
};

TEST_F(AOMaterialise, DistinctTreatsNullsAsEqual) {
    const std::vector<std::string> expected = Sorted({"1|NULL", "2|y", "3|" + kLongX + "X", "3|" + kLongX + "Y", "NULL|x"});
    EXPECT_EQ(expected, Sorted(Run(*Derived(Leaf("D"), "a, b", true))));
    // A live table: its cursor passes over repeated rows.
    auto leaf = Leaf("D");
    Select(*leaf, Items("a, b"), true);
    leaf->Open(true, nullptr, nullptr);
    EXPECT_EQ(expected, Sorted(Rows(*leaf)));
}

TEST_F(AOMaterialise, TopKeepsRowsFromTheFirstRowOnce) {
    struct TCase {
        const char* What;
        std::int64_t First, Count;
        std::function<std::unique_ptr<TQUVAO>()> Input;
        std::vector<std::string> Rows;
    };
    const TCase cases[] = {
        {"sorted derived table", -1, 3,
         [&] {
             auto derived = Derived(Leaf("N"), "i");
             derived->SetOrderBy("i", "", "");
             return derived;
         },
         {"1", "2", "3"}},
        {"sorted derived table from row 4", 4, 3,
         [&] {
             auto derived = Derived(Leaf("N"), "i");
             derived->SetOrderBy("i", "", "");
             return derived;
         },
         {"4", "5", "6"}},
        {"join that takes the limit", 3, 2, [&] { return JoinN(); }, {"3", "4"}},
        {"rows counted after the condition", 2, 2,
         [&] {
             auto join = JoinN();
             join->AddCondition(Parse("N.i > 5"));
             return join;
         },
         {"7", "8"}},
        {"empty table in order", -1, 3,
         [&] {
             auto leaf = Leaf("E0");
             leaf->SetOrderBy("i", "", "");
             return Derived(std::move(leaf), "i");
         },
         {}},
        {"table in descending order", -1, 1,
         [&] {
             auto leaf = Leaf("N");
             Select(*leaf, Items("i"));
             leaf->SetOrderBy("i", "i", "");
             return leaf;
         },
         {"10"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TQUVAOSQLTopRowCount top(c.Input());
        top.SetRowLimits(c.First, c.Count);
        EXPECT_EQ(c.Rows, Run(top));
    }
}

TEST_F(AOMaterialise, OrderByNumbersAndColumnsNotSelected) {
    auto derived = Derived(Leaf("N"), "i AS n");
    EXPECT_EQ("n", derived->GetOrderByFieldName(0));
    ExpectEngineError([&] { derived->GetOrderByFieldName(-1); }, 20243, "Invalid field number in ORDER BY clause: 0");
    ExpectEngineError([&] { derived->GetOrderByFieldName(1); }, 20243, "Invalid field number in ORDER BY clause: 2");

    // ORDER BY b DESC on the table, b not selected: the derived table sorts by it.
    auto leaf = Leaf("D");
    leaf->SetOrderBy("b", "b", "");
    auto sorted = Derived(std::move(leaf), "a");
    EXPECT_EQ((std::vector<std::string>{"2", "NULL", "NULL", "3", "3", "3", "1", "1"}), Run(*sorted));
    EXPECT_EQ((std::vector<std::string>{"a"}), Columns(*sorted));
}

TEST_F(AOMaterialise, BlobValuesRowNumbersAndDirectInto) {
    const std::string document(5000, 'd');
    MakeTable("DB", "M", {{"id", adtInteger}, {"doc", adtMemo}}, {{1, document}, {2, Nil}, {3, "short"}});
    EXPECT_EQ(Sorted({"1|" + document, "2|NULL", "3|short"}), Sorted(Run(*Derived(Leaf("M"), "id, doc"))));
    TQUVAOUnion both(Derived(Leaf("M"), "id, doc"), Leaf("M"), QUVUnionKindUnion, nullptr, nullptr, false, false,
                     nullptr);
    EXPECT_EQ(6u, Run(both).size());

    // ROWNUM counts the rows as they are produced.
    auto filtered = Leaf("N");
    filtered->AddCondition(Parse("i > 5"));
    EXPECT_EQ((std::vector<std::string>{"1|9", "2|7", "3|10", "4|8", "5|6"}),
              Run(*Derived(std::move(filtered), "ROWNUM AS r, i")));

    // SELECT i AS n INTO Copy FROM N, written by the root itself.
    const std::size_t temporary = TemporaryTableCount();
    {
        auto into = Derived(Leaf("N"), "i AS n");
        into->SetTableNames(false, true, "DB", "Copy");
        EXPECT_EQ(10u, Run(*into).size());
    }
    EXPECT_EQ(temporary, TemporaryTableCount());
    auto copy = Leaf("Copy");
    ASSERT_EQ(1, copy->LinkCount());
    EXPECT_EQ("n", copy->GetFieldName(0));
    EXPECT_EQ(10, copy->RecordCount());
}

// A result table that only stores its rows takes them in batches: every row
// arrives once and in order whatever the batch, through a row limit that
// ends inside one, for narrow and wide rows and computed columns.
TEST_F(AOMaterialise, ResultRowsPastABatchArriveOnceAndInOrder) {
    constexpr std::int32_t kRows = 300;
    std::vector<TRow> rows;
    for (std::int32_t i = 1; i <= kRows; ++i)
        rows.push_back({i, std::to_string(i * 7), "w" + std::to_string(i)});
    MakeTable("DB", "R", {{"i", adtInteger}, {"s", adtString, 10}, {"w", adtChar, 1000}}, rows);
    const auto expected = [&](std::int32_t count, const std::function<std::string(std::int32_t)>& row) {
        std::vector<std::string> out;
        for (std::int32_t i = 1; i <= std::min(count, kRows); ++i) out.push_back(row(i));
        return out;
    };
    const auto narrow = [](std::int32_t i) { return std::to_string(i) + "|" + std::to_string(i * 7); };
    const auto wide = [](std::int32_t i) { return std::to_string(i) + "|w" + std::to_string(i); };
    const auto computed = [](std::int32_t i) { return std::to_string(i * 7 + 1) + "|" + std::to_string(i); };
    struct TCase {
        const char* Items;
        std::int64_t Count;  // TOP n; -1: every row
        std::function<std::string(std::int32_t)> Row;
    };
    const TCase cases[] = {
        {"i, s", -1, narrow},   {"i, s", 63, narrow},  {"i, s", 64, narrow},
        {"i, s", 65, narrow},   {"i, s", 129, narrow}, {"i, w", -1, wide},
        {"i, w", 17, wide},     {"CAST(s as INTEGER) + 1 AS t, i", -1, computed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Items) + " TOP " + std::to_string(c.Count));
        if (c.Count < 0) {
            EXPECT_EQ(expected(kRows, c.Row), Run(*Derived(Leaf("R"), c.Items)));
            continue;
        }
        TQUVAOSQLTopRowCount top(Derived(Leaf("R"), c.Items));
        top.SetRowLimits(-1, c.Count);
        EXPECT_EQ(expected(static_cast<std::int32_t>(c.Count), c.Row), Run(top));
    }
}

// A row whose value cannot be computed fails the statement; the rows before
// it are in the result table as when each row is stored on its own.
TEST_F(AOMaterialise, ARowThatFailsLeavesTheRowsBeforeItStored) {
    std::vector<TRow> rows;
    for (std::int32_t i = 1; i <= 100; ++i) rows.push_back({i, i == 100 ? std::string("x") : std::to_string(i)});
    MakeTable("DB", "F", {{"i", adtInteger}, {"s", adtString, 10}}, rows);
    auto derived = Derived(Leaf("F"), "i, CAST(s as INTEGER) AS n");
    EXPECT_EQ(30051, EngineErrorCode([&] { derived->Open(true, nullptr, nullptr); }));
    ASSERT_TRUE(derived->ResultTable);
    EXPECT_EQ(99, derived->ResultTable->RecordCount());
}

// Rows copied column by column from one table, batch after batch, keep the
// table's values: Nulls, the columns in another order or twice, a row limit
// that ends inside a batch, and a table of MEMORY. No engine lock stays held
// after the fill, of the table's database or of TEMP.
TEST_F(AOMaterialise, RowsCopiedFromOneTableKeepTheirValuesAndLeaveNoLockHeld) {
    constexpr std::int32_t kRows = 200;
    std::vector<TRow> rows;
    for (std::int32_t i = 1; i <= kRows; ++i)
        rows.push_back({i % 7 == 0 ? Nil : TCell(i), i % 5 == 0 ? Nil : TCell("s" + std::to_string(i))});
    const std::vector<TColumnSpec> columns = {{"i", adtInteger}, {"s", adtString, 10}};
    MakeTable("DB", "C", columns, rows);
    MakeTable("MEMORY", "C2", columns, rows);
    const auto row = [&rows](const std::vector<std::size_t>& order) {
        return [&rows, order](std::int32_t i) {
            TRow picked;
            for (const std::size_t c : order) picked.push_back(rows[static_cast<std::size_t>(i - 1)][c]);
            return RowText(picked);
        };
    };
    struct TCase {
        const char* Database;
        const char* Items;
        std::int64_t Count;  // TOP n; -1: every row
        std::function<std::string(std::int32_t)> Row;
    };
    const TCase cases[] = {
        {"DB", "i, s", -1, row({0, 1})},           {"DB", "s, i", -1, row({1, 0})},
        {"DB", "s, i, s AS t", -1, row({1, 0, 1})}, {"DB", "i", 130, row({0})},
        {"MEMORY", "s, i", -1, row({1, 0})},       {"MEMORY", "i, s", 65, row({0, 1})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Database) + ": " + c.Items + " TOP " + std::to_string(c.Count));
        std::vector<std::string> expected;
        for (std::int32_t i = 1; i <= (c.Count < 0 ? kRows : c.Count); ++i) expected.push_back(c.Row(i));
        const auto leaf = [&] { return Leaf(c.Database == std::string("DB") ? "C" : "C2", "", c.Database); };
        if (c.Count < 0) {
            EXPECT_EQ(expected, Run(*Derived(leaf(), c.Items)));
        } else {
            TQUVAOSQLTopRowCount top(Derived(leaf(), c.Items));
            top.SetRowLimits(-1, c.Count);
            EXPECT_EQ(expected, Run(top));
        }
        for (TQUVDatabaseData* database : QUVDatabaseDataList().Items())
            EXPECT_FALSE(database->EngineLock.HeldByThisThread()) << database->DatabaseFileName;
    }
}

// Columns copied as bytes keep their Nulls where a column's Null bit lies in
// another byte of the record, or at another bit, than the result column's:
// twelve columns (two bytes of Null bits), each Null in some rows and not in
// others, taken in orders that move them across the bytes.
TEST_F(AOMaterialise, CopiedColumnsKeepTheirNullsAcrossTheNullBitBytes) {
    constexpr std::int32_t kColumns = 12;
    constexpr std::int32_t kRows = 90;
    std::vector<TColumnSpec> columns;
    for (std::int32_t c = 0; c < kColumns; ++c) columns.push_back({"c" + std::to_string(c), adtInteger});
    std::vector<TRow> rows;
    for (std::int32_t r = 1; r <= kRows; ++r) {
        TRow row;
        for (std::int32_t c = 0; c < kColumns; ++c) row.push_back((r + c) % (c + 2) == 0 ? Nil : TCell(r * 100 + c));
        rows.push_back(row);
    }
    MakeTable("DB", "W", columns, rows);
    const std::vector<std::vector<std::int32_t>> orders = {
        {11, 0, 10, 1, 9, 2, 8, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {9}, {2, 10}, {11, 8, 7, 0, 11}};
    for (const std::vector<std::int32_t>& order : orders) {
        std::string items;
        for (std::size_t i = 0; i < order.size(); ++i)
            items += (i ? ", c" : "c") + std::to_string(order[i]) + " AS x" + std::to_string(i);
        SCOPED_TRACE(items);
        std::vector<std::string> expected;
        for (const TRow& row : rows) {
            TRow picked;
            for (const std::int32_t c : order) picked.push_back(row[static_cast<std::size_t>(c)]);
            expected.push_back(RowText(picked));
        }
        EXPECT_EQ(expected, Run(*Derived(Leaf("W"), items)));
    }
}

TEST_F(AOMaterialise, AnOpenedLeafStandsOnItsFirstRowUnasked) {
    // No First: the row, the ends and the bookmark are those of the first
    // row under the leaf's condition (or the table's first row without one).
    const struct {
        const char* Condition;
        std::vector<std::string> Rows;
    } cases[] = {
        {"", {"5", "2", "9", "1", "7", "3", "10", "4", "8", "6"}},
        {"i > 7", {"9", "10", "8"}},
        {"i = 4", {"4"}},
        {"i > 100", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        auto leaf = Leaf("N");
        if (*c.Condition) leaf->AddCondition(Parse(c.Condition));
        leaf->Open(true, nullptr, nullptr);
        TQUVAOTableCursor& table = *leaf->ResultTable;
        TQUVVariant value;
        std::vector<std::string> rows;
        if (!table.IsEmpty()) {
            const TQUVAOBookmark first = table.GetBookmark();
            do {
                table.GetFieldValue(value, 0);
                rows.push_back(value.GetAsString());
                table.Next();
            } while (!table.Eof());
            table.GotoBookmark(first);
            table.GetFieldValue(value, 0);
            EXPECT_EQ(c.Rows.front(), value.GetAsString());
        }
        EXPECT_EQ(c.Rows, rows);
    }
}

// Back at a bookmark taken in index order, reading on gives the rows that
// follow it in that order: at once when the table is as it was, and after
// rows were added ahead of it, which move its place in the index.
TEST_F(AOMaterialise, ReadingOnFromABookmarkFollowsTheIndex) {
    TQUVAOTableCursor table;
    table.DatabaseName = "DB";
    table.TableName = "N";
    table.Open();
    table.SetSortOrder({"i"}, {QUVSortAscending}, {QUVSortCaseSensitive});
    table.First();
    TQUVVariant value;
    const auto current = [&] {
        table.GetFieldValue(value, 0);
        return value.GetAsInteger();
    };
    while (!table.Eof() && current() != 3) table.Next();
    ASSERT_FALSE(table.Eof());
    const TQUVAOBookmark three = table.GetBookmark();
    const auto readOn = [&] {
        table.GotoBookmark(three);
        std::vector<std::int32_t> rows{current()};
        for (table.Next(); !table.Eof() && rows.size() < 3; table.Next()) rows.push_back(current());
        return rows;
    };
    for (std::int32_t k = 0; k < 2; ++k) EXPECT_EQ((std::vector<std::int32_t>{3, 4, 5}), readOn());

    TTestLocalCursor writer(Connection("DB"), "N");
    writer.Open();
    for (std::int32_t i = -300; i < 0; ++i) {
        writer.Append();
        value.SetAsInteger(i);
        writer.WriteFieldValue(value, 0);
        writer.PostRecord(true);
        ASSERT_EQ(0, writer.LastResult);
    }
    EXPECT_EQ((std::vector<std::int32_t>{3, 4, 5}), readOn());
}

// The definitions a cursor lists, one line each: fields with their places,
// visible fields, constraints, indexes with their trees, the record size.
std::vector<std::string> Describe(const TQUVLocalCursor& cursor) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < cursor.FieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = cursor.FieldDefs.GetItem(i);
        lines.push_back("field " + f.Name + " " + std::to_string(f.AdvancedType) + " " + std::to_string(f.Size) +
                        " @" + std::to_string(f.MemoryOffset) + " #" + std::to_string(f.ObjectId));
    }
    for (std::int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
        const TQUVFieldDef& f = cursor.VisibleFieldDefs.GetItem(i);
        lines.push_back("visible " + f.Name + " of " + std::to_string(f.FieldNo) + " @" +
                        std::to_string(f.MemoryOffset));
    }
    for (std::int32_t i = 0; i < cursor.ConstraintDefs.GetCount(); ++i) {
        const TQUVConstraintDef& c = cursor.ConstraintDefs.GetItem(i);
        lines.push_back("constraint " + std::to_string(c.ConstraintType) + " " + c.Name + " on " + c.TargetName);
    }
    for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) {
        const TQUVIndexDef& x = cursor.IndexDefs.GetIndexDef(i);
        std::string line = "index " + x.Name + " #" + std::to_string(x.ObjectId) + (x.Unique ? " unique" : "") +
                           " root " + std::to_string(x.RootPageNo) + " on";
        for (const TQUVIndexColumn& column : x.Columns)
            line += " " + column.FieldName + (column.Descending ? " desc" : "");
        lines.push_back(line);
    }
    lines.push_back("record " + std::to_string(cursor.RecordSize));
    return lines;
}

// Table K of a database: what a fresh open lists, and work done through a
// cursor of its own.
class TTableK {
public:
    explicit TTableK(std::function<TQUVLocalSession&(const std::string&)> connection)
        : connection_(std::move(connection)) {}
    std::string Database;

    std::vector<std::string> Fresh() const {
        TQUVAOTableCursor other;
        other.DatabaseName = Database;
        other.TableName = "K";
        other.Open();
        return Describe(other.Local());
    }
    void Write(const std::function<void(TTestLocalCursor&)>& work) const {
        TTestLocalCursor cursor(connection_(Database), "K");
        cursor.Open();
        work(cursor);
    }
    void AddUniqueIndex(const std::string& name = "ByA", const std::string& field = "a") const {
        Write([&](TTestLocalCursor& c) {
            TQUVIndexDef index;
            index.Name = name;
            index.Unique = true;
            index.SetColumnsFromLists({field}, {""}, {""});
            c.AddIndex(index);
        });
    }

private:
    std::function<TQUVLocalSession&(const std::string&)> connection_;
};

// A table let go of and opened again (as a kept statement's table is between
// runs) lists exactly the definitions a fresh open lists: unchanged, after
// a field renamed in the table or only in the cursor's own copy, a unique
// index (with its constraint) added, changed in the cursor's own copy,
// replaced by another and dropped, rows added until the index trees grow and taken away again, and
// the table made anew in another shape.
TEST_F(AOMaterialise, AReopenedTableListsTheDefinitionsAFreshOpenLists) {
    TTableK k([this](const std::string& database) -> TQUVLocalSession& { return Connection(database); });
    TQUVAOTableCursor table;
    const struct {
        const char* Change;
        bool WhileOpen;  // made through the open table's own cursor
        std::function<void()> Make;
    } changes[] = {
        {"nothing", false, [] {}},
        {"nothing again", false, [] {}},
        {"field renamed", false, [&] { k.Write([](TTestLocalCursor& c) { c.RenameField("b", "c"); }); }},
        {"own copy renamed", true, [&] { table.Local().TQUVCursor::RenameField("a", "z"); }},
        {"unique index added", false, [&] { k.AddUniqueIndex(); }},
        {"nothing with an index", false, [] {}},
        {"own index copy changed", true,
         [&] {
             TQUVIndexDefs& own = table.Local().IndexDefs;
             own.GetIndexDef(0).GetColumn(0).Descending = true;
             own.RenewStamp();
         }},
        {"rows added", false,
         [&] {
             k.Write([](TTestLocalCursor& c) {
                 for (std::int32_t i = 2; i < 3000; ++i) ASSERT_EQ(0, c.Insert(i, "r"));
             });
         }},
        {"rows taken away", false, [&] { k.Write([](TTestLocalCursor& c) { c.EmptyTable(); }); }},
        {"index replaced by another", false,
         [&] {
             k.Write([](TTestLocalCursor& c) { c.DeleteIndex("ByA"); });
             k.AddUniqueIndex("ByB", "c");
         }},
        {"index dropped", false, [&] { k.Write([](TTestLocalCursor& c) { c.DeleteIndex("ByB"); }); }},
        {"made anew", false,
         [&] {
             TTestLocalCursor(Connection(k.Database), "K").DeleteTable();
             MakeTable(k.Database, "K", {{"a", adtString, 5}, {"c", adtInteger}}, {});
         }},
        {"nothing after all", false, [] {}},
    };
    // A disk table is read again from its file after a change; an in-memory
    // one only has the lists changed in place.
    for (const char* where : {"DB", "MEMORY"}) {
        SCOPED_TRACE(where);
        k.Database = where;
        OpenNewK(where, table);
        for (const auto& change : changes) {
            SCOPED_TRACE(change.Change);
            if (change.WhileOpen) change.Make();
            table.CloseKeepingDatabase();
            if (!change.WhileOpen) change.Make();
            table.Open();
            EXPECT_EQ(k.Fresh(), Describe(table.Local()));
        }
    }
}

// Asked for its definitions again while open (as a dataset asks of a kept
// statement's result at every run), a cursor lists what a fresh open lists:
// its copies stand only while neither the table's lists nor the copies
// themselves changed since they were made.
TEST_F(AOMaterialise, DefinitionsAskedAgainOfAnOpenTableFollowEveryChange) {
    TTableK k([this](const std::string& database) -> TQUVLocalSession& { return Connection(database); });
    TQUVAOTableCursor table;
    const struct {
        const char* Change;
        std::function<void()> Make;
    } changes[] = {
        {"nothing", [] {}},
        {"field renamed by another cursor", [&] { k.Write([](TTestLocalCursor& c) { c.RenameField("b", "c"); }); }},
        {"own copy renamed", [&] { table.Local().TQUVCursor::RenameField("a", "z"); }},
        {"own visible list changed", [&] { table.Local().VisibleFieldDefs.Delete(0); }},
        {"own constraints changed", [&] { table.Local().ConstraintDefs.AddNotNull().TargetName = "a"; }},
        {"unique index added by another cursor", [&] { k.AddUniqueIndex(); }},
        {"nothing again", [] {}},
    };
    for (const char* where : {"DB", "MEMORY"}) {
        SCOPED_TRACE(where);
        k.Database = where;
        OpenNewK(where, table);
        for (const auto& change : changes) {
            SCOPED_TRACE(change.Change);
            change.Make();
            table.Local().InitFieldDefs();
            std::vector<std::string> lines = Describe(table.Local());
            // The index list is the one the cursor copied at its open.
            std::erase_if(lines, [](const std::string& line) { return line.rfind("index ", 0) == 0; });
            std::vector<std::string> expected = k.Fresh();
            std::erase_if(expected, [](const std::string& line) { return line.rfind("index ", 0) == 0; });
            EXPECT_EQ(expected, lines);
        }
        table.Close();
    }
}

// A table let go of and opened again reads as a fresh open reads, whatever
// its last use set up: no index order, filter, projection, range or
// position of that use stays with it.
TEST_F(AOMaterialise, AReopenedTableKeepsNothingOfItsLastUse) {
    const auto read = [](TQUVAOTableCursor& table) {
        std::vector<std::string> seen;
        for (std::int32_t i = 0; i < table.VisibleFieldCount(); ++i) seen.push_back(table.VisibleField(i).Name);
        seen.push_back(table.HasSelectedIndex() ? "index " + table.Local().IndexName : "natural order");
        TQUVVariant value;
        for (table.First(); !table.Eof(); table.Next()) {
            table.GetFieldValue(value, table.VisibleField(0).FieldNo);
            seen.push_back(value.GetAsString());
        }
        return seen;
    };
    TQUVAOTableCursor first;
    first.DatabaseName = "DB";
    first.TableName = "N";
    first.Open();
    const std::vector<std::string> fresh = read(first);
    std::unique_ptr<TQUVSQLExpression> filter = Parse("i > 4");
    std::vector<std::uint8_t> key;
    const struct {
        const char* Use;
        std::function<void(TQUVAOTableCursor&)> Make;
    } uses[] = {
        {"read part-way",
         [](TQUVAOTableCursor& t) {
             t.First();
             t.Next();
         }},
        {"made read-only", [](TQUVAOTableCursor& t) { t.Cursor().ReadOnly = true; }},
        {"in index order", [](TQUVAOTableCursor& t) {
             t.SetSortOrder({"i"}, {QUVSortDescending}, {QUVSortCaseSensitive});
             t.First();
         }},
        {"filtered", [&](TQUVAOTableCursor& t) {
             t.SetFilterExpression(filter.get(), nullptr, nullptr);
             t.First();
         }},
        {"projected", [](TQUVAOTableCursor& t) { t.SetProjection({"i"}, {"Renamed"}); }},
        {"ranged in index order", [&](TQUVAOTableCursor& t) {
             t.SetSortOrder({"i"}, {QUVSortAscending}, {QUVSortCaseSensitive});
             TQUVLocalCursor& local = t.Local();
             key.assign(static_cast<std::size_t>(local.RecordBufferSize), 0);
             TQUVVariant three;
             three.SetAsInteger(3);
             local.SetFieldFromVariant(three, 0, key.data(), true);
             local.SetRange(key.data(), key.data(), 1, 1, false, false);
             t.First();
         }},
        {"every field shown", [](TQUVAOTableCursor& t) { t.ShowEveryField(); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.Use);
        TQUVAOTableCursor table;
        table.DatabaseName = "DB";
        table.TableName = "N";
        table.Open();
        use.Make(table);
        table.CloseKeepingDatabase();
        table.Open();
        EXPECT_EQ(fresh, read(table));
        EXPECT_FALSE(table.Local().ReadOnly);
        EXPECT_FALSE(table.Local().ProjectionFixed);
        EXPECT_EQ(nullptr, table.Local().BoundFilterExpression);
    }
}

TEST_F(AOMaterialise, NoTemporaryTableOutlivesItsTree) {
    const std::size_t before = TemporaryTableCount();
    for (std::int32_t i = 0; i < 1000; ++i) {
        // SELECT DISTINCT N.i FROM N JOIN N2 ON N.i = N2.i WHERE N.i > 7 ORDER BY 1 DESC
        auto join = JoinN();
        join->AddCondition(Parse("N.i > 7"));
        auto derived = Derived(std::move(join), "i", true);
        derived->SetOrderBy("i", "i", "");
        ASSERT_EQ((std::vector<std::string>{"10", "9", "8"}), Run(*derived));
        ASSERT_LT(before, TemporaryTableCount());
        if (i % 100 == 0) {
            // A tree whose opening fails after its children were materialised.
            std::vector<TQUVSelectListItem> list = Items("*");
            TQUVAOGroupBy grouped(Derived(Leaf("N"), "i"), nullptr, list, 0);
            grouped.BindSelectList(list, 0, false);
            ASSERT_EQ(10312, EngineErrorCode([&] { grouped.Open(true, nullptr, nullptr); }));
        }
    }
    EXPECT_EQ(before, TemporaryTableCount());
}

TEST_F(AOMaterialise, AResultColumnRefusesAnIntegerItCannotHold) {
    TQUVFieldDefs fields;
    AddField(fields, "w", adtWord, 0);
    fields.CalculateFieldOffsets();
    TQUVAOTableCursor result;
    result.CreateTemporary(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    result.Append();
    TQUVVariant value;
    value.SetAsInteger(-4);
    EXPECT_THROW(result.SetFieldValue(value, 0), rtl::EIntOverflow) << "never wrapped to 65532";
    value.SetAsInteger(65535);
    result.SetFieldValue(value, 0);
    EXPECT_TRUE(result.Post(false));
    result.First();
    result.GetFieldValue(value, 0);
    EXPECT_EQ(65535, value.GetAsInteger());
}

// A result table reordered where its rows lie by one integer column reads
// as an ascending index over the column reads it: Nulls first, then the
// values from the lowest (either side of zero, the type's extremes), equal
// keys in the order they were stored. Another column, or a table with an
// index, is left as it was.
TEST_F(AOMaterialise, ResultRowsSortedWhereTheyLieReadAsThroughAnIndex) {
    const std::optional<std::int64_t> none;
    const struct {
        const char* Case;
        QUVAdvancedDataType Type;
        std::vector<std::optional<std::int64_t>> Keys;
    } cases[] = {
        {"integer", adtInteger, {3, none, INT32_MAX, -1, 0, 3, INT32_MIN, none, 1, -70000, 3, INT32_MIN + 1, 0}},
        {"small integer", adtSmallInt, {-2, 300, none, -32768, 32767, -2, 0, 1, none, -1, 300}},
        {"large integer", adtLargeInt, {INT64_MAX, -1, none, INT64_MIN, 0, 1LL << 40, -(1LL << 40), -1, none, 7}},
        {"short integer", adtShortInt, {-128, 127, none, -1, 0, 1, -128, 5}},
        {"byte", adtByte, {255, 0, none, 128, 127, 1, 255}},
        {"word", adtWord, {65535, 0, 32768, none, 32767, 1, 65535}},
        {"cardinal", adtCardinal, {4294967295LL, 0, 2147483648LL, none, 2147483647LL, 1, 4294967295LL}},
        {"one row", adtInteger, {5}},
        {"no row", adtInteger, {}},
    };
    // Each row as "key|stored position".
    const auto rows = [](TQUVAOTableCursor& table) {
        std::vector<std::string> lines;
        TQUVVariant value;
        for (table.First(); !table.Eof(); table.Next()) {
            table.GetFieldValue(value, 0);
            std::string line = value.IsNull() ? "NULL" : value.GetAsString();
            table.GetFieldValue(value, 1);
            lines.push_back(line + "|" + value.GetAsString());
        }
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TQUVFieldDefs fields;
        AddField(fields, "k", c.Type, 0);
        AddField(fields, "n", adtInteger, 0);
        AddField(fields, "s", adtString, 4);
        fields.CalculateFieldOffsets();
        TQUVAOTableCursor sorted;
        TQUVAOTableCursor indexed;
        sorted.CreateTemporary(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        indexed.CreateTemporary(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        std::vector<std::string> stored;
        for (std::size_t i = 0; i < c.Keys.size(); ++i) {
            for (TQUVAOTableCursor* table : {&sorted, &indexed}) {
                table->Append();
                TQUVVariant value;
                if (c.Keys[i]) {
                    value.SetAsLargeInt(*c.Keys[i]);
                    table->SetFieldValue(value, 0);
                }
                value.SetAsInteger(static_cast<std::int32_t>(i));
                table->SetFieldValue(value, 1);
                value.SetAsString(std::to_string(i % 3));
                table->SetFieldValue(value, 2);
                ASSERT_TRUE(table->Post(false));
            }
        }
        stored = rows(sorted);
        EXPECT_FALSE(sorted.SortRowsByInteger(2)) << "a text column";
        EXPECT_EQ(stored, rows(sorted));
        indexed.SetSortOrder({"k"}, {QUVSortAscending}, {QUVSortCaseSensitive});
        ASSERT_TRUE(sorted.SortRowsByInteger(0));
        EXPECT_EQ(rows(indexed), rows(sorted));
        EXPECT_FALSE(sorted.HasSelectedIndex());
        EXPECT_FALSE(indexed.SortRowsByInteger(1)) << "an index selected";
        indexed.SelectIndex("");
        EXPECT_FALSE(indexed.SortRowsByInteger(1)) << "an index kept";
    }
}

// A projection set on a result table lists what the cursor's own
// SetProjection lists, field for field: every field in order under its own
// name as much as another order, a part, aliases, or after the cursor's own
// copies were changed since the open.
TEST_F(AOMaterialise, AResultTableShowsTheProjectionAsFieldsAreNamed) {
    const auto describe = [](const TQUVLocalCursor& cursor) {
        std::vector<std::string> lines;
        for (std::int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
            const TQUVFieldDef& f = cursor.VisibleFieldDefs.GetItem(i);
            lines.push_back(f.Name + " field " + std::to_string(f.FieldNo) + " type " +
                            std::to_string(f.AdvancedType) + " at " + std::to_string(f.MemoryOffset) + "+" +
                            std::to_string(f.MemoryDataSize));
        }
        return lines;
    };
    const std::vector<std::string> none(3);
    const struct {
        const char* Case;
        std::vector<std::string> Names, Aliases;
        std::vector<std::string> Shown;  // name and field number of each visible field
        std::function<void(TQUVLocalCursor&)> Before;
    } cases[] = {
        {"every field in order", {"a", "b", "c"}, none, {"a 0", "b 1", "c 2"}, nullptr},
        {"an alias", {"a", "b", "c"}, {"", "bee", ""}, {"a 0", "bee 1", "c 2"}, nullptr},
        {"another order", {"c", "a", "b"}, none, {"c 2", "a 0", "b 1"}, nullptr},
        {"a part", {"a", "c"}, {"", ""}, {"a 0", "c 2"}, nullptr},
        {"names in other case", {"A", "B", "C"}, none, {"a 0", "b 1", "c 2"}, nullptr},
        {"a visible field renamed in place", {"a", "b", "c"}, none, {"a 0", "b 1", "c 2"},
         [](TQUVLocalCursor& c) { c.VisibleFieldDefs.GetItem(0).Name = "q"; }},
        {"a visible field pointed elsewhere", {"a", "b", "c"}, none, {"a 0", "b 1", "c 2"},
         [](TQUVLocalCursor& c) { c.VisibleFieldDefs.GetItem(1).FieldNo = 2; }},
        {"a field of the cursor's copy renamed", {"z", "b", "c"}, none, {"z 0", "b 1", "c 2"},
         [](TQUVLocalCursor& c) { c.TQUVCursor::RenameField("a", "z"); }},
        {"a visible field taken away", {"a", "b", "c"}, none, {"a 0", "b 1", "c 2"},
         [](TQUVLocalCursor& c) { c.VisibleFieldDefs.Delete(2); }},
    };
    TQUVFieldDefs fields;
    AddField(fields, "a", adtInteger, 0);
    AddField(fields, "b", adtString, 10);
    AddField(fields, "c", adtLargeInt, 0);
    fields.CalculateFieldOffsets();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TQUVAOTableCursor result;
        TQUVAOTableCursor reference;
        result.CreateTemporary(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        reference.CreateTemporary(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        if (c.Before) {
            c.Before(result.Local());
            c.Before(reference.Local());
        }
        result.SetProjection(c.Names, c.Aliases);
        reference.Local().TQUVCursor::SetProjection(c.Names, c.Aliases);
        const std::vector<std::string> lines = describe(result.Local());
        EXPECT_EQ(describe(reference.Local()), lines);
        std::vector<std::string> shown;
        for (const std::string& line : lines) shown.push_back(line.substr(0, line.find(" type")));
        for (std::string& line : shown) line.erase(line.find(" field"), 6);
        EXPECT_EQ(c.Shown, shown);
        EXPECT_TRUE(result.Local().ProjectionFixed);
    }
}

TEST_F(AOMaterialise, HiddenAndUnreadableLinksAreRefused) {
    TQUVVariant value;
    auto leaf = Leaf("N");
    ExpectEngineError([&] { leaf->GetFieldValue(value, 0, false); }, 10310,
                      "Cannot access hidden field: table name = N, field name = i, display name = , FieldNo = 0");
    ExpectEngineError([&] { leaf->GetFieldValue(value, 1, true); }, 10307,
                      "Invalid field number - FieldNo = 1, FieldCount = 1");
    // After materialising, a column the join did not keep has no value.
    TQUVFields left;
    TQUVFields right;
    left.Add("D", "a");
    right.Add("N", "i");
    TQUVAOJoin join(Leaf("D"), Leaf("N"), QUVJoinInner, false, &left, &right, nullptr);
    Select(join, Items("N.i"));
    join.Open(true, nullptr, nullptr);
    ExpectEngineError([&] { join.GetFieldValue(value, 1, true); }, 10309,
                      "Invalid field link: table name = , FieldNo = 1");
    join.First();
    join.GetFieldValue(value, 2, false);
    EXPECT_EQ(1, value.GetAsInteger());
}

TEST(AOSortLists, SplitAndJoin) {
    std::vector<std::string> fields;
    std::vector<std::string> directions;
    std::vector<std::string> cases;
    QUVMakeSortLists(" a; b ;c;", "B", "c;a", fields, directions, cases);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), fields);
    EXPECT_EQ((std::vector<std::string>{"ASC", "DESC", "ASC"}), directions);
    EXPECT_EQ((std::vector<std::string>{"NO_CASE", "CASE", "NO_CASE"}), cases);
    std::string fieldsText;
    std::string descText;
    std::string noCaseText;
    QUVJoinSortLists(fields, directions, cases, fieldsText, descText, noCaseText);
    EXPECT_EQ("A;B;C", fieldsText);
    EXPECT_EQ("B", descText);
    EXPECT_EQ("A;C", noCaseText);
}

// ---- table locks ---------------------------------------------------------------------------------

class AOLeafLocks : public TAlgebraFixture {
protected:
    AOLeafLocks() {
        Shared.MultiUser = true;
        Shared.Open();
        MakeTable("Shared", "L", {{"k", adtInteger}}, {{1}});
        Other.MultiUser = true;
        Other.DatabaseName = "Other";
        Other.DatabaseFileName = Path;
        Other.SessionName = "Other";
        Other.SetConnected(true);
        Holder.Open();
    }
    ~AOLeafLocks() override { Holder.CloseTable(); }

    std::int32_t Sleeps() const { return static_cast<std::int32_t>(Clock.Sleeps.size()); }

    TFakeClock Clock;
    std::string Path = CreateDatabaseFile("shared.quv");
    TQUVDatabase& Shared = NewDatabase("Shared", Path);
    TQUVLocalSession Other;
    TTestLocalCursor Holder{Other, "L"};
};

TEST_F(AOLeafLocks, ALeafWaitsBrieflyForItsReadLock) {
    auto leaf = Leaf("L", "", "Shared");
    EXPECT_TRUE(leaf->OpenDataSets());
    ASSERT_TRUE(Holder.LockTable(QUVLockWrite, QUVLockOneTry));
    Clock.Sleeps.clear();
    EXPECT_FALSE(leaf->LockTables());
    EXPECT_FALSE(leaf->TablesLocked);
    ASSERT_EQ(QUVLeafLockWait.Tries, Sleeps()) << "two tries, each followed by a pause";
    for (const std::int32_t ms : Clock.Sleeps) {
        EXPECT_GE(ms, QUVLeafLockWait.DelayMs / 2);
        EXPECT_LT(ms, QUVLeafLockWait.DelayMs);
    }
    ASSERT_TRUE(Holder.UnlockTable(QUVLockWrite, false));

    EXPECT_TRUE(leaf->LockTables());
    EXPECT_TRUE(leaf->TablesLocked);
    EXPECT_FALSE(Holder.LockTable(QUVLockWrite, QUVLockOneTry)) << "the leaf's read lock holds writers off";
    EXPECT_TRUE(leaf->UnlockTables());
    EXPECT_FALSE(leaf->TablesLocked);
    ASSERT_TRUE(Holder.LockTable(QUVLockWrite, QUVLockOneTry));
    ASSERT_TRUE(Holder.UnlockTable(QUVLockWrite, false));

    // A leaf that goes while it holds its lock releases it.
    ASSERT_TRUE(leaf->LockTables());
    leaf.reset();
    EXPECT_TRUE(Holder.LockTable(QUVLockWrite, QUVLockOneTry));
    Holder.UnlockTable(QUVLockWrite, false);
}

} // namespace
