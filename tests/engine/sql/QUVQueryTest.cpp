// The query component: parameters, its text, preparing and running, and
// the detail query that follows its master.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "Clock.h"
#include "DataSource.h"
#include "DateTime.h"
#include "FileFaults.h"
#include "HelperProcess.h"
#include "QUVDiskPageManager.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVTable.h"
#include "QUVTableLockManager.h"
#include "SQLSupport.h"

class SQLQuery : public TSQLFixture {
protected:
    SQLQuery() {
        MakeTable("DB", "T", {{"ID"}, {"Name", adtString, 10}, {"Grp"}},
                  {{1, "a", 2}, {2, "b", 1}, {3, "c", 1}, {4, "d", Nil}});
        MakeTable("DB", "D", {{"Grp"}, {"Item", adtString, 10}}, {{1, "x"}, {1, "y"}, {2, "z"}, {Nil, "n"}});
    }

    // The prepared query run with its integer parameter `name` at `value`:
    // its rows, the query closed again.
    static std::vector<std::string> RunWith(TQUVQuery& query, const char* name, std::int32_t value) {
        query.ParamByName(name).SetAsInteger(value);
        query.Open();
        std::vector<std::string> rows = Rows(query);
        query.Close();
        return rows;
    }

    // A database component of `session` named `name` on `file`, closed.
    static TQUVDatabase* SessionDatabase(TQUVSession& session, const std::string& name, const std::string& file) {
        auto* database = new TQUVDatabase(&session);
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(file);
        return database;
    }

    // A session "Own" of `owner` with an exclusive database file of its own
    // holding T (ID AUTOINC, Name VARCHAR(10)) with rows a and b, and
    // `select` run with :v by a statement prepared once (kept) or by a new
    // one each time.
    class TOwnTable {
    public:
        TOwnTable(db::TComponent* owner, const std::string& file, const char* select, bool kept)
            : Session(new TQUVSession(owner)), select_(select), kept_(kept) {
            Session->SetSessionName("Own");
            Database = SessionDatabase(*Session, "Own", file);
            Database->Exclusive = true;
            Exec("CREATE TABLE T (ID AUTOINC, Name VARCHAR(10))");
            Exec("INSERT INTO T (Name) VALUES ('a'), ('b')");
            prepared_ = SessionQuery("Own", select);
            if (kept) prepared_->Prepare();
        }
        ~TOwnTable() {
            CloseDatabase();
            delete Session;
        }
        TOwnTable(const TOwnTable&) = delete;
        TOwnTable& operator=(const TOwnTable&) = delete;

        static void Exec(const std::string& text) { SessionQuery("Own", text)->ExecSQL(); }
        std::vector<std::string> Run(std::int32_t value) {
            if (kept_) return RunWith(*prepared_, "v", value);
            return RunWith(*SessionQuery("Own", select_), "v", value);
        }
        // The statement and the database component go; the session stays.
        void CloseDatabase() {
            prepared_.reset();
            delete std::exchange(Database, nullptr);
        }

        TQUVSession* Session;
        TQUVDatabase* Database = nullptr;

    private:
        const char* select_;
        bool kept_;
        std::unique_ptr<TQUVQuery> prepared_;
    };

    // A query with the text on the database `name` of the session of that name.
    static std::unique_ptr<TQUVQuery> SessionQuery(const std::string& name, const std::string& sql) {
        auto query = std::make_unique<TQUVQuery>();
        query->SetSessionName(name);
        query->SetDatabaseName(name);
        query->SQL().SetText(sql);
        return query;
    }

    // A step of a test that changes tables between runs: who makes it, and
    // its statements (or the other process's commands).
    enum TActor { Here, OtherSession, OtherProcess };
    struct TChange {
        TActor Actor;
        std::vector<std::string> Steps;
    };

    // The database opened again multi-user, with a helper process connected to it.
    // Staff (1 one) and Notes (1 first, 2 second), each of ID and NOTE.
    void MakeStaffAndNotes() {
        Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
        Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
        Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
        Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first'), (2, 'second')");
    }

    void ConnectHelperMultiUser(THelperProcess& helper) {
        Db.Close();
        Db.MultiUser = true;
        Db.Open();
        ASSERT_EQ(0u, helper.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    }

    // Staff, Notes and Tags, each holding row 1 noted with its table's name.
    std::vector<std::string> CreateThreeNotedTables() {
        std::vector<std::string> tables{"Staff", "Notes", "Tags"};
        for (const std::string& table : tables) {
            Exec("CREATE TABLE " + table + " (ID INTEGER, NOTE VARCHAR(20))");
            Exec("INSERT INTO " + table + " (ID, NOTE) VALUES (1, '" + table + "1')");
        }
        return tables;
    }
};

TEST_F(SQLQuery, ParametersBindByNameAndPositionWithNulls) {
    // Named: one parameter per name, however often the text uses it.
    std::unique_ptr<TQUVQuery> named = NewQuery("SELECT ID FROM T WHERE :g IS NULL OR Grp = :g OR Name = :n ORDER BY ID");
    ASSERT_EQ(2, named->Params().Count());
    const struct {
        const char* Grp;  // nullptr: a Null of type INTEGER
        const char* Name;
        std::vector<std::string> Rows;
    } cases[] = {
        {"1", "a", {"1", "2", "3"}},
        {"2", "zz", {"1"}},
        {nullptr, "zz", {"1", "2", "3", "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Grp ? c.Grp : "NULL");
        db::TParam& grp = named->ParamByName("g");
        if (c.Grp) {
            grp.SetAsInteger(std::stoi(c.Grp));
        } else {
            grp.Clear();
            grp.DataType = db::ftInteger;
        }
        named->ParamByName("N").SetAsString(c.Name);
        named->Open();
        EXPECT_EQ(c.Rows, Rows(*named));
        named->Close();
    }
    // A column compared with a Null parameter: Null is the smallest value
    // and equals Null.
    std::unique_ptr<TQUVQuery> nullEquals = NewQuery("SELECT ID FROM T WHERE Grp = :g");
    nullEquals->ParamByName("g").DataType = db::ftInteger;
    nullEquals->Open();
    EXPECT_EQ((std::vector<std::string>{"4"}), Rows(*nullEquals));

    // By position: "?" takes the parameters in their order.
    std::unique_ptr<TQUVQuery> positional = NewQuery("");
    positional->ParamCheck = false;
    positional->SQL().SetText("SELECT ID FROM T WHERE ID > ? AND Name <> ? ORDER BY ID");
    EXPECT_EQ(0, positional->Params().Count());
    positional->Params().CreateParam(db::ftInteger, "", db::TParamType::ptInput).SetAsInteger(1);
    positional->Params().CreateParam(db::ftString, "", db::TParamType::ptInput).SetAsString("c");
    positional->Open();
    EXPECT_EQ((std::vector<std::string>{"2", "4"}), Rows(*positional));
    positional->Close();
    positional->Params()[0].Clear();
    positional->Open();
    EXPECT_EQ((std::vector<std::string>{"1", "2", "4"}), Rows(*positional));
    positional->Close();
    // A marker without a parameter stops the run.
    positional->SQL().SetText("SELECT ID FROM T WHERE ID > ? AND Name <> ? AND Grp = ?");
    ExpectEngineError([&] { positional->Open(); }, 30358, "Value for parameter 'Param3' not found");

    // A colon inside quotes is text, not a parameter.
    std::unique_ptr<TQUVQuery> quoted = NewQuery("SELECT ID FROM T WHERE Name <> \":x\" AND Name <> ':y'");
    EXPECT_EQ(0, quoted->Params().Count());
    quoted->Open();
    EXPECT_EQ(4u, Rows(*quoted).size());
}

TEST_F(SQLQuery, TextChangesAndPreparing) {
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT ID FROM T WHERE Grp = :g");
    EXPECT_EQ(-1, query->RowsAffected());
    query->ParamByName("g").SetAsInteger(1);
    query->Open();
    EXPECT_TRUE(query->Prepared());
    // Preparing again, or running for effect, needs a closed query.
    ExpectEngineError([&] { query->Prepare(); }, 30141, "Cannot perform this operation on an open dataset");
    EXPECT_THROW(query->ExecSQL(), std::exception);
    EXPECT_TRUE(query->Active());

    // A new text closes and unprepares; values of names kept stay.
    query->SQL().SetText("SELECT ID FROM T WHERE Grp = :g AND ID > :min ORDER BY ID");
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->Prepared());
    ASSERT_EQ(2, query->Params().Count());
    EXPECT_EQ(1, query->ParamByName("g").AsInteger());
    EXPECT_FALSE(query->ParamByName("min").Bound);
    query->ParamByName("min").SetAsInteger(2);
    query->Open();
    EXPECT_EQ((std::vector<std::string>{"3"}), Rows(*query));
    query->Close();
    // Closed, a query opened without Prepare lets its processor go.
    EXPECT_FALSE(query->Prepared());

    // Running for effect: no result, rows affected kept after unpreparing.
    query->ExecSQL();
    EXPECT_EQ(0, query->RowsAffected());
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(0, query->RowsAffected());

    // Prepared by the caller, the query stays prepared across runs; a failed
    // run for effect lets its own usage go and no more.
    query->Prepare();
    query->ExecSQL();
    EXPECT_TRUE(query->Prepared());
    query->Unprepare();
    query->SQL().SetText("SELECT Nope FROM T");
    ExpectEngineError([&] { query->ExecSQL(); }, 10305, "Cannot find field Nope");
    EXPECT_FALSE(query->Prepared());
    query->Prepare();
    EXPECT_THROW(query->ExecSQL(), EQUVException);
    EXPECT_TRUE(query->Prepared());

    // No lines at all; one empty line (a text of one line break).
    for (const std::int32_t code : {20034, 30142}) {
        SCOPED_TRACE(code);
        std::unique_ptr<TQUVQuery> bad = NewQuery("");
        if (code == 30142) bad->SQL().Add("");
        ExpectEngineError([&] { bad->Open(); }, code, "No SQL statement available");
        ExpectEngineError([&] { bad->ExecSQL(); }, code, "No SQL statement available");
        EXPECT_FALSE(bad->Prepared());
    }
}

// A prepared read-only SELECT over one table runs again on the operator
// tree its last run built (the same statement object), with each run's
// values, and is parsed again (a statement of its own) where a value cannot
// simply take its place or the table's fields changed; its rows are always
// those a fresh statement gives.
TEST_F(SQLQuery, APreparedSelectRunsAgainOnItsTreeUntilItsValuesOrItsTableSayOtherwise) {
    const auto runs = [&](TQUVQuery& query, const std::function<void()>& setValues) {
        setValues();
        query.Open();
        std::vector<std::string> rows = Rows(query);
        query.Close();
        return std::pair{query.Processor()->CommandsBuilt(), rows};
    };
    using TRows = std::vector<std::string>;
    std::unique_ptr<TQUVQuery> byGroup =
        NewQuery("SELECT DISTINCT Name, Grp FROM T WHERE Grp = :g OR ID = :id ORDER BY Name DESC");
    byGroup->Prepare();
    db::TParam& g = byGroup->ParamByName("g");
    db::TParam& id = byGroup->ParamByName("id");
    const auto [first, rows1] = runs(*byGroup, [&] { g.SetAsInteger(1), id.SetAsInteger(0); });
    EXPECT_EQ((TRows{"c|1", "b|1"}), rows1);
    const auto [second, rows2] = runs(*byGroup, [&] { g.SetAsInteger(2), id.SetAsInteger(4); });
    EXPECT_EQ((TRows{"d|NULL", "a|2"}), rows2);
    EXPECT_EQ(first, second) << "the same statement ran again";
    Exec("INSERT INTO T (ID, Name, Grp) VALUES (5, 'e', 2)");
    const auto [third, rows3] = runs(*byGroup, [&] { g.SetAsInteger(2), id.SetAsInteger(0); });
    EXPECT_EQ((TRows{"e|2", "a|2"}), rows3) << "rows written between runs are read";
    EXPECT_EQ(first, third);
    // A value of another type or a Null: parsed again.
    const auto [other, rows4] = runs(*byGroup, [&] { g.SetAsString("1"), id.SetAsInteger(0); });
    EXPECT_EQ((TRows{"c|1", "b|1"}), rows4);
    EXPECT_NE(third, other);
    const auto [nulled, rows5] = runs(*byGroup, [&] {
        g.Clear();
        g.DataType = db::ftInteger;
    });
    EXPECT_EQ((TRows{"d|NULL"}), rows5) << "Null is the smallest value and equals Null";

    // A LIKE pattern a parameter gives is read by its text: a new text is parsed again.
    std::unique_ptr<TQUVQuery> like = NewQuery("SELECT ID FROM T WHERE Name LIKE :p ORDER BY ID");
    like->Prepare();
    db::TParam& p = like->ParamByName("p");
    const auto [prefix, prefixRows] = runs(*like, [&] { p.SetAsString("c%"); });
    EXPECT_EQ((TRows{"3"}), prefixRows);
    const auto [anywhere, anywhereRows] = runs(*like, [&] { p.SetAsString("%e"); });
    EXPECT_EQ((TRows{"5"}), anywhereRows);
    EXPECT_NE(prefix, anywhere);

    // The table's fields change between runs: "*" reads the new ones.
    std::unique_ptr<TQUVQuery> all = NewQuery("SELECT * FROM T WHERE ID = :id");
    all->Prepare();
    db::TParam& key = all->ParamByName("id");
    const auto [before, beforeRows] = runs(*all, [&] { key.SetAsInteger(1); });
    EXPECT_EQ((TRows{"1|a|2"}), beforeRows);
    Exec("ALTER TABLE T ADD (Extra INTEGER DEFAULT 7)");
    const auto [altered, alteredRows] = runs(*all, [&] { key.SetAsInteger(1); });
    EXPECT_EQ((TRows{"1|a|2|7"}), alteredRows);
    EXPECT_NE(before, altered);
    Exec("DROP TABLE T");
    MakeTable("DB", "T", {{"ID"}, {"Code"}}, {{1, 11}, {2, 22}});
    const auto [remade, remadeRows] = runs(*all, [&] { key.SetAsInteger(2); });
    EXPECT_EQ((TRows{"2|22"}), remadeRows);
    // An index made between runs leaves the fields as they were: the tree runs on.
    Exec("CREATE INDEX ByCode ON T (Code)");
    const auto [indexed, indexedRows] = runs(*all, [&] { key.SetAsInteger(1); });
    EXPECT_EQ((TRows{"1|11"}), indexedRows);
    EXPECT_EQ(remade, indexed);
    // A table gone: the run fails as a fresh statement would, and the next
    // run after the table is back is parsed again.
    Exec("DROP TABLE T");
    EXPECT_THROW(runs(*all, [&] { key.SetAsInteger(1); }), EQUVException);
    MakeTable("DB", "T", {{"ID"}, {"Code"}}, {{1, 11}});
    EXPECT_EQ((TRows{"1|11"}), runs(*all, [&] { key.SetAsInteger(1); }).second);
}

// Multi-user, another process changes the table between the runs of a
// prepared SELECT: its rows, its emptying and its making anew with other
// fields are all seen, and the table is never held between runs (the other
// process has it alone whenever it asks).
TEST_F(SQLQuery, APreparedSelectSeesWhatAnotherProcessDidBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT * FROM Staff WHERE ID >= :low ORDER BY ID");
    query->Prepare();
    const auto run = [&] { return RunWith(*query, "low", 1); };
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"1|one"}), run());
    const std::uint64_t kept = query->Processor()->CommandsBuilt();
    ASSERT_EQ("ok", helper.Call("topen Staff"));
    ASSERT_EQ("ok true", helper.Call("ttlock 6")) << "nothing holds the table between runs";
    ASSERT_EQ("ok true", helper.Call("ttunlock 6"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 2 two"));
    EXPECT_EQ((TRows{"1|one", "2|two"}), run());
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt());
    ASSERT_EQ("ok", helper.Call("tclose"));
    ASSERT_EQ("ok", helper.Call("tempty Staff"));
    EXPECT_EQ(TRows{}, run());
    ASSERT_EQ("ok", helper.Call("trecreate Staff"));
    ASSERT_EQ("ok", helper.Call("topen Staff"));
    EXPECT_EQ((TRows{}), run());
    EXPECT_NE(kept, query->Processor()->CommandsBuilt()) << "other fields: parsed again";
    EXPECT_EQ((std::vector<std::string>{"ID", "CODE"}), [&] {
        query->Open();
        std::vector<std::string> names = Names(*query);
        query->Close();
        return names;
    }());
}

