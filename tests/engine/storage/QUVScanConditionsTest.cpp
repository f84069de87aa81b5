/*
 * Checks how scan conditions are copied, held in an array, drawn from filters and matched to
 * indexes. The first tests build conditions by hand and look at key ownership, error codes and the
 * order of the array. The fixture tests run the longer path: filter text is parsed and bound to a
 * cursor, added to the array as a node, and turned by AssignIndexes into conditions with keys.
 * Filter nodes are then detached for a scan and attached again, so the filters and the array share
 * state throughout. A last test covers the starting values of the position cache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVScanConditions.h"
#include "QUVTestDoubles.h"
#include "TestBytes.h"

namespace {

// A condition drawn from a filter, on an index.
std::unique_ptr<TQUVScanSearchCondition> FromFilter(std::int32_t indexId, bool fromFilter = true) {
    // No key is set here, so these conditions only suit checks on index numbers, order and
    // identity.
    auto c = std::make_unique<TQUVScanSearchCondition>();
    c->IndexID = indexId;
    c->Operator = QUVConditionEqual;
    c->FromFilter = fromFilter;
    return c;
}

TEST(ScanSearchCondition, AssignCopiesABorrowedKeyIntoOneOfItsOwn) {
    std::vector<std::uint8_t> borrowed = RandomBytes(12);
    TQUVScanSearchCondition source(true);
    source.KeyBuffer = borrowed.data();
    source.KeySize = 12;
    source.KeyFieldCount = 2;
    source.IndexID = 4;
    source.Operator = QUVConditionGreater;
    source.FromFilter = true;
    source.PartialKey = true;
    source.Expressions = {nullptr, nullptr};
    TQUVScanSearchCondition copy(true);
    copy.Assign(source);
    EXPECT_FALSE(copy.KeyNotOwned);
    ASSERT_NE(copy.KeyBuffer, nullptr);
    // A different address with equal bytes is what tells a real copy from a shared pointer.
    EXPECT_NE(copy.KeyBuffer, borrowed.data());
    EXPECT_EQ(std::memcmp(copy.KeyBuffer, borrowed.data(), 12), 0);
    EXPECT_EQ(copy.KeyFieldCount, 2);
    EXPECT_EQ(copy.IndexID, 4);
    EXPECT_EQ(copy.Operator, QUVConditionGreater);
    EXPECT_TRUE(copy.FromFilter);
    EXPECT_TRUE(copy.PartialKey);
    EXPECT_EQ(copy.Expressions.size(), 2u);
    // A source without a key leaves the copy without one.
    TQUVScanSearchCondition keyless;
    // The copy already holds a 12-byte key at this point, so Assign has to drop it as well as skip
    // the copying.
    copy.Assign(keyless);
    EXPECT_EQ(copy.KeyBuffer, nullptr);
}

TEST(ScanSearchConditionArray, AddDeleteAndTheirErrors) {
    TQUVScanSearchConditionArray array;
    // The temporary condition dies at the end of the statement, so the array must keep a copy of
    // its own.
    array.Add(*FromFilter(1));
    array.Add(*FromFilter(2));
    TQUVScanSearchCondition invalid;
    auto e = CatchEngineError([&] { array.Add(invalid); });
    EXPECT_EQ(e.NativeError, 10388);
    EXPECT_NE(e.Message.find("indexID = -1, count = 2"), std::string::npos) << e.Message;
    // A null node still takes a slot, which is why the next error reports three items.
    array.AddNode(nullptr);
    e = CatchEngineError([&] { array.Delete(5); });
    EXPECT_EQ(e.NativeError, 10413);
    EXPECT_NE(e.Message.find("ItemNo = 5, ItemCount = 3"), std::string::npos) << e.Message;
    // Emptying the slot leaves the count at 3, so index 1 passes the range check and fails with a
    // different code from index 5.
    array.Items[1].reset();
    EXPECT_EQ(EngineErrorCode([&] { array.Delete(1); }), 10414);
    array.Delete(0);
    EXPECT_EQ(array.Count(), 2);
}

TEST(ScanSearchConditionArray, SetAsideUnchosenKeepsTheChosenAndTheLastAndPutsBackInPlace) {
    TQUVScanSearchConditionArray array;
    array.Add(*FromFilter(1));         // A, from a filter
    array.Add(*FromFilter(2));         // B, from a filter
    array.Add(*FromFilter(3, false));  // C, a range
    auto& d = array.Add(*FromFilter(4));  // D, kept as the last
    std::vector<const TQUVScanSearchCondition*> before;
    // Addresses are recorded rather than values, so the later comparison proves that the very same
    // objects return in their old order.
    for (std::int32_t i = 0; i < array.Count(); ++i) before.push_back(&array[i]);
    auto same = [&] {
        std::vector<const TQUVScanSearchCondition*> now;
        for (std::int32_t i = 0; i < array.Count(); ++i) now.push_back(&array[i]);
        return now == before;
    };
    // Positions 1 and 2 are B and C. Only A is set aside, so the survivors move down by one and
    // the chosen positions, updated in place, become 0 and 1.
    std::int32_t chosen1 = 1, chosen2 = 2;
    array.SetAsideUnchosen(chosen1, chosen2);
    ASSERT_EQ(array.Count(), 3);
    EXPECT_EQ(array[0].IndexID, 2);
    EXPECT_EQ(array[1].IndexID, 3);
    EXPECT_EQ(&array[2], &d);
    EXPECT_EQ(chosen1, 0);
    EXPECT_EQ(chosen2, 1);
    array.PutBackUnchosen();
    EXPECT_TRUE(same());

    std::int32_t none1 = -1, none2 = -1;
    array.SetAsideUnchosen(none1, none2);
    EXPECT_EQ(array.Count(), 2);  // A and B went; the range and the last stay
    EXPECT_EQ(array[0].IndexID, 3);
    EXPECT_EQ(none1, -1);
    array.PutBackUnchosen();
    EXPECT_TRUE(same());

    // The last chosen, the first set aside; again, with nothing set aside.
    std::int32_t last = 3, unset = -1;
    // A and B go, C stays as a range, and D moves from position 3 to 1.
    array.SetAsideUnchosen(last, unset);
    EXPECT_EQ(array.Count(), 2);
    EXPECT_EQ(last, 1);
    array.PutBackUnchosen();
    array.PutBackUnchosen();
    EXPECT_TRUE(same());
}

// Sets up a table with two integer columns and a string column. Index 11 is on Id, 12 on Id then
// Code, 13 on Code, and Name has no index. The filters are declared after the cursor, so they are
// destroyed before the cursor they are bound to.
class ScanConditionsWithFilters : public ::testing::Test {
protected:
    ScanConditionsWithFilters() {
        TQUVFieldDefs fields;
        DefineFields(fields, {{"Id", adtInteger, 0}, {"Code", adtInteger, 0}, {"Name", adtString, 9}});
        Index(indexes, 11, {"Id"});
        Index(indexes, 12, {"Id", "Code"});
        Index(indexes, 13, {"Code"});
        services.AddTable("T").Define(fields, indexes, TQUVConstraintDefs());
        cursor = OpenTestCursor(session, "T");
    }
    static void Index(TQUVIndexDefs& defs, std::int32_t id, const std::vector<std::string>& columns) {
        TQUVIndexDef& def = defs.AddIndexDef();
        def.Name = "I";
        def.Name += std::to_string(id);
        def.ObjectId = id;
        def.SetColumnsFromLists(columns, std::vector<std::string>(columns.size()), std::vector<std::string>(columns.size()));
    }
    // Parses the text, then binds it to the cursor. The returned reference survives later calls
    // because the vector holds pointers, and growing it doesn't move the expressions.
    TTestExpression& Filter(const std::string& text) {
        filters.push_back(std::make_unique<TTestExpression>());
        EXPECT_TRUE(filters.back()->ParseText(text));
        filters.back()->BindToCursor(cursor.get(), nullptr, nullptr);
        return *filters.back();
    }
    // The key is laid out like a record, so a field is read at its record offset, not at its
    // position in the index.
    std::int32_t KeyField(const TQUVScanSearchCondition& c, std::int32_t field) {
        return rtl::LoadI32(c.KeyBuffer, cursor->FieldDefs.GetItem(field).MemoryOffset);
    }

    TTestServices services;
    TTestSession session;
    TQUVIndexDefs indexes;
    std::unique_ptr<TTestCursor> cursor;
    std::vector<std::unique_ptr<TTestExpression>> filters;
};

TEST_F(ScanConditionsWithFilters, AssignIndexesDrawsAndExtendsConditions) {
    TTestExpression& byId = Filter("Id = 5");
    TTestExpression& byCode = Filter("Code = 7");
    TTestExpression& byName = Filter("Name > 'm'");
    TQUVScanSearchConditionArray array;
    for (auto* f : {&byId, &byCode, &byName}) array.AddNode(f);
    // Id = 5 starts conditions on 11 and 12, and Code = 7 then extends the one on 12 to the key
    // (5, 7) and starts one on 13. Name > 'm' adds nothing, as no index has that column.
    array.AssignIndexes(indexes, 0);

    ASSERT_EQ(array.Count(), 6);  // three filter-bound entries, then Id on 11 and 12, Code on 13
    const TQUVScanSearchCondition& onId = array[3];
    const TQUVScanSearchCondition& onPair = array[4];
    const TQUVScanSearchCondition& onCode = array[5];
    EXPECT_EQ(onId.IndexID, 11);
    EXPECT_EQ(onId.KeyFieldCount, 1);
    EXPECT_TRUE(onId.FromFilter);
    EXPECT_EQ(onId.Operator, QUVConditionEqual);
    EXPECT_EQ(KeyField(onId, 0), 5);
    // The condition on the two-column index was lengthened by the second filter.
    EXPECT_EQ(onPair.IndexID, 12);
    EXPECT_EQ(onPair.KeyFieldCount, 2);
    EXPECT_EQ(KeyField(onPair, 0), 5);
    EXPECT_EQ(KeyField(onPair, 1), 7);
    // Expressions and nodes run in parallel, in the order of the key fields they supply.
    EXPECT_EQ(onPair.Expressions, (std::vector<TQUVExpression*>{&byId, &byCode}));
    EXPECT_EQ(onPair.Nodes, (std::vector<TQUVScanNodeHandle*>{byId.Node(), byCode.Node()}));
    EXPECT_EQ(onCode.IndexID, 13);
    EXPECT_EQ(onCode.KeyFieldCount, 1);
    EXPECT_FALSE(onCode.KeyNotOwned);
}

TEST_F(ScanConditionsWithFilters, ChosenNodesLeaveTheFiltersDuringTheScanAndComeBack) {
    TTestExpression& byId = Filter("Id >= 5");
    TTestExpression& byCode = Filter("Code = 7");
    TQUVScanSearchConditionArray array;
    array.AddNode(&byId);
    array.AddNode(&byCode);
    array.AssignIndexes(indexes, 0);
    ASSERT_EQ(array.Count(), 5);  // Id on 11 and 12 (no extension of a range), Code on 13
    EXPECT_EQ(array[3].KeyFieldCount, 1);

    // Positions 0 and 1 hold the filters' own entries, so the first drawn condition is at 2.
    std::int32_t chosen1 = 2, chosen2 = -1;  // Id >= 5 on index 11
    array.DetachScanNodes(chosen1, chosen2);
    EXPECT_TRUE(byId.IsEmpty());
    EXPECT_EQ(EngineErrorCode([&] { byId.GetBooleanValue(); }), 30110) << "an empty filter has nothing to test";
    EXPECT_FALSE(byCode.IsEmpty());
    // Chosen twice, the condition's nodes come back once.
    array.AttachScanNodes(chosen1, chosen1);
    EXPECT_FALSE(byId.IsEmpty());
    // Code 0 shows that the filter can be evaluated again; the truth value itself isn't checked.
    EXPECT_EQ(EngineErrorCode([&] { byId.GetBooleanValue(); }), 0);
}

TEST(IndexPositionCache, StartsEmpty) {
    TQUVIndexPositionCache cache;
    // This is the same index number that Add refuses in a condition.
    EXPECT_EQ(cache.IndexID, -1);
    EXPECT_EQ(cache.ChangeCounter, -1);
    EXPECT_EQ(cache.RecordID, TQUVRecordId());
    EXPECT_EQ(cache.KeyPath.LevelCount, 0);
}

} // namespace
