// A byte copy of a closed database file, made the way a rebuild replaces
// one: the copy is written through the file seam into a new file beside
// the target (made exclusively, mode 0600), given the owner, group and
// permissions of the file it replaces (QUVTakeOwnerOf) or, where it is the
// user's own file, his rights alone (os::SavedFileMode), flushed, and
// renamed over the target only once complete (a link there replaced as a
// name, never followed). A stopped or failed copy removes the new file and
// leaves the target as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QUVFileHold.h"

class TQUVDatabase;
namespace os {
class TFile;
}

// Told the percentage copied so far (0 first, 100 last); false stops the copy.
using TQUVCopyProgress = std::function<bool(std::int32_t percentDone)>;

// Told of the new file beside the target, so that a caller can keep a
// record of it that outlives a process killed meanwhile.
struct TQUVCopyPartFile {
    // Its name, before it is made (again with another name when that one
    // was taken: the name told before is then another file's).
    std::function<void(const std::string& partName)> Naming;
    // It is made, with its owner's rights (0600), holding the mark alone
    // (else empty): where the file system makes a file without a name, it
    // takes that name only once this returned (a process that dies before
    // leaves no file), elsewhere it has it already. Raising here fails the
    // copy, the new file removed.
    std::function<void(const std::string& partName, const os::TFile& made)> Made;
    // Bytes the new file holds past the copy's end from before it is told
    // made until it is whole and about to take the target's name: what a
    // process that dies meanwhile leaves carries them at its end. Letters
    // and digits alone stand in its name too, in place of a random token
    // (where the file system makes no file without a name, a process that
    // dies before the mark is written leaves the file empty under it).
    std::string Mark;
    // It is whole and flushed, its mark about to go: the CRC-32 of its
    // bytes (QUVCopyCrcOf). Raising here fails the copy.
    std::function<void(std::uint32_t crc)> Whole;
};

// What the copy is to the users of the file it replaces.
enum class TQUVCopyTarget {
    // It takes that file's place (a database file restored): its owner,
    // group and permissions, as far as this process may give them.
    TakesItsPlace,
    // It is this user's own file (a backup, an export): os::SavedFileMode,
    // whatever was at the name; refused (os::ESaveRefused) before anything
    // is made where this user could not replace that (os::CheckMayReplace).
    UsersOwn,
};

// The CRC-32 of every byte of the file open at `handle`, as
// TQUVCopyPartFile::Whole tells it; none when it cannot be read.
std::optional<std::uint32_t> QUVCopyCrcOf(int handle);

// Copies `source` over `target`; false when `progress` stopped it. Raises
// rtl::EOSError (or the seam's error) when a file cannot be read or written.
// Without `partFile` callbacks the new file takes a name only once whole
// where the file system makes a file without one.
bool QUVCopyDatabaseFile(const std::string& source, const std::string& target, const TQUVCopyProgress& progress,
                         const TQUVCopyPartFile& partFile = {},
                         TQUVCopyTarget kind = TQUVCopyTarget::TakesItsPlace);

// Gives the new file open as `handle` (named `name`) what the file
// `replaced` has, so that it takes that file's place for every user: its
// owner where this process may give it (the superuser), its group where it
// may (a member of that group), and its permission bits. Nothing when
// `replaced` is not there; rtl::EOSError when the bits cannot be given.
void QUVTakeOwnerOf(int handle, const std::string& name, const std::string& replaced);

// The owner of `file` when a new file this process made in its place would
// shut that owner out: only the superuser may give a file away, so the new
// file would be this user's, with the group it can give and the file's
// permission bits, and through them the owner could no longer read or
// write what the owner may read and write now. nullopt when the file is
// this user's or the superuser's, when this user is the superuser, when the
// owner keeps that access through the group or the others, and when `file`
// is not there.
std::optional<uid_t> QUVOwnerShutOutByNewFile(const std::string& file);

// The group of `file` when a new file this process made in its place would
// shut that group's members out: the new file can take the group only
// where this process may give it (the superuser, a member of it) or where
// the folder gives it, and through the group the new file would have the
// members could no longer read or write what they may read and write now.
// nullopt when this user is the superuser, when the new file keeps the
// group, when the members keep that access through the others, and when
// `file` is not there.
std::optional<gid_t> QUVGroupShutOutByNewFile(const std::string& file);

