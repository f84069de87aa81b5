// Column definitions, the target of the table statements and CREATE TABLE.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "QUVCompression.h"
#include "QUVConverts.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "QUVSQLStatements.h"
#include "QUVTable.h"
#include "RtlExcept.h"

namespace {

// Parses column and index definitions into plain records and turns them into a table component
// that CREATE TABLE then creates. Parsing fills ColumnDefs and Indexes without touching a table;
// PrepareTable and AddIndexDefs copy them over when the statement runs. Each column option carries
// a "given" flag, so that settings the statement leaves out keep the table component's own values.
// The parsing methods share the current Token and depend on where the previous one left it, which
// differs: some stop on the last token they used, others on the one after it.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Types for which a length in parentheses is required. The range test relies on the text types
// lying next to each other between adtChar and adtWideString.
bool IsStringOrBytesType(QUVAdvancedDataType type) {
    return (type >= adtChar && type <= adtWideString) || type == adtBytes || type == adtVarBytes;
}

// Relies on the AUTOINC types being numbered without a gap from adtAutoinc to adtAutoincCardinal.
bool IsAutoincType(QUVAdvancedDataType type) { return type >= adtAutoinc && type <= adtAutoincCardinal; }

// The first row of the SQL type table with that name; 0 when none.
QUVAdvancedDataType TypeByName(const std::string& name) {
    const std::string upper = Upper(name);
    for (const TSQLFieldType& row : QUVSQLFieldTypes)
        if (row.Name == upper) return row.AdvancedType;
    return 0;
}

// The AUTOINC type of a width word written inside AUTOINC(...); 0 when the
// word names none.
QUVAdvancedDataType AutoincTypeByWord(const std::string& word) {
    static const std::pair<std::string_view, QUVAdvancedDataType> widths[] = {
        {"SHORTINT", adtAutoincShortInt}, {"SMALLINT", adtAutoincSmallInt}, {"INTEGER", adtAutoinc},
        {"LARGEINT", adtAutoincLargeInt}, {"BYTE", adtAutoincByte},         {"WORD", adtAutoincWord},
        {"CARDINAL", adtAutoincCardinal},
    };
    const std::string upper = Upper(word);
    for (const auto& [name, type] : widths)
        if (name == upper) return type;
    // A word outside the list may still be the full name of an AUTOINC type in the SQL type table.
    // Other types found there are turned down, so a plain text type inside the parentheses gives
    // 0.
    const QUVAdvancedDataType named = TypeByName(word);
    return IsAutoincType(named) ? named : 0;
}

// A quoted default keeps its text as an expression: the text in double
// quotes, inner double quotes doubled.
std::string QuotedDefault(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // An inner quote is written twice so that it does not end the text early: 5" pipe becomes
        // "5"" pipe", outer quotes included.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

// Only the token's letters are folded, so upperWord must be passed in capitals. Quoted and
// bracketed tokens never match, which keeps a bracketed name such as [INDEX] from being read as
// the keyword.
bool QUVTokenIsWord(const TToken& token, std::string_view upperWord) {
    if (token.Kind != tktReservedWord && token.Kind != tktString) return false;
    if (token.Text.size() != upperWord.size()) return false;
    for (std::size_t i = 0; i < upperWord.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(token.Text[i])) != upperWord[i]) return false;
    return true;
}

// ---- targets --------------------------------------------------------------------------------

TQUVStatementTarget::~TQUVStatementTarget() {
    // The table component may refer to the temporary database through its statement context, so it
    // has to go first.
    Table.reset();
    Database.reset();
}

TQUVStatementTarget QUVOpenStatementTarget(TQUVQuery* query, const std::string& databaseFileName, bool inMemory,
                                           const std::string& password, const std::string& tableName) {
    // This cursor only carries the resolved session, database and names over to the component. It
    // is dropped on return, while target keeps the component and any temporary database together.
    std::unique_ptr<TQUVAOTableCursor> named;
    TQUVStatementTarget target;
    TQUVSQLCommand::OpenTargetTable(query, databaseFileName, target.Database, named, inMemory, password, tableName);
    target.Table = QUVNewTable(*named);
    return target;
}

std::unique_ptr<TQUVTable> QUVNewTable(const TQUVAOTableCursor& like) {
    auto table = std::make_unique<TQUVTable>();
    // The session name is set only for a session other than the default one. The context set next
    // passes on the session and database objects themselves, so a temporary database is reached
    // directly.
    if (like.Session && !like.Session->IsDefault()) table->SetSessionName(like.Session->SessionName());
    table->SetStatementContext(like.Session, like.OwnDatabase);
    // A table in memory gets no database name; the in-memory setting takes its place.
    if (like.InMemory)
        table->SetInMemory(true);
    else
        table->SetDatabaseName(like.DatabaseName);
    table->SetTableName(like.TableName);
    table->DisableTempFiles = like.DisableTempFiles;
    return table;
}

std::unique_ptr<TQUVSQLExpression> QUVParseValue(TQUVSQLCommand& command, const TQUVSQLError& emptyError) {
    // Kept for the error: once the expression parser has run, Token is past the value, and the
    // message should name the token where the value should have started. On success the result is
    // never empty and Token is on the token after the value.
    const TToken start = command.Token;
    std::unique_ptr<TQUVSQLExpression> value = command.NewExpression();
    value->ParseValueExpression(command.Query, command.Lexer);
    command.PeekToken();
    if (value->IsEmpty()) {
        command.Token = start;
        command.RaiseFound(emptyError);
    }
    return value;
}

// Unlike QUVStatementSession there is no fallback here: a statement that needs the database itself
// fails when the query has none.
TQUVDatabase& QUVStatementDatabase(TQUVQuery* query) {
    TQUVDatabase* database = query ? query->Database() : nullptr;
    if (!database) QUVRaiseSQLError(QUVErrStatementNoDatabase);
    return *database;
}

// ---- column definitions -------------------------------------------------------------------------

TSQLFieldDef::TSQLFieldDef()
    : DefaultValue(std::make_unique<TQUVVariant>()), MinValue(std::make_unique<TQUVVariant>()),
      MaxValue(std::make_unique<TQUVVariant>()) {}

TSQLFieldDef::~TSQLFieldDef() = default;

TQUVDDLTableManipulation::~TQUVDDLTableManipulation() = default;

void TQUVDDLTableManipulation::ParseTarget() { ParseTableName(DatabaseName, TableName, InMemory, Password, Alias); }

void TQUVDDLTableManipulation::CheckEnd() {
    // Steps once before testing, so Token must still be the last token of the statement, such as
    // the closing parenthesis of the column list. Called with Token already past it, the check
    // would skip a token.
    if (NextToken()) RaiseFound(QUVErrTableUnexpectedToken);
}

void TQUVDDLTableManipulation::CheckOptionFollows() {
    // After an option the definition may end, close, go on with a comma or continue with another
    // word. Anything else, such as the number in "NOT NULL 5", is reported here and not taken for
    // an option.
    if (AtEnd()) return;
    if (QUVKindIn(QUVKindsNameOrReserved | QUVKindsCloseOrComma, Token.Kind)) return;
    RaiseFound(QUVErrColumnOption);
}

std::int64_t TQUVDDLTableManipulation::ParseInteger() {
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    bool negative = false;
    // The lexer gives the minus sign as a token of its own, so "-5" arrives as "-" and "5".
    if (IsKind(tktString) && Token.Text == "-") {
        negative = true;
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    }
    if (!IsKind(tktInt)) RaiseFound(QUVErrIntegerExpected);
    std::int64_t value = 0;
    // The sign is joined on before converting, because the lowest 64-bit value has no positive
    // counterpart: 9223372036854775808 is out of range, but with its minus sign it fits. Token
    // stays on the digits, so the caller steps on.
    const std::string text = (negative ? "-" : "") + Token.Text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) RaiseFound(QUVErrIntegerRange);
    return value;
}

