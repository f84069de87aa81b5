// INSERT with VALUES and with a query.
#include <cstring>
#include <functional>
#include <set>

#include "DateTime.h"
#include "HelperProcess.h"
#include "QUVTableLockManager.h"
#include "StatementSupport.h"

namespace {

class SQLInsert : public TStatementFixture {
protected:
    void MakeTarget() { Exec("CREATE TABLE t (id AUTOINC, a INTEGER, b VARCHAR(10), c VARCHAR(10) DEFAULT 'dflt')"); }
    // One run of a prepared INSERT INTO t (a, b) VALUES (:a, :b): a and "r<a>".
    static void RunInsert(TQUVQuery& insert, std::int32_t a) {
        insert.ParamByName("a").SetAsInteger(a);
        insert.ParamByName("b").SetAsString("r" + std::to_string(a));
        insert.ExecSQL();
        EXPECT_EQ(1, insert.RowsAffected());
    }
    // Runs the query: "" when it runs, else its error's text.
    static std::string Failure(TQUVQuery& query) {
        try {
            query.ExecSQL();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Opens "DB" again as a single-user program does (a prepared INSERT may keep its target).
    void ReopenExclusive() {
        Db.Close();
        Db.Exclusive = true;
        Db.Open();
    }
    // Opens "DB" multi-user again, with the other process holding a cursor on t.
    void ShareTableWith(THelperProcess& helper) {
        Db.Close();
        Db.MultiUser = true;
        Db.Open();
        ASSERT_EQ(0u, helper.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
        ASSERT_EQ("ok", helper.Call("topen t"));
    }
};

TEST_F(SQLInsert, ValuesRowsByColumnListOrByPosition) {
    MakeTarget();
    EXPECT_EQ(2, Exec("INSERT INTO t (b, a) VALUES ('x', 1), ('y', 2)"));
    EXPECT_EQ(1, Exec("INSERT INTO t VALUES (10, 3, 'z', 'own')")) << "an explicit AUTOINC value is taken";
    EXPECT_EQ(1, Exec("INSERT INTO t (a) VALUES (4)"));
    EXPECT_EQ((std::vector<std::string>{"1|1|x|dflt", "2|2|y|dflt", "10|3|z|own", "11|4|NULL|dflt"}),
              Select("SELECT id, a, b, c FROM t ORDER BY a"));
}

TEST_F(SQLInsert, EveryRowMustMatchTheColumnListBeforeAnythingIsWritten) {
    MakeTarget();
    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {"INSERT INTO t (a, b) VALUES (1)", 20259,
         "Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, column 29"},
        {"INSERT INTO t (a, b) VALUES (1, 'x'), (2)", 20259,
         "Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, column 39"},
        {"INSERT INTO t (a) VALUES (1) x", 20260,
         "End of SQL command expected, but 'x' found at line 1, column 30"},
        {"INSERT t (a) VALUES (1)", 30206, "Token 'INTO' expected, but 't' found at line 1, column 8"},
        {"INSERT INTO t (a VALUES (1))", 30212, "')' or ',' symbol expected, but 'VALUES' found at line 1, column 18"},
        {"INSERT INTO t (a) VALUES 1", 30214, "'(' symbol expected, but '1' found at line 1, column 26"},
        {"INSERT INTO t (a) VALUES (1 2)", 30357, "Error parsing parameter '2' at line 1, column 29"},
        {"INSERT INTO t (a) VALUES (,)", 30357, "Error parsing parameter ',' at line 1, column 27"},
        {"INSERT INTO t (SELECT a FROM t WHERE a = 1 2)", 20256, "Missing symbol ')' at line 1, column 44"},
        {"INSERT INTO 'other.quv'.t VALUES (1)", 30550,
         "Cannot open database file 'other.quv' named in SQL text: database files are not allowed for this query"},
        {"INSERT INTO t VALUES (1, 2, 'x', 'y', 5)", 30552,
         "Cannot insert a row of 5 values into table 't': 4 fields to write"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        EXPECT_EQ(std::string(c.Message) + " - Native error: " + std::to_string(c.Code), LastError);
    }
    EXPECT_TRUE(Select("SELECT * FROM t").empty());
}

TEST_F(SQLInsert, AFailingRowKeepsTheRowsBeforeIt) {
    Exec("CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(10))");
    EXPECT_EQ(-1, ErrorCode("INSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y'), (NULL, 'z'), (4, 'w')"));
    EXPECT_EQ("Field 'a' must have a value", LastError);
    EXPECT_EQ((std::vector<std::string>{"1|x", "2|y"}), Select("SELECT a, b FROM t ORDER BY a"));
}

// A row whose key is taken, on the primary key or a unique index, fails with
// that key's error wherever it stands among the statement's rows or a
// prepared statement's runs: the rows before it stay, and a transaction
// rolled back leaves the table as it was.
TEST_F(SQLInsert, ARowWithATakenKeyFailsWhereverItStands) {
    Exec("CREATE TABLE k (a INTEGER, b INTEGER, c VARCHAR(10), PRIMARY KEY (a), UNIQUE INDEX (b))");
    Exec("INSERT INTO k (a, b, c) VALUES (1, 10, 'one'), (2, 20, 'two')");
    const std::vector<std::string> before = Select("SELECT a, b, c FROM k ORDER BY a");
    struct TRow {
        std::int32_t A, B;
        std::string C;
        std::string Text() const { return std::to_string(A) + "|" + std::to_string(B) + "|" + C; }
    };
    const std::vector<TRow> fresh = {{3, 30, "c3"}, {4, 40, "c4"}, {5, 50, "c5"}};
    const std::string primary = "Quvarion Engine Error # -8 Primary Key constraint 'C_PK$a' violated. Duplicate "
                                "found. - Native error: 30319";
    const std::string unique = "Quvarion Engine Error # -8 Constraint unique 'C_Unique$b' violated. Duplicate "
                               "found. - Native error: 30320";
    const std::pair<TRow, std::string> taken[] = {
        {{2, 99, "x"}, primary},
        {{9, 20, "x"}, unique},
        {{3, 60, "x"}, primary},  // a key written earlier by the same statement
    };
    std::unique_ptr<TQUVQuery> prepared = NewQuery("INSERT INTO k (a, b, c) VALUES (:a, :b, :c)");
    prepared->Prepare();
    for (const auto& [row, takenError] : taken)
        for (std::size_t at = row.A == 3 ? 1 : 0; at < fresh.size(); ++at)
            for (const bool prepare : {false, true})
                for (const bool transaction : {false, true}) {
                    SCOPED_TRACE(row.Text() + " at " + std::to_string(at) + (prepare ? " prepared" : "") +
                                 (transaction ? " in a transaction" : ""));
                    std::vector<TRow> rows(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(at));
                    rows.push_back(row);
                    if (transaction) Db.StartTransaction();
                    std::string error;
                    if (prepare) {
                        for (const TRow& r : rows) {
                            prepared->ParamByName("a").SetAsInteger(r.A);
                            prepared->ParamByName("b").SetAsInteger(r.B);
                            prepared->ParamByName("c").SetAsString(r.C);
                            error = Failure(*prepared);
                        }
                    } else {
                        std::string sql = "INSERT INTO k (a, b, c) VALUES ";
                        for (std::size_t i = 0; i < rows.size(); ++i)
                            sql += (i ? ", (" : "(") + std::to_string(rows[i].A) + ", " + std::to_string(rows[i].B) +
                                   ", '" + rows[i].C + "')";
                        EXPECT_EQ(-1, ErrorCode(sql));
                        error = LastError;
                    }
                    EXPECT_EQ(takenError, error);
                    std::vector<std::string> expected = before;
                    for (std::size_t i = 0; i + 1 < rows.size(); ++i) expected.push_back(rows[i].Text());
                    EXPECT_EQ(expected, Select("SELECT a, b, c FROM k ORDER BY a"));
                    if (transaction) Db.Rollback();
                    else Exec("DELETE FROM k WHERE a > 2");
                    EXPECT_EQ(before, Select("SELECT a, b, c FROM k ORDER BY a"));
                }
}

TEST_F(SQLInsert, EveryFieldTypeFromLiteralsAndFromParameters) {
    Exec("CREATE TABLE v (s CHAR(5), vs VARCHAR(20), i INTEGER, si SMALLINT, li LARGEINT, f FLOAT, "
         "l LOGICAL, d DATE, tm TIME, ts TIMESTAMP, m MEMO, fm FORMATTEDMEMO, bl BLOB, g GRAPHIC)");
    Exec("INSERT INTO v VALUES ('ab', 'text', 7, -3, 9000000000, 1.5, True, '25/12/2024', '10:30:00', "
         "'25/12/2024 10:30:00', 'memo', 'formatted', 'bytes', 'pic')");
    Exec("INSERT INTO v (i, l, d) VALUES (1, -1, '1/02/2023'), (2, 0, NULL), (3, False, '31/01/2024')");

    std::unique_ptr<TQUVQuery> query = NewQuery(
        "INSERT INTO v (s, vs, i, si, li, f, l, d, m, bl) VALUES (:s, :vs, :i, :si, :li, :f, :l, :d, :m, :bl)");
    query->ParamByName("s").SetAsString("pq");
    query->ParamByName("vs").SetAsString("param");
    query->ParamByName("i").SetAsInteger(8);
    query->ParamByName("si").SetAsSmallInt(-4);
    query->ParamByName("li").SetAsLargeInt(-9000000000);
    query->ParamByName("f").SetAsFloat(2.25);
    query->ParamByName("l").SetAsBoolean(true);
    query->ParamByName("d").SetAsDate(rtl::EncodeDate(2024, 2, 29));
    query->ParamByName("m").SetAsString("long text");
    query->ParamByName("bl").SetAsBlob(rtl::VariantBytes{1, 2, 3});
    query->ExecSQL();
    EXPECT_EQ(1, query->RowsAffected());

    EXPECT_EQ((std::vector<std::string>{
                  "NULL|NULL|1|NULL|NULL|NULL|True|1/02/2023|NULL|NULL|NULL|NULL|NULL",
                  "NULL|NULL|2|NULL|NULL|NULL|False|NULL|NULL|NULL|NULL|NULL|NULL",
                  "NULL|NULL|3|NULL|NULL|NULL|False|31/01/2024|NULL|NULL|NULL|NULL|NULL",
                  "ab|text|7|-3|9000000000|1.5|True|25/12/2024|10:30:00 AM|memo|formatted|bytes|pic",
                  "pq|param|8|-4|-9000000000|2.25|True|29/02/2024|NULL|long text|NULL|\x01\x02\x03|NULL",
              }),
              Select("SELECT s, vs, i, si, li, f, l, d, tm, m, fm, bl, g FROM v ORDER BY i"));
    EXPECT_EQ((std::vector<std::string>{"25/12/2024 10:30:00 AM"}), Select("SELECT ts FROM v WHERE i = 7"));
}

TEST_F(SQLInsert, QueryRowsAreCopiedByPosition) {
    MakeStaff();
    Exec("CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
         "CHAR(255), UserDocsText FORMATTEDMEMO)");
    EXPECT_EQ(4, Exec("INSERT INTO Export (UserDocsABN, UserDocsNumber, UserDocsName) SELECT '77' AS F1, StaffID AS "
                      "F2, StaffSurname AS F3 FROM Staff WHERE StaffABN = '1'"));
    EXPECT_EQ(1, Exec("INSERT INTO Export (UserDocsName, UserDocsNumber) (SELECT StaffFirstName, 9 FROM Staff WHERE "
                      "StaffID = 5)"));
    EXPECT_EQ((std::vector<std::string>{"1|77|1|Smith|NULL", "2|77|2|Jones|NULL", "3|77|3|Brown|NULL", "4|77|4|Adams|NULL",
                                        "5|NULL|9|Eve|NULL"}),
              Select("SELECT * FROM Export ORDER BY UserDocsID"));
    // A table copied into itself sees itself as it was.
    EXPECT_EQ(5, Exec("INSERT INTO Export SELECT * FROM Export"));
    EXPECT_EQ(10u, Select("SELECT * FROM Export").size());

    // The program's order table in "MEMORY".
    Exec("CREATE TABLE MEMORY ORDERED (Name VARCHAR(20), ID INTEGER)");
    EXPECT_EQ(2, Exec("INSERT INTO MEMORY ORDERED SELECT StaffSurname, StaffID FROM Staff WHERE StaffID > 3"));
    EXPECT_EQ((std::vector<std::string>{"Adams|4", "Stone|5"}), Select("SELECT * FROM MEMORY ORDERED ORDER BY ID"));
}

TEST_F(SQLInsert, AQueryCopyThatFailsHalfWayLeavesTheTargetAsItWas) {
    MakeTable("DB", "src", {{"k"}}, {{1}, {2}, {2}, {3}});
    Exec("CREATE TABLE dst (k INTEGER, UNIQUE INDEX (k))");
    Exec("INSERT INTO dst VALUES (100)");
    EXPECT_EQ(-1, ErrorCode("INSERT INTO dst SELECT k FROM src"));
    EXPECT_NE(std::string::npos, LastError.find("Constraint unique 'C_Unique$k' violated")) << LastError;
    EXPECT_EQ((std::vector<std::string>{"100"}), Select("SELECT k FROM dst"));
    EXPECT_EQ(3, Exec("INSERT INTO dst SELECT k FROM src WHERE k <> 2 OR k IS NULL UNION SELECT 2 FROM src"));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "100"}), Select("SELECT k FROM dst ORDER BY k"));
}

TEST_F(SQLInsert, AQueryThatAllowsDatabaseFilesWritesIntoAnotherFile) {
    const std::string path = CreateDatabaseFile("other.quv");
    for (const std::string& sql : {"CREATE TABLE '" + path + "'.x (a INTEGER, b VARCHAR(5))",
                                  "INSERT INTO '" + path + "'.x VALUES (1, 'one'), (2, 'two')",
                                  "UPDATE '" + path + "'.x SET b = 'TWO' WHERE a = 2",
                                  "DELETE FROM '" + path + "'.x WHERE a = 1"}) {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        query->AllowDatabaseFiles = true;
        query->ExecSQL();
    }
    EXPECT_FALSE(TableExists("x"));
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT a, b FROM '" + path + "'.x");
    query->AllowDatabaseFiles = true;
    query->Open();
    EXPECT_EQ((std::vector<std::string>{"2|TWO"}), Rows(*query));
}

// A prepared INSERT run again inside a transaction of a database opened
// exclusively writes through the table its last run left open; another
// statement, a table component, the transaction's end and unpreparing
// close it first, and the rows are the same as ever.
TEST_F(SQLInsert, APreparedInsertKeepsItsTableOpenOnlyUntilSomethingElseUsesTheDatabase) {
    MakeTarget();
    ReopenExclusive();
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO t (a, b) VALUES (:a, :b)");
    insert->Prepare();
    const auto run = [&](std::int32_t a) { RunInsert(*insert, a); };
    run(1);
    const std::int32_t idle = Db.DataSetCount();  // outside a transaction nothing stays open
    run(2);
    EXPECT_EQ(idle, Db.DataSetCount());

    Db.StartTransaction();
    run(3);
    EXPECT_EQ(idle + 1, Db.DataSetCount()) << "the target stays open for the next run";
    run(4);
    EXPECT_EQ(idle + 1, Db.DataSetCount()) << "and is written through again";
    EXPECT_EQ((std::vector<std::string>{"1|r1", "2|r2", "3|r3", "4|r4"}), Select("SELECT a, b FROM t ORDER BY a"));
    EXPECT_EQ(idle, Db.DataSetCount()) << "another statement closes it";

    // A table component that wants the table alone finds it free.
    const auto alone = [] {
        TQUVTable table;
        table.SetDatabaseName("DB");
        table.SetTableName("t");
        table.Exclusive = true;
        table.Open();
        return table.RecordCount();
    };
    run(5);
    EXPECT_EQ(5, alone());
    run(6);
    insert->Unprepare();
    EXPECT_EQ(6, alone()) << "unpreparing closes it";
    insert->Prepare();
    run(7);
    EXPECT_EQ(idle + 1, Db.DataSetCount());
    Db.Commit(false);
    EXPECT_EQ(idle, Db.DataSetCount()) << "the transaction's end closes it";
    Db.StartTransaction();
    run(8);
    Db.Rollback();
    EXPECT_EQ(idle, Db.DataSetCount());

    // A definition changed between runs is the one the next run writes by.
    Exec("ALTER TABLE t ADD (d INTEGER DEFAULT 9)");
    Db.StartTransaction();
    run(9);
    run(10);
    Db.Commit(false);
    EXPECT_EQ((std::vector<std::string>{"1|r1", "2|r2", "3|r3", "4|r4", "5|r5", "6|r6", "7|r7", "9|r9", "10|r10"}),
              Select("SELECT a, b FROM t ORDER BY a"));
    EXPECT_EQ((std::vector<std::string>{"9|9", "10|9"}), Select("SELECT a, d FROM t WHERE a > 8 ORDER BY a"));
    Exec("DROP TABLE t");
    EXPECT_FALSE(TableExists("t"));
}

// Multi-user, a kept target holds the table's shared open lock for the
// transaction: a change of the table's structure by another process waits
// for its end, and the definitions that process changed then are the ones
// the next run writes by.
TEST_F(SQLInsert, AMultiUserPreparedInsertKeepsItsTableOpenForTheTransaction) {
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    THelperProcess helper{QUV_TEST_HELPER};
    ASSERT_NO_FATAL_FAILURE(ShareTableWith(helper));
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO t (a, b) VALUES (:a, :b)");
    insert->Prepare();
    const auto run = [&](std::int32_t a) { RunInsert(*insert, a); };
    run(1);
    const std::int32_t idle = Db.DataSetCount();
    Db.StartTransaction();
    run(2);
    run(3);
    EXPECT_EQ(idle + 1, Db.DataSetCount()) << "the target stays open for the next run";
    EXPECT_EQ("ok false", helper.Call("ttlock 6")) << "the other process cannot have the table alone";
    Db.Commit(false);
    EXPECT_EQ(idle, Db.DataSetCount()) << "the transaction's end closes it";
    EXPECT_EQ("ok 3", helper.Call("tcount"));

    ASSERT_EQ("ok true", helper.Call("ttlock 6"));
    ASSERT_EQ("ok", helper.Call("taddindex ByA a"));
    ASSERT_EQ("ok true", helper.Call("ttunlock 6"));
    Db.StartTransaction();
    run(5);
    run(4);
    Db.Commit(false);
    EXPECT_EQ((std::vector<std::string>{"4|r4"}), Select("SELECT a, b FROM t WHERE a = 4"));
    std::unique_ptr<TQUVTable> table = OpenTable("t");
    table->SetIndexName("ByA");
    std::vector<std::int32_t> byIndex;
    for (table->First(); !table->Eof(); table->Next()) byIndex.push_back(table->FieldByName("a").AsInteger());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), byIndex) << "the other process's index holds every row";
}

