// The statements that change data and definitions: INSERT, UPDATE, DELETE,
// CREATE / ALTER / DROP / TRUNCATE / RENAME TABLE, CREATE and DROP INDEX,
// START TRANSACTION, COMMIT and ROLLBACK. Each parses itself from the
// lexer's current command and leaves the lexer on the first token it did not
// take (the processor refuses any such token); none has a result cursor.
//
// Writing statements go through the table component (QUVTable.h) of a
// target table; outside a transaction INSERT ... SELECT, UPDATE and DELETE
// take the table's write lock (and its transaction lock when free) and
// write one batch, so that other connections see all of the change or none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QUVSQLProcessor.h"

class TQUVTable;
class TQUVAdvFieldDef;

// The target table of a writing or definition statement: a table
// component over the query's database, or over a silent temporary database
// component for a database file written before the table name; neither is
// opened here.
struct TQUVStatementTarget {
    std::unique_ptr<TQUVDatabase> Database;
    std::unique_ptr<TQUVTable> Table;

    TQUVStatementTarget() = default;
    TQUVStatementTarget(TQUVStatementTarget&&) = default;
    // The table goes before its database.
    ~TQUVStatementTarget();
};

enum class TQUVStraightWrite : std::uint8_t;

// The field the values of one position of an INSERT's rows go to, and how
// its table takes them straight (TQUVDataSet::StraightWriteFor); both
// valid while the table stays open.
struct TQUVInsertField {
    db::TField* Field;
    TQUVStraightWrite Straight;
};

// A prepared INSERT's target left open after a run for the next run of
// its query, with the names it was opened by and the field each value goes
// to under the column list `FieldColumns` (valid while the table stays open).
struct TQUVKeptTarget {
    std::string TableName;
    std::string Password;
    TQUVStatementTarget Target;
    std::vector<std::string> FieldColumns;
    std::vector<TQUVInsertField> Fields;
};

// A table component, closed, over the table `like` names: in its session,
// "MEMORY" when in memory, else the database of that name.
std::unique_ptr<TQUVTable> QUVNewTable(const TQUVAOTableCursor& like);
// The target as statements name it (see TQUVSQLCommand::OpenTargetTable).
TQUVStatementTarget QUVOpenStatementTarget(TQUVQuery* query, const std::string& databaseFileName, bool inMemory,
                                           const std::string& password, const std::string& tableName);

// ---- INSERT --------------------------------------------------------------------------

// INSERT INTO [MEMORY] [database .] table [PASSWORD p] [(column, ...)]
//   ( VALUES (value, ...) [, (value, ...)] ... | [(] query [)] )
class TQUVSQLInsert : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    ~TQUVSQLInsert() override;

    // Every VALUES row must have as many values as the column list (20259
    // for the first that differs).
    void Parse() override;
    // VALUES: one posted row after the other, a failing row cancelled and
    // the rows before it kept. A query: its rows read first, then written
    // in one batch under the table's write lock (all or none).
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
    // VALUES rows of constants and parameter markers only.
    bool MayRunAgain() const override;
    TQUVExprNodeConst* ParameterValueNode(std::int32_t tokenIndex) const override;

    std::string TableName;
    std::string DatabaseName;
    std::string Password;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::unique_ptr<TQUVSQLExpression>>> ValueRows;
    std::unique_ptr<TQUVSQLUnion> SourceSelect;

private:
    // The values that are a parameter marker alone, by the marker's token index.
    std::map<std::int32_t, TQUVExprNodeConst*> parameterValues_;
    void ParseValues();
    // `fields`: the target field of each value position found so far; emptied when the table is opened here.
    void ExecuteValues(TQUVTable& table, std::vector<TQUVInsertField>& fields);
    // Whether the target may stay open for the next run (see Execute).
    bool MayKeepTarget(TQUVQuery* query, const TQUVStatementTarget& target) const;
    void ExecuteSelect(TQUVQuery* query, TQUVTable& table, bool wantResult);
};

// ---- UPDATE and DELETE --------------------------------------------------------------

// The base of UPDATE and DELETE: the rows are found by a SELECT * over the
// target with the statement's WHERE, run as a live query, and changed
// through a table component on the same table.
class TQUVSQLModifyRows : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    ~TQUVSQLModifyRows() override;

    std::unique_ptr<TQUVSQLSelect> SourceSelect;

protected:
    // Runs the SELECT and returns its result, which must be the target
    // table itself seen through the condition (30553 otherwise).
    TQUVAOTableCursor& FindRows(TQUVQuery* query, bool wantResult);
    // A table component on the result's table, opened.
    std::unique_ptr<TQUVTable> OpenEditor(TQUVAOTableCursor& source) const;
    // The source's table-data lock for the length of the change: other
    // connections of the process wait meanwhile.
    class TTableDataHold {
    public:
        explicit TTableDataHold(TQUVCursor& cursor);
        ~TTableDataHold();
        TTableDataHold(const TTableDataHold&) = delete;
        TTableDataHold& operator=(const TTableDataHold&) = delete;

    private:
        TQUVCursor& cursor_;
    };
    // Takes the write lock (1125 single tries 80 ms apart, the table-data
    // lock let go during each pause; 20223 when it stays refused) and the
    // transaction lock when it is free; Release gives back what was taken.
    struct TWriteLock {
        TQUVCursor* Cursor = nullptr;
        bool HasTransactionLock = false;
        void Take(TQUVCursor& cursor);
        void Release();
    };
    // Runs `work` over the editor's rows: as it stands inside a transaction,
    // else in a batch under the write lock taken on `source`, up to
    // `attempts` times 100 ms apart while it fails (RowsAffected 0 after a
    // failure; the last one is raised).
    void WriteRows(TQUVTable& editor, TQUVCursor& source, const std::function<void()>& work, std::int32_t attempts);
};

