// The engine's dialogs in the program's windows: the password dialog and the
// wait dialog as their own forms, the engine's questions and notices as
// message boxes through the program's message service. The program hands
// them to the engine context (TQUVEngineContext::SetDialogs).
#pragma once

#include "QUVEngineDialogs.h"

namespace ui {

class TUiServices;

class TQtEngineDialogs final : public TQUVEngineDialogs {
public:
    explicit TQtEngineDialogs(TUiServices& services) : services_(services) {}

    // TQUVPassDialog.
    std::optional<std::string> AskPassword(const std::string& name) override;
    // "Confirmation": question icon, Yes and No; closing the box answers No.
    bool Confirm(const std::string& message) override;
    // "Information": information icon, OK.
    void Inform(const std::string& message) override;
    // "Warning": warning icon, OK.
    void Warn(const std::string& message) override;
    // A TfrmWait (TQtWaitDialog).
    std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() override;

private:
    TUiServices& services_;
};

} // namespace ui
