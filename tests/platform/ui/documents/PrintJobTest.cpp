#include "ChildProcess.h"
#include "DocTestSupport.h"
#include "PageRenderer.h"
#include "PrintJob.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Flowing text over ten pages: paragraphs, a table of sixty rows that breaks
// across pages, and a header and footer with page numbers.
std::string TenPages()
{
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}"
                      "{\\header\\pard\\qc\\f1\\fs18 Staff Handbook\\par}"
                      "{\\footer\\pard\\qr\\f1\\fs18 Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} of "
                      "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}\\par}";
    for (int k = 1; k <= 168; ++k) {
        rtf += "\\pard\\sa120\\f0\\fs24 Paragraph " + std::to_string(k) +
               ": employees are expected to read this handbook and to ask their manager about anything "
               "that is unclear. The policies apply from the first day of employment.\\par";
        if (k == 40) {
            for (int r = 1; r <= 60; ++r)
                rtf += "\\trowd\\trgaph108\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                       "\\clbrdrr\\brdrs\\brdrw10\\cellx3000\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                       "\\clbrdrr\\brdrs\\brdrw10\\cellx9000\\pard\\intbl Row " +
                       std::to_string(r) + "\\cell\\pard\\intbl Duty " + std::to_string(r) + "\\cell\\row";
        }
    }
    return rtf + "}";
}

class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        doctest::EnsureApp();
        ASSERT_TRUE(dir.isValid());
        ui::LoadDocument(doc, TenPages());
    }
    QTemporaryDir dir;
    ui::WPDocument doc;
    ui::DocumentPages pages{doc};
};

TEST_F(Printing, TenPagesInTheRendererThePdfAndThePageSink)
{
    const ui::PageRenderer& r = pages.Renderer();
    EXPECT_EQ(r.PageCount(), 10);
    EXPECT_EQ(pages.PageCount(), 10);

    const QString pdf = dir.filePath("ten.pdf");
    ui::ExportPdf(doc, pdf, "Staff Handbook");
    const doctest::PdfFacts facts = doctest::ReadPdf(pdf);
    EXPECT_EQ(facts.Pages, 10);
    ASSERT_FALSE(facts.PageSizes.isEmpty());
    EXPECT_TRUE(facts.PageSizes[0].startsWith("595")) << facts.PageSizes[0].toStdString(); // A4 upright

    ui::RecordingPageSink sink;
    ui::PrintJob job(sink);
    EXPECT_EQ(job.PrintAll(r), 10);
    ASSERT_EQ(sink.Sheets.size(), 10u);
    EXPECT_EQ(sink.JobsEnded, 1);
    EXPECT_FALSE(job.IsOpen());
    // Every line is on exactly one page, in order.
    QString all;
    for (const auto& s : sink.Sheets)
        all += s.Text + "\n";
    EXPECT_TRUE(all.contains("Paragraph 1:"));
    EXPECT_TRUE(all.contains("Duty 60"));
    EXPECT_TRUE(sink.Sheets.back().Text.contains("Paragraph 168:"));
    EXPECT_EQ(all.count("Paragraph 77:"), 1);
    EXPECT_LT(all.indexOf("Row 60"), all.indexOf("Paragraph 41:"));
}

TEST_F(Printing, LayingOutReportsItsProgressOnlyWhenItTakesLong)
{
    std::vector<int> shown;
    const ui::PageRenderer slow(doc, {[&](int percent) { shown.push_back(percent); }, std::chrono::milliseconds(0)});
    EXPECT_EQ(slow.PageCount(), 10);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 100), 1);
    shown.clear();
    const ui::PageRenderer quick(doc, {[&](int percent) { shown.push_back(percent); }, std::chrono::hours(1)});
    EXPECT_EQ(quick.PageCount(), 10);
    EXPECT_TRUE(shown.empty());
}

