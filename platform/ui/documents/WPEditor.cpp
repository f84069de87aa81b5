/*
 * Shows the body of a WPDocument for editing, either as one running text or as sheets of paper, at
 * zoom factors from 0.1 to 10. ApplyLayout turns the page settings into a margin, a line width and
 * a page height; painting, scrolling and the sheet geometry then work from those values in
 * unzoomed text pixels. QTextEdit underneath knows the real size alone, so at any other zoom the
 * mouse positions, the scroll ranges and the painting are converted or done here. Two timers
 * gather edits: one drops the cached printed pages after a pause, the other renews the field
 * marks.
 */
#include "WPEditor.h"

#include "PageRenderer.h"
#include "WPDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Grey between the sheets in print layout.
constexpr double SheetGap = 24;
// Room left of the text for paragraph borders in the normal view.
constexpr double NormalMargin = 12;

} // namespace

WPEditor::WPEditor(QWidget* parent) : QTextEdit(parent), relayout_(new QTimer(this)), remark_(new QTimer(this))
{
    // With interval 0 the timer fires once control is back in the event loop, so a burst of
    // changes leads to one MarkFields.
    remark_->setSingleShot(true);
    remark_->setInterval(0);
    connect(remark_, &QTimer::timeout, this, &WPEditor::MarkFields);
    setAcceptRichText(false);
    // Each change starts the 400 ms anew, so the printed pages are dropped after a pause in typing
    // and not at every key. They are built again when Printed() is next asked for.
    relayout_->setSingleShot(true);
    relayout_->setInterval(400);
    connect(relayout_, &QTimer::timeout, this, [this] {
        printed_.reset();
        if (pageMode_)
            viewport()->update();
    });
    // After the editor's own scrolling to the caret, which knows no zoom.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { EnsureCaretVisible(); }, Qt::QueuedConnection);
}

WPEditor::~WPEditor() = default;

// The body stays owned by the WPDocument, which must outlive its display here; pass nullptr to let
// go of it first. The editor holds on to the body it finds now, so after WPDocument::SetBody this
// must be called again. Without a document, an empty text owned by the editor takes its place.
void WPEditor::SetDocument(WPDocument* doc)
{
    doc_ = doc;
    if (!doc) {
        printed_.reset();
        setDocument(new QTextDocument(this));
        return;
    }
    setDocument(doc->Body());
    // Queued, so that the bars are set after the layout has finished reporting its size and not in
    // the middle of it.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { AdjustScrollBars(); }, Qt::QueuedConnection);
    // Must come before ApplyLayout, which in page mode measures with Printed() and would otherwise
    // use the former document's pages.
    printed_.reset();
    // Unique, so that showing the same body a second time does not connect the timer twice.
    connect(doc->Body(), &QTextDocument::contentsChanged, relayout_, qOverload<>(&QTimer::start),
            Qt::UniqueConnection);
    ApplyLayout();
    connect(doc->Body(), &QTextDocument::contentsChanged, remark_, qOverload<>(&QTimer::start), Qt::UniqueConnection);
    MarkFields();
}

void WPEditor::SetPageMode(bool on)
{
    pageMode_ = on;
    ApplyLayout();
}

