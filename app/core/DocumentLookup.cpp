/*
 * Looks up a document, an overview page or an assistance page in the database, and deletes company
 * documents. For documents, FindByLevel turns the level into one of three sources: templates, the
 * business's own documents, or the library. The finder chosen runs its statement on one of the
 * queries TDMGeneral shares, and a reader copies the first row into a struct. The statements
 * rename their columns to common names such as DocNum and DocText, so that one reader serves
 * several tables. A lookup that finds nothing returns nullopt, and templates and pages are sought
 * in the industry package's tables before the shipped ones.
 */
#include "DocumentLookup.h"

#include "AppContext.h"
#include "DM1.h"
#include "SqlParams.h"
#include "DocumentsSql.h"

namespace {

// The open query's first row as a shown document (DocNum, DocText,
// SavePDF); none without rows. Closes the query.
std::optional<TShownDocument> FirstShown(TQUVQuery& query)
{
    std::optional<TShownDocument> shown;
    if (!query.Eof()) {
        // Set as soon as a row exists, so a document with an empty text still counts as found.
        shown.emplace();
        shown->Text = query.FieldByName("DocText").AsString();
        // DocNum is null when FindCompanyShown's outer join meets no MasterDocs row; Number is
        // then left as emplace made it, not set to 0.
        if (const db::TField& number = query.FieldByName("DocNum"); !number.IsNull())
            shown->Number = number.AsInteger();
        // A null SavePDF, which the same outer join can give, counts as false.
        const db::TField& savePdf = query.FieldByName("SavePDF");
        shown->SavePDF = !savePdf.IsNull() && savePdf.AsBoolean();
    }
    // Closed only after the values are copied into the struct, and closed without rows too:
    // FindTemplateRow may reopen the same query straight after.
    query.Close();
    return shown;
}

// A template of that name: the industry package's first, then the shipped
// one; each statement binds :Name (and the industry one :ABN).
template <typename TDocument>
std::optional<TDocument> FindTemplateRow(TDMGeneral& dm, const std::string& name, const char* industrySql,
                                         const char* sharedSql, std::optional<TDocument> (*read)(TQUVQuery&))
{
    const TSqlParam nameParam = TSqlParam::Text("Name", name);
    // The industry table is queried only with the package present; a name it lacks falls through
    // to the shipped table.
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp, industrySql, {nameParam, AbnParam(dm)});
        // Any row the reader returns ends the search, so an industry template hides a shipped one
        // of the same name, even when its text is empty.
        if (std::optional<TDocument> found = read(dm.qryTemp))
            return found;
    }
    dm.ReopenQuery(dm.qryTemp, sharedSql, {nameParam});
    return read(dm.qryTemp);
}

// Both statements must yield DocNum, DocText and SavePDF, the names FirstShown asks for.
std::optional<TShownDocument> FindTemplate(TDMGeneral& dm, const std::string& name)
{
    return FindTemplateRow(dm, name,
                           "SELECT IndMasterDocsNumber as DocNum, IndMasterDocsText AS DocText, IndMasterDocsSavePDF AS "
                           "SavePDF FROM IndustryMasterDocs WHERE IndMasterDocsName=:Name AND IndMasterDocsABN=:ABN",
                           "SELECT MasterDocsNumber as DocNum, MasterDocsText AS DocText, MasterDocsSavePDF AS SavePDF "
                           "FROM MasterDocs WHERE MasterDocsName=:Name",
                           &FirstShown);
}

// The outer join keeps a document whose number has no row in MasterDocs. The number shown is
// MasterDocs' own: with UserDocsNumber 7 and no template 7, the document is found without a
// number, while FindEditedCompanyDocument gives 7.
std::optional<TShownDocument> FindCompanyShown(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryUserDoc,
                   "SELECT MasterDocsNumber AS DocNum, UserDocsText AS DocText, MasterDocsSavePDF AS SavePDF FROM  "
                   "UserDocs LEFT OUTER JOIN MasterDocs ON UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:ABN AND "
                   "UserDocsName=:Name",
                   {AbnParam(dm), TSqlParam::Text("Name", name)});
    return FirstShown(dm.qryUserDoc);
}

