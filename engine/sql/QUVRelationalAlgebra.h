// The relational algebra that runs SELECT statements: a tree of operators
// whose leaves read tables and whose inner operators combine the rows of one
// or two children.
//
// Every operator describes its result columns as field links. A link reads
// a column of a child operator, a column of a table, or computes a value with
// an expression it owns. The row protocol is First / Next / Eof over the
// operator's current row; GetFieldValue reads link n of that row.
//
// Life of a tree (the SELECT command builds it):
//   1. leaves (TQUVAOTable) over configured tables, joined by TQUVAOJoin,
//      wrapped by TQUVAOGroupBy, TQUVAOTableExpr, TQUVAOSQLTopRowCount, or
//      combined by TQUVAOUnion;
//   2. conditions handed down (TQUVSQLExpression::MoveConditionsToJoins,
//      AddCondition), the select list bound (BindSelectList), ORDER BY
//      (SetOrderBy) and row limits (SetRowLimits) set;
//   3. Open once on the root. Children are opened first. Every operator with
//      a child then materialises: it computes its rows once, writes them into
//      a result table of "TEMP" (sorted, distinct and limited as asked) and
//      from then on reads that table like a leaf; its children are freed at
//      that moment. Leaves read their table through its cursor, with their
//      condition as the cursor's filter.
//   4. The root's ResultTable is the statement's result. Freeing the tree
//      deletes every temporary table it made.
//
// Ownership: an operator owns its children, its condition, its links'
// expressions and its result table. Expressions bound to an operator refer
// to it and to its links by number; they must not outlive it.
//
// Names the operators make ("TEMPORARY_TABLE_n", "TEMPORARY_INDEX_n",
// "Exprn") take the next value of one counter of the process that no object
// of that kind in that place has yet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QUVDefinitions.h"
#include "QUVExpressions.h"
#include "QUVLockWait.h"
#include "QUVSQLErrors.h"

class TQUVCursor;
class TQUVDatabase;
class TQUVFieldDef;
class TQUVFieldDefs;
class TQUVIndexDef;
class TQUVIndexDefs;
class TQUVIndexPositionCache;
class TQUVConstraintDefs;
class TQUVLocalCursor;
class TQUVReadPositionsAhead;
struct TQUVKeptDefinitions;
class TQUVSession;

// ---- Select lists -------------------------------------------------------------

// One item of a select list, or of an ORDER BY, GROUP BY or join-column list.
struct TQUVSelectListItem {
    TQUVSelectListItem() = default;
    TQUVSelectListItem(std::string tableName, std::string fieldName)
        : TableName(std::move(tableName)), FieldName(std::move(fieldName)) {}
    TQUVSelectListItem(TQUVSelectListItem&&) = default;
    TQUVSelectListItem& operator=(TQUVSelectListItem&&) = default;

    // Everything but the expression.
    TQUVSelectListItem CopyNames() const;

    std::string TableName;  // qualifier: table name or alias; empty when none
    bool AllFields = false;  // "*" or "table.*"
    std::string FieldName;   // the column of a plain column item
    bool IsExpression = false;
    // Names a column an earlier plain item names already: kept as a computed item.
    bool DuplicateColumn = false;
    // The computed value; the operator that binds the item takes it.
    std::unique_ptr<TQUVSQLExpression> Expression;
    std::string Alias;  // the name given with AS
};

// A list of column items (GROUP BY, join columns, CORRESPONDING BY).
class TQUVFields {
public:
    // Appends a copy of the item's names.
    void Add(const TQUVSelectListItem& item) { Items.push_back(item.CopyNames()); }
    void Add(std::string tableName, std::string fieldName) {
        Items.emplace_back(std::move(tableName), std::move(fieldName));
    }
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    const TQUVSelectListItem& Item(std::int32_t i) const { return Items.at(static_cast<std::size_t>(i)); }

    std::vector<TQUVSelectListItem> Items;
};

// ---- Sort lists -----------------------------------------------------------------

// The words of sort lists.
inline constexpr const char* QUVSortAscending = "ASC";
inline constexpr const char* QUVSortDescending = "DESC";
inline constexpr const char* QUVSortCaseSensitive = "CASE";
inline constexpr const char* QUVSortNoCase = "NO_CASE";

// Names separated by ";", each trimmed and upper-cased; empty names dropped.
std::vector<std::string> QUVParseFieldList(const std::string& text);
// Splits the ";"-separated field names; each is "DESC" when it occurs
// (ignoring case) in `descText`, else "ASC", and "NO_CASE" when it occurs in
// `noCaseText`, else "CASE".
void QUVMakeSortLists(const std::string& fieldsText, const std::string& descText, const std::string& noCaseText,
                      std::vector<std::string>& fields, std::vector<std::string>& directions,
                      std::vector<std::string>& cases);
// The inverse: the ";"-joined fields, those marked "DESC", those marked "NO_CASE".
void QUVJoinSortLists(const std::vector<std::string>& fields, const std::vector<std::string>& directions,
                      const std::vector<std::string>& cases, std::string& fieldsText, std::string& descText,
                      std::string& noCaseText);

// `prefix` followed by the next value of the process's name counter for
// which `taken` answers false.
std::string QUVMakeCountedName(const std::string& prefix, const std::function<bool(const std::string&)>& taken);

// ---- The table an operator reads -------------------------------------------------

class TQUVAOTableCursor;

// A position of a table cursor, held in the object (the table is never
// reached through it, so it may go first). Taken on a row read in index order, it keeps that row's place
// in the index too, so that reading on from it after going back to it does
// not search the index for the row again (the place is used only while the
// table is unchanged since it was taken).
class TQUVAOBookmark {
public:
    TQUVAOBookmark();
    ~TQUVAOBookmark();
    TQUVAOBookmark(TQUVAOBookmark&& other) noexcept;
    TQUVAOBookmark& operator=(TQUVAOBookmark&& other) noexcept;

    bool IsSet() const { return set_; }
    // Unset. What it held stays for the next SetBookmark to write over: a
    // join sets one at every group of every pass.
    void Reset() noexcept {
        set_ = hasPlace_ = false;
        table_ = nullptr;
    }

private:
    friend class TQUVAOTableCursor;
    TQUVAOTableCursor* table_ = nullptr;
    bool set_ = false;
    bool hasPlace_ = false;
    alignas(8) std::uint8_t position_[8] = {};  // a saved cursor position
    std::unique_ptr<TQUVIndexPositionCache> place_;
};