// Sets margin_, step_ and sheetOffset_ and the text's wrap width and page size from the page
// settings and the view mode. Call it after any of these change; without a document it does
// nothing.
void WPEditor::ApplyLayout()
{
    if (!doc_)
        return;
    QTextDocument* text = document();
    // The margin and page height are no edit of the text.
    const bool undo = text->isUndoAvailable(), redo = text->isRedoAvailable();
    // Lines break where they break on paper (a hair wider, as the page
    // renderer keeps a tab stop set at the right margin on its line).
    const int width = int(TwipsToPx(doc_->Page().TextWidth())) + 2;
    if (pageMode_) {
        // One page of text is the body of a sheet; the margin around it
        // (equal on all sides in a text) makes room for the sheet's margins,
        // header, footer and the gap to the next sheet.
        const PageRenderer& pages = Printed();
        const double paperHeight = TwipsToPx(pages.Page().PaperHeight);
        const double left = TwipsToPx(pages.Page().MarginLeft);
        // The largest of three needs, as the text has one margin for all sides. With paper 1100
        // high, a body 900 high starting at 96 and a left margin of 96, the third is (1100 + 24 -
        // 900) / 2 = 112, so margin_ is 112.
        margin_ = std::ceil(std::max({pages.BodyTop(), left, (paperHeight + SheetGap - pages.BodyHeight()) / 2}));
        // The distance from one sheet to the next: in the example above 900 + 2 * 112 = 1124,
        // which is the paper's 1100 and the gap of 24.
        step_ = pages.BodyHeight() + 2 * margin_;
        // Where sheet 0 begins in the text so that its own margins meet the body: (112 - 96, 112 -
        // 96) = (16, 16) in the example.
        sheetOffset_ = QPointF(margin_ - left, margin_ - pages.BodyTop());
        text->setDocumentMargin(margin_);
        setLineWrapMode(FixedPixelWidth);
        setLineWrapColumnOrWidth(width + int(2 * margin_));
        // Comes last, because setting the wrap width makes the editor lay the text out with an
        // endless page height again.
        text->setPageSize(QSizeF(width + 2 * margin_, step_));
    } else {
        margin_ = NormalMargin;
        step_ = 0;
        text->setDocumentMargin(margin_);
        // A reading view keeps room for the vertical scroll bar, so that
        // the lines stay within the view whether it shows or not.
        const int view = viewport()->width() -
                         (verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width());
        // A reading view wraps where the zoomed text fills the view: a view 800 wide at zoom 2
        // gives lines of 400, margins included. Otherwise the lines are as wide as on paper.
        const int line = wrapAtView_ ? std::max(1, int(view / zoom_)) : width + int(2 * margin_);
        // Set again only when changed: each setting lays the text out anew.
        if (lineWrapMode() != FixedPixelWidth)
            setLineWrapMode(FixedPixelWidth);
        if (lineWrapColumnOrWidth() != line)
            setLineWrapColumnOrWidth(line);
        if (text->pageSize() != QSizeF(line, -1))
            text->setPageSize(QSizeF(line, -1));
    }
    // Setting the margin changes the root frame's format and so leaves an undo step, which
    // IsModified would take for an edit. The stacks are cleared only if both were empty before,
    // since clearing them otherwise would lose the user's own steps.
    if (!undo && !redo)
        text->clearUndoRedoStacks();
    // After the page size is set, because FitZoom measures by it.
    if (fit_ != ZoomFit::None)
        zoom_ = FitZoom(fit_);
    AdjustScrollBars();
    viewport()->update();
    emit ViewChanged();
}

// Builds the printed pages on first use and keeps them until printed_ is reset; a reference from
// here must not be kept beyond that. Needs doc_ to be set.
const PageRenderer& WPEditor::Printed()
{
    if (!printed_)
        printed_ = std::make_unique<PageRenderer>(*doc_);
    return *printed_;
}

// The height, in unzoomed pixels, that a whole-page fit has to show: the sheet step in page mode,
// else the paper and the gap, or the view's own height without a document.
double WPEditor::PageHeight() const
{
    if (pageMode_)
        return step_;
    return doc_ ? TwipsToPx(doc_->Page().PaperHeight) + SheetGap : viewport()->height();
}

// Works out a factor without applying it; None gives the present zoom. For a page 800 wide and
// 1124 high in a view of 1200 by 843, the width alone gives 1.5 and the height 0.75, so Width
// takes 1.5 and a whole page the smaller 0.75.
double WPEditor::FitZoom(ZoomFit fit) const
{
    if (fit == ZoomFit::None)
        return zoom_;
    // A page's width is the text's width with the margins either side.
    const double width = document()->pageSize().width() > 0 ? document()->pageSize().width() : viewport()->width();
    const double byWidth = viewport()->width() / width;
    if (fit == ZoomFit::Width)
        return std::clamp(byWidth, 0.1, 10.0);
    return std::clamp(std::min(byWidth, viewport()->height() / PageHeight()), 0.1, 10.0);
}

void WPEditor::SetWrapAtView(bool on)
{
    wrapAtView_ = on;
    ApplyLayout();
}

