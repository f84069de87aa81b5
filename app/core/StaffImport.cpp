/*
 * Inserts the records of a CSV file into Staff and words the outcome for the user. ImportStaff
 * first builds a TImportRun, which fixes the INSERT text and loads the current members' names, and
 * then hands it the records one by one inside WriteInOneTransaction. The run adds its counts and
 * issues to one TStaffImportResult, which ImportReport turns into text. Which file column feeds
 * which field comes from a TCsvMapping, kept in an ini file with a section per ABN.
 */
#include "StaffImport.h"

#include "AppContext.h"
#include "CSVStringInfo.h"
#include "DM1.h"
#include "IniFile.h"
#include "StaffSql.h"
#include "StaffWizard.h"
#include "UiText.h"
#include "WorkTransaction.h"

#include <QDir>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

// Each column name must be one that FindStaffColumn knows, as TImportRun takes the INSERT's names
// and the value checks from the column it returns. TImportRun also compares the captions "Surname"
// and "First Name" as text, so a change to either must be made there too. A changed caption also
// turns mappings already saved under the old one into unused columns.
const std::array<TImportField, 13> ImportFields = {{
    {"Payroll No.", "StaffPayrollNumber"},
    {"Surname", "StaffSurname"},
    {"First Name", "StaffFirstName"},
    {"Date of Birth", "StaffDateOfBirth"},
    {"Department", "StaffDepartment"},
    {"Position Title", "StaffPositionTitle"},
    {"Start Date", "StaffStartDate"},
    {"Hourly Rate", "StaffHourlyRate"},
    {"Salary Rate", "StaffSalaryRate"},
    {"Probation Due Date", "StaffProbationDateDue"},
    {"Performance Review Rating", "StaffPerformanceReviewRating"},
    {"Mandatory Training 1", "StaffMandatoryTraining1"},
    {"Mandatory Training 2", "StaffMandatoryTraining2"},
}};

// The match is exact, case included: "surname" finds nothing. The pointer leads into ImportFields,
// so callers may keep it.
const TImportField* FindImportField(const QString& caption)
{
    for (const TImportField& field : ImportFields)
        if (caption == QLatin1String(field.Caption))
            return &field;
    return nullptr;
}

QString CsvMapFile(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("csvmap.ini"));
}

TCsvMapping ReadCsvMapping(const QString& file, const std::string& abn, int columns)
{
    const ui::TIniFile ini(file);
    TCsvMapping mapping;
    for (int c = 0; c < columns; ++c) {
        const QString caption =
            ui::ToQString(ini.ReadString(abn, std::to_string(c), ui::ToAnsiOrRaise(UnusedCaption)));
        // A stored caption that ImportFields does not have is replaced, so the result holds one
        // usable caption for each of the `columns` columns.
        mapping.Captions << (FindImportField(caption) ? caption : UnusedCaption);
    }
    mapping.FirstRow = ini.ReadBool(abn, "FirstRow", false);
    return mapping;
}

void WriteCsvMapping(const QString& file, const std::string& abn, const TCsvMapping& mapping)
{
    ui::TIniFile ini(file);
    // Keys past the last caption are not removed. Saving 5 columns after 8 leaves keys 5 to 7,
    // which count again when 8 columns are read.
    for (int c = 0; c < mapping.Captions.size(); ++c)
        ini.WriteString(abn, std::to_string(c), ui::ToAnsiOrRaise(mapping.Captions[c]));
    ini.WriteBool(abn, "FirstRow", mapping.FirstRow);
}

