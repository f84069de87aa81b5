/*
 * Reads and writes the business rows of Companies, runs the clean-up of the sample business and
 * makes a chosen business the current one. Every statement here goes through the one shared query
 * qryTemp, so each reader copies its values into plain strings and closes the query before the
 * next statement replaces its text. At start-up the data module either inserts the first business
 * and drops the Install marker, or reads the stored password; after that SelectCurrentCompany
 * picks the business to open.
 */
#include "CompaniesSql.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentsSql.h"
#include "Preferences.h"
#include "StartupPassword.h"

namespace {

// Expects an open query whose columns include CompaniesABN and CompaniesName. The row is copied
// before the close, and the query ends closed whether or not it had a row.
std::optional<TCompany> FirstCompany(TQUVQuery& query)
{
    std::optional<TCompany> company;
    if (!query.Eof())
        company = TCompany{query.FieldByName("CompaniesABN").AsString(), query.FieldByName("CompaniesName").AsString()};
    query.Close();
    return company;
}

} // namespace

std::optional<TCompany> SelectCurrentCompany(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT * FROM Companies WHERE CompaniesSelected=1");
    if (std::optional<TCompany> selected = FirstCompany(dm.qryTemp))
        return selected;
    // Reached only when no row is marked; without an ORDER BY the engine decides which row comes
    // first.
    dm.ReopenQuery(dm.qryTemp, "SELECT TOP 1 * FROM Companies");
    return FirstCompany(dm.qryTemp);
}

std::optional<std::string> ReadStartupPassword(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT CompaniesPassword FROM Companies WHERE CompaniesPassword IS NOT NULL");
    std::optional<std::string> password;
    if (!dm.qryTemp.Eof())
        password = dm.qryTemp.FieldByName("CompaniesPassword").AsString();
    dm.qryTemp.Close();
    return password;
}

void ReplaceStartupPassword(TDMGeneral& dm, const std::string& old, const std::string& stored)
{
    // Rows are matched by the stored value, so those with another password or with NULL stay as
    // they are.
    dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesPassword=:Stored WHERE CompaniesPassword=:Old",
                   {TSqlParam::Text("Stored", stored), TSqlParam::Text("Old", old)});
}

void InsertFirstCompany(TDMGeneral& dm, const std::string& abn, const std::string& name)
{
    // Marked selected at once, so SelectCurrentCompany finds it later in the same start.
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, 1)",
                   {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name)});
}

void DropInstallMarker(TDMGeneral& dm)
{
    // The start asks for company data as long as this table exists. It is dropped after the
    // insert, so a failed insert leaves the question for the next start.
    dm.ExecSQLText(dm.qryTemp, "DROP TABLE Install;");
}

std::vector<TCompany> ListCompanies(TDMGeneral& dm)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT CompaniesName, CompaniesABN FROM Companies");
    std::vector<TCompany> companies;
    for (; !dm.qryTemp.Eof(); dm.qryTemp.Next())
        companies.push_back(
            TCompany{dm.qryTemp.FieldByName("CompaniesABN").AsString(), dm.qryTemp.FieldByName("CompaniesName").AsString()});
    dm.qryTemp.Close();
    return companies;
}

std::optional<TCompany> FindCompany(TDMGeneral& dm, const std::string& abn)
{
    dm.ReopenQuery(dm.qryTemp, "SELECT * FROM Companies WHERE CompaniesABN=:ABN", {TSqlParam::Text("ABN", abn)});
    return FirstCompany(dm.qryTemp);
}

void MakeBusinessCurrent(TDMGeneral& dm, const TCompany& company, bool markSelected)
{
    TAppContext& context = dm.Context();
    context.BusinessName = company.Name;
    context.BusinessABN = company.ABN;
    context.ReportVariables["BUSINESSNAME"] = company.Name;
    context.ReportVariables["ABN"] = "ABN: " + company.ABN;
    // The list is scoped to the current business, so the context's name and ABN must be set before
    // it is opened.
    OpenCompanyDocumentList(dm);
    if (markSelected && company.ABN != "0") {
        const TSqlParams abn{TSqlParam::Text("ABN", company.ABN)};
        // The two statements together leave one ABN marked: choosing 222 among 0, 111 and 222 sets
        // 222 to 1, then 0 and 111 to 0.
        dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesSelected=1 WHERE CompaniesABN=:ABN", abn);
        dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesSelected=0 WHERE CompaniesABN<>:ABN", abn);
    }
    LoadPreferences(context);
}

bool SampleBusinessExists(TDMGeneral& dm)
{
    return FindCompany(dm, "0").has_value();
}

void DeleteSampleBusiness(TDMGeneral& dm)
{
    dm.DB.StartTransaction();
    try {
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM UserDocs WHERE UserDocsABN='0'");
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM Staff WHERE StaffABN='0'");
        dm.ExecSQLText(dm.qryTemp, "DELETE FROM Companies WHERE CompaniesABN='0'");
        dm.DB.Commit(true);
    } catch (...) {
        // A commit that failed has ended the transaction itself.
        if (dm.DB.InTransaction())
            dm.DB.Rollback();
        // Passed on after the rollback, so the caller learns that nothing was deleted.
        throw;
    }
}

bool StartupPasswordSet(TDMGeneral& dm)
{
    return ReadStartupPassword(dm).has_value();
}

void WriteStartupPassword(TDMGeneral& dm, const std::optional<std::string>& password)
{
    // No WHERE clause: all rows get the same value. NULL makes ReadStartupPassword return none,
    // and the start then skips the password question.
    if (password)
        dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesPassword=:Stored",
                       {TSqlParam::Text("Stored", HashStartupPassword(*password))});
    else
        dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesPassword=NULL");
}
