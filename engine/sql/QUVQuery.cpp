// The query component: its text and parameters, preparing, running and
// showing the result of its last statement, and the detail link.
#include "QUVQuery.h"

#include "DBConsts.h"
#include "DBError.h"
#include "QUVCursor.h"
#include "QUVDatabase.h"
#include "QUVExcept.h"
#include "QUVLocalEngine.h"
#include "QUVSQLProcessor.h"
#include "QUVTypes.h"

// ---- the SQL lines -------------------------------------------------------------------------

std::string TQUVSQLStrings::Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

void TQUVSQLStrings::SetText(std::string_view text) {
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines_.emplace_back(text.substr(start, end - start));
        // A "\r\n" pair counts as one break, so "a\r\nb" gives two lines, while "a\n\nb" gives
        // three with an empty one in the middle. A break that closes the text adds no empty line,
        // since start then equals the size and the loop ends.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    Changed();
}

void TQUVSQLStrings::Add(std::string_view line) {
    lines_.emplace_back(line);
    Changed();
}

void TQUVSQLStrings::Clear() {
    lines_.clear();
    Changed();
}

void TQUVSQLStrings::EndUpdate() {
    // Pairs may nest: the count has to come back to 0 before the change is told, and a call
    // without its BeginUpdate does nothing. The flag is cleared first, so a handler that opens an
    // update of its own starts without an old change.
    if (updating_ > 0 && --updating_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        Changed();
    }
}

void TQUVSQLStrings::Changed() {
    if (updating_ > 0) {
        changedWhileUpdating_ = true;
        return;
    }
    if (OnChange) OnChange();
}

// ---- the detail link -----------------------------------------------------------------------

db::TDataSet* TQUVQueryDataLink::GetDetailDataSet() { return &query_; }

void TQUVQueryDataLink::ActiveChanged() {
    // RefreshParams looks at the master itself: when the master has just closed, nothing is
    // reopened and the query keeps the rows it shows.
    if (query_.Active()) query_.RefreshParams();
}

void TQUVQueryDataLink::RecordChanged(db::TField* field) {
    if (!field && query_.Active()) query_.RefreshParams();
}

void TQUVQueryDataLink::CheckBrowseMode() {
    if (query_.Active()) query_.CheckBrowseMode();
}

// ---- construction ---------------------------------------------------------------------------

TQUVQuery::TQUVQuery(db::TComponent* owner)
    : TQUVDataSet(owner), dataLink_(std::make_unique<TQUVQueryDataLink>(*this)) {
    sql_.OnChange = [this] { QueryChanged(); };
}

TQUVQuery::~TQUVQuery() {
    try {
        // Closing has to come while the processor still exists, because the borrowed result cursor
        // belongs to it.
        Disconnect();
    } catch (const std::exception&) {
        // The query goes whatever closing reported.
    }
    // The handler captures this query, so it is taken off before the members go.
    sql_.OnChange = nullptr;
    processor_.reset();
}

void TQUVQuery::SetDataSource(db::TDataSource* source) {
    if (source && source->IsLinkedTo(this)) db::DatabaseError(db::SCircularDataLink, this);
    // Nor may the source show a dataset that takes its data from this query,
    // directly or further down: each would reopen the other without end.
    std::int32_t depth = 0;
    // The depth limit ends the walk when the sources further up form a ring that this query is not
    // part of.
    for (const db::TDataSource* up = source; up && up->DataSet() && depth < 1000; ++depth) {
        if (up->DataSet() == this) db::DatabaseError(db::SCircularDataLink, this);
        up = up->DataSet()->GetDataSource();
    }
    dataLink_->SetDataSource(source);
}

void TQUVQuery::SetSQLText(const std::string& text) {
    if (text == sql_.Text()) return;
    sql_.SetText(text);
}

void TQUVQuery::SetParams(const db::TParams& value) { params_.AssignValues(value); }

void TQUVQuery::QueryChanged() {
    // The processor holds the old text, so the result and the processor go before the new text is
    // parsed.
    Disconnect();
    const std::string text = sql_.Text();
    if (!ParamCheck) {
        parsedText_ = text;
    } else {
        // The parser passes over markers inside quotes of both kinds, so a
        // colon between double quotes makes no parameter.
        db::TParams fresh;
        // The new list is built apart from params_, takes over the old values by name, and
        // replaces params_ last. Parameters whose names left the text disappear with the old list.
        parsedText_ = fresh.ParseSQL(text, true);
        fresh.AssignValues(params_);
        params_.Assign(fresh);
    }
    DataEvent(db::dePropertyChange, 0);
}

// ---- preparing ------------------------------------------------------------------------------

