#include "ScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

// The frame a desktop usually draws (title bar and borders), taken for a
// window whose own frame is not known before it first appears.
const QMargins UsualFrame(8, 32, 8, 8);

QMargins FrameOf(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle()) {
        const QMargins frame = handle->frameMargins();
        if (!frame.isNull())
            return frame;
    }
    return UsualFrame;
}

} // namespace

QRect WindowRoom(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->availableGeometry().marginsRemoved(FrameOf(window));
}

void FitToScreen(QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    if ((window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) || type == Qt::Popup ||
        type == Qt::ToolTip)
        return;
    const QRect room = WindowRoom(window);
    if (room.isEmpty())
        return;
    const QSize size = window.size().boundedTo(room.size()).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    // A window the program placed is kept inside; the others are placed by
    // the desktop, a dialog over its parent, within the free area.
    if (!window.testAttribute(Qt::WA_Moved))
        return;
    const QPoint at = window.geometry().topLeft();
    const int x = std::max(room.left(), std::min(at.x(), room.right() + 1 - window.width()));
    const int y = std::max(room.top(), std::min(at.y(), room.bottom() + 1 - window.height()));
    if (QPoint(x, y) != at)
        window.move(window.pos() + QPoint(x, y) - at);
}

TScreenFit::TScreenFit()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TScreenFit::~TScreenFit()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    // The application's filter hears a window's show before the window does.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            FitToScreen(*widget);
    }
    return false;
}

QScrollArea* ScrollBody(QWidget* body, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody")
                                                     : body->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(body);
    return area;
}

} // namespace ui
