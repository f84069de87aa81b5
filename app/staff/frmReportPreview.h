// The report preview, made at start-up and kept for the program's life: it
// shows the staff reports, the record sheet and the compliance report, shown
// modally each time. Zoom, page moves, printing a page range, printer setup
// and Save as PDF; every action that builds the report again builds it from
// a fresh query.
#pragma once

#include "ReportRenderer.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPrinter;
class QPushButton;
class TAppContext;
class TDMGeneral;

namespace ui {
class PageSink;
class PageView;
class TUiServices;
}

class TReportPreview final : public QDialog {
    Q_OBJECT
public:
    // Builds the report from its data, read again at each call.
    using TReportBuild = std::function<ui::PreparedReport()>;

    // `sink`: where printed pages go instead of the printer (tests).
    TReportPreview(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, ui::PageSink* sink = nullptr,
                   QWidget* parent = nullptr);
    ~TReportPreview() override;

    // Builds the report and makes it the current report, shown in the preview
    // from its first page; `build` is kept to build it again.
    void Prepare(TReportBuild build);
    // Prepare, then the window modally at 100 %.
    void ShowReport(TReportBuild build);
    // The report last prepared (nullptr before any).
    const ui::PreparedReport* CurrentReport() const { return current_.get(); }
    // The print dialog with a page range and the current page; confirmed,
    // the chosen pages in one job. False when cancelled or nothing to print.
    bool PrintCurrent();
    // Every page of the current report, one copy, without the print dialog
    // (with no printer installed, the PDF file offered instead); false when
    // there is nothing to print or nothing was sent to the printer.
    bool PrintAll();
    // Asks a file name and writes the report, built again, as PDF.
    void SavePdf();
    // The printer the print dialog sets up, made on first use (and made
    // anew with its settings after a start that left it unusable).
    QPrinter& Printer();

    // Exit, Zoom In, Zoom Out, Previous Page, Next Page, Print, Print Setup,
    // Save as PDF; the first and last page; the zoom back to 100 %.
    void suiButton1Click();
    void suiButton2Click();
    void suiButton3Click();
    void suiButton4Click();
    void suiButton5Click();
    void suiButton6Click();
    void suiButton7Click();
    void suiButton8Click();
    void butFirstClick();
    void butLastClick();
    void spb100Click();

    // The index of the staff report last chosen in the reports list.
    int Tag = 0;
    ui::PageView* frPreview;
    QPushButton *suiButton1, *suiButton2, *suiButton3, *suiButton4, *suiButton5, *suiButton6, *suiButton7,
        *suiButton8, *butFirst, *butLast, *spb100;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetCurrent(ui::PreparedReport report);
    // The pages (from 0) in one job on the printer or the sink.
    void PrintPages(int first, int last);

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    ui::PageSink* sink_;
    TReportBuild build_;
    std::unique_ptr<ui::PreparedReport> current_;
    std::unique_ptr<QPrinter> printer_;
};
