// The engine's wait dialog: shown while a long operation (compaction, repair,
// table copy, import or restructure) runs, with its progress, an Abort button
// and "Background Mode", which minimises the program until the user brings
// it back, the wait ends, or the program shows another window (a message of
// the work that waited), which then stays above the windows that came back.
// It appears only when the operation is still running half a second after
// it started with its progress at 50 or less, so short operations never
// flash it. While shown it holds the program's other windows disabled.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "QUVEngineDialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ui {

// Created by its user without owner, started once and stopped once; StopWait
// closes it and the closed dialog frees itself, so the user only forgets it.
class TfrmWait final : public QDialog {
    Q_OBJECT
public:
    TfrmWait();
    ~TfrmWait() override;

    // Shows `message`, clears Aborted, arms ShowTimer; the dialog itself is
    // not shown yet.
    void StartWait(const QString& message);
    // The show timer's tick: shows the dialog unless the wait was stopped or
    // the progress is past half way, then lets pending events run.
    void ShowFormOnTimer();
    // Abort: the operation learns it at its next progress step.
    void btnCancelClick();
    // Hides the dialog and minimises the program; the operation goes on, and
    // the wait starts again when the program is restored.
    void btnBgModeClick();
    // The program came back from Background Mode.
    void AppRestored();
    // Hides the dialog for good, restores the program and closes (frees) it.
    void StopWait();

    // Lets pending events run; user input is held back unless the dialog is
    // shown (it disables every other window then).
    void ProcessMessages();

    bool Aborted = false;

    QLabel* lMessage;
    QProgressBar* pb;
    QPushButton* btnCancel;
    QPushButton* btnBgMode;
    QTimer* ShowTimer;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape presses Abort, as the dialog's Cancel button.
    void reject() override;

private:
    void FormShow();
    void FormHide();
    // Watches the program's windows for their return from minimised.
    void WatchRestore(bool on);
    // The program's windows that Background Mode minimised come back, a
    // dialog waiting for its answer above them.
    void RestoreApplication();

    bool shown_ = false;
    bool stopped_ = false;
    bool watchingRestore_ = false;
    QPointer<QWidget> activeWindow_;
    QList<QPointer<QWidget>> disabled_;
    QList<QPointer<QWidget>> minimised_;
};

// The wait dialog as the engine drives it: a TfrmWait made when the engine
// asks for one. Freed before it was stopped (an operation that failed), it
// stops the wait, so no window stays disabled.
class TQtWaitDialog final : public TQUVWaitDialog {
public:
    TQtWaitDialog();
    ~TQtWaitDialog() override;
    TQtWaitDialog(const TQtWaitDialog&) = delete;
    TQtWaitDialog& operator=(const TQtWaitDialog&) = delete;

    void StartWait(const std::string& message) override;
    void SetProgress(std::int32_t percent) override;
    bool Aborted() const override;
    void StopWait() override;

    // The form until the wait stops (then it frees itself).
    TfrmWait* Form() const { return form_; }

private:
    QPointer<TfrmWait> form_;
    bool started_ = false;
    bool aborted_ = false;
};

} // namespace ui
