// The table component's whole-table operations: copying a table with its
// structure, indexes and rows into another database file, into "MEMORY" or
// into its own database; importing a table from any dataset; restructuring
// a table in place while keeping its rows. All three move rows through the
// dataset row copy, which writes them a batch at a time, and show their
// progress in the engine's wait dialog unless the caller takes the events
// over.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "Fields.h"
#include "QUVConverts.h"
#include "QUVDataSet.h"
#include "QUVDatabase.h"
#include "QUVDefinitions.h"
#include "QUVEngineDialogs.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVRecordManager.h"
#include "QUVSQLErrors.h"
#include "QUVTable.h"
#include "QUVTypes.h"
#include "CaseMapping.h"
#include "QUVLocalEngine.h"
#include "QUVPendingWork.h"

namespace {

constexpr const char* MemoryDatabaseName = "MEMORY";

// Appends one report line.
void AppendLine(std::string& text, const std::string& line) {
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += line;
}

// Whether two names reach the same file (both must exist).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

// Integer columns, AUTOINC ones among them.
bool IsIntegerType(QUVAdvancedDataType type) { return type >= adtShortInt && type <= adtAutoincCardinal; }

// Whether column `name` names values of column `column`: it is called so or
// its name ends so, letter case aside.
bool NamesColumn(const std::string& name, const std::string& column) {
    const std::string upper = rtl::AnsiUpperCase(name), wanted = rtl::AnsiUpperCase(column);
    return upper.size() >= wanted.size() && upper.ends_with(wanted);
}

// The highest value the tables of `like`'s database hold for values of the
// AUTOINC column `column` whose counter is lost, of those its field `field`
// can go on from. The engine knows no references between tables, but a
// table's id is named in the tables that refer to its rows by integer
// columns called as the id column or ending with its name (an id MemberID
// by MemberID in a table of a member's details, by NoteMemberID in a table
// of notes): each such column of every table counts, the table's own too
// (its other columns may name its rows). A name that merely ends so counts
// as well: a counter set too high only leaves values unused. A value the
// field could not go on from (past its type, or at its maximum: a card
// number, say) names none of its values and counts nothing, nor does what
// cannot be read.
std::optional<std::int64_t> HighestValueNaming(TQUVTable& like, const std::string& column, const TQUVFieldDef& field) {
    TQUVDatabase* database = like.Database();
    if (!database) return std::nullopt;
    std::vector<std::string> names;
    database->GetTableNames(names);
    std::optional<std::int64_t> highest;
    for (const std::string& name : names) {
        TQUVTable table(nullptr);
        table.SetDatabaseName(like.DatabaseName());
        table.SetSessionName(like.GetSessionName());
        table.SetTableName(name);
        table.ReadOnly = true;
        try {
            table.Open();
            std::vector<db::TField*> naming;
            const TQUVAdvFieldDefs& columns = table.AdvFieldDefs();
            for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
                const TQUVAdvFieldDef& candidate = columns.GetItem(i);
                if (!IsIntegerType(candidate.DataType) || !NamesColumn(candidate.Name, column)) continue;
                if (db::TField* found = table.FindField(candidate.Name)) naming.push_back(found);
            }
            if (naming.empty()) continue;
            for (table.First(); !table.Eof(); table.Next())
                for (const db::TField* named : naming) {
                    if (named->IsNull()) continue;
                    const std::int64_t value = named->AsLargeInt();
                    if ((!highest || *highest < value) && QUVAutoincCanGoOnFrom(field, value)) highest = value;
                }
        } catch (const std::exception&) {
            // A table the repair cannot read names what was read of it.
        }
    }
    return highest;
}

// Whether a counter a repair read whole can stand for AUTOINC field
// `field`, whose values moved a new table's counter to `held`: the field can
// go on from it and, unless the field cycles or counts down, it is not below
// `held` (it would hand out values the table holds, and those of rows
// deleted since).
bool CounterStands(const TQUVFieldDef& field, std::int64_t counter, std::int64_t held) {
    if (!QUVAutoincCanGoOnFrom(field, counter)) return false;
    return field.AutoincCycled || field.AutoincIncrement < 0 || counter >= held;
}

} // namespace

// ---- built-in event handling ------------------------------------------------------------------

bool TQUVTable::ShowsWaitDialog() const {
    const TQUVDatabase* database = Database();
    return !temporary_ && !(database && database->SilentMode);
}

