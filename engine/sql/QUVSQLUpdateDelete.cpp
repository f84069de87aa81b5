// UPDATE and DELETE: the rows of a live SELECT over the target, changed
// through a table component on the same table.
#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "Fields.h"
#include "QUVDatabase.h"
#include "QUVExcept.h"
#include "QUVRecordManager.h"
#include "QUVSQLStatements.h"
#include "QUVTable.h"
#include "QUVTableLockManager.h"
#include "Clock.h"
#include "QUVLocalEngine.h"
#include "QUVTableLockWaits.h"
#include "Retry.h"
#include "RtlExcept.h"

namespace {

// An UPDATE batch that failed on a lock is tried again from its first row.
constexpr std::int32_t UpdateAttempts = 15;
constexpr std::int32_t UpdateRetryPauseMs = 100;

// Only a lock another connection holds can be free at the next attempt;
// every other failure would fail again the same way.
bool IsLockedError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EQUVException& e) {
        return e.Kind() == TQUVErrorKind::Locked;
    } catch (const EQUVEngineError& e) {
        return e.ErrorCode == QUVCursorResultRecordLocked || e.ErrorCode == QUVCursorResultTableLocked;
    } catch (...) {
        return false;
    }
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

TToken MakeToken(TTokenType kind, std::string text, std::int16_t keywordId, const TToken& at) {
    TToken token;
    token.Kind = kind;
    token.Text = std::move(text);
    token.KeywordId = keywordId;
    token.Line = at.Line;
    token.Column = at.Column;
    return token;
}

// The record the source's cursor stands on, as the table component's
// bookmark: its record id, a byte, its identity (`identity`, of the source's
// table). A record replaced in its slot before the change is refused there.
std::vector<std::uint8_t> CurrentBookmark(TQUVAOTableCursor& source, const TQUVRecordIdentity& identity) {
    constexpr std::int32_t head = TQUVRecordId::StoredSize + 1;
    std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(head + identity.Size()), 0);
    TQUVLocalCursor& cursor = source.Cursor();
    cursor.RecordId.Store(bookmark.data());
    identity.Write(cursor.CurrentRecord, bookmark.data() + head);
    return bookmark;
}

} // namespace

void QUVInBatch(TQUVCursor& cursor, const std::function<void()>& work) {
    cursor.BeginBatch();
    try {
        work();
        cursor.CommitBatch();
    } catch (...) {
        try {
            cursor.RollbackBatch();
        } catch (const std::exception&) {
            // The batch's own failure is the one to report.
        }
        throw;
    }
}

// ---- the common part ---------------------------------------------------------------------------

TQUVSQLModifyRows::~TQUVSQLModifyRows() = default;

TQUVAOTableCursor& TQUVSQLModifyRows::FindRows(TQUVQuery* query, bool wantResult) {
    bool readOnly = false;
    SourceSelect->Execute(query, wantResult, nullptr, nullptr, readOnly, true);
    TQUVAOTableCursor* source = SourceSelect->GetResultDataSet();
    if (!source || !dynamic_cast<TQUVAOTable*>(SourceSelect->RootOperator.get()) || source->IsTemporaryResult())
        QUVRaiseSQLError(QUVErrModifyNotLive,
                         {SourceSelect->FromList.empty() ? std::string() : SourceSelect->FromList[0]->TableName});
    return *source;
}

std::unique_ptr<TQUVTable> TQUVSQLModifyRows::OpenEditor(TQUVAOTableCursor& source) const {
    std::unique_ptr<TQUVTable> editor = QUVNewTable(source);
    editor->Open();
    return editor;
}

TQUVSQLModifyRows::TTableDataHold::TTableDataHold(TQUVCursor& cursor) : cursor_(cursor) { cursor_.LockTableData(); }

TQUVSQLModifyRows::TTableDataHold::~TTableDataHold() { cursor_.UnlockTableData(); }

void TQUVSQLModifyRows::TWriteLock::Take(TQUVCursor& cursor) {
    const auto pause = [] { return QUVStatementWriteLockWait.DelayMs; };
    const auto sleep = [&cursor](std::int32_t ms) {
        cursor.UnlockTableData();
        rtl::Sleep(ms);
        cursor.LockTableData();
    };
    if (!rtl::Retry(QUVStatementWriteLockWait.Tries, pause, sleep,
                    [&cursor] { return cursor.LockTable(QUVLockWrite, QUVLockOneTry); }))
        QUVRaiseSQLError(QUVErrUpdateTableLocked);
    Cursor = &cursor;
    HasTransactionLock = cursor.LockTable(QUVLockTransaction, QUVLockOneTry);
}

