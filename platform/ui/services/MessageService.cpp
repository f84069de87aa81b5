#include "MessageService.h"

#include <QMessageBox>
#include <QPushButton>

#include "ModalRunner.h"
#include "UiServices.h"

namespace ui {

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
    Show({QStringLiteral("Error"), text, TMessageIcon::Stop, TMessageButtons::Ok});
}

void TMessageService::ShowInfo(const QString& text) {
    Show({QStringLiteral("Information"), text, TMessageIcon::Information, TMessageButtons::Ok});
}

int TMessageService::AskYesNo(const QString& text) {
    return Show({QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::YesNo});
}

int TMessageService::AskYesNoCancel(const QString& text) {
    return Show({QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::YesNoCancel});
}

int TMessageService::AskOkCancel(const QString& text) {
    return Show({QStringLiteral("Please Confirm"), text, TMessageIcon::Question, TMessageButtons::OkCancel});
}

namespace {

QMessageBox::Icon BoxIcon(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::None: return QMessageBox::NoIcon;
    case TMessageIcon::Information: return QMessageBox::Information;
    case TMessageIcon::Warning: return QMessageBox::Warning;
    case TMessageIcon::Question: return QMessageBox::Question;
    case TMessageIcon::Stop: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole Role(int result) {
    switch (result) {
    case mrOk: return QMessageBox::AcceptRole;
    case mrYes: return QMessageBox::YesRole;
    case mrNo: return QMessageBox::NoRole;
    default: return QMessageBox::RejectRole;
    }
}

// The messages' texts break lines with CR as well as LF.
QString ShownText(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

} // namespace

int TQtMessageService::Show(const TMessage& message) {
    // No parent: the box is centred on the screen.
    QMessageBox box;
    box.setWindowTitle(message.Caption);
    box.setIcon(BoxIcon(message.Icon));
    // Names typed by users reach these texts; they are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ShownText(message.Text));

    const std::vector<int> results = ButtonResults(message.Buttons);
    const int closed = ClosedResult(message.Buttons);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int result : results) {
        QPushButton* button = box.addButton(ButtonCaption(result), Role(result));
        buttons.emplace_back(button, result);
        if (result == closed) box.setEscapeButton(button);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));

    services_.Modal().Run(box);
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button) return result;
    return closed;
}

} // namespace ui
