// The native errors the SQL layer raises: every code with its message format,
// side by side. Raise sites name the error, never the bare number. Messages
// of SQL and expression errors end with the line and column of the token
// that made the error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "Format.h"

struct TQUVSQLError {
    std::int32_t Code;
    std::string_view Format;
};

// Raises EQUVException with the error's code and its format filled from
// `args` (the plain message when there are none).
[[noreturn]] void QUVRaiseSQLError(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args = {});

// The message of "Token 'x' expected, but 'y' found at line l, column c".
inline constexpr std::string_view QUVTokenExpectedFormat = "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVUnknownOperatorFormat = "Unknown operator: '%s'";

// ---- Lexer and parameters ---------------------------------------------------
inline constexpr TQUVSQLError QUVErrMissingClosingParenthesis{30059, "Missing symbol ')' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrUnexpectedClosingParenthesis{30060,
                                                                 "Unexpected symbol ')' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrUnterminatedString{30061, "Unterminated string at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrInvalidNumericSymbol{30062, "Invalid numeric symbol '%s' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrParameterNotFound{30358, "Value for parameter '%s' not found"};

// ---- Expression objects -----------------------------------------------------
inline constexpr TQUVSQLError QUVErrEmptyExpressionValue{30110, "Value is Null"};
inline constexpr TQUVSQLError QUVErrLocateCountMismatch{
    30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)"};
inline constexpr TQUVSQLError QUVErrNodeIsNotField{30198, "Node is not field"};
inline constexpr TQUVSQLError QUVErrNoCommonType{30283, "Cannot determine expression type"};

// ---- Nodes ------------------------------------------------------------------
inline constexpr TQUVSQLError QUVErrFieldNotInCursor{30115, "Field '%s' not found"};
inline constexpr TQUVSQLError QUVErrFieldNotBound{30196, "Dataset and AO not assigned"};
inline constexpr TQUVSQLError QUVErrBindWithoutCursor{30202, "Value is Null"};
inline constexpr TQUVSQLError QUVErrFieldTypeUnknown{30284, "Cannot determine expression type"};
inline constexpr TQUVSQLError QUVErrBooleanUnknownOperator{30116, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrComparisonUnknownOperator{30117, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrLikeNotString{30120, "Not string argument in function '%s'"};
inline constexpr TQUVSQLError QUVErrArithmeticUnknownOperator{30121, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrStringUnknownOperator{30131, QUVUnknownOperatorFormat};

// ---- Engine services ----------------------------------------------------------
// A local cursor asked for before the engine context has given its maker.
inline constexpr TQUVSQLError QUVErrNoCursorFactory{30520, "Nil pointer occured"};

// ---- Index search conditions ------------------------------------------------
inline constexpr TQUVSQLError QUVErrScanFieldNotBound{20054, "Pointer is nil"};
inline constexpr TQUVSQLError QUVErrScanOperandMissing{20055, "Pointer is nil"};
inline constexpr TQUVSQLError QUVErrScanIndexWithoutColumns{20057, "Invalid index for search"};
inline constexpr TQUVSQLError QUVErrScanNullTestNotBound{20254, "Pointer is nil"};
inline constexpr TQUVSQLError QUVErrScanNullTestIndexWithoutColumns{20255, "Invalid index for search"};

// ---- Aggregates ---------------------------------------------------------------
inline constexpr TQUVSQLError QUVErrSumNotNumeric{30132, "Not numeric argument in numeric operator '%s'"};
inline constexpr TQUVSQLError QUVErrAvgNotNumeric{30133, "Not numeric argument in numeric operator '%s'"};
inline constexpr TQUVSQLError QUVErrAggregateUnknownOperator{30134, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrAggregateOpeningParenthesis{30074, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrAggregateArgument{
    30102, "Argument expected for function '%s' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrAggregateClosingParenthesis{30075, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCountAllClosingParenthesis{30073, QUVTokenExpectedFormat};

// ---- Expression parser ------------------------------------------------------
inline constexpr TQUVSQLError QUVErrConditionAtEnd{30118, "Unexpected end of SQL command found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrBooleanExpected{
    30066, "Boolean expression expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrBooleanExpectedAfterAnd{
    30069, "Boolean expression expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrBooleanExpectedAfterOr{
    30070, "Boolean expression expected, but '%s' found at line %d, column %d"};
// A parenthesised condition must end at its own ")".
inline constexpr TQUVSQLError QUVErrConditionMissingParenthesis{30059, "Missing symbol ')' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrValueAtEnd{30136, "Unexpected end of SQL command found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrRowValueAtEnd{30497, "Unexpected end of SQL command found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrBlankCommand{30119, "Blank SQL command"};
inline constexpr TQUVSQLError QUVErrTruthValueExpected{30067, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrEscapeLength{
    20294, "Invalid escape character length (should be a single character) at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrExistsMissingParenthesis{30492, "Missing symbol ')' at line %d, column %d"};
// Texts also come from files (default values): nesting deep enough to
// exhaust the stack is refused.
inline constexpr TQUVSQLError QUVErrExpressionTooDeep{
    30507, "Expression nested too deeply (more than %d levels) at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrDateLiteralNotString{
    20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrDateLiteralForm{20284, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrTimeLiteralNotString{
    20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrTimeLiteralForm{20286, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrTimestampLiteralNotString{
    20287, "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"%s\" at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrTimestampLiteralForm{20288, QUVTokenExpectedFormat};

// ---- Sessions, connections and database components --------------------------
inline constexpr TQUVSQLError QUVErrInvalidSessionName{20002, "Invalid session name '%s'"};
inline constexpr TQUVSQLError QUVErrEngineNotStarted{20007, "Database Engine is not initialized"};
inline constexpr TQUVSQLError QUVErrDatabaseAlreadyOpen{20092, "Cannot create database. Database is already open"};
inline constexpr TQUVSQLError QUVErrNotInTransaction{20229, "Database is not in transaction. Cannot perform operation"};
// The automatic repair or conversion at open failed; the argument is the
// support address.
inline constexpr TQUVSQLError QUVErrDatabaseConversion{
    20238, "Cannot convert database to the new format. Please contact %s with this issue"};
inline constexpr TQUVSQLError QUVErrDatabasePasswordInvalid{20298, "Database password is invalid."};
// No repair is registered with the engine context.
inline constexpr TQUVSQLError QUVErrRepairUnavailable{20400, "Cannot repair database file '%s'. Repair is not available"};
// A connection asked for its database while attached to none.
inline constexpr TQUVSQLError QUVErrConnectionNotAttached{20401, "Nil pointer occured"};

// ---- Local cursor ---------------------------------------------------------------
inline constexpr TQUVSQLError QUVErrDeleteTableNotFound{20132, "Table '%s' not found"};
inline constexpr TQUVSQLError QUVErrEmptyTableNotFound{20133, "Table '%s' not found"};
inline constexpr TQUVSQLError QUVErrRenameTableNotFound{20134, "Table '%s' not found"};
inline constexpr TQUVSQLError QUVErrRenameTableExists{30451, "Table %s already exists"};
inline constexpr TQUVSQLError QUVErrRenameTableIntoItself{30452, "Cannot rename table '%s' into itself"};
inline constexpr TQUVSQLError QUVErrOpenTableNotFound{10028, "Table not found, table name = %s"};
inline constexpr TQUVSQLError QUVErrIndexExists{20022, "Cannot create index '%s'. Index already exists"};
inline constexpr TQUVSQLError QUVErrIndexNotFound{20021, "Cannot delete index '%s'. Index not found"};
inline constexpr TQUVSQLError QUVErrCopySourceField{10501, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TQUVSQLError QUVErrCopyTargetField{10502, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TQUVSQLError QUVErrLockTableDataUnbound{10260, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrUnlockTableDataUnbound{10261, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrLockTableUnbound{20221, "Pointer is nil"};
inline constexpr TQUVSQLError QUVErrUnlockTableUnbound{20222, "Pointer is nil"};
// Operations on the open table asked of a cursor that is not open.
inline constexpr TQUVSQLError QUVErrCursorNotOpen{20405, "Nil pointer occured"};
// A cursor whose connection is attached to no database.
inline constexpr TQUVSQLError QUVErrCursorWithoutDatabase{20404, "Nil pointer occured"};
// An update posted without the record as it was when the edit began.
inline constexpr TQUVSQLError QUVErrUpdateWithoutOldRecord{20403, "Nil pointer occured"};

// ---- BLOB streams ---------------------------------------------------------------
inline constexpr TQUVSQLError QUVErrOpenBlobField{10110, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TQUVSQLError QUVErrOpenBlobUnbound{10113, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrBlobAlreadyOpen{10115, "BLOB field already opened. FieldNo = %d, FieldName = %s"};
inline constexpr TQUVSQLError QUVErrCloseBlobField{10118, "Invalid field number - FieldNo = %d, FieldCount = %d"};
inline constexpr TQUVSQLError QUVErrCloseBlobUnbound{10119, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrCloseBlobNilStream{10120, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrFreeBlobNilStream{10121, "Nil pointer occured"};
// The read lock of a BLOB value stayed refused: the value is neither read
// as empty nor written past.
inline constexpr TQUVSQLError QUVErrBlobTableLocked{20402, "Table is locked"};
// A BLOB value copied between fields could not be read or written whole
// (the stream routines' own messages).
inline constexpr std::int32_t QUVBlobCopyReadCode = 20407;
inline constexpr std::int32_t QUVBlobCopyWriteCode = 20408;
inline constexpr TQUVSQLError QUVErrBlobDataSetReadOnly{10106, "Dataset is in read only mode"};
// A dataset stream over a field of a dataset that is not the engine's.
inline constexpr TQUVSQLError QUVErrBlobStreamDataSet{20406, "Nil pointer occured"};

// The address the conversion error names.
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
inline constexpr const char* SQUVAnnounceConversion =
    "Database file you are opening is of old format. It will be converted to the current Quvarion Database "
    "format now. It is recommended to make a backup of the database before continuing.";
// ---- Functions: evaluation ----------------------------------------------------
inline constexpr TQUVSQLError QUVErrDateUnknownOperator{30130, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrDateTypeUnknownOperator{30287, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrSystemUnknownOperator{30338, QUVUnknownOperatorFormat};
inline constexpr TQUVSQLError QUVErrAutoincFieldNotFound{30337, "Field '%s' not found"};
inline constexpr TQUVSQLError QUVErrCastSizeUnsupportedType{30466, "Unsupported data type '%s'"};
inline constexpr TQUVSQLError QUVErrAmPmExpected{30129, "AM/PM word expected, but '%s' found"};

// ---- Functions: parsing ---------------------------------------------------------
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

inline constexpr TQUVSQLError QUVErrCastBadType{30077, "Cannot convert an expression to specified type: '%s'"};
inline constexpr TQUVSQLError QUVErrCastSizeNoParenthesis{30465, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCastNoParenthesis{30076, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrPosNoOpening{30078, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrPosNoFirstArgument{30079, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrPosNoSeparator{30080, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrPosNoSecondArgument{30081, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrPosNoClosing{30082, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrExtractNoOpening{20277, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrExtractPartNotKeyword{20278, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrExtractPartUnknown{20279, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrExtractNoFrom{20280, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrExtractNoArgument{20281, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrExtractNoClosing{20282, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrLengthNoOpening{30083, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrLengthNoArgument{30085, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrLengthNoClosing{30084, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrAutoincNoOpening{30086, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrAutoincNoComma{30334, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrAutoincNoClosing{30089, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrMathNoOpening{20261, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrMathNoArgument{20262, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrMathNoClosing{20263, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrPowerNoOpening{20264, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrPowerNoBase{20265, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrPowerNoComma{20267, "comma (\",\") expected but not found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrPowerNoExponent{20268, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrPowerNoClosing{20266, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrRoundNoOpening{30502, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrRoundNoValue{30503, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrRoundNoDigits{30504, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrRoundNoMode{30505, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrRoundNoClosing{30506, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrCaseFunctionNoOpening{30090, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseFunctionNoClosing{30091, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseFunctionNoArgument{30092, QUVStringArgumentExpectedFormat};

inline constexpr TQUVSQLError QUVErrToStringNoOpening{30093, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrToStringNoArgument{30094, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrToStringNoSeparator{30095, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrToStringNoFormat{30096, QUVDateFormatExpectedFormat};
inline constexpr TQUVSQLError QUVErrToStringNoClosing{30097, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrSubstringNoOpening{30098, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSubstringNoString{30099, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrSubstringNoSeparator{30100, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSubstringNoStart{30101, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrSubstringNoCountSeparator{30103, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSubstringNoClosing{30104, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrToDateNoOpening{30105, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrToDateNoArgument{30107, QUVArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrToDateNoComma{30108, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrToDateNoFormat{30109, QUVDateFormatExpectedFormat};
inline constexpr TQUVSQLError QUVErrToDateNoClosing{30106, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrCoalesceNoOpening{20275, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCoalesceNoArguments{20276, "COALESCE arguments are missed at line %d, column %d"};

inline constexpr TQUVSQLError QUVErrCaseNoInput{
    30467, "Input expression for CASE function expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrCaseNoWhen{30468, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseNoWhenValue{30469, QUVCaseWhenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseNoThen{30470, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseNoElseResult{30471, QUVCaseElseExpectedFormat};
inline constexpr TQUVSQLError QUVErrCaseNoEnd{30472, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSearchedCaseNoCondition{
    30474, "Search Condition for CASE function expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrSearchedCaseNoThen{30475, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSearchedCaseNoResult{30476, QUVCaseWhenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSearchedCaseNoElseResult{30477, QUVCaseElseExpectedFormat};
inline constexpr TQUVSQLError QUVErrSearchedCaseNoEnd{30478, QUVTokenExpectedFormat};

inline constexpr TQUVSQLError QUVErrMimeToBinNoOpening{30479, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrMimeToBinNoString{30480, QUVStringArgumentExpectedFormat};
inline constexpr TQUVSQLError QUVErrMimeToBinNoClosing{30481, QUVTokenExpectedFormat};

// ---- Datasets -------------------------------------------------------------------
// Texts of the dataset's state and mode checks.
inline constexpr std::string_view QUVDataSetNotOpenedMessage = "Dataset is not opened";
inline constexpr std::string_view QUVDataSetNotEditingMessage = "Dataset is not in insert or edit mode";
inline constexpr std::string_view QUVDataSetReadOnlyMessage = "Dataset is in read only mode";
inline constexpr std::string_view QUVDataSetNotInEditMessage = "Dataset not in edit or insert mode";
inline constexpr std::string_view QUVDataSetNilPointerMessage = "Nil pointer occured";

inline constexpr TQUVSQLError QUVErrCreateTableHandle{20001, "Error creating table handle"};
inline constexpr TQUVSQLError QUVErrRetrieveRecord{10026, "Cannot retreive record"};
inline constexpr TQUVSQLError QUVErrIndexMapNotFound{10325, "Cannot find index %s"};
inline constexpr TQUVSQLError QUVErrLocateClosed{10271, "Cannot perform LOCATE on a closed dataset"};
inline constexpr TQUVSQLError QUVErrSetFieldDataState{10007, QUVDataSetNotInEditMessage};
inline constexpr TQUVSQLError QUVErrKeyFieldNotInIndex{20019, "Field %s is not in the current index"};
inline constexpr TQUVSQLError QUVErrPostClosed{10029, QUVDataSetNotOpenedMessage};
inline constexpr TQUVSQLError QUVErrPostState{10030, QUVDataSetNotEditingMessage};
inline constexpr TQUVSQLError QUVErrPostReadOnly{10032, QUVDataSetReadOnlyMessage};
inline constexpr TQUVSQLError QUVErrDeleteClosed{10068, QUVDataSetNotOpenedMessage};
inline constexpr TQUVSQLError QUVErrDeleteReadOnly{10069, QUVDataSetReadOnlyMessage};
inline constexpr TQUVSQLError QUVErrAddRecordClosed{10075, QUVDataSetNotOpenedMessage};
inline constexpr TQUVSQLError QUVErrAddRecordState{10076, QUVDataSetNotEditingMessage};
inline constexpr TQUVSQLError QUVErrAddRecordReadOnly{10077, QUVDataSetReadOnlyMessage};
inline constexpr TQUVSQLError QUVErrBlobReadOnly{10107, QUVDataSetReadOnlyMessage};
inline constexpr TQUVSQLError QUVErrBlobWriteState{10111, QUVDataSetNotInEditMessage};
// A field the row copy finds no field object for (its type has no field class).
inline constexpr TQUVSQLError QUVErrCopyFieldType{10499, "%s"};
// A value beyond what the field's engine type holds.
inline constexpr TQUVSQLError QUVErrFieldValueRange{
    20490, "%s is not a valid value for field '%s'. The allowed range is %s to %s"};

// Operations that need the dataset's cursor (or a buffer) and find none.
inline constexpr TQUVSQLError QUVErrNilBookmarkDataBuffer{10034, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilBookmarkDataTarget{10035, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilBookmarkDataCursor{10036, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGotoBookmark{10037, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGotoBookmarkCursor{10038, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilClearCalcBuffer{10039, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilClearCalcCursor{10040, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGetRecord{10041, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetRecNo{10042, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGetRecNo{10043, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilFirst{10044, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilLast{10045, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetToRecordCursor{10046, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetToRecordBuffer{10047, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilPost{10048, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGetFieldData{10050, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetFieldData{10051, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilAllocRecordBuffer{10052, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilFreeRecordBuffer{10053, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilInitRecord{10054, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGetRecordSize{10055, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilRecordCount{10056, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetBookmarkFlag{10057, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetBookmarkDataCursor{10058, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilBookmarkFlagBuffer{10059, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilBookmarkFlagCursor{10060, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetBookmarkDataBuffer{10061, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCompareBookmarks{10063, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilEdit{10065, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCancel{10066, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilEditBuffer{10067, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilDelete{10070, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilDeleteBuffer{10071, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilAddRecord{10078, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilFieldBlob{10108, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilChangeFilter{10266, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetFiltered{10267, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilFindRecord{10268, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilApplyFilter{10269, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilRemoveFilter{10270, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetOnFilterRecord{10275, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilResetKeyBuffer{10280, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCreateKeyBuffers{10281, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilClearCurrentRange{10287, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetFilterExpression{10300, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilGetFieldVariant{10315, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetFieldVariant{10316, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilProjection{10320, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilScanConditions{10326, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCopyFieldValue{10500, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCopyTarget{10503, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCopyTargetCursor{10504, QUVDataSetNilPointerMessage};

// ---- Field and index definition conversions ----------------------------------------
inline constexpr TQUVSQLError QUVErrCheckFieldNotFound{30031, "Field #%d not found"};
inline constexpr TQUVSQLError QUVErrNotNullFieldNotFound{30032, "Field #%d not found"};
inline constexpr TQUVSQLError QUVErrConstraintKindUnknown{30039, "Not implemented yet"};
inline constexpr TQUVSQLError QUVErrAdvFieldNotFound{30349, "Field '%s' not found"};
inline constexpr TQUVSQLError QUVErrInvalidIndexName{20048, "Invalid index name '%s'"};
inline constexpr TQUVSQLError QUVErrIndexWithoutFields{20049, "Cannot find index field '%s'"};
inline constexpr TQUVSQLError QUVErrIndexFieldNotFound{20050, "Cannot find index field '%s'"};

// ---- Table component and table definition operations -------------------------------
// Misuse of a table component: the dataset framework's database error with
// these texts, raised with the component.
inline constexpr const char* SQUVTableNameMissing = "Missing TableName property";
inline constexpr const char* SQUVIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr const char* SQUVNoIndexActive = "No index currently active";

inline constexpr TQUVSQLError QUVErrNilSetKeyBuffer{10286, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilLastAutoinc{10288, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetCursorRange{10296, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSetLinkRanges{10299, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilFindKeyValues{10311, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilSortOrder{10319, QUVDataSetNilPointerMessage};
inline constexpr TQUVSQLError QUVErrNilCompareKeys{10514, QUVDataSetNilPointerMessage};

// Definition changes inside a transaction; the argument names the operation.
inline constexpr std::string_view QUVInTransactionFormat = "Cannot perform '%s' operation on a database in transaction";
inline constexpr TQUVSQLError QUVErrAddIndexInTransaction{20175, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrDeleteIndexInTransaction{20177, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrRenameFieldInTransaction{20179, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrRenameTableInTransaction{20181, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrCreateTableInTransaction{20182, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrDeleteTableInTransaction{20183, QUVInTransactionFormat};

inline constexpr TQUVSQLError QUVErrAddIndexNoName{20046, "Invalid index name '%s'"};
inline constexpr TQUVSQLError QUVErrAddIndexNoFields{20047, "Cannot find index field '%s'"};
inline constexpr TQUVSQLError QUVErrAddIndexTableLocked{
    20228, "Cannot access table '%s' in exclusive mode. Probably the table is open by another user"};
inline constexpr TQUVSQLError QUVErrFieldNameMissing{30499, "Missing field name. FieldNo=%d, table '%s'"};
inline constexpr TQUVSQLError QUVErrFieldSizeInvalid{30453, "Cannot create table '%s' with field: %s %s(%d)"};
inline constexpr TQUVSQLError QUVErrBlobCompressionMode{
    20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create table '%s'"};
// Creating a table never replaces one of that name.
inline constexpr TQUVSQLError QUVErrCreateTableExists{20410, "Cannot create table '%s'. Table already exists"};
// A default value that only the expression services can judge, asked while
// none are registered.
inline constexpr TQUVSQLError QUVErrDefaultWithoutExpressions{
    20411, "Cannot create table '%s'. The default value of field '%s' cannot be checked without the expression services"};

// ---- Relational algebra -----------------------------------------------------------
inline constexpr std::string_view QUVInvalidFieldNumberFormat = "Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr std::string_view QUVHiddenFieldFormat =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";
inline constexpr std::string_view QUVCannotCompareFormat = "Cannot compare values for fields: %s, %s. Error: %s";
inline constexpr std::string_view QUVListLengthFormat = "Error - different lists length. L1 = %d, L2 = %d";
inline constexpr std::string_view QUVJoinFieldFormat =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
inline constexpr std::string_view QUVEmptyFieldListFormat = "Empty field list, item count = %d";

inline constexpr TQUVSQLError QUVErrOpenLeafTable{10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"};
inline constexpr TQUVSQLError QUVErrOperatorFieldNotFound{10305, "Cannot find field %s"};
inline constexpr TQUVSQLError QUVErrSourceNameFieldNo{10306, QUVInvalidFieldNumberFormat};
inline constexpr TQUVSQLError QUVErrValueFieldNo{10307, QUVInvalidFieldNumberFormat};
inline constexpr TQUVSQLError QUVErrOperatorNoResultTable{10308, "Nil pointer occured"};
inline constexpr TQUVSQLError QUVErrInvalidFieldLink{10309, "Invalid field link: table name = %s, FieldNo = %d"};
inline constexpr TQUVSQLError QUVErrReadHiddenField{10310, QUVHiddenFieldFormat};
inline constexpr TQUVSQLError QUVErrSelectedHiddenField{10312, QUVHiddenFieldFormat};
inline constexpr TQUVSQLError QUVErrJoinKeyCompare{10328, QUVCannotCompareFormat};
inline constexpr TQUVSQLError QUVErrJoinListLength{10330, QUVListLengthFormat};
inline constexpr TQUVSQLError QUVErrJoinLeftField{10331, QUVJoinFieldFormat};
inline constexpr TQUVSQLError QUVErrJoinRightField{10332, QUVJoinFieldFormat};
inline constexpr TQUVSQLError QUVErrJoinKeyCount{10332, QUVListLengthFormat};
inline constexpr TQUVSQLError QUVErrJoinSameTable{
    10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d."};
inline constexpr TQUVSQLError QUVErrUnionCompare{10335, QUVCannotCompareFormat};
inline constexpr TQUVSQLError QUVErrUnionKind{10336, "Invalid union type = %d"};
inline constexpr TQUVSQLError QUVErrUnionCorrespondingEmpty{10337, QUVEmptyFieldListFormat};
inline constexpr TQUVSQLError QUVErrUnionColumnCount{10338, QUVListLengthFormat};
inline constexpr TQUVSQLError QUVErrUnionNoPairs{10339, QUVEmptyFieldListFormat};
inline constexpr TQUVSQLError QUVErrGroupCompare{10340, QUVCannotCompareFormat};
inline constexpr TQUVSQLError QUVErrGroupSelectField{10341, "Cannot find field %s in table %s"};
inline constexpr TQUVSQLError QUVErrNotGroupField{
    10342, "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field "
           "name = '%s'"};
inline constexpr TQUVSQLError QUVErrDataTypeFieldNo{10376, QUVInvalidFieldNumberFormat};
inline constexpr TQUVSQLError QUVErrPrecisionFieldNo{10377, QUVInvalidFieldNumberFormat};
inline constexpr TQUVSQLError QUVErrSizeFieldNo{10378, QUVInvalidFieldNumberFormat};
inline constexpr TQUVSQLError QUVErrAmbiguousFirstOperand{10404, "Ambiguous field reference to '%s'"};
inline constexpr TQUVSQLError QUVErrAmbiguousSecondOperand{10405, "Ambiguous field reference to '%s'"};
inline constexpr TQUVSQLError QUVErrOrderByFieldNo{20243, "Invalid field number in ORDER BY clause: %d"};
inline constexpr TQUVSQLError QUVErrGroupByField{
    20245, "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d"};
inline constexpr TQUVSQLError QUVErrNotGroupExpression{
    20269, "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly expression is not "
           "aggregate, but it uses fields not included into group fields"};
inline constexpr TQUVSQLError QUVErrFieldNotInOperator{30197, "Field '%s' not found"};
inline constexpr TQUVSQLError QUVErrLeafTableReference{
    30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s"};
// A row the result table refused for another reason than its unique index.
inline constexpr TQUVSQLError QUVErrResultRowRefused{30530, "Cannot store a row in table %s: %s"};
// A row limit with an ORDER BY the operator's input cannot be sorted by.
inline constexpr TQUVSQLError QUVErrRowLimitOrder{30531, "Cannot sort the input of a row limit by column %s"};
// A set operation other than UNION ALL whose paired columns are all of types
// that cannot be ordered (BLOB, MEMO and the like).
inline constexpr TQUVSQLError QUVErrUnionNotComparable{
    30532, "Cannot compare the rows of a set operation: column %s and the others cannot be ordered"};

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

// The processor choosing a statement.
inline constexpr TQUVSQLError QUVErrScriptBlank{30145, "Blank SQL command"};
inline constexpr TQUVSQLError QUVErrCommandBlank{30146, "Blank SQL command"};
inline constexpr TQUVSQLError QUVErrCreateObjectKeyword{30147, QUVObjectKeywordFormat};
inline constexpr TQUVSQLError QUVErrCreateAtEnd{30148, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrDropObjectKeyword{30149, QUVObjectKeywordFormat};
inline constexpr TQUVSQLError QUVErrDropAtEnd{30150, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrAlterObjectKeyword{30151, QUVObjectKeywordFormat};
inline constexpr TQUVSQLError QUVErrAlterAtEnd{30152, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrRenameAtEnd{30353, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrStatementKeyword{30153, QUVSQLTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrStatementToken{30154, QUVSQLTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrEndOfCommandExpected{
    20260, "End of SQL command expected, but '%s' found at line %d, column %d"};
// A text of more than one statement where one is allowed.
inline constexpr TQUVSQLError QUVErrSingleStatement{30551,
                                                    "Only one SQL statement is allowed, but the text holds %d"};

// The command base.
inline constexpr TQUVSQLError QUVErrCommandAtEnd{30161, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrTableNameExpected{30230, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrTableNameAfterMemory{30231, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrTablePasswordExpected{30238, QUVPasswordExpectedFormat};
inline constexpr TQUVSQLError QUVErrAliasExpected{30177, QUVPseudonymExpectedFormat};
inline constexpr TQUVSQLError QUVErrNameListToken{10406, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrNameListLater{10407, QUVFieldExpressionFormat};
inline constexpr TQUVSQLError QUVErrNameListFirst{10408, QUVFieldExpressionFormat};
inline constexpr TQUVSQLError QUVErrFieldListNotColumn{10409, QUVFieldExpressionFormat};
inline constexpr TQUVSQLError QUVErrFieldListToken{10410, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrAssignNoValue{30359, "Value is Null"};
// A database file named in SQL text (or in a parameter standing for a
// table name) while the query does not allow database files.
inline constexpr TQUVSQLError QUVErrDatabaseFileRefused{
    30550, "Cannot open database file '%s' named in SQL text: database files are not allowed for this query"};

// Cursor statements.
inline constexpr TQUVSQLError QUVErrOrderByAfterDot{30186, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrOrderByColumn{30187, QUVFieldNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrOrderByNoBy{30188, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrOrderByAfterComma{30189, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrOrderByNotFound{30195, "Column '%s' from ORDER BY clause not found"};
inline constexpr TQUVSQLError QUVErrStatementTablesLocked{20225, "Table is locked"};
inline constexpr TQUVSQLError QUVErrStatementRelockFailed{20226, "Cannot unlock table"};
inline constexpr TQUVSQLError QUVErrStatementUnlockFailed{20227, "Cannot unlock table"};
inline constexpr TQUVSQLError QUVErrIntoCopy{10403, "Error importing table. Cannot copy data due to error: %s\r\n"};

// FROM items and joins.
inline constexpr TQUVSQLError QUVErrUsingNoParenthesis{30167, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCrossToken{30168, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrNaturalToken{30169, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrInnerToken{30170, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrLeftToken{30171, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrRightToken{30172, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrFullToken{30173, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrOuterToken{30174, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrJoinExpected{30175, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrJoinTableExpected{30176, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrReferencePassword{30178, QUVPasswordExpectedFormat};
inline constexpr TQUVSQLError QUVErrParenthesisedReference{30179, QUVFieldNameExpectedFormat};

// SELECT.
inline constexpr TQUVSQLError QUVErrSelectBlank{30155, "Blank SQL command"};
inline constexpr TQUVSQLError QUVErrSelectExpected{30156, QUVSQLTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrTopCount{30158, QUVIntegerExpectedFormat};
inline constexpr TQUVSQLError QUVErrTopFirstRow{30159, QUVIntegerExpectedFormat};
inline constexpr TQUVSQLError QUVErrSelectItem{30160, "Expression expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrSelectAlias{30162, QUVPseudonymExpectedFormat};
inline constexpr TQUVSQLError QUVErrIntoTable{30165, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrIntoTableAfterDot{30166, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrFromStart{30180, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrFromAfterComma{30181, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrFromLaterItem{30182, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrFromFirstItem{30183, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrFromExpected{30184, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrGroupNoBy{30185, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrHavingUnplaced{20244, "Having condition is not applicable"};
inline constexpr TQUVSQLError QUVErrWhereUnplaced{30144, "Search condition is not applicable"};
inline constexpr TQUVSQLError QUVErrOnUnplaced{20270, "ON condition for JOIN is not applicable"};

// Set operations.
inline constexpr TQUVSQLError QUVErrCorrespondingNoParenthesis{30193, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrSetOperandExpected{30194, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrUnionInto{
    20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
           "instead"};

// Subqueries.
inline constexpr TQUVSQLError QUVErrSubqueryFieldCount{
    20246, "Subquery must have only one result field, but subquery's FieldCount=%d"};
inline constexpr TQUVSQLError QUVErrSubqueryManyRows{20247, "Subquery must have only one row"};
inline constexpr TQUVSQLError QUVErrSubqueryNoRow{20249, "Subquery must have one row, but it contains 0 rows"};

// The query component.
inline constexpr TQUVSQLError QUVErrQueryNoSQL{20034, QUVNoSQLStatementMessage};
inline constexpr TQUVSQLError QUVErrQueryShortSQL{30142, QUVNoSQLStatementMessage};
inline constexpr TQUVSQLError QUVErrQueryPrepareOpen{30141, "Cannot perform this operation on an open dataset"};

// ---- Data and definition statements: INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, TRUNCATE, --------
// ---- RENAME, index and transaction statements ---------------------------------------------------------
inline constexpr std::string_view QUVBlankCommandMessage = "Blank SQL command";
inline constexpr std::string_view QUVCloseOrCommaFormat = "')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVOpenParenthesisFormat = "'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVParameterParseFormat = "Error parsing parameter '%s' at line %d, column %d";
inline constexpr std::string_view QUVIndexKeywordFormat = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVIndexNameFormat = "index name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view QUVStatementTableLockedMessage = "Table is locked";

// INSERT.
inline constexpr TQUVSQLError QUVErrInsertBlank{30204, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrInsertAtEnd{30205, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrInsertInto{30206, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertTable{30207, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertTableAfterMemory{30208, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertEndAfterTable{30209, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrInsertPassword{30210, QUVPasswordExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertEndAfterPassword{30211, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrInsertColumnPunctuation{30212, QUVCloseOrCommaFormat};
inline constexpr TQUVSQLError QUVErrInsertEndAfterColumns{30213, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrInsertValuesParenthesis{30214, QUVOpenParenthesisFormat};
inline constexpr TQUVSQLError QUVErrInsertEndInRow{30203, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrInsertTableAfterDot{30493, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertColumnName{2156, QUVFieldNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrInsertValue{30357, QUVParameterParseFormat};
inline constexpr TQUVSQLError QUVErrInsertSelectParenthesis{20256, "Missing symbol ')' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrInsertValueCount{
    20259, "Number of field names doesn't equal to the number of field values: %d <> %d. Found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrInsertNoValue{30356, "Parameter Value undefined (FieldName='%s', Type='%s')"};
inline constexpr TQUVSQLError QUVErrInsertTableLocked{20224, QUVStatementTableLockedMessage};
// A row of more values than the table has fields, or than the column list names.
inline constexpr TQUVSQLError QUVErrInsertTooManyValues{
    30552, "Cannot insert a row of %d values into table '%s': %d fields to write"};

// UPDATE and DELETE.
inline constexpr TQUVSQLError QUVErrUpdateBlank{30216, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrUpdateTable{30217, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrUpdateSet{30220, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrUpdateEquals{30221, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrUpdateComma{30222, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrUpdateEndAfterComma{30223, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrUpdateRowClose{30494, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrUpdateRowEquals{30495, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrDeleteAtEnd{30224, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrUpdateTableLocked{20223, QUVStatementTableLockedMessage};
// The rows of an UPDATE or DELETE were not found in the table itself.
inline constexpr TQUVSQLError QUVErrModifyNotLive{30553, "Cannot change the rows of table '%s' through its query"};

// Column definitions and CREATE TABLE.
inline constexpr TQUVSQLError QUVErrColumnListParenthesis{30226, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrColumnName{30227, QUVFieldNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrColumnType{30228, "Field type expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrColumnOption{30229, QUVCloseOrCommaFormat};
inline constexpr TQUVSQLError QUVErrColumnUnknownType{30232, "Unknown field type '%s' at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrColumnSizeParenthesis{30233, QUVOpenParenthesisFormat};
inline constexpr TQUVSQLError QUVErrColumnSize{30235, "Decimal constant expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrColumnSizeClose{30236, QUVCloseOrCommaFormat};
inline constexpr TQUVSQLError QUVErrColumnNotNull{30237, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrColumnNotNullReserved{2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrTableUnexpectedToken{30246, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrCreateTableStatementExists{30247, "Cannot create table. Table '%s' already exists"};
inline constexpr TQUVSQLError QUVErrCreateTableFailed{30248, "Error creating table: '%s'"};
inline constexpr TQUVSQLError QUVErrCreateTableBlank{30249, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrKeyIndexKeyword{30267, QUVIndexKeywordFormat};
inline constexpr TQUVSQLError QUVErrKeyIndexWord{30268, QUVIndexKeywordFormat};
inline constexpr TQUVSQLError QUVErrKeyIndexName{30269, QUVIndexNameFormat};
inline constexpr TQUVSQLError QUVErrIndexColumnName{30274, QUVFieldNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrAutoincAtEnd{30290, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrIntegerRange{30291, QUVIntegerExpectedFormat};
inline constexpr TQUVSQLError QUVErrIntegerExpected{30292, QUVIntegerExpectedFormat};
inline constexpr TQUVSQLError QUVErrAutoincToken{30294, QUVUnexpectedTokenFormat};
inline constexpr TQUVSQLError QUVErrAutoincType{30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrDefaultValue{30297, QUVParameterParseFormat};
inline constexpr TQUVSQLError QUVErrDefaultTwice{30299, "default value for column '%s' declared twice"};
inline constexpr TQUVSQLError QUVErrIndexColumnsAtEnd{30333, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrCreateIfNot{30486, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCreateIfExists{30487, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrColumnIfNot{30488, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrColumnIfExists{30489, QUVTokenExpectedFormat};

// ALTER, DROP, TRUNCATE and RENAME TABLE.
inline constexpr TQUVSQLError QUVErrDropTableFailed{30250, "Error dropping table: '%s'"};
inline constexpr TQUVSQLError QUVErrDropTableBlank{30251, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrAlterActionReserved{30252, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrAlterAction{30253, "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrAlterModifyMissing{30259, "Field '%s' not found"};
inline constexpr TQUVSQLError QUVErrAlterBlank{30261, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrAlterFailed{30265, "Error altering table: '%s'"};
inline constexpr TQUVSQLError QUVErrRestructureFailed{30347, "Restructure table error: '%s'"};
inline constexpr TQUVSQLError QUVErrAlterFieldExists{30351, "Field by name '%s' already exists"};
inline constexpr TQUVSQLError QUVErrAlterRenameTo{30352, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrRenameTableBlank{30354, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrRenameTableTo{30355, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrDropIfExists{30485, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrTruncateBlank{30490, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrTruncateFailed{30491, "Error truncating table: '%s'"};

// CREATE INDEX, DROP INDEX and transactions.
inline constexpr TQUVSQLError QUVErrCreateIndexBlank{30266, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrCreateIndexOnKeyword{30270, "'ON' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrCreateIndexOn{30271, "'ON' keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQUVSQLError QUVErrCreateIndexParenthesis{30273, QUVOpenParenthesisFormat};
inline constexpr TQUVSQLError QUVErrCreateIndexPassword{30275, QUVPasswordExpectedFormat};
inline constexpr TQUVSQLError QUVErrCreateIndexAfterPassword{30276, QUVCloseOrCommaFormat};
inline constexpr TQUVSQLError QUVErrCreateIndexAtEnd{30277, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrDropIndexAtEnd{30278, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrDropIndexAfterDot{30281, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrDropIndexPassword{30282, QUVPasswordExpectedFormat};
inline constexpr TQUVSQLError QUVErrDropIndexTable{30498, QUVTableNameExpectedFormat};
inline constexpr TQUVSQLError QUVErrStartBlank{30457, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrStartKeyword{30458, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrStartAtEnd{30459, QUVUnexpectedEndFormat};
inline constexpr TQUVSQLError QUVErrStartTransaction{30460, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrCommitBlank{30461, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrCommitKeyword{30462, QUVTokenExpectedFormat};
inline constexpr TQUVSQLError QUVErrRollbackBlank{30463, QUVBlankCommandMessage};
inline constexpr TQUVSQLError QUVErrRollbackKeyword{30464, QUVTokenExpectedFormat};
// A transaction statement of a query that holds no database component.
inline constexpr TQUVSQLError QUVErrStatementNoDatabase{30554, "The query has no database to run the statement on"};

// ---- Table copy, import and restructure; database compaction and repair ----------
inline constexpr TQUVSQLError QUVErrCopyFieldObjectMissing{
    20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created."};
inline constexpr std::string_view QUVTableExistsFormat = "Table '%s.%s' already exists";
inline constexpr TQUVSQLError QUVErrCopyTargetExists{30448, QUVTableExistsFormat};
inline constexpr TQUVSQLError QUVErrCopyTargetExistsInMemory{10515, QUVTableExistsFormat};
inline constexpr TQUVSQLError QUVErrCopyCreateTable{30450, "Create table '%s.%s' error: '%s'"};
inline constexpr TQUVSQLError QUVErrCopyIntoItself{30447, "Cannot copy table '%s.%s' into it self"};
inline constexpr TQUVSQLError QUVErrRestructureInTransaction{20180, QUVInTransactionFormat};
inline constexpr TQUVSQLError QUVErrRebuildCreateDatabase{30449, "Create database error: '%s'"};
inline constexpr TQUVSQLError QUVErrRebuildCopyTable{20199, "Problem occured while copying table '%s': '%s'"};
inline constexpr TQUVSQLError QUVErrRebuildFailed{30456, "Operation %s failed: %s"};
// The rebuilt file could not be made, checked or put in the database file's
// place; the database file is as it was.
inline constexpr TQUVSQLError QUVErrRebuildTarget{30590, "Cannot create a new database file beside '%s': %s"};
inline constexpr TQUVSQLError QUVErrRebuildVerify{30591, "The rebuilt database file '%s' cannot be opened: %s"};
inline constexpr TQUVSQLError QUVErrRebuildReplace{30592, "Cannot replace database file '%s': %s"};
inline constexpr TQUVSQLError QUVErrRebuildBackup{30593, "Cannot keep database file '%s' as a backup: %s"};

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
inline constexpr std::string_view SQUVRepairBackupKept = "The original database file is kept as '%s'";