void TQUVDDLTableManipulation::ParseColumnList() {
    if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrColumnListParenthesis, "(");
    for (;;) {
        ExpectNextToken(QUVKindsNameOrReserved, QUVErrColumnName);
        // These words open a key or index entry when they stand first, so a column with such a
        // name has to be written in a form that QUVTokenIsWord does not match.
        if (QUVTokenIsWord(Token, "PRIMARY"))
            ParseTableKey();
        else if (QUVTokenIsWord(Token, "UNIQUE"))
            ParseIndexEntry(true);
        else if (QUVTokenIsWord(Token, "INDEX"))
            ParseIndexEntry(false);
        else
            ParseColumn();
        // Each kind of entry leaves Token on the token after itself, so a comma here means another
        // entry. In a complete list Token is otherwise the closing parenthesis, which CheckEnd
        // expects to step over.
        if (!IsKind(tktComma)) return;
    }
}

void TQUVDDLTableManipulation::ParseColumn() {
    auto column = std::make_unique<TSQLFieldDef>();
    if (QUVTokenIsWord(Token, "IF")) {
        // Leaves Token on EXISTS, hence the further step to reach the column's name.
        ExpectNotExists(QUVErrColumnIfNot, QUVErrColumnIfExists);
        column->IfNotExists = true;
        ExpectNextToken(QUVKindsNameOrReserved, QUVErrColumnName);
    }
    column->Name = Token.Text;
    ExpectNextToken(QUVTokenKindSet({tktString, tktBracketedString, tktReservedWord}), QUVErrColumnType);
    ParseFieldType(*column);
    // Taken before the move, which empties column. The definition itself stays where it is on the
    // heap, so def remains valid even when the vector grows.
    TSQLFieldDef& def = *column;
    ColumnDefs.push_back(std::move(column));

    while (!AtEnd() && !IsKind(tktComma) && !IsKind(tktRightParenthesis)) {
        if (QUVTokenIsWord(Token, "NOT")) {
            // NOT means something only together with NULL, so the next token must be that word.
            // The error differs for a reserved word and for other tokens.
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            if (!QUVTokenIsWord(Token, "NULL"))
                RaiseFound(IsKind(tktReservedWord) ? QUVErrColumnNotNullReserved : QUVErrColumnNotNull);
            // Set for NULL as well as NOT NULL. CopyColumnDef can then tell a column explicitly
            // allowed to be null from one where nothing was said.
            def.NullGiven = true;
            def.NotNull = true;
        } else if (QUVTokenIsWord(Token, "NULL")) {
            def.NullGiven = true;
            def.NotNull = false;
        } else if (QUVTokenIsWord(Token, "BLOBBLOCKSIZE")) {
            def.BlobBlockSizeGiven = true;
            def.BlobBlockSize = static_cast<std::int32_t>(ParseInteger());
        } else if (QUVTokenIsWord(Token, "BLOBCOMPRESSIONMODE")) {
            def.ModeGiven = true;
            def.BlobCompressionMode = static_cast<std::uint8_t>(ParseInteger());
        } else if (QUVTokenIsWord(Token, "BLOBCOMPRESSIONALGORITHM")) {
            ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
            def.AlgorithmGiven = true;
            def.BlobCompressionAlgorithm = CompressionAlgorithmFromName(Upper(Token.Text));
        } else if (QUVTokenIsWord(Token, "DEFAULT")) {
            ParseDefault(def);
            // ParseDefault has already moved past the value and checked what follows. Going on to
            // the step at the end of the loop would swallow the next option or comma.
            continue;
        } else if (QUVTokenIsWord(Token, "MINVALUE") || QUVTokenIsWord(Token, "MAXVALUE")) {
            const bool minimum = QUVTokenIsWord(Token, "MINVALUE");
            const std::int64_t bound = ParseInteger();
            (minimum ? def.MinValueGiven : def.MaxValueGiven) = true;
            (minimum ? def.MinValue : def.MaxValue)->SetAsLargeInt(bound);
        } else if (QUVTokenIsWord(Token, "NOMINVALUE") || QUVTokenIsWord(Token, "NOMAXVALUE")) {
            // "No bound" is stored as a null value with its flag set, which differs from an option
            // left out: CopyColumnDef passes the null on, and it replaces whatever bound the field
            // had.
            const bool minimum = QUVTokenIsWord(Token, "NOMINVALUE");
            (minimum ? def.MinValueGiven : def.MaxValueGiven) = true;
            (minimum ? def.MinValue : def.MaxValue)->Clear(bdtUnknown);
        } else if (QUVTokenIsWord(Token, "PRIMARY") || QUVTokenIsWord(Token, "UNIQUE")) {
            const bool primary = QUVTokenIsWord(Token, "PRIMARY");
            // A key on a single column is recorded like an index entry of the table, with no name.
            // "ID INTEGER PRIMARY KEY" adds an entry for ID that AddIndexDefs later calls C_PK$ID.
            Indexes.push_back(TQUVIndexEntry{{}, !primary, primary, {TQUVIndexField{def.Name, false, false}}});
            if (primary) {
                TToken next;
                // KEY is optional after PRIMARY. The lexer is only asked what comes next, since
                // the step at the end of the loop would skip another option if Token had already
                // moved on to it.
                if (Lexer.LookAheadToken(next) && QUVTokenIsWord(next, "KEY")) NextToken();
            }
        }
        NextToken();
        CheckOptionFollows();
    }
}

