/*
 * Builds the CSV text of an open dataset in memory and writes it to disk. WriteStaffCsv passes
 * what StaffCsv returns to SaveCsvFile, which can also be called with text made elsewhere. Nothing
 * is written until the whole text is ready, so a failure while reading rows leaves the file at the
 * path untouched.
 */
#include "StaffExport.h"

#include "CsvText.h"
#include "DataSet.h"
#include "MachineErrors.h"
#include "OSSavedFile.h"
#include "UiText.h"

#include <QFile>

#include <optional>
#include <string>
#include <string_view>

QByteArray StaffCsv(db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns, const TCsvValue& value)
{
    QStringList titles;
    // Looked up once and reused for each row. A null entry marks a title without a field, whose
    // text comes from `value`.
    std::vector<db::TField*> fields;
    for (const TCsvColumn& column : columns) {
        titles << column.Title;
        fields.push_back(dataSet.FindField(column.Field));
    }
    // Titles are joined unquoted, so they must hold no comma, quote or line break.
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
    SaveCsvFile(path, StaffCsv(dataSet, columns, value));
}

void SaveCsvFile(const QString& path, const QByteArray& text)
{
    const std::string name = QFile::encodeName(path).toStdString();
    const auto notSaved = [&](const std::string& why) {
        return rtl::Exception("The file " + ui::ToAnsi(path).value_or(name) + " was not saved: " + why + ".");
    };
    try {
        os::SaveFile(name, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const os::ESaveRefused& e) {
        throw notSaved(e.what());
    } catch (const std::exception& e) {
        const std::optional<std::string> why = MachineReason(e, os::FolderOf(name));
        // With no reason to give, the exception goes on with its own type.
        if (!why)
            throw;
        throw notSaved(*why);
    }
}