TEST_F(Printing, PagesTwoToThreeAloneSendExactlyThosePages)
{
    ui::RecordingPageSink sink;
    ui::PrintJob job(sink);
    EXPECT_EQ(job.PrintPages(pages.Renderer(), 1, 2), 2);
    ASSERT_EQ(sink.Sheets.size(), 2u);
    EXPECT_EQ(sink.Sheets[0].Index, 1);
    EXPECT_EQ(sink.Sheets[1].Index, 2);
    EXPECT_EQ(sink.Sheets[0].Text, pages.Renderer().PageText(1));
    EXPECT_NE(sink.Sheets[0].Text, pages.Renderer().PageText(0));
    EXPECT_EQ(sink.Titles.size(), 1u);

    // The same through a real device: a PDF printer gets two sheets.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("two.pdf"));
    ui::PaintDeviceSink device(printer);
    ui::PrintJob printed(device);
    printed.PrintPages(pages.Renderer(), 1, 2);
    EXPECT_EQ(doctest::ReadPdf(dir.filePath("two.pdf")).Pages, 2);

    // A range past the end is cut to the document.
    ui::RecordingPageSink more;
    ui::PrintJob tail(more);
    EXPECT_EQ(tail.PrintPages(pages.Renderer(), 8, 20), 2);
}

TEST_F(Printing, CancelAfterPageOneStopsTheJob)
{
    bool cancelled = false;
    ui::RecordingPageSink sink;
    sink.AfterPage = [&](const ui::RecordingPageSink::Sheet&) { cancelled = true; };
    ui::PrintJob job(sink);
    job.Begin("wizard run");
    EXPECT_EQ(job.PrintAll(pages.Renderer(), [&] { return cancelled; }), 1);
    EXPECT_EQ(sink.Sheets.size(), 1u);
    EXPECT_FALSE(job.IsOpen()); // the whole job ended, not only its inner count
    EXPECT_EQ(sink.JobsEnded, 1);
    // The run's own close and further documents print nothing more.
    job.End();
    EXPECT_EQ(job.PrintAll(pages.Renderer(), [&] { return cancelled; }), 0);
    EXPECT_EQ(sink.JobsEnded, 2);
    EXPECT_EQ(sink.Sheets.size(), 1u);

    // A flag already set prints no page at all.
    ui::RecordingPageSink none;
    ui::PrintJob early(none);
    EXPECT_EQ(early.PrintAll(pages.Renderer(), [] { return true; }), 0);
    EXPECT_TRUE(none.Sheets.empty());
}

TEST_F(Printing, JobsNestAndEndWhenTheCountLeavesOne)
{
    ui::WPDocument second;
    ui::LoadDocument(second, "{\\rtf1 One page\\par}");
    ui::RecordingPageSink sink;
    ui::PrintJob job(sink);
    job.Begin("run");
    job.PrintAll(pages.Renderer());
    EXPECT_TRUE(job.IsOpen());
    EXPECT_EQ(sink.JobsEnded, 0);
    job.PrintPages(ui::PageRenderer(second), 0, 0);
    job.Begin();
    EXPECT_EQ(job.Depth(), 2);
    job.End();
    EXPECT_TRUE(job.IsOpen());
    job.End();
    EXPECT_FALSE(job.IsOpen());
    job.End(); // closing a closed job changes nothing
    EXPECT_EQ(sink.JobsEnded, 1);
    EXPECT_EQ(sink.Titles, std::vector<QString>{"run"});
    ASSERT_EQ(sink.Sheets.size(), 11u);
    EXPECT_EQ(sink.Sheets.back().Text, "One page");
}

TEST_F(Printing, ALandscapeDocumentPrintsLandscape)
{
    ui::WPDocument wide;
    ui::LoadDocument(wide, "{\\rtf1\\paperw16838\\paperh11906\\landscape\\margl720\\margr720 Flowchart\\par}");
    ui::RecordingPageSink sink;
    ui::PrintJob job(sink);
    job.Begin();
    job.PrintAll(pages.Renderer(), {});
    job.PrintAll(ui::PageRenderer(wide));
    job.End();
    ASSERT_EQ(sink.Sheets.size(), 11u);
    EXPECT_EQ(sink.Sheets.front().Orientation, QPageLayout::Portrait);
    EXPECT_EQ(sink.Sheets.back().Orientation, QPageLayout::Landscape);
    EXPECT_GT(sink.Sheets.back().SizePoints.width(), sink.Sheets.back().SizePoints.height());

    // On paper: a printer job of a portrait page then a landscape one.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("mixed.pdf"));
    ui::PaintDeviceSink device(printer);
    ui::PrintJob mixed(device);
    mixed.Begin();
    mixed.PrintPages(pages.Renderer(), 0, 0);
    mixed.PrintAll(ui::PageRenderer(wide));
    mixed.End();
    const doctest::PdfFacts facts = doctest::ReadPdf(dir.filePath("mixed.pdf"), 2);
    ASSERT_EQ(facts.PageSizes.size(), 2);
    EXPECT_TRUE(facts.PageSizes[0].startsWith("595")) << facts.PageSizes[0].toStdString();
    EXPECT_TRUE(facts.PageSizes[1].startsWith("84")) << facts.PageSizes[1].toStdString();

    // A landscape PDF on its own.
    ui::ExportPdf(wide, dir.filePath("wide.pdf"));
    EXPECT_TRUE(doctest::ReadPdf(dir.filePath("wide.pdf")).PageSizes.value(0).startsWith("84"));
}

