// Expressions of the SQL layer: the expression object that owns one tree of
// nodes, the node protocol every node kind follows, and the node kinds.
//
// Ownership: a TQUVSQLExpression owns its root; a node owns its children and
// its result value. The value GetValue hands out belongs to the node until it
// is evaluated again: a caller that keeps it copies it. Bindings (cursors,
// operators, record buffers) are borrowed and must outlive the evaluations.
//
// Life of an expression: created empty, filled by one parse or build
// operation, bound (to operators, a cursor or a record buffer) as often as
// its owner needs, each binding ending with Prepare, evaluated once per row,
// freed by its owner.
//
// A new node kind derives from TQUVExprNode and overrides the slots it
// answers (see the protocol below); the parser builds it in the production
// that reads its syntax (QUVExprParser.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QUVConverts.h"
#include "QUVDateFormat.h"
#include "QUVEngineServices.h"
#include "QUVLexer.h"
#include "QUVVariant.h"
#include "Variant.h"

class TQUVAO;
class TQUVCursor;
class TQUVFields;
class TQUVIndexDef;
class TQUVIndexDefs;
class TQUVQuery;
class TQUVScanSearchCondition;
class TQUVScanSearchConditionArray;
class TQUVSQLExpression;
class TQUVSubqueryOperand;
class TQUVExprNodeField;
class TQUVExprNodeConst;
class TQUVExprNodeComparison;
struct TQUVSelectListItem;

// ---- Operator codes -------------------------------------------------------
// Internal byte values; messages show QUVOperatorDisplayName.

inline constexpr std::uint8_t QUVOpNone = 0;  // constants, fields, subqueries, CASE
// Comparisons; the same codes name the comparison of a quantified subquery.
inline constexpr std::uint8_t QUVOpEqual = 1;
inline constexpr std::uint8_t QUVOpNotEqual = 2;
inline constexpr std::uint8_t QUVOpGreater = 3;
inline constexpr std::uint8_t QUVOpLess = 4;
inline constexpr std::uint8_t QUVOpGreaterOrEqual = 5;
inline constexpr std::uint8_t QUVOpLessOrEqual = 6;
// Boolean nodes.
inline constexpr std::uint8_t QUVOpNot = 7;
inline constexpr std::uint8_t QUVOpAnd = 8;  // any number of operands
inline constexpr std::uint8_t QUVOpOr = 9;
inline constexpr std::uint8_t QUVOpIn = 10;
inline constexpr std::uint8_t QUVOpNotIn = 11;
inline constexpr std::uint8_t QUVOpExists = 12;
inline constexpr std::uint8_t QUVOpBetween = 13;
inline constexpr std::uint8_t QUVOpNotBetween = 14;
inline constexpr std::uint8_t QUVOpLike = 15;
inline constexpr std::uint8_t QUVOpNotLike = 16;
inline constexpr std::uint8_t QUVOpIsNull = 17;
inline constexpr std::uint8_t QUVOpIsNotNull = 18;
// Arithmetic: a sum of any number of operands (a - b is a + (-b)), negation.
inline constexpr std::uint8_t QUVOpAdd = 21;
inline constexpr std::uint8_t QUVOpNegate = 22;
inline constexpr std::uint8_t QUVOpMultiply = 23;
inline constexpr std::uint8_t QUVOpDivide = 24;
// String functions.
inline constexpr std::uint8_t QUVOpConcat = 25;
inline constexpr std::uint8_t QUVOpUpper = 26;
inline constexpr std::uint8_t QUVOpLower = 27;
inline constexpr std::uint8_t QUVOpTrim = 28;
inline constexpr std::uint8_t QUVOpLTrim = 29;
inline constexpr std::uint8_t QUVOpRTrim = 30;
inline constexpr std::uint8_t QUVOpLength = 31;
inline constexpr std::uint8_t QUVOpPos = 32;
inline constexpr std::uint8_t QUVOpSubstring = 33;
// Aggregates.
inline constexpr std::uint8_t QUVOpSum = 34;
inline constexpr std::uint8_t QUVOpAvg = 35;
inline constexpr std::uint8_t QUVOpMin = 36;
inline constexpr std::uint8_t QUVOpMax = 37;
inline constexpr std::uint8_t QUVOpCount = 38;
inline constexpr std::uint8_t QUVOpCountAll = 39;
// Date functions.
inline constexpr std::uint8_t QUVOpCurrentTimestamp = 40;
inline constexpr std::uint8_t QUVOpCurrentDate = 41;
inline constexpr std::uint8_t QUVOpCurrentTime = 42;
inline constexpr std::uint8_t QUVOpToDate = 43;
inline constexpr std::uint8_t QUVOpToString = 44;
inline constexpr std::uint8_t QUVOpExtract = 45;
inline constexpr std::uint8_t QUVOpCast = 46;
inline constexpr std::uint8_t QUVOpLastAutoinc = 47;
inline constexpr std::uint8_t QUVOpMimeToBin = 48;
inline constexpr std::uint8_t QUVOpRowNum = 49;
// Mathematical functions, in keyword order.
inline constexpr std::uint8_t QUVOpAbs = 50;
inline constexpr std::uint8_t QUVOpAcos = 51;
inline constexpr std::uint8_t QUVOpAsin = 52;
inline constexpr std::uint8_t QUVOpAtan = 53;
inline constexpr std::uint8_t QUVOpCeil = 54;
inline constexpr std::uint8_t QUVOpCos = 55;
inline constexpr std::uint8_t QUVOpExp = 56;
inline constexpr std::uint8_t QUVOpFloor = 57;
inline constexpr std::uint8_t QUVOpLog = 58;
inline constexpr std::uint8_t QUVOpPower = 59;
inline constexpr std::uint8_t QUVOpRand = 60;
inline constexpr std::uint8_t QUVOpRound = 61;
inline constexpr std::uint8_t QUVOpSign = 62;
inline constexpr std::uint8_t QUVOpSin = 63;
inline constexpr std::uint8_t QUVOpSqr = 64;
inline constexpr std::uint8_t QUVOpSqrt = 65;

