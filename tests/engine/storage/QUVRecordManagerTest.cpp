/*
 * Exercises the record layer of a storage engine: field layout, conversion between the memory and
 * stored record forms, AUTOINC counters, default values, and typed field access. Most tests define
 * a field list, have it laid out, then run one operation and compare raw bytes, null bits or
 * engine error codes. The order matters throughout: fields are defined first, their offsets and
 * counters are derived from them, and a later change to a field takes effect only once the
 * dependent state is worked out again. Buffers are prefilled with marker bytes so that stray or
 * missing writes show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "EngineError.h"
#include "Extended.h"
#include "LittleEndian.h"
#include "QUVRecordManager.h"
#include "QUVStreams.h"
#include "QUVTestDoubles.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"

namespace {

using Columns = std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>>;

// A field manager over the given fields, with counters ready.
struct Manager {
    // Counters are held one per field and start from the field's initial value, so they can only
    // be set up once the list exists. A test that alters AUTOINC settings afterwards has to call
    // InitAutoincCounters again, or the counters still reflect the defaults.
    explicit Manager(const Columns& columns) {
        DefineFields(fm.FieldDefs, columns);
        fm.InitAutoincCounters();
    }
    TQUVFieldDef& Field(std::int32_t i) { return fm.FieldDefs.GetItem(i); }
    // Returns a zeroed memory record with each field marked Null. Starting from Null is what lets
    // the callers see which fields were given a value: the null bit is cleared only for those.
    std::vector<std::uint8_t> Blank() const {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(fm.FieldDefs.GetMemoryRecordSize()), 0);
        for (std::int32_t i = 0; i < fm.FieldDefs.GetCount(); ++i) QUVSetNullBit(true, i, r.data());
        return r;
    }
    TQUVBaseFieldManager fm{nullptr};
};

// Stored bytes 1, 2, 3, ...
std::vector<std::uint8_t> Numbered(std::int32_t size) {
    // Neighbouring bytes differ and the first 255 are not zero, so a byte copied from the wrong
    // place, or left at the zero filler, shows in a comparison. The bitmap is numbered like the
    // rest and does not describe real Null fields.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i + 1);
    return stored;
}

// What a stored record must come into memory as, in a buffer 4 bytes longer
// than the record (0xEE there): the null bitmap, each field's stored bytes
// at its memory offset, zeros in the rest of the record's memory bytes.
std::vector<std::uint8_t> FieldByField(const TQUVFieldDefs& fields, const std::vector<std::uint8_t>& stored) {
    const auto memorySize = static_cast<std::size_t>(fields.GetMemoryRecordSize());
    std::vector<std::uint8_t> expected(memorySize + 4, 0xEE);
    // Only the record's own bytes are zeroed; the last 4 keep 0xEE, so comparing the whole buffer
    // also catches a conversion that writes past the record.
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(memorySize), 0);
    std::copy_n(stored.begin(), QUVNullBitmapSize(fields.GetCount()), expected.begin());
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQUVFieldDef& f = fields.GetItem(i);
        // Copies the stored size, not the memory size. A BLOB field has 6 stored bytes but takes
        // 10 in memory, so its last 4 stay at the zeros filled in above. Null bits are not
        // consulted: a field's bytes are expected to come across whatever the bitmap says.
        std::memcpy(&expected[static_cast<std::size_t>(f.MemoryOffset)], &stored[static_cast<std::size_t>(f.DiskOffset)],
                    static_cast<std::size_t>(f.DiskDataSize));
    }
    return expected;
}

// The manager's conversion of the stored record into such a buffer.
std::vector<std::uint8_t> Converted(const TQUVBaseFieldManager& fm, const std::vector<std::uint8_t>& stored) {
    // The buffer is filled with 0xEE throughout, so bytes the conversion should have zeroed but
    // skipped differ from the expected record, as do bytes written beyond its end.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(fm.FieldDefs.GetMemoryRecordSize()) + 4, 0xEE);
    fm.DiskToMemoryRecord(stored.data(), memory.data());
    return memory;
}

// The sizes come from 1 bitmap byte, 4 for the integer and 10 or 6 for the BLOB: 15 in memory, 11
// stored. Since the BLOB is the last field, both forms agree on the first 11 bytes, which is why a
// plain prefix comparison is enough here.
TEST(RecordLayoutConversion, BlobFieldsKeepSixBytesWhenStored) {
    Manager m({{"Id", adtInteger, 0}, {"Doc", adtBlob, 0}});
    ASSERT_EQ(15, m.fm.FieldDefs.GetMemoryRecordSize());
    ASSERT_EQ(11, m.fm.FieldDefs.GetDiskRecordSize());
    std::vector<std::uint8_t> memory(15);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::vector<std::uint8_t> stored(11, 0xEE);
    m.fm.MemoryToDiskRecord(memory.data(), stored.data());
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin(), memory.begin() + 11), stored);

    // The prefill matters for the last check: the 4 memory-only bytes of the BLOB must be actively
    // zeroed when a record is read, not left with whatever the buffer held.
    std::vector<std::uint8_t> back(15, 0xEE);
    m.fm.DiskToMemoryRecord(stored.data(), back.data());
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin(), memory.begin() + 11),
              std::vector<std::uint8_t>(back.begin(), back.begin() + 11));
    EXPECT_EQ(std::vector<std::uint8_t>(4, 0), std::vector<std::uint8_t>(back.begin() + 11, back.end()));
}

// Whatever the layout, a stored record comes into memory as: the null bitmap,
// each field's stored bytes at its memory offset, zeros in the rest of the
// record's memory bytes, and nothing written past them.
TEST(RecordLayoutConversion, StoredRecordsComeIntoMemoryFieldByField) {
    // The layouts differ in how far the two forms run in step. Without BLOBs the offsets coincide.
    // With a BLOB in the middle they part: Code lies at 1 + 4 + 10 = 15 in memory but at 1 + 4 + 6
    // = 11 when stored. In the last case Code takes memory bytes 1 to 2 and Id bytes 3 to 6, the
    // reverse of the stored order.
    const struct {
        const char* what;
        Columns columns;
        std::vector<std::int32_t> memoryOffsets;  // empty: as laid out
    } cases[] = {
        {"numbers and text", {{"Id", adtInteger, 0}, {"Name", adtString, 9}, {"Amount", adtFloat, 0}}, {}},
        {"a BLOB between numbers", {{"Id", adtInteger, 0}, {"Doc", adtBlob, 0}, {"Code", adtSmallInt, 0}}, {}},
        {"BLOBs only", {{"A", adtBlob, 0}, {"B", adtMemo, 0}}, {}},
        {"fields in another memory order", {{"Id", adtInteger, 0}, {"Code", adtSmallInt, 0}}, {3, 1}},
    };
    for (const auto& c : cases) {
        Manager m(c.columns);
        for (std::size_t i = 0; i < c.memoryOffsets.size(); ++i)
            m.Field(static_cast<std::int32_t>(i)).MemoryOffset = c.memoryOffsets[i];
        // The offsets were overwritten directly in the fields, which the list cannot notice.
        // Anything it derived from the old offsets has to be dropped by hand, or the conversion
        // would still place the bytes as first laid out.
        if (!c.memoryOffsets.empty()) m.fm.FieldDefs.ForgetLayout();
        const std::vector<std::uint8_t> stored = Numbered(m.fm.FieldDefs.GetDiskRecordSize());
        EXPECT_EQ(FieldByField(m.fm.FieldDefs, stored), Converted(m.fm, stored)) << c.what;
    }
}

// The copy steps worked out when the fields are laid out are dropped by every
// change of the list (a record read before the fields are laid out again
// goes field by field) and follow the new layout once it is made.
TEST(RecordLayoutConversion, EveryChangeOfTheFieldListDropsTheCopySteps) {
    // Builds a field that belongs to no list yet and hands over ownership, as Add, Insert and
    // SetItem take it. It has a name and type but no offsets; those come from the later
    // CalculateOffsets.
    const auto field = [](const char* name, QUVAdvancedDataType type, std::int32_t size) {
        auto f = std::make_unique<TQUVFieldDef>();
        f->Name = name;
        f->SetDataType(type, size);
        return f;
    };
    const Columns other{{"Note", adtMemo, 0}, {"Code", adtSmallInt, 0}, {"Long", adtString, 30}};
    const struct {
        const char* what;
        std::function<void(TQUVFieldDefs&)> change;
    } cases[] = {
        {"a field added", [](TQUVFieldDefs& f) { f.AddFieldDef().SetDataType(adtInteger, 0); }},
        {"a field appended", [&](TQUVFieldDefs& f) { f.Add(field("Extra", adtBlob, 0)); }},
        {"a field inserted", [&](TQUVFieldDefs& f) { f.Insert(0, field("Extra", adtString, 3)); }},
        {"a field replaced", [&](TQUVFieldDefs& f) { f.SetItem(1, field("Extra", adtLargeInt, 0)); }},
        {"a field deleted", [](TQUVFieldDefs& f) { f.Delete(0); }},
        {"a field moved", [](TQUVFieldDefs& f) { f.Move(2, 0); }},
        {"the list cleared", [](TQUVFieldDefs& f) { f.Clear(); }},
        {"another list assigned", [&](TQUVFieldDefs& f) {
             TQUVFieldDefs source;
             DefineFields(source, other);
             f.Assign(source);
         }},
        {"items swapped with another list", [&](TQUVFieldDefs& f) {
             TQUVFieldDefs source;
             DefineFields(source, other);
             // After the swap the local list holds the former fields and destroys them when the
             // lambda returns. The tested list must by then depend only on the items it received.
             f.SwapItems(source);
         }},
        {"another list loaded", [&](TQUVFieldDefs& f) {
             TQUVFieldDefs source;
             DefineFields(source, other);
             TQUVMemoryStream s;
             source.SaveToStream(s);
             // Saving leaves the stream positioned behind the data, so it has to be rewound before
             // the list can be read back.
             s.SetPosition(0);
             f.LoadFromStream(s);
         }},
    };
    for (const auto& c : cases) {
        Manager m({{"Id", adtInteger, 0}, {"Doc", adtBlob, 0}, {"Name", adtString, 5}});
        // Guards the next check: if there were no plan before the change, finding none afterwards
        // would prove nothing.
        ASSERT_NE(nullptr, m.fm.FieldDefs.StoredToMemoryPlan()) << c.what;
        c.change(m.fm.FieldDefs);
        EXPECT_EQ(nullptr, m.fm.FieldDefs.StoredToMemoryPlan()) << c.what;
        // Laying out the fields again must produce a fresh plan for whatever the list now holds,
        // even for the cleared list with no fields. The conversion below then shows that the plan
        // matches the new offsets and not the old ones.
        m.fm.CalculateOffsets();
        ASSERT_NE(nullptr, m.fm.FieldDefs.StoredToMemoryPlan()) << c.what;
        const std::vector<std::uint8_t> stored = Numbered(m.fm.FieldDefs.GetDiskRecordSize());
        EXPECT_EQ(FieldByField(m.fm.FieldDefs, stored), Converted(m.fm, stored)) << c.what;
    }
}

TEST(RecordLayoutConversion, CompareRecordBuffersLooksAtBitmapAndStoredBytes) {
    Manager m({{"Id", adtInteger, 0}, {"Doc", adtBlob, 0}});
    TRecordBuilder one(m.fm.FieldDefs), big(m.fm.FieldDefs);
    one.Int(0, 1).Int(1, 9);
    // 1 is stored as 01 00 00 00 and 65537 as 01 00 01 00. A comparison that stopped at the first
    // zero byte, as one for text would, would call the two records equal.
    big.Int(0, 65537).Int(1, 9);  // differs only behind a zero byte
    auto a = one.Bytes(), b = big.Bytes();
    EXPECT_FALSE(m.fm.CompareRecordBuffers(a.data(), b.data()));
    b = a;
    // Offset 11 is 1 bitmap byte + 4 for Id + the 6 stored bytes of Doc, so it is the first of the
    // 4 BLOB bytes that exist only in memory. Two records with the same stored form must compare
    // equal whatever these hold.
    b[11] ^= 0xFF;  // the handle part of the BLOB field is not compared
    EXPECT_TRUE(m.fm.CompareRecordBuffers(a.data(), b.data()));
    // The field bytes are still equal as far as they are compared, so the difference now comes
    // from the null bitmap alone.
    QUVSetNullBit(true, 1, b.data());
    EXPECT_FALSE(m.fm.CompareRecordBuffers(a.data(), b.data()));
}

TEST(FieldManager, HasBlobFieldsStopsAtTheFirstBlobField) {
    Manager plain({{"Id", adtInteger, 0}});
    EXPECT_FALSE(plain.fm.HasBlobFields());
    Manager blobs({{"Id", adtInteger, 0}, {"A", adtMemo, 0}, {"B", adtBlob, 0}});
    // An invalid block size raises an error only if the search reaches that field. With a valid
    // field A in front the answer is already true; once A itself is invalid, the call fails and
    // names A.
    blobs.Field(2).BlobBlockSize = 0;  // behind the first BLOB field: not examined
    EXPECT_TRUE(blobs.fm.HasBlobFields());
    blobs.Field(1).BlobBlockSize = 0;
    const auto e = CatchEngineError([&] { blobs.fm.HasBlobFields(); });
    EXPECT_EQ(10421, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("BLOB block size should be > 0 for field A"));
}

TEST(FieldManager, BlobAndAutoincFieldsFollowTheFieldList) {
    // One manager whose list is defined again and again: what a read looks
    // for (BLOB fields) and what a post numbers (AUTOINC fields) is the list
    // as it stands, not as it was first seen.
    struct Case {
        const char* name;
        Columns columns;
        bool blobs;
        std::vector<bool> numbered;
    };
    const Case cases[] = {
        {"plain", {{"Id", adtInteger, 0}, {"Name", adtString, 5}}, false, {false, false}},
        {"AUTOINC and BLOB fields added",
         {{"Id", adtAutoinc, 0}, {"Name", adtString, 5}, {"Data", adtBlob, 0}, {"W", adtAutoincWord, 0}},
         true,
         {true, false, false, true}},
        {"AUTOINC field moved, BLOB gone", {{"Name", adtString, 5}, {"Id", adtAutoinc, 0}}, false, {false, true}},
        {"plain again", {{"Id", adtInteger, 0}}, false, {false}},
    };
    Manager m(cases[0].columns);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Redefines the list inside the same manager instead of making a new one, so an answer
        // remembered from the previous case would be wrong here. The counters have to be set up
        // again as well, since the number of fields and their positions change.
        DefineFields(m.fm.FieldDefs, c.columns);
        m.fm.InitAutoincCounters();
        EXPECT_EQ(c.blobs, m.fm.HasBlobFields());
        TTestSession session;
        auto bytes = m.Blank();
        // The record starts with all fields Null, and AssignAutoincValues clears the bit of each
        // field it numbers. The null bits thus tell exactly which fields were treated as AUTOINC.
        m.fm.AssignAutoincValues(&session, bytes.data());
        for (std::size_t i = 0; i < c.numbered.size(); ++i)
            EXPECT_EQ(c.numbered[i], !QUVGetNullBit(static_cast<std::int32_t>(i), bytes.data())) << i;
    }
}

// A counter holds the last value handed out, and the next one is the counter plus the increment:
// from 10 with increment 5 come 15 and 20. Beyond the maximum, a cycled field restarts at its
// minimum and any other raises an error. The minimum is just the restart point, not a lower bound:
// counting down from 0 passes it to -2 and -4.
TEST(FieldManager, AutoincCountersFollowIncrementMaximumAndCycle) {
    struct Case {
        const char* name;
        QUVAdvancedDataType type;
        std::int64_t increment, initial, maximum, minimum;
        bool cycled;
        std::vector<std::int64_t> values;
        // The counter may already have moved when the error is raised: with maximum 3 it is left
        // at 4, and a SHORTINT field at 128. At INT64_MAX there is no room for a further step, so
        // it stays where it is.
        std::optional<std::int64_t> counterAfterError;  // then 20160
    };
    const Case cases[] = {
        {"increment 0 counts 1", adtAutoinc, 0, 0, INT64_MAX, 0, false, {1, 2, 3}, {}},
        {"increment 5 from 10", adtAutoinc, 5, 10, INT64_MAX, 0, false, {15, 20}, {}},
        {"maximum 3", adtAutoinc, 1, 0, 3, 0, false, {1, 2, 3}, 4},
        {"maximum 3, cycled from 1", adtAutoinc, 1, 0, 3, 1, true, {1, 2, 3, 1, 2}, {}},
        {"maximum 0 is none", adtAutoincLargeInt, 1, 5, 0, 0, false, {6, 7}, {}},
        {"counting down", adtAutoinc, -2, 0, INT64_MAX, 0, false, {-2, -4}, {}},
        // The field's type bounds the counter too, so no value wraps onto an earlier one.
        {"SHORTINT field", adtAutoincShortInt, 1, 125, INT64_MAX, 0, false, {126, 127}, 128},
        {"BYTE field, cycled from 0", adtAutoincByte, 1, 254, INT64_MAX, 0, true, {255, 0, 1}, {}},
        {"WORD field", adtAutoincWord, 1, 65534, INT64_MAX, 0, false, {65535}, 65536},
        {"64-bit overflow", adtAutoincLargeInt, 1, INT64_MAX - 1, INT64_MAX, 0, false, {INT64_MAX}, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager m({{"Name", adtString, 5}, {"Seq", c.type, 0}});
        TQUVFieldDef& f = m.Field(1);
        f.AutoincIncrement = c.increment;
        f.AutoincInitialValue = c.initial;
        f.AutoincMaxValue = c.maximum;
        f.AutoincMinValue = c.minimum;
        f.AutoincCycled = c.cycled;
        // The initial value is copied into the counter here, so this has to follow the settings
        // above; the call made by the constructor saw only the defaults.
        m.fm.InitAutoincCounters();
        // Counters are indexed by field number, so the text field in front occupies a slot too,
        // which stays 0.
        EXPECT_EQ((std::vector<std::int64_t>{0, c.initial}), m.fm.AutoincCounters());
        for (std::int64_t v : c.values) EXPECT_EQ(v, m.fm.GetNextAutoincValue(1));
        if (c.counterAfterError) {
            const auto e = CatchEngineError([&] { m.fm.GetNextAutoincValue(1); });
            EXPECT_EQ(20160, e.NativeError);
            EXPECT_NE(std::string::npos, e.Message.find("Autoinc max value exceeded for field 'Seq'"));
            EXPECT_EQ(*c.counterAfterError, m.fm.AutoincCounters()[1]);
        }
    }
}

// Tracks two things side by side: the counter, shared by all sessions of the manager, and the last
// value each session has seen. Assigning a record updates both, whether the value was generated or
// given explicitly.
TEST(FieldManager, AutoincAssignmentAndSessionValues) {
    Manager m({{"Id", adtAutoinc, 0}, {"W", adtAutoincWord, 0}, {"Name", adtString, 5}});
    m.Field(0).AutoincInitialValue = 7;
    m.fm.InitAutoincCounters();
    TTestSession session;
    // Posts one record. A field without an argument is left Null and gets numbered; a given value
    // is kept and may push the counter up. W is therefore numbered as well by each call that
    // passes only an id.
    auto insert = [&](std::optional<std::int32_t> id, std::optional<std::int32_t> w = {}) {
        TRecordBuilder r(m.fm.FieldDefs);
        if (id) r.Int(0, *id);
        if (w) r.Int(1, *w);
        auto bytes = r.Bytes();
        m.fm.AssignAutoincValues(&session, bytes.data());
        return bytes;
    };
    // Offset 1 because three fields need a single bitmap byte and Id comes first.
    auto idOf = [&](const std::vector<std::uint8_t>& r) { return rtl::LoadI32(r.data(), 1); };

    EXPECT_EQ(7, m.fm.GetSequenceLastValue(&session, 0));  // single user, nothing generated: the counter
    EXPECT_EQ(0, m.fm.GetSequenceLastValue(&session, 2));  // not an AUTOINC field

    const auto first = insert({});
    EXPECT_FALSE(QUVGetNullBit(0, first.data()));
    EXPECT_EQ(8, idOf(first));
    EXPECT_EQ(8, m.fm.GetSequenceLastValue(&session, 0));
    EXPECT_EQ(1, m.fm.GetSequenceLastValue(&session, 1));

    insert(100);  // an explicit value above the counter moves it
    EXPECT_EQ(100, m.fm.GetSequenceLastValue(&session, 0));
    insert(5);  // below it changes nothing
    // Read without its sign, -1 would be 4294967295 and would drive the counter far up. As the
    // counter is still 100, the next generated value is 101.
    insert(-1);  // nor does a negative value, read with its sign
    EXPECT_EQ(101, idOf(insert({})));

    // Another session's values leave this session's last value alone.
    TTestSession other;
    EXPECT_EQ(102, m.fm.NextAutoincForSession(&other, 0));
    EXPECT_EQ(101, m.fm.GetSequenceLastValue(&session, 0));
    // Id and W each have one stored value, which later inserts overwrite instead of adding
    // another.
    EXPECT_EQ(2, session.NamedObjectCount());  // one value per field

    // Read as signed, 65535 would be -1 and leave the counter of W alone. Taken as unsigned it
    // puts the counter at the top of the type, so the next insert without a value for W has to
    // fail on that field.
    insert(200, 65535);  // an unsigned field reads its value without a sign
    EXPECT_EQ(65535, m.fm.AutoincCounters()[1]);
    EXPECT_EQ(20160, EngineErrorCode([&] { insert(201); }));

    TTestSession multi;
    multi.MultiUser = true;
    // With several users the counter may include values generated by others, so it is no
    // substitute for the session's own last value. The fallback that gave 7 above is refused here
    // with an error.
    const auto e = CatchEngineError([&] { m.fm.GetSequenceLastValue(&multi, 0); });
    EXPECT_EQ(30012, e.NativeError);
    EXPECT_NE(std::string::npos,
              e.Message.find("No SequenceLastValue in session for sequence 'Id'. Call GetNextVal first"));
    // The list has fields 0 to 2, so both 3 and -1 are out of range.
    EXPECT_EQ(30402, EngineErrorCode([&] { m.fm.GetNextAutoincValue(3); }));
    EXPECT_EQ(30402, EngineErrorCode([&] { m.fm.GetNextAutoincValue(-1); }));
}

TEST(FieldManager, StoredAutoincCounters) {
    Manager m({{"Id", adtAutoinc, 0}, {"Name", adtString, 5}});
    m.fm.ChangeAutoincCounters() = {41, 0};
    std::vector<std::uint8_t> block(3 + static_cast<std::size_t>(m.fm.AutoincValuesSize()), 0xCC);
    // Starting at 3 checks that the counters are written relative to the offset, which is then
    // moved behind them. The block is a 4-byte count followed by 8 bytes for each counter: 4 + 2 *
    // 8 = 20, with the count at 3 and the first counter at 7.
    std::int32_t offset = 3;
    m.fm.SaveAutoincValues(block.data(), offset);
    EXPECT_EQ(3 + 20, offset);
    EXPECT_EQ(2, rtl::LoadI32(block.data(), 3));
    EXPECT_EQ(41, rtl::LoadI64(block.data(), 7));

    Manager back({{"Id", adtAutoinc, 0}, {"Name", adtString, 5}});
    offset = 3;
    back.fm.LoadAutoincValues(block.data(), static_cast<std::int64_t>(block.size()), offset);
    EXPECT_EQ(23, offset);
    EXPECT_EQ(m.fm.AutoincCounters(), back.fm.AutoincCounters());
    EXPECT_EQ(42, back.fm.GetNextAutoincValue(0));
    // Taken after a value was generated, so it is {42, 0} and differs from the {41, 0} in the
    // block. A failed load that had already overwritten a counter would be noticed.
    const std::vector<std::int64_t> kept = back.fm.AutoincCounters();

    // A block that announces more counters than it holds changes nothing.
    struct Damaged {
        std::int32_t count;
        std::int64_t size;
    };
    // Two counters from offset 3 need 23 bytes, so a size of 22 is one short. INT32_MAX counters
    // would need more bytes than a 32-bit size can express, so the length check must not wrap.
    // With size 6 even the count itself, which ends at 7, does not fit.
    for (const Damaged& d : {Damaged{2, 22}, Damaged{-1, 23}, Damaged{INT32_MAX, 23}, Damaged{0, 6}}) {
        std::vector<std::uint8_t> bad = block;
        rtl::StoreI32(bad.data(), 3, d.count);
        offset = 3;
        EXPECT_EQ(30417, EngineErrorCode([&] { back.fm.LoadAutoincValues(bad.data(), d.size, offset); }))
            << d.count << " in " << d.size;
        EXPECT_EQ(3, offset);
        EXPECT_EQ(kept, back.fm.AutoincCounters());
    }
    // Compared in place, the counters match exactly when writing them out
    // would give the same bytes.
    struct Compared {
        const char* change;
        std::vector<std::int64_t> counters;
        bool same;
    };
    // The block still holds {41, 0}. The changes of 1 << 56 touch only the eighth byte of a
    // counter and catch a comparison that stops short of it. In the last case the padding reads as
    // a third counter of 0, so only the stored count of 2 against 3 tells the lists apart.
    for (const Compared& c : {Compared{"nothing", {41, 0}, true}, Compared{"first counter", {42, 0}, false},
                              Compared{"last counter", {41, 1}, false},
                              Compared{"first counter's top byte", {41 + (std::int64_t(1) << 56), 0}, false},
                              Compared{"last counter's top byte", {41, std::int64_t(1) << 56}, false},
                              Compared{"one counter fewer", {41}, false},
                              Compared{"one counter more", {41, 0, 0}, false}}) {
        SCOPED_TRACE(c.change);
        back.fm.ChangeAutoincCounters() = c.counters;
        std::vector<std::uint8_t> padded = block;
        padded.resize(block.size() + 8, 0);  // room for a longer list's last counter
        offset = 3;
        EXPECT_EQ(c.same, back.fm.SameAutoincValues(padded.data(), offset));
        // The offset moves by the size of the manager's own list, even when the comparison fails.
        // For three counters that is 4 + 3 * 8 = 28, ending at 31, exactly the padded block's
        // size.
        EXPECT_EQ(3 + back.fm.AutoincValuesSize(), offset);
    }
    back.fm.ChangeAutoincCounters() = kept;

    // Fewer counters than fields: the missing ones are refused when asked for.
    std::vector<std::uint8_t> one(12, 0);
    // Count 1 and a single counter take 4 + 8 = 12 bytes, so the block is valid in itself and
    // loads although the list has two fields. Field 1 exists but has no counter, which gives a
    // different error from a field number out of range.
    rtl::StoreI32(one.data(), 0, 1);
    offset = 0;
    back.fm.LoadAutoincValues(one.data(), 12, offset);
    EXPECT_EQ(30403, EngineErrorCode([&] { back.fm.GetNextAutoincValue(1); }));
}

TEST(FieldManager, LoadMetadataLaysOutFieldsAndResetsCounters) {
    Manager source({{"Name", adtChar, 10}, {"Doc", adtBlob, 0}, {"Id", adtAutoinc, 0}});
    source.Field(2).AutoincInitialValue = 9;
    TQUVMemoryStream s;
    source.fm.SaveMetadata(s);
    s.SetPosition(0);
    // Starts without any fields and gets no separate layout or counter call, so the offsets and
    // counters checked below must come from LoadMetadata itself.
    TQUVBaseFieldManager loaded(nullptr);
    loaded.LoadMetadata(s);
    // CHAR(10) takes 11 bytes with its terminator, so the BLOB starts at 1 + 11 = 12 in both
    // forms. Id follows it at 12 + 10 = 22 in memory and at 12 + 6 = 18 when stored.
    EXPECT_EQ(22, loaded.FieldDefs.GetItem(2).MemoryOffset);
    EXPECT_EQ(18, loaded.FieldDefs.GetItem(2).DiskOffset);
    EXPECT_EQ((std::vector<std::int64_t>{0, 0, 9}), loaded.AutoincCounters());
}

class DefaultValues : public ::testing::Test {
protected:
    // Built before the test body runs and destroyed after it. The body never refers to it by name.
    TTestServices services;
};

TEST_F(DefaultValues, AreConvertedCutToTheFieldOrLeftNull) {
    Manager m({{"I", adtInteger, 0},
               {"C", adtChar, 3},
               {"W", adtWideString, 2},
               {"S", adtInteger, 0},
               {"N", adtInteger, 0},
               {"Z", adtInteger, 0},
               {"B", adtMemo, 0},
               {"P", adtInteger, 0}});
    m.Field(0).DefaultValue->SetAsInteger(7);
    m.Field(1).DefaultValue->SetAsString("abcdef");  // longer than the field
    m.Field(2).DefaultValue->SetAsString("wxyz");
    m.Field(3).DefaultValue->SetAsString("12");       // a literal, converted
    m.Field(4).DefaultValue->SetAsString("NEXTVAL");  // evaluated for every record
    m.Field(5).DefaultValue->SetAsString("NULL");     // evaluates to Null
    m.Field(6).DefaultValue->SetAsString("memo");     // BLOB fields take no default
    // Has to run after the default values are set, since it prepares from them what
    // ApplyDefaultValues then uses. Field P has no default and goes through the same call.
    for (std::int32_t i = 0; i < m.fm.FieldDefs.GetCount(); ++i) m.Field(i).UpdateDefaultExpression();

    // Two records are needed to tell an expression evaluated for each record from one evaluated
    // once: the NEXTVAL field gets 1 in the first and 2 in the second.
    auto first = m.Blank(), second = m.Blank();
    m.fm.ApplyDefaultValues(first.data());
    m.fm.ApplyDefaultValues(second.data());
    const auto& f = m.fm.FieldDefs;
    auto at = [&](const std::vector<std::uint8_t>& r, std::int32_t i) { return r.data() + f.GetItem(i).MemoryOffset; };
    EXPECT_EQ(7, rtl::LoadI32(at(first, 0)));
    // Cutting must leave room for the terminator: "abcdef" becomes three characters and a zero
    // byte. The wide field holds two 16-bit characters, low byte first, and a two-byte terminator,
    // 6 bytes in all.
    EXPECT_EQ(0, std::memcmp(at(first, 1), "abc\0", 4));
    EXPECT_EQ(0, std::memcmp(at(first, 2), "w\0x\0\0\0", 6));
    EXPECT_EQ(12, rtl::LoadI32(at(first, 3)));
    EXPECT_EQ(1, rtl::LoadI32(at(first, 4)));
    EXPECT_EQ(2, rtl::LoadI32(at(second, 4)));
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_FALSE(QUVGetNullBit(i, first.data())) << i;
    // Three different reasons end in Null here: an expression that evaluates to Null, a BLOB field
    // whose default is ignored, and a field without a default.
    for (std::int32_t i = 5; i < 8; ++i) EXPECT_TRUE(QUVGetNullBit(i, first.data())) << i;
    // Nothing outside the fields changed: the record size is all there is.
    EXPECT_EQ(static_cast<std::size_t>(f.GetMemoryRecordSize()), first.size());
}

// The values passed in and out are often wider than what the record holds: SHORTINT travels as 16
// bits, CARDINAL as 64 bits, SINGLE and EXTENDED as a double. Each block sets a value, checks the
// raw record bytes or a marker, and reads it back.
TEST(RecordFieldValues, TypedFormsOfTheDatasetLayer) {
    Manager m({{"S", adtShortInt, 0},
               {"C", adtCardinal, 0},
               {"F", adtSingle, 0},
               {"E", adtExtended, 0},
               {"I", adtInteger, 0},
               {"A", adtAutoincShortInt, 0},
               {"T", adtString, 3},
               {"W", adtWideString, 3},
               {"G", adtGuid, 38},
               {"B", adtBlob, 0}});
    auto record = m.Blank();
    const auto& defs = m.fm.FieldDefs;
    std::uint8_t in[16] = {}, out[64] = {};

    rtl::StoreI16(in, 0, -5);
    QUVRecordSetFieldValue(0, defs, in, record.data());
    // -5 in one byte is 256 - 5 = 0xFB. Reading it back has to extend the sign to 16 bits, or the
    // result would be 251.
    EXPECT_EQ(0xFB, record[static_cast<std::size_t>(defs.GetItem(0).MemoryOffset)]);
    ASSERT_TRUE(QUVRecordGetFieldValue(0, defs, out, record.data()));
    EXPECT_EQ(-5, rtl::LoadI16(out));

    // 4000000000 exceeds the signed 32-bit range, so a conversion through a signed integer would
    // bring it back negative.
    rtl::StoreI64(in, 0, 4000000000LL);
    QUVRecordSetFieldValue(1, defs, in, record.data());
    EXPECT_EQ(4000000000u, rtl::LoadU32(record.data(), static_cast<std::size_t>(defs.GetItem(1).MemoryOffset)));
    QUVRecordGetFieldValue(1, defs, out, record.data());
    EXPECT_EQ(4000000000LL, rtl::LoadI64(out));

    // 1.5 is exact in single precision as well, so the round trip can be compared for equality
    // without a tolerance.
    rtl::StoreF64(in, 0, 1.5);
    QUVRecordSetFieldValue(2, defs, in, record.data());
    EXPECT_EQ(1.5f, rtl::Load<float>(record.data(), static_cast<std::size_t>(defs.GetItem(2).MemoryOffset)));
    QUVRecordGetFieldValue(2, defs, out, record.data());
    EXPECT_EQ(1.5, rtl::LoadF64(out));

    rtl::StoreF64(in, 0, 2.25);
    QUVRecordSetFieldValue(3, defs, in, record.data());
    EXPECT_EQ(2.25L, rtl::LoadExtended(record.data(), static_cast<std::size_t>(defs.GetItem(3).MemoryOffset)));
    QUVRecordGetFieldValue(3, defs, out, record.data());
    EXPECT_EQ(2.25, rtl::LoadF64(out));

    rtl::StoreI32(in, 0, -70000);
    QUVRecordSetFieldValue(4, defs, in, record.data());
    // The marker bytes behind the value show that a read writes no more than the field's own size,
    // which protects callers with tightly sized buffers.
    std::memset(out, 0xCC, sizeof out);
    QUVRecordGetFieldValue(4, defs, out, record.data());
    EXPECT_EQ(-70000, rtl::LoadI32(out));
    EXPECT_EQ(0xCC, out[4]);  // exactly the field's bytes

    in[0] = 0xFE;  // AUTOINC SHORTINT travels as its one byte
    QUVRecordSetFieldValue(5, defs, in, record.data());
    std::memset(out, 0xCC, sizeof out);
    QUVRecordGetFieldValue(5, defs, out, record.data());
    EXPECT_EQ(0xFE, out[0]);
    EXPECT_EQ(0xCC, out[1]);

    // Empty texts are Null; a blank is a value.
    const char blank[4] = {' ', 0, 0, 0}, empty[4] = {};
    const char16_t emptyWide[4] = {};
    QUVRecordSetFieldValue(6, defs, blank, record.data());
    EXPECT_FALSE(QUVGetNullBit(6, record.data()));
    QUVRecordSetFieldValue(6, defs, empty, record.data());
    EXPECT_TRUE(QUVGetNullBit(6, record.data()));
    QUVRecordSetFieldValue(7, defs, emptyWide, record.data());
    EXPECT_TRUE(QUVGetNullBit(7, record.data()));
    char emptyGuid[39] = {};
    QUVRecordSetFieldValue(8, defs, emptyGuid, record.data());
    EXPECT_TRUE(QUVGetNullBit(8, record.data()));
    EXPECT_FALSE(QUVRecordGetFieldValue(6, defs, out, record.data()));

    // A BLOB field delivers nothing; a nil value only asks whether there is one.
    QUVRecordSetFieldValue(9, defs, "0123456789", record.data());
    std::memset(out, 0xCC, sizeof out);
    EXPECT_TRUE(QUVRecordGetFieldValue(9, defs, out, record.data()));
    EXPECT_EQ(0xCC, out[0]);
    EXPECT_TRUE(QUVRecordGetFieldValue(4, defs, nullptr, record.data()));
    // Setting a nil value makes the field Null, which the next read, again without an output
    // buffer, reports as false.
    QUVRecordSetFieldValue(4, defs, nullptr, record.data());
    EXPECT_FALSE(QUVRecordGetFieldValue(4, defs, nullptr, record.data()));

    // With ten fields the valid numbers are 0 to 9, so 10 is the first one refused. Reading and
    // writing report a bad field number with different codes, and the two sides of a memory
    // comparison have their own codes for a nil pointer.
    const struct {
        std::function<void()> f;
        std::int32_t code;
    } errors[] = {
        {[&] { QUVRecordGetFieldValue(10, defs, out, record.data()); }, 10000},
        {[&] { QUVRecordGetFieldValue(-1, defs, out, record.data()); }, 10000},
        {[&] { QUVRecordGetFieldValue(0, defs, out, nullptr); }, 10003},
        {[&] { QUVRecordSetFieldValue(10, defs, in, record.data()); }, 10004},
        {[&] { QUVRecordSetFieldValue(-1, defs, in, record.data()); }, 10004},
        {[&] { QUVCompareMemory(nullptr, in, 1); }, 10122},
        {[&] { QUVCompareMemory(in, nullptr, 1); }, 10123},
    };
    for (const auto& e : errors) EXPECT_EQ(e.code, EngineErrorCode(e.f));
    EXPECT_NE(std::string::npos, CatchEngineError(errors[0].f).Message.find("FieldNo = 10, FieldCount = 10"));
    // The buffers begin with different bytes, 0xFE and 0xCC, but a length of 0 compares nothing
    // and counts as equal. The next two lines show that the length bounds the comparison: the
    // texts differ only in the third byte.
    EXPECT_TRUE(QUVCompareMemory(in, out, 0));
    EXPECT_TRUE(QUVCompareMemory("abc", "abd", 2));
    EXPECT_FALSE(QUVCompareMemory("abc", "abd", 3));
}

TEST(RecordIds, StoredFormIsInt32ThenUnsigned16) {
    // -2 checks the sign of the first part and 40000, above 32767, the missing sign of the second.
    // Low bytes come first: -2 is FE FF FF FF and 40000, which is 0x9C40, is stored as 40 9C, six
    // bytes without padding.
    const TQUVRecordId id{-2, 40000};
    std::uint8_t bytes[6] = {};
    id.Store(bytes);
    EXPECT_EQ(0, std::memcmp(bytes, "\xFE\xFF\xFF\xFF\x40\x9C", 6));
    EXPECT_EQ(id, TQUVRecordId::Load(bytes));
}

} // namespace
