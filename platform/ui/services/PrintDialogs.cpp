/*
 * Prepares each dialog for the caller's printer, runs it through the services' modal runner and
 * reports whether it was accepted. Printing and printer setup share Qt's print dialog with
 * different options, while page setup uses the program's own dialog.
 */
#include "PrintDialogs.h"

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#include "ModalRunner.h"
#include "UiServices.h"

namespace ui {

bool TQtPrintDialogs::Print(QPrinter& printer, const TPrintOptions& options) {
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(QStringLiteral("Print"));
    QAbstractPrintDialog::PrintDialogOptions offered = QAbstractPrintDialog::PrintToFile |
                                                       QAbstractPrintDialog::PrintShowPageSize;
    // A range needs a known page count: with 12 pages the limits and the proposed range are both 1
    // to 12.
    if (options.PageRange && options.PageCount > 0) {
        offered |= QAbstractPrintDialog::PrintPageRange;
        dialog.setMinMax(1, options.PageCount);
        printer.setFromTo(1, options.PageCount);
    }
    if (options.CurrentPage) offered |= QAbstractPrintDialog::PrintCurrentPage;
    dialog.setOptions(offered);
    // A printer used before may still hold a narrower choice, so each dialog starts at all pages.
    printer.setPrintRange(QPrinter::AllPages);
    return services_.Modal().Run(dialog) == QDialog::Accepted;
}

bool TQtPrintDialogs::PrinterSetup(QPrinter& printer) {
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // The dialog chooses; it does not print.
    if (auto* box = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
    return services_.Modal().Run(dialog) == QDialog::Accepted;
}

bool TQtPrintDialogs::PageSetup(QPrinter& printer, TPageSetup& setup) {
    const QList<QPageSize> offered = QPrinterInfo(printer).supportedPageSizes();
    std::vector<QPageSize> papers(offered.begin(), offered.end());
    // A printer that reports no sizes would otherwise leave only the setup's own paper to choose.
    if (papers.empty()) papers = StandardPapers();
    TPageSetupDialog dialog(services_, setup, std::move(papers));
    // Returning here on Cancel leaves both the setup and the printer's layout as they were.
    if (services_.Modal().Run(dialog) != QDialog::Accepted) return false;
    setup = dialog.Setup();
    printer.setPageLayout(setup.Layout);
    return true;
}

bool TQtPrintDialogs::PrinterInstalled() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

} // namespace ui
