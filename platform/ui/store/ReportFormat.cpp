/*
 * Reads numbers out of cells and shows cells in a report's chosen format. FormatCell picks the
 * path by the format's kind: numbers go through CellNumber and then a picture for
 * rtl::FormatFloat, dates go to rtl::FormatDateTime, and Booleans become the format's two words. A
 * path that cannot show the value leaves the switch, and PlainText supplies the result.
 */
#include "ReportFormat.h"

#include "DateTime.h"
#include "NumberText.h"

#include <algorithm>
#include <optional>

namespace ui {

std::optional<long double> CellNumber(const ReportCell& cell, const rtl::TFormatSettings& settings)
{
    if (cell.IsNull())
        return std::nullopt;
    const rtl::Variant* value = cell.Value();
    // Text cells and both string variants are parsed alike, with the settings' number format;
    // blank text holds no number.
    if (!value || value->VarType() == rtl::varString || value->VarType() == rtl::varOleStr) {
        const QString text = PlainText(cell, settings).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return rtl::TryStrToFloat(text.toStdString(), settings);
    }
    const rtl::Variant& v = *value;
    // Must come before the tests on the stored type, because the integer here is the amount times
    // VariantCurrencyScale.
    if (v.VarType() == rtl::varCurrency)
        return static_cast<long double>(v.AsInteger<std::int64_t>()) / rtl::VariantCurrencyScale;
    // A date can be stored as a double, so it is refused before the double test below would return
    // it as a number.
    if (v.VarType() == rtl::varDate || v.VarType() == rtl::varBoolean)
        return std::nullopt;
    const auto& p = v.Value();
    if (const auto* i = std::get_if<std::int64_t>(&p))
        return static_cast<long double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&p))
        return static_cast<long double>(*u);
    if (const auto* d = std::get_if<double>(&p))
        return *d;
    if (const auto* f = std::get_if<float>(&p))
        return *f;
    return std::nullopt;
}

namespace {

std::string NumberPicture(const ReportFormat& format)
{
    // A picture given by the caller wins over Decimals and Thousands.
    if (!format.Picture.isEmpty())
        return format.Picture.toStdString();
    std::string picture = format.Thousands ? "#,##0" : "0";
    // Two decimals with thousands give "#,##0.00"; zero or fewer give no decimal point, and more
    // than 18 are cut to 18.
    if (format.Decimals > 0)
        picture += "." + std::string(std::size_t(std::min(format.Decimals, 18)), '0');
    return picture;
}

std::string CurrencyPicture(const rtl::TFormatSettings& settings)
{
    std::string digits = "#,##0";
    if (settings.CurrencyDecimals > 0)
        digits += "." + std::string(std::size_t(std::min(settings.CurrencyDecimals, 18)), '0');
    std::string symbol = "\"" + settings.CurrencyString + "\"";
    // The second section puts the minus before the symbol. With "$" and two decimals the picture
    // is "$"#,##0.00;-"$"#,##0.00, so -1234.5 shows as -$1,234.50. The quotes keep the symbol from
    // being read as picture characters.
    return symbol + digits + ";-" + symbol + digits;
}

} // namespace

QString FormatCell(const ReportCell& cell, const ReportFormat& format, const rtl::TFormatSettings& settings)
{
    if (cell.IsNull())
        return {};
    const rtl::Variant* v = cell.Value();
    try {
        switch (format.What) {
        case ReportFormat::Kind::Text:
            break;
        case ReportFormat::Kind::Date:
            // A plain double is taken as a date too; text cells have no variant and are shown as
            // they are.
            if (v && (v->VarType() == rtl::varDate || std::holds_alternative<double>(v->Value())))
                return QString::fromStdString(rtl::FormatDateTime(settings.ShortDateFormat, v->AsDouble(), settings));
            break;
        case ReportFormat::Kind::Number:
        case ReportFormat::Kind::Currency:
            if (v && v->VarType() == rtl::varBoolean)
                break;
            if (const auto n = CellNumber(cell, settings)) {
                const std::string picture = format.What == ReportFormat::Kind::Number ? NumberPicture(format)
                                                                                        : CurrencyPicture(settings);
                return QString::fromStdString(rtl::FormatFloat(picture, *n, settings));
            }
            break;
        case ReportFormat::Kind::Boolean:
            if (v && v->VarType() == rtl::varBoolean)
                return v->AsBoolean() ? format.TrueText : format.FalseText;
            // Needs a variant: a string variant "0" gives FalseText, while a text cell "0" passes
            // by and is shown as "0".
            if (v && v->VarType() != rtl::varDate && !v->IsArray())
                if (const auto n = CellNumber(cell, settings))
                    return *n != 0 ? format.TrueText : format.FalseText;
            if (const QString* text = cell.Text()) {
                if (text->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                    return format.TrueText;
                if (text->compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                    return format.FalseText;
            }
            break;
        }
    } catch (const rtl::Exception&) {
        // A value the format cannot show (a date outside the calendar) shows plain.
    }
    return PlainText(cell, settings);
}

} // namespace ui
