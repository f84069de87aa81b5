// The staff lists as CSV files: the header line of the columns' titles,
// then one record a row with every value between double quotes (a double
// quote inside doubled), UTF-8, lines ended by CR LF. The file is replaced
// in one step and readable by its owner only (it may hold tax file and bank
// account numbers).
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
// Writes it to `path` with mode 0600; rtl::EOSError when it cannot.
void WriteStaffCsv(const QString& path, db::TDataSet& dataSet, const std::vector<TCsvColumn>& columns,
                   const TCsvValue& value = {});
