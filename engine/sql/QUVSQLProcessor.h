// The SQL processor and its statements.
//
// A query component hands its text to a processor, which cuts the whole text
// into commands of tokens (QUVLexer.h) and then, one command at a time,
// picks the statement class by the command's first words, lets the
// statement parse itself from the tokens and executes it. There is no
// implicit transaction: a statement that fails leaves the ones before it
// done and the ones after it unrun. The result of a script is the result
// cursor of its last statement.
//
// Statements derive from TQUVSQLCommand. Those with a result (SELECT blocks
// and set operations) derive from TQUVSQLCursorCommand, which turns the
// statement into a tree of relational operators (QUVRelationalAlgebra.h),
// takes the read locks of its tables while it opens the tree, and keeps the
// tree with its result table until the statement is executed again or freed.
//
// Adding a statement kind: derive from TQUVSQLCommand, implement Parse
// (reading from the command's first token, leaving the lexer on the first
// token after the statement) and Execute, and put a factory made with
// QUVStatementFactory<T> into its row of QUVStatementKinds()
// (QUVSQLStatementKinds.cpp). The processor checks the words that choose
// the row, builds the statement (which parses at once) and refuses any
// token left after it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QUVExpressions.h"
#include "QUVLexer.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

class TQUVCursor;
class TQUVDatabase;
class TQUVQuery;
class TQUVReadPositionsAhead;
class TQUVSQLUnion;
class TQUVTableReference;

namespace db {
class TField;
}

// ---- Reserved words the statements read ----------------------------------------

inline constexpr std::int16_t QUVKeywordAlter = 5;
inline constexpr std::int16_t QUVKeywordAsc = 10;
inline constexpr std::int16_t QUVKeywordBy = 20;
inline constexpr std::int16_t QUVKeywordCommit = 36;
inline constexpr std::int16_t QUVKeywordCorresponding = 43;
inline constexpr std::int16_t QUVKeywordCreate = 45;
inline constexpr std::int16_t QUVKeywordCross = 46;
inline constexpr std::int16_t QUVKeywordDelete = 62;
inline constexpr std::int16_t QUVKeywordDesc = 63;
inline constexpr std::int16_t QUVKeywordDrop = 71;
inline constexpr std::int16_t QUVKeywordExcept = 76;
inline constexpr std::int16_t QUVKeywordFull = 91;
inline constexpr std::int16_t QUVKeywordGroup = 97;
inline constexpr std::int16_t QUVKeywordHaving = 98;
inline constexpr std::int16_t QUVKeywordImmediate = 101;
inline constexpr std::int16_t QUVKeywordInner = 105;
inline constexpr std::int16_t QUVKeywordInsert = 108;
inline constexpr std::int16_t QUVKeywordIntersect = 111;
inline constexpr std::int16_t QUVKeywordInto = 113;
inline constexpr std::int16_t QUVKeywordJoin = 116;
inline constexpr std::int16_t QUVKeywordLeft = 121;
inline constexpr std::int16_t QUVKeywordMinus = 130;
inline constexpr std::int16_t QUVKeywordNatural = 136;
inline constexpr std::int16_t QUVKeywordOn = 146;
inline constexpr std::int16_t QUVKeywordOrder = 151;
inline constexpr std::int16_t QUVKeywordOuter = 152;
inline constexpr std::int16_t QUVKeywordRight = 172;
inline constexpr std::int16_t QUVKeywordRollback = 173;
inline constexpr std::int16_t QUVKeywordTable = 194;
inline constexpr std::int16_t QUVKeywordTop = 202;
inline constexpr std::int16_t QUVKeywordUnion = 209;
inline constexpr std::int16_t QUVKeywordUnique = 210;
inline constexpr std::int16_t QUVKeywordUpdate = 212;
inline constexpr std::int16_t QUVKeywordUsing = 216;
inline constexpr std::int16_t QUVKeywordWhere = 224;
inline constexpr std::int16_t QUVKeywordPassword = 230;
inline constexpr std::int16_t QUVKeywordIndex = 237;
inline constexpr std::int16_t QUVKeywordRename = 259;
inline constexpr std::int16_t QUVKeywordStart = 260;
inline constexpr std::int16_t QUVKeywordTruncate = 266;

// ---- Sets of token kinds ---------------------------------------------------------

using TQUVTokenKinds = std::uint16_t;

