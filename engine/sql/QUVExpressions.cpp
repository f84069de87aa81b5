// The expression object: evaluation, binding, questions, rearranging the
// tree, and the scan nodes of index searches. Parsing is in QUVExprParser.cpp.
#include "QUVExpressions.h"

#include <algorithm>

#include "CaseMapping.h"
#include "QUVCursor.h"
#include "QUVDefinitions.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "QUVScanConditions.h"

namespace {

bool IsAndNode(const TQUVExprNode* node) {
    return node && node->OperatorCode == QUVOpAnd && dynamic_cast<const TQUVExprNodeBoolean*>(node);
}

// A comparison, or an IS NULL or IS NOT NULL test: what an index can answer.
bool IsScanNode(TQUVExprNode& node) {
    if (node.AsComparison()) return true;
    return dynamic_cast<const TQUVExprNodeBoolean*>(&node) &&
           (node.OperatorCode == QUVOpIsNull || node.OperatorCode == QUVOpIsNotNull);
}

// Names separated by ";" or ",", blanks around them dropped, upper case.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        const auto first = current.find_first_not_of(' ');
        const auto last = current.find_last_not_of(' ');
        if (first != std::string::npos) out.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (char c : names) {
        if (c == ';' || c == ',')
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

} // namespace

TQUVSQLExpression::TQUVSQLExpression() = default;

TQUVSQLExpression::TQUVSQLExpression(TQUVExprNodePtr root) : root_(std::move(root)) {}

TQUVSQLExpression::~TQUVSQLExpression() = default;

void TQUVSQLExpression::Clear() { root_.reset(); }

void TQUVSQLExpression::SetRoot(TQUVExprNodePtr root) { root_ = std::move(root); }

// ---- building -----------------------------------------------------------------

void TQUVSQLExpression::CreateFieldComparison(TQUVCursor* cursor, const std::string& fieldName,
                                              const TQUVVariant& value, std::uint8_t compareOp) {
    Clear();
    auto field = std::make_unique<TQUVExprNodeField>("", fieldName, cursor);
    root_ = std::make_unique<TQUVExprNodeComparison>(compareOp, std::move(field),
                                                     std::make_unique<TQUVExprNodeConst>(value), false, false, false);
    if (cursor) root_->Prepare();
}

void TQUVSQLExpression::CreateLocateExpression(TQUVCursor* cursor, const std::string& fieldNames, bool partial,
                                               bool caseInsensitive, const std::vector<rtl::Variant>& keyValues) {
    Clear();
    const std::vector<std::string> names = SplitNames(fieldNames);
    if (names.size() != keyValues.size())
        QUVRaiseSQLError(QUVErrLocateCountMismatch,
                         {static_cast<std::int32_t>(names.size()), static_cast<std::int32_t>(keyValues.size())});
    std::vector<TQUVExprNodePtr> comparisons;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto field = std::make_unique<TQUVExprNodeField>("", names[i], cursor);
        rtl::Variant key = keyValues[i];
        const rtl::TVarType keyType = key.VarType();
        if (field->IsBound() && QUVIsDateTimeType(field->BaseType) &&
            (keyType == rtl::varInteger || keyType == rtl::varDouble))
            key = rtl::Variant::Date(keyType == rtl::varInteger ? key.AsInteger<std::int32_t>() : key.AsDouble());
        TQUVVariant value;
        value.SetAsVariant(key);
        comparisons.push_back(std::make_unique<TQUVExprNodeComparison>(
            QUVOpEqual, std::move(field), std::make_unique<TQUVExprNodeConst>(value), partial, caseInsensitive, false));
    }
    if (comparisons.size() == 1)
        root_ = std::move(comparisons.front());
    else
        root_ = std::make_unique<TQUVExprNodeBoolean>(QUVOpAnd, std::move(comparisons));
    if (cursor) root_->Prepare();
}

// ---- evaluation -----------------------------------------------------------------

TQUVVariant* TQUVSQLExpression::GetValue(bool keepNull) {
    if (!root_) return nullptr;
    TQUVVariant& value = root_->GetValue();
    if (value.IsNull() && !keepNull) {
        // Kept apart from the root's own value, which may be a constant.
        false_.SetAsBoolean(false);
        return &false_;
    }
    return &value;
}

bool TQUVSQLExpression::GetBooleanValue() {
    if (!root_) QUVRaiseSQLError(QUVErrEmptyExpressionValue);
    return GetValue(false)->GetAsBoolean();
}

void TQUVSQLExpression::Reset() {
    if (root_) root_->ExecuteRowSubquery();
}

TQUVVariant* TQUVSQLExpression::GetSubqueryValue(std::int32_t index) {
    return root_ ? root_->GetRowValue(index) : nullptr;
}

bool TQUVSQLExpression::IsAggregated() { return root_ && root_->IsAggregated(); }

bool TQUVSQLExpression::IsAggregateNode() { return root_ && root_->IsCountAll(); }

void TQUVSQLExpression::ResetAggregates() {
    if (root_) root_->ResetAggregates();
}

void TQUVSQLExpression::Accumulate() {
    if (root_) root_->Accumulate();
}

