/*
 * Does the byte-level work on one database file: opening under sharing locks, positioned reads and
 * writes, size changes, flushes and byte locks, with another try after a reopen when the handle
 * has gone bad. An attempt that fails returns false and leaves the system error in lastError_,
 * which the callers pass on or turn into an EQUVException. Between BeginStaging and EndStaging,
 * writes and size changes gather in memory and reads see them laid over the file. While a commit
 * journal bars the file, operations on its contents first try to settle it, and reads that cannot
 * do so look through the journal instead.
 */
#include "QUVDatabaseFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

#include "Clock.h"
#include "LittleEndian.h"
#include "QUVExcept.h"
#include "QUVFileHold.h"
#include "QUVGuards.h"
#include "QUVMemory.h"
#include "QUVStorageErrors.h"

namespace {

constexpr std::uint32_t SequentialScanFlag = 0x08000000;
constexpr std::int32_t ReconnectAttempts = 3;
constexpr std::int32_t ReconnectSleep = 1000;
// Opens of a name whose file is replaced again and again before the open's
// sharing locks are taken give up (EBUSY) after this many.
constexpr std::int32_t ReplacedOpenAttempts = 100;
constexpr std::int64_t SignatureWindow = 10000;
constexpr std::int64_t SignatureLength = 16;
// A candidate needs the signature and the two header-size bytes after it.
constexpr std::int64_t CandidateLength = SignatureLength + 2;

std::string ErrorText(int error) { return std::strerror(error); }

class TSystemFileIO final : public TQUVFileIO {
public:
    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        return file.ReadUpTo(access.Position, buffer, static_cast<std::size_t>(access.Count));
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        file.WriteAt(access.Position, access.Data, static_cast<std::size_t>(access.Count));
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override { file.SetSize(access.Position); }
    void Flush(const os::TFile& file, const TQUVFileAccess&) override { file.Flush(); }
};

// Not owned. Null stands for the system implementation; an installed object must live until it is
// replaced.
TQUVFileIO* installedIO = nullptr;

TQUVFileIO& IO() { return installedIO ? *installedIO : QUVSystemFileIO(); }

// Whether the open `handle` is the file that `name` leads to now. A name
// that leads nowhere any more is not judged (true).
bool NamesFile(const std::string& name, int handle) {
    struct stat opened {}, named {};
    if (::fstat(handle, &opened) != 0 || ::stat(name.c_str(), &named) != 0) return true;
    // An inode number is unique only within one file system, so the device has to match as well.
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool SignatureAt(const std::uint8_t* p) {
    // The header size sits right behind the 16 signature bytes, little-endian at offset 16. Asking
    // for both rules out bytes that merely repeat the signature.
    return std::memcmp(p, QUVDatabaseSignature, SignatureLength) == 0 &&
           rtl::LoadU16(p, SignatureLength) == QUVDatabaseHeaderSize;
}

} // namespace

TQUVFileIO& QUVSystemFileIO() {
    static TSystemFileIO io;
    return io;
}

// Returns what was installed before, so that a caller can put it back afterwards; passing null
// returns to the system implementation.
TQUVFileIO* QUVSetFileIO(TQUVFileIO* io) { return std::exchange(installedIO, io); }

TQUVFileIO& QUVFileIO() { return IO(); }

// EAGAIN and EBUSY, the answers for something held by another, are not in this list, so ordinary
// lock contention does not count as a network error. Permission errors and a bad descriptor do.
bool QUVIsNetworkError(int error) {
    switch (error) {
    case EACCES: case EPERM: case EBADF: case EIO: case ESTALE: case ENOLCK: case EREMOTEIO:
    case ENETDOWN: case ENETUNREACH: case ENETRESET: case ECONNABORTED: case ECONNRESET:
    case ENOTCONN: case ETIMEDOUT: case EHOSTDOWN: case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

TQUVDatabaseFile::~TQUVDatabaseFile() {
    if (isOpen_) {
        // An exception leaving a destructor would end the process, so the error CloseFile raises
        // stops here.
        try {
            CloseFile();
        } catch (const EQUVException&) {
            // The descriptor is released even when closing reports an error.
        }
    }
}

void TQUVDatabaseFile::RequireOpen(const char* operation) const {
    if (!isOpen_) throw EQUVException(QUVErrDatabaseFileRequireOpenCannotPerform, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TQUVDatabaseFile::RequireClosed(const char* operation) const {
    if (isOpen_) throw EQUVException(QUVErrDatabaseFileRequireClosedCannotPerform, "Cannot perform this operation (%s) on a opened file", {operation});
}

// Each format passed in must take the file name, the error number and the error text in this
// order.
void TQUVDatabaseFile::RaiseWithError(std::int32_t nativeCode, const char* format) {
    EQUVException error(nativeCode, format, {fileName_, lastError_, ErrorText(lastError_)});
    error.OSError = lastError_;
    throw error;
}

void TQUVDatabaseFile::RaiseTransfer(std::int32_t nativeCode, const char* format, std::int64_t position,
                                     std::int32_t count) {
    // Saved first, because GetPosition and GetSize may try to reconnect and overwrite lastError_
    // with an error of their own.
    const int error = lastError_;
    const std::int64_t filePosition = GetPosition();
    const std::int64_t fileSize = GetSize();
    EQUVException raised(nativeCode, format,
                         {fileName_, position, count, filePosition, fileSize, error, ErrorText(error)});
    raised.OSError = error;
    throw raised;
}

// Opens fileName_ and takes the sharing locks as one step, and returns 0 or an error number with
// the handle closed again. The modes come from accessMode_ and shareMode_, so Reconnect can repeat
// the open without knowing how it was first asked for.
int TQUVDatabaseFile::OpenHandle(bool create) {
    const bool write = accessMode_ == TQUVAccessMode::ReadWrite;
    os::OpenMode mode = create ? os::OpenMode::Create : write ? os::OpenMode::ReadWrite : os::OpenMode::ReadOnly;
    heldElsewhere_ = false;
    for (std::int32_t attempt = 1;; ++attempt) {
        try {
            file_ = os::TFile::Open(fileName_, mode);
        } catch (const rtl::EOSError& e) {
            return e.ErrorCode;
        }
        IO().Opened(fileName_);
        locks_.Attach(file_.Handle(), !write);
        // This process's own opens pass its hold of the file.
        if (const int r = locks_.Share(write, shareMode_ == TQUVShareMode::Exclusive,
                                       shareMode_ != TQUVShareMode::ReadWrite, QUVFileHeldHere(file_.Handle()));
            r != 0) {
            // Asked before CloseHandle, which detaches the locks that give the answer.
            heldElsewhere_ = locks_.RefusedByHold();
            CloseHandle();
            return r;
        }
        // A file renamed over the name after the open and before the sharing
        // locks (a restore, a compaction, a repair that let go of its hold
        // meanwhile) took the old one's place: the old one is written no more.
        if (create || NamesFile(fileName_, file_.Handle())) break;
        CloseHandle();
        // heldElsewhere_ is still false here, so OpenFile reports this EBUSY at once instead of
        // waiting for a hold to end.
        if (attempt == ReplacedOpenAttempts) return EBUSY;
    }
    // Only a hint for the kernel's read-ahead, so its result is ignored. Offset 0 with length 0
    // means the whole file.
    if (flagsAndAttributes_ & SequentialScanFlag) ::posix_fadvise(file_.Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // A reopen resets the position too, which is why the read and write attempts are given their
    // position and set it themselves.
    position_ = 0;
    return 0;
}

// Leaves isOpen_ alone: during Reconnect the file still counts as open although it has no handle
// for a moment.
void TQUVDatabaseFile::CloseHandle() {
    file_.Close();
    locks_.Detach();
}

// Runs the attempt at most twice, the second time only when Reconnect reports a usable handle. The
// attempt must therefore be repeatable from its start and must set lastError_ when it fails. A
// healthy handle passes Reconnect at once, so even a read past the end of the file is tried twice.
template <class Attempt>
bool TQUVDatabaseFile::WithReconnect(Attempt attempt) {
    if (attempt()) return true;
    return Reconnect() && attempt();
}

void TQUVDatabaseFile::CreateFile(const std::string& fileName) {
    RequireClosed("CreateFile");
    if (fileName.empty()) throw EQUVException(QUVErrDatabaseFileCreateFileCannotCreate, "Cannot create file with blank FileName");
    fileName_ = fileName;
    accessMode_ = TQUVAccessMode::ReadWrite;
    shareMode_ = TQUVShareMode::Exclusive;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0) {
        // Replacing a file that an engine process has open would leave that
        // process writing to a file nobody can reach again.
        try {
            os::TFile existing = os::TFile::Open(fileName, os::OpenMode::ReadOnly);
            os::TByteLocks probe;
            probe.Attach(existing.Handle(), true);
            // Only EBUSY stops the creation; with any other answer the existing file is replaced.
            if (probe.ProbeOpenElsewhere() == EBUSY) {
                lastError_ = EBUSY;
                RaiseWithError(QUVErrDatabaseFileCreateFileFileCannotCreate, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s");
            }
        } catch (const rtl::EOSError&) {
            // Unreadable: nobody can have it open through the engine either.
        }
        os::RemoveFile(fileName);
    }
    // A journal of the file replaced is none of the new one's.
    journalName_ = TQUVCommitJournal::NameFor(fileName);
    // Done before the new file exists, so at no moment does the new file stand beside the old
    // journal.
    os::RemoveFile(journalName_);
    if (const int r = OpenHandle(true); r != 0) {
        lastError_ = r;
        RaiseWithError(QUVErrDatabaseFileCreateFileFileCannotCreate, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s");
    }
    // Set only after the handle and its locks are in place, so a failed creation leaves the object
    // closed and free to be used again.
    isOpen_ = true;
}

void TQUVDatabaseFile::OpenFile(const std::string& fileName, TQUVAccessMode accessMode, TQUVShareMode shareMode) {
    RequireClosed("OpenFile");
    fileName_ = fileName;
    accessMode_ = accessMode;
    shareMode_ = shareMode;
    // A mode made from a number may hold any byte.
    const auto access = static_cast<std::uint8_t>(accessMode), share = static_cast<std::uint8_t>(shareMode);
    // As unsigned bytes, both modes need only an upper bound: 0 to 1 for access, 0 to 2 for
    // sharing.
    if (access > 1) throw EQUVException(QUVErrDatabaseFileOpenFileUnknownAccess, "Unknown Access mode: '%d'", {access});
    if (share > 2) throw EQUVException(QUVErrDatabaseFileOpenFileUnknownShare, "Unknown Share mode: '%d'", {share});
    int r = 0;
    // The lambda ends the retry on success and on every failure except a hold elsewhere, the one
    // refusal that waiting can cure.
    QUVRetry(QUVLockRetryWait, [&] {
        r = OpenHandle(false);
        return r == 0 || !heldElsewhere_;
    });
    if (r != 0) {
        lastError_ = r;
        // Has an error code of its own, so that a caller can tell a file held for a while from one
        // that cannot be opened.
        if (heldElsewhere_) {
            EQUVException held(QUVErrDatabaseFileOpenFileHeldElsewhere, {fileName_});
            held.OSError = r;
            throw held;
        }
        RaiseWithError(QUVErrDatabaseFileOpenFileFileCannotOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s");
    }
    journalName_ = TQUVCommitJournal::NameFor(fileName);
    isOpen_ = true;
}

void TQUVDatabaseFile::CloseFile() {
    RequireOpen("CloseFile");
    // Staged writes that were not taken out with EndStaging are lost here; closing does not write
    // them.
    DropStaging();
    seeThrough_ = nullptr;
    Unbar();
    journalName_.clear();
    const int r = file_.CloseReporting();
    locks_.Detach();
    // The state is reset before any error is raised, so the object counts as closed even when this
    // throws and the destructor does not close it again. fileName_ and the modes stay, since
    // OpenForAccess reopens with them.
    isOpen_ = false;
    unflushed_ = false;
    if (r != 0) {
        lastError_ = r;
        RaiseWithError(QUVErrDatabaseFileCloseFileFileCannotClose, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s");
    }
}

// Nested accesses share one open: after two calls here, only the second CloseAfterAccess closes
// the file. The count rises after OpenFile has succeeded, so a failed open leaves it at 0.
void TQUVDatabaseFile::OpenForAccess() {
    if (openCount_ == 0) OpenFile(fileName_, accessMode_, shareMode_);
    ++openCount_;
}

void TQUVDatabaseFile::CloseAfterAccess() {
    // A close without a matching open is ignored, which keeps the count from going negative.
    if (openCount_ < 1) return;
    if (--openCount_ == 0) CloseFile();
}

// Makes no system call: it checks the handle and records the position that later transfers pass on
// explicitly. A position past the end of the file is accepted.
bool TQUVDatabaseFile::SeekAttempt(std::int64_t position) {
    if (!file_.IsOpen()) lastError_ = EBADF;
    else if (position < 0) lastError_ = EINVAL;
    else {
        position_ = position;
        return true;
    }
    return false;
}

bool TQUVDatabaseFile::Seek(std::int64_t position) {
    RequireOpen("Seek");
    return WithReconnect([&] { return SeekAttempt(position); });
}

void TQUVDatabaseFile::SeekOrRaise(std::int32_t nativeCode, std::int64_t position) {
    if (Seek(position)) return;
    const std::int64_t filePosition = GetPosition();
    const std::int64_t fileSize = GetSize();
    // A nativeCode of 0 means the caller has no code of its own, as in SetPosition and SetSize.
    throw EQUVException(nativeCode != 0 ? nativeCode : QUVErrDatabaseFileSeekOrRaiseCannotSet, QUVFileSeekMessage,
                        {position, fileName_, filePosition, fileSize});
}

void TQUVDatabaseFile::SetPosition(std::int64_t position) {
    RequireOpen("SetPosition");
    SeekOrRaise(0, position);
}

std::int64_t TQUVDatabaseFile::GetPosition() {
    RequireOpen("GetPosition");
    // The position is kept in this object, so the only thing to check is that there is a handle,
    // which may be reopened here.
    const bool ok = WithReconnect([&] {
        if (file_.IsOpen()) return true;
        lastError_ = EBADF;
        return false;
    });
    if (!ok) RaiseWithError(QUVErrDatabaseFileGetPositionFileCannotGet, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s");
    return position_;
}

void TQUVDatabaseFile::SettleFirst() {
    // The callback may read and write through this same object. settling_ lets those calls pass
    // without starting it again, and TQUVOnExit clears the flag even when the callback throws.
    if (!settle_ || settling_) return;
    settling_ = true;
    const TQUVOnExit done([this] { settling_ = false; });
    settle_();
}

void TQUVDatabaseFile::BeginStaging() {
    RequireOpen("BeginStaging");
    SettleFirst();
    staged_ = {};
    // Taken after settling and while staging_ is still false, since GetSize would otherwise answer
    // from the empty staged_ record.
    staged_.StartSize = staged_.LeastSize = staged_.EndSize = GetSize();
    staging_ = true;
}

// Hands the gathered writes and sizes to the caller and writes nothing itself; bringing them to
// the file is the caller's part.
TQUVStagedWrites TQUVDatabaseFile::EndStaging() {
    staging_ = false;
    return std::exchange(staged_, {});
}

void TQUVDatabaseFile::DropStaging() {
    staging_ = false;
    staged_ = {};
}

bool TQUVDatabaseFile::StagedRead(void* buffer, std::int64_t position, std::int32_t count) {
    if (position < 0 || count < 0) {
        lastError_ = EINVAL;
        return false;
    }
    if (position + count > staged_.EndSize) {
        lastError_ = ENODATA;  // the file would end inside the range
        return false;
    }
    // Bytes that neither the file nor a staged write supplies must read as zero, as they do in a
    // file that has been extended.
    std::memset(buffer, 0, static_cast<std::size_t>(count));
    // The file's own bytes count below the least size the commit cut it to.
    const std::int64_t own = std::min(staged_.StartSize, staged_.LeastSize);
    // With a file of 8192 bytes cut to 4096 and then grown to 12288, own is 4096. A read of 100
    // bytes at 4000 takes 96 from the file and leaves 4 zero, so the bytes cut off do not come
    // back. Nothing is read from the file when staged writes cover the whole range.
    if (position < own && !staged_.Writes.Covers(position, count)) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, own - position));
        if (!WithReconnect([&] { return ReadAttempt(buffer, position, n); })) return false;
    }
    // Laid on last, so staged bytes win over those from the file.
    staged_.Writes.Overlay(buffer, position, count);
    return true;
}

void TQUVDatabaseFile::SetSize(std::int64_t size) {
    RequireOpen("SetSize");
    SettleFirst();
    if (staging_) {
        if (size < 0) throw EQUVException(QUVErrDatabaseFileSeekOrRaiseCannotSet, QUVFileSeekMessage, {size, fileName_, position_, staged_.EndSize});
        // Staged bytes past the new end must go, or they would reappear if the file grew again.
        if (size < staged_.EndSize) staged_.Writes.CutAt(size);
        // Remembers the deepest cut, which a later growth does not undo; StagedRead needs it to
        // know which of the file's bytes still count.
        staged_.LeastSize = std::min(staged_.LeastSize, size);
        staged_.EndSize = size;
        return;
    }
    SeekOrRaise(0, size);
    // Set before the attempt, because one that fails may already have changed the file.
    unflushed_ = true;
    const bool ok = WithReconnect([&] {
        try {
            IO().SetSize(file_, {TQUVFileAccessKind::SetSize, fileName_, size});
        } catch (const rtl::EOSError& e) {
            lastError_ = e.ErrorCode;
            return false;
        }
        return true;
    });
    if (!ok) {
        EQUVException error(QUVErrDatabaseFileSetSizeCannotTruncate,
                            "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, size, lastError_, ErrorText(lastError_)});
        error.OSError = lastError_;
        throw error;
    }
}

std::int64_t TQUVDatabaseFile::GetSize() {
    RequireOpen("GetSize");
    // The size follows what reads will see: the staged end, else the size the file had when the
    // journalled commit began, else the file's real size.
    if (staging_) return staged_.EndSize;
    if (const TQUVCommitJournal* through = ReadThrough()) return through->StartSize();
    std::int64_t size = 0;
    if (!SizeAttempt(size)) RaiseWithError(QUVErrDatabaseFileGetSizeFileCannotGet, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s");
    return size;
}

// Asks the file itself, past staging and journal. ReadBuffer needs this real size to know how much
// it can take from the file.
bool TQUVDatabaseFile::SizeAttempt(std::int64_t& size) {
    return WithReconnect([&] {
        try {
            size = file_.Size();
            return true;
        } catch (const rtl::EOSError& e) {
            lastError_ = e.ErrorCode;
            return false;
        }
    });
}

bool TQUVDatabaseFile::ReadAttempt(void* buffer, std::int64_t position, std::int32_t count) {
    if (!SeekAttempt(position)) return false;
    if (count < 0) {
        lastError_ = EINVAL;
        return false;
    }
    std::size_t got = 0;
    try {
        got = IO().Read(file_, {TQUVFileAccessKind::Read, fileName_, position, count}, buffer);
    } catch (const rtl::EOSError& e) {
        lastError_ = e.ErrorCode;
        return false;
    }
    // A short read moves the position but still fails. Reading 4096 bytes at 8192 from a file of
    // 10000 gets 1808, leaves the position at 10000 and returns false with ENODATA.
    position_ = position + static_cast<std::int64_t>(got);
    if (got == static_cast<std::size_t>(count)) return true;
    lastError_ = ENODATA;  // the file ends inside the range
    return false;
}

const TQUVCommitJournal* TQUVDatabaseFile::ReadThrough() const {
    if (seeThrough_) return seeThrough_;
    // The barred journal counts only while settling is pending. During settling this part yields
    // null, so that the callback sees the file's real bytes.
    return settle_ && !settling_ ? barredJournal_ : nullptr;
}

bool TQUVDatabaseFile::ReadBuffer(void* buffer, std::int64_t position, std::int32_t count) {
    RequireOpen("ReadBuffer");
    if (settle_ && !settling_) {
        try {
            // Only reads swallow this failure. In writes, size changes and flushes it goes to the
            // caller, as they must not touch a file that is still barred.
            SettleFirst();
        } catch (const rtl::Exception&) {
            // Still barred: the read sees the last finished commit, through
            // the bytes the commit overwrote.
        }
    }
    if (staging_) return StagedRead(buffer, position, count);
    const TQUVCommitJournal* through = ReadThrough();
    if (!through) return WithReconnect([&] { return ReadAttempt(buffer, position, count); });
    // The file as the commit found it: what the commit cut off is in the
    // journal, so a range past the file's end as it is now still reads.
    if (position < 0 || count < 0 || position > through->StartSize() - count) {
        lastError_ = position < 0 || count < 0 ? EINVAL : ENODATA;
        return false;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(count));
    std::int64_t size = 0;
    if (!SizeAttempt(size)) return false;
    if (position < size) {
        // If the commit cut the file from 8192 to 4096 bytes, a read of 1000 at 4000 takes 96 from
        // the file; the other 904 are left to the journal's overlay.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position));
        if (!WithReconnect([&] { return ReadAttempt(buffer, position, n); })) return false;
    }
    through->Overlay(buffer, position, count);
    return true;
}

void TQUVDatabaseFile::ReadBufferOrRaise(void* buffer, std::int32_t nativeCode, std::int64_t position,
                                         std::int32_t count) {
    // ReadBuffer runs up to four times, twice before and twice after Reconnect, and a direct read
    // inside it tries twice itself: at most eight reads before the error is raised.
    const bool ok = WithReconnect([&] { return ReadBuffer(buffer, position, count) || ReadBuffer(buffer, position, count); });
    if (!ok) {
        RaiseTransfer(nativeCode, QUVFileReadMessage, position, count);
    }
}

void TQUVDatabaseFile::WriteBufferOrRaise(const void* buffer, std::int32_t nativeCode, std::int64_t position,
                                          std::int32_t count) {
    RequireOpen("WriteBuffer");
    SettleFirst();
    // A negative position or count is not staged; it falls through to the file path, whose checks
    // raise the error.
    if (staging_ && position >= 0 && count >= 0) {
        staged_.Writes.Put(position, buffer, count);
        // Writing past the end grows the staged file, and a gap left in between reads as zeros.
        staged_.EndSize = std::max(staged_.EndSize, position + count);
        position_ = position + count;
        return;
    }
    SeekOrRaise(nativeCode, position);
    unflushed_ = true;
    const bool ok = WithReconnect([&] {
        // Repeated inside the attempt, since a reopen between two tries resets the position, and a
        // missing handle has to fail here with EBADF.
        if (!SeekAttempt(position)) return false;
        if (count < 0) {
            lastError_ = EINVAL;
            return false;
        }
        try {
            IO().Write(file_, {TQUVFileAccessKind::Write, fileName_, position, count, buffer});
        } catch (const rtl::EOSError& e) {
            lastError_ = e.ErrorCode;
            return false;
        }
        position_ = position + count;
        return true;
    });
    if (!ok) {
        RaiseTransfer(nativeCode, QUVFileWriteMessage, position, count);
    }
}

void TQUVDatabaseFile::FlushFileBuffers() {
    RequireOpen("FlushFileBuffers");
    SettleFirst();
    // Staged writes have not reached the file, so there is nothing to flush and unflushed_ keeps
    // its value.
    if (staging_) return;
    const bool ok = WithReconnect([&] {
        try {
            IO().Flush(file_, {TQUVFileAccessKind::Flush, fileName_});
        } catch (const rtl::EOSError& e) {
            lastError_ = e.ErrorCode;
            return false;
        }
        return true;
    });
    if (!ok) RaiseWithError(QUVErrDatabaseFileFlushFileBuffersFileCannotFlush, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s");
    // Reached only after a successful flush; a failed one leaves the file marked as unflushed.
    unflushed_ = false;
}

// The counterpart of WithReconnect for calls that return an error number. There is no waiting for
// a lock held by another: with a healthy handle the second try follows at once.
template <class Call>
bool TQUVDatabaseFile::LockAttempts(Call call) {
    // A failure is never reported as success, whatever error it met.
    auto attempt = [&] {
        const int r = call();
        if (r == 0) return true;
        lastError_ = r;
        // Once set, the flag survives later errors of another kind.
        if (!networkErrorSeen_) networkErrorSeen_ = QUVIsNetworkError(r);
        return false;
    };
    if (attempt()) return true;
    if (!Reconnect()) return false;
    // After a successful Reconnect only the second try decides the flag; when Reconnect fails, the
    // flag from the first try stays for the caller.
    networkErrorSeen_ = false;
    return attempt();
}

bool TQUVDatabaseFile::LockByte(std::int32_t count, std::int64_t position) {
    RequireOpen("LockByte");
    // The lock object takes the position first, the reverse of this method's own order.
    return LockAttempts([&] { return locks_.Lock(position, count); });
}

bool TQUVDatabaseFile::LockByteShared(std::int32_t count, std::int64_t position) {
    RequireOpen("LockByteShared");
    return LockAttempts([&] { return locks_.LockShared(position, count); });
}

bool TQUVDatabaseFile::UnlockByte(std::int32_t count, std::int64_t position) {
    RequireOpen("UnlockByte");
    return LockAttempts([&] { return locks_.Unlock(position, count); });
}

bool TQUVDatabaseFile::CloseUnlockBatch() {
    const int r = locks_.CloseBatch();
    if (r == 0) return true;
    lastError_ = r;
    if (!networkErrorSeen_) networkErrorSeen_ = QUVIsNetworkError(r);
    return false;
}

bool TQUVDatabaseFile::IsByteLocked(std::int64_t position) {
    RequireOpen("IsByteLocked");
    return IsRegionLocked(1, position);
}

bool TQUVDatabaseFile::IsRegionLocked(std::int32_t count, std::int64_t position) {
    RequireOpen("IsRegionLocked");
    int r = locks_.Probe(position, count);
    if (r != 0 && r != EAGAIN) {
        lastError_ = r;
        if (Reconnect()) r = locks_.Probe(position, count);
    }
    // EAGAIN means another holder has the region. Any other error that remains after the reconnect
    // also counts as locked, so an unanswered probe is never taken for a free region.
    return r != 0;
}

bool TQUVDatabaseFile::Reconnect() {
    if (file_.IsOpen()) {
        struct stat st {};
        // A descriptor that still answers fstat is kept, and nothing is reopened.
        if (::fstat(file_.Handle(), &st) == 0) return true;
    }
    for (std::int32_t attempt = 0; attempt < ReconnectAttempts; ++attempt) {
        // No sleep before the first try, so three tries sleep for at most two seconds in all.
        if (attempt > 0) rtl::Sleep(ReconnectSleep);
        CloseHandle();
        // Never in create mode, even for a file that CreateFile made, because its contents must
        // survive the reopen.
        if (const int r = OpenHandle(false); r == 0) {
            // The new handle has only its sharing locks; byte locks taken through the old one are
            // not taken again.
            ++reopens_;
            break;
        } else {
            lastError_ = r;
        }
    }
    return file_.IsOpen();
}

bool TQUVDatabaseFile::FindSignature(std::int64_t& position) {
    // Scan windows overlap by the signature's length; each reads two bytes more so
    // that its last candidates are tested whole. Bytes that could not be read
    // are never candidates. The file position is left as it was.
    constexpr std::int64_t step = SignatureWindow - SignatureLength;
    // Windows start at 0, 9984, 19968 and so on, and each reads up to 10002 bytes. The last
    // 18-byte candidate of a full window starts at its offset 9984, where the next window begins,
    // so no candidate falls between two windows.
    TQUVMemoryHolder buffer(SignatureWindow + 2);
    for (std::int64_t w = 0; w < GetSize(); w += step) {
        std::size_t got = 0;
        try {
            // Read directly and not through ReadBuffer, because a short read at the end of the
            // file still holds bytes to test.
            got = IO().Read(file_, {TQUVFileAccessKind::Read, fileName_, w, SignatureWindow + 2}, buffer.get());
        } catch (const rtl::EOSError& e) {
            lastError_ = e.ErrorCode;
        }
        // After a failed read got is 0, so the window yields no candidate and the scan moves on to
        // the next one.
        for (std::int64_t i = 0; i + CandidateLength <= static_cast<std::int64_t>(got); ++i) {
            if (SignatureAt(buffer.get() + i)) {
                // The lowest match wins; without a match the caller's position is left untouched.
                position = w + i;
                return true;
            }
        }
    }
    return false;
}
