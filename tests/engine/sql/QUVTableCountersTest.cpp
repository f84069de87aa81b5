// A table's AUTOINC counters through the work that rebuilds the table: a
// copy into another file, into "MEMORY" or beside itself, ALTER TABLE,
// compaction and repair give the new table the counters the old one had,
// so that a value the table handed out is not handed out again, whatever
// rows were deleted since; a cycling counter goes on where it stood. A
// repair that cannot read a counter, or reads one no counter of the field
// can be, continues above every value the copied rows and the file's tables
// name for it. (The table work's kill and failing-disk loops compare the
// counters too: TableWorkSupport.h.)
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QUVDatabaseRebuild.h"
#include "QUVLocalEngine.h"
#include "StatementSupport.h"
#include "TableWorkSupport.h"

namespace {

class TableCounters : public TStatementFixture {
protected:
    TableCounters() { Db.SilentMode = true; }

    // Members: MemberID handed out 1 to 5, Ring (cycling 0..3) 1, 2, 3, 0,
    // 1; the two newest rows deleted, so the rows hold MemberID 1 to 3 and
    // Ring 1 to 3 while the counters stand at 5 and 1.
    void MakeMembers() {
        Exec("CREATE TABLE Members (MemberID AUTOINC, Ring AUTOINC (MINVALUE 0, MAXVALUE 3, CYCLED), "
             "Name VARCHAR(20), PRIMARY KEY (MemberID))");
        for (const char* name : {"Ann", "Bob", "Cid", "Dee", "Eve"})
            Exec(std::string("INSERT INTO Members (Name) VALUES ('") + name + "')");
        Exec("DELETE FROM Members WHERE MemberID > 3");
        ASSERT_EQ((std::vector<std::string>{"1|1", "2|2", "3|3"}),
                  Select("SELECT MemberID, Ring FROM Members ORDER BY MemberID"));
    }

