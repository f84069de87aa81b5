// Reads everything a database file holds, the way a program that opens a
// file it did not write would: every table, every record in stored order
// and both ways in the order of every index, and every BLOB value. A damaged
// or hostile file may make any step fail, but only with an engine error.
// Shared by the hostile-file tests and the database fuzz target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QUVBTree.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskRecordManager.h"
#include "QUVDiskTableData.h"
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

// Opens the file read only, as a program that did not write it would, and
// hands each of its tables, open, to `visit`.
inline void ForEachTable(const std::string& path, const std::string& password,
                         const std::function<void(TQUVDiskTestCursor&)>& visit) {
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
        visit(cursor);
    }
}

inline TDatabaseContents ReadWholeDatabase(const std::string& path, const std::string& password) {
    TDatabaseContents contents;
    ForEachTable(path, password, [&](TQUVDiskTestCursor& cursor) {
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
    });
    return contents;
}

// Runs the B-tree integrity check over every tree of the table the cursor has
// open: its record pages, its BLOB pages and each index. The check reads
// every page of each tree, inner pages included.
inline void CheckTableTrees(TQUVDiskTestCursor& cursor) {
    TQUVDiskTableData& table = *cursor.Table;
    const std::int32_t session = cursor.Session->SessionId;
    TQUVEngineLockGuard guard(*table.DatabaseData);
    auto walk = [&](TQUVPageManager& pages, TQUVBTreeKeyRef& keyRef, std::int32_t root) {
        if (root < 0) return;
        TQUVKeyPath path;
        TQUVBTreePage::Load(pages, keyRef, session, root, TQUVBTreePageRole::Root)->CheckIntegrity(session, path);
    };
    TQUVBTreeRecordPageIndex& records = table.DiskRecords().PageIndex();
    walk(*records.PageManager, records.KeyRef, records.RootPageNo);
    if (table.BlobManager) {
        TQUVBTreeBlobPageIndex& blobs = table.BlobManager->PageIndex();
        walk(*blobs.PageManager, blobs.KeyRef, blobs.RootPageNo);
    }
    for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) {
        const TQUVIndexDef& def = cursor.IndexDefs.GetItem(i);
        auto& index = dynamic_cast<TQUVBTreeRecordIndex&>(table.IndexManager->GetIndex(def.ObjectId));
        walk(*table.PageManager, *index.KeyRef, def.RootPageNo);
    }
}

// Opens the file read only and checks the trees of every table.
inline void CheckWholeDatabaseTrees(const std::string& path, const std::string& password) {
    ForEachTable(path, password, CheckTableTrees);
}
