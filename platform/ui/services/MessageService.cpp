#include "MessageService.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "ModalRunner.h"
#include "UiServices.h"

#include <algorithm>

namespace ui {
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

// Whether a window that stays above the others is in sight.
bool WindowOnTopShown() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

// The room a title bar gives its title beside the window's icon and its
// buttons (close, and on many desktops minimise and maximise as well).
constexpr int TitleBarFurniture = 160;

// Makes the box at least as wide as its title needs: a short text ("Not
// found") otherwise gives a box whose title the desktop cuts to "I… n".
void RoomForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont font = QApplication::font();
    font.setBold(true);
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + TitleBarFurniture;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

int TQtMessageService::Show(const TMessage& message) {
    // No parent: the box is centred on the screen.
    QMessageBox box;
    // Never behind a window that stays on top (a find window, say): the
    // program would look frozen.
    if (WindowOnTopShown())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowTitle(message.Caption);
    box.setIcon(BoxIcon(message.Icon));
    // Names typed by users reach these texts; they are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ShownText(message.Text));

    const std::vector<int> results = ButtonResults(message.Buttons);
    const int closed = ClosedResult(message.Buttons);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    QPushButton* byDefault = nullptr;
    for (int result : results) {
        QPushButton* button = box.addButton(ButtonCaption(result), Role(result));
        buttons.emplace_back(button, result);
        if (result == closed) box.setEscapeButton(button);
        if (!byDefault || result == message.DefaultResult) byDefault = button;
    }
    box.setDefaultButton(byDefault);
    RoomForTitle(box);

    services_.Modal().Run(box);
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button) return result;
    return closed;
}

} // namespace ui
