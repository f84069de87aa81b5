// The preview and printing windows through the data module: a merged copy
// shown and printed while the stored text stays as it was, the preview's
// zoom and PDF, and a print run cancelled from the printing window.
#include "ShellTestSupport.h"

#include "DM1.h"
#include "DocumentPrinter.h"
#include "PageRenderer.h"
#include "PageView.h"
#include "RtfReader.h"
#include "ShellDocumentOutput.h"
#include "frmDocsPreview.h"
#include "frmPrinting.h"

#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Each test starts the program afresh and drives it through DM, with the fixture's fakes standing
// in for dialogs, messages and paper. Answers and window handlers are queued in Fakes before the
// call that uses them, because a preview runs its handler inside PreviewDocument. Printed sheets
// collect in Pages, and the database is read back directly to compare stored text with what was
// printed. The print-by-name tests also share the PrintCancelled flag in the program's context,
// which a run obeys and does not clear beforehand.
class PreviewPrintTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        // The data module is fetched last because it belongs to the started program. If Start
        // fails, the assertion leaves SetUp with DM still null, and GoogleTest skips the test
        // body.
        FirstRun();
        ASSERT_TRUE(Start());
        DM = App->DMGeneral();
    }

    // Reads the table through a separate probe, not through DM, so the comparison does not depend
    // on the code under test.
    std::string StoredTemplate(const std::string& name)
    {
        return TDatabaseProbe(DatabaseFile())
            .Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsName=:Name", {TSqlParam::Text("Name", name)});
    }

    // A company document of the current business with a merge field and `pages` pages.
    std::string AddLongDocument(const std::string& name, int pages)
    {
        std::string body;
        // The break goes before every page but the first, so 3 pages get two \page words and no
        // blank sheet at the end. The space after \page only ends the control word and does not
        // print.
        for (int page = 1; page <= pages; ++page)
            body += (page > 1 ? "\\page " : "") + std::string("Page ") + std::to_string(page) + " of the handbook.";
        // The field's result starts as the placeholder BUSINESSNAME, so finding the real business
        // name on a sheet proves that the merge ran.
        const std::string text =
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs22 {\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}"
            "{\\fldrslt BUSINESSNAME}} " + body + "\\par}";
        // The number 221 is fixed, so a second document added in the same test would share it.
        TDatabaseProbe(DatabaseFile())
            .Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, 221, "
                  ":Name, :Text)",
                  {TSqlParam::Text("ABN", App->Context().BusinessABN), TSqlParam::Text("Name", name),
                   TSqlParam::Memo("Text", text)});
        return text;
    }

    TDMGeneral* DM = nullptr;
};

