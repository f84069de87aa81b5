/*
 * Three modal dialogs that collect entries for a staff member and answer through done() with mrOk
 * or mrCancel. The critical date dialog and the wizards' question store nothing themselves:
 * whoever runs them reads the public widgets after mrOk. The document dialog goes further and
 * writes the link through InsertStaffDocument before it closes, so its StaffID must be set first.
 * In both entry dialogs a failed check shows a message, puts the focus on the field concerned and
 * leaves the dialog open.
 */
#include "frmCriticalDate.h"

#include "DM1.h"
#include "DBControls.h"
#include "DateBox.h"
#include "FileDialogs.h"
#include "StaffSql.h"
#include "UiMessages.h"
#include "UiServices.h"
#include "StaffWidgets.h"
#include "UiText.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Both date fields are made here so that they share the program's format settings; the parent owns
// the box.
QDateEdit* DatePicker(QWidget* parent)
{
    return new ui::TDateBox(ProgramFormatSettings(), parent);
}

} // namespace

// ---- critical date -----------------------------------------------------------------------

TFCriticalDate::TFCriticalDate(TDMGeneral& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FCriticalDate"));
    setWindowTitle(QStringLiteral("Critical Date"));
    auto* info = new QLabel(QStringLiteral("Critical Dates has multiple uses.  It can track and record training. "
                                           "Licenses, Performance Reviews and Salary Reviews for example."),
                            this);
    info->setWordWrap(true);
    edtItem = new QLineEdit(this);
    edtItem->setMaxLength(200);
    // The helper's pointer is not kept, and butOKClick still tests the text with ToAnsi before
    // accepting it.
    new ui::TStorableTyping(edtItem);
    dtpCritical = DatePicker(this);
    dtpReminder = DatePicker(this);
    // Made in the order they show, which Tab follows.
    chkNoRem = new QCheckBox(QStringLiteral("&No Reminder Date Required"), this);
    memNote = new QPlainTextEdit(this);
    // Tab leaves the note for the next control instead of typing a tab character into it.
    memNote->setTabChangesFocus(true);
    new ui::TStorableTyping(memNote);
    butOK = new QPushButton(QStringLiteral("OK"), this);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butOK->setDefault(true);
    // Kept as a member, unlike the other row labels, because chkNoRemClick greys it together with
    // its date.
    Label2 = new QLabel(QStringLiteral("Reminder Date"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Item"), edtItem);
    form->addRow(QStringLiteral("Critical Date"), dtpCritical);
    form->addRow(Label2, dtpReminder);
    form->addRow(QString(), chkNoRem);
    form->addRow(QStringLiteral("Reminder Note"), memNote);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(butOK, butCancel));
    resize(440, 360);

    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    // Listens to toggled, not clicked, so a setChecked from code that changes the box updates the
    // reminder row as well.
    connect(chkNoRem, &QCheckBox::toggled, this, [this] { chkNoRemClick(); });
}

// Only greys the reminder row. The date box keeps its value, so a reader of dtpReminder has to
// look at chkNoRem first.
void TFCriticalDate::chkNoRemClick()
{
    Label2->setEnabled(!chkNoRem->isChecked());
    dtpReminder->setEnabled(!chkNoRem->isChecked());
}

void TFCriticalDate::butOKClick()
{
    // The trim serves the test alone; an item typed with outer spaces stays in the field as typed.
    if (edtItem->text().trimmed().isEmpty()) {
        dm_.ShowError(QStringLiteral("Please enter the item description."));
        edtItem->setFocus();
        return;
    }
    // The item is tested before the note, and the first text refused ends the check with the focus
    // on its own box. The list's type is spelled out because the two widgets are of different
    // classes.
    for (QWidget* box : std::initializer_list<QWidget*>{edtItem, memNote}) {
        QString refusal;
        const QString text = box == edtItem ? edtItem->text() : memNote->toPlainText();
        if (!ui::ToAnsi(text, &refusal)) {
            dm_.ShowError(refusal);
            box->setFocus();
            return;
        }
    }
    // Tag changes only the wording of the question, not what is checked.
    const int answer = dm_.AskYesNo(Tag == 1 ? QStringLiteral("Confirm the changes?")
                                             : QStringLiteral("Confirm the new critical date?"));
    // Any other answer leaves the dialog open with the entries intact.
    if (answer == ui::mrYes)
        done(ui::mrOk);
}

// ---- the wizards' question -------------------------------------------------------------

TFCriticalDatesDialog::TFCriticalDatesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FCriticalDatesDialog"));
    setWindowTitle(QStringLiteral("Critical Dates"));
    auto* text = new QLabel(QStringLiteral("Do you want to create critical date entries in Staff File Manager for "
                                           "Start Date, Probationary Period and Performance Review for this staff "
                                           "member?"),
                            this);
    text->setWordWrap(true);
    chkOutlook = new QCheckBox(QStringLiteral("Send reminder to calendar"), this);
    // Hidden but still created, so chkOutlook is a valid pointer and reads unchecked unless code
    // ticks it.
    chkOutlook->setVisible(false);
    // Cancel comes first in the row; Enter still answers OK, and the dialog
    // opens with the focus on OK.
    butCancel = StaffButton("Cancel", this);
    butOK = new QPushButton(QStringLiteral("OK"), this);
    butOK->setDefault(true);
    butOK->setFocus();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(chkOutlook);
    layout->addLayout(ButtonRow(butCancel, butOK));
    connect(butOK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(butCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

// ---- document link -----------------------------------------------------------------------

namespace {

// Shown in the file field until a file is chosen. It is display text only: file_ stays empty
// meanwhile, and the checks go by file_.
const char* const AddDocumentPrompt = "Use Open button to select the document to add  ->";

} // namespace

TAddStaffDocument::TAddStaffDocument(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("AddStaffDocument"));
    setWindowTitle(QStringLiteral("Add Staff Document"));
    edtName = new QLineEdit(this);
    edtName->setMaxLength(512);
    new ui::TStorableTyping(edtName);
    edtFile = new QLineEdit(this);
    // Read-only, so the path shown can change only through FormShow and ChooseFile, which set
    // file_ along with it.
    edtFile->setReadOnly(true);
    // Wide enough for the whole prompt (the box's frame and margins besides).
    const int frame = edtFile->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edtFile);
    // The prompt's width plus both frames and 8 pixels: a frame of 2 adds 2 * 2 + 8 = 12.
    edtFile->setMinimumWidth(edtFile->fontMetrics().horizontalAdvance(QString::fromLatin1(AddDocumentPrompt)) +
                             2 * frame + 8);
    butFile = new QPushButton(QStringLiteral("..."), this);
    butFile->setToolTip(QStringLiteral("Select the file to import"));
    butOK = new QPushButton(QStringLiteral("Add"), this);
    butOK->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edtFile, 1);
    fileRow->addWidget(butFile);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Document Description"), edtName);
    form->addRow(QStringLiteral("File"), fileRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(butOK, butCancel));
    resize(520, 130);
    connect(butFile, &QPushButton::clicked, this, [this] { dm_.Guard([this] { ChooseFile(); }); });
    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    FormShow();
}