void WPEditor::SetZoom(double factor)
{
    // Cleared first, or ApplyLayout below would replace the given factor with the fitted one.
    fit_ = ZoomFit::None;
    zoom_ = std::clamp(factor, 0.1, 10.0);
    // The line width of a reading view depends on the zoom, so the text has to wrap anew.
    if (wrapAtView_ && !pageMode_)
        ApplyLayout();
    AdjustScrollBars();
    viewport()->update();
    emit ViewChanged();
}

void WPEditor::SetZoomFit(ZoomFit fit)
{
    // Ends the fitting but keeps the factor reached so far.
    if (fit == ZoomFit::None) {
        fit_ = fit;
        return;
    }
    SetZoom(FitZoom(fit));
    // Set after SetZoom, which resets fit_ to None. From here on ApplyLayout and resizeEvent keep
    // the zoom fitted.
    fit_ = fit;
}

void WPEditor::AdjustScrollBars()
{
    if (zoom_ == 1) {
        // The flag tells that the policies were forced on or off at another zoom; they are handed
        // back to the editor once, and at zoom 1 it sets its own ranges.
        if (zoomedBars_) {
            zoomedBars_ = false;
            setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
        return;
    }
    const QSizeF size = document()->documentLayout()->documentSize() * zoom_;
    // Zoomed, the bars show as the zoomed text needs them, and only so: the
    // editor below knows the real size alone, and its own showing and
    // hiding of a bar would undo these ranges at every change of the view's
    // size, and they its own, without end.
    zoomedBars_ = true;
    const auto policy = [](bool needed) { return needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
    const Qt::ScrollBarPolicy across = policy(std::ceil(size.width()) > viewport()->width());
    const Qt::ScrollBarPolicy down = policy(std::ceil(size.height()) > viewport()->height());
    // Set only on a difference, since a bar that comes or goes resizes the view and leads back
    // here through resizeEvent.
    if (horizontalScrollBarPolicy() != across)
        setHorizontalScrollBarPolicy(across);
    if (verticalScrollBarPolicy() != down)
        setVerticalScrollBarPolicy(down);
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Read after the policies are set, as a bar takes room from the viewport. A text 1000 high at
    // zoom 2 in a view 600 high scrolls from 0 to 2000 - 600 = 1400.
    h->setRange(0, std::max(0, int(std::ceil(size.width())) - viewport()->width()));
    h->setPageStep(viewport()->width());
    v->setRange(0, std::max(0, int(std::ceil(size.height())) - viewport()->height()));
    v->setPageStep(viewport()->height());
    v->setSingleStep(20);
}

// Scrolls by the least that brings the caret into view: to the near edge when it lies before the
// view, to the far edge when it lies past it. At zoom 1 the editor's own scrolling is enough.
void WPEditor::EnsureCaretVisible()
{
    if (zoom_ == 1)
        return;
    // The caret's place in the text from where the editor thinks it shows it.
    const QRectF caret = QRectF(cursorRect()).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The bars count zoomed pixels. A caret shown at 100 with the bar at 300 is at 400 in the
    // text, and so at 800 when zoom is 2.
    const QRectF shown(caret.topLeft() * zoom_, caret.size() * zoom_);
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    if (shown.top() < v->value())
        v->setValue(int(shown.top()));
    else if (shown.bottom() > v->value() + viewport()->height())
        v->setValue(int(std::ceil(shown.bottom())) - viewport()->height());
    if (shown.left() < h->value())
        h->setValue(int(shown.left()));
    else if (shown.right() > h->value() + viewport()->width())
        h->setValue(int(std::ceil(shown.right())) - viewport()->width());
}

// Gives a copy of the event placed where the editor would expect it at real size. The scroll is
// taken off again because the editor adds it itself: at zoom 2, scrolled by 300, a click at 100
// becomes (100 + 300) / 2 - 300 = -100, which the editor reads as 200 in the text. A negative
// position is therefore normal.
QMouseEvent WPEditor::Unzoomed(QMouseEvent* event) const
{
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF local = (event->position() + scroll) / zoom_ - scroll;
    return QMouseEvent(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
                       event->buttons(), event->modifiers(), event->pointingDevice());
}

void WPEditor::ForwardMouse(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handler)
{
    if (zoom_ == 1)
        return handler(event);
    QMouseEvent e = Unzoomed(event);
    handler(&e);
    // The handler judged the copy, so its verdict is carried back; Qt decides by the original
    // whether the parent gets the event.
    event->setAccepted(e.isAccepted());
}

void WPEditor::mousePressEvent(QMouseEvent* event)
{
    ForwardMouse(event, [this](QMouseEvent* e) { QTextEdit::mousePressEvent(e); });
}

void WPEditor::mouseMoveEvent(QMouseEvent* event)
{
    ForwardMouse(event, [this](QMouseEvent* e) { QTextEdit::mouseMoveEvent(e); });
}

void WPEditor::mouseReleaseEvent(QMouseEvent* event)
{
    ForwardMouse(event, [this](QMouseEvent* e) { QTextEdit::mouseReleaseEvent(e); });
}

void WPEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    ForwardMouse(event, [this](QMouseEvent* e) { QTextEdit::mouseDoubleClickEvent(e); });
}

int WPEditor::PageCount() const
{
    return pageMode_ ? document()->pageCount() : 1;
}

// In unzoomed text coordinates, empty outside page mode. With a step of 1124 and an offset of 16,
// sheet 1 begins at 1140.
QRectF WPEditor::SheetRect(int index) const
{
    if (!pageMode_ || !doc_)
        return {};
    const PageSettings& page = doc_->Page();
    return QRectF(QPointF(sheetOffset_.x(), index * step_ + sheetOffset_.y()),
                  QSizeF(TwipsToPx(page.PaperWidth), TwipsToPx(page.PaperHeight)));
}

// The area of the text itself in unzoomed coordinates; in the normal view there is one such area,
// whatever the index.
QRectF WPEditor::BodyRect(int index) const
{
    if (!pageMode_)
        return QRectF(margin_, margin_, TextWidth(), document()->size().height() - 2 * margin_);
    return QRectF(margin_, index * step_ + margin_, TextWidth(), step_ - 2 * margin_);
}

// In viewport pixels, unlike the rectangles above: a margin of 12 at zoom 2, scrolled by 10, gives
// 14.
double WPEditor::TextLeft() const
{
    return margin_ * zoom_ - horizontalScrollBar()->value();
}

// Unzoomed and without margins. For paper widths this is the exact value, without the two pixels
// ApplyLayout adds to keep a tab stop on its line.
double WPEditor::TextWidth() const
{
    if (!doc_ || lineWrapMode() == WidgetWidth)
        return viewport()->width() - 2 * margin_;
    if (wrapAtView_ && !pageMode_)
        return lineWrapColumnOrWidth() - 2 * margin_;
    return TwipsToPx(doc_->Page().TextWidth());
}

void WPEditor::resizeEvent(QResizeEvent* event)
{
    // Has to run first: it may reset the page height, which the test below then notices by
    // comparing it with step_.
    QTextEdit::resizeEvent(event);
    // The editor sets the page height back to endless when it lays the text out again.
    if ((pageMode_ && document()->pageSize().height() != step_) || fit_ != ZoomFit::None ||
        (wrapAtView_ && !pageMode_))
        ApplyLayout();
    AdjustScrollBars();
    emit ViewChanged();
}

void WPEditor::showEvent(QShowEvent* event)
{
    QTextEdit::showEvent(event);
    AdjustScrollBars();
}

void WPEditor::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    emit ViewChanged();
}

