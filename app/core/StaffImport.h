// Importing staff from comma-separated text: the thirteen fields a column
// of the file can be mapped to, the mapping kept per business in
// "csvmap.ini", and the import itself. Every value is checked against its
// column and bound; rows that cannot be stored are reported with their line
// numbers and the others stored, all in one transaction, so a cancelled
// import leaves nothing behind.
#pragma once

#include "CSVStringInfo.h"
#include "StaffData.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

class TDMGeneral;

// The caption of a column that is not imported.
inline const QString UnusedCaption = QStringLiteral("[Unused]");

struct TImportField {
    const char* Caption;
    const char* Column;
};
// The most columns a file's first line may have.
inline constexpr int MaxImportColumns = 256;

// The captions in menu order with their Staff columns.
extern const std::array<TImportField, 13> ImportFields;
// The field of a caption, or nullptr ("[Unused]", blank, unknown).
const TImportField* FindImportField(const QString& caption);

// The captions of a file's columns and the header box, per business.
struct TCsvMapping {
    QStringList Captions;
    bool FirstRow = false;
};
// "csvmap.ini" in the data folder.
QString CsvMapFile(const QString& dataFolder);
// The mapping of `columns` columns for the business: a caption not kept
// reads "[Unused]", FirstRow false.
TCsvMapping ReadCsvMapping(const QString& file, const std::string& abn, int columns);
// Key "0", "1", … per column with its caption, and "FirstRow".
void WriteCsvMapping(const QString& file, const std::string& abn, const TCsvMapping& mapping);

// Hears how far an import is; answering false cancels it.
class TImportProgress {
public:
    virtual ~TImportProgress() = default;
    virtual bool Step(int linesDone, int linesTotal) = 0;
};

struct TImportIssue {
    int Line = 0;
    QString Text;
};

struct TStaffImportResult {
    int Imported = 0;
    // Lines not imported: a value refused, a name missing, a line too long,
    // a quoted value that does not end properly.
    std::vector<TImportIssue> Refused;
    // Lines imported with a value left empty (a date that is not a date, a
    // date of birth in the future, a value the line lacks).
    std::vector<TImportIssue> Notes;
    // Lines the user chose not to import (a similar member exists).
    int Declined = 0;
    // Cancelled: nothing was stored.
    bool Cancelled = false;
    // The lines read as Windows-1252 because they are not UTF-8.
    std::vector<int> Windows1252Lines;
};

// Imports every record of `file` (the header line skipped when FirstRow)
// as a member of the current business: StaffABN and the mapped columns,
// nothing else. Surname and First Name must be mapped (std::invalid_argument
// otherwise). A date of birth after `today` is left empty, as a date that is
// not one. A line whose names match a current member's ends is asked about
// first. Committed at the end; rolled back when cancelled or when a
// database error stops it (raised).
TStaffImportResult ImportStaff(TDMGeneral& dm, const TCsvFileText& file, const TCsvMapping& mapping,
                               const QDate& today, TImportProgress* progress = nullptr);

// "Importing process finished." with the count and the lines reported,
// those read as Windows-1252 included.
QString ImportReport(const TStaffImportResult& result);
