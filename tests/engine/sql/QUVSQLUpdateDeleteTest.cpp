// UPDATE and DELETE.
#include <algorithm>
#include <functional>

#include "Clock.h"
#include "QUVTableLockManager.h"
#include "StatementSupport.h"

namespace {

// The index on a matters to these tests: an UPDATE that changes a also moves the row within the
// index it may be reading from.
class SQLUpdateDelete : public TStatementFixture {
protected:
    // Ids run 1, 2, 3, 5, so id 4 is a gap. The INSERT leaves out d and m, which read back as NULL
    // until a test writes them.
    void MakeRows() {
        Exec("CREATE TABLE t (id INTEGER, a INTEGER, s VARCHAR(20), l LOGICAL, d DATE, m MEMO, INDEX (a))");
        Exec("INSERT INTO t (id, a, s, l) VALUES (1, 10, 'one', True), (2, 20, 'two', False), (3, 30, 'three', "
             "True), (5, 50, 'five', False)");
    }
};

TEST_F(SQLUpdateDelete, UpdateReadsTheOldValuesOfEachRowOnce) {
    MakeRows();
    EXPECT_EQ(1, Exec("UPDATE t SET a = a + 1 WHERE id = 5"));
    // Every row moves up the index on a: each is still changed exactly once.
    EXPECT_EQ(4, Exec("UPDATE t SET a = a + 100, s = s || '!' WHERE a > 0"));
    // Row 5 went 50, 51, 151. A row met twice in the index would show 210 instead of 110 and a
    // second '!'.
    EXPECT_EQ((std::vector<std::string>{"1|110|one!", "2|120|two!", "3|130|three!", "5|151|five!"}),
              Select("SELECT id, a, s FROM t ORDER BY id"));
    // On the right of '=' both the alias x and the table name t reach the current row, so a
    // becomes 110 + 1 and s keeps its value.
    EXPECT_EQ(1, Exec("UPDATE t x SET a = x.a + 1, s = t.s WHERE x.id = 1"));
    EXPECT_EQ((std::vector<std::string>{"111|one!"}), Select("SELECT a, s FROM t WHERE id = 1"));
    EXPECT_EQ(4, Exec("UPDATE t SET t.a = 0"));
    // Matching no row is a count of 0, not an error.
    EXPECT_EQ(0, Exec("UPDATE t SET a = 1 WHERE id = 99"));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0", "0"}), Select("SELECT a FROM t"));
}

TEST_F(SQLUpdateDelete, UpdateWritesTheProgramsValueForms) {
    MakeRows();
    // Row 2 started with l False and row 1 with True, so -1 reading back as True and 0 as False
    // each prove a real change.
    EXPECT_EQ(1, Exec("UPDATE t SET d='25/12/2024',l=-1,s=NULL,m='note' WHERE id=2"));
    EXPECT_EQ(1, Exec("UPDATE t SET l=0 WHERE id=1"));
    std::unique_ptr<TQUVQuery> query = NewQuery("UPDATE t SET s = :s, d = :d WHERE id = :id");
    query->ParamByName("s").SetAsString("param");
    query->ParamByName("d").SetAsString("1/02/2023");
    query->ParamByName("id").SetAsInteger(3);
    query->ExecSQL();
    EXPECT_EQ(1, query->RowsAffected());
    EXPECT_EQ((std::vector<std::string>{"1|one|False|NULL|NULL", "2|NULL|True|25/12/2024|note",
                                        "3|param|True|1/02/2023|NULL", "5|five|False|NULL|NULL"}),
              Select("SELECT id, s, l, d, m FROM t ORDER BY id"));
}

TEST_F(SQLUpdateDelete, UpdateFromARowSubquery) {
    MakeRows();
    MakeTable("DB", "u", {{"id"}, {"c"}, {"e", adtString, 10}}, {{1, 7, "seven"}, {3, 9, "nine"}});
    // The subquery runs against the current row of t, and its columns go to a and s by position.
    // Rows 2 and 5 have no partner in u, so the WHERE keeps them out.
    EXPECT_EQ(2, Exec("UPDATE t SET (a, s) = (SELECT c, e FROM u WHERE u.id = t.id) WHERE id IN (1, 3)"));
    EXPECT_EQ((std::vector<std::string>{"1|7|seven", "2|20|two", "3|9|nine", "5|50|five"}),
              Select("SELECT id, a, s FROM t ORDER BY id"));
}

TEST_F(SQLUpdateDelete, DeleteRemovesTheMatchingRows) {
    MakeRows();
    EXPECT_EQ(2, Exec("DELETE FROM t WHERE l = True"));
    EXPECT_EQ((std::vector<std::string>{"2", "5"}), Select("SELECT id FROM t ORDER BY id"));
    // Prepared, it runs again with each run's value.
    std::unique_ptr<TQUVQuery> query = NewQuery("DELETE FROM t WHERE id = :p");
    query->Prepare();
    for (const std::int32_t id : {5, 2}) {
        query->ParamByName("p").SetAsInteger(id);
        query->ExecSQL();
        EXPECT_EQ(1, query->RowsAffected()) << id;
    }
    EXPECT_TRUE(Select("SELECT id FROM t").empty());
    Exec("INSERT INTO t (id) VALUES (1), (2), (3), (5)");
    // Parameter p still holds 2 from the loop's last pass, so only row 2 of the four new rows
    // goes.
    query->ExecSQL();
    EXPECT_EQ((std::vector<std::string>{"1", "3", "5"}), Select("SELECT id FROM t ORDER BY id"));

    // The program's order table in "MEMORY".
    Exec("CREATE TABLE MEMORY ORDERED (n INTEGER)");
    Exec("INSERT INTO MEMORY ORDERED VALUES (1), (2), (3)");
    EXPECT_EQ(2, Exec("UPDATE MEMORY ORDERED SET n = n * 10 WHERE n > 1"));
    EXPECT_EQ((std::vector<std::string>{"1", "20", "30"}), Select("SELECT n FROM MEMORY ORDERED ORDER BY n"));
    EXPECT_EQ(3, Exec("DELETE FROM MEMORY ORDERED;"));
    EXPECT_TRUE(Select("SELECT * FROM MEMORY ORDERED").empty());
}

TEST_F(SQLUpdateDelete, RefusedStatementsChangeNothing) {
    MakeRows();
    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Message;
    };
    // Columns count from 1. When the text ends too early, the position is the start of the last
    // token read: column 19 is the trailing comma, column 1 the lone DELETE. A SET target may
    // carry the table name but not the alias, hence the error at the '.' in x.a.
    const TCase cases[] = {
        {"DELETE t WHERE a = 1", 30184, "Token 'FROM' expected, but 't' found at line 1, column 8"},
        {"DELETE", 30224, "Unexpected end of SQL command found at line 1, column 1"},
        {"UPDATE t x SET x.a = 1", 30221, "Token '=' expected, but '.' found at line 1, column 17"},
        {"UPDATE t a = 1", 30220, "Token 'SET' expected, but '=' found at line 1, column 12"},
        {"UPDATE t SET a = 1 s = 'x'", 30222, "Token ',' expected, but 's' found at line 1, column 20"},
        {"UPDATE t SET a = 1,", 30223, "Unexpected end of SQL command found at line 1, column 19"},
        // A condition the parser stops short of must not widen the rows changed.
        {"UPDATE t SET a = 1 WHERE id = 1 2", 20260,
         "End of SQL command expected, but '2' found at line 1, column 33"},
        {"DELETE FROM t WHERE id = 1 id", 20260,
         "End of SQL command expected, but 'id' found at line 1, column 28"},
        {"UPDATE t SET a = 1 ORDER BY id", 30222, "Token ',' expected, but 'ORDER' found at line 1, column 20"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        // This call must come before the check of LastError, which holds the message of the
        // statement just refused.
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        EXPECT_EQ(std::string(c.Message) + " - Native error: " + std::to_string(c.Code), LastError);
    }
    EXPECT_EQ((std::vector<std::string>{"1|10", "2|20", "3|30", "5|50"}), Select("SELECT id, a FROM t ORDER BY id"));
}

TEST_F(SQLUpdateDelete, ARolledBackTransactionLeavesTheTablesAsTheyWere) {
    MakeRows();
    Exec("CREATE TABLE w (k INTEGER)");
    // Table w is created before the transaction starts, so the rollback must leave it in place but
    // empty, while t gets back both the old values of a and its deleted row.
    Exec("START TRANSACTION; UPDATE t SET a = 0; DELETE FROM t WHERE id = 1; INSERT INTO w VALUES (1); "
         "INSERT INTO w SELECT id FROM t; ROLLBACK");
    EXPECT_EQ((std::vector<std::string>{"1|10", "2|20", "3|30", "5|50"}), Select("SELECT id, a FROM t ORDER BY id"));
    EXPECT_TRUE(Select("SELECT * FROM w").empty());
    EXPECT_FALSE(Db.InTransaction());

    Exec("START TRANSACTION; UPDATE t SET a = 0 WHERE id = 1; COMMIT WORK");
    EXPECT_FALSE(Db.InTransaction());
    Exec("START TRANSACTION");
    EXPECT_TRUE(Db.InTransaction());
    // The refused START leaves the open transaction usable: the DELETE and COMMIT FLUSH below
    // still belong to it.
    EXPECT_NE(0, ErrorCode("START TRANSACTION")) << "one transaction at a time";
    Exec("DELETE FROM t WHERE id = 2; COMMIT FLUSH");
    EXPECT_EQ((std::vector<std::string>{"1|0", "3|30", "5|50"}), Select("SELECT id, a FROM t ORDER BY id"));
    EXPECT_NE(0, ErrorCode("COMMIT")) << "no transaction to commit";
}

using SQLUpdateDeleteLocks = TSharedTableFixture;

TEST_F(SQLUpdateDeleteLocks, UpdateAndDeleteWaitForTheWriteLockThenGiveUp) {
    for (const char* sql : {"UPDATE t SET v = 0", "DELETE FROM t"}) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(Holder.LockTable(QUVLockTransaction, QUVLockOneTry));
        // Emptied on each pass so that the count below covers one statement only; a full wait
        // comes to 1125 * 80 = 90000 ms.
        Clock.Sleeps.clear();
        EXPECT_EQ(20223, ErrorCode(sql));
        EXPECT_EQ("Table is locked - Native error: 20223", LastError);
        EXPECT_EQ(1125, std::count(Clock.Sleeps.begin(), Clock.Sleeps.end(), 80)) << "1125 tries 80 ms apart";
        // Must be released on each pass, or the next LockTable and the later writes would meet the
        // lock.
        ASSERT_TRUE(Holder.UnlockTable(QUVLockTransaction, false));
    }
    EXPECT_EQ((std::vector<std::string>{"1|10", "2|20"}), Select("SELECT k, v FROM t ORDER BY k"));
    EXPECT_EQ(2, Exec("UPDATE t SET v = v + 1"));
    EXPECT_EQ(1, Exec("DELETE FROM t WHERE k = 1"));
    EXPECT_EQ((std::vector<std::string>{"2|21"}), Select("SELECT k, v FROM t"));
    EXPECT_TRUE(Holder.LockTable(QUVLockTransaction, QUVLockOneTry)) << "the statements let their locks go";
    Holder.UnlockTable(QUVLockTransaction, false);
}