// Multi-user, a prepared point SELECT runs again after each kind of commit
// another process makes between the runs, and after a statement of its own
// process that failed: every run reads what the file holds. The runs find the
// idle table unchanged by the file's change counter, so each step here moves
// that counter through another path (records, emptying, indexes, the table
// list) or leaves it where it was (the failed insert).
TEST_F(SQLQuery, APreparedPointSelectSeesEveryChangeBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20), UNIQUE INDEX (NOTE))");
    Exec("CREATE INDEX ById ON Staff (ID)");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT * FROM Staff WHERE ID = :id");
    query->Prepare();
    using TRows = std::vector<std::string>;
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, each answered "ok..."
        const char* Own;                 // a statement of this process, or nullptr
        const char* OwnError;            // what its failure says, nullptr when it runs
        std::map<std::int32_t, TRows> Runs;  // key -> the rows of the run with it
    } steps[] = {
        {"first runs", {}, nullptr, nullptr, {{1, {"1|one"}}, {2, {}}}},
        {"insert", {"topen Staff", "tinsert 2 two"}, nullptr, nullptr, {{2, {"2|two"}}, {1, {"1|one"}}}},
        {"update the row read", {"tedit 1", "tpost uno"}, nullptr, nullptr, {{1, {"1|uno"}}}},
        {"delete it", {"tdelete 1"}, nullptr, nullptr, {{1, {}}, {2, {"2|two"}}}},
        {"empty and refill", {"tclose", "tempty Staff", "topen Staff", "tinsert 1 again"}, nullptr, nullptr,
         {{1, {"1|again"}}, {2, {}}}},
        {"the key's index dropped, another added",
         {"ttlock 6", "tdropindex ById", "taddindex ByNote NOTE", "ttunlock 6", "tinsert 3 three", "tinsert 2 deux"},
         nullptr, nullptr, {{3, {"3|three"}}, {2, {"2|deux"}}, {1, {"1|again"}}}},
        {"an insert here refused by the unique key", {}, "INSERT INTO Staff (ID, NOTE) VALUES (4, 'three')",
         "Constraint unique 'C_Unique$NOTE' violated", {{4, {}}, {3, {"3|three"}}}},
        {"an insert here", {}, "INSERT INTO Staff (ID, NOTE) VALUES (4, 'four')", nullptr, {{4, {"4|four"}}}},
        // The helper writes its text's bytes into the integer CODE: "0" is 48.
        {"dropped and made anew", {"tclose", "trecreate Staff", "topen Staff", "tinsert 4 0"}, nullptr, nullptr,
         {{4, {"4|48"}}, {1, {}}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        if (step.Own) {
            std::string failure;
            try {
                Exec(step.Own);
            } catch (const EQUVEngineError& e) {
                failure = e.Message;
            }
            if (step.OwnError) EXPECT_NE(std::string::npos, failure.find(step.OwnError)) << failure;
            else EXPECT_EQ("", failure);
        }
        for (const auto& [key, rows] : step.Runs) EXPECT_EQ(rows, RunWith(*query, "id", key)) << key;
    }
    EXPECT_EQ("ok 1", helper.Call("tcount"));
}

TEST_F(SQLQuery, APreparedPointSelectGivesAFreshStatementsRowsForParametersOfEveryType) {
    // Each run keys the index with the value it is given, converted for the
    // key when it is not of the column's type; a run that fails leaves
    // nothing for the next. A fresh statement with the same value says what
    // each run must give.
    Exec("CREATE INDEX ById ON T (ID)");
    Exec("CREATE INDEX ByGrp ON T (Grp)");
    using TSet = std::function<void(db::TParam&)>;
    const struct {
        const char* Value;
        TSet Set;
    } values[] = {
        {"integer 2", [](db::TParam& p) { p.SetAsInteger(2); }},
        {"float 3.0", [](db::TParam& p) { p.SetAsFloat(3.0); }},
        {"float 2.5", [](db::TParam& p) { p.SetAsFloat(2.5); }},
        {"large 1", [](db::TParam& p) { p.SetAsLargeInt(1); }},
        {"small 4", [](db::TParam& p) { p.SetAsSmallInt(4); }},
        {"text 3", [](db::TParam& p) { p.SetAsString("3"); }},
        {"text x", [](db::TParam& p) { p.SetAsString("x"); }},
        {"Null", [](db::TParam& p) { p.Clear(); }},
        {"large beyond integers", [](db::TParam& p) { p.SetAsLargeInt(std::int64_t{1} << 40); }},
        {"integer 1", [](db::TParam& p) { p.SetAsInteger(1); }},
    };
    // Rows, or the failure's message.
    auto outcome = [](TQUVQuery& query, const TSet& set) {
        set(query.ParamByName("v"));
        std::vector<std::string> rows;
        try {
            query.Open();
            rows = Rows(query);
        } catch (const std::exception& e) {
            rows = {std::string("failed: ") + e.what()};
        }
        query.Close();
        return rows;
    };
    for (const char* select : {"SELECT * FROM T WHERE ID = :v", "SELECT ID, Name FROM T WHERE Grp = :v AND ID >= 2"}) {
        SCOPED_TRACE(select);
        std::unique_ptr<TQUVQuery> prepared = NewQuery(select);
        prepared->Prepare();
        for (int round = 0; round < 2; ++round)
            for (const auto& value : values) {
                SCOPED_TRACE(value.Value);
                std::unique_ptr<TQUVQuery> fresh = NewQuery(select);
                EXPECT_EQ(outcome(*fresh, value.Set), outcome(*prepared, value.Set));
            }
    }
}

// Multi-user, another process commits rows, renames, alters, drops and
// makes anew the table of kept statements (a point SELECT and a join)
// between their runs. A run reopens its idle table under the read lock
// alone while the file's change counter says nothing was committed since the
// last run; after any commit it compares the table with the file again,
// so each run reads the table as it is now or fails as a new statement does.
TEST_F(SQLQuery, KeptStatementsSeeTheirTableRenamedDroppedOrMadeAnewByAnotherProcess) {
    MakeStaffAndNotes();
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const std::vector<std::string> texts{"SELECT * FROM Staff WHERE ID = :id",
                                         "SELECT s.ID, n.NOTE FROM Staff s, Notes n WHERE s.ID = n.ID AND s.ID = :id"};
    std::vector<std::unique_ptr<TQUVQuery>> kept;
    for (const std::string& text : texts) {
        kept.push_back(NewQuery(text));
        kept.back()->Prepare();
    }
    using TRows = std::vector<std::string>;
    // The rows of a run with the key, or the message of its failure.
    const auto outcome = [](TQUVQuery& query, std::int32_t id) -> TRows {
        try {
            return RunWith(query, "id", id);
        } catch (const EQUVException& e) {
            query.Close();
            return {"error: " + e.Message};
        }
    };
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, each answered "ok..."
        std::int32_t Key;
        TRows Point, Join;  // the kept statements' rows; empty when they fail
    } steps[] = {
        {"unchanged", {}, 1, {"1|one"}, {"1|first"}},
        {"a row committed", {"topen Staff", "tinsert 2 two", "tclose"}, 2, {"2|two"}, {"2|second"}},
        {"renamed", {"trename Staff Crew"}, 1, {}, {}},
        {"renamed back", {"trename Crew Staff"}, 2, {"2|two"}, {"2|second"}},
        {"an index added", {"topen Staff", "taddindex ByNote NOTE", "tclose"}, 1, {"1|one"}, {"1|first"}},
        {"made anew with other fields", {"trecreate Staff", "topen Staff", "tinsert 2 0", "tclose"}, 2, {"2|48"},
         {"2|second"}},
        {"dropped", {"tdrop Staff"}, 2, {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        for (std::size_t q = 0; q < texts.size(); ++q) {
            const TRows& rows = q == 0 ? step.Point : step.Join;
            const TRows seen = outcome(*kept[q], step.Key);
            if (!rows.empty()) {
                EXPECT_EQ(rows, seen) << texts[q];
                continue;
            }
            // A failure is the one a new statement meets.
            const TRows fresh = outcome(*NewQuery(texts[q]), step.Key);
            ASSERT_EQ(1u, fresh.size()) << texts[q];
            EXPECT_EQ(0u, fresh[0].rfind("error: ", 0)) << texts[q] << ": " << fresh[0];
            EXPECT_EQ(fresh, seen) << texts[q];
        }
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user, a join of three tables, kept and new: their read positions
// are taken before any of them opens, and one probe of the tables lock and
// one read of the file's change counter after the last vouch for all.
// Another process commits rows to, renames, adds an index to, makes anew and
// drops one table after another between runs; each run reads the tables as
// they are now, or fails as it does with no table held idle (the database
// opened again).
TEST_F(SQLQuery, JoinsSeeEachOfTheirIdleTablesChangedByAnotherProcess) {
    MakeStaffAndNotes();
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (2, 'two')");
    Exec("CREATE TABLE Tags (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Tags (ID, NOTE) VALUES (1, 'red'), (2, 'blue')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const std::string join =
        "SELECT s.ID, n.NOTE, t.NOTE FROM Staff s, Notes n, Tags t WHERE s.ID = n.ID AND n.ID = t.ID AND s.ID >= ";
    std::unique_ptr<TQUVQuery> kept = NewQuery(join + ":id");
    kept->Prepare();
    using TRows = std::vector<std::string>;
    const auto runs = [&] {
        TRows keptRows;
        try {
            keptRows = Sorted(RunWith(*kept, "id", 1));
        } catch (const EQUVException& e) {
            kept->Close();
            keptRows = {e.Message};
        }
        return std::pair<TRows, TRows>(keptRows, Sorted(Outcome(join + "1")));
    };
    const TRows three{"1|again|red", "1|first|red", "2|second|blue", "2|second|green"};
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, each answered "ok..."
        TRows Rows;                      // empty when the statements fail
    } steps[] = {
        {"unchanged", {}, {"1|first|red", "2|second|blue"}},
        {"a row committed to the last table",
         {"topen Tags", "tinsert 2 green", "tclose"},
         {"1|first|red", "2|second|blue", "2|second|green"}},
        {"a row committed to the middle table", {"topen Notes", "tinsert 1 again", "tclose"}, three},
        {"the middle table renamed", {"trename Notes Memo"}, {}},
        {"renamed back", {"trename Memo Notes"}, three},
        {"an index added to the first table", {"topen Staff", "taddindex ByNote NOTE", "tclose"}, three},
        {"the last table made anew with other fields", {"trecreate Tags"}, {}},
        {"the last table dropped", {"tdrop Tags"}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        runs();
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        const auto [keptRows, newRows] = runs();
        if (!step.Rows.empty()) {
            EXPECT_EQ(step.Rows, keptRows);
            EXPECT_EQ(step.Rows, newRows);
            continue;
        }
        // A failure is the one a statement meets with no table idle.
        Db.Close();
        Db.Open();
        const TRows fresh = Outcome(join + "1");
        ASSERT_EQ(1u, fresh.size());
        EXPECT_EQ(fresh, keptRows);
        EXPECT_EQ(fresh, newRows);
        kept = NewQuery(join + ":id");
        kept->Prepare();
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user, joins whose read positions were taken ahead of their opens
// fail, new (a column no table has, found once the tables are open) and kept
// (a table made anew with other fields between runs): none of their tables
// stays read-locked, so another process may write each at once.
TEST_F(SQLQuery, AFailedJoinHoldsNoReadPositionTakenAhead) {
    MakeStaffAndNotes();
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const std::string join = "SELECT s.ID, n.NOTE FROM Staff s, Notes n WHERE s.ID = n.ID AND s.ID >= ";
    const auto writable = [&](const char* step) {
        for (const char* table : {"Staff", "Notes"}) {
            ASSERT_EQ("ok", helper.Call(std::string("topen ") + table));
            EXPECT_EQ("ok true", helper.Call("ttlock 4")) << step << ": " << table << " read-locked";
            helper.Call("ttunlock 4");
            ASSERT_EQ("ok", helper.Call("tclose"));
        }
    };
    EXPECT_EQ((std::vector<std::string>{"1|first"}), Select(join + "1"));
    EXPECT_THROW(Select("SELECT s.ID, n.NOWHERE FROM Staff s, Notes n"), EQUVException);
    writable("a new join");

    std::unique_ptr<TQUVQuery> kept = NewQuery(join + ":id");
    kept->Prepare();
    EXPECT_EQ((std::vector<std::string>{"1|first"}), RunWith(*kept, "id", 1));
    ASSERT_EQ("ok", helper.Call("trecreate Notes"));
    EXPECT_THROW(RunWith(*kept, "id", 1), EQUVException);
    kept->Close();
    writable("a kept join");
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user, another process commits rows, renames, adds an index to,
// drops and makes anew a table between two new statements of this process,
// which holds the table idle since the first (a run before each step). A
// new statement opens an idle table under its read lock alone while the
// file's change counter says nothing was committed since it was last
// compared with the file; after any commit it compares it again, so each
// statement reads the tables as they are now, or fails as it does with no
// table held idle (the database opened again).
TEST_F(SQLQuery, NewStatementsSeeIdleTablesRenamedDroppedOrMadeAnewByAnotherProcess) {
    MakeStaffAndNotes();
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const std::vector<std::string> texts{"SELECT * FROM Staff ORDER BY ID",
                                         "SELECT s.ID, n.NOTE FROM Staff s, Notes n WHERE s.ID = n.ID ORDER BY s.ID"};
    using TRows = std::vector<std::string>;
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, each answered "ok..."
        TRows Single, Join;              // the statements' rows; empty when they fail
    } steps[] = {
        {"unchanged", {}, {"1|one"}, {"1|first"}},
        {"a row committed", {"topen Staff", "tinsert 2 two", "tclose"}, {"1|one", "2|two"}, {"1|first", "2|second"}},
        {"renamed", {"trename Staff Crew"}, {}, {}},
        {"renamed back", {"trename Crew Staff"}, {"1|one", "2|two"}, {"1|first", "2|second"}},
        {"an index added", {"topen Staff", "taddindex ByNote NOTE", "tclose"}, {"1|one", "2|two"},
         {"1|first", "2|second"}},
        {"a row committed to the other table", {"topen Notes", "tinsert 2 again", "tclose"}, {"1|one", "2|two"},
         {"1|first", "2|again", "2|second"}},
        {"made anew with other fields", {"trecreate Staff", "topen Staff", "tinsert 2 0", "tclose"}, {"2|48"},
         {"2|again", "2|second"}},
        {"dropped", {"tdrop Staff"}, {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& text : texts) Outcome(text);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        std::vector<TRows> seen;
        for (std::size_t q = 0; q < texts.size(); ++q) {
            const TRows& rows = q == 0 ? step.Single : step.Join;
            seen.push_back(Outcome(texts[q]));
            if (!rows.empty()) {
                EXPECT_EQ(rows, Sorted(seen.back())) << texts[q];
            }
        }
        if (!step.Single.empty()) continue;
        // A failure is the one the statement meets with no table idle.
        Db.Close();
        Db.Open();
        for (std::size_t q = 0; q < texts.size(); ++q) {
            const TRows fresh = Outcome(texts[q]);
            ASSERT_EQ(1u, fresh.size()) << texts[q];
            EXPECT_EQ(fresh, seen[q]) << texts[q];
        }
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user, the structure of a kept SELECT's table changes between runs,
// here, through another session and in another process: index added and
// dropped, fields added and renamed, the table dropped and made anew. Each
// run of the kept statements reads the fields and rows a new statement reads
// (the definitions its cursors copied at the last run are not reused).
TEST_F(SQLQuery, KeptSelectsReadWhatNewStatementsReadAcrossStructureChanges) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20), Grp INTEGER)");
    Exec("INSERT INTO Staff (ID, NOTE, Grp) VALUES (1, 'one', 2), (2, 'two', 1), (3, 'three', NULL)");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    OpenOtherSession();
    const std::vector<std::string> texts{"SELECT * FROM Staff WHERE ID = :id",
                                         "SELECT * FROM Staff WHERE ID >= :id ORDER BY ID DESC"};
    std::vector<std::unique_ptr<TQUVQuery>> kept;
    for (const std::string& text : texts) {
        kept.push_back(NewQuery(text));
        kept.back()->Prepare();
    }
    const auto read = [](TQUVQuery& query, std::int32_t id) {
        query.ParamByName("id").SetAsInteger(id);
        query.Open();
        std::vector<std::string> seen = Names(query);
        for (const std::string& row : Rows(query)) seen.push_back(row);
        query.Close();
        return seen;
    };
    const TChange changes[] = {
        {Here, {}},
        {Here, {"CREATE INDEX ByGrp ON Staff (Grp)"}},
        {OtherSession, {"DROP INDEX Staff.ByGrp"}},
        {OtherProcess, {"topen Staff", "taddindex ByNote NOTE", "tclose"}},
        {OtherSession, {"CREATE INDEX ById ON Staff (ID)"}},
        {OtherSession, {"ALTER TABLE Staff ADD (Extra INTEGER DEFAULT 7)"}},
        {Here, {"ALTER TABLE Staff RENAME NOTE TO Remark"}},
        {OtherSession, {"ALTER TABLE Staff RENAME Grp TO Team"}},
        {OtherProcess, {"topen Staff", "tdropindex ById", "tclose"}},
        {Here, {"ALTER TABLE Staff DROP (Extra)", "DROP INDEX Staff.ByNote"}},
        {OtherSession, {"DROP TABLE Staff", "CREATE TABLE Staff (Code VARCHAR(5), ID INTEGER)",
                        "INSERT INTO Staff (Code, ID) VALUES ('x', 2), ('y', 5)"}},
        {Here, {"DROP TABLE Staff", "CREATE TABLE Staff (ID INTEGER, N VARCHAR(3))", "CREATE INDEX ByN ON Staff (N)",
                "INSERT INTO Staff (ID, N) VALUES (1, 'a'), (4, 'b')"}},
        {OtherProcess, {"trecreate Staff", "topen Staff", "tinsert 2 0", "tinsert 6 1", "tclose"}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Steps.empty() ? "unchanged" : change.Steps.front());
        for (const std::string& step : change.Steps) {
            if (change.Actor == OtherProcess) {
                ASSERT_EQ(0u, helper.Call(step).rfind("ok", 0)) << step;
            } else {
                std::unique_ptr<TQUVQuery> query = NewQuery(step);
                if (change.Actor == OtherSession) query->SetSessionName("Other");
                query->ExecSQL();
            }
        }
        for (std::size_t q = 0; q < texts.size(); ++q)
            for (const std::int32_t id : {1, 2}) {
                std::unique_ptr<TQUVQuery> fresh = NewQuery(texts[q]);
                const std::vector<std::string> expected = read(*fresh, id);
                EXPECT_EQ(expected, read(*kept[q], id)) << texts[q] << " " << id;
            }
    }
}

// A correlated subquery keeps its table open from one enclosing row to the
// next only while its statement fills the result: once the statement has
// run (a live one still evaluating its filter), another process may lock the
// table whole, and the next run reads what that process wrote.
TEST_F(SQLQuery, ACorrelatedSubqueryLetsGoOfItsTableWhenItsStatementHasRun) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    for (const char* id : {"1", "2", "3"}) Exec(std::string("INSERT INTO Staff (ID, NOTE) VALUES (") + id + ", 'x')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    using TRows = std::vector<std::string>;
    const struct {
        const char* Sql;
        bool Live;
        const char* Inserted;  // by the other process between the runs
        TRows Before, After;
    } cases[] = {
        {"SELECT ID, (SELECT COUNT(*) FROM Notes n WHERE n.ID <= s.ID) AS N FROM Staff s "
         "WHERE EXISTS (SELECT * FROM Notes n WHERE n.ID = s.ID) OR s.ID = 3 ORDER BY ID",
         false, "2", {"1|1", "3|1"}, {"1|1", "2|2", "3|2"}},
        {"SELECT ID FROM Staff s WHERE EXISTS (SELECT * FROM Notes n WHERE n.ID = s.ID)", true, "3", {"1", "2"},
         {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TQUVQuery> query = NewQuery(c.Sql, c.Live);
        query->Open();
        EXPECT_EQ(c.Before, Sorted(Rows(*query)));
        ASSERT_EQ("ok", helper.Call("topen Notes"));
        EXPECT_EQ("ok true", helper.Call("ttlock 6")) << "the open query's subqueries hold no table";
        ASSERT_EQ("ok true", helper.Call("ttunlock 6"));
        ASSERT_EQ("ok 0", helper.Call(std::string("tinsert ") + c.Inserted + " more"));
        ASSERT_EQ("ok", helper.Call("tclose"));
        query->Close();
        query->Open();
        EXPECT_EQ(c.After, Sorted(Rows(*query)));
    }
}

// Multi-user, prepared correlated EXISTS, scalar and IN subqueries and an
// uncorrelated IN run again after another process inserted, updated and
// deleted inner rows: each run gives the rows a fresh statement gives.
TEST_F(SQLQuery, PreparedSubqueriesReadWhatAnotherProcessChangedBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'a'), (2, 'x')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    ASSERT_EQ("ok", helper.Call("topen Notes"));
    using TRows = std::vector<std::string>;
    // Notes: (1 a, 2 x); then 3 c inserted; 1 updated to z; 2 deleted.
    const std::vector<std::vector<std::string>> changes = {{}, {"tinsert 3 c"}, {"tedit 1", "tpost z"}, {"tdelete 2"}};
    const struct {
        const char* Sql;
        std::vector<TRows> Rows;  // after each step of changes
    } cases[] = {
        {"SELECT ID FROM Staff s WHERE s.ID >= :low AND EXISTS (SELECT * FROM Notes n WHERE n.ID = s.ID)",
         {{"1", "2"}, {"1", "2", "3"}, {"1", "2", "3"}, {"1", "3"}}},
        {"SELECT s.ID, (SELECT NOTE FROM Notes n WHERE n.ID = s.ID) AS N FROM Staff s WHERE s.ID >= :low",
         {{"1|a", "2|x", "3|NULL", "4|NULL"},
          {"1|a", "2|x", "3|c", "4|NULL"},
          {"1|z", "2|x", "3|c", "4|NULL"},
          {"1|z", "2|NULL", "3|c", "4|NULL"}}},
        {"SELECT ID FROM Staff s WHERE s.ID >= :low AND s.NOTE IN (SELECT NOTE FROM Notes n WHERE n.ID = s.ID)",
         {{"1"}, {"1", "3"}, {"3"}, {"3"}}},
        {"SELECT ID FROM Staff s WHERE s.ID >= :low AND s.ID IN (SELECT ID FROM Notes WHERE NOTE <> 'z')",
         {{"1", "2"}, {"1", "2", "3"}, {"2", "3"}, {"3"}}},
    };
    std::vector<std::unique_ptr<TQUVQuery>> prepared;
    for (const auto& c : cases) {
        prepared.push_back(NewQuery(c.Sql));
        prepared.back()->Prepare();
    }
    for (std::size_t step = 0; step < changes.size(); ++step) {
        SCOPED_TRACE(step);
        for (const std::string& command : changes[step]) ASSERT_EQ("ok 0", helper.Call(command)) << command;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].Sql);
            EXPECT_EQ(cases[i].Rows[step], Sorted(RunWith(*prepared[i], "low", 1)));
            std::unique_ptr<TQUVQuery> fresh = NewQuery(cases[i].Sql);
            EXPECT_EQ(cases[i].Rows[step], Sorted(RunWith(*fresh, "low", 1)));
        }
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// A statement holds its tables' read locks while it fills its result and
// reads under them without looking at the file again for each row. The
// rows and their order are those of a read that looks each time, and what
// another process inserted, updated and deleted between runs is read at
// the next run: a range over an index (none, one, some, all rows; Null and
// repeated keys) and a LEFT JOIN, single-user and multi-user.
TEST_F(SQLQuery, RangesAndLeftJoinsReadWhatAnotherProcessChangedBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE INDEX StaffID ON Staff (ID)");
    Exec("CREATE TABLE Tag (ID INTEGER, T VARCHAR(5))");
    for (const char* values : {"5, 'a'", "1, 'b'", "3, 'c'", "3, 'd'", "NULL, 'n'", "8, 'f'"})
        Exec(std::string("INSERT INTO Staff (ID, NOTE) VALUES (") + values + ")");
    for (const char* values : {"3, 'x'", "8, 'y'", "9, 'z'"})
        Exec(std::string("INSERT INTO Tag (ID, T) VALUES (") + values + ")");
    using TRows = std::vector<std::string>;
    struct TRange {
        std::int32_t Low, High;
        TRows Before, After;  // before and after the other process's changes
    };
    const TRange ranges[] = {
        {0, 0, {}, {}},
        {1, 1, {"1|b"}, {}},
        {3, 5, {"5|a", "3|c", "3|d"}, {"5|A", "3|c", "3|d", "4|e"}},
        {-100, 100, {"5|a", "1|b", "3|c", "3|d", "8|f"}, {"5|A", "3|c", "3|d", "8|f", "4|e"}},
    };
    const TRows joinBefore = {"NULL|n|NULL", "1|b|NULL", "3|c|x", "3|d|x", "5|a|NULL", "8|f|y"};
    const TRows joinAfter = {"NULL|n|NULL", "3|c|x", "3|d|x", "4|e|NULL", "5|A|NULL", "8|f|y"};
    std::unique_ptr<TQUVQuery> range = NewQuery("SELECT ID, NOTE FROM Staff WHERE ID >= :low AND ID <= :high");
    std::unique_ptr<TQUVQuery> join =
        NewQuery("SELECT Staff.ID, Staff.NOTE, Tag.T FROM Staff LEFT JOIN Tag ON Staff.ID = Tag.ID");
    const auto runAll = [&](bool after) {
        for (const TRange& r : ranges) {
            SCOPED_TRACE(std::to_string(r.Low) + ".." + std::to_string(r.High));
            range->ParamByName("low").SetAsInteger(r.Low);
            range->ParamByName("high").SetAsInteger(r.High);
            range->Open();
            EXPECT_EQ(after ? r.After : r.Before, Rows(*range));
            range->Close();
        }
        join->Open();
        EXPECT_EQ(after ? joinAfter : joinBefore, Rows(*join));
        join->Close();
    };
    {
        SCOPED_TRACE("single-user");
        runAll(false);
    }
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    range->Prepare();
    join->Prepare();
    runAll(false);
    ASSERT_EQ("ok", helper.Call("topen Staff"));
    for (const char* command : {"tinsert 4 e", "tedit 5", "tpost A", "tdelete 1"})
        ASSERT_EQ("ok 0", helper.Call(command)) << command;
    runAll(true);
}

// Multi-user, a prepared range of several rows, each run read under its own
// read lock, reads every change made since the run before: another
// process's insert (taking the next AUTOINC value), update and delete
// between runs, and this process's own statements, among them an UPDATE and
// an INSERT ... SELECT that read the table they write.
TEST_F(SQLQuery, APreparedRangeReadsEveryChangeMadeBetweenItsRuns) {
    Exec("CREATE TABLE Staff (GRP INTEGER, NOTE VARCHAR(20), ID AUTOINC)");
    Exec("CREATE INDEX StaffGrp ON Staff (GRP)");
    for (const char* values : {"1, 'a'", "2, 'b'", "3, 'c'"})
        Exec(std::string("INSERT INTO Staff (GRP, NOTE) VALUES (") + values + ")");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    std::unique_ptr<TQUVQuery> range = NewQuery("SELECT ID, GRP, NOTE FROM Staff WHERE GRP >= :low");
    range->Prepare();
    using TRows = std::vector<std::string>;
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands, each answered "ok..."
        const char* Own;                 // a statement of this process, or nullptr
        TRows Rows;                      // the run's rows, sorted
    } steps[] = {
        {"no change", {}, nullptr, {"1|1|a", "2|2|b", "3|3|c"}},
        {"the other process inserts", {"topen Staff", "tinsert 4 d"}, nullptr, {"1|1|a", "2|2|b", "3|3|c", "4|4|d"}},
        {"the other process updates", {"tedit 2", "tpost B"}, nullptr, {"1|1|a", "2|2|B", "3|3|c", "4|4|d"}},
        {"the other process deletes", {"tdelete 1"}, nullptr, {"2|2|B", "3|3|c", "4|4|d"}},
        {"an insert here", {}, "INSERT INTO Staff (GRP, NOTE) VALUES (5, 'e')", {"2|2|B", "3|3|c", "4|4|d", "5|5|e"}},
        {"an UPDATE here of rows it reads", {}, "UPDATE Staff SET NOTE = 'u' WHERE GRP >= 3",
         {"2|2|B", "3|3|u", "4|4|u", "5|5|u"}},
        {"an INSERT ... SELECT here from the table it writes", {},
         "INSERT INTO Staff (GRP, NOTE) SELECT GRP + 10, NOTE FROM Staff WHERE GRP >= 5",
         {"2|2|B", "3|3|u", "4|4|u", "5|5|u", "6|15|u"}},
        {"the other process inserts after this one", {"tinsert 6 f"}, nullptr,
         {"2|2|B", "3|3|u", "4|4|u", "5|5|u", "6|15|u", "7|6|f"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        if (step.Own) Exec(step.Own);
        TRows rows = RunWith(*range, "low", 0);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(step.Rows, rows);
    }
}

// Multi-user, a prepared range over rows on several record pages, every
// page read by the run before: after another process changed, deleted and
// inserted rows past the first page a run reads, the next run reads them as
// they are; this process's own change and a rolled-back one likewise.
TEST_F(SQLQuery, APreparedRangeOverSeveralPagesReadsWhatChangedOnLaterPages) {
    Exec("CREATE TABLE Staff (GRP INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE INDEX StaffGrp ON Staff (GRP)");
    Exec("INSERT INTO Staff (GRP, NOTE) VALUES (1, 'n')");
    for (std::int32_t rows = 1; rows < 512; rows *= 2)
        Exec("INSERT INTO Staff (GRP, NOTE) SELECT GRP + " + std::to_string(rows) + ", NOTE FROM Staff");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    ASSERT_EQ("ok", helper.Call("topen Staff"));
    std::unique_ptr<TQUVQuery> range = NewQuery("SELECT GRP, NOTE FROM Staff WHERE GRP >= :low");
    range->Prepare();
    // The run's rows of GRP from 400 on, sorted, and how many it read.
    const auto run = [&] {
        std::vector<std::string> rows = RunWith(*range, "low", 0);
        const std::size_t count = rows.size();
        std::erase_if(rows, [](const std::string& row) { return std::stoi(row) < 400; });
        std::sort(rows.begin(), rows.end());
        return std::pair{count, rows};
    };
    const std::vector<std::string> before = run().second;
    ASSERT_EQ(113u, before.size());
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands
        std::function<void()> Own;       // this process's change, or none
        std::size_t Count;
        std::vector<std::string> Changed;  // rows from 400 on that differ from `before`, or are new
        std::vector<std::string> Gone;     // rows from 400 on no longer read
    } steps[] = {
        {"the other process changes a row", {"tedit 400", "tpost other"}, nullptr, 512, {"400|other"}, {"400|n"}},
        {"the other process deletes a row", {"tdelete 450"}, nullptr, 511, {"400|other"}, {"400|n", "450|n"}},
        {"the other process inserts a row", {"tinsert 900 new"}, nullptr, 512, {"400|other", "900|new"},
         {"400|n", "450|n"}},
        {"this process changes a row", {}, [&] { Exec("UPDATE Staff SET NOTE = 'own' WHERE GRP = 500"); }, 512,
         {"400|other", "500|own", "900|new"}, {"400|n", "450|n", "500|n"}},
        {"this process changes a row and rolls back",
         {},
         [&] {
             Db.StartTransaction();
             Exec("UPDATE Staff SET NOTE = 'gone' WHERE GRP = 501");
             Db.Rollback();
         },
         512, {"400|other", "500|own", "900|new"}, {"400|n", "450|n", "500|n"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
        if (step.Own) step.Own();
        std::vector<std::string> expected = before;
        std::erase_if(expected, [&](const std::string& row) { return std::ranges::count(step.Gone, row) > 0; });
        expected.insert(expected.end(), step.Changed.begin(), step.Changed.end());
        std::sort(expected.begin(), expected.end());
        const auto [count, rows] = run();
        EXPECT_EQ(step.Count, count);
        EXPECT_EQ(expected, rows);
    }
}

// A prepared range over an index whose rows fill several result batches
// gives a fresh statement's rows at each run (all rows, some, one, none;
// Null values among them), and its open result stays as it was read at Open
// while the table's rows are changed, added and deleted.
TEST_F(SQLQuery, APreparedRangeOfManyRowsGivesAFreshStatementsRowsAndStaysAsOpened) {
    constexpr std::int32_t kRows = 400;
    Exec("CREATE TABLE R (ID INTEGER, Code INTEGER, Note VARCHAR(12))");
    Exec("CREATE INDEX RCode ON R (Code)");
    std::string insert = "INSERT INTO R (ID, Code, Note) VALUES ";
    for (std::int32_t id = 1; id <= kRows; ++id)
        insert += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id * 37 % kRows) + ", " +
                  (id % 9 == 0 ? std::string("NULL") : "'n" + std::to_string(id) + "'") + ")";
    Exec(insert);
    const char* const sql = "SELECT Note, ID FROM R WHERE Code >= :low AND Code <= :high";
    const auto run = [](TQUVQuery& query, std::int32_t low, std::int32_t high) {
        query.ParamByName("low").SetAsInteger(low);
        query.ParamByName("high").SetAsInteger(high);
        query.Open();
        std::vector<std::string> rows = Rows(query);
        query.Close();
        return rows;
    };
    std::unique_ptr<TQUVQuery> kept = NewQuery(sql);
    kept->Prepare();
    const struct {
        std::int32_t Low, High;
        std::size_t Count;
    } ranges[] = {{0, kRows - 1, kRows}, {10, 150, 141}, {300, 300, 1}, {500, 600, 0}, {0, kRows - 1, kRows}};
    // The rows of a range, by ID, as the inserts wrote them.
    const auto written = [](std::int32_t low, std::int32_t high) {
        std::vector<std::string> rows;
        for (std::int32_t id = 1; id <= kRows; ++id) {
            const std::int32_t code = id * 37 % kRows;
            if (code < low || code > high) continue;
            rows.push_back((id % 9 == 0 ? std::string("NULL") : "n" + std::to_string(id)) + "|" + std::to_string(id));
        }
        return rows;
    };
    const auto byId = [](std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(a.find('|') + 1)) < std::stoi(b.substr(b.find('|') + 1));
        });
        return rows;
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.Low) + ".." + std::to_string(r.High));
        std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
        const std::vector<std::string> expected = run(*fresh, r.Low, r.High);
        EXPECT_EQ(r.Count, expected.size());
        EXPECT_EQ(written(r.Low, r.High), byId(expected));
        EXPECT_EQ(expected, run(*kept, r.Low, r.High));
    }
    const std::vector<std::string> before = run(*kept, 0, kRows - 1);
    kept->Open();
    std::vector<std::string> read;
    const auto readRow = [&] {
        read.push_back(FieldText(kept->Fields()[0]) + "|" + FieldText(kept->Fields()[1]));
        kept->Next();
    };
    while (!kept->Eof() && read.size() < 3) readRow();
    Exec("UPDATE R SET Note = 'changed'");
    Exec("DELETE FROM R WHERE ID > 200");
    Exec("INSERT INTO R (ID, Code, Note) VALUES (999, 5, 'new')");
    while (!kept->Eof()) readRow();
    kept->Close();
    EXPECT_EQ(before, read);
}

// Joins of two and three tables and grouping run again on their kept trees
// as a single table does: each run's values and the rows written between
// runs are read; a joined table whose fields changed has the text parsed again.
TEST_F(SQLQuery, PreparedJoinsAndGroupingRunAgainOnTheirTrees) {
    using TRows = std::vector<std::string>;
    const struct {
        const char* Sql;
        std::int32_t First, Second;  // values of :v
        TRows FirstRows, SecondRows;
        TRows AfterWrites;  // the second value again, T and D each given a row of group 2
    } cases[] = {
        {"SELECT T.ID, D.Item FROM T LEFT JOIN D ON T.Grp = D.Grp WHERE T.ID >= :v ORDER BY T.ID, D.Item", 3, 1,
         {"3|x", "3|y", "4|NULL"},
         {"1|z", "2|x", "2|y", "3|x", "3|y", "4|NULL"},
         {"1|w", "1|z", "2|x", "2|y", "3|x", "3|y", "4|NULL", "5|w", "5|z"}},
        {"SELECT T.ID, D.Item, E.Item FROM T, D, D E WHERE T.Grp = D.Grp AND D.Grp = E.Grp AND T.ID = :v "
         "ORDER BY D.Item, E.Item",
         2, 1,
         {"2|x|x", "2|x|y", "2|y|x", "2|y|y"},
         {"1|z|z"},
         {"1|w|w", "1|w|z", "1|z|w", "1|z|z"}},
        // The filter on the second table; Null keys never join, duplicates pair up.
        {"SELECT T.ID, D.Item FROM T, D WHERE T.Grp = D.Grp AND D.Grp >= :v ORDER BY T.ID, D.Item", 2, 1,
         {"1|z"},
         {"1|z", "2|x", "2|y", "3|x", "3|y"},
         {"1|w", "1|z", "2|x", "2|y", "3|x", "3|y", "5|w", "5|z"}},
        {"SELECT Grp, COUNT(*) AS N FROM T WHERE ID >= :v GROUP BY Grp ORDER BY Grp", 3, 1,
         {"NULL|1", "1|1"},
         {"NULL|1", "1|2", "2|1"},
         {"NULL|1", "1|2", "2|2"}},
        {"SELECT COUNT(*) AS N FROM T WHERE ID >= :v", 3, 1, {"2"}, {"4"}, {"5"}},
        {"SELECT Grp, COUNT(*) AS N FROM T GROUP BY Grp HAVING COUNT(*) >= :v ORDER BY Grp", 2, 1,
         {"1|2"},
         {"NULL|1", "1|2", "2|1"},
         {"NULL|1", "1|2", "2|2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TQUVQuery> query = NewQuery(c.Sql);
        query->Prepare();
        const auto run = [&](std::int32_t v) { return RunWith(*query, "v", v); };
        EXPECT_EQ(c.FirstRows, run(c.First));
        const std::uint64_t kept = query->Processor()->CommandsBuilt();
        EXPECT_EQ(c.SecondRows, run(c.Second));
        EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
        Exec("INSERT INTO T (ID, Name, Grp) VALUES (5, 'e', 2)");
        Exec("INSERT INTO D (Grp, Item) VALUES (2, 'w')");
        EXPECT_EQ(c.AfterWrites, run(c.Second));
        EXPECT_EQ(kept, query->Processor()->CommandsBuilt());
        Exec("DELETE FROM T WHERE ID = 5");
        Exec("DELETE FROM D WHERE Item = 'w'");
        EXPECT_EQ(c.SecondRows, run(c.Second));
    }
    std::unique_ptr<TQUVQuery> join = NewQuery("SELECT T.ID, D.* FROM T LEFT JOIN D ON T.Grp = D.Grp WHERE T.ID = :v");
    join->Prepare();
    const auto run = [&] { return RunWith(*join, "v", 1); };
    EXPECT_EQ((TRows{"1|2|z"}), run());
    const std::uint64_t kept = join->Processor()->CommandsBuilt();
    Exec("ALTER TABLE D ADD (Extra INTEGER DEFAULT 7)");
    EXPECT_EQ((TRows{"1|2|z|7"}), run());
    EXPECT_NE(kept, join->Processor()->CommandsBuilt()) << "the joined table's fields changed: parsed again";
}

// GROUP BY over the rows a filter keeps (a range of an indexed column, or
// a column without an index), prepared and run for ranges that keep no row,
// one row, some and every row: without ORDER BY the groups come in the order
// of their values, Null first, each with its count and sum; a row written
// between runs is counted.
TEST_F(SQLQuery, PreparedGroupingOfFilteredRowsGivesItsGroupsInOrder) {
    Exec("CREATE TABLE S (ID INTEGER, Code INTEGER, Amount FLOAT, Dept INTEGER, PRIMARY KEY (ID))");
    Exec("CREATE INDEX SCode ON S (Code)");
    Exec("INSERT INTO S (ID, Code, Amount, Dept) VALUES (1, 50, 1.5, 2), (2, 40, 2.25, 1), (3, 30, 0.5, 2), "
         "(4, 20, 4, NULL), (5, 10, 8, 1), (6, 60, 16, 3)");
    using TRows = std::vector<std::string>;
    const char* const byCode =
        "SELECT Dept, COUNT(*) AS N, SUM(Amount) AS Total FROM S WHERE Code >= :low AND Code <= :high GROUP BY Dept";
    const char* const byAmount = "SELECT Dept, COUNT(*) AS N FROM S WHERE Amount >= :low AND Amount <= :high "
                                 "GROUP BY Dept HAVING COUNT(*) < 2";
    const struct {
        const char* Sql;
        std::int32_t Low, High;
        TRows Rows;
    } cases[] = {
        {byCode, 100, 200, {}},
        {byCode, 30, 30, {"2|1|0.5"}},
        {byCode, 20, 50, {"NULL|1|4", "1|1|2.25", "2|2|2"}},
        {byCode, 0, 100, {"NULL|1|4", "1|2|10.25", "2|2|2", "3|1|16"}},
        {byAmount, 100, 200, {}},
        {byAmount, 1, 10, {"NULL|1", "2|1"}},
        {byAmount, 0, 100, {"NULL|1", "3|1"}},
    };
    std::map<std::string, std::unique_ptr<TQUVQuery>> queries;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Sql) + " from " + std::to_string(c.Low) + " to " + std::to_string(c.High));
        std::unique_ptr<TQUVQuery>& query = queries[c.Sql];
        if (!query) {
            query = NewQuery(c.Sql);
            query->Prepare();
        }
        query->ParamByName("low").SetAsInteger(c.Low);
        query->ParamByName("high").SetAsInteger(c.High);
        query->Open();
        EXPECT_EQ(c.Rows, Rows(*query));
        query->Close();
    }
    TQUVQuery& query = *queries[byCode];
    const std::uint64_t kept = query.Processor()->CommandsBuilt();
    Exec("INSERT INTO S (ID, Code, Amount, Dept) VALUES (7, 35, 32, 3)");
    query.ParamByName("low").SetAsInteger(0);
    query.ParamByName("high").SetAsInteger(100);
    query.Open();
    EXPECT_EQ((TRows{"NULL|1|4", "1|2|10.25", "2|2|2", "3|2|48"}), Rows(query));
    query.Close();
    EXPECT_EQ(kept, query.Processor()->CommandsBuilt()) << "the same statement ran again";
}

// A kept statement's run that stopped part-way (one row of many read) or
// failed on a row leaves nothing for the next run: each run with other
// values gives all of its rows in order, or fails, as a fresh statement.
TEST_F(SQLQuery, ARunStoppedPartWayOrFailedLeavesNothingForTheNextRun) {
    // (ID - :z) / (ID - :z) fails on the row whose ID is z.
    const char* const queries[] = {
        "SELECT ID, Name FROM T WHERE ID >= :v AND (ID - :z) / (ID - :z) = 1 ORDER BY ID DESC",
        "SELECT T.ID, D.Item FROM T, D WHERE T.Grp = D.Grp AND T.ID >= :v AND (T.ID - :z) / (T.ID - :z) = 1 "
        "ORDER BY T.ID, D.Item",
        "SELECT Grp, COUNT(*) AS N FROM T WHERE ID >= :v AND (ID - :z) / (ID - :z) = 1 GROUP BY Grp",
    };
    // The rows read (all of them when `limit` is 0), or the failure.
    const auto run = [](TQUVQuery& query, std::int32_t v, std::int32_t z, std::size_t limit) {
        std::vector<std::string> rows;
        query.ParamByName("v").SetAsInteger(v);
        query.ParamByName("z").SetAsInteger(z);
        try {
            query.Open();
            for (; !query.Eof() && (limit == 0 || rows.size() < limit); query.Next()) {
                std::string row;
                for (int i = 0; i < query.FieldCount(); ++i) row += (i ? "|" : "") + FieldText(query.Fields()[i]);
                rows.push_back(row);
            }
        } catch (const std::exception& e) {
            rows = {std::string("error: ") + e.what()};
        }
        query.Close();
        return rows;
    };
    const struct {
        std::int32_t V, Z;
        std::size_t Limit;
    } runs[] = {{1, 9, 1}, {2, 9, 0}, {1, 3, 0}, {1, 9, 0}, {3, 9, 1}, {1, 2, 1}, {1, 9, 0}, {2, 9, 0}};
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        std::unique_ptr<TQUVQuery> kept = NewQuery(sql);
        kept->Prepare();
        for (const auto& r : runs) {
            SCOPED_TRACE(std::to_string(r.V) + " " + std::to_string(r.Z) + " " + std::to_string(r.Limit));
            std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
            const std::vector<std::string> expected = run(*fresh, r.V, r.Z, r.Limit);
            EXPECT_EQ(r.Z == 9, expected.empty() || expected[0].rfind("error: ", 0) != 0);
            EXPECT_EQ(expected, run(*kept, r.V, r.Z, r.Limit));
        }
    }
}

// A prepared SELECT run again and again empties and refills the result
// tables of its kept tree: each run, with more, fewer or no rows than the
// one before, gives exactly the rows of a fresh statement with its value,
// memo and BLOB columns included, also through a filter of the query (text
// or handler) that stays set across the runs.
TEST_F(SQLQuery, AKeptTreeRefilledWithMoreFewerOrNoRowsGivesAFreshStatementsRows) {
    Exec("CREATE TABLE W (ID INTEGER, Grp INTEGER, Note MEMO, Pic BLOB)");
    const std::string longNote(600, 'm');
    for (std::int32_t id = 1; id <= 6; ++id) {
        std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO W (ID, Grp, Note, Pic) VALUES (:id, :g, :n, :p)");
        insert->ParamByName("id").SetAsInteger(id);
        if (id % 3 == 0) {
            insert->ParamByName("g").Clear();
            insert->ParamByName("g").DataType = db::ftInteger;
        } else {
            insert->ParamByName("g").SetAsInteger(id % 3);
        }
        insert->ParamByName("n").SetAsString(id == 4 ? longNote : "note " + std::to_string(id));
        insert->ParamByName("p").SetAsString(std::string(static_cast<std::size_t>(id) * 90, char('a' + id)));
        insert->ExecSQL();
    }
    const struct {
        const char* Sql;
        const char* Column;  // what the filters judge
    } queries[] = {
        {"SELECT ID, Note, Pic FROM W WHERE ID <= :v", "ID"},
        {"SELECT W.ID, W.Note, D.Item FROM W, D WHERE W.Grp = D.Grp AND W.ID <= :v ORDER BY W.ID DESC, D.Item", "ID"},
        {"SELECT W.ID, D.Item, W.Pic FROM W LEFT JOIN D ON W.Grp = D.Grp WHERE W.ID <= :v ORDER BY D.Item, W.ID", "ID"},
        {"SELECT DISTINCT Grp FROM W WHERE ID <= :v ORDER BY Grp DESC", "Grp"},
        {"SELECT Grp, COUNT(*) AS N, MAX(ID) AS M FROM W WHERE ID <= :v GROUP BY Grp", "M"},
    };
    enum class TFilter { None, Text, Handler };
    const std::int32_t values[] = {3, 6, 1, 0, 5, 0, 6};  // more, fewer, none and back
    for (const TFilter filter : {TFilter::None, TFilter::Text, TFilter::Handler}) {
        for (const auto& [sql, column] : queries) {
            SCOPED_TRACE(std::string(sql) + " filter " + std::to_string(static_cast<int>(filter)));
            const auto filtered = [filter, column = std::string(column)](TQUVQuery& query) {
                if (filter == TFilter::Text) query.SetFilter(column + " > 1");
                if (filter == TFilter::Handler)
                    query.SetOnFilterRecord([column](db::TDataSet& d, bool& accept) {
                        const db::TField& field = d.FieldByName(column);
                        accept = field.IsNull() || field.AsInteger() % 2 == 0;
                    });
                query.SetFiltered(filter != TFilter::None);
            };
            std::unique_ptr<TQUVQuery> kept = NewQuery(sql);
            filtered(*kept);
            kept->Prepare();
            std::uint64_t command = 0;
            for (const std::int32_t v : values) {
                SCOPED_TRACE(v);
                std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
                filtered(*fresh);
                const std::vector<std::string> expected = RunWith(*fresh, "v", v);
                if (v == 6) {
                    EXPECT_FALSE(expected.empty());
                }
                EXPECT_EQ(expected, RunWith(*kept, "v", v));
                if (!command) command = kept->Processor()->CommandsBuilt();
                EXPECT_EQ(command, kept->Processor()->CommandsBuilt()) << "the same statement ran again";
            }
        }
    }
}

// Prepared joins run key by key: each run finds the inner rows of a text or
// integer key through the inner table's index (a key that is a prefix of the
// one before it, or one no row has, included), a LEFT JOIN run whose only row
// has no partner gives Null there, and a row written to the inner table
// between runs is found. Every run gives a fresh statement's rows.
TEST_F(SQLQuery, PreparedJoinsRunKeyByKeyGiveAFreshStatementsRows) {
    Exec("CREATE TABLE K1 (ID INTEGER, Code VARCHAR(12), N INTEGER, PRIMARY KEY (ID))");
    Exec("CREATE TABLE K2 (Code VARCHAR(12), Item VARCHAR(10))");
    Exec("CREATE TABLE K3 (N INTEGER, Val INTEGER)");
    Exec("INSERT INTO K1 (ID, Code, N) VALUES (1, 'abcdefghij', 3), (2, 'abc', 1), (3, 'ab', 2), (4, 'zz', 4), "
         "(5, 'abd', NULL), (6, 'b', 2)");
    Exec("INSERT INTO K2 (Code, Item) VALUES ('a', 'i0'), ('ab', 'i1'), ('abc', 'i2'), ('abcdefghij', 'i3'), "
         "('abc', 'i4'), ('b', 'i5'), ('abd', 'i6')");
    Exec("INSERT INTO K3 (N, Val) VALUES (0, 10), (1, 11), (2, 12), (3, 13), (2, 22)");
    const char* const queries[] = {
        "SELECT K1.ID, K2.Item, K3.Val FROM K1, K2, K3 WHERE K1.Code = K2.Code AND K1.N = K3.N AND K1.ID = :v",
        "SELECT K1.ID, K2.Item FROM K1 LEFT JOIN K2 ON K1.Code = K2.Code WHERE K1.ID = :v",
        "SELECT K1.ID, K2.Item, K1.Code FROM K1 LEFT JOIN K2 ON K1.Code = K2.Code WHERE K1.ID >= :v "
        "ORDER BY K1.ID, K2.Item",
    };
    // Negative: the inner table gains a row of key 'zz' before the run, and loses it after.
    const std::int32_t values[] = {1, 2, 3, 4, 1, 5, 3, 6, -4, 2, 4, 0};
    std::size_t nulls = 0;
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        std::unique_ptr<TQUVQuery> kept = NewQuery(sql);
        kept->Prepare();
        std::uint64_t command = 0;
        for (const std::int32_t v : values) {
            SCOPED_TRACE(v);
            if (v < 0) Exec("INSERT INTO K2 (Code, Item) VALUES ('zz', 'i7')");
            std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
            const std::vector<std::string> expected = RunWith(*fresh, "v", std::abs(v));
            EXPECT_EQ(expected, RunWith(*kept, "v", std::abs(v)));
            if (v < 0) Exec("DELETE FROM K2 WHERE Item = 'i7'");
            for (const std::string& row : expected) nulls += row.find("NULL") != std::string::npos ? 1 : 0;
            if (!command) command = kept->Processor()->CommandsBuilt();
            EXPECT_EQ(command, kept->Processor()->CommandsBuilt()) << "the same statement ran again";
        }
    }
    EXPECT_GT(nulls, 0u) << "some run's row had no partner";
    std::unique_ptr<TQUVQuery> chain = NewQuery(queries[0]);
    chain->Prepare();
    EXPECT_EQ((std::vector<std::string>{"1|i3|13"}), RunWith(*chain, "v", 1));
    EXPECT_EQ((std::vector<std::string>{"2|i2|11", "2|i4|11"}), RunWith(*chain, "v", 2));
    EXPECT_EQ((std::vector<std::string>{"3|i1|12", "3|i1|22"}), RunWith(*chain, "v", 3));
    EXPECT_EQ((std::vector<std::string>{}), RunWith(*chain, "v", 4));
    std::unique_ptr<TQUVQuery> left = NewQuery(queries[1]);
    left->Prepare();
    EXPECT_EQ((std::vector<std::string>{"3|i1"}), RunWith(*left, "v", 3));
    EXPECT_EQ((std::vector<std::string>{"4|NULL"}), RunWith(*left, "v", 4));
    EXPECT_EQ((std::vector<std::string>{"5|i6"}), RunWith(*left, "v", 5));
}