namespace {

// A mapped column of the file.
struct TTarget {
    // Position in the record's fields, counted from 0.
    int Index;
    const TImportField* Field;
    const TStaffColumn* Column;
};

// The LIKE pattern matching names that end with the text, its wildcards
// taken literally.
std::string EndsWithPattern(const std::string& text)
{
    // The escape character must be the one named by ESCAPE in IsSimilarMemberThere, and is itself
    // escaped: "a_b!" becomes "%a!_b!!".
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    return pattern;
}

// Holds what stays the same from line to line, plus the names known so far. Record must be called
// in file order, since each stored member's name joins those that later lines are compared with.
class TImportRun {
public:
    TImportRun(TDMGeneral& dm, const TCsvMapping& mapping, const QDate& today) : dm_(dm), today_(today)
    {
        for (int c = 0; c < mapping.Captions.size(); ++c)
            if (const TImportField* field = FindImportField(mapping.Captions[c])) {
                targets_.push_back({c, field, FindStaffColumn(field->Column)});
                if (QLatin1String(field->Caption) == QLatin1String("Surname"))
                    surname_ = c;
                else if (QLatin1String(field->Caption) == QLatin1String("First Name"))
                    first_ = c;
            }
        // Both names are needed because Record refuses a line lacking either and uses them to look
        // for similar members.
        if (surname_ < 0 || first_ < 0)
            throw std::invalid_argument("Surname and First Name fields must be mapped to import.");
        // Placeholders number the mapped columns, not the file's. With Surname in file column 0,
        // column 1 unused and First Name in column 2, the text is "INSERT INTO Staff (StaffABN,
        // StaffSurname, StaffFirstName) VALUES (:ABN, :V0, :V1)".
        insert_ = "INSERT INTO Staff (StaffABN";
        std::string values = ") VALUES (:ABN";
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            insert_ += std::string(", ") + targets_[i].Column->Name;
            values += ", :V" + std::to_string(i);
        }
        insert_ += values + ")";
        dm_.ReopenQuery(dm_.qryTemp2,
                        std::string("SELECT StaffFirstName, StaffSurname FROM Staff WHERE StaffABN=:ABN AND ") +
                            StaffStateClause(TStaffState::Current),
                        {AbnParam(dm_)});
        for (dm_.qryTemp2.First(); !dm_.qryTemp2.Eof(); dm_.qryTemp2.Next())
            Remember(ui::ToQString(dm_.qryTemp2.FieldByName("StaffFirstName").AsString()),
                     ui::ToQString(dm_.qryTemp2.FieldByName("StaffSurname").AsString()));
        dm_.qryTemp2.Close();
    }

    // Imports the record, or says why not in `result`.
    void Record(const TCsvRecord& record, TStaffImportResult& result)
    {
        const auto refuse = [&](const QString& why) { result.Refused.push_back({record.Line, why}); };
        if (!record.Refused.isEmpty())
            return refuse(record.Refused);
        const QStringList& fields = record.Fields;
        // A line too short to reach the name's column counts as one with an empty name.
        const QString surname = surname_ < fields.size() ? fields[surname_] : QString();
        const QString first = first_ < fields.size() ? fields[first_] : QString();
        if (surname.trimmed().isEmpty() || first.trimmed().isEmpty())
            return refuse(QStringLiteral("the surname or the first name is missing."));

        TSqlParams params{AbnParam(dm_)};
        QStringList notes;
        QDate birth, start;
        // Index of the start date in `params`. It stays 0, the ABN's place, until a start date has
        // been read.
        std::size_t startParam = 0;
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            const TTarget& target = targets_[i];
            const QString caption = QLatin1String(target.Field->Caption);
            const std::string name = "V" + std::to_string(i);
            QString value;
            if (target.Index < fields.size())
                value = fields[target.Index];
            else if (!record.EndsWithSeparator || target.Index > fields.size())
                notes << QStringLiteral("the line has no value for \"%1\"").arg(caption);
            // A value the line lacks is blank too. Directly past the fields of a record that ends
            // with a separator it gets no note: with 2 fields, index 2 is silent and index 3 is
            // noted.
            const bool blank = value.trimmed().isEmpty();
            TCellValue cell = StaffCellValue(*target.Column, blank ? QString() : value, today_);
            if (!cell.Value && target.Column->Type == TStaffColumnType::Date) {
                // A date that is not one is left empty, as a blank one is.
                notes << QStringLiteral("%1 for \"%2\"; left empty").arg(cell.Error, caption);
                // Asking again without text gives an empty value to bind, as the INSERT names a
                // placeholder for each mapped column.
                cell = StaffCellValue(*target.Column, QString());
            }
            // Unlike a bad date, any other bad value refuses the whole line. Nothing has been
            // written for it yet, so there is nothing to undo.
            if (!cell.Value)
                return refuse(QStringLiteral("\"%1\": %2").arg(caption, cell.Error));
            // The parameter must carry the placeholder's name from `insert_`.
            cell.Value->Name = name;
            const std::string_view column = target.Column->Name;
            if (!cell.Value->Value.IsNull() && (column == "StaffDateOfBirth" || column == "StaffStartDate")) {
                (column == "StaffStartDate" ? start : birth) = DateOfValue(cell.Value->Value.AsDouble());
                // Taken before the push below, so the size is the index this value will get: for
                // the third mapped column, the ABN and two values give 3.
                if (column == "StaffStartDate")
                    startParam = params.size();
            }
            params.push_back(std::move(*cell.Value));
        }
        // A start before the birth follows the record sheet's rule: left empty.
        if (const QString error = StartDateError(birth, start); !error.isEmpty()) {
            // The error's last character is cut so that the text can run on; the full stop is
            // added once, after the notes are joined.
            notes << error.chopped(1) + QStringLiteral("; left empty");
            // This relies on StartDateError reporting nothing when there is no start date, because
            // `startParam` would then still point to the ABN.
            params[startParam] = TSqlParam::Null(params[startParam].Name, db::ftDate);
        }
        // The question comes only after a match is found, and any answer but 6 declines the line.
        // The notes gathered for a declined line are dropped with it.
        if (IsSimilarMemberThere(surname, first) &&
            dm_.AskYesNo(QStringLiteral("There is a staff record with First Name like \"%1\" and Surname like \"%2\", "
                                        "import the CSV record?")
                             .arg(first, surname)) != 6) {
            ++result.Declined;
            return;
        }
        try {
            dm_.ExecSQLText(dm_.qryTemp, insert_, params);
        } catch (const std::exception& e) {
            // A database error is not a refused line: it leaves the loop and ends the import, with
            // the line number put in front.
            throw std::runtime_error("Line " + std::to_string(record.Line) + ": " + e.what());
        }
        // Done only after the insert succeeded, so that a second line with the same names in this
        // file is asked about as well.
        Remember(first, surname);
        ++result.Imported;
        if (!notes.isEmpty())
            result.Notes.push_back({record.Line, notes.join(QStringLiteral("; ")) + QLatin1Char('.')});
    }