// Multi-user, inserts that start at the leaf the last one ended at see what
// another process changed in between: a key it added is refused as taken,
// a key it deleted is free again, and the index holds every row in order.
TEST_F(SQLInsert, AMultiUserInsertSeesTheKeysAnotherProcessChanged) {
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY PK (a))");
    const std::string taken = [&] {
        Exec("INSERT INTO t (a, b) VALUES (0, 'z')");
        const std::string failure = Failure(*NewQuery("INSERT INTO t (a, b) VALUES (0, 'z')"));
        Exec("DELETE FROM t");
        return failure;
    }();
    ASSERT_NE("", taken);
    THelperProcess helper{QUV_TEST_HELPER};
    ASSERT_NO_FATAL_FAILURE(ShareTableWith(helper));
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO t (a, b) VALUES (:a, :b)");
    insert->Prepare();
    std::set<std::int32_t> expected;
    const auto run = [&](std::int32_t a) {
        insert->ParamByName("a").SetAsInteger(a);
        insert->ParamByName("b").SetAsString("r");
        const std::string failure = Failure(*insert);
        if (failure.empty()) expected.insert(a);
        return failure;
    };
    const auto other = [&](const std::string& command, std::int32_t a) {
        ASSERT_EQ("ok 0", helper.Call(command + " " + std::to_string(a) + (command == "tinsert" ? " x" : "")));
        if (command == "tinsert") expected.insert(a);
        else expected.erase(a);
    };
    for (std::int32_t a = 1; a <= 400; ++a) ASSERT_EQ("", run(a)) << a;
    other("tinsert", 401);
    other("tinsert", 1000);
    other("tdelete", 200);
    other("tdelete", 400);
    EXPECT_EQ(taken, run(401)) << "after the last key this process wrote";
    EXPECT_EQ(taken, run(1000));
    EXPECT_EQ("", run(400));
    EXPECT_EQ("", run(200));
    Db.StartTransaction();
    for (std::int32_t a = 402; a <= 450; ++a) ASSERT_EQ("", run(a)) << a;
    Db.Commit(false);
    other("tinsert", 451);
    other("tinsert", 460);
    Db.StartTransaction();
    EXPECT_EQ(taken, run(451));
    for (std::int32_t a = 452; a <= 470; ++a) EXPECT_EQ(a == 460 ? taken : "", run(a)) << a;
    Db.Commit(false);

    std::vector<std::string> rows;
    for (const std::int32_t a : expected) rows.push_back(std::to_string(a));
    EXPECT_EQ(rows, Select("SELECT a FROM t ORDER BY a"));
    EXPECT_EQ("ok " + std::to_string(expected.size()), helper.Call("tcount"));
    std::unique_ptr<TQUVTable> table = OpenTable("t");
    table->SetIndexName("PK");
    std::vector<std::string> byIndex;
    for (table->First(); !table->Eof(); table->Next()) byIndex.push_back(std::to_string(table->FieldByName("a").AsInteger()));
    EXPECT_EQ(rows, byIndex);
}

