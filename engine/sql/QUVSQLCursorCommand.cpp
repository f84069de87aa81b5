// Statements with a result: ORDER BY, running the operator tree under the
// tables' read locks, the live or read-only result and SELECT ... INTO.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "Clock.h"
#include "DBText.h"
#include "QUVDatabase.h"
#include "QUVDefinitions.h"
#include "QUVDiskTableData.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVMemEngine.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"
#include "QUVSubquery.h"
#include "Retry.h"

namespace {

// The statement retries the read locks of all its tables this often, this
// far apart, before the tables count as locked.
constexpr std::int32_t StatementLockAttempts = 900;
constexpr std::int32_t StatementLockPauseMs = 100;

// The plain integer type an AUTOINC column's values keep in a copy.
QUVAdvancedDataType CopiedType(QUVAdvancedDataType type) {
    switch (type) {
    case adtAutoinc:
    case adtAutoincInteger: return adtInteger;
    case adtAutoincShortInt: return adtShortInt;
    case adtAutoincSmallInt: return adtSmallInt;
    case adtAutoincLargeInt: return adtLargeInt;
    case adtAutoincByte: return adtByte;
    case adtAutoincWord: return adtWord;
    case adtAutoincCardinal: return adtCardinal;
    default: return type;
    }
}

// A whole number written as text ("2"), as ORDER BY names a column by place.
bool IsColumnNumber(const std::string& text, std::int32_t& number) {
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    number = std::atoi(text.c_str());
    return true;
}

// The database's SilentMode switched on for one scope.
class TSilentDatabase {
public:
    explicit TSilentDatabase(TQUVDatabase* database) : database_(database) {
        if (database_) {
            saved_ = database_->SilentMode;
            database_->SilentMode = true;
        }
    }
    ~TSilentDatabase() {
        if (database_) database_->SilentMode = saved_;
    }
    TSilentDatabase(const TSilentDatabase&) = delete;
    TSilentDatabase& operator=(const TSilentDatabase&) = delete;

private:
    TQUVDatabase* database_;
    bool saved_ = false;
};

// Calls `visit` for every node of the expression's tree.
template <class Visit>
void ForEachNode(const TQUVSQLExpression* expression, Visit visit) {
    if (!expression || !expression->Root()) return;
    std::vector<const TQUVExprNode*> pending{expression->Root()};
    while (!pending.empty()) {
        const TQUVExprNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(child.get());
    }
}

bool HasSubquery(const TQUVSQLExpression* expression) {
    bool found = false;
    ForEachNode(expression, [&](const TQUVExprNode& node) {
        found = found || dynamic_cast<const TQUVExprNodeSubquery*>(&node) != nullptr;
    });
    return found;
}

} // namespace

TQUVSQLCursorCommand::~TQUVSQLCursorCommand() = default;

// ---- ORDER BY ------------------------------------------------------------------------------

void TQUVSQLCursorCommand::ParseOrderBy() {
    if (!IsKeyword(QUVKeywordOrder)) return;
    ExpectNextToken(QUVKindsAny, QUVErrOrderByNoBy);
    if (!IsKeyword(QUVKeywordBy)) RaiseExpected(QUVErrOrderByNoBy, "BY");
    ExpectNextToken(QUVKindsAny, QUVErrOrderByColumn);
    for (;;) {
        if (!QUVKindIn(QUVKindsNameReservedOrNumber, Token.Kind) && !IsKind(tktParameter))
            RaiseFound(QUVErrOrderByColumn);
        TQUVSortSpecification orderItem;
        orderItem.FieldName = TokenName();
        NextToken();
        if (IsKind(tktDot)) {
            ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrOrderByAfterDot);
            orderItem.TableName = orderItem.FieldName;
            orderItem.FieldName = TokenName();
            NextToken();
        }
        if (IsKeyword(QUVKeywordAsc)) {
            NextToken();
        } else if (IsKeyword(QUVKeywordDesc)) {
            orderItem.Descending = true;
            NextToken();
        }
        SortSpecs.push_back(std::move(orderItem));
        if (!IsKind(tktComma)) return;
        ExpectNextToken(QUVKindsNameReservedOrNumber, QUVErrOrderByAfterComma);
    }
}