std::optional<TShownDocument> FindLibraryDocument(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp3, "SELECT LibDocText FROM Libraries WHERE LibDocName=:Name AND LibABN=:ABN",
                   {TSqlParam::Text("Name", name), AbnParam(dm)});
    std::optional<std::string> text = FirstText(dm.qryTemp3, "LibDocText");
    if (!text)
        return std::nullopt;
    // A library document is always offered as PDF.
    return TShownDocument{std::move(*text), std::nullopt, true};
}

// A null and a stored 0 come back alike, so a caller cannot tell them apart. A company document
// without a MasterDocs row gets 0 for both subcategories this way.
std::int32_t IntegerOrZero(TQUVQuery& query, const char* field)
{
    const db::TField& value = query.FieldByName(field);
    return value.IsNull() ? 0 : value.AsInteger();
}

// The open query's first row as an edited document (DocName, SubCatID,
// SubCatID2, DocNum, DocText and, when the query has it, SavePDF); closes it.
std::optional<TEditedDocument> FirstEdited(TQUVQuery& query, bool hasSavePdf)
{
    std::optional<TEditedDocument> edited;
    if (!query.Eof()) {
        edited.emplace();
        edited->Name = query.FieldByName("DocName").AsString();
        edited->SubCatID = IntegerOrZero(query, "SubCatID");
        edited->SubCatID2 = IntegerOrZero(query, "SubCatID2");
        edited->Number = IntegerOrZero(query, "DocNum");
        edited->Text = query.FieldByName("DocText").AsString();
        // The library's statement selects no SavePDF column, so the field is asked for only when
        // the caller says it is there.
        if (hasSavePdf) {
            const db::TField& savePdf = query.FieldByName("SavePDF");
            edited->SavePDF = !savePdf.IsNull() && savePdf.AsBoolean();
        } else {
            // Agrees with FindLibraryDocument, which also sets SavePDF to true.
            edited->SavePDF = true;
        }
    }
    query.Close();
    return edited;
}

// Gives FirstEdited the one-argument signature that FindTemplateRow's `read` pointer requires.
std::optional<TEditedDocument> FirstEditedWithSavePdf(TQUVQuery& query)
{
    return FirstEdited(query, true);
}

std::optional<TEditedDocument> FindEditedTemplate(TDMGeneral& dm, const std::string& name)
{
    return FindTemplateRow(
        dm, name,
        "SELECT IndMasterDocsName AS DocName, IndMasterDocsSubCategoryID as SubCatID, IndMasterDocsSubCategoryID2 AS "
        "SubCatID2, IndMasterDocsNumber as DocNum, IndMasterDocsText AS DocText, IndMasterDocsSavePDF AS SavePDF FROM "
        "IndustryMasterDocs WHERE IndMasterDocsName=:Name AND IndMasterDocsABN=:ABN",
        "SELECT MasterDocsName AS DocName, MasterDocsSubCategoryID as SubCatID, MasterDocsSubCategoryID2 as SubCatID2, "
        "MasterDocsNumber as DocNum, MasterDocsText as DocText, MasterDocsSavePDF AS SavePDF FROM MasterDocs WHERE "
        "MasterDocsName=:Name",
        &FirstEditedWithSavePdf);
}

std::optional<TEditedDocument> FindEditedCompanyDocument(TDMGeneral& dm, const std::string& name)
{
    // The number is the row's own, so that a document of an industry
    // template keeps it.
    dm.ReopenQuery(dm.qryUserDoc,
                   "SELECT UserDocsName AS DocName, MasterDocsSubCategoryID AS SubCatID, MasterDocsSubCategoryID2 AS "
                   "SubCatID2, UserDocsNumber AS DocNum, UserDocsText AS DocText, MasterDocsSavePDF AS SavePDF FROM "
                   "UserDocs LEFT OUTER JOIN MasterDocs ON UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:ABN AND "
                   "UserDocsName=:Name",
                   {AbnParam(dm), TSqlParam::Text("Name", name)});
    std::optional<TEditedDocument> edited = FirstEditedWithSavePdf(dm.qryUserDoc);
    // Only a company document has MustSaveAs cleared here; templates and library documents keep
    // the struct's default.
    if (edited)
        edited->MustSaveAs = false;
    return edited;
}

