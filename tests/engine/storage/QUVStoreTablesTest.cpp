#include <gtest/gtest.h>

#include "EngineError.h"
#include "QUVCursorContract.h"
#include "StoreTableSupport.h"

namespace {

using Stores = ::testing::Types<TMemoryStore, TTemporaryStore>;
TYPED_TEST_SUITE(TStoreTables, Stores);

const std::string kLongDoc = std::string(300, 'a') + std::string(300, 'b') + "end";

TYPED_TEST(TStoreTables, TablesWithIndexesInsertNavigateFilterAndReadBlobs) {
    TTableCursor& c = this->Create();
    const std::int32_t scores[] = {50, 10, 40, 20, 30};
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

    c.SetFilter("Score > 25", false, false);
    EXPECT_EQ(3, c.GetRecordCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 5}), this->Ids(c));
    c.SetRecNo(2);
    EXPECT_EQ(2, c.GetRecNo());
    ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
    EXPECT_EQ(3, c.Int(0));
    c.ClearFilter();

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
    EXPECT_TRUE(QUVGetNullBit(2, c.CurrentRecord));
    EXPECT_EQ("", this->ReadDoc(c));

    // A sort order builds a temporary index that reads in its order.
    c.SetSortOrder({"Score"}, {"DESC"}, {""});
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 5, 4, 2}), this->Ids(c));
}

TYPED_TEST(TStoreTables, RecordNumbersAndPhysicalPositionsAgree) {
    TTableCursor& c = this->Create();
    for (std::int32_t id = 1; id <= 6; ++id) this->Insert(c, id, id);
    for (std::int64_t n = 1; n <= 6; ++n) {
        c.SetRecNo(n);
        EXPECT_EQ(n, c.GetRecNo());
        ASSERT_EQ(QUVRecordFound, c.GetRecord(QUVNavigateCurrent));
        EXPECT_EQ(n, c.Int(0));
        EXPECT_EQ(n, c.Table->GetPhysicalRecNo(c));
    }
    c.SetToBegin();
    EXPECT_EQ(-1, c.GetRecNo());
}

TYPED_TEST(TStoreTables, ATransactionsRecordsAreKeptOrDroppedAtItsEnd) {
    for (const bool commit : {false, true}) {
        const std::string name = commit ? "Kept" : "Dropped";
        TTableCursor& c = this->Create(name);
        this->Insert(c, 1, 30, "one");
        this->Insert(c, 2, 10);
        this->Session.StartTransaction();
        this->Insert(c, 3, 20, "three");
        this->Insert(c, 4, 5);
        EXPECT_EQ((std::vector<std::int32_t>{4, 2, 3, 1}), this->IndexIds("ByScore", name));
        if (commit)
            this->store.Database.CommitSessionPages(this->Session.SessionId, false);
        else
            this->store.Database.RollbackSessionPages(this->Session.SessionId);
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
    c.EmptyTable();
    this->Insert(c, 7, 70, "seven");
    EXPECT_EQ((std::vector<std::int32_t>{7}), this->Ids(c));
    this->store.Database.RollbackSessionPages(this->Session.SessionId);
    this->Session.InTransaction = false;
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), this->Ids(c));
    EXPECT_EQ((std::vector<std::int32_t>{2, 1}), this->IndexIds("ByScore"));
    ASSERT_TRUE(c.LocateText("Id = 1"));
    EXPECT_EQ("one", this->ReadDoc(c));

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
    const std::vector<std::string> none(2);
    byBoth.SetColumnsFromLists({"Score", "Id"}, none, none);
    c.AddIndex(byBoth);
    this->Insert(c, 2, 10);
    EXPECT_EQ((std::vector<std::int32_t>{2, 1}), this->IndexIds("ByBoth"));
    this->store.Database.RollbackSessionPages(this->Session.SessionId);
    this->Session.InTransaction = false;
    EXPECT_EQ(nullptr, c.Table->IndexManager->IndexDefs.FindByName("ByBoth"));
    EXPECT_EQ((std::vector<std::int32_t>{1}), this->IndexIds("ByScore"));
    this->Insert(c, 3, 5);
    EXPECT_EQ((std::vector<std::int32_t>{3, 1}), this->IndexIds("ByScore"));
}

TYPED_TEST(TStoreTables, DatabasesCountObjectIdsAndShareTablesByName) {
    typename TypeParam::TDatabase database;
    EXPECT_EQ(1, database.NewObjectId());
    EXPECT_EQ(2, database.NewObjectId());
    TTestSession other;
    other.SessionId = 5;
    database.AddSession(other);
    EXPECT_EQ(0, other.SessionId);

    TTableCursor& c = this->Create("Shared");
    TTableCursor& upper = this->NewCursor("SHARED");
    upper.OpenTable(nullptr, nullptr, nullptr);
    EXPECT_EQ(c.Table, upper.Table);
    EXPECT_TRUE(this->store.Database.TableExists("shared"));
    EXPECT_EQ(20017, EngineErrorCode([&] { c.Table->DeleteTable(&c, false); }));
    upper.CloseTable();
    TQUVTableData* table = c.Table;
    c.CloseTable();
    table->DeleteTable(nullptr, false);
    EXPECT_FALSE(this->store.Database.TableExists("shared"));
}

// ---- the cursor contract on tables of both stores ---------------------------

template <typename Store>
struct TStoreCursorHarness {
    TStoreCursorHarness() { store.Database.AddSession(session); }

    std::unique_ptr<TQUVCursor> Open(const std::string& tableName, const TQUVFieldDefs& fields,
                                     const TQUVIndexDefs& indexes,
                                     const std::vector<std::vector<std::uint8_t>>& records) {
        TTableCursor writer(store.Database, session, tableName);
        writer.CreateTable(fields, indexes, TQUVConstraintDefs());
        for (const auto& r : records) {
            std::memcpy(writer.CurrentRecord, r.data(), r.size());
            writer.PostRecord(true);
        }
        writer.CloseTable();
        auto cursor = std::make_unique<TTableCursor>(store.Database, session, tableName);
        cursor->OpenTable(nullptr, nullptr, nullptr);
        return cursor;
    }

    TTestServices services;
    TTestSession session;
    Store store;
};

using Harnesses = ::testing::Types<TStoreCursorHarness<TMemoryStore>, TStoreCursorHarness<TTemporaryStore>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Stores, QUVCursorContract, Harnesses);

} // namespace