// Multi-user, the table's fields are changed between reads, by this
// connection or by another session's: every read lays its records out by
// the fields the table has now (a field that grew, one dropped from the
// middle, a memo and a text with a default added).
TEST_F(SQLQuery, RowsReadAfterTheTableWasRestructuredHereOrElsewhere) {
    Db.Close();
    Db.MultiUser = true;
    Db.Open();
    OpenOtherSession();
    const auto execIn = [&](bool here, const std::string& sql) {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        if (!here) query->SetSessionName("Other");
        query->ExecSQL();
    };
    using TRows = std::vector<std::string>;
    const struct {
        const char* Sql;
        TRows Rows;  // SELECT * FROM T ORDER BY ID afterwards
    } steps[] = {
        {"UPDATE T SET Name = 'abcdefghij' WHERE ID = 2", {"1|a|2", "2|abcdefghij|1", "3|c|1", "4|d|NULL"}},
        {"ALTER TABLE T MODIFY (Name VARCHAR(30))", {"1|a|2", "2|abcdefghij|1", "3|c|1", "4|d|NULL"}},
        {"UPDATE T SET Name = 'abcdefghijklmnopqrstuvwxyz' WHERE ID = 3",
         {"1|a|2", "2|abcdefghij|1", "3|abcdefghijklmnopqrstuvwxyz|1", "4|d|NULL"}},
        {"ALTER TABLE T ADD (Note MEMO, Tag VARCHAR(12) DEFAULT 'tg')",
         {"1|a|2|NULL|tg", "2|abcdefghij|1|NULL|tg", "3|abcdefghijklmnopqrstuvwxyz|1|NULL|tg", "4|d|NULL|NULL|tg"}},
        {"UPDATE T SET Note = 'memo', Tag = 'last' WHERE ID = 1",
         {"1|a|2|memo|last", "2|abcdefghij|1|NULL|tg", "3|abcdefghijklmnopqrstuvwxyz|1|NULL|tg", "4|d|NULL|NULL|tg"}},
        {"ALTER TABLE T DROP (Name)", {"1|2|memo|last", "2|1|NULL|tg", "3|1|NULL|tg", "4|NULL|NULL|tg"}},
    };
    for (const bool here : {true, false}) {
        SCOPED_TRACE(here ? "this connection" : "another session");
        Exec("DROP TABLE T");
        Exec("CREATE TABLE T (ID INTEGER, Name VARCHAR(10), Grp INTEGER)");
        Exec("INSERT INTO T (ID, Name, Grp) VALUES (1, 'a', 2), (2, 'b', 1), (3, 'c', 1), (4, 'd', NULL)");
        EXPECT_EQ((TRows{"1|a|2", "2|b|1", "3|c|1", "4|d|NULL"}), Select("SELECT * FROM T ORDER BY ID"));
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Sql);
            execIn(here, step.Sql);
            EXPECT_EQ(step.Rows, Select("SELECT * FROM T ORDER BY ID"));
            EXPECT_EQ(step.Rows.back(), Select("SELECT * FROM T WHERE ID = 4").front());
        }
    }
}