// A table as the operators use it: the table of a leaf, or an operator's
// result table. It reaches its database through the session and database
// component of the statement it serves (set when the tree is built): the
// statement's own database directly, any other name as a dataset does (a
// database of that name in the session, or a silent temporary one made on
// demand, so that "MEMORY" and "TEMP" need no component). It reads and
// writes the table through a local cursor with a record buffer of its own.
//
// The database component knows the tables that hold it: closing (or
// freeing) it closes them first, so a table never reads a database that
// went; such a table is closed (10308 when read) until it is opened again.
//
// Navigation follows the dataset's rules: after Open and First the first
// row is current (Eof and Bof both set when there is none); Next past the
// last row sets Eof, Prior before the first sets Bof. Field numbers are those
// of the table's own fields (physical order) unless a name says "visible":
// the fields a projection shows, under their aliases.
class TQUVAOTableCursor {
public:
    TQUVAOTableCursor();
    // Closes; a result table of "TEMP" made here is deleted (errors ignored).
    ~TQUVAOTableCursor();
    TQUVAOTableCursor(const TQUVAOTableCursor&) = delete;
    TQUVAOTableCursor& operator=(const TQUVAOTableCursor&) = delete;

    // ---- settings (before Open) --------------------------------------------------
    TQUVSession* Session = nullptr;         // the statement's session; none: the default session
    TQUVDatabase* OwnDatabase = nullptr;    // the statement's database component, used when DatabaseName names it
    std::string DatabaseName;  // a database component of the session, or "MEMORY" or "TEMP"
    std::string TableName;
    bool InMemory = false;          // the table lies in "MEMORY", whatever DatabaseName says
    bool DisableTempFiles = false;  // a table of "TEMP" keeps all its data in memory

    // ---- opening -------------------------------------------------------------------
    // Opens the database and the table and moves to the first row.
    // `readLocked`: as for Reopen, when the table is not open yet.
    void Open(bool readLocked = false);
    // Releases the table and the database; a made result table is deleted.
    void Close();
    // The database closes: the table lets go of it (and of the table, a made
    // result table deleted) without asking anything more of it.
    void DatabaseClosing() noexcept;
    bool Active() const { return cursor_ != nullptr; }
    // Creates the table from the definitions (replacing a table of that
    // name), then opens it.
    void CreateTable(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes, const TQUVConstraintDefs& constraints);
    // A new table of "TEMP" named "TEMPORARY_TABLE_" and a counter value no
    // table of "TEMP" has, created and opened; deleted when closed.
    void CreateTemporary(const TQUVFieldDefs& fields, const TQUVIndexDefs& indexes,
                         const TQUVConstraintDefs& constraints);
    // A made result table of "TEMP" (deleted when closed).
    bool IsTemporaryResult() const { return temporary_; }
    // The open table's cursor, on the row this table stands on, and its
    // database component; 10308 when closed.
    TQUVLocalCursor& Cursor() const {
        Settle();
        return Local();
    }
    // The same cursor left where it stands (for what needs no row).
    TQUVLocalCursor& Local() const {
        if (!cursor_) RaiseNotOpen();
        return *cursor_;
    }
    TQUVDatabase* Database() const { return database_; }
    // The name of the database the table lies in ("MEMORY" when InMemory).
    std::string EffectiveDatabaseName() const;

    // ---- navigation ------------------------------------------------------------------
    void First();
    // The first row becomes current when the table is next read: First for a
    // reader that positions the table itself before it reads a row.
    void FirstWhenRead() { Unsettle(); }
    void Next();
    // The row before the current one; after Next has passed the last row,
    // the one before the last (the last stays current at Eof).
    void Prior();
    void Last();
    bool Eof() const {
        Settle();
        return eof_;
    }
    bool Bof() const {
        Settle();
        return bof_;
    }
    // No row at all: at both ends.
    bool IsEmpty() const {
        Settle();
        return bof_ && eof_;
    }
    // Rows that pass the filter.
    std::int64_t RecordCount();
    // A made result table loses its rows, keeping its columns, indexes, the
    // selected index and the projection.
    void EmptyTable();
    // Let go of the table and open it again as it was set up: the same
    // projection and order; the filter is the caller's to set. The database
    // stays held. `readLocked`: under the read lock when it can be had at
    // once (see TQUVCursor::OpenReadLocked; ReadLockRefused tells).
    void Reopen(bool readLocked = false);
    bool ReadLockRefused() const;
    // Multi-user, before Reopen(true) of a table let go of: its read
    // position taken in `ahead` (false when it was not).
    bool TakeReadPositionAhead(TQUVReadPositionsAhead& ahead);
    // Opened under the read lock: the open lock only, from now on; false
    // when the read lock could not be released.
    bool KeepOpenLockOnly();
    // Open on a disk table without holding its read lock from the open.
    bool AwaitsReadLock() const;
    // Let go of the table until the next Open, still holding the database
    // (a kept operator tree between runs).
    void CloseKeepingDatabase();
    // Every field visible, in table order, while a made result table is
    // filled again (rows are written by table column); ShowProjection puts
    // the projection it was given back.
    void ShowEveryField();
    void ShowProjection();
    // The first row, in the selected index's order, whose leading index
    // columns (the table fields `fieldNos`, in index order) are not below
    // `values`, each value of its field's own type; false (at the end) when
    // there is none. 10308 when closed or without a selected index.
    bool SeekAtLeast(const std::vector<std::int32_t>& fieldNos, const std::vector<std::unique_ptr<TQUVVariant>>& values);
    // The current row's position; GotoBookmark makes that row current again.
    TQUVAOBookmark GetBookmark();
    // Puts the bookmark on the current row as GetBookmark would, in the
    // room it already holds where it can.
    void SetBookmark(TQUVAOBookmark& bookmark);
    void GotoBookmark(const TQUVAOBookmark& bookmark);

    // ---- fields ------------------------------------------------------------------------
    std::int32_t FieldCount() const;
    const TQUVFieldDef& Field(std::int32_t fieldNo) const;
    std::int32_t FieldIndex(const std::string& name) const;  // -1 when none
    std::int32_t VisibleFieldCount() const;
    // FieldNo of a visible field is the table field it shows.
    const TQUVFieldDef& VisibleField(std::int32_t visibleNo) const;
    // Field `fieldNo` of the current row as an owned value; BLOB, MEMO and
    // WIDEMEMO values are read whole.
    void GetFieldValue(TQUVVariant& value, std::int32_t fieldNo);

