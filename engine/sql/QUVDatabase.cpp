/*
 * Opens a database file within a session and keeps whatever depends on that connection in step
 * with it. Open either borrows a shared handle or goes through Connect, which may lead to a repair
 * and a second connection, and then settles what killed work left behind. The methods work through
 * connection_, while ownConnection_ is filled when this object made the connection itself; that
 * difference decides what Close tears down. Close lets go of dependents first: the kept target,
 * queries, other datasets, operator tables and borrowers, then the connection.
 */
#include "QUVDatabase.h"

#include <algorithm>
#include <filesystem>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "Format.h"
#include "QUVDatabaseRebuild.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVEngineDialogs.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"
#include "QUVPendingWork.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "QUVStorageErrors.h"

namespace {

// The wrong-password error of the storage engine, the one that asks again.
constexpr std::int32_t WrongPasswordCode = 30445;

// The error_code form reports an unreachable path as false where the plain form would throw. A
// directory of that name gives false as well.
bool FileExists(const std::string& fileName) {
    std::error_code ec;
    return std::filesystem::is_regular_file(fileName, ec);
}

// The first connection of the process to a file it may write finishes or
// undoes what killed work left in the file and removes what a killed
// rebuild left beside it, whether the open asked about a repair or not, and
// whatever the answer. What cannot be done now waits for the next open.
void SettleLeftovers(TQUVDatabase& database) {
    const TQUVLocalSession* connection = database.Connection();
    const auto* disk = dynamic_cast<const TQUVDiskDatabaseData*>(connection->DatabaseData());
    // A session count of 1 means the connection just opened is alone on the file's data; at 2 or
    // more another one may be working there, and nothing is touched.
    if (!disk || connection->ReadOnly || disk->Sessions.size() != 1 ||
        database.DatabaseName().empty())
        return;
    // The tables that settle hold the database; it stays open when they let go.
    ++database.RefCount;
    try {
        QUVSettlePendingWork(database);
    } catch (const std::exception&) {
        // Left marked for the next open.
    }
    // Lowered directly, so reaching zero here closes nothing.
    --database.RefCount;
    try {
        QUVRemoveRebuildLeftovers(database.DatabaseFileName());
    } catch (const std::exception&) {
        // Left for the next open.
    }
}

} // namespace

TQUVDatabase::TQUVDatabase(db::TComponent* owner) : db::TComponent(owner) {
    TQUVSession* session = dynamic_cast<TQUVSession*>(owner);
    if (!session) session = QUVAutoNamedSession(owner);
    if (!session) session = &QUVDefaultSession();
    session_ = session;
    sessionName_ = session->SessionName();
    // Asks for the opRemove notice that Notification turns into SessionFreed; without it session_
    // would dangle once the session is gone.
    FreeNotification(session);
    session->AddDatabase(this);
}

TQUVDatabase::~TQUVDatabase() {
    try {
        Close();
    } catch (const rtl::Exception&) {
        // The component goes whatever closing reported.
    }
    // Close returns early on a closed database and may stop halfway on an error, so both lists are
    // emptied here again. Leaving the session comes last because CloseBorrowers needs session_.
    dataSets_.clear();
    CloseOperatorTables();
    LeaveSession();
}

void TQUVDatabase::LeaveSession() {
    if (!session_) return;
    TQUVSession* session = session_;
    // Cleared before the session is told, so that anything called back from there finds the
    // database already without a session.
    session_ = nullptr;
    RemoveFreeNotification(session);
    session->RemoveDatabase(this);
}

void TQUVDatabase::SessionFreed(TQUVSession* session) {
    if (session != session_) return;
    RemoveFreeNotification(session);
    // With session_ already null, CloseBorrowers, reached through Close, does not walk the list of
    // a session that is going away.
    session_ = nullptr;
    const bool wasDefault = session->IsDefault();
    try {
        Close();
        // The default session goes last, with the engine: nothing to fall back to.
        if (!wasDefault) SetSessionName(std::string());
    } catch (const rtl::Exception&) {
        // A session being freed cannot report its databases' failures.
    }
}

void TQUVDatabase::Notification(db::TComponent* component, db::TOperation operation) {
    db::TComponent::Notification(component, operation);
    if (operation == db::TOperation::opRemove && component == session_)
        SessionFreed(static_cast<TQUVSession*>(component));
}

// ---- properties ----------------------------------------------------------------

void TQUVDatabase::SetConnected(bool value) {
    if (value)
        Open();
    else
        Close();
}

