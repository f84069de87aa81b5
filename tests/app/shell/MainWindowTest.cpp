// The main window on a started program: the categories and their trees, the
// buttons at each tree level, a merged preview, print and PDF whose stored
// text stays as it was, deleting a company document, a document that cannot
// be read, and the overview and Assistance Centre pages.
#include "ShellTestSupport.h"
#include "UiTestSupport.h"

#include "DM1.h"
#include "DocumentPrinter.h"
#include "PageRenderer.h"
#include "PageView.h"
#include "RtfReader.h"
#include "WPEditor.h"
#include "frmDocsPreview.h"
#include "frmImportDoc.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmSimpleEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

namespace {

// A name that would end the statement it was pasted into.
const std::string HostileName = "AF: O'Brien's form'; DROP TABLE Staff; --";

// Runs the program's main window for the tests below. A test usually writes documents into the
// database beside the program, triggers a category action so that the tree is built again from it,
// selects a node by level and text, and then acts on the window. Dialogs, questions and file
// choosers open inside the click that causes them, so their answers are queued on Fakes
// beforehand. Googletest makes a new fixture object for each test, so Main and ABN never carry
// over from one test to the next.
class MainWindowTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        // A fatal failure here ends SetUp and googletest skips the test body, so no test runs with
        // Main still null.
        ASSERT_TRUE(Start());
        Main = App->Main();
        ABN = App->Context().BusinessABN;
    }

    // A company document of a business, written beside the running program.
    void AddCompanyDocument(const std::string& abn, int number, const std::string& name, const std::string& text)
    {
        // The values are bound as parameters, so a name such as HostileName, with its quotes and
        // semicolon, is stored letter for letter. The number is that of the template the document
        // will hang below: 111 puts it under "111 Application Form". The running window is not
        // told of the new row, so a test triggers a category action before it selects the
        // document.
        TDatabaseProbe(DatabaseFile())
            .Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                  ":Number, :Name, :Text)",
                  {TSqlParam::Text("ABN", abn), TSqlParam::Integer("Number", number), TSqlParam::Text("Name", name),
                   TSqlParam::Memo("Text", text)});
    }

    // A document with the business name's field and `pages` pages.
    static std::string PagedText(int pages)
    {
        // The break goes before each page but the first, so three pages hold two \page words and
        // no empty page at either end. The field's stored result is its own name, BUSINESSNAME, so
        // a merged copy can be told from the stored text by that field alone.
        std::string body;
        for (int page = 1; page <= pages; ++page)
            body += (page > 1 ? "\\page " : "") + std::string("Page ") + std::to_string(page) + " of the form.";
        return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs22 {\\field{\\*\\fldinst MERGEFIELD "
               "BUSINESSNAME}{\\fldrslt BUSINESSNAME}} " +
               body + "\\par}";
    }

    // Looks the row up by name and ABN together, because the same name may be stored for two
    // businesses, as the delete test does. It reads the database and not the window, which lets a
    // test tell what is stored from what is shown.
    std::string StoredCompanyDocument(const std::string& abn, const std::string& name)
    {
        return TDatabaseProbe(DatabaseFile())
            .Value("SELECT UserDocsText FROM UserDocs WHERE UserDocsName=:Name AND UserDocsABN=:ABN",
                   {TSqlParam::Text("Name", name), TSqlParam::Text("ABN", abn)});
    }

    // Levels count from the root: 0 is the category, 1 a subcategory, 2 a template and 3 a company
    // document. The outline indents by two spaces a level, so "      AF: Ours" with six spaces is
    // at level 3. The assertions return from this helper only; the calling test goes on after a
    // failure here.
    void Select(int level, const std::string& text)
    {
        ASSERT_TRUE(Main->SelectNode(level, QString::fromLatin1(text.c_str()))) << text;
        ASSERT_EQ(Main->SelectedLevel(), level);
    }

    // The enabled state of four buttons as one value, so that one comparison covers them all. The
    // order in the braces is Print, Preview, PDF, Delete: {true, true, false, true} is a document
    // that can be printed, previewed and deleted but not saved as PDF. Googletest finds PrintTo
    // through the type and uses it in failure messages.
    struct TButtons {
        bool Print, Preview, PDF, Delete;
        bool operator==(const TButtons&) const = default;
        // As the user sees the buttons: "Print on, Preview on, Save PDF off, Delete off".
        friend void PrintTo(const TButtons& b, std::ostream* os)
        {
            const auto state = [](bool on) { return on ? " on" : " off"; };
            *os << "Print" << state(b.Print) << ", Preview" << state(b.Preview) << ", Save PDF" << state(b.PDF)
                << ", Delete" << state(b.Delete);
        }
    };
    // Reads whether the buttons are enabled, not whether they are visible. The Edit button is not
    // part of the value; tests that care about it ask butEdit directly.
    TButtons Buttons() const
    {
        return {Main->butPrint->isEnabled(), Main->butPreview->isEnabled(), Main->butPDF->isEnabled(),
                Main->butDelete->isEnabled()};
    }

    // Taken from App and not owned here. After a second Start() it must be fetched again, as the
    // tree width test does.
    TMain* Main = nullptr;
    std::string ABN;
};

// At the start the tree is already that of category 2, yet no action of the category group is
// checked. That differs from a switch through a category action, which leaves its action checked.
TEST_F(MainWindowTest, StartsOnTheRecruitingTreeWithTheOverviewAndNoBarItemSelected)
{
    EXPECT_EQ(Main->TreeTag(), 2);
    EXPECT_EQ(Main->TreeModel->Outline().value(0), "Recruiting Staff");
    EXPECT_EQ(Main->SelectedLevel(), 0);
    EXPECT_TRUE(Main->treeDocs->isExpanded(Main->treeDocs->model()->index(0, 0)));
    EXPECT_EQ(Main->grpCategories->checkedAction(), nullptr);
    EXPECT_EQ(Main->ob->currentIndex(), 0);
    EXPECT_EQ(Main->pagMain->currentIndex(), 0);
    EXPECT_FALSE(Main->HelpDocument().PlainText().isEmpty()) << "the Recruiting Staff overview";
    EXPECT_EQ(Main->lblStatus->text(), "");
    EXPECT_EQ(Main->lblTitle->text(), " Recruiting Staff");
    // The doubled ampersand is how Qt writes a literal "&" in a tab's text, since a single one
    // would mark a shortcut letter; tabText() returns it still doubled.
    EXPECT_EQ(Main->pagMain->tabText(1), "Help Overview && Flow Chart");
    // The parentheses round the braces are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside. The same holds for the QStringList and vector lists
    // below.
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false}));
    // The bar: three pages, their items bound to the actions of the same caption.
    ASSERT_EQ(Main->ob->count(), 3);
    const std::vector<QString> pages{"Tessaline", "Quick Links", "Assistance Centre"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Main->ob->itemText(i), pages[static_cast<std::size_t>(i)]);
    // The comparison covers the order as well as the captions, in the order findChildren returns
    // the buttons. Index 2 below is therefore the "Recruiting Staff" button.
    QStringList first;
    for (QToolButton* button : Main->ob->widget(0)->findChildren<QToolButton*>())
        first << button->text();
    EXPECT_EQ(first, (QStringList{"Wizards", "Advice", "Recruiting Staff", "Starting Staff", "Staff Information",
                                  "Staff Performance", "Motivational Tools", "Business Reports", "My Flowcharts"}));
    EXPECT_EQ(Main->ob->widget(0)->findChildren<QToolButton*>().value(2)->toolTipDuration(), 3000);
    // Quick Links is the second page of the bar, so its index is 1.
    Main->actGotoQL->trigger();
    EXPECT_EQ(Main->ob->currentIndex(), 1);
}

