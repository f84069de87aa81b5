// A scrolling view of pages as they print (a document's, or any page source
// such as a prepared report), at a zoom: 100 per cent shows the paper at its
// real size on the screen. Only the pages in sight are painted.
#pragma once

#include <QAbstractScrollArea>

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

    int PageCount() const;
    // The page at the top of the view, from 0.
    int CurrentPage() const;
    void ShowPage(int index);
    void NextPage();
    void PreviousPage();
    // Where page `index` stands in the viewport.
    QRect PageRect(int index) const;

signals:
    void ZoomChanged(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF PageSize() const; // at the zoom, in pixels
    void UpdateScrollBars();
    void Show(const PageSource* pages);

    const WPDocument* doc_ = nullptr;
    std::unique_ptr<DocumentPages> pages_;            // of doc_
    std::unique_ptr<DocumentPageSource> docSource_;   // over pages_
    const PageSource* source_ = nullptr;              // what the view shows
    int zoom_ = 100;
};

} // namespace ui
