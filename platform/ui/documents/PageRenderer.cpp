#include "PageRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace ui {
namespace {

constexpr QChar kBreak(0x200B);
// Runs longer than this without a place to break a line get one after every
// character: the layout then breaks them where a line is full in time in
// step with their length.
constexpr int kLongRun = 256;

// Where a laid-out block's layout stands in its text (cells lay out their
// blocks from the cell's corner).
QPointF Origin(QTextDocument* text, const QTextBlock& block)
{
    return text->documentLayout()->blockBoundingRect(block).topLeft();
}

QString Roman(int n, bool upper)
{
    static const std::pair<int, const char*> parts[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
    if (n <= 0 || n >= 5000)
        return QString::number(n);
    QString s;
    for (const auto& [value, letters] : parts)
        for (; n >= value; n -= value)
            s += QLatin1String(letters);
    return upper ? s.toUpper() : s;
}

QString Letters(int n, bool upper)
{
    if (n <= 0)
        return QString::number(n);
    QString s;
    for (; n > 0; n = (n - 1) / 26)
        s.prepend(QChar((upper ? 'A' : 'a') + (n - 1) % 26));
    return s;
}

// The number a list shows for its item `item` (from 0).
QString ItemText(const QTextListFormat& f, int item)
{
    const int n = (f.hasProperty(TextProp::ListStart) ? f.intProperty(TextProp::ListStart) : 1) + item;
    QString number;
    switch (f.style()) {
    case QTextListFormat::ListLowerAlpha: number = Letters(n, false); break;
    case QTextListFormat::ListUpperAlpha: number = Letters(n, true); break;
    case QTextListFormat::ListLowerRoman: number = Roman(n, false); break;
    case QTextListFormat::ListUpperRoman: number = Roman(n, true); break;
    default: number = QString::number(n); break;
    }
    const QString suffix = f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix() : QStringLiteral(".");
    return f.numberPrefix() + number + suffix;
}

bool Numbered(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDecimal || s == QTextListFormat::ListLowerAlpha ||
           s == QTextListFormat::ListUpperAlpha || s == QTextListFormat::ListLowerRoman ||
           s == QTextListFormat::ListUpperRoman;
}

bool IsBullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

QString Bullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListCircle ? QStringLiteral("\u25E6")
         : s == QTextListFormat::ListSquare ? QStringLiteral("\u25AA")
                                            : QStringLiteral("\u2022");
}

// The width a cell's paragraphs have, from its columns' fixed widths; 0 when
// the table's widths are not fixed.
double CellWidth(QTextTable* table, const QTextTableCell& cell)
{
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    double w = 0;
    for (int k = cell.column(); k < cell.column() + cell.columnSpan(); ++k) {
        if (k >= widths.size() || widths[k].type() != QTextLength::FixedLength)
            return 0;
        w += widths[k].rawValue();
    }
    const QTextTableCellFormat f = cell.format().toTableCellFormat();
    return w - f.leftPadding() - f.rightPadding();
}

} // namespace

PageRenderer::PageRenderer(const WPDocument& doc, const LayoutProgress& progress) : page_(doc.Page())
{
    page_.Normalise();
    const double width = TwipsToPx(page_.TextWidth());
    for (const HeaderFooter& hf : doc.HeadersFooters()) {
        Part p{hf.Kind, hf.Pages, std::unique_ptr<QTextDocument>(hf.Text->clone())};
        Prepare(p.Text.get(), width, -1, false);
        parts_.push_back(std::move(p));
    }
    // A header taller than its margin pushes the body down, a footer up.
    double headerBottom = 0, footerTop = 0;
    for (const Part& p : parts_) {
        const double h = p.Text->documentLayout()->documentSize().height();
        if (p.Kind == HeaderFooterKind::Header)
            headerBottom = std::max(headerBottom, TwipsToPx(page_.HeaderDistance) + h);
        else
            footerTop = std::max(footerTop, TwipsToPx(page_.FooterDistance) + h);
    }
    bodyTop_ = std::max(TwipsToPx(page_.MarginTop), headerBottom);
    const double bottom = std::max(TwipsToPx(page_.MarginBottom), footerTop);
    bodyHeight_ = std::max(TwipsToPx(720), TwipsToPx(page_.PaperHeight) - bodyTop_ - bottom);

    body_.reset(doc.Body()->clone());
    Prepare(body_.get(), width, bodyHeight_, true);
    LayOut(progress);
}

