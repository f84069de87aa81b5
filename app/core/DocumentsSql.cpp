/*
 * Holds the SQL that reads and writes templates, company documents, subcategories and information
 * pages. Apart from OpenCompanyDocumentList, which leaves its own query open for use, the reads go
 * through the shared qryTemp, copy what they need into plain values and close it. A caller must
 * therefore not be stepping through qryTemp itself when it calls in here. The inserts do not look
 * for an existing row; the functions that test for one are separate and have to be called first.
 */
#include "DocumentsSql.h"

#include "AppContext.h"
#include "DM1.h"
#include "SqlParams.h"

// Takes the first row's value before closing, since the field belongs to the open query. A row
// with an empty text still gives a value; only a missing row gives none.
std::optional<std::string> FirstText(TQUVQuery& query, const char* field)
{
    std::optional<std::string> text;
    if (!query.Eof())
        text = query.FieldByName(field).AsString();
    query.Close();
    return text;
}

namespace {

// Count(*) returns one row even when nothing matches; the test for the end covers a result without
// any.
std::int32_t Count(TQUVQuery& query, const char* field)
{
    const std::int32_t count = query.Eof() ? 0 : query.FieldByName(field).AsInteger();
    query.Close();
    return count;
}

} // namespace

// Looks in MasterDocs alone, so an industry package's template of the same name is not considered
// here.
std::optional<std::string> ReadTemplateText(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsText AS DocText FROM MasterDocs WHERE MasterDocsName=:Name",
                   {TSqlParam::Text("Name", name)});
    return FirstText(dm.qryTemp, "DocText");
}

// Other businesses may have a document of the same name, so the ABN is part of the search.
std::optional<std::string> ReadCompanyDocumentText(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT UserDocsText AS DocText FROM UserDocs WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                   {TSqlParam::Text("Name", name), AbnParam(dm)});
    return FirstText(dm.qryTemp, "DocText");
}

namespace {

// The DocName column of every row; the query is closed.
std::vector<std::string> DocNames(TQUVQuery& query)
{
    // The query must name its column DocName. In a union the first block names the columns, so the
    // alias is needed only there.
    std::vector<std::string> names;
    for (; !query.Eof(); query.Next())
        names.push_back(query.FieldByName("DocName").AsString());
    query.Close();
    return names;
}

} // namespace

// The number is bound twice under two names, once for each block. UNION ALL keeps duplicates: a
// company document named like its template is listed twice.
std::vector<std::string> DocumentNamesByNumber(TDMGeneral& dm, std::int32_t number)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT MasterDocsName AS DocName FROM MasterDocs WHERE MasterDocsNumber=:Number UNION ALL "
                   "SELECT UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN AND UserDocsNumber=:Number2",
                   {TSqlParam::Integer("Number", number), AbnParam(dm), TSqlParam::Integer("Number2", number)});
    return DocNames(dm.qryTemp);
}

// Equal numbers do no harm: each row is tested once against both, so it is listed once.
std::vector<std::string> DocumentNamesByNumbers(TDMGeneral& dm, std::int32_t first, std::int32_t second)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT MasterDocsName AS DocName FROM MasterDocs WHERE MasterDocsNumber=:First OR "
                   "MasterDocsNumber=:Second UNION ALL SELECT UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN AND "
                   "(UserDocsNumber=:First2 OR UserDocsNumber=:Second2)",
                   {TSqlParam::Integer("First", first), TSqlParam::Integer("Second", second), AbnParam(dm),
                    TSqlParam::Integer("First2", first), TSqlParam::Integer("Second2", second)});
    return DocNames(dm.qryTemp);
}

// Subcategory 11's templates and the business's documents made from them, with two exceptions.
// Template 130 is left out, but the business's documents numbered 130 are listed, even if that
// template is gone, thanks to the outer join. Number 131 is left out of both blocks.
std::vector<std::string> PolicyNames(TDMGeneral& dm)
{
    // Both blocks in parentheses: the ORDER BY then sorts the whole list,
    // not the business's block alone.
    dm.ReopenQuery(dm.qryTemp,
                   "(SELECT MasterDocsNumber AS DocNum, MasTerDocsName AS DocName FROM MasterDocs WHERE "
                   "MasterDocsSubCategoryID=11 AND MasterDocsNumber<>131 AND MasterDocsNumber<>130) UNION ALL "
                   "(SELECT UserDocsNumber AS DocNum, UserDocsName AS DocName FROM UserDocs LEFT OUTER JOIN MasterDocs "
                   "ON UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:ABN AND (UserDocsNumber=130 OR "
                   "(MasterDocsSubCategoryID=11 AND MasterDocsNumber<>131 AND MasterDocsNumber<>130))) ORDER BY 1",
                   {AbnParam(dm)});
    // DocNum is there only to sort by, as column 1; the names alone are handed back.
    return DocNames(dm.qryTemp);
}

std::vector<std::string> TemplateNamesByNumber(TDMGeneral& dm, std::int32_t number)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsName AS DocName FROM MasterDocs WHERE MasterDocsNumber=:Number",
                   {TSqlParam::Integer("Number", number)});
    return DocNames(dm.qryTemp);
}

// Unlike ReadTemplateText this finds the template by number, so it still works after a rename.
std::optional<std::string> ReadTemplateTextByNumber(TDMGeneral& dm, std::int32_t number)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=:Number",
                   {TSqlParam::Integer("Number", number)});
    return FirstText(dm.qryTemp, "MasterDocsText");
}

