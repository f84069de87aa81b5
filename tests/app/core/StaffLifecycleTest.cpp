// A member's life cycle on a started data module: the notes composed on
// termination and recovery, the state changes, and finding by part of a
// name with the pattern characters taken literally.
#include "StaffTestSupport.h"

#include "StaffLifecycle.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One row gives the stored notes, the text typed at termination and the notes expected from the
// two. A null third member means that TerminationNotes must return no value at all, which differs
// from returning an empty text.
struct TNotesCase {
    const char* Old;
    const char* Typed;
    const char* Terminated; // nullptr: notes untouched
};

} // namespace

TEST(StaffNotes, TerminationAndRecoveryComposeTheNotes)
{
    // Rows one and two show that empty typed text adds no banner, even when old notes exist. In
    // row four the lone \n after "Left" has to come out as \r\n, and an empty line parts the old
    // notes from the banner; with no old notes the banner comes first.
    const TNotesCase cases[] = {
        {"", "", nullptr},
        {"Old line", "", nullptr},
        {"", "Left for Perth", "************Termination Notes****************\r\nLeft for Perth"},
        {"Old line\r\nSecond", "Left\nfor Perth",
         "Old line\r\nSecond\r\n\r\n************Termination Notes****************\r\nLeft\r\nfor Perth"},
    };
    for (const TNotesCase& c : cases) {
        const std::optional<QString> notes =
            TerminationNotes(QString::fromLatin1(c.Old), QString::fromLatin1(c.Typed));
        if (!c.Terminated) {
            EXPECT_FALSE(notes) << c.Old;
            continue;
        }
        // The assertion ends the test on failure because the next line dereferences the optional.
        ASSERT_TRUE(notes) << c.Typed;
        EXPECT_EQ(*notes, QString::fromLatin1(c.Terminated));
        // Recovery keeps the old notes and the empty separator line.
        const QString old = QString::fromLatin1(c.Old);
        // For "Old line\r\nSecond" two line breaks precede the banner; recovery drops one of them
        // with the banner, leaving "Old line\r\nSecond\r\n". With no old notes nothing remains.
        EXPECT_EQ(RecoveredNotes(*notes), old.isEmpty() ? QString() : old + QStringLiteral("\r\n"));
    }
    EXPECT_EQ(RecoveredNotes(QStringLiteral("No banner\r\nhere")), QStringLiteral("No banner\r\nhere"));
    // Without current notes the second banner is left out; with them it follows the delete note
    // after an empty line.
    EXPECT_EQ(DeletedNotesView(QStringLiteral("Duplicate"), QString()),
              QStringLiteral("**************Deleted Notes******************\r\nDuplicate"));
    EXPECT_EQ(DeletedNotesView(QStringLiteral("Duplicate"), QStringLiteral("Kind")),
              QStringLiteral("**************Deleted Notes******************\r\nDuplicate\r\n\r\n"
                             "******************Notes**********************\r\nKind"));
}

class StaffLifecycleSql : public TStaffFixture {};

