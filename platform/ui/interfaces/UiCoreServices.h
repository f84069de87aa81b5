// The services that the program's non-visual code talks to the user
// through. The program's TUiServices (services/UiServices.h) is one; core
// tests use TFakeCoreServices (UiCoreFakes.h). Each call looks the service up
// anew, so a service replaced in the meantime is the one that answers.
#pragma once

namespace ui {

class TInputService;
class TMessageService;
class TUiClock;

class TCoreServices {
public:
    virtual ~TCoreServices() = default;
    virtual TMessageService& Messages() = 0;
    virtual TInputService& Input() = 0;
    virtual TUiClock& Clock() = 0;
};

} // namespace ui
