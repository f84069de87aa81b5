#include "AppSchema.h"

#include "DM1.h"

#include <utility>

namespace {

// Whether the table has the column, read from its field definitions: no
// rows are read, and nothing stays open on the table that an upgrade then
// restructures.
bool HasColumn(TDMGeneral& dm, const char* table, const char* column)
{
    TQUVTable definitions;
    definitions.SetDatabaseName(dm.DB.DatabaseName());
    definitions.SetTableName(table);
    definitions.FieldDefs().Update();
    return definitions.FieldDefs().IndexOf(column) >= 0;
}

// Whether it made the table.
bool CreateWhenMissing(TDMGeneral& dm, const char* table, const char* statement)
{
    if (dm.DB.TableExists(table))
        return false;
    dm.ExecSQLText(dm.qryTemp, statement);
    return true;
}

} // namespace

void CreateOrderedTable(TDMGeneral& dm)
{
    if (!dm.tabOrder.Exists())
        dm.tabOrder.CreateTable();
}

void RunSchemaUpgrades(TDMGeneral& dm)
{
    if (dm.DB.TableExists("StaffAdditional")) {
        if (!HasColumn(dm, "StaffAdditional", "StaffSuperFund"))
            dm.ExecSQLText(dm.qryTemp2, "ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), "
                                        "StaffSuperFundContactNumber CHAR(50) );");
    } else {
        dm.ExecSQLText(
            dm.qryTemp,
            "CREATE TABLE StaffAdditional (StaffID INTEGER, StaffHomeStreet CHAR(150), StaffHomeCity CHAR(50), "
            "StaffHomeState CHAR(50), StaffHomePostcode CHAR(15), StaffHomeCountry CHAR(50), StaffPostalStreet "
            "CHAR(150), StaffPostalCity CHAR(50), StaffPostalState CHAR(50), StaffPostalPostcode CHAR(15), "
            "StaffPostalCountry CHAR(50), StaffPhoneHome CHAR(150), StaffPhoneMobile CHAR(150), StaffPhoneBussiness "
            "CHAR(150), StaffEmail CHAR(150), StaffEmergencyContact1Name CHAR(50), StaffEmergencyContact1Relationship "
            "CHAR(50), StaffEmergencyContact1Phone CHAR(150), StaffEmergencyContact1Email CHAR(150), "
            "StaffEmergencyContact2Name CHAR(50), StaffEmergencyContact2Relationship CHAR(50), "
            "StaffEmergencyContact2Phone CHAR(150), StaffEmergencyContact2Email CHAR(150), StaffBankName CHAR(50), "
            "StaffBankBSB CHAR(50), StaffBankAccountName CHAR(50), StaffBankAccountNumber CHAR(50), "
            "StaffEmployeeTaxFileNumber CHAR(20), StaffSuperAccount CHAR(30), StaffSuperNumber CHAR(30), "
            "StaffSuperFund CHAR(50), StaffSuperFundContactNumber CHAR(50))");
    }
    CreateWhenMissing(dm, "CustomReminders",
                      "CREATE TABLE CustomReminders (CustomRemID AUTOINC, CustomRemStaffID INTEGER, CustomRemItem "
                      "VARCHAR(200), CustomRemCriticalDate DATE, CustomRemReminderDate DATE, CustomRemArchiveDate "
                      "DATE, CustomRemSent VARCHAR(50), CustomRemNotes MEMO);");
    CreateWhenMissing(dm, "StaffDocuments",
                      "CREATE TABLE StaffDocuments (StaffID INTEGER, StaffDocID AUTOINC, StaffDocName VARCHAR(512), "
                      "StaffDocFile VARCHAR(1024) );");
    if (!HasColumn(dm, "Staff", "StaffTerminationNotice"))
        dm.ExecSQLText(dm.qryTemp2, "ALTER TABLE Staff ADD (  StaffTerminationNotice VARCHAR(512) );");
}

void CreateExportTable(TDMGeneral& dm)
{
    CreateWhenMissing(dm, "Export",
                      "CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, "
                      "UserDocsName CHAR(255), UserDocsText FORMATTEDMEMO);");
}

std::vector<std::string> CreatePackageTables(TDMGeneral& dm)
{
    const std::pair<const char*, const char*> tables[] = {
        {"Industries", "CREATE TABLE Industries (IndustryID AUTOINC, IndustryABN VARCHAR(14), IndustryName "
                       "VARCHAR(30), IndustryVersion VARCHAR(20),  IndustryLogo GRAPHIC, IndustryType VARCHAR(1));"},
        {"Links", "CREATE TABLE Links (LinkID AUTOINC, LinkABN VARCHAR(14), LinkPackID INTEGER, LinkDescription "
                  "VARCHAR(50), LinkURL VARCHAR(150));"},
        {"Libraries",
         "CREATE TABLE Libraries (LibID AUTOINC, LibABN VARCHAR(14), LibPackID INTEGER, LibSubCategoryID INTEGER,  "
         "LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), "
         "LibDocText FORMATTEDMEMO BLOBBlockSize 524288 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1);"},
        {"IndustryMasterDocs",
         "CREATE TABLE IndustryMasterDocs (IndMasterDocsID AUTOINC, IndMasterDocsABN VARCHAR(14) , "
         "IndMasterDocsPackID INTEGER, IndMasterDocsSubCategoryID INTEGER, IndMasterDocsSubCategoryID2 INTEGER,  "
         "IndMasterDocsNumber INTEGER,  IndMasterDocsType CHAR(1), IndMasterDocsName CHAR(255),  IndMasterDocsText "
         "FORMATTEDMEMO BLOBBlockSize 524288 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1, "
         "IndMasterDocsSavePDF LOGICAL );"},
        {"IndustryInfoDocs",
         "CREATE TABLE IndustryInfoDocs (IndInfoDocsID AUTOINC, IndInfoDocsABN VARCHAR(14), IndInfoDocsPackID "
         "INTEGER , IndInfoDocsNumber INTEGER, IndInfoDocsType CHAR(1),  IndInfoDocsName CHAR(255), "
         "IndInfoDocsText FORMATTEDMEMO BLOBBlockSize 102400 BLOBCompressionAlgorithm BZIP BLOBCompressionMode 1);"},
    };
    std::vector<std::string> made;
    for (const auto& [table, statement] : tables)
        if (CreateWhenMissing(dm, table, statement))
            made.push_back(table);
    return made;
}

void DropTablesPresent(TDMGeneral& dm, const std::vector<std::string>& tables)
{
    for (const std::string& table : tables)
        if (dm.DB.TableExists(table))
            dm.ExecSQLText(dm.qryTemp, "DROP TABLE " + table + ";");
}
