// The staff wizards' values and their commit: the checks of the staff form
// in order, the derived dates, the letter of offer's fields, the naming of
// a merged letter, and AddToSFM's writes (nothing on a refused value, one
// member after a repeated pass, critical dates without a calendar).
#include "StaffTestSupport.h"

#include "AppContext.h"
#include "CompanyDocuments.h"
#include "DM1.h"
#include "StaffSql.h"
#include "StaffWizard.h"

#include <gtest/gtest.h>

namespace {

// Turns the wages offer into a salaried one by changing the pay kind and putting an annual amount
// in Rate. The other fields stay as WagesOffer fills them, so "Ann Lee" is still the person named.
TStaffOffer Salaried()
{
    TStaffOffer o = WagesOffer();
    o.Salaried = true;
    o.Rate = QStringLiteral("50000");
    return o;
}

// Walks an empty form to a complete one. At each step the error must name the first field still
// missing; filling that field must bring up the next message, so the order of the tables is the
// order of the checks.
TEST(StaffOffer, EmptyFieldsAreReportedInTheOrderOfEachPayKind)
{
    using TSet = std::function<void(TStaffOffer&)>;
    // Makes a step that puts "x" into one text field, chosen by a pointer to member. It serves
    // only fields for which any text will do; the two rates are also checked as numbers and get
    // steps of their own.
    const auto set = [](QString TStaffOffer::*field) {
        return TSet([field](TStaffOffer& o) { o.*field = QStringLiteral("x"); });
    };
    const std::vector<std::pair<TSet, const char*>> common{
        {set(&TStaffOffer::FirstName), "Please fill the field First Name."},
        {set(&TStaffOffer::LastName), "Please fill the field Last Name."},
        {set(&TStaffOffer::PositionTitle), "Please fill the field Position Title."},
        {set(&TStaffOffer::ReportingTo), "Please fill the field Position Reporting To."}};
    const char* payment = "Please fill or select one option for the field Payment Procedure.";
    const auto rate = [](TStaffOffer& o) { o.Rate = QStringLiteral("1"); };
    const std::vector<std::pair<TSet, const char*>> wages{
        {set(&TStaffOffer::PaymentProcedure), payment},
        {set(&TStaffOffer::HoursOfWork), "Please fill the field Hours of Work."},
        {rate, "Please fill the field Hourly Rate."},
        {set(&TStaffOffer::Award), "Please fill the field Award/Agreement."},
        {set(&TStaffOffer::Classification), "Please fill the field Classification."}};
    // A salaried offer asks for the rate before the payment procedure, the reverse of wages, and
    // has no step for hours, award or classification.
    const std::vector<std::pair<TSet, const char*>> salaried{{rate, "Please fill the field Annual Salary Rate."},
                                                             {set(&TStaffOffer::PaymentProcedure), payment}};
    const std::vector<std::pair<TSet, const char*>> tail{
        {[](TStaffOffer& o) { o.SuperRate = QStringLiteral("9"); }, "Please fill the field Super Rate."},
        {set(&TStaffOffer::LeaveEntitlements), "Please fill the field Leave Entitlements."},
        {set(&TStaffOffer::TerminationNotice), "Please fill the field Termination Notice Period."},
        {set(&TStaffOffer::AuthorisingTitle), "Please fill the field Authorising Manager Title."}};
    // Wages make 4 + 5 + 4 = 13 steps and a salary 4 + 2 + 4 = 10.
    for (bool isSalaried : {false, true}) {
        std::vector<std::pair<TSet, const char*>> steps = common;
        const auto& middle = isSalaried ? salaried : wages;
        steps.insert(steps.end(), middle.begin(), middle.end());
        steps.insert(steps.end(), tail.begin(), tail.end());
        TStaffOffer o;
        o.Salaried = isSalaried;
        // No step of the tables fills the start date, so it is set beforehand.
        o.StartDate = QDate(2024, 3, 1);
        // Blanks count as empty.
        o.FirstName = QStringLiteral("   ");
        for (const auto& [fill, message] : steps) {
            // The message is compared before the field is filled. A check out of order, or one
            // that the tables lack, fails here at the step where it first shows.
            EXPECT_EQ(StaffOfferError(o), QString::fromLatin1(message)) << isSalaried;
            fill(o);
        }
        EXPECT_EQ(StaffOfferError(o), QString()) << isSalaried;
    }
}

// Each case spoils one value of an otherwise complete offer, so the message can come from that
// value alone.
TEST(StaffOffer, ValuesTheDatabaseCannotTakeAreRefused)
{
    struct TCase {
        std::function<void(TStaffOffer&)> Change;
        const char* Message;
    };
    // The position in a message counts from 1: in "Lee" plus a blank plus the snowman, the snowman
    // is character 5. The 51 letters are one over the limit of 50. Review index 3 is refused
    // because it needs a month and none is chosen.
    const std::vector<TCase> cases{
        {[](TStaffOffer& o) { o.Rate = QStringLiteral("."); }, "\".\" is not a valid Hourly Rate."},
        {[](TStaffOffer& o) { o.SuperRate = QStringLiteral("9.."); }, "\"9..\" is not a valid Super Rate."},
        {[](TStaffOffer& o) { o.ReviewIndex = 3; }, "Please select the month of the Performance Review."},
        {[](TStaffOffer& o) { o.LastName = QStringLiteral("Lee \u2603"); },
         "\"Last Name\": The character '\u2603' (U+2603) at position 5 cannot be stored."},
        {[](TStaffOffer& o) { o.FirstName = QString(51, QLatin1Char('a')); },
         "\"First Name\" holds at most 50 characters."},
        // A quote is typed text like any other.
        {[](TStaffOffer& o) { o.LastName = QStringLiteral("O'Brien"); }, ""},
    };
    for (const TCase& c : cases) {
        TStaffOffer o = WagesOffer();
        c.Change(o);
        // An empty Message means the offer is accepted, as QString treats a null and an empty text
        // as equal. The texts are read as UTF-8 because one of them holds the snowman, which
        // Latin-1 lacks.
        EXPECT_EQ(StaffOfferError(o), QString::fromUtf8(c.Message));
    }
}

// Checks the two derived dates together, as the 3 and 6 monthly reviews are counted from the end
// of the probation when there is one, and from the start date otherwise.
TEST(StaffOffer, DatesFollowTheProbationAndTheReviewSchedule)
{
    struct TCase {
        QDate Start;
        // Indexes of the form's choices, not amounts. Probation 0 gives no due date, 1 gives 30
        // days, 7 one week and 12 six weeks. Month counts from 0, so 3 is April, and -1 means that
        // none is chosen.
        int Probation, Review, Month;
        // An invalid date in Due, written {} in the table, stands for no probation.
        QDate Due, First;
        // 13 is 3 monthly, 14 is 6 monthly and 0 is yearly from the start date. A chosen month
        // gives its number from 1 to 12, so month index 11 becomes 12.
        int Code;
        const char* MonthDue;
    };
    // With probation 1, 1 March 2024 leads to a due date of 31 March, and three months on there is
    // no 31 June, so the review falls on 30 June. Six months from 31 August end on 29 February
    // 2024 in a leap year and on 28 February 2025 otherwise. In the last row the probation ends on
    // 21 August, yet the review is 10 December 2025: a chosen month takes its day from the start
    // date and falls in the year after it.
    const std::vector<TCase> cases{
        {QDate(2024, 5, 15), 0, 0, -1, {}, QDate(2024, 8, 15), 13, "3 monthly"},
        {QDate(2024, 3, 1), 7, 0, -1, QDate(2024, 3, 8), QDate(2024, 6, 8), 13, "3 monthly"},
        {QDate(2024, 3, 1), 1, 0, -1, QDate(2024, 3, 31), QDate(2024, 6, 30), 13, "3 monthly"},
        {QDate(2023, 8, 31), 0, 1, -1, {}, QDate(2024, 2, 29), 14, "6 monthly"},
        {QDate(2024, 8, 31), 0, 1, -1, {}, QDate(2025, 2, 28), 14, "6 monthly"},
        {QDate(2024, 5, 15), 0, 2, -1, {}, QDate(2025, 5, 15), 0, "May"},
        // The start's day, or the month's last day when it has fewer.
        {QDate(2024, 1, 31), 0, 3, 3, {}, QDate(2025, 4, 30), 4, "April"},
        {QDate(2024, 7, 10), 12, 3, 11, QDate(2024, 8, 21), QDate(2025, 12, 10), 12, "December"},
    };
    for (const TCase& c : cases) {
        TStaffOffer o = WagesOffer();
        o.StartDate = c.Start;
        o.ProbationIndex = c.Probation;
        o.ReviewIndex = c.Review;
        o.ReviewMonth = c.Month;
        const TOfferDates d = OfferDates(o);
        EXPECT_EQ(d.Due, c.Due) << c.Start.toString().toStdString() << c.Review;
        EXPECT_EQ(d.Review, c.First) << c.Start.toString().toStdString() << c.Review;
        EXPECT_EQ(d.ReviewCode, c.Code);
        EXPECT_EQ(d.MonthDue, QString::fromLatin1(c.MonthDue));
    }
    // Without its month the review has no date to give, so OfferDates throws by itself and does
    // not depend on StaffOfferError having been called first.
    TStaffOffer noMonth = WagesOffer();
    noMonth.ReviewIndex = 3;
    EXPECT_THROW(OfferDates(noMonth), EStaffOfferError);
}

// Wages and salary fill different letters: the field lists differ in names, in order and in
// length, so each is compared whole.
TEST(LetterOfOffer, FieldsInMergeOrderWithTheirValueForms)
{
    // Joins the field names into one text, so that a missing, extra or misplaced field fails the
    // same comparison.
    const auto names = [](const std::vector<TMergeValue>& values) {
        QStringList list;
        for (const TMergeValue& v : values)
            list << v.Field;
        return list.join(QLatin1Char(','));
    };
    const auto value = [](const std::vector<TMergeValue>& values, const char* field) {
        for (const TMergeValue& v : values)
            if (v.Field == QLatin1String(field))
                return v.Value;
        return QStringLiteral("<none>");
    };
    // The day is passed in rather than read from the clock, which keeps the expected text fixed.
    const QDate today(2024, 2, 5);
    TStaffOffer w = WagesOffer();
    w.AllowancesList = QStringLiteral("Tools\nCar\n");
    const std::vector<TMergeValue> wages = LetterOfOfferValues(w, QStringLiteral("Harbour Cafe"), today);
    EXPECT_EQ(names(wages), QStringLiteral(
                                "EdtDear,EdtBusiness,EdtOfferMadeTo,AUTHORISING,EdtTodayDate,EdtDateForJobStart,"
                                "EdtJobTitle,REPORTINGTO,EdtProbationPeriod,EdtSuperannuation,EdtAllowances,EdtLeave,"
                                "EdtPaymentProcedure,EdtWage,EdtAward/Agreement,EdtClassification,"
                                "EdtStatusEmployement,EdtHourOfWork,EdtOtherBenefits,EdtTermination,PROBATIONTERMS"));
    // The day is written without a leading zero and the month with one.
    EXPECT_EQ(value(wages, "EdtTodayDate"), QStringLiteral("5/02/2024"));
    EXPECT_EQ(value(wages, "EdtDateForJobStart"), QStringLiteral("1/03/2024"));
    EXPECT_EQ(value(wages, "EdtSuperannuation"), QStringLiteral("9%"));
    EXPECT_EQ(value(wages, "EdtWage"), QStringLiteral("$20.50 per hour"));
    // The line break between two allowances becomes a carriage return and a tab; the one after the
    // last allowance is dropped.
    EXPECT_EQ(value(wages, "EdtAllowances"), QStringLiteral("Tools\r\tCar"));
    EXPECT_EQ(value(wages, "EdtOtherBenefits"), QStringLiteral("NONE"));
    EXPECT_EQ(value(wages, "EdtOfferMadeTo"), QStringLiteral("Ann Lee"));

    TStaffOffer s = Salaried();
    // A blank super rate still leaves the SUPERTERMS field in the salaried letter, as the list of
    // names below shows.
    s.SuperRate = QStringLiteral("  ");
    s.Benefits = QStringLiteral("Car park");
    s.Inclusions[2] = s.Inclusions[4] = true;
    const std::vector<TMergeValue> salary = LetterOfOfferValues(s, QStringLiteral("Harbour Cafe"), today);
    EXPECT_EQ(names(salary), QStringLiteral("EdtDear,EdtBusiness,EdtOfferMadeTo,AUTHORISING,Edt,EdtDateForJobStart,"
                                            "JOBTITLE,REPORTINGTO,EdtProbationPeriod,EdtSalary,INCLUSIONS,EXCLUSIONS,"
                                            "EdtAllowances,EdtLeave,EdtTermination,EdtPaymentProcedure,"
                                            "EdtOtherBenefits,PROBATIONTERMS,HOURSTERMS,SUPERTERMS"));
    EXPECT_EQ(value(salary, "EdtSalary"), QStringLiteral("$50,000.00"));
    // Indexes 2 and 4 give Overtime and Superannuation, in that order. Each item here keeps its
    // carriage return and tab, even the last, unlike the allowances above.
    EXPECT_EQ(value(salary, "INCLUSIONS"), QStringLiteral("Overtime\r\tSuperannuation\r\t"));
    // With nothing ticked the field says NONE instead of being left empty.
    EXPECT_EQ(value(salary, "EXCLUSIONS"), QStringLiteral("NONE"));
    EXPECT_EQ(value(salary, "EdtAllowances"), QStringLiteral("NONE"));
    EXPECT_EQ(value(salary, "EdtOtherBenefits"), QStringLiteral("Car park"));

    s.Inclusions = {false, false, true, false, false};
    s.Exclusions = {false, false, false, false, true};
    EXPECT_EQ(InclusionFlags(s), (std::array<char, 5>{'N', 'N', 'I', 'N', 'E'}));
    EXPECT_EQ(InclusionFlags(WagesOffer()), (std::array<char, 5>{'N', 'N', 'N', 'N', 'N'}));
    s.FirstName = QStringLiteral(" Ann ");
    // The blanks around the first name are trimmed, so they do not reach the document's name.
    EXPECT_EQ(LetterOfOfferName(s), "LOO:Ann Lee");
}

TEST(LetterOfOffer, PayReadsAsMoney)
{
    // Amounts get two decimals, a comma at each thousand and a zero before a bare point. 999.999
    // rounds up to 1000.00 and so gains a comma that the typed digits did not call for.
    const std::pair<const char*, const char*> cases[] = {
        {"85000", "$85,000.00"},    {"85000.5", "$85,000.50"}, {"32.5", "$32.50"},       {".75", "$0.75"},
        {"1234567", "$1,234,567.00"}, {"999.999", "$1,000.00"},  {"0", "$0.00"},
        {"", ""}, // nothing typed: nothing said
    };
    for (const auto& [typed, money] : cases)
        EXPECT_EQ(MoneyText(QString::fromLatin1(typed)), QString::fromLatin1(money)) << typed;
}

class StaffWizardCommitTest : public TStaffFixture {
protected:
    // The base fixture is built before the members, so DM and Calendar can already be handed to
    // Reminders here.
    StaffWizardCommitTest() : Reminders(*DM, Calendar) {}

