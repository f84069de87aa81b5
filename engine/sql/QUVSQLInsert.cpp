// INSERT: rows from VALUES lists or from a query.
#include "Fields.h"
#include <typeinfo>

#include "QUVConverts.h"
#include "QUVDatabase.h"
#include "QUVLocalEngine.h"
#include "QUVQuery.h"
#include "QUVSQLStatements.h"
#include "QUVGuards.h"
#include "QUVTable.h"
#include "QUVTableLockManager.h"
#include "QUVTableLockWaits.h"
#include "RtlExcept.h"

namespace {

// The field value `i` of a row goes to: the column named `i`th, or the
// table's `i`th field without a column list.
db::TField& TargetField(TQUVTable& table, const std::vector<std::string>& columns, std::size_t i,
                        std::size_t valueCount) {
    if (!columns.empty()) {
        if (i >= columns.size())
            QUVRaiseSQLError(QUVErrInsertTooManyValues, {static_cast<std::int32_t>(valueCount), table.TableName(),
                                                         static_cast<std::int32_t>(columns.size())});
        return table.FieldByName(columns[i]);
    }
    const auto count = static_cast<std::size_t>(table.FieldCount());
    if (i >= count)
        QUVRaiseSQLError(QUVErrInsertTooManyValues,
                         {static_cast<std::int32_t>(valueCount), table.TableName(), static_cast<std::int32_t>(count)});
    return table.Fields()[static_cast<int>(i)];
}

// The target of value position `i`, found on its first value.
const TQUVInsertField& InsertField(TQUVTable& table, const std::vector<std::string>& columns,
                                   std::vector<TQUVInsertField>& fields, std::size_t i, std::size_t valueCount) {
    if (i == fields.size()) {
        db::TField& field = TargetField(table, columns, i, valueCount);
        fields.push_back({&field, table.StraightWriteFor(field)});
    }
    return fields[i];
}

void WriteValue(TQUVTable& table, const TQUVInsertField& target, const TQUVVariant& value) {
    if (!table.WriteStraight(*target.Field, target.Straight, value)) QUVAssignVariantToField(&value, *target.Field);
}

} // namespace

void QUVPostRow(TQUVTable& table, bool insert, const std::function<void()>& write) {
    if (insert)
        table.Insert();
    else
        table.Edit();
    try {
        write();
        // A row inserted by a statement is shown to no one: it is not read back.
        if (insert)
            table.PostUnread();
        else
            table.Post();
    } catch (...) {
        try {
            table.Cancel();
        } catch (const std::exception&) {
            // The row's own failure is the one to report.
        }
        throw;
    }
}

TQUVSQLInsert::~TQUVSQLInsert() = default;

// ---- parsing ----------------------------------------------------------------------------------

void TQUVSQLInsert::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrInsertBlank);
    if (!NextToken()) RaiseAt(QUVErrInsertAtEnd);
    if (!IsKeyword(QUVKeywordInto)) RaiseExpected(QUVErrInsertInto, "INTO");
    ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrInsertTable);
    if (IsKeyword(QUVKeywordMemory)) {
        InMemory = true;
        ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrInsertTableAfterMemory);
    }
    TableName = TokenName();
    if (!NextToken()) RaiseAt(QUVErrInsertEndAfterTable);
    if (IsKind(tktDot)) {
        DatabaseName = TableName;
        ExpectNextToken(QUVKindsNameOrParameter, QUVErrInsertTableAfterDot);
        TableName = TokenName();
        if (!NextToken()) RaiseAt(QUVErrInsertEndAfterTable);
    }
    if (IsKeyword(QUVKeywordPassword)) {
        ExpectNextToken(QUVKindsQuotedOrParameter, QUVErrInsertPassword);
        Password = TokenName();
        if (!NextToken()) RaiseAt(QUVErrInsertEndAfterPassword);
    }
    if (IsKind(tktLeftParenthesis)) {
        TToken next;
        if (Lexer.LookAheadToken(next) && IsReservedWordToken(next, QUVKeywordSelect)) {
            NextToken();
            SourceSelect = QUVParseStatement<TQUVSQLUnion>(Lexer, Query);
            PeekToken();
            if (!IsKind(tktRightParenthesis)) RaiseAt(QUVErrInsertSelectParenthesis);
            NextToken();
            return;
        }
        for (;;) {
            ExpectNextToken(QUVKindsNameOrReserved, QUVErrInsertColumnName);
            Columns.push_back(Token.Text);
            ExpectNextToken(QUVKindsCloseOrComma, QUVErrInsertColumnPunctuation);
            if (IsKind(tktRightParenthesis)) break;
        }
        if (!NextToken()) RaiseAt(QUVErrInsertEndAfterColumns);
    }
    if (QUVTokenIsWord(Token, "VALUES")) {
        ParseValues();
        return;
    }
    if (IsKind(tktLeftParenthesis)) NextToken();
    if (!IsReservedWordToken(Token, QUVKeywordSelect)) RaiseAt(QUVErrInsertEndAfterColumns);
    SourceSelect = QUVParseStatement<TQUVSQLUnion>(Lexer, Query);
    PeekToken();
    if (IsKind(tktRightParenthesis)) NextToken();
}

