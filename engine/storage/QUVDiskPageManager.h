// The database file format and the page manager of a disk database.
//
// A database is one file: a 76-byte file header, a 280-byte encryption block
// that proves the password, a 20-byte lock block whose bytes serve as
// byte-range locks between processes, a 4-byte object-id counter, and then
// pages of one fixed size, each with a 40-byte page header. The header may
// stand after other data (at the signature position S); every position is
// relative to S.
//
// Page n lies at S + 380 + n * PageSize. In an encrypted file the data area of
// every page but the free-space maps is enciphered under the password, with a
// CRC-32 of the plain data in the page header to detect a wrong key or damage.
//
// What a finished commit promises (CommitSessionPages; the only statement of
// it, which tests/engine/sql/QUVCrashPointTest.cpp holds the engine to):
//   1. A commit is made in memory, then, under the database lock, written
//      with a rollback journal (QUVCommitJournal.h): the bytes it overwrites
//      go to the journal, which is flushed; the header is marked "committing"
//      (CommitState 1), the pages are written, the header is marked idle (2)
//      with the change counter one up, the file is flushed, and the journal
//      is cut to nothing.
//   2. The process ends (killed, crashed, or its writes start failing), or
//      the power fails, a sector written in half included: the file holds
//      the last finished commit or the whole new one. A journal left beside
//      the file is played back by the next user before anything reads the
//      file (at open, before the next read of a user still connected, at
//      once by a process whose commit failed); a process that cannot play
//      its own back writes nothing more to the file until it can, and reads
//      it as the last finished commit left it.
//      A commit without the flush flag may be lost whole by a power cut right
//      after it (its journal's removal is not flushed). Pages taken for work
//      that never committed stay marked used, referenced by nothing (leaked):
//      the integrity check counts them and compaction and repair give them
//      back. A rollback that the disk refuses to write gives them back once
//      the disk takes writes again, while the process lives and no commit
//      has ended meanwhile. Page allocations outside a commit are not
//      journalled: what this handle wrote outside a commit is flushed
//      before the journal is made, a grown file before the header counts
//      its pages, a header that lets pages go before the file is cut, and
//      the maps a power cut left out of
//      step between commits (marks above the last used page, an extent
//      called full with a page free) are mended by the next open that may
//      write (TQUVDatabaseFreeSpaceManager::MendMaps).
//   3. A file marked "committing" with no journal beside it (an older
//      engine's, or a journal deleted by hand) offers the repair at open,
//      and every later commit keeps the mark until a repair rebuilds it.
//   4. A journal is played back only onto the file whose commit it names
//      (QUVCommitJournal.h): one of another file, of an older commit, or
//      with sizes the file cannot have is set aside ("<journal>.set-aside-<n>")
//      and the file left as it is; one of this file's commit that does not
//      read whole is set aside after what reads whole of it went back, the
//      file marked for the repair (with the commit's own id: never the
//      header the commit began from, so that an open cut short in the middle
//      of this judges the journal the same way again). The repair's offer
//      names the journal set aside beside a marked file that may be its
//      commit's (JournalSetAside), whatever was written to the file since,
//      inside a commit or outside one. One cut short as it was written,
//      before the commit touched the file, goes.
//      A user who may not write the journal (another user's, one copied off
//      a medium with its modes kept) reads the file through it and writes
//      nothing until it can be played back; so does a reader that may not
//      write, at open and when a writer dies inside its commit. A user who
//      may not even read the journal cannot judge it: the file reads as it
//      stands (with whatever part of the commit reached it), takes no write
//      and offers no repair until the journal can be read.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/types.h>

#include "QUVCommitJournal.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskTablePagesCache.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVPage.h"
#include "QUVSecurity.h"

class TQUVDatabaseFreeSpaceManager;

// What tells one journal file beside a database file from another (device,
// inode, size and time of its last change).
using TJournalStamp = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;

// Page types of the page header.
enum : std::int16_t {
    QUVPageTypeUnknown = 0,
    QUVPageTypeEmpty = 1,
    QUVPageTypeEAM = 2,
    QUVPageTypePFS = 3,
    QUVPageTypeFileSystemDirectory = 4,
    QUVPageTypeActiveSessionList = 5,
    QUVPageTypeTableList = 6,
    QUVPageTypeTableLocks = 7,
    QUVPageTypeTableMetaData = 8,
    QUVPageTypeTableMostUpdated = 9,
    QUVPageTypeTableRecord = 10,
    QUVPageTypeTableBlob = 11,
    QUVPageTypeTableIndex = 12,
};

