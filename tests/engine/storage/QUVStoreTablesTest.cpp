/*
 * Runs the same table tests against an in-memory store and a temporary store, then tests what is
 * special to each of them, and last puts both through the shared cursor contract. Tests work
 * through cursors: they insert rows of an Id, a Score and a text, then compare the order of Ids
 * read from the table and from its indexes ById and ByScore. Transactions are started on the
 * session but ended by calls on the database, so a test also resets the session's InTransaction
 * flag itself. The temporary-store tests set a memory budget and a counting file factory before
 * they create a table, and so see when data leaves memory.
 */
#include <gtest/gtest.h>

#include "EngineError.h"
#include "QUVCursorContract.h"
#include "StoreTableSupport.h"

namespace {

using Stores = ::testing::Types<TMemoryStore, TTemporaryStore>;
// Each TYPED_TEST of this suite runs once per store. The fixture is a dependent base class there,
// which is why its members need "this->".
TYPED_TEST_SUITE(TStoreTables, Stores);

// 603 characters made of two different runs and a tail, so a value that is cut short or put
// together in the wrong order does not compare equal.
const std::string kLongDoc = std::string(300, 'a') + std::string(300, 'b') + "end";

TYPED_TEST(TStoreTables, TablesWithIndexesInsertNavigateFilterAndReadBlobs) {
    TTableCursor& c = this->Create();
    // By score the Ids read 2 (10), 4 (20), 5 (30), 3 (40), 1 (50), which differs from both the
    // insert order and its reverse.
    const std::int32_t scores[] = {50, 10, 40, 20, 30};
    // Odd Ids get the long text with their own digit at the end, so a text read from the wrong
    // record is noticed; even Ids get a null.
    for (std::int32_t id = 1; id <= 5; ++id)
        this->Insert(c, id, scores[id - 1], id % 2 ? std::optional<std::string>(kLongDoc + char('0' + id)) : std::nullopt);
    EXPECT_EQ(5, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), this->Ids(c));
    EXPECT_EQ((std::vector<std::int32_t>{5, 4, 3, 2, 1}), this->Ids(c, true));
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 5, 3, 1}), this->IndexIds("ByScore"));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5}), this->IndexIds("ById"));

    // A unique key taken already is refused and leaves the table as it was.
    EXPECT_NE(0, EngineErrorCode([&] { this->Insert(c, 3, 99); }));
    EXPECT_EQ(5, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 5, 3, 1}), this->IndexIds("ByScore"));

    // Scores 50, 40 and 30 pass, which are Ids 1, 3 and 5. Record numbers count within the
    // filtered set, so number 2 is Id 3.
    c.SetFilter("Score > 25", false, false);
    EXPECT_EQ(3, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 5}), this->Ids(c));
    c.SetRecNo(2);
    EXPECT_EQ(2, c.GetRecNo());
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ(3, c.Int(0));
    c.ClearFilter();

    // In score order the Ids are 2, 4, 5, 3, 1. From Id 3 one step forward reaches 1, two steps
    // back reach 5 and a third reaches 4. The text is read at several stops to show that it
    // follows the cursor.
    c.SetIndexName("ByScore");
    ASSERT_TRUE(c.LocateText("Id = 3"));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ(kLongDoc + '3', this->ReadDoc(c));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateNext));
    EXPECT_EQ(1, c.Int(0));
    EXPECT_EQ(kLongDoc + '1', this->ReadDoc(c));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigatePrior));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigatePrior));
    EXPECT_EQ(5, c.Int(0));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigatePrior));
    EXPECT_EQ(4, c.Int(0));
    // Id 4 was inserted without a text: the null bit of field 2 is set and the reader gives an
    // empty string for it.
    EXPECT_TRUE(QUVGetNullBit(2, c.CurrentRecord));
    EXPECT_EQ("", this->ReadDoc(c));

    // A sort order builds a temporary index that reads in its order.
    c.SetSortOrder({"Score"}, {"DESC"}, {""});
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 5, 4, 2}), this->Ids(c));
}

TYPED_TEST(TStoreTables, RecordNumbersAndPhysicalPositionsAgree) {
    TTableCursor& c = this->Create();
    // Rows go in by rising Id with nothing deleted, so Id, record number and physical number must
    // all be the same value.
    for (std::int32_t id = 1; id <= 6; ++id) this->Insert(c, id, id);
    for (std::int64_t n = 1; n <= 6; ++n) {
        c.SetRecNo(n);
        EXPECT_EQ(n, c.GetRecNo());
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
        EXPECT_EQ(n, c.Int(0));
        EXPECT_EQ(n, c.Table->GetPhysicalRecNo(c));
    }
    // Before the first record there is no current one, and its number is -1.
    c.SetToBegin();
    EXPECT_EQ(-1, c.GetRecNo());
}

