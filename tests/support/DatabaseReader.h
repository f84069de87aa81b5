// Reads everything a database file holds, the way a program that opens a
// file it did not write would: every table, every record in stored order
// and both ways in the order of every index, and every BLOB value. A damaged
// or hostile file may make any step fail, but only with an engine error.
// Shared by the hostile-file tests and the database fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "QUVExcept.h"
#include "QUVRecordManager.h"
#include "QUVTypesRoutines.h"

// What a read found, so that callers can tell a full read from an early stop.
struct TDatabaseContents {
    std::int32_t Tables = 0;
    std::int64_t Records = 0;       // in stored order
    std::int64_t Counted = 0;       // records as the tables count them
    std::int64_t IndexEntries = 0;  // records met through the indexes, both ways
    std::int64_t BlobBytes = 0;     // plain bytes of the BLOB values
};

inline TDatabaseContents ReadWholeDatabase(const std::string& path, const std::string& password) {
    TDatabaseContents contents;
    TQUVDiskDatabaseData data;
    data.DatabaseFileName = path;
    data.Password = TQUVPassword{password, 0};
    data.ReadOnly = true;
    TQUVDiskTestSession session(data);
    session.SetConnected(true);
    TQUVStringList tables;
    session.GetTableNames(tables);
    for (const std::string& table : tables) {
        TQUVDiskTestCursor cursor(session, table);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        ++contents.Tables;
        std::vector<std::int32_t> blobFields;
        for (std::int32_t f = 0; f < cursor.FieldDefs.GetCount(); ++f)
            if (QUVIsBlobType(cursor.FieldDefs.GetItem(f).BaseType)) blobFields.push_back(f);
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            ++contents.Records;
            for (std::int32_t f : blobFields)
                if (auto value = cursor.ReadBlob(f)) contents.BlobBytes += static_cast<std::int64_t>(value->size());
        }
        contents.Counted += cursor.GetRecordCount();
        std::vector<std::string> indexes;
        for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i)
            indexes.push_back(cursor.IndexDefs.GetItem(i).Name);
        for (const std::string& index : indexes) {
            cursor.SetIndexName(index);
            cursor.SetToBegin();
            while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) ++contents.IndexEntries;
            cursor.SetToEnd();
            while (cursor.GetRecord(QUVNavigatePrior) == QUVRecordFound) ++contents.IndexEntries;
        }
    }
    return contents;
}
