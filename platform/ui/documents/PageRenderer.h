// Lays a document's body out on its pages and paints any page, with its
// header and footer, on any painter: the preview, the printer and PDF files
// all draw through it, so they agree on every page break.
//
// Pages are laid out in the text layout's own units (the default pixels that
// text formats measure in) and scaled to whatever they are painted on.
#pragma once

#include "WPDocument.h"

#include <QPageLayout>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace ui {

// Draws the paragraph borders of `text` (laid out already) that lie within
// `clip`, in the text's own coordinates: paragraphs in a row with the same
// borders share one box.
void PaintParagraphBorders(QPainter& painter, QTextDocument* text, const QRectF& clip);

class PageRenderer {
public:
    // Takes a copy of the document's texts as they stand now.
    explicit PageRenderer(const WPDocument& doc);
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    int PageCount() const { return pages_; }
    const PageSettings& Page() const { return page_; }
    // The sheet's size and orientation, no margins (the renderer draws them).
    QPageLayout PageLayout() const { return page_.PageLayout(); }

    // Paints page `index` (from 0) so that the whole sheet fills `target`,
    // in the painter's coordinates. Draws no paper: the caller's background shows.
    void PaintPage(int index, QPainter& painter, const QRectF& target) const;
    // The text of the body's lines that page `index` holds, one line a line.
    QString PageText(int index) const;
    // The text of the header or footer page `index` prints, page numbers filled.
    QString HeaderText(int index) const { return PartText(HeaderFooterKind::Header, index); }
    QString FooterText(int index) const { return PartText(HeaderFooterKind::Footer, index); }
    // The body's top and height on each page, in layout units.
    double BodyTop() const { return bodyTop_; }
    double BodyHeight() const { return bodyHeight_; }

private:
    struct Part {
        HeaderFooterKind Kind;
        HeaderFooterPages Pages;
        std::unique_ptr<QTextDocument> Text;
    };
    QTextDocument* PartFor(HeaderFooterKind kind, int index) const;
    QString PartText(HeaderFooterKind kind, int index) const;
    void Prepare(QTextDocument* text, double width) const;
    void SetPageFields(QTextDocument* text, int index) const;
    void Draw(QPainter& painter, QTextDocument* text, const QRectF& clip) const;

    PageSettings page_;
    std::unique_ptr<QTextDocument> body_;
    std::vector<Part> parts_;
    double bodyTop_ = 0, bodyHeight_ = 0;
    int pages_ = 1;
};

// A document's pages, laid out on first use and again only once the
// document's texts or page settings have changed since.
class DocumentPages {
public:
    explicit DocumentPages(const WPDocument& doc) : doc_(&doc) {}
    ~DocumentPages();
    DocumentPages(const DocumentPages&) = delete;
    DocumentPages& operator=(const DocumentPages&) = delete;

    const WPDocument& Document() const { return *doc_; }
    const PageRenderer& Renderer() const;
    int PageCount() const { return Renderer().PageCount(); }

private:
    const WPDocument* doc_;
    mutable std::unique_ptr<PageRenderer> renderer_;
    mutable std::uint64_t revision_ = 0; // of the document when laid out
    mutable PageSettings page_;          // the settings it was laid out for
};

} // namespace ui
