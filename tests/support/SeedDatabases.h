// Small valid database files, with and without a password: the seeds of the
// database fuzz target and the files the hostile-file tests start from. Each
// holds a table with an AUTOINC key, a text index and one BLOB field per
// compression code (values missing, small, and larger than a page), changed
// after the inserts, and an empty table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QUVCompression.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "QUVRecordManager.h"
#include "TableDefinitions.h"

inline const char* const SeedPassword = "Seed password";

struct TSeedDatabase {
    std::string Name;      // file name
    std::string Password;  // empty for a plain file
};

inline const std::vector<TSeedDatabase>& SeedDatabases() {
    static const std::vector<TSeedDatabase> seeds = {{"plain.quv", ""}, {"encrypted.quv", SeedPassword}};
    return seeds;
}

// What every seed holds, as ReadWholeDatabase counts it.
inline constexpr std::int32_t SeedTables = 2;
inline constexpr std::int64_t SeedRecords = 5;
inline constexpr std::int32_t SeedIndexes = 2;

// Text-like bytes of a BLOB value: `size` bytes that depend on `seed`.
inline std::vector<std::uint8_t> SeedBlobValue(std::int32_t size, std::int32_t seed) {
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i)
        value[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("abcdefgh  \n"[(i * 7 + seed) % 11]);
    return value;
}

inline void WriteSeedDatabase(const std::string& path, const std::string& password) {
    const std::uint8_t algorithms[] = {caNone, caZlib, caBZip, caPPM};
    {
        TQUVDiskDatabaseData creator;
        creator.DatabaseFileName = path;
        creator.Password = TQUVPassword{password, 0};
        creator.PageSize = 1024;
        creator.PagesPerExtent = 4;
        creator.MaxSessionCount = 8;
        creator.CreateDatabase();
    }
    TQUVDiskDatabaseData data;
    data.DatabaseFileName = path;
    data.Password = TQUVPassword{password, 0};
    TQUVDiskTestSession session(data);
    session.SetConnected(true);

    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    AddField(fields, "ID", adtAutoinc);
    AddField(fields, "Name", adtString, 20);
    for (std::uint8_t algorithm : algorithms) {
        TQUVFieldDef& blob = AddField(fields, "Body" + std::to_string(algorithm), adtBlob);
        blob.BlobCompressionAlgorithm = algorithm;
        blob.BlobCompressionMode = algorithm == caNone ? 0 : 6;
        blob.BlobBlockSize = 2048;
    }
    fields.CalculateFieldOffsets();
    AddIndex(indexes, "PK", "ID", true);
    AddIndex(indexes, "ByName", "Name");
    TQUVDiskTestCursor(session, "Staff").CreateTable(fields, indexes, TQUVConstraintDefs());

    TQUVFieldDefs emptyFields;
    AddField(emptyFields, "Code", adtInteger);
    emptyFields.CalculateFieldOffsets();
    TQUVDiskTestCursor(session, "Empty").CreateTable(emptyFields, TQUVIndexDefs(), TQUVConstraintDefs());

    TQUVDiskTestCursor cursor(session, "Staff");
    cursor.OpenTable(nullptr, nullptr, nullptr);
    const char* const names[] = {"delta", "alpha", "echo", "bravo", "charlie", "foxtrot"};
    for (std::int32_t row = 0; row < 6; ++row) {
        cursor.BeginInsert();
        cursor.SetText(1, names[row]);
        for (std::int32_t b = 0; b < 4; ++b) {
            const std::int32_t size = (row + b) % 3 == 0 ? 0 : (row + b) % 3 == 1 ? 90 : 2600;
            if (size > 0) cursor.WriteBlob(2 + b, SeedBlobValue(size, row * 4 + b));
        }
        cursor.PostRecord(true);
    }
    // One record changed, one gone.
    cursor.SetToBegin();
    cursor.GetRecord(QUVNavigateNext);
    cursor.BeginEdit();
    cursor.SetText(1, "golf");
    cursor.WriteBlob(3, SeedBlobValue(1500, 99));
    cursor.PostRecord(false);
    cursor.GetRecord(QUVNavigateNext);
    cursor.DeleteRecord();
}

// Writes every seed into `folder` (which must exist).
inline void WriteSeedDatabases(const std::string& folder) {
    for (const TSeedDatabase& seed : SeedDatabases()) WriteSeedDatabase(folder + "/" + seed.Name, seed.Password);
}