void TQUVTable::BeginWait(const TDataSetNotifyEvent& before, const char* message) {
    if (before) {
        before(*this);
        return;
    }
    if (!ShowsWaitDialog()) return;
    waitDialog_ = QUVEngineDialogs().CreateWaitDialog();
    waitDialog_->SetProgress(0);
    waitDialog_->StartWait(message);
}

void TQUVTable::StepWait(const TQUVProgressEvent& progress, std::int32_t percent, bool& goOn) {
    if (progress) {
        progress(*this, percent, goOn);
        return;
    }
    if (!waitDialog_) return;
    waitDialog_->SetProgress(percent);
    goOn = !waitDialog_->Aborted();
}

void TQUVTable::EndWait(const TDataSetNotifyEvent& after) {
    if (after) {
        after(*this);
        return;
    }
    if (!waitDialog_) return;
    std::unique_ptr<TQUVWaitDialog> dialog = std::move(waitDialog_);
    dialog->StopWait();
}

// ---- repair --------------------------------------------------------------------------------------

void TQUVTable::PrepareRepair() {
    CheckTableName();
    repairing_ = true;
    autoincLost_ = false;
    TUsageHold hold(*this, QUVUsagePrepareRepair);
    std::unique_ptr<TQUVLocalCursor> cursor = NewTableCursor(true, false);
    cursor->TableDataFlag = 1;
    cursor->OpenTable(nullptr, nullptr, nullptr);
    autoincLost_ = cursor->AutoincCountersLost();
    cursor.reset();
    hold.Release();
}

// ---- AUTOINC counters ------------------------------------------------------------------------

void TQUVTable::HandOverAutoincCounters(TQUVTable& target, bool byFieldId) {
    auto* from = dynamic_cast<TQUVLocalCursor*>(Cursor());
    auto* to = dynamic_cast<TQUVLocalCursor*>(target.Cursor());
    if (!from || !to) return;
    const TQUVFieldDefs& sourceFields = from->FieldDefs;
    const TQUVFieldDefs& fields = to->FieldDefs;
    std::vector<std::optional<std::int64_t>> values(static_cast<std::size_t>(fields.GetCount()));
    std::vector<std::int64_t> counters;
    // The target's counters once the values were copied into it: each above
    // every value its field holds.
    std::vector<std::int64_t> copied;
    bool any = false;
    autoincContinued_ = false;
    for (std::int32_t k = 0; k < fields.GetCount(); ++k) {
        const TQUVFieldDef& field = fields.GetItem(k);
        if (!QUVIsAutoincAdvancedType(field.AdvancedType)) continue;
        std::int32_t s = -1;
        if (!byFieldId)
            s = sourceFields.IndexOfName(field.Name);
        else if (k < RestructureFieldDefs().GetCount())
            s = sourceFields.IndexOfObjectId(RestructureFieldDefs().GetItem(k).FieldId);
        // A field the table did not count for counts from the values copied into it.
        if (s < 0 || !QUVIsAutoincAdvancedType(sourceFields.GetItem(s).AdvancedType)) continue;
        if (!any) {
            counters = from->ReadAutoincCounters();
            copied = to->ReadAutoincCounters();
        }
        any = true;
        const auto at = static_cast<std::size_t>(s);
        const std::int64_t held = static_cast<std::size_t>(k) < copied.size() ? copied[static_cast<std::size_t>(k)] : 0;
        if (!autoincLost_ && at < counters.size() && (!repairing_ || CounterStands(field, counters[at], held))) {
            values[static_cast<std::size_t>(k)] = counters[at];
            continue;
        }
        // A counter the repair could not read, or could not trust, goes on
        // above the values copied and every value the file names for the
        // field.
        std::int64_t value = held;
        // The source's name is the one the file's tables name it by; the
        // values go into the target's field.
        if (const std::optional<std::int64_t> named = HighestValueNaming(*this, sourceFields.GetItem(s).Name, field))
            value = std::max(value, *named);
        values[static_cast<std::size_t>(k)] = value;
        autoincContinued_ = true;
    }
    if (!any) return;
    to->ContinueAutoincCounters(values);
    QUVCheckEngineResult(to->LastResult, to->LastError);
}

// ---- copy ----------------------------------------------------------------------------------------

void TQUVTable::CopyTable(const std::string& newTableName, const std::string& destFileName,
                          const std::string& destPassword) {
    std::string errorText;
    bool goOn = true;
    InternalCopyTable(newTableName, errorText, 0, 100, true, false, false, destPassword, destFileName, goOn);
}