constexpr TQUVTokenKinds QUVTokenKindSet(std::initializer_list<TTokenType> kinds) {
    TQUVTokenKinds set = 0;
    for (const TTokenType kind : kinds) set = static_cast<TQUVTokenKinds>(set | (1u << kind));
    return set;
}

// A word, a quoted string or a bracketed name.
inline constexpr TQUVTokenKinds QUVKindsName = QUVTokenKindSet({tktString, tktQuotedString, tktBracketedString});
inline constexpr TQUVTokenKinds QUVKindsReserved = QUVTokenKindSet({tktReservedWord});
inline constexpr TQUVTokenKinds QUVKindsNameOrReserved = QUVKindsName | QUVKindsReserved;
inline constexpr TQUVTokenKinds QUVKindsNameReservedOrNumber = QUVKindsNameOrReserved | QUVTokenKindSet({tktInt});
inline constexpr TQUVTokenKinds QUVKindsQuotedOrParameter = QUVTokenKindSet({tktQuotedString, tktParameter});
inline constexpr TQUVTokenKinds QUVKindsNameOrParameter = QUVKindsName | QUVTokenKindSet({tktParameter});
inline constexpr TQUVTokenKinds QUVKindsNameReservedOrParameter = QUVKindsNameOrReserved | QUVTokenKindSet({tktParameter});
inline constexpr TQUVTokenKinds QUVKindsTableStart =
    QUVKindsNameReservedOrParameter | QUVTokenKindSet({tktLeftParenthesis});
inline constexpr TQUVTokenKinds QUVKindsLeftParenthesis = QUVTokenKindSet({tktLeftParenthesis});
inline constexpr TQUVTokenKinds QUVKindsCloseOrComma = QUVTokenKindSet({tktRightParenthesis, tktComma});
inline constexpr TQUVTokenKinds QUVKindsInteger = QUVTokenKindSet({tktInt});
inline constexpr TQUVTokenKinds QUVKindsAny = 0;

inline constexpr bool QUVKindIn(TQUVTokenKinds kinds, TTokenType kind) { return (kinds >> kind & 1u) != 0; }

// A word token that can name something: not an operator.
bool QUVIsNameWord(const TToken& token);

// ---- The command base ----------------------------------------------------------------

class TQUVSQLCommand {
public:
    // Keeps both references; Parse is called by whoever builds the statement
    // (see QUVParseStatement).
    TQUVSQLCommand(TQUVLexer& lexer, TQUVQuery* query);
    virtual ~TQUVSQLCommand();
    TQUVSQLCommand(const TQUVSQLCommand&) = delete;
    TQUVSQLCommand& operator=(const TQUVSQLCommand&) = delete;

