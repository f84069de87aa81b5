// The small windows of a member's life cycle in the staff file manager:
// the termination data (also used when a member leaves through the exit
// wizard), the delete note, the notes editor and the modeless find window.
#pragma once

#include "StaffLifecycle.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <vector>

class TDMGeneral;
class TfrmSFM;

class TfrmTerminate final : public QDialog {
    Q_OBJECT
public:
    TfrmTerminate(TDMGeneral& dm, QWidget* parent = nullptr);
    // Refuses a date before Start and notes Windows-1252 cannot hold; then
    // asks to confirm.
    void butOKClick();
    // The data as the dialog holds it; the notes composed with `oldNotes`.
    TTermination Termination(const QString& oldNotes) const;

    // The member's start date (invalid: unknown).
    QDate Start;
    QLabel* lblName;
    QCalendarWidget* cal;
    QCheckBox *chkSurvey, *chkControllable, *chkReemploy;
    QPlainTextEdit* memNotes;
    QPushButton *butOK, *butCancel;

private:
    TDMGeneral& dm_;
};

class TfrmSFMDel final : public QDialog {
    Q_OBJECT
public:
    TfrmSFMDel(TDMGeneral& dm, QWidget* parent = nullptr);
    void butOKClick();

    std::int32_t StaffID = 0;
    QLabel* lblDelete;
    // One line: the note's column holds 255 characters.
    QLineEdit* memDelete;
    QPushButton *butOK, *butCancel;

private:
    TDMGeneral& dm_;
};

class TEditNotes final : public QDialog {
    Q_OBJECT
public:
    TEditNotes(TDMGeneral& dm, QWidget* parent = nullptr);
    // Viewing only: OK hidden, Cancel reads "Close", the memo read-only.
    void SetViewOnly();
    void butOKClick();
    // Cancel, Escape and the window's close: notes changed since the window
    // showed are thrown away only after a Yes.
    void reject() override;

    QPlainTextEdit* memNotes;
    QPushButton *butOK, *butCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDMGeneral& dm_;
    // The notes as the window showed them.
    QString shown_;
};

class TSFMFind final : public QDialog {
    Q_OBJECT
public:
    TSFMFind(TDMGeneral& dm, TfrmSFM& manager);
    // Finds the first match, or moves to the next one.
    void butFindClick();
    // Forgets the matches, so that the next click searches anew.
    void Restart() { searched_ = false; }
    void FormActivate();

    QLineEdit* edtFind;
    QComboBox* cmbLook;
    QPushButton *butFind, *butCancel;
    int FindPage = 0;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Say(const QString& text);

    TDMGeneral& dm_;
    TfrmSFM& manager_;
    bool searched_ = false;
    std::vector<std::int32_t> found_;
    std::size_t next_ = 0;
};
