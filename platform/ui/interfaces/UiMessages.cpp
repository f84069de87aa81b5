/*
 * Maps button sets to results and captions, and builds the standard messages. The helpers all end
 * in the virtual Show(), so an implementation supplies only that and sees every message in full.
 */
#include "UiMessages.h"

namespace ui {

// The order matters: the first entry is the button Enter presses when DefaultResult is mrNone.
std::vector<int> ButtonResults(TMessageButtons buttons) {
    switch (buttons) {
    case TMessageButtons::Ok: return {mrOk};
    case TMessageButtons::OkCancel: return {mrOk, mrCancel};
    case TMessageButtons::YesNo: return {mrYes, mrNo};
    case TMessageButtons::YesNoCancel: return {mrYes, mrNo, mrCancel};
    }
    return {mrOk};
}

int ClosedResult(TMessageButtons buttons) {
    switch (buttons) {
    case TMessageButtons::Ok: return mrOk;
    case TMessageButtons::YesNo: return mrNo;
    case TMessageButtons::OkCancel:
    case TMessageButtons::YesNoCancel: return mrCancel;
    }
    return mrCancel;
}

// A result without a button, such as mrNone, gives an empty caption.
QString ButtonCaption(int result) {
    switch (result) {
    case mrOk: return QStringLiteral("OK");
    case mrCancel: return QStringLiteral("Cancel");
    case mrYes: return QStringLiteral("Yes");
    case mrNo: return QStringLiteral("No");
    default: return {};
    }
}

void TMessageService::ShowError(const QString& text) {
    // The fields are filled by position; swapping Caption and Text in TMessage would still compile
    // and exchange the two here.
    Show({QStringLiteral("Error"), text, TMessageIcon::Stop, TMessageButtons::Ok});
}

void TMessageService::ShowInfo(const QString& text) {
    Show({QStringLiteral("Information"), text, TMessageIcon::Information, TMessageButtons::Ok});
}

int TMessageService::AskYesNo(const QString& text, int defaultResult) {
    // The default is passed on unchecked, so it should be mrYes, mrNo or mrNone; the other
    // questions leave it at mrNone, which makes their first button the default.
    return Show(
        {QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::YesNo, defaultResult});
}

int TMessageService::AskYesNoCancel(const QString& text) {
    return Show({QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::YesNoCancel});
}

int TMessageService::AskOkCancel(const QString& text) {
    return Show({QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::OkCancel});
}

} // namespace ui