TYPED_TEST(TStoreTables, ATransactionsRecordsAreKeptOrDroppedAtItsEnd) {
    // Both rounds run in the same store, so each uses a table name of its own and does not meet
    // the rows of the other.
    for (const bool commit : {false, true}) {
        const std::string name = commit ? "Kept" : "Dropped";
        TTableCursor& c = this->Create(name);
        c.Table->PageManager->Capacity = 0;  // no page stays cached: each read comes from the store
        this->Insert(c, 1, 30, "one");
        this->Insert(c, 2, 10);
        this->Session.StartTransaction();
        this->Insert(c, 3, 20, "three");
        this->Insert(c, 4, 5);
        // The scores are 30, 10, 20 and 5 for Ids 1 to 4, so the order is 4, 2, 3, 1. The session
        // sees its own rows before they are committed.
        EXPECT_EQ((std::vector<std::int32_t>{4, 2, 3, 1}), this->IndexIds("ByScore", name));
        if (commit)
            this->store.Database.CommitSessionPages(this->Session.SessionId, false);
        else
            this->store.Database.RollbackSessionPages(this->Session.SessionId);
        // The transaction was ended at the database and not through the session, so the flag is
        // reset here before the table is read and written again.
        this->Session.InTransaction = false;
        const std::vector<std::int32_t> ids = commit ? std::vector<std::int32_t>{1, 2, 3, 4} : std::vector<std::int32_t>{1, 2};
        const std::vector<std::int32_t> byScore =
            commit ? std::vector<std::int32_t>{4, 2, 3, 1} : std::vector<std::int32_t>{2, 1};
        EXPECT_EQ(ids, this->Ids(c)) << name;
        EXPECT_EQ(byScore, this->IndexIds("ByScore", name)) << name;
        EXPECT_EQ(std::int64_t(ids.size()), c.GetRecordCount());
        // The table goes on as it was left.
        this->Insert(c, 5, 15, "five");
        ASSERT_TRUE(c.LocateText("Id = 5"));
        EXPECT_EQ("five", this->ReadDoc(c));
        ASSERT_TRUE(c.LocateText("Id = 1"));
        EXPECT_EQ("one", this->ReadDoc(c));
    }
}

TYPED_TEST(TStoreTables, EmptyingInsideATransactionThatIsRolledBackKeepsTheTable) {
    TTableCursor& c = this->Create();
    this->Insert(c, 1, 30, "one");
    this->Insert(c, 2, 10);
    this->Session.StartTransaction();
    // The emptying and the insert after it belong to one transaction. Until it ends the session
    // sees only Id 7; the rollback must undo both steps and bring back rows, index entries and
    // texts.
    c.EmptyTable();
    this->Insert(c, 7, 70, "seven");
    EXPECT_EQ((std::vector<std::int32_t>{7}), this->Ids(c));
    this->store.Database.RollbackSessionPages(this->Session.SessionId);
    this->Session.InTransaction = false;
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), this->Ids(c));
    EXPECT_EQ((std::vector<std::int32_t>{2, 1}), this->IndexIds("ByScore"));
    ASSERT_TRUE(c.LocateText("Id = 1"));
    EXPECT_EQ("one", this->ReadDoc(c));

    // Now no transaction is open, so the emptying stays. The insert after it shows that the table
    // still takes rows and texts.
    c.EmptyTable();
    EXPECT_EQ(0, c.GetRecordCount());
    this->Insert(c, 8, 80, "eight");
    ASSERT_TRUE(c.LocateText("Id = 8"));
    EXPECT_EQ("eight", this->ReadDoc(c));
}

