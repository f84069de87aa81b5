#include "QUVDiskPageManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <utility>

#include "LittleEndian.h"
#include "OSFile.h"
#include "QUVCompression.h"
#include "QUVConst.h"
#include "QUVExcept.h"
#include "QUVFreeSpaceManager.h"
#include "QUVGuards.h"
#include "QUVMemory.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* InvalidFormatMessage = "Invalid database format";

// Every write of a page advances its stamp. Stamps run 0 .. 0x7FFFFFFC and
// wrap to 0; a stamp with no next value (a freed or unreadable page)
// restarts at 0 as well.
void AdvanceStamp(TQUVPage& page) {
    const std::int32_t stamp = page.HeaderStamp();
    page.SetHeaderStamp(stamp >= 0x7FFFFFFC ? 0 : stamp + 1);
}

std::uint32_t RandomBelow(std::uint32_t bound) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator);
}

// A commit's id: random, never 0 (a header that names no commit), nor the
// id of the commit before (`previous`), so that a header marked with it is
// never the one the commit began from.
std::uint64_t NewCommitId(std::uint64_t previous) {
    std::random_device random;
    std::uint64_t id = 0;
    while (id == 0 || id == previous) id = (std::uint64_t(random()) << 32) ^ random();
    return id;
}

// The stamp of the journal `name` with bytes (a journal played back and
// made again by a later commit differs in it); nullopt when there is none.
std::optional<TJournalStamp> JournalStamp(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
    return TJournalStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Whether an errno says that this user may not write a file there.
bool WriteNotAllowed(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Whether `e` is a journal this user may not even read (another user's,
// made for that user and a group this one is not in).
bool JournalReadRefused(const EQUVException& e) {
    return e.NativeError == QUVErrCommitJournalRead.Code && (e.OSError == EACCES || e.OSError == EPERM);
}

// Page size and extent size must leave a data area and keep every map
// interval within 32 bits.
bool ValidGeometry(std::uint16_t pageSize, std::uint16_t pagesPerExtent) {
    if (pageSize <= QUVDiskPageHeaderSize || pagesPerExtent == 0) return false;
    const std::int64_t data = pageSize - QUVDiskPageHeaderSize;
    return 4 * data * pagesPerExtent <= 0x7FFFFFFF;
}

bool TransformPageData(bool encrypt, std::uint8_t algorithm, void* buffer, std::int32_t size,
                       const std::string& password) {
    if (!QUVFindEncryptionAlgorithm(algorithm)) return true;
    try {
        auto cipher = QUVCreateCipher(algorithm, password);
        if (encrypt) cipher->EncryptBuffer(buffer, buffer, size);
        else cipher->DecryptBuffer(buffer, buffer, size);
        return true;
    } catch (...) {
        return false;
    }
}

// Pages a rollback could not give back before its manager closed the file
// (the disk refused to the end), left for the next manager of the same file
// in this process: by the file's device and inode, with the file's change
// counter then. Taken over only while no commit has ended since.
struct TWaitingPages {
    std::int32_t Counter = 0;
    std::vector<std::int32_t> Pages;
};
// A file deleted or replaced meanwhile may leave its inode to a new file,
// with the same change counter where both are copies of one file: the
// file's birth time and inode generation, where the file system gives them,
// tell the new file apart. Its live pages taken for the waiting ones would
// go to the next allocations.
using TFileKey = std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t, std::uint32_t>;
std::mutex waitingMutex;
std::atomic<bool> anyWaiting{false};
std::atomic<ino_t> waitingInodeForTests{0};
std::map<TFileKey, TWaitingPages>& WaitingByFile() {
    static std::map<TFileKey, TWaitingPages> waiting;
    return waiting;
}
bool KeyOf(int handle, TFileKey& key) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0) return false;
    // Either one the file system does not give counts as 0.
    const auto born = os::BirthTimeOf(handle).value_or(std::pair<std::int64_t, std::uint32_t>(0, 0));
    const ino_t inode = waitingInodeForTests.load();
    key = {st.st_dev, inode != 0 ? inode : st.st_ino, born.first, born.second, os::GenerationOf(handle).value_or(0)};
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Stored forms

void TQUVDatabaseFileHeader::Load(const std::uint8_t* b) {
    std::memcpy(Signature.data(), b, 16);
    HeaderSize = rtl::LoadI16(b, 16);
    Version = rtl::LoadF64(b, 18);
    PageSize = rtl::LoadU16(b, 26);
    PagesPerExtent = rtl::LoadU16(b, 28);
    PageCount = rtl::LoadI32(b, 30);
    LastUsedPage = rtl::LoadI32(b, 34);
    ChangeCounter = rtl::LoadI32(b, 38);
    CommitState = b[42];
    Encrypted = b[43];
    CommitId = rtl::LoadU64(b, 44);
    UnfinishedCommitId = rtl::LoadU64(b, 52);
    std::memcpy(Reserved.data(), b + 60, Reserved.size());
}

void TQUVDatabaseFileHeader::Store(std::uint8_t* b) const {
    std::memcpy(b, Signature.data(), 16);
    rtl::StoreI16(b, 16, HeaderSize);
    rtl::StoreF64(b, 18, Version);
    rtl::StoreU16(b, 26, PageSize);
    rtl::StoreU16(b, 28, PagesPerExtent);
    rtl::StoreI32(b, 30, PageCount);
    rtl::StoreI32(b, 34, LastUsedPage);
    rtl::StoreI32(b, 38, ChangeCounter);
    b[42] = CommitState;
    b[43] = Encrypted;
    rtl::StoreU64(b, 44, CommitId);
    rtl::StoreU64(b, 52, UnfinishedCommitId);
    std::memcpy(b + 60, Reserved.data(), Reserved.size());
}

void TQUVEncryptionBlock::Load(const std::uint8_t* b) {
    BlockSize = rtl::LoadI16(b, 0);
    Algorithm = b[2];
    Reserved1 = b[3];
    std::memcpy(CheckBytes.data(), b + 4, CheckBytes.size());
    CheckCRC = rtl::LoadU32(b, 260);
    std::memcpy(Reserved2.data(), b + 264, Reserved2.size());
}

void TQUVEncryptionBlock::Store(std::uint8_t* b) const {
    rtl::StoreI16(b, 0, BlockSize);
    b[2] = Algorithm;
    b[3] = Reserved1;
    std::memcpy(b + 4, CheckBytes.data(), CheckBytes.size());
    rtl::StoreU32(b, 260, CheckCRC);
    std::memcpy(b + 264, Reserved2.data(), Reserved2.size());
}

std::string QUVPageTypeName(std::int32_t code) {
    if (code < 0 || code >= QUVPageTypeCount) throw EQUVException(QUVErrDiskPageManagerPageTypeNameUnknownPage, "Unknown Page Type: (%d)", {code});
    return std::string(QUVPageTypeNames[code]);
}

void QUVCheckPageType(std::int16_t found, std::int16_t wanted, std::int32_t nativeCode) {
    if (found == wanted) return;
    throw EQUVException(nativeCode, QUVPageTypeMessage, {QUVPageTypeName(found), QUVPageTypeName(wanted)});
}

bool QUVEncryptPageData(std::uint8_t algorithm, void* buffer, std::int32_t size, const std::string& password) {
    return TransformPageData(true, algorithm, buffer, size, password);
}

bool QUVDecryptPageData(std::uint8_t algorithm, void* buffer, std::int32_t size, const std::string& password) {
    return TransformPageData(false, algorithm, buffer, size, password);
}

void QUVSetWaitingPagesInodeForTests(ino_t inode) { waitingInodeForTests = inode; }

// ---------------------------------------------------------------------------
// File life

TQUVDiskPageManager::TQUVDiskPageManager() {
    PageHeaderSize = QUVDiskPageHeaderSize;
    SetHeaderDefaults();
    ForgetNonMapPages();
    // The file's cache lives while the file is open and is read in any order.
    SharedList.RememberAsManyAsHeld();
}

TQUVDiskPageManager::~TQUVDiskPageManager() {
    try {
        CloseDatabaseFile();
    } catch (...) {
        // Closing a descriptor cannot be reported from a destructor.
    }
}

void TQUVDiskPageManager::SetHeaderDefaults() {
    Header = {};
    std::memcpy(Header.Signature.data(), QUVDatabaseSignature, 16);
    Header.HeaderSize = TQUVDatabaseFileHeader::Size;
    Header.Version = QUVDatabaseVersion;
    Header.PageCount = 0;
    Header.LastUsedPage = -1;
    Header.CommitState = QUVCommitStateIdle;
    EncryptionBlock = {};
    EncryptionBlock.BlockSize = TQUVEncryptionBlock::Size;
    LockBlock = {};
    SignaturePosition = 0;
    EncryptionBlockPosition = 76;
    LockBlockPosition = 356;
    ObjectIdPosition = 376;
    FirstPagePosition = 380;
}

void TQUVDiskPageManager::SetPageSize(std::uint16_t pageSize) {
    PageSize = pageSize;
    PageHeaderSize = QUVDiskPageHeaderSize;
    PageDataSize = static_cast<std::uint16_t>(pageSize - QUVDiskPageHeaderSize);
    SizeCacheForPages();
}

void TQUVDiskPageManager::CreateDatabaseFile(const std::string& fileName, const TQUVPassword& password,
                                             std::uint16_t pageSize, std::uint16_t pagesPerExtent) {
    if (File.IsOpen()) throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileDatabaseFile, "Error - database file %s is in use.", {fileName});
    if (!ValidGeometry(pageSize, pagesPerExtent)) throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileInvalidDatabase, InvalidFormatMessage);
    const bool encrypted = !password.Password.empty();
    if (encrypted && !QUVFindEncryptionAlgorithm(password.EncryptionAlgorithm))
        throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileUnknownEncryption, "Unknown encryption algorithm: %d", {password.EncryptionAlgorithm});
    SetHeaderDefaults();
    SetPageSize(pageSize);
    Password = password;
    File.CreateFile(fileName);
    Header.Encrypted = encrypted ? 0xFF : 0;
    Header.PageSize = pageSize;
    Header.PagesPerExtent = pagesPerExtent;
    PageCount = 0;
    if (encrypted) {
        EncryptionBlock.Algorithm = Password.EncryptionAlgorithm;
        for (auto& b : EncryptionBlock.CheckBytes) b = static_cast<std::uint8_t>(RandomBelow(255));
        EncryptionBlock.CheckCRC = UpdateCrc32(0, EncryptionBlock.CheckBytes.data(), 256);
        if (!QUVEncryptPageData(EncryptionBlock.Algorithm, EncryptionBlock.CheckBytes.data(), 256, Password.Password))
            throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileUnknownEncryption, "Cannot encrypt the password check block of file: '%s'", {fileName});
    }
    WriteHeader(true);
    WriteEncryptionBlock();
    WriteLockBlock();
    InitObjectId();
    FreeSpaceManager = std::make_unique<TQUVDatabaseFreeSpaceManager>(this);
    ForgetNonMapPages();
}