// The parts EXTRACT takes from a date or time.
inline constexpr std::uint8_t QUVDatePartYear = 0;
inline constexpr std::uint8_t QUVDatePartMonth = 1;
inline constexpr std::uint8_t QUVDatePartDay = 2;
inline constexpr std::uint8_t QUVDatePartHour = 3;
inline constexpr std::uint8_t QUVDatePartMinute = 4;
inline constexpr std::uint8_t QUVDatePartSecond = 5;

// Quantifiers of a comparison with a subquery.
inline constexpr std::uint8_t QUVQuantifierNone = 0;
inline constexpr std::uint8_t QUVQuantifierAll = 1;
inline constexpr std::uint8_t QUVQuantifierAny = 2;  // also SOME

// The name messages show for an operator code; "unknown" for codes without one.
std::string_view QUVOperatorDisplayName(std::uint8_t operatorCode);

class TQUVExprNode;
using TQUVExprNodePtr = std::unique_ptr<TQUVExprNode>;
// Whether a reference (qualifier, column name) names a column of the
// statement's tables.
using TQUVColumnTest = std::function<bool(const std::string& tableName, const std::string& fieldName)>;

// ---- The node protocol ----------------------------------------------------

class TQUVExprNode : public TQUVScanNodeHandle {
public:
    explicit TQUVExprNode(std::uint8_t operatorCode = QUVOpNone) : OperatorCode(operatorCode) {}
    TQUVExprNode(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> children)
        : Children(std::move(children)), OperatorCode(operatorCode) {}
    TQUVExprNode(const TQUVExprNode&) = delete;
    TQUVExprNode& operator=(const TQUVExprNode&) = delete;
    // Frees the subtree without recursion: a long chain of operators makes
    // a deep tree.
    virtual ~TQUVExprNode();

    // Runs after every binding; the base prepares every child.
    virtual void Prepare();
    // Evaluates the node for the current row. The value is the node's (see
    // the header comment).
    virtual TQUVVariant& GetValue() = 0;
    // Row subqueries: runs the subquery for the current row; GetRowValue
    // hands out value `index` of that row (none beyond it). The base does
    // nothing and has no row.
    virtual bool ExecuteRowSubquery() { return false; }
    virtual TQUVVariant* GetRowValue(std::int32_t /*index*/) { return nullptr; }
    // The node as the operand of IN, EXISTS, ANY and ALL: a subquery answers
    // itself, every other node none. A virtual call in place of a cast, as
    // IN asks it for every row.
    virtual TQUVSubqueryOperand* AsSubqueryOperand() { return nullptr; }
    // The node as a field reference, a constant or a comparison, none for
    // any other kind: asked at every gathering of a scan's index conditions.
    virtual TQUVExprNodeField* AsField() { return nullptr; }
    virtual TQUVExprNodeConst* AsConstant() { return nullptr; }
    virtual TQUVExprNodeComparison* AsComparison() { return nullptr; }
    // Aggregates: whether an aggregate stands anywhere below (the base asks
    // the children, stopping at the first), whether this is COUNT(*), and
    // the grouping passes (passed to the children, except the count).
    virtual bool IsAggregated();
    virtual bool IsCountAll() { return false; }
    virtual void ResetAggregates();
    virtual void Accumulate();
    virtual void SetAggregateCount(std::int32_t /*count*/) {}
    // Binding: to relational operators, to a cursor's fields, or to a record
    // buffer (own-table references and outer references are fed
    // separately). The base passes each to every child.
    virtual void BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor);
    virtual void BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor);
    virtual void SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer);
    // Typing. The base type is the common type of the children, folded from
    // the first (30283 when there is none); the base size is, for a string
    // result of a sum, a concatenation or a CAST, the sum of the children's
    // sizes, else 0.
    virtual QUVAdvancedDataType GetDataType();
    virtual std::int32_t GetDataSize();
    virtual std::int32_t GetPrecision() { return 0; }
    // Whether the node can be evaluated on the operator (every child can).
    virtual bool CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor);
    // Index searches (comparison and IS [NOT] NULL nodes answer): whether
    // column `column` of the index can serve this node, for a condition of
    // `conditionKind` when a further column is asked; the condition the node
    // makes for the index's first column; the next key column it adds.
    virtual bool CanUseIndexColumn(std::int32_t /*column*/, std::uint8_t /*conditionKind*/,
                                   std::int32_t /*sessionId*/, const TQUVIndexDef& /*indexDef*/) {
        return false;
    }
    virtual void AddScanCondition(TQUVScanSearchConditionArray& /*conditions*/, const TQUVIndexDef& /*indexDef*/,
                                  TQUVSQLExpression& /*expression*/) {}
    virtual void ExtendScanCondition(TQUVScanSearchCondition& /*condition*/, const TQUVIndexDef& /*indexDef*/,
                                     TQUVSQLExpression& /*expression*/) {}
    // Whether this is an equality of fields of two joined operators.
    virtual bool IsJoinEquality(TQUVAO* /*op*/, TQUVAO* /*otherOp*/) { return false; }
    // Field references that name a select-list alias take the item's names,
    // unless `isColumn` (when given) says that a column has that name.
    virtual void ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                             const TQUVColumnTest& isColumn);
    // Whether every field referenced outside aggregates is one of the names
    // (upper case); the base asks every child, stopping at the first false.
    virtual bool UsesOnlyFields(const std::vector<std::string>& upperNames);

    std::int32_t ChildCount() const { return static_cast<std::int32_t>(Children.size()); }
    TQUVExprNode& Child(std::int32_t i) const { return *Children.at(static_cast<std::size_t>(i)); }
    void AddChild(TQUVExprNodePtr child) { Children.push_back(std::move(child)); }
    // Takes child `i` out of the list and hands it over.
    TQUVExprNodePtr ReleaseChild(std::int32_t i);

    // Filled by GetValue. Declared before the children so that a node frees
    // its children first, then its result.
    TQUVVariant Result;
    std::vector<TQUVExprNodePtr> Children;
    std::uint8_t OperatorCode;
    bool CaseInsensitive = true;
    bool Partial = false;

