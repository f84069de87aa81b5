// The mark of work that builds a table under a scratch name, the work's
// lock, and the settling of work whose process is gone.
#include "QUVPendingWork.h"
#include "QUVDatabaseCopy.h"

#include <cerrno>
#include <iterator>
#include <random>
#include <vector>

#include "CaseMapping.h"
#include "OSByteLocks.h"
#include "OSFile.h"
#include "QUVDatabase.h"
#include "QUVDiskDatabaseData.h"
#include "QUVExcept.h"
#include "QUVLocalEngine.h"
#include "QUVSQLErrors.h"
#include "QUVSystemFiles.h"
#include "QUVTable.h"
#include "QUVTypes.h"

// ---- live locks ----------------------------------------------------------------------------------

struct TQUVLiveLock::THandle {
    os::TFile File;
    os::TByteLocks Locks;
    ~THandle() {
        File.Close();
        Locks.Detach();
    }
};

std::unique_ptr<TQUVLiveLock> TQUVLiveLock::Take(const std::string& file, std::int64_t position) {
    auto handle = std::make_unique<THandle>();
    handle->File = os::TFile::Open(file, os::OpenMode::ReadOnly);
    handle->Locks.Attach(handle->File.Handle(), true);
    const int error = handle->Locks.Lock(position, 1);
    if (error == EAGAIN) return nullptr;
    if (error != 0) os::RaiseOSError(error, "Cannot lock the file " + file);
    std::unique_ptr<TQUVLiveLock> lock(new TQUVLiveLock());
    lock->handle_ = std::move(handle);
    return lock;
}

TQUVLiveLock::~TQUVLiveLock() = default;

bool QUVLiveLockHeld(const std::string& file, std::int64_t position) {
    try {
        os::TFile handle = os::TFile::Open(file, os::OpenMode::ReadOnly);
        os::TByteLocks locks;
        locks.Attach(handle.Handle(), true);
        const int error = locks.Probe(position, 1);
        handle.Close();
        locks.Detach();
        return error != 0;
    } catch (const std::exception&) {
        return true;
    }
}

