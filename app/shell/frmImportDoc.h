// A document written in another program made a company document of a
// template: the chosen Word (".doc", ".docx") or RTF file is converted
// (showing that it is, with Cancel), given the header of the document shown
// in the main window and stored under the template's number with its prefix.
#pragma once

#include "DocumentConverter.h"
#include "WPDocument.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TImportDoc final : public QDialog {
    Q_OBJECT
public:
    // `shown`: the document the main window shows, whose first header the
    // converted text takes (none: it keeps its own).
    TImportDoc(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, const ui::WPDocument* shown,
               QWidget* parent = nullptr);

    // The converter used for Word files.
    TDocumentConverter Converter;
    // Hears that a document was stored (the main window's tree is rebuilt).
    std::function<void()> OnDocumentImported;

    void FormShow();
    // The open button: chooses and converts a file.
    void edtFileButtonClick();
    // Converts the file chosen; false when it could not (after the error)
    // or the conversion was cancelled.
    bool ConvertFile(const QString& fileName);
    void butOKClick();

    QLabel* lblCategory;
    QLabel* lblMaster;
    QLineEdit* edtFile;
    QToolButton* butOpenFile;
    QLabel* Label2;
    QLineEdit* edtName;
    QPushButton* butOK;
    QPushButton* butCancel;
    // The converted document (not shown).
    ui::WPDocument wpFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    const ui::WPDocument* shown_;
};

// The System menu's "Import Custom Document into Database" for a selected
// tree node: `category` and `master` are the subcategory's and the
// template's texts (of the node's parent and grandparent for a node below a
// template).
void actImportDocExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, const QString& category,
                         const QString& master, const ui::WPDocument* shown,
                         const std::function<void()>& documentImported = {}, QWidget* parent = nullptr);
