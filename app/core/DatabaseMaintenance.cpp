#include "DatabaseMaintenance.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "CompaniesSql.h"
#include "DM1.h"
#include "CaseMapping.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "OSSavedFile.h"
#include "Program.h"
#include "QUVDatabaseCopy.h"
#include "QUVQuery.h"
#include "QUVSQLErrors.h"
#include "QUVTable.h"
#include "ScratchFolders.h"
#include "StaffLifecycle.h"
#include "UiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string MainDatabaseFile(const TDMGeneral& dm)
{
    return dm.DB.DatabaseFileName();
}

// Raises the user's message when `e` is a failure of the machine: at the
// chosen file when `reading`, else where the work writes. Returns otherwise.
using TMachineStop = std::function<void(const std::exception& e, bool reading)>;

// Copies with the bytes counted on `count`; with `database`, the new file
// beside the target on record beside it (CopyOnRecord), the copy `kind`.
TWorkResult CountedCopy(const QString& source, const QString& target, TProgressCount& count, const QString& what,
                        const std::string& database = {}, TQUVCopyTarget kind = TQUVCopyTarget::TakesItsPlace)
{
    const std::int64_t bytes = QFileInfo(source).size();
    count.Stage(what, bytes, TProgressUnit::Bytes);
    const TCopyProgress counted = [&](std::int32_t percent) { return count.Report(bytes * percent / 100); };
    if (database.empty())
        return ReplaceByCopy(source, target, counted);
    return CopyOnRecord(database, Native(source), Native(target), counted, kind) ? TWorkResult::Done
                                                                          : TWorkResult::Cancelled;
}

// Why the main database could not be opened again, in the user's words
// where the machine stopped it; no full stop.
std::string ReopenProblem(const TDMGeneral& dm, const std::exception& e)
{
    std::string why = MachineReason(e, FolderOf(dm.DB.DatabaseFileName())).value_or(e.what());
    while (why.ends_with('.'))
        why.pop_back();
    return why;
}

// Opens the main database again after work on its file; `done` says what
// the work did, for the message when the database does not open.
void ReopenAfter(TDMGeneral& dm, TMainDatabaseClosed& closed, const std::string& done)
{
    try {
        closed.Reopen();
    } catch (const std::exception& e) {
        const bool full = MachineProblemOf(e) == TMachineProblem::DiskFull;
        throw EMaintenanceError(done + "the database could not be opened again: " + ReopenProblem(dm, e) +
                                (full ? ". Free some space and start the program again."
                                      : ". Start the program again."));
    }
}

// The room a restore of `file` takes beside the database at most: the
// checked copy, and the copy of it that takes the database's place.
std::string RestoreRoom(const QString& file)
{
    const double megabytes = std::max<double>(0.1, 2.0 * QFileInfo(file).size() / (1024.0 * 1024.0));
    return QString::number(megabytes, 'f', 1).toStdString() + " MB";
}

// An empty database file of its own while it lives, on which the program's
// schema is made to compare a backup with.
class TSchemaDatabase {
public:
    TSchemaDatabase(const std::string& file, const std::string& password)
    {
        database_.SetDatabaseName("RestoreSchema");
        database_.SetDatabaseFileName(file);
        database_.Password = password;
        database_.SilentMode = true;
        database_.CreateDatabase();
        database_.Open();
    }
    ~TSchemaDatabase() { database_.Close(); }
    TSchemaDatabase(const TSchemaDatabase&) = delete;
    TSchemaDatabase& operator=(const TSchemaDatabase&) = delete;
    TSchemaTarget Target() { return Statements(database_); }

    // Statements run on `database` through a query of their own.
    static TSchemaTarget Statements(TQUVDatabase& database)
    {
        return {database, [&database](const std::string& statement) {
                    TQUVQuery query;
                    query.SetDatabaseName(database.DatabaseName());
                    query.SQL().SetText(statement);
                    query.ExecSQL();
                }};
    }

private:
    TQUVDatabase database_;
};