    // ---- writing (a result table while it is filled) ------------------------------------
    // A new row: every field Null.
    void Append();
    // Converts the value to the field's type (a BLOB field takes its bytes);
    // an integer the field's integer type cannot hold raises rtl::EIntOverflow.
    void SetFieldValue(TQUVVariant& value, std::int32_t fieldNo);
    // Field `fieldNo` of this table's current row into field `targetFieldNo`
    // of the target's new row, BLOB values without decompressing when both
    // fields store them alike.
    void CopyFieldTo(std::int32_t fieldNo, TQUVAOTableCursor& target, std::int32_t targetFieldNo);
    // Stores the new row. With `unique`, a row the table's unique index
    // refuses is dropped and false returned. Any other refusal raises 30530.
    bool Post(bool unique);
    // Whether PostRows may store this table's rows (see
    // TQUVLocalCursor::StoresPlainRecords).
    bool StoresPlainRows();
    // Post(false) for `count` rows built one after the other as Append
    // starts them and copied `stride` bytes apart to `rows`; a refusal
    // raises 30530 as Post's, the rows before it stored.
    void PostRows(std::uint8_t* rows, std::int32_t count, std::size_t stride);

    // ---- order, filter, projection, locks -------------------------------------------------
    // The cursor's index for the lists (an existing one, or a temporary one
    // of this connection) becomes current.
    void SetSortOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                      const std::vector<std::string>& cases);
    // The same as the cursor's sort order: a row whose sort fields repeat
    // those of the row before it is passed over (DISTINCT of a live table).
    void SetDistinctOrder(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                          const std::vector<std::string>& cases);
    bool HasIndexForFields(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                           const std::vector<std::string>& cases);
    bool HasSelectedIndex() const;
    // A made result table without an index selected, its rows put in the
    // order an ascending index over one integer column reads them, the
    // table left to move to its first row; false, nothing changed, where
    // that cannot be done (TQUVTemporaryTableData::SortRecordsByInteger).
    bool SortRowsByInteger(std::int32_t fieldNo);
    void AddIndex(const TQUVIndexDef& indexDef);
    void DeleteIndex(const std::string& indexName);
    // "" gives natural order.
    void SelectIndex(const std::string& indexName);
    // The expression (not owned) becomes the filter, bound to the table with
    // the operator and cursor of an enclosing query for outer references.
    void SetFilterExpression(TQUVSQLExpression* expression, TQUVAO* outerOperator, TQUVCursor* outerCursor);
    // The visible fields become the named fields under their aliases.
    void SetProjection(const std::vector<std::string>& names, const std::vector<std::string>& aliases);
    bool LockTable(std::int32_t lockType, const TQUVLockWait& wait);
    bool UnlockTable(std::int32_t lockType);

private:
    // 30530 for the cursor's refused post, the new row cancelled.
    [[noreturn]] void RaiseRowRefused();
    // How the table was set up since it was opened, for Reopen.
    struct TSetUp {
        std::vector<std::string> ProjectionNames, ProjectionAliases;
        enum class TOrder : std::uint8_t { None, Sort, Distinct } Order = TOrder::None;
        std::vector<std::string> OrderNames, OrderDirections, OrderCases;
    };
    TSetUp setUp_;
    // SeekAtLeast's search key, kept from search to search.
    std::vector<std::uint8_t> seekKey_;
    // SetSortOrder selected sortIndex_ for setUp_'s lists and nothing has
    // chosen another index since.
    bool sortApplied_ = false;
    std::string sortIndex_;
    // What the last index lookup for a sort order found, kept across the
    // table's reopens: the same answer while the table's index list keeps
    // its stamp (an index added or dropped, here or found changed at a
    // reopen, renews it) and the session is the same. The lists it answered
    // are taken over from setUp_ when the table closes with that order.
    struct TSortLookup {
        std::vector<std::string> Names, Directions, Cases;
        bool HasLists = false;
        std::string IndexName;
        std::uint64_t TableIndexes = 0;
        std::int32_t SessionId = -1;
    };
    TSortLookup sortLookup_;
    // The index sortLookup_ gives for the lists, or nullptr.
    const std::string* KeptSortIndex(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                     const std::vector<std::string>& cases);
    // The visible-field list not shown now, kept by ShowEveryField and
    // ShowProjection to be exchanged with the shown one.
    enum class THiddenList : std::uint8_t { None, Projection, EveryField };
    THiddenList hiddenList_ = THiddenList::None;
    TQUVFieldDefs hiddenVisible_;
    void ForgetHiddenList();

    struct TDefinitions {
        const TQUVFieldDefs& Fields;
        const TQUVIndexDefs& Indexes;
        const TQUVConstraintDefs& Constraints;
    };
    // Opens the database and the table, created first from the definitions
    // when given (a temporary one under a new name); closed again on failure.
    void Bind(const TDefinitions* create, bool temporary, bool readLocked = false);
    // The database for the table, opened and counted (see the class comment).
    void AttachDatabase(const std::string& databaseName);
    // Closes the local cursor (a made result table deleted); `keepObject`:
    // the closed cursor becomes the spare one, detached from its table when
    // it can be (see TQUVLocalCursor::Detach), the set-up then kept for it.
    void CloseCursor(bool keepObject = false);
    // The set-up of the closed table forgotten (its sort lookup kept).
    void EndSetUp();
    // The spare cursor freed, with the record buffer a detached one keeps.
    void DropSpareCursor() noexcept;
    // Releases the database: counted off, or only forgotten while it closes.
    void LeaveDatabase(bool closing);
    void NewCursor(bool readLocked);
    void ReadRecord(std::uint8_t mode) const;
    // Opening, a new filter or a new order leave the table to move to its
    // first row when a row or an end is first asked for: a table set up
    // and then read from its first row (as materialising does) reads once.
    [[noreturn]] static void RaiseNotOpen();
    void Unsettle() { unsettled_ = true; }
    void Settle() const {
        if (unsettled_) MoveFirst();
    }
    void MoveFirst() const;

    TQUVSession* session_ = nullptr;
    TQUVDatabase* database_ = nullptr;
    // The definitions of the table last let go of, for its next open (made
    // at the first open; it outlives the cursor, which leaves them there).
    std::unique_ptr<TQUVKeptDefinitions> keptDefinitions_;
    std::unique_ptr<TQUVLocalCursor> cursor_;
    // The cursor a kept tree's table was let go of with, closed, taken up
    // again (recycled) by the next open instead of a new one.
    std::unique_ptr<TQUVLocalCursor> spareCursor_;
    // The spare cursor is detached, and setUp_, sortApplied_ and sortIndex_
    // still describe it: Reopen takes it up again as it stands.
    bool detached_ = false;
    bool temporary_ = false;
    mutable bool bof_ = true;
    mutable bool eof_ = true;
    mutable bool unsettled_ = false;
};

// ---- Field links ---------------------------------------------------------------

class TQUVAO;