void TQUVDDLTableManipulation::ParseFieldType(TSQLFieldDef& column) {
    const QUVAdvancedDataType type = TypeByName(Token.Text);
    // Zero is the value TypeByName gives for an unknown name, so it cannot stand for a real type
    // in this code.
    if (type == 0) QUVRaiseSQLError(QUVErrColumnUnknownType, {Token.Text, static_cast<std::int32_t>(Token.Line),
                                                               static_cast<std::int32_t>(Token.Column)});
    column.TypeGiven = true;
    column.DataType = type;
    // For these types the length is not optional: CHAR(20) gives Size 20, and CHAR alone is an
    // error. Both ways out of this method leave Token on the token after the type.
    if (IsStringOrBytesType(type)) {
        ExpectNextToken(QUVKindsLeftParenthesis, QUVErrColumnSizeParenthesis);
        ExpectNextToken(QUVKindsInteger, QUVErrColumnSize);
        column.SizeGiven = true;
        std::from_chars(Token.Text.data(), Token.Text.data() + Token.Text.size(), column.Size);
        ExpectNextToken(QUVTokenKindSet({tktRightParenthesis}), QUVErrColumnSizeClose);
        NextToken();
        return;
    }
    NextToken();
    // The parentheses are optional here. ParseAutoincOptions stops on the closing one, and the
    // step after it brings Token to the first column option.
    if (IsAutoincType(type) && IsKind(tktLeftParenthesis)) {
        ParseAutoincOptions(column);
        NextToken();
    }
}

void TQUVDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& column) {
    for (;;) {
        if (!NextToken()) RaiseAt(QUVErrAutoincAtEnd);
        if (IsKind(tktRightParenthesis)) return;
        // Commas are simply skipped, so options may stand with or without them. AUTOINC(LARGEINT,
        // INCREMENT 5) sets the type to adtAutoincLargeInt and the increment to 5.
        if (IsKind(tktComma)) continue;
        if (QUVTokenIsWord(Token, "INCREMENT")) {
            column.IncrementGiven = true;
            column.Increment = ParseInteger();
        } else if (QUVTokenIsWord(Token, "INITIALVALUE") || QUVTokenIsWord(Token, "STARTVALUE")) {
            column.InitialValueGiven = true;
            column.InitialValue = ParseInteger();
        } else if (QUVTokenIsWord(Token, "MINVALUE")) {
            // This is the limit of the counter, kept apart from the MINVALUE written after the
            // type, which limits the column's values and sets MinValueGiven instead.
            column.MinGiven = true;
            column.AutoincMin = ParseInteger();
        } else if (QUVTokenIsWord(Token, "MAXVALUE")) {
            column.MaxGiven = true;
            column.AutoincMax = ParseInteger();
        } else if (QUVTokenIsWord(Token, "NOMINVALUE")) {
            column.MinGiven = true;
            // The counter's limits are plain integers that cannot be null, so the absence of one
            // is written as a number: 0 for the lowest value and the largest 64-bit integer for
            // the highest.
            column.AutoincMin = 0;
        } else if (QUVTokenIsWord(Token, "NOMAXVALUE")) {
            column.MaxGiven = true;
            column.AutoincMax = INT64_MAX;
        } else if (QUVTokenIsWord(Token, "CYCLED") || QUVTokenIsWord(Token, "NOCYCLED")) {
            column.CycledGiven = true;
            column.Cycled = QUVTokenIsWord(Token, "CYCLED");
        } else if (IsKind(tktString) || IsKind(tktReservedWord) || IsKind(tktBracketedString)) {
            // Reached only after the option words have been tried, since those have the same token
            // kinds. The width word replaces the AUTOINC type set by ParseFieldType.
            const QUVAdvancedDataType width = AutoincTypeByWord(Token.Text);
            if (width == 0) RaiseFound(QUVErrAutoincType);
            column.DataType = width;
        } else {
            RaiseFound(QUVErrAutoincToken);
        }
    }
}

