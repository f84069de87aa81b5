// The table component's definition operations: creating a table from field
// and index definitions, dropping, emptying and renaming tables, renaming
// fields, adding and dropping indexes.
#include <charconv>

#include "QUVConverts.h"
#include "QUVCursor.h"
#include "QUVDatabase.h"
#include "QUVLocalEngine.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVSQLErrors.h"
#include "QUVTable.h"
#include "QUVTableLockManager.h"
#include "QUVTableLockWaits.h"

namespace {

// Both ways of defining fields force this size on GUID fields, so a size given in the definition
// never counts.
constexpr std::int32_t GuidFieldSize = 38;

// Whether a default value is an expression evaluated for every new record.
// Only the expression services can tell for a text; without them the
// default is refused, as the table could not be used as meant.
bool DefaultIsExpression(const TQUVAdvFieldDef& def, const std::string& tableName) {
    try {
        return QUVIsDefaultValueExpression(def.DefaultValue);
    } catch (const EQUVException& e) {
        // Only this error is turned into a refusal naming the table and field. The raise leaves
        // the function, so the return below is reached only when the test failed for some other
        // reason.
        if (e.NativeError == QUVErrEngineNotStarted.Code)
            QUVRaiseSQLError(QUVErrDefaultWithoutExpressions, {tableName, def.Name});
        return false;  // a test that fails leaves a constant
    }
}

// A value typed as the column's base type: Null stays Null, an empty text
// becomes Null, any other value is converted.
void TypeValue(TQUVVariant& value, QUVBaseDataType base) {
    if (value.IsNull())
        value.SetDataType(base);
    else if (value.GetAsString().empty())
        value.Clear(base);
    else
        value.ConvertTo(base);
}

// A positive whole number, or 0.
std::int32_t PositiveNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "20" gives 20, while "20x" stops early and gives 0. So
    // do an empty text, "-5", a leading blank and a number too big for 32 bits.
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

} // namespace

// ---- helpers -----------------------------------------------------------------------------------

void TQUVTable::CheckNotInTransaction(const TQUVSQLError& error, const char* operation) const {
    // A table with no database or no open connection passes, as there is no transaction to be in.
    const TQUVDatabase* database = Database();
    const TQUVLocalSession* connection = database ? database->Connection() : nullptr;
    if (connection && connection->InTransaction) QUVRaiseSQLError(error, {operation});
}

void TQUVTable::FixGuidFieldSizes() {
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i].DataType == db::ftGuid) FieldDefs()[i].Size = GuidFieldSize;
}

// Changes the given list in place. CreateTable passes the table's own AdvFieldDefs, so the retyped
// values and corrected sizes remain there afterwards.
void TQUVTable::PrepareAdvancedFieldDefs(TQUVAdvFieldDefs& fields) const {
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        TQUVAdvFieldDef& def = fields.GetItem(i);
        const QUVBaseDataType base = QUVAdvancedToBaseType(def.DataType);
        TQUVVariant& defaultValue = def.DefaultValue;
        // Null and empty defaults are sorted out before the expression test, so without the
        // expression services only fields with a real default are refused. A default that is an
        // expression keeps its text, as converting it to the column's type would lose it.
        if (defaultValue.IsNull() || defaultValue.GetAsString().empty() || !DefaultIsExpression(def, tableName_))
            TypeValue(defaultValue, base);
        // Limits are typed as constants at all times; unlike the default, they are not tested for
        // being expressions.
        TypeValue(def.MinValue, base);
        TypeValue(def.MaxValue, base);
        if (!QUVIsStringType(base) && base != bdtBytes && base != bdtVarBytes) def.Size = 0;
        // Must follow the line above, which would otherwise clear the size again if the GUID's
        // base type were not a sized one.
        if (def.DataType == adtGuid) def.Size = GuidFieldSize;
    }
}

// Raises at the first field that breaks a rule and changes nothing. Sizes have to be settled
// before this runs.
void TQUVTable::ValidateAdvancedFieldDefs(const TQUVAdvFieldDefs& fields) const {
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQUVAdvFieldDef& def = fields.GetItem(i);
        // With no name to report, the message gives the field's position, counted from 0.
        if (def.Name.empty()) QUVRaiseSQLError(QUVErrFieldNameMissing, {i, tableName_});
        const bool sized = QUVIsStringAdvancedType(def.DataType) || QUVIsBytesAdvancedType(def.DataType);
        if (sized && def.Size <= 0)
            QUVRaiseSQLError(QUVErrFieldSizeInvalid,
                             {tableName_, def.Name, std::string(QUVBaseTypeName(QUVAdvancedToBaseType(def.DataType))),
                              def.Size});
        // The compression mode matters only once an algorithm is chosen; it must then lie between
        // 1 and 9.
        if (QUVIsBlobAdvancedType(def.DataType) && def.BlobCompressionAlgorithm != 0 &&
            (def.BlobCompressionMode == 0 || def.BlobCompressionMode > 9))
            QUVRaiseSQLError(QUVErrBlobCompressionMode, {def.Name, tableName_});
    }
}

