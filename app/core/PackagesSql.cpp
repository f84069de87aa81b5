#include "PackagesSql.h"

#include "AppContext.h"
#include "DM1.h"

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