protected:
    // The children's types folded from the first by `combine` (30283 when
    // it finds none).
    QUVAdvancedDataType FoldChildTypes(QUVAdvancedDataType (*combine)(QUVAdvancedDataType, QUVAdvancedDataType));
    // Writes `value` into field `fieldNo` of the condition's key record
    // (converted to the field's type; a Null value sets the null bit), keys
    // one more column, and records this node of `expression` as one the
    // condition answers.
    void AddKeyValue(TQUVVariant& value, const TQUVCursor& cursor, TQUVScanSearchCondition& condition,
                     TQUVSQLExpression& expression, std::int32_t fieldNo);
};

// What comparison and Boolean nodes ask of a subquery operand; the subquery
// node implements it beside the node protocol.
class TQUVSubqueryOperand {
public:
    virtual ~TQUVSubqueryOperand() = default;
    // IN: whether a row's first column equals the value.
    virtual bool Contains(const TQUVVariant& value) = 0;
    // EXISTS: whether the query has a row.
    virtual bool Exists() = 0;
    // value op ALL|ANY (subquery), op a comparison code.
    virtual bool CompareQuantified(std::uint8_t compareOp, std::uint8_t quantifier, const TQUVVariant& value) = 0;
};

// ---- Leaves -----------------------------------------------------------------

// A literal or a parameter's value, held in the result and typed by it.
class TQUVExprNodeConst : public TQUVExprNode {
public:
    TQUVExprNodeConst() = default;  // untyped Null
    // Holds a copy of the value.
    explicit TQUVExprNodeConst(const TQUVVariant& value);

    TQUVVariant& GetValue() override { return Result; }
    TQUVExprNodeConst* AsConstant() override { return this; }
    // The first advanced type of the value's base type.
    QUVAdvancedDataType GetDataType() override;
    // Characters of an ANSI text, bytes of a wide one (terminator not
    // counted); 0 for Null and other values.
    std::int32_t GetDataSize() override;
    bool CanEvaluateOn(TQUVAO*, TQUVAO*, bool, TQUVCursor*) override { return true; }

    // A text of at least two characters whose only wildcard is one "%" at
    // its end: a LIKE pattern that is a plain prefix.
    bool IsPrefixPattern() const;
    // The text loses its last character; an empty text stays empty (not Null).
    void CutLastCharacter();
    // A text that equals its upper-case (lower-case) form; false for Null
    // and values that are no text.
    bool IsUpperCase() const;
    bool IsLowerCase() const;

    // The token index of the parameter marker whose value the constant holds
    // as it stands, so that a later value of the same type may take its
    // place; -1 for a literal, and for a value the parse shaped by its text.
    std::int32_t ParameterToken = -1;
};

// How a table qualifier picks tables: every table of that name or alias, or
// only a table whose alias it is and a table without alias of that name (a
// table named by its name while it has an alias matches only loosely).
enum class TQUVQualifierMatch : std::uint8_t { Loose, Exact };

// A column by name; once bound it reads the column of the current row.
class TQUVExprNodeField : public TQUVExprNode {
public:
    TQUVExprNodeField* AsField() override { return this; }
    // Bound to the cursor at once when one is given.
    TQUVExprNodeField(std::string tableName, std::string fieldName, TQUVCursor* cursor = nullptr);

    // Null when the field's null bit is set; otherwise a copy of the field's
    // value, which never refers into the record buffer (MEMO and WIDEMEMO
    // read whole through the cursor's BLOB stream). 30196 without a record
    // buffer of a bound cursor.
    TQUVVariant& GetValue() override;
    // Finds the field in the cursor (an outer reference in the outer cursor,
    // else among the enclosing query's operator's columns) and reads from
    // that cursor's current record from then on. 30202 without a cursor,
    // 30115 when a field of the query is found nowhere.
    void BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor) override;
    // Binds to the one column of that name of the operator (then of the
    // enclosing query's operator, then its cursor for an outer reference),
    // which reads the current row's value from then on. 30197 when none.
    void BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) override;
    // The same lookup and binding: false, unbound, where the name is found nowhere.
    bool Resolve(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor);
    // A column of the operator: true. Else a column of the enclosing query
    // (its operator, then its cursor): true, and the node becomes an outer
    // reference, unless the column belongs to another operator of the
    // operator's own tree. A qualifier that names an aliased table only by
    // its table name yields to an enclosing table of that name or alias.
    bool CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) override;
    // A name that is a plain column item's alias and no column's name takes
    // the item's names.
    void ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                     const TQUVColumnTest& isColumn) override;
    // Taken only when `outer` is the node's own outer-reference flag.
    void SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) override;
    // The bound definition's type; 30284 while unbound.
    QUVAdvancedDataType GetDataType() override;
    std::int32_t GetDataSize() override { return Size; }
    bool UsesOnlyFields(const std::vector<std::string>& upperNames) override;

    bool IsBound() const { return BoundCursor != nullptr || BoundOperator != nullptr; }

    std::string TableName;  // as written; empty when unqualified
    std::string FieldName;  // as written
    // The name an operator gives the field; a second name for cursor lookups.
    std::string OperatorFieldName;
    TQUVCursor* BoundCursor = nullptr;
    TQUVAO* BoundOperator = nullptr;
    const std::uint8_t* RecordBuffer = nullptr;
    // In the cursor's table field list (or the operator's result fields); -1 unbound.
    std::int32_t FieldNo = -1;
    std::int32_t Offset = 0;  // in the memory record
    QUVAdvancedDataType AdvancedType = 0;
    QUVBaseDataType BaseType = bdtUnknown;
    std::int32_t Size = 0;
    std::int32_t Precision = 0;
    // The reference belongs to an enclosing query.
    bool OuterReference = false;
    // Of an outer reference: 1 for the statement directly around, 2 for the
    // one around that, and so on; 0 otherwise.
    std::int32_t OuterDepth = 0;
    // The flag of the last successful CanEvaluateOn, passed to the operator's lookup.
    bool Resolution = false;

