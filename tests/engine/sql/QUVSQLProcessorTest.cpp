// The processor: choosing statements, running scripts, RowsAffected and
// the single-statement mode; values assigned to dataset fields.
#include <cstring>

#include "QUVExprParser.h"
#include "SQLSupport.h"

namespace {

// "TOUCH n|:param [FAIL] [AGAIN] [HELD]" for the processor's tests: a
// statement that affects n rows, counts its parses, logs its runs, fails
// when told and may run again when told. HELD: its constant that holds the
// parameter's value may take a new value in place; Refuse: it will not run
// again.
class TTouchStatement : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    static inline std::vector<std::int32_t>* Log = nullptr;
    static inline std::int32_t Parses = 0;
    static inline bool Refuse = false;

    void Parse() override {
        ++Parses;
        ExpectNextToken(QUVKindsInteger | QUVTokenKindSet({tktParameter}), QUVErrTopCount);
        if (IsKind(tktParameter)) {
            QUVSetParameterConstant(count_, *Token.Value);
            countToken_ = Lexer.GetTokenIndex();
        } else {
            count_.Result.SetAsInteger(std::stoi(Token.Text));
        }
        NextToken();
        for (const auto& [word, flag] :
             {std::pair{"FAIL", &fail_}, std::pair{"AGAIN", &again_}, std::pair{"HELD", &held_}})
            if (IsKind(tktString) && Token.Text == word) {
                *flag = true;
                NextToken();
            }
    }
    void Execute(TQUVQuery*, bool, TQUVCursor*, TQUVAO*, bool&, bool) override {
        if (fail_) throw std::runtime_error("touch failed");
        RowsAffected = count_.Result.IsNull() ? 0 : count_.Result.GetAsInteger();
        if (Log) Log->push_back(static_cast<std::int32_t>(RowsAffected));
    }
    bool MayRunAgain() const override { return again_; }
    TQUVExprNodeConst* ParameterValueNode(std::int32_t tokenIndex) const override {
        return held_ && tokenIndex == countToken_ ? &count_ : nullptr;
    }
    bool ReadyToRunAgain(TQUVQuery*, bool) override { return !Refuse; }

private:
    mutable TQUVExprNodeConst count_;
    std::int32_t countToken_ = -1;
    bool fail_ = false;
    bool again_ = false;
    bool held_ = false;
};

// The engine's processor with the statement TOUCH (spelt as the reserved word TRUNCATE).
class TTouchProcessor : public TQUVSQLProcessor {
public:
    using TQUVSQLProcessor::TQUVSQLProcessor;
    TQUVStatementFactory ChooseStatement(TQUVLexer& lexer, const TToken& first) override {
        if (IsReservedWordToken(first, QUVKeywordTruncate)) return &QUVStatementFactory<TTouchStatement>;
        return TQUVSQLProcessor::ChooseStatement(lexer, first);
    }
};

} // namespace

class SQLProcessor : public TSQLFixture {
protected:
    SQLProcessor() {
        MakeTable("DB", "T", {{"ID"}, {"Name", adtString, 10}}, {{1, "a"}, {2, "b"}});
        TTouchStatement::Log = &log_;
    }
    ~SQLProcessor() override {
        TTouchStatement::Log = nullptr;
        TTouchStatement::Refuse = false;
    }

    // A processor of a prepared query on "DB".
    TTouchProcessor& Processor(const std::string& text) {
        query_ = NewQuery(text);
        query_->Prepare();
        processor_ = std::make_unique<TTouchProcessor>(query_.get());
        processor_->SetSQLText(text);
        return *processor_;
    }

    std::vector<std::int32_t> log_;

private:
    std::unique_ptr<TQUVQuery> query_;
    std::unique_ptr<TTouchProcessor> processor_;
};

TEST_F(SQLProcessor, ScriptRunsEveryStatementAndSumsRowsAffected) {
    TTouchProcessor& processor = Processor("TRUNCATE 2; TRUNCATE 3;\nSELECT ID FROM T WHERE ID = 2");
    TQUVCursor* result = processor.ExecuteScript();
    EXPECT_EQ(5, processor.RowsAffected);
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), log_);
    // The result is the last statement's, before its first row.
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(1, result->GetRecordCount());
    EXPECT_TRUE(processor.ResultReadOnly);

    // Each run starts over; a statement without a result leaves none.
    processor.SetSQLText("TRUNCATE 4;");
    EXPECT_EQ(nullptr, processor.ExecuteScript());
    EXPECT_EQ(4, processor.RowsAffected);
}

