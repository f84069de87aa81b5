// The data a report prints: small value-type tables (column names and rows
// of cells) and the report's variables. The program's non-visual half fills
// them from its queries (QtCore only); nothing here knows the engine.
#pragma once

#include "FormatSettings.h"
#include "RtlExcept.h"
#include "Variant.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <variant>
#include <vector>

namespace ui {

// A report that cannot be built from its layout and data: a column the data
// does not have, a table that is missing, a layout without columns.
class EReportError : public rtl::Exception {
public:
    using Exception::Exception;
};

// One value: Null, a text, or a platform variant as a query's field gives it
// (narrow strings in the variant are Windows-1252).
class ReportCell {
public:
    ReportCell() = default; // Null
    ReportCell(QString text) : value_(std::move(text)) {}
    ReportCell(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    ReportCell(rtl::Variant value) : value_(std::move(value)) {}

    // Null, empty and Null variants alike.
    bool IsNull() const;
    const QString* Text() const { return std::get_if<QString>(&value_); }
    const rtl::Variant* Value() const { return std::get_if<rtl::Variant>(&value_); }

private:
    std::variant<std::monostate, QString, rtl::Variant> value_;
};

class ReportTable {
public:
    ReportTable() = default;
    explicit ReportTable(QStringList columns) : Columns(std::move(columns)) {}

    // The index of a column, names compared without regard to case; -1 when
    // there is none.
    int ColumnIndex(const QString& name) const;
    // As ColumnIndex, raising EReportError naming the column when it is missing.
    int RequireColumn(const QString& name) const;
    // Adds a row; it must have one cell a column (EReportError otherwise).
    void AddRow(std::vector<ReportCell> cells);
    int RowCount() const { return int(Rows.size()); }
    // A row's cell by column name (EReportError when the column is missing).
    const ReportCell& Cell(int row, const QString& column) const;

    QStringList Columns;
    std::vector<std::vector<ReportCell>> Rows;
};

// Everything a report is prepared from besides its layout.
struct ReportData {
    // The tables by name; the unnamed one ("") is the report's main table.
    std::map<QString, ReportTable> Tables;
    // The report's variables by name ("BUSINESSNAME", "ABN", ...), placed in
    // layout texts as "[NAME]"; names are upper case (SetVariable makes them so).
    QMap<QString, QString> Variables;
    // The date the footer prints; the clock's today unless a caller sets one.
    QDate PrintDate;
    rtl::TFormatSettings Settings = rtl::DefaultFormatSettings();

    void SetVariable(const QString& name, const QString& value) { Variables[name.toUpper()] = value; }
    // The named table; EReportError when there is none.
    const ReportTable& Table(const QString& name) const;
};

// The text of a cell as the field would give it with no format: dates in the
// short-date form (a time after it when there is one), Booleans "True" or
// "False", floats in general form with 15 digits, currency with up to four
// decimals, Null as nothing.
QString PlainText(const ReportCell& cell, const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

} // namespace ui