TEST_F(Printing, APdfThatCannotBeWrittenRaisesAClearError)
{
    try {
        ui::ExportPdf(doc, dir.filePath("no/such/folder/x.pdf"));
        FAIL() << "no error";
    } catch (const ui::EPrintError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write the PDF file"), std::string::npos);
    }
}

// A PDF saved at a name another user linked to his own file open to all
// replaces the link: the PDF is this user's, for him alone, and what the
// link led to is byte for byte as it was. In a folder open to all (sticky),
// a user who may not replace another user's file there is told so in
// words, the file as it was.
TEST_F(Printing, APdfSavedOverAnotherUsersLinkIsThisUsersOwnOrRefusedInWords)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's link and file need the tests to run as the superuser";
    constexpr uid_t Bin = 2;
    const std::string his = dir.filePath("his own.txt").toStdString();
    const auto makeHis = [](const std::string& file, const char* bytes, unsigned mode) {
        std::ofstream(file, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(::lchown(file.c_str(), Bin, Bin), 0);
    };
    makeHis(his, "his own bytes", 0666);
    const std::string linked = dir.filePath("Handbook.pdf").toStdString();
    ASSERT_EQ(::symlink(his.c_str(), linked.c_str()), 0);
    ASSERT_EQ(::lchown(linked.c_str(), Bin, Bin), 0);
    ui::ExportPdf(doc, QString::fromStdString(linked), "Staff Handbook");
    struct stat st {};
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(doctest::ReadPdf(QString::fromStdString(linked)).Pages, 10);

    const std::string open = dir.filePath("open").toStdString();
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    const std::string kept = open + "/Handbook.pdf";
    makeHis(kept, "his PDF", 0644);
    const std::string told = InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("not another user");
        try {
            ui::ExportPdf(doc, QString::fromStdString(kept), "Staff Handbook");
        } catch (const ui::EPrintError& e) {
            return std::string(e.what());
        }
        return std::string("saved");
    });
    EXPECT_EQ(told, "The PDF file " + kept + " was not saved: the file of that name in " + open +
                        " is bin's, and only bin may replace it there: choose another name, or ask bin to remove it.");
    std::ifstream keptBytes(kept, std::ios::binary), hisBytes(his, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptBytes), {}), "his PDF");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(hisBytes), {}), "his own bytes");
    ASSERT_EQ(::stat(his.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, Bin);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// Ink (non-white pixels) inside a rectangle of an image.
bool Ink(const QImage& image, QRect r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    return false;
}

TEST_F(Printing, APageIsPaintedWithinItsMarginsWithHeaderAndFooter)
{
    // At 72 dots an inch: a point a pixel, the margins 72 pixels.
    const ui::PageRenderer& r = pages.Renderer();
    QImage page(595, 842, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        r.PaintPage(1, p, QRectF(0, 0, 595.3, 841.9));
    }
    EXPECT_TRUE(Ink(page, QRect(200, 36, 195, 12)));  // the header, half an inch down
    EXPECT_TRUE(Ink(page, QRect(400, 792, 123, 13))); // the footer, right-aligned
    EXPECT_TRUE(Ink(page, QRect(72, 80, 450, 680)));  // the body
    EXPECT_FALSE(Ink(page, QRect(0, 60, 66, 720)));   // nothing in the left margin
    EXPECT_FALSE(Ink(page, QRect(529, 60, 66, 720))); // nor in the right one
    EXPECT_FALSE(Ink(page, QRect(0, 0, 595, 30)));    // nor above the header
}

} // namespace

