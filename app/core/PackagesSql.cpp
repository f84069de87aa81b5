#include "PackagesSql.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DM1.h"
#include "ForeignFiles.h"
#include "MachineErrors.h"
#include "QUVDatabaseCopy.h"
#include "TablesMade.h"
#include "UiText.h"
#include "WorkTransaction.h"
#include "QUVTable.h"
#include "WorkProgress.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

bool HasPackage(TDMGeneral& dm, TPackageKind kind)
{
    if (!dm.DB.TableExists("Industries"))
        return false;
    const TSqlParams abn{AbnParam(dm)};
    if (kind == TPackageKind::Industry)
        dm.ReopenQuery(dm.qryTemp3, "SELECT IndustryABN FROM Industries WHERE IndustryABN=:ABN AND IndustryType=0", abn);
    else
        dm.ReopenQuery(dm.qryTemp3, "SELECT IndustryABN FROM Industries WHERE IndustryABN=:ABN", abn);
    const bool found = !dm.qryTemp3.Eof();
    dm.qryTemp3.Close();
    return found;
}

namespace {

// The tables a package's installation reads, as the program keeps their columns.
const TTableShape IndustryShape{"Industry",
                                {{"IndustryName", adtString, 30},
                                 {"IndustryVersion", adtString, 20},
                                 {"IndustryLogo", adtGraphic},
                                 {"IndustryType", adtString, 1}}};
const TTableShape LibrariesShape{"Libraries",
                                 {{"LibSubCategoryID", adtInteger},
                                  {"LibSubCategoriID2", adtInteger},
                                  {"LibDocNumber", adtInteger},
                                  {"LibDocLibName", adtString, 255},
                                  {"LibDocName", adtString, 255},
                                  {"LibDocText", adtFormattedMemo}}};
const TTableShape LinksShape{"Links", {{"LinkDescription", adtString, 50}, {"LinkURL", adtString, 150}}};
const TTableShape MasterDocsShape{"MasterDocs",
                                  {{"MasterDocsSubCategoryID", adtInteger},
                                   {"MasterDocsSubCategoryID2", adtInteger},
                                   {"MasterDocsNumber", adtInteger},
                                   {"MasterDocsType", adtChar, 1},
                                   {"MasterDocsName", adtChar, 255},
                                   {"MasterDocsText", adtFormattedMemo},
                                   {"MasterDocsSavePDF", adtLogical}}};
const TTableShape InfoDocsShape{"InfoDocs",
                                {{"InfoDocsNumber", adtInteger},
                                 {"InfoDocsType", adtChar, 1},
                                 {"InfoDocsName", adtChar, 255},
                                 {"InfoDocsText", adtFormattedMemo}}};

// The tables of the package whose rows carry a document text, each named by
// another column: every text must read as a document.
struct TDocumentColumns {
    std::string_view Table;
    const char* Text;
    const char* Name;
};
constexpr TDocumentColumns PackageDocuments[] = {{"MasterDocs", "MasterDocsText", "MasterDocsName"},
                                                 {"InfoDocs", "InfoDocsText", "InfoDocsName"},
                                                 {"Libraries", "LibDocText", "LibDocName"}};

std::string Refusal(const std::string& file, const std::exception& why)
{
    return "The file " + file + " is not a Tessaline package: " + why.what();
}

// The document tables open again after a failed installation; a failure
// here is not what the user is told.
void ReopenDocumentTables(TDMGeneral& dm) noexcept
{
    try {
        dm.OpenDocumentTables();
    } catch (...) {
    }
}

// The package was not installed for a reason of the machine's (`why`, in
// the user's words) or another failure (`why` its text); `cutShort`: the
// failure cut the installation's commit short.
std::string NotInstalled(const std::string& file, const std::string& why, const std::exception& e,
                         bool cutShort = false)
{
    const std::string text = "The package " + file + " was not installed: " + why;
    return MachineProblemOf(e) == TMachineProblem::None ? text : text + WhatWasLeft(e, "install it again", cutShort);
}

// The package's Industry row (its first): what the package is, and its
// values for the new Industries row.
TSqlParams ReadHeader(TDMGeneral& dm, TPackageInfo& info)
{
    TQUVTable industry;
    industry.SetDatabaseName(dm.DBImport.DatabaseName());
    industry.SetTableName(IndustryShape.Name);
    industry.Open();
    if (industry.Eof())
        throw EForeignFileError("it names no package.");
    TSqlParams header;
    for (const TColumnShape& column : IndustryShape.Columns)
        header.push_back({column.Name, ParamType(column), industry.FieldByName(column.Name).AsVariant()});
    const auto text = [&](const char* name) {
        const db::TField& field = industry.FieldByName(name);
        return field.IsNull() ? std::string() : field.AsString();
    };
    info.Name = text("IndustryName");
    info.Version = text("IndustryVersion");
    info.Library = text("IndustryType") == "1";
    return header;
}

// The package installed for the business under that name, with its version.
struct TInstalled {
    std::int32_t PackID;
    bool SameVersion;
};

std::optional<TInstalled> FindInstalled(TDMGeneral& dm, const TPackageInfo& info)
{
    std::optional<TInstalled> found;
    if (!dm.DB.TableExists("Industries"))
        return found;
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT IndustryID, IndustryVersion FROM Industries WHERE IndustryABN=:ABN AND IndustryName=:Name",
                   {AbnParam(dm), TSqlParam::Text("Name", info.Name)});
    for (; !dm.qryTemp.Eof(); dm.qryTemp.Next()) {
        found = TInstalled{dm.qryTemp.FieldByName("IndustryID").AsInteger(),
                           dm.qryTemp.FieldByName("IndustryVersion").AsString() == info.Version};
        if (found->SameVersion)
            break;
    }
    dm.qryTemp.Close();
    return found;
}

