// ALTER TABLE, RENAME TABLE, DROP TABLE and TRUNCATE TABLE.
#include "QUVDatabase.h"
#include "QUVSQLStatements.h"
#include "QUVTable.h"
#include "RtlExcept.h"

// ---- ALTER TABLE ------------------------------------------------------------------------------------

void TQUVDDLAlterTable::Parse() {
    // Leaves Action and its operands for Execute: ColumnDefs for ADD and MODIFY, DropColumns for
    // DROP, NewTableName or the RenameFrom/RenameTo pair for RENAME. A token after the target that
    // is not a reserved word fails with QUVErrAlterAction, while a reserved word that is none of
    // the four actions reaches the last branch.
    PeekToken();
    if (!NextToken()) QUVRaiseSQLError(QUVErrAlterBlank);
    ParseTarget();
    if (!IsKind(tktReservedWord)) RaiseFound(QUVErrAlterAction);
    if (QUVTokenIsWord(Token, "ADD") || QUVTokenIsWord(Token, "MODIFY")) {
        Action = QUVTokenIsWord(Token, "ADD") ? QUVAlterAdd : QUVAlterModify;
        NextToken();
        ParseColumnList();
        NextToken();
    } else if (QUVTokenIsWord(Token, "DROP")) {
        Action = QUVAlterDrop;
        // The first advance leaves DROP and the second steps over one more token, so for DROP (A,
        // B) ParseNameList is entered with A current.
        NextToken();
        NextToken();
        ParseNameList(DropColumns);
        if (IsKind(tktRightParenthesis)) NextToken();
    } else if (QUVTokenIsWord(Token, "RENAME")) {
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
        // TO is tested before anything else, so RENAME TO X renames the table, while RENAME A TO B
        // and RENAME COLUMN A TO B both rename a column.
        if (QUVTokenIsWord(Token, "TO")) {
            Action = QUVAlterRenameTable;
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            NewTableName = TokenName();
        } else {
            Action = QUVAlterRenameColumn;
            if (QUVTokenIsWord(Token, "COLUMN")) ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            RenameFrom.push_back(Token.Text);
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            if (!QUVTokenIsWord(Token, "TO")) RaiseExpected(QUVErrAlterRenameTo, "TO");
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            RenameTo.push_back(Token.Text);
        }
        NextToken();
    } else {
        RaiseFound(QUVErrAlterActionReserved);
    }
}

void TQUVDDLAlterTable::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    // Prepared outside the try block, so a failure here keeps its own error instead of being
    // reported as QUVErrAlterFailed.
    TQUVStatementTarget target = PrepareTable(query, false);
    TQUVTable& table = *target.Table;
    try {
        // A table that cannot be opened fails here, before any field definition is touched.
        table.Open();
        table.Close();
        TQUVAdvFieldDefs& fields = table.RestructureFieldDefs();
        switch (Action) {
        case QUVAlterAdd:
            for (const auto& column : ColumnDefs) {
                // An existing column is an error unless it carries IfNotExists, in which case its
                // definition stays as it was and the loop goes on to the next column.
                if (!fields.FindByName(column->Name))
                    CopyColumnDef(fields.Add(), *column);
                else if (!column->IfNotExists)
                    QUVRaiseSQLError(QUVErrAlterFieldExists, {column->Name});
            }
            AddIndexDefs(table);
            break;
        case QUVAlterDrop:
            for (const std::string& name : DropColumns) fields.DeleteByName(name);
            break;
        case QUVAlterModify:
            for (const auto& column : ColumnDefs) {
                TQUVAdvFieldDef* field = fields.FindByName(column->Name);
                // ADD, DROP and MODIFY only edit definitions until RestructureTable runs below, so
                // a missing second column stops the statement before the first one's change is
                // applied.
                if (!field) QUVRaiseSQLError(QUVErrAlterModifyMissing, {column->Name});
                CopyColumnDef(*field, *column);
            }
            AddIndexDefs(table);
            break;
        case QUVAlterRenameColumn:
            // The two lists are paired by index and must stay the same length. Both rename cases
            // return early because they act on the table directly and need no restructure.
            for (std::size_t i = 0; i < RenameFrom.size(); ++i) table.RenameField(RenameFrom[i], RenameTo[i]);
            return;
        default:
            table.RenameTable(NewTableName);
            return;
        }
        std::string log;
        if (!table.RestructureTable(log)) QUVRaiseSQLError(QUVErrRestructureFailed, {log});
    } catch (const rtl::Exception& e) {
        QUVRaiseSQLError(QUVErrAlterFailed, {e.Message});
    }
}

// ---- RENAME TABLE -------------------------------------------------------------------------------------

void TQUVDDLRenameTable::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrRenameTableBlank);
    // Same Action value as ALTER TABLE with RENAME TO, which the default case in
    // TQUVDDLAlterTable::Execute carries out using NewTableName.
    Action = QUVAlterRenameTable;
    ParseTarget();
    if (!QUVTokenIsWord(Token, "TO")) RaiseExpected(QUVErrRenameTableTo, "TO");
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    NewTableName = TokenName();
    NextToken();
}

// ---- DROP TABLE ---------------------------------------------------------------------------------------

void TQUVDDLDropTable::Parse() {
    PeekToken();
    if (!NextToken()) QUVRaiseSQLError(QUVErrDropTableBlank);
    if (QUVTokenIsWord(Token, "IF")) {
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
        if (!QUVTokenIsWord(Token, "EXISTS")) RaiseExpected(QUVErrDropIfExists, "EXISTS");
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    }
    ParseTarget();
}

void TQUVDDLDropTable::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    try {
        TQUVStatementTarget target = PrepareTable(query, false);
        // Dropping a table that does not exist does nothing and raises no error.
        if (target.Table->Exists()) target.Table->DeleteTable();
    } catch (const rtl::Exception& e) {
        QUVRaiseSQLError(QUVErrDropTableFailed, {e.Message});
    }
}

// ---- TRUNCATE TABLE -----------------------------------------------------------------------------------

void TQUVDDLTruncateTable::Parse() {
    PeekToken();
    if (!NextToken()) QUVRaiseSQLError(QUVErrTruncateBlank);
    // TABLE is optional, so TRUNCATE X and TRUNCATE TABLE X both reach ParseTarget with X current,
    // and TRUNCATE TABLE alone gives the same error as a bare TRUNCATE.
    if (IsKeyword(QUVKeywordTable) && !NextToken()) QUVRaiseSQLError(QUVErrTruncateBlank);
    ParseTarget();
}

void TQUVDDLTruncateTable::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    // Stays zero even on success, so callers cannot learn from it how many rows were removed.
    RowsAffected = 0;
    try {
        // Inside the try block, unlike in ALTER TABLE, so an rtl::Exception from preparing the
        // table is also reported as QUVErrTruncateFailed.
        TQUVStatementTarget target = PrepareTable(query, false);
        target.Table->EmptyTable();
    } catch (const rtl::Exception& e) {
        QUVRaiseSQLError(QUVErrTruncateFailed, {e.Message});
    }
}
