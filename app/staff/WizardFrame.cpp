/*
 * Provides the common frame of the staff wizards: a stack of numbered pages with Cancel, Back,
 * Next and Finish, and helpers that find, edit, preview, print and save the documents. Showing the
 * dialog runs FormShow, which goes to the first step; from there page changes go through SetStep,
 * and hooks such as CanLeaveStep, CanGoBack and FinishWork decide whether a move goes ahead.
 * Documents are looked up by name or number, merged when a merge is given and passed to the shared
 * editor or the output service. PrintRun surrounds a series of PrintForm calls and sets the
 * Printed flag that Finish checks.
 */
#include "WizardFrame.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentLookup.h"
#include "DocumentMerge.h"
#include "DocumentPrinter.h"
#include "DocumentsSql.h"
#include "PrintDialogs.h"
#include "PrintJob.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "ShellDocumentOutput.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"
#include "WPDocument.h"
#include "frmPrinting.h"
#include "frmSimpleEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QScopeGuard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

// Accepts ASCII digits with at most one point: "12.50" passes, "1.2.3" does not. Invalid makes a
// line edit refuse the keystroke. An empty text and a lone "." are acceptable too, so whoever
// reads the field must handle both.
QValidator::State TRateValidator::validate(QString& input, int&) const
{
    int points = 0;
    for (const QChar c : input) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (!c.isDigit() || c.unicode() > 127)
            return Invalid;
    }
    return points > 1 ? Invalid : Acceptable;
}

TWizardFrame::TWizardFrame(TWizardServices& services, const QString& caption, const QString& leaveQuestion,
                           const QString& editorMessage, QWidget* parent)
    : QDialog(parent), services_(services), context_(services.Context), dm_(services.DM),
      leaveQuestion_(leaveQuestion), editorMessage_(editorMessage)
{
    setWindowTitle(caption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowCloseButtonHint);
    pagWiz = new QStackedWidget(this);
    pagWiz->setObjectName(QStringLiteral("pagWiz"));
    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Without this each button of a dialog would become the default on focus and take Enter
        // away from Next.
        b->setAutoDefault(false);
        return b;
    };
    butCancel = button("butCancel", QStringLiteral("Cancel"));
    butBack = button("butBack", QStringLiteral("< Back"));
    butNext = button("butNext", QStringLiteral("Next >"));
    butFinish = button("butFinish", QStringLiteral("Finish"));
    // Next is the default button (Enter presses it).
    butNext->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(butCancel);
    buttons->addStretch();
    buttons->addWidget(butBack);
    // Next and Finish share one place; Finish shows only while Next is hidden.
    auto* place = new QGridLayout;
    place->addWidget(butNext, 0, 0);
    place->addWidget(butFinish, 0, 0);
    buttons->addLayout(place);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pagWiz, 1);
    layout->addLayout(buttons);
    // The slots run inside the data module's Guard, as do the page buttons connected through
    // Guarded.
    connect(butCancel, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butCancelClick(); }); });
    connect(butBack, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butBackClick(); }); });
    connect(butNext, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butNextClick(); }); });
    connect(butFinish, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butFinishClick(); }); });
}

// Appends a page under a bold step label; the order of the calls is the order of the steps. All
// the labels are rewritten each time because the total changes: a third page turns "Step 1 of 2"
// into "Step 1 of 3".
void TWizardFrame::AddStep(QWidget* page)
{
    auto* holder = new QWidget(pagWiz);
    auto* layout = new QVBoxLayout(holder);
    auto* label = new QLabel(holder);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    layout->addWidget(page, 1);
    pagWiz->addWidget(holder);
    stepLabels_.push_back(label);
    for (std::size_t i = 0; i < stepLabels_.size(); ++i)
        stepLabels_[i]->setText(QStringLiteral("Step %1 of %2").arg(i + 1).arg(stepLabels_.size()));
}

QLabel* TWizardFrame::TitleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QPushButton* TWizardFrame::PageButton(QWidget* page, const char* name, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), page);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QLineEdit* TWizardFrame::NameField(QWidget* page, const char* name)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

// Creates the combo box and its Edit button and returns them through the reference parameters, so
// the caller's pointers are set only after this call.
QHBoxLayout* TWizardFrame::ListRow(QWidget* page, QComboBox*& list, const char* listName, QPushButton*& edit,
                                   const char* editName)
{
    list = new QComboBox(page);
    list->setObjectName(QString::fromLatin1(listName));
    edit = PageButton(page, editName, "Edit");
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addWidget(edit);
    return row;
}

// Fills one grid row: check box, field, Preview button. The field must already have the page as
// its parent, because the other two widgets take their parent from it. The box starts ticked.
void TWizardFrame::AddPrintRow(QGridLayout* grid, int row, QCheckBox*& box, const char* boxName, const char* caption,
                               QWidget* field, QPushButton*& preview, const char* previewName)
{
    QWidget* page = field->parentWidget();
    box = new QCheckBox(QString::fromLatin1(caption), page);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setChecked(true);
    preview = PageButton(page, previewName, "Preview");
    grid->addWidget(box, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(preview, row, 2);
}

void TWizardFrame::LayPrintPage(QWidget* page, const QString& title, QGridLayout* rows, QPushButton* first,
                                QPushButton* second)
{
    // Column 1 holds the fields placed by AddPrintRow, so they take the spare width.
    rows->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(first);
    buttons->addWidget(second);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TitleLabel(title, page));
    layout->addLayout(rows);
    layout->addLayout(buttons);
    layout->addStretch();
}

