#include "QUVDatabaseCopy.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "OSFile.h"
#include "OSSavedFile.h"
#include "QUVCommitJournal.h"
#include "QUVCompression.h"
#include "QUVDatabase.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVLocalEngine.h"
#include "QUVSQLErrors.h"
#include "QUVSecurity.h"
#include "QUVStorageErrors.h"
#include "QUVTable.h"
#include "QUVTableLockManager.h"
#include "LittleEndian.h"
#include "OSByteLocks.h"

namespace {

// Writes the caller's mark at `size`, past where the copy ends.
void WriteMark(const os::TFile& file, const std::string& name, std::int64_t size, const TQUVCopyPartFile& told) {
    if (told.Mark.empty()) return;
    QUVFileIO().Write(file, TQUVFileAccess{TQUVFileAccessKind::Write, name, size,
                                           static_cast<std::int32_t>(told.Mark.size()), told.Mark.data()});
}

// Whether `mark` may stand in a file's name: letters and digits alone.
bool NameSafe(const std::string& mark) {
    return !mark.empty() && std::all_of(mark.begin(), mark.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// "<target>.<token>.part", with its owner's rights and the caller's mark
// past `size` (else empty), told as made before it has that name where the
// file system makes a file without one (a process that dies before leaves
// nothing), elsewhere once made exclusively under it; a taken name draws
// another token. The token is the caller's mark where it may stand in a
// name, with the attempt's number after the first. A copy that keeps no
// record of it (`told` without Naming and Made) leaves such a file without
// a name until it is whole (`named` false): a process that dies before
// leaves nothing. What fails leaves no file.
os::TFile NewFileBeside(const std::string& target, std::string& name, bool& named, std::int64_t size,
                        const TQUVCopyPartFile& told) {
    const bool marked = NameSafe(told.Mark);
    for (int attempt = 0;; ++attempt) {
        const std::string drawn = !marked ? os::NameBeside(target)
                                  : attempt == 0 ? target + "." + told.Mark + ".part"
                                                 : target + "." + told.Mark + "-" + std::to_string(attempt) + ".part";
        if (told.Naming) told.Naming(drawn);
        if (os::TFile unnamed = os::UnnamedFileBeside(drawn); unnamed.IsOpen()) {
            os::GiveMode(unnamed, 0600);
            WriteMark(unnamed, drawn, size, told);
            name = drawn;
            named = false;
            if (!told.Naming && !told.Made) return unnamed;
            if (told.Made) told.Made(drawn, unnamed);
            const int error = os::GiveName(unnamed, drawn);
            if (error == 0) {
                named = true;
                return unnamed;
            }
            if (error != EEXIST || attempt == 15) os::RaiseOSError(error, "Cannot make the file " + drawn);
            continue;
        }
        os::TFile made;
        try {
            // Its owner's from the start: a process killed before its
            // rights are given leaves no file another user may open.
            made = os::TFile::Open(drawn, os::OpenMode::CreateNew, 0600);
        } catch (const rtl::EOSError& e) {
            if (e.ErrorCode != EEXIST || attempt == 15) throw;
            continue;
        }
        try {
            os::GiveMode(made, 0600);
            WriteMark(made, drawn, size, told);
            if (told.Made) told.Made(drawn, made);
        } catch (...) {
            made.Close();
            ::unlink(drawn.c_str());
            throw;
        }
        name = drawn;
        named = true;
        return made;
    }
}

// Whether the user `user` is in the group `group`, as the system's user and
// group lists say (a user they do not name is in none).
bool UserInGroup(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (found->pw_gid == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

std::optional<std::uint32_t> QUVCopyCrcOf(int handle) {
    std::vector<char> buffer(1 << 20);
    std::uint32_t crc = 0;
    for (std::int64_t at = 0;;) {
        const ssize_t got = ::pread(handle, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return crc;
        crc = UpdateCrc32(crc, buffer.data(), static_cast<std::int32_t>(got));
        at += got;
    }
}

void QUVTakeOwnerOf(int handle, const std::string& name, const std::string& replaced) {
    struct stat st {};
    if (::stat(replaced.c_str(), &st) != 0) return;
    // The owner first: a change of owner clears the set-id bits the mode then gives.
    if (::fchown(handle, st.st_uid, st.st_gid) != 0) (void)!::fchown(handle, static_cast<uid_t>(-1), st.st_gid);
    if (::fchmod(handle, st.st_mode & 07777) != 0) os::RaiseLastOSError("Cannot set the permissions of the file " + name);
}

namespace {

// The group of a new file this process makes in the place of `file` (of
// group `had`): that group where this process may give it, else the
// folder's where the folder gives its group, else this process's.
gid_t NewFileGroup(const std::string& file, gid_t had) {
    if (os::InGroup(had)) return had;
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) folder = ".";
    struct stat in {};
    return ::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISGID) != 0 ? in.st_gid : ::getegid();
}

}  // namespace

std::optional<uid_t> QUVOwnerShutOutByNewFile(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    const uid_t owner = st.st_uid;
    if (::geteuid() == 0 || owner == ::geteuid() || owner == 0) return std::nullopt;
    // What the owner may do with the file now, read and write.
    const mode_t had = (st.st_mode >> 6) & 06;
    const mode_t kept = (UserInGroup(owner, NewFileGroup(file, st.st_gid)) ? st.st_mode >> 3 : st.st_mode) & 06;
    if ((kept & had) == had) return std::nullopt;
    return owner;
}

std::optional<gid_t> QUVGroupShutOutByNewFile(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || ::geteuid() == 0) return std::nullopt;
    // What the group's members may do with the file now, and keep through
    // the others' bits once the file is of another group.
    const mode_t had = (st.st_mode >> 3) & 06;
    const mode_t kept = st.st_mode & 06;
    if ((kept & had) == had || NewFileGroup(file, st.st_gid) == st.st_gid) return std::nullopt;
    return st.st_gid;
}

bool QUVRefusedForOwner(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr &&
           (engine->NativeError == QUVErrRebuildOwner.Code || engine->NativeError == QUVErrRebuildGroup.Code);
}

bool QUVCopyDatabaseFile(const std::string& source, const std::string& target, const TQUVCopyProgress& progress,
                         const TQUVCopyPartFile& told, TQUVCopyTarget kind) {
    if (kind == TQUVCopyTarget::UsersOwn) os::CheckMayReplace(target);
    const os::TFile in = os::TFile::Open(source, os::OpenMode::ReadOnly);
    const std::int64_t size = in.Size();
    std::string partName;
    bool named = false;
    os::TFile out = NewFileBeside(target, partName, named, size, told);
    TQUVFileIO& io = QUVFileIO();
    try {
        constexpr std::int32_t Chunk = 1 << 20;
        std::vector<char> buffer(static_cast<std::size_t>(Chunk));
        std::int64_t done = 0;
        std::uint32_t crc = 0;
        bool goOn = !progress || progress(0);
        while (goOn && done < size) {
            const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(Chunk, size - done));
            if (io.Read(in, TQUVFileAccess{TQUVFileAccessKind::Read, source, done, count, nullptr}, buffer.data()) !=
                static_cast<std::size_t>(count))
                throw rtl::EOSError(EIO, "Cannot read the file " + source + ": it ended early");
            io.Write(out, TQUVFileAccess{TQUVFileAccessKind::Write, partName, done, count, buffer.data()});
            crc = UpdateCrc32(crc, buffer.data(), count);
            done += count;
            goOn = !progress || progress(static_cast<std::int32_t>(done * 100 / size));
        }
        if (!goOn) {
            out.Close();
            if (named) ::unlink(partName.c_str());
            return false;
        }
        if (kind == TQUVCopyTarget::UsersOwn)
            os::GiveSavedFileMode(out, target);
        else
            // The file it replaces keeps its owner, group and permissions:
            // every user of a shared folder opens it as before.
            QUVTakeOwnerOf(out.Handle(), partName, target);
        io.Flush(out, TQUVFileAccess{TQUVFileAccessKind::Flush, partName});
        // The mark goes last, the file then flushed again (its size alone):
        // the target never holds it, even after a power cut.
        if (told.Whole) told.Whole(crc);
        if (!told.Mark.empty()) {
            io.SetSize(out, TQUVFileAccess{TQUVFileAccessKind::SetSize, partName, size});
            io.Flush(out, TQUVFileAccess{TQUVFileAccessKind::Flush, partName});
        }
        if (!named) {
            partName = os::GiveNameBeside(out, target);
            named = true;
        }
        if (const int error = out.CloseReporting(); error != 0) os::RaiseOSError(error, "Cannot write the file " + partName);
        // A link at the target is replaced as a name, never followed.
        if (::rename(partName.c_str(), target.c_str()) != 0) os::RaiseLastOSError("Cannot replace the file " + target);
    } catch (...) {
        out.Close();
        if (named) ::unlink(partName.c_str());
        throw;
    }
    os::SyncFolderOf(target);  // a folder that cannot be flushed still holds the rename
    return true;
}

void QUVUnderWholeCommits(const TQUVDatabase& database, const std::function<void()>& work) {
    TQUVDiskPageManager pages;
    pages.OpenDatabaseFile(database.DatabaseFileName(), {database.Password, database.CryptoAlgorithm},
                           {.MultiUser = true});
    try {
        pages.UnderWholeCommits(work);
    } catch (...) {
        try {
            pages.CloseDatabaseFile();
        } catch (const std::exception&) {
            // The failure that ended the work is the one to tell.
        }
        throw;
    }
    pages.CloseDatabaseFile();
}

bool QUVDatabaseOpenElsewhere(const TQUVDatabase& database) {
    // Whether another open file description holds the file's open lock;
    // the probe does not see the locks of the handle it goes through.
    const auto openElsewhere = [](int handle) {
        os::TByteLocks probe;
        probe.Attach(handle, true);
        const int r = probe.ProbeOpenElsewhere();
        probe.Detach();
        return r == EBUSY;
    };
    // An open file is probed through its own handle, a closed one through a
    // handle of its own.
    if (database.Connection() != nullptr) {
        const TQUVDiskPageManager* pages = QUVDiskPagesOf(database);
        return pages != nullptr && pages->File.IsOpen() && openElsewhere(pages->File.Handle());
    }
    os::TFile file;
    try {
        file = os::TFile::Open(database.DatabaseFileName(), os::OpenMode::ReadOnly);
    } catch (const rtl::EOSError&) {
        return false;
    }
    return openElsewhere(file.Handle());
}

bool QUVFileInUseElsewhere(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr && engine->NativeError == QUVErrDatabaseFileOpenFileFileCannotOpen.Code &&
           engine->OSError == EBUSY;
}

bool QUVFileHeldElsewhere(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr && engine->NativeError == QUVErrDatabaseFileOpenFileHeldElsewhere.Code;
}

bool QUVNotADatabaseFile(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr && engine->NativeError == QUVErrDiskPageManagerOpenDatabaseFileInvalidFile.Code;
}

void QUVLockTableForTransaction(TQUVDatabase& database, const std::string& tableName) {
    TQUVTable table;
    table.SetDatabaseName(database.DatabaseName());
    table.SetSessionName(database.SessionName());
    table.SetTableName(tableName);
    table.Open();
    if (!table.Cursor()->LockTable(QUVLockTransaction, QUVPostLockWait)) QUVRaiseSQLError(QUVErrStatementTablesLocked);
}

bool QUVDatabaseNeedsRepair(const TQUVDatabase& database) {
    if (database.Connection() == nullptr) return false;
    if (database.Connection()->RepairNeeded) return true;
    const TQUVDiskPageManager* pages = QUVDiskPagesOf(database);
    return pages != nullptr && pages->LeftUnfinished;
}

bool QUVOnlyTheCommitFlushFailed(const std::exception& error) {
    const auto* engine = dynamic_cast<const EQUVException*>(&error);
    return engine != nullptr && engine->NativeError == QUVErrDatabaseFileFlushFileBuffersFileCannotFlush.Code;
}

bool QUVDatabaseOfNewerFormat(const TQUVDatabase& database) {
    TQUVDiskPageManager* pages = QUVDiskPagesOf(database);
    return pages != nullptr && pages->FileHeader().Version > QUVDatabaseVersion;
}

bool QUVDatabaseFileCutShort(std::string_view head, std::int64_t size) {
    constexpr std::string_view signature(QUVDatabaseSignature, sizeof QUVDatabaseSignature - 1);
    if (size <= 0) return false;
    if (head.size() < TQUVDatabaseFileHeader::Size)
        return head.size() == static_cast<std::size_t>(size) &&
               signature.substr(0, std::min(head.size(), signature.size())) == head.substr(0, signature.size());
    if (head.substr(0, signature.size()) != signature) return false;
    TQUVDatabaseFileHeader header;
    header.Load(reinterpret_cast<const std::uint8_t*>(head.data()));
    if (header.HeaderSize != TQUVDatabaseFileHeader::Size) return false;
    // The lock block's size follows the encryption block.
    constexpr std::size_t lockBlockAt = TQUVDatabaseFileHeader::Size + TQUVEncryptionBlock::Size;
    if (head.size() < lockBlockAt + 2) return size < static_cast<std::int64_t>(QUVDatabaseHeadBytes);
    const std::int16_t lockBlockSize = rtl::LoadI16(head.data(), lockBlockAt);
    if (lockBlockSize < TQUVLockBlock::Size) return false;
    const std::int64_t firstPage = static_cast<std::int64_t>(lockBlockAt) + lockBlockSize + 4;
    return size < firstPage + std::int64_t(std::max<std::int32_t>(header.PageCount, 0)) * header.PageSize;
}

void QUVRemoveJournalsOfRemovedFile(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) return;
    // Named in the folder's real path, as the commit named them.
    const std::string journal = TQUVCommitJournal::NameFor(file);
    bool removed = ::unlink(journal.c_str()) == 0;
    for (const std::string& kept : TQUVCommitJournal::SetAsideFrom(journal)) removed |= ::unlink(kept.c_str()) == 0;
    if (removed) (void)os::SyncFolderOf(journal);
}

namespace {

// Renames `from` to `to` unless `to` is taken: 0, or the errno.
int RenameToFreeName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename: a link refuses a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int QUVMoveWithJournals(const std::string& file, const std::string& aside) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return errno;
    std::vector<std::pair<std::string, std::string>> journals;
    if (!S_ISLNK(st.st_mode)) {
        const std::string journal = TQUVCommitJournal::NameFor(file);
        const std::string moved = TQUVCommitJournal::NameFor(aside);
        if (::lstat(journal.c_str(), &st) == 0) journals.emplace_back(journal, moved);
        for (const std::string& kept : TQUVCommitJournal::SetAsideFrom(journal))
            journals.emplace_back(kept, moved + kept.substr(journal.size()));
    }
    std::vector<std::string> linked;
    const auto undo = [&](int error) {
        for (const std::string& made : linked) ::unlink(made.c_str());
        return error;
    };
    for (const auto& [from, to] : journals) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            linked.push_back(to);
            continue;
        }
        // A move killed once it linked this one there.
        const int error = errno;
        struct stat was {}, there {};
        if (error != EEXIST || ::lstat(from.c_str(), &was) != 0 || ::lstat(to.c_str(), &there) != 0 ||
            was.st_dev != there.st_dev || was.st_ino != there.st_ino)
            return undo(error);
    }
    // The new names last through a power cut before the file takes its own.
    if (!linked.empty()) (void)os::SyncFolderOf(aside);
    if (const int error = RenameToFreeName(file, aside); error != 0) return undo(error);
    for (const auto& journal : journals) ::unlink(journal.first.c_str());
    (void)os::SyncFolderOf(aside);
    return 0;
}