private:
    // A name's key: case folded, trailing blanks dropped, reversed, so
    // that names ending with a text are the keys starting with its key.
    static QString Key(const QString& name)
    {
        // "Smith " gives "htims" and "Goldsmith" gives "htimsdlog", so a test for a common ending
        // becomes a test for a common start, which a sorted map can search.
        QString key = name.toCaseFolded();
        while (!key.isEmpty() && key.back().isSpace())
            key.chop(1);
        std::reverse(key.begin(), key.end());
        return key;
    }

    void Remember(const QString& first, const QString& surname) { names_.emplace(Key(surname), Key(first)); }

    // Whether a current member's names end with these, as the engine's
    // LIKE finds them. The names held in memory rule out most lines without
    // a query; they can only match more loosely than the engine (any case,
    // trailing blanks), so the query decides whenever they match.
    bool IsSimilarMemberThere(const QString& surname, const QString& first)
    {
        const QString surnameKey = Key(surname);
        const QString firstKey = Key(first);
        bool candidate = false;
        // Keys that start with the same text lie side by side, beginning at lower_bound, so the
        // walk can stop at the first that does not. The test runs one way: a line's "Smith" finds
        // a member "Goldsmith", but "Goldsmith" does not find "Smith".
        for (auto it = names_.lower_bound(surnameKey); !candidate && it != names_.end() && it->first.startsWith(surnameKey);
             ++it)
            candidate = it->second.startsWith(firstKey);
        if (!candidate)
            return false;
        // Names that cannot be stored were refused above.
        dm_.ReopenQuery(dm_.qryTemp2,
                        "SELECT StaffID FROM Staff WHERE StaffABN=:ABN AND StaffFirstName LIKE :First ESCAPE '!' AND "
                        "StaffSurname LIKE :Surname ESCAPE '!' AND StaffTerminationDate IS NULL AND StaffDeleteDate "
                        "IS NULL",
                        {AbnParam(dm_),
                         TSqlParam::Text("First", EndsWithPattern(ui::ToAnsiOrRaise(first))),
                         TSqlParam::Text("Surname", EndsWithPattern(ui::ToAnsiOrRaise(surname)))});
        // One row is enough, so no record is read; being at the end straight after opening means
        // no match.
        const bool found = !dm_.qryTemp2.Eof();
        dm_.qryTemp2.Close();
        return found;
    }

    TDMGeneral& dm_;
    // One date for the whole run, so that all lines are judged alike even past midnight.
    const QDate today_;
    // The order here fixes the numbering of the :V placeholders, so it must not change once
    // `insert_` is built.
    std::vector<TTarget> targets_;
    int surname_ = -1;
    int first_ = -1;
    std::string insert_;
    // The current members' names by Key: surname key to first-name key.
    std::multimap<QString, QString> names_;
};