TEST_F(SQLUpdateDeleteLocks, OnlyALockIsWaitedForAndTriedAgain) {
    // Failures no other connection causes are reported after one attempt,
    // without a pause; a batch that failed on its second row is undone.
    struct TCase {
        const char* Sql;
        std::int32_t Code;
        const char* Names;  // a word the message holds
    };
    // In the second case row k = 1 computes 10 / -1 = -10 before row k = 2 divides by zero. A
    // batch left half done would therefore show 1|-10 in the final check.
    const TCase cases[] = {
        {"UPDATE t SET nosuch = 1", -1, "nosuch"},
        {"UPDATE t SET v = 10 / (k - 2)", 30128, "Division error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        Clock.Sleeps.clear();
        EXPECT_EQ(c.Code, ErrorCode(c.Sql));
        EXPECT_NE(std::string::npos, LastError.find(c.Names)) << LastError;
        EXPECT_TRUE(Clock.Sleeps.empty());
    }
    EXPECT_EQ((std::vector<std::string>{"1|10", "2|20"}), Select("SELECT k, v FROM t ORDER BY k"));
}

// Counts sleeps and, at the sleep numbered `At`, runs `Then`.
class TTriggerClock final : public rtl::TClock {
public:
    // SetClock hands back the clock it replaces, which the destructor reinstalls. Since previous_
    // is declared last, the counters are already initialised when this clock goes live.
    TTriggerClock() : previous_(rtl::SetClock(this)) {}
    ~TTriggerClock() override { rtl::SetClock(previous_); }
    TTriggerClock(const TTriggerClock&) = delete;
    TTriggerClock& operator=(const TTriggerClock&) = delete;

    // No real time passes; only Now moves. Then runs inside the waiting statement's own call,
    // which lets a single thread play the other process. Counting comes before the comparison, so
    // the first sleep is number 1 and an At of 0 never fires.
    void Sleep(std::int32_t milliseconds) override {
        Now += milliseconds;
        if (++Sleeps == At && Then) Then();
    }
    std::int64_t TickCount() override { return Now; }

    std::size_t Sleeps = 0;
    std::size_t At = 0;
    std::function<void()> Then;
    std::int64_t Now = 0;

private:
    rtl::TClock* previous_;
};

TEST_F(SQLUpdateDeleteLocks, AWaitThatEndsInTimeLetsTheStatementRun) {
    TTriggerClock clock;
    // Must stay below the 1125 tries a statement makes, or it would give up before the lock is
    // released.
    clock.At = 500;
    clock.Then = [this] { Holder.UnlockTable(QUVLockTransaction, false); };
    ASSERT_TRUE(Holder.LockTable(QUVLockTransaction, QUVLockOneTry));
    EXPECT_EQ(2, Exec("UPDATE t SET v = v * 2"));
    ASSERT_TRUE(Holder.LockTable(QUVLockTransaction, QUVLockOneTry));
    // Sleeps keeps adding up across statements, so the trigger is set relative to it: from a count
    // of 500 it would fire at 1200.
    clock.At = clock.Sleeps + 700;
    EXPECT_EQ(1, Exec("DELETE FROM t WHERE k = 2"));
    EXPECT_EQ((std::vector<std::string>{"1|20"}), Select("SELECT k, v FROM t"));

    // Another process writing the table keeps the rows from being read.
    ASSERT_TRUE(Holder.LockTable(QUVLockWrite, QUVLockOneTry));
    // The count is already past At, so the callback cannot fire during this wait.
    EXPECT_NE(0, ErrorCode("UPDATE t SET v = 0"));
    EXPECT_NE(std::string::npos, LastError.find("Table is locked")) << LastError;
    Holder.UnlockTable(QUVLockWrite, false);
    EXPECT_EQ((std::vector<std::string>{"1|20"}), Select("SELECT k, v FROM t"));
}

TEST_F(SQLUpdateDeleteLocks, UpdateTriesAFailedBatchAgainFromItsFirstRow) {
    // The other process edits row k = 2; the first attempt changes row 1,
    // waits in vain for row 2 and rolls back; the other process lets go
    // during a later attempt, which then changes both rows.
    ASSERT_TRUE(Holder.Find(2));
    // Edit works on the row Find has just positioned on, and holds that record until Cancel.
    ASSERT_EQ(0, Holder.Edit());
    TTriggerClock clock;
    // Has to exceed QUVRecordLockWait.Tries, so that the first attempt fails before the record is
    // let go.
    clock.At = 20;
    clock.Then = [this] { Holder.Cancel(false); };
    // If the failed attempt's work were kept, row 1 would end at 12 and the count would be 3.
    EXPECT_EQ(2, Exec("UPDATE t SET v = v + 1")) << "each row counted once";
    EXPECT_GT(clock.Sleeps, QUVRecordLockWait.Tries) << "the first attempt failed";
    EXPECT_EQ((std::vector<std::string>{"1|11", "2|21"}), Select("SELECT k, v FROM t ORDER BY k"));

    // A record that stays locked fails every attempt: nothing changes.
    ASSERT_TRUE(Holder.Find(2));
    ASSERT_EQ(0, Holder.Edit());
    clock.Sleeps = 0;
    // With Sleeps back at zero the count could reach 20 again, and the old callback would release
    // the record this part needs held.
    clock.Then = nullptr;
    EXPECT_NE(0, ErrorCode("UPDATE t SET v = 0"));
    // Each of the 15 attempts sleeps Tries times, with 14 pauses between attempts: 15 * Tries +
    // 14. If Tries were 5, that would be 75 + 14 = 89, the same as 15 * 6 - 1.
    EXPECT_EQ(15u * (QUVRecordLockWait.Tries + 1) - 1, clock.Sleeps) << "15 attempts, 100 ms apart";
    Holder.Cancel(false);
    EXPECT_EQ((std::vector<std::string>{"1|11", "2|21"}), Select("SELECT k, v FROM t ORDER BY k"));
}

} // namespace
