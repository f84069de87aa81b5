#include "ReportCsv.h"

namespace ui {

QByteArray CsvRecord(const QStringList& values)
{
    QByteArray out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        QString v = values[i];
        v.replace(QLatin1Char('"'), QLatin1String("\"\""));
        out += '"' + v.toUtf8() + '"';
    }
    return out + "\r\n";
}

QByteArray CsvRows(const ReportTable& table, const QStringList& columns, const rtl::TFormatSettings& settings)
{
    std::vector<int> indexes;
    if (columns.isEmpty())
        for (int i = 0; i < table.Columns.size(); ++i)
            indexes.push_back(i);
    for (const QString& c : columns)
        indexes.push_back(table.RequireColumn(c));
    QByteArray out;
    QStringList values;
    for (const auto& row : table.Rows) {
        values.clear();
        for (int i : indexes)
            values << PlainText(row[std::size_t(i)], settings);
        out += CsvRecord(values);
    }
    return out;
}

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
        for (std::size_t k = 0; k < indexes.size(); ++k)
            values << FormatCell(row[std::size_t(indexes[k])], block.Columns[k].Format, data.Settings);
        out += CsvRecord(values);
    }
    return out;
}

} // namespace ui
