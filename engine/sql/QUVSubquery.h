// Subqueries: a parenthesised SELECT inside an expression, as a scalar value,
// the values of a row, EXISTS, IN, and comparisons with ANY, SOME or ALL.
//
// The node keeps a copy of the subquery's tokens and parses them as a
// complete query statement when its result is first needed. A subquery that
// does not read the enclosing statement's row runs once, its result kept
// for every evaluation; one that does (correlated) keeps the operator tree
// of its first run where the tree can fill again, and fills it anew for
// each enclosing row, else it is parsed and run again at every evaluation. A correlated subquery reads the enclosing row through the
// cursor or operator its expression is bound to; while it runs, that
// cursor's current record is the record being evaluated, and it is put back
// afterwards on every path. A subquery inside a subquery may read any
// statement around it: it keeps the chain of enclosing scopes it was bound
// in, and one that reads beyond its own enclosing statement makes that
// statement's subquery correlated too, so both run again for every row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QUVExpressions.h"
#include "QUVRelationalAlgebra.h"

class TQUVAOTableCursor;
class TQUVSQLUnion;

// The first column of a subquery's result, its values sorted by the
// comparison IN makes between a row's value and the tested one, so that a
// value is found by halving rather than by comparing it with every row.
class TQUVSubqueryValueSet {
public:
    explicit TQUVSubqueryValueSet(TQUVAOTableCursor& result);
    // Whether the set answers for the value exactly as comparing it with
    // each row would: a Null value, the column's own type, or numbers
    // whose comparison converts neither side with a loss of order.
    bool Answers(const TQUVVariant& value) const;
    // Whether some row's value equals it (a Null row equals a Null value).
    // Only for a value the set answers.
    bool Contains(const TQUVVariant& value) const;

private:
    // A wide text tested against an ANSI text column is compared as ANSI
    // text, as the row-by-row comparison does.
    const TQUVVariant& Tested(const TQUVVariant& value, TQUVVariant& converted) const;
    bool AnswersType(QUVBaseDataType type) const;

    QUVBaseDataType type_ = bdtUnknown;
    bool hasNull_ = false;
    std::vector<std::unique_ptr<TQUVVariant>> values_;
    // An integer column's values as numbers, in the same order: an integer
    // is found among them without a variant comparison.
    std::vector<std::int64_t> integers_;
};

// The comparison with its operands exchanged: > becomes <, >= becomes <=.
constexpr std::uint8_t QUVSwapCompareOp(std::uint8_t op) {
    switch (op) {
    case QUVOpEqual: return QUVOpEqual;
    case QUVOpNotEqual: return QUVOpNotEqual;
    case QUVOpGreater: return QUVOpLess;
    case QUVOpLess: return QUVOpGreater;
    case QUVOpGreaterOrEqual: return QUVOpLessOrEqual;
    case QUVOpLessOrEqual: return QUVOpGreaterOrEqual;
    default: return 0;
    }
}

// The logical negation of the comparison: > becomes <=.
constexpr std::uint8_t QUVNegateCompareOp(std::uint8_t op) {
    switch (op) {
    case QUVOpEqual: return QUVOpNotEqual;
    case QUVOpNotEqual: return QUVOpEqual;
    case QUVOpGreater: return QUVOpLessOrEqual;
    case QUVOpLess: return QUVOpGreaterOrEqual;
    case QUVOpGreaterOrEqual: return QUVOpLess;
    case QUVOpLessOrEqual: return QUVOpGreater;
    default: return 0;
    }
}

class TQUVExprNodeSubquery;

// While a statement's operator tree fills its result, the correlated
// subqueries in it keep their tables open from one enclosing row to the
// next; they let go of them when the fill ends (LetGo), or on the way out
// of a failed one. A subquery freed during the fill (the tree frees
// conditions it has applied) leaves the list.
class TQUVSubqueryTablesHeld {
public:
    explicit TQUVSubqueryTablesHeld(TQUVAO& tree);
    ~TQUVSubqueryTablesHeld();
    TQUVSubqueryTablesHeld(const TQUVSubqueryTablesHeld&) = delete;
    TQUVSubqueryTablesHeld& operator=(const TQUVSubqueryTablesHeld&) = delete;
    void LetGo();
    void Forget(TQUVExprNodeSubquery* subquery);

private:
    std::vector<TQUVExprNodeSubquery*> subqueries_;
};

class TQUVExprNodeSubquery : public TQUVExprNode, public TQUVSubqueryOperand {
public:
    // Reads the subquery at the lexer's SELECT (syntax errors are raised
    // now), leaves the lexer on the token after it and keeps its tokens.
    // `singleColumn`: the result must have one column (20246); `singleRow`:
    // exactly one row (20249, 20247).
    TQUVExprNodeSubquery(bool singleColumn, bool singleRow, TQUVQuery* query, TQUVLexer& lexer);
    ~TQUVExprNodeSubquery() override;