void TQUVDDLTableManipulation::ParseDefault(TSQLFieldDef& column) {
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    // Must come before the test for quoted text: NOW is kept as the bare word whether it was
    // quoted or not, where other quoted text becomes a quoted expression.
    if (QUVTokenIsWord(Token, "NOW") || (IsKind(tktQuotedString) && Upper(Token.Text) == "NOW")) {
        column.DefaultValue->SetAsString("NOW");
    } else if (IsKind(tktQuotedString)) {
        column.DefaultValue->SetAsString(QuotedDefault(Token.Text));
    } else if (QUVTokenIsWord(Token, "NULL")) {
        // An explicit NULL still counts as a given default, so it replaces the default the field
        // would otherwise keep.
        column.DefaultValue->Clear(bdtUnknown);
    } else {
        const TToken start = Token;
        std::unique_ptr<TQUVSQLExpression> value = QUVParseValue(*this, QUVErrDefaultValue);
        if (column.DefaultGiven) QUVRaiseSQLError(QUVErrDefaultTwice, {column.Name});
        try {
            // Other defaults are worked out once, while parsing, and only the result is stored as
            // text: DEFAULT 2 + 3 keeps "5", not the sum.
            TQUVVariant* result = value->GetValue(true);
            if (!result || result->IsNull())
                column.DefaultValue->Clear(bdtUnknown);
            else
                column.DefaultValue->SetAsString(result->GetAsString());
        } catch (const rtl::Exception&) {
            // Puts Token back to the start of the value, so a default that cannot be worked out is
            // reported at its own place and not at the token after it.
            Token = start;
            RaiseFound(QUVErrDefaultValue);
        }
        column.DefaultGiven = true;
        // No step here, unlike at the end of the method: QUVParseValue has already brought Token
        // to the token after the value.
        CheckOptionFollows();
        return;
    }
    column.DefaultGiven = true;
    NextToken();
    CheckOptionFollows();
}

void TQUVDDLTableManipulation::ParseTableKey() {
    TQUVIndexEntry entry;
    entry.Primary = true;
    NextToken();
    // Reads PRIMARY, an optional KEY and an optional name before the parenthesis. An entry without
    // a name is stored with an empty one and named in AddIndexDefs.
    if (QUVTokenIsWord(Token, "KEY")) NextToken();
    if (!AtEnd() && !IsKind(tktLeftParenthesis)) {
        entry.Name = Token.Text;
        NextToken();
    }
    if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrColumnListParenthesis, "(");
    ParseIndexColumns(entry.Fields, QUVErrIndexColumnName);
    Indexes.push_back(std::move(entry));
}

void TQUVDDLTableManipulation::ParseIndexEntry(bool unique) {
    TQUVIndexEntry entry;
    entry.Unique = unique;
    if (unique) {
        // UNIQUE has to be followed by INDEX, after which both forms read alike. For a plain index
        // Token is already on INDEX when the method is called.
        ExpectNextToken(QUVKindsReserved, QUVErrKeyIndexKeyword);
        if (!QUVTokenIsWord(Token, "INDEX")) RaiseFound(QUVErrKeyIndexWord);
    }
    ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
    if (!IsKind(tktLeftParenthesis)) {
        if (!QUVKindIn(QUVKindsNameOrReserved, Token.Kind)) RaiseFound(QUVErrKeyIndexName);
        entry.Name = Token.Text;
        ExpectNextToken(QUVKindsAny, QUVErrCommandAtEnd);
        if (!IsKind(tktLeftParenthesis)) RaiseExpected(QUVErrColumnListParenthesis, "(");
    }
    ParseIndexColumns(entry.Fields, QUVErrIndexColumnName);
    Indexes.push_back(std::move(entry));
}

