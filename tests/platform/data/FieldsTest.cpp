// Every field class through the in-memory dataset: native buffer bytes,
// reading back, Null, text both ways, validation and change events.
#include <gtest/gtest.h>

#include <functional>

#include "DBError.h"
#include "DateTime.h"
#include "LittleEndian.h"
#include "MemDataSet.h"
#include "TestHelpers.h"

using namespace db;
using testdata::DatabaseErrorOf;
using testdata::Hex;
using testdata::TMemDataSet;

namespace {

struct ColumnDef {
    const char* name;
    TFieldType type;
    int size;
};

const ColumnDef Columns[] = {
    {"S", ftString, 5},      {"W", ftWideString, 4}, {"SI", ftSmallint, 0}, {"I", ftInteger, 0},
    {"WD", ftWord, 0},       {"AI", ftAutoInc, 0},   {"L", ftLargeint, 0},  {"B", ftBoolean, 0},
    {"F", ftFloat, 0},       {"C", ftCurrency, 0},   {"BCD", ftBCD, 4},     {"D", ftDate, 0},
    {"T", ftTime, 0},        {"DT", ftDateTime, 0},  {"TS", ftTimeStamp, 0}, {"BY", ftBytes, 3},
    {"VB", ftVarBytes, 4},   {"BL", ftBlob, 0},      {"M", ftMemo, 0},      {"FM", ftFmtMemo, 0},
    {"G", ftGraphic, 0},     {"GU", ftGuid, 38},     {"FC", ftFixedChar, 3},
};

class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& c : Columns) ds.FieldDefs().Add(c.name, c.type, c.size);
        ds.Open();
        ds.Insert();
    }
    TField& F(const char* name) { return ds.FieldByName(name); }
    // The stored bytes of a column after posting the current insert.
    std::string PostedHex(const char* name) {
        ds.Post();
        return Hex(ds.RowBytes(0, F(name).FieldNo()));
    }
    TMemDataSet ds;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheClassOfTheirType) {
    ASSERT_EQ(static_cast<int>(std::size(Columns)), ds.FieldCount());
    EXPECT_NE(nullptr, dynamic_cast<TStringField*>(&F("S")));
    EXPECT_NE(nullptr, dynamic_cast<TWideStringField*>(&F("W")));
    EXPECT_NE(nullptr, dynamic_cast<TSmallintField*>(&F("SI")));
    EXPECT_NE(nullptr, dynamic_cast<TWordField*>(&F("WD")));
    EXPECT_NE(nullptr, dynamic_cast<TAutoIncField*>(&F("AI")));
    EXPECT_NE(nullptr, dynamic_cast<TLargeintField*>(&F("L")));
    EXPECT_NE(nullptr, dynamic_cast<TBooleanField*>(&F("B")));
    EXPECT_NE(nullptr, dynamic_cast<TCurrencyField*>(&F("C")));
    EXPECT_NE(nullptr, dynamic_cast<TBCDField*>(&F("BCD")));
    EXPECT_NE(nullptr, dynamic_cast<TDateField*>(&F("D")));
    EXPECT_NE(nullptr, dynamic_cast<TTimeField*>(&F("T")));
    EXPECT_NE(nullptr, dynamic_cast<TSQLTimeStampField*>(&F("TS")));
    EXPECT_NE(nullptr, dynamic_cast<TVarBytesField*>(&F("VB")));
    EXPECT_NE(nullptr, dynamic_cast<TMemoField*>(&F("M")));
    EXPECT_NE(nullptr, dynamic_cast<TFmtMemoField*>(&F("FM")));
    EXPECT_NE(nullptr, dynamic_cast<TGraphicField*>(&F("G")));
    EXPECT_NE(nullptr, dynamic_cast<TGuidField*>(&F("GU")));
    for (int i = 0; i < ds.FieldCount(); ++i) {
        EXPECT_EQ(i + 1, ds.Fields()[i].FieldNo());
        EXPECT_EQ(Columns[i].type, ds.Fields()[i].DataType());
    }
    EXPECT_EQ(6, F("S").DataSize());
    EXPECT_EQ(10, F("W").DataSize());
    EXPECT_EQ(2, F("B").DataSize());
    EXPECT_EQ(16, F("TS").DataSize());
    EXPECT_EQ(6, F("VB").DataSize());
    EXPECT_EQ(39, F("GU").DataSize());
}

