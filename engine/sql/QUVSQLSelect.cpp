// Reading a SELECT block: the select list with its aliases, TOP, INTO, the
// FROM items with every join form, WHERE, GROUP BY, HAVING and ORDER BY.
#include <algorithm>
#include <charconv>

#include "CaseMapping.h"
#include "DBText.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"

namespace {

// The value of an integer token, or of a parameter; false for anything else
// and for numbers beyond 32 bits.
bool TokenInteger(const TToken& token, std::int32_t& value) {
    // A null or unset parameter counts as no number. The parameter's value is taken here, while
    // the statement is being parsed.
    if (token.Kind == tktParameter) {
        if (!token.Value || token.Value->IsNull()) return false;
        value = token.Value->GetAsInteger();
        return true;
    }
    if (token.Kind != tktInt) return false;
    const char* first = token.Text.data();
    const char* last = first + token.Text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole spelling has to be consumed: from_chars stops at the first character it cannot use
    // and reports an overflow, so 4294967296 is refused rather than wrapped.
    return error == std::errc() && end == last;
}

// The tokens of an expression as one text: kind and spelling of each, words
// and names upper-cased (they mean the same in any case), so that equal
// texts compute equal values. Empty for an expression whose value may
// change from one evaluation to the next (a random number, a row number,
// the clock, a subquery), which equals no other.
std::string ExpressionText(const TSQLCommand& command, std::int32_t first, std::int32_t end) {
    static constexpr std::int16_t varying[] = {QUVKeywordRand,        QUVKeywordRowNum,   QUVKeywordSelect,
                                               QUVKeywordCurrentDate, QUVKeywordCurrentTime,
                                               QUVKeywordCurrentTimestamp, QUVKeywordNow, QUVKeywordSysDate};
    std::string text;
    // Both ends are clamped, so a range reaching outside the command reads no token that is not
    // there; end itself is exclusive.
    for (std::int32_t i = std::max(first, 0); i < end && i < command.Count(); ++i) {
        const TToken& token = command.Tokens[static_cast<std::size_t>(i)];
        // One varying token empties the text of the whole expression, not just its own part, and
        // BuildAlgebra skips empty texts when it looks for equal items.
        if (std::find(std::begin(varying), std::end(varying), token.KeywordId) != std::end(varying)) return {};
        // The kind goes in front of the spelling so that the literal 'A' and a column named A give
        // different texts.
        text += static_cast<char>('A' + token.Kind);
        // Literals keep their case, because 'abc' and 'ABC' are different values, while abc and
        // ABC as names are one column.
        text += token.Kind == tktQuotedString || token.Kind == tktInt || token.Kind == tktFloat
                    ? token.Text
                    : rtl::AnsiUpperCase(token.Text);
        // The separator keeps token boundaries in the text, so that two neighbouring tokens cannot
        // read like one longer token.
        text += '\x1f';
    }
    return text;
}

} // namespace

// ---- table references ----------------------------------------------------------------------

TQUVTableReference::TQUVTableReference() = default;

// The explicit resets fix the order whatever the order of declaration: operands, condition and
// subquery go first, the database last.
TQUVTableReference::~TQUVTableReference() {
    Left.reset();
    Right.reset();
    OnCondition.reset();
    Subquery.reset();
    Database.reset();
}

// Turns this node into the join in place: what it was moves to a new left operand, so whoever
// holds a pointer to the node, such as FromList, now holds the join. Repeated calls nest to the
// left: a joined with b, then with c, becomes ((a, b), c).
void TQUVTableReference::MakeJoin(std::unique_ptr<TQUVTableReference> right, std::uint8_t joinKind,
                                  std::unique_ptr<TQUVSQLExpression> onCondition,
                                  std::unique_ptr<std::vector<std::string>> usingColumns, bool natural) {
    auto copy = std::make_unique<TQUVTableReference>();
    copy->Kind = Kind;
    copy->DatabaseName = DatabaseName;
    // Names are copied, not moved, so the join node still carries those of its former self. When
    // it later becomes the left side of another join with USING, BuildJoin qualifies the left
    // columns by them.
    copy->TableName = TableName;
    copy->Alias = Alias;
    copy->Password = Password;
    copy->InMemory = InMemory;
    copy->Natural = Natural;
    copy->JoinKind = JoinKind;
    // The old operands and conditions have to be moved out before the assignments further down
    // overwrite these same members.
    copy->Left = std::move(Left);
    copy->Right = std::move(Right);
    copy->UsingColumns = std::move(UsingColumns);
    copy->OnCondition = std::move(OnCondition);
    copy->Subquery = std::move(Subquery);
    Kind = QUVReferenceJoin;
    Left = std::move(copy);
    Right = std::move(right);
    JoinKind = joinKind;
    Natural = natural;
    UsingColumns = std::move(usingColumns);
    OnCondition = std::move(onCondition);
}

