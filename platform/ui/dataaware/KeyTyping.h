// What the boxes that read a value as it is typed (dates, times, masks)
// share: whether the keyboard brought the focus, and the value being typed.
#pragma once

#include <QFocusEvent>
#include <QString>

namespace ui {

// Tab, Shift+Tab or a shortcut moved the focus into the box, not a click.
inline bool FocusedByKeyboard(const QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// The value being typed: the part its keys began in, its keys, the value it
// is typed over and where it left the cursor (a cursor moved elsewhere
// starts a new value).
template <class Value>
struct TTypedKeys {
    bool Active = false;
    int Start = 0;
    QString Keys;
    Value Before;
    int Cursor = -1;
};

} // namespace ui