// A prepared INSERT of parameters is parsed once, yet every run writes its
// own values: the same types again, a Null, a value of another type, another
// table named by a parameter, and table definitions changed between runs.
TEST_F(SQLInsert, APreparedInsertWritesTheValuesOfEachRun) {
    MakeTarget();
    Exec("CREATE TABLE u (a INTEGER, b VARCHAR(10))");
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO :t (a, b) VALUES (:a, :b)");
    insert->Prepare();
    const struct {
        const char* Table;
        const char* A;  // nullptr: an INTEGER Null; "'6'": the text 6
        const char* B;  // nullptr: a text Null
    } runs[] = {
        {"t", "1", "x"}, {"t", "2", "y"}, {"t", nullptr, "z"}, {"t", "4", nullptr}, {"t", "5", "v"},
        {"t", "10", "p"}, {"u", "6", "w"}, {"u", "9", "q"}, {"t", "'7'", "s"}, {"t", "8", "r"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.Table) + " " + (run.A ? run.A : "NULL") + " " + (run.B ? run.B : "NULL"));
        insert->ParamByName("t").SetAsString(run.Table);
        db::TParam& a = insert->ParamByName("a");
        db::TParam& b = insert->ParamByName("b");
        a.Clear();
        a.DataType = db::ftInteger;
        if (run.A && run.A[0] == '\'')
            a.SetAsString(std::string(run.A + 1, std::strlen(run.A) - 2));
        else if (run.A)
            a.SetAsInteger(std::stoi(run.A));
        b.Clear();
        b.DataType = db::ftString;
        if (run.B) b.SetAsString(run.B);
        insert->ExecSQL();
        EXPECT_EQ(1, insert->RowsAffected());
    }
    EXPECT_EQ((std::vector<std::string>{"NULL|z", "1|x", "2|y", "4|NULL", "5|v", "7|s", "8|r", "10|p"}),
              Select("SELECT a, b FROM t ORDER BY a"));
    EXPECT_EQ((std::vector<std::string>{"6|w", "9|q"}), Select("SELECT a, b FROM u ORDER BY a"));

    // Without a column list the values fill the fields the table has at the run.
    std::unique_ptr<TQUVQuery> byPosition = NewQuery("INSERT INTO w VALUES (:x, :y)");
    byPosition->Prepare();
    for (const char* definition : {"CREATE TABLE w (x INTEGER, y INTEGER)",
                                   "CREATE TABLE w (y INTEGER, x INTEGER, z INTEGER DEFAULT 7)"}) {
        SCOPED_TRACE(definition);
        if (TableExists("w")) Exec("DROP TABLE w");
        Exec(definition);
        byPosition->ParamByName("x").SetAsInteger(1);
        byPosition->ParamByName("y").SetAsInteger(2);
        byPosition->ExecSQL();
    }
    EXPECT_EQ((std::vector<std::string>{"2|1|7"}), Select("SELECT x, y, z FROM w"));
}