    // Reads the statement from the lexer's current token on and leaves the
    // lexer on the first token after it.
    virtual void Parse() = 0;
    // Runs the statement for the query. `wantResult`: the caller reads the
    // result; `outerContext` and `outerOperator`: the cursor and operator of
    // an enclosing statement (subqueries); `resultReadOnly` receives whether
    // the result refuses editing; `live` asks for an editable result.
    virtual void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                         bool& resultReadOnly, bool live) = 0;
    // Whether the parsed statement may run again for a later run of the
    // same text, its parameters bound anew (TQUVSQLProcessor::ExecuteScript):
    // only a statement whose parse keeps nothing of a run says so.
    virtual bool MayRunAgain() const { return false; }
    // The constant that holds exactly the value of the parameter marker at
    // token `tokenIndex` of the command, so that a new value of the same
    // type can take its place; none where the value went in otherwise.
    virtual TQUVExprNodeConst* ParameterValueNode(std::int32_t) const { return nullptr; }
    // Asked before a statement that may run again does, its new values in
    // place: false when what it kept no longer serves (it is parsed again).
    virtual bool ReadyToRunAgain(TQUVQuery*, bool) { return true; }
    // The engine cursor over the result; none without one.
    virtual TQUVCursor* GetResultCursor() { return nullptr; }
    // The table holding the result; none without one.
    virtual TQUVAOTableCursor* GetResultDataSet() { return nullptr; }

    // ---- tokens ----------------------------------------------------------------------
    // Token := the lexer's current token; false at the end of the command
    // (Token's kind is then tktNone, its text empty, its position kept).
    bool PeekToken();
    // Moves to the next token and copies it into Token; false at the end.
    bool NextToken();
    // Moves to the next token. At the end of the command 30161 "Unexpected
    // end of SQL command"; a token whose kind is not in `kinds` (when not
    // empty) raises `error` with the token's text, line and column, or, when
    // `expected` is given, with that text first.
    void ExpectNextToken(TQUVTokenKinds kinds, const TQUVSQLError& error, std::string_view expected = {});
    // Whether Token is that reserved word.
    bool IsKeyword(std::int16_t keywordId) const { return IsReservedWordToken(Token, keywordId); }
    bool IsKind(TTokenType kind) const { return Token.Kind == kind; }
    bool AtEnd() const { return Token.Kind == tktNone; }
    // Token's text, or a parameter's value as text (the name-or-parameter rule).
    std::string TokenName() const;
    // Raises `error` at Token: with the line and column only; with its text;
    // with the expected text and its text.
    [[noreturn]] void RaiseAt(const TQUVSQLError& error) const;
    [[noreturn]] void RaiseFound(const TQUVSQLError& error) const;
    [[noreturn]] void RaiseExpected(const TQUVSQLError& error, std::string_view expected) const;

    // ---- parts every statement reads ----------------------------------------------------
    // [MEMORY] name [. name] [alias] [PASSWORD password]: 30230, 30231, 30238.
    // The lexer is left on the token after what was read.
    void ParseTableName(std::string& databaseName, std::string& tableName, bool& inMemory, std::string& password,
                        std::string& alias);
    // AS name-or-parameter (30177), or a plain word, bracketed name or
    // parameter; false when no alias follows. Leaves the lexer after it.
    bool ParseAlias(std::string& alias);
    // Names (words, quoted strings, bracketed names) separated by ",":
    // 10406, 10407, 10408. Leaves the lexer on the token after the last name.
    void ParseNameList(std::vector<std::string>& names);
    // Plain column references separated by ",": 10409, 10410.
    void ParseFieldList(TQUVFields& fields);
    // A new expression as the statement's parser builds them: the query, its
    // in-memory flag and database name.
    std::unique_ptr<TQUVSQLExpression> NewExpression() const;
    // A search condition from Token on; the lexer and Token are left after it.
    std::unique_ptr<TQUVSQLExpression> ParseCondition();

    // A table as statements open it, neither opened: with a database file
    // name, a silent temporary database component of the query's session
    // named "TEMP_DB" and a number, over that file with the password (the
    // query's database's MultiUser and DisableTempFiles copied), and the
    // table in it; else the table in the query's database. 30550 for a file
    // name unless the query allows database files.
    static void OpenTargetTable(TQUVQuery* query, const std::string& databaseFileName,
                                std::unique_ptr<TQUVDatabase>& database, std::unique_ptr<TQUVAOTableCursor>& table,
                                bool inMemory, const std::string& password, const std::string& tableName);
    // Frees the table, then the database.
    static void FreeTargetTable(std::unique_ptr<TQUVAOTableCursor>& table, std::unique_ptr<TQUVDatabase>& database);

    TQUVLexer& Lexer;
    TToken Token;
    TQUVQuery* Query;
    std::int32_t RowsAffected = 0;
    // The target table was written with the prefix MEMORY.
    bool InMemory = false;
};

// Builds a statement of class T over the lexer's current command and lets
// it parse; a statement whose parse fails is freed.
template <typename T>
std::unique_ptr<T> QUVParseStatement(TQUVLexer& lexer, TQUVQuery* query) {
    auto statement = std::make_unique<T>(lexer, query);
    statement->Parse();
    return statement;
}

// The statement's session: its database component's, looked up by the
// query's session name only when the query holds no database (no query:
// the default session).
TQUVSession& QUVStatementSession(TQUVQuery* query);
// The statement's context on a table its operators use: the session and
// the database component of the query.
void QUVSetStatementContext(TQUVAOTableCursor& table, TQUVQuery* query);

// Assigns an engine value to a dataset field (INSERT and UPDATE): 30359 for
// none; Null clears the field; otherwise by the field's type (integers,
// dates and times, BLOB bytes whole, MEMO text without its closing zero,
// large integers, the rest as the platform's variant).
void QUVAssignVariantToField(const TQUVVariant* value, db::TField& field);

// ---- Statements with a result -----------------------------------------------------------