void TQUVDatabase::SetDatabaseFileName(const std::string& value) {
    if (value == databaseFileName_) return;
    // A new file name closes the connection, where a new database name or session name raises
    // while connected. Setting the same file name again returns earlier and leaves the connection
    // alone.
    Close();
    databaseFileName_ = value;
}

void TQUVDatabase::SetDatabaseName(const std::string& value) {
    if (value == databaseName_) return;
    // Comes after the comparison, so setting the present name again is accepted on an open
    // database. SetSessionName tests in the opposite order and raises even for its present name.
    CheckInactive();
    CheckDuplicateName(value);
    databaseName_ = value;
}

void TQUVDatabase::SetSessionName(const std::string& value) {
    CheckInactive();
    if (value == sessionName_) return;
    sessionName_ = value;
    // During destruction the name is merely recorded, since joining would register a dying object
    // with a session.
    if (!Destroying()) BindSession(false);
}

void TQUVDatabase::SetKeepConnection(bool value) {
    if (value == keepConnection_) return;
    keepConnection_ = value;
    if (!value && RefCount == 0) Close();
}

// ---- checks and the session ------------------------------------------------------

void TQUVDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !Temporary) db::DatabaseError(SQUVDatabaseNameMissing, this);
}

void TQUVDatabase::CheckInactive() const {
    if (Connected()) db::DatabaseError(SQUVDatabaseOpen, this);
}

void TQUVDatabase::CheckActive() const {
    if (!Connected()) db::DatabaseError(SQUVDatabaseClosed, this);
}

void TQUVDatabase::SetSession(TQUVSession& session) {
    CheckInactive();
    sessionName_ = session.SessionName();
    JoinSession(session);
}

void TQUVDatabase::JoinSession(TQUVSession& session) {
    if (&session == session_) return;
    LeaveSession();
    session_ = &session;
    FreeNotification(&session);
    session.AddDatabase(this);
    try {
        // Possible only after joining, because the check searches session_. On a clash the
        // database stays in the new session but gives up its name, so names there remain unique.
        CheckDuplicateName(databaseName_);
    } catch (...) {
        databaseName_.clear();
        throw;
    }
}

// With raising false, an unknown name joins nothing and raises nothing; Open calls again with
// true, which is when a wrong name is reported.
void TQUVDatabase::BindSession(bool raising) {
    TQUVSession* session =
        raising ? &QUVSessionList().GetSession(sessionName_) : QUVSessionList().FindSession(sessionName_);
    if (session) JoinSession(*session);
    if (raising && session_) session_->SetActive(true);
}

void TQUVDatabase::CheckDuplicateName(const std::string& name) {
    if (name.empty() || !session_) return;
    // Held across search and delete, so the database found cannot be taken up by another thread
    // using the same lock in between.
    TQUVSessionLockGuard lock(*session_);
    TQUVDatabase* other = session_->FindDatabase(name);
    // Two databases may bear one name when both set HandleShared; one of them setting it is not
    // enough.
    if (!other || other == this || (other->HandleShared && HandleShared)) return;
    // Both conditions count: a temporary database with RefCount 0 is deleted below, one with
    // RefCount 1 raises like a permanent one.
    if (!other->Temporary || other->RefCount > 0) db::DatabaseErrorFmt(SQUVDuplicateDatabaseName, {name}, this);
    // An idle temporary database gives way.
    delete other;
}

// ---- opening and closing -----------------------------------------------------------

std::unique_ptr<TQUVLocalSession> TQUVDatabase::CreateConnection() const {
    // Copies the present properties into an unconnected session object. Later changes to the
    // properties do not reach it, so a retry has to build a new one.
    auto connection = std::make_unique<TQUVLocalSession>();
    connection->DatabaseName = databaseName_;
    connection->DatabaseFileName = databaseFileName_;
    connection->Password = TQUVPassword{Password, CryptoAlgorithm};
    connection->PageSize = PageSize;
    connection->PageCountInExtent = PageCountInExtent;
    connection->MaxConnections = MaxConnections;
    connection->ReadOnly = ReadOnly;
    connection->Exclusive = Exclusive;
    connection->MultiUser = MultiUser;
    connection->SessionName = MultiUser ? sessionName_ : std::string();
    return connection;
}