// A prepared INSERT run again after its table's structure changed acts as
// one prepared anew: the same rows, or the same error. Its target was kept
// open (with its fields) in the transaction before the change; runs follow
// in and outside transactions.
TEST_F(SQLInsert, APreparedInsertAfterAStructureChangeActsAsANewOne) {
    const struct {
        const char* Name;
        std::vector<const char*> Change;
    } cases[] = {
        {"column added", {"ALTER TABLE t ADD (c INTEGER DEFAULT 5)"}},
        {"column dropped", {"ALTER TABLE t DROP (b)"}},
        {"column renamed", {"ALTER TABLE t RENAME a TO aa"}},
        {"dropped and made anew",
         {"DROP TABLE t", "CREATE TABLE t (b VARCHAR(10), c INTEGER DEFAULT 3, a INTEGER, PRIMARY KEY PK (a))"}},
        {"made anew with the types swapped", {"DROP TABLE t", "CREATE TABLE t (a VARCHAR(10), b INTEGER)"}},
    };
    ReopenExclusive();
    const char* const text = "INSERT INTO t (a, b) VALUES (:a, :b)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> outcome[2];
        for (const bool prepared : {true, false}) {
            if (TableExists("t")) Exec("DROP TABLE t");
            Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY PK (a))");
            std::unique_ptr<TQUVQuery> insert = NewQuery(text);
            insert->Prepare();
            std::vector<std::string>& out = outcome[prepared];
            const auto run = [&](std::int32_t a) {
                if (!prepared) {
                    insert = NewQuery(text);
                    insert->Prepare();
                }
                insert->ParamByName("a").SetAsInteger(a);
                insert->ParamByName("b").SetAsString("r" + std::to_string(a));
                out.push_back(Failure(*insert));
            };
            Db.StartTransaction();
            run(1);
            run(2);
            Db.Commit(false);
            for (const char* change : c.Change) ASSERT_EQ("", Failure(*NewQuery(change))) << change;
            Db.StartTransaction();
            run(3);
            run(2);
            run(4);
            Db.Commit(false);
            run(5);
            Db.StartTransaction();
            run(6);
            Db.Commit(false);
            for (const std::string& row : Select("SELECT * FROM t")) out.push_back(row);
        }
        EXPECT_EQ(outcome[true], outcome[false]);
    }
}