// Progress is told every this many lines.
constexpr int ProgressEvery = 25;

} // namespace

TStaffImportResult ImportStaff(TDMGeneral& dm, const TCsvFileText& file, const TCsvMapping& mapping,
                               const QDate& today, TImportProgress* progress)
{
    const TWorkTexts texts{"The staff records were not imported", "The staff records were imported",
                           "The staff records may have been imported in part", "import the file again"};
    // The current members are read first: a disk that fails them fails the import.
    std::optional<TImportRun> run;
    // The run is an optional so that it can be built inside the try and used after it. The lines
    // below use it unchecked, so RaiseWorkFailure must not return.
    try {
        run.emplace(dm, mapping, today);
    } catch (const std::exception& e) {
        RaiseWorkFailure(dm, texts, e);
    }
    TStaffImportResult result;
    const int total = file.Lines;
    TCsvRecordReader reader(file.Bytes, file.Separator);
    TCsvRecord record;
    if (mapping.FirstRow)
        reader.Next(record);
    // The whole file in one commit; a cancelled import stores nothing.
    const auto importLines = [&] {
        int told = -ProgressEvery;
        while (reader.Next(record)) {
            if (progress && reader.LinesRead() - told >= ProgressEvery) {
                told = reader.LinesRead();
                if (!progress->Step(told, total)) {
                    result.Cancelled = true;
                    break;
                }
            }
            if (!record.Empty)
                run->Record(record, result);
        }
        // The last step shows the full total and is the last chance to cancel, even though every
        // record has been handled by then.
        if (!result.Cancelled && progress && !progress->Step(total, total))
            result.Cancelled = true;
        // The rows counted so far are not kept, so the count must not claim them.
        if (result.Cancelled)
            result.Imported = 0;
        return !result.Cancelled;
    };
    WriteInOneTransaction(dm, texts, importLines);
    // Fetched after the loop, because the list is complete only when reading has ended.
    result.Windows1252Lines = reader.Windows1252Lines();
    return result;
}

QString ImportReport(const TStaffImportResult& result)
{
    // The other counts and lists may be partly filled after a cancel, so they are left out.
    if (result.Cancelled)
        return QStringLiteral("The import was cancelled; no staff record was imported.");
    QString text = QStringLiteral("Importing process finished.\n\n%1 staff record(s) imported.").arg(result.Imported);
    if (result.Declined > 0)
        text += QStringLiteral("\n%1 record(s) not imported at your choice.").arg(result.Declined);
    // Limits each list in the message: 23 refused lines show 20 and then "… and 3 more."
    constexpr std::size_t shown = 20;
    const auto list = [&](const std::vector<TImportIssue>& issues, const QString& heading) {
        if (issues.empty())
            return;
        text += QStringLiteral("\n\n") + heading;
        for (std::size_t i = 0; i < issues.size() && i < shown; ++i)
            text += QStringLiteral("\nLine %1: %2").arg(issues[i].Line).arg(issues[i].Text);
        if (issues.size() > shown)
            text += QStringLiteral("\n… and %1 more.").arg(issues.size() - shown);
    };
    list(result.Refused, QStringLiteral("%1 line(s) not imported:").arg(result.Refused.size()));
    list(result.Notes, QStringLiteral("%1 line(s) imported with a value left empty:").arg(result.Notes.size()));
    if (!result.Windows1252Lines.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < result.Windows1252Lines.size() && i < shown; ++i)
            lines << QString::number(result.Windows1252Lines[i]);
        text += QStringLiteral("\n\n%1 line(s) read as Windows-1252, as they are not UTF-8: %2")
                    .arg(result.Windows1252Lines.size())
                    .arg(lines.join(QStringLiteral(", ")));
        // The sentence ends here in either case: 20 lines close with a full stop, 21 with "… and 1
        // more."
        text += result.Windows1252Lines.size() > shown
                    ? QStringLiteral(" … and %1 more.").arg(result.Windows1252Lines.size() - shown)
                    : QStringLiteral(".");
    }
    return text;
}