// Expects a painter already in text coordinates, and page mode, as it divides by step_.
void WPEditor::PaintSheets(QPainter& p, const QRectF& visible)
{
    p.fillRect(visible, QColor(0x9a, 0x9a, 0x9a));
    const PageRenderer& renderer = Printed();
    // A view beginning at 2500 with a step of 1124 starts at sheet 2; the loop ends at the first
    // sheet below the view.
    const int first = std::max(0, int(visible.top() / step_));
    for (int i = first; i < PageCount(); ++i) {
        const QRectF sheet = SheetRect(i);
        if (sheet.top() > visible.bottom())
            break;
        p.fillRect(sheet.translated(3, 3), QColor(0x60, 0x60, 0x60));
        p.fillRect(sheet, Qt::white);
        // The header and footer the sheet prints, when the printed pages reach it.
        if (i < renderer.PageCount())
            renderer.PaintHeaderFooter(i, p, sheet);
    }
}

void WPEditor::SetTableGrid(bool on)
{
    tableGrid_ = on;
    viewport()->update();
}

// Gives the cell edges of the tables in the body, nested ones included, in unzoomed text
// coordinates. The frames are walked with a stack of their own instead of recursion.
std::vector<QLineF> WPEditor::TableGridLines() const
{
    std::vector<QLineF> lines;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    std::vector<QTextFrame*> frames{document()->rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames())
            frames.push_back(child);
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        // Each cell's box: its text's blocks widened by the cell's padding.
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt gives the same merged cell for each place it covers, so it is handled at
                // its first row and column alone.
                if (cell.row() != r || cell.column() != c)
                    continue; // covered by a merged cell
                QRectF box;
                for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it)
                    if (it.currentBlock().isValid())
                        box = box.united(layout->blockBoundingRect(it.currentBlock()));
                const QTextTableCellFormat f = cell.format().toTableCellFormat();
                box.adjust(-f.leftPadding(), -f.topPadding(), f.rightPadding(), f.bottomPadding());
                // The next cells' edges close the box where rows and columns are uneven.
                if (c + cell.columnSpan() < table->columns()) {
                    // The edge is taken from the neighbour's text less its padding: text starting
                    // at 200 with a left padding of 4 puts this cell's right edge at 196.
                    const QTextTableCell right = table->cellAt(r, c + cell.columnSpan());
                    const QTextBlock b = right.firstCursorPosition().block();
                    box.setRight(layout->blockBoundingRect(b).left() -
                                 right.format().toTableCellFormat().leftPadding());
                }
                if (r + cell.rowSpan() < table->rows()) {
                    const QTextTableCell below = table->cellAt(r + cell.rowSpan(), c);
                    const QTextBlock b = below.firstCursorPosition().block();
                    box.setBottom(layout->blockBoundingRect(b).top() -
                                  below.format().toTableCellFormat().topPadding());
                }
                // Each cell gives its top and left edge; right and bottom edges are added at the
                // table's rim alone, so an edge shared by two cells is not drawn twice.
                lines.emplace_back(box.topLeft(), box.topRight());
                lines.emplace_back(box.topLeft(), box.bottomLeft());
                if (c + cell.columnSpan() == table->columns())
                    lines.emplace_back(box.topRight(), box.bottomRight());
                if (r + cell.rowSpan() == table->rows())
                    lines.emplace_back(box.bottomLeft(), box.bottomRight());
            }
    }
    return lines;
}

