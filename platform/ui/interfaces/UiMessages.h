// Modal messages: the data module's four dialogs, the reminder question and
// the plain message box, each with its caption, icon and buttons, answering
// with the platform's modal results. The Qt form is in services
// (MessageService.h); tests answer through the fake (UiCoreFakes.h).
#pragma once

#include <QString>

#include <vector>

namespace ui {

// Modal results as the program compares them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

enum class TMessageIcon { None, Information, Warning, Question, Stop };
enum class TMessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct TMessage {
    QString Caption{};
    // Line breaks may be CR, LF or CR LF.
    QString Text{};
    TMessageIcon Icon = TMessageIcon::None;
    TMessageButtons Buttons = TMessageButtons::Ok;
    // The result of the button Enter presses; mrNone for the first button.
    int DefaultResult = mrNone;

    bool operator==(const TMessage&) const = default;
};

// The results of the buttons, left to right.
std::vector<int> ButtonResults(TMessageButtons buttons);
// The answer of a message closed without a button: No where there is no
// Cancel, Cancel where there is one, OK for a message with only OK.
int ClosedResult(TMessageButtons buttons);
// The caption a button shows for a result ("OK", "Cancel", "Yes", "No").
QString ButtonCaption(int result);

class TMessageService {
public:
    virtual ~TMessageService() = default;

    // Shows the message modally and returns the result of the button chosen.
    virtual int Show(const TMessage& message) = 0;

    // "Error": stop icon, OK.
    void ShowError(const QString& text);
    // "Information": information icon, OK.
    void ShowInfo(const QString& text);
    // "Please Confirm": question icon, Yes (6) and No (7); Enter presses Yes,
    // or No when `defaultResult` is mrNo (a question whose Yes cannot be undone).
    int AskYesNo(const QString& text, int defaultResult = mrNone);
    // "Please Confirm": question icon, Yes (6), No (7) and Cancel (2).
    int AskYesNoCancel(const QString& text);
    // "Please Confirm": question icon, OK (1) and Cancel (2).
    int AskOkCancel(const QString& text);
};

} // namespace ui
