// The aggregate productions of the expression parser.
#include "QUVExprParser.h"

TQUVExprNodePtr TQUVExprParser::ParseCountAll() {
    Advance();
    if (!IsKind(tktLeftParenthesis)) return nullptr;
    Advance();
    if (!IsSymbol("*")) return nullptr;
    Advance();
    if (!IsKind(tktRightParenthesis)) RaiseExpected(QUVErrCountAllClosingParenthesis, ")");
    Advance();
    return std::make_unique<TQUVExprNodeAggregated>(QUVOpCountAll, nullptr, false);
}

TQUVExprNodePtr TQUVExprParser::ParseAggregate() {
    struct TAggregate {
        std::int16_t Keyword;
        std::uint8_t OperatorCode;
        const char* Name;
    };
    static constexpr TAggregate aggregates[] = {
        {QUVKeywordCount, QUVOpCount, "COUNT"}, {QUVKeywordAvg, QUVOpAvg, "AVG"}, {QUVKeywordMax, QUVOpMax, "MAX"},
        {QUVKeywordMin, QUVOpMin, "MIN"},       {QUVKeywordSum, QUVOpSum, "SUM"},
    };
    const TAggregate* aggregate = nullptr;
    for (const TAggregate& candidate : aggregates)
        if (IsKeyword(candidate.Keyword)) aggregate = &candidate;
    if (!aggregate) return nullptr;
    Advance();
    if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrAggregateOpeningParenthesis, "(");
    Advance();
    const bool distinct = IsKeyword(QUVKeywordDistinct);
    if (distinct) Advance();
    TQUVExprNodePtr argument = ParseValueExpression();
    if (!argument)
        QUVRaiseSQLError(QUVErrAggregateArgument, {aggregate->Name, static_cast<std::int32_t>(Token().Line),
                                                   static_cast<std::int32_t>(Token().Column)});
    if (!IsKind(tktRightParenthesis)) RaiseExpected(QUVErrAggregateClosingParenthesis, ")");
    Advance();
    return std::make_unique<TQUVExprNodeAggregated>(aggregate->OperatorCode, std::move(argument), distinct);
}
