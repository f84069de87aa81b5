// The native errors the SQL layer raises: name, code, kind and message text
// of each, in the form of the engine's other tables (see QUVErrors.h).
// Raise sites name the error, never the bare number. Messages of SQL and
// expression errors end with the line and column of the token that made
// the error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "Format.h"
#include "QUVConverts.h"
#include "QUVErrors.h"

// An error of the SQL layer: a row of the table below (code, kind, text).
// A constant written in the older form {code, "text"}, outside the table,
// still raises, with the misuse kind, until it joins the table with its own.
struct TQUVSQLError : TQUVError {
    constexpr TQUVSQLError(std::int32_t code, TQUVErrorKind kind, std::string_view format)
        : TQUVError{code, kind, format} {}
    constexpr TQUVSQLError(std::int32_t code, std::string_view format)
        : TQUVError{code, TQUVErrorKind::Misuse, format} {}
};

// Raises EQUVException with the error's code and kind and its format filled
// from `args` (the plain message when there are none).
[[noreturn]] void QUVRaiseSQLError(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args = {});

// The values a column of an integer type holds (LARGEINT's for any other
// type), and 20490 naming the value, the column and that range for a value
// outside it: what writing an integer into a table checks.
struct TQUVIntegerRange {
    std::int64_t Min;
    std::int64_t Max;
};
TQUVIntegerRange QUVIntegerTypeRange(QUVBaseDataType type);
void QUVCheckValueRange(std::int64_t value, const std::string& fieldName, TQUVIntegerRange range);

// The message of "Token 'x' expected, but 'y' found at line l, column c".
inline constexpr std::string_view QUVTokenExpectedFormat = "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVUnknownOperatorFormat = "Unknown operator: '%s'";

// The address the conversion error names unless the engine context was
// given another (TQUVEngineContext::SetSupportAddress).
inline constexpr std::string_view QUVSupportAddress = "support@quvarion.example";

// Misuse of a session or database component: the dataset framework's
// database error with these texts, raised with the component.
inline constexpr const char* SQUVSessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SQUVSessionNameMissing = "Session name missing";
inline constexpr const char* SQUVAutoSessionNameSet = "Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr const char* SQUVDuplicateSessionName = "Duplicate session name '%s'";
inline constexpr const char* SQUVAutoSessionExclusive =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
inline constexpr const char* SQUVAutoSessionPresent =
    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";
inline constexpr const char* SQUVDatabaseNameMissing = "Database name missing";
inline constexpr const char* SQUVDatabaseFileMissing = "Database file '%s' does not exist";
inline constexpr const char* SQUVDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* SQUVDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* SQUVAlreadyInTransaction = "Database already in transaction";
inline constexpr const char* SQUVDuplicateDatabaseName = "Duplicate database name '%s'";

// What opening a database asks or tells the user.
inline constexpr const char* SQUVAskRepair =
    "Database file was not correctly closed last time. Do you want to repair it?";
// The same when the journal that would have undone the unfinished change
// could not be read whole: it is kept beside the file under the name given.
inline constexpr const char* SQUVAskRepairJournalSetAside =
    "Database file was not correctly closed last time, and the journal that would have undone its last change "
    "could not be read whole. The journal was kept as '%s'. Do you want to repair the database file?";
inline constexpr const char* SQUVAnnounceConversion =
    "Database file you are opening is of old format. It will be converted to the current Quvarion Database "
    "format now. It is recommended to make a backup of the database before continuing.";

// Texts of the function parsers.
// "Argument expected" names the function; "String argument expected" names
// the function and the token found.
inline constexpr std::string_view QUVArgumentExpectedFormat = "Argument expected for function '%s' at line %d, column %d";
inline constexpr std::string_view QUVStringArgumentExpectedFormat =
    "String argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVDateFormatExpectedFormat =
    "Const DateFormat string expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVCaseWhenExpectedFormat =
    "When Expression for CASE function expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVCaseElseExpectedFormat =
    "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d";

// Texts of the dataset's state and mode checks.
inline constexpr std::string_view QUVDataSetNotOpenedMessage = "Dataset is not opened";
inline constexpr std::string_view QUVDataSetNotEditingMessage = "Dataset is not in insert or edit mode";
inline constexpr std::string_view QUVDataSetReadOnlyMessage = "Dataset is in read only mode";
inline constexpr std::string_view QUVDataSetNotInEditMessage = "Dataset not in edit or insert mode";
inline constexpr std::string_view QUVDataSetNilPointerMessage = "Nil pointer occured";

// Misuse of a table component: the dataset framework's database error with
// these texts, raised with the component.
inline constexpr const char* SQUVTableNameMissing = "Missing TableName property";
inline constexpr const char* SQUVIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr const char* SQUVNoIndexActive = "No index currently active";

// Definition changes inside a transaction; the argument names the operation.
inline constexpr std::string_view QUVInTransactionFormat = "Cannot perform '%s' operation on a database in transaction";

// Texts of the relational operators.
inline constexpr std::string_view QUVInvalidFieldNumberFormat = "Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr std::string_view QUVHiddenFieldFormat =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";
inline constexpr std::string_view QUVCannotCompareFormat = "Cannot compare values for fields: %s, %s. Error: %s";
inline constexpr std::string_view QUVListLengthFormat = "Error - different lists length. L1 = %d, L2 = %d";
inline constexpr std::string_view QUVJoinFieldFormat =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
inline constexpr std::string_view QUVEmptyFieldListFormat = "Empty field list, item count = %d";

// Texts of the statements, copy and repair.
// ---- SQL statements: processor, command base, SELECT, set operations, subqueries, query --------
inline constexpr std::string_view QUVUnexpectedEndFormat = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr std::string_view QUVObjectKeywordFormat = "Object type keyword expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVSQLTokenExpectedFormat = "SQL token expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVUnexpectedTokenFormat = "Unexpected token '%s' found at line %d, column %d";
inline constexpr std::string_view QUVTableNameExpectedFormat = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVFieldNameExpectedFormat = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVFieldExpressionFormat =
    "Field name expected, but expression '%s...' found at line %d, column %d";
inline constexpr std::string_view QUVPseudonymExpectedFormat = "Field pseudonym expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVPasswordExpectedFormat =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVIntegerExpectedFormat = "Integer expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVNoSQLStatementMessage = "No SQL statement available";
// ---- Data and definition statements: INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, TRUNCATE, --------
// ---- RENAME, index and transaction statements ---------------------------------------------------------
inline constexpr std::string_view QUVBlankCommandMessage = "Blank SQL command";
inline constexpr std::string_view QUVCloseOrCommaFormat = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVOpenParenthesisFormat = "'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVParameterParseFormat = "Error parsing parameter '%s' at line %d, column %d";
inline constexpr std::string_view QUVIndexKeywordFormat = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVIndexNameFormat = "index name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVStatementTableLockedMessage = "Table is locked";
inline constexpr std::string_view QUVTableExistsFormat = "Table '%s.%s' already exists";
// Texts of the copy, import and restructure logs and of the repair report.
inline constexpr std::string_view SQUVImportIndexSkipped =
    "Cannot import index '%s'. Index type is not supported, index skipped";
