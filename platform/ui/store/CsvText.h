// CSV text: UTF-8, comma-separated, every value between double quotes with
// a double quote inside it doubled, each record ended by CR LF.
#pragma once

#include "ReportData.h"

#include <QByteArray>
#include <QStringList>

namespace ui {

// One record.
QByteArray CsvRecord(const QStringList& values);

// A table's rows, one record a row: the named columns in their order (every
// column of the table when none are named), each value's plain text.
// EReportError when a named column is missing.
QByteArray CsvRows(const ReportTable& table, const QStringList& columns = {},
                   const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

} // namespace ui
