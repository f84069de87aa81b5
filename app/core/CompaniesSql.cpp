#include "CompaniesSql.h"

#include "DM1.h"

namespace {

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
    dm.ExecSQLText(dm.qryTemp, "UPDATE Companies SET CompaniesPassword=:Stored WHERE CompaniesPassword=:Old",
                   {TSqlParam::Text("Stored", stored), TSqlParam::Text("Old", old)});
}

void InsertFirstCompany(TDMGeneral& dm, const std::string& abn, const std::string& name)
{
    dm.ExecSQLText(dm.qryTemp,
                   "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, 1)",
                   {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name)});
}

void DropInstallMarker(TDMGeneral& dm)
{
    dm.ExecSQLText(dm.qryTemp, "DROP TABLE Install;");
}