bool TQUVTable::InternalCopyTable(const std::string& newTableName, std::string& errorText, std::int32_t progressStart,
                                  std::int32_t progressEnd, bool copyIndexes, bool overwriteExisting, bool keepGoing,
                                  const std::string& destPassword, const std::string& destFileName, bool& goOn,
                                  bool inPlace) {
    bool result = false;
    const bool wasOpen = Active();
    db::TBookmark bookmark;
    if (wasOpen) {
        bookmark = GetBookmark();
        Close();
    }
    std::unique_ptr<TQUVDatabase> destination;
    std::unique_ptr<TQUVTable> target;
    std::unique_ptr<TQUVPendingWork> work;
    bool started = false;
    const auto finish = [&] {
        if (started) EndWait(AfterCopy);
        target.reset();
        // Work neither published nor abandoned by now settles as it can.
        work.reset();
        if (wasOpen) {
            if (!bookmark.empty()) GotoBookmark(bookmark);
        } else {
            Close();
        }
        destination.reset();
    };
    // A problem with the copy: raised, or with keepGoing reported in the
    // error text and the copy given up.
    const auto problem = [&](const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args) {
        if (!keepGoing) QUVRaiseSQLError(error, args);
        AppendLine(errorText, rtl::Format(error.Format, args));
        finish();
        return false;
    };
    try {
        Open();
        const bool toMemory = destFileName == MemoryDatabaseName;
        const bool toFile = !destFileName.empty() && !toMemory;
        const std::string ownFile = Database() && !Database()->Temporary ? Database()->DatabaseFileName() : "";
        const std::string destLabel = toMemory ? MemoryDatabaseName : toFile ? destFileName : ownFile;
        if (toFile) {
            destination = std::make_unique<TQUVDatabase>(nullptr);
            destination->SetDatabaseName(QUVMakeTemporaryName("TempDb"));
            destination->SetDatabaseFileName(destFileName);
            destination->Password = destPassword;
            try {
                destination->Open();
            } catch (const std::exception& e) {
                destination.reset();
                if (!keepGoing) throw;
                AppendLine(errorText, rtl::Format(SQUVCopyDestinationError, {tableName_, destFileName, e.what()}));
                finish();
                return false;
            }
        }
        for (int i = 0; i < FieldDefs().Count(); ++i)
            if (!FindField(FieldDefs()[i].Name))
                QUVRaiseSQLError(QUVErrCopyFieldObjectMissing, {tableName_, FieldDefs()[i].Name});
        // Files are the same when they are one inode, whatever the names.
        const bool sameStore = toFile ? SameFile(destFileName, ownFile) : toMemory ? InMemory() : true;
        const bool intoItself = sameStore && rtl::AnsiUpperCase(newTableName) == rtl::AnsiUpperCase(tableName_);
        if (intoItself) return problem(QUVErrCopyIntoItself, {destLabel, newTableName});

        BeginWait(BeforeCopy, "Copy Table...");
        started = true;

        target = std::make_unique<TQUVTable>(nullptr);
        target->SetTableName(newTableName);
        if (toMemory) {
            target->SetInMemory(true);
        } else if (toFile) {
            target->SetDatabaseName(destination->DatabaseName());
        } else {
            target->SetSessionName(GetSessionName());
            if (temporary_)
                target->SetTemporary(true);
            else if (InMemory())
                target->SetInMemory(true);
            else
                target->SetDatabaseName(DatabaseName());
        }
        target->AdvFieldDefs().Assign(RestructureFieldDefs());
        if (copyIndexes) target->AdvIndexDefs().Assign(RestructureIndexDefs());

        // A copy into a file is made under a scratch name and takes its own
        // only once it is whole (a rebuild's new file is replaced whole).
        TQUVDatabase* store = toFile ? destination.get() : toMemory || temporary_ || InMemory() ? nullptr : Database();
        const bool marked = !inPlace && QUVIsDiskDatabase(store);
        // What a dead copy left settles before the target is looked for: a
        // finished one may take the target's name.
        if (marked && !store->InTransaction()) {
            try {
                QUVSettlePendingWork(*store);
            } catch (const std::exception&) {
                // What others left waits for the next settling; this copy goes on.
            }
        }
        const bool exists = target->Exists();
        if (exists && !overwriteExisting)
            return problem(toMemory ? QUVErrCopyTargetExistsInMemory : QUVErrCopyTargetExists, {destLabel, newTableName});
        if (marked) {
            if (store->InTransaction()) {
                try {
                    QUVRaiseSQLError(QUVErrCreateTableInTransaction, {"CreateTable"});
                } catch (const std::exception& e) {
                    return problem(QUVErrCopyCreateTable, {destLabel, newTableName, e.what()});
                }
            }
            try {
                work = std::make_unique<TQUVPendingWork>(*store, TQUVWorkKind::Copy, newTableName, overwriteExisting);
            } catch (const std::exception& e) {
                return problem(QUVErrCopyCreateTable, {destLabel, newTableName, e.what()});
            }
            target->SetTableName(work->ScratchName());
        } else if (exists) {
            target->DeleteTable();
        }
        try {
            target->CreateTable();
        } catch (const std::exception& e) {
            if (work) work->Abandon();
            return problem(QUVErrCopyCreateTable, {destLabel, newTableName, e.what()});
        }

        try {
            target->Open();
            std::string rowLog;
            result = QUVCopyDataSetRows(
                this, *this, *target, rowLog, goOn, keepGoing, false,
                [this](db::TComponent&, std::int32_t percent, bool& go) { StepWait(OnCopyProgress, percent, go); },
                progressStart, progressEnd);
            if (!rowLog.empty()) AppendLine(errorText, rowLog);
            if (result || keepGoing) HandOverAutoincCounters(*target, false);
        } catch (...) {
            // A copy that raised is no copy: the table it made goes again,
            // unless the rows it rescued are wanted (keep going).
            try {
                target->Close();
                if (keepGoing && work) {
                    work->SetCopied();
                    work->Publish();
                } else if (work) {
                    work->Abandon();
                } else if (!keepGoing) {
                    target->DeleteTable();
                }
            } catch (const std::exception&) {
                // The copy's own failure is the one to report.
            }
            throw;
        }
        target->Close();
        if (work) {
            // A copy that was stopped is no copy either, unless what it got is wanted.
            if (result || keepGoing) {
                work->SetCopied();
                work->Publish();
            } else {
                work->Abandon();
            }
        }
    } catch (...) {
        try {
            finish();
        } catch (const std::exception&) {
            // The copy's own failure is the one to report.
        }
        throw;
    }
    finish();
    return result;
}