namespace {

TEST(PageLayout, ARightTabAtTheMarginKeepsItsTextOnTheLine)
{
    doctest::EnsureApp();
    ui::WPDocument doc;
    // A4 with 1 inch margins: the text is 9026 twips wide.
    ui::LoadDocument(doc, "{\\rtf1\\pard\\tx3000\\tqr\\tx9026 Signed:\\tab ____________\\tab Date: ________\\par}");
    const ui::PageRenderer pages(doc);
    EXPECT_EQ(pages.PageText(0).count('\n'), 0) << pages.PageText(0).toStdString();
    // The document itself keeps the tab where it was set.
    EXPECT_NEAR(doc.Body()->begin().blockFormat().tabPositions().value(1).position, ui::TwipsToPx(9026), 1e-9);
}

} // namespace

namespace {

TEST(PageLayout, EachPageTakesItsHeaderAndFooterWithItsNumber)
{
    doctest::EnsureApp();
    const std::string parts = "{\\header\\pard Every page\\par}{\\headerf\\pard Title page\\par}"
                              "{\\headerl\\pard Left page\\par}"
                              "{\\footer\\pard {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} of "
                              "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}\\par}";
    const std::string body = "\\pard one\\par\\pard\\pagebb two\\par\\pard\\pagebb three\\par}";
    struct Case {
        const char* Name;
        const char* Settings;
        QStringList Headers;
    };
    const Case cases[] = {
        {"one header", "", {"Every page", "Every page", "Every page"}},
        {"title page", "\\titlepg", {"Title page", "Every page", "Every page"}},
        {"facing pages", "\\facingp", {"Every page", "Left page", "Every page"}},
        {"both", "\\titlepg\\facingp", {"Title page", "Left page", "Every page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::WPDocument doc;
        ui::LoadDocument(doc, "{\\rtf1" + std::string(c.Settings) + parts + body);
        ui::RecordingPageSink sink;
        ui::PrintJob job(sink);
        ASSERT_EQ(job.PrintAll(ui::PageRenderer(doc)), 3);
        QStringList headers, footers;
        for (const auto& sheet : sink.Sheets) {
            headers << sheet.Header;
            footers << sheet.Footer;
        }
        EXPECT_EQ(headers, c.Headers);
        // A title page has no footer of its own here: it prints none.
        EXPECT_EQ(footers.mid(1), (QStringList{"2 of 3", "3 of 3"}));
        EXPECT_EQ(footers[0], QString(doc.Page().TitlePage ? "" : "1 of 3"));
    }
}

TEST(PageLayout, TableRowsRunOverPagesLineByLine)
{
    doctest::EnsureApp();
    // Rows of five lines each, enough of them to run over three pages. A row
    // that a page break cuts goes on at the top of the next page, as word
    // processors let rows do unless told otherwise.
    std::string rtf = "{\\rtf1";
    for (int r = 1; r <= 40; ++r) {
        rtf += "\\trowd\\cellx4000\\cellx8000\\pard\\intbl";
        for (int line = 1; line <= 5; ++line)
            rtf += " r" + std::to_string(r) + "l" + std::to_string(line) + (line < 5 ? "\\line" : "");
        rtf += "\\cell\\pard\\intbl x\\cell\\row";
    }
    ui::WPDocument doc;
    ui::LoadDocument(doc, rtf + "}");
    const ui::PageRenderer r(doc);
    ASSERT_GE(r.PageCount(), 3);
    // Every line is on exactly one page, the pages in order.
    QStringList words;
    for (int page = 0; page < r.PageCount(); ++page) {
        const QString text = r.PageText(page);
        EXPECT_TRUE(text.contains(QRegularExpression("r\\d+l\\d"))) << "page " << page + 1 << " holds no row";
        words += text.split(QRegularExpression("[\\s\\x{2028}]+"), Qt::SkipEmptyParts);
    }
    words.removeAll("x");
    QStringList expected;
    for (int row = 1; row <= 40; ++row)
        for (int line = 1; line <= 5; ++line)
            expected << QStringLiteral("r%1l%2").arg(row).arg(line);
    EXPECT_EQ(words, expected);
}

} // namespace
