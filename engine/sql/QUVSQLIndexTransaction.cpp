// CREATE INDEX, DROP INDEX, START TRANSACTION, COMMIT and ROLLBACK.
#include <algorithm>

#include "QUVDatabase.h"
#include "QUVSQLStatements.h"
#include "QUVTable.h"

// ---- CREATE INDEX ------------------------------------------------------------------------------

void TQUVDDLCreateIndex::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrCreateIndexBlank);
    // UNIQUE is optional. Without it the current token is not checked here, and the token after it
    // is taken as the index name.
    if (QUVTokenIsWord(Token, "UNIQUE")) {
        Unique = true;
        ExpectNextToken(QUVKindsReserved, QUVErrKeyIndexKeyword);
        if (!QUVTokenIsWord(Token, "INDEX")) RaiseFound(QUVErrKeyIndexWord);
    }
    ExpectNextToken(QUVKindsNameOrReserved, QUVErrKeyIndexName);
    IndexName = Token.Text;
    ExpectNextToken(QUVKindsReserved, QUVErrCreateIndexOnKeyword);
    if (!IsKeyword(QUVKeywordOn)) RaiseFound(QUVErrCreateIndexOn);
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    // ParseTableName starts from the current token, so the first word after ON must already be
    // loaded. It may also set a password and an alias.
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    if (!IsKind(tktLeftParenthesis)) {
        // A word after the table was read as its alias; where the column
        // list should start, that word is what was found.
        const TSQLCommand& command = Lexer.Commands.at(static_cast<std::size_t>(Lexer.CurrentCommand));
        // This is the position just before the lexer's, clamped to the command's length so that it
        // stays valid once the tokens run out. With 6 tokens and an index of 6 it gives 5, the
        // last one. An index of 0 gives -1, which the check below rejects.
        const std::int32_t index = std::min(Lexer.GetTokenIndex(), command.Count()) - 1;
        if (!Alias.empty() && Password.empty() && index >= 0) Token = command.Tokens[static_cast<std::size_t>(index)];
        RaiseFound(QUVErrCreateIndexParenthesis);
    }
    // Each pass takes one column with its options, or a PASSWORD clause, and a right parenthesis
    // ends the list. At least one entry is needed, because a name or reserved word must follow the
    // opening parenthesis.
    for (;;) {
        if (!NextToken()) RaiseAt(QUVErrCreateIndexAtEnd);
        if (!QUVKindIn(QUVKindsNameOrReserved, Token.Kind)) RaiseFound(QUVErrIndexColumnName);
        if (IsKeyword(QUVKeywordPassword)) {
            ExpectNextToken(QUVKindsQuotedOrParameter, QUVErrCreateIndexPassword);
            // A password given inside the list replaces one that ParseTableName found.
            Password = TokenName();
            ExpectNextToken(QUVKindsCloseOrComma, QUVErrCreateIndexAfterPassword);
        } else {
            TQUVIndexField column{Token.Text, false, false};
            // The options are read into the column before it is moved into Columns, so this call
            // must come first.
            QUVParseIndexColumnOptions(*this, column, QUVErrCreateIndexAtEnd);
            Columns.push_back(std::move(column));
        }
        if (IsKind(tktRightParenthesis)) break;
    }
    NextToken();
}

void TQUVDDLCreateIndex::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    TQUVStatementTarget target = QUVOpenStatementTarget(query, DatabaseName, InMemory, Password, TableName);
    target.Table->Open();
    // AddIndex gets the columns as three lists joined by semicolons: all of them, the descending
    // ones and the case-insensitive ones. For columns a, b descending and c case-insensitive these
    // are "a;b;c", "b" and "c".
    target.Table->AddIndex(IndexName, QUVJoinIndexFields(Columns, ';', [](const TQUVIndexField&) { return true; }),
                           Unique ? db::ixUnique : db::TIndexOptions(0),
                           QUVJoinIndexFields(Columns, ';', [](const TQUVIndexField& f) { return f.Descending; }),
                           QUVJoinIndexFields(Columns, ';', [](const TQUVIndexField& f) { return f.CaseInsensitive; }));
    target.Table->Close();
}

// ---- DROP INDEX ----------------------------------------------------------------------------------

void TQUVDDLDropIndex::Parse() {
    PeekToken();
    if (!NextToken()) RaiseAt(QUVErrDropIndexAtEnd);
    std::string first;
    std::string second;
    bool inMemory = false;
    ParseTableName(first, second, inMemory, Password, Alias);
    InMemory = inMemory;
    // For db.t.idx, ParseTableName yields db and t and stops at the second dot, so the index name
    // is still to be read.
    if (IsKind(tktDot)) {
        if (!NextToken()) RaiseAt(QUVErrDropIndexAfterDot);
        DatabaseName = first;
        TableName = second;
        IndexName = TokenName();
        NextToken();
    } else {
        // For t.idx the two parts were read as database and table, so they are shifted here to
        // table and index.
        TableName = first;
        IndexName = second;
    }
    // A lone name leaves the first part empty. An index can't be dropped without its table, so
    // this raises an error that carries the name.
    if (TableName.empty()) QUVRaiseSQLError(QUVErrDropIndexTable, {second, static_cast<std::int32_t>(Token.Line),
                                                                    static_cast<std::int32_t>(Token.Column)});
    if (IsKeyword(QUVKeywordPassword)) {
        ExpectNextToken(QUVKindsQuotedOrParameter, QUVErrDropIndexPassword);
        Password = TokenName();
        NextToken();
    }
}

void TQUVDDLDropIndex::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    TQUVStatementTarget target = QUVOpenStatementTarget(query, DatabaseName, InMemory, Password, TableName);
    target.Table->Open();
    target.Table->DeleteIndex(IndexName);
    target.Table->Close();
}

// ---- transactions --------------------------------------------------------------------------------

void TQUVSQLStartTransaction::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrStartBlank);
    if (!QUVTokenIsWord(Token, "START")) RaiseExpected(QUVErrStartKeyword, "START");
    if (!NextToken()) RaiseAt(QUVErrStartAtEnd);
    if (!QUVTokenIsWord(Token, "TRANSACTION")) RaiseExpected(QUVErrStartTransaction, "TRANSACTION");
    NextToken();
}

void TQUVSQLStartTransaction::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    QUVStatementDatabase(query).StartTransaction();
}

void TQUVSQLCommit::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrCommitBlank);
    if (!QUVTokenIsWord(Token, "COMMIT")) RaiseExpected(QUVErrCommitKeyword, "COMMIT");
    // The rest of the command is read to its end. FLUSH counts wherever it stands, and other words
    // change nothing.
    while (NextToken())
        if (QUVTokenIsWord(Token, "FLUSH")) Flush = true;
}

void TQUVSQLCommit::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    QUVStatementDatabase(query).Commit(Flush);
}

void TQUVSQLRollback::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrRollbackBlank);
    if (!QUVTokenIsWord(Token, "ROLLBACK")) RaiseExpected(QUVErrRollbackKeyword, "ROLLBACK");
    NextToken();
    // WORK is optional and sets nothing, so ROLLBACK and ROLLBACK WORK run alike.
    if (QUVTokenIsWord(Token, "WORK")) NextToken();
}

void TQUVSQLRollback::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    QUVStatementDatabase(query).Rollback();
}