// One result column of an operator.
struct TQUVFieldLink {
    TQUVFieldLink() = default;
    TQUVFieldLink(TQUVFieldLink&&) = default;
    TQUVFieldLink& operator=(TQUVFieldLink&&) = default;

    std::string Name;         // unique within a join (NameResultFields)
    std::string DisplayName;  // the alias or select-list text; empty until bound
    QUVAdvancedDataType DataType = 0;
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = 0;
    // The child that delivers the value (the operator itself for a computed
    // column), or the table that holds it; neither once unreadable.
    TQUVAO* SourceOperator = nullptr;
    TQUVAOTableCursor* SourceDataSet = nullptr;
    // Not part of the result: skipped when rows are written; reading it is
    // refused unless hidden links are allowed.
    bool Hidden = true;
    // Made visible at this operator or above since the link was made (a
    // lookup, a bound reference, the columns of the operator above): what a
    // join with a reader above it writes. A link copied from a child starts
    // without it, whatever the child's.
    bool Used = false;
    // Link number in SourceOperator, or table field number in SourceDataSet.
    std::int32_t SourceFieldNo = -1;
    bool IsExpression = false;
    bool IsAggregate = false;
    std::unique_ptr<TQUVSQLExpression> Expression;
};

// The scopes around the statement being built or run, innermost first:
// the enclosing statement's operator or cursor whose current row an outer
// reference reads, then the statement around that one, and so on. A
// subquery installs its own chain while it builds and runs its statement,
// so a column of any enclosing statement is found at any depth.
struct TQUVOuterScope {
    TQUVAO* Operator = nullptr;
    TQUVCursor* Cursor = nullptr;
};
using TQUVOuterScopes = std::vector<TQUVOuterScope>;

// The chain of the statement being built or run; empty at the top.
const TQUVOuterScopes& QUVCurrentOuterScopes();

// A build that only learns whether every name of the statement is found
// where it is built: a column found nowhere is noted here instead of
// raising its error, and the build stops there without a tree. A build
// of a statement nested in it (a subquery's shape) is part of the trial;
// a subquery's own probe and its runs are not.
struct TQUVBindTrial {
    bool Missed = false;
};
// The trial of the build under way, or none.
TQUVBindTrial* QUVCurrentBindTrial();
// Whether the build under way is a trial that missed a name: it stops.
bool QUVBindMissed();
// A name not found: raises `error` outside a trial, notes the miss in one.
void QUVNameNotFound(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args);

// The table name and alias of a leaf's cursor, for the qualified columns
// bound to that cursor; a cursor no leaf named takes any qualifier.
void QUVNameLeafCursor(const TQUVCursor* cursor, const std::string& tableName, const std::string& alias);
void QUVForgetLeafCursor(const TQUVCursor* cursor);
// Whether the qualifier names the cursor's table: empty, its alias, or its
// table name (exactly only while it has no alias).
bool QUVCursorQualifierMatches(const TQUVCursor& cursor, const std::string& qualifier,
                               TQUVQualifierMatch match = TQUVQualifierMatch::Loose);

// Installs a chain and the trial the builds inside it belong to (none: they
// raise) for its lifetime, and puts the previous ones back.
class TQUVOuterScopesInstall {
public:
    TQUVOuterScopesInstall(TQUVOuterScopes scopes, TQUVBindTrial* trial);
    ~TQUVOuterScopesInstall();
    TQUVOuterScopesInstall(const TQUVOuterScopesInstall&) = delete;
    TQUVOuterScopesInstall& operator=(const TQUVOuterScopesInstall&) = delete;

private:
    TQUVOuterScopes saved_;
    TQUVBindTrial* savedTrial_;
};

// The table lock a leaf takes while the statement opens its tree: a read
// lock, 2 tries 20 ms apart (the statement retries the whole set).
inline constexpr TQUVLockWait QUVLeafLockWait{.Tries = 2, .DelayMs = 20};

// ---- Noted link names ----------------------------------------------------------------

// While a statement joins its FROM items, the names of the links of the
// items and of the joins built over them stand still. Within such a scope
// an operator sealed by it keeps a hash of each own link's Name and
// DisplayName and a small set of the hashes of every name of its subtree:
// a column lookup passes over a subtree none of whose links can answer to
// the name, and compares own links by hash before text. The notes count
// only while their scope is the innermost one open on the thread (scope
// ids are never reused), so nothing noted outlives the scope.
class TQUVNameNotesScope {
public:
    TQUVNameNotesScope();
    ~TQUVNameNotesScope();
    TQUVNameNotesScope(const TQUVNameNotesScope&) = delete;
    TQUVNameNotesScope& operator=(const TQUVNameNotesScope&) = delete;
    // Notes the names of the operator and of its subtree (operators noted
    // under this scope already are kept as they are). Only for operators
    // whose links keep their names while the scope is open.
    static void Seal(TQUVAO& op);

private:
    std::uint64_t saved_;
};

// ---- The operator base -------------------------------------------------------------

class TQUVAO : public TQUVOperatorHandle {
public:
    // Takes the children; the result table's session is the left child's,
    // else the right child's; DisableTempFiles is either child's.
    TQUVAO(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::string tableName = {},
           std::string tableAlias = {});
    // A leaf holding its table lock releases it; the result table (deleted
    // when temporary), the children and the condition go.
    virtual ~TQUVAO();
    TQUVAO(const TQUVAO&) = delete;
    TQUVAO& operator=(const TQUVAO&) = delete;

    // ---- the row protocol ---------------------------------------------------------------
    // The operator's own row logic, used while it is computed.
    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalEof() { return false; }
    // The result table's count once materialised, else 0.
    virtual std::int64_t InternalRecordCount();
    // The result table's rows once materialised, else the internal ones.
    void First();
    void Next();
    bool Eof();
    std::int64_t RecordCount();