TQUVDatabaseOpenResult TQUVDiskPageManager::TestReadOnly(const std::string& fileName, bool multiUser) {
    // A file no one may write (no write permission at all, the read-only
    // attribute), a file this user alone may not write (its owner or group
    // may, or a share mounted read only here is written through another
    // mount), and a file in a folder where this user may make no file (its
    // journal, which every commit needs, is made there) are read only. Such
    // an open reads the file as one session among the others, as the caller
    // asked: a file no one may write now may be written again while it is
    // open, and a writer then connects beside it.
    struct stat st {};
    const bool noOneWrites = ::stat(fileName.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noOneWrites || ::access(fileName.c_str(), W_OK) != 0 ||
        ::access(os::FolderOf(TQUVCommitJournal::NameFor(fileName)).c_str(), W_OK | X_OK) != 0)
        return {.ReadOnly = true, .MultiUser = multiUser};
    // A trial open for writing with the caller's sharing wishes: refused while
    // another handle holds the file in a way that excludes this writer.
    TQUVDatabaseFile probe;
    try {
        probe.OpenFile(fileName, TQUVAccessMode::ReadWrite,
                       multiUser ? TQUVShareMode::ReadWrite : TQUVShareMode::Exclusive);
    } catch (const EQUVException& e) {
        // A file another process holds while it replaces it was waited for
        // already: the open that follows would wait again.
        if (e.NativeError == QUVErrDatabaseFileOpenFileHeldElsewhere.Code) throw;
        return {.ReadOnly = true, .MultiUser = multiUser};
    }
    probe.CloseFile();
    return {.ReadOnly = false, .MultiUser = multiUser};
}

TQUVDatabaseOpenResult TQUVDiskPageManager::OpenDatabaseFile(const std::string& fileName, const TQUVPassword& password,
                                                             const TQUVDatabaseOpenOptions& options) {
    if (File.IsOpen()) throw EQUVException(QUVErrDiskPageManagerOpenDatabaseFileDatabaseFile, "Error - database file %s is in use.", {fileName});
    Password = password;
    SetHeaderDefaults();
    DatabaseLockCount = 0;
    WriteSideCount = 0;
    TQUVDatabaseOpenResult opened{.ReadOnly = options.ReadOnly, .MultiUser = options.MultiUser};
    if (!opened.ReadOnly && ::access(fileName.c_str(), F_OK) == 0) opened = TestReadOnly(fileName, opened.MultiUser);
    MultiUser = opened.MultiUser;
    Exclusive = options.Exclusive;
    TQUVAccessMode accessMode = TQUVAccessMode::ReadOnly;
    TQUVShareMode shareMode = TQUVShareMode::ReadWrite;
    if (!opened.ReadOnly) {
        accessMode = TQUVAccessMode::ReadWrite;
        if (options.Exclusive) {
            shareMode = TQUVShareMode::Exclusive;
            MultiUser = false;
        }
    }
    opened.MultiUser = MultiUser;
    File.OpenFile(fileName, accessMode, shareMode);

    // The signature position decides where the lock bytes are, so it is found
    // before the database lock is taken.
    std::int64_t s = 0;
    if (!File.FindSignature(s)) s = 0;
    SignaturePosition = s;
    EncryptionBlockPosition = s + TQUVDatabaseFileHeader::Size;
    LockBlockPosition = EncryptionBlockPosition + TQUVEncryptionBlock::Size;
    JournalSetAside.clear();
    UnderDatabaseLock(QUVErrDiskPageManagerOpenDatabaseFileDatabaseLockedReadHeader, [&] {
        // A hot journal was played back as the lock was taken, or an open
        // that may not write reads the file through it (and leaves any other
        // journal as it stands).
        // No commit is under way while the lock is held: an empty journal,
        // left by a commit killed before its first write, goes (as at close).
        if (File.AccessMode() == TQUVAccessMode::ReadWrite && !Journal.Pending())
            TQUVCommitJournal::RemoveIfEmpty(File.JournalName());
        ReadHeader();
        opened.RepairNeeded = Header.CommitState != QUVCommitStateIdle || Header.Version < QUVOldestCurrentVersion;
        // The repair's offer names the journal kept beside a file left in
        // the middle of a commit, whichever open set it aside.
        if (Header.CommitState != QUVCommitStateIdle && JournalSetAside.empty() && !unreadJournal_)
            JournalSetAside = KeptJournal();
    });
    if (std::memcmp(Header.Signature.data(), QUVDatabaseSignature, 16) != 0)
        throw EQUVException(QUVErrDiskPageManagerOpenDatabaseFileInvalidFile, "Invalid file format. Found signature: '%s', expected: '%s'",
                            {std::string(Header.Signature.data(), 16), std::string(QUVDatabaseSignature)});
    if (Header.HeaderSize != TQUVDatabaseFileHeader::Size || !ValidGeometry(Header.PageSize, Header.PagesPerExtent))
        throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileInvalidDatabase, InvalidFormatMessage);
    SetPageSize(Header.PageSize);
    PageCount = Header.PageCount;
    ReadEncryptionBlock();
    if (Header.Encrypted != 0) {
        // The file decides the algorithm; the caller's choice is replaced.
        Password.EncryptionAlgorithm = EncryptionBlock.Algorithm;
        auto check = EncryptionBlock.CheckBytes;
        if (!QUVDecryptPageData(Password.EncryptionAlgorithm, check.data(), 256, Password.Password) ||
            UpdateCrc32(0, check.data(), 256) != EncryptionBlock.CheckCRC)
            throw EQUVException(QUVErrDiskPageManagerOpenDatabaseFileCannotOpen, "Cannot open database because incorrect password");
    }
    if (EncryptionBlock.BlockSize != TQUVEncryptionBlock::Size) throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileInvalidDatabase, InvalidFormatMessage);
    ReadLockBlockSize();
    if (LockBlock.LockBlockSize < TQUVLockBlock::Size) throw EQUVException(QUVErrDiskPageManagerCreateDatabaseFileInvalidDatabase, InvalidFormatMessage);
    ObjectIdPosition = LockBlockPosition + LockBlock.LockBlockSize;
    FirstPagePosition = ObjectIdPosition + 4;
    // The file grows before the header counts a new page, so a file shorter
    // than its counted pages was cut off (a truncated copy): it needs repair.
    if (File.GetSize() < FirstPagePosition + std::int64_t(PageCount) * PageSize) opened.RepairNeeded = true;
    // A journal this user may not read may hold the commit the file is in
    // the middle of: nothing is offered that would rebuild the file without
    // it (the file stays as it is for whoever may read the journal).
    if (unreadJournal_) opened.RepairNeeded = false;
    FreeSpaceManager = std::make_unique<TQUVDatabaseFreeSpaceManager>(this);
    ForgetNonMapPages();
    // Maps a power cut left out of step are mended before anything is
    // allocated. Where that fails (the disk, a damaged map page), the open
    // goes on: an allocation meets the same failure and reports it.
    if (File.AccessMode() == TQUVAccessMode::ReadWrite && !opened.RepairNeeded) {
        try {
            FreeSpaceManager->MendMaps();
        } catch (const rtl::Exception&) {
        }
    }
    return opened;
}

