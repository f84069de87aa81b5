/*
 * Turns failures of the machine into words for the user: what went wrong, what was left behind and
 * what to do about it. An exception is first reduced to a system error number, the number to a
 * kind of problem, and the kind to a reason and a remedy. The second half explains why a database
 * cannot be saved to, from its journal, its disk, its permissions and its owner. Most results are
 * parts of sentences that callers join, so their punctuation and lower case at the start matter.
 * An empty optional means that there is nothing of the kind to tell.
 */
#include "MachineErrors.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ForeignFiles.h"
#include "QUVDatabase.h"
#include "QUVDatabaseCopy.h"
#include "QUVExcept.h"
#include "RtlExcept.h"

namespace {

// The number after one of the engine's file-error markers in a message.
int ErrorNumberInText(const char* text) {
    // A marker counts only if a number and the engine's next words follow, so "ErrorCode: 28.
    // ErrorMessage: ..." gives 28, while the same marker in other text is passed over and the
    // search goes on behind it. The range of 1 to 4095 also drops the huge value strtol gives on
    // overflow.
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

} // namespace

// Falls back on the number when the user has no entry or the lookup fails, so the result always
// fits into a sentence: "the user with number 1001". The name found lies in `buffer` and is copied
// into the result before the buffer goes.
std::string UserName(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    return "the user with number " + std::to_string(user);
}

// Goes from the surest source to the weakest. An engine exception without a number of its own
// falls through to the search in its message; 0 means that no system error was found.
int SystemErrorOf(const std::exception& e) {
    if (const auto* told = dynamic_cast<const EMachineError*>(&e)) return told->SystemError;
    if (const auto* engine = dynamic_cast<const EQUVException*>(&e); engine && engine->OSError != 0)
        return engine->OSError;
    if (const auto* system = dynamic_cast<const rtl::EOSError*>(&e)) return system->ErrorCode;
    return ErrorNumberInText(e.what());
}

// Quotas and file size limits count as a full disk, since the write failed for lack of room there
// too. Any number not listed, such as ENOENT, gives None, so it is not put down to the disk or to
// rights.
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

// Gives a clause without capital or full stop, to be set into a longer message; it is empty for
// None.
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

// With `reading`, missing rights are told of the file, because the usual words speak of writing in
// the folder. A device failure also carries the system's own text, as in "failed (Input/output
// error)", since it can have several causes.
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

// Starts with the full stop that ends the caller's sentence, so what comes before must have none.
// `tryAgain` is a phrase such as "try again", used only when the disk was full and nothing was
// changed. After a change cut short the advice is always to start the program again, with space
// freed first if the disk was full.
std::string WhatWasLeft(const std::exception& e, const std::string& tryAgain, bool cutShort) {
    const bool full = MachineProblemOf(e) == TMachineProblem::DiskFull;
    if (cutShort)
        return std::string(". The database was left in the middle of the change: ") +
               (full ? "free some space, then start" : "start") + " the program again and accept the repair it offers.";
    if (full) return ". Nothing was changed; free some space and " + tryAgain + ".";
    return ". Nothing was changed.";
}

// `notDone` opens the sentence and is followed by a colon, so it must come without a full stop.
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
    // The stat and the rights are asked for the effective user, the one whose rights count when a
    // file is opened; plain access() would ask for the real user.
    const std::string journal = QUVJournalNotUndone(database);
    struct stat st {};
    // A journal this user may write, or of this user's own, that cannot be
    // played back is the machine's doing (a disk that fails, a medium that
    // takes no writes, a folder's rights).
    if (journal.empty() || ::stat(journal.c_str(), &st) != 0 || st.st_uid == ::geteuid() ||
        ::faccessat(AT_FDCWD, journal.c_str(), W_OK, AT_EACCESS) == 0)
        return std::nullopt;
    const std::string user = UserName(st.st_uid);
    // A journal this user may not even read cannot show what the change
    // overwrote: the data shows as the change left the file.
    const bool readable = ::faccessat(AT_FDCWD, journal.c_str(), R_OK, AT_EACCESS) == 0;
    return "another user's change to the data in " + FolderOf(database.DatabaseFileName()) +
           " was cut short, and only that user (" + user + ") may undo it: ask " + user +
           " to start Tessaline once; until then " +
           (readable ? "the data shows as it was before that change and nothing can be saved"
                     : "the data may show part of that change, and nothing can be saved");
}

std::optional<std::string> MayOnlyRead(const TQUVDatabase& database)
{
    // ReadOnly says how the database was opened. The tests below look at the file as it is now, to
    // find the reason.
    if (!database.Connected() || !database.ReadOnly)
        return std::nullopt;
    const std::string file = database.DatabaseFileName();
    std::string why, ask;
    struct statvfs disk {};
    struct stat st {};
    // Asked first: on a disk mounted read only the permissions of the file say nothing about why
    // writing fails, and changing them would not help.
    if (::statvfs(file.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        why = "the disk or share that holds it takes no changes from this computer";
        ask = "ask whoever looks after it to let this computer write there";
    } else if (::stat(file.c_str(), &st) != 0) {
        why = "the database there cannot be written with this user's rights";
        ask = "ask for the right to write it";
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        why = "the database there is marked read only";
        ask = st.st_uid == ::geteuid() ? std::string("allow it to be written again")
                                       : "ask its owner (" + UserName(st.st_uid) + ") to let it be written";
    } else if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) {
        // Writable now: it was not when the program opened it.
        why = "the database there could not be written when the program started";
        ask = "close the program and start it again";
    } else {
        // Someone may write the file, but not this user. With mode 0664 joining the group is the
        // remedy offered; with 0644 only the owner can help.
        const std::string owner = UserName(st.st_uid), group = GroupCalled(st.st_gid);
        const bool groupWrites = (st.st_mode & S_IWGRP) != 0;
        why = "the database there is " + owner + "'s" + (groupWrites ? " and " + group + "'s" : std::string()) +
              " to write";
        ask = groupWrites ? "ask " + owner + " to make this user a member of " + group
                          : "ask " + owner + " for the right to write it";
    }
    return "this user (" + UserName(::geteuid()) + ") may only read the data in " + FolderOf(file) + ": " + why +
           "; " + ask + "; until then the data shows as others save it and nothing can be saved";
}

std::optional<std::string> NothingCanBeSaved(const TQUVDatabase& database)
{
    // The journal comes first: while another user's change waits to be undone, advice about
    // permissions would miss the cause.
    if (std::optional<std::string> undo = OtherUserMustUndo(database))
        return undo;
    return MayOnlyRead(database);
}

// Here the error decides which reason is looked for, and the other is not tried in its place. None
// comes back for any other error, and also when the state of the files no longer bears the reason
// out.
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
    // None means that a new file in place of the old one would shut no owner out, and the step may
    // go on. Otherwise the step must stop before it writes, since the message says that nothing
    // was changed.
    const std::optional<uid_t> owner = QUVOwnerShutOutByNewFile(databaseFile);
    if (!owner)
        return std::nullopt;
    const std::string name = UserName(*owner);
    return notDone + ": this cannot be done by " + UserName(::geteuid()) + ": the data in " + FolderOf(databaseFile) +
           " belongs to " + name + ", who could then no longer open it; ask " + name + " to " + askTo +
           ". Nothing was changed.";
}

// For a clause from above that opens a message: "this user" becomes "This user". Only a to z are
// changed, by their codes and whatever the locale, so an empty text or one that starts with a
// digit, a quote or a UTF-8 letter beyond ASCII stays as it is.
std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}
