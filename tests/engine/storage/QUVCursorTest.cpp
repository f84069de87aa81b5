/*
 * Tests what a cursor does with its fields, record buffers and settings, using a test table and
 * session in place of a real database file. A projection picks and renames the visible fields, but
 * the values stay in the record at the table field's offset and under the table field's null bit.
 * Many tests therefore write through one numbering and look at the bytes through the other. The
 * rest covers buffer sizes, saved positions, index, range and filter settings, and renaming. SetUp
 * opens a new cursor for each test, so no projection or filter carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVCursor.h"
#include "QUVMemory.h"
#include "QUVTestDoubles.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"

namespace {

// A test cursor on table T: Id INTEGER, Name CHAR(5), Wide WIDESTRING(3), Score INTEGER.
class CursorBase : public ::testing::Test {
protected:
    // The table has to be defined in the services before the cursor is opened on it. The index
    // gets the fixed id 31 so that a lookup by name can be checked against it.
    void SetUp() override {
        TQUVFieldDefs fields;
        DefineFields(fields, {{"Id", adtInteger, 0}, {"Name", adtChar, 5}, {"Wide", adtWideString, 3},
                              {"Score", adtInteger, 0}});
        TQUVIndexDefs indexes;
        TQUVIndexDef& byName = indexes.AddIndexDef();
        byName.Name = "ByName";
        byName.ObjectId = 31;
        byName.SetColumnsFromLists({"Name"}, {""}, {""});
        services.AddTable("T").Define(fields, indexes, TQUVConstraintDefs());
        cursor = OpenTestCursor(session, "T");
    }
    // Takes a table field number, not a visible one, and points into the current record. With
    // Score as the only visible field, its bytes are still at Field(3).
    std::uint8_t* Field(std::int32_t i) { return cursor->CurrentRecord + cursor->FieldDefs.GetItem(i).MemoryOffset; }
    std::vector<std::string> VisibleNames() const {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < cursor->VisibleFieldDefs.GetCount(); ++i)
            names.push_back(cursor->VisibleFieldDefs.GetItem(i).Name);
        return names;
    }

    // Members are destroyed in reverse order, so the cursor goes before the session and the
    // services it was opened with.
    TTestServices services;
    TTestSession session;
    std::unique_ptr<TTestCursor> cursor;
};

TEST_F(CursorBase, ProjectionTakesAliasesAndKeepsTableFieldNumbers) {
    // Names are looked up without regard to case and the table's spelling is shown, so "name"
    // becomes Name. FieldNo remains the table's number: Score is visible field 0 but table field
    // 3.
    cursor->SetProjection({"Score", "name"}, {"", ""});
    EXPECT_EQ((std::vector<std::string>{"Score", "Name"}), VisibleNames());
    EXPECT_EQ(3, cursor->VisibleFieldDefs.GetItem(0).FieldNo);
    EXPECT_EQ(1, cursor->VisibleFieldDefs.GetItem(1).FieldNo);
    EXPECT_EQ(cursor->FieldDefs.GetItem(3).MemoryOffset, cursor->VisibleFieldDefs.GetItem(0).MemoryOffset);

    cursor->SetProjection({"Id", "Name"}, {"X", "X"});
    EXPECT_EQ((std::vector<std::string>{"X", "X_1"}), VisibleNames());
    // Aliases clash without regard to case, so "x" collides with "X". It keeps its own case and
    // gets the suffix _2.
    cursor->SetProjection({"Id", "Name", "Score"}, {"X", "X", "x"});
    EXPECT_EQ((std::vector<std::string>{"X", "X_1", "x_2"}), VisibleNames());
    cursor->SetProjection({"Id", "Id"}, {"", ""});  // an empty alias keeps the name, even twice
    EXPECT_EQ((std::vector<std::string>{"Id", "Id"}), VisibleNames());
    cursor->SetProjection({"Id"}, {"Id"});  // an alias equal to the field's own name stays
    EXPECT_EQ((std::vector<std::string>{"Id"}), VisibleNames());

    // Names and aliases are paired by position, so two names with one alias are refused, and the
    // message gives both lengths.
    const auto lengths = CatchEngineError([&] { cursor->SetProjection({"Id", "Name"}, {""}); });
    EXPECT_EQ(10321, lengths.NativeError);
    EXPECT_NE(std::string::npos, lengths.Message.find("L1 = 2, L2 = 1"));
    EXPECT_EQ(10322, EngineErrorCode([&] { cursor->SetProjection({}, {}); }));
    const auto missing = CatchEngineError([&] { cursor->SetProjection({"Nope"}, {""}); });
    EXPECT_EQ(10323, missing.NativeError);
    EXPECT_NE(std::string::npos, missing.Message.find("Cannot find field Nope"));
}

TEST_F(CursorBase, FieldsThroughVariantsUseTheTableFieldsNullBit) {
    cursor->SetProjection({"Score", "Id"}, {"", ""});
    cursor->InitRecord(cursor->CurrentRecord, false);
    // The null bit and the value bytes are separate, so a field written by hand needs both: clear
    // bit 3, then store 77.
    QUVSetNullBit(false, 3, cursor->CurrentRecord);
    rtl::StoreI32(Field(3), 0, 77);
    TQUVVariant v(bdtInteger);
    v.SetAsInteger(5);
    cursor->GetFieldAsVariant(v, 1, false);  // visible 1 is table field 0, which is Null
    EXPECT_TRUE(v.IsNull());
    cursor->GetFieldAsVariant(v, 0, false);
    EXPECT_EQ(77, v.GetAsInteger());
    // With true as the last argument the number is a table field number, so 3 is Score even though
    // only two fields are visible.
    cursor->GetFieldAsVariant(v, 3, true);
    EXPECT_EQ(77, v.GetAsInteger());

    // A Null value sets the null bit and leaves the bytes.
    TQUVVariant null;
    // The nullptr stands for the current record. Visible field 0 is Score, so it is null bit 3
    // that gets set while the 77 stays in place.
    cursor->SetFieldFromVariant(null, 0, nullptr, false);
    EXPECT_TRUE(QUVGetNullBit(3, cursor->CurrentRecord));
    EXPECT_EQ(77, rtl::LoadI32(Field(3)));
    // A value is converted to the field's type, into the given record.
    std::vector<std::uint8_t> other(static_cast<std::size_t>(cursor->RecordBufferSize), 0xFF);
    TQUVVariant text;
    text.SetAsString("42");
    cursor->SetFieldFromVariant(text, 1, other.data(), false);
    EXPECT_FALSE(QUVGetNullBit(0, other.data()));
    EXPECT_EQ(42, rtl::LoadI32(other.data(), static_cast<std::size_t>(cursor->FieldDefs.GetItem(0).MemoryOffset)));
    // A text longer than its field is refused and the field stays as it was.
    TQUVVariant longText;
    // Eight characters do not fit Name, a CHAR(5). The field was Null after InitRecord and has to
    // be Null still.
    longText.SetAsString("abcdefgh");
    EXPECT_EQ(20056, EngineErrorCode([&] { cursor->SetFieldFromVariant(longText, 1, nullptr, true); }));
    EXPECT_TRUE(QUVGetNullBit(1, cursor->CurrentRecord));

    // Table field numbers run from 0 to 3 and visible ones from 0 to 1 here, so 4 fails in the
    // first numbering and 2 or -1 in the second. Reading and writing, and the two numberings, have
    // codes of their own.
    const struct {
        std::function<void()> f;
        std::int32_t code;
    } errors[] = {
        {[&] { cursor->GetFieldAsVariant(v, 4, true); }, 20191},
        {[&] { cursor->GetFieldAsVariant(v, 2, false); }, 10317},
        {[&] { cursor->GetFieldAsVariant(v, -1, false); }, 10317},
        {[&] { cursor->SetFieldFromVariant(v, 4, nullptr, true); }, 20192},
        {[&] { cursor->SetFieldFromVariant(v, -1, nullptr, false); }, 20193},
        {[&] { cursor->GetFieldValue(2, nullptr, cursor->CurrentRecord); }, 10005},
        {[&] { cursor->SetFieldValue(-1, nullptr, cursor->CurrentRecord); }, 10006},
    };
    for (const auto& e : errors) EXPECT_EQ(e.code, EngineErrorCode(e.f));
    EXPECT_NE(std::string::npos, CatchEngineError(errors[1].f).Message.find("FieldNo = 2, FieldCount = 2"));
}

TEST_F(CursorBase, RawFieldValuesGoThroughTheVisibleList) {
    cursor->SetProjection({"Score"}, {""});
    cursor->InitRecord(cursor->CurrentRecord, false);
    std::uint8_t value[4] = {};
    rtl::StoreI32(value, 0, 9);
    // Storing raw bytes also clears the null bit, and it is the bit of table field 3, not of
    // visible field 0.
    cursor->SetFieldValue(0, value, cursor->CurrentRecord);
    EXPECT_FALSE(QUVGetNullBit(3, cursor->CurrentRecord));
    EXPECT_EQ(9, rtl::LoadI32(Field(3)));
    std::uint8_t out[4] = {};
    EXPECT_TRUE(cursor->GetFieldValue(0, out, cursor->CurrentRecord));
    EXPECT_EQ(9, rtl::LoadI32(out));
    // A nullptr value makes the field Null, after which GetFieldValue returns false.
    cursor->SetFieldValue(0, nullptr, cursor->CurrentRecord);
    EXPECT_FALSE(cursor->GetFieldValue(0, out, cursor->CurrentRecord));
}

TEST_F(CursorBase, ClearStringTailsLeavesEqualValuesEqualBytes) {
    std::uint8_t* r = cursor->CurrentRecord;
    // The fill also sets null bits, so the next line clears them for the four fields; otherwise
    // the text fields could count as Null and be wiped whole.
    std::memset(r, 0xAA, static_cast<std::size_t>(cursor->RecordSize));
    for (std::int32_t i = 0; i < 4; ++i) QUVSetNullBit(false, i, r);
    // Six bytes are the five characters of Name and a terminator. What follows the first zero is
    // leftover that would make two equal texts differ when compared as bytes.
    std::memcpy(Field(1), "ab\0\x7F\x7F\x7F", 6);
    // Wide holds three characters and a terminator at two bytes each, hence eight bytes.
    std::memcpy(Field(2), u"x\0\x7F\x7F", 8);
    cursor->ClearStringTails(r);
    EXPECT_EQ(0, std::memcmp(Field(1), "ab\0\0\0\0", 6));
    EXPECT_EQ(0, std::memcmp(Field(2), u"x\0\0\0", 8));
    EXPECT_EQ(0xAAAAAAAAu, rtl::LoadU32(Field(0)));  // not a text field

    std::memcpy(Field(1), "abcdef", 6);  // no terminator: nothing behind it to clear
    cursor->ClearStringTails(r);
    EXPECT_EQ(0, std::memcmp(Field(1), "abcdef", 6));
    // A Null text field has no value to keep, so its bytes are cleared from the start, including
    // the "abcdef" left there above.
    QUVSetNullBit(true, 1, r);
    cursor->ClearStringTails(r);
    EXPECT_EQ(0, std::memcmp(Field(1), "\0\0\0\0\0\0", 6));
}

TEST_F(CursorBase, BuffersAndSavedPositions) {
    const std::int32_t recordSize = cursor->FieldDefs.GetMemoryRecordSize();
    EXPECT_EQ(recordSize, cursor->RecordSize);
    // Six bytes follow the record in a key buffer, and a record buffer has one more, the state
    // byte, at index KeyBufferSize.
    EXPECT_EQ(recordSize + 7, cursor->RecordBufferSize);
    EXPECT_EQ(recordSize + 6, cursor->KeyBufferSize);
    std::uint8_t* buffer = cursor->AllocRecordBuffer();
    EXPECT_EQ(cursor->RecordBufferSize, QUVMemoryManager.GetBlockSize(buffer));
    EXPECT_TRUE(std::all_of(buffer, buffer + cursor->RecordBufferSize, [](std::uint8_t b) { return b == 0; }));
    // The pattern shows which bytes InitRecordBuffer writes: it sets the null bits, zeroes the
    // rest of the key part and leaves the state byte at 0x55.
    std::memset(buffer, 0x55, static_cast<std::size_t>(cursor->RecordBufferSize));
    cursor->InitRecordBuffer(buffer);
    EXPECT_EQ(0xFF, buffer[0]);  // all Null
    EXPECT_TRUE(std::all_of(buffer + 1, buffer + cursor->KeyBufferSize, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(0x55, buffer[cursor->KeyBufferSize]);  // the state byte is not the key's
    cursor->FreeRecordBuffer(buffer);
    EXPECT_EQ(nullptr, buffer);
    std::uint8_t* key = cursor->AllocKeyBuffer();
    EXPECT_EQ(cursor->KeyBufferSize, QUVMemoryManager.GetBlockSize(key));
    // Key buffers are released through the same call as record buffers, which also sets the
    // caller's pointer to nullptr.
    cursor->FreeRecordBuffer(key);

    cursor->Bof = false;
    cursor->Eof = true;
    // 40000 is above 32767, so the second part would not come back intact from a signed 16-bit
    // number.
    cursor->RecordId = {123456, 40000};
    void* saved = cursor->SavePosition();
    EXPECT_EQ(8, QUVMemoryManager.GetBlockSize(saved));
    // Each saved member gets a different value first, so the checks after RestorePosition cannot
    // pass by chance.
    cursor->Bof = true;
    cursor->Eof = false;
    cursor->RecordId = {1, 2};
    cursor->RestorePosition(saved);
    EXPECT_FALSE(cursor->Bof);
    EXPECT_TRUE(cursor->Eof);
    EXPECT_EQ((TQUVRecordId{123456, 40000}), cursor->RecordId);
    cursor->FreePosition(saved);
    EXPECT_EQ(nullptr, saved);
}

TEST_F(CursorBase, IndexRangeAndFilterSettings) {
    cursor->SetIndexName("byname");
    EXPECT_EQ(31, cursor->IndexId);
    EXPECT_TRUE(cursor->HasActiveIndex());
    // An unknown index name raises no error: the name is kept and IndexId becomes -1.
    cursor->SetIndexName("Nope");
    EXPECT_EQ("Nope", cursor->IndexName);
    EXPECT_EQ(-1, cursor->IndexId);
    EXPECT_FALSE(cursor->IsFiltered());

    // The test bitmap counts its invalidations. Setting a range and cancelling it must each add
    // one, because both change which records pass.
    auto& bitmap = static_cast<TTestFilterBitmap&>(*cursor->FilterBitmap);
    const std::uint8_t low[1] = {}, high[1] = {};
    // The cursor keeps the pointers to the keys rather than copies, as the check on RangeStartKey
    // shows, so the arrays must live as long as the range.
    cursor->SetRange(low, high, 1, 2, true, false);
    EXPECT_EQ(1, bitmap.Invalidations);
    EXPECT_TRUE(cursor->HasRange());
    EXPECT_EQ(low, cursor->RangeStartKey);
    EXPECT_EQ(2, cursor->RangeEndKeyFieldCount);
    EXPECT_TRUE(cursor->RangeStartExclusive);
    EXPECT_TRUE(cursor->IsFiltered());
    cursor->CancelRange();
    EXPECT_EQ(2, bitmap.Invalidations);
    EXPECT_FALSE(cursor->HasRange());
    EXPECT_FALSE(cursor->IsFiltered());

    // A bound expression is not owned and reads the cursor's fields.
    TTestExpression expression;
    ASSERT_TRUE(expression.ParseText("Score > 5"));
    cursor->SetFilterExpression(&expression, nullptr, nullptr);
    EXPECT_TRUE(cursor->HasFilter());
    // The expression is evaluated directly after Score is set to 6 in the current record, and 6 >
    // 5 shows that it reads the cursor's buffer.
    cursor->InitRecord(cursor->CurrentRecord, false);
    QUVSetNullBit(false, 3, cursor->CurrentRecord);
    rtl::StoreI32(Field(3), 0, 6);
    EXPECT_TRUE(expression.GetBooleanValue());
    cursor->SetFilterExpression(nullptr, nullptr, nullptr);
    EXPECT_FALSE(cursor->HasFilter());
    // A callback counts as a filter even with no expression set.
    cursor->FilterCallback = [](TQUVCursor&) { return true; };
    EXPECT_TRUE(cursor->HasFilter());
    cursor->FilterCallback = nullptr;
    // The filter is gone by now, so sort fields alone are enough to make IsFiltered true.
    cursor->SortFieldCount = 1;
    EXPECT_TRUE(cursor->HasSortFields());
    EXPECT_TRUE(cursor->IsFiltered());
}

TEST_F(CursorBase, RenameFieldInTheCursorsFields) {
    cursor->RenameField("score", "Points");
    EXPECT_EQ("Points", cursor->FieldDefs.GetItem(3).Name);
    // The field found as "score" above is now Points, so its old name no longer finds it.
    const auto missing = CatchEngineError([&] { cursor->RenameField("Score", "X"); });
    EXPECT_EQ(30345, missing.NativeError);
    EXPECT_NE(std::string::npos, missing.Message.find("Field 'Score' not found"));
    const auto taken = CatchEngineError([&] { cursor->RenameField("Id", "ID"); });  // itself, in other case
    EXPECT_EQ(30346, taken.NativeError);
    EXPECT_NE(std::string::npos, taken.Message.find("Cannot rename field 'Id'. Field 'ID' already exists"));
    // A name may have 255 characters. One of 256 is refused with the same code as a name already
    // taken, so the code alone does not tell the two cases apart.
    EXPECT_EQ(30346, EngineErrorCode([&] { cursor->RenameField("Id", std::string(256, 'n')); }));
    cursor->RenameField("Id", std::string(255, 'n'));
    EXPECT_EQ(255u, cursor->FieldDefs.GetItem(0).Name.size());
}

} // namespace
