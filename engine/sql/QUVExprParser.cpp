// The expression parser's productions and the parse operations of the
// expression object.
#include "QUVExprParser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "NumberText.h"
#include "QUVConverts.h"

namespace {

// Takes over the operand nodes. The position of a node in the vector is the operand's role, so
// callers put the tested value first, as in value, low, high for BETWEEN.
TQUVExprNodePtr BooleanNode(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands) {
    return std::make_unique<TQUVExprNodeBoolean>(operatorCode, std::move(operands));
}

TQUVExprNodePtr ArithmeticNode(std::uint8_t operatorCode, std::vector<TQUVExprNodePtr> operands) {
    return std::make_unique<TQUVExprNodeArithmetic>(operatorCode, std::move(operands));
}

// left - right, as the sum of left and the negated right.
TQUVExprNodePtr Difference(TQUVExprNodePtr left, TQUVExprNodePtr right) {
    // Gives the same shape as a subtraction read by ParseArithmetic: x - y becomes Add(x,
    // Negate(y)), so a date difference needs no operator of its own.
    return ArithmeticNode(QUVOpAdd, QUVOperands(std::move(left), ArithmeticNode(QUVOpNegate, QUVOperands(std::move(right)))));
}

// The index in the table is added to QUVOpEqual, so the texts must stand in the order of
// consecutive operator codes: ">=" has index 4 and gives QUVOpEqual + 4. QUVOpNone means that the
// token is no comparison, which includes a quoted string holding "=".
std::uint8_t ComparisonCode(const TToken& token) {
    static constexpr std::array<std::string_view, 6> texts{"=", "<>", ">", "<", ">=", "<="};
    if (token.Kind != tktString) return QUVOpNone;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (token.Text == texts[i]) return static_cast<std::uint8_t>(QUVOpEqual + i);
    return QUVOpNone;
}

// The pointer is borrowed and the node keeps its owner. A null node gives null as well, so callers
// can test an operand without checking it first.
TQUVExprNodeConst* AsConst(const TQUVExprNodePtr& node) { return dynamic_cast<TQUVExprNodeConst*>(node.get()); }
TQUVExprNodeField* AsField(const TQUVExprNodePtr& node) { return dynamic_cast<TQUVExprNodeField*>(node.get()); }

// Looks at the type and not at the value, so a Null that is typed as text or date passes too;
// BuildComparison relies on this.
bool IsTextOrDate(const TQUVVariant& value) { return value.IsString() || value.IsDateTime(); }

} // namespace

// ---- tokens and errors --------------------------------------------------------

TQUVExprParser::TQUVExprParser(TQUVSQLExpression& expression, TQUVLexer& lexer) : Expression(expression), Lexer(lexer) {
    Load();
}

// Brings token_ in line with the lexer's position without moving it. Past the last token it
// becomes an empty token of kind tktNone with no keyword, so that the tests for kinds and keywords
// fail there by themselves.
void TQUVExprParser::Load() {
    if (Lexer.PeekToken(token_)) return;
    token_.Kind = tktNone;
    token_.KeywordId = QUVNoKeywordId;
    token_.Text.clear();
    token_.Value.reset();
    const TSQLCommand* command = Lexer.GetCurrentCommand();
    // An error at the end of the command has no token of its own, so it takes the position of the
    // last one.
    if (command && command->Count() > 0) {
        token_.Line = command->Tokens.back().Line;
        token_.Column = command->Tokens.back().Column;
    }
}

void TQUVExprParser::Advance() {
    if (!Lexer.GetNextToken(token_)) Load();
}

// Undoes reading only: the lexer's index and token_ go back, while the failure sets and the spares
// stay. That is what lets a second attempt at the same position profit from the first.
void TQUVExprParser::Restore(std::int32_t index) {
    Lexer.SetTokenIndex(index);
    Load();
}

// Operators arrive with the same token kind as plain names, so a name is recognised by excluding
// them. Without this, the "*" in a * b could be read as a column.
bool TQUVExprParser::IsNameWord() const {
    static constexpr std::array<std::string_view, 12> operators{"=", "<>", "<", ">", "<=", ">=",
                                                                "||", "|", "+", "-", "*", "/"};
    if (token_.Kind != tktString) return false;
    for (std::string_view op : operators)
        if (token_.Text == op) return false;
    return true;
}

// The position reported is that of token_, so a production has to raise before it restores if the
// message is to point at the offending token.
void TQUVExprParser::Raise(const TQUVSQLError& error) const {
    QUVRaiseSQLError(error, {static_cast<std::int32_t>(token_.Line), static_cast<std::int32_t>(token_.Column)});
}

void TQUVExprParser::RaiseFound(const TQUVSQLError& error) const {
    QUVRaiseSQLError(error, {token_.Text, static_cast<std::int32_t>(token_.Line),
                             static_cast<std::int32_t>(token_.Column)});
}

// The expected text comes first, then the text found, line and column; the message's placeholders
// have to follow this order.
void TQUVExprParser::RaiseExpected(const TQUVSQLError& error, std::string_view expected) const {
    QUVRaiseSQLError(error, {expected, token_.Text, static_cast<std::int32_t>(token_.Line),
                             static_cast<std::int32_t>(token_.Column)});
}

// Takes the current parameter as a constant if its value passes the test, and otherwise leaves the
// position alone. The kind is tested first because only then is token_.Value dereferenced.
TQUVExprNodePtr TQUVExprParser::TakeParameter(bool (*accepts)(const TQUVVariant& value)) {
    if (!IsKind(tktParameter) || !accepts(*token_.Value)) return nullptr;
    auto constant = std::make_unique<TQUVExprNodeConst>();
    QUVSetParameterConstant(*constant, *token_.Value);
    // Must be read before Advance to name the parameter's own token. BuildComparison and
    // ParseLikeTail set it to -1 once they have shortened the text, since the constant then no
    // longer equals the parameter's value.
    constant->ParameterToken = Lexer.GetTokenIndex();
    Advance();
    return constant;
}

