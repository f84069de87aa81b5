/*
 * Opens, shares and closes one database file for the sessions of a process. The first session to
 * connect builds the page manager, then the system directory, active-sessions file, table list and
 * lock manager on top of it; when the last one leaves, the page manager is freed after all of
 * them. The table list is loaded again from the file before it is used. Commits and rollbacks pass
 * through here so that table locks are handled together with the page writes. The engine lock
 * orders threads within the process, while locks on bytes of the file hold off other processes.
 */
#include "QUVDiskDatabaseData.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "QUVCommitJournal.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTableData.h"
#include "QUVExcept.h"
#include "QUVFreeSpaceManager.h"
#include "QUVGuards.h"
#include "QUVInternalFiles.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "QUVStorageErrors.h"

namespace {

// Multi-user, a read of the table list with no lock on it: another process
// commits a change of the list (under the tables lock) writing under the
// database lock, so the read is made under that lock and never finds a page
// half written.
template <typename Read>
decltype(auto) UnderListCommitLock(TQUVDiskPageManager* pages, Read read) {
    // With no page manager the read runs directly, and OpenTableList then raises the caller's
    // error instead of a null pointer being followed.
    if (pages && pages->MultiUser)
        return pages->UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, read);
    return read();
}

} // namespace

TQUVDiskDatabaseData::TQUVDiskDatabaseData() = default;

TQUVDiskDatabaseData::~TQUVDiskDatabaseData() {
    // Tables first: they use the page manager and the table list.
    Tables.clear();
    CloseDatabase();
}

void TQUVDiskDatabaseData::FreePageManager() {
    // The base class pointer is only an alias of diskPages_, so it is cleared before the object it
    // points to goes.
    PageManager = nullptr;
    if (!diskPages_) return;
    try {
        diskPages_->CloseDatabaseFile();
    } catch (const rtl::Exception&) {
        // Closing drops the file handle and its locks whatever the close reports.
    }
    diskPages_.reset();
}

void TQUVDiskDatabaseData::CloseDatabase() {
    // The list is emptied before the loop: a table data that is freed takes itself off idleTables_
    // (ForgetIdleTable), which would otherwise change the vector being walked.
    for (TQUVDiskTableData* table : std::exchange(idleTables_, {})) FreeTableDataIfUnused(table);
    // These objects were built with the page manager's raw pointer, so they go before
    // FreePageManager. Resetting one that was not created yet does nothing, which lets a
    // half-finished OpenDatabase call this too.
    SystemDirectory.reset();
    TableListFile.reset();
    ActiveSessionsFile.reset();
    TableLockManager.reset();
    FreePageManager();
    SingleUserLockHeld = false;
}

TQUVDatabaseOpenResult TQUVDiskDatabaseData::OpenDatabase(TQUVBaseSession& session, bool exclusive) {
    TQUVEngineLockGuard guard(*this);
    try {
        diskPages_ = std::make_unique<TQUVDiskPageManager>();
        diskPages_->CallerLock = &EngineLock;
        PageManager = diskPages_.get();
        MultiUser = session.MultiUser;
        const TQUVDatabaseOpenResult opened = diskPages_->OpenDatabaseFile(
            DatabaseFileName, Password, {.ReadOnly = ReadOnly, .Exclusive = exclusive, .MultiUser = MultiUser});
        // The open may grant less than was asked: a file that cannot be written turns ReadOnly on,
        // and an exclusive open for writing turns MultiUser off.
        ReadOnly = opened.ReadOnly;
        MultiUser = opened.MultiUser;
        // For an encrypted file the algorithm stored in it replaces the caller's choice, so the
        // record is copied back.
        Password = diskPages_->GetPassword();
        PageSize = diskPages_->PageSize;
        PagesPerExtent = diskPages_->Header.PagesPerExtent;

        SystemDirectory = std::make_unique<TQUVSystemDirectory>(diskPages_.get());
        SystemDirectory->Load();
        const std::int32_t sessionsPage = SystemDirectory->FindEntry(QUVActiveSessionsEntryKind);
        const std::int32_t tableListPage = SystemDirectory->FindEntry(QUVTableListEntryKind);
        // A negative page number means that the directory has no such entry.
        if (sessionsPage < 0 || tableListPage < 0)
            throw EQUVException(QUVDiskDatabaseDamagedCode, "Database file is damaged: %s",
                                {std::string("the system directory lacks a system file")});
        ActiveSessionsFile = std::make_unique<TQUVActiveSessionsFile>(diskPages_.get());
        ActiveSessionsFile->Open(sessionsPage);
        // The slot count stored in the file replaces the default of 500. It has to be known before
        // the lock manager below is built with it.
        MaxSessionCount = ActiveSessionsFile->SlotCount();
        TableListFile = std::make_unique<TQUVTableListFile>(diskPages_.get());
        TableListFile->Open(tableListPage);
        TableListFile->Load();
        TableLockManager = std::make_unique<TQUVDatabaseTableLockManager>(MaxSessionCount, diskPages_.get());
        return opened;
    } catch (...) {
        // Back to fully closed, so that diskPages_ is null again and the next AddSession tries a
        // fresh open.
        CloseDatabase();
        throw;
    }
}

