// The database file: the one object through which the storage engine touches
// the operating-system file of a database. Reads and writes at 64-bit
// positions, size changes, flushing, one-handle byte-range locks and their
// probes, reopening after a failure, and the search for the database signature
// in a file that carries other data in front of the database.
//
// Every failure becomes an EQUVException with the caller's native code and a
// message naming the file, the position, the count, the file position and size
// and the system's error text (errno and strerror). A short read or write is a
// failure. Lock and unlock refusals are results, never exceptions.
//
// Sharing: an open takes an access mode and a share mode (TQUVAccessMode,
// TQUVShareMode), enforced among the engine's processes. A read-only handle
// takes read locks: it conflicts with every other writer's lock but two
// read-only handles may hold one byte together.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "OSByteLocks.h"
#include "OSFile.h"
#include "QUVCommitJournal.h"
#include "QUVLockWait.h"

// The 16 signature bytes that start a database and the header size that
// follows them as a little-endian uint16.
inline constexpr char QUVDatabaseSignature[] = "QUVAR1ONDATABASE";
inline constexpr std::uint16_t QUVDatabaseHeaderSize = 76;

// What a handle does with the file (stored values 0 and 1).
enum class TQUVAccessMode : std::uint8_t { ReadOnly = 0, ReadWrite = 1 };
// What a handle leaves to the other handles (stored values 0 to 2): nothing,
// reading and writing, or reading only.
enum class TQUVShareMode : std::uint8_t { Exclusive = 0, ReadWrite = 1, ReadOnly = 2 };

// Whether an errno means a failed or vanished device, connection or handle,
// after which reopening the file may help.
bool QUVIsNetworkError(int error = errno);

// One access to a database file, as the file seam sees it.
enum class TQUVFileAccessKind : std::uint8_t { Read, Write, SetSize, Flush };

struct TQUVFileAccess {
    TQUVFileAccessKind Kind;
    const std::string& FileName;
    std::int64_t Position = 0;   // Read, Write: the first byte; SetSize: the new size
    std::int32_t Count = 0;      // Read, Write: the bytes asked for
    const void* Data = nullptr;  // Write: the bytes to be written
};

// The seam between the database files of the process and the operating
// system: every read, write, size change and flush of a database file goes
// through the installed TQUVFileIO, as every wait goes through the clock.
// The system's implementation passes each access to the open descriptor;
// tests install one that observes the accesses, fails one of them or ends
// the process at a chosen moment. A failure raises rtl::EOSError with its
// errno, which the database file reports as it reports a failure of the
// system. Installed for the whole process; not guarded against threads.
class TQUVFileIO {
public:
    virtual ~TQUVFileIO() = default;
    // Reads up to access.Count bytes at access.Position into `buffer`; the
    // bytes read, fewer only where the file ends.
    virtual std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) = 0;
    // Writes access.Count bytes of access.Data at access.Position, all of them.
    virtual void Write(const os::TFile& file, const TQUVFileAccess& access) = 0;
    // Cuts or extends the file to access.Position bytes.
    virtual void SetSize(const os::TFile& file, const TQUVFileAccess& access) = 0;
    virtual void Flush(const os::TFile& file, const TQUVFileAccess& access) = 0;
    // Told of each open of a database file by its name, once the file is
    // open and before the handle's sharing locks are taken.
    virtual void Opened(const std::string& fileName) { (void)fileName; }
};

// The operating system's own, installed unless a test replaced it.
TQUVFileIO& QUVSystemFileIO();
// Installs `io` (nullptr: the system's) and returns the one it replaces
// (nullptr when that was the system's).
TQUVFileIO* QUVSetFileIO(TQUVFileIO* io);
// The installed one: other whole-file copies of database files go through it too.
TQUVFileIO& QUVFileIO();

class TQUVDatabaseFile {
public:
    // Sequential-scan hint and normal attributes; the hint is given at every open.
    static constexpr std::uint32_t DefaultFlagsAndAttributes = 0x08000080;

    TQUVDatabaseFile() = default;
    ~TQUVDatabaseFile();
    TQUVDatabaseFile(const TQUVDatabaseFile&) = delete;
    TQUVDatabaseFile& operator=(const TQUVDatabaseFile&) = delete;