void TQUVSQLModifyRows::WriteRows(TQUVTable& editor, TQUVCursor& source, const std::function<void()>& work,
                                  std::int32_t attempts) {
    if (editor.Database()->InTransaction()) {
        work();
        return;
    }
    for (std::int32_t attempt = 1;; ++attempt) {
        TWriteLock lock;
        lock.Take(source);
        try {
            QUVInBatch(*editor.Cursor(), work);
            lock.Release();
            return;
        } catch (...) {
            RowsAffected = 0;
            try {
                lock.Release();
            } catch (const std::exception&) {
                // The change's failure is the one to report.
            }
            if (attempt == attempts || !IsLockedError(std::current_exception())) throw;
        }
        rtl::Sleep(UpdateRetryPauseMs);
    }
}

void TQUVSQLModifyRows::TWriteLock::Release() {
    if (!Cursor) return;
    TQUVCursor& cursor = *std::exchange(Cursor, nullptr);
    if (std::exchange(HasTransactionLock, false)) cursor.UnlockTable(QUVLockTransaction, false);
    cursor.UnlockTable(QUVLockWrite, false);
}

// ---- UPDATE -------------------------------------------------------------------------------------

TQUVSQLUpdate::~TQUVSQLUpdate() {
    // The statements read the tokens of the lexer: they go first.
    SourceSelect.reset();
    SetValues.clear();
    RowValue.reset();
}

void TQUVSQLUpdate::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrUpdateBlank);
    ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrUpdateTable);
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    if (!QUVTokenIsWord(Token, "SET")) RaiseExpected(QUVErrUpdateSet, "SET");
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    const auto readColumn = [this] {
        std::string column = Token.Text;
        TToken next;
        if (SameName(column, TableName) && Lexer.LookAheadToken(next) && next.Kind == tktDot) {
            NextToken();
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            column = Token.Text;
        }
        Columns.push_back(column);
    };
    if (IsKind(tktLeftParenthesis)) {
        RowForm = true;
        for (;;) {
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            readColumn();
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            if (IsKind(tktRightParenthesis)) break;
            if (!IsKind(tktComma)) RaiseExpected(QUVErrUpdateRowClose, ")");
        }
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
        if (Token.Text != "=") RaiseExpected(QUVErrUpdateRowEquals, "=");
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
        RowValue = NewExpression();
        RowValue->ParseRowValue(Query, Lexer);
        PeekToken();
    } else {
        for (;;) {
            readColumn();
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            if (Token.Text != "=" || !IsKind(tktString)) RaiseExpected(QUVErrUpdateEquals, "=");
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            SetValues.push_back(QUVParseValue(*this, QUVErrInsertValue));
            if (AtEnd() || IsKeyword(QUVKeywordWhere)) break;
            if (!IsKind(tktComma)) RaiseExpected(QUVErrUpdateComma, ",");
            if (!NextToken()) RaiseAt(QUVErrUpdateEndAfterComma);
        }
    }

    // The rows: SELECT * FROM [MEMORY] ["database" .] table [alias] [PASSWORD "p"] [WHERE ...].
    SourceLexer = std::make_unique<TQUVLexer>(std::string(), nullptr);
    SourceLexer->AppendCommand();
    const TToken at = Token;
    const auto add = [&](TTokenType kind, std::string text, std::int16_t keywordId = QUVNoKeywordId) {
        SourceLexer->AppendToken(MakeToken(kind, std::move(text), keywordId, at));
    };
    add(tktReservedWord, "select", QUVKeywordSelect);
    add(tktString, "*");
    add(tktReservedWord, "from", QUVKeywordFrom);
    if (InMemory) add(tktReservedWord, "MEMORY", QUVKeywordMemory);
    if (!DatabaseName.empty()) {
        add(tktQuotedString, DatabaseName);
        add(tktDot, ".");
    }
    add(tktBracketedString, TableName);
    if (!Alias.empty()) add(tktBracketedString, Alias);
    if (!Password.empty()) {
        add(tktReservedWord, "PASSWORD", QUVKeywordPassword);
        add(tktQuotedString, Password);
    }
    // The WHERE moves into the new command; anything else after the SET
    // list is left for the processor to refuse.
    if (IsKeyword(QUVKeywordWhere)) {
        do {
            SourceLexer->AppendToken(Token);
        } while (NextToken());
    }
    SourceLexer->SetTokenIndex(0);
    SourceSelect = QUVParseStatement<TQUVSQLSelect>(*SourceLexer, Query);
    TToken left;
    if (SourceLexer->PeekToken(left))
        QUVRaiseSQLError(QUVErrEndOfCommandExpected,
                         {left.Text, static_cast<std::int32_t>(left.Line), static_cast<std::int32_t>(left.Column)});
}