inline constexpr double QUVDatabaseVersion = 5.13;
// Files of a version below this are of the older format and need conversion.
inline constexpr double QUVOldestCurrentVersion = 2.99;
inline constexpr std::uint16_t QUVDiskPageHeaderSize = 40;
inline constexpr std::uint8_t QUVCommitStateIdle = 2;
inline constexpr std::uint8_t QUVCommitStateCommitting = 1;

// The file header, 76 bytes at S.
struct TQUVDatabaseFileHeader {
    static constexpr std::int32_t Size = 76;

    std::array<char, 16> Signature{};
    std::int16_t HeaderSize = 0;
    double Version = 0;
    std::uint16_t PageSize = 0;
    std::uint16_t PagesPerExtent = 0;
    std::int32_t PageCount = 0;
    std::int32_t LastUsedPage = 0;
    std::int32_t ChangeCounter = 0;
    std::uint8_t CommitState = 0;
    std::uint8_t Encrypted = 0;
    // The commit the file is in or last finished (written with its mark and
    // its end), which its journal names too; 0 in files never committed to
    // since commits were named.
    std::uint64_t CommitId = 0;
    // The commit that left the file marked as committing, once a later
    // commit has run on the marked file (and its own id took CommitId): so
    // the header still names the commit whose journal was kept. 0 before.
    std::uint64_t UnfinishedCommitId = 0;
    std::array<std::uint8_t, 16> Reserved{};

    void Load(const std::uint8_t* bytes);
    void Store(std::uint8_t* bytes) const;
};

// The encryption block, 280 bytes after the header. Only the check bytes are
// stored enciphered.
struct TQUVEncryptionBlock {
    static constexpr std::int32_t Size = 280;

    std::int16_t BlockSize = 0;
    std::uint8_t Algorithm = 0;
    std::uint8_t Reserved1 = 0;
    std::array<std::uint8_t, 256> CheckBytes{};
    std::uint32_t CheckCRC = 0;
    std::array<std::uint8_t, 16> Reserved2{};

    void Load(const std::uint8_t* bytes);
    void Store(std::uint8_t* bytes) const;
};

// The lock block, 20 bytes after the encryption block: its size, then zeros.
struct TQUVLockBlock {
    static constexpr std::int32_t Size = 20;

    std::int16_t LockBlockSize = 20;
    std::array<std::uint8_t, 18> Reserved{};
};

// The name of a page type; 30382 for a code without one.
std::string QUVPageTypeName(std::int32_t code);
// Raises `nativeCode` with both type names when `found` differs from `wanted`.
void QUVCheckPageType(std::int16_t found, std::int16_t wanted, std::int32_t nativeCode);

// Transform `size` bytes in place under the password with the algorithm of
// `algorithm` (codes 0 to 7; other codes leave the buffer unchanged). False
// when the cipher failed; the buffer is then in no defined state.
bool QUVEncryptPageData(std::uint8_t algorithm, void* buffer, std::int32_t size, const std::string& password);
bool QUVDecryptPageData(std::uint8_t algorithm, void* buffer, std::int32_t size, const std::string& password);

// For tests: the files that pages a rollback could not give back wait for
// are told apart as if each had inode `inode` (0: its own), as when the
// kernel gives the inode of a file deleted meanwhile to a new one.
void QUVSetWaitingPagesInodeForTests(ino_t inode);

// What the opener of a database file asks for.
struct TQUVDatabaseOpenOptions {
    bool ReadOnly = false;   // open for reading only
    bool Exclusive = false;  // no other process may open the file meanwhile
    bool MultiUser = false;  // other processes may work on the file at the same time
};

// How a database file was opened.
struct TQUVDatabaseOpenResult {
    // Also set when the file is not writable, or another process holds it in
    // a way that refuses a writer with the options' sharing wishes.
    bool ReadOnly = false;
    // Cleared for an exclusive open and for a file that is not writable.
    bool MultiUser = false;
    // The last commit of some process did not finish, or the file is of an
    // older format: the caller offers a repair or conversion.
    bool RepairNeeded = false;
};

class TQUVDiskPageManager : public TQUVPageManager {
public:
    TQUVDiskPageManager();
    ~TQUVDiskPageManager() override;