void WPEditor::SetFieldMarkersVisible(bool on)
{
    markers_ = on;
    MarkFields();
}

// Colours the fields through extra selections, which lie over the text without changing its
// formats or its undo steps. The list replaces the earlier one as a whole, so an empty one takes
// the marks away.
void WPEditor::MarkFields()
{
    QList<ExtraSelection> marks;
    if (markers_ && doc_) {
        for (const FieldInfo& f : doc_->Fields()) {
            // Fields of headers and footers have positions in other texts, which would mark the
            // wrong characters here.
            if (f.Part != document())
                continue;
            ExtraSelection s;
            s.cursor = QTextCursor(document());
            s.cursor.setPosition(f.Position);
            s.cursor.setPosition(f.Position + f.Length, QTextCursor::KeepAnchor);
            s.format.setForeground(QColor(Qt::red));
            marks << s;
        }
    }
    setExtraSelections(marks);
}

// The list at the caret decides: one of this very style is taken off, one of another style is
// changed, and without a list a new one is made. The edit block makes it a single undo step.
void WPEditor::ToggleList(int style)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    QTextList* list = c.currentList();
    if (list && list->format().style() == QTextListFormat::Style(style)) {
        // Off: every paragraph of the selection leaves its list.
        const int end = c.selectionEnd();
        // The end counts as inside, so a paragraph at whose very start the selection ends is
        // included.
        for (QTextBlock b = document()->findBlock(c.selectionStart()); b.isValid() && b.position() <= end;
             b = b.next()) {
            if (QTextList* l = b.textList())
                l->remove(b);
            QTextCursor bc(b);
            // Read after the removal; a format fetched earlier would still name the list and put
            // the paragraph back into it. Removal passes the list's indent on to the paragraph,
            // hence the 0.
            QTextBlockFormat f = b.blockFormat();
            f.setIndent(0);
            bc.setBlockFormat(f);
        }
    } else if (list) {
        QTextListFormat f = list->format();
        f.setStyle(QTextListFormat::Style(style));
        // Changes the whole list, including items outside the selection, and keeps its other
        // properties.
        list->setFormat(f);
    } else {
        QTextListFormat f;
        f.setStyle(QTextListFormat::Style(style));
        f.setIndent(1);
        c.createList(f);
    }
    c.endEditBlock();
}