void TQUVDiskPageManager::CloseDatabaseFile() {
    if (File.IsOpen() && Journal.Pending() && DatabaseLockCount == 0 && LockDatabase()) {
        // A last try at the journal this manager's commit left: the pages
        // its rollback gave back go back with it.
        try {
            SettleJournal();
        } catch (const rtl::Exception&) {
            // The next user of the file plays it back.
        }
        UnlockDatabase();
    }
    // A last try at the pages a rollback could not give back; what is left
    // waits for the next manager of the file in this process.
    if (DatabaseLockCount == 0) GiveBackWaitingPages();
    TFileKey key;
    if (!waitingPages_.empty() && File.IsOpen() && KeyOf(File.Handle(), key)) {
        const std::lock_guard<std::mutex> hold(waitingMutex);
        TWaitingPages& left = WaitingByFile()[key];
        if (!left.Pages.empty() && left.Counter != Header.ChangeCounter) left.Pages.clear();
        left.Counter = Header.ChangeCounter;
        left.Pages.insert(left.Pages.end(), waitingPages_.begin(), waitingPages_.end());
        anyWaiting = true;
    }
    if (File.IsOpen() && File.AccessMode() == TQUVAccessMode::ReadWrite && !Journal.Pending() &&
        DatabaseLockCount == 0 && LockDatabase()) {
        // No commit is under way: an empty journal beside the file goes.
        TQUVCommitJournal::RemoveIfEmpty(File.JournalName());
        UnlockDatabase();
    }
    Journal.Clear();
    seenThrough_.Clear();
    seenJournal_.reset();
    unreadJournal_ = false;
    idleWithoutJournal_.reset();
    waitingPages_.clear();
    if (File.IsOpen()) File.CloseFile();
    DatabaseLockCount = 0;
    WriteSideCount = 0;
    FreeSpaceManager.reset();
    ForgetNonMapPages();
}

// ---------------------------------------------------------------------------
// Header, blocks and counters

void TQUVDiskPageManager::RequireOpen(std::int32_t nativeCode) const {
    if (!File.IsOpen()) throw EQUVException(nativeCode, QUVFileNotOpenedMessage);
}

void TQUVDiskPageManager::ReadHeader() {
    RequireOpen(QUVErrDiskPageManagerAllocatePageNoDatabaseFile);
    std::uint8_t bytes[TQUVDatabaseFileHeader::Size] = {};
    File.ReadBufferOrRaise(bytes, QUVErrDiskPageManagerReadHeaderReadFileSignaturePositionTQUVDatabaseFileHeader, SignaturePosition, TQUVDatabaseFileHeader::Size);
    Header.Load(bytes);
    PageCount = Header.PageCount;
}

void TQUVDiskPageManager::WriteHeader(bool) {
    // The external-change check belongs to form-designer mode, which this
    // engine never runs in.
    RequireOpen(QUVErrDiskPageManagerWriteHeaderNotOpen);
    std::uint8_t bytes[TQUVDatabaseFileHeader::Size];
    Header.Store(bytes);
    File.WriteBufferOrRaise(bytes, QUVErrDiskPageManagerOpenDatabaseFileDatabaseFile, SignaturePosition, TQUVDatabaseFileHeader::Size);
}

void TQUVDiskPageManager::ReadEncryptionBlock() {
    RequireOpen(QUVErrDiskPageManagerReadEncryptionBlockNotOpen);
    std::uint8_t bytes[TQUVEncryptionBlock::Size] = {};
    File.ReadBufferOrRaise(bytes, QUVErrDiskPageManagerReadEncryptionBlockReadFileEncryptionBlockPositionTQUVEncryptionBlock, EncryptionBlockPosition, TQUVEncryptionBlock::Size);
    EncryptionBlock.Load(bytes);
}

void TQUVDiskPageManager::WriteEncryptionBlock() {
    RequireOpen(QUVErrDiskPageManagerWriteEncryptionBlockNotOpen);
    std::uint8_t bytes[TQUVEncryptionBlock::Size];
    EncryptionBlock.Store(bytes);
    File.WriteBufferOrRaise(bytes, QUVErrDiskPageManagerCreateDatabaseFileUnknownEncryption, EncryptionBlockPosition, TQUVEncryptionBlock::Size);
}

void TQUVDiskPageManager::ReadLockBlockSize() {
    RequireOpen(QUVErrDiskPageManagerReadLockBlockSizeNotOpen);
    std::uint8_t bytes[2] = {};
    File.ReadBufferOrRaise(bytes, QUVErrDiskPageManagerReadLockBlockSizeReadFileLockBlockPosition, LockBlockPosition, 2);
    LockBlock.LockBlockSize = rtl::LoadI16(bytes, 0);
}

void TQUVDiskPageManager::WriteLockBlock() {
    RequireOpen(QUVErrDiskPageManagerWriteLockBlockNotOpen);
    std::uint8_t bytes[TQUVLockBlock::Size] = {};
    rtl::StoreI16(bytes, 0, LockBlock.LockBlockSize);
    std::memcpy(bytes + 2, LockBlock.Reserved.data(), LockBlock.Reserved.size());
    File.WriteBufferOrRaise(bytes, QUVErrDiskPageManagerWriteLockBlockWriteFileLockBlockPositionTQUVLockBlock, LockBlockPosition, TQUVLockBlock::Size);
}

