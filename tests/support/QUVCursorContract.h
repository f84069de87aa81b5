// What the storage engine relies on in every cursor implementation: a typed
// test suite to instantiate for each one.
//
// A harness type H provides
//   std::unique_ptr<TQUVCursor> H::Open(const std::string& tableName, const TQUVFieldDefs& fields,
//                                       const TQUVIndexDefs& indexes,
//                                       const std::vector<std::vector<std::uint8_t>>& records);
// which creates a table of those fields and indexes holding the records
// (memory layout, in physical order) in a database of any kind (disk,
// in-memory or temporary), and returns a cursor on it with its session set, the
// table open, its field definitions built, positioned before the first
// record and with a current record buffer that it frees with the cursor.
// Filters are written "field op constant".
//
//   using Harnesses = ::testing::Types<H>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, QUVCursorContract, Harnesses);
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LittleEndian.h"
#include "QUVCursor.h"
#include "QUVMemory.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"

// Runs the same expectations against whichever cursor a harness builds. The constructor defines
// the three fields, a test packs rows with Record and passes them to Open, and the harness turns
// both into a table and a cursor. The tests then drive that cursor through its result codes,
// position flags and raw record bytes, with ReadAll reducing a scan to a list of Ids. Open has to
// come before Int, ReadAll or any use of the cursor, which is null until then. Position carries
// over from one check to the next, so the order of statements inside a test matters.
template <typename Harness>
class QUVCursorContract : public ::testing::Test {
protected:
    // Id INTEGER, Name CHAR(8) with default 'none', Score INTEGER with default 7.
    QUVCursorContract() {
        const std::tuple<const char*, QUVAdvancedDataType, std::int32_t> columns[] = {
            {"Id", adtInteger, 0}, {"Name", adtChar, 8}, {"Score", adtInteger, 0}};
        for (const auto& [name, type, size] : columns) {
            TQUVFieldDef& f = fields.AddFieldDef();
            f.Name = name;
            f.SetDataType(type, size);
        }
        fields.GetItem(1).DefaultValue->SetAsString("none");
        fields.GetItem(2).DefaultValue->SetAsInteger(7);
        // Has to follow the type settings, since field sizes determine the offsets. Record and the
        // harness both work from these offsets.
        fields.CalculateFieldOffsets();
    }

    // Builds a row in memory layout. The zero fill leaves the leading null-flag byte clear, so all
    // three fields count as present, and it also supplies the terminator after the name. A name
    // may have at most 8 characters, because CHAR(8) occupies 9 bytes here.
    std::vector<std::uint8_t> Record(std::int32_t id, const std::string& name, std::int32_t score) const {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(fields.GetMemoryRecordSize()), 0);
        rtl::StoreI32(r.data(), static_cast<std::size_t>(fields.GetItem(0).MemoryOffset), id);
        std::memcpy(r.data() + fields.GetItem(1).MemoryOffset, name.c_str(), name.size());
        rtl::StoreI32(r.data(), static_cast<std::size_t>(fields.GetItem(2).MemoryOffset), score);
        return r;
    }

    void Open(const std::vector<std::vector<std::uint8_t>>& records) {
        TQUVIndexDefs indexes;
        TQUVIndexDef& byId = indexes.AddIndexDef();
        byId.Name = "ById";
        byId.Unique = true;
        // The three lists run in parallel, one entry per index column; an empty string leaves that
        // setting unspecified.
        byId.SetColumnsFromLists({"Id"}, {""}, {""});
        cursor = harness.Open("Contract", fields, indexes, records);
    }

    // Reads through the cursor's own field offsets, not the fixture's, so it also depends on the
    // definitions the cursor built.
    std::int32_t Int(std::int32_t field) const {
        return rtl::LoadI32(cursor->CurrentRecord, static_cast<std::size_t>(cursor->FieldDefs.GetItem(field).MemoryOffset));
    }
    // The Id of every record that reading in `mode` from the current position delivers.
    std::vector<std::int32_t> ReadAll(std::uint8_t mode) {
        // Mode 1 reads forward and 2 backward. Mode 0 must not be passed: it returns 0 for the
        // same record again and again, so the loop would not end. Any nonzero code stops the scan,
        // not just the end of the table.
        std::vector<std::int32_t> ids;
        while (cursor->GetRecord(mode) == 0) ids.push_back(Int(0));
        return ids;
    }

    Harness harness;
    TQUVFieldDefs fields;
    // Declared last so that it is destroyed first, while the harness and the field definitions it
    // was opened with still exist.
    std::unique_ptr<TQUVCursor> cursor;
};

TYPED_TEST_SUITE_P(QUVCursorContract);