PageRenderer::~PageRenderer() = default;

DocumentPages::~DocumentPages() = default;

const PageRenderer& DocumentPages::Renderer() const
{
    if (!renderer_ || revision_ != doc_->Revision() || !(page_ == doc_->Page())) {
        renderer_.reset(); // the old layout goes before the new one is made
        renderer_ = std::make_unique<PageRenderer>(*doc_, progress_);
        revision_ = doc_->Revision();
        page_ = doc_->Page();
    }
    return *renderer_;
}

// Gets a copy of a text ready for paper before anything lays it out: every
// change here is laid out once, with the rest. Headers and footers are short
// and number their lists as Qt does.
void PageRenderer::Prepare(QTextDocument* text, double width, double height, bool body)
{
    text->setUndoRedoEnabled(false);
    text->setDocumentMargin(0);
    text->setPageSize(QSizeF(width, height));
    // Marks of invisible characters belong to the editor's screen, never to paper.
    QTextOption option = text->defaultTextOption();
    option.setFlags(option.flags() & ~(QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators |
                                       QTextOption::AddSpaceForLineAndParagraphSeparators));
    text->setDefaultTextOption(option);
    QTextCursor edit(text);
    edit.beginEditBlock();
    // The layout keeps no space between a table and the paragraphs around it:
    // the paragraphs' own spacing goes to the table.
    for (QTextFrame* frame : text->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        const QTextBlock before = text->findBlock(table->firstPosition() - 1);
        const QTextBlock after = text->findBlock(table->lastPosition() + 1);
        QTextTableFormat f = table->format();
        const bool join = after.blockFormat().boolProperty(TextProp::TableJoin);
        if (before.isValid() && !before.blockFormat().boolProperty(TextProp::TableJoin) &&
            before.blockFormat().bottomMargin() > f.topMargin())
            f.setTopMargin(before.blockFormat().bottomMargin());
        if (after.isValid() && !join && after.blockFormat().topMargin() > f.bottomMargin())
            f.setBottomMargin(after.blockFormat().topMargin());
        table->setFormat(f);
    }
    // A right or centred tab stop set at the right margin itself (as on
    // signature lines) would push its text onto a new line: keep it just inside.
    QTextCursor c(text);
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        QList<QTextOption::Tab> tabs = f.tabPositions();
        if (tabs.isEmpty() || QTextCursor(b).currentFrame() != text->rootFrame())
            continue;
        const double limit = width - f.rightMargin() - 1.0;
        bool changed = false;
        for (QTextOption::Tab& t : tabs) {
            if (t.type != QTextOption::LeftTab && t.position > limit) {
                t.position = limit;
                changed = true;
            }
        }
        if (changed) {
            f.setTabPositions(tabs);
            c.setPosition(b.position());
            c.setBlockFormat(f);
        }
    }
    FitPictures(text, width, height);
    if (body) {
        BreakLongWords(text);
        NumberLists(text);
    }
    edit.endEditBlock();
}

// A picture wider than its paragraph or taller than a page shrinks, keeping
// its proportions, so that it stays on the paper and on one page.
void PageRenderer::FitPictures(QTextDocument* text, double width, double height) const
{
    QTextCursor c(text);
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
        double room = 0;
        bool known = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat())
                continue;
            if (!known) {
                known = true;
                room = width;
                QTextCursor at(b);
                if (QTextTable* table = at.currentTable()) {
                    const double cell = CellWidth(table, table->cellAt(b.position()));
                    if (cell > 0)
                        room = cell;
                }
                const QTextBlockFormat bf = b.blockFormat();
                room -= bf.leftMargin() + bf.rightMargin() + std::max(0.0, bf.textIndent());
                if (QTextList* list = b.textList())
                    room -= list->format().indent() * text->indentWidth();
                room = std::max(room, 1.0);
            }
            QTextImageFormat f = cf.toImageFormat();
            const double w = f.width(), h = f.height();
            if (w <= 0 || h <= 0)
                continue;
            double scale = std::min(1.0, room / w);
            if (height > 0)
                scale = std::min(scale, height / h);
            if (scale >= 1.0)
                continue;
            f.setWidth(w * scale);
            f.setHeight(h * scale);
            c.setPosition(it.fragment().position());
            c.setPosition(it.fragment().position() + it.fragment().length(), QTextCursor::KeepAnchor);
            c.setCharFormat(f);
        }
    }
}