std::int32_t TQUVDiskPageManager::NextObjectId() {
    RequireOpen(QUVErrDiskPageManagerNextObjectIdNotOpen);
    if (!QUVRetry(QUVLockRetryWait, [&] { return LockObjectIdArea(); }))
        throw EQUVException(QUVErrDiskPageManagerNextObjectIdCannotGet, "Cannot get NextObjectID. File area is Locked.");
    const TQUVOnExit unlock([this] { UnlockObjectIdArea(); });
    std::uint8_t bytes[4] = {};
    File.ReadBufferOrRaise(bytes, QUVErrDiskPageManagerNextObjectIdReadFileObjectIdPosition, ObjectIdPosition, 4);
    auto value = static_cast<std::int32_t>(rtl::LoadU32(bytes, 0) + 1u);
    if (File.AccessMode() == TQUVAccessMode::ReadWrite) {
        rtl::StoreI32(bytes, 0, value);
        try {
            File.WriteBufferOrRaise(bytes, QUVErrDiskPageManagerNextObjectIdWriteFileObjectIdPosition, ObjectIdPosition, 4);
            return value;
        } catch (const EQUVException& e) {
            // A file that takes no write until a commit cut short is played
            // back is read as a read-only one is, and so takes no id.
            if (e.NativeError != QUVErrDiskPageManagerCommitNotUndone.Code) throw;
        }
    }
    // A file that takes no write cannot take the id: make a collision with
    // another reader unlikely instead.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + RandomBelow(10000));
}

void TQUVDiskPageManager::InitObjectId() {
    if (!QUVRetry(QUVLockRetryWait, [&] { return LockObjectIdArea(); })) return;
    const TQUVOnExit unlock([this] { UnlockObjectIdArea(); });
    if (File.AccessMode() == TQUVAccessMode::ReadWrite) {
        const std::uint8_t zero[4] = {};
        File.WriteBufferOrRaise(zero, QUVErrDiskPageManagerInitObjectIdWriteFileZeroObjectIdPosition, ObjectIdPosition, 4);
    }
}

void TQUVDiskPageManager::TruncateFreeTail() {
    // Another process may have allocated pages since this one read the
    // header, so the cut works on the file's current header under the lock.
    UnderDatabaseLock(QUVErrDatabaseFreeSpaceManagerFreePageDatabaseLocked, [&] {
        ReadHeader();
        const std::int32_t n = Header.PageCount - 1 - Header.LastUsedPage;
        if (n > 0) ShrinkFile(n);
    });
}

void TQUVDiskPageManager::GrowFile(std::int32_t pages) {
    if (pages <= 0) return;
    File.SetSize(FirstPagePosition + (std::int64_t(Header.PageCount) + pages) * PageSize);
    Header.PageCount += pages;
    PageCount = Header.PageCount;
}

void TQUVDiskPageManager::ShrinkFile(std::int32_t pages) {
    if (pages <= 0 || pages > Header.PageCount) return;
    Header.PageCount -= pages;
    PageCount = Header.PageCount;
    // The header lets go of the pages before the file does: a process that
    // ends between the two, or a power cut, leaves a file longer than its
    // header says.
    WriteHeader(true);
    FlushOutsideCommit();
    File.SetSize(FirstPagePosition + std::int64_t(Header.PageCount) * PageSize);
}

void TQUVDiskPageManager::UnderWholeCommits(const std::function<void()>& work) {
    UnderDatabaseLock(QUVErrDiskPageManagerOpenDatabaseFileDatabaseLockedReadHeader, [&] {
        if (CommitNotUndone()) RaiseNotUndone();
        work();
    });
}

void TQUVDiskPageManager::ContinueChangeCounter(std::int32_t counter) {
    UnderDatabaseLock(QUVErrDiskPageManagerCommitSessionPagesDatabaseLockedReadHeader, [&] {
        ReadHeader();
        Header.ChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u +
                                                         static_cast<std::uint32_t>(Header.ChangeCounter));
        WriteHeader(true);
        FlushOutsideCommit();
    });
}

void TQUVDiskPageManager::FlushOutsideCommit() {
    if (!File.Staging()) File.FlushFileBuffers();
}

// ---------------------------------------------------------------------------
// Pages

std::int64_t TQUVDiskPageManager::PagePosition(std::int32_t pageNo) const {
    if (pageNo < 0) throw EQUVException(QUVErrDiskPageManagerPagePositionInvalidPageNo, "Invalid PageNo = %d", {pageNo});
    return FirstPagePosition + std::int64_t(pageNo) * PageSize;
}

void TQUVDiskPageManager::ReadPagePart(void* buffer, std::int32_t pageNo, std::uint16_t offset,
                                       std::uint16_t count) {
    if (std::int32_t(offset) + count > PageSize)
        throw EQUVException(QUVErrDiskPageManagerReadPagePartInvalidPage, "Error - invalid page offset = %d, page size = %d",
                            {std::int32_t(offset) + count, std::int32_t(PageSize)});
    File.ReadBufferOrRaise(buffer, QUVErrDiskPageManagerReadPagePartReadFilePagePositionPageNo, PagePosition(pageNo) + offset, count);
}

void TQUVDiskPageManager::WritePagePart(const void* buffer, std::int32_t pageNo, std::uint16_t offset,
                                        std::uint16_t count) {
    if (std::int32_t(offset) + count > PageSize)
        throw EQUVException(QUVErrDiskPageManagerWritePagePartInvalidPage, "Error - invalid page offset = %d, page size = %d",
                            {std::int32_t(offset) + count, std::int32_t(PageSize)});
    File.WriteBufferOrRaise(buffer, QUVErrDiskPageManagerWritePagePartWriteFilePagePositionPageNo, PagePosition(pageNo) + offset, count);
}

std::int32_t TQUVDiskPageManager::ReadPageChangeCounter(std::int32_t pageNo) {
    try {
        std::uint8_t bytes[4] = {};
        File.ReadBufferOrRaise(bytes, QUVErrDiskPageManagerReadPageChangeCounterReadFilePagePositionPageNo, PagePosition(pageNo) + QUVPageStampOffset, 4);
        return rtl::LoadI32(bytes, 0);
    } catch (const EQUVException&) {
        return QUVFreedPageStamp;
    }
}

bool TQUVDiskPageManager::ReadIdleChangeCounter(std::int32_t& counter) {
    constexpr std::int32_t counterOffset = 38, stateOffset = 42;
    std::uint8_t bytes[stateOffset - counterOffset + 1] = {};
    if (!File.IsOpen() || !File.ReadBuffer(bytes, SignaturePosition + counterOffset, sizeof bytes)) return false;
    counter = rtl::LoadI32(bytes, 0);
    return bytes[stateOffset - counterOffset] == QUVCommitStateIdle;
}

void TQUVDiskPageManager::WritePageChangeCounter(std::int32_t pageNo, std::int32_t value) {
    std::uint8_t bytes[4];
    rtl::StoreI32(bytes, 0, value);
    File.WriteBufferOrRaise(bytes, QUVErrDiskPageManagerWritePageChangeCounterWriteFilePagePositionPageNo, PagePosition(pageNo) + QUVPageStampOffset, 4);
}

bool TQUVDiskPageManager::ReadStoredPageStamp(std::int32_t pageNo, std::int32_t& stamp) {
    if (!MultiUser) return false;
    // Read through a journal, the stamp is the one the journal keeps: a
    // journal another user has played back since is let go of first, as
    // before a page is read, so that a page changed after it is read again.
    if (seenThrough_.Pending()) SettleDeadWritersCommit();
    stamp = ReadPageChangeCounter(pageNo);
    return true;
}

bool TQUVDiskPageManager::IsMapPage(std::int32_t pageNo) const {
    return FreeSpaceManager && FreeSpaceManager->IsMapPage(pageNo);
}

std::int32_t TQUVDiskPageManager::GetPageCount() {
    // Waits as every other wait for the database lock does: another user
    // holds it only for a moment (an open, a commit).
    return UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, [this] {
        ReadHeader();
        return Header.PageCount;
    });
}

