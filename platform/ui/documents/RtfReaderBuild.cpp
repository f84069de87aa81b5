// The RTF reader's second half: what the parser read becomes the texts of a
// WPDocument.
#include "RtfReaderModel.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

namespace ui::rtf {
namespace {

// Row edges closer than this are one column edge: word processors write the
// same edge a few twips apart from row to row.
constexpr int kSnapTwips = 40;
// A long table is laid out as parts of about this many rows, one after the
// other, so that laying it out takes time in step with its rows.
constexpr size_t kPartRows = 50;

QTextListFormat::Style NfcStyle(int nfc, int level)
{
    switch (nfc) {
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    case 23: return level % 3 == 0 ? QTextListFormat::ListDisc
                  : level % 3 == 1 ? QTextListFormat::ListCircle
                                   : QTextListFormat::ListSquare;
    default: return QTextListFormat::ListDecimal;
    }
}

// How a paragraph is numbered: its level format (an RTF \levelnfc, -1 for
// none), the first number and what stands around the number.
struct Numbering {
    int Nfc = -1;
    int Start = 1;
    bool HasText = false;
    QString Prefix, Suffix;
};

// The value of roman numerals, 0 when `s` is none.
int RomanValue(const QString& s)
{
    static const QString letters = QStringLiteral("ivxlcdm");
    static const int values[] = {1, 5, 10, 50, 100, 500, 1000};
    int total = 0, last = 0;
    for (qsizetype k = s.size(); k-- > 0;) {
        const qsizetype at = letters.indexOf(s.at(k).toLower());
        if (at < 0)
            return 0;
        const int v = values[at];
        total += v < last ? -v : v;
        last = std::max(last, v);
    }
    return total > 0 && total < 4000 ? total : 0;
}

// What a list paragraph's \listtext shows ("10.", "(iv)", "c)", a bullet)
// tells how its list is numbered when no list table says it.
Numbering FromListText(QString text)
{
    Numbering n;
    text = text.trimmed();
    qsizetype a = 0;
    while (a < text.size() && !text.at(a).isLetterOrNumber())
        ++a;
    qsizetype b = a;
    while (b < text.size() && text.at(b).isLetterOrNumber())
        ++b;
    if (a == b) { // no number: a bullet
        n.Nfc = 23;
        return n;
    }
    const QString token = text.mid(a, b - a);
    n.HasText = true;
    n.Prefix = text.left(a);
    n.Suffix = text.mid(b);
    bool digits = false;
    const int number = token.toInt(&digits);
    const bool lower = token == token.toLower();
    if (digits) {
        n.Nfc = 0;
        n.Start = std::clamp(number, 0, 32767);
    } else if (const int roman = RomanValue(token); roman > 0 && (token.size() > 1 || token.toLower() == "i")) {
        n.Nfc = lower ? 2 : 1;
        n.Start = roman;
    } else if (token.size() == 1 && token.at(0).toLower() >= 'a' && token.at(0).toLower() <= 'z') {
        n.Nfc = lower ? 4 : 3;
        n.Start = token.at(0).toLower().unicode() - 'a' + 1;
    } else {
        n.Nfc = 0;
        n.HasText = false;
    }
    return n;
}

// Edges of a row's cells in twips: its left edge, then each cell's right
// edge, each right of the one before; a cell the row gives no edge is an
// inch wide.
std::vector<int> RowEdges(const Row& r)
{
    std::vector<int> edges{std::clamp(r.Def.Left, -kMaxEdge, kMaxEdge)};
    for (size_t k = 0; k < r.Cells.size(); ++k) {
        const int raw = k < r.Def.Cells.size() ? r.Def.Cells[k].Right : edges.back() + 1440;
        edges.push_back(std::max(std::clamp(raw, -kMaxEdge, kMaxEdge), edges.back() + 1));
    }
    return edges;
}

// The column edges of a table: every row's edges, those a few twips apart as
// one. A table whose rows all differ gets no more columns than a bound in
// step with its cells; cells then share columns.
std::vector<int> GridEdges(const std::vector<std::vector<int>>& rowEdges, size_t cells)
{
    std::vector<int> all;
    for (const std::vector<int>& e : rowEdges)
        all.insert(all.end(), e.begin(), e.end());
    std::sort(all.begin(), all.end());
    std::vector<int> grid;
    for (int e : all)
        if (grid.empty() || e > grid.back() + kSnapTwips)
            grid.push_back(e);
    if (grid.size() < 2)
        grid.push_back(grid.back() + 1);
    const size_t most = std::max<size_t>(1, (4 * cells + 65536) / std::max<size_t>(1, rowEdges.size()));
    if (grid.size() - 1 > most) {
        std::vector<int> coarse;
        for (size_t k = 0; k < most; ++k)
            coarse.push_back(grid[k * (grid.size() - 1) / most]);
        coarse.push_back(grid.back());
        grid = std::move(coarse);
    }
    return grid;
}

// Whether cell content holds anything to keep: text, a picture or a table.
// Word writes a merged cell as an empty paragraph, which adds nothing where
// the cell's content joins another's.
bool HasContent(const std::vector<Item>& items)
{
    return std::any_of(items.begin(), items.end(), [](const Item& item) {
        const Para* para = std::get_if<Para>(&item);
        return !para || !para->Inlines.empty();
    });
}

class Builder {
public:
    explicit Builder(const Parsed& p) : p_(p) {}

