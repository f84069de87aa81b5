/*
 * Brings the program's tables to the shape the code expects: it creates those that are missing,
 * widens older ones, and drops tables a failed step has to take back. The steps reach a database
 * through TSchemaTarget, which pairs it with the function that runs a statement, so the same
 * upgrades work on the main database and on any other. On the main database the statements share
 * the data module's scratch queries qryTemp and qryTemp2. MakeProgramSchema replays the same
 * statements in an empty database and reads back what they declare, so the schema is described
 * only by the SQL here and in the delivered text.
 */
#include "AppSchema.h"

#include "DM1.h"
#include "RtlExcept.h"
#include "StaffLifecycle.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

// Whether the table has the column, read from its field definitions: no
// rows are read, and nothing stays open on the table that an upgrade then
// restructures.
bool HasColumn(TQUVDatabase& database, const char* table, const char* column)
{
    TQUVTable definitions;
    definitions.SetDatabaseName(database.DatabaseName());
    definitions.SetTableName(table);
    // Update loads the definitions from the table itself; IndexOf then gives a negative number for
    // a name not among them.
    definitions.FieldDefs().Update();
    return definitions.FieldDefs().IndexOf(column) >= 0;
}

// Whether it made the table.
bool CreateWhenMissing(const TSchemaTarget& target, const char* table, const char* statement)
{
    // Only the name is tested. A table that exists with fewer columns is left as it is, which is
    // why columns added later need their own HasColumn test and ALTER statement.
    if (target.Database.TableExists(table))
        return false;
    target.Run(statement);
    return true;
}

// The main database, its statements through the data module's scratch query.
TSchemaTarget MainTarget(TDMGeneral& dm, TQUVQuery& query)
{
    // The function holds references to the data module and the query, not copies, so the target
    // must not outlive them.
    return {dm.DB, [&dm, &query](const std::string& statement) { dm.ExecSQLText(query, statement); }};
}

// The first-run marker: delivered, and dropped once the company data is taken.
constexpr const char* FirstRunMarker = "Install";

// Kept as a constant because CreateExportTable and MakeProgramSchema both run it: the table made
// on demand and the shape reported for it cannot drift apart.
constexpr const char* ExportStatement =
    "CREATE TABLE Export (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName CHAR(255), "
    "UserDocsText FORMATTEDMEMO);";

// One list drives CreatePackageTables, MissingPackageTables and MakeProgramSchema, so a pair added
// here reaches all three. Its order is the order of creation and of the names returned.
constexpr std::pair<const char*, const char*> PackageTables[] = {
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

// The getting-compliant reminders a business was given: their calendar ids,
// days and the staff they name, so the calendar can be made again after a restore.
constexpr const char* ComplianceRemindersStatement =
    "CREATE TABLE ComplianceReminders (ComplianceRemABN CHAR(14), ComplianceRemSent VARCHAR(50), "
    "ComplianceRemDate DATE, ComplianceRemStaff MEMO);";

constexpr const char* CustomStatement = "CREATE TABLE Custom (CustomLogo GRAPHIC, CustomAbout GRAPHIC, CustomDemo "
                                        "BLOB, CustomBrindlemoorName VARCHAR(100), CustomBrindlemoorPhone "
                                        "VARCHAR(50));";

std::vector<std::string> TableNames(TQUVDatabase& database)
{
    std::vector<std::string> names;
    database.GetTableNames(names);
    return names;
}

} // namespace