// UPDATE [MEMORY] [database .] table [alias] [PASSWORD p]
//   SET column = value [, column = value] ... | SET (column, ...) = (subquery)
//   [WHERE condition]
class TQUVSQLUpdate : public TQUVSQLModifyRows {
public:
    using TQUVSQLModifyRows::TQUVSQLModifyRows;
    ~TQUVSQLUpdate() override;

    void Parse() override;
    // The new values of every matching row are computed from the old ones
    // first; then the rows are changed in one batch, retried from the first
    // row up to 15 times 100 ms apart when the batch fails.
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    std::string DatabaseName;
    std::string TableName;
    std::string Password;
    std::string Alias;
    std::vector<std::string> Columns;
    std::vector<std::unique_ptr<TQUVSQLExpression>> SetValues;
    bool RowForm = false;
    std::unique_ptr<TQUVSQLExpression> RowValue;
    // Holds the tokens of the generated SELECT.
    std::unique_ptr<TQUVLexer> SourceLexer;
};

// DELETE FROM [MEMORY] [database .] table [alias] [WHERE condition]
class TQUVSQLDelete : public TQUVSQLModifyRows {
public:
    using TQUVSQLModifyRows::TQUVSQLModifyRows;
    ~TQUVSQLDelete() override;

    void Parse() override;
    // One attempt, one batch outside a transaction.
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    // Holds the tokens of the SELECT the rows are found by.
    std::unique_ptr<TQUVLexer> SourceLexer;
};

// ---- Column definitions -----------------------------------------------------------------

// One column as written; the *Given flags say what was written.
struct TSQLFieldDef {
    TSQLFieldDef();
    ~TSQLFieldDef();
    TSQLFieldDef(const TSQLFieldDef&) = delete;
    TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

    std::string Name;
    bool IfNotExists = false;
    bool TypeGiven = false;
    QUVAdvancedDataType DataType = 0;
    bool SizeGiven = false;
    std::int32_t Size = 0;
    bool NullGiven = false;
    bool NotNull = false;
    bool IncrementGiven = false;
    std::int64_t Increment = 0;
    bool InitialValueGiven = false;
    std::int64_t InitialValue = 0;
    bool MinGiven = false;
    std::int64_t AutoincMin = 0;
    bool MaxGiven = false;
    std::int64_t AutoincMax = 0;
    bool CycledGiven = false;
    bool Cycled = false;
    bool BlobBlockSizeGiven = false;
    std::int32_t BlobBlockSize = 0;
    bool AlgorithmGiven = false;
    std::uint8_t BlobCompressionAlgorithm = 0;
    bool ModeGiven = false;
    std::uint8_t BlobCompressionMode = 0;
    bool DefaultGiven = false;
    std::unique_ptr<TQUVVariant> DefaultValue;
    bool MinValueGiven = false;
    std::unique_ptr<TQUVVariant> MinValue;
    bool MaxValueGiven = false;
    std::unique_ptr<TQUVVariant> MaxValue;
};

struct TQUVIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// An index a column list declares; an empty name is generated. (Not the
// storage engine's index object.)
struct TQUVIndexEntry {
    std::string Name;
    bool Unique = false;
    bool Primary = false;
    std::vector<TQUVIndexField> Fields;
};

// The base of the table statements: the target, the column definitions and
// the index entries a column list declares.
class TQUVDDLTableManipulation : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    ~TQUVDDLTableManipulation() override;

    // [MEMORY] [database .] table [alias] [PASSWORD p] from Token on.
    void ParseTarget();
    // "(" definitions ")" from Token on; Token is left on the ")".
    void ParseColumnList();
    // A token after the current one: 30246 naming it. The lexer is moved
    // past the current token.
    void CheckEnd();
    // A table component for the target: with `withColumns` its advanced
    // field definitions are those of the column list.
    TQUVStatementTarget PrepareTable(TQUVQuery* query, bool withColumns) const;
    // What the column definition wrote, into the field definition.
    static void CopyColumnDef(TQUVAdvFieldDef& field, const TSQLFieldDef& column);
    // The declared index entries as the table's advanced index definitions
    // and restructure definitions (appended to what they hold).
    void AddIndexDefs(TQUVTable& table) const;

    std::string Password;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::vector<std::unique_ptr<TSQLFieldDef>> ColumnDefs;
    std::vector<TQUVIndexEntry> Indexes;

