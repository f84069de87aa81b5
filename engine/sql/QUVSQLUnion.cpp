// Query statements: trees of SELECT blocks joined by UNION, EXCEPT (MINUS)
// and INTERSECT, and their operator trees.
#include "QUVGuards.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"

// ---- query expression nodes ------------------------------------------------------------

TQUVQueryExprNode::~TQUVQueryExprNode() = default;

// Turns this node, in place, into the operation whose left operand is what the node held before.
// Callers keep their reference while the tree grows upwards, which makes chains left-associative:
// for a UNION b EXCEPT c the node is first a, then (a UNION b), then ((a UNION b) EXCEPT c).
void TQUVQueryExprNode::MakeSetOperation(std::uint8_t kind, std::unique_ptr<TQUVQueryExprNode> right,
                                         std::unique_ptr<std::vector<std::string>> correspondingColumns,
                                         bool corresponding, bool all) {
    auto copy = std::make_unique<TQUVQueryExprNode>();
    copy->Kind = Kind;
    copy->Left = std::move(Left);
    copy->Right = std::move(Right);
    copy->All = All;
    copy->Corresponding = Corresponding;
    copy->CorrespondingColumns = std::move(CorrespondingColumns);
    // The block moves down with the copy, so a set operation's own Select is null; Kind must be
    // tested before Select is followed.
    copy->Select = std::move(Select);
    Kind = kind;
    Left = std::move(copy);
    Right = std::move(right);
    All = all;
    Corresponding = corresponding;
    CorrespondingColumns = std::move(correspondingColumns);
}

// Recurses to the SELECT leaves and stops at the first one with an unplaced condition. A set
// operation must have both operands.
bool TQUVQueryExprNode::AllConditionsPlaced() const {
    if (Kind == QUVQueryNodeSelect) return Select->ConditionsPlaced();
    return Left->AllConditionsPlaced() && Right->AllConditionsPlaced();
}

bool TQUVQueryExprNode::AnyInto() const {
    if (Kind == QUVQueryNodeSelect) return !Select->IntoTableName.empty();
    return Left->AnyInto() || Right->AnyInto();
}

// ---- parsing ---------------------------------------------------------------------------------

TQUVSQLUnion::~TQUVSQLUnion() {
    // The tree reads through the blocks' tables.
    FreeRootOperator();
}

// ORDER BY is read after the whole tree, so it belongs to the combined result and not to the last
// operand. An INTO is refused in any operand of a set operation, however deeply nested.
void TQUVSQLUnion::Parse() {
    PeekToken();
    Root = ParseQueryExpression();
    ParseOrderBy();
    if (Root->Kind != QUVQueryNodeSelect) {
        if (Root->AnyInto()) QUVRaiseSQLError(QUVErrUnionInto);
        return;
    }
    // A lone SELECT, in parentheses or not, hands its INTO target up to the statement.
    const TQUVSQLSelect& select = *Root->Select;
    IntoTableName = select.IntoTableName;
    IntoDatabaseName = select.IntoDatabaseName;
    IntoImmediate = select.IntoImmediate;
    InMemory = select.InMemory;
}

// UNION and EXCEPT rank equally and group from the left, while INTERSECT binds tighter because
// each operand is a whole intersect term: a UNION b INTERSECT c becomes a UNION (b INTERSECT c).
std::unique_ptr<TQUVQueryExprNode> TQUVSQLUnion::ParseQueryExpression() {
    std::unique_ptr<TQUVQueryExprNode> node = ParseIntersectTerm();
    for (;;) {
        if (IsKeyword(QUVKeywordUnion))
            ParseSetOperation(*node, QUVQueryNodeUnion, false);
        else if (IsKeyword(QUVKeywordExcept) || IsKeyword(QUVKeywordMinus))
            ParseSetOperation(*node, QUVQueryNodeExcept, false);
        else
            return node;
    }
}

std::unique_ptr<TQUVQueryExprNode> TQUVSQLUnion::ParseIntersectTerm() {
    std::unique_ptr<TQUVQueryExprNode> node = ParsePrimary();
    while (IsKeyword(QUVKeywordIntersect)) ParseSetOperation(*node, QUVQueryNodeIntersect, true);
    return node;
}

