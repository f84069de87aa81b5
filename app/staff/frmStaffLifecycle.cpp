/*
 * Builds four small dialogs and leaves what they gather to their callers. The termination, delete
 * and notes dialogs each run typed text through Storable, and close with ui::mrOk only once their
 * checks and questions pass; a refusal leaves the dialog open with its entries intact. The find
 * window is different: it stays open beside the staff manager, keeps the ids of one search, and
 * steps the manager's visible list through them. The OK and Find Next clicks run inside the data
 * module's Guard, and messages and questions go through that module too.
 */
#include "frmStaffLifecycle.h"

#include "DM1.h"
#include "UiMessages.h"
#include "StaffWidgets.h"
#include "StaffWizard.h"
#include "UiText.h"
#include "frmStaffFileManager.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Text the database cannot hold is refused where it was typed.
bool Storable(TDMGeneral& dm, QWidget* box, const QString& text)
{
    QString refusal;
    // The converted text is dropped here; only success matters. On failure ToAnsi supplies the
    // message, and focus returns to the box once it has been shown.
    if (ui::ToAnsi(text, &refusal))
        return true;
    dm.ShowError(refusal);
    box->setFocus();
    return false;
}

} // namespace

// ---- termination data ---------------------------------------------------------------------

TfrmTerminate::TfrmTerminate(TDMGeneral& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("frmTerminate"));
    setWindowTitle(QStringLiteral("Termination Data"));
    lblName = BoldLabel(this);
    cal = new QCalendarWidget(this);
    chkSurvey = new QCheckBox(QStringLiteral("Exit Survey Conducted"), this);
    chkControllable = new QCheckBox(QStringLiteral("Was Controllable"), this);
    chkReemploy = new QCheckBox(QStringLiteral("Would Reemploy"), this);
    memNotes = new QPlainTextEdit(this);
    // Tab leaves the memo here, so the dialog can be walked by keyboard; the notes editor below
    // keeps Tab as a character to type.
    memNotes->setTabChangesFocus(true);
    memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butOK = new QPushButton(QStringLiteral("OK"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblName);
    layout->addWidget(new QLabel(QStringLiteral("Termination Date"), this));
    layout->addWidget(cal);
    layout->addWidget(chkSurvey);
    layout->addWidget(chkControllable);
    layout->addWidget(chkReemploy);
    layout->addWidget(new QLabel(QStringLiteral("Termination Notes"), this));
    layout->addWidget(memNotes);
    layout->addLayout(ButtonRow(butCancel, butOK));
    // Needs the finished layout, as the size hint comes from it. Each dimension takes the larger
    // value: a hint of 350 by 600 gives 380 by 600.
    setFixedSize(sizeHint().expandedTo(QSize(380, 560)));

    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

void TfrmTerminate::butOKClick()
{
    // An empty error string means the date is accepted. Start must be set by the caller before OK
    // is clicked. The date and notes are checked ahead of the question, so the user confirms only
    // data that has passed.
    if (const QString error = TerminationDateError(Start, cal->selectedDate()); !error.isEmpty()) {
        dm_.ShowError(error);
        cal->setFocus();
        return;
    }
    if (!Storable(dm_, memNotes, memNotes->toPlainText()))
        return;
    // The label doubles as the name in the question, so the caller has to fill lblName first. Any
    // answer but Yes returns to the dialog.
    if (dm_.AskYesNo(QStringLiteral("Confirm termination data for ") + lblName->text() + QStringLiteral("?")) ==
        ui::mrYes)
        done(ui::mrOk);
}

// Reads the widgets directly, so it can be called after the dialog has closed but before it is
// destroyed.
TTermination TfrmTerminate::Termination(const QString& oldNotes) const
{
    TTermination termination;
    termination.Date = cal->selectedDate();
    termination.SurveyConducted = chkSurvey->isChecked();
    termination.WasControllable = chkControllable->isChecked();
    termination.WouldReemploy = chkReemploy->isChecked();
    termination.Notes = TerminationNotes(oldNotes, memNotes->toPlainText());
    return termination;
}

// ---- delete note --------------------------------------------------------------------------

TfrmSFMDel::TfrmSFMDel(TDMGeneral& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("frmSFMDel"));
    setWindowTitle(QStringLiteral("Delete SFM Record"));
    lblDelete = BoldLabel(this);
    memDelete = new QLineEdit(this);
    memDelete->setMaxLength(255);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butOK = new QPushButton(QStringLiteral("OK"), this);
    // Qt makes a dialog's push buttons auto-default; with both turned off, Enter in the note line
    // presses neither OK nor Cancel.
    butOK->setAutoDefault(false);
    butCancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDelete);
    layout->addWidget(new QLabel(QStringLiteral("Delete Note"), this));
    layout->addWidget(memDelete);
    layout->addLayout(ButtonRow(butCancel, butOK));
    resize(420, 150);

    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

void TfrmSFMDel::butOKClick()
{
    if (!Storable(dm_, memDelete, memDelete->text()))
        return;
    if (dm_.AskYesNo(QStringLiteral("Confirm you want to delete this record?"), ui::mrNo) == ui::mrYes)
        done(ui::mrOk);
}

