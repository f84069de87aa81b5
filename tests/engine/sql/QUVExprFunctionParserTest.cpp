// Function calls in the expression parser: the trees they build, the
// spellings that build the same tree, every malformed call's error at its
// token, and LASTAUTOINC against a real table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ExprTestSupport.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "QUVExprParser.h"
#include "TableDefinitions.h"
#include "TempDir.h"

namespace {

// Parses short SQL expressions and compares the printed tree, the unread rest or the engine's
// error with tables of expected results. The LASTAUTOINC tests need more than text: a fixture
// creates a database with a Staff table in a temporary directory, and a test opener registered
// with the engine serves tables from the fixture's session. A table is opened while the call is
// parsed, so the opener must be registered and the expression's database name set before parsing
// starts. A parsed expression holds the table it opened until it is freed, and a counter in the
// opener records this, so the opener has to outlive the expressions.
TEST(FunctionParser, CallsBuildTheirNodes) {
    struct TCase {
        std::string Text;
        std::string Tree;
    };
    // A tree is a node's name with its operands in brackets, so two spellings of one call compare
    // equal. CAST adds its target type after a colon and a size as last operand, as in
    // CAST:STRING(x,20); EXTRACT adds the index of its part, 0 for YEAR up to 5 for SECOND.
    // Subtraction shows as an addition of the negated operand, and + between text functions
    // becomes ||. The date format is not printed: TOSTRING(d, 'DD') shows as TOSTRING(d).
    const TCase cases[] = {
        {"POSITION('a' IN s)", "POS('a',s)"},
        {"POS('a', s)", "POS('a',s)"},
        {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
        {"SUBSTRING(s, 2, 3)", "SUBSTRING(s,2,3)"},
        {"SUBSTRING(s, 2)", "SUBSTRING(s,2)"},
        {"CAST(x AS INTEGER)", "CAST:INTEGER(x)"},
        {"CAST(x, INTEGER)", "CAST:INTEGER(x)"},
        {"CAST(x INTEGER)", "CAST:INTEGER(x)"},
        {"CAST(NULL AS INTEGER)", "CAST:INTEGER(NULL)"},
        {"cast(x as varchar(20))", "CAST:STRING(x,20)"},
        {"CAST(x AS WIDEMEMO)", "CAST:WIDEMEMO(x)"},
        {"TOSTRING(d FROM 'DD')", "TOSTRING(d)"},
        {"TOSTRING(d, 'DD')", "TOSTRING(d)"},
        {"TODATE(s, 'DD.MM.YYYY')", "TODATE(s)"},
        {"EXTRACT(MONTH FROM d)", "EXTRACT:1(d)"},
        {"EXTRACT(SECOND FROM t.d)", "EXTRACT:5(t.d)"},
        {"LENGTH(a || b)", "LENGTH(||(a,b))"},
        {"UPPER(a) || LOWER(b)", "||(UPPER(a),LOWER(b))"},
        {"TRIM(a) + LTRIM(b) + RTRIM(c)", "||(TRIM(a),LTRIM(b),RTRIM(c))"},
        {"ABS(-a) + POWER(a, 2)", "+(ABS(-(a)),POWER(a,2))"},
        {"ROUND(x)", "ROUND(x)"},
        {"ROUND(x, 2)", "ROUND(x,2)"},
        {"ROUND(x, 2, HALFUP)", "ROUND(x,2,287)"},
        {"ROUND(x, 2, rndup)", "ROUND(x,2,291)"},
        {"SQRT(SQR(a) + SQR(b))", "SQRT(+(SQR(a),SQR(b)))"},
        {"RAND(10) * 2", "*(RAND(10),2)"},
        {"NOW", "NOW()"},
        {"SYSDATE", "NOW()"},
        {"CURRENT_TIMESTAMP", "NOW()"},
        {"CURRENT_DATE", "CURRENT_DATE()"},
        {"CURRENT_TIME", "CURRENT_TIME()"},
        {"CURRENT_DATE - d", "+(CURRENT_DATE(),-(d))"},
        {"CURRENT_DATE || 'x' - NOW", "+(||(CURRENT_DATE(),'x'),-(NOW()))"},
        {"TODATE(s, 'DD') - TODATE(t, 'DD')", "+(TODATE(s),-(TODATE(t)))"},
        {"ROWNUM", "ROWNUM()"},
        {"COALESCE(a, b, 3)", "COALESCE(a,b,3)"},
        {"COALESCE(a b)", "COALESCE(a,b)"},
        {"CASE WHEN a = 1 THEN 'x' END", "CASE(=(a,1),'x')"},
        {"CASE WHEN a IS NULL THEN 1 WHEN b THEN 2 ELSE 3 END", "CASE(IS NULL(a),1,b,2,3)"},
        {"CASE a WHEN 1 THEN 2 ELSE 3 END", "CASE(a,1,2,3)"},
        {"CASE a + 1 WHEN b THEN c END", "CASE(+(a,1),b,c)"},
        {"MIMETOBIN('YWJj')", "MIMETOBIN('YWJj')"},
        {"ABS(NULL)", "ABS(NULL)"},
        {"LENGTH(NULL)", "LENGTH(NULL)"},
        {"SUBSTRING(NULL, NULL, NULL)", "SUBSTRING(NULL,NULL,NULL)"},
    };
    for (const TCase& c : cases) {
        auto parsed = ParseValue(c.Text);
        EXPECT_EQ(c.Tree, parsed->Tree()) << c.Text;
        // The tree could match even if the parser had stopped early, so the unread rest must be
        // empty as well.
        EXPECT_EQ("", parsed->Rest()) << c.Text;
    }
    // In conditions, as operands of comparisons.
    auto condition = ParseCondition("UPPER(Name) = 'SMITH' AND LENGTH(Name) > 2 AND EXTRACT(YEAR FROM d) = 2007");
    // The three comparisons hang under one AND node rather than under nested pairs.
    EXPECT_EQ("AND(=(UPPER(Name),'SMITH'),>(LENGTH(Name),2),=(EXTRACT:0(d),2007))", condition->Tree());
}

// Without an opening bracket CAST is not taken as a call at all: the result is no expression and
// no error. POS 'a', by contrast, is error 30078 in the table of malformed calls. HALFUP means a
// rounding mode as ROUND's third argument but is no value on its own.
TEST(FunctionParser, WordsThatStartNoCallLeaveTheTextUnread) {
    for (const char* text : {"CAST x", "CAST 1 AS INTEGER", "NULLIF(a, b)", "IF(a, b, c)", "HALFUP"}) {
        auto parsed = ParseValue(text);
        EXPECT_EQ("<none>", parsed->Tree()) << text;
    }
}

// The text passed as expected goes between one pair of quotes, so alternatives bring their own
// inner quotes: ",' or 'IN" becomes Token ',' or 'IN' expected. The found token is given without
// the quotes of a string literal.
std::string Tok(const std::string& expected, const std::string& found, int column, int line = 1) {
    return "Token '" + expected + "' expected, but '" + found + "' found at line " + std::to_string(line) +
           ", column " + std::to_string(column);
}

std::string Arg(const std::string& function, int column) {
    return "Argument expected for function '" + function + "' at line 1, column " + std::to_string(column);
}

// For messages that name what was expected in words instead of a token; what carries the whole
// first half of the sentence.
std::string Found(const std::string& what, const std::string& found, int column) {
    return what + ", but '" + found + "' found at line 1, column " + std::to_string(column);
}

TEST(FunctionParser, MalformedCallsReportTheirErrorAtTheToken) {
    // Handed to Tok as a single expected token, so the list of parts stands inside one pair of
    // quotes.
    const std::string parts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    const std::string stringArgument = "String argument expected for function ";
    const std::string dateFormat = "Const DateFormat string expected";
    const std::string whenExpression = "When Expression for CASE function expected";
    const std::string elseExpression = "'Else Result Expression' for CASE function expected";
    struct TCase {
        std::string Text;
        std::int32_t Code;
        std::string Message;
    };
    // Columns count from 1 and point at the first character of the offending token, an opening
    // quote included: in POS 'a' that is column 5. At the end of the text the found token is empty
    // and the column is that of the last character, so CASE x WHEN 1 THEN 2, twenty characters
    // long, reports column 20. Messages use the engine's spelling of a function, not the caller's:
    // sin() reports SIN, POSITION reports POS and TODATE a missing argument as ToDate.
    const TCase cases[] = {
        {"CAST(1 AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
        {"CAST(1 AS GUID)", 30077, "Cannot convert an expression to specified type: 'GUID'"},
        {"CAST(1 AS NOSUCH)", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
        {"CAST(NULL INTEGER)", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
        {"CAST(1 AS VARCHAR(5 x))", 30465, Tok(")", "x", 21)},
        {"CAST(1 AS INTEGER x)", 30076, Tok(")", "x", 19)},
        {"CAST(1 AS VARCHAR())", 30076, Tok(")", "(", 18)},
        {"POS 'a'", 30078, Tok("(", "a", 5)},
        {"POS()", 30079, Arg("POS", 5)},
        {"POS('a' 'b')", 30080, Tok(",' or 'IN", "b", 9)},
        {"POSITION('a' IN )", 30081, Arg("POS", 17)},
        {"POS('a', 'b' x)", 30082, Tok(")", "x", 14)},
        {"EXTRACT YEAR", 20277, Tok("(", "YEAR", 9)},
        {"EXTRACT(WEEK FROM d)", 20278, Tok(parts, "WEEK", 9)},
        {"EXTRACT(ZONE FROM d)", 20279, Tok(parts, "ZONE", 9)},
        {"EXTRACT(YEAR d)", 20280, Tok("FROM", "d", 14)},
        {"EXTRACT(YEAR FROM )", 20281, Arg("EXTRACT (... FROM ...)", 19)},
        {"EXTRACT(YEAR FROM d x)", 20282, Tok(")", "x", 21)},
        {"LENGTH 'a'", 30083, Tok("(", "a", 8)},
        {"LENGTH()", 30085, Arg("LENGTH", 8)},
        {"LENGTH('a' 'b')", 30084, Tok(")", "b", 12)},
        {"LASTAUTOINC t", 30086, Tok("(", "t", 13)},
        {"LASTAUTOINC(t id)", 30334, Tok(",", "id", 15)},
        {"LASTAUTOINC(t MEMORY id)", 30334, Tok(",", "id", 22)},
        {"LASTAUTOINC(t, id x)", 30089, Tok(")", "x", 19)},
        {"ABS 1", 20261, Tok("(", "1", 5)},
        {"SQRT()", 20262, Arg("SQRT", 6)},
        {"sin()", 20262, Arg("SIN", 5)},
        {"LOG(1 2)", 20263, Tok(")", "2", 7)},
        {"RAND(x y)", 20263, Tok(")", "y", 8)},
        {"POWER 2", 20264, Tok("(", "2", 7)},
        {"POWER(, 2)", 20265, Arg("POWER", 7)},
        {"POWER(2 3)", 20267, "comma (\",\") expected but not found at line 1, column 9"},
        {"POWER(2, )", 20268, Arg("POWER", 10)},
        {"POWER(2, 3 4)", 20266, Tok(")", "4", 12)},
        {"ROUND 2", 30502, Tok("(", "2", 7)},
        {"ROUND()", 30503, Arg("ROUND", 7)},
        {"ROUND(2, )", 30504, Arg("ROUND", 10)},
        {"ROUND(2, 1, 'a')", 30505, Arg("ROUND", 13)},
        {"ROUND(2, 1, SELECT)", 30505, Arg("ROUND", 13)},
        {"ROUND(2, 1, )", 30505, Arg("ROUND", 13)},
        {"ROUND(2, 1, HALFUP 4)", 30506, Tok(")", "4", 20)},
        {"ROUND(2 1)", 30506, Tok(")", "1", 9)},
        {"UPPER 'a'", 30090, Tok("(", "a", 7)},
        {"LTRIM('a' 'b')", 30091, Tok(")", "b", 11)},
        {"rtrim('a' || 'b' 'c')", 30091, Tok(")", "c", 18)},
        {"UPPER() x", 30092, Found(stringArgument + "'UPPER'", "x", 9)},
        {"TRIM()", 30092, Found(stringArgument + "'TRIM'", "", 6)},
        {"TOSTRING d", 30093, Tok("(", "d", 10)},
        {"TOSTRING(, 'DD')", 30094, Arg("TOSTRING", 10)},
        {"TOSTRING(d 'DD')", 30095, Tok(",", "DD", 12)},
        {"TOSTRING(d, DD)", 30096, Found(dateFormat, "DD", 13)},
        {"TOSTRING(d, 'DD' x)", 30097, Tok(")", "x", 18)},
        {"SUBSTRING 'a'", 30098, Tok("(", "a", 11)},
        {"SUBSTRING(, 1)", 30099, Arg("SUBSTRING", 11)},
        {"SUBSTRING('a' 1)", 30100, Tok(",' or 'from", "1", 15)},
        {"SUBSTRING('a', )", 30101, Arg("SUBSTRING", 16)},
        {"SUBSTRING('a', 1, )", 30101, Arg("SUBSTRING", 19)},
        {"SUBSTRING('a', 1 2)", 30103, Tok(")' or ',' or 'FOR", "2", 18)},
        {"SUBSTRING('a' FROM 1 FOR 2 x)", 30104, Tok(")", "x", 28)},
        {"TODATE 'a'", 30105, Tok("(", "a", 8)},
        {"TODATE(, 'DD')", 30107, Arg("ToDate", 8)},
        {"TODATE('1' 'DD')", 30108, Tok(",", "DD", 12)},
        {"TODATE('1', 5)", 30109, Found(dateFormat, "5", 13)},
        {"TODATE('1', 'DD' x)", 30106, Tok(")", "x", 18)},
        {"COALESCE 1", 20275, Tok("(", "1", 10)},
        {"COALESCE()", 20276, "COALESCE arguments are missed at line 1, column 10"},
        {"COALESCE(1, *)", 20276, "COALESCE arguments are missed at line 1, column 13"},
        {"CASE END", 30467, Found("Input expression for CASE function expected", "END", 6)},
        {"CASE x THEN 1 END", 30468, Tok("WHEN", "THEN", 8)},
        {"CASE x WHEN THEN 1 END", 30469, Found(whenExpression, "THEN", 13)},
        {"CASE x WHEN 1 2 END", 30470, Tok("THEN", "2", 15)},
        {"CASE x WHEN 1 THEN END", 30469, Found(whenExpression, "END", 20)},
        {"CASE x WHEN 1 THEN 2 ELSE END", 30471, Found(elseExpression, "END", 27)},
        {"CASE x WHEN 1 THEN 2", 30472, Tok("END", "", 20)},
        {"CASE WHEN THEN 1 END", 30474, Found("Search Condition for CASE function expected", "THEN", 11)},
        {"CASE WHEN a = 1 1 END", 30475, Tok("THEN", "1", 17)},
        {"CASE WHEN a = 1 THEN END", 30476, Found(whenExpression, "END", 22)},
        {"CASE WHEN a = 1 THEN 2 ELSE END", 30477, Found(elseExpression, "END", 29)},
        {"CASE WHEN a = 1 THEN 2 x", 30478, Tok("END", "x", 24)},
        {"MIMETOBIN 'YWJj'", 30479, Tok("(", "YWJj", 11)},
        {"MIMETOBIN(x)", 30480, Found(stringArgument + "'MimeToBin()'", "x", 11)},
        {"MIMETOBIN('YWJj' x)", 30481, Tok(")", "x", 18)},
        {"UPPER(\n  'a' 'b')", 30091, Tok(")", "b", 7, 2)},
        // Inside other calls and conditions the error is the innermost call's.
        {"COALESCE(a, UPPER(b c))", 30091, Tok(")", "c", 21)},
        {"ABS(LENGTH(a) + ROUND(1, 2, 3))", 30505, Arg("ROUND", 29)},
    };
    for (const TCase& c : cases) ExpectEngineError([&] { ParseValue(c.Text); }, c.Code, c.Message);
    // The argument of UPPER is a value, not a condition, so reading stops after b and the = in
    // column 19 stands where the closing bracket should be.
    ExpectEngineError([] { ParseCondition("a = 1 AND UPPER(b = 'x')"); }, 30091, Tok(")", "=", 19));
}

TEST(FunctionParser, NestedCallsAreReadOncePerLevel) {
    // Each level is tried by several alternatives of the value expression
    // and the condition; a call read once is not read again for each of
    // them, so forty levels parse at once (read again, they never would).
    struct TShape {
        const char* Before;
        const char* After;
    };
    // Each shape wraps the text so far between Before and After, so the result is again a value
    // that the next round can wrap. The first one grows from a to (a) || 'x' and then to ((a) ||
    // 'x') || 'x'.
    const TShape shapes[] = {
        {"(", ") || 'x'"},
        {"UPPER(COALESCE(", ") || 'x')"},
        {"CASE WHEN ", " THEN 1 END"},
        {"TOSTRING(TODATE(", ", 'DD'), 'DD')"},
        {"SUBSTRING(UPPER(", ") || 'x', 1)"},
        {"ABS(", " + 1) * 2"},
    };
    for (const TShape& shape : shapes) {
        std::string text = "a";
        // With only two readings per level, forty levels would take 2 to the power of 40, about a
        // trillion, readings of the innermost text. A regression therefore shows as a test that
        // does not end rather than as a failed expectation.
        for (int i = 0; i < 40; ++i) text = shape.Before + text + shape.After;
        auto parsed = ParseValue(text);
        EXPECT_EQ("", parsed->Rest()) << shape.Before;
        // Guards the test itself: the forty levels must really be in the tree, not flattened or
        // cut off.
        EXPECT_GE(QUVExprTreeDepth(*parsed->Expression.Root()), 40) << shape.Before;
    }
}

// ---- LASTAUTOINC against a disk table ----------------------------------------------------

// Opens tables of the session's database read-only, noting what it was asked.
class TTestOpener : public TQUVTableOpener {
public:
    // Registration is global to the engine, so only one opener can be in force at a time and it
    // serves calls parsed during its lifetime.
    explicit TTestOpener(TQUVDiskTestSession& session) : session_(session) { QUVRegisterTableOpener(this); }
    // Leaves the engine with no opener, which keeps a dangling pointer from reaching later tests
    // and is the state RefusesAMissingFieldAndAnEngineWithoutTables relies on.
    ~TTestOpener() override { QUVRegisterTableOpener(nullptr); }

    // The database name and the flag are only recorded; the table always comes from the fixture's
    // session. The caller owns the returned table, which keeps a reference to Closes.
    std::unique_ptr<TQUVAutoincTable> OpenReadOnlyTable(TQUVQuery* /*query*/, const std::string& databaseName,
                                                        const std::string& tableName, bool inMemory) override {
        DatabaseName = databaseName;
        InMemory = inMemory;
        return std::make_unique<TCountingTable>(session_, tableName, Closes);
    }

    // DatabaseName and InMemory hold the values of the latest open only, while Closes adds up over
    // the opener's whole life.
    std::string DatabaseName;
    bool InMemory = false;
    int Closes = 0;

private:
    // A read-only cursor on the table that counts how often it is let go.
    class TCountingTable : public TQUVAutoincTable {
    public:
        TCountingTable(TQUVDiskTestSession& session, const std::string& tableName, int& closes)
            : cursor_(session, tableName), closes_(closes) {
            // Must be set before OpenTable so that the cursor is opened read-only.
            cursor_.ReadOnly = true;
            cursor_.OpenTable(nullptr, nullptr, nullptr);
        }
        // The table's owner is the expression node, so this count tells when an expression let go
        // of its table.
        ~TCountingTable() override { ++closes_; }
        // When the name is unknown, dataType is left as the caller set it and only the false
        // result counts.
        bool FindField(const std::string& fieldName, QUVAdvancedDataType& dataType) override {
            const std::int32_t field = cursor_.FieldDefs.IndexOfName(fieldName);
            if (field >= 0) dataType = cursor_.FieldDefs.GetItem(field).AdvancedType;
            return field >= 0;
        }
        // Expects a name that FindField has already accepted, because the index is passed on
        // without a test for a negative value.
        std::int64_t GetLastAutoinc(const std::string& fieldName) override {
            return cursor_.GetLastAutoinc(cursor_.FieldDefs.IndexOfName(fieldName));
        }

    private:
        TQUVDiskTestCursor cursor_;
        // Refers to the opener's counter, so a table must be destroyed before its opener.
        int& closes_;
    };

    TQUVDiskTestSession& session_;
};

// Members are built in the order they are declared and destroyed in reverse: the cursor goes
// before its session, the session before the data it is bound to, and the directory last.
// Reordering them would break this.
class LastAutoinc : public ::testing::Test {
protected:
    // The cursor and session members already exist when this body runs, but nothing is opened yet.
    // The order of the steps matters: file name, database, connection, table, and only then the
    // opening of cursor_ on Staff.
    LastAutoinc() {
        data_.DatabaseFileName = dir_.Path("hr.quv");
        data_.CreateDatabase();
        session_.SetConnected(true);
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtAutoinc);
        AddField(fields, "Name", adtString, 20);
        // Comes after both AddField calls, because the offsets depend on the full list of fields.
        fields.CalculateFieldOffsets();
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ByID", "ID", true);
        // A temporary cursor creates the table and is gone at the end of the statement, before
        // cursor_ opens it.
        TQUVDiskTestCursor(session_, "Staff").CreateTable(fields, indexes, TQUVConstraintDefs());
        cursor_.OpenTable(nullptr, nullptr, nullptr);
    }

    // Sets only field 1, Name; field 0, ID, gets its value from the engine, 1 for the first
    // record. A failing ASSERT_EQ leaves just this helper, and the calling test goes on.
    void Insert(const std::string& name) {
        cursor_.BeginInsert();
        cursor_.SetText(1, name);
        cursor_.PostRecord(true);
        ASSERT_EQ(0, cursor_.LastResult);
    }

    // Does by hand what ParseValue does in one step, because the database name and the in-memory
    // default must be in place before parsing, when LASTAUTOINC opens its table.
    std::unique_ptr<TParsed> Parse(const std::string& text, bool inMemoryDefault = false) {
        auto parsed = std::make_unique<TParsed>(text);
        parsed->Expression.DatabaseName = "HR";
        parsed->Expression.InMemoryDefault = inMemoryDefault;
        parsed->Expression.ParseValueExpression(nullptr, parsed->Lexer);
        return parsed;
    }

    TTempDir dir_;
    TQUVDiskDatabaseData data_;
    TQUVDiskTestSession session_{data_};
    TQUVDiskTestCursor cursor_{session_, "Staff"};
};

TEST_F(LastAutoinc, GivesTheLastValueOfTheFieldAtEachEvaluation) {
    TTestOpener opener(session_);
    Insert("Smith");
    auto parsed = Parse("LASTAUTOINC(Staff, id)");
    // Nothing has been evaluated at this point, so the name can only have come from an open during
    // parsing.
    EXPECT_EQ("HR", opener.DatabaseName);
    EXPECT_FALSE(opener.InMemory);
    EXPECT_EQ(adtAutoinc, parsed->Expression.GetDataType());
    const TQUVVariant* value = parsed->Expression.GetValue(true);
    EXPECT_EQ(bdtLargeInt, value->DataType());
    EXPECT_EQ(1, value->GetAsLargeInt());
    Insert("Jones");
    Insert("Brown");
    // The expression parsed before the two inserts now gives 3 instead of 1: the value is fetched
    // at each evaluation, not stored at parsing.
    EXPECT_EQ(3, parsed->Expression.GetValue(true)->GetAsLargeInt());
    // This second expression opens its own table and is freed at the end of the statement, which
    // accounts for the single close counted next.
    EXPECT_EQ(4, Parse("LASTAUTOINC(Staff, ID) + 1")->Expression.GetValue(true)->GetAsLargeInt());

    EXPECT_EQ(1, opener.Closes);  // the expression freed above
    parsed.reset();
    EXPECT_EQ(2, opener.Closes);
}

TEST_F(LastAutoinc, TakesTheInMemoryFlagFromTheCallOrTheQuery) {
    TTestOpener opener(session_);
    Parse("LASTAUTOINC(Staff MEMORY, ID)");
    EXPECT_TRUE(opener.InMemory);
    Parse("LASTAUTOINC(Staff, ID)", true);
    EXPECT_TRUE(opener.InMemory);
    // InMemory is still true from the parse before, so a false result shows that the call really
    // passed the flag on.
    Parse("LASTAUTOINC(Staff, ID)", false);
    EXPECT_FALSE(opener.InMemory);
}

// The inner block ends the opener's life, so the same kind of call afterwards meets an engine
// without an opener and fails with 20007 instead of 30337.
TEST_F(LastAutoinc, RefusesAMissingFieldAndAnEngineWithoutTables) {
    {
        TTestOpener opener(session_);
        ExpectEngineError([&] { Parse("LASTAUTOINC(Staff, Nope)"); }, 30337, "Field 'Nope' not found");
        // The table is opened before the field is looked up, and the failed parse must still
        // release it.
        EXPECT_EQ(1, opener.Closes);
    }
    ExpectEngineError([&] { Parse("LASTAUTOINC(Staff, ID)"); }, 20007, "Database Engine is not initialized");
    // Building the node directly fails in its constructor as well, without any help from the
    // parser.
    EXPECT_THROW(TQUVExprNodeSystem("HR", "Staff", false, "ID"), EQUVException);
}

} // namespace
