/*
 * Turns a staff offer as typed into checks, derived dates, letter texts and stored rows. AddToSFM
 * is the path that writes: it runs StaffOfferError, then OfferDates and InclusionFlags, and opens
 * its transaction only when these have passed. The calendar comes after the commit. The merge
 * value functions work on the same offer but write nothing and check nothing, so a caller
 * validates first. The offer is passed as const and the only shared state is the constant tables,
 * whose positions are the list indexes kept in the offer.
 */
#include "StaffWizard.h"

#include "AppContext.h"
#include "DM1.h"
#include "DocumentsSql.h"
#include "Money.h"
#include "StaffData.h"
#include "StaffReminders.h"
#include "StaffSql.h"
#include "NumberText.h"
#include "UiText.h"
#include "WorkTransaction.h"

#include <algorithm>

// Position matters: SalaryOvertime (2) and SalarySuperannuation (4) index this list, and AddToSFM
// binds flags 0 to 4 to IncShift through IncSuper in the same order. Moving an item would change
// the meaning of the ticks.
const std::array<const char*, 5> SalaryItems{"Shift Penalties", "Leave Loading", "Overtime", "Public Holiday",
                                             "Superannuation"};
// ProbationIndex counts along this list, months before weeks: 6 is "6 Months" and 7 is "1 Week".
const std::array<const char*, 13> ProbationPeriods{"None",     "1 Month",  "2 Months", "3 Months", "4 Months",
                                                   "5 Months", "6 Months", "1 Week",   "2 Weeks",  "3 Weeks",
                                                   "4 Weeks",  "5 Weeks",  "6 Weeks"};
// The positions are the cases of the switch in OfferDates; only the last, 3, also needs a chosen
// month.
const std::array<const char*, 4> ReviewSchedules{"3 Monthly", "6 Monthly", "Annually On Anniversary of Start Date",
                                                 "Annually With Other Staff at Same Month Each Year"};
// Zero-based like ReviewMonth, whereas QDate::month() starts at 1, so a month taken from a date is
// lowered by one before it is looked up here.
const std::array<const char*, 12> MonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};