TEST_F(FieldsTest, NativeBufferBytesOfEachType) {
    struct Case {
        const char* field;
        std::function<void(TField&)> set;
        const char* bytes;
    };
    const Case cases[] = {
        {"S", [](TField& f) { f.SetAsString("abcdefg"); }, "616263646500"},
        {"W", [](TField& f) { f.SetAsWideString(u"h\u00e9llo"); }, "6800e9006c006c000000"},
        {"SI", [](TField& f) { f.SetAsInteger(-2); }, "feff"},
        {"I", [](TField& f) { f.SetAsInteger(0x01020304); }, "04030201"},
        {"WD", [](TField& f) { f.SetAsInteger(65535); }, "ffff"},
        {"AI", [](TField& f) { f.SetAsInteger(7); }, "07000000"},
        {"L", [](TField& f) { f.SetAsLargeInt(0x0102030405060708); }, "0807060504030201"},
        {"B", [](TField& f) { f.SetAsBoolean(true); }, "ffff"},
        {"F", [](TField& f) { f.SetAsFloat(1.5); }, "000000000000f83f"},
        {"C", [](TField& f) { f.SetAsCurrency(12345); }, "8d976e1283c0f33f"},
        {"BCD", [](TField& f) { f.SetAsFloat(1.5); }, "983a000000000000"},
        {"D", [](TField& f) { f.SetAsDateTime(rtl::EncodeDate(2024, 2, 29)); }, "81460b00"},
        {"T", [](TField& f) { f.SetAsDateTime(rtl::EncodeTime(13, 45, 30, 250)); }, "8ac5f302"},
        {"DT", [](TField& f) { f.SetAsDateTime(45351.5); }, "0000c5078608cd42"},
        {"TS", [](TField& f) { f.SetAsSQLTimeStamp({2024, 2, 29, 13, 45, 30, 250}); },
         "e80702001d000d002d001e00fa000000"},
        {"BY", [](TField& f) { f.SetAsBytes({1, 2}); }, "010200"},
        {"VB", [](TField& f) { f.SetAsBytes({9, 8}); }, "020009080000"},
        {"BL", [](TField& f) { f.SetAsBytes({0, 1, 2}); }, "000102"},
        {"M", [](TField& f) { f.SetAsString("memo"); }, "6d656d6f"},
        {"FC", [](TField& f) { f.SetAsString("xy"); }, "78790000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        if (ds.State() != dsInsert) ds.Append();
        c.set(F(c.field));
        ds.Post();
        EXPECT_EQ(c.bytes, Hex(ds.RowBytes(ds.RowCount() - 1, F(c.field).FieldNo())));
    }
}

TEST_F(FieldsTest, ValuesReadBackAfterPost) {
    F("S").SetAsString("Smith");
    F("W").SetAsWideString(u"\u0416ab");
    F("SI").SetAsInteger(-300);
    F("I").SetAsString(" 42 ");
    F("WD").SetAsInteger(40000);
    F("L").SetAsLargeInt(-5000000000);
    F("B").SetAsBoolean(true);
    F("F").SetAsFloat(-2.25);
    F("C").SetAsFloat(19.99);
    F("BCD").SetAsString("12.3456");
    F("D").SetAsDateTime(rtl::EncodeDate(1899, 12, 29));  // before the epoch
    F("T").SetAsDateTime(0.75);
    F("DT").SetAsDateTime(-1.25);
    F("TS").SetAsDateTime(rtl::EncodeDateTime(2000, 1, 2, 3, 4, 5, 6));
    F("BY").SetAsBytes({7, 8, 9, 10});
    F("VB").SetAsString("ab");
    F("BL").SetAsString(std::string("\0\xff", 2));
    F("M").SetAsString("line1\r\nline2");
    F("GU").SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    ds.Post();
    ds.First();

    EXPECT_EQ("Smith", F("S").AsString());
    EXPECT_EQ(u"\u0416ab", F("W").AsWideString());
    EXPECT_THROW(F("W").AsString(), rtl::EConvertError);  // no Windows-1252 form
    EXPECT_EQ(-300, F("SI").AsInteger());
    EXPECT_EQ(42, F("I").AsInteger());
    EXPECT_EQ(40000, F("WD").AsInteger());
    EXPECT_EQ(-5000000000, F("L").AsLargeInt());
    EXPECT_TRUE(F("B").AsBoolean());
    EXPECT_EQ(-2.25, F("F").AsFloat());
    EXPECT_EQ(199900, F("C").AsCurrency());
    EXPECT_EQ(123456, F("BCD").AsCurrency());
    EXPECT_EQ(-1.0, F("D").AsDateTime());
    EXPECT_EQ(0.75, F("T").AsDateTime());
    EXPECT_EQ(-1.25, F("DT").AsDateTime());
    EXPECT_EQ((TSQLTimeStamp{2000, 1, 2, 3, 4, 5, 6}), F("TS").AsSQLTimeStamp());
    EXPECT_EQ((rtl::VariantBytes{7, 8, 9}), F("BY").AsBytes());  // cut to the size
    EXPECT_EQ((rtl::VariantBytes{'a', 'b'}), F("VB").AsBytes());
    EXPECT_EQ(std::string("\0\xff", 2), F("BL").AsString());
    EXPECT_EQ(2, static_cast<TBlobField&>(F("BL")).BlobSize());
    EXPECT_EQ("line1\r\nline2", F("M").AsString());
    EXPECT_EQ("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", F("GU").AsString());

    // Variants carry each field's own kind.
    EXPECT_EQ(rtl::varSmallint, F("SI").AsVariant().VarType());
    EXPECT_EQ(rtl::varInt64, F("L").AsVariant().VarType());
    EXPECT_EQ(rtl::varCurrency, F("C").AsVariant().VarType());
    EXPECT_EQ(rtl::varDate, F("D").AsVariant().VarType());
    EXPECT_EQ(rtl::varOleStr, F("W").AsVariant().VarType());
    EXPECT_EQ(rtl::varArray | rtl::varByte, F("BL").AsVariant().VarType());
    EXPECT_EQ(rtl::varString, F("M").AsVariant().VarType());
}

TEST_F(FieldsTest, NewRecordIsNullAndClearMakesNull) {
    for (int i = 0; i < ds.FieldCount(); ++i) {
        SCOPED_TRACE(ds.Fields()[i].FieldName());
        EXPECT_TRUE(ds.Fields()[i].IsNull());
        EXPECT_TRUE(ds.Fields()[i].AsVariant().IsNull());
        EXPECT_EQ("", ds.Fields()[i].DisplayText());
    }
    EXPECT_EQ(0, F("I").AsInteger());
    EXPECT_EQ("", F("S").AsString());
    EXPECT_FALSE(F("B").AsBoolean());

    F("I").SetAsInteger(5);
    F("M").SetAsString("x");
    F("BL").SetAsString("");  // an empty BLOB written is not Null
    EXPECT_FALSE(F("I").IsNull());
    EXPECT_FALSE(F("BL").IsNull());
    F("I").Clear();
    F("M").SetAsVariant(rtl::Variant::Null());
    F("S").SetText("");
    EXPECT_TRUE(F("I").IsNull());
    EXPECT_TRUE(F("M").IsNull());
    EXPECT_FALSE(F("S").IsNull());  // empty text is a value for a string field
    F("D").SetText("  ");
    EXPECT_TRUE(F("D").IsNull());
}

TEST_F(FieldsTest, TextConversions) {
    struct Case {
        const char* field;
        const char* input;
        const char* text;
        const char* display;
    };
    const Case cases[] = {
        {"I", "-17", "-17", "-17"},
        {"F", "2.50", "2.5", "2.5"},
        {"C", "1234.5", "1234.5", "$1,234.50"},
        {"BCD", "-0.5", "-0.5", "-0.5"},
        {"B", "f", "False", "False"},
        {"B", "TRUE", "True", "True"},
        {"D", "5/03/2024", "5/03/2024", "5/03/2024"},
        {"T", "1:05:00 PM", "1:05:00 PM", "1:05:00 PM"},
        {"DT", "5/03/2024 1:05:00 PM", "5/03/2024 1:05:00 PM", "5/03/2024 1:05:00 PM"},
        {"DT", "5/03/2024", "5/03/2024", "5/03/2024"},
        {"S", "abc", "abc", "abc"},
        {"BL", "xyz", "(BLOB)", "(BLOB)"},
        {"G", "png", "(GRAPHIC)", "(GRAPHIC)"},
        {"M", "memo text", "memo text", "memo text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.input);
        F(c.field).SetText(c.input);
        EXPECT_EQ(c.text, F(c.field).Text());
        EXPECT_EQ(c.display, F(c.field).DisplayText());
    }

    auto& flag = static_cast<TBooleanField&>(F("B"));
    flag.SetDisplayValues("Yes;No");
    flag.SetText("n");
    EXPECT_EQ("No", flag.Text());
    EXPECT_FALSE(flag.AsBoolean());

    auto& date = static_cast<TDateTimeField&>(F("D"));
    date.DisplayFormat = "dd mmm yyyy";
    date.SetAsDateTime(rtl::EncodeDate(2024, 3, 5));
    EXPECT_EQ("05 Mar 2024", date.DisplayText());
    EXPECT_EQ("5/03/2024", date.Text());

    auto& number = static_cast<TFloatField&>(F("F"));
    number.DisplayFormat = "#,##0.00";
    number.SetAsFloat(1234567.891);
    EXPECT_EQ("1,234,567.89", number.DisplayText());
    EXPECT_EQ("1234567.891", number.Text());
}

TEST_F(FieldsTest, BadTextAndOutOfRangeValuesAreRefused) {
    EXPECT_EQ("'12x' is not a valid integer value for field 'I'", DatabaseErrorOf([&] { F("I").SetText("12x"); }));
    EXPECT_EQ("'one' is not a valid floating point value for field 'F'",
              DatabaseErrorOf([&] { F("F").SetText("one"); }));
    EXPECT_EQ("'maybe' is not a valid boolean value for field 'B'", DatabaseErrorOf([&] { F("B").SetText("maybe"); }));
    EXPECT_EQ("40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767",
              DatabaseErrorOf([&] { F("SI").SetAsInteger(40000); }));
    EXPECT_EQ("-1 is not a valid value for field 'WD'. The allowed range is 0 to 65535",
              DatabaseErrorOf([&] { F("WD").SetAsInteger(-1); }));
    auto& bounded = static_cast<TIntegerField&>(F("I"));
    bounded.MinValue = 1;
    bounded.MaxValue = 10;
    EXPECT_EQ("11 is not a valid value for field 'I'. The allowed range is 1 to 10",
              DatabaseErrorOf([&] { bounded.SetAsInteger(11); }));
    EXPECT_EQ("Cannot access field 'I' as type DateTime", DatabaseErrorOf([&] { F("I").AsDateTime(); }));
    EXPECT_EQ("Cannot access field 'B' as type Float", DatabaseErrorOf([&] { F("B").SetAsFloat(1); }));
    EXPECT_THROW(F("D").SetText("31/02/2024"), rtl::EConvertError);
    EXPECT_TRUE(F("I").IsNull());  // nothing refused was stored
    EXPECT_TRUE(F("D").IsNull());
}

TEST_F(FieldsTest, ReadOnlyFieldsAndBrowseStateRefuseWrites) {
    F("S").ReadOnly = true;
    EXPECT_EQ("Field 'S' cannot be modified", DatabaseErrorOf([&] { F("S").SetAsString("x"); }));
    EXPECT_EQ("Field 'S' cannot be modified", DatabaseErrorOf([&] { F("S").Clear(); }));
    F("S").ReadOnly = false;
    ds.Post();
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { F("I").SetAsInteger(1); }));
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { F("BL").SetAsString("x"); }));
}