void QUVSetParameterConstant(TQUVExprNodeConst& constant, const TQUVVariant& value) {
    constant.Result.Assign(value, true);
    // A parameter without a type counts as an integer, the same type that ParseNullLiteral gives
    // to NULL.
    if (constant.Result.DataType() == bdtUnknown) constant.Result.SetDataType(bdtInteger);
}

// Walks the tree with its own stack instead of recursion, so a very deep tree can be measured
// without exhausting the call stack. A lone node has depth 1, and Add(a, Negate(b)) has depth 3.
// Null children are skipped.
std::int32_t QUVExprTreeDepth(const TQUVExprNode& root) {
    std::int32_t deepest = 0;
    std::vector<std::pair<const TQUVExprNode*, std::int32_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TQUVExprNodePtr& child : node->Children)
            if (child) pending.emplace_back(child.get(), depth + 1);
    }
    return deepest;
}

// Catches depth that TDepthGuard cannot see. Chains built in a loop deepen the tree without
// nesting any calls: a OR b OR c becomes Or(Or(a, b), c), one level more for each further OR. A
// null root passes through unchanged.
TQUVExprNodePtr TQUVExprParser::Checked(TQUVExprNodePtr root, std::int32_t start) {
    if (root && QUVExprTreeDepth(*root) > QUVMaxExpressionTreeDepth) {
        // Goes back to the first token so that the error names where the expression starts and not
        // where reading stopped.
        Restore(start);
        QUVRaiseSQLError(QUVErrExpressionTooDeep, {QUVMaxExpressionTreeDepth, static_cast<std::int32_t>(token_.Line),
                                                   static_cast<std::int32_t>(token_.Column)});
    }
    return root;
}

// Limits the recursion through nested parentheses. The count is raised only after the check,
// because a constructor that raises gets no destructor call and the count would stay one too high.
TQUVExprParser::TDepthGuard::TDepthGuard(TQUVExprParser& parser) : parser_(parser) {
    if (parser_.depth_ >= QUVMaxExpressionDepth)
        QUVRaiseSQLError(QUVErrExpressionTooDeep,
                         {QUVMaxExpressionDepth, static_cast<std::int32_t>(parser_.token_.Line),
                          static_cast<std::int32_t>(parser_.token_.Column)});
    ++parser_.depth_;
}

// Remembers positions where a production found nothing. Several alternatives start at the same
// token, and with nested parentheses the repeated attempts would multiply at each level.
bool TQUVExprParser::FailedBefore(const std::set<std::int64_t>& failures) const {
    return failures.count(PositionKey()) != 0;
}

void TQUVExprParser::MarkFailed(std::set<std::int64_t>& failures) const { failures.insert(PositionKey()); }

// The command number fills the upper 32 bits and the token index the lower: command 1, token 5
// gives 4294967301. The index is cast to unsigned so that a negative one could not spread its sign
// over the command number.
std::int64_t TQUVExprParser::PositionKey() const {
    return (std::int64_t(Lexer.CurrentCommand) << 32) | std::uint32_t(Save());
}

// Keeps a node that was parsed but given up, together with the position after it. The key is built
// from start and not from PositionKey, as the lexer may still stand behind the node. A second node
// of the same kind and start replaces the first.
void TQUVExprParser::Stash(TSpareKind kind, std::int32_t start, std::int32_t end, TQUVExprNodePtr node) {
    if (!node) return;
    const std::int64_t key = (std::int64_t(Lexer.CurrentCommand) << 32) | std::uint32_t(start);
    spares_[{kind, key}] = TSpare{end, std::move(node)};
}

// Hands out a kept node once: it leaves the map, its ownership passes to the caller, and the lexer
// jumps to the position behind it as if it had just been parsed.
TQUVExprNodePtr TQUVExprParser::TakeSpare(TSpareKind kind) {
    if (spares_.empty()) return nullptr;
    const auto it = spares_.find({kind, PositionKey()});
    if (it == spares_.end()) return nullptr;
    TSpare spare = std::move(it->second);
    spares_.erase(it);
    Restore(spare.End);
    return std::move(spare.Node);
}

// ---- conditions -------------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseSearchCondition() {
    const TDepthGuard depth(*this);
    TQUVExprNodePtr left = ParseAndLevel();
    if (!left) return nullptr;
    while (IsKeyword(QUVKeywordOr)) {
        Advance();
        TQUVExprNodePtr right = ParseAndLevel();
        if (!right) RaiseFound(QUVErrBooleanExpectedAfterOr);
        left = BooleanNode(QUVOpOr, QUVOperands(std::move(left), std::move(right)));
    }
    return left;
}

// Unlike OR, the operands are gathered in a single node: a AND b AND c becomes And(a, b, c), so a
// long AND list adds only one level of depth. A single operand is returned without a node around
// it.
TQUVExprNodePtr TQUVExprParser::ParseAndLevel() {
    TQUVExprNodePtr first = ParseNotLevel();
    if (!first || !IsKeyword(QUVKeywordAnd)) return first;
    std::vector<TQUVExprNodePtr> operands = QUVOperands(std::move(first));
    while (IsKeyword(QUVKeywordAnd)) {
        Advance();
        TQUVExprNodePtr next = ParseNotLevel();
        if (!next) RaiseFound(QUVErrBooleanExpectedAfterAnd);
        operands.push_back(std::move(next));
    }
    return BooleanNode(QUVOpAnd, std::move(operands));
}

// NOT covers the whole IS level, so NOT x IS TRUE means NOT (x IS TRUE). If nothing follows NOT,
// the position goes back to before it.
TQUVExprNodePtr TQUVExprParser::ParseNotLevel() {
    const std::int32_t start = Save();
    const bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    TQUVExprNodePtr operand = ParseIsLevel();
    if (!operand) {
        Restore(start);
        return nullptr;
    }
    return negated ? BooleanNode(QUVOpNot, QUVOperands(std::move(operand))) : std::move(operand);
}

