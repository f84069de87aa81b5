// The lexer: the text of an SQL script, a filter or a default value cut into
// commands of tokens in one pass, before any parsing starts. Every parser
// reads these tokens through the small cursor interface of TQUVLexer and
// never looks at the text again. Parameter markers are bound while the text
// is cut: a marker becomes a token that carries a copy of its parameter's
// value. Also the parameter list the query component fills before each run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QUVConst.h"
#include "QUVVariant.h"

// Token kinds.
using TTokenType = std::uint8_t;
inline constexpr TTokenType tktNone = 0;              // past the end of a command
inline constexpr TTokenType tktString = 1;            // a word, or an operator = <> < > <= >= || + - * /
inline constexpr TTokenType tktQuotedString = 2;      // text in single or double quotes
inline constexpr TTokenType tktBracketedString = 3;   // a name in square brackets
inline constexpr TTokenType tktInt = 4;               // an integer number
inline constexpr TTokenType tktFloat = 5;             // a number with a decimal point or an exponent
inline constexpr TTokenType tktReservedWord = 6;      // a word of the reserved-word table
inline constexpr TTokenType tktParameter = 7;         // ":name" or "?" with the parameter's value
inline constexpr TTokenType tktLeftParenthesis = 8;   // "("
inline constexpr TTokenType tktRightParenthesis = 9;  // ")"
inline constexpr TTokenType tktComma = 10;            // ","
inline constexpr TTokenType tktDot = 11;              // "."

inline constexpr int QUVTokenTypeCount = 12;
// The kind names, by kind.
extern const std::array<std::string_view, QUVTokenTypeCount> QUVTokenTypeNames;

// The keyword id of a token that is no reserved word.
inline constexpr std::int16_t QUVNoKeywordId = QUVReservedWordCount;

