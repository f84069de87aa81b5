/*
 * Drives the print, printer setup and page setup dialogs of the real service through scripts, and
 * then checks the fake that takes their place. A confirmed dialog returns true and a cancelled one
 * false, while the choices themselves arrive in the QPrinter and the TPageSetup that the caller
 * passes in. The scripts set the dialogs' own widgets, so the tests also cover the way from a
 * widget's value to those objects. Each script has to be queued before the call that opens its
 * dialog.
 */
#include "PrintDialogs.h"

#include "PageSetupDialog.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

TEST(PrintDialogs, ThePrintDialogOffersPagesOnlyWhenAskedAndReportsTheAnswer) {
    TScriptedUi ui;
    QPrinter printer;
    ui.Runner.Expect<QPrintDialog>([](QPrintDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Print");
        EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintCurrentPage));
        // The range runs from 1 to the PageCount passed in, here 5.
        EXPECT_EQ(dialog.minPage(), 1);
        EXPECT_EQ(dialog.maxPage(), 5);
        // The copies field belongs to the inside of Qt's print dialog and is reached by its object
        // name; the ASSERT ends the script if no such field is found.
        auto* copies = dialog.findChild<QSpinBox*>("copies");
        ASSERT_NE(copies, nullptr);
        copies->setValue(3);
        dialog.accept();
    });
    EXPECT_TRUE(ui.Services.PrintDialogs().Print(printer, {.PageRange = true, .CurrentPage = true, .PageCount = 5}));
    // The number set in the dialog has to reach the caller's printer.
    EXPECT_EQ(printer.copyCount(), 3);

    ui.Runner.Expect<QPrintDialog>([](QPrintDialog& dialog) {
        EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintCurrentPage));
        ButtonNamed(dialog, "Cancel")->click();
    });
    EXPECT_FALSE(ui.Services.PrintDialogs().Print(printer, {}));
}

TEST(PrintDialogs, PrinterSetupChoosesWithoutPrinting) {
    TScriptedUi ui;
    QPrinter printer;
    ui.Runner.Expect<QPrintDialog>([](QPrintDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Print Setup");
        // Setup opens a QPrintDialog too; the caption, the OK button in place of Print and the
        // absent file option set it apart from printing.
        EXPECT_NE(ButtonNamed(dialog, "OK"), nullptr);
        EXPECT_EQ(ButtonNamed(dialog, "Print"), nullptr);
        EXPECT_FALSE(dialog.testOption(QAbstractPrintDialog::PrintToFile));
        ButtonNamed(dialog, "OK")->click();
    });
    EXPECT_TRUE(ui.Services.PrintDialogs().PrinterSetup(printer));
}

TEST(PrintDialogs, PageSetupShowsTheSetupAndChangesItAndThePrinterOnlyWhenConfirmed) {
    TScriptedUi ui;
    auto& messages = ui.Put<ui::TFakeMessageService>();
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Portrait);
    // An untouched default setup, kept to show that Cancel changes nothing. Its values are the
    // ones the dialog has to show first: A4, portrait and a top margin of 20.
    const ui::TPageSetup before;
    ui::TPageSetup setup = before;
    // Both rounds make these edits, first to be cancelled and then to be confirmed. The paper is
    // looked up by Qt's own name for it, so no spelling is fixed here.
    const auto chooseLetterLandscape = [](ui::TPageSetupDialog& dialog) {
        dialog.cmbPaper->setCurrentIndex(dialog.cmbPaper->findText(QPageSize(QPageSize::Letter).name()));
        dialog.radLandscape->click();
        dialog.edtLeft->setValue(25);
    };
    ui.Runner.Expect<ui::TPageSetupDialog>([&](ui::TPageSetupDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Page Setup");
        EXPECT_EQ(dialog.cmbPaper->currentText(), QPageSize(QPageSize::A4).name());
        EXPECT_TRUE(dialog.radPortrait->isChecked());
        EXPECT_EQ(dialog.edtTop->value(), 20);
        // The header field stays hidden while the setup has no header margin; the second round
        // sets one and expects the field to show.
        EXPECT_FALSE(dialog.edtHeader->isVisible());
        // ButtonTexts takes in the two radio buttons as well.
        EXPECT_EQ(ButtonTexts(dialog), QStringList({"Cancel", "Landscape", "OK", "Portrait"}));
        chooseLetterLandscape(dialog);
        ButtonNamed(dialog, "Cancel")->click();
    });
    EXPECT_FALSE(ui.Services.PrintDialogs().PageSetup(printer, setup));
    EXPECT_TRUE(setup.Layout.isEquivalentTo(before.Layout));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

    setup.HeaderMargin = 12.5;
    setup.FooterMargin = 10;
    ui.Runner.Expect<ui::TPageSetupDialog>([&](ui::TPageSetupDialog& dialog) {
        EXPECT_TRUE(dialog.edtHeader->isVisible());
        EXPECT_EQ(dialog.lblHeader->text(), "Header:");
        EXPECT_EQ(dialog.edtHeader->value(), 12.5);
        chooseLetterLandscape(dialog);
        dialog.edtFooter->setValue(8);
        // Margins wider than the paper are refused and the dialog stays open.
        dialog.edtRight->setValue(300);
        // Letter in landscape is about 279 mm wide, less than the 300 asked for on the right
        // alone. OK then leaves one message in the fake and the dialog open.
        ButtonNamed(dialog, "OK")->click();
        EXPECT_TRUE(dialog.isVisible());
        // Now 25 on the left and 15 on the right leave about 239 mm for the text.
        dialog.edtRight->setValue(15);
        ButtonNamed(dialog, "OK")->click();
    });
    EXPECT_TRUE(ui.Services.PrintDialogs().PageSetup(printer, setup));
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "The margins leave no room for the text on the page.");
    EXPECT_TRUE(setup.Layout.pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
    EXPECT_EQ(setup.Layout.orientation(), QPageLayout::Landscape);
    // The order is left, top, right, bottom: 25 from the shared edits, 15 from the corrected
    // field, and 20 unchanged at top and bottom.
    EXPECT_EQ(setup.Layout.margins(QPageLayout::Millimeter), QMarginsF(25, 20, 15, 20));
    EXPECT_EQ(setup.HeaderMargin, 12.5);
    EXPECT_EQ(setup.FooterMargin, 8);
    // The confirmed layout goes to the printer as well as into the setup.
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::Letter)));
}

TEST(PrintDialogs, TheFakeRecordsEachDialogAndFailsWithoutAnAnswer) {
    ui::TFakePrintDialogs fake;
    QPrinter printer;
    // Print takes the first answer and PageSetup the second, which leaves none for PrinterSetup
    // below.
    fake.Answer(true);
    fake.Answer(false);
    EXPECT_TRUE(fake.Print(printer, {.PageRange = true, .PageCount = 3}));
    ui::TPageSetup setup;
    EXPECT_FALSE(fake.PageSetup(printer, setup));
    ASSERT_EQ(fake.Asked.size(), 2u);
    EXPECT_EQ(fake.Asked[0].Kind, ui::TFakePrintDialogs::TKind::Print);
    EXPECT_EQ(fake.Asked[0].Options.PageCount, 3);
    EXPECT_EQ(fake.Asked[1].Kind, ui::TFakePrintDialogs::TKind::PageSetup);

    TExpectScriptFailures failures;
    EXPECT_THROW(fake.PrinterSetup(printer), ui::EScriptFailure);
    EXPECT_EQ(failures.Failures.size(), 1);
}

} // namespace
