// The database component: the way the program opens a database file. It
// keeps the file name, password and open options, makes its connection (a
// TQUVLocalSession) when it connects, asks for the password again when the
// file refuses it, offers to repair a file that was not closed correctly,
// and creates database files. Datasets find it by DatabaseName within its
// session and attach to it while they use it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

class TQUVAOTableCursor;
class TQUVDiskPageManager;
class TQUVLocalSession;
class TQUVSession;
class TQUVSessionDataSet;

// The version every database component and dataset reports.
inline constexpr const char* QUVCurrentVersionText = "5.13 ";

class TQUVDatabase : public db::TComponent {
public:
    using TNotifyEvent = std::function<void(TQUVDatabase& sender)>;
    // Asked when the file refuses the password; setting `retry` tries again
    // (with the Password the handler may have changed).
    using TPasswordEvent = std::function<void(TQUVDatabase& sender, bool& retry)>;
    // Progress of a repair or compaction; clearing `goOn` aborts it.
    using TProgressEvent = std::function<void(TQUVDatabase& sender, std::int32_t percentDone, bool& goOn)>;
    // Replaces the repair question at open.
    using TNeedRepairEvent = std::function<void(TQUVDatabase& sender, bool& doRepair)>;

    // Joins the session that owns it, else the session that names itself on
    // its owner, else the default session. Raises 20007 without an engine context.
    explicit TQUVDatabase(db::TComponent* owner = nullptr);
    // Closes, then leaves its session.
    ~TQUVDatabase() override;

    // ---- properties ---------------------------------------------------------
    bool Connected() const { return connection_ != nullptr; }
    void SetConnected(bool value);
    // Always "5.13 ".
    static std::string CurrentVersion() { return QUVCurrentVersionText; }
    const std::string& DatabaseFileName() const { return databaseFileName_; }
    // A new value closes a connected database first.
    void SetDatabaseFileName(const std::string& value);
    const std::string& DatabaseName() const { return databaseName_; }
    // Only while closed; unique in the session (an idle temporary database
    // of that name gives way).
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const { return sessionName_; }
    // Only while closed; joins that session when it exists.
    void SetSessionName(const std::string& value);
    // Only while closed; joins that session and takes its name.
    void SetSession(TQUVSession& session);
    bool KeepConnection() const { return keepConnection_; }
    // Turned off while no dataset holds the database, it closes.
    void SetKeepConnection(bool value);

    bool Exclusive = false;
    // The password dialog stores the typed text here.
    std::string Password;
    // Passed to the connection; after opening, whether the file is open read only.
    bool ReadOnly = false;
    // Two databases of one name in one session that both set it share one connection.
    bool HandleShared = false;
    // Passed to the connection and to new files; after opening, the file's value.
    std::int32_t MaxConnections = 500;
    bool MultiUser = false;
    // No dialogs: no password prompt, no repair question, no wait dialog.
    bool SilentMode = false;
    // Handed to the cursor of tables opened or created through the database.
    bool DisableTempFiles = false;
    // Settings of new files; after opening, the file's.
    std::uint8_t CryptoAlgorithm = 0;
    std::int32_t PageSize = 4096;
    std::int32_t PageCountInExtent = 8;

    TPasswordEvent OnPassword;
    TNeedRepairEvent OnNeedRepair;
    TNotifyEvent BeforeRepair;
    TNotifyEvent AfterRepair;
    TProgressEvent OnRepairProgress;
    TNotifyEvent BeforeCompact;
    TNotifyEvent AfterCompact;
    TProgressEvent OnCompactProgress;

    // ---- operations ---------------------------------------------------------
    // Connects: needs a DatabaseName (unless temporary), an existing file
    // (unless temporary) and the right Password, which is asked for again
    // through OnPassword or the password dialog while the user retries. A
    // file that was not closed correctly offers its repair first, unless
    // the connection may only read it (it opens as it stands). After a
    // failure no connection remains.
    void Open();
    // Disconnects the attached datasets (queries first, then the others last
    // first) and the connection. Nothing when closed.
    void Close();
    // Writes a new file at DatabaseFileName with Password, CryptoAlgorithm,
    // PageSize, PageCountInExtent and MaxConnections; only while closed, and
    // the database stays closed.
    void CreateDatabase();
    // Opens a closed database (it stays open); the name compares without case.
    bool TableExists(const std::string& tableName);
    // Appends the table names; a closed database is connected for the call
    // and closed again.
    void GetTableNames(std::vector<std::string>& names);
    // Only while open; one transaction at a time.
    void StartTransaction();
    // Only while open; 20229 without a transaction.
    void Commit(bool flush);
    void Rollback();
    bool InTransaction() const;
    // Repairs the closed database's file through the repair registered with
    // the engine context; `errorText` names the tables it could not copy.
    void RepairDatabase(std::string& errorText);
    // Rebuilds the closed database's file without its free space: every
    // table is copied into a new file, which then takes the file's place.
    // True when it did; every failure raises and leaves the file as it was.
    bool CompactDatabase();

