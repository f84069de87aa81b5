// The one context that holds the user interface's services. The program
// creates it with the Qt implementations; a test replaces any of them by a
// scripted fake (UiFakes.h), and the Qt forms then reach the fakes too, since
// every service looks the others up here when it runs.
#pragma once

#include <QString>

#include <memory>

#include "UiCoreServices.h"

namespace ui {

class TFileDialogs;
class THelpService;
class TInputService;
class TMessageService;
class TModalRunner;
class TPrintDialogs;
class TShellService;
class TUiClock;

class TUiServices final : public TCoreServices {
public:
    // The Qt implementations; `dataFolder` is where the program keeps its files.
    explicit TUiServices(QString dataFolder = {});
    ~TUiServices() override;
    TUiServices(const TUiServices&) = delete;
    TUiServices& operator=(const TUiServices&) = delete;

    const QString& DataFolder() const { return dataFolder_; }
    void SetDataFolder(QString folder) { dataFolder_ = std::move(folder); }

    TMessageService& Messages() override { return *messages_; }
    TInputService& Input() override { return *input_; }
    TFileDialogs& FileDialogs() { return *fileDialogs_; }
    TPrintDialogs& PrintDialogs() { return *printDialogs_; }
    TShellService& Shell() { return *shell_; }
    TUiClock& Clock() override { return *clock_; }
    TModalRunner& Modal() { return *modal_; }
    THelpService& Help() { return *help_; }

    // Each replaces one service and returns the new one.
    TMessageService& Install(std::unique_ptr<TMessageService> service);
    TInputService& Install(std::unique_ptr<TInputService> service);
    TFileDialogs& Install(std::unique_ptr<TFileDialogs> service);
    TPrintDialogs& Install(std::unique_ptr<TPrintDialogs> service);
    TShellService& Install(std::unique_ptr<TShellService> service);
    TUiClock& Install(std::unique_ptr<TUiClock> service);
    TModalRunner& Install(std::unique_ptr<TModalRunner> service);
    THelpService& Install(std::unique_ptr<THelpService> service);

private:
    QString dataFolder_;
    std::unique_ptr<TMessageService> messages_;
    std::unique_ptr<TInputService> input_;
    std::unique_ptr<TFileDialogs> fileDialogs_;
    std::unique_ptr<TPrintDialogs> printDialogs_;
    std::unique_ptr<TShellService> shell_;
    std::unique_ptr<TUiClock> clock_;
    std::unique_ptr<TModalRunner> modal_;
    std::unique_ptr<THelpService> help_;
};

} // namespace ui
