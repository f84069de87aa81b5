/*
 * Asks for one line of text in an input dialog set up from the request, and returns it, or nothing
 * when the dialog is not accepted. The text is checked while the dialog is still open, so a
 * refused entry can be corrected rather than typed again.
 */
#include "InputService.h"

#include <QInputDialog>
#include <QLineEdit>

#include "MessageService.h"
#include "ModalRunner.h"
#include "UiServices.h"
#include "UiText.h"

namespace ui {
namespace {

class TInputDialog final : public QInputDialog {
public:
    explicit TInputDialog(TUiServices& services) : services_(services) {}

    void accept() override {
        QString message;
        // Returning without the base accept() is what keeps the dialog open.
        if (!ToAnsi(textValue(), &message)) {
            services_.Messages().ShowError(message);
            return;
        }
        QInputDialog::accept();
    }

private:
    TUiServices& services_;
};

} // namespace

void UseAsteriskEcho(QLineEdit& edit) {
    edit.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

std::optional<QString> TQtInputService::Ask(const TInputRequest& request) {
    TInputDialog dialog(services_);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(request.Caption);
    dialog.setLabelText(request.Prompt);
    dialog.setOkButtonText(request.OkCaption);
    dialog.setCancelButtonText(request.CancelCaption);
    dialog.setTextEchoMode(request.Password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(request.Text);
    // Zero or less sets no limit. The limit comes after the text, so a longer proposed text is cut
    // to it.
    if (request.MaxLength > 0)
        if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(request.MaxLength);
    if (request.Password)
        if (auto* edit = dialog.findChild<QLineEdit*>()) UseAsteriskEcho(*edit);

    if (services_.Modal().Run(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

} // namespace ui
