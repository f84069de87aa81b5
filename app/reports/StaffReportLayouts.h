// The layouts of the staff reports and of a member's record sheet, over the
// data app/core's StaffReports reads.
#pragma once

#include "ReportRenderer.h"
#include "StaffData.h"

#include <cstdint>

// The staff report of that index (0..11, the reports' titles as theirs);
// ui::EReportError for another index.
ui::ReportLayout StaffReportLayout(int index);

// The record sheet of one member: the member's details in sections, the
// termination details when the data's TERMINATE is 1, the notes, and the
// active and archived critical dates as sub-tables.
ui::ReportLayout RecordSheetLayout(const ui::ReportData& data);

class TDMGeneral;
class QDate;

// The staff report of that index, its query run now, laid out on pages
// printed `today`.
ui::PreparedReport PrepareStaffReport(TDMGeneral& dm, int index, const QDate& today);
// A member's record sheet in the state of the list it was chosen from.
ui::PreparedReport PrepareRecordSheet(TDMGeneral& dm, TStaffState state, std::int32_t staffId, const QDate& today);
