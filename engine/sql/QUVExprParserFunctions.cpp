// The productions the expression parser reaches through other node kinds:
// function calls (by keyword, QUVFunctionProductions) and subqueries.
//
// A function production starts on its keyword. Once the keyword is read the
// call is committed: a missing part raises that part's error at the token
// found in its place. Only CAST without "(" and an operand, and CASE
// without WHEN after it (tried as the searched form first), do not match.
// Every argument may also be NULL.
#include <string>

#include "CaseMapping.h"
#include "QUVExprParser.h"
#include "QUVSubquery.h"

namespace {

struct TKeywordCode {
    std::int16_t Keyword;
    std::uint8_t Code;
};

// The keyword's code in the table; QUVOpNone when absent.
template <std::size_t N>
std::uint8_t CodeOf(const TKeywordCode (&table)[N], std::int16_t keyword) {
    for (const TKeywordCode& row : table)
        if (row.Keyword == keyword) return row.Code;
    return QUVOpNone;
}

constexpr TKeywordCode MathFunctions[] = {
    {QUVKeywordAbs, QUVOpAbs},     {QUVKeywordAcos, QUVOpAcos},   {QUVKeywordAsin, QUVOpAsin},
    {QUVKeywordAtan, QUVOpAtan},   {QUVKeywordCeil, QUVOpCeil},   {QUVKeywordCos, QUVOpCos},
    {QUVKeywordExp, QUVOpExp},     {QUVKeywordFloor, QUVOpFloor}, {QUVKeywordLog, QUVOpLog},
    {QUVKeywordRand, QUVOpRand},   {QUVKeywordSign, QUVOpSign},   {QUVKeywordSin, QUVOpSin},
    {QUVKeywordSqr, QUVOpSqr},     {QUVKeywordSqrt, QUVOpSqrt},
};

constexpr TKeywordCode CaseFunctions[] = {
    {QUVKeywordUpper, QUVOpUpper}, {QUVKeywordLower, QUVOpLower}, {QUVKeywordTrim, QUVOpTrim},
    {QUVKeywordLTrim, QUVOpLTrim}, {QUVKeywordRTrim, QUVOpRTrim},
};

constexpr TKeywordCode ClockFunctions[] = {
    {QUVKeywordSysDate, QUVOpCurrentTimestamp},
    {QUVKeywordNow, QUVOpCurrentTimestamp},
    {QUVKeywordCurrentTimestamp, QUVOpCurrentTimestamp},
    {QUVKeywordCurrentTime, QUVOpCurrentTime},
    {QUVKeywordCurrentDate, QUVOpCurrentDate},
};

constexpr TKeywordCode DateParts[] = {
    {QUVKeywordYear, QUVDatePartYear}, {QUVKeywordMonth, QUVDatePartMonth},   {QUVKeywordDay, QUVDatePartDay},
    {QUVKeywordHour, QUVDatePartHour}, {QUVKeywordMinute, QUVDatePartMinute}, {QUVKeywordSecond, QUVDatePartSecond},
};
constexpr std::string_view DatePartNames = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";

} // namespace

