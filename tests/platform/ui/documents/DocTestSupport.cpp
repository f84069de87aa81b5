/*
 * Turns documents into plain text that tests can compare, and makes or reads the RTF, image and
 * PDF data they work on. A description is built from the outside in: the page line, then the
 * frames and tables, then one line for each paragraph with its runs of text. Everything is
 * appended to one list of lines in document order, so a difference in the text points to the place
 * in the document. The other functions do not call EnsureApp, so a test that needs the application
 * calls it first.
 */
#include "DocTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "RtfReader.h"

namespace doctest {

// Does nothing if an application exists, so it can be called repeatedly. The platform variable is
// filled in before the QApplication is built, because Qt reads it while starting; a value already
// set is kept.
void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    // Headless whatever the environment says: no test ever opens a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must live as long as it does. The
    // application is not deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

namespace {

// Two fixed decimals hide rounding noise and keep the text the same on each run: 12 prints as
// 12.00.
QString N(double v)
{
    return QString::number(v, 'f', 2);
}

// Keeps three states apart: "-" for a property not set, "none" for one set to no brush, and
// otherwise the colour as #rrggbb.
QString Brush(const QTextFormat& f, int property)
{
    if (!f.hasProperty(property))
        return QStringLiteral("-");
    const QBrush b = f.brushProperty(property);
    return b.style() == Qt::NoBrush ? QStringLiteral("none") : b.color().name();
}

// Family, size and the two colours are printed each time, the rest only when it departs from plain
// text. Bold red Arial at 12 points gives "Arial 12.00 b fg#ff0000 bg-".
QString DescribeChar(const QTextCharFormat& f)
{
    QString s = f.fontFamilies().toStringList().join('/') + ' ' + N(f.fontPointSize());
    if (f.fontWeight() >= QFont::DemiBold) s += " b";
    if (f.fontItalic()) s += " i";
    if (f.fontUnderline()) s += " u";
    if (f.fontStrikeOut()) s += " s";
    if (f.fontCapitalization() != QFont::MixedCase) s += " caps" + QString::number(f.fontCapitalization());
    s += " fg" + Brush(f, QTextFormat::ForegroundBrush) + " bg" + Brush(f, QTextFormat::BackgroundBrush);
    if (f.verticalAlignment() != QTextCharFormat::AlignNormal) s += " va" + QString::number(f.verticalAlignment());
    if (f.hasProperty(ui::TextProp::FieldName))
        s += " field=" + f.stringProperty(ui::TextProp::FieldName);
    if (f.hasProperty(ui::TextProp::PageField))
        s += " page=" + QString::number(f.intProperty(ui::TextProp::PageField));
    return s;
}

// Builds one line: the paragraph's measures, then tabs, borders and list data where present, then
// its character format and its runs in brackets.
QString DescribeBlock(const QTextBlock& b)
{
    const QTextBlockFormat f = b.blockFormat();
    QString s = QStringLiteral("P a%1 l%2 r%3 i%4 t%5 b%6 lh%7/%8 bg%9")
                    .arg(int(f.alignment() & Qt::AlignHorizontal_Mask))
                    .arg(N(f.leftMargin()), N(f.rightMargin()), N(f.textIndent()), N(f.topMargin()),
                         N(f.bottomMargin()))
                    .arg(f.lineHeightType())
                    .arg(N(f.lineHeight()), Brush(f, QTextFormat::BackgroundBrush));
    for (const QTextOption::Tab& t : f.tabPositions())
        s += QStringLiteral(" tab%1@%2").arg(t.type).arg(N(t.position));
    if (f.pageBreakPolicy() != QTextFormat::PageBreak_Auto)
        s += " break";
    // The numbers 0 to 3 are cast to ui::BorderSide and printed as they are, so expected texts
    // depend on the order of that enum.
    for (int side = 0; side < 4; ++side) {
        const ui::ParagraphBorder br = ui::GetParagraphBorder(f, ui::BorderSide(side));
        if (br.LineStyle != ui::ParagraphBorder::None)
            s += QStringLiteral(" border%1:%2/%3/%4/%5").arg(side).arg(br.LineStyle).arg(N(br.Width), br.Color.name(),
                                                                                         N(br.Space));
    }
    if (f.boolProperty(ui::TextProp::TableJoin))
        s += " join";
    if (QTextList* list = b.textList()) {
        const QTextListFormat lf = list->format();
        // itemNumber counts from 0, so the first item prints #0. Prefix and suffix go into one arg
        // call, which fills both at once, so a percent sign in the prefix is not taken for a
        // marker. A suffix not set prints "-", unlike an empty one.
        s += QStringLiteral(" list%1/%2/%3#%4 from%5 '%6'/'%7'")
                 .arg(lf.style())
                 .arg(lf.intProperty(ui::TextProp::ListLevel))
                 .arg(lf.indent())
                 .arg(list->itemNumber(b))
                 .arg(lf.hasProperty(ui::TextProp::ListStart) ? lf.intProperty(ui::TextProp::ListStart) : 1)
                 .arg(lf.numberPrefix(), lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : "-");
    }
    // An empty paragraph has no runs, so this format is the one place where its font shows.
    s += " mark(" + DescribeChar(b.charFormat()) + ")";
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const QTextCharFormat cf = frag.charFormat();
        // An image run's text is just a placeholder character, so its kind, size and number of
        // data bytes are printed instead.
        if (cf.isImageFormat()) {
            const QTextImageFormat im = cf.toImageFormat();
            s += QStringLiteral(" [img %1 %2x%3 %4 bytes]")
                     .arg(im.stringProperty(ui::TextProp::ImageKind), N(im.width()), N(im.height()))
                     .arg(im.property(ui::TextProp::ImageData).toByteArray().size());
            continue;
        }
        QString text = frag.text();
        // A zero-width space cannot be seen in a failure message, so it is spelled out, with its
        // own word where it marks a field.
        text.replace(QChar(0x200B), ui::IsFieldMarker(cf) ? QStringLiteral("<empty>") : QStringLiteral("<zwsp>"));
        s += " [" + text + "|" + DescribeChar(cf) + "]";
    }
    return s;
}

// Walks one frame and calls itself for what lies inside. Cell contents are indented two more
// spaces, while a frame that is no table adds no line and no indent. The iterator is a copy, so
// the caller's position does not move.
void DescribeItems(QTextFrame::iterator it, QStringList& out, const QString& indent)
{
    for (; !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            const QTextTableFormat tf = table->format();
            QString head = QStringLiteral("T %1x%2 h%3 left%4 a%5 w")
                               .arg(table->rows())
                               .arg(table->columns())
                               .arg(tf.headerRowCount())
                               .arg(N(tf.leftMargin()))
                               .arg(int(tf.alignment()));
            for (const QTextLength& l : tf.columnWidthConstraints())
                head += ' ' + N(l.rawValue());
            out << indent + head;
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    // cellAt returns the same merged cell for each place it covers, so only its
                    // top left place prints. A cell over columns 0 and 1 gives one line, with
                    // span1x2.
                    if (cell.row() != r || cell.column() != c)
                        continue;
                    const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    // Borders are in the order top, left, bottom, right; the padding is the left
                    // one and the colour that of the top border.
                    out << indent + QStringLiteral(" C %1,%2 span%3x%4 bg%5 va%6 pad%7 border%8/%9/%10/%11 %12")
                               .arg(r)
                               .arg(c)
                               .arg(cell.rowSpan())
                               .arg(cell.columnSpan())
                               .arg(Brush(cf, QTextFormat::BackgroundBrush))
                               .arg(cf.verticalAlignment())
                               .arg(N(cf.leftPadding()))
                               .arg(N(cf.topBorder()), N(cf.leftBorder()), N(cf.bottomBorder()), N(cf.rightBorder()))
                               .arg(cf.topBorderBrush().color().name());
                    DescribeItems(cell.begin(), out, indent + "  ");
                }
            }
        } else if (it.currentFrame()) {
            DescribeItems(it.currentFrame()->begin(), out, indent);
        } else {
            out << indent + DescribeBlock(it.currentBlock());
        }
    }
}

} // namespace

