// Subqueries: reading them, deciding whether they follow the enclosing row,
// running them and the uses of their results.
#include "QUVSubquery.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVLocalEngine.h"
#include "QUVSQLProcessor.h"

namespace {

// The field references and subqueries of the statement's expressions:
// select items, conditions, ON conditions, derived tables. A subquery's own
// statement is not entered.
struct TStatementNodes {
    std::vector<TQUVExprNodeField*> Fields;
    std::vector<TQUVExprNodeSubquery*> Subqueries;
};

void CollectNodes(TQUVExprNode* root, TStatementNodes& nodes) {
    std::vector<TQUVExprNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        TQUVExprNode* node = pending.back();
        pending.pop_back();
        if (auto* field = dynamic_cast<TQUVExprNodeField*>(node)) nodes.Fields.push_back(field);
        if (auto* subquery = dynamic_cast<TQUVExprNodeSubquery*>(node)) nodes.Subqueries.push_back(subquery);
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(child.get());
    }
}

void CollectNodes(TQUVSQLUnion& statement, TStatementNodes& nodes);

void CollectNodes(TQUVTableReference& reference, TStatementNodes& nodes) {
    if (reference.OnCondition) CollectNodes(reference.OnCondition->Root(), nodes);
    if (reference.Subquery) CollectNodes(*reference.Subquery, nodes);
    for (TQUVTableReference* child : {reference.Left.get(), reference.Right.get()})
        if (child) CollectNodes(*child, nodes);
}

void CollectNodes(TQUVQueryExprNode& node, TStatementNodes& nodes) {
    if (node.Kind != QUVQueryNodeSelect) {
        CollectNodes(*node.Left, nodes);
        CollectNodes(*node.Right, nodes);
        return;
    }
    TQUVSQLSelect& select = *node.Select;
    for (TQUVSelectListItem& item : select.SelectList)
        if (item.Expression) CollectNodes(item.Expression->Root(), nodes);
    for (std::unique_ptr<TQUVTableReference>& reference : select.FromList) CollectNodes(*reference, nodes);
    if (select.WhereCondition) CollectNodes(select.WhereCondition->Root(), nodes);
    if (select.HavingCondition) CollectNodes(select.HavingCondition->Root(), nodes);
}

void CollectNodes(TQUVSQLUnion& statement, TStatementNodes& nodes) {
    if (statement.Root) CollectNodes(*statement.Root, nodes);
}

// ... and those the statement's operator tree took over: conditions, join
// conditions and computed columns of every operator.
void CollectNodes(TQUVAO& tree, TStatementNodes& nodes) {
    std::vector<TQUVAO*> pending{&tree};
    while (!pending.empty()) {
        TQUVAO& op = *pending.back();
        pending.pop_back();
        if (op.Condition) CollectNodes(op.Condition->Root(), nodes);
        if (const auto* join = dynamic_cast<const TQUVAOJoin*>(&op); join && join->JoinCondition)
            CollectNodes(join->JoinCondition->Root(), nodes);
        for (const TQUVFieldLink& link : op.Links)
            if (link.Expression) CollectNodes(link.Expression->Root(), nodes);
        for (TQUVAO* child : {op.Left.get(), op.Right.get()})
            if (child) pending.push_back(child);
    }
}

std::atomic<std::int64_t> treesBuilt{0};

void NoteTreeBuilt() { treesBuilt.fetch_add(1, std::memory_order_relaxed); }

// The depth given to a statement that reads what it cannot find.
constexpr std::int32_t UnknownDepth = 1 << 20;

