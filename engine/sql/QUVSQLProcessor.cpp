// The processor: running a script statement by statement and choosing the
// statement class by a command's first words.
#include "QUVSQLProcessor.h"

#include <cstring>

#include "QUVCursor.h"
#include "QUVDatabase.h"
#include "QUVExprParser.h"
#include "QUVQuery.h"
#include "QUVSQLStatements.h"
#include "QUVTable.h"
#include "QUVExcept.h"
#include "RtlExcept.h"

namespace {

[[noreturn]] void RaiseAtToken(const TQUVSQLError& error, const TToken& token, bool withText) {
    const auto line = static_cast<std::int32_t>(token.Line);
    const auto column = static_cast<std::int32_t>(token.Column);
    if (withText) QUVRaiseSQLError(error, {token.Text, line, column});
    QUVRaiseSQLError(error, {line, column});
}

// What CREATE, DROP and ALTER raise when the object word is missing or unknown.
struct TObjectWordErrors {
    std::int16_t Keyword;
    const TQUVSQLError& Unknown;
    const TQUVSQLError& AtEnd;
};

const TObjectWordErrors ObjectWordErrors[] = {
    {QUVKeywordCreate, QUVErrCreateObjectKeyword, QUVErrCreateAtEnd},
    {QUVKeywordDrop, QUVErrDropObjectKeyword, QUVErrDropAtEnd},
    {QUVKeywordAlter, QUVErrAlterObjectKeyword, QUVErrAlterAtEnd},
};

// The same type, Null state and bytes.
bool SameValue(const TQUVVariant& a, const TQUVVariant& b) {
    if (a.DataType() != b.DataType() || a.IsNull() != b.IsNull()) return false;
    if (a.IsNull()) return true;
    return a.DataSize() == b.DataSize() && std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.DataSize())) == 0;
}

} // namespace

TQUVStatementFactory TQUVSQLProcessor::ChooseStatement(TQUVLexer& lexer, const TToken& first) {
    const std::vector<TQUVStatementKind>& kinds = QUVStatementKinds();
    bool known = false;
    for (const TQUVStatementKind& kind : kinds) known = known || kind.FirstKeyword == first.KeywordId;
    if (!known) RaiseAtToken(QUVErrStatementKeyword, first, true);
    for (const TObjectWordErrors& object : ObjectWordErrors) {
        if (first.KeywordId != object.Keyword) continue;
        TToken word = first;
        if (!lexer.GetNextToken(word)) RaiseAtToken(object.AtEnd, word, false);
        for (const TQUVStatementKind& kind : kinds)
            if (kind.FirstKeyword == first.KeywordId && IsReservedWordToken(word, kind.SecondKeyword)) {
                if (!kind.Factory) RaiseAtToken(QUVErrStatementKeyword, first, true);
                return kind.Factory;
            }
        RaiseAtToken(object.Unknown, word, true);
    }
    if (first.KeywordId == QUVKeywordRename) {
        TToken word = first;
        if (!lexer.GetNextToken(word)) RaiseAtToken(QUVErrRenameAtEnd, word, false);
        if (IsReservedWordToken(word, QUVKeywordTable)) lexer.GetNextToken(word);
    }
    for (const TQUVStatementKind& kind : kinds)
        if (kind.FirstKeyword == first.KeywordId && kind.Factory) return kind.Factory;
    RaiseAtToken(QUVErrStatementKeyword, first, true);
}

TQUVSQLProcessor::TQUVSQLProcessor(TQUVQuery* query) : Query(query) {}

TQUVSQLProcessor::~TQUVSQLProcessor() {
    // The statement reads the lexer's tokens: it goes first.
    command_.reset();
    Lexer.reset();
    TakeKeptTarget();
}

std::unique_ptr<TQUVKeptTarget> TQUVSQLProcessor::TakeKeptTarget() {
    if (KeptIn) KeptIn->ForgetKeptTarget(this);
    KeptIn = nullptr;
    return std::move(KeptTarget);
}

void TQUVSQLProcessor::KeepTarget(std::unique_ptr<TQUVKeptTarget> target, TQUVDatabase& database) {
    TakeKeptTarget();
    KeptTarget = std::move(target);
    KeptIn = &database;
    database.KeepTarget(this, [this] {
        KeptIn = nullptr;
        KeptTarget.reset();
    });
}

bool TQUVSQLProcessor::ParseNextCommand(TQUVLexer& lexer) {
    if (lexer.CommandCount() == 0) QUVRaiseSQLError(QUVErrScriptBlank);
    if (!lexer.NextCommand()) return false;
    // One statement at a time: an earlier result goes now.
    command_.reset();
    TToken token;
    if (!lexer.PeekToken(token)) QUVRaiseSQLError(QUVErrCommandBlank);
    TQUVStatementFactory factory = nullptr;
    if (token.Kind == tktLeftParenthesis || IsReservedWordToken(token, QUVKeywordSelect))
        factory = &QUVStatementFactory<TQUVSQLUnion>;
    else if (token.Kind == tktReservedWord)
        factory = ChooseStatement(lexer, token);
    else
        RaiseAtToken(QUVErrStatementToken, token, true);
    command_ = factory(lexer, Query);
    ++commandsBuilt_;
    // Whatever follows a complete statement is refused, for every kind: an
    // UPDATE or DELETE whose condition stopped early must not run.
    if (lexer.PeekToken(token)) RaiseAtToken(QUVErrEndOfCommandExpected, token, true);
    return true;
}

