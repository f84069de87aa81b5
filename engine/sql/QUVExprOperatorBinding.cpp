// Expressions over relational operators: field references bound to an
// operator's columns, which conditions an operator can evaluate, join
// equalities, and moving conditions down an operator tree.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "DBText.h"
#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

namespace {

bool IsAnd(const TQUVExprNode* node) {
    return node && node->OperatorCode == QUVOpAnd && dynamic_cast<const TQUVExprNodeBoolean*>(node);
}

// Each thread builds and runs its own statements.
thread_local TQUVOuterScopes currentScopes;
thread_local TQUVBindTrial* currentTrial = nullptr;

struct TCursorNames {
    std::string TableName;
    std::string Alias;
};

// Leaf cursors live in every session's statements at once.
std::mutex cursorNamesLock;
std::unordered_map<const TQUVCursor*, TCursorNames> cursorNames;

} // namespace

// ---- scopes of enclosing statements ----------------------------------------------------------

const TQUVOuterScopes& QUVCurrentOuterScopes() { return currentScopes; }

TQUVOuterScopesInstall::TQUVOuterScopesInstall(TQUVOuterScopes scopes, TQUVBindTrial* trial)
    : saved_(std::move(currentScopes)), savedTrial_(currentTrial) {
    currentScopes = std::move(scopes);
    currentTrial = trial;
}

TQUVOuterScopesInstall::~TQUVOuterScopesInstall() {
    currentScopes = std::move(saved_);
    currentTrial = savedTrial_;
}

TQUVBindTrial* QUVCurrentBindTrial() { return currentTrial; }

bool QUVBindMissed() { return currentTrial && currentTrial->Missed; }

void QUVNameNotFound(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args) {
    if (!currentTrial) QUVRaiseSQLError(error, args);
    currentTrial->Missed = true;
}

void QUVNameLeafCursor(const TQUVCursor* cursor, const std::string& tableName, const std::string& alias) {
    const std::lock_guard<std::mutex> guard(cursorNamesLock);
    cursorNames[cursor] = TCursorNames{tableName, alias};
}

void QUVForgetLeafCursor(const TQUVCursor* cursor) {
    const std::lock_guard<std::mutex> guard(cursorNamesLock);
    cursorNames.erase(cursor);
}

bool QUVCursorQualifierMatches(const TQUVCursor& cursor, const std::string& qualifier, TQUVQualifierMatch match) {
    if (qualifier.empty()) return true;
    const std::lock_guard<std::mutex> guard(cursorNamesLock);
    const auto names = cursorNames.find(&cursor);
    if (names == cursorNames.end()) return true;
    const TCursorNames& name = names->second;
    if (!name.Alias.empty()) {
        if (db::SameText(qualifier, name.Alias)) return true;
        if (match == TQUVQualifierMatch::Exact) return false;
    }
    return db::SameText(qualifier, name.TableName);
}

// ---- field references ------------------------------------------------------------------

