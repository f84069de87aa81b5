// Expression trees as text for tests, and short ways to parse.
//
// A tree prints as OPERATOR(operands): comparisons and Boolean nodes by
// their display names (IN, NOT IN, EXISTS, BETWEEN, NOT BETWEEN and the
// function names for the codes without one; CASE and COALESCE; a CAST with
// its target type and an EXTRACT with its part after a colon), a field as
// [table.]name, a constant as its value:
// 'text', NULL, TRUE or FALSE, numbers and dates as their text.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "EngineError.h"

#include "QUVExpressions.h"
#include "QUVLexer.h"

inline std::string OperatorText(std::uint8_t code) {
    switch (code) {
    case QUVOpIn: return "IN";
    case QUVOpNotIn: return "NOT IN";
    case QUVOpExists: return "EXISTS";
    case QUVOpBetween: return "BETWEEN";
    case QUVOpNotBetween: return "NOT BETWEEN";
    case QUVOpLength: return "LENGTH";
    case QUVOpPos: return "POS";
    case QUVOpCurrentTimestamp: return "NOW";
    case QUVOpCurrentDate: return "CURRENT_DATE";
    case QUVOpCurrentTime: return "CURRENT_TIME";
    case QUVOpToDate: return "TODATE";
    case QUVOpExtract: return "EXTRACT";
    case QUVOpCast: return "CAST";
    case QUVOpLastAutoinc: return "LASTAUTOINC";
    case QUVOpMimeToBin: return "MIMETOBIN";
    case QUVOpRowNum: return "ROWNUM";
    default: break;
    }
    static constexpr const char* mathNames[] = {"ABS", "ACOS", "ASIN",  "ATAN", "CEIL", "COS", "EXP", "FLOOR",
                                                "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR", "SQRT"};
    if (code >= QUVOpAbs && code <= QUVOpSqrt) return mathNames[code - QUVOpAbs];
    const std::string_view name = QUVOperatorDisplayName(code);
    return name == "unknown" ? "op" + std::to_string(code) : std::string(name);
}

inline std::string ValueText(const TQUVVariant& value) {
    if (value.IsNull()) return "NULL";
    if (value.DataType() == bdtLogical) return value.GetAsBoolean() ? "TRUE" : "FALSE";
    if (value.IsString()) return "'" + value.GetAsString() + "'";
    return value.GetAsString();
}

inline std::string TreeText(const TQUVExprNode* node) {
    if (!node) return "<none>";
    if (const auto* constant = dynamic_cast<const TQUVExprNodeConst*>(node)) return ValueText(constant->Result);
    if (const auto* field = dynamic_cast<const TQUVExprNodeField*>(node))
        return field->TableName.empty() ? field->FieldName : field->TableName + "." + field->FieldName;
    std::string text = OperatorText(node->OperatorCode);
    if (const auto* choice = dynamic_cast<const TQUVExprNodeCase*>(node))
        text = choice->IsCoalesce() ? "COALESCE" : "CASE";
    if (const auto* cast = dynamic_cast<const TQUVExprNodeCast*>(node))
        text += ":" + std::string(QUVAdvancedTypeName(cast->TargetType));
    if (node->OperatorCode == QUVOpExtract) text += ":" + std::to_string(static_cast<const TQUVExprNodeDateFunction*>(node)->DatePart);
    text += "(";
    for (std::int32_t i = 0; i < node->ChildCount(); ++i) text += (i ? "," : "") + TreeText(&node->Child(i));
    return text + ")";
}

// Appends a parameter of that name; the caller sets its value.
inline TQUVSQLParam& NamedParam(TQUVSQLParams& params, const char* name) {
    return params.AddParam(name);
}

// `f` raises the engine error with that code and message (the message
// without its " - Native error: " suffix).
template <typename F>
void ExpectEngineError(F f, std::int32_t code, const std::string& message) {
    const EQUVException e = CatchEngineError(f);
    EXPECT_EQ(code, e.NativeError);
    EXPECT_EQ(message + " - Native error: " + std::to_string(code), e.Message);
}

// One command's text with its lexer and, after a parse, the expression.
struct TParsed {
    explicit TParsed(const std::string& text, const TQUVSQLParams* params = nullptr) : Lexer(text, params) {
        Lexer.NextCommand();
    }
    std::string Tree() const { return TreeText(Expression.Root()); }
    // The text of the token the parse stopped at; empty at the end.
    std::string Rest() const {
        TToken token;
        return Lexer.PeekToken(token) ? token.Text : "";
    }

    TQUVLexer Lexer;
    TQUVSQLExpression Expression;
};

inline std::unique_ptr<TParsed> ParseCondition(const std::string& text, const TQUVSQLParams* params = nullptr) {
    auto parsed = std::make_unique<TParsed>(text, params);
    parsed->Expression.ParseSearchCondition(nullptr, parsed->Lexer);
    return parsed;
}

inline std::unique_ptr<TParsed> ParseValue(const std::string& text, const TQUVSQLParams* params = nullptr) {
    auto parsed = std::make_unique<TParsed>(text, params);
    parsed->Expression.ParseValueExpression(nullptr, parsed->Lexer);
    return parsed;
}