// Rewrites each index's size list to hold exactly one entry per indexed column. For three columns,
// the first of a sized type, "20;0" becomes 20 followed by the default twice. Surplus entries are
// dropped, and a size given for an unknown or unsized column gives way to the default.
void TQUVTable::NormalizeIndexColumnSizes(TQUVAdvIndexDefs& indexes, const TQUVAdvFieldDefs& fields) const {
    for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
        TQUVAdvIndexDef& index = indexes.GetItem(i);
        const std::vector<std::string> columns = QUVSplitFieldList(index.Fields);
        const std::vector<std::string> given = QUVSplitListEntries(index.MaxIndexedSizes);
        std::string sizes;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const TQUVAdvFieldDef* field = fields.FindByName(columns[c]);
            const std::int32_t size = c < given.size() ? PositiveNumber(given[c]) : 0;
            const bool keep = size > 0 && field && QUVIsSizedAdvancedType(field->DataType);
            sizes += (c == 0 ? "" : ";") + std::to_string(keep ? size : QUVDefaultMaxIndexedSize);
        }
        index.MaxIndexedSizes = sizes;
    }
}

// ---- tables ---------------------------------------------------------------------------------------

void TQUVTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    TUsageHold hold(*this, QUVUsageTableOperation);
    std::unique_ptr<TQUVLocalCursor> cursor = NewTableCursor(true, false);
    AddPersistentFieldDefs();

    // The advanced definitions, when given, say more than FieldDefs and
    // IndexDefs, which then follow them.
    TQUVAdvFieldDefs fromFieldDefs;
    TQUVAdvFieldDefs* fields = &AdvFieldDefs();
    if (fields->GetCount() == 0) {
        FixGuidFieldSizes();
        QUVFieldDefsToAdvFieldDefs(FieldDefs(), fromFieldDefs);
        fields = &fromFieldDefs;
        ValidateAdvancedFieldDefs(*fields);
    } else {
        // Preparing comes before validating so that the checks see the final sizes. FieldDefs is
        // rebuilt last, from definitions that passed, because the index conversion below reads it
        // on either path.
        PrepareAdvancedFieldDefs(*fields);
        ValidateAdvancedFieldDefs(*fields);
        QUVAdvFieldDefsToFieldDefs(*fields, FieldDefs());
    }
    TQUVAdvIndexDefs fromIndexDefs;
    TQUVAdvIndexDefs* indexes = &AdvIndexDefs();
    if (indexes->GetCount() == 0) {
        QUVIndexDefsToAdvIndexDefs(IndexDefs(), fromIndexDefs);
        indexes = &fromIndexDefs;
    } else {
        QUVAdvIndexDefsToIndexDefs(*indexes, IndexDefs());
    }
    NormalizeIndexColumnSizes(*indexes, *fields);

    TQUVIndexDefs engineIndexes;
    // Indexes are converted before fields because the field conversion takes the finished engine
    // indexes as input.
    QUVAdvIndexDefsToEngine(*indexes, FieldDefs(), engineIndexes);
    TQUVFieldDefs engineFields;
    QUVAdvFieldDefsToEngine(*fields, engineIndexes, temporary_, engineFields, ConstraintDefs());
    // Tested only after the definitions were converted, so a faulty definition is reported ahead
    // of the transaction, and the definition lists have already been brought into line when this
    // raises.
    CheckNotInTransaction(QUVErrCreateTableInTransaction, "CreateTable");
    cursor->CreateTable(engineFields, engineIndexes, ConstraintDefs());
    // The cursor goes before the hold it worked under. If something raises, the reverse order of
    // destruction does the same, so keep the hold declared first.
    cursor.reset();
    hold.Release();
}

// Closes the table itself, whereas creating, emptying and renaming demand that it is already
// closed.
void TQUVTable::DeleteTable() {
    Close();
    CheckTableName();
    TUsageHold hold(*this, QUVUsageTableOperation);
    std::unique_ptr<TQUVLocalCursor> cursor = NewTableCursor(true, false);
    CheckNotInTransaction(QUVErrDeleteTableInTransaction, "DeleteTable");
    cursor->DeleteTable();
    cursor.reset();
    hold.Release();
}

void TQUVTable::EmptyTable() {
    CheckInactive();
    TUsageHold hold(*this, QUVUsageTableOperation);
    std::unique_ptr<TQUVLocalCursor> cursor = NewTableCursor(true, false);
    cursor->EmptyTable();
    cursor.reset();
    hold.Release();
}

