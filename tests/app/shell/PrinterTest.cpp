// The Print buttons on the program's own printer, with no printer installed
// (as on the test machine's offscreen screen): every document offered as a
// PDF file instead, and a printer that could not start printing replaced,
// so that a later print, to a file chosen in a print dialog, works.
#include "ShellTestSupport.h"

#include "DocumentPrinter.h"
#include "frmDocsPreview.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmSalaryReviewWizard.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "StaffTestSupport.h"
#include "WPDocument.h"
#include "frmSimpleEditor.h"
#include "frmStaffStartUpWizard.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

const std::string NoPrinterQuestion =
    "No printer is installed, so the document cannot be printed. Save it as a PDF file instead?";

class PrinterTest : public TProgramFixture {
protected:
    void SetUp() override
    {
        FirstRun();
        // A letter of offer the business saved: template 121 (not to be
        // saved as PDF from the tree) merged for Ann Lee, as the wizards
        // store it.
        TDatabaseProbe probe(DatabaseFile());
        ui::WPDocument letter;
        ui::LoadDocument(letter, probe.Value("SELECT MasterDocsText FROM MasterDocs WHERE MasterDocsNumber=121"));
        MergeLetterOfOffer(letter, WagesOffer(), QStringLiteral("Harbour Caf\u00e9"), QDate(2024, 2, 20));
        probe.Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) SELECT "
                   "CompaniesABN, 121, :Name, :Text FROM Companies WHERE CompaniesSelected=1",
                   {TSqlParam::Text("Name", SavedLetter), TSqlParam::Memo("Text", ui::WriteRtf(letter))});
        UsePrinter = true;
        ASSERT_TRUE(Start());
        Main = App->Main();
    }

    static constexpr const char* SavedLetter = "LOO:Ann Lee";

    QString HomeFile(const char* name) const { return QString::fromStdString(Dir.Path(std::string("home/") + name)); }

    static bool IsPdf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
    }

    // The template selected in the main window's tree: 111 of Recruiting
    // Staff may be saved as PDF, 121 of Starting Staff may not.
    void SelectTemplate(const char* name)
    {
        (name[1] == '1' ? Main->actRecruitingStaff : Main->actStartingStaff)->trigger();
        ASSERT_TRUE(Main->SelectNode(2, QString::fromLatin1(name))) << name;
    }

    // The saved letter selected under its template.
    void SelectSavedLetter()
    {
        Main->actStartingStaff->trigger();
        ASSERT_TRUE(Main->SelectNode(3, QString::fromLatin1(SavedLetter)));
    }

    // A copy of a PDF file written, in the folder QUV_PRINT_WALK_DIR names
    // (to read the files as a user would); nothing without it.
    static void KeepForReading(const QString& path)
    {
        const QString folder = qEnvironmentVariable("QUV_PRINT_WALK_DIR");
        if (!folder.isEmpty() && QFile::exists(path)) {
            const QString copy = folder + QLatin1Char('/') + QFileInfo(path).fileName();
            QFile::remove(copy);
            QFile::copy(path, copy);
        }
    }

    // Chooses the item of the editor's menu with the mouse: the menu's
    // title on the menu bar, then the item.
    static void ChooseFromMenu(TfrmEditor& editor, const QString& title, QAction* item)
    {
        QMenu* menu = nullptr;
        for (QMenu* m : editor.mnuMain->findChildren<QMenu*>())
            if (m->title() == title)
                menu = m;
        ASSERT_NE(menu, nullptr) << title.toStdString();
        QTest::mouseClick(editor.mnuMain, Qt::LeftButton, {},
                          editor.mnuMain->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
        SaveScreenshot(menu->grab().toImage(), QStringLiteral("editor-file-menu-") + item->objectName());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        if (menu->isVisible())
            menu->close();
    }

    // Without a printer, each Print of the document in sight (the main
    // window's, the preview's, the editor's) answered Yes and given a file
    // of its own: the text of each PDF written, in that order (empty for one
    // not written), and the messages shown.
    std::vector<QString> PrintEverywhere(const std::string& file)
    {
        std::vector<QString> written;
        const auto answer = [&](const char* where) {
            const QString path = HomeFile((file + "-" + where + ".pdf").c_str());
            Fakes.Messages.Answer(ui::mrYes);
            Fakes.FileDialogs.Answer(path);
            return path;
        };
        const auto read = [&](const QString& path) {
            written.push_back(IsPdf(path) ? PdfText(path) : QString());
            KeepForReading(path);
        };

        const QString fromMain = answer("main");
        QTest::mouseClick(Main->butPrint, Qt::LeftButton);
        read(fromMain);

        const QString fromPreview = answer("preview");
        Fakes.Modal.Expect<TfrmPP>([&](TfrmPP& preview) {
            QTest::mouseClick(preview.suiButton6, Qt::LeftButton);
            QTest::mouseClick(preview.suiButton1, Qt::LeftButton);
        });
        QTest::mouseClick(Main->butPreview, Qt::LeftButton);
        read(fromPreview);

        const QString fromEditor = answer("editor");
        EditAndPrint();
        read(fromEditor);
        return written;
    }

    // Edit on the chosen document, then Print on the editor's tool bar.
    void EditAndPrint()
    {
        Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& shown) {
            QWidget* button = shown.tbrMain->widgetForAction(shown.spbPrint);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            shown.close();
        });
        QTest::mouseClick(Main->butEdit, Qt::LeftButton);
    }

    // Print in the main window.
    void PrintTemplate(const char* name)
    {
        SelectTemplate(name);
        QTest::mouseClick(Main->butPrint, Qt::LeftButton);
    }

    // Print on the tool bar of the editor, opened by Edit on the template.
    void PrintFromEditor(const char* name)
    {
        TfrmEditor& editor = *App->frmEditor();
        SelectTemplate(name);
        EditAndPrint();
        EXPECT_EQ(editor.DocName, name);
    }

    TMain* Main = nullptr;
};

