// CSV text of report data: UTF-8, comma-separated, every value between
// double quotes with a double quote inside it doubled, each record ended by
// CR LF.
#pragma once

#include "ReportLayout.h"

#include <QByteArray>
#include <QStringList>

namespace ui {

// One record.
QByteArray CsvRecord(const QStringList& values);

// A table's rows, one record a row: the named columns in their order (every
// column of the table when none are named), each value's plain text.
QByteArray CsvRows(const ReportTable& table, const QStringList& columns = {},
                   const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

// A table block's rows as the report shows them: a header record of the
// columns' captions, then one record a row of the columns' values in their
// formats.
QByteArray ReportCsv(const ReportTableBlock& block, const ReportData& data);

} // namespace ui