// Puts the enclosing cursor's current record back, and lets a correlated
// statement go, on every path.
class TRunScope {
public:
    TRunScope(TQUVExprNodeSubquery& node) : node_(node) {
        if (node_.OuterCursor && node_.OuterRecordBuffer) {
            saved_ = node_.OuterCursor->CurrentRecord;
            node_.OuterCursor->CurrentRecord = const_cast<std::uint8_t*>(node_.OuterRecordBuffer);
            swapped_ = true;
        }
    }
    ~TRunScope() {
        if (swapped_) node_.OuterCursor->CurrentRecord = saved_;
        // A correlated statement stays only with a tree it can run again.
        if (failed_ || (node_.Correlated && node_.Command && !node_.Command->MayRunAgain())) node_.Command.reset();
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;
    void Failed() { failed_ = true; }

private:
    TQUVExprNodeSubquery& node_;
    std::uint8_t* saved_ = nullptr;
    bool swapped_ = false;
    bool failed_ = false;
};

} // namespace

TQUVExprNodeSubquery::TQUVExprNodeSubquery(bool singleColumn, bool singleRow, TQUVQuery* query, TQUVLexer& lexer)
    : SingleColumn(singleColumn), SingleRow(singleRow), Query(query) {
    const std::int32_t start = lexer.GetTokenIndex();
    QUVParseStatement<TQUVSQLUnion>(lexer, query);
    const TSQLCommand* command = lexer.GetCurrentCommand();
    const std::int32_t end = std::min(lexer.GetTokenIndex(), command ? command->Count() : 0);
    tokens_ = std::make_unique<TQUVLexer>(std::string(), lexer.Params);
    tokens_->AppendCommand();
    for (std::int32_t i = start; i < end; ++i) tokens_->AppendToken(command->Tokens[static_cast<std::size_t>(i)]);
    // Whether it reads an enclosing row is learnt when the enclosing
    // statement places and binds it.
}

TQUVExprNodeSubquery::~TQUVExprNodeSubquery() {
    if (heldBy_) heldBy_->Forget(this);
    // The statement reads the kept tokens.
    Command.reset();
    tokens_.reset();
}

std::unique_ptr<TQUVSQLUnion> TQUVExprNodeSubquery::ParseCommand() {
    tokens_->CurrentCommand = 0;
    tokens_->SetTokenIndex(0);
    return QUVParseStatement<TQUVSQLUnion>(*tokens_, Query);
}

TQUVOuterScopes TQUVExprNodeSubquery::Scopes(TQUVAO* op, TQUVCursor* cursor, const TQUVOuterScopes& further) const {
    TQUVOuterScopes scopes{TQUVOuterScope{op, cursor}};
    scopes.insert(scopes.end(), further.begin(), further.end());
    return scopes;
}

void TQUVExprNodeSubquery::TakeEnclosing(TQUVAO* op, TQUVCursor* cursor) {
    // Bound while an enclosing subquery builds or runs its statement, the
    // chain is that statement's; otherwise only the given scope is around.
    const TQUVOuterScopes& current = QUVCurrentOuterScopes();
    if (!current.empty())
        Enclosing = current;
    else if (op || cursor)
        Enclosing = {TQUVOuterScope{op, cursor}};
    else
        Enclosing.clear();
    bound_ = true;
}

namespace {

bool SameChain(const TQUVOuterScopes& a, const TQUVOuterScopes& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TQUVOuterScope& x, const TQUVOuterScope& y) {
        return x.Operator == y.Operator && x.Cursor == y.Cursor;
    });
}

} // namespace

std::int64_t TQUVExprNodeSubquery::TreesBuilt() { return treesBuilt.load(std::memory_order_relaxed); }

bool TQUVExprNodeSubquery::ReadsOnlyItsOwnTables() const {
    return lastProbe_ && lastProbe_->Placed && lastProbe_->Depth == 0;
}

bool TQUVExprNodeSubquery::ShapeFromProbe(const TQUVOuterScopes& chain) {
    if (!lastProbe_ || !lastProbe_->HasShape) return false;
    if (!ReadsOnlyItsOwnTables() && !SameChain(lastProbe_->Chain, chain)) return false;
    dataType_ = lastProbe_->DataType;
    dataSize_ = lastProbe_->DataSize;
    shapeKnown_ = true;
    return true;
}

