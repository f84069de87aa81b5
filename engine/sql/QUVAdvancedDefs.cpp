/*
 * Converts column and index definitions by clearing the target list and refilling it entry by
 * entry. On the way to the engine, columns come first, then their NOT NULL and CHECK constraints,
 * and last the constraints implied by the indexes, with names cut to the stored length. On the way
 * back, NOT NULL and CHECK constraints are folded into the column they target, found through
 * object ids. Index conversions to the engine all go through QUVBuildEngineIndexDef, which checks
 * each column against the FieldDefs. Column lists travel as separated text, split and joined by
 * the helpers at the end.
 */
#include "QUVAdvancedDefs.h"

#include <algorithm>

#include "CaseMapping.h"
#include "DBText.h"
#include "NumberText.h"
#include "QUVConverts.h"
#include "QUVSQLErrors.h"

namespace {

// A shorter name passes unchanged. Constraint targets must go through the same cut as field names,
// or a long name would no longer match its field.
std::string ShortName(std::string_view name) {
    return std::string(name.substr(0, static_cast<std::size_t>(QUVMaxNameLength)));
}

bool ListHasName(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return db::SameText(n, name); });
}

// The visible field that shows record field `recordField`, or -1.
std::int32_t VisibleFieldShowing(const TQUVFieldDefs& visibleDefs, std::int32_t recordField) {
    // FieldNo of a visible field is its index in the record definitions. If two visible fields
    // show the same record field, the first is returned.
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i)
        if (visibleDefs.GetItem(i).FieldNo == recordField) return i;
    return -1;
}

} // namespace

// ---- advanced definitions ------------------------------------------------------

void TQUVAdvFieldDef::Assign(const TQUVAdvFieldDef& source) {
    if (&source == this) return;
    Name = source.Name;
    FieldId = source.FieldId;
    DataType = source.DataType;
    Required = source.Required;
    Size = source.Size;
    DefaultValue.Assign(source.DefaultValue, true);
    MinValue.Assign(source.MinValue, true);
    MaxValue.Assign(source.MaxValue, true);
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    BlobCompressionMode = source.BlobCompressionMode;
    BlobBlockSize = source.BlobBlockSize;
}

void TQUVAdvFieldDefs::Assign(const TQUVAdvFieldDefs& source) {
    // Without this test, Clear would empty the source before it is copied.
    if (&source == this) return;
    Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) Add().Assign(source.GetItem(i));
}

TQUVAdvFieldDef& TQUVAdvFieldDefs::Add() {
    // Each definition is allocated on its own, so the returned reference stays valid when later
    // calls to Add make the vector grow. Clear or DeleteByName ends its life.
    items_.push_back(std::make_unique<TQUVAdvFieldDef>());
    return *items_.back();
}

TQUVAdvFieldDef* TQUVAdvFieldDefs::FindByName(std::string_view name) const {
    for (const auto& item : items_)
        if (db::SameText(item->Name, name)) return item.get();
    return nullptr;
}

void TQUVAdvFieldDefs::DeleteByName(std::string_view name) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const std::unique_ptr<TQUVAdvFieldDef>& d) { return db::SameText(d->Name, name); });
    // The raise has to leave the method, since erasing end() is undefined.
    if (it == items_.end()) QUVRaiseSQLError(QUVErrAdvFieldNotFound, {name});
    items_.erase(it);
}

void TQUVAdvIndexDef::Assign(const TQUVAdvIndexDef& source) {
    if (&source == this) return;
    Name = source.Name;
    Fields = source.Fields;
    DescFields = source.DescFields;
    CaseInsFields = source.CaseInsFields;
    Options = source.Options;
    Temporary = source.Temporary;
    MaxIndexedSizes = source.MaxIndexedSizes;
}

void TQUVAdvIndexDefs::Assign(const TQUVAdvIndexDefs& source, bool skipTemporary) {
    if (&source == this) return;
    Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TQUVAdvIndexDef& def = source.GetItem(i);
        // A definition that came through QUVIndexDefsToAdvIndexDefs has Temporary false, so for it
        // the name is the only mark of a temporary index.
        if (skipTemporary &&
            (def.Temporary || rtl::AnsiUpperCase(def.Name).find("TEMPORARY") != std::string::npos))
            continue;
        Add().Assign(def);
    }
}