protected:
    // The "NOT EXISTS" after IF, raising `notError` or `existsError` where a word is missing.
    void ExpectNotExists(const TQUVSQLError& notError, const TQUVSQLError& existsError);

private:
    void ParseColumn();
    void ParseFieldType(TSQLFieldDef& column);
    void ParseAutoincOptions(TSQLFieldDef& column);
    void ParseDefault(TSQLFieldDef& column);
    void ParseTableKey();
    void ParseIndexEntry(bool unique);
    // Index columns with their options up to and past the closing ")".
    void ParseIndexColumns(std::vector<TQUVIndexField>& fields, const TQUVSQLError& nameError);
    std::int64_t ParseInteger();
    // Token must be a name, reserved word, ")" or "," (30229).
    void CheckOptionFollows();
};

// CREATE TABLE [IF NOT EXISTS] target (definitions)
class TQUVDDLCreateTable : public TQUVDDLTableManipulation {
public:
    using TQUVDDLTableManipulation::TQUVDDLTableManipulation;
    void Parse() override;
    // 30247 for a table that exists (nothing with IF NOT EXISTS); 30248
    // wraps a failure of the creation.
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    bool IfNotExists = false;
};

inline constexpr std::uint8_t QUVAlterAdd = 0;
inline constexpr std::uint8_t QUVAlterDrop = 1;
inline constexpr std::uint8_t QUVAlterModify = 2;
inline constexpr std::uint8_t QUVAlterRenameColumn = 3;
inline constexpr std::uint8_t QUVAlterRenameTable = 4;

// ALTER TABLE target ( ADD (definitions) | MODIFY (definitions)
//   | DROP token name, ... | RENAME [COLUMN] a TO b | RENAME TO t )
class TQUVDDLAlterTable : public TQUVDDLTableManipulation {
public:
    using TQUVDDLTableManipulation::TQUVDDLTableManipulation;
    void Parse() override;
    // ADD, DROP and MODIFY rebuild the table with its rows; any failure
    // becomes 30265 with its message.
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    std::uint8_t Action = QUVAlterAdd;
    std::vector<std::string> DropColumns;
    std::vector<std::string> RenameFrom;
    std::vector<std::string> RenameTo;
    std::string NewTableName;
};

// RENAME [TABLE] target TO name
class TQUVDDLRenameTable : public TQUVDDLAlterTable {
public:
    using TQUVDDLAlterTable::TQUVDDLAlterTable;
    void Parse() override;
};

// DROP TABLE [IF EXISTS] target: a missing table is no error.
class TQUVDDLDropTable : public TQUVDDLTableManipulation {
public:
    using TQUVDDLTableManipulation::TQUVDDLTableManipulation;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
};

// TRUNCATE [TABLE] target
class TQUVDDLTruncateTable : public TQUVDDLTableManipulation {
public:
    using TQUVDDLTableManipulation::TQUVDDLTableManipulation;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
};

// ---- Indexes and transactions --------------------------------------------------------------

// CREATE [UNIQUE] INDEX name ON target (column [ASC|DESC|CASE|NOCASE], ...)
class TQUVDDLCreateIndex : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    bool Unique = false;
    std::string IndexName;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    std::vector<TQUVIndexField> Columns;
};

// DROP INDEX [database .] table . index [PASSWORD p]
class TQUVDDLDropIndex : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    std::string IndexName;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
};

// START TRANSACTION on the query's database component.
class TQUVSQLStartTransaction : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
};

// COMMIT [WORK] [FLUSH]
class TQUVSQLCommit : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;

    bool Flush = false;
};

// ROLLBACK [WORK]
class TQUVSQLRollback : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    void Parse() override;
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
};

// A value expression from the command's current token on; one that is
// empty raises `emptyError` naming the token it started at. Token is left
// on the token after it.
std::unique_ptr<TQUVSQLExpression> QUVParseValue(TQUVSQLCommand& command, const TQUVSQLError& emptyError);
// The options after an index column (ASC, DESC, CASE, NOCASE; other tokens
// passed over) up to the next "," or ")", which is left as Token; the end of
// the command raises `atEnd`.
void QUVParseIndexColumnOptions(TQUVSQLCommand& command, TQUVIndexField& field, const TQUVSQLError& atEnd);
// The names of the fields `pick` chooses, joined by `separator`.
std::string QUVJoinIndexFields(const std::vector<TQUVIndexField>& fields, char separator,
                               bool (*pick)(const TQUVIndexField&));
// Puts the table into insert (or edit) state, runs `write` and posts; a
// failure cancels the row and passes on.
void QUVPostRow(TQUVTable& table, bool insert, const std::function<void()>& write);
// Runs `work` in one batch of the cursor: committed when it succeeds, rolled
// back (the failure passed on) when it does not.
void QUVInBatch(TQUVCursor& cursor, const std::function<void()>& work);

// The database component a transaction statement of the query works on.
TQUVDatabase& QUVStatementDatabase(TQUVQuery* query);
// Whether the token is the word (a reserved word or a plain word), without regard to case.
bool QUVTokenIsWord(const TToken& token, std::string_view upperWord);