    // File life.
    void CreateDatabaseFile(const std::string& fileName, const TQUVPassword& password, std::uint16_t pageSize,
                            std::uint16_t pagesPerExtent);
    // 10462 while a file is open. A failure after the file was opened leaves
    // it open: the caller closes the manager.
    TQUVDatabaseOpenResult OpenDatabaseFile(const std::string& fileName, const TQUVPassword& password,
                                            const TQUVDatabaseOpenOptions& options);
    void CloseDatabaseFile();
    // Whether the file is to be opened read only (not writable, in a folder
    // where its journal cannot be made, or held by another process in a way
    // that refuses a writer with these sharing wishes), and the multi-user
    // wish, which stays: a reader connects beside the others as asked.
    TQUVDatabaseOpenResult TestReadOnly(const std::string& fileName, bool multiUser);

    // Header, blocks and counters.
    void ReadHeader();
    void WriteHeader(bool checkExternal);
    TQUVDatabaseFileHeader& FileHeader() { return Header; }
    void ReadEncryptionBlock();
    void WriteEncryptionBlock();
    void ReadLockBlockSize();
    void WriteLockBlock();
    const TQUVPassword& GetPassword() const { return Password; }
    bool IsEncrypted() const { return Header.Encrypted != 0; }
    std::int32_t NextObjectId();
    void InitObjectId();
    // Cuts the free pages after the last used page off the file.
    void TruncateFreeTail();
    void GrowFile(std::int32_t pages);
    void ShrinkFile(std::int32_t pages);
    // Moves the file's change counter on past `counter`, outside a commit
    // and flushed: a file rebuilt from one whose counter stood at `counter`
    // continues it, so that the counter of a file never goes back.
    void ContinueChangeCounter(std::int32_t counter);
    // Outside a commit (which its journal covers): flushes the file, so that
    // a power cut keeps what was written before the call if it keeps
    // anything written after it.
    void FlushOutsideCommit();

    // Pages.
    std::int64_t PagePosition(std::int32_t pageNo) const;
    void ReadPagePart(void* buffer, std::int32_t pageNo, std::uint16_t offset, std::uint16_t count);
    void WritePagePart(const void* buffer, std::int32_t pageNo, std::uint16_t offset, std::uint16_t count);
    std::int32_t ReadPageChangeCounter(std::int32_t pageNo);
    // The file's change counter read afresh from the file, without the
    // database lock; false while a commit is under way or a finished one
    // left the file marked (every commit moves the counter on, so an equal
    // idle counter read later says that no commit has ended meanwhile), and
    // when the read fails.
    bool ReadIdleChangeCounter(std::int32_t& counter);
    void WritePageChangeCounter(std::int32_t pageNo, std::int32_t value);