const std::vector<TQUVFunctionProduction>& QUVFunctionProductions() {
    // A call whose keyword has no row here is no function of the dialect:
    // the keyword starts no value.
    using P = TQUVExprParser;
    using S = TQUVFunctionSlot;
    static const std::vector<TQUVFunctionProduction> productions = [] {
        std::vector<TQUVFunctionProduction> rows = {
            // Aggregates: COUNT(*) before COUNT with an argument.
            {S::Aggregate, QUVKeywordCount, &P::ParseCountAll},
            {S::Aggregate, QUVKeywordCount, &P::ParseAggregate},
            {S::Aggregate, QUVKeywordAvg, &P::ParseAggregate},
            {S::Aggregate, QUVKeywordMax, &P::ParseAggregate},
            {S::Aggregate, QUVKeywordMin, &P::ParseAggregate},
            {S::Aggregate, QUVKeywordSum, &P::ParseAggregate},
            {S::CoalesceCase, QUVKeywordCoalesce, &P::ParseCoalesce},
            {S::CoalesceCase, QUVKeywordCase, &P::ParseSearchedCase},
            {S::CoalesceCase, QUVKeywordCase, &P::ParseSimpleCase},
            {S::Cast, QUVKeywordCast, &P::ParseCast},
            {S::Numeric, QUVKeywordPosition, &P::ParsePosition},
            {S::Numeric, QUVKeywordPos, &P::ParsePosition},
            {S::Numeric, QUVKeywordExtract, &P::ParseExtract},
            {S::Numeric, QUVKeywordLength, &P::ParseLength},
            {S::Numeric, QUVKeywordLastAutoinc, &P::ParseLastAutoinc},
            {S::Numeric, QUVKeywordRowNum, &P::ParseRowNum},
        };
        // ABS .. SQRT in keyword order.
        for (std::int16_t keyword = QUVKeywordAbs; keyword <= QUVKeywordSqrt; ++keyword)
            rows.push_back({S::Numeric, keyword,
                            keyword == QUVKeywordPower   ? &P::ParsePower
                            : keyword == QUVKeywordRound ? &P::ParseRound
                                                         : &P::ParseMathFunction});
        for (const TKeywordCode& row : CaseFunctions) rows.push_back({S::String, row.Keyword, &P::ParseCaseFunction});
        rows.push_back({S::String, QUVKeywordSubstring, &P::ParseSubstring});
        rows.push_back({S::String, QUVKeywordToString, &P::ParseToString});
        for (const TKeywordCode& row : ClockFunctions) rows.push_back({S::Date, row.Keyword, &P::ParseClockFunction});
        rows.push_back({S::Date, QUVKeywordToDate, &P::ParseToDate});
        rows.push_back({S::Value, QUVKeywordMimeToBin, &P::ParseMimeToBin});
        return rows;
    }();
    return productions;
}

// A SELECT at the current token: the subquery node reads it whole.
TQUVExprNodePtr TQUVExprParser::ParseSubqueryNode(bool singleColumn, bool singleRow) {
    if (!IsKeyword(QUVKeywordSelect)) return nullptr;
    auto node = std::make_unique<TQUVExprNodeSubquery>(singleColumn, singleRow, Expression.Query, Lexer);
    Restore(Lexer.GetTokenIndex());
    return node;
}

// ---- helpers --------------------------------------------------------------------------

void TQUVExprParser::Expect(TTokenType kind, const TQUVSQLError& error, std::string_view expected) {
    if (!IsKind(kind)) RaiseExpected(error, expected);
    Advance();
}

void TQUVExprParser::RaiseArgumentExpected(const TQUVSQLError& error, std::string_view function) const {
    QUVRaiseSQLError(error, {function, static_cast<std::int32_t>(token_.Line), static_cast<std::int32_t>(token_.Column)});
}

TQUVExprNodePtr TQUVExprParser::Required(TQUVExprNodePtr node, const TQUVSQLError& error, std::string_view function) {
    if (!node) RaiseArgumentExpected(error, function);
    return node;
}

std::string TQUVExprParser::KeywordText() const { return rtl::AnsiUpperCase(token_.Text); }

TQUVExprNodePtr TQUVExprParser::ParseArgument(TQUVExprNodePtr (TQUVExprParser::*production)()) {
    if (TQUVExprNodePtr argument = (this->*production)()) return argument;
    return ParseNullLiteral();
}

// ---- conversion and choice ---------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseCast() {
    Advance();
    if (!IsKind(tktLeftParenthesis)) return nullptr;
    Advance();
    TQUVExprNodePtr operand = ParseNullLiteral();
    if (operand) {
        // The token after NULL is always its separator.
        Advance();
    } else {
        operand = ParseValueExpression();
        if (!operand) return nullptr;
        if (IsKeyword(QUVKeywordAs) || IsKind(tktComma)) Advance();
    }
    const std::string typeName = rtl::AnsiUpperCase(token_.Text);
    const TSQLFieldType* type = nullptr;
    for (const TSQLFieldType& row : QUVSQLFieldTypes)
        if (row.Name == typeName) {
            type = &row;
            break;
        }
    if (!type) QUVRaiseSQLError(QUVErrCastBadType, {std::string_view("Unknown")});
    if (!QUVIsCastTargetAdvancedType(type->AdvancedType)) QUVRaiseSQLError(QUVErrCastBadType, {type->Name});
    Advance();
    TQUVExprNodePtr size;
    if (IsKind(tktLeftParenthesis)) {
        const std::int32_t open = Save();
        Advance();
        size = ParseArithmetic();
        if (size)
            Expect(tktRightParenthesis, QUVErrCastSizeNoParenthesis, ")");
        else
            Restore(open);  // "(" without a size: the call's ")" is missing there
    }
    Expect(tktRightParenthesis, QUVErrCastNoParenthesis, ")");
    return std::make_unique<TQUVExprNodeCast>(std::move(operand), type->AdvancedType, std::move(size));
}

