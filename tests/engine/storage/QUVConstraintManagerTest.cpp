/*
 * Checks how a table's constraints are named, bound to fields and indexes, and enforced when
 * records are posted. The small helpers fill a definition list by name, table creation turns those
 * names into ids, and the cursor then judges its current record through CheckConstraints, which
 * answers with a bool, or PostRecord, which raises an engine error. Most expectations are native
 * error codes, so a test fails if a record is refused for a different reason than intended. The
 * last test goes the other way round and lets indexes add and remove the constraints.
 */
#include <gtest/gtest.h>

#include "EngineError.h"
#include "QUVTableFixture.h"
#include "QUVVariant.h"
#include "Random.h"

namespace {

// A constraint of a type no constraint class has.
class TOddConstraint : public TQUVConstraintDef {
public:
    TOddConstraint() : TQUVConstraintDef(7) {}
};

// The index and the fields are given by name only, and the 0 beside each field name is an id not
// yet known. The returned reference points at the definition held by the list, so changes through
// it change the list.
TQUVConstraintDefUnique& AddKey(TQUVConstraintDefs& list, bool primary, const std::string& name,
                                const std::string& index, const std::vector<std::string>& fields) {
    TQUVConstraintDefUnique& c = primary ? list.AddPrimary() : list.AddUnique();
    c.Name = name;
    c.TargetName = index;
    for (const std::string& f : fields) c.Columns.push_back({f, 0});
    return c;
}

// A bound passed as nullopt is never set, which leaves that side open: ChkC has only a maximum of
// 100, so -1000 passes it.
TQUVConstraintDefCheck& AddCheck(TQUVConstraintDefs& list, const std::string& name, const std::string& field,
                                 std::optional<std::int32_t> min, std::optional<std::int32_t> max) {
    TQUVConstraintDefCheck& c = list.AddCheck();
    c.Name = name;
    c.TargetName = field;
    if (min) c.MinValue->SetAsInteger(*min);
    if (max) c.MaxValue->SetAsInteger(*max);
    return c;
}

// Name stays empty here, so the constraint gets a generated one such as $C_NotNull$T$D when the
// table is created.
TQUVConstraintDefNotNull& AddNotNull(TQUVConstraintDefs& list, const std::string& field) {
    TQUVConstraintDefNotNull& c = list.AddNotNull();
    c.TargetName = field;
    return c;
}

class ConstraintManager : public TTableFixture {
protected:
    // A, B, C, D with a primary key on (A, B), C unique and at most 100, D
    // not Null and between 10 and 20.
    TTableCursor& Constrained(const std::string& name = "T") {
        // The order of these calls matters: a later test picks constraints by position, with 0 the
        // primary key, 2 the not Null on D and 3 ChkD.
        TQUVConstraintDefs constraints;
        AddKey(constraints, true, "PK", "PKIdx", {"A", "B"});
        AddKey(constraints, false, "UC", "UqC", {"C"});
        AddNotNull(constraints, "D");
        AddCheck(constraints, "ChkD", "D", 10, 20);
        AddCheck(constraints, "ChkC", "C", std::nullopt, 100);
        return Create({"A", "B", "C", "D"}, {{"PKIdx", {"A", "B"}, false, true}, {"UqC", {"C"}, true}}, constraints,
                      name);
    }
};

TEST_F(ConstraintManager, EachViolationRaisesItsCodeAndMessage) {
    TTableCursor& cursor = Constrained();
    // This record holds the keys (1, 1) and C = 5 that the duplicate cases below run into.
    Insert(cursor, {1, 1, 5, 15});
    const std::optional<std::int32_t> null;
    struct TCase {
        TValues record;
        std::int32_t code;  // 0: accepted
        std::string message;
    };
    // The rows run in order and the accepted ones stay in the table, so they affect the rows after
    // them. The first two show that a primary key is refused as Null when both A and B are Null,
    // but not when only A is. Refused rows leave nothing behind, which is why A = 2 with C = 8 can
    // be tried several times.
    const TCase cases[] = {
        {{null, null, 6, 15}, 30330, "Constraint 'PK' violated. Value in field 'A,B' cannot be null"},
        {{null, 2, 6, 15}, 0, ""},
        {{1, 1, 7, 15}, 30319, "Primary Key constraint 'PK' violated. Duplicate found."},
        {{2, 1, 5, 15}, 30320, "Constraint unique 'UC' violated. Duplicate found."},
        {{2, 1, 8, null}, 30026, "Constraint '$C_NotNull$T$D' violated. Value in field 'D' cannot be null"},
        {{2, 1, 8, 9}, 30029, "Constraint 'ChkD' violated. Value in field 'D' cannot be lower than '10'"},
        {{2, 1, 8, 21}, 30030, "Constraint 'ChkD' violated. Value in field 'D' cannot be greater than '20'"},
        {{2, 1, 101, 15}, 30030, "Constraint 'ChkC' violated. Value in field 'C' cannot be greater than '100'"},
        {{2, 1, -1000, 20}, 0, ""},
        {{3, 1, null, 10}, 0, ""},
        // A second Null key is a duplicate of the first.
        {{4, 1, null, 10}, 30320, "Constraint unique 'UC' violated. Duplicate found."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "accepted" : c.message);
        cursor.InitRecord(cursor.CurrentRecord, false);
        for (std::size_t i = 0; i < c.record.size(); ++i) cursor.SetInt(static_cast<std::int32_t>(i), c.record[i]);
        // The check reports a violation by returning false; the same record raises the error only
        // when it is posted below.
        EXPECT_EQ(cursor.CheckConstraints(true), c.code == 0);
        if (c.code == 0) {
            cursor.PostRecord(true);
            continue;
        }
        const EQUVException e = CatchEngineError([&] { cursor.PostRecord(true); });
        EXPECT_EQ(e.NativeError, c.code);
        EXPECT_EQ(e.Message, c.message + " - Native error: " + std::to_string(c.code));
    }
    // Updating a record without changing its keys finds no duplicate.
    ASSERT_TRUE(cursor.LocateText("A = 1"));
    // This is the first record, {1, 1, 5, 15}. Its own index entries already hold its keys, so the
    // duplicate search must not count the record against itself when it is updated.
    cursor.BeginEdit();
    cursor.SetInt(3, 11);
    EXPECT_NO_THROW(cursor.PostRecord(false));
    cursor.BeginEdit();
    // C = 6 belongs to the accepted row {null, 2, 6, 15}, so this update does meet a duplicate.
    cursor.SetInt(2, 6);
    EXPECT_FALSE(cursor.CheckConstraints(false));
}

TEST_F(ConstraintManager, KeysOnAnEmptyTableHaveNoDuplicate) {
    TTableCursor& cursor = Constrained();
    cursor.InitRecord(cursor.CurrentRecord, false);
    // 15 satisfies the not Null on D, its range of 10 to 20 and the maximum of 100 on C, so only
    // the key searches could refuse the record.
    for (std::int32_t i = 0; i < 4; ++i) cursor.SetInt(i, 15);
    EXPECT_TRUE(cursor.CheckConstraints(true));
    EXPECT_TRUE(cursor.CheckConstraints(false));
}

TEST_F(ConstraintManager, UnnamedConstraintsGetGeneratedNamesThatDoNotRepeat) {
    TQUVConstraintDefs constraints;
    AddNotNull(constraints, "D");
    AddNotNull(constraints, "D");
    AddCheck(constraints, "", "D", 1, std::nullopt);
    // Seeding, drawing and seeding again makes the table creation draw the same number as the
    // test. The first constraint on D takes the plain name; the second finds it in use and gets
    // the drawn number appended. This holds only while no other random number is drawn earlier
    // during creation.
    rtl::RandSeed(7);
    const std::int32_t drawn = rtl::Random(65535);
    rtl::RandSeed(7);
    TTableCursor& cursor = Create({"D"}, {}, constraints, "Staff");
    const TQUVConstraintDefs& named = cursor.Table->ConstraintManager->ConstraintDefs;
    EXPECT_EQ(named.GetItem(0).Name, "$C_NotNull$Staff$D");
    EXPECT_EQ(named.GetItem(1).Name, "$C_NotNull$Staff$D" + std::to_string(drawn));
    EXPECT_EQ(named.GetItem(2).Name, "$C_Check$Staff$D");
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(named.GetItem(i).TableName, "Staff");
        // D is the only field, so its object id is the target of all three constraints.
        EXPECT_EQ(named.GetItem(i).TargetId, cursor.FieldDefs.GetItem(0).ObjectId);
        EXPECT_GT(named.GetItem(i).ObjectId, 0);
    }
}

