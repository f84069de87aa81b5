// Disk tables shared between this test program and the multi-process test
// helper, each with its own session on the same database file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineError.h"
#include "FakeClock.h"
#include "HelperProcess.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTableData.h"
#include "QUVDiskTestCursor.h"
#include "QUVTableLockManager.h"
#include "TableDefinitions.h"
#include "TempDir.h"

namespace {

class TwoProcessTables : public ::testing::Test {
protected:
    void SetUp() override {
        auto creator = std::make_unique<TQUVDiskDatabaseData>();
        creator->DatabaseFileName = path;
        creator->CreateDatabase();
        {
            TQUVDiskTestSession session(*creator);
            session.SetConnected(true);
            TQUVFieldDefs fields;
            TQUVFieldDef& id = fields.AddFieldDef();
            id.Name = "ID";
            id.SetDataType(adtInteger, 0);
            TQUVFieldDef& text = fields.AddFieldDef();
            text.Name = "NOTE";
            text.SetDataType(adtString, 20);
            fields.CalculateFieldOffsets();
            TQUVDiskTestCursor(session, "Staff").CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
        }
        data.DatabaseFileName = path;
        session.SetConnected(true);
        cursor.OpenTable(nullptr, nullptr, nullptr);
        ASSERT_EQ("ok 1", helper.Call("tconnect " + path + " 1"));
        ASSERT_EQ("ok", helper.Call("topen Staff"));
    }
    bool Find(std::int32_t id) {
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound)
            if (cursor.Int(0) == id) return true;
        return false;
    }
    // An edit here; no sleeping for real while the other process holds the record.
    std::int32_t EditHere(std::int32_t id) {
        TFakeClock clock;
        EXPECT_TRUE(Find(id));
        cursor.BeginEdit();
        return cursor.LastResult;
    }

    TTempDir dir;
    std::string path = dir.Path("db.quv");
    TQUVDiskDatabaseData data;
    TQUVDiskTestSession session{data, true};
    TQUVDiskTestCursor cursor{session, "Staff"};
    THelperProcess helper{QUV_TEST_HELPER};
};

TEST_F(TwoProcessTables, CommittedInsertsAndUpdatesAreSeenByTheOther) {
    EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
    EXPECT_EQ("ok 0", helper.Call("tinsert 2 two"));
    EXPECT_EQ(2, cursor.GetRecordCount());
    ASSERT_TRUE(Find(2));
    EXPECT_EQ("two", cursor.Text(1));

    cursor.BeginInsert();
    cursor.SetInt(0, 3);
    cursor.SetText(1, "three");
    cursor.PostRecord(true);
    ASSERT_EQ(0, cursor.LastResult);
    EXPECT_EQ("ok 3", helper.Call("tcount"));
    EXPECT_EQ("ok three", helper.Call("ttext 3"));

    EXPECT_EQ("ok 0", helper.Call("tedit 2"));
    EXPECT_EQ("ok 0", helper.Call("tpost TWO"));
    ASSERT_TRUE(Find(2));
    EXPECT_EQ("TWO", cursor.Text(1));
    ASSERT_EQ(0, EditHere(1));
    cursor.SetText(1, "ONE");
    cursor.PostRecord(false);
    ASSERT_EQ(0, cursor.LastResult);
    EXPECT_EQ("ok ONE", helper.Call("ttext 1"));
}

TEST_F(TwoProcessTables, AnIndexAddedByTheOtherIsThereAtTheNextOpen) {
    auto indexNames = [&] {
        cursor.CloseTable();
        cursor.OpenTable(nullptr, nullptr, nullptr);
        std::string names;
        for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) names += cursor.IndexDefs.GetItem(i).Name + " ";
        return names;
    };
    EXPECT_EQ("", indexNames());
    EXPECT_EQ("ok", helper.Call("taddindex ByNote NOTE"));
    EXPECT_EQ("ByNote ", indexNames());
    EXPECT_EQ("ok", helper.Call("taddindex ById ID"));
    EXPECT_EQ("ByNote ById ", indexNames());
}