TQUVExprNodePtr TQUVExprParser::ParseCoalesce() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrCoalesceNoOpening, "(");
    std::vector<TQUVExprNodePtr> arguments;
    while (!IsKind(tktRightParenthesis)) {
        // Every argument must be a value expression; the list ends at ")".
        TQUVExprNodePtr argument = ParseValueExpression();
        if (!argument) Raise(QUVErrCoalesceNoArguments);
        arguments.push_back(std::move(argument));
        if (IsKind(tktComma)) Advance();
    }
    if (arguments.empty()) Raise(QUVErrCoalesceNoArguments);
    Advance();
    return std::make_unique<TQUVExprNodeCase>(std::move(arguments));
}

TQUVExprNodePtr TQUVExprParser::ParseSearchedCase() {
    Advance();
    if (!IsKeyword(QUVKeywordWhen)) return nullptr;
    std::vector<std::pair<TQUVExprNodePtr, TQUVExprNodePtr>> branches;
    while (IsKeyword(QUVKeywordWhen)) {
        Advance();
        TQUVExprNodePtr condition = ParseSearchCondition();
        if (!condition) RaiseFound(QUVErrSearchedCaseNoCondition);
        if (!IsKeyword(QUVKeywordThen)) RaiseExpected(QUVErrSearchedCaseNoThen, "THEN");
        Advance();
        TQUVExprNodePtr result = ParseValueExpression();
        if (!result) RaiseFound(QUVErrSearchedCaseNoResult);
        branches.emplace_back(std::move(condition), std::move(result));
    }
    TQUVExprNodePtr elseResult = ParseElse(QUVErrSearchedCaseNoElseResult);
    if (!IsKeyword(QUVKeywordEnd)) RaiseExpected(QUVErrSearchedCaseNoEnd, "END");
    Advance();
    return std::make_unique<TQUVExprNodeCase>(nullptr, std::move(branches), std::move(elseResult));
}

TQUVExprNodePtr TQUVExprParser::ParseSimpleCase() {
    Advance();
    TQUVExprNodePtr input = ParseValueExpression();
    if (!input) RaiseFound(QUVErrCaseNoInput);
    if (!IsKeyword(QUVKeywordWhen)) RaiseExpected(QUVErrCaseNoWhen, "WHEN");
    std::vector<std::pair<TQUVExprNodePtr, TQUVExprNodePtr>> branches;
    while (IsKeyword(QUVKeywordWhen)) {
        Advance();
        TQUVExprNodePtr value = ParseValueExpression();
        if (!value) RaiseFound(QUVErrCaseNoWhenValue);
        if (!IsKeyword(QUVKeywordThen)) RaiseExpected(QUVErrCaseNoThen, "THEN");
        Advance();
        // A missing result is reported as the searched form reports it.
        TQUVExprNodePtr result = ParseValueExpression();
        if (!result) RaiseFound(QUVErrCaseNoWhenValue);
        branches.emplace_back(std::move(value), std::move(result));
    }
    TQUVExprNodePtr elseResult = ParseElse(QUVErrCaseNoElseResult);
    if (!IsKeyword(QUVKeywordEnd)) RaiseExpected(QUVErrCaseNoEnd, "END");
    Advance();
    return std::make_unique<TQUVExprNodeCase>(std::move(input), std::move(branches), std::move(elseResult));
}

TQUVExprNodePtr TQUVExprParser::ParseElse(const TQUVSQLError& noResult) {
    if (!IsKeyword(QUVKeywordElse)) return nullptr;
    Advance();
    TQUVExprNodePtr result = ParseValueExpression();
    if (!result) RaiseFound(noResult);
    return result;
}

TQUVExprNodePtr TQUVExprParser::ParseMimeToBin() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrMimeToBinNoOpening, "(");
    if (!IsKind(tktQuotedString)) RaiseExpected(QUVErrMimeToBinNoString, "MimeToBin()");
    TQUVVariant text(bdtString);
    text.SetAsString(token_.Text);
    Advance();
    Expect(tktRightParenthesis, QUVErrMimeToBinNoClosing, ")");
    return std::make_unique<TQUVExprNodeBlob>(std::make_unique<TQUVExprNodeConst>(text));
}