    // ---- preparing -----------------------------------------------------------------------
    // Gives every link its final, unique Name.
    virtual void NameResultFields();
    // Prepares and runs the operator: children first, then materialisation
    // (see the header comment). `materialiseProjected` is the statement's
    // want-result flag for the root, false for children; the outer operator
    // and cursor are those of an enclosing query (outer references).
    virtual void Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor);
    // TOP: keeps `rowCount` rows from row `firstRow` (1-based, counted among
    // the rows that pass the operator's condition; below 1: from the first).
    // Ignored by an operator with DISTINCT or ORDER BY.
    virtual void SetRowLimits(std::int64_t firstRow, std::int64_t rowCount);
    // Binds items 0..high (high < 0: every column) as the result columns;
    // computed items become links of this operator, bound with the outer
    // operator and cursor. With `distinct` the selected columns are the
    // DISTINCT columns.
    virtual void BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                                TQUVAO* outerOperator = nullptr, TQUVCursor* outerCursor = nullptr);
    // The links named `fieldName` appended to `result` (when given); returns
    // how many. An operator with children asks each child and takes every
    // own link that reads a child's match, then adds the first own link
    // whose Name is the name (else whose DisplayName is) when its own table
    // name or alias answers `tableName`: a leaf gives 0 or 1 match, a join one per child
    // having the column. "*" gives every link (of the children's tables that
    // `tableName` names). `skipHidden` passes over hidden links; `unhide`
    // (without `keepHidden`) makes the matches visible, down the children,
    // except for "*" in a grouping.
    virtual std::int32_t FindFields(const std::string& fieldName, const std::string& tableName, bool unhide,
                                    std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden,
                                    TQUVQualifierMatch match = TQUVQualifierMatch::Loose);
    // Replaces the ORDER BY lists (";"-separated names; DESC and NO_CASE
    // columns among them).
    virtual void SetOrderBy(const std::string& fields, const std::string& descFields, const std::string& noCaseFields);

    // FindFields with exact qualifier matches first, loose ones when there
    // are none.
    std::int32_t FindFieldsPreferExact(const std::string& fieldName, const std::string& tableName, bool unhide,
                                       std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden);
    // The first condition becomes Condition; a further one is ANDed to it.
    void AddCondition(std::unique_ptr<TQUVSQLExpression> condition);
    // The INTO target of SELECT ... INTO: written directly by the root when
    // `direct` and the statement wants its result.
    void SetTableNames(bool inMemory, bool direct, const std::string& databaseName, const std::string& tableName);
    // Walks over the leaves: opens their tables (false, with the table
    // closed again, on any failure); takes their table locks (read lock, 2
    // tries 20 ms apart; true only when all are held); releases the locks
    // held (true when every release succeeded).
    bool OpenDataSets();
    bool LockTables();
    bool UnlockTables();
    // The same over leaves listed beforehand (a kept tree's, left to right).
    static bool OpenDataSets(const std::vector<TQUVAO*>& leaves);
    static bool LockTables(const std::vector<TQUVAO*>& leaves);
    static bool UnlockTables(const std::vector<TQUVAO*>& leaves);
    // Whether the table of some leaf opened without its read lock (refused
    // it, or did not ask for it) and so waits for it in LockTables; the
    // leaves opened under their read lock keep their open lock only from
    // then on (false when a read lock could not be released).
    bool LeafAwaitsReadLock();
    bool KeepLeafOpenLocksOnly();

    // ---- links ------------------------------------------------------------------------------
    std::int32_t LinkCount() const { return static_cast<std::int32_t>(Links.size()); }
    // The first link whose Name or DisplayName is `name`, ignoring case.
    bool FindFieldByName(const std::string& name, std::int32_t& index) const;
    const std::string& GetFieldName(std::int32_t n) const;
    // The name of the column behind link n (10306 out of range).
    const std::string& GetFieldSourceName(std::int32_t n, bool ownNames) const;
    // ORDER BY column n (0-based) of the select list: the display name of
    // the link it selects; 20243 with n + 1 when there is no such column.
    std::string GetOrderByFieldName(std::int32_t n) const;
    // Entry n of the projection when there is one, else n.
    std::int32_t MapFieldNo(std::int32_t n) const;
    // Link n of the current row (10307, 10309, 10310).
    void GetFieldValue(TQUVVariant& value, std::int32_t n, bool allowHidden);
    QUVAdvancedDataType GetFieldDataType(std::int32_t n) const;
    std::int32_t GetFieldSize(std::int32_t n) const;
    std::int32_t GetFieldPrecision(std::int32_t n) const;
    // A non-empty ";"-list sets DISTINCT on those links.
    void SetDistinctFields(const std::string& names);
    // DISTINCT on the links of those numbers (none: no change).
    void SetDistinctLinks(const std::vector<std::int32_t>& numbers);
    // With ORDER BY lists and no index selected, the table's index for the
    // lists becomes current (10308 without a result table); the lists are
    // freed when asked.
    void ApplyOrderByIndex(bool freeLists);
    void ClearOrderBy();
    bool HasOrderBy() const { return !OrderByFields.empty(); }
    // Whether the qualifier names this operator's table or alias.
    bool QualifierMatches(const std::string& qualifier, TQUVQualifierMatch match) const;
    // The operator at the top of the tree this one belongs to.
    TQUVAO& Root();
    // Link n and the child links it reads are no longer hidden.
    void Unhide(std::int32_t n);
    // Link n and the child links it reads stay written wherever they are
    // visible, for a reader that binds without making them visible.
    void KeepVisibleWritten(std::int32_t n);
    // The name of the field of this operator's own table that link n reads
    // (leaves and materialised operators); 10305 for any other link.
    std::string TableFieldName(std::int32_t n) const;
    // The link that delivers the value of link n once the chain of child
    // links is followed to a table, with that table's field number; false
    // for computed links and Null-extended sides.
    // With `currentRow` false, the table behind the link whatever the
    // current row is.
    bool FindTableSource(std::int32_t n, TQUVAOTableCursor*& table, std::int32_t& fieldNo, bool currentRow = true);
    // The link a sort list names: a selected link by its display name, else
    // a link by its Name, else by its display name; -1 when none.
    std::int32_t LinkForListName(const std::string& name) const;
    // The link of ORDER BY entry i: the one named by its position in the
    // select list, else the one its name names (LinkForListName).
    std::int32_t OrderByLink(std::size_t i) const;

    // ---- running again -----------------------------------------------------------------------
    // Set before Open: when materialised, the operator keeps its children and
    // the links that read them beside the links to its result table, so
    // that Refill can compute the rows again.
    bool KeepInputs = false;
    // A materialised operator that kept its inputs: the operators below it
    // that kept theirs are filled again first, then its result table loses
    // its rows and is filled again from the inputs as they read now; the
    // result stands on its first row.
    void Refill();

    // ---- fields ------------------------------------------------------------------------------
    bool MaterialiseProjected = false;
    bool IsTableLeaf = false;
    bool IsGroupBy = false;
    // The rows of a derived table, seen from the statement around it: its
    // links are its select list's columns under the names that list gives
    // them, and they are the only names it answers to, qualified by its
    // alias alone. Lookups, noted names and source names stop here, and no
    // condition moves below it.
    bool DerivedTable = false;
    std::unique_ptr<TQUVSQLExpression> Condition;  // WHERE / ON parts placed here
    std::int64_t RowCount = -1;  // TOP row count; -1: no limit
    std::int64_t FirstRow = -1;  // first input row kept (1-based); -1: no limit
    bool SelectListBound = false;
    std::string IntoTableName;
    bool IntoInMemory = false;
    bool IntoDirect = false;
    std::string IntoDatabaseName;
    std::string TableName;
    std::string TableAlias;
    bool Materialised = false;
    std::unique_ptr<TQUVAOTableCursor> ResultTable;
    std::vector<std::int32_t> Projection;  // link numbers of the selected columns, in select-list order
    bool LeftIsNull = false;
    bool RightIsNull = false;
    bool Distinct = false;
    std::string DistinctFields;
    std::int32_t DistinctFieldCount = 0;
    std::vector<std::int32_t> DistinctFieldNos;
    std::vector<std::string> OrderByFields;
    std::vector<std::string> OrderByDirections;
    std::vector<std::string> OrderByCases;
    // Per ORDER BY entry, the link an entry written as a column number
    // names; -1 for an entry by name. Empty: every entry by name. Names
    // cannot tell apart columns shown under one name.
    std::vector<std::int32_t> OrderByLinks;
    bool HasComputedLinks = false;
    bool TablesLocked = false;
    bool DisableTempFiles = false;
    TQUVVariant Scratch;
    std::vector<TQUVFieldLink> Links;
    std::unique_ptr<TQUVAO> Left;
    std::unique_ptr<TQUVAO> Right;
    // The operator that owns this one; none at the top.
    TQUVAO* Parent = nullptr;
    // Writes only the visible links marked Used once an operator above reads
    // it or its select list is bound (a join: its own keys are read from
    // its inputs, and columns only the operators below needed are not
    // carried up).
    bool WritesUsedLinks = false;