TYPED_TEST_P(QUVCursorContract, OpenedCursorHasItsDefinitionsAndRecordGeometry) {
    this->Open({});
    TQUVCursor& c = *this->cursor;
    EXPECT_TRUE(c.Bof);
    EXPECT_FALSE(c.Eof);
    // -1 means that no index is current, so reading follows physical order.
    EXPECT_EQ(-1, c.IndexId);
    const std::int32_t size = this->fields.GetMemoryRecordSize();  // 1 + 4 + 9 + 4
    EXPECT_EQ(size, c.RecordSize);
    EXPECT_EQ(size, c.RecordEnd);
    EXPECT_EQ(1, c.DataOffset);
    // With the 18-byte record of these fields, the key buffer is 24 bytes and the three sizes
    // below are 25.
    EXPECT_EQ(size + 6, c.KeyBufferSize);
    EXPECT_EQ(size + 7, c.RecordBufferSize);
    EXPECT_EQ(size + 7, c.CompareSize);
    EXPECT_EQ(size + 7, c.CalcFieldsOffset);
    ASSERT_EQ(3, c.FieldDefs.GetCount());
    ASSERT_EQ(3, c.VisibleFieldDefs.GetCount());
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(this->fields.GetItem(i).Name, c.FieldDefs.GetItem(i).Name);
        EXPECT_EQ(this->fields.GetItem(i).MemoryOffset, c.FieldDefs.GetItem(i).MemoryOffset);
        EXPECT_EQ(this->fields.GetItem(i).Name, c.VisibleFieldDefs.GetItem(i).Name);
        EXPECT_EQ(i, c.VisibleFieldDefs.GetItem(i).FieldNo);
    }
    // The index was created as ById, so this lookup has to ignore case.
    ASSERT_NE(nullptr, c.GetIndexDefs().FindByName("BYID"));
    EXPECT_TRUE(c.LockTable(1, QUVLockOneTry));
    EXPECT_TRUE(c.UnlockTable(1, false));
}

TYPED_TEST_P(QUVCursorContract, ReadsNextAndPriorWithResultCodes) {
    this->Open({this->Record(10, "a", 1), this->Record(20, "b", 2), this->Record(30, "c", 3)});
    TQUVCursor& c = *this->cursor;
    EXPECT_EQ(3u, static_cast<std::size_t>(c.GetRecordCount()));
    EXPECT_EQ(3, c.GetRecord(0));  // before the first record there is no current one
    ASSERT_EQ(0, c.GetRecord(1));
    EXPECT_FALSE(c.Bof);
    EXPECT_FALSE(c.Eof);
    EXPECT_EQ(10, this->Int(0));
    // Compares the whole record, null-flag byte included, not just the field values.
    EXPECT_EQ(0, std::memcmp(c.CurrentRecord, this->Record(10, "a", 1).data(), static_cast<std::size_t>(c.RecordSize)));
    const TQUVRecordId first = c.RecordId;
    ASSERT_EQ(0, c.GetRecord(1));
    EXPECT_NE(first, c.RecordId);
    EXPECT_EQ(0, c.GetRecord(0));  // the current record again
    EXPECT_EQ(20, this->Int(0));
    EXPECT_EQ((std::vector<std::int32_t>{30}), this->ReadAll(1));
    EXPECT_EQ(2, c.GetRecord(1));  // after the last
    // Running off the end leaves the cursor on record 30, so the prior record is 20. After
    // SetToEnd below, the first prior read delivers 30 itself.
    ASSERT_EQ(0, c.GetRecord(2));
    EXPECT_EQ(20, this->Int(0));
    EXPECT_EQ((std::vector<std::int32_t>{10}), this->ReadAll(2));
    EXPECT_EQ(1, c.GetRecord(2));  // before the first
    // The failed read before the first record keeps the RecordId of the record last delivered.
    EXPECT_EQ(first, c.RecordId);

    c.SetToEnd();
    EXPECT_FALSE(c.Bof);
    EXPECT_TRUE(c.Eof);
    EXPECT_EQ((std::vector<std::int32_t>{30, 20, 10}), this->ReadAll(2));
    c.SetToBegin();
    EXPECT_TRUE(c.Bof);
    EXPECT_FALSE(c.Eof);
    EXPECT_EQ((std::vector<std::int32_t>{10, 20, 30}), this->ReadAll(1));
}

TYPED_TEST_P(QUVCursorContract, EmptyTableAnswersAfterTheLastForEveryMode) {
    this->Open({});
    TQUVCursor& c = *this->cursor;
    // An empty table answers 2 even where a filled one would give 3 (no current record) or 1
    // (before the first).
    for (std::uint8_t mode : {0, 1, 2}) EXPECT_EQ(2, c.GetRecord(mode)) << int(mode);
    c.SetToEnd();
    for (std::uint8_t mode : {0, 1, 2}) EXPECT_EQ(2, c.GetRecord(mode)) << int(mode);
    EXPECT_EQ(0, c.GetRecordCount());
}

