#include "DatabaseMaintenance.h"

#include "AppContext.h"
#include "CompaniesSql.h"
#include "DM1.h"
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

// The columns of a table of the database of that name, in order.
std::vector<std::string> ColumnNames(const char* database, const std::string& name)
{
    TQUVTable table;
    table.SetDatabaseName(database);
    table.SetTableName(name);
    table.Open();
    std::vector<std::string> names;
    for (int i = 0; i < table.FieldCount(); ++i)
        names.push_back(table.Fields()[i].FieldName());
    return names;
}

std::string MainDatabaseFile(const TDMGeneral& dm)
{
    return dm.DB.DatabaseFileName();
}

} // namespace

// ---- copies ----------------------------------------------------------------------------

TCopyResult ReplaceByCopy(const QString& sourcePath, const QString& targetPath, const TCopyProgress& progress)
{
    const std::string target = Native(targetPath);
    try {
        return QUVCopyDatabaseFile(Native(sourcePath), target, progress) ? TCopyResult::Done : TCopyResult::Cancelled;
    } catch (const rtl::Exception& e) {
        throw EMaintenanceError("Cannot copy the database to " + target + ": " + e.Message);
    }
}

QString ProposedBackupName(const QDate& day)
{
    return QStringLiteral("Tessaline Backup ") + day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".zxb");
}

// ---- backup and restore -------------------------------------------------------------

TCopyResult BackupDatabase(TDMGeneral& dm, const QString& target, const TCopyProgress& progress)
{
    TMainDatabaseClosed closed(dm);
    const TCopyResult result =
        ReplaceByCopy(QString::fromStdString(MainDatabaseFile(dm)), target, progress);
    closed.Reopen();
    return result;
}

void CheckBackupFile(TDMGeneral& dm, const QString& file)
{
    const std::string name = Native(file);
    const QString refused = QStringLiteral("The file %1 is not a Tessaline backup").arg(file);
    if (!QFileInfo(file).isFile())
        throw EMaintenanceError(ui::ToAnsi(refused).value_or(name) + ": there is no such file.");
    TQUVDatabase& import = dm.DBImport;
    import.Close();
    const bool readOnly = import.ReadOnly;
    import.ReadOnly = true;
    std::string problem;
    try {
        dm.OpenImportFile(name);
        // The delivered tables, each with every column the program's own has:
        // the schema upgrades leave these alone, so a backup of any version
        // of the program holds them whole.
        for (const char* table : {"Companies", "MasterDocs", "UserDocs", "SubCategories"}) {
            if (!problem.empty())
                break;
            if (!import.TableExists(table)) {
                problem = std::string("it holds no table ") + table + ".";
                break;
            }
            const std::vector<std::string> theirs = ColumnNames("DBImport", table);
            for (const std::string& column : ColumnNames("DB", table))
                if (problem.empty() && std::find(theirs.begin(), theirs.end(), column) == theirs.end())
                    problem = std::string("its table ") + table + " has no column " + column + ".";
        }
        // Every field of every row of every table is read, BLOBs too: a
        // truncated or damaged copy fails here, before it could take the
        // database's place.
        if (problem.empty()) {
            std::vector<std::string> tables;
            import.GetTableNames(tables);
            for (const std::string& name : tables) {
                TQUVTable table;
                table.SetDatabaseName("DBImport");
                table.SetTableName(name);
                table.Open();
                std::size_t rows = 0;
                for (; !table.Eof(); table.Next()) {
                    for (int i = 0; i < table.FieldCount(); ++i)
                        (void)table.Fields()[i].AsString();
                    ++rows;
                }
                table.Close();
                // After the restore a business of the file becomes current.
                if (rows == 0 && name == "Companies")
                    problem = "it holds no business.";
            }
        }
    } catch (const std::exception& e) {
        problem = e.what();
    }
    import.Close();
    import.ReadOnly = readOnly;
    if (!problem.empty())
        throw EMaintenanceError(ui::ToAnsi(refused).value_or(name) + ": " + problem);
}

TCopyResult RestoreDatabase(TDMGeneral& dm, const QString& file, const TCopyProgress& progress)
{
    CheckBackupFile(dm, file);
    TCopyResult result;
    {
        TMainDatabaseClosed closed(dm);
        result = ReplaceByCopy(file, QString::fromStdString(MainDatabaseFile(dm)), progress);
        closed.Reopen();
    }
    if (result == TCopyResult::Done) {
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
