// A report table's rows as CSV, as the report shows them (CsvText.h for
// the record format).
#pragma once

#include "ReportLayout.h"

#include <QByteArray>

namespace ui {

// A header record of the block's column captions, then one record a row of
// the columns' values in their formats.
QByteArray ReportCsv(const ReportTableBlock& block, const ReportData& data);

} // namespace ui
