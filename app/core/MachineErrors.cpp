#include "MachineErrors.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "ForeignFiles.h"
#include "OSFile.h"
#include "OSSavedFile.h"
#include "QUVDatabase.h"
#include "QUVDatabaseCopy.h"
#include "QUVExcept.h"
#include "RtlExcept.h"

namespace {

// The number after one of the engine's file-error markers in a message.
int ErrorNumberInText(const char* text) {
    for (const char* marker : {"ErrorCode:", "Error code: "}) {
        for (const char* at = std::strstr(text, marker); at; at = std::strstr(at + 1, marker)) {
            const char* digits = at + std::strlen(marker);
            char* end = nullptr;
            const long value = std::strtol(digits, &end, 10);
            // The engine's format puts ". ErrorMessage:" right after the number.
            if (end != digits && std::strncmp(end, ". ErrorMessage:", 15) == 0 && value > 0 && value < 4096)
                return static_cast<int>(value);
        }
    }
    return 0;
}

using os::UserName;

} // namespace

int SystemErrorOf(const std::exception& e) {
    if (const auto* told = dynamic_cast<const EMachineError*>(&e)) return told->SystemError;
    if (const auto* engine = dynamic_cast<const EQUVException*>(&e); engine && engine->OSError != 0)
        return engine->OSError;
    if (const auto* system = dynamic_cast<const rtl::EOSError*>(&e)) return system->ErrorCode;
    return ErrorNumberInText(e.what());
}

TMachineProblem MachineProblemOf(int systemError) {
    switch (systemError) {
    case 0: return TMachineProblem::None;
    case ENOSPC: case EDQUOT: case EFBIG: return TMachineProblem::DiskFull;
    case EACCES: case EPERM: case EROFS: return TMachineProblem::NoRights;
    case EIO: case ENXIO: case ENODEV: case ESTALE: case EREMOTEIO: return TMachineProblem::DeviceFailed;
    default: return TMachineProblem::None;
    }
}

TMachineProblem MachineProblemOf(const std::exception& e) { return MachineProblemOf(SystemErrorOf(e)); }

std::string DiskFullReason(const std::string& folder) { return "the disk that holds " + folder + " is full"; }

std::string MachineReason(TMachineProblem problem, const std::string& folder) {
    switch (problem) {
    case TMachineProblem::DiskFull: return DiskFullReason(folder);
    case TMachineProblem::NoRights: return "the program may not write in " + folder;
    case TMachineProblem::DeviceFailed: return "the disk that holds " + folder + " failed";
    case TMachineProblem::None: break;
    }
    return {};
}

std::string MachineRemedy(TMachineProblem problem) {
    switch (problem) {
    case TMachineProblem::DiskFull: return "free some space";
    case TMachineProblem::NoRights: return "ask for the right to write there";
    case TMachineProblem::DeviceFailed: return "check the disk";
    case TMachineProblem::None: break;
    }
    return {};
}

std::optional<std::string> MachineReason(const std::exception& e, const std::string& folder, bool reading) {
    const int error = SystemErrorOf(e);
    const TMachineProblem problem = MachineProblemOf(error);
    switch (problem) {
    case TMachineProblem::None: return std::nullopt;
    case TMachineProblem::NoRights:
        if (reading) return std::string("the file cannot be read with this user's rights");
        break;
    case TMachineProblem::DeviceFailed:
        return MachineReason(problem, folder) + " (" + std::strerror(error) + ")";
    case TMachineProblem::DiskFull: break;
    }
    return MachineReason(problem, folder);
}

std::string WhatWasLeft(const std::exception& e, const std::string& tryAgain, bool cutShort) {
    const bool full = MachineProblemOf(e) == TMachineProblem::DiskFull;
    if (cutShort)
        return std::string(". The database was left in the middle of the change: ") +
               (full ? "free some space, then start" : "start") + " the program again and accept the repair it offers.";
    if (full) return ". Nothing was changed; free some space and " + tryAgain + ".";
    return ". Nothing was changed.";
}

std::string OtherCopyUsing(const std::string& notDone, const std::string& folder)
{
    return notDone + ": another copy of Tessaline is using the data in " + folder +
           " (a second window of the program, or another computer that shares the folder). Close the other copy, "
           "then try again. Nothing was changed.";
}

namespace {

// "the group <name>", or "the group with number <n>".
std::string GroupCalled(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name[0])
        return std::string("the group ") + found->gr_name;
    return "the group with number " + std::to_string(gid);
}

} // namespace