void TQUVTable::RenameTable(const std::string& newName) {
    CheckInactive();
    CheckTableName();
    TUsageHold hold(*this, QUVUsageTableOperation);
    std::unique_ptr<TQUVLocalCursor> cursor = NewTableCursor(true, false);
    CheckNotInTransaction(QUVErrRenameTableInTransaction, "RenameTable");
    cursor->RenameTable(newName);
    cursor.reset();
    hold.Release();
    // The component takes the new name only after the engine has renamed the table; if that
    // raises, it still points at the old one.
    SetTableName(newName);
}

void TQUVTable::RenameField(const std::string& oldName, const std::string& newName) {
    CheckInactive();
    TUsageHold hold(*this, QUVUsageTableOperation);
    // The rename works through the opened table, which must be held alone. The caller's setting is
    // put back on success and on failure.
    const bool exclusive = std::exchange(Exclusive, true);
    try {
        Open();
        CheckNotInTransaction(QUVErrRenameFieldInTransaction, "RenameField");
        Cursor()->RenameField(oldName, newName);
        Close();
    } catch (...) {
        Exclusive = exclusive;
        try {
            Close();
        } catch (const std::exception&) {
            // The rename's failure is the one to report.
        }
        throw;
    }
    Exclusive = exclusive;
    hold.Release();
}

// ---- indexes -------------------------------------------------------------------------------------

TQUVCursor& TQUVTable::IndexCursor(std::unique_ptr<TQUVLocalCursor>& own) {
    // An open table lends its own cursor, after any pending edit is settled; otherwise one is
    // opened into `own`. Callers test `own` to tell the two apart and must keep it alive as long
    // as they use the returned reference.
    if (TQUVCursor* cursor = Cursor()) {
        CheckBrowseMode();
        CursorPosChanged();
        return *cursor;
    }
    CheckTableName();
    own = NewTableCursor(Exclusive, false);
    own->OpenTable(nullptr, nullptr, nullptr);
    return *own;
}

void TQUVTable::AddIndex(const std::string& name, const std::string& fields, db::TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields) {
    // The index definition is built from FieldDefs, which may not have been read yet on a closed
    // table.
    FieldDefs().Update();
    TUsageHold hold(*this, QUVUsageIndexDefs);
    std::unique_ptr<TQUVLocalCursor> own;
    TQUVCursor& cursor = IndexCursor(own);
    if (name.empty()) QUVRaiseSQLError(QUVErrAddIndexNoName, {name});
    if (fields.empty()) QUVRaiseSQLError(QUVErrAddIndexNoFields, {fields});
    CheckNotInTransaction(QUVErrAddIndexInTransaction, "AddIndex");
    TQUVIndexDef indexDef;
    QUVBuildEngineIndexDef(indexDef, name, fields, FieldDefs(), {}, caseInsFields, descFields, false, options);
    cursor.InitFieldDefs();
    cursor.GetIndexDefs();
    // From here on both the normal and the failing path must give the lock back, since an open
    // table's cursor lives on after this method.
    if (!cursor.LockTable(QUVLockExclusive, QUVAddIndexLockWait))
        QUVRaiseSQLError(QUVErrAddIndexTableLocked, {tableName_});
    try {
        cursor.AddIndex(indexDef);
    } catch (...) {
        try {
            cursor.UnlockTable(QUVLockExclusive, false);
        } catch (const std::exception&) {
            // The index's failure is the one to report.
        }
        throw;
    }
    cursor.UnlockTable(QUVLockExclusive, false);
    // Marks the list as out of date, so that it is read again when next updated and shows the new
    // index.
    IndexDefs().SetUpdated(false);
    own.reset();
    hold.Release();
}

void TQUVTable::DeleteIndex(const std::string& name) {
    TUsageHold hold(*this, QUVUsageIndexDefs);
    std::unique_ptr<TQUVLocalCursor> own;
    TQUVCursor& cursor = IndexCursor(own);
    CheckNotInTransaction(QUVErrDeleteIndexInTransaction, "DeleteIndex");
    cursor.InitFieldDefs();
    cursor.GetIndexDefs();
    // Puts the shared cursor on the component's current record before the index goes. A cursor of
    // our own has no such record.
    if (!own) UpdateCursorPos();
    cursor.DeleteIndex(name);
    IndexDefs().SetUpdated(false);
    // The engine cursor has lost its index name while the component still holds one: the deleted
    // index was the one in use. Deleting another index leaves the order and the view alone.
    if (!own && cursor.IndexName.empty() && !indexText_.empty()) {
        // The open table's current index went: it shows natural order.
        indexText_.clear();
        indexByFields_ = false;
        ChangeCurrentIndex({});
        // Refills the record buffers around the current record, since its neighbours differ in
        // natural order.
        Resync(0);
    }
    own.reset();
    hold.Release();
}