TQUVAdvIndexDef& TQUVAdvIndexDefs::Add() {
    items_.push_back(std::make_unique<TQUVAdvIndexDef>());
    return *items_.back();
}

// ---- field definitions ----------------------------------------------------------

void QUVFieldDefsToEngine(const db::TFieldDefs& fieldDefs, TQUVFieldDefs& engineDefs) {
    engineDefs.Clear();
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const db::TFieldDef& def = fieldDefs[i];
        TQUVFieldDef& field = engineDefs.AddFieldDef();
        field.Name = ShortName(def.Name);
        field.SetDataType(QUVFieldTypeToAdvancedType(def.DataType), def.Size);
    }
    // Runs after the loop because offsets depend on the types and sizes of all the fields.
    engineDefs.CalculateFieldOffsets();
}

void QUVAdvFieldDefsToFieldDefs(const TQUVAdvFieldDefs& advDefs, db::TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (std::int32_t i = 0; i < advDefs.GetCount(); ++i) {
        const TQUVAdvFieldDef& def = advDefs.GetItem(i);
        // Only these four properties are passed on. Going through FieldDefs and back therefore
        // loses defaults, limits, and AUTOINC and BLOB settings.
        fieldDefs.Add(def.Name, QUVAdvancedTypeToFieldType(def.DataType), def.Size, def.Required);
    }
}

void QUVFieldDefsToAdvFieldDefs(const db::TFieldDefs& fieldDefs, TQUVAdvFieldDefs& advDefs) {
    advDefs.Clear();
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const db::TFieldDef& def = fieldDefs[i];
        TQUVAdvFieldDef& adv = advDefs.Add();
        // The name is taken at full length here; it is cut when the definition is converted for
        // the engine.
        adv.Name = def.Name;
        adv.DataType = QUVFieldTypeToAdvancedType(def.DataType);
        adv.Size = def.Size;
        adv.Required = def.Required;
    }
}

// Fills engineDefs and constraints together. The indexes in indexDefs must already be in engine
// form, as QUVAdvIndexDefsToEngine builds them.
void QUVAdvFieldDefsToEngine(const TQUVAdvFieldDefs& advDefs, const TQUVIndexDefs& indexDefs,
                             bool noColumnConstraints, TQUVFieldDefs& engineDefs, TQUVConstraintDefs& constraints) {
    engineDefs.Clear();
    constraints.Clear();
    for (std::int32_t i = 0; i < advDefs.GetCount(); ++i) {
        const TQUVAdvFieldDef& adv = advDefs.GetItem(i);
        TQUVFieldDef& field = engineDefs.AddFieldDef();
        field.Name = ShortName(adv.Name);
        field.SetDataType(adv.DataType, adv.Size);
        field.BlobCompressionAlgorithm = adv.BlobCompressionAlgorithm;
        field.BlobCompressionMode = adv.BlobCompressionMode;
        // Zero or a negative size selects the default block size.
        field.BlobBlockSize = adv.BlobBlockSize > 0 ? adv.BlobBlockSize : QUVDefaultBlobBlockSize;
        field.AutoincIncrement = adv.AutoincIncrement;
        field.AutoincInitialValue = adv.AutoincInitialValue;
        field.AutoincMinValue = adv.AutoincMinValue;
        field.AutoincMaxValue = adv.AutoincMaxValue;
        field.AutoincCycled = adv.AutoincCycled;
        field.DefaultValue->Assign(adv.DefaultValue, true);
        // Skips only the column's NOT NULL and CHECK. The field itself is complete by now, and the
        // index constraints below are added regardless.
        if (noColumnConstraints) continue;
        // The target is the cut name in field.Name, not adv.Name, so that it matches the engine
        // field.
        if (adv.Required) constraints.AddNotNull().TargetName = field.Name;
        // One CHECK holds both limits. With a minimum of 0 and a Null maximum, a single constraint
        // is added whose maximum stays Null, meaning no upper limit.
        if (!adv.MinValue.IsNull() || !adv.MaxValue.IsNull()) {
            TQUVConstraintDefCheck& check = constraints.AddCheck();
            check.TargetName = field.Name;
            check.MinValue->Assign(adv.MinValue, true);
            check.MaxValue->Assign(adv.MaxValue, true);
        }
    }
    engineDefs.CalculateFieldOffsets();
    for (std::int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        auto* constraint = dynamic_cast<TQUVConstraintDefUnique*>(QUVIndexDefToConstraint(indexDefs.GetIndexDef(i), constraints));
        // The cast gives null both for an index that yields no constraint and for a constraint of
        // another type; neither has columns to shorten here.
        if (!constraint) continue;
        // Stored names are short strings.
        constraint->Name = ShortName(constraint->Name);
        // Cut to the same length as the field names above, so that the constraint still finds its
        // columns.
        for (TQUVConstraintColumn& column : constraint->Columns) column.FieldName = ShortName(column.FieldName);
    }
}

