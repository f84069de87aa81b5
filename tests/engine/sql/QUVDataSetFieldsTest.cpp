// The engine's dataset: every engine type read and written through the
// framework's fields (Null included) in the fields' native forms, dates and
// times both ways, BLOB values through streams, and the value operations
// the SQL layer reads and writes fields with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "QUVSQLErrors.h"
#include "QUVVariant.h"
#include "SqlTimeStamp.h"

namespace {

struct TTypeCase {
    const char* Name;
    QUVAdvancedDataType Type;
    std::int32_t Size;
    db::TFieldType FieldType;
    std::string Input;   // written with SetAsString
    std::string Shown;   // AsString after the record was stored and read again
    std::string Engine;  // the engine's value as text (GetFieldValueAsVariant)
};

// One column per engine type that has a fixed place in the record.
const std::vector<TTypeCase> kTypes = {
    {"C", adtChar, 10, db::ftFixedChar, "abc", "abc", "abc"},
    {"S", adtString, 20, db::ftString, "Caf\xe9 au lait", "Caf\xe9 au lait", "Caf\xe9 au lait"},
    {"WC", adtWideChar, 10, db::ftWideString, "w\xe9", "w\xe9", "w\xe9"},
    {"WS", adtWideString, 10, db::ftWideString, "wide", "wide", "wide"},
    {"SI", adtShortInt, 0, db::ftSmallint, "-100", "-100", "-100"},
    {"SM", adtSmallInt, 0, db::ftSmallint, "-30000", "-30000", "-30000"},
    {"I", adtInteger, 0, db::ftInteger, "-2000000000", "-2000000000", "-2000000000"},
    {"L", adtLargeInt, 0, db::ftLargeint, "-9000000000000", "-9000000000000", "-9000000000000"},
    {"B", adtByte, 0, db::ftWord, "200", "200", "200"},
    {"W", adtWord, 0, db::ftWord, "65000", "65000", "65000"},
    {"CA", adtCardinal, 0, db::ftLargeint, "4000000000", "4000000000", "4000000000"},
    {"AW", adtAutoincWord, 0, db::ftAutoInc, "60000", "60000", "60000"},
    {"SG", adtSingle, 0, db::ftFloat, "1.5", "1.5", "1.5"},
    {"F", adtFloat, 0, db::ftFloat, "-2.25", "-2.25", "-2.25"},
    {"E", adtExtended, 0, db::ftFloat, "3.125", "3.125", "3.125"},
    {"LG", adtLogical, 0, db::ftBoolean, "True", "True", "True"},
    {"CU", adtCurrency, 0, db::ftCurrency, "12.34", "12.34", "12.34"},
    {"D", adtDate, 0, db::ftDate, "29/02/2024", "29/02/2024", "29/02/2024"},
    {"T", adtTime, 0, db::ftTime, "1:02:03 PM", "1:02:03 PM", "1:02:03 PM"},
    {"DT", adtDateTime, 0, db::ftDateTime, "29/02/2024 1:02:03 PM", "29/02/2024 1:02:03 PM", "29/02/2024 1:02:03 PM"},
    {"TS", adtTimeStamp, 0, db::ftTimeStamp, "31/12/1999 11:59:59 PM", "31/12/1999 11:59:59 PM", "31/12/1999 11:59:59 PM"},
    {"G", adtGuid, 38, db::ftGuid, "{01234567-89AB-CDEF-0123-456789ABCDEF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}",
     "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
};

class DataSetFields : public TDataSetFixture {
protected:
    DataSetFields() {
        UseStore(TStoreKind::Disk);
        TQUVFieldDefs fields;
        for (const TTypeCase& c : kTypes) AddField(fields, c.Name, c.Type, c.Size);
        AddField(fields, "BY", adtBytes, 4);
        AddField(fields, "VB", adtVarBytes, 6);
        AddField(fields, "BL", adtBlob);
        AddField(fields, "GR", adtGraphic);
        AddField(fields, "ME", adtMemo);
        AddField(fields, "FM", adtFormattedMemo);
        AddField(fields, "WM", adtWideMemo);
        CreateTable("Kinds", fields);
    }
    // The value of visible field `name` as the engine holds it.
    static std::string EngineText(TQUVDataSet& ds, const std::string& name) {
        TQUVVariant value;
        ds.GetFieldValueAsVariant(value, ds.FieldByName(name).FieldNo() - 1, false);
        return value.IsNull() ? "<null>" : value.GetAsString();
    }
};

TEST_F(DataSetFields, EveryEngineTypeRoundTripsThroughItsField) {
    TTestTable& ds = NewTable("Kinds");
    for (const TTypeCase& c : kTypes) EXPECT_EQ(c.FieldType, ds.FieldByName(c.Name).DataType()) << c.Name;
    ds.Append();
    for (const TTypeCase& c : kTypes) ds.FieldByName(c.Name).SetAsString(c.Input);
    ds.FieldByName("BY").SetAsBytes({1, 2, 3, 4});
    ds.FieldByName("VB").SetAsBytes({9, 8, 7});
    ds.FieldByName("BL").SetAsBytes({0, 1, 2, 0, 255});
    ds.FieldByName("GR").SetAsBytes({'P', 'N', 'G'});
    ds.FieldByName("ME").SetAsString("memo text");
    ds.FieldByName("FM").SetAsString("{\\rtf1 x}");
    ds.FieldByName("WM").SetAsBytes({'w', 0, 'm', 0});
    ds.Post();
    ds.Append();
    ds.Post();  // every field Null (the AUTOINC field takes its next value)

    ds.Close();
    ds.Open();
    ds.First();
    for (const TTypeCase& c : kTypes) {
        EXPECT_EQ(c.Shown, ds.FieldByName(c.Name).AsString()) << c.Name;
        EXPECT_EQ(c.Engine, EngineText(ds, c.Name)) << c.Name;
    }
    EXPECT_EQ((rtl::VariantBytes{1, 2, 3, 4}), ds.FieldByName("BY").AsBytes());
    EXPECT_EQ((rtl::VariantBytes{9, 8, 7}), ds.FieldByName("VB").AsBytes());
    EXPECT_EQ((rtl::VariantBytes{0, 1, 2, 0, 255}), ds.FieldByName("BL").AsBytes());
    EXPECT_EQ("PNG", ds.FieldByName("GR").AsString());
    EXPECT_EQ("memo text", ds.FieldByName("ME").AsString());
    EXPECT_EQ("memo text", EngineText(ds, "ME"));
    EXPECT_EQ("{\\rtf1 x}", ds.FieldByName("FM").AsString());
    EXPECT_EQ((rtl::VariantBytes{'w', 0, 'm', 0}), ds.FieldByName("WM").AsBytes());
    EXPECT_TRUE(ds.FieldByName("LG").AsBoolean());
    EXPECT_EQ(12.34, ds.FieldByName("CU").AsFloat());

    ds.Next();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        db::TField& field = ds.Fields()[i];
        if (field.DataType() == db::ftAutoInc) continue;
        EXPECT_TRUE(field.IsNull()) << field.FieldName();
        EXPECT_EQ("", field.DisplayText()) << field.FieldName();
    }
    EXPECT_EQ("<null>", EngineText(ds, "I"));
    EXPECT_EQ("<null>", EngineText(ds, "ME"));

    // Values written as Null go back to Null.
    ds.First();
    ds.Edit();
    for (const char* name : {"I", "D", "TS", "S", "ME", "BY"}) ds.FieldByName(name).Clear();
    ds.Post();
    ds.Refresh();
    for (const char* name : {"I", "D", "TS", "S", "ME", "BY"}) EXPECT_TRUE(ds.FieldByName(name).IsNull()) << name;
    EXPECT_FALSE(ds.FieldByName("L").IsNull());
}

TEST_F(DataSetFields, ValuesBeyondTheEngineTypeAreRefused) {
    TTestTable& ds = NewTable("Kinds");
    ds.Append();
    const struct {
        const char* Name;
        std::int64_t Value;
    } cases[] = {{"SI", 128}, {"SI", -129}, {"B", 256}, {"B", -1}, {"CA", -1}, {"CA", 4294967296}, {"AW", 65536}};
    for (const auto& c : cases) {
        // The field's own range check or the engine type's, with one text.
        std::string message = "no error";
        try {
            ds.FieldByName(c.Name).SetAsLargeInt(c.Value);
        } catch (const rtl::Exception& e) {
            message = e.Message;
        }
        EXPECT_EQ(0u, message.find(std::to_string(c.Value) + " is not a valid value for field '" + c.Name + "'"))
            << message;
        EXPECT_TRUE(ds.FieldByName(c.Name).IsNull()) << c.Name;
    }
    EXPECT_EQ(QUVErrFieldValueRange.Code,
              EngineErrorCode([&] { ds.FieldByName("SI").SetAsInteger(200); })) << "the engine type's check";
    ds.FieldByName("SI").SetAsInteger(-128);
    ds.FieldByName("B").SetAsInteger(255);
    ds.FieldByName("CA").SetAsLargeInt(4294967295);
    ds.Post();
    EXPECT_EQ(-128, ds.FieldByName("SI").AsInteger());
    EXPECT_EQ(255, ds.FieldByName("B").AsInteger());
    EXPECT_EQ(4294967295, ds.FieldByName("CA").AsLargeInt());
}

TEST_F(DataSetFields, WideTextIsCutToTheFieldSize) {
    TTestTable& ds = NewTable("Kinds");
    ds.Append();
    ds.FieldByName("WS").SetAsWideString(u"abcdefghijkl");
    ds.FieldByName("WC").SetAsWideString(u"");
    EXPECT_EQ(u"abcdefghij", ds.FieldByName("WS").AsWideString());
    EXPECT_TRUE(ds.FieldByName("WC").IsNull()) << "empty text is no value";
    ds.Post();
    EXPECT_EQ(u"abcdefghij", ds.FieldByName("WS").AsWideString());
}

// Dates and times through each kind of date field: the date part, the
// time part, or both, with the runtime's rule for days before 1899-12-30.
TEST_F(DataSetFields, DatesAndTimesRoundTripThroughEveryKind) {
    TTestTable& ds = NewTable("Kinds");
    const struct {
        double Value;
        double Date;
        double Time;
    } cases[] = {
        {-693593.0, -693593.0, 0.0},   // 0001-01-01
        {0.0, 0.0, 0.0},               // 1899-12-30
        {-1.25, -1.0, 0.25},           // 1899-12-29 06:00
        {45351.99999998843, 45351.0, 0.99999998843},  // 2024-02-29 23:59:59.999
        {36525.5, 36525.0, 0.5},
    };
    for (const auto& c : cases) {
        ds.Append();
        for (const char* name : {"D", "T", "DT", "TS"}) ds.FieldByName(name).SetAsDateTime(c.Value);
        ds.Post();
        EXPECT_DOUBLE_EQ(c.Date, ds.FieldByName("D").AsDateTime()) << c.Value;
        EXPECT_NEAR(c.Time, ds.FieldByName("T").AsDateTime(), 1e-9) << c.Value;
        EXPECT_NEAR(c.Value, ds.FieldByName("DT").AsDateTime(), 1e-9) << c.Value;
        EXPECT_NEAR(c.Value, ds.FieldByName("TS").AsDateTime(), 1e-9) << c.Value;
        const db::TSQLTimeStamp stamp = ds.FieldByName("TS").AsSQLTimeStamp();
        EXPECT_EQ(db::DateTimeToSQLTimeStamp(c.Value), stamp) << c.Value;
    }
    ds.Append();
    ds.FieldByName("TS").SetAsSQLTimeStamp({2024, 2, 29, 23, 59, 59, 999});
    ds.Post();
    EXPECT_EQ((db::TSQLTimeStamp{2024, 2, 29, 23, 59, 59, 999}), ds.FieldByName("TS").AsSQLTimeStamp());
    EXPECT_EQ("29/02/2024 11:59:59 PM", EngineText(ds, "TS"));
}

// ---- BLOB values and the value operations of the SQL layer -----------------------------

TEST_F(DataSetFields, BlobValuesMoveThroughStreamsAndTheSQLLayersValues) {
    TTestTable& ds = NewTable("Kinds");
    ds.Append();
    ds.FieldByName("ME").SetAsString("");
    ds.FieldByName("BL").SetAsString("bytes");
    ds.Post();
    const std::int32_t memo = ds.FieldByName("ME").FieldNo() - 1;
    const std::int32_t blob = ds.FieldByName("BL").FieldNo() - 1;
    TQUVVariant value;
    ds.GetFieldValueAsVariant(value, memo, false);
    EXPECT_TRUE(value.IsNull()) << "an empty BLOB reads as Null";
    EXPECT_EQ(bdtMemo, value.DataType());
    ds.GetFieldValueAsVariant(value, blob, true);
    EXPECT_EQ("bytes", value.GetAsString());

    ds.Edit();
    TQUVVariant text;
    const std::string written = "through the SQL layer";
    text.SetAsBuffer(written.data(), static_cast<std::int32_t>(written.size()), bdtMemo, true);
    ds.SetFieldValueFromVariant(text, memo, false);
    EXPECT_TRUE(ds.Modified());
    TQUVVariant number;
    number.SetAsInteger(77);
    ds.SetFieldValueFromVariant(number, ds.FieldByName("I").FieldNo() - 1, true);
    ds.Post();
    ds.Refresh();
    EXPECT_EQ("through the SQL layer", ds.FieldByName("ME").AsString());
    EXPECT_EQ(77, ds.FieldByName("I").AsInteger());

    // A cancelled write leaves the stored value.
    ds.Edit();
    ds.FieldByName("ME").SetAsString("dropped");
    ds.Cancel();
    EXPECT_EQ("through the SQL layer", ds.FieldByName("ME").AsString());

    // Field by field into another dataset, through the two cursors.
    TTestTable& copy = NewTable("Kinds");
    copy.Append();
    ds.CopyFieldValue(memo, false, &copy, memo);
    ds.CopyFieldValue(ds.FieldByName("I").FieldNo() - 1, false, &copy, copy.FieldByName("L").FieldNo() - 1);
    copy.Post();
    EXPECT_EQ("through the SQL layer", copy.FieldByName("ME").AsString());
    EXPECT_EQ(77, copy.FieldByName("L").AsLargeInt());
    EXPECT_EQ(QUVErrNilCopyTarget.Code, EngineErrorCode([&] { ds.CopyFieldValue(0, false, nullptr, 0); }));

    // A BLOB field a projection hides is still read by its place in the record.
    const std::int32_t recordMemo = ds.Cursor()->FieldDefs.IndexOfName("ME");
    QUVDataSetSetProjection(ds, {"I"}, {"I"});
    ASSERT_EQ(1, ds.FieldCount());
    ds.First();
    TQUVVariant hidden;
    ds.GetFieldValueAsVariant(hidden, recordMemo, true);
    EXPECT_EQ("through the SQL layer", hidden.GetAsString());
}

TEST_F(TDataSetFixture, ABlobOfARecordAnotherConnectionDeletedReadsEmptyAndTheDataSetRefreshes) {
    UseStore(TStoreKind::Disk, true);
    CreateStaff(Connection(), {{1, "Ada", 10}, {2, "Bob", 20}}, true);
    TTestTable& ds = NewTable("Staff");
    ds.Edit();
    ds.FieldByName("Doc").SetAsString("Ada's file");
    ds.Post();
    EXPECT_EQ("Ada's file", ds.FieldByName("Doc").AsString());
    TTestLocalCursor& other = OtherCursor("Staff");
    ASSERT_TRUE(other.Find(1));
    other.DeleteRecord();
    ASSERT_EQ(0, other.LastResult);
    EXPECT_EQ("", ds.FieldByName("Doc").AsString());
    EXPECT_EQ(2, ds.FieldByName("ID").AsInteger()) << "the dataset shows what is there now";
    EXPECT_EQ(1, ds.RecordCount());
}

// The SQL layer's INTEGER, FLOAT and STRING values go straight into fields
// of those column types and leave the record byte for byte as the fields'
// own setters leave it (texts cut and zero-filled, an empty one Null); any
// other value, and any field with a check of its own, is left to the field.
TEST_F(DataSetFields, SQLValuesGoStraightIntoTheRecordAsTheFieldSettersPutThem) {
    TTestTable& ds = NewTable("Kinds");
    TTestTable& byField = NewTable("Kinds");
    const std::pair<const char*, TQUVStraightWrite> kinds[] = {
        {"I", TQUVStraightWrite::Integer}, {"F", TQUVStraightWrite::Float}, {"S", TQUVStraightWrite::Text},
        {"C", TQUVStraightWrite::None},    {"SI", TQUVStraightWrite::None}, {"L", TQUVStraightWrite::None},
        {"SG", TQUVStraightWrite::None},   {"E", TQUVStraightWrite::None},  {"CU", TQUVStraightWrite::None},
        {"D", TQUVStraightWrite::None},    {"G", TQUVStraightWrite::None},  {"ME", TQUVStraightWrite::None},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(kind, ds.StraightWriteFor(ds.FieldByName(name))) << name;

    const std::string full(20, 'f');
    struct TCase {
        const char* Field;
        std::function<void(TQUVVariant&)> Value;
        std::function<void(db::TField&)> Setter;  // the same value through the field; none: not written straight
    };
    const TCase cases[] = {
        {"I", [](TQUVVariant& v) { v.SetAsInteger(INT32_MIN); }, [](db::TField& f) { f.SetAsInteger(INT32_MIN); }},
        {"I", [](TQUVVariant& v) { v.SetAsInteger(INT32_MAX); }, [](db::TField& f) { f.SetAsInteger(INT32_MAX); }},
        {"I", [](TQUVVariant& v) { v.SetAsInteger(0); }, [](db::TField& f) { f.SetAsInteger(0); }},
        {"F", [](TQUVVariant& v) { v.SetAsDouble(-2.25); }, [](db::TField& f) { f.SetAsFloat(-2.25); }},
        {"F", [](TQUVVariant& v) { v.SetAsDouble(1e300); }, [](db::TField& f) { f.SetAsFloat(1e300); }},
        {"F", [](TQUVVariant& v) { v.SetAsDouble(-0.0); }, [](db::TField& f) { f.SetAsFloat(-0.0); }},
        {"S", [](TQUVVariant& v) { v.SetAsString("it's"); }, [](db::TField& f) { f.SetAsString("it's"); }},
        {"S", [](TQUVVariant& v) { v.SetAsString("caf\xe9"); }, [](db::TField& f) { f.SetAsString("caf\xe9"); }},
        {"S", [&](TQUVVariant& v) { v.SetAsString(full); }, [&](db::TField& f) { f.SetAsString(full); }},
        {"S", [&](TQUVVariant& v) { v.SetAsString(full + "cut"); }, [&](db::TField& f) { f.SetAsString(full + "cut"); }},
        {"S", [](TQUVVariant& v) { v.SetAsBuffer("", 1, bdtString, true); }, [](db::TField& f) { f.SetAsString(""); }},
        {"I", [](TQUVVariant& v) { v.SetAsLargeInt(5); }, nullptr},
        {"I", [](TQUVVariant& v) { v.SetAsString("7"); }, nullptr},
        {"I", [](TQUVVariant& v) { v.Clear(bdtInteger); }, nullptr},
        {"F", [](TQUVVariant& v) { v.SetAsInteger(3); }, nullptr},
        {"S", [](TQUVVariant& v) { v.SetAsInteger(4); }, nullptr},
    };
    const auto size = static_cast<std::size_t>(ds.Cursor()->RecordBufferSize);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(i);
        // Both records start with a value in every field written here, the
        // longest text included, so what a write leaves behind shows.
        for (TTestTable* table : {&ds, &byField}) {
            table->Append();
            table->FieldByName("I").SetAsInteger(-1);
            table->FieldByName("F").SetAsFloat(0.5);
            table->FieldByName("S").SetAsString(std::string(20, 'z'));
        }
        TQUVVariant value;
        c.Value(value);
        db::TField& field = ds.FieldByName(c.Field);
        EXPECT_EQ(c.Setter != nullptr, ds.WriteStraight(field, ds.StraightWriteFor(field), value));
        if (c.Setter) c.Setter(byField.FieldByName(c.Field));
        EXPECT_EQ(0, std::memcmp(ds.ActiveBuffer(), byField.ActiveBuffer(), size));
        ds.Cancel();
        byField.Cancel();
    }

    // A field with a check or a range of its own, or a record not being
    // edited, takes nothing straight; the field-change event comes as a
    // setter gives it.
    db::TField& number = ds.FieldByName("I");
    TQUVVariant eight;
    eight.SetAsInteger(8);
    const auto straight = [&] { return ds.WriteStraight(number, TQUVStraightWrite::Integer, eight); };
    EXPECT_FALSE(straight()) << "browsing";
    ds.Append();
    std::int32_t changes = 0;
    number.OnChange = [&](db::TField&) { ++changes; };
    number.ReadOnly = true;
    EXPECT_FALSE(straight());
    number.ReadOnly = false;
    number.OnValidate = [](db::TField&) {};
    EXPECT_FALSE(straight());
    number.OnValidate = nullptr;
    static_cast<db::TIntegerField&>(number).MaxValue = 100;
    EXPECT_FALSE(straight());
    static_cast<db::TIntegerField&>(number).MaxValue = 0;
    EXPECT_EQ(0, changes);
    EXPECT_FALSE(ds.Modified());
    EXPECT_TRUE(straight());
    EXPECT_EQ(1, changes);
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(8, ds.FieldByName("I").AsInteger());
}

TEST_F(DataSetFields, FieldWritesNeedAnEditAndKeysTheCurrentIndex) {
    TQUVIndexDefs indexes;
    AddIndex(indexes, "ByI", "I");
    TTestLocalCursor(Connection(), "Kinds").Open();
    TTestLocalCursor adder(Connection(), "Kinds");
    adder.Open();
    adder.AddIndex(indexes.GetIndexDef(0));
    TTestTable& ds = NewTable("Kinds", false);
    ds.IndexName = "ByI";
    ds.Open();
    ASSERT_EQ(std::vector<std::uint16_t>{7}, ds.IndexFieldMap());
    EXPECT_TRUE(ds.FieldByName("I").IsIndexField());
    EXPECT_FALSE(ds.FieldByName("S").IsIndexField());
    EXPECT_EQ(QUVErrSetFieldDataState.Code, EngineErrorCode([&] { ds.FieldByName("I").SetAsInteger(1); }));
    ds.EditKey();
    ds.FieldByName("I").SetAsInteger(5);
    EXPECT_EQ(5, ds.FieldByName("I").AsInteger()) << "the key buffer holds it";
    const EQUVException e = CatchEngineError([&] { ds.FieldByName("S").SetAsString("x"); });
    EXPECT_EQ(QUVErrKeyFieldNotInIndex.Code, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Field S is not in the current index"));
    ds.EndKey();
    EXPECT_TRUE(ds.ClearCurrentRange() == false);
}

} // namespace