void TQUVDiskDatabaseData::AddSession(TQUVBaseSession& session) {
    TQUVEngineLockGuard guard(*this);
    if (!diskPages_) {
        session.RepairNeeded = OpenDatabase(session, session.Exclusive).RepairNeeded;
        session.JournalSetAside = diskPages_ ? diskPages_->JournalSetAside : std::string();
        // The first session takes over the mode the open settled on and so passes the check below.
        // Example: it asks for multi-user and exclusive on a writable file, the open yields
        // single-user, and the session becomes single-user.
        session.MultiUser = MultiUser;
    }
    if (session.MultiUser != MultiUser)
        throw EQUVException(QUVErrDiskDatabaseDataAddSessionCannotOpen, "Cannot open database in multi-user and signle-user mode at the same time");
    if (MultiUser) {
        session.SessionId = ActiveSessionsFile->ConnectSession();
    } else {
        // Single-user sessions all share id 0 and one lock over all the slots, taken by the first
        // of them that can get it.
        session.SessionId = 0;
        if (!SingleUserLockHeld) {
            // Another process connected: this one works read only.
            SingleUserLockHeld = ActiveSessionsFile->TryLockAllSlots();
            if (!SingleUserLockHeld) ReadOnly = true;
        }
    }
    Sessions.push_back(&session);
}

void TQUVDiskDatabaseData::RemoveSession(TQUVBaseSession& session) {
    TQUVEngineLockGuard guard(*this);
    const auto it = std::find(Sessions.begin(), Sessions.end(), &session);
    // A session that was never listed, because its AddSession raised, is ignored.
    if (it == Sessions.end()) return;
    {
        // The session goes whatever happened to its slot: its owner frees it next.
        const TQUVOnExit erase([&] { Sessions.erase(it); });
        if (session.MultiUser) {
            // The session is still in the list here, since the erase runs at the end of the block.
            // With two single-user sessions the first to leave sees a size of 2 and keeps the
            // lock; the second sees 1 and releases it.
            ActiveSessionsFile->DisconnectSession(session.SessionId);
        } else if (SingleUserLockHeld && Sessions.size() == 1) {
            ActiveSessionsFile->ReleaseAllSlots();
            SingleUserLockHeld = false;
        }
    }
    if (!Sessions.empty()) return;
    // The rollback needs the page manager, so it comes before the close.
    if (session.InTransaction) session.Rollback();
    CloseDatabase();
}

bool TQUVDiskDatabaseData::FreeIfUnused() {
    {
        // The guard sits in its own block because it must let go of the engine lock before the
        // delete destroys the object that holds it. After a true result the caller's pointer is
        // dead.
        TQUVEngineLockGuard guard(*this);
        if (!Sessions.empty()) return false;
    }
    delete this;
    return true;
}

void TQUVDiskDatabaseData::GetTableNames(TQUVStringList& names) {
    TQUVEngineLockGuard guard(*this);
    UnderListCommitLock(diskPages_.get(),
                        [&] { OpenTableList(QUVErrDiskDatabaseDataNewObjectIdNoDiskPages_).GetTableNames(names); });
}

bool TQUVDiskDatabaseData::ListsTable(const std::string& tableName) {
    TQUVEngineLockGuard guard(*this);
    return UnderListCommitLock(diskPages_.get(), [&] {
        return OpenTableList(QUVErrDiskDatabaseDataNewObjectIdNoDiskPages_).TableExists(tableName);
    });
}

void TQUVDiskDatabaseData::CreateDatabase() {
    TQUVEngineLockGuard guard(*this);
    // Declared before the system file objects below, so it runs after they are destroyed, on
    // success as well as on failure; they hold the page manager's pointer.
    const TQUVOnExit free([this] { FreePageManager(); });
    diskPages_ = std::make_unique<TQUVDiskPageManager>();
    diskPages_->CallerLock = &EngineLock;
    PageManager = diskPages_.get();
    // Both sizes must fit in 16 bits, as the header stores them so; the cast would turn 65536 into
    // 0.
    diskPages_->CreateDatabaseFile(DatabaseFileName, Password, static_cast<std::uint16_t>(PageSize),
                                   static_cast<std::uint16_t>(PagesPerExtent));
    TQUVSystemDirectory directory(diskPages_.get());
    TQUVActiveSessionsFile sessions(diskPages_.get());
    TQUVTableListFile tableList(diskPages_.get());
    // The directory is created before the other files so that it lands on page 2: pages 0 and 1
    // are map pages.
    directory.CreateNew();
    directory.AddEntry(QUVActiveSessionsEntryKind, sessions.CreateFile(MaxSessionCount));
    directory.AddEntry(QUVTableListEntryKind, tableList.CreateFile());
    directory.Save();
    // The pages made above belong to this session id and are written to the file by this commit.
    diskPages_->CommitSessionPages(QUVDirectSessionId);
}

