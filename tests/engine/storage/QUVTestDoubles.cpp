/*
 * Implements the storage engine in memory for tests: services that own named tables, a cursor that
 * walks their records, and a small expression language for filters. TTestServices registers itself
 * as the engine services and cursors look their table up there, so an instance must exist before a
 * cursor opens and must outlive it. A record is identified by its slot number, and deleting one
 * empties the slot without moving the others. Moving to another record recomputes the visible
 * slots from the filters and the active index, so changes in the table show at once.
 */
#include "QUVTestDoubles.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "CaseMapping.h"
#include "QUVExcept.h"
#include "QUVTypesRoutines.h"

namespace {

// Splits at blanks; a quoted text is one token, quotes included.
bool Tokenize(const std::string& text, std::vector<std::string>& tokens) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        if (text[i] == '\'') {
            // The text ends at the next quote and there is no escape, so 'a''b' becomes the two
            // tokens 'a' and 'b'. An unclosed quote fails the whole split.
            j = text.find('\'', i + 1);
            if (j == std::string::npos) return false;
            ++j;
        } else {
            while (j < text.size() && text[j] != ' ') ++j;
        }
        tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    return true;
}

// NULL, an integer or a quoted text.
std::unique_ptr<TQUVVariant> Constant(const std::string& token) {
    if (token == "NULL") return std::make_unique<TQUVVariant>(bdtUnknown);
    if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
        auto v = std::make_unique<TQUVVariant>(bdtString);
        v->SetAsString(token.substr(1, token.size() - 2));
        return v;
    }
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
    // The number must use up the whole token. For 12x the conversion stops at x, and a value
    // beyond 32 bits sets ec; both give a null pointer, which ParseText reports as a failed parse.
    if (ec != std::errc() || end != token.data() + token.size()) return nullptr;
    auto v = std::make_unique<TQUVVariant>(bdtInteger);
    v->SetAsInteger(n);
    return v;
}

