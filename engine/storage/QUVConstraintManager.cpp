/*
 * Checks a record against its table's constraints before it is stored, and keeps the list of those
 * constraints. Definitions arrive with names; PrepareConstraint turns the names into object ids,
 * and CheckRecord works from those ids alone, so a constraint has to be prepared before any record
 * is checked against it. Primary and unique constraints point at an index, which answers whether a
 * key is already there; not-null and check constraints point at a field and read the record's
 * bytes directly. ConstraintDefs is the state the methods share, and the table data supplies the
 * fields, the indexes and the engine lock.
 */
#include "QUVConstraintManager.h"

#include <optional>
#include <string>

#include "CaseMapping.h"
#include "QUVDatabaseData.h"
#include "QUVExcept.h"
#include "QUVIndexManager.h"
#include "QUVTableData.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "Random.h"
#include "QUVStorageErrors.h"

namespace {

// The engine's own message for a constraint type it does not support.
constexpr const char* kUnsupportedTypeMessage = "Not implemented yet";
// Shared by the not-null and the primary key checks. The second place takes one field name or, for
// a key over several columns, a list such as "A,B".
constexpr const char* kCannotBeNull = "Constraint '%s' violated. Value in field '%s' cannot be null";
// Generated names take a number below this while the plain name is taken.
constexpr std::int32_t kNameNumberRange = 65535;

// Raises instead of following a null pointer when the manager has no table or the table has no
// field manager. Callers may use TableData freely once this has returned.
const TQUVFieldDefs& FieldDefsOf(const TQUVTableData* tableData) {
    if (!tableData || !tableData->FieldManager)
        throw EQUVException(QUVConstraintManagerWithoutTableCode, QUVNilPointerMessage);
    return tableData->FieldManager->FieldDefs;
}

TQUVBaseIndexManager& IndexManagerOf(const TQUVTableData* tableData) {
    if (!tableData || !tableData->IndexManager)
        throw EQUVException(QUVConstraintManagerWithoutTableCode, QUVNilPointerMessage);
    return *tableData->IndexManager;
}

// The caller passes its own error code, so that the same message still tells which lookup failed.
std::int32_t FieldIdOf(const TQUVFieldDefs& fields, const std::string& name, std::int32_t code) {
    const TQUVFieldDef* field = fields.FindByName(name);
    if (!field) throw EQUVException(code, QUVFieldNameNotFoundMessage, {name});
    return field->ObjectId;
}

// The field with that id and its number (its bit in the null bitmap).
const TQUVFieldDef& FieldById(const TQUVFieldDefs& fields, std::int32_t fieldId, std::int32_t code,
                              std::int32_t& fieldNo) {
    // The number is the field's place in the list, not its object id: the null bitmap goes by
    // place, while constraints store the id. A negative place means no field has that id.
    fieldNo = fields.IndexOfObjectId(fieldId);
    if (fieldNo < 0) throw EQUVException(code, QUVFieldIdNotFoundMessage, {fieldId});
    return fields.GetItem(fieldNo);
}

// `name` cut to the longest stored name, keeping `suffix` whole.
std::string Candidate(const std::string& name, const std::string& suffix) {
    // The name gives way, never the suffix: were the limit 10, "CustomerName" with "42" would
    // leave room for 8 and give "Customer42". The suffix must not be longer than the limit, or the
    // unsigned subtraction wraps round.
    const std::size_t room = static_cast<std::size_t>(QUVMaxNameLength) - suffix.size();
    return (name.size() > room ? name.substr(0, room) : name) + suffix;
}

} // namespace

// Fills in the ids that CheckRecord and DeleteIndexConstraint rely on. TargetId is an index's id
// for primary and unique constraints but a field's id for the other two, so it means nothing
// without the constraint type. A name that is not found raises, and the ids set up to then stay in
// the definition.
void TQUVBaseConstraintManager::PrepareConstraint(TQUVConstraintDef& constraint) const {
    switch (constraint.ConstraintType) {
    case QUVConstraintTypePrimary:
    case QUVConstraintTypeUnique: {
        const bool primary = constraint.ConstraintType == QUVConstraintTypePrimary;
        const TQUVIndexDef* index = IndexManagerOf(TableData).IndexDefs.FindByName(constraint.TargetName);
        if (!index) throw EQUVException(primary ? QUVErrConstraintPrimaryIndexNotFound : QUVErrConstraintUniqueIndexNotFound, "Index '%s' not found", {constraint.TargetName});
        constraint.TargetId = index->ObjectId;
        const TQUVFieldDefs& fields = FieldDefsOf(TableData);
        for (TQUVConstraintColumn& column : static_cast<TQUVConstraintDefUnique&>(constraint).Columns)
            column.FieldId = FieldIdOf(fields, column.FieldName, primary ? QUVErrBaseConstraintManagerPrepareConstraintFieldNotFoundFieldId : QUVErrBaseConstraintManagerPrepareConstraintFieldNotFoundFieldIdSecond);
        break;
    }
    case QUVConstraintTypeNotNull:
    case QUVConstraintTypeCheck:
        constraint.TargetId = FieldIdOf(FieldDefsOf(TableData), constraint.TargetName, QUVErrBaseConstraintManagerPrepareConstraintFieldNotFoundTargetId);
        break;
    default: throw EQUVException(QUVErrBaseConstraintManagerPrepareConstraintImplementedYet, kUnsupportedTypeMessage);
    }
}