TEST_F(SQLProcessor, FailingStatementStopsTheScriptAfterTheOnesBefore) {
    // Executing: the first two stay done, the fourth never runs.
    TTouchProcessor& processor = Processor("TRUNCATE 1; TRUNCATE 2; TRUNCATE 3 FAIL; TRUNCATE 4");
    EXPECT_THROW(processor.ExecuteScript(), std::runtime_error);
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), log_);

    // Reading: the same; a lexical error stops the run before any statement.
    log_.clear();
    processor.SetSQLText("TRUNCATE 1; TRUNCATE 2; TRUNCATE x; TRUNCATE 4");
    ExpectEngineError([&] { processor.ExecuteScript(); }, 30158, "Integer expected, but 'x' found at line 1, column 34");
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), log_);
    log_.clear();
    processor.SetSQLText("TRUNCATE 1; SELECT 'x FROM T");
    ExpectEngineError([&] { processor.ExecuteScript(); }, 30061, "Unterminated string at line 1, column 20");
    EXPECT_TRUE(log_.empty());
}

TEST_F(SQLProcessor, ScriptOfRealStatementsKeepsWhatRanBeforeTheFailure) {
    std::unique_ptr<TQUVQuery> query = NewQuery(
        "SELECT * INTO MEMORY S1 FROM T; SELECT * INTO MEMORY S2 FROM T; SELECT Nope FROM T; SELECT * INTO MEMORY S3 "
        "FROM T");
    ExpectEngineError([&] { query->ExecSQL(); }, 10305, "Cannot find field Nope");
    EXPECT_TRUE(MemoryTableExists("S1"));
    EXPECT_TRUE(MemoryTableExists("S2"));
    EXPECT_FALSE(MemoryTableExists("S3"));
    for (const char* table : {"S1", "S2"}) TTestLocalCursor(Connection("MEMORY"), table).DeleteTable();
}

// A text is cut once for all its runs, and a statement that may run again
// is parsed once while the values of its parameters stay: each run binds
// values of its own, and a changed value the statement cannot take in
// place, another text, a script and a failed run make the next run parse
// again. A parameter gone stops the run before any statement.
TEST_F(SQLProcessor, ATextRunAgainTakesEachRunsParameterValues) {
    TTouchProcessor& processor = Processor("TRUNCATE :n");
    processor.Params.AddParam("n");
    const struct {
        const char* Text;  // nullptr: the text as it stands
        std::int32_t N;
        std::vector<std::int32_t> Log;
        std::int32_t Parses;  // so far
    } runs[] = {
        {nullptr, 2, {2}, 1},
        {nullptr, 5, {5}, 2},
        {"TRUNCATE 1; TRUNCATE :n", 6, {1, 6}, 4},
        {nullptr, 7, {1, 7}, 6},
        {"TRUNCATE :n AGAIN", 7, {7}, 7},
        {nullptr, 7, {7}, 7},
        {nullptr, 8, {8}, 8},
        {nullptr, 8, {8}, 8},
        {"TRUNCATE :n AGAIN; TRUNCATE 1 AGAIN", 8, {8, 1}, 10},
        {nullptr, 8, {8, 1}, 12},
        {"TRUNCATE ? AGAIN", 9, {9}, 13},
        {nullptr, 9, {9}, 13},
    };
    TTouchStatement::Parses = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.Text ? run.Text : "same text") + " n=" + std::to_string(run.N));
        if (run.Text) processor.SetSQLText(run.Text);
        processor.Params.GetItem(0).SetAsInteger(run.N);
        log_.clear();
        processor.ExecuteScript();
        EXPECT_EQ(run.Log, log_);
        EXPECT_EQ(run.Parses, TTouchStatement::Parses);
    }
    processor.Params.ClearParams();
    log_.clear();
    ExpectEngineError([&] { processor.ExecuteScript(); }, 30358, "Value for parameter 'Param1' not found");
    EXPECT_TRUE(log_.empty());

    processor.SetSQLText("TRUNCATE 3 FAIL AGAIN");
    TTouchStatement::Parses = 0;
    for (const std::int32_t parses : {1, 2}) {
        EXPECT_THROW(processor.ExecuteScript(), std::runtime_error);
        EXPECT_EQ(parses, TTouchStatement::Parses) << "a failed run is parsed again";
    }
}