TYPED_TEST(TStoreTables, AnIndexAddedInARolledBackTransactionGoesWithIt) {
    TTableCursor& c = this->Create();
    this->Insert(c, 1, 30);
    this->Session.StartTransaction();
    TQUVIndexDef byBoth;
    byBoth.Name = "ByBoth";
    // One entry per column for each of the two other lists that go with the column names.
    const std::vector<std::string> none(2);
    byBoth.SetColumnsFromLists({"Score", "Id"}, none, none);
    c.AddIndex(byBoth);
    // Inserted after the index was added, so ByBoth must hold the row that was there before (score
    // 30) as well as this one (score 10), which comes first.
    this->Insert(c, 2, 10);
    EXPECT_EQ((std::vector<std::int32_t>{2, 1}), this->IndexIds("ByBoth"));
    this->store.Database.RollbackSessionPages(this->Session.SessionId);
    this->Session.InTransaction = false;
    // The definition has to go with the index pages. If it stayed, the insert below would have to
    // keep up an index whose pages were rolled back.
    EXPECT_EQ(nullptr, c.Table->IndexManager->IndexDefs.FindByName("ByBoth"));
    EXPECT_EQ((std::vector<std::int32_t>{1}), this->IndexIds("ByScore"));
    this->Insert(c, 3, 5);
    EXPECT_EQ((std::vector<std::int32_t>{3, 1}), this->IndexIds("ByScore"));
}

TYPED_TEST(TStoreTables, DatabasesCountObjectIdsAndShareTablesByName) {
    // A database of its own, in which no object id has been given out yet, so the count is seen
    // from its start at 1.
    typename TypeParam::TDatabase database;
    EXPECT_EQ(1, database.NewObjectId());
    EXPECT_EQ(2, database.NewObjectId());
    TTestSession other;
    other.SessionId = 5;
    database.AddSession(other);
    // The database gives the session its id, starting at 0, and overwrites the 5 set before.
    EXPECT_EQ(0, other.SessionId);

    TTableCursor& c = this->Create("Shared");
    // The second cursor names the table in other letters and still gets the same table data
    // object, not a second one.
    TTableCursor& upper = this->NewCursor("SHARED");
    upper.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(c.Table, upper.Table);
    EXPECT_TRUE(this->store.Database.TableExists("shared"));
    // Deleting is refused while the second cursor is open, although the caller hands in its own
    // cursor.
    EXPECT_EQ(20017, EngineErrorCode([&] { c.Table->DeleteTable(&c, false); }));
    upper.CloseTable();
    // Kept before the cursor closes, because the table data lives on in the database without
    // cursors until DeleteTable. The pointer must not be used after that call.
    TQUVTableData* table = c.Table;
    c.CloseTable();
    table->DeleteTable(nullptr, false);
    EXPECT_FALSE(this->store.Database.TableExists("shared"));
}

TYPED_TEST(TStoreTables, FreeingATableWithUncommittedChangesRaisesNothing) {
    TTableCursor& c = this->Create();
    this->Insert(c, 1, 10, "one");
    this->Session.StartTransaction();
    this->Insert(c, 2, 20, "two");
    // The insert of Id 2 is still uncommitted when the cursor closes and the table is deleted;
    // neither commit nor rollback comes in between.
    TQUVTableData* table = c.Table;
    c.CloseTable();
    EXPECT_NO_THROW(table->DeleteTable(nullptr, false));
    EXPECT_FALSE(this->store.Database.TableExists("T"));
    this->Session.InTransaction = false;
}

// ---- in-memory tables ---------------------------------------------------------

class MemoryTables : public TStoreTables<TMemoryStore> {
protected:
    // The cast is unchecked and holds only for cursors on tables of the in-memory store.
    TQUVMemoryTableData& Table(TTableCursor& c) { return static_cast<TQUVMemoryTableData&>(*c.Table); }
    // Five records: Ids 1..5 with scores 50, 10, 40, 20, 30.
    TTableCursor& Filled() {
        TTableCursor& c = Create();
        const std::int32_t scores[] = {50, 10, 40, 20, 30};
        for (std::int32_t id = 1; id <= 5; ++id) Insert(c, id, scores[id - 1]);
        return c;
    }
    // A failed ASSERT here leaves only this helper and not the test that called it, so callers
    // check the outcome as well. Field 1 is the score.
    static void Edit(TTableCursor& c, std::int32_t id, std::int32_t score) {
        ASSERT_TRUE(c.LocateText("Id = " + std::to_string(id)));
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
        c.BeginEdit();
        c.SetInt(1, score);
        c.PostRecord(false);
    }
};

