// Arithmetic nodes: the operators, which combine their operands' values in
// order through the value type's own arithmetic (it carries the type rules:
// common type, Null, dates, text, overflow), and the mathematical functions.
#include <cmath>
#include <limits>
#include <vector>

#include "QUVExpressions.h"
#include "QUVLexer.h"
#include "QUVSQLErrors.h"
#include "QUVTypesRoutines.h"
#include "Random.h"
#include "RtlExcept.h"

namespace {

// A libm result checked as the platform's floating-point unit would:
// undefined results raise EInvalidOp, poles EZeroDivide, results too large
// EOverflow. A NaN argument gives NaN.
double Checked(double result, double argument, bool pole) {
    if (std::isnan(argument)) return result;
    if (std::isnan(result)) throw rtl::EInvalidOp();
    if (std::isinf(result) && std::isfinite(argument)) {
        if (pole) throw rtl::EZeroDivide();
        throw rtl::EOverflow();
    }
    return result;
}

// A whole number as a 32-bit INTEGER; EInvalidOp when it has no such form.
std::int32_t ToInteger(long double value) {
    if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()))
        throw rtl::EInvalidOp();
    return static_cast<std::int32_t>(value);
}

// The rounding mode of a ROUND keyword id; half to even for any other word.
std::uint8_t RoundingMode(std::int32_t keywordId) {
    if (keywordId >= QUVKeywordHalfEven && keywordId <= QUVKeywordRndUp)
        return static_cast<std::uint8_t>(rmHalfEven + (keywordId - QUVKeywordHalfEven));
    return rmHalfEven;
}

void SetInteger(TQUVVariant& result, std::int32_t value) {
    result.Clear(bdtInteger);
    result.SetAsInteger(value);
}

void SetFloat(TQUVVariant& result, double value) {
    result.Clear(bdtFloat);
    result.SetAsDouble(value);
}

} // namespace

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
    default:
        if (OperatorCode < QUVOpAbs || OperatorCode > QUVOpSqrt)
            QUVRaiseSQLError(QUVErrArithmeticUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
        EvaluateFunction();
        break;
    }
    return Result;
}

void TQUVExprNodeArithmetic::EvaluateFunction() {
    // Each argument is evaluated once; a Null one gives Null of the
    // function's type.
    std::vector<const TQUVVariant*> arguments;
    bool anyNull = false;
    for (std::int32_t i = 0; i < ChildCount(); ++i) {
        arguments.push_back(&Child(i).GetValue());
        anyNull = anyNull || arguments.back()->IsNull();
    }
    const TQUVVariant& argument = *arguments.at(0);
    if (anyNull) {
        const bool keepsType = OperatorCode == QUVOpAbs || OperatorCode == QUVOpSqr;
        Result.Clear(keepsType ? argument.DataType() : QUVAdvancedToBaseType(GetDataType()));
        return;
    }
    switch (OperatorCode) {
    case QUVOpAbs:
        Result.Assign(argument, true);
        if (Result.GetAsDouble() < 0) Result.Negate();
        return;
    case QUVOpSqr:
        Result.Assign(argument, true);
        Result.Multiply(argument);
        return;
    case QUVOpSign: {
        const double x = argument.GetAsDouble();
        SetInteger(Result, x > 0 ? 1 : (x < 0 ? -1 : 0));
        return;
    }
    case QUVOpRand: SetInteger(Result, rtl::Random(argument.GetAsInteger())); return;
    case QUVOpCeil: SetInteger(Result, ToInteger(std::ceil(argument.GetAsDouble()))); return;
    case QUVOpFloor: SetInteger(Result, ToInteger(std::floor(argument.GetAsDouble()))); return;
    case QUVOpRound: {
        const double x = argument.GetAsDouble();
        if (ChildCount() == 1) {
            SetInteger(Result, ToInteger(RoundToDecimals(0, rmHalfEven, x)));
            return;
        }
        const std::int32_t digits = arguments.at(1)->GetAsInteger();
        const std::uint8_t mode = arguments.size() > 2 ? RoundingMode(arguments[2]->GetAsInteger()) : rmHalfEven;
        SetFloat(Result, static_cast<double>(RoundToDecimals(digits, mode, x)));
        return;
    }
    default: break;
    }
    const double x = argument.GetAsDouble();
    double r = 0;
    switch (OperatorCode) {
    case QUVOpAcos: r = Checked(std::acos(x), x, false); break;
    case QUVOpAsin: r = Checked(std::asin(x), x, false); break;
    case QUVOpAtan: r = std::atan(x); break;
    case QUVOpCos: r = Checked(std::cos(x), x, false); break;
    case QUVOpSin: r = Checked(std::sin(x), x, false); break;
    case QUVOpExp: r = Checked(std::exp(x), x, false); break;
    case QUVOpLog: r = Checked(std::log(x), x, x == 0); break;
    case QUVOpSqrt: r = Checked(std::sqrt(x), x, false); break;
    case QUVOpPower: {
        const double y = arguments.at(1)->GetAsDouble();
        r = std::pow(x, y);
        if (!std::isnan(y)) r = Checked(r, x, x == 0 && y < 0);
        break;
    }
    default: break;
    }
    SetFloat(Result, r);
}

QUVAdvancedDataType TQUVExprNodeArithmetic::GetDataType() {
    // The operators are typed as their values are computed, so that the
    // declared type holds the value: a negated unsigned integer is signed
    // and wider, and two integers meet in the same type either way round.
    switch (OperatorCode) {
    case QUVOpAdd:
    case QUVOpMultiply:
    case QUVOpDivide: return FoldChildTypes(&QUVGetArithmeticResultAdvancedType);
    case QUVOpNegate: {
        const QUVAdvancedDataType type = Child(0).GetDataType();
        const QUVBaseDataType base = QUVAdvancedToBaseType(type);
        const QUVBaseDataType negated = QUVNegatedDataType(base);
        return negated == base ? type : QUVBaseToAdvancedType(negated);
    }
    case QUVOpAbs:
    case QUVOpSqr: return Child(0).GetDataType();
    case QUVOpCeil:
    case QUVOpFloor:
    case QUVOpRand:
    case QUVOpSign: return adtInteger;
    case QUVOpRound: return ChildCount() == 1 ? adtInteger : adtFloat;
    default: return adtFloat;
    }
}