void TQUVSQLInsert::ParseValues() {
    ExpectNextToken(QUVKindsLeftParenthesis, QUVErrInsertValuesParenthesis);
    for (;;) {
        const TToken rowStart = Token;
        std::vector<std::unique_ptr<TQUVSQLExpression>> row;
        for (;;) {
            if (!NextToken()) RaiseAt(QUVErrInsertEndInRow);
            const std::int32_t valueStart = Lexer.GetTokenIndex();
            const bool parameter = IsKind(tktParameter);
            row.push_back(QUVParseValue(*this, QUVErrInsertValue));
            // A value that is one parameter marker alone is a constant that
            // holds that parameter's value (see ParameterValueNode).
            auto* constant = dynamic_cast<TQUVExprNodeConst*>(row.back()->Root());
            if (parameter && constant && Lexer.GetTokenIndex() == valueStart + 1)
                parameterValues_.emplace(valueStart, constant);
            if (AtEnd()) RaiseAt(QUVErrInsertEndInRow);
            if (IsKind(tktRightParenthesis)) break;
            if (!IsKind(tktComma)) RaiseFound(QUVErrInsertValue);
        }
        // Every row must fill the named columns, not only the first: a short
        // row would otherwise be written to the table's leading fields.
        if (!Columns.empty() && Columns.size() != row.size())
            QUVRaiseSQLError(QUVErrInsertValueCount, {static_cast<std::int32_t>(Columns.size()),
                                                      static_cast<std::int32_t>(row.size()), static_cast<std::int32_t>(rowStart.Line),
                                                      static_cast<std::int32_t>(rowStart.Column)});
        ValueRows.push_back(std::move(row));
        if (!NextToken() || !IsKind(tktComma)) return;
        ExpectNextToken(QUVKindsLeftParenthesis, QUVErrInsertValuesParenthesis);
    }
}

bool TQUVSQLInsert::MayRunAgain() const {
    // Values that are constants and parameter markers alone read nothing
    // but their own value: nothing they hold depends on the run.
    if (SourceSelect) return false;
    for (const auto& row : ValueRows)
        for (const auto& value : row) {
            const TQUVExprNode* root = value->Root();
            if (!root || typeid(*root) != typeid(TQUVExprNodeConst) || !root->Children.empty()) return false;
        }
    return true;
}

TQUVExprNodeConst* TQUVSQLInsert::ParameterValueNode(std::int32_t tokenIndex) const {
    const auto found = parameterValues_.find(tokenIndex);
    return found == parameterValues_.end() ? nullptr : found->second;
}

// ---- running ----------------------------------------------------------------------------------

void TQUVSQLInsert::Execute(TQUVQuery* query, bool wantResult, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    if (SourceSelect) {
        TQUVStatementTarget target = QUVOpenStatementTarget(query, DatabaseName, InMemory, Password, TableName);
        ExecuteSelect(query, *target.Table, wantResult);
        return;
    }
    // A prepared query that runs its INSERT again writes through the table
    // its last run left open (see MayKeepTarget): opening a table reads its
    // definitions every time.
    TQUVSQLProcessor* processor = query ? query->Processor() : nullptr;
    std::unique_ptr<TQUVKeptTarget> kept = processor ? processor->TakeKeptTarget() : nullptr;
    if (kept && (kept->TableName != TableName || kept->Password != Password || !kept->Target.Table->Active()))
        kept.reset();
    if (!kept)
        kept.reset(new TQUVKeptTarget{TableName, Password,
                                      QUVOpenStatementTarget(query, DatabaseName, InMemory, Password, TableName),
                                      Columns, {}});
    if (kept->FieldColumns != Columns) {
        kept->FieldColumns = Columns;
        kept->Fields.clear();
    }
    TQUVTable& table = *kept->Target.Table;
    ExecuteValues(table, kept->Fields);
    if (MayKeepTarget(query, kept->Target))
        processor->KeepTarget(std::move(kept), *query->Database());
    else
        table.Close();
}

