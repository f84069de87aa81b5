// Value nodes: the arithmetic operators and concatenation. Each combines its
// operands' values in order through the value type's own arithmetic, which
// carries the type rules (common type, Null, dates, text).
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

// ---- TQUVExprNodeArithmetic -------------------------------------------------

TQUVExprNodeArithmetic::TQUVExprNodeArithmetic(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands)
    : TQUVExprNode(operatorCode, std::move(operands)) {}

TQUVVariant& TQUVExprNodeArithmetic::GetValue() {
    switch (OperatorCode) {
    case QUVOpAdd:
        Result.Assign(Child(0).GetValue(), true);
        for (std::int32_t i = 1; i < ChildCount(); ++i) Result.Add(Child(i).GetValue());
        break;
    case QUVOpNegate:
        Result.Assign(Child(0).GetValue(), true);
        Result.Negate();
        break;
    case QUVOpMultiply:
        Result.Assign(Child(0).GetValue(), true);
        for (std::int32_t i = 1; i < ChildCount(); ++i) Result.Multiply(Child(i).GetValue());
        break;
    case QUVOpDivide:
        Result.Assign(Child(0).GetValue(), true);
        Result.Divide(Child(1).GetValue());
        break;
    default: QUVRaiseSQLError(QUVErrArithmeticUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}

// ---- TQUVExprNodeStringFunction ---------------------------------------------

TQUVExprNodeStringFunction::TQUVExprNodeStringFunction(std::uint8_t operatorCode,
                                                       std::vector<TQUVExprNodePtr> operands)
    : TQUVExprNode(operatorCode, std::move(operands)) {}

TQUVVariant& TQUVExprNodeStringFunction::GetValue() {
    switch (OperatorCode) {
    case QUVOpConcat:
        // A Null text takes the next operand's value; a Null operand adds nothing.
        Result.Assign(Child(0).GetValue(), true);
        if (!Result.IsString()) Result.ConvertTo(bdtString);
        for (std::int32_t i = 1; i < ChildCount(); ++i) Result.Add(Child(i).GetValue());
        break;
    default: QUVRaiseSQLError(QUVErrStringUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}