    // The page manager's operations.
    std::int32_t GetPageCount() override;
    bool IsPageValid(std::int32_t sessionId, TQUVPage& page) override;
    void AfterRead(std::int32_t sessionId, TQUVPage& page) override;
    void AllocatePageNo(TQUVPage& page) override;
    void FreePageNo(std::int32_t pageNo) override;
    // Only its mark goes: the page itself holds what it held when it was
    // taken (a freed page's stamp, or nothing yet past the last one written),
    // so a file grown for work that was given up shrinks back even where
    // the disk takes no new bytes.
    void FreeUnwrittenPageNo(std::int32_t pageNo) override;
    bool AllocatePageNos(std::int32_t count, std::vector<std::int32_t>& pageNos) override;
    // Plain pages go out in one write.
    void WritePages(TQUVPage* const* pages, std::int32_t count) override;
    bool ReadPage(TQUVPage& page) override;
    void WritePage(TQUVPage& page) override;
    void ScheduleFreePage(std::int32_t sessionId, std::int32_t pageNo) override;
    TQUVPage* GetPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType, bool revalidate) override;
    // GetPage, revalidating, for a caller that knows the session's current
    // table stamp (what TablePagesCache.GetCurrentStamp gives, true): a
    // cached copy is used when it was checked or read for the session under
    // that stamp.
    TQUVPage* GetPageUnderStamp(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType,
                                std::int64_t stamp);
    // The order and the promises of a commit: the top of this file. A
    // commit that fails is played back at once; where the disk refuses, the
    // file is barred (CommitNotUndone) until it can be.
    void CommitSessionPages(std::int32_t sessionId) override;
    // A commit of this manager failed on a file an earlier commit had left
    // marked with no journal: the file needs the repair its next open offers.
    bool LeftUnfinished = false;
    // The failure of the last commit of this manager that failed once it had
    // begun to write (its journal played back, or waiting to be); empty when
    // none did.
    std::string CommitFailure;
    int CommitFailureError = 0;
    // The journal kept beside a file the last open found left in the middle
    // of a commit, that may have been that commit's: set aside because it
    // did not read whole, by this open or an earlier one; empty when none was.
    std::string JournalSetAside;
    bool ReadStoredPageStamp(std::int32_t pageNo, std::int32_t& stamp) override;

    // Holds the database lock while `work` runs: waited for as every lock
    // byte is (`error`, "Database is locked", when it is not granted) and
    // released on every way out. The result of `work`.
    template <class Work>
    decltype(auto) UnderDatabaseLock(const TQUVError& error, Work work);

    // Lock bytes. The database lock nests within one manager.
    bool LockTablesByte();
    bool UnlockTablesByte();
    // Whether another handle of the file holds the tables lock.
    bool IsTablesByteLocked();
    bool LockDatabase();
    bool UnlockDatabase();
    // The write side: a byte that every handle holds, shared, from before it
    // looks into a table-locks file to grant itself a write or an exclusive
    // lock until it has let go of every such lock (or the grant failed). A
    // reader that has taken its table's read position and then finds the
    // byte free knows that no other handle holds or is granting a lock that
    // bars reading, with no look at that table's own bytes. Counted: the
    // first hold takes the byte, the last release lets it go.
    bool HoldWriteSide();
    void LetGoOfWriteSide();
    // Whether any handle, this one included, holds the write side (true when
    // the probe fails).
    bool IsWriteSideHeld();
    // Whether any handle holds the write side or the tables lock: one probe
    // of the two neighbouring bytes (true when the probe fails).
    bool IsWriteSideOrTablesByteHeld();
    std::int32_t WriteSideCount = 0;
    bool LockObjectIdArea();
    bool UnlockObjectIdArea();
    bool LockPageByte(std::int32_t pageNo, std::int32_t offset);
    bool UnlockPageByte(std::int32_t pageNo, std::int32_t offset);
    bool IsPageByteLocked(std::int32_t pageNo, std::int32_t offset);
    bool IsPageRegionLocked(std::int32_t pageNo, std::int32_t offset, std::int32_t count);

    std::unique_ptr<TQUVDatabaseFreeSpaceManager> FreeSpaceManager;
    TQUVDatabaseFile File;
    TQUVDatabaseFileHeader Header;
    TQUVEncryptionBlock EncryptionBlock;
    TQUVPassword Password;
    TQUVLockBlock LockBlock;
    std::int32_t DatabaseLockCount = 0;
    bool Exclusive = false;
    TQUVDiskTablePagesCacheManager TablePagesCache;
    std::int64_t SignaturePosition = 0;
    std::int64_t EncryptionBlockPosition = 76;
    std::int64_t LockBlockPosition = 356;
    std::int64_t ObjectIdPosition = 376;
    std::int64_t FirstPagePosition = 380;

    // A commit of this manager was cut short and the disk refused to play
    // its journal back, or a journal beside the file may not be read: every
    // use of the file tries again first, and raises until it succeeds.
    bool CommitNotUndone() const { return Journal.Pending() || unreadJournal_; }
    // Runs `work` under the database lock once a commit cut short is played
    // back: no connection commits to the file meanwhile, so the file holds
    // whole commits only (for a copy of it taken by bytes). Waits for the
    // lock as every wait for it does; raises the error of a commit that
    // cannot be played back yet.
    void UnderWholeCommits(const std::function<void()>& work);

