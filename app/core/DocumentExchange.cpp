#include "DocumentExchange.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DM1.h"
#include "DocumentsSql.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "OSSavedFile.h"
#include "QUVDatabaseCopy.h"
#include "TablesMade.h"
#include "QUVTable.h"
#include "ScratchFolders.h"
#include "UiText.h"
#include "WorkProgress.h"
#include "WorkTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <set>

namespace {

// A file that is not an export of documents.
class EExchangeFileError : public rtl::Exception {
public:
    using Exception::Exception;
};

constexpr std::size_t NameLength = 255;

constexpr const char* CategoryColumn =
    "CASE SubCategoriesCat WHEN 'REC' THEN 'Recruiting Staff' WHEN 'STS' THEN 'Starting Staff' WHEN 'INF' THEN "
    "'Staff Information' WHEN 'PER' THEN 'Staff Performance' WHEN 'MOT' THEN 'Motivational Tools' WHEN 'REP' THEN "
    "'Business Reports' WHEN 'FCH' THEN 'Flowcharts' END AS Category";

std::string LocalName(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// "(UserDocsID=:ID0 OR UserDocsID=:ID1 ...)" with the ids bound.
std::string IdCondition(const std::vector<std::int32_t>& ids, TSqlParams& params)
{
    std::string condition = "(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string name = "ID" + std::to_string(i);
        if (i > 0)
            condition += " OR ";
        condition += "UserDocsID=:" + name;
        params.push_back(TSqlParam::Integer(name, ids[i]));
    }
    return condition + ")";
}

// DBImport and the table on it closed when this goes.
class TImportFileOpen {
public:
    TImportFileOpen(TDMGeneral& dm, const QString& fileName) : dm_(dm)
    {
        dm_.tabImport.Close();
        dm_.DBImport.Close();
        dm_.DBImport.SetDatabaseFileName(LocalName(fileName));
    }
    ~TImportFileOpen()
    {
        dm_.tabImport.Close();
        dm_.DBImport.Close();
    }
    TImportFileOpen(const TImportFileOpen&) = delete;
    TImportFileOpen& operator=(const TImportFileOpen&) = delete;

private:
    TDMGeneral& dm_;
};

// What the import reads of the file's table.
const TTableShape ExportShape{"Export",
                              {{"UserDocsID", adtInteger},
                               {"UserDocsNumber", adtInteger},
                               {"UserDocsName", adtChar, 255},
                               {"UserDocsText", adtFormattedMemo}}};

// Every column an export may hold: the table is copied whole, so no other
// is taken. The business's number is not read, and may be missing.
const TTableShape ExportLayout = [] {
    TTableShape layout = ExportShape;
    layout.Columns.push_back({"UserDocsABN", adtChar, 14});
    return layout;
}();

// The error that refuses the file: its name and the problem found.
EExchangeFileError Refused(const QString& fileName, const std::exception& problem)
{
    const QString refused = QStringLiteral("The file %1 is not an export of Tessaline documents").arg(fileName);
    return EExchangeFileError(ui::ToAnsi(refused).value_or(LocalName(fileName)) + ": " + problem.what());
}

} // namespace

const std::vector<std::string>& ExchangeCategories()
{
    static const std::vector<std::string> categories{AllCategories,       "Recruiting Staff",   "Starting Staff",
                                                     "Staff Information", "Staff Performance",  "Motivational Tools",
                                                     "Business Reports"};
    return categories;
}