// ---- numeric functions ----------------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParsePosition() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrPosNoOpening, "(");
    TQUVExprNodePtr wanted = Required(ParseArgument(&TQUVExprParser::ParseStringExpression), QUVErrPosNoFirstArgument, "POS");
    if (!IsKind(tktComma) && !IsKeyword(QUVKeywordIn)) RaiseExpected(QUVErrPosNoSeparator, ",' or 'IN");
    Advance();
    TQUVExprNodePtr searched = Required(ParseArgument(&TQUVExprParser::ParseStringExpression), QUVErrPosNoSecondArgument, "POS");
    Expect(tktRightParenthesis, QUVErrPosNoClosing, ")");
    return std::make_unique<TQUVExprNodeStringFunction>(QUVOpPos, QUVOperands(std::move(wanted), std::move(searched)));
}

TQUVExprNodePtr TQUVExprParser::ParseExtract() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrExtractNoOpening, "(");
    if (!IsKind(tktReservedWord)) RaiseExpected(QUVErrExtractPartNotKeyword, DatePartNames);
    std::uint8_t part = 0;
    bool known = false;
    for (const TKeywordCode& row : DateParts)
        if (IsKeyword(row.Keyword)) {
            part = row.Code;
            known = true;
        }
    if (!known) RaiseExpected(QUVErrExtractPartUnknown, DatePartNames);
    Advance();
    if (!IsKeyword(QUVKeywordFrom)) RaiseExpected(QUVErrExtractNoFrom, "FROM");
    Advance();
    TQUVExprNodePtr value = Required(ParseArgument(&TQUVExprParser::ParseNumericPrimary), QUVErrExtractNoArgument, "EXTRACT (... FROM ...)");
    Expect(tktRightParenthesis, QUVErrExtractNoClosing, ")");
    return TQUVExprNodeDateFunction::CreateExtract(part, std::move(value));
}

TQUVExprNodePtr TQUVExprParser::ParseLength() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrLengthNoOpening, "(");
    TQUVExprNodePtr text = Required(ParseArgument(&TQUVExprParser::ParseStringExpression), QUVErrLengthNoArgument, "LENGTH");
    Expect(tktRightParenthesis, QUVErrLengthNoClosing, ")");
    return std::make_unique<TQUVExprNodeStringFunction>(QUVOpLength, QUVOperands(std::move(text)));
}

TQUVExprNodePtr TQUVExprParser::ParseLastAutoinc() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrAutoincNoOpening, "(");
    const std::string tableName = token_.Text;
    Advance();
    bool inMemory = Expression.InMemoryDefault;
    if (IsKeyword(QUVKeywordMemory)) {
        inMemory = true;
        Advance();
    }
    Expect(tktComma, QUVErrAutoincNoComma, ",");
    const std::string fieldName = token_.Text;
    Advance();
    Expect(tktRightParenthesis, QUVErrAutoincNoClosing, ")");
    return std::make_unique<TQUVExprNodeSystem>(Expression.DatabaseName, tableName, inMemory, fieldName,
                                                Expression.Query);
}

TQUVExprNodePtr TQUVExprParser::ParseRowNum() {
    Advance();
    return std::make_unique<TQUVExprNodeSystem>(QUVOpRowNum);
}

TQUVExprNodePtr TQUVExprParser::ParseMathFunction() {
    const std::uint8_t code = CodeOf(MathFunctions, token_.KeywordId);
    const std::string name = KeywordText();
    Advance();
    Expect(tktLeftParenthesis, QUVErrMathNoOpening, "(");
    TQUVExprNodePtr argument = Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrMathNoArgument, name);
    Expect(tktRightParenthesis, QUVErrMathNoClosing, ")");
    return std::make_unique<TQUVExprNodeArithmetic>(code, QUVOperands(std::move(argument)));
}

TQUVExprNodePtr TQUVExprParser::ParsePower() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrPowerNoOpening, "(");
    TQUVExprNodePtr base = Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrPowerNoBase, "POWER");
    if (!IsKind(tktComma)) Raise(QUVErrPowerNoComma);
    Advance();
    TQUVExprNodePtr exponent = Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrPowerNoExponent, "POWER");
    Expect(tktRightParenthesis, QUVErrPowerNoClosing, ")");
    return std::make_unique<TQUVExprNodeArithmetic>(QUVOpPower, QUVOperands(std::move(base), std::move(exponent)));
}