// Entered with the operator as the current token; node already holds the left operand and becomes
// the operation once the right one has been read.
void TQUVSQLUnion::ParseSetOperation(TQUVQueryExprNode& node, std::uint8_t kind, bool intersectTerm) {
    NextToken();
    bool all = false;
    if (IsKeyword(QUVKeywordAll)) {
        all = true;
        NextToken();
    }
    bool corresponding = false;
    // Stays null unless BY gives a list, which keeps plain CORRESPONDING distinct from
    // CORRESPONDING BY.
    std::unique_ptr<std::vector<std::string>> columns;
    if (IsKeyword(QUVKeywordCorresponding)) {
        corresponding = true;
        NextToken();
        if (IsKeyword(QUVKeywordBy)) {
            NextToken();
            if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrCorrespondingNoParenthesis, "(");
            NextToken();
            columns = std::make_unique<std::vector<std::string>>();
            ParseNameList(*columns);
            if (IsKind(tktRightParenthesis)) NextToken();
        }
    }
    // After INTERSECT just one primary is taken, so that the caller's loop groups a further
    // INTERSECT from the left.
    std::unique_ptr<TQUVQueryExprNode> right = intersectTerm ? ParsePrimary() : ParseIntersectTerm();
    node.MakeSetOperation(kind, std::move(right), std::move(columns), corresponding, all);
}

std::unique_ptr<TQUVQueryExprNode> TQUVSQLUnion::ParsePrimary() {
    if (IsKind(tktLeftParenthesis)) {
        NextToken();
        // Parentheses leave no node of their own; the inner tree is returned as it is, and its
        // shape alone preserves the grouping.
        std::unique_ptr<TQUVQueryExprNode> node = ParseQueryExpression();
        if (IsKind(tktRightParenthesis)) NextToken();
        return node;
    }
    if (!IsKeyword(QUVKeywordSelect)) RaiseExpected(QUVErrSetOperandExpected, "SELECT");
    auto node = std::make_unique<TQUVQueryExprNode>();
    node->Select = QUVParseStatement<TQUVSQLSelect>(Lexer, Query);
    // The block read from the shared lexer, so the current token is refreshed here: the callers'
    // loops test it for the next set operator.
    PeekToken();
    return node;
}

// ---- building ---------------------------------------------------------------------------------

bool TQUVSQLUnion::ConditionsPlaced() { return Root->AllConditionsPlaced(); }

// Adds nothing for a set operation, or when there is no tree yet.
void TQUVSQLUnion::ReadLockedReferences(std::vector<const TQUVTableReference*>& references) const {
    // Only a lone SELECT's tables open under their read locks (BuildNode).
    if (Root && Root->Kind == QUVQueryNodeSelect) Root->Select->ReadLockedReferences(references);
}

// Returns null when a name could not be bound during a trial build, so callers must check for that
// before using the tree. Ordering is applied once, to the finished root.
std::unique_ptr<TQUVAO> TQUVSQLUnion::BuildAlgebra(TQUVQuery* query, bool live, bool allowUnplacedConditions,
                                                   TQUVCursor* outerContext, TQUVAO* outerOperator) {
    BuildQuery = query;
    std::unique_ptr<TQUVAO> root = BuildNode(*Root, query, live, allowUnplacedConditions, outerContext, outerOperator);
    if (QUVBindMissed()) return nullptr;
    ApplyOrderBy(*root);
    return root;
}

std::unique_ptr<TQUVAO> TQUVSQLUnion::BuildNode(TQUVQueryExprNode& node, TQUVQuery* query, bool live,
                                                bool allowUnplacedConditions, TQUVCursor* outerContext,
                                                TQUVAO* outerOperator) {
    if (node.Kind == QUVQueryNodeSelect) {
        // The flag is set on the block just for this build and put back on return. A block below a
        // set operation is never the root, so it gets false.
        const TQUVRestoreOnExit readLocked(node.Select->OpenLeavesReadLocked,
                                           &node == Root.get() && OpenLeavesReadLocked);
        return node.Select->BuildAlgebra(query, live, allowUnplacedConditions, outerContext, outerOperator);
    }
    // Operands are read in place where they can be: a single table stays a leaf.
    std::unique_ptr<TQUVAO> left = BuildNode(*node.Left, query, true, allowUnplacedConditions, outerContext, outerOperator);
    // Stops before a null operand could reach the union operator.
    if (QUVBindMissed()) return nullptr;
    std::unique_ptr<TQUVAO> right =
        BuildNode(*node.Right, query, true, allowUnplacedConditions, outerContext, outerOperator);
    if (QUVBindMissed()) return nullptr;
    TQUVFields columns;
    if (node.CorrespondingColumns)
        for (const std::string& name : *node.CorrespondingColumns) columns.Add("", name);
    const std::uint8_t kind = node.Kind == QUVQueryNodeUnion       ? QUVUnionKindUnion
                              : node.Kind == QUVQueryNodeIntersect ? QUVUnionKindIntersect
                                                                   : QUVUnionKindExcept;
    // All is passed inverted: UNION ALL gives false here, plain UNION true. The column list is
    // null without BY, whatever Corresponding says.
    return std::make_unique<TQUVAOUnion>(std::move(left), std::move(right), kind, outerOperator, outerContext,
                                         node.Corresponding, !node.All,
                                         node.CorrespondingColumns ? &columns : nullptr);
}