// The subquery is read from the caller's own lexer, which afterwards stands behind it; the caller
// has to refresh Token with PeekToken before testing it.
void TQUVTableReference::MakeSubquery(TQUVLexer& lexer, TQUVQuery* query) {
    Kind = QUVReferenceDerived;
    Subquery = QUVParseStatement<TQUVSQLUnion>(lexer, query);
}

// ---- parsing ---------------------------------------------------------------------------------

TQUVSQLSelect::~TQUVSQLSelect() {
    // The tree reads through the references' tables and databases.
    FreeRootOperator();
}

// Clauses are taken in one fixed order, each reader leaving Token on the first token it does not
// use, which the next test looks at. FROM is required; WHERE, GROUP BY and HAVING may be absent.
// The select list is read before FROM, so ON conditions can already refer to its aliases.
void TQUVSQLSelect::Parse() {
    if (!PeekToken()) QUVRaiseSQLError(QUVErrSelectBlank);
    if (!IsKeyword(QUVKeywordSelect)) RaiseFound(QUVErrSelectExpected);
    NextToken();
    if (IsKeyword(QUVKeywordAll)) {
        NextToken();
    } else if (IsKeyword(QUVKeywordDistinct)) {
        Distinct = true;
        NextToken();
    }
    if (IsKeyword(QUVKeywordTop)) ParseTop();
    TToken next;
    // A star counts as SelectAll only when no comma follows, and SelectList then stays empty. In
    // "SELECT *, a + 1" the star is read as an ordinary first item, which ends up with AllFields
    // set.
    if (IsKind(tktString) && Token.Text == "*" && !(Lexer.LookAheadToken(next) && next.Kind == tktComma)) {
        SelectAll = true;
        NextToken();
    } else {
        for (;;) {
            ParseSelectItem();
            if (!IsKind(tktComma)) break;
            NextToken();
        }
    }
    if (IsKeyword(QUVKeywordInto)) ParseInto();
    ParseFrom();
    if (IsKeyword(QUVKeywordWhere)) {
        NextToken();
        WhereCondition = ParseCondition();
    }
    if (IsKeyword(QUVKeywordGroup)) {
        ExpectNextToken(QUVKindsAny, QUVErrGroupNoBy);
        if (!IsKeyword(QUVKeywordBy)) RaiseExpected(QUVErrGroupNoBy, "BY");
        NextToken();
        ParseFieldList(GroupByFields);
    }
    if (IsKeyword(QUVKeywordHaving)) {
        NextToken();
        HavingCondition = ParseCondition();
    }
    ParseOrderBy();
}

// Reads the row count and, after a comma, the first row: "TOP 10, 5" gives TopRowCount 10 and
// TopFirstRow 5. BuildAlgebra puts a limiting operator on the tree only when TopRowCount is zero
// or more.
void TQUVSQLSelect::ParseTop() {
    ExpectNextToken(QUVKindsAny, QUVErrTopCount);
    std::int32_t count = 0;
    if (!TokenInteger(Token, count)) RaiseFound(QUVErrTopCount);
    TopRowCount = count;
    NextToken();
    if (!IsKind(tktComma)) return;
    ExpectNextToken(QUVKindsAny, QUVErrTopFirstRow);
    std::int32_t first = 0;
    if (!TokenInteger(Token, first)) RaiseFound(QUVErrTopFirstRow);
    TopFirstRow = first;
    NextToken();
}