TEST_F(MainWindowTest, EachCategoryShowsItsTreeTitleAndButtons)
{
    // One row for each category. Number is expected from both TreeTag() and WizardTag(). Wizard
    // and SFM say whether butWizard and butDBStaff are shown while the category's root is
    // selected; a null Screenshot means that no picture is taken.
    struct TCase {
        QAction* Action;
        int Number;
        const char* Root;
        bool Wizard, SFM;
        const char* Screenshot;
    };
    const std::vector<TCase> cases{
        {Main->actRecruitingStaff, 2, "Recruiting Staff", true, false, "main-recruiting"},
        {Main->actStartingStaff, 3, "Starting Staff", true, false, nullptr},
        {Main->actStaffInformation, 4, "Staff Information", true, true, "main-information"},
        {Main->actStaffPerformance, 5, "Staff Performance", false, false, nullptr},
        {Main->actMotivationalTools, 6, "Motivational Tools", false, false, nullptr},
        {Main->actBusinessReports, 7, "Business Reports", false, false, nullptr},
        {Main->actMyFlowcharts, 8, "My Flowcharts", false, false, "main-flowcharts"}};
    Main->resize(1180, 720);
    for (const TCase& c : cases) {
        c.Action->trigger();
        // The recorded messages add up over the loop, so an empty list here means that neither
        // this category nor an earlier one reported anything.
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{}) << c.Root;
        EXPECT_EQ(Main->TreeTag(), c.Number);
        EXPECT_EQ(Main->WizardTag(), c.Number);
        EXPECT_EQ(Main->TreeModel->Outline().value(0), c.Root);
        EXPECT_GT(Main->TreeModel->Outline().size(), 2) << c.Root;
        EXPECT_EQ(Main->lblTitle->text(), QStringLiteral(" ") + c.Root);
        EXPECT_EQ(Main->lblTitle->palette().color(QPalette::WindowText), QColor(255, 128, 0));
        // isVisibleTo(Main) leaves out whether the window itself is on screen and answers for the
        // button within it. Staff Performance expects false here because its root is selected;
        // some nodes below it do show the button.
        EXPECT_EQ(Main->butWizard->isVisibleTo(Main), c.Wizard) << c.Root;
        EXPECT_EQ(Main->butDBStaff->isVisibleTo(Main), c.SFM) << c.Root;
        EXPECT_FALSE(Main->butATO->isVisibleTo(Main));
        EXPECT_TRUE(Main->pagMain->isVisible());
        EXPECT_EQ(Main->pagMain->currentIndex(), 0);
        EXPECT_TRUE(c.Action->isChecked());
        EXPECT_FALSE(Main->HelpDocument().PlainText().isEmpty()) << c.Root;
        if (c.Screenshot) {
            // Takes the first template of the first subcategory from the model, so the picture
            // shows a document without the table having to name one for each category. Root() is
            // the level 0 node, hence two steps down for level 2.
            Select(2, Main->TreeModel->Root()->Children[0]->Children[0]->Text.toStdString());
            EXPECT_TRUE(SaveScreenshot(Main->grab().toImage(), c.Screenshot));
        }
    }
    // The Help menu's overview item: the category, then its overview page.
    Main->mnuOverview->actions().value(1)->trigger();
    EXPECT_EQ(Main->TreeTag(), 3);
    EXPECT_EQ(Main->pagMain->currentIndex(), 1);
}