// Handles the truth tests only, as x IS NULL has been taken by ParsePredicate before. For x IS
// TRUE that attempt fails and restores, x comes back as a plain operand, and IS is still the
// current token here.
TQUVExprNodePtr TQUVExprParser::ParseIsLevel() {
    TQUVExprNodePtr operand = ParseBooleanPrimary();
    if (!operand || !IsKeyword(QUVKeywordIs)) return operand;
    Advance();
    bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    if (IsKeyword(QUVKeywordUnknown)) {
        operand = BooleanNode(negated ? QUVOpIsNotNull : QUVOpIsNull, QUVOperands(std::move(operand)));
        // The negation is already part of the operator code; left set, it would wrap the node in a
        // second NOT below.
        negated = false;
    } else if (IsKeyword(QUVKeywordTrue) || IsKeyword(QUVKeywordFalse)) {
        // A truth test is never Null: x IS TRUE is the null-aware x = TRUE,
        // so that x IS NOT TRUE holds for a Null x.
        TQUVVariant truth;
        truth.SetAsBoolean(IsKeyword(QUVKeywordTrue));
        operand = std::make_unique<TQUVExprNodeComparison>(
            QUVOpEqual, std::move(operand), std::make_unique<TQUVExprNodeConst>(truth), false, false, true);
    } else {
        RaiseExpected(QUVErrTruthValueExpected, "TRUE, FALSE or UNKNOWN");
    }
    Advance();
    return negated ? BooleanNode(QUVOpNot, QUVOperands(std::move(operand))) : std::move(operand);
}

// The predicate goes first because "(" may open an operand, as in (a + 1) = b. Only if that fails
// is "(" taken as the start of a nested condition, and last comes a plain operand standing alone
// as a condition.
TQUVExprNodePtr TQUVExprParser::ParseBooleanPrimary() {
    const std::int32_t start = Save();
    if (TQUVExprNodePtr predicate = ParsePredicate()) return predicate;
    if (IsKind(tktLeftParenthesis)) {
        Advance();
        if (TQUVExprNodePtr condition = ParseSearchCondition()) {
            // Once a condition has been read inside the parentheses, a missing ")" is an error and
            // no longer a reason to try another reading.
            if (!IsKind(tktRightParenthesis)) Raise(QUVErrConditionMissingParenthesis);
            Advance();
            return condition;
        }
        Restore(start);
    }
    return ParseOperand();
}

TQUVExprNodePtr TQUVExprParser::ParsePredicate() {
    if (TQUVExprNodePtr literal = ParseTruthLiteral()) return literal;
    if (IsKeyword(QUVKeywordExists)) return ParseExists();
    // Every other predicate starts with an operand: it is read once and the
    // token after it chooses the predicate.
    const std::int32_t start = Save();
    TQUVExprNodePtr operand = ParseOperand();
    if (!operand) return nullptr;
    const std::int32_t operandEnd = Save();
    // The tails get the operand by reference and move it away only when they succeed. After a
    // failed tail it is therefore intact for the next one, or for the stash below.
    TQUVExprNodePtr predicate;
    if (ComparisonCode(token_) != QUVOpNone)
        predicate = ParseComparisonTail(operand);
    else if (IsKeyword(QUVKeywordIs))
        predicate = ParseIsNullTail(operand);
    else
        for (auto tail : {&TQUVExprParser::ParseLikeTail, &TQUVExprParser::ParseBetweenTail,
                          &TQUVExprParser::ParseInTail})
            if ((predicate = (this->*tail)(operand))) break;
    if (!predicate) {
        // A plain operand: the Boolean primary reads it next.
        Restore(start);
        // ParseOperand looks for this spare first, so the call from ParseBooleanPrimary at the
        // same position gets the node without parsing it a second time.
        Stash(TSpareKind::Operand, start, operandEnd, std::move(operand));
    }
    return predicate;
}

// Starts on the operator. If no right operand follows, the position returns to the operator and
// left stays with the caller.
TQUVExprNodePtr TQUVExprParser::ParseComparisonTail(TQUVExprNodePtr& left) {
    const std::uint8_t compareOp = ComparisonCode(token_);
    const std::int32_t start = Save();
    Advance();
    if (IsKeyword(QUVKeywordAll) || IsKeyword(QUVKeywordAny) || IsKeyword(QUVKeywordSome)) {
        const std::int32_t quantifierAt = Save();
        // SOME and ANY share one quantifier. The subquery after it must have a single column but
        // may have many rows, hence the arguments true and false.
        const std::uint8_t quantifier = IsKeyword(QUVKeywordAll) ? QUVQuantifierAll : QUVQuantifierAny;
        Advance();
        if (TQUVExprNodePtr subquery = ParseParenthesisedSubquery(true, false))
            return std::make_unique<TQUVExprNodeComparison>(compareOp, std::move(left), std::move(subquery),
                                                            Expression.PartialComparison, Expression.CaseInsensitive,
                                                            Expression.NullAwareDefault, quantifier);
        Restore(quantifierAt);
    }
    TQUVExprNodePtr right = ParseOperand();
    if (!right) {
        Restore(start);
        return nullptr;
    }
    return BuildComparison(compareOp, std::move(left), std::move(right));
}

