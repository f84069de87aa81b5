// The expression parser: recursive descent with backtracking over the
// lexer's tokens, building nodes for a TQUVSQLExpression.
//
// Every production either returns a new node and leaves the lexer on the
// first token after what it read, or returns no node and leaves the lexer
// where it started. Errors are raised only where a production has
// committed: after its own keyword, or a token that admits nothing else.
// The alternatives of each level are tried in a fixed order, which defines
// the accepted language:
//
//   search condition   and-level {OR and-level}                 (OR binary, left-associative)
//   and-level          not-level {AND not-level}                (one AND node for the list)
//   not-level          [NOT] is-level
//   is-level           boolean primary [IS [NOT] TRUE|FALSE|UNKNOWN] (IS TRUE: = TRUE, null-aware)
//   boolean primary    predicate | "(" search condition ")" | operand
//   predicate          TRUE|FALSE | EXISTS ... | operand tail, the tail being a
//                      quantified comparison, a comparison, [NOT] LIKE, IS [NOT] NULL,
//                      [NOT] BETWEEN or [NOT] IN
//   operand            parenthesised subquery | NULL | value expression
//   value expression   arithmetic | date difference | date function | string expression
//                      | TRUE|FALSE | NULL | value-level functions
//   arithmetic         term {("+"|"-") term}; term [sign] factor {("*"|"/") factor};
//                      factor [sign] primary
//   numeric primary    literal | field | aggregate | subquery | COALESCE, CASE
//                      | "(" value expression ")" | CAST
//   string expression  string operand {("||"|"+") string operand}
//
// Function calls plug in through QUVFunctionProductions(): each row names the
// place in the grammar (the slot), the keyword that starts the call and the
// production, a member of TQUVExprParser, that reads it. The production runs
// with the current token on its keyword; it may use every production and
// token operation of the parser, raises once it has committed, and returns
// no node for a call it does not accept (the position is then restored and
// the next row of the slot with that keyword is tried).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

// The places in the grammar where function calls are tried, each at its
// position among the alternatives of its level.
enum class TQUVFunctionSlot : std::uint8_t {
    Aggregate,     // numeric primary, after field references: COUNT(*), COUNT, AVG, MAX, MIN, SUM
    CoalesceCase,  // numeric primary, after subqueries: COALESCE, then CASE
    Cast,          // numeric primary, last: CAST
    Numeric,       // numeric functions: POSITION, POS, EXTRACT, LENGTH, LASTAUTOINC, ROWNUM, ABS .. SQRT
    String,        // string operands: UPPER, LOWER, TRIM, LTRIM, RTRIM, SUBSTRING, TOSTRING
    Date,          // date functions: SYSDATE, NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE, TODATE
    Value,         // value expressions, last: MIMETOBIN
};

class TQUVExprParser;

// The constant of a parameter marker: a copy of the parameter's value, an
// untyped Null becoming an INTEGER Null.
void QUVSetParameterConstant(TQUVExprNodeConst& constant, const TQUVVariant& value);

// The deepest nesting of conditions and value expressions (parentheses,
// function arguments) the parser reads, and the deepest tree it builds
// (chains of OR, "*" and "/" nest their nodes); deeper text raises 30507.
// Binding and evaluating a tree recurse through its depth.
inline constexpr std::int32_t QUVMaxExpressionDepth = 200;
inline constexpr std::int32_t QUVMaxExpressionTreeDepth = 4096;

// A list of operand nodes from the nodes given, in order.
template <typename... Nodes>
std::vector<TQUVExprNodePtr> QUVOperands(Nodes&&... nodes) {
    std::vector<TQUVExprNodePtr> operands;
    (operands.push_back(std::forward<Nodes>(nodes)), ...);
    return operands;
}

// The number of nodes on the longest path from the root down.
std::int32_t QUVExprTreeDepth(const TQUVExprNode& root);

struct TQUVFunctionProduction {
    TQUVFunctionSlot Slot;
    std::int16_t KeywordId;
    TQUVExprNodePtr (TQUVExprParser::*Parse)();
};

// The function calls of the dialect; rows of one slot are tried in order.
const std::vector<TQUVFunctionProduction>& QUVFunctionProductions();

class TQUVExprParser {
public:
    // Reads from the lexer's current token of its current command.
    TQUVExprParser(TQUVSQLExpression& expression, TQUVLexer& lexer);
    TQUVExprParser(const TQUVExprParser&) = delete;
    TQUVExprParser& operator=(const TQUVExprParser&) = delete;