// The document view reads at 85 per cent, its lines breaking within the
// view so that no line runs out of sight.
TEST_F(MainWindowTest, DocumentViewShowsTemplatesAt85PerCent)
{
    // The widest paragraph's right edge as shown, tables left out.
    const auto widest = [this] {
        // Takes the right edges from the document's layout, which knows nothing of the zoom.
        // Blocks inside a table are passed over, so a wide table does not count.
        QTextDocument* text = Main->wpMain->document();
        double right = 0;
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
            if (!QTextCursor(block).currentTable())
                right = std::max(right, text->documentLayout()->blockBoundingRect(block).right());
        // Multiplying by the zoom turns layout units into pixels of the view: an edge at 1000 is
        // shown at 850 with a zoom of 0.85. Only then can it be compared with the viewport's
        // width.
        return right * Main->wpMain->Zoom();
    };
    Main->actRecruitingStaff->trigger();
    // The second width is the narrower one, so lines that fitted at 1180 have to break anew at
    // 800.
    for (const int width : {1180, 800}) {
        Main->resize(width, 720);
        Select(2, "111 Application Form");
        // An empty document would meet the width check without showing anything, so the text is
        // checked first.
        ASSERT_FALSE(Main->MainDocument().PlainText().isEmpty());
        EXPECT_DOUBLE_EQ(Main->wpMain->Zoom(), 0.85);
        EXPECT_LE(widest(), Main->wpMain->viewport()->width()) << width;
        Select(2, "112 Internal Vacancy Notice");
        EXPECT_DOUBLE_EQ(Main->wpMain->Zoom(), 0.85);
        EXPECT_LE(widest(), Main->wpMain->viewport()->width()) << width;
    }
}

TEST_F(MainWindowTest, ButtonsFollowTheSelectedLevel)
{
    // The numbers decide where the rows hang: two under template 111, one under 251 and one under
    // 224. The row with ABN "0" belongs to the sample business and must stay out of this
    // business's tree.
    AddCompanyDocument(ABN, 111, "AF: Ours", PagedText(1));
    AddCompanyDocument("0", 111, "AF: Sample", PagedText(1));
    AddCompanyDocument(ABN, 251, "SR: Offer", PagedText(1));
    AddCompanyDocument(ABN, 224, "WF: Warning", PagedText(1));
    Main->actRecruitingStaff->trigger();
    // The first five lines show the company document directly below its template and before the
    // next one. A listed sample document would push "112 Internal Vacancy Notice" out of the five.
    EXPECT_EQ(Main->TreeModel->Outline().mid(0, 5),
              (QStringList{"Recruiting Staff", "  Recruitment Forms", "    111 Application Form", "      AF: Ours",
                           "    112 Internal Vacancy Notice"}))
        << "the sample business's document is not listed";

    Select(2, "111 Application Form");
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, false}));
    EXPECT_FALSE(Main->MainDocument().PlainText().isEmpty());
    Select(3, "AF: Ours");
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, true}));
    EXPECT_TRUE(Main->MainDocument().PlainText().contains("Page 1 of the form."));
    // A subcategory has no document of its own, so the view must be emptied and not keep the text
    // of the document selected before.
    Select(1, "Recruitment Forms");
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false}));
    EXPECT_TRUE(Main->MainDocument().PlainText().isEmpty());
    Select(0, "Recruiting Staff");
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false}));
    // A category's root reached from a company document, however it is
    // reached, leaves no button that cannot act.
    const std::vector<std::pair<const char*, std::function<void()>>> toRoot{
        {"Home key", [&] { QTest::keyClick(Main->treeDocs, Qt::Key_Home); }},
        {"click", [&] {
             // visualRect() is in the viewport's coordinates, so the click goes to viewport() and
             // not to the tree view itself.
             const QRect root = Main->treeDocs->visualRect(Main->treeDocs->model()->index(0, 0));
             QTest::mouseClick(Main->treeDocs->viewport(), Qt::LeftButton, {}, root.center());
         }},
        {"another category", [&] { Main->actStartingStaff->trigger(); }},
    };
    // Each way starts again from the company document with Delete enabled. Without that, the
    // buttons could be off from the pass before and the check would prove nothing.
    for (const auto& [way, go] : toRoot) {
        SCOPED_TRACE(way);
        // Triggering the category again is needed because a pass may end in another category's
        // tree, where "AF: Ours" cannot be found.
        Main->actRecruitingStaff->trigger();
        Select(3, "AF: Ours");
        ASSERT_TRUE(Main->butDelete->isEnabled());
        // The Home key is meant for the tree, so the tree takes the focus before the way is tried.
        Main->treeDocs->setFocus();
        go();
        EXPECT_EQ(Main->SelectedLevel(), 0);
        EXPECT_EQ(Buttons(), (TButtons{false, false, false, false}));
        EXPECT_FALSE(Main->butEdit->isEnabled());
    }

    Main->actStartingStaff->trigger();
    Select(2, "121 Letter of Offer - Wages");
    EXPECT_EQ(Buttons(), (TButtons{true, true, false, false})) << "a template without PDF";

    // Performance: the Wizard button for the salary review only.
    Main->actStaffPerformance->trigger();
    EXPECT_FALSE(Main->butWizard->isVisibleTo(Main));
    // The button depends on the node and not on the category alone. It shows for the salary
    // review's subcategory, for its template 251 and for the company document stored under 251;
    // the same levels elsewhere in the category do not show it.
    const std::vector<std::tuple<int, std::string, bool>> wizard{
        {1, "Salary Review Process", true}, {1, "Performance Reviews", false}, {2, "251 Salary Review Offer", true},
        {2, "224 Written Warning", false},  {3, "SR: Offer", true},             {3, "WF: Warning", false}};
    for (const auto& [level, text, shown] : wizard) {
        Select(level, text);
        EXPECT_EQ(Main->butWizard->isVisibleTo(Main), shown) << text;
    }
    // A company document takes its PDF permission from its template: 224 allows none, so Save PDF
    // is off while Delete is on. "AF: Ours" under 111 had all four on.
    Select(3, "WF: Warning");
    EXPECT_EQ(Buttons(), (TButtons{true, true, false, true})) << "its template has no PDF";
}