QString Describe(const QTextDocument* text)
{
    QStringList out;
    DescribeItems(text->rootFrame()->begin(), out, QString());
    return out.join('\n');
}

// Headers and footers follow the body in the order the document holds them, so that order is part
// of what a test compares.
QString Describe(const ui::WPDocument& doc)
{
    const ui::PageSettings& p = doc.Page();
    QStringList out;
    out << QStringLiteral("Page %1x%2 m%3,%4,%5,%6 h%7 f%8 land%9 title%10 facing%11")
               .arg(p.PaperWidth)
               .arg(p.PaperHeight)
               .arg(p.MarginLeft)
               .arg(p.MarginRight)
               .arg(p.MarginTop)
               .arg(p.MarginBottom)
               .arg(p.HeaderDistance)
               .arg(p.FooterDistance)
               .arg(p.Landscape)
               .arg(p.TitlePage)
               .arg(p.FacingPages);
    out << Describe(doc.Body());
    for (const ui::HeaderFooter& hf : doc.HeadersFooters()) {
        out << QStringLiteral("Part %1/%2").arg(int(hf.Kind)).arg(int(hf.Pages));
        out << Describe(hf.Text.get());
    }
    return out.join('\n');
}

std::unique_ptr<ui::WPDocument> Load(std::string_view rtf)
{
    auto doc = std::make_unique<ui::WPDocument>();
    ui::LoadDocument(*doc, rtf);
    return doc;
}

std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex().toStdString();
}

// The buffer writes straight into the returned array. RGB32 has no transparency, and a format Qt
// cannot write gives an empty array.
QByteArray ImageBytes(const char* format, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Runs the pdfinfo tool, which must be on the path. If it does not start or takes over 30 seconds,
// the facts come back as they were created, with no page sizes.
PdfFacts ReadPdf(const QString& fileName, int lastPage)
{
    PdfFacts facts;
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QString::number(lastPage), fileName});
    if (!p.waitForFinished(30000))
        return facts;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                           .match(out);
    if (pages.hasMatch())
        facts.Pages = pages.captured(1).toInt();
    // Matches one line per page and drops a paper name in brackets at its end: "Page 1 size: 595 x
    // 842 pts (A4)" gives "595 x 842 pts".
    auto it = QRegularExpression(QStringLiteral("^Page\\s+\\d+ size:\\s+(.*?)\\s*(\\(.*\\))?$"),
                                 QRegularExpression::MultilineOption)
                  .globalMatch(out);
    while (it.hasNext())
        facts.PageSizes << it.next().captured(1);
    // Without numbered lines the single "Page size:" line is used, so the list then has one entry
    // however many pages there are.
    if (facts.PageSizes.isEmpty()) {
        const auto one = QRegularExpression(QStringLiteral("^Page size:\\s+(\\S+ x \\S+ pts)"),
                                            QRegularExpression::MultilineOption)
                             .match(out);
        if (one.hasMatch())
            facts.PageSizes << one.captured(1);
    }
    return facts;
}

} // namespace doctest