// One column of ORDER BY: a qualifier (empty when none), a column name,
// alias or 1-based column number as text, and the direction.
struct TQUVSortSpecification {
    std::string TableName;
    std::string FieldName;
    bool Descending = false;
};

class TQUVSQLCursorCommand : public TQUVSQLCommand {
public:
    using TQUVSQLCommand::TQUVSQLCommand;
    // Frees the operator tree.
    ~TQUVSQLCursorCommand() override;

    // A read-only result over tables, derived tables, joins and grouping
    // (no row limit, set operation or subquery) keeps its operator tree when
    // the processor allows it (MayKeepTree): the next run of the text puts
    // its parameter values into the tree's conditions, opens the tables
    // again and fills the same result tables anew, from the leaves up, with
    // no parse, no operator built and no table made or dropped. The tree is
    // given up, and the text parsed again, when a value cannot be put in,
    // when a table's fields are no longer those it was built on, or when a
    // run fails. Between runs the tables are not held, as after any statement.
    bool MayRunAgain() const override { return treeKept_; }
    TQUVExprNodeConst* ParameterValueNode(std::int32_t tokenIndex) const override;
    bool ReadyToRunAgain(TQUVQuery* query, bool live) override;
    // Set by the processor for the one statement of its text.
    bool MayKeepTree = false;
    // Set by a correlated subquery before its statement's first run: the
    // tree is kept, as above, for the next enclosing row.
    bool KeepForSubquery = false;
    // Set by a correlated subquery while the enclosing statement fills its
    // result: the kept tree's tables stay open between runs, and keep the
    // read locks its runs took, until LetGoOfTables, rather than being
    // opened and locked again for each enclosing row. Another process's
    // write to them waits for the end of the fill, as one to the enclosing
    // statement's own tables does.
    bool HoldTables = false;
    // The kept tree's tables, and the read locks held over, let go of until its next run.
    void LetGoOfTables() {
        if (!RootOperator) return;
        if (treeKept_)
            LeaveKeptTree();
        else
            ReleaseHeldLocks();
    }
    // Of a subquery's statement: the kept tree was built inside this
    // enclosing cursor and operator and its tables open again as they were;
    // false when it no longer serves (the statement is parsed again).
    bool ReadyToRunIn(TQUVCursor* outerContext, TQUVAO* outerOperator);

    // Builds the operator tree (the previous one freed first), lets the root
    // write an INTO table itself when it materialises, takes the tables'
    // read locks (20225 when they stay refused), opens the tree, releases
    // the locks, marks the result read-only unless it is live, and copies
    // the result into an INTO table the root did not write (10403).
    void Execute(TQUVQuery* query, bool wantResult, TQUVCursor* outerContext, TQUVAO* outerOperator,
                 bool& resultReadOnly, bool live) override;
    // The local cursor of the root's result table, or none.
    TQUVCursor* GetResultCursor() override;
    TQUVAOTableCursor* GetResultDataSet() override;

    // After BuildAlgebra: every WHERE and HAVING condition found an operator.
    virtual bool ConditionsPlaced() = 0;
    // The statement's operator tree. `live` keeps a single table a table
    // leaf; `allowUnplacedConditions` lets conditions stay unplaced (the
    // test of a correlated subquery); the outer context and operator are an
    // enclosing statement's.
    virtual std::unique_ptr<TQUVAO> BuildAlgebra(TQUVQuery* query, bool live, bool allowUnplacedConditions,
                                                 TQUVCursor* outerContext, TQUVAO* outerOperator) = 0;
    // The FROM clause's tables whose leaves open under their read lock
    // (see OpenLeavesReadLocked), joined ones too; none for other statements.
    virtual void ReadLockedReferences(std::vector<const TQUVTableReference*>&) const {}

    // ORDER BY column [. column] [ASC|DESC], ...: 30186 to 30189.
    void ParseOrderBy();
    // The sort lists of SortSpecs on the operator: a column number picks the
    // select-list column (20243), a name must find a column (30195).
    void ApplyOrderBy(TQUVAO& op);
    // Opens the leaves' tables and takes their read locks, retrying the
    // whole set 900 times 100 ms apart; false when a table cannot be opened
    // or the locks stay refused. 20226 when a failed attempt cannot release
    // what it took.
    bool LockTables();
    // 20227 when a lock cannot be released.
    void UnlockTables();
    // Frees the operator tree (before what its tables read through); its
    // operators release the read locks they hold.
    void FreeRootOperator() {
        treeKept_ = false;
        locksHeld_ = false;
        keptParameters_.clear();
        keptOperators_.clear();
        keptLeaves_.clear();
        RootOperator.reset();
    }

