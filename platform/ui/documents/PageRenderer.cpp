#include "PageRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <array>

#include <algorithm>

namespace ui {
PageRenderer::PageRenderer(const WPDocument& doc) : page_(doc.Page())
{
    page_.Normalise();
    const double width = TwipsToPx(page_.TextWidth());
    for (const HeaderFooter& hf : doc.HeadersFooters()) {
        Part p{hf.Kind, hf.Pages, std::unique_ptr<QTextDocument>(hf.Text->clone())};
        Prepare(p.Text.get(), width);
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
    Prepare(body_.get(), width);
    body_->setPageSize(QSizeF(width, bodyHeight_));
    pages_ = std::max(1, body_->pageCount());
}

PageRenderer::~PageRenderer() = default;

DocumentPages::~DocumentPages() = default;

const PageRenderer& DocumentPages::Renderer() const
{
    if (!renderer_ || revision_ != doc_->Revision() || !(page_ == doc_->Page())) {
        renderer_ = std::make_unique<PageRenderer>(*doc_);
        revision_ = doc_->Revision();
        page_ = doc_->Page();
    }
    return *renderer_;
}

void PageRenderer::Prepare(QTextDocument* text, double width) const
{
    text->setUndoRedoEnabled(false);
    text->setDocumentMargin(0);
    text->setTextWidth(width);
    // Marks of invisible characters belong to the editor's screen, never to paper.
    QTextOption option = text->defaultTextOption();
    option.setFlags(option.flags() & ~(QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators |
                                       QTextOption::AddSpaceForLineAndParagraphSeparators));
    text->setDefaultTextOption(option);
    QTextCursor edit(text);
    edit.beginEditBlock(); // the changes below are laid out once
    // The layout keeps no space between a table and the paragraphs around it:
    // the paragraphs' own spacing goes to the table.
    for (QTextFrame* frame : text->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        const QTextBlock before = text->findBlock(table->firstPosition() - 1);
        const QTextBlock after = text->findBlock(table->lastPosition() + 1);
        QTextTableFormat f = table->format();
        if (before.isValid() && before.blockFormat().bottomMargin() > f.topMargin())
            f.setTopMargin(before.blockFormat().bottomMargin());
        if (after.isValid() && after.blockFormat().topMargin() > f.bottomMargin())
            f.setBottomMargin(after.blockFormat().topMargin());
        table->setFormat(f);
    }
    // A right or centred tab stop set at the right margin itself (as on
    // signature lines) would push its text onto a new line: keep it just inside.
    QTextCursor c(text);
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
        if (QTextCursor(b).currentFrame() != text->rootFrame())
            continue;
        QTextBlockFormat f = b.blockFormat();
        QList<QTextOption::Tab> tabs = f.tabPositions();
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
    edit.endEditBlock();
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

void PageRenderer::PaintPage(int index, QPainter& painter, const QRectF& target) const
{
    if (index < 0 || index >= pages_)
        return;
    const double paperWidth = TwipsToPx(page_.PaperWidth), paperHeight = TwipsToPx(page_.PaperHeight);
    const double left = TwipsToPx(page_.MarginLeft), right = TwipsToPx(page_.MarginRight);
    const double width = TwipsToPx(page_.TextWidth());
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

    painter.save();
    painter.translate(left, bodyTop_ - index * bodyHeight_);
    Draw(painter, body_.get(), QRectF(-left, index * bodyHeight_, width + left + right, bodyHeight_));
    painter.restore();
    painter.restore();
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

void PaintParagraphBorders(QPainter& painter, QTextDocument* text, const QRectF& clip)
{
    const double top = clip.top(), bottom = clip.bottom();
    const double width = text->textWidth();
    QTextBlock block = text->begin();
    while (block.isValid()) {
        const QTextBlockFormat f = block.blockFormat();
        std::array<ParagraphBorder, 4> borders;
        bool any = false;
        for (int s = 0; s < 4; ++s) {
            borders[size_t(s)] = GetParagraphBorder(f, BorderSide(s));
            any = any || borders[size_t(s)].LineStyle != ParagraphBorder::None;
        }
        if (!any) {
            block = block.next();
            continue;
        }
        QRectF box;
        QTextBlock last = block;
        for (QTextBlock b = block; b.isValid(); b = b.next()) {
            bool same = true;
            for (int s = 0; s < 4 && same; ++s)
                same = GetParagraphBorder(b.blockFormat(), BorderSide(s)) == borders[size_t(s)];
            if (!same || QTextCursor(b).currentFrame() != QTextCursor(block).currentFrame())
                break;
            const QTextLayout* tl = b.layout();
            if (tl && tl->lineCount() > 0) {
                const QPointF at = tl->position();
                const QTextLine first = tl->lineAt(0), end = tl->lineAt(tl->lineCount() - 1);
                const QTextBlockFormat bf = b.blockFormat();
                QRectF r(at.x() + bf.leftMargin(), at.y() + first.y(), 0, end.y() + end.height() - first.y());
                QTextFrame* frame = QTextCursor(b).currentFrame();
                if (frame == text->rootFrame()) {
                    r.setRight(width - bf.rightMargin());
                } else {
                    double right = r.left();
                    for (int k = 0; k < tl->lineCount(); ++k)
                        right = std::max(right, at.x() + tl->lineAt(k).x() + tl->lineAt(k).width());
                    r.setRight(right);
                }
                box = box.isNull() ? r : box.united(r);
            }
            last = b;
        }
        block = last.next();
        if (box.isNull() || box.bottom() < top || box.top() > bottom)
            continue;
        // Each line stands its space outside the text; the box grows to meet them.
        auto offset = [](const ParagraphBorder& b) {
            return b.LineStyle == ParagraphBorder::None ? 0.0 : b.Space + std::max(0.75, b.Width) / 2;
        };
        box.adjust(-offset(borders[1]), -offset(borders[0]), offset(borders[3]), offset(borders[2]));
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
        line(borders[0], box.topLeft(), box.topRight(), QPointF(0, -1));
        line(borders[2], box.bottomLeft(), box.bottomRight(), QPointF(0, 1));
        line(borders[1], box.topLeft(), box.bottomLeft(), QPointF(-1, 0));
        line(borders[3], box.topRight(), box.bottomRight(), QPointF(1, 0));
    }
}

QString PageRenderer::PartText(HeaderFooterKind kind, int index) const
{
    QTextDocument* text = PartFor(kind, index);
    if (!text)
        return QString();
    SetPageFields(text, index);
    return text->toPlainText().remove(QChar(0x200B));
}

QString PageRenderer::PageText(int index) const
{
    QStringList lines;
    const double top = index * bodyHeight_, bottom = top + bodyHeight_;
    for (QTextBlock b = body_->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* tl = b.layout();
        if (!tl)
            continue;
        for (int k = 0; k < tl->lineCount(); ++k) {
            const QTextLine line = tl->lineAt(k);
            const double y = tl->position().y() + line.y();
            if (y >= top && y < bottom) {
                QString s = b.text().mid(line.textStart(), line.textLength());
                s.remove(QChar(0x200B));
                lines << s;
            }
        }
    }
    return lines.join('\n');
}

} // namespace ui
