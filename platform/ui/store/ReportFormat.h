// How a report shows a value: as text, a short date, a number, currency or
// a Boolean's words. QtCore only, so the program's non-visual half formats
// the values it exports as the reports show them.
#pragma once

#include "ReportData.h"

#include <QString>

#include <optional>

namespace ui {

// How a value is shown.
struct ReportFormat {
    enum class Kind { Text, Date, Number, Currency, Boolean };
    Kind What = Kind::Text;
    int Decimals = 0;      // Number: decimals shown
    bool Thousands = true; // Number: digits grouped by thousands
    QString Picture{};     // Number: a picture ("0.0;; ") in place of the two above
    QString TrueText = QStringLiteral("Yes"), FalseText = QStringLiteral("No"); // Boolean

    static ReportFormat Text() { return {}; }
    // The settings' short date ("d/MM/yyyy").
    static ReportFormat Date() { return {.What = Kind::Date}; }
    static ReportFormat Number(int decimals, bool thousands = true) {
        return {.What = Kind::Number, .Decimals = decimals, .Thousands = thousands};
    }
    // A number by a picture: "0" digit, "#" optional digit, "," thousands,
    // up to three sections for positive, negative and zero values.
    static ReportFormat NumberPicture(QString picture) { return {.What = Kind::Number, .Picture = std::move(picture)}; }
    // "$1,234.50" and "-$1,234.50".
    static ReportFormat Currency() { return {.What = Kind::Currency}; }
    static ReportFormat Boolean(QString trueText = QStringLiteral("Yes"), QString falseText = QStringLiteral("No")) {
        return {.What = Kind::Boolean, .TrueText = std::move(trueText), .FalseText = std::move(falseText)};
    }
};

// The number a cell holds: a numeric variant (not a Boolean or a date), or
// a text that reads as a number; nothing otherwise.
std::optional<long double> CellNumber(const ReportCell& cell,
                                      const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

// A cell's text in a format. Null is empty in every format; a text cell
// shows as it is unless it is a Boolean's "True"/"False" or a number a
// number format can read; a value the format cannot show is shown plain.
QString FormatCell(const ReportCell& cell, const ReportFormat& format,
                   const rtl::TFormatSettings& settings = rtl::DefaultFormatSettings());

} // namespace ui