// Circles and squares count as bullets in InBullets, but here they first turn into discs, since
// ToggleList compares the exact style.
void WPEditor::ToggleBullets()
{
    ToggleList(QTextListFormat::ListDisc);
}

void WPEditor::ToggleNumbering()
{
    ToggleList(QTextListFormat::ListDecimal);
}

bool WPEditor::InBullets() const
{
    QTextList* l = textCursor().currentList();
    return l && (l->format().style() == QTextListFormat::ListDisc || l->format().style() == QTextListFormat::ListCircle ||
                 l->format().style() == QTextListFormat::ListSquare);
}

// Any list style that InBullets does not name counts as numbering, letters and Roman numerals too.
bool WPEditor::InNumbering() const
{
    QTextList* l = textCursor().currentList();
    return l && !InBullets();
}

// An invalid colour means that the paragraph has no background of its own.
QColor WPEditor::ParagraphBackground() const
{
    const QTextBlockFormat f = textCursor().blockFormat();
    return f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor();
}

// Merging a format that holds just the background leaves the paragraphs' other properties as they
// are.
void WPEditor::SetParagraphBackground(const QColor& colour)
{
    QTextBlockFormat f;
    f.setBackground(colour);
    textCursor().mergeBlockFormat(f);
}

// Recolours the lines that are there and adds none: sides without a line are skipped. The format
// is changed as a copy and set whole, so indents and the like survive.
void WPEditor::SetParagraphBorderColor(const QColor& colour)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    const int end = c.selectionEnd();
    for (QTextBlock b = document()->findBlock(c.selectionStart()); b.isValid() && b.position() <= end; b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        for (int side = 0; side < 4; ++side) {
            ParagraphBorder border = GetParagraphBorder(f, BorderSide(side));
            if (border.LineStyle == ParagraphBorder::None)
                continue;
            border.Color = colour;
            SetParagraphBorder(f, BorderSide(side), border);
        }
        QTextCursor(b).setBlockFormat(f);
    }
    c.endEditBlock();
}

void WPEditor::SetShowInvisibles(bool on)
{
    QTextOption o = document()->defaultTextOption();
    QTextOption::Flags flags = o.flags();
    flags.setFlag(QTextOption::ShowTabsAndSpaces, on);
    flags.setFlag(QTextOption::ShowLineAndParagraphSeparators, on);
    o.setFlags(flags);
    document()->setDefaultTextOption(o);
}

// Asks for one of the two flags, as SetShowInvisibles sets both together.
bool WPEditor::ShowInvisibles() const
{
    return document()->defaultTextOption().flags().testFlag(QTextOption::ShowTabsAndSpaces);
}

