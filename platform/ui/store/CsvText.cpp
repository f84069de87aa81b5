/*
 * Turns report rows into CSV by choosing columns, taking each value's plain text and quoting it.
 */
#include "CsvText.h"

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
    // Runs even when the table has no rows, so a missing column is reported before any record is
    // built. With no names given it adds nothing, and the indexes above stand.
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

} // namespace ui