bool TQUVExprNodeSubquery::Probe(TQUVCursor* cursor, TQUVAO* op, const TQUVOuterScopes& further,
                                 std::int32_t& depth) {
    TQUVOuterScopes chain = Scopes(op, cursor, further);
    // Every name found among its own tables in one chain is found there in
    // any other: the inner tables are looked at first.
    if (lastProbe_ && (ReadsOnlyItsOwnTables() || SameChain(lastProbe_->Chain, chain))) {
        depth = lastProbe_->Depth;
        return lastProbe_->Placed;
    }
    auto probe = std::make_unique<TProbe>();
    probe->Chain = chain;
    TQUVBindTrial trial;
    const TQUVOuterScopesInstall install(std::move(chain), &trial);
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    NoteTreeBuilt();
    std::unique_ptr<TQUVAO> tree = statement->BuildAlgebra(Query, true, true, cursor, op);
    if (trial.Missed) {
        // A column found nowhere in these scopes.
        depth = UnknownDepth;
        probe->Depth = depth;
        lastProbe_ = std::move(probe);
        return false;
    }
    // Built: what follows reads the tree and raises what it raises.
    const TQUVOuterScopesInstall built(QUVCurrentOuterScopes(), nullptr);
    // The first column's shape, as a run inside this chain would give it
    // (without a first column the shape's own build reports it).
    const std::int32_t n = tree->Projection.empty() ? 0 : tree->Projection.front();
    if (tree->LinkCount() > 0 && n >= 0 && n < tree->LinkCount()) {
        probe->DataType = tree->GetFieldDataType(n);
        probe->DataSize = tree->GetFieldSize(n);
        probe->HasShape = true;
    }
    // Collected once built: building frees the join equalities it turns
    // into key pairs (which read no enclosing row).
    TStatementNodes nodes;
    CollectNodes(*statement, nodes);
    CollectNodes(*tree, nodes);
    const bool placed = statement->ConditionsPlaced();
    depth = placed ? 0 : UnknownDepth;
    for (const TQUVExprNodeField* field : nodes.Fields) {
        if (field->OuterReference) {
            depth = std::max(depth, std::max<std::int32_t>(field->OuterDepth, 1));
            // A column read from an enclosing operator not yet filled is
            // written by the operators below it (a join reading a join),
            // so that it can be read for each row.
            const auto scope = static_cast<std::size_t>(std::max<std::int32_t>(field->OuterDepth, 1) - 1);
            TQUVAO* around = scope < probe->Chain.size() ? probe->Chain[scope].Operator : nullptr;
            if (around && !around->Materialised)
                around->FindFieldsPreferExact(field->FieldName, field->TableName, true, nullptr, false, false);
        }
        if ((op && field->BoundOperator == op) || (cursor && field->BoundCursor == cursor))
            depth = std::max<std::int32_t>(depth, 1);
    }
    // A nested subquery that reads beyond this statement reads what
    // surrounds this one.
    for (const TQUVExprNodeSubquery* subquery : nodes.Subqueries)
        depth = std::max(depth, subquery->OuterDepth - 1);
    tree.reset();
    probe->Placed = placed;
    probe->Depth = depth;
    lastProbe_ = std::move(probe);
    return placed;
}

bool TQUVExprNodeSubquery::ReadsEnclosingRow(TQUVCursor* cursor, TQUVAO* op, const TQUVOuterScopes& further) {
    std::int32_t depth = 0;
    Probe(cursor, op, further, depth);
    OuterDepth = depth;
    return depth > 0;
}

bool TQUVExprNodeSubquery::CanEvaluateOn(TQUVAO* op, TQUVAO* /*otherOp*/, bool /*resolution*/, TQUVCursor* cursor) {
    // The enclosing statement's own enclosing cursor lies a scope further out.
    const TQUVOuterScopes& current = QUVCurrentOuterScopes();
    if (!current.empty() && current.front().Cursor == cursor) cursor = nullptr;
    std::int32_t depth = 0;
    if (!Probe(cursor, op, current, depth)) return false;
    OuterDepth = depth;
    Correlated = Correlated || depth > 0;
    return true;
}