// A prepared INSERT run again and again in one transaction stores every
// value as written out here: integers at both ends of their range, floats,
// texts with quotes, at and beyond the column's size and empty (Null),
// dates, Nulls, and values of another type that the column converts.
TEST_F(SQLInsert, APreparedInsertStoresEachValueAsGiven) {
    Exec("CREATE TABLE v (k INTEGER, i INTEGER, f FLOAT, s VARCHAR(6), d DATE)");
    ReopenExclusive();
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO v VALUES (:k, :i, :f, :s, :d)");
    insert->Prepare();
    const auto null = [](db::TParam& p, db::TFieldType type) {
        p.Clear();
        p.DataType = type;
    };
    const std::function<void(db::TParam& i, db::TParam& f, db::TParam& s, db::TParam& d)> runs[] = {
        [](auto& i, auto& f, auto& s, auto& d) {
            i.SetAsInteger(INT32_MIN);
            f.SetAsFloat(-2.25);
            s.SetAsString("it's");
            d.SetAsDate(rtl::EncodeDate(2024, 2, 29));
        },
        [&](auto& i, auto& f, auto& s, auto& d) {
            i.SetAsInteger(INT32_MAX);
            f.SetAsFloat(1e300);
            s.SetAsString("six'6'");
            null(d, db::ftDate);
        },
        [](auto& i, auto& f, auto& s, auto&) {
            i.SetAsInteger(0);
            f.SetAsFloat(0.1);
            s.SetAsString("seven77");
        },
        [&](auto& i, auto& f, auto& s, auto&) {
            null(i, db::ftInteger);
            null(f, db::ftFloat);
            s.SetAsString("");
        },
        [&](auto& i, auto& f, auto& s, auto&) {
            null(i, db::ftInteger);
            i.SetAsString("42");
            null(f, db::ftFloat);
            f.SetAsInteger(3);
            null(s, db::ftString);
            s.SetAsInteger(5);
        },
    };
    Db.StartTransaction();
    std::int32_t k = 0;
    for (const auto& run : runs) {
        insert->ParamByName("k").SetAsInteger(++k);
        run(insert->ParamByName("i"), insert->ParamByName("f"), insert->ParamByName("s"), insert->ParamByName("d"));
        insert->ExecSQL();
    }
    Exec("INSERT INTO v VALUES (6, -7, 1.5, 'O''Bri', '1/02/2023')");
    Db.Commit(false);
    EXPECT_EQ((std::vector<std::string>{
                  "1|-2147483648|-2.25|it's|29/02/2024",
                  "2|2147483647|1E300|six'6'|NULL",
                  "3|0|0.1|seven7|NULL",
                  "4|NULL|NULL|NULL|NULL",
                  "5|42|3|5|NULL",
                  "6|-7|1.5|O'Bri|1/02/2023",
              }),
              Select("SELECT k, i, f, s, d FROM v ORDER BY k"));
}