TEST_F(StaffLifecycleSql, TerminateRecoverAndDeleteMoveTheMemberWithTextAsTyped)
{
    const int id = AddMember("0", "O'Brien", "Aoife");
    TTermination termination;
    termination.Date = QDate(2025, 3, 14);
    termination.SurveyConducted = true;
    termination.WouldReemploy = true;
    termination.Notes = TerminationNotes(QString(), QStringLiteral("It's done'; DELETE FROM Staff; --"));
    // Counted after the member is added, so the later checks can tell a kept row from a removed
    // one.
    const std::size_t before = TDatabaseProbe(DatabaseFile()).Count("Staff");
    TerminateStaff(*DM, id, termination);
    EXPECT_EQ(StaffValue(id, "StaffTerminationDate"), "14/03/2025");
    EXPECT_EQ(StaffValue(id, "StaffExitSurveyConducted"), "True");
    // The test never sets this answer, yet it is stored as False and not as NULL.
    EXPECT_EQ(StaffValue(id, "StaffWasControllable"), "False");
    EXPECT_EQ(StaffValue(id, "StaffWouldReemploy"), "True");
    EXPECT_EQ(StaffValue(id, "StaffNotes"), ui::ToAnsiOrRaise(*termination.Notes));

    // Recovery has to come before the two writes below: called without a state, they work on a
    // current member. The date returns to NULL, but the answers return to False.
    RecoverStaff(*DM, id, RecoveredNotes(*termination.Notes));
    EXPECT_EQ(StaffValue(id, "StaffTerminationDate"), "NULL");
    EXPECT_EQ(StaffValue(id, "StaffExitSurveyConducted"), "False");
    EXPECT_EQ(StaffValue(id, "StaffWouldReemploy"), "False");

    UpdateStaffNotes(*DM, id, QStringLiteral("Mary's notes"));
    EXPECT_EQ(StaffValue(id, "StaffNotes"), "Mary's notes");
    MarkStaffDeleted(*DM, id, QDate(2025, 4, 1), QStringLiteral("Left 'early'"));
    EXPECT_EQ(StaffValue(id, "StaffDeleteDate"), "1/04/2025");
    EXPECT_EQ(StaffValue(id, "StaffDeleteNote"), "Left 'early'");
    // Marking a member deleted only fills in the date and the note; the row goes when
    // DeleteStaffForGood runs.
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), before);
    TStaffReminders reminders(*DM, Calendar);
    DeleteStaffForGood(*DM, reminders, id, QStringLiteral("Aoife O'Brien"));
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), before - 1);
}

TEST_F(StaffLifecycleSql, FindTakesPercentAndUnderscoreLiterally)
{
    const int obrien = AddMember("0", "O'Brien", "Aoife");
    const int percent = AddMember("0", "Fifty%Off", "Sam");
    const int under = AddMember("0", "Low_Dash", "Kim");
    // This surname would match "w_d" if the underscore stood for any one character, so that case
    // must find the other member alone.
    const int plain = AddMember("0", "Lowxdash", "Ann");
    // Has the same surname as the first member but belongs to another business, so "o'bri" must
    // not return this id.
    const int elsewhere = AddMember("12 345 678 900", "O'Brien", "Other");
    TTermination termination;
    termination.Date = QDate(2025, 1, 1);
    const int gone = AddMember("0", "Brienne", "Tess");
    TerminateStaff(*DM, gone, termination);

    struct TFindCase {
        TStaffFindLook Look;
        TStaffState State;
        const char* Text;
        std::vector<int> Ids;
    };
    // The first row shows that surrounding spaces and letter case don't matter. "aoi" matches
    // through the first name, so the same text finds nobody when only surnames are searched.
    const TFindCase cases[] = {
        {TStaffFindLook::FirstNameAndSurname, TStaffState::Current, " o'bri ", {obrien}},
        {TStaffFindLook::FirstNameAndSurname, TStaffState::Current, "aoi", {obrien}},
        {TStaffFindLook::Surname, TStaffState::Current, "aoi", {}},
        {TStaffFindLook::FirstName, TStaffState::Current, "AOIFE", {obrien}},
        {TStaffFindLook::Surname, TStaffState::Current, "%", {percent}},
        {TStaffFindLook::Surname, TStaffState::Current, "w_d", {under}},
        {TStaffFindLook::Surname, TStaffState::Current, "x!", {}},
        {TStaffFindLook::Surname, TStaffState::Terminated, "brienne", {gone}},
    };
    for (const TFindCase& c : cases) {
        std::vector<std::int32_t> ids = FindStaff(*DM, c.Look, c.State, QString::fromLatin1(c.Text));
        // Sorting keeps the comparison independent of the order in which FindStaff returns the
        // ids.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, std::vector<std::int32_t>(c.Ids.begin(), c.Ids.end())) << c.Text;
    }
    (void)plain;
    (void)elsewhere;
    for (const TSqlStatement& statement : Statements)
        EXPECT_EQ(statement.Text.find("O'B"), std::string::npos) << statement.Text;
}
