// Reads everything a database file holds, the way a program that opens a
// file it did not write would: the header, the system directory, the table
// list and every table's stored files. A damaged or hostile file may make
// any step fail, but only with an engine error. Shared by the hostile-file
// tests and the database fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QUVDiskPageManager.h"
#include "QUVInternalFiles.h"
#include "QUVSystemFiles.h"

// What a read found, so that callers can tell a full read from an early stop.
struct TDatabaseContents {
    std::int32_t Tables = 0;
    std::int32_t SessionSlots = 0;
    std::int64_t MetadataBytes = 0;
};

inline TDatabaseContents ReadWholeDatabase(const std::string& path, const std::string& password) {
    TDatabaseContents contents;
    TQUVDiskPageManager m;
    bool readOnly = true, repairNeeded = false, multiUser = false;
    m.OpenDatabaseFile(path, TQUVPassword{password, 0}, readOnly, repairNeeded, false, multiUser);

    TQUVSystemDirectory directory(&m);
    directory.Load();
    TQUVActiveSessionsFile sessions(&m);
    sessions.Open(directory.FindEntry(QUVActiveSessionsEntryKind));
    contents.SessionSlots = sessions.SlotCount();

    TQUVTableListFile tables(&m);
    tables.Open(directory.FindEntry(QUVTableListEntryKind));
    tables.Load();
    for (const TQUVTableListEntry& entry : tables.Entries) {
        ++contents.Tables;
        TQUVInternalDBTransactedAccessFile metadata(&m, QUVPageTypeTableMetaData);
        metadata.Open(entry.MetadataPage);
        const std::int32_t size = metadata.GetOriginalSize(QUVDirectSessionId);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size < 0 ? 0 : size));
        metadata.ReadFile(QUVDirectSessionId, bytes.data(), false, static_cast<std::int32_t>(bytes.size()));
        contents.MetadataBytes += size;
    }
    return contents;
}