std::vector<TExchangeRow> ListExchangeDocuments(TDMGeneral& dm, bool fromImport, const std::string& category)
{
    // The table's name is the program's own; the business and the category are bound.
    const std::string table = fromImport ? "ImportDocs" : "UserDocs";
    std::string sql = std::string("SELECT UserDocsID, ") + CategoryColumn + ", SubCategoriesName, UserDocsName FROM " +
                      table + " LEFT JOIN MasterDocs ON " + table +
                      ".UserDocsNumber=MasterDocs.MasterDocsNumber LEFT JOIN SubCategories ON "
                      "MasterDocsSubCategoryID=SubCategoriesID ";
    TSqlParams params;
    std::vector<std::string> conditions;
    if (!fromImport) {
        conditions.push_back("UserDocsABN=:ABN");
        params.push_back(AbnParam(dm));
    }
    if (category != AllCategories) {
        conditions.push_back("Category=:Category");
        params.push_back(TSqlParam::Text("Category", category));
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? "WHERE " : " AND ") + conditions[i];
    sql += (conditions.empty() ? "" : " ") + std::string("ORDER BY Category");
    dm.ReopenQuery(dm.qryTemp2, sql, params);
    std::vector<TExchangeRow> rows;
    for (; !dm.qryTemp2.Eof(); dm.qryTemp2.Next())
        rows.push_back({dm.qryTemp2.FieldByName("UserDocsID").AsInteger(),
                        dm.qryTemp2.FieldByName("Category").AsString(),
                        dm.qryTemp2.FieldByName("SubCategoriesName").AsString(),
                        dm.qryTemp2.FieldByName("UserDocsName").AsString()});
    dm.qryTemp2.Close();
    return rows;
}

std::optional<std::string> ReadExchangeDocumentText(TDMGeneral& dm, bool fromImport, std::int32_t id)
{
    dm.ReopenQuery(dm.qryTemp,
                   fromImport ? "SELECT UserDocsText FROM ImportDocs WHERE UserDocsID=:ID"
                              : "SELECT UserDocsText FROM UserDocs WHERE UserDocsID=:ID",
                   {TSqlParam::Integer("ID", id)});
    std::optional<std::string> text;
    if (!dm.qryTemp.Eof())
        text = dm.qryTemp.FieldByName("UserDocsText").AsString();
    dm.qryTemp.Close();
    return text;
}

void ExportDocuments(TDMGeneral& dm, const std::vector<std::int32_t>& ids, const QString& fileName)
{
    if (ids.empty())
        return;
    const std::string target = LocalName(fileName);
    const std::string shown = ui::ToAnsi(fileName).value_or(target);
    // The list is written into the database first: told as the start told
    // why nothing can be saved there.
    const std::string notExported = "The documents were not exported to " + shown + ": ";
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EExchangeFileError(notExported + *why + ".");
    // The chosen file is replaced whole: never the database itself, nor
    // another user's file this user may not replace there.
    try {
        CheckNotMainDatabase(dm, target);
        os::CheckMayReplace(target);
    } catch (const EForeignFileError& e) {
        throw EExchangeFileError("Cannot write the file " + shown + ": " + e.Message);
    } catch (const os::ESaveRefused& e) {
        throw EExchangeFileError(notExported + e.what() + ".");
    }
    // The work writes beside the database until the export file is written.
    std::string folder = FolderOf(dm.DB.DatabaseFileName());
    try {
        // A folder of its own, on record: two exports at once never share a
        // scratch file, and what an export that died left goes at the next start.
        const TScratchFolder scratch(dm.DB.DatabaseFileName(), QStringLiteral("DBTemp-"));
        const QString tempFile = scratch.FilePath(QStringLiteral("DBTemp.QUV"));
        {
            const TImportFileOpen onFile(dm, tempFile);
            dm.DBImport.CreateDatabase();
        }
        dm.tabExport.Close();
        if (dm.DB.TableExists("Export"))
            dm.tabExport.EmptyTable();
        else
            CreateExportTable(dm);
        TSqlParams params{AbnParam(dm)};
        const std::string condition = IdCondition(ids, params);
        // The columns named: a UserDocs restored with a column of its own besides still copies.
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO Export (UserDocsID, UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) "
                       "SELECT UserDocsID, UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText FROM UserDocs "
                       "WHERE UserDocsABN=:ABN AND " +
                           condition,
                       params);
        dm.tabExport.CopyTable("Export", LocalName(tempFile), dm.DB.Password);
        // The chosen name shows the file only once it is whole: it is written
        // under a scratch name beside it, flushed, and renamed over it.
        folder = FolderOf(target);
        CopyOnRecord(dm.DB.DatabaseFileName(), LocalName(tempFile), target, {}, TQUVCopyTarget::UsersOwn);
    } catch (const os::ESaveRefused& e) {
        throw EExchangeFileError(notExported + e.what() + ".");
    } catch (const std::exception& e) {
        const std::optional<std::string> why = MachineReason(e, folder);
        if (!why)
            throw;
        std::string text = notExported + *why + ".";
        if (MachineProblemOf(e) == TMachineProblem::DiskFull)
            text += " Free some space and export them again.";
        throw EExchangeFileError(text);
    }
}

