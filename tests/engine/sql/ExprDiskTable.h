// A fixture with one disk table in a database of its own, read through the
// storage layer's test cursor as the engine's cursor reads it, for tests
// that run expressions against real records and indexes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "QUVExpressions.h"
#include "TableDefinitions.h"
#include "TempDir.h"

class TExprDiskTable : public ::testing::Test {
protected:
    explicit TExprDiskTable(const std::string& tableName) : Cursor(session_, tableName) {
        data_.DatabaseFileName = dir_.Path("table.quv");
        data_.CreateDatabase();
        session_.SetConnected(true);
    }

    // Creates the table and opens the cursor on it.
    void CreateTable(TQUVFieldDefs& fields, const TQUVIndexDefs& indexes) {
        fields.CalculateFieldOffsets();
        TQUVDiskTestCursor(session_, Cursor.TableName).CreateTable(fields, indexes, TQUVConstraintDefs());
        Cursor.OpenTable(nullptr, nullptr, nullptr);
    }

    // Field 0 (INTEGER) of every record the cursor reads with the expression
    // as its filter.
    std::vector<std::int32_t> Ids(TQUVSQLExpression& filter) {
        Cursor.SetFilterExpression(&filter, nullptr, nullptr);
        Cursor.InvalidateFilterBitmap();
        std::vector<std::int32_t> ids;
        Cursor.SetToBegin();
        while (Cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) ids.push_back(*Cursor.Int(0));
        Cursor.SetFilterExpression(nullptr, nullptr, nullptr);
        Cursor.InvalidateFilterBitmap();
        return ids;
    }

private:
    TTempDir dir_;
    TQUVDiskDatabaseData data_;
    TQUVDiskTestSession session_{data_};

protected:
    TQUVDiskTestCursor Cursor;
};