    // ---- tokens -------------------------------------------------------------
    // The current token; at the end of the command its kind is tktNone, its
    // text empty and its position that of the command's last token.
    const TToken& Token() const { return token_; }
    bool AtEnd() const { return token_.Kind == tktNone; }
    void Advance();
    std::int32_t Save() const { return Lexer.GetTokenIndex(); }
    void Restore(std::int32_t index);
    bool IsKind(TTokenType kind) const { return token_.Kind == kind; }
    bool IsKeyword(std::int16_t keywordId) const { return IsReservedWordToken(token_, keywordId); }
    // An operator word: "=", "<>", "||", "+" and the like.
    bool IsSymbol(std::string_view text) const { return token_.Kind == tktString && token_.Text == text; }
    // A word that can name something: not an operator.
    bool IsNameWord() const;

    // The root read from `start` on, or 30507 at the token there when its
    // tree is deeper than QUVMaxExpressionTreeDepth.
    TQUVExprNodePtr Checked(TQUVExprNodePtr root, std::int32_t start);

    // ---- errors at the current token -----------------------------------------
    // `error` takes the line and column only.
    [[noreturn]] void Raise(const TQUVSQLError& error) const;
    // `error` takes the token's text, line and column.
    [[noreturn]] void RaiseFound(const TQUVSQLError& error) const;
    // `error` takes the expected text, the token's text, line and column.
    [[noreturn]] void RaiseExpected(const TQUVSQLError& error, std::string_view expected) const;

    // ---- conditions -----------------------------------------------------------
    TQUVExprNodePtr ParseSearchCondition();
    TQUVExprNodePtr ParseAndLevel();
    TQUVExprNodePtr ParseNotLevel();
    TQUVExprNodePtr ParseIsLevel();
    TQUVExprNodePtr ParseBooleanPrimary();
    TQUVExprNodePtr ParsePredicate();
    TQUVExprNodePtr ParseOperand();

    // ---- values -----------------------------------------------------------------
    TQUVExprNodePtr ParseValueExpression();
    TQUVExprNodePtr ParseArithmetic();
    TQUVExprNodePtr ParseTerm();
    TQUVExprNodePtr ParseFactor();
    TQUVExprNodePtr ParsePrimary();
    TQUVExprNodePtr ParseNumericPrimary();
    TQUVExprNodePtr ParseDateDifference();
    // A date function, or a parameter holding a date, time or timestamp.
    TQUVExprNodePtr ParseDateFunction();
    TQUVExprNodePtr ParseStringExpression();
    TQUVExprNodePtr ParseStringOperand();
    // Numbers, quoted text, parameters and DATE, TIME, TIMESTAMP literals.
    TQUVExprNodePtr ParseLiteral();
    // TRUE, FALSE or a parameter holding a logical value.
    TQUVExprNodePtr ParseTruthLiteral();
    // NULL (an INTEGER Null) or a parameter whose value is Null.
    TQUVExprNodePtr ParseNullLiteral();
    TQUVExprNodePtr ParseFieldReference();
    // Any number of "(", a subquery, and as many ")". The checks are those
    // the subquery runs with: one result column, one row.
    TQUVExprNodePtr ParseParenthesisedSubquery(bool singleColumn, bool singleRow);
    // A subquery node over the SELECT at the current token.
    TQUVExprNodePtr ParseSubqueryNode(bool singleColumn, bool singleRow);
    // The first function production of the slot that accepts the call.
    TQUVExprNodePtr ParseFunction(TQUVFunctionSlot slot);

    // ---- aggregates -----------------------------------------------------------
    // COUNT ( * ); no node when "(" "*" does not follow, 30073 without ")".
    TQUVExprNodePtr ParseCountAll();
    // COUNT, AVG, MAX, MIN or SUM ( [DISTINCT] value ): 30074 without "(",
    // 30102 without a value, 30075 without ")".
    TQUVExprNodePtr ParseAggregate();
    // ---- function calls (QUVExprParserFunctions.cpp) --------------------------
    // Each starts on its keyword (see QUVFunctionProductions).
    TQUVExprNodePtr ParseCast();
    TQUVExprNodePtr ParseCoalesce();
    // CASE WHEN ...; no match when WHEN does not follow CASE.
    TQUVExprNodePtr ParseSearchedCase();
    TQUVExprNodePtr ParseSimpleCase();
    TQUVExprNodePtr ParseMimeToBin();
    TQUVExprNodePtr ParsePosition();
    TQUVExprNodePtr ParseExtract();
    TQUVExprNodePtr ParseLength();
    TQUVExprNodePtr ParseLastAutoinc();
    TQUVExprNodePtr ParseRowNum();
    // ABS .. SQRT of one argument, RAND included.
    TQUVExprNodePtr ParseMathFunction();
    TQUVExprNodePtr ParsePower();
    TQUVExprNodePtr ParseRound();
    // UPPER, LOWER, TRIM, LTRIM, RTRIM.
    TQUVExprNodePtr ParseCaseFunction();
    TQUVExprNodePtr ParseSubstring();
    // SYSDATE, NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE.
    TQUVExprNodePtr ParseClockFunction();
    TQUVExprNodePtr ParseToString();
    TQUVExprNodePtr ParseToDate();