void TQUVSQLCursorCommand::ApplyOrderBy(TQUVAO& op) {
    if (SortSpecs.empty()) return;
    std::string fields;
    std::vector<std::int32_t> links;
    std::vector<bool> descending;
    for (const TQUVSortSpecification& orderItem : SortSpecs) {
        std::int32_t number = 0;
        std::int32_t link = -1;
        const bool positional = orderItem.TableName.empty() && IsColumnNumber(orderItem.FieldName, number);
        if (positional) {
            // A number names the selected column at that position, whatever
            // its name and whichever other column shows the same (20243
            // beyond the last).
            op.GetOrderByFieldName(number - 1);
            link = op.MapFieldNo(number - 1);
        } else {
            std::vector<std::int32_t> found;
            if (op.FindFields(orderItem.FieldName, orderItem.TableName, !op.IsGroupBy, &found, false, false) == 0)
                QUVRaiseSQLError(QUVErrOrderByNotFound, {orderItem.FieldName});
            link = found.front();
        }
        // A set operation's columns read its inputs' tables, whose field
        // names its own result does not carry: it sorts by its own names.
        const std::string source = dynamic_cast<const TQUVAOUnion*>(&op) ? op.GetFieldName(link)
                                                                         : op.GetFieldSourceName(link, true);
        fields += (fields.empty() ? "" : ";") + source;
        links.push_back(positional ? link : -1);
        descending.push_back(orderItem.Descending);
    }
    op.SetOrderBy(fields, "", "");
    // Each entry's own direction: two entries may have one name.
    for (std::size_t i = 0; i < descending.size() && i < op.OrderByDirections.size(); ++i)
        if (descending[i]) op.OrderByDirections[i] = QUVSortDescending;
    op.OrderByLinks = std::move(links);
}

// ---- locks ------------------------------------------------------------------------------------

bool TQUVSQLCursorCommand::LockTables() {
    // A kept tree's leaves stay as they are from run to run: listed once.
    const bool kept = treeKept_;
    if (!(kept ? TQUVAO::OpenDataSets(KeptLeaves()) : RootOperator->OpenDataSets())) return false;
    return rtl::RetryWith(
        StatementLockAttempts, [] { return StatementLockPauseMs; }, [](std::int32_t ms) { rtl::Sleep(ms); },
        [this, kept] {
            if (kept ? TQUVAO::LockTables(KeptLeaves()) : RootOperator->LockTables()) return true;
            if (!(kept ? TQUVAO::UnlockTables(KeptLeaves()) : RootOperator->UnlockTables()))
                QUVRaiseSQLError(QUVErrStatementRelockFailed);
            return false;
        });
}

void TQUVSQLCursorCommand::UnlockTables() {
    if (!(treeKept_ ? TQUVAO::UnlockTables(KeptLeaves()) : RootOperator->UnlockTables()))
        QUVRaiseSQLError(QUVErrStatementUnlockFailed);
}

// ---- running -------------------------------------------------------------------------------

void TQUVSQLCursorCommand::UnderReadLocks(const std::function<void()>& run, bool hold) {
    if (!locksHeld_ && !LockTables()) QUVRaiseSQLError(QUVErrStatementTablesLocked);
    locksHeld_ = false;
    try {
        run();
    } catch (...) {
        try {
            UnlockTables();
        } catch (const std::exception&) {
            // The failure of the run is the one to report.
        }
        throw;
    }
    if (hold)
        locksHeld_ = true;
    else
        UnlockTables();
}

void TQUVSQLCursorCommand::ReleaseHeldLocks() {
    if (!locksHeld_) return;
    locksHeld_ = false;
    UnlockTables();
}

