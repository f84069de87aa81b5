// The command base: the token cursor, expected-token checks, table names,
// aliases, name and column lists, target tables and assigning values to
// dataset fields.
#include <array>

#include "DBText.h"
#include "Fields.h"
#include "QUVDatabase.h"
#include "QUVExcept.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"

namespace {

// Holds the parsing base that SQL statements build on, plus helpers that find a statement's target
// table and store values in dataset fields. Parsing works on one current token: each name or list
// method expects its first token already in Token and leaves Token on the one after what it read.
// Expressions read from the lexer directly, so PeekToken must bring Token back in step afterwards.
// Syntax errors are raised with the current token's line and column. A table in a separate
// database file comes with a temporary database that the caller owns and must free after the
// table.
std::int32_t Line(const TToken& token) { return static_cast<std::int32_t>(token.Line); }
std::int32_t Column(const TToken& token) { return static_cast<std::int32_t>(token.Column); }

} // namespace

// The lexer gives operators the same kind as plain words, so the kind alone does not tell a name.
// In "T = 1" the "=" would otherwise pass for an alias of T in ParseAlias.
bool QUVIsNameWord(const TToken& token) {
    static constexpr std::array<std::string_view, 12> operators{"=", "<>", "<", ">", "<=", ">=",
                                                                "||", "|", "+", "-", "*", "/"};
    if (token.Kind != tktString) return false;
    for (const std::string_view op : operators)
        if (token.Text == op) return false;
    return true;
}

TQUVSQLCommand::TQUVSQLCommand(TQUVLexer& lexer, TQUVQuery* query) : Lexer(lexer), Query(query) {}

TQUVSQLCommand::~TQUVSQLCommand() = default;

// ---- tokens ---------------------------------------------------------------------------

bool TQUVSQLCommand::PeekToken() {
    // Reloads Token from the lexer after something else has read from it, as ParseCondition and
    // ParseFieldList do once an expression is parsed. At the end the old text, keyword and value
    // are wiped, so later keyword tests cannot match a token already used.
    if (Lexer.PeekToken(Token)) return true;
    Token.Text.clear();
    Token.KeywordId = QUVNoKeywordId;
    Token.Value.reset();
    return false;
}

bool TQUVSQLCommand::NextToken() {
    const bool found = Lexer.GetNextToken(Token);
    if (!found) {
        // At the end of the command the keyword and value of the previous token must go, or an
        // IsKeyword test made after the last token could still succeed.
        Token.KeywordId = QUVNoKeywordId;
        Token.Value.reset();
    }
    return found;
}

// Steps first and checks afterwards, so on return Token is the accepted token, not the one after
// it. Running out of tokens has its own error, raised even when any kind will do. A non-empty
// expected text selects the error form that names what was wanted.
void TQUVSQLCommand::ExpectNextToken(TQUVTokenKinds kinds, const TQUVSQLError& error, std::string_view expected) {
    if (!NextToken()) RaiseAt(QUVErrCommandAtEnd);
    if (kinds == QUVKindsAny || QUVKindIn(kinds, Token.Kind)) return;
    if (expected.empty()) RaiseFound(error);
    RaiseExpected(error, expected);
}

// Lets a parameter stand where a name or password is written: its value's text is used in place of
// the token's. A parameter with no value, or with a null one, gives an empty string.
std::string TQUVSQLCommand::TokenName() const {
    if (Token.Kind != tktParameter) return Token.Text;
    return Token.Value && !Token.Value->IsNull() ? Token.Value->GetAsString() : std::string();
}

void TQUVSQLCommand::RaiseAt(const TQUVSQLError& error) const {
    QUVRaiseSQLError(error, {Line(Token), Column(Token)});
}

void TQUVSQLCommand::RaiseFound(const TQUVSQLError& error) const {
    QUVRaiseSQLError(error, {Token.Text, Line(Token), Column(Token)});
}

void TQUVSQLCommand::RaiseExpected(const TQUVSQLError& error, std::string_view expected) const {
    // The arguments are positional: the wanted text comes first, then the text found, then line
    // and column. RaiseFound passes the same list without the first, so an error made for one form
    // does not fit the other.
    QUVRaiseSQLError(error, {expected, Token.Text, Line(Token), Column(Token)});
}

// ---- names and lists ---------------------------------------------------------------------

