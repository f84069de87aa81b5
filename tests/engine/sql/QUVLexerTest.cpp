#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"

namespace {

struct TExpectedToken {
    TTokenType Kind;
    std::string Text;
    std::int16_t KeywordId;
    std::uint32_t Line;
    std::uint32_t Column;
};

bool operator==(const TExpectedToken& a, const TExpectedToken& b) {
    return a.Kind == b.Kind && a.Text == b.Text && a.KeywordId == b.KeywordId && a.Line == b.Line &&
           a.Column == b.Column;
}

void PrintTo(const TExpectedToken& t, std::ostream* os) {
    *os << QUVTokenTypeNames.at(t.Kind) << " '" << t.Text << "' #" << t.KeywordId << " @" << t.Line << ":"
        << t.Column;
}

// Shorthands: a token that is no keyword, and a reserved word.
TExpectedToken T(TTokenType kind, std::string text, std::uint32_t line, std::uint32_t column) {
    return {kind, std::move(text), QUVNoKeywordId, line, column};
}
TExpectedToken K(std::string text, std::int16_t id, std::uint32_t line, std::uint32_t column) {
    return {tktReservedWord, std::move(text), id, line, column};
}

std::vector<TExpectedToken> TokensOf(const TSQLCommand& command) {
    std::vector<TExpectedToken> tokens;
    for (const TToken& t : command.Tokens) tokens.push_back({t.Kind, t.Text, t.KeywordId, t.Line, t.Column});
    return tokens;
}

std::vector<std::int32_t> CommandSizes(const std::string& text) {
    TQUVLexer lexer(text, nullptr);
    std::vector<std::int32_t> sizes;
    for (const TSQLCommand& command : lexer.Commands) sizes.push_back(command.Count());
    return sizes;
}

TEST(Lexer, CutsEachTokenWithItsKindTextKeywordAndPosition) {
    TQUVSQLParams params;
    for (const char* name : {"p", "odd name", "x y"}) NamedParam(params, name).SetAsInteger(1);
    struct TCase {
        std::string Text;
        std::vector<TExpectedToken> Tokens;
    };
    const TCase cases[] = {
        {"a<>b", {T(1, "a", 1, 1), T(1, "<>", 1, 2), T(1, "b", 1, 4)}},
        {"a<=b>=c<d>e",
         {T(1, "a", 1, 1), T(1, "<=", 1, 2), T(1, "b", 1, 4), T(1, ">=", 1, 5), T(1, "c", 1, 7), T(1, "<", 1, 8),
          T(1, "d", 1, 9), T(1, ">", 1, 10), T(1, "e", 1, 11)}},
        {"a||b", {T(1, "a", 1, 1), T(1, "||", 1, 2), T(1, "b", 1, 4)}},
        {"x=-1", {T(1, "x", 1, 1), T(1, "=", 1, 2), T(1, "-", 1, 3), T(4, "1", 1, 4)}},
        {"1e-3 1.5E+2 .5 12", {T(5, "1e-3", 1, 1), T(5, "1.5E+2", 1, 6), T(5, ".5", 1, 13), T(4, "12", 1, 16)}},
        {"12+3 a+b a-1 f(x,y)",
         {T(4, "12", 1, 1), T(1, "+", 1, 3), T(4, "3", 1, 4), T(1, "a", 1, 6), T(1, "+", 1, 7), T(1, "b", 1, 8),
          T(1, "a", 1, 10), T(1, "-", 1, 11), T(4, "1", 1, 12), T(1, "f", 1, 14), T(8, "(", 1, 15),
          T(1, "x", 1, 16), T(10, ",", 1, 17), T(1, "y", 1, 18), T(9, ")", 1, 19)}},
        {"a*b/c", {T(1, "a", 1, 1), T(1, "*", 1, 2), T(1, "b", 1, 3), T(1, "/", 1, 4), T(1, "c", 1, 5)}},
        {"t.Name", {T(1, "t", 1, 1), T(11, ".", 1, 2), T(1, "Name", 1, 3)}},
        {"'it''s' \"DD\" ''", {T(2, "it's", 1, 1), T(2, "DD", 1, 9), T(2, "", 1, 14)}},
        {"[my col] [select] `select` `a\\`b`",
         {T(3, "my col", 1, 1), T(3, "select", 1, 10), T(1, "select", 1, 19), T(1, "a`b", 1, 28)}},
        {"SELECT absolute Zone rnDup",
         {K("SELECT", 179, 1, 1), K("absolute", 0, 1, 8), K("Zone", 229, 1, 17), K("rnDup", 291, 1, 22)}},
        {":p = :\"odd name\" AND :[x y]",
         {T(7, "p", 1, 1), T(1, "=", 1, 4), T(7, "odd name", 1, 6), K("AND", 6, 1, 18), T(7, "x y", 1, 22)}},
        // A comment separates tokens; a line comment ends with its line.
        {"a/**/b a--c\nb", {T(1, "a", 1, 1), T(1, "b", 1, 6), T(1, "a", 1, 8), T(1, "b", 2, 1)}},
        {"12/* x */34", {T(4, "12", 1, 1), T(4, "34", 1, 10)}},
        {"a\n\tb\r\n  'x\ny' c", {T(1, "a", 1, 1), T(1, "b", 2, 2), T(2, "x\ny", 3, 3), T(1, "c", 4, 4)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TQUVLexer lexer(c.Text, &params);
        ASSERT_EQ(1, lexer.CommandCount());
        EXPECT_EQ(c.Tokens, TokensOf(lexer.Commands[0]));
    }
}

TEST(Lexer, SplitsCommandsAtSemicolonsOutsideQuotesAndComments) {
    struct TCase {
        std::string Text;
        std::vector<std::int32_t> Sizes;
    };
    const TCase cases[] = {
        {"SELECT a FROM t;", {4}},
        {"", {}},
        {";", {}},
        {";;", {}},
        {"-- only a comment\n/* and ; another */  ", {}},
        {"a; b c;", {1, 2}},
        {"'a;b'; x", {1, 1}},
        {"[a;b] x", {2}},
        {"a -- ;\n b", {2}},
        {"a /* ; */ b", {2}},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Sizes, CommandSizes(c.Text)) << c.Text;
}

TEST(Lexer, ReportsEveryLexicalErrorAtItsPosition) {
    struct TCase {
        std::string Text;
        std::int32_t Code;
        std::string Message;
    };
    const TCase cases[] = {
        {"(a", 30059, "Missing symbol ')' at line 1, column 1"},
        {"f((a)", 30059, "Missing symbol ')' at line 1, column 3"},
        {"SELECT 1; (b", 30059, "Missing symbol ')' at line 1, column 11"},
        {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2"},
        {"(a)) ; b", 30060, "Unexpected symbol ')' found at line 1, column 4"},
        {"x = 'abc", 30061, "Unterminated string at line 1, column 5"},
        {"x =\n  [abc", 30061, "Unterminated string at line 2, column 3"},
        {"`abc", 30061, "Unterminated string at line 1, column 1"},
        {"x = 12ab", 30062, "Invalid numeric symbol 'a' at line 1, column 7"},
        {"1.5x", 30062, "Invalid numeric symbol 'x' at line 1, column 4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ExpectEngineError([&] { TQUVLexer(c.Text, nullptr); }, c.Code, c.Message);
    }
}

TEST(Lexer, BindsNamedParametersIgnoringCaseWithACopyOfTheirValue) {
    TQUVSQLParams params;
    TQUVSQLParam& name = NamedParam(params, "Name");
    name.SetAsString("Smith");
    NamedParam(params, "Born").SetDataType(bdtDate);

    TQUVLexer lexer("a = :name OR a = :NAME OR b = :born", &params);
    name.SetAsString("Jones");  // the tokens keep the value they were cut with
    const auto& tokens = lexer.Commands.at(0).Tokens;
    for (std::size_t i : {2u, 6u}) {
        ASSERT_EQ(tktParameter, tokens[i].Kind);
        ASSERT_TRUE(tokens[i].Value);
        EXPECT_EQ("Smith", tokens[i].Value->GetAsString());
    }
    EXPECT_EQ("NAME", tokens[6].Text);
    ASSERT_TRUE(tokens[10].Value);
    EXPECT_TRUE(tokens[10].Value->IsNull());
    EXPECT_EQ(bdtDate, tokens[10].Value->DataType());

    EXPECT_EQ(&name, params.FindParam("nAmE"));
    EXPECT_EQ(nullptr, params.FindParam("other"));
    params.ClearParams();
    EXPECT_EQ(0, params.Count());
}

TEST(Lexer, NumbersQuestionMarksAcrossTheWholeScript) {
    TQUVSQLParams params;
    for (std::int32_t i = 1; i <= 3; ++i) params.AddParam().SetAsInteger(i * 10);
    TQUVLexer lexer("SELECT ? FROM t; SELECT ?, ? FROM u", &params);
    ASSERT_EQ(2, lexer.CommandCount());
    const TToken& first = lexer.Commands[0].Tokens[1];
    const TToken& second = lexer.Commands[1].Tokens[1];
    const TToken& third = lexer.Commands[1].Tokens[3];
    EXPECT_EQ("Param1", first.Text);
    EXPECT_EQ("Param2", second.Text);
    EXPECT_EQ("Param3", third.Text);
    EXPECT_EQ(10, first.Value->GetAsInteger());
    EXPECT_EQ(20, second.Value->GetAsInteger());
    EXPECT_EQ(30, third.Value->GetAsInteger());
    EXPECT_EQ(1u, second.Line);
    EXPECT_EQ(25u, second.Column);
}

TEST(Lexer, RefusesAParameterWithoutAValue) {
    TQUVSQLParams one;
    NamedParam(one, "p");
    struct TCase {
        std::string Text;
        const TQUVSQLParams* Params;
        std::string Message;
    };
    const TCase cases[] = {
        {"a = :missing", &one, "Value for parameter 'missing' not found"},
        {"a = :p", nullptr, "Value for parameter 'p' not found"},
        {"a = ?", nullptr, "Value for parameter 'Param1' not found"},
        {"a = ? OR b = ?", &one, "Value for parameter 'Param2' not found"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ExpectEngineError([&] { TQUVLexer(c.Text, c.Params); }, 30358, c.Message);
    }
}

TEST(Lexer, TokenCursorMovesWithinTheCurrentCommand) {
    TQUVLexer lexer("a b\n c; d", nullptr);
    TToken token;
    EXPECT_FALSE(lexer.PeekToken(token));  // no command selected yet
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.PeekToken(token));
    EXPECT_EQ("a", token.Text);
    ASSERT_TRUE(lexer.LookAheadToken(token));
    EXPECT_EQ("b", token.Text);
    EXPECT_EQ(0, lexer.GetTokenIndex());
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ("b", token.Text);
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ("c", token.Text);
    EXPECT_FALSE(lexer.LookAheadToken(token));
    EXPECT_EQ(tktNone, token.Kind);

    // Past the end: nothing, with the position of the last token.
    ASSERT_TRUE(lexer.PeekToken(token));
    EXPECT_FALSE(lexer.GetNextToken(token));
    EXPECT_EQ(tktNone, token.Kind);
    EXPECT_EQ("", token.Text);
    EXPECT_EQ(2u, token.Line);
    EXPECT_EQ(2u, token.Column);
    EXPECT_FALSE(lexer.PeekToken(token));

    EXPECT_TRUE(lexer.SeekTokenAndPeek(1, token));
    EXPECT_EQ("b", token.Text);
    EXPECT_EQ(1, lexer.GetTokenIndex());
    EXPECT_FALSE(lexer.SetTokenIndex(3));

    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.PeekToken(token));
    EXPECT_EQ("d", token.Text);
    EXPECT_FALSE(lexer.NextCommand());
    EXPECT_FALSE(lexer.PeekToken(token));
}

TEST(Lexer, BuildsACommandFromAppendedTokens) {
    TQUVLexer source("DELETE FROM t WHERE a = 1", nullptr);
    TQUVLexer built("", nullptr);
    ASSERT_EQ(0, built.CommandCount());
    built.AppendCommand();
    for (std::size_t i = 4; i < source.Commands[0].Tokens.size(); ++i) {
        built.AppendToken(source.Commands[0].Tokens[i]);
        EXPECT_EQ(std::int32_t(i - 4), built.GetTokenIndex());
    }
    ASSERT_EQ(1, built.CommandCount());
    EXPECT_EQ(0, built.CurrentCommand);
    ASSERT_TRUE(built.SetTokenIndex(0));
    TToken token;
    std::string text;
    for (bool more = built.PeekToken(token); more; more = built.GetNextToken(token)) text += token.Text + " ";
    EXPECT_EQ("a = 1 ", text);
}

TEST(Lexer, ReservedWordTestsMatchTheTable) {
    TQUVLexer lexer("select x [select]", nullptr);
    const auto& tokens = lexer.Commands[0].Tokens;
    EXPECT_TRUE(IsReservedWordToken(tokens[0], QUVKeywordSelect));
    EXPECT_TRUE(IsReservedWordToken(tokens[0], QUVAnyReservedWordId));
    EXPECT_FALSE(IsReservedWordToken(tokens[0], QUVKeywordAll));
    EXPECT_FALSE(IsReservedWordToken(tokens[1], QUVAnyReservedWordId));
    EXPECT_FALSE(IsReservedWordToken(tokens[2], QUVKeywordSelect));

    const std::pair<std::int16_t, const char*> named[] = {
        {QUVKeywordAll, "ALL"},         {QUVKeywordAnd, "AND"},       {QUVKeywordAny, "ANY"},
        {QUVKeywordBetween, "BETWEEN"}, {QUVKeywordDate, "DATE"},     {QUVKeywordEscape, "ESCAPE"},
        {QUVKeywordExists, "EXISTS"},   {QUVKeywordFalse, "FALSE"},   {QUVKeywordIn, "IN"},
        {QUVKeywordIs, "IS"},           {QUVKeywordLike, "LIKE"},     {QUVKeywordNot, "NOT"},
        {QUVKeywordNull, "NULL"},       {QUVKeywordOr, "OR"},         {QUVKeywordSelect, "SELECT"},
        {QUVKeywordSome, "SOME"},       {QUVKeywordTime, "TIME"},     {QUVKeywordTimestamp, "TIMESTAMP"},
        {QUVKeywordTrue, "TRUE"},       {QUVKeywordUnknown, "UNKNOWN"},
        // Aggregates.
        {QUVKeywordAvg, "AVG"}, {QUVKeywordCount, "COUNT"}, {QUVKeywordDistinct, "DISTINCT"},
        {QUVKeywordMax, "MAX"}, {QUVKeywordMin, "MIN"},     {QUVKeywordSum, "SUM"},
        {QUVKeywordAs, "AS"},
        {QUVKeywordCase, "CASE"},
        {QUVKeywordCast, "CAST"},
        {QUVKeywordCoalesce, "COALESCE"},
        {QUVKeywordCurrentDate, "CURRENT_DATE"},
        {QUVKeywordCurrentTime, "CURRENT_TIME"},
        {QUVKeywordCurrentTimestamp, "CURRENT_TIMESTAMP"},
        {QUVKeywordDay, "DAY"},
        {QUVKeywordElse, "ELSE"},
        {QUVKeywordEnd, "END"},
        {QUVKeywordExtract, "EXTRACT"},
        {QUVKeywordFor, "FOR"},
        {QUVKeywordFrom, "FROM"},
        {QUVKeywordHour, "HOUR"},
        {QUVKeywordLower, "LOWER"},
        {QUVKeywordMemory, "MEMORY"},
        {QUVKeywordMinute, "MINUTE"},
        {QUVKeywordMonth, "MONTH"},
        {QUVKeywordPosition, "POSITION"},
        {QUVKeywordSecond, "SECOND"},
        {QUVKeywordSubstring, "SUBSTRING"},
        {QUVKeywordThen, "THEN"},
        {QUVKeywordTrim, "TRIM"},
        {QUVKeywordUpper, "UPPER"},
        {QUVKeywordWhen, "WHEN"},
        {QUVKeywordYear, "YEAR"},
        {QUVKeywordLastAutoinc, "LASTAUTOINC"},
        {QUVKeywordLTrim, "LTRIM"},
        {QUVKeywordRTrim, "RTRIM"},
        {QUVKeywordPos, "POS"},
        {QUVKeywordLength, "LENGTH"},
        {QUVKeywordSysDate, "SYSDATE"},
        {QUVKeywordNow, "NOW"},
        {QUVKeywordToDate, "TODATE"},
        {QUVKeywordToString, "TOSTRING"},
        {QUVKeywordMimeToBin, "MIMETOBIN"},
        {QUVKeywordRowNum, "ROWNUM"},
        {QUVKeywordAbs, "ABS"},
        {QUVKeywordAcos, "ACOS"},
        {QUVKeywordAsin, "ASIN"},
        {QUVKeywordAtan, "ATAN"},
        {QUVKeywordCeil, "CEIL"},
        {QUVKeywordCos, "COS"},
        {QUVKeywordExp, "EXP"},
        {QUVKeywordFloor, "FLOOR"},
        {QUVKeywordLog, "LOG"},
        {QUVKeywordPower, "POWER"},
        {QUVKeywordRand, "RAND"},
        {QUVKeywordRound, "ROUND"},
        {QUVKeywordSign, "SIGN"},
        {QUVKeywordSin, "SIN"},
        {QUVKeywordSqr, "SQR"},
        {QUVKeywordSqrt, "SQRT"},
        {QUVKeywordHalfEven, "HALFEVEN"},
        {QUVKeywordHalfPos, "HALFPOS"},
        {QUVKeywordHalfNeg, "HALFNEG"},
        {QUVKeywordHalfDown, "HALFDOWN"},
        {QUVKeywordHalfUp, "HALFUP"},
        {QUVKeywordRndNeg, "RNDNEG"},
        {QUVKeywordRndPos, "RNDPOS"},
        {QUVKeywordRndDown, "RNDDOWN"},
        {QUVKeywordRndUp, "RNDUP"},
    };
    for (const auto& [id, word] : named) EXPECT_EQ(id, QUVReservedWordId(word)) << word;
}

} // namespace
