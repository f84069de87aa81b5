// The "Preferences" dialog (the current business's documents folder and
// reminder settings with the calendar file the reminders go to, and the
// start-up password) and EditPreferences, which runs it. The password is
// kept as a hash: when one is set, the edits stay empty and say so, and
// leaving them empty keeps it.
#pragma once

#include <QDialog>

#include "TimeBox.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TAppContext;
class TDMGeneral;

namespace ui {
class TUiServices;
}

class TPreferences final : public QDialog {
public:
    TPreferences(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

    QTabWidget* pagPreferences;
    QLineEdit* edtFolder;
    QToolButton* butFolder;
    QCheckBox* chkPass;
    QLabel* lblPass1;
    QLabel* lblPass2;
    QLineEdit* edtPass1;
    QLineEdit* edtPass2;
    QCheckBox* chkUseO;
    ui::TTimeBox* edtTime;
    QCheckBox* chkWarn;
    // The business's calendar file, and the button that opens its folder.
    QLineEdit* edtCalendar;
    QPushButton* butCalendarFolder;

    // Whether a password was set when the dialog opened.
    bool PasswordSet() const { return passwordSet_; }
    void chkPassClick();
    void butFolderClick();
    void butCalendarFolderClick();
    // OK: refuses two different entries, else closes with OK.
    void butOKClick();

private:
    TAppContext& context_;
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    bool passwordSet_ = false;
};

// Runs the dialog; OK writes the preferences and the password.
void EditPreferences(TAppContext& context, TDMGeneral& dm, ui::TUiServices& services, QWidget* parent);