TEST_F(ConstraintManager, ConstraintsThatCannotBeBoundAreRefused) {
    struct TCase {
        std::string what;
        std::int32_t code;
    };
    const TCase cases[] = {{"primary key on a missing index", 30325}, {"unique on a missing index", 30326},
                           {"primary key on a missing field", 30331}, {"unique on a missing field", 30332},
                           {"not null on a missing field", 30027},    {"check on a missing field", 30027},
                           {"unnamed primary key", 30038},            {"unnamed unique", 30038}};
    std::int32_t n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TQUVConstraintDefs list;
        if (c.what == "primary key on a missing index") AddKey(list, true, "K", "Nope", {"A"});
        if (c.what == "unique on a missing index") AddKey(list, false, "K", "Nope", {"A"});
        // ByA exists here, so the index is found and only the missing field Z can cause the error.
        if (c.what == "primary key on a missing field") AddKey(list, true, "K", "ByA", {"Z"});
        if (c.what == "unique on a missing field") AddKey(list, false, "K", "ByA", {"Z"});
        if (c.what == "not null on a missing field") AddNotNull(list, "Z");
        if (c.what == "check on a missing field") AddCheck(list, "K", "Z", 1, 2);
        // A key without a name is refused, unlike not Null and check constraints, which get a
        // generated name.
        if (c.what == "unnamed primary key") AddKey(list, true, "", "ByA", {"A"});
        if (c.what == "unnamed unique") AddKey(list, false, "", "ByA", {"A"});
        // The counter gives each attempt its own table name, T0, T1 and so on, so no case can
        // collide with a table name from an earlier one.
        EXPECT_EQ(EngineErrorCode([&] { Create({"A"}, {{"ByA", {"A"}, true}}, list, "T" + std::to_string(n++)); }),
                  c.code);
    }
}