void TQUVDatabase::Open() {
    if (Connected()) return;
    CheckDatabaseName();
    // Must precede the lookup and the lock, since it may replace session_.
    BindSession(true);
    if (HandleShared) {
        if (TQUVLocalSession* shared = session_->FindSharedHandle(databaseName_)) {
            // A borrowed handle skips the file check, the password loop and the settling, all of
            // which belong to the database that made the connection. ownConnection_ stays empty,
            // which is how HandleBorrowed recognizes the case.
            connection_ = shared;
            return;
        }
    }
    TQUVSessionLockGuard lock(*session_);
    if (!Temporary && !FileExists(databaseFileName_))
        db::DatabaseErrorFmt(SQUVDatabaseFileMissing, {databaseFileName_}, this);
    // Each turn goes through CreateConnection again, so a Password changed by the handler or the
    // dialog takes effect on the next attempt.
    for (;;) {
        try {
            ownConnection_ = Connect();
        } catch (const EQUVException& e) {
            // AskPassword runs for the wrong-password code alone; any other error leaves at once,
            // with ownConnection_ and connection_ still empty.
            if (e.NativeError == WrongPasswordCode && AskPassword()) continue;
            throw;
        }
        break;
    }
    connection_ = ownConnection_.get();
    // From here the properties tell what the file has, not what was asked for: a PageSize left at
    // 4096 reads 8192 after opening a file with pages of that size.
    ReadOnly = connection_->ReadOnly;
    CryptoAlgorithm = connection_->Password.EncryptionAlgorithm;
    PageSize = connection_->PageSize;
    PageCountInExtent = connection_->PageCountInExtent;
    MaxConnections = connection_->MaxConnections;
    // Last, because it reaches the file through Connection(), which is null until connection_ is
    // set.
    SettleLeftovers(*this);
}

std::unique_ptr<TQUVLocalSession> TQUVDatabase::Connect() {
    std::unique_ptr<TQUVLocalSession> connection = CreateConnection();
    // On failure the connection is detached and freed as it goes.
    connection->SetConnected(true);
    // A connection that may only read cannot make a repair (it puts a new
    // file in the file's place): none is offered, and the file opens as it
    // stands, still needing it.
    if (connection->RepairNeeded && !SilentMode && !connection->ReadOnly) OfferRepair(connection);
    return connection;
}

void TQUVDatabase::OfferRepair(std::unique_ptr<TQUVLocalSession>& connection) {
    auto* disk = dynamic_cast<TQUVDiskDatabaseData*>(connection->DatabaseData());
    if (!disk || !disk->DiskPageManager()) return;
    // Read now, because the page manager goes when the connection is reset below.
    const double version = disk->DiskPageManager()->FileHeader().Version;
    // A file of the current format gets a question that can be declined. An older one gets an
    // announcement, after which the conversion goes ahead unless a repair is already running.
    const bool repair =
        version >= QUVOldestCurrentVersion ? AskRepair(connection->JournalSetAside) : AnnounceConversion();
    if (!repair) return;
    // The repair works on a closed file, so the connection has to go first. This is the caller's
    // own pointer: if the repair raises, it stays empty and Open fails without a connection.
    connection.reset();
    {
        // While set, AnnounceConversion and the built-in question of AskRepair answer no, so an
        // open of this database during the repair does not start another one through them.
        const TQUVRestoreOnExit inProgress(repairInProgress_, true);
        std::string errorText;
        try {
            RepairDatabase(errorText);
        } catch (const EQUVException& e) {
            // A repair the machine stopped (a full disk) is told as the machine's failure.
            if (e.OSError != 0) throw;
            QUVRaiseSQLError(QUVErrDatabaseConversion, {QUVSupportAddressInUse()});
        } catch (const rtl::EOSError&) {
            // Needs its own handler ahead of the general one, which would replace the operating
            // system's error with the conversion error.
            throw;
        } catch (const rtl::Exception&) {
            QUVRaiseSQLError(QUVErrDatabaseConversion, {QUVSupportAddressInUse()});
        }
        // Text without an exception means the repair finished but could not copy everything; the
        // user is warned and the opening goes on.
        if (!errorText.empty()) QUVEngineDialogs().Warn(errorText);
    }
    // The new connection is not tested for RepairNeeded, so a file still marked after its repair
    // opens without a second offer.
    connection = CreateConnection();
    connection->SetConnected(true);
}

