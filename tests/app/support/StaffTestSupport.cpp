/*
 * Backs the staff tests with a calendar held in memory, a CSV parser, ready-made wages offers and
 * a fixture over a seeded database. The code under test drives the calendar, which keeps what it
 * was given in Entries and counts most requests in Calls for the test to look at afterwards. The
 * fixture's constructor seeds and starts the data module, and its helpers then share two queries
 * of it: qryTemp for inserting, qryTemp2 for reading, closed after each read.
 */
#include "StaffTestSupport.h"

#include "AppSchema.h"
#include "StaffSql.h"

#include <filesystem>

bool TFakeCalendar::Connect()
{
    ++Calls;
    return Reachable;
}

QString TFakeCalendar::Create(const ui::TAppointment& appointment)
{
    // Counted before the refusal, so a refused attempt still shows in Calls.
    ++Calls;
    if (Refuses)
        throw ui::ECalendarError("the calendar refused the appointment");
    // The counter is not set back by Delete or ReplaceAll, so Create does not hand out the same id
    // twice.
    const QString id = QStringLiteral("cal-%1").arg(++next_);
    Entries.push_back({id, appointment});
    return id;
}

bool TFakeCalendar::Delete(const QString& id)
{
    ++Calls;
    // Recorded even when no entry has this id.
    Deleted.push_back(id);
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
        if (it->Id == id) {
            // The erase invalidates the iterator, so the loop must be left at once.
            Entries.erase(it);
            return true;
        }
    return false;
}

void TFakeCalendar::ReplaceAll(const std::vector<ui::TStoredAppointment>& appointments)
{
    ++Calls;
    if (Refuses)
        throw ui::ECalendarError("the calendar refused the appointments");
    // Reached only when the calendar does not refuse; a refusal leaves the old entries in place.
    Entries.clear();
    for (const ui::TStoredAppointment& stored : appointments)
        Entries.push_back({stored.Id, stored.Appointment});
}

std::map<QString, QTime> TFakeCalendar::TimesOfDay()
{
    std::map<QString, QTime> times;
    // Keyed by id, so the result is in text order (cal-10 before cal-2), and the first entry wins
    // if an id occurs twice.
    for (const TEntry& entry : Entries)
        times.emplace(entry.Id, entry.Appointment.Start.time());
    return times;
}

// The pointer goes into Entries and holds only until Create, Delete or ReplaceAll changes them.
const TFakeCalendar::TEntry* TFakeCalendar::Find(const QString& id) const
{
    for (const TEntry& entry : Entries)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

QStringList TFakeCalendar::Subjects() const
{
    QStringList subjects;
    for (const TEntry& entry : Entries)
        subjects << entry.Appointment.Subject;
    return subjects;
}

std::vector<QStringList> ReadCsv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> records;
    QStringList record;
    QString value;
    // `quoted` means commas and line ends belong to the value; `inValue` means a value is due even
    // if its text is empty. The line a,"b ""x""", gives three values: a, b "x" and an empty one.
    bool quoted = false, inValue = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    value += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
        } else if (c == QLatin1Char('"') && value.isEmpty()) {
            // Only a quote at the start of a value opens quoting; in a"b it is kept as an ordinary
            // character.
            quoted = inValue = true;
        } else if (c == QLatin1Char(',')) {
            record << value;
            value.clear();
            inValue = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is one line end, not two. A blank line yields a record with a single empty
            // value.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            record << value;
            records.push_back(record);
            record.clear();
            value.clear();
            inValue = false;
        } else {
            value += c;
            inValue = true;
        }
    }
    // Keeps a last record that has no line end; text that does end with one adds no empty record.
    if (inValue || !value.isEmpty())
        records.push_back(record << value);
    return records;
}

TStaffOffer WagesOffer()
{
    return PassingWagesOffer(QStringLiteral("Ann"), QStringLiteral("Lee"), QDate(2024, 3, 1));
}

TStaffFixture::TStaffFixture()
{
    seed::SeedOptions options = seed::SeedOptions::Shipped();
    options.Install = false;
    Seed(options);
    Start();
    RunSchemaUpgrades(*DM);
    Context.UseOutlook = false;
    Context.WarnOutlook = false;
    // A time as a fraction of a day: 9/24 = 0.375 is 9 in the morning.
    Context.AppointmentTime = 9.0 / 24.0;
}

int TStaffFixture::AddMember(const std::string& abn, const std::string& surname, const std::string& first,
                             const std::string& department)
{
    DM->ExecSQLText(DM->qryTemp,
                    "INSERT INTO Staff (StaffABN, StaffSurname, StaffFirstName, StaffDepartment) VALUES (:ABN, :S, "
                    ":F, :D)",
                    {TSqlParam::Text("ABN", abn), TSqlParam::Text("S", surname), TSqlParam::Text("F", first),
                     TSqlParam::Text("D", department)});
    // Must follow the insert directly, before another row is added.
    return LastInsertedStaffId(*DM);
}

void TStaffFixture::StartAgain(const std::string& from)
{
    // The database is closed before its file is overwritten. Unlike the constructor, this does not
    // call RunSchemaUpgrades.
    Stop();
    if (!from.empty())
        std::filesystem::copy_file(from, DatabaseFile(), std::filesystem::copy_options::overwrite_existing);
    Start();
}

std::string TStaffFixture::StaffValue(int id, const std::string& column)
{
    DM->ReopenQuery(DM->qryTemp2, "SELECT * FROM Staff WHERE StaffID=:ID", {TSqlParam::Integer("ID", id)});
    // A missing row and a null each get a text of their own, so neither is mistaken for an empty
    // value.
    const std::string value = DM->qryTemp2.Eof() ? "<no row>"
                              : DM->qryTemp2.FieldByName(column).IsNull()
                                  ? "NULL"
                                  : DM->qryTemp2.FieldByName(column).AsString();
    DM->qryTemp2.Close();
    return value;
}

std::vector<std::string> TStaffFixture::Read(const std::string& sql, const TSqlParams& params)
{
    std::vector<std::string> rows;
    DM->ReopenQuery(DM->qryTemp2, sql, params);
    for (; !DM->qryTemp2.Eof(); DM->qryTemp2.Next()) {
        std::string row;
        for (int i = 0; i < DM->qryTemp2.FieldCount(); ++i) {
            const db::TField& field = DM->qryTemp2.Fields()[i];
            // A row of 7, an empty text and a null reads 7||NULL.
            row += (i ? "|" : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
        }
        rows.push_back(row);
    }
    DM->qryTemp2.Close();
    return rows;
}

TStaffOffer PassingWagesOffer(const QString& first, const QString& last, const QDate& start)
{
    // Fields not set below keep the defaults of TStaffOffer.
    TStaffOffer o;
    o.FirstName = first;
    o.LastName = last;
    o.StartDate = start;
    o.PositionTitle = QStringLiteral("Cook");
    o.ReportingTo = QStringLiteral("Chef");
    o.AuthorisingTitle = QStringLiteral("Owner");
    o.PaymentProcedure = QStringLiteral("Weekly");
    o.HoursOfWork = QStringLiteral("38");
    o.Rate = QStringLiteral("20.5");
    o.Award = QStringLiteral("Award");
    o.Classification = QStringLiteral("Level 1");
    o.SuperRate = QStringLiteral("9");
    o.LeaveEntitlements = QStringLiteral("4 weeks");
    o.TerminationNotice = QStringLiteral("2 weeks");
    return o;
}
