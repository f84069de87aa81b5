// Report layouts, defined in code as plain values: the sheet, a title band,
// a page footer, and a body of blocks that follow one another down the
// pages. A list report's body is one table block (optionally grouped, with
// totals); a free-form sheet mixes sections of labelled fields with
// sub-tables.
//
// Texts of a layout (titles, group headers and footers, totals, fields, the
// footer) may hold placeholders in square brackets, filled once when the
// report is prepared, never again inside what they were filled with:
//   [NAME]        a report variable ("[BUSINESSNAME]", "[ABN]", "[NOTES]")
//   [TITLE]       the report's title
//   [GROUP]       the group's key, in the group's format (group bands)
//   [COUNT]       the rows of the group, or of the table (totals)
//   [SUM:column]  the sum of a column, in that column's format (totals)
//   [PAGE] [PAGES] [DATE]   page number, page count, printed date (footer)
// A name that is none of these, a variable not set included, stays as
// written, so a missing variable shows on the page.
#pragma once

#include "ReportData.h"
#include "ReportFormat.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace ui {

struct ReportFont {
    QString Family = QStringLiteral("Liberation Sans");
    double Size = 9; // points
    bool Bold = false;
    bool Italic = false;
    bool operator==(const ReportFont&) const = default;
};

struct ReportFonts {
    ReportFont Title{.Size = 14, .Bold = true};
    ReportFont TitleLine{.Size = 9};          // the lines beside the title
    ReportFont Heading{.Size = 10, .Bold = true}; // section headings, table captions, group headers
    ReportFont ColumnHeader{.Size = 8.5, .Bold = true};
    ReportFont Body{.Size = 9};
    ReportFont Label{.Size = 9, .Bold = true}; // field labels
    ReportFont Footer{.Size = 8};
};

// A column of a table: where its values come from and how they show.
struct ReportColumn {
    QString Source{};   // the table's column
    QString Caption{};  // the header text; wraps within the column
    double Width = 1; // share of the table's width, against the other columns'
    Qt::Alignment Align = Qt::AlignLeft;
    ReportFormat Format{};
    bool Wrap = false; // a long value wraps onto more lines; otherwise it is cut short with "…"
};

// A group footer or a table's summary: a text at the left and sums under
// their columns, below a thin rule.
struct ReportTotals {
    QString Text{};             // "[COUNT] staff", "Total"
    QStringList SumColumns{};   // columns (by Source) whose sums stand under them
};

// Rows with the same key, one after another in the data, form a group.
struct ReportGroup {
    QString KeyColumn{};                        // a column of the table
    QString HeaderText = QStringLiteral("[GROUP]");
    ReportFormat KeyFormat{};                   // how [GROUP] shows the key
    std::optional<ReportTotals> Footer{};
};

// A table: the body of a list report, or a sub-table of a sheet. Its column
// headers stand above its first row and again at the top of every page it
// continues on. A group header is never left at the foot of a page without
// the group's first row, nor a group's last row without the group's footer.
struct ReportTableBlock {
    QString Table{};      // the data table ("" the main table)
    QString Caption{};    // printed above the table when set
    std::vector<ReportColumn> Columns{};
    std::optional<ReportGroup> Group{};
    std::optional<ReportTotals> Summary{};
    // Printed under the headers when the table has no rows; the summary
    // follows it as usual.
    QString NoRowsText = QStringLiteral("No records to display");
};

// A labelled value of a sheet: a column of the section's table (its first
// row) or a text with placeholders.
struct ReportField {
    QString Label{};
    QString Column{};        // when set, the value comes from this column
    QString Text{};          // otherwise from this text ("[NOTES]")
    ReportFormat Format{};
    int Span = 1;          // grid cells the field takes in its line
    bool LabelAbove = false; // a line of its own: the label, and under it the value across the section
};

// A heading and fields in lines of `Columns` cells; values wrap within
// their cells, and a value longer than a page goes on over the next.
struct ReportSection {
    QString Heading{};
    QString Table{};          // the fields' table ("" the main table)
    int Columns = 2;        // cells a line
    double LabelShare = 0.4; // share of a cell the label takes
    std::vector<ReportField> Fields{};
};

using ReportBlock = std::variant<ReportSection, ReportTableBlock>;

struct ReportPageSetup {
    QPageSize::PageSizeId Size = QPageSize::A4;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF MarginsMm{12, 12, 12, 12};
};

// The report's title at the left and its lines (the business name and ABN,
// say) at the right, above a rule.
struct ReportTitleBand {
    QString Title{};
    QStringList Lines{QStringLiteral("[BUSINESSNAME]"), QStringLiteral("[ABN]")};
    bool EveryPage = false; // on every page, not only the first
};

struct ReportPageFooter {
    QString PageText = QStringLiteral("Page [PAGE] of [PAGES]"); // at the right
    QString DateText = QStringLiteral("Printed [DATE]");         // at the left; empty: none
};

struct ReportLayout {
    ReportPageSetup Page{};
    ReportTitleBand Title{};
    std::vector<ReportBlock> Blocks{};
    ReportPageFooter Footer{};
    ReportFonts Fonts{};
};

} // namespace ui