void TQUVDDLTableManipulation::ParseIndexColumns(std::vector<TQUVIndexField>& fields,
                                                 const TQUVSQLError& nameError) {
    for (;;) {
        if (!NextToken()) RaiseAt(QUVErrIndexColumnsAtEnd);
        if (!QUVKindIn(QUVKindsNameOrReserved, Token.Kind)) RaiseFound(nameError);
        TQUVIndexField field{Token.Text, false, false};
        // Reads up to and including the comma or parenthesis that ends this column, so the test
        // below sees which of the two it was. A comma leads straight to the next name.
        QUVParseIndexColumnOptions(*this, field, QUVErrIndexColumnsAtEnd);
        fields.push_back(std::move(field));
        if (IsKind(tktRightParenthesis)) {
            // Steps past the inner parenthesis, so that ParseColumnList finds the comma or the
            // outer closing parenthesis next.
            NextToken();
            return;
        }
    }
}

std::string QUVJoinIndexFields(const std::vector<TQUVIndexField>& fields, char separator,
                               bool (*pick)(const TQUVIndexField&)) {
    std::string text;
    for (const TQUVIndexField& field : fields) {
        if (!pick(field)) continue;
        // The separator depends on the text so far and not on the position, so columns that are
        // passed over leave no stray separator. With A passed over and B picked, the result is
        // "B".
        if (!text.empty()) text += separator;
        text += field.Name;
    }
    return text;
}

void QUVParseIndexColumnOptions(TQUVSQLCommand& command, TQUVIndexField& field, const TQUVSQLError& atEnd) {
    for (;;) {
        // The column list must be closed, so reaching the end of the command is an error, reported
        // with the one the caller chose for its statement.
        if (!command.NextToken()) command.RaiseAt(atEnd);
        const TToken& token = command.Token;
        if (token.Kind == tktComma || token.Kind == tktRightParenthesis) return;
        // The options are independent and may come in either order. Of two that contradict each
        // other the later one holds: "A DESC ASC" sorts upwards.
        if (QUVTokenIsWord(token, "ASC")) field.Descending = false;
        if (QUVTokenIsWord(token, "DESC")) field.Descending = true;
        if (QUVTokenIsWord(token, "CASE")) field.CaseInsensitive = false;
        if (QUVTokenIsWord(token, "NOCASE")) field.CaseInsensitive = true;
    }
}

// ---- the table component ----------------------------------------------------------------------

TQUVStatementTarget TQUVDDLTableManipulation::PrepareTable(TQUVQuery* query, bool withColumns) const {
    TQUVStatementTarget target = QUVOpenStatementTarget(query, DatabaseName, InMemory, Password, TableName);
    if (withColumns) {
        TQUVAdvFieldDefs& fields = target.Table->AdvFieldDefs();
        fields.Clear();
        for (const auto& column : ColumnDefs) CopyColumnDef(fields.Add(), *column);
    }
    return target;
}

void TQUVDDLTableManipulation::CopyColumnDef(TQUVAdvFieldDef& field, const TSQLFieldDef& column) {
    field.Name = column.Name;
    // Settings the statement did not mention are not copied, so the field keeps the value it
    // already has. A new column option needs its own "given" flag and a line here to reach the
    // table.
    if (column.TypeGiven) field.DataType = column.DataType;
    if (column.SizeGiven) field.Size = column.Size;
    if (column.NullGiven) field.Required = column.NotNull;
    if (column.IncrementGiven) field.AutoincIncrement = column.Increment;
    if (column.InitialValueGiven) field.AutoincInitialValue = column.InitialValue;
    if (column.MinGiven) field.AutoincMinValue = column.AutoincMin;
    if (column.MaxGiven) field.AutoincMaxValue = column.AutoincMax;
    if (column.CycledGiven) field.AutoincCycled = column.Cycled;
    if (column.BlobBlockSizeGiven) field.BlobBlockSize = column.BlobBlockSize;
    if (column.AlgorithmGiven) field.BlobCompressionAlgorithm = column.BlobCompressionAlgorithm;
    if (column.ModeGiven) field.BlobCompressionMode = column.BlobCompressionMode;
    if (column.DefaultGiven) field.DefaultValue.Assign(*column.DefaultValue, true);
    if (column.MinValueGiven) field.MinValue.Assign(*column.MinValue, true);
    if (column.MaxValueGiven) field.MaxValue.Assign(*column.MaxValue, true);
}

