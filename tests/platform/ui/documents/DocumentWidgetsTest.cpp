/*
 * Checks the two widgets that show a document, the paged view and the editor, by driving them in
 * code and measuring what they report and paint. The paged view's tests load RTF, hand the
 * document over and compare page counts, rectangles and pixels of a grabbed image. The editor's
 * tests share a fixture that puts one small document into an editor; they place the caret in a
 * paragraph and act on it. Where saving matters, the document is written as RTF and read into a
 * second one, so that the result is judged from the file's content and not from the editor's
 * state.
 */
#include "DocTestSupport.h"
#include "DocumentPageSource.h"
#include "PageRenderer.h"
#include "PageView.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "WPDocument.h"
#include "WPEditor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextList>

namespace {

// Each \pagebb starts its paragraph on a new page, so three short paragraphs are enough for three
// pages.
const char* kThreePages = "{\\rtf1\\pard First page\\par\\pard\\pagebb Second page\\par\\pard\\pagebb Third page\\par}";

QImage Grab(QWidget& w)
{
    return w.grab().toImage();
}

// Counts the pixels darker than mid-grey, so pale shades and paper do not count. The rectangle is
// cut to the image first, so one reaching past the edge is allowed and an empty one gives 0.
int InkPixels(const QImage& image, QRect r)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

TEST(PageView, ShowsPagesAtTheirRealSizeAndZooms)
{
    doctest::EnsureApp();
    // Declared before the view, which is given its address: locals are destroyed in reverse order,
    // so the document outlives the view.
    ui::WPDocument doc;
    ui::LoadDocument(doc, kThreePages);
    ui::PageView view;
    view.resize(600, 500);
    view.SetDocument(&doc);
    EXPECT_EQ(view.PageCount(), 3);
    // A4 is 11906 twips wide and an inch has 1440, so at 96 dots an inch the page is about 793.7
    // pixels wide, and half that at zoom 50.
    const double a4Width = 11906.0 / 1440.0 * view.logicalDpiX();
    EXPECT_NEAR(view.PageRect(0).width(), a4Width, 1.0);

    view.SetZoom(50);
    EXPECT_EQ(view.Zoom(), 50);
    EXPECT_NEAR(view.PageRect(0).width(), a4Width / 2, 1.0);
    // Zoom is held between 1 and 1000 percent: values outside are brought to the nearer limit, not
    // refused.
    view.SetZoom(0);
    EXPECT_EQ(view.Zoom(), 1);
    view.SetZoom(5000);
    EXPECT_EQ(view.Zoom(), 1000);

    view.FitWidth();
    EXPECT_NEAR(view.PageRect(0).width(), view.viewport()->width() - 32, 6.0);
    view.FitPage();
    EXPECT_LE(view.PageRect(0).height(), view.viewport()->height() - 32 + 6);

    // Stepping through the pages, and the painted page shows its text.
    view.SetZoom(60);
    // Pages are counted from 0, so 2 is the last of the three.
    view.ShowPage(2);
    EXPECT_EQ(view.CurrentPage(), 2);
    view.PreviousPage();
    EXPECT_EQ(view.CurrentPage(), 1);
    view.NextPage();
    view.NextPage(); // no page after the last
    EXPECT_EQ(view.CurrentPage(), 2);
    view.ShowPage(0);
    const QImage shot = Grab(view);
    const QRect page = view.PageRect(0);
    // Three pixels in from the corner lies in the page's margin, where no text can darken it.
    EXPECT_EQ(qGray(shot.pixel(page.left() + 3, page.top() + 3)), 255); // paper
    EXPECT_GT(InkPixels(shot, page), 20);                                  // text

    view.SetDocument(nullptr);
    EXPECT_EQ(view.PageCount(), 0);
    Grab(view); // paints nothing, and does not fail
}

TEST(PageView, ShowsHowFarLayingOutHasComeAndThenThePages)
{
    doctest::EnsureApp();
    std::string rtf = "{\\rtf1";
    // The table must be long enough for several progress reports and more than five pages; a short
    // one would not reach the counts asked for below.
    for (int r = 1; r <= 400; ++r)
        rtf += "\\trowd\\cellx3000\\cellx9000\\pard\\intbl Row " + std::to_string(r) +
               "\\cell\\pard\\intbl Duty\\cell\\row";
    ui::WPDocument doc;
    ui::LoadDocument(doc, rtf + "}");
    ui::PageView view;
    view.resize(600, 500);
    std::vector<int> shown;
    QImage during;
    // Connected before the document is set, because the reports come while SetDocument is still
    // running: the list is examined right after it returns, with no event loop in between.
    QObject::connect(&view, &ui::PageView::LayingOut, [&](int percent) {
        shown.push_back(percent);
        EXPECT_EQ(view.PageCount(), 0); // no pages while they are laid out
        // Only the first report at 50 percent or more takes the picture; later ones find it
        // already there.
        if (percent >= 50 && during.isNull())
            during = view.viewport()->grab().toImage();
    });
    view.SetProgressDelay(std::chrono::milliseconds(0)); // every layout "takes long"
    view.SetDocument(&doc);
    // Stops the test when there are too few reports, since back() on an empty vector is undefined.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 100);
    EXPECT_GT(view.PageCount(), 5);
    // Meanwhile the view showed a bar, not pages; then the pages.
    ASSERT_FALSE(during.isNull());
    // A box of 200 by 60 pixels around the middle of the viewport, where the bar is expected.
    const QRect middle(during.width() / 2 - 100, during.height() / 2 - 30, 200, 60);
    EXPECT_GT(InkPixels(during, middle), 100);
    const QImage after = Grab(view);
    EXPECT_EQ(qGray(after.pixel(view.PageRect(0).left() + 3, view.PageRect(0).top() + 3)), 255);
    // With QUV_SHOTS naming an existing folder, the two pictures are also kept there to look at;
    // without it nothing is written.
    if (!qEnvironmentVariableIsEmpty("QUV_SHOTS")) {
        during.save(qEnvironmentVariable("QUV_SHOTS") + "/pageview-progress.png");
        after.save(qEnvironmentVariable("QUV_SHOTS") + "/pageview-pages.png");
    }
    // A document laid out in a moment shows no progress at all.
    shown.clear();
    view.SetProgressDelay(std::chrono::hours(1));
    EXPECT_TRUE(shown.empty());
    EXPECT_GT(view.PageCount(), 5);
    // Pages of any other source show as they are, whatever the delay.
    const ui::PageRenderer renderer(doc);
    const ui::DocumentPageSource source(renderer);
    view.SetPages(&source);
    view.SetProgressDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(view.Pages(), &source);
    EXPECT_EQ(view.PageCount(), renderer.PageCount());
    const QImage other = Grab(view);
    EXPECT_EQ(qGray(other.pixel(view.PageRect(0).left() + 3, view.PageRect(0).top() + 3)), 255);
    EXPECT_TRUE(shown.empty());
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        doctest::EnsureApp();
        ui::LoadDocument(doc, "{\\rtf1\\pard Dear {\\field{\\*\\fldinst MERGEFIELD EdtDear}{\\fldrslt name}},\\par"
                           "\\pard\\box\\brdrs\\brdrw10\\brsp60 From {\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt ABN}}\\par"
                           "\\pard Item\\par}");
        editor.SetDocument(&doc);
    }
    // Puts the caret at the start of the paragraph containing the given text. The loop does not
    // stop at a match, so the last matching paragraph wins; with no match the caret goes to the
    // start of the document.
    void Caret(const QString& inBlock)
    {
        QTextCursor c(doc.Body());
        for (QTextBlock b = doc.Body()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(inBlock))
                c.setPosition(b.position());
        editor.setTextCursor(c);
    }
    // Members are built in the order they are declared, before SetUp runs, so this one has to stay
    // ahead of the editor: a widget cannot be created without a QApplication. The document
    // likewise comes before the editor that shows it.
    doctest::AppReady ready;
    ui::WPDocument doc;
    ui::WPEditor editor;
};

