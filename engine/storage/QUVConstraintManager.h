// The constraints of one table: NOT NULL, CHECK bounds, UNIQUE and PRIMARY
// KEY. The manager binds their names to field and index ids, gives unnamed
// ones generated names and checks records against them.
#pragma once

#include <cstdint>

#include "QUVDefinitions.h"
#include "QUVRecordManager.h"
#include "QUVStorageErrors.h"

class TQUVTableData;

// Native codes of the checks this unit adds.
inline constexpr TQUVError QUVConstraintWithoutOldRecordCode = QUVErrConstraintWithoutOldRecord;
inline constexpr TQUVError QUVConstraintManagerWithoutTableCode = QUVErrConstraintManagerWithoutTable;

class TQUVBaseConstraintManager {
public:
    explicit TQUVBaseConstraintManager(TQUVTableData* tableData) : TableData(tableData) {}
    TQUVBaseConstraintManager(const TQUVBaseConstraintManager&) = delete;
    TQUVBaseConstraintManager& operator=(const TQUVBaseConstraintManager&) = delete;

    void LoadMetadata(rtl::TStream& stream) { ConstraintDefs.LoadFromStream(stream); }
    void SaveMetadata(rtl::TStream& stream) const { ConstraintDefs.SaveToStream(stream); }

    // PRIMARY KEY and UNIQUE: TargetId := the id of the index TargetName
    // names, and each column's field id; NOT NULL and CHECK: TargetId := the
    // id of the field TargetName names.
    void PrepareConstraint(TQUVConstraintDef& constraint) const;
    void PrepareUniqueConstraints();
    // Unnamed NOT NULL and CHECK constraints become "$C_NotNull$<table>$<field>"
    // and "$C_Check$<table>$<field>", followed by a random number while the
    // name is taken.
    void NameConstraints();
    // Adds and binds the PRIMARY KEY or UNIQUE constraint a primary or unique
    // index implies; nothing for other indexes.
    void AddIndexConstraint(const TQUVIndexDef& indexDef);
    // Deletes the first UNIQUE or PRIMARY KEY constraint on that index.
    void DeleteIndexConstraint(std::int32_t indexId);
    // True when the record satisfies every constraint. The first violation
    // raises with `raise`, else gives false. `oldRecord` is the record before
    // the change when `insert` is false. Under the database data's lock.
    bool CheckRecord(std::int32_t sessionId, const void* record, bool raise, const TQUVRecordId& recordId,
                     bool insert, const void* oldRecord) const;

    TQUVTableData* TableData;
    TQUVConstraintDefs ConstraintDefs;

private:
    // True when the index of the constraint already holds the record's key.
    bool HasDuplicate(const TQUVConstraintDef& constraint, std::int32_t sessionId, const void* record, bool insert,
                      const void* oldRecord) const;
};
