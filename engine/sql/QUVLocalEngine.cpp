#include "QUVLocalEngine.h"

#include <memory>
#include <mutex>

#include "CaseMapping.h"
#include "QUVDatabaseData.h"
#include "QUVDiskDatabaseData.h"
#include "QUVExcept.h"
#include "QUVMemEngine.h"
#include "QUVSQLErrors.h"
#include "QUVTempEngine.h"

namespace {

using TListGuard = std::lock_guard<std::recursive_mutex>;

std::recursive_mutex& ListLock() { return QUVDatabaseDataList().ListLock(); }

} // namespace

TQUVLocalSession::~TQUVLocalSession() {
    if (!databaseData_) return;
    try {
        Detach();
    } catch (const rtl::Exception&) {
        // The connection goes whatever its database data reported.
    }
}

TQUVDatabaseData& TQUVLocalSession::Attached() const {
    if (!databaseData_) QUVRaiseSQLError(QUVErrConnectionNotAttached);
    return *databaseData_;
}

TQUVDiskDatabaseData* TQUVLocalSession::AttachedDisk() const {
    return dynamic_cast<TQUVDiskDatabaseData*>(databaseData_);
}

bool TQUVLocalSession::MatchesDatabaseData(TQUVDatabaseData& databaseData) const {
    if (DatabaseName == QUVMemoryDatabaseName) return dynamic_cast<TQUVMemoryDatabaseData*>(&databaseData) != nullptr;
    if (DatabaseName == QUVTemporaryDatabaseName)
        return dynamic_cast<TQUVTemporaryDatabaseData*>(&databaseData) != nullptr;
    const auto* disk = dynamic_cast<TQUVDiskDatabaseData*>(&databaseData);
    return disk && disk->IsDatabaseFile(DatabaseFileName) &&
           rtl::AnsiUpperCase(disk->SessionKey) == rtl::AnsiUpperCase(SessionName);
}

TQUVDatabaseData* TQUVLocalSession::FindDatabaseData() const {
    TListGuard guard(ListLock());
    for (TQUVDatabaseData* data : QUVDatabaseDataList().Items())
        if (MatchesDatabaseData(*data)) return data;
    return nullptr;
}

TQUVDiskDatabaseData* TQUVLocalSession::CreateDiskDatabaseData() const {
    auto data = std::make_unique<TQUVDiskDatabaseData>();
    data->DatabaseFileName = DatabaseFileName;
    data->ReadOnly = ReadOnly;
    data->MaxSessionCount = MaxConnections;
    data->Password = Password;
    data->PageSize = PageSize;
    data->PagesPerExtent = PageCountInExtent;
    data->SessionKey = SessionName;
    TListGuard guard(ListLock());
    QUVDatabaseDataList().Add(data.get());
    return data.release();
}

TQUVDatabaseData* TQUVLocalSession::FindOrCreateDatabaseData() const {
    TListGuard guard(ListLock());
    if (TQUVDatabaseData* data = FindDatabaseData()) return data;
    return CreateDiskDatabaseData();
}

void TQUVLocalSession::SetConnected(bool connected) {
    if (connected == GetConnected()) return;
    TListGuard guard(ListLock());
    if (connected)
        Attach();
    else
        Detach();
}

void TQUVLocalSession::Attach() {
    databaseData_ = FindOrCreateDatabaseData();
    databaseData_->AddSession(*this);
    ReadOnly = databaseData_->ReadOnly;
    TQUVDiskDatabaseData* disk = AttachedDisk();
    if (!disk) return;
    // A file the process has open already was opened under another
    // connection's password: this one must bring the same.
    if (disk->IsEncrypted() && !disk->Password.Password.empty() && Password.Password != disk->Password.Password)
        QUVRaiseSQLError(QUVErrDatabasePasswordInvalid);
    Password = disk->Password;
    PageSize = disk->PageSize;
    PageCountInExtent = disk->PagesPerExtent;
    MaxConnections = disk->MaxSessionCount;
}

void TQUVLocalSession::Detach() {
    TQUVDatabaseData* data = databaseData_;
    // An open transaction goes with the connection; the session leaves, the
    // reference goes and an unused disk database data is freed whatever the
    // rollback or the release of the session's slot reports.
    auto release = [&] {
        databaseData_ = nullptr;
        if (dynamic_cast<TQUVDiskDatabaseData*>(data)) data->FreeIfUnused();
    };
    try {
        if (InTransaction) {
            InTransaction = false;
            data->RollbackSession(*this);
        }
    } catch (...) {
        try {
            data->RemoveSession(*this);
        } catch (...) {
            // The rollback's error is the one to report.
        }
        release();
        throw;
    }
    try {
        data->RemoveSession(*this);
    } catch (...) {
        release();
        throw;
    }
    release();
}

std::uint8_t TQUVLocalSession::GetDatabaseFlag() {
    TQUVDiskDatabaseData* disk = AttachedDisk();
    return disk ? disk->GetDatabaseFlag() : 0;
}

void TQUVLocalSession::SetDatabaseFlag(std::uint8_t flag) {
    if (TQUVDiskDatabaseData* disk = AttachedDisk()) disk->SetDatabaseFlag(flag);
}

void TQUVLocalSession::CreateDatabase() {
    TListGuard guard(ListLock());
    if (FindDatabaseData()) QUVRaiseSQLError(QUVErrDatabaseAlreadyOpen);
    // It has no session: freeing it takes it out of the list again.
    std::unique_ptr<TQUVDiskDatabaseData> data(CreateDiskDatabaseData());
    data->CreateDatabase();
}

void TQUVLocalSession::GetTableNames(TQUVStringList& names) {
    TQUVDatabaseData* data = databaseData_ ? databaseData_ : FindDatabaseData();
    if (!data) QUVRaiseSQLError(QUVErrConnectionNotAttached);
    data->GetTableNames(names);
}

bool TQUVLocalSession::TableExists(const std::string& tableName) {
    TQUVDatabaseData* data = databaseData_ ? databaseData_ : FindDatabaseData();
    if (!data) QUVRaiseSQLError(QUVErrConnectionNotAttached);
    return data->TableExists(tableName);
}

void TQUVLocalSession::Commit(bool flush) {
    if (!InTransaction) QUVRaiseSQLError(QUVErrNotInTransaction);
    TQUVDatabaseData& data = Attached();
    try {
        data.CommitSession(*this, flush);
    } catch (...) {
        // A commit that fails is rolled back: the transaction is over either
        // way, and the commit's failure is the one to report.
        InTransaction = false;
        try {
            data.RollbackSession(*this);
        } catch (...) {
            // What the rollback could not give back stays with the file (leaked pages).
        }
        throw;
    }
    InTransaction = false;
}

void TQUVLocalSession::Rollback() {
    if (!InTransaction) QUVRaiseSQLError(QUVErrNotInTransaction);
    TQUVDatabaseData& data = Attached();
    // Over whatever the rollback meets: its pages are dropped and its locks
    // released before a failure to give pages back is reported.
    InTransaction = false;
    data.RollbackSession(*this);
}

void TQUVLocalSession::FlushBuffers() { Attached().FlushBuffers(); }

void TQUVLocalSession::TruncateFile() {
    if (TQUVDiskDatabaseData* disk = AttachedDisk()) disk->TruncateFreeTail();
}