std::string DeliveredSchemaText()
{
    QFile file(QStringLiteral(":/app-core/DeliveredSchema.sql"));
    // Stops here instead of returning an empty text, with which MakeProgramSchema would go on as
    // if no table were delivered.
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Exception("The program's schema is missing from the program.");
    const QByteArray text = file.readAll();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

void CreateOrderedTable(TDMGeneral& dm)
{
    if (!dm.tabOrder.Exists())
        dm.tabOrder.CreateTable();
}

void RunSchemaUpgrades(TDMGeneral& dm)
{
    // Tables are made through qryTemp, and altered through qryTemp2.
    const TSchemaTarget create = MainTarget(dm, dm.qryTemp);
    // The test is an exact "starts with", so an upgrade statement must begin with "ALTER" in
    // capitals and without a leading blank to reach qryTemp2. "ALTER TABLE Staff ..." goes there,
    // "CREATE TABLE StaffDocuments ..." to qryTemp.
    RunSchemaUpgrades(TSchemaTarget{dm.DB, [&dm, &create](const std::string& statement) {
                                        if (statement.rfind("ALTER", 0) == 0)
                                            dm.ExecSQLText(dm.qryTemp2, statement);
                                        else
                                            create.Run(statement);
                                    }});
    // Has to follow the upgrades: MemberTables lists StaffAdditional, CustomReminders and
    // StaffDocuments, which an older database may only have received a moment ago.
    RemoveRowsOfNoMember(dm);
}

void RunSchemaUpgrades(const TSchemaTarget& target)
{
    // Both branches end with the same two super-fund columns. StaffSuperFund is tested for the
    // pair, since one statement adds both.
    if (target.Database.TableExists("StaffAdditional")) {
        if (!HasColumn(target.Database, "StaffAdditional", "StaffSuperFund"))
            target.Run("ALTER TABLE StaffAdditional ADD (StaffSuperFund CHAR(50), "
                       "StaffSuperFundContactNumber CHAR(50) );");
    } else {
        // A column added to this statement reaches new tables only; databases that already hold
        // StaffAdditional need a matching ALTER in the branch above.
        target.Run(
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
    // MemberTables finds a member's rows by CustomRemStaffID here and by StaffID in
    // StaffDocuments, so renaming either column means changing that list too.
    CreateWhenMissing(target, "CustomReminders",
                      "CREATE TABLE CustomReminders (CustomRemID AUTOINC, CustomRemStaffID INTEGER, CustomRemItem "
                      "VARCHAR(200), CustomRemCriticalDate DATE, CustomRemReminderDate DATE, CustomRemArchiveDate "
                      "DATE, CustomRemSent VARCHAR(50), CustomRemNotes MEMO);");
    CreateWhenMissing(target, "StaffDocuments",
                      "CREATE TABLE StaffDocuments (StaffID INTEGER, StaffDocID AUTOINC, StaffDocName VARCHAR(512), "
                      "StaffDocFile VARCHAR(1024) );");
    // Staff is not tested for existence, because the upgrades never make it: it must already be
    // there when they run.
    if (!HasColumn(target.Database, "Staff", "StaffTerminationNotice"))
        target.Run("ALTER TABLE Staff ADD (  StaffTerminationNotice VARCHAR(512) );");
}

void CreateExportTable(TDMGeneral& dm)
{
    CreateWhenMissing(MainTarget(dm, dm.qryTemp), "Export", ExportStatement);
}

std::vector<std::string> CreatePackageTables(TDMGeneral& dm)
{
    const TSchemaTarget target = MainTarget(dm, dm.qryTemp);
    // Holds only the tables this call made, so a caller that undoes its step can pass the result
    // to DropTablesPresent without losing tables that were there before.
    std::vector<std::string> made;
    for (const auto& [table, statement] : PackageTables)
        if (CreateWhenMissing(target, table, statement))
            made.push_back(table);
    return made;
}

std::vector<std::string> MissingPackageTables(TDMGeneral& dm)
{
    // Changes nothing, so the list can be taken before CreatePackageTables runs and is still at
    // hand if that call ends in an exception and returns no names.
    std::vector<std::string> missing;
    for (const auto& [table, statement] : PackageTables)
        if (!dm.DB.TableExists(table))
            missing.push_back(table);
    return missing;
}

bool CreateCustomTable(TDMGeneral& dm)
{
    return CreateWhenMissing(MainTarget(dm, dm.qryTemp), "Custom", CustomStatement);
}

bool CreateComplianceRemindersTable(TDMGeneral& dm)
{
    return CreateWhenMissing(MainTarget(dm, dm.qryTemp), "ComplianceReminders", ComplianceRemindersStatement);
}

void DropTablesPresent(TDMGeneral& dm, const std::vector<std::string>& tables)
{
    // Each name is looked up again just before its drop, so a list that was only partly created is
    // fine: with Links made and Libraries not, only Links is dropped. The names go into the SQL as
    // they are and must be plain table names.
    for (const std::string& table : tables)
        if (dm.DB.TableExists(table))
            dm.ExecSQLText(dm.qryTemp, "DROP TABLE " + table + ";");
}

// The flags come from lists of names taken between the steps, so the order of the steps decides
// them. Staff is there from the first list on and gets Delivered and Always; a table first made by
// the upgrades gets Always alone; Links, made after both lists, gets neither.
std::vector<TProgramTable> MakeProgramSchema(const TSchemaTarget& empty)
{
    empty.Run(DeliveredSchemaText());
    const std::vector<std::string> delivered = TableNames(empty.Database);
    RunSchemaUpgrades(empty);
    std::vector<std::string> always = TableNames(empty.Database);
    // The marker is dropped once the company data is taken, so a database in use may rightly lack
    // it.
    std::erase_if(always, [](const std::string& table) { return table == FirstRunMarker; });
    // From here on the tables are created without a test, which relies on `empty` having held no
    // tables and on the delivered text making none of these.
    empty.Run(ExportStatement);
    for (const auto& [table, statement] : PackageTables)
        empty.Run(statement);
    empty.Run(CustomStatement);
    empty.Run(ComplianceRemindersStatement);
    std::vector<TProgramTable> tables;
    for (const std::string& table : TableNames(empty.Database))
        tables.push_back({DeclaredShape(empty.Database, table), std::ranges::count(always, table) > 0,
                          std::ranges::count(delivered, table) > 0});
    return tables;
}