void TQUVSQLCommand::ParseTableName(std::string& databaseName, std::string& tableName, bool& inMemory,
                                    std::string& password, std::string& alias) {
    // Token must already be the first word of the table reference. The output arguments are
    // written only for parts that are present, so the caller's initial values stand for a missing
    // database, alias or password.
    if (!QUVKindIn(QUVKindsNameReservedOrParameter, Token.Kind)) RaiseFound(QUVErrTableNameExpected);
    if (IsKeyword(QUVKeywordMemory)) {
        inMemory = true;
        ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrTableNameAfterMemory);
    }
    // The first name is taken as the table until a dot shows it was the database. For
    // Sales.Orders, tableName is first "Sales"; it then moves to databaseName and tableName
    // becomes "Orders".
    tableName = TokenName();
    NextToken();
    if (IsKind(tktDot)) {
        databaseName = tableName;
        ExpectNextToken(QUVKindsNameReservedOrParameter, QUVErrTableNameExpected);
        tableName = TokenName();
        NextToken();
    }
    // The alias comes before the password clause. Since ParseAlias also takes a bare word, the
    // clause is tested on whatever token the alias leaves behind.
    ParseAlias(alias);
    if (IsKeyword(QUVKeywordPassword)) {
        ExpectNextToken(QUVKindsQuotedOrParameter, QUVErrTablePasswordExpected);
        password = TokenName();
        NextToken();
    }
}

bool TQUVSQLCommand::ParseAlias(std::string& alias) {
    // After AS an alias is required and anything else raises an error. Without AS it is optional:
    // false is returned, with Token and alias unchanged, when the current token cannot be a name.
    if (IsKeyword(QUVKeywordAs)) {
        ExpectNextToken(QUVKindsNameOrParameter, QUVErrAliasExpected);
        alias = TokenName();
        NextToken();
        return true;
    }
    if (QUVIsNameWord(Token) || IsKind(tktBracketedString) || IsKind(tktParameter)) {
        alias = TokenName();
        NextToken();
        return true;
    }
    return false;
}

void TQUVSQLCommand::ParseNameList(std::vector<std::string>& names) {
    // The list needs at least one name, and a comma must be followed by another. Token ends on the
    // first token that is not a comma, which the caller has to judge.
    if (!QUVKindIn(QUVKindsName, Token.Kind)) RaiseFound(QUVErrNameListFirst);
    for (;;) {
        names.push_back(Token.Text);
        NextToken();
        if (!IsKind(tktComma)) return;
        ExpectNextToken(QUVKindsName, QUVErrNameListToken);
    }
}

void TQUVSQLCommand::ParseFieldList(TQUVFields& fields) {
    for (;;) {
        // Columns are read with the full expression parser, which moves the lexer on. The first
        // token is kept so that an error such as the one for "A + 1" points at the start of the
        // entry and not at what follows it.
        const TToken start = Token;
        std::unique_ptr<TQUVSQLExpression> column = NewExpression();
        column->ParseValueExpression(Query, Lexer);
        PeekToken();
        if (column->IsEmpty() || !column->IsField()) {
            Token = start;
            RaiseFound(QUVErrFieldListNotColumn);
        }
        std::string tableName;
        std::string fieldName;
        column->GetFieldName(tableName, fieldName);
        fields.Add(tableName, fieldName);
        if (!IsKind(tktComma)) return;
        ExpectNextToken(QUVKindsNameOrReserved, QUVErrFieldListToken);
    }
}

// The expression takes its default database and memory setting from the query, so that table names
// without a database resolve as in the rest of the statement. With no query these keep their
// initial values.
std::unique_ptr<TQUVSQLExpression> TQUVSQLCommand::NewExpression() const {
    auto expression = std::make_unique<TQUVSQLExpression>();
    expression->Query = Query;
    if (Query) {
        expression->InMemoryDefault = Query->InMemory();
        expression->DatabaseName = Query->DatabaseName();
    }
    return expression;
}

std::unique_ptr<TQUVSQLExpression> TQUVSQLCommand::ParseCondition() {
    std::unique_ptr<TQUVSQLExpression> condition = NewExpression();
    condition->ParseSearchCondition(Query, Lexer);
    PeekToken();
    return condition;
}

// ---- target tables ---------------------------------------------------------------------------

TQUVSession& QUVStatementSession(TQUVQuery* query) {
    // The session of the query's own database comes first. Without a database, or with one that
    // has no session, the session is looked up by the query's session name, or by an empty name
    // when there is no query.
    TQUVDatabase* database = query ? query->Database() : nullptr;
    return database && database->Session() ? *database->Session()
                                           : QUVSessionList().GetSession(query ? query->GetSessionName() : std::string());
}

void QUVSetStatementContext(TQUVAOTableCursor& table, TQUVQuery* query) {
    table.OwnDatabase = query ? query->Database() : nullptr;
    table.Session = &QUVStatementSession(query);
}

