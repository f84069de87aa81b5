#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "EngineError.h"
#include "QUVScanConditions.h"
#include "QUVTableFixture.h"

namespace {

TEST(MergeOutcome, TheMergeTableDecidesEachPairOfOperators) {
    using enum TQUVMergeOutcome;
    struct TCase {
        std::uint8_t p, q;
        std::int32_t k, pn, qn;
        TQUVMergeOutcome outcome;
    };
    const TCase cases[] = {
        {1, 1, 0, 1, 1, Longer},       {1, 1, 1, 1, 1, Contradiction}, {1, 2, -1, 1, 1, KeepP},
        {1, 2, 0, 1, 1, Contradiction}, {1, 4, 0, 2, 1, KeepP},        {1, 4, 0, 1, 2, NoMerge},
        {2, 1, 1, 1, 1, TakeQ},         {2, 2, 0, 1, 1, Shorter},      {2, 3, 1, 1, 1, NoMerge},
        {2, 3, 0, 1, 1, Contradiction}, {2, 5, 0, 1, 2, Contradiction}, {2, 5, 0, 2, 1, NoMerge},
        {3, 2, -1, 1, 1, NoMerge},      {3, 3, 0, 1, 1, Shorter},      {3, 4, 0, 1, 2, Contradiction},
        {3, 5, 0, 1, 1, KeepP},         {4, 1, 0, 1, 2, TakeQ},        {4, 2, 0, 1, 1, NoMerge},
        {4, 5, 0, 1, 1, LongerEqual},   {4, 5, 0, 1, 2, NoMerge},      {4, 5, -1, 1, 1, Contradiction},
        {5, 1, 0, 2, 1, NoMerge},       {5, 3, 0, 1, 1, TakeQ},        {5, 4, -1, 1, 1, NoMerge},
        {5, 4, 0, 2, 2, LongerEqual},   {5, 5, 1, 1, 1, KeepP},        {5, 5, 0, 1, 1, Longer},
        {5, 5, -1, 1, 1, TakeQ},        {0, 1, 0, 1, 1, NoMerge},      {3, 0, 1, 1, 1, NoMerge},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(QUVMergeOutcome(c.p, c.q, c.k, c.pn, c.qn), c.outcome)
            << int(c.p) << " vs " << int(c.q) << ", k " << c.k << ", " << c.pn << "/" << c.qn;
}

class TableScan : public TTableFixture {
protected:
    // A = 1..n in slots 0..n-1, B = A mod 3, C = 7 A mod 10; A unique and
    // indexed, B indexed, C not.
    TTableCursor& Numbers(std::int32_t n, const std::string& name = "T") {
        TTableCursor& cursor = Create({"A", "B", "C"}, {{"ByA", {"A"}, true}, {"ByB", {"B"}}}, {}, name);
        for (std::int32_t a = 1; a <= n; ++a) Insert(cursor, {a, a % 3, (7 * a) % 10});
        return cursor;
    }

    std::unique_ptr<TQUVExpression> Bound(TTableCursor& cursor, const std::string& text) {
        std::unique_ptr<TQUVExpression> expression = TTestServices::MakeFilter(cursor, text);
        cursor.SetFilterExpression(expression.get(), nullptr, nullptr);
        return expression;
    }

    // The cursor's conditions as a scan merges them.
    std::unique_ptr<TQUVScanSearchConditionArray> Merged(TTableCursor& cursor, bool& contradiction) {
        auto conditions = std::make_unique<TQUVScanSearchConditionArray>();
        cursor.Table->BuildScanConditions(cursor, *conditions, true, nullptr, nullptr);
        conditions->AssignIndexes(cursor.IndexDefs, Session.SessionId);
        cursor.Table->MergeScanConditions(conditions, contradiction);
        return conditions;
    }

    // Operator and key A of each index condition, "filter" for a filter-bound
    // entry; `byIndex`: the index, operator, keyed fields and the index's
    // first column with its key value, each key checked to be the condition's own.
    std::vector<std::string> Describe(TTableCursor& cursor, const TQUVScanSearchConditionArray& conditions,
                                      bool byIndex = false) {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < conditions.Count(); ++i) {
            const TQUVScanSearchCondition& c = conditions[i];
            if (c.Expression) {
                out.push_back("filter");
                continue;
            }
            if (!byIndex) {
                const std::int32_t a =
                    rtl::LoadI32(c.KeyBuffer, static_cast<std::size_t>(cursor.FieldDefs.GetItem(0).MemoryOffset));
                out.push_back(std::to_string(c.Operator) + ":" + std::to_string(a));
                continue;
            }
            EXPECT_FALSE(c.KeyNotOwned);
            const auto* index = static_cast<const TQUVIndexDef*>(cursor.IndexDefs.GetByObjectId(c.IndexID));
            const TQUVFieldDef* field = cursor.FieldDefs.FindByName(index->GetColumn(0).FieldName);
            const std::int32_t value = rtl::LoadI32(c.KeyBuffer, static_cast<std::size_t>(field->MemoryOffset));
            out.push_back(index->Name + " " + std::to_string(c.Operator) + "/" + std::to_string(c.KeyFieldCount) +
                          " " + field->Name + "=" + std::to_string(value));
        }
        return out;
    }

    std::uint8_t* KeyA(TTableCursor& cursor, std::int32_t a) {
        std::uint8_t* key = cursor.AllocKeyBuffer();
        keys_.emplace_back(key);
        cursor.InitRecordBuffer(key);
        QUVSetNullBit(false, 0, key);
        rtl::StoreI32(key, static_cast<std::size_t>(cursor.FieldDefs.GetItem(0).MemoryOffset), a);
        return key;
    }

    void ChooseFor(TTableCursor& cursor, bool forward, std::int32_t& p, std::int32_t& q,
                   std::unique_ptr<TQUVScanSearchConditionArray>& conditions) {
        bool contradiction = false;
        conditions = Merged(cursor, contradiction);
        ASSERT_FALSE(contradiction);
        // Costs of a scan from the first record.
        cursor.RecordId = TQUVRecordId{0, 0};
        cursor.Table->ChooseScanConditions(Session.SessionId, *conditions, cursor.IndexId, cursor.RecordId, forward,
                                           false, p, q);
    }

    // Another cursor inserts `inserted` and deletes the record of A =
    // `deletedA`; then the records the cursor's Next steps still reach.
    std::vector<std::int32_t> ReadOnAfterChanges(TTableCursor& cursor, TTableCursor& other, const TValues& inserted,
                                                 std::int32_t deletedA) {
        Insert(other, inserted);
        EXPECT_TRUE(other.LocateText("A = " + std::to_string(deletedA)));
        other.DeleteRecord();
        std::vector<std::int32_t> rest;
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) rest.push_back(cursor.Int(0).value_or(-1));
        return rest;
    }

private:
    std::vector<TQUVMemoryHolder> keys_;
};