TEST_F(MemoryTables, UpdatesAndDeletesKeepIndexesAndMoveToANeighbour) {
    TTableCursor& c = Filled();
    // Id 3 goes from score 40 to 5 and so from fourth to first place in the index.
    Edit(c, 3, 5);
    EXPECT_EQ(0, c.LastResult);
    EXPECT_EQ((std::vector<std::int32_t>{3, 2, 4, 5, 1}), IndexIds("ByScore"));

    // The rows depend on each other, because each deletes from what the one before left. From 1 2
    // 3 4 5, deleting 4 moves to 5; deleting 5, the last, moves back to 3; deleting 1 moves to 2;
    // deleting 2 moves to 3; deleting 3 leaves nothing.
    struct Step {
        std::int32_t id;
        std::int32_t standsOn;  // 0: the table is empty
    };
    // The next record in physical order, else the prior one.
    for (const Step& step : {Step{4, 5}, Step{5, 3}, Step{1, 2}, Step{2, 3}, Step{3, 0}}) {
        ASSERT_TRUE(c.LocateText("Id = " + std::to_string(step.id)));
        c.DeleteRecord();
        EXPECT_EQ(0, c.LastResult) << step.id;
        // With no neighbour left there is no record to read, so the checks on the current record
        // are skipped.
        if (step.standsOn == 0) {
            EXPECT_TRUE(c.Bof);
            EXPECT_EQ(0, c.GetRecordCount());
            continue;
        }
        EXPECT_FALSE(c.Bof || c.Eof);
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent)) << step.id;
        EXPECT_EQ(step.standsOn, c.Int(0)) << step.id;
    }
    EXPECT_EQ((std::vector<std::int32_t>{}), IndexIds("ByScore"));
    Insert(c, 9, 1);
    EXPECT_EQ(0, c.RecordId.PageNo) << "an emptied table starts again at slot 0";
}

TEST_F(MemoryTables, AnUpdateOfARecordAnotherCursorDeletedFailsAndChangesNothing) {
    TTableCursor& c = Filled();
    // The second cursor works on the same table data, so its delete takes away the record that the
    // first one is editing.
    TTableCursor& other = Open();
    ASSERT_TRUE(c.LocateText("Id = 2"));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    c.BeginEdit();
    ASSERT_TRUE(other.LocateText("Id = 2"));
    other.DeleteRecord();
    c.SetInt(1, 99);
    // A refusal may come as an exception or as a nonzero LastResult. LastResult is looked at only
    // if the post raised no engine error.
    const bool refused = EngineErrorCode([&] { c.PostRecord(false); }) != 0 || c.LastResult != 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4, 5}), Ids(other));
    // The remaining scores are 20, 30, 40 and 50 for Ids 4, 5, 3 and 1. Neither the old key 10 nor
    // the new key 99 of Id 2 may appear.
    EXPECT_EQ((std::vector<std::int32_t>{4, 5, 3, 1}), IndexIds("ByScore"));
}

TEST_F(MemoryTables, PhysicalRecordNumbersSkipDeletedSlots) {
    TTableCursor& c = Create();
    // The sixteen records take slots 0 to 15, and the delete below leaves a hole at slot 8.
    for (std::int32_t id = 1; id <= 16; ++id) Insert(c, id, id);
    ASSERT_TRUE(c.LocateText("Id = 9"));  // slot 8
    c.DeleteRecord();
    for (std::int64_t k = 1; k <= 15; ++k) {
        c.Table->SetPhysicalRecNo(c, k);
        // Below the hole, number k stands in slot k - 1; from 9 on, in slot k. Number 8 is slot 7
        // and number 9 is slot 9, so slot 8 is never reached.
        EXPECT_EQ(k < 9 ? k - 1 : k, c.RecordId.PageNo) << k;
        EXPECT_EQ(k, c.Table->GetPhysicalRecNo(c)) << k;
    }
    // Fifteen records are left in sixteen slots, so a number no longer gives its slot by
    // subtracting one, and the table must not claim that it does.
    EXPECT_EQ(15, c.Table->GetMaxRecordOrdinal(0));
    EXPECT_FALSE(c.Table->OrdinalsAreDense());
}