    // Inserts a member into the table through a table component of the
    // database (or "MEMORY"); its MemberID and Ring.
    static std::string AddMember(const std::string& databaseName, const std::string& tableName) {
        TQUVTable table(nullptr);
        if (databaseName == "MEMORY")
            table.SetInMemory(true);
        else
            table.SetDatabaseName(databaseName);
        table.SetTableName(tableName);
        table.Open();
        table.Append();
        table.FieldByName("Name").SetAsString("New");
        table.Post();
        const std::string added =
            table.FieldByName("MemberID").AsString() + "|" + table.FieldByName("Ring").AsString();
        table.Close();
        return added;
    }
};

// Every way a table is rebuilt, on a database opened alone and by several
// processes: the next member gets MemberID 6 (1 to 5 were handed out) and
// the Ring value that follows 1 (2), as the table before would have given
// them.
TEST_F(TableCounters, ARebuiltTableHandsOutNoValueAgainAndACyclingCounterGoesOnWhereItStood) {
    using TWhere = std::pair<std::string, std::string>;  // the database and table the next member goes into
    struct TCase {
        const char* Name;
        // Rebuilds Members in the pass (each pass a name of its own where one is made).
        std::function<TWhere(const std::string& pass)> Rebuild;
    };
    const std::vector<TCase> cases = {
        {"compaction",
         [this](const std::string&) {
             Db.Close();
             EXPECT_TRUE(Db.CompactDatabase());
             Db.Open();
             return TWhere("DB", "Members");
         }},
        {"repair",
         [this](const std::string&) {
             Db.Close();
             std::string text = "stale";
             Db.RepairDatabase(text);
             EXPECT_EQ("", text);
             Db.Open();
             return TWhere("DB", "Members");
         }},
        {"copy into another file",
         [this](const std::string& pass) {
             const std::string file = CreateDatabaseFile("other" + pass + ".quv", "pw");
             OpenTable("Members")->CopyTable("Members", file, "pw");
             TQUVDatabase& other = NewDatabase("Other" + pass, file, "pw");
             other.SilentMode = true;
             other.Open();
             return TWhere("Other" + pass, "Members");
         }},
        {"copy beside itself",
         [this](const std::string&) {
             OpenTable("Members")->CopyTable("Copied", "", "");
             return TWhere("DB", "Copied");
         }},
        {"copy into MEMORY",
         [this](const std::string& pass) {
             OpenTable("Members")->CopyTable("Members" + pass, "MEMORY", "");
             return TWhere("MEMORY", "Members" + pass);
         }},
        {"ALTER TABLE ADD",
         [this](const std::string&) {
             Exec("ALTER TABLE Members ADD (Notes VARCHAR(40))");
             return TWhere("DB", "Members");
         }},
        {"ALTER TABLE MODIFY and DROP",
         [this](const std::string&) {
             Exec("ALTER TABLE Members ADD (Notes VARCHAR(40))");
             Exec("ALTER TABLE Members MODIFY (Name VARCHAR(30))");
             Exec("ALTER TABLE Members DROP (Notes)");
             return TWhere("DB", "Members");
         }},
    };
    for (const bool multiUser : {false, true}) {
        const std::string pass = multiUser ? "Shared" : "Alone";
        Db.Close();
        Db.MultiUser = multiUser;
        Db.Open();
        for (const TCase& c : cases) {
            SCOPED_TRACE(pass + ": " + c.Name);
            for (const char* name : {"Members", "Copied"})
                if (TableExists(name)) Exec(std::string("DROP TABLE ") + name);
            MakeMembers();
            const auto [database, table] = c.Rebuild(pass);
            EXPECT_EQ("6|2", AddMember(database, table));
            EXPECT_EQ("7|3", AddMember(database, table));
        }
    }
}

// The counters of Members cannot be read (garbage over them), or read
// whole as no counter of the field can stand (past the field's range, or
// below the values its rows hold): the repair continues MemberID above the
// rows it copied and above every integer column of the file's tables whose
// name is MemberID or ends with it, taking only values after which the
// field can still hand one out; other columns, and text that reads as a
// number, do not count. Counters that can be read are kept as they stand,
// though the repair mends the rest of the data beside them, and so is a
// cycling counter below the values held.
TEST_F(TableCounters, ARepairThatCannotTrustACounterContinuesAboveEveryValueTheFileNamesInIt) {
    const std::string unreadable(12, '\x5a');  // over the counter count and MemberID's counter
    // MemberID's counter (Members: MemberID, Ring, Name; see OverwriteMostUpdated).
    const auto memberCounter = [](std::int64_t value) {
        std::string bytes(8, '\0');
        for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
        return bytes;
    };
    struct TCase {
        const char* Name;
        std::int32_t NoteMember;   // Notes.NoteMemberID of a note
        std::int32_t ExtraMember;  // Extras.MemberID of a row
        std::int64_t Card;         // Cards.CardMemberID (INTEGER) of a row
        std::int64_t National;     // Cards.NationalMemberID (LARGEINT) of a row
        std::int32_t Offset;       // where the bytes go in the most-updated data
        std::string Bytes;
        const char* Next;          // the next member's MemberID and Ring
        bool Continued = true;     // the repair continued Members' counters (and says so)
    };
    const std::vector<TCase> cases = {
        {"named by no other row above the copied rows", 2, 1, 0, 0, 0, unreadable, "4|0"},
        {"a column ending with the name", 5, 1, 0, 0, 0, unreadable, "6|0"},
        {"a column of the same name", 5, 8, 0, 0, 0, unreadable, "9|0"},
        {"the counters readable, the record count not", 5, 8, 0, 0, 32, std::string(4, '\x5a'), "6|2", false},
        {"MemberID's counter past its field's range", 5, 1, 0, 0, 4, std::string(8, '\x5a'), "6|2"},
        {"MemberID's counter at its field's maximum", 5, 1, 0, 0, 4, memberCounter(2147483647), "6|2"},
        {"MemberID's counter one below its field's maximum", 5, 1, 0, 0, 4, memberCounter(2147483646),
         "2147483647|2", false},
        {"MemberID's counter zero, below the rows", 5, 1, 0, 0, 4, memberCounter(0), "6|2"},
        {"MemberID's counter -1", 5, 1, 0, 0, 4, memberCounter(-1), "6|2"},
        {"a naming INTEGER at its type's maximum", 5, 1, 2147483647, 0, 0, unreadable, "6|0"},
        {"a naming LARGEINT past the field's type", 5, 1, 0, 123456789012, 0, unreadable, "6|0"},
        {"a naming INTEGER one below its type's maximum", 5, 1, 2147483646, 0, 0, unreadable, "2147483647|0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* name : {"Members", "Notes", "Extras", "Cards"})
            if (TableExists(name)) Exec(std::string("DROP TABLE ") + name);
        MakeMembers();
        Exec("CREATE TABLE Notes (NoteID AUTOINC, NoteMemberID INTEGER, Pages INTEGER, OldMemberID VARCHAR(10))");
        Exec("INSERT INTO Notes (NoteMemberID, Pages, OldMemberID) VALUES (" + std::to_string(c.NoteMember) +
             ", 50, '70'), (1, 60, '80')");
        Exec("CREATE TABLE Extras (MemberID SMALLINT, MemberIDs INTEGER)");
        Exec("INSERT INTO Extras (MemberID, MemberIDs) VALUES (" + std::to_string(c.ExtraMember) +
             ", 90), (NULL, 95)");
        Exec("CREATE TABLE Cards (CardMemberID INTEGER, NationalMemberID LARGEINT)");
        Exec("INSERT INTO Cards VALUES (" + std::to_string(c.Card) + ", " + std::to_string(c.National) + ")");
        const std::int32_t page = MostUpdatedPage("DB", "Members");
        Db.Close();
        OverwriteMostUpdated(Db.DatabaseFileName(), page, c.Offset, c.Bytes);
        const TQUVRepairReport report = TQUVDatabaseRebuild().Repair(Db);
        EXPECT_TRUE(report.Replaced) << report.ErrorText;
        EXPECT_TRUE(report.TablesNotRecovered.empty()) << report.ErrorText;
        EXPECT_EQ(c.Continued ? "AUTOINC counters that could not be read go on above every value the file holds for "
                                "them: Members"
                              : "",
                  report.ErrorText);
        EXPECT_EQ("", report.BackupFileName) << "no row was lost";
        Db.Open();
        EXPECT_EQ((std::vector<std::string>{"1|Ann", "2|Bob", "3|Cid"}),
                  Select("SELECT MemberID, Name FROM Members ORDER BY MemberID"));
        std::string next;
        try {
            next = AddMember("DB", "Members");
        } catch (const std::exception& e) {
            next = e.what();
        }
        EXPECT_EQ(c.Next, next);
        // The counters the repair could read stay as they were.
        Exec("INSERT INTO Notes (NoteMemberID) VALUES (0)");
        EXPECT_EQ((std::vector<std::string>{"3"}), Select("SELECT MAX(NoteID) FROM Notes"));
    }
}

} // namespace