    // Each row comes back as one text, its columns joined by "|" and a null written as NULL; the
    // expected rows below rely on that form.
    std::vector<std::string> Rows(const std::string& sql, const TSqlParams& params = {}) { return Read(sql, params); }
    // Counts the members by first name, so a test picks a name of its own, such as Zoe, to tell
    // its member from the seeded staff.
    std::size_t Members(const std::string& first)
    {
        return Rows("SELECT StaffID FROM Staff WHERE StaffFirstName=:F", {TSqlParam::Text("F", first)}).size();
    }

    TStaffReminders Reminders;
};

// Passing the id of the first pass to the second replaces that member: a new row with a new id
// takes its place, and the dates of the old one go with it.
TEST_F(StaffWizardCommitTest, ARepeatedPassLeavesOneMemberWithItsOwnCriticalDates)
{
    TStaffOffer o = WagesOffer();
    o.FirstName = QStringLiteral("Zoe");
    o.ProbationIndex = 7;
    int asked = 0;
    // Counts the questions and answers yes to each, as the counter is above 0 once it has been
    // raised. Two passes must ask twice.
    const auto yes = [&asked] { return ++asked > 0; };
    // The -1 says that no earlier pass has added a member.
    const std::int32_t first = AddToSFM(*DM, Reminders, o, -1, yes);
    o.Rate = QStringLiteral("21");
    const std::int32_t second = AddToSFM(*DM, Reminders, o, first, yes);
    EXPECT_NE(first, second);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Members("Zoe"), 1u);
    EXPECT_EQ(StaffValue(second, "StaffHourlyRate"), "21");
    EXPECT_EQ(StaffValue(second, "StaffABN"), Context.BusinessABN);
    EXPECT_EQ(StaffValue(second, "StaffSignedLOF"), "False");
    // Without a calendar: no reminder date, no appointment id.
    EXPECT_EQ(Rows("SELECT CustomRemStaffID, CustomRemItem, CustomRemCriticalDate, CustomRemReminderDate, "
                   "CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=:A OR CustomRemStaffID=:B ORDER BY "
                   "CustomRemCriticalDate",
                   {TSqlParam::Integer("A", first), TSqlParam::Integer("B", second)}),
              (std::vector<std::string>{
                  std::to_string(second) + "|Start Date for Zoe Lee|1/03/2024|NULL|NULL",
                  std::to_string(second) + "|Zoe Lee: One Week to Probation Due Date|1/03/2024|NULL|NULL",
                  std::to_string(second) + "|Zoe Lee: Probation Due Date|8/03/2024|NULL|NULL",
                  std::to_string(second) + "|Performance Review: Zoe Lee|8/06/2024|NULL|NULL"}));
    // The calendar is not in use here, so the critical dates must be stored without an appointment
    // being made.
    EXPECT_TRUE(Calendar.Entries.empty());
}

