/*
 * Answers the engine's requests for a password, a yes or no, a notice or a wait display with the
 * program's own windows, turning the engine's std::string texts into QString on the way.
 */
#include "EngineDialogs.h"

#include "MessageService.h"
#include "QUVDlgWait.h"
#include "QUVPasswordDialog.h"
#include "UiServices.h"
#include "UiText.h"

namespace ui {

std::optional<std::string> TQtEngineDialogs::AskPassword(const std::string& name) {
    return AskDatabasePassword(services_, ToQString(name));
}

bool TQtEngineDialogs::Confirm(const std::string& message) {
    // Anything but mrYes counts as a refusal.
    return services_.Messages().Show({QStringLiteral("Confirmation"), ToQString(message), TMessageIcon::Question,
                                      TMessageButtons::YesNo}) == mrYes;
}

void TQtEngineDialogs::Inform(const std::string& message) {
    services_.Messages().Show(
        {QStringLiteral("Information"), ToQString(message), TMessageIcon::Information, TMessageButtons::Ok});
}

void TQtEngineDialogs::Warn(const std::string& message) {
    services_.Messages().Show({QStringLiteral("Warning"), ToQString(message), TMessageIcon::Warning, TMessageButtons::Ok});
}

std::unique_ptr<TQUVWaitDialog> TQtEngineDialogs::CreateWaitDialog() {
    // The engine owns this adapter; the form inside it frees itself once its wait is stopped.
    return std::make_unique<TQtWaitDialog>();
}

} // namespace ui