// Qt's layout lays out a word longer than a line again for every line it
// fills, which for a paragraph without a place to break takes time growing
// with the square of its length. A break opportunity after every character
// of such a run (a zero-width space) breaks its lines where they are full, as
// before, in time in step with its length.
void PageRenderer::BreakLongWords(QTextDocument* text)
{
    QTextCursor c(text);
    for (QTextBlock b = text->lastBlock(); b.isValid(); b = b.previous()) {
        if (b.length() <= kLongRun)
            continue;
        const QString s = b.text();
        // Runs between the places a line may break.
        std::vector<std::pair<int, int>> runs;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, s);
        int from = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            if (at - from > kLongRun)
                runs.emplace_back(from, int(at));
            from = int(at);
        }
        if (runs.empty())
            continue;
        // Fragments of the block, with their places, before any change.
        struct Piece { int Start, Length; QTextCharFormat Format; };
        std::vector<Piece> pieces;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            pieces.push_back({it.fragment().position() - b.position(), it.fragment().length(),
                              it.fragment().charFormat()});
        std::vector<std::pair<int, int>> added;
        int shift = 0; // characters added before the current run
        for (auto [start, end] : runs) {
            const int before = shift;
            for (const Piece& p : pieces) {
                const int a = std::max(start, p.Start), z = std::min(end, p.Start + p.Length);
                if (a >= z || p.Format.isImageFormat())
                    continue;
                QString spaced;
                spaced.reserve(2 * (z - a));
                for (int k = a; k < z; ++k) {
                    spaced += s.at(k);
                    // Never inside a character: not before a low surrogate or a mark.
                    const bool last = k + 1 >= end;
                    if (!last && !s.at(k + 1).isLowSurrogate() && !s.at(k + 1).isMark())
                        spaced += kBreak;
                }
                c.setPosition(b.position() + a + shift);
                c.setPosition(b.position() + z + shift, QTextCursor::KeepAnchor);
                c.insertText(spaced, p.Format);
                shift += int(spaced.size()) - (z - a);
            }
            added.emplace_back(start + before, end + shift);
        }
        breaks_[b.blockNumber()] = std::move(added);
    }
}

// Numbers of numbered lists are drawn by the renderer, from the list's own
// first number (Qt counts every list from 1); Qt then draws none.
void PageRenderer::NumberLists(QTextDocument* text)
{
    std::map<QTextList*, int> counts;
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
        QTextList* list = b.textList();
        if (!list || !Numbered(list->format().style()))
            continue;
        Marker m;
        m.Text = ItemText(list->format(), counts[list]++);
        // The format the item's text starts in, as Qt takes it.
        QTextCharFormat f = b.charFormat();
        if (b.length() > 1)
            f = b.begin().fragment().charFormat();
        m.Font = f.font();
        m.Brush = f.foreground();
        markers_[b.blockNumber()] = m;
    }
    for (auto& entry : counts) {
        QTextListFormat f = entry.first->format();
        f.setStyle(QTextListFormat::ListStyleUndefined);
        entry.first->setFormat(f);
    }
}