// Multi-user, another process changes the right table of a kept LEFT JOIN
// between runs: rows it adds and its emptying are seen, and neither table
// is held between runs.
TEST_F(SQLQuery, APreparedJoinSeesWhatAnotherProcessDidBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (2, 'two')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    std::unique_ptr<TQUVQuery> query = NewQuery(
        "SELECT Staff.ID, Notes.NOTE FROM Staff LEFT JOIN Notes ON Staff.ID = Notes.ID WHERE Staff.ID >= :low "
        "ORDER BY Staff.ID");
    query->Prepare();
    const auto run = [&] { return RunWith(*query, "low", 1); };
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"1|first", "2|NULL"}), run());
    const std::uint64_t kept = query->Processor()->CommandsBuilt();
    for (const char* table : {"Staff", "Notes"}) {
        ASSERT_EQ("ok", helper.Call(std::string("topen ") + table));
        ASSERT_EQ("ok true", helper.Call("ttlock 6")) << table << ": nothing holds it between runs";
        ASSERT_EQ("ok true", helper.Call("ttunlock 6"));
        if (std::string(table) == "Notes") {
            ASSERT_EQ("ok 0", helper.Call("tinsert 2 second"));
        }
        ASSERT_EQ("ok", helper.Call("tclose"));
    }
    EXPECT_EQ((TRows{"1|first", "2|second"}), run());
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt());
    ASSERT_EQ("ok", helper.Call("tempty Notes"));
    EXPECT_EQ((TRows{"1|NULL", "2|NULL"}), run());
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt());
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Sleeps without sleeping; the first sleep of `Ms` milliseconds runs `Then`.
class TSleepTrigger final : public rtl::TClock {
public:
    TSleepTrigger(std::int32_t ms, std::function<void()> then)
        : Ms(ms), Then(std::move(then)), previous_(rtl::SetClock(this)) {}
    ~TSleepTrigger() override { rtl::SetClock(previous_); }
    TSleepTrigger(const TSleepTrigger&) = delete;
    TSleepTrigger& operator=(const TSleepTrigger&) = delete;

    void Sleep(std::int32_t milliseconds) override {
        now_ += milliseconds;
        if (milliseconds != Ms || !Then) return;
        const std::function<void()> then = std::move(Then);
        Then = nullptr;
        then();
    }
    std::int64_t TickCount() override { return now_; }

    std::int32_t Ms;
    std::function<void()> Then;

private:
    rtl::TClock* previous_;
    std::int64_t now_ = 0;
};

// The writer inserts `row` into Notes under its write lock and keeps the
// lock; the other process opens `table`. At the statement's first pause
// between tries (100 ms), the other process tries to write `table` (its
// answer in `answer`; a lock it got is let go at once), then the writer
// lets go of Notes.
std::unique_ptr<TSleepTrigger> WriteNotesDuringTheWait(THelperProcess& writer, const std::string& row,
                                                       THelperProcess& other, const std::string& table,
                                                       std::string& answer) {
    EXPECT_EQ("ok", writer.Call("topen Notes"));
    EXPECT_EQ("ok true", writer.Call("ttlock 4"));
    EXPECT_EQ("ok 0", writer.Call("tinsert " + row));
    EXPECT_EQ("ok", other.Call("topen " + table));
    return std::make_unique<TSleepTrigger>(100, [&writer, &other, &answer] {
        answer = other.Call("ttlock 4");
        if (answer == "ok true") other.Call("ttunlock 4");
        writer.Call("ttunlock 4");
    });
}

// A run of the join of Staff and Notes (its rows, expected to be `rows`)
// while the writer holds Notes written as WriteNotesDuringTheWait leaves it:
// the run waits for Notes, and meanwhile the other process tries to write
// Staff; its answer is returned.
std::string WriteStaffWhileAJoinWaits(THelperProcess& writer, THelperProcess& other,
                                      const std::function<std::vector<std::string>()>& run,
                                      const std::vector<std::string>& rows) {
    std::string staffWrite;
    // The statement's own pause between tries (100 ms) comes after it let
    // go of the read locks it had.
    const std::unique_ptr<TSleepTrigger> waiting = WriteNotesDuringTheWait(writer, "2 second", other, "Staff", staffWrite);
    EXPECT_EQ(rows, run());
    EXPECT_FALSE(waiting->Then) << "the run waited for Notes";
    return staffWrite;
}

// Multi-user, a correlated subquery keeps its table's read lock from one
// enclosing row to the next while the enclosing statement fills its result:
// another process cannot write that table in the middle of the fill (here
// while the fill waits for another subquery's table), can once the fill
// has ended, and the next run reads what it wrote.
TEST_F(SQLQuery, ACorrelatedSubqueryHoldsItsReadLockUntilTheFillEnds) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Tags (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first'), (2, 'second')");
    Exec("INSERT INTO Tags (ID, NOTE) VALUES (1, 't'), (2, 't'), (3, 't')");
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    THelperProcess other{QUV_TEST_HELPER};
    ASSERT_EQ(0u, other.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    // The WHERE subquery reads Tags for a row before the select list's reads Notes.
    const char* const sql = "SELECT s.ID, (SELECT NOTE FROM Notes n WHERE n.ID = s.ID) AS N FROM Staff s "
                            "WHERE s.ID >= :low AND EXISTS (SELECT * FROM Tags t WHERE t.ID = s.ID)";
    std::unique_ptr<TQUVQuery> query = NewQuery(sql);
    query->Prepare();
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"1|first", "2|second", "3|NULL"}), Sorted(RunWith(*query, "low", 1)));

    std::string tagsWrite;
    {
        // The Notes subquery's pause between tries comes after the Tags
        // subquery has run for the first row.
        const std::unique_ptr<TSleepTrigger> waiting =
            WriteNotesDuringTheWait(writer, "3 third", other, "Tags", tagsWrite);
        EXPECT_EQ((TRows{"1|first", "2|second", "3|third"}), Sorted(RunWith(*query, "low", 1)));
        EXPECT_FALSE(waiting->Then) << "the fill waited for Notes";
    }
    EXPECT_EQ("ok false", tagsWrite) << "Tags was written in the middle of the fill";
    ASSERT_EQ("ok true", other.Call("ttlock 4")) << "Tags held after the fill";
    ASSERT_EQ("ok 0", other.Call("tinsert 4 t"));
    ASSERT_EQ("ok true", other.Call("ttunlock 4"));
    const TRows after{"1|first", "2|second", "3|third", "4|NULL"};
    EXPECT_EQ(after, Sorted(RunWith(*query, "low", 1)));
    EXPECT_EQ(after, Sorted(RunWith(*NewQuery(sql), "low", 1)));
    ASSERT_EQ("ok", other.Call("tdisconnect"));
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
}

// Multi-user: while another process holds the table list (a drop or a
// rename of a table holds it until its commit), a kept statement's run
// waits for it before reading its idle table, and then reads what was
// committed meanwhile.
TEST_F(SQLQuery, AKeptStatementWaitsWhileAnotherProcessHoldsTheTableList) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    THelperProcess lister{QUV_TEST_HELPER};
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT * FROM Staff WHERE ID >= :id ORDER BY ID");
    query->Prepare();
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"1|one"}), RunWith(*query, "id", 1));
    ASSERT_EQ("ok", writer.Call("topen Staff"));
    const std::string opened = lister.Call("open " + Db.DatabaseFileName() + " 1 1");
    ASSERT_EQ(0u, opened.rfind("ok ", 0)) << opened;
    // The table-list lock byte of the file's lock block.
    const std::string tablesByte = opened.substr(3) + " " + std::to_string(TQUVDiskPageManager().LockBlockPosition + 3);
    ASSERT_EQ("ok true", lister.Call("lock " + tablesByte));
    std::string insert, unlock;
    {
        // At the run's first pause (a lock byte's 20 ms), the writer commits
        // a row and the table list is let go.
        const TSleepTrigger waiting(20, [&] {
            insert = writer.Call("tinsert 2 two");
            unlock = lister.Call("unlock " + tablesByte);
        });
        EXPECT_EQ((TRows{"1|one", "2|two"}), RunWith(*query, "id", 1));
        EXPECT_FALSE(waiting.Then) << "the run waited for the table list";
    }
    EXPECT_EQ("ok 0", insert);
    EXPECT_EQ("ok true", unlock);
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
}

// Multi-user, a kept join runs again while another process writes one of
// its tables: the run waits for that table's read lock holding no read lock
// on the other table (a third process may write it meanwhile), then reads
// what was written. A run that fails lets go of its tables.
TEST_F(SQLQuery, AKeptJoinWaitsForAReadLockHoldingNoneAndAFailedRunHoldsNothing) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one')");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (2, 'two')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first')");
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    THelperProcess other{QUV_TEST_HELPER};
    ASSERT_EQ(0u, other.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    std::unique_ptr<TQUVQuery> query = NewQuery(
        "SELECT Staff.ID, Notes.NOTE FROM Staff LEFT JOIN Notes ON Staff.ID = Notes.ID "
        "WHERE 10 / (Staff.ID - :z) <> 0 ORDER BY Staff.ID");
    query->Prepare();
    const auto run = [&](std::int32_t z) { return RunWith(*query, "z", z); };
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"1|first", "2|NULL"}), run(0));
    const std::uint64_t kept = query->Processor()->CommandsBuilt();

    EXPECT_EQ("ok true", WriteStaffWhileAJoinWaits(writer, other, [&] { return run(0); }, {"1|first", "2|second"}))
        << "Staff was not read-locked while the run waited";
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
    ASSERT_EQ("ok", writer.Call("tclose"));

    EXPECT_THROW(run(1), EQUVException) << "division by zero in the second run";
    for (const char* table : {"Staff", "Notes"}) {
        ASSERT_EQ("ok", other.Call(std::string("topen ") + table));
        EXPECT_EQ("ok true", other.Call("ttlock 6")) << table << ": held after the failed run";
        other.Call("ttunlock 6");
    }
    ASSERT_EQ("ok", other.Call("tdisconnect"));
    EXPECT_EQ((TRows{"1|first", "2|second"}), run(0));
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
}

// Multi-user, a kept join of three tables runs again while another process
// writes one of its tables (the first, filtered by the parameter, too):
// whichever it is, the run waits for its read lock and reads what was
// written, and after every run none of the three stays locked.
TEST_F(SQLQuery, AKeptJoinOfThreeTablesWaitsForEachAndHoldsNoneAfterItsRuns) {
    const std::vector<std::string> tables = CreateThreeNotedTables();
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    THelperProcess other{QUV_TEST_HELPER};
    ASSERT_EQ(0u, other.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    std::unique_ptr<TQUVQuery> query =
        NewQuery("SELECT Staff.NOTE, Notes.NOTE, Tags.NOTE FROM Staff, Notes, Tags "
                 "WHERE Staff.ID = :id AND Notes.ID = Staff.ID AND Tags.ID = Notes.ID");
    query->Prepare();
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{"Staff1|Notes1|Tags1"}), RunWith(*query, "id", 1));
    const std::uint64_t kept = query->Processor()->CommandsBuilt();
    const auto heldByNone = [&](const std::string& when) {
        for (const std::string& table : tables) {
            ASSERT_EQ("ok", other.Call("topen " + table));
            EXPECT_EQ("ok true", other.Call("ttlock 6")) << table << " held " << when;
            other.Call("ttunlock 6");
            ASSERT_EQ("ok", other.Call("tclose"));
        }
    };
    heldByNone("after the first run");
    std::int32_t id = 1;
    for (const std::string& written : tables) {
        SCOPED_TRACE(written);
        ++id;
        const std::string key = std::to_string(id);
        for (const std::string& table : tables)
            if (table != written) Exec("INSERT INTO " + table + " (ID, NOTE) VALUES (" + key + ", '" + table + key + "')");
        ASSERT_EQ("ok", writer.Call("topen " + written));
        ASSERT_EQ("ok true", writer.Call("ttlock 4"));
        ASSERT_EQ("ok 0", writer.Call("tinsert " + key + " " + written + key));
        {
            const TSleepTrigger waiting(100, [&] { writer.Call("ttunlock 4"); });
            EXPECT_EQ((TRows{"Staff" + key + "|Notes" + key + "|Tags" + key}), RunWith(*query, "id", id));
            EXPECT_FALSE(waiting.Then) << "the run waited for " << written;
        }
        ASSERT_EQ("ok", writer.Call("tclose"));
        EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
        heldByNone("after a run that waited");
    }
    ASSERT_EQ("ok", other.Call("tdisconnect"));
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
}

