// The document preview: a maximised page view of a document merged with the
// business fields, with zoom, page stepping, printing, printer setup and,
// when its caller allows it, Save as PDF. Filled and shown modally by the
// data module's PreviewDocument.
#pragma once

#include "WPDocument.h"

#include <QDialog>

#include <string>

class QPushButton;
class TAppContext;
class TDMGeneral;
class TDocumentPrinter;

namespace ui {
class PageView;
class TUiServices;
}

class TfrmPP final : public QDialog {
    Q_OBJECT
public:
    TfrmPP(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, TDocumentPrinter& printer,
           QWidget* parent = nullptr);
    ~TfrmPP() override;

    // Empties the preview, loads `text` into it, merges the business fields
    // and shows the window modally until it is closed.
    void Preview(const std::string& text, bool allowPdf);

    // The handlers of the buttons, in their order: exit, zoom in, zoom out,
    // previous page, next page, print, print setup; and Save as PDF.
    void suiButton1Click();
    void suiButton2Click();
    void suiButton3Click();
    void suiButton4Click();
    void suiButton5Click();
    void suiButton6Click();
    void suiButton7Click();
    void butPDFClick();

    // The document shown: the merged copy, never the stored text.
    ui::WPDocument Document;
    ui::PageView* wpPreview;
    QPushButton* suiButton1;
    QPushButton* suiButton2;
    QPushButton* suiButton3;
    QPushButton* suiButton4;
    QPushButton* suiButton5;
    QPushButton* suiButton6;
    QPushButton* suiButton7;
    QPushButton* butPDF;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    TDocumentPrinter& printer_;
};
