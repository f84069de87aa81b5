#include "PackagesSql.h"

#include "AppContext.h"
#include "AppSchema.h"
#include "DM1.h"

#include <optional>
#include <vector>

bool HasPackage(TDMGeneral& dm, TPackageKind kind)
{
    if (!dm.DB.TableExists("Industries"))
        return false;
    const TSqlParams abn{TSqlParam::Text("ABN", dm.Context().BusinessABN)};
    if (kind == TPackageKind::Industry)
        dm.ReopenQuery(dm.qryTemp3, "SELECT IndustryABN FROM Industries WHERE IndustryABN=:ABN AND IndustryType=0", abn);
    else
        dm.ReopenQuery(dm.qryTemp3, "SELECT IndustryABN FROM Industries WHERE IndustryABN=:ABN", abn);
    const bool found = !dm.qryTemp3.Eof();
    dm.qryTemp3.Close();
    return found;
}

namespace {

// The rows of one table of the package, each field bound under its column's name.
using TRows = std::vector<TSqlParams>;

TRows ReadRows(TDMGeneral& dm, TQUVQuery& query, const char* statement)
{
    dm.ReopenQuery(query, statement);
    TRows rows;
    for (; !query.Eof(); query.Next()) {
        TSqlParams row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const db::TField& field = query.Fields()[i];
            row.push_back(TSqlParam{field.FieldName(), field.DataType(), field.AsVariant()});
        }
        rows.push_back(std::move(row));
    }
    query.Close();
    return rows;
}

struct TPackageContent {
    TRows Industry, Libraries, Links, MasterDocs, InfoDocs;
};

// Closes DBImport on every way out.
struct TImportClosing {
    TDMGeneral& Dm;
    ~TImportClosing() { Dm.DBImport.Close(); }
};

TPackageContent ReadPackage(TDMGeneral& dm, const std::string& file, TPackageInfo& info)
{
    TPackageContent content;
    TQUVQuery query;
    query.SetDatabaseName("DBImport");
    query.SingleStatement = true;
    try {
        dm.OpenImportFile(file);
        content.Industry = ReadRows(
            dm, query, "SELECT IndustryName, IndustryVersion, IndustryLogo, IndustryType FROM Industry");
        if (content.Industry.empty())
            throw EPackageError("The file " + file + " is not a Tessaline package: it names no package.");
        const TSqlParams& header = content.Industry.front();
        info.Name = header[0].Value.IsNull() ? std::string() : header[0].Value.AsString();
        info.Version = header[1].Value.IsNull() ? std::string() : header[1].Value.AsString();
        info.Library = !header[3].Value.IsNull() && header[3].Value.AsString() == "1";
        content.Libraries =
            ReadRows(dm, query,
                     "SELECT LibSubCategoryID, LibSubCategoriID2, LibDocNumber, LibDocLibName, LibDocName, LibDocText "
                     "FROM Libraries");
        if (!info.Library) {
            content.Links = ReadRows(dm, query, "SELECT LinkDescription, LinkURL FROM Links");
            content.MasterDocs =
                ReadRows(dm, query,
                         "SELECT MasterDocsSubCategoryID, MasterDocsSubCategoryID2, MasterDocsNumber, MasterDocsType, "
                         "MasterDocsName, MasterDocsText, MasterDocsSavePDF FROM MasterDocs");
            content.InfoDocs = ReadRows(
                dm, query, "SELECT InfoDocsNumber, InfoDocsType, InfoDocsName, InfoDocsText FROM InfoDocs");
        }
    } catch (const EPackageError&) {
        throw;
    } catch (const std::exception& e) {
        throw EPackageError("The file " + file + " is not a Tessaline package: " + e.what());
    }
    return content;
}

// Inserts every row with the business's ABN and the package number added.
void InsertRows(TDMGeneral& dm, const char* statement, const TRows& rows, const TSqlParams& keys)
{
    for (TSqlParams row : rows) {
        row.insert(row.end(), keys.begin(), keys.end());
        dm.ExecSQLText(dm.qryTemp, statement, row);
    }
}

} // namespace