// Whether `error` is a rebuild refused before anything was done because
// of either (QUVOwnerShutOutByNewFile, QUVGroupShutOutByNewFile).
bool QUVRefusedForOwner(const std::exception& error);

// Runs `work` while no connection commits to the file of `database` (which
// is closed; its file name, Password and CryptoAlgorithm are used), once a
// commit another connection left cut short is played back: the file then
// holds whole commits only, for a copy of it. Waits for the file's database
// lock as every wait for it does ("Database is locked" when it is not
// granted); raises the error of a commit that cannot be played back yet,
// and what the file's open raises.
void QUVUnderWholeCommits(const TQUVDatabase& database, const std::function<void()>& work);

// Whether a connection other than the database's own (another process, or
// another database data object of this one) has its file open, or another
// process holds it while it replaces it. The database open or closed; a file
// that cannot be opened has no other user (false).
bool QUVDatabaseOpenElsewhere(const TQUVDatabase& database);

// Whether `error` is an open of a database file refused because another
// connection has it open in a way that excludes this one.
bool QUVFileInUseElsewhere(const std::exception& error);

// Whether `error` is an open of a database file that another process held
// (TQUVDatabaseFileHold) while it replaced the file, for longer than the
// open waits.
bool QUVFileHeldElsewhere(const std::exception& error);

// Whether `error` is an open refused because the file does not begin as a
// database file of the engine's format.
bool QUVNotADatabaseFile(const std::exception& error);

// Inside the open database's transaction: takes the table's transaction
// lock now, waited for as a post waits for it (another connection's
// transaction that changes the table ends first), and keeps it until the
// transaction ends; what the transaction then reads of the table is what
// others committed. Raises 20225 "Table is locked" when the wait runs out.
void QUVLockTableForTransaction(TQUVDatabase& database, const std::string& tableName);

// Whether the open database's file was not closed correctly or is of the
// old format (a silent open leaves such a file as it is), or a commit of
// this process failed and left it so.
bool QUVDatabaseNeedsRepair(const TQUVDatabase& database);

// Whether `error` is the failure of the flush a commit makes once all its
// writes are made: the transaction is over and its changes stand as the
// system shows the file, but the disk may not have kept them.
bool QUVOnlyTheCommitFlushFailed(const std::exception& error);

// Finishes or undoes, in the open database, the long work (a table copy, a
// restructure) that a dead process or a failing disk left marked: a copy
// whose last step failed may take its table's name only then. Whether no
// work is left marked, live or not; raises nothing (false when it fails).
bool QUVSettleUnfinishedWork(TQUVDatabase& database) noexcept;

// Whether the open database's file names a format version newer than this
// engine's: it may hold what this engine cannot read, and opens all the same.
bool QUVDatabaseOfNewerFormat(const TQUVDatabase& database);

// The bytes a database file must have for its first ones to be judged by
// QUVDatabaseFileCutShort: its header blocks and the id before its pages.
inline constexpr std::size_t QUVDatabaseHeadBytes = 380;

// Whether a file of `size` bytes that begins with `head` (its first
// QUVDatabaseHeadBytes, or all of a shorter file) is a database file of the
// engine's format cut short: the start of its signature alone, or a
// signature at its start whose header blocks, or whose pages as its header
// counts them, the file ends before. A file that does not begin so is not
// judged (false).
bool QUVDatabaseFileCutShort(std::string_view head, std::int64_t size);

// Removes what the engine left beside the database file `file` once the file
// itself is gone: its journal and every journal set aside of it
// ("<file>-journal", "<file>-journal.set-aside-<n>"), by those names in the
// real folder of `file` (a name that is a link goes, not what it leads to).
// While a file of that name is there, its journals are its own: nothing goes.
// A name that will not go stays.
void QUVRemoveJournalsOfRemovedFile(const std::string& file);

// Moves `file` to the free name `aside` with the journals the engine keeps
// beside it (as QUVRemoveJournalsOfRemovedFile names them, each named after
// `aside` at its new place), so that the file reads there as it read before
// and no journal of it stays under the old name. The journals are linked at
// their new names first, then the file renamed, then the old names removed:
// a process killed on the way leaves the file with all its journals beside
// it, at one name or the other. A link at `file` moves alone (its journals
// are those of the file it leads to). 0 once moved, else the errno that
// stopped it, nothing moved (EEXIST: a new name is taken; a file system
// that makes no links refuses a file with journals).
int QUVMoveWithJournals(const std::string& file, const std::string& aside);