private:
    // The field in the cursor's table fields, its visible fields (giving the
    // table field they show), then the same by the operator's name; -1.
    // A qualifier that names another table finds nothing; `match` as for operators.
    std::int32_t FindInCursor(const TQUVCursor& cursor,
                              TQUVQualifierMatch match = TQUVQualifierMatch::Loose) const;
    // Whether the enclosing scope at that depth (1: the operator and cursor
    // given, 2 on: the installed chain) has the column once.
    bool FoundInScope(std::int32_t depth, TQUVAO* otherOp, TQUVCursor* cursor, TQUVQualifierMatch match) const;
    // Binds to the column in the installed chain's scope at that depth;
    // `exact`: by exact qualifier matches only.
    bool BindInScope(std::int32_t depth, bool exact = false);
    // A column found in the scopes beyond the directly enclosing
    // statement's: binds it and gives its depth, else 0.
    std::int32_t BindInFurtherScopes(bool exact = false);
    // BindInFurtherScopes that makes the field an outer reference to the
    // scope it was found in; false when found in none.
    bool BindFurtherOut(bool exact);
    void TakeCursorField(TQUVCursor& cursor, std::int32_t fieldNo);
    // Binds to the column when the operator has exactly one of that name.
    bool BindInOperator(TQUVAO& op, bool exact, bool unhide);
    // The operator's columns of this name: exact qualifier matches only, or
    // exact ones when there are any and loose ones otherwise.
    std::int32_t CountInOperator(TQUVAO& op, bool exactOnly, std::vector<std::int32_t>* found = nullptr) const;

    friend class TQUVExprNodeComparison;
};

// ---- Conditions -------------------------------------------------------------

// left op right for the six comparison codes; with a quantifier the right
// operand is a subquery (ALL, ANY). The result is always a logical value.
class TQUVExprNodeComparison : public TQUVExprNode {
public:
    TQUVExprNodeComparison* AsComparison() override { return this; }
    TQUVExprNodeComparison(std::uint8_t compareOp, TQUVExprNodePtr left, TQUVExprNodePtr right, bool partial,
                           bool caseInsensitive, bool nullAware, std::uint8_t quantifier = QUVQuantifierNone);

    // A wide text constant compared with an ANSI text field becomes ANSI text.
    void Prepare() override;
    TQUVVariant& GetValue() override;

    // Index searches. The operands are a field of the scanned table (or
    // UPPER or LOWER of one, against a constant in that case) and a
    // constant or outer reference; a comparison written value op field is
    // read as field op' value. "<>", partial and quantified comparisons, BLOB
    // fields, text constants as long as the field and values that do not
    // convert to the field's type without loss never use an index; further
    // columns take only "=" on an equality condition.
    bool CanUseIndexColumn(std::int32_t column, std::uint8_t conditionKind, std::int32_t sessionId,
                           const TQUVIndexDef& indexDef) override;
    // A condition of one key column on the index (20055 without a field and
    // a value side, 20054 when the field is not bound to a cursor, 20057 for
    // an index without columns).
    void AddScanCondition(TQUVScanSearchConditionArray& conditions, const TQUVIndexDef& indexDef,
                          TQUVSQLExpression& expression) override;
    // A null-aware "<" or "<=": its key range holds the Null entries too
    // (they lie on the side of the smaller values in either index order),
    // which the comparison rejects, so alone it narrows the scan but stays
    // in the filter.
    bool KeyRangeHoldsNulls();
    // A null-aware "=", ">" or ">=": its key range holds exactly the rows it
    // accepts, none of them Null; beside it a range that holds Nulls is exact too.
    bool KeyRangeExcludesNulls();
    void ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef,
                             TQUVSQLExpression& expression) override;
    // An "=" between two plain columns of the query that lie one in each
    // operator. 10404 (10405) when the first (second) operand names more
    // than one column of the two.
    bool IsJoinEquality(TQUVAO* op, TQUVAO* otherOp) override;
    // An "=" between two plain columns that each name a column of exactly
    // one of the operators, two different ones: their numbers in `items`.
    bool JoinedItems(const std::vector<TQUVAO*>& items, std::int32_t& first, std::int32_t& second) const;

    // With null-aware set a Null operand makes every comparison false;
    // without it Null is the smallest value and equals only Null.
    bool NullAware;
    std::uint8_t Quantifier;
};

// NOT, AND (any number), OR, [NOT] IN (list or subquery), EXISTS, [NOT]
// BETWEEN, [NOT] LIKE, IS [NOT] NULL, with three-valued logic.
class TQUVExprNodeBoolean : public TQUVExprNode {
public:
    explicit TQUVExprNodeBoolean(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands = {});

    TQUVVariant& GetValue() override;

