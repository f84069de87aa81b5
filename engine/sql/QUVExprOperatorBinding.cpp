// Expressions over relational operators: field references bound to an
// operator's columns, which conditions an operator can evaluate, join
// equalities, and moving conditions down an operator tree.
#include <algorithm>

#include "DBText.h"
#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

namespace {

bool IsAnd(const TQUVExprNode* node) {
    return node && node->OperatorCode == QUVOpAnd && dynamic_cast<const TQUVExprNodeBoolean*>(node);
}

} // namespace

// ---- field references ------------------------------------------------------------------

std::int32_t TQUVExprNodeField::CountInOperator(TQUVAO& op, bool exactOnly, std::vector<std::int32_t>* found) const {
    // With the resolution flag (HAVING) selected columns are preferred; a
    // column no select item shows still answers when nothing else does.
    auto count = [&](TQUVQualifierMatch match, std::vector<std::int32_t>* into) {
        if (Resolution && op.FindFields(FieldName, TableName, false, nullptr, true, true, match) > 0)
            return op.FindFields(FieldName, TableName, false, into, true, true, match);
        return op.FindFields(FieldName, TableName, false, into, true, false, match);
    };
    const std::int32_t exact = count(TQUVQualifierMatch::Exact, nullptr);
    if (exact > 0 || exactOnly) {
        if (found && exact > 0) count(TQUVQualifierMatch::Exact, found);
        return exact;
    }
    return count(TQUVQualifierMatch::Loose, found);
}

bool TQUVExprNodeField::BindInOperator(TQUVAO& op, bool exact, bool unhide) {
    std::vector<std::int32_t> found;
    if (CountInOperator(op, exact, &found) != 1) return false;
    const std::int32_t n = found.front();
    // A column a condition or a computed column reads is kept by the
    // operators below, which write only the columns in use.
    if (unhide) op.Unhide(n);
    const TQUVFieldLink& link = op.Links[static_cast<std::size_t>(n)];
    BoundCursor = nullptr;
    RecordBuffer = nullptr;
    BoundOperator = &op;
    FieldNo = n;
    OperatorFieldName = link.Name;
    Offset = 0;
    AdvancedType = link.DataType;
    BaseType = QUVAdvancedToBaseType(link.DataType);
    Size = link.Size;
    Precision = link.Precision;
    return true;
}

void TQUVExprNodeField::BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) {
    BoundCursor = nullptr;
    BoundOperator = nullptr;
    RecordBuffer = nullptr;
    FieldNo = -1;
    // Exact qualifiers first; a table named only by its table name while it
    // has an alias yields to the enclosing query.
    if (!OuterReference && op && BindInOperator(*op, true, true)) return;
    if (secondOp && BindInOperator(*secondOp, false, false)) return;
    if (OuterReference && outerCursor) {
        const std::int32_t fieldNo = FindInCursor(*outerCursor);
        if (fieldNo >= 0) {
            TakeCursorField(*outerCursor, fieldNo);
            return;
        }
    }
    if (!OuterReference && op && BindInOperator(*op, false, true)) return;
    QUVRaiseSQLError(QUVErrFieldNotInOperator, {TableName + "." + FieldName});
}

bool TQUVExprNodeField::CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) {
    OuterReference = false;
    Resolution = resolution;
    if (op) {
        const std::int32_t exact = CountInOperator(*op, true);
        if (exact == 1) return true;
        if (exact > 1) return false;
        // A column of another operator of the same statement is never an
        // outer reference.
        TQUVAO& root = op->Root();
        if (&root != op && CountInOperator(root, true) > 0) return false;
    }
    if (otherOp && CountInOperator(*otherOp, false) == 1) {
        OuterReference = true;
        return true;
    }
    if (cursor && FindInCursor(*cursor) >= 0) {
        OuterReference = true;
        return true;
    }
    return op && CountInOperator(*op, false) == 1;
}

void TQUVExprNodeField::ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items) {
    for (const TQUVSelectListItem& item : items) {
        if (item.IsExpression || item.Alias.empty() || !db::SameText(item.Alias, FieldName)) continue;
        if (!TableName.empty() && !db::SameText(item.TableName, TableName)) continue;
        FieldName = item.FieldName;
        TableName = item.TableName;
    }
}

// ---- comparisons and aggregates --------------------------------------------------------------