// Multi-user, a prepared INSERT by position whose table another process
// made anew between two transactions writes into the new fields, converting
// as they need, or fails as the statement prepared anew fails.
TEST_F(SQLInsert, APreparedInsertWritesByTheFieldsAnotherProcessMadeAnew) {
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    THelperProcess helper{QUV_TEST_HELPER};
    ASSERT_NO_FATAL_FAILURE(ShareTableWith(helper));
    const char* const text = "INSERT INTO t VALUES (:x, :y)";
    std::unique_ptr<TQUVQuery> insert = NewQuery(text);
    insert->Prepare();
    const auto run = [&](TQUVQuery& query, std::int32_t x, const std::string& y) {
        query.ParamByName("x").SetAsInteger(x);
        query.ParamByName("y").SetAsString(y);
        Db.StartTransaction();
        const std::string failure = Failure(query);
        Db.Commit(false);
        return failure;
    };
    ASSERT_EQ("", run(*insert, 1, "r1"));
    ASSERT_EQ("", run(*insert, 2, "r2"));
    ASSERT_EQ("ok", helper.Call("tclose"));
    ASSERT_EQ("ok", helper.Call("trecreate t"));
    EXPECT_EQ("", run(*insert, 3, "7"));
    const std::string refused = run(*NewQuery(text), 4, "x");
    EXPECT_NE("", refused);
    EXPECT_EQ(refused, run(*insert, 4, "x"));
    EXPECT_EQ((std::vector<std::string>{"3|7"}), Select("SELECT ID, CODE FROM t"));
}