// The rows of the package for the business, under the package number of
// `keys` (the ABN, then PackID): the old ones of a re-installation go first.
void InsertPackageRows(TDMGeneral& dm, const TPackageInfo& info, bool reinstall, const TSqlParams& keys,
                       TProgressCount& count)
{
    if (!info.Library) {
        if (reinstall)
            dm.ExecSQLText(dm.qryTemp, "DELETE FROM Links WHERE LinkPackID=:PackID AND LinkABN=:ABN", keys);
        CopyRows(dm, LinksShape,
                 "INSERT INTO Links (LinkABN, LinkPackID, LinkDescription, LinkURL) VALUES (:ABN, :PackID, "
                 ":LinkDescription, :LinkURL)",
                 keys, count);
        if (reinstall)
            dm.ExecSQLText(dm.qryTemp,
                           "DELETE FROM IndustryMasterDocs WHERE IndMasterDocsPackID=:PackID AND "
                           "IndMasterDocsABN=:ABN",
                           keys);
        CopyRows(dm, MasterDocsShape,
                 "INSERT INTO IndustryMasterDocs (IndMasterDocsABN, IndMasterDocsPackID, "
                 "IndMasterDocsSubCategoryID, IndMasterDocsSubCategoryID2, IndMasterDocsNumber, "
                 "IndMasterDocsType, IndMasterDocsName, IndMasterDocsText, IndMasterDocsSavePDF) VALUES (:ABN, "
                 ":PackID, :MasterDocsSubCategoryID, :MasterDocsSubCategoryID2, :MasterDocsNumber, "
                 ":MasterDocsType, :MasterDocsName, :MasterDocsText, :MasterDocsSavePDF)",
                 keys, count);
        if (reinstall)
            dm.ExecSQLText(dm.qryTemp,
                           "DELETE FROM IndustryInfoDocs WHERE IndInfoDocsPackID=:PackID AND IndInfoDocsABN=:ABN",
                           keys);
        CopyRows(dm, InfoDocsShape,
                 "INSERT INTO IndustryInfoDocs (IndInfoDocsABN, IndInfoDocsPackID, IndInfoDocsNumber, "
                 "IndInfoDocsType, IndInfoDocsName, IndInfoDocsText) VALUES (:ABN, :PackID, :InfoDocsNumber, "
                 ":InfoDocsType, :InfoDocsName, :InfoDocsText)",
                 keys, count);
    }
    if (reinstall)
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM Libraries WHERE LibPackID=:PackID AND LibABN=:ABN", keys);
    CopyRows(dm, LibrariesShape,
             "INSERT INTO Libraries (LibABN, LibPackID, LibSubCategoryID, LibSubCategoriID2, LibDocNumber, "
             "LibDocLibName, LibDocName, LibDocText) VALUES (:ABN, :PackID, :LibSubCategoryID, "
             ":LibSubCategoriID2, :LibDocNumber, :LibDocLibName, :LibDocName, :LibDocText)",
             keys, count);
}