    // Index searches: IS NULL and IS NOT NULL of a field of the scanned
    // table; further columns take only IS NULL on an equality condition.
    bool CanUseIndexColumn(std::int32_t column, std::uint8_t conditionKind, std::int32_t sessionId,
                           const TQUVIndexDef& indexDef) override;
    // 20254 when the field is not bound to a cursor, 20255 for an index
    // without columns.
    void AddScanCondition(TQUVScanSearchConditionArray& conditions, const TQUVIndexDef& indexDef,
                          TQUVSQLExpression& expression) override;
    void ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef,
                             TQUVSQLExpression& expression) override;

    // LIKE only; empty without an ESCAPE clause.
    std::string EscapeText;

private:
    // Operand i as a truth value; false when Null (then `isNull` is set).
    bool OperandTruth(std::int32_t i, bool& isNull);
    void EvaluateIn();
    void EvaluateBetween();
    void EvaluateLike();
    void Negate();

    // The tested value, kept while the other operands are evaluated.
    TQUVVariant tested_;
    // LIKE's narrow pattern as last read, for the next row, and whether its
    // node (as last seen) is a constant.
    TQUVLikePattern likePattern_;
    const TQUVExprNode* likePatternNode_ = nullptr;
    bool likePatternConstant_ = false;
};

// ---- Values -----------------------------------------------------------------

// "+" over any number of operands, "-" (negation of one operand), "*" and
// "/", and the mathematical functions ABS .. SQRT. The operators leave the
// type rules to the values' own arithmetic; a function of a Null argument
// is Null.
class TQUVExprNodeArithmetic : public TQUVExprNode {
public:
    TQUVExprNodeArithmetic(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands);

    TQUVVariant& GetValue() override;
    // The operators: the common type of the operands; ABS and SQR: their
    // operand's type; CEIL, FLOOR, RAND, SIGN and ROUND of one argument:
    // INTEGER; the other functions FLOAT.
    QUVAdvancedDataType GetDataType() override;

private:
    void EvaluateFunction();
};

// Concatenation ("||", any number of operands; Null concatenates as empty
// text) and the string functions UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH,
// POS and SUBSTRING. ANSI and wide text each keep their own form; other
// values are taken as their text.
class TQUVExprNodeStringFunction : public TQUVExprNode {
public:
    TQUVExprNodeStringFunction(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands);

    TQUVVariant& GetValue() override;
    // "||": the common type; LENGTH and POS: INTEGER; the others their first
    // operand's type, a MEMO giving VARCHAR and a WIDEMEMO WIDESTRING.
    QUVAdvancedDataType GetDataType() override;
    // "||" first casts every operand of another type to its own type, then
    // sums the sizes; UPPER .. RTRIM and SUBSTRING: the first operand's
    // size (SUBSTRING of a sizeless text: its count, else 4096).
    std::int32_t GetDataSize() override;
};

// The column an operand of a comparison stands for: a field reference
// itself, or the field under UPPER or LOWER; none otherwise.
TQUVExprNodeField* QUVFieldOfOperand(TQUVExprNode& operand);

// The current date and time (SYSDATE, NOW, CURRENT_TIMESTAMP,
// CURRENT_DATE, CURRENT_TIME), TODATE and TOSTRING by a format, and
// EXTRACT of one part of a date or time.
class TQUVExprNodeDateFunction : public TQUVExprNode {
public:
    // The current date and time functions; TODATE and TOSTRING with their
    // operand and format text, compiled here.
    TQUVExprNodeDateFunction(std::uint8_t operatorCode, TQUVExprNodePtr operand = nullptr,
                             std::string_view formatText = {});
    // EXTRACT of the part (QUVDatePartYear .. QUVDatePartSecond).
    static std::unique_ptr<TQUVExprNodeDateFunction> CreateExtract(std::uint8_t datePart, TQUVExprNodePtr operand);

    TQUVVariant& GetValue() override;
    // DATETIME, DATE, TIME; TODATE by its format; TOSTRING VARCHAR; EXTRACT WORD.
    QUVAdvancedDataType GetDataType() override;
    // TOSTRING: the longest text of its format; 0 for the others.
    std::int32_t GetDataSize() override;

    std::unique_ptr<TDateFormater> Formater;  // TODATE and TOSTRING only
    std::uint8_t DatePart = QUVDatePartYear;
};

// The process's local date and time as a platform date-time. Tests may
// install a fixed clock (nullptr: the system clock again).
double QUVCurrentDateTime();
void QUVSetCurrentDateTimeSource(double (*source)());

// CAST of the operand (child 0) to a type, with the size expression of a
// text type as child 1.
class TQUVExprNodeCast : public TQUVExprNode {
public:
    TQUVExprNodeCast(TQUVExprNodePtr operand, QUVAdvancedDataType targetType, TQUVExprNodePtr sizeExpression = nullptr);

    // The operand converted to the target's base type; a text longer than
    // the size (4096 without a size expression) is cut.
    TQUVVariant& GetValue() override;
    QUVAdvancedDataType GetDataType() override { return TargetType; }
    // The size expression's value; for a text target without one, the
    // display width of the operand's type (30466 for a type without one); 0
    // for other targets.
    std::int32_t GetDataSize() override;

    QUVAdvancedDataType TargetType;
    TQUVExprNode* SizeExpression = nullptr;  // child 1, or none
};

// CASE in its simple form (an input compared with each WHEN value) and its
// searched form (WHEN conditions), and COALESCE (the first argument that is
// not Null). The children are the parts in the order written: [input,]
// WHEN 1, THEN 1, ... [, ELSE]; or the COALESCE arguments.
class TQUVExprNodeCase : public TQUVExprNode {
public:
    // Takes the parts; a simple CASE has an input, a searched one none.
    TQUVExprNodeCase(TQUVExprNodePtr input, std::vector<std::pair<TQUVExprNodePtr, TQUVExprNodePtr>> whenThen,
                     TQUVExprNodePtr elseResult);
    explicit TQUVExprNodeCase(std::vector<TQUVExprNodePtr> coalesceArguments);

