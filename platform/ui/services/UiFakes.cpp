/*
 * Stands in for the dialogs and the desktop by taking prepared answers from queues in the order
 * they were added. Each question is recorded first, then the front answer is removed and returned,
 * so a test can see even a question that found the queue empty. TFakeUi installs the fakes in a
 * TUiServices, which owns them, and keeps references that last only while they stay installed.
 */
#include "UiFakes.h"

#include <QDialog>

#include <utility>

#include "UiServices.h"

namespace ui {

QString TScriptedModalRunner::DialogName(const QDialog& dialog) {
    return QStringLiteral("%1 (%2)").arg(dialog.windowTitle(), QString::fromLatin1(dialog.metaObject()->className()));
}

int TScriptedModalRunner::Run(QDialog& dialog) {
    Titles.push_back(dialog.windowTitle());
    if (scripts_.empty()) ScriptFailure(QStringLiteral("no script left for the dialog %1").arg(DialogName(dialog)));
    // The script leaves the queue before it runs, so a dialog opened from within it takes the next
    // script.
    TScript script = std::move(scripts_.front());
    scripts_.pop_front();
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    script(dialog);
    // A script that accepted the dialog has hidden it, and its result stands; only one still open
    // is rejected.
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
}

// One queue serves all three kinds of dialog, so answers must be added in the order of the
// questions, whatever their kind.
std::optional<QString> TFakeFileDialogs::Next(TKind kind, const TFileDialogRequest& request) {
    Asked.push_back({kind, request});
    if (answers_.empty()) ScriptFailure(QStringLiteral("no answer left for the file dialog \"%1\"").arg(request.Title));
    std::optional<QString> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

std::optional<QString> TFakeFileDialogs::OpenFile(const TFileDialogRequest& request) {
    return Next(TKind::Open, request);
}

std::optional<QString> TFakeFileDialogs::SaveFile(const TFileDialogRequest& request) {
    return Next(TKind::Save, request);
}

std::optional<QString> TFakeFileDialogs::SelectFolder(const QString& title, const QString& initialDir) {
    TFileDialogRequest request;
    request.Title = title;
    request.InitialDir = initialDir;
    return Next(TKind::Folder, request);
}

bool TFakePrintDialogs::Next(TKind kind, const TPrintOptions& options, QPrinter& printer) {
    Asked.push_back({kind, options});
    if (answers_.empty()) ScriptFailure(QStringLiteral("no answer left for a print dialog"));
    // The answer is moved into a local pair, so it outlives the pop.
    const auto [confirmed, choose] = std::move(answers_.front());
    answers_.pop_front();
    if (choose) choose(printer);
    return confirmed;
}

bool TFakePrintDialogs::Print(QPrinter& printer, const TPrintOptions& options) {
    return Next(TKind::Print, options, printer);
}

bool TFakePrintDialogs::PrinterSetup(QPrinter& printer) {
    return Next(TKind::PrinterSetup, {}, printer);
}

bool TFakePrintDialogs::PageSetup(QPrinter& printer, TPageSetup&) {
    return Next(TKind::PageSetup, {}, printer);
}

bool TFakeShellService::Launch(const QUrl& url) {
    Launched.push_back(url);
    return true;
}

namespace {

// The reference is taken before ownership moves on; the object itself stays where it is. It keeps
// the fake's own type, which Install would return as the base.
template <class T, class... Args>
T& Put(TUiServices& services, Args&&... args) {
    auto fake = std::make_unique<T>(std::forward<Args>(args)...);
    T& kept = *fake;
    services.Install(std::move(fake));
    return kept;
}

} // namespace

TFakeUi::TFakeUi(TUiServices& services)
    : Messages(Put<TFakeMessageService>(services)),
      Input(Put<TFakeInputService>(services)),
      FileDialogs(Put<TFakeFileDialogs>(services)),
      PrintDialogs(Put<TFakePrintDialogs>(services)),
      Shell(Put<TFakeShellService>(services, services)),
      Clock(Put<TFakeClock>(services)),
      Modal(Put<TScriptedModalRunner>(services)),
      Help(Put<TFakeHelpService>(services)) {}

// Shell and Help only record, so they have nothing to count here.
void TFakeUi::VerifyAllUsed() const {
    const std::size_t left = Messages.Remaining() + Input.Remaining() + FileDialogs.Remaining() +
                             PrintDialogs.Remaining() + Modal.Remaining();
    if (left != 0) ScriptFailure(QStringLiteral("%1 scripted answers were never asked for").arg(left));
}

} // namespace ui