void PageRenderer::LayOut(const LayoutProgress& progress)
{
    // The layout goes on by steps, each laying out up to a place; a step may
    // take a while (a whole long paragraph or part of a table), never long.
    QElapsedTimer timer;
    timer.start();
    QAbstractTextDocumentLayout* layout = body_->documentLayout();
    const int length = body_->characterCount();
    const int step = std::max(1000, length / 100);
    int shown = -1;
    for (int at = step; at < length; at += step) {
        layout->blockBoundingRect(body_->findBlock(at));
        if (progress.Report && timer.elapsed() >= progress.After.count()) {
            const int percent = int(qint64(at) * 100 / length);
            if (percent != shown)
                progress.Report(shown = percent);
        }
    }
    pages_ = std::max(1, body_->pageCount());
    if (shown >= 0)
        progress.Report(100);
}

void PageRenderer::IndexBlock(const QTextBlock& b) const
{
    collector_->Add(b);
    const QTextLayout* tl = b.layout();
    if (!tl || tl->lineCount() == 0)
        return;
    const QPointF origin = Origin(body_.get(), b);
    for (int k = 0; k < tl->lineCount(); ++k) {
        // By the line's middle: a line the layout moved to the top of a page
        // may start a rounding error above it.
        const QTextLine line = tl->lineAt(k);
        const int page = int(std::floor((origin.y() + line.y() + line.height() / 2) / bodyHeight_));
        if (page >= 0 && page < pages_)
            lines_[size_t(page)].push_back({b.blockNumber(), k, origin});
    }
}

// The body's items (paragraphs and tables) stand one below the other: once an
// item starts two pages below page `index`, none after it reaches that page.
void PageRenderer::Index(int index) const
{
    if (!indexing_) {
        indexing_ = true;
        next_ = body_->rootFrame()->begin();
        lines_.assign(size_t(pages_), {});
        bordersByPage_.assign(size_t(pages_), {});
        collector_ = std::make_unique<BorderBoxes>(body_.get());
    }
    auto file = [&](std::vector<BorderBox>&& boxes) {
        for (BorderBox& box : boxes) {
            const int first = std::max(0, int(std::floor(box.Box.top() / bodyHeight_)) - 1);
            const int last = std::min(pages_ - 1, int(std::floor(box.Box.bottom() / bodyHeight_)) + 1);
            for (int p = first; p <= last; ++p)
                bordersByPage_[size_t(p)].push_back(int(borders_.size()));
            borders_.push_back(std::move(box));
        }
    };
    while (!next_.atEnd()) {
        QTextBlock first;
        if (QTextFrame* frame = next_.currentFrame()) {
            first = body_->findBlock(frame->firstPosition());
            for (QTextBlock b = first; b.isValid() && b.position() <= frame->lastPosition(); b = b.next())
                IndexBlock(b);
        } else {
            first = next_.currentBlock();
            IndexBlock(first);
        }
        ++next_;
        file(collector_->TakeDone());
        const QTextLayout* tl = first.layout();
        if (tl && tl->lineCount() > 0 &&
            Origin(body_.get(), first).y() + tl->lineAt(0).y() >= (index + 2) * bodyHeight_)
            return;
    }
    collector_->Finish();
    file(collector_->TakeDone());
}

QTextDocument* PageRenderer::PartFor(HeaderFooterKind kind, int index) const
{
    auto find = [&](HeaderFooterPages pages) -> QTextDocument* {
        for (const Part& p : parts_)
            if (p.Kind == kind && p.Pages == pages)
                return p.Text.get();
        return nullptr;
    };
    if (page_.TitlePage && index == 0)
        return find(HeaderFooterPages::First);
    if (page_.FacingPages) {
        if (QTextDocument* t = find((index + 1) % 2 == 0 ? HeaderFooterPages::Left : HeaderFooterPages::Right))
            return t;
    }
    if (QTextDocument* t = find(HeaderFooterPages::All))
        return t;
    return find(HeaderFooterPages::Right);
}