    void Build(QTextDocument* doc, const std::vector<Item>& items);

private:
    QColor Color(int i) const
    {
        return (i > 0 && size_t(i) < p_.Colors.size() && p_.Colors[size_t(i)]) ? *p_.Colors[size_t(i)] : QColor();
    }
    QTextCharFormat CharFormat(const CharState& c) const;
    QTextBlockFormat BlockFormat(const ParaState& s, const Numbering& numbering) const;
    ParagraphBorder Border(const BorderTw& b) const;
    Numbering NumberingOf(const Para& para) const;
    // Items of one text or cell, one list after the other.
    void Items(QTextCursor& c, const std::vector<const std::vector<Item>*>& lists, bool inCell);
    void Paragraph(QTextCursor& c, const Para& para, bool fresh, bool inCell);
    void BuildTable(QTextCursor& c, const Table& t, bool inCell);
    void FillTable(QTextTable* table, const Table& t, size_t first, size_t last,
                   const std::vector<std::vector<int>>& rowEdges, const std::vector<int>& grid);
    void FillCell(QTextTable* table, int row, int col, int rs, int cs, const CellDef& def, const RowDef& rd,
                  const std::vector<const std::vector<Item>*>& content);
    void Mark(QTextCursor& c, bool inCell) const;

    const Parsed& p_;
    QTextDocument* doc_ = nullptr;
    std::map<int, std::vector<QTextList*>> lists_;
};

QTextCharFormat Builder::CharFormat(const CharState& c) const
{
    QTextCharFormat f;
    auto font = p_.Fonts.find(c.Font < 0 ? p_.DefaultFont : c.Font);
    if (font == p_.Fonts.end())
        font = p_.Fonts.find(p_.DefaultFont);
    const QString family = font != p_.Fonts.end() ? font->second.Name : QStringLiteral("Times New Roman");
    f.setFontFamilies(QStringList{family});
    f.setFontPointSize(c.HalfPoints / 2.0);
    f.setFontWeight(c.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.Italic);
    f.setFontUnderline(c.Underline);
    f.setFontStrikeOut(c.Strike);
    if (c.Caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (c.SmallCaps)
        f.setFontCapitalization(QFont::SmallCaps);
    if (QColor fg = Color(c.Foreground); fg.isValid())
        f.setForeground(fg);
    if (QColor bg = Color(c.Background); bg.isValid())
        f.setBackground(bg);
    if (c.VPos == 1)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.VPos == 2)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.FieldId) {
        f.setProperty(TextProp::FieldName, c.FieldName);
        f.setProperty(TextProp::FieldId, c.FieldId);
        if (c.FieldMarker)
            f.setProperty(TextProp::FieldMarker, true);
    }
    if (c.PageField)
        f.setProperty(TextProp::PageField, c.PageField);
    return f;
}

ParagraphBorder Builder::Border(const BorderTw& b) const
{
    ParagraphBorder r;
    r.LineStyle = b.Style;
    if (b.Style == ParagraphBorder::None)
        return r;
    r.Width = TwipsToPx(b.Width);
    r.Color = Color(b.Color);
    r.Space = TwipsToPx(b.Space);
    return r;
}

Numbering Builder::NumberingOf(const Para& para) const
{
    const ParaState& s = para.State;
    if (s.List > 0) {
        // A list of the list table, through its override.
        if (auto o = p_.Overrides.find(s.List); o != p_.Overrides.end()) {
            auto l = p_.Lists.find(o->second.ListId);
            if (l != p_.Lists.end() && size_t(s.Level) < l->second.Levels.size()) {
                const LevelDef& level = l->second.Levels[size_t(s.Level)];
                Numbering n{level.Nfc, level.Start, level.HasText, level.Prefix, level.Suffix};
                if (auto start = o->second.Starts.find(s.Level); start != o->second.Starts.end())
                    n.Start = start->second;
                return n;
            }
        }
        if (!para.ListText.isEmpty())
            return FromListText(para.ListText);
        Numbering decimal;
        decimal.Nfc = 0;
        return decimal;
    }
    if (s.PnKind >= 0)
        return Numbering{s.PnKind, s.PnStart, !s.PnPrefix.isEmpty() || !s.PnSuffix.isEmpty(), s.PnPrefix,
                         s.PnSuffix};
    if (!para.ListText.isEmpty())
        return FromListText(para.ListText);
    return Numbering{};
}

QTextBlockFormat Builder::BlockFormat(const ParaState& s, const Numbering& numbering) const
{
    QTextBlockFormat f;
    f.setAlignment(s.Align == 1 ? Qt::AlignHCenter
                 : s.Align == 2 ? Qt::AlignRight
                 : s.Align == 3 ? Qt::AlignJustify
                                : Qt::AlignLeft);
    f.setLeftMargin(TwipsToPx(s.Left));
    f.setRightMargin(TwipsToPx(s.Right));
    const int nfc = numbering.Nfc;
    f.setTextIndent(nfc >= 0 && nfc != 255 ? 0.0 : TwipsToPx(s.First));
    f.setTopMargin(TwipsToPx(s.Before));
    f.setBottomMargin(TwipsToPx(s.After));
    if (s.Line != 0) {
        if (s.LineMultiple && s.Line > 0)
            f.setLineHeight(s.Line * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (s.Line > 0)
            f.setLineHeight(TwipsToPx(s.Line), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(TwipsToPx(-s.Line), QTextBlockFormat::FixedHeight);
    }
    if (QColor bg = Color(s.Shading); bg.isValid())
        f.setBackground(bg);
    if (!s.Tabs.empty()) {
        QList<QTextOption::Tab> tabs;
        for (QTextOption::Tab t : s.Tabs) {
            t.position = TwipsToPx(t.position);
            tabs << t;
        }
        f.setTabPositions(tabs);
    }
    if (s.PageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (int side = 0; side < 4; ++side)
        if (s.Borders[size_t(side)].Style != ParagraphBorder::None)
            SetParagraphBorder(f, BorderSide(side), Border(s.Borders[size_t(side)]));
    return f;
}

void Builder::Mark(QTextCursor& c, bool inCell) const
{
    if (inCell)
        c.mergeBlockCharFormat(CharFormat(CharState{})); // keeps the cell's spans
    else
        c.setBlockCharFormat(CharFormat(CharState{}));
}

void Builder::Paragraph(QTextCursor& c, const Para& para, bool fresh, bool inCell)
{
    const Numbering numbering = NumberingOf(para);
    const QTextBlockFormat bf = BlockFormat(para.State, numbering);
    const QTextCharFormat mark = CharFormat(para.Mark);
    if (fresh) {
        c.setBlockFormat(bf);
        if (inCell)
            c.mergeBlockCharFormat(mark); // keeps the cell's spans
        else
            c.setBlockCharFormat(mark);
    } else {
        c.insertBlock(bf, mark);
    }
    const int nfc = numbering.Nfc;
    if (nfc >= 0 && nfc != 255) {
        const int key = para.State.List > 0 ? para.State.List
                      : para.State.PnKind >= 0 ? -1000 - para.State.PnKind
                                               : -2000 - nfc;
        auto& levels = lists_[key];
        const size_t level = size_t(para.State.Level);
        if (levels.size() <= level)
            levels.resize(level + 1, nullptr);
        QTextList* list = levels[level];
        if (list) {
            list->add(c.block());
        } else {
            QTextListFormat lf;
            lf.setStyle(NfcStyle(nfc, int(level)));
            lf.setIndent(0);
            lf.setProperty(TextProp::ListLevel, int(level));
            if (numbering.Start != 1)
                lf.setProperty(TextProp::ListStart, numbering.Start);
            if (numbering.HasText && nfc != 23) {
                lf.setNumberPrefix(numbering.Prefix);
                lf.setNumberSuffix(numbering.Suffix);
            }
            list = c.createList(lf);
            levels[level] = list;
        }
        // A new item at this level restarts the levels below it.
        for (size_t k = level + 1; k < levels.size(); ++k)
            levels[k] = nullptr;
    }
    for (const Inline& in : para.Inlines) {
        if (in.IsImage) {
            const QString name = WPDocument::NewImageName();
            doc_->addResource(QTextDocument::ImageResource, QUrl(name), in.Picture);
            QTextImageFormat f = in.Image;
            f.setName(name);
            c.insertImage(f);
        } else {
            c.insertText(in.Text, CharFormat(in.Chr));
        }
    }
}

void Builder::Items(QTextCursor& c, const std::vector<const std::vector<Item>*>& lists, bool inCell)
{
    bool fresh = true; // the cursor's paragraph is still the empty one a text or cell starts with
    for (const std::vector<Item>* items : lists)
        for (const Item& item : *items) {
            if (const Para* para = std::get_if<Para>(&item)) {
                Paragraph(c, *para, fresh, inCell);
                fresh = false;
            } else {
                if (fresh) // the paragraph a text keeps before its first table
                    Mark(c, inCell);
                BuildTable(c, *std::get<std::unique_ptr<Table>>(item), inCell);
                fresh = true;
            }
        }
    if (fresh) // the paragraph a text keeps after its last table, or its only one
        Mark(c, inCell);
}

void Builder::BuildTable(QTextCursor& c, const Table& t, bool inCell)
{
    if (t.Rows.empty())
        return;
    std::vector<std::vector<int>> rowEdges;
    size_t cells = 0;
    for (const Row& r : t.Rows) {
        rowEdges.push_back(RowEdges(r));
        cells += r.Cells.size();
    }
    const std::vector<int> grid = GridEdges(rowEdges, cells);
    const int cols = int(grid.size()) - 1;

    const RowDef& first = t.Rows.front().Def;
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(0);
    tf.setMargin(0);
    tf.setPadding(0);
    // The table starts at the leftmost row's edge, into the margin where that
    // is left of the text; rows that start further in leave plain cells
    // before their first.
    tf.setLeftMargin(TwipsToPx(grid.front()));
    tf.setProperty(TextProp::TableLeft, grid.front());
    tf.setAlignment(first.Align == 1 ? Qt::AlignHCenter : first.Align == 2 ? Qt::AlignRight : Qt::AlignLeft);
    QList<QTextLength> widths;
    for (int k = 0; k < cols; ++k)
        widths << QTextLength(QTextLength::FixedLength, TwipsToPx(grid[size_t(k) + 1] - grid[size_t(k)]));
    tf.setColumnWidthConstraints(widths);
    size_t headers = 0;
    while (headers < t.Rows.size() && t.Rows[headers].Def.Header)
        ++headers;

    // Parts of a long table: a part ends after enough rows where no cell
    // merges into the next row. Header rows repeat on every page of their
    // table, so a table that has them stays whole.
    std::vector<size_t> starts{0};
    if (headers == 0)
        for (size_t r = 1; r < t.Rows.size(); ++r) {
            const auto& defs = t.Rows[r].Def.Cells;
            if (r - starts.back() >= kPartRows &&
                std::none_of(defs.begin(), defs.end(), [](const CellDef& d) { return d.VMerge; }))
                starts.push_back(r);
        }
    starts.push_back(t.Rows.size());
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        if (k > 0) {
            QTextBlockFormat join;
            join.setProperty(TextProp::TableJoin, true);
            c.setBlockFormat(join);
            Mark(c, inCell);
        }
        QTextTableFormat part = tf;
        part.setHeaderRowCount(k == 0 ? int(headers) : 0);
        QTextTable* table = c.insertTable(int(starts[k + 1] - starts[k]), cols, part);
        FillTable(table, t, starts[k], starts[k + 1], rowEdges, grid);
        c = table->lastCursorPosition();
        c.movePosition(QTextCursor::NextBlock);
    }
}

void Builder::FillTable(QTextTable* table, const Table& t, size_t first, size_t last,
                        const std::vector<std::vector<int>>& rowEdges, const std::vector<int>& grid)
{
    const int rows = int(last - first), cols = int(grid.size()) - 1;
    auto column = [&](int edge) { // the grid edge at or left of an edge
        const auto it = std::upper_bound(grid.begin(), grid.end(), edge);
        return std::clamp(int(it - grid.begin()) - 1, 0, cols);
    };
    // Where each cell of each row lies. A cell left no column of its own (its
    // edges became one) keeps its text in the cell before it, or after it.
    struct Placed {
        int Row, Col, Span;
        const CellDef* Def;
        std::vector<const std::vector<Item>*> Content;
    };
    static const CellDef plain{};
    std::vector<Placed> placed;
    for (int r = 0; r < rows; ++r) {
        const Row& row = t.Rows[first + size_t(r)];
        const std::vector<int>& edges = rowEdges[first + size_t(r)];
        const size_t rowStart = placed.size();
        std::vector<const std::vector<Item>*> orphans;
        for (size_t k = 0; k < row.Cells.size(); ++k) {
            const int c0 = column(edges[k]), c1 = column(edges[k + 1]);
            const std::vector<Item>* content = &row.Cells[k].Items;
            if (c1 <= c0 || c0 >= cols) {
                if (!HasContent(*content))
                    continue;
                if (placed.size() > rowStart)
                    placed.back().Content.push_back(content);
                else
                    orphans.push_back(content);
                continue;
            }
            const CellDef* def = k < row.Def.Cells.size() ? &row.Def.Cells[k] : &plain;
            placed.push_back({r, c0, c1 - c0, def, std::move(orphans)});
            orphans.clear();
            placed.back().Content.push_back(content);
        }
        if (!orphans.empty()) // a row of cells without width: one cell holds them
            placed.push_back({r, std::min(column(edges.front()), cols - 1), 1, &plain, std::move(orphans)});
    }
    // Horizontal merges join a cell to the one before; vertical ones to the
    // one above. A merged cell's text goes to the cell it joins.
    std::vector<int> rowSpan(placed.size(), 1), colSpan(placed.size());
    std::vector<int> head(placed.size(), -1);
    for (size_t i = 0; i < placed.size(); ++i)
        colSpan[i] = placed[i].Span;
    for (size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].Def->HMerge && placed[i - 1].Row == placed[i].Row) {
            const size_t h = head[i - 1] >= 0 ? size_t(head[i - 1]) : i - 1;
            colSpan[h] = placed[i].Col + placed[i].Span - placed[h].Col;
            head[i] = int(h);
        }
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        if (head[i] >= 0 || !placed[i].Def->VMerge)
            continue;
        for (size_t j = i; j-- > 0;) {
            if (head[j] < 0 && placed[j].Col == placed[i].Col && placed[j].Row < placed[i].Row &&
                placed[j].Row + rowSpan[j] == placed[i].Row) {
                rowSpan[j] += 1;
                head[i] = int(j);
                break;
            }
        }
    }
    // Each cell takes its place unless another holds it; then its text goes
    // to the cell there.
    std::vector<int> owner(size_t(rows) * size_t(cols), -1);
    auto at = [&](int r, int c) -> int& { return owner[size_t(r) * size_t(cols) + size_t(c)]; };
    std::vector<std::vector<const std::vector<Item>*>> content(placed.size());
    std::vector<int> target(placed.size(), -1); // whose content a cell's text joins
    std::vector<std::pair<int, int>> spans(placed.size(), {0, 0});
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& pc = placed[i];
        int to = head[i] >= 0 ? target[size_t(head[i])] : at(pc.Row, pc.Col);
        if (to < 0) {
            int rs = std::min(rowSpan[i], rows - pc.Row), cs = std::min(colSpan[i], cols - pc.Col);
            bool free = true;
            for (int r = pc.Row; r < pc.Row + rs && free; ++r)
                for (int k = pc.Col; k < pc.Col + cs; ++k)
                    free = free && at(r, k) < 0;
            if (!free)
                rs = cs = 1;
            for (int r = pc.Row; r < pc.Row + rs; ++r)
                for (int k = pc.Col; k < pc.Col + cs; ++k)
                    at(r, k) = int(i);
            spans[i] = {rs, cs};
            to = int(i);
        }
        target[i] = to;
        for (const std::vector<Item>* c : pc.Content)
            if (to == int(i) || HasContent(*c))
                content[size_t(to)].push_back(c);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto [rs, cs] = spans[i];
        if (rs == 0)
            continue;
        if (rs > 1 || cs > 1)
            table->mergeCells(placed[i].Row, placed[i].Col, rs, cs);
        FillCell(table, placed[i].Row, placed[i].Col, rs, cs, *placed[i].Def,
                 t.Rows[first + size_t(placed[i].Row)].Def, content[i]);
    }
    // Places no row reaches (a row shorter than others) are plain empty cells.
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            if (at(r, k) < 0)
                FillCell(table, r, k, 1, 1, plain, t.Rows[first + size_t(r)].Def, {});
}

