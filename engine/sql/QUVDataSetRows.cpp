// The row copy of the table component's import, copy and restructure.
#include <cmath>
#include <exception>

#include "Format.h"
#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVDataSet.h"
#include "QUVFieldCopy.h"
#include "QUVSQLErrors.h"

namespace {

constexpr const char* SFieldTypeUnsupported =
    "Error copying table \"%s\". The data type of field '%s' is not supported by this version of the platform; "
    "change the field's data type\r\n";
constexpr const char* SFieldCopiedAsNull =
    "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: %s\r\n";
constexpr const char* SRecordNotImported = "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n";
constexpr const char* STerminatedByUser = "Terminated by User.";

// The target field of the restructure list's entry that keeps the source
// field's id, when both datasets are tables; none when the field was dropped.
db::TField* FieldById(TQUVDataSet& source, db::TDataSet& target, const db::TField& sourceField) {
    const TQUVAdvFieldDef* def = source.AdvFieldDefs().FindByName(sourceField.FieldName());
    if (!def) return nullptr;
    const TQUVAdvFieldDefs& restructured = source.RestructureFieldDefs();
    for (std::int32_t k = 0; k < restructured.GetCount(); ++k)
        if (restructured.GetItem(k).FieldId == def->FieldId)
            return k < target.FieldCount() ? &target.Fields()[k] : nullptr;
    return nullptr;
}

void CancelQuietly(db::TDataSet& target) {
    try {
        target.Cancel();
    } catch (const std::exception&) {
        // The insert is given up either way.
    }
}

bool IsTable(db::TDataSet* dataSet, std::string& name) {
    auto* engine = dynamic_cast<TQUVDataSet*>(dataSet);
    return engine && engine->GetTableName(name);
}

// Source rows between two commits of the copy's batch: a batch is held in
// memory until it is written, so it stays small while its writes stay few.
constexpr std::int64_t RowsPerCommit = 1000;

// The rows posted into an engine target go to its file a batch at a time,
// not a row at a time (inside a transaction the transaction's commit writes
// them). A copy that fails still writes the rows it posted before the
// failure, as a copy row by row would have: each is whole, since a failed
// row is cancelled or undone. Only a batch that cannot be written is dropped.
class TCopyBatch {
public:
    explicit TCopyBatch(db::TDataSet& target) {
        if (auto* engine = dynamic_cast<TQUVDataSet*>(&target)) cursor_ = engine->Cursor();
        if (cursor_) cursor_->BeginBatch();
    }
    TCopyBatch(const TCopyBatch&) = delete;
    TCopyBatch& operator=(const TCopyBatch&) = delete;

    void RowDone(std::int64_t rows) {
        if (!cursor_ || rows % RowsPerCommit != 0) return;
        Commit();
        cursor_->BeginBatch();
    }
    void Commit() {
        if (cursor_) cursor_->CommitBatch();
    }
    void Fail() noexcept {
        if (!cursor_) return;
        try {
            cursor_->CommitBatch();
            return;
        } catch (const std::exception&) {
            // What cannot be written is dropped below.
        }
        try {
            cursor_->RollbackBatch();
        } catch (const std::exception&) {
            // The copy's own failure is the one to report.
        }
    }

private:
    TQUVCursor* cursor_ = nullptr;
};

} // namespace

bool QUVCopyDataSetRows(db::TDataSet* nameSource, db::TDataSet& source, db::TDataSet& target, std::string& log,
                        bool& goOn, bool ignoreErrors, bool matchByFieldId, const TQUVProgressEvent& onProgress,
                        std::int32_t progressStart, std::int32_t progressEnd) {
    bool result = true;
    std::string tableName;
    if (!IsTable(nameSource, tableName)) tableName = "unknown";
    std::string unused;
    const bool byId = matchByFieldId && IsTable(&source, unused) && IsTable(&target, unused);
    source.CheckBrowseMode();
    std::int64_t counter = 1;
    const std::int64_t span = static_cast<std::int64_t>(progressEnd) - progressStart;
    const std::int64_t step = span == 0 ? 1 : source.RecordCount() / span + 1;
    try {
        source.Refresh();
    } catch (const std::exception&) {
        // The copy reads what the source shows.
    }
    const db::TBookmark bookmark = source.GetBookmark();
    const auto restore = [&] {
        if (!bookmark.empty()) source.GotoBookmark(bookmark);
    };
    TCopyBatch batch(target);
    try {
        source.First();
        while (!source.Eof()) {
            target.Insert();
            const db::TFieldDefs& defs = source.FieldDefs();
            const bool byPosition = source.FieldCount() == defs.Count();
            for (int j = 0; j < defs.Count(); ++j) {
                db::TField* sourceField = byPosition ? &source.Fields()[j] : source.FindField(defs[j].Name);
                if (!sourceField) {
                    const std::string message = rtl::Format(SFieldTypeUnsupported, {tableName, defs[j].Name});
                    log += message;
                    if (!ignoreErrors) QUVRaiseSQLError(QUVErrCopyFieldType, {message});
                    result = false;
                    continue;
                }
                db::TField* targetField =
                    byId ? FieldById(static_cast<TQUVDataSet&>(source), target, *sourceField)
                         : target.FindField(sourceField->FieldName());
                if (!targetField) continue;
                try {
                    QUVCopyFieldValue(*sourceField, *targetField);
                } catch (const std::exception& e) {
                    log += rtl::Format(SFieldCopiedAsNull, {tableName, counter, sourceField->FieldName(), e.what()});
                    try {
                        targetField->Clear();
                    } catch (const std::exception&) {
                        // The field keeps what it has.
                    }
                    if (!ignoreErrors) {
                        // The half-made record must not be posted by whatever the target does next.
                        CancelQuietly(target);
                        throw;
                    }
                    result = false;
                }
            }
            try {
                target.Post();
            } catch (const std::exception& e) {
                log += rtl::Format(SRecordNotImported, {tableName, counter, e.what()}) + "\r\n";
                CancelQuietly(target);
                // A target that cannot be written is no problem of one record.
                const auto* engine = dynamic_cast<const EQUVException*>(&e);
                if (!ignoreErrors || (engine && engine->Kind() == TQUVErrorKind::IO)) throw;
                result = false;
            }
            batch.RowDone(counter);
            ++counter;
            source.Next();
            if ((counter - 2) % step == 0) {
                const std::int32_t count = source.RecordCount();
                const std::int32_t percent =
                    count > 0 ? static_cast<std::int32_t>(std::nearbyint(static_cast<double>(counter - 1) *
                                                                         static_cast<double>(span) / count)) +
                                    progressStart
                              : progressEnd;
                if (onProgress) onProgress(source, percent, goOn);
                if (!goOn) {
                    log += std::string(STerminatedByUser) + "\r\n";
                    result = false;
                    break;
                }
            }
        }
        batch.Commit();
    } catch (...) {
        batch.Fail();
        try {
            restore();
        } catch (const std::exception&) {
            // The copy's error is the one to report.
        }
        throw;
    }
    restore();
    return result;
}
