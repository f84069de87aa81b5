/*
 * Pins down the SQL type table and the functions that translate between type names, base codes,
 * advanced codes and TFieldType values. The first tests read table rows and field type ordinals
 * directly; the later ones call the lookups in each direction, including with codes that have no
 * entry. The last test compares the type family predicates with explicit member sets. The tests
 * share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QUVConverts.h"
#include "QUVExcept.h"

using namespace rtl;

TEST(QUVSQLFieldTypes, RowsAndSpotCells) {
    std::set<std::string_view> names;
    // The set collapses repeated names, so 56 counts distinct names rather than rows: BLOB stands
    // in both row 53 and row 55 but is counted once.
    for (const auto& row : QUVSQLFieldTypes) names.insert(row.Name);
    EXPECT_EQ(56u, names.size());

    const struct {
        int row;  // 1-based, as the table is numbered
        std::string_view name;
        QUVAdvancedDataType advanced;
        QUVBaseDataType base;
        TFieldType field;
    } rows[] = {
        {1, "CHAR", 1, 1, ftFixedChar},       {5, "VARCHAR2", 2, 3, ftString},      {9, "WIDEVARCHAR", 4, 4, ftWideString},
        {12, "SHORTINT", 5, 5, ftSmallint},   {21, "BYTE", 9, 9, ftWord},           {29, "AUTOINCLARGEINT", 16, 8, ftLargeint},
        {32, "AUTOINCCARDINAL", 19, 11, ftAutoInc}, {34, "FLOAT", 21, 13, ftBCD},   {37, "EXTENDED", 22, 14, ftFloat},
        {41, "BIT", 23, 21, ftBoolean},       {47, "TIMESTAMP", 28, 17, ftTimeStamp}, {53, "BLOB", 31, 18, ftDBaseOle},
        {55, "BLOB", 31, 18, ftOraClob},      {59, "FORMATTEDMEMO", 34, 19, ftFmtMemo}, {61, "WIDECLOB", 35, 20, ftMemo},
        {62, "GUID", 36, 1, ftGuid},
    };
    for (const auto& r : rows) {
        // Row numbers start at 1 and array indexes at 0, so row 62, GUID, is read from index 61.
        const auto& row = QUVSQLFieldTypes[r.row - 1];
        EXPECT_EQ(r.name, row.Name) << r.row;
        EXPECT_EQ(r.advanced, row.AdvancedType) << r.row;
        EXPECT_EQ(r.base, row.BaseType) << r.row;
        EXPECT_EQ(r.field, row.FieldType) << r.row;
    }
}

// The ordinals matter as numbers because the error text for an unmapped field type prints them; an
// enumerator inserted in the middle would shift the later ones.
TEST(QUVSQLFieldTypes, FieldTypeOrdinals) {
    EXPECT_EQ(0, ftUnknown);
    EXPECT_EQ(15, ftBlob);
    EXPECT_EQ(23, ftFixedChar);
    EXPECT_EQ(24, ftWideString);
    EXPECT_EQ(36, ftTimeStamp);
    EXPECT_EQ(37, ftFMTBcd);
}

TEST(QUVSQLFieldTypes, FirstMatchLookups) {
    EXPECT_EQ("FLOAT", QUVBaseTypeName(13));
    // Several rows may share a base code. VARCHAR2 in row 5 also has base 3, but the lookup
    // answers with the first match, STRING.
    EXPECT_EQ("STRING", QUVBaseTypeName(3));
    EXPECT_EQ("WIDECHAR", QUVBaseTypeName(2));
    EXPECT_EQ("SHORTINT", QUVBaseTypeName(5));
    EXPECT_EQ("Unknown", QUVBaseTypeName(0));
    EXPECT_EQ("Unknown", QUVBaseTypeName(25));
    EXPECT_EQ("TIMESTAMP", QUVAdvancedTypeName(28));
    EXPECT_EQ("FLOAT", QUVAdvancedTypeName(21));
    EXPECT_EQ("Unknown", QUVAdvancedTypeName(37));

    const struct {
        QUVBaseDataType base;
        QUVAdvancedDataType advanced;
    } baseToAdvanced[] = {{3, 2}, {2, 3}, {13, 21}, {17, 27}, {18, 31}, {19, 33}, {20, 35}, {1, 1}, {0, 0}, {25, 0}};
    // This mapping is no true inverse: base 17 gives advanced 27, although TIMESTAMP, advanced 28,
    // also leads to base 17. The unmatched codes 0 and 25 give 0 instead of raising.
    for (const auto& c : baseToAdvanced) EXPECT_EQ(c.advanced, QUVBaseToAdvancedType(c.base)) << int(c.base);

    const struct {
        QUVAdvancedDataType advanced;
        QUVBaseDataType base;
        TFieldType field;
    } advanced[] = {
        {adtByte, 9, ftWord},       {adtCardinal, 11, ftLargeint}, {adtAutoincLargeInt, 8, ftLargeint},
        {adtWideMemo, 20, ftBlob},  {adtTimeStamp, 17, ftTimeStamp}, {adtGuid, 1, ftGuid},
        {adtAutoinc, 7, ftAutoInc}, {0, 0, ftUnknown},            {37, 0, ftUnknown},
    };
    for (const auto& c : advanced) {
        EXPECT_EQ(c.base, QUVAdvancedToBaseType(c.advanced)) << int(c.advanced);
        EXPECT_EQ(c.field, QUVAdvancedTypeToFieldType(c.advanced)) << int(c.advanced);
    }

    const struct {
        TFieldType field;
        QUVAdvancedDataType advanced;
    } fieldToAdvanced[] = {
        {ftWideString, 3}, {ftWord, 10},         {ftBCD, 21},     {ftAutoInc, 12},  {ftMemo, 33},
        {ftParadoxOle, 31}, {ftDBaseOle, 31},    {ftTypedBinary, 31}, {ftOraBlob, 31}, {ftOraClob, 31},
        {ftTimeStamp, 28}, {ftLargeint, 8},      {ftFloat, 21},   {ftGuid, 36},     {ftFixedChar, 1},
    };
    // Going back from a field type can land on another code: BYTE, advanced 9, has ftWord, but
    // ftWord gives 10. Five different field types fold into 31.
    for (const auto& c : fieldToAdvanced) EXPECT_EQ(c.advanced, QUVFieldTypeToAdvancedType(c.field)) << int(c.field);
}

TEST(QUVSQLFieldTypes, FieldTypeWithoutRowRaises) {
    const TFieldType missing[] = {ftUnknown, ftCursor, ftADT, ftArray, ftReference, ftDataSet,
                                  ftVariant, ftInterface, ftIDispatch, ftFMTBcd};
    for (TFieldType f : missing) {
        try {
            QUVFieldTypeToAdvancedType(f);
            // Reached only when the lookup returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << int(f);
        } catch (const EQUVException& e) {
            EXPECT_EQ(30289, e.NativeError);
            EXPECT_EQ("Unknown DataType: '" + std::to_string(f) + "' - Native error: 30289", e.Message);
        }
    }
}

TEST(QUVTypeFamilies, MembersAcrossAllCodes) {
    struct Family {
        const char* name;
        bool (*test)(std::uint8_t);
        std::set<int> members;
    };
    // The first five predicates take base codes and the rest advanced codes, and one number can
    // mean different things in each. Code 3 is a narrow string as a base code but a wide string as
    // an advanced code.
    const Family families[] = {
        {"string", QUVIsStringType, {1, 2, 3, 4}},
        {"wide string", QUVIsWideStringType, {2, 4}},
        {"numeric", QUVIsNumericType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
        {"date-time", QUVIsDateTimeType, {15, 16, 17}},
        {"blob", QUVIsBlobType, {18, 19, 20}},
        {"string advanced", QUVIsStringAdvancedType, {1, 2, 3, 4, 36}},
        {"wide string advanced", QUVIsWideStringAdvancedType, {3, 4}},
        {"bytes advanced", QUVIsBytesAdvancedType, {29, 30}},
        {"autoinc advanced", QUVIsAutoincAdvancedType, {12, 13, 14, 15, 16, 17, 18, 19}},
        {"blob advanced", QUVIsBlobAdvancedType, {31, 32, 33, 34, 35}},
        {"sized advanced", QUVIsSizedAdvancedType, {1, 2, 3, 4, 29, 30}},
        {"cast target advanced", QUVIsCastTargetAdvancedType, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                               23, 24, 25, 26, 27, 28, 33, 34, 35}},
    };
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    // Testing the whole byte range also proves that codes beyond the table belong to no family.
    for (const auto& f : families)
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(f.members.count(code) == 1, f.test(static_cast<std::uint8_t>(code))) << f.name << " " << code;
}