TEST_F(PreviewPrintTest, PreviewShowsAMergedCopyWithItsZoomAndPagesAndPrintsIt)
{
    const std::string name = "111 Application Form";
    const std::string stored = StoredTemplate(name);
    Fakes.Modal.Expect<TfrmPP>([this](TfrmPP& pp) {
        EXPECT_EQ(pp.windowTitle(), "Brindlemoor Tessaline - Print Preview");
        // PreviewDocument's second argument decides this: false here hides the button, and true in
        // the PDF test shows it.
        EXPECT_FALSE(pp.butPDF->isVisible());
        EXPECT_TRUE(pp.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(pp.Document.FindField("BUSINESSNAME")->Text, QString::fromUtf8("Harbour Caf\u00e9"));
        EXPECT_EQ(pp.Document.FindField("ABN")->Text, "ABN 51 824 753 556");
        EXPECT_EQ(pp.wpPreview->Zoom(), 100);
        EXPECT_EQ(pp.suiButton2->toolTip(), "Zoom In");
        // Zoom Out stops at 30; Zoom In goes on.
        std::vector<int> zooms;
        // From 100, seven clicks in steps of 10 reach 30; the last two show that further clicks
        // change nothing.
        for (int i = 0; i < 9; ++i) {
            pp.suiButton3->click();
            zooms.push_back(pp.wpPreview->Zoom());
        }
        EXPECT_EQ(zooms, (std::vector<int>{90, 80, 70, 60, 50, 40, 30, 30, 30}));
        pp.suiButton2->click();
        EXPECT_EQ(pp.wpPreview->Zoom(), 40);
        pp.resize(1000, 760);
        pp.wpPreview->SetZoom(80);
        EXPECT_TRUE(SaveScreenshot(pp.grab().toImage(), "document-preview"));
        pp.wpPreview->SetZoom(40);
        // Print: every page, in the document's orientation.
        pp.suiButton6->click();
        // Printing happens with the view at 40 percent, yet the sheets must still match the
        // preview's own page count.
        EXPECT_EQ(Pages.Sheets.size(), static_cast<std::size_t>(pp.wpPreview->PageCount()));
        EXPECT_FALSE(App->Printer()->Landscape());
        pp.suiButton1->click();
    });
    DM->PreviewDocument(stored, false);
    Fakes.VerifyAllUsed();
    // Stops here when nothing was printed, since the next line reads the first sheet.
    ASSERT_FALSE(Pages.Sheets.empty());
    EXPECT_TRUE(Pages.Sheets[0].Text.contains(QString::fromUtf8("Harbour Caf\u00e9"))) << Pages.Sheets[0].Text.toStdString();
    EXPECT_EQ(Pages.JobsEnded, 1);
    EXPECT_EQ(StoredTemplate(name), stored) << "the stored text never changes";
}

TEST_F(PreviewPrintTest, PreviewSavesAPdfAskingBeforeItReplacesAFile)
{
    const std::string pdf = Dir.Path("home/form.pdf");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // preview looks for it.
    std::ofstream(pdf) << "older";
    // Answers are used in order: the first click on butPDF takes this path and No, the second
    // takes the same path and Yes.
    Fakes.FileDialogs.Answer(QString::fromStdString(pdf));
    Fakes.Messages.Answer(ui::mrNo);
    Fakes.FileDialogs.Answer(QString::fromStdString(pdf));
    Fakes.Messages.Answer(ui::mrYes);
    Fakes.Modal.Expect<TfrmPP>([](TfrmPP& pp) {
        EXPECT_TRUE(pp.butPDF->isVisible());
        pp.butPDF->click();
        pp.butPDF->click();
        pp.suiButton1->click();
    });
    DM->PreviewDocument(StoredTemplate("111 Application Form"), true);
    Fakes.VerifyAllUsed();
    ASSERT_EQ(Fakes.FileDialogs.Asked.size(), 2u);
    const ui::TFileDialogRequest& asked = Fakes.FileDialogs.Asked[0].Request;
    EXPECT_EQ(asked.Title, "Save As PDF");
    EXPECT_EQ(asked.Filter, "Adobe Acrobat Files (*.pdf)|*.pdf");
    EXPECT_EQ(asked.InitialDir, App->Context().DocumentsFolder);
    ASSERT_EQ(Fakes.Messages.Shown.size(), 2u);
    EXPECT_EQ(Fakes.Messages.Shown[0],
              (ui::TMessage{"Warning", "The file already exist, replace?", ui::TMessageIcon::Question,
                            ui::TMessageButtons::YesNo}));
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A match at position 0 means the file now starts as a PDF, so "older" was replaced.
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    // The final [^s] keeps /Type /Pages, the page tree's nodes, out of the count.
    const std::regex page(R"(/Type\s*/Page[^s])");
    const auto pages = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
    ui::WPDocument doc;
    ui::LoadDocument(doc, StoredTemplate("111 Application Form"));
    // The expected count comes from the unmerged template, so it relies on the merged values not
    // pushing text onto another page.
    EXPECT_EQ(pages, static_cast<std::size_t>(ui::PageRenderer(doc).PageCount()));
}

TEST_F(PreviewPrintTest, PrintByNameStopsAfterThePageInProgressWhenCancelled)
{
    const std::string stored = AddLongDocument("LA: Handbook", 3);
    App->Printing()->show();
    App->Context().PrintCancelled = false;
    // The user presses Cancel while the first page prints: the click waits
    // among the events until the print loop lets them run.
    Pages.AfterPage = [this](const ui::RecordingPageSink::Sheet&) {
        // The size test queues a single click, after the first sheet. A direct call would run the
        // click inside this callback instead of from the event loop.
        if (Pages.Sheets.size() == 1)
            QMetaObject::invokeMethod(App->Printing()->suiButton1, "click", Qt::QueuedConnection);
    };
    DM->PrintDocumentByName("LA: Handbook");
    ASSERT_EQ(Pages.Sheets.size(), 1u);
    EXPECT_TRUE(Pages.Sheets[0].Text.contains(QString::fromUtf8("Harbour Caf\u00e9")));
    EXPECT_TRUE(App->Context().PrintCancelled);
    EXPECT_FALSE(App->Printing()->isVisible());
    // A cancelled run must still close its job.
    EXPECT_FALSE(Pages.JobOpen);
    EXPECT_EQ(Pages.Titles, std::vector<QString>{"LA: Handbook"});

    // Uncancelled, all three pages.
    App->Context().PrintCancelled = false;
    Pages.AfterPage = nullptr;
    DM->PrintDocumentByName("LA: Handbook");
    // Sheets keeps the one from the cancelled run, so 1 + 3 makes 4.
    EXPECT_EQ(Pages.Sheets.size(), 4u);
    EXPECT_EQ(TDatabaseProbe(DatabaseFile())
                  .Value("SELECT UserDocsText FROM UserDocs WHERE UserDocsName='LA: Handbook'"),
              stored);
}

TEST_F(PreviewPrintTest, PrintByNameAlreadyCancelledPrintsNoPageAndClosesThePrintingWindow)
{
    AddLongDocument("LA: Handbook", 2);
    App->Printing()->show();
    // Set before the call, so the run must notice it ahead of the first page.
    App->Context().PrintCancelled = true;
    DM->PrintDocumentByName("LA: Handbook");
    EXPECT_TRUE(Pages.Sheets.empty());
    EXPECT_FALSE(App->Printing()->isVisible());
    EXPECT_FALSE(Pages.JobOpen);
    EXPECT_EQ(App->Printing()->windowTitle(), "Printing in progress...");
    EXPECT_TRUE(App->Printing()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PreviewPrintTest, PrintByNameOfAnUnknownDocumentSaysSo)
{
    DM->PrintDocumentByName("No such form");
    EXPECT_TRUE(Pages.Sheets.empty());
    // Comparing the whole list also proves that no second message appeared.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"ERROR: \"No such form\" form not found"});
}

} // namespace
