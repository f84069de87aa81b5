// The component layer's field and index definitions and the conversions
// between the three ways a table's columns and indexes are described: the
// dataset framework's FieldDefs and IndexDefs, the storage engine's field,
// index and constraint definitions, and the advanced definitions here, which
// carry everything the engine needs (engine type, default, AUTOINC and BLOB
// settings, NOT NULL and CHECK limits) while a table is created, copied,
// imported or restructured.
//
// Indexes imply constraints: a primary index a PRIMARY KEY named "C_PK", a
// unique one a UNIQUE named "C_Unique", each followed by "$" and every
// column's name. Every conversion clears its target first; one that fails
// leaves its target partly filled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FieldDefs.h"
#include "QUVDefinitions.h"
#include "QUVVariant.h"

namespace db {
class TDataSet;
}

inline constexpr std::int32_t QUVDefaultMaxIndexedSize = 20;

class TQUVAdvFieldDef {
public:
    TQUVAdvFieldDef() = default;
    TQUVAdvFieldDef(const TQUVAdvFieldDef&) = delete;
    TQUVAdvFieldDef& operator=(const TQUVAdvFieldDef&) = delete;

    // Every field; the three values as copies.
    void Assign(const TQUVAdvFieldDef& source);

    std::string Name;
    std::int32_t FieldId = -1;  // the engine field's object id; -1 for a new column
    QUVAdvancedDataType DataType = 0;
    bool Required = false;  // a NOT NULL constraint applies
    std::int32_t Size = 0;
    TQUVVariant DefaultValue;
    TQUVVariant MinValue;  // CHECK limits; Null is no limit
    TQUVVariant MaxValue;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    std::uint8_t BlobCompressionAlgorithm = 0;  // 0 none, 1 zlib, 2 bzip2, 3 PPM
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = QUVDefaultBlobBlockSize;
};

class TQUVAdvFieldDefs {
public:
    TQUVAdvFieldDefs() = default;
    TQUVAdvFieldDefs(const TQUVAdvFieldDefs&) = delete;
    TQUVAdvFieldDefs& operator=(const TQUVAdvFieldDefs&) = delete;

    // Clears, then appends a copy of every definition of the source.
    void Assign(const TQUVAdvFieldDefs& source);
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    TQUVAdvFieldDef& GetItem(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
    // A new definition with the defaults, appended.
    TQUVAdvFieldDef& Add();
    void Clear() { items_.clear(); }
    // Without regard to case; none when no definition has the name.
    TQUVAdvFieldDef* FindByName(std::string_view name) const;
    // The first of that name; 30349 "Field '%s' not found" when there is none.
    void DeleteByName(std::string_view name);

private:
    std::vector<std::unique_ptr<TQUVAdvFieldDef>> items_;
};

class TQUVAdvIndexDef {
public:
    TQUVAdvIndexDef() = default;
    TQUVAdvIndexDef(const TQUVAdvIndexDef&) = delete;
    TQUVAdvIndexDef& operator=(const TQUVAdvIndexDef&) = delete;

    void Assign(const TQUVAdvIndexDef& source);

