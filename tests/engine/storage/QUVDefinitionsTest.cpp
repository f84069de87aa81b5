/*
 * Checks the field, index and constraint definitions of the storage engine: their record layout,
 * their exact stored bytes, and how their lists search, copy and reuse them. Expected images are
 * written as hex text, turned into bytes by Hex and compared with what Saved returns, while Load
 * runs the opposite way and so gives round trips and damaged input. Refusals are checked by engine
 * error number, which tells the failing step apart from its neighbours. What the stored form
 * leaves out is compared through Unstored. Tests that evaluate text defaults need the fixture's
 * services, and tests about reused definitions run on a thread of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineError.h"
#include "QUVDefinitions.h"
#include "QUVStreams.h"
#include "QUVTestDoubles.h"
#include "QUVVariant.h"

namespace {

// Splits on any run of whitespace, so the double spaces that group bytes in the constants below
// have no effect. Each token is read in base 16: "0C 21" gives the two bytes 12 and 33. A token
// that isn't hex makes std::stoul throw, which fails the test.
std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string b;
    while (in >> b) bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    return bytes;
}

// Works for a single definition as well as a whole list, since both offer SaveToStream. The bytes
// are copied out because the stream and its buffer are gone when the function returns.
template <typename T>
std::vector<std::uint8_t> Saved(const T& object) {
    TQUVMemoryStream s;
    object.SaveToStream(s);
    return std::vector<std::uint8_t>(s.Buffer(), s.Buffer() + s.Size());
}

// Writing leaves the stream position behind the last byte, so it is set back to 0 before reading.
// Empty input skips the write, as data() of an empty vector may be null, and the object then reads
// from an empty stream.
template <typename T>
void Load(T& object, const std::vector<std::uint8_t>& bytes) {
    TQUVMemoryStream s;
    if (!bytes.empty()) WriteStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), s, 1);
    s.SetPosition(0);
    object.LoadFromStream(s);
}

// Field definitions with string defaults consult the expression services.
class DefinitionsWithServices : public ::testing::Test {
protected:
    // Held as a member so that it exists before a test body starts and lasts until the body ends.
    // TextDefaultsNeedTheEngineServices uses plain TEST for the opposite reason: without this
    // member a text default raises 20007.
    TTestServices services;
};

// The autoincrement part of a field that was never configured, 25 bytes: three 8-byte numbers of
// which the first is the increment 1, then the maximum INT64_MAX stored low byte first (hence FF
// seven times and 7F last), then one zero byte. Field images that use it must leave these settings
// at their defaults.
const std::string kAutoincDefaults =
    "01 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  FF FF FF FF FF FF FF 7F  00";

// INTEGER "Id", ObjectId 7, no default.
const std::string kIntegerField = "02 49 64  07 00 00 00  07 07  00 00 00 00 " + kAutoincDefaults + " 00 FF";
// BLOB "Doc", ObjectId 8, ZLIB level 6, 102400-byte blocks: the three BLOB
// settings sit between the size and the autoincrement values.
const std::string kBlobField =
    "03 44 6F 63  08 00 00 00  12 1F  00 00 00 00  01 06 00 90 01 00 " + kAutoincDefaults + " 00 FF";
// CHAR(10) "Name", ObjectId 9, default 'x'.
const std::string kCharField =
    "04 4E 61 6D 65  09 00 00 00  01 01  0A 00 00 00 " + kAutoincDefaults + " 03 00 02 00 00 00 78 00";
// Unique index "IdxName", ObjectId 12, root page 33, on Name DESC NO_CASE (20
// bytes indexed) and Id.
const std::string kIndex =
    "07 49 64 78 4E 61 6D 65  0C 00 00 00  00 01 00  02 00 00 00  21 00 00 00 "
    "04 4E 61 6D 65 01 01 14 00 00 00  02 49 64 00 00 00 00 00 00";
// NOT NULL "NN" on Staff.Name (field id 9): ids first, then names as byte
// N = length + 1 followed by the length byte and the characters.
const std::string kNotNull =
    "02 4E 4E  14 00 00 00  00 00 00 00  00 00 00 00  09 00 00 00 "
    "01 00  06 05 53 74 61 66 66  05 04 4E 61 6D 65";
// CHECK "CK" on Staff.Id (field id 7): at least 1, no upper bound.
const std::string kCheck =
    "02 43 4B  15 00 00 00  00 00 00 00  00 00 00 00  07 00 00 00 "
    "01 00  06 05 53 74 61 66 66  03 02 49 64  07 00 04 00 00 00 01 00 00 00  00 FF";
// UNIQUE "C_Unique$Name" for index IdxName (id 12): names as int32 N.
const std::string kUnique =
    "0D 43 5F 55 6E 69 71 75 65 24 4E 61 6D 65  16 00 00 00  00 00 00 00  00 00 00 00  0C 00 00 00 "
    "01 00 00 00 00  06 00 00 00 05 53 74 61 66 66  08 00 00 00 07 49 64 78 4E 61 6D 65 "
    "01 00 00 00  09 00 00 00  05 00 00 00 04 4E 61 6D 65";

// The list owns the new field and holds it by pointer, so the returned reference stays usable
// while more fields are added. It lasts until the field is deleted or its list is cleared or
// freed.
TQUVFieldDef& AddField(TQUVFieldDefs& fields, const std::string& name, std::int32_t id, QUVAdvancedDataType type,
                       std::int32_t size) {
    TQUVFieldDef& f = fields.AddFieldDef();
    f.Name = name;
    f.ObjectId = id;
    f.SetDataType(type, size);
    return f;
}

// Builds exactly the index that kIndex describes; a change here needs the same change in that
// image.
TQUVIndexDef& AddIndex(TQUVIndexDefs& indexes) {
    TQUVIndexDef& i = indexes.AddIndexDef();
    i.Name = "IdxName";
    i.ObjectId = 12;
    i.Unique = true;
    i.RootPageNo = 33;
    i.SetColumnsFromLists({"Name", "Id"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});
    // SetColumnsFromLists gives every column a MaxIndexedSize of 20, text or not. Column 1 is the
    // integer Id, whose image ends in four zero bytes, so the 20 is taken back here; Name keeps it
    // and is stored as 14 00 00 00.
    i.Columns[1].MaxIndexedSize = 0;
    return i;
}

// Fills the part that the constraint kinds share. The target is a field for NOT NULL and CHECK but
// an index for UNIQUE, so target and targetId mean "Name", 9 in one call and "IdxName", 12 in
// another.
void SetStaffPairs(TQUVConstraintDef& c, const std::string& name, std::int32_t id, const std::string& target,
                   std::int32_t targetId) {
    c.Name = name;
    c.ObjectId = id;
    c.TableName = "Staff";
    c.TargetName = target;
    c.TargetId = targetId;
}

// A record starts with a bitmap of one bit per field, rounded up to whole bytes, and the fields
// follow without gaps. Eight integers need 1 byte, so the size is 1 + 8 * 4 = 33; the ninth adds a
// second bitmap byte and moves every offset, giving 2 + 9 * 4 = 38. No fields means no bitmap and
// size 0.
TEST(RecordLayout, BitmapSizesOffsetsAndRecordSizes) {
    struct Case {
        std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>> fields;
        std::vector<std::int32_t> memoryOffsets, diskOffsets;
        std::int32_t memorySize, diskSize;
    };
    auto integers = [](int n) {
        std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>> fields;
        for (int i = 0; i < n; ++i) fields.emplace_back("F" + std::to_string(i), adtInteger, 0);
        return fields;
    };
    const auto eight = integers(8), nine = integers(9);
    const Case cases[] = {
        {{}, {}, {}, 0, 0},
        {eight, {1, 5, 9, 13, 17, 21, 25, 29}, {1, 5, 9, 13, 17, 21, 25, 29}, 33, 33},
        {nine, {2, 6, 10, 14, 18, 22, 26, 30, 34}, {2, 6, 10, 14, 18, 22, 26, 30, 34}, 38, 38},
        // CHAR(10), BLOB, INTEGER: 11, 10 and 4 bytes in memory; 11, 6 and 4 stored.
        {{{"Name", adtChar, 10}, {"Doc", adtBlob, 0}, {"Id", adtInteger, 0}}, {1, 12, 22}, {1, 12, 18}, 26, 22},
    };
    // Memory and disk offsets part after the first BLOB. In the last case both start it at 1 + 11
    // = 12, but it takes 10 bytes in memory and 6 on disk, so Id stands at 22 in memory and at 18
    // on disk, and the records end at 26 and 22.
    for (const Case& c : cases) {
        TQUVFieldDefs fields;
        DefineFields(fields, c.fields);
        EXPECT_EQ(c.memorySize, fields.GetMemoryRecordSize());
        EXPECT_EQ(c.diskSize, fields.GetDiskRecordSize());
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            EXPECT_EQ(c.memoryOffsets[static_cast<std::size_t>(i)], fields.GetItem(i).MemoryOffset) << i;
            EXPECT_EQ(c.diskOffsets[static_cast<std::size_t>(i)], fields.GetItem(i).DiskOffset) << i;
        }
    }
}

TEST(Definitions, NewObjectsAndDataTypes) {
    TQUVFieldDef f;
    EXPECT_EQ(-1, f.ObjectId);
    EXPECT_EQ(INT64_MAX, f.AutoincMaxValue);
    EXPECT_EQ(1, f.AutoincIncrement);
    EXPECT_EQ(102400, f.BlobBlockSize);
    EXPECT_TRUE(f.DefaultValue->IsNull());
    EXPECT_EQ(bdtUnknown, f.DefaultValue->DataType());

    // An index starts with ObjectId 0 while a field starts with -1, so one test for "no id yet"
    // can't serve both.
    TQUVIndexDef i;
    EXPECT_EQ(0, i.ObjectId);
    EXPECT_EQ(-1, i.RootPageNo);
    EXPECT_EQ(-1, i.SessionId);

    // The type numbers are the bytes written before each constraint in a stored list, so changing
    // one would make existing metadata unreadable. The starting ObjectId differs by kind as well:
    // 0 for NOT NULL and CHECK, -1 for UNIQUE and PRIMARY.
    struct Kind {
        std::unique_ptr<TQUVConstraintDef> d;
        std::uint8_t type;
        std::int32_t objectId;
    };
    Kind kinds[] = {{std::make_unique<TQUVConstraintDefNotNull>(), 3, 0},
                    {std::make_unique<TQUVConstraintDefCheck>(), 4, 0},
                    {std::make_unique<TQUVConstraintDefUnique>(), 2, -1},
                    {std::make_unique<TQUVConstraintDefPrimary>(), 0, -1}};
    for (const Kind& k : kinds) {
        EXPECT_EQ(k.type, k.d->ConstraintType);
        EXPECT_EQ(k.objectId, k.d->ObjectId);
    }

    // Five wide characters and a terminator at 2 bytes each: (5 + 1) * 2 = 12, the same in memory
    // and on disk.
    f.SetDataType(adtWideString, 5);
    EXPECT_EQ(bdtWideString, f.BaseType);
    EXPECT_EQ(12, f.MemoryDataSize);
    EXPECT_EQ(12, f.DiskDataSize);
    f.SetDataType(adtMemo, 0);
    EXPECT_EQ(10, f.MemoryDataSize);
    EXPECT_EQ(6, f.DiskDataSize);

    // The error comes after the field has been changed: the earlier memo type is gone,
    // AdvancedType holds the refused 99 and BaseType is bdtUnknown. A caller that catches the
    // error must not go on using the field as if it still had its old type.
    const auto e = CatchEngineError([&] { f.SetDataType(99, 0); });
    EXPECT_EQ(30007, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Unsupported data type 'Unknown'"));
    EXPECT_EQ(99, f.AdvancedType);
    EXPECT_EQ(bdtUnknown, f.BaseType);
}

// Compares the saved bytes with fixed images first and only then reads them back. A round trip
// alone would still pass if writer and reader changed in the same way, although metadata already
// stored could no longer be read.
TEST_F(DefinitionsWithServices, EachKindMatchesItsGoldenImageAndRoundTrips) {
    TQUVFieldDefs fields;
    AddField(fields, "Id", 7, adtInteger, 0);
    TQUVFieldDef& blob = AddField(fields, "Doc", 8, adtBlob, 0);
    blob.BlobCompressionAlgorithm = 1;
    blob.BlobCompressionMode = 6;
    AddField(fields, "Name", 9, adtChar, 10).DefaultValue->SetAsString("x");
    TQUVIndexDefs indexes;
    AddIndex(indexes);
    TQUVConstraintDefs constraints;
    SetStaffPairs(constraints.AddNotNull(), "NN", 20, "Name", 9);
    TQUVConstraintDefCheck& check = constraints.AddCheck();
    SetStaffPairs(check, "CK", 21, "Id", 7);
    check.MinValue->SetAsInteger(1);
    TQUVConstraintDefUnique& unique = constraints.AddUnique();
    SetStaffPairs(unique, "C_Unique$Name", 22, "IdxName", 12);
    unique.Columns.push_back({"Name", 9});
    // Assign takes over the contents of the UNIQUE constraint but not its kind: the list image
    // below ends with type byte 00 followed by the same bytes as kUnique.
    TQUVConstraintDefPrimary& primary = constraints.AddPrimary();  // stored like UNIQUE
    primary.Assign(unique);

    // The goldens hold the definitions alone. The type byte of a constraint belongs to the list
    // and is absent here, which is why kNotNull begins directly with its name.
    const std::pair<const TQUVMetaObjectDef*, std::string> goldens[] = {
        {&fields.GetItem(0), kIntegerField}, {&fields.GetItem(1), kBlobField},   {&fields.GetItem(2), kCharField},
        {&indexes.GetItem(0), kIndex},       {&constraints.GetItem(0), kNotNull}, {&constraints.GetItem(1), kCheck},
        {&constraints.GetItem(2), kUnique},
    };
    for (const auto& [definition, golden] : goldens) {
        SCOPED_TRACE(definition->Name);
        EXPECT_EQ(Hex(golden), Saved(*definition));
    }
    // Whole lists: counts, and a type byte before each constraint.
    const std::vector<std::uint8_t> fieldList = Saved(fields);
    EXPECT_EQ(Hex("03 00 00 00 " + kIntegerField + " " + kBlobField + " " + kCharField), fieldList);
    // A count of 4, then a type byte in front of each constraint: 3, 4, 2 and 0. The reader needs
    // that byte first to know which class to create, since the PRIMARY and UNIQUE images are
    // otherwise identical.
    EXPECT_EQ(Hex("04 00 00 00 03 " + kNotNull + " 04 " + kCheck + " 02 " + kUnique + " 00 " + kUnique),
              Saved(constraints));

    TQUVFieldDefs fieldsBack;
    Load(fieldsBack, fieldList);
    EXPECT_EQ(fieldList, Saved(fieldsBack));
    // Data sizes are not part of the image, so right values here show that reading derives them
    // from the type and the declared size: CHAR(10) becomes 11 bytes and a BLOB 6 on disk.
    EXPECT_EQ(6, fieldsBack.GetItem(1).DiskDataSize);  // sizes rebuilt on reading
    EXPECT_EQ(11, fieldsBack.GetItem(2).MemoryDataSize);
    EXPECT_EQ("x", fieldsBack.GetItem(2).DefaultValue->GetAsString());
    TQUVIndexDefs indexesBack;
    Load(indexesBack, Saved(indexes));
    EXPECT_EQ(Saved(indexes), Saved(indexesBack));
    TQUVConstraintDefs constraintsBack;
    Load(constraintsBack, Saved(constraints));
    EXPECT_EQ(Saved(constraints), Saved(constraintsBack));
    EXPECT_EQ(2, constraintsBack.GetItem(2).ConstraintType);
    EXPECT_EQ(4, constraintsBack.GetItem(1).ConstraintType);
    // The number in ConstraintType is not enough; the object itself must be of the PRIMARY class,
    // because code such as the copy by type depends on the class.
    EXPECT_NE(nullptr, dynamic_cast<TQUVConstraintDefPrimary*>(&constraintsBack.GetItem(3)));
    EXPECT_EQ(1, static_cast<TQUVConstraintDefCheck&>(constraintsBack.GetItem(1)).MinValue->GetAsInteger());
}

// The temporary index stands in the middle, so the test also notices if skipping it upset the
// stored count or the bytes of the index behind it.
TEST(Definitions, TemporaryIndexesAreNotStored) {
    TQUVIndexDefs indexes;
    for (const char* name : {"A", "TEMP", "B"}) {
        TQUVIndexDef& i = indexes.AddIndexDef();
        i.Name = name;
        i.SetColumnsFromLists({"F"}, {""}, {""});
    }
    // Temporary is a byte flag, set here as 255 rather than 1.
    indexes.GetItem(1).Temporary = 255;
    TQUVIndexDefs back;
    Load(back, Saved(indexes));
    ASSERT_EQ(2, back.GetCount());
    EXPECT_EQ("A", back.GetItem(0).Name);
    EXPECT_EQ("B", back.GetItem(1).Name);
}

// Each case damages one spot of an otherwise readable image, so the error number shows which check
// caught it. Counts and sizes must be refused before they are used for allocation or arithmetic; a
// count of 7FFFFFFF, for example, is compared with what the stream can still hold.
TEST_F(DefinitionsWithServices, DamagedMetadataIsRefused) {
    struct Case {
        std::string name;
        std::function<void()> load;
        std::int32_t code;
    };
    // The inner lambda keeps its own copy of the hex text, because the string passed in is usually
    // a temporary that is gone by the time the case runs.
    auto fields = [](const std::string& hex) { return [hex] { TQUVFieldDefs d; Load(d, Hex(hex)); }; };
    auto indexes = [](const std::string& hex) { return [hex] { TQUVIndexDefs d; Load(d, Hex(hex)); }; };
    auto constraints = [](const std::string& hex) { return [hex] { TQUVConstraintDefs d; Load(d, Hex(hex)); }; };
    // A UNIQUE constraint named "A" up to and including its target id 12. The next bytes are the
    // first int-counted name, so a case can append any size it wants to test.
    const std::string uniqueHead = "01 41  16 00 00 00  00 00 00 00  00 00 00 00  0C 00 00 00 ";
    // Some numbers traced: cutting 6 characters off kIntegerField removes " 00 FF", the whole
    // default value. Two CHAR fields of 7FFFFFF0 take 2147483633 bytes each, which fit alone but
    // not added up in 32 bits. The sequence 02 05 41 promises one character by its count and five
    // by its length byte. An int-counted size of 0 has no room for the length byte, and 300 would
    // mean 299 characters, more than a length byte can state.
    const Case cases[] = {
        {"a count beyond the stream", fields("FF FF FF 7F " + kIntegerField), 10159},
        {"a default value cut short", fields("01 00 00 00 " + kIntegerField.substr(0, kIntegerField.size() - 6)), 10183},
        {"a name cut short", indexes("01 00 00 00 14 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"), 10167},
        {"a record size beyond 32 bits", fields("02 00 00 00 01 41 01 00 00 00 01 01 F0 FF FF 7F " + kAutoincDefaults + " 00 FF "
                                                 "01 42 02 00 00 00 01 01 F0 FF FF 7F " + kAutoincDefaults + " 00 FF"), 10159},
        {"an unknown base type", fields("01 00 00 00 02 49 64 07 00 00 00 19 07 00 00 00 00 " + kAutoincDefaults + " 00 FF"), 10187},
        {"a negative text size", fields("01 00 00 00 02 49 64 07 00 00 00 01 01 FF FF FF FF " + kAutoincDefaults + " 00 FF"), 10189},
        {"a text size that overflows", fields("01 00 00 00 02 49 64 07 00 00 00 04 04 FF FF FF 7F " + kAutoincDefaults + " 00 FF"), 10189},
        {"an unknown compression", fields("01 00 00 00 02 49 64 07 00 00 00 12 1F 00 00 00 00 09 06 00 90 01 00 " + kAutoincDefaults + " 00 FF"), 10192},
        {"an index column count beyond the stream", indexes("01 00 00 00 01 41 00 00 00 00 00 00 00 10 00 00 00 21 00 00 00"), 10352},
        {"an unknown constraint type 1", constraints("01 00 00 00 01 " + kNotNull), 30316},
        {"an unknown constraint type 5", constraints("01 00 00 00 05 " + kNotNull), 30316},
        {"a byte-counted name whose length byte disagrees", constraints("01 00 00 00 03 02 4E 4E 14 00 00 00 00 00 00 00 00 00 00 00 09 00 00 00 02 05 41 00 00"), 10253},
        {"an int-counted name of size 0", constraints("01 00 00 00 02 " + uniqueHead + "00 00 00 00"), 30305},
        {"an int-counted name of 300 bytes", constraints("01 00 00 00 02 " + uniqueHead + "2C 01 00 00"), 30305},
        {"a unique column count beyond the stream", constraints("01 00 00 00 02 " + uniqueHead + "01 00 00 00 00  01 00 00 00 00  01 00 00 00 00  FF FF 00 00"), 30309},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, EngineErrorCode(c.load)) << c.name;

    // The message has to quote the type byte that was read, so the damaged value can be seen from
    // the error text.
    const auto e = CatchEngineError(constraints("01 00 00 00 05 " + kNotNull));
    EXPECT_NE(std::string::npos, e.Message.find("Unknown Constraint Type: '5'"));
}

// The limit depends on how a name is counted. NOT NULL and CHECK store length + 1 in one byte, so
// 254 characters fit (255) and 255 do not (256). UNIQUE and PRIMARY use a 32-bit count, and there
// the length byte sets the limit: 255 fit, 256 do not. A definition's own name has a plain length
// byte and the same limit of 255.
TEST(Definitions, NamesTheStoredFormCannotHoldAreRefused) {
    const std::string long255(255, 'n'), long256(256, 'n'), long254(254, 'n');
    struct Case {
        std::string name;
        std::function<void(TQUVConstraintDefs&)> set;
        std::int32_t code;  // 0: stored and read back
    };
    const Case cases[] = {
        {"NOT NULL target of 254", [&](TQUVConstraintDefs& c) { c.AddNotNull().TargetName = long254; }, 0},
        {"NOT NULL target of 255", [&](TQUVConstraintDefs& c) { c.AddNotNull().TargetName = long255; }, 10247},
        {"CHECK table of 255", [&](TQUVConstraintDefs& c) { c.AddCheck().TableName = long255; }, 10223},
        {"UNIQUE target of 255", [&](TQUVConstraintDefs& c) { c.AddUnique().TargetName = long255; }, 0},
        {"UNIQUE target of 256", [&](TQUVConstraintDefs& c) { c.AddUnique().TargetName = long256; }, 30323},
        {"PRIMARY column of 256", [&](TQUVConstraintDefs& c) { c.AddPrimary().Columns.push_back({long256, 1}); }, 30321},
        {"constraint name of 256", [&](TQUVConstraintDefs& c) { c.AddNotNull().Name = long256; }, 10164},
    };
    // The check happens when saving, not when the name is set, so c.set succeeds even for the
    // names that are refused.
    for (const Case& c : cases) {
        TQUVConstraintDefs defs;
        c.set(defs);
        TQUVMemoryStream s;
        EXPECT_EQ(c.code, EngineErrorCode([&] { defs.SaveToStream(s); })) << c.name;
        // A refused save leaves no complete image, so there is nothing to read back.
        if (c.code != 0) continue;
        TQUVConstraintDefs back;
        s.SetPosition(0);
        back.LoadFromStream(s);
        EXPECT_EQ(Saved(defs), Saved(back)) << c.name;
    }
    // Index column names have the 255 limit too, with an error number of their own.
    TQUVIndexDef index;
    index.SetColumnsFromLists({long256}, {""}, {""});
    EXPECT_EQ(10354, EngineErrorCode([&] { Saved(index); }));
}

TEST(Definitions, SetColumnsFromListsReadsOnlyExactOptionTexts) {
    TQUVIndexDef i;
    i.SetColumnsFromLists({"A", "B", "C", "D"}, {"DESC", "ASC", "desc", ""}, {"NO_CASE", "CASE", "no_case", ""});
    // One array serves both options, because the order and case lists put their exact text at the
    // same position. Lower-case "desc" and "no_case" count as not given and raise no error.
    const bool descending[] = {true, false, false, false};
    for (std::int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(descending[c], i.GetColumn(c).Descending) << c;
        EXPECT_EQ(descending[c], i.GetColumn(c).CaseInsensitive) << c;
        EXPECT_EQ(20, i.GetColumn(c).MaxIndexedSize);
    }
    // The three lists must be equally long. The order list is reported as 10278 and the case list
    // as 10279, and the message gives both lengths so the caller can see which list is short.
    const auto e = CatchEngineError([&] { i.SetColumnsFromLists({"A", "B"}, {"ASC"}, {"", ""}); });
    EXPECT_EQ(10278, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("L1 = 2, L2 = 1"));
    EXPECT_EQ(10279, EngineErrorCode([&] { i.SetColumnsFromLists({"A"}, {"ASC"}, {"", ""}); }));
    // Shrinking drops columns from the end, so the leading column stays.
    i.SetColumnCount(1);
    EXPECT_EQ(1, i.GetColumnCount());
    EXPECT_EQ("A", i.GetColumn(0).FieldName);
}

// The search returns the ObjectId of the first index that fits, or -1. An index fits if the wanted
// names are its leading columns in the same order, ignoring letter case; an empty order or case
// option accepts any column.
TEST(Definitions, FindSuitableIndex) {
    TQUVFieldDefs fields;
    DefineFields(fields, {{"Name", adtString, 20}, {"Id", adtInteger, 0}, {"Dept", adtInteger, 0}});
    TQUVIndexDefs indexes;
    // A session of -1 means an ordinary index. Any other number makes the index temporary and
    // visible to that session alone.
    auto add = [&](std::int32_t id, std::vector<std::string> names, std::vector<std::string> orders,
                   std::vector<std::string> cases, std::int32_t session = -1) {
        TQUVIndexDef& i = indexes.AddIndexDef();
        i.Name = std::string("I").append(std::to_string(id));
        i.ObjectId = id;
        i.SetColumnsFromLists(names, orders, cases);
        if (session != -1) {
            i.Temporary = 255;
            i.SessionId = session;
        }
    };
    add(1, {"Id"}, {"DESC"}, {""});                              // descending
    add(2, {"NAME", "id", "Dept"}, {"", "", ""}, {"NO_CASE", "", ""});  // three columns, case-insensitive name
    add(3, {"Dept"}, {""}, {""}, 5);                            // session 5's temporary index
    add(4, {"Name"}, {""}, {""});                                // case-sensitive name
    struct Case {
        std::vector<std::string> names, orders, cases;
        std::int32_t session, expected;
    };
    // Id ascending finds nothing: index 1 has Id descending, and index 2 has Id second, not
    // leading. Name with CASE passes over index 2, whose Name column ignores case, and reaches 4,
    // while NO_CASE stops at 2. Id followed by Name fails because no index begins with both in
    // that order.
    const Case cases[] = {
        {{"Id"}, {"DESC"}, {""}, 0, 1},
        {{"Id"}, {"ASC"}, {""}, 0, -1},
        {{"Id"}, {""}, {""}, 0, 1},                       // no order imposes none
        {{"Name", "Id"}, {"", ""}, {"", ""}, 0, 2},       // leading two of three columns
        {{"Name"}, {""}, {"CASE"}, 0, 4},                 // a text field wants a case-sensitive column
        {{"Name"}, {""}, {"NO_CASE"}, 0, 2},
        {{"Dept"}, {""}, {""}, 0, -1},                    // another session's temporary index
        {{"Dept"}, {""}, {""}, 5, 3},
        {{"Id", "Name"}, {"", ""}, {"", ""}, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, indexes.FindSuitableIndex(&c.names, &c.orders, &c.cases, fields, c.session))
            << c.names[0] << " " << c.orders[0] << " " << c.cases[0] << " session " << c.session;
        // HasSuitableIndex has to agree with the search for the same arguments, session included.
        EXPECT_EQ(c.expected != -1, indexes.HasSuitableIndex(&c.names, &c.orders, &c.cases, fields, c.session));
    }
    // A missing list and a list of the wrong length are separate errors for each parameter. The
    // name list doubles as order and case list because only its presence and length matter to
    // these cases.
    const std::vector<std::string> one{"Id"}, none, two{"", ""};
    const struct {
        const std::vector<std::string>* names;
        const std::vector<std::string>* orders;
        const std::vector<std::string>* cases;
        std::int32_t code;
    } errors[] = {{nullptr, &one, &one, 10389}, {&one, nullptr, &one, 10390}, {&one, &one, nullptr, 10391},
                  {&one, &none, &one, 10276},   {&one, &one, &two, 10277}};
    for (const auto& e : errors)
        EXPECT_EQ(e.code, EngineErrorCode([&] { indexes.FindSuitableIndex(e.names, e.orders, e.cases, fields, 0); }));
}

TEST_F(DefinitionsWithServices, ListOperations) {
    TQUVFieldDefs source;
    // FieldNo is set so that the check after Assign means something: with the starting value 0, a
    // copied number would go unnoticed.
    AddField(source, "Id", 1, adtInteger, 0).FieldNo = 5;
    AddField(source, "Name", 2, adtString, 10).DefaultValue->SetAsString("anon");
    TQUVFieldDefs copy;
    copy.Assign(source);
    ASSERT_EQ(2, copy.GetCount());
    EXPECT_EQ(0, copy.GetItem(0).FieldNo);  // never copied
    EXPECT_EQ(Saved(source), Saved(copy));
    source.GetItem(1).DefaultValue->SetAsString("other");  // the copy owns its default
    EXPECT_EQ("anon", copy.GetItem(1).DefaultValue->GetAsString());

    // Lookups ignore case, Windows-1252 letters included.
    AddField(source, "Caf\xE9", 3, adtInteger, 0);
    // In Windows-1252 E9 and C9 are the small and capital forms of the same accented letter, so
    // folding ASCII letters alone would miss this name.
    EXPECT_EQ(2, source.IndexOfName("CAF\xC9"));
    EXPECT_EQ(&source.GetItem(1), source.FindByName("nAmE"));
    EXPECT_EQ(nullptr, source.FindByName("Missing"));
    EXPECT_EQ(1, source.IndexOfObjectId(2));
    EXPECT_EQ(nullptr, source.GetByObjectId(99));

    // Traced from Id, Name, Caf\xE9: Move(2, 0) gives Caf\xE9, Id, Name; Delete(1) removes Id;
    // Insert(1) puts the new field before Name. The list takes ownership of the inserted field.
    source.Move(2, 0);
    source.Delete(1);
    source.Insert(1, std::make_unique<TQUVFieldDef>());
    source.GetItem(1).Name = "New";
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < source.GetCount(); ++i) names.push_back(source.GetItem(i).Name);
    EXPECT_EQ((std::vector<std::string>{"Caf\xE9", "New", "Name"}), names);

    // A name met twice: 10424 after the first copy; index lists say "field" too.
    TQUVFieldDefs twice;
    AddField(twice, "Id", 1, adtInteger, 0);
    AddField(twice, "ID", 2, adtInteger, 0);
    const auto e = CatchEngineError([&] { copy.Assign(twice); });
    EXPECT_EQ(10424, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Duplicate field name ID"));
    // Assign is not all or nothing. The two fields that copy held before are gone, and it is left
    // with the one field copied before the repeat.
    EXPECT_EQ(1, copy.GetCount());

    // Wherever the repeat stands, whatever its case, and past 64 names: the
    // first name met again raises, after the copies before it.
    auto numbered = [](std::int32_t count) {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < count; ++i) names.push_back("F" + std::to_string(i));
        return names;
    };
    auto with = [](std::vector<std::string> names, std::initializer_list<std::string> more) {
        names.insert(names.end(), more);
        return names;
    };
    // The number in copied is also the position of the repeated name, since every name before it
    // was copied; the message check below uses it as an index. In x, y, z, Y, X the Y at position
    // 3 is reported, not the X behind it, so repeats are found in list order. An accent makes a
    // different name: Cafe does not clash with Caf\xE9.
    const struct {
        std::vector<std::string> names;
        std::int32_t copied;  // -1: all copied, no error
    } cases[] = {
        {{"A", "B", "C", "D"}, -1},
        {{"Caf\xE9", "CAF\xC9"}, 1},
        {{"Caf\xE9", "Cafe", "Caf\xC9"}, 2},
        {{"x", "y", "z", "Y", "X"}, 3},
        {{"\xDF", "SS", "ss"}, 2},  // the sharp s is no "SS"
        {numbered(100), -1},
        {with(numbered(80), {"f79", "f3"}), 80},
        {with(numbered(3), {"f1"}), 3},
    };
    for (const auto& c : cases) {
        TQUVFieldDefs from;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            AddField(from, c.names[i], static_cast<std::int32_t>(i) + 1, adtInteger, 0);
        TQUVFieldDefs to;
        if (c.copied < 0) {
            to.Assign(from);
            // Also shows that a list of 100 names without a repeat is copied whole, not refused by
            // a false match.
            EXPECT_EQ(Saved(from), Saved(to)) << c.names.size();
            continue;
        }
        const auto repeated = CatchEngineError([&] { to.Assign(from); });
        EXPECT_EQ(10424, repeated.NativeError) << c.names[0];
        EXPECT_NE(std::string::npos,
                  repeated.Message.find("Duplicate field name " + c.names[static_cast<std::size_t>(c.copied)]))
            << repeated.Message;
        EXPECT_EQ(c.copied, to.GetCount()) << c.names[0];
    }

    TQUVConstraintDefs constraints;
    // A constraint list can't create an item without knowing its kind, so the general method
    // raises here, while field and index lists support it. The message names the actual class of
    // the list, and its wording is compared as it stands.
    const auto missing = CatchEngineError([&] { constraints.InternalAddCreated(); });
    EXPECT_EQ(30339, missing.NativeError);
    EXPECT_NE(std::string::npos,
              missing.Message.find("The method 'InternalAddCreated' not overrided in class 'TQUVConstraintDefs'"));
}

// What a definition holds beyond its stored form.
std::string Unstored(const TQUVMetaObjectDefs& list) {
    std::string text;
    for (const auto& item : list.Items()) {
        text += item->Name + ":";
        if (const auto* f = dynamic_cast<const TQUVFieldDef*>(item.get()))
            text += std::to_string(f->FieldNo) + "," + std::to_string(f->MemoryOffset) + "," +
                    std::to_string(f->DiskOffset) + "," + std::to_string(f->MemoryDataSize) + "," +
                    std::to_string(f->DefaultExpression != nullptr);
        if (const auto* i = dynamic_cast<const TQUVIndexDef*>(item.get()))
            text += std::to_string(i->Temporary) + "," + std::to_string(i->SessionId) + "," +
                    std::to_string(i->ChangeCounter) + "," + std::to_string(i->CounterStamp);
        text += typeid(*item).name();
        text += ";";
    }
    return text;
}

// Lists copied after other lists were cleared or freed (their definitions
// reused) hold exactly what copies into new definitions hold.
TEST_F(DefinitionsWithServices, CopiesOverUsedDefinitionsEqualNewCopies) {
    // Spares are kept per thread: on a thread of its own the test starts
    // with none, so which definitions are reused is known.
    std::thread([&] {
        // The lists are made unlike each other on purpose: A has a text default with an
        // expression, autoincrement settings, BLOB settings and one field more than B. Anything a
        // reused definition keeps from its earlier life then shows up as a difference.
        TQUVFieldDefs fieldsA, fieldsB;
        AddField(fieldsA, "LongerFirstName", 1, adtString, 40).DefaultValue->SetAsString("NEXTVAL");
        AddField(fieldsA, "Doc", 2, adtBlob, 0).BlobCompressionMode = 6;
        TQUVFieldDef& numbered = AddField(fieldsA, "N", 3, adtInteger, 0);
        numbered.AutoincIncrement = 5;
        numbered.AutoincCycled = true;
        numbered.DefaultValue->SetAsInteger(77);
        AddField(fieldsA, "Extra", 4, adtDate, 0);
        // Fills the memory and disk offsets, which Unstored compares and which would otherwise
        // tell little.
        fieldsA.CalculateFieldOffsets();
        AddField(fieldsB, "Id", 9, adtInteger, 0);
        AddField(fieldsB, "Code", 10, adtString, 3);
        AddField(fieldsB, "Doc", 11, adtMemo, 0);
        fieldsB.CalculateFieldOffsets();

        TQUVIndexDefs indexesA, indexesB;
        // Saving leaves out temporary indexes, so Saved can't see whether this one was copied
        // properly. Its four values are compared through Unstored alone.
        TQUVIndexDef& temporary = AddIndex(indexesA);
        temporary.Temporary = 255;
        temporary.SessionId = 4;
        temporary.ChangeCounter = 8;
        temporary.CounterStamp = 99;
        AddIndex(indexesA).Name = "Second";
        AddIndex(indexesB).Primary = true;

        TQUVConstraintDefs constraintsA, constraintsB;
        constraintsA.AddCheck().MinValue->SetAsInteger(1);
        SetStaffPairs(constraintsA.AddNotNull(), "NN", 5, "Name", 9);
        QUVIndexDefToConstraint(temporary, constraintsA);
        SetStaffPairs(constraintsB.AddNotNull(), "Other", 6, "Code", 10);
        constraintsB.AddCheck().MaxValue->SetAsString("zz");
        QUVIndexDefToConstraint(indexesB.GetItem(0), constraintsB);

        // Takes what as a label because the same comparison runs several times, and a failure
        // would otherwise not say for which list.
        const auto same = [](const TQUVMetaObjectDefs& expected, const TQUVMetaObjectDefs& copy, const char* what) {
            EXPECT_EQ(Saved(expected), Saved(copy)) << what;
            EXPECT_EQ(Unstored(expected), Unstored(copy)) << what;
        };
        // Copies three sources into f, i and c, which may reuse old definitions, and compares
        // fields and indexes with copies made into newly created ones. Constraints are compared
        // with their source instead, since InternalAddCreated raises for that list.
        const auto expectCopies = [&](const TQUVMetaObjectDefs& fields, const TQUVMetaObjectDefs& indexes,
                                      const TQUVMetaObjectDefs& constraints, TQUVFieldDefs& f, TQUVIndexDefs& i,
                                      TQUVConstraintDefs& c) {
            f.Assign(fields);
            i.Assign(indexes);
            c.Assign(constraints);
            TQUVFieldDefs newF;
            TQUVIndexDefs newI;
            TQUVConstraintDefs newC;
            // New copies (the spares of this thread are taken by the lists above first).
            for (const auto& item : fields.Items()) newF.InternalAddCreated().Assign(*item);
            for (const auto& item : indexes.Items()) newI.InternalAddCreated().Assign(*item);
            same(newF, f, "fields");
            same(newI, i, "indexes");
            EXPECT_EQ(Saved(constraints), Saved(c));
            EXPECT_EQ(Unstored(constraints), Unstored(c));
        };
        // Each list in turn over the other's used definitions, from cleared lists
        // and from freed ones, visible copies numbered as a cursor numbers them.
        TQUVFieldDefs f;
        TQUVIndexDefs i;
        TQUVConstraintDefs c;
        expectCopies(fieldsA, indexesA, constraintsA, f, i, c);
        // The addresses are noted before Clear and later only compared, never followed, because
        // the definitions no longer belong to the list by then.
        std::vector<const TQUVMetaObjectDef*> used;
        for (const auto& item : f.Items()) used.push_back(item.get());
        f.Clear();
        i.Clear();
        c.Clear();
        expectCopies(fieldsB, indexesB, constraintsB, f, i, c);
        bool reused = false;
        // One match is enough. Without this check the test could pass with every definition newly
        // allocated and would prove nothing about reuse.
        for (const auto& item : f.Items()) reused = reused || std::find(used.begin(), used.end(), item.get()) != used.end();
        EXPECT_TRUE(reused);  // the path under test was taken
        // Runs without a Clear before it, so Assign itself has to let go of the B definitions that
        // the lists still hold.
        expectCopies(fieldsA, indexesA, constraintsA, f, i, c);
        {
            // A scope of its own: when it ends, the copies numbered 10 to 13 become spares, and
            // the next Assign may pick them up with those numbers still in them.
            TQUVFieldDefs visible;
            for (std::int32_t n = 0; n < f.GetCount(); ++n)
                static_cast<TQUVFieldDef&>(visible.AddCopy(f.GetItem(n))).FieldNo = n + 10;
        }
        TQUVFieldDefs again;
        again.Assign(fieldsB);
        // The fields of fieldsB were never numbered, so their FieldNo is 0 and the reused copies
        // must show 0 as well.
        same(fieldsB, again, "after visible copies");  // FieldNo as new, whatever the spare had
        EXPECT_EQ(0, again.GetItem(2).FieldNo);
    }).join();
}

// A field added to a list after another list let its fields go (one of
// them reused) holds exactly what a new field holds.
TEST_F(DefinitionsWithServices, FieldsAddedOverUsedDefinitionsEqualNewFields) {
    // The thread is joined at once, so the fixture and its services, which the lambda reaches by
    // reference, outlive the work done on it.
    std::thread([&] {
        std::vector<const TQUVMetaObjectDef*> used;
        {
            TQUVFieldDefs fields;
            TQUVFieldDef& numbered = AddField(fields, "N", 3, adtInteger, 0);
            numbered.AutoincIncrement = 5;
            numbered.AutoincCycled = true;
            numbered.DefaultValue->SetAsInteger(77);
            numbered.FieldNo = 4;
            AddField(fields, "LongerFirstName", 1, adtString, 40).DefaultValue->SetAsString("NEXTVAL");
            AddField(fields, "Doc", 2, adtBlob, 0).BlobCompressionMode = 6;
            fields.CalculateFieldOffsets();
            // Taken while the list is alive. The end of the enclosing scope then frees the list
            // and leaves its three fields as spares.
            for (const auto& item : fields.Items()) used.push_back(item.get());
        }
        TQUVFieldDefs added;
        TQUVFieldDefs created;
        // Adds as many fields as there are spares and expects a used address every time. The other
        // list is filled through InternalAddCreated, which must not take any of the three, or a
        // later step would run out of them.
        for (std::size_t n = 0; n < used.size(); ++n) {
            TQUVFieldDef& field = added.AddFieldDef();
            EXPECT_NE(std::find(used.begin(), used.end(), &field), used.end());  // the path under test was taken
            created.InternalAddCreated();
        }
        EXPECT_EQ(Saved(created), Saved(added));
        EXPECT_EQ(Unstored(created), Unstored(added));
        for (std::int32_t n = 0; n < added.GetCount(); ++n) {
            // Checked directly as well, because two of the used fields had the defaults 77 and
            // "NEXTVAL", and a leftover value would become the default of an unrelated new field.
            EXPECT_TRUE(added.GetItem(n).DefaultValue->IsNull()) << n;
            EXPECT_EQ(added.GetItem(n).ObjectId, created.GetItem(n).ObjectId) << n;
        }
    }).join();
}

// An index that is neither primary nor unique implies no constraint: the call returns null and
// adds nothing, so the count after the two later calls is 2.
TEST(Definitions, ConstraintListsCopyByTypeAndIndexesImplyConstraints) {
    TQUVIndexDef index;
    index.Name = "PK";
    index.ObjectId = 40;
    index.SetColumnsFromLists({"A", "B"}, {"", ""}, {"", ""});
    TQUVConstraintDefs constraints;
    EXPECT_EQ(nullptr, QUVIndexDefToConstraint(index, constraints));
    index.Primary = true;
    TQUVConstraintDef* primary = QUVIndexDefToConstraint(index, constraints);
    index.Primary = false;
    index.Unique = true;
    TQUVConstraintDef* unique = QUVIndexDefToConstraint(index, constraints);
    ASSERT_EQ(2, constraints.GetCount());
    // The name is the prefix C_PK or C_Unique followed by "$" and each column name: A and B give
    // C_PK$A$B. The PK in it is the prefix, not the index name, which goes into TargetName.
    EXPECT_EQ("C_PK$A$B", primary->Name);
    EXPECT_EQ(0, primary->ConstraintType);
    EXPECT_EQ("C_Unique$A$B", unique->Name);
    EXPECT_EQ("PK", unique->TargetName);
    EXPECT_EQ(40, unique->TargetId);
    // Only the target gets an id, taken from the index. The constraint's own ObjectId stays at -1,
    // and the column ids are 0, since an index definition lists its columns by name.
    EXPECT_EQ(-1, unique->ObjectId);
    const auto& columns = static_cast<TQUVConstraintDefUnique*>(unique)->Columns;
    ASSERT_EQ(2u, columns.size());
    EXPECT_EQ("B", columns[1].FieldName);
    EXPECT_EQ(0, columns[1].FieldId);

    // Adds a third kind before copying, so that Assign has to create an object of the right class
    // for each item. The stored type byte makes Saved sensitive to a wrong kind.
    constraints.AddCheck().MaxValue->SetAsInteger(9);
    TQUVConstraintDefs copy;
    copy.Assign(constraints);
    EXPECT_EQ(Saved(constraints), Saved(copy));
    EXPECT_NE(nullptr, dynamic_cast<TQUVConstraintDefPrimary*>(&copy.GetItem(0)));
}

TEST_F(DefinitionsWithServices, DefaultExpressionsAreBuiltOnlyForExpressionTexts) {
    struct Case {
        std::function<void(TQUVVariant&)> set;
        bool expression;
    };
    // Being text is not enough to get an expression. The text must also be more than a literal and
    // must not refer to a field, so "5" and "Id = 1" stay plain values.
    const Case cases[] = {
        {[](TQUVVariant& v) { v.SetAsString("NEXTVAL"); }, true},  // changes with every evaluation
        {[](TQUVVariant& v) { v.SetAsString("NULL"); }, true},     // evaluates to Null
        {[](TQUVVariant& v) { v.SetAsString("5"); }, false},       // a plain literal
        {[](TQUVVariant& v) { v.SetAsString("Id = 1"); }, false},  // refers to a field
        {[](TQUVVariant& v) { v.SetAsInteger(5); }, false},        // not text
        {[](TQUVVariant&) {}, false},                               // no default
    };
    for (const Case& c : cases) {
        TQUVFieldDef f;
        c.set(*f.DefaultValue);
        f.UpdateDefaultExpression();
        EXPECT_EQ(c.expression, f.DefaultExpression != nullptr) << f.DefaultValue->GetAsString();
        TQUVFieldDef copy;  // a copy builds an expression of its own
        // Assign has to build the expression itself; no UpdateDefaultExpression call follows for
        // the copy. The pointers must differ so that neither field depends on the lifetime of the
        // other.
        copy.Assign(f);
        EXPECT_EQ(c.expression, copy.DefaultExpression != nullptr);
        if (c.expression) {
            EXPECT_NE(f.DefaultExpression.get(), copy.DefaultExpression.get());
        }
    }
}

// Uses plain TEST, so no services exist. A text default needs them to decide whether it is an
// expression and raises 20007.
TEST(Definitions, TextDefaultsNeedTheEngineServices) {
    TQUVFieldDef f;
    f.DefaultValue->SetAsString("NEXTVAL");
    EXPECT_EQ(20007, EngineErrorCode([&] { f.UpdateDefaultExpression(); }));
    // Clear also changes the type of the value from text to integer. With a number the update
    // returns without asking for the services, which is why definitions with numeric defaults work
    // without the fixture.
    f.DefaultValue->Clear(bdtInteger);
    f.DefaultValue->SetAsInteger(3);
    f.UpdateDefaultExpression();  // a number is never an expression
    EXPECT_EQ(nullptr, f.DefaultExpression);
}

} // namespace