    // Replaces any file of that name (refused while an engine process has it
    // open) with an empty one, opened for reading and writing without sharing.
    void CreateFile(const std::string& fileName);
    // 30366 / 30367 for a mode outside its values. A file another process
    // holds while it replaces it (QUVFileHold.h) is waited for as a lock is
    // (QUVLockRetryWait), then opened as it is then; 30368 when the wait
    // runs out. What is opened is always the file the name leads to once
    // the handle's sharing locks are taken: a file replaced by a rename
    // meanwhile is opened again.
    void OpenFile(const std::string& fileName, TQUVAccessMode accessMode, TQUVShareMode shareMode);
    void CloseFile();
    // Nested brackets around an access that share one open of the file.
    void OpenForAccess();
    void CloseAfterAccess();

    bool Seek(std::int64_t position);
    // Raises `nativeCode` (30372 when 0) when the position cannot be set.
    void SeekOrRaise(std::int32_t nativeCode, std::int64_t position);
    void SetPosition(std::int64_t position);
    std::int64_t GetPosition();
    // Truncates or extends the file.
    void SetSize(std::int64_t size);
    std::int64_t GetSize();

    // True when all `count` bytes were read.
    bool ReadBuffer(void* buffer, std::int64_t position, std::int32_t count);
    void ReadBufferOrRaise(void* buffer, std::int32_t nativeCode, std::int64_t position, std::int32_t count);
    void WriteBufferOrRaise(const void* buffer, std::int32_t nativeCode, std::int64_t position, std::int32_t count);
    void FlushFileBuffers();
    // Whether this handle changed the file (staged changes aside) since its
    // last flush.
    bool Unflushed() const { return unflushed_; }

    // Takes `count` bytes from `position` without waiting; false when a byte
    // is held by another handle or already by this one, or the call failed.
    bool LockByte(std::int32_t count, std::int64_t position);
    // As LockByte, but other handles may take the range this way too (a
    // read lock); LockByte by another handle is refused while it is held.
    bool LockByteShared(std::int32_t count, std::int64_t position);
    // Releases exactly a range taken with LockByte or LockByteShared.
    bool UnlockByte(std::int32_t count, std::int64_t position);
    // Let-gos in a batch (os::TByteLocks::OpenBatch): while a batch is open,
    // an UnlockByte inside a TUnlocksMayWait leaves the registry at once and
    // the kernel with the batch's other such let-gos, in as few calls as the
    // ranges still held allow, at CloseUnlockBatch (false when a call
    // failed: LastError; the range it concerned stays held).
    void OpenUnlockBatch() { locks_.OpenBatch(); }
    bool CloseUnlockBatch();
    class TUnlocksMayWait {
    public:
        TUnlocksMayWait(TQUVDatabaseFile& file, bool mayWait) : file_(mayWait ? &file : nullptr) {
            if (file_) file_->locks_.SetUnlocksMayWait(true);
        }
        ~TUnlocksMayWait() {
            if (file_) file_->locks_.SetUnlocksMayWait(false);
        }
        TUnlocksMayWait(const TUnlocksMayWait&) = delete;
        TUnlocksMayWait& operator=(const TUnlocksMayWait&) = delete;

    private:
        TQUVDatabaseFile* file_;
    };
    // Whether any byte is held, by this handle or another; a probe that fails
    // answers true. Takes no lock.
    bool IsByteLocked(std::int64_t position);
    bool IsRegionLocked(std::int32_t count, std::int64_t position);

    // When the handle no longer answers, reopens the file (three attempts one
    // second apart). Locks held through the old handle are gone afterwards.
    // True when the handle is valid.
    bool Reconnect();
    // The first offset where the signature and the header size stand.
    bool FindSignature(std::int64_t& position);