void TWizardFrame::Guarded(QPushButton* button, std::function<void()> click)
{
    connect(button, &QPushButton::clicked, this, [this, click] { dm_.Guard(click); });
}

int TWizardFrame::Step() const
{
    return pagWiz->currentIndex();
}

int TWizardFrame::StepCount() const
{
    return pagWiz->count();
}

// Shows a page and sets the buttons to match: of 4 steps, index 3 hides Next and shows Finish, and
// index 0 disables Back. StepShown comes last, when page and buttons are already in place, and
// runs on each entry, also when going back.
void TWizardFrame::SetStep(int index)
{
    pagWiz->setCurrentIndex(index);
    const bool last = index == StepCount() - 1;
    butNext->setVisible(!last);
    butFinish->setVisible(last);
    butBack->setEnabled(index > 0);
    StepShown(index);
}

// Starts the wizard afresh, so a run printed in an earlier showing does not count. The steps must
// have been added by now.
void TWizardFrame::FormShow()
{
    Printed = false;
    SetStep(0);
}

void TWizardFrame::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Starting again then would throw the user back to the first step.
    if (!event->spontaneous())
        dm_.Guard([this] { FormShow(); });
}

void TWizardFrame::reject()
{
    // Escape and the window's close ask as Cancel does.
    dm_.Guard([this] { butCancelClick(); });
}

void TWizardFrame::butBackClick()
{
    if (Step() == 0) {
        QApplication::beep();
        return;
    }
    if (CanGoBack(Step()))
        SetStep(Step() - 1);
}

void TWizardFrame::butNextClick()
{
    // Asked before the check for the last step, so a page can refuse even where there is no next
    // one.
    if (!CanLeaveStep(Step()))
        return;
    if (Step() == StepCount() - 1) {
        QApplication::beep();
        return;
    }
    SetStep(Step() + 1);
}

// Closes through done(), not reject(), which is overridden to call this method and would ask the
// question again.
void TWizardFrame::butCancelClick()
{
    // Leaving drops what the steps hold: Enter answers No.
    if (dm_.AskYesNo(leaveQuestion_, ui::mrNo) == ui::mrYes)
        done(QDialog::Rejected);
}

// After a print run the wizard waits for the job to close; without one the user must confirm. Only
// then does FinishWork run, and if it returns false the dialog stays open.
void TWizardFrame::butFinishClick()
{
    if (Printed) {
        if (services_.Printer.Job().IsOpen()) {
            dm_.ShowInfo(QStringLiteral("Please wait until the printing is finished to close the wizard"));
            services_.Printing.raise();
            return;
        }
    } else if (dm_.AskYesNo(QStringLiteral("Are you sure you want to finish the wizard without print?")) !=
               ui::mrYes) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Puts the cursor back on each way out, also when FinishWork throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    if (FinishWork())
        done(QDialog::Accepted);
}

void TWizardFrame::FillDocCombo(QComboBox* combo, std::int32_t number, const QString& select)
{
    FillDocCombo(combo, DocumentNamesByNumber(dm_, number), select);
}

// An empty list of names leaves the combo as it was, old entries included. With no name to select,
// the first entry is chosen; otherwise the match ignores case, and a name that is not found leaves
// nothing selected.
void TWizardFrame::FillDocCombo(QComboBox* combo, const std::vector<std::string>& names, const QString& select)
{
    if (names.empty())
        return;
    combo->clear();
    for (const std::string& name : names)
        combo->addItem(ui::ToQString(name));
    if (select.isEmpty()) {
        combo->setCurrentIndex(0);
        return;
    }
    combo->setCurrentIndex(-1);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(select, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            break;
        }
}

void TWizardFrame::FillDocComboByNumber(std::int32_t number, QComboBox* combo)
{
    // Cleared here because FillDocCombo does not touch the combo when there are no names. Old
    // entries would otherwise stay and keep it visible.
    combo->clear();
    FillDocCombo(combo, number);
    combo->setVisible(combo->count() > 0);
}

namespace {

// The template of that name, else the business's document of that name.
std::optional<TEditedDocument> FindWizardDocument(TDMGeneral& dm, const QString& name)
{
    const std::string ansi = ui::ToAnsiOrRaise(name);
    // The template wins when both kinds have a document of this name. If neither has one the error
    // is shown here, so callers only test the result.
    std::optional<TEditedDocument> found = FindEditedDocument(dm, dlTemplate, ansi);
    if (!found)
        found = FindEditedDocument(dm, dlCompanyDocument, ansi);
    if (!found)
        dm.ShowError(QStringLiteral("ERROR: \"%1\" form not found").arg(name));
    return found;
}

// The text with `merge` applied, as stored.
std::string Merged(const std::string& text, const TDocumentMerge& merge)
{
    // Without a merge the stored text is returned unchanged, not read and written again as RTF.
    if (!merge)
        return text;
    ui::WPDocument doc;
    ui::LoadDocument(doc, text);
    merge(doc);
    return ui::WriteRtf(doc);
}

} // namespace

