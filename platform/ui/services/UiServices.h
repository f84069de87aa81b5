// The one context that holds the user interface's services. The program
// creates it with the Qt implementations; a test replaces any of them by a
// scripted fake (UiFakes.h), and the Qt forms then reach the fakes too, since
// every service looks the others up here when it runs.
#pragma once

#include <QString>

#include <memory>

namespace ui {

class IClock;
class IFileDialogs;
class IHelpService;
class IInputService;
class IMessageService;
class IModalRunner;
class IPrintDialogs;
class TShellService;

class TUiServices {
public:
    // The Qt implementations; `dataFolder` is where the program keeps its files.
    explicit TUiServices(QString dataFolder = {});
    ~TUiServices();
    TUiServices(const TUiServices&) = delete;
    TUiServices& operator=(const TUiServices&) = delete;

    const QString& DataFolder() const { return dataFolder_; }
    void SetDataFolder(QString folder) { dataFolder_ = std::move(folder); }

    IMessageService& Messages() { return *messages_; }
    IInputService& Input() { return *input_; }
    IFileDialogs& FileDialogs() { return *fileDialogs_; }
    IPrintDialogs& PrintDialogs() { return *printDialogs_; }
    TShellService& Shell() { return *shell_; }
    IClock& Clock() { return *clock_; }
    IModalRunner& Modal() { return *modal_; }
    IHelpService& Help() { return *help_; }

    // Each replaces one service and returns the new one.
    IMessageService& Install(std::unique_ptr<IMessageService> service);
    IInputService& Install(std::unique_ptr<IInputService> service);
    IFileDialogs& Install(std::unique_ptr<IFileDialogs> service);
    IPrintDialogs& Install(std::unique_ptr<IPrintDialogs> service);
    TShellService& Install(std::unique_ptr<TShellService> service);
    IClock& Install(std::unique_ptr<IClock> service);
    IModalRunner& Install(std::unique_ptr<IModalRunner> service);
    IHelpService& Install(std::unique_ptr<IHelpService> service);

private:
    QString dataFolder_;
    std::unique_ptr<IMessageService> messages_;
    std::unique_ptr<IInputService> input_;
    std::unique_ptr<IFileDialogs> fileDialogs_;
    std::unique_ptr<IPrintDialogs> printDialogs_;
    std::unique_ptr<TShellService> shell_;
    std::unique_ptr<IClock> clock_;
    std::unique_ptr<IModalRunner> modal_;
    std::unique_ptr<IHelpService> help_;
};

} // namespace ui
