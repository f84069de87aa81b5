// Field and index definitions of the disk tables that tests build.
#pragma once

#include <cstdint>
#include <string>

#include "QUVDefinitions.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"

inline TQUVFieldDef& AddField(TQUVFieldDefs& fields, const std::string& name, QUVAdvancedDataType type,
                              std::int32_t size = 0) {
    TQUVFieldDef& field = fields.AddFieldDef();
    field.Name = name;
    field.SetDataType(type, size);
    return field;
}

// An ascending index on one column; a primary one is unique.
inline void AddIndex(TQUVIndexDefs& indexes, const std::string& name, const std::string& column,
                     bool primary = false) {
    TQUVIndexDef& index = indexes.AddIndexDef();
    index.Name = name;
    index.Primary = index.Unique = primary;
    index.SetColumnsFromLists({column}, {""}, {""});
}

// A new database file holding one empty table; the field offsets are worked out here.
inline void CreateDatabaseWithTable(const std::string& path, std::int32_t maxSessionCount, const std::string& table,
                                    TQUVFieldDefs& fields, const TQUVIndexDefs& indexes) {
    {
        TQUVDiskDatabaseData creator;
        creator.DatabaseFileName = path;
        creator.MaxSessionCount = maxSessionCount;
        creator.CreateDatabase();
    }
    TQUVDiskDatabaseData data;
    data.DatabaseFileName = path;
    TQUVDiskTestSession session(data);
    session.SetConnected(true);
    fields.CalculateFieldOffsets();
    TQUVDiskTestCursor(session, table).CreateTable(fields, indexes, TQUVConstraintDefs());
}
