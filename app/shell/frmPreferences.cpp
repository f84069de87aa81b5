/*
 * Lets the user edit the PDF folder, the reminder settings and the start-up password in a modal
 * dialog with two pages. The constructor fills the widgets from the application context and asks
 * the database whether a password is set; while the dialog is open, its slots change widgets
 * alone. OK closes it once the folder and the password pair pass their checks. EditPreferences
 * then reads the widgets, copies the values into the context, saves them and finally deals with
 * the password, so Cancel leaves both context and database as they were.
 */
#include "frmPreferences.h"

#include "AppContext.h"
#include "CompaniesSql.h"
#include "DM1.h"
#include "DBControls.h"
#include "DateTime.h"
#include "FileDialogs.h"
#include "ModalRunner.h"
#include "Preferences.h"
#include "ShellService.h"
#include "StaffReminders.h"
#include "UiServices.h"
#include "UiText.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Takes the time of day from a day count whose fraction is the time. The absolute value makes a
// negative count work too: 0.375 gives 09:00, and -1.25 gives 06:00 because its fraction is read
// as 0.25.
QTime TimeOf(double dateTime)
{
    double day = 0;
    const double fraction = std::abs(std::modf(dateTime, &day));
    // Rounding to whole milliseconds can reach 86400000 for a fraction just below 1; the remainder
    // turns that into midnight instead of a full extra day.
    return QTime(0, 0).addMSecs(static_cast<int>(std::lround(fraction * 86400000.0)) % 86400000);
}

