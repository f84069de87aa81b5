// What the staff tests share: a calendar that records what it is asked, a
// CSV reader for exported files, and a data module started on the sample
// business with its staff and the start-up's staff tables.
#pragma once

#include "AppTestSupport.h"
#include "StaffReminders.h"
#include "StaffWizard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Appointments kept in memory; ids "cal-1", "cal-2" ...
class TFakeCalendar final : public TReminderCalendar {
public:
    struct TEntry {
        QString Id;
        ui::TAppointment Appointment;
    };
    bool Connect() override;
    QString Create(const ui::TAppointment& appointment) override;
    bool Delete(const QString& id) override;
    void ReplaceAll(const std::vector<ui::TStoredAppointment>& appointments) override;
    std::map<QString, QTime> TimesOfDay() override;

    // The entry of that id, or nullptr.
    const TEntry* Find(const QString& id) const;
    // The subjects of the entries held, in order of creation.
    QStringList Subjects() const;

    bool Reachable = true;
    // Create raises as a refusing calendar does.
    bool Refuses = false;
    std::vector<TEntry> Entries;
    std::vector<QString> Deleted;
    int Calls = 0;

private:
    int next_ = 0;
};

// A wages offer for Ann Lee, starting 1 March 2024, that passes every check
// of the staff wizards.
TStaffOffer WagesOffer();

// RFC 4180 records: quoted or plain values, doubled quotes, CR LF or LF ends.
std::vector<QStringList> ReadCsv(const QByteArray& text);

// A started data module on the sample business "0" with its four staff
// (one of them terminated), the staff tables made, reminders off.
class TStaffFixture : public TCoreFixture {
protected:
    TStaffFixture();
    // Adds a current member to a business straight into the file; its id.
    int AddMember(const std::string& abn, const std::string& surname, const std::string& first,
                  const std::string& department = {});
    // Closes the database and opens it again as the next start does;
    // `from`, when given, is copied over the database file first.
    void StartAgain(const std::string& from = {});
    // One value of a member's row as the probe reads it.
    std::string StaffValue(int id, const std::string& column);
    // Every row of the query as the data module reads it, its fields joined
    // by "|" (NULL for a null).
    std::vector<std::string> Read(const std::string& sql, const TSqlParams& params = {});
    TFakeCalendar Calendar;
};

// A wages offer that passes every check of the staff form: no probation,
// reviews "3 Monthly".
TStaffOffer PassingWagesOffer(const QString& first, const QString& last, const QDate& start);
