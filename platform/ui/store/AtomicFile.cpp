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

std::optional<std::string> ReadWholeFile(const QString& path, std::size_t maxSize) {
    const std::string name = Native(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        os::RaiseLastOSError("Cannot open file \"" + name + "\"");
    }
    os::TFile file(fd, name);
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

// Writes `bytes` as the whole of the file at `name`, created with `mode`
// (SharedFolderMode) when missing and given it when its mode differs (only
// its owner may), and syncs it.
void WriteWhole(const std::string& name, std::string_view bytes, mode_t mode) {
    const mode_t wanted = os::SharedFolderMode(name, mode);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, wanted);
    if (fd < 0) os::RaiseLastOSError("Cannot open file \"" + name + "\"");
    os::TFile file(fd, name);
    if (!bytes.empty()) file.WriteAt(0, bytes.data(), bytes.size());
    file.SetSize(static_cast<std::int64_t>(bytes.size()));
    struct stat st {};
    if ((::fstat(fd, &st) != 0 || (st.st_mode & 07777) != wanted) && ::fchmod(fd, wanted) != 0)
        os::RaiseLastOSError("Cannot set the mode of file \"" + name + "\"");
    file.Flush();
    if (const int error = file.CloseReporting(); error != 0)
        os::RaiseOSError(error, "Cannot write file \"" + name + "\"");
}

} // namespace

void RewriteFileInPlace(const QString& path, std::string_view bytes, mode_t mode) {
    const std::string journal = Native(JournalPath(path));
    std::string record(bytes);
    PutLe64(record, bytes.size());
    PutLe64(record, Fnv1a64(bytes));
    WriteWhole(journal, record, 0600);
    SyncFolderOf(path);
    WriteWhole(Native(path), bytes, mode);
    ::unlink(journal.c_str());
}

void FinishRewrite(const QString& path, mode_t mode, std::size_t maxSize) {
    const QString journal = JournalPath(path);
    std::optional<std::string> record;
    try {
        record = ReadWholeFile(journal, maxSize + JournalTrailer);
    } catch (const rtl::EOSError&) {
        // Unreadable, or larger than anything written through it: not ours to finish.
        ::unlink(Native(journal).c_str());
        return;
    }
    if (!record) return;
    if (record->size() >= JournalTrailer) {
        const std::string_view all(*record);
        const std::string_view bytes = all.substr(0, all.size() - JournalTrailer);
        if (rtl::LoadU64(all.data(), bytes.size()) == bytes.size() &&
            rtl::LoadU64(all.data(), bytes.size() + 8) == Fnv1a64(bytes))
            WriteWhole(Native(path), bytes, mode);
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
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) os::RaiseLastOSError("Cannot open the lock file \"" + name + "\"");
    file_ = os::TFile(fd, name);
    // Every user of a shared folder takes the same lock: one of this user's
    // there is the group's to open too.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        const mode_t shared = os::SharedFolderMode(name, st.st_mode & 07777);
        if (shared != (st.st_mode & 07777)) (void)!::fchmod(fd, shared);
    }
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