TEST_F(Editor, MarksMergeFieldsInRedWhileTheMarkersShow)
{
    ASSERT_EQ(editor.extraSelections().size(), 2);
    const QTextEdit::ExtraSelection first = editor.extraSelections().first();
    EXPECT_EQ(first.cursor.selectedText(), "name");
    EXPECT_EQ(first.format.foreground().color(), QColor(Qt::red));
    editor.SetFieldMarkersVisible(false);
    EXPECT_TRUE(editor.extraSelections().isEmpty());
    editor.SetFieldMarkersVisible(true);
    // A merge follows the field to its new length once the edit is over.
    doc.ReplaceField("EdtDear", "Christopher");
    // The marks are looked at only after pending events have run, because they are not promised to
    // be up to date the moment the edit returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.extraSelections().first().cursor.selectedText(), "Christopher");
    // So does a document loaded anew over the marked one (cleared first:
    // the markers' cursors must outlive the clearing).
    ui::LoadDocument(doc, "{\\rtf1\\pard To {\\field{\\*\\fldinst MERGEFIELD EdtName}{\\fldrslt Sam}}\\par}");
    QCoreApplication::processEvents();
    ASSERT_EQ(editor.extraSelections().size(), 1);
    EXPECT_EQ(editor.extraSelections().first().cursor.selectedText(), "Sam");
}

TEST_F(Editor, ShowsParagraphBordersAndBreaksLinesAsOnPaper)
{
    editor.resize(900, 400);
    // The text's margin lies inside the wrap width; the lines fill the page's text width.
    EXPECT_EQ(editor.lineWrapColumnOrWidth() - 2 * int(editor.document()->documentMargin()),
              int(ui::TwipsToPx(doc.Page().TextWidth())) + 2);
    Caret("From");
    const QRect line = editor.cursorRect();
    // The viewport is grabbed, not the whole editor, because cursorRect() gives viewport
    // coordinates.
    const QImage shot = editor.viewport()->grab().toImage();
    // The box's left edge stands between the view's edge and the text.
    EXPECT_GT(InkPixels(shot, QRect(1, line.top(), line.left() - 2, line.height())), line.height() / 2);
    Caret("Dear");
    const QRect plain = editor.cursorRect();
    EXPECT_EQ(InkPixels(shot, QRect(1, plain.center().y() - 2, plain.left() - 2, 4)), 0);
}