protected:
    // A link reading field `fieldNo` of the table (names, type, size, BLOB
    // settings from the definition), hidden.
    static TQUVFieldLink LinkToField(const TQUVFieldDef& field, TQUVAOTableCursor& table, std::int32_t fieldNo);
    // Link `n` of a child operator, copied (names, type, size, BLOB
    // settings, Hidden), reading that child.
    TQUVFieldLink LinkToChild(TQUVAO& child, std::int32_t n) const;
    // A link with the name, type, size, BLOB settings and visibility of
    // `source`, reading nothing yet.
    static TQUVFieldLink ShapeOfLink(const TQUVFieldLink& source);
    // Adopts an operator as child (its Parent becomes this).
    void Adopt(TQUVAO& child) { child.Parent = this; }
    // Whether a link's Name or DisplayName is `name`, ignoring case.
    bool AnyLinkAnswersTo(const std::string& name) const;
    // "Expr" and a counter value no link of this operator is named.
    std::string NewExpressionName() const;
    // The first link whose Name is `name`, else the first whose DisplayName
    // is, ignoring case (hidden ones passed over with `skipHidden`); -1.
    std::int32_t OwnLinkNamed(const std::string& name, bool skipHidden) const;
    // Between opening the children and materialising.
    virtual void PrepareInputs() {}
    // Let go of what refers to the children before they are freed.
    virtual void ReleaseInputs() {}

private:
    void Materialise();
    // The links written to the result table, in link order.
    std::vector<std::int32_t> WrittenLinks() const;
    // The child links the written links read are used.
    void UseWhatIsWritten();
    // The result columns: a table field per link that is written.
    void DefineResultColumns(TQUVFieldDefs& fields, std::vector<std::int32_t>& columnLinks);
    void FillResultTable(const std::vector<std::int32_t>& columnLinks);
    void SwitchToResultTable(const std::vector<std::int32_t>& columnLinks);
    // Step 5 of Open: the input read in ORDER BY order so that a row limit keeps the first rows.
    void SortInputForRowLimit();
    // Refill without reading the first row: an input's reader positions it.
    void RefillRows();
    // With KeepInputs: the links as they read the inputs, and the link each
    // result column was written from.
    std::vector<TQUVFieldLink> inputLinks_;
    std::vector<std::int32_t> columnLinks_;
    // How FillResultTable copies each column and where it finds the value:
    // with KeepInputs, kept from fill to fill, as the links it follows and
    // the tables' fields stay those of the first fill.
    struct TFillPlan;
    struct TFillPlanDeleter {
        void operator()(TFillPlan* plan) const noexcept;
    };
    std::unique_ptr<TFillPlan, TFillPlanDeleter> keptFillPlan_;
    TFillPlan& KeptFillPlan();
    bool FindFieldsInChildren(const std::string& fieldName, const std::string& tableName, bool unhide,
                              std::vector<std::int32_t>& found, bool keepHidden, bool skipHidden,
                              TQUVQualifierMatch match);
    // The names the subtree answered to before its children were freed: a
    // subquery run for each row binds its outer columns by them (A.ID of a
    // join that a further join reads), as it did when it was placed.
    struct TInputNames;
    std::shared_ptr<const TInputNames> inputNames_;
    std::shared_ptr<const TInputNames> NamesForLookup() const;
    // Names noted under a TQUVNameNotesScope: the scope's id, per own link
    // the hashes of its Name and DisplayName, and a two-bit-per-name set
    // of the hashes of the subtree's names.
    friend class TQUVNameNotesScope;
    struct TNameNotes {
        std::uint64_t Scope = 0;
        std::uint64_t Subtree[2] = {0, 0};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> Own;
    };
    TNameNotes nameNotes_;
    // Whether the notes hold for the links as they stand.
    bool NamesNoted() const;
    // Whether, by the notes, some link of the subtree may answer to a name
    // of that hash.
    bool SubtreeMayHave(std::uint64_t hash) const;
    // OwnLinkNamed by the noted hashes.
    std::int32_t OwnLinkNamedNoted(const std::string& name, std::uint64_t hash, bool skipHidden) const;
};

// ---- Table leaves -----------------------------------------------------------------

// Reads one table of the FROM clause. Links: one per table field, in field
// order, hidden until a select list, a condition or a join selects them.
class TQUVAOTable : public TQUVAO {
public:
    // Takes over the configured table and opens it (any failure: 10303);
    // `readLocked`: see TQUVAOTableCursor::Reopen.
    TQUVAOTable(std::string tableName, std::string alias, TQUVDatabase* database,
                std::unique_ptr<TQUVAOTableCursor> table, bool readLocked = false);