TEST_F(ConstraintManager, UnknownTypesAndFieldIdsAreReported) {
    TTableCursor& cursor = Constrained();
    TQUVBaseConstraintManager& manager = *cursor.Table->ConstraintManager;
    TOddConstraint odd;
    // The same unknown type gives 30037 when prepared directly but 30058 when it arrives through
    // table creation.
    EXPECT_EQ(EngineErrorCode([&] { manager.PrepareConstraint(odd); }), 30037);
    TQUVConstraintDefs withOdd;
    withOdd.Add(std::make_unique<TOddConstraint>());
    EXPECT_EQ(EngineErrorCode([&] { Create({"A"}, {}, withOdd, "Odd"); }), 30058);

    cursor.InitRecord(cursor.CurrentRecord, false);
    // With 15 in each field the record meets the constraints, so the errors below can come only
    // from the ids that are spoiled on purpose.
    for (std::int32_t i = 0; i < 4; ++i) cursor.SetInt(i, 15);
    struct TCase {
        std::int32_t constraint;
        std::int32_t code;
    };
    // The positions follow the order in Constrained. A key looks up its fields through the ids in
    // Columns, while the not Null and check constraints use TargetId, so the bad id 999 goes to a
    // different place for position 0.
    for (const TCase c : {TCase{0, 30329}, TCase{2, 30024}, TCase{3, 30028}}) {
        TQUVConstraintDef& constraint = manager.ConstraintDefs.GetItem(c.constraint);
        const std::int32_t saved = constraint.TargetId;
        if (c.constraint == 0)
            static_cast<TQUVConstraintDefUnique&>(constraint).Columns[0].FieldId = 999;
        else
            constraint.TargetId = 999;
        const EQUVException e = CatchEngineError([&] { cursor.CheckConstraints(true); });
        EXPECT_EQ(e.NativeError, c.code);
        EXPECT_EQ(e.Message, "Field #999 not found - Native error: " + std::to_string(c.code));
        // The saved value covers only TargetId, so the column ids of the key have to be worked out
        // again. Otherwise the 999 in the primary key would remain during the following cases.
        manager.PrepareUniqueConstraints();
        constraint.TargetId = saved;
    }
    // The odd constraint stays in the manager's list and makes later checks fail, so this step has
    // to come last.
    manager.ConstraintDefs.Add(std::make_unique<TOddConstraint>());
    EXPECT_EQ(EngineErrorCode([&] { cursor.CheckConstraints(true); }), 30036);
    EXPECT_EQ(EngineErrorCode([&] { manager.NameConstraints(); }), 30038);
}