void TQUVDiskDatabaseData::KeepIdleTable(TQUVDiskTableData& table) {
    TQUVEngineLockGuard guard(*this);
    // A table that has had a cursor since it was listed is listed again at the end.
    std::erase_if(idleTables_, [&](const TQUVDiskTableData* idle) { return idle == &table || !idle->Cursors.empty(); });
    idleTables_.push_back(&table);
    while (idleTables_.size() > QUVMaxIdleTables) {
        TQUVDiskTableData* oldest = idleTables_.front();
        // Taken off the list before it is freed: the table's own removal would otherwise come
        // first, and this erase would drop the next table unfreed.
        idleTables_.erase(idleTables_.begin());
        FreeTableDataIfUnused(oldest);
    }
}

TQUVTableData& TQUVDiskDatabaseData::CreateTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    auto table = std::make_unique<TQUVDiskTableData>(*this);
    table->TableName = cursor.TableName;
    Tables.push_back(std::move(table));
    // Tables owns the object. The reference stays good when the vector grows, because only the
    // owning pointers move.
    return *Tables.back();
}

std::int32_t TQUVDiskDatabaseData::NewObjectId() {
    TQUVEngineLockGuard guard(*this);
    if (!diskPages_) throw EQUVException(QUVErrDiskDatabaseDataNewObjectIdNoDiskPages_, QUVNilPointerMessage);
    // A stored 41 becomes 42, which is written back and returned. A file that takes no write
    // returns 42 plus a random 0 to 9999 and reserves nothing.
    return diskPages_->NextObjectId();
}

void TQUVDiskDatabaseData::CommitSessionPages(std::int32_t sessionId, bool flush) {
    TQUVEngineLockGuard guard(*this);
    // A refusal is raised before any page is written, so the session's changes are still there to
    // retry or roll back.
    if (MultiUser && TableLockManager && !TableLockManager->PrepareCommit(sessionId))
        throw EQUVException(QUVErrDiskDatabaseDataCommitSessionPagesCannotCommit, "Cannot commit changes. Locks of modified tables failed");
    TQUVDatabaseData::CommitSessionPages(sessionId, flush);
    if (flush) FlushBuffers();
    // Locks end only after the pages are written and, if asked, flushed. If either step raises,
    // they stay held until RollbackSessionPages ends them.
    if (MultiUser && TableLockManager) TableLockManager->EndTransaction(sessionId);
}

void TQUVDiskDatabaseData::RollbackSessionPages(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*this);
    // The locks go and the pages are dropped whatever the other step met.
    TQUVFirstFailure failure;
    if (MultiUser && TableLockManager) failure.Run([&] { TableLockManager->EndTransaction(sessionId); });
    failure.Run([&] { TQUVDatabaseData::RollbackSessionPages(sessionId); });
    failure.Rethrow();
}

void TQUVDiskDatabaseData::FlushBuffers() {
    if (!diskPages_) return;
    diskPages_->File.FlushFileBuffers();
    // The last commit let go of its journal: that lasts too.
    if (diskPages_->File.AccessMode() == TQUVAccessMode::ReadWrite) TQUVCommitJournal::Flush(diskPages_->File);
}

bool TQUVDiskDatabaseData::IsEncrypted() const { return diskPages_ && diskPages_->IsEncrypted(); }

bool TQUVDiskDatabaseData::IsDatabaseFile(const std::string& fileName) const {
    namespace fs = std::filesystem;
    std::error_code e1, e2;
    const bool bothExist = fs::exists(fileName, e1) && fs::exists(DatabaseFileName, e2);
    if (bothExist) {
        std::error_code ec;
        // Compares the files themselves, so a link to the database matches under another name. If
        // the comparison fails, the paths decide.
        const bool same = fs::equivalent(fileName, DatabaseFileName, ec);
        if (!ec) return same;
    }
    std::error_code ea, eb;
    // The path is normalised as text only: /data/x/../a.db equals /data/a.db, but links are not
    // followed.
    const fs::path a = fs::absolute(fileName, ea).lexically_normal();
    const fs::path b = fs::absolute(DatabaseFileName, eb).lexically_normal();
    return !ea && !eb && a == b;
}