// ---- notes --------------------------------------------------------------------------------

TEditNotes::TEditNotes(TDMGeneral& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("EditNotes"));
    setWindowTitle(QStringLiteral("Notes for"));
    memNotes = new QPlainTextEdit(this);
    memNotes->setTabChangesFocus(false);
    memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    butOK = new QPushButton(QStringLiteral("OK"), this);
    butOK->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memNotes);
    layout->addLayout(ButtonRow(butOK, butCancel));
    resize(520, 400);

    connect(butOK, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butOKClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, &TEditNotes::reject);
}

void TEditNotes::showEvent(QShowEvent* event)
{
    // The baseline for reject(): the caller's notes must be in the memo before the window shows,
    // or they would count as typed changes.
    shown_ = memNotes->toPlainText();
    QDialog::showEvent(event);
}

void TEditNotes::reject()
{
    // QDialog's close handling also comes through reject() and ignores the close if the window is
    // still visible afterwards, so returning without done() keeps it open.
    dm_.Guard([this] {
        // Typed notes are thrown away only on purpose: Enter answers No.
        if (!memNotes->isReadOnly() && memNotes->toPlainText() != shown_ &&
            dm_.AskYesNo(QStringLiteral("All changes will be lost, confirm?"), ui::mrNo) != ui::mrYes)
            return;
        done(ui::mrCancel);
    });
}

void TEditNotes::SetViewOnly()
{
    butOK->setVisible(false);
    butCancel->setText(QStringLiteral("Close"));
    // Also switches off the question in reject(), which is asked only for an editable memo.
    memNotes->setReadOnly(true);
}

void TEditNotes::butOKClick()
{
    // Calling done() directly bypasses reject(), so accepted notes raise no question about lost
    // changes.
    if (Storable(dm_, memNotes, memNotes->toPlainText()))
        done(ui::mrOk);
}

// ---- find ---------------------------------------------------------------------------------

TSFMFind::TSFMFind(TDMGeneral& dm, TfrmSFM& manager) : QDialog(&manager), dm_(dm), manager_(manager)
{
    setObjectName(QStringLiteral("SFMFind"));
    setWindowTitle(QStringLiteral("Find"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt deletes the window when it closes, so it must be created with new, and pointers to it
    // must cope with its going.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    edtFind = new QLineEdit(this);
    cmbLook = new QComboBox(this);
    // The item's index is cast straight to TStaffFindLook in butFindClick, so the order here must
    // follow that enum's values.
    cmbLook->addItems({QStringLiteral("First Name & Surname"), QStringLiteral("Surname"), QStringLiteral("First Name")});
    butFind = new QPushButton(QStringLiteral("Find Next"), this);
    butFind->setDefault(true);
    butCancel = new QPushButton(QStringLiteral("Cancel"), this);
    butCancel->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Find What"), edtFind);
    form->addRow(QStringLiteral("Look In"), cmbLook);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(butFind);
    buttons->addWidget(butCancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);
    resize(440, 110);
    FindPage = manager_.Page();

    connect(butFind, &QPushButton::clicked, this, [this] { dm_.Guard([this] { butFindClick(); }); });
    connect(butCancel, &QPushButton::clicked, this, &QDialog::close);
    // Changed text or a changed look-in choice makes the stored matches stale, so the next click
    // searches again.
    connect(edtFind, &QLineEdit::textChanged, this, [this] { Restart(); });
    connect(cmbLook, &QComboBox::currentIndexChanged, this, [this] { Restart(); });
}

bool TSFMFind::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TSFMFind::FormActivate()
{
    FindPage = manager_.Page();
}

void TSFMFind::closeEvent(QCloseEvent* event)
{
    manager_.FindWindowOpen = false;
    QDialog::closeEvent(event);
}

void TSFMFind::Say(const QString& text)
{
    // This window stays on top and could cover the message. Hiding is not closing, so it does not
    // set off the deletion on close.
    hide();
    dm_.ShowInfo(text);
    show();
}

void TSFMFind::butFindClick()
{
    if (manager_.Page() != FindPage)
        Restart();
    // With matches 7 and 12, the first click goes to 7 and the second to 12; the third makes next_
    // 2, reports the end and restarts, so a fourth searches afresh.
    if (searched_) {
        if (++next_ >= found_.size()) {
            Say(QStringLiteral("No more records found"));
            Restart();
            return;
        }
        manager_.LocateOnPage(found_[next_]);
        return;
    }
    if (!Storable(dm_, edtFind, edtFind->text()))
        return;
    // A combo box without a selection has index -1, which max turns into the first choice.
    found_ = FindStaff(dm_, static_cast<TStaffFindLook>(std::max(0, cmbLook->currentIndex())), manager_.PageState(),
                       edtFind->text());
    FindPage = manager_.Page();
    if (found_.empty()) {
        Say(QStringLiteral("Not found"));
        return;
    }
    // Set only once there is a match, so searched_ implies a non-empty found_; after "Not found"
    // the next click queries again.
    searched_ = true;
    next_ = 0;
    manager_.LocateOnPage(found_[0]);
}