TEST_F(FieldsTest, ValidateSeesTheNewValueAndCanRefuseIt) {
    std::vector<std::string> seen;
    F("I").SetAsInteger(1);
    F("I").OnValidate = [&](TField& f) {
        seen.push_back(f.IsNull() ? "null" : f.AsString());
        if (f.AsInteger() < 0) throw EDatabaseError("negative");
    };
    int changes = 0;
    F("I").OnChange = [&](TField&) { ++changes; };
    F("I").SetAsInteger(5);
    EXPECT_EQ("negative", DatabaseErrorOf([&] { F("I").SetAsInteger(-5); }));
    F("I").Clear();
    EXPECT_EQ((std::vector<std::string>{"5", "-5", "null"}), seen);
    EXPECT_EQ(2, changes);  // the refused value changed nothing
    EXPECT_TRUE(F("I").IsNull());
}

TEST_F(FieldsTest, GetTextAndSetTextEventsReplaceTheConversion) {
    F("S").OnGetText = [](TField& f, std::string& text, bool display) {
        text = (display ? "[" : "<") + f.AsString() + (display ? "]" : ">");
    };
    F("S").OnSetText = [](TField& f, const std::string& text) { f.SetAsString(text + "!"); };
    F("S").SetText("ab");
    EXPECT_EQ("ab!", F("S").AsString());
    EXPECT_EQ("<ab!>", F("S").Text());
    EXPECT_EQ("[ab!]", F("S").DisplayText());
}

