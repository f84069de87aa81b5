/*
 * Looks values up in report tables and turns a cell into text when no format applies. Cell finds
 * its column through RequireColumn, which turns ColumnIndex's -1 into an EReportError, so a
 * misspelt name stops the report instead of printing a wrong column. PlainText is also what
 * FormatCell returns when a format does not suit a value.
 */
#include "ReportData.h"

#include "DateTime.h"
#include "NumberText.h"
#include "UiText.h"

namespace ui {

bool ReportCell::IsNull() const
{
    if (std::holds_alternative<std::monostate>(value_))
        return true;
    const rtl::Variant* v = Value();
    // A text cell holds no variant, so it is not Null even when its text is empty.
    return v && (v->IsNull() || v->IsEmpty());
}

int ReportTable::ColumnIndex(const QString& name) const
{
    // When two columns differ only in case, the first one is found.
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ReportTable::RequireColumn(const QString& name) const
{
    const int i = ColumnIndex(name);
    if (i < 0)
        throw EReportError("The report's data has no column \"" + name.toStdString() + "\".");
    return i;
}

void ReportTable::AddRow(std::vector<ReportCell> cells)
{
    // Checked before the row is stored, so a refused row leaves the table as it was.
    if (cells.size() != std::size_t(Columns.size()))
        throw EReportError("A report row has " + std::to_string(cells.size()) + " values for " +
                           std::to_string(Columns.size()) + " columns.");
    Rows.push_back(std::move(cells));
}

const ReportCell& ReportTable::Cell(int row, const QString& column) const
{
    // A row outside the table, including a negative one (a huge index after the cast), raises
    // std::out_of_range, not EReportError.
    return Rows.at(std::size_t(row)).at(std::size_t(RequireColumn(column)));
}

const ReportTable& ReportData::Table(const QString& name) const
{
    const auto it = Tables.find(name);
    if (it == Tables.end())
        throw EReportError(name.isEmpty() ? std::string("The report has no data.")
                                          : "The report's data has no table \"" + name.toStdString() + "\".");
    return it->second;
}

QString PlainText(const ReportCell& cell, const rtl::TFormatSettings& settings)
{
    if (cell.IsNull())
        return {};
    if (const QString* text = cell.Text())
        return *text;
    // Null and text cells have returned by now, so the cell holds a variant and the pointer can be
    // followed.
    const rtl::Variant& v = *cell.Value();
    if (v.IsArray()) {
        // Byte arrays are memo text; other arrays have no text.
        if (const auto* bytes = std::get_if<rtl::VariantBytes>(&v.Value()))
            return ToQString(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return {};
    }
    try {
        switch (v.VarType()) {
        case rtl::varBoolean:
            return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
        case rtl::varCurrency:
            // Passes the scaled integer, the same one CellNumber divides by VariantCurrencyScale.
            return QString::fromStdString(rtl::CurrToStr(v.AsInteger<std::int64_t>(), settings));
        case rtl::varDate:
            return QString::fromStdString(rtl::DateTimeToStr(v.AsDouble(), settings));
        case rtl::varString:
            return ToQString(v.AsString());
        case rtl::varOleStr:
            return QString::fromStdU16String(v.AsWideString());
        default:
            break;
        }
        // The remaining types are told apart by how they are stored; one with no case here gives
        // empty text.
        const auto& p = v.Value();
        if (const auto* i = std::get_if<std::int64_t>(&p))
            return QString::number(*i);
        if (const auto* u = std::get_if<std::uint64_t>(&p))
            return QString::number(*u);
        if (std::holds_alternative<double>(p) || std::holds_alternative<float>(p))
            return QString::fromStdString(rtl::FloatToStr(v.AsDouble(), settings));
    } catch (const rtl::Exception&) {
        // A date outside the calendar: shown as its number.
        if (const auto* d = std::get_if<double>(&v.Value()))
            return QString::fromStdString(rtl::FloatToStr(*d, settings));
    }
    return {};
}

} // namespace ui