    TQUVQuery* BuildQuery = nullptr;
    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool IntoImmediate = false;
    std::vector<TQUVSortSpecification> SortSpecs;
    std::unique_ptr<TQUVAO> RootOperator;
    // While Execute builds a read-only run's tree: the tables of the FROM
    // clause of its one SELECT open under their read lock when it can be
    // had at once.
    bool OpenLeavesReadLocked = false;

private:
    // Copies the result's visible rows into the INTO table, made anew.
    void CopyIntoTable(TQUVQuery* query);
    // `run` under the tables' read locks (20225 when they stay refused),
    // released after it whether it succeeds or throws; with `hold`, kept
    // after a run that succeeds (and not asked for again while held).
    void UnderReadLocks(const std::function<void()>& run, bool hold = false);
    // The read locks kept by a held run, released.
    void ReleaseHeldLocks();
    // Multi-user, a tree of two tables or more about to open under their
    // read locks: those of the FROM clause, or of the kept tree's leaves,
    // taken ahead (all or none).
    void TakeReadPositionsAhead(TQUVQuery* query, TQUVReadPositionsAhead& ahead) const;
    void TakeKeptReadPositionsAhead(TQUVReadPositionsAhead& ahead);
    // The tree's shape and conditions allow it to run again.
    bool MayKeep(TQUVAO& root, TQUVQuery* query, bool wantResult, bool live, TQUVCursor* outerContext,
                 TQUVAO* outerOperator) const;
    // Every operator of the tree, children before their parent.
    static std::vector<TQUVAO*> Operators(TQUVAO& root);
    // Operators of the kept tree, listed once when it was kept (its shape
    // stays until the tree is freed).
    const std::vector<TQUVAO*>& KeptOperators();
    // The kept tree's table leaves, left to right, listed once.
    const std::vector<TQUVAO*>& KeptLeaves();
    void RunKeptTree(bool& resultReadOnly);
    // The kept tree's tables open again as they were set up; false (all of
    // them let go of) when one no longer has the fields the tree was built on.
    bool ReopenKeptTables();
    // After a run of the kept tree: its tables let go of until the next run.
    void LeaveKeptTree();

    bool treeKept_ = false;
    std::vector<TQUVAO*> keptOperators_;
    std::vector<TQUVAO*> keptLeaves_;
    // Every table of the tree holds the read lock a held run kept.
    bool locksHeld_ = false;
    // The enclosing statement's operator and cursor the kept tree reads.
    TQUVAO* keptOuterOperator_ = nullptr;
    TQUVCursor* keptOuterContext_ = nullptr;
    // The constants of the kept tree's conditions that hold a parameter's
    // value, by the marker's token index (null where a marker's value went
    // into more than one).
    std::map<std::int32_t, TQUVExprNodeConst*> keptParameters_;
};

// ---- FROM items ----------------------------------------------------------------------------

inline constexpr std::uint8_t QUVReferenceTable = 0;
inline constexpr std::uint8_t QUVReferenceJoin = 1;
inline constexpr std::uint8_t QUVReferenceDerived = 2;

class TQUVTableReference {
public:
    TQUVTableReference();
    // Frees the children, the condition and the subquery, then the
    // temporary database.
    ~TQUVTableReference();
    TQUVTableReference(const TQUVTableReference&) = delete;
    TQUVTableReference& operator=(const TQUVTableReference&) = delete;

    // The reference's present content moves into a new left child; this one
    // becomes the join of that child with `right`.
    void MakeJoin(std::unique_ptr<TQUVTableReference> right, std::uint8_t joinKind,
                  std::unique_ptr<TQUVSQLExpression> onCondition,
                  std::unique_ptr<std::vector<std::string>> usingColumns, bool natural);
    // A derived table: the statement at the lexer's SELECT, parsed.
    void MakeSubquery(TQUVLexer& lexer, TQUVQuery* query);