// A prepared INSERT whose text changes to another column list of the same
// table within the transaction that keeps its target writes by the new list.
TEST_F(SQLInsert, AnInsertWhoseTextChangesWritesByItsNewColumnList) {
    MakeTarget();
    ReopenExclusive();
    std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO t (a, b) VALUES (:a, :b)");
    Db.StartTransaction();
    RunInsert(*insert, 1);
    RunInsert(*insert, 2);
    insert->SQL().SetText("INSERT INTO t (b, a) VALUES (:b, :a)");
    RunInsert(*insert, 3);
    insert->SQL().SetText("INSERT INTO t (b, c, a) VALUES (:b, :b, :a)");
    RunInsert(*insert, 4);
    Db.Commit(false);
    EXPECT_EQ((std::vector<std::string>{"1|r1|dflt", "2|r2|dflt", "3|r3|dflt", "4|r4|r4"}),
              Select("SELECT a, b, c FROM t ORDER BY a"));
}

using SQLInsertLocks = TSharedTableFixture;

TEST_F(SQLInsertLocks, AQueryCopyWaitsForTheWriteLockThenGivesUp) {
    // Another process changing the table in a transaction keeps writers out, not readers.
    ASSERT_TRUE(Holder.LockTable(QUVLockTransaction, QUVLockOneTry));
    Clock.Sleeps.clear();
    MakeTable("DB", "src", {{"k"}, {"v"}}, {{3, 30}, {4, 40}});
    EXPECT_EQ(20224, ErrorCode("INSERT INTO t SELECT k, v FROM src"));
    EXPECT_EQ("Table is locked - Native error: 20224", LastError);
    EXPECT_EQ(1125u, Clock.Sleeps.size());
    ASSERT_TRUE(Holder.UnlockTable(QUVLockTransaction, false));
    EXPECT_EQ(2, Exec("INSERT INTO t SELECT k, v FROM src"));
    EXPECT_EQ(4u, Select("SELECT * FROM t").size());
    EXPECT_TRUE(Holder.LockTable(QUVLockWrite, QUVLockOneTry)) << "the statement let its locks go";
    Holder.UnlockTable(QUVLockWrite, false);
}

} // namespace
