#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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
        if (::fchmod(fd, mode) != 0) os::RaiseLastOSError("Cannot set the mode of file \"" + temporary + "\"");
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
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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
