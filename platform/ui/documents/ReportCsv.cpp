/*
 * Writes a report table block as CSV, finding all its columns before the first record so that rows
 * are then read by position. Groups and totals are left out.
 */
#include "ReportCsv.h"

#include "CsvText.h"

namespace ui {

QByteArray ReportCsv(const ReportTableBlock& block, const ReportData& data)
{
    const ReportTable& table = data.Table(block.Table);
    std::vector<int> indexes;
    QStringList values;
    for (const ReportColumn& c : block.Columns) {
        indexes.push_back(table.RequireColumn(c.Source));
        values << c.Caption;
    }
    QByteArray out = CsvRecord(values);
    for (const auto& row : table.Rows) {
        values.clear();
        // `indexes` and the block's columns run in step, so k gives both position and format.
        for (std::size_t k = 0; k < indexes.size(); ++k)
            values << FormatCell(row[std::size_t(indexes[k])], block.Columns[k].Format, data.Settings);
        out += CsvRecord(values);
    }
    return out;
}

} // namespace ui
