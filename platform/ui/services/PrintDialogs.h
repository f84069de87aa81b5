// The print, printer setup and page setup dialogs. Each works on a printer
// the caller owns and changes its settings only when confirmed.
#pragma once

#include "PageSetupDialog.h"

class QPrinter;

namespace ui {

class TUiServices;

struct TPrintOptions {
    // Offer a page range (from 1 to `PageCount`) and the current page.
    bool PageRange = false;
    bool CurrentPage = false;
    int PageCount = 0;
};

class TPrintDialogs {
public:
    virtual ~TPrintDialogs() = default;
    // Printer, copies and, when offered, the pages; true when confirmed.
    virtual bool Print(QPrinter& printer, const TPrintOptions& options) = 0;
    // Printer, paper and orientation without printing; true when confirmed.
    virtual bool PrinterSetup(QPrinter& printer) = 0;
    // Paper (from the printer's list), orientation and margins of `setup`;
    // when confirmed, `setup` and the printer's page layout take them.
    virtual bool PageSetup(QPrinter& printer, TPageSetup& setup) = 0;
    // Whether any printer is installed; without one a print dialog can only
    // print to a file and a print straight to the printer cannot start.
    virtual bool PrinterInstalled() = 0;
};

// Qt's print dialog and our page setup dialog through the services' modal runner.
class TQtPrintDialogs final : public TPrintDialogs {
public:
    explicit TQtPrintDialogs(TUiServices& services) : services_(services) {}
    bool Print(QPrinter& printer, const TPrintOptions& options) override;
    bool PrinterSetup(QPrinter& printer) override;
    bool PageSetup(QPrinter& printer, TPageSetup& setup) override;
    bool PrinterInstalled() override;

private:
    TUiServices& services_;
};

} // namespace ui