std::int32_t TQUVExprNodeField::CountInOperator(TQUVAO& op, bool exactOnly, std::vector<std::int32_t>* found) const {
    // A name means the column that has it before a select-list alias shown
    // under it, in HAVING as anywhere (an aggregate's argument names a
    // column of the rows). With the resolution flag (HAVING) a name several
    // columns answer to means the one the select list shows, when just one
    // of them is selected.
    auto count = [&](TQUVQualifierMatch match, std::vector<std::int32_t>* into) {
        if (!Resolution) return op.FindFields(FieldName, TableName, false, into, true, false, match);
        std::vector<std::int32_t> found;
        const std::int32_t all = op.FindFields(FieldName, TableName, false, &found, true, false, match);
        if (all > 1 && op.FindFields(FieldName, TableName, false, nullptr, true, true, match) == 1)
            return op.FindFields(FieldName, TableName, false, into, true, true, match);
        if (into) into->insert(into->end(), found.begin(), found.end());
        return all;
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
    // operators below, which write only the columns in use; one bound
    // without that (an outer reference) is read where it is written anyway.
    if (unhide)
        op.Unhide(n);
    else
        op.KeepVisibleWritten(n);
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
    if (!Resolve(op, secondOp, outerCursor)) QUVNameNotFound(QUVErrFieldNotInOperator, {TableName + "." + FieldName});
}

bool TQUVExprNodeField::Resolve(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) {
    BoundCursor = nullptr;
    BoundOperator = nullptr;
    RecordBuffer = nullptr;
    FieldNo = -1;
    // Exact qualifiers first; a table named only by its table name while it
    // has an alias yields to the enclosing query.
    if (!OuterReference && op && BindInOperator(*op, true, true)) return true;
    // A name two columns of the statement's own tables answer to is
    // ambiguous there, in whatever statements it stands: never an enclosing
    // statement's column, and an error even while a placement is tried.
    if (!OuterReference && op && CountInOperator(*op, false) > 1)
        QUVRaiseSQLError(QUVErrFieldNotInOperator, {TableName + "." + FieldName});
    // A column of a statement further out is read from the scope it was found in.
    if (OuterReference && OuterDepth >= 2 && BindInScope(OuterDepth)) return true;
    // A column no condition placed (a select item's): an exact qualifier in
    // any enclosing statement before an aliased table named by its table name.
    const bool exactDirectlyAround = (secondOp && CountInOperator(*secondOp, true) == 1) ||
                                     (outerCursor && FindInCursor(*outerCursor, TQUVQualifierMatch::Exact) >= 0);
    if (!OuterReference && !exactDirectlyAround && BindFurtherOut(true)) return true;
    if (secondOp && BindInOperator(*secondOp, false, false)) return true;
    // The statement directly around may give only its filtered table's cursor.
    if (outerCursor) {
        const std::int32_t fieldNo = FindInCursor(*outerCursor);
        if (fieldNo >= 0) {
            // Read from the enclosing row, never from this statement's own records.
            if (!OuterReference) {
                OuterReference = true;
                OuterDepth = 1;
            }
            TakeCursorField(*outerCursor, fieldNo);
            return true;
        }
    }
    if (OuterReference && BindInFurtherScopes() > 0) return true;
    if (!OuterReference && op && BindInOperator(*op, false, true)) return true;
    // A column of a statement further out.
    if (!OuterReference && BindFurtherOut(false)) return true;
    return false;
}

bool TQUVExprNodeField::FoundInScope(std::int32_t depth, TQUVAO* otherOp, TQUVCursor* cursor,
                                     TQUVQualifierMatch match) const {
    if (depth >= 2) {
        const TQUVOuterScopes& scopes = QUVCurrentOuterScopes();
        const TQUVOuterScope& scope = scopes[static_cast<std::size_t>(depth - 1)];
        otherOp = scope.Operator;
        cursor = scope.Cursor;
    }
    const bool exactOnly = match == TQUVQualifierMatch::Exact;
    return (otherOp && CountInOperator(*otherOp, exactOnly) == 1) || (cursor && FindInCursor(*cursor, match) >= 0);
}

bool TQUVExprNodeField::BindInScope(std::int32_t depth, bool exact) {
    const TQUVOuterScopes& scopes = QUVCurrentOuterScopes();
    if (depth < 2 || static_cast<std::size_t>(depth) > scopes.size()) return false;
    const TQUVOuterScope& scope = scopes[static_cast<std::size_t>(depth - 1)];
    if (scope.Operator && BindInOperator(*scope.Operator, exact, false)) return true;
    if (!scope.Cursor) return false;
    const std::int32_t fieldNo =
        FindInCursor(*scope.Cursor, exact ? TQUVQualifierMatch::Exact : TQUVQualifierMatch::Loose);
    if (fieldNo < 0) return false;
    TakeCursorField(*scope.Cursor, fieldNo);
    return true;
}

bool TQUVExprNodeField::BindFurtherOut(bool exact) {
    const std::int32_t depth = BindInFurtherScopes(exact);
    if (depth <= 0) return false;
    OuterReference = true;
    OuterDepth = depth;
    return true;
}

std::int32_t TQUVExprNodeField::BindInFurtherScopes(bool exact) {
    const auto count = static_cast<std::int32_t>(QUVCurrentOuterScopes().size());
    for (std::int32_t depth = 2; depth <= count; ++depth)
        if (BindInScope(depth, exact)) return depth;
    return 0;
}

bool TQUVExprNodeField::CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) {
    OuterReference = false;
    OuterDepth = 0;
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
    // Then the enclosing statements, innermost first: a qualifier naming a
    // table or alias exactly anywhere before one naming an aliased table by
    // its table name.
    const auto depths = std::max<std::int32_t>(1, static_cast<std::int32_t>(QUVCurrentOuterScopes().size()));
    for (const TQUVQualifierMatch match : {TQUVQualifierMatch::Exact, TQUVQualifierMatch::Loose})
        for (std::int32_t depth = 1; depth <= depths; ++depth)
            if (FoundInScope(depth, otherOp, cursor, match)) {
                OuterReference = true;
                OuterDepth = depth;
                return true;
            }
    return op && CountInOperator(*op, false) == 1;
}