bool TQUVExprNodeComparison::IsJoinEquality(TQUVAO* op, TQUVAO* otherOp) {
    if (OperatorCode != QUVOpEqual || Quantifier != QUVQuantifierNone || ChildCount() != 2 || !op || !otherOp)
        return false;
    auto* first = dynamic_cast<TQUVExprNodeField*>(&Child(0));
    auto* second = dynamic_cast<TQUVExprNodeField*>(&Child(1));
    if (!first || !second || first->OuterReference || second->OuterReference) return false;
    // Matches in each operator, exact qualifiers first over both together.
    auto count = [&](const TQUVExprNodeField& field, std::int32_t& inOp, std::int32_t& inOther) {
        inOp = field.CountInOperator(*op, true);
        inOther = field.CountInOperator(*otherOp, true);
        if (inOp + inOther > 0) return;
        inOp = field.CountInOperator(*op, false);
        inOther = field.CountInOperator(*otherOp, false);
    };
    std::int32_t firstInOp = 0;
    std::int32_t firstInOther = 0;
    std::int32_t secondInOp = 0;
    std::int32_t secondInOther = 0;
    count(*first, firstInOp, firstInOther);
    if (firstInOp + firstInOther > 1) QUVRaiseSQLError(QUVErrAmbiguousFirstOperand, {first->FieldName});
    count(*second, secondInOp, secondInOther);
    if (secondInOp + secondInOther > 1) QUVRaiseSQLError(QUVErrAmbiguousSecondOperand, {second->FieldName});
    return (firstInOp == 1 && secondInOther == 1) || (firstInOther == 1 && secondInOp == 1);
}

bool TQUVExprNodeAggregated::CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) {
    return op && op->IsGroupBy && TQUVExprNode::CanEvaluateOn(op, otherOp, resolution, cursor);
}

bool QUVUsesOnlyOperatorFields(TQUVSQLExpression& expression, const TQUVAO& op,
                               const std::vector<std::int32_t>& fieldNos) {
    std::vector<TQUVExprNode*> pending;
    if (expression.Root()) pending.push_back(expression.Root());
    while (!pending.empty()) {
        TQUVExprNode* node = pending.back();
        pending.pop_back();
        if (dynamic_cast<TQUVExprNodeAggregated*>(node)) continue;  // the group's values, not the row's
        if (const auto* field = dynamic_cast<const TQUVExprNodeField*>(node)) {
            if (field->BoundOperator == &op &&
                std::find(fieldNos.begin(), fieldNos.end(), field->FieldNo) == fieldNos.end())
                return false;
            continue;
        }
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(child.get());
    }
    return true;
}

// ---- placing conditions ----------------------------------------------------------------------

namespace {

// The operators below `op` that conditions may move to without changing
// what the statement means.
std::vector<TQUVAO*> InputsTakingConditions(TQUVAO& op) {
    std::vector<TQUVAO*> inputs;
    if (const auto* join = dynamic_cast<const TQUVAOJoin*>(&op)) {
        if (join->IsOuter) return inputs;
    } else if (!dynamic_cast<const TQUVAOTableExpr*>(&op) || op.Distinct || op.RowCount >= 0) {
        return inputs;
    }
    for (TQUVAO* child : {op.Left.get(), op.Right.get()})
        if (child) inputs.push_back(child);
    return inputs;
}

} // namespace

void TQUVSQLExpression::MoveConditionsToJoins(TQUVAO* op, TQUVAO* outerOp, bool resolution, bool recursion,
                                             TQUVCursor* cursor) {
    if (!root_ || !op) return;
    if (recursion)
        for (TQUVAO* input : InputsTakingConditions(*op)) MoveConditionsToJoins(input, outerOp, resolution, true, cursor);
    if (!root_) return;
    if (!IsAnd(root_.get())) {
        if (root_->CanEvaluateOn(op, outerOp, resolution, cursor))
            op->AddCondition(std::make_unique<TQUVSQLExpression>(std::move(root_)));
        return;
    }
    std::vector<TQUVExprNodePtr> taken;
    for (std::int32_t i = 0; i < root_->ChildCount();) {
        if (root_->Child(i).CanEvaluateOn(op, outerOp, resolution, cursor))
            taken.push_back(root_->ReleaseChild(i));
        else
            ++i;
    }
    if (!taken.empty()) {
        TQUVExprNodePtr condition = taken.size() == 1
                                        ? std::move(taken.front())
                                        : std::make_unique<TQUVExprNodeBoolean>(QUVOpAnd, std::move(taken));
        op->AddCondition(std::make_unique<TQUVSQLExpression>(std::move(condition)));
    }
    if (root_->ChildCount() == 0) root_.reset();
}

std::int32_t TQUVSQLExpression::ExtractJoinFields(TQUVAO* op, TQUVAO* otherOp, TQUVFields& fields,
                                                  TQUVFields& otherFields) {
    if (!root_) return 0;
    auto take = [&](TQUVExprNode& equality) {
        const auto& first = static_cast<const TQUVExprNodeField&>(equality.Child(0));
        const auto& second = static_cast<const TQUVExprNodeField&>(equality.Child(1));
        fields.Add(first.TableName, first.FieldName);
        otherFields.Add(second.TableName, second.FieldName);
    };
    if (!IsAnd(root_.get())) {
        if (!root_->IsJoinEquality(op, otherOp)) return 0;
        take(*root_);
        root_.reset();
        return 1;
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < root_->ChildCount();) {
        if (root_->Child(i).IsJoinEquality(op, otherOp)) {
            take(root_->Child(i));
            root_->ReleaseChild(i);
            ++count;
        } else {
            ++i;
        }
    }
    if (root_->ChildCount() == 0) root_.reset();
    return count;
}
