// The modal input of UiInput.h in Qt's input dialog.
#pragma once

#include "UiInput.h"

class QLineEdit;

namespace ui {

class TUiServices;

// A QInputDialog through the services' modal runner. OK with a character the
// code page cannot hold shows the error naming it and keeps the dialog open.
class TQtInputService final : public TInputService {
public:
    explicit TQtInputService(TUiServices& services) : services_(services) {}
    std::optional<QString> Ask(const TInputRequest& request) override;

private:
    TUiServices& services_;
};

// Shows the edit's typed characters as "*" whatever the style would draw.
void UseAsteriskEcho(QLineEdit& edit);

} // namespace ui