void PageRenderer::SetPageFields(QTextDocument* text, int index) const
{
    // Page numbers are fields of the header or footer, filled for each page.
    // A changed field changes its block's fragments: collect, then fill from
    // the last so the positions collected stay true.
    struct Spot { int Position, Length; QTextCharFormat Format; QString Value; };
    std::vector<Spot> spots;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int kind = frag.charFormat().intProperty(TextProp::PageField);
            if (kind == 0)
                continue;
            const QString value = QString::number(kind == 2 ? pages_ : index + 1);
            if (frag.text() != value)
                spots.push_back({frag.position(), frag.length(), frag.charFormat(), value});
        }
    }
    if (spots.empty())
        return;
    QTextCursor c(text);
    c.beginEditBlock(); // one layout for all the changes
    for (auto it = spots.rbegin(); it != spots.rend(); ++it) {
        c.setPosition(it->Position);
        c.setPosition(it->Position + it->Length, QTextCursor::KeepAnchor);
        c.insertText(it->Value, it->Format);
    }
    c.endEditBlock();
}

void PageRenderer::PaintHeaderFooter(int index, QPainter& painter, const QRectF& target) const
{
    if (index < 0 || index >= pages_)
        return;
    const double paperWidth = TwipsToPx(page_.PaperWidth), paperHeight = TwipsToPx(page_.PaperHeight);
    const double left = TwipsToPx(page_.MarginLeft);
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / paperWidth, target.height() / paperHeight);
    painter.setPen(Qt::black);
    if (QTextDocument* header = PartFor(HeaderFooterKind::Header, index)) {
        SetPageFields(header, index);
        painter.save();
        painter.translate(left, TwipsToPx(page_.HeaderDistance));
        Draw(painter, header, QRectF(-left, 0, paperWidth, paperHeight));
        painter.restore();
    }
    if (QTextDocument* footer = PartFor(HeaderFooterKind::Footer, index)) {
        SetPageFields(footer, index);
        const double h = footer->documentLayout()->documentSize().height();
        painter.save();
        painter.translate(left, paperHeight - TwipsToPx(page_.FooterDistance) - h);
        Draw(painter, footer, QRectF(-left, 0, paperWidth, paperHeight));
        painter.restore();
    }
    painter.restore();
}

void PageRenderer::PaintPage(int index, QPainter& painter, const QRectF& target) const
{
    if (index < 0 || index >= pages_)
        return;
    Index(index);
    PaintHeaderFooter(index, painter, target);
    const double paperWidth = TwipsToPx(page_.PaperWidth), paperHeight = TwipsToPx(page_.PaperHeight);
    const double left = TwipsToPx(page_.MarginLeft), right = TwipsToPx(page_.MarginRight);
    const double width = TwipsToPx(page_.TextWidth());
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / paperWidth, target.height() / paperHeight);
    painter.setPen(Qt::black);

    painter.save();
    painter.translate(left, bodyTop_ - index * bodyHeight_);
    const QRectF clip(-left, index * bodyHeight_, width + left + right, bodyHeight_);
    painter.setClipRect(clip);
    DrawBodyText(painter, index, clip);
    for (const Line& line : lines_[size_t(index)]) {
        if (line.Index != 0)
            continue;
        if (auto m = markers_.find(line.Block); m != markers_.end())
            DrawMarker(painter, body_->findBlockByNumber(line.Block), m->second, line.Origin);
    }
    for (int i : bordersByPage_[size_t(index)])
        if (borders_[size_t(i)].Box.intersects(clip))
            DrawBorderBox(painter, borders_[size_t(i)]);
    if (const BorderBox* open = collector_->Open(); open && open->Box.intersects(clip))
        DrawBorderBox(painter, *open);
    painter.restore();
    painter.restore();
}

// A list number where Qt would draw it: right of the margin, a space before
// the item's first line, in the format the item's text starts in.
void PageRenderer::DrawMarker(QPainter& painter, const QTextBlock& block, const Marker& marker, QPointF origin) const
{
    const QTextLayout* tl = block.layout();
    if (!tl || tl->lineCount() == 0)
        return;
    const QFontMetrics metrics(marker.Font);
    const Qt::LayoutDirection dir = block.textDirection();
    const QRectF first = tl->lineAt(0).naturalTextRect();
    QPointF pos = (origin + first.topLeft()).toPoint();
    if (dir == Qt::RightToLeft)
        pos.rx() += first.width();
    const double width = metrics.horizontalAdvance(marker.Text);
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    const double x = dir == Qt::LeftToRight ? pos.x() - space - width : pos.x() + space;
    QTextLayout layout(marker.Text, marker.Font);
    layout.setCacheEnabled(true);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(dir);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLeadingIncluded(true);
    layout.endLayout();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(marker.Brush.style() == Qt::NoBrush ? QBrush(Qt::black) : marker.Brush, 0));
    layout.draw(&painter, QPointF(x, pos.y()));
    painter.restore();
}