// Works in two passes: the first creates one definition per visible field, the second adds what
// the constraints say. The second indexes into advDefs by visible position, so the first must be
// finished and keep the order.
void QUVEngineToAdvFieldDefs(const TQUVFieldDefs& visibleDefs, const TQUVFieldDefs& recordDefs,
                             const TQUVConstraintDefs& constraints, TQUVAdvFieldDefs& advDefs) {
    advDefs.Clear();
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i) {
        const TQUVFieldDef& field = visibleDefs.GetItem(i);
        TQUVAdvFieldDef& adv = advDefs.Add();
        adv.Name = field.Name;
        // Keeps the tie to the existing engine field; a column added later has -1 instead.
        adv.FieldId = field.ObjectId;
        adv.DataType = field.AdvancedType;
        adv.Size = field.AdvancedType == adtGuid ? 0 : field.Size;
        adv.AutoincIncrement = field.AutoincIncrement;
        adv.AutoincInitialValue = field.AutoincInitialValue;
        adv.AutoincMinValue = field.AutoincMinValue;
        adv.AutoincMaxValue = field.AutoincMaxValue;
        adv.AutoincCycled = field.AutoincCycled;
        const std::uint8_t algorithm = field.BlobCompressionAlgorithm;
        // A stored value outside 1 to 3 is read as no compression, so 7 becomes 0.
        adv.BlobCompressionAlgorithm = algorithm >= 1 && algorithm <= 3 ? algorithm : 0;
        adv.BlobCompressionMode = field.BlobCompressionMode;
        adv.BlobBlockSize = field.BlobBlockSize;
        adv.DefaultValue.Assign(*field.DefaultValue, true);
    }
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TQUVConstraintDef& constraint = constraints.GetItem(i);
        switch (constraint.ConstraintType) {
        // Nothing is recorded for these two. QUVAdvFieldDefsToEngine derives them again from the
        // index definitions.
        case QUVConstraintTypePrimary:
        case QUVConstraintTypeUnique: break;
        case QUVConstraintTypeNotNull:
        case QUVConstraintTypeCheck: {
            const bool notNull = constraint.ConstraintType == QUVConstraintTypeNotNull;
            // The search covers all record fields, not just the visible ones, so a hidden target
            // can be told from a missing one: hidden is passed over, missing is an error.
            const std::int32_t recordField = recordDefs.IndexOfObjectId(constraint.TargetId);
            if (recordField < 0)
                QUVRaiseSQLError(notNull ? QUVErrNotNullFieldNotFound : QUVErrCheckFieldNotFound, {constraint.TargetId});
            // Suppose the visible fields show record fields 2 and 0. A constraint on record field
            // 0 then lands on visible field 1, while one on record field 1 gives -1 and is
            // skipped.
            const std::int32_t visible = VisibleFieldShowing(visibleDefs, recordField);
            if (visible < 0) break;  // a projection hides the field
            TQUVAdvFieldDef& adv = advDefs.GetItem(visible);
            if (notNull) {
                adv.Required = true;
            } else {
                // The cast relies on ConstraintType matching the object's class. If several CHECK
                // constraints target one field, the limits of the last replace the earlier ones.
                const auto& check = static_cast<const TQUVConstraintDefCheck&>(constraint);
                adv.MinValue.Assign(*check.MinValue, true);
                adv.MaxValue.Assign(*check.MaxValue, true);
            }
            break;
        }
        default: QUVRaiseSQLError(QUVErrConstraintKindUnknown);
        }
    }
}