bool TQUVDiskPageManager::IsPageValid(std::int32_t sessionId, TQUVPage& page) {
    if (!MultiUser) return true;
    std::int64_t current = 0, seen = 0;
    return TablePagesCache.GetCurrentStamp(sessionId, current) && page.GetSessionStamp(sessionId, seen) &&
           seen == current;
}

void TQUVDiskPageManager::AfterRead(std::int32_t sessionId, TQUVPage& page) {
    std::int64_t current = 0;
    if (MultiUser && TablePagesCache.GetCurrentStamp(sessionId, current)) page.SetSessionStamp(sessionId, current);
}

void TQUVDiskPageManager::AllocatePageNo(TQUVPage& page) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    GiveBackWaitingPages();
    page.PageNo = FreeSpaceManager->AllocatePage();
    page.AllocBuffer();
}

bool TQUVDiskPageManager::AllocatePageNos(std::int32_t count, std::vector<std::int32_t>& pageNos) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    GiveBackWaitingPages();
    FreeSpaceManager->AllocatePages(count, pageNos);
    return true;
}

void TQUVDiskPageManager::FreePageNo(std::int32_t pageNo) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    WritePageChangeCounter(pageNo, QUVFreedPageStamp);
    FreeSpaceManager->FreePage(pageNo);
}

void TQUVDiskPageManager::FreeUnwrittenPageNo(std::int32_t pageNo) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    // While a commit's journal waits to be played back, the maps are not
    // written: the page goes back once the journal is played back. Where
    // the disk refuses to take the page back (full), it waits, with those
    // after it, for the next chance (GiveBackWaitingPages), and the failure
    // is raised: nothing refers to the page, and its mark keeps every other
    // user from taking it meanwhile.
    if (Journal.Pending() || !waitingPages_.empty()) {
        waitingPages_.push_back(pageNo);
        return;
    }
    try {
        FreeSpaceManager->FreePage(pageNo);
    } catch (const EQUVException& e) {
        if (e.OSError != 0) waitingPages_.push_back(pageNo);
        throw;
    }
}

void TQUVDiskPageManager::TakeOverWaitingPages() {
    TFileKey key;
    if (!anyWaiting || !KeyOf(File.Handle(), key)) return;
    UnderDatabaseLock(QUVErrDatabaseFreeSpaceManagerFreePageDatabaseLocked, [&] {
        TWaitingPages left;
        {
            const std::lock_guard<std::mutex> hold(waitingMutex);
            auto& waiting = WaitingByFile();
            const auto found = waiting.find(key);
            if (found == waiting.end()) return;
            left = std::move(found->second);
            waiting.erase(found);
            anyWaiting = !waiting.empty();
        }
        // A commit ended since: a repair may have given the pages back.
        ReadHeader();
        if (left.Counter == Header.ChangeCounter)
            waitingPages_.insert(waitingPages_.end(), left.Pages.begin(), left.Pages.end());
    });
}

void TQUVDiskPageManager::GiveBackWaitingPages() {
    if (!FreeSpaceManager || !File.IsOpen() || File.Staging() || Journal.Pending() ||
        File.AccessMode() != TQUVAccessMode::ReadWrite)
        return;
    try {
        TakeOverWaitingPages();
    } catch (const rtl::Exception&) {
        // Left marked used (leaked), as after a kill.
    }
    if (waitingPages_.empty()) return;
    // Taken out of the list first: giving a page back takes the database
    // lock, which may play back another user's journal and come back here.
    std::vector<std::int32_t> pages = std::exchange(waitingPages_, {});
    std::size_t done = 0;
    for (; done < pages.size(); ++done) {
        try {
            FreeSpaceManager->FreePage(pages[done]);
        } catch (const EQUVException& e) {
            // The disk still refuses: the rest waits. Any other failure
            // leaves the page marked used (leaked), as after a kill.
            if (e.OSError != 0) break;
        } catch (const rtl::Exception&) {
        }
    }
    waitingPages_.insert(waitingPages_.begin(), pages.begin() + static_cast<std::ptrdiff_t>(done), pages.end());
}

void TQUVDiskPageManager::SettleDeadWritersCommit() {
    if (!MultiUser || DatabaseLockCount > 0 || !File.IsOpen() || File.Barred()) return;
    // A commit under way holds the database lock. One marked in the file,
    // or a journal beside it, with the lock free was cut short with its
    // process (after its end reached the file, its journal still says that
    // it never finished): its journal is played back, or read through by a
    // reader that may not write, before this process reads a page of it.
    std::int32_t counter = 0;
    if (ReadIdleChangeCounter(counter)) {
        if (seenThrough_.Pending() || unreadJournal_) {
            if (JournalStamp(File.JournalName()) == seenJournal_) return;
        } else {
            // Looked for once for each commit that ended: no journal was there.
            if (counter == idleWithoutJournal_) return;
            if (!TQUVCommitJournal::HasBytes(File.JournalName())) {
                idleWithoutJournal_ = counter;
                return;
            }
        }
    }
    if (File.IsByteLocked(LockBlockPosition + 4)) return;
    UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, [] {});
}

bool TQUVDiskPageManager::ReadPage(TQUVPage& page) {
    SettleDeadWritersCommit();
    if (!page.Buffer) page.AllocBuffer();
    const bool read = File.ReadBuffer(page.Buffer, PagePosition(page.PageNo), PageSize);
    if (!read) {
        // The page counts as freed or unreadable for every stamp check.
        page.SetHeaderStamp(QUVFreedPageStamp);
    } else if (Header.Encrypted != 0 && !IsMapPage(page.PageNo)) {
        std::uint8_t* data = page.Buffer + PageHeaderSize;
        const std::uint8_t algorithm = page.Buffer[QUVPageAlgorithmOffset];
        if (!QUVDecryptPageData(algorithm, data, PageDataSize, Password.Password) ||
            UpdateCrc32(0, data, PageDataSize) != rtl::LoadU32(page.Buffer, QUVPageDataCrcOffset))
            throw EQUVException(QUVErrDiskPageManagerReadPageDecryptPage, "Decrypt page error. Check CRC failed. PageNo: %d", {page.PageNo});
    }
    page.JustRead = true;
    return read;
}

void TQUVDiskPageManager::WritePage(TQUVPage& page) {
    AdvanceStamp(page);
    const std::int64_t position = PagePosition(page.PageNo);
    if (Header.Encrypted == 0 || IsMapPage(page.PageNo) || !page.EncryptOnWrite) {
        File.WriteBufferOrRaise(page.Buffer, QUVErrDiskPageManagerWritePageEncryptPage, position, PageSize);
        return;
    }
    // The data area is enciphered in a copy, so the cached page stays plain
    // whatever happens to the write.
    std::uint8_t* data = page.Buffer + PageHeaderSize;
    page.Buffer[QUVPageAlgorithmOffset] = Password.EncryptionAlgorithm;
    rtl::StoreU32(page.Buffer, QUVPageDataCrcOffset, UpdateCrc32(0, data, PageDataSize));
    TQUVMemoryHolder copy(PageSize);
    std::memcpy(copy.get(), page.Buffer, PageSize);
    if (!QUVEncryptPageData(Password.EncryptionAlgorithm, copy.get() + PageHeaderSize, PageDataSize,
                            Password.Password))
        throw EQUVException(QUVErrDiskPageManagerWritePageEncryptPage, "Encrypt page error. PageNo: %d", {page.PageNo});
    File.WriteBufferOrRaise(copy.get(), QUVErrDiskPageManagerWritePageEncryptPage, position, PageSize);
}