// The member and its critical dates are in the file while the calendar's
// question is on screen; the dates are reminded on their day once it is answered.
TEST_F(StaffWizardCommitTest, TheMemberIsInTheFileWhileTheCalendarsQuestionIsOnScreen)
{
    // With both flags on, storing a reminder first puts a question on screen, which gives the test
    // a moment between the two writes to look at.
    Context.UseOutlook = true;
    Context.WarnOutlook = true;
    TStaffOffer o = WagesOffer();
    o.FirstName = QStringLiteral("Zoe");
    // The left join keeps the member in the result even if it has no critical dates yet, so a
    // missing member and missing dates can be told apart.
    const std::string dates = "SELECT CustomRemItem, CustomRemReminderDate FROM Staff LEFT JOIN CustomReminders ON "
                              "StaffID=CustomRemStaffID WHERE StaffFirstName='Zoe' ORDER BY CustomRemCriticalDate";
    std::vector<std::string> whileAsked;
    // The handler runs while AddToSFM is still waiting for the answer, so what it reads is the
    // state in the middle of the commit.
    Services.FakeMessages.AnswerWith([&](const ui::TMessage&) {
        // The file as a kill now would leave it.
        const std::string copy = DataFile("killed.QUV");
        // The bytes are copied and the copy is opened, so only what has reached the file counts
        // and not what the data module's open connection still holds.
        WriteFileBytes(copy, FileBytes(DatabaseFile()));
        whileAsked = TDatabaseProbe(copy).Rows(dates);
        return ui::mrOk;
    });
    const std::int32_t id = AddToSFM(*DM, Reminders, o, -1, [] { return true; });
    // Nothing may be left in the queue: this proves that the question was shown and the handler
    // above did run.
    EXPECT_EQ(Services.FakeMessages.Remaining(), 0u);
    // Both dates are already stored, with no reminder date yet. WagesOffer sets no probation here,
    // so there are two rows and not four.
    EXPECT_EQ(whileAsked, (std::vector<std::string>{"Start Date for Zoe Lee|NULL", "Performance Review: Zoe Lee|NULL"}));
    // After the answer each reminder date equals its critical date. The review is 1 March plus
    // three months, 1 June.
    EXPECT_EQ(Rows("SELECT CustomRemItem, CustomRemCriticalDate, CustomRemReminderDate FROM CustomReminders WHERE "
                   "CustomRemStaffID=:ID ORDER BY CustomRemCriticalDate",
                   {TSqlParam::Integer("ID", id)}),
              (std::vector<std::string>{"Start Date for Zoe Lee|1/03/2024|1/03/2024",
                                        "Performance Review: Zoe Lee|1/06/2024|1/06/2024"}));
    // Each names its appointment.
    for (const std::string& sent : Rows("SELECT CustomRemSent FROM CustomReminders WHERE CustomRemStaffID=:ID",
                                        {TSqlParam::Integer("ID", id)}))
        EXPECT_NE(Calendar.Find(QString::fromStdString(sent)), nullptr) << sent;
}