// Qt's layout draws a paragraph from the last of its lines above the clip
// down to a line that starts right at the clip's bottom. On paper the clip
// hides them, but they would stand in the page's text all the same (a PDF's
// text, its search and copy): the line before a page break would read
// twice. So the layout gets a clip a hair inside the page, and a top-level
// paragraph that a page break cut is drawn here, only its lines of this
// page, the layout drawing what follows it.
void PageRenderer::DrawBodyText(QPainter& painter, int index, const QRectF& clip) const
{
    constexpr double hair = 0.5;
    QRectF textClip = clip.adjusted(0, hair, 0, -hair);
    const std::vector<Line>& lines = lines_[size_t(index)];
    if (!lines.empty() && lines.front().Index > 0) {
        const QTextBlock cut = body_->findBlockByNumber(lines.front().Block);
        if (cut.isValid() && cut.layout() && body_->frameAt(cut.position()) == body_->rootFrame()) {
            const QRectF box = body_->documentLayout()->blockBoundingRect(cut);
            if (const QBrush background = cut.blockFormat().background(); background.style() != Qt::NoBrush)
                painter.fillRect(box, background);
            for (const Line& line : lines)
                if (line.Block == cut.blockNumber())
                    cut.layout()->lineAt(line.Index).draw(&painter, line.Origin);
            textClip.setTop(box.bottom() + hair);
        }
    }
    if (textClip.top() >= textClip.bottom())
        return; // the cut paragraph fills the page
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = textClip;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    body_->documentLayout()->draw(&painter, ctx);
}

void PageRenderer::Draw(QPainter& painter, QTextDocument* text, const QRectF& clip) const
{
    painter.save();
    painter.setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    text->documentLayout()->draw(&painter, ctx);
    PaintParagraphBorders(painter, text, clip);
    painter.restore();
}

void BorderBoxes::Add(const QTextBlock& b)
{
    const QTextBlockFormat f = b.blockFormat();
    std::array<ParagraphBorder, 4> sides;
    bool any = false;
    for (int s = 0; s < 4; ++s) {
        sides[size_t(s)] = GetParagraphBorder(f, BorderSide(s));
        any = any || sides[size_t(s)].LineStyle != ParagraphBorder::None;
    }
    if (!any) {
        Finish();
        return;
    }
    const QTextFrame* frame = QTextCursor(b).currentFrame();
    if (open_ && (sides != box_.Sides || frame != frame_))
        Finish();
    if (!open_) {
        open_ = true;
        box_ = BorderBox{QRectF(), sides};
        frame_ = frame;
    }
    const QTextLayout* tl = b.layout();
    if (!tl || tl->lineCount() == 0)
        return;
    const QPointF at = Origin(text_, b);
    const QTextLine first = tl->lineAt(0), end = tl->lineAt(tl->lineCount() - 1);
    QRectF r(at.x() + f.leftMargin(), at.y() + first.y(), 0, end.y() + end.height() - first.y());
    if (frame == text_->rootFrame()) {
        r.setRight(text_->textWidth() - f.rightMargin());
    } else {
        double right = r.left();
        for (int k = 0; k < tl->lineCount(); ++k)
            right = std::max(right, at.x() + tl->lineAt(k).x() + tl->lineAt(k).width());
        r.setRight(right);
    }
    // Each line stands its space outside the text; the box grows to meet them.
    auto offset = [](const ParagraphBorder& side) {
        return side.LineStyle == ParagraphBorder::None ? 0.0 : side.Space + std::max(0.75, side.Width) / 2;
    };
    r.adjust(-offset(sides[1]), -offset(sides[0]), offset(sides[3]), offset(sides[2]));
    box_.Box = box_.Box.isNull() ? r : box_.Box.united(r);
}