void TQUVDiskPageManager::WritePages(TQUVPage* const* pages, std::int32_t count) {
    if (count == 1 || Header.Encrypted != 0) {
        TQUVPageManager::WritePages(pages, count);
        return;
    }
    TQUVMemoryHolder together(std::int64_t(count) * PageSize);
    for (std::int32_t i = 0; i < count; ++i) {
        AdvanceStamp(*pages[i]);
        std::memcpy(together.get() + std::int64_t(i) * PageSize, pages[i]->Buffer, PageSize);
    }
    File.WriteBufferOrRaise(together.get(), QUVErrDiskPageManagerWritePageEncryptPage, PagePosition(pages[0]->PageNo),
                            count * PageSize);
    for (std::int32_t i = 0; i < count; ++i) pages[i]->Dirty = false;
}

void TQUVDiskPageManager::CheckPageNo(std::int32_t pageNo) {
    if (pageNo >= 0 && pageNo < Header.PageCount) return;
    if (pageNo >= 0 && File.IsOpen()) {
        // Another manager of the file may have grown it since the header was read.
        UnderDatabaseLock(QUVErrDiskPageManagerGetPageCountDatabaseLocked, [&] { ReadHeader(); });
        if (pageNo < Header.PageCount) return;
    }
    throw EQUVException(QUVErrDiskPageManagerPagePositionInvalidPageNo, "Invalid PageNo = %d", {pageNo});
}

void TQUVDiskPageManager::ScheduleFreePage(std::int32_t sessionId, std::int32_t pageNo) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    FreeSpaceManager->CheckNotMapPage(pageNo);
    TQUVPageManager::ScheduleFreePage(sessionId, pageNo);
}

inline void TQUVDiskPageManager::CheckPageToGet(std::int32_t pageNo) {
    if (!FreeSpaceManager) throw EQUVException(QUVErrDiskPageManagerAllocatePageNoDatabaseFile, QUVFileNotOpenedMessage);
    if (pageNo < nonMapFrom_ || pageNo >= nonMapTo_) {
        std::int32_t& checked = nonMapPageNos_[static_cast<std::uint32_t>(pageNo) % NonMapSlots];
        if (checked != pageNo) {
            FreeSpaceManager->CheckNotMapPage(pageNo);
            checked = pageNo;
            // Map pages are the multiples of either interval and the page
            // after a multiple of both: past a page that is none, the first
            // one is the next multiple of an interval.
            if (pageNo >= 0) {
                const std::int64_t pfs = FreeSpaceManager->PfsInterval, eam = FreeSpaceManager->EamInterval;
                const std::int64_t next = std::min((pageNo / pfs + 1) * pfs, (pageNo / eam + 1) * eam);
                nonMapFrom_ = pageNo;
                nonMapTo_ = static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
            }
        }
    }
    // A number the header counts needs no call.
    if (pageNo < 0 || pageNo >= Header.PageCount) CheckPageNo(pageNo);
}

TQUVPage* TQUVDiskPageManager::GetPage(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType,
                                       bool revalidate) {
    CheckPageToGet(pageNo);
    return FetchPage(sessionId, pageNo, pageType, revalidate, nullptr);
}

TQUVPage* TQUVDiskPageManager::GetPageUnderStamp(std::int32_t sessionId, std::int32_t pageNo, std::int16_t pageType,
                                                 std::int64_t stamp) {
    CheckPageToGet(pageNo);
    return FetchPage(sessionId, pageNo, pageType, true, &stamp);
}

void TQUVDiskPageManager::CommitSessionPages(std::int32_t sessionId) {
    std::int32_t index;
    if (!FindSession(sessionId, index)) return;
    const TQUVPageSession& session = Session(index);
    if (session.DirtyPages.GetCount() == 0 && session.NewPages.empty() && session.PagesToFree.empty()) return;
    // A commit refused for pages still held must not mark the file as half-written.
    CheckSessionPagesReleased(sessionId);
    UnderDatabaseLock(QUVErrDiskPageManagerCommitSessionPagesDatabaseLockedReadHeader, [&] {
        ReadHeader();
        // A commit that a process left unfinished with no journal to play
        // back left the file damaged: every later commit keeps saying so, so
        // that the next open still offers the repair. Only a rebuilt file
        // starts sound again.
        const bool unfinishedBefore = Header.CommitState != QUVCommitStateIdle;
        const TQUVDatabaseFileHeader committed = Header;
        // The commit's name, in the header with its mark and its end and in
        // its journal with the header it began from.
        TQUVJournalOwner owner;
        owner.Counter = committed.ChangeCounter;
        owner.CommitId = NewCommitId(committed.CommitId);
        owner.StartHeader.resize(TQUVDatabaseFileHeader::Size);
        committed.Store(owner.StartHeader.data());
        // Pages the session took new: nothing the file holds refers to them.
        const std::vector<std::int32_t> taken = Session(index).NewPages;
        std::vector<std::pair<std::int64_t, std::int64_t>> fresh;
        for (const std::int32_t pageNo : taken) fresh.emplace_back(PagePosition(pageNo), PagePosition(pageNo) + PageSize);
        const auto restore = [&] {
            Header = committed;
            PageCount = Header.PageCount;
            // The file holds the commit before: the session's rollback gives
            // back the pages it took, as pages the file never held (no page
            // of the file refers to them, nobody has read them), and frees
            // none of the others.
            std::int32_t at;
            if (FindSession(sessionId, at)) {
                TQUVPageSession& cut = Session(at);
                cut.NewPages = taken;
                cut.PagesToFree = taken;
                cut.RewritingInPlace = false;
            }
            try {
                ForgetWhatWasRead();
            } catch (const rtl::Exception&) {
                // Read again at the next use; the commit's own failure is the one to report.
            }
        };
        // The commit is made in memory (QUVCommitJournal.h), then written.
        File.BeginStaging();
        std::vector<std::uint8_t> last(TQUVDatabaseFileHeader::Size);
        try {
            Header.CommitState = QUVCommitStateCommitting;
            // On a marked file, the header goes on naming the commit that
            // left it so (the journal kept may be that commit's).
            if (unfinishedBefore && Header.UnfinishedCommitId == 0) Header.UnfinishedCommitId = committed.CommitId;
            Header.CommitId = owner.CommitId;
            WriteHeader(true);
            TQUVPageManager::CommitSessionPages(sessionId);
            Header.ChangeCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(Header.ChangeCounter) + 1u);
            Header.CommitState = unfinishedBefore ? QUVCommitStateCommitting : QUVCommitStateIdle;
            Header.Store(last.data());
        } catch (...) {
            File.DropStaging();
            restore();
            throw;
        }
        const TQUVStagedWrites staged = File.EndStaging();
        try {
            Journal.Commit(File, staged, owner, fresh, SignaturePosition, last);
        } catch (const std::exception& e) {
            CommitFailure = e.what();
            const auto* engine = dynamic_cast<const EQUVException*>(&e);
            CommitFailureError = engine && engine->OSError != 0 ? engine->OSError : EIO;
            if (Journal.Pending()) {
                try {
                    PlayBackJournal();
                } catch (const rtl::Exception&) {
                    // The file stays barred; the commit's own failure is the one to report.
                }
            }
            restore();
            if (unfinishedBefore) LeftUnfinished = true;
            throw;
        }
    });
}

void TQUVDiskPageManager::ForgetWhatWasRead() {
    DropSharedCopies();
    ForgetNonMapPages();
    ReadHeader();
    if (FreeSpaceManager) FreeSpaceManager = std::make_unique<TQUVDatabaseFreeSpaceManager>(this);
}

void TQUVDiskPageManager::RaiseNotUndone() const {
    EQUVException raised(QUVErrDiskPageManagerCommitNotUndone,
                         {File.FileName(), notUndoneError_, std::string(std::strerror(notUndoneError_))});
    raised.OSError = notUndoneError_;
    throw raised;
}