    // A simple CASE compares the input once with each WHEN value, ignoring
    // case, a Null input equalling a Null value; a searched CASE takes the
    // first WHEN condition that is true (a Null condition is not). Without
    // a match the ELSE result, else Null.
    TQUVVariant& GetValue() override;
    // The common type of the results (COALESCE: of the arguments), as
    // arithmetic finds it: integer types meet in one that holds both.
    QUVAdvancedDataType GetDataType() override;
    // Casts every result of another type than the common one to it (so
    // every branch gives that type from then on) and returns the largest size.
    std::int32_t GetDataSize() override;

    bool IsCoalesce() const { return coalesce_; }
    bool HasInput() const { return hasInput_; }
    bool HasElse() const { return hasElse_; }
    std::int32_t WhenCount() const { return whenCount_; }

private:
    // Child positions of the parts.
    std::int32_t WhenIndex(std::int32_t i) const { return (hasInput_ ? 1 : 0) + 2 * i; }
    std::int32_t ThenIndex(std::int32_t i) const { return WhenIndex(i) + 1; }
    std::int32_t ElseIndex() const { return ChildCount() - 1; }
    // The children that are results: THEN results and ELSE, or every argument.
    std::vector<std::int32_t> ResultIndexes() const;
    // The type of the Null given when no branch is chosen: the results' common type.
    QUVBaseDataType NullType();

    bool coalesce_ = false;
    bool hasInput_ = false;
    bool hasElse_ = false;
    std::int32_t whenCount_ = 0;
    TQUVVariant input_;
    bool nullTypeKnown_ = false;
    QUVBaseDataType nullType_ = bdtUnknown;
};

// MIMETOBIN: the bytes of the Base64 text of its one child, a text constant.
class TQUVExprNodeBlob : public TQUVExprNode {
public:
    explicit TQUVExprNodeBlob(TQUVExprNodePtr text);

    // A BLOB value holding every decoded byte (zero bytes included); Null
    // for text without bytes.
    TQUVVariant& GetValue() override;
    QUVAdvancedDataType GetDataType() override { return adtBlob; }
    std::int32_t GetDataSize() override { return 0; }
};

// A table LASTAUTOINC reads: open read-only until it is freed.
class TQUVAutoincTable {
public:
    virtual ~TQUVAutoincTable() = default;
    // The advanced type of the field of that name; false when the table has none.
    virtual bool FindField(const std::string& fieldName, QUVAdvancedDataType& dataType) = 0;
    // The last AUTOINC value the table's connection received for the field.
    virtual std::int64_t GetLastAutoinc(const std::string& fieldName) = 0;
};

// How LASTAUTOINC reaches its table: the dataset components register an
// opener that opens a table read-only by database and table name, from the
// in-memory database when asked. Inside a statement (`query` given) the
// name reaches its database through the statement's session and database
// component, as the statement's own tables do.
class TQUVTableOpener {
public:
    virtual ~TQUVTableOpener() = default;
    virtual std::unique_ptr<TQUVAutoincTable> OpenReadOnlyTable(TQUVQuery* query, const std::string& databaseName,
                                                                const std::string& tableName, bool inMemory) = 0;
};
// The caller keeps the opener alive while it is registered; nullptr withdraws it.
void QUVRegisterTableOpener(TQUVTableOpener* opener);

// Values of the database and of the evaluation: LASTAUTOINC (the last
// autoinc value of a table's field, asked at each evaluation) and ROWNUM
// (how often the node was evaluated, from 1).
class TQUVExprNodeSystem : public TQUVExprNode {
public:
    // ROWNUM, or another code without a table.
    explicit TQUVExprNodeSystem(std::uint8_t operatorCode);
    // LASTAUTOINC: opens the table through the registered opener (20007
    // without one; the opener's errors when the table cannot be opened) and
    // finds the field (30337). `query`: the statement it stands in, if any.
    TQUVExprNodeSystem(const std::string& databaseName, const std::string& tableName, bool inMemory,
                       const std::string& fieldName, TQUVQuery* query = nullptr);
    ~TQUVExprNodeSystem() override;

    TQUVVariant& GetValue() override;
    // LASTAUTOINC: the field's type; ROWNUM: INTEGER.
    QUVAdvancedDataType GetDataType() override;
    std::int32_t GetDataSize() override { return 0; }

    std::string TableName;
    std::string FieldName;
    bool InMemory = false;
    std::unique_ptr<TQUVAutoincTable> Table;
    QUVAdvancedDataType FieldType = 0;
    std::int32_t RowCounter = 0;
};

// ---- Aggregates ---------------------------------------------------------------

// COUNT(*), COUNT, SUM, AVG, MIN and MAX over the rows of a group: the
// grouping operator resets the node, accumulates every row of the group,
// then reads the group's value. Nulls are passed over; an empty group gives
// 0 for the counts and Null for the others. With DISTINCT each distinct
// value of the argument counts once per group.
class TQUVExprNodeAggregated : public TQUVExprNode {
public:
    // `argument` is none for COUNT(*).
    TQUVExprNodeAggregated(std::uint8_t operatorCode, TQUVExprNodePtr argument, bool distinct);
    ~TQUVExprNodeAggregated() override;