    // The first column of the first row; Null without rows.
    TQUVVariant& GetValue() override;
    // The first row's values (all Null without rows) for GetRowValue.
    bool ExecuteRowSubquery() override;
    TQUVVariant* GetRowValue(std::int32_t index) override;
    TQUVSubqueryOperand* AsSubqueryOperand() override { return this; }
    // The enclosing statement's row is read from this operator's current row.
    void BindToAO(TQUVAO* op, TQUVAO* secondOp, TQUVCursor* outerCursor) override;
    // ... or from this cursor's record being evaluated.
    void BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor) override;
    // The record of the bound cursor being evaluated.
    void SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) override;
    // Of the first selected column, from the operator tree built but not run.
    QUVAdvancedDataType GetDataType() override;
    std::int32_t GetDataSize() override;
    // Whether every condition of the subquery finds its columns among its
    // own tables and the operator's (or the cursor's).
    bool CanEvaluateOn(TQUVAO* op, TQUVAO* otherOp, bool resolution, TQUVCursor* cursor) override;

    // IN: a row whose first column equals the value, Null equal to Null; an
    // uncorrelated subquery looks the value up in its result's sorted values
    // where they answer for its type, and otherwise answers the same value
    // again from memory.
    bool Contains(const TQUVVariant& value) override;
    bool Exists() override;
    // ANY: some row's first column satisfies the comparison (value op
    // column); ALL: no row violates it. Empty: false for ANY, true for ALL.
    bool CompareQuantified(std::uint8_t compareOp, std::uint8_t quantifier, const TQUVVariant& value) override;

    bool SingleColumn;
    bool SingleRow;
    TQUVQuery* Query;
    TQUVAO* OuterOperator = nullptr;
    TQUVCursor* OuterCursor = nullptr;
    const std::uint8_t* OuterRecordBuffer = nullptr;
    // The parsed and executed statement; kept between evaluations only when
    // uncorrelated.
    std::unique_ptr<TQUVSQLUnion> Command;
    std::vector<std::unique_ptr<TQUVVariant>> RowValues;
    TQUVVariant LastProbe;
    bool LastInResult = false;
    bool LastProbeValid = false;
    // An uncorrelated result's values, taken at the first IN test.
    std::unique_ptr<TQUVSubqueryValueSet> Values;
    bool Correlated = false;
    // The furthest enclosing statement the subquery reads: 1 the one it
    // stands in, 2 the one around that, ...; 0 none.
    std::int32_t OuterDepth = 0;
    // The scopes around the enclosing statement, taken when bound.
    TQUVOuterScopes Enclosing;
    // How often the statement ran.
    std::int32_t RunCount = 0;
    // How many subquery operator trees this process has built, to learn
    // what they read and their shape or to run them.
    static std::int64_t TreesBuilt();
    // Whether a correlated statement's kept tree keeps its tables open
    // between runs (while `holder` lasts); given up (null), the tables are
    // let go of.
    void HoldTables(TQUVSubqueryTablesHeld* holder);

private:
    using TUse = std::function<void(TQUVAOTableCursor& result)>;
    // Runs the statement (or takes the kept result) and hands its result to `use`.
    void Run(const TUse& use);
    std::unique_ptr<TQUVSQLUnion> ParseCommand();
    // Whether the statement built against the enclosing cursor and operator
    // reads the enclosing row or leaves conditions unplaced.
    bool ReadsEnclosingRow(TQUVCursor* cursor, TQUVAO* op, const TQUVOuterScopes& further);
    // Builds the statement inside the cursor or operator and the scopes
    // further out, on trial: whether its conditions were placed, and the
    // furthest scope it reads (a column found nowhere stops the build and
    // counts as furthest). The
    // answer for the last chain asked is kept: the enclosing statement asks
    // while it places its conditions and again when it binds them.
    bool Probe(TQUVCursor* cursor, TQUVAO* op, const TQUVOuterScopes& further, std::int32_t& depth);
    // The chain of the subquery's own statement.
    TQUVOuterScopes Scopes(TQUVAO* op, TQUVCursor* cursor, const TQUVOuterScopes& further) const;
    // The chain a use of the statement reads through: inside the enclosing
    // operator and cursor, then the scopes it was bound in (or, before
    // binding, the ones current now).
    TQUVOuterScopes RunScopes() const {
        return Scopes(OuterOperator, OuterCursor, bound_ ? Enclosing : QUVCurrentOuterScopes());
    }
    void TakeEnclosing(TQUVAO* op, TQUVCursor* cursor);
    bool Locate(TQUVAOTableCursor& result, std::uint8_t compareOp, const TQUVVariant& value);

    // The first column's type and size, from the tree built (not run) once
    // inside the enclosing statement it is bound to.
    void TakeShape();
    // Bound anew: the shape and a correlated statement's kept tree are given up.
    void Rebound();

    // The last probe: the chain it was built in and what it learnt.
    struct TProbe {
        TQUVOuterScopes Chain;
        bool Placed = false;
        std::int32_t Depth = 0;
        bool HasShape = false;
        QUVAdvancedDataType DataType = 0;
        std::int32_t DataSize = 0;
    };
    std::unique_ptr<TProbe> lastProbe_;
    // Whether the last probe placed every condition and read nothing
    // around the statement.
    bool ReadsOnlyItsOwnTables() const;
    // The shape from the last probe when it was built in this chain (or
    // read nothing around it).
    bool ShapeFromProbe(const TQUVOuterScopes& chain);

    std::unique_ptr<TQUVLexer> tokens_;
    bool bound_ = false;
    TQUVSubqueryTablesHeld* heldBy_ = nullptr;
    bool shapeKnown_ = false;
    QUVAdvancedDataType dataType_ = 0;
    std::int32_t dataSize_ = 0;
};
