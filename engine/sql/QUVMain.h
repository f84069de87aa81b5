// Sessions, the session list and the engine's process-wide objects.
//
// The engine context creates, in this order, and frees in reverse: the
// in-memory database "MEMORY" and the temporary database "TEMP" (both in the
// database data list), the session list with its session lock, and the
// session "Default". The program and every test fixture own one context;
// components made while none exists raise 20007.
//
// A session groups database components under a name; datasets find their
// database through the session their SessionName names and the database
// their DatabaseName names, a session creating a silent temporary database
// component on demand when none has that name (so "MEMORY" and "TEMP" need
// no component).
//
// Locks, always taken in this order: the session lock (one for the
// process; a session's first lock level), the database data list's lock,
// then a database data's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"
#include "CriticalSection.h"

class TQUVDatabase;
class TQUVDatabaseRepair;
class TQUVEngineDialogs;
class TQUVEngineServices;
class TQUVLocalSession;
class TQUVMemoryDatabaseData;
class TQUVSession;
class TQUVSessionComponentManager;
class TQUVTemporaryDatabaseData;
class TQUVTableOpener;

// What sessions and database components need of the engine's datasets (the
// engine's dataset class implements it beside its component base).
class TQUVSessionDataSet {
public:
    virtual ~TQUVSessionDataSet() = default;

    virtual const std::string& GetSessionName() const = 0;
    // Through the dataset's own setter, with its checks.
    virtual void SetSessionName(const std::string& name) = 0;
    // Stores the name without checks: the dataset joined a form whose
    // session names itself.
    virtual void AssignSessionName(const std::string& name) = 0;
    // Queries are disconnected before the other datasets of a closing database.
    virtual bool IsQuery() const = 0;
    // Closes the dataset and lets go of its database: it leaves the
    // database's list of attached datasets and refers to it no more.
    virtual void Disconnect() = 0;
};

// All sessions of the process, in order of creation. The first session
// added is the default one.
class TQUVSessionList {
public:
    TQUVSessionList() = default;
    // Frees every session (CloseAll).
    ~TQUVSessionList();
    TQUVSessionList(const TQUVSessionList&) = delete;
    TQUVSessionList& operator=(const TQUVSessionList&) = delete;

    // Called by the session's constructor; the first session becomes the default.
    void AddSession(TQUVSession* session);
    void RemoveSession(TQUVSession* session);
    // An empty name gives the default session; else the first session of
    // that name (without regard to case), or none.
    TQUVSession* FindSession(std::string_view name);
    // As FindSession; 20002 "Invalid session name '%s'" when there is none.
    TQUVSession& GetSession(std::string_view name);
    // Frees every session, last first.
    void CloseAll();
    std::int32_t Count();
    TQUVSession* Sessions(std::int32_t index);

    // The lowest number no session with an automatic name uses, now taken.
    std::int32_t TakeSessionNumber();
    void ReleaseSessionNumber(std::int32_t number);

    // The process-wide session lock.
    rtl::TCriticalSection& SessionLock() { return sessionLock_; }

private:
    std::recursive_mutex listLock_;
    std::vector<TQUVSession*> sessions_;
    std::vector<bool> numbers_;
    rtl::TCriticalSection sessionLock_;
};

class TQUVSession : public db::TComponent {
public:
    using TNotifyEvent = std::function<void(TQUVSession& sender)>;

    // Joins the session list. The owner frees the session; one without an
    // owner is freed by the session list when the engine stops, if not before.
    // Raises 20007 when no engine context exists.
    explicit TQUVSession(db::TComponent* owner = nullptr);
    // Stops the session (freeing its temporary databases, closing the
    // others) and leaves the session list; databases still registered move
    // to the default session.
    ~TQUVSession() override;

    // True while the session holds its marker. Activating calls OnStartup,
    // needs a SessionName ("Session name missing") and activates the
    // default session first; the default session starts the engine.
    // Deactivating frees the temporary databases and closes the others,
    // last registered first; the default session stops the engine.
    bool Active() const { return marker_ != nullptr; }
    void SetActive(bool value);

