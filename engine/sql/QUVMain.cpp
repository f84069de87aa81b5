/*
 * Builds and tears down the engine's process-wide context and runs the sessions through which
 * databases are opened by name. The context has to exist first: its constructor creates the shared
 * in-memory and temporary database data, the engine services, the session list and the default
 * session, which the free functions then reach through one pointer. A session starts on first use,
 * starting the default session before itself, and looks up or creates a database, counting its
 * users until the last one closes it. The current manager and the started flag are shared by all
 * sessions, and starting or stopping a session happens under one session lock.
 */
#include "QUVMain.h"

#include <algorithm>
#include <stdexcept>

#include "DBError.h"
#include "DBText.h"
#include "Format.h"
#include "QUVDatabase.h"
#include "QUVDatabaseData.h"
#include "QUVDatabaseRebuild.h"
#include "QUVEngineDialogs.h"
#include "QUVEngineServices.h"
#include "QUVLocalEngine.h"
#include "QUVSQLEngineServices.h"
#include "QUVMemEngine.h"
#include "QUVSQLErrors.h"
#include "QUVTableOpener.h"
#include "QUVTempEngine.h"

namespace {

TQUVEngineContext* currentContext = nullptr;
// Follows whichever started session was last made current; null again once the default session
// stops.
TQUVSessionComponentManager* currentManager = nullptr;
// Follows the default session's start and stop, not the context's lifetime, so a context can exist
// while this is still false.
bool engineStarted = false;

// Raises instead of returning null, so code that may run without a context, such as the session
// destructor, tests currentContext itself.
TQUVEngineContext& Context() {
    if (!currentContext) QUVRaiseSQLError(QUVErrEngineNotStarted);
    return *currentContext;
}

using TListGuard = std::lock_guard<std::recursive_mutex>;

// Holds the process-wide session lock for one scope.
class TSessionLockScope {
public:
    // The same thread may already hold this section: LockSession enters it and then reaches
    // StartStop through MakeCurrent. The section therefore has to allow nested entry.
    TSessionLockScope() : section_(QUVSessionList().SessionLock()) { section_.Enter(); }
    ~TSessionLockScope() { section_.Leave(); }
    TSessionLockScope(const TSessionLockScope&) = delete;
    TSessionLockScope& operator=(const TSessionLockScope&) = delete;

private:
    rtl::TCriticalSection& section_;
};

} // namespace

// ---- globals -----------------------------------------------------------------

TQUVSessionList& QUVSessionList() { return Context().SessionList(); }
TQUVSession& QUVDefaultSession() { return Context().DefaultSession(); }

// A null session accepts the database in whatever session it belongs to; otherwise both must be in
// the same one. A database without a session doesn't match.
bool QUVNamesStatementDatabase(const TQUVSession* session, const TQUVDatabase* own, std::string_view name) {
    return own && own->Session() && (!session || own->Session() == session) &&
           db::SameText(own->DatabaseName(), name);
}

// The statement's own database wins over a lookup by name, and its session then wins over the
// default one. Either way the reference count goes up by one, and used names the session through
// which the caller should close the database again.
TQUVDatabase& QUVOpenStatementDatabase(TQUVSession* session, TQUVDatabase* own, std::string_view name,
                                       const db::TComponent* owner, TQUVSession*& used) {
    if (QUVNamesStatementDatabase(session, own, name)) {
        used = own->Session();
        return used->OpenDatabase(*own);
    }
    used = session ? session : &QUVDefaultSession();
    return used->OpenDatabase(name, owner);
}
TQUVMemoryDatabaseData& QUVMemoryDatabase() { return Context().MemoryDatabase(); }
TQUVTemporaryDatabaseData& QUVTemporaryDatabase() { return Context().TemporaryDatabase(); }
bool QUVEngineStarted() { return engineStarted; }
TQUVSessionComponentManager* QUVCurrentSessionManager() { return currentManager; }

// The first match in component order is enough, because CheckOwnerSessions keeps an auto-named
// session from sharing its owner with another session.
TQUVSession* QUVAutoNamedSession(const db::TComponent* owner) {
    if (!owner) return nullptr;
    for (std::int32_t i = 0; i < owner->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TQUVSession*>(owner->Components(i));
        if (session && session->AutoSessionName()) return session;
    }
    return nullptr;
}