// Builds a comparison from both operands and settles two special cases first: partial text
// matches, and equality of a field with a Null of text or date type.
TQUVExprNodePtr TQUVExprParser::BuildComparison(std::uint8_t compareOp, TQUVExprNodePtr left, TQUVExprNodePtr right) {
    bool partial = false;
    if (Expression.PartialComparison)
        for (TQUVExprNodeConst* constant : {AsConst(left), AsConst(right)}) {
            if (!constant || constant->Result.IsNull() || !constant->Result.IsString()) continue;
            const std::string text = constant->Result.GetAsString();
            // With partial comparison on, a trailing "*" marks a prefix: 'Sm*' is cut to 'Sm' and
            // the comparison becomes partial. Text without the "*" is still compared in full.
            if (text.empty() || text.back() != '*') continue;
            constant->CutLastCharacter();
            constant->ParameterToken = -1;
            partial = true;
        }
    // Pairs a field on one side with a constant on the other, whichever way round they were
    // written. With two fields the constant is null and the special cases do not apply.
    TQUVExprNodeField* field = AsField(left) ? AsField(left) : AsField(right);
    TQUVExprNodeConst* constant = AsField(left) ? AsConst(right) : AsConst(left);
    if (field && constant) {
        const TQUVVariant& value = constant->Result;
        // For a Null text or date constant, field = constant becomes IS NULL and field <> constant
        // becomes IS NOT NULL. Other operators go on as ordinary comparisons, and so does a plain
        // NULL, which is typed as an integer.
        if (value.IsNull() && IsTextOrDate(value) && (compareOp == QUVOpEqual || compareOp == QUVOpNotEqual)) {
            TQUVExprNodePtr fieldNode = AsField(left) ? std::move(left) : std::move(right);
            return BooleanNode(compareOp == QUVOpEqual ? QUVOpIsNull : QUVOpIsNotNull, QUVOperands(std::move(fieldNode)));
        }
    }
    // False only for a field against a constant that is text, a date or Null. A field against a
    // number, or two fields, gives true.
    const bool nullAware = !(field && constant && (IsTextOrDate(constant->Result) || constant->Result.IsNull()));
    return std::make_unique<TQUVExprNodeComparison>(compareOp, std::move(left), std::move(right), partial,
                                                    Expression.CaseInsensitive, nullAware);
}

// LIKE either becomes a partial comparison, when the pattern is a plain prefix, or a LIKE node
// with its escape character.
TQUVExprNodePtr TQUVExprParser::ParseLikeTail(TQUVExprNodePtr& value) {
    const std::int32_t start = Save();
    const bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    if (!IsKeyword(QUVKeywordLike)) {
        Restore(start);
        return nullptr;
    }
    Advance();
    TQUVExprNodePtr pattern = ParseOperand();
    if (!pattern) {
        Restore(start);
        return nullptr;
    }
    std::string escape;
    const bool hasEscape = IsKeyword(QUVKeywordEscape);
    if (hasEscape) {
        Advance();
        escape = IsKind(tktParameter) ? token_.Value->GetAsString() : token_.Text;
        // Exactly one byte is accepted. An ESCAPE at the end of the command also ends here,
        // because the end token has an empty text.
        if (escape.size() != 1) Raise(QUVErrEscapeLength);
        Advance();
    }
    TQUVExprNodeConst* constant = AsConst(pattern);
    // A prefix pattern such as 'ab%' loses its last character and becomes a partial = 'ab', or <>
    // after NOT. With ESCAPE this is not done, since the last character might then stand for
    // itself.
    if (!hasEscape && constant && constant->IsPrefixPattern()) {
        constant->CutLastCharacter();
        constant->ParameterToken = -1;
        return std::make_unique<TQUVExprNodeComparison>(negated ? QUVOpNotEqual : QUVOpEqual, std::move(value),
                                                        std::move(pattern), true, Expression.CaseInsensitive, false);
    }
    // Made directly and not through BooleanNode, because the escape text and the case setting are
    // members of the concrete node type.
    auto like = std::make_unique<TQUVExprNodeBoolean>(negated ? QUVOpNotLike : QUVOpLike,
                                                      QUVOperands(std::move(value), std::move(pattern)));
    like->EscapeText = escape;
    like->CaseInsensitive = Expression.CaseInsensitive;
    return like;
}

// Called with IS as the current token, which it skips unchecked. Without NULL after it the
// position returns to IS, so that ParseIsLevel can read the truth test.
TQUVExprNodePtr TQUVExprParser::ParseIsNullTail(TQUVExprNodePtr& value) {
    const std::int32_t start = Save();
    Advance();
    const bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    if (!IsKeyword(QUVKeywordNull)) {
        Restore(start);
        return nullptr;
    }
    Advance();
    return BooleanNode(negated ? QUVOpIsNotNull : QUVOpIsNull, QUVOperands(std::move(value)));
}

// The bounds are read as operands and not as conditions, so the first AND belongs to BETWEEN: in a
// BETWEEN 1 AND 5 AND b, the second AND is left for ParseAndLevel. If a part is missing, nothing
// is consumed.
TQUVExprNodePtr TQUVExprParser::ParseBetweenTail(TQUVExprNodePtr& value) {
    const std::int32_t start = Save();
    const bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    if (IsKeyword(QUVKeywordBetween)) {
        Advance();
        if (TQUVExprNodePtr low = ParseOperand(); low && IsKeyword(QUVKeywordAnd)) {
            Advance();
            if (TQUVExprNodePtr high = ParseOperand())
                return BooleanNode(negated ? QUVOpNotBetween : QUVOpBetween,
                                   QUVOperands(std::move(value), std::move(low), std::move(high)));
        }
    }
    Restore(start);
    return nullptr;
}

// Accepts a subquery of one column or a list of values; x IN (1, 2) becomes In(x, 1, 2). An empty
// list has no first item, so it fails and restores.
TQUVExprNodePtr TQUVExprParser::ParseInTail(TQUVExprNodePtr& value) {
    const std::int32_t start = Save();
    const bool negated = IsKeyword(QUVKeywordNot);
    if (negated) Advance();
    if (!IsKeyword(QUVKeywordIn)) {
        Restore(start);
        return nullptr;
    }
    Advance();
    if (!IsKind(tktLeftParenthesis)) {
        Restore(start);
        return nullptr;
    }
    Advance();
    const std::uint8_t operatorCode = negated ? QUVOpNotIn : QUVOpIn;
    if (IsKeyword(QUVKeywordSelect)) {
        TQUVExprNodePtr subquery = ParseSubqueryNode(true, false);
        if (!subquery) {
            Restore(start);
            return nullptr;
        }
        if (IsKind(tktRightParenthesis)) Advance();
        return BooleanNode(operatorCode, QUVOperands(std::move(value), std::move(subquery)));
    }
    // A list ends at ")"; a missing "," between two items is let pass.
    std::vector<TQUVExprNodePtr> items;
    // Each pass either reads an item or returns, so the loop also ends when the text stops before
    // the ")".
    while (true) {
        TQUVExprNodePtr item = ParseValueExpression();
        if (!item) {
            Restore(start);
            return nullptr;
        }
        items.push_back(std::move(item));
        if (IsKind(tktRightParenthesis)) break;
        if (IsKind(tktComma)) Advance();
    }
    Advance();
    // The tested value joins the list only now, because an earlier failure must leave it with the
    // caller for other uses of the operand.
    items.insert(items.begin(), std::move(value));
    return BooleanNode(operatorCode, std::move(items));
}

