/*
 * Exercises a B-tree index over table records on two levels: the key reference, which turns a
 * record into a compact key and compares two such keys, and the index, which keeps the keys in
 * pages and answers steps, scans, estimates and uniqueness questions. A record goes into the test
 * table first and gets its record id there; record and id are then put into an entry cursor, from
 * which the index takes its entry. Order is checked by walking the index from its first path to
 * its last and looking up the record ids in the table's slots. Refusals are compared as numeric
 * codes, with 0 for none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "RecordIndexTestSupport.h"

namespace {

// The values double as field numbers, so their order has to match kRecFields: kRecWide is 4 and
// "Wide" stands fifth there. Inserting a field in one and not the other makes the tests fill and
// check the wrong columns.
enum { kRecId, kRecName, kRecCode, kRecShort, kRecWide, kRecData };

// The lengths count characters without the terminator: 99 gives a field of 100 bytes, 19 one of
// 20, and 30 wide characters take (30 + 1) * 2 = 62. Expected offsets and part sizes in the tests
// are worked out from these, so changing a length moves them.
const std::vector<FieldShape> kRecFields = {{"Id", adtInteger, 0},   {"Name", adtString, 99},    {"Code", adtSmallInt, 0},
                                        {"Short", adtString, 19}, {"Wide", adtWideString, 30}, {"Data", adtBlob, 0}};

// ---------------------------------------------------------------------------
// Record keys

TEST(RecordKeyRef, PartSizesOfWholeAndPrefixColumns) {
    TestTable table(kRecFields);
    TQUVIndexDef def;
    // After the name, a column shape gives descending, no-case and the prefix size in bytes. The
    // prefix is in bytes for wide text too, so 20 covers ten characters of "Wide".
    DefineIndex(def, 1, {{"Name", false, false, 20}, {"Code"}, {"Short", false, false, 20}, {"Wide", true, true, 20}});
    TQUVRecordKeyRef key;
    key.BuildFromIndexDef(def, &table);
    struct Expected {
        std::int32_t keyOffset, keyPart, suffix, fullOffset, fullPart;
    };
    // A part is one flag byte plus the value. The prefix of "Name" takes 1 + 20 + 2 suffix bytes =
    // 23, and whole it takes 1 + 100 = 101. Each offset is the sum of the parts before it: 0, 23,
    // 26, 47 and a total of 70 for the compact key, 0, 101, 104, 125 and a total of 188 for the
    // full one.
    const Expected expected[] = {
        {0, 23, 2, 0, 101},     // STRING of 100 bytes keeps a 20-byte prefix
        {23, 3, 0, 101, 3},     // SMALLINT whole
        {26, 21, 0, 104, 21},   // STRING of exactly 20 bytes whole
        {47, 23, 2, 125, 63},   // WIDESTRING of 62 bytes, 20-byte prefix
    };
    ASSERT_EQ(key.GetColumnCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        const auto& c = key.Columns[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.KeyOffset, expected[i].keyOffset) << i;
        EXPECT_EQ(c.KeyPartSize, expected[i].keyPart) << i;
        EXPECT_EQ(c.SuffixSize, expected[i].suffix) << i;
        EXPECT_EQ(c.FullKeyOffset, expected[i].fullOffset) << i;
        EXPECT_EQ(c.FullPartSize, expected[i].fullPart) << i;
    }
    EXPECT_EQ(key.KeySize, 70);
    EXPECT_EQ(key.FullKeySize, 188);
    EXPECT_EQ(key.Columns[3].FieldNo, kRecWide);
    EXPECT_EQ(key.Columns[3].RecordOffset, table.Fields.FieldDefs.GetItem(kRecWide).MemoryOffset);
    EXPECT_TRUE(key.Columns[3].Descending);
    EXPECT_TRUE(key.Columns[3].NoCase);
    EXPECT_EQ(key.Columns[1].DataType, bdtSmallInt);
}

TEST(RecordKeyRef, IndexesThatCannotBeKeyedAreRefused) {
    struct Case {
        const char* name;
        std::vector<IndexColumnShape> columns;
        std::int32_t code;
    };
    // A code of 0 means the build went through without an error. In the last case the prefix sizes
    // 0 and 1 do no harm because number columns disregard them, while the same 0 on a text column
    // is refused.
    const Case cases[] = {
        {"unknown field", {{"Nope"}}, 20043},
        {"BLOB field", {{"Data"}}, 20295},
        {"text prefix of 0", {{"Name", false, false, 0}}, QUVBTreeInvalidPrefixCode},
        {"half a wide character", {{"Wide", false, false, 7}}, QUVBTreeInvalidPrefixCode},
        {"key too large for its pages", {{"Name"}, {"Short"}, {"Wide"}, {"Id"}}, QUVBTreeKeyTooLargeCode},
        {"numbers are always whole", {{"Id", false, false, 0}, {"Code", false, false, 1}}, 0},
    };
    // Table, definition and key are new for each case, so a refused build leaves nothing behind
    // for the next. The size case depends on the 512-byte pages: held whole, its four parts take
    // 101 + 21 + 63 + 5 = 190 bytes.
    for (const auto& c : cases) {
        TestTable table(kRecFields, 512);
        TQUVIndexDef def;
        DefineIndex(def, 1, c.columns);
        TQUVRecordKeyRef key;
        EXPECT_EQ(EngineErrorCode([&] { key.BuildFromIndexDef(def, &table); }), c.code) << c.name;
    }
    TestTable table(kRecFields);
    // A table without field definitions has a code of its own, 20044, distinct from the 20043 for
    // a column name that is not among existing fields.
    table.WithoutFields = true;
    TQUVIndexDef def;
    DefineIndex(def, 1, {{"Id"}});
    TQUVRecordKeyRef key;
    EXPECT_EQ(EngineErrorCode([&] { key.BuildFromIndexDef(def, &table); }), 20044);
}

// Holds one table and one key reference for the comparison tests. Build has to run before Stored,
// because the key size and column layout used there come from the index definition.
class KeyCompare : public ::testing::Test {
protected:
    void Build(const std::vector<IndexColumnShape>& columns) {
        DefineIndex(def, 1, columns);
        key.BuildFromIndexDef(def, &table);
    }
    // Stores the record in the table and returns its compact key and reference.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> Stored(const std::vector<std::uint8_t>& record) {
        TQUVRecordId id;
        table.Records.InsertRecord(0, record.data(), id);
        // The copy stays in the fixture because a comparison may go back to the record a key was
        // built from. When the outer vector grows, the inner vectors are moved and their bytes
        // stay where they are, so a pointer into an earlier record remains valid through the test.
        records.push_back(record);
        std::vector<std::uint8_t> k(static_cast<std::size_t>(key.KeySize)), ref(6);
        key.BuildKey(records.back().data(), k.data());
        id.Store(ref.data());
        return {k, ref};
    }

    TestTable table{kRecFields};
    TQUVIndexDef def;
    TQUVRecordKeyRef key;
    std::vector<std::vector<std::uint8_t>> records;
};

TEST_F(KeyCompare, EqualPrefixesAreDecidedByTheRecordsWhenTheValueFillsThePrefix) {
    Build({{"Name", false, false, 20}});
    // Twenty equal characters fill the 20-byte prefix exactly. Both compact keys are therefore the
    // same, and just the twenty-first character, a or b, tells the names apart.
    const std::string common(20, 'k');
    auto [lowKey, lowRef] = Stored(table.Record().Text(kRecName, common + "a").Bytes());
    auto [highKey, highRef] = Stored(table.Record().Text(kRecName, common + "b").Bytes());
    // The last argument says whether records may be consulted. With false the equal prefixes stand
    // as the answer, 0, even though the entry's reference is given.
    EXPECT_EQ(key.CompareKeys(lowKey.data(), highKey.data(), highRef.data(), nullptr, 0, false), 0);
    table.Records.Reads = 0;
    EXPECT_EQ(key.CompareKeys(lowKey.data(), highKey.data(), highRef.data(), lowRef.data(), 0, true), -1);
    EXPECT_EQ(key.CompareKeys(highKey.data(), lowKey.data(), lowRef.data(), highRef.data(), 0, true), 1);
    // Each of the two comparisons has to fetch both records to get at the full values, so 2 * 2 =
    // 4 reads.
    EXPECT_EQ(table.Records.Reads, 4);
    // Without the given key's reference its full key comes from the record it was built from.
    key.BuildKey(records[1].data(), highKey.data());
    EXPECT_EQ(key.CompareKeys(highKey.data(), lowKey.data(), lowRef.data(), nullptr, 0, true), 1);
    // Without the entry's reference the prefixes decide: equal.
    EXPECT_EQ(key.CompareKeys(highKey.data(), lowKey.data(), nullptr, nullptr, 0, true), 0);

    // A value shorter than the prefix is held whole: no record is read.
    auto [shortKey, shortRef] = Stored(table.Record().Text(kRecName, "kkk").Bytes());
    table.Records.Reads = 0;
    EXPECT_EQ(key.CompareKeys(shortKey.data(), lowKey.data(), lowRef.data(), shortRef.data(), 0, true), -1);
    EXPECT_EQ(table.Records.Reads, 0);
    // The record of an entry that cannot be read.
    std::vector<std::uint8_t> missing(6);
    // Three records have been stored, so slot 99 holds none. The equal prefixes force a read of
    // it, and the failure has to come out as an error, since answering "equal" would put entries
    // in a wrong order unnoticed.
    SlotRecordManager::IdOf(99).Store(missing.data());
    EXPECT_EQ(EngineErrorCode([&] { key.CompareKeys(lowKey.data(), highKey.data(), missing.data(), lowRef.data(), 0, true); }),
              20170);
}

// Fixed-size columns order by their values as the general value comparison
// orders them: a signed column's negative values before its positive ones, an
// unsigned column's high values after its low ones, NaN after every number,
// true after false.
TEST(RecordKeyRef, FixedSizeColumnsOrderByValue) {
    const auto bitsOf = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto bitsOfSingle = [](float v) { return std::uint64_t(std::bit_cast<std::uint32_t>(v)); };
    // The values are given as bit patterns so that one table serves signed, unsigned, floating and
    // logical types. The same pattern means different things by type: 0xFF is -1 as a ShortInt and
    // sorts before 1, but 255 as a Byte and sorts after it.
    const struct {
        QUVBaseDataType type;
        std::int32_t size;
        std::uint64_t a, b;  // little-endian bytes of the two values
        std::int32_t expected;
    } cases[] = {
        {bdtShortInt, 1, 0xFF, 1, -1},
        {bdtSmallInt, 2, 0xFFFE, 1, -1},
        {bdtInteger, 4, 0x80000000, 0x7FFFFFFF, -1},
        {bdtInteger, 4, 7, 7, 0},
        {bdtLargeInt, 8, 0xFFFFFFFFFFFFFFFF, 1ull << 40, -1},
        {bdtLargeInt, 8, 1ull << 40, 1ull << 39, 1},
        {bdtByte, 1, 0xFF, 1, 1},
        {bdtWord, 2, 0xFFFF, 1, 1},
        {bdtCardinal, 4, 0xFFFFFFFF, 1, 1},
        {bdtCardinal, 4, 3, 3, 0},
        {bdtFloat, 8, bitsOf(-1.5), bitsOf(0.25), -1},
        {bdtFloat, 8, bitsOf(std::numeric_limits<double>::quiet_NaN()), bitsOf(1e300), 1},
        {bdtCurrency, 8, bitsOf(3.0), bitsOf(3.0), 0},
        {bdtSingle, 4, bitsOfSingle(-0.5f), bitsOfSingle(-0.25f), -1},
        {bdtDate, 4, 0xFFFFFFFF, 1, -1},
        {bdtTime, 4, 86399999, 1, 1},
        {bdtLogical, 2, 0xFFFF, 0, 1},
    };
    for (const auto& c : cases) {
        // No index definition is involved here, so the layout is set by hand: one column of a flag
        // byte plus the value. Compact and full sizes are equal, which means the key holds the
        // whole value and null references are enough. CompareColumnCount has to be set as well,
        // since it limits how many columns are compared.
        TQUVRecordKeyRef key;
        key.SetColumnCount(1);
        key.Columns[0].DataType = c.type;
        key.Columns[0].KeyPartSize = key.Columns[0].FullPartSize = c.size + 1;
        key.KeySize = key.FullKeySize = c.size + 1;
        key.CompareColumnCount = 1;
        // Nine bytes hold the flag and the widest value; the narrower types use the front of the
        // value bytes. On a little-endian host 0xFFFE as a SmallInt puts FE FF behind the flag,
        // which reads as -2.
        std::vector<std::uint8_t> a(9), b(9);
        std::memcpy(a.data() + 1, &c.a, 8);
        std::memcpy(b.data() + 1, &c.b, 8);
        const std::string what = std::to_string(c.type) + ": " + std::to_string(c.a) + " / " + std::to_string(c.b);
        EXPECT_EQ(key.CompareKeys(a.data(), b.data(), nullptr, nullptr, 0, true), c.expected) << what;
        EXPECT_EQ(key.CompareKeys(b.data(), a.data(), nullptr, nullptr, 0, true), -c.expected) << what;
        // The general comparison takes the bare values, past the flag byte, and has to agree with
        // the key comparison. If the two differed, an index and a plain comparison of the same
        // columns would order records differently.
        EXPECT_EQ(QUVCompareValuesResult(a.data() + 1, b.data() + 1, c.type, c.type, false, false, -1, false, 0),
                  c.expected)
            << what;
        // A Null, flagged in the key's first byte, comes before every value.
        a[0] = 1;
        EXPECT_EQ(key.CompareKeys(a.data(), b.data(), nullptr, nullptr, 0, true), -1) << what;
    }
}

TEST_F(KeyCompare, NullsCaseAndDirection) {
    Build({{"Id", true}, {"Short", false, true}});
    auto [nullKey, nullRef] = Stored(table.Record().Null(kRecId).Text(kRecShort, "x").Bytes());
    auto [oneKey, oneRef] = Stored(table.Record().Int(kRecId, 1).Text(kRecShort, "ABC").Bytes());
    auto [twoKey, twoRef] = Stored(table.Record().Int(kRecId, 2).Text(kRecShort, "abc").Bytes());
    auto [otherNull, otherRef] = Stored(table.Record().Null(kRecId).Text(kRecShort, "X").Bytes());
    // Descending: a Null sorts after every value, 2 before 1.
    EXPECT_EQ(key.CompareKeys(nullKey.data(), oneKey.data(), nullptr, nullptr, 0, true), 1);
    EXPECT_EQ(key.CompareKeys(twoKey.data(), oneKey.data(), nullptr, nullptr, 0, true), -1);
    // Two Nulls are equal, and NO_CASE text compares without case.
    EXPECT_EQ(key.CompareKeys(nullKey.data(), otherNull.data(), nullptr, nullptr, 0, true), 0);
    {
        // Inside the scope just the first column counts, and Id alone gives 1 because 1 comes
        // after 2 in descending order. Leaving the scope puts the count back to 2; left at 1 it
        // would make later comparisons ignore the text column.
        TQUVCompareColumnsScope columns(key, 1);
        EXPECT_EQ(key.CompareKeys(oneKey.data(), twoKey.data(), nullptr, nullptr, 0, true), 1);
    }
    EXPECT_EQ(key.CompareColumnCount, 2);

    TQUVRecordKeyRef ascending;
    DefineIndex(def, 2, {{"Id"}});
    ascending.BuildFromIndexDef(def, &table);
    // A whole INTEGER key is five bytes, the flag and then the value with its lowest byte first. A
    // Null is 1 followed by four zeros and the value 1 is 0 1 0 0 0, so the flag settles the order
    // before the value bytes matter.
    std::vector<std::uint8_t> n(5), v(5);
    ascending.BuildKey(records[0].data(), n.data());
    ascending.BuildKey(records[1].data(), v.data());
    EXPECT_EQ(ascending.CompareKeys(n.data(), v.data(), nullptr, nullptr, 0, true), -1);
    EXPECT_EQ(n, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(v, (std::vector<std::uint8_t>{0, 1, 0, 0, 0}));
}

// Leading integer columns that are equal (or Null) leave the decision to the
// columns after them, whatever their type and direction.
TEST_F(KeyCompare, LaterColumnsDecideAfterEqualIntegerColumns) {
    Build({{"Id"}, {"Code", true}, {"Short"}});
    struct Row {
        bool idNull;
        std::int32_t id, code;
        const char* text;
    };
    struct Case {
        Row a, b;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{false, 5, 3, "abc"}, {false, 5, 3, "abd"}, -1},  // text decides after two equal integers
        {{false, 5, 3, "b"}, {false, 5, 3, "a"}, 1},
        {{false, 5, 3, "same"}, {false, 5, 3, "same"}, 0},
        {{false, 5, 4, "a"}, {false, 5, 3, "z"}, -1},  // the descending Code decides before the text
        {{false, 4, 9, "z"}, {false, 5, 1, "a"}, -1},  // the first column decides alone
        {{true, 0, 3, "b"}, {true, 0, 3, "a"}, 1},     // equal Nulls leave it to the text
        {{true, 0, 1, "a"}, {false, -7, 9, "a"}, -1},  // a Null before any value
        {{false, -7, 2, "a"}, {false, -7, 2, ""}, 1},
    };
    // Makes a key by way of a stored record and drops the reference. The comparisons below pass
    // null references and so rest on the keys alone.
    const auto keyOf = [&](const Row& r) {
        auto record = table.Record();
        if (r.idNull) record.Null(kRecId);
        else record.Int(kRecId, r.id);
        return Stored(record.Int(kRecCode, r.code).Text(kRecShort, r.text).Bytes()).first;
    };
    // Each pair is also compared the other way round, and the sign has to flip. With Id 5 on both
    // sides, Code 4 against 3 gives -1 because Code is descending, and swapped it gives 1,
    // whatever the texts are.
    for (const auto& c : cases) {
        const auto a = keyOf(c.a), b = keyOf(c.b);
        const std::string what = std::string(c.a.text) + " / " + c.b.text;
        EXPECT_EQ(key.CompareKeys(a.data(), b.data(), nullptr, nullptr, 0, true), c.expected) << what;
        EXPECT_EQ(key.CompareKeys(b.data(), a.data(), nullptr, nullptr, 0, true), -c.expected) << what;
    }
}

TEST_F(KeyCompare, PartialLengthsCompareOnlyTheGivenCharacters) {
    Build({{"Name"}});
    auto [fullKey, fullRef] = Stored(table.Record().Text(kRecName, "abcdef").Bytes());
    // This record is never stored in the table. It is a local that lives until the end of the
    // test, so both the key building and the scope below can read it.
    const auto partial = table.Record().Text(kRecName, "abc").Bytes();
    std::vector<std::uint8_t> partialKey(static_cast<std::size_t>(key.KeySize));
    key.BuildKey(partial.data(), partialKey.data());
    EXPECT_EQ(key.CompareKeys(partialKey.data(), fullKey.data(), nullptr, nullptr, 0, true), -1);
    {
        // The scope takes the length of the given text, 3, as the limit for the first column, so
        // "abc" against "abcdef" turns from -1 into 0. Leaving it restores -1, which stands for no
        // limit; a limit left in place would make longer texts look equal in later comparisons.
        TQUVPartialLengthsScope scope(key, partial.data(), true);
        EXPECT_EQ(key.PartialLengths[0], 3);
        EXPECT_EQ(key.CompareKeys(partialKey.data(), fullKey.data(), nullptr, nullptr, 0, true), 0);
    }
    EXPECT_EQ(key.PartialLengths[0], -1);
}

// ---------------------------------------------------------------------------
// The record index

class RecordIndex : public ::testing::Test {
protected:
    explicit RecordIndex(std::uint16_t pageSize = 4096) : table(kRecFields, pageSize), entry(table) {}

    void Create(const std::vector<IndexColumnShape>& columns, bool unique = false, bool fromTable = false) {
        // Id 7 is the one the conditions carry and the position cache reports back. CreateIndex
        // writes the root page number into def. A null cursor gives an empty tree, while the
        // cursor has it filled from the records already in the table.
        DefineIndex(def, 7, columns, unique);
        index.CreateIndex(fromTable ? &entry.cursor : nullptr, def);
    }
    TQUVRecordId Add(const std::vector<std::uint8_t>& record) {
        TQUVRecordId id;
        // The record has to be in the table first, since the insert yields the id that the index
        // entry refers to. InsertEntry then finds both record and id in the cursor.
        table.Records.InsertRecord(0, record.data(), id);
        entry.Set(record, id);
        index.InsertEntry(entry.cursor);
        return id;
    }
    TQUVRecordId AddId(std::int32_t id) { return Add(table.Record().Int(kRecId, id).Bytes()); }
    std::int32_t IdAt(const TQUVRecordId& rid) {
        // Looks straight into the slot instead of reading through the record manager, so it can be
        // used without disturbing a count of reads. The slot must still hold a record.
        return rtl::LoadI32(table.Records.Slots[static_cast<std::size_t>(SlotRecordManager::SlotOf(rid))]->data(),
                            table.Fields.FieldDefs.GetItem(kRecId).MemoryOffset);
    }
    // The Id of every entry in index order.
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        TQUVKeyPath path;
        // PathFirst answers false for an empty index, which leaves the list empty. Otherwise the
        // path is moved on in place, and each entry's record id is taken before the next move.
        for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path)) {
            TQUVRecordId rid;
            index.GetRecordIdAt(0, path, rid);
            ids.push_back(IdAt(rid));
        }
        return ids;
    }
    std::vector<std::uint8_t> Slot(const TQUVRecordId& rid) {
        return *table.Records.Slots[static_cast<std::size_t>(SlotRecordManager::SlotOf(rid))];
    }
    // A condition on the index's first field.
    std::unique_ptr<TQUVScanSearchCondition> Condition(std::uint8_t op, std::int32_t id) {
        auto c = std::make_unique<TQUVScanSearchCondition>();
        // The buffer holds a whole record image with just the Id filled in, not a compact key.
        // KeyFieldCount of 1 limits the condition to the index's first column, so the other fields
        // play no part.
        const auto key = table.Record().Int(kRecId, id).Bytes();
        c->KeySize = static_cast<std::int32_t>(key.size());
        c->KeyBuffer = static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(c->KeySize));
        std::copy(key.begin(), key.end(), c->KeyBuffer);
        c->KeyFieldCount = 1;
        c->Operator = op;
        c->IndexID = 7;
        return c;
    }

    // Members are set up in the order they are declared, and both entry and index are given the
    // table. It therefore has to stay first; it is also the last to be destroyed.
    TestTable table;
    EntryCursor entry;
    TQUVIndexDef def;
    TQUVBTreeRecordIndex index{&table};
};

TEST_F(RecordIndex, CreatingFromTheTableOrEmpty) {
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < 1000; ++i) {
        TQUVRecordId rid;
        // 7919 shares no factor with 1000, so the products modulo 1000 run through each number
        // from 0 to 999 once, in scattered order: 0, 919, 838 and so on. The sorted list is thus
        // free of duplicates.
        const std::int32_t id = (i * 7919) % 1000;
        table.Records.InsertRecord(0, table.Record().Int(kRecId, id).Bytes().data(), rid);
        ids.push_back(id);
    }
    table.Records.Reads = 0;
    Create({{"Id"}}, false, true);
    EXPECT_EQ(table.Records.Reads, 1001);  // every record once in physical order, then the end
    EXPECT_NE(def.RootPageNo, -1);
    EXPECT_EQ(index.IndexDef->RootPageNo, def.RootPageNo);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(Order(), ids);

    TQUVBTreeRecordIndex empty(&table);
    TQUVIndexDef other;
    DefineIndex(other, 8, {{"Code"}});
    // The table holds 1000 records at this point, but the null cursor keeps them out. An empty
    // index still owns a root page, and that page is a leaf without entries.
    empty.CreateIndex(nullptr, other);
    TQUVKeyPath path;
    EXPECT_FALSE(empty.PathFirst(0, path));
    auto root = TQUVBTreePage::Load(table.Pages, *empty.KeyRef, 0, other.RootPageNo, TQUVBTreePageRole::Root);
    EXPECT_EQ(root->GetIsLeaf(), 1);
    EXPECT_EQ(root->GetEntryCount(), 0);
}

TEST_F(RecordIndex, EntriesFollowInsertsUpdatesAndDeletes) {
    // Code orders first and Id settles ties, so the three records (5, 1), (3, 2) and (5, 3) read
    // as Id 2, 1, 3.
    Create({{"Code"}, {"Id"}});
    const auto a = Add(table.Record().Int(kRecCode, 5).Int(kRecId, 1).Bytes());
    const auto b = Add(table.Record().Int(kRecCode, 3).Int(kRecId, 2).Bytes());
    Add(table.Record().Int(kRecCode, 5).Int(kRecId, 3).Bytes());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 1, 3}));

    // An update moves the entry: removed before the change, added after it.
    auto old = Slot(a);
    auto changed = table.Record().Int(kRecCode, 9).Int(kRecId, 1).Bytes();
    entry.Set(changed, a);
    // The key to remove comes from OldRecord and the one to add from the cursor's record. old is a
    // copy, because UpdateRecord overwrites the slot it was taken from and the former key would be
    // lost with it.
    entry.cursor.OldRecord = old.data();
    index.UpdateEntry(entry.cursor, true);
    table.Records.UpdateRecord(0, changed.data(), a);
    index.UpdateEntry(entry.cursor, false);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 3, 1}));
    // An update that leaves the key as it is touches nothing.
    entry.cursor.OldRecord = changed.data();
    // Just the first half of an update is made here. Had it taken the entry out although old and
    // new key agree, Id 1 would be missing from the order that follows.
    index.UpdateEntry(entry.cursor, true);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 3, 1}));

    entry.Set(Slot(b), b);
    index.DeleteEntry(entry.cursor);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(EngineErrorCode([&] { index.DeleteEntry(entry.cursor); }), 20027);
    entry.cursor.OldRecord = old.data();
    // The cursor still names record b, whose entry is gone, and the key in old is (5, 1). No entry
    // has that key with that reference, so the removal step fails with a code different from that
    // of a plain delete.
    EXPECT_EQ(EngineErrorCode([&] { index.UpdateEntry(entry.cursor, true); }), 20250);
    // The fixture's cursor outlives this function, while old is local to it, so the pointer is
    // cleared before it would dangle.
    entry.cursor.OldRecord = nullptr;
}

TEST_F(RecordIndex, ReadingInIndexOrderWithAndWithoutTheCachedPosition) {
    Create({{"Id"}});
    std::map<std::int32_t, TQUVRecordId> byId;
    for (const std::int32_t id : {30, 10, 20}) byId[id] = AddId(id);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.RecordSize()));

    struct Case {
        std::uint8_t mode;
        bool goFirst, goLast;
        std::int32_t from;  // Id of the request's record (0: none)
        std::uint8_t result;
        std::int32_t to;    // Id read (0: none)
        bool resultGoFirst, resultGoLast;
    };
    const Case cases[] = {
        {QUVNavigateNext, false, false, 10, QUVRecordFound, 20, false, false},
        {QUVNavigatePrior, false, false, 20, QUVRecordFound, 10, false, false},
        {QUVNavigateNext, false, false, 30, QUVRecordAfterLast, 0, false, true},
        {QUVNavigatePrior, false, false, 10, QUVRecordBeforeFirst, 0, true, false},
        {QUVNavigateNext, true, false, 0, QUVRecordFound, 10, false, false},
        {QUVNavigatePrior, false, true, 0, QUVRecordFound, 30, false, false},
        // Past an end there is nothing further that way.
        {QUVNavigatePrior, true, false, 0, QUVRecordBeforeFirst, 0, true, false},
        {QUVNavigateNext, false, true, 0, QUVRecordAfterLast, 0, false, true},
    };
    // Each case runs once with an empty cache and once with a cache standing on the starting
    // record; the outcome has to be the same. Cases without a starting record have no position to
    // cache and are simply repeated.
    for (const bool cached : {false, true}) {
        for (const auto& c : cases) {
            TQUVIndexPositionCache cache;
            if (cached && c.from) {
                // Take the position into the cache by reading the record first.
                TQUVNavigationRequest warm;
                warm.Mode = QUVNavigateNext;
                warm.GoFirst = true;
                warm.Buffer = buffer.data();
                // Reads forward until the wanted record is the one just read, for Id 30 three
                // reads. The test of GoFirst makes sure at least one read takes place, because
                // before it RecordId does not yet name a record that was read.
                while (warm.Result == QUVRecordFound && !(warm.RecordId == byId[c.from] && !warm.GoFirst)) {
                    index.GetRecord(0, warm, &cache, 4);
                    warm.GoFirst = false;
                }
                ASSERT_EQ(cache.RecordID, byId[c.from]);
            }
            TQUVNavigationRequest r;
            r.Mode = c.mode;
            r.GoFirst = c.goFirst;
            r.GoLast = c.goLast;
            r.Buffer = buffer.data();
            // Without a usable cached position the path is found again from the record, so the
            // request needs both its id and its bytes. The same buffer then receives the record
            // that the step reads.
            if (c.from) {
                r.RecordId = byId[c.from];
                const auto current = Slot(byId[c.from]);
                std::copy(current.begin(), current.end(), buffer.begin());
            }
            table.Records.Reads = 0;
            index.GetRecord(0, r, &cache, 4);
            EXPECT_EQ(r.Result, c.result) << int(c.mode) << " from " << c.from << " cached " << cached;
            // Running off an end sets the flag of that end, so the request stands beyond the last
            // or before the first record instead of on one. A step that finds a record leaves both
            // flags cleared.
            EXPECT_EQ(r.GoFirst, c.resultGoFirst);
            EXPECT_EQ(r.GoLast, c.resultGoLast);
            if (c.to) {
                EXPECT_EQ(r.RecordId, byId[c.to]);
                EXPECT_EQ(rtl::LoadI32(buffer.data(), table.Fields.FieldDefs.GetItem(kRecId).MemoryOffset), c.to);
                EXPECT_EQ(cache.RecordID, byId[c.to]);
                EXPECT_EQ(cache.IndexID, 7);
                EXPECT_EQ(cache.ChangeCounter, 4);
            }
        }
    }
    // A cached position of another change count is not trusted: the path is
    // found again from the record (here a record the index does not hold).
    TQUVIndexPositionCache stale;
    TQUVNavigationRequest r;
    r.Mode = QUVNavigateNext;
    r.GoFirst = true;
    r.Buffer = buffer.data();
    index.GetRecord(0, r, &stale, 4);
    r.GoFirst = false;
    // The buffer now holds a record with Id 99, which the index lacks. With the count still 4 the
    // cached place of Id 10 is used and the step reaches 20. With 5 the cache no longer matches,
    // the search goes by the record, and the result is missing.
    const auto absent = table.Record().Int(kRecId, 99).Bytes();
    std::copy(absent.begin(), absent.end(), buffer.begin());
    index.GetRecord(0, r, &stale, 4);
    EXPECT_EQ(r.Result, QUVRecordFound) << "the cache names the position";
    r.RecordId = stale.RecordID;
    std::copy(absent.begin(), absent.end(), buffer.begin());
    index.GetRecord(0, r, &stale, 5);
    EXPECT_EQ(r.Result, QUVRecordMissing);

    r.Mode = QUVNavigateCurrent;
    // Reading the current record is not a step in index order, and this mode is refused with its
    // own code.
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecord(0, r, nullptr, 0); }), 20053);
}

// A step from a record that is gone since it was read goes on from the
// place its entry had: by key, and among entries of the same key by record
// reference, so that records sharing the gone record's key are read in
// their turn. A new record that took the gone record's reference ("27" in
// the place of "25") stands at its own key's place.
TEST_F(RecordIndex, ReadingOnFromTheKeyOfAVanishedRecord) {
    Create({{"Id"}});
    struct TRow {
        const char* Name;
        std::int32_t Id;
        TQUVRecordId RecordId;
    };
    std::vector<TRow> rows = {{"10", 10, {}},  {"20a", 20, {}}, {"20b", 20, {}},
                              {"20c", 20, {}}, {"25", 25, {}},  {"30", 30, {}}};
    for (TRow& row : rows) row.RecordId = AddId(row.Id);
    // Returns a copy of the row, so the result stays good when rows grows later. The name has to
    // exist, because the search result is used without a check for the end.
    const auto row = [&](const std::string& name) {
        return *std::find_if(rows.begin(), rows.end(), [&](const TRow& r) { return r.Name == name; });
    };
    const auto vanish = [&](const std::string& name) {
        // Takes out the index entry and leaves the record in its slot. Key and reference together
        // pick the entry, so of the three entries with key 20 just the named one goes.
        entry.Set(table.Record().Int(kRecId, row(name).Id).Bytes(), row(name).RecordId);
        index.DeleteEntry(entry.cursor);
    };
    for (const char* name : {"20b", "25"}) vanish(name);
    // The index then holds 10, 20a, 20c, 27 and 30, and 27 carries the reference that 25 had. A
    // step on from 25 therefore has to go by the key: taking the entry with the same reference as
    // the starting place would skip 27 and read 30.
    rows.push_back({"27", 27, row("25").RecordId});
    entry.Set(table.Record().Int(kRecId, 27).Bytes(), row("27").RecordId);
    index.InsertEntry(entry.cursor);
    const struct {
        std::uint8_t Mode;
        const char* From;
        const char* Found;  // none: the end that way
    } cases[] = {
        {QUVNavigateNext, "20b", "20c"}, {QUVNavigatePrior, "20b", "20a"}, {QUVNavigateNext, "25", "27"},
        {QUVNavigatePrior, "25", "20c"}, {QUVNavigatePrior, "10", nullptr}, {QUVNavigateNext, "30", nullptr},
    };
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.RecordSize()));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Mode == QUVNavigateNext ? "after " : "before ") + c.From);
        // For the two end cases the outermost entry is removed just before the step. With 10 gone
        // the first entry is 20a, and going back from the place of 10 finds nothing. These cases
        // come last, so the earlier ones still have 10 and 30 in the index.
        if (c.Found == nullptr) vanish(c.From);
        const auto vanished = table.Record().Int(kRecId, row(c.From).Id).Bytes();
        std::copy(vanished.begin(), vanished.end(), buffer.begin());
        TQUVNavigationRequest r;
        r.Mode = c.Mode;
        r.RecordId = row(c.From).RecordId;
        r.Buffer = buffer.data();
        // The key comes from the bytes in the buffer, and the reference settles the place among
        // equal keys: 20b lies between 20a and 20c only by its record id.
        index.GetRecordByKey(0, r, nullptr, 0);
        if (c.Found == nullptr) {
            EXPECT_EQ(r.Result, c.Mode == QUVNavigateNext ? QUVRecordAfterLast : QUVRecordBeforeFirst);
            EXPECT_EQ(r.GoLast, c.Mode == QUVNavigateNext);
            EXPECT_EQ(r.GoFirst, c.Mode == QUVNavigatePrior);
            continue;
        }
        EXPECT_EQ(r.Result, QUVRecordFound);
        EXPECT_EQ(r.RecordId, row(c.Found).RecordId);
    }
}

// A leaf entry takes 5 key bytes and 6 bytes of record reference, 11 together, so a page of 18 +
// 199 * 11 = 2207 bytes is full at 199 entries. Tests that expect particular entry numbers depend
// on this arithmetic.
class RecordIndexSmallPages : public RecordIndex {
protected:
    // 199 five-byte-key entries a leaf: the 200th insert leaves two leaves of 100.
    RecordIndexSmallPages() : RecordIndex(18 + 199 * 11) {}
};

// The place of a gone entry is found through the tree's nodes and across
// its leaves: from every entry taken out in turn, the step either way
// reaches its neighbour, first and last entries of a leaf among them.
TEST_F(RecordIndexSmallPages, ReadingOnFromAVanishedRecordCrossesLeaves) {
    Create({{"Id"}});
    constexpr std::int32_t kCount = 450;
    std::vector<TQUVRecordId> ids;
    for (std::int32_t id = 1; id <= kCount; ++id) ids.push_back(AddId(id));
    TQUVKeyPath first;
    ASSERT_TRUE(index.PathFirst(0, first));
    ASSERT_GE(first.LevelCount, 2) << "a tree of several leaves";
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.RecordSize()));
    // The Id the step reads; 0 at the end that way.
    const auto step = [&](std::uint8_t mode, std::int32_t from) {
        // Ids were added from 1 upwards, so the reference of an id is at index id - 1. The
        // vanished entry is described by its old key and reference, and no position cache is
        // passed, so the place has to be searched for in the tree.
        const auto vanished = table.Record().Int(kRecId, from).Bytes();
        std::copy(vanished.begin(), vanished.end(), buffer.begin());
        TQUVNavigationRequest r;
        r.Mode = mode;
        r.RecordId = ids[static_cast<std::size_t>(from - 1)];
        r.Buffer = buffer.data();
        index.GetRecordByKey(0, r, nullptr, 0);
        return r.Result == QUVRecordFound ? IdAt(r.RecordId) : 0;
    };
    for (std::int32_t id = 1; id <= kCount; ++id) {
        entry.Set(table.Record().Int(kRecId, id).Bytes(), ids[static_cast<std::size_t>(id - 1)]);
        index.DeleteEntry(entry.cursor);
        // Taking out 1 gives 2 after it and 0, the end, before it; taking out 450 gives 0 after it
        // and 449 before it. In between the neighbours are id + 1 and id - 1, whichever leaf they
        // are in.
        ASSERT_EQ(id == kCount ? 0 : id + 1, step(QUVNavigateNext, id)) << id;
        ASSERT_EQ(id - 1, step(QUVNavigatePrior, id)) << id;
        // The cursor still holds the removed entry. It goes back in before the next one is taken
        // out, because it is the neighbour the next backward step expects.
        index.InsertEntry(entry.cursor);
    }
}

TEST_F(RecordIndexSmallPages, RecordNumbersCountLeafEntries) {
    Create({{"Id"}});
    std::vector<TQUVRecordId> ids;
    for (std::int32_t id = 1; id <= 200; ++id) ids.push_back(AddId(id));
    TQUVKeyPath path;
    // After the split the first leaf holds Ids 1 to 100 and the second 101 to 200. ids[102] is Id
    // 103, so it is at entry 2 of the second leaf, and its record number, counted from 1, is 100 +
    // 2 + 1 = 103.
    ASSERT_TRUE(index.FindRecordPath(0, ids[102], path, Slot(ids[102]).data()));
    ASSERT_EQ(path.LevelCount, 2);
    EXPECT_EQ(path.Levels[1].EntryNo, 2);  // the third entry of the second leaf
    EXPECT_EQ(index.GetRecNo(0, ids[102], Slot(ids[102]).data()), 103);
    // The key of Id 1 is in the index, but no entry with that key refers to slot 500. The answer
    // is therefore -1 and not record number 1.
    EXPECT_EQ(index.GetRecNo(0, SlotRecordManager::IdOf(500), Slot(ids[0]).data()), -1);

    TQUVRecordId rid;
    index.GetRecordIdByRecNo(0, rid, 200);
    EXPECT_EQ(rid, ids[199]);
    // Number 101 is the first entry of the second leaf, the point where counting has to pass from
    // one leaf to the next. The valid numbers run from 1 to 200; past the end and below 1 have
    // separate codes.
    index.GetRecordIdByRecNo(0, rid, 101);
    EXPECT_EQ(rid, ids[100]);
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecordIdByRecNo(0, rid, 201); }), 20075);
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecordIdByRecNo(0, rid, 0); }), QUVBTreeInvalidRecNoCode);
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecordIdByRecNo(0, rid, -5); }), QUVBTreeInvalidRecNoCode);

    // Sparse ordinals lead back to the same entry while the tree keeps its shape.
    EXPECT_EQ(index.GetFanOut(), (18 + 199 * 11) / (5 + 4));
    TQUVKeyPath back;
    // The fan-out is the whole-number quotient 2207 / 9 = 245. Packing a path into one ordinal and
    // unpacking it must use the same fan-out, or the entry numbers of the levels come out wrong.
    back.SetApproxPosition(path.GetApproxPosition(index.GetFanOut()), index.GetFanOut());
    index.GetRecordIdByPath(0, back, rid);
    EXPECT_EQ(rid, ids[102]);
    // The second leaf has 100 entries, so entry 150 lies outside it. The ordinal form allows such
    // numbers, which is why the path is checked against the page when it is used.
    back.Levels[1].EntryNo = 150;
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecordIdByPath(0, back, rid); }), QUVBTreeKeyPathLevelCode);
}

TEST_F(RecordIndex, EmptyIndexHasNoRecordNumbers) {
    Create({{"Id"}});
    TQUVRecordId rid;
    EXPECT_EQ(EngineErrorCode([&] { index.GetRecordIdByRecNo(0, rid, 1); }), 20074);
}

TEST_F(RecordIndex, UniqueKeysAndNulls) {
    Create({{"Code"}}, true);
    Add(table.Record().Null(kRecCode).Bytes());
    Add(table.Record().Int(kRecCode, 4).Bytes());
    // A Null counts as a key like any other in a unique index: once one is stored, a second is
    // reported as taken.
    EXPECT_FALSE(index.IsKeyAbsent(0, table.Record().Null(kRecCode).Bytes().data()));
    EXPECT_FALSE(index.IsKeyAbsent(0, table.Record().Int(kRecCode, 4).Bytes().data()));
    EXPECT_TRUE(index.IsKeyAbsent(0, table.Record().Int(kRecCode, 5).Bytes().data()));
    const auto four = table.Record().Int(kRecCode, 4).Int(kRecId, 1).Bytes();
    // When the key stays 4 across the update, the stored 4 does not stand in the way, even though
    // the rest of the record differs. In the next check the keys differ, 4 against Null, and as
    // both are already stored the answer is false.
    EXPECT_TRUE(index.IsKeyAbsentOnUpdate(0, four.data(), table.Record().Int(kRecCode, 4).Int(kRecId, 2).Bytes().data()));
    EXPECT_FALSE(index.IsKeyAbsentOnUpdate(0, four.data(), table.Record().Null(kRecCode).Bytes().data()));

    TQUVBTreeRecordIndex plain(&table);
    TQUVIndexDef other;
    DefineIndex(other, 9, {{"Code"}});
    // This index is filled from the table, so it does hold an entry for Code 4. Without uniqueness
    // the key is reported as absent all the same, and nothing hinders a duplicate.
    plain.CreateIndex(&entry.cursor, other);
    EXPECT_TRUE(plain.IsKeyAbsent(0, table.Record().Int(kRecCode, 4).Bytes().data()));
}

TEST_F(RecordIndex, UniqueTextKeysTellCharactersTheCollationIgnoresApart) {
    // A key is taken when it differs from the stored "ab\x01" by value; a
    // key that ignores case is taken only when it differs in more than case.
    const struct {
        const char* name;
        bool noCase;
        std::string key;
        bool absent;
    } cases[] = {
        {"the same key", false, "ab\x01", false},
        {"another control character", false, "ab\x02", true},
        {"without the control character", false, "ab", true},
        {"an unassigned code page byte", false, "ab\x81", true},
        {"case alone, case counting", false, "AB\x01", true},
        {"case alone, case ignored", true, "AB\x01", false},
        {"another control character, case ignored", true, "AB\x02", true},
    };
    for (const auto& c : cases) {
        TestTable local(kRecFields);
        EntryCursor cursor(local);
        TQUVBTreeRecordIndex unique(&local);
        TQUVIndexDef def;
        DefineIndex(def, 3, {{"Name", false, c.noCase}}, true);
        unique.CreateIndex(nullptr, def);
        // The stored key lies between "a" and "b", so there are entries on both sides of it. Table
        // and index are made anew for each case, because the handling of case belongs to the index
        // definition.
        for (std::int32_t id = 1; const char* stored : {"a", "ab\x01", "b"}) {
            const auto record = local.Record().Int(kRecId, id++).Text(kRecName, stored).Bytes();
            TQUVRecordId rid;
            local.Records.InsertRecord(0, record.data(), rid);
            cursor.Set(record, rid);
            unique.InsertEntry(cursor.cursor);
        }
        EXPECT_EQ(c.absent, unique.IsKeyAbsent(0, local.Record().Text(kRecName, c.key).Bytes().data())) << c.name;
    }
}

TEST_F(RecordIndex, RangeScansForwardBackwardAndResumed) {
    Create({{"Id"}});
    std::map<std::int32_t, TQUVRecordId> byId;
    // Id 10 is added twice, and the map keeps the reference of the later one. The scans have to
    // return both.
    for (const std::int32_t id : {25, 5, 10, 15, 19, 20, 10, 30}) byId[id] = AddId(id);
    auto scan = [&](const TQUVScanSearchCondition* start, const TQUVScanSearchCondition* end, bool forward,
                    std::optional<std::int32_t> resumeFrom = std::nullopt) {
        std::vector<std::int32_t> out;
        auto context = index.BeginScan();
        TQUVRecordId rid;
        std::vector<std::uint8_t> record;
        // A resumed scan starts from a reference and the record's bytes, not from a position in
        // the context, which is new here.
        if (resumeFrom) {
            rid = byId[*resumeFrom];
            record = Slot(rid);
        }
        // A fresh scan restarts at the start condition. After the first hit the flag has to go
        // down, since a restart on each call would return the same first record without end.
        bool restart = !resumeFrom;
        while (index.ScanNext(0, restart, context.get(), rid, record.empty() ? nullptr : record.data(), start, end,
                              forward)) {
            out.push_back(IdAt(rid));
            restart = false;
        }
        index.EndScan(context);
        return out;
    };
    auto atLeast10 = Condition(QUVConditionGreaterOrEqual, 10);
    auto below20 = Condition(QUVConditionLess, 20);
    EXPECT_EQ(scan(atLeast10.get(), below20.get(), true), (std::vector<std::int32_t>{10, 10, 15, 19}));
    // Start is the bound the scan begins at, not the lower one, so a backward scan takes the two
    // conditions swapped. Duplicates are returned in both directions.
    EXPECT_EQ(scan(below20.get(), atLeast10.get(), false), (std::vector<std::int32_t>{19, 15, 10, 10}));
    auto equal10 = Condition(QUVConditionEqual, 10);
    // An equality condition bounds the scan on both sides, so it needs no end condition.
    EXPECT_EQ(scan(equal10.get(), nullptr, true), (std::vector<std::int32_t>{10, 10}));
    EXPECT_EQ(scan(nullptr, nullptr, false), (std::vector<std::int32_t>{30, 25, 20, 19, 15, 10, 10, 5}));
    // Resumed from a record before the start, the scan lands on the start;
    // from a record inside the range, it goes on after it.
    EXPECT_EQ(scan(atLeast10.get(), below20.get(), true, 5), (std::vector<std::int32_t>{10, 10, 15, 19}));
    EXPECT_EQ(scan(atLeast10.get(), below20.get(), true, 15), (std::vector<std::int32_t>{19}));

    auto context = index.BeginScan();
    TQUVRecordId rid;
    ASSERT_TRUE(index.ScanNext(0, true, context.get(), rid, nullptr, atLeast10.get(), below20.get(), true));
    // The context was begun with two conditions and is now given none; even with restart set this
    // is refused. Calling without a context has a separate code.
    EXPECT_EQ(EngineErrorCode([&] { index.ScanNext(0, true, context.get(), rid, nullptr, nullptr, nullptr, true); }),
              20078);
    EXPECT_EQ(EngineErrorCode([&] { index.ScanNext(0, true, nullptr, rid, nullptr, nullptr, nullptr, true); }),
              20077);
}

TEST_F(RecordIndex, RangeEstimatesRoundHalvesToEvenWithinTheRecordCount) {
    Create({{"Id"}});
    AddId(1);
    AddId(2);
    auto low = Condition(QUVConditionGreaterOrEqual, 1);
    auto high = Condition(QUVConditionLessOrEqual, 2);
    // From entry 0 (position 0) to entry 1 (position 1/2) of the one leaf.
    for (const auto& [count, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {3, 2}, {5, 2}, {7, 4}}) {
        // The two positions are half a leaf apart, so the estimate is count / 2 with halves
        // rounded to the even number: 1 gives 0.5 and so 0, 3 gives 1.5 and so 2, 5 gives 2.5 and
        // so 2, 7 gives 3.5 and so 4.
        EXPECT_EQ(index.EstimateRangeCount(0, *high, low.get(), count), expected) << count;
    }
    auto inverted = Condition(QUVConditionGreaterOrEqual, 2);
    auto below = Condition(QUVConditionLessOrEqual, 1);
    // From 2 upwards and up to 1 at the same time leaves nothing, and the estimate is 0 rather
    // than a negative number.
    EXPECT_EQ(index.EstimateRangeCount(0, *inverted, below.get(), 1000), 0);
    auto none = Condition(QUVConditionGreater, 2);
    EXPECT_EQ(index.EstimateRangeCount(0, *none, nullptr, 1000), 0);
    EXPECT_EQ(index.CompareConditions(*low, *high), -1);
    EXPECT_EQ(index.CompareConditions(*high, *low), 1);
    // Conditions are ordered by their key values here: "equal to 1" and "at least 1" compare as
    // the same despite their different operators.
    EXPECT_EQ(index.CompareConditions(*Condition(QUVConditionEqual, 1), *low), 0);
}

// A bitmap kept as a set of path ordinals. It has to be given the fan-out of the index it is used
// with, and the positions hold just as long as the tree keeps its shape. The session argument is
// ignored.
class TestPathBitmap : public TQUVPathBitmap {
public:
    explicit TestPathBitmap(std::int32_t fanOut) : fanOut_(fanOut) {}
    bool IsRecordInBitmap(std::int32_t, const TQUVKeyPath& path) override {
        return positions.count(path.GetApproxPosition(fanOut_)) != 0;
    }
    void ExcludeRecordAtPath(std::int32_t, const TQUVKeyPath& path) override {
        positions.erase(path.GetApproxPosition(fanOut_));
    }
    std::set<std::int64_t> positions;

private:
    std::int32_t fanOut_;
};

TEST_F(RecordIndexSmallPages, DistinctBitmapKeepsTheFirstOfEveryRun) {
    Create({{"Code"}, {"Id"}});
    // Id / 40 gives codes 0 to 7, that is runs of 40 Ids and a last one from 280 to 299. Since Id
    // is the second column, index order is the same as Id order.
    for (std::int32_t id = 0; id < 300; ++id) Add(table.Record().Int(kRecCode, id / 40).Int(kRecId, id).Bytes());
    TestPathBitmap bitmap(index.GetFanOut());
    TQUVKeyPath path;
    // Every record but those of Id 0..4 passes the filter.
    std::int32_t n = 0;
    for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path), ++n)
        if (n >= 5) bitmap.positions.insert(path.GetApproxPosition(index.GetFanOut()));
    // Comparing one column makes records with the same Code one run. Ids 0 to 4 are not in the
    // bitmap, so the first run keeps 5, its first record that passed the filter. Afterwards the
    // index has to compare both columns again, or its searches would ignore Id.
    index.BuildDistinctBitmap(0, bitmap, 1);
    std::vector<std::int32_t> kept;
    n = 0;
    for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path))
        if (bitmap.IsRecordInBitmap(7, path)) {
            TQUVRecordId rid;
            index.GetRecordIdAt(0, path, rid);
            kept.push_back(IdAt(rid));
        }
    EXPECT_EQ(kept, (std::vector<std::int32_t>{5, 40, 80, 120, 160, 200, 240, 280}));
    EXPECT_EQ(index.KeyRef->CompareColumnCount, 2);
}

TEST_F(RecordIndex, RebuildKeepsTheRootAndDropFreesEveryPage) {
    for (std::int32_t id = 0; id < 300; ++id) {
        TQUVRecordId rid;
        table.Records.InsertRecord(0, table.Record().Int(kRecId, id).Bytes().data(), rid);
    }
    Create({{"Id"}}, false, true);
    const std::int32_t root = def.RootPageNo;
    // Page counts are taken after a commit each time, so that pages taken and freed by the step
    // before are settled in them.
    table.Pages.CommitSessionPages(0);
    const std::int32_t pages = table.Pages.PageCount;
    // The record is removed from the table without telling the index. The rebuild reads the table
    // again, so it is this step that drops the entry, leaving 299 with Id 1 in front.
    table.Records.DeleteRecord(0, SlotRecordManager::IdOf(0));
    index.RebuildIndex(entry.cursor);
    table.Pages.CommitSessionPages(0);
    EXPECT_EQ(index.IndexDef->RootPageNo, root);
    EXPECT_EQ(Order().size(), 299u);
    EXPECT_EQ(Order().front(), 1);
    EXPECT_LE(table.Pages.PageCount, pages);

    index.EmptyIndex(0);
    EXPECT_TRUE(Order().empty());
    // Dropping gives back the root as well, which emptying the index does not, and sets the root
    // page number to -1, the mark of an index without a tree.
    index.DropIndex(0);
    table.Pages.CommitSessionPages(0);
    EXPECT_EQ(table.Pages.PageCount, 0);
    EXPECT_EQ(index.IndexDef->RootPageNo, -1);
}

TEST_F(RecordIndex, TemporaryIndexesLiveInTheTemporaryStore) {
    DefineIndex(def, 7, {{"Id"}});
    // This has to be set before CreateIndex, because the root page is allocated there and the flag
    // decides in which store. The single entry fits in the root, so one page is in use.
    def.Temporary = 255;
    index.CreateIndex(nullptr, def);
    AddId(3);
    EXPECT_EQ(table.Pages.PageCount, 0);
    EXPECT_EQ(table.TempPages.PageCount, 1);
}

TEST_F(RecordIndex, OperationsWithoutATreeRaiseTheirCodes) {
    DefineIndex(def, 7, {{"Id"}});
    index.OpenIndex(def);  // RootPageNo -1
    TQUVKeyPath path;
    TQUVRecordId rid;
    TQUVNavigationRequest r;
    r.Mode = QUVNavigateNext;
    auto c = Condition(QUVConditionEqual, 1);
    const auto record = table.Record().Int(kRecId, 1).Bytes();
    entry.Set(record, rid);
    struct Case {
        std::function<void()> op;
        std::int32_t code;
    };
    // Each operation reports a missing tree with its own code. The index is not unique, yet
    // IsKeyAbsent raises an error here, so the tree is looked for before uniqueness matters. The
    // path calls fail because path was never filled and has no levels.
    const Case cases[] = {
        {[&] { index.DropIndex(0); }, 20119},
        {[&] { index.EmptyIndex(0); }, 20120},
        {[&] { index.PathFirst(0, path); }, 20121},
        {[&] { index.PathLast(0, path); }, 20122},
        {[&] { index.GetRecord(0, r, nullptr, 0); }, 20123},
        {[&] { index.FindRecordPath(0, rid, path, record.data()); }, 20124},
        {[&] { index.EstimateRangeCount(0, *c, nullptr, 10); }, 20125},
        {[&] { index.IsKeyAbsent(0, record.data()); }, 20126},
        {[&] { index.InsertEntry(entry.cursor); }, 20127},
        {[&] { index.GetRecordByKey(0, r, nullptr, 0); }, 20293},
        {[&] { index.PathNext(0, path); }, 20069},
        {[&] { index.PathPrior(0, path); }, 20069},
        {[&] { index.GetRecordIdAt(0, path, rid); }, 20068},
        {[&] { index.ComparePaths(nullptr, &path); }, 10384},
        {[&] { index.ComparePaths(&path, nullptr); }, 10385},
    };
    for (const auto& cs : cases) EXPECT_EQ(EngineErrorCode(cs.op), cs.code);

    TQUVBTreeRecordIndex unopened(&table);
    // This index was never given a definition, so it has no fields to build a key from, and the
    // code is the same 20044 as for a table without fields.
    EXPECT_EQ(EngineErrorCode([&] { unopened.DeleteEntry(entry.cursor); }), 20044);
}

} // namespace

namespace {

// Random inserts and deletes of texts that share their 4-byte prefixes: the
// tree keeps full-value order, read from the records, and stays sound.
TEST(RecordIndexPrefixKeys, RandomChangesKeepFullValueOrder) {
    // A key takes 1 + 4 + 2 = 7 bytes and an entry 13 with its reference, so a 128-byte page holds
    // (128 - 18) / 13 = 8 entries and splits come early.
    TestTable table({{"Id", adtInteger, 0}, {"Name", adtString, 29}}, 128);
    EntryCursor entry(table);
    TQUVIndexDef def;
    DefineIndex(def, 3, {{"Name", false, false, 4}});
    TQUVBTreeRecordIndex index(&table);
    index.CreateIndex(nullptr, def);
    ASSERT_EQ(index.KeyRef->KeySize, 7);

    // The seed is fixed, so a failing step number can be reproduced exactly.
    std::mt19937 gen(99);
    std::map<std::pair<std::string, std::int32_t>, TQUVRecordId> model;  // (name, slot) -> id
    // Names have 0 to 8 letters, a or b. Those of four letters or more fill the prefix, and with
    // 16 possible prefixes many share one, while shorter names are held whole in the key.
    auto randomName = [&] {
        std::string s;
        for (int n = static_cast<int>(gen() % 9); n > 0; --n) s += "ab"[gen() % 2];
        return s;
    };
    auto nameOf = [&](std::int32_t slot) {
        const auto& r = *table.Records.Slots[static_cast<std::size_t>(slot)];
        return std::string(reinterpret_cast<const char*>(r.data() + table.Fields.FieldDefs.GetItem(1).MemoryOffset));
    };
    for (int step = 0; step < 1500; ++step) {
        if (model.empty() || gen() % 100 < 60) {
            const auto record = TRecordBuilder(table.Fields.FieldDefs).Int(0, step).Text(1, randomName()).Bytes();
            TQUVRecordId id;
            // The record has to be stored before its entry goes in, because equal prefixes send
            // the comparison to the table for the full names.
            table.Records.InsertRecord(0, record.data(), id);
            entry.Set(record, id);
            index.InsertEntry(entry.cursor);
            model[{nameOf(SlotRecordManager::SlotOf(id)), SlotRecordManager::SlotOf(id)}] = id;
        } else {
            auto it = model.begin();
            std::advance(it, gen() % model.size());
            entry.Set(*table.Records.Slots[static_cast<std::size_t>(it->first.second)], it->second);
            // The entry goes before the record, for the search may have to read the record to tell
            // it from others with the same prefix. The other way round it could meet an empty
            // slot.
            index.DeleteEntry(entry.cursor);
            table.Records.DeleteRecord(0, it->second);
            model.erase(it);
        }
        TQUVKeyPath path;
        ASSERT_NO_THROW(TQUVBTreePage::Load(table.Pages, *index.KeyRef, 0, def.RootPageNo, TQUVBTreePageRole::Root)
                            ->CheckIntegrity(0, path))
            << "step " << step;
        // Soundness is checked after each step, while the full order is compared with the model at
        // every fiftieth. The model sorts by name and then slot, which matches the index: equal
        // names follow their record references.
        if (step % 50 == 0) {
            std::vector<TQUVRecordId> expected, actual;
            for (const auto& [k, id] : model) expected.push_back(id);
            for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path)) {
                TQUVRecordId id;
                index.GetRecordIdAt(0, path, id);
                actual.push_back(id);
            }
            ASSERT_EQ(actual, expected) << "step " << step;
        }
    }
}

} // namespace

namespace {

// Keys of one whole integer (or date) column, which the page searches compare
// as numbers in place: signed order, a Null before every value (0 and the
// lowest number included), equal keys in record order, a descending column
// reversed with its Nulls last; a search that compares no column finds every
// key equal. Small pages give the trees several levels.
TEST(RecordIndexIntegerKeys, OrderAsSignedNumbersWithNullsAndDirection) {
    enum { kKeyId, kKeyDay };
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    // Several of these go wrong if the stored bytes are compared in turn. 256 is 00 01 00 00 and 1
    // << 24 is 00 00 00 01, so byte order would put the larger number first; the sign of -1 and
    // the lowest number would be missed as well.
    std::vector<std::optional<std::int32_t>> values = {0,  std::nullopt, -1,  1,      lowest, highest,     -256,
                                                       256, 1 << 24,     7,   7,      0,      std::nullopt, lowest};
    std::mt19937 gen(11);
    for (std::int32_t i = 0; i < 300; ++i) values.push_back(static_cast<std::int32_t>(gen()));
    // The ascending columns, DATE included, are marked for comparison as numbers behind the flag
    // byte. The descending one is not, and has to reach its order through the general comparison.
    const struct {
        const char* field;
        bool descending;
        TQUVBTreeKeyRef::TQUVInt32Key kind;
    } cases[] = {
        {"Id", false, TQUVBTreeKeyRef::TQUVInt32Key::AfterNullFlag},
        {"Day", false, TQUVBTreeKeyRef::TQUVInt32Key::AfterNullFlag},
        {"Id", true, TQUVBTreeKeyRef::TQUVInt32Key::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.descending ? " descending" : ""));
        // Pages of 18 + 7 * 11 = 95 bytes hold seven entries. The 314 values need at least 45
        // leaves, more than one node above them can point to, so the tree has three levels or
        // more.
        TestTable table({{"Id", adtInteger, 0}, {"Day", adtDate, 0}}, 18 + 7 * 11);
        EntryCursor entry(table);
        TQUVIndexDef def;
        DefineIndex(def, 1, {{c.field, c.descending}});
        TQUVBTreeRecordIndex index(&table);
        index.CreateIndex(nullptr, def);
        ASSERT_EQ(index.KeyRef->Int32Key, c.kind);
        for (const auto& value : values) {
            TRecordBuilder record(table.Fields.FieldDefs);
            for (const std::int32_t field : {kKeyId, kKeyDay}) {
                if (value) record.Int(field, *value);
                else record.Null(field);
            }
            TQUVRecordId rid;
            table.Records.InsertRecord(0, record.Bytes().data(), rid);
            entry.Set(record.Bytes(), rid);
            index.InsertEntry(entry.cursor);
        }
        // Slots (the order the values were added in) as the index should read them.
        std::vector<std::int32_t> expected(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) expected[i] = static_cast<std::int32_t>(i);
        // The sort is stable, so equal values stay in the order they were added, which is the
        // order of their slots. A Null counts as lower than any value ascending and comes last
        // when descending; two Nulls compare as equal in both branches.
        std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
            const auto& x = values[static_cast<std::size_t>(a)];
            const auto& y = values[static_cast<std::size_t>(b)];
            if (c.descending) return x && (!y || *x > *y);
            return !x ? bool(y) : (y && *x < *y);
        });
        std::vector<std::int32_t> slots;
        TQUVKeyPath path;
        for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path)) {
            TQUVRecordId rid;
            index.GetRecordIdAt(0, path, rid);
            slots.push_back(SlotRecordManager::SlotOf(rid));
        }
        EXPECT_EQ(slots, expected);
        ASSERT_TRUE(index.PathFirst(0, path));
        EXPECT_GE(path.LevelCount, 3);

        // The first entry of a key, and of any key when no column is compared.
        TQUVScanSearchCondition condition;
        std::vector<std::uint8_t> key = TRecordBuilder(table.Fields.FieldDefs).Int(kKeyId, 0).Int(kKeyDay, 0).Bytes();
        condition.KeySize = static_cast<std::int32_t>(key.size());
        condition.KeyBuffer = static_cast<std::uint8_t*>(QUVMemoryManager.Allocate(condition.KeySize));
        std::copy(key.begin(), key.end(), condition.KeyBuffer);
        condition.Operator = QUVConditionEqual;
        condition.IndexID = 1;
        // With one column compared the key 0 is found in slot 0, ahead of the other 0 in slot 11.
        // With none each entry matches, so the first of the index is found: the Null in slot 1
        // ascending, the highest number in slot 5 descending.
        for (const std::int32_t columns : {1, 0}) {
            condition.KeyFieldCount = columns;
            TQUVRecordId rid;
            ASSERT_TRUE(index.FindFirstEntry(0, condition, rid, nullptr, nullptr, 0)) << columns;
            const std::int32_t slot = columns == 1 ? 0 : expected.front();
            EXPECT_EQ(SlotRecordManager::SlotOf(rid), slot) << columns;
            // Given a cache, the search leaves the entry's place there as a
            // read of it would: a step from it reads the entry after it.
            TQUVIndexPositionCache cache;
            TQUVRecordId cachedRid;
            ASSERT_TRUE(index.FindFirstEntry(0, condition, cachedRid, nullptr, &cache, 9)) << columns;
            EXPECT_EQ(cachedRid, rid);
            EXPECT_TRUE(cache.Holds(1, rid, 9, table.Records.CounterStamp)) << columns;
            TQUVRecordId atPlace;
            index.GetRecordIdAt(0, cache.KeyPath, atPlace);
            EXPECT_EQ(atPlace, rid) << columns;
            // The entry after the found one is taken from the expected order, so the found entry
            // must not be the last.
            const auto at = std::find(expected.begin(), expected.end(), slot);
            ASSERT_TRUE(at != expected.end() && at + 1 != expected.end());
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.RecordSize()));
            TQUVNavigationRequest next;
            next.Mode = QUVNavigateNext;
            next.RecordId = rid;
            next.Buffer = buffer.data();
            // The buffer was not filled with the current record, so the step goes on from the
            // place the search left in the cache. Change count and index id have to match those
            // the search stored.
            index.GetRecord(0, next, &cache, 9);
            ASSERT_EQ(next.Result, QUVRecordFound) << columns;
            EXPECT_EQ(SlotRecordManager::SlotOf(next.RecordId), *(at + 1)) << columns;
            EXPECT_TRUE(cache.Holds(1, next.RecordId, 9, table.Records.CounterStamp)) << columns;
        }
    }
}

// Entries go in from the leaf the last insert ended at where they belong
// there: two trees share one small-page store (pages one frees become the
// other's after a commit), keys come in ascending, descending and random
// order, deletes merge leaves, commits and rollbacks come in between. Both
// trees stay sound, in order and complete, and the unique one tells taken
// keys from free ones.
TEST(RecordIndexLastLeaf, InsertsFromTheLastLeafKeepTheTreesSound) {
    enum { kKeyId, kKeyCode };
    for (const char* order : {"ascending", "descending", "random"}) {
        SCOPED_TRACE(order);
        // An entry takes 5 + 6 = 11 bytes, so a 128-byte page holds ten, and leaves split and
        // merge often within 600 steps.
        TestTable table({{"Id", adtInteger, 0}, {"Code", adtInteger, 0}}, 128);
        EntryCursor entry(table);
        TQUVIndexDef byIdDef, byCodeDef;
        DefineIndex(byIdDef, 1, {{"Id"}}, true);
        DefineIndex(byCodeDef, 2, {{"Code"}});
        TQUVBTreeRecordIndex byId(&table), byCode(&table);
        byId.CreateIndex(nullptr, byIdDef);
        byCode.CreateIndex(nullptr, byCodeDef);
        // Both empty trees are committed before the first step. A rollback can then go back no
        // further than the two roots, which matches the empty committed map.
        table.Pages.CommitSessionPages(QUVDirectSessionId);

        std::mt19937 gen(7);
        std::map<std::int32_t, TQUVRecordId> live, committed;  // id -> record
        const auto recordOf = [&](std::int32_t id) {
            // Id modulo 5 leaves five different codes, so the second tree consists of long runs of
            // equal keys, told apart by record reference.
            return TRecordBuilder(table.Fields.FieldDefs).Int(kKeyId, id).Int(kKeyCode, id % 5).Bytes();
        };
        const auto idsInOrder = [&](TQUVBTreeRecordIndex& index) {
            std::vector<std::int32_t> ids;
            TQUVKeyPath path;
            for (bool more = index.PathFirst(0, path); more; more = index.PathNext(0, path)) {
                TQUVRecordId rid;
                index.GetRecordIdAt(0, path, rid);
                ids.push_back(rtl::LoadI32(table.Records.Slots[static_cast<std::size_t>(SlotRecordManager::SlotOf(rid))]->data(),
                                           table.Fields.FieldDefs.GetItem(kKeyId).MemoryOffset));
            }
            return ids;
        };
        std::int32_t next = 0;
        for (std::int32_t step = 0; step < 600; ++step) {
            // Out of 100 draws about 70 insert, 18 delete, 7 commit and 5 roll back. While nothing
            // is live, a draw meant for a delete falls through to the commit.
            const std::uint32_t action = gen() % 100;
            if (action < 70) {
                // next grows by 1 to 3 at each insert and is not set back by a rollback, so
                // ascending and descending Ids never repeat. Random Ids lie between 0 and 2999 and
                // do repeat, which gives the uniqueness check its taken keys.
                const std::int32_t id = order[0] == 'a' ? next : order[0] == 'd' ? 100000 - next : std::int32_t(gen() % 3000);
                next += 1 + std::int32_t(gen() % 3);
                const auto record = recordOf(id);
                ASSERT_EQ(byId.IsKeyAbsent(0, record.data()), !live.count(id)) << "step " << step << " id " << id;
                if (live.count(id)) continue;
                TQUVRecordId rid;
                table.Records.InsertRecord(0, record.data(), rid);
                entry.Set(record, rid);
                byId.InsertEntry(entry.cursor);
                byCode.InsertEntry(entry.cursor);
                live[id] = rid;
            } else if (action < 88 && !live.empty()) {
                auto it = live.begin();
                std::advance(it, gen() % live.size());
                // The record is rebuilt from its Id and stays in the table. A rollback brings
                // index entries back but does not touch the records, so the slots they refer to
                // must still be filled.
                entry.Set(recordOf(it->first), it->second);
                byId.DeleteEntry(entry.cursor);
                byCode.DeleteEntry(entry.cursor);
                live.erase(it);
            } else if (action < 95) {
                table.Pages.CommitSessionPages(0);
                committed = live;
            } else {
                table.Pages.DiscardSessionPages(0);
                // Going back to the committed pages undoes the inserts and deletes in both trees,
                // so the model returns to its copy from the last commit. A leaf remembered from an
                // undone insert may no longer be there, and the next insert must cope with that.
                live = committed;
            }
            if (step % 3 != 0) continue;
            for (TQUVBTreeRecordIndex* index : {&byId, &byCode}) {
                TQUVKeyPath path;
                ASSERT_NO_THROW(TQUVBTreePage::Load(table.Pages, *index->KeyRef, 0, index->IndexDef->RootPageNo,
                                                    TQUVBTreePageRole::Root)
                                    ->CheckIntegrity(0, path))
                    << "step " << step;
            }
            // Soundness is checked at every third step, the complete order at every twenty-first
            // and at 597, the last multiple of 3 below 600, so the final state is compared too.
            if (step % 21 != 0 && step != 597) continue;
            std::vector<std::int32_t> ids, byCodeIds;
            for (const auto& [id, rid] : live) ids.push_back(id);
            ASSERT_EQ(idsInOrder(byId), ids) << "step " << step;
            // Equal codes follow their records' order, which is the order they were added in.
            std::vector<std::pair<std::int32_t, std::int32_t>> byCodeOrder;
            for (const auto& [id, rid] : live) byCodeOrder.emplace_back(id % 5, SlotRecordManager::SlotOf(rid));
            std::sort(byCodeOrder.begin(), byCodeOrder.end());
            for (const auto& [code, slot] : byCodeOrder)
                byCodeIds.push_back(rtl::LoadI32(table.Records.Slots[static_cast<std::size_t>(slot)]->data(),
                                                 table.Fields.FieldDefs.GetItem(kKeyId).MemoryOffset));
            ASSERT_EQ(idsInOrder(byCode), byCodeIds) << "step " << step;
        }
    }
}

} // namespace
