/*
 * Builds the Qt services and lets each be exchanged while the program holds the same TUiServices.
 * Every Install goes through Replace, which keeps each slot filled.
 */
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

// The services receive this object while later slots are still empty, so their constructors must
// not look up other services through it.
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

// Defined here because the header only declares the service types, and unique_ptr needs them
// complete to delete them.
TUiServices::~TUiServices() = default;

namespace {

template <class T>
T& Replace(std::unique_ptr<T>& slot, std::unique_ptr<T> service) {
    // Checked before the slot changes: a null service throws and the old one stays, so the getters
    // can dereference without a test.
    if (!service) throw std::invalid_argument("a user interface service is missing");
    slot = std::move(service);
    return *slot;
}

} // namespace

// The pointer's type picks the slot. The replaced service is destroyed at once, so references to
// it taken earlier must not be used again.
TMessageService& TUiServices::Install(std::unique_ptr<TMessageService> s) { return Replace(messages_, std::move(s)); }
TInputService& TUiServices::Install(std::unique_ptr<TInputService> s) { return Replace(input_, std::move(s)); }
TFileDialogs& TUiServices::Install(std::unique_ptr<TFileDialogs> s) { return Replace(fileDialogs_, std::move(s)); }
TPrintDialogs& TUiServices::Install(std::unique_ptr<TPrintDialogs> s) { return Replace(printDialogs_, std::move(s)); }
TShellService& TUiServices::Install(std::unique_ptr<TShellService> s) { return Replace(shell_, std::move(s)); }
TUiClock& TUiServices::Install(std::unique_ptr<TUiClock> s) { return Replace(clock_, std::move(s)); }
TModalRunner& TUiServices::Install(std::unique_ptr<TModalRunner> s) { return Replace(modal_, std::move(s)); }
THelpService& TUiServices::Install(std::unique_ptr<THelpService> s) { return Replace(help_, std::move(s)); }

} // namespace ui