bool IsIdentifier(const std::string& token) {
    // The casts matter because the character functions are undefined for negative char values.
    return !token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_') &&
           std::all_of(token.begin(), token.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Expects one of the six operators ParseText admits, because whatever is not matched by the tests
// falls through to the last return. The inclusive operators are checked by excluding the opposite
// outcome.
bool Holds(const std::string& op, std::uint8_t order) {
    if (op == "=") return order == QUVCompareEqual;
    if (op == "<>") return order != QUVCompareEqual;
    if (op == "<") return order == QUVCompareLess;
    if (op == ">") return order == QUVCompareGreater;
    if (op == "<=") return order != QUVCompareGreater;
    return order != QUVCompareLess;  // >=
}

// Being noreturn, it lets the cursor methods that call it omit a return value. A test that reaches
// one of them stops with an exception instead of going on with a made-up result.
[[noreturn]] void NotProvided(const char* what) {
    throw std::logic_error(std::string("the test cursor does not provide ") + what);
}

TTestServices& Services() {
    auto* services = dynamic_cast<TTestServices*>(&QUVGetEngineServices());
    if (!services) throw std::logic_error("the test services are not registered");
    return *services;
}

} // namespace

// ---- TTestExpression -------------------------------------------------------

bool TTestExpression::ParseText(const std::string& text) {
    // Resetting the kind first and setting it only on success means a failed parse leaves an
    // expression that GetValue answers with a null pointer, even if an earlier text had parsed.
    kind_ = TKind::None;
    std::vector<std::string> tokens;
    if (!Tokenize(text, tokens)) return false;
    if (tokens.size() == 1 && tokens[0] == "NEXTVAL") {
        kind_ = TKind::Counter;
        return true;
    }
    if (tokens.size() == 1) {
        constant_ = Constant(tokens[0]);
        if (constant_) kind_ = TKind::Constant;
        return constant_ != nullptr;
    }
    static const std::vector<std::string> operators{"=", "<>", "<", ">", "<=", ">="};
    // The field has to stand on the left, so 5 = A is refused. NULL is ruled out by name because
    // it would otherwise pass as an identifier.
    if (tokens.size() != 3 || !IsIdentifier(tokens[0]) || tokens[0] == "NULL" ||
        std::find(operators.begin(), operators.end(), tokens[1]) == operators.end())
        return false;
    constant_ = Constant(tokens[2]);
    if (!constant_) return false;
    fieldName_ = tokens[0];
    op_ = tokens[1];
    kind_ = TKind::Comparison;
    return true;
}

// The result points at result_, so the next call overwrites it. The counter moves on with each
// evaluation, which means that evaluating NEXTVAL just to look at it uses up a number.
TQUVVariant* TTestExpression::GetValue(bool keepNull) {
    ++evaluations_;
    switch (detached_ ? TKind::None : kind_) {
    case TKind::None: return nullptr;
    case TKind::Constant: result_.Assign(*constant_, true); break;
    case TKind::Counter:
        result_.Clear(bdtLargeInt);
        result_.SetAsLargeInt(++counter_);
        break;
    case TKind::Comparison: {
        result_.Clear(bdtLogical);
        // Without a record or a bound field, or with a null on either side, the comparison stays
        // undecided. A <> 5 on a null A is therefore null with keepNull and false without it.
        if (!record_ || fieldNo_ < 0 || QUVGetNullBit(fieldNo_, record_) || constant_->IsNull()) break;
        TQUVVariant field;
        // Reads straight from the record image, using the offset, size and type that BindToCursor
        // copied from the field definition.
        field.SetAsBuffer(static_cast<const std::uint8_t*>(record_) + fieldOffset_, fieldSize_, fieldType_, true);
        result_.SetAsBoolean(Holds(op_, field.Compare(*constant_, false, false, false)));
        break;
    }
    }
    if (result_.IsNull() && !keepNull) {
        result_.Clear(bdtLogical);
        result_.SetAsBoolean(false);
    }
    return &result_;
}

bool TTestExpression::GetBooleanValue() {
    if (IsEmpty()) throw EQUVException(30110, "Value is Null");
    // Asking without keepNull turns an undecided comparison into false, so a record with a null in
    // the compared field is filtered out rather than raising an error.
    return GetValue(false)->GetAsBoolean();
}

void TTestExpression::SetRecordBuffer(const void* recordBuffer, std::int32_t sourceNumber) {
    // Keeps the pointer without copying the record, so the buffer must stay alive until
    // evaluation. TTestCursor::Passes sets it anew for each record it tests.
    if (sourceNumber == 0) record_ = recordBuffer;
}

void TTestExpression::BindToCursor(TQUVCursor* cursor, TQUVOperatorHandle*, TQUVCursor*) {
    // Constants and counters refer to no field, so binding has nothing to resolve for them.
    if (kind_ != TKind::Comparison) return;
    const std::int32_t i = cursor->FieldDefs.IndexOfName(fieldName_);
    if (i < 0) throw EQUVException(30115, "Field '%s' not found", {fieldName_});
    const TQUVFieldDef& f = cursor->FieldDefs.GetItem(i);
    // The layout is copied here, so the cursor's FieldDefs must already have their offsets, and a
    // later change of layout needs a new bind.
    fieldNo_ = i;
    fieldOffset_ = f.MemoryOffset;
    fieldSize_ = f.MemoryDataSize;
    fieldType_ = f.BaseType;
    record_ = cursor->CurrentRecord;
    cursor_ = cursor;
}

// Decides whether a search on this index column can replace the comparison. <> describes no single
// range, and a null constant matches nothing.
bool TTestExpression::Serves(const TQUVIndexDef& indexDef, std::int32_t column) const {
    if (kind_ != TKind::Comparison || detached_ || op_ == "<>" || constant_->IsNull()) return false;
    if (!cursor_) throw EQUVException(20054, "Pointer is nil");
    if (column >= indexDef.GetColumnCount()) return false;
    const TQUVIndexColumn& c = indexDef.GetColumn(column);
    // GetValue compares text with case, so a case-insensitive column is refused: a search there
    // for 'abc' could also return 'ABC'. For other field types the flag makes no difference.
    return rtl::AnsiUpperCase(c.FieldName) == rtl::AnsiUpperCase(fieldName_) &&
           !(QUVIsStringType(fieldType_) && c.CaseInsensitive);
}

// Offers one condition for each index whose first column can serve this comparison and leaves the
// choice to the caller. DetachScanNodes is told the outcome later.
void TTestExpression::CollectScanConditions(const TQUVIndexDefs& indexDefs, TQUVScanSearchConditionArray& conditions,
                                            std::int32_t) {
    for (std::int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const TQUVIndexDef& indexDef = indexDefs.GetIndexDef(i);
        if (!Serves(indexDef, 0)) continue;
        // "<" on a descending column asks for what comes after the key in index order.
        const bool descending = indexDef.GetColumn(0).Descending;
        // Equality is the starting value because it is the same in both directions. For A >= 5 on
        // a descending column holding 7, 6, 5, 4, the matches stand at or before the key, hence
        // less-or-equal.
        std::uint8_t kind = QUVConditionEqual;
        if (op_ == "<") kind = descending ? QUVConditionGreater : QUVConditionLess;
        if (op_ == ">") kind = descending ? QUVConditionLess : QUVConditionGreater;
        if (op_ == "<=") kind = descending ? QUVConditionGreaterOrEqual : QUVConditionLessOrEqual;
        if (op_ == ">=") kind = descending ? QUVConditionLessOrEqual : QUVConditionGreaterOrEqual;
        TQUVScanSearchCondition condition(true);
        std::uint8_t* key = cursor_->AllocRecordBuffer();
        condition.KeyBuffer = key;
        condition.KeySize = cursor_->RecordBufferSize;
        condition.IndexID = indexDef.ObjectId;
        condition.Operator = kind;
        condition.FromFilter = true;
        // This function owns the key buffer and frees it on both ways out, after Add on success
        // and before rethrowing on failure.
        try {
            TQUVVariant value;
            value.Assign(*constant_, true);
            cursor_->SetFieldFromVariant(value, fieldNo_, key, true);
            condition.KeyFieldCount = 1;
            // Expressions and Nodes grow in step, since DetachScanNodes reads the same position in
            // both.
            condition.Expressions.push_back(this);
            condition.Nodes.push_back(Node());
            conditions.Add(condition);
        } catch (...) {
            cursor_->FreeRecordBuffer(key);
            throw;
        }
        cursor_->FreeRecordBuffer(key);
    }
}

bool TTestExpression::ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef) {
    // The number of key fields already filled is also the zero-based position of the next index
    // column. With an index on A, B and a condition for A = 1, the count is 1, so B = 2 is checked
    // against column 1 and raises the count to 2.
    const std::int32_t column = condition.KeyFieldCount;
    // Only equalities can be joined into one longer key: B > 2 is refused here and stays an
    // ordinary filter test.
    if (column < 1 || condition.Operator != QUVConditionEqual || op_ != "=" || !condition.KeyBuffer ||
        !Serves(indexDef, column))
        return false;
    TQUVVariant value;
    value.Assign(*constant_, true);
    cursor_->SetFieldFromVariant(value, fieldNo_, condition.KeyBuffer, true);
    ++condition.KeyFieldCount;
    condition.Expressions.push_back(this);
    condition.Nodes.push_back(Node());
    return true;
}

