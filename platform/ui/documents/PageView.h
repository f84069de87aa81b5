// A scrolling view of pages as they print (a document's, or any page source
// such as a prepared report), at a zoom: 100 per cent shows the paper at its
// real size on the screen. Only the pages in sight are painted. While a
// document takes longer than a moment to lay out, the view shows how far it
// has come.
#pragma once

#include <QAbstractScrollArea>

#include <chrono>
#include <memory>

namespace ui {

class DocumentPageSource;
class DocumentPages;
class PageSource;
class WPDocument;

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);
    ~PageView() override;

    // Shows `doc`'s pages (nullptr: none); the document must outlive the view
    // or be taken away first. Call Refresh after changing it.
    void SetDocument(const WPDocument* doc);
    const WPDocument* Document() const { return doc_; }
    // Shows `pages` (nullptr: none) in place of any document; they must
    // outlive the view or be taken away first.
    void SetPages(const PageSource* pages);
    const PageSource* Pages() const { return source_; }
    void Refresh();

    int Zoom() const { return zoom_; }
    // Percent of the real size, from 1 to 1000.
    void SetZoom(int percent);
    // The zoom at which a page's width, or the whole page, fills the view.
    void FitWidth();
    void FitPage();
    // `percent`, or less where a page that wide would not fit the view's
    // width: the zoom at which it does (room kept for the scroll bar).
    void FitWidthUpTo(int percent);

    int PageCount() const;
    // The page at the top of the view, from 0.
    int CurrentPage() const;
    void ShowPage(int index);
    void NextPage();
    void PreviousPage();
    // Where page `index` stands in the viewport.
    QRect PageRect(int index) const;

    // How long laying out runs before the view shows its progress.
    void SetProgressDelay(std::chrono::milliseconds delay);

signals:
    void ZoomChanged(int percent);
    // How far laying out the pages has come, in per cent, once it has taken
    // longer than the progress delay; last 100. A slot may let events through
    // to keep windows painted: the view answers with no pages meanwhile.
    void LayingOut(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF PageSize() const; // at the zoom, in pixels
    void UpdateScrollBars();
    void Show(const PageSource* pages);
    // The pages shown, a document's laid out now if need be; nullptr while
    // they are being laid out.
    const PageSource* Ready() const;
    void ShowProgress(int percent);
    void PaintProgress(QPainter& painter);

    const WPDocument* doc_ = nullptr;
    std::unique_ptr<DocumentPages> pages_;            // of doc_
    std::unique_ptr<DocumentPageSource> docSource_;   // over pages_
    const PageSource* source_ = nullptr;              // what the view shows
    int zoom_ = 100;
    std::chrono::milliseconds progressDelay_{400};
    mutable bool layingOut_ = false;
    int progress_ = -1; // while laying out and showing it: per cent done
};

} // namespace ui
