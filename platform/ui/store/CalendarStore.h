// The reminders' calendar: one iCalendar file per business in the data
// folder, written through libical. Each appointment is a VEVENT whose UID is
// the appointment's id: a start in local time without a time zone, no
// duration, a summary and a description, and optionally a yearly or a
// monthly n-th-weekday recurrence without end. Every change takes the file's
// lock, reads the file again and rewrites it in place (the same file, so a
// calendar program following it sees the change) through a journal that
// completes an interrupted rewrite, with mode 0600 (it holds staff names
// and birthdays). A symbolic link or anything but a regular file at the
// calendar's name (or its lock's or journal's) is refused, never written
// through (AtomicFile.h).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <map>
#include <vector>

#include "RtlExcept.h"

namespace ui {

// The calendar file is not one this store can change safely (not an
// iCalendar file, damaged, too deeply nested), or an appointment is invalid.
class ECalendarError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

enum class TRecurrenceKind { None, Yearly, MonthlyNthWeekday };

struct TRecurrence {
    TRecurrenceKind Kind = TRecurrenceKind::None;
    // Monthly n-th weekday: the first occurrence, whose weekday and place in
    // its month (first to fourth, or last for the 29th to the 31st) every
    // later one keeps; an invalid date stands for the appointment's start.
    QDate PatternStart{};
    // Months between occurrences (monthly only).
    int Interval = 1;
};

struct TAppointment {
    QString Subject{};
    // Line breaks may be CR, LF or CR LF.
    QString Body{};
    // Local date and time of day; the time zone is not stored.
    QDateTime Start{};
    TRecurrence Recurrence{};
};

// An appointment with the id the calendar keeps it under.
struct TStoredAppointment {
    QString Id{};
    TAppointment Appointment{};
};

// What the program asks of the calendar.
class TCalendarStore {
public:
    virtual ~TCalendarStore() = default;
    // Adds the appointment and returns its id.
    virtual QString Create(const TAppointment& appointment) = 0;
    // Removes the appointment of that id; false, changing nothing, for an
    // empty id or one the calendar does not hold.
    virtual bool Delete(const QString& id) = 0;
    // Makes the calendar hold exactly these appointments, each under its id.
    virtual void ReplaceAll(const std::vector<TStoredAppointment>& appointments) = 0;
    // The time of day each appointment the calendar holds starts at, by id.
    virtual std::map<QString, QTime> TimesOfDay() = 0;
};

// The calendar kept in one iCalendar file.
class TCalendarFileStore final : public TCalendarStore {
public:
    static constexpr std::size_t MaxFileSize = 4 << 20;
    static constexpr int MaxNesting = 8;

    explicit TCalendarFileStore(QString filePath);

    // The calendar file of a business in `dataFolder`: "reminders-" and the
    // ABN ("12 345 678 900" gives "reminders-12_345_678_900.ics").
    static QString FileFor(const QString& dataFolder, const QString& abn);

    const QString& FilePath() const { return path_; }
    const QString& LockPath() const { return lockPath_; }

    // Raises ECalendarError for a file it cannot safely change or an
    // appointment without a valid start, EFileLocked when another process
    // keeps the lock, rtl::EOSError when the file cannot be read or written;
    // the file is then unchanged.
    QString Create(const TAppointment& appointment) override;
    bool Delete(const QString& id) override;
    // Without a file and without appointments nothing is written. The old
    // file is not read, so a damaged one is replaced too.
    void ReplaceAll(const std::vector<TStoredAppointment>& appointments) override;
    // Raises as Create does for a file it cannot read; no file holds nothing.
    std::map<QString, QTime> TimesOfDay() override;

private:
    QString path_;
    QString lockPath_;
};

} // namespace ui