void TQUVQuery::Prepare() {
    SetUsageFlag(QUVUsagePrepared, true);
    try {
        SetPrepared(true);
    } catch (...) {
        SetUsageFlag(QUVUsagePrepared, false);
        throw;
    }
}

void TQUVQuery::Unprepare() {
    // Unpreparing comes first: when the flag is then cleared as the last one, SetUsageFlag finds
    // the query unprepared already and its own SetPrepared(false) does nothing.
    SetPrepared(false);
    SetUsageFlag(QUVUsagePrepared, false);
}

void TQUVQuery::SetPrepared(bool value) {
    if (Active()) {
        if (value) QUVRaiseSQLError(QUVErrQueryPrepareOpen);
        // The result belongs to the processor that goes now.
        Close();
    }
    // Asking for the state already held is harmless, which lets Execute ask before every run
    // without building a new processor.
    if (value == prepared_) return;
    if (value) {
        rowsAffected_ = -1;
        noResultCursor_ = true;
        const std::string text = sql_.Text();
        // The line breaks count here: one empty line is "\n", a single character, and is refused,
        // while a line of one character makes two and passes.
        if (text.size() < 2) QUVRaiseSQLError(QUVErrQueryShortSQL);
        // The processor is set up in a local and moved over last, so an error on the way leaves
        // the query unprepared and without a half-set processor.
        auto processor = std::make_unique<TQUVLocalSQLProcessor>(this);
        processor->RequestLive = RequestLive;
        processor->InMemory = InMemory();
        processor->SingleStatement = SingleStatement;
        processor->SetSQLText(text);
        processor_ = std::move(processor);
    } else {
        // The count is kept when the last run left no result cursor. After a run that gave one,
        // rowsAffected_ stays at the -1 set on preparing.
        if (noResultCursor_ && processor_) rowsAffected_ = static_cast<std::int32_t>(processor_->RowsAffected);
        processor_.reset();
    }
    prepared_ = value;
}

std::int32_t TQUVQuery::RowsAffected() const {
    if (prepared_ && processor_ && processor_->Lexer) return static_cast<std::int32_t>(processor_->RowsAffected);
    return rowsAffected_;
}

void TQUVQuery::SetUsageFlag(int flag, bool on) {
    // The whole set is compared with this one bit. With flag 1 alone the set is 2, equal to 1 <<
    // 1, and the query is unprepared; with flags 1 and 2 it is 6, and clearing either keeps the
    // processor for the other.
    if (!on && HasUsageFlag(flag) && UsageFlags() == static_cast<std::uint16_t>(1u << flag)) SetPrepared(false);
    TQUVDataSet::SetUsageFlag(flag, on);
}

void TQUVQuery::Disconnect() {
    Close();
    Unprepare();
    TQUVDataSet::Disconnect();
}

// ---- running ----------------------------------------------------------------------------------

void TQUVQuery::ExecSQL() {
    CheckInactive();
    SetUsageFlag(QUVUsageExecSQL, true);
    try {
        Execute(false);
    } catch (...) {
        SetUsageFlag(QUVUsageExecSQL, false);
        throw;
    }
    // If Prepare was not called, dropping this flag can be what unprepares the query, so the next
    // ExecSQL builds its processor again; RowsAffected then answers from the saved count.
    SetUsageFlag(QUVUsageExecSQL, false);
}

TQUVCursor* TQUVQuery::Execute(bool open) {
    if (sql_.Count() == 0) QUVRaiseSQLError(QUVErrQueryNoSQL);
    SetPrepared(true);
    // The master's values go into params_ before RunStatements copies them to the processor; the
    // other way round the run would use those of the previous record.
    if (DataSource()) SetParamsFromDataSource();
    TQUVCursor* cursor = RunStatements(open);
    noResultCursor_ = cursor == nullptr;
    return cursor;
}