void TQUVSQLExpression::SetAggregateRowCount(std::int32_t count) {
    if (root_) root_->SetAggregateCount(count);
}

// ---- binding --------------------------------------------------------------------

void TQUVSQLExpression::BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) {
    if (!root_) return;
    root_->BindToAO(op, secondOp, outerCursor);
    if (!QUVBindMissed()) root_->Prepare();
}

void TQUVSQLExpression::BindToCursor(TQUVCursor* cursor, TQUVOperatorHandle* op, TQUVCursor* outerCursor) {
    if (!root_) return;
    root_->BindToCursor(cursor, static_cast<TQUVAO*>(op), outerCursor);
    root_->Prepare();
}

void TQUVSQLExpression::BindToFieldDefs(const void* recordBuffer, bool outer) {
    if (!root_) return;
    root_->SetRecordBuffer(static_cast<const std::uint8_t*>(recordBuffer), outer);
    root_->Prepare();
}

void TQUVSQLExpression::SetRecordBuffer(const void* recordBuffer, std::int32_t sourceNumber) {
    BindToFieldDefs(recordBuffer, sourceNumber != 0);
}

// ---- questions --------------------------------------------------------------------

QUVAdvancedDataType TQUVSQLExpression::GetDataType() { return root_ ? root_->GetDataType() : 0; }

std::int32_t TQUVSQLExpression::GetDataSize() { return root_ ? root_->GetDataSize() : 0; }

std::int32_t TQUVSQLExpression::GetPrecision() { return root_ ? root_->GetPrecision() : 0; }

bool TQUVSQLExpression::IsEmpty() {
    // The count first: a condition asks at every row, and its root has operands.
    return !root_ || (root_->ChildCount() == 0 && dynamic_cast<TQUVExprNodeBoolean*>(root_.get()));
}

bool TQUVSQLExpression::IsField() const { return dynamic_cast<TQUVExprNodeField*>(root_.get()) != nullptr; }

bool TQUVSQLExpression::HasFieldReference() const {
    if (!root_) return false;
    if (IsField()) return true;
    return std::any_of(root_->Children.begin(), root_->Children.end(),
                       [](const TQUVExprNodePtr& child) { return dynamic_cast<TQUVExprNodeField*>(child.get()); });
}

void TQUVSQLExpression::GetFieldName(std::string& tableName, std::string& fieldName) const {
    const auto* field = dynamic_cast<const TQUVExprNodeField*>(root_.get());
    if (!field) QUVRaiseSQLError(QUVErrNodeIsNotField);
    tableName = field->TableName;
    fieldName = field->FieldName;
}

bool TQUVSQLExpression::CanEvaluateOnTable(const std::string& fieldNames) {
    if (!root_) return true;
    std::vector<std::string> names = SplitNames(fieldNames);
    for (std::string& name : names) name = rtl::AnsiUpperCase(name);
    return root_->UsesOnlyFields(names);
}

// ---- rearranging --------------------------------------------------------------------

void TQUVSQLExpression::FlattenAndList() {
    if (!IsAndNode(root_.get())) return;
    std::vector<TQUVExprNodePtr>& operands = root_->Children;
    for (std::size_t i = 0; i < operands.size();) {
        if (!IsAndNode(operands[i].get())) {
            ++i;
            continue;
        }
        // The nested list takes its place; its own AND operands are looked at next.
        TQUVExprNodePtr nested = std::move(operands[i]);
        operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
        operands.insert(operands.begin() + static_cast<std::ptrdiff_t>(i),
                        std::make_move_iterator(nested->Children.begin()),
                        std::make_move_iterator(nested->Children.end()));
        nested->Children.clear();
    }
}

void TQUVSQLExpression::AndWith(TQUVSQLExpression& other) {
    TQUVExprNodePtr otherRoot = other.ReleaseRoot();
    if (!otherRoot) return;
    if (IsEmpty()) {
        root_ = std::move(otherRoot);
        return;
    }
    if (!IsAndNode(root_.get())) {
        std::vector<TQUVExprNodePtr> operands;
        operands.push_back(std::move(root_));
        root_ = std::make_unique<TQUVExprNodeBoolean>(QUVOpAnd, std::move(operands));
    }
    root_->AddChild(std::move(otherRoot));
    FlattenAndList();
}

void TQUVSQLExpression::ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                                    const TQUVColumnTest& isColumn) {
    if (root_) root_->ReplaceSelectListReferences(items, isColumn);
}

// ---- index search conditions ----------------------------------------------------------

void TQUVSQLExpression::CollectScanNodes(TQUVExprNode& node, std::vector<TQUVExprNode*>& nodes) {
    if (IsAndNode(&node)) {
        for (auto& child : node.Children) CollectScanNodes(*child, nodes);
    } else if (IsScanNode(node)) {
        nodes.push_back(&node);
    }
}