std::optional<std::string> OtherUserMustUndo(const TQUVDatabase& database)
{
    const std::string journal = QUVJournalNotUndone(database);
    struct stat st {};
    // A journal this user may write, or of this user's own, that cannot be
    // played back is the machine's doing (a disk that fails, a medium that
    // takes no writes, a folder's rights).
    if (journal.empty() || ::stat(journal.c_str(), &st) != 0 || st.st_uid == ::geteuid() ||
        ::faccessat(AT_FDCWD, journal.c_str(), W_OK, AT_EACCESS) == 0)
        return std::nullopt;
    const std::string user = UserName(st.st_uid);
    // A journal its group may write, any member of that group may undo too.
    const std::string group = (st.st_mode & S_IWGRP) != 0 ? " or a member of " + GroupCalled(st.st_gid) : "";
    // A journal this user may not even read cannot show what the change
    // overwrote: the data shows as the change left the file.
    const bool readable = ::faccessat(AT_FDCWD, journal.c_str(), R_OK, AT_EACCESS) == 0;
    return "another user's change to the data in " + FolderOf(database.DatabaseFileName()) +
           " was cut short, and only that user (" + user + ")" + group + " may undo it: ask " + user + group +
           " to start Tessaline once; until then " +
           (readable ? "the data shows as it was before that change and nothing can be saved"
                     : "the data may show part of that change, and nothing can be saved");
}

namespace {

// Who may write what `st` describes, in the user's words: "<owner>", or
// "<owner> or a member of <group>" where the group may write it.
std::string Writers(const struct stat& st)
{
    const std::string owner = UserName(st.st_uid);
    return (st.st_mode & S_IWGRP) != 0 ? owner + " or a member of " + GroupCalled(st.st_gid) : owner;
}

// Why this user may only write what `st` describes through others, and
// whom to ask: "<owner>'s and <group>'s to write" / "ask <owner> to make
// this user a member of <group>", or the owner's alone ("... for the right
// to write <it>").
std::pair<std::string, std::string> OthersToWrite(const struct stat& st, const std::string& it)
{
    const std::string owner = UserName(st.st_uid), group = GroupCalled(st.st_gid);
    if ((st.st_mode & S_IWGRP) != 0)
        return {owner + "'s and " + group + "'s to write", "ask " + owner + " to make this user a member of " + group};
    return {owner + "'s to write", "ask " + owner + " for the right to write " + it};
}

// The folder where the journal of the database `file` is made: the folder
// of its real path (links resolved).
std::string JournalFolder(const std::string& file)
{
    char real[PATH_MAX];
    return FolderOf(::realpath(file.c_str(), real) ? std::string(real) : file);
}

} // namespace

std::optional<std::string> MayOnlyRead(const TQUVDatabase& database)
{
    if (!database.Connected() || !database.ReadOnly)
        return std::nullopt;
    const std::string file = database.DatabaseFileName();
    // why; whom to ask so that this user may save; who may make a repair;
    // what the data shows until then.
    std::string why, ask, repair, until = "until then the data shows as others save it and nothing can be saved";
    const auto askToRepair = [](const std::string& who) {
        return "ask " + who + " to start Tessaline once and accept the repair it offers";
    };
    struct statvfs disk {};
    struct stat st {}, folder {};
    const std::string journalFolder = JournalFolder(file);
    if (::statvfs(file.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        why = "the disk or share that holds it takes no changes from this computer";
        ask = "ask whoever looks after it to let this computer write there";
        repair = askToRepair("a user of a computer that may write there");
    } else if (::stat(file.c_str(), &st) != 0) {
        why = "the database there cannot be written with this user's rights";
        ask = "ask for the right to write it";
        repair = askToRepair("a user who may write it");
    } else if (os::MarkedImmutable(file)) {
        // No rights or group let anyone write it: only the superuser may clear the mark.
        why = "the database there is marked unchangeable (immutable), which no user may write, not even its owner";
        ask = "ask the administrator to clear the mark as root (chattr -i " + file + ")";
        repair = "once the mark is cleared, start Tessaline again and accept the repair it offers";
        until = "until then nothing can be saved";
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        why = "the database there is marked read only";
        const bool own = st.st_uid == ::geteuid();
        ask = own ? std::string("allow it to be written again")
                  : "ask its owner (" + UserName(st.st_uid) + ") to let it be written";
        repair = own ? std::string("once it may be written, start Tessaline again and accept the repair it offers")
                     : "once it may be written, ask " + UserName(st.st_uid) +
                           " to start Tessaline and accept the repair it offers";
    } else if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        const auto [whose, askFor] = OthersToWrite(st, "it");
        why = "the database there is " + whose;
        ask = askFor;
        repair = askToRepair(Writers(st));
    } else if (::faccessat(AT_FDCWD, journalFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
               ::stat(journalFolder.c_str(), &folder) == 0) {
        // The database may be written, but no file can be made beside it:
        // each commit makes its journal there.
        const std::string named = journalFolder == FolderOf(file) ? std::string() : " (" + journalFolder + ")";
        if (folder.st_uid == ::geteuid()) {
            why = "the folder that holds it" + named + " is marked read only, and each save makes a file there";
            ask = "allow it to be written again";
            repair = "once it may be written, start Tessaline again and accept the repair it offers";
        } else {
            const auto [whose, askFor] = OthersToWrite(folder, "in it");
            why = "the folder that holds it" + named + " is " + whose + ", and each save makes a file there";
            ask = askFor;
            repair = askToRepair(Writers(folder));
        }
    } else {
        // Writable now: it was not when the program opened it.
        why = "the database there could not be written when the program started";
        ask = "close the program and start it again";
        repair = "start Tessaline again and accept the repair it offers";
    }
    const std::string text = "this user (" + UserName(::geteuid()) + ") may only read the data in " + FolderOf(file) +
                             ": " + why + "; " + ask;
    // A repair needs a user who may write the file: until one makes it,
    // the data shows as the change cut short left it.
    if (QUVDatabaseNeedsRepair(database))
        return text + "; the database there also needs a repair (it was not closed correctly, or comes from an older "
                      "version of the program), which only a user who may write it can make: " +
               repair + "; until then the data shows as it stands and nothing can be saved";
    return text + "; " + until;
}

std::optional<std::string> MayNotRead(const std::string& file)
{
    struct stat st {};
    if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) == 0 || ::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    const std::string owner = UserName(st.st_uid), group = GroupCalled(st.st_gid);
    std::string whose, ask;
    if (st.st_uid == ::geteuid()) {
        whose = "marked so that no one may read it";
        ask = "allow it to be read again";
    } else if ((st.st_mode & S_IRGRP) != 0) {
        whose = owner + "'s and " + group + "'s to read";
        ask = "ask " + owner + " to make this user a member of " + group;
    } else {
        whose = owner + "'s alone to read";
        ask = "ask " + owner + " for the right to read it";
    }
    return "this user (" + UserName(::geteuid()) + ") may not read the data in " + FolderOf(file) +
           ": the database there is " + whose + "; " + ask;
}