// Checks the backup's copy `scratch` (not the chosen file, which is only
// read) as a start of the program would meet it once it took the main
// database's place: its delivered tables there, the schema upgrades run on
// it, then every table of the program's schema that every database holds,
// and every other one it holds, with each of the program's columns declared
// as the program declares it; every field of every row readable; a
// business in it. The chosen file's name is in every refusal.
void CheckBackup(TDMGeneral& dm, const QString& file, const QString& scratch, TProgressCount& count,
                 const TMachineStop& stopped)
{
    const std::string name = Native(file);
    const QString refused = QStringLiteral("The file %1 is not a Tessaline backup").arg(file);
    const auto refuse = [&](const std::string& why) {
        return EMaintenanceError(ui::ToAnsi(refused).value_or(name) + ": " + why);
    };
    try {
        CheckNotMainDatabase(dm, name);
        CheckFileReadable(name);
    } catch (const EForeignFileError& e) {
        throw refuse(e.Message);
    } catch (const std::exception& e) {
        stopped(e, true);
        throw refuse(e.what());
    }
    // The copy's own failures (a full disk) are no fault of the file.
    try {
        if (CountedCopy(file, scratch, count, QStringLiteral("Reading the backup file %1...").arg(file)) !=
            TWorkResult::Done)
            throw EWorkCancelled();
    } catch (const EWorkCancelled&) {
        throw;
    } catch (const std::exception& e) {
        stopped(e, false);
        throw EMaintenanceError("Cannot copy the file " + name + ": " + e.what());
    }
    TQUVDatabase& import = dm.DBImport;
    const TImportClosing closing(dm);
    try {
        dm.OpenImportFile(Native(scratch), TDMGeneral::TImportFile::PrivateCopy);
        TSchemaDatabase reference(Native(QFileInfo(scratch).dir().filePath(QStringLiteral("Schema.QUV"))),
                                  dm.DB.Password);
        const std::vector<TProgramTable> schema = MakeProgramSchema(reference.Target());
        for (const TProgramTable& table : schema)
            if (table.Always && table.Delivered && !import.TableExists(table.Shape.Name))
                throw EForeignFileError("it holds no table " + table.Shape.Name + ".");
        RunSchemaUpgrades(TSchemaDatabase::Statements(import));
        RemoveRowsOfNoMember(dm, import);
        std::vector<TTableShape> shapes;
        for (const TProgramTable& table : schema)
            if (table.Always || import.TableExists(table.Shape.Name))
                shapes.push_back(table.Shape);
        CheckTableShapes(import, shapes, TShapeMatch::Same);
        // Every field of every row of every table is read, BLOBs too: a
        // truncated or damaged copy fails here, before it could take the
        // database's place.
        std::vector<std::string> tables;
        import.GetTableNames(tables);
        count.Stage(QStringLiteral("Checking the backup file %1...").arg(file), CountRows(import, tables));
        for (const std::string& table : tables) {
            const std::int64_t before = count.Done();
            ReadWholeTable(import, table, count);
            // After the restore a business of the file becomes current.
            if (count.Done() == before && rtl::AnsiSameText(table, "Companies"))
                throw EForeignFileError("it holds no business.");
        }
    } catch (const EWorkCancelled&) {
        throw;
    } catch (const std::exception& e) {
        // The check works on a copy beside the database: a disk that fills
        // up under it says nothing of the backup.
        stopped(e, false);
        throw refuse(e.what());
    }
}

// The file a name leads to, through links; the name itself when it leads nowhere.
std::string RealFile(const std::string& file)
{
    char resolved[PATH_MAX];
    return ::realpath(file.c_str(), resolved) ? std::string(resolved) : file;
}

} // namespace

// ---- copies ----------------------------------------------------------------------------

TWorkResult ReplaceByCopy(const QString& sourcePath, const QString& targetPath, const TCopyProgress& progress)
{
    return QUVCopyDatabaseFile(Native(sourcePath), Native(targetPath), progress) ? TWorkResult::Done
                                                                                 : TWorkResult::Cancelled;
}

QString ProposedBackupName(const QDate& day)
{
    return QStringLiteral("Tessaline Backup ") + day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".zxb");
}

// ---- backup and restore -------------------------------------------------------------