// ---- session list ------------------------------------------------------------

TQUVSessionList::~TQUVSessionList() { CloseAll(); }

void TQUVSessionList::AddSession(TQUVSession* session) {
    TListGuard guard(listLock_);
    sessions_.push_back(session);
}

// Removing a session that isn't listed does nothing. CloseAll relies on this, as it takes the
// session out before the destructor calls here.
void TQUVSessionList::RemoveSession(TQUVSession* session) {
    TListGuard guard(listLock_);
    std::erase(sessions_, session);
}

// An empty name stands for the default session, or gives null once the list is empty. Other names
// are compared without regard to case.
TQUVSession* TQUVSessionList::FindSession(std::string_view name) {
    TListGuard guard(listLock_);
    if (name.empty()) return sessions_.empty() ? nullptr : &QUVDefaultSession();
    for (TQUVSession* session : sessions_)
        if (db::SameText(session->SessionName(), name)) return session;
    return nullptr;
}

TQUVSession& TQUVSessionList::GetSession(std::string_view name) {
    TQUVSession* session = FindSession(name);
    if (!session) QUVRaiseSQLError(QUVErrInvalidSessionName, {name});
    return *session;
}

void TQUVSessionList::CloseAll() {
    // The list's lock is not held while a session goes: stopping it takes
    // the session lock, which comes first in the engine's lock order.
    for (;;) {
        TQUVSession* session = nullptr;
        {
            TListGuard guard(listLock_);
            if (sessions_.empty()) return;
            // Taking from the back frees the default session last, since it was added first. The
            // others need it while stopping, to hand the current manager back to it.
            session = sessions_.back();
            sessions_.pop_back();
        }
        delete session;
    }
}

std::int32_t TQUVSessionList::Count() {
    TListGuard guard(listLock_);
    return static_cast<std::int32_t>(sessions_.size());
}

TQUVSession* TQUVSessionList::Sessions(std::int32_t index) {
    TListGuard guard(listLock_);
    // A negative index turns into a huge unsigned value, so at() throws for it just as for one
    // past the end.
    return sessions_.at(static_cast<std::size_t>(index));
}

// Hands out the lowest free number. With slots taken, free, taken it returns 1 and marks that
// slot; with three slots all taken it returns 3 and adds a fourth.
std::int32_t TQUVSessionList::TakeSessionNumber() {
    rtl::TCriticalSectionGuard guard(sessionLock_);
    const auto free = std::find(numbers_.begin(), numbers_.end(), false);
    // Worked out before push_back, which may invalidate the iterator.
    const auto number = static_cast<std::int32_t>(free - numbers_.begin());
    if (free == numbers_.end())
        numbers_.push_back(true);
    else
        *free = true;
    return number;
}

void TQUVSessionList::ReleaseSessionNumber(std::int32_t number) {
    rtl::TCriticalSectionGuard guard(sessionLock_);
    // A session without a number holds -1, which is ignored here.
    if (number >= 0 && static_cast<std::size_t>(number) < numbers_.size())
        numbers_[static_cast<std::size_t>(number)] = false;
}

// ---- session -----------------------------------------------------------------

TQUVSession::TQUVSession(db::TComponent* owner) : db::TComponent(owner) {
    TQUVSessionList& list = QUVSessionList();
    // Runs before the session is listed, so a refused constructor leaves no dangling entry behind.
    CheckOwnerSessions(false);
    // The first session listed becomes the default; the context creates that one itself.
    isDefault_ = list.Count() == 0;
    list.AddSession(this);
}

TQUVSession::~TQUVSession() {
    try {
        SetActive(false);
    } catch (const rtl::Exception&) {
        // The session goes whatever closing its databases reported.
    }
    // Goes through currentContext because QUVSessionList() would raise without a context, and this
    // is a destructor.
    if (autoSessionName_ && currentContext) currentContext->SessionList().ReleaseSessionNumber(sessionNumber_);
    if (currentContext) currentContext->SessionList().RemoveSession(this);
    // Databases still registered (those of other owners) fall back to the
    // default session.
    while (!databases_.empty()) {
        // Unregistered before it is told, so the loop ends whatever the database does in
        // SessionFreed.
        TQUVDatabase* database = databases_.back();
        databases_.pop_back();
        database->SessionFreed(this);
    }
}