    // ORDER BY becomes the table's index; DISTINCT sorts by the DISTINCT
    // columns; the condition becomes the table's filter.
    void Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) override;
    // Items must name this table or its alias (30327). A "*" item leaves the
    // list to an operator above. Otherwise the table shows only the selected
    // columns, under their aliases.
    void BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                        TQUVAO* outerOperator = nullptr, TQUVCursor* outerCursor = nullptr) override;

    TQUVDatabase* Database = nullptr;  // not owned
    ~TQUVAOTable() override;

    // Of an operator tree kept for the next run: notes the table's fields
    // (while it is open); lets go of the table; opens it again set up as
    // before (`readLocked`: see TQUVAOTableCursor::Reopen), false when its
    // fields are no longer those noted (nothing is left open then).
    void NoteFields();
    void LetGoOfTable();
    bool ReopenTable(bool readLocked = false);
    // The condition as the table's filter again (its constants, or the
    // enclosing row it reads, may have changed since).
    void RefreshFilter(TQUVAO* outerOperator, TQUVCursor* outerCursor) { SetFilter(outerOperator, outerCursor); }

private:
    // Gives the cursor the table's name and alias for qualified columns its
    // filter reads, then sets the filter.
    void SetFilter(TQUVAO* outerOperator, TQUVCursor* outerCursor);

    bool opened_ = false;
    const TQUVCursor* namedCursor_ = nullptr;
    // The table's fields when the operator was made.
    std::unique_ptr<TQUVFieldDefs> fieldsAtOpen_;
};

// ---- Joins ----------------------------------------------------------------------------

inline constexpr std::uint8_t QUVJoinCross = 0;
inline constexpr std::uint8_t QUVJoinInner = 1;
inline constexpr std::uint8_t QUVJoinLeft = 2;
inline constexpr std::uint8_t QUVJoinRight = 3;
inline constexpr std::uint8_t QUVJoinFull = 4;

// A sort-merge join of two inputs, each read in the order of its join
// columns (its ORDER BY). Links: the left child's, then the right child's.
//
// Kinds: CROSS gives every pair, left-major. INNER, LEFT and RIGHT walk the
// driving input (INNER: the smaller one, LEFT: the left, RIGHT: the right)
// and, for each of its rows, the inner input's rows of equal key, from a
// bookmark at the first of them; LEFT and RIGHT give a driving row without
// match once with the other side Null. FULL gives the LEFT join's rows, then
// every right row that matched no left row, once, with the left side Null.
// A key with a Null column matches nothing. The ON condition of an outer
// join (JoinCondition) decides, with the keys, which pairs match.
class TQUVAOJoin : public TQUVAO {
public:
    // Takes both children and the condition. `leftFields`, `rightFields`:
    // pairs of join columns, each column of either side; none for CROSS and
    // NATURAL. `linkOrder`, when given, orders the links: entry i is the
    // number of link i among the left child's links followed by the right
    // child's (a comma join built in another order than written keeps its
    // columns in the written order). Errors: 10330, 10331, 10332, 10334.
    TQUVAOJoin(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::uint8_t joinKind, bool natural,
               const TQUVFields* leftFields, const TQUVFields* rightFields,
               std::unique_ptr<TQUVSQLExpression> joinCondition, const std::vector<std::int32_t>& linkOrder = {});
    ~TQUVAOJoin() override;

    // With its links ordered otherwise than left then right, the matches
    // come in link order, so that the first is that of the first table.
    std::int32_t FindFields(const std::string& fieldName, const std::string& tableName, bool unhide,
                            std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden,
                            TQUVQualifierMatch match = TQUVQualifierMatch::Loose) override;

    // Binds the join condition, then opens as every operator does.
    void Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) override;
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return Ended; }
    // Once materialised, the result's count; for CROSS the product of the
    // inputs' counts (an overflow raises); otherwise 0.
    std::int64_t InternalRecordCount() override;

    bool IsCross = false;
    bool IsOuter = false;
    bool IsInner = false;
    std::uint8_t JoinKind;
    std::vector<std::int32_t> LeftKeyFieldNos;   // own links reading the left child
    std::vector<std::int32_t> RightKeyFieldNos;  // own links reading the right child, pairwise
    std::unique_ptr<TQUVSQLExpression> JoinCondition;
    // The raw comparison code of the pair that decided the last key comparison.
    std::uint8_t KeyCompare = 0;
    bool Ended = false;
    std::int32_t MatchCount = 0;
    bool HasKeys = false;

protected:
    void PrepareInputs() override;
    void ReleaseInputs() override;

private:
    enum class TStep : std::uint8_t { StartScan, Scan, AfterScan, NextDriving };
    // Key order of the current rows seen from the driving side: < 0 the
    // driving key is lower, > 0 higher, 0 equal; `matchable` is false when
    // a key column is Null.
    std::int32_t DrivingOrder(bool& matchable);
    std::int32_t KeyOrder(bool& matchable);
    bool JoinConditionHolds();
    // The walk of INNER, LEFT, RIGHT and both passes of FULL.
    void Advance();
    void StartPass(TQUVAO* driving, TQUVAO* inner, bool pairs);
    // Whether the input's rows are in key order without an index: a result
    // of the statement's own with at most one row and no index selected.
    static bool InKeyOrderAlready(TQUVAO& child);
    // Whether the input, a result of the statement's own ordered by one
    // integer key column, was put in key order where its rows lie.
    static bool SortedInPlace(TQUVAO& child, const std::vector<std::int32_t>& keys);
    // Whether the inner table can be searched for the driving key: its
    // selected index leads with the key columns (ascending, case-sensitive),
    // each of the driving column's type and size, and it has no filter.
    bool InnerSeekable() const;
    // The inner table on its first row not below the driving key (found by
    // the index); false when the driving key holds a Null (walk as before).
    bool SeekInner();
    // The driving row visits the counted group (the inner table on its
    // first row, or on its only row); `matchable` as its key compared.
    void StartReplay(bool matchable);
    // The walk has ended; FULL goes on with its second pass.
    void EndPass();
    void CrossNext();

    bool linksReordered_ = false;
    TQUVAO* driving_ = nullptr;
    TQUVAO* inner_ = nullptr;
    bool producePairs_ = true;   // false in FULL's second pass: unmatched right rows only
    bool secondPass_ = false;
    TStep step_ = TStep::StartScan;
    bool fresh_ = false;
    bool innerExhausted_ = false;
    bool innerOnFirst_ = false;  // the inner input still on the first row the pass put it on
    TQUVAOBookmark groupStart_;
    std::vector<std::int32_t> leftChildKeys_;   // child link numbers of the keys
    std::vector<std::int32_t> rightChildKeys_;
    // The inner rows of the current group (equal in order to the driving
    // key, from groupStart_): counted by a walk that ran past them, -1 until
    // then. A driving row whose key equals the group's visits that many rows
    // again without comparing keys; the inner table then stays on the
    // group's last row (innerOnGroupEnd_), where the next driving row of the
    // same key finds a one-row group without going back to the bookmark.
    std::int32_t groupRows_ = -1;
    std::int32_t scanRows_ = 0;                  // rows of equal key met by this walk
    bool replay_ = false;                        // this driving row visits a counted group
    bool replayMatchable_ = true;                // its key has no Null column
    std::int32_t replayLeft_ = 0;                // rows of the counted group still to visit
    bool innerOnGroupEnd_ = false;
    // The walk ended on the first inner row above the driving key: a next
    // driving key not below that row's is above every row before it, so its
    // walk goes on from there without going back to the bookmark.
    bool innerPastGroup_ = false;
    bool seekInner_ = false;                     // InnerSeekable for this pass
    std::vector<std::int32_t> innerTableKeys_;   // the inner table's key fields (when seekable)
    std::vector<std::unique_ptr<TQUVVariant>> seekValues_;
    // The sort lists each input is ordered by, kept from run to run.
    std::vector<std::string> sortNames_;
    std::vector<std::string> sortAscending_;
    std::vector<std::string> sortCaseSensitive_;
    TQUVVariant leftKey_;
    TQUVVariant rightKey_;
};