// Fills one cell: its paragraphs and tables, then its format (which shares a
// character with its first paragraph's mark, so it comes last).
void Builder::FillCell(QTextTable* table, int row, int col, int rs, int cs, const CellDef& def, const RowDef& rd,
                       const std::vector<const std::vector<Item>*>& content)
{
    QTextTableCell cell = table->cellAt(row, col);
    {
        QTextCursor cc = cell.firstCursorPosition();
        Items(cc, content, true);
    }
    const int rows = table->rows(), cols = table->columns();
    // Only what differs from a plain cell: every property makes each look at
    // the cell during layout dearer.
    QTextTableCellFormat cf = cell.format().toTableCellFormat();
    cf.setLeftPadding(TwipsToPx(rd.Gap));
    cf.setRightPadding(TwipsToPx(rd.Gap));
    if (QColor bg = Color(def.Shading); bg.isValid())
        cf.setBackground(bg);
    else
        cf.clearBackground();
    if (def.VAlign != 0)
        cf.setVerticalAlignment(def.VAlign == 1 ? QTextCharFormat::AlignMiddle : QTextCharFormat::AlignBottom);
    for (int side = 0; side < 4; ++side) {
        BorderTw b = def.Borders[size_t(side)];
        if (b.Style == ParagraphBorder::None) {
            // Row borders stand in for a cell's own: outer ones at the
            // table's edges, inner ones between cells.
            const bool outer = side == 0 ? row == 0
                             : side == 2 ? row + rs == rows
                             : side == 1 ? col == 0
                                         : col + cs == cols;
            b = outer ? rd.RowBorders[size_t(side)] : rd.RowBorders[side % 2 == 0 ? 4u : 5u];
        }
        const ParagraphBorder pb = Border(b);
        if (pb.LineStyle == ParagraphBorder::None)
            continue;
        const QBrush brush(pb.Color.isValid() ? pb.Color : QColor(Qt::black));
        const QTextFrameFormat::BorderStyle style = pb.LineStyle == ParagraphBorder::Double ? QTextFrameFormat::BorderStyle_Double
                                                  : pb.LineStyle == ParagraphBorder::Dotted ? QTextFrameFormat::BorderStyle_Dotted
                                                  : pb.LineStyle == ParagraphBorder::Dashed ? QTextFrameFormat::BorderStyle_Dashed
                                                                                           : QTextFrameFormat::BorderStyle_Solid;
        switch (side) {
        case 0: cf.setTopBorder(pb.Width); cf.setTopBorderBrush(brush); cf.setTopBorderStyle(style); break;
        case 1: cf.setLeftBorder(pb.Width); cf.setLeftBorderBrush(brush); cf.setLeftBorderStyle(style); break;
        case 2: cf.setBottomBorder(pb.Width); cf.setBottomBorderBrush(brush); cf.setBottomBorderStyle(style); break;
        default: cf.setRightBorder(pb.Width); cf.setRightBorderBrush(brush); cf.setRightBorderStyle(style); break;
        }
    }
    cell.setFormat(cf);
}