// A comma is accepted only as a proper thousands separator: "85,000" is stored as 85000, while
// "85,00" is refused because two digits follow the comma.
TEST_F(StaffWizardCommitTest, ARateTypedAsMoneyIsStoredAsItsAmount)
{
    TStaffOffer o = Salaried();
    o.FirstName = QStringLiteral("Moe");
    o.Rate = QStringLiteral("85,000");
    EXPECT_EQ(StaffOfferError(o), QString());
    const std::int32_t id = AddToSFM(*DM, Reminders, o, -1, [] { return false; });
    EXPECT_EQ(StaffValue(id, "StaffSalaryRate"), "85000");
    o.Rate = QStringLiteral("85,00");
    EXPECT_EQ(StaffOfferError(o), QStringLiteral("\"85,00\" is not a valid Annual Salary Rate."));
}

TEST_F(StaffWizardCommitTest, ARefusedValueWritesNothingAndAsksNothing)
{
    // The table holds seeded staff, so the count is compared with the one before the call and not
    // with zero.
    const std::size_t staff = Rows("SELECT StaffID FROM Staff").size();
    TStaffOffer o = WagesOffer();
    o.FirstName = QStringLiteral("Zoe");
    // Review index 3 without a month is the refused value; all the other fields are good.
    o.ReviewIndex = 3;
    bool asked = false;
    // The callback records that it was called. The offer must be checked before the question and
    // before any write, or one of the lines below fails.
    EXPECT_THROW(AddToSFM(*DM, Reminders, o, -1, [&asked] { return asked = true; }), EStaffOfferError);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Rows("SELECT StaffID FROM Staff").size(), staff);
    EXPECT_TRUE(Rows("SELECT CustomRemID FROM CustomReminders").empty());
}

