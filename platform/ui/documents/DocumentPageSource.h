// A document's pages seen as a page source: over one renderer, or over a
// document's pages, which lay the document out again when it has changed.
#pragma once

#include "PageSource.h"

namespace ui {

class DocumentPages;
class PageRenderer;

class DocumentPageSource final : public PageSource {
public:
    explicit DocumentPageSource(const PageRenderer& renderer) : renderer_(&renderer) {}
    explicit DocumentPageSource(const DocumentPages& pages) : pages_(&pages) {}

    int PageCount() const override;
    QPageLayout PageLayout(int index) const override;
    void PaintPage(int index, QPainter& painter, const QRectF& target) const override;
    QString PageText(int index) const override;
    QString HeaderText(int index) const override;
    QString FooterText(int index) const override;

private:
    const PageRenderer& Renderer() const;

    const PageRenderer* renderer_ = nullptr;
    const DocumentPages* pages_ = nullptr;
};

} // namespace ui