bool TQUVSQLProcessor::RebindParsed() {
    const std::vector<TQUVLexer::TParameterMarker>& markers = Lexer->ParameterMarkers;
    if (Lexer->CommandCount() != 1 || markers.size() != commandValues_.size()) return false;
    // The parameters each marker found stand while the list's stamp does.
    const std::uint64_t stamp = Lexer->Params ? Lexer->Params->Stamp() : 0;
    const bool found = stamp != 0 && stamp == paramsStamp_;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        TMarkerValue& before = commandValues_[i];
        if (!found) before.Param = Lexer->ParameterValue(markers[i]);
        // A missing value is raised by the lexer, in the order of the text.
        const TQUVVariant* now = before.Param;
        if (!now) return false;
        if (!before.Constant) {
            if (SameValue(*now, *before.Value)) continue;
            return false;
        }
        // A statement refused here is parsed again: what was put in before does not matter.
        if (now->DataType() != before.Type || now->IsNull() != before.Null) return false;
        if (!SameValue(*now, before.Constant->Result)) QUVSetParameterConstant(*before.Constant, *now);
    }
    paramsStamp_ = stamp;
    return true;
}

void TQUVSQLProcessor::NoteCommandValues() {
    commandValues_.clear();
    for (const TQUVLexer::TParameterMarker& marker : Lexer->ParameterMarkers) {
        const std::shared_ptr<const TQUVVariant>& value =
            Lexer->Commands.front().Tokens[static_cast<std::size_t>(marker.Token)].Value;
        TQUVExprNodeConst* constant = command_->ParameterValueNode(marker.Token);
        commandValues_.push_back(
            {value->DataType(), value->IsNull(), constant, constant ? nullptr : value, Lexer->ParameterValue(marker)});
    }
    paramsStamp_ = Lexer->Params ? Lexer->Params->Stamp() : 0;
}

TQUVCursor* TQUVSQLProcessor::ExecuteScript() {
    // Another statement's kept target gives way to this one.
    if (TQUVDatabase* database = Query ? Query->Database() : nullptr) database->ReleaseKeptTarget(this);
    RowsAffected = 0;
    // A statement that may run again waits aside; any other goes now, with its result.
    std::unique_ptr<TQUVSQLCommand> parsed = commandRunsAgain_ ? std::move(command_) : nullptr;
    commandRunsAgain_ = false;
    command_.reset();
    if (Lexer && Lexer->SQLText == SQLText) {
        // The kept statement takes the new values without the tokens; a
        // statement parsed anew reads them from the tokens.
        if (parsed && RebindParsed()) {
            Lexer->Rewind();
        } else {
            parsed.reset();
            Lexer->BindParameters();
        }
    } else {
        parsed.reset();
        Lexer.reset();
        Lexer = std::make_unique<TQUVLexer>(SQLText, &Params);
    }
    if (SingleStatement && Lexer->CommandCount() > 1) QUVRaiseSQLError(QUVErrSingleStatement, {Lexer->CommandCount()});
    if (parsed && !parsed->ReadyToRunAgain(Query, RequestLive)) {
        parsed.reset();
        Lexer->BindParameters();
    }
    const bool reparsed = !parsed;
    for (;;) {
        if (parsed) {
            Lexer->NextCommand();
            command_ = std::move(parsed);
        } else if (!ParseNextCommand(*Lexer)) {
            break;
        }
        // The one statement of a text may keep what a run builds for the next.
        if (auto* cursorCommand = dynamic_cast<TQUVSQLCursorCommand*>(command_.get()))
            cursorCommand->MayKeepTree = Lexer->CommandCount() == 1;
        bool readOnly = ResultReadOnly;
        command_->Execute(Query, true, nullptr, nullptr, readOnly, RequestLive);
        ResultReadOnly = readOnly;
        if (__builtin_add_overflow(RowsAffected, static_cast<std::int64_t>(command_->RowsAffected), &RowsAffected))
            throw rtl::EIntOverflow();
    }
    if (command_ && Lexer->CommandCount() == 1 && command_->MayRunAgain()) {
        // A statement run again still holds what RebindParsed noted.
        if (reparsed) NoteCommandValues();
        commandRunsAgain_ = true;
    }
    TQUVCursor* cursor = command_ ? command_->GetResultCursor() : nullptr;
    if (cursor) cursor->SetToBegin();
    return cursor;
}