    std::uint8_t Kind = QUVReferenceTable;
    std::string DatabaseName;  // a database file written before the table and a dot
    std::string TableName;
    std::string Alias;
    std::string Password;
    bool InMemory = false;
    bool Natural = false;
    std::uint8_t JoinKind = QUVJoinCross;
    std::unique_ptr<TQUVTableReference> Left;
    std::unique_ptr<TQUVTableReference> Right;
    std::unique_ptr<std::vector<std::string>> UsingColumns;
    std::unique_ptr<TQUVSQLExpression> OnCondition;
    std::unique_ptr<TQUVSQLUnion> Subquery;
    // The temporary database component opened for DatabaseName.
    std::unique_ptr<TQUVDatabase> Database;
};

// ---- SELECT ------------------------------------------------------------------------------

// One SELECT block:
//   SELECT [ALL|DISTINCT] [TOP n [, m]] * | item [[AS] alias], ...
//   [INTO [MEMORY [IMMEDIATE]] [database .] table]
//   FROM reference, ... [WHERE condition] [GROUP BY column, ...]
//   [HAVING condition] [ORDER BY ...]
// What follows the block is left to the caller.
class TQUVSQLSelect : public TQUVSQLCursorCommand {
public:
    using TQUVSQLCursorCommand::TQUVSQLCursorCommand;
    // Frees the operator tree first, then the references it reads through.
    ~TQUVSQLSelect() override;

    void Parse() override;
    // False when a derived table left conditions unplaced, or WHERE or
    // HAVING still holds a condition.
    bool ConditionsPlaced() override;
    std::unique_ptr<TQUVAO> BuildAlgebra(TQUVQuery* query, bool live, bool allowUnplacedConditions,
                                         TQUVCursor* outerContext, TQUVAO* outerOperator) override;
    void ReadLockedReferences(std::vector<const TQUVTableReference*>& references) const override;

    // A FROM item with its joins, into `reference` (a new one appended to
    // FromList when none); false when no reference starts here.
    bool ParseTableReference(TQUVTableReference* reference);
    // The joins after a reference, each made into it.
    void ParseJoins(TQUVTableReference& reference);
    // One select-list item with its alias.
    void ParseSelectItem();

    bool Distinct = false;
    std::int32_t TopRowCount = -1;
    std::int32_t TopFirstRow = -1;
    bool SelectAll = false;
    std::vector<TQUVSelectListItem> SelectList;
    std::vector<std::unique_ptr<TQUVTableReference>> FromList;
    std::unique_ptr<TQUVSQLExpression> WhereCondition;
    TQUVFields GroupByFields;
    std::unique_ptr<TQUVSQLExpression> HavingCondition;
    bool DerivedConditionsUnplaced = false;

private:
    std::unique_ptr<TQUVAO> BuildReference(TQUVTableReference& reference, bool allowUnplacedConditions,
                                           TQUVCursor* outerContext, TQUVAO* outerOperator);
    std::unique_ptr<TQUVAO> BuildJoin(TQUVTableReference& reference, bool allowUnplacedConditions,
                                      TQUVCursor* outerContext, TQUVAO* outerOperator);
    // References of WHERE and HAVING to select-list aliases take the items'
    // names, except where a column of the FROM items has that name.
    void ReplaceAliasReferences(const std::vector<std::unique_ptr<TQUVAO>>& items);
    // The tree of the FROM list: its items joined left to right, on the
    // WHERE's equalities between what stands and the next item.
    std::unique_ptr<TQUVAO> BuildFromTree(bool allowUnplacedConditions, TQUVCursor* outerContext,
                                          TQUVAO* outerOperator);
    void ParseTop();
    void ParseInto();
    void ParseFrom();
    std::int32_t SelectHigh() const { return SelectAll ? -1 : static_cast<std::int32_t>(SelectList.size()) - 1; }
    // Per select item, its expression's tokens as one text, upper-cased
    // where case means nothing: items of equal non-empty texts compute
    // equal values.
    std::vector<std::string> itemTexts_;
};

// ---- Set operations -----------------------------------------------------------------------

inline constexpr std::uint8_t QUVQueryNodeSelect = 0;
inline constexpr std::uint8_t QUVQueryNodeUnion = 1;
inline constexpr std::uint8_t QUVQueryNodeExcept = 2;  // also MINUS
inline constexpr std::uint8_t QUVQueryNodeIntersect = 3;

