// Documents written by other word processors: code pages, characters of
// their own, list numbers, table geometry, page numbers and notes, large
// pictures, long tables and words, and text past the document's end. Each
// fixture is a small document of the kind such programs write.
#include "DocTestSupport.h"
#include "PageRenderer.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextTable>

namespace {

using doctest::Describe;
using doctest::Load;

class Foreign : public ::testing::Test {
protected:
    void SetUp() override { doctest::EnsureApp(); }
};

// Saved and read again, a document is the same document.
void ExpectRoundTrip(const ui::WPDocument& doc)
{
    const std::string written = ui::WriteRtf(doc);
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
    const auto back = Load(written);
    EXPECT_EQ(Describe(*back).toStdString(), Describe(doc).toStdString());
    EXPECT_EQ(ui::WriteRtf(*back), written);
}

std::vector<QTextTable*> Tables(const QTextFrame* frame)
{
    std::vector<QTextTable*> out;
    for (QTextFrame* f : frame->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            out.push_back(t);
    return out;
}

// All the text of all pages, a line a line.
QString PrintedText(const ui::PageRenderer& r)
{
    QStringList pages;
    for (int k = 0; k < r.PageCount(); ++k)
        pages << r.PageText(k);
    return pages.join('\n');
}

TEST_F(Foreign, BytesAreReadInTheCodePageOfTheDocumentOrOfTheirFont)
{
    const std::string fonts =
        "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset161 Arial Greek;}"
        "{\\f2\\fnil\\fcharset162 Arial Tur;}{\\f3\\fnil\\fcharset222 Tahoma;}{\\f4\\fnil\\fcharset128 MS Mincho;}"
        "{\\f5\\fnil\\fcharset134 SimSun;}{\\f6\\fnil\\fcharset129 Gulim;}{\\f7\\fnil\\fcharset136 MingLiU;}"
        "{\\f8\\fnil\\cpg1251 Courier;}{\\f9\\fnil Arial;}{\\f10\\fnil\\fcharset1 Arial;}}";
    auto western = [&](const std::string& body) { return "{\\rtf1\\ansi\\ansicpg1252\\deff0" + fonts + body + "\\par}"; };
    struct Case {
        const char* Name;
        std::string Rtf;
        const char* Text;
    };
    const Case cases[] = {
        // A font without a set of its own, or with the default set, reads as the document.
        {"Polish document", "{\\rtf1\\ansi\\ansicpg1250\\deff0" + fonts + "\\f9 Prosz\\'ea pana\\par}", "Proszę pana"},
        {"Russian document", "{\\rtf1\\ansi\\ansicpg1251\\deff0" + fonts + "\\f10 \\'d3\\'d5\\'c2\\'c0\\'cb\\'c0\\par}",
         "УХВАЛА"},
        // The Western set is Windows-1252 whatever the document's page.
        {"Western font in a Japanese document",
         "{\\rtf1\\ansi\\ansicpg932\\deff4" + fonts + "\\f0 espa\\'f1ola \\'a1Hola\\f4  \\'93\\'fa\\par}",
         "española ¡Hola 日"},
        {"Western font in a Polish document", "{\\rtf1\\ansi\\ansicpg1250\\deff0" + fonts + "\\f0 Prosz\\'ea\\par}",
         "Proszê"},
        {"Greek font", western("\\f1 \\'c1\\'e8\\'de\\'ed\\'e1"), "Αθήνα"},
        {"Turkish font", western("\\f2 \\'dd\\'fe"), "İş"},
        {"Thai font", western("\\f3 \\'ca\\'c7\\'d1\\'ca\\'b4\\'d5"), "สวัสดี"},
        // A trail byte may stand as the letter it is in ASCII.
        {"Japanese font", western("\\f4 \\'93\\'fa\\'96\\'7b \\'83e\\'83X\\'83g"), "日本 テスト"},
        {"Simplified Chinese font", western("\\f5 \\'d6\\'d0\\'ce\\'c4"), "中文"},
        {"Korean font", western("\\f6 \\'c7\\'d1\\'b1\\'db"), "한글"},
        {"Traditional Chinese font", western("\\f7 \\'a4\\'a4\\'a4\\'e5"), "中文"},
        {"code page of a font", western("\\f8 \\'cc\\'e8\\'f0"), "Мир"},
        {"two-byte stand-ins after \\u", western("\\f4\\uc2\\u26085\\'93\\'fa\\u26412\\'96\\'7b"), "日本"},
        {"bytes a page leaves undefined", western("\\f0 a\\'81b\\f1 c\\'d2d"), "abcd"},
        {"UTF-8", "{\\rtf1\\ansi\\ansicpg65001 \\'c5\\'81\\'c3\\'b3d\\'c5\\'ba\\par}", "Łódź"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto doc = Load(c.Rtf);
        EXPECT_EQ(doc->PlainText().toStdString(), c.Text);
        ExpectRoundTrip(*doc);
    }
    // What Windows-1252 holds is written in it, the rest as \u characters.
    const std::string written = ui::WriteRtf(*Load(cases[0].Rtf));
    EXPECT_NE(written.find("Prosz\\u281?"), std::string::npos) << written;
    EXPECT_NE(ui::WriteRtf(*Load(std::end(cases)[-1].Rtf)).find("\\u321?\\'f3d"), std::string::npos);
}

TEST_F(Foreign, AZeroWidthSpaceIsTextNotAnEmptyField)
{
    auto doc = Load("{\\rtf1 a\\u8203?b {\\field{\\*\\fldinst MERGEFIELD Name}{\\fldrslt }} c\\par}");
    const QString text = QString::fromUtf8("a\u200Bb  c");
    EXPECT_EQ(doc->PlainText(), text);
    ASSERT_EQ(doc->Fields().size(), 1u);
    EXPECT_EQ(doc->Fields()[0].Text, "");
    const std::string written = ui::WriteRtf(*doc);
    EXPECT_NE(written.find("a\\u8203?b"), std::string::npos) << written;
    EXPECT_EQ(Load(written)->PlainText(), text);
    ExpectRoundTrip(*doc);
    // A value may hold one too, and keeps it; emptied, the field keeps its place.
    ASSERT_TRUE(doc->ReplaceField("name", QString::fromUtf8("x\u200By")));
    EXPECT_EQ(doc->FindField("Name")->Text, QString::fromUtf8("x\u200By"));
    EXPECT_EQ(Load(ui::WriteRtf(*doc))->FindField("Name")->Text, QString::fromUtf8("x\u200By"));
    ASSERT_TRUE(doc->ReplaceField("Name", ""));
    EXPECT_EQ(doc->PlainText(), text);
    EXPECT_EQ(doc->Fields().size(), 1u);
}

TEST_F(Foreign, ListsShowTheirOwnNumbersPrefixesAndSuffixes)
{
    auto doc = Load(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
        "{\\*\\listtable{\\list\\listtemplateid1"
        "{\\listlevel\\levelnfc0\\levelstartat5{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
        "{\\listlevel\\levelnfc4\\levelstartat3{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}"
        "{\\listlevel\\levelnfc2\\levelstartat4{\\leveltext\\'03(\\'02);}{\\levelnumbers\\'02;}\\fi-360\\li2160}"
        "\\listid1}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat7}\\ls2}}"
        "{\\listtext 5.\\tab}\\pard\\ls1\\ilvl0\\fi-360\\li720 First\\par"
        "{\\listtext 6.\\tab}\\pard\\ls1\\ilvl0\\fi-360\\li720 Second\\par"
        "{\\listtext c)\\tab}\\pard\\ls1\\ilvl1\\fi-360\\li1440 Third\\par"
        "{\\listtext d)\\tab}\\pard\\ls1\\ilvl1\\fi-360\\li1440 Fourth\\par"
        "{\\listtext (iv)\\tab}\\pard\\ls1\\ilvl2\\fi-360\\li2160 Fifth\\par"
        "\\pard Between\\par"
        "{\\listtext 7.\\tab}\\pard\\ls2\\ilvl0\\fi-360\\li720 Restarted\\par"
        // A list no list table describes: its numbers are those shown.
        "{\\listtext 10.\\tab}\\pard\\ls9\\fi-360\\li720 Ten\\par"
        "{\\listtext 11.\\tab}\\pard\\ls9\\fi-360\\li720 Eleven\\par"
        "{\\pntext 3)\\tab}\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart3{\\pntxta )}}\\fi-360\\li720 Old style\\par}");
    const QString shown = "5. First\n6. Second\nc) Third\nd) Fourth\n(iv) Fifth\nBetween\n7. Restarted\n"
                          "10. Ten\n11. Eleven\n3) Old style";
    EXPECT_EQ(PrintedText(ui::PageRenderer(*doc)).toStdString(), shown.toStdString());
    // Saved, the lists keep their first numbers and what stands around them.
    const std::string written = ui::WriteRtf(*doc);
    EXPECT_NE(written.find("\\levelstartat5"), std::string::npos);
    EXPECT_NE(written.find("{\\leveltext\\'03(\\'02);}"), std::string::npos) << written;
    EXPECT_EQ(PrintedText(ui::PageRenderer(*Load(written))).toStdString(), shown.toStdString());
    ExpectRoundTrip(*doc);
}

TEST_F(Foreign, TableRowsWithEdgesAFewTwipsApartLineUpWithinThePaper)
{
    // A landscape page 14570 twips wide between its margins; the table's rows
    // start 108 twips left of the margin, as Word writes them, and their
    // edges differ by a few twips from row to row.
    std::string rtf = "{\\rtf1\\paperw16838\\paperh11906\\landscape\\margl1134\\margr1134";
    const int edges[] = {3500, 7100, 10700, 14462};
    const int offsets[][4] = {{0, 0, 0, 0}, {3, -2, 5, 2}, {-4, 4, -3, -1}, {6, 1, -5, 3}, {-1, -6, 2, -4}};
    int row = 0;
    for (const auto& off : offsets) {
        rtf += "\\trowd\\trgaph108\\trleft-108";
        for (int k = 0; k < 4; ++k)
            rtf += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx" + std::to_string(edges[k] + off[k]);
        for (int k = 0; k < 4; ++k)
            rtf += "\\pard\\intbl R" + std::to_string(row) + "C" + std::to_string(k) + " some words of text\\cell";
        rtf += "\\row";
        ++row;
    }
    auto doc = Load(rtf + "\\pard after\\par}");
    const auto tables = Tables(doc->Body()->rootFrame());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->columns(), 4);
    EXPECT_EQ(tables[0]->rows(), 5);
    // Laid out on the page, the table stands where the file puts it: each
    // cell's text the row's gap right of its edge, the table's right edge at
    // the rows' last.
    std::unique_ptr<QTextDocument> copy(doc->Body()->clone());
    copy->setDocumentMargin(0);
    copy->setPageSize(QSizeF(ui::TwipsToPx(doc->Page().TextWidth()), 1e5));
    QTextTable* laid = Tables(copy->rootFrame()).front();
    const int lefts[] = {-108, 3500, 7100, 10700};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(copy->documentLayout()->blockBoundingRect(laid->cellAt(0, k).firstCursorPosition().block()).left(),
                    ui::TwipsToPx(lefts[k] + 108), ui::TwipsToPx(8)) << "column " << k;
    EXPECT_NEAR(copy->documentLayout()->frameBoundingRect(laid).width(), ui::TwipsToPx(14462), ui::TwipsToPx(8));
    ExpectRoundTrip(*doc);
}

TEST_F(Foreign, ATableInsideACellStaysATable)
{
    auto doc = Load("{\\rtf1\\trowd\\cellx4000\\cellx8000"
                    "\\pard\\intbl\\itap1 Outer one\\par"
                    "\\pard\\intbl\\itap2 Inner A\\nestcell Inner B\\nestcell"
                    "{\\*\\nesttableprops\\trowd\\cellx1500\\cellx3000\\nestrow}{\\nonesttables\\par}"
                    "\\pard\\intbl\\itap2 Inner C\\nestcell Inner D\\nestcell"
                    "{\\*\\nesttableprops\\trowd\\cellx1500\\cellx3000\\nestrow}{\\nonesttables\\par}"
                    "\\pard\\intbl\\itap1 \\cell\\pard\\intbl Outer two\\cell"
                    "\\trowd\\cellx4000\\cellx8000\\row\\pard After\\par}");
    auto check = [](const ui::WPDocument& d) {
        const auto tables = Tables(d.Body()->rootFrame());
        ASSERT_EQ(tables.size(), 1u);
        QTextTable* outer = tables[0];
        ASSERT_EQ(outer->rows(), 1);
        ASSERT_EQ(outer->columns(), 2);
        const QTextTableCell first = outer->cellAt(0, 0);
        EXPECT_EQ(first.firstCursorPosition().block().text(), "Outer one");
        EXPECT_EQ(outer->cellAt(0, 1).firstCursorPosition().block().text(), "Outer two");
        const auto inner = Tables(outer);
        ASSERT_EQ(inner.size(), 1u);
        ASSERT_EQ(inner[0]->rows(), 2);
        ASSERT_EQ(inner[0]->columns(), 2);
        EXPECT_EQ(inner[0]->cellAt(0, 1).firstCursorPosition().block().text(), "Inner B");
        EXPECT_EQ(inner[0]->cellAt(1, 0).firstCursorPosition().block().text(), "Inner C");
        EXPECT_EQ(outer->cellAt(inner[0]->firstPosition()).column(), 0);
    };
    check(*doc);
    const std::string written = ui::WriteRtf(*doc);
    EXPECT_NE(written.find("\\itap2"), std::string::npos);
    EXPECT_NE(written.find("\\nestrow"), std::string::npos);
    check(*Load(written));
    ExpectRoundTrip(*doc);
}

TEST_F(Foreign, NoCellLosesItsText)
{
    struct Case {
        const char* Name;
        std::string Row;
        int Cells;
    };
    std::string wide = "\\trowd";
    for (int k = 1; k <= 70; ++k)
        wide += "\\cellx" + std::to_string(k * 200);
    for (int k = 1; k <= 70; ++k)
        wide += "\\pard\\intbl c" + std::to_string(k) + "\\cell";
    const Case cases[] = {
        {"seventy cells", wide + "\\row", 70},
        {"more cells than edges", "\\trowd\\cellx2000\\cellx4000\\pard\\intbl c1\\cell c2\\cell c3\\cell c4\\cell\\row", 4},
        {"edges past the paper", "\\trowd\\cellx31680\\cellx31680\\cellx40000\\pard\\intbl c1\\cell c2\\cell c3\\cell\\row", 3},
        {"edges going back", "\\trowd\\cellx3000\\cellx1000\\cellx3010\\pard\\intbl c1\\cell c2\\cell c3\\cell\\row", 3},
        {"merged cell with text", "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\pard\\intbl c1\\cell c2\\cell\\row", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto doc = Load("{\\rtf1" + c.Row + "\\pard end\\par}");
        const QString text = doc->PlainText();
        for (int k = 1; k <= c.Cells; ++k)
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bc%1\\b").arg(k)))) << "c" << k;
        ExpectRoundTrip(*doc);
    }
}

TEST_F(Foreign, PageNumbersInFootersAndNotesWithTheirMarks)
{
    auto doc = Load("{\\rtf1{\\footer\\pard\\qc Page \\chpgn\\par}\\pard One\\par"
                    "\\pard\\pagebb Two{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} The note on two.\\par}"
                    " and three{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Another.\\par}.\\par}");
    // Notes stand at the end of the text, each with its mark.
    EXPECT_EQ(doc->PlainText().toStdString(), "One\nTwo1 and three2.\n1 The note on two.\n2 Another.");
    const ui::PageRenderer pages(*doc);
    ASSERT_EQ(pages.PageCount(), 2);
    EXPECT_EQ(pages.FooterText(0), "Page 1");
    EXPECT_EQ(pages.FooterText(1), "Page 2");
    auto back = Load(ui::WriteRtf(*doc));
    EXPECT_EQ(ui::PageRenderer(*back).FooterText(1), "Page 2");
    ExpectRoundTrip(*doc);
}

// The smallest rectangle holding the pixels of `colour`.
QRect Extent(const QImage& image, QColor colour)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST_F(Foreign, PicturesLargerThanTheTextAreaShrinkToFitIt)
{
    // Two pictures: one wider and taller than the page's text, one wider than
    // its table cell.
    const std::string red = doctest::Hex(doctest::ImageBytes("PNG", {30, 45}, Qt::red));
    const std::string blue = doctest::Hex(doctest::ImageBytes("PNG", {40, 10}, Qt::blue));
    auto doc = Load("{\\rtf1\\pard{\\pict\\pngblip\\picw30\\pich45\\picwgoal13000\\pichgoal19500 " + red +
                    "}\\par\\trowd\\trgaph108\\cellx3000\\cellx6000\\pard\\intbl{\\pict\\pngblip\\picw40\\pich10"
                    "\\picwgoal8000\\pichgoal2000 " + blue + "}\\cell\\pard\\intbl x\\cell\\row\\pard\\par}");
    const ui::PageRenderer pages(*doc);
    ASSERT_EQ(pages.PageCount(), 2); // the picture fills a page, the table follows
    // At 72 dots an inch the margins are 72 pixels.
    auto paint = [&](int index) {
        QImage page(595, 842, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        pages.PaintPage(index, p, QRectF(0, 0, 595.3, 841.9));
        return page;
    };
    const QRect picture = Extent(paint(0), Qt::red);
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_GE(picture.left(), 71);
    EXPECT_LE(picture.right(), 524);
    EXPECT_GE(picture.top(), 71);
    EXPECT_LE(picture.bottom(), 771);
    EXPECT_NEAR(double(picture.width()) / picture.height(), 30.0 / 45.0, 0.02);
    EXPECT_GE(picture.width(), 440); // as wide as the text, no narrower
    const QRect cell = Extent(paint(1), Qt::blue);
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_LE(cell.width(), (3000 - 2 * 108) / 20 + 1);
    EXPECT_NEAR(double(cell.width()) / cell.height(), 4.0, 0.2);
    // The document keeps the sizes the file gives.
    ExpectRoundTrip(*doc);
    EXPECT_NE(ui::WriteRtf(*doc).find("\\picwgoal13000\\pichgoal19500"), std::string::npos);
}

TEST_F(Foreign, ALongTableIsLaidOutInPartsThatReadBackAsOne)
{
    std::string rtf = "{\\rtf1";
    for (int r = 1; r <= 250; ++r)
        rtf += "\\trowd\\trgaph108\\cellx3000\\cellx9000\\pard\\intbl Row " + std::to_string(r) +
               "\\cell\\pard\\intbl Duty " + std::to_string(r) + "\\cell\\row";
    auto doc = Load(rtf + "\\pard after\\par}");
    const auto parts = Tables(doc->Body()->rootFrame());
    ASSERT_GE(parts.size(), 2u);
    int rows = 0;
    for (QTextTable* part : parts) {
        rows += part->rows();
        EXPECT_EQ(part->format().columnWidthConstraints(), parts[0]->format().columnWidthConstraints());
    }
    EXPECT_EQ(rows, 250);
    // Printed, the parts are one table: every row once, in order.
    const QString printed = PrintedText(ui::PageRenderer(*doc));
    int at = -1;
    for (int r = 1; r <= 250; ++r) {
        const qsizetype next = printed.indexOf(QStringLiteral("Row %1\n").arg(r));
        ASSERT_GT(next, at) << "row " << r;
        at = int(next);
    }
    // The file holds its rows with nothing between them.
    const std::string written = ui::WriteRtf(*doc);
    EXPECT_EQ(written.find("\\row\n\\pard"), written.rfind("\\row\n\\pard"));
    ExpectRoundTrip(*doc);
    // Header rows repeat on every page of their table: such a table stays whole.
    auto headed = Load("{\\rtf1\\trowd\\trhdr\\cellx3000\\pard\\intbl Head\\cell\\row" + rtf.substr(6) + "}");
    EXPECT_EQ(Tables(headed->Body()->rootFrame()).size(), 1u);
}

TEST_F(Foreign, AWordLongerThanALineBreaksWhereTheLineIsFull)
{
    QString word;
    for (int k = 0; k < 3000; ++k)
        word += QChar('a' + k % 26);
    auto doc = Load("{\\rtf1\\pard " + word.toStdString() + "\\par}");
    const ui::PageRenderer pages(*doc);
    const QStringList lines = pages.PageText(0).split('\n');
    EXPECT_EQ(lines.join(QString()), word);
    // The lines are those Qt's own layout gives the paragraph.
    std::unique_ptr<QTextDocument> reference(doc->Body()->clone());
    reference->setDocumentMargin(0);
    reference->setPageSize(QSizeF(ui::TwipsToPx(doc->Page().TextWidth()), 1e6));
    reference->documentLayout()->documentSize();
    const QTextLayout* layout = reference->begin().layout();
    ASSERT_EQ(layout->lineCount(), lines.size());
    for (int k = 0; k < layout->lineCount(); ++k)
        EXPECT_EQ(layout->lineAt(k).textLength(), lines[k].size()) << "line " << k;
}

TEST_F(Foreign, TextAfterAnEarlyClosingBraceIsRead)
{
    EXPECT_EQ(Load("{\\rtf1\\ansi First\\par}Second {\\b bold}\\par}\r\n")->PlainText(), "First\nSecond bold");
    // Blank lines after the end are nothing.
    EXPECT_EQ(Load("{\\rtf1 Only\\par}\r\n\r\n  \r\n")->Body()->blockCount(), 1);
}

// Texts from other files are taken only when the reader would read them:
// RTF within the reader's bounds, or nothing at all.
TEST_F(Foreign, OnlyATextTheReaderReadsIsADocument)
{
    const std::string deep = "{\\rtf1 " + std::string(300, '{') + "deep" + std::string(300, '}') + "}";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", std::nullopt},
        {"{\\rtf1\\ansi Offer\\par}", std::nullopt},
        // Damaged but readable, as a document from outside often is.
        {"{\\rtf1\\ansi Offer\\par", std::nullopt},
        {"1234", "it is not a document in the RTF format the program keeps its documents in."},
        {" {\\rtf1 Offer}", "it is not a document in the RTF format the program keeps its documents in."},
        {deep, "The document is nested more than 200 levels deep and cannot be read."},
    };
    for (const auto& [text, problem] : cases) {
        EXPECT_EQ(ui::DocumentProblem(text), problem) << text.substr(0, 40);
        // What the check takes, the reader reads.
        if (!problem) {
            ui::WPDocument doc;
            EXPECT_NO_THROW(ui::LoadDocument(doc, text));
        }
    }
}

} // namespace
