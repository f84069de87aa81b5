// Lays a document's body out on its pages and paints any page, with its
// header and footer, on any painter: the preview, the printer and PDF files
// all draw through it, so they agree on every page break.
//
// Pages are laid out in the text layout's own units (the default pixels that
// text formats measure in) and scaled to whatever they are painted on. The
// renderer lays out a copy of the texts, prepared for paper: pictures larger
// than the text area shrink to fit it, list numbers are drawn as the document
// numbers them, and a word too long for any line may break anywhere. Laying
// out takes time in step with the document; a document that takes longer
// than a moment reports its progress.
#pragma once

#include "WPDocument.h"

#include <QPageLayout>
#include <QRectF>
#include <QTextFrame>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QTextLine;

namespace ui {

// Paragraph borders of a laid-out text: paragraphs in a row with the same
// borders share one box. Boxes are in the text's own coordinates.
struct BorderBox {
    QRectF Box;
    std::array<ParagraphBorder, 4> Sides; // top, left, bottom, right
};
// Collects the boxes of a text's paragraphs, given in the text's order.
class BorderBoxes {
public:
    explicit BorderBoxes(QTextDocument* text) : text_(text) {}
    void Add(const QTextBlock& block);
    // The box still open, which later paragraphs may join (nullptr: none).
    const BorderBox* Open() const { return open_ ? &box_ : nullptr; }
    // Boxes no later paragraph joins, taken from the collector.
    std::vector<BorderBox> TakeDone();
    // Ends the open box.
    void Finish();

private:
    QTextDocument* text_;
    std::vector<BorderBox> done_;
    BorderBox box_;
    bool open_ = false;
    const QTextFrame* frame_ = nullptr;
};
void DrawBorderBox(QPainter& painter, const BorderBox& box);
// Draws the paragraph borders of `text` (laid out already) that lie within
// `clip`, in the text's own coordinates.
void PaintParagraphBorders(QPainter& painter, QTextDocument* text, const QRectF& clip);

// How far laying out a document has come.
struct LayoutProgress {
    // The share of the body laid out, in per cent: first once laying out has
    // taken longer than `After`, then at each step, last with 100.
    std::function<void(int percent)> Report;
    std::chrono::milliseconds After{400};
};

class PageRenderer {
public:
    // Takes a copy of the document's texts as they stand now and lays it out.
    explicit PageRenderer(const WPDocument& doc, const LayoutProgress& progress = {});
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
    // Paints only the header and footer of page `index`, the same way.
    void PaintHeaderFooter(int index, QPainter& painter, const QRectF& target) const;
    // The text of the body's lines that page `index` holds, one line a line;
    // a list item's first line starts with its number or bullet and a space.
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
    // A line of the body: its block, its number in the block, where its
    // block's layout stands on the whole body.
    struct Line {
        int Block;
        int Index;
        QPointF Origin;
    };
    // A number a list shows in front of an item; bullets Qt draws itself.
    struct Marker {
        QString Text;
        QFont Font;
        QBrush Brush;
    };
    QTextDocument* PartFor(HeaderFooterKind kind, int index) const;
    QString PartText(HeaderFooterKind kind, int index) const;
    void IndexBlock(const QTextBlock& block) const;
    void Prepare(QTextDocument* text, double width, double height, bool body);
    void FitPictures(QTextDocument* text, double width, double height) const;
    void BreakLongWords(QTextDocument* text);
    void NumberLists(QTextDocument* text);
    void LayOut(const LayoutProgress& progress);
    // Indexes the body up to page `index` and a little past it: lines and
    // borders of the first pages are known without going through the rest.
    void Index(int index) const;
    void SetPageFields(QTextDocument* text, int index) const;
    void Draw(QPainter& painter, QTextDocument* text, const QRectF& clip) const;
    // The body's text of page `index`, within `clip` (the page's body).
    void DrawBodyText(QPainter& painter, int index, const QRectF& clip) const;
    void DrawMarker(QPainter& painter, const QTextBlock& block, const Marker& marker, QPointF origin) const;
    QString LineText(const QTextBlock& block, const QTextLine& line) const;

    PageSettings page_;
    std::unique_ptr<QTextDocument> body_;
    std::vector<Part> parts_;
    double bodyTop_ = 0, bodyHeight_ = 0;
    int pages_ = 1;
    std::map<int, Marker> markers_; // by block number
    // Blocks given break opportunities: the ranges (within the block) whose
    // zero-width spaces the renderer put there.
    std::map<int, std::vector<std::pair<int, int>>> breaks_;
    // Made as pages are asked for: the body's lines by page, its border
    // boxes by page; the next item of the body not yet indexed.
    mutable bool indexing_ = false;
    mutable QTextFrame::iterator next_;
    mutable std::vector<std::vector<Line>> lines_;
    mutable std::vector<BorderBox> borders_;
    mutable std::vector<std::vector<int>> bordersByPage_;
    mutable std::unique_ptr<BorderBoxes> collector_;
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
    // Where a new layout reports its progress.
    void SetProgress(LayoutProgress progress) { progress_ = std::move(progress); }

private:
    const WPDocument* doc_;
    LayoutProgress progress_;
    mutable std::unique_ptr<PageRenderer> renderer_;
    mutable std::uint64_t revision_ = 0; // of the document when laid out
    mutable PageSettings page_;          // the settings it was laid out for
};

} // namespace ui
