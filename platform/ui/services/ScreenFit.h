// Windows that fit the screen they open on: no window opens larger than the
// screen's free area (the desktop's panels left out) or reaching past its
// edges, and a form too large for a small screen scrolls inside its window
// so that its buttons stay in sight.
#pragma once

#include <QObject>
#include <QRect>

class QScrollArea;
class QWidget;

namespace ui {

// The room a window has on its screen: the free area less the frame the
// desktop draws around it (a usual frame while the window has none yet).
QRect WindowRoom(const QWidget& window);

// Makes the window fit its room now: larger than the room, it is made
// smaller (never below its minimum size); placed by the program where it
// would reach past an edge, it is moved back inside. A maximised or
// full-screen window, and a pop-up, is left to the desktop.
void FitToScreen(QWidget& window);

// While it lives, every window of the application is fitted each time it is
// shown, before it appears; a dialog is then still centred over its parent
// by its own show. The program's composition root keeps one.
class TScreenFit final : public QObject {
public:
    TScreenFit();
    ~TScreenFit() override;
    TScreenFit(const TScreenFit&) = delete;
    TScreenFit& operator=(const TScreenFit&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A frameless scroll area around `body` that resizes it to the area while
// the area is large enough and scrolls it otherwise, so that a form that
// cannot shrink lets its window shrink.
QScrollArea* ScrollBody(QWidget* body, QWidget* parent = nullptr);

} // namespace ui
