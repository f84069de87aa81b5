// Pages ready to be painted, whatever made them: a document's renderer or a
// prepared report. The page view, the print job and the PDF writer take any
// page source, so documents and reports print through the same code.
#pragma once

#include <QPageLayout>
#include <QRectF>
#include <QString>

class QPainter;

namespace ui {

class PageSource {
public:
    virtual ~PageSource() = default;

    virtual int PageCount() const = 0;
    // The sheet page `index` (from 0) prints on: size and orientation, no margins.
    virtual QPageLayout PageLayout(int index) const = 0;
    // Paints page `index` so that the whole sheet fills `target`, in the
    // painter's coordinates. Draws no paper: the caller's background shows.
    virtual void PaintPage(int index, QPainter& painter, const QRectF& target) const = 0;
    // The text the page shows, a line a line, for tests and recording sinks.
    virtual QString PageText(int index) const = 0;
    // The running header and footer of page `index`, where the pages have them.
    virtual QString HeaderText(int /*index*/) const { return {}; }
    virtual QString FooterText(int /*index*/) const { return {}; }
};

} // namespace ui
