// What the staff wizards keep of a new member while the user goes through
// their steps, and the one commit that stores it: the staff form's values,
// their checks, the dates derived from them, the letter of offer's merge
// values and name, and AddToSFM, which writes the Staff row and its critical
// dates in one transaction and makes the calendar reminders afterwards.
#pragma once

#include "RtlExcept.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDMGeneral;
class TStaffReminders;

// A staff form value that cannot be stored; its message is for the user.
class EStaffOfferError : public rtl::Exception {
public:
    using Exception::Exception;
};

// The staff form as typed: texts as the controls hold them (memos with
// their line feeds), list choices by index and text.
struct TStaffOffer {
    bool Management = false;
    bool Salaried = false;
    QString FirstName, LastName;
    QDate StartDate;
    QString PositionTitle, ReportingTo, AuthorisingTitle;
    // 0 "None", 1 to 6 "1 Month" to "6 Months", 7 to 12 "1 Week" to "6 Weeks".
    int ProbationIndex = 0;
    QString ProbationText = QStringLiteral("None");
    // Wages only: employment status, hours of work, award and classification.
    QString EmploymentStatus = QStringLiteral("Full Time");
    QString HoursOfWork, Award, Classification;
    // The hourly rate (wages) or the annual salary rate (salaried).
    QString Rate;
    QString SuperRate;
    QString Source = QStringLiteral("Ad");
    QString Benefits;
    bool Allowances = false;
    QString AllowancesList, LeaveEntitlements, TerminationNotice;
    QString PaymentProcedure;
    // 0 "3 Monthly", 1 "6 Monthly", 2 "Annually On Anniversary of Start
    // Date", 3 "Annually With Other Staff at Same Month Each Year".
    int ReviewIndex = 0;
    QString ReviewText = QStringLiteral("3 Monthly");
    // 0 to 11 for January to December; -1 when none is chosen.
    int ReviewMonth = -1;
    bool LeaveLoading = false;
    bool RecruitmentDocs = false;
    // Salaried only, in the order of SalaryItems.
    std::array<bool, 5> Inclusions{};
    std::array<bool, 5> Exclusions{};
};

// The salary items of the inclusion and exclusion lists, in list order.
extern const std::array<const char*, 5> SalaryItems;
inline constexpr std::size_t SalaryOvertime = 2;
inline constexpr std::size_t SalarySuperannuation = 4;
extern const std::array<const char*, 13> ProbationPeriods;
extern const std::array<const char*, 4> ReviewSchedules;
extern const std::array<const char*, 12> MonthNames;

// The order in which the staff form's empty fields are named: the start-up
// wizard's, or the getting-started wizard's (the authorising manager title
// before the termination notice period).
enum class TOfferCheckOrder { StartUp, GettingStarted };

// The first check the staff form fails, as its message; "" when it passes.
// Empty fields in the wizard's order for the pay kind, then what could not
// be stored: a rate that is no number, a missing review month, a text the
// database cannot hold.
QString StaffOfferError(const TStaffOffer& offer, TOfferCheckOrder order = TOfferCheckOrder::StartUp);

// The dates of the new member. Raises EStaffOfferError when one cannot be formed.
struct TOfferDates {
    QDate Start;
    // Invalid when the probationary period is "None".
    QDate Due;
    // The first performance review.
    QDate Review;
    // The review appointment's code: 13 or 14, 0 yearly from the start, 1 to 12 a month.
    std::int32_t ReviewCode = 0;
    // StaffPerformanceReviewMonthDue.
    QString MonthDue;
};
TOfferDates OfferDates(const TStaffOffer& offer);

// 'N' neither, 'I' included, 'E' excluded (exclusion wins); all 'N' for wages.
std::array<char, 5> InclusionFlags(const TStaffOffer& offer);

// A memo's lines joined by carriage return and tab; "NONE" when empty.
QString JoinedMemo(const QString& memo);
// Each ticked item followed by carriage return and tab; "NONE" when none.
QString JoinedCheckList(const std::array<bool, 5>& ticked);

struct TMergeValue {
    QString Field;
    QString Value;
};
// An amount as money reads: "$85,000.00"; a text that is no number stays as it is.
QString MoneyText(const QString& amount);
// The sentences of a letter of offer that follow from the choices made: the
// probation period (none, or its length), and for a salaried member whether
// overtime and superannuation are part of the salary.
QString ProbationTerms(const TStaffOffer& offer);
QString SalaryHoursTerms(const TStaffOffer& offer);
QString SalarySuperTerms(const TStaffOffer& offer);
// The letter of offer's fields with their values, in merge order: the
// fields each letter has always had, then the sentences that follow from
// the choices ("PROBATIONTERMS"; "HOURSTERMS" and "SUPERTERMS" for a
// salaried member). Pay reads as money: "$85,000.00", "$32.50 per hour".
std::vector<TMergeValue> LetterOfOfferValues(const TStaffOffer& offer, const QString& businessName,
                                             const QDate& today);
// The certificate of service's fields: the member's name, position, start
// date and termination date (short dates; an invalid date gives "").
std::vector<TMergeValue> CertificateOfServiceValues(const QString& member, const QString& position,
                                                    const QDate& from, const QDate& to);
// The refusal of a termination date before the member's start date; empty
// when the date may stand (also when the start is unknown).
QString TerminationDateError(const QDate& start, const QDate& termination);
// The master letter's number: WagesLetterOfOffer or SalariedLetterOfOffer.
std::int32_t LetterOfOfferNumber(const TStaffOffer& offer);
// "LOO:" + trimmed first name + " " + trimmed last name (Windows-1252).
std::string LetterOfOfferName(const TStaffOffer& offer);

// Stores the member: checks every value and date first (EStaffOfferError,
// nothing written), asks whether calendar reminders are wanted and, through
// `criticalDatesWanted`, whether critical dates are; then, in one
// transaction, removes the member an earlier pass stored (`previousId`, -1
// for none) with its critical dates, inserts the Staff row and the critical
// dates. The reminders follow the commit, and the critical dates take their
// appointments' ids. With `probationAfter` valid, the probation appointment
// is made only for a due date after it (its critical dates are written all
// the same). Returns the new member's id.
std::int32_t AddToSFM(TDMGeneral& dm, TStaffReminders& reminders, const TStaffOffer& offer,
                      std::int32_t previousId, const std::function<bool()>& criticalDatesWanted,
                      const QDate& probationAfter = {});