// Puts a PNG, JPEG or BMP picture at the cursor in its printed size. A file that cannot be opened,
// is of another kind, is too large or fails to decode gives false and leaves the text unchanged.
bool WPEditor::InsertPicture(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 64 MiB; what lies beyond is left out.
    QByteArray bytes = file.read(64 << 20);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Kind and size are asked for before the picture is decoded, so that the limit of 12000 a side
    // holds before memory is taken: at 4 bytes a pixel that is already 576,000,000 bytes.
    const QByteArray kind = reader.format();
    const QSize size = reader.size();
    if ((kind != "png" && kind != "jpeg" && kind != "jpg" && kind != "bmp") || !size.isValid() ||
        size.width() > 12000 || size.height() > 12000)
        return false;
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QTextImageFormat f;
    const QString name = WPDocument::NewImageName();
    // The resource's address and the format's name must be the same, as the layout finds the
    // picture by it.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    f.setName(name);
    // Pixels divided by dots per inch give inches, times 1440 twips. 300 pixels at 11811 dots per
    // metre (about 300 per inch) come to about 1440 twips, one inch. The lower bound of 1 avoids a
    // division by zero for a picture without a resolution.
    f.setWidth(TwipsToPx(image.width() * 1440.0 / std::max(1.0, image.dotsPerMeterX() * 0.0254)));
    f.setHeight(TwipsToPx(image.height() * 1440.0 / std::max(1.0, image.dotsPerMeterY() * 0.0254)));
    if (kind != "bmp") {
        // PNG and JPEG keep their own bytes; a bitmap is written as PNG.
        f.setProperty(TextProp::ImageKind, QString::fromLatin1(kind == "jpg" ? "jpeg" : kind));
        f.setProperty(TextProp::ImageData, bytes);
    }
    textCursor().insertImage(f);
    return true;
}

void WPEditor::paintEvent(QPaintEvent* event)
{
    if (zoom_ != 1)
        return PaintZoomed(event);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(viewport()->rect()).translated(scroll);
    // The sheets go beneath the text. Their painter lives in this block so that it has ended
    // before the editor opens its own on the same viewport.
    if (pageMode_ && doc_) {
        QPainter sheets(viewport());
        sheets.translate(-scroll);
        PaintSheets(sheets, visible);
    }
    QTextEdit::paintEvent(event);
    QPainter p(viewport());
    p.translate(-scroll);
    PaintOverlays(p, visible);
}

// Draws everything through the layout instead of QTextEdit::paintEvent, which knows no zoom.
void WPEditor::PaintZoomed(QPaintEvent* event)
{
    // The editor asks for the parts it would change at the real size (the
    // caret blinking); at another zoom they stand elsewhere.
    if (event->rect() != viewport()->rect())
        viewport()->update();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF shown = QRectF(event->rect()).translated(scroll);
    const QRectF visible(shown.topLeft() / zoom_, shown.size() / zoom_);
    QPainter p(viewport());
    p.translate(-scroll);
    // Scaled after the shift, so a text position t lands at t * zoom - scroll: 400 at zoom 2,
    // scrolled by 300, shows at 500.
    p.scale(zoom_, zoom_);
    if (pageMode_ && doc_)
        PaintSheets(p, visible);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = visible;
    ctx.palette = palette();
    if (hasFocus() && !isReadOnly())
        ctx.cursorPosition = textCursor().position();
    for (const ExtraSelection& extra : extraSelections())
        ctx.selections << QAbstractTextDocumentLayout::Selection{extra.cursor, extra.format};
    // Added after the field marks, so that selected text shows in the highlight colours even
    // within a field.
    if (textCursor().hasSelection()) {
        QTextCharFormat selected;
        selected.setBackground(palette().brush(QPalette::Highlight));
        selected.setForeground(palette().brush(QPalette::HighlightedText));
        ctx.selections << QAbstractTextDocumentLayout::Selection{textCursor(), selected};
    }
    document()->documentLayout()->draw(&p, ctx);
    PaintOverlays(p, visible);
}

// Expects the painter in text coordinates, as both paint paths set it up, and draws over the
// finished text.
void WPEditor::PaintOverlays(QPainter& p, const QRectF& visible)
{
    PaintParagraphBorders(p, document(), visible);
    if (tableGrid_) {
        // Width 0 is a cosmetic pen: one pixel wide at any zoom.
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0, Qt::DotLine));
        for (const QLineF& line : TableGridLines())
            if (line.p1().y() <= visible.bottom() && line.p2().y() >= visible.top())
                p.drawLine(line);
    }
}

// Goes by the undo steps, so ClearUndo also makes the document count as unmodified, and undoing
// every step does the same.
bool WPEditor::IsModified() const
{
    return document()->isUndoAvailable();
}

void WPEditor::ClearUndo()
{
    document()->clearUndoRedoStacks();
}

} // namespace ui

#include "moc_WPEditor.cpp"