void QUVEngineToFieldDefs(const TQUVFieldDefs& visibleDefs, const TQUVConstraintDefs& constraints,
                          db::TFieldDefs& fieldDefs) {
    fieldDefs.Clear();
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i) {
        const TQUVFieldDef& field = visibleDefs.GetItem(i);
        const db::TFieldType type = QUVAdvancedTypeToFieldType(field.AdvancedType);
        // Types without a size get 0, whatever the engine field holds.
        const bool sized = QUVIsSizedAdvancedType(field.AdvancedType) && type != db::ftGuid;
        fieldDefs.Add(field.Name, type, sized ? field.Size : 0, false);
    }
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TQUVConstraintDef& constraint = constraints.GetItem(i);
        if (constraint.ConstraintType != QUVConstraintTypeNotNull) continue;
        // Looks straight into the visible fields, so unlike in QUVEngineToAdvFieldDefs a target
        // that isn't found is skipped without an error.
        const std::int32_t visible = visibleDefs.IndexOfObjectId(constraint.TargetId);
        if (visible < 0 || visible >= fieldDefs.Count()) continue;
        // The engine gives an AUTOINC field its value when the record is stored.
        if (QUVIsAutoincAdvancedType(visibleDefs.GetItem(visible).AdvancedType)) continue;
        // FieldDefs were added in visible order, so the same index fits both lists.
        db::TFieldDef& def = fieldDefs[visible];
        // The flag and the attribute both express the same thing and are set together to stay in
        // step.
        def.Required = true;
        def.Attributes |= db::faRequired;
    }
}

// ---- index definitions ----------------------------------------------------------

void QUVAdvIndexDefsToIndexDefs(const TQUVAdvIndexDefs& advDefs, db::TIndexDefs& indexDefs) {
    indexDefs.Clear();
    for (std::int32_t i = 0; i < advDefs.GetCount(); ++i) {
        const TQUVAdvIndexDef& adv = advDefs.GetItem(i);
        db::TIndexDef& def = indexDefs.Add(adv.Name, adv.Fields, adv.Options);
        def.DescFields = adv.DescFields;
        def.CaseInsFields = adv.CaseInsFields;
    }
}

void QUVIndexDefsToAdvIndexDefs(const db::TIndexDefs& indexDefs, TQUVAdvIndexDefs& advDefs) {
    advDefs.Clear();
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const db::TIndexDef& def = indexDefs[i];
        TQUVAdvIndexDef& adv = advDefs.Add();
        adv.Name = def.Name;
        adv.Fields = def.Fields;
        adv.DescFields = def.DescFields;
        adv.CaseInsFields = def.CaseInsFields;
        adv.Options = def.Options;
    }
}

void QUVAdvIndexDefsToEngine(const TQUVAdvIndexDefs& advDefs, const db::TFieldDefs& fieldDefs,
                             TQUVIndexDefs& engineDefs) {
    engineDefs.Clear();
    for (std::int32_t i = 0; i < advDefs.GetCount(); ++i) {
        const TQUVAdvIndexDef& adv = advDefs.GetItem(i);
        // If a column is unknown the error leaves the loop, with the indexes before it already in
        // engineDefs. Note the argument order: the case-insensitive list comes before the
        // descending one, and swapping the two would still compile.
        QUVBuildEngineIndexDef(engineDefs.AddIndexDef(), adv.Name, adv.Fields, fieldDefs, adv.MaxIndexedSizes,
                               adv.CaseInsFields, adv.DescFields, adv.Temporary, adv.Options);
    }
}