void TQUVSession::SetActive(bool value) {
    if (value != Active()) StartStop(value);
}

void TQUVSession::StartStop(bool on) {
    TSessionLockScope lock;
    if (on) {
        // Called before the name check, so the handler can still supply a missing session name.
        if (OnStartup) OnStartup(*this);
        if (sessionName_.empty()) db::DatabaseError(SQUVSessionNameMissing, this);
        if (!isDefault_) {
            // Starting the default session starts the engine, which has to run before another
            // session gets its own manager.
            QUVDefaultSession().SetActive(true);
            ownMarker_ = std::make_unique<TQUVSessionComponentManager>();
            marker_ = ownMarker_.get();
        } else {
            // The engine starts with the default session.
            currentManager = &QUVStartSessionComponentManager();
            engineStarted = true;
            marker_ = &QUVGetSessionComponentManager();
        }
        return;
    }
    // The databases below are closed with this session as the current one.
    currentManager = marker_;
    // A database freed here leaves the list itself.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        // Freeing one database may remove several entries. If the list shrinks from 3 to 1 at
        // index 2, index 1 is skipped and index 0 is still handled.
        if (i >= databases_.size()) continue;
        TQUVDatabase* database = databases_[i];
        if (database->Temporary)
            delete database;
        else
            database->Close();
    }
    if (isDefault_) {
        engineStarted = false;
        currentManager = nullptr;
        QUVStopSessionComponentManager();
    } else {
        // The manager is destroyed here, so the current pointer moves to the default session's
        // marker straight afterwards.
        ownMarker_.reset();
        currentManager = QUVDefaultSession().marker_;
    }
    // A null marker is what makes MakeCurrent start the session again.
    marker_ = nullptr;
}

void TQUVSession::CheckInactive() const {
    if (Active()) db::DatabaseError(SQUVSessionActive, this);
}

// An owner holds either several plainly named sessions or a single auto-named one. Switching auto
// naming on fails if there is any sibling session; a new session fails only beside an auto-named
// one.
void TQUVSession::CheckOwnerSessions(bool enabling) const {
    const db::TComponent* owner = Owner();
    if (!owner) return;
    for (std::int32_t i = 0; i < owner->ComponentCount(); ++i) {
        const auto* other = dynamic_cast<const TQUVSession*>(owner->Components(i));
        // The component base is constructed first, so the owner may already list this session.
        if (!other || other == this) continue;
        if (enabling) db::DatabaseError(SQUVAutoSessionExclusive, this);
        if (other->AutoSessionName()) db::DatabaseErrorFmt(SQUVAutoSessionPresent, {other->Name()}, this);
    }
}

void TQUVSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (value) {
        CheckInactive();
        CheckOwnerSessions(true);
        sessionNumber_ = QUVSessionList().TakeSessionNumber();
        autoSessionName_ = true;
        // Naming can fail, for instance on a duplicate; the number then goes back so that it can
        // be reused.
        try {
            UpdateAutoSessionName();
        } catch (...) {
            autoSessionName_ = false;
            QUVSessionList().ReleaseSessionNumber(sessionNumber_);
            sessionNumber_ = -1;
            throw;
        }
        return;
    }
    // The generated name stays in place; only the number is given up.
    if (sessionNumber_ >= 0) QUVSessionList().ReleaseSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
    autoSessionName_ = false;
}