TEST_F(FieldsTest, VariantsConvertIntoEachField) {
    F("I").SetAsVariant(rtl::Variant(std::string("12")));
    F("F").SetAsVariant(rtl::Variant(3));
    F("B").SetAsVariant(rtl::Variant(std::string("False")));
    F("D").SetAsVariant(rtl::Variant::Date(100.5));
    F("S").SetAsVariant(rtl::Variant(2.5));
    F("C").SetAsVariant(rtl::Variant::Currency(25000));
    F("L").SetAsVariant(rtl::Variant(true));
    F("BL").SetAsVariant(rtl::Variant::Bytes({5, 6}));
    EXPECT_EQ(12, F("I").AsInteger());
    EXPECT_EQ(3.0, F("F").AsFloat());
    EXPECT_FALSE(F("B").AsBoolean());
    EXPECT_FALSE(F("B").IsNull());
    EXPECT_EQ(100.0, F("D").AsDateTime());  // a date field keeps the day
    EXPECT_EQ("2.5", F("S").AsString());
    EXPECT_EQ(2.5, F("C").AsFloat());
    EXPECT_EQ(-1, F("L").AsLargeInt());
    EXPECT_EQ((rtl::VariantBytes{5, 6}), F("BL").AsBytes());
    EXPECT_THROW(F("I").SetAsVariant(rtl::Variant(std::string("x"))), EDatabaseError);
}

