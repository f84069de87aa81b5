// The word-processing editor: a QTextEdit over a WPDocument's body, with the
// paragraph operations the document windows offer (alignment, bullets and
// numbering, paragraph background and border colour, pictures) and merge
// fields marked in red while the markers are shown.
#pragma once

#include <QTextEdit>

class QTimer;

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class PageRenderer;
class WPDocument;

class WPEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit WPEditor(QWidget* parent = nullptr);
    ~WPEditor() override;

    // Edits `doc`'s body (nullptr: nothing); the document must outlive the editor
    // or be taken away first.
    void SetDocument(WPDocument* doc);
    WPDocument* Document() const { return doc_; }

    void SetFieldMarkersVisible(bool on);
    bool FieldMarkersVisible() const { return markers_; }

    // Bullets (a disc) or numbers (1, 2, 3) on the paragraphs of the
    // selection; the same call again takes them off.
    void ToggleBullets();
    void ToggleNumbering();
    bool InBullets() const;
    bool InNumbering() const;

    QColor ParagraphBackground() const;
    void SetParagraphBackground(const QColor& colour);
    // The colour of the paragraph's four border lines (those it has).
    void SetParagraphBorderColor(const QColor& colour);

    // Marks of tabs, spaces and paragraph ends on screen (never on paper).
    void SetShowInvisibles(bool on);
    bool ShowInvisibles() const;

    // A PNG, JPEG or BMP file at the cursor, at its own size; false when the
    // file is not a picture this can read.
    bool InsertPicture(const QString& fileName);

    // Print layout (on): the text breaks into pages where the printed pages
    // break, each drawn on its sheet with the margins, header and footer the
    // page renderer prints, grey between the sheets. Off: one long text.
    void SetPageMode(bool on);
    bool PageMode() const { return pageMode_; }
    // The pages the text fills in print layout.
    int PageCount() const;
    // Sheet `index` (from 0) and the text area on it, in the text's coordinates.
    QRectF SheetRect(int index) const;
    QRectF BodyRect(int index) const;
    // The text's left edge in the viewport, as scrolled now.
    double TextLeft() const;
    // The width lines fill.
    double TextWidth() const;

    // A reading view (off by default): out of print layout, lines break at
    // the view's width at the zoom instead of where they break on paper.
    void SetWrapAtView(bool on);
    bool WrapAtView() const { return wrapAtView_; }

    // The zoom, 1 being the real size (the default): the text shows larger
    // or smaller, lines break as on paper all the same (at the view's width
    // in a reading view).
    enum class ZoomFit { None, Width, Page };
    double Zoom() const { return zoom_; }
    void SetZoom(double factor);
    // Zooms so that a page's width, or the whole page, fills the view, and
    // keeps it so while the view changes size; None keeps the zoom as it is.
    void SetZoomFit(ZoomFit fit);
    ZoomFit ZoomFitMode() const { return fit_; }
    // The zoom a fit gives for the view as it is now.
    double FitZoom(ZoomFit fit) const;

    // Dotted lines along the cells of tables, on screen only (on by default).
    void SetTableGrid(bool on);
    bool TableGrid() const { return tableGrid_; }
    // The grid's lines in the text's coordinates.
    std::vector<QLineF> TableGridLines() const;

    // Changes since the undo stack was last cleared.
    bool IsModified() const;
    void ClearUndo();

signals:
    // The page, the scrolling or the layout changed: rulers follow.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ToggleList(int style);
    void MarkFields();
    // Sets the text's width, margin and page height for the mode.
    void ApplyLayout();
    void PaintSheets(QPainter& painter, const QRectF& visible);
    // Borders and the table grid over the text.
    void PaintOverlays(QPainter& painter, const QRectF& visible);
    // Draws the text at the zoom, as the editor draws it at the real size.
    void PaintZoomed(QPaintEvent* event);
    // Zoomed: the scroll bars reach over the zoomed text.
    void AdjustScrollBars();
    void EnsureCaretVisible();
    // A mouse event at the zoom as the editor would get it at the real size.
    QMouseEvent Unzoomed(QMouseEvent* event) const;
    // Hands a mouse event to the editor's handler, at the real size.
    void ForwardMouse(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handler);
    // The height one page takes in the view, gap included.
    double PageHeight() const;

    WPDocument* doc_ = nullptr;
    bool markers_ = true;
    bool pageMode_ = false;
    bool tableGrid_ = true;
    bool wrapAtView_ = false;
    // The scroll bars' policies are the zoom's (AdjustScrollBars).
    bool zoomedBars_ = false;
    double zoom_ = 1;
    ZoomFit fit_ = ZoomFit::None;
    // The printed pages the sheets take their header and footer from: laid
    // out again a moment after typing stops, not at every key.
    const PageRenderer& Printed();
    std::unique_ptr<PageRenderer> printed_;
    QTimer* relayout_;
    // The field markers follow a change of the text once the edit is over:
    // changed within it (a document being cleared, for one), the markers'
    // cursors would be freed while the document still walks its cursors.
    QTimer* remark_;
    // Print layout: the text's margin, the height of a sheet and its gap,
    // and where a sheet stands against its page of text.
    double margin_ = 12, step_ = 0;
    QPointF sheetOffset_;
};

} // namespace ui
