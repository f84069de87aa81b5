/*
 * Holds the staff columns and pick lists, with the rules that go with them: finding a column,
 * telling a member's state, counting service and converting dates. Column pointers handed out here
 * lead into the two arrays, and IsStaffTableColumn depends on that. StaffStateClause and
 * StaffStateOf state one rule, in SQL and in C++, and must change together. DateValue and
 * DateOfValue are likewise a pair that shares DateZero.
 */
#include "StaffData.h"


#include <cctype>
#include <cmath>

namespace {

using T = TStaffColumnType;

// Ignores case. The lengths are compared first, so the loop can use one index for both names.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for a negative char, which a letter outside
    // ASCII can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Each row gives a name, a type, a length and a label; the length is 0 except for Char and
// VarChar. The array's size is part of its type: a row too many does not compile, but a row too
// few leaves a blank element at the end, so change the 47 with the rows.
const std::array<TStaffColumn, 47> StaffColumns = {{
    {"StaffID", T::AutoInc, 0, "Staff ID"},
    {"StaffABN", T::Char, 14, "ABN"},
    {"StaffPayrollNumber", T::Char, 10, "Payroll Number"},
    {"StaffSurname", T::Char, 50, "Surname"},
    {"StaffFirstName", T::Char, 50, "First Name"},
    {"StaffDateOfBirth", T::Date, 0, "Date of Birth"},
    {"StaffDepartment", T::Char, 50, "Department"},
    {"StaffPositionTitle", T::Char, 50, "Position Title"},
    {"StaffSource", T::Char, 25, "Source"},
    {"StaffStartDate", T::Date, 0, "Start Date"},
    {"StaffRecruitmentDocs", T::Logical, 0, "Recruitment Docs"},
    {"StaffStatus", T::Char, 25, "Status"},
    {"StaffSalary", T::Char, 6, "Salary"},
    {"StaffHourlyRate", T::Float, 0, "Hourly Rate"},
    {"StaffSalaryRate", T::Float, 0, "Salary Rate"},
    {"StaffLeaveLoading", T::Logical, 0, "Leave Loading"},
    {"StaffAllowances", T::Logical, 0, "Allowances"},
    {"StaffSignedLOF", T::Logical, 0, "Signed LOF"},
    {"StaffActionFormCompleted", T::Logical, 0, "Action Form Completed"},
    {"StaffCopyOfIDFiled", T::Logical, 0, "Copy Of ID Filed"},
    {"StaffSignedPD", T::Logical, 0, "Signed PD"},
    {"StaffTaxDecReceived", T::Logical, 0, "Tax Dec Received"},
    {"StaffOCSigned", T::Logical, 0, "OC Signed"},
    {"StaffProbationDateDue", T::Date, 0, "Probation Date Due"},
    {"StaffProbationReviewCompleted", T::Logical, 0, "Probation Review Completed"},
    {"StaffPerformanceReviewMonthDue", T::Char, 10, "Performance Review Month Due"},
    {"StaffPerformanceReviewCompleted", T::Logical, 0, "Performance Review Completed"},
    {"StaffPerformanceReviewRating", T::Integer, 0, "Performance Review Rating"},
    {"StaffMandatoryTraining1", T::Char, 10, "Mandatory Training 1"},
    {"StaffMandatoryTraining1Completed", T::Logical, 0, "Mandatory Training 1 Completed"},
    {"StaffMandatoryTraining2", T::Char, 10, "Mandatory Training 2"},
    {"StaffMandatoryTraining2Completed", T::Logical, 0, "Mandatory Training 2 Completed"},
    {"StaffTerminationDate", T::Date, 0, "Termination Date"},
    {"StaffExitSurveyConducted", T::Logical, 0, "Exit Survey Conducted"},
    {"StaffWasControllable", T::Logical, 0, "Was Controllable"},
    {"StaffWouldReemploy", T::Logical, 0, "Would Reemploy"},
    {"StaffDeleteDate", T::Date, 0, "Delete Date"},
    {"StaffDeleteNote", T::Char, 255, "Delete Note"},
    {"StaffNotes", T::Memo, 0, "Notes"},
    {"StaffLeaveEntitlementsDetail", T::Char, 255, "Leave Entitlements Detail"},
    {"StaffAllowancesDetail", T::Char, 255, "Allowances Detail"},
    {"StaffIncShiftPenalties", T::Char, 1, "Inc Shift Penalties"},
    {"StaffIncLeaveLoading", T::Char, 1, "Inc Leave Loading"},
    {"StaffIncOvertime", T::Char, 1, "Inc Overtime"},
    {"StaffIncPublicHoliday", T::Char, 1, "Inc Public Holiday"},
    {"StaffIncSuperannuation", T::Char, 1, "Inc Superannuation"},
    {"StaffTerminationNotice", T::VarChar, 512, "Termination Notice"},
}};

// Rows are laid out as in StaffColumns. A name must not stand in both arrays, since
// FindStaffColumn stops at the first match and would never reach the one here.
const std::array<TStaffColumn, 31> StaffAdditionalColumns = {{
    {"StaffHomeStreet", T::Char, 150, "Home Street"},
    {"StaffHomeCity", T::Char, 50, "Home City"},
    {"StaffHomeState", T::Char, 50, "Home State"},
    {"StaffHomePostcode", T::Char, 15, "Home Postcode"},
    {"StaffHomeCountry", T::Char, 50, "Home Country"},
    {"StaffPostalStreet", T::Char, 150, "Postal Street"},
    {"StaffPostalCity", T::Char, 50, "Postal City"},
    {"StaffPostalState", T::Char, 50, "Postal State"},
    {"StaffPostalPostcode", T::Char, 15, "Postal Postcode"},
    {"StaffPostalCountry", T::Char, 50, "Postal Country"},
    {"StaffPhoneHome", T::Char, 150, "Phone Home"},
    {"StaffPhoneMobile", T::Char, 150, "Phone Mobile"},
    {"StaffPhoneBussiness", T::Char, 150, "Phone Bussiness"},
    {"StaffEmail", T::Char, 150, "Email"},
    {"StaffEmergencyContact1Name", T::Char, 50, "Emergency Contact 1 Name"},
    {"StaffEmergencyContact1Relationship", T::Char, 50, "Emergency Contact 1 Relationship"},
    {"StaffEmergencyContact1Phone", T::Char, 150, "Emergency Contact 1 Phone"},
    {"StaffEmergencyContact1Email", T::Char, 150, "Emergency Contact 1 Email"},
    {"StaffEmergencyContact2Name", T::Char, 50, "Emergency Contact 2 Name"},
    {"StaffEmergencyContact2Relationship", T::Char, 50, "Emergency Contact 2 Relationship"},
    {"StaffEmergencyContact2Phone", T::Char, 150, "Emergency Contact 2 Phone"},
    {"StaffEmergencyContact2Email", T::Char, 150, "Emergency Contact 2 Email"},
    {"StaffBankName", T::Char, 50, "Bank Name"},
    {"StaffBankBSB", T::Char, 50, "Bank BSB"},
    {"StaffBankAccountName", T::Char, 50, "Bank Account Name"},
    {"StaffBankAccountNumber", T::Char, 50, "Bank Account Number"},
    {"StaffEmployeeTaxFileNumber", T::Char, 20, "Employee Tax File Number"},
    {"StaffSuperAccount", T::Char, 30, "Super Account"},
    {"StaffSuperNumber", T::Char, 30, "Super Number"},
    {"StaffSuperFund", T::Char, 50, "Super Fund"},
    {"StaffSuperFundContactNumber", T::Char, 50, "Super Fund Contact Number"},}};

// Returns a pointer into one of the arrays, valid as long as they are and not for the caller to
// delete, or null when neither has the name. "staffabn" finds StaffABN.
const TStaffColumn* FindStaffColumn(std::string_view name)
{
    for (const TStaffColumn& column : StaffColumns)
        if (SameName(column.Name, name))
            return &column;
    for (const TStaffColumn& column : StaffAdditionalColumns)
        if (SameName(column.Name, name))
            return &column;
    return nullptr;
}

// Decides by address, not by name: a copy of a column gives false even when it came from
// StaffColumns. Pass on the element that FindStaffColumn or CurrentListColumns pointed to.
bool IsStaffTableColumn(const TStaffColumn& column)
{
    return &column >= StaffColumns.data() && &column < StaffColumns.data() + StaffColumns.size();
}

// The pointers keep the arrays' order, 47 from StaffColumns and then 31 from
// StaffAdditionalColumns, 78 in all and none of them null.
std::vector<const TStaffColumn*> CurrentListColumns()
{
    std::vector<const TStaffColumn*> columns;
    for (const TStaffColumn& column : StaffColumns)
        columns.push_back(&column);
    for (const TStaffColumn& column : StaffAdditionalColumns)
        columns.push_back(&column);
    return columns;
}

// The three conditions divide the rows without overlap: a row with both dates set matches Deleted
// alone. The text is a bare condition without WHERE or brackets, so a caller that negates it must
// bracket it.
const char* StaffStateClause(TStaffState state)
{
    switch (state) {
    case TStaffState::Current:
        return "StaffTerminationDate IS NULL AND StaffDeleteDate IS NULL";
    case TStaffState::Terminated:
        return "StaffTerminationDate IS NOT NULL AND StaffDeleteDate IS NULL";
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumeration.
    case TStaffState::Deleted:
        break;
    }
    return "StaffDeleteDate IS NOT NULL";
}

// Deletion is tested first because it outranks termination: a member who is both counts as
// deleted, as in StaffStateClause.
TStaffState StaffStateOf(bool terminated, bool deleted)
{
    if (deleted)
        return TStaffState::Deleted;
    return terminated ? TStaffState::Terminated : TStaffState::Current;
}

QString StaffStateWord(TStaffState state)
{
    switch (state) {
    case TStaffState::Current:
        return QStringLiteral("Current");
    case TStaffState::Terminated:
        return QStringLiteral("Terminated");
    case TStaffState::Deleted:
        break;
    }
    return QStringLiteral("Deleted");
}

// Gives years as days divided by 365, leap days included: 1 January 2020 to 1 January 2024 is 1461
// days, about 4.003. A current member is counted up to `today` and `termination` is ignored; the
// other states count up to `termination`. No value means there is nothing to count, which differs
// from 0.0 for someone who starts today.
std::optional<double> LengthOfService(TStaffState state, const QDate& start, const QDate& termination,
                                      const QDate& today)
{
    if (state == TStaffState::Current) {
        // A member who has not started yet (or has no start) has served no time.
        if (!start.isValid() || start > today)
            return std::nullopt;
        return start.daysTo(today) / 365.0;
    }
    // A member who left before the start, or (deleted) was never
    // terminated, has no time to count.
    if (!start.isValid() || !termination.isValid() || start > termination)
        return std::nullopt;
    return start.daysTo(termination) / 365.0;
}

// One decimal, with halves going away from zero: 2.25 becomes 22.5, then 23, then 2.3.
double ShownYears(double years)
{
    return std::round(years * 10.0) / 10.0;
}

// Rounds through ShownYears so that the text agrees with the number shown elsewhere by that rule;
// a whole number keeps its decimal, 4 giving "4.0".
QString YearsText(double years)
{
    return QString::number(ShownYears(years), 'f', 1);
}

// The first text of each pair must match a name in StaffColumns, where all five are Char columns
// of length 1.
const std::array<TInclusionItem, 5> InclusionItems = {{
    {"StaffIncShiftPenalties", "Shift Penalties"},
    {"StaffIncLeaveLoading", "Leave Loading"},
    {"StaffIncOvertime", "Overtime"},
    {"StaffIncPublicHoliday", "Public Holiday"},
    {"StaffIncSuperannuation", "Superannuation"},
}};

const std::array<const char*, 5> StaffSources = {"Ad", "Internet Ad", "Referral", "Agency", "Other"};
// The same four choices as StaffStatusesGrid in the same order, but two differ in capitals ("Full
// Time", "Full time"), so an exact comparison across the lists fails.
const std::array<const char*, 4> StaffStatusesSheet = {"Full Time", "Part Time", "Casual", "Contract"};
const std::array<const char*, 4> StaffStatusesGrid = {"Full time", "Part time", "Casual", "Contract"};
const std::array<const char*, 2> StaffPayKinds = {"Wage", "Salary"};
// The first twelve are in calendar order, so the index plus one is the month's number; the last
// two are intervals and have no such number.
const std::array<const char*, 14> ReviewMonths = {"January", "February", "March",     "April",   "May",
                                                  "June",    "July",     "August",    "September", "October",
                                                  "November", "December", "3 monthly", "6 monthly"};

namespace {
// Day 0 of a TDateTime, so 31 December 1899 is 1 and 1 January 1900 is 2.
const QDate DateZero(1899, 12, 30);
}

// Gives whole days from DateZero: 1 January 2000 is 36526. An invalid date becomes 0, which
// DateOfValue turns back into an invalid one.
double DateValue(const QDate& date)
{
    return date.isValid() ? static_cast<double>(DateZero.daysTo(date)) : 0.0;
}

// An empty result means no objection. An invalid date passes as well, so a caller that needs a
// date must check for one itself; a birth today is accepted. The message quotes the text as it was
// typed.
QString BirthDateError(const QDate& birth, const QDate& today, const QString& typed)
{
    if (!birth.isValid() || birth <= today)
        return {};
    return QLatin1Char('"') + typed + QStringLiteral("\" is in the future");
}

QDate DateOfValue(double value)
{
    // Written as a negation so that NaN, for which every such comparison is false, is refused too.
    // The upper bound keeps the cast below within range.
    if (!(value >= 1) || value > 3000000)
        return {};
    // The cast drops the time of day: 36526.75 gives 1 January 2000, the same as 36526.
    return DateZero.addDays(static_cast<qint64>(value));
}