TEST_F(PrinterTest, WithoutAPrinterPrintOffersThePdfFileInsteadAndWritesItOnYes)
{
    // The main window: the merged copy, as printing would have it.
    const QString fromMain = HomeFile("application.pdf");
    Fakes.Messages.Answer(ui::mrYes);
    Fakes.FileDialogs.Answer(fromMain);
    PrintTemplate("111 Application Form");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{NoPrinterQuestion});
    ASSERT_EQ(Fakes.FileDialogs.Asked.size(), 1u);
    EXPECT_EQ(Fakes.FileDialogs.Asked[0].Request.FileName, "111 Application Form.pdf");
    EXPECT_EQ(Fakes.FileDialogs.Asked[0].Request.InitialDir, App->Context().DocumentsFolder);
    ASSERT_TRUE(IsPdf(fromMain));
    const QString text = PdfText(fromMain);
    EXPECT_TRUE(text.contains(QStringLiteral("Harbour Caf\u00e9"))) << text.toStdString();
    EXPECT_FALSE(App->Printing()->isVisible());

    // No: nothing is asked or written.
    Fakes.Messages.Shown.clear();
    Fakes.Messages.Answer(ui::mrNo);
    PrintTemplate("111 Application Form");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{NoPrinterQuestion});
    EXPECT_EQ(Fakes.FileDialogs.Asked.size(), 1u);

    // The editor's Print.
    const QString fromEditor = HomeFile("edited.pdf");
    Fakes.Messages.Shown.clear();
    Fakes.Messages.Answer(ui::mrYes);
    Fakes.FileDialogs.Answer(fromEditor);
    PrintFromEditor("111 Application Form");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{NoPrinterQuestion});
    EXPECT_TRUE(IsPdf(fromEditor));
    Fakes.VerifyAllUsed();
    EXPECT_TRUE(Pages.Sheets.empty());
}