// A handler takes precedence over SilentMode, which suppresses just the dialog. Since retry starts
// as false, a handler that does nothing ends the attempts.
bool TQUVDatabase::AskPassword() {
    if (OnPassword) {
        bool retry = false;
        OnPassword(*this, retry);
        return retry;
    }
    if (SilentMode) return false;
    return ShowDatabasePasswordDialog(*this, std::string());
}

bool TQUVDatabase::AskRepair(const std::string& journalSetAside) {
    // The handler is consulted even during a repair, but not in SilentMode, because Connect then
    // makes no offer at all.
    if (OnNeedRepair) {
        bool doRepair = false;
        OnNeedRepair(*this, doRepair);
        return doRepair;
    }
    if (repairInProgress_) return false;
    if (!journalSetAside.empty())
        return QUVEngineDialogs().Confirm(rtl::Format(SQUVAskRepairJournalSetAside, {journalSetAside}));
    return QUVEngineDialogs().Confirm(SQUVAskRepair);
}

bool TQUVDatabase::AnnounceConversion() {
    if (repairInProgress_) return false;
    QUVEngineDialogs().Inform(SQUVAnnounceConversion);
    return true;
}

void TQUVDatabase::RepairDatabase(std::string& errorText) {
    // Cleared first, so text from an earlier call cannot pass for a result of this one.
    errorText.clear();
    TQUVDatabaseRepair* repair = QUVDatabaseRepair();
    if (!repair) QUVRaiseSQLError(QUVErrRepairUnavailable, {databaseFileName_});
    repair->RepairDatabase(*this, errorText);
}

void TQUVDatabase::Close() {
    // Done before the connected test and before the datasets go, while the connection the target
    // table uses still exists.
    ReleaseKeptTarget();
    if (!Connected()) return;
    CloseDataSets();
    CloseOperatorTables();
    if (ownConnection_) {
        // Borrowers hold a bare pointer to this connection and must drop it before the reset below
        // frees it. They are recognized by comparing with connection_, so that is cleared
        // afterwards.
        CloseBorrowers();
        connection_ = nullptr;
        // Detaches as it goes.
        ownConnection_.reset();
    } else {
        connection_ = nullptr;
    }
    RefCount = 0;
}

void TQUVDatabase::CloseBorrowers() {
    if (!session_) return;
    for (std::int32_t i = session_->DatabaseCount(); i-- > 0;) {
        // Closing one database may take others out of the session, so the index is tested again.
        // If five shrink to two while index 4 is handled, 3 and 2 are skipped and the walk resumes
        // at 1.
        if (i >= session_->DatabaseCount()) continue;
        TQUVDatabase* other = session_->Databases(i);
        if (other != this && other->HandleBorrowed() && other->connection_ == connection_) other->Close();
    }
}

void TQUVDatabase::CloseDataSets() {
    // Queries first: their results may hold tables the others read.
    for (;;) {
        // Searched from the start each time, because Disconnect may change the list and invalidate
        // iterators.
        const auto query =
            std::find_if(dataSets_.begin(), dataSets_.end(), [](TQUVSessionDataSet* d) { return d->IsQuery(); });
        if (query == dataSets_.end()) break;
        TQUVSessionDataSet* dataSet = *query;
        dataSet->Disconnect();
        // A dataset that did not leave is taken off all the same.
        DetachDataSet(dataSet);
    }
    while (!dataSets_.empty()) {
        TQUVSessionDataSet* dataSet = dataSets_.back();
        dataSet->Disconnect();
        // Guarantees that the list shrinks on each pass even if Disconnect left the entry there;
        // if it is already gone, erasing does nothing.
        DetachDataSet(dataSet);
    }
}

