// Scripted fakes of the user interface's services, for tests: those of the
// QtCore services (UiCoreFakes.h) and of the windowed ones. Each records what
// the program asked and answers from a queue the test fills; a question that
// finds no answer left never blocks but is a script failure.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FileDialogs.h"
#include "HelpViewer.h"
#include "ModalRunner.h"
#include "PrintDialogs.h"
#include "ShellService.h"
#include "UiCoreFakes.h"

class QDialog;

namespace ui {

// Runs each dialog without a nested event loop: shows it, hands it to the
// next script, which reads its texts and clicks its buttons, and returns its
// result. A dialog the script left open counts as closed by the user.
class TScriptedModalRunner final : public TModalRunner {
public:
    using TScript = std::function<void(QDialog&)>;

    void Expect(TScript script) { scripts_.push_back(std::move(script)); }
    // A script for a dialog of class D; another class is a script failure.
    template <class D>
    void Expect(std::function<void(D&)> script) {
        Expect([script = std::move(script)](QDialog& dialog) {
            auto* typed = dynamic_cast<D*>(&dialog);
            if (!typed) ScriptFailure(QStringLiteral("unexpected dialog \"%1\"").arg(DialogName(dialog)));
            script(*typed);
        });
    }

    int Run(QDialog& dialog) override;
    std::size_t Remaining() const { return scripts_.size(); }
    // Drops the scripts no dialog took.
    void Forget() { scripts_.clear(); }
    // The window titles of the dialogs run so far.
    std::vector<QString> Titles;

    static QString DialogName(const QDialog& dialog);

private:
    std::deque<TScript> scripts_;
};

class TFakeFileDialogs final : public TFileDialogs {
public:
    enum class TKind { Open, Save, Folder };
    struct TAsked {
        TKind Kind;
        TFileDialogRequest Request;  // a folder dialog fills Title and InitialDir
    };

    void Answer(std::optional<QString> path) { answers_.push_back(std::move(path)); }
    std::optional<QString> OpenFile(const TFileDialogRequest& request) override;
    std::optional<QString> SaveFile(const TFileDialogRequest& request) override;
    std::optional<QString> SelectFolder(const QString& title, const QString& initialDir) override;

    std::vector<TAsked> Asked;
    std::size_t Remaining() const { return answers_.size(); }

private:
    std::optional<QString> Next(TKind kind, const TFileDialogRequest& request);
    std::deque<std::optional<QString>> answers_;
};

class TFakePrintDialogs final : public TPrintDialogs {
public:
    enum class TKind { Print, PrinterSetup, PageSetup };
    struct TAsked {
        TKind Kind;
        TPrintOptions Options;
    };

    using TChoice = std::function<void(QPrinter&)>;
    // The answer to the next dialog; `choose`, when given, is what the user
    // chose in it (a printer, a file to print to), done on the printer.
    void Answer(bool confirmed, TChoice choose = {}) { answers_.push_back({confirmed, std::move(choose)}); }
    bool Print(QPrinter& printer, const TPrintOptions& options) override;
    bool PrinterSetup(QPrinter& printer) override;
    bool PageSetup(QPrinter& printer, TPageSetup& setup) override;
    bool PrinterInstalled() override { return Installed; }

    std::vector<TAsked> Asked;
    std::size_t Remaining() const { return answers_.size(); }
    // None by default, as on the offscreen platform.
    bool Installed = false;

private:
    bool Next(TKind kind, const TPrintOptions& options, QPrinter& printer);
    std::deque<std::pair<bool, TChoice>> answers_;
};

// The real rules; what passes them is recorded instead of launched.
class TFakeShellService final : public TShellService {
public:
    using TShellService::TShellService;
    std::vector<QUrl> Launched;

protected:
    bool Launch(const QUrl& url) override;
};

class TFakeHelpService final : public THelpService {
public:
    void ShowHelp(const QString& page) override { Pages.push_back(page); }
    std::vector<QString> Pages;
};

// Puts a fake of every service into `services` and keeps a reference to each.
struct TFakeUi {
    explicit TFakeUi(TUiServices& services);

    TFakeMessageService& Messages;
    TFakeInputService& Input;
    TFakeFileDialogs& FileDialogs;
    TFakePrintDialogs& PrintDialogs;
    TFakeShellService& Shell;
    TFakeClock& Clock;
    TScriptedModalRunner& Modal;
    TFakeHelpService& Help;

    // Script failures if any queued answer or script was not used.
    void VerifyAllUsed() const;
};

} // namespace ui