std::optional<std::string> NothingCanBeSaved(const TQUVDatabase& database)
{
    if (std::optional<std::string> undo = OtherUserMustUndo(database))
        return undo;
    return MayOnlyRead(database);
}

std::optional<std::string> NothingCanBeSaved(const TQUVDatabase& database, const std::exception& error)
{
    if (QUVCommitNotUndone(error))
        return OtherUserMustUndo(database);
    if (QUVWriteRefusedReadOnly(error))
        return MayOnlyRead(database);
    return std::nullopt;
}

std::optional<std::string> OwnerWouldBeShutOut(const std::string& notDone, const std::string& databaseFile,
                                               const std::string& askTo)
{
    const std::string me = UserName(::geteuid());
    if (const std::optional<uid_t> owner = QUVOwnerShutOutByNewFile(databaseFile)) {
        const std::string name = UserName(*owner);
        return notDone + ": this cannot be done by " + me + ": the data in " + FolderOf(databaseFile) +
               " belongs to " + name + ", who could then no longer open it; ask " + name + " to " + askTo +
               ". Nothing was changed.";
    }
    // This user is not in the group the data is shared with: the new file
    // could not be the group's.
    if (const std::optional<gid_t> gid = QUVGroupShutOutByNewFile(databaseFile)) {
        const std::string group = GroupCalled(*gid);
        return notDone + ": this cannot be done by " + me + ": the data in " + FolderOf(databaseFile) +
               " is shared with the members of " + group + ", who could then no longer open it, and " + me +
               " is not one of them; ask the administrator to make " + me + " a member of " + group + ", then " +
               askTo + ". Nothing was changed.";
    }
    return std::nullopt;
}

std::optional<std::string> FolderShutToThisUser(const std::string& file)
{
    // The first folder on the way to the file that this user may not enter.
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    std::filesystem::path shut;
    bool found = false;
    for (auto part = folder.begin(); part != folder.end() && !found; ++part) {
        shut /= *part;
        found = ::faccessat(AT_FDCWD, shut.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES;
    }
    struct stat st {};
    if (!found || ::stat(shut.c_str(), &st) != 0)
        return std::nullopt;
    const std::string me = UserName(::geteuid()), owner = UserName(st.st_uid), group = GroupCalled(st.st_gid);
    std::string whose, ask;
    if (st.st_uid == ::geteuid()) {
        whose = "it is this user's own, but closed to this user";
        ask = "let this user open it again (chmod u+rwx " + shut.string() + ")";
    } else if ((st.st_mode & S_IXGRP) != 0) {
        whose = "it is " + owner + "'s and " + group + "'s to open";
        ask = "ask " + owner + " to make this user a member of " + group;
    } else {
        whose = "it is " + owner + "'s alone to open";
        ask = "ask " + owner + " to let this user open it";
    }
    return "this user (" + me + ") may not open the folder " + shut.string() + ": " + whose + "; " + ask;
}

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}