void TQUVDDLTableManipulation::AddIndexDefs(TQUVTable& table) const {
    table.IndexDefs().Clear();
    for (const TQUVIndexEntry& entry : Indexes) {
        std::string name = entry.Name;
        if (name.empty()) {
            // The made-up name joins a prefix with the columns: UNIQUE INDEX (A DESC, B) without a
            // name becomes C_Unique$A$B. Two unnamed entries of the same kind over the same
            // columns therefore get the same name.
            name = entry.Primary ? "C_PK" : entry.Unique ? "C_Unique" : "i";
            for (const TQUVIndexField& field : entry.Fields) name += "$" + field.Name;
        }
        db::TIndexOptions options = 0;
        if (entry.Unique) options |= db::ixUnique;
        if (entry.Primary) options |= db::ixPrimary;
        // Each entry goes into both lists with the same content, so a change to how an index is
        // described has to reach both. For (A DESC, B) Fields is "A,B" and DescFields is "A".
        for (TQUVAdvIndexDefs* list : {&table.AdvIndexDefs(), &table.RestructureIndexDefs()}) {
            TQUVAdvIndexDef& index = list->Add();
            index.Name = name;
            index.Fields = QUVJoinIndexFields(entry.Fields, ',', [](const TQUVIndexField&) { return true; });
            index.CaseInsFields = QUVJoinIndexFields(entry.Fields, ',', [](const TQUVIndexField& f) { return f.CaseInsensitive; });
            index.DescFields = QUVJoinIndexFields(entry.Fields, ',', [](const TQUVIndexField& f) { return f.Descending; });
            index.Options = options;
        }
    }
}

// Called with Token on IF, and returns with Token on EXISTS. The caller still has to step to the
// name that follows.
void TQUVDDLTableManipulation::ExpectNotExists(const TQUVSQLError& notError, const TQUVSQLError& existsError) {
    ExpectNextToken(QUVKindsAny, notError);
    if (!QUVTokenIsWord(Token, "NOT")) RaiseExpected(notError, "NOT");
    ExpectNextToken(QUVKindsAny, existsError);
    if (!QUVTokenIsWord(Token, "EXISTS")) RaiseExpected(existsError, "EXISTS");
}

// ---- CREATE TABLE ---------------------------------------------------------------------------------

void TQUVDDLCreateTable::Parse() {
    PeekToken();
    // Nothing after the opening words gives an error of its own, raised without a position.
    if (!NextToken()) QUVRaiseSQLError(QUVErrCreateTableBlank);
    if (QUVTokenIsWord(Token, "IF")) {
        ExpectNotExists(QUVErrCreateIfNot, QUVErrCreateIfExists);
        IfNotExists = true;
        NextToken();
    }
    ParseTarget();
    ParseColumnList();
    CheckEnd();
}

void TQUVDDLCreateTable::Execute(TQUVQuery* query, bool, TQUVCursor*, TQUVAO*, bool&, bool) {
    RowsAffected = 0;
    TQUVStatementTarget target = PrepareTable(query, true);
    // Tested before any index definition is added. With IF NOT EXISTS an existing table ends the
    // statement quietly: nothing is compared or changed, and RowsAffected stays 0.
    if (target.Table->Exists()) {
        if (IfNotExists) return;
        QUVRaiseSQLError(QUVErrCreateTableStatementExists, {TableName});
    }
    try {
        AddIndexDefs(*target.Table);
        target.Table->CreateTable();
    } catch (const rtl::Exception& e) {
        // A failure while adding the indexes or creating the table is raised again as an SQL error
        // that carries the original message. The target is freed as the exception leaves the
        // method.
        QUVRaiseSQLError(QUVErrCreateTableFailed, {e.Message});
    }
}