TYPED_TEST_P(QUVCursorContract, InitRecordMakesEveryFieldNullAndAppliesDefaults) {
    this->Open({});
    TQUVCursor& c = *this->cursor;
    // The 0x5A fill distinguishes bytes InitRecord cleared from bytes it never touched.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordBufferSize), 0x5A);
    c.InitRecord(record.data(), false);
    // A set bit means null. All eight bits are set, although only three belong to fields.
    EXPECT_EQ(0xFF, record[0]);
    for (std::int32_t i = 1; i < c.RecordSize; ++i) EXPECT_EQ(0, record[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(0x5A, record[static_cast<std::size_t>(c.RecordSize)]);  // nothing behind the record

    c.InitRecord(record.data(), true);
    // Id has no default, so it stays null while the other two fields lose their null bits.
    EXPECT_TRUE(QUVGetNullBit(0, record.data()));
    EXPECT_FALSE(QUVGetNullBit(1, record.data()));
    EXPECT_FALSE(QUVGetNullBit(2, record.data()));
    EXPECT_STREQ("none", reinterpret_cast<const char*>(record.data() + c.FieldDefs.GetItem(1).MemoryOffset));
    EXPECT_EQ(7, rtl::LoadI32(record.data(), static_cast<std::size_t>(c.FieldDefs.GetItem(2).MemoryOffset)));

    c.TemporaryTable = true;  // a temporary table takes no defaults
    c.InitRecord(record.data(), true);
    EXPECT_EQ(0xFF, record[0]);
    EXPECT_EQ(0, rtl::LoadI32(record.data(), static_cast<std::size_t>(c.FieldDefs.GetItem(2).MemoryOffset)));
}

TYPED_TEST_P(QUVCursorContract, FreeRecordBufferReleasesAndClears) {
    this->Open({});
    // Taken after Open, so the cursor's own buffers are in both readings and only the new buffer
    // makes a difference.
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    std::uint8_t* buffer = this->cursor->AllocRecordBuffer();
    EXPECT_GT(QUVMemoryManager.AllocatedSize(), before);
    this->cursor->FreeRecordBuffer(buffer);
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());
}

TYPED_TEST_P(QUVCursorContract, SortOrderMakesAnIndexCurrentAndReadsInItsOrder) {
    this->Open({this->Record(1, "b", 30), this->Record(2, "c", 10), this->Record(3, "a", 20)});
    TQUVCursor& c = *this->cursor;
    // Open created an index on Id only, so the cursor has to provide one on Score itself and list
    // it among its index definitions.
    c.SetSortOrder({"Score"}, {""}, {""});
    EXPECT_EQ(1, c.SortFieldCount);
    ASSERT_NE(-1, c.IndexId);
    const TQUVIndexDef* index = c.GetIndexDefs().FindByName(c.IndexName);
    ASSERT_NE(nullptr, index);
    EXPECT_EQ(c.IndexId, index->ObjectId);
    EXPECT_EQ("Score", index->GetColumn(0).FieldName);
    c.SetToBegin();
    // Scores 10, 20 and 30 belong to Ids 2, 3 and 1.
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 1}), this->ReadAll(1));

    c.SetSortOrder({"Name"}, {"DESC"}, {""});
    c.SetToBegin();
    EXPECT_EQ((std::vector<std::int32_t>{2, 1, 3}), this->ReadAll(1));
}

TYPED_TEST_P(QUVCursorContract, FilterTextRestrictsTheRecordsUntilCleared) {
    this->Open({this->Record(1, "a", 3), this->Record(2, "b", 8), this->Record(3, "c", 9)});
    TQUVCursor& c = *this->cursor;
    c.SetFilter("Score > 5", false, false);
    EXPECT_NE(nullptr, c.FilterExpression);
    EXPECT_TRUE(c.IsFiltered());
    // The count covers only records that pass the filter: scores 8 and 9, but not 3.
    EXPECT_EQ(2, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), this->ReadAll(1));
    c.ClearFilter();
    EXPECT_EQ(nullptr, c.FilterExpression);
    EXPECT_EQ(3, c.GetRecordCount());
    // The filtered scan ran to the end, so the full scan needs a fresh start.
    c.SetToBegin();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), this->ReadAll(1));
}

TYPED_TEST_P(QUVCursorContract, CloseTableFreesWhatOpeningBuilt) {
    this->Open({this->Record(1, "a", 3)});
    TQUVCursor& c = *this->cursor;
    // Gives CloseTable a filter expression to release, so the null check below proves something.
    c.SetFilter("Score > 5", false, false);
    c.CloseTable();
    EXPECT_EQ(0, c.FieldDefs.GetCount());
    EXPECT_EQ(0, c.VisibleFieldDefs.GetCount());
    EXPECT_EQ(0, c.IndexDefs.GetCount());
    EXPECT_EQ(nullptr, c.FilterExpression);
    EXPECT_EQ(nullptr, c.FilterBitmap);
    EXPECT_TRUE(c.BlobStreams.empty());
}

// A test added above must be listed here too; googletest reports one that is defined but not
// registered.
REGISTER_TYPED_TEST_SUITE_P(QUVCursorContract, OpenedCursorHasItsDefinitionsAndRecordGeometry,
                            ReadsNextAndPriorWithResultCodes, EmptyTableAnswersAfterTheLastForEveryMode,
                            InitRecordMakesEveryFieldNullAndAppliesDefaults, FreeRecordBufferReleasesAndClears,
                            SortOrderMakesAnIndexCurrentAndReadsInItsOrder,
                            FilterTextRestrictsTheRecordsUntilCleared, CloseTableFreesWhatOpeningBuilt);