// Prepares a cursor for the named table without opening it. With no file name the table belongs to
// the query's database and the database argument is left alone. With a file name a temporary
// database is made for it and handed to the caller along with the table.
void TQUVSQLCommand::OpenTargetTable(TQUVQuery* query, const std::string& databaseFileName,
                                     std::unique_ptr<TQUVDatabase>& database,
                                     std::unique_ptr<TQUVAOTableCursor>& table, bool inMemory,
                                     const std::string& password, const std::string& tableName) {
    auto target = std::make_unique<TQUVAOTableCursor>();
    QUVSetStatementContext(*target, query);
    target->TableName = tableName;
    target->InMemory = inMemory || (query && query->InMemory());
    if (databaseFileName.empty()) {
        target->DatabaseName = query ? query->DatabaseName() : std::string();
        if (query && query->Database()) target->DisableTempFiles = query->Database()->DisableTempFiles;
        table = std::move(target);
        return;
    }
    // Files named in the statement need the query's permission, so a call without a query is
    // refused as well. The test comes before the temporary database is made.
    if (!query || !query->AllowDatabaseFiles) QUVRaiseSQLError(QUVErrDatabaseFileRefused, {databaseFileName});
    auto made = std::make_unique<TQUVDatabase>(nullptr);
    if (TQUVDatabase* own = query->Database()) {
        // The temporary database follows the sharing and temporary file settings of the query's
        // own database, so both behave alike within one statement.
        made->MultiUser = own->MultiUser;
        made->DisableTempFiles = own->DisableTempFiles;
    }
    TQUVSession& session = *target->Session;
    made->SetSession(session);
    // The name is tested against the session the database was just given, and one that is already
    // found there counts as taken. Several temporary databases can thus exist side by side in one
    // session.
    made->SetDatabaseName(QUVMakeCountedName(
        "TEMP_DB", [&session](const std::string& name) { return session.FindDatabase(name) != nullptr; }));
    made->SetDatabaseFileName(databaseFileName);
    made->Password = password;
    made->SilentMode = true;
    target->DatabaseName = made->DatabaseName();
    // A plain pointer without ownership. It stays valid after the move below, because moving the
    // unique_ptr does not move the database itself, but the database has to outlive the table.
    target->OwnDatabase = made.get();
    target->DisableTempFiles = made->DisableTempFiles;
    database = std::move(made);
    table = std::move(target);
}

void TQUVSQLCommand::FreeTargetTable(std::unique_ptr<TQUVAOTableCursor>& table,
                                     std::unique_ptr<TQUVDatabase>& database) {
    // The table goes first because its OwnDatabase may point at the database freed on the next
    // line.
    table.reset();
    database.reset();
}

// ---- field values ----------------------------------------------------------------------------

void QUVAssignVariantToField(const TQUVVariant* value, db::TField& field) {
    if (!value) QUVRaiseSQLError(QUVErrAssignNoValue);
    // A null value clears the field, while a missing value object is an error, raised above. The
    // conversions below can therefore count on a value being there.
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
    case rtl::ftInteger: field.SetAsInteger(value->GetAsInteger()); break;
    case rtl::ftDate: field.SetAsDateTime(value->GetAsDate()); break;
    case rtl::ftTime: field.SetAsDateTime(value->GetAsTime()); break;
    case rtl::ftDateTime:
    case rtl::ftTimeStamp: field.SetAsDateTime(value->GetAsDateTime()); break;
    case rtl::ftBlob:
    case rtl::ftGraphic: {
        // Wide text is stored as ANSI text, as a WIDEMEMO column holds it.
        if (QUVIsWideStringType(value->DataType())) {
            const std::string text = value->GetAsString();
            field.SetAsBytes(rtl::VariantBytes(text.begin(), text.end()));
            break;
        }
        // A text or memo value gives its characters, not its closing zero.
        const auto* bytes = static_cast<const std::uint8_t*>(value->Data());
        std::size_t size = static_cast<std::size_t>(value->DataSize());
        const bool text = value->DataType() == bdtString || value->DataType() == bdtMemo;
        // A single closing zero is dropped, and only for text: "abc" held in 4 bytes is stored as
        // 3. Binary values keep a last zero byte, since there it is data.
        if (size > 0 && text && bytes[size - 1] == 0) --size;
        field.SetAsBytes(rtl::VariantBytes(bytes, bytes + size));
        break;
    }
    case rtl::ftMemo:
    case rtl::ftFmtMemo: {
        const auto* bytes = static_cast<const char*>(value->Data());
        std::size_t size = static_cast<std::size_t>(value->DataSize());
        if (size > 0 && bytes[size - 1] == '\0') --size;
        // The length is passed explicitly, so zeros inside the memo do not cut the text short.
        field.SetAsString(std::string(bytes, size));
        break;
    }
    case rtl::ftLargeint: field.SetAsLargeInt(value->GetAsLargeInt()); break;
    default: field.SetAsVariant(value->GetAsVariant()); break;
    }
}