    // ---- links ----------------------------------------------------------------
    TQUVSession* Session() const { return session_; }
    // The connection while connected (own or borrowed).
    TQUVLocalSession* Connection() const { return connection_; }
    bool HandleBorrowed() const { return connection_ && !ownConnection_; }
    // Created on demand by a session; freed by it when no dataset needs it any more.
    bool Temporary = false;
    // Datasets holding the database through their session.
    std::int32_t RefCount = 0;
    bool RepairInProgress() const { return repairInProgress_; }

    // A dataset attaches while it uses the database and detaches when it
    // lets go (in order of attachment).
    void AttachDataSet(TQUVSessionDataSet* dataSet);
    void DetachDataSet(TQUVSessionDataSet* dataSet);
    std::int32_t DataSetCount() const { return static_cast<std::int32_t>(dataSets_.size()); }
    TQUVSessionDataSet* DataSets(std::int32_t index) const { return dataSets_.at(static_cast<std::size_t>(index)); }
    // The tables of statements' operator trees that hold the database: when
    // it closes (after its datasets, whose statements free their trees),
    // any still attached let go of it, so none outlives it.
    void AttachOperatorTable(TQUVAOTableCursor* table);
    void DetachOperatorTable(TQUVAOTableCursor* table);

    // A statement's target table kept open between runs of its prepared
    // query (one at a time; a new one releases the old). `release` closes it;
    // it is called before anything else uses the database: another
    // statement, a table component's cursor, a transaction's start or end,
    // closing.
    void KeepTarget(const void* keeper, std::function<void()> release);
    // Releases the kept target unless `keeper` holds it.
    void ReleaseKeptTarget(const void* keeper = nullptr);
    // Forgets `keeper`'s target without releasing it (the keeper took it back).
    void ForgetKeptTarget(const void* keeper);

protected:
    void Notification(db::TComponent* component, db::TOperation operation) override;

private:
    friend class TQUVSession;
    friend class TQUVDatabaseRebuild;

    void CheckDatabaseName() const;
    void CheckInactive() const;
    void CheckActive() const;
    // Binds to the session that SessionName names: raising, an unknown name
    // raises 20002 and the session is activated; not raising, an unknown
    // name leaves the database without session.
    void BindSession(bool raising);
    void LeaveSession();
    void JoinSession(TQUVSession& session);
    // The session `session` is going: close and fall back to the default session.
    void SessionFreed(TQUVSession* session);
    void CheckDuplicateName(const std::string& name);
    std::unique_ptr<TQUVLocalSession> CreateConnection() const;
    // Attaches a new connection, offering the repair when the file needs it
    // and the connection may write it.
    std::unique_ptr<TQUVLocalSession> Connect();
    void OfferRepair(std::unique_ptr<TQUVLocalSession>& connection);
    bool AskPassword();
    // `journalSetAside`: where the open put a journal it could not play back.
    bool AskRepair(const std::string& journalSetAside);
    bool AnnounceConversion();
    void CloseDataSets();
    void CloseOperatorTables();
    // Closes the databases of the session that borrowed this one's connection.
    void CloseBorrowers();

    std::string databaseFileName_;
    std::string databaseName_;
    std::string sessionName_;
    bool keepConnection_ = true;
    bool repairInProgress_ = false;
    TQUVSession* session_ = nullptr;
    TQUVLocalSession* connection_ = nullptr;
    std::unique_ptr<TQUVLocalSession> ownConnection_;
    std::vector<TQUVSessionDataSet*> dataSets_;
    std::vector<TQUVAOTableCursor*> operatorTables_;
    const void* targetKeeper_ = nullptr;
    std::function<void()> releaseTarget_;
};

// The page manager of the database's open disk file; nullptr when the
// database is closed or its data is not a disk file.
TQUVDiskPageManager* QUVDiskPagesOf(const TQUVDatabase& database);

// The journal of a commit cut short that the open database's connection
// cannot play back yet (this user may not write it: another user's): until
// it is, the file takes no write and reads as its last finished commit.
// Empty when there is none.
std::string QUVJournalNotUndone(const TQUVDatabase& database);
// Whether `error` is a write refused for that.
bool QUVCommitNotUndone(const std::exception& error);
// Whether `error` is a change refused because the database (or the dataset
// on it) is open read only: a dataset's edit, insert, delete or BLOB write,
// and a statement's change, which its table refuses as a dataset does.
bool QUVWriteRefusedReadOnly(const std::exception& error);

// The repair of a database file that was not closed correctly or is of the
// old format, provided with compaction and repair and registered with the
// engine context.
class TQUVDatabaseRepair {
public:
    virtual ~TQUVDatabaseRepair() = default;
    // Rebuilds the closed database's file; `errorText` names what could not
    // be copied (empty when all went well). Raises when the repair failed.
    virtual void RepairDatabase(TQUVDatabase& database, std::string& errorText) = 0;
};
