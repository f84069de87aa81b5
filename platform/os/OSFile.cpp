/*
 * Wraps a POSIX descriptor in a move-only owner that reads and writes at explicit offsets, resumes
 * transfers a signal interrupted, and raises rtl::EOSError where an operation fails. Writes, size
 * changes and flushes first ask one process-wide fault object, so a chosen error stops them before
 * the system is called. Beside the class stand free functions on paths and raw handles for
 * temporary files, folder listings, file identity and group-shared permissions. Many of these
 * report failure by value (an empty optional, -1, false or an errno) and leave the decision to the
 * caller. Two further process-wide switches make the identity and unnamed-file functions answer as
 * if the file system lacked the feature.
 */
#include "OSFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace os {

namespace {

// Not owned: nothing here deletes the object, so whoever installs it keeps it alive while
// operations may still reach it. The exchange in SetFileFaults pairs with the acquire loads, so a
// thread that sees the pointer also sees the object fully built.
std::atomic<TFileFaults*> installedFaults{nullptr};

// The error the installed seam chooses for an operation; 0 when none is installed.
int InjectedError(FileOperation operation, const std::string& name, std::int64_t position, std::int64_t count) {
    TFileFaults* faults = installedFaults.load(std::memory_order_acquire);
    return faults ? faults->Before(operation, name, position, count) : 0;
}

} // namespace

TFileFaults* SetFileFaults(TFileFaults* faults) { return installedFaults.exchange(faults, std::memory_order_acq_rel); }

// The error number ends the message as well as its text, so errno 2 with the context Cannot open
// file "a" reads: Cannot open file "a": No such file or directory (2).
void RaiseOSError(int error, const std::string& context) {
    throw rtl::EOSError(error, context + ": " + std::strerror(error) + " (" + std::to_string(error) + ")");
}

void RaiseLastOSError(const std::string& context) { RaiseOSError(errno, context); }

TFile& TFile::operator=(TFile&& o) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        name_ = std::move(o.name_);
        // The source gives up the descriptor, so its destructor finds -1 and closes nothing.
        o.fd_ = -1;
    }
    return *this;
}

TFile::~TFile() { Close(); }

// Drops the error close may report, which suits the destructor, as it must not throw. A writer
// that has to know of a late write error calls CloseReporting first.
void TFile::Close() { CloseReporting(); }

int TFile::CloseReporting() {
    // A second close, or closing a moved-from object, ends here and counts as success.
    if (fd_ < 0) return 0;
    // Linux releases the descriptor even when close fails, so it is never retried.
    const int r = ::close(fd_);
    fd_ = -1;
    // EINTR counts as success because the descriptor is already gone by then.
    return (r != 0 && errno != EINTR) ? errno : 0;
}

TFile TFile::Open(const std::string& path, OpenMode mode, unsigned permissions) {
    // The permissions passed to open below matter just for the two modes with O_CREAT, and the
    // process umask still takes bits away from them.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::ReadOnly: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::WriteOnly: flags |= O_WRONLY; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseLastOSError("Cannot open file \"" + path + "\"");
    return TFile(fd, path);
}

std::size_t TFile::ReadUpTo(std::int64_t offset, void* buffer, std::size_t count) const {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own position alone and may return less than asked. With
        // count 100 and a first result of 60, the next turn asks for 40 bytes at offset + 60.
        const ssize_t r = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError("Cannot read file \"" + name_ + "\"");
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void TFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
    // Reaching the end of the file sets no errno, so EIO stands in for it. The bytes that were
    // read are already in the buffer when this raises.
    if (ReadUpTo(offset, buffer, count) != count)
        throw rtl::EOSError(EIO, "Cannot read file \"" + name_ + "\": unexpected end of file");
}

void TFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) const {
    // Asked once per call and before the first byte, so an injected failure leaves the file as it
    // was. A write of 0 bytes asks too.
    if (const int error = InjectedError(FileOperation::Write, name_, offset, static_cast<std::int64_t>(count)))
        RaiseOSError(error, "Cannot write file \"" + name_ + "\"");
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError("Cannot write file \"" + name_ + "\"");
        }
        // A result of 0 makes no progress and sets no errno; going round again could loop forever.
        if (r == 0) throw rtl::EOSError(EIO, "Cannot write file \"" + name_ + "\": nothing written");
        done += static_cast<std::size_t>(r);
    }
}

std::int64_t TFile::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) RaiseLastOSError("Cannot get the size of file \"" + name_ + "\"");
    return static_cast<std::int64_t>(st.st_size);
}

void TFile::SetSize(std::int64_t size) const {
    if (size < 0) RaiseOSError(EINVAL, "Cannot set the size of file \"" + name_ + "\"");
    // The present size is needed just to describe the change to the fault object, so the extra
    // fstat is skipped when none is installed. Going from 300 to 100 bytes is reported as Truncate
    // with position 100 and count -200; an unchanged size is Truncate with count 0.
    if (installedFaults.load(std::memory_order_acquire)) {
        const std::int64_t now = Size();
        const FileOperation operation = size > now ? FileOperation::Extend : FileOperation::Truncate;
        if (const int error = InjectedError(operation, name_, size, size - now))
            RaiseOSError(error, "Cannot set the size of file \"" + name_ + "\"");
    }
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) RaiseLastOSError("Cannot set the size of file \"" + name_ + "\"");
}

void TFile::Flush() const {
    if (const int error = InjectedError(FileOperation::Flush, name_, 0, 0))
        RaiseOSError(error, "Cannot flush file \"" + name_ + "\"");
    // fsync gives EINVAL for a descriptor that cannot be synchronised, such as a pipe; that is not
    // taken as a failed flush.
    if (::fsync(fd_) != 0 && errno != EINVAL) RaiseLastOSError("Cannot flush file \"" + name_ + "\"");
}

std::string TemporaryFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env && *env) {
        struct stat st {};
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) return env;
    }
    return "/tmp";
}

TFile CreateTemporaryFile(const std::string& prefix) {
    const std::string folder = TemporaryFolder();
    int fd = OpenUnnamedFileIn(folder, 0600);
    // The name serves messages alone: no such path exists in the folder.
    if (fd >= 0) return TFile(fd, folder + "/" + prefix + " (anonymous)");
    std::string name = folder + "/" + prefix + "XXXXXX";
    // mkostemp writes the random characters over the six X's in place, hence the writable buffer.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot create a temporary file in \"" + folder + "\"");
    ::fchmod(fd, 0600);
    ::unlink(name.c_str());
    // The name was unlinked above, so the file lives until its descriptor is closed, and the name
    // kept here no longer leads to it.
    return TFile(fd, name);
}