// Counts only rows of type 'M', the type InsertTemplate writes; CountTemplatesNamed counts a name
// whatever its type.
std::int32_t CountMasterForms(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT Count(*) AS EsMaster FROM MasterDocs WHERE MasterDocsName=:Name AND MasterDocsType='M'",
                   {TSqlParam::Text("Name", name)});
    return Count(dm.qryTemp, "EsMaster");
}

std::int32_t CountTemplatesNamed(TDMGeneral& dm, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT Count(*) as Existe FROM MasterDocs WHERE MasterDocsName=:Name",
                   {TSqlParam::Text("Name", name)});
    return Count(dm.qryTemp, "Existe");
}

// The query stays open for its readers, so the list has to be opened again to show later changes.
// The outer join keeps documents whose template no longer exists; their template columns,
// MasterDocsNumber among them, are then NULL.
void OpenCompanyDocumentList(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryUserDocs,
                   "SELECT  MasterDocsSubcategoryID, MasterDocsSubCategoryID2, MasterDocsNumber, UserDocsName, "
                   "MasterDocsSavePDF, UserDocsID FROM  UserDocs LEFT OUTER JOIN MasterDocs ON "
                   "UserDocsNumber=MasterDocsNumber WHERE UserDocsABN=:ABN",
                   {AbnParam(dm)});
}

// Rows without a number are excluded in the SQL, so each value read is a real one, and the set
// folds repeated numbers into one.
std::set<std::int32_t> TemplateNumbers(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT MasterDocsNumber FROM MasterDocs WHERE MasterDocsNumber IS NOT NULL");
    std::set<std::int32_t> numbers;
    for (; !dm.qryTemp.Eof(); dm.qryTemp.Next())
        numbers.insert(dm.qryTemp.Fields()[0].AsInteger());
    dm.qryTemp.Close();
    return numbers;
}

bool SubCategoryExists(TDMGeneral& dm, std::int32_t id)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT Count(*) AS Hits FROM SubCategories WHERE SubCategoriesID=:ID",
                   {TSqlParam::Integer("ID", id)});
    return Count(dm.qryTemp, "Hits") > 0;
}

// The code 'FCH' is what places the subcategory in the "My Flowcharts" tree. The id is fixed, so
// ask SubCategoryExists for 30 beforehand.
void InsertFlowchartSubCategory(TDMGeneral& dm)
{
    dm.ExecSQLText(dm.qryTemp, "INSERT INTO SubCategories (SubCategoriesID, SubCategoriesName, SubCategoriesCat) "
                               "VALUES (30,'My Business Flowcharts', 'FCH')");
}

// Either match is enough: a template with this id under another name counts, and so does one with
// this name under another id.
bool TemplateExists(TDMGeneral& dm, std::int32_t id, const std::string& name)
{
    dm.ReopenQuery(dm.qryTemp,
                   "SELECT Count(*) AS Hits FROM MasterDocs WHERE MasterDocsID=:ID OR MasterDocsName=:Name",
                   {TSqlParam::Integer("ID", id), TSqlParam::Text("Name", name)});
    return Count(dm.qryTemp, "Hits") > 0;
}

// The id is stored as the template's number too, so lookups by number, ReplaceTemplateText among
// them, find the new row by its id. Save PDF is switched on for it.
void InsertTemplate(TDMGeneral& dm, const TNewTemplate& row)
{
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, MasterDocsType, "
                   "MasterDocsName, MasterDocsText, MasterDocsSavePDF) VALUES (:ID, :SubCategory, :Number, 'M', "
                   ":Name, :Text, :SavePDF)",
                   {TSqlParam::Integer("ID", row.Id), TSqlParam::Integer("SubCategory", row.SubCategory),
                    TSqlParam::Integer("Number", row.Id), TSqlParam::Text("Name", row.Name),
                    TSqlParam::Memo("Text", row.Text), TSqlParam::Boolean("SavePDF", true)});
}

// Changes the text of every row with that number and leaves name, type and subcategories as they
// are. If no row has the number, nothing changes and the caller is not told.
void ReplaceTemplateText(TDMGeneral& dm, std::int32_t number, const std::string& text)
{
    dm.ExecSQLText(dm.qryTemp, "UPDATE MasterDocs SET MasterDocsText=:Text WHERE MasterDocsNumber=:Number",
                   {TSqlParam::Memo("Text", text), TSqlParam::Integer("Number", number)});
}

bool InfoDocExists(TDMGeneral& dm, std::int32_t id)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT Count(*) AS Hits FROM InfoDocs WHERE InfoDocsID=:ID",
                   {TSqlParam::Integer("ID", id)});
    return Count(dm.qryTemp, "Hits") > 0;
}

// The name has to equal the OverviewPage of the "FCH" category in DocumentTree.cpp, or the page is
// not found under that category. The fixed id 17 is the one to pass to InfoDocExists and
// ReplaceInfoDocText.
void InsertFlowchartOverview(TDMGeneral& dm, const std::string& text)
{
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO InfoDocs (InfoDocsID, InfoDocsNumber, InfoDocsType, InfoDocsName, InfoDocsText) "
                   "VALUES (17, -1, 'O', 'Flow Charts', :Text)",
                   {TSqlParam::Memo("Text", text)});
}

// Goes by InfoDocsID, not InfoDocsNumber, which is -1 for the flowchart page. An unknown id
// changes nothing.
void ReplaceInfoDocText(TDMGeneral& dm, std::int32_t id, const std::string& text)
{
    dm.ExecSQLText(dm.qryTemp, "UPDATE InfoDocs SET InfoDocsText=:Text WHERE InfoDocsID=:ID",
                   {TSqlParam::Memo("Text", text), TSqlParam::Integer("ID", id)});
}