// The chosen scans already guarantee their conditions, so an expression that belongs to one stops
// being evaluated. While detached, GetValue returns a null pointer and Serves refuses, until
// AttachScanNode is given the same node.
void TTestExpression::DetachScanNodes(TQUVScanSearchConditionArray& conditions, std::int32_t chosen1,
                                      std::int32_t chosen2) {
    for (const std::int32_t chosen : {chosen1, chosen2}) {
        // A choice outside the array, such as a negative number, stands for no scan and is
        // skipped.
        if (chosen < 0 || chosen >= conditions.Count()) continue;
        const TQUVScanSearchCondition& condition = conditions[chosen];
        for (std::size_t j = 0; j < condition.Expressions.size(); ++j)
            if (condition.Expressions[j] == this && condition.Nodes[j] == Node()) detached_ = true;
    }
}

void TTestExpression::AttachScanNode(TQUVScanNodeHandle* node) {
    if (node == Node()) detached_ = false;
}

// ---- TTestServices ---------------------------------------------------------

TTestServices::TFilterMaker TTestServices::FilterMaker;

std::unique_ptr<TQUVExpression> TTestServices::MakeFilter(TQUVCursor& cursor, const std::string& text) {
    // A FilterMaker takes over completely, including any binding to the cursor. It is static, so
    // it stays in force across service instances until it is reset.
    if (FilterMaker) return FilterMaker(cursor, text);
    auto expression = std::make_unique<TTestExpression>();
    if (!expression->ParseText(text)) throw std::invalid_argument("the test expression cannot parse " + text);
    // Binding looks the field up in the cursor's FieldDefs, so InitFieldDefs must have run before
    // a comparison is made into a filter.
    expression->BindToCursor(&cursor, nullptr, nullptr);
    return expression;
}

TTestServices::TTestServices() { QUVRegisterEngineServices(this); }

// Clears the registration without checking who holds it, so keep only one instance alive at a
// time.
TTestServices::~TTestServices() { QUVRegisterEngineServices(nullptr); }

std::unique_ptr<TQUVExpression> TTestServices::CreateExpression() { return std::make_unique<TTestExpression>(); }

// A text counts as an expression when evaluating it yields something other than the text itself. 5
// gives 5 and is a plain value; 'x' gives x without quotes, and NULL gives an empty text, so both
// count as expressions.
bool TTestServices::IsDefaultValueExpression(const TQUVVariant& value) {
    const std::string text = value.GetAsString();
    TTestExpression expression;
    if (!expression.ParseText(text) || expression.HasFieldReference()) return false;
    const TQUVVariant* result = expression.GetValue(true);
    if (!result) return false;
    return (result->IsNull() ? std::string() : result->GetAsString()) != text;
}

std::unique_ptr<TQUVCursor> TTestServices::CreateBoundCursor(TQUVBaseSession* session, const std::string& tableName,
                                                             TQUVTableData*) {
    // The session is dereferenced, so it must not be null. The table data argument is ignored, and
    // the name alone selects the table.
    return OpenTestCursor(*session, tableName);
}

TTestTable& TTestServices::AddTable(const std::string& name) {
    // Names are matched without case. Adding a name that exists destroys the old table, so no
    // cursor may still be open on it, and references to it end there.
    auto& slot = tables_[rtl::AnsiUpperCase(name)];
    slot = std::make_unique<TTestTable>(name);
    return *slot;
}

TTestTable* TTestServices::FindTable(const std::string& name) {
    const auto it = tables_.find(rtl::AnsiUpperCase(name));
    return it == tables_.end() ? nullptr : it->second.get();
}