TEST_F(MainWindowTest, PreviewShowsAMergedCopyAndTheStoredTextStays)
{
    AddCompanyDocument(ABN, 111, HostileName, PagedText(2));
    // Read before the preview so that the comparison afterwards would show any write to the row,
    // the merged field included.
    const std::string stored = StoredCompanyDocument(ABN, HostileName);
    Main->actRecruitingStaff->trigger();
    Select(3, HostileName);
    // The handler is queued before the click because the preview runs as a modal dialog inside it.
    // It checks the dialog and then closes it through its own button, which lets click() return.
    Fakes.Modal.Expect<TfrmPP>([](TfrmPP& pp) {
        EXPECT_TRUE(pp.butPDF->isVisible());
        EXPECT_EQ(pp.Document.FindField("BUSINESSNAME")->Text, QString::fromUtf8("Harbour Caf\u00e9"));
        pp.suiButton1->click();
    });
    Main->butPreview->click();
    // The checks inside the handler run only if the dialog opens. This call fails the test if the
    // preview never came up and the handler was left unused.
    Fakes.VerifyAllUsed();
    // The view shows the merged text too; the stored text stays.
    EXPECT_EQ(Main->MainDocument().FindField("BUSINESSNAME")->Text, QString::fromUtf8("Harbour Caf\u00e9"));
    EXPECT_EQ(StoredCompanyDocument(ABN, HostileName), stored);

    Main->actStartingStaff->trigger();
    Select(2, "122 Letter of Offer - Salary");
    Fakes.Modal.Expect<TfrmPP>([](TfrmPP& pp) {
        EXPECT_FALSE(pp.butPDF->isVisible()) << "the template allows no PDF";
        pp.suiButton1->click();
    });
    Main->butPreview->click();
    Fakes.VerifyAllUsed();
}

// A company document imported from another business's export holds that
// business's name and ABN in its fields: clicked in the tree, the view
// shows this business's, as its print and PDF do.
TEST_F(MainWindowTest, TheViewShowsAnImportedDocumentForThisBusinessAsItsPdfDoes)
{
    // Both fields already hold results, here of another business, so showing the stored results
    // unchanged would be noticed. The second result includes the word "ABN", which is why the
    // expected text has "ABN " before this business's number.
    const std::string imported = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs22 Offer from "
                                 "{\\field{\\*\\fldinst MERGEFIELD BUSINESSNAME}{\\fldrslt Exporter Pty Ltd}}, "
                                 "{\\field{\\*\\fldinst MERGEFIELD ABN}{\\fldrslt ABN 11 111 111 111}}.\\par}";
    AddCompanyDocument(ABN, 111, "AF: Imported form", imported);
    const std::string stored = StoredCompanyDocument(ABN, "AF: Imported form");
    Main->actRecruitingStaff->trigger();
    ASSERT_TRUE(ShowActive(*Main));
    // The search starts at the root and goes down through its children, stopping at the first hit.
    // An exact match keeps it from accepting a longer name that merely contains this one.
    const QModelIndexList found = Main->treeDocs->model()->match(
        Main->treeDocs->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("AF: Imported form"), 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    // A row under a collapsed parent has no rectangle to click, so the template, the subcategory
    // and the root are expanded first. Scrolling then brings the row into the viewport.
    for (QModelIndex parent = found[0].parent(); parent.isValid(); parent = parent.parent())
        Main->treeDocs->expand(parent);
    Main->treeDocs->scrollTo(found[0]);
    QTest::mouseClick(Main->treeDocs->viewport(), Qt::LeftButton, {},
                      Main->treeDocs->visualRect(found[0]).center());
    ASSERT_EQ(Main->SelectedLevel(), 3);
    const QString business = QString::fromUtf8("Harbour Caf\u00e9");
    // simplified() turns line breaks and runs of spaces into single spaces, so the view and the
    // PDF can be compared although they may break their lines differently.
    const QString shown = Main->wpMain->document()->toPlainText().simplified();
    EXPECT_EQ(shown, "Offer from " + business + ", ABN " + QString::fromStdString(ABN) + ".");
    EXPECT_TRUE(SaveScreenshot(Main->grab().toImage(), "main-imported-document"));

    const QString pdf = QString::fromStdString(Dir.Path("home/imported.pdf"));
    Fakes.FileDialogs.Answer(pdf);
    QTest::mouseClick(Main->butPDF, Qt::LeftButton);
    EXPECT_EQ(PdfText(pdf).simplified(), shown);
    EXPECT_EQ(StoredCompanyDocument(ABN, "AF: Imported form"), stored);
}

TEST_F(MainWindowTest, PrintStopsAfterThePageInProgressWhenCancelled)
{
    AddCompanyDocument(ABN, 111, HostileName, PagedText(3));
    Main->actRecruitingStaff->trigger();
    Select(3, HostileName);
    // Called after each printed page; on the first it posts a click on the printing window's
    // button. The queued connection delivers it when events are next processed and not inside the
    // callback, so page one is complete before the cancel takes effect.
    Pages.AfterPage = [this](const ui::RecordingPageSink::Sheet&) {
        if (Pages.Sheets.size() == 1)
            QMetaObject::invokeMethod(App->Printing()->suiButton1, "click", Qt::QueuedConnection);
    };
    Main->butPrint->click();
    // The document has three pages, so a single sheet shows that the cancel arrived before the
    // second. The closed job and the hidden window below show that the cancelled job was also
    // brought to its end.
    ASSERT_EQ(Pages.Sheets.size(), 1u);
    EXPECT_TRUE(Pages.Sheets[0].Text.contains(QString::fromUtf8("Harbour Caf\u00e9")));
    EXPECT_FALSE(Pages.JobOpen);
    EXPECT_FALSE(App->Printing()->isVisible());
    EXPECT_EQ(Pages.Titles, std::vector<QString>{QString::fromLatin1(HostileName.c_str())});

    // Printed again, uncancelled: every page.
    Pages.AfterPage = nullptr;
    Main->butPrint->click();
    // The sink keeps the cancelled job's sheet: one from before and three from this job make four.
    EXPECT_EQ(Pages.Sheets.size(), 4u);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(StoredCompanyDocument(ABN, HostileName), PagedText(3));
    EXPECT_FALSE(App->Printer()->Landscape());

    // A landscape document turns the printer first.
    AddCompanyDocument(ABN, 112, "IV: Wide", "{\\rtf1\\ansi\\paperw16838\\paperh11906\\landscape Wide notice\\par}");
    // The category is triggered again so that the row just added appears in the tree.
    Main->actRecruitingStaff->trigger();
    Select(3, "IV: Wide");
    Main->butPrint->click();
    EXPECT_TRUE(App->Printer()->Landscape());
    // The last sheet is the landscape one; the earlier sheets of the list belong to the portrait
    // document.
    EXPECT_EQ(Pages.Sheets.back().Orientation, QPageLayout::Landscape);
}

TEST_F(MainWindowTest, SavePdfProposesTheNameWithoutColonsAndWritesEveryPage)
{
    AddCompanyDocument(ABN, 111, HostileName, PagedText(3));
    Main->actRecruitingStaff->trigger();
    Select(3, HostileName);
    const std::string pdf = Dir.Path("home/form.pdf");
    // Two answers in the order the clicks will use them: the first cancels the file dialog, the
    // second gives the path. The file must be missing after the first click.
    Fakes.FileDialogs.Answer(std::nullopt);
    Fakes.FileDialogs.Answer(QString::fromStdString(pdf));
    Main->butPDF->click();
    EXPECT_FALSE(std::ifstream(pdf).good()) << "cancelled: nothing written";
    Main->butPDF->click();
    Fakes.VerifyAllUsed();
    const ui::TFileDialogRequest& asked = Fakes.FileDialogs.Asked.at(0).Request;
    EXPECT_EQ(asked.Title, "Save Form as PDF");
    EXPECT_EQ(asked.Filter, "PDF files (*.pdf)|*.pdf");
    EXPECT_EQ(asked.DefaultExt, "pdf");
    EXPECT_TRUE(asked.OverwritePrompt);
    EXPECT_EQ(asked.InitialDir, App->Context().DocumentsFolder);
    // Only the colon goes: "AF: O'Brien's" becomes "AF O'Brien's" with its space kept, while
    // quotes, semicolon and dashes stay.
    EXPECT_EQ(asked.FileName, "AF O'Brien's form'; DROP TABLE Staff; --");

    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    // Counts the page objects in the file's bytes. The class [^s] leaves out /Type /Pages, the
    // node that lists the pages, which would otherwise be counted too.
    const std::regex page(R"(/Type\s*/Page[^s])");
    EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()), 3);
}