TEST_F(TableScan, ContradictingConditionsFindNothingWithoutReadingARecord) {
    TTableCursor& cursor = Numbers(10);
    cursor.SetFilter("A > 5", false, false);
    const auto bound = Bound(cursor, "A < 3");
    const std::int64_t reads = Table(cursor).Records().Reads;
    EXPECT_TRUE(Read(cursor).empty());
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(Table(cursor).Records().Reads, reads);
}

TEST_F(TableScan, ARangeAndAFilterOnItsIndexMergeIntoOneRange) {
    TTableCursor& cursor = Numbers(30);
    cursor.SetIndexName("ByA");
    cursor.SetRange(KeyA(cursor, 10), KeyA(cursor, 20), 1, 1, false, false);
    cursor.SetFilter("A >= 15", false, false);
    bool contradiction = true;
    const auto conditions = Merged(cursor, contradiction);
    EXPECT_FALSE(contradiction);
    EXPECT_EQ(Describe(cursor, *conditions), (std::vector<std::string>{"5:15", "4:20", "filter"}));
    EXPECT_EQ(Read(cursor), (std::vector<std::int32_t>{15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(Read(cursor, 0, true), (std::vector<std::int32_t>{20, 19, 18, 17, 16, 15}));
    cursor.SetRange(KeyA(cursor, 10), KeyA(cursor, 20), 1, 1, true, true);
    cursor.SetFilter("A >= 5", false, false);
    EXPECT_EQ(Read(cursor), (std::vector<std::int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST_F(TableScan, TwoIdenticalFilterConditionsLeaveOne) {
    TTableCursor& cursor = Numbers(10);
    cursor.SetFilter("A >= 7", false, false);
    const auto bound = Bound(cursor, "A >= 7");
    bool contradiction = true;
    const auto conditions = Merged(cursor, contradiction);
    EXPECT_EQ(Describe(cursor, *conditions), (std::vector<std::string>{"5:7", "filter", "filter"}));
    EXPECT_EQ(Read(cursor), (std::vector<std::int32_t>{7, 8, 9, 10}));
}

// Conditions on indexes of their own merge with nothing: each comes out of
// the merge as it went in, index conditions first, each owning its key (one
// it only borrowed is copied); conditions sharing an index still merge.
TEST_F(TableScan, ConditionsThatMergeWithNothingComeOutWholeIndexConditionsFirst) {
    const struct {
        const char* Filter;  // the cursor's own filter
        const char* Bound;   // a bound filter expression
        std::vector<std::string> Merged;
        std::vector<std::int32_t> Rows;
    } cases[] = {
        {"A = 5", "B = 2", {"ByA 1/1 A=5", "ByB 1/1 B=2", "filter", "filter"}, {5}},
        {"B = 1", "A >= 7", {"ByB 1/1 B=1", "ByA 5/1 A=7", "filter", "filter"}, {7, 10}},
        {"C = 1", "A <= 9", {"ByA 4/1 A=9", "filter", "filter"}, {3}},
        {"A >= 4", "A >= 6", {"ByA 5/1 A=6", "filter", "filter"}, {6, 7, 8, 9, 10}},
    };
    TTableCursor& cursor = Numbers(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        cursor.SetFilter(c.Filter, false, false);
        const std::unique_ptr<TQUVExpression> bound = Bound(cursor, c.Bound);
        bool contradiction = true;
        const auto conditions = Merged(cursor, contradiction);
        EXPECT_FALSE(contradiction);
        EXPECT_EQ(Describe(cursor, *conditions, true), c.Merged);
        EXPECT_EQ(Read(cursor), c.Rows);
        cursor.SetFilterExpression(nullptr, nullptr, nullptr);
    }

    // A borrowed key is copied, the lender's buffer left to its owner.
    const auto filter = TTestServices::MakeFilter(cursor, "C = 1");
    auto conditions = std::make_unique<TQUVScanSearchConditionArray>();
    std::uint8_t* lent = KeyA(cursor, 3);
    auto borrowed = std::make_unique<TQUVScanSearchCondition>(true);
    borrowed->Operator = QUVConditionEqual;
    borrowed->KeyBuffer = lent;
    borrowed->KeySize = cursor.KeyBufferSize;
    borrowed->KeyFieldCount = 1;
    borrowed->IndexID = cursor.IndexDefs.FindByName("ByA")->ObjectId;
    conditions->Items.push_back(std::move(borrowed));
    conditions->AddNode(filter.get());
    bool contradiction = true;
    cursor.Table->MergeScanConditions(conditions, contradiction);
    EXPECT_FALSE(contradiction);
    EXPECT_EQ(Describe(cursor, *conditions, true), (std::vector<std::string>{"ByA 1/1 A=3", "filter"}));
    EXPECT_NE((*conditions)[0].KeyBuffer, lent);
}

TEST_F(TableScan, TheChoiceOfIndexFollowsTheEstimatedCost) {
    std::unique_ptr<TQUVScanSearchConditionArray> conditions;
    std::int32_t p = 0, q = 0;
    // A condition nearly every record meets, and a filter that reads each
    // record anyway: the table is read without the index.
    TTableCursor& few = Numbers(5, "Few");
    few.SetFilter("A >= 1", false, false);
    const auto unindexed = Bound(few, "C <> 99");
    ChooseFor(few, true, p, q, conditions);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(q, -1);
    EXPECT_EQ(Read(few), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // Without that filter the index is cheaper.
    few.SetFilterExpression(nullptr, nullptr, nullptr);
    ChooseFor(few, true, p, q, conditions);
    EXPECT_EQ(p, 0);

    TTableCursor& many = Numbers(300, "Many");
    // An equality on a unique single-column index is taken at once.
    many.SetFilter("A = 250", false, false);
    ChooseFor(many, true, p, q, conditions);
    ASSERT_GE(p, 0);
    EXPECT_EQ(Describe(many, *conditions)[static_cast<std::size_t>(p)], "1:250");
    EXPECT_EQ(q, -1);
    // Two bounds on one index form a range: lower bound first forward, upper first backward.
    many.SetFilter("A >= 100", false, false);
    const auto bound = Bound(many, "A <= 104");
    ChooseFor(many, true, p, q, conditions);
    ASSERT_GE(p, 0);
    ASSERT_GE(q, 0);
    EXPECT_EQ(Describe(many, *conditions)[static_cast<std::size_t>(p)], "5:100");
    EXPECT_EQ(Describe(many, *conditions)[static_cast<std::size_t>(q)], "4:104");
    ChooseFor(many, false, p, q, conditions);
    EXPECT_EQ(Describe(many, *conditions)[static_cast<std::size_t>(p)], "4:104");
    EXPECT_EQ(Describe(many, *conditions)[static_cast<std::size_t>(q)], "5:100");
    EXPECT_EQ(Read(many), (std::vector<std::int32_t>{100, 101, 102, 103, 104}));
}

TEST_F(TableScan, EveryOrderAndFilterFindsWhatATestOfEachRecordFinds) {
    TTableCursor& cursor = Numbers(40);
    struct TCase {
        const char* index;
        const char* filter;
        const char* bound;
        bool evenCallback;
    };
    const TCase cases[] = {
        {"", "A > 30", "", false},     {"ByA", "A > 30", "", false},  {"ByB", "A > 30", "", false},
        {"", "B = 2", "", false},      {"ByA", "B = 2", "", false},   {"ByB", "B = 2", "", false},
        {"", "A <= 4", "C = 1", false}, {"ByB", "C = 1", "", false},  {"ByA", "B = 1", "A < 20", false},
        {"", "B = 0", "", true},       {"ByB", "A > 30", "", true},   {"ByA", "C <> 3", "", false},
    };
    auto passes = [](const TCase& c, std::int32_t a) {
        const std::int32_t b = a % 3, cc = (7 * a) % 10;
        auto test = [&](const std::string& f) {
            if (f.empty()) return true;
            const char field = f[0];
            const std::string op = f.substr(2, f.find(' ', 2) - 2);
            const std::int32_t v = std::stoi(f.substr(f.rfind(' ') + 1));
            const std::int32_t x = field == 'A' ? a : field == 'B' ? b : cc;
            return op == ">" ? x > v : op == "<" ? x < v : op == "<=" ? x <= v : op == "=" ? x == v : x != v;
        };
        return test(c.filter) && test(c.bound) && (!c.evenCallback || a % 2 == 0);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " | " + c.filter + " | " + c.bound + (c.evenCallback ? " | even" : ""));
        std::vector<std::int32_t> expected;
        for (std::int32_t slot : ExpectedOrder(cursor, std::string(c.index) == "ByB" ? std::vector<std::int32_t>{1}
                                                                                : std::vector<std::int32_t>{0}))
            if (passes(c, slot + 1)) expected.push_back(slot + 1);
        cursor.SetIndexName(c.index);
        cursor.SetFilter(c.filter, false, false);
        std::unique_ptr<TQUVExpression> bound;
        if (*c.bound) bound = Bound(cursor, c.bound);
        if (c.evenCallback)
            cursor.FilterCallback = [](TQUVCursor& self) {
                return static_cast<TTableCursor&>(self).Int(0).value_or(1) % 2 == 0;
            };
        EXPECT_EQ(Read(cursor), expected);
        EXPECT_EQ(Read(cursor, 0, true), std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int64_t>(expected.size()));
        // The first record of the set from a position in its middle.
        if (expected.size() > 2) {
            cursor.SetRecNo(2);
            ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
            EXPECT_EQ(cursor.Int(0), expected[2]);
            ASSERT_EQ(cursor.GetRecord(QUVNavigatePrior), QUVRecordFound);
            EXPECT_EQ(cursor.Int(0), expected[1]);
        }
        cursor.SetFilterExpression(nullptr, nullptr, nullptr);
        cursor.FilterCallback = nullptr;
    }
}

// Ranges long enough to cross many leaves of the index that drives them, in
// physical and in index order, with and without an owner's filter that reads each record
// (the ranges at either end).
TEST_F(TableScan, ARangeAcrossManyLeavesFindsEachOfItsRecordsOnceEitherWay) {
    constexpr std::int32_t n = 1200;
    TTableCursor& cursor = Numbers(n);
    Insert(cursor, {std::nullopt, 1, 3});  // a Null key: in no range
    struct TCase {
        const char* lower;
        const char* upper;
        std::int32_t low, high;
    };
    const TCase cases[] = {
        {"A >= 1", "A <= 1200", 1, n},        {"A >= 1", "A <= 7", 1, 7},        {"A >= 1194", "A <= 1200", 1194, n},
        {"A >= 200", "A <= 1000", 200, 1000}, {"A >= 1201", "A <= 3000", 1201, 3000},
    };
    for (const char* index : {"", "ByA"})
        for (const bool callback : {false, true})
            for (const TCase& c : cases) {
                // A filter the scan cannot see into is asked record by record: short ranges suffice.
                if (callback && c.high - c.low > 10) continue;
                SCOPED_TRACE(std::string(index) + " | " + c.lower + " | " + c.upper + (callback ? " | C = 3" : ""));
                std::vector<std::int32_t> expected;
                for (std::int32_t slot : ExpectedOrder(cursor, std::string(index) == "ByB" ? std::vector<std::int32_t>{1}
                                                                                         : std::vector<std::int32_t>{0}))
                    if (slot < n && slot + 1 >= c.low && slot + 1 <= c.high && (!callback || (7 * (slot + 1)) % 10 == 3))
                        expected.push_back(slot + 1);
                cursor.SetIndexName(index);
                cursor.SetFilter(c.lower, false, false);
                const auto bound = Bound(cursor, c.upper);
                if (callback)
                    cursor.FilterCallback = [](TQUVCursor& self) {
                        return static_cast<TTableCursor&>(self).Int(2).value_or(0) == 3;
                    };
                EXPECT_EQ(Read(cursor), expected);
                EXPECT_EQ(Read(cursor, 0, true), std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
                cursor.SetFilterExpression(nullptr, nullptr, nullptr);
                cursor.FilterCallback = nullptr;
            }
}

// A range over an index whose key order is not the records' order, read in
// physical order: the range's entries fill many leaves, each key three
// times, with Null keys and deleted records among them, and each range gives
// its records in record order, once each, either way.
TEST_F(TableScan, ARangeOverScatteredKeysGivesItsRecordsInRecordOrder) {
    constexpr std::int32_t n = 1500;
    // K = (37 slot mod n) / 3: each of 0..499 three times; every 50th record
    // has a Null K, every 7th of those from slot 5 on is deleted.
    auto keyOf = [](std::int32_t slot) -> std::optional<std::int32_t> {
        if (slot % 50 == 49) return std::nullopt;
        return (37 * slot) % n / 3;
    };
    auto deleted = [](std::int32_t slot) { return slot % 7 == 5; };
    struct TCase {
        const char* filter;
        const char* bound;
        std::int32_t low, high;  // K in [low, high]
    };
    const TCase cases[] = {
        {"K >= 100", "K <= 300", 100, 300}, {"K >= 250", "K <= 250", 250, 250}, {"K = 250", "", 250, 250},
        {"K > 300", "K < 301", 1, 0},       {"K >= 0", "K <= 60", 0, 60},       {"K >= 430", "", 430, 499},
        {"K > 498", "", 499, 499},          {"K > 17", "K < 411", 18, 410},
    };
    for (const bool descending : {false, true}) {
        const std::string name = descending ? "TDesc" : "TAsc";
        TTableCursor& cursor = Create({"A", "K"}, {{"ByK", {"K"}, false, false, descending}}, {}, name);
        for (std::int32_t slot = 0; slot < n; ++slot) Insert(cursor, {slot, keyOf(slot)});
        for (std::int32_t slot = 0; slot < n; ++slot)
            if (deleted(slot)) {
                ASSERT_TRUE(cursor.LocateText("A = " + std::to_string(slot)));
                cursor.DeleteRecord();
            }
        for (const TCase& c : cases) {
            SCOPED_TRACE(name + " | " + c.filter + " | " + c.bound);
            std::vector<std::int32_t> expected;
            for (std::int32_t slot = 0; slot < n; ++slot)
                if (!deleted(slot) && keyOf(slot) && *keyOf(slot) >= c.low && *keyOf(slot) <= c.high)
                    expected.push_back(slot);
            cursor.SetFilter(c.filter, false, false);
            std::unique_ptr<TQUVExpression> bound;
            if (*c.bound) bound = Bound(cursor, c.bound);
            EXPECT_EQ(Read(cursor), expected);
            EXPECT_EQ(Read(cursor, 0, true), std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
            cursor.SetFilterExpression(nullptr, nullptr, nullptr);
        }
        cursor.ClearFilter();
    }
}

TEST_F(TableScan, NextAfterAChangeOfSettingsReadsTheNewSet) {
    // Each case: settings, First, a change, then Next and Prior read the new
    // set from the record First found.
    std::unique_ptr<TQUVExpression> bound;
    struct TCase {
        const char* name;
        std::function<void(TTableCursor&)> set;
        std::function<void(TTableCursor&)> change;
        std::int32_t first;
        std::optional<std::int32_t> next;
        std::optional<std::int32_t> prior;
    };
    const TCase cases[] = {
        {"filter replaced", [](TTableCursor& c) { c.SetFilter("A >= 10", false, false); },
         [](TTableCursor& c) { c.SetFilter("A >= 20", false, false); }, 10, 20, std::nullopt},
        {"filter cleared", [](TTableCursor& c) { c.SetFilter("A = 10", false, false); },
         [](TTableCursor& c) { c.ClearFilter(); }, 10, 11, 9},
        {"bound filter set", [](TTableCursor& c) { c.SetFilter("A >= 10", false, false); },
         [&](TTableCursor& c) { bound = Bound(c, "A > 25"); }, 10, 26, std::nullopt},
        {"bound filter replaced", [&](TTableCursor& c) { bound = Bound(c, "A >= 10"); },
         [&](TTableCursor& c) {
             auto other = Bound(c, "A > 27");
             bound = std::move(other);
         },
         10, 28, std::nullopt},
        {"bound filter removed", [&](TTableCursor& c) { bound = Bound(c, "A = 10"); },
         [](TTableCursor& c) { c.SetFilterExpression(nullptr, nullptr, nullptr); }, 10, 11, 9},
        {"range set",
         [](TTableCursor& c) {
             c.SetIndexName("ByA");
             c.SetFilter("A >= 10", false, false);
         },
         [&](TTableCursor& c) { c.SetRange(KeyA(c, 15), KeyA(c, 20), 1, 1, false, false); }, 10, 15,
         std::nullopt},
        {"range cancelled",
         [&](TTableCursor& c) {
             c.SetIndexName("ByA");
             c.SetRange(KeyA(c, 10), KeyA(c, 10), 1, 1, false, false);
         },
         [](TTableCursor& c) { c.CancelRange(); }, 10, 11, 9},
        {"range moved in its own buffers",
         [&](TTableCursor& c) {
             c.SetIndexName("ByA");
             c.SetRange(KeyA(c, 10), KeyA(c, 12), 1, 1, false, false);
         },
         [&](TTableCursor& c) {
             std::uint8_t* end = const_cast<std::uint8_t*>(c.RangeEndKey);
             rtl::StoreI32(end, static_cast<std::size_t>(c.FieldDefs.GetItem(0).MemoryOffset), 10);
             c.SetRange(c.RangeStartKey, end, 1, 1, false, false);
         },
         10, std::nullopt, std::nullopt},
        {"index changed under a range",
         [&](TTableCursor& c) {
             c.SetIndexName("ByA");
             c.SetRange(KeyA(c, 10), KeyA(c, 20), 1, 1, false, false);
         },
         // The keys hold no B: on ByB the range holds the records without one.
         [](TTableCursor& c) { c.SetIndexName("ByB"); }, 10, std::nullopt, std::nullopt},
        {"filter callback set", [](TTableCursor& c) { c.SetFilter("A >= 10", false, false); },
         [](TTableCursor& c) {
             c.FilterCallback = [](TQUVCursor& self) {
                 return static_cast<TTableCursor&>(self).Int(0).value_or(1) % 4 == 0;
             };
             c.InvalidateFilterBitmap();
         },
         10, 12, std::nullopt},
        {"the filter's index deleted",
         [&](TTableCursor& c) {
             c.SetFilter("B = 1", false, false);
             bound = Bound(c, "A >= 10");
         },
         [](TTableCursor& c) { c.DeleteIndex("ByB"); }, 10, 13, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTableCursor& cursor = Numbers(30, "N");
        c.set(cursor);
        cursor.SetToBegin();
        ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
        ASSERT_EQ(cursor.Int(0), c.first);
        c.change(cursor);
        const TQUVRecordId first = cursor.RecordId;
        const std::uint8_t next = cursor.GetRecord(QUVNavigateNext);
        EXPECT_EQ(next == QUVRecordFound ? cursor.Int(0) : std::nullopt, c.next);
        cursor.RecordId = first;
        cursor.Bof = false;
        cursor.Eof = false;
        const std::uint8_t prior = cursor.GetRecord(QUVNavigatePrior);
        EXPECT_EQ(prior == QUVRecordFound ? cursor.Int(0) : std::nullopt, c.prior);
        cursor.SetFilterExpression(nullptr, nullptr, nullptr);
        cursor.FilterCallback = nullptr;
        bound.reset();
        cursor.DeleteTable();
        CloseCursor(cursor);
    }
}

TEST_F(TableScan, NextSeesWhatAnotherCursorInsertedAndDeletedAfterFirst) {
    for (const char* index : {"", "ByB", "ByA"}) {
        SCOPED_TRACE(index);
        const std::string name = std::string("T") + index;
        TTableCursor& cursor = Numbers(30, name);
        TTableCursor& other = Open(name);
        cursor.SetIndexName(index);
        cursor.SetFilter("B = 1", false, false);
        cursor.SetToBegin();
        ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
        ASSERT_EQ(cursor.Int(0), 1);
        // A new record of the set comes at the end, the next one goes.
        EXPECT_EQ(ReadOnAfterChanges(cursor, other, {31, 1, 0}, 4),
                  (std::vector<std::int32_t>{7, 10, 13, 16, 19, 22, 25, 28, 31}));
    }
}

// A range read in physical order answers its steps from the set's built
// bitmap; a change another cursor makes in the meantime is met all the same.
TEST_F(TableScan, ARangeReadInPhysicalOrderSeesAnotherCursorsChangesAfterFirst) {
    TTableCursor& cursor = Numbers(1200);
    TTableCursor& other = Open();
    cursor.SetFilter("A > 1190", false, false);
    const auto bound = Bound(cursor, "A < 1300");
    // Counting builds the set's bitmap.
    ASSERT_EQ(cursor.GetRecordCount(), 10);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
    ASSERT_EQ(cursor.Int(0), 1191);
    ASSERT_EQ(cursor.GetRecord(QUVNavigateNext), QUVRecordFound);
    ASSERT_EQ(cursor.Int(0), 1192);
    std::vector<std::int32_t> expected{1193};
    for (std::int32_t a = 1195; a <= 1201; ++a) expected.push_back(a);
    EXPECT_EQ(ReadOnAfterChanges(cursor, other, {1201, 0, 7}, 1194), expected);
}

// A step answered from the set's built bitmap takes the record that the
// step before looked ahead at only while nothing changed: an insert, delete
// or edit between two steps, through another cursor of this session or of
// another session, a new filter and a bitmap built again with other bits are
// met, either way.
TEST_F(TableScan, AStepFromTheBuiltBitmapMeetsEveryChangeSinceTheStepBefore) {
    TTestSession second;
    Database.AddSession(second);
    const auto edit = [](TTableCursor& c, std::int32_t a, std::int32_t b) {
        ASSERT_TRUE(c.LocateText("A = " + std::to_string(a)));
        c.BeginEdit();
        c.SetInt(1, b);
        c.PostRecord(false);
    };
    const auto remove = [](TTableCursor& c, std::int32_t a) {
        ASSERT_TRUE(c.LocateText("A = " + std::to_string(a)));
        c.DeleteRecord();
    };
    using TChange = std::function<void(TTableCursor& cursor, TTableCursor& other)>;
    struct TCase {
        const char* name;
        bool backward;
        std::int32_t steps;  // read before the change
        TChange change;
        std::vector<std::int32_t> rest;
    };
    // The set is A > 10 with B = 0: 12, 15, ..., 30.
    const TCase cases[] = {
        {"the next record deleted", false, 2, [&](TTableCursor&, TTableCursor& o) { remove(o, 18); },
         {21, 24, 27, 30}},
        {"the next record edited out of the set", false, 2, [&](TTableCursor&, TTableCursor& o) { edit(o, 18, 1); },
         {21, 24, 27, 30}},
        {"a record before it edited into the set", false, 2,
         [&](TTableCursor&, TTableCursor& o) { edit(o, 16, 0); }, {16, 18, 21, 24, 27, 30}},
        {"a record of the set inserted after the last", false, 7,
         [&](TTableCursor&, TTableCursor& o) { Insert(o, {100, 0, 0}); }, {100}},
        {"the next record deleted, backward", true, 2, [&](TTableCursor&, TTableCursor& o) { remove(o, 24); },
         {21, 18, 15, 12}},
        {"a record before it edited into the set, backward", true, 2,
         [&](TTableCursor&, TTableCursor& o) { edit(o, 26, 0); }, {26, 24, 21, 18, 15, 12}},
        {"the filter changed", false, 2,
         [](TTableCursor& c, TTableCursor&) { c.SetFilter("A > 18", false, false); }, {21, 24, 27, 30}},
        {"the bitmap built again with other bits", false, 2,
         [](TTableCursor& c, TTableCursor&) {
             c.FilterCallback = [](TQUVCursor& self) { return static_cast<TTableCursor&>(self).Int(0) != 18; };
             c.InvalidateFilterBitmap();
             ASSERT_EQ(c.GetRecordCount(), 6);
         },
         {21, 24, 27, 30}},
    };
    std::int32_t table = 0;
    for (const TCase& c : cases)
        for (const bool otherSession : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (otherSession ? " | another session" : " | this session"));
            const std::string name = "T" + std::to_string(table++);
            TTableCursor& cursor = Numbers(30, name);
            TTableCursor& sameSession = Open(name);
            TTableCursor elsewhere(Database, second, name);
            elsewhere.OpenTable(nullptr, nullptr, nullptr);
            cursor.SetFilter("A > 10", false, false);
            const auto bound = Bound(cursor, "B = 0");
            // Counting builds the set's bitmap.
            ASSERT_EQ(cursor.GetRecordCount(), 7);
            const std::uint8_t mode = c.backward ? QUVNavigatePrior : QUVNavigateNext;
            if (c.backward)
                cursor.SetToEnd();
            else
                cursor.SetToBegin();
            for (std::int32_t k = 0; k < c.steps; ++k) ASSERT_EQ(cursor.GetRecord(mode), QUVRecordFound);
            c.change(cursor, otherSession ? elsewhere : sameSession);
            std::vector<std::int32_t> rest;
            while (cursor.GetRecord(mode) == QUVRecordFound) rest.push_back(cursor.Int(0).value_or(-1));
            EXPECT_EQ(rest, c.rest);
            cursor.SetFilterExpression(nullptr, nullptr, nullptr);
            cursor.FilterCallback = nullptr;
            elsewhere.CloseTable();
        }
}

// Read in ByB order with a filter on its own column, on the other indexed
// column and on an unindexed one: every record of the set once, each read a
// few times at most (not a walk of the set per step), and changes another
// cursor makes midway are met.
TEST_F(TableScan, AFilteredReadInTheActiveIndexOrderReadsEachRecordAFewTimesEitherWay) {
    constexpr std::int32_t n = 150;
    struct TCase {
        const char* filter;
        std::int32_t field, op, value;  // op: 0 =, 1 >
    };
    const TCase cases[] = {{"B = 1", 1, 0, 1}, {"A > 5", 0, 1, 5}, {"C = 3", 2, 0, 3}};
    std::int32_t table = 0;
    for (const TCase& c : cases)
        for (const bool backward : {false, true}) {
            SCOPED_TRACE(std::string(c.filter) + (backward ? " | backward" : " | forward"));
            const std::string name = "T" + std::to_string(table++);
            TTableCursor& cursor = Numbers(n, name);
            TTableCursor& other = Open(name);
            cursor.SetIndexName("ByB");
            cursor.SetFilter(c.filter, false, false);
            // A of the records that pass, in ByB order in the reading direction.
            auto expected = [&] {
                const TSlotRecordManager& records = Table(cursor).Records();
                auto field = [&](std::int32_t slot, std::int32_t f) {
                    return rtl::LoadI32(records.Slots[static_cast<std::size_t>(slot)]->data(),
                                        static_cast<std::size_t>(cursor.FieldDefs.GetItem(f).MemoryOffset));
                };
                std::vector<std::int32_t> values;
                for (std::int32_t slot : ExpectedOrder(cursor, {1})) {
                    const std::int32_t x = field(slot, c.field);
                    if (c.op == 0 ? x == c.value : x > c.value) values.push_back(field(slot, 0));
                }
                if (backward) std::reverse(values.begin(), values.end());
                return values;
            };
            const std::vector<std::int32_t> before = expected();
            ASSERT_GT(before.size(), 10u);
            const std::int64_t reads = Table(cursor).Records().Reads;
            EXPECT_EQ(Read(cursor, 0, backward), before);
            EXPECT_LE(Table(cursor).Records().Reads - reads, 4 * n);

            // Five records read, then a record of the set is added at the far
            // end of ByB in the reading direction (behind the position on B
            // = 1 backward, where new records of the one key come last) and
            // one not read yet goes.
            std::vector<std::int32_t> read;
            if (backward)
                cursor.SetToEnd();
            else
                cursor.SetToBegin();
            const std::uint8_t mode = backward ? QUVNavigatePrior : QUVNavigateNext;
            for (std::int32_t k = 0; k < 5 && cursor.GetRecord(mode) == QUVRecordFound; ++k)
                read.push_back(cursor.Int(0).value_or(-1));
            Insert(other, {n + 1, c.field == 1 ? 1 : backward ? 0 : 2, 3});
            ASSERT_TRUE(other.LocateText("A = " + std::to_string(before[8])));
            other.DeleteRecord();
            while (cursor.GetRecord(mode) == QUVRecordFound) read.push_back(cursor.Int(0).value_or(-1));
            std::vector<std::int32_t> after = expected();
            const auto position = std::find(after.begin(), after.end(), before[4]);
            ASSERT_NE(position, after.end());
            std::vector<std::int32_t> want(before.begin(), before.begin() + 5);
            want.insert(want.end(), position + 1, after.end());
            EXPECT_EQ(read, want);
            EXPECT_EQ(std::count(read.begin(), read.end(), n + 1), c.field == 1 && backward ? 0 : 1);
        }
}

TEST_F(TableScan, LocateFindsTheFirstRecordInTheCursorsOrder) {
    TTableCursor& cursor = Numbers(20);
    cursor.SetIndexName("ByB");
    ASSERT_TRUE(cursor.LocateText("A > 12"));
    EXPECT_EQ(cursor.Int(0), 15);  // B = 0 first: 15, 18, then 13, 16, 19 ...
    cursor.SetIndexName("");
    ASSERT_TRUE(cursor.LocateText("A > 12"));
    EXPECT_EQ(cursor.Int(0), 13);
}

TEST_F(TableScan, TheBitmapOfAnUnrestrictedTableIsSetAtOnce) {
    TTableCursor& cursor = Numbers(12);
    TSlotRecordManager& records = Table(cursor).Records();
    const std::int64_t reads = records.Reads;
    cursor.Table->RebuildFilterBitmap(cursor);
    auto& bitmap = static_cast<TQUVRecordBitmap&>(*cursor.FilterBitmap);
    EXPECT_TRUE(bitmap.Built);
    EXPECT_EQ(bitmap.GetCount(), 12);
    EXPECT_EQ(records.Reads, reads);
    // With a gap in the ordinals every record is read instead.
    ASSERT_TRUE(cursor.LocateText("A = 4"));
    cursor.DeleteRecord();
    const std::int64_t readsBefore = records.Reads;
    cursor.Table->RebuildFilterBitmap(cursor);
    EXPECT_EQ(bitmap.GetCount(), 11);
    EXPECT_FALSE(bitmap.Bits.GetBit(3));
    EXPECT_GT(records.Reads, readsBefore);
}

} // namespace
