/*
 * Keeps a session's named values in an owning list and holds the process-wide marker that the
 * engine has been started. Adding a value first looks for one it must replace, by name when its id
 * is -1 and by id otherwise, so both finders also serve the insertion. The finders walk the list
 * from the front and hand out plain pointers that the session still owns. The marker is created,
 * freed and fetched under one mutex, and fetching it before a start or after a stop raises an
 * error.
 */
#include "QUVSession.h"

#include <algorithm>
#include <mutex>

#include "CaseMapping.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"

// A null object is ignored. A replacement does not take over the old place: the old object is
// freed and the new one goes to the end of the list, so pointers obtained earlier from the finders
// to the replaced object become invalid.
void TQUVBaseSession::AddNamedObject(std::unique_ptr<TQUVSessionNamedObject> object) {
    if (!object) return;
    // Id -1 means the object has no id of its own, so its name is the key. The name lookup does
    // not look at ids: adding id -1 with name "a" to a list that holds id 5 with name "A" replaces
    // the object with id 5.
    const TQUVSessionNamedObject* existing =
        object->ObjectId == -1 ? FindNamedObjectByName(object->Name) : FindNamedObjectById(object->ObjectId);
    // Compares addresses rather than repeating the name or id test, so exactly the object found
    // above is removed, even if others would match too. This must come before the new object is
    // appended, and `existing` dangles from here on.
    if (existing)
        std::erase_if(namedObjects_, [existing](const auto& o) { return o.get() == existing; });
    namedObjects_.push_back(std::move(object));
}

// Returns a borrowed pointer, valid until the object is replaced or deleted or the session is
// destroyed; null when no name matches.
TQUVSessionNamedObject* TQUVBaseSession::FindNamedObjectByName(const std::string& name) const {
    for (const auto& o : namedObjects_)
        if (rtl::AnsiSameText(o->Name, name)) return o.get();
    return nullptr;
}

// Objects without an id of their own share -1, so a search for -1 gives the first of them in list
// order.
TQUVSessionNamedObject* TQUVBaseSession::FindNamedObjectById(std::int32_t objectId) const {
    for (const auto& o : namedObjects_)
        if (o->ObjectId == objectId) return o.get();
    return nullptr;
}

// Removes at most one object, the first with that id, and destroys it at once; pointers to it held
// elsewhere become invalid.
void TQUVBaseSession::DeleteNamedObject(std::int32_t objectId) {
    const auto it = std::find_if(namedObjects_.begin(), namedObjects_.end(),
                                 [objectId](const auto& o) { return o->ObjectId == objectId; });
    if (it != namedObjects_.end()) namedObjects_.erase(it);
}

namespace {

// Guards the pointer below, not the object it points to: the lock is released when each function
// returns, while the reference it gave out lives on.
std::mutex managerLock;
// Null means the engine is not started.
std::unique_ptr<TQUVSessionComponentManager> manager;

} // namespace

// A repeated call returns the instance that is already there, so starts are not counted and a
// single stop ends them all.
TQUVSessionComponentManager& QUVStartSessionComponentManager() {
    std::lock_guard guard(managerLock);
    if (!manager) manager = std::make_unique<TQUVSessionComponentManager>();
    return *manager;
}

// Does nothing when there is no instance. References returned by the start and get functions must
// not be used after this call.
void QUVStopSessionComponentManager() {
    std::lock_guard guard(managerLock);
    manager.reset();
}

// Unlike the start function it never creates the instance, so a call also serves as a check that
// the engine is running. On the exception the guard releases the mutex, so a later start is not
// blocked.
TQUVSessionComponentManager& QUVGetSessionComponentManager() {
    std::lock_guard guard(managerLock);
    if (!manager) throw EQUVException(QUVErrEngineServicesGetEngineServicesDatabaseEngine, QUVEngineNotInitializedMessage);
    return *manager;
}