void TQUVDiskPageManager::PlayBackJournal() {
    try {
        Journal.PlayBack(File);
    } catch (const rtl::Exception& e) {
        const auto* engine = dynamic_cast<const EQUVException*>(&e);
        notUndoneError_ = engine && engine->OSError != 0 ? engine->OSError : EIO;
        BarUntilSettled(&Journal);
        RaiseNotUndone();
    }
    File.Unbar();
    // The pages the rollback of the commit gave back meanwhile go back now.
    GiveBackWaitingPages();
    // The pages this manager holds were read before the commit began (a
    // commit of its own that failed dropped its own at once), and the
    // free-space maps are read afresh by each of their operations: only the
    // header and the layout are read again, so that nothing a caller holds
    // goes from under it.
    ForgetNonMapPages();
    ReadHeader();
}

void TQUVDiskPageManager::SettleJournal() {
    if (settlingJournal_ || !File.IsOpen() || File.Staging()) return;
    settlingJournal_ = true;
    const TQUVOnExit done([this] { settlingJournal_ = false; });
    if (Journal.Pending()) {
        try {
            PlayBackJournal();
        } catch (const rtl::Exception&) {
            // Still barred: reads go on through the journal, and every write
            // raises at the file.
        }
        return;
    }
    if (File.AccessMode() != TQUVAccessMode::ReadWrite) {
        SeeThroughHotJournal();
        return;
    }
    TQUVJournalImage image;
    std::uint8_t stored[TQUVDatabaseFileHeader::Size];
    std::optional<TJournalVerdict> verdict;
    try {
        verdict = ReadJournal(Journal, image, stored);
    } catch (const EQUVException& e) {
        if (!JournalReadRefused(e)) throw;
        BarForUnreadJournal(e.OSError);
        return;
    }
    if (unreadJournal_) {
        // Whoever may read it played it back, or let it be read: the file
        // is read as it stands again, and settled below as any other.
        unreadJournal_ = false;
        File.Unbar();
        ForgetNonMapPages();
        ReadHeader();
    }
    if (!verdict) return;
    switch (*verdict) {
    case TJournalVerdict::Hot:
        try {
            PlayBackJournal();
        } catch (const EQUVException&) {
            // A journal this user may not write (another user's, one copied
            // off a medium with its modes kept) waits for one who may: the
            // file is read through it and takes no write meanwhile. Any
            // other failure of the disk is raised.
            if (!WriteNotAllowed(notUndoneError_)) throw;
        }
        break;
    case TJournalVerdict::CutShort:
        TQUVCommitJournal::Discard(File.JournalName());
        break;
    case TJournalVerdict::Damaged:
        SettleDamagedJournal(std::move(image), stored);
        break;
    case TJournalVerdict::Foreign:
        // Not this file's to play back, nor anybody's to lose.
        TQUVCommitJournal::SetAside(File.JournalName());
        break;
    }
}

void TQUVDiskPageManager::BarUntilSettled(const TQUVCommitJournal* through) {
    File.Bar([this] {
        if (settlingJournal_) return;
        if (!QUVRetry(QUVLockRetryWait, [this] { return LockDatabase(); }))
            throw EQUVException(QUVErrDiskPageManagerCommitSessionPagesDatabaseLockedReadHeader);
        const TQUVOnExit unlock([this] { UnlockDatabase(); });
        SettleJournal();
        if (CommitNotUndone()) RaiseNotUndone();
    }, through);
}

void TQUVDiskPageManager::BarForUnreadJournal(int error) {
    notUndoneError_ = error;
    if (unreadJournal_) return;
    unreadJournal_ = true;
    // Nothing to read through: reads see the file as it stands.
    BarUntilSettled(nullptr);
}

void TQUVDiskPageManager::SeeThroughHotJournal() {
    const std::optional<TJournalStamp> beside = JournalStamp(File.JournalName());
    if (seenThrough_.Pending() || unreadJournal_) {
        if (beside == seenJournal_) return;
        // Another user played the journal back (and may have committed
        // since): the file is read as it stands again.
        File.SeeThrough(nullptr);
        seenThrough_.Clear();
        unreadJournal_ = false;
        ForgetNonMapPages();
        ReadHeader();
    }
    if (!beside) return;
    // A hot journal, found at open or left since by a writer that died
    // inside its commit: read through, the file is its last finished commit.
    TQUVJournalImage image;
    std::uint8_t stored[TQUVDatabaseFileHeader::Size];
    std::optional<TJournalVerdict> verdict;
    try {
        verdict = ReadJournal(seenThrough_, image, stored);
    } catch (const EQUVException& e) {
        // One this user may not read: the file as it stands.
        if (!JournalReadRefused(e)) throw;
        unreadJournal_ = true;
        seenJournal_ = beside;
        return;
    }
    if (verdict != TJournalVerdict::Hot) return;
    seenJournal_ = beside;
    File.SeeThrough(&seenThrough_);
    ForgetNonMapPages();
    ReadHeader();
}

std::optional<TQUVDiskPageManager::TJournalVerdict> TQUVDiskPageManager::ReadJournal(TQUVCommitJournal& journal,
                                                                                       TQUVJournalImage& image,
                                                                                       std::uint8_t* stored) {
    if (!TQUVCommitJournal::HasBytes(File.JournalName())) return std::nullopt;
    if (!File.ReadBuffer(stored, SignaturePosition, TQUVDatabaseFileHeader::Size)) return std::nullopt;
    if (!TQUVCommitJournal::Read(File.JournalName(), image)) return std::nullopt;
    const TJournalVerdict verdict = JudgeJournal(image, stored);
    if (verdict == TJournalVerdict::Hot) journal.Adopt(std::move(image));
    return verdict;
}

namespace {

// Whether `header` is the starting header the journal keeps, byte for byte:
// the commit's mark never reached the disk.
bool Untouched(const TQUVJournalOwner& owner, const std::uint8_t* header) {
    return owner.StartHeader.size() == TQUVDatabaseFileHeader::Size &&
           std::memcmp(header, owner.StartHeader.data(), TQUVDatabaseFileHeader::Size) == 0;
}

// Whether the file's header `stored` is one the commit of the journal
// leaves, or was leaving, in the file.
bool HeaderOfCommit(const TQUVJournalImage& image, const std::uint8_t* stored) {
    const TQUVJournalOwner& owner = image.Owner;
    if (image.Version == 3) {
        // Each byte the starting header's, the mark's or the end's: a header
        // write torn at any byte, from either end, or the mark and the end
        // reordered by a power cut.
        const std::vector<std::uint8_t>* headers[] = {&owner.StartHeader, &owner.MarkHeader, &owner.EndHeader};
        for (std::size_t i = 0; i < TQUVDatabaseFileHeader::Size; ++i)
            if (std::none_of(std::begin(headers), std::end(headers),
                             [&](const std::vector<std::uint8_t>* h) { return h->size() > i && (*h)[i] == stored[i]; }))
                return false;
        return true;
    }
    TQUVDatabaseFileHeader now;
    now.Load(stored);
    const bool ofThisCounter =
        now.ChangeCounter == owner.Counter ||
        now.ChangeCounter == static_cast<std::int32_t>(static_cast<std::uint32_t>(owner.Counter) + 1u);
    if (image.Version == 1) return now.CommitId == 0 && ofThisCounter;
    return Untouched(owner, stored) || (owner.CommitId != 0 && now.CommitId == owner.CommitId && ofThisCounter);
}

// Whether `header`, of a file marked as left in the middle of a commit,
// names the commit of the journal: as the commit that left it marked before
// later commits ran on it, or as HeaderOfCommit does, leaving out what a
// write outside a commit changes (the page count and the last used page, at
// bytes 30 to 37).
bool MarkNamesCommit(const TQUVJournalImage& image, const TQUVDatabaseFileHeader& header) {
    const TQUVJournalOwner& owner = image.Owner;
    if (owner.CommitId != 0 && header.UnfinishedCommitId == owner.CommitId) return true;
    std::uint8_t stored[TQUVDatabaseFileHeader::Size];
    header.Store(stored);
    const std::vector<std::uint8_t>& kept = image.Version == 3 ? owner.MarkHeader : owner.StartHeader;
    if (kept.size() == TQUVDatabaseFileHeader::Size) std::copy(kept.begin() + 30, kept.begin() + 38, stored + 30);
    return HeaderOfCommit(image, stored);
}

} // namespace