void BorderBoxes::Finish()
{
    if (open_ && !box_.Box.isNull())
        done_.push_back(box_);
    open_ = false;
}

std::vector<BorderBox> BorderBoxes::TakeDone()
{
    return std::exchange(done_, {});
}

void DrawBorderBox(QPainter& painter, const BorderBox& box)
{
    auto line = [&](const ParagraphBorder& b, QPointF from, QPointF to, QPointF outward) {
        if (b.LineStyle == ParagraphBorder::None)
            return;
        const double w = std::max(0.75, b.Width);
        QPen pen(b.Color.isValid() ? b.Color : QColor(Qt::black), w);
        pen.setCapStyle(Qt::SquareCap);
        if (b.LineStyle == ParagraphBorder::Dotted)
            pen.setStyle(Qt::DotLine);
        else if (b.LineStyle == ParagraphBorder::Dashed)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(from, to);
        if (b.LineStyle == ParagraphBorder::Double)
            painter.drawLine(from + outward * (2 * w), to + outward * (2 * w));
    };
    const QRectF& r = box.Box;
    line(box.Sides[0], r.topLeft(), r.topRight(), QPointF(0, -1));
    line(box.Sides[2], r.bottomLeft(), r.bottomRight(), QPointF(0, 1));
    line(box.Sides[1], r.topLeft(), r.bottomLeft(), QPointF(-1, 0));
    line(box.Sides[3], r.topRight(), r.bottomRight(), QPointF(1, 0));
}

void PaintParagraphBorders(QPainter& painter, QTextDocument* text, const QRectF& clip)
{
    BorderBoxes boxes(text);
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next())
        boxes.Add(b);
    boxes.Finish();
    for (const BorderBox& box : boxes.TakeDone())
        if (box.Box.bottom() >= clip.top() && box.Box.top() <= clip.bottom())
            DrawBorderBox(painter, box);
}

QString PageRenderer::PartText(HeaderFooterKind kind, int index) const
{
    QTextDocument* text = PartFor(kind, index);
    if (!text)
        return QString();
    SetPageFields(text, index);
    return TextWithoutMarkers(text);
}

QString PageRenderer::LineText(const QTextBlock& block, const QTextLine& line) const
{
    // The line's characters without field markers and without the break
    // opportunities put in for the layout (only those).
    const auto spaced = breaks_.find(block.blockNumber());
    auto ours = [&](int k) {
        return spaced != breaks_.end() &&
               std::any_of(spaced->second.begin(), spaced->second.end(),
                           [k](const std::pair<int, int>& r) { return k >= r.first && k < r.second; });
    };
    QString s;
    const int from = line.textStart(), to = from + line.textLength();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const int start = frag.position() - block.position();
        const int a = std::max(from, start), z = std::min(to, start + frag.length());
        if (a >= z)
            continue;
        const bool marker = IsFieldMarker(frag.charFormat());
        const QString text = frag.text();
        for (int k = a; k < z; ++k) {
            const QChar ch = text.at(k - start);
            if (ch != kBreak || !(marker || ours(k)))
                s += ch;
        }
    }
    return s;
}

QString PageRenderer::PageText(int index) const
{
    if (index < 0 || index >= pages_)
        return QString();
    Index(index);
    QStringList lines;
    for (const Line& line : lines_[size_t(index)]) {
        const QTextBlock b = body_->findBlockByNumber(line.Block);
        QString s = LineText(b, b.layout()->lineAt(line.Index));
        if (line.Index == 0) {
            if (auto m = markers_.find(line.Block); m != markers_.end())
                s.prepend(m->second.Text + ' ');
            else if (QTextList* list = b.textList(); list && IsBullet(list->format().style()))
                s.prepend(Bullet(list->format().style()) + ' ');
        }
        lines << s;
    }
    return lines.join('\n');
}

} // namespace ui