void TTestServices::DropTable(const std::string& name) { tables_.erase(rtl::AnsiUpperCase(name)); }

void TTestServices::RenameTable(const std::string& oldName, const std::string& newName) {
    // Moving the map node instead of rebuilding the entry keeps the table object at its address,
    // so pointers to it stay valid. An unknown old name is ignored.
    auto node = tables_.extract(rtl::AnsiUpperCase(oldName));
    if (node.empty()) return;
    node.key() = rtl::AnsiUpperCase(newName);
    node.mapped()->Name = newName;
    tables_.insert(std::move(node));
}

// ---- TTestTable ------------------------------------------------------------

void TTestTable::Define(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes,
                        const TQUVConstraintDefs& constraints) {
    FieldManager.FieldDefs.Assign(fields);
    // Only fields without an id get one, counted from 1, so ids chosen by the caller survive.
    // Indexes are treated alike below, with 0 meaning no id and numbering from 100.
    for (std::int32_t i = 0; i < FieldManager.FieldDefs.GetCount(); ++i)
        if (FieldManager.FieldDefs.GetItem(i).ObjectId == -1) FieldManager.FieldDefs.GetItem(i).ObjectId = i + 1;
    FieldManager.CalculateOffsets();
    FieldManager.InitAutoincCounters();
    IndexDefs.Assign(indexes);
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i)
        if (IndexDefs.GetItem(i).ObjectId == 0) IndexDefs.GetItem(i).ObjectId = 100 + i;
    ConstraintDefs.Assign(constraints);
    // Stored images follow the previous layout and cannot be read with the new offsets.
    Records.clear();
}

std::int32_t TTestTable::Append(const std::uint8_t* record) {
    // Copies RecordSize() bytes, so the source must be at least that long; a record id behind the
    // data in a cursor buffer is not stored. The returned slot number stays valid until the table
    // is emptied or redefined.
    Records.emplace_back(std::vector<std::uint8_t>(record, record + RecordSize()));
    return static_cast<std::int32_t>(Records.size()) - 1;
}

// ---- TTestSession ----------------------------------------------------------

bool TTestSession::TableExists(const std::string& tableName) {
    const std::string upper = rtl::AnsiUpperCase(tableName);
    return std::any_of(TableNames.begin(), TableNames.end(),
                       [&](const std::string& n) { return rtl::AnsiUpperCase(n) == upper; });
}

void TTestSession::Commit(bool) {
    if (!InTransaction) throw EQUVException(20229, "Database is not in transaction. Cannot perform operation");
    ++Commits;
    InTransaction = false;
}

// Changes only the counter and the flag. Records written through a cursor stay as they are, so
// tests can check that a rollback was requested, not that data came back.
void TTestSession::Rollback() {
    if (!InTransaction) throw EQUVException(20229, "Database is not in transaction. Cannot perform operation");
    ++Rollbacks;
    InTransaction = false;
}

// ---- TTestCursor -----------------------------------------------------------

TTestCursor::~TTestCursor() {
    CloseTable();
    // CloseTable leaves the record buffer alone, so it is released here.
    FreeRecordBuffer(CurrentRecord);
}

TTestTable& TTestCursor::table() {
    if (!Table) throw std::logic_error("the test cursor is not open");
    return *Table;
}

void TTestCursor::CreateTable(const TQUVFieldDefs& fieldDefs, const TQUVIndexDefs& indexDefs,
                              const TQUVConstraintDefs& constraintDefs) {
    // Must come first, because AddTable destroys a table of the same name that this cursor may
    // still be bound to. The cursor stays closed afterwards.
    CloseTable();
    Services().AddTable(TableName).Define(fieldDefs, indexDefs, constraintDefs);
}

void TTestCursor::DeleteTable() {
    // Closing first lowers the open count while the table still exists. TableName survives
    // CloseTable, so the lookup below still works.
    CloseTable();
    TTestTable* t = Services().FindTable(TableName);
    if (!t) throw EQUVException(20132, "Table '%s' not found", {TableName});
    if (Session)
        for (std::int32_t i = 0; i < t->FieldManager.FieldDefs.GetCount(); ++i)
            Session->DeleteNamedObject(t->FieldManager.FieldDefs.GetItem(i).ObjectId);
    Services().DropTable(TableName);
}

void TTestCursor::EmptyTable() {
    TTestTable& t = table();
    // Removes the slots themselves, unlike DeleteRecord, so new records start again at slot 0.
    t.Records.clear();
    t.FieldManager.InitAutoincCounters();
}

void TTestCursor::RenameTable(const std::string& newName) {
    CloseTable();
    Services().RenameTable(TableName, newName);
    TableName = newName;
}