// Goes through the whole list, not-null and check constraints included. The first one that cannot
// be resolved raises and leaves those after it unprepared.
void TQUVBaseConstraintManager::PrepareUniqueConstraints() {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) PrepareConstraint(ConstraintDefs.GetItem(i));
}

// Gives nameless not-null and check constraints a name built from table and field, such as
// "$C_NotNull$Orders$Id". A nameless constraint of another type raises; one that has a name keeps
// it.
void TQUVBaseConstraintManager::NameConstraints() {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        TQUVConstraintDef& constraint = ConstraintDefs.GetItem(i);
        if (!constraint.Name.empty()) continue;
        std::string kind;
        if (constraint.ConstraintType == QUVConstraintTypeNotNull)
            kind = "C_NotNull";
        else if (constraint.ConstraintType == QUVConstraintTypeCheck)
            kind = "C_Check";
        else
            throw EQUVException(QUVErrBaseConstraintManagerNameConstraintsImplementedYet, kUnsupportedTypeMessage);
        const std::string base = "$" + kind + "$" + constraint.TableName + "$" + constraint.TargetName;
        std::string name = Candidate(base, "");
        // The number is added to the base, not to the last attempt, so suffixes do not pile up:
        // "$C_NotNull$Orders$Id" when taken may become "$C_NotNull$Orders$Id417". The loop ends
        // only at a name no constraint in the list has.
        while (ConstraintDefs.IndexOfName(name) >= 0)
            name = Candidate(base, std::to_string(rtl::Random(kNameNumberRange)));
        constraint.Name = name;
    }
}

void TQUVBaseConstraintManager::AddIndexConstraint(const TQUVIndexDef& indexDef) {
    TQUVConstraintDef* constraint = QUVIndexDefToConstraint(indexDef, ConstraintDefs);
    // An index that stands for no constraint gives null, and the list is left as it was.
    if (!constraint) return;
    try {
        constraint->ObjectId = TableData->DatabaseData->NewObjectId();
        PrepareConstraint(*constraint);
    } catch (...) {
        // The new constraint is already the last in the list when the id or the names fail. Taking
        // it out again keeps a half-prepared constraint from being met by CheckRecord.
        ConstraintDefs.Delete(ConstraintDefs.GetCount() - 1);
        throw;
    }
}

void TQUVBaseConstraintManager::DeleteIndexConstraint(std::int32_t indexId) {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TQUVConstraintDef& constraint = ConstraintDefs.GetItem(i);
        // The type has to be tested along with the id, because TargetId of a not-null or check
        // constraint is a field's id and must not be taken for the index's.
        if ((constraint.ConstraintType == QUVConstraintTypeUnique ||
             constraint.ConstraintType == QUVConstraintTypePrimary) &&
            constraint.TargetId == indexId) {
            ConstraintDefs.Delete(i);
            return;
        }
    }
}

// Asks the constraint's index whether the record's key is taken. It takes no lock itself:
// CheckRecord holds the engine lock around the call.
bool TQUVBaseConstraintManager::HasDuplicate(const TQUVConstraintDef& constraint, std::int32_t sessionId,
                                             const void* record, bool insert, const void* oldRecord) const {
    if (!TableData || !TableData->RecordManager)
        throw EQUVException(QUVConstraintManagerWithoutTableCode, QUVNilPointerMessage);
    // A table without records can hold no duplicate, so neither the index nor the old record is
    // looked at.
    if (TableData->RecordManager->RecordCount == 0) return false;
    TQUVIndex& index = IndexManagerOf(TableData).GetIndex(constraint.TargetId);
    if (insert) return !index.IsKeyAbsent(sessionId, record);
    // Without the record as it was, its own key would read as a duplicate.
    if (!oldRecord) throw EQUVException(QUVConstraintWithoutOldRecordCode, QUVNilPointerMessage);
    return !index.IsKeyAbsentOnUpdate(sessionId, oldRecord, record);
}

