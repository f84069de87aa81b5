// The tables the program makes itself: the scratch table of the document
// tree, the staff tables the start-up upgrades make or widen, and the
// export and package tables made when first needed. The delivered tables
// come with the database (tools/seed). Every routine tests before it
// changes, so running it again sends no statement that changes anything.
#pragma once

#include <string>
#include <vector>

class TDMGeneral;

// "ORDERED" in "MEMORY" (the data module's tabOrder), unless it is there:
// the in-memory database outlives a main window made again.
void CreateOrderedTable(TDMGeneral& dm);

// The main window's upgrades at every start, in order: StaffAdditional made
// or given its two super-fund columns, CustomReminders and StaffDocuments
// made, Staff given StaffTerminationNotice.
void RunSchemaUpgrades(TDMGeneral& dm);

// Export (the carrier of exported documents), when the main database lacks it.
void CreateExportTable(TDMGeneral& dm);
// Industries, Links, Libraries, IndustryMasterDocs and IndustryInfoDocs,
// each when the main database lacks it; the names of those it made.
std::vector<std::string> CreatePackageTables(TDMGeneral& dm);
// Drops those of the tables the main database holds (a step that failed or
// was cancelled takes back the tables it made).
void DropTablesPresent(TDMGeneral& dm, const std::vector<std::string>& tables);