TEST_F(MemoryTables, BlobValuesSurviveCancelledAndFailedChangesAndGoWithTheirRecord) {
    TTableCursor& c = Create();
    Insert(c, 1, 10, kLongDoc);
    Insert(c, 2, 20);
    // Leaves the cursor in the middle of an edit; the caller decides whether to cancel or post.
    // Passing Id 2 makes the post break the unique index, while Id 1 keeps the key as it is.
    auto edit = [&](const std::string& doc, std::int32_t id) {
        ASSERT_TRUE(c.LocateText("Id = 1"));
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
        c.BeginEdit();
        WriteDoc(c, doc, false);
        c.SetInt(0, id);
    };
    // Finds the record again before reading, so the check is on the stored value and not on what
    // the edit left in the cursor.
    auto stored = [&] {
        ASSERT_TRUE(c.LocateText("Id = 1"));
        EXPECT_EQ(kLongDoc, ReadDoc(c));
    };

    // Replace, then cancel: the stored record still reads its value.
    edit("replaced", 1);
    c.Cancel(false);
    stored();
    // Replace, then fail to post (Id 2 is taken).
    edit("refused", 2);
    // No Cancel follows the failed post: the cursor is simply moved on, and the stored text must
    // still be there.
    EXPECT_NE(0, EngineErrorCode([&] { c.PostRecord(false); }));
    stored();
    // Replace and post: only now does the old value go.
    edit("kept", 1);
    c.PostRecord(false);
    ASSERT_EQ(0, c.LastResult);
    // A second cursor reads the posted text, so it comes from the table and not from the buffers
    // of the cursor that wrote it.
    TTableCursor& reader = Open();
    ASSERT_TRUE(reader.LocateText("Id = 1"));
    EXPECT_EQ("kept", ReadDoc(reader));

    reader.DeleteRecord();
    ASSERT_EQ(0, reader.LastResult);
    // Both cursors are closed before the values are counted, because a cursor may still hold on to
    // values of its edits. The table data is then reached through the database's list, since no
    // open cursor leads to it.
    reader.CloseTable();
    c.CloseTable();
    TQUVMemoryTableData& table = static_cast<TQUVMemoryTableData&>(*store.Database.Tables.front());
    EXPECT_EQ(0u, table.BlobValues.Count()) << "no value is left once its record and its editors are gone";
}

TEST_F(MemoryTables, ATransactionsUpdatesAndDeletesAreUndoneWithTheirBlobs) {
    for (const bool commit : {false, true}) {
        const std::string name = commit ? "Kept" : "Dropped";
        TTableCursor& c = Create(name);
        for (std::int32_t id = 1; id <= 3; ++id) Insert(c, id, 10 * id, "doc" + std::to_string(id));
        Session.StartTransaction();
        // The transaction does one of each: Id 1 gets score 99 and a new text, Id 2 is deleted,
        // and Id 4 is added with score 5.
        ASSERT_TRUE(c.LocateText("Id = 1"));
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
        c.BeginEdit();
        c.SetInt(1, 99);
        WriteDoc(c, "changed", false);
        c.PostRecord(false);
        ASSERT_TRUE(c.LocateText("Id = 2"));
        c.DeleteRecord();
        Insert(c, 4, 5, "doc4");
        if (commit)
            store.Database.CommitSessionPages(Session.SessionId, false);
        else
            store.Database.RollbackSessionPages(Session.SessionId);
        Session.InTransaction = false;
        // After a commit the scores are 5, 30 and 99 for Ids 4, 3 and 1. After a rollback they are
        // again 10, 20 and 30 for Ids 1, 2 and 3.
        const std::vector<std::int32_t> ids = commit ? std::vector<std::int32_t>{1, 3, 4} : std::vector<std::int32_t>{1, 2, 3};
        const std::vector<std::int32_t> byScore =
            commit ? std::vector<std::int32_t>{4, 3, 1} : std::vector<std::int32_t>{1, 2, 3};
        EXPECT_EQ(ids, Ids(c)) << name;
        EXPECT_EQ(byScore, IndexIds("ByScore", name)) << name;
        ASSERT_TRUE(c.LocateText("Id = 1"));
        EXPECT_EQ(commit ? "changed" : "doc1", ReadDoc(c)) << name;
        // Three records remain in either case, so three values must remain: the replaced and
        // deleted texts go at a commit, the new ones at a rollback.
        EXPECT_EQ(ids.size(), Table(c).BlobValues.Count()) << "one value per record, nothing else kept";
    }
}

// ---- temporary tables ---------------------------------------------------------

class TemporaryTables : public TStoreTables<TTemporaryStore> {
protected:
    TQUVTemporaryTableData& Table(TTableCursor& c) { return static_cast<TQUVTemporaryTableData&>(*c.Table); }
    // Spill files are real private files; the factory counts them, or refuses.
    void Budget(std::int64_t bytes) {
        // To be called before the table is created, since its limits and its first spill file are
        // there as soon as it exists.
        store.Database.Storage.MemoryBudget = bytes;
        store.Database.Storage.CreateSpillFile = [this]() -> std::unique_ptr<TQUVStream> {
            // Throws at the moment a file is asked for, so a test that expects none fails at the
            // step that caused it.
            if (refuseFiles) throw std::runtime_error("no spill file expected");
            ++filesMade;
            return QUVCreateSpillFile();
        };
    }
    std::int32_t filesMade = 0;
    bool refuseFiles = false;
};