std::string CreateTemporaryFileName(const std::string& prefix) {
    const std::string folder = TemporaryFolder();
    std::string name = folder + "/" + prefix + "XXXXXX";
    // The empty file is left on disk to hold the name, so removing it falls to the caller.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot create a temporary file in \"" + folder + "\"");
    ::close(fd);
    return name;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::vector<std::string>> NamesIn(int handle) {
    // A handle of its own: closedir closes what it lists through.
    const int listed = ::dup(handle);
    // The duplicate shares its read position with handle. The rewind below therefore makes the
    // listing start at the first entry wherever handle stood, and handle's own position moves too.
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; errno, cleared beforehand, tells the
    // two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    // Taken before closedir, which may set errno itself.
    const bool read = errno == 0;
    ::closedir(dir);
    if (!read) return std::nullopt;
    return names;
}

std::string FolderOf(const std::string& file) {
    // The text decides, not the disk: "/srv/a" gives "/srv", and "/srv/a/" gives "/srv/a" because
    // the last slash ends the string.
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

namespace {
std::atomic<bool> birthHidden{false};
} // namespace

bool HideFileBirth(bool hidden) { return birthHidden.exchange(hidden); }

namespace {
std::atomic<bool> unnamedHidden{false};
} // namespace

bool HideUnnamedFiles(bool hidden) { return unnamedHidden.exchange(hidden); }

int OpenUnnamedFileIn(const std::string& folder, unsigned mode) {
#ifdef O_TMPFILE
    // Leaving out O_EXCL is what allows linkat to name the file later. The mode does not limit
    // this descriptor, so mode 0 still gives one that reads and writes.
    if (!unnamedHidden.load()) return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
#endif
    (void)folder;
    (void)mode;
    return -1;
}

std::optional<std::pair<std::int64_t, std::uint32_t>> BirthTimeOf(int handle) {
    if (birthHidden.load()) return std::nullopt;
    struct statx st {};
    // statx can succeed without a birth time; the returned mask says whether the field was filled.
    if (::statx(handle, "", AT_EMPTY_PATH, STATX_BTIME, &st) != 0 || (st.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::uint32_t>(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
}

bool MarkedImmutable(const std::string& path) {
    struct statx st {};
    // The attributes mask says whether the file system reports the mark at all, and the second
    // test whether it is set. With flags 0 a symbolic link is followed to its target.
    return ::statx(AT_FDCWD, path.c_str(), 0, 0, &st) == 0 && (st.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
           (st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

std::optional<std::uint32_t> GenerationOf(int handle) {
    // The file systems that give one write an int; a long holds it whatever they write.
    long generation = 0;
    if (birthHidden.load()) return std::nullopt;
    if (::ioctl(handle, FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(generation);
}

unsigned SharedFolderMode(const std::string& file, unsigned mode) {
    struct stat folder {};
    // Both bits are required: with set-group-id and group write on the folder 0600 becomes 0660,
    // otherwise, or when stat fails, it stays 0600.
    if (::stat(FolderOf(file).c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) != 0 && (folder.st_mode & S_IWGRP) != 0)
        return mode | S_IRGRP | S_IWGRP;
    return mode;
}

bool InGroup(unsigned group) {
    // The effective group is tested by itself because getgroups need not list it.
    if (::geteuid() == 0 || ::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // The first call gave the count and this one fills the list; a differing count is answered as
    // not a member.
    if (::getgroups(count, groups.data()) != count) return false;
    return std::find(groups.begin(), groups.end(), static_cast<gid_t>(group)) != groups.end();
}

void GiveSharedMode(int handle, const std::string& path, unsigned mode) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) RaiseLastOSError("Cannot read the state of " + path);
    unsigned wanted = SharedFolderMode(path, mode);
    if (S_ISDIR(st.st_mode)) {
        // Shifting the owner's search bit right by three gives the group's. For a folder with mode
        // 0700 in a shared folder, 0760 becomes 0770, and 02770 once its set-group-id bit is added
        // below.
        if ((wanted & S_IRGRP) != 0) wanted |= (mode & S_IXUSR) >> 3;
        wanted |= st.st_mode & S_ISGID;
        // Must come before fchmod, which would silently clear set-group-id for a process outside
        // the folder's group.
        if ((st.st_mode & S_ISGID) != 0 && !InGroup(st.st_gid)) return;
    }
    // 07777 takes in set-user-id, set-group-id and sticky, so a leftover special bit also counts
    // as a difference. Bits that already match cause no call.
    if ((st.st_mode & 07777) != wanted && ::fchmod(handle, wanted) != 0)
        RaiseLastOSError("Cannot set the permissions of " + path);
}

int SyncFolderOf(const std::string& file) {
    const std::string folder = FolderOf(file);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    // errno is saved here because the close below may change it.
    const int failed = ::fsync(dir) != 0 ? errno : 0;
    ::close(dir);
    return failed;
}

} // namespace os