namespace {

// A work's lock: a byte of the database file far past any page the file
// could hold, below the bytes that emulate sharing.
constexpr std::int64_t WorkLockBase = 0x7FFFFFFF00000000LL;

std::int64_t WorkLockPosition(std::int32_t token) { return WorkLockBase + token; }

// The mark table's fields, in order.
struct TMarkField {
    const char* Name;
    db::TFieldType Type;
    std::int32_t Size;
};
constexpr TMarkField MarkFields[] = {
    {"WorkToken", db::ftInteger, 0},     {"WorkKind", db::ftString, 12},  {"TargetName", db::ftString, 255},
    {"ScratchName", db::ftString, 255}, {"ReplaceTarget", db::ftBoolean, 0}, {"Copied", db::ftBoolean, 0},
};

// The name scratch tables of a kind start with.
const char* ScratchPrefix(TQUVWorkKind kind) { return kind == TQUVWorkKind::Restructure ? "NEW_" : "COPY_"; }
const char* KindName(TQUVWorkKind kind) { return kind == TQUVWorkKind::Restructure ? "RESTRUCTURE" : "COPY"; }

struct TMark {
    std::int32_t Token = 0;
    std::string Kind;
    std::string Target;
    std::string Scratch;
    bool Replace = false;
    bool Copied = false;
};

std::unique_ptr<TQUVTable> TableOf(TQUVDatabase& database, const std::string& name) {
    auto table = std::make_unique<TQUVTable>(nullptr);
    table->SetSessionName(database.SessionName());
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    return table;
}

void DropTable(TQUVDatabase& database, const std::string& name) { TableOf(database, name)->DeleteTable(); }

// The mark table, opened (exclusively when asked); 30611 when the table of
// that name is not the engine's.
std::unique_ptr<TQUVTable> OpenMarks(TQUVDatabase& database, bool exclusive = false) {
    std::unique_ptr<TQUVTable> table = TableOf(database, QUVPendingWorkTable);
    table->Exclusive = exclusive;
    table->Open();
    bool ours = table->FieldCount() == static_cast<int>(std::size(MarkFields));
    for (int i = 0; ours && i < table->FieldCount(); ++i)
        ours = table->Fields()[i].FieldName() == MarkFields[i].Name &&
               table->Fields()[i].DataType() == MarkFields[i].Type;
    if (!ours) QUVRaiseSQLError(QUVErrPendingWorkTable, {database.DatabaseFileName(), QUVPendingWorkTable});
    return table;
}

std::vector<TMark> ReadMarks(TQUVTable& table) {
    std::vector<TMark> marks;
    for (table.First(); !table.Eof(); table.Next()) {
        TMark mark;
        mark.Token = table.FieldByName("WorkToken").AsInteger();
        mark.Kind = table.FieldByName("WorkKind").AsString();
        mark.Target = table.FieldByName("TargetName").AsString();
        mark.Scratch = table.FieldByName("ScratchName").AsString();
        mark.Replace = table.FieldByName("ReplaceTarget").AsBoolean();
        mark.Copied = table.FieldByName("Copied").AsBoolean();
        marks.push_back(std::move(mark));
    }
    return marks;
}

// Whether a mark names tables the way the engine's work does: a kind it
// knows, a target, and a scratch table of that kind's making that is not
// the target. Anything else is left alone.
bool Plausible(const TMark& mark) {
    for (const TQUVWorkKind kind : {TQUVWorkKind::Restructure, TQUVWorkKind::Copy}) {
        if (mark.Kind != KindName(kind)) continue;
        const std::string prefix = ScratchPrefix(kind);
        const std::size_t digits = mark.Scratch.find_last_not_of("0123456789");
        return !mark.Target.empty() && mark.Scratch.size() > prefix.size() &&
               rtl::AnsiUpperCase(mark.Scratch.substr(0, prefix.size())) == prefix && digits != std::string::npos &&
               digits + 1 < mark.Scratch.size() && mark.Scratch[digits] == '_' &&
               rtl::AnsiUpperCase(mark.Scratch) != rtl::AnsiUpperCase(mark.Target);
    }
    return false;
}

void DeleteMark(TQUVDatabase& database, std::int32_t token) {
    std::unique_ptr<TQUVTable> marks = OpenMarks(database);
    if (marks->Locate("WorkToken", rtl::Variant(token), 0)) marks->Delete();
}

// The mark table opened alone, or none while another user has it open
// (writing a mark of their own just now).
std::unique_ptr<TQUVTable> OpenMarksAlone(TQUVDatabase& database) {
    try {
        return OpenMarks(database, true);
    } catch (const EQUVException& e) {
        if (e.NativeError == QUVErrPendingWorkTable.Code) throw;
    } catch (const std::exception&) {
        // Held by another user all the same.
    }
    return nullptr;
}

// Drops the mark table when no work is marked in it and nobody has it open;
// whether it did.
bool DropMarksWhenEmpty(TQUVDatabase& database) {
    if (!database.TableExists(QUVPendingWorkTable)) return false;
    {
        const std::unique_ptr<TQUVTable> marks = OpenMarksAlone(database);
        if (!marks || marks->RecordCount() != 0) return false;
    }
    DropTable(database, QUVPendingWorkTable);
    return true;
}

// Removes the mark of `token`: with the mark table, in one step, when it
// marks nothing else.
void RemoveMark(TQUVDatabase& database, std::int32_t token) {
    {
        const std::unique_ptr<TQUVTable> marks = OpenMarksAlone(database);
        if (marks) {
            marks->First();
            if (marks->RecordCount() != 1 || marks->FieldByName("WorkToken").AsInteger() != token) {
                if (marks->Locate("WorkToken", rtl::Variant(token), 0)) marks->Delete();
                return;
            }
        }
    }
    if (database.TableExists(QUVPendingWorkTable)) DropTable(database, QUVPendingWorkTable);
}

// Finishes or undoes marked work (see QUVPendingWork.h); whether the
// scratch table went. The mark stays.
bool Finish(TQUVDatabase& database, const TMark& mark) {
    const bool scratch = database.TableExists(mark.Scratch);
    if (!mark.Copied) {
        if (scratch) DropTable(database, mark.Scratch);
    } else if (scratch) {
        if (database.TableExists(mark.Target)) {
            // A copy that replaces nothing gives way to a table made meanwhile.
            DropTable(database, mark.Replace ? mark.Target : mark.Scratch);
        }
        if (database.TableExists(mark.Scratch)) TableOf(database, mark.Scratch)->RenameTable(mark.Target);
    }
    return scratch;
}

std::int32_t NewToken() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::int32_t> range(1, 0x7FFFFFFF);
    return range(random);
}

} // namespace

// ---- the work -------------------------------------------------------------------------------------

