/*
 * Translates between base type codes, advanced type codes, field types and type names by finding
 * the first matching row of one constant table and returning another of its columns. The lookups
 * from advanced to base type and from field type go through an index filled on first use; the
 * others scan the table. Both ways pick the earliest matching row, so row order decides the answer
 * wherever a code occurs more than once. A code without a row gives an unknown or zero result,
 * except a field type, which raises.
 */
#include "QUVConverts.h"

#include <array>
#include <string>

#include "QUVExcept.h"
#include "QUVFoundationErrors.h"

using namespace rtl;

// Moving a row can change what a code maps to. ftSmallint occurs first with SMALLINT, so that
// field type gives adtSmallInt and not adtShortInt; bdtInteger occurs first with INTEGER, ahead of
// the AUTOINC rows, so it gives adtInteger. Put a new synonym below the main name of its code and
// keep the row count equal to QUVSQLFieldTypeCount: missing rows would be zero-filled.
const TSQLFieldType QUVSQLFieldTypes[QUVSQLFieldTypeCount] = {
    {"CHAR", adtChar, bdtChar, ftFixedChar},
    {"FIXEDCHAR", adtChar, bdtChar, ftFixedChar},
    {"STRING", adtString, bdtString, ftString},
    {"VARCHAR", adtString, bdtString, ftString},
    {"VARCHAR2", adtString, bdtString, ftString},
    {"WIDECHAR", adtWideChar, bdtWideChar, ftWideString},
    {"FIXEDWIDECHAR", adtWideChar, bdtWideChar, ftWideString},
    {"WIDESTRING", adtWideString, bdtWideString, ftWideString},
    {"WIDEVARCHAR", adtWideString, bdtWideString, ftWideString},
    {"SMALLINT", adtSmallInt, bdtSmallInt, ftSmallint},
    {"SIGNEDINT16", adtSmallInt, bdtSmallInt, ftSmallint},
    {"SHORTINT", adtShortInt, bdtShortInt, ftSmallint},
    {"SIGNEDINT8", adtShortInt, bdtShortInt, ftSmallint},
    {"INTEGER", adtInteger, bdtInteger, ftInteger},
    {"SIGNEDINT32", adtInteger, bdtInteger, ftInteger},
    {"LARGEINT", adtLargeInt, bdtLargeInt, ftLargeint},
    {"INT64", adtLargeInt, bdtLargeInt, ftLargeint},
    {"SIGNEDINT64", adtLargeInt, bdtLargeInt, ftLargeint},
    {"WORD", adtWord, bdtWord, ftWord},
    {"UNSIGNEDINT16", adtWord, bdtWord, ftWord},
    {"BYTE", adtByte, bdtByte, ftWord},
    {"UNSIGNEDINT8", adtByte, bdtByte, ftWord},
    {"CARDINAL", adtCardinal, bdtCardinal, ftLargeint},
    {"UNSIGNEDINT32", adtCardinal, bdtCardinal, ftLargeint},
    {"AUTOINC", adtAutoinc, bdtInteger, ftAutoInc},
    {"AUTOINCSHORTINT", adtAutoincShortInt, bdtShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", adtAutoincSmallInt, bdtSmallInt, ftAutoInc},
    {"AUTOINCINTEGER", adtAutoincInteger, bdtInteger, ftAutoInc},
    {"AUTOINCLARGEINT", adtAutoincLargeInt, bdtLargeInt, ftLargeint},
    {"AUTOINCBYTE", adtAutoincByte, bdtByte, ftAutoInc},
    {"AUTOINCWORD", adtAutoincWord, bdtWord, ftAutoInc},
    {"AUTOINCCARDINAL", adtAutoincCardinal, bdtCardinal, ftAutoInc},
    {"FLOAT", adtFloat, bdtFloat, ftFloat},
    {"FLOAT", adtFloat, bdtFloat, ftBCD},
    {"SINGLE", adtSingle, bdtSingle, ftFloat},
    {"DOUBLE", adtFloat, bdtFloat, ftFloat},
    {"EXTENDED", adtExtended, bdtExtended, ftFloat},
    {"LOGICAL", adtLogical, bdtLogical, ftBoolean},
    {"BOOLEAN", adtLogical, bdtLogical, ftBoolean},
    {"BOOL", adtLogical, bdtLogical, ftBoolean},
    {"BIT", adtLogical, bdtLogical, ftBoolean},
    {"CURRENCY", adtCurrency, bdtCurrency, ftCurrency},
    {"MONEY", adtCurrency, bdtCurrency, ftCurrency},
    {"DATE", adtDate, bdtDate, ftDate},
    {"TIME", adtTime, bdtTime, ftTime},
    {"DATETIME", adtDateTime, bdtDateTime, ftDateTime},
    {"TIMESTAMP", adtTimeStamp, bdtDateTime, ftTimeStamp},
    {"BYTES", adtBytes, bdtBytes, ftBytes},
    {"VARBYTES", adtVarBytes, bdtVarBytes, ftVarBytes},
    {"BLOB", adtBlob, bdtBlob, ftBlob},
    {"BLOB", adtBlob, bdtBlob, ftParadoxOle},
    {"BLOB", adtBlob, bdtBlob, ftTypedBinary},
    {"BLOB", adtBlob, bdtBlob, ftDBaseOle},
    {"BLOB", adtBlob, bdtBlob, ftOraBlob},
    {"BLOB", adtBlob, bdtBlob, ftOraClob},
    {"GRAPHIC", adtGraphic, bdtBlob, ftGraphic},
    {"MEMO", adtMemo, bdtMemo, ftMemo},
    {"CLOB", adtMemo, bdtMemo, ftMemo},
    {"FORMATTEDMEMO", adtFormattedMemo, bdtMemo, ftFmtMemo},
    {"WIDEMEMO", adtWideMemo, bdtWideMemo, ftBlob},
    {"WIDECLOB", adtWideMemo, bdtWideMemo, ftMemo},
    {"GUID", adtGuid, bdtChar, ftGuid},
};

namespace {

constexpr std::string_view UnknownTypeName = "Unknown";

template <typename Matches>
const TSQLFieldType* FirstRow(Matches matches) {
    // The loop goes by reference because the returned pointer must refer to the table itself, not
    // to a loop copy.
    for (const auto& row : QUVSQLFieldTypes)
        if (matches(row)) return &row;
    return nullptr;
}

const TSQLFieldType* FirstRowOfAdvanced(QUVAdvancedDataType advanced) {
    return FirstRow([=](const TSQLFieldType& r) { return r.AdvancedType == advanced; });
}

const TSQLFieldType* FirstRowOfBase(QUVBaseDataType base) {
    return FirstRow([=](const TSQLFieldType& r) { return r.BaseType == base; });
}

// The first row of every advanced type and of every field type, by type
// number (none where no row has it): the conversions run for each value.
struct TFirstRows {
    // A one-byte code has 256 possible values, so indexing with one needs no range check; the
    // braces start each slot as null.
    std::array<const TSQLFieldType*, 256> OfAdvanced{};
    std::array<const TSQLFieldType*, 256> OfFieldType{};

    TFirstRows() {
        for (const auto& row : QUVSQLFieldTypes) {
            // Filling only an empty slot keeps the first row: adtFloat stays with the first FLOAT
            // row when the second FLOAT row and DOUBLE come by.
            if (!OfAdvanced[row.AdvancedType]) OfAdvanced[row.AdvancedType] = &row;
            if (!OfFieldType[row.FieldType]) OfFieldType[row.FieldType] = &row;
        }
    }
};

const TFirstRows& FirstRows() {
    // Built on the first call; C++ runs this initialization once even when several threads arrive
    // together.
    static const TFirstRows rows;
    return rows;
}

} // namespace

QUVBaseDataType QUVAdvancedToBaseType(QUVAdvancedDataType advanced) {
    const auto* row = FirstRows().OfAdvanced[advanced];
    return row ? row->BaseType : bdtUnknown;
}

QUVAdvancedDataType QUVBaseToAdvancedType(QUVBaseDataType base) {
    const auto* row = FirstRowOfBase(base);
    // bdtDateTime gives adtDateTime because DATETIME stands before TIMESTAMP, which shares that
    // base type.
    return row ? row->AdvancedType : 0;
}

QUVAdvancedDataType QUVFieldTypeToAdvancedType(std::uint8_t fieldType) {
    const auto* row = FirstRows().OfFieldType[fieldType];
    // std::to_string promotes the one-byte value to int, so the message shows digits and not a
    // character.
    if (!row) throw EQUVException(QUVErrConvertsFieldTypeToAdvancedTypeUnknownDataType, "Unknown DataType: '%s'", {std::to_string(fieldType)});
    return row->AdvancedType;
}

rtl::TFieldType QUVAdvancedTypeToFieldType(QUVAdvancedDataType advanced) {
    const auto* row = FirstRowOfAdvanced(advanced);
    // adtFloat has rows for both ftFloat and ftBCD; the earlier one makes the answer ftFloat.
    return row ? row->FieldType : ftUnknown;
}

std::string_view QUVAdvancedTypeName(QUVAdvancedDataType advanced) {
    const auto* row = FirstRowOfAdvanced(advanced);
    // The name is a view of a string literal, so it stays valid after the call. adtLogical answers
    // LOGICAL, not BOOLEAN, BOOL or BIT.
    return row ? row->Name : UnknownTypeName;
}

std::string_view QUVBaseTypeName(QUVBaseDataType base) {
    const auto* row = FirstRowOfBase(base);
    return row ? row->Name : UnknownTypeName;
}