bool TQUVSQLInsert::MayKeepTarget(TQUVQuery* query, const TQUVStatementTarget& target) const {
    // Only the query's own database, not sharing its connection, inside a
    // transaction (whose end releases it, as does anything else that uses the
    // database), for a text of this one INSERT; opened exclusively (no other
    // process) or multi-user. A multi-user table kept open holds its shared
    // open lock until then: other processes read and write it as before and
    // the engine cursor sees what they change (records, counters, indexes),
    // while a change of its structure, which needs the table alone, waits
    // for the transaction that is writing into it.
    TQUVDatabase* database = query ? query->Database() : nullptr;
    const TQUVSQLProcessor* processor = query ? query->Processor() : nullptr;
    return database && processor && processor->Lexer && processor->Lexer->CommandCount() == 1 && !target.Database &&
           !InMemory && DatabaseName.empty() && target.Table->Database() == database &&
           (database->Exclusive || database->MultiUser) && !database->HandleShared && database->InTransaction();
}

void TQUVSQLInsert::ExecuteValues(TQUVTable& table, std::vector<TQUVInsertField>& fields) {
    if (!table.Active()) {
        fields.clear();
        table.Open();
    }
    for (const auto& row : ValueRows) {
        QUVPostRow(table, true, [&] {
            for (std::size_t j = 0; j < row.size(); ++j) {
                const TQUVInsertField& target = InsertField(table, Columns, fields, j, row.size());
                const TQUVVariant* value = row[j]->GetValue(true);
                if (!value)
                    QUVRaiseSQLError(QUVErrInsertNoValue,
                                     {target.Field->FieldName(), QUVAdvancedTypeName(row[j]->GetDataType())});
                WriteValue(table, target, *value);
            }
        });
        ++RowsAffected;
    }
}

void TQUVSQLInsert::ExecuteSelect(TQUVQuery* query, TQUVTable& table, bool wantResult) {
    // The source's rows are read whole before the target is written, so a
    // query over the target itself sees it as it was.
    bool readOnly = true;
    SourceSelect->Execute(query, wantResult, nullptr, nullptr, readOnly, false);
    TQUVAOTableCursor& source = *SourceSelect->GetResultDataSet();
    const std::int32_t width = source.VisibleFieldCount();
    std::vector<std::vector<std::unique_ptr<TQUVVariant>>> rows;
    for (source.First(); !source.Eof(); source.Next()) {
        auto& row = rows.emplace_back();
        for (std::int32_t i = 0; i < width; ++i) {
            row.push_back(std::make_unique<TQUVVariant>());
            source.GetFieldValue(*row.back(), source.VisibleField(i).FieldNo);
        }
    }
    SourceSelect->FreeRootOperator();

    table.Open();
    std::vector<TQUVInsertField> fields;
    const auto copy = [&] {
        RowsAffected = 0;
        for (const auto& row : rows) {
            QUVPostRow(table, true, [&] {
                for (std::size_t i = 0; i < row.size(); ++i)
                    WriteValue(table, InsertField(table, Columns, fields, i, row.size()), *row[i]);
            });
            ++RowsAffected;
        }
    };
    if (table.Database()->InTransaction()) {
        copy();
    } else {
        TQUVCursor& cursor = *table.Cursor();
        if (!cursor.LockTable(QUVLockWrite, QUVStatementWriteLockWait)) QUVRaiseSQLError(QUVErrInsertTableLocked);
        const bool transactionLock = cursor.LockTable(QUVLockTransaction, QUVLockOneTry);
        const TQUVOnExit unlock([&] {
            if (transactionLock) cursor.UnlockTable(QUVLockTransaction, false);
            cursor.UnlockTable(QUVLockWrite, false);
        });
        try {
            QUVInBatch(cursor, copy);
        } catch (...) {
            RowsAffected = 0;
            throw;
        }
    }
    table.Close();
}