private:
    // Under the database lock, before anything reads the file: this
    // manager's commit cut short, or a hot journal another user left, is
    // played back. Where the disk refuses to play this manager's back, the
    // file stays barred (writes raise, reads see through the journal);
    // another user's journal that cannot be played back raises.
    void SettleJournal();
    // Plays Journal back; on failure bars the file and raises the failure in
    // the user's terms.
    void PlayBackJournal();
    // The error of a write refused while the journal waits to be played back.
    [[noreturn]] void RaiseNotUndone() const;
    // Bars the file until SettleJournal leaves no commit waiting to be
    // undone: every access tries it first; reads see through `through`.
    void BarUntilSettled(const TQUVCommitJournal* through);
    // A hot journal beside the file that this user may not read (`error`):
    // nothing of it can be judged or played back, so the file is barred as
    // for a journal waiting to be played back, read as it stands.
    void BarForUnreadJournal(int error);
    bool unreadJournal_ = false;
    int notUndoneError_ = EIO;
    // Pages a rollback gave back while the journal waited to be played back
    // or the disk refused to take them back: marked used still, referred to
    // by nothing. They go back after the journal's playback, before the
    // next page is taken, and as the file closes.
    std::vector<std::int32_t> waitingPages_;
    void GiveBackWaitingPages();
    // Pages another manager of the file in this process left waiting as it
    // closed the file join waitingPages_.
    void TakeOverWaitingPages();
    // Before a page is read by one of several processes: the journal of a
    // commit whose process ended inside it is played back.
    void SettleDeadWritersCommit();
    // What this manager knows of the file's pages and header is read again.
    void ForgetWhatWasRead();
    // What the journal read beside the file is to it, whose header now holds `stored`.
    enum class TJournalVerdict {
        Hot,       // this file's last commit, whole: played back (or read through)
        CutShort,  // its writing was cut short before the commit touched the file
        Damaged,   // this file's last commit, not whole: what reads whole goes back, the file needs repair
        Foreign,   // another file's, an older commit's, sizes the file cannot have, or no journal
    };
    TJournalVerdict JudgeJournal(const TQUVJournalImage& image, const std::uint8_t* stored);
    // The journal set aside beside the file that its header, marked as left
    // in the middle of a commit, may have needed; empty when none.
    std::string KeptJournal();
    // The end of the pages `header` counts, in this file's layout.
    std::int64_t CountedEnd(const TQUVDatabaseFileHeader& header);
    // Plays back what a damaged journal keeps that reads whole, marks the
    // file (whose header now holds `stored`) as left in the middle of the
    // journal's commit and sets the journal aside.
    void SettleDamagedJournal(TQUVJournalImage&& image, const std::uint8_t* stored);
    TQUVCommitJournal Journal;
    // A hot journal a reader that may not write found (at open, or left by
    // a writer that died since): its reads see through it.
    TQUVCommitJournal seenThrough_;
    std::optional<TJournalStamp> seenJournal_;
    // For a reader that may not write: reads through the hot journal beside
    // the file, and reads the file as it stands again once it is gone.
    void SeeThroughHotJournal();
    // The file's change counter when no journal was found beside it idle.
    std::optional<std::int32_t> idleWithoutJournal_;
    // Reads the journal beside the file and, when it is this file's and
    // whole, takes it into `journal`; the file's header as it stands now in
    // `stored`. The verdict; nullopt when there is none to judge.
    std::optional<TJournalVerdict> ReadJournal(TQUVCommitJournal& journal, TQUVJournalImage& image,
                                               std::uint8_t* stored);
    bool settlingJournal_ = false;
    // The file's Reopens() when the write side was last taken.
    std::uint32_t writeSideReopens_ = 0;
    void SetHeaderDefaults();
    void SetPageSize(std::uint16_t pageSize);
    void RequireOpen(std::int32_t nativeCode) const;
    bool IsMapPage(std::int32_t pageNo) const;
    // Raises 10471 for a page number outside the file, after looking at the
    // file's current page count, which another manager may have raised.
    void CheckPageNo(std::int32_t pageNo);
    // GetPage's checks of the number before the cache is asked.
    void CheckPageToGet(std::int32_t pageNo);
    // Page numbers GetPage found to be no map page of the open file's layout,
    // in a slot chosen by the number, so that the pages got again and again
    // are not checked again; forgotten when the layout changes with the file.
    static constexpr std::size_t NonMapSlots = 64;
    void ForgetNonMapPages() {
        nonMapPageNos_.fill(-1);
        nonMapFrom_ = nonMapTo_ = 0;
    }
    std::array<std::int32_t, NonMapSlots> nonMapPageNos_{};
    // From a page found to be no map page up to the next map page: pages got
    // in ascending order (a scan, the records of an index range) are
    // checked once per run of the layout, not once per page.
    std::int32_t nonMapFrom_ = 0;
    std::int32_t nonMapTo_ = 0;
};

template <class Work>
decltype(auto) TQUVDiskPageManager::UnderDatabaseLock(const TQUVError& error, Work work) {
    if (!QUVRetry(QUVLockRetryWait, [this] { return LockDatabase(); })) throw EQUVException(error);
    const TQUVOnExit unlock([this] { UnlockDatabase(); });
    // Whoever takes the lock first plays back a commit cut short.
    if (DatabaseLockCount == 1) SettleJournal();
    return work();
}