TQUVTableListFile& TQUVDiskDatabaseData::OpenTableList(std::int32_t nativeCode) {
    if (!TableListFile) throw EQUVException(nativeCode, QUVNilPointerMessage);
    // Callers change this fresh copy and save it whole. In multi-user mode the tables lock has to
    // be held from here to the save, or another process's change in between is lost; the entry
    // methods do not take it themselves.
    TableListFile->Load();
    return *TableListFile;
}

void TQUVDiskDatabaseData::AddTableEntry(std::int32_t tableId, const std::string& tableName, std::int32_t locksPage,
                                         std::int32_t mostUpdatedPage, std::int32_t metadataPage) {
    TQUVEngineLockGuard guard(*this);
    TQUVTableListFile& list = OpenTableList(QUVErrDiskDatabaseDataNewObjectIdNoDiskPages_);
    list.AddTable(tableId, tableName, locksPage, mostUpdatedPage, metadataPage);
    list.Save();
}

void TQUVDiskDatabaseData::FindTableEntry(const std::string& tableName, std::int32_t& tableId,
                                          std::int32_t& locksPage, std::int32_t& mostUpdatedPage,
                                          std::int32_t& metadataPage) {
    TQUVEngineLockGuard guard(*this);
    OpenTableList(QUVErrDiskDatabaseDataNewObjectIdNoDiskPages_).FindTable(tableName, tableId, locksPage, mostUpdatedPage, metadataPage);
}

void TQUVDiskDatabaseData::DeleteTableEntry(const std::string& tableName) {
    TQUVEngineLockGuard guard(*this);
    TQUVTableListFile& list = OpenTableList(QUVErrDiskDatabaseDataDeleteTableEntryNoTableListList);
    list.DeleteTable(tableName);
    list.Save();
}

void TQUVDiskDatabaseData::RenameTableEntry(const std::string& tableName, const std::string& newName) {
    TQUVEngineLockGuard guard(*this);
    TQUVTableListFile& list = OpenTableList(QUVErrDiskDatabaseDataRenameTableEntryNoTableListList);
    // Two entries of one name would hide a table for good.
    const std::int32_t existing = list.IndexOfTable(newName);
    // An index below 0 means the new name is free. The same index for both names is the entry
    // itself, which may be renamed to a name it already answers to.
    if (existing >= 0 && existing != list.IndexOfTable(tableName))
        throw EQUVException(QUVRenameToExistingTableCode, "Cannot rename table '%s'. Table '%s' already exists",
                            {tableName, newName});
    list.RenameTable(tableName, newName);
    list.Save();
}

bool TQUVDiskDatabaseData::LockTables() {
    TQUVDiskPageManager* pages = diskPages_.get();
    // Returns true or raises, never false. The engine lock is not taken here, so the wait does not
    // by itself block other threads of the process.
    if (!pages || !QUVRetry(QUVLockRetryWait, [&] { return pages->LockTablesByte(); }))
        throw EQUVException(QUVErrDiskDatabaseDataLockTablesDatabaseTables, "Database tables are locked");
    return true;
}

// False means either that the byte is held elsewhere or that no file is open.
bool TQUVDiskDatabaseData::TryLockTables() { return diskPages_ && diskPages_->LockTablesByte(); }

bool TQUVDiskDatabaseData::UnlockTables() {
    if (!diskPages_ || !diskPages_->UnlockTablesByte()) throw EQUVException(QUVErrDiskDatabaseDataUnlockTablesCannotUnlock, "Cannot unlock database tables");
    return true;
}

void TQUVDiskDatabaseData::TruncateFreeTail() {
    // With 100 pages and page 89 the last one used, 100 - 1 - 89 = 10 pages are cut off.
    if (diskPages_) diskPages_->TruncateFreeTail();
}

std::uint8_t TQUVDiskDatabaseData::GetDatabaseFlag() const {
    return diskPages_ && diskPages_->FreeSpaceManager ? diskPages_->FreeSpaceManager->DatabaseFlag : 0;
}

void TQUVDiskDatabaseData::SetDatabaseFlag(std::uint8_t flag) {
    // The flag lives in the free-space manager: setting it with no file open does nothing, and it
    // is gone once the file closes.
    if (diskPages_ && diskPages_->FreeSpaceManager) diskPages_->FreeSpaceManager->DatabaseFlag = flag;
}

TQUVDiskDatabaseData* QUVFindDiskDatabaseData(const std::string& fileName) {
    // The list lock covers only the search. The caller does not own the result and must make sure
    // it is not freed while in use. Several objects may serve one file under different session
    // keys; the first listed is returned.
    std::lock_guard<std::recursive_mutex> guard(QUVDatabaseDataList().ListLock());
    for (TQUVDatabaseData* data : QUVDatabaseDataList().Items()) {
        auto* disk = dynamic_cast<TQUVDiskDatabaseData*>(data);
        if (disk && disk->IsDatabaseFile(fileName)) return disk;
    }
    return nullptr;
}