    // AVG: the sum divided by the count as a DOUBLE; COUNT and COUNT(*):
    // the count as INTEGER; SUM, MIN, MAX: the running value.
    TQUVVariant& GetValue() override;
    bool IsAggregated() override { return true; }
    bool IsCountAll() override { return OperatorCode == QUVOpCountAll; }
    void ResetAggregates() override;
    // Adds the current row. 30132 (SUM) and 30133 (AVG) for a value that is
    // no number, 30134 for an unknown code, an integer overflow past the
    // largest count.
    void Accumulate() override;
    // The row count of the group's input, given for COUNT(*) instead of
    // accumulating.
    void SetAggregateCount(std::int32_t count) override { Counter = count; }
    // SUM: the argument's type when it is SINGLE, FLOAT, EXTENDED or
    // CURRENCY, else LARGEINT; AVG: FLOAT; MIN, MAX: the argument's type;
    // the counts: INTEGER.
    QUVAdvancedDataType GetDataType() override;
    std::int32_t GetDataSize() override;
    // The fields inside an aggregate are the group's, not references of the row.
    bool UsesOnlyFields(const std::vector<std::string>&) override { return true; }
    // Only a grouping operator evaluates aggregates.
    bool CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) override;

    std::int32_t Counter = 0;
    bool Distinct;
    // AVG: the sum of the values so far, as a DOUBLE.
    TQUVVariant RunningSum;

private:
    // DISTINCT: whether the value was met before in this group (and
    // remembers it when not).
    bool SeenBefore(const TQUVVariant& value);

    TQUVVariant work_;
    struct TSeen;
    std::unique_ptr<TSeen> seen_;
};

// ---- The expression -----------------------------------------------------------

// Parses, binds, evaluates and rearranges one tree of nodes. An empty
// expression (no root) answers every question with a neutral value.
class TQUVSQLExpression final : public TQUVExpression {
public:
    TQUVSQLExpression();
    // Owns the given root.
    explicit TQUVSQLExpression(TQUVExprNodePtr root);
    ~TQUVSQLExpression() override;

    // Frees the tree.
    void Clear();
    TQUVExprNode* Root() const { return root_.get(); }
    void SetRoot(TQUVExprNodePtr root);
    TQUVExprNodePtr ReleaseRoot() { return std::move(root_); }

    // ---- parsing (see QUVExprParser.h for the grammar) -----------------------
    // A search condition from the lexer's current token; the lexer is left
    // on the first token after it. 30118 at the end of the command, 30066
    // when no condition starts here. Nested AND lists are flattened into
    // the root; with a bound cursor the tree is prepared.
    void ParseSearchCondition(TQUVQuery* query, TQUVLexer& lexer);
    // One value expression; the expression stays empty when none starts
    // here (callers test IsEmpty). 30136 at the end of the command.
    void ParseValueExpression(TQUVQuery* query, TQUVLexer& lexer);
    // Only a parenthesised subquery; empty otherwise. 30497 at the end.
    void ParseRowValue(TQUVQuery* query, TQUVLexer& lexer);
    // The whole text as one value expression over a lexer of the
    // expression's own; false (raising nothing, keeping no tree) when the
    // text holds no command, more than one, tokens after the expression, or
    // anything fails.
    bool ParseText(const std::string& text) override;
    // A table filter: binds the cursor and the comparison options, then
    // parses the text as a search condition. 30119 for a text without tokens.
    void ParseFilter(TQUVCursor* cursor, const std::string& text, bool partialComparison, bool caseInsensitive);

    // ---- building ---------------------------------------------------------
    // One comparison of the field with a copy of the value: case-sensitive,
    // not partial, not null-aware; prepared when a cursor is given.
    void CreateFieldComparison(TQUVCursor* cursor, const std::string& fieldName, const TQUVVariant& value,
                               std::uint8_t compareOp);
    // "=" comparisons of each field named in `fieldNames` (separated by ";"
    // or ",") with its key value, under one AND node when there are several.
    // 30112 when the counts differ. A whole-number or floating key given for
    // a DATE, TIME or DATETIME field is taken as a date-time.
    void CreateLocateExpression(TQUVCursor* cursor, const std::string& fieldNames, bool partial, bool caseInsensitive,
                                const std::vector<rtl::Variant>& keyValues);

    // ---- evaluation ---------------------------------------------------------
    // The root's value; none when empty. A Null result reads as the logical
    // value False unless `keepNull` is set.
    TQUVVariant* GetValue(bool keepNull) override;
    // GetValue read as a truth value; 30110 when empty.
    bool GetBooleanValue() override;
    // Row subqueries: runs the root's subquery for the current row, then
    // hands out value `index` of that row.
    void Reset();
    TQUVVariant* GetSubqueryValue(std::int32_t index);
    bool IsAggregated();
    // Whether the root itself is COUNT(*).
    bool IsAggregateNode();
    void ResetAggregates();
    void Accumulate();
    void SetAggregateRowCount(std::int32_t count);