TEST_F(TemporaryTables, SpillsExactlyAtItsBudgetAndReadsEverythingBack) {
    // 19 bytes a record makes a budget of 57 bytes, so the fourth record is the first that does
    // not fit.
    const std::int32_t recordSize = 1 + 4 + 4 + 10;
    Budget(3 * recordSize);  // three records in memory; every index page in a file
    TTableCursor& c = Create();
    TQUVTemporaryTableData& table = Table(c);
    EXPECT_EQ(3, table.Records().MemoryLimit);
    // 57 bytes do not hold even one page, so index pages go to a file from the start, while
    // records stay in memory for now.
    EXPECT_EQ(0, table.Pages().MemoryPageLimit);
    EXPECT_EQ(1, filesMade) << "the index roots went to the page file";
    for (std::int32_t id = 0; id < 3; ++id) Insert(c, id, 100 - id);
    EXPECT_EQ(nullptr, table.Records().SpillStream);
    // One record over the limit: the record store gets its own stream, and the second file is made
    // for it.
    Insert(c, 3, 97, "spilled");
    EXPECT_NE(nullptr, table.Records().SpillStream);
    EXPECT_EQ(2, filesMade);

    std::vector<std::int32_t> ids{0, 1, 2, 3};
    // Scores fall as Ids rise, so the ByScore order is the Ids reversed. Every seventh Id carries
    // a long text with its own number at the end.
    for (std::int32_t id = 4; id < 300; ++id) {
        Insert(c, id, 100 - id, id % 7 == 0 ? std::optional<std::string>(kLongDoc + std::to_string(id)) : std::nullopt);
        ids.push_back(id);
    }
    // The 296 further records, their index entries and their long texts add no third file.
    EXPECT_EQ(2, filesMade);
    EXPECT_EQ(ids, Ids(c));
    std::vector<std::int32_t> byScore(ids.rbegin(), ids.rend());
    EXPECT_EQ(byScore, IndexIds("ByScore"));
    // Id 3 is the first record beyond the budget; 7 and 280 are multiples of 7 with long texts,
    // one early and one late.
    for (const std::int32_t id : {3, 7, 280}) {
        ASSERT_TRUE(c.LocateText("Id = " + std::to_string(id)));
        EXPECT_EQ(id == 3 ? std::string("spilled") : kLongDoc + std::to_string(id), ReadDoc(c));
    }
}

TEST_F(TemporaryTables, TablesKeptInMemoryNeverMakeAFile) {
    Budget(0);
    refuseFiles = true;
    // The second argument asks for a table kept in memory. That must win over a budget of 0, which
    // would otherwise leave no room at all.
    TTableCursor& c = Create("T", 1);
    for (std::int32_t id = 0; id < 200; ++id)
        Insert(c, id, -id, id % 50 == 0 ? std::optional<std::string>(kLongDoc) : std::nullopt);
    EXPECT_EQ(200, c.GetRecordCount());
    EXPECT_EQ(std::int64_t(200), static_cast<std::int64_t>(IndexIds("ByScore").size()));
    ASSERT_TRUE(c.LocateText("Id = 150"));
    EXPECT_EQ(kLongDoc, ReadDoc(c));
    EXPECT_EQ(0, filesMade);
    EXPECT_NE(nullptr, dynamic_cast<TQUVMemoryStream*>(Table(c).BlobStream.get()));
}

// A table data created again keeps nothing of its earlier pages, and a
// table kept in memory keeps its pages in memory.
TEST_F(TemporaryTables, ATableCreatedAgainStartsFromAnEmptyPageStore) {
    Budget(0);
    refuseFiles = true;
    TTableCursor& c = Create("T", 1);
    TQUVTemporaryTableData& table = Table(c);
    EXPECT_TRUE(table.Pages().MemoryOnly);
    for (std::int32_t id = 0; id < 300; ++id) Insert(c, id, -id);
    // Makes sure that there are pages to lose; without them the zero count below would prove
    // nothing.
    ASSERT_GT(table.Pages().PageCount, 0) << "the indexes keep their pages there";
    TQUVFieldDefs fields;
    // A copy, so that the call below does not read the definitions from the table it is
    // rebuilding.
    fields.Assign(table.FieldManager->FieldDefs);
    // Created without indexes this time, so no new index root adds a page and the count must be
    // exactly 0.
    table.CreateTable(c, fields, TQUVIndexDefs(), TQUVConstraintDefs());
    EXPECT_EQ(0, table.Pages().PageCount);
    EXPECT_EQ(0, table.Pages().SharedList.GetCount());
    EXPECT_TRUE(table.Pages().MemoryOnly);
    EXPECT_EQ(0, filesMade);
}

