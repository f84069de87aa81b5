/*
 * Lays a report out into pages of positioned items, then paints those pages or reads their text
 * back. The paginator works out the printable area and the title, places the blocks one after
 * another at a running height, and adds the footers last, when the page count is known. A block
 * builds rows of cells whose lines are already broken, PlaceRow chooses the page, and Emit turns
 * the lines into items. Starting a page also repeats the headers of the table in progress.
 * Painting only scales finished items and never breaks lines again.
 */
#include "ReportRenderer.h"

#include "DateTime.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace ui {
namespace {

// Layout works in points throughout; a 12 mm margin becomes about 34.02.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kPadX = 2.5;      // inside a cell, left and right
constexpr double kPadY = 1.5;      // above and below a row's lines
constexpr double kBlockGap = 10;   // between blocks
constexpr double kTitleGap = 8;    // below the title band's rule
constexpr double kRule = 0.6;      // thickness of rules
constexpr double kMeasureDpi = 720; // fonts are measured at ten device units a point
constexpr double kScale = kMeasureDpi / 72.0;

const QColor kRuleColour(90, 90, 90);
const QColor kBandColour(228, 228, 228);

// Measuring and painting both take their fonts from here. A setting changed in only one of them
// would make the painted text differ in width from the lines broken for it.
QFont ToQFont(const ReportFont& f)
{
    QFont font(f.Family);
    font.setPointSizeF(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    // Unhinted outlines scale in step, so widths measured here hold on any device.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Line breaks of every kind (CR LF, LF CR, lone CR) become LF; tabs blanks.
QString NormalBreaks(QString text)
{
    // The pairs go before the lone CR; otherwise each CR LF would turn into two breaks and add an
    // empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Measures and breaks text in points.
class TextMeasure {
public:
    // The one-pixel image is never drawn on; it only lends the fonts a resolution. 720 / 0.0254 is
    // 28346.46, set as 28346 dots a metre, so a 9 point font measures 90 units and dividing by
    // kScale gives points again.
    TextMeasure() : device_(1, 1, QImage::Format_RGB32)
    {
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        device_.setDotsPerMeterX(dpm);
        device_.setDotsPerMeterY(dpm);
    }

    double LineHeight(const ReportFont& f) { return Metrics(f).lineSpacing() / kScale; }

    // The lines `text` takes within `width`: broken at its own line breaks,
    // then at word boundaries, a word wider than the width anywhere; never
    // none.
    QStringList Wrap(const QString& text, const ReportFont& f, double width)
    {
        QStringList lines;
        const QFont font = ToQFont(f);
        // At least one point, so a cell narrower than its padding still gives the layout a
        // positive width.
        const double w = std::max(1.0, width) * kScale;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const QString& paragraph : NormalBreaks(text).split(QLatin1Char('\n'))) {
            // Kept as a line of its own, so "a", an empty line and "b" take three lines and not
            // two.
            if (paragraph.isEmpty()) {
                lines << QString();
                continue;
            }
            QTextLayout layout(paragraph, font, &device_);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width has to be set before the line's length is read, because it decides
                // where the line ends.
                line.setLineWidth(w);
                QString piece = paragraph.mid(line.textStart(), line.textLength());
                // The blank at which a line was broken belongs to that line; left in, it would
                // push right-aligned text away from its edge.
                while (!piece.isEmpty() && piece.back().isSpace())
                    piece.chop(1);
                lines << piece;
            }
            layout.endLayout();
        }
        // Breaks at the end of a text add no empty lines.
        while (lines.size() > 1 && lines.back().isEmpty())
            lines.removeLast();
        if (lines.isEmpty())
            lines << QString();
        return lines;
    }

    // `text` on one line, cut short with "…" when wider than `width`.
    QString Elide(const QString& text, const ReportFont& f, double width)
    {
        // Breaks are normalised first so that CR LF becomes one blank and not two.
        QString one = NormalBreaks(text);
        one.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return Metrics(f).elidedText(one, Qt::ElideRight, std::max(1.0, width) * kScale);
    }

private:
    // Finds the metrics of a font, making them on first use. The reference holds only until
    // another new font makes the vector grow, so callers use it at once and do not keep it.
    const QFontMetricsF& Metrics(const ReportFont& f)
    {
        for (const auto& [font, metrics] : metrics_)
            if (font == f)
                return metrics;
        metrics_.emplace_back(f, QFontMetricsF(ToQFont(f), &device_));
        return metrics_.back().second;
    }

    QImage device_;
    std::vector<std::pair<ReportFont, QFontMetricsF>> metrics_;
};

// A line of a cell, in its font.
struct CellLine {
    // Font and role belong to the line and not the cell, because a field with its label above
    // holds label lines and value lines in one cell.
    QString Text;
    ReportFont Font;
    ReportRole Role;
    double Height = 0;
};

struct RowCell {
    // W is the full width, with kPadX inside it on both sides; Emit takes the padding off when it
    // places the text.
    double X = 0, W = 0;
    Qt::Alignment Align = Qt::AlignLeft;
    QString Column;
    std::vector<CellLine> Lines;
};

// A row of cells side by side; placed whole when it fits, else over pages.
struct RowSpec {
    std::vector<RowCell> Cells;
    // -1 stands for none. Row is the index of the data row, which RowsOn later reads back from the
    // items.
    int Block = -1, Row = -1, Group = -1;
    bool Shaded = false;    // a band behind the row
    bool RuleAbove = false;
    bool RuleBelow = false;
};

double CellHeight(const RowCell& c, std::size_t from = 0)
{
    double h = 0;
    for (std::size_t i = from; i < c.Lines.size(); ++i)
        h += c.Lines[i].Height;
    return h;
}

double RowHeight(const RowSpec& r)
{
    // The tallest cell decides: cells of one and three lines, 10 points each, make a row of 33
    // with the padding above and below.
    double h = 0;
    for (const RowCell& c : r.Cells)
        h = std::max(h, CellHeight(c));
    return h + 2 * kPadY;
}

} // namespace

// Replaces bracketed names in a single pass. Names are looked up in upper case, so "[abn]" finds
// the key "ABN" and the map's keys must be upper case. Filled-in values go straight to the output
// and are not scanned.
QString FillPlaceholders(const QString& text, const QMap<QString, QString>& values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('[')) {
            const qsizetype close = text.indexOf(QLatin1Char(']'), i + 1);
            if (close > i) {
                const auto it = values.constFind(text.mid(i + 1, close - i - 1).toUpper());
                if (it != values.constEnd()) {
                    out += *it;
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unknown name or an unclosed bracket copies just this one character, and the search
        // goes on right behind it. In "[x[ABN]" the name "x[ABN" is not found, so "[x" is copied
        // and "[ABN]" is still filled.
        out += c;
        ++i;
    }
    return out;
}

// ---------------------------------------------------------- paginator ---

class ReportPaginator {
public:
    // Keeps references to the layout and the data, so both must outlive the paginator. The order
    // matters: the title needs the page's edges for its width and the variables and date for its
    // text.
    ReportPaginator(const ReportLayout& layout, const ReportData& data) : layout_(layout), data_(data)
    {
        const QPageSize size(layout.Page.Size);
        report_.layout_ = QPageLayout(size, layout.Page.Orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);

        const QSizeF sheet = report_.SheetSize();
        const QMarginsF m = layout.Page.MarginsMm * kPointsPerMm;
        left_ = m.left();
        right_ = sheet.width() - m.right();
        top_ = m.top();
        // The footer takes its line and 4 points above it out of the body. On an A4 sheet 842
        // points high, with 12 mm margins and a 10 point line, the body ends near 794 and the
        // footer runs from 798 to 808, the margin's edge.
        footerHeight_ = measure_.LineHeight(layout.Fonts.Footer) + 4;
        footerTop_ = sheet.height() - m.bottom() - footerHeight_ + 4;
        bottom_ = sheet.height() - m.bottom() - footerHeight_;
        // Demands half an inch across and an inch down, so that the widths and heights worked out
        // later stay positive.
        if (right_ - left_ < 36 || bottom_ - top_ < 72)
            throw EReportError("The report's margins leave no room on the page.");

        values_ = data.Variables;
        // Set after the variables are copied, so the report's own date replaces a variable called
        // DATE. Without a valid print date, today's is used.
        values_[QStringLiteral("DATE")] = DateText(data.PrintDate.isValid() ? data.PrintDate : QDate::currentDate());
        // Filled before TITLE is set, since the title cannot contain itself.
        report_.title_ = FillPlaceholders(layout.Title.Title, values_);
        values_[QStringLiteral("TITLE")] = report_.title_;
        PrepareTitle();
    }

    PreparedReport Run()
    {
        // Started before any block, so a report without blocks still has one page with its title
        // and footer.
        StartPage();
        for (std::size_t i = 0; i < layout_.Blocks.size(); ++i) {
            // No gap at the top of a page. The gap may carry y_ past the body's end; Room() is
            // then negative and the next row moves to a new page.
            if (!AtPageTop())
                y_ += kBlockGap;
            // The block's type picks the Place overload, and its index marks the items so they can
            // be traced back to the block.
            std::visit([&](const auto& block) { Place(block, int(i)); }, layout_.Blocks[i]);
        }
        PlaceFooters();
        // Moves the report out, so a paginator can run only once.
        return std::move(report_);
    }

private:
    // ---------------------------------------------------------- pages ---

    std::vector<ReportPage>& Pages() { return report_.pages_; }

    void StartPage()
    {
        Pages().emplace_back();
        y_ = top_;
        if (Pages().size() == 1 || layout_.Title.EveryPage)
            EmitTitle();
        // The continuation must place its rows without going through PlaceRow, which could start
        // another page from inside this one.
        if (continuation_)
            continuation_();
        // Taken after the title and the repeated headers, so a page holding only those still
        // counts as empty. Otherwise a row that fits nowhere would keep asking for a fresh page.
        contentTop_ = y_;
    }

    // The small tolerance absorbs rounding in the added heights.
    bool AtPageTop() const { return y_ <= contentTop_ + 0.01; }
    double Room() const { return bottom_ - y_; }
    // The room a page started now would give below its repeated parts.
    double EmptyRoom() const
    {
        // The first page's title is left out unless it repeats, as this is about pages still to
        // come.
        return bottom_ - top_ - (layout_.Title.EveryPage ? titleHeight_ : 0) - continuationHeight_;
    }

    void Add(ReportItem item) { Pages().back().Items.push_back(std::move(item)); }

    void AddRule(double x0, double x1, double y)
    {
        ReportItem rule;
        rule.Role = ReportRole::Rule;
        // Centred on y, with half the thickness on either side.
        rule.Rect = QRectF(x0, y - kRule / 2, x1 - x0, kRule);
        rule.Fill = kRuleColour;
        Add(std::move(rule));
    }

    // ---------------------------------------------------------- title ---

    void PrepareTitle()
    {
        QStringList right;
        for (const QString& line : layout_.Title.Lines) {
            const QString text = FillPlaceholders(line, values_).trimmed();
            // A line whose variable is set but blank disappears, and the others close up.
            if (!text.isEmpty())
                right << text;
        }
        const double width = right_ - left_;
        // The title gets 60 per cent of the width only when there are lines to stand beside it.
        const double titleWidth = right.isEmpty() ? width : width * 0.6;
        title_ = RowSpec{};
        title_.Block = -1;
        if (!report_.title_.isEmpty())
            title_.Cells.push_back(TextCell(left_, titleWidth, report_.title_, layout_.Fonts.Title,
                                            ReportRole::Title, Qt::AlignLeft, true));
        if (!right.isEmpty())
            title_.Cells.push_back(TextCell(left_ + titleWidth, width - titleWidth, right.join(QLatin1Char('\n')),
                                            layout_.Fonts.TitleLine, ReportRole::TitleLine, Qt::AlignRight, true));
        // Limited to a third of the body, so that a long title, perhaps repeated on every page,
        // leaves room for the content.
        Cap(title_, (bottom_ - top_) / 3);
        titleHeight_ = title_.Cells.empty() ? 0 : RowHeight(title_) + kTitleGap;
    }

    void EmitTitle()
    {
        if (title_.Cells.empty())
            return;
        Emit(title_, std::vector<std::size_t>(title_.Cells.size(), 0), nullptr);
        AddRule(left_, right_, y_ + 2);
        // The gap counts from the row's end and takes in the 2 points above the rule, which agrees
        // with titleHeight_.
        y_ += kTitleGap;
    }

    // ---------------------------------------------------------- cells ---

    // A cell of `text` between x and x + width: wrapped onto lines, or cut
    // short on one.
    RowCell TextCell(double x, double width, const QString& text, const ReportFont& font, ReportRole role,
                     Qt::Alignment align, bool wrap, const QString& column = QString())
    {
        RowCell cell;
        cell.X = x;
        cell.W = width;
        cell.Align = align;
        cell.Column = column;
        // The same padding is taken off in Emit; if the two differed, lines would be broken for
        // another width than they are painted in.
        const double inner = width - 2 * kPadX;
        const double h = measure_.LineHeight(font);
        const QStringList lines = wrap ? measure_.Wrap(text, font, inner) : QStringList{measure_.Elide(text, font, inner)};
        for (const QString& line : lines)
            cell.Lines.push_back({line, font, role, h});
        return cell;
    }

    // Cuts a row's cells to `height`, the last line kept ending in "…".
    void Cap(RowSpec& row, double height)
    {
        for (RowCell& c : row.Cells) {
            if (CellHeight(c) + 2 * kPadY <= height)
                continue;
            double h = 2 * kPadY;
            std::size_t keep = 0;
            // With a height of 33 and five lines of 10, the sum goes 3, 13, 23, 33, so three lines
            // stay.
            while (keep < c.Lines.size() && h + c.Lines[keep].Height <= height)
                h += c.Lines[keep++].Height;
            // One line stays even when it is higher than the limit, so the cell is not emptied and
            // back() below is valid.
            keep = std::max<std::size_t>(keep, 1);
            c.Lines.resize(keep);
            CellLine& last = c.Lines.back();
            // The mark is added first and the line then cut again, so a line that already fills
            // the cell gives up some text for it.
            last.Text = measure_.Elide(last.Text + QStringLiteral("…"), last.Font, c.W - 2 * kPadX);
        }
    }

    // Places the lines of each cell from `from` on, as many as `take` says
    // (all when null), at y_; moves y_ below them.
    void Emit(const RowSpec& row, const std::vector<std::size_t>& from, const std::vector<std::size_t>* take)
    {
        double tallest = 0;
        std::vector<std::size_t> ends(row.Cells.size());
        for (std::size_t k = 0; k < row.Cells.size(); ++k) {
            const RowCell& c = row.Cells[k];
            // `from` and `take` need one entry for each cell. Only the lines placed now count
            // towards the height, so part of a long row is no taller than it has to be.
            ends[k] = take ? from[k] + (*take)[k] : c.Lines.size();
            double h = 0;
            for (std::size_t i = from[k]; i < ends[k]; ++i)
                h += c.Lines[i].Height;
            tallest = std::max(tallest, h);
        }
        const double height = tallest + 2 * kPadY;
        // The band goes in ahead of the texts because items are painted in their order, and a
        // later band would cover them.
        if (row.Shaded) {
            ReportItem band;
            band.Role = ReportRole::Band;
            band.Rect = QRectF(left_, y_, right_ - left_, height);
            band.Fill = kBandColour;
            band.Block = row.Block;
            band.Group = row.Group;
            Add(std::move(band));
        }
        for (std::size_t k = 0; k < row.Cells.size(); ++k) {
            const RowCell& c = row.Cells[k];
            double y = y_ + kPadY;
            for (std::size_t i = from[k]; i < ends[k]; ++i) {
                const CellLine& line = c.Lines[i];
                ReportItem item;
                item.Role = line.Role;
                item.Rect = QRectF(c.X + kPadX, y, std::max(0.0, c.W - 2 * kPadX), line.Height);
                item.Text = line.Text;
                item.Font = line.Font;
                item.Align = c.Align;
                item.Block = row.Block;
                item.Row = row.Row;
                item.Group = row.Group;
                item.Column = c.Column;
                y += line.Height;
                // An empty line makes no item, but its height has already been added, so the lines
                // below keep their places.
                if (!item.Text.isEmpty())
                    Add(std::move(item));
            }
        }
        y_ += height;
    }

    void NewPage() { StartPage(); }

    // Places a row where it fits: here, or at the top of the next page, and
    // there with `keep` more room for what must not be parted from it (when
    // a page can hold both). A row that must stay under what stands before
    // it (`stay`) begins on this page. A row taller than a page goes on line
    // by line over the pages.
    void PlaceRow(const RowSpec& row, double keep = 0, bool stay = false)
    {
        const double full = RowHeight(row);
        const bool move = !stay && !AtPageTop();
        // The choices run from best to worst. With a row of 20, a keep of 15 and 30 left, the row
        // would fit but not the two together, so both go to the next page if an empty one holds
        // 35.
        if (full + keep <= Room())
            return EmitWithRules(row, true, true);
        if (move && full + keep <= EmptyRoom()) {
            NewPage();
            return EmitWithRules(row, true, true);
        }
        // Reached when row and keep cannot share an empty page or the row may not move; the keep
        // is then given up and the row alone decides.
        if (full <= Room())
            return EmitWithRules(row, true, true);
        if (move && full <= EmptyRoom()) {
            NewPage();
            return EmitWithRules(row, true, true);
        }
        // Taller than a page: the lines that fit here, the rest further on.
        std::vector<std::size_t> from(row.Cells.size(), 0);
        bool first = true;
        for (;;) {
            // Can be negative near the foot of a page; then no line is taken and the row begins on
            // the next one.
            const double avail = Room() - 2 * kPadY;
            std::vector<std::size_t> take(row.Cells.size(), 0);
            bool any = false, rest = false;
            // Each cell advances by itself. Where 60 lines fit, a cell of 100 beside one of 3
            // gives 60 and 3 lines here, then 40 and 0 on the next page.
            for (std::size_t k = 0; k < row.Cells.size(); ++k) {
                const RowCell& c = row.Cells[k];
                double h = 0;
                std::size_t i = from[k];
                while (i < c.Lines.size() && h + c.Lines[i].Height <= avail)
                    h += c.Lines[i++].Height;
                // Without this forced line a font too large for the page would start new pages for
                // ever.
                if (i == from[k] && i < c.Lines.size() && AtPageTop())
                    ++i; // a line taller than a page: placed all the same
                take[k] = i - from[k];
                any = any || take[k] > 0;
                rest = rest || i < c.Lines.size();
            }
            // Nothing was placed, so `from` and `first` stay as they are and the upper rule is
            // still to be drawn.
            if (!any) {
                NewPage();
                continue;
            }
            RowSpec chunk = row;
            // A row split over pages has its upper rule over the first part and its lower rule
            // under the last part only.
            chunk.RuleAbove = row.RuleAbove && first;
            chunk.RuleBelow = row.RuleBelow && !rest;
            EmitChunk(chunk, from, &take);
            if (!rest)
                return;
            for (std::size_t k = 0; k < row.Cells.size(); ++k)
                from[k] += take[k];
            first = false;
            NewPage();
        }
    }

    void EmitWithRules(const RowSpec& row, bool above, bool below)
    {
        // Places the row at y_ without asking whether it fits; the caller must have checked that.
        RowSpec r = row;
        r.RuleAbove = row.RuleAbove && above;
        r.RuleBelow = row.RuleBelow && below;
        EmitChunk(r, std::vector<std::size_t>(row.Cells.size(), 0), nullptr);
    }

    void EmitChunk(const RowSpec& row, const std::vector<std::size_t>& from, const std::vector<std::size_t>* take)
    {
        // Remembered because Emit moves y_. The rules are added after the row, so they are painted
        // over its shading.
        const double top = y_;
        Emit(row, from, take);
        if (row.RuleAbove)
            AddRule(left_, right_, top);
        if (row.RuleBelow)
            AddRule(left_, right_, y_);
    }

    // The height `row` claims when it is to be kept with what stands before
    // it: all of it, or one line when it is taller than a page.
    double KeepHeight(const RowSpec& row) const
    {
        const double full = RowHeight(row);
        // Claiming the full height of a row that no page holds could never succeed, and PlaceRow
        // would then drop the claim and might leave a heading alone at the foot of the page.
        if (full <= EmptyRoom())
            return full;
        double line = 0;
        for (const RowCell& c : row.Cells)
            if (!c.Lines.empty())
                line = std::max(line, c.Lines.front().Height);
        return line + 2 * kPadY;
    }

    // ---------------------------------------------------------- tables ---

    struct TableColumn {
        // Points into the block's own columns, so it is good only while that block is being
        // placed.
        const ReportColumn* Layout;
        int Index;   // in the data table
        double X, W;
    };

    RowSpec DataRow(const std::vector<TableColumn>& columns, const ReportTable& table, int row, int block, int group)
    {
        RowSpec r;
        r.Block = block;
        r.Row = row;
        r.Group = group;
        for (const TableColumn& c : columns) {
            const QString text =
                FormatCell(table.Rows[std::size_t(row)][std::size_t(c.Index)], c.Layout->Format, data_.Settings);
            r.Cells.push_back(TextCell(c.X, c.W, text, layout_.Fonts.Body, ReportRole::Cell, c.Layout->Align,
                                       c.Layout->Wrap, c.Layout->Source));
        }
        return r;
    }

    // One line across the table: a text, shaded when it heads something.
    RowSpec LineRow(const QString& text, const ReportFont& font, ReportRole role, int block, int group, bool shaded)
    {
        // The text is cut short and not wrapped, so the row's height depends on its font alone,
        // however long the text is.
        RowSpec r;
        r.Block = block;
        r.Group = group;
        r.Shaded = shaded;
        r.Cells.push_back(TextCell(left_, right_ - left_, text, font, role, Qt::AlignLeft, false));
        return r;
    }

    // The values a group or totals band fills its texts from: the variables,
    // [COUNT] the rows [first, last), and [SUM:COLUMN] a column's sum over
    // them in the column's format (a number with up to two decimals for
    // columns that show no number). Only the sums the band shows are worked
    // out: those `text` names and those of `sumColumns`.
    QMap<QString, QString> Totals(const std::vector<TableColumn>& columns, const ReportTable& table, int first,
                                  int last, const QString& text, const QStringList& sumColumns = {})
    {
        QMap<QString, QString> v = values_;
        // `last` is one past the end, so rows 4 to 7 come in as first 4, last 8 and count 4.
        v[QStringLiteral("COUNT")] = QString::number(last - first);
        const QString upperText = text.toUpper();
        for (const TableColumn& c : columns) {
            const QString key = QStringLiteral("SUM:") + c.Layout->Source.toUpper();
            // Source names match in any case here, as placeholders do.
            if (!sumColumns.contains(c.Layout->Source, Qt::CaseInsensitive) &&
                !upperText.contains(QLatin1Char('[') + key + QLatin1Char(']')))
                continue;
            long double sum = 0;
            // Cells that give no number are passed over.
            for (int r = first; r < last; ++r)
                if (const auto n = CellNumber(table.Rows[std::size_t(r)][std::size_t(c.Index)], data_.Settings))
                    sum += *n;
            ReportFormat f = c.Layout->Format;
            // A sum shown in a date column's format, say, would read as a date.
            if (f.What != ReportFormat::Kind::Number && f.What != ReportFormat::Kind::Currency)
                f = ReportFormat::NumberPicture(QStringLiteral("0.##"));
            v[key] = FormatCell(ReportCell(rtl::Variant(double(sum))), f, data_.Settings);
        }
        return v;
    }

    RowSpec TotalsRow(const ReportTotals& totals, const std::vector<TableColumn>& columns, const ReportTable& table,
                      int first, int last, int block, int group, ReportRole textRole, ReportRole sumRole)
    {
        const QMap<QString, QString> v = Totals(columns, table, first, last, totals.Text, totals.SumColumns);
        RowSpec r;
        r.Block = block;
        r.Group = group;
        r.RuleAbove = true;
        double textEnd = right_;
        for (const TableColumn& c : columns)
            if (totals.SumColumns.contains(c.Layout->Source, Qt::CaseInsensitive)) {
                // The text may run up to the leftmost column with a sum, so the two do not
                // overlap.
                textEnd = std::min(textEnd, c.X);
                r.Cells.push_back(TextCell(c.X, c.W, v.value(QStringLiteral("SUM:") + c.Layout->Source.toUpper()),
                                           layout_.Fonts.Label, sumRole, c.Layout->Align, false, c.Layout->Source));
            }
        // At least 6 points wide, which leaves one inside the padding when the first column itself
        // has a sum.
        if (!totals.Text.isEmpty())
            r.Cells.insert(r.Cells.begin(), TextCell(left_, std::max(textEnd - left_, 2 * kPadX + 1),
                                                     FillPlaceholders(totals.Text, v), layout_.Fonts.Label,
                                                     textRole, Qt::AlignLeft, false));
        return r;
    }

    void Place(const ReportTableBlock& t, int block)
    {
        // The checks on columns, widths and totals come before the first row is placed.
        const ReportTable& table = data_.Table(t.Table);
        if (t.Columns.empty())
            throw EReportError("A report table has no columns.");
        double weight = 0;
        for (const ReportColumn& c : t.Columns) {
            // Written as a negation so that a width that is not a number is refused too.
            if (!(c.Width > 0))
                throw EReportError("The report column \"" + c.Source.toStdString() + "\" has no width.");
            weight += c.Width;
        }
        std::vector<TableColumn> columns;
        double at = 0;
        for (const ReportColumn& c : t.Columns) {
            // Both edges come from the running sum, so neighbours meet exactly. Widths 1, 2 and 1
            // over 400 points begin at 0, 100 and 300 from the left edge.
            const double x = left_ + (right_ - left_) * at / weight;
            at += c.Width;
            columns.push_back({&c, table.RequireColumn(c.Source), x, left_ + (right_ - left_) * at / weight - x});
        }
        auto requireSums = [&](const std::optional<ReportTotals>& totals) {
            if (!totals)
                return;
            // TotalsRow only walks the table's columns, so a sum without one would otherwise be
            // missing from the page unnoticed.
            for (const QString& s : totals->SumColumns)
                if (std::none_of(columns.begin(), columns.end(),
                                 [&](const TableColumn& c) { return c.Layout->Source.compare(s, Qt::CaseInsensitive) == 0; }))
                    throw EReportError("The report total of \"" + s.toStdString() + "\" has no column to stand under.");
        };
        requireSums(t.Summary);
        int key = -1;
        if (t.Group) {
            key = table.RequireColumn(t.Group->KeyColumn);
            requireSums(t.Group->Footer);
        }

        RowSpec header;
        header.Block = block;
        header.RuleBelow = true;
        for (const TableColumn& c : columns)
            header.Cells.push_back(TextCell(c.X, c.W, c.Layout->Caption, layout_.Fonts.ColumnHeader,
                                            ReportRole::ColumnHeader, c.Layout->Align, true, c.Layout->Source));
        // The headers repeat on each page the table continues on, so they may not take more than a
        // third of it.
        Cap(header, (bottom_ - top_) / 3);

        const int rows = table.RowCount();
        std::vector<std::pair<int, int>> groups; // [first, last) rows
        // Without a key all rows fall into one range. With one, only neighbours are compared, by
        // their plain text: keys A, A, B, A give [0, 2), [2, 3) and [3, 4). An empty table has no
        // ranges.
        for (int r = 0; r < rows; ++r) {
            if (key >= 0 && r > 0 &&
                PlainText(table.Rows[std::size_t(r)][std::size_t(key)], data_.Settings) ==
                    PlainText(table.Rows[std::size_t(r - 1)][std::size_t(key)], data_.Settings))
                groups.back().second = r + 1;
            else if (key >= 0 || groups.empty())
                groups.emplace_back(r, r + 1);
            else
                groups.back().second = r + 1;
        }

        auto groupHeader = [&](int g) {
            const auto [first, last] = groups[std::size_t(g)];
            QMap<QString, QString> v = Totals(columns, table, first, last, t.Group->HeaderText);
            // Set after the totals, so the key replaces a variable called GROUP.
            v[QStringLiteral("GROUP")] =
                FormatCell(table.Rows[std::size_t(first)][std::size_t(key)], t.Group->KeyFormat, data_.Settings);
            return LineRow(FillPlaceholders(t.Group->HeaderText, v), layout_.Fonts.Heading, ReportRole::GroupHeader,
                           block, g, true);
        };

        // Caption, headers and the first thing under them stay together.
        std::optional<RowSpec> caption;
        if (!t.Caption.isEmpty())
            caption = LineRow(FillPlaceholders(t.Caption, values_), layout_.Fonts.Heading, ReportRole::TableCaption,
                              block, -1, false);
        // Only heights are needed here; these rows are built again when they are placed.
        double first = 0;
        if (rows == 0)
            first = RowHeight(LineRow(t.NoRowsText, layout_.Fonts.Body, ReportRole::NoRows, block, -1, false));
        else
            first = (t.Group ? RowHeight(groupHeader(0)) : 0) + KeepHeight(DataRow(columns, table, 0, block, 0));
        const double lead = (caption ? RowHeight(*caption) : 0) + RowHeight(header);
        // Breaks the page while no continuation is set; otherwise the new page would repeat the
        // headers and they would then be placed a second time.
        if (lead + first > Room() && !AtPageTop())
            NewPage();
        if (caption)
            EmitWithRules(*caption, true, true);
        EmitWithRules(header, true, true);
        // From here on every new page repeats the headers. The height must match what the
        // continuation places, because EmptyRoom() subtracts it when PlaceRow judges a page. The
        // lambda holds its own copy of the header row.
        continuationHeight_ = RowHeight(header);
        continuation_ = [this, header] { EmitWithRules(header, true, true); };

        if (rows == 0) {
            ReportFont italic = layout_.Fonts.Body;
            italic.Italic = true;
            PlaceRow(LineRow(t.NoRowsText, italic, ReportRole::NoRows, block, -1, false));
        }
        for (int g = 0; g < int(groups.size()); ++g) {
            const auto [begin, end] = groups[std::size_t(g)];
            std::optional<RowSpec> footer;
            // Built before the group's rows, because the last of them has to keep the footer's
            // height free below it.
            if (t.Group && t.Group->Footer)
                footer = TotalsRow(*t.Group->Footer, columns, table, begin, end, block, g, ReportRole::GroupFooter,
                                   ReportRole::GroupSum);
            const double footerHeight = footer ? RowHeight(*footer) : 0;
            for (int r = begin; r < end; ++r) {
                const RowSpec row = DataRow(columns, table, r, block, t.Group ? g : -1);
                const double keep = r == end - 1 ? footerHeight : 0;
                if (t.Group && r == begin) {
                    // The header claims room for the first row, and for the
                    // footer too when that row is the last, as far as a page holds them.
                    const RowSpec head = groupHeader(g);
                    double claim = KeepHeight(row);
                    // If header, row and footer are too much for one page, the footer is left out
                    // of the claim and header and row still stay together.
                    if (RowHeight(head) + claim + keep <= EmptyRoom())
                        claim += keep;
                    PlaceRow(head, claim);
                    // `stay` is set because the header has just been placed; moving the row now
                    // would part them.
                    PlaceRow(row, keep, true);
                } else {
                    PlaceRow(row, keep);
                }
            }
            if (footer)
                PlaceRow(*footer);
        }
        // Covers the whole table, so an empty one shows a count and sums of zero.
        if (t.Summary)
            PlaceRow(TotalsRow(*t.Summary, columns, table, 0, rows, block, -1, ReportRole::Summary,
                               ReportRole::SummarySum));
        // Cleared so that the pages of later blocks do not repeat this table's headers or lose
        // room to them.
        continuation_ = nullptr;
        continuationHeight_ = 0;
    }

    // -------------------------------------------------------- sections ---

    void Place(const ReportSection& s, int block)
    {
        const int across = std::max(1, s.Columns);
        const double cellWidth = (right_ - left_) / across;
        // Leaves both the label and the value some width, whatever share the layout gives.
        const double share = std::clamp(s.LabelShare, 0.05, 0.95);
        const ReportTable* table = nullptr;
        // The table is looked up only when a field reads a column, so a section of plain texts
        // needs no data table.
        for (const ReportField& f : s.Fields)
            if (!f.Column.isEmpty()) {
                table = &data_.Table(s.Table);
                table->RequireColumn(f.Column);
            }

        // Fields in lines of `across` cells.
        std::vector<RowSpec> lines;
        // Starts out full, so the first field opens a line and lines.back() is valid.
        int used = across;
        for (const ReportField& f : s.Fields) {
            const int span = f.LabelAbove ? across : std::clamp(f.Span, 1, across);
            // A field that does not fit in the rest of a line begins the next. With three cells,
            // spans 2, 2 and 1 give one line of 2 and one of 2 and 1.
            if (used + span > across) {
                lines.emplace_back();
                lines.back().Block = block;
                used = 0;
            }
            const double x = left_ + used * cellWidth, w = span * cellWidth;
            used += span;
            QString value;
            if (!f.Column.isEmpty())
                value = table->RowCount() > 0 ? FormatCell(table->Cell(0, f.Column), f.Format, data_.Settings) : QString();
            else
                value = FillPlaceholders(f.Text, values_);
            RowSpec& line = lines.back();
            if (f.LabelAbove) {
                RowCell cell = TextCell(x, w, f.Label, layout_.Fonts.Label, ReportRole::FieldLabel, Qt::AlignLeft,
                                        true, f.Label);
                RowCell body = TextCell(x, w, value, layout_.Fonts.Body, ReportRole::FieldValue, Qt::AlignLeft, true,
                                        f.Label);
                // One cell holds both, so the value's lines follow the label's and run on over
                // pages as one column.
                cell.Lines.insert(cell.Lines.end(), body.Lines.begin(), body.Lines.end());
                line.Cells.push_back(std::move(cell));
                used = across;
            } else {
                // Dividing by the span keeps labels equally wide. With cells of 260 and a share of
                // 0.4, a field of one cell gives 260 * 0.4 = 104, and one of two cells gives 520 *
                // 0.4 / 2 = 104.
                const double lw = w * share / span;
                line.Cells.push_back(TextCell(x, lw, f.Label, layout_.Fonts.Label, ReportRole::FieldLabel,
                                              Qt::AlignLeft, true, f.Label));
                line.Cells.push_back(TextCell(x + lw, w - lw, value, layout_.Fonts.Body, ReportRole::FieldValue,
                                              Qt::AlignLeft, true, f.Label));
            }
        }
        if (!s.Heading.isEmpty()) {
            const RowSpec heading = LineRow(FillPlaceholders(s.Heading, values_), layout_.Fonts.Heading,
                                            ReportRole::SectionHeading, block, -1, true);
            // The heading claims room for the section's first line, so it does not stand alone at
            // the foot of a page.
            PlaceRow(heading, lines.empty() ? 0 : KeepHeight(lines.front()));
        }
        for (const RowSpec& line : lines)
            PlaceRow(line);
    }

    // ---------------------------------------------------------- footer ---

    void PlaceFooters()
    {
        // No page may be started after this, or the count printed on the pages would be wrong.
        const int count = int(Pages().size());
        QMap<QString, QString> v = values_;
        v[QStringLiteral("PAGES")] = QString::number(count);
        const double h = measure_.LineHeight(layout_.Fonts.Footer);
        for (int i = 0; i < count; ++i) {
            v[QStringLiteral("PAGE")] = QString::number(i + 1);
            ReportPage& page = Pages()[std::size_t(i)];
            const double half = (right_ - left_) / 2;
            // Adds to the page in hand, as Add() would write to the last one. Each text is cut to
            // its half, so date and page number do not run into each other.
            auto add = [&](const QString& text, ReportRole role, double x, Qt::Alignment align) {
                if (text.isEmpty())
                    return;
                ReportItem item;
                item.Role = role;
                item.Rect = QRectF(x, footerTop_, half, h);
                item.Text = measure_.Elide(FillPlaceholders(text, v), layout_.Fonts.Footer, half);
                item.Font = layout_.Fonts.Footer;
                item.Align = align;
                page.Items.push_back(std::move(item));
            };
            ReportItem rule;
            rule.Role = ReportRole::Rule;
            // Lies in the 4 points kept free between the body and the footer's text.
            rule.Rect = QRectF(left_, footerTop_ - 2 - kRule / 2, right_ - left_, kRule);
            rule.Fill = kRuleColour;
            page.Items.push_back(std::move(rule));
            add(layout_.Footer.DateText, ReportRole::PrintDate, left_, Qt::AlignLeft);
            add(layout_.Footer.PageText, ReportRole::PageNumber, left_ + half, Qt::AlignRight);
        }
    }

    QString DateText(const QDate& d) const
    {
        return QString::fromStdString(rtl::FormatDateTime(data_.Settings.ShortDateFormat,
                                                          rtl::EncodeDate(d.year(), d.month(), d.day()), data_.Settings));
    }

    const ReportLayout& layout_;
    const ReportData& data_;
    TextMeasure measure_;
    PreparedReport report_;
    QMap<QString, QString> values_; // variables, title and date
    // Distances in points from the sheet's top left corner; bottom_ is where the body ends, above
    // the footer.
    double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0, footerTop_ = 0, footerHeight_ = 0;
    // y_ is where the next row begins and grows down the page.
    double y_ = 0, contentTop_ = 0;
    RowSpec title_;
    // Includes the gap below the title; 0 when there is none.
    double titleHeight_ = 0;
    std::function<void()> continuation_; // what a new page repeats at its top
    double continuationHeight_ = 0;
};

PreparedReport PrepareReport(const ReportLayout& layout, const ReportData& data)
{
    // Font measuring needs a graphical application. The cast also gives null when there is no
    // application at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EReportError("Reports are laid out in a graphical application only.");
    return ReportPaginator(layout, data).Run();
}

// ------------------------------------------------------------- report ---

QPageLayout PreparedReport::PageLayout(int) const
{
    // One sheet for all pages, without margins, because the items' positions already include them.
    return layout_;
}

void PreparedReport::PaintPage(int index, QPainter& painter, const QRectF& target) const
{
    if (index < 0 || index >= PageCount())
        return;
    const QSizeF sheet = SheetSize();
    painter.save();
    painter.translate(target.topLeft());
    // Maps points onto the target: a sheet 595 points wide on a target of 1190 doubles everything.
    painter.scale(target.width() / sheet.width(), target.height() / sheet.height());
    painter.setPen(Qt::black);
    // Fonts are sized for the device; the scale above makes points of them.
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 72.0;
    for (const ReportItem& item : Page(index).Items) {
        if (!item.IsText()) {
            painter.fillRect(item.Rect, item.Fill);
            continue;
        }
        QFont font = ToQFont(item.Font);
        // At 1200 dots an inch a 9 point font is set as 0.54 points, which is 9 units high; the
        // scale of 1200 / 72 then brings it to 150 pixels, its real size. Left at 9 points it
        // would be enlarged twice.
        font.setPointSizeF(item.Font.Size * 72.0 / dpi);
        painter.setFont(font);
        // Lines were broken at layout, so they must not wrap again, and a slight difference in
        // width must not clip them.
        painter.drawText(item.Rect, int(item.Align | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip,
                         item.Text);
    }
    painter.restore();
}

namespace {
// Text items in reading order: by their top, then from the left.
std::vector<const ReportItem*> ReadingOrder(const ReportPage& page)
{
    // The pointers lead into the page's items and hold only while those stay unchanged.
    std::vector<const ReportItem*> items;
    for (const ReportItem& item : page.Items)
        if (item.IsText())
            items.push_back(&item);
    std::stable_sort(items.begin(), items.end(), [](const ReportItem* a, const ReportItem* b) {
        // Tops within half a point count as one line, so the cells of a row read from left to
        // right.
        if (std::abs(a->Rect.top() - b->Rect.top()) > 0.5)
            return a->Rect.top() < b->Rect.top();
        return a->Rect.left() < b->Rect.left();
    });
    return items;
}
} // namespace

QString PreparedReport::PageText(int index) const
{
    if (index < 0 || index >= PageCount())
        return {};
    QString text;
    double top = -1;
    for (const ReportItem* item : ReadingOrder(Page(index))) {
        // A tab parts texts on the same line and a line feed parts lines; nothing goes before the
        // first text.
        if (top >= 0)
            text += std::abs(item->Rect.top() - top) > 0.5 ? QLatin1Char('\n') : QLatin1Char('\t');
        text += item->Text;
        top = item->Rect.top();
    }
    return text;
}

QString PreparedReport::FooterText(int index) const
{
    // Joined from lists, so a footer with only one of the two has no stray tab.
    QStringList parts = Texts(index, ReportRole::PrintDate);
    parts += Texts(index, ReportRole::PageNumber);
    return parts.join(QLatin1Char('\t'));
}

QStringList PreparedReport::Texts(int index, ReportRole role) const
{
    QStringList texts;
    if (index < 0 || index >= PageCount())
        return texts;
    // A wrapped value gives one entry for each of its lines.
    for (const ReportItem* item : ReadingOrder(Page(index)))
        if (item->Role == role)
            texts << item->Text;
    return texts;
}

std::vector<int> PreparedReport::RowsOn(int index, int block) const
{
    std::vector<int> rows;
    // The highest row met so far. Rows go down the pages in rising order, so a greater number is a
    // row's first appearance; its other cells, and its lines on later pages, are passed over. That
    // is why the walk starts at page 0 whatever page is asked for.
    int last = -1;
    // A row continued from the page before does not begin here.
    for (int p = 0; p <= index && p < PageCount(); ++p)
        for (const ReportItem* item : ReadingOrder(Page(p)))
            if (item->Block == block && item->Row > last && (item->Role == ReportRole::Cell)) {
                last = item->Row;
                if (p == index)
                    rows.push_back(item->Row);
            }
    return rows;
}

} // namespace ui