TEST_F(StaffWizardCommitTest, AMergedDocumentTakesTheFirstFreeNumberedName)
{
    // Kept so that the fixture's own business can be put back after the save for business 99.
    const std::string abn = Context.BusinessABN;
    // Another business's document of the name does not count.
    Context.BusinessABN = "99";
    EXPECT_EQ(SaveMergedDocument(*DM, 121, "LOO:Ann Lee", "x"), "LOO:Ann Lee");
    Context.BusinessABN = abn;
    std::vector<std::string> names;
    TDocumentSaved heard;
    // The first save finds the plain name free for this business; the second adds 1 and the third
    // 2, as each looks for the first number not yet taken.
    for (int i = 0; i < 3; ++i)
        names.push_back(SaveMergedDocument(*DM, 121, "LOO:Ann Lee", "{\\rtf1 x}",
                                           [&heard](const TDocumentSaved& saved) { heard = saved; }));
    // Were names shared between businesses, the document saved for business 99 would push this
    // list on by one.
    EXPECT_EQ(names, (std::vector<std::string>{"LOO:Ann Lee", "LOO:Ann Lee 1", "LOO:Ann Lee 2"}));
    // The listener overwrites its value at each save, so what is left is the third one, under the
    // name finally given and not the one asked for.
    EXPECT_EQ(heard.Name, "LOO:Ann Lee 2");
    EXPECT_TRUE(heard.NewRow);
    // Three rows for three saves: a taken name leads to a new row and does not overwrite the
    // document that holds it.
    EXPECT_EQ(Rows("SELECT UserDocsNumber FROM UserDocs WHERE UserDocsABN=:A AND UserDocsName LIKE 'LOO:Ann Lee%'",
                   {TSqlParam::Text("A", abn)})
                  .size(),
              3u);
}

} // namespace