// Multi-user, a join of three tables, kept and new, lets go of its tables'
// read positions together at its end: another process may then write each
// at once. While another connection of this process on the same open file
// (a database component of the same session, with a slot of its own) holds
// a read lock on one of them, that lock stays (the other process cannot
// write that table) and the others are let go of; once the connection lets
// go, every table is free.
TEST_F(SQLQuery, AJoinLetsGoOfEachTableButOneAnotherConnectionHoldsRead) {
    const std::vector<std::string> tables = CreateThreeNotedTables();
    THelperProcess other{QUV_TEST_HELPER};
    ConnectHelperMultiUser(other);
    TQUVDatabase& second = NewDatabase("Second", Db.DatabaseFileName());
    second.MultiUser = true;
    second.Open();
    const std::string join = "SELECT Staff.NOTE, Notes.NOTE, Tags.NOTE FROM Staff, Notes, Tags "
                             "WHERE Staff.ID = Notes.ID AND Tags.ID = Notes.ID AND Staff.ID >= ";
    std::unique_ptr<TQUVQuery> kept = NewQuery(join + ":id");
    kept->Prepare();
    using TRows = std::vector<std::string>;
    const TRows rows{"Staff1|Notes1|Tags1"};
    // Whether the other process may take each table's write lock at once.
    const auto writable = [&] {
        std::vector<bool> free;
        for (const std::string& table : tables) {
            EXPECT_EQ("ok", other.Call("topen " + table));
            const std::string answer = other.Call("ttlock 4");
            free.push_back(answer == "ok true");
            if (free.back()) other.Call("ttunlock 4");
            EXPECT_EQ("ok", other.Call("tclose"));
        }
        return free;
    };
    EXPECT_EQ(rows, RunWith(*kept, "id", 1));
    EXPECT_EQ(rows, Select(join + "1"));
    EXPECT_EQ((std::vector<bool>{true, true, true}), writable()) << "after runs alone";
    for (std::size_t held = 0; held < tables.size(); ++held) {
        SCOPED_TRACE(tables[held] + " read-locked by the other connection");
        auto* theirs = new TQUVTable(Module.get());
        theirs->SetDatabaseName("Second");
        theirs->SetTableName(tables[held]);
        theirs->Open();
        ASSERT_TRUE(theirs->Cursor()->LockTable(QUVLockRead, QUVLockOneTry));
        std::vector<bool> expected{true, true, true};
        expected[held] = false;
        EXPECT_EQ(rows, RunWith(*kept, "id", 1));
        EXPECT_EQ(expected, writable()) << "after a kept run";
        EXPECT_EQ(rows, Select(join + "1"));
        EXPECT_EQ(expected, writable()) << "after a new statement";
        ASSERT_TRUE(theirs->Cursor()->UnlockTable(QUVLockRead, false));
        theirs->Close();
        EXPECT_EQ((std::vector<bool>{true, true, true}), writable()) << "after the other connection let go";
    }
    ASSERT_EQ("ok", other.Call("tdisconnect"));
}

// Multi-user, a statement whose first table is filtered by a parameter runs
// after another process committed a row to that table: before the run, or
// while it holds the table written, before the run's wait for the read lock
// or during it. The run reads the row, whether the statement is kept from
// an earlier run or new, a join of three tables (which orders its tables by
// a temporary index made in an earlier run) or a single table.
TEST_F(SQLQuery, ARunReadsTheRowAnotherProcessCommittedToItsParameterFilteredTable) {
    const std::vector<std::string> tables = CreateThreeNotedTables();
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    const std::string join = "SELECT Staff.NOTE, Notes.NOTE, Tags.NOTE FROM Staff, Notes, Tags "
                             "WHERE Staff.ID = :id AND Notes.ID = Staff.ID AND Tags.ID = Notes.ID";
    const std::string single = "SELECT NOTE FROM Staff WHERE ID = :id";
    using TRows = std::vector<std::string>;
    const auto row = [&](const std::string& sql, const std::string& key) {
        return sql == join ? TRows{"Staff" + key + "|Notes" + key + "|Tags" + key} : TRows{"Staff" + key};
    };
    enum class TWrite { Before, HeldOver, DuringTheWait };
    std::int32_t id = 1;
    for (const std::string* sql : {&join, &single}) {
        for (const bool kept : {true, false}) {
            for (const TWrite write : {TWrite::Before, TWrite::HeldOver, TWrite::DuringTheWait}) {
                SCOPED_TRACE(*sql + (kept ? " (kept) " : " (new) ") + std::to_string(static_cast<int>(write)));
                std::unique_ptr<TQUVQuery> query = NewQuery(*sql);
                query->Prepare();
                EXPECT_EQ(row(*sql, "1"), RunWith(*query, "id", 1));
                const std::string key = std::to_string(++id);
                for (const std::string& table : {tables[1], tables[2]})
                    Exec("INSERT INTO " + table + " (ID, NOTE) VALUES (" + key + ", '" + table + key + "')");
                const std::string insert = "tinsert " + key + " Staff" + key;
                ASSERT_EQ("ok", writer.Call("topen Staff"));
                if (write != TWrite::Before) {
                    ASSERT_EQ("ok true", writer.Call("ttlock 4"));
                }
                if (write != TWrite::DuringTheWait) {
                    ASSERT_EQ("ok 0", writer.Call(insert));
                }
                std::string inserted = "ok 0";
                {
                    const TSleepTrigger waiting(100, [&] {
                        if (write == TWrite::DuringTheWait) inserted = writer.Call(insert);
                        writer.Call("ttunlock 4");
                    });
                    if (!kept) query = NewQuery(*sql);
                    EXPECT_EQ(row(*sql, key), RunWith(*query, "id", id));
                    EXPECT_EQ(write == TWrite::Before, static_cast<bool>(waiting.Then)) << "the run waited for Staff";
                }
                EXPECT_EQ("ok 0", inserted);
                ASSERT_EQ("ok", writer.Call("tclose"));
            }
        }
    }
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
}

// Multi-user, a new join statement meets another process writing one of its
// tables: the table it opened under its read lock before lets go of that
// lock, so that while the statement waits for the written table's read lock
// a third process may write the other; then it reads what was written.
TEST_F(SQLQuery, ANewJoinWaitsForAReadLockHoldingNone) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'one'), (2, 'two')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (1, 'first')");
    THelperProcess writer{QUV_TEST_HELPER};
    ConnectHelperMultiUser(writer);
    THelperProcess other{QUV_TEST_HELPER};
    ASSERT_EQ(0u, other.Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    const auto join = [this] {
        return Select("SELECT Staff.ID, Notes.NOTE FROM Staff LEFT JOIN Notes ON Staff.ID = Notes.ID ORDER BY Staff.ID");
    };
    EXPECT_EQ((std::vector<std::string>{"1|first", "2|NULL"}), join());
    EXPECT_EQ("ok true", WriteStaffWhileAJoinWaits(writer, other, join, {"1|first", "2|second"}))
        << "Staff was not read-locked while the statement waited";
    ASSERT_EQ("ok", writer.Call("tdisconnect"));
    ASSERT_EQ("ok", other.Call("tdisconnect"));
}