void TQUVSQLCursorCommand::Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext,
                                   TQUVAO* outerOperator, bool& resultReadOnly, bool live) {
    RowsAffected = 0;
    if (treeKept_) {
        RunKeptTree(resultReadOnly);
        return;
    }
    FreeRootOperator();
    {
        // The run reads every table next, and no table stays open as the
        // result: each opens under its read lock when that can be had at
        // once, sparing the open lock and its release, and, for a table held
        // idle, the tables lock (see TQUVDiskTableData::AddCursor).
        const TQUVRestoreOnExit readLocked(OpenLeavesReadLocked, !live);
        TQUVReadPositionsAhead ahead;
        if (!live) TakeReadPositionsAhead(query, ahead);
        RootOperator = BuildAlgebra(query, live, false, outerContext, outerOperator);
        if (!ahead.Release()) QUVRaiseSQLError(QUVErrStatementUnlockFailed);
    }
    TQUVAO& root = *RootOperator;
    // When one table waits for its read lock in LockTables, none holds its
    // own from its open: between tries every read lock is let go of, as
    // when the tables opened under the open lock.
    if (!live && root.LeafAwaitsReadLock() && !root.KeepLeafOpenLocksOnly())
        QUVRaiseSQLError(QUVErrStatementUnlockFailed);
    const bool keep = MayKeep(root, query, wantResult, live, outerContext, outerOperator);
    if (keep)
        for (TQUVAO* op : Operators(root)) op->KeepInputs = !op->IsTableLeaf;
    const bool into = !IntoTableName.empty();
    const bool queryInMemory = query && query->InMemory();
    if (into && !root.IsTableLeaf) {
        if (!InMemory && IntoDatabaseName.empty() && query) IntoDatabaseName = query->DatabaseName();
        root.SetTableNames(InMemory || queryInMemory, IntoImmediate, IntoDatabaseName, IntoTableName);
    }
    {
        TQUVSubqueryTablesHeld held(root);
        try {
            UnderReadLocks([&] { root.Open(wantResult, outerOperator, outerContext); }, keep && HoldTables);
        } catch (...) {
            // Tables a failed run leaves open hold no read lock beyond it.
            try {
                root.KeepLeafOpenLocksOnly();
            } catch (const std::exception&) {
                // The failure of the run is the one to report.
            }
            throw;
        }
        held.LetGo();
    }
    // A kept tree lets go of its tables, or holds them with their read
    // locks, below; any other table still open keeps its open lock only.
    if (!keep && !root.KeepLeafOpenLocksOnly()) QUVRaiseSQLError(QUVErrStatementUnlockFailed);
    // The root wrote the INTO table itself when its result table is that table.
    const bool wroteInto = into && !root.IsTableLeaf && root.ResultTable && root.ResultTable->Active() &&
                           !root.ResultTable->IsTemporaryResult() &&
                           db::SameText(root.ResultTable->TableName, IntoTableName);
    if (wantResult) {
        // A live result is the base table itself, or the INTO table the root wrote.
        resultReadOnly = !live || (!root.IsTableLeaf && !wroteInto);
        if (root.ResultTable && root.ResultTable->Active()) root.ResultTable->Cursor().ReadOnly = resultReadOnly;
    }
    if (into && !wroteInto) CopyIntoTable(query);
    if (!keep) return;
    keptParameters_.clear();
    const auto noteParameter = [this](const TQUVExprNode& node) {
        const auto* constant = dynamic_cast<const TQUVExprNodeConst*>(&node);
        if (!constant || constant->ParameterToken < 0) return;
        // Two constants of one marker: neither takes a new value alone.
        const auto [it, added] =
            keptParameters_.emplace(constant->ParameterToken, const_cast<TQUVExprNodeConst*>(constant));
        if (!added) it->second = nullptr;
    };
    keptOperators_ = Operators(root);
    for (TQUVAO* op : keptOperators_) {
        if (op->IsTableLeaf) static_cast<TQUVAOTable*>(op)->NoteFields();
        ForEachNode(op->Condition.get(), noteParameter);
        if (const auto* join = dynamic_cast<const TQUVAOJoin*>(op)) ForEachNode(join->JoinCondition.get(), noteParameter);
    }
    keptOuterOperator_ = outerOperator;
    keptOuterContext_ = outerContext;
    treeKept_ = true;
    if (!HoldTables) LeaveKeptTree();
}

