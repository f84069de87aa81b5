// The entry dialogs of the record sheet's critical dates and documents:
// one critical date (item, date, reminder day, note), the wizards'
// question whether to make critical dates, and one document link.
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>

class TDMGeneral;

namespace ui {
class TUiServices;
}

class TFCriticalDate final : public QDialog {
    Q_OBJECT
public:
    TFCriticalDate(TDMGeneral& dm, QWidget* parent = nullptr);

    // 1 when it edits an existing date, 0 for a new one.
    int Tag = 0;
    // Refuses a blank item or text Windows-1252 cannot hold; then asks to confirm.
    void butOKClick();
    void chkNoRemClick();

    QLineEdit* edtItem;
    QDateEdit *dtpCritical, *dtpReminder;
    QLabel* Label2;
    QPlainTextEdit* memNote;
    QCheckBox* chkNoRem;
    QPushButton *butOK, *butCancel;

private:
    TDMGeneral& dm_;
};

// The wizards' question; its "Send reminder to calendar" box stays hidden.
class TFCriticalDatesDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TFCriticalDatesDialog(QWidget* parent = nullptr);
    QCheckBox* chkOutlook;
    QPushButton *butOK, *butCancel;
};

class TAddStaffDocument final : public QDialog {
    Q_OBJECT
public:
    TAddStaffDocument(TDMGeneral& dm, ui::TUiServices& services, QWidget* parent = nullptr);

    // The member the link is stored for; set before showing.
    std::int32_t StaffID = 0;
    void FormShow();
    // The file dialog; an accepted file enables Add.
    void ChooseFile();
    void butOKClick();

    QLineEdit *edtName, *edtFile;
    QPushButton *butFile, *butOK, *butCancel;

private:
    TDMGeneral& dm_;
    ui::TUiServices& services_;
    QString file_;
};