void TQUVExprNodeSubquery::BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) {
    Rebound();
    OuterOperator = op;
    TakeEnclosing(secondOp, outerCursor);
    // A column that names an enclosing table may be one only once that table is known.
    if (!Correlated) Correlated = ReadsEnclosingRow(nullptr, op, Enclosing);
}

void TQUVExprNodeSubquery::BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor) {
    Rebound();
    OuterCursor = cursor;
    OuterRecordBuffer = cursor ? cursor->CurrentRecord : nullptr;
    TakeEnclosing(op, outerCursor);
    if (!Correlated) Correlated = ReadsEnclosingRow(cursor, nullptr, Enclosing);
}

void TQUVExprNodeSubquery::Rebound() {
    // What was learnt inside another enclosing statement no longer holds.
    shapeKnown_ = false;
    if (Correlated) Command.reset();
}

void TQUVExprNodeSubquery::SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) {
    if (!outer) OuterRecordBuffer = recordBuffer;
}

void TQUVExprNodeSubquery::TakeShape() {
    if (shapeKnown_ || ShapeFromProbe(RunScopes())) return;
    // Asked while an enclosing statement is built on trial, this build is
    // part of that trial.
    const TQUVOuterScopesInstall install(RunScopes(), QUVCurrentBindTrial());
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    NoteTreeBuilt();
    std::unique_ptr<TQUVAO> tree = statement->BuildAlgebra(Query, true, true, OuterCursor, OuterOperator);
    if (QUVBindMissed()) return;
    const std::int32_t n = tree->MapFieldNo(0);
    dataType_ = tree->GetFieldDataType(n);
    dataSize_ = tree->GetFieldSize(n);
    shapeKnown_ = true;
}

QUVAdvancedDataType TQUVExprNodeSubquery::GetDataType() {
    TakeShape();
    return dataType_;
}

std::int32_t TQUVExprNodeSubquery::GetDataSize() {
    TakeShape();
    return dataSize_;
}

// ---- tables held while the enclosing statement fills ------------------------------------------

TQUVSubqueryTablesHeld::TQUVSubqueryTablesHeld(TQUVAO& tree) {
    TStatementNodes nodes;
    CollectNodes(tree, nodes);
    subqueries_ = std::move(nodes.Subqueries);
    for (TQUVExprNodeSubquery* subquery : subqueries_) subquery->HoldTables(this);
}

TQUVSubqueryTablesHeld::~TQUVSubqueryTablesHeld() {
    // After a failure: that failure is the one reported.
    try {
        LetGo();
    } catch (const std::exception&) {
    }
}

