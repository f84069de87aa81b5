#include "StaffExport.h"

#include "AtomicFile.h"
#include "CsvText.h"
#include "DataSet.h"
#include "UiText.h"

QByteArray StaffCsv(db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns, const TCsvValue& value)
{
    QStringList titles;
    std::vector<db::TField*> fields;
    for (const TCsvColumn& column : columns) {
        titles << column.Title;
        fields.push_back(dataSet.FindField(column.Field));
    }
    QByteArray out = titles.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        QStringList values;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // An empty (Null) value is an empty field, never a date or a "False".
            if (fields[i])
                values << (fields[i]->IsNull() ? QString() : ui::ToQString(fields[i]->AsString()));
            else
                values << (value ? value(columns[i].Field) : QString());
        }
        out += ui::CsvRecord(values);
    }
    dataSet.First();
    return out;
}

void WriteStaffCsv(const QString& path, db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns,
                   const TCsvValue& value)
{
    const QByteArray text = StaffCsv(dataSet, columns, value);
    ui::ReplaceFile(path, std::string_view(text.constData(), static_cast<std::size_t>(text.size())), 0600);
}