// Starts on EXISTS. The subquery may have any number of columns and rows, and the parentheses
// around it are counted and not fixed at one.
TQUVExprNodePtr TQUVExprParser::ParseExists() {
    const std::int32_t start = Save();
    Advance();
    std::int32_t parentheses = ParenthesesBeforeSelect();
    // Moves straight to the SELECT: for EXISTS ((SELECT the count is 2, so SELECT is at start + 3
    // and two ")" must follow the subquery.
    if (parentheses >= 0) Restore(start + 1 + parentheses);
    TQUVExprNodePtr subquery = parentheses >= 0 ? ParseSubqueryNode(false, false) : nullptr;
    if (!subquery) {
        Restore(start);
        return nullptr;
    }
    for (; parentheses > 0; --parentheses) {
        if (!IsKind(tktRightParenthesis)) Raise(QUVErrExistsMissingParenthesis);
        Advance();
    }
    return BooleanNode(QUVOpExists, QUVOperands(std::move(subquery)));
}

// Spares are tried first, so an operand already read by ParsePredicate is reused. A subquery
// standing alone must yield a single column and a single row.
TQUVExprNodePtr TQUVExprParser::ParseOperand() {
    if (TQUVExprNodePtr spare = TakeSpare(TSpareKind::Operand)) return spare;
    const std::int32_t start = Save();
    if (TQUVExprNodePtr subquery = ParseParenthesisedSubquery(true, true)) {
        // Followed by an arithmetic or concatenation operator, the subquery
        // is the first primary of a value expression: (SELECT ...) + 1.
        if (!IsSymbol("+") && !IsSymbol("-") && !IsSymbol("*") && !IsSymbol("/") && !IsSymbol("||"))
            return subquery;
        Restore(start);
        return ParseValueExpression();
    }
    if (TQUVExprNodePtr null = ParseNullLiteral()) return null;
    return ParseValueExpression();
}

// Looks ahead in the command's tokens without moving the lexer. A bare SELECT gives 0, ((SELECT
// gives 2, and anything else between gives -1. The count is capped so that a long run of "(" ends
// the scan.
std::int32_t TQUVExprParser::ParenthesesBeforeSelect() const {
    const TSQLCommand* command = Lexer.GetCurrentCommand();
    if (!command) return -1;
    std::int32_t count = 0;
    for (std::int32_t i = Save(); i >= 0 && i < command->Count() && count <= QUVMaxExpressionDepth; ++i, ++count) {
        const TToken& token = command->Tokens[static_cast<std::size_t>(i)];
        if (IsReservedWordToken(token, QUVKeywordSelect)) return count;
        if (token.Kind != tktLeftParenthesis) return -1;
    }
    return -1;
}

TQUVExprNodePtr TQUVExprParser::ParseParenthesisedSubquery(bool singleColumn, bool singleRow) {
    const std::int32_t start = Save();
    const std::int32_t parentheses = ParenthesesBeforeSelect();
    // A subquery stands in parentheses; a bare SELECT is no operand.
    if (parentheses < 1) return nullptr;
    Restore(start + parentheses);
    if (TQUVExprNodePtr subquery = ParseSubqueryNode(singleColumn, singleRow)) {
        // Each "(" read before the SELECT must be closed after it;
        // otherwise the outer ones belong to an enclosing expression.
        std::int32_t open = parentheses;
        // In ((SELECT a FROM t) + 1) two "(" stand before the SELECT, but only one ")" follows the
        // subquery. One stays open, so this attempt fails and the outer "(" is read as a
        // parenthesised value.
        for (; open > 0 && IsKind(tktRightParenthesis); --open) Advance();
        if (open == 0) return subquery;
    }
    Restore(start);
    return nullptr;
}

// ---- values -------------------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseValueExpression() {
    if (FailedBefore(failedValues_)) return nullptr;
    const TDepthGuard depth(*this);
    for (auto alternative : {&TQUVExprParser::ParseArithmetic, &TQUVExprParser::ParseDateDifference,
                             &TQUVExprParser::ParseDateFunction, &TQUVExprParser::ParseStringExpression,
                             &TQUVExprParser::ParseTruthLiteral, &TQUVExprParser::ParseNullLiteral})
        if (TQUVExprNodePtr value = (this->*alternative)()) return value;
    if (TQUVExprNodePtr value = ParseFunction(TQUVFunctionSlot::Value)) return value;
    MarkFailed(failedValues_);
    return nullptr;
}

