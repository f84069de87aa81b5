/*
 * Shows pages one below another on a dark ground, zoomed and scrolled, drawing them through a page
 * source that is either handed in or wrapped around a document. Ready is the gate to that source:
 * it has a document laid out first if need be and gives nullptr while that is going on, so a
 * repaint made from a progress report finds no half-made pages. Painting, page lookup and scroll
 * ranges share one stride, the page height rounded up plus kGap, and must change together.
 */
#include "PageView.h"

#include "DocumentPageSource.h"
#include "PageRenderer.h"
#include "WPDocument.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {
constexpr int kGap = 16; // around and between the pages, in pixels
}

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setSingleStep(24);
}

PageView::~PageView() = default;

// The document is held by pointer and must outlive its use here; nullptr empties the view.
// DocumentPages comes first because the page source is built on it.
void PageView::SetDocument(const WPDocument* doc)
{
    doc_ = doc;
    pages_ = doc ? std::make_unique<DocumentPages>(*doc) : nullptr;
    if (pages_)
        pages_->SetProgress(LayoutProgress{[this](int percent) { ShowProgress(percent); }, progressDelay_});
    docSource_ = doc ? std::make_unique<DocumentPageSource>(*pages_) : nullptr;
    Show(docSource_.get());
}

void PageView::SetPages(const PageSource* pages)
{
    doc_ = nullptr;
    docSource_.reset();
    pages_.reset();
    Show(pages);
}