// A table whose last cursor has closed stays idle in this process, holding
// no lock: the other process changes it meanwhile as it likes, and the next
// open here sees every change.
TEST_F(TwoProcessTables, AnIdleTableSeesWhatTheOtherProcessDidMeanwhile) {
    const auto reopen = [&] {
        cursor.CloseTable();
        cursor.OpenTable(nullptr, nullptr, nullptr);
    };
    const TQUVDiskTableData* idle = cursor.Table;
    const TQUVBaseFieldManager* fields = cursor.Table->FieldManager.get();
    cursor.CloseTable();
    EXPECT_EQ("ok", helper.Call("tclose"));
    EXPECT_EQ("ok", helper.Call("tempty Staff")) << "an idle table holds no lock";
    EXPECT_EQ("ok", helper.Call("topen Staff"));
    EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(idle, cursor.Table);
    EXPECT_EQ(fields, cursor.Table->FieldManager.get()) << "unchanged definitions are not read again";
    EXPECT_EQ(1, cursor.GetRecordCount());
    ASSERT_TRUE(Find(1));
    EXPECT_EQ("one", cursor.Text(1));

    cursor.CloseTable();
    EXPECT_EQ("ok", helper.Call("tclose"));
    EXPECT_EQ("ok", helper.Call("tempty Staff"));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, cursor.GetRecordCount());

    cursor.CloseTable();
    EXPECT_EQ("ok", helper.Call("trecreate Staff"));
    cursor.OpenTable(nullptr, nullptr, nullptr);
    ASSERT_EQ(2, cursor.FieldDefs.GetCount());
    EXPECT_EQ("CODE", cursor.FieldDefs.GetItem(1).Name);
    EXPECT_EQ(0, cursor.GetRecordCount());
    reopen();
    EXPECT_EQ("CODE", cursor.FieldDefs.GetItem(1).Name);
}