TQUVPendingWork::TQUVPendingWork(TQUVDatabase& database, TQUVWorkKind kind, const std::string& target,
                                 bool replaceTarget)
    : database_(database), target_(target), replace_(replaceTarget) {
    for (int attempt = 0; !lock_; ++attempt) {
        token_ = NewToken();
        lock_ = TQUVLiveLock::Take(database.DatabaseFileName(), WorkLockPosition(token_));
        if (!lock_ && attempt == 15) os::RaiseOSError(EAGAIN, "Cannot lock the file " + database.DatabaseFileName());
    }
    // A name that fits the table list, of no table there is.
    const std::string prefix = ScratchPrefix(kind);
    const std::string stem = prefix.size() + target.size() + 8 <= QUVTableNameMaxLength ? prefix + target + "_" : prefix;
    do scratch_ = QUVMakeTemporaryName(stem);
    while (database.TableExists(scratch_));
    try {
        if (!database.TableExists(QUVPendingWorkTable)) {
            std::unique_ptr<TQUVTable> made = TableOf(database, QUVPendingWorkTable);
            for (const TMarkField& field : MarkFields) made->FieldDefs().Add(field.Name, field.Type, field.Size);
            try {
                made->CreateTable();
            } catch (const EQUVException&) {
                // Another user made it first.
                if (!database.TableExists(QUVPendingWorkTable)) throw;
            }
        }
        std::unique_ptr<TQUVTable> marks = OpenMarks(database);
        marks->Append();
        marks->FieldByName("WorkToken").SetAsInteger(token_);
        marks->FieldByName("WorkKind").SetAsString(KindName(kind));
        marks->FieldByName("TargetName").SetAsString(target_);
        marks->FieldByName("ScratchName").SetAsString(scratch_);
        marks->FieldByName("ReplaceTarget").SetAsBoolean(replace_);
        marks->FieldByName("Copied").SetAsBoolean(false);
        marks->Post();
    } catch (...) {
        try {
            DropMarksWhenEmpty(database);
        } catch (const std::exception&) {
            // The mark's own failure is the one to report.
        }
        throw;
    }
}

TQUVPendingWork::~TQUVPendingWork() {
    if (done_) return;
    try {
        if (copied_)
            Publish();
        else
            Abandon();
    } catch (const std::exception&) {
        // What is not settled stays marked for the next user of the file.
    }
}

void TQUVPendingWork::SetCopied() {
    std::unique_ptr<TQUVTable> marks = OpenMarks(database_);
    if (!marks->Locate("WorkToken", rtl::Variant(token_), 0))
        QUVRaiseSQLError(QUVErrPendingWorkTable, {database_.DatabaseFileName(), QUVPendingWorkTable});
    marks->Edit();
    marks->FieldByName("Copied").SetAsBoolean(true);
    marks->Post();
    copied_ = true;
}

void TQUVPendingWork::Publish() {
    if (replace_ && database_.TableExists(target_)) DropTable(database_, target_);
    TableOf(database_, scratch_)->RenameTable(target_);
    done_ = true;
    // The table is whole under its name: a mark left now only names tables
    // that are gone, and the next settling removes it.
    try {
        RemoveMark(database_, token_);
    } catch (const std::exception&) {
        // The work is done; its mark goes at the next settling.
    }
    lock_.reset();
}

void TQUVPendingWork::Abandon() {
    done_ = true;
    try {
        TMark mark;
        mark.Token = token_;
        mark.Target = target_;
        mark.Scratch = scratch_;
        Finish(database_, mark);
        RemoveMark(database_, token_);
    } catch (const std::exception&) {
        // What is left stays marked for the next user of the file.
    }
    lock_.reset();
}

// ---- settling --------------------------------------------------------------------------------------

bool QUVHasPendingWork(TQUVDatabase& database) { return database.TableExists(QUVPendingWorkTable); }

bool QUVIsDiskDatabase(const TQUVDatabase* database) {
    return database && database->Connection() &&
           dynamic_cast<const TQUVDiskDatabaseData*>(database->Connection()->DatabaseData()) != nullptr;
}

std::vector<std::string> QUVSettlePendingWork(TQUVDatabase& database) {
    std::vector<std::string> gone;
    if (!QUVHasPendingWork(database)) return gone;
    std::vector<TMark> marks;
    try {
        marks = ReadMarks(*OpenMarks(database));
    } catch (const EQUVException& e) {
        // A table of that name that is not the engine's marks nothing.
        if (e.NativeError == QUVErrPendingWorkTable.Code) return gone;
        throw;
    }
    for (const TMark& mark : marks) {
        if (!Plausible(mark) || QUVLiveLockHeld(database.DatabaseFileName(), WorkLockPosition(mark.Token))) continue;
        if (Finish(database, mark)) gone.push_back(mark.Scratch);
        DeleteMark(database, mark.Token);
    }
    if (DropMarksWhenEmpty(database)) gone.push_back(QUVPendingWorkTable);
    return gone;
}

bool QUVSettleUnfinishedWork(TQUVDatabase& database) noexcept {
    try {
        QUVSettlePendingWork(database);
        return !QUVHasPendingWork(database);
    } catch (...) {
        return false;
    }
}
