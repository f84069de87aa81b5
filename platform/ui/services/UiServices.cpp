#include "UiServices.h"

#include "FileDialogs.h"
#include "HelpViewer.h"
#include "InputService.h"
#include "MessageService.h"
#include "ModalRunner.h"
#include "PrintDialogs.h"
#include "ShellService.h"
#include "UiClock.h"

#include <stdexcept>

namespace ui {

TUiServices::TUiServices(QString dataFolder)
    : dataFolder_(std::move(dataFolder)),
      messages_(std::make_unique<TQtMessageService>(*this)),
      input_(std::make_unique<TQtInputService>(*this)),
      fileDialogs_(std::make_unique<TQtFileDialogs>(*this)),
      printDialogs_(std::make_unique<TQtPrintDialogs>(*this)),
      shell_(std::make_unique<TQtShellService>(*this)),
      clock_(std::make_unique<TSystemClock>()),
      modal_(std::make_unique<TQtModalRunner>()),
      help_(std::make_unique<TQtHelpService>()) {}

TUiServices::~TUiServices() = default;

namespace {

template <class T>
T& Replace(std::unique_ptr<T>& slot, std::unique_ptr<T> service) {
    if (!service) throw std::invalid_argument("a user interface service is missing");
    slot = std::move(service);
    return *slot;
}

} // namespace

IMessageService& TUiServices::Install(std::unique_ptr<IMessageService> s) { return Replace(messages_, std::move(s)); }
IInputService& TUiServices::Install(std::unique_ptr<IInputService> s) { return Replace(input_, std::move(s)); }
IFileDialogs& TUiServices::Install(std::unique_ptr<IFileDialogs> s) { return Replace(fileDialogs_, std::move(s)); }
IPrintDialogs& TUiServices::Install(std::unique_ptr<IPrintDialogs> s) { return Replace(printDialogs_, std::move(s)); }
TShellService& TUiServices::Install(std::unique_ptr<TShellService> s) { return Replace(shell_, std::move(s)); }
IClock& TUiServices::Install(std::unique_ptr<IClock> s) { return Replace(clock_, std::move(s)); }
IModalRunner& TUiServices::Install(std::unique_ptr<IModalRunner> s) { return Replace(modal_, std::move(s)); }
IHelpService& TUiServices::Install(std::unique_ptr<IHelpService> s) { return Replace(help_, std::move(s)); }

} // namespace ui