// Another copy of the program installed the package while this one read it.
struct TInstalledMeanwhile {};

// The package's rows for the business, inside the installation's
// transaction: its Industries row (new, or the version of the one
// installed), then the rows of its tables. Which of the two is decided
// here, under the transaction's lock of Industries: a copy of the program
// that installs at the same time waits for this one's commit, then finds
// the package installed (TInstalledMeanwhile).
void InstallRows(TDMGeneral& dm, const TPackageInfo& info, const TSqlParams& header, TProgressCount& count)
{
    QUVLockTableForTransaction(dm.DB, "Industries");
    const std::optional<TInstalled> installed = FindInstalled(dm, info);
    if (installed && installed->SameVersion)
        throw TInstalledMeanwhile();
    TSqlParams keys{TSqlParam::Text("ABN", dm.Context().BusinessABN)};
    if (installed) {
        keys.push_back(TSqlParam::Integer("PackID", installed->PackID));
        dm.ExecSQLText(dm.qryTemp,
                       "UPDATE Industries SET IndustryVersion=:IndustryVersion WHERE IndustryID=:PackID AND "
                       "IndustryABN=:ABN",
                       {TSqlParam::Text("IndustryVersion", info.Version), keys[0], keys[1]});
    } else {
        TSqlParams row = header;
        row.push_back(keys[0]);
        dm.ExecSQLText(dm.qryTemp,
                       "INSERT INTO Industries (IndustryABN, IndustryName, IndustryVersion, IndustryLogo, "
                       "IndustryType) VALUES (:ABN, :IndustryName, :IndustryVersion, :IndustryLogo, :IndustryType)",
                       row);
        dm.ReopenQuery(dm.qryTemp, "SELECT MAX(IndustryID) AS PackID FROM Industries");
        keys.push_back(TSqlParam::Integer("PackID", dm.qryTemp.FieldByName("PackID").AsInteger()));
        dm.qryTemp.Close();
    }
    count.Add();
    InsertPackageRows(dm, info, installed.has_value(), keys, count);
}

} // namespace

TPackageInstall InstallPackage(TDMGeneral& dm, const std::string& file, TPackageInfo& info, TWorkProgress& progress)
{
    // Refused before the file is read, in the words the start used: this user
    // may not write the database, or another user's change cut short waits
    // for that user.
    if (const std::optional<std::string> why = NothingCanBeSaved(dm.DB))
        throw EPackageError("The package " + file + " was not installed: " + *why + ".");
    const TImportClosing closing(dm);
    TProgressCount count(progress);
    // The file first, whole: nothing is written before it is known to be sound.
    std::vector<TTableShape> tables{IndustryShape};
    std::vector<std::string> names;
    TSqlParams header;
    std::optional<TInstalled> installed;
    std::int64_t rows = 0;
    try {
        dm.OpenImportFile(file);
        CheckTableShapes(dm.DBImport, tables, TShapeMatch::Fits);
        header = ReadHeader(dm, info);
        if (!info.Library)
            tables.insert(tables.end(), {LinksShape, MasterDocsShape, InfoDocsShape});
        tables.push_back(LibrariesShape);
        CheckTableShapes(dm.DBImport, tables, TShapeMatch::Fits);
        installed = FindInstalled(dm, info);
        if (installed && installed->SameVersion)
            return TPackageInstall::AlreadyInstalled;
        for (const TTableShape& table : tables)
            names.push_back(table.Name);
        rows = CountRows(dm.DBImport, names);
        count.Stage(QStringLiteral("Checking the package..."), rows);
        for (const std::string& table : names) {
            const auto documents = std::ranges::find(PackageDocuments, table, &TDocumentColumns::Table);
            if (documents == std::end(PackageDocuments))
                ReadWholeTable(dm.DBImport, table, count);
            else
                ReadWholeTable(dm.DBImport, table, count, [&](const TQUVTable& row) {
                    CheckNamedDocument(dm, row, table, documents->Text, documents->Name);
                });
        }
    } catch (const EWorkCancelled&) {
        return TPackageInstall::Cancelled;
    } catch (const std::exception& e) {
        // A file the machine would not let the program read is no fault of the file.
        if (const std::optional<std::string> why = MachineReason(e, FolderOf(file), true))
            throw EPackageError(NotInstalled(file, *why, e));
        throw EPackageError(Refusal(file, e));
    }

    try {
        // Tables are made outside a transaction: those made here are on
        // record before the first is made, and go again when the
        // installation fails or is cancelled (or, when even that fails, at
        // the next start).
        CommitMakingTables(dm, MissingPackageTables(dm), [&] { CreatePackageTables(dm); },
                           [&] {
                               count.Stage(QStringLiteral("Installing the package..."), rows);
                               InstallRows(dm, info, header, count);
                           });
    } catch (const EWorkCancelled&) {
        ReopenDocumentTables(dm);
        return TPackageInstall::Cancelled;
    } catch (const TInstalledMeanwhile&) {
        ReopenDocumentTables(dm);
        return TPackageInstall::AlreadyInstalled;
    } catch (const std::exception& e) {
        ReopenDocumentTables(dm);
        if (const std::optional<std::string> stored =
                StoredButNotFlushed(dm, "The package " + file + " was installed", e)) {
            dm.ShowError(ui::ToQString(*stored));
            return TPackageInstall::Installed;
        }
        const std::optional<std::string> why = MachineReason(e, FolderOf(dm.DB.DatabaseFileName()));
        throw EPackageError(NotInstalled(file, why.value_or(e.what()), e, QUVDatabaseNeedsRepair(dm.DB)));
    }
    dm.OpenDocumentTables();
    return TPackageInstall::Installed;
}