// The open here waits while the other process holds the table exclusively,
// and meanwhile adds or drops an index: once granted, the open goes by the
// definitions the file holds then, not by those it found before the wait.
TEST_F(TwoProcessTables, AnOpenThatWaitedSeesIndexesChangedMeanwhile) {
    // Runs the other process's change at the first sleep of the open's wait.
    class TChangeAtFirstSleep final : public rtl::TClock {
    public:
        explicit TChangeAtFirstSleep(std::function<void()> change)
            : change_(std::move(change)), previous_(rtl::SetClock(this)) {}
        ~TChangeAtFirstSleep() override { rtl::SetClock(previous_ == &rtl::SystemClock() ? nullptr : previous_); }
        TChangeAtFirstSleep(const TChangeAtFirstSleep&) = delete;
        TChangeAtFirstSleep& operator=(const TChangeAtFirstSleep&) = delete;
        void Sleep(std::int32_t) override {
            ++Sleeps;
            if (Sleeps == 1) change_();
        }
        std::int64_t TickCount() override { return 0; }
        std::int32_t Sleeps = 0;

    private:
        std::function<void()> change_;
        rtl::TClock* previous_;
    };
    const auto indexNames = [&] {
        std::string names;
        for (std::int32_t i = 0; i < cursor.IndexDefs.GetCount(); ++i) names += cursor.IndexDefs.GetItem(i).Name + " ";
        return names;
    };
    const auto idsByNote = [&] {
        std::vector<std::int32_t> found;
        cursor.SetIndexName("ByNote");
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) found.push_back(*cursor.Int(0));
        cursor.SetIndexName("");
        return found;
    };
    ASSERT_EQ("ok 0", helper.Call("tinsert 1 b"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 2 a"));
    const std::string exclusive = std::to_string(QUVLockExclusive);
    for (const char* change : {"taddindex ByNote NOTE", "tdropindex ByNote"}) {
        SCOPED_TRACE(change);
        cursor.CloseTable();  // idle here, its definitions kept
        ASSERT_EQ("ok true", helper.Call("ttlock " + exclusive));
        {
            TChangeAtFirstSleep clock([&] {
                EXPECT_EQ("ok", helper.Call(change));
                EXPECT_EQ("ok true", helper.Call("ttunlock " + exclusive));
            });
            cursor.OpenTable(nullptr, nullptr, nullptr);
            EXPECT_EQ(1, clock.Sleeps) << "the open waited once";
        }
        const bool added = std::string(change).starts_with("taddindex");
        EXPECT_EQ(added ? "ByNote " : "", indexNames());
        if (added) {
            EXPECT_EQ(idsByNote(), (std::vector<std::int32_t>{2, 1}));
            // Kept up to date by this process's insert.
            cursor.BeginInsert();
            cursor.SetInt(0, 3);
            cursor.SetText(1, "0");
            cursor.PostRecord(true);
            ASSERT_EQ(0, cursor.LastResult);
            EXPECT_EQ(idsByNote(), (std::vector<std::int32_t>{3, 2, 1}));
        }
        EXPECT_EQ(3, cursor.GetRecordCount());
    }
}

// A page read here is tagged for the table it was read for. While the table
// is idle the other process empties and refills it until its change counter
// is back where it was (emptying sets it to 0), or makes it anew, its pages
// taken from those freed, and fills the new table to that counter: the pages
// then hold other records, and are read again here.
TEST_F(TwoProcessTables, PagesChangedWhileTheCounterCameBackAreReadAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> change;  // the other process's commands; the last two insert 1 and 2
    };
    const Case cases[] = {
        {"emptied", {"tempty Staff", "topen Staff", "tinsert 1 ON", "tinsert 2 TW"}},
        {"made anew", {"trecreate Staff", "topen Staff", "tinsert 1 ON", "tinsert 2 TW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ("ok", helper.Call("topen Staff"));
        EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
        EXPECT_EQ("ok 0", helper.Call("tinsert 2 two"));
        ASSERT_TRUE(Find(1));
        EXPECT_EQ("one", cursor.Text(1));
        cursor.CloseTable();
        EXPECT_EQ("ok", helper.Call("tclose"));
        for (const std::string& command : c.change) EXPECT_EQ('o', helper.Call(command).front()) << command;
        EXPECT_EQ("ok", helper.Call("tclose"));
        cursor.OpenTable(nullptr, nullptr, nullptr);
        ASSERT_TRUE(Find(1));
        EXPECT_EQ("ON", cursor.Text(1));
        ASSERT_TRUE(Find(2));
        EXPECT_EQ("TW", cursor.Text(1));
        // Back to an empty table for the next case.
        cursor.CloseTable();
        EXPECT_EQ("ok", helper.Call("tempty Staff"));
        cursor.OpenTable(nullptr, nullptr, nullptr);
    }
}

// While this session holds a read lock on the table (as a statement does
// while it fills its result), its reads need not look at the file again:
// the other process's change waits for the lock and is not half seen; once
// the lock goes, the next reads under a new lock see each change.
TEST_F(TwoProcessTables, ReadsUnderAHeldReadLockSeeChangesOnlyOnceTheLockWent) {
    // The rows by ID (a slot freed by a delete is taken again), and the count.
    const auto rows = [&] {
        std::map<std::int32_t, std::string> byId;
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) byId[cursor.Int(0).value_or(-1)] = cursor.Text(1);
        std::string seen;
        for (const auto& [id, text] : byId) seen += std::to_string(id) + text + " ";
        return seen + "(" + std::to_string(cursor.GetRecordCount()) + ")";
    };
    const auto underLock = [&](const std::function<void()>& during) {
        EXPECT_TRUE(cursor.LockTable(QUVLockRead, QUVLockOneTry));
        std::string seen = rows();
        during();
        seen += " " + rows();
        EXPECT_TRUE(cursor.UnlockTable(QUVLockRead, false));
        return seen;
    };
    ASSERT_EQ("ok 0", helper.Call("tinsert 1 a"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 2 b"));
    // The other process's insert waits for the read lock.
    EXPECT_EQ("1a 2b (2) 1a 2b (2)", underLock([&] {
                  helper.Send("tinsert 3 c");
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
              }));
    EXPECT_EQ("ok 0", helper.ReadLine(20000, "the insert after the lock went"));
    // Changes between two held locks: an insert, an update, a delete.
    const struct {
        std::vector<std::string> Commands;
        const char* Rows;
    } cases[] = {
        {{"tinsert 4 d"}, "1a 2b 3c 4d (4)"},
        {{"tedit 2", "tpost B"}, "1a 2B 3c 4d (4)"},
        {{"tdelete 3"}, "1a 2B 4d (3)"},
        {{"tdelete 1", "tinsert 5 e"}, "2B 4d 5e (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rows);
        for (const std::string& command : c.Commands) ASSERT_EQ("ok 0", helper.Call(command));
        EXPECT_EQ(std::string(c.Rows) + " " + c.Rows, underLock([] {}));
    }
    // This session's own change under its read lock is read at once.
    EXPECT_EQ("2B 4d 5e (3) 2B 4d 5e 6f (4)", underLock([&] {
                  cursor.BeginInsert();
                  cursor.SetInt(0, 6);
                  cursor.SetText(1, "f");
                  cursor.PostRecord(true);
                  EXPECT_EQ(0, cursor.LastResult);
              }));
}

// Reads under a read lock the session holds throughout use the table's
// counters loaded under it, and load them again after the session's own
// insert, one refused by the primary key, a rolled-back one and a dropped
// batch; once the lock is let go, the other process's commit is seen.
TEST_F(TwoProcessTables, ReadsUnderAHeldLockFollowTheSessionsOwnChanges) {
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtInteger);
    AddField(fields, "NOTE", adtString, 20);
    fields.CalculateFieldOffsets();
    TQUVDiskTestCursor(session, "Keyed").CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    TQUVDiskTestCursor keyed{session, "Keyed"};
    keyed.OpenTable(nullptr, nullptr, nullptr);
    TQUVIndexDef primary;
    primary.Name = "PK";
    primary.Primary = true;
    primary.SetColumnsFromLists({"ID"}, {""}, {""});
    keyed.AddIndex(primary);
    // 0, or the engine's error code (30319: the primary key refused it).
    const auto insert = [&](std::int32_t id) {
        return EngineErrorCode([&] {
            keyed.BeginInsert();
            keyed.SetInt(0, id);
            keyed.SetText(1, "n" + std::to_string(id));
            keyed.PostRecord(true);
            if (keyed.LastResult != 0) throw std::runtime_error("insert refused: " + std::to_string(keyed.LastResult));
        });
    };
    const auto ids = [&] {
        std::vector<std::int32_t> found;
        keyed.SetToBegin();
        while (keyed.GetRecord(QUVNavigateNext) == QUVRecordFound) found.push_back(*keyed.Int(0));
        return found;
    };
    ASSERT_EQ(0, insert(1));
    ASSERT_EQ(0, insert(2));
    ASSERT_TRUE(keyed.LockTable(QUVLockRead, QUVLockOneTry));
    EXPECT_EQ(2, keyed.GetRecordCount());
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2}));

    EXPECT_EQ(0, insert(3)) << "outside a transaction";
    EXPECT_EQ(3, keyed.GetRecordCount());
    EXPECT_EQ(30319, insert(3)) << "the primary key refuses it";
    EXPECT_EQ(3, keyed.GetRecordCount());
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3}));

    session.StartTransaction();
    EXPECT_EQ(0, insert(4));
    EXPECT_EQ(4, keyed.GetRecordCount());
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(30319, insert(1)) << "refused inside the transaction";
    EXPECT_EQ(4, keyed.GetRecordCount());
    session.Rollback();
    EXPECT_EQ(3, keyed.GetRecordCount()) << "the rolled-back insert is gone";
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3}));
    // A batch's pages dropped, nothing loaded again on the way: the next read does.
    keyed.BeginBatch();
    EXPECT_EQ(0, insert(6));
    EXPECT_EQ(4, keyed.GetRecordCount());
    keyed.RollbackBatch();
    EXPECT_EQ(3, keyed.GetRecordCount()) << "the batch's insert is gone";
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3}));
    ASSERT_TRUE(keyed.UnlockTable(QUVLockRead, false));

    ASSERT_EQ("ok", helper.Call("topen Keyed"));
    ASSERT_EQ("ok 0", helper.Call("tinsert 5 five"));
    EXPECT_EQ(4, keyed.GetRecordCount());
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2, 3, 5}));
}

TEST_F(TwoProcessTables, ALockedRecordStaysLockedUntilReleasedOrItsHolderDies) {
    EXPECT_EQ("ok 0", helper.Call("tinsert 1 one"));
    ASSERT_EQ(0, EditHere(1));
    EXPECT_EQ("ok -12", helper.Call("tedit 1"));
    cursor.Cancel(false);
    EXPECT_EQ("ok 0", helper.Call("tedit 1"));
    EXPECT_EQ(QUVResultRecordLocked, EditHere(1));
    EXPECT_EQ("ok", helper.Call("tcancel"));
    EXPECT_EQ(0, EditHere(1));
    cursor.Cancel(false);

    EXPECT_EQ("ok 0", helper.Call("tedit 1"));
    EXPECT_EQ(QUVResultRecordLocked, EditHere(1));
    helper.Kill();
    EXPECT_EQ(0, EditHere(1));
    cursor.Cancel(false);
}

} // namespace