namespace {

// A memo's text as stored: lines ended by CR LF between them.
QString StoredMemo(const QString& memo)
{
    // Existing CR LF pairs are first reduced to LF; otherwise the second replacement would turn
    // them into CR CR LF. "a\r\nb\nc" ends as "a\r\nb\r\nc".
    QString text = memo;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// A text to be checked with the label its message shows. Size is the limit in converted bytes; 0
// means that only the conversion is checked, not the length.
struct TStoredText {
    const char* Label;
    QString Text;
    int Size;
};

// The texts the Staff row and the critical dates take, with the room their columns give.
std::vector<TStoredText> StoredTexts(const TStaffOffer& o)
{
    // Memos are measured in their stored form, where each line break takes two characters: 250
    // letters with three breaks make 256 and no longer fit in 255.
    return {{"First Name", o.FirstName, 50},
            {"Last Name", o.LastName, 50},
            {"Position Title", o.PositionTitle, 50},
            {"Leave Entitlements", StoredMemo(o.LeaveEntitlements), 255},
            {"List of Allowances", StoredMemo(o.AllowancesList), 255},
            {"Termination Notice Period", StoredMemo(o.TerminationNotice), 512},
            {"Position Reporting To", o.ReportingTo, 0},
            {"Authorising Manager Title", o.AuthorisingTitle, 0},
            {"Benefits", o.Benefits, 0},
            {"Payment Procedure", o.PaymentProcedure, 0},
            {"Hours of Work", o.HoursOfWork, 0},
            {"Award/Agreement", o.Award, 0},
            {"Classification", o.Classification, 0}};
}

// The rate as a number, read as money ("85,000"): blank is 0; none when it
// is no amount.
std::optional<double> RateValue(const QString& text)
{
    // Blank reads as 0 rather than as an error, so a caller that must tell the two apart tests for
    // blank itself, as StaffOfferError and MoneyText do.
    if (text.trimmed().isEmpty())
        return 0.0;
    return ReadMoney(text);
}

QString Fill(const char* field)
{
    return QStringLiteral("Please fill the field %1.").arg(QString::fromLatin1(field));
}

std::string Ansi(const QString& text)
{
    return ui::ToAnsiOrRaise(text);
}

// Joined as typed, without trimming; the reminder subjects and the letter's "EdtOfferMadeTo" both
// take this form.
QString StaffName(const TStaffOffer& o)
{
    return o.FirstName + QLatin1Char(' ') + o.LastName;
}

} // namespace

// Works in two passes: first a list of tests for empty fields, then the checks that need a value
// to look at. The first failure ends the check, so the user sees one message at a time.
QString StaffOfferError(const TStaffOffer& o, TOfferCheckOrder order)
{
    // Spaces alone count as empty.
    const auto blank = [](const QString& text) { return text.trimmed().isEmpty(); };
    struct TTest {
        bool Failed;
        QString Message;
    };
    const QString payment = QStringLiteral("Please fill or select one option for the field Payment Procedure.");
    // Each test is evaluated as the list is built; its place in the list alone decides which
    // message wins when several fields are empty.
    std::vector<TTest> tests{{blank(o.FirstName), Fill("First Name")},
                             {blank(o.LastName), Fill("Last Name")},
                             {blank(o.PositionTitle), Fill("Position Title")},
                             {blank(o.ReportingTo), Fill("Position Reporting To")}};
    // The two pay kinds differ in order as well as in fields: salaried asks for the rate before
    // the payment procedure, wages after the hours of work. Hours, award and classification are
    // demanded for wages only.
    if (o.Salaried) {
        tests.push_back({blank(o.Rate), Fill("Annual Salary Rate")});
        tests.push_back({blank(o.PaymentProcedure), payment});
    } else {
        tests.push_back({blank(o.PaymentProcedure), payment});
        tests.push_back({blank(o.HoursOfWork), Fill("Hours of Work")});
        tests.push_back({blank(o.Rate), Fill("Hourly Rate")});
        tests.push_back({blank(o.Award), Fill("Award/Agreement")});
        tests.push_back({blank(o.Classification), Fill("Classification")});
    }
    tests.push_back({blank(o.SuperRate), Fill("Super Rate")});
    tests.push_back({blank(o.LeaveEntitlements), Fill("Leave Entitlements")});
    const TTest termination{blank(o.TerminationNotice), Fill("Termination Notice Period")};
    const TTest authorising{blank(o.AuthorisingTitle), Fill("Authorising Manager Title")};
    // Only these two last tests change places between the wizards.
    if (order == TOfferCheckOrder::GettingStarted)
        tests.insert(tests.end(), {authorising, termination});
    else
        tests.insert(tests.end(), {termination, authorising});
    for (const TTest& test : tests)
        if (test.Failed)
            return test.Message;

    // What the database could not take.
    const char* rateName = o.Salaried ? "Annual Salary Rate" : "Hourly Rate";
    // AddToSFM dereferences the result of RateValue for this rate without testing it, and relies
    // on this check to have refused a text that is no amount.
    if (!RateValue(o.Rate))
        return QStringLiteral("\"%1\" is not a valid %2.").arg(o.Rate, QString::fromLatin1(rateName));
    if (!RateValue(o.SuperRate))
        return QStringLiteral("\"%1\" is not a valid Super Rate.").arg(o.SuperRate);
    // The month counts for schedule 3 only; with the others, -1 is accepted. A schedule index
    // outside 0 to 3 passes here and is refused by OfferDates.
    if (o.ReviewIndex == 3 && (o.ReviewMonth < 0 || o.ReviewMonth > 11))
        return QStringLiteral("Please select the month of the Performance Review.");
    if (!o.StartDate.isValid())
        return QStringLiteral("Please enter a valid Start Date.");
    for (const TStoredText& text : StoredTexts(o)) {
        QString refusal;
        // The length is taken from the converted text, since that is what the column receives.
        const std::optional<std::string> ansi = ui::ToAnsi(text.Text, &refusal);
        // Typing leaves such a character out; pasted text names it here.
        if (!ansi)
            return QStringLiteral("\"%1\": %2").arg(QString::fromLatin1(text.Label), refusal);
        if (text.Size > 0 && ansi->size() > static_cast<std::size_t>(text.Size))
            return QStringLiteral("\"%1\" holds at most %2 characters.")
                .arg(QString::fromLatin1(text.Label))
                .arg(text.Size);
    }
    // An empty string is the sign of success, which callers test with isEmpty().
    return {};
}

// Repeats the checks on the start date and the review month, so it can also be called on an offer
// that StaffOfferError has not seen; it raises where that function would return a message.
TOfferDates OfferDates(const TStaffOffer& o)
{
    if (!o.StartDate.isValid())
        throw EStaffOfferError("Please enter a valid Start Date.");
    TOfferDates dates;
    dates.Start = o.StartDate;
    // A negative result stands for no probation. Due then stays an invalid QDate, and later steps
    // test isValid() before using it.
    const double due = ProbationDueDate(o.ProbationIndex, DateValue(o.StartDate));
    if (due >= 0)
        dates.Due = DateOfValue(due);
    switch (o.ReviewIndex) {
    case 0:
        // The first three-monthly review counts from the end of probation when there is one: due
        // on 1 June gives 1 September. Without probation it counts from the start date.
        dates.Review = (dates.Due.isValid() ? dates.Due : dates.Start).addMonths(3);
        dates.ReviewCode = 13;
        // For the two fixed intervals the ReviewMonths entry is the code less one: code 13 takes
        // entry 12, code 14 entry 13.
        dates.MonthDue = QString::fromLatin1(ReviewMonths[12]);
        break;
    case 1:
        // Unlike the three-monthly schedule, this one counts from the start date even when there
        // is a probation period.
        dates.Review = dates.Start.addMonths(6);
        dates.ReviewCode = 14;
        dates.MonthDue = QString::fromLatin1(ReviewMonths[13]);
        break;
    case 2:
        // addMonths falls back to the last valid day, so a start on 29 February gives a review on
        // 28 February.
        dates.Review = dates.Start.addMonths(12);
        dates.ReviewCode = 0;
        dates.MonthDue = QString::fromLatin1(MonthNames[static_cast<std::size_t>(dates.Start.month() - 1)]);
        break;
    case 3: {
        // Must come before the date is formed and MonthNames is indexed: -1 would ask for month 0
        // and read outside the array.
        if (o.ReviewMonth < 0 || o.ReviewMonth > 11)
            throw EStaffOfferError("Please select the month of the Performance Review.");
        // The start's day, or the chosen month's last day when it has fewer.
        const QDate first(dates.Start.year(), o.ReviewMonth + 1, 1);
        // The date is formed in the start's year and then moved on, so the review falls in the
        // following calendar year. A start on 31 January 2024 with April chosen gives min(31, 30)
        // = 30 April 2024, then 30 April 2025.
        dates.Review = QDate(first.year(), first.month(), std::min(dates.Start.day(), first.daysInMonth()))
                           .addMonths(12);
        // The code counts months from 1 and ReviewMonth from 0: April is 3 in the offer and 4
        // here. Code 0 is already taken by the yearly review from the start date.
        dates.ReviewCode = o.ReviewMonth + 1;
        dates.MonthDue = QString::fromLatin1(MonthNames[static_cast<std::size_t>(o.ReviewMonth)]);
        break;
    }
    default:
        // Also reached by an index of -1; AddToSFM calls this function before its transaction, so
        // nothing has been written by then.
        throw EStaffOfferError("Please select the Performance Review Schedule.");
    }
    return dates;
}

std::array<char, 5> InclusionFlags(const TStaffOffer& o)
{
    std::array<char, 5> flags;
    flags.fill('N');
    // Wages keep 'N' throughout, even if ticks are still set in the offer. For salaried members an
    // item ticked in both lists becomes 'E', because the exclusion is tested first.
    if (o.Salaried)
        for (std::size_t i = 0; i < flags.size(); ++i)
            flags[i] = o.Exclusions[i] ? 'E' : o.Inclusions[i] ? 'I' : 'N';
    return flags;
}

QString JoinedMemo(const QString& memo)
{
    QString text = memo;
    // Both kinds of line break become a single LF, so that the test for a trailing break and the
    // final replacement have one form to handle.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One closing line break is dropped, so the letter does not end in an empty tabbed line:
    // "a\nb\n" becomes "a\r\tb". Further trailing breaks stay.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\t"));
    // Only a text with nothing left counts as empty: a single line break gives "NONE", a memo of
    // spaces does not.
    return text.isEmpty() ? QStringLiteral("NONE") : text;
}

// Unlike JoinedMemo, the separator also follows the last item: ticks at 0 and 2 give "Shift
// Penalties\r\tOvertime\r\t".
QString JoinedCheckList(const std::array<bool, 5>& ticked)
{
    QString text;
    for (std::size_t i = 0; i < ticked.size(); ++i)
        if (ticked[i])
            text += QString::fromLatin1(SalaryItems[i]) + QStringLiteral("\r\t");
    return text.isEmpty() ? QStringLiteral("NONE") : text;
}

namespace {

QString ShortDate(const QDate& d)
{
    return d.isValid() ? ui::ToQString(DateText(DateValue(d))) : QString();
}

} // namespace

// The two dates are not compared here; TerminationDateError is the check for their order.
std::vector<TMergeValue> CertificateOfServiceValues(const QString& member, const QString& position,
                                                    const QDate& from, const QDate& to)
{
    return {{QStringLiteral("STAFFMEMBER"), member},
            {QStringLiteral("POSITION"), position},
            {QStringLiteral("PERIODFROM"), ShortDate(from)},
            {QStringLiteral("PERIODTO"), ShortDate(to)}};
}

// The same day for both is accepted, and an unknown date on either side gives no refusal.
QString TerminationDateError(const QDate& start, const QDate& termination)
{
    // A certificate would read "from" a date after its "to".
    if (!start.isValid() || !termination.isValid() || termination >= start)
        return {};
    return QStringLiteral("The Termination Date (%1) is before the staff member's Start Date (%2). Please choose "
                          "the Start Date or a later date.")
        .arg(ShortDate(termination), ShortDate(start));
}

QString MoneyText(const QString& amount)
{
    const std::optional<double> value = RateValue(amount);
    // The blank test is needed because RateValue reads blank as 0, which would print an empty
    // amount as "$0.00".
    if (!value || amount.trimmed().isEmpty())
        return amount;
    return ui::ToQString(rtl::FormatFloat("$#,##0.00", *value, rtl::DefaultFormatSettings()));
}

QString ProbationTerms(const TStaffOffer& o)
{
    // The index decides whether there is a probation, while the sentence below takes its length
    // from ProbationText, so the caller must set both together. An index of -1 also reads as none.
    if (o.ProbationIndex <= 0)
        return QStringLiteral("Your employment does not start with a probation period.");
    // The list text is lowered to fit mid-sentence: "3 Months" becomes "3 months".
    QString terms = QStringLiteral("Your employment starts with a probation period of %1. During it we will meet with "
                                   "you to review how you are settling in.")
                        .arg(o.ProbationText.trimmed().toLower());
    if (!o.Salaried)
        terms += QStringLiteral(" Either of us may end the employment during probation with the notice the award or "
                                "agreement requires.");
    return terms;
}

QString SalaryHoursTerms(const TStaffOffer& o)
{
    // Exclusion is tested before inclusion, as in InclusionFlags, so the letter and the stored
    // flag agree when both are ticked.
    if (o.Exclusions[SalaryOvertime])
        return QStringLiteral("Hours you work beyond your ordinary hours are paid as overtime, on top of your salary.");
    if (o.Inclusions[SalaryOvertime])
        return QStringLiteral("Your salary covers all hours reasonably worked in the role, overtime included.");
    return QStringLiteral("Your salary is intended to cover all hours reasonably worked in the role.");
}

QString SalarySuperTerms(const TStaffOffer& o)
{
    // Shared ending of the three sentences; each beginning therefore closes with a space.
    const QString fund = QStringLiteral("into the fund you choose, or our default fund if you do not choose one.");
    if (o.Exclusions[SalarySuperannuation])
        return QStringLiteral("Superannuation at the rate above is paid on top of your salary ") + fund;
    if (o.Inclusions[SalarySuperannuation])
        return QStringLiteral("Your salary includes superannuation at the rate above, which we pay from it ") + fund;
    return QStringLiteral("Superannuation at the rate above is paid ") + fund;
}

// Follows the pattern of TerminationDateError: an unknown date or equal dates pass, and only a
// start before the birth is refused.
QString StartDateError(const QDate& birth, const QDate& start)
{
    if (!birth.isValid() || !start.isValid() || start >= birth)
        return {};
    return QStringLiteral("The Start Date (%1) is before the staff member's Date of Birth (%2).")
        .arg(ShortDate(start), ShortDate(birth));
}

std::vector<TMergeValue> LetterOfOfferValues(const TStaffOffer& o, const QString& businessName, const QDate& today)
{
    const auto date = ShortDate;
    const QString benefits = o.Benefits.trimmed().isEmpty() ? QStringLiteral("NONE") : o.Benefits;
    // The two letters name some fields differently: today's date goes into "Edt" or
    // "EdtTodayDate", the position into "JOBTITLE" or "EdtJobTitle". A renamed field has to be
    // changed for the right pay kind.
    std::vector<TMergeValue> values{
        {QStringLiteral("EdtDear"), o.FirstName},
        {QStringLiteral("EdtBusiness"), businessName},
        {QStringLiteral("EdtOfferMadeTo"), StaffName(o)},
        {QStringLiteral("AUTHORISING"), o.AuthorisingTitle},
        {o.Salaried ? QStringLiteral("Edt") : QStringLiteral("EdtTodayDate"), date(today)},
        {QStringLiteral("EdtDateForJobStart"), date(o.StartDate)},
        {o.Salaried ? QStringLiteral("JOBTITLE") : QStringLiteral("EdtJobTitle"), o.PositionTitle},
        {QStringLiteral("REPORTINGTO"), o.ReportingTo},
        {QStringLiteral("EdtProbationPeriod"), o.ProbationText}};
    // The wages letter has this field in every case, the salaried letter only when a rate was
    // typed.
    if (!o.Salaried || !o.SuperRate.trimmed().isEmpty())
        values.push_back({QStringLiteral("EdtSuperannuation"), o.SuperRate + QLatin1Char('%')});
    // Both letters use these five values but at different places in the merge order, so they are
    // built once and placed in each branch.
    const TMergeValue allowances{QStringLiteral("EdtAllowances"), JoinedMemo(o.AllowancesList)};
    const TMergeValue leave{QStringLiteral("EdtLeave"), JoinedMemo(o.LeaveEntitlements)};
    const TMergeValue payment{QStringLiteral("EdtPaymentProcedure"), o.PaymentProcedure};
    const TMergeValue other{QStringLiteral("EdtOtherBenefits"), benefits};
    const TMergeValue termination{QStringLiteral("EdtTermination"), JoinedMemo(o.TerminationNotice)};
    if (o.Salaried) {
        values.insert(values.end(),
                      {{QStringLiteral("EdtSalary"), MoneyText(o.Rate)},
                       {QStringLiteral("INCLUSIONS"), JoinedCheckList(o.Inclusions)},
                       {QStringLiteral("EXCLUSIONS"), JoinedCheckList(o.Exclusions)},
                       allowances, leave, termination, payment, other});
    } else {
        values.insert(values.end(), {allowances, leave, payment,
                                     {QStringLiteral("EdtWage"), MoneyText(o.Rate) + QStringLiteral(" per hour")},
                                     {QStringLiteral("EdtAward/Agreement"), o.Award},
                                     {QStringLiteral("EdtClassification"), o.Classification},
                                     {QStringLiteral("EdtStatusEmployement"), o.EmploymentStatus},
                                     {QStringLiteral("EdtHourOfWork"), o.HoursOfWork},
                                     other, termination});
    }
    // The sentences that follow from the choices.
    values.push_back({QStringLiteral("PROBATIONTERMS"), ProbationTerms(o)});
    // The hours and superannuation sentences speak of a salary and rest on the inclusion and
    // exclusion ticks, so wages get neither.
    if (o.Salaried) {
        values.push_back({QStringLiteral("HOURSTERMS"), SalaryHoursTerms(o)});
        values.push_back({QStringLiteral("SUPERTERMS"), SalarySuperTerms(o)});
    }
    return values;
}

std::int32_t LetterOfOfferNumber(const TStaffOffer& o)
{
    return o.Salaried ? SalariedLetterOfOffer : WagesLetterOfOffer;
}

// Trims both names, unlike StaffName, so stray spaces in the form do not enter the document's
// name.
std::string LetterOfOfferName(const TStaffOffer& o)
{
    return DocumentCodePrefix(LetterOfOfferNumber(o)) + Ansi(o.FirstName.trimmed()) + " " +
           Ansi(o.LastName.trimmed());
}

std::int32_t AddToSFM(TDMGeneral& dm, TStaffReminders& reminders, const TStaffOffer& o, std::int32_t previousId,
                      const std::function<bool()>& criticalDatesWanted, const QDate& probationAfter)
{
    // Everything that can fail on the values fails here, before any write.
    const QString error = StaffOfferError(o);
    if (!error.isEmpty())
        throw EStaffOfferError(Ansi(error));
    const TOfferDates dates = OfferDates(o);
    const std::array<char, 5> flags = InclusionFlags(o);
    const QString name = StaffName(o);
    // Can be dereferenced because StaffOfferError has already refused a rate that does not read as
    // an amount.
    const double rate = *RateValue(o.Rate);

    // Asked once, after the checks and before the transaction, so no transaction stays open while
    // the user decides. An empty function counts as no.
    const bool critical = criticalDatesWanted && criticalDatesWanted();

    const auto flag = [&flags](const char* param, std::size_t i) {
        return TSqlParam::Text(param, std::string(1, flags[i]));
    };
    // All texts are converted here, so a conversion that raises does so before the first write.
    // One of HourlyRate and SalaryRate is null according to the pay kind, and a salaried member is
    // stored as "Full Time" whatever EmploymentStatus holds. Of the review only MonthDue goes into
    // the row; its date goes into the critical dates.
    const TSqlParams values{
        AbnParam(dm),
        TSqlParam::Text("Surname", Ansi(o.LastName)),
        TSqlParam::Text("FirstName", Ansi(o.FirstName)),
        TSqlParam::Text("Position", Ansi(o.PositionTitle)),
        TSqlParam::Text("Source", Ansi(o.Source)),
        TSqlParam::Date("Start", DateValue(dates.Start)),
        TSqlParam::Text("Status", o.Salaried ? std::string("Full Time") : Ansi(o.EmploymentStatus)),
        TSqlParam::Text("Salary", o.Salaried ? "Salary" : "Wage"),
        o.Salaried ? TSqlParam::Null("HourlyRate", db::ftFloat) : TSqlParam::Float("HourlyRate", rate),
        o.Salaried ? TSqlParam::Float("SalaryRate", rate) : TSqlParam::Null("SalaryRate", db::ftFloat),
        TSqlParam::Boolean("LeaveLoading", o.LeaveLoading),
        TSqlParam::Boolean("Allowances", o.Allowances),
        TSqlParam::Boolean("RecruitmentDocs", o.RecruitmentDocs),
        TSqlParam::Text("MonthDue", Ansi(dates.MonthDue)),
        dates.Due.isValid() ? TSqlParam::Date("ProbationDue", DateValue(dates.Due))
                            : TSqlParam::Null("ProbationDue", db::ftDate),
        TSqlParam::Text("AllowancesDetail", Ansi(StoredMemo(o.AllowancesList))),
        TSqlParam::Text("LeaveDetail", Ansi(StoredMemo(o.LeaveEntitlements))),
        flag("IncShift", 0),
        flag("IncLeave", 1),
        flag("IncOvertime", 2),
        flag("IncHoliday", 3),
        flag("IncSuper", 4),
        TSqlParam::Text("Termination", Ansi(StoredMemo(o.TerminationNotice)))};

    // The critical dates; reminded on their own day once reminders are wanted.
    std::vector<TCriticalDate> rows;
    // Gives two rows without probation and four with it; when critical dates are declined the list
    // stays empty.
    if (critical) {
        const auto add = [&](const QString& item, const QDate& date, const QString& notes) {
            rows.push_back({item, date, std::nullopt, notes, {}});
        };
        add(StartDateSubject(name), dates.Start, {});
        if (dates.Due.isValid()) {
            // The advance notice falls seven days earlier: due on 15 June, it is dated 8 June.
            add(ProbationWeekSubject(name), dates.Due.addDays(-7), {});
            add(ProbationDueSubject(name), dates.Due, {});
        }
        // The month is added only for the shared yearly review, for example "Annually With Other
        // Staff at Same Month Each Year: April".
        QString notes = o.ReviewText;
        if (o.ReviewIndex == 3)
            notes += QStringLiteral(": ") + dates.MonthDue;
        add(ReviewSubject(name), dates.Review, notes);
    }

    // Declared outside the transaction because the reminder step and the return value need the id
    // that is set inside it.
    std::int32_t id = -1;
    WriteInOneTransaction(dm, StaffMemberTexts(Ansi(name)), [&] {
        // The earlier pass is removed in the same transaction as the new insert, so going back
        // through the wizard replaces the member instead of adding a second one.
        if (previousId != -1)
            DeleteStaffWithCriticalDates(dm, previousId);
        InsertWizardStaff(dm, values);
        // Read straight after the staff insert and before the critical dates, which need the id to
        // belong to the new member.
        id = LastInsertedStaffId(dm);
        for (const TCriticalDate& row : rows)
            InsertCriticalDate(dm, id, row);
        return true;
    });

    // The calendar after the rows: its failures never undo them, and the
    // rows never wait behind its question. A calendar that cannot be
    // written is told once.
    reminders.AsOneStep([&] {
        // Old appointments are filed under the old id, so they are removed by that id, and this
        // happens even when reminders are no longer wanted.
        if (previousId != -1)
            for (const char* type : {ReminderProbation, ReminderStartDate, ReminderReview})
                reminders.RemoveReminders(previousId, type);
        // Each critical date takes the id of the appointment of its words
        // and day as the reminder routines record it.
        if (reminders.RemindersWanted()) {
            // Comes after the commit because it works from the stored critical dates of the new
            // id; with none written there is nothing to remind.
            if (!rows.empty())
                RemindCriticalDatesOnTheirDay(dm, id);
            reminders.AddStartDateReminder(id, name, dates.Start);
            // A due date equal to probationAfter gets no appointment; an invalid probationAfter
            // sets no limit.
            if (dates.Due.isValid() && (!probationAfter.isValid() || dates.Due > probationAfter))
                reminders.AddProbationReminder(id, name, dates.Due);
            // Takes the review code with the probation and start dates, not dates.Review; the
            // probation date is invalid when there is no probation.
            reminders.AddPerformanceReviewReminder(id, name, dates.ReviewCode, dates.Due, dates.Start);
        }
    });
    return id;
}