void PageView::Show(const PageSource* pages)
{
    source_ = pages;
    Refresh();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void PageView::Refresh()
{
    UpdateScrollBars();
    viewport()->update();
}

// The delay is copied into the progress settings when a document is set, so a document already
// shown is set again, which also scrolls back to the top.
void PageView::SetProgressDelay(std::chrono::milliseconds delay)
{
    progressDelay_ = delay;
    if (pages_)
        SetDocument(doc_);
}

const PageSource* PageView::Ready() const
{
    if (!source_ || layingOut_)
        return nullptr;
    if (pages_) {
        // Clears the flag on every way out, an exception included; otherwise the view would stay
        // without pages.
        struct Busy {
            bool& Flag;
            explicit Busy(bool& flag) : Flag(flag) { Flag = true; }
            ~Busy() { Flag = false; }
        } busy(layingOut_);
        // Lays out now if the document has changed; progress reports reach ShowProgress from
        // inside this call.
        pages_->Renderer();
    }
    return source_;
}

void PageView::ShowProgress(int percent)
{
    // -1 means there is no progress to show, so paintEvent turns to the pages again.
    progress_ = percent < 100 ? percent : -1;
    emit LayingOut(percent);
    if (progress_ >= 0)
        viewport()->repaint();
}

int PageView::PageCount() const
{
    const PageSource* pages = Ready();
    return pages ? pages->PageCount() : 0;
}

// Size in pixels at the current zoom; paper 12240 wide is 8.5 inches, so 408 pixels at 96 dpi and
// 50%. A page source's first page stands for all its pages.
QSizeF PageView::PageSize() const
{
    QSizeF inches;
    if (doc_) {
        // The paper as the renderer takes it, which needs no layout.
        PageSettings p = doc_->Page();
        p.Normalise();
        inches = QSizeF(p.PaperWidth / 1440.0, p.PaperHeight / 1440.0);
    } else {
        const PageSource* pages = Ready();
        if (!pages || pages->PageCount() == 0)
            return {};
        inches = pages->PageLayout(0).fullRect(QPageLayout::Inch).size();
    }
    const double scale = zoom_ / 100.0;
    return QSizeF(inches.width() * scale * logicalDpiX(), inches.height() * scale * logicalDpiY());
}

void PageView::SetZoom(int percent)
{
    percent = std::clamp(percent, 1, 1000);
    if (percent == zoom_)
        return;
    // Keep the same place of the document at the top of the view.
    const double along = verticalScrollBar()->maximum() > 0
                             ? double(verticalScrollBar()->value()) / (verticalScrollBar()->maximum() + viewport()->height())
                             : 0.0;
    zoom_ = percent;
    UpdateScrollBars();
    // Only after the new range is set, as the scroll bar limits values to its range.
    verticalScrollBar()->setValue(int(std::lround(along * (verticalScrollBar()->maximum() + viewport()->height()))));
    viewport()->update();
    emit ZoomChanged(zoom_);
}

void PageView::FitWidth()
{
    if (PageSize().isEmpty())
        return;
    const QSizeF page = PageSize() / (zoom_ / 100.0);
    SetZoom(std::max(1, int((viewport()->width() - 2 * kGap) * 100 / page.width())));
}

// Needs a percent of at least 1. A hidden scroll bar's width is held back, since the new zoom may
// bring it up.
void PageView::FitWidthUpTo(int percent)
{
    if (PageSize().isEmpty())
        return SetZoom(percent);
    const QSizeF page = PageSize() / (zoom_ / 100.0);
    // A pixel short, as the page's width is rounded up where it is laid out.
    const int bar = verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width();
    const int fit = int((viewport()->width() - bar - 2 * kGap - 1) * 100 / page.width());
    SetZoom(std::clamp(fit, 1, percent));
}

void PageView::FitPage()
{
    if (PageSize().isEmpty())
        return;
    const QSizeF page = PageSize() / (zoom_ / 100.0);
    const double w = (viewport()->width() - 2 * kGap) * 100 / page.width();
    const double h = (viewport()->height() - 2 * kGap) * 100 / page.height();
    SetZoom(std::max(1, int(std::min(w, h))));
}

QRect PageView::PageRect(int index) const
{
    const QSizeF page = PageSize();
    const int contentWidth = int(std::ceil(page.width())) + 2 * kGap;
    // Centres a narrow page: 400 pixels in a viewport of 1000 start at 300. A wide one starts at
    // the gap and scrolls.
    const int x = std::max(kGap, (viewport()->width() - contentWidth) / 2 + kGap) - horizontalScrollBar()->value();
    const int y = kGap + index * (int(std::ceil(page.height())) + kGap) - verticalScrollBar()->value();
    return QRect(x, y, int(std::ceil(page.width())), int(std::ceil(page.height())));
}

int PageView::CurrentPage() const
{
    const int pages = PageCount();
    if (pages == 0)
        return 0;
    const int step = int(std::ceil(PageSize().height())) + kGap;
    // The next page counts as current once two thirds of a step are scrolled past: with a step of
    // 300, value 199 gives page 0 and 200 gives page 1.
    return std::clamp((verticalScrollBar()->value() + step / 3) / std::max(1, step), 0, pages - 1);
}

void PageView::ShowPage(int index)
{
    const int pages = PageCount();
    if (pages == 0)
        return;
    // Lets NextPage and PreviousPage step past either end and stay on the last or first page.
    index = std::clamp(index, 0, pages - 1);
    verticalScrollBar()->setValue(index * (int(std::ceil(PageSize().height())) + kGap));
    viewport()->update();
}

void PageView::NextPage()
{
    ShowPage(CurrentPage() + 1);
}

void PageView::PreviousPage()
{
    ShowPage(CurrentPage() - 1);
}

void PageView::UpdateScrollBars()
{
    const QSizeF page = PageSize();
    const int pages = PageCount();
    const int width = int(std::ceil(page.width())) + 2 * kGap;
    // Three pages of 284 pixels make 3 * 300 + 16 = 916, so a viewport of 500 scrolls from 0 to
    // 416.
    const int height = pages * (int(std::ceil(page.height())) + kGap) + kGap;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void PageView::PaintProgress(QPainter& p)
{
    const QRect area = viewport()->rect();
    const QString text = tr("Laying out the pages: %1%").arg(std::max(0, progress_));
    const QFontMetrics metrics(font());
    const int width = std::max(240, metrics.horizontalAdvance(text) + 32);
    const QRect panel(area.center().x() - width / 2, area.center().y() - 36, width, 72);
    p.fillRect(panel, palette().window());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(panel.adjusted(0, 0, -1, -1));
    p.drawText(panel.adjusted(16, 10, -16, -38), Qt::AlignCenter, text);
    const QRect bar = panel.adjusted(16, 42, -16, -16);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    // Cuts the unfinished share off the right: an inner width of 204 at 25% loses 153 and leaves
    // 51.
    p.fillRect(bar.adjusted(2, 2, -2, -2).adjusted(0, 0, -(bar.width() - 4) * (100 - std::max(0, progress_)) / 100, 0),
               palette().highlight());
}

void PageView::paintEvent(QPaintEvent*)
{
    if (!source_)
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Progress is checked first, so a repaint during layout goes straight to the panel.
    const PageSource* pages = progress_ >= 0 ? nullptr : Ready();
    if (!pages) { // being laid out
        PaintProgress(p);
        return;
    }
    const QRect visible = viewport()->rect();
    for (int i = 0; i < pages->PageCount(); ++i) {
        const QRect r = PageRect(i);
        if (r.bottom() < visible.top())
            continue;
        // Pages run downwards, so none after this one can be visible.
        if (r.top() > visible.bottom())
            break;
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.fillRect(r, Qt::white);
        pages->PaintPage(i, p, QRectF(r));
    }
}

} // namespace ui

#include "moc_PageView.cpp"