// Collects a sum in one node: a - b + c becomes Add(a, Negate(b), c). ParseTerm reads the sign
// itself, so the loop only looks at it and does not advance.
TQUVExprNodePtr TQUVExprParser::ParseArithmetic() {
    const std::int32_t start = Save();
    TQUVExprNodePtr result = ParseTerm();
    if (result && (IsSymbol("+") || IsSymbol("-"))) {
        // Each further term starts with its sign: a - b is a + (-b).
        std::vector<TQUVExprNodePtr> terms = QUVOperands(std::move(result));
        while (IsSymbol("+") || IsSymbol("-")) {
            TQUVExprNodePtr term = ParseTerm();
            if (!term) {
                // The first term has already been moved into the list, so result is null and the
                // whole alternative fails below. In name + 'x' the text is no numeric term, and
                // ParseStringExpression later reads the "+" as a concatenation.
                terms.clear();
                break;
            }
            terms.push_back(std::move(term));
        }
        if (!terms.empty()) result = ArithmeticNode(QUVOpAdd, std::move(terms));
    }
    // Followed by "||" it is the start of a concatenation instead.
    if (!result || IsSymbol("||")) {
        // A single primary is the concatenation's first operand.
        const std::int64_t startKey = (std::int64_t(Lexer.CurrentCommand) << 32) | std::uint32_t(start);
        // The result is a lone primary only if the last one began at start and ended at the
        // current position. For a * b || c the last primary is b, and for -a || c it starts after
        // the sign, so neither is kept.
        if (result && lastPrimaryStart_ == startKey && lastPrimaryEnd_ == Save())
            Stash(TSpareKind::NumericPrimary, start, lastPrimaryEnd_, std::move(result));
        Restore(start);
        return nullptr;
    }
    return result;
}

// Products group from the left: a / b * c becomes Multiply(Divide(a, b), c). A missing right
// factor sets left to null, which ends the loop and gives up the whole term.
TQUVExprNodePtr TQUVExprParser::ParseTerm() {
    const std::int32_t start = Save();
    // A leading "-" negates the whole term: -a * b is -(a * b).
    const bool negated = IsSymbol("-");
    if (negated || IsSymbol("+")) Advance();
    TQUVExprNodePtr left = ParseFactor();
    while (left && (IsSymbol("*") || IsSymbol("/"))) {
        const std::uint8_t operatorCode = IsSymbol("*") ? QUVOpMultiply : QUVOpDivide;
        Advance();
        TQUVExprNodePtr right = ParseFactor();
        left = right ? ArithmeticNode(operatorCode, QUVOperands(std::move(left), std::move(right))) : nullptr;
    }
    if (!left) {
        Restore(start);
        return nullptr;
    }
    return negated ? ArithmeticNode(QUVOpNegate, QUVOperands(std::move(left))) : std::move(left);
}

// Reads the sign of a single factor, as in a * -b. At the start of a term ParseTerm has taken one
// sign already, so - -a becomes Negate(Negate(a)).
TQUVExprNodePtr TQUVExprParser::ParseFactor() {
    const std::int32_t start = Save();
    const bool negated = IsSymbol("-");
    if (negated || IsSymbol("+")) Advance();
    TQUVExprNodePtr primary = ParsePrimary();
    if (!primary) {
        Restore(start);
        return nullptr;
    }
    return negated ? ArithmeticNode(QUVOpNegate, QUVOperands(std::move(primary))) : std::move(primary);
}

// Only constants are checked for being numeric. Fields, subqueries and calls pass whatever their
// type may turn out to be.
TQUVExprNodePtr TQUVExprParser::ParsePrimary() {
    const std::int32_t start = Save();
    if (TQUVExprNodePtr primary = ParseNumericPrimary()) {
        // Text and dates are left to the string and date alternatives.
        if (const TQUVExprNodeConst* constant = AsConst(primary); constant && !constant->Result.IsNumeric()) {
            Restore(start);
            return nullptr;
        }
        return primary;
    }
    return ParseFunction(TQUVFunctionSlot::Numeric);
}

// Records where the primary began and ended, for the test in ParseArithmetic. The start is taken
// before reading and the range is stored after it, so primaries nested in parentheses are
// overwritten by the outer one.
TQUVExprNodePtr TQUVExprParser::ParseNumericPrimary() {
    const std::int64_t startKey = PositionKey();
    TQUVExprNodePtr primary = TakeSpare(TSpareKind::NumericPrimary);
    if (!primary) primary = ReadNumericPrimary();
    if (primary) {
        lastPrimaryStart_ = startKey;
        lastPrimaryEnd_ = Save();
    }
    return primary;
}

// Reads more than numbers: text and date literals come back from here too. ParsePrimary turns them
// away, while ParseStringOperand accepts them. The subquery is tried before the plain "(" so that
// a SELECT is not taken for a parenthesised value.
TQUVExprNodePtr TQUVExprParser::ReadNumericPrimary() {
    if (FailedBefore(failedPrimaries_)) return nullptr;
    const std::int32_t start = Save();
    if (TQUVExprNodePtr literal = ParseLiteral()) return literal;
    if (TQUVExprNodePtr field = ParseFieldReference()) return field;
    if (TQUVExprNodePtr aggregate = ParseFunction(TQUVFunctionSlot::Aggregate)) return aggregate;
    if (TQUVExprNodePtr subquery = ParseParenthesisedSubquery(true, false)) return subquery;
    if (TQUVExprNodePtr call = ParseFunction(TQUVFunctionSlot::CoalesceCase)) return call;
    if (IsKind(tktLeftParenthesis)) {
        Advance();
        TQUVExprNodePtr value = ParseValueExpression();
        if (value && IsKind(tktRightParenthesis)) {
            Advance();
            return value;
        }
        Restore(start);
    }
    if (TQUVExprNodePtr cast = ParseFunction(TQUVFunctionSlot::Cast)) return cast;
    MarkFailed(failedPrimaries_);
    return nullptr;
}