TEST_F(MainWindowTest, DeleteAsksByNameAndTouchesThisBusinessesDocumentOnly)
{
    // The row and the count taken after it watch the Staff table, which the document's name would
    // drop if it were pasted into a statement.
    TDatabaseProbe(DatabaseFile()).Exec("INSERT INTO Staff (StaffABN, StaffSurname) VALUES ('0', 'Kept')");
    const std::size_t staff = TDatabaseProbe(DatabaseFile()).Count("Staff");
    AddCompanyDocument(ABN, 111, HostileName, PagedText(1));
    // The same name and number under ABN "0", so a delete that went by the name alone would take
    // this row too.
    AddCompanyDocument("0", 111, HostileName, PagedText(1));
    Main->actRecruitingStaff->trigger();

    // A template cannot be deleted.
    Select(2, "111 Application Form");
    // The button is off for a template and click() does nothing on a disabled button. Enabling it
    // by hand lets the click reach the refusal in the delete code itself.
    Main->butDelete->setEnabled(true);
    Main->butDelete->click();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The master documents cannot be deleted"});

    Select(3, HostileName);
    // A stray Enter on the question, on the program's own box, keeps the document.
    AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    // The answers are used in order: the Enter key for the first click, Yes for the second. In
    // between, the node must still be in the tree.
    Fakes.Messages.Answer(ui::mrYes);
    Main->butDelete->click();
    EXPECT_TRUE(Main->TreeModel->Outline().contains(QString::fromLatin1(("      " + HostileName).c_str())));
    Main->butDelete->click();
    Fakes.VerifyAllUsed();
    // Message 0 is the refusal for the template, so the first question about this document is at
    // index 1.
    EXPECT_EQ(Fakes.Messages.Shown.at(1).Text,
              QString::fromLatin1(("Are you sure you want to delete \"" + HostileName + "\"?").c_str()));
    EXPECT_EQ(Fakes.Messages.Shown.at(1).Caption, "Please Confirm");
    EXPECT_FALSE(Main->TreeModel->Outline().contains(QString::fromLatin1(("      " + HostileName).c_str())));

    TDatabaseProbe probe(DatabaseFile());
    // Exactly one row of that name is left, the one of business "0".
    EXPECT_EQ(probe.Rows("SELECT UserDocsABN FROM UserDocs WHERE UserDocsName=:Name",
                         {TSqlParam::Text("Name", HostileName)}),
              std::vector<std::string>{"0"});
    EXPECT_EQ(probe.Count("Staff"), staff);
    // The tree built again agrees.
    Main->actRecruitingStaff->trigger();
    EXPECT_FALSE(Main->SelectNode(3, QString::fromLatin1(HostileName.c_str())));
}

TEST_F(MainWindowTest, DocumentThatCannotBeReadIsNamedAndTheTreeStaysUsable)
{
    // Nested deeper than any document may be.
    AddCompanyDocument(ABN, 111, "AF: Broken", "{\\rtf1" + std::string(5000, '{') + "x" + std::string(5000, '}') + "}");
    Main->actRecruitingStaff->trigger();
    // Drops what was recorded up to here, so that the loop below looks at the statements from this
    // selection on.
    Statements.clear();
    Select(3, "AF: Broken");
    ASSERT_EQ(MessageTexts().size(), 1u);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_EQ(MessageTexts()[0].rfind("The document \"AF: Broken\" cannot be shown: ", 0), 0u) << MessageTexts()[0];
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false}));
    EXPECT_TRUE(Main->MainDocument().PlainText().isEmpty());
    EXPECT_EQ(Main->lblStatus->text(), "");
    for (const TSqlStatement& statement : Statements)
        EXPECT_EQ(statement.Text.rfind("SELECT", 0), 0u) << "nothing is written: " << statement.Text;
    // The next selection brings text and buttons back, so the failed document leaves nothing
    // behind that blocks the tree.
    Select(2, "112 Internal Vacancy Notice");
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, false}));
}