// Needs a bound table and must run before a record buffer is allocated, since the buffer sizes are
// worked out here.
void TTestCursor::InitFieldDefs() {
    TTestTable& t = table();
    FieldDefs.Assign(t.FieldManager.FieldDefs);
    FieldDefs.CalculateFieldOffsets();
    // A fixed projection is kept as set; otherwise the visible list mirrors the fields one to one.
    if (!ProjectionFixed) {
        VisibleFieldDefs.Assign(FieldDefs);
        for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetItem(i).FieldNo = i;
    }
    const std::int32_t count = FieldDefs.GetCount();
    RecordSize = FieldDefs.GetMemoryRecordSize();
    DataOffset = count > 0 ? FieldDefs.GetItem(0).MemoryOffset : 0;
    RecordEnd = count > 0 ? FieldDefs.GetItem(count - 1).MemoryOffset + FieldDefs.GetItem(count - 1).MemoryDataSize : 0;
    // The record id is stored right behind the field data, so a 20-byte record has its id at
    // offset 20. The full buffer has one more byte after the id.
    KeyBufferSize = RecordSize + TQUVRecordId::StoredSize;
    RecordBufferSize = RecordSize + TQUVRecordId::StoredSize + 1;
    CompareSize = RecordBufferSize;
    CalcFieldsOffset = RecordBufferSize;
    ConstraintDefs.Assign(t.ConstraintDefs);
}

// Records are shared with the table, but the index list is a copy that has to be refreshed after
// changes. The raised open count is lowered again in CloseTable.
void TTestCursor::Bind(TTestTable& t) {
    Table = &t;
    ++t.OpenCursors;
    Bof = true;
    Eof = false;
    IndexDefs.Assign(t.IndexDefs);
    FilterBitmap = std::make_unique<TTestFilterBitmap>();
    BlobStreams.clear();
}

void TTestCursor::OpenTable(const TQUVFieldDefs* fieldDefs, const TQUVIndexDefs* indexDefs,
                            const TQUVConstraintDefs* constraintDefs) {
    // A second open does nothing, so the open count rises once per cursor.
    if (Table) return;
    TTestTable* t = Services().FindTable(TableName);
    // The definitions matter only when a missing table is created; an existing table keeps its
    // own.
    if (!t && CreateIfMissing && fieldDefs) {
        const TQUVIndexDefs noIndexes;
        const TQUVConstraintDefs noConstraints;
        t = &Services().AddTable(TableName);
        t->Define(*fieldDefs, indexDefs ? *indexDefs : noIndexes, constraintDefs ? *constraintDefs : noConstraints);
    }
    if (!t) throw EQUVException(10028, "Table not found, table name = %s", {TableName});
    Bind(*t);
}

void TTestCursor::CloseTable() {
    // Closing a cursor that is not open is allowed and must not lower a count.
    if (Table) --Table->OpenCursors;
    Table = nullptr;
    FilterBitmap.reset();
    FilterExpression.reset();
    ScanSettingsChanged();
    FieldDefs.Clear();
    if (!ProjectionFixed) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    ConstraintDefs.Clear();
    BlobStreams.clear();
}

void TTestCursor::AddIndex(const TQUVIndexDef& indexDef) {
    TTestTable& t = table();
    if (t.IndexDefs.FindByName(indexDef.Name))
        throw EQUVException(20022, "Cannot create index '%s'. Index already exists", {indexDef.Name});
    t.IndexDefs.AddIndexDef().Assign(indexDef);
    // Refreshes this cursor's copy only; other cursors open on the table keep the list they took
    // when they were bound.
    IndexDefs.Assign(t.IndexDefs);
}

void TTestCursor::DeleteIndex(const std::string& indexName) {
    TTestTable& t = table();
    const std::int32_t i = t.IndexDefs.IndexOfName(indexName);
    if (i < 0) throw EQUVException(20021, "Cannot delete index '%s'. Index not found", {indexName});
    t.IndexDefs.Delete(i);
    IndexDefs.Assign(t.IndexDefs);
}

void TTestCursor::DeleteAllIndexes() {
    table().IndexDefs.Clear();
    IndexDefs.Clear();
}

void TTestCursor::GetIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                    const std::vector<std::string>& cases, std::string& indexName, bool& created) {
    TTestTable& t = table();
    const std::int32_t sessionId = Session ? Session->SessionId : -1;
    std::int32_t id = t.IndexDefs.FindSuitableIndex(&names, &orders, &cases, FieldDefs, sessionId);
    // -1 means that no existing index fits. The new one is counted after being added: with two
    // indexes present it becomes TEMPORARY_INDEX_3 with id 103, clear of the 100 and 101 given out
    // by Define.
    created = id == -1;
    if (created) {
        TQUVIndexDef& index = t.IndexDefs.AddIndexDef();
        index.Name = "TEMPORARY_INDEX_" + std::to_string(t.IndexDefs.GetCount());
        index.ObjectId = 100 + t.IndexDefs.GetCount();
        index.Temporary = 255;
        index.SessionId = sessionId;
        index.SetColumnsFromLists(names, orders, cases);
        id = index.ObjectId;
    }
    // The copy must be refreshed before the lookup below, which would not find a new index in the
    // old list.
    IndexDefs.Assign(t.IndexDefs);
    indexName = IndexDefs.GetItem(IndexDefs.IndexOfObjectId(id)).Name;
}