// The expression is parsed first and classified afterwards: a lone field becomes a plain column,
// anything else a computed one. Each path that does not raise adds exactly one entry to SelectList
// and one to itemTexts_, because BuildAlgebra matches the two by index.
void TQUVSQLSelect::ParseSelectItem() {
    TQUVSelectListItem item;
    std::unique_ptr<TQUVSQLExpression> expression = NewExpression();
    const std::int32_t first = Lexer.GetTokenIndex();
    expression->ParseValueExpression(Query, Lexer);
    PeekToken();
    if (expression->IsEmpty()) RaiseFound(QUVErrSelectItem);
    // Taken before the alias is read, so that "a + 1 AS x" and "A + 1 AS y" have the same text and
    // can be recognised as the same computation.
    itemTexts_.push_back(ExpressionText(*Lexer.GetCurrentCommand(), first, Lexer.GetTokenIndex()));
    if (IsKeyword(QUVKeywordAs)) {
        ExpectNextToken(QUVKindsName, QUVErrSelectAlias);
        item.Alias = Token.Text;
        NextToken();
    } else if (QUVIsNameWord(Token) || IsKind(tktQuotedString) || IsKind(tktBracketedString)) {
        item.Alias = Token.Text;
        NextToken();
    }
    item.IsExpression = !expression->IsField();
    if (item.IsExpression) {
        item.Expression = std::move(expression);
        SelectList.push_back(std::move(item));
        return;
    }
    std::string tableName;
    std::string fieldName;
    expression->GetFieldName(tableName, fieldName);
    // The qualifier is compared as written, so "t.x" and "x" are different columns here even if
    // they turn out to be the same one. Earlier duplicates are expressions and never match, so a
    // third mention is compared with the first.
    const auto sameColumn = [&](const TQUVSelectListItem& other) {
        return !other.IsExpression && rtl::AnsiUpperCase(other.TableName) == rtl::AnsiUpperCase(tableName) &&
               rtl::AnsiUpperCase(other.FieldName) == rtl::AnsiUpperCase(fieldName);
    };
    bool duplicate = false;
    // A star may be repeated, since it stands for a set of columns and not for one name.
    if (fieldName != "*")
        for (const TQUVSelectListItem& other : SelectList) duplicate = duplicate || sameColumn(other);
    if (!duplicate) {
        item.TableName = tableName;
        item.FieldName = fieldName;
        item.AllFields = fieldName == "*";
        SelectList.push_back(std::move(item));
        return;
    }
    // A column named twice is kept as a computed column of its own, under
    // the first free name "column_n".
    item.IsExpression = true;
    // BuildAlgebra passes over items with this mark when it looks for computed columns that GROUP
    // BY names by alias.
    item.DuplicateColumn = true;
    item.Expression = std::move(expression);
    if (item.Alias.empty()) {
        for (std::int32_t n = 1; item.Alias.empty(); ++n) {
            // "SELECT Name, Name, Name" yields Name, Name_1 and Name_2: for the third item Name_1
            // is already the alias of the second. A column Name_1 listed earlier under the same
            // qualifier blocks that name too.
            const std::string candidate = rtl::Format("%s_%d", {fieldName, n});
            bool taken = false;
            for (const TQUVSelectListItem& other : SelectList) {
                const bool sameTable = rtl::AnsiUpperCase(other.TableName) == rtl::AnsiUpperCase(tableName);
                taken = taken || (sameTable && db::SameText(other.FieldName, candidate)) ||
                        db::SameText(other.Alias, candidate);
            }
            if (!taken) item.Alias = candidate;
        }
    }
    SelectList.push_back(std::move(item));
}

// IMMEDIATE is recognised only after MEMORY; directly after INTO it is taken as the table name.
void TQUVSQLSelect::ParseInto() {
    ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrIntoTable);
    if (IsKeyword(QUVKeywordMemory)) {
        InMemory = true;
        ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrIntoTable);
        if (IsKeyword(QUVKeywordImmediate)) {
            IntoImmediate = true;
            ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrIntoTable);
        }
    }
    IntoTableName = TokenName();
    NextToken();
    if (IsKind(tktDot)) {
        ExpectNextToken(QUVKindsNameOrParameter, QUVErrIntoTableAfterDot);
        // Only the dot shows that the first name was the database, so it is shifted over before
        // the table name is read.
        IntoDatabaseName = IntoTableName;
        IntoTableName = TokenName();
        NextToken();
    }
}