TQUVExprNodePtr TQUVExprParser::ParseRound() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrRoundNoOpening, "(");
    std::vector<TQUVExprNodePtr> arguments = QUVOperands(Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrRoundNoValue, "ROUND"));
    if (IsKind(tktComma)) {
        Advance();
        arguments.push_back(Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrRoundNoDigits, "ROUND"));
        if (IsKind(tktComma)) {
            Advance();
            // The mode is one of the nine rounding words, kept as its keyword id.
            if (token_.KeywordId < QUVKeywordHalfEven || token_.KeywordId > QUVKeywordRndUp || !IsKind(tktReservedWord))
                RaiseArgumentExpected(QUVErrRoundNoMode, "ROUND");
            TQUVVariant mode;
            mode.SetAsInteger(token_.KeywordId);
            arguments.push_back(std::make_unique<TQUVExprNodeConst>(mode));
            Advance();
        }
    }
    Expect(tktRightParenthesis, QUVErrRoundNoClosing, ")");
    return std::make_unique<TQUVExprNodeArithmetic>(QUVOpRound, std::move(arguments));
}

// ---- string functions -------------------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseCaseFunction() {
    const std::uint8_t code = CodeOf(CaseFunctions, token_.KeywordId);
    const std::string name = KeywordText();
    Advance();
    Expect(tktLeftParenthesis, QUVErrCaseFunctionNoOpening, "(");
    TQUVExprNodePtr text = ParseArgument(&TQUVExprParser::ParseStringExpression);
    Expect(tktRightParenthesis, QUVErrCaseFunctionNoClosing, ")");
    if (!text) RaiseExpected(QUVErrCaseFunctionNoArgument, name);
    return std::make_unique<TQUVExprNodeStringFunction>(code, QUVOperands(std::move(text)));
}

TQUVExprNodePtr TQUVExprParser::ParseSubstring() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrSubstringNoOpening, "(");
    std::vector<TQUVExprNodePtr> arguments =
        QUVOperands(Required(ParseArgument(&TQUVExprParser::ParseStringExpression), QUVErrSubstringNoString, "SUBSTRING"));
    if (!IsKind(tktComma) && !IsKeyword(QUVKeywordFrom)) RaiseExpected(QUVErrSubstringNoSeparator, ",' or 'from");
    Advance();
    arguments.push_back(Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrSubstringNoStart, "SUBSTRING"));
    if (IsKind(tktComma) || IsKeyword(QUVKeywordFor)) {
        Advance();
        arguments.push_back(Required(ParseArgument(&TQUVExprParser::ParseArithmetic), QUVErrSubstringNoStart, "SUBSTRING"));
        Expect(tktRightParenthesis, QUVErrSubstringNoClosing, ")");
    } else {
        Expect(tktRightParenthesis, QUVErrSubstringNoCountSeparator, ")' or ',' or 'FOR");
    }
    return std::make_unique<TQUVExprNodeStringFunction>(QUVOpSubstring, std::move(arguments));
}

// ---- date functions -----------------------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseClockFunction() {
    const std::uint8_t code = CodeOf(ClockFunctions, token_.KeywordId);
    Advance();
    return std::make_unique<TQUVExprNodeDateFunction>(code);
}

TQUVExprNodePtr TQUVExprParser::ParseToString() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrToStringNoOpening, "(");
    TQUVExprNodePtr value = Required(ParseValueExpression(), QUVErrToStringNoArgument, "TOSTRING");
    if (!IsKind(tktComma) && !IsKeyword(QUVKeywordFrom)) RaiseExpected(QUVErrToStringNoSeparator, ",");
    Advance();
    if (!IsKind(tktQuotedString)) RaiseFound(QUVErrToStringNoFormat);
    const std::string format = token_.Text;
    Advance();
    Expect(tktRightParenthesis, QUVErrToStringNoClosing, ")");
    return std::make_unique<TQUVExprNodeDateFunction>(QUVOpToString, std::move(value), format);
}

TQUVExprNodePtr TQUVExprParser::ParseToDate() {
    Advance();
    Expect(tktLeftParenthesis, QUVErrToDateNoOpening, "(");
    TQUVExprNodePtr text = Required(ParseArgument(&TQUVExprParser::ParseStringExpression), QUVErrToDateNoArgument, "ToDate");
    Expect(tktComma, QUVErrToDateNoComma, ",");
    if (!IsKind(tktQuotedString)) RaiseFound(QUVErrToDateNoFormat);
    const std::string format = token_.Text;
    Advance();
    Expect(tktRightParenthesis, QUVErrToDateNoClosing, ")");
    return std::make_unique<TQUVExprNodeDateFunction>(QUVOpToDate, std::move(text), format);
}