    // Staging (a commit made in memory first, QUVCommitJournal.h): from
    // BeginStaging on, writes and size changes are kept and not made; reads
    // and GetSize see the file as they would leave it. EndStaging hands them
    // over and ends it; DropStaging forgets them.
    void BeginStaging();
    TQUVStagedWrites EndStaging();
    void DropStaging();
    bool Staging() const { return staging_; }
    // A hot journal that this handle may not play back (a read-only open):
    // reads see the commit before it, through the journal's bytes, and the
    // file's size as that commit found it; nullptr ends that.
    void SeeThrough(const TQUVCommitJournal* journal) { seeThrough_ = journal; }
    // Barred: a commit cut short is not undone yet (this handle's, or a hot
    // journal it may not play back yet). Every access first calls `settle`,
    // which plays the journal back (and calls Unbar) or raises; while it runs
    // the file is open to it. Writes and size changes raise while it fails;
    // reads see the file as the last finished commit left it, through
    // `journal`, which keeps the bytes the commit overwrote.
    void Bar(std::function<void()> settle, const TQUVCommitJournal* journal) {
        settle_ = std::move(settle);
        barredJournal_ = journal;
    }
    void Unbar() {
        settle_ = nullptr;
        barredJournal_ = nullptr;
    }
    bool Barred() const { return static_cast<bool>(settle_); }

    const std::string& FileName() const { return fileName_; }
    // The name of the file's commit journal (TQUVCommitJournal::NameFor),
    // fixed as the file is opened.
    const std::string& JournalName() const { return journalName_; }
    TQUVAccessMode AccessMode() const { return accessMode_; }
    TQUVShareMode ShareMode() const { return shareMode_; }
    std::uint32_t FlagsAndAttributes() const { return flagsAndAttributes_; }
    int Handle() const { return file_.Handle(); }
    bool IsOpen() const { return isOpen_; }
    std::int32_t OpenCount() const { return openCount_; }
    bool NetworkErrorSeen() const { return networkErrorSeen_; }
    // How often Reconnect opened the file again (and lost the handle's locks).
    std::uint32_t Reopens() const { return reopens_; }
    // The errno of the last failed platform call.
    int LastError() const { return lastError_; }

private:
    void RequireOpen(const char* operation) const;
    void RequireClosed(const char* operation) const;
    // Opens the handle with the stored modes and takes its sharing locks; 0 or
    // errno (heldElsewhere_ tells an EBUSY of another process's hold).
    int OpenHandle(bool create);
    void CloseHandle();
    // One attempt; when it fails and Reconnect succeeds, one more.
    template <class Attempt> bool WithReconnect(Attempt attempt);
    // A lock or unlock call (0 or errno), with the network-error flag and one
    // more try after a successful Reconnect.
    template <class Call> bool LockAttempts(Call call);
    bool SeekAttempt(std::int64_t position);
    bool ReadAttempt(void* buffer, std::int64_t position, std::int32_t count);
    // The file's size as the disk has it, reconnecting as reads do.
    bool SizeAttempt(std::int64_t& size);
    [[noreturn]] void RaiseTransfer(std::int32_t nativeCode, const char* format, std::int64_t position,
                                    std::int32_t count);
    [[noreturn]] void RaiseWithError(std::int32_t nativeCode, const char* format);

    std::string fileName_;
    TQUVAccessMode accessMode_ = TQUVAccessMode::ReadWrite;
    TQUVShareMode shareMode_ = TQUVShareMode::Exclusive;
    std::uint32_t flagsAndAttributes_ = DefaultFlagsAndAttributes;
    os::TFile file_;
    bool isOpen_ = false;
    std::int32_t openCount_ = 0;
    bool networkErrorSeen_ = false;
    std::int64_t position_ = 0;
    int lastError_ = 0;
    bool heldElsewhere_ = false;
    std::uint32_t reopens_ = 0;
    os::TByteLocks locks_;
    bool staging_ = false;
    bool unflushed_ = false;
    TQUVStagedWrites staged_;
    const TQUVCommitJournal* seeThrough_ = nullptr;
    std::function<void()> settle_;
    const TQUVCommitJournal* barredJournal_ = nullptr;
    std::string journalName_;
    // The journal reads see through: a read-only handle's, or a barred one's.
    const TQUVCommitJournal* ReadThrough() const;
    bool settling_ = false;
    // Calls settle_ while the file is barred (not from inside it).
    void SettleFirst();
    bool StagedRead(void* buffer, std::int64_t position, std::int32_t count);
};
