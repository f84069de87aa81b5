// Field and index definitions of the disk tables that tests build.
#pragma once

#include <cstdint>
#include <string>

#include "QUVDefinitions.h"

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