// Multi-user: an order or a lookup on an unindexed column builds a temporary
// index on the table, kept while the table stays idle here. The other
// process empties the table and refills it until its change counter is back
// where it was (emptying sets it to 0), with the values in the other order:
// the index is built again, never read as it was.
TEST_F(SQLQuery, ATemporaryIndexIsBuiltAgainAfterTheOtherProcessEmptiedAndRefilledItsTable) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (7, 'a')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    using TRows = std::vector<std::string>;
    const struct {
        const char* Sql;
        bool Live;
        TRows Before, After;  // Staff (1, 'b'), (2, 'a'); then (1, 'a'), (2, 'b')
    } cases[] = {
        {"SELECT ID FROM Staff ORDER BY NOTE", true, {"2", "1"}, {"1", "2"}},
        {"SELECT ID FROM Staff ORDER BY NOTE", false, {"2", "1"}, {"1", "2"}},
        {"SELECT Notes.ID, Staff.ID FROM Notes, Staff WHERE Staff.NOTE = Notes.NOTE", false, {"7|2"}, {"7|1"}},
    };
    const auto fill = [&](const char* first, const char* second) {
        ASSERT_EQ("ok", helper.Call("tempty Staff"));
        ASSERT_EQ("ok", helper.Call("topen Staff"));
        ASSERT_EQ("ok 0", helper.Call(std::string("tinsert 1 ") + first));
        ASSERT_EQ("ok 0", helper.Call(std::string("tinsert 2 ") + second));
        ASSERT_EQ("ok", helper.Call("tclose"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        fill("b", "a");
        EXPECT_EQ(c.Before, Select(c.Sql, c.Live));
        fill("a", "b");
        EXPECT_EQ(c.After, Select(c.Sql, c.Live));
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user, a live result ordered by a column no index covers reads its
// table through a temporary index. A search on the open result (Locate)
// after another process inserted, changed or deleted a row finds the rows
// as they are then, as reading the result does.
TEST_F(SQLQuery, ASearchThroughATemporaryIndexSeesWhatAnotherProcessCommitted) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'b'), (2, 'a')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    using TRows = std::vector<std::string>;
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT ID, NOTE FROM Staff ORDER BY NOTE", true);
    query->Open();
    ASSERT_EQ((TRows{"2|a", "1|b"}), Rows(*query));
    // The ID of the row holding `note`, or "none".
    const auto located = [&](const char* note) -> std::string {
        if (!query->Locate("NOTE", rtl::Variant(std::string(note)), {})) return "none";
        return FieldText(query->FieldByName("ID"));
    };
    ASSERT_EQ("ok", helper.Call("topen Staff"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 3 c"));
    EXPECT_EQ("3", located("c"));
    EXPECT_EQ("2", located("a"));
    ASSERT_EQ("ok 0", helper.Call("tedit 2"));
    ASSERT_EQ("ok 0", helper.Call("tpost d"));
    EXPECT_EQ("2", located("d"));
    EXPECT_EQ("none", located("a"));
    ASSERT_EQ("ok 0", helper.Call("tdelete 1"));
    EXPECT_EQ("none", located("b"));
    EXPECT_EQ("3", located("c"));
    // Record numbers in the index's order, set and read.
    ASSERT_EQ("ok 0", helper.Call("tinsert 4 bb"));
    query->SetRecNo(1);
    EXPECT_EQ("4", FieldText(query->FieldByName("ID")));
    ASSERT_EQ("ok 0", helper.Call("tinsert 5 ba"));
    EXPECT_EQ(2, query->RecNo());
    EXPECT_EQ((TRows{"5|ba", "4|bb", "3|c", "2|d"}), Rows(*query));
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// A read-only result is walked as a dataset walks a table: forwards and
// back to both ends, by record number and by bookmark, each row with its
// values and Nulls; again when the prepared statement runs with another
// value (the result filled anew).
TEST_F(SQLQuery, AResultIsWalkedBothWaysByRecordNumberAndBookmark) {
    constexpr std::int32_t kRows = 70;
    std::vector<TRow> rows;
    for (std::int32_t id = 1; id <= kRows; ++id)
        rows.push_back({id, id % 9 == 0 ? Nil : TCell("n" + std::to_string(id))});
    MakeTable("DB", "B", {{"ID"}, {"Name", adtString, 10}}, rows);
    const auto expected = [](std::int32_t id) {
        return (id % 9 == 0 ? std::string("NULL") : "n" + std::to_string(id)) + "|" + std::to_string(id);
    };
    std::unique_ptr<TQUVQuery> query = NewQuery("SELECT Name, ID FROM B WHERE ID >= :low");
    query->Prepare();
    for (const std::int32_t low : {3, 60}) {
        SCOPED_TRACE(low);
        query->ParamByName("low").SetAsInteger(low);
        query->Open();
        const auto row = [&] { return FieldText(query->Fields()[0]) + "|" + FieldText(query->Fields()[1]); };
        const std::int32_t count = kRows + 1 - low;
        std::vector<std::string> want;
        for (std::int32_t id = low; id <= kRows; ++id) want.push_back(expected(id));
        EXPECT_EQ(count, query->RecordCount());

        std::vector<std::string> forward;
        std::vector<std::int32_t> numbers;
        db::TBookmark second;
        for (query->First(); !query->Eof(); query->Next()) {
            forward.push_back(row());
            numbers.push_back(query->RecNo());
            if (query->RecNo() == 2) second = query->GetBookmark();
        }
        EXPECT_EQ(want, forward);
        ASSERT_EQ(static_cast<std::size_t>(count), numbers.size());
        EXPECT_EQ(count, numbers.back());
        EXPECT_EQ(expected(kRows), row()) << "the last row stays current at the end";

        std::vector<std::string> backward;
        for (query->Last(); !query->Bof(); query->Prior()) backward.push_back(row());
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(want, backward);
        EXPECT_EQ(expected(low), row()) << "the first row stays current at the start";

        query->Last();
        const db::TBookmark last = query->GetBookmark();
        ASSERT_FALSE(second.empty());
        ASSERT_FALSE(last.empty());
        EXPECT_TRUE(query->BookmarkValid(second.data()));
        EXPECT_EQ(-1, query->CompareBookmarks(second.data(), last.data()));
        query->GotoBookmark(second);
        EXPECT_EQ(expected(low + 1), row());
        EXPECT_EQ(2, query->RecNo());
        query->Next();
        EXPECT_EQ(expected(low + 2), row());
        query->GotoBookmark(last);
        EXPECT_EQ(expected(kRows), row());
        query->SetRecNo(1);
        EXPECT_EQ(expected(low), row());
        query->Close();
    }
}

// Chains of three tables joined on their columns, the first filtered by
// its key or not: Null and repeated keys, an integer key against FLOAT and
// text keys, an empty table, a key that matches nothing. The rows and
// their order are the same through a query opened for each key, through
// one prepared query run for every key, and for the whole chain.
TEST_F(SQLQuery, ChainJoinsGiveTheSameRowsRunOnceOrPreparedPerKey) {
    Exec("CREATE TABLE P (PK INTEGER, PN INTEGER, PRIMARY KEY (PK))");
    Exec("INSERT INTO P (PK, PN) VALUES (1, 10), (2, 20), (3, NULL), (4, 20), (5, 99), (6, 30)");
    Exec("CREATE TABLE Q (QK INTEGER, QN INTEGER, QT VARCHAR(5))");
    Exec("INSERT INTO Q (QK, QN, QT) VALUES (20, 200, 'b'), (10, 100, 'a'), (20, 100, 'c'), (NULL, 100, 'n'), "
         "(30, NULL, 'd'), (99, 300, 'e'), (10, 200, 'a2')");
    Exec("CREATE TABLE R (RK INTEGER, RT VARCHAR(5))");
    Exec("INSERT INTO R (RK, RT) VALUES (100, 'r1'), (200, 'r3'), (100, 'r2'), (NULL, 'rn')");
    Exec("CREATE TABLE RF (RK FLOAT, RT VARCHAR(5))");
    Exec("INSERT INTO RF (RK, RT) VALUES (100.0, 'f1'), (200.5, 'f2'), (200, 'f3'), (100, 'f4')");
    Exec("CREATE TABLE RS (RK VARCHAR(5), RT VARCHAR(5))");
    Exec("INSERT INTO RS (RK, RT) VALUES ('100', 's1'), ('200', 's2'), ('1e2', 's3')");
    Exec("CREATE TABLE E (EK INTEGER)");
    using TRows = std::vector<std::string>;
    // P, Q, R by R's key, or by P's and Q's.
    const TRows byR{"1|a|r1", "2|c|r1", "4|c|r1", "1|a|r2", "2|c|r2", "4|c|r2", "1|a2|r3", "2|b|r3", "4|b|r3"};
    const TRows byPQ{"1|a|r1", "1|a|r2", "1|a2|r3", "2|c|r1", "2|c|r2", "2|b|r3", "4|c|r1", "4|c|r2", "4|b|r3"};
    const struct {
        const char* Sql;  // the chain; " AND PK = :k" is added for the runs per key
        TRows Whole;      // the chain unfiltered
        TRows PerKey;     // the runs for keys 1 to 7 one after the other
    } cases[] = {
        {"SELECT PK, QT, RT FROM P, Q, R WHERE PN = QK AND QN = RK", byR, byPQ},
        {"SELECT PK, QT, RT FROM R, Q, P WHERE PN = QK AND QN = RK", byPQ, byPQ},
        {"SELECT PK, QT, RT FROM P, R, Q WHERE PN = QK AND QN = RK", byR, byPQ},
        {"SELECT PK, QT, RT FROM P, Q, RF WHERE PN = QK AND QN = RK",
         {"1|a|f1", "2|c|f1", "4|c|f1", "1|a|f4", "2|c|f4", "4|c|f4", "1|a2|f3", "2|b|f3", "4|b|f3"},
         {"1|a|f1", "1|a|f4", "1|a2|f3", "2|c|f1", "2|c|f4", "2|b|f3", "4|c|f1", "4|c|f4", "4|b|f3"}},
        {"SELECT PK, QT, RT FROM P, Q, RS WHERE PN = QK AND QN = RK",
         {"1|a|s1", "2|c|s1", "4|c|s1", "1|a2|s2", "2|b|s2", "4|b|s2"},
         {"1|a|s1", "1|a2|s2", "2|c|s1", "2|b|s2", "4|c|s1", "4|b|s2"}},
        {"SELECT PK, QT, EK FROM P, Q, E WHERE PN = QK AND QN = EK", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        EXPECT_EQ(c.Whole, Outcome(c.Sql));
        const std::string byKey = std::string(c.Sql) + " AND PK = :k";
        std::unique_ptr<TQUVQuery> prepared = NewQuery(byKey);
        prepared->Prepare();
        TRows perKey;
        for (std::int32_t k = 1; k <= 7; ++k) {
            SCOPED_TRACE(k);
            std::unique_ptr<TQUVQuery> once = NewQuery(byKey);
            const TRows rows = RunWith(*once, "k", k);
            EXPECT_EQ(rows, RunWith(*prepared, "k", k));
            perKey.insert(perKey.end(), rows.begin(), rows.end());
        }
        EXPECT_EQ(c.PerKey, perKey);
    }
}

// Every join kind, a join on its ON condition alone, grouping over a join
// and a chain with a computed column, prepared once and run for keys that
// give all, one, none and again most rows: each run of the kept statement
// gives the rows expected, in the order a fresh statement gives them.
TEST_F(SQLQuery, PreparedJoinsOfEveryKindGiveAFreshStatementsRowsPerKey) {
    using TRows = std::vector<std::string>;
    const std::int32_t keys[] = {4, 1, 0, 3};
    const struct {
        const char* Sql;
        TRows Rows[4];  // for each key in turn
    } cases[] = {
        {"SELECT T.ID, D.Item FROM T JOIN D ON T.Grp = D.Grp WHERE T.ID <= :k",
         {{"1|z", "2|x", "2|y", "3|x", "3|y"}, {"1|z"}, {}, {"1|z", "2|x", "2|y", "3|x", "3|y"}}},
        {"SELECT T.ID, D.Item FROM T LEFT JOIN D ON T.Grp = D.Grp WHERE T.ID <= :k",
         {{"1|z", "2|x", "2|y", "3|x", "3|y", "4|NULL"}, {"1|z"}, {}, {"1|z", "2|x", "2|y", "3|x", "3|y"}}},
        {"SELECT T.ID, D.Item FROM T RIGHT JOIN D ON T.Grp = D.Grp AND T.ID <= :k",
         {{"1|z", "2|x", "2|y", "3|x", "3|y", "NULL|n"},
          {"1|z", "NULL|n", "NULL|x", "NULL|y"},
          {"NULL|n", "NULL|x", "NULL|y", "NULL|z"},
          {"1|z", "2|x", "2|y", "3|x", "3|y", "NULL|n"}}},
        {"SELECT T.ID, D.Item FROM T FULL JOIN D ON T.Grp = D.Grp AND T.ID <= :k",
         {{"1|z", "2|x", "2|y", "3|x", "3|y", "4|NULL", "NULL|n"},
          {"1|z", "2|NULL", "3|NULL", "4|NULL", "NULL|n", "NULL|x", "NULL|y"},
          {"1|NULL", "2|NULL", "3|NULL", "4|NULL", "NULL|n", "NULL|x", "NULL|y", "NULL|z"},
          {"1|z", "2|x", "2|y", "3|x", "3|y", "4|NULL", "NULL|n"}}},
        {"SELECT T.ID, D.Item FROM T LEFT JOIN D ON T.ID < :k AND D.Grp = 2",
         {{"1|z", "2|z", "3|z", "4|NULL"},
          {"1|NULL", "2|NULL", "3|NULL", "4|NULL"},
          {"1|NULL", "2|NULL", "3|NULL", "4|NULL"},
          {"1|z", "2|z", "3|NULL", "4|NULL"}}},
        {"SELECT D.Item, COUNT(*) FROM T, D WHERE T.Grp = D.Grp AND T.ID <= :k GROUP BY D.Item",
         {{"x|2", "y|2", "z|1"}, {"z|1"}, {}, {"x|2", "y|2", "z|1"}}},
        {"SELECT T.ID, D.Item, U.ID * 10 FROM T, D, T U WHERE T.Grp = D.Grp AND D.Grp = U.ID AND T.ID <= :k",
         {{"1|z|20", "2|x|10", "2|y|10", "3|x|10", "3|y|10"},
          {"1|z|20"},
          {},
          {"1|z|20", "2|x|10", "2|y|10", "3|x|10", "3|y|10"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TQUVQuery> prepared = NewQuery(c.Sql);
        prepared->Prepare();
        std::uint64_t kept = 0;
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(keys[i]);
            const TRows rows = RunWith(*prepared, "k", keys[i]);
            EXPECT_EQ(Sorted(c.Rows[i]), Sorted(rows));
            std::unique_ptr<TQUVQuery> fresh = NewQuery(c.Sql);
            EXPECT_EQ(RunWith(*fresh, "k", keys[i]), rows);
            if (!kept) kept = prepared->Processor()->CommandsBuilt();
            EXPECT_EQ(kept, prepared->Processor()->CommandsBuilt()) << "the same statement ran again";
        }
    }
}

// The columns a row copies from its tables: an outer join's Null side, a
// table with no row and a computed column give each row its own values,
// run once or prepared and run again per key.
TEST_F(SQLQuery, ColumnsOfNullSidesEmptyTablesAndComputationsFollowEachRow) {
    using TRows = std::vector<std::string>;
    MakeTable("DB", "E", {{"Grp"}, {"X", adtString, 10}}, {});
    const std::int32_t keys[] = {4, 0, 2};
    const struct {
        const char* Sql;
        TRows Rows[3];  // for each key in turn
    } cases[] = {
        {"SELECT T.ID, E.X, T.Name FROM T LEFT JOIN E ON T.Grp = E.Grp WHERE T.ID <= :k",
         {{"1|NULL|a", "2|NULL|b", "3|NULL|c", "4|NULL|d"}, {}, {"1|NULL|a", "2|NULL|b"}}},
        {"SELECT T.ID, D.Item, T.ID * 10 FROM T LEFT JOIN D ON T.Grp = D.Grp WHERE T.ID <= :k",
         {{"1|z|10", "2|x|20", "2|y|20", "3|x|30", "3|y|30", "4|NULL|40"}, {}, {"1|z|10", "2|x|20", "2|y|20"}}},
        {"SELECT D.Item, T.Name, D.Grp + 1 FROM D LEFT JOIN T ON D.Grp = T.Grp AND T.ID <= :k",
         {{"n|NULL|NULL", "x|b|2", "x|c|2", "y|b|2", "y|c|2", "z|a|3"},
          {"n|NULL|NULL", "x|NULL|2", "y|NULL|2", "z|NULL|3"},
          {"n|NULL|NULL", "x|b|2", "y|b|2", "z|a|3"}}},
        {"SELECT T.ID, D.Item FROM T RIGHT JOIN D ON T.Grp = D.Grp AND T.ID >= :k",
         {{"NULL|n", "NULL|x", "NULL|y", "NULL|z"},
          {"1|z", "2|x", "2|y", "3|x", "3|y", "NULL|n"},
          {"2|x", "2|y", "3|x", "3|y", "NULL|n", "NULL|z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TQUVQuery> prepared = NewQuery(c.Sql);
        prepared->Prepare();
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(keys[i]);
            EXPECT_EQ(Sorted(c.Rows[i]), Sorted(RunWith(*prepared, "k", keys[i])));
            std::unique_ptr<TQUVQuery> fresh = NewQuery(c.Sql);
            EXPECT_EQ(Sorted(c.Rows[i]), Sorted(RunWith(*fresh, "k", keys[i])));
        }
    }
}

// A join level of a prepared chain that first holds no row or one, then
// several out of the next join's key order (with a Null key), then one
// again: every run of the kept statement, and a fresh statement, gives the
// rows in the order the next join's keys put them, for every join kind.
TEST_F(SQLQuery, APreparedChainOrdersALevelThatGrowsFromOneRowToSeveral) {
    Exec("CREATE TABLE P (PK INTEGER, PN INTEGER, PRIMARY KEY (PK))");
    Exec("INSERT INTO P (PK, PN) VALUES (1, 10), (2, 20), (3, 30), (4, NULL)");
    Exec("CREATE TABLE Q (QK INTEGER, QN INTEGER, QT VARCHAR(5))");
    Exec("INSERT INTO Q (QK, QN, QT) VALUES (20, 300, 'q1'), (20, 100, 'q2'), (20, NULL, 'q3'), (20, 200, 'q4'), "
         "(10, 200, 'q5'), (30, 999, 'q6')");
    Exec("CREATE TABLE R (RK INTEGER, RT VARCHAR(5))");
    Exec("INSERT INTO R (RK, RT) VALUES (200, 'r2'), (100, 'r1'), (NULL, 'rn'), (300, 'r3'), (200, 'r4')");
    using TRows = std::vector<std::string>;
    // P joined with Q holds no row for key 4, one for keys 1 and 3, four for key 2.
    const std::int32_t keys[] = {4, 1, 2, 3, 2};
    const TRows inner2{"2|q2|r1", "2|q4|r2", "2|q4|r4", "2|q1|r3"};
    const TRows left2{"2|q3|NULL", "2|q2|r1", "2|q4|r2", "2|q4|r4", "2|q1|r3"};
    const TRows right2{"NULL|NULL|rn", "2|q2|r1", "2|q4|r2", "2|q4|r4", "2|q1|r3"};
    const TRows rightNone{"NULL|NULL|rn", "NULL|NULL|r1", "NULL|NULL|r2", "NULL|NULL|r4", "NULL|NULL|r3"};
    const TRows right1{"NULL|NULL|rn", "NULL|NULL|r1", "1|q5|r2", "1|q5|r4", "NULL|NULL|r3"};
    const TRows full1{"1|q5|r2", "1|q5|r4", "NULL|NULL|rn", "NULL|NULL|r1", "NULL|NULL|r3"};
    const TRows full2{"2|q3|NULL", "2|q2|r1", "2|q4|r2", "2|q4|r4", "2|q1|r3", "NULL|NULL|rn"};
    const TRows full3{"3|q6|NULL", "NULL|NULL|rn", "NULL|NULL|r1", "NULL|NULL|r2", "NULL|NULL|r4", "NULL|NULL|r3"};
    const struct {
        const char* Sql;
        TRows Rows[5];  // for each key in turn
    } cases[] = {
        {"SELECT PK, QT, RT FROM P, Q, R WHERE PN = QK AND QN = RK AND PK = :k",
         {{}, {"1|q5|r2", "1|q5|r4"}, inner2, {}, inner2}},
        {"SELECT PK, QT, RT FROM P JOIN Q ON PN = QK LEFT JOIN R ON QN = RK WHERE PK = :k",
         {{}, {"1|q5|r2", "1|q5|r4"}, left2, {"3|q6|NULL"}, left2}},
        {"SELECT PK, QT, RT FROM P JOIN Q ON PN = QK AND PK = :k RIGHT JOIN R ON QN = RK",
         {rightNone, right1, right2, rightNone, right2}},
        {"SELECT PK, QT, RT FROM P JOIN Q ON PN = QK AND PK = :k FULL JOIN R ON QN = RK",
         {rightNone, full1, full2, full3, full2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::unique_ptr<TQUVQuery> prepared = NewQuery(c.Sql);
        prepared->Prepare();
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(keys[i]);
            EXPECT_EQ(c.Rows[i], RunWith(*prepared, "k", keys[i]));
            std::unique_ptr<TQUVQuery> fresh = NewQuery(c.Sql);
            EXPECT_EQ(c.Rows[i], RunWith(*fresh, "k", keys[i]));
        }
    }
}

// Multi-user, a prepared chain run per key sees between its runs the rows
// another process wrote into, and emptied from, the tables it joins.
TEST_F(SQLQuery, APreparedChainJoinSeesWhatAnotherProcessDidBetweenRuns) {
    for (const char* table : {"X", "Y", "Z"})
        Exec(std::string("CREATE TABLE ") + table + " (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO X (ID, NOTE) VALUES (1, 'x1'), (2, 'x2'), (3, 'x3')");
    Exec("INSERT INTO Y (ID, NOTE) VALUES (1, 'y1'), (3, 'y3')");
    Exec("INSERT INTO Z (ID, NOTE) VALUES (1, 'z1'), (2, 'z2'), (3, 'z3')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    std::unique_ptr<TQUVQuery> query = NewQuery(
        "SELECT X.NOTE, Y.NOTE, Z.NOTE FROM X, Y, Z WHERE X.ID = Y.ID AND Y.ID = Z.ID AND X.ID = :k");
    query->Prepare();
    using TRows = std::vector<std::string>;
    EXPECT_EQ((TRows{}), RunWith(*query, "k", 2));
    EXPECT_EQ((TRows{"x3|y3|z3"}), RunWith(*query, "k", 3));
    const std::uint64_t kept = query->Processor()->CommandsBuilt();
    ASSERT_EQ("ok", helper.Call("topen Y"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 2 y2"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 1 y1b"));
    ASSERT_EQ("ok", helper.Call("tclose"));
    EXPECT_EQ((TRows{"x2|y2|z2"}), RunWith(*query, "k", 2));
    EXPECT_EQ((TRows{"x1|y1|z1", "x1|y1b|z1"}), RunWith(*query, "k", 1));
    EXPECT_EQ((TRows{"x3|y3|z3"}), RunWith(*query, "k", 3));
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
    ASSERT_EQ("ok", helper.Call("tempty Z"));
    EXPECT_EQ((TRows{}), RunWith(*query, "k", 1));
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt());
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// Multi-user: a LEFT JOIN on an unindexed column builds a temporary index
// on each table, kept with the idle table from one run to the next, by a
// prepared query and by a new statement alike. Between runs the other
// process inserts, changes the joined column, deletes, empties and refills
// and adds an index; this process changes rows and adds a column: every run
// reads the rows as they are, never as a kept index left them.
TEST_F(SQLQuery, AKeptTemporaryIndexFollowsEveryChangeBetweenRuns) {
    Exec("CREATE TABLE Staff (ID INTEGER, NOTE VARCHAR(20))");
    Exec("CREATE TABLE Notes (ID INTEGER, NOTE VARCHAR(20))");
    Exec("INSERT INTO Staff (ID, NOTE) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    Exec("INSERT INTO Notes (ID, NOTE) VALUES (10, 'a'), (20, 'b')");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const char* const join = "SELECT Staff.ID, Notes.ID FROM Staff LEFT JOIN Notes ON Staff.NOTE = Notes.NOTE";
    std::unique_ptr<TQUVQuery> prepared = NewQuery(join);
    prepared->Prepare();
    using TRows = std::vector<std::string>;
    const struct {
        const char* Step;
        std::vector<std::string> Other;  // the other process's commands on Staff
        const char* Own;                 // this process's statement
        TRows Rows;
    } steps[] = {
        {"first run", {}, nullptr, {"1|10", "2|20", "3|NULL"}},
        {"the same again", {}, nullptr, {"1|10", "2|20", "3|NULL"}},
        {"other inserts", {"tinsert 4 a"}, nullptr, {"1|10", "2|20", "3|NULL", "4|10"}},
        {"other changes the joined column", {"tedit 3", "tpost b"}, nullptr, {"1|10", "2|20", "3|20", "4|10"}},
        {"other deletes", {"tdelete 1"}, nullptr, {"2|20", "3|20", "4|10"}},
        {"other empties and refills", {"tclose", "tempty Staff", "topen Staff", "tinsert 5 b", "tinsert 6 c"},
         nullptr, {"5|20", "6|NULL"}},
        {"own update", {}, "UPDATE Staff SET NOTE = 'a' WHERE ID = 6", {"5|20", "6|10"}},
        {"own insert", {}, "INSERT INTO Staff (ID, NOTE) VALUES (7, 'b')", {"5|20", "6|10", "7|20"}},
        {"own column added", {}, "ALTER TABLE Staff ADD (Grade INTEGER)", {"5|20", "6|10", "7|20"}},
        {"other inserts after the column", {"tinsert 8 a"}, nullptr, {"5|20", "6|10", "7|20", "8|10"}},
        {"other adds an index", {"taddindex ByNote NOTE"}, nullptr, {"5|20", "6|10", "7|20", "8|10"}},
        {"other changes after the index", {"tedit 5", "tpost a"}, nullptr, {"5|10", "6|10", "7|20", "8|10"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        if (!step.Other.empty()) {
            ASSERT_EQ("ok", helper.Call("topen Staff"));
            for (const std::string& command : step.Other) ASSERT_EQ(0u, helper.Call(command).rfind("ok", 0)) << command;
            ASSERT_EQ("ok", helper.Call("tclose"));
        }
        if (step.Own) Exec(step.Own);
        prepared->Open();
        EXPECT_EQ(step.Rows, Sorted(Rows(*prepared)));
        prepared->Close();
        EXPECT_EQ(step.Rows, Sorted(Select(join)));
    }
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// A prepared chain keeps the index each table's sort order found only
// while the table's index list stands: an index dropped and made again
// under its name on another column, here or by another process, and rows
// the other process inserted or deleted, give each run a fresh statement's
// rows on the same kept statement.
TEST_F(SQLQuery, APreparedChainJoinLooksItsOrdersUpAgainAfterIndexChanges) {
    for (const char* table : {"X", "Y", "Z"})
        Exec(std::string("CREATE TABLE ") + table + " (ID INTEGER, NOTE VARCHAR(20))");
    // Y's notes run against its keys: ordered by NOTE, Y runs backwards.
    Exec("INSERT INTO X (ID, NOTE) VALUES (1, 'x1'), (2, 'x2'), (3, 'x3'), (NULL, 'xn'), (4, 'x4')");
    Exec("INSERT INTO Y (ID, NOTE) VALUES (1, 'y5'), (2, 'y4'), (3, 'y2'), (2, 'y3'), (NULL, 'y6')");
    Exec("INSERT INTO Z (ID, NOTE) VALUES (1, 'z1'), (2, 'z2'), (3, 'z3')");
    Exec("CREATE INDEX YI ON Y (ID)");
    THelperProcess helper{QUV_TEST_HELPER};
    ConnectHelperMultiUser(helper);
    const std::string sql =
        "SELECT X.NOTE, Y.NOTE, Z.NOTE FROM X, Y, Z WHERE X.ID = Y.ID AND Y.ID = Z.ID AND X.ID = :k";
    std::unique_ptr<TQUVQuery> query = NewQuery(sql);
    query->Prepare();
    using TRows = std::vector<std::string>;
    std::uint64_t kept = 0;
    // Keys 1 to 4, each through a fresh statement and the prepared one.
    auto run = [&] {
        TRows all;
        for (std::int32_t k = 1; k <= 4; ++k) {
            SCOPED_TRACE(k);
            std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
            const TRows rows = RunWith(*fresh, "k", k);
            EXPECT_EQ(rows, RunWith(*query, "k", k));
            all.insert(all.end(), rows.begin(), rows.end());
        }
        if (!kept) kept = query->Processor()->CommandsBuilt();
        EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
        std::sort(all.begin(), all.end());
        return all;
    };
    const TRows first{"x1|y5|z1", "x2|y3|z2", "x2|y4|z2", "x3|y2|z3"};
    EXPECT_EQ(first, run());
    // Here: YI made again on NOTE.
    Exec("DROP INDEX Y.YI");
    Exec("CREATE INDEX YI ON Y (NOTE)");
    EXPECT_EQ(first, run());
    // The other process: YI on ID again, a row more.
    ASSERT_EQ("ok", helper.Call("topen Y"));
    ASSERT_EQ("ok", helper.Call("tdropindex YI"));
    ASSERT_EQ("ok", helper.Call("taddindex YI ID"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 3 y1"));
    ASSERT_EQ("ok", helper.Call("tclose"));
    EXPECT_EQ((TRows{"x1|y5|z1", "x2|y3|z2", "x2|y4|z2", "x3|y1|z3", "x3|y2|z3"}), run());
    // The other process: YI on NOTE, Z's row 2 gone.
    ASSERT_EQ("ok", helper.Call("topen Y"));
    ASSERT_EQ("ok", helper.Call("tdropindex YI"));
    ASSERT_EQ("ok", helper.Call("taddindex YI NOTE"));
    ASSERT_EQ("ok", helper.Call("tclose"));
    ASSERT_EQ("ok", helper.Call("topen Z"));
    ASSERT_EQ("ok 0", helper.Call("tdelete 2"));
    ASSERT_EQ("ok", helper.Call("tclose"));
    EXPECT_EQ((TRows{"x1|y5|z1", "x3|y1|z3", "x3|y2|z3"}), run());
    // Here: YI dropped, nothing on Y's ID.
    Exec("DROP INDEX Y.YI");
    EXPECT_EQ((TRows{"x1|y5|z1", "x3|y1|z3", "x3|y2|z3"}), run());
    ASSERT_EQ("ok", helper.Call("tdisconnect"));
}

// A prepared chain join takes up its tables again at each run, and between
// runs every one of them is free: rows added by the hundred (the tables'
// index trees grow), an index made and dropped, rows deleted, and a table
// dropped and made again with the same columns, by this session, by
// another session of this process and, multi-user, by another process,
// each run for another key. Every run gives a fresh statement's rows, and
// the same statement runs again throughout.
class SQLQueryTakenUpAgain : public SQLQuery {
protected:
    static std::string Values(std::int32_t from, std::int32_t to, const std::function<std::string(std::int32_t)>& row) {
        std::string text;
        for (std::int32_t i = from; i <= to; ++i) text += (i > from ? ", (" : "(") + row(i) + ")";
        return text;
    }

    void Run(bool multiUser) {
        const auto x = [](std::int32_t i) { return std::to_string(i) + ", 'x" + std::to_string(i) + "'"; };
        const auto y = [](std::int32_t i) {
            return std::to_string(i) + ", 'y" + std::to_string(i) + "', " + std::to_string(i % 5);
        };
        const std::string makeZ = "CREATE TABLE Z (ID INTEGER, NOTE VARCHAR(20))";
        const std::string fillZ = "INSERT INTO Z (ID, NOTE) VALUES " + Values(1, 40, [](std::int32_t i) {
                                      return std::to_string(i) + ", 'z" + std::to_string(i) + "'";
                                  });
        const std::string refillZ = "INSERT INTO Z (ID, NOTE) VALUES " + Values(1, 40, [](std::int32_t i) {
                                        return std::to_string(i % 3 == 0 ? i : 100 + i) + ", 'w" + std::to_string(i) +
                                               "'";
                                    });
        const TChange changes[] = {
            {Here, {}},
            {OtherSession, {"INSERT INTO X (ID, NOTE) VALUES " + Values(10, 600, x)}},
            {Here, {"INSERT INTO Y (ID, NOTE, XID) VALUES " + Values(41, 500, y)}},
            {OtherSession, {"CREATE INDEX ByXID ON Y (XID)"}},
            {Here, {"DELETE FROM Y WHERE ID > 60 AND XID = 2"}},
            {OtherSession, {"DROP INDEX Y.ByXID", "DELETE FROM X WHERE ID = 3"}},
            {OtherSession, {"DROP TABLE Z", makeZ, refillZ}},
            {Here, {"DROP TABLE Z", makeZ, fillZ}},
            {OtherProcess, {"topen Z", "tinsert 3 more", "tdelete 1", "tclose"}},
            {OtherProcess, {"topen Y", "tinsert 7 y7b", "taddindex ByNote NOTE", "tclose"}},
        };
        Exec("CREATE TABLE X (ID INTEGER, NOTE VARCHAR(20), PRIMARY KEY (ID))");
        Exec("CREATE TABLE Y (ID INTEGER, NOTE VARCHAR(20), XID INTEGER)");
        Exec(makeZ);
        Exec("INSERT INTO X (ID, NOTE) VALUES " + Values(1, 4, x));
        Exec("INSERT INTO Y (ID, NOTE, XID) VALUES " + Values(1, 40, y));
        Exec(fillZ);
        std::unique_ptr<THelperProcess> helper;
        if (multiUser) {
            helper = std::make_unique<THelperProcess>(QUV_TEST_HELPER);
            ConnectHelperMultiUser(*helper);
        }
        // Another session of this process on the same file, in the same mode.
        OpenOtherSession(multiUser);
        const std::string sql =
            "SELECT X.NOTE, Y.NOTE, Z.NOTE FROM X, Y, Z WHERE X.ID = Y.XID AND Y.ID = Z.ID AND X.ID = :k";
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        query->Prepare();
        std::uint64_t kept = 0;
        std::int32_t key = 0;
        for (const auto& change : changes) {
            if (change.Actor == OtherProcess && !multiUser) continue;
            SCOPED_TRACE(change.Steps.empty() ? "unchanged" : change.Steps.front().substr(0, 40));
            for (const std::string& step : change.Steps) {
                if (change.Actor == OtherProcess) {
                    ASSERT_EQ(0u, helper->Call(step).rfind("ok", 0)) << step;
                } else {
                    std::unique_ptr<TQUVQuery> statement = NewQuery(step);
                    if (change.Actor == OtherSession) statement->SetSessionName("Other");
                    statement->ExecSQL();
                }
            }
            // Two runs, each for another key than the run before it.
            for (int run = 0; run < 2; ++run) {
                key = key % 4 + 1;
                SCOPED_TRACE(key);
                std::unique_ptr<TQUVQuery> fresh = NewQuery(sql);
                const std::vector<std::string> expected = Sorted(RunWith(*fresh, "k", key));
                EXPECT_EQ(expected, Sorted(RunWith(*query, "k", key)));
                if (!kept) kept = query->Processor()->CommandsBuilt();
                EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the same statement ran again";
            }
        }
        if (multiUser) {
            ASSERT_EQ("ok", helper->Call("tdisconnect"));
        }
    }
};

TEST_F(SQLQueryTakenUpAgain, SingleUser) { Run(false); }
TEST_F(SQLQueryTakenUpAgain, MultiUser) { Run(true); }

TEST_F(SQLQuery, DetailQueryFollowsItsMaster) {
    std::unique_ptr<TQUVQuery> master = NewQuery("SELECT ID, Grp FROM T ORDER BY ID");
    db::TDataSource source;
    source.SetDataSet(master.get());
    std::unique_ptr<TQUVQuery> detail = NewQuery("SELECT Item FROM D WHERE Grp = :Grp ORDER BY Item");
    detail->SetDataSource(&source);
    master->Open();
    detail->Open();
    // Each master row shows its own detail rows; a Null key those with Null.
    const std::vector<std::vector<std::string>> expected = {{"z"}, {"x", "y"}, {"x", "y"}, {"n"}};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(expected[row], Rows(*detail));
        master->Next();
    }
    // A value given to the detail's parameter wins over the master's field.
    detail->ParamByName("Grp").SetAsInteger(2);
    master->First();
    EXPECT_EQ((std::vector<std::string>{"z"}), Rows(*detail));
    master->Next();
    EXPECT_EQ((std::vector<std::string>{"z"}), Rows(*detail));

    // Closing the master leaves the detail as it stands.
    master->Close();
    EXPECT_TRUE(detail->Active());
    // Neither the master nor the detail itself can take data from the detail.
    db::TDataSource detailSource;
    detailSource.SetDataSet(detail.get());
    EXPECT_THROW(master->SetDataSource(&detailSource), std::exception);
    EXPECT_THROW(detail->SetDataSource(&detailSource), std::exception);
    EXPECT_EQ(nullptr, master->DataSource());
    EXPECT_EQ(&source, detail->DataSource());
}

TEST_F(SQLQuery, EveryParameterTypeBindsIntoItsColumnAndCompares) {
    Exec("CREATE TABLE P (k INTEGER, s VARCHAR(20), c CHAR(5), ws WIDESTRING(20), si SMALLINT, i INTEGER, w WORD, "
         "li LARGEINT, f FLOAT, cu CURRENCY, bc FLOAT, l LOGICAL, d DATE, tm TIME, dt DATETIME, ts TIMESTAMP, "
         "m MEMO, fm FORMATTEDMEMO, wm WIDEMEMO, bl BLOB, g GRAPHIC, bt BYTES(4), vb VARBYTES(8))");
    const auto typed = [](db::TFieldType type, rtl::Variant value) {
        return [type, value](db::TParam& p) {
            p.DataType = type;
            p.SetValue(value);
        };
    };
    const struct {
        const char* Column;
        db::TFieldType Type;
        std::function<void(db::TParam&)> Set;
        std::string Text;  // the column read back
        bool Compares;     // "column = :p" finds the row; BLOB and BYTES values do not compare
    } cases[] = {
        {"s", db::ftString, [](db::TParam& p) { p.SetAsString("O'Brien"); }, "O'Brien", true},
        {"c", db::ftFixedChar, typed(db::ftFixedChar, rtl::Variant(std::string("ab"))), "ab", true},
        {"ws", db::ftWideString, [](db::TParam& p) { p.SetAsWideString(u"wide \u00c4"); }, "wide \xc4", true},
        {"si", db::ftSmallint, [](db::TParam& p) { p.SetAsSmallInt(-4); }, "-4", true},
        {"i", db::ftInteger, [](db::TParam& p) { p.SetAsInteger(123456); }, "123456", true},
        {"w", db::ftWord, [](db::TParam& p) { p.SetAsWord(65535); }, "65535", true},
        {"li", db::ftLargeint, [](db::TParam& p) { p.SetAsLargeInt(-9000000000); }, "-9000000000", true},
        {"f", db::ftFloat, [](db::TParam& p) { p.SetAsFloat(2.25); }, "2.25", true},
        {"cu", db::ftCurrency, [](db::TParam& p) { p.SetAsCurrency(123456); }, "12.3456", true},
        {"bc", db::ftBCD, [](db::TParam& p) { p.SetAsBCD(15000); }, "1.5", true},
        {"l", db::ftBoolean, [](db::TParam& p) { p.SetAsBoolean(true); }, "True", true},
        {"d", db::ftDate, [](db::TParam& p) { p.SetAsDate(rtl::EncodeDate(2024, 2, 29)); }, "29/02/2024", true},
        {"tm", db::ftTime, [](db::TParam& p) { p.SetAsTime(rtl::EncodeTime(10, 30, 15, 0)); }, "10:30:15 AM", true},
        {"dt", db::ftDateTime,
         [](db::TParam& p) { p.SetAsDateTime(rtl::EncodeDate(2024, 12, 25) + rtl::EncodeTime(18, 5, 0, 0)); },
         "25/12/2024 6:05:00 PM", true},
        {"ts", db::ftTimeStamp,
         [](db::TParam& p) { p.SetAsSQLTimeStamp(db::TSQLTimeStamp{2023, 1, 31, 7, 45, 30, 0}); },
         "31/01/2023 7:45:30 AM", true},
        {"m", db::ftMemo, [](db::TParam& p) { p.SetAsMemo("a note\r\nof two lines"); }, "a note\r\nof two lines", true},
        {"fm", db::ftFmtMemo, typed(db::ftFmtMemo, rtl::Variant(std::string("{\\rtf1 text}"))), "{\\rtf1 text}", true},
        {"wm", db::ftMemo, [](db::TParam& p) { p.SetAsMemo("wide memo"); }, "wide memo", true},
        {"bl", db::ftBlob, [](db::TParam& p) { p.SetAsBlob({0, 1, 2, 255}); }, std::string("\0\1\2\xff", 4),
         false},
        {"bl", db::ftMemo, [](db::TParam& p) { p.SetAsMemo("memo in a blob"); }, "memo in a blob", false},
        {"g", db::ftGraphic, typed(db::ftGraphic, rtl::Variant::Bytes({'G', 'I', 'F'})), "GIF", false},
        {"bt", db::ftBytes, typed(db::ftBytes, rtl::Variant::Bytes({1, 2, 3, 4})), "\1\2\3\4", false},
        {"vb", db::ftVarBytes, typed(db::ftVarBytes, rtl::Variant::Bytes({9, 8})), "\x09\x08", false},
        // Wide text in a BLOB field is stored as ANSI text, as WIDEMEMO holds it.
        {"wm", db::ftWideString, [](db::TParam& p) { p.SetAsWideString(u"wide \u00c4"); }, "wide \xc4", true},
        {"bl", db::ftWideString, [](db::TParam& p) { p.SetAsWideString(u"wide"); }, "wide", false},
    };
    std::int32_t key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Column);
        const std::string column = c.Column;
        const std::string row = std::to_string(++key);
        const std::string copy = std::to_string(key + 100);
        // INSERT of a typed Null, then UPDATE to the value.
        std::unique_ptr<TQUVQuery> insert = NewQuery("INSERT INTO P (k, " + column + ") VALUES (" + row + ", :p)");
        insert->ParamByName("p").DataType = c.Type;
        insert->ExecSQL();
        EXPECT_EQ((std::vector<std::string>{"NULL"}), Select("SELECT " + column + " FROM P WHERE k = " + row));
        std::unique_ptr<TQUVQuery> update = NewQuery("UPDATE P SET " + column + " = :p WHERE k = " + row);
        c.Set(update->ParamByName("p"));
        update->ExecSQL();
        EXPECT_EQ(1, update->RowsAffected());
        std::unique_ptr<TQUVQuery> read = NewQuery("SELECT " + column + " FROM P WHERE k = " + row);
        read->Open();
        ASSERT_FALSE(read->Eof());
        EXPECT_EQ(c.Text, read->Fields()[0].AsString());
        // The same value inserted, and found again by a comparison.
        std::unique_ptr<TQUVQuery> again = NewQuery("INSERT INTO P (k, " + column + ") VALUES (" + copy + ", :p)");
        c.Set(again->ParamByName("p"));
        again->ExecSQL();
        if (!c.Compares) continue;
        std::unique_ptr<TQUVQuery> where = NewQuery("SELECT k FROM P WHERE " + column + " = :p ORDER BY k");
        c.Set(where->ParamByName("p"));
        where->Open();
        EXPECT_EQ((std::vector<std::string>{row, copy}), Rows(*where));
    }
    // A memo parameter compared with a text column and a text parameter
    // with a memo column.
    std::unique_ptr<TQUVQuery> mixed = NewQuery("SELECT k FROM P WHERE s = :m OR m = :s ORDER BY k");
    mixed->ParamByName("m").SetAsMemo("O'Brien");
    mixed->ParamByName("s").SetAsString("a note\r\nof two lines");
    mixed->Open();
    EXPECT_EQ((std::vector<std::string>{"1", "16", "101", "116"}), Rows(*mixed));
}

// One prepared INSERT run again and again stores each run's values, whatever
// the last run left in its parameters (Nulls, texts shorter and longer, a
// parameter given as text and then as a number again): the rows equal those
// a new statement stores for the same values.
TEST_F(SQLQuery, APreparedInsertStoresEachRunsValues) {
    Exec("CREATE TABLE R (k INTEGER, i INTEGER, s VARCHAR(20), f FLOAT, d DATE)");
    using TSet = std::function<void(db::TParam&)>;
    const TSet null = [](db::TParam& p) { p.Clear(); };
    const auto integer = [](std::int32_t v) { return TSet([v](db::TParam& p) { p.SetAsInteger(v); }); };
    const auto text = [](std::string v) { return TSet([v](db::TParam& p) { p.SetAsString(v); }); };
    const auto number = [](double v) { return TSet([v](db::TParam& p) { p.SetAsFloat(v); }); };
    const auto date = [](int y, int m, int d) {
        return TSet([=](db::TParam& p) { p.SetAsDate(rtl::EncodeDate(y, m, d)); });
    };
    const struct {
        TSet I, S, F, D;
    } runs[] = {
        {integer(5), text("abc"), number(1.5), date(2024, 2, 29)},
        {null, null, null, null},
        {integer(7), text("a much longer text"), number(-2.25), date(1999, 12, 31)},
        {integer(8), integer(42), number(1e10), date(2000, 1, 1)},
        {text("12"), text(""), integer(3), null},
        {integer(-1), text("abc"), number(0.5), date(2024, 3, 1)},
    };
    std::unique_ptr<TQUVQuery> prepared = NewQuery("INSERT INTO R (k, i, s, f, d) VALUES (:k, :i, :s, :f, :d)");
    std::int32_t key = 0;
    for (const auto& run : runs) {
        ++key;
        SCOPED_TRACE(key);
        std::unique_ptr<TQUVQuery> fresh = NewQuery("INSERT INTO R (k, i, s, f, d) VALUES (:k, :i, :s, :f, :d)");
        for (const auto& [query, k] : {std::pair{prepared.get(), key}, std::pair{fresh.get(), key + 100}}) {
            query->ParamByName("k").SetAsInteger(k);
            run.I(query->ParamByName("i"));
            run.S(query->ParamByName("s"));
            run.F(query->ParamByName("f"));
            run.D(query->ParamByName("d"));
            query->ExecSQL();
        }
        const std::vector<std::string> stored = Select("SELECT i, s, f, d FROM R WHERE k = " + std::to_string(key));
        ASSERT_EQ(1u, stored.size());
        EXPECT_EQ(Select("SELECT i, s, f, d FROM R WHERE k = " + std::to_string(key + 100)), stored);
    }
    EXPECT_EQ((std::vector<std::string>{"5|abc|1.5|29/02/2024"}), Select("SELECT i, s, f, d FROM R WHERE k = 1"));
    EXPECT_EQ((std::vector<std::string>{"NULL|NULL|NULL|NULL"}), Select("SELECT i, s, f, d FROM R WHERE k = 2"));
}

// A prepared query keeps its operator tree between runs while its session's
// databases close under it: the session stopped, the database closed and
// another made under its name on another file. The kept tree never reads a
// database that went (AddressSanitizer), and the next run reads the
// database the name now gives.
TEST_F(SQLQuery, AKeptTreeNeverOutlivesTheDatabasesItReads) {
    MakeTable("DB", "Other", {{"Grp"}, {"Item", adtString, 10}}, {{1, "o"}});
    using TRows = std::vector<std::string>;
    auto* session = new TQUVSession(Module.get());
    session->SetSessionName("Own");
    const auto database = [&](const std::string& file) { return SessionDatabase(*session, "Own", file); };
    TQUVDatabase* own = database(Db.DatabaseFileName());
    const char* sql = "SELECT T.ID, D.Item FROM T, D WHERE T.Grp = D.Grp AND T.ID >= :v ORDER BY T.ID, D.Item";
    const auto prepared = [&] {
        std::unique_ptr<TQUVQuery> query = SessionQuery("Own", sql);
        query->Prepare();
        return query;
    };
    std::unique_ptr<TQUVQuery> query = prepared();
    EXPECT_EQ((TRows{"3|x", "3|y"}), RunWith(*query, "v", 3));
    const std::uint64_t kept = query->Processor()->CommandsBuilt();
    EXPECT_EQ((TRows{"2|x", "2|y", "3|x", "3|y"}), RunWith(*query, "v", 2));
    EXPECT_EQ(kept, query->Processor()->CommandsBuilt()) << "the tree is kept";
    // The session stops: its temporary databases go, its others close.
    session->SetActive(false);
    EXPECT_FALSE(query->Prepared());
    query->Prepare();
    EXPECT_EQ((TRows{"3|x", "3|y"}), RunWith(*query, "v", 3));
    // The database closes and goes; another takes its name on another file.
    delete own;
    EXPECT_FALSE(query->Prepared());
    const std::string otherFile = CreateDatabaseFile("other.quv");
    own = database(otherFile);
    EXPECT_THROW(RunWith(*query, "v", 3), EQUVException) << "the other file has no table T";
    delete session;
}

// Single-user, a table idle between runs of a prepared SELECT keeps the
// counters it loaded last: what the session's own work changed since (rows
// written, a transaction rolled back, rows written again) is what the next
// run reads.
TEST_F(SQLQuery, SingleUserRunsSeeTheSessionsOwnChangesAndRollbacks) {
    using TRows = std::vector<std::string>;
    {
        auto* session = new TQUVSession(Module.get());
        session->SetSessionName("Own");
        TQUVDatabase* own = SessionDatabase(*session, "Own", CreateDatabaseFile("alone.quv"));
        own->Exclusive = true;
        const auto exec = [](const std::string& text) { SessionQuery("Own", text)->ExecSQL(); };
        exec("CREATE TABLE T (ID AUTOINC, Name VARCHAR(10))");
        exec("INSERT INTO T (Name) VALUES ('a'), ('b')");
        std::unique_ptr<TQUVQuery> prepared = SessionQuery("Own", "SELECT ID, Name FROM T WHERE ID > :v");
        prepared->Prepare();
        EXPECT_EQ((TRows{"2|b"}), RunWith(*prepared, "v", 1));

        own->StartTransaction();
        exec("INSERT INTO T (Name) VALUES ('c'), ('d')");
        EXPECT_EQ((TRows{"2|b", "3|c", "4|d"}), RunWith(*prepared, "v", 1));
        EXPECT_EQ((TRows{"3|c", "4|d"}), RunWith(*prepared, "v", 2));
        own->Rollback();
        EXPECT_EQ((TRows{"2|b"}), RunWith(*prepared, "v", 1));
        EXPECT_EQ((TRows{"2|b"}), RunWith(*prepared, "v", 1));

        // The counters went back with the rows: the next number is 3 again.
        exec("INSERT INTO T (Name) VALUES ('e')");
        EXPECT_EQ((TRows{"2|b", "3|e"}), RunWith(*prepared, "v", 1));
        exec("DELETE FROM T WHERE ID = 2");
        EXPECT_EQ((TRows{"3|e"}), RunWith(*prepared, "v", 1));
        prepared.reset();
        delete own;
        delete session;
    }
}

// A self-join through a temporary index over the join key, on an exclusive
// file, run kept and as a new statement each time, around a transaction whose
// change is rolled back: the rollback puts the table's change counter back,
// and the runs after it (the next insert reaching the counter value a
// rolled-back change had) see the rows as they are, and end.
TEST_F(SQLQuery, SingleUserSelfJoinRunsSeeChangesAfterARollback) {
    using TRows = std::vector<std::string>;
    const struct {
        const char* Change;  // made inside the transaction
        TRows Inside;        // the run with 1 then
    } changes[] = {
        {"INSERT INTO T (Name) VALUES ('c'), ('d')", {"2|b", "3|c", "4|d"}},
        {"UPDATE T SET Name = 'u' WHERE ID = 2", {"2|u"}},
        {"DELETE FROM T WHERE ID = 2", {}},
        {"DELETE FROM T", {}},
    };
    const char* const selects[] = {
        "SELECT T.ID, U.Name FROM T, T U WHERE T.ID = U.ID AND T.ID > :v",
        "SELECT T.ID, U.Name FROM T JOIN T U ON U.ID = T.ID WHERE U.ID > :v",
    };
    int made = 0;
    for (const char* select : selects)
        for (const auto& change : changes)
            for (const bool kept : {true, false}) {
                SCOPED_TRACE(std::string(select) + " / " + change.Change + (kept ? " / kept" : " / new"));
                TOwnTable t(Module.get(), CreateDatabaseFile("self" + std::to_string(++made) + ".quv"), select, kept);
                TQUVDatabase* own = t.Database;
                const auto exec = &TOwnTable::Exec;
                const auto run = [&t](std::int32_t value) { return t.Run(value); };
                EXPECT_EQ((TRows{"2|b"}), run(1));

                own->StartTransaction();
                exec(change.Change);
                EXPECT_EQ(change.Inside, run(1));
                own->Rollback();
                EXPECT_EQ((TRows{"2|b"}), run(1));
                EXPECT_EQ((TRows{"2|b"}), run(1));

                exec("INSERT INTO T (Name) VALUES ('e')");
                EXPECT_EQ((TRows{"2|b", "3|e"}), run(1));
                EXPECT_EQ((TRows{"3|e"}), run(2));
                exec("UPDATE T SET Name = 'f' WHERE ID = 3");
                EXPECT_EQ((TRows{"2|b", "3|f"}), run(1));
                exec("DELETE FROM T WHERE ID = 2");
                EXPECT_EQ((TRows{"3|f"}), run(1));
            }
}

// Two sessions each hold an open result that "TEMP" keeps for them, made
// while each has a transaction open there. The end of the other session's
// transaction, rollback or commit, leaves our result whole, and a run of
// ours inside our own transaction after it too; our own commit keeps both.
TEST_F(SQLQuery, AnotherSessionsEndOfItsTemporaryTransactionLeavesOurResultsWhole) {
    using TRows = std::vector<std::string>;
    const std::string sql = "SELECT ID, Name FROM T ORDER BY Name DESC";
    const TRows all = {"4|d", "3|c", "2|b", "1|a"};
    OpenOtherSession(false);
    TQUVSession& own = *Db.Session();
    TQUVSession& other = QUVSessionList().GetSession("Other");
    for (const bool otherCommits : {false, true}) {
        SCOPED_TRACE(otherCommits ? "the other commits" : "the other rolls back");
        TQUVDatabase& ownTemp = own.OpenDatabase("TEMP", nullptr);
        TQUVDatabase& otherTemp = other.OpenDatabase("TEMP", nullptr);
        ownTemp.StartTransaction();
        std::unique_ptr<TQUVQuery> ours = NewQuery(sql);
        ours->Open();
        otherTemp.StartTransaction();
        std::unique_ptr<TQUVQuery> theirs = NewQuery(sql);
        theirs->SetSessionName("Other");
        theirs->Open();
        EXPECT_EQ(all, Rows(*theirs));
        if (otherCommits)
            otherTemp.Commit(false);
        else
            otherTemp.Rollback();
        EXPECT_EQ(all, Rows(*ours));
        EXPECT_EQ(all, Select(sql));
        ownTemp.Commit(false);
        EXPECT_EQ(all, Rows(*ours));
        ours.reset();
        theirs.reset();
        own.CloseDatabase(&ownTemp);
        other.CloseDatabase(&otherTemp);
    }
}

// Two sessions of this process on one single-user file: both are the file's
// session 0, so each reads what the other's open transaction wrote. When the
// other session rolls its transaction back, this session's self-join
// through a temporary index over the join key (kept, or a new statement
// each time, run inside the other's transaction too) reads the rows as they
// are again, and so do the runs after its own changes that follow.
TEST_F(SQLQuery, SingleUserSelfJoinRunsSeeTheOtherSessionsRollback) {
    using TRows = std::vector<std::string>;
    const struct {
        const char* Change;  // made by the other session inside its transaction
        TRows Inside;        // the run with 1 then
    } changes[] = {
        {"INSERT INTO S (Name) VALUES ('c'), ('d')", {"2|b", "3|c", "4|d"}},
        {"UPDATE S SET Name = 'u' WHERE ID = 2", {"2|u"}},
        {"DELETE FROM S WHERE ID = 2", {}},
        {"DELETE FROM S", {}},
    };
    const char* const selects[] = {
        "SELECT S.ID, U.Name FROM S, S U WHERE S.ID = U.ID AND S.ID > :v",
        "SELECT S.ID, U.Name FROM S JOIN S U ON U.ID = S.ID WHERE U.ID > :v",
    };
    OpenOtherSession(false);
    const auto other = [this](const std::string& text) {
        std::unique_ptr<TQUVQuery> statement = NewQuery(text);
        statement->SetSessionName("Other");
        statement->ExecSQL();
    };
    for (const char* select : selects)
        for (const auto& change : changes)
            for (const bool kept : {true, false}) {
                SCOPED_TRACE(std::string(select) + " / " + change.Change + (kept ? " / kept" : " / new"));
                Exec("CREATE TABLE S (ID AUTOINC, Name VARCHAR(10))");
                Exec("INSERT INTO S (Name) VALUES ('a'), ('b')");
                std::unique_ptr<TQUVQuery> prepared = NewQuery(select);
                if (kept) prepared->Prepare();
                const auto run = [&](std::int32_t value) {
                    return kept ? RunWith(*prepared, "v", value) : RunWith(*NewQuery(select), "v", value);
                };
                EXPECT_EQ((TRows{"2|b"}), run(1));

                other("START TRANSACTION");
                other(change.Change);
                EXPECT_EQ(change.Inside, run(1));
                other("ROLLBACK");
                EXPECT_EQ((TRows{"2|b"}), run(1));
                EXPECT_EQ((TRows{"2|b"}), run(1));
                EXPECT_EQ((TRows{"2|b"}), Sorted(Select("SELECT ID, Name FROM S WHERE ID > 1")));

                Exec("INSERT INTO S (Name) VALUES ('e')");
                EXPECT_EQ((TRows{"2|b", "3|e"}), run(1));
                EXPECT_EQ((TRows{"3|e"}), run(2));
                Exec("UPDATE S SET Name = 'f' WHERE ID = 3");
                EXPECT_EQ((TRows{"2|b", "3|f"}), run(1));
                Exec("DELETE FROM S WHERE ID = 2");
                EXPECT_EQ((TRows{"3|f"}), run(1));
                prepared.reset();
                Exec("DROP TABLE S");
            }
}

// A disk that refuses the writes of a database file while it is full, and
// the file's growth unless only the writes fail.
class TRefusingDisk final : public TObservingFileIO {
public:
    bool Full = false;
    bool GrowthToo = true;
    std::int32_t Refused = 0;

protected:
    void Before(const TQUVFileAccess& access) override {
        if (!Full || !IsFileChange(access) || (!GrowthToo && access.Kind != TQUVFileAccessKind::Write)) return;
        ++Refused;
        throw rtl::EOSError(ENOSPC, "No space left on device");
    }
};

// A self-join and a one-table SELECT ordered by a column, both through a
// temporary index the table keeps between statements, on an exclusive
// file, run kept and as a new statement each time, around a change outside
// a transaction whose write the disk refuses (while the statement's batch
// works, or at its commit when the file needs not grow) made by a statement
// or a table component's post. The failed change leaves nothing behind, and
// the runs after it, and after the changes that follow, give the rows as
// they are; the file holds them too.
TEST_F(SQLQuery, SingleUserRunsSeeChangesAfterAChangeTheDiskRefused) {
    using TRows = std::vector<std::string>;
    enum TBy { Statement, Component };
    const struct {
        TBy By;
        const char* Change;  // a statement, or "insert", "edit" or "delete" (of row 3) through the component
    } failures[] = {
        {Statement, "INSERT INTO T (Name) VALUES ('x'), ('y')"},  // row by row
        {Statement, "INSERT INTO T (Name) SELECT Name FROM T WHERE ID > 1"},  // in a batch
        {Statement, "UPDATE T SET Name = 'x' WHERE ID = 3"},
        {Statement, "DELETE FROM T WHERE ID = 3"},
        {Component, "insert"},
        {Component, "edit"},
        {Component, "delete"},
    };
    const char* const selects[] = {
        "SELECT T.ID, U.Name FROM T, T U WHERE T.ID = U.ID AND T.ID > :v",
        "SELECT ID, Name FROM T WHERE ID > :v ORDER BY Name",
    };
    TRefusingDisk disk;
    const TFileIOScope seam(disk);
    int made = 0;
    for (const char* select : selects)
        for (const auto& failure : failures)
            for (const bool growthToo : {true, false})
                for (const bool kept : {true, false}) {
                    SCOPED_TRACE(std::string(select) + " / " + failure.Change + (growthToo ? " / full" : " / writes") +
                                 (kept ? " / kept" : " / new"));
                    disk.GrowthToo = growthToo;
                    const std::string file = CreateDatabaseFile("refused" + std::to_string(++made) + ".quv");
                    TOwnTable t(Module.get(), file, select, kept);
                    const auto exec = &TOwnTable::Exec;
                    const auto run = [&t](std::int32_t value) { return t.Run(value); };
                    EXPECT_EQ((TRows{"2|b"}), run(1));
                    exec("INSERT INTO T (Name) VALUES ('c')");
                    EXPECT_EQ((TRows{"2|b", "3|c"}), run(1));

                    auto* table = new TQUVTable(Module.get());
                    table->SetSessionName("Own");
                    table->SetDatabaseName("Own");
                    table->SetTableName("T");
                    table->Open();
                    const std::string change = failure.Change;
                    if (failure.By == Component && change != "insert") {
                        ASSERT_TRUE(table->Locate("ID", rtl::Variant(3), {}));
                    }
                    disk.Full = true;
                    const std::int32_t refusedBefore = disk.Refused;
                    if (failure.By == Statement) {
                        EXPECT_ANY_THROW(exec(change));
                    } else {
                        if (change == "delete") {
                            EXPECT_ANY_THROW(table->Delete());
                        } else {
                            if (change == "insert")
                                table->Append();
                            else
                                table->Edit();
                            table->FieldByName("Name").SetAsString("x");
                            EXPECT_ANY_THROW(table->Post());
                        }
                    }
                    disk.Full = false;
                    EXPECT_LT(refusedBefore, disk.Refused) << "the change reached the disk";
                    if (table->State() != db::dsBrowse) table->Cancel();
                    table->Close();
                    delete table;

                    EXPECT_EQ((TRows{"2|b", "3|c"}), run(1));
                    EXPECT_EQ((TRows{"2|b", "3|c"}), run(1));
                    exec("INSERT INTO T (Name) VALUES ('e')");
                    EXPECT_EQ((TRows{"2|b", "3|c", "4|e"}), run(1));
                    EXPECT_EQ((TRows{"3|c", "4|e"}), run(2));
                    exec("UPDATE T SET Name = 'f' WHERE ID = 4");
                    EXPECT_EQ((TRows{"2|b", "3|c", "4|f"}), run(1));
                    exec("DELETE FROM T WHERE ID = 2");
                    EXPECT_EQ((TRows{"3|c", "4|f"}), run(1));
                    t.CloseDatabase();
                    // What the file holds.
                    TQUVDatabase* again = SessionDatabase(*t.Session, "Own", file);
                    std::unique_ptr<TQUVQuery> stored = SessionQuery("Own", "SELECT ID, Name FROM T ORDER BY ID");
                    stored->Open();
                    EXPECT_EQ((TRows{"1|a", "3|c", "4|f"}), Rows(*stored));
                    stored.reset();
                    delete again;
                }
}

// Prepared INSERT, UPDATE and DELETE on a session of their own, run again
// after the session stopped and after their database went and another took
// its name on a file without the table: each run writes the database the
// name gives then, the last one fails as a new query with that text does,
// and none touches a database that went (AddressSanitizer). Inside a
// transaction the INSERT keeps its target open between runs.
TEST_F(SQLQuery, PreparedWritesFollowTheDatabaseTheirNameGives) {
    using TRows = std::vector<std::string>;
    const struct {
        const char* Sql;
        bool InTransaction;
        TRows AfterTwoRuns;  // run with 4 and 2
        TRows AfterStop;     // then with 3
    } cases[] = {
        {"INSERT INTO T (ID, Name) VALUES (:v, 'n')", false, {"1|a", "2|b", "2|n", "3|c", "4|n"},
         {"1|a", "2|b", "2|n", "3|c", "3|n", "4|n"}},
        {"INSERT INTO T (ID, Name) VALUES (:v, 'n')", true, {"1|a", "2|b", "2|n", "3|c", "4|n"},
         {"1|a", "2|b", "2|n", "3|c", "3|n", "4|n"}},
        {"UPDATE T SET Name = 'u' WHERE ID = :v", true, {"1|a", "2|u", "3|c"}, {"1|a", "2|u", "3|u"}},
        {"DELETE FROM T WHERE ID = :v", false, {"1|a", "3|c"}, {"1|a"}},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Sql) + (c.InTransaction ? " in a transaction" : ""));
        auto* session = new TQUVSession(Module.get());
        session->SetSessionName("Own");
        const auto database = [&](const std::string& file) {
            TQUVDatabase* database = SessionDatabase(*session, "Own", file);
            database->Exclusive = true;
            return database;
        };
        const auto query = [](const std::string& sql) { return SessionQuery("Own", sql); };
        const auto contents = [&] {
            std::unique_ptr<TQUVQuery> select = query("SELECT ID, Name FROM T ORDER BY ID, Name");
            select->Open();
            return Rows(*select);
        };
        TQUVDatabase* own = database(CreateDatabaseFile("own" + std::to_string(++made) + ".quv"));
        query("CREATE TABLE T (ID INTEGER, Name VARCHAR(10))")->ExecSQL();
        query("INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')")->ExecSQL();

        std::unique_ptr<TQUVQuery> prepared = query(c.Sql);
        prepared->Prepare();
        const auto run = [&](std::int32_t value) {
            prepared->ParamByName("v").SetAsInteger(value);
            prepared->ExecSQL();
        };
        if (c.InTransaction) own->StartTransaction();
        run(4);
        run(2);
        if (c.InTransaction) own->Commit(false);
        EXPECT_EQ(c.AfterTwoRuns, contents());

        session->SetActive(false);
        run(3);
        EXPECT_EQ(c.AfterStop, contents());

        delete own;
        own = database(CreateDatabaseFile("other" + std::to_string(made) + ".quv"));
        std::string expected = "no error";
        try {
            query(c.Sql)->ExecSQL();
        } catch (const EQUVException& e) {
            expected = e.Message;
        }
        EXPECT_NE("no error", expected);
        if (c.InTransaction) own->StartTransaction();
        try {
            run(3);
            ADD_FAILURE() << "the other file has no table T";
        } catch (const EQUVException& e) {
            EXPECT_EQ(expected, e.Message);
        }
        if (c.InTransaction) own->Rollback();
        prepared.reset();
        delete session;
    }
}

// Two sessions, each with a database "HR" on a file of its own: prepared
// statements on each write that session's file only.
TEST_F(SQLQuery, SameNamedDatabasesOfTwoSessionsEachTakeTheirOwnWrites) {
    struct TSide {
        TQUVSession* Session;
        std::unique_ptr<TQUVQuery> Insert, Update, Delete;
    };
    std::vector<TSide> sides;
    const auto query = [](TQUVSession& session, const std::string& sql) {
        std::unique_ptr<TQUVQuery> query = SessionQuery(session.SessionName(), sql);
        query->SetDatabaseName("HR");
        query->Prepare();
        return query;
    };
    for (const char* name : {"First", "Second"}) {
        auto* session = new TQUVSession(Module.get());
        session->SetSessionName(name);
        SessionDatabase(*session, "HR", CreateDatabaseFile(std::string(name) + ".quv"));
        query(*session, "CREATE TABLE T (ID INTEGER, Name VARCHAR(10))")->ExecSQL();
        sides.push_back({session, query(*session, "INSERT INTO T (ID, Name) VALUES (:v, 'n')"),
                         query(*session, "UPDATE T SET Name = 'u' WHERE ID = :v"),
                         query(*session, "DELETE FROM T WHERE ID = :v")});
    }
    // Interleaved: each side inserts 1 and its own key, updates its own key
    // and deletes 1 only on the first side.
    for (std::int32_t side = 0; side < 2; ++side)
        for (std::int32_t value : {1, 10 + side}) {
            sides[side].Insert->ParamByName("v").SetAsInteger(value);
            sides[side].Insert->ExecSQL();
        }
    for (std::int32_t side = 0; side < 2; ++side) {
        sides[side].Update->ParamByName("v").SetAsInteger(10 + side);
        sides[side].Update->ExecSQL();
    }
    sides[0].Delete->ParamByName("v").SetAsInteger(1);
    sides[0].Delete->ExecSQL();
    const std::vector<std::vector<std::string>> expected = {{"10|u"}, {"1|n", "11|u"}};
    for (std::int32_t side = 0; side < 2; ++side) {
        std::unique_ptr<TQUVQuery> select = query(*sides[side].Session, "SELECT ID, Name FROM T ORDER BY ID");
        select->Open();
        EXPECT_EQ(expected[side], Rows(*select)) << side;
    }
    sides.clear();
}

// LASTAUTOINC inside a statement reads the table through the statement's
// session: two sessions with a database "HR" each (on files of their own)
// get their own connection's last value, prepared or not. A prepared one
// never reads through a database that went (AddressSanitizer).
TEST_F(SQLQuery, LastAutoincReadsTheStatementsOwnSession) {
    std::vector<TQUVSession*> sessions;
    std::vector<TQUVDatabase*> databases;
    const auto query = [](TQUVSession& session, const std::string& sql) {
        std::unique_ptr<TQUVQuery> query = SessionQuery(session.SessionName(), sql);
        query->SetDatabaseName("HR");
        return query;
    };
    const auto last = [&](TQUVQuery& select) {
        select.Open();
        std::vector<std::string> rows = Rows(select);
        select.Close();
        return rows;
    };
    const char* sql = "SELECT ID, Name FROM T WHERE ID = LASTAUTOINC(T, ID)";
    std::vector<std::unique_ptr<TQUVQuery>> prepared;
    for (const char* name : {"First", "Second"}) {
        auto* session = new TQUVSession(Module.get());
        session->SetSessionName(name);
        databases.push_back(SessionDatabase(*session, "HR", CreateDatabaseFile(std::string(name) + ".quv")));
        query(*session, "CREATE TABLE T (ID AUTOINC, Name VARCHAR(10))")->ExecSQL();
        sessions.push_back(session);
        prepared.push_back(query(*session, sql));
        prepared.back()->Prepare();
    }
    const auto insert = [&](std::size_t side, const char* values) {
        query(*sessions[side], std::string("INSERT INTO T (Name) VALUES ") + values)->ExecSQL();
    };
    insert(0, "('a'), ('b'), ('c')");
    insert(1, "('x')");
    EXPECT_EQ(std::vector<std::string>{"3|c"}, last(*prepared[0]));
    EXPECT_EQ(std::vector<std::string>{"1|x"}, last(*prepared[1]));
    insert(1, "('y')");
    EXPECT_EQ(std::vector<std::string>{"3|c"}, last(*prepared[0]));
    EXPECT_EQ(std::vector<std::string>{"2|y"}, last(*prepared[1]));
    for (std::size_t side = 0; side < 2; ++side) {
        std::unique_ptr<TQUVQuery> fresh = query(*sessions[side], sql);
        EXPECT_EQ(last(*prepared[side]), last(*fresh)) << side;
    }

    // After the session stopped, and after its database went and another
    // took the name on a file without the table: what a new statement gives.
    const auto outcome = [&](TQUVQuery& select) {
        try {
            return last(select);
        } catch (const EQUVException& e) {
            return std::vector<std::string>{e.Message};
        }
    };
    sessions[0]->SetActive(false);
    EXPECT_EQ(outcome(*query(*sessions[0], sql)), outcome(*prepared[0]));
    delete databases[0];
    SessionDatabase(*sessions[0], "HR", CreateDatabaseFile("Other.quv"));
    const std::vector<std::string> missing = outcome(*query(*sessions[0], sql));
    EXPECT_NE(std::string::npos, missing.front().find("Native error")) << "the other file has no table T";
    EXPECT_EQ(missing, outcome(*prepared[0]));
    EXPECT_EQ(std::vector<std::string>{"2|y"}, last(*prepared[1])) << "the other session's is untouched";
    prepared.clear();
    for (TQUVSession* session : sessions) delete session;
}

// A SELECT's rows read forward from its result table: held in memory or,
// with the temporary database's budget at a few rows, mostly in its spill
// file; whole or filtered; read bare or with a data link of four buffers
// watching. Each run of the prepared statement gives the rows in order with
// their record numbers, a bookmark per row that leads back to it (and on
// from it), one scroll event per step, Eof after the last, and Prior and
// Next across the end.
TEST_F(SQLQuery, AResultReadForwardGivesRowsNumbersBookmarksAndEventsInMemoryOrSpilled) {
    Exec("CREATE TABLE R (ID INTEGER, Name VARCHAR(10))");
    std::string values;
    for (std::int32_t id = 1; id <= 40; ++id)
        values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'n" + std::to_string(id) + "')";
    Exec("INSERT INTO R (ID, Name) VALUES " + values);
    TQUVTemporaryStorage& storage = QUVTemporaryDatabase().Storage;
    const TQUVTemporaryStorage saved = storage;
    const TQUVOnExit restore([&] { storage = saved; });

    class TScrolls : public db::TDataLink {
    public:
        std::int32_t Count = 0;

    protected:
        void DataSetScrolled(int distance) override {
            ++Count;
            db::TDataLink::DataSetScrolled(distance);
        }
    };
    const struct {
        const char* Name;
        std::int64_t Budget;  // bytes, below 0: the default
        bool Filtered;
        bool Linked;
    } cases[] = {
        {"in memory", -1, false, false},
        {"spilled", 100, false, false},
        {"in memory, filtered", -1, true, false},
        {"spilled, filtered", 100, true, false},
        {"in memory, linked", -1, false, true},
        {"spilled, filtered, linked", 100, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        storage.MemoryBudget = c.Budget;
        std::vector<std::int32_t> expected;
        for (std::int32_t id = 1; id <= 40; ++id)
            if (!c.Filtered || id < 4 || id > 30) expected.push_back(id);
        std::unique_ptr<TQUVQuery> query = NewQuery("SELECT ID, Name FROM R WHERE ID <= :v");
        if (c.Filtered) {
            query->SetFilter("ID < 4 OR ID > 30");
            query->SetFiltered(true);
        }
        db::TDataSource source;
        TScrolls link;
        if (c.Linked) {
            source.SetDataSet(query.get());
            link.SetDataSource(&source);
            link.SetBufferCount(4);
        }
        query->Prepare();
        for (std::int32_t run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            query->ParamByName("v").SetAsInteger(40);
            query->Open();
            auto* cursor = dynamic_cast<TQUVLocalCursor*>(query->Cursor());
            ASSERT_TRUE(cursor && cursor->IsTemporaryTableData());
            const TQUVTemporaryRecordManager& records =
                static_cast<TQUVTemporaryTableData&>(*cursor->TableData()).Records();
            EXPECT_EQ(40, records.RecordCount);
            EXPECT_EQ(c.Budget >= 0, records.MemoryLimit < 10) << "most rows lie in the spill file";
            link.Count = 0;
            std::vector<std::int32_t> ids;
            std::vector<db::TBookmark> marks;
            for (; !query->Eof(); query->Next()) {
                ids.push_back(query->FieldByName("ID").AsInteger());
                EXPECT_EQ("n" + std::to_string(ids.back()), query->FieldByName("Name").AsString());
                if (!c.Filtered) {
                    EXPECT_EQ(std::int32_t(ids.size()), query->RecNo());
                }
                marks.push_back(query->GetBookmark());
            }
            ASSERT_EQ(expected, ids);
            if (c.Linked) {
                EXPECT_EQ(std::int32_t(ids.size()) - 1, link.Count);
            }
            query->Next();
            EXPECT_TRUE(query->Eof());
            EXPECT_EQ(expected.back(), query->FieldByName("ID").AsInteger());
            query->Prior();
            EXPECT_FALSE(query->Eof());
            EXPECT_EQ(expected[expected.size() - 2], query->FieldByName("ID").AsInteger());
            query->Next();
            EXPECT_EQ(expected.back(), query->FieldByName("ID").AsInteger());
            for (std::size_t i : {std::size_t(0), std::size_t(2), std::size_t(5), marks.size() - 2}) {
                query->GotoBookmark(marks[i]);
                EXPECT_EQ(expected[i], query->FieldByName("ID").AsInteger()) << i;
                query->Next();
                EXPECT_EQ(expected[i + 1], query->FieldByName("ID").AsInteger()) << i;
            }
            query->Close();
        }
    }
}