void QUVBuildEngineIndexDef(TQUVIndexDef& indexDef, const std::string& name, const std::string& fields,
                            const db::TFieldDefs& fieldDefs, const std::string& maxIndexedSizes,
                            const std::string& caseInsFields, const std::string& descFields, bool temporary,
                            db::TIndexOptions options) {
    // The checks for the name and for an empty column list come before the first write, so those
    // errors leave indexDef untouched. An unknown column is found inside the loop, when indexDef
    // is already partly filled.
    if (name.empty()) QUVRaiseSQLError(QUVErrInvalidIndexName, {name});
    const std::vector<std::string> columns = QUVSplitFieldList(fields);
    if (columns.empty()) QUVRaiseSQLError(QUVErrIndexWithoutFields, {std::string()});
    const std::vector<std::string> descending = QUVSplitFieldList(descFields);
    const std::vector<std::string> caseless = QUVSplitFieldList(caseInsFields);
    // Split with empty entries kept, because entry i must belong to column i.
    const std::vector<std::string> sizes = maxIndexedSizes.empty() ? std::vector<std::string>() : QUVSplitListEntries(maxIndexedSizes);
    indexDef.Name = ShortName(name);
    indexDef.Unique = (options & db::ixUnique) != 0;
    indexDef.Primary = (options & db::ixPrimary) != 0;
    // A session's temporary index is never stored with the table.
    indexDef.Temporary = temporary ? 255 : 0;
    // The columns must exist before GetColumn hands them out in the loop.
    indexDef.SetColumnCount(static_cast<std::int32_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& column = columns[i];
        if (!QUVFieldDefsHasName(fieldDefs, column)) QUVRaiseSQLError(QUVErrIndexFieldNotFound, {column});
        TQUVIndexColumn& target = indexDef.GetColumn(static_cast<std::int32_t>(i));
        target.FieldName = column;
        // An option applies to every column, a list only to those it names. With Fields "A;B",
        // DescFields "b" and no options, A is ascending and B descending. A listed name that is no
        // index column has no effect.
        target.Descending = ListHasName(descending, column) || (options & db::ixDescending) != 0;
        target.CaseInsensitive = ListHasName(caseless, column) || (options & db::ixCaseInsensitive) != 0;
        // For columns A, B, C, the text "10;;30" gives 10, 20, 30, and "10" gives 10, 20, 20.
        // Entries beyond the last column are ignored.
        target.MaxIndexedSize = i < sizes.size() && !sizes[i].empty() ? rtl::StrToInt(sizes[i]) : QUVDefaultMaxIndexedSize;
    }
}

void QUVEngineIndexDefToAdv(const TQUVIndexDef& indexDef, TQUVAdvIndexDef& advDef) {
    std::vector<std::string> names, descending, caseless, sizes;
    for (const TQUVIndexColumn& column : indexDef.Columns) {
        names.push_back(column.FieldName);
        if (column.Descending) descending.push_back(column.FieldName);
        if (column.CaseInsensitive) caseless.push_back(column.FieldName);
        // Written for every column, defaults included, so the sizes line up with the names when
        // the text is split again.
        sizes.push_back(std::to_string(column.MaxIndexedSize));
    }
    advDef.Name = indexDef.Name;
    advDef.Fields = QUVJoinFieldList(names);
    advDef.DescFields = QUVJoinFieldList(descending);
    advDef.CaseInsFields = QUVJoinFieldList(caseless);
    advDef.MaxIndexedSizes = QUVJoinFieldList(sizes);
    // Descending and case-insensitive are left out of the options because the two lists above
    // carry them per column; setting the options too would extend them to every column.
    advDef.Options = (indexDef.Unique ? db::ixUnique : 0) | (indexDef.Primary ? db::ixPrimary : 0);
    // Any nonzero mark counts, including the 255 that QUVBuildEngineIndexDef writes.
    advDef.Temporary = indexDef.Temporary != 0;
}

void QUVEngineToAdvIndexDefs(const TQUVIndexDefs& indexDefs, TQUVAdvIndexDefs& advDefs) {
    advDefs.Clear();
    for (std::int32_t i = 0; i < indexDefs.GetCount(); ++i) QUVEngineIndexDefToAdv(indexDefs.GetIndexDef(i), advDefs.Add());
}

std::vector<std::string> QUVSplitListEntries(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        // Each pass takes the text up to the next ';', or the rest when there is none. "10;;30"
        // gives "10", "", "30"; "10;" gives "10" and ""; an empty text gives one empty entry.
        entries.push_back(db::Trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return entries;
        start = end + 1;
    }
}

std::vector<std::string> QUVSplitFieldList(std::string_view text) {
    std::string list(text);
    // Both separators become ';' before the split, so a name can't itself contain a comma.
    std::replace(list.begin(), list.end(), ',', ';');
    return db::SplitFieldNames(list);
}

bool QUVFieldDefsHasName(const db::TFieldDefs& fieldDefs, std::string_view name) {
    const std::string upper = rtl::AnsiUpperCase(name);
    for (int i = 0; i < fieldDefs.Count(); ++i)
        if (rtl::AnsiUpperCase(fieldDefs[i].Name) == upper) return true;
    return false;
}

// The separator depends on text being non-empty, so an empty name at the front leaves no trace: ""
// and "A" give "A". Sizes joined here are numbers, so their positions hold.
std::string QUVJoinFieldList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
    return text;
}