TWorkResult BackupDatabase(TDMGeneral& dm, const QString& target, TWorkProgress& progress)
{
    const std::string name = ui::ToAnsi(target).value_or(Native(target));
    // The file holds another user's change cut short, which its journal
    // alone can undo: a copy of it would be a database left in the middle
    // of that change.
    if (const std::optional<std::string> undo = OtherUserMustUndo(dm.DB))
        throw EMaintenanceError("The backup " + name + " was not made: " + *undo + ".");
    // Told before the database closes: what is at the name is another
    // user's, and this user may not replace it there.
    try {
        os::CheckMayReplace(Native(target));
    } catch (const os::ESaveRefused& e) {
        throw EMaintenanceError("The backup " + name + " was not made: " + e.what() + ".");
    }
    TProgressCount count(progress);
    TMainDatabaseClosed closed(dm);
    TWorkResult result;
    try {
        // Another copy of the program on the data folder commits before the
        // copy or after it, never halfway through.
        QUVUnderWholeCommits(dm.DB, [&] {
            result = CountedCopy(QString::fromStdString(MainDatabaseFile(dm)), target, count,
                                 QStringLiteral("Saving the backup %1...").arg(target), MainDatabaseFile(dm),
                                 TQUVCopyTarget::UsersOwn);
        });
    } catch (const EWorkCancelled&) {
        throw;
    } catch (const os::ESaveRefused& e) {
        throw EMaintenanceError("The backup " + name + " was not made: " + e.what() + ".");
    } catch (const std::exception& e) {
        const std::optional<std::string> why = MachineReason(e, FolderOf(Native(target)));
        if (!why)
            throw EMaintenanceError("Cannot copy the database to " + name + ": " + e.what());
        std::string text = "The backup " + name + " was not made: " + *why + ".";
        if (MachineProblemOf(e) == TMachineProblem::DiskFull)
            text += " Free some space and make it again.";
        throw EMaintenanceError(text);
    }
    ReopenAfter(dm, closed,
                result == TWorkResult::Done
                    ? "The backup " + name + " was made, but "
                    : std::string("The backup was not made, and "));
    return result;
}

TWorkResult RestoreDatabase(TDMGeneral& dm, const QString& file, TWorkProgress& progress)
{
    TProgressCount count(progress);
    const std::string name = ui::ToAnsi(file).value_or(Native(file));
    const std::string folder = FolderOf(MainDatabaseFile(dm));
    // Told before anything is read, as the start told it: this user may
    // not write the database, or another user's change cut short waits for
    // that user.
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EMaintenanceError("The backup " + name + " was not restored: " + *why + ".");
    // A new file of this user's in place of the database could shut its
    // owner out: told before anything is read.
    if (const std::optional<std::string> shutOut =
            OwnerWouldBeShutOut("The backup " + name + " was not restored", RealFile(MainDatabaseFile(dm)),
                                "restore it"))
        throw EMaintenanceError(*shutOut);
    // Another copy would go on with the file replaced under it, its work
    // since lost at its next start: told before anything is read.
    if (QUVDatabaseOpenElsewhere(dm.DB))
        throw EMaintenanceError(OtherCopyUsing("The backup " + name + " was not restored", folder));
    // A failure of the machine, told as what it is: the backup may be sound.
    const TMachineStop stopped = [&](const std::exception& e, bool reading) {
        const std::optional<std::string> why = MachineReason(e, reading ? FolderOf(Native(file)) : folder, reading);
        if (!why)
            return;
        std::string text = "The backup " + name + " was not restored: " + *why;
        if (MachineProblemOf(e) == TMachineProblem::DiskFull && !reading)
            text += "; a restore needs about " + RestoreRoom(file) + " free there";
        text += WhatWasLeft(e, "restore it again");
        throw EMaintenanceError(text);
    };
    // A folder of its own beside the database, on record: the backup is
    // checked and upgraded in a copy there, and the file that takes the
    // database's place is built there; what a restore that died left goes
    // at the next start.
    std::optional<TScratchFolder> scratchFolder;
    try {
        scratchFolder.emplace(MainDatabaseFile(dm), QStringLiteral("Restore-"));
    } catch (const std::exception& e) {
        stopped(e, false);
        throw EMaintenanceError("Cannot make a scratch folder in " + folder + ": " + e.what());
    }
    const QString scratch = scratchFolder->FilePath(QStringLiteral("Backup.QUV"));
    try {
        CheckBackup(dm, file, scratch, count, stopped);
    } catch (const EWorkCancelled&) {
        return TWorkResult::Cancelled;
    }
    TWorkResult result;
    {
        TMainDatabaseClosed closed(dm);
        // A database kept elsewhere through a link is replaced where the
        // link leads, the link kept.
        const std::string target = RealFile(MainDatabaseFile(dm));
        // Held alone until the copy took its place: no other copy opens the
        // file it replaces meanwhile.
        std::optional<TQUVDatabaseFileHold> hold;
        try {
            hold.emplace(target);
        } catch (const std::exception& e) {
            stopped(e, false);
            throw EMaintenanceError("Cannot copy the database to " + target + ": " + e.what());
        }
        if (!hold->Held())
            throw EMaintenanceError(OtherCopyUsing("The backup " + name + " was not restored", folder));
        try {
            result = CountedCopy(scratch, QString::fromStdString(target), count,
                                 QStringLiteral("Restoring the database from %1...").arg(file), MainDatabaseFile(dm));
        } catch (const EWorkCancelled&) {
            throw;
        } catch (const std::exception& e) {
            stopped(e, false);
            throw EMaintenanceError("Cannot copy the database to " + MainDatabaseFile(dm) + ": " + e.what());
        }
        hold.reset();
        ReopenAfter(dm, closed,
                    result == TWorkResult::Done ? "The backup " + name + " was restored, but "
                                                : std::string("The backup was not restored, and "));
    }
    if (result == TWorkResult::Done) {
        // The restored file may not hold the business that was current.
        const std::optional<TCompany> company = SelectCurrentCompany(dm);
        if (!company)
            throw EMaintenanceError("The restored database holds no company.");
        MakeBusinessCurrent(dm, *company, false);
        if (dm.OnRestored)
            dm.OnRestored();
    }
    return result;
}