    std::string Name;
    std::string Fields;         // column names, ';'-separated
    std::string DescFields;     // the columns sorted descending
    std::string CaseInsFields;  // the columns compared without case
    db::TIndexOptions Options = 0;
    std::string MaxIndexedSizes;  // one number a column, ';'-separated; an empty entry is the default
    bool Temporary = false;
};

class TQUVAdvIndexDefs {
public:
    explicit TQUVAdvIndexDefs(db::TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    TQUVAdvIndexDefs(const TQUVAdvIndexDefs&) = delete;
    TQUVAdvIndexDefs& operator=(const TQUVAdvIndexDefs&) = delete;

    // Clears, then copies the source's definitions; with skipTemporary those
    // marked Temporary and those whose name contains "TEMPORARY" (in any
    // case) are left out.
    void Assign(const TQUVAdvIndexDefs& source, bool skipTemporary = false);
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    TQUVAdvIndexDef& GetItem(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
    TQUVAdvIndexDef& Add();
    void Clear() { items_.clear(); }
    db::TDataSet* DataSet() const { return dataSet_; }

private:
    db::TDataSet* dataSet_;
    std::vector<std::unique_ptr<TQUVAdvIndexDef>> items_;
};

// ---- field definitions ----------------------------------------------------------

// One engine field per FieldDef: the name (255 characters at most), the
// engine type of the field type and the size; types the engine has no row
// for raise the type table's error.
void QUVFieldDefsToEngine(const db::TFieldDefs& fieldDefs, TQUVFieldDefs& engineDefs);
void QUVAdvFieldDefsToFieldDefs(const TQUVAdvFieldDefs& advDefs, db::TFieldDefs& fieldDefs);
// Name, type, size and Required; the rest keeps its defaults.
void QUVFieldDefsToAdvFieldDefs(const db::TFieldDefs& fieldDefs, TQUVAdvFieldDefs& advDefs);
// The engine fields of the advanced definitions and, unless
// noColumnConstraints, a NOT NULL constraint for every Required column and
// a CHECK constraint for every column with a limit (each naming its field);
// then the constraint every primary or unique index implies
// (QUVIndexDefToConstraint), its name and column names cut to 255 characters.
void QUVAdvFieldDefsToEngine(const TQUVAdvFieldDefs& advDefs, const TQUVIndexDefs& indexDefs,
                             bool noColumnConstraints, TQUVFieldDefs& engineDefs, TQUVConstraintDefs& constraints);
// One advanced definition per visible field; NOT NULL and CHECK constraints
// (found by field id among the record fields: 30032 / 30031 when missing)
// give the visible field that shows the field its Required flag and limits.
// PRIMARY KEY and UNIQUE are passed over; another kind raises 30039.
void QUVEngineToAdvFieldDefs(const TQUVFieldDefs& visibleDefs, const TQUVFieldDefs& recordDefs,
                             const TQUVConstraintDefs& constraints, TQUVAdvFieldDefs& advDefs);
// One FieldDef per visible field (sized types keep their size, GUID gets 0);
// a field under a NOT NULL constraint is Required unless the engine fills it
// itself (an AUTOINC type of any width).
void QUVEngineToFieldDefs(const TQUVFieldDefs& visibleDefs, const TQUVConstraintDefs& constraints,
                          db::TFieldDefs& fieldDefs);

// ---- index definitions ----------------------------------------------------------

// Name, Fields, DescFields, CaseInsFields and Options.
void QUVAdvIndexDefsToIndexDefs(const TQUVAdvIndexDefs& advDefs, db::TIndexDefs& indexDefs);
// MaxIndexedSizes empty and Temporary false.
void QUVIndexDefsToAdvIndexDefs(const db::TIndexDefs& indexDefs, TQUVAdvIndexDefs& advDefs);
void QUVAdvIndexDefsToEngine(const TQUVAdvIndexDefs& advDefs, const db::TFieldDefs& fieldDefs,
                             TQUVIndexDefs& engineDefs);
// Fills `indexDef`: 20048 for an empty name, 20049 for no columns, 20050
// for a column that is no FieldDef. A column is descending when it is in
// descFields or the options say so, case-insensitive likewise; its indexed
// size is its entry of maxIndexedSizes, or 20 without one.
void QUVBuildEngineIndexDef(TQUVIndexDef& indexDef, const std::string& name, const std::string& fields,
                            const db::TFieldDefs& fieldDefs, const std::string& maxIndexedSizes,
                            const std::string& caseInsFields, const std::string& descFields, bool temporary,
                            db::TIndexOptions options);
void QUVEngineIndexDefToAdv(const TQUVIndexDef& indexDef, TQUVAdvIndexDef& advDef);
void QUVEngineToAdvIndexDefs(const TQUVIndexDefs& indexDefs, TQUVAdvIndexDefs& advDefs);

// A column list written with ',' or ';' as its names, each trimmed.
std::vector<std::string> QUVSplitFieldList(std::string_view text);
// The names joined by ";", as QUVSplitFieldList reads them.
std::string QUVJoinFieldList(const std::vector<std::string>& names);
// The entries of a ';'-separated list as written (MaxIndexedSizes), each
// trimmed, empty ones included.
std::vector<std::string> QUVSplitListEntries(std::string_view text);
// Whether a FieldDef has the name (without regard to case).
bool QUVFieldDefsHasName(const db::TFieldDefs& fieldDefs, std::string_view name);