TWorkResult OpenExchangeFile(TDMGeneral& dm, const QString& fileName, TWorkProgress& progress)
{
    const std::string shown = ui::ToAnsi(fileName).value_or(LocalName(fileName));
    // As the start told it: this user may not write the database, or another
    // user's change cut short waits for that user.
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EExchangeFileError("The documents of the file " + shown + " were not read: " + *why + ".");
    // The list is copied into the main database's file while it is closed
    // here, which another copy of the program holding it open refuses; and
    // the list is one for every copy.
    const auto otherCopy = [&] {
        return EExchangeFileError(OtherCopyUsing("The documents of the file " + shown + " were not read",
                                                 FolderOf(dm.DB.DatabaseFileName())));
    };
    if (QUVDatabaseOpenElsewhere(dm.DB))
        throw otherCopy();
    const TImportFileOpen onFile(dm, fileName);
    TProgressCount count(progress);
    // The documents not read for a reason of the machine's, at a file in `folder`.
    const auto notRead = [&](const std::exception& e, const std::string& folder, bool reading) {
        const std::optional<std::string> why = MachineReason(e, folder, reading);
        if (!why)
            return std::optional<EExchangeFileError>();
        const std::string text = "The documents of the file " + shown + " were not read: " + *why +
                                 WhatWasLeft(e, "open the file again");
        return std::optional<EExchangeFileError>(EExchangeFileError(text));
    };
    std::int64_t rows = 0;
    try {
        dm.OpenImportFile(LocalName(fileName));
        CheckTableShapes(dm.DBImport, {ExportShape}, TShapeMatch::Fits);
        CheckOnlyLayoutColumns(dm.DBImport, ExportLayout);
        rows = CountRows(dm.DBImport, {ExportShape.Name});
        count.Stage(QStringLiteral("Checking the file %1...").arg(fileName), rows);
        // A document is ticked and imported by its id: each is one row's.
        std::set<std::int32_t> ids;
        ReadWholeTable(dm.DBImport, ExportShape.Name, count, [&](const TQUVTable& row) {
            const db::TField& id = row.FieldByName("UserDocsID");
            const std::string name = row.FieldByName("UserDocsName").AsString();
            if (id.IsNull())
                throw EForeignFileError("its document \"" + name + "\" has no UserDocsID.");
            if (!ids.insert(id.AsInteger()).second)
                throw EForeignFileError("its documents share the UserDocsID " + std::to_string(id.AsInteger()) +
                                        " (the second is \"" + name + "\").");
            CheckNamedDocument(dm, row, ExportShape.Name, "UserDocsText", "UserDocsName");
        });
    } catch (const EWorkCancelled&) {
        return TWorkResult::Cancelled;
    } catch (const std::exception& e) {
        if (auto machine = notRead(e, FolderOf(LocalName(fileName)), true))
            throw *machine;
        throw Refused(fileName, e);
    }
    const std::string folder = FolderOf(dm.DB.DatabaseFileName());
    // The list is a table made outside a transaction: on record before it is
    // made, it goes again when the copy fails or is cancelled (or, when even
    // that fails, at the next start).
    std::optional<TTablesMade> made;
    try {
        DropLeftoverTables(dm);
        made.emplace(dm, std::vector<std::string>{"ImportDocs"});
        DropTablesPresent(dm, {"ImportDocs"});
    } catch (const std::exception& e) {
        if (auto machine = notRead(e, folder, false))
            throw *machine;
        throw;
    }
    count.Stage(QStringLiteral("Reading the documents of %1...").arg(fileName), rows);
    // The engine's copy is told to stop; the cancel is seen once it returns.
    bool cancelled = false;
    struct TCopyReport {
        TQUVTable& Table;
        ~TCopyReport() { Table.OnCopyProgress = nullptr; }
    } report{dm.tabImport};
    dm.tabImport.SetTableName(ExportShape.Name);
    dm.tabImport.OnCopyProgress = [&](db::TComponent&, std::int32_t percent, bool& goOn) {
        if (!count.Report(rows * percent / 100)) {
            cancelled = true;
            goOn = false;
        }
    };
    TMainDatabaseClosed closed(dm);
    try {
        dm.tabImport.CopyTable("ImportDocs", dm.DB.DatabaseFileName(), dm.DB.Password);
    } catch (const std::exception& e) {
        // What a failed copy left is no list of documents; its cleanup
        // raises nothing, so that the user is told what ended the copy.
        try {
            closed.Reopen();
        } catch (...) {
        }
        made->Drop();
        if (QUVDatabaseOpenElsewhere(dm.DB))
            throw otherCopy();
        if (auto machine = notRead(e, folder, false))
            throw *machine;
        throw EExchangeFileError("Cannot read the documents of the file " + shown + ": " + e.what());
    }
    try {
        closed.Reopen();
    } catch (const std::exception& e) {
        made->Drop();
        if (auto machine = notRead(e, folder, false))
            throw *machine;
        throw EExchangeFileError("Cannot read the documents of the file " + shown + ": " + e.what());
    }
    if (cancelled) {
        made->Drop();
        return TWorkResult::Cancelled;
    }
    made->Keep();
    // The copy's own count may stop short of the whole; the copy is complete.
    count.Report(rows);
    return TWorkResult::Done;
}