// ---- running again ------------------------------------------------------------------------

std::vector<TQUVAO*> TQUVSQLCursorCommand::Operators(TQUVAO& root) {
    // Children before their parent, so that a tree runs again from its leaves up.
    std::vector<TQUVAO*> ordered;
    std::vector<std::pair<TQUVAO*, bool>> pending{{&root, false}};
    while (!pending.empty()) {
        auto [op, expanded] = pending.back();
        pending.pop_back();
        if (expanded) {
            ordered.push_back(op);
            continue;
        }
        pending.emplace_back(op, true);
        for (TQUVAO* child : {op->Right.get(), op->Left.get()})
            if (child) pending.emplace_back(child, false);
    }
    return ordered;
}

const std::vector<TQUVAO*>& TQUVSQLCursorCommand::KeptOperators() {
    if (keptOperators_.empty()) keptOperators_ = Operators(*RootOperator);
    return keptOperators_;
}

const std::vector<TQUVAO*>& TQUVSQLCursorCommand::KeptLeaves() {
    if (keptLeaves_.empty())
        for (TQUVAO* op : KeptOperators())
            if (op->IsTableLeaf) keptLeaves_.push_back(op);
    return keptLeaves_;
}

bool TQUVSQLCursorCommand::MayKeep(TQUVAO& root, TQUVQuery* query, bool wantResult, bool live,
                                   TQUVCursor* outerContext, TQUVAO* outerOperator) const {
    // A read-only result, with no INTO, for the processor (at the top) or
    // for a correlated subquery that runs again for each enclosing row.
    const bool forProcessor = MayKeepTree && query && query->Processor() && !outerContext && !outerOperator;
    if (!(forProcessor || KeepForSubquery) || !wantResult || live || !IntoTableName.empty()) return false;
    // Table leaves under the materialising operators that can fill again:
    // derived tables, joins and grouping, with no row limit (a limit is
    // spent by the first fill); no subquery anywhere (their scopes are
    // bound run by run).
    if (root.IsTableLeaf) return false;
    // Inside an enclosing cursor (at any depth), an expression holds the
    // record it was bound with; only the leaves' filters are bound again
    // for each run.
    bool cursorAround = outerContext != nullptr;
    for (const TQUVOuterScope& scope : QUVCurrentOuterScopes()) cursorAround = cursorAround || scope.Cursor;
    for (const TQUVAO* op : Operators(root)) {
        if (op->IsTableLeaf) {
            if (!dynamic_cast<const TQUVAOTable*>(op)) return false;
        } else if (!dynamic_cast<const TQUVAOTableExpr*>(op) && !dynamic_cast<const TQUVAOJoin*>(op) &&
                   !dynamic_cast<const TQUVAOGroupBy*>(op)) {
            return false;
        }
        if (op->RowCount >= 0 || op->FirstRow >= 0 || op->Materialised != op->IsTableLeaf) return false;
        const auto* join = dynamic_cast<const TQUVAOJoin*>(op);
        const TQUVSQLExpression* joinCondition = join ? join->JoinCondition.get() : nullptr;
        const bool boundOnce = cursorAround && !op->IsTableLeaf;
        if ((boundOnce && (op->Condition || joinCondition)) || HasSubquery(op->Condition.get()) ||
            HasSubquery(joinCondition))
            return false;
        for (const TQUVFieldLink& link : op->Links)
            if ((boundOnce && link.Expression) || HasSubquery(link.Expression.get())) return false;
    }
    return true;
}

TQUVExprNodeConst* TQUVSQLCursorCommand::ParameterValueNode(std::int32_t tokenIndex) const {
    const auto found = keptParameters_.find(tokenIndex);
    return found == keptParameters_.end() ? nullptr : found->second;
}