// Keyword ids (positions in the reserved-word table) the expression parser tests.
inline constexpr std::int16_t QUVKeywordAll = 3;
inline constexpr std::int16_t QUVKeywordAnd = 6;
inline constexpr std::int16_t QUVKeywordAny = 7;
inline constexpr std::int16_t QUVKeywordAvg = 14;
inline constexpr std::int16_t QUVKeywordBetween = 16;
inline constexpr std::int16_t QUVKeywordCount = 44;
inline constexpr std::int16_t QUVKeywordDate = 53;
inline constexpr std::int16_t QUVKeywordDistinct = 68;
inline constexpr std::int16_t QUVKeywordEscape = 75;
inline constexpr std::int16_t QUVKeywordExists = 80;
inline constexpr std::int16_t QUVKeywordFalse = 83;
inline constexpr std::int16_t QUVKeywordIn = 102;
inline constexpr std::int16_t QUVKeywordIs = 114;
inline constexpr std::int16_t QUVKeywordLike = 123;
inline constexpr std::int16_t QUVKeywordMax = 127;
inline constexpr std::int16_t QUVKeywordMin = 129;
inline constexpr std::int16_t QUVKeywordNot = 140;
inline constexpr std::int16_t QUVKeywordNull = 141;
inline constexpr std::int16_t QUVKeywordOr = 150;
inline constexpr std::int16_t QUVKeywordSelect = 179;
inline constexpr std::int16_t QUVKeywordSome = 185;
inline constexpr std::int16_t QUVKeywordSum = 192;
inline constexpr std::int16_t QUVKeywordTime = 197;
inline constexpr std::int16_t QUVKeywordTimestamp = 198;
inline constexpr std::int16_t QUVKeywordTrue = 208;
inline constexpr std::int16_t QUVKeywordUnknown = 211;
// Function keywords and the words inside function calls.
inline constexpr std::int16_t QUVKeywordAs = 9;
inline constexpr std::int16_t QUVKeywordCase = 23;
inline constexpr std::int16_t QUVKeywordCast = 24;
inline constexpr std::int16_t QUVKeywordCoalesce = 32;
inline constexpr std::int16_t QUVKeywordCurrentDate = 48;
inline constexpr std::int16_t QUVKeywordCurrentTime = 49;
inline constexpr std::int16_t QUVKeywordCurrentTimestamp = 50;
inline constexpr std::int16_t QUVKeywordDay = 54;
inline constexpr std::int16_t QUVKeywordElse = 72;
inline constexpr std::int16_t QUVKeywordEnd = 73;
inline constexpr std::int16_t QUVKeywordExtract = 82;
inline constexpr std::int16_t QUVKeywordFor = 87;
inline constexpr std::int16_t QUVKeywordFrom = 90;
inline constexpr std::int16_t QUVKeywordHour = 99;
inline constexpr std::int16_t QUVKeywordLower = 125;
inline constexpr std::int16_t QUVKeywordMemory = 128;
inline constexpr std::int16_t QUVKeywordMinute = 131;
inline constexpr std::int16_t QUVKeywordMonth = 133;
inline constexpr std::int16_t QUVKeywordPosition = 157;
inline constexpr std::int16_t QUVKeywordSecond = 177;
inline constexpr std::int16_t QUVKeywordSubstring = 191;
inline constexpr std::int16_t QUVKeywordThen = 196;
inline constexpr std::int16_t QUVKeywordTrim = 207;
inline constexpr std::int16_t QUVKeywordUpper = 213;
inline constexpr std::int16_t QUVKeywordWhen = 222;
inline constexpr std::int16_t QUVKeywordYear = 228;
inline constexpr std::int16_t QUVKeywordLastAutoinc = 234;
inline constexpr std::int16_t QUVKeywordLTrim = 239;
inline constexpr std::int16_t QUVKeywordRTrim = 240;
inline constexpr std::int16_t QUVKeywordPos = 241;
inline constexpr std::int16_t QUVKeywordLength = 242;
inline constexpr std::int16_t QUVKeywordSysDate = 243;
inline constexpr std::int16_t QUVKeywordNow = 244;
inline constexpr std::int16_t QUVKeywordToDate = 245;
inline constexpr std::int16_t QUVKeywordToString = 246;
inline constexpr std::int16_t QUVKeywordMimeToBin = 263;
inline constexpr std::int16_t QUVKeywordRowNum = 264;
inline constexpr std::int16_t QUVKeywordAbs = 267;
inline constexpr std::int16_t QUVKeywordAcos = 268;
inline constexpr std::int16_t QUVKeywordAsin = 269;
inline constexpr std::int16_t QUVKeywordAtan = 270;
inline constexpr std::int16_t QUVKeywordCeil = 271;
inline constexpr std::int16_t QUVKeywordCos = 272;
inline constexpr std::int16_t QUVKeywordExp = 273;
inline constexpr std::int16_t QUVKeywordFloor = 274;
inline constexpr std::int16_t QUVKeywordLog = 275;
inline constexpr std::int16_t QUVKeywordPower = 276;
inline constexpr std::int16_t QUVKeywordRand = 277;
inline constexpr std::int16_t QUVKeywordRound = 278;
inline constexpr std::int16_t QUVKeywordSign = 279;
inline constexpr std::int16_t QUVKeywordSin = 280;
inline constexpr std::int16_t QUVKeywordSqr = 281;
inline constexpr std::int16_t QUVKeywordSqrt = 282;
inline constexpr std::int16_t QUVKeywordHalfEven = 283;
inline constexpr std::int16_t QUVKeywordHalfPos = 284;
inline constexpr std::int16_t QUVKeywordHalfNeg = 285;
inline constexpr std::int16_t QUVKeywordHalfDown = 286;
inline constexpr std::int16_t QUVKeywordHalfUp = 287;
inline constexpr std::int16_t QUVKeywordRndNeg = 288;
inline constexpr std::int16_t QUVKeywordRndPos = 289;
inline constexpr std::int16_t QUVKeywordRndDown = 290;
inline constexpr std::int16_t QUVKeywordRndUp = 291;

struct TToken {
    TTokenType Kind = tktNone;
    // Position in the reserved-word table; QUVNoKeywordId for any other token.
    std::int16_t KeywordId = QUVNoKeywordId;
    // Quoted and bracketed tokens without their quotes or brackets; a
    // parameter's name without the colon ("Param" and its number for "?").
    std::string Text;
    // A parameter's value as it was when the text was cut; none otherwise.
    std::shared_ptr<const TQUVVariant> Value;
    // Of the token's first character, counted from 1.
    std::uint32_t Line = 0;
    std::uint32_t Column = 0;
};