    // The session names itself "<component name>_<n>" with the lowest free
    // number n (from 1) and hands that name to the databases and datasets
    // on its owner. Only one session of an owner may have it.
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);

    // Copied into KeepConnection of every database the session creates on demand.
    bool KeepConnections = true;

    const std::string& SessionName() const { return sessionName_; }
    // Only while inactive and not named automatically; no other session may
    // have the name (compared without case).
    void SetSessionName(const std::string& value);

    TNotifyEvent OnStartup;

    bool IsDefault() const { return isDefault_; }
    // The number of the automatic name; -1 without one.
    std::int32_t SessionNumber() const { return sessionNumber_; }

    // The first level enters the session lock and makes the session
    // current (activating it when needed); nested levels only count.
    void LockSession();
    void UnlockSession();
    void MakeCurrent();

    // Called by a database component when it joins or leaves the session.
    void AddDatabase(TQUVDatabase* database);
    void RemoveDatabase(TQUVDatabase* database);
    std::int32_t DatabaseCount() const { return static_cast<std::int32_t>(databases_.size()); }
    TQUVDatabase* Databases(std::int32_t index) const { return databases_.at(static_cast<std::size_t>(index)); }
    // The first database of that name (without regard to case); one with
    // an empty name takes part only when it is temporary.
    TQUVDatabase* FindDatabase(std::string_view name) const;
    // With an owner, first a database of that owner that shares its handle
    // and has that name; then FindDatabase.
    TQUVDatabase* FindDatabaseForOwner(std::string_view name, const db::TComponent* owner) const;
    // For a dataset that needs its database: finds it or creates a silent
    // temporary one owned by the session, opens it and counts a reference.
    // A database this call created is freed again when opening fails.
    TQUVDatabase& OpenDatabase(std::string_view name, const db::TComponent* owner);
    // The same for a database component of this session the caller has
    // already (a statement's own database): opened and counted, no name looked up.
    TQUVDatabase& OpenDatabase(TQUVDatabase& database);
    // A dataset lets go of its database: the reference count falls; at zero
    // without KeepConnection a temporary database is freed, any other closed.
    void CloseDatabase(TQUVDatabase* database);
    // The connection of a connected database of that name that shares its handle.
    TQUVLocalSession* FindSharedHandle(std::string_view name) const;

    // Renames the component; an automatic session name follows.
    void SetName(std::string_view name) override;

private:
    void StartStop(bool on);
    void CheckInactive() const;
    void CheckOwnerSessions(bool enabling) const;
    void UpdateAutoSessionName();
    void PropagateSessionName();

    std::string sessionName_;
    bool autoSessionName_ = false;
    bool isDefault_ = false;
    bool updating_ = false;
    std::int32_t sessionNumber_ = -1;
    std::int32_t lockCount_ = 0;
    std::vector<TQUVDatabase*> databases_;
    // The engine's marker for the default session, an own one for the others.
    TQUVSessionComponentManager* marker_ = nullptr;
    std::unique_ptr<TQUVSessionComponentManager> ownMarker_;
};

// Holds a session's lock for one scope.
class TQUVSessionLockGuard {
public:
    explicit TQUVSessionLockGuard(TQUVSession& session) : session_(session) { session_.LockSession(); }
    ~TQUVSessionLockGuard() { session_.UnlockSession(); }
    TQUVSessionLockGuard(const TQUVSessionLockGuard&) = delete;
    TQUVSessionLockGuard& operator=(const TQUVSessionLockGuard&) = delete;

private:
    TQUVSession& session_;
};