TEST_F(Editor, ParagraphOperationsChangeTheDocumentThatIsSaved)
{
    Caret("Item");
    editor.ToggleBullets();
    EXPECT_TRUE(editor.InBullets());
    editor.ToggleNumbering();
    EXPECT_TRUE(editor.InNumbering());
    EXPECT_FALSE(editor.InBullets());
    // Switching numbering off takes the paragraph out of its list altogether, so textList() is
    // null; the next toggle numbers it again for the saved copy.
    editor.ToggleNumbering();
    EXPECT_FALSE(editor.InNumbering());
    EXPECT_EQ(doc.Body()->lastBlock().textList(), nullptr);
    editor.ToggleNumbering();

    editor.SetParagraphBackground(QColor(255, 255, 0));
    EXPECT_EQ(editor.ParagraphBackground(), QColor(255, 255, 0));
    Caret("From");
    editor.SetParagraphBorderColor(QColor(0, 128, 0));
    EXPECT_TRUE(editor.IsModified());

    auto back = doctest::Load(ui::WriteRtf(doc));
    const QTextBlock item = back->Body()->lastBlock();
    ASSERT_NE(item.textList(), nullptr);
    EXPECT_EQ(item.textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(item.blockFormat().background().color(), QColor(255, 255, 0));
    // The paragraph before the last is the boxed "From" one, where the caret stood when the colour
    // was set.
    const ui::ParagraphBorder border = ui::GetParagraphBorder(item.previous().blockFormat(), ui::BorderSide::Left);
    EXPECT_EQ(border.Color, QColor(0, 128, 0));
    // The first paragraph had no box, and colouring another paragraph's border must not give it
    // one.
    EXPECT_EQ(ui::GetParagraphBorder(back->Body()->begin().blockFormat(), ui::BorderSide::Left).LineStyle,
              ui::ParagraphBorder::None);

    editor.ClearUndo();
    EXPECT_FALSE(editor.IsModified());
}

TEST_F(Editor, PicturesAreInsertedFromPngJpegAndBmpFilesOnly)
{
    QTemporaryDir dir;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setDotsPerMeterX(3780); // 96 dots an inch
    image.setDotsPerMeterY(3780);
    ASSERT_TRUE(image.save(dir.filePath("p.png")));
    ASSERT_TRUE(image.save(dir.filePath("b.bmp")));
    QFile other(dir.filePath("x.wmf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\xd7\xcd\xc6\x9a not a picture we read");
    // Closing writes out what QFile still buffers, so the editor finds the content on disk.
    other.close();

    Caret("Item");
    EXPECT_TRUE(editor.InsertPicture(dir.filePath("p.png")));
    EXPECT_TRUE(editor.InsertPicture(dir.filePath("b.bmp")));
    EXPECT_FALSE(editor.InsertPicture(dir.filePath("x.wmf")));
    EXPECT_FALSE(editor.InsertPicture(dir.filePath("missing.png")));

    auto back = doctest::Load(ui::WriteRtf(doc));
    std::vector<QTextImageFormat> images;
    // A block's fragments are runs of one character format, so a picture is found as a fragment
    // with an image format. Exactly two of them also shows that the refused files left nothing
    // behind.
    for (auto it = back->Body()->lastBlock().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            images.push_back(it.fragment().charFormat().toImageFormat());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].stringProperty(ui::TextProp::ImageKind), "png");
    EXPECT_EQ(images[1].stringProperty(ui::TextProp::ImageKind), "png"); // the bitmap, as PNG
    EXPECT_NEAR(images[0].width(), ui::TwipsToPx(30 * 15), 0.01);
    // The picture's name is the key to its pixels among the document's resources; reading one back
    // shows that the bitmap's content came through the change of format.
    const QImage shown = back->Body()->resource(QTextDocument::ImageResource, QUrl(images[1].name())).value<QImage>();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
}

TEST_F(Editor, InvisibleCharacterMarksNeverReachPaper)
{
    auto paint = [&] {
        QImage page(300, 424, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        ui::PageRenderer(doc).PaintPage(0, p, QRectF(0, 0, 300, 424)); // a fresh layout each time
        return page;
    };
    // Painted before the marks are switched on, as the picture the later one must equal pixel for
    // pixel. Editor and renderer work on the same document, so a setting made for the screen could
    // otherwise show up in print.
    const QImage plain = paint();
    editor.SetShowInvisibles(true);
    EXPECT_TRUE(editor.ShowInvisibles());
    EXPECT_TRUE(paint() == plain);
}

} // namespace