// Passing null lets ParseTableReference append the FromList entry itself, and only once it has
// seen a token that can start a reference.
void TQUVSQLSelect::ParseFrom() {
    if (!IsKeyword(QUVKeywordFrom)) RaiseExpected(QUVErrFromExpected, "FROM");
    ExpectNextToken(QUVKindsTableStart, QUVErrFromStart);
    if (!ParseTableReference(nullptr)) RaiseFound(QUVErrFromFirstItem);
    while (IsKind(tktComma)) {
        ExpectNextToken(QUVKindsTableStart, QUVErrFromAfterComma);
        if (!ParseTableReference(nullptr)) RaiseFound(QUVErrFromLaterItem);
    }
}

// Fills the given reference, or a new FromList entry when given null, then takes the joins that
// follow it. Returns false with Token unmoved when the token cannot start a reference, leaving the
// choice of error to the caller.
bool TQUVSQLSelect::ParseTableReference(TQUVTableReference* reference) {
    TQUVTableReference* target = reference;
    const auto use = [&]() -> TQUVTableReference& {
        if (!target) {
            FromList.push_back(std::make_unique<TQUVTableReference>());
            target = FromList.back().get();
        }
        return *target;
    };
    if (QUVKindIn(QUVKindsNameReservedOrParameter, Token.Kind)) {
        TQUVTableReference& ref = use();
        // Usually reached through the parenthesis branch: for "(SELECT ...) d" that branch calls
        // this method again on the same reference, the subquery is read here, and the alias d is
        // set after the closing parenthesis.
        if (IsKeyword(QUVKeywordSelect)) {
            ref.MakeSubquery(Lexer, Query);
            PeekToken();
        } else {
            // The query's own setting is the default for each table; the word MEMORY can switch it
            // on but nothing here switches it off.
            ref.InMemory = Query && Query->InMemory();
            if (IsKeyword(QUVKeywordMemory)) {
                ref.InMemory = true;
                ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrTableNameAfterMemory);
            }
            const std::string name = TokenName();
            const std::size_t closing = name.size() > 1 && name[0] == '"' ? name.find('"', 1) : std::string::npos;
            if (Token.Kind == tktParameter && closing != std::string::npos) {
                // "file" and one more character before the table name.
                ref.DatabaseName = name.substr(1, closing - 1);
                // For the parameter text "abc".t the closing quote is at index 4, so the database
                // is abc and the table starts at index 6. The length test keeps substr from
                // throwing when the text ends at the quote; the table name is then empty.
                ref.TableName = closing + 2 <= name.size() ? name.substr(closing + 2) : std::string();
            } else {
                ref.TableName = name;
            }
            NextToken();
            if (IsKind(tktDot)) {
                ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrTableNameExpected);
                ref.DatabaseName = ref.TableName;
                ref.TableName = TokenName();
                NextToken();
            }
            ParseAlias(ref.Alias);
            if (IsKeyword(QUVKeywordPassword)) {
                ExpectNextToken(QUVKindsQuotedOrParameter, QUVErrReferencePassword);
                ref.Password = TokenName();
                NextToken();
            }
        }
    } else if (IsKind(tktLeftParenthesis)) {
        TQUVTableReference& ref = use();
        NextToken();
        if (!ParseTableReference(&ref)) RaiseFound(QUVErrParenthesisedReference);
        if (IsKind(tktRightParenthesis)) NextToken();
        // Read into a local so that an alias given inside the parentheses survives when none
        // follows them; in "(t x) y" the outer y replaces x.
        std::string alias;
        if (ParseAlias(alias)) ref.Alias = alias;
    } else {
        return false;
    }
    ParseJoins(*target);
    return true;
}