// Raises updating_ so that SetSessionName accepts a name it otherwise refuses for an auto-named
// session, and lowers it on failure too. Numbers count from 0 but names from 1: component Main
// with number 0 becomes Main_1.
void TQUVSession::UpdateAutoSessionName() {
    updating_ = true;
    try {
        SetSessionName(rtl::Format("%s_%d", {Name(), sessionNumber_ + 1}));
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
    PropagateSessionName();
}

// Carries the name to databases and data sets under the same owner, leaving alone those that
// already match.
void TQUVSession::PropagateSessionName() {
    const db::TComponent* owner = Owner();
    if (!owner) return;
    for (std::int32_t i = 0; i < owner->ComponentCount(); ++i) {
        db::TComponent* component = owner->Components(i);
        if (auto* database = dynamic_cast<TQUVDatabase*>(component)) {
            if (!db::SameText(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
        } else if (auto* dataSet = dynamic_cast<TQUVSessionDataSet*>(component)) {
            if (!db::SameText(dataSet->GetSessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
        }
    }
}

void TQUVSession::SetName(std::string_view name) {
    db::TComponent::SetName(name);
    if (autoSessionName_) UpdateAutoSessionName();
}

// An empty name is accepted here and skips the duplicate check, but StartStop refuses to start a
// session without one.
void TQUVSession::SetSessionName(const std::string& value) {
    if (autoSessionName_ && !updating_) db::DatabaseError(SQUVAutoSessionNameSet, this);
    CheckInactive();
    if (!value.empty()) {
        TQUVSessionList& list = QUVSessionList();
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            const TQUVSession* other = list.Sessions(i);
            if (other != this && db::SameText(other->SessionName(), value))
                db::DatabaseErrorFmt(SQUVDuplicateSessionName, {value}, this);
        }
    }
    sessionName_ = value;
}

void TQUVSession::LockSession() {
    if (lockCount_ > 0) {
        ++lockCount_;
        return;
    }
    rtl::TCriticalSection& section = QUVSessionList().SessionLock();
    section.Enter();
    lockCount_ = 1;
    // On failure the count and the section are both restored, so a LockSession that throws needs
    // no UnlockSession.
    try {
        MakeCurrent();
    } catch (...) {
        lockCount_ = 0;
        section.Leave();
        throw;
    }
}

void TQUVSession::UnlockSession() {
    if (lockCount_ <= 0) return;
    if (--lockCount_ == 0) QUVSessionList().SessionLock().Leave();
}

void TQUVSession::MakeCurrent() {
    if (marker_)
        currentManager = marker_;
    else
        SetActive(true);
}

void TQUVSession::AddDatabase(TQUVDatabase* database) {
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) databases_.push_back(database);
}

void TQUVSession::RemoveDatabase(TQUVDatabase* database) { std::erase(databases_, database); }

TQUVDatabase* TQUVSession::FindDatabase(std::string_view name) const {
    for (TQUVDatabase* database : databases_) {
        // A nameless database is found by an empty name only if it is temporary.
        if (database->DatabaseName().empty() && !database->Temporary) continue;
        if (db::SameText(database->DatabaseName(), name)) return database;
    }
    return nullptr;
}

// A shared database of the same owner takes precedence over an earlier registered one with the
// same name; without such a match the plain lookup decides.
TQUVDatabase* TQUVSession::FindDatabaseForOwner(std::string_view name, const db::TComponent* owner) const {
    if (owner)
        for (TQUVDatabase* database : databases_)
            if (database->Owner() == owner && database->HandleShared && db::SameText(database->DatabaseName(), name))
                return database;
    return FindDatabase(name);
}

TQUVDatabase& TQUVSession::OpenDatabase(std::string_view name, const db::TComponent* owner) {
    TQUVSessionLockGuard lock(*this);
    TQUVDatabase* database = FindDatabaseForOwner(name, owner);
    // Owns a newly created database until it has opened, so a failed open frees it. Afterwards it
    // lives until CloseDatabase drops the last reference or the session stops.
    std::unique_ptr<TQUVDatabase> created;
    if (!database) {
        created = std::make_unique<TQUVDatabase>(this);
        database = created.get();
        database->SetDatabaseName(std::string(name));
        database->SetKeepConnection(KeepConnections);
        database->Temporary = true;
        database->SilentMode = true;
    }
    OpenDatabase(*database);
    created.release();
    return *database;
}

TQUVDatabase& TQUVSession::OpenDatabase(TQUVDatabase& database) {
    TQUVSessionLockGuard lock(*this);
    database.Open();
    // Counted only after Open succeeds, so a failed open leaves no reference to give back.
    ++database.RefCount;
    return database;
}

// After two opens the first close lowers the count to 1 and returns; the second reaches 0 and
// closes the database, or deletes it if temporary. KeepConnection leaves it open even at 0.
void TQUVSession::CloseDatabase(TQUVDatabase* database) {
    if (!database) return;
    if (database->RefCount > 0) --database->RefCount;
    if (database->RefCount != 0 || database->KeepConnection()) return;
    if (!database->Temporary)
        database->Close();
    else if (!database->Destroying())
        delete database;
}

// Returns the connection of the first connected database of that name that shares its handle, or
// null.
TQUVLocalSession* TQUVSession::FindSharedHandle(std::string_view name) const {
    for (TQUVDatabase* database : databases_)
        if (database->Connected() && database->HandleShared && db::SameText(database->DatabaseName(), name))
            return database->Connection();
    return nullptr;
}

// ---- engine context ----------------------------------------------------------

TQUVEngineContext::TQUVEngineContext() {
    if (currentContext) throw std::logic_error("an engine context exists already");
    // Set this early because the session constructor below finds its list through it.
    currentContext = this;
    supportAddress_ = std::string(QUVSupportAddress);
    TQUVDatabaseDataList& list = QUVDatabaseDataList();
    {
        TListGuard guard(list.ListLock());
        // The database data list frees these; the context keeps plain pointers for quick access.
        memoryDatabase_ = new TQUVMemoryDatabaseData();
        list.Add(memoryDatabase_);
    }
    {
        TListGuard guard(list.ListLock());
        temporaryDatabase_ = new TQUVTemporaryDatabaseData();
        list.Add(temporaryDatabase_);
    }
    // The storage engine reaches this layer's expressions and local cursors.
    auto services = std::make_unique<TQUVSQLEngineServices>();
    services->CursorFactory = [](TQUVBaseSession* session, const std::string& tableName, TQUVTableData* tableData) {
        auto cursor = std::make_unique<TQUVLocalCursor>();
        cursor->Session = session;
        cursor->TableName = tableName;
        if (!tableData) QUVRaiseSQLError(QUVErrCursorNotOpen);
        cursor->AssignTableData(*tableData);
        return std::unique_ptr<TQUVCursor>(std::move(cursor));
    };
    SetEngineServices(std::move(services));
    // A database component repairs its file through compaction's rebuild.
    repair_ = std::make_unique<TQUVDatabaseRebuild>();
    sessionList_ = std::make_unique<TQUVSessionList>();
    // Has no owner and meets an empty list, so it becomes the default session. The session list
    // deletes it; defaultSession_ only points to it.
    auto* session = new TQUVSession();
    defaultSession_ = session;
    session->SetSessionName("Default");
    tableOpener_ = std::make_unique<TQUVReadOnlyTableOpener>();
    QUVRegisterTableOpener(tableOpener_.get());
}

TQUVEngineContext::~TQUVEngineContext() {
    QUVRegisterTableOpener(nullptr);
    // The sessions still find the list (and the default session) while they go.
    sessionList_->CloseAll();
    sessionList_.reset();
    defaultSession_ = nullptr;
    TQUVDatabaseDataList& list = QUVDatabaseDataList();
    {
        // The lock is recursive, so an item can take it again while leaving the list. The items
        // are copied afresh each round, since a delete changes the list.
        TListGuard guard(list.ListLock());
        // Each database data leaves the list when it is freed.
        for (std::vector<TQUVDatabaseData*> items = list.Items(); !items.empty(); items = list.Items())
            delete items.front();
    }
    memoryDatabase_ = nullptr;
    temporaryDatabase_ = nullptr;
    // The registered pointers are cleared before the objects behind them are freed.
    QUVRegisterEngineDialogs(nullptr);
    QUVRegisterEngineServices(nullptr);
    repair_.reset();
    dialogs_.reset();
    services_.reset();
    // Cleared last, as the session destructors above still reach the list through it.
    currentContext = nullptr;
}

void TQUVEngineContext::SetEngineServices(std::unique_ptr<TQUVEngineServices> services) {
    // Registers the new object before the assignment frees the old one, so the registered pointer
    // doesn't refer to a deleted object in between.
    QUVRegisterEngineServices(services.get());
    services_ = std::move(services);
}

void TQUVEngineContext::SetDialogs(std::unique_ptr<TQUVEngineDialogs> dialogs) {
    QUVRegisterEngineDialogs(dialogs.get());
    dialogs_ = std::move(dialogs);
}

void TQUVEngineContext::SetDatabaseRepair(std::unique_ptr<TQUVDatabaseRepair> repair) { repair_ = std::move(repair); }

// Usable without a context, giving null instead of raising.
TQUVDatabaseRepair* QUVDatabaseRepair() { return currentContext ? currentContext->DatabaseRepair() : nullptr; }

std::string QUVSupportAddressInUse() {
    return currentContext ? currentContext->SupportAddress() : std::string(QUVSupportAddress);
}