TEST_F(TemporaryTables, AForwardReadStepsOverTheBudgetAndOnToRecordsAddedAtTheEnd) {
    const std::int32_t recordSize = 1 + 4 + 4 + 10;
    Budget(3 * recordSize);  // three records in memory unless the table keeps all there
    for (const std::uint8_t memoryOnly : {std::uint8_t(0), std::uint8_t(1)}) {
        SCOPED_TRACE(memoryOnly ? "kept in memory" : "spilling");
        const std::string name = memoryOnly ? "Kept" : "Spilled";
        TTableCursor& writer = Create(name, memoryOnly);
        for (std::int32_t id = 0; id < 6; ++id) Insert(writer, id, -id);
        // A cursor of its own, so the inserts through the writer do not move the place of the
        // reader.
        TTableCursor& reader = Open(name);
        reader.SetToBegin();
        for (std::int32_t id = 0; id < 6; ++id) {
            ASSERT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigateNext)) << id;
            EXPECT_EQ(id, reader.Int(0));
            // Ids start at 0 here and physical numbers at 1. The step from Id 2 to Id 3 is the one
            // that crosses the budget in the spilling round.
            EXPECT_EQ(id + 1, reader.Table->GetPhysicalRecNo(reader));
            EXPECT_FALSE(reader.Bof || reader.Eof);
        }
        // The last record read, one more arrives (still in the write buffer
        // of a spilling table): the next step finds it, the one after the end.
        Insert(writer, 6, -6);
        ASSERT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigateNext));
        EXPECT_EQ(6, reader.Int(0));
        // Past the end the cursor stays on the last record.
        EXPECT_EQ(QUVRecordAfterLast, reader.GetRecord(QUVNavigateNext));
        EXPECT_EQ(QUVRecordAfterLast, reader.GetRecord(QUVNavigateNext));
        ASSERT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigateCurrent));
        EXPECT_EQ(6, reader.Int(0));
        // Two failed steps past the end must not add up: one step back from Id 6 reaches Id 5.
        ASSERT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigatePrior));
        EXPECT_EQ(5, reader.Int(0));
        ASSERT_EQ(QUVRecordFound, reader.GetRecord(QUVNavigateNext));
        EXPECT_EQ(6, reader.Int(0));
        EXPECT_EQ(7, reader.Table->GetPhysicalRecNo(reader));
    }
}

// A temporary table whose index entries fail when the faults say so.
class TFaultyTemporaryTable : public TQUVTemporaryTableData {
public:
    using TQUVTemporaryTableData::TQUVTemporaryTableData;
    // The test's index manager is put in place first, so that the call below creates the indexes
    // through it. That call goes straight to TQUVTableData and not to the direct base class.
    void CreateIndexes(const TQUVIndexDefs& indexDefs) override {
        IndexManager = std::make_unique<TTestIndexManager>(this, OwnPages.get(), Faults);
        TQUVTableData::CreateIndexes(indexDefs);
    }
    TIndexFaults Faults;
};

TEST_F(TemporaryTables, AnInsertWhoseKeysFailLeavesTheTableAsItWas) {
    auto faulty = std::make_unique<TFaultyTemporaryTable>(store.Database, 1000, 10, store.Database.Storage);
    // The table must have its name and be in the database's list before the cursor is created, so
    // that Create finds it there instead of making an ordinary one. Moving the pointer does not
    // move the object, so the reference to it stays good.
    faulty->TableName = "T";
    TFaultyTemporaryTable& table = *faulty;
    store.Database.Tables.push_back(std::move(faulty));
    TTableCursor& c = Create();
    ASSERT_EQ(&table, c.Table);
    for (std::int32_t id = 1; id <= 3; ++id) Insert(c, id, 10 * id);
    table.Faults.FailAt = table.Faults.Calls + 1;  // the second index of the next insert
    // When the second index fails, the first already has the new key. The insert has to take back
    // that key as well as the record.
    EXPECT_EQ(99001, EngineErrorCode([&] { Insert(c, 4, 5); }));
    EXPECT_EQ(3, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), Ids(c));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), IndexIds("ById"));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), IndexIds("ByScore"));
    Insert(c, 5, 1);
    // Numbers start at 0, so three records use 0 to 2. The failed insert must not use up 3, or a
    // gap would stay in the record store.
    EXPECT_EQ(3, TQUVTemporaryRecordManager::RecordNumber(c.RecordId)) << "the number of the failed record again";
    EXPECT_EQ((std::vector<std::int32_t>{5, 1, 2, 3}), IndexIds("ByScore"));
}

