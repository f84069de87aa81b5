// The modal messages of UiMessages.h in Qt's message box.
#pragma once

#include "UiMessages.h"

namespace ui {

class TUiServices;

// Shows each message in a QMessageBox through the services' modal runner.
class TQtMessageService final : public TMessageService {
public:
    explicit TQtMessageService(TUiServices& services) : services_(services) {}
    int Show(const TMessage& message) override;

private:
    TUiServices& services_;
};

} // namespace ui