TEST_F(FieldsTest, BlobStreamsLoadAndSave) {
    auto& blob = static_cast<TBlobField&>(F("BL"));
    testdata::TBytesStream source({1, 2, 3, 4});
    source.SetPosition(3);  // the whole stream is taken whatever its position
    blob.LoadFromStream(source);
    ds.Post();
    testdata::TBytesStream target;
    blob.SaveToStream(target);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), target.Bytes());
}

TEST(FieldList, FindAndRaiseByName) {
    TMemDataSet ds;
    ds.FieldDefs().Add("StaffID", ftInteger);
    ds.Open();
    EXPECT_EQ(&ds.FieldByName("staffid"), ds.FindField("STAFFID"));
    EXPECT_EQ(nullptr, ds.FindField("Nope"));
    EXPECT_EQ("Field 'Nope' not found", DatabaseErrorOf([&] { ds.FieldByName("Nope"); }));
    try {
        ds.SetName("tabStaff");
        ds.FieldByName("Nope");
    } catch (const EDatabaseError& e) {
        EXPECT_EQ("Field 'Nope' not found", e.Message);  // the component stays out of the text
        EXPECT_EQ("tabStaff", e.ComponentName);
    }
}

TEST(FieldList, PersistentFieldsStayAndDuplicatesAreRefused) {
    TComponent form;
    TMemDataSet ds(&form);
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("B", ftString, 10);
    auto* b = new TStringField(&form, 10);
    b->SetFieldName("B");
    b->SetDataSet(&ds);
    auto* dup = new TIntegerField(&form);
    dup->SetFieldName("b");
    EXPECT_EQ("Duplicate field name 'b'", DatabaseErrorOf([&] { dup->SetDataSet(&ds); }));
    delete dup;
    ds.Open();
    EXPECT_FALSE(ds.DefaultFields());
    EXPECT_EQ(1, ds.FieldCount());  // only the persistent field
    EXPECT_EQ(2, b->FieldNo());
    EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorOf([&] { b->SetFieldName("C"); }));
    ds.Close();
    EXPECT_EQ(1, ds.FieldCount());
    delete b;  // a field freed by hand leaves its dataset
    EXPECT_EQ(0, ds.FieldCount());
}