void TQUVSQLCursorCommand::TakeReadPositionsAhead(TQUVQuery* query, TQUVReadPositionsAhead& ahead) const {
    TQUVDatabase* database = query ? query->Database() : nullptr;
    TQUVLocalSession* connection = database ? database->Connection() : nullptr;
    if (!connection || query->InMemory()) return;
    std::vector<const TQUVTableReference*> references;
    ReadLockedReferences(references);
    // One table probes and reads for itself at the same cost.
    if (references.size() < 2) return;
    for (const TQUVTableReference* reference : references) {
        if (!reference->DatabaseName.empty() || reference->InMemory ||
            !ahead.Take(connection->DatabaseData(), connection->SessionId, reference->TableName)) {
            ahead.Abandon();
            return;
        }
    }
    ahead.Vouch();
}

void TQUVSQLCursorCommand::TakeKeptReadPositionsAhead(TQUVReadPositionsAhead& ahead) {
    const auto closedLeaf = [](const TQUVAO* op) { return op->IsTableLeaf && !op->ResultTable->Active(); };
    const std::vector<TQUVAO*>& operators = KeptOperators();
    // One table probes and reads for itself at the same cost.
    const auto closed = std::count_if(operators.begin(), operators.end(), closedLeaf);
    if (closed < 2) return;
    ahead.Reserve(static_cast<std::size_t>(closed));
    for (TQUVAO* op : operators) {
        if (closedLeaf(op) && !op->ResultTable->TakeReadPositionAhead(ahead)) {
            ahead.Abandon();
            return;
        }
    }
    ahead.Vouch();
}

bool TQUVSQLCursorCommand::ReopenKeptTables() {
    // The run reads every table next: each opens under its read lock when
    // that can be had at once, sparing a lock and its release. When one
    // cannot, all open as they did at first, so that the statement does not
    // wait for that table's read lock while it holds the others'.
    for (const bool readLocked : {true, false}) {
        bool refused = false, given = false;
        {
            TQUVReadPositionsAhead ahead;
            if (readLocked) TakeKeptReadPositionsAhead(ahead);
            for (TQUVAO* op : KeptOperators()) {
                auto* leaf = op->IsTableLeaf ? static_cast<TQUVAOTable*>(op) : nullptr;
                const bool opened = leaf && !leaf->ResultTable->Active();
                if (leaf ? !leaf->ReopenTable(readLocked) : !op->ResultTable->Active()) {
                    given = true;
                    break;
                }
                refused = refused || (opened && leaf->ResultTable->ReadLockRefused());
            }
            if (!ahead.Release()) {
                LeaveKeptTree();
                QUVRaiseSQLError(QUVErrStatementUnlockFailed);
            }
        }
        if (given) {
            // A table whose fields changed, or a result table whose
            // database closed, gives the tree up: the others are let go of too.
            LeaveKeptTree();
            return false;
        }
        if (!refused) return true;
        LeaveKeptTree();
    }
    return true;
}

bool TQUVSQLCursorCommand::ReadyToRunAgain(TQUVQuery* query, bool live) {
    if (!treeKept_ || live || query != BuildQuery || keptOuterOperator_ || keptOuterContext_) return false;
    return ReopenKeptTables();
}

bool TQUVSQLCursorCommand::ReadyToRunIn(TQUVCursor* outerContext, TQUVAO* outerOperator) {
    if (!treeKept_ || outerContext != keptOuterContext_ || outerOperator != keptOuterOperator_) return false;
    return ReopenKeptTables();
}

void TQUVSQLCursorCommand::RunKeptTree(bool& resultReadOnly) {
    TQUVAO& root = *RootOperator;
    try {
        if (!ReopenKeptTables()) QUVRaiseSQLError(QUVErrOperatorNoResultTable);
        // The conditions' constants may hold new values, and the enclosing
        // row may be another: the filters are set again.
        for (TQUVAO* op : KeptOperators())
            if (op->IsTableLeaf)
                static_cast<TQUVAOTable*>(op)->RefreshFilter(keptOuterOperator_, keptOuterContext_);
        UnderReadLocks([&] { root.Refill(); }, HoldTables);
        resultReadOnly = true;
        root.ResultTable->Cursor().ReadOnly = true;
        if (!HoldTables) LeaveKeptTree();
    } catch (...) {
        // A failed run gives the tree up: the next run parses again. Its
        // tables may hold their read locks: they are let go of now.
        treeKept_ = false;
        try {
            LeaveKeptTree();
        } catch (const std::exception&) {
            // The failure of the run is the one to report.
        }
        throw;
    }
}