TEST_F(MainWindowTest, AssistanceCentreAndOverviewPages)
{
    Main->actACGrievance->trigger();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(Main->lblTitle->text(), " Grievance Procedure");
    // Teal marks an Assistance Centre page and orange (255, 128, 0) a category. The same label
    // serves both, so each switch has to set the colour as well as the text.
    EXPECT_EQ(Main->lblTitle->palette().color(QPalette::WindowText), QColor(0, 128, 128));
    EXPECT_EQ(Main->pagMain->currentIndex(), 1);
    EXPECT_FALSE(Main->pagMain->isTabVisible(0));
    EXPECT_EQ(Main->pagMain->tabText(1), "Assistance Centre");
    EXPECT_FALSE(Main->HelpDocument().PlainText().isEmpty());
    Main->resize(1180, 720);
    EXPECT_TRUE(SaveScreenshot(Main->grab().toImage(), "main-assistance-centre"));
    // Zoom of the page.
    Main->tbZoom->setValue(70);
    EXPECT_EQ(Main->lblZoom->text(), "Zoom 70%");
    // The help view's Zoom() counts in per cent, 70 here, while the document view's Zoom() is a
    // factor such as 0.85.
    EXPECT_EQ(Main->wprHelp->Zoom(), 70);
    // Back to a category: the Forms tab again.
    Main->actMotivationalTools->trigger();
    EXPECT_TRUE(Main->pagMain->isTabVisible(0));
    EXPECT_EQ(Main->pagMain->tabText(1), "Help Overview && Flow Chart");

    Main->actACWhatIs->trigger();
    EXPECT_EQ(MessageTexts().back().rfind("The Assistance Centre is a reference guide", 0), 0u);

    TDatabaseProbe probe(DatabaseFile());
    // Removes two pages while the program runs: an Assistance Centre page by its number and a
    // category's overview by its name. The tests that follow need one of each kind to be missing.
    probe.Exec("DELETE FROM InfoDocs WHERE InfoDocsNumber=4118 OR InfoDocsName='Business Reports'");
    // The probe is a named object that would live until the end of the test, so its connection is
    // closed before the window reads the table again.
    probe.Database.Close();
    // A missing Assistance Centre page is reported and changes nothing: the
    // category's orange title stays over its Forms tab.
    Main->actACStaffTerm->trigger();
    EXPECT_EQ(Main->lblTitle->text(), " Motivational Tools");
    EXPECT_EQ(Main->lblTitle->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    EXPECT_TRUE(Main->pagMain->isTabVisible(0));
    EXPECT_EQ(Main->pagMain->currentIndex(), 0);
    EXPECT_EQ(Main->pagMain->tabText(1), "Help Overview && Flow Chart");
    // A missing overview page is reported and the category's switch carries on.
    Main->actBusinessReports->trigger();
    const std::vector<std::string> messages = MessageTexts();
    // The three are the guide text from actACWhatIs and one report for each missing page, in the
    // order of the clicks.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "Document \"Staff Termination\" not found in Assistance Centre database");
    EXPECT_EQ(messages[2], "Document \"Business Reports\" not found in Overview & Flowcharts database");
    // The help view must be empty and not go on showing the overview of the category before.
    EXPECT_TRUE(Main->HelpDocument().PlainText().isEmpty());
    EXPECT_EQ(Main->TreeTag(), 7);
    EXPECT_EQ(Main->TreeModel->Outline().value(0), "Business Reports");
    EXPECT_EQ(Main->lblTitle->text(), " Business Reports");
    EXPECT_EQ(Main->WizardTag(), 7);
    EXPECT_FALSE(Main->butWizard->isVisibleTo(Main));
    EXPECT_TRUE(Main->actBusinessReports->isChecked());
    EXPECT_TRUE(Main->pagMain->isVisible());
    EXPECT_EQ(Main->pagMain->currentIndex(), 0);
}

TEST_F(MainWindowTest, HideTreeButtonFoldsTheTreeAndBringsItBack)
{
    Main->resize(1100, 700);
    // Gives the tree a known width, so that the last check can tell a restored width from a
    // default one.
    Main->splTree->setSizes({300, 700});
    Main->butHideTree->click();
    EXPECT_EQ(Main->splTree->sizes().value(0), 0);
    // The handle goes to zero width along with the tree, so no strip is left at the window's edge
    // to drag. Unfolding must bring back both the 300 pixels and the handle's 6.
    EXPECT_EQ(Main->splTree->handleWidth(), 0);
    Main->butHideTree->click();
    EXPECT_EQ(Main->splTree->sizes().value(0), 300);
    EXPECT_EQ(Main->splTree->handleWidth(), 6);
}

// The document tree keeps the width the user drags it to in every
// category: the buttons wrap instead of squeezing it, a name it cuts shows
// whole in its tooltip, and the width is kept for the next start.
TEST_F(MainWindowTest, TheTreeKeepsTheWidthTheUserGivesIt)
{
    QCoreApplication::processEvents();
    ASSERT_LE(Main->width(), 1024) << "the test screen is 1024x768";
    Main->actStaffInformation->trigger();
    // Qt numbers a splitter's handles by the widget they precede, so handle 1 is the one between
    // the tree and the pane to its right.
    QSplitterHandle* handle = Main->splTree->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // The target is in the handle's own coordinates, so it is the grip moved by the missing width:
    // a tree of 300 pixels needs 60 to the right to reach 360.
    const QPoint to = grip + QPoint(360 - Main->splTree->sizes().value(0), 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    EXPECT_EQ(Main->splTree->sizes().value(0), 360);
    const QList<QPushButton*> buttons{Main->butPrint,  Main->butEdit,   Main->butPreview, Main->butPDF,
                                      Main->butDelete, Main->butWizard, Main->butDBStaff};
    // Staff Information closes the round as well, after categories with fewer buttons. It shows
    // both the Wizard and the staff button and so has the most to fit beside the tree.
    for (QAction* category : {Main->actRecruitingStaff, Main->actStartingStaff, Main->actStaffInformation,
                              Main->actStaffPerformance, Main->actMotivationalTools, Main->actBusinessReports,
                              Main->actMyFlowcharts, Main->actStaffInformation}) {
        category->trigger();
        // Layout changes are carried out through posted events, so these must run before any width
        // is measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(Main->splTree->sizes().value(0), 360) << category->text().toStdString();
        for (QPushButton* button : buttons)
            if (button->isVisibleTo(Main)) {
                // Two checks together: the button lies wholly inside its parent, and it is at
                // least as wide as its size hint. A row that was cut off fails the first, one that
                // was squeezed fails the second.
                EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()))
                    << category->text().toStdString() << ": " << button->text().toStdString();
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            }
    }
    const QAbstractItemModel& tree = *Main->treeDocs->model();
    // Read from the inside out: the root, its first subcategory and that one's first template.
    const QModelIndex document = tree.index(0, 0, tree.index(0, 0, tree.index(0, 0)));
    ASSERT_TRUE(document.isValid());
    EXPECT_EQ(document.data(Qt::ToolTipRole).toString(), document.data(Qt::DisplayRole).toString());

    // The window is closed before the program starts again, and Main is then fetched anew, since
    // the old pointer belongs to the first run.
    Main->close();
    ASSERT_TRUE(Start());
    Main = App->Main();
    QCoreApplication::processEvents();
    EXPECT_EQ(Main->splTree->sizes().value(0), 360) << "kept for the next start";
}