void TQUVSQLUpdate::Execute(TQUVQuery* query, bool wantResult, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    TQUVAOTableCursor& source = FindRows(query, wantResult);

    // Every new value is computed from the row as it was, before any row
    // changes: a changed row that moves within the source's order is
    // neither missed nor changed twice.
    struct TChange {
        std::vector<std::uint8_t> Bookmark;
        std::vector<std::unique_ptr<TQUVVariant>> Values;
    };
    std::vector<TChange> changes;
    for (auto& value : SetValues) value->BindToCursor(&source.Cursor(), nullptr, nullptr);
    if (RowValue) RowValue->BindToCursor(&source.Cursor(), nullptr, &source.Cursor());
    const TQUVRecordIdentity identity(source.Cursor());
    for (source.First(); !source.Eof(); source.Next()) {
        TChange& change = changes.emplace_back();
        change.Bookmark = CurrentBookmark(source, identity);
        if (RowValue) RowValue->Reset();
        for (std::size_t i = 0; i < Columns.size(); ++i) {
            const TQUVVariant* value = RowForm ? RowValue->GetSubqueryValue(static_cast<std::int32_t>(i))
                                               : SetValues.at(i)->GetValue(true);
            auto copy = std::make_unique<TQUVVariant>();
            if (value) copy->Assign(*value, true);
            change.Values.push_back(std::move(copy));
        }
    }

    std::unique_ptr<TQUVTable> editor = OpenEditor(source);
    std::optional<TTableDataHold> hold(std::in_place, source.Cursor());
    const auto update = [&] {
        RowsAffected = 0;
        for (const TChange& change : changes) {
            editor->GotoBookmark(change.Bookmark);
            QUVPostRow(*editor, false, [&] {
                for (std::size_t i = 0; i < Columns.size(); ++i)
                    QUVAssignVariantToField(change.Values[i].get(), editor->FieldByName(Columns[i]));
            });
            ++RowsAffected;
        }
    };
    WriteRows(*editor, source.Cursor(), update, UpdateAttempts);
    hold.reset();
    editor.reset();
    SourceSelect->FreeRootOperator();
}

// ---- DELETE -------------------------------------------------------------------------------------

void TQUVSQLDelete::Parse() {
    PeekToken();
    const TToken deleteToken = Token;
    TToken next;
    if (!Lexer.LookAheadToken(next)) RaiseAt(QUVErrDeleteAtEnd);
    // DELETE FROM t WHERE c is read as SELECT * FROM t WHERE c, from a copy
    // of the tokens: the command's own stay as they were cut, for the next
    // run of the text.
    const std::int32_t start = Lexer.GetTokenIndex();
    const TSQLCommand& command = Lexer.Commands.at(static_cast<std::size_t>(Lexer.CurrentCommand));
    SourceLexer = std::make_unique<TQUVLexer>(std::string(), Lexer.Params);
    SourceLexer->AppendCommand();
    SourceLexer->AppendToken(MakeToken(tktReservedWord, "select", QUVKeywordSelect, deleteToken));
    SourceLexer->AppendToken(MakeToken(tktString, "*", QUVNoKeywordId, deleteToken));
    for (std::int32_t i = start + 1; i < command.Count(); ++i)
        SourceLexer->AppendToken(command.Tokens[static_cast<std::size_t>(i)]);
    SourceLexer->SetTokenIndex(0);
    SourceSelect = QUVParseStatement<TQUVSQLSelect>(*SourceLexer, Query);
    // The command goes on where the SELECT stopped, less the "*" put in.
    Lexer.SetTokenIndex(start + SourceLexer->GetTokenIndex() - 1);
}

TQUVSQLDelete::~TQUVSQLDelete() {
    // The statement reads the tokens of the lexer: it goes first.
    SourceSelect.reset();
}

void TQUVSQLDelete::Execute(TQUVQuery* query, bool wantResult, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    TQUVAOTableCursor& source = FindRows(query, wantResult);
    std::vector<std::vector<std::uint8_t>> rows;
    const TQUVRecordIdentity identity(source.Cursor());
    for (source.First(); !source.Eof(); source.Next()) rows.push_back(CurrentBookmark(source, identity));

    std::unique_ptr<TQUVTable> editor = OpenEditor(source);
    std::optional<TTableDataHold> hold(std::in_place, source.Cursor());
    const auto remove = [&] {
        for (const auto& bookmark : rows) {
            editor->GotoBookmark(bookmark);
            editor->Delete();
            ++RowsAffected;
        }
    };
    WriteRows(*editor, source.Cursor(), remove, 1);
    hold.reset();
    editor.reset();
    SourceSelect->FreeRootOperator();
}
