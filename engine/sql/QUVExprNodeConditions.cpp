// Condition nodes: comparisons and the Boolean operators, with the engine's
// rules for Null (a comparison is never Null; AND, OR and NOT follow
// three-valued logic).
#include <stdexcept>

#include "QUVConverts.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

namespace {

TQUVSubqueryOperand& SubqueryOperand(TQUVExprNode& node) {
    auto* subquery = dynamic_cast<TQUVSubqueryOperand*>(&node);
    // The parser gives these operators a subquery operand only.
    if (!subquery) throw std::logic_error("operand is not a subquery");
    return *subquery;
}

bool IsAnsiTextType(QUVBaseDataType type) { return type == bdtChar || type == bdtString; }

} // namespace

// ---- TQUVExprNodeComparison -------------------------------------------------

TQUVExprNodeComparison::TQUVExprNodeComparison(std::uint8_t compareOp, TQUVExprNodePtr left, TQUVExprNodePtr right,
                                               bool partial, bool caseInsensitive, bool nullAware,
                                               std::uint8_t quantifier)
    : TQUVExprNode(compareOp), NullAware(nullAware), Quantifier(quantifier) {
    Partial = partial;
    CaseInsensitive = caseInsensitive;
    AddChild(std::move(left));
    AddChild(std::move(right));
}

void TQUVExprNodeComparison::Prepare() {
    TQUVExprNode::Prepare();
    for (std::int32_t i = 0; i < 2 && ChildCount() == 2; ++i) {
        auto* field = dynamic_cast<TQUVExprNodeField*>(&Child(i));
        auto* constant = dynamic_cast<TQUVExprNodeConst*>(&Child(1 - i));
        if (field && constant && field->IsBound() && IsAnsiTextType(field->BaseType) &&
            constant->Result.IsWideString())
            constant->Result.ConvertTo(bdtString);
    }
}