TEST_F(ConstraintManager, AUniqueOrPrimaryIndexBringsItsConstraintAndTakesItAway) {
    TTableCursor& cursor = Create({"A", "B"});
    // The record is there before the indexes are, and it supplies the values that the two refused
    // inserts repeat.
    Insert(cursor, {1, 1});
    TQUVIndexDef unique;
    unique.Name = "UqB";
    unique.Unique = true;
    unique.SetColumnsFromLists({"B"}, {""}, {""});
    cursor.AddIndex(unique);
    TQUVIndexDef primary;
    primary.Name = "PkA";
    primary.Primary = true;
    primary.SetColumnsFromLists({"A"}, {""}, {""});
    cursor.AddIndex(primary);
    std::string temporary;
    bool created = false;
    // No index covers A and B together, so a temporary one is created. The count of 2 below shows
    // that it brings no constraint with it.
    cursor.GetIndexForFields({"A", "B"}, {"", ""}, {"", ""}, temporary, created);
    ASSERT_TRUE(created);

    // This refers to the manager's own list, so it also shows the removal after DeleteIndex.
    const TQUVConstraintDefs& constraints = cursor.Table->ConstraintManager->ConstraintDefs;
    ASSERT_EQ(constraints.GetCount(), 2);
    // The cast relies on the order in which the indexes were added: UqB came first, so item 0 is
    // its unique constraint.
    const auto& onB = static_cast<const TQUVConstraintDefUnique&>(constraints.GetItem(0));
    EXPECT_EQ(onB.Name, "C_Unique$B");
    EXPECT_EQ(onB.TargetId, cursor.Table->IndexManager->IndexDefs.FindByName("UqB")->ObjectId);
    EXPECT_EQ(onB.Columns.at(0).FieldId, cursor.FieldDefs.GetItem(1).ObjectId);
    EXPECT_EQ(constraints.GetItem(1).Name, "C_PK$A");
    EXPECT_EQ(constraints.GetItem(1).ConstraintType, QUVConstraintTypePrimary);
    // {2, 1} repeats only B and {1, 2} repeats only A, so each insert breaks exactly one of the
    // two constraints.
    EXPECT_EQ(EngineErrorCode([&] { Insert(cursor, {2, 1}); }), 30320);
    EXPECT_EQ(EngineErrorCode([&] { Insert(cursor, {1, 2}); }), 30319);

    cursor.DeleteIndex("UqB");
    ASSERT_EQ(constraints.GetCount(), 1);
    EXPECT_EQ(constraints.GetItem(0).Name, "C_PK$A");
    // The record refused above with 30320 is accepted now that the constraint on B went away with
    // its index.
    EXPECT_NO_THROW(Insert(cursor, {2, 1}));
}

} // namespace