// ---- import --------------------------------------------------------------------------------------

bool TQUVTable::ImportTable(db::TDataSet& source, std::string& log, const db::TIndexDefs* sourceIndexDefs) {
    SetFiltered(false);
    const std::string before = log;
    CheckInactive();
    IndexDefs().Clear();
    AdvIndexDefs().Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    if (auto* engine = dynamic_cast<TQUVDataSet*>(&source)) {
        AdvFieldDefs().Assign(engine->AdvFieldDefs());
        AdvIndexDefs().Assign(engine->AdvIndexDefs());
    } else {
        FieldDefs().Assign(source.FieldDefs());
        if (sourceIndexDefs) {
            for (int i = 0; i < sourceIndexDefs->Count(); ++i) {
                const db::TIndexDef& def = (*sourceIndexDefs)[i];
                if (def.Fields.empty()) {
                    AppendLine(log, rtl::Format(SQUVImportIndexSkipped, {def.Name}));
                    continue;
                }
                db::TIndexDef& copy = IndexDefs().Add(def.Name, def.Fields, def.Options);
                copy.DescFields = def.DescFields;
                copy.CaseInsFields = def.CaseInsFields;
            }
        }
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (IndexDefs()[i].Name.empty()) {
                IndexDefs()[i].Name = "idxPrimaryKey";
                break;
            }
    }
    try {
        CreateTable();
    } catch (const std::exception& e) {
        log += rtl::Format(SQUVImportCreateError, {e.what()});
        return false;
    }
    Open();
    bool locked = false;
    bool started = false;
    try {
        Cursor()->LockTableData();
        locked = true;
        BeginWait(BeforeImport, "Import Table...");
        started = true;
        bool goOn = true;
        std::string copyLog;
        QUVCopyDataSetRows(
            this, source, *this, copyLog, goOn, true, false,
            [this](db::TComponent&, std::int32_t percent, bool& go) { StepWait(OnImportProgress, percent, go); }, 0,
            100);
        if (!copyLog.empty()) log += rtl::Format(SQUVImportCopyError, {copyLog});
        started = false;
        EndWait(AfterImport);
        locked = false;
        Cursor()->UnlockTableData();
    } catch (...) {
        try {
            if (started) EndWait(AfterImport);
            if (locked) Cursor()->UnlockTableData();
            Close();
        } catch (const std::exception&) {
            // The import's own failure is the one to report.
        }
        throw;
    }
    Close();
    return log == before;
}