// A template not to be saved as PDF from the tree and a letter of offer the
// business saved from it: without a printer, the Print of the main window,
// of the preview and of the editor each offers the document as a PDF file
// and writes it, merged; the editor's "Save as PDF..." writes the saved
// letter, and stays greyed for the template's copy.
TEST_F(PrinterTest, WithoutAPrinterEveryPrintOffersTheDocumentAsAPdfFile)
{
    const QString business = QStringLiteral("Harbour Caf\u00e9");
    SelectTemplate("121 Letter of Offer - Wages");
    ASSERT_FALSE(Main->butPDF->isEnabled());
    for (const QString& text : PrintEverywhere("template")) {
        EXPECT_TRUE(text.contains(business)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Letter of Offer"), Qt::CaseInsensitive)) << text.toStdString();
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(3, NoPrinterQuestion));

    Fakes.Messages.Shown.clear();
    SelectSavedLetter();
    ASSERT_FALSE(Main->butPDF->isEnabled()) << "the template's setting, for the tree's Save PDF";
    for (const QString& text : PrintEverywhere("letter")) {
        EXPECT_TRUE(text.contains(QStringLiteral("Dear Ann,"))) << text.toStdString();
        EXPECT_TRUE(text.contains(business)) << text.toStdString();
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(3, NoPrinterQuestion));
    Fakes.VerifyAllUsed();
    EXPECT_TRUE(Pages.Sheets.empty());

    // The editor's Save as PDF: the saved letter's, chosen from the File menu.
    const QString saved = HomeFile("saved-letter.pdf");
    Fakes.FileDialogs.Answer(saved);
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        EXPECT_TRUE(editor.mnuPDF->isEnabled());
        SaveScreenshot(editor.grab().toImage(), QStringLiteral("editor-saved-letter"));
        ChooseFromMenu(editor, QStringLiteral("&File"), editor.mnuPDF);
        editor.close();
    });
    QTest::mouseClick(Main->butEdit, Qt::LeftButton);
    Fakes.VerifyAllUsed();
    KeepForReading(saved);
    ASSERT_TRUE(IsPdf(saved));
    EXPECT_TRUE(PdfText(saved).contains(QStringLiteral("Dear Ann,"))) << PdfText(saved).toStdString();
    EXPECT_EQ(Fakes.FileDialogs.Asked.back().Request.FileName, "LOOAnn Lee");

    // The template's copy keeps its item greyed until it is a company document.
    SelectTemplate("121 Letter of Offer - Wages");
    Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& editor) {
        EXPECT_FALSE(editor.mnuPDF->isEnabled());
        editor.close();
    });
    QTest::mouseClick(Main->butEdit, Qt::LeftButton);
    Fakes.VerifyAllUsed();
}

TEST_F(PrinterTest, APrintThatCouldNotStartLeavesLaterPrintsWorking)
{
    // A printer said to be there that cannot start: the machine's printer
    // set to print to a file without naming one.
    Fakes.PrintDialogs.Installed = true;
    QPrinter& printer = App->Printer()->Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    for (int attempt = 0; attempt < 2; ++attempt) {
        PrintTemplate("111 Application Form");
        ASSERT_EQ(MessageTexts().size(), std::size_t(attempt + 1));
        EXPECT_EQ(MessageTexts().back(), "The printer could not start printing.");
        EXPECT_FALSE(App->Printing()->isVisible());
    }
    // The editor's Print says so too.
    PrintFromEditor("111 Application Form");
    ASSERT_EQ(MessageTexts().size(), 3u);
    EXPECT_EQ(MessageTexts().back(), "The printer could not start printing.");

    // Then the salary review wizard's forms, to a file chosen in its print
    // dialog, are printed.
    const QString chosen = HomeFile("forms.pdf");
    Fakes.Modal.Expect<TfrmWZSalaryRev>([&](TfrmWZSalaryRev& w) {
        while (w.Step() < 3)
            QTest::mouseClick(w.butNext, Qt::LeftButton);
        Fakes.PrintDialogs.Answer(true, [&](QPrinter& offered) {
            offered.setOutputFormat(QPrinter::PdfFormat);
            offered.setOutputFileName(chosen);
        });
        QTest::mouseClick(w.butPrintAll, Qt::LeftButton);
        EXPECT_TRUE(w.Printed);
        QTest::mouseClick(w.butFinish, Qt::LeftButton);
    });
    Main->actWZSalaryReview->trigger();
    EXPECT_EQ(MessageTexts().size(), 3u) << MessageTexts().back();
    ASSERT_TRUE(IsPdf(chosen));
    const QString text = PdfText(chosen);
    EXPECT_TRUE(text.contains(QStringLiteral("Staff Action Form"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Position Description"))) << text.toStdString();
    Fakes.VerifyAllUsed();
}

} // namespace