// A statement run again whose constant holds a parameter's value takes
// each run's value in place, unparsed, while its type and Null state stay;
// one that will not run again, or a value it cannot take, is parsed again
// with the values of that run.
TEST_F(SQLProcessor, AHeldParameterTakesEachRunsValueOrTheStatementIsParsedWithIt) {
    TTouchProcessor& processor = Processor("TRUNCATE :n AGAIN HELD");
    processor.Params.AddParam("N");
    const struct {
        const char* N;  // nullptr: an INTEGER Null; "'6'": the text 6
        bool Refuse;
        std::int32_t Logged;
        std::int32_t Parses;  // so far
    } runs[] = {
        {"2", false, 2, 1},   {"3", false, 3, 1},   {"3", false, 3, 1},      {"4", true, 4, 2},
        {"5", false, 5, 2},   {"6", true, 6, 3},    {"7", false, 7, 3},      {"'8'", false, 8, 4},
        {"'9'", false, 9, 4}, {"10", false, 10, 5}, {nullptr, false, 0, 6}, {nullptr, true, 0, 7},
        {"11", false, 11, 8}, {"12", false, 12, 8},
    };
    TTouchStatement::Parses = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.N ? run.N : "NULL") + (run.Refuse ? " refused" : ""));
        TQUVSQLParam& n = processor.Params.GetItem(0);
        const bool text = run.N && run.N[0] == '\'';
        n.Clear(text ? bdtString : bdtInteger);
        if (text)
            n.SetAsString(std::string(run.N + 1, std::strlen(run.N) - 2));
        else if (run.N)
            n.SetAsInteger(std::stoi(run.N));
        TTouchStatement::Refuse = run.Refuse;
        log_.clear();
        processor.ExecuteScript();
        EXPECT_EQ(std::vector<std::int32_t>{run.Logged}, log_);
        EXPECT_EQ(run.Parses, TTouchStatement::Parses);
    }
    // A parameter gone stops the run, as when the text was cut.
    processor.Params.SetName(0, "other");
    log_.clear();
    ExpectEngineError([&] { processor.ExecuteScript(); }, 30358, "Value for parameter 'n' not found");
    EXPECT_TRUE(log_.empty());

    // Each run reads the first parameter of the marker's name in the list
    // as it stands then, parsed again or not.
    processor.Params.ClearParams();
    processor.Params.AddParam("other").SetAsInteger(20);
    processor.Params.AddParam("n").SetAsInteger(21);
    TTouchStatement::Parses = 0;
    const auto logged = [&] {
        log_.clear();
        processor.ExecuteScript();
        return log_;
    };
    EXPECT_EQ(std::vector<std::int32_t>{21}, logged());
    processor.Params.GetItem(1).SetAsInteger(22);
    EXPECT_EQ(std::vector<std::int32_t>{22}, logged());
    processor.Params.SetName(0, "N");
    EXPECT_EQ(std::vector<std::int32_t>{20}, logged());
    processor.Params.AddParam("n").SetAsInteger(23);
    processor.Params.SetName(0, "m");
    EXPECT_EQ(std::vector<std::int32_t>{22}, logged());
    EXPECT_EQ(1, TTouchStatement::Parses);
}

TEST_F(SQLProcessor, SingleStatementModeRefusesScriptsBeforeRunningThem) {
    TTouchProcessor& processor = Processor("TRUNCATE 1; TRUNCATE 2");
    processor.SingleStatement = true;
    ExpectEngineError([&] { processor.ExecuteScript(); }, 30551, "Only one SQL statement is allowed, but the text holds 2");
    EXPECT_TRUE(log_.empty());
    // One statement with its trailing ";" is one statement.
    processor.SetSQLText("TRUNCATE 1;");
    processor.ExecuteScript();
    EXPECT_EQ((std::vector<std::int32_t>{1}), log_);
}