// ---- restructure ---------------------------------------------------------------------------------

bool TQUVTable::RestructureTable(std::string& log) {
    CheckInactive();
    bool goOn = true;
    const std::string name = tableName_;
    TUsageHold hold(*this, QUVUsageTableOperation);
    TQUVDatabase* database = Database();
    if (database && database->InTransaction()) {
        try {
            QUVRaiseSQLError(QUVErrCreateTableInTransaction, {"CreateTable"});
        } catch (const std::exception& e) {
            log += rtl::Format(SQUVRestructureCreateError, {e.what()});
        }
        QUVRaiseSQLError(QUVErrRestructureInTransaction, {"RestructureTable"});
    }
    // The new table is built beside the old one under a scratch name and
    // takes the old one's place once it holds every row: whenever the work
    // stops, the table under its name holds all its rows, in the old shape
    // or the new. On a file the work is marked first, so that the next user
    // of the file finishes or undoes it when this process dies.
    std::unique_ptr<TQUVPendingWork> work;
    std::string scratch;
    if (!temporary_ && QUVIsDiskDatabase(database)) {
        try {
            QUVSettlePendingWork(*database);
        } catch (const std::exception&) {
            // What others left waits for the next settling; this work goes on.
        }
        work = std::make_unique<TQUVPendingWork>(*database, TQUVWorkKind::Restructure, name, true);
        scratch = work->ScratchName();
    } else {
        do scratch = QUVMakeTemporaryName("NEW_" + name + "_");
        while (database && database->TableExists(scratch));
    }
    TQUVTable target(nullptr);
    target.SetSessionName(GetSessionName());
    if (temporary_)
        target.SetTemporary(true);
    else
        target.SetDatabaseName(DatabaseName());
    target.SetTableName(scratch);
    target.DisableTempFiles = DisableTempFiles;
    target.AdvFieldDefs().Assign(RestructureFieldDefs());
    target.AdvIndexDefs().Assign(RestructureIndexDefs());
    const auto dropScratch = [&] {
        try {
            if (work)
                work->Abandon();
            else if (target.Exists())
                target.DeleteTable();
        } catch (const std::exception&) {
            // The restructure's own failure is the one to report.
        }
    };
    try {
        target.CreateTable();
    } catch (const std::exception& e) {
        log += rtl::Format(SQUVRestructureCreateError, {e.what()});
        dropScratch();
        return false;
    }
    bool result = false;
    try {
        target.Open();
        // Opening re-reads the definitions; the copy matches fields through
        // the edited list. The table is read alone: nobody changes it
        // while its rows move.
        TQUVAdvFieldDefs edited;
        edited.Assign(RestructureFieldDefs());
        {
            const TQUVRestoreOnExit alone(Exclusive, true);
            Open();
        }
        RestructureFieldDefs().Assign(edited);
        BeginWait(BeforeRestructure, "Restructure Table...");
        const bool filtered = Filtered();
        SetFiltered(false);
        const auto endCopy = [&] {
            SetFiltered(filtered);
            EndWait(AfterRestructure);
            target.Close();
            Close();
        };
        try {
            result = QUVCopyDataSetRows(
                this, *this, target, log, goOn, false, true,
                [this](db::TComponent&, std::int32_t percent, bool& go) {
                    StepWait(OnRestructureProgress, percent, go);
                },
                0, 99);
            if (result) HandOverAutoincCounters(target, true);
        } catch (...) {
            endCopy();
            throw;
        }
        endCopy();
    } catch (...) {
        try {
            target.Close();
            Close();
        } catch (const std::exception&) {
            // The restructure's own failure is the one to report.
        }
        dropScratch();
        throw;
    }
    if (!result) {
        dropScratch();
        return false;
    }
    try {
        if (work) {
            work->SetCopied();
            work->Publish();
        } else {
            DeleteTable();
            target.RenameTable(name);
        }
    } catch (const std::exception& e) {
        // Marked work left half way is finished by the next user of the file.
        log += rtl::Format(SQUVRestructureDeleteError, {e.what()});
        result = false;
    }
    hold.Release();
    return result;
}
