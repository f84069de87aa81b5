// The one commit of a routine that writes to the main database (a record
// sheet saved, a wizard's new member, an import, a company document), and
// what the user is told when the machine fails it: what was not done, why,
// and what to do, in place of the engine's or the system's error.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

class TDMGeneral;

// The routine's work in the user's terms.
struct TWorkTexts {
    // What was not done: "The staff member Ann Lee was not saved".
    std::string NotDone;
    // What was done: "The staff member Ann Lee was saved".
    std::string Done;
    // What may have been done in part, where a commit was cut short inside
    // the file: "The staff member Ann Lee may not have been saved in full".
    std::string InPart;
    // What the user does once the machine is put right: "try again".
    std::string Again = "try again";
};

// Runs `work` in one transaction of the main database and commits it with a
// flush when it returns true, or rolls it back when it returns false. Where
// nothing can be saved in the database (NothingCanBeSaved) it is refused
// before anything is done: EMachineError "<NotDone>: <why>.".
// Whatever fails, the transaction is over when this returns or raises, and
// a failure is passed on as RaiseWorkFailure does. A commit whose writes
// were all made and whose flush failed has stored the work: the user is
// told "<Done>, but <reason>: it may be lost if the computer stops. <Remedy>."
// and this returns.
void WriteInOneTransaction(TDMGeneral& dm, const TWorkTexts& texts, const std::function<bool()>& work);

// Ends the main database's transaction after the work in it failed: rolled
// back, the failure of the rollback itself swallowed (the engine ends the
// transaction whatever the rollback meets), so that the error that ended
// the work is the one the user is told.
void RollbackFailedWork(TDMGeneral& dm) noexcept;

// Whether `e` is the failure of a commit's flush alone, made once all its
// writes were: the work stands. Then what the user is told, "<done>, but
// <reason>: it may be lost if the computer stops. <Remedy>."; else nothing.
std::optional<std::string> StoredButNotFlushed(TDMGeneral& dm, const std::string& done, const std::exception& e);

// Passes on the failure `e` of the work, before or in its commit: for a
// write refused where nothing can be saved, EMachineError "<NotDone>:
// <why>." (NothingCanBeSaved); for a failure of the machine (a full disk, a
// failed device, no right to write) EMachineError "<NotDone>: <reason>.
// Nothing was changed; <remedy> and <Again>.", or, where a commit cut short
// inside the file left the database needing the repair its next open
// offers, "<InPart>: <reason>, and the database was left needing a repair.
// <Remedy>, then close the program and start it again: it offers the
// repair."; anything else as it is.
// Call it from the handler that caught `e`.
[[noreturn]] void RaiseWorkFailure(TDMGeneral& dm, const TWorkTexts& texts, const std::exception& e);

// Runs a step that follows the stored work (`what`, say "the list of
// documents", read again). A failure of the machine there is told as
// "<Done>, but <what> could not be read again: <reason>. <Remedy>." and
// this returns; anything else passes on.
void AfterStoring(TDMGeneral& dm, const TWorkTexts& texts, const std::string& what, const std::function<void()>& step);