void TQUVSubqueryTablesHeld::LetGo() {
    std::vector<TQUVExprNodeSubquery*> subqueries;
    subqueries.swap(subqueries_);
    // Every subquery is let go of, even after one fails to close a table.
    std::exception_ptr failure;
    for (TQUVExprNodeSubquery* subquery : subqueries) {
        try {
            subquery->HoldTables(nullptr);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TQUVSubqueryTablesHeld::Forget(TQUVExprNodeSubquery* subquery) {
    subqueries_.erase(std::remove(subqueries_.begin(), subqueries_.end(), subquery), subqueries_.end());
}

void TQUVExprNodeSubquery::HoldTables(TQUVSubqueryTablesHeld* holder) {
    heldBy_ = holder;
    if (!Command) return;
    Command->HoldTables = holder && Correlated;
    if (!holder) Command->LetGoOfTables();
}

// ---- the values of a result ------------------------------------------------------------------

namespace {

bool IsAnsiText(QUVBaseDataType type) { return type == bdtChar || type == bdtString; }
bool IsExactNumber(QUVBaseDataType type) { return type >= bdtShortInt && type <= bdtCardinal; }
bool IsFloatNumber(QUVBaseDataType type) { return type >= bdtSingle && type <= bdtExtended; }

// The value of an integer of any width.
std::int64_t IntegerOf(const TQUVVariant& value) {
    switch (value.DataType()) {
    case bdtShortInt: return value.GetAsShortInt();
    case bdtSmallInt: return value.GetAsSmallInt();
    case bdtInteger: return value.GetAsInteger();
    case bdtLargeInt: return value.GetAsLargeInt();
    case bdtByte: return value.GetAsByte();
    case bdtWord: return value.GetAsWord();
    default: return value.GetAsCardinal();
    }
}

// The comparison IN makes between a row's value and the tested one.
std::uint8_t CompareRow(const TQUVVariant& row, const TQUVVariant& value) {
    return row.Compare(value, false, false, false);
}

} // namespace

TQUVSubqueryValueSet::TQUVSubqueryValueSet(TQUVAOTableCursor& result) {
    if (result.VisibleFieldCount() == 0) return;
    const std::int32_t fieldNo = result.VisibleField(0).FieldNo;
    type_ = result.Field(fieldNo).BaseType;
    if (!AnswersType(type_)) return;
    for (result.First(); !result.Eof(); result.Next()) {
        auto value = std::make_unique<TQUVVariant>(type_);
        result.GetFieldValue(*value, fieldNo);
        if (value->IsNull())
            hasNull_ = true;
        else
            values_.push_back(std::move(value));
    }
    std::sort(values_.begin(), values_.end(),
              [](const auto& a, const auto& b) { return CompareRow(*a, *b) == QUVCompareLess; });
    if (IsExactNumber(type_))
        for (const auto& row : values_) integers_.push_back(IntegerOf(*row));
}

bool TQUVSubqueryValueSet::AnswersType(QUVBaseDataType type) const {
    if (type == type_)
        return QUVIsStringType(type) || QUVIsNumericType(type) || QUVIsDateTimeType(type) || type == bdtLogical;
    // Integers compare by their true values; an integer or a float meets a
    // float in the wider of the two, which keeps the order of the values.
    const auto number = [](QUVBaseDataType t) { return IsExactNumber(t) || IsFloatNumber(t); };
    return number(type_) && number(type);
}

const TQUVVariant& TQUVSubqueryValueSet::Tested(const TQUVVariant& value, TQUVVariant& converted) const {
    if (!IsAnsiText(type_) || !value.IsWideString()) return value;
    converted.Assign(value, true);
    converted.ConvertTo(bdtString);
    return converted;
}

bool TQUVSubqueryValueSet::Answers(const TQUVVariant& value) const {
    if (!AnswersType(type_)) return false;
    if (value.IsNull()) return true;
    if (IsAnsiText(type_) && value.IsWideString()) return AnswersType(bdtString);
    return AnswersType(value.DataType());
}

bool TQUVSubqueryValueSet::Contains(const TQUVVariant& value) const {
    if (value.IsNull()) return hasNull_;
    // Integers compare by their values, whatever their widths.
    if (IsExactNumber(type_) && IsExactNumber(value.DataType()))
        return std::binary_search(integers_.begin(), integers_.end(), IntegerOf(value));
    TQUVVariant converted;
    const TQUVVariant& tested = Tested(value, converted);
    const auto at = std::partition_point(values_.begin(), values_.end(), [&](const auto& row) {
        return CompareRow(*row, tested) == QUVCompareLess;
    });
    return at != values_.end() && CompareRow(**at, tested) == QUVCompareEqual;
}

// ---- running ---------------------------------------------------------------------------------

void TQUVExprNodeSubquery::Run(const TUse& use) {
    if (!Correlated && Command) {
        use(*Command->GetResultDataSet());
        return;
    }
    TRunScope scope(*this);
    const TQUVOuterScopesInstall install(RunScopes(), nullptr);
    try {
        // A correlated statement runs again on the tree it kept, inside the
        // same enclosing statement, its filters reading the row now current.
        if (!Command || !Command->ReadyToRunIn(OuterCursor, OuterOperator)) {
            Command.reset();
            Command = ParseCommand();
            Command->KeepForSubquery = Correlated;
            NoteTreeBuilt();
        }
        Command->HoldTables = heldBy_ && Correlated;
        bool readOnly = true;
        Values.reset();
        Command->Execute(Query, true, OuterCursor, OuterOperator, readOnly, false);
        ++RunCount;
        TQUVAOTableCursor& result = *Command->GetResultDataSet();
        if (SingleColumn && result.VisibleFieldCount() != 1)
            QUVRaiseSQLError(QUVErrSubqueryFieldCount, {result.VisibleFieldCount()});
        if (SingleRow) {
            result.First();
            if (result.Eof()) QUVRaiseSQLError(QUVErrSubqueryNoRow);
            result.Next();
            if (!result.Eof()) QUVRaiseSQLError(QUVErrSubqueryManyRows);
        }
        use(result);
    } catch (...) {
        scope.Failed();
        throw;
    }
}

bool TQUVExprNodeSubquery::Locate(TQUVAOTableCursor& result, std::uint8_t compareOp, const TQUVVariant& value) {
    if (result.VisibleFieldCount() == 0) return false;
    const std::string& column = result.Field(result.VisibleField(0).FieldNo).Name;
    return result.Cursor().LocateByComparison(column, compareOp, value);
}

TQUVVariant& TQUVExprNodeSubquery::GetValue() {
    Run([this](TQUVAOTableCursor& result) {
        Result.Clear(bdtUnknown);
        if (result.VisibleFieldCount() == 0) return;
        // A visible field's number is the table field it shows.
        const std::int32_t fieldNo = result.VisibleField(0).FieldNo;
        Result.Clear(result.Field(fieldNo).BaseType);
        result.First();
        if (!result.Eof()) result.GetFieldValue(Result, fieldNo);
    });
    return Result;
}

bool TQUVExprNodeSubquery::ExecuteRowSubquery() {
    Run([this](TQUVAOTableCursor& result) {
        const std::int32_t count = result.VisibleFieldCount();
        RowValues.clear();
        result.First();
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t fieldNo = result.VisibleField(i).FieldNo;
            auto value = std::make_unique<TQUVVariant>(result.Field(fieldNo).BaseType);
            if (!result.Eof()) result.GetFieldValue(*value, fieldNo);
            RowValues.push_back(std::move(value));
        }
    });
    return true;
}

TQUVVariant* TQUVExprNodeSubquery::GetRowValue(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(RowValues.size())) return nullptr;
    return RowValues[static_cast<std::size_t>(index)].get();
}

bool TQUVExprNodeSubquery::Contains(const TQUVVariant& value) {
    // The kept result's sorted values answer without running anything.
    if (!Correlated && Command && Values && Values->Answers(value)) return Values->Contains(value);
    if (!Correlated && Command && LastProbeValid && value.Compare(LastProbe, false, false, false) == QUVCompareEqual)
        return LastInResult;
    bool found = false;
    Run([&](TQUVAOTableCursor& result) {
        if (!Correlated) {
            if (!Values) Values = std::make_unique<TQUVSubqueryValueSet>(result);
            if (Values->Answers(value)) {
                found = Values->Contains(value);
                return;
            }
        }
        found = Locate(result, QUVOpEqual, value);
    });
    if (!Correlated) {
        LastProbe.Assign(value, true);
        LastInResult = found;
        LastProbeValid = true;
    }
    return found;
}

bool TQUVExprNodeSubquery::Exists() {
    bool exists = false;
    Run([&](TQUVAOTableCursor& result) {
        result.First();
        exists = !result.Eof();
    });
    return exists;
}

bool TQUVExprNodeSubquery::CompareQuantified(std::uint8_t compareOp, std::uint8_t quantifier,
                                             const TQUVVariant& value) {
    // The column on the left, the value on the right; ALL looks for a row
    // that breaks the comparison.
    std::uint8_t op = QUVSwapCompareOp(compareOp);
    if (quantifier == QUVQuantifierAll) op = QUVNegateCompareOp(op);
    bool found = false;
    Run([&](TQUVAOTableCursor& result) { found = Locate(result, op, value); });
    return quantifier == QUVQuantifierAll ? !found : found;
}