TEST_F(MainWindowTest, MenusHoldTheirItemsInOrderWithTheHiddenOnesHidden)
{
    // Hidden items are left out and separators become "-", so the list reads as the user sees the
    // menu.
    QStringList visible;
    for (QAction* item : Main->mnuSystem->actions())
        if (item->isVisible())
            visible << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(visible, (QStringList{"Preferences", "Database Maintenance", "-", "Export Tessaline Documents",
                                    "Import Tessaline Documents", "-", "Import Custom Document into Database"}));
    EXPECT_FALSE(Main->UpdateTFN1->isVisible());
    EXPECT_FALSE(Main->actInstallPackage->isVisible());
    QStringList overview;
    for (QAction* item : Main->mnuOverview->actions())
        overview << item->text();
    EXPECT_EQ(overview, (QStringList{"Recruiting Staff", "Starting Staff", "Staff Information", "Staff Performance",
                                     "Motivational Tools", "Business Reports"}));
}

TEST_F(MainWindowTest, EditOfATemplateSavedAsANewDocumentAppearsSelectedInTheTree)
{
    // No category action is needed first, as the program starts on the Recruiting Staff tree.
    Select(2, "111 Application Form");
    ASSERT_TRUE(Main->butEdit->isEnabled());
    Fakes.Input.Answer(QStringLiteral("Jane"));
    // Runs inside the click on Edit below. A template must be saved under a new name, so
    // MustSaveAs is on; the queued "Jane" answers the question for that name. The editor's copy
    // already has its fields merged.
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        EXPECT_TRUE(editor.MustSaveAs);
        EXPECT_EQ(editor.DocName, "111 Application Form");
        EXPECT_EQ(editor.DocNum, 111);
        EXPECT_EQ(editor.SubCatID, 1);
        EXPECT_EQ(editor.panMessage->text(), " Editing 111 Application Form");
        EXPECT_EQ(editor.Document.FindField("BUSINESSNAME")->Text, QString::fromUtf8("Harbour Caf\u00e9"));
        EXPECT_TRUE(App->Context().EditingFromTree);
        ASSERT_TRUE(editor.mnuSaveAsClick());
        editor.close();
    });
    Main->butEdit->click();
    // The flag is on while the editor is open and must be off once the click returns, because a
    // document saved with it off makes the tree rebuild and select its root.
    EXPECT_FALSE(App->Context().EditingFromTree);
    // The name as the editor stored it, with the template's prefix.
    const std::string name = App->frmEditor()->DocName;
    ASSERT_TRUE(name.starts_with("AF:") && name.ends_with(" Jane")) << name;
    EXPECT_NE(StoredCompanyDocument(ABN, name), "");
    EXPECT_EQ(Main->SelectedLevel(), 3);
    EXPECT_EQ(Main->SelectedText().toStdString(), name);
    const QStringList outline = Main->TreeModel->Outline();
    // The new node follows directly below its template. The tree has also moved the selection to
    // it, from level 2 to level 3.
    EXPECT_EQ(outline.mid(outline.indexOf("    111 Application Form"), 2),
              (QStringList{"    111 Application Form", QString::fromStdString("      " + name)}));
    EXPECT_TRUE(Main->MainDocument().PlainText().contains(QString::fromUtf8("Harbour Caf\u00e9")))
        << "the stored copy carries the merged fields";
    EXPECT_TRUE(Main->butDelete->isEnabled());
}

TEST_F(MainWindowTest, ADocumentStoredOutsideTheTreeRebuildsIt)
{
    // As a wizard opens the editor: not from the tree.
    TfrmEditor& editor = *App->frmEditor();
    // Sets by hand what the Edit button would otherwise pass on, then opens the editor directly,
    // so EditingFromTree is not switched on.
    editor.MustSaveAs = true;
    editor.DocName = "112 Internal Vacancy Notice";
    editor.DocNum = 112;
    editor.LoadText(PagedText(1));
    Fakes.Input.Answer(QStringLiteral("Wizard copy"));
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& shown) {
        ASSERT_TRUE(shown.mnuSaveAsClick());
        shown.close();
    });
    editor.ShowModal();
    // The node can only come from a rebuild, since no category action is triggered here after the
    // save.
    EXPECT_TRUE(Main->TreeModel->Outline().contains(QString::fromStdString("      " + editor.DocName)))
        << editor.DocName;
    EXPECT_EQ(Main->SelectedLevel(), 0) << "a rebuilt tree selects its root";
}

