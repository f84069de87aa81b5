// The program's calendar clock: today's date and the local time, replaceable
// in tests (backup names, "today" in staff dates and reminders).
#pragma once

#include <QDate>
#include <QDateTime>

namespace ui {

class TUiClock {
public:
    virtual ~TUiClock() = default;
    // Local date and time.
    virtual QDateTime Now() const = 0;
    QDate Today() const { return Now().date(); }
};

class TSystemClock final : public TUiClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace ui