// ---- Set operations -----------------------------------------------------------------

inline constexpr std::uint8_t QUVUnionKindUnion = 0;
inline constexpr std::uint8_t QUVUnionKindIntersect = 1;
inline constexpr std::uint8_t QUVUnionKindExcept = 2;

// UNION [ALL], INTERSECT [ALL] and EXCEPT [ALL] of two inputs, opened at
// construction and read in the order of their paired columns. Nulls equal
// each other. Without ALL the result holds each row once. INTERSECT ALL
// keeps every left row that occurs on the right; EXCEPT ALL drops every
// left row that occurs on the right. Columns whose type cannot be indexed
// (BLOB, MEMO and the like) are carried but take no part in ordering or
// comparing rows.
class TQUVAOUnion : public TQUVAO {
public:
    // Pairs the visible columns of both inputs: by position, by name
    // (`byName`), or the listed names (`correspondingFields`, 10337 when
    // empty). Errors: 10336, 10338, 10339.
    TQUVAOUnion(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::uint8_t unionKind,
                TQUVAO* outerOperator, TQUVCursor* outerCursor, bool byName, bool distinct,
                const TQUVFields* correspondingFields);

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return Ended; }

    bool Ended = false;
    std::uint8_t UnionKind;
    std::vector<std::int32_t> LeftFieldNos;   // table fields of the left input, one per result column
    std::vector<std::int32_t> RightFieldNos;  // the paired table fields of the right input
    std::uint8_t RowCompare = 0;  // 0 equal, 1 left lower, 2 left higher
    bool FromLeft = true;

private:
    // Plain comparison of the current rows over the comparable pairs (10335).
    std::int32_t CompareRows();
    void TakeSide(bool left);
    void Step();

    bool unionAll_ = false;
    bool started_ = false;
    std::vector<std::int32_t> comparedPairs_;
    TQUVVariant leftValue_;
    TQUVVariant rightValue_;
};

// ---- Grouping -------------------------------------------------------------------------------

// Groups its input, read in the order of the grouping columns, and feeds
// the aggregates of its computed links and of its condition (HAVING). Links
// mirror the input's; aggregate select items add computed links. Without
// grouping columns the whole input is one group, which gives one row even
// when empty.
class TQUVAOGroupBy : public TQUVAO {
public:
    // `groupByFields` none or empty: one group. A grouping column may name
    // a select-list alias. Error: 20245.
    TQUVAOGroupBy(std::unique_ptr<TQUVAO> input, const TQUVFields* groupByFields,
                  const std::vector<TQUVSelectListItem>& selectList, std::int32_t high);

    // Every computed item becomes a link of this operator; plain columns
    // must be grouping columns (10341, 10342) and computed ones use them
    // only (20269).
    void BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                        TQUVAO* outerOperator = nullptr, TQUVCursor* outerCursor = nullptr) override;
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalEof() override { return Ended; }
    std::int64_t InternalRecordCount() override;

    bool NoGroupColumns = false;
    std::vector<std::int32_t> GroupFieldNos;
    std::string GroupFields;  // ";"-separated names of the grouping columns
    bool Ended = false;
    bool FirstStep = false;

protected:
    void PrepareInputs() override;

private:
    void ResetAggregates();
    void Accumulate();
    // Accumulates the rows of the group that starts at the current row and
    // leaves the input on the group's last row.
    void ReadGroup();
    bool SameGroup();
    std::vector<std::unique_ptr<TQUVVariant>> groupValues_;
    TQUVVariant current_;
};

// ---- Derived tables and TOP ------------------------------------------------------------------

// An operator whose rows are its one child's rows, with links built from the
// child: one per selected column of a bound child (named by its display
// name), else one per child link.
class TQUVAOChildRows : public TQUVAO {
public:
    // Final: a plain fill steps through the child's table in their place.
    void InternalFirst() override { Left->First(); }
    void InternalNext() final { Left->Next(); }
    bool InternalEof() final { return Left->Eof(); }
    std::int64_t InternalRecordCount() override;

protected:
    explicit TQUVAOChildRows(std::unique_ptr<TQUVAO> child);
    // The same limit to the child; the first-row offset is then applied by
    // the child alone when it takes the limit.
    void PassRowLimitsToChild(std::int64_t firstRow, std::int64_t rowCount);
};

// The selected columns of its child as a table of its own, so that a select
// list, DISTINCT or ORDER BY apply above a grouped, joined or single-table
// input.
class TQUVAOTableExpr : public TQUVAOChildRows {
public:
    explicit TQUVAOTableExpr(std::unique_ptr<TQUVAO> child) : TQUVAOChildRows(std::move(child)) {}

    // Takes over the ORDER BY of a leaf that no index serves, then opens.
    void Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) override;
    // Keeps the limit and passes it on.
    void SetRowLimits(std::int64_t firstRow, std::int64_t rowCount) override;

private:
    void TakeOverLeafOrderBy();
};

// TOP n [, m] over its child: keeps the limit and passes it on.
class TQUVAOSQLTopRowCount : public TQUVAOChildRows {
public:
    explicit TQUVAOSQLTopRowCount(std::unique_ptr<TQUVAO> child) : TQUVAOChildRows(std::move(child)) {}

    void SetRowLimits(std::int64_t firstRow, std::int64_t rowCount) override;
};

// Whether every field of the expression outside its aggregates that is
// bound to `op` reads one of the links `fieldNos` (grouping columns).
bool QUVUsesOnlyOperatorFields(TQUVSQLExpression& expression, const TQUVAO& op, const std::vector<std::int32_t>& fieldNos);
