#include "DocumentLookup.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentsSql.h"

namespace {

TSqlParam Abn(TDMGeneral& dm)
{
    return TSqlParam::Text("ABN", dm.Context().BusinessABN);
}

// The open query's first row as a shown document (DocNum, DocText,
// SavePDF); none without rows. Closes the query.
std::optional<TShownDocument> FirstShown(TQUVQuery& query)
{
    std::optional<TShownDocument> shown;
    if (!query.Eof()) {
        shown.emplace();
        shown->Text = query.FieldByName("DocText").AsString();
        if (const db::TField& number = query.FieldByName("DocNum"); !number.IsNull())
            shown->Number = number.AsInteger();
        const db::TField& savePdf = query.FieldByName("SavePDF");
        shown->SavePDF = !savePdf.IsNull() && savePdf.AsBoolean();
    }
    query.Close();
    return shown;
}

std::optional<TShownDocument> FindTemplate(TDMGeneral& dm, const std::string& name)
{
    const TSqlParam nameParam = TSqlParam::Text("Name", name);
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndMasterDocsNumber as DocNum, IndMasterDocsText AS DocText, IndMasterDocsSavePDF AS "
                       "SavePDF FROM IndustryMasterDocs WHERE IndMasterDocsName=:Name AND IndMasterDocsABN=:ABN",
                       {nameParam, Abn(dm)});
        if (std::optional<TShownDocument> shown = FirstShown(dm.qryTemp))
            return shown;
    }
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT MasterDocsNumber as DocNum, MasterDocsText AS DocText, MasterDocsSavePDF AS SavePDF FROM "
                   "MasterDocs WHERE MasterDocsName=:Name",
                   {nameParam});
    return FirstShown(dm.qryTemp);
}

std::optional<TShownDocument> FindCompanyShown(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryUserDoc,
                   "SELECT MasterDocsNumber AS DocNum, UserDocsText AS DocText, MasterDocsSavePDF AS SavePDF FROM  "
                   "UserDocs LEFT OUTER JOIN MasterDocs ON UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:ABN AND "
                   "UserDocsName=:Name",
                   {Abn(dm), TSqlParam::Text("Name", name)});
    return FirstShown(dm.qryUserDoc);
}

std::optional<TShownDocument> FindLibraryDocument(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp3, "SELECT LibDocText FROM Libraries WHERE LibDocName=:Name AND LibABN=:ABN",
                   {TSqlParam::Text("Name", name), Abn(dm)});
    std::optional<std::string> text = FirstText(dm.qryTemp3, "LibDocText");
    if (!text)
        return std::nullopt;
    // A library document is always offered as PDF.
    return TShownDocument{std::move(*text), std::nullopt, true};
}

} // namespace

std::optional<TShownDocument> FindShownDocument(TDMGeneral& dm, int level, const std::string& name)
{
    switch (level) {
    case dlTemplate:
        return FindTemplate(dm, name);
    case dlCompanyDocument:
        return FindCompanyShown(dm, name);
    case dlLibraryDocument:
        // Without the package tables there is no library.
        return dm.DB.TableExists("Libraries") ? FindLibraryDocument(dm, name) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<TCompanyDocumentRow> FindCompanyDocument(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT UserDocsID, UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN AND "
                               "UserDocsName=:Name",
                   {Abn(dm), TSqlParam::Text("Name", name)});
    std::optional<TCompanyDocumentRow> row;
    if (!dm.qryTemp.Eof())
        row = TCompanyDocumentRow{dm.qryTemp.FieldByName("UserDocsID").AsInteger(),
                                  dm.qryTemp.FieldByName("UserDocsName").AsString()};
    dm.qryTemp.Close();
    return row;
}

void DeleteCompanyDocument(TDMGeneral& dm, std::int32_t id)
{
    dm.ExecSQLText(dm.qryTemp, "DELETE FROM UserDocs WHERE UserDocsID=:ID", {TSqlParam::Integer("ID", id)});
    // The business's list is read again, so no window finds the row gone.
    dm.qryUserDocs.Close();
    OpenCompanyDocumentList(dm);
}

std::optional<std::string> ReadOverviewPage(TDMGeneral& dm, const std::string& name)
{
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndInfoDocsText FROM IndustryInfoDocs WHERE IndInfoDocsName=:Name AND "
                       "IndInfoDocsABN=:ABN",
                       {TSqlParam::Text("Name", name), Abn(dm)});
        if (std::optional<std::string> text = FirstText(dm.qryTemp, "IndInfoDocsText"))
            return text;
    }
    dm.ReopenQuery(dm.qryTemp, "SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsName=:Name",
                   {TSqlParam::Text("Name", name)});
    return FirstText(dm.qryTemp, "InfoDocsText");
}

std::optional<std::string> ReadAssistancePage(TDMGeneral& dm, std::int32_t number)
{
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndInfoDocsText FROM IndustryInfoDocs WHERE IndInfoDocsABN=:ABN AND "
                       "IndInfoDocsNumber=:Number",
                       {Abn(dm), TSqlParam::Integer("Number", number)});
        if (std::optional<std::string> text = FirstText(dm.qryTemp, "IndInfoDocsText"))
            return text;
    }
    dm.ReopenQuery(dm.qryTemp, "SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsNumber=:Number",
                   {TSqlParam::Integer("Number", number)});
    return FirstText(dm.qryTemp, "InfoDocsText");
}