// Covers a date minus a value and a string expression minus a date. Both are built by Difference,
// as a sum with a negated right side.
TQUVExprNodePtr TQUVExprParser::ParseDateDifference() {
    // What is read and given up here is kept for the date function and
    // string expression alternatives that follow.
    const std::int32_t start = Save();
    if (TQUVExprNodePtr date = ParseDateFunction()) {
        const std::int32_t end = Save();
        // Only a concatenation can start with the date function and still
        // be a difference.
        const bool concatenation = IsSymbol("||") || IsSymbol("+");
        if (IsSymbol("-")) {
            Advance();
            if (TQUVExprNodePtr right = ParseValueExpression()) return Difference(std::move(date), std::move(right));
        }
        Restore(start);
        Stash(TSpareKind::DateFunction, start, end, std::move(date));
        if (!concatenation) return nullptr;
    }
    if (TQUVExprNodePtr left = ParseStringExpression()) {
        const std::int32_t end = Save();
        if (IsSymbol("-")) {
            Advance();
            if (TQUVExprNodePtr date = ParseDateFunction()) return Difference(std::move(left), std::move(date));
        }
        Stash(TSpareKind::StringExpression, start, end, std::move(left));
    }
    Restore(start);
    return nullptr;
}

// A parameter that holds a date counts as a date function, so it can stand on either side of the
// "-" in ParseDateDifference.
TQUVExprNodePtr TQUVExprParser::ParseDateFunction() {
    if (TQUVExprNodePtr spare = TakeSpare(TSpareKind::DateFunction)) return spare;
    if (TQUVExprNodePtr call = ParseFunction(TQUVFunctionSlot::Date)) return call;
    return TakeParameter([](const TQUVVariant& value) { return value.IsDateTime(); });
}

// Joins operands by "||" or "+" into one node: a || b || c becomes Concat(a, b, c). The "+" can
// mean a concatenation here because ParseValueExpression has tried arithmetic before. A single
// operand is returned as it is.
TQUVExprNodePtr TQUVExprParser::ParseStringExpression() {
    if (TQUVExprNodePtr spare = TakeSpare(TSpareKind::StringExpression)) return spare;
    TQUVExprNodePtr first = ParseStringOperand();
    if (!first || !(IsSymbol("||") || IsSymbol("+"))) return first;
    std::vector<TQUVExprNodePtr> operands = QUVOperands(std::move(first));
    while (IsSymbol("||") || IsSymbol("+")) {
        Advance();
        // After the operator only an operand may follow: what was written is
        // never passed over.
        TQUVExprNodePtr next = ParseStringOperand();
        if (!next) RaiseFound(QUVErrConcatenationOperand);
        operands.push_back(std::move(next));
    }
    return std::make_unique<TQUVExprNodeStringFunction>(QUVOpConcat, std::move(operands));
}

// The primary goes first, which also picks up the one ParseArithmetic kept when it met "||".
TQUVExprNodePtr TQUVExprParser::ParseStringOperand() {
    if (TQUVExprNodePtr primary = ParseNumericPrimary()) return primary;
    if (TQUVExprNodePtr call = ParseFunction(TQUVFunctionSlot::String)) return call;
    return ParseDateFunction();
}

// ---- literals and names ----------------------------------------------------------------

TQUVExprNodePtr TQUVExprParser::ParseLiteral() {
    TQUVVariant value;
    switch (token_.Kind) {
    case tktInt: {
        const std::int64_t number = rtl::StrToInt64(token_.Text);
        // 2147483647 itself stays LARGEINT.
        if (number < 2147483647)
            value.SetAsInteger(static_cast<std::int32_t>(number));
        else
            value.SetAsLargeInt(number);
        break;
    }
    case tktFloat: value.SetAsDouble(static_cast<double>(rtl::StrToFloat(token_.Text, rtl::TFormatSettings()))); break;
    case tktQuotedString:
        value.SetDataType(bdtString);
        value.SetAsString(token_.Text);
        break;
    // Accepts a parameter of any type and returns directly, since TakeParameter has already
    // advanced.
    case tktParameter: return TakeParameter([](const TQUVVariant&) { return true; });
    case tktReservedWord: {
        // One row per typed literal: its keyword, the function that reads the text, the setter for
        // the value, and the two errors with the form to show.
        struct TLiteralForm {
            std::int16_t Keyword;
            bool (*Read)(std::string_view, double&);
            void (TQUVVariant::*Set)(double);
            const TQUVSQLError& NotString;
            const TQUVSQLError& BadForm;
            std::string_view Form;
        };
        static const TLiteralForm forms[] = {
            {QUVKeywordDate, QUVStrToDate, &TQUVVariant::SetAsDate, QUVErrDateLiteralNotString, QUVErrDateLiteralForm,
             "YYYY-MM-DD"},
            {QUVKeywordTime, QUVStrToTime, &TQUVVariant::SetAsTime, QUVErrTimeLiteralNotString, QUVErrTimeLiteralForm,
             "HH:MM:SS"},
            {QUVKeywordTimestamp, QUVStrToDateTime, &TQUVVariant::SetAsDateTime, QUVErrTimestampLiteralNotString,
             QUVErrTimestampLiteralForm, "YYYY-MM-DD HH:MM:SS"},
        };
        for (const TLiteralForm& form : forms) {
            if (!IsKeyword(form.Keyword)) continue;
            Advance();
            // After the keyword nothing else is tried: a token that is not a quoted string, or a
            // text the reader rejects, raises at once.
            if (!IsKind(tktQuotedString)) RaiseFound(form.NotString);
            double dateTime = 0;
            if (!form.Read(token_.Text, dateTime)) RaiseExpected(form.BadForm, form.Form);
            (value.*form.Set)(dateTime);
            Advance();
            return std::make_unique<TQUVExprNodeConst>(value);
        }
        return nullptr;
    }
    default: return nullptr;
    }
    // Shared by the integer, float and string cases; parameters and typed literals have moved on
    // by themselves before returning.
    Advance();
    return std::make_unique<TQUVExprNodeConst>(value);
}

TQUVExprNodePtr TQUVExprParser::ParseTruthLiteral() {
    if (TQUVExprNodePtr parameter = TakeParameter([](const TQUVVariant& v) { return v.DataType() == bdtLogical; }))
        return parameter;
    if (!IsKeyword(QUVKeywordTrue) && !IsKeyword(QUVKeywordFalse)) return nullptr;
    TQUVVariant value;
    // The keyword must be read before Advance replaces token_.
    value.SetAsBoolean(IsKeyword(QUVKeywordTrue));
    Advance();
    return std::make_unique<TQUVExprNodeConst>(value);
}

