// The staff data model: the columns of Staff and StaffAdditional in table
// order with their display labels (the lists' titles and the current
// staff's CSV header), the three states of a member, and the values derived
// from a row (length of service, the salary inclusion and exclusion lists).
#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TStaffColumnType { AutoInc, Char, VarChar, Date, Logical, Float, Integer, Memo };

struct TStaffColumn {
    const char* Name;
    TStaffColumnType Type;
    // Characters a text column holds; 0 for other types.
    int Size;
    const char* Label;
};

// Staff's 47 columns in table order.
extern const std::array<TStaffColumn, 47> StaffColumns;
// StaffAdditional's columns in table order, its StaffID excluded (31).
extern const std::array<TStaffColumn, 31> StaffAdditionalColumns;

// A column of Staff or StaffAdditional by name (any case); nullptr for any
// other name. Column names put into SQL text come only through here.
const TStaffColumn* FindStaffColumn(std::string_view name);
// Whether the column belongs to Staff (not StaffAdditional).
bool IsStaffTableColumn(const TStaffColumn& column);
// The 78 columns of the current list in its order: Staff's, then StaffAdditional's.
std::vector<const TStaffColumn*> CurrentListColumns();

enum class TStaffState { Current, Terminated, Deleted };

// The selection clause of a state, word for word as the lists use it.
const char* StaffStateClause(TStaffState state);
// The state a row is in: a delete date makes it deleted whatever else is set.
TStaffState StaffStateOf(bool terminated, bool deleted);
// "Current", "Terminated" or "Deleted".
QString StaffStateWord(TStaffState state);

// Length of service in years (days / 365), or none (shown blank). Current
// staff: from the start date to today, none without a start date or when
// the start lies after today; terminated and deleted: to the termination
// date, none without a start or termination date or when the start lies
// after the termination. Shown with one decimal.
std::optional<double> LengthOfService(TStaffState state, const QDate& start, const QDate& termination,
                                      const QDate& today);
// Years as shown: rounded to one decimal, halves away from zero (as the
// Terminated Staff report's ROUND(..., 1, HALFUP)); the lists, the reports
// and their CSV files all read alike.
double ShownYears(double years);
// Years as the lists, the reports and their files show them: "0.0", "1.9".
QString YearsText(double years);

// The years a typed or imported date may have.
inline constexpr int FirstStaffYear = 1900;
inline constexpr int LastStaffYear = 2100;

// A date of birth after today cannot be; the import and the record sheet
// refuse it. The refusal names the date as `typed`; "" when it may stand.
QString BirthDateError(const QDate& birth, const QDate& today, const QString& typed);

// The salary inclusion marks as the record sheet writes them.
inline constexpr const char* IncludedMark = "I";
inline constexpr const char* ExcludedMark = "E";
inline constexpr const char* NeitherMark = " ";

// The five inclusion columns in report order with their captions.
struct TInclusionItem {
    const char* Column;
    const char* Caption;
};
extern const std::array<TInclusionItem, 5> InclusionItems;

// The captions of the items whose mark is `mark`, each followed by a line
// feed (the record-sheet report's INCLUSIONS and Exclusions). `markOf`
// gives a column's mark.
template <class MarkOf>
QString InclusionList(const MarkOf& markOf, std::string_view mark)
{
    QString text;
    for (const TInclusionItem& item : InclusionItems)
        if (std::string_view(markOf(item.Column)) == mark)
            text += QString::fromLatin1(item.Caption) + QLatin1Char('\n');
    return text;
}

// The pick lists of the current grid and the record sheet.
extern const std::array<const char*, 5> StaffSources;
// The record sheet's spelling.
extern const std::array<const char*, 4> StaffStatusesSheet;
// The current grid's spelling.
extern const std::array<const char*, 4> StaffStatusesGrid;
extern const std::array<const char*, 2> StaffPayKinds;
// "January" .. "December", "3 monthly", "6 monthly".
extern const std::array<const char*, 14> ReviewMonths;

// A QDate as the platform's date value (days since 30/12/1899) and back; a
// value below 1 (a NULL date) is no date.
double DateValue(const QDate& date);
QDate DateOfValue(double value);
