#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LittleEndian.h"
#include "Retry.h"

namespace ui {
namespace {

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

namespace {

// Refuses what is at `fd` unless it is a regular file.
void CheckRegular(int fd, const std::string& name, struct stat& st) {
    if (::fstat(fd, &st) != 0) os::RaiseLastOSError("Cannot read the state of file \"" + name + "\"");
    if (!S_ISREG(st.st_mode)) throw rtl::EOSError(EINVAL, "The file \"" + name + "\" is not a regular file");
}

// Opens `name` with `flags`; with TAtName::OwnFile a symbolic link at the
// name fails (ELOOP) and the open never waits on a pipe.
int OpenAtName(const std::string& name, int flags, TAtName at, mode_t mode = 0) {
    if (at == TAtName::OwnFile) flags |= O_NOFOLLOW | O_NONBLOCK;
    return ::open(name.c_str(), flags | O_CLOEXEC, mode);
}

} // namespace

std::optional<std::string> ReadWholeFile(const QString& path, std::size_t maxSize, TAtName at) {
    const std::string name = Native(path);
    const int fd = OpenAtName(name, O_RDONLY, at);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        os::RaiseLastOSError("Cannot open file \"" + name + "\"");
    }
    os::TFile file(fd, name);
    if (at == TAtName::OwnFile) {
        struct stat st {};
        CheckRegular(fd, name, st);
    }
    std::string bytes;
    char chunk[65536];
    for (std::int64_t offset = 0;;) {
        const std::size_t got = file.ReadUpTo(offset, chunk, sizeof chunk);
        if (got == 0) break;
        if (bytes.size() + got > maxSize)
            throw rtl::EOSError(EFBIG, "The file \"" + name + "\" is larger than " + std::to_string(maxSize) + " bytes");
        bytes.append(chunk, got);
        offset += static_cast<std::int64_t>(got);
    }
    return bytes;
}

namespace {

// Syncs the folder holding `path`, so that a rename or a new file in it lasts.
void SyncFolderOf(const QString& path) {
    const std::string folder = Native(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void ReplaceFile(const QString& path, std::string_view bytes, mode_t mode) {
    const QFileInfo info(path);
    const std::string target = Native(info.absoluteFilePath());
    const std::string folder = Native(info.absolutePath());
    std::string temporary = folder + "/." + Native(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) os::RaiseLastOSError("Cannot create a file in \"" + folder + "\"");
    os::TFile file(fd, temporary);
    try {
        if (!bytes.empty()) file.WriteAt(0, bytes.data(), bytes.size());
        if (::fchmod(fd, os::SharedFolderMode(target, mode)) != 0)
            os::RaiseLastOSError("Cannot set the mode of file \"" + temporary + "\"");
        file.Flush();
        if (const int error = file.CloseReporting(); error != 0)
            os::RaiseOSError(error, "Cannot write file \"" + temporary + "\"");
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            os::RaiseLastOSError("Cannot replace file \"" + target + "\"");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself lasts once the folder is on disk.
    SyncFolderOf(path);
}

namespace {

constexpr std::size_t JournalTrailer = 16;

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

void PutLe64(std::string& out, std::uint64_t value) {
    char bytes[8];
    rtl::StoreU64(bytes, 0, value);
    out.append(bytes, sizeof bytes);
}

QString JournalPath(const QString& path) {
    return path + QStringLiteral(".new");
}

// The superuser's file in another user's folder is made that user's, with
// the folder's group, as the folder's other files are: the owner of the
// data keeps writing it. Only the superuser may give a file away.
void GiveToFolderOwner(int fd, const std::string& name, const struct stat& file) {
    if (::geteuid() != 0 || file.st_uid != 0) return;
    struct stat folder {};
    if (::stat(os::FolderOf(name).c_str(), &folder) != 0 || folder.st_uid == 0) return;
    if (::fchown(fd, folder.st_uid, folder.st_gid) != 0)
        os::RaiseLastOSError("Cannot give file \"" + name + "\" to the owner of its folder");
}

// The file at `name` (TAtName::OwnFile) opened to be written, created with
// `mode` (SharedFolderMode) when missing; this user's own file given that
// mode where it has another (only its owner may change it), the
// superuser's given to the folder's owner. Nothing is written yet; a file
// made here that could not be made so goes again.
os::TFile OpenToWrite(const std::string& name, mode_t mode) {
    const mode_t wanted = os::SharedFolderMode(name, mode);
    bool made = false;
    int fd = OpenAtName(name, O_WRONLY, TAtName::OwnFile);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenAtName(name, O_WRONLY | O_CREAT | O_EXCL, TAtName::OwnFile, wanted);
        made = fd >= 0;
    }
    if (fd < 0) os::RaiseLastOSError("Cannot open file \"" + name + "\"");
    os::TFile file(fd, name);
    try {
        struct stat st {};
        CheckRegular(fd, name, st);
        if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0)
            os::RaiseLastOSError("Cannot set the mode of file \"" + name + "\"");
        GiveToFolderOwner(fd, name, st);
    } catch (...) {
        if (made) ::unlink(name.c_str());
        throw;
    }
    return file;
}

// Writes `bytes` as the whole of `file` and syncs it.
void WriteWhole(os::TFile file, std::string_view bytes) {
    if (!bytes.empty()) file.WriteAt(0, bytes.data(), bytes.size());
    file.SetSize(static_cast<std::int64_t>(bytes.size()));
    file.Flush();
    if (const int error = file.CloseReporting(); error != 0)
        os::RaiseOSError(error, "Cannot write file \"" + file.Name() + "\"");
}

} // namespace

void RewriteFileInPlace(const QString& path, std::string_view bytes, mode_t mode) {
    // The file first: one this user may not write, or that is no file of
    // the program's own, leaves no journal behind.
    os::TFile target = OpenToWrite(Native(path), mode);
    const std::string journal = Native(JournalPath(path));
    std::string record(bytes);
    PutLe64(record, bytes.size());
    PutLe64(record, Fnv1a64(bytes));
    try {
        WriteWhole(OpenToWrite(journal, 0600), record);
    } catch (...) {
        // The file is untouched: a journal not written whole has no use.
        ::unlink(journal.c_str());
        throw;
    }
    SyncFolderOf(path);
    WriteWhole(std::move(target), bytes);
    ::unlink(journal.c_str());
}

void FinishRewrite(const QString& path, mode_t mode, std::size_t maxSize) {
    const QString journal = JournalPath(path);
    std::optional<std::string> record;
    try {
        record = ReadWholeFile(journal, maxSize + JournalTrailer, TAtName::OwnFile);
    } catch (const rtl::EOSError&) {
        // Unreadable, larger than anything written through it, or not a
        // file of the program's own at its name: not ours to finish.
        ::unlink(Native(journal).c_str());
        return;
    }
    if (!record) return;
    if (record->size() >= JournalTrailer) {
        const std::string_view all(*record);
        const std::string_view bytes = all.substr(0, all.size() - JournalTrailer);
        if (rtl::LoadU64(all.data(), bytes.size()) == bytes.size() &&
            rtl::LoadU64(all.data(), bytes.size() + 8) == Fnv1a64(bytes))
            WriteWhole(OpenToWrite(Native(path), mode), bytes);
    }
    ::unlink(Native(journal).c_str());
}

mode_t FileModeOr(const QString& path, mode_t fallback) {
    struct stat st {};
    if (::stat(Native(path).c_str(), &st) != 0) return fallback;
    return st.st_mode & 07777;
}

TFileLock::TFileLock(const QString& lockPath, int tries, int sleepMs) {
    const std::string name = Native(lockPath);
    const int fd = OpenAtName(name, O_RDWR | O_CREAT, TAtName::OwnFile, 0600);
    if (fd < 0) os::RaiseLastOSError("Cannot open the lock file \"" + name + "\"");
    file_ = os::TFile(fd, name);
    struct stat st {};
    CheckRegular(fd, name, st);
    // Every user of a shared folder takes the same lock: one of this user's
    // there is the group's to open too.
    if (st.st_uid == ::geteuid()) {
        const mode_t shared = os::SharedFolderMode(name, st.st_mode & 07777);
        if (shared != (st.st_mode & 07777)) (void)!::fchmod(fd, shared);
    }
    GiveToFolderOwner(fd, name, st);
    locks_.Attach(fd, false);
    int result = EAGAIN;
    rtl::Retry(tries, sleepMs, [&] {
        result = locks_.Lock(0, 1);
        return result != EAGAIN;
    });
    if (result != 0) {
        locks_.Detach();
        if (result == EAGAIN) throw EFileLocked("The file \"" + name + "\" stays locked by another program.");
        os::RaiseOSError(result, "Cannot lock \"" + name + "\"");
    }
}

TFileLock::~TFileLock() {
    locks_.Unlock(0, 1);
    locks_.Detach();
}

} // namespace ui