void TQUVExprNodeField::ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                                    const TQUVColumnTest& isColumn) {
    // A column of that name is what the name means; an alias only stands in
    // for a name no column has. The columns are asked only when an item
    // shows the name.
    const auto standsIn = [this](const TQUVSelectListItem& item) {
        return !item.IsExpression && !item.Alias.empty() && db::SameText(item.Alias, FieldName) &&
               (TableName.empty() || db::SameText(item.TableName, TableName));
    };
    if (std::none_of(items.begin(), items.end(), standsIn)) return;
    if (isColumn && isColumn(TableName, FieldName)) return;
    for (const TQUVSelectListItem& item : items) {
        if (!standsIn(item)) continue;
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

namespace {

// The two plain-column operands of an "=" without a quantifier; nulls for
// any other node.
std::pair<TQUVExprNodeField*, TQUVExprNodeField*> EqualityOperands(const TQUVExprNode& node) {
    const auto* comparison = dynamic_cast<const TQUVExprNodeComparison*>(&node);
    if (!comparison || comparison->OperatorCode != QUVOpEqual || comparison->Quantifier != QUVQuantifierNone ||
        comparison->ChildCount() != 2)
        return {nullptr, nullptr};
    auto* first = dynamic_cast<TQUVExprNodeField*>(&comparison->Child(0));
    auto* second = dynamic_cast<TQUVExprNodeField*>(&comparison->Child(1));
    if (!first || !second) return {nullptr, nullptr};
    return {first, second};
}

// The item of the one match `counts` (one per item) hold; -1 for none or
// more than one. `total` is their sum.
std::int32_t OneItemOf(const std::vector<std::int32_t>& counts, std::int32_t& total) {
    std::int32_t item = -1;
    total = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (counts[k] > 0) item = static_cast<std::int32_t>(k);
        total += counts[k];
    }
    return total == 1 ? item : -1;
}

} // namespace

bool TQUVExprNodeComparison::JoinedItems(const std::vector<TQUVAO*>& items, std::int32_t& first,
                                         std::int32_t& second) const {
    // The one item that has the column, exact qualifiers first over all items.
    const auto itemOf = [&items](const TQUVExprNodeField& field) {
        for (const bool exactOnly : {true, false}) {
            std::int32_t item = -1;
            std::int32_t total = 0;
            for (std::size_t k = 0; k < items.size(); ++k) {
                const std::int32_t count = field.CountInOperator(*items[k], exactOnly);
                if (count > 0) item = static_cast<std::int32_t>(k);
                total += count;
            }
            if (total > 0) return total == 1 ? item : -1;
        }
        return -1;
    };
    const auto [a, b] = EqualityOperands(*this);
    if (!a) return false;
    first = itemOf(*a);
    second = itemOf(*b);
    return first >= 0 && second >= 0 && first != second;
}

namespace {

// X_1, X_12: the shape of the names a join gives a column whose name
// another column already has.
bool HasRenamedShape(const std::string& name) {
    const std::size_t mark = name.rfind('_');
    return mark != std::string::npos && mark + 1 < name.size() &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark) + 1, name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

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
    } else if (!dynamic_cast<const TQUVAOTableExpr*>(&op) || op.DerivedTable || op.Distinct || op.RowCount >= 0) {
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

namespace {

// The numbers of the items with a column an unqualified name answers to.
std::vector<std::int32_t> ItemsWithColumn(const std::string& fieldName, const std::vector<TQUVAO*>& items) {
    std::vector<std::int32_t> holding;
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k]->FindFields(fieldName, "", false, nullptr, true, false, TQUVQualifierMatch::Loose) > 0)
            holding.push_back(static_cast<std::int32_t>(k));
    return holding;
}

} // namespace

