// The Print buttons on the program's own printer, with no printer installed
// (as on the test machine's offscreen screen): the document offered as a
// PDF file instead, and a printer that could not start printing replaced,
// so that a later print, to a file chosen in a print dialog, works.
#include "ShellTestSupport.h"

#include "DocumentPrinter.h"
#include "frmMain.h"
#include "frmPrinting.h"
#include "frmSalaryReviewWizard.h"
#include "frmSimpleEditor.h"

#include <QAction>
#include <QFile>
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
        UsePrinter = true;
        ASSERT_TRUE(Start());
        Main = App->Main();
    }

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
        Fakes.Modal.Expect<TfrmEditor>([&](TfrmEditor& shown) {
            QWidget* button = shown.tbrMain->widgetForAction(shown.spbPrint);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            shown.close();
        });
        QTest::mouseClick(Main->butEdit, Qt::LeftButton);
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

TEST_F(PrinterTest, WithoutAPrinterADocumentNotToBeSavedAsPdfIsNotOfferedAsOne)
{
    PrintTemplate("121 Letter of Offer - Wages");
    PrintFromEditor("121 Letter of Offer - Wages");
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>(2, "No printer is installed, so the document cannot be printed."));
    EXPECT_EQ(Fakes.Messages.Shown.at(0).Caption, "Error");
    EXPECT_TRUE(Fakes.FileDialogs.Asked.empty());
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