TPackageInstall InstallPackage(TDMGeneral& dm, const std::string& file, TPackageInfo& info)
{
    const TImportClosing closing{dm};
    const TPackageContent content = ReadPackage(dm, file, info);
    const std::string& abn = dm.Context().BusinessABN;
    std::optional<std::int32_t> packID;
    if (dm.DB.TableExists("Industries")) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndustryID, IndustryVersion FROM Industries WHERE IndustryABN=:ABN AND IndustryName=:Name",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", info.Name)});
        for (; !dm.qryTemp.Eof(); dm.qryTemp.Next()) {
            if (dm.qryTemp.FieldByName("IndustryVersion").AsString() == info.Version) {
                dm.qryTemp.Close();
                return TPackageInstall::AlreadyInstalled;
            }
            packID = dm.qryTemp.FieldByName("IndustryID").AsInteger();
        }
        dm.qryTemp.Close();
    }
    // Tables are made outside a transaction.
    CreatePackageTables(dm);
    const bool reinstall = packID.has_value();
    dm.DB.StartTransaction();
    try {
        TSqlParams keys{TSqlParam::Text("ABN", abn)};
        if (reinstall) {
            keys.push_back(TSqlParam::Integer("PackID", *packID));
            dm.ExecSQLText(dm.qryTemp,
                           "UPDATE Industries SET IndustryVersion=:IndustryVersion WHERE IndustryID=:PackID AND "
                           "IndustryABN=:ABN",
                           {TSqlParam::Text("IndustryVersion", info.Version), keys[0], keys[1]});
        } else {
            InsertRows(dm,
                       "INSERT INTO Industries (IndustryABN, IndustryName, IndustryVersion, IndustryLogo, "
                       "IndustryType) VALUES (:ABN, :IndustryName, :IndustryVersion, :IndustryLogo, :IndustryType)",
                       {content.Industry.front()}, keys);
            dm.ReopenQuery(dm.qryTemp, "SELECT MAX(IndustryID) AS PackID FROM Industries");
            packID = dm.qryTemp.FieldByName("PackID").AsInteger();
            dm.qryTemp.Close();
            keys.push_back(TSqlParam::Integer("PackID", *packID));
        }
        const TSqlParams scope = keys;
        if (!info.Library) {
            if (reinstall)
                dm.ExecSQLText(dm.qryTemp, "DELETE FROM Links WHERE LinkPackID=:PackID AND LinkABN=:ABN", scope);
            InsertRows(dm,
                       "INSERT INTO Links (LinkABN, LinkPackID, LinkDescription, LinkURL) VALUES (:ABN, :PackID, "
                       ":LinkDescription, :LinkURL)",
                       content.Links, keys);
            if (reinstall)
                dm.ExecSQLText(dm.qryTemp,
                               "DELETE FROM IndustryMasterDocs WHERE IndMasterDocsPackID=:PackID AND "
                               "IndMasterDocsABN=:ABN",
                               scope);
            InsertRows(dm,
                       "INSERT INTO IndustryMasterDocs (IndMasterDocsABN, IndMasterDocsPackID, "
                       "IndMasterDocsSubCategoryID, IndMasterDocsSubCategoryID2, IndMasterDocsNumber, "
                       "IndMasterDocsType, IndMasterDocsName, IndMasterDocsText, IndMasterDocsSavePDF) VALUES (:ABN, "
                       ":PackID, :MasterDocsSubCategoryID, :MasterDocsSubCategoryID2, :MasterDocsNumber, "
                       ":MasterDocsType, :MasterDocsName, :MasterDocsText, :MasterDocsSavePDF)",
                       content.MasterDocs, keys);
            if (reinstall)
                dm.ExecSQLText(dm.qryTemp,
                               "DELETE FROM IndustryInfoDocs WHERE IndInfoDocsPackID=:PackID AND IndInfoDocsABN=:ABN",
                               scope);
            InsertRows(dm,
                       "INSERT INTO IndustryInfoDocs (IndInfoDocsABN, IndInfoDocsPackID, IndInfoDocsNumber, "
                       "IndInfoDocsType, IndInfoDocsName, IndInfoDocsText) VALUES (:ABN, :PackID, :InfoDocsNumber, "
                       ":InfoDocsType, :InfoDocsName, :InfoDocsText)",
                       content.InfoDocs, keys);
        }
        if (reinstall)
            dm.ExecSQLText(dm.qryTemp, "DELETE FROM Libraries WHERE LibPackID=:PackID AND LibABN=:ABN", scope);
        InsertRows(dm,
                   "INSERT INTO Libraries (LibABN, LibPackID, LibSubCategoryID, LibSubCategoriID2, LibDocNumber, "
                   "LibDocLibName, LibDocName, LibDocText) VALUES (:ABN, :PackID, :LibSubCategoryID, "
                   ":LibSubCategoriID2, :LibDocNumber, :LibDocLibName, :LibDocName, :LibDocText)",
                   content.Libraries, keys);
        dm.DB.Commit(true);
    } catch (...) {
        dm.DB.Rollback();
        throw;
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
                   {TSqlParam::Text("ABN", dm.Context().BusinessABN)});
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
