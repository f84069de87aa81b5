// Failures of the machine rather than of a file's contents: a disk that is
// full, a file or folder the user may not read or write, a device that failed.
// Work that meets one says so in the user's terms; a file refused for one of
// these is not damaged and may be tried again.
#pragma once

#include <sys/types.h>

#include <exception>
#include <optional>
#include <string>

#include "RtlExcept.h"

enum class TMachineProblem {
    None,          // not the machine's: the contents, the program, the user
    DiskFull,      // ENOSPC, EDQUOT, EFBIG
    NoRights,      // EACCES, EPERM, EROFS
    DeviceFailed,  // EIO and the like
};

// The system error number behind `e`: an engine error's OSError, a system
// error's code, or the one the engine's file messages carry ("ErrorCode:28.")
// once wrapped into another error's text; 0 when there is none.
int SystemErrorOf(const std::exception& e);

TMachineProblem MachineProblemOf(int systemError);
TMachineProblem MachineProblemOf(const std::exception& e);

// "the disk that holds <folder> is full"
std::string DiskFullReason(const std::string& folder);

// Why work on the files of `folder` failed, for a problem of the machine:
// DiskFullReason, "the disk that holds <folder> failed", or "the program
// may not write in <folder>".
std::string MachineReason(TMachineProblem problem, const std::string& folder);
// What the user does about it: "free some space", "check the disk", "ask
// for the right to write there".
std::string MachineRemedy(TMachineProblem problem);

// Work that failed for a reason of the machine, told in the user's terms
// (what was not done, why, and what to do) in place of the engine's or the
// system's error, whose number it keeps.
class EMachineError : public rtl::Exception {
public:
    EMachineError(const std::string& message, int systemError) : Exception(message), SystemError(systemError) {}
    int SystemError;
};

// Why work stopped, in the user's words (no full stop), when the machine
// stopped it at a file in `folder`: "the disk that holds <folder> is full",
// "the program may not write in <folder>" (reading: "the file cannot be
// read with this user's rights"), "the disk that holds <folder> failed
// (<the system's text>)"; nothing when `e` is no failure of the machine.
std::optional<std::string> MachineReason(const std::exception& e, const std::string& folder, bool reading = false);

// What ends the message of work the machine stopped: ". Nothing was
// changed." or, when the disk is full, ". Nothing was changed; free some
// space and <tryAgain>." ("install it again"); but when the failure cut a
// commit short (`cutShort`) and left the database in the middle of the
// change, that the program's next start offers to repair it.
std::string WhatWasLeft(const std::exception& e, const std::string& tryAgain, bool cutShort = false);

// `text` with a first letter a to z in upper case, to begin a sentence.
std::string Capitalised(std::string text);

// A user's name, or "the user with number <n>" where the system names none.
std::string UserName(uid_t user);

class TQUVDatabase;

// Why nothing can be saved in the open database, when a change another user
// made to it was cut short and only that user may undo it (the change's
// journal is that user's to write): who must start the program, in the
// user's words (no full stop): "another user's change to the data in
// <folder> was cut short, and only that user (<name>) may undo it: ask
// <name> to start Tessaline once; ...", saying what the data shows until
// then (as it was before the change, or, where this user may not even read
// the journal, perhaps part of it). Nothing when no such change waits.
std::optional<std::string> OtherUserMustUndo(const TQUVDatabase& database);

// Why nothing can be saved in the open database, when this user may only
// read it (the engine opened it read only: the file is another user's and
// group's to write, it is marked read only, or the disk or share that holds
// it takes no changes from here): why, and whom to ask, in the user's words
// (no full stop): "this user (<name>) may only read the data in <folder>:
// the database there is <owner>'s and the group <group>'s to write; ask
// <owner> to ...; until then the data shows as others save it and nothing
// can be saved". Nothing when the database may be written.
std::optional<std::string> MayOnlyRead(const TQUVDatabase& database);

// Why nothing can be saved in the open database, as its start told it:
// OtherUserMustUndo, else MayOnlyRead; nothing when a save can be tried.
std::optional<std::string> NothingCanBeSaved(const TQUVDatabase& database);
// The same, when `error` is a write refused for that reason (a change cut
// short that this user may not undo, a write to a database open read only);
// nothing for any other error.
std::optional<std::string> NothingCanBeSaved(const TQUVDatabase& database, const std::exception& error);

// Work that puts a new database file in place of `databaseFile` (a
// restore, compaction, repair), refused before anything is done where the
// new file could not keep the file's owner (only the superuser may give a
// file away) and that owner could then no longer open it: "<notDone>: this
// cannot be done by <this user>: the data in <folder> belongs to <owner>,
// who could then no longer open it; ask <owner> to <askTo>. Nothing was
// changed." Nothing when the owner keeps the data.
std::optional<std::string> OwnerWouldBeShutOut(const std::string& notDone, const std::string& databaseFile,
                                               const std::string& askTo);

// Work on the data in `folder` refused because another copy of the program
// (a second window of it, or another computer sharing the folder) has the
// database open: "<notDone>: another copy of Tessaline is using the data in
// <folder> ... Close the other copy, then try again. Nothing was changed."
std::string OtherCopyUsing(const std::string& notDone, const std::string& folder);