    // ---- binding: each ends with Prepare ---------------------------------------
    void BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor);
    void BindToCursor(TQUVCursor* cursor, TQUVOperatorHandle* op, TQUVCursor* outerCursor) override;
    // Field references read from this record buffer from now on (the
    // storage engine passes each candidate record, `outer` false).
    void BindToFieldDefs(const void* recordBuffer, bool outer);
    // The storage engine's name for BindToFieldDefs; source 0 is the
    // scanned table, any other source an outer one.
    void SetRecordBuffer(const void* recordBuffer, std::int32_t sourceNumber) override;

    // ---- questions --------------------------------------------------------
    QUVAdvancedDataType GetDataType();
    std::int32_t GetDataSize();
    std::int32_t GetPrecision();
    // No root, or a Boolean root without operands.
    bool IsEmpty() override;
    bool IsField() const;
    // The root or one of its direct children is a field reference.
    bool HasFieldReference() const;
    // Of a root field reference; 30198 for any other root.
    void GetFieldName(std::string& tableName, std::string& fieldName) const;
    // Whether every field referenced outside aggregates is named in the list
    // (names separated by ";" or ","); true when empty.
    bool CanEvaluateOnTable(const std::string& fieldNames);

    // ---- rearranging --------------------------------------------------------
    // AND operands of an AND root that are AND nodes are replaced, in place,
    // by their own operands.
    void FlattenAndList();
    // Takes over the other's root (the other becomes empty) and joins it to
    // this one with AND.
    void AndWith(TQUVSQLExpression& other);
    // References to select-list aliases take the items' names; a name that
    // `isColumn` knows as a column's stays that column.
    void ReplaceSelectListReferences(const std::vector<TQUVSelectListItem>& items,
                                     const TQUVColumnTest& isColumn = nullptr);
    // Hands each AND part (or the whole condition) that the operator can
    // evaluate to it as one condition, first recursing into the children of
    // an inner or cross join (and of a derived table without DISTINCT or
    // row limit) with `recursion`. `outerOp` and `cursor` are the enclosing
    // query's; `resolution` prefers selected columns (HAVING).
    void MoveConditionsToJoins(TQUVAO* op, TQUVAO* outerOp, bool resolution, bool recursion, TQUVCursor* cursor);
    // Takes out the "=" parts that join a column of `op` with one of
    // `otherOp`, appending their first and second operands' names to the
    // lists; the number of parts taken.
    // `mayJoin`, when given, passes over the parts it answers false for
    // without looking their columns up.
    std::int32_t ExtractJoinFields(TQUVAO* op, TQUVAO* otherOp, TQUVFields& fields, TQUVFields& otherFields,
                                   const std::function<bool(const TQUVExprNode&)>& mayJoin = nullptr);
    // What the "=" parts between two plain columns tell of the items of a
    // comma join, each operand looked up once in each item.
    struct TJoinEqualities {
        // The pairs of items (by number) that a part joins: each operand
        // names a column of exactly one item (exact qualifiers first over
        // all items), two different ones.
        std::vector<std::pair<std::int32_t, std::int32_t>> Joined;
        // The parts whose operands each name one column of one item and of
        // no other, even loosely qualified, under names no join makes by
        // renaming, with those items (possibly the same): such a part can
        // join only an operator holding one of them with one holding the other.
        std::vector<std::pair<const TQUVExprNode*, std::pair<std::int32_t, std::int32_t>>> Settled;
        // The parts with an unqualified operand that a column of more than
        // one item answers to, with the numbers of those items: such a part
        // joins nothing before all of them are in the tree, where it is
        // found ambiguous.
        std::vector<std::pair<const TQUVExprNode*, std::vector<std::int32_t>>> Shared;
    };
    TJoinEqualities JoinEqualities(const std::vector<TQUVAO*>& items) const;
    // Gives each unqualified column of the condition that has the shape of
    // a name a join makes by renaming (X_1) the qualifier of the one item of
    // `items` with such a column, so that it names that column and never
    // one a join level renamed.
    void QualifyRenamedLookingColumns(const std::vector<TQUVAO*>& items);

    // ---- index search conditions of a table scan ------------------------------
    // Comparisons and IS [NOT] NULL nodes reachable through AND nodes are
    // the scan nodes. Each is offered to every index for its first column
    // and adds a condition where it can serve.
    void CollectScanConditions(const TQUVIndexDefs& indexDefs, TQUVScanSearchConditionArray& conditions,
                               std::int32_t sessionId) override;
    // The first scan node that can serve the index's next column adds it to
    // the condition; false when none can or every column is keyed.
    bool ExtendScanCondition(TQUVScanSearchCondition& condition, const TQUVIndexDef& indexDef) override;
    // Takes the nodes the two chosen conditions answer out of the tree; the
    // expression keeps them until they are attached again (or it is freed).
    void DetachScanNodes(TQUVScanSearchConditionArray& conditions, std::int32_t chosen1,
                         std::int32_t chosen2) override;
    // Puts a node that DetachScanNodes took out back: at its place among the
    // root's operands, or as the root of an empty expression. Other nodes
    // are ignored.
    void AttachScanNode(TQUVScanNodeHandle* node) override;

    // ---- options ------------------------------------------------------------
    // Given to the comparisons the parser builds.
    bool CaseInsensitive = false;
    bool PartialComparison = false;
    // Given to quantified comparisons by the parser.
    bool NullAwareDefault = true;
    // The in-memory default of LASTAUTOINC (the query's InMemory).
    bool InMemoryDefault = false;
    // The database of the owning query, for LASTAUTOINC.
    std::string DatabaseName;
    // Fields the parser builds are bound to this cursor at once.
    TQUVCursor* Cursor = nullptr;
    TQUVQuery* Query = nullptr;
    // The lexer of the last parse (borrowed, or the expression's own).
    TQUVLexer* Lexer = nullptr;

private:
    // The scan nodes in tree order: the root, or the operands of an AND root
    // (AND operands of those walked in turn).
    void CollectScanNodes(TQUVExprNode& node, std::vector<TQUVExprNode*>& nodes);
    // Whether the key range of chosen condition `chosen` (with `other`, the
    // second one chosen or -1) selects exactly the rows `node` accepts.
    static bool RangeAnswersNode(TQUVScanSearchConditionArray& conditions, std::int32_t chosen, std::int32_t other,
                                 TQUVExprNode& node);

    TQUVExprNodePtr root_;
    std::unique_ptr<TQUVLexer> ownLexer_;
    // Nodes taken out for an index scan, until they are put back, and the
    // root's operands in their order before the first was taken out.
    std::vector<TQUVExprNodePtr> detached_;
    std::vector<const TQUVExprNode*> order_;
    // What a Null result reads as without keep-Null.
    TQUVVariant false_{bdtLogical};
};

// Whether a column's DEFAULT value is an expression to evaluate for every
// new record (such as NOW or CURRENT_DATE) rather than a constant: a text
// that parses whole as a value expression, whose root is no column and has
// no column among its operands, that evaluates, and whose value's text
// differs from the text itself. The engine services answer the storage
// engine's question with it.
bool QUVDefaultValueIsExpression(const TQUVVariant& value);