TQUVVariant& TQUVExprNodeComparison::GetValue() {
    if (Quantifier != QUVQuantifierNone) {
        TQUVVariant& value = Child(0).GetValue();
        Result.SetAsBoolean(SubqueryOperand(Child(1)).CompareQuantified(OperatorCode, Quantifier, value));
        return Result;
    }
    TQUVVariant& left = Child(0).GetValue();
    TQUVVariant& right = Child(1).GetValue();
    const std::uint8_t c = left.Compare(right, NullAware, CaseInsensitive, Partial);
    bool result = false;
    switch (OperatorCode) {
    case QUVOpEqual: result = c == QUVCompareEqual; break;
    case QUVOpNotEqual:
        result = NullAware ? c == QUVCompareLess || c == QUVCompareGreater : c != QUVCompareEqual;
        break;
    case QUVOpGreater: result = c == QUVCompareGreater; break;
    case QUVOpLess: result = c == QUVCompareLess; break;
    case QUVOpGreaterOrEqual: result = c == QUVCompareEqual || c == QUVCompareGreater; break;
    case QUVOpLessOrEqual: result = c == QUVCompareEqual || c == QUVCompareLess; break;
    default: QUVRaiseSQLError(QUVErrComparisonUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    Result.SetAsBoolean(result);
    return Result;
}

// ---- TQUVExprNodeBoolean ----------------------------------------------------

TQUVExprNodeBoolean::TQUVExprNodeBoolean(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands)
    : TQUVExprNode(operatorCode, std::move(operands)) {}

bool TQUVExprNodeBoolean::OperandTruth(std::int32_t i, bool& isNull) {
    const TQUVVariant& value = Child(i).GetValue();
    isNull = value.IsNull();
    return !isNull && value.GetAsBoolean();
}

void TQUVExprNodeBoolean::Negate() {
    if (!Result.IsNull()) Result.SetAsBoolean(!Result.GetAsBoolean());
}

TQUVVariant& TQUVExprNodeBoolean::GetValue() {
    Result.Clear(bdtLogical);
    bool isNull = false;
    switch (OperatorCode) {
    case QUVOpNot: {
        const bool truth = OperandTruth(0, isNull);
        if (!isNull) Result.SetAsBoolean(!truth);
        break;
    }
    case QUVOpAnd:
    case QUVOpOr: {
        // AND: false decides, OR: true decides; a Null operand leaves the
        // answer Null unless a later operand decides.
        const bool decisive = OperatorCode == QUVOpOr;
        Result.SetAsBoolean(!decisive);
        for (std::int32_t i = 0; i < ChildCount(); ++i) {
            const bool truth = OperandTruth(i, isNull);
            if (isNull) {
                Result.SetNull();
            } else if (truth == decisive) {
                Result.SetAsBoolean(decisive);
                break;
            }
        }
        break;
    }
    case QUVOpIn:
    case QUVOpNotIn:
        EvaluateIn();
        if (OperatorCode == QUVOpNotIn) Negate();
        break;
    case QUVOpExists: Result.SetAsBoolean(SubqueryOperand(Child(0)).Exists()); break;
    case QUVOpBetween:
    case QUVOpNotBetween:
        EvaluateBetween();
        if (OperatorCode == QUVOpNotBetween) Negate();
        break;
    case QUVOpLike:
    case QUVOpNotLike:
        EvaluateLike();
        if (OperatorCode == QUVOpNotLike) Negate();
        break;
    case QUVOpIsNull:
    case QUVOpIsNotNull: Result.SetAsBoolean(Child(0).GetValue().IsNull() == (OperatorCode == QUVOpIsNull)); break;
    default: QUVRaiseSQLError(QUVErrBooleanUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}

void TQUVExprNodeBoolean::EvaluateIn() {
    if (ChildCount() == 2)
        if (auto* subquery = dynamic_cast<TQUVSubqueryOperand*>(&Child(1))) {
            Result.SetAsBoolean(subquery->Contains(Child(0).GetValue()));
            return;
        }
    tested_.Assign(Child(0).GetValue(), true);
    if (tested_.IsNull()) return;
    Result.SetAsBoolean(false);
    for (std::int32_t i = 1; i < ChildCount(); ++i) {
        const TQUVVariant& item = Child(i).GetValue();
        if (item.IsNull()) continue;
        if (tested_.Compare(item, true, true, false) == QUVCompareEqual) {
            Result.SetAsBoolean(true);
            return;
        }
    }
}

void TQUVExprNodeBoolean::EvaluateBetween() {
    tested_.Assign(Child(0).GetValue(), true);
    const TQUVVariant& low = Child(1).GetValue();
    const bool lowNull = low.IsNull();
    const std::uint8_t aboveLow = tested_.IsNull() || lowNull ? 0 : tested_.Compare(low, true, true, false);
    const TQUVVariant& high = Child(2).GetValue();
    if (tested_.IsNull() || lowNull || high.IsNull()) return;
    const std::uint8_t belowHigh = tested_.Compare(high, true, true, false);
    Result.SetAsBoolean((aboveLow == QUVCompareEqual || aboveLow == QUVCompareGreater) &&
                        (belowHigh == QUVCompareEqual || belowHigh == QUVCompareLess));
}

void TQUVExprNodeBoolean::EvaluateLike() {
    tested_.Assign(Child(0).GetValue(), true);
    const TQUVVariant& pattern = Child(1).GetValue();
    if (pattern.IsNull()) return;
    // A Null value takes the pattern's type and matches as empty text.
    const QUVBaseDataType valueType = tested_.IsNull() ? pattern.DataType() : tested_.DataType();
    const QUVBaseDataType common = QUVGetResultDataType(valueType, pattern.DataType(), false);
    if (!QUVIsStringType(common)) QUVRaiseSQLError(QUVErrLikeNotString, {"LIKE"});
    const bool useEscape = !EscapeText.empty();
    bool match = false;
    if (QUVIsWideStringType(common)) {
        char16_t escape = 0;
        if (useEscape) {
            TQUVVariant text;
            text.SetAsString(EscapeText);
            escape = text.GetAsWideString().at(0);
        }
        const std::u16string value = tested_.IsNull() ? std::u16string() : tested_.GetAsWideString();
        match = QUVWideLikeMatch(value, pattern.GetAsWideString(), useEscape, escape, CaseInsensitive);
    } else {
        const std::string value = tested_.IsNull() ? std::string() : tested_.GetAsString();
        match = QUVLikeMatch(value, pattern.GetAsString(), useEscape, useEscape ? EscapeText[0] : '\0',
                             CaseInsensitive);
    }
    Result.SetAsBoolean(match);
}
