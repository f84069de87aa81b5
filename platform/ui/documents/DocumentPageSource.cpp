/*
 * Forwards each page request to a renderer looked up anew per call, since a changed document's
 * pages replace theirs.
 */
#include "DocumentPageSource.h"

#include "PageRenderer.h"

namespace ui {

const PageRenderer& DocumentPageSource::Renderer() const
{
    // Each constructor sets just one of the two pointers, so renderer_ is non-null whenever pages_
    // is null.
    return pages_ ? pages_->Renderer() : *renderer_;
}

int DocumentPageSource::PageCount() const
{
    return Renderer().PageCount();
}

// One layout serves every page, whatever the index.
QPageLayout DocumentPageSource::PageLayout(int) const
{
    return Renderer().PageLayout();
}

void DocumentPageSource::PaintPage(int index, QPainter& painter, const QRectF& target) const
{
    Renderer().PaintPage(index, painter, target);
}

QString DocumentPageSource::PageText(int index) const
{
    return Renderer().PageText(index);
}

QString DocumentPageSource::HeaderText(int index) const
{
    return Renderer().HeaderText(index);
}

QString DocumentPageSource::FooterText(int index) const
{
    return Renderer().FooterText(index);
}

} // namespace ui