void TQUVDatabase::AttachDataSet(TQUVSessionDataSet* dataSet) {
    // Null and repeated attachments are ignored, so a single detach is enough however often a
    // dataset attached.
    if (dataSet && std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TQUVDatabase::DetachDataSet(TQUVSessionDataSet* dataSet) { std::erase(dataSets_, dataSet); }

void TQUVDatabase::AttachOperatorTable(TQUVAOTableCursor* table) {
    if (table && std::find(operatorTables_.begin(), operatorTables_.end(), table) == operatorTables_.end())
        operatorTables_.push_back(table);
}

void TQUVDatabase::DetachOperatorTable(TQUVAOTableCursor* table) { std::erase(operatorTables_, table); }

void TQUVDatabase::CloseOperatorTables() {
    while (!operatorTables_.empty()) {
        TQUVAOTableCursor* table = operatorTables_.back();
        // Must make the table let go of the connection, which Close frees soon after; detaching it
        // here as well keeps the loop finite.
        table->DatabaseClosing();
        DetachOperatorTable(table);
    }
}

void TQUVDatabase::CreateDatabase() {
    CheckDatabaseName();
    BindSession(true);
    CheckInactive();
    TQUVSessionLockGuard lock(*session_);
    // The connection is a temporary that dies with this statement, and connection_ is not set, so
    // the database remains closed.
    CreateConnection()->CreateDatabase();
}

// ---- tables and transactions ---------------------------------------------------------

bool TQUVDatabase::TableExists(const std::string& tableName) {
    Open();
    return connection_->TableExists(tableName);
}

void TQUVDatabase::GetTableNames(std::vector<std::string>& names) {
    // Noted before Open, so that a database the caller had open stays open, while one opened for
    // this call is closed again on success and on failure.
    const bool wasConnected = Connected();
    Open();
    try {
        connection_->GetTableNames(names);
    } catch (...) {
        if (!wasConnected) Close();
        throw;
    }
    if (!wasConnected) Close();
}

void TQUVDatabase::KeepTarget(const void* keeper, std::function<void()> release) {
    // Releases a target held by another keeper. The same keeper's earlier entry is replaced below
    // without its release being called.
    ReleaseKeptTarget(keeper);
    targetKeeper_ = keeper;
    releaseTarget_ = std::move(release);
}

void TQUVDatabase::ReleaseKeptTarget(const void* keeper) {
    if (!releaseTarget_ || (keeper && keeper == targetKeeper_)) return;
    // Moved out, and the fields cleared, before the call: if the callback leads back here or into
    // Close, no target is found and the release does not run twice.
    const std::function<void()> release = std::move(releaseTarget_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly for the
    // test above to work.
    releaseTarget_ = nullptr;
    targetKeeper_ = nullptr;
    release();
}

void TQUVDatabase::ForgetKeptTarget(const void* keeper) {
    // A keeper whose target has since been replaced must not erase the entry of its successor.
    if (keeper != targetKeeper_) return;
    releaseTarget_ = nullptr;
    targetKeeper_ = nullptr;
}

void TQUVDatabase::StartTransaction() {
    CheckActive();
    // The kept table is closed before the transaction begins, so its closing does not fall inside
    // the transaction; Commit and Rollback release it before they end one.
    ReleaseKeptTarget();
    if (connection_->InTransaction) db::DatabaseError(SQUVAlreadyInTransaction, this);
    connection_->StartTransaction();
}

void TQUVDatabase::Commit(bool flush) {
    CheckActive();
    ReleaseKeptTarget();
    connection_->Commit(flush);
}

void TQUVDatabase::Rollback() {
    CheckActive();
    ReleaseKeptTarget();
    connection_->Rollback();
}

bool TQUVDatabase::InTransaction() const { return connection_ && connection_->InTransaction; }

TQUVDiskPageManager* QUVDiskPagesOf(const TQUVDatabase& database) {
    const TQUVLocalSession* connection = database.Connection();
    // A closed database, data not kept on disk and a missing page manager all end in nullptr, so
    // callers have one case to test.
    auto* disk = connection ? dynamic_cast<TQUVDiskDatabaseData*>(connection->DatabaseData()) : nullptr;
    return disk ? disk->DiskPageManager() : nullptr;
}

std::string QUVJournalNotUndone(const TQUVDatabase& database) {
    const TQUVDiskPageManager* pages = QUVDiskPagesOf(database);
    return pages && pages->CommitNotUndone() ? pages->File.JournalName() : std::string();
}

bool QUVCommitNotUndone(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr && engine->NativeError == QUVErrDiskPageManagerCommitNotUndone.Code;
}

bool QUVWriteRefusedReadOnly(const std::exception& error) {
    // A dataset error is decided here by its message text alone. Engine errors go on to the
    // comparison of NativeError with the listed codes, and any other exception type gives false.
    if (const auto* data = dynamic_cast<const db::EDatabaseError*>(&error))
        return data->Message.find(db::SDataSetReadOnly) != std::string::npos;
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    if (engine == nullptr) return false;
    for (const TQUVSQLError* refused : {&QUVErrPostReadOnly, &QUVErrDeleteReadOnly, &QUVErrAddRecordReadOnly,
                                        &QUVErrBlobReadOnly, &QUVErrBlobDataSetReadOnly})
        if (engine->NativeError == refused->Code) return true;
    return false;
}