// A node of a query expression: a SELECT block, or a set operation of two nodes.
class TQUVQueryExprNode {
public:
    TQUVQueryExprNode() = default;
    ~TQUVQueryExprNode();
    TQUVQueryExprNode(const TQUVQueryExprNode&) = delete;
    TQUVQueryExprNode& operator=(const TQUVQueryExprNode&) = delete;

    // The node's content moves into a new left child; the node becomes the
    // set operation of that child and `right`. Chains thus group from the left.
    void MakeSetOperation(std::uint8_t kind, std::unique_ptr<TQUVQueryExprNode> right,
                          std::unique_ptr<std::vector<std::string>> correspondingColumns, bool corresponding,
                          bool all);
    // Over the leaves.
    bool AllConditionsPlaced() const;
    bool AnyInto() const;

    std::uint8_t Kind = QUVQueryNodeSelect;
    std::unique_ptr<TQUVQueryExprNode> Left;
    std::unique_ptr<TQUVQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::unique_ptr<std::vector<std::string>> CorrespondingColumns;
    std::unique_ptr<TQUVSQLSelect> Select;
};

// Every query statement (a text that starts with SELECT or "("), also
// derived tables and subqueries:
//   query      term {(UNION | EXCEPT | MINUS) [ALL] [CORRESPONDING [BY (names)]] term}
//   term       primary {INTERSECT [ALL] [CORRESPONDING [BY (names)]] primary}
//   primary    "(" query [")"] | SELECT block
//   then the statement's own ORDER BY.
// An ORDER BY after the last block of an unparenthesised set operation
// belongs to that block and sorts only its rows.
class TQUVSQLUnion : public TQUVSQLCursorCommand {
public:
    using TQUVSQLCursorCommand::TQUVSQLCursorCommand;
    // Frees the operator tree first, then the query tree.
    ~TQUVSQLUnion() override;

    // 30193, 30194, 20272.
    void Parse() override;
    bool ConditionsPlaced() override;
    std::unique_ptr<TQUVAO> BuildAlgebra(TQUVQuery* query, bool live, bool allowUnplacedConditions,
                                         TQUVCursor* outerContext, TQUVAO* outerOperator) override;
    void ReadLockedReferences(std::vector<const TQUVTableReference*>& references) const override;

    std::unique_ptr<TQUVQueryExprNode> Root;

private:
    std::unique_ptr<TQUVQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TQUVQueryExprNode> ParseIntersectTerm();
    std::unique_ptr<TQUVQueryExprNode> ParsePrimary();
    // [ALL] [CORRESPONDING [BY (names)]] after a set operator, then the right operand.
    void ParseSetOperation(TQUVQueryExprNode& node, std::uint8_t kind, bool intersectTerm);
    std::unique_ptr<TQUVAO> BuildNode(TQUVQueryExprNode& node, TQUVQuery* query, bool live,
                                      bool allowUnplacedConditions, TQUVCursor* outerContext,
                                      TQUVAO* outerOperator);
};

// ---- The processor ------------------------------------------------------------------------

// How the processor builds one kind of statement: the first reserved word,
// for CREATE, DROP and ALTER the word that must follow it (and for RENAME
// the TABLE it may skip), and the maker. A row without a maker is a kind
// this engine does not run (yet): its words are checked, then it is refused
// as a statement that starts with an unknown word.
using TQUVStatementFactory = std::unique_ptr<TQUVSQLCommand> (*)(TQUVLexer& lexer, TQUVQuery* query);

template <typename T>
std::unique_ptr<TQUVSQLCommand> QUVStatementFactory(TQUVLexer& lexer, TQUVQuery* query) {
    return QUVParseStatement<T>(lexer, query);
}

struct TQUVStatementKind {
    std::int16_t FirstKeyword;
    std::int16_t SecondKeyword;  // QUVNoKeywordId when the first word alone decides
    TQUVStatementFactory Factory;
};

// The statement kinds, in the order the processor tries them.
const std::vector<TQUVStatementKind>& QUVStatementKinds();

struct TQUVKeptTarget;
class TQUVDatabase;

class TQUVSQLProcessor {
public:
    explicit TQUVSQLProcessor(TQUVQuery* query);
    virtual ~TQUVSQLProcessor();
    TQUVSQLProcessor(const TQUVSQLProcessor&) = delete;
    TQUVSQLProcessor& operator=(const TQUVSQLProcessor&) = delete;