TQUVExprNodePtr TQUVExprParser::ParseNullLiteral() {
    if (TQUVExprNodePtr parameter = TakeParameter([](const TQUVVariant& v) { return v.IsNull(); })) return parameter;
    if (!IsKeyword(QUVKeywordNull)) return nullptr;
    Advance();
    auto constant = std::make_unique<TQUVExprNodeConst>();
    // An integer type keeps a plain NULL out of the text and date case in BuildComparison, so
    // field = NULL stays a comparison and does not become IS NULL.
    constant->Result.SetDataType(bdtInteger);
    return constant;
}

// Reads name or table.name. After the dot the next token is taken as the column whatever its kind,
// so a reserved word can be a column name there; only the end of the command is refused.
TQUVExprNodePtr TQUVExprParser::ParseFieldReference() {
    if (!IsNameWord() && !IsKind(tktBracketedString)) return nullptr;
    const std::int32_t start = Save();
    std::string tableName;
    std::string fieldName = token_.Text;
    Advance();
    if (IsKind(tktDot)) {
        Advance();
        if (AtEnd()) {
            Restore(start);
            return nullptr;
        }
        tableName = std::move(fieldName);
        fieldName = token_.Text;
        Advance();
    }
    // A name followed by "(" is a call, not a column.
    if (IsKind(tktLeftParenthesis)) {
        Restore(start);
        return nullptr;
    }
    return std::make_unique<TQUVExprNodeField>(std::move(tableName), std::move(fieldName), Expression.Cursor);
}

// Runs the table entries that match both the slot and the current keyword. The slot keeps a call
// out of places where its kind of result is not wanted. The position is restored after each failed
// entry, so the next one starts at the keyword again.
TQUVExprNodePtr TQUVExprParser::ParseFunction(TQUVFunctionSlot slot) {
    if (!IsKind(tktReservedWord)) return nullptr;
    const std::int32_t start = Save();
    for (const TQUVFunctionProduction& production : QUVFunctionProductions()) {
        if (production.Slot != slot || production.KeywordId != token_.KeywordId) continue;
        if (TQUVExprNodePtr call = (this->*production.Parse)()) return call;
        Restore(start);
    }
    return nullptr;
}

// ---- the expression's parse operations --------------------------------------------------

void TQUVSQLExpression::ParseSearchCondition(TQUVQuery* query, TQUVLexer& lexer) {
    Clear();
    Query = query;
    Lexer = &lexer;
    TQUVExprParser parser(*this, lexer);
    if (parser.AtEnd()) parser.Raise(QUVErrConditionAtEnd);
    const std::int32_t start = parser.Save();
    TQUVExprNodePtr root = parser.ParseSearchCondition();
    if (!root) parser.RaiseFound(QUVErrBooleanExpected);
    root_ = parser.Checked(std::move(root), start);
    FlattenAndList();
    if (Cursor) root_->Prepare();
}

// Unlike the search condition, a missing value does not raise: root_ is then null and the caller
// has to test it.
void TQUVSQLExpression::ParseValueExpression(TQUVQuery* query, TQUVLexer& lexer) {
    Clear();
    Query = query;
    Lexer = &lexer;
    TQUVExprParser parser(*this, lexer);
    if (parser.AtEnd()) parser.Raise(QUVErrValueAtEnd);
    const std::int32_t start = parser.Save();
    root_ = parser.Checked(parser.ParseValueExpression(), start);
}

// Requires a parenthesised subquery but limits neither its columns nor its rows. Without one,
// root_ is null.
void TQUVSQLExpression::ParseRowValue(TQUVQuery* query, TQUVLexer& lexer) {
    Clear();
    Query = query;
    Lexer = &lexer;
    TQUVExprParser parser(*this, lexer);
    if (parser.AtEnd()) parser.Raise(QUVErrRowValueAtEnd);
    root_ = parser.ParseParenthesisedSubquery(false, false);
}

// Answers whether the text is exactly one value expression. Errors raised while parsing count as a
// plain no, and the expression is cleared then.
bool TQUVSQLExpression::ParseText(const std::string& text) {
    Clear();
    try {
        ownLexer_ = std::make_unique<TQUVLexer>(text, nullptr);
        if (!ownLexer_->NextCommand()) return false;
        ParseValueExpression(nullptr, *ownLexer_);
        TToken rest;
        // All three must hold: a value was read, there is one command, and nothing is left over.
        // "1 + 2" passes, while "1 2" leaves a token and fails.
        if (root_ && ownLexer_->CommandCount() == 1 && !ownLexer_->PeekToken(rest)) return true;
    } catch (const std::exception&) {
    }
    Clear();
    return false;
}

void TQUVSQLExpression::ParseFilter(TQUVCursor* cursor, const std::string& text, bool partialComparison,
                                    bool caseInsensitive) {
    Clear();
    // These are set before parsing because field nodes and comparisons read them as they are
    // built. ParseSearchCondition calls Clear again, so Clear has to leave them and the owned
    // lexer in place.
    Cursor = cursor;
    PartialComparison = partialComparison;
    CaseInsensitive = caseInsensitive;
    ownLexer_ = std::make_unique<TQUVLexer>(text, nullptr);
    if (ownLexer_->CommandCount() == 0) QUVRaiseSQLError(QUVErrBlankCommand);
    ownLexer_->NextCommand();
    ParseSearchCondition(nullptr, *ownLexer_);
    // A condition that stops before the text ends would filter by its first
    // part alone.
    TToken rest;
    if (ownLexer_->PeekToken(rest)) {
        // Cleared before raising, so that a caller who handles the error is not left with the
        // partial condition.
        Clear();
        QUVRaiseSQLError(QUVErrEndOfCommandExpected,
                         {rest.Text, static_cast<std::int32_t>(rest.Line), static_cast<std::int32_t>(rest.Column)});
    }
}