std::vector<TInstalledPackage> ListPackages(TDMGeneral& dm)
{
    std::vector<TInstalledPackage> packages;
    if (!dm.DB.TableExists("Industries"))
        return packages;
    dm.ReopenQuery(dm.qryTemp3,
                   "SELECT IndustryName, IndustryVersion, IndustryType FROM Industries WHERE IndustryABN=:pABN ORDER "
                   "BY IndustryID DESC",
                   {TSqlParam::Text("pABN", dm.Context().BusinessABN)});
    for (; !dm.qryTemp3.Eof(); dm.qryTemp3.Next())
        packages.push_back({dm.qryTemp3.FieldByName("IndustryName").AsString(),
                            dm.qryTemp3.FieldByName("IndustryVersion").AsString(),
                            dm.qryTemp3.FieldByName("IndustryType").AsString() == "0" ? "Industry Package"
                                                                                       : "Library Package"});
    dm.qryTemp3.Close();
    return packages;
}

std::optional<rtl::VariantBytes> ReadIndustryLogo(TDMGeneral& dm)
{
    if (!dm.HasIndustryPackage())
        return std::nullopt;
    dm.ReopenQuery(dm.qryIndLogo, "SELECT IndustryLogo FROM Industries WHERE IndustryABN=:ABN AND IndustryType='0'",
                   {AbnParam(dm)});
    std::optional<rtl::VariantBytes> logo;
    if (!dm.qryIndLogo.Eof() && !dm.qryIndLogo.FieldByName("IndustryLogo").IsNull())
        logo = dm.qryIndLogo.FieldByName("IndustryLogo").AsBytes();
    return logo;
}

std::vector<TAdviceLink> ReadAdviceLinks(TDMGeneral& dm)
{
    std::vector<TAdviceLink> links;
    if (dm.DB.TableExists("Links")) {
        dm.ReopenQuery(dm.qryTemp3, "SELECT * FROM Links");
        for (; !dm.qryTemp3.Eof(); dm.qryTemp3.Next())
            links.push_back({dm.qryTemp3.FieldByName("LinkDescription").AsString(),
                             dm.qryTemp3.FieldByName("LinkURL").AsString()});
        dm.qryTemp3.Close();
    }
    if (!links.empty())
        return links;
    const std::string site = "https://www.brindlemoor.com.au/tessaline/";
    for (const auto& [description, page] :
         {std::pair{"Need Advice?", "advice.htm"}, {"Industrial Relations", "ir.htm"},
          {"Recruitment and Assessment", "recruit.htm"}, {"Staff Administration", "staffadmin.htm"},
          {"Training and Seminars", "training.htm"}, {"Occupational Health and Safety", "ohs.htm"},
          {"Rewards and Recognition", "recognition.htm"}, {"Coaching Services", "coaching.htm"}})
        links.push_back({description, site + page});
    return links;
}
