// The word-processing editor: a QTextEdit over a WPDocument's body, with the
// paragraph operations the document windows offer (alignment, bullets and
// numbering, paragraph background and border colour, pictures) and merge
// fields marked in red while the markers are shown.
#pragma once

#include <QTextEdit>

namespace ui {

class WPDocument;

class WPEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit WPEditor(QWidget* parent = nullptr);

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

    // Changes since the undo stack was last cleared.
    bool IsModified() const;
    void ClearUndo();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ToggleList(int style);
    void MarkFields();

    WPDocument* doc_ = nullptr;
    bool markers_ = true;
};

} // namespace ui