// True only when the document was saved under a different name; saving it under the same name
// gives false. EditSaved must run first, as the editor's DocName is read afterwards, and a failed
// edit skips that comparison.
bool TWizardFrame::EditForm(const QString& name, const TDocumentMerge& merge)
{
    return EditSaved(name, merge) && ui::ToQString(services_.Editor.DocName) != name;
}

bool TWizardFrame::EditSaved(const QString& name, const TDocumentMerge& merge)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<TEditedDocument> found = [&] {
        // The guard belongs to the inner function, so the wait cursor is gone before the editor
        // opens.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        return FindWizardDocument(dm_, name);
    }();
    return found && OpenInEditor(*found, name, merge);
}

// Opens the first template filed under the number, without a merge. The name serves only the
// messages and need not match the template's own.
bool TWizardFrame::EditMaster(std::int32_t number, const QString& name)
{
    const std::vector<std::string> masters = TemplateNamesByNumber(dm_, number);
    std::optional<TEditedDocument> found;
    if (!masters.empty())
        found = FindEditedDocument(dm_, dlTemplate, masters.front());
    if (!found) {
        dm_.ShowError(QStringLiteral("ERROR: \"%1\" form not found").arg(name));
        return false;
    }
    return OpenInEditor(*found, name, {});
}

// The editor is shared between calls, so its document fields are set again before it is shown.
// ShowModal returns when the user is done, and Saved then tells whether anything was stored.
bool TWizardFrame::OpenInEditor(const TEditedDocument& found, const QString& messageName, const TDocumentMerge& merge)
{
    TfrmEditor& editor = services_.Editor;
    editor.DocNum = found.Number;
    editor.SubCatID = found.SubCatID;
    editor.SubCatID2 = found.SubCatID2;
    editor.MustSaveAs = found.MustSaveAs;
    context_.EditorSavePDF = found.SavePDF;
    editor.panMessage->setText(editorMessage_.arg(messageName));
    editor.LoadText(Merged(found.Text, merge));
    editor.DocName = found.Name;
    editor.ShowModal();
    return editor.Saved;
}

void TWizardFrame::PreviewForm(const QString& name, const TDocumentMerge& merge)
{
    if (const std::optional<TEditedDocument> found = FindWizardDocument(dm_, name))
        services_.Output.PreviewDocument(Merged(found->Text, merge),
                                         found->SavePDF && (found->MustSaveAs || companyPdfFromTemplate_));
}

// Hands over the stored text and the merge separately, whereas PreviewForm merges first and passes
// on the finished text.
void TWizardFrame::PrintForm(const QString& name, const TDocumentMerge& merge)
{
    // A cancelled run prints nothing more.
    if (context_.PrintCancelled)
        return;
    if (const std::optional<TEditedDocument> found = FindWizardDocument(dm_, name))
        services_.Output.PrintMerged(found->Text, found->Name, merge);
}

// Expects the caller to have set the wait cursor, as butFinishClick does around FinishWork. For
// the error message one cursor override is lifted and then put back, so the caller's own restore
// still balances.
bool TWizardFrame::SaveMergedMaster(std::int32_t number, const std::string& baseName, const TDocumentMerge& merge)
{
    const std::optional<std::string> text = ReadTemplateTextByNumber(dm_, number);
    if (!text) {
        QApplication::restoreOverrideCursor();
        dm_.ShowError(QStringLiteral("ERROR: master form not found"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return false;
    }
    // Stored with the business fields filled as well, as the editor stores a
    // document: the stored text reads as printed (printing fills them again).
    const auto all = [&](ui::WPDocument& doc) {
        if (merge)
            merge(doc);
        MergeBusinessFields(doc, dm_);
    };
    SaveMergedDocument(dm_, number, baseName, Merged(*text, all), services_.Saved);
    return true;
}

// Returns false only when the print dialog is declined; a run cancelled later still gives true and
// still counts as printed for Finish.
bool TWizardFrame::PrintRun(const std::function<void()>& documents)
{
    if (!services_.Services.PrintDialogs().Print(services_.Printer.Printer(), {}))
        return false;
    Printed = true;
    ui::PrintJob& job = services_.Printer.Job();
    job.Begin(windowTitle());
    // Must be cleared before the documents run: PrintForm prints nothing while it is set, so a
    // cancelled earlier run would silence this one.
    context_.PrintCancelled = false;
    services_.Printing.show();
    // Ends the job and closes the printing window also when a document throws; a job left open
    // would keep Finish from closing the wizard.
    const auto end = qScopeGuard([&] {
        // A cancelled run has ended the job already.
        job.End();
        services_.Printing.close();
    });
    documents();
    return true;
}
