// A fixture for the table data's tests: one database of the test store with
// a connected session, and tables of INTEGER fields made from short
// descriptions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "LittleEndian.h"
#include "QUVTableDataStore.h"
#include "QUVTypesRoutines.h"

using TValues = std::vector<std::optional<std::int32_t>>;

// Describes one index for Create. Only the name and the columns need to be given; the flags
// default to a plain ascending index.
struct TIndexShape {
    std::string Name;
    std::vector<std::string> Columns;
    bool Unique = false;
    bool Primary = false;
    bool Descending = false;  // every column
};

// Owns the cursors it hands out. The tests hold references, which stay valid when more cursors are
// opened, because the vector stores pointers and not the cursors themselves.
class TTableFixture : public ::testing::Test {
protected:
    TTableFixture() { Database.AddSession(Session); }

    // Table `name` with INTEGER fields `fields` and the indexes; returns a cursor on it.
    TTableCursor& Create(const std::vector<std::string>& fields, const std::vector<TIndexShape>& indexes = {},
                         const TQUVConstraintDefs& constraints = TQUVConstraintDefs(), const std::string& name = "T") {
        TQUVFieldDefs fieldDefs;
        for (const std::string& field : fields) {
            TQUVFieldDef& f = fieldDefs.AddFieldDef();
            f.Name = field;
            f.SetDataType(adtInteger, 0);
        }
        // Has to come after the last field was added. ExpectedOrder reads values at the resulting
        // memory offsets.
        fieldDefs.CalculateFieldOffsets();
        TQUVIndexDefs indexDefs;
        for (const TIndexShape& shape : indexes) {
            TQUVIndexDef& i = indexDefs.AddIndexDef();
            i.Name = shape.Name;
            i.Unique = shape.Unique;
            i.Primary = shape.Primary;
            // The lists given to SetColumnsFromLists run parallel to the columns, so each has one
            // entry per column.
            const std::vector<std::string> none(shape.Columns.size());
            const std::vector<std::string> orders(shape.Columns.size(), shape.Descending ? "DESC" : "");
            i.SetColumnsFromLists(shape.Columns, orders, none);
        }
        TTableCursor& cursor = NewCursor(name);
        cursor.CreateTable(fieldDefs, indexDefs, constraints);
        return cursor;
    }

    // Another cursor on an open table.
    TTableCursor& Open(const std::string& name = "T") {
        TTableCursor& cursor = NewCursor(name);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        return cursor;
    }

    // The cast is unchecked and holds only for cursors on tables of the test store, such as those
    // made by this fixture.
    TSlotTableData& Table(TTableCursor& cursor) { return static_cast<TSlotTableData&>(*cursor.Table); }

    // Inserts a record of these values (Null where none).
    void Insert(TTableCursor& cursor, const TValues& values) {
        // The buffer is reset first, so fields beyond the end of `values` keep what InitRecord
        // gave them and nothing from the record read before.
        cursor.InitRecord(cursor.CurrentRecord, false);
        for (std::size_t i = 0; i < values.size(); ++i) cursor.SetInt(static_cast<std::int32_t>(i), values[i]);
        cursor.PostRecord(true);
    }

    // Field `field` of every record the cursor delivers from one end, in its order.
    std::vector<std::int32_t> Read(TTableCursor& cursor, std::int32_t field = 0, bool backward = false) {
        // A Null is returned as -1 and cannot be told from a stored -1. Reading ends at the first
        // result other than a found record, and the cursor stays at that end.
        std::vector<std::int32_t> values;
        if (backward)
            cursor.SetToEnd();
        else
            cursor.SetToBegin();
        while (cursor.GetRecord(backward ? QUVNavigatePrior : QUVNavigateNext) == QUVRecordFound)
            values.push_back(cursor.Int(field).value_or(-1));
        return values;
    }

    // The slots of the records in the order of index `indexName`.
    std::vector<std::int32_t> IndexOrder(TTableCursor& cursor, const std::string& indexName) {
        // A cursor of its own does the reading, so the position, index and filter of the caller's
        // cursor are untouched.
        TTableCursor& reader = Open(cursor.TableName);
        reader.SetIndexName(indexName);
        std::vector<std::int32_t> slots;
        reader.SetToBegin();
        while (reader.GetRecord(QUVNavigateNext) == QUVRecordFound) slots.push_back(reader.RecordId.PageNo);
        CloseCursor(reader);
        return slots;
    }

    // The slots of the live records sorted by the fields, then by slot.
    std::vector<std::int32_t> ExpectedOrder(TTableCursor& cursor, const std::vector<std::int32_t>& fields) {
        const TSlotRecordManager& records = Table(cursor).Records();
        // Pairs compare by key first and by slot second, which gives the order of equal keys. An
        // empty optional is less than any value, so Nulls come first. The result is ascending and
        // does not fit a descending index.
        std::vector<std::pair<std::vector<std::optional<std::int32_t>>, std::int32_t>> keys;
        for (std::int32_t slot = 0; slot < static_cast<std::int32_t>(records.Slots.size()); ++slot) {
            // Slots of deleted records remain in the vector and have to be passed over.
            if (!records.Live(slot)) continue;
            const std::uint8_t* record = records.Slots[static_cast<std::size_t>(slot)]->data();
            std::vector<std::optional<std::int32_t>> key;
            for (std::int32_t f : fields)
                key.push_back(QUVGetNullBit(f, record)
                                  ? std::nullopt
                                  : std::optional<std::int32_t>(rtl::LoadI32(
                                        record, static_cast<std::size_t>(cursor.FieldDefs.GetItem(f).MemoryOffset))));
            keys.emplace_back(key, slot);
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::int32_t> slots;
        for (const auto& k : keys) slots.push_back(k.second);
        return slots;
    }

    // Closes the table and then destroys the cursor, so the caller's reference is dead afterwards.
    void CloseCursor(TTableCursor& cursor) {
        cursor.CloseTable();
        cursors_.erase(std::remove_if(cursors_.begin(), cursors_.end(), [&](const auto& c) { return c.get() == &cursor; }),
                       cursors_.end());
    }

    // Members are destroyed in reverse order: the cursors, declared last, go before the database
    // and the session they were constructed with.
    TTestServices Services;
    TTestSession Session;
    TTestDatabaseData Database;

private:
    TTableCursor& NewCursor(const std::string& name) {
        cursors_.push_back(std::make_unique<TTableCursor>(Database, Session, name));
        return *cursors_.back();
    }

    std::vector<std::unique_ptr<TTableCursor>> cursors_;
};
