#include "WPEditor.h"

#include "PageRenderer.h"
#include "WPDocument.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextList>

namespace ui {

WPEditor::WPEditor(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void WPEditor::SetDocument(WPDocument* doc)
{
    doc_ = doc;
    if (!doc) {
        setDocument(new QTextDocument(this));
        return;
    }
    setDocument(doc->Body());
    // Lines break where they break on paper (a hair wider, as the page
    // renderer keeps a tab stop set at the right margin on its line).
    setLineWrapMode(FixedPixelWidth);
    doc->Body()->setDocumentMargin(12); // room for borders left of the text; pages keep their own
    setLineWrapColumnOrWidth(int(TwipsToPx(doc->Page().TextWidth())) + 2);
    connect(doc->Body(), &QTextDocument::contentsChanged, this, &WPEditor::MarkFields, Qt::UniqueConnection);
    MarkFields();
}

void WPEditor::SetFieldMarkersVisible(bool on)
{
    markers_ = on;
    MarkFields();
}

void WPEditor::MarkFields()
{
    QList<ExtraSelection> marks;
    if (markers_ && doc_) {
        for (const FieldInfo& f : doc_->Fields()) {
            if (f.Part != document())
                continue;
            ExtraSelection s;
            s.cursor = QTextCursor(document());
            s.cursor.setPosition(f.Position);
            s.cursor.setPosition(f.Position + f.Length, QTextCursor::KeepAnchor);
            s.format.setForeground(QColor(Qt::red));
            marks << s;
        }
    }
    setExtraSelections(marks);
}

void WPEditor::ToggleList(int style)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    QTextList* list = c.currentList();
    if (list && list->format().style() == QTextListFormat::Style(style)) {
        // Off: every paragraph of the selection leaves its list.
        const int end = c.selectionEnd();
        for (QTextBlock b = document()->findBlock(c.selectionStart()); b.isValid() && b.position() <= end;
             b = b.next()) {
            if (QTextList* l = b.textList())
                l->remove(b);
            QTextCursor bc(b);
            QTextBlockFormat f = b.blockFormat();
            f.setIndent(0);
            bc.setBlockFormat(f);
        }
    } else if (list) {
        QTextListFormat f = list->format();
        f.setStyle(QTextListFormat::Style(style));
        list->setFormat(f);
    } else {
        QTextListFormat f;
        f.setStyle(QTextListFormat::Style(style));
        f.setIndent(1);
        c.createList(f);
    }
    c.endEditBlock();
}

void WPEditor::ToggleBullets()
{
    ToggleList(QTextListFormat::ListDisc);
}

void WPEditor::ToggleNumbering()
{
    ToggleList(QTextListFormat::ListDecimal);
}

bool WPEditor::InBullets() const
{
    QTextList* l = textCursor().currentList();
    return l && (l->format().style() == QTextListFormat::ListDisc || l->format().style() == QTextListFormat::ListCircle ||
                 l->format().style() == QTextListFormat::ListSquare);
}

bool WPEditor::InNumbering() const
{
    QTextList* l = textCursor().currentList();
    return l && !InBullets();
}

QColor WPEditor::ParagraphBackground() const
{
    const QTextBlockFormat f = textCursor().blockFormat();
    return f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor();
}

void WPEditor::SetParagraphBackground(const QColor& colour)
{
    QTextBlockFormat f;
    f.setBackground(colour);
    textCursor().mergeBlockFormat(f);
}

void WPEditor::SetParagraphBorderColor(const QColor& colour)
{
    QTextCursor c = textCursor();
    c.beginEditBlock();
    const int end = c.selectionEnd();
    for (QTextBlock b = document()->findBlock(c.selectionStart()); b.isValid() && b.position() <= end; b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        for (int side = 0; side < 4; ++side) {
            ParagraphBorder border = GetParagraphBorder(f, BorderSide(side));
            if (border.LineStyle == ParagraphBorder::None)
                continue;
            border.Color = colour;
            SetParagraphBorder(f, BorderSide(side), border);
        }
        QTextCursor(b).setBlockFormat(f);
    }
    c.endEditBlock();
}

void WPEditor::SetShowInvisibles(bool on)
{
    QTextOption o = document()->defaultTextOption();
    QTextOption::Flags flags = o.flags();
    flags.setFlag(QTextOption::ShowTabsAndSpaces, on);
    flags.setFlag(QTextOption::ShowLineAndParagraphSeparators, on);
    o.setFlags(flags);
    document()->setDefaultTextOption(o);
}

bool WPEditor::ShowInvisibles() const
{
    return document()->defaultTextOption().flags().testFlag(QTextOption::ShowTabsAndSpaces);
}

bool WPEditor::InsertPicture(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.read(64 << 20);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray kind = reader.format();
    const QSize size = reader.size();
    if ((kind != "png" && kind != "jpeg" && kind != "jpg" && kind != "bmp") || !size.isValid() ||
        size.width() > 12000 || size.height() > 12000)
        return false;
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QTextImageFormat f;
    const QString name = WPDocument::NewImageName();
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    f.setName(name);
    f.setWidth(TwipsToPx(image.width() * 1440.0 / std::max(1.0, image.dotsPerMeterX() * 0.0254)));
    f.setHeight(TwipsToPx(image.height() * 1440.0 / std::max(1.0, image.dotsPerMeterY() * 0.0254)));
    if (kind != "bmp") {
        // PNG and JPEG keep their own bytes; a bitmap is written as PNG.
        f.setProperty(TextProp::ImageKind, QString::fromLatin1(kind == "jpg" ? "jpeg" : kind));
        f.setProperty(TextProp::ImageData, bytes);
    }
    textCursor().insertImage(f);
    return true;
}

void WPEditor::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    QPainter p(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    p.translate(-scroll);
    PaintParagraphBorders(p, document(), QRectF(viewport()->rect()).translated(scroll));
}

bool WPEditor::IsModified() const
{
    return document()->isUndoAvailable();
}

void WPEditor::ClearUndo()
{
    document()->clearUndoRedoStacks();
}

} // namespace ui

#include "moc_WPEditor.cpp"