bool TTestCursor::HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                    const std::vector<std::string>& cases) {
    return table().IndexDefs.HasSuitableIndex(&names, &orders, &cases, FieldDefs, Session ? Session->SessionId : -1);
}

void TTestCursor::CopyFieldValue(std::int32_t fieldNo, bool visibleList, TQUVCursor& target,
                                 std::int32_t targetFieldNo) {
    TQUVVariant value;
    GetFieldAsVariant(value, fieldNo, !visibleList);
    target.SetFieldFromVariant(value, targetFieldNo, nullptr, false);
}

void TTestCursor::InitRecord(void* record, bool applyDefaults) {
    const std::int32_t bitmap = QUVNullBitmapSize(FieldDefs.GetCount());
    // The record starts with the null bitmap, and setting all its bits makes the fields null. Only
    // RecordSize bytes are written, so a record id behind them is untouched.
    std::memset(record, 0xFF, static_cast<std::size_t>(bitmap));
    std::memset(static_cast<std::uint8_t*>(record) + bitmap, 0, static_cast<std::size_t>(RecordSize - bitmap));
    if (applyDefaults && !TemporaryTable) table().FieldManager.ApplyDefaultValues(record);
}

// A record must pass the filter expression, the bound expression and the callback, in that order;
// the first refusal ends the test. An emptied slot never passes.
bool TTestCursor::Passes(std::int32_t slot) {
    const auto& stored = table().Records[static_cast<std::size_t>(slot)];
    if (!stored) return false;
    for (TQUVExpression* e : {FilterExpression.get(), BoundFilterExpression}) {
        if (!e) continue;
        e->SetRecordBuffer(stored->data(), 0);
        if (!e->GetBooleanValue()) return false;
    }
    if (!FilterCallback) return true;
    // The callback looks at the record through CurrentRecord, so a scratch copy is put there for
    // the call. This protects both the stored image and whatever the user has in the buffer.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(RecordBufferSize));
    std::memcpy(scratch.data(), stored->data(), stored->size());
    std::uint8_t* current = CurrentRecord;
    CurrentRecord = scratch.data();
    bool passes = false;
    try {
        passes = FilterCallback(*this);
    } catch (...) {
        // The pointer must be restored on this path too: the scratch memory is about to go, and
        // the destructor frees whatever CurrentRecord points to.
        CurrentRecord = current;
        throw;
    }
    CurrentRecord = current;
    return passes;
}

std::vector<std::int32_t> TTestCursor::Visible() {
    TTestTable& t = table();
    std::vector<std::int32_t> slots;
    for (std::int32_t s = 0; s < static_cast<std::int32_t>(t.Records.size()); ++s)
        if (Passes(s)) slots.push_back(s);
    // Without an active index, or with an id that is not in the list, the slots stay in ascending
    // order.
    const TQUVIndexDef* index = IndexId == -1 ? nullptr : static_cast<TQUVIndexDef*>(IndexDefs.GetByObjectId(IndexId));
    if (!index) return slots;
    auto value = [&](std::int32_t slot, std::int32_t field, TQUVVariant& v) {
        const auto& r = *t.Records[static_cast<std::size_t>(slot)];
        const TQUVFieldDef& f = FieldDefs.GetItem(field);
        if (!QUVGetNullBit(field, r.data())) v.SetAsBuffer(r.data() + f.MemoryOffset, f.MemoryDataSize, f.BaseType, true);
    };
    // The stable sort keeps records with equal keys in slot order, so repeated calls agree on
    // positions.
    std::stable_sort(slots.begin(), slots.end(), [&](std::int32_t a, std::int32_t b) {
        for (const TQUVIndexColumn& c : index->Columns) {
            const std::int32_t field = FieldDefs.IndexOfName(c.FieldName);
            if (field < 0) continue;
            TQUVVariant va, vb;
            value(a, field, va);
            value(b, field, vb);
            std::uint8_t order = va.Compare(vb, false, c.CaseInsensitive, false);
            if (order == QUVCompareEqual) continue;
            // For 3 against 5 the order is less: ascending gives true and puts 3 first, descending
            // gives false. Equal columns pass the decision to the next one, and full equality
            // returns false, as sorting requires.
            return (order == QUVCompareLess) != c.Descending;
        }
        return false;
    });
    return slots;
}

// The slot must hold a record and its number must fit in 16 bits. Loading also ends the
// before-first or after-last state.
void TTestCursor::Read(std::int32_t slot) {
    if (!CurrentRecord) throw std::logic_error("the test cursor has no current record buffer");
    const auto& r = *table().Records[static_cast<std::size_t>(slot)];
    std::memcpy(CurrentRecord, r.data(), r.size());
    RecordId = {0, static_cast<std::uint16_t>(slot)};
    RecordId.Store(CurrentRecord + RecordSize);
    Bof = false;
    Eof = false;
}

