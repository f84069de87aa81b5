#include "QUVDlgWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include "UiText.h"

namespace ui {
namespace {

constexpr int ShowDelayMs = 500;
// Past this progress the dialog is not worth showing any more.
constexpr int ShowUpToPercent = 50;

// Whether `w` is one of the program's windows rather than a popup, a tip
// or the splash screen.
bool IsProgramWindow(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

// The program's windows a dialog of its own may disable or minimise.
QList<QWidget*> ProgramWindows(const QWidget* except) {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && IsProgramWindow(w)) windows << w;
    return windows;
}

// Puts `window` above the program's other windows, with the keyboard.
void OnTop(QWidget* window) {
    if (!window || !window->isVisible()) return;
    window->raise();
    window->activateWindow();
}

} // namespace

TfrmWait::TfrmWait() : QDialog(nullptr) {
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("Please Wait..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Shown without a loop of its own, yet above any modal dialog running,
    // so its buttons work while the operation holds the program.
    setWindowModality(Qt::ApplicationModal);
    setCursor(Qt::WaitCursor);
    setFixedSize(312, 118);

    lMessage = new QLabel(QStringLiteral("Wait..."), this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setGeometry(0, 0, 312, 49);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(16, 52, 280, 17);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    btnCancel = new QPushButton(QStringLiteral("Abort"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(40, 80, 100, 27);
    btnCancel->setDefault(true);
    btnBgMode = new QPushButton(QStringLiteral("Background Mode"), this);
    btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
    btnBgMode->setGeometry(156, 80, 116, 27);
    btnBgMode->setAutoDefault(false);

    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(ShowDelayMs);
    ShowTimer->setSingleShot(true);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::btnCancelClick);
    connect(btnBgMode, &QPushButton::clicked, this, &TfrmWait::btnBgModeClick);
    connect(ShowTimer, &QTimer::timeout, this, &TfrmWait::ShowFormOnTimer);
}

TfrmWait::~TfrmWait() {
    WatchRestore(false);
    if (shown_) FormHide();
}

void TfrmWait::StartWait(const QString& message) {
    lMessage->setText(message);
    Aborted = false;
    btnCancel->setFocus();
    stopped_ = false;
    ShowTimer->start();
}

void TfrmWait::ShowFormOnTimer() {
    ShowTimer->stop();
    if (!stopped_ && pb->value() <= ShowUpToPercent) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    ProcessMessages();
}

void TfrmWait::btnCancelClick() {
    Aborted = true;
}

void TfrmWait::btnBgModeClick() {
    WatchRestore(true);
    hide();
    minimised_.clear();
    for (QWidget* w : ProgramWindows(this)) {
        minimised_ << w;
        w->showMinimized();
    }
    ProcessMessages();
}

void TfrmWait::AppRestored() {
    WatchRestore(false);
    if (stopped_) return;
    RestoreApplication();
    StartWait(lMessage->text());
    ProcessMessages();
}

void TfrmWait::StopWait() {
    WatchRestore(false);
    hide();
    RestoreApplication();
    stopped_ = true;
    close();
}

void TfrmWait::ProcessMessages() {
    QCoreApplication::processEvents(isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TfrmWait::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmWait::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TfrmWait::closeEvent(QCloseEvent* event) {
    // Only StopWait closes the dialog: the operation still holds it until then.
    if (!stopped_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmWait::reject() {
    if (btnCancel->isEnabled()) btnCancel->click();
}

void TfrmWait::FormShow() {
    ShowTimer->stop();
    if (shown_) return;
    activeWindow_ = QApplication::activeWindow();
    disabled_.clear();
    for (QWidget* w : ProgramWindows(this)) {
        if (!w->isEnabled()) continue;
        disabled_ << w;
        w->setEnabled(false);
    }
    shown_ = true;
}

void TfrmWait::FormHide() {
    ShowTimer->stop();
    if (!shown_) return;
    for (const QPointer<QWidget>& w : std::as_const(disabled_))
        if (w) w->setEnabled(true);
    disabled_.clear();
    if (activeWindow_ && activeWindow_ != this && activeWindow_->isVisible()) activeWindow_->activateWindow();
    activeWindow_.clear();
    shown_ = false;
}

void TfrmWait::WatchRestore(bool on) {
    if (on == watchingRestore_) return;
    watchingRestore_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TfrmWait::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWidget*>(watched);
    if (watchingRestore_ && window && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (window->isWindow() && minimised_.contains(window) && (change->oldState() & Qt::WindowMinimized) &&
            !window->isMinimized()) {
            // Back from Background Mode; the wait goes on once the window
            // has finished changing its state.
            WatchRestore(false);
            QMetaObject::invokeMethod(this, &TfrmWait::AppRestored, Qt::QueuedConnection);
        }
    } else if (watchingRestore_ && window && event->type() == QEvent::Show && window != this &&
               !minimised_.contains(window) && IsProgramWindow(window)) {
        // A window the program shows meanwhile (the message of the work
        // that waited, told before the wait is seen to end) comes up with
        // the program's windows, never alone on a screen the program is
        // minimised from, and stays above them.
        WatchRestore(false);
        RestoreApplication();
        QMetaObject::invokeMethod(window, [shown = QPointer<QWidget>(window)] { OnTop(shown); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &TfrmWait::AppRestored, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmWait::RestoreApplication() {
    if (minimised_.isEmpty()) return;
    for (const QPointer<QWidget>& w : std::as_const(minimised_))
        if (w && w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    minimised_.clear();
    // A dialog waiting for its answer stays above the windows that came back.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) OnTop(modal);
}

// ---- the engine's wait dialog ---------------------------------------------------------

TQtWaitDialog::TQtWaitDialog() : form_(new TfrmWait) {}

TQtWaitDialog::~TQtWaitDialog() {
    if (!form_) return;
    if (started_)
        form_->StopWait();
    else
        delete form_.data();
}

void TQtWaitDialog::StartWait(const std::string& message) {
    if (!form_) return;
    form_->StartWait(ToQString(message));
    started_ = true;
}

void TQtWaitDialog::SetProgress(std::int32_t percent) {
    if (!form_) return;
    form_->pb->setValue(std::clamp(percent, 0, 100));
    form_->ProcessMessages();
}

bool TQtWaitDialog::Aborted() const {
    return form_ ? form_->Aborted : aborted_;
}

void TQtWaitDialog::StopWait() {
    if (!form_) return;
    aborted_ = form_->Aborted;
    TfrmWait* form = form_.data();
    form_.clear();
    started_ = false;
    form->StopWait();
}

} // namespace ui