inline constexpr std::string_view SQUVImportCreateError = "Error importing table. Cannot create table due to error: %s\r\n";
inline constexpr std::string_view SQUVImportCopyError = "Error importing table. Cannot copy data due to error: %s\r\n";
inline constexpr std::string_view SQUVRestructureCreateError =
    "Error restructuring table. Cannot create table due to error: %s\r\n";
inline constexpr std::string_view SQUVRestructureDeleteError =
    "Error restructuring table. Cannot delete table due to error: %s\r\n";
// A keep-going copy whose destination file could not be opened.
inline constexpr std::string_view SQUVCopyDestinationError = "Cannot copy table '%s' into '%s': '%s'";
inline constexpr std::string_view SQUVRebuildUnknownError = "Unknown error";
// The end of a repair report that lost data.
inline constexpr std::string_view SQUVRepairTablesLost = "Tables not fully recovered: %s";
// A repair that could not read or trust the AUTOINC counters of tables.
inline constexpr std::string_view SQUVRepairCountersContinued =
    "AUTOINC counters that could not be read go on above every value the file holds for them: %s";
inline constexpr std::string_view SQUVRepairBackupKept = "The original database file is kept as '%s'";

// clang-format off
#define QUV_SQL_ERRORS(X) \
    /* Lexer and parameters */ \
    X(MissingClosingParenthesis, 30059, Misuse, "Missing symbol ')' at line %d, column %d") \
    X(UnexpectedClosingParenthesis, 30060, Misuse, "Unexpected symbol ')' found at line %d, column %d") \
    X(UnterminatedString, 30061, Misuse, "Unterminated string at line %d, column %d") \
    X(InvalidNumericSymbol, 30062, Misuse, "Invalid numeric symbol '%s' at line %d, column %d") \
    X(ParameterNotFound, 30358, Misuse, "Value for parameter '%s' not found") \
    /* Expression objects */ \
    X(EmptyExpressionValue, 30110, Misuse, "Value is Null") \
    X(LocateCountMismatch, 30112, Misuse, "Count of FieldNames (%d) not equal counts of KeyValues (%d)") \
    X(NodeIsNotField, 30198, Misuse, "Node is not field") \
    X(NoCommonType, 30283, Misuse, "Cannot determine expression type") \
    /* Nodes */ \
    X(FieldNotInCursor, 30115, Misuse, "Field '%s' not found") \
    X(FieldNotBound, 30196, Misuse, "Dataset and AO not assigned") \
    X(BindWithoutCursor, 30202, Misuse, "Value is Null") \
    X(FieldTypeUnknown, 30284, Misuse, "Cannot determine expression type") \
    X(BooleanUnknownOperator, 30116, Misuse, QUVUnknownOperatorFormat) \
    X(ComparisonUnknownOperator, 30117, Misuse, QUVUnknownOperatorFormat) \
    X(LikeNotString, 30120, Misuse, "Not string argument in function '%s'") \
    X(ArithmeticUnknownOperator, 30121, Misuse, QUVUnknownOperatorFormat) \
    X(StringUnknownOperator, 30131, Misuse, QUVUnknownOperatorFormat) \
    /* Engine services */ \
    /* A local cursor asked for before the engine context has given its maker. */ \
    X(NoCursorFactory, 30520, Misuse, "Nil pointer occured") \
    /* Index search conditions */ \
    X(ScanFieldNotBound, 20054, Misuse, "Pointer is nil") \
    X(ScanOperandMissing, 20055, Misuse, "Pointer is nil") \
    X(ScanIndexWithoutColumns, 20057, Misuse, "Invalid index for search") \
    X(ScanNullTestNotBound, 20254, Misuse, "Pointer is nil") \
    X(ScanNullTestIndexWithoutColumns, 20255, Misuse, "Invalid index for search") \
    /* Aggregates */ \
    X(SumNotNumeric, 30132, Misuse, "Not numeric argument in numeric operator '%s'") \
    X(AvgNotNumeric, 30133, Misuse, "Not numeric argument in numeric operator '%s'") \
    X(AggregateUnknownOperator, 30134, Misuse, QUVUnknownOperatorFormat) \
    X(AggregateOpeningParenthesis, 30074, Misuse, QUVTokenExpectedFormat) \
    X(AggregateArgument, 30102, Misuse, "Argument expected for function '%s' at line %d, column %d") \
    X(AggregateClosingParenthesis, 30075, Misuse, QUVTokenExpectedFormat) \
    X(CountAllClosingParenthesis, 30073, Misuse, QUVTokenExpectedFormat) \
    /* Expression parser */ \
    X(ConditionAtEnd, 30118, Misuse, "Unexpected end of SQL command found at line %d, column %d") \
    X(BooleanExpected, 30066, Misuse, "Boolean expression expected, but '%s' found at line %d, column %d") \
    X(BooleanExpectedAfterAnd, 30069, Misuse, "Boolean expression expected, but '%s' found at line %d, column %d") \
    X(BooleanExpectedAfterOr, 30070, Misuse, "Boolean expression expected, but '%s' found at line %d, column %d") \
    X(ValueAtEnd, 30136, Misuse, "Unexpected end of SQL command found at line %d, column %d") \
    X(RowValueAtEnd, 30497, Misuse, "Unexpected end of SQL command found at line %d, column %d") \
    X(BlankCommand, 30119, Misuse, "Blank SQL command") \
    X(TruthValueExpected, 30067, Misuse, QUVTokenExpectedFormat) \
    X(EscapeLength, 20294, Misuse, "Invalid escape character length (should be a single character) at line %d, column %d") \
    X(ExistsMissingParenthesis, 30492, Misuse, "Missing symbol ')' at line %d, column %d") \
    /* An operand of a concatenation ("||" or "+") that does not parse. */ \
    X(ConcatenationOperand, 30508, Misuse, "Expression expected, but '%s' found at line %d, column %d") \
    /* Texts also come from files (default values): nesting deep enough to exhaust the stack is refused. */ \
    X(ExpressionTooDeep, 30507, Limit, "Expression nested too deeply (more than %d levels) at line %d, column %d") \
    X(DateLiteralNotString, 20283, Misuse, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d") \
    X(DateLiteralForm, 20284, Misuse, QUVTokenExpectedFormat) \
    X(TimeLiteralNotString, 20285, Misuse, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d") \
    X(TimeLiteralForm, 20286, Misuse, QUVTokenExpectedFormat) \
    X(TimestampLiteralNotString, 20287, Misuse, "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"%s\" at line %d, column %d") \
    X(TimestampLiteralForm, 20288, Misuse, QUVTokenExpectedFormat) \
    /* Sessions, connections and database components */ \
    X(InvalidSessionName, 20002, Misuse, "Invalid session name '%s'") \
    X(EngineNotStarted, 20007, Misuse, "Database Engine is not initialized") \
    X(DatabaseAlreadyOpen, 20092, Misuse, "Cannot create database. Database is already open") \
    X(NotInTransaction, 20229, Misuse, "Database is not in transaction. Cannot perform operation") \
    /* The automatic repair or conversion at open failed; the argument is the support address. */ \
    X(DatabaseConversion, 20238, Damaged, "Cannot convert database to the new format. Please contact %s with this issue") \
    X(DatabasePasswordInvalid, 20298, Misuse, "Database password is invalid.") \
    /* No repair is registered with the engine context. */ \
    X(RepairUnavailable, 20400, Misuse, "Cannot repair database file '%s'. Repair is not available") \
    /* A connection asked for its database while attached to none. */ \
    X(ConnectionNotAttached, 20401, Misuse, "Nil pointer occured") \
    /* Local cursor */ \
    X(DeleteTableNotFound, 20132, Misuse, "Table '%s' not found") \
    X(EmptyTableNotFound, 20133, Misuse, "Table '%s' not found") \
    X(RenameTableNotFound, 20134, Misuse, "Table '%s' not found") \
    X(RenameTableExists, 30451, Misuse, "Table %s already exists") \
    X(RenameTableIntoItself, 30452, Misuse, "Cannot rename table '%s' into itself") \
    X(OpenTableNotFound, 10028, Misuse, "Table not found, table name = %s") \
    X(IndexExists, 20022, Misuse, "Cannot create index '%s'. Index already exists") \
    X(IndexNotFound, 20021, Misuse, "Cannot delete index '%s'. Index not found") \
    X(CopySourceField, 10501, Misuse, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CopyTargetField, 10502, Misuse, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(LockTableDataUnbound, 10260, Misuse, "Nil pointer occured") \
    X(UnlockTableDataUnbound, 10261, Misuse, "Nil pointer occured") \
    X(LockTableUnbound, 20221, Misuse, "Pointer is nil") \
    X(UnlockTableUnbound, 20222, Misuse, "Pointer is nil") \
    /* Operations on the open table asked of a cursor that is not open. */ \
    X(CursorNotOpen, 20405, Misuse, "Nil pointer occured") \
    /* A cursor whose connection is attached to no database. */ \
    X(CursorWithoutDatabase, 20404, Misuse, "Nil pointer occured") \
    /* An update posted without the record as it was when the edit began. */ \
    X(UpdateWithoutOldRecord, 20403, Misuse, "Nil pointer occured") \
    /* BLOB streams */ \
    X(OpenBlobField, 10110, Misuse, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(OpenBlobUnbound, 10113, Misuse, "Nil pointer occured") \
    X(BlobAlreadyOpen, 10115, Misuse, "BLOB field already opened. FieldNo = %d, FieldName = %s") \
    X(CloseBlobField, 10118, Misuse, "Invalid field number - FieldNo = %d, FieldCount = %d") \
    X(CloseBlobUnbound, 10119, Misuse, "Nil pointer occured") \
    X(CloseBlobNilStream, 10120, Misuse, "Nil pointer occured") \
    X(FreeBlobNilStream, 10121, Misuse, "Nil pointer occured") \
    /* The read lock of a BLOB value stayed refused: the value is neither read as empty nor written past. */ \
    X(BlobTableLocked, 20402, Locked, "Table is locked") \
    X(BlobDataSetReadOnly, 10106, Misuse, "Dataset is in read only mode") \
    /* A dataset stream over a field of a dataset that is not the engine's. */ \
    X(BlobStreamDataSet, 20406, Misuse, "Nil pointer occured") \
    /* A BLOB value copied between fields could not be read or written whole (the stream routines' own messages). */ \
    X(BlobCopyRead, 20407, Damaged, QUVStreamReadMessage) \
    X(BlobCopyWrite, 20408, IO, QUVStreamWriteMessage) \
    /* Functions: evaluation */ \
    X(DateUnknownOperator, 30130, Misuse, QUVUnknownOperatorFormat) \
    X(DateTypeUnknownOperator, 30287, Misuse, QUVUnknownOperatorFormat) \
    X(SystemUnknownOperator, 30338, Misuse, QUVUnknownOperatorFormat) \
    X(AutoincFieldNotFound, 30337, Misuse, "Field '%s' not found") \
    X(CastSizeUnsupportedType, 30466, Misuse, "Unsupported data type '%s'") \
    X(AmPmExpected, 30129, Misuse, "AM/PM word expected, but '%s' found") \
    /* Functions: parsing */ \
    X(CastBadType, 30077, Misuse, "Cannot convert an expression to specified type: '%s'") \
    X(CastSizeNoParenthesis, 30465, Misuse, QUVTokenExpectedFormat) \
    X(CastNoParenthesis, 30076, Misuse, QUVTokenExpectedFormat) \
    X(PosNoOpening, 30078, Misuse, QUVTokenExpectedFormat) \
    X(PosNoFirstArgument, 30079, Misuse, QUVArgumentExpectedFormat) \
    X(PosNoSeparator, 30080, Misuse, QUVTokenExpectedFormat) \
    X(PosNoSecondArgument, 30081, Misuse, QUVArgumentExpectedFormat) \
    X(PosNoClosing, 30082, Misuse, QUVTokenExpectedFormat) \
    X(ExtractNoOpening, 20277, Misuse, QUVTokenExpectedFormat) \
    X(ExtractPartNotKeyword, 20278, Misuse, QUVTokenExpectedFormat) \
    X(ExtractPartUnknown, 20279, Misuse, QUVTokenExpectedFormat) \
    X(ExtractNoFrom, 20280, Misuse, QUVTokenExpectedFormat) \
    X(ExtractNoArgument, 20281, Misuse, QUVArgumentExpectedFormat) \
    X(ExtractNoClosing, 20282, Misuse, QUVTokenExpectedFormat) \
    X(LengthNoOpening, 30083, Misuse, QUVTokenExpectedFormat) \
    X(LengthNoArgument, 30085, Misuse, QUVArgumentExpectedFormat) \
    X(LengthNoClosing, 30084, Misuse, QUVTokenExpectedFormat) \
    X(AutoincNoOpening, 30086, Misuse, QUVTokenExpectedFormat) \
    X(AutoincNoComma, 30334, Misuse, QUVTokenExpectedFormat) \
    X(AutoincNoClosing, 30089, Misuse, QUVTokenExpectedFormat) \
    X(MathNoOpening, 20261, Misuse, QUVTokenExpectedFormat) \
    X(MathNoArgument, 20262, Misuse, QUVArgumentExpectedFormat) \
    X(MathNoClosing, 20263, Misuse, QUVTokenExpectedFormat) \
    X(PowerNoOpening, 20264, Misuse, QUVTokenExpectedFormat) \
    X(PowerNoBase, 20265, Misuse, QUVArgumentExpectedFormat) \
    X(PowerNoComma, 20267, Misuse, "comma (\",\") expected but not found at line %d, column %d") \
    X(PowerNoExponent, 20268, Misuse, QUVArgumentExpectedFormat) \
    X(PowerNoClosing, 20266, Misuse, QUVTokenExpectedFormat) \
    X(RoundNoOpening, 30502, Misuse, QUVTokenExpectedFormat) \
    X(RoundNoValue, 30503, Misuse, QUVArgumentExpectedFormat) \
    X(RoundNoDigits, 30504, Misuse, QUVArgumentExpectedFormat) \
    X(RoundNoMode, 30505, Misuse, QUVArgumentExpectedFormat) \
    X(RoundNoClosing, 30506, Misuse, QUVTokenExpectedFormat) \
    X(CaseFunctionNoOpening, 30090, Misuse, QUVTokenExpectedFormat) \
    X(CaseFunctionNoClosing, 30091, Misuse, QUVTokenExpectedFormat) \
    X(CaseFunctionNoArgument, 30092, Misuse, QUVStringArgumentExpectedFormat) \
    X(ToStringNoOpening, 30093, Misuse, QUVTokenExpectedFormat) \
    X(ToStringNoArgument, 30094, Misuse, QUVArgumentExpectedFormat) \
    X(ToStringNoSeparator, 30095, Misuse, QUVTokenExpectedFormat) \
    X(ToStringNoFormat, 30096, Misuse, QUVDateFormatExpectedFormat) \
    X(ToStringNoClosing, 30097, Misuse, QUVTokenExpectedFormat) \
    X(SubstringNoOpening, 30098, Misuse, QUVTokenExpectedFormat) \
    X(SubstringNoString, 30099, Misuse, QUVArgumentExpectedFormat) \
    X(SubstringNoSeparator, 30100, Misuse, QUVTokenExpectedFormat) \
    X(SubstringNoStart, 30101, Misuse, QUVArgumentExpectedFormat) \
    X(SubstringNoCountSeparator, 30103, Misuse, QUVTokenExpectedFormat) \
    X(SubstringNoClosing, 30104, Misuse, QUVTokenExpectedFormat) \
    X(ToDateNoOpening, 30105, Misuse, QUVTokenExpectedFormat) \
    X(ToDateNoArgument, 30107, Misuse, QUVArgumentExpectedFormat) \
    X(ToDateNoComma, 30108, Misuse, QUVTokenExpectedFormat) \
    X(ToDateNoFormat, 30109, Misuse, QUVDateFormatExpectedFormat) \
    X(ToDateNoClosing, 30106, Misuse, QUVTokenExpectedFormat) \
    X(CoalesceNoOpening, 20275, Misuse, QUVTokenExpectedFormat) \
    X(CoalesceNoArguments, 20276, Misuse, "COALESCE arguments are missed at line %d, column %d") \
    X(CaseNoInput, 30467, Misuse, "Input expression for CASE function expected, but '%s' found at line %d, column %d") \
    X(CaseNoWhen, 30468, Misuse, QUVTokenExpectedFormat) \
    X(CaseNoWhenValue, 30469, Misuse, QUVCaseWhenExpectedFormat) \
    X(CaseNoThen, 30470, Misuse, QUVTokenExpectedFormat) \
    X(CaseNoElseResult, 30471, Misuse, QUVCaseElseExpectedFormat) \
    X(CaseNoEnd, 30472, Misuse, QUVTokenExpectedFormat) \
    X(SearchedCaseNoCondition, 30474, Misuse, "Search Condition for CASE function expected, but '%s' found at line %d, column %d") \
    X(SearchedCaseNoThen, 30475, Misuse, QUVTokenExpectedFormat) \
    X(SearchedCaseNoResult, 30476, Misuse, QUVCaseWhenExpectedFormat) \
    X(SearchedCaseNoElseResult, 30477, Misuse, QUVCaseElseExpectedFormat) \
    X(SearchedCaseNoEnd, 30478, Misuse, QUVTokenExpectedFormat) \
    X(MimeToBinNoOpening, 30479, Misuse, QUVTokenExpectedFormat) \
    X(MimeToBinNoString, 30480, Misuse, QUVStringArgumentExpectedFormat) \
    X(MimeToBinNoClosing, 30481, Misuse, QUVTokenExpectedFormat) \
    /* Datasets */ \
    X(CreateTableHandle, 20001, Misuse, "Error creating table handle") \
    X(RetrieveRecord, 10026, Misuse, "Cannot retreive record") \
    X(IndexMapNotFound, 10325, Misuse, "Cannot find index %s") \
    X(LocateClosed, 10271, Misuse, "Cannot perform LOCATE on a closed dataset") \
    X(SetFieldDataState, 10007, Misuse, QUVDataSetNotInEditMessage) \
    X(KeyFieldNotInIndex, 20019, Misuse, "Field %s is not in the current index") \
    X(PostClosed, 10029, Misuse, QUVDataSetNotOpenedMessage) \
    X(PostState, 10030, Misuse, QUVDataSetNotEditingMessage) \
    X(PostReadOnly, 10032, Misuse, QUVDataSetReadOnlyMessage) \
    X(DeleteClosed, 10068, Misuse, QUVDataSetNotOpenedMessage) \
    X(DeleteReadOnly, 10069, Misuse, QUVDataSetReadOnlyMessage) \
    X(AddRecordClosed, 10075, Misuse, QUVDataSetNotOpenedMessage) \
    X(AddRecordState, 10076, Misuse, QUVDataSetNotEditingMessage) \
    X(AddRecordReadOnly, 10077, Misuse, QUVDataSetReadOnlyMessage) \
    X(BlobReadOnly, 10107, Misuse, QUVDataSetReadOnlyMessage) \
    X(BlobWriteState, 10111, Misuse, QUVDataSetNotInEditMessage) \
    /* A field the row copy finds no field object for (its type has no field class). */ \
    X(CopyFieldType, 10499, Misuse, "%s") \
    /* A value beyond what the field's engine type holds. */ \
    X(FieldValueRange, 20490, Limit, "%s is not a valid value for field '%s'. The allowed range is %s to %s") \
    /* Operations that need the dataset's cursor (or a buffer) and find none. */ \
    X(NilBookmarkDataBuffer, 10034, Misuse, QUVDataSetNilPointerMessage) \
    X(NilBookmarkDataTarget, 10035, Misuse, QUVDataSetNilPointerMessage) \
    X(NilBookmarkDataCursor, 10036, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGotoBookmark, 10037, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGotoBookmarkCursor, 10038, Misuse, QUVDataSetNilPointerMessage) \
    X(NilClearCalcBuffer, 10039, Misuse, QUVDataSetNilPointerMessage) \
    X(NilClearCalcCursor, 10040, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGetRecord, 10041, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetRecNo, 10042, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGetRecNo, 10043, Misuse, QUVDataSetNilPointerMessage) \
    X(NilFirst, 10044, Misuse, QUVDataSetNilPointerMessage) \
    X(NilLast, 10045, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetToRecordCursor, 10046, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetToRecordBuffer, 10047, Misuse, QUVDataSetNilPointerMessage) \
    X(NilPost, 10048, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGetFieldData, 10050, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetFieldData, 10051, Misuse, QUVDataSetNilPointerMessage) \
    X(NilAllocRecordBuffer, 10052, Misuse, QUVDataSetNilPointerMessage) \
    X(NilFreeRecordBuffer, 10053, Misuse, QUVDataSetNilPointerMessage) \
    X(NilInitRecord, 10054, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGetRecordSize, 10055, Misuse, QUVDataSetNilPointerMessage) \
    X(NilRecordCount, 10056, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetBookmarkFlag, 10057, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetBookmarkDataCursor, 10058, Misuse, QUVDataSetNilPointerMessage) \
    X(NilBookmarkFlagBuffer, 10059, Misuse, QUVDataSetNilPointerMessage) \
    X(NilBookmarkFlagCursor, 10060, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetBookmarkDataBuffer, 10061, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCompareBookmarks, 10063, Misuse, QUVDataSetNilPointerMessage) \
    X(NilEdit, 10065, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCancel, 10066, Misuse, QUVDataSetNilPointerMessage) \
    X(NilEditBuffer, 10067, Misuse, QUVDataSetNilPointerMessage) \
    X(NilDelete, 10070, Misuse, QUVDataSetNilPointerMessage) \
    X(NilDeleteBuffer, 10071, Misuse, QUVDataSetNilPointerMessage) \
    X(NilAddRecord, 10078, Misuse, QUVDataSetNilPointerMessage) \
    X(NilFieldBlob, 10108, Misuse, QUVDataSetNilPointerMessage) \
    X(NilChangeFilter, 10266, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetFiltered, 10267, Misuse, QUVDataSetNilPointerMessage) \
    X(NilFindRecord, 10268, Misuse, QUVDataSetNilPointerMessage) \
    X(NilApplyFilter, 10269, Misuse, QUVDataSetNilPointerMessage) \
    X(NilRemoveFilter, 10270, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetOnFilterRecord, 10275, Misuse, QUVDataSetNilPointerMessage) \
    X(NilResetKeyBuffer, 10280, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCreateKeyBuffers, 10281, Misuse, QUVDataSetNilPointerMessage) \
    X(NilClearCurrentRange, 10287, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetFilterExpression, 10300, Misuse, QUVDataSetNilPointerMessage) \
    X(NilGetFieldVariant, 10315, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetFieldVariant, 10316, Misuse, QUVDataSetNilPointerMessage) \
    X(NilProjection, 10320, Misuse, QUVDataSetNilPointerMessage) \
    X(NilScanConditions, 10326, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCopyFieldValue, 10500, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCopyTarget, 10503, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCopyTargetCursor, 10504, Misuse, QUVDataSetNilPointerMessage) \
    /* Field and index definition conversions */ \
    X(CheckFieldNotFound, 30031, Misuse, "Field #%d not found") \
    X(NotNullFieldNotFound, 30032, Misuse, "Field #%d not found") \
    X(ConstraintKindUnknown, 30039, Misuse, "Not implemented yet") \
    X(AdvFieldNotFound, 30349, Misuse, "Field '%s' not found") \
    X(InvalidIndexName, 20048, Misuse, "Invalid index name '%s'") \
    X(IndexWithoutFields, 20049, Misuse, "Cannot find index field '%s'") \
    X(IndexFieldNotFound, 20050, Misuse, "Cannot find index field '%s'") \
    /* Table component and table definition operations */ \
    X(NilSetKeyBuffer, 10286, Misuse, QUVDataSetNilPointerMessage) \
    X(NilLastAutoinc, 10288, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetCursorRange, 10296, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSetLinkRanges, 10299, Misuse, QUVDataSetNilPointerMessage) \
    X(NilFindKeyValues, 10311, Misuse, QUVDataSetNilPointerMessage) \
    X(NilSortOrder, 10319, Misuse, QUVDataSetNilPointerMessage) \
    X(NilCompareKeys, 10514, Misuse, QUVDataSetNilPointerMessage) \
    X(AddIndexInTransaction, 20175, Misuse, QUVInTransactionFormat) \
    X(DeleteIndexInTransaction, 20177, Misuse, QUVInTransactionFormat) \
    X(RenameFieldInTransaction, 20179, Misuse, QUVInTransactionFormat) \
    X(RenameTableInTransaction, 20181, Misuse, QUVInTransactionFormat) \
    X(CreateTableInTransaction, 20182, Misuse, QUVInTransactionFormat) \
    X(DeleteTableInTransaction, 20183, Misuse, QUVInTransactionFormat) \
    X(AddIndexNoName, 20046, Misuse, "Invalid index name '%s'") \
    X(AddIndexNoFields, 20047, Misuse, "Cannot find index field '%s'") \
    X(AddIndexTableLocked, 20228, Locked, "Cannot access table '%s' in exclusive mode. Probably the table is open by another user") \
    X(FieldNameMissing, 30499, Misuse, "Missing field name. FieldNo=%d, table '%s'") \
    X(FieldSizeInvalid, 30453, Misuse, "Cannot create table '%s' with field: %s %s(%d)") \
    X(BlobCompressionMode, 20257, Misuse, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table '%s'") \
    /* Creating a table never replaces one of that name. */ \
    X(CreateTableExists, 20410, Misuse, "Cannot create table '%s'. Table already exists") \
    /* A default value that only the expression services can judge, asked while none are registered. */ \
    X(DefaultWithoutExpressions, 20411, Misuse, "Cannot create table '%s'. The default value of field '%s' cannot be checked without the expression services") \
    /* Relational algebra */ \
    X(OpenLeafTable, 10303, Misuse, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s") \
    X(OperatorFieldNotFound, 10305, Misuse, "Cannot find field %s") \
    X(SourceNameFieldNo, 10306, Misuse, QUVInvalidFieldNumberFormat) \
    X(ValueFieldNo, 10307, Misuse, QUVInvalidFieldNumberFormat) \
    X(OperatorNoResultTable, 10308, Misuse, "Nil pointer occured") \
    X(InvalidFieldLink, 10309, Misuse, "Invalid field link: table name = %s, FieldNo = %d") \
    X(ReadHiddenField, 10310, Misuse, QUVHiddenFieldFormat) \
    X(SelectedHiddenField, 10312, Misuse, QUVHiddenFieldFormat) \
    X(JoinKeyCompare, 10328, Misuse, QUVCannotCompareFormat) \
    X(JoinListLength, 10330, Misuse, QUVListLengthFormat) \
    X(JoinLeftField, 10331, Misuse, QUVJoinFieldFormat) \
    X(JoinRightField, 10332, Misuse, QUVJoinFieldFormat) \
    X(JoinKeyCount, 10332, Misuse, QUVListLengthFormat) \
    X(JoinSameTable, 10334, Misuse, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.") \
    X(UnionCompare, 10335, Misuse, QUVCannotCompareFormat) \
    X(UnionKind, 10336, Misuse, "Invalid union type = %d") \
    X(UnionCorrespondingEmpty, 10337, Misuse, QUVEmptyFieldListFormat) \
    X(UnionColumnCount, 10338, Misuse, QUVListLengthFormat) \
    X(UnionNoPairs, 10339, Misuse, QUVEmptyFieldListFormat) \
    X(GroupCompare, 10340, Misuse, QUVCannotCompareFormat) \
    X(GroupSelectField, 10341, Misuse, "Cannot find field %s in table %s") \
    X(NotGroupField, 10342, Misuse, "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'") \
    X(DataTypeFieldNo, 10376, Misuse, QUVInvalidFieldNumberFormat) \
    X(PrecisionFieldNo, 10377, Misuse, QUVInvalidFieldNumberFormat) \
    X(SizeFieldNo, 10378, Misuse, QUVInvalidFieldNumberFormat) \
    X(AmbiguousFirstOperand, 10404, Misuse, "Ambiguous field reference to '%s'") \
    X(AmbiguousSecondOperand, 10405, Misuse, "Ambiguous field reference to '%s'") \
    X(OrderByFieldNo, 20243, Misuse, "Invalid field number in ORDER BY clause: %d") \
    X(GroupByField, 20245, Misuse, "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d") \
    X(NotGroupExpression, 20269, Misuse, "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly expression is not aggregate, but it uses fields not included into group fields") \
    X(FieldNotInOperator, 30197, Misuse, "Field '%s' not found") \
    X(LeafTableReference, 30327, Misuse, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s") \
    /* A row the result table refused for another reason than its unique index. */ \
    X(ResultRowRefused, 30530, Misuse, "Cannot store a row in table %s: %s") \
    /* A row limit with an ORDER BY the operator's input cannot be sorted by. */ \
    X(RowLimitOrder, 30531, Misuse, "Cannot sort the input of a row limit by column %s") \
    /* A set operation other than UNION ALL whose paired columns are all of types that cannot be ordered (BLOB, MEMO and the like). */ \
    X(UnionNotComparable, 30532, Misuse, "Cannot compare the rows of a set operation: column %s and the others cannot be ordered") \
    /* The processor choosing a statement. */ \
    X(ScriptBlank, 30145, Misuse, "Blank SQL command") \
    X(CommandBlank, 30146, Misuse, "Blank SQL command") \
    X(CreateObjectKeyword, 30147, Misuse, QUVObjectKeywordFormat) \
    X(CreateAtEnd, 30148, Misuse, QUVUnexpectedEndFormat) \
    X(DropObjectKeyword, 30149, Misuse, QUVObjectKeywordFormat) \
    X(DropAtEnd, 30150, Misuse, QUVUnexpectedEndFormat) \
    X(AlterObjectKeyword, 30151, Misuse, QUVObjectKeywordFormat) \
    X(AlterAtEnd, 30152, Misuse, QUVUnexpectedEndFormat) \
    X(RenameAtEnd, 30353, Misuse, QUVUnexpectedEndFormat) \
    X(StatementKeyword, 30153, Misuse, QUVSQLTokenExpectedFormat) \
    X(StatementToken, 30154, Misuse, QUVSQLTokenExpectedFormat) \
    X(EndOfCommandExpected, 20260, Misuse, "End of SQL command expected, but '%s' found at line %d, column %d") \
    /* A text of more than one statement where one is allowed. */ \
    X(SingleStatement, 30551, Misuse, "Only one SQL statement is allowed, but the text holds %d") \
    /* The command base. */ \
    X(CommandAtEnd, 30161, Misuse, QUVUnexpectedEndFormat) \
    X(TableNameExpected, 30230, Misuse, QUVTableNameExpectedFormat) \
    X(TableNameAfterMemory, 30231, Misuse, QUVTableNameExpectedFormat) \
    X(TablePasswordExpected, 30238, Misuse, QUVPasswordExpectedFormat) \
    X(AliasExpected, 30177, Misuse, QUVPseudonymExpectedFormat) \
    X(NameListToken, 10406, Misuse, QUVUnexpectedTokenFormat) \
    X(NameListLater, 10407, Misuse, QUVFieldExpressionFormat) \
    X(NameListFirst, 10408, Misuse, QUVFieldExpressionFormat) \
    X(FieldListNotColumn, 10409, Misuse, QUVFieldExpressionFormat) \
    X(FieldListToken, 10410, Misuse, QUVUnexpectedTokenFormat) \
    X(AssignNoValue, 30359, Misuse, "Value is Null") \
    /* A database file named in SQL text (or in a parameter standing for a */ \
    /* table name) while the query does not allow database files. */ \
    X(DatabaseFileRefused, 30550, Misuse, "Cannot open database file '%s' named in SQL text: database files are not allowed for this query") \
    /* Cursor statements. */ \
    X(OrderByAfterDot, 30186, Misuse, QUVUnexpectedTokenFormat) \
    X(OrderByColumn, 30187, Misuse, QUVFieldNameExpectedFormat) \
    X(OrderByNoBy, 30188, Misuse, QUVTokenExpectedFormat) \
    X(OrderByAfterComma, 30189, Misuse, QUVUnexpectedTokenFormat) \
    X(OrderByNotFound, 30195, Misuse, "Column '%s' from ORDER BY clause not found") \
    X(StatementTablesLocked, 20225, Locked, "Table is locked") \
    X(StatementRelockFailed, 20226, Misuse, "Cannot unlock table") \
    X(StatementUnlockFailed, 20227, Misuse, "Cannot unlock table") \
    X(IntoCopy, 10403, Misuse, "Error importing table. Cannot copy data due to error: %s\r\n") \
    /* FROM items and joins. */ \
    X(UsingNoParenthesis, 30167, Misuse, QUVTokenExpectedFormat) \
    X(CrossToken, 30168, Misuse, QUVUnexpectedTokenFormat) \
    X(NaturalToken, 30169, Misuse, QUVUnexpectedTokenFormat) \
    X(InnerToken, 30170, Misuse, QUVUnexpectedTokenFormat) \
    X(LeftToken, 30171, Misuse, QUVUnexpectedTokenFormat) \
    X(RightToken, 30172, Misuse, QUVUnexpectedTokenFormat) \
    X(FullToken, 30173, Misuse, QUVUnexpectedTokenFormat) \
    X(OuterToken, 30174, Misuse, QUVUnexpectedTokenFormat) \
    X(JoinExpected, 30175, Misuse, QUVTokenExpectedFormat) \
    X(JoinTableExpected, 30176, Misuse, QUVTableNameExpectedFormat) \
    X(ReferencePassword, 30178, Misuse, QUVPasswordExpectedFormat) \
    X(ParenthesisedReference, 30179, Misuse, QUVFieldNameExpectedFormat) \
    /* SELECT. */ \
    X(SelectBlank, 30155, Misuse, "Blank SQL command") \
    X(SelectExpected, 30156, Misuse, QUVSQLTokenExpectedFormat) \
    X(TopCount, 30158, Misuse, QUVIntegerExpectedFormat) \
    X(TopFirstRow, 30159, Misuse, QUVIntegerExpectedFormat) \
    X(SelectItem, 30160, Misuse, "Expression expected, but '%s' found at line %d, column %d") \
    X(SelectAlias, 30162, Misuse, QUVPseudonymExpectedFormat) \
    X(IntoTable, 30165, Misuse, QUVTableNameExpectedFormat) \
    X(IntoTableAfterDot, 30166, Misuse, QUVTableNameExpectedFormat) \
    X(FromStart, 30180, Misuse, QUVTableNameExpectedFormat) \
    X(FromAfterComma, 30181, Misuse, QUVTableNameExpectedFormat) \
    X(FromLaterItem, 30182, Misuse, QUVTableNameExpectedFormat) \
    X(FromFirstItem, 30183, Misuse, QUVTableNameExpectedFormat) \
    X(FromExpected, 30184, Misuse, QUVTokenExpectedFormat) \
    X(GroupNoBy, 30185, Misuse, QUVTokenExpectedFormat) \
    X(HavingUnplaced, 20244, Misuse, "Having condition is not applicable") \
    X(WhereUnplaced, 30144, Misuse, "Search condition is not applicable") \
    X(OnUnplaced, 20270, Misuse, "ON condition for JOIN is not applicable") \
    /* Set operations. */ \
    X(CorrespondingNoParenthesis, 30193, Misuse, QUVTokenExpectedFormat) \
    X(SetOperandExpected, 30194, Misuse, QUVTokenExpectedFormat) \
    X(UnionInto, 20272, Misuse, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead") \
    /* Subqueries. */ \
    X(SubqueryFieldCount, 20246, Misuse, "Subquery must have only one result field, but subquery's FieldCount=%d") \
    X(SubqueryManyRows, 20247, Misuse, "Subquery must have only one row") \
    X(SubqueryNoRow, 20249, Misuse, "Subquery must have one row, but it contains 0 rows") \
    /* The query component. */ \
    X(QueryNoSQL, 20034, Misuse, QUVNoSQLStatementMessage) \
    X(QueryShortSQL, 30142, Misuse, QUVNoSQLStatementMessage) \
    X(QueryPrepareOpen, 30141, Misuse, "Cannot perform this operation on an open dataset") \
    /* INSERT. */ \
    X(InsertBlank, 30204, Misuse, QUVBlankCommandMessage) \
    X(InsertAtEnd, 30205, Misuse, QUVUnexpectedEndFormat) \
    X(InsertInto, 30206, Misuse, QUVTokenExpectedFormat) \
    X(InsertTable, 30207, Misuse, QUVTableNameExpectedFormat) \
    X(InsertTableAfterMemory, 30208, Misuse, QUVTableNameExpectedFormat) \
    X(InsertEndAfterTable, 30209, Misuse, QUVUnexpectedEndFormat) \
    X(InsertPassword, 30210, Misuse, QUVPasswordExpectedFormat) \
    X(InsertEndAfterPassword, 30211, Misuse, QUVUnexpectedEndFormat) \
    X(InsertColumnPunctuation, 30212, Misuse, QUVCloseOrCommaFormat) \
    X(InsertEndAfterColumns, 30213, Misuse, QUVUnexpectedEndFormat) \
    X(InsertValuesParenthesis, 30214, Misuse, QUVOpenParenthesisFormat) \
    X(InsertEndInRow, 30203, Misuse, QUVUnexpectedEndFormat) \
    X(InsertTableAfterDot, 30493, Misuse, QUVTableNameExpectedFormat) \
    X(InsertColumnName, 2156, Misuse, QUVFieldNameExpectedFormat) \
    X(InsertValue, 30357, Misuse, QUVParameterParseFormat) \
    X(InsertSelectParenthesis, 20256, Misuse, "Missing symbol ')' at line %d, column %d") \
    X(InsertValueCount, 20259, Misuse, "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line %d, column %d") \
    X(InsertNoValue, 30356, Misuse, "Parameter Value undefined (FieldName='%s', Type='%s')") \
    X(InsertTableLocked, 20224, Locked, QUVStatementTableLockedMessage) \
    /* A row of more values than the table has fields, or than the column list names. */ \
    X(InsertTooManyValues, 30552, Misuse, "Cannot insert a row of %d values into table '%s': %d fields to write") \
    /* UPDATE and DELETE. */ \
    X(UpdateBlank, 30216, Misuse, QUVBlankCommandMessage) \
    X(UpdateTable, 30217, Misuse, QUVTableNameExpectedFormat) \
    X(UpdateSet, 30220, Misuse, QUVTokenExpectedFormat) \
    X(UpdateEquals, 30221, Misuse, QUVTokenExpectedFormat) \
    X(UpdateComma, 30222, Misuse, QUVTokenExpectedFormat) \
    X(UpdateEndAfterComma, 30223, Misuse, QUVUnexpectedEndFormat) \
    X(UpdateRowClose, 30494, Misuse, QUVTokenExpectedFormat) \
    X(UpdateRowEquals, 30495, Misuse, QUVTokenExpectedFormat) \
    X(DeleteAtEnd, 30224, Misuse, QUVUnexpectedEndFormat) \
    X(UpdateTableLocked, 20223, Locked, QUVStatementTableLockedMessage) \
    /* The rows of an UPDATE or DELETE were not found in the table itself. */ \
    X(ModifyNotLive, 30553, Misuse, "Cannot change the rows of table '%s' through its query") \
    /* Column definitions and CREATE TABLE. */ \
    X(ColumnListParenthesis, 30226, Misuse, QUVTokenExpectedFormat) \
    X(ColumnName, 30227, Misuse, QUVFieldNameExpectedFormat) \
    X(ColumnType, 30228, Misuse, "Field type expected, but '%s' found at line %d, column %d") \
    X(ColumnOption, 30229, Misuse, QUVCloseOrCommaFormat) \
    X(ColumnUnknownType, 30232, Misuse, "Unknown field type '%s' at line %d, column %d") \
    X(ColumnSizeParenthesis, 30233, Misuse, QUVOpenParenthesisFormat) \
    X(ColumnSize, 30235, Misuse, "Decimal constant expected, but '%s' found at line %d, column %d") \
    X(ColumnSizeClose, 30236, Misuse, QUVCloseOrCommaFormat) \
    X(ColumnNotNull, 30237, Misuse, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d") \
    X(ColumnNotNullReserved, 2011, Misuse, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d") \
    X(TableUnexpectedToken, 30246, Misuse, QUVUnexpectedTokenFormat) \
    X(CreateTableStatementExists, 30247, Misuse, "Cannot create table. Table '%s' already exists") \
    X(CreateTableFailed, 30248, Misuse, "Error creating table: '%s'") \
    X(CreateTableBlank, 30249, Misuse, QUVBlankCommandMessage) \
    X(KeyIndexKeyword, 30267, Misuse, QUVIndexKeywordFormat) \
    X(KeyIndexWord, 30268, Misuse, QUVIndexKeywordFormat) \
    X(KeyIndexName, 30269, Misuse, QUVIndexNameFormat) \
    X(IndexColumnName, 30274, Misuse, QUVFieldNameExpectedFormat) \
    X(AutoincAtEnd, 30290, Misuse, QUVUnexpectedEndFormat) \
    X(IntegerRange, 30291, Misuse, QUVIntegerExpectedFormat) \
    X(IntegerExpected, 30292, Misuse, QUVIntegerExpectedFormat) \
    X(AutoincToken, 30294, Misuse, QUVUnexpectedTokenFormat) \
    X(AutoincType, 30295, Misuse, "Unsupported Autoinc DataType (%s) found at line %d, column %d") \
    X(DefaultValue, 30297, Misuse, QUVParameterParseFormat) \
    X(DefaultTwice, 30299, Misuse, "default value for column '%s' declared twice") \
    X(IndexColumnsAtEnd, 30333, Misuse, QUVUnexpectedEndFormat) \
    X(CreateIfNot, 30486, Misuse, QUVTokenExpectedFormat) \
    X(CreateIfExists, 30487, Misuse, QUVTokenExpectedFormat) \
    X(ColumnIfNot, 30488, Misuse, QUVTokenExpectedFormat) \
    X(ColumnIfExists, 30489, Misuse, QUVTokenExpectedFormat) \
    /* ALTER, DROP, TRUNCATE and RENAME TABLE. */ \
    X(DropTableFailed, 30250, Misuse, "Error dropping table: '%s'") \
    X(DropTableBlank, 30251, Misuse, QUVBlankCommandMessage) \
    X(AlterActionReserved, 30252, Misuse, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d") \
    X(AlterAction, 30253, Misuse, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d") \
    X(AlterModifyMissing, 30259, Misuse, "Field '%s' not found") \
    X(AlterBlank, 30261, Misuse, QUVBlankCommandMessage) \
    X(AlterFailed, 30265, Misuse, "Error altering table: '%s'") \
    X(RestructureFailed, 30347, Misuse, "Restructure table error: '%s'") \
    X(AlterFieldExists, 30351, Misuse, "Field by name '%s' already exists") \
    X(AlterRenameTo, 30352, Misuse, QUVTokenExpectedFormat) \
    X(RenameTableBlank, 30354, Misuse, QUVBlankCommandMessage) \
    X(RenameTableTo, 30355, Misuse, QUVTokenExpectedFormat) \
    X(DropIfExists, 30485, Misuse, QUVTokenExpectedFormat) \
    X(TruncateBlank, 30490, Misuse, QUVBlankCommandMessage) \
    X(TruncateFailed, 30491, Misuse, "Error truncating table: '%s'") \
    /* CREATE INDEX, DROP INDEX and transactions. */ \
    X(CreateIndexBlank, 30266, Misuse, QUVBlankCommandMessage) \
    X(CreateIndexOnKeyword, 30270, Misuse, "'ON' keyword expected, but '%s' found at line %d, column %d") \
    X(CreateIndexOn, 30271, Misuse, "'ON' keyword expected, but '%s' found at line %d, column %d") \
    X(CreateIndexParenthesis, 30273, Misuse, QUVOpenParenthesisFormat) \
    X(CreateIndexPassword, 30275, Misuse, QUVPasswordExpectedFormat) \
    X(CreateIndexAfterPassword, 30276, Misuse, QUVCloseOrCommaFormat) \
    X(CreateIndexAtEnd, 30277, Misuse, QUVUnexpectedEndFormat) \
    X(DropIndexAtEnd, 30278, Misuse, QUVUnexpectedEndFormat) \
    X(DropIndexAfterDot, 30281, Misuse, QUVUnexpectedEndFormat) \
    X(DropIndexPassword, 30282, Misuse, QUVPasswordExpectedFormat) \
    X(DropIndexTable, 30498, Misuse, QUVTableNameExpectedFormat) \
    X(StartBlank, 30457, Misuse, QUVBlankCommandMessage) \
    X(StartKeyword, 30458, Misuse, QUVTokenExpectedFormat) \
    X(StartAtEnd, 30459, Misuse, QUVUnexpectedEndFormat) \
    X(StartTransaction, 30460, Misuse, QUVTokenExpectedFormat) \
    X(CommitBlank, 30461, Misuse, QUVBlankCommandMessage) \
    X(CommitKeyword, 30462, Misuse, QUVTokenExpectedFormat) \
    X(RollbackBlank, 30463, Misuse, QUVBlankCommandMessage) \
    X(RollbackKeyword, 30464, Misuse, QUVTokenExpectedFormat) \
    /* A transaction statement of a query that holds no database component. */ \
    X(StatementNoDatabase, 30554, Misuse, "The query has no database to run the statement on") \
    /* Table copy, import and restructure; database compaction and repair */ \
    X(CopyFieldObjectMissing, 20297, Misuse, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.") \
    X(CopyTargetExists, 30448, Misuse, QUVTableExistsFormat) \
    X(CopyTargetExistsInMemory, 10515, Misuse, QUVTableExistsFormat) \
    X(CopyCreateTable, 30450, Misuse, "Create table '%s.%s' error: '%s'") \
    X(CopyIntoItself, 30447, Misuse, "Cannot copy table '%s.%s' into it self") \
    X(RestructureInTransaction, 20180, Misuse, QUVInTransactionFormat) \
    X(RebuildCreateDatabase, 30449, Misuse, "Create database error: '%s'") \
    X(RebuildCopyTable, 20199, Misuse, "Problem occured while copying table '%s': '%s'") \
    X(RebuildFailed, 30456, Misuse, "Operation %s failed: %s") \
    /* The rebuilt file could not be made, checked or put in the database file's */ \
    /* place; the database file is as it was. */ \
    X(RebuildTarget, 30590, Misuse, "Cannot create a new database file beside '%s': %s") \
    X(RebuildVerify, 30591, Misuse, "The rebuilt database file '%s' cannot be opened: %s") \
    X(RebuildReplace, 30592, Misuse, "Cannot replace database file '%s': %s") \
    X(RebuildBackup, 30593, Misuse, "Cannot keep database file '%s' as a backup: %s") \
    /* Refused before anything was done: a new file could not keep the owner of */ \
    /* the database file, who could then no longer open it. */ \
    X(RebuildOwner, 30594, Misuse, "Cannot replace database file '%s': its owner (user %s) could not open the new file") \
    /* Refused before anything was done: a new file could not keep the group of */ \
    /* the database file, whose members could then no longer open it. */ \
    X(RebuildGroup, 30595, Misuse, "Cannot replace database file '%s': the members of its group (group %s) could not open the new file") \
    /* A table of the name of the mark of pending work that the engine did not make. */ \
    X(PendingWorkTable, 30611, Misuse, "Cannot mark work in database '%s': its table '%s' is not the engine's own") \

// clang-format on

#define QUV_SQL_ERROR_CONSTANT(name, code, kind, text) \
    inline constexpr TQUVSQLError QUVErr##name{code, TQUVErrorKind::kind, text};

// Codes that stand in two rows of the table, each raised where the engine
// has always raised it: 10332 for a right-hand join field that matches no
// link and for join key lists of unequal length.
inline constexpr std::int32_t QUVSQLRepeatedCodes[] = {10332};
// Codes that rows of the storage layer's table raise too, each with the
// same kind there: 20007 (the same text: the engine is not started, asked
// by the components here and by the engine services there); 10115 and
// 10118, which the BLOB streams of the cursor raise for a second writing
// stream and a field number out of range, and the storage layer for a write
// to a read-only stream and a missing BLOB block.
// 20034 stands for an empty SQL text of a query here and for a broken index
// link (damaged data) there: the one code of two unrelated failures, each
// with its own kind.
inline constexpr std::int32_t QUVSQLSharedCodes[] = {20007, 10115, 10118, 20034};
inline constexpr std::int32_t QUVSQLSharedCodesOfOtherKind[] = {20034};
// Two statement errors carry four-digit codes outside the engine's three
// ranges, as the system numbers them.
inline constexpr std::int32_t QUVSQLCodesOutsideRanges[] = {2011, 2156};

QUV_DEFINE_ERRORS_WITH(QUV_SQL_ERROR_CONSTANT, QUV_SQL_ERRORS, QUVSQLErrors,
                       std::span<const std::int32_t>(QUVSQLRepeatedCodes))

// A parenthesised condition must end at its own ")": the lexer's error.
inline constexpr const TQUVSQLError& QUVErrConditionMissingParenthesis = QUVErrMissingClosingParenthesis;

// The codes of a BLOB value copied between fields, for the stream routines
// that take a code.
inline constexpr std::int32_t QUVBlobCopyReadCode = QUVErrBlobCopyRead.Code;
inline constexpr std::int32_t QUVBlobCopyWriteCode = QUVErrBlobCopyWrite.Code;