void TQUVQuery::CopyParamsToProcessor() {
    TQUVSQLParams& target = processor_->Params;
    // A list of the same length, as every run of a prepared query has, is
    // filled again in place.
    if (target.Count() != params_.Count()) {
        target.ClearParams();
        for (int i = 0; i < params_.Count(); ++i) target.AddParam();
    }
    for (int i = 0; i < params_.Count(); ++i) {
        const db::TParam& param = params_[i];
        TQUVSQLParam& value = target.GetItem(i);
        if (value.Name() != param.Name) target.SetName(i, param.Name);
        // Null of the engine type the platform type maps to (untyped for an
        // untyped parameter), kept when the parameter is Null. A value of that
        // type from the last run is set over in place: every setter below
        // clears a value it cannot reuse, keeping its type, as this does.
        const QUVBaseDataType type = param.DataType == db::ftUnknown
                                         ? bdtUnknown
                                         : QUVAdvancedToBaseType(QUVFieldTypeToAdvancedType(param.DataType));
        const bool nullParam = param.DataType == db::ftUnknown || param.IsNull();
        // A value is left standing just when old and new are both non-null and of one type, so
        // repeated runs with, say, integers skip the clearing.
        if (nullParam || value.IsNull() || value.DataType() != type) value.Clear(type);
        if (nullParam) continue;
        switch (param.DataType) {
        case db::ftTime: value.SetAsTime(param.AsDateTime()); break;
        case db::ftBlob:
        case db::ftGraphic:
        case db::ftBytes:
        case db::ftVarBytes: {
            const std::string bytes = param.AsString();
            value.Clear(bdtUnknown);
            value.SetAsBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), bdtBlob, true);
            break;
        }
        case db::ftMemo:
        case db::ftFmtMemo: {
            // A memo value is its text with the closing zero, as a MEMO
            // column gives it; no conversion produces one.
            const std::string text = param.AsString();
            value.Clear(bdtUnknown);
            // The size includes the closing zero: "abc" is passed as 4 bytes.
            value.SetAsBuffer(text.c_str(), static_cast<std::int32_t>(text.size() + 1), bdtMemo, true);
            break;
        }
        default: value.SetAsVariant(param.Value()); break;
        }
    }
}

TQUVCursor* TQUVQuery::RunStatements(bool open) {
    if (params_.Count() > 0) CopyParamsToProcessor();
    if (!open) {
        processor_->ExecuteQuery();
        return nullptr;
    }
    TQUVCursor* cursor = processor_->ExecuteScript();
    if (cursor) {
        // The cursor stays the processor's own; the dataset just borrows it, so the processor must
        // outlive the open result.
        borrowedCursor_ = cursor;
        ReadOnly = processor_->ResultReadOnly || (Database() && Database()->ReadOnly);
    }
    return cursor;
}

std::unique_ptr<TQUVCursor> TQUVQuery::CreateCursor() {
    TQUVDatabase* database = Database();
    const bool silent = database && database->SilentMode;
    if (database) database->SilentMode = true;
    try {
        // A cursor already borrowed is shown as it is, without running the text again. Both ways
        // out put back the SilentMode found on entry.
        if (!borrowedCursor_) Execute(true);
    } catch (...) {
        if (database) database->SilentMode = silent;
        throw;
    }
    if (database) database->SilentMode = silent;
    if (borrowedCursor_) lentRecord_ = borrowedCursor_->CurrentRecord;
    return nullptr;
}

void TQUVQuery::DestroyCursor() {
    if (TQUVCursor* cursor = Cursor(); cursor && cursor == borrowedCursor_) {
        // The cursor lives on in the processor after the dataset lets go, so its own record buffer
        // and an empty owner are put back before the base class drops the loan.
        cursor->CurrentRecord = lentRecord_;
        if (auto* local = dynamic_cast<TQUVLocalCursor*>(cursor)) local->OwnerDataSet = nullptr;
    }
    lentRecord_ = nullptr;
    TQUVDataSet::DestroyCursor();
}

void TQUVQuery::InternalRefresh() {
    if (!Active()) return;
    if (!ReadOnly) {
        TQUVDataSet::InternalRefresh();
        return;
    }
    Close();
    Open();
}

// ---- detail queries ------------------------------------------------------------------------------

void TQUVQuery::SetParamsFromDataSource() {
    db::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    master->FieldDefs().Update();
    for (int i = 0; i < params_.Count(); ++i) {
        db::TParam& param = params_[i];
        // A bound parameter carries a value set for it and is not overwritten by the master's.
        if (param.Bound) continue;
        param.AssignField(master->FieldByName(param.Name));
        // Put back to unbound after the assignment, or the test above would pass over the
        // parameter at the next master record and the detail would stay on the old one.
        param.Bound = false;
        if (param.IsNull()) param.DataType = db::ftInteger;
    }
}

void TQUVQuery::RefreshParams() {
    DisableControls();
    try {
        db::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
        // With the master closed or in key state the query stays as it is. Where it does reopen,
        // Open runs the text through Execute, which reads the master's current values.
        if (master && master->Active() && master->State() != db::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TQUVQuery::GetDetailLinkFields(std::vector<db::TField*>& masterFields, std::vector<db::TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    db::TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!master) return;
    for (int i = 0; i < params_.Count(); ++i) {
        db::TField* field = master->FindField(params_[i].Name);
        if (!field) continue;
        masterFields.push_back(field);
        // The two lists can differ in length. With parameters A and B both in the master and just
        // B in this query, masterFields holds A and B and detailFields holds B, so the entries
        // cannot be paired by index.
        if (db::TField* own = FindField(params_[i].Name)) detailFields.push_back(own);
    }
}