    // Stores the text; nothing is read until a run.
    void SetSQLText(const std::string& text) { SQLText = text; }
    // Runs the whole text: a new lexer binds the parameters' present values
    // (a lexical error stops the run before any statement), then each
    // statement is parsed and executed in turn and its RowsAffected added.
    // A text run again is not cut again: its lexer binds the new values.
    // A text of one statement that may run again (MayRunAgain) is not
    // parsed again either while its parameters' new values can be put
    // into it (RebindParsed).
    // The result cursor of the last statement, before its first row, or none.
    // With SingleStatement a text of more than one statement raises 30551
    // before anything runs.
    TQUVCursor* ExecuteScript();
    // The same; the query calls it when it runs the text without opening it.
    TQUVCursor* ExecuteQuery() { return ExecuteScript(); }
    // Moves the lexer to its next command and builds its statement, which
    // replaces the kept one; false when no command is left. 30145 for a text
    // without commands; 30146-30154, 30353 for a command that starts no
    // statement; 20260 for tokens left after a statement.
    bool ParseNextCommand(TQUVLexer& lexer);
    // The kept statement (the last one built), or none.
    TQUVSQLCommand* Command() const { return command_.get(); }
    // How many statements this processor has built from its texts so far:
    // a run on the kept statement and its tree leaves it as it was, a text
    // parsed again moves it on.
    std::uint64_t CommandsBuilt() const { return commandsBuilt_; }
    // The maker for a command starting with reserved word `first` (the
    // lexer left on the token the statement starts at): the row of
    // QUVStatementKinds() its words choose. 30147-30153, 30353.
    virtual TQUVStatementFactory ChooseStatement(TQUVLexer& lexer, const TToken& first);

    TQUVQuery* Query;
    // Out: the result of the last statement cannot be edited.
    bool ResultReadOnly = false;
    // In: the query asks for an editable result.
    bool RequestLive = false;
    bool InMemory = false;
    // In: refuse texts of more than one statement.
    bool SingleStatement = false;
    std::int64_t RowsAffected = 0;
    std::unique_ptr<TQUVLexer> Lexer;
    std::string SQLText;
    TQUVSQLParams Params;

    // An INSERT's target kept open for the next run, registered with its
    // database (which releases it through ReleaseKeptTarget); null when none.
    std::unique_ptr<TQUVKeptTarget> KeptTarget;
    TQUVDatabase* KeptIn = nullptr;
    // Takes the kept target back from its database (null when none).
    std::unique_ptr<TQUVKeptTarget> TakeKeptTarget();
    // Keeps `target` open for the next run, registered with `database`.
    void KeepTarget(std::unique_ptr<TQUVKeptTarget> target, TQUVDatabase& database);

private:
    // Puts the parameter values of this run, read straight from Params,
    // into the statement parsed by an earlier run: a marker whose value is
    // unchanged needs nothing, one whose statement constant holds it alone
    // takes a new value of the same type and Null state; false (bind the
    // tokens and parse again) for any other change or a missing value.
    // The lexer's tokens keep the values of the last parse meanwhile.
    bool RebindParsed();
    // Notes what the markers of the statement just run hold, for RebindParsed.
    void NoteCommandValues();

    std::unique_ptr<TQUVSQLCommand> command_;
    std::uint64_t commandsBuilt_ = 0;
    // The kept statement may serve the next run of the same text.
    bool commandRunsAgain_ = false;
    // What a marker of the kept statement held when it last ran: the type
    // and Null state it was parsed with, and where its value went.
    struct TMarkerValue {
        QUVBaseDataType Type;
        bool Null;
        // The constant that holds the value; none where it went in otherwise.
        TQUVExprNodeConst* Constant;
        // The value itself, kept where no constant holds it.
        std::shared_ptr<const TQUVVariant> Value;
        // The parameter the marker reads, found in Params as it stood at
        // paramsStamp_.
        const TQUVVariant* Param;
    };
    // One for each marker, in the order of the text.
    std::vector<TMarkerValue> commandValues_;
    std::uint64_t paramsStamp_ = 0;
};

// The processor of the engine's local connections.
class TQUVLocalSQLProcessor : public TQUVSQLProcessor {
public:
    using TQUVSQLProcessor::TQUVSQLProcessor;
};