std::int64_t TTestCursor::GetRecordCount() { return static_cast<std::int64_t>(Visible().size()); }

std::uint8_t TTestCursor::GetRecord(std::uint8_t mode) {
    TTestTable& t = table();
    // With no stored record at all the answer is after-last in any mode, even when reading the
    // current record.
    if (std::none_of(t.Records.begin(), t.Records.end(), [](const auto& r) { return r.has_value(); }))
        return QUVRecordAfterLast;
    if (mode == QUVNavigateCurrent) {
        // A deleted or newly filtered-out record is reported as missing. Otherwise it is read
        // again, which picks up changes made through another cursor.
        if (Bof || Eof || !Passes(RecordId.SlotNo)) return QUVRecordMissing;
        Read(RecordId.SlotNo);
        return QUVRecordFound;
    }
    const std::vector<std::int32_t> order = Visible();
    const auto n = static_cast<std::int64_t>(order.size());
    std::int64_t at = 0;
    // Before-first counts as position -1 and after-last as n, so one step inward lands on the
    // first or last record. If the filters hide everything, n is 0 and both directions end at a
    // boundary result.
    if (Bof) {
        at = -1;
    } else if (Eof) {
        at = n;
    } else {
        const auto it = std::find(order.begin(), order.end(), RecordId.SlotNo);
        if (it != order.end()) {
            at = it - order.begin();
        } else {
            // The current record left the set: in slot order go on from its slot.
            if (IndexId != -1) throw std::logic_error("the test cursor lost its place in index order");
            // With visible slots 0, 2 and 5 and a lost slot 3, after is 2. Next starts from 1 and
            // reaches slot 5; the other direction starts from 2 and reaches slot 2.
            const std::int64_t after = std::upper_bound(order.begin(), order.end(), RecordId.SlotNo) - order.begin();
            at = mode == QUVNavigateNext ? after - 1 : after;
        }
    }
    const std::int64_t next = mode == QUVNavigateNext ? at + 1 : at - 1;
    // The boundary results leave the position, Bof, Eof and the buffer unchanged.
    if (next >= n) return QUVRecordAfterLast;
    if (next < 0) return QUVRecordBeforeFirst;
    Read(order[static_cast<std::size_t>(next)]);
    return QUVRecordFound;
}

void TTestCursor::SetRecNo(std::int64_t recNo) {
    const std::vector<std::int32_t> order = Visible();
    if (order.empty()) return;
    // Record numbers start at 1 and are pulled into range: with four visible records, 0 selects
    // the first and 9 the last. Only the position moves; the buffer is filled by a later
    // GetRecord.
    const std::int64_t n = std::clamp<std::int64_t>(recNo, 1, static_cast<std::int64_t>(order.size()));
    RecordId = {0, static_cast<std::uint16_t>(order[static_cast<std::size_t>(n - 1)])};
    Bof = false;
    Eof = false;
}

std::int64_t TTestCursor::GetRecNo() {
    if (Bof || Eof) return -1;
    const std::vector<std::int32_t> order = Visible();
    const auto it = std::find(order.begin(), order.end(), RecordId.SlotNo);
    // Gives -1 when the current record is no longer visible, the same answer as before the first
    // or after the last record.
    return it == order.end() ? -1 : (it - order.begin()) + 1;
}

void TTestCursor::SetToBegin() {
    Bof = true;
    Eof = false;
}

void TTestCursor::SetToEnd() {
    Bof = false;
    Eof = true;
}

void TTestCursor::PostRecord(bool insert) {
    TTestTable& t = table();
    LastResult = 0;
    if (insert) {
        // Autoincrement values go into CurrentRecord before the copy is stored, so the table and
        // the caller's buffer agree.
        t.FieldManager.AssignAutoincValues(Session, CurrentRecord);
        RecordId = {0, static_cast<std::uint16_t>(t.Append(CurrentRecord))};
        return;
    }
    // A slot beyond the end throws, while an emptied slot sets LastResult to -6 and writes
    // nothing.
    auto& stored = t.Records.at(RecordId.SlotNo);
    if (!stored) {
        LastResult = -6;
        return;
    }
    t.FieldManager.AssignAutoincValues(Session, CurrentRecord);
    std::memcpy(stored->data(), CurrentRecord, stored->size());
}

void TTestCursor::DeleteRecord() {
    auto& stored = table().Records.at(RecordId.SlotNo);
    LastResult = stored ? 0 : -6;
    // The slot is emptied but kept, so other record ids stay valid and GetRecord can go on from
    // this place in slot order. A second delete reports -6.
    stored.reset();
}

void TTestCursor::SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                               const std::vector<std::string>& cases) {
    std::string indexName;
    bool created = false;
    // May add a temporary index to the table, and refreshes IndexDefs so that the name can be
    // selected next.
    GetIndexForFields(names, orders, cases, indexName, created);
    SetIndexName(indexName);
    SortFieldCount = static_cast<std::int32_t>(names.size());
    InvalidateFilterBitmap();
}

