// The productions the expression parser reaches through other node kinds:
// function calls (by keyword, QUVFunctionProductions) and subqueries.
#include "QUVExprParser.h"

const std::vector<TQUVFunctionProduction>& QUVFunctionProductions() {
    // A call whose keyword has no row here is no function of the dialect:
    // the keyword starts no value.
    static const std::vector<TQUVFunctionProduction> productions = {
        // Aggregates: COUNT(*) before COUNT with an argument.
        {TQUVFunctionSlot::Aggregate, QUVKeywordCount, &TQUVExprParser::ParseCountAll},
        {TQUVFunctionSlot::Aggregate, QUVKeywordCount, &TQUVExprParser::ParseAggregate},
        {TQUVFunctionSlot::Aggregate, QUVKeywordAvg, &TQUVExprParser::ParseAggregate},
        {TQUVFunctionSlot::Aggregate, QUVKeywordMax, &TQUVExprParser::ParseAggregate},
        {TQUVFunctionSlot::Aggregate, QUVKeywordMin, &TQUVExprParser::ParseAggregate},
        {TQUVFunctionSlot::Aggregate, QUVKeywordSum, &TQUVExprParser::ParseAggregate},
    };
    return productions;
}

// This layer has no subquery node kind yet: a SELECT inside an expression
// matches no production.
TQUVExprNodePtr TQUVExprParser::ParseSubqueryNode(bool /*singleColumn*/, bool /*singleRow*/) { return nullptr; }
