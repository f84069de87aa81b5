/*
 * Reads small RTF texts into a document, checks what arrived, writes the document out and reads it
 * again. One table of constructs, each with its own check, feeds the round-trip test, where the
 * same check has to pass on the first reading and on the copy. Further tests cover text that is
 * not RTF, paragraph and page-break counts, and documents built through a cursor. The last group
 * feeds in input that is too large, cut off or out of range, and expects either an error that
 * leaves the document as it was or a document that still survives writing and reading.
 */
#include "DocTestSupport.h"
#include "PageRenderer.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>

#include <functional>

namespace {

using namespace std::string_view_literals;
using doctest::Describe;
using doctest::ImageBytes;
using doctest::Load;

// The application object has to exist before a test touches Qt's fonts or renders a page, so each
// test of this fixture asks for it in its set-up.
class Rtf : public ::testing::Test {
protected:
    void SetUp() override { doctest::EnsureApp(); }
};

// The fragment of the body holding `text`.
QTextCharFormat FormatOf(const ui::WPDocument& doc, const QString& text)
{
    // Walks the blocks in document order, table cells included, and gives the format of the first
    // run containing the text. A search text must therefore not occur in an earlier run, or the
    // wrong format is checked.
    for (QTextBlock b = doc.Body()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
    // Records a failure without stopping the test. The empty format returned next lets the
    // caller's remaining checks run and fail by themselves.
    ADD_FAILURE() << "no run holds " << text.toStdString();
    return {};
}

QTextBlock BlockOf(const QTextDocument* text, const QString& contents)
{
    // The first match wins here too. Searching for "boxed" passes over the paragraph "dotted box",
    // because the whole search text has to occur.
    for (QTextBlock b = text->begin(); b.isValid(); b = b.next())
        if (b.text().contains(contents))
            return b;
    // The invalid block returned after this failure has an empty format and no list, so a caller
    // that follows its textList() must be sure that the paragraph exists.
    ADD_FAILURE() << "no paragraph holds " << contents.toStdString();
    return {};
}

QTextTable* FirstTable(const QTextDocument* text)
{
    // Looks only at the direct children of the root frame, so a table nested in another table's
    // cell is not found.
    for (QTextFrame* f : text->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            return t;
    // Unlike the two helpers above, this reports no failure, so callers assert on the pointer
    // before using it.
    return nullptr;
}

// The outermost group stays open at the end of this text, and each construct's body supplies the
// closing brace. The lone semicolon that opens the colour table is entry 0, so \cf1 is red, 2 is
// blue and 3 is the grey 204,204,204. Fonts 0 to 2 are Times New Roman, Arial and Courier New.
const std::string kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
                          "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern Courier New;}}"
                          "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red204\\green204\\blue204;}\n";

// One row of the round-trip table: a name for the failure trace, the RTF, and the check on the
// result.
struct Construct {
    const char* Name;
    std::string Body; // after the font and colour tables
    // Called twice, on the document first read and on the one read back from written RTF. It may
    // therefore test only what writing has to preserve.
    std::function<void(const ui::WPDocument&)> Check;
};

// The table is built anew on each call, because the picture entries contain image data encoded
// here as hexadecimal digits.
std::vector<Construct> Constructs()
{
    const std::string png = doctest::Hex(ImageBytes("PNG", {4, 3}, Qt::red));
    const std::string jpeg = doctest::Hex(ImageBytes("JPEG", {8, 8}, Qt::blue));
    // Kept as raw bytes first, since a \dibitmap picture holds the bitmap without its file header.
    // Those 14 bytes have to be cut off before the hexadecimal conversion.
    QByteArray bmp = ImageBytes("BMP", {5, 2}, Qt::green);
    const std::string dib = doctest::Hex(bmp.mid(14)); // without the file header
    return {
        {"characters",
         "\\pard\\plain\\f1\\fs20 Plain {\\b bold} {\\i italic} {\\ul under}{\\ul\\ulnone  off} {\\strike gone} "
         "{\\cf1 red} {\\chcbpat2 onblue} {\\super up}{\\sub down} {\\caps shout}{\\scaps small} {\\f2\\fs32 mono}\\par}",
         [](const ui::WPDocument& d) {
             EXPECT_EQ(FormatOf(d, "Plain").fontFamilies().toStringList(), QStringList{"Arial"});
             // \fs counts half points, so \fs20 is 10 points, and \fs32 further down is 16.
             EXPECT_DOUBLE_EQ(FormatOf(d, "Plain").fontPointSize(), 10.0);
             EXPECT_EQ(FormatOf(d, "bold").fontWeight(), QFont::Bold);
             EXPECT_TRUE(FormatOf(d, "italic").fontItalic());
             EXPECT_TRUE(FormatOf(d, "under").fontUnderline());
             EXPECT_FALSE(FormatOf(d, "off").fontUnderline());
             EXPECT_TRUE(FormatOf(d, "gone").fontStrikeOut());
             EXPECT_EQ(FormatOf(d, "red").foreground().color(), QColor(255, 0, 0));
             EXPECT_EQ(FormatOf(d, "onblue").background().color(), QColor(0, 0, 255));
             EXPECT_EQ(FormatOf(d, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
             EXPECT_EQ(FormatOf(d, "down").verticalAlignment(), QTextCharFormat::AlignSubScript);
             EXPECT_EQ(FormatOf(d, "shout").fontCapitalization(), QFont::AllUppercase);
             EXPECT_EQ(FormatOf(d, "small").fontCapitalization(), QFont::SmallCaps);
             EXPECT_EQ(FormatOf(d, "mono").fontFamilies().toStringList(), QStringList{"Courier New"});
             EXPECT_DOUBLE_EQ(FormatOf(d, "mono").fontPointSize(), 16.0);
         }},
        {"paragraphs",
         "\\pard\\qc\\li1440\\ri720\\fi-360\\sb120\\sa240\\sl360\\slmult1 centred\\par"
         "\\pard\\qr\\sl-300\\slmult0 right exactly\\par"
         "\\pard\\qj\\sl280\\slmult0\\cbpat3 justified at least\\par"
         "\\pard\\brdrt\\brdrs\\brdrw15\\brdrcf2\\brsp40\\brdrb\\brdrdb\\brdrw10 boxed\\par"
         "\\pard\\box\\brdrdot\\brdrw20 dotted box\\par"
         "\\pard\\pagebb next page\\par"
         "\\pard line one\\line line two\\par}",
         [](const ui::WPDocument& d) {
             const QTextBlockFormat c = BlockOf(d.Body(), "centred").blockFormat();
             // The mask drops the vertical bits of the alignment, leaving only the horizontal part
             // to compare.
             EXPECT_EQ(c.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
             EXPECT_NEAR(c.leftMargin(), ui::TwipsToPx(1440), 1e-9);
             EXPECT_NEAR(c.rightMargin(), ui::TwipsToPx(720), 1e-9);
             // A negative \fi is a hanging indent: the first line starts 360 twips to the left of
             // the paragraph's margin of 1440.
             EXPECT_NEAR(c.textIndent(), ui::TwipsToPx(-360), 1e-9);
             EXPECT_NEAR(c.topMargin(), ui::TwipsToPx(120), 1e-9);
             EXPECT_NEAR(c.bottomMargin(), ui::TwipsToPx(240), 1e-9);
             EXPECT_EQ(c.lineHeightType(), QTextBlockFormat::ProportionalHeight);
             // With \slmult1 the \sl value counts in 240ths of a single line, so 360 / 240 gives
             // 150 percent.
             EXPECT_DOUBLE_EQ(c.lineHeight(), 150.0);
             const QTextBlockFormat r = BlockOf(d.Body(), "right").blockFormat();
             EXPECT_EQ(r.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
             // With \slmult0 the sign of \sl decides the kind of spacing: -300 means exactly that
             // height, while the 280 of the next paragraph means at least that height.
             EXPECT_EQ(r.lineHeightType(), QTextBlockFormat::FixedHeight);
             const QTextBlockFormat j = BlockOf(d.Body(), "justified").blockFormat();
             EXPECT_EQ(j.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
             EXPECT_EQ(j.lineHeightType(), QTextBlockFormat::MinimumHeight);
             EXPECT_EQ(j.background().color(), QColor(204, 204, 204));
             const QTextBlockFormat b = BlockOf(d.Body(), "boxed").blockFormat();
             // The border words after \brdrt belong to the top side until \brdrb switches to the
             // bottom. Top is therefore single, in colour 2 (blue), with 40 twips of space, and
             // bottom is double.
             const ui::ParagraphBorder top = ui::GetParagraphBorder(b, ui::BorderSide::Top);
             EXPECT_EQ(top.LineStyle, ui::ParagraphBorder::Single);
             EXPECT_EQ(top.Color, QColor(0, 0, 255));
             EXPECT_NEAR(top.Space, ui::TwipsToPx(40), 1e-9);
             EXPECT_EQ(ui::GetParagraphBorder(b, ui::BorderSide::Bottom).LineStyle, ui::ParagraphBorder::Double);
             // A side the paragraph never names must stay without a border. \pard before it also
             // has to clear whatever was set earlier.
             EXPECT_EQ(ui::GetParagraphBorder(b, ui::BorderSide::Left).LineStyle, ui::ParagraphBorder::None);
             const QTextBlockFormat box = BlockOf(d.Body(), "dotted box").blockFormat();
             // \box sets all four sides at once. The loop relies on the BorderSide values running
             // from 0 to 3.
             for (int side = 0; side < 4; ++side)
                 EXPECT_EQ(ui::GetParagraphBorder(box, ui::BorderSide(side)).LineStyle, ui::ParagraphBorder::Dotted);
             EXPECT_EQ(BlockOf(d.Body(), "next page").blockFormat().pageBreakPolicy(),
                       QTextFormat::PageBreak_AlwaysBefore);
             // \line breaks the line inside the paragraph, so both halves stay in one block,
             // joined by Qt's line separator U+2028 instead of a newline.
             EXPECT_EQ(BlockOf(d.Body(), "line one").text(), QString("line one\u2028line two"));
         }},
        {"tabs",
         "\\pard\\tx1440\\tqr\\tx5760\\tqc\\tx3600\\tqdec\\tx7200 a\\tab b\\tab c\\par}",
         [](const ui::WPDocument& d) {
             const QList<QTextOption::Tab> tabs = BlockOf(d.Body(), "a\tb\tc").blockFormat().tabPositions();
             // An assertion rather than an expectation, because the indexing below would run past
             // the end of a shorter list.
             ASSERT_EQ(tabs.size(), 4);
             EXPECT_EQ(tabs[0].type, QTextOption::LeftTab);
             EXPECT_NEAR(tabs[0].position, ui::TwipsToPx(1440), 1e-9);
             // A kind word such as \tqr applies to the next \tx only, and a bare \tx is a left
             // tab. The stops stay in written order, not sorted: the right tab at 5760 comes
             // before the centre tab at 3600.
             EXPECT_EQ(tabs[1].type, QTextOption::RightTab);
             EXPECT_EQ(tabs[2].type, QTextOption::CenterTab);
             // RTF's decimal tab arrives as Qt's delimiter tab, the type that aligns text at a
             // chosen character.
             EXPECT_EQ(tabs[3].type, QTextOption::DelimiterTab);
         }},
        {"lists",
         "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}"
         "{\\listlevel\\levelnfc23{\\leveltext\\'01o;}}\\listid7}"
         "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid9}}"
         "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}"
         "{\\listoverride\\listid9\\listoverridecount0\\ls2}}"
         "{\\listtext\\'b7\\tab}\\pard\\ls1\\ilvl0\\fi-360\\li720 dot one\\par"
         "{\\listtext o\\tab}\\pard\\ls1\\ilvl1\\fi-360\\li1440 sub item\\par"
         "\\pard\\ls1\\ilvl0\\fi-360\\li720 dot two\\par"
         "\\pard plain between\\par"
         "{\\listtext 1.\\tab}\\pard\\ls2\\fi-360\\li720 first\\par"
         "{\\listtext 2.\\tab}\\pard\\ls2\\fi-360\\li720 second\\par"
         "{\\pntext\\f1 a)\\tab}\\pard{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta )}}\\fi-360\\li720 old style\\par}",
         [](const ui::WPDocument& d) {
             // \ls1 leads through the override table to list 7, whose first level has the bullet
             // U+2022 and becomes a disc. The letter "o" of its second level becomes a circle.
             QTextList* dots = BlockOf(d.Body(), "dot one").textList();
             ASSERT_NE(dots, nullptr);
             EXPECT_EQ(dots->format().style(), QTextListFormat::ListDisc);
             // Compares list objects, not styles. The item after the sub-item has to continue the
             // same list rather than start a new one that looks alike.
             EXPECT_EQ(BlockOf(d.Body(), "dot two").textList(), dots);
             QTextList* sub = BlockOf(d.Body(), "sub item").textList();
             ASSERT_NE(sub, nullptr);
             EXPECT_NE(sub, dots);
             EXPECT_EQ(sub->format().style(), QTextListFormat::ListCircle);
             EXPECT_EQ(BlockOf(d.Body(), "plain between").textList(), nullptr);
             QTextList* numbers = BlockOf(d.Body(), "second").textList();
             ASSERT_NE(numbers, nullptr);
             EXPECT_EQ(numbers->format().style(), QTextListFormat::ListDecimal);
             // itemNumber counts from zero, so the second item gives 1. A list broken in two
             // between the items would give 0.
             EXPECT_EQ(numbers->itemNumber(BlockOf(d.Body(), "second")), 1);
             // This paragraph uses the older \pn words and has no \ls. \pnlcltr alone makes it a
             // lower-case letter list.
             EXPECT_EQ(BlockOf(d.Body(), "old style").textList()->format().style(), QTextListFormat::ListLowerAlpha);
             // The marker texts written for other readers are not text of ours.
             EXPECT_FALSE(d.PlainText().contains("1."));
         }},
        {"tables",
         "\\pard before\\par"
         "\\trowd\\trgaph108\\trleft-108\\trhdr\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs"
         "\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\clcbpat3\\cellx2000\\clvertalc\\cellx4000\\clvmgf\\cellx6000"
         "\\pard\\intbl\\qc head one\\cell\\pard\\intbl head two\\par second para\\cell\\pard\\intbl tall\\cell\\row"
         "\\trowd\\trgaph108\\trleft-108\\clmgf\\cellx2000\\clmrg\\cellx4000\\clvmrg\\cellx6000"
         "\\pard\\intbl wide\\cell\\pard\\intbl\\cell\\pard\\intbl\\cell\\row"
         "\\trowd\\trgaph108\\trleft-108\\cellx3000\\cellx6000"
         "\\pard\\intbl left half\\cell\\pard\\intbl right half\\cell\\row"
         "\\pard after\\par}",
         [](const ui::WPDocument& d) {
             QTextTable* t = FirstTable(d.Body());
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows(), 3);
             // Columns come from the right edges of all rows taken together. Rows 0 and 1 end
             // cells at 2000, 4000 and 6000, and row 2 at 3000 and 6000, which makes four distinct
             // edges.
             EXPECT_EQ(t->columns(), 4); // edges 2000, 3000, 4000 and 6000
             EXPECT_EQ(t->format().headerRowCount(), 1);
             const QTextTableCell head = t->cellAt(0, 0);
             EXPECT_EQ(head.firstCursorPosition().block().text(), "head one");
             const QTextTableCellFormat hf = head.format().toTableCellFormat();
             EXPECT_EQ(hf.background().color(), QColor(204, 204, 204));
             EXPECT_NEAR(hf.topBorder(), ui::TwipsToPx(10), 1e-9);
             // The second cell runs from 2000 to 4000 and covers columns 1 and 2, so asking for
             // column 2 reaches the same cell. \clvertalc centres it vertically.
             EXPECT_EQ(t->cellAt(0, 2).format().toTableCellFormat().verticalAlignment(), QTextCharFormat::AlignMiddle);
             // \clvmgf opens a vertical merge and \clvmrg in the next row continues it, so the
             // cell that ends at 6000 spans two rows.
             EXPECT_EQ(t->cellAt(0, 3).rowSpan(), 2);
             // \clmgf and \clmrg join the cells ending at 2000 and 4000. Together they cover the
             // columns ending at 2000, 3000 and 4000, hence a span of 3.
             EXPECT_EQ(t->cellAt(1, 0).columnSpan(), 3);
             // The cell ending at 3000 covers the columns ending at 2000 and 3000, so its
             // neighbour "right half" begins at column 2.
             EXPECT_EQ(t->cellAt(2, 0).columnSpan(), 2);
             EXPECT_EQ(t->cellAt(2, 2).firstCursorPosition().block().text(), "right half");
             // \par inside a cell starts a second paragraph of that cell, not a new cell.
             EXPECT_EQ(BlockOf(d.Body(), "second para").previous().text(), "head two");
             EXPECT_EQ(BlockOf(d.Body(), "before").next().text(), "head one");
             // Either ending is accepted, so the check does not depend on whether an empty
             // paragraph follows the last one.
             EXPECT_TRUE(d.PlainText().endsWith("after\n") || d.PlainText().endsWith("after"));
         }},
        {"pictures",
         "\\pard {\\pict\\pngblip\\picw4\\pich3\\picwgoal600\\pichgoal450 " + png +
             "} {\\*\\shppict{\\pict\\jpegblip\\picscalex50\\picscaley50 " + jpeg +
             "}}{\\nonshppict{\\pict\\wmetafile8 0102}} {\\pict\\dibitmap0\\picwgoal1500\\pichgoal600 " + dib +
             "} {\\pict\\wmetafile8\\picw2540\\pich1270 010009000003}\\par}",
         [](const ui::WPDocument& d) {
             std::vector<QTextImageFormat> images;
             // Only the first paragraph is walked, since the body puts all its pictures before the
             // single \par.
             for (auto it = d.Body()->begin().begin(); !it.atEnd(); ++it)
                 if (it.fragment().charFormat().isImageFormat())
                     images.push_back(it.fragment().charFormat().toImageFormat());
             ASSERT_EQ(images.size(), 4u); // the \nonshppict copy is not shown
             EXPECT_EQ(images[0].stringProperty(ui::TextProp::ImageKind), "png");
             // \picwgoal is the wanted width in twips and takes precedence over the four pixels
             // the image really has.
             EXPECT_NEAR(images[0].width(), ui::TwipsToPx(600), 1e-9);
             EXPECT_EQ(images[1].stringProperty(ui::TextProp::ImageKind), "jpeg");
             // No goal is given here, so the size comes from the image itself: 8 pixels at 15
             // twips each, scaled to 50 percent, make 60 twips.
             EXPECT_NEAR(images[1].width(), ui::TwipsToPx(8 * 15 / 2), 1e-9);
             EXPECT_EQ(images[2].stringProperty(ui::TextProp::ImageKind), "dib");
             // Fetches the decoded picture by the name its format carries. Size and pixel colour
             // show that the bitmap was understood although its file header is missing.
             const QImage shown = d.Body()->resource(QTextDocument::ImageResource, QUrl(images[2].name())).value<QImage>();
             EXPECT_EQ(shown.size(), QSize(5, 2));
             EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::green));
             // A metafile keeps its bytes and its place (1 by 0.5 inch).
             EXPECT_EQ(images[3].stringProperty(ui::TextProp::ImageKind), "wmf");
             EXPECT_EQ(images[3].property(ui::TextProp::ImageData).toByteArray(), QByteArray::fromHex("010009000003"));
             // \picw for a metafile counts hundredths of a millimetre: 2540 is 25.4 mm, one inch,
             // or 1440 twips. The tolerance is wider than elsewhere because of this conversion.
             EXPECT_NEAR(images[3].width(), ui::TwipsToPx(1440), 1e-6);
             EXPECT_NEAR(images[3].height(), ui::TwipsToPx(720), 1e-6);
         }},
        {"characters by number",
         "\\pard caf\\'e9 \\'80 5\\~km\\emdash x\\endash y \\lquote q\\rquote  \\ldblquote d\\rdblquote  "
         "\\u8364?{\\uc2\\u20013\\'3f\\'3f} \\u-10179?\\u-8704? a\\-b c\\_d \\{\\}\\\\\\bullet\\par}",
         [](const ui::WPDocument& d) {
             EXPECT_EQ(d.Body()->begin().text(),
                       QString::fromUtf8("café € 5\u00A0km\u2014x\u2013y \u2018q\u2019 \u201Cd\u201D "
                                         "€中 \U0001F600 a\u00ADb c\u2011d {}\\\u2022"));
         }},
        {"skipped destinations",
         "{\\info{\\title Secret}{\\author Someone}}{\\stylesheet{\\s0 Normal;}}{\\*\\generator Writer 1.0;}"
         "{\\*\\unknown hidden {\\b deeper}}\\pard shown{\\*\\bkmkstart mark}{\\*\\bkmkend mark} text"
         "{\\footnote a note}{\\v hidden text}\\par}",
         // A footnote is no destination to skip: its text stands at the end.
         [](const ui::WPDocument& d) { EXPECT_EQ(d.PlainText().trimmed(), "shown text\na note"); }},
        {"page settings",
         "\\paperw16838\\paperh11906\\margl720\\margr900\\margt1000\\margb1100\\headery500\\footery400"
         "\\landscape\\pard wide\\par}",
         [](const ui::WPDocument& d) {
             // These distances stay in twips as whole numbers, so they are compared exactly and
             // not through TwipsToPx.
             const ui::PageSettings& p = d.Page();
             EXPECT_EQ(p.PaperWidth, 16838);
             EXPECT_EQ(p.PaperHeight, 11906);
             EXPECT_TRUE(p.Landscape);
             EXPECT_EQ(p.MarginLeft, 720);
             EXPECT_EQ(p.MarginRight, 900);
             EXPECT_EQ(p.MarginTop, 1000);
             EXPECT_EQ(p.MarginBottom, 1100);
             EXPECT_EQ(p.HeaderDistance, 500);
             EXPECT_EQ(p.FooterDistance, 400);
             // The paper is already given wider than high. The layout has to report landscape from
             // these values without the sides being swapped back.
             EXPECT_EQ(p.PageLayout().orientation(), QPageLayout::Landscape);
         }},
        {"headers and footers",
         "\\titlepg{\\header\\pard\\qc\\b Company Letterhead\\par}{\\headerf\\pard First page only\\par}"
         "{\\footer\\pard\\qr Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} of "
         "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 3}}\\par}\\pard body\\par}",
         [](const ui::WPDocument& d) {
             // One text each for \header, \headerf and \footer. None of them may leak into the
             // body, which the last check of this entry confirms.
             ASSERT_EQ(d.HeadersFooters().size(), 3u);
             EXPECT_TRUE(d.Page().TitlePage);
             ASSERT_NE(d.FirstHeader(), nullptr);
             // The result is the text of \header, not that of \headerf, even though \titlepg gives
             // the first page a header of its own.
             EXPECT_EQ(d.FirstHeader()->toPlainText(), "Company Letterhead");
             EXPECT_EQ(d.Find(ui::HeaderFooterKind::Header, ui::HeaderFooterPages::First)->toPlainText(),
                       "First page only");
             const QTextDocument* footer = d.Find(ui::HeaderFooterKind::Footer, ui::HeaderFooterPages::All);
             ASSERT_NE(footer, nullptr);
             // The page fields contribute the result text stored with them, 1 and 3, and no page
             // count is worked out here.
             EXPECT_EQ(footer->toPlainText(), "Page 1 of 3");
             EXPECT_EQ(d.PlainText().trimmed(), "body");
         }},
        {"merge fields",
         "\\pard Dear {\\field{\\*\\fldinst {MERGEFIELD EdtDear \\\\* MERGEFORMAT}}{\\fldrslt {\\b\\'abEdtDear\\'bb}}},"
         " from {\\field{\\*\\fldinst MERGEFIELD \"Business Name\"}{\\fldrslt }} and "
         "{\\field{\\*\\fldinst MERGEFIELD ABN}} {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}\\par}",
         [](const ui::WPDocument& d) {
             const std::vector<ui::FieldInfo> fields = d.Fields();
             // The body has four fields, but HYPERLINK is no merge field, so only its result text
             // "link" remains.
             ASSERT_EQ(fields.size(), 3u);
             // The name stops before the \* MERGEFORMAT switch. A name containing a space has to
             // be quoted, as in the next field.
             EXPECT_EQ(fields[0].Name, "EdtDear");
             EXPECT_EQ(fields[0].Text, QString::fromUtf8("«EdtDear»"));
             EXPECT_EQ(FormatOf(d, "EdtDear").fontWeight(), QFont::Bold);
             EXPECT_EQ(fields[1].Name, "Business Name");
             // An empty result still leaves a field behind, and so does ABN, which has no result
             // group at all. In the plain text they show up only as two neighbouring spaces.
             EXPECT_EQ(fields[1].Text, "");
             EXPECT_EQ(fields[2].Name, "ABN");
             EXPECT_EQ(d.PlainText().trimmed(), QString::fromUtf8("Dear «EdtDear», from  and  link"));
         }},
    };
}

TEST_F(Rtf, EveryConstructReadsAsWrittenAndSurvivesTheRoundTrip)
{
    // One loop rather than a test per construct. SCOPED_TRACE names the construct in each failure
    // message, since the line numbers are the same for all of them.
    for (const Construct& c : Constructs()) {
        SCOPED_TRACE(c.Name);
        auto doc = Load(kHead + c.Body);
        c.Check(*doc);
        const std::string written = ui::WriteRtf(*doc);
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" test.
        ASSERT_EQ(written.rfind("{\\rtf1", 0), 0u);
        // RTF is written as pure ASCII with everything else escaped. The cast is needed because a
        // plain char may be signed, and a byte above 127 would then be negative and pass the
        // comparison.
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char ch) { return static_cast<unsigned char>(ch) < 128; }));
        auto again = Load(written);
        EXPECT_EQ(Describe(*again).toStdString(), Describe(*doc).toStdString());
        c.Check(*again);
        // Writing the copy must give the same bytes. A difference means that a save changes the
        // file although nothing was edited, even if both descriptions match.
        EXPECT_EQ(ui::WriteRtf(*again), written);
    }
}

TEST_F(Rtf, AutomaticFormatTellsRtfPlainTextAndEmptyApart)
{
    ui::WPDocument doc;
    ui::LoadDocument(doc, "{\\rtf1\\ansi\\pard {\\b Hi}\\par}");
    EXPECT_EQ(doc.PlainText(), "Hi");

    // The same document is loaded again, so the earlier text has to be replaced. Even an empty
    // document keeps one block, as every QTextDocument does.
    ui::LoadDocument(doc, "");
    EXPECT_EQ(doc.PlainText(), "");
    EXPECT_EQ(doc.Body()->blockCount(), 1);

    // The sv suffix keeps the length of the literal, so the zero byte inside does not cut it
    // short. The two control bytes disappear, \r\n counts as one break, and braces and "\par" stay
    // ordinary characters because the text does not start as RTF.
    ui::LoadDocument(doc, "First line\r\nSecond {line}\x01\x00 caf\xe9\\par"sv);
    EXPECT_EQ(doc.Body()->blockCount(), 2);
    EXPECT_EQ(doc.PlainText(), QString::fromUtf8("First line\nSecond {line} café\\par"));
    // Saving always writes RTF, which reads back to the same text.
    const std::string rtf = ui::WriteRtf(doc);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(Load(rtf)->PlainText(), doc.PlainText());
    // Bytes Windows-1252 leaves undefined stay as they were read, saved or not.
    ui::LoadDocument(doc, "a\x81\x8d\x8f\x90\x9d\x80 b"sv);
    // Nine input bytes give nine characters. Only 0x80 among the high bytes has a Windows-1252
    // meaning, the euro sign.
    ASSERT_EQ(doc.PlainText().size(), 9);
    const std::string undefined = ui::WriteRtf(doc);
    EXPECT_EQ(Load(undefined)->PlainText(), doc.PlainText());
    EXPECT_EQ(ui::WriteRtf(*Load(undefined)), undefined);

    // An empty document saves and reads back empty.
    ui::WPDocument empty;
    EXPECT_EQ(Load(ui::WriteRtf(empty))->PlainText(), "");
    EXPECT_EQ(Load(ui::WriteRtf(empty))->Body()->blockCount(), 1);
}

TEST_F(Rtf, ParagraphCountIsKeptAtTheEndsOfTheDocument)
{
    // A final paragraph mark ends the last paragraph and opens no new one; an
    // empty paragraph written by us comes back.
    EXPECT_EQ(Load("{\\rtf1 One\\par Two\\par}")->Body()->blockCount(), 2);
    // Without a final \par the count is the same. In the next case the second \par ends an empty
    // paragraph, which counts.
    EXPECT_EQ(Load("{\\rtf1 One\\par Two}")->Body()->blockCount(), 2);
    EXPECT_EQ(Load("{\\rtf1 One\\par\\par}")->Body()->blockCount(), 2);
    ui::WPDocument doc;
    ui::LoadDocument(doc, "{\\rtf1 One\\par\\par\\par}");
    // The text "One" and two empty paragraphs. The writer must not lose the last empty one when it
    // leaves out or adds a closing mark.
    ASSERT_EQ(doc.Body()->blockCount(), 3);
    EXPECT_EQ(Load(ui::WriteRtf(doc))->Body()->blockCount(), 3);
}

TEST_F(Rtf, FontAndFieldNamesKeepCharactersBeyondAscii)
{
    auto doc = Load("{\\rtf1{\\fonttbl{\\f0 Caf\\'e9 \\u8364? Sans;}}\\pard\\f0 x "
                    "{\\field{\\*\\fldinst MERGEFIELD Pr\\'e9nom\\u8364?}{\\fldrslt v}}\\par}");
    EXPECT_EQ(FormatOf(*doc, "x").fontFamilies().toStringList(), QStringList{QString::fromUtf8("Café € Sans")});
    ASSERT_TRUE(doc->FindField(QString::fromUtf8("PRéNOM€")).has_value()); // only ASCII letters fold
    // The capital É differs from the stored é outside ASCII, so this spelling finds nothing.
    EXPECT_FALSE(doc->FindField(QString::fromUtf8("PRÉNOM€")).has_value());
    auto back = Load(ui::WriteRtf(*doc));
    EXPECT_EQ(Describe(*back).toStdString(), Describe(*doc).toStdString());
}

TEST_F(Rtf, APageBreakStartsOnlyTheParagraphAfterIt)
{
    auto doc = Load("{\\rtf1 a\\page b\\par c\\par d\\page\\par e\\sect f\\par}");
    QStringList broken;
    // The policy is a set of flags, so the bit is tested instead of comparing the whole value.
    for (QTextBlock b = doc->Body()->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            broken << b.text();
    // \page moves "b" into a paragraph of its own. After "d" it opens a paragraph that \par ends
    // at once, which leaves an empty one carrying the break. \sect does the same for "f".
    EXPECT_EQ(broken, (QStringList{"b", "", "f"}));
    // The pages hold "a", then "b c d", then the empty paragraph with "e", then "f".
    EXPECT_EQ(ui::PageRenderer(*doc).PageCount(), 4);
}

TEST_F(Rtf, DocumentsMadeInTheEditorSurviveTheRoundTrip)
{
    // Texts built through the cursor (as the editor builds them) carry formats
    // the reader never makes: lists indented by level, tables sized by percent.
    ui::WPDocument doc;
    QTextCursor c(doc.Body());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText("Heading", bold);
    c.insertBlock();
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDecimal);
    lf.setIndent(1);
    // Starts a new block and makes it the first item. Each insertBlock after it continues the
    // list.
    c.insertList(lf);
    c.insertText("item one");
    c.insertBlock();
    c.insertText("item two");
    c.insertBlock();
    // The new block has inherited list membership, so it is taken out before the table goes in.
    // Otherwise the text after "item two" would count as a third item.
    c.currentList()->remove(c.block());
    QTextTableFormat tf;
    tf.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 30),
                                  QTextLength(QTextLength::PercentageLength, 70)});
    QTextTable* t = c.insertTable(2, 2, tf);
    t->cellAt(1, 1).firstCursorPosition().insertText("cell");
    // insertTable has moved the cursor into the first cell, so the field lands there and not after
    // the table.
    ui::WPDocument::InsertField(c, "ABN", "");

    // The first round trip is checked piece by piece and not by comparing descriptions, because
    // the formats made here may come back in the reader's own form.
    auto back = Load(ui::WriteRtf(doc));
    EXPECT_EQ(FormatOf(*back, "Heading").fontWeight(), QFont::Bold);
    QTextList* list = BlockOf(back->Body(), "item two").textList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemNumber(BlockOf(back->Body(), "item two")), 1);
    EXPECT_EQ(list->format().style(), QTextListFormat::ListDecimal);
    QTextTable* bt = FirstTable(back->Body());
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->cellAt(1, 1).firstCursorPosition().block().text(), "cell");
    const QList<QTextLength> w = bt->format().columnWidthConstraints();
    ASSERT_EQ(w.size(), 2);
    // Compares the ratio of the widths, 70 / 30 or about 2.33, so the check holds whatever unit
    // the widths come back in.
    EXPECT_NEAR(w[1].rawValue() / w[0].rawValue(), 70.0 / 30.0, 0.01);
    ASSERT_TRUE(back->FindField("abn").has_value());
    // From here on the document is one of ours: it stays the same.
    EXPECT_EQ(Describe(*Load(ui::WriteRtf(*back))).toStdString(), Describe(*back).toStdString());
}