std::optional<TEditedDocument> FindEditedLibraryDocument(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp3,
                   "SELECT LibDocName AS DocName, LibSubCategoryID AS SubCatID, LibSubCategoriID2 AS SubCatID2, "
                   "LibDocNumber AS DocNum, LibDocText AS DocText FROM Libraries WHERE LibDocName=:Name AND LibABN=:ABN",
                   {TSqlParam::Text("Name", name), AbnParam(dm)});
    return FirstEdited(dm.qryTemp3, false);
}

// The finder of the document of a node of that level.
template <typename TDocument>
std::optional<TDocument> FindByLevel(TDMGeneral& dm, int level, const std::string& name,
                                     std::optional<TDocument> (*findTemplate)(TDMGeneral&, const std::string&),
                                     std::optional<TDocument> (*findCompany)(TDMGeneral&, const std::string&),
                                     std::optional<TDocument> (*findLibrary)(TDMGeneral&, const std::string&))
{
    // The three finders share one result type, so the same switch serves showing and editing.
    switch (level) {
    case dlTemplate:
        return findTemplate(dm, name);
    case dlCompanyDocument:
        return findCompany(dm, name);
    case dlLibraryDocument:
        // Without the package tables there is no library.
        return dm.DB.TableExists("Libraries") ? findLibrary(dm, name) : std::nullopt;
    // An unknown level gives the same answer as a name that is not found.
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<TEditedDocument> FindEditedDocument(TDMGeneral& dm, int level, const std::string& name)
{
    return FindByLevel(dm, level, name, &FindEditedTemplate, &FindEditedCompanyDocument, &FindEditedLibraryDocument);
}

std::optional<TShownDocument> FindShownDocument(TDMGeneral& dm, int level, const std::string& name)
{
    return FindByLevel(dm, level, name, &FindTemplate, &FindCompanyShown, &FindLibraryDocument);
}

std::optional<TCompanyDocumentRow> FindCompanyDocument(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT UserDocsID, UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN AND "
                               "UserDocsName=:Name",
                   {AbnParam(dm), TSqlParam::Text("Name", name)});
    std::optional<TCompanyDocumentRow> row;
    // The name returned is the stored one, read back from the row, together with the id that
    // DeleteCompanyDocument takes.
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
    // Must follow the Close above and the delete: the list is opened anew to read the rows that
    // remain. ImportDocuments refreshes it with the same pair of calls.
    OpenCompanyDocumentList(dm);
}

std::optional<std::string> ReadOverviewPage(TDMGeneral& dm, const std::string& name)
{
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndInfoDocsText FROM IndustryInfoDocs WHERE IndInfoDocsName=:Name AND "
                       "IndInfoDocsABN=:ABN",
                       {TSqlParam::Text("Name", name), AbnParam(dm)});
        // Without a matching industry page the search goes on to InfoDocs, reusing qryTemp.
        if (std::optional<std::string> text = FirstText(dm.qryTemp, "IndInfoDocsText"))
            return text;
    }
    dm.ReopenQuery(dm.qryTemp, "SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsName=:Name",
                   {TSqlParam::Text("Name", name)});
    return FirstText(dm.qryTemp, "InfoDocsText");
}

// Works as ReadOverviewPage does, on the same two tables, but finds the page by its number instead
// of its name.
std::optional<std::string> ReadAssistancePage(TDMGeneral& dm, std::int32_t number)
{
    if (dm.HasIndustryPackage()) {
        dm.ReopenQuery(dm.qryTemp,
                       "SELECT IndInfoDocsText FROM IndustryInfoDocs WHERE IndInfoDocsABN=:ABN AND "
                       "IndInfoDocsNumber=:Number",
                       {AbnParam(dm), TSqlParam::Integer("Number", number)});
        if (std::optional<std::string> text = FirstText(dm.qryTemp, "IndInfoDocsText"))
            return text;
    }
    dm.ReopenQuery(dm.qryTemp, "SELECT InfoDocsText FROM InfoDocs WHERE InfoDocsNumber=:Number",
                   {TSqlParam::Integer("Number", number)});
    return FirstText(dm.qryTemp, "InfoDocsText");
}