// Stops at the first violation in list order, which is then thrown or, without `raise`, reported
// as false. `raise` covers violations only: a missing field, index or old record, or an
// unsupported type, raises either way.
bool TQUVBaseConstraintManager::CheckRecord(std::int32_t sessionId, const void* record, bool raise,
                                            const TQUVRecordId&, bool insert, const void* oldRecord) const {
    // Comes before the lock because it also proves TableData is not null, which the guard's line
    // dereferences.
    const TQUVFieldDefs& fields = FieldDefsOf(TableData);
    // The key checks read index pages, which other connections change.
    TQUVEngineLockGuard guard(*TableData->DatabaseData);
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TQUVConstraintDef& constraint = ConstraintDefs.GetItem(i);
        std::optional<EQUVException> violation;
        switch (constraint.ConstraintType) {
        case QUVConstraintTypePrimary: {
            std::string names;
            bool allNull = true;
            for (const TQUVConstraintColumn& column : static_cast<const TQUVConstraintDefUnique&>(constraint).Columns) {
                std::int32_t fieldNo = 0;
                const TQUVFieldDef& field = FieldById(fields, column.FieldId, QUVErrBaseConstraintManagerCheckRecordFieldIdNotFoundFieldThird, fieldNo);
                names += (names.empty() ? "" : ",") + field.Name;
                if (!QUVGetNullBit(fieldNo, record)) {
                    allNull = false;
                    // One column with a value is enough to go on to the duplicate check: for the
                    // key (null, 5) the loop ends at the second column. The names are therefore
                    // complete only when every column was null, the one case whose message uses
                    // them.
                    break;
                }
            }
            if (allNull) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotNullSecond, kCannotBeNull, std::initializer_list<rtl::FormatArg>{constraint.Name, names});
            } else if (HasDuplicate(constraint, sessionId, record, insert, oldRecord)) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordPrimaryKey, "Primary Key constraint '%s' violated. Duplicate found.", std::initializer_list<rtl::FormatArg>{constraint.Name});
            }
            break;
        }
        case QUVConstraintTypeUnique:
            if (HasDuplicate(constraint, sessionId, record, insert, oldRecord)) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordConstraintUnique, "Constraint unique '%s' violated. Duplicate found.", std::initializer_list<rtl::FormatArg>{constraint.Name});
            }
            break;
        case QUVConstraintTypeNotNull: {
            std::int32_t fieldNo = 0;
            const TQUVFieldDef& field = FieldById(fields, constraint.TargetId, QUVErrBaseConstraintManagerCheckRecordFieldIdNotFoundField, fieldNo);
            if (QUVGetNullBit(fieldNo, record)) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotNull, kCannotBeNull, std::initializer_list<rtl::FormatArg>{constraint.Name, field.Name});
            }
            break;
        }
        case QUVConstraintTypeCheck: {
            std::int32_t fieldNo = 0;
            const TQUVFieldDef& field = FieldById(fields, constraint.TargetId, QUVErrBaseConstraintManagerCheckRecordFieldIdNotFoundFieldSecond, fieldNo);
            // A null passes a check constraint whatever its bounds; only a not-null constraint
            // refuses it.
            if (QUVGetNullBit(fieldNo, record)) break;
            const auto& check = static_cast<const TQUVConstraintDefCheck&>(constraint);
            const void* value = static_cast<const std::uint8_t*>(record) + field.MemoryOffset;
            // The bound against the field: the bound greater means the value is below it.
            auto compare = [&](const TQUVVariant& bound) {
                return QUVCompareValues(bound.Data(), value, bound.DataType(), field.BaseType, false, false, -1, false,
                                        QUVDefaultLocale);
            };
            // A null bound leaves that side open, and a value equal to a bound passes. With bounds
            // 10 and 20, the value 7 makes 10 compare greater and is refused as too low; 25 makes
            // 20 compare less and is refused as too high.
            if (!check.MinValue->IsNull() && compare(*check.MinValue) == QUVCompareGreater) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotLowerThan, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'", std::initializer_list<rtl::FormatArg>{constraint.Name, field.Name, check.MinValue->GetAsString()});
            } else if (!check.MaxValue->IsNull() && compare(*check.MaxValue) == QUVCompareLess) {
                violation.emplace(QUVErrBaseConstraintManagerCheckRecordConstraintViolatedValueFieldCannotGreaterThan, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'", std::initializer_list<rtl::FormatArg>{constraint.Name, field.Name, check.MaxValue->GetAsString()});
            }
            break;
        }
        default: throw EQUVException(QUVErrBaseConstraintManagerCheckRecordImplementedYet, kUnsupportedTypeMessage);
        }
        if (violation) {
            if (raise) throw *violation;
            return false;
        }
    }
    return true;
}