void TTestCursor::SetFilter(const std::string& text, bool, bool) {
    // The old filter goes first, so if the new text cannot be parsed the cursor is left without a
    // filter expression.
    FilterExpression.reset();
    FilterExpression = TTestServices::MakeFilter(*this, text);
    InvalidateFilterBitmap();
}

void TTestCursor::ClearFilter() {
    FilterExpression.reset();
    InvalidateFilterBitmap();
}

bool TTestCursor::Locate(const std::vector<std::string>&, const std::vector<rtl::Variant>&, bool, bool) {
    NotProvided("Locate");
}

bool TTestCursor::FindKeyInTable(std::uint8_t) { NotProvided("FindKeyInTable"); }

bool TTestCursor::LocateByComparison(const std::string&, std::int32_t, const TQUVVariant&) {
    NotProvided("LocateByComparison");
}

TQUVLocalBLOBStream* TTestCursor::OpenBlob(bool, bool, bool, std::uint8_t, std::int32_t) {
    NotProvided("OpenBlob");
}

void TTestCursor::CloseBlob(std::int32_t) { NotProvided("CloseBlob"); }

std::int64_t TTestCursor::GetLastAutoinc(std::int32_t fieldNo) {
    return table().FieldManager.GetSequenceLastValue(Session, fieldNo);
}

// Within a session transaction the batch calls change nothing. Outside one they only switch
// InBatch, and RollbackBatch does not undo any record.
void TTestCursor::BeginBatch() {
    if (!Session || !Session->InTransaction) InBatch = true;
}

void TTestCursor::CommitBatch() {
    if (!Session || !Session->InTransaction) InBatch = false;
}

void TTestCursor::RollbackBatch() {
    if (!Session || !Session->InTransaction) InBatch = false;
}

bool TTestCursor::CheckConstraints(bool) { NotProvided("CheckConstraints"); }

// The steps depend on each other: the name is needed to find the table, the bound table to work
// out the layout, and the layout to size the buffer. With no definitions passed, a missing table
// raises an error. The session must outlive the cursor.
std::unique_ptr<TTestCursor> OpenTestCursor(TQUVBaseSession& session, const std::string& tableName) {
    auto cursor = std::make_unique<TTestCursor>();
    cursor->Session = &session;
    cursor->TableName = tableName;
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    cursor->CurrentRecord = cursor->AllocRecordBuffer();
    return cursor;
}

// ---- helpers ---------------------------------------------------------------

TRecordBuilder::TRecordBuilder(const TQUVFieldDefs& fields)
    : fields_(fields), bytes_(static_cast<std::size_t>(fields.GetMemoryRecordSize()), 0) {
    // Fields start out null until Int or Text clears their bit. The field offsets must be
    // calculated beforehand, since they fix the size of the image.
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) QUVSetNullBit(true, i, bytes_.data());
}

TRecordBuilder& TRecordBuilder::Null(std::int32_t field) {
    QUVSetNullBit(true, field, bytes_.data());
    return *this;
}

TRecordBuilder& TRecordBuilder::Int(std::int32_t field, std::int32_t value) {
    const TQUVFieldDef& f = fields_.GetItem(field);
    const std::int64_t wide = value;
    // Widening first carries the sign into 8-byte fields, so -1 fills all eight bytes. Narrower
    // fields take the leading bytes, which are the low ones on a little-endian machine: 5 in two
    // bytes is 05 00.
    std::memcpy(bytes_.data() + f.MemoryOffset, &wide, static_cast<std::size_t>(std::min(f.MemoryDataSize, 8)));
    QUVSetNullBit(false, field, bytes_.data());
    return *this;
}

TRecordBuilder& TRecordBuilder::Text(std::int32_t field, const std::string& value) {
    const TQUVFieldDef& f = fields_.GetItem(field);
    // One byte is kept for the closing zero, so a field of 11 bytes takes at most 10.
    if (static_cast<std::int32_t>(value.size()) >= f.MemoryDataSize) throw std::invalid_argument("text too long");
    // Clearing the whole field removes what a longer earlier text left behind.
    std::memset(bytes_.data() + f.MemoryOffset, 0, static_cast<std::size_t>(f.MemoryDataSize));
    std::memcpy(bytes_.data() + f.MemoryOffset, value.data(), value.size());
    QUVSetNullBit(false, field, bytes_.data());
    return *this;
}

void DefineFields(TQUVFieldDefs& fields,
                  const std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>>& columns) {
    fields.Clear();
    for (const auto& [name, type, size] : columns) {
        TQUVFieldDef& f = fields.AddFieldDef();
        f.Name = name;
        // The count already includes the new field, so ids run from 1 and Define has no need to
        // assign them.
        f.ObjectId = fields.GetCount();
        f.SetDataType(type, size);
    }
    // Offsets depend on the types and sizes of the fields, so they are calculated after the last
    // one is added.
    fields.CalculateFieldOffsets();
}