// ---- compaction and repair ---------------------------------------------------------

namespace {

// Runs `work` on the closed main database file, which it rebuilds and
// replaces: refused in the user's words (`notDone`) where nothing can be
// saved in it or where the new file would shut the file's owner out (the
// owner then asked `askTo`), and while another copy of the program has the
// file open, before the database closes and again as the closed file is
// held. The hold lasts until the work's last new file is in place: no other
// copy opens the file meanwhile (a start waits for it).
void RebuildAlone(TDMGeneral& dm, const std::string& notDone, const std::string& askTo,
                  const std::function<void()>& work)
{
    const std::string folder = FolderOf(MainDatabaseFile(dm));
    // As the start told it: this user may not write the database, or another
    // user's change cut short waits for that user (a new file would leave
    // that change's journal beside it for good).
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EMaintenanceError(notDone + ": " + *why + ".");
    if (const std::optional<std::string> shutOut = OwnerWouldBeShutOut(notDone, RealFile(MainDatabaseFile(dm)), askTo))
        throw EMaintenanceError(*shutOut);
    if (QUVDatabaseOpenElsewhere(dm.DB))
        throw EMaintenanceError(OtherCopyUsing(notDone, folder));
    TMainDatabaseClosed closed(dm);
    {
        // A database kept elsewhere through a link is held where the link
        // leads, as the work replaces it there.
        const TQUVDatabaseFileHold hold(RealFile(MainDatabaseFile(dm)));
        if (!hold.Held())
            throw EMaintenanceError(OtherCopyUsing(notDone, folder));
        try {
            work();
        } catch (const std::exception& e) {
            if (!QUVFileInUseElsewhere(e))
                throw;
            throw EMaintenanceError(OtherCopyUsing(notDone, folder));
        }
    }
    closed.Reopen();
}

} // namespace

std::string RepairLosses(const std::string& report)
{
    const std::string_view format = SQUVRepairCountersContinued;
    const std::string continued(format.substr(0, format.find("%s")));
    std::string losses;
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        std::string line = report.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.starts_with(continued))
            continue;
        if (!losses.empty())
            losses += "\r\n";
        losses += line;
    }
    return losses;
}

void CompactMainDatabase(TDMGeneral& dm, std::string& repairErrors)
{
    RebuildAlone(dm, "The database was not compacted", "compact it", [&] {
        dm.DB.CompactDatabase();
        std::string report;
        dm.DB.RepairDatabase(report);
        repairErrors = RepairLosses(report);
    });
}

void RepairMainDatabase(TDMGeneral& dm, std::string& errorText)
{
    RebuildAlone(dm, "The database was not repaired", "repair it", [&] {
        std::string report;
        dm.DB.RepairDatabase(report);
        errorText = RepairLosses(report);
    });
}