    TQUVSQLExpression& Expression;
    TQUVLexer& Lexer;

private:
    // Counts the nesting of the productions that recurse (conditions and
    // value expressions) for as long as it lives.
    class TDepthGuard {
    public:
        explicit TDepthGuard(TQUVExprParser& parser);
        ~TDepthGuard() { --parser_.depth_; }
        TDepthGuard(const TDepthGuard&) = delete;
        TDepthGuard& operator=(const TDepthGuard&) = delete;

    private:
        TQUVExprParser& parser_;
    };

    // The token at the position, or the end marker.
    void Load();
    // The alternatives of a numeric primary (ParseNumericPrimary also takes
    // a kept one and notes where it lies).
    TQUVExprNodePtr ReadNumericPrimary();
    // Whether the production failed here before (the grammar is free of
    // context, so it fails again): keeps nested parentheses from costing
    // time exponential in their depth.
    bool FailedBefore(const std::set<std::int64_t>& failures) const;
    void MarkFailed(std::set<std::int64_t>& failures) const;

    // A parameter whose value the test accepts, as a constant holding a copy
    // of the value (an untyped one is an INTEGER); none for another token.
    TQUVExprNodePtr TakeParameter(bool (*accepts)(const TQUVVariant& value));
    // The number of "(" before a SELECT at the current token; -1 when no
    // SELECT follows them. Read without copying tokens, since every level
    // of nested parentheses asks again.
    std::int32_t ParenthesesBeforeSelect() const;
    // The tails of a predicate after its operand; none when they do not match.
    TQUVExprNodePtr ParseComparisonTail(TQUVExprNodePtr& left);
    TQUVExprNodePtr ParseLikeTail(TQUVExprNodePtr& value);
    TQUVExprNodePtr ParseIsNullTail(TQUVExprNodePtr& value);
    TQUVExprNodePtr ParseBetweenTail(TQUVExprNodePtr& value);
    TQUVExprNodePtr ParseInTail(TQUVExprNodePtr& value);
    TQUVExprNodePtr ParseExists();
    // A comparison of two operands with the rewrites for partial texts and
    // for a field compared with a Null text or date.
    TQUVExprNodePtr BuildComparison(std::uint8_t compareOp, TQUVExprNodePtr left, TQUVExprNodePtr right);

    // Function-call helpers: a token of the kind, read, or the error naming
    // the expected text; "Argument expected" for the function; the node, or
    // that error when there is none; the current keyword upper-cased.
    void Expect(TTokenType kind, const TQUVSQLError& error, std::string_view expected);
    [[noreturn]] void RaiseArgumentExpected(const TQUVSQLError& error, std::string_view function) const;
    TQUVExprNodePtr Required(TQUVExprNodePtr node, const TQUVSQLError& error, std::string_view function);
    std::string KeywordText() const;
    // A function's argument: what the production reads, or else NULL.
    TQUVExprNodePtr ParseArgument(TQUVExprNodePtr (TQUVExprParser::*production)());
    // The ELSE result of a CASE, none without ELSE.
    TQUVExprNodePtr ParseElse(const TQUVSQLError& noResult);

    // Subtrees that one alternative read and gave up, kept for the next
    // alternative that reads the same production at the same place (the
    // grammar is free of context, so it would read the same again): without
    // them each level of nested calls and parentheses is read once per
    // alternative, in time exponential in the depth.
    enum class TSpareKind : std::uint8_t { NumericPrimary, StringExpression, DateFunction, Operand };
    struct TSpare {
        std::int32_t End;  // the token after the subtree
        TQUVExprNodePtr Node;
    };
    // Keeps the node read from `start` up to the current position.
    void Stash(TSpareKind kind, std::int32_t start, std::int32_t end, TQUVExprNodePtr node);
    // The node kept for the production at the current position, which the
    // lexer then moves past; none when nothing is kept.
    TQUVExprNodePtr TakeSpare(TSpareKind kind);
    std::int64_t PositionKey() const;

    TToken token_;
    std::int32_t depth_ = 0;
    std::set<std::int64_t> failedValues_;
    std::set<std::int64_t> failedPrimaries_;
    std::map<std::pair<TSpareKind, std::int64_t>, TSpare> spares_;
    // Where the last numeric primary read started and ended.
    std::int64_t lastPrimaryStart_ = -1;
    std::int32_t lastPrimaryEnd_ = -1;
};
