// The word-processing editor: a QTextEdit over a WPDocument's body, with the
// paragraph operations the document windows offer (alignment, bullets and
// numbering, paragraph background and border colour, pictures) and merge
// fields marked in red while the markers are shown.
#pragma once

#include <QTextEdit>

#include <memory>
#include <vector>

namespace ui {

class DocumentPages;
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
    void scrollContentsBy(int dx, int dy) override;

private:
    void ToggleList(int style);
    void MarkFields();
    // Sets the text's width, margin and page height for the mode.
    void ApplyLayout();
    void PaintSheets(QPainter& painter, const QRectF& visible);

    WPDocument* doc_ = nullptr;
    bool markers_ = true;
    bool pageMode_ = false;
    bool tableGrid_ = true;
    std::unique_ptr<DocumentPages> pages_;
    // Print layout: the text's margin, the height of a sheet and its gap,
    // and where a sheet stands against its page of text.
    double margin_ = 12, step_ = 0;
    QPointF sheetOffset_;
};

} // namespace ui