struct TSQLCommand {
    std::vector<TToken> Tokens;
    // The current token; 0 after tokenising.
    std::int32_t Current = 0;

    std::int32_t Count() const { return static_cast<std::int32_t>(Tokens.size()); }
};

// True when the token is a reserved word with that id; QUVAnyReservedWordId
// matches every reserved word.
bool IsReservedWordToken(const TToken& token, std::int32_t keywordId);

// One parameter: a typed value with a name (without the colon), named
// through its list.
class TQUVSQLParam : public TQUVVariant {
public:
    const std::string& Name() const { return name_; }

private:
    friend class TQUVSQLParams;
    std::string name_;
};

// The parameters of a statement in the order they were added.
class TQUVSQLParams {
public:
    TQUVSQLParams();
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TQUVSQLParam& GetItem(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
    // Appends an untyped Null parameter of that name and returns it.
    TQUVSQLParam& AddParam(std::string name = {});
    void ClearParams();
    void SetName(std::int32_t index, std::string name);
    // The first parameter whose name equals `name`, both upper-cased; none when absent.
    TQUVSQLParam* FindParam(std::string_view name) const;
    // Never used before; taken anew whenever a parameter is added or renamed
    // or the list emptied: what FindParam found stays its answer meanwhile.
    std::uint64_t Stamp() const { return stamp_; }

private:
    std::vector<std::unique_ptr<TQUVSQLParam>> items_;
    std::uint64_t stamp_;
};

class TQUVLexer {
public:
    // Cuts the whole text into commands. Lexical errors (30059, 30060, 30061,
    // 30062) and parameters without a value (30358) are raised from here.
    // The parameters are only read while the text is cut.
    TQUVLexer(std::string sqlText, const TQUVSQLParams* params);
    TQUVLexer(const TQUVLexer&) = delete;
    TQUVLexer& operator=(const TQUVLexer&) = delete;

    // Selects the next command (the first after construction); false past the last.
    bool NextCommand();
    // Copies the current token; at or past the end only the output's kind
    // becomes tktNone and false is returned.
    bool PeekToken(TToken& token) const;
    // Moves to the next token and copies it. At the end the output's kind
    // becomes tktNone and its text empty while its position stays, so an
    // error at the end of a command names the last token's position.
    bool GetNextToken(TToken& token);
    // Copies the token after the current one without moving; the end as above.
    bool LookAheadToken(TToken& token) const;
    std::int32_t GetTokenIndex() const;
    // True while the index is inside the command.
    bool SetTokenIndex(std::int32_t index);
    bool SeekTokenAndPeek(std::int32_t index, TToken& token);
    // Binds every parameter marker anew to the present values of Params,
    // in the order of the text (30358 for the first without a value, as
    // when the text was cut), and goes back to before the first command:
    // a text run again is cut only once.
    void BindParameters();
    // Goes back to before the first command without binding anything.
    void Rewind();
    // Appends an empty command and makes it current.
    void AppendCommand();
    // Appends a copy of the token to the current command and makes it current.
    void AppendToken(const TToken& token);

    std::int32_t CommandCount() const { return static_cast<std::int32_t>(Commands.size()); }
    // The selected command; none before the first NextCommand and past the last.
    const TSQLCommand* GetCurrentCommand() const;

    const std::string SQLText;
    const TQUVSQLParams* const Params;
    std::vector<TSQLCommand> Commands;
    // Where a parameter marker stands: its command and token, and for "?"
    // the position of the parameter it takes (-1: the one of its name).
    struct TParameterMarker {
        std::int32_t Command;
        std::int32_t Token;
        std::int32_t Position;
    };
    // Every parameter marker of the text, in the order of the text.
    std::vector<TParameterMarker> ParameterMarkers;
    // The present value in Params of the marker (as BindParameters would
    // copy it), or none when there is none.
    const TQUVVariant* ParameterValue(const TParameterMarker& marker) const;
    // -1 until the first NextCommand. A subquery node that reads its tokens
    // again sets it back directly.
    std::int32_t CurrentCommand = -1;

private:
    TSQLCommand* currentCommand();
    void Tokenize();
};
