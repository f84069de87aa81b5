// Condition nodes: comparisons and the Boolean operators, with the engine's
// rules for Null (a comparison is never Null; AND, OR and NOT follow
// three-valued logic).
#include <memory>
#include <stdexcept>
#include <string_view>

#include "CaseMapping.h"
#include "QUVConverts.h"
#include "QUVCursor.h"
#include "QUVDefinitions.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"
#include "QUVScanConditions.h"

namespace {

TQUVSubqueryOperand& SubqueryOperand(TQUVExprNode& node) {
    TQUVSubqueryOperand* subquery = node.AsSubqueryOperand();
    // The parser gives these operators a subquery operand only.
    if (!subquery) throw std::logic_error("operand is not a subquery");
    return *subquery;
}

bool IsAnsiTextType(QUVBaseDataType type) { return type == bdtChar || type == bdtString; }

// ---- index searches ----

// A field of the table being scanned: bound there, not an outer reference.
TQUVExprNodeField* ScannedField(TQUVExprNode& node) {
    TQUVExprNodeField* field = node.AsField();
    return field && !field->OuterReference ? field : nullptr;
}

// A value fixed while the table is scanned: a constant, or an outer
// reference (the enclosing query's current row).
bool IsScanValue(TQUVExprNode& node) {
    if (node.AsConstant()) return true;
    const TQUVExprNodeField* field = node.AsField();
    return field && field->OuterReference;
}

// value op field read as field op' value.
std::uint8_t Mirrored(std::uint8_t compareOp) {
    switch (compareOp) {
    case QUVOpGreater: return QUVOpLess;
    case QUVOpLess: return QUVOpGreater;
    case QUVOpGreaterOrEqual: return QUVOpLessOrEqual;
    case QUVOpLessOrEqual: return QUVOpGreaterOrEqual;
    default: return compareOp;
    }
}

// The operands of a comparison as an index sees them: field op value.
struct TScanOperands {
    TQUVExprNodeField* Field = nullptr;
    TQUVExprNode* Value = nullptr;
    // UPPER or LOWER around the field; none otherwise.
    std::uint8_t CaseFunction = QUVOpNone;
    std::uint8_t Operator = QUVOpNone;
};

TScanOperands SortOperands(TQUVExprNode& comparison) {
    TScanOperands operands;
    if (comparison.ChildCount() != 2) return operands;
    for (std::int32_t i = 0; i < 2; ++i) {
        TQUVExprNode& side = comparison.Child(i);
        TQUVExprNode& other = comparison.Child(1 - i);
        if (!IsScanValue(other)) continue;
        TQUVExprNodeField* field = ScannedField(side);
        std::uint8_t caseFunction = QUVOpNone;
        if (!field && (side.OperatorCode == QUVOpUpper || side.OperatorCode == QUVOpLower) && side.ChildCount() == 1 &&
            dynamic_cast<TQUVExprNodeStringFunction*>(&side) && other.AsConstant()) {
            field = ScannedField(side.Child(0));
            caseFunction = side.OperatorCode;
        }
        if (!field) continue;
        operands.Field = field;
        operands.Value = &other;
        operands.CaseFunction = caseFunction;
        operands.Operator = i == 0 ? comparison.OperatorCode : Mirrored(comparison.OperatorCode);
        return operands;
    }
    return operands;
}

// The name of the field in its table, or as written while it is unbound.
const std::string& TableFieldName(const TQUVExprNodeField& field) {
    if (field.BoundCursor && field.FieldNo >= 0 && field.FieldNo < field.BoundCursor->FieldDefs.GetCount())
        return field.BoundCursor->FieldDefs.GetItem(field.FieldNo).Name;
    return field.FieldName;
}

// Column `column` of the index is the field, and for the first column a
// temporary index belongs to the scanning session.
bool IsIndexColumn(const TQUVExprNodeField& field, std::int32_t column, std::int32_t sessionId,
                   const TQUVIndexDef& indexDef) {
    if (column < 0 || column >= indexDef.GetColumnCount()) return false;
    if (!rtl::AnsiSameText(indexDef.GetColumn(column).FieldName, TableFieldName(field))) return false;
    return column > 0 || indexDef.Temporary != 255 || indexDef.SessionId == sessionId;
}

// Whether the value keys the field without changing: converted to the
// field's type it still compares equal. A whole-number field compared with
// 2.5, or a date with a time stamp, would key a different value.
bool KeysUnchanged(const TQUVVariant& value, QUVBaseDataType fieldType) {
    // A whole number of the field's own type converts to itself: the run of a
    // prepared statement with an integer parameter, at every open.
    if (value.DataType() == fieldType && fieldType >= bdtShortInt && fieldType <= bdtCardinal && !value.IsNull())
        return true;
    try {
        TQUVVariant keyed;
        keyed.Assign(value, true);
        keyed.ConvertTo(fieldType);
        return value.Compare(keyed, false, false, false) == QUVCompareEqual;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the value goes into the key of the cursor's field `fieldNo` as it
// is: Null, or of the field's type (nothing to convert, so the value needs
// no copy of its own). An unknown field is left to the key's own check.
bool KeysAsIs(const TQUVVariant& value, const TQUVCursor& cursor, std::int32_t fieldNo) {
    if (value.IsNull()) return true;
    return fieldNo >= 0 && fieldNo < cursor.FieldDefs.GetCount() &&
           cursor.FieldDefs.GetItem(fieldNo).BaseType == value.DataType();
}

// The kind of condition an operator makes on the index's first column:
// before (2, 4) and after (3, 5) in index order, which a descending column
// turns around.
std::uint8_t ConditionKind(std::uint8_t compareOp, bool descending) {
    switch (compareOp) {
    case QUVOpLess: return descending ? QUVConditionGreater : QUVConditionLess;
    case QUVOpGreater: return descending ? QUVConditionLess : QUVConditionGreater;
    case QUVOpLessOrEqual: return descending ? QUVConditionGreaterOrEqual : QUVConditionLessOrEqual;
    case QUVOpGreaterOrEqual: return descending ? QUVConditionLessOrEqual : QUVConditionGreaterOrEqual;
    default: return QUVConditionEqual;
    }
}

// A key record of the cursor's size, freed when the condition is handed over.
class TKeyRecord {
public:
    explicit TKeyRecord(TQUVCursor& cursor) : cursor_(cursor), key_(cursor.AllocRecordBuffer()) {}
    ~TKeyRecord() { cursor_.FreeRecordBuffer(key_); }
    TKeyRecord(const TKeyRecord&) = delete;
    TKeyRecord& operator=(const TKeyRecord&) = delete;
    std::uint8_t* Get() const { return key_; }
    // The condition made with the key takes it over and goes to the array.
    void HandOver(std::unique_ptr<TQUVScanSearchCondition> condition, TQUVScanSearchConditionArray& conditions) {
        condition->KeyNotOwned = false;
        key_ = nullptr;
        conditions.Adopt(std::move(condition));
    }

private:
    TQUVCursor& cursor_;
    std::uint8_t* key_;
};

// A condition of `kind` on the index, from the filter, without key columns yet.
void StartCondition(TQUVScanSearchCondition& condition, const TKeyRecord& key, const TQUVCursor& cursor,
                    const TQUVIndexDef& indexDef, std::uint8_t kind, bool partial) {
    condition.KeyBuffer = key.Get();
    condition.KeySize = cursor.RecordBufferSize;
    condition.KeyFieldCount = 0;
    condition.IndexID = indexDef.ObjectId;
    condition.Operator = kind;
    condition.PartialKey = partial;
    condition.FromFilter = true;
}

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
        TQUVExprNodeField* field = Child(i).AsField();
        TQUVExprNodeConst* constant = Child(1 - i).AsConstant();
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

bool TQUVExprNodeComparison::CanUseIndexColumn(std::int32_t column, std::uint8_t conditionKind,
                                               std::int32_t sessionId, const TQUVIndexDef& indexDef) {
    if (Quantifier != QUVQuantifierNone || Partial) return false;
    const TScanOperands operands = SortOperands(*this);
    if (!operands.Field || operands.Operator < QUVOpEqual || operands.Operator > QUVOpLessOrEqual ||
        operands.Operator == QUVOpNotEqual)
        return false;
    TQUVExprNodeField& field = *operands.Field;
    if (!IsIndexColumn(field, column, sessionId, indexDef) || QUVIsBlobType(field.BaseType)) return false;
    if (operands.CaseFunction != QUVOpNone) {
        const auto& constant = static_cast<const TQUVExprNodeConst&>(*operands.Value);
        if (!(operands.CaseFunction == QUVOpUpper ? constant.IsUpperCase() : constant.IsLowerCase())) return false;
        CaseInsensitive = true;
    }
    if (QUVIsStringType(field.BaseType)) {
        if (indexDef.GetColumn(column).CaseInsensitive != CaseInsensitive) return false;
        if (operands.Value->GetDataSize() >= field.Size) return false;
    }
    if (column > 0 && (operands.Operator != QUVOpEqual || conditionKind != QUVConditionEqual)) return false;
    // The key must select exactly the rows the comparison accepts.
    const TQUVVariant& value = operands.Value->GetValue();
    if (value.IsNull()) return !NullAware;  // null-aware, the comparison is false for every row
    return field.BaseType == bdtUnknown || KeysUnchanged(value, field.BaseType);
}

void TQUVExprNodeComparison::AddScanCondition(TQUVScanSearchConditionArray& conditions, const TQUVIndexDef& indexDef,
                                              TQUVSQLExpression& expression) {
    const TScanOperands operands = SortOperands(*this);
    if (!operands.Field || !operands.Value) QUVRaiseSQLError(QUVErrScanOperandMissing);
    TQUVExprNodeField& field = *operands.Field;
    if (!field.BoundCursor) QUVRaiseSQLError(QUVErrScanFieldNotBound);
    if (indexDef.GetColumnCount() == 0) QUVRaiseSQLError(QUVErrScanIndexWithoutColumns);
    TQUVCursor& cursor = *field.BoundCursor;
    TKeyRecord key(cursor);
    auto condition = std::make_unique<TQUVScanSearchCondition>(true);
    StartCondition(*condition, key, cursor, indexDef,
                   ConditionKind(operands.Operator, indexDef.GetColumn(0).Descending), Partial);
    TQUVVariant& given = operands.Value->GetValue();
    if (KeysAsIs(given, cursor, field.FieldNo)) {
        AddKeyValue(given, cursor, *condition, expression, field.FieldNo);
    } else {
        TQUVVariant value;
        value.Assign(given, true);
        AddKeyValue(value, cursor, *condition, expression, field.FieldNo);
    }
    key.HandOver(std::move(condition), conditions);
}

bool TQUVExprNodeComparison::KeyRangeHoldsNulls() {
    const std::uint8_t op = SortOperands(*this).Operator;
    return NullAware && (op == QUVOpLess || op == QUVOpLessOrEqual);
}

bool TQUVExprNodeComparison::KeyRangeExcludesNulls() {
    const std::uint8_t op = SortOperands(*this).Operator;
    return NullAware && (op == QUVOpEqual || op == QUVOpGreater || op == QUVOpGreaterOrEqual);
}

void TQUVExprNodeComparison::ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& /*indexDef*/,
                                                 TQUVSQLExpression& expression) {
    const TScanOperands operands = SortOperands(*this);
    if (!operands.Field || !operands.Value) QUVRaiseSQLError(QUVErrScanOperandMissing);
    if (!operands.Field->BoundCursor || !condition.KeyBuffer) QUVRaiseSQLError(QUVErrScanFieldNotBound);
    TQUVCursor& cursor = *operands.Field->BoundCursor;
    TQUVVariant& given = operands.Value->GetValue();
    if (KeysAsIs(given, cursor, operands.Field->FieldNo)) {
        AddKeyValue(given, cursor, condition, expression, operands.Field->FieldNo);
        return;
    }
    TQUVVariant value;
    value.Assign(given, true);
    AddKeyValue(value, cursor, condition, expression, operands.Field->FieldNo);
}

// ---- TQUVExprNodeBoolean ----------------------------------------------------

bool TQUVExprNodeBoolean::CanUseIndexColumn(std::int32_t column, std::uint8_t conditionKind, std::int32_t sessionId,
                                            const TQUVIndexDef& indexDef) {
    if ((OperatorCode != QUVOpIsNull && OperatorCode != QUVOpIsNotNull) || ChildCount() != 1) return false;
    const TQUVExprNodeField* field = ScannedField(Child(0));
    if (!field || !IsIndexColumn(*field, column, sessionId, indexDef)) return false;
    return column == 0 || (OperatorCode == QUVOpIsNull && conditionKind == QUVConditionEqual);
}

void TQUVExprNodeBoolean::AddScanCondition(TQUVScanSearchConditionArray& conditions, const TQUVIndexDef& indexDef,
                                           TQUVSQLExpression& expression) {
    TQUVExprNodeField* field = ChildCount() == 1 ? ScannedField(Child(0)) : nullptr;
    if (!field || !field->BoundCursor) QUVRaiseSQLError(QUVErrScanNullTestNotBound);
    if (indexDef.GetColumnCount() == 0) QUVRaiseSQLError(QUVErrScanNullTestIndexWithoutColumns);
    TQUVCursor& cursor = *field->BoundCursor;
    TKeyRecord key(cursor);
    auto condition = std::make_unique<TQUVScanSearchCondition>(true);
    // Null sorts first: IS NOT NULL is everything after the Null key.
    const std::uint8_t kind = OperatorCode == QUVOpIsNull ? QUVConditionEqual
                              : indexDef.GetColumn(0).Descending ? QUVConditionLess
                                                                 : QUVConditionGreater;
    StartCondition(*condition, key, cursor, indexDef, kind, false);
    TQUVVariant null;
    AddKeyValue(null, cursor, *condition, expression, field->FieldNo);
    key.HandOver(std::move(condition), conditions);
}

void TQUVExprNodeBoolean::ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& /*indexDef*/,
                                              TQUVSQLExpression& expression) {
    TQUVExprNodeField* field = ChildCount() == 1 ? ScannedField(Child(0)) : nullptr;
    if (!field || !field->BoundCursor || !condition.KeyBuffer) QUVRaiseSQLError(QUVErrScanNullTestNotBound);
    TQUVVariant null;
    AddKeyValue(null, *field->BoundCursor, condition, expression, field->FieldNo);
}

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
    // Null of type LOGICAL; a buffer of its own stays for the next answer.
    if (Result.DataType() == bdtLogical && !Result.DataNotOwned())
        Result.SetNull();
    else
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
        if (TQUVSubqueryOperand* subquery = Child(1).AsSubqueryOperand()) {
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
    // A constant pattern leaves the value's node alone, so the value is read
    // where it lies; any other pattern is evaluated after a copy of it.
    const TQUVVariant* tested = &Child(0).GetValue();
    if (&Child(1) != likePatternNode_) {
        likePatternNode_ = &Child(1);
        likePatternConstant_ = dynamic_cast<const TQUVExprNodeConst*>(likePatternNode_) != nullptr;
    }
    if (!likePatternConstant_) {
        tested_.Assign(*tested, true);
        tested = &tested_;
    }
    const TQUVVariant& pattern = Child(1).GetValue();
    if (pattern.IsNull()) return;
    // A Null value takes the pattern's type and matches as empty text.
    const QUVBaseDataType valueType = tested->IsNull() ? pattern.DataType() : tested->DataType();
    const QUVBaseDataType common = QUVGetResultDataType(valueType, pattern.DataType(), false);
    if (!QUVIsStringType(common)) QUVRaiseSQLError(QUVErrLikeNotString, {"LIKE"});
    const bool useEscape = !EscapeText.empty();
    const char escape = useEscape ? EscapeText[0] : '\0';
    bool match = false;
    if (QUVIsWideStringType(common)) {
        char16_t wideEscape = 0;
        if (useEscape) {
            TQUVVariant text;
            text.SetAsString(EscapeText);
            wideEscape = text.GetAsWideString().at(0);
        }
        const std::u16string value = tested->IsNull() ? std::u16string() : tested->GetAsWideString();
        match = QUVWideLikeMatch(value, pattern.GetAsWideString(), useEscape, wideEscape, CaseInsensitive);
    } else if (pattern.DataType() == bdtString && (tested->IsNull() || tested->DataType() == bdtString)) {
        // STRING text needs no conversion: matched in place, row after row without a copy.
        const std::string_view value =
            tested->IsNull() ? std::string_view() : QUVAnsiTextView(tested->Data(), tested->DataSize());
        likePattern_.Use(QUVAnsiTextView(pattern.Data(), pattern.DataSize()), useEscape, escape, CaseInsensitive);
        match = likePattern_.Matches(value);
    } else {
        const std::string value = tested->IsNull() ? std::string() : tested->GetAsString();
        likePattern_.Use(pattern.GetAsString(), useEscape, escape, CaseInsensitive);
        match = likePattern_.Matches(value);
    }
    Result.SetAsBoolean(match);
}