TQUVSQLExpression::TJoinEqualities TQUVSQLExpression::JoinEqualities(const std::vector<TQUVAO*>& items) const {
    TJoinEqualities found;
    if (!root_) return found;
    // Each operand's matches in each item, loosely and exactly qualified:
    // an unqualified name matches alike either way.
    std::vector<std::int32_t> loose(items.size());
    std::vector<std::int32_t> exact(items.size());
    const auto countIn = [&items](const TQUVExprNodeField& field, TQUVQualifierMatch match,
                                  std::vector<std::int32_t>& counts) {
        for (std::size_t k = 0; k < items.size(); ++k)
            counts[k] = items[k]->FindFields(field.FieldName, field.TableName, false, nullptr, true, false, match);
    };
    const auto survey = [&](const TQUVExprNode& part) {
        const auto [first, second] = EqualityOperands(part);
        if (!first) return;
        std::int32_t joined[2] = {-1, -1};
        std::int32_t settled[2] = {-1, -1};
        std::vector<std::int32_t> holders;
        bool resolution = false;
        std::int32_t side = 0;
        for (const TQUVExprNodeField* field : {first, second}) {
            const bool qualified = !field->TableName.empty();
            countIn(*field, TQUVQualifierMatch::Loose, loose);
            if (qualified) countIn(*field, TQUVQualifierMatch::Exact, exact);
            std::int32_t looseTotal = 0;
            const std::int32_t looseItem = OneItemOf(loose, looseTotal);
            std::int32_t exactTotal = looseTotal;
            const std::int32_t exactItem = qualified ? OneItemOf(exact, exactTotal) : looseItem;
            joined[side] = exactTotal > 0 ? exactItem : looseItem;
            resolution = resolution || field->Resolution;
            if (!field->OuterReference && !field->Resolution && (qualified || !HasRenamedShape(field->FieldName)))
                settled[side] = looseItem;
            if (!qualified && looseTotal > 0) {
                const std::size_t before = holders.size();
                for (std::size_t k = 0; k < items.size(); ++k)
                    if (loose[k] > 0) holders.push_back(static_cast<std::int32_t>(k));
                if (holders.size() - before < 2) holders.resize(before);
            }
            ++side;
        }
        // Selected columns go first where they are preferred: counted as the operators do.
        if (resolution && !static_cast<const TQUVExprNodeComparison&>(part).JoinedItems(items, joined[0], joined[1]))
            joined[0] = joined[1] = -1;
        if (joined[0] >= 0 && joined[1] >= 0 && joined[0] != joined[1]) found.Joined.emplace_back(joined[0], joined[1]);
        if (settled[0] >= 0 && settled[1] >= 0)
            found.Settled.emplace_back(&part, std::make_pair(settled[0], settled[1]));
        if (!holders.empty()) found.Shared.emplace_back(&part, std::move(holders));
    };
    // The condition, or each of its AND parts.
    if (!IsAnd(root_.get())) {
        survey(*root_);
        return found;
    }
    for (std::int32_t i = 0; i < root_->ChildCount(); ++i) survey(root_->Child(i));
    return found;
}

void TQUVSQLExpression::QualifyRenamedLookingColumns(const std::vector<TQUVAO*>& items) {
    std::vector<TQUVExprNode*> pending;
    if (root_) pending.push_back(root_.get());
    while (!pending.empty()) {
        TQUVExprNode* node = pending.back();
        pending.pop_back();
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(child.get());
        auto* field = dynamic_cast<TQUVExprNodeField*>(node);
        if (!field || !field->TableName.empty() || !HasRenamedShape(field->FieldName)) continue;
        const std::vector<std::int32_t> holding = ItemsWithColumn(field->FieldName, items);
        if (holding.size() != 1) continue;
        const TQUVAO& item = *items[static_cast<std::size_t>(holding.front())];
        field->TableName = item.TableAlias.empty() ? item.TableName : item.TableAlias;
    }
}

std::int32_t TQUVSQLExpression::ExtractJoinFields(TQUVAO* op, TQUVAO* otherOp, TQUVFields& fields,
                                                  TQUVFields& otherFields,
                                                  const std::function<bool(const TQUVExprNode&)>& mayJoin) {
    if (!root_) return 0;
    const auto isJoin = [&](TQUVExprNode& part) { return (!mayJoin || mayJoin(part)) && part.IsJoinEquality(op, otherOp); };
    auto take = [&](TQUVExprNode& equality) {
        const auto& first = static_cast<const TQUVExprNodeField&>(equality.Child(0));
        const auto& second = static_cast<const TQUVExprNodeField&>(equality.Child(1));
        fields.Add(first.TableName, first.FieldName);
        otherFields.Add(second.TableName, second.FieldName);
    };
    if (!IsAnd(root_.get())) {
        if (!isJoin(*root_)) return 0;
        take(*root_);
        root_.reset();
        return 1;
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < root_->ChildCount();) {
        if (isJoin(root_->Child(i))) {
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