TEST_F(MainWindowTest, EditOfACompanyDocumentReplacesItAndTheViewShowsIt)
{
    AddCompanyDocument(ABN, 111, "AF: Ours", PagedText(1));
    Main->actRecruitingStaff->trigger();
    // Kept so that the outline after the save can be compared line by line; a replaced document
    // must not add a node.
    const QStringList before = Main->TreeModel->Outline();
    Select(3, "AF: Ours");
    // Answers the question whether the existing form may be replaced, which comes while the editor
    // saves.
    Fakes.Messages.Answer(ui::mrYes);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        EXPECT_FALSE(editor.MustSaveAs);
        EXPECT_EQ(editor.DocName, "AF: Ours");
        EXPECT_EQ(editor.DocNum, 111);
        // Adds a word at the end of the text, by which both the stored row and the view can be
        // recognised as the edited version.
        QTextCursor cursor(editor.Document.Body());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" Revised."));
        ASSERT_TRUE(editor.spbSaveClick());
        editor.close();
    });
    Main->butEdit->click();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"The form \"AF: Ours\" already exists, replace?"}));
    EXPECT_NE(StoredCompanyDocument(ABN, "AF: Ours").find("Revised."), std::string::npos);
    EXPECT_EQ(Main->TreeModel->Outline(), before) << "no second node";
    EXPECT_EQ(Main->SelectedText(), "AF: Ours");
    EXPECT_TRUE(Main->MainDocument().PlainText().contains("Revised."));
}

// Updating the TFN document asks first: Enter on the program's own box
// answers No and the current file stays; Yes puts the chosen one in its place.
TEST_F(MainWindowTest, UpdatingTheTfnDocumentAsksAndEnterKeepsTheCurrentOne)
{
    const std::string current = App->Context().DataFile(QStringLiteral("TFN.pdf")).toStdString();
    const std::string chosen = Dir.Path("new-tfn.pdf");
    // The two files share their first bytes and differ in the words after them, so the contents
    // tell which one is in place.
    WriteFileBytes(current, "%PDF-1.4 the current declaration");
    WriteFileBytes(chosen, "%PDF-1.4 the new declaration");
    Fakes.FileDialogs.Answer(QString::fromStdString(chosen));
    AnswerOnScreenByKeys(Services, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    // Calls the handler directly, because its menu item is hidden. The file is chosen first and
    // the question comes after it, so both answers are queued.
    Main->UpdateTFN1Click();
    ASSERT_FALSE(Fakes.Messages.Shown.empty());
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, QStringLiteral("Are you sure? Current TFN file will be replaced."));
    EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
    EXPECT_EQ(FileBytes(current), "%PDF-1.4 the current declaration");
    // The file dialog comes up again on the second call, so it needs an answer of its own.
    Fakes.FileDialogs.Answer(QString::fromStdString(chosen));
    Fakes.Messages.Answer(ui::mrYes);
    Main->UpdateTFN1Click();
    EXPECT_EQ(FileBytes(current), "%PDF-1.4 the new declaration");
    EXPECT_EQ(MessageTexts().back(), "TFN document updated.");
    Fakes.VerifyAllUsed();
}

TEST_F(MainWindowTest, ImportOfAForeignDocumentNamesTheTemplateAndRebuildsTheTree)
{
    AddCompanyDocument(ABN, 111, "AF: Ours", PagedText(1));
    Main->actRecruitingStaff->trigger();
    // At the root there is no template to import under, so the action is off until a template or a
    // document below one is selected.
    EXPECT_FALSE(Main->actImportDoc->isEnabled()) << "the category is selected";
    const std::string file = Dir.Path("offer.rtf");
    std::ofstream(file) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Written elsewhere\\par}";
    // From a template and from a document below it, the same subcategory and template.
    for (const auto& [level, node, imports] : std::vector<std::tuple<int, std::string, bool>>{
             {3, "AF: Ours", false}, {2, "111 Application Form", true}}) {
        Select(level, node);
        ASSERT_TRUE(Main->actImportDoc->isEnabled()) << node;
        // The file and the Yes are queued for the importing pass alone; the other pass rejects the
        // dialog after reading its labels and would leave them unused.
        if (imports) {
            Fakes.FileDialogs.Answer(QString::fromStdString(file));
            Fakes.Messages.Answer(ui::mrYes);
        }
        Fakes.Modal.Expect<TImportDoc>([&](TImportDoc& dialog) {
            EXPECT_EQ(dialog.lblCategory->text(), "Recruitment Forms") << node;
            EXPECT_EQ(dialog.lblMaster->text(), "111 Application Form") << node;
            if (!imports) {
                dialog.reject();
                return;
            }
            // The file is opened before OK is clicked, so that there is something to import when
            // the dialog is accepted.
            dialog.butOpenFile->click();
            dialog.butOK->click();
        });
        Main->actImportDoc->trigger();
    }
    // The test does not fix the name the import gives, so it looks for this business's other
    // document under template 111, the one that is not "AF: Ours".
    const std::string stored = TDatabaseProbe(DatabaseFile())
                                   .Value("SELECT UserDocsName FROM UserDocs WHERE UserDocsABN=:ABN AND "
                                          "UserDocsName<>'AF: Ours' AND UserDocsNumber=111",
                                          {TSqlParam::Text("ABN", ABN)});
    ASSERT_NE(stored, "");
    EXPECT_TRUE(Main->TreeModel->Outline().contains(QStringLiteral("      ") + QString::fromStdString(stored)));
}

} // namespace
