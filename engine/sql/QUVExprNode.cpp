// The node protocol's base behaviour and the operator display names.
#include <limits>
#include <vector>

#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "QUVScanConditions.h"
#include "RtlExcept.h"

std::string_view QUVOperatorDisplayName(std::uint8_t operatorCode) {
    switch (operatorCode) {
    case QUVOpEqual: return "=";
    case QUVOpNotEqual: return "<>";
    case QUVOpGreater: return ">";
    case QUVOpLess: return "<";
    case QUVOpGreaterOrEqual: return ">=";
    case QUVOpLessOrEqual: return "<=";
    case QUVOpNot: return "NOT";
    case QUVOpAnd: return "AND";
    case QUVOpOr: return "OR";
    case QUVOpLike: return "LIKE";
    case QUVOpNotLike: return "NOT LIKE";
    case QUVOpIsNull: return "IS NULL";
    case QUVOpIsNotNull: return "IS NOT NULL";
    case QUVOpAdd: return "+";
    case QUVOpNegate: return "-";
    case QUVOpMultiply: return "*";
    case QUVOpDivide: return "/";
    case QUVOpConcat: return "||";
    case QUVOpUpper: return "UPPER";
    case QUVOpLower: return "LOWER";
    case QUVOpTrim: return "TRIM";
    case QUVOpLTrim: return "LTRIM";
    case QUVOpRTrim: return "RTRIM";
    case QUVOpSubstring: return "SUBSTRING";
    case QUVOpSum: return "SUM";
    case QUVOpAvg: return "AVG";
    case QUVOpMin: return "MIN";
    case QUVOpMax: return "MAX";
    case QUVOpCount: return "COUNT";
    case QUVOpCountAll: return "COUNT(*)";
    case QUVOpToString: return "TOSTRING";
    default: return "unknown";
    }
}

TQUVExprNode::~TQUVExprNode() {
    std::vector<TQUVExprNodePtr> pending = std::move(Children);
    while (!pending.empty()) {
        TQUVExprNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (!node) continue;  // a place emptied by a rearrangement
        for (TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(std::move(child));
        node->Children.clear();
    }
}

void TQUVExprNode::Prepare() {
    for (auto& child : Children) child->Prepare();
}

bool TQUVExprNode::IsAggregated() {
    for (auto& child : Children)
        if (child->IsAggregated()) return true;
    return false;
}

void TQUVExprNode::ResetAggregates() {
    for (auto& child : Children) child->ResetAggregates();
}

void TQUVExprNode::Accumulate() {
    for (auto& child : Children) child->Accumulate();
}

void TQUVExprNode::BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) {
    for (auto& child : Children) {
        child->BindToAO(op, secondOp, outerCursor);
        if (QUVBindMissed()) return;
    }
}

void TQUVExprNode::BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor) {
    for (auto& child : Children) child->BindToCursor(cursor, op, outerCursor);
}

void TQUVExprNode::SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) {
    for (auto& child : Children) child->SetRecordBuffer(recordBuffer, outer);
}

QUVAdvancedDataType TQUVExprNode::GetDataType() {
    return FoldChildTypes([](QUVAdvancedDataType a, QUVAdvancedDataType b) { return QUVGetResultAdvancedType(a, b, false); });
}

QUVAdvancedDataType TQUVExprNode::FoldChildTypes(QUVAdvancedDataType (*combine)(QUVAdvancedDataType,
                                                                                 QUVAdvancedDataType)) {
    QUVAdvancedDataType type = 0;
    for (std::size_t i = 0; i < Children.size(); ++i) {
        const QUVAdvancedDataType childType = Children[i]->GetDataType();
        type = i == 0 ? childType : combine(type, childType);
        if (type == 0) break;
    }
    if (type == 0) QUVRaiseSQLError(QUVErrNoCommonType);
    return type;
}

std::int32_t TQUVExprNode::GetDataSize() {
    if (OperatorCode != QUVOpAdd && OperatorCode != QUVOpConcat && OperatorCode != QUVOpCast) return 0;
    if (!QUVIsStringType(QUVAdvancedToBaseType(GetDataType()))) return 0;
    std::int32_t size = 0;
    for (auto& child : Children) {
        const std::int32_t childSize = child->GetDataSize();
        if (childSize > std::numeric_limits<std::int32_t>::max() - size) throw rtl::EIntOverflow();
        size += childSize;
    }
    return size;
}

bool TQUVExprNode::CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) {
    for (auto& child : Children)
        if (!child->CanEvaluateOn(op, otherOp, resolution, cursor)) return false;
    return true;
}

void TQUVExprNode::ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                               const TQUVColumnTest& isColumn) {
    for (auto& child : Children) child->ReplaceSelectListReferences(items, isColumn);
}

bool TQUVExprNode::UsesOnlyFields(const std::vector<std::string>& upperNames) {
    for (auto& child : Children)
        if (!child->UsesOnlyFields(upperNames)) return false;
    return true;
}

TQUVExprNodePtr TQUVExprNode::ReleaseChild(std::int32_t i) {
    TQUVExprNodePtr child = std::move(Children.at(static_cast<std::size_t>(i)));
    Children.erase(Children.begin() + i);
    return child;
}

void TQUVExprNode::AddKeyValue(TQUVVariant& value, const TQUVCursor& cursor, TQUVScanSearchCondition& condition,
                               TQUVSQLExpression& expression, std::int32_t fieldNo) {
    cursor.SetFieldFromVariant(value, fieldNo, condition.KeyBuffer, true);
    ++condition.KeyFieldCount;
    condition.Expressions.push_back(&expression);
    condition.Nodes.push_back(this);
}