// ---------------------------------------------------------------- hostile ---

TEST_F(Rtf, InputPastTheBoundsRaisesAClearError)
{
    // Small bounds keep the inputs short. Each text below breaks one bound and stays inside the
    // others: the 150 groups, for example, are never more than two deep and take under 500 bytes.
    ui::RtfLimits small;
    small.MaxInputBytes = 4096;
    small.MaxDepth = 50;
    small.MaxGroups = 100;
    small.MaxParagraphs = 100;
    small.MaxTableCells = 20;
    struct Case {
        const char* Name;
        std::string Text;
        const char* Message;
    };
    std::string many = "{\\rtf1";
    for (int k = 0; k < 150; ++k)
        many += "{x}";
    std::string paragraphs = "{\\rtf1";
    for (int k = 0; k < 150; ++k)
        paragraphs += "\\par";
    std::string cells = "{\\rtf1\\trowd\\cellx100";
    for (int k = 0; k < 30; ++k)
        cells += "\\intbl a\\cell\\row";
    // The counts against the bounds are 61 levels against 50, 151 groups against 100, 150
    // paragraphs against 100, 30 cells against 20 and over 5000 bytes against 4096.
    const Case cases[] = {
        {"deep", "{\\rtf1" + std::string(60, '{') + "x", "nested more than 50 levels"},
        {"groups", many, "more groups"},
        {"paragraphs", paragraphs, "more paragraphs"},
        {"cells", cells, "more cells"},
        {"size", "{\\rtf1 " + std::string(5000, 'a') + "}", "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::WPDocument doc;
        try {
            ui::ReadRtf(c.Text, doc, small);
            // Reached only when the reader accepted the text, which is a failure here.
            ADD_FAILURE() << "no error";
        } catch (const ui::ERtfError& e) {
            // Looks for part of the message only, so the wording around it can change without
            // breaking the test.
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // The program's own bounds: a document nested ten thousand deep, a plain
    // text of 65 MB; the document keeps what it held.
    ui::WPDocument doc;
    ui::LoadDocument(doc, "kept");
    EXPECT_THROW(ui::LoadDocument(doc, "{\\rtf1" + std::string(10000, '{')), ui::ERtfError);
    // Unlike the nested case this text is not RTF, so the size bound has to hold for plain text as
    // well.
    EXPECT_THROW(ui::LoadDocument(doc, std::string(65u << 20, 'a')), ui::ERtfError);
    EXPECT_EQ(doc.PlainText(), "kept");
}

TEST_F(Rtf, DamagedDocumentsLoadWhatCanBeRead)
{
    ui::RtfLimits limits;
    // Sixteen bytes are enough for the small pictures here, while the 200 digits of one case stand
    // for 100 bytes and go over the bound.
    limits.MaxPictureBytes = 16;
    struct Case {
        const char* Name;
        std::string Text;
        QString Plain;
    };
    const Case cases[] = {
        {"cut off", "{\\rtf1 Hello {\\b world", "Hello world"},
        // Text after the outermost group's end is read on, as other readers do.
        {"too many closings", "{\\rtf1 a}}}} b", "a b"},
        {"binary past the end", "{\\rtf1 ok{\\pict\\bin99999999 xyz", "ok"},
        {"odd picture digits", "{\\rtf1 p{\\pict\\pngblip 0a1}q}", "pq"},
        {"picture over the bound", "{\\rtf1 p{\\pict\\pngblip " + std::string(200, 'f') + "}q}", "pq"},
        {"broken escapes", "{\\rtf1 a\\'zz b\\'4 c\\u99999999 d e\\u2 f\\", "azz b c? e"},
        {"unknown words", "{\\rtf1 \\foo\\bar-12\\baz99999999999999 text\\par}", "text"},
        {"word without end", "{\\rtf1 \\" + std::string(100, 'x') + " t}", "t"},
        // A table that opens a text follows an empty paragraph, as in every QTextDocument.
        {"table never closed", "{\\rtf1\\trowd\\cellx-5\\cellx-10\\intbl a\\cell b", "\na\nb\n"},
        {"row without cells", "{\\rtf1\\row\\cell\\row x}", "\n\nx"},
        {"field without result", "{\\rtf1 {\\field{\\*\\fldinst MERGEFIELD}} {\\field x}y}", " xy"},
        // Destinations opened by the outermost group itself end with it.
        {"field in the outermost group", "{\\rtf1 a\\field{\\*\\fldinst MERGEFIELD X}}", "a"},
        {"picture in the outermost group", "{\\rtf1 a\\pict\\pngblip 0102}", "a"},
        {"page number inside a merge field",
         "{\\rtf1{\\field{\\*\\fldinst MERGEFIELD a}{\\fldrslt g\\field{\\fldinst PAGE}{\\fldrslt p}}}", "gp"},
        {"cells past the paper", "{\\rtf\\cellx200000\\cell\\cell\\row\\cell\\cellx\\cell", "\n\n\n"},
        // Edges a twip apart are one column's: one column, a cell a row.
        {"rows of different indents", "{\\rtf1\\cellx38400\\cell\\p\\intbl\\row\\trleft-1p", "\n\np\n"},
        {"paragraph ends inside a field", "{\\rtf1{\\field{\\*\\fldinst MERGEFIELD \"a\tb\"}{\\fldrslt {\\b x}\\par y}}}",
         "x\ny"},
        {"colour and font out of range", "{\\rtf1{\\colortbl;}\\cf99\\f77\\cbpat-3 c}", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::WPDocument doc;
        // Damage inside the text must not raise an error, unlike breaking one of the bounds in the
        // test above, although a picture over its bound is simply left out.
        ASSERT_NO_THROW(ui::ReadRtf(c.Text, doc, limits));
        QString plain = doc.PlainText();
        // U+FFFC is the character Qt puts in the text where an object such as a picture stands. It
        // is removed so that the cases compare only readable text.
        EXPECT_EQ(plain.remove(QChar(0xFFFC)).toStdString(), c.Plain.toStdString());
        // Whatever was read writes and reads back as the same document.
        const auto back = Load(ui::WriteRtf(doc));
        EXPECT_EQ(Describe(*back).toStdString(), Describe(doc).toStdString());
        EXPECT_EQ(ui::WriteRtf(*back), ui::WriteRtf(doc));
    }
}

TEST_F(Rtf, RowsKeepOnlyTheEdgesOfTheirOwnCells)
{
    // One row definition naming twenty thousand edges, then thousands of rows
    // of one cell: each row keeps one edge, not a copy of them all (some
    // gigabytes).
    std::string rtf = "{\\rtf1\\trowd";
    // All the edges name the same position. Copied into each of the 2,000 rows they would make 40
    // million entries.
    for (int k = 0; k < 20'000; ++k)
        rtf += "\\cellx9";
    for (int r = 0; r < 2'000; ++r)
        rtf += "\\intbl a\\cell\\row";
    auto doc = Load(rtf + "}");
    // The letter occurs once in each row, so the count shows that no row was lost.
    EXPECT_EQ(doc->PlainText().count('a'), 2'000);
}

TEST_F(Rtf, HostileSizesAreKeptWithinWhatAPageCanTake)
{
    auto doc = Load("{\\rtf1\\paperw0\\paperh999999999\\margl-5\\margr99999\\margt40000\\margb40000"
                    "\\pard\\fs99999\\li-999999 big\\par{\\pict\\pngblip\\picwgoal99999999\\pichgoal-4 00}}");
    const ui::PageSettings& p = doc->Page();
    // One inch is the least paper width accepted for \paperw0, and 31680 twips, or 22 inches, the
    // greatest height.
    EXPECT_GE(p.PaperWidth, 1440);
    EXPECT_LE(p.PaperHeight, 31680);
    // The margins ask for far more than the paper has. At least half an inch of text area, 720
    // twips, has to remain in both directions, or layout would have no room.
    EXPECT_GE(p.TextWidth(), 720);
    EXPECT_GE(p.TextHeight(), 720);
    // \fs99999 would be 49999.5 points.
    EXPECT_LE(FormatOf(*doc, "big").fontPointSize(), 1638.0);
    // Laying the document out must finish with the clamped sizes, including the picture with a
    // huge width and a negative height.
    EXPECT_GE(ui::PageRenderer(*doc).PageCount(), 1);
}

} // namespace