// Each pass reads one join and wraps the reference in it, so the result so far is the left operand
// of the next. The loop ends at the first token that cannot continue a join, leaving it for the
// caller.
void TQUVSQLSelect::ParseJoins(TQUVTableReference& reference) {
    for (bool first = true;; first = false) {
        // The first pass admits any reserved word, so WHERE or ON gets as far as the JOIN test
        // below and leaves there, with nothing consumed.
        if (first ? !IsKind(tktReservedWord)
                  : !(IsKeyword(QUVKeywordCross) || IsKeyword(QUVKeywordNatural) || IsKeyword(QUVKeywordInner) ||
                      IsKeyword(QUVKeywordLeft) || IsKeyword(QUVKeywordRight) || IsKeyword(QUVKeywordFull) ||
                      IsKeyword(QUVKeywordOuter) || IsKeyword(QUVKeywordJoin)))
            return;
        std::uint8_t kind = QUVJoinInner;
        bool natural = false;
        // Set once a kind word has been consumed: from then on a missing JOIN is an error, whereas
        // without one it just means that no join follows.
        bool kindWord = false;
        if (IsKeyword(QUVKeywordCross)) {
            kind = QUVJoinCross;
            kindWord = true;
            ExpectNextToken(QUVKindsReserved, QUVErrCrossToken);
        } else {
            if (IsKeyword(QUVKeywordNatural)) {
                natural = kindWord = true;
                ExpectNextToken(QUVKindsReserved, QUVErrNaturalToken);
            }
            struct TKindWord {
                std::int16_t Keyword;
                std::uint8_t Kind;
                const TQUVSQLError& Error;
            };
            static const TKindWord kinds[] = {{QUVKeywordInner, QUVJoinInner, QUVErrInnerToken},
                                              {QUVKeywordLeft, QUVJoinLeft, QUVErrLeftToken},
                                              {QUVKeywordRight, QUVJoinRight, QUVErrRightToken},
                                              {QUVKeywordFull, QUVJoinFull, QUVErrFullToken}};
            for (const TKindWord& word : kinds) {
                if (!IsKeyword(word.Keyword)) continue;
                kind = word.Kind;
                kindWord = true;
                ExpectNextToken(QUVKindsReserved, word.Error);
                break;
            }
            // OUTER is accepted after LEFT, RIGHT, FULL or NATURAL. After a plain INNER it stays
            // the current token and the JOIN test raises.
            if ((kind != QUVJoinInner || natural) && IsKeyword(QUVKeywordOuter))
                ExpectNextToken(QUVKindsReserved, QUVErrOuterToken);
        }
        if (!IsKeyword(QUVKeywordJoin)) {
            if (!kindWord) return;
            RaiseExpected(QUVErrJoinExpected, "JOIN");
        }
        NextToken();
        auto joined = std::make_unique<TQUVTableReference>();
        // The operand takes its own joins first. In "a JOIN b ON p JOIN c ON q" the word ON stops
        // it after b, giving ((a, b), c); in "a JOIN b JOIN c ON q ON p" it takes c with q, giving
        // (a, (b, c)) with p on the outer join.
        if (!ParseTableReference(joined.get())) RaiseFound(QUVErrJoinTableExpected);
        std::unique_ptr<TQUVSQLExpression> on;
        std::unique_ptr<std::vector<std::string>> usingColumns;
        if (IsKeyword(QUVKeywordOn)) {
            NextToken();
            on = ParseCondition();
            // Aliases are replaced without a test for real columns of the same name, as the tables
            // are opened only when the tree is built; WHERE and HAVING wait until then and do get
            // that test.
            if (!SelectAll) on->ReplaceSelectListReferences(SelectList);
        } else if (IsKeyword(QUVKeywordUsing)) {
            ExpectNextToken(QUVKindsAny, QUVErrUsingNoParenthesis);
            if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrUsingNoParenthesis, "(");
            NextToken();
            usingColumns = std::make_unique<std::vector<std::string>>();
            ParseNameList(*usingColumns);
            if (IsKind(tktRightParenthesis)) NextToken();
        }
        // Condition and column list may both be null. BuildJoin then looks for equalities in the
        // operands' ON conditions and, for an inner join, in WHERE, unless the join is natural or
        // a cross join.
        reference.MakeJoin(std::move(joined), kind, std::move(on), std::move(usingColumns), natural);
    }
}