namespace {

// The list of scan nodes a thread gathered last, handed back for the next
// gathering: a filter's conditions are drawn at every scan from an end.
thread_local std::vector<TQUVExprNode*> spareScanNodes;

// An empty list with the spare's room; the spare meanwhile is empty, so a
// gathering within this one makes its own.
class TScanNodes {
public:
    TScanNodes() : nodes_(std::move(spareScanNodes)) { nodes_.clear(); }
    ~TScanNodes() { spareScanNodes = std::move(nodes_); }
    TScanNodes(const TScanNodes&) = delete;
    TScanNodes& operator=(const TScanNodes&) = delete;
    std::vector<TQUVExprNode*>& operator*() { return nodes_; }

private:
    std::vector<TQUVExprNode*> nodes_;
};

} // namespace

void TQUVSQLExpression::CollectScanConditions(const TQUVIndexDefs& indexDefs,
                                              TQUVScanSearchConditionArray& conditions, std::int32_t sessionId) {
    if (!root_) return;
    TScanNodes held;
    std::vector<TQUVExprNode*>& nodes = *held;
    CollectScanNodes(*root_, nodes);
    for (TQUVExprNode* node : nodes)
        for (std::int32_t i = 0; i < indexDefs.GetCount(); ++i) {
            const TQUVIndexDef& indexDef = indexDefs.GetIndexDef(i);
            if (node->CanUseIndexColumn(0, QUVConditionNone, sessionId, indexDef))
                node->AddScanCondition(conditions, indexDef, *this);
        }
}

bool TQUVSQLExpression::ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef) {
    if (!root_ || condition.KeyFieldCount >= indexDef.GetColumnCount()) return false;
    TScanNodes held;
    std::vector<TQUVExprNode*>& nodes = *held;
    CollectScanNodes(*root_, nodes);
    for (TQUVExprNode* node : nodes)
        if (node->CanUseIndexColumn(condition.KeyFieldCount, condition.Operator, -1, indexDef)) {
            node->ExtendScanCondition(condition, indexDef, *this);
            return true;
        }
    return false;
}

bool TQUVSQLExpression::RangeAnswersNode(TQUVScanSearchConditionArray& conditions, std::int32_t chosen,
                                         std::int32_t other, TQUVExprNode& node) {
    TQUVExprNodeComparison* comparison = node.AsComparison();
    if (!comparison || !comparison->KeyRangeHoldsNulls()) return true;
    // The Null entries of the range are left out only by a Null-rejecting
    // bound of the other chosen condition on the same index.
    if (other < 0 || other >= conditions.Count() || other == chosen) return false;
    const TQUVScanSearchCondition& bound = conditions[other];
    if (bound.IndexID != conditions[chosen].IndexID || bound.Nodes.empty()) return false;
    TQUVExprNodeComparison* lower = static_cast<TQUVExprNode*>(bound.Nodes.front())->AsComparison();
    return lower && lower->KeyRangeExcludesNulls();
}

void TQUVSQLExpression::DetachScanNodes(TQUVScanSearchConditionArray& conditions, std::int32_t chosen1,
                                        std::int32_t chosen2) {
    if (detached_.empty() && root_) {
        order_.clear();
        for (const TQUVExprNodePtr& operand : root_->Children) order_.push_back(operand.get());
    }
    for (const std::int32_t chosen : {chosen1, chosen2}) {
        if (chosen < 0 || chosen >= conditions.Count()) continue;
        const TQUVScanSearchCondition& condition = conditions[chosen];
        const std::int32_t other = chosen == chosen1 ? chosen2 : chosen1;
        for (std::size_t j = 0; j < condition.Expressions.size() && j < condition.Nodes.size(); ++j) {
            if (condition.Expressions[j] != this || !root_) continue;
            TQUVExprNode* node = static_cast<TQUVExprNode*>(condition.Nodes[j]);
            if (!RangeAnswersNode(conditions, chosen, other, *node)) continue;
            if (root_.get() == node) {
                detached_.push_back(std::move(root_));
                continue;
            }
            auto& operands = root_->Children;
            const auto it = std::find_if(operands.begin(), operands.end(),
                                         [node](const TQUVExprNodePtr& operand) { return operand.get() == node; });
            if (it == operands.end()) continue;
            detached_.push_back(std::move(*it));
            operands.erase(it);
        }
    }
}

void TQUVSQLExpression::AttachScanNode(TQUVScanNodeHandle* handle) {
    TQUVExprNode* node = static_cast<TQUVExprNode*>(handle);
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [node](const TQUVExprNodePtr& detached) { return detached.get() == node; });
    if (it == detached_.end()) return;
    TQUVExprNodePtr attached = std::move(*it);
    detached_.erase(it);
    if (!root_) {
        root_ = std::move(attached);
    } else {
        // Back to its place among the operands, so that a condition that
        // guards a later one (x <> 0 AND 10 / x > 1) is still tested first.
        auto rank = [this](const TQUVExprNode* operand) {
            return std::find(order_.begin(), order_.end(), operand) - order_.begin();
        };
        const auto place = rank(attached.get());
        auto& operands = root_->Children;
        const auto before = std::find_if(operands.begin(), operands.end(),
                                         [&](const TQUVExprNodePtr& operand) { return rank(operand.get()) > place; });
        operands.insert(before, std::move(attached));
    }
    if (detached_.empty()) order_.clear();
}