// The engine's process-wide objects for the life of the object; at most one
// exists at a time. Services, dialogs and the repair registered with it
// serve the engine while it lives and are freed with it.
class TQUVEngineContext {
public:
    // Creates the objects in order (see the top of this file); raises
    // std::logic_error when another context exists.
    TQUVEngineContext();
    // Frees the session list (every session with its databases), every
    // database data object left ("MEMORY" and "TEMP" included), then
    // withdraws the registered services.
    ~TQUVEngineContext();
    TQUVEngineContext(const TQUVEngineContext&) = delete;
    TQUVEngineContext& operator=(const TQUVEngineContext&) = delete;

    // What the storage engine calls of the SQL layer (expressions, bound
    // cursors): the context registers this layer's services (local cursors
    // through TQUVLocalCursor::AssignTableData) when it is made; others
    // replace them, none withdraws them. It also registers the opener of
    // LASTAUTOINC's tables, and withdraws it when it goes.
    void SetEngineServices(std::unique_ptr<TQUVEngineServices> services);
    // The program's windowed dialogs; none brings back the headless ones.
    void SetDialogs(std::unique_ptr<TQUVEngineDialogs> dialogs);
    // The repair a database component runs when the user asks for it at open
    // (the engine's own rebuild unless replaced; none withdraws it).
    void SetDatabaseRepair(std::unique_ptr<TQUVDatabaseRepair> repair);

    TQUVDatabaseRepair* DatabaseRepair() const { return repair_.get(); }
    // The address the conversion error (20238) asks the user to contact; the
    // program sets its own.
    void SetSupportAddress(std::string address) { supportAddress_ = std::move(address); }
    const std::string& SupportAddress() const { return supportAddress_; }
    TQUVSessionList& SessionList() { return *sessionList_; }
    TQUVSession& DefaultSession() { return *defaultSession_; }
    TQUVMemoryDatabaseData& MemoryDatabase() { return *memoryDatabase_; }
    TQUVTemporaryDatabaseData& TemporaryDatabase() { return *temporaryDatabase_; }

private:
    std::unique_ptr<TQUVEngineServices> services_;
    std::unique_ptr<TQUVEngineDialogs> dialogs_;
    std::unique_ptr<TQUVDatabaseRepair> repair_;
    std::string supportAddress_;
    // Opens the tables of LASTAUTOINC.
    std::unique_ptr<TQUVTableOpener> tableOpener_;
    // Owned by the database data list until the end.
    TQUVMemoryDatabaseData* memoryDatabase_ = nullptr;
    TQUVTemporaryDatabaseData* temporaryDatabase_ = nullptr;
    std::unique_ptr<TQUVSessionList> sessionList_;
    TQUVSession* defaultSession_ = nullptr;
};

// The current context's objects; 20007 "Database Engine is not initialized"
// without a context.
TQUVSessionList& QUVSessionList();
TQUVSession& QUVDefaultSession();
// Whether `name` names `own`, a statement's database component in a session
// (the statement's `session` when one is given).
bool QUVNamesStatementDatabase(const TQUVSession* session, const TQUVDatabase* own, std::string_view name);
// The database a table of a statement opens, counted as
// TQUVSession::OpenDatabase counts it: the statement's own database component
// as it is when `name` names it, else the database of that name in the
// statement's `session` (none: the default session). `used` is the session
// that counted it.
TQUVDatabase& QUVOpenStatementDatabase(TQUVSession* session, TQUVDatabase* own, std::string_view name,
                                       const db::TComponent* owner, TQUVSession*& used);
TQUVMemoryDatabaseData& QUVMemoryDatabase();
TQUVTemporaryDatabaseData& QUVTemporaryDatabase();
// The repair registered with the context, or none.
TQUVDatabaseRepair* QUVDatabaseRepair();
// The context's support address; the engine's own without a context.
std::string QUVSupportAddressInUse();
// True between the default session's activation and its deactivation.
bool QUVEngineStarted();
// The marker of the session made current last; none while the engine is stopped.
TQUVSessionComponentManager* QUVCurrentSessionManager();
// The session of `owner` that names itself automatically, or none.
TQUVSession* QUVAutoNamedSession(const db::TComponent* owner);
