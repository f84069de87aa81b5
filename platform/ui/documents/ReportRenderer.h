// A report prepared from its layout and data: pages of positioned items
// (lines of text with their rectangles, fonts and alignment; rules and
// boxes), in points from each sheet's top-left corner. Tests read the items;
// the page view, printers and PDF files paint them through PaintPage.
//
// Every line of text is broken or cut short when the report is prepared, so
// the preview, the printer and the PDF show the same lines on the same pages.
#pragma once

#include "PageSource.h"
#include "ReportLayout.h"

#include <QColor>
#include <QRectF>

#include <vector>

namespace ui {

// What an item of a page is, so that tests can find it.
enum class ReportRole {
    Title,         // the report's title
    TitleLine,     // a line of the title band (business name, ABN)
    TableCaption,  // the caption above a table
    ColumnHeader,  // a column's caption (a line of it)
    Cell,          // a line of a row's value
    NoRows,        // the text of an empty table
    GroupHeader,
    GroupFooter,   // a group footer's text
    GroupSum,      // a sum in a group footer
    Summary,       // a summary's text
    SummarySum,    // a sum in a summary
    SectionHeading,
    FieldLabel,
    FieldValue,    // a line of a field's value
    PageNumber,    // "Page n of m"
    PrintDate,
    Rule,          // a line
    Band,          // a shaded box behind a heading
};

struct ReportItem {
    ReportRole Role = ReportRole::Cell;
    QRectF Rect{};              // points from the sheet's top-left corner
    QString Text{};             // one line; empty for rules and bands
    ReportFont Font{};
    Qt::Alignment Align = Qt::AlignLeft;
    QColor Fill{};              // bands: the shade; rules: the colour
    int Block = -1;           // the layout's block it belongs to
    int Row = -1;             // cells: the row of the block's table
    QString Column{};           // cells, headers, sums, fields: the column (Source) or field label
    int Group = -1;           // rows and group bands: the group's number in its block, from 0

    bool IsText() const { return Role != ReportRole::Rule && Role != ReportRole::Band; }
};

struct ReportPage {
    std::vector<ReportItem> Items{};
};

class PreparedReport : public PageSource {
public:
    PreparedReport() = default;

    int PageCount() const override { return int(pages_.size()); }
    QPageLayout PageLayout(int index) const override;
    void PaintPage(int index, QPainter& painter, const QRectF& target) const override;
    // The text items of page `index` in reading order: one line a line,
    // items side by side joined by a tab.
    QString PageText(int index) const override;
    QString FooterText(int index) const override;

    const std::vector<ReportPage>& Pages() const { return pages_; }
    const ReportPage& Page(int index) const { return pages_.at(std::size_t(index)); }
    // The texts of page `index`'s items in a role, top to bottom.
    QStringList Texts(int index, ReportRole role) const;
    // The rows of block `block` that begin on page `index`, in order.
    std::vector<int> RowsOn(int index, int block = 0) const;
    QSizeF SheetSize() const { return layout_.fullRect(QPageLayout::Point).size(); }
    const QString& Title() const { return title_; }

private:
    friend class ReportPaginator;
    QPageLayout layout_;
    QString title_;
    std::vector<ReportPage> pages_;
};

// Lays the data out on pages. Needs a QGuiApplication (fonts are measured).
// EReportError when the layout names a table or column the data lacks, or
// when a table block has no columns.
PreparedReport PrepareReport(const ReportLayout& layout, const ReportData& data);

// Fills the placeholders of `text` from `values` (upper-case names) in one
// pass; unknown names stay as written.
QString FillPlaceholders(const QString& text, const QMap<QString, QString>& values);

} // namespace ui
