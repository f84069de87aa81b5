/*
 * Runs work in one transaction and turns machine failures into sentences for the user.
 * WriteInOneTransaction sends a failure of the work or of its commit down one path: roll back, ask
 * StoredButNotFlushed whether the data was stored after all, and otherwise let RaiseWorkFailure
 * choose the error to throw. AfterStoring covers the steps that follow a commit, where a failure
 * no longer means that the work was lost.
 */
#include "WorkTransaction.h"

#include "DM1.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "QUVDatabaseCopy.h"
#include "UiText.h"

namespace {

// Why the machine failed the work, in the user's terms: the database's folder named.
std::string Reason(TDMGeneral& dm, TMachineProblem problem)
{
    return MachineReason(problem, FolderOf(dm.DB.DatabaseFileName()));
}

} // namespace

void WriteInOneTransaction(TDMGeneral& dm, const TWorkTexts& texts, const std::function<bool()>& work)
{
    // Refused before anything is done where the start said that nothing can be saved.
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EMachineError(texts.NotDone + ": " + *why + ".", 0);
    dm.DB.StartTransaction();
    try {
        if (work())
            dm.DB.Commit(true);
        else
            dm.DB.Rollback();
    } catch (const std::exception& e) {
        // Comes first, so that no transaction is open while the message is made and shown.
        RollbackFailedWork(dm);
        const std::optional<std::string> stored = StoredButNotFlushed(dm, texts.Done, e);
        if (!stored)
            RaiseWorkFailure(dm, texts, e);
        dm.ShowError(ui::ToQString(*stored));
    }
}

void RollbackFailedWork(TDMGeneral& dm) noexcept
{
    try {
        // A failed commit may already have ended the transaction, leaving nothing to roll back.
        if (dm.DB.InTransaction())
            dm.DB.Rollback();
    } catch (...) {
    }
}

std::optional<std::string> StoredButNotFlushed(TDMGeneral& dm, const std::string& done, const std::exception& e)
{
    const TMachineProblem problem = MachineProblemOf(e);
    if (problem == TMachineProblem::None || !QUVOnlyTheCommitFlushFailed(e))
        return std::nullopt;
    return done + ", but " + Reason(dm, problem) + ": it may be lost if the computer stops. " +
           Capitalised(MachineRemedy(problem)) + ".";
}

void RaiseWorkFailure(TDMGeneral& dm, const TWorkTexts& texts, const std::exception& e)
{
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB, e))
        throw EMachineError(texts.NotDone + ": " + *why + ".", SystemErrorOf(e));
    const TMachineProblem problem = MachineProblemOf(e);
    // An EMachineError already carries a text for the user and would otherwise be wrapped in a
    // second one. Rethrowing the current exception keeps its real type, which `throw e` would cut
    // down to std::exception.
    if (problem == TMachineProblem::None || dynamic_cast<const EMachineError*>(&e))
        std::rethrow_exception(std::current_exception());
    const std::string reason = Reason(dm, problem);
    // Tested before the last throw, whose "Nothing was changed" would be untrue of a database left
    // half written.
    if (QUVDatabaseNeedsRepair(dm.DB))
        throw EMachineError(texts.InPart + ": " + reason + ", and the database was left needing a repair. " +
                                Capitalised(MachineRemedy(problem)) +
                                ", then close the program and start it again: it offers the repair.",
                            SystemErrorOf(e));
    throw EMachineError(texts.NotDone + ": " + reason + ". Nothing was changed; " + MachineRemedy(problem) + " and " +
                            texts.Again + ".",
                        SystemErrorOf(e));
}

void AfterStoring(TDMGeneral& dm, const TWorkTexts& texts, const std::string& what, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        const TMachineProblem problem = MachineProblemOf(e);
        // Not the machine's doing, so the caller gets the original exception.
        if (problem == TMachineProblem::None)
            throw;
        dm.ShowError(ui::ToQString(texts.Done + ", but " + what + " could not be read again: " + Reason(dm, problem) +
                                   ". " + Capitalised(MachineRemedy(problem)) + "."));
    }
}
