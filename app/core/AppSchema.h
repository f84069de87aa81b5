// The program's schema: the delivered tables (DeliveredSchema.sql, which the
// seed writes), the scratch table of the document tree, the staff tables the
// start-up upgrades make or widen, and the export, package, branding and
// compliance-reminder tables made when first needed. Every routine tests
// before it changes, so running it again sends no statement that changes
// anything.
#pragma once

#include "ForeignFiles.h"

#include <functional>
#include <string>
#include <vector>

class TDMGeneral;
class TQUVDatabase;

// The statements that make the delivered tables, as one text.
std::string DeliveredSchemaText();

// "ORDERED" in "MEMORY" (the data module's tabOrder), unless it is there:
// the in-memory database outlives a main window made again.
void CreateOrderedTable(TDMGeneral& dm);

// A database the schema routines change other than the main one: the
// statements go through `run`.
struct TSchemaTarget {
    TQUVDatabase& Database;
    std::function<void(const std::string& statement)> Run;
};

// The upgrades at every start, in order: StaffAdditional made or given its
// two super-fund columns, CustomReminders and StaffDocuments made, Staff
// given StaffTerminationNotice. On the main database (the main window's
// start), or on a backup's scratch copy before it is restored. On the main
// database the rows that name no member go next (RemoveRowsOfNoMember).
void RunSchemaUpgrades(TDMGeneral& dm);
void RunSchemaUpgrades(const TSchemaTarget& target);

// A table whose rows name a staff member, and its column that holds her StaffID.
struct TMemberTable {
    const char* Table;
    const char* StaffColumn;
};
// Every table but Staff whose rows name a staff member. A member deleted for
// good goes from each, and the rows of each that name no member are
// removed; a table made to name a member is listed here.
inline constexpr TMemberTable MemberTables[] = {{"StaffAdditional", "StaffID"},
                                                {"Reminders", "RemindersStaffID"},
                                                {"CustomReminders", "CustomRemStaffID"},
                                                {"StaffDocuments", "StaffID"}};

// Export (the carrier of exported documents), when the main database lacks it.
void CreateExportTable(TDMGeneral& dm);
// Industries, Links, Libraries, IndustryMasterDocs and IndustryInfoDocs,
// each when the main database lacks it; the names of those it made.
std::vector<std::string> CreatePackageTables(TDMGeneral& dm);
// Those of them the main database lacks: what CreatePackageTables would make.
std::vector<std::string> MissingPackageTables(TDMGeneral& dm);
// Custom (branding), when the main database lacks it; whether it made it.
// Outside a transaction (tables are not made inside one).
bool CreateCustomTable(TDMGeneral& dm);
// ComplianceReminders (the getting-compliant reminders made), when the main
// database lacks it; whether it made it. Outside a transaction.
bool CreateComplianceRemindersTable(TDMGeneral& dm);
// Drops those of the tables the main database holds (a step that failed or
// was cancelled takes back the tables it made).
void DropTablesPresent(TDMGeneral& dm, const std::vector<std::string>& tables);

// A table of the program's schema as the program makes it.
struct TProgramTable {
    TTableShape Shape;
    // Every database of the program holds it once the upgrades ran; the
    // others (the first-run marker, the tables made when first needed) are
    // read only where they are.
    bool Always = false;
    // It comes with the delivered database (the upgrades do not make it).
    bool Delivered = false;
};

// Makes every table of the program's schema in `empty` (an open database
// holding no tables) as the program makes them, and returns them with their
// columns as declared there.
std::vector<TProgramTable> MakeProgramSchema(const TSchemaTarget& empty);