// The reverse of TimeOf with no day part: the result is at least 0 and below 1, so 09:30 becomes
// 34200000 / 86400000, about 0.3958.
double TimeValue(const QTime& time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

// Builds both pages, then fills them, and connects the signals last so that setting the initial
// values runs none of the slots.
TPreferences::TPreferences(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
    : QDialog(parent), context_(context), dm_(dm), services_(services)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    pagPreferences = new QTabWidget(this);
    pagPreferences->setObjectName(QStringLiteral("pagPreferences"));

    auto* general = new QWidget(pagPreferences);
    edtFolder = new QLineEdit(general);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    new ui::TStorableTyping(edtFolder);
    butFolder = new QToolButton(general);
    butFolder->setObjectName(QStringLiteral("butFolder"));
    butFolder->setText(QStringLiteral("..."));
    auto* folder = new QHBoxLayout;
    folder->addWidget(edtFolder, 1);
    folder->addWidget(butFolder);
    chkPass = new QCheckBox(QStringLiteral("Password Required"), general);
    chkPass->setObjectName(QStringLiteral("chkPass"));
    lblPass1 = new QLabel(QStringLiteral("Password"), general);
    lblPass2 = new QLabel(QStringLiteral("Confirm Password"), general);
    edtPass1 = new QLineEdit(general);
    edtPass1->setObjectName(QStringLiteral("edtPass1"));
    edtPass2 = new QLineEdit(general);
    edtPass2->setObjectName(QStringLiteral("edtPass2"));
    for (QLineEdit* edit : {edtPass1, edtPass2})
        edit->setEchoMode(QLineEdit::Password);
    auto* generalForm = new QFormLayout(general);
    generalForm->addRow(new QLabel(QStringLiteral("Default folder for save PDF files"), general));
    generalForm->addRow(folder);
    generalForm->addRow(chkPass);
    generalForm->addRow(lblPass1, edtPass1);
    generalForm->addRow(lblPass2, edtPass2);
    pagPreferences->addTab(general, QStringLiteral("General"));

    // The reminders go to the business's calendar file, which the user adds
    // to a calendar program; the page says where it is.
    auto* reminders = new QWidget(pagPreferences);
    chkUseO = new QCheckBox(QStringLiteral("Use calendar appointments for reminders"), reminders);
    chkUseO->setObjectName(QStringLiteral("chkUseO"));
    edtTime = new ui::TTimeBox(reminders);
    edtTime->setObjectName(QStringLiteral("edtTime"));
    chkWarn = new QCheckBox(QStringLiteral("Advise me when a calendar reminder is sent"), reminders);
    chkWarn->setObjectName(QStringLiteral("chkWarn"));
    edtCalendar = new QLineEdit(reminders);
    edtCalendar->setObjectName(QStringLiteral("edtCalendar"));
    edtCalendar->setReadOnly(true);
    butCalendarFolder = new QPushButton(QStringLiteral("Open Folder"), reminders);
    butCalendarFolder->setObjectName(QStringLiteral("butCalendarFolder"));
    // Push buttons in a dialog are auto-default, so without this Enter could open the folder
    // instead of pressing OK.
    butCalendarFolder->setAutoDefault(false);
    auto* calendar = new QHBoxLayout;
    calendar->addWidget(edtCalendar, 1);
    calendar->addWidget(butCalendarFolder);
    auto* remindersForm = new QFormLayout(reminders);
    remindersForm->addRow(chkUseO);
    remindersForm->addRow(QStringLiteral("Default Appointment Time"), edtTime);
    remindersForm->addRow(chkWarn);
    remindersForm->addRow(new QLabel(QStringLiteral("Calendar file (add it to your calendar program)"), reminders));
    remindersForm->addRow(calendar);
    pagPreferences->addTab(reminders, QStringLiteral("Reminders"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pagPreferences);
    layout->addWidget(buttons);
    // Wide enough for the calendar file's full name in a usual data folder.
    resize(620, 280);

    edtFolder->setText(context_.DocumentsFolder);
    chkUseO->setChecked(context_.UseOutlook);
    edtTime->setTime(TimeOf(context_.AppointmentTime));
    chkWarn->setChecked(context_.WarnOutlook);
    edtCalendar->setText(QDir::toNativeSeparators(BusinessCalendarFile(context_)));
    edtCalendar->setToolTip(edtCalendar->text());
    // Setting the text leaves the cursor at its end, which would scroll a long path; this shows
    // its beginning.
    edtCalendar->setCursorPosition(0);
    // The dialog learns whether a password is set, not what it is. The result drives the
    // placeholder, the tick and the enabled state below, and later tells EditPreferences what an
    // empty field means.
    dm_.Guard([this] { passwordSet_ = StartupPasswordSet(dm_); });
    if (passwordSet_)
        for (QLineEdit* edit : {edtPass1, edtPass2})
            edit->setPlaceholderText(QStringLiteral("(unchanged)"));
    chkPass->setChecked(passwordSet_);
    // Done by hand because chkPassClick is not connected yet; the slot keeps the same four widgets
    // in step afterwards.
    for (QWidget* widget : std::initializer_list<QWidget*>{lblPass1, lblPass2, edtPass1, edtPass2})
        widget->setEnabled(passwordSet_);
    edtFolder->setFocus();

    connect(chkPass, &QCheckBox::toggled, this, &TPreferences::chkPassClick);
    connect(butFolder, &QToolButton::clicked, this, &TPreferences::butFolderClick);
    connect(butCalendarFolder, &QPushButton::clicked, this, &TPreferences::butCalendarFolderClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &TPreferences::butOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Unticking disables the password fields but keeps their text, so ticking again brings back what
// was typed.
void TPreferences::chkPassClick()
{
    const bool on = chkPass->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{lblPass1, lblPass2, edtPass1, edtPass2})
        widget->setEnabled(on);
    if (on && isEnabled())
        edtPass1->setFocus();
}

// A cancelled selection returns no value and leaves the field alone. A chosen folder goes into the
// field and is checked on OK like a typed one.
void TPreferences::butFolderClick()
{
    if (const std::optional<QString> folder = services_.FileDialogs().SelectFolder(
            QStringLiteral("Select the default folder for your PDF files"), edtFolder->text()))
        edtFolder->setText(*folder);
}

// Works the path out again from the context rather than from the displayed text, and drops the
// file name to get the folder.
void TPreferences::butCalendarFolderClick()
{
    const QString folder = QFileInfo(BusinessCalendarFile(context_)).absolutePath();
    if (!services_.Shell().OpenFolder(folder))
        dm_.ShowError(QStringLiteral("The folder \"%1\" could not be opened.").arg(QDir::toNativeSeparators(folder)));
}

// Each failed check returns before accept(), which keeps the dialog open with the user's input
// intact.
void TPreferences::butOKClick()
{
    if (const QString error = DocumentsFolderError(edtFolder->text()); !error.isEmpty()) {
        // OK can be pressed from the Reminders page, so the General page is brought forward before
        // its folder field takes the focus.
        pagPreferences->setCurrentIndex(0);
        dm_.ShowError(error);
        edtFolder->setFocus();
        return;
    }
    // Compared only while the box is ticked, so leftover text in disabled fields cannot block OK.
    // Two empty fields count as equal; EditPreferences decides what they mean.
    if (chkPass->isChecked() && edtPass1->text() != edtPass2->text()) {
        dm_.ShowError(QStringLiteral("Passwords are different, please try again."));
        edtPass1->setFocus();
        return;
    }
    accept();
}

void EditPreferences(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent)
{
    TPreferences dialog(context, dm, services, parent);
    if (services.Modal().Run(dialog) != QDialog::Accepted)
        return;
    // Text the database's code page cannot hold is refused before anything is written.
    const std::string folder = ui::ToAnsiOrRaise(dialog.edtFolder->text());
    // The Qt text is kept beside the converted one for the empty and blank tests below. Both
    // conversions come before the first assignment to the context, so a refusal leaves it
    // unchanged.
    const QString typed = dialog.edtPass1->text();
    const std::string password = ui::ToAnsiOrRaise(typed);
    context.DocumentsFolder = ui::ToQString(folder);
    context.UseOutlook = dialog.chkUseO->isChecked();
    context.AppointmentTime = TimeValue(dialog.edtTime->time());
    context.WarnOutlook = dialog.chkWarn->isChecked();
    SavePreferences(context);
    // The order of these tests matters. An empty field with a password already set must be caught
    // before the blank test, which it would also meet, or pressing OK without retyping would
    // replace the password with none. A ticked box with only spaces stores none, while " ab " is
    // stored with its spaces, since trimming serves the test alone.
    if (!dialog.chkPass->isChecked())
        WriteStartupPassword(dm, std::nullopt);
    else if (typed.isEmpty() && dialog.PasswordSet())
        return; // left as it was
    else if (typed.trimmed().isEmpty())
        WriteStartupPassword(dm, std::nullopt);
    else
        WriteStartupPassword(dm, password);
}
