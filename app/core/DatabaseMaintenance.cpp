#include "DatabaseMaintenance.h"

#include "AppContext.h"
#include "CompaniesSql.h"
#include "DM1.h"
#include "CaseMapping.h"
#include "ForeignFiles.h"
#include "Program.h"
#include "QUVDatabaseCopy.h"
#include "QUVTable.h"
#include "UiText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

// The delivered tables: the schema upgrades leave these alone, so a backup
// of any version of the program holds them whole.
const std::vector<std::string> DeliveredTables{"Companies", "MasterDocs", "UserDocs", "SubCategories"};

// What the main database's tables say the backup's must be: the delivered
// tables with every column; of any other table both hold (but the scratch
// list of an opened export), the columns both hold.
std::vector<TTableShape> BackupShapes(TDMGeneral& dm, TQUVDatabase& backup)
{
    std::vector<TTableShape> shapes;
    for (const std::string& table : DeliveredTables)
        shapes.push_back(DeclaredShape(dm.DB, table));
    std::vector<std::string> tables;
    backup.GetTableNames(tables);
    for (const std::string& table : tables) {
        const auto same = [&](const std::string& name) { return rtl::AnsiSameText(name, table); };
        if (std::any_of(DeliveredTables.begin(), DeliveredTables.end(), same) || same("ImportDocs") ||
            !dm.DB.TableExists(table))
            continue;
        TTableShape shape = DeclaredShape(dm.DB, table);
        const TTableShape theirs = DeclaredShape(backup, table);
        std::erase_if(shape.Columns, [&](const TColumnShape& column) {
            return std::none_of(theirs.Columns.begin(), theirs.Columns.end(),
                                [&](const TColumnShape& c) { return rtl::AnsiSameText(c.Name, column.Name); });
        });
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Copies with the bytes counted on `count`.
TWorkResult CountedCopy(const QString& source, const QString& target, TProgressCount& count, const QString& what)
{
    const std::int64_t bytes = QFileInfo(source).size();
    count.Stage(what, bytes, TProgressUnit::Bytes);
    return ReplaceByCopy(source, target,
                         [&](std::int32_t percent) { return count.Report(bytes * percent / 100); });
}

void CheckBackup(TDMGeneral& dm, const QString& file, TProgressCount& count)
{
    const std::string name = Native(file);
    const QString refused = QStringLiteral("The file %1 is not a Tessaline backup").arg(file);
    if (!QFileInfo(file).isFile())
        throw EMaintenanceError(ui::ToAnsi(refused).value_or(name) + ": there is no such file.");
    TQUVDatabase& import = dm.DBImport;
    import.Close();
    const bool readOnly = import.ReadOnly;
    import.ReadOnly = true;
    struct TClosing {
        TQUVDatabase& Import;
        bool ReadOnly;
        ~TClosing()
        {
            Import.Close();
            Import.ReadOnly = ReadOnly;
        }
    } closing{import, readOnly};
    try {
        dm.OpenImportFile(name);
        CheckTableShapes(import, BackupShapes(dm, import), TShapeMatch::Same);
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
        throw EMaintenanceError(ui::ToAnsi(refused).value_or(name) + ": " + e.what());
    }
}

} // namespace

// ---- copies ----------------------------------------------------------------------------

TWorkResult ReplaceByCopy(const QString& sourcePath, const QString& targetPath, const TCopyProgress& progress)
{
    const std::string target = Native(targetPath);
    try {
        return QUVCopyDatabaseFile(Native(sourcePath), target, progress) ? TWorkResult::Done : TWorkResult::Cancelled;
    } catch (const rtl::Exception& e) {
        throw EMaintenanceError("Cannot copy the database to " + target + ": " + e.Message);
    }
}

QString ProposedBackupName(const QDate& day)
{
    return QStringLiteral("Tessaline Backup ") + day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".zxb");
}

// ---- backup and restore -------------------------------------------------------------

TWorkResult BackupDatabase(TDMGeneral& dm, const QString& target, TWorkProgress& progress)
{
    TProgressCount count(progress);
    TMainDatabaseClosed closed(dm);
    const TWorkResult result = CountedCopy(QString::fromStdString(MainDatabaseFile(dm)), target, count,
                                           QStringLiteral("Saving the backup %1...").arg(target));
    closed.Reopen();
    return result;
}

TWorkResult RestoreDatabase(TDMGeneral& dm, const QString& file, TWorkProgress& progress)
{
    TProgressCount count(progress);
    try {
        CheckBackup(dm, file, count);
    } catch (const EWorkCancelled&) {
        return TWorkResult::Cancelled;
    }
    TWorkResult result;
    {
        TMainDatabaseClosed closed(dm);
        result = CountedCopy(file, QString::fromStdString(MainDatabaseFile(dm)), count,
                             QStringLiteral("Restoring the database from %1...").arg(file));
        closed.Reopen();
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

void CompactMainDatabase(TDMGeneral& dm, std::string& repairErrors)
{
    TMainDatabaseClosed closed(dm);
    dm.DB.CompactDatabase();
    repairErrors.clear();
    dm.DB.RepairDatabase(repairErrors);
    closed.Reopen();
}

void RepairMainDatabase(TDMGeneral& dm, std::string& errorText)
{
    TMainDatabaseClosed closed(dm);
    errorText.clear();
    dm.DB.RepairDatabase(errorText);
    closed.Reopen();
}