void Builder::Build(QTextDocument* doc, const std::vector<Item>& items)
{
    doc_ = doc;
    lists_.clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    Items(c, {&items}, false);
    c.endEditBlock();
}

} // namespace

void Build(const Parsed& parsed, WPDocument& doc)
{
    doc.Clear();
    doc.Page() = parsed.Page;
    Builder builder(parsed);
    if (auto font = parsed.Fonts.find(parsed.DefaultFont); font != parsed.Fonts.end()) {
        QFont base = doc.Body()->defaultFont();
        base.setFamilies({font->second.Name});
        doc.Body()->setDefaultFont(base);
    }
    builder.Build(doc.Body(), parsed.Parts[0].Items);
    for (size_t k = 1; k < parsed.Parts.size(); ++k) {
        HeaderFooter hf;
        hf.Kind = parsed.Parts[k].Kind;
        hf.Pages = parsed.Parts[k].Pages;
        hf.Text = WPDocument::NewText();
        hf.Text->setDefaultFont(doc.Body()->defaultFont());
        builder.Build(hf.Text.get(), parsed.Parts[k].Items);
        doc.Watch(hf.Text.get());
        doc.HeadersFooters().push_back(std::move(hf));
    }
    doc.Body()->clearUndoRedoStacks();
    doc.Invalidate();
}

} // namespace ui::rtf