std::string FreeDocumentName(const std::string& base, const std::function<bool(const std::string&)>& taken)
{
    std::string candidate = base;
    for (std::uint32_t n = 1; taken(candidate); ++n) {
        const std::string digits = std::to_string(n);
        candidate = base.substr(0, NameLength - digits.size()) + digits;
    }
    return candidate;
}

std::vector<std::string> ImportDocuments(TDMGeneral& dm, const std::vector<std::int32_t>& ids)
{
    if (ids.empty())
        return {};
    TSqlParams params;
    const std::string condition = IdCondition(ids, params);
    struct TRow {
        std::int32_t Id;
        std::string Name;
    };
    std::vector<TRow> rows;
    dm.ReopenQuery(dm.qryTemp3, "SELECT UserDocsID, UserDocsName FROM ImportDocs WHERE " + condition, params);
    for (; !dm.qryTemp3.Eof(); dm.qryTemp3.Next())
        rows.push_back({dm.qryTemp3.FieldByName("UserDocsID").AsInteger(),
                        dm.qryTemp3.FieldByName("UserDocsName").AsString()});
    dm.qryTemp3.Close();

    const TWorkTexts texts{"The documents were not imported", "The documents were imported",
                           "The documents may not have been imported in full", "import them again"};
    std::vector<std::string> names;
    // The new names and the documents go in together, or nothing does.
    WriteInOneTransaction(dm, texts, [&] {
        // The names are free when they are given: a copy of the program that
        // stores documents at the same time waits for this commit.
        QUVLockTableForTransaction(dm.DB, "UserDocs");
        names.clear();
        // Names of every business count as taken, and so do those this batch gives.
        std::set<std::string> batch;
        const auto taken = [&](const std::string& name) {
            if (batch.count(name))
                return true;
            dm.ReopenQuery(dm.qryTemp, "SELECT UserDocsName FROM UserDocs WHERE UserDocsName=:Name",
                           {TSqlParam::Text("Name", name)});
            const bool found = !dm.qryTemp.Eof();
            dm.qryTemp.Close();
            return found;
        };
        for (const TRow& row : rows) {
            const std::string name = FreeDocumentName(row.Name, taken);
            if (name != row.Name)
                dm.ExecSQLText(dm.qryTemp, "UPDATE ImportDocs SET UserDocsName=:Name WHERE UserDocsID=:ID",
                               {TSqlParam::Text("Name", name), TSqlParam::Integer("ID", row.Id)});
            batch.insert(name);
            names.push_back(name);
        }
        TSqlParams insert = params;
        insert.push_back(AbnParam(dm));
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO UserDocs (UserDocsABN,UserDocsNumber,UserDocsName,UserDocsText) SELECT :ABN, "
                       "UserDocsNumber, UserDocsName, UserDocsText FROM ImportDocs WHERE " +
                           condition,
                       insert);
        return true;
    });
    AfterStoring(dm, texts, "the list of documents", [&] {
        dm.qryUserDocs.Close();
        OpenCompanyDocumentList(dm);
    });
    return names;
}
