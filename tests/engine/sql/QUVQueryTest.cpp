// The query component: parameters, its text, preparing and running, and
// the detail query that follows its master.
#include "DataSource.h"
#include "SQLSupport.h"

class SQLQuery : public TSQLFixture {
protected:
    SQLQuery() {
        MakeTable("DB", "T", {{"ID"}, {"Name", adtString, 10}, {"Grp"}},
                  {{1, "a", 2}, {2, "b", 1}, {3, "c", 1}, {4, "d", Nil}});
        MakeTable("DB", "D", {{"Grp"}, {"Item", adtString, 10}}, {{1, "x"}, {1, "y"}, {2, "z"}, {Nil, "n"}});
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
