// The frame every wizard shares: steps on a page stack without tabs, the
// Back, Next, Cancel and Finish buttons with their leave and finish rules,
// template lists filled by number, editing, previewing and printing a
// template (with a wizard's own merge), the print run inside one job with
// the printing window and its Cancel, and the rate fields' key filter.
#pragma once

#include "CompanyDocuments.h"

#include <QDialog>
#include <QString>
#include <QValidator>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TAppContext;
class TDMGeneral;
class TDocumentPrinter;
class TPrinting;
class TShellDocumentOutput;
class TStaffReminders;
struct TEditedDocument;
class TfrmEditor;

namespace ui {
class TUiServices;
class WPDocument;
}

// A wizard's widget with its object name (the names tests and the Part's
// handlers use), returned for use in a layout.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// What a wizard works with, given by the program block.
struct TWizardServices {
    TAppContext& Context;
    TDMGeneral& DM;
    ui::TUiServices& Services;
    TfrmEditor& Editor;
    TShellDocumentOutput& Output;
    TDocumentPrinter& Printer;
    TPrinting& Printing;
    TStaffReminders& Reminders;
    // Hears of a merged document stored (the main window's tree).
    TDocumentSavedHandler Saved;
};

// A rate as money is typed: digits, one ".", thousands separators before
// it and a leading "$" ("$85,000.00").
class TRateValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

using TDocumentMerge = std::function<void(ui::WPDocument&)>;

class TWizardFrame : public QDialog {
    Q_OBJECT
public:
    // `leaveQuestion`: Cancel's question; `editorMessage`: the editor's
    // message line, "%1" standing for the template's name.
    TWizardFrame(TWizardServices& services, const QString& caption, const QString& leaveQuestion,
                 const QString& editorMessage, QWidget* parent = nullptr);

    // Set when a print run started; cleared when the wizard shows.
    bool Printed = false;

    int Step() const;
    int StepCount() const;
    // Makes the step current: the buttons follow, then StepShown runs.
    void SetStep(int index);

    void butBackClick();
    void butNextClick();
    void butCancelClick();
    virtual void butFinishClick();

    // The list of the number's templates and the business's copies;
    // `select` (any case) selected when given and there, else the first.
    void FillDocCombo(QComboBox* combo, std::int32_t number, const QString& select = {});
    // The list of these names; `select` as above. No names leave the list as it is.
    void FillDocCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& select = {});
    // The same, the list hidden when empty and shown otherwise.
    void FillDocComboByNumber(std::int32_t number, QComboBox* combo);
    // Opens the template or company document of that name in the editor,
    // modally, merged first by `merge` when given. True when the editor
    // stored it under another name (then Editor.DocName is that name).
    bool EditForm(const QString& name, const TDocumentMerge& merge = {});
    // The same; true when the editor stored it under any name.
    bool EditSaved(const QString& name, const TDocumentMerge& merge = {});
    // Opens the template of that number in the editor, modally; `name` is
    // the editor message's. True when the editor stored it (Editor.DocName
    // is then the stored name).
    bool EditMaster(std::int32_t number, const QString& name);
    void PreviewForm(const QString& name, const TDocumentMerge& merge = {});
    // One document by name inside the open print job.
    void PrintForm(const QString& name, const TDocumentMerge& merge = {});
    // The master template of the number merged by `merge` and stored as a
    // company document named `baseName` (numbered when the name is taken).
    // Without the master: "ERROR: master form not found", nothing stored, false.
    bool SaveMergedMaster(std::int32_t number, const std::string& baseName, const TDocumentMerge& merge);
    // The print dialog, then `documents` inside one print job with the
    // printing window shown; false when the dialog was cancelled.
    bool PrintRun(const std::function<void()>& documents);

    QStackedWidget* pagWiz;
    QPushButton* butCancel;
    QPushButton* butBack;
    QPushButton* butNext;
    QPushButton* butFinish;

    // Pieces of the steps' pages.
    static QLabel* TitleLabel(const QString& text, QWidget* parent);
    static QPushButton* PageButton(QWidget* page, const char* name, const char* text);
    // A print row's read-only name field.
    static QLineEdit* NameField(QWidget* page, const char* name);
    // A template list and its Edit button on one row.
    static QHBoxLayout* ListRow(QWidget* page, QComboBox*& list, const char* listName, QPushButton*& edit,
                                const char* editName);
    // A print step's row: its check box (ticked), the name field and its Preview button.
    static void AddPrintRow(QGridLayout* grid, int row, QCheckBox*& box, const char* boxName, const char* caption,
                            QWidget* field, QPushButton*& preview, const char* previewName);
    // A print step's page: the title, the rows, then the two print buttons at the right.
    static void LayPrintPage(QWidget* page, const QString& title, QGridLayout* rows, QPushButton* first,
                             QPushButton* second);

protected:
    // Adds a step page headed "Step k of N".
    void AddStep(QWidget* page);
    // Runs `click` through the error handler when the button is clicked.
    void Guarded(QPushButton* button, std::function<void()> click);
    // The checks Next makes on the step; false stays.
    virtual bool CanLeaveStep(int) { return true; }
    virtual bool CanGoBack(int) { return true; }
    virtual void StepShown(int) {}
    // Clears the state and makes step 1 current.
    virtual void FormShow();
    // What Finish stores; false or an error keeps the wizard open.
    virtual bool FinishWork() { return true; }
    void showEvent(QShowEvent* event) override;
    void reject() override;

    TWizardServices& services_;
    TAppContext& context_;
    TDMGeneral& dm_;
    // Whether a company document's preview offers PDF as its template
    // does; when false only templates may offer it.
    bool companyPdfFromTemplate_ = true;

private:
    bool OpenInEditor(const TEditedDocument& found, const QString& messageName, const TDocumentMerge& merge);

    QString leaveQuestion_;
    QString editorMessage_;
    std::vector<QLabel*> stepLabels_;
};