TEST_F(TemporaryTables, RecordsAreNeitherChangedNorDeleted) {
    TTableCursor& c = Create();
    Insert(c, 1, 10, "first");
    ASSERT_TRUE(c.LocateText("Id = 1"));
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    c.BeginEdit();
    c.SetInt(1, 99);
    c.PostRecord(false);
    // The refusal shows in LastResult and not as an exception, for the update and the delete
    // alike.
    EXPECT_NE(0, c.LastResult);
    c.DeleteRecord();
    EXPECT_NE(0, c.LastResult);
    // Finds the record again, so the score compared is the stored one and not the 99 still set by
    // the edit.
    ASSERT_TRUE(c.LocateText("Id = 1"));
    EXPECT_EQ(10, c.Int(1));
    EXPECT_EQ(1, c.GetRecordCount());
}

TEST_F(TemporaryTables, BlobValuesAreAppendedAndNeverOverwritten) {
    TTableCursor& c = Create();
    c.InitRecord(c.CurrentRecord, false);
    c.SetInt(0, 1);
    c.SetInt(1, 1);
    WriteDoc(c, "first value", true);
    // The size before the second write is also the position where the second value begins, which
    // is checked against the record below.
    const std::int64_t afterFirst = Table(c).BlobStream->Size();
    WriteDoc(c, "second", true);
    // The word "second" has six characters, yet the stream must grow by more than 20 bytes, so
    // more than the text itself is appended.
    EXPECT_GT(Table(c).BlobStream->Size(), afterFirst + 20) << "both values stay";
    EXPECT_EQ(afterFirst, rtl::LoadI64(c.CurrentRecord, static_cast<std::size_t>(c.FieldDefs.GetItem(2).MemoryOffset)))
        << "the field names the second value";
    c.PostRecord(true);
    EXPECT_EQ("second", ReadDoc(c));
    // The raw form copies from one record to another without decompressing.
    std::uint8_t* raw = nullptr;
    TQUVBlobDataRecord data;
    // Hands back the stored bytes in a buffer together with their description. The plain size is
    // 6, the length of "second", not of the first value.
    Table(c).GetBlobData(c, 2, raw, data, c.CurrentRecord);
    EXPECT_EQ(6, data.PlainSize);
    c.InitRecord(c.CurrentRecord, false);
    c.SetInt(0, 2);
    c.SetInt(1, 2);
    Table(c).SetBlobData(c, 2, raw, data, c.CurrentRecord);
    // The buffer from GetBlobData has to be given back; the call also sets the pointer to null.
    Table(c).ReleaseCachedBlob(c.CurrentRecord, 2, raw);
    EXPECT_EQ(nullptr, raw);
    c.PostRecord(true);
    EXPECT_EQ("second", ReadDoc(c));
}

// ---- the cursor contract on tables of both stores ---------------------------

template <typename Store>
struct TStoreCursorHarness {
    // Adding the session gives it its id in this database, which has to happen before cursors work
    // with it.
    TStoreCursorHarness() { store.Database.AddSession(session); }

    // Fills a new table through one cursor and returns another, freshly opened, so the contract
    // tests do not start from the position the writer ended on. The returned cursor is built on
    // this harness's session and store, so the harness has to outlive it.
    std::unique_ptr<TQUVCursor> Open(const std::string& tableName, const TQUVFieldDefs& fields,
                                     const TQUVIndexDefs& indexes,
                                     const std::vector<std::vector<std::uint8_t>>& records) {
        TTableCursor writer(store.Database, session, tableName);
        writer.CreateTable(fields, indexes, TQUVConstraintDefs());
        for (const auto& r : records) {
            // The bytes go in as they are, so each record must already have the table's record
            // layout and be no longer than one record.
            std::memcpy(writer.CurrentRecord, r.data(), r.size());
            writer.PostRecord(true);
        }
        writer.CloseTable();
        auto cursor = std::make_unique<TTableCursor>(store.Database, session, tableName);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        return cursor;
    }

    // Members are destroyed in reverse order: the store goes first, while the session and the
    // services still exist.
    TTestServices services;
    TTestSession session;
    Store store;
};

using Harnesses = ::testing::Types<TStoreCursorHarness<TMemoryStore>, TStoreCursorHarness<TTemporaryStore>>;
// Runs the contract's tests once for each store; the harness is the part that differs between the
// runs.
INSTANTIATE_TYPED_TEST_SUITE_P(Stores, QUVCursorContract, Harnesses);

} // namespace