TEST(FieldList, UnsupportedTypesGetNoField) {
    TMemDataSet ds;
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("X", ftADT);
    ds.FieldDefs().Add("V", ftVariant);
    ds.Open();
    EXPECT_EQ(1, ds.FieldCount());
    EXPECT_EQ(nullptr, CreateFieldOfType(ftCursor, nullptr, 0));
}

} // namespace

namespace {

// Keeps time stamps as the pair {int32 day number, int32 milliseconds} and
// converts in DataConvert, as a dataset with stored forms of its own does.
class TPairStampDataSet : public TMemDataSet {
public:
    int Conversions = 0;
    void DataConvert(TField* field, const void* source, void* target, bool toNative) override {
        if (field->DataType() != ftTimeStamp) return TMemDataSet::DataConvert(field, source, target, toNative);
        ++Conversions;
        if (toNative) {
            const double v = SQLTimeStampToDateTime(LoadSQLTimeStamp(source));
            rtl::StoreI32(target, 0, DateTimeToNativeDate(v));
            rtl::StoreI32(target, 4, DateTimeToNativeTime(v));
        } else {
            const double v = NativeDateToDateTime(rtl::LoadI32(source, 0)) + NativeTimeToDateTime(rtl::LoadI32(source, 4));
            StoreSQLTimeStamp(target, DateTimeToSQLTimeStamp(v));
        }
    }
};

TEST(FieldConversion, TimeStampFieldsGoThroughDataConvert) {
    TPairStampDataSet ds;
    ds.FieldDefs().Add("TS", ftTimeStamp);
    ds.Open();
    ds.Insert();
    ds.FieldByName("TS").SetAsSQLTimeStamp({2024, 2, 29, 12, 0, 0, 0});
    ds.Post();
    EXPECT_EQ("81460b00" "002e9302" "0000000000000000", Hex(ds.RowBytes(0, 1)));
    EXPECT_EQ((TSQLTimeStamp{2024, 2, 29, 12, 0, 0, 0}), ds.FieldByName("TS").AsSQLTimeStamp());
    EXPECT_EQ(45351.5, ds.FieldByName("TS").AsDateTime());
    EXPECT_EQ(3, ds.Conversions);
}

} // namespace
