// The session as the storage engine sees it: one connection to a database,
// with its id, its transaction state and its per-session named values (the
// last value generated for each AUTOINC field). The connection and
// transaction operations belong to the session class of the layer above.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A per-session value found by name or by object id.
class TQUVSessionNamedObject {
public:
    explicit TQUVSessionNamedObject(std::int32_t objectId) : ObjectId(objectId) {}
    virtual ~TQUVSessionNamedObject() = default;

    std::int32_t ObjectId;
    std::string Name;  // at most 255 characters
};

// The last value generated for one AUTOINC field in this session; ObjectId
// is the field definition's.
class TQUVSessionNamedObjectSequenceValue : public TQUVSessionNamedObject {
public:
    explicit TQUVSessionNamedObjectSequenceValue(std::int32_t objectId, std::int64_t lastValue = 0)
        : TQUVSessionNamedObject(objectId), LastValue(lastValue) {}

    std::int64_t LastValue;
};

using TQUVStringList = std::vector<std::string>;

class TQUVBaseSession {
public:
    TQUVBaseSession() = default;
    TQUVBaseSession(const TQUVBaseSession&) = delete;
    TQUVBaseSession& operator=(const TQUVBaseSession&) = delete;
    virtual ~TQUVBaseSession() = default;

    // Connection and database operations of the session class above.
    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual std::uint8_t GetDatabaseFlag() = 0;
    virtual void SetDatabaseFlag(std::uint8_t flag) = 0;
    virtual void CreateDatabase() = 0;
    virtual void GetTableNames(TQUVStringList& names) = 0;
    virtual bool TableExists(const std::string& tableName) = 0;

    // Takes ownership. An object with ObjectId -1 replaces one of the same
    // name (ignoring case), any other object replaces one of the same id.
    void AddNamedObject(std::unique_ptr<TQUVSessionNamedObject> object);
    // The first object in list order whose name equals `name`, ignoring case.
    TQUVSessionNamedObject* FindNamedObjectByName(const std::string& name) const;
    TQUVSessionNamedObject* FindNamedObjectById(std::int32_t objectId) const;
    // Frees the object with that id; nothing when there is none.
    void DeleteNamedObject(std::int32_t objectId);
    std::int32_t NamedObjectCount() const { return static_cast<std::int32_t>(namedObjects_.size()); }

    virtual void StartTransaction() = 0;
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    std::string DatabaseName;  // "MEMORY" and "TEMP" name the in-memory and temporary databases
    std::string DatabaseFileName;
    std::int32_t SessionId = -1;  // given by the database data when it registers the session
    bool InTransaction = false;
    bool ReadOnly = false;
    bool Exclusive = false;
    std::int32_t MaxConnections = 0;
    bool RepairNeeded = false;
    // The open set a journal beside the file aside under this name (one that
    // could not be played back): the repair's offer names it.
    std::string JournalSetAside;
    bool MultiUser = false;
    std::string SessionName;

private:
    std::vector<std::unique_ptr<TQUVSessionNamedObject>> namedObjects_;
};

// The marker that the engine has been started: the component layer creates
// the one instance when the engine starts and frees it when it stops.
class TQUVSessionComponentManager {};

// Creates the instance when there is none; returns it.
TQUVSessionComponentManager& QUVStartSessionComponentManager();
void QUVStopSessionComponentManager();
// Raises 20007 "Database Engine is not initialized" when the engine is not started.
TQUVSessionComponentManager& QUVGetSessionComponentManager();

inline constexpr const char* QUVEngineNotInitializedMessage = "Database Engine is not initialized";