void TQUVSQLCursorCommand::LeaveKeptTree() {
    // Between runs the tables are let go of, as every statement lets go of
    // its tables: nobody, in this process or another, finds them held.
    // Their table data stays idle, so opening them again costs little.
    // Read locks held over are released first, even when that fails.
    std::exception_ptr failure;
    try {
        ReleaseHeldLocks();
    } catch (...) {
        failure = std::current_exception();
    }
    // The kernel lets go of the positions of one database's tables together,
    // after the last of them; a table met once the batch is bound to that
    // database, and not of it, goes after them. A single table lets go alone.
    const std::vector<TQUVAO*>& leaves = KeptLeaves();
    std::vector<TQUVAOTable*> others;
    bool released = true;
    if (leaves.size() < 2) {
        for (TQUVAO* op : leaves) static_cast<TQUVAOTable*>(op)->LetGoOfTable();
    } else {
        TQUVLetGoBatch batch;
        for (TQUVAO* op : leaves) {
            auto* leaf = static_cast<TQUVAOTable*>(op);
            if ((leaf->ResultTable->Active() && batch.Join(leaf->ResultTable->Local().DiskTableData())) ||
                !batch.Bound())
                leaf->LetGoOfTable();
            else
                others.push_back(leaf);
        }
        released = batch.Release();
    }
    for (TQUVAOTable* leaf : others) leaf->LetGoOfTable();
    if (failure) std::rethrow_exception(failure);
    if (!released) QUVRaiseSQLError(QUVErrStatementUnlockFailed);
}

void TQUVSQLCursorCommand::CopyIntoTable(TQUVQuery* query) {
    TQUVAOTableCursor& source = *RootOperator->ResultTable;
    const bool inMemory = InMemory || (query && query->InMemory());
    const TSilentDatabase silent(query ? query->Database() : nullptr);
    try {
        TQUVAOTableCursor target;
        QUVSetStatementContext(target, query);
        target.DatabaseName = inMemory                   ? std::string(QUVMemoryDatabaseName)
                              : !IntoDatabaseName.empty() ? IntoDatabaseName
                              : query                     ? query->DatabaseName()
                                                          : std::string();
        target.InMemory = inMemory;
        target.TableName = IntoTableName;
        TQUVFieldDefs fields;
        for (std::int32_t i = 0; i < source.VisibleFieldCount(); ++i) {
            const TQUVFieldDef& shown = source.VisibleField(i);
            TQUVFieldDef& field = fields.AddFieldDef();
            field.Assign(source.Field(shown.FieldNo));
            field.Name = shown.Name;
            field.SetDataType(CopiedType(field.AdvancedType), field.Size);
        }
        fields.CalculateFieldOffsets();
        target.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        for (source.First(); !source.Eof(); source.Next()) {
            target.Append();
            for (std::int32_t i = 0; i < source.VisibleFieldCount(); ++i)
                source.CopyFieldTo(source.VisibleField(i).FieldNo, target, i);
            target.Post(false);
        }
    } catch (const std::exception& e) {
        QUVRaiseSQLError(QUVErrIntoCopy, {std::string(e.what())});
    }
}

TQUVCursor* TQUVSQLCursorCommand::GetResultCursor() {
    TQUVAOTableCursor* result = GetResultDataSet();
    return result ? &result->Cursor() : nullptr;
}

TQUVAOTableCursor* TQUVSQLCursorCommand::GetResultDataSet() {
    if (!RootOperator || !RootOperator->ResultTable || !RootOperator->ResultTable->Active()) return nullptr;
    return RootOperator->ResultTable.get();
}