TEST_F(SQLProcessor, CommandsThatStartNoStatement) {
    const struct {
        const char* Text;
        std::int32_t Code;
        const char* Message;
    } cases[] = {
        {"", 30145, "Blank SQL command"},
        {" ;; /* nothing */ -- here\n", 30145, "Blank SQL command"},
        {"WHERE a = 1", 30153, "SQL token expected, but 'WHERE' found at line 1, column 1"},
        {"'x'", 30154, "SQL token expected, but 'x' found at line 1, column 1"},
        {"\n  Staff", 30154, "SQL token expected, but 'Staff' found at line 2, column 3"},
        {"CREATE VIEW v", 30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
        {"DROP SESSION x", 30149, "Object type keyword expected, but 'SESSION' found at line 1, column 6"},
        {"  DROP", 30150, "Unexpected end of SQL command found at line 1, column 3"},
        {"ALTER INDEX i", 30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        {"ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
        {"RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
        {"SELECT ID FROM T t2 x", 20260, "End of SQL command expected, but 'x' found at line 1, column 21"},
        {"(SELECT ID FROM T) )", 30060, "Unexpected symbol ')' found at line 1, column 20"},
        {"TRUNCATE 1 2", 20260, "End of SQL command expected, but '2' found at line 1, column 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TTouchProcessor& processor = Processor("x");
        processor.SetSQLText(c.Text);
        ExpectEngineError([&] { processor.ExecuteScript(); }, c.Code, c.Message);
    }
}

TEST_F(SQLProcessor, StatementsStartingWithAParenthesisAreQueries) {
    EXPECT_EQ((std::vector<std::string>{"1"}), Select("(SELECT ID FROM T WHERE ID = 1)"));
    EXPECT_EQ((std::vector<std::string>{"2", "1"}), Select("((SELECT ID FROM T)) ORDER BY 1 DESC"));
}

TEST_F(SQLProcessor, ValuesAssignedToDatasetFieldsByTheirType) {
    MakeTable("DB", "V",
              {{"I"}, {"L", adtLargeInt}, {"S", adtString, 10}, {"F", adtFloat}, {"D", adtDate}, {"T", adtTime},
               {"TS", adtTimeStamp}, {"M", adtMemo}, {"B", adtBlob}, {"G", adtLogical}, {"N"}},
              {});
    std::unique_ptr<TQUVQuery> live = NewQuery("SELECT * FROM V", true);
    live->Open();
    std::vector<TQUVVariant> values(11);
    values[0].SetAsInteger(42);
    values[1].SetAsLargeInt(5000000000);
    values[2].SetAsString("abc");
    values[3].SetAsDouble(2.5);
    values[4].SetAsDate(45651.0);       // 25 December 2024
    values[5].SetAsTime(0.75);          // 18:00
    values[6].SetAsDateTime(45651.5);   // noon that day
    const std::string memo("memo text", 10);  // with the closing zero a MEMO value carries
    values[7].SetAsBuffer(memo.data(), static_cast<std::int32_t>(memo.size()), bdtMemo, true);
    const std::string bytes("\x01\x00\x02", 3);
    values[8].SetAsBuffer(bytes.data(), 3, bdtBlob, true);
    values[9].SetAsBoolean(true);
    live->Append();
    for (int i = 0; i < 11; ++i) QUVAssignVariantToField(&values[static_cast<std::size_t>(i)], live->Fields()[i]);
    live->Post();
    live->Close();

    std::unique_ptr<TQUVQuery> back = NewQuery("SELECT * FROM V");
    back->Open();
    EXPECT_EQ(42, back->FieldByName("I").AsInteger());
    EXPECT_EQ(5000000000, back->FieldByName("L").AsLargeInt());
    EXPECT_EQ("abc", back->FieldByName("S").AsString());
    EXPECT_EQ(2.5, back->FieldByName("F").AsFloat());
    EXPECT_EQ(45651.0, back->FieldByName("D").AsDateTime());
    EXPECT_EQ(0.75, back->FieldByName("T").AsDateTime());
    EXPECT_EQ(45651.5, back->FieldByName("TS").AsDateTime());
    EXPECT_EQ("memo text", back->FieldByName("M").AsString());
    EXPECT_EQ(bytes, back->FieldByName("B").AsString());
    EXPECT_TRUE(back->FieldByName("G").AsBoolean());
    EXPECT_TRUE(back->FieldByName("N").IsNull());

    // Null clears a field; no value at all is refused.
    live->Open();
    live->Edit();
    const TQUVVariant null;
    QUVAssignVariantToField(&null, live->FieldByName("S"));
    EXPECT_TRUE(live->FieldByName("S").IsNull());
    ExpectEngineError([&] { QUVAssignVariantToField(nullptr, live->FieldByName("S")); }, 30359,
                      "Value is Null");
    live->Cancel();
}
