/*
 * Turns a chosen file into RTF, holds it in wpFile and stores it as a company document under a
 * template. ConvertFile does the conversion and enables Import only when wpFile holds a complete
 * document; butOKClick then finds the template's number by name and inserts the text. FormShow
 * returns the dialog to the state with nothing converted. The template label is input as well as
 * display, since its text is the key of that lookup.
 */
#include "frmImportDoc.h"

#include "AppContext.h"
#include "CompanyDocuments.h"
#include "DBControls.h"
#include "DM1.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "RtfReader.h"
#include "RtfWriter.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "UiText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

TImportDoc::TImportDoc(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, const ui::WPDocument* shown,
                       QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services), shown_(shown)
{
    setObjectName(QStringLiteral("ImportDoc"));
    setWindowTitle(QStringLiteral("Import Custom Document into Tessaline Database"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblCategory = new QLabel(this);
    lblCategory->setObjectName(QStringLiteral("lblCategory"));
    lblMaster = new QLabel(this);
    lblMaster->setObjectName(QStringLiteral("lblMaster"));
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    edtFile->setReadOnly(true);
    butOpenFile = new QToolButton(this);
    butOpenFile->setObjectName(QStringLiteral("butOpenFile"));
    butOpenFile->setText(QStringLiteral("Open..."));
    connect(butOpenFile, &QToolButton::clicked, this, [this] { dm_.Guard([this] { edtFileButtonClick(); }); });
    Label2 = new QLabel(QStringLiteral("Tessaline Name"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    // The line edit also cuts text set by code to this length, so a long file name proposed as the
    // document name is shortened.
    edtName->setMaxLength(FormNameLength);
    new ui::TStorableTyping(edtName);
    butOK = new QPushButton(QStringLiteral("Import"), this);
    butOK->setObjectName(QStringLiteral("butOK"));
    butOK->setAutoDefault(false);
    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setObjectName(QStringLiteral("butCancel"));
    butCancel->setAutoDefault(false);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* file = new QHBoxLayout;
    file->addWidget(edtFile, 1);
    file->addWidget(butOpenFile);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Category:"), lblCategory);
    form->addRow(QStringLiteral("Template:"), lblMaster);
    form->addRow(QStringLiteral("File:"), file);
    form->addRow(Label2, edtName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butOK);
    buttons->addWidget(butCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(620, 220);
}

void TImportDoc::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event from the window system, such as restoring the window, must not run FormShow,
    // which would throw away the converted document.
    if (!event->spontaneous())
        FormShow();
}

void TImportDoc::FormShow()
{
    setWindowTitle(QStringLiteral("Import Custom Document into Tessaline Database"));
    Label2->setText(QStringLiteral("Tessaline Name"));
    butOK->setEnabled(false);
    edtFile->setText(QStringLiteral("Use Open button to select the document to import  ->"));
    edtName->clear();
    wpFile.Clear();
}

void TImportDoc::edtFileButtonClick()
{
    ui::TFileDialogRequest request;
    request.Title = QStringLiteral("Open");
    request.Filter = QStringLiteral("Word Files (*.doc *.docx)|*.doc;*.docx|Rich Text Files (*.rtf)|*.rtf");
    request.InitialDir = context_.DocumentsFolder;
    const std::optional<QString> path = services_.FileDialogs().OpenFile(request);
    // Leaving the file dialog without a choice keeps an earlier conversion and its name.
    if (path)
        ConvertFile(*path);
}

// Clears the earlier document and turns Import off before converting, so a failure cannot leave
// old text ready to be stored under the new file's name. The proposed name drops only the last
// suffix: "Leave.v2.docx" gives "Leave.v2".
bool TImportDoc::ConvertFile(const QString& fileName)
{
    QCoreApplication::processEvents();
    edtFile->setText(fileName);
    edtName->setText(QFileInfo(fileName).completeBaseName());
    wpFile.Clear();
    butOK->setEnabled(false);
    // A Word file takes LibreOffice seconds: it shows, with Cancel, and the
    // window stays painted meanwhile.
    std::optional<QProgressDialog> converting;
    // Handed to the converter as its check on whether to go on: false means the user pressed
    // Cancel. The progress window is created on the first call, so a conversion that never calls
    // it shows no window.
    const auto keepGoing = [&] {
        if (!converting) {
            // A range of 0 to 0 makes Qt show a busy bar without a percentage, as the length of
            // the conversion is not known.
            converting.emplace(
                QStringLiteral("Converting \"%1\" with LibreOffice...").arg(QFileInfo(fileName).fileName()),
                QStringLiteral("Cancel"), 0, 0, this);
            converting->setObjectName(QStringLiteral("Converting"));
            converting->setWindowTitle(windowTitle());
            converting->setWindowModality(Qt::WindowModal);
            converting->setMinimumDuration(0);
            converting->setMinimumWidth(400);
            converting->setAutoClose(false);
            converting->setAutoReset(false);
            converting->show();
        }
        // Handles events for at most about 20 ms a call, enough to repaint and notice Cancel
        // without holding up the converter for long.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !converting->wasCanceled();
    };
    const TConversion conversion = Converter.Convert(fileName, keepGoing);
    // Takes the progress window away before any error is shown or the dialog is used again; it
    // would not close by itself, as auto-close is off.
    converting.reset();
    if (conversion.Status == TConversion::TStatus::Cancelled)
        return false;
    if (conversion.Status != TConversion::TStatus::Converted) {
        // Nothing to store: Import stays off.
        dm_.ShowError(conversion.Problem);
        return false;
    }
    try {
        ui::LoadDocument(wpFile, conversion.Rtf);
    } catch (const ui::ERtfError& e) {
        // Past a bound of the reader (nested too deep, too large): told as the converter's refusals are.
        wpFile.Clear();
        dm_.ShowError(QString::fromLatin1(CannotConvertMessage) + QLatin1Char('\n') +
                      QStringLiteral("\"%1\" cannot be read: %2")
                          .arg(QFileInfo(fileName).fileName(), ui::ToQString(e.Message)));
        return false;
    }
    // The header is replaced in wpFile before Import is enabled, so what is stored already has it.
    // With no document shown, or one without a first header, the file keeps its own.
    if (shown_ && shown_->FirstHeader())
        ui::ReplaceFirstHeader(wpFile, ui::FirstHeaderRtf(*shown_));
    butOK->setEnabled(true);
    // The proposed name is selected so that typing replaces it at once.
    edtName->setFocus();
    edtName->selectAll();
    return true;
}

void TImportDoc::butOKClick()
{
    if (dm_.AskYesNo(QStringLiteral("Import selected document into database?")) != ui::mrYes)
        return;
    QCoreApplication::processEvents();
    // Both texts are converted before anything is looked up or stored, so one that cannot be
    // converted stops the import with the database untouched.
    const std::string name = ui::ToAnsiOrRaise(edtName->text());
    const std::string master = ui::ToAnsiOrRaise(lblMaster->text());
    const std::optional<std::int32_t> number = TemplateNumberByName(dm_, master);
    // An unknown template leaves the dialog open with the converted document still in wpFile.
    if (!number) {
        dm_.ShowError(QStringLiteral("The template \"%1\" cannot be found; the document was not imported.")
                          .arg(lblMaster->text()));
        return;
    }
    // Writes wpFile back to RTF instead of storing the converter's output, because the header was
    // changed only in wpFile.
    InsertConvertedDocument(dm_, *number, name, ui::WriteRtf(wpFile));
    if (OnDocumentImported)
        OnDocumentImported();
    // Comes last so that an exception while storing does not close the dialog as if the import had
    // succeeded.
    accept();
}

void actImportDocExecute(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, const QString& category,
                         const QString& master, const ui::WPDocument* shown,
                         const std::function<void()>& documentImported, QWidget* parent)
{
    TImportDoc dialog(context, dm, services, shown, parent);
    // The labels must be set before the dialog runs: FormShow does not touch them, and butOKClick
    // reads the template's name from lblMaster.
    dialog.lblCategory->setText(category);
    dialog.lblMaster->setText(master);
    dialog.OnDocumentImported = documentImported;
    services.Modal().Run(dialog);
}