TQUVDiskPageManager::TJournalVerdict TQUVDiskPageManager::JudgeJournal(const TQUVJournalImage& image,
                                                                       const std::uint8_t* stored) {
    if (!image.PreambleWhole) return image.CutShort ? TJournalVerdict::CutShort : TJournalVerdict::Foreign;
    if (!HeaderOfCommit(image, stored)) return TJournalVerdict::Foreign;
    TQUVDatabaseFileHeader now;
    now.Load(stored);
    const TQUVJournalOwner& owner = image.Owner;
    const bool untouched = Untouched(owner, stored);
    // The size the file had when the commit began: no larger than the file,
    // the pages its header then counted or the bytes the journal keeps.
    TQUVDatabaseFileHeader start = now;
    if (image.Version >= 2) start.Load(owner.StartHeader.data());
    const std::int64_t largest = std::max({File.GetSize(), CountedEnd(start), image.SoundEnd});
    if (image.StartSize > largest || image.StartSize < SignaturePosition + TQUVDatabaseFileHeader::Size)
        return TJournalVerdict::Foreign;
    if (image.Whole()) return TJournalVerdict::Hot;
    // Cut short while it was written: the commit never began on the file.
    const bool neverBegun = image.Version == 1
                                ? now.CommitState == QUVCommitStateIdle && now.ChangeCounter == owner.Counter
                                : untouched;
    return image.CutShort && !image.Damaged && neverBegun ? TJournalVerdict::CutShort : TJournalVerdict::Damaged;
}

std::string TQUVDiskPageManager::KeptJournal() {
    // Of the journals set aside beside the file: one of the commit its header
    // names, else one that cannot say whose it is (its preamble does not read
    // whole); the one set aside last of either kind. The header names the
    // commit whatever was written since outside a commit (its page count and
    // last used page) or committed on the marked file since.
    std::string kept;
    int keptRank = 0;
    struct timespec keptAt {};
    for (const std::string& name : TQUVCommitJournal::SetAsideFrom(File.JournalName())) {
        TQUVJournalImage image;
        struct stat st {};
        try {
            if (!TQUVCommitJournal::Read(name, image, false) || ::stat(name.c_str(), &st) != 0) continue;
        } catch (const rtl::Exception&) {
            continue;  // unreadable: it names nothing
        }
        const int rank = !image.PreambleWhole ? 1 : MarkNamesCommit(image, Header) ? 2 : 0;
        const bool later = st.st_ctim.tv_sec != keptAt.tv_sec ? st.st_ctim.tv_sec > keptAt.tv_sec
                                                              : st.st_ctim.tv_nsec > keptAt.tv_nsec;
        if (rank > keptRank || (rank == keptRank && rank > 0 && later)) {
            kept = name;
            keptRank = rank;
            keptAt = st.st_ctim;
        }
    }
    return kept;
}

std::int64_t TQUVDiskPageManager::CountedEnd(const TQUVDatabaseFileHeader& header) {
    const std::int64_t lockBlock = SignaturePosition + header.HeaderSize + TQUVEncryptionBlock::Size;
    std::uint8_t size[2] = {};
    const std::int64_t lockBlockSize =
        header.HeaderSize > 0 && File.ReadBuffer(size, lockBlock, 2) ? std::max<std::int16_t>(rtl::LoadI16(size, 0), 0)
                                                                     : TQUVLockBlock::Size;
    return lockBlock + lockBlockSize + 4 + std::int64_t(std::max(header.PageCount, 0)) * header.PageSize;
}

void TQUVDiskPageManager::SettleDamagedJournal(TQUVJournalImage&& image, const std::uint8_t* stored) {
    // What reads whole goes back, so that the file is as near the commit
    // before as the journal allows; the header says that the commit was
    // left unfinished, so that the repair is offered. The journal is set
    // aside last: until then the next user does the same again. So the
    // header never goes back to the one the commit began from (which would
    // say that the commit never touched the file, and the journal would be
    // thrown away): it is the one the journal keeps, or the one the file
    // holds, marked with the commit's own id, which names the journal.
    const std::uint64_t commitId = image.Owner.CommitId;
    TQUVCommitJournal sound;
    sound.Adopt(std::move(image));
    std::uint8_t bytes[TQUVDatabaseFileHeader::Size] = {};
    std::memcpy(bytes, stored, sizeof bytes);
    sound.Overlay(bytes, SignaturePosition, TQUVDatabaseFileHeader::Size);
    TQUVDatabaseFileHeader marked;
    marked.Load(bytes);
    marked.CommitState = QUVCommitStateCommitting;
    if (commitId != 0) marked.CommitId = commitId;
    marked.Store(bytes);
    sound.Keep(SignaturePosition, bytes, TQUVDatabaseFileHeader::Size);
    sound.WriteBack(File);
    File.FlushFileBuffers();
    JournalSetAside = TQUVCommitJournal::SetAside(File.JournalName());
    ForgetNonMapPages();
    ReadHeader();
}

// ---------------------------------------------------------------------------
// Locks

bool TQUVDiskPageManager::LockTablesByte() { return File.LockByte(1, LockBlockPosition + 3); }
bool TQUVDiskPageManager::UnlockTablesByte() { return File.UnlockByte(1, LockBlockPosition + 3); }
bool TQUVDiskPageManager::IsTablesByteLocked() { return File.IsByteLocked(LockBlockPosition + 3); }

bool TQUVDiskPageManager::LockDatabase() {
    if (DatabaseLockCount == 0 && !File.LockByte(1, LockBlockPosition + 4)) return false;
    ++DatabaseLockCount;
    return true;
}

bool TQUVDiskPageManager::UnlockDatabase() {
    if (DatabaseLockCount <= 0) return false;
    --DatabaseLockCount;
    return DatabaseLockCount > 0 || File.UnlockByte(1, LockBlockPosition + 4);
}

bool TQUVDiskPageManager::HoldWriteSide() {
    // A handle opened again since the byte was taken holds it no longer.
    if (WriteSideCount == 0 || writeSideReopens_ != File.Reopens()) {
        if (!File.LockByteShared(1, LockBlockPosition + 2)) return false;
        writeSideReopens_ = File.Reopens();
    }
    ++WriteSideCount;
    return true;
}

void TQUVDiskPageManager::LetGoOfWriteSide() {
    if (WriteSideCount <= 0) return;
    // A byte that cannot be let go of (the handle was opened again and lost
    // it) only sends readers to the tables' own bytes.
    if (--WriteSideCount == 0) File.UnlockByte(1, LockBlockPosition + 2);
}

bool TQUVDiskPageManager::IsWriteSideHeld() { return File.IsByteLocked(LockBlockPosition + 2); }
bool TQUVDiskPageManager::IsWriteSideOrTablesByteHeld() { return File.IsRegionLocked(2, LockBlockPosition + 2); }

bool TQUVDiskPageManager::LockObjectIdArea() { return File.LockByte(1, ObjectIdPosition); }
bool TQUVDiskPageManager::UnlockObjectIdArea() { return File.UnlockByte(1, ObjectIdPosition); }

bool TQUVDiskPageManager::LockPageByte(std::int32_t pageNo, std::int32_t offset) {
    return File.LockByte(1, PagePosition(pageNo) + offset);
}

bool TQUVDiskPageManager::UnlockPageByte(std::int32_t pageNo, std::int32_t offset) {
    return File.UnlockByte(1, PagePosition(pageNo) + offset);
}

bool TQUVDiskPageManager::IsPageByteLocked(std::int32_t pageNo, std::int32_t offset) {
    return File.IsByteLocked(PagePosition(pageNo) + offset);
}

bool TQUVDiskPageManager::IsPageRegionLocked(std::int32_t pageNo, std::int32_t offset, std::int32_t count) {
    return File.IsRegionLocked(count, PagePosition(pageNo) + offset);
}