// Returns the dialog to its empty state. The constructor calls it once; a dialog shown again needs
// another call to drop the last file and description. StaffID is left alone.
void TAddStaffDocument::FormShow()
{
    butOK->setEnabled(false);
    file_.clear();
    edtFile->setText(QString::fromLatin1(AddDocumentPrompt));
    // Read from its start, not scrolled to its end.
    edtFile->setCursorPosition(0);
    edtName->clear();
}

void TAddStaffDocument::ChooseFile()
{
    ui::TFileDialogRequest request;
    // Labels and patterns alternate, parted by "|". The groups only narrow what is listed, since
    // the last one admits any file.
    request.Filter = QStringLiteral("Word Documents (*.doc; *.rtf)|*.doc;*.rtf|Excel Files (*.xls)|*.xls|Image Files "
                                    "(*.jpg; *.bmp; *.gif)|*.jpg; *.bmp; *.gif; *.jpeg|PDF Documents (*.pdf)|*.pdf|"
                                    "HTML Files (*.html)|*.htm;*.html|Text Files (*.txt)|*.txt|Any file (*.*)|*.*");
    const std::optional<QString> path = services_.FileDialogs().OpenFile(request);
    // Cancelling the file dialog keeps an earlier choice, and Add stays as it was.
    if (!path)
        return;
    file_ = *path;
    edtFile->setText(*path);
    butOK->setEnabled(true);
    // The description is the next thing to type; selecting it lets typing replace what is there.
    edtName->setFocus();
    edtName->selectAll();
}

void TAddStaffDocument::butOKClick()
{
    if (edtName->text().trimmed().isEmpty()) {
        dm_.ShowError(QStringLiteral("Please enter de document description"));
        edtName->setFocus();
        return;
    }
    QString refusal;
    if (!ui::ToAnsi(edtName->text(), &refusal)) {
        dm_.ShowError(refusal);
        edtName->setFocus();
        return;
    }
    // Looked up again on Add, because the file may have been moved or deleted since it was chosen.
    // A folder fails isFile too.
    if (file_.isEmpty() || !QFileInfo(file_).isFile()) {
        dm_.ShowError(QStringLiteral("Selected file is invalid, please try again"));
        butFile->setFocus();
        return;
    }
    // The path must be storable and at most 1024 UTF-16 units: 1024 passes, 1025 is refused. The
    // user sees the general message here, not the text in refusal.
    if (!ui::ToAnsi(file_, &refusal) || file_.size() > 1024) {
        dm_.ShowError(QStringLiteral("Selected file is invalid, please try again"));
        butFile->setFocus();
        return;
    }
    if (dm_.AskYesNo(QStringLiteral("Add selected document link into database?")) != ui::mrYes)
        return;
    // Stored before done, so an error raised by the insert skips the close.
    InsertStaffDocument(dm_, StaffID, file_, edtName->text());
    done(ui::mrOk);
}
