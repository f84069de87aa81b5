// The staff lists as CSV files: the header line of the columns' titles,
// then one record a row with every value between double quotes (a double
// quote inside doubled), UTF-8, lines ended by CR LF. The file is the
// user's own, replaced in one step and readable by him only (it may hold
// tax file and bank account numbers), or by the group too in a folder a
// group shares (os::TSavedFile).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace db {
class TDataSet;
}

struct TCsvColumn {
    // A field of the dataset, or a name the `value` function knows.
    std::string Field;
    QString Title;
};

// The text of a column that is not a field of the dataset (a calculated
// column); empty when not given.
using TCsvValue = std::function<QString(const std::string& column)>;

// The CSV text of every record of the open dataset from the first, each
// field's text as the list shows it (dates in the short date format,
// LOGICAL values "True" or "False"), an empty (Null) value an empty field.
// The dataset is left on its first record.
QByteArray StaffCsv(db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns, const TCsvValue& value = {});
// Writes it to `path` (SaveCsvFile).
void WriteStaffCsv(const QString& path, db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns,
                   const TCsvValue& value = {});

// Saves `text` at `path` as the user's own file (os::SaveFile). Where it
// cannot, rtl::Exception in the user's words, the name as it was: "The
// file <path> was not saved: <why>." (another user's file there that this
// user may not replace, or a failure of the machine); another failure as
// the system raised it.
void SaveCsvFile(const QString& path, const QByteArray& text);
