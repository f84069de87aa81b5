// Subqueries: reading them, deciding whether they follow the enclosing row,
// running them and the uses of their results.
#include "QUVSubquery.h"

#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVLocalEngine.h"
#include "QUVSQLProcessor.h"

namespace {

// The field references of the statement's expressions: select items,
// conditions, ON conditions, derived tables.
void CollectFields(TQUVExprNode* root, std::vector<TQUVExprNodeField*>& fields) {
    std::vector<TQUVExprNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        TQUVExprNode* node = pending.back();
        pending.pop_back();
        if (auto* field = dynamic_cast<TQUVExprNodeField*>(node)) fields.push_back(field);
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.push_back(child.get());
    }
}

void CollectFields(TQUVSQLUnion& statement, std::vector<TQUVExprNodeField*>& fields);

void CollectFields(TQUVTableReference& reference, std::vector<TQUVExprNodeField*>& fields) {
    if (reference.OnCondition) CollectFields(reference.OnCondition->Root(), fields);
    if (reference.Subquery) CollectFields(*reference.Subquery, fields);
    for (TQUVTableReference* child : {reference.Left.get(), reference.Right.get()})
        if (child) CollectFields(*child, fields);
}

void CollectFields(TQUVQueryExprNode& node, std::vector<TQUVExprNodeField*>& fields) {
    if (node.Kind != QUVQueryNodeSelect) {
        CollectFields(*node.Left, fields);
        CollectFields(*node.Right, fields);
        return;
    }
    TQUVSQLSelect& select = *node.Select;
    for (TQUVSelectListItem& item : select.SelectList)
        if (item.Expression) CollectFields(item.Expression->Root(), fields);
    for (std::unique_ptr<TQUVTableReference>& reference : select.FromList) CollectFields(*reference, fields);
    if (select.WhereCondition) CollectFields(select.WhereCondition->Root(), fields);
    if (select.HavingCondition) CollectFields(select.HavingCondition->Root(), fields);
}

void CollectFields(TQUVSQLUnion& statement, std::vector<TQUVExprNodeField*>& fields) {
    if (statement.Root) CollectFields(*statement.Root, fields);
}

// A column lookup that failed: the subquery cannot be built in that context.
bool IsLookupFailure(const EQUVException& e) {
    return e.NativeError == QUVErrFieldNotInOperator.Code || e.NativeError == QUVErrOperatorFieldNotFound.Code;
}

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
        if (node_.Correlated || failed_) node_.Command.reset();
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
    Correlated = ReadsEnclosingRow(nullptr, nullptr);
}

TQUVExprNodeSubquery::~TQUVExprNodeSubquery() {
    // The statement reads the kept tokens.
    Command.reset();
    tokens_.reset();
}

std::unique_ptr<TQUVSQLUnion> TQUVExprNodeSubquery::ParseCommand() {
    tokens_->CurrentCommand = 0;
    tokens_->SetTokenIndex(0);
    return QUVParseStatement<TQUVSQLUnion>(*tokens_, Query);
}

bool TQUVExprNodeSubquery::ReadsEnclosingRow(TQUVCursor* cursor, TQUVAO* op) {
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    std::vector<TQUVExprNodeField*> fields;
    CollectFields(*statement, fields);
    std::unique_ptr<TQUVAO> tree;
    try {
        tree = statement->BuildAlgebra(Query, true, true, cursor, op);
    } catch (const EQUVException& e) {
        // A column found nowhere without the enclosing row.
        if (IsLookupFailure(e)) return true;
        throw;
    }
    bool reads = !statement->ConditionsPlaced();
    for (const TQUVExprNodeField* field : fields)
        reads = reads || field->OuterReference || (op && field->BoundOperator == op) ||
                (cursor && field->BoundCursor == cursor);
    tree.reset();
    return reads;
}

bool TQUVExprNodeSubquery::CanEvaluateOn(TQUVAO* op, TQUVAO* /*otherOp*/, bool /*resolution*/, TQUVCursor* cursor) {
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    std::unique_ptr<TQUVAO> tree;
    try {
        tree = statement->BuildAlgebra(Query, true, true, cursor, op);
    } catch (const EQUVException& e) {
        if (IsLookupFailure(e)) return false;
        throw;
    }
    const bool placed = statement->ConditionsPlaced();
    tree.reset();
    return placed;
}

void TQUVExprNodeSubquery::BindToAO(TQUVAO* op, TQUVAO* /*secondOp*/, TQUVCursor* /*outerCursor*/) {
    OuterOperator = op;
    // A column that names an enclosing table may be one only once that table is known.
    if (!Correlated && op) Correlated = ReadsEnclosingRow(nullptr, op);
}

void TQUVExprNodeSubquery::BindToCursor(TQUVCursor* cursor, TQUVAO* /*op*/, TQUVCursor* /*outerCursor*/) {
    OuterCursor = cursor;
    OuterRecordBuffer = cursor ? cursor->CurrentRecord : nullptr;
    if (!Correlated && cursor) Correlated = ReadsEnclosingRow(cursor, nullptr);
}

void TQUVExprNodeSubquery::SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) {
    if (!outer) OuterRecordBuffer = recordBuffer;
}

QUVAdvancedDataType TQUVExprNodeSubquery::GetDataType() {
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    std::unique_ptr<TQUVAO> tree = statement->BuildAlgebra(Query, true, true, OuterCursor, OuterOperator);
    return tree->GetFieldDataType(tree->MapFieldNo(0));
}

std::int32_t TQUVExprNodeSubquery::GetDataSize() {
    std::unique_ptr<TQUVSQLUnion> statement = ParseCommand();
    std::unique_ptr<TQUVAO> tree = statement->BuildAlgebra(Query, true, true, OuterCursor, OuterOperator);
    return tree->GetFieldSize(tree->MapFieldNo(0));
}

// ---- running ---------------------------------------------------------------------------------

void TQUVExprNodeSubquery::Run(const TUse& use) {
    if (!Correlated && Command) {
        use(*Command->GetResultDataSet());
        return;
    }
    TRunScope scope(*this);
    try {
        Command = ParseCommand();
        bool readOnly = true;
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
    if (!Correlated && Command && LastProbeValid && value.Compare(LastProbe, false, false, false) == QUVCompareEqual)
        return LastInResult;
    bool found = false;
    Run([&](TQUVAOTableCursor& result) { found = Locate(result, QUVOpEqual, value); });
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
