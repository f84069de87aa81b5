// The table component on disk and in-memory tables: index selection by name
// and by fields, key searches, ranges, master and detail, Exists, and the
// cursor operations of the SQL layer.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "EngineError.h"
#include "QUVSQLErrors.h"
#include "TableSupport.h"

namespace {

// ByDeptName order: 6, 3, 1, 2, 4, 5. ByScoreDesc order: 5, 1, 3, 6, 4, 2.
const std::vector<TStaffMember> kTableStaff = {{1, "Dora", "HR", 40}, {2, "Adam", "IT", 10}, {3, "Carl", "HR", 30},
                                       {4, "Bea", "IT", 20},   {5, "Eve", "OPS", 50},  {6, "Abe", "HR", 25}};

// Each test in this class runs twice, once per store kind, on a fixture built afresh, so a test
// may change rows, indexes and the cursor without disturbing the next one. Expectations must hold
// for both kinds.
class Tables : public TTableFixture, public ::testing::WithParamInterface<TStoreKind> {
protected:
    // The store kind is chosen before the staff rows are created, because CreateStaff takes no
    // store argument.
    Tables() {
        UseStore(GetParam());
        CreateStaff(kTableStaff);
    }
};

INSTANTIATE_TEST_SUITE_P(Stores, Tables, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return StoreName(info.param); });

// ---- index selection -----------------------------------------------------------------------

TEST_P(Tables, SelectIndexesByNameOrByFields) {
    // The second argument false hands back a closed table, so that the index can be chosen before
    // Open; the tests that leave it out use the table at once.
    TQUVTable& staff = NewQUVTable("Staff", false);
    // The blank after the semicolon does not matter for the match: the index is defined on
    // "Dept;Name". The property still returns the text exactly as it was given.
    staff.SetIndexFieldNames("Dept; Name");
    staff.Open();
    EXPECT_EQ((std::vector<std::int32_t>{6, 3, 1, 2, 4, 5}), Ints(staff));
    EXPECT_EQ("Dept; Name", staff.IndexFieldNames());
    EXPECT_EQ("", staff.IndexName());
    EXPECT_TRUE(staff.FieldByName("Dept").IsIndexField());

    // Switching on the open table keeps the current record current.
    staff.First();
    staff.Next();  // 3
    // An index is selected either by name or by fields, so setting one property empties the other.
    // The cursor is placed again on the same row, not at the same position: row 3 is second by
    // Dept and Name but third by Score.
    staff.SetIndexName("ByScoreDesc");
    EXPECT_EQ(3, Id(staff));
    EXPECT_EQ("", staff.IndexFieldNames());
    EXPECT_EQ("ByScoreDesc", staff.IndexName());
    staff.Next();
    EXPECT_EQ(6, Id(staff)) << "the next record in the new order";
    EXPECT_EQ((std::vector<std::int32_t>{5, 1, 3, 6, 4, 2}), Ints(staff));

    // What cannot be selected changes nothing.
    EXPECT_EQ("No index for fields 'Name'", DatabaseErrorText([&] { staff.SetIndexFieldNames("Name"); }));
    // An unknown index name raises an engine error with a code, while an unknown field list raises
    // a database error with text. Both must leave the index and the row order as they were.
    EXPECT_EQ(10325, EngineErrorCode([&] { staff.SetIndexName("Nope"); }));
    EXPECT_EQ("ByScoreDesc", staff.IndexName());
    EXPECT_EQ((std::vector<std::int32_t>{5, 1, 3, 6, 4, 2}), Ints(staff));

    // Natural order again.
    staff.SetIndexName("");
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}), Ints(staff));

    // Refused at open while closed.
    staff.Close();
    // A closed table accepts a field list that matches no index; the check waits until Open. That
    // open must then undo whatever it took, which the zero usage flags show.
    staff.SetIndexFieldNames("Score;Dept");
    EXPECT_EQ("No index for fields 'Score;Dept'", DatabaseErrorText([&] { staff.Open(); }));
    EXPECT_FALSE(staff.Active());
    EXPECT_EQ(0, staff.UsageFlags()) << "nothing held after a failed open";
}

TEST_P(Tables, ReadDefinitionsWithoutOpening) {
    TQUVTable& staff = NewQUVTable("Staff", false);
    // Update fetches the definitions through a closed table and must release what it used, so
    // Active stays false and the usage flags end at zero.
    staff.IndexDefs().Update();
    ASSERT_EQ(3, staff.IndexDefs().Count());
    const db::TIndexDef& byId = staff.IndexDefs().FindOrRaise("ById");
    EXPECT_EQ("ID", byId.Fields);
    EXPECT_EQ(db::ixPrimary | db::ixUnique, byId.Options);
    EXPECT_EQ("Dept;Name", staff.IndexDefs().FindOrRaise("ByDeptName").Fields);
    // Descending fields are listed apart in DescFields, so code that rebuilds an index has to read
    // both lists.
    EXPECT_EQ("Score", staff.IndexDefs().FindOrRaise("ByScoreDesc").DescFields);
    EXPECT_EQ(4, staff.FieldDefs().Count());
    EXPECT_EQ(db::ftString, staff.FieldDefs().FindOrRaise("Name").DataType);
    EXPECT_EQ(20, staff.FieldDefs().FindOrRaise("Name").Size);
    EXPECT_EQ(3, staff.RestructureIndexDefs().GetCount());
    EXPECT_EQ(4, staff.RestructureFieldDefs().GetCount());
    EXPECT_FALSE(staff.Active());
    EXPECT_EQ(0, staff.UsageFlags());
    EXPECT_FALSE(staff.StoreDefs) << "reading the definitions is no change";

    // Another table's definitions are read anew.
    TQUVFieldDefs fields;
    AddField(fields, "Code", adtString, 8);
    CreateTable("Codes", fields);
    // A new table name makes both cached definition lists stale. They are not reloaded here but at
    // the next Update, so code must not trust them in between.
    staff.SetTableName("Codes");
    EXPECT_FALSE(staff.IndexDefs().Updated());
    EXPECT_FALSE(staff.FieldDefs().Updated());
    // AddIndex changes the stored table itself rather than the definition list, so the index
    // appears after Update and StoreDefs stays false.
    staff.AddIndex("ByCode", "Code", 0);
    staff.IndexDefs().Update();
    EXPECT_EQ("Code", staff.IndexDefs().FindOrRaise("ByCode").Fields);
    EXPECT_FALSE(staff.StoreDefs);
    // A change made from outside is one to store.
    staff.FieldDefs().Add("Extra", db::ftInteger);
    EXPECT_TRUE(staff.StoreDefs);
}

// ---- keys ----------------------------------------------------------------------------------

TEST_P(Tables, FindKeysAndNearestKeys) {
    TQUVTable& staff = NewQUVTable("Staff", false);
    staff.SetIndexName("ByDeptName");
    staff.Open();
    struct TCase {
        std::vector<rtl::Variant> Key;
        bool Nearest;
        std::int32_t Found;  // 0: not found, the record stays
    };
    // Nearest means the first key not less than the one given. HR and B falls between Abe and
    // Carl, giving 3. IT and Bob falls after Bea, the last of IT, giving 5 in OPS.
    const TCase cases[] = {
        {{Text("HR"), Text("Carl")}, false, 3},
        {{Text("HR")}, false, 6},  // a partial key: the first of HR
        {{Text("IT"), Text("Bob")}, false, 0},
        {{Text("ZZ")}, false, 0},
        {{rtl::Variant()}, false, 0},  // Null: no Dept is Null
        {{Text("HR"), Text("B")}, true, 3},
        {{Text("IT"), Text("Bob")}, true, 5},
        {{Text("A")}, true, 6},
        {{rtl::Variant()}, true, 6},  // Null sorts first
        {{Text("ZZ")}, true, 5},  // past every key: the last record
    };
    // A filter that lets every record through sends the search through the
    // general scan; without one the index is asked directly: the same places.
    for (const bool filtered : {false, true}) {
        staff.SetFilter(filtered ? "ID > 0" : "");
        staff.SetFiltered(filtered);
        for (const TCase& t : cases) {
            SCOPED_TRACE(testing::Message() << "case " << &t - cases << (filtered ? ", filtered" : ""));
            // The search starts from the second row in index order, row 3, so that a FindKey that
            // fails can be seen to leave the cursor there instead of moving it to an end.
            staff.First();
            staff.Next();  // 3
            if (t.Nearest) {
                staff.FindNearest(t.Key);
                EXPECT_EQ(t.Found, Id(staff));
            } else {
                // FindKey reports a miss and keeps the record, whereas FindNearest has no miss on
                // this table and is checked by its landing row alone.
                EXPECT_EQ(t.Found != 0, staff.FindKey(t.Key));
                EXPECT_EQ(t.Found != 0 ? t.Found : 3, Id(staff));
            }
        }
    }
    staff.SetFiltered(false);

    // A key set field by field; an exclusive key finds the next greater one.
    staff.SetKey();
    EXPECT_EQ(db::dsSetKey, staff.State());
    staff.FieldByName("Dept").SetAsString("HR");
    staff.FieldByName("Name").SetAsString("Carl");
    // A count of zero means that no limit was set, so both fields take part. With Dept alone, the
    // exclusive search below would pass the whole of HR and land on 2 instead of 1.
    EXPECT_EQ(0, staff.KeyFieldCount());
    // Row 3 equals the key HR and Carl, so the exclusive flag makes GotoNearest step past it to HR
    // and Dora, row 1.
    staff.SetKeyExclusive(true);
    staff.GotoNearest();
    EXPECT_EQ(db::dsBrowse, staff.State());
    EXPECT_EQ(1, Id(staff));
    // EditKey starts from that key; Cancel puts it back as it was.
    staff.EditKey();
    EXPECT_EQ("Carl", staff.FieldByName("Name").AsString());
    EXPECT_TRUE(staff.KeyExclusive());
    staff.FieldByName("Name").SetAsString("Dora");
    staff.Cancel();
    // Cancel dropped Dora and restored Carl, so the exact search lands on 3. The exclusive flag is
    // still set but does not stop GotoKey from matching an equal key.
    EXPECT_TRUE(staff.GotoKey());
    EXPECT_EQ(3, Id(staff));
    // A key counts only its first fields when told.
    staff.EditKey();
    staff.FieldByName("Name").SetAsString("Zed");
    // Nobody is called Zed, yet the search succeeds: with a count of one just Dept is compared,
    // and the first HR row is 6.
    staff.SetKeyFieldCount(1);
    staff.Post();
    EXPECT_TRUE(staff.GotoKey());
    EXPECT_EQ(6, Id(staff));

    // Only key fields take values in dsSetKey, and only there are key settings.
    staff.SetKey();
    // Score is no part of ByDeptName, the current index, so assigning it while a key is being set
    // raises an error.
    EXPECT_EQ(20019, EngineErrorCode([&] { staff.FieldByName("Score").SetAsInteger(1); }));
    staff.Cancel();
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorText([&] { staff.SetKeyExclusive(true); }));
    staff.SetIndexName("");
    EXPECT_EQ("No index currently active", DatabaseErrorText([&] { staff.FindKey({rtl::Variant(1)}); }));
    staff.SetIndexName("ById");
    // ById has a single field, so a second key value has no field to go to and the search is
    // refused.
    EXPECT_EQ("Field index out of range",
              DatabaseErrorText([&] { staff.FindKey({rtl::Variant(1), rtl::Variant(2)}); }));
}

TEST_P(Tables, AMoveEndsTheKeyBeingSetAndKeepsIt) {
    TQUVTable& staff = NewQUVTable("Staff", false);
    staff.SetIndexName("ByDeptName");
    staff.Open();
    staff.Next();
    // This is the row that Next reaches from the first one in plain browsing, kept to compare with
    // the same move made while a key is being set.
    const std::int32_t second = Id(staff);
    staff.First();
    staff.SetKey();
    staff.FieldByName("Dept").SetAsString("HR");
    staff.FieldByName("Name").SetAsString("Carl");
    // No Post is called here. The move itself ends dsSetKey and stores the values typed so far, so
    // GotoKey below can still use them.
    staff.Next();
    EXPECT_EQ(db::dsBrowse, staff.State());
    EXPECT_EQ(second, Id(staff)) << "the move itself goes on from the record shown";
    EXPECT_TRUE(staff.GotoKey());
    EXPECT_EQ(3, Id(staff));
}

// ---- ranges --------------------------------------------------------------------------------

TEST_P(Tables, RangesShowTheRowsBetweenTheirBounds) {
    TQUVTable& staff = NewQUVTable("Staff");
    struct TBound {
        std::vector<rtl::Variant> Values;  // none: the side stays open
        bool Exclusive;
    };
    struct TCase {
        const char* Index;
        TBound Start, End;
        std::vector<std::int32_t> Ids;
    };
    // Bounds follow the order of the index, so the descending one starts at 40 and ends at 25. A
    // partial bound covers its whole group: HR to HR gives 6, 3, 1. HR and B to IT and Adam gives
    // 3, 1, 2.
    const TCase cases[] = {
        {"ById", {{rtl::Variant(2)}, false}, {{rtl::Variant(4)}, false}, {2, 3, 4}},
        {"ById", {{rtl::Variant(2)}, true}, {{rtl::Variant(4)}, true}, {3}},
        {"ById", {{rtl::Variant(5)}, false}, {{}, false}, {5, 6}},
        {"ById", {{}, false}, {{rtl::Variant(2)}, false}, {1, 2}},
        {"ByDeptName", {{Text("HR")}, false}, {{Text("HR")}, false}, {6, 3, 1}},
        {"ByDeptName", {{Text("HR"), Text("B")}, false}, {{Text("IT"), Text("Adam")}, false}, {3, 1, 2}},
        {"ByScoreDesc", {{rtl::Variant(40)}, false}, {{rtl::Variant(25)}, false}, {1, 3, 6}},
        {"ById", {{rtl::Variant(7)}, false}, {{}, false}, {}},
    };
    for (const TCase& t : cases) {
        staff.SetIndexName(t.Index);
        // A bound is set like a key: enter the state, fill the index fields by position, set the
        // options, then Post. Nothing is shown differently until ApplyRange.
        const auto setBound = [&](const TBound& bound, bool start) {
            if (start)
                staff.SetRangeStart();
            else
                staff.SetRangeEnd();
            for (std::size_t i = 0; i < bound.Values.size(); ++i)
                staff.GetIndexField(static_cast<std::int32_t>(i)).SetAsVariant(bound.Values[i]);
            staff.SetKeyExclusive(bound.Exclusive);
            // The count limits the comparison to the values given, so HR alone bounds by Dept and
            // ignores the unset Name. A side without values gets no count and stays open.
            if (!bound.Values.empty()) staff.SetKeyFieldCount(static_cast<std::int32_t>(bound.Values.size()));
            staff.Post();
        };
        setBound(t.Start, true);
        setBound(t.End, false);
        staff.ApplyRange();
        EXPECT_EQ(t.Ids, Ints(staff)) << t.Index;
        // RecordCount counts the rows inside the range, not those of the table; it is back at 6
        // once the range is cancelled.
        EXPECT_EQ(static_cast<std::int32_t>(t.Ids.size()), staff.RecordCount()) << t.Index;
        staff.CancelRange();
        EXPECT_EQ(6, staff.RecordCount());
    }

    // SetRange; a range applied again without a change leaves the record alone.
    staff.SetIndexName("ById");
    // SetRange sets both bounds and applies them in one call, moving to the first row inside, here
    // 2.
    staff.SetRange({rtl::Variant(2)}, {rtl::Variant(5)});
    EXPECT_EQ(2, Id(staff));
    staff.Next();
    staff.ApplyRange();
    EXPECT_EQ(3, Id(staff));
    // Cancelling keeps the record; applying again brings the bounds back.
    staff.Next();
    // The cursor stands on 4 by now. CancelRange lifts the bounds from the view but keeps their
    // values, which is why the ApplyRange below needs no new ones.
    staff.CancelRange();
    EXPECT_EQ(4, Id(staff));
    EXPECT_EQ(6, staff.RecordCount());
    staff.ApplyRange();
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 4, 5}), Ints(staff));
    // A range goes with the index it was set on.
    staff.SetIndexName("ByScoreDesc");
    EXPECT_EQ(6, staff.RecordCount());
    EXPECT_EQ("No index currently active", DatabaseErrorText([&] {
                  // Selecting the natural order is allowed; it is SetRange that raises, since
                  // without an index its values have no fields to bound.
                  staff.SetIndexName("");
                  staff.SetRange({rtl::Variant(1)}, {rtl::Variant(2)});
              }));
}

// ---- master and detail ---------------------------------------------------------------------

TEST_P(Tables, ADetailFollowsItsMaster) {
    TQUVFieldDefs fields;
    AddField(fields, "Dept", adtString, 10);
    TQUVIndexDefs indexes;
    AddIndex(indexes, "ByDept", "Dept", true);
    CreateTable("Depts", fields, indexes);
    TQUVTable& depts = NewQUVTable("Depts", false);
    depts.SetIndexName("ByDept");
    depts.Open();
    for (const char* dept : {"HR", "IT", "LAW"}) depts.AppendRecord({Text(dept)});
    auto* source = new db::TDataSource(Module.get());
    source->SetDataSet(&depts);

    TQUVTable& staff = NewQUVTable("Staff", false);
    // The index has to begin with the linked field: the master's Dept is matched against its first
    // field, and Name then orders the rows inside a department.
    staff.SetIndexFieldNames("Dept;Name");
    staff.SetMasterSource(source);
    staff.SetMasterFields("Dept");
    EXPECT_EQ(source, staff.GetDataSource());
    // The master is put on HR before the detail opens, so the detail shows HR rows from the start.
    // Later master moves change its rows without any call on the detail.
    depts.First();
    staff.Open();
    EXPECT_EQ((std::vector<std::int32_t>{6, 3, 1}), Ints(staff));
    depts.Next();
    EXPECT_EQ((std::vector<std::int32_t>{2, 4}), Ints(staff));
    depts.Next();
    EXPECT_TRUE(staff.IsEmpty()) << "LAW has nobody";

    // A new detail row starts with the master's value.
    staff.Append();
    EXPECT_EQ("LAW", staff.FieldByName("Dept").AsString());
    // Dept is left alone, as Append has already filled it in. If it were missing, the posted row
    // would lie outside the LAW rows and vanish from view.
    staff.FieldByName("ID").SetAsInteger(7);
    staff.FieldByName("Name").SetAsString("Ida");
    staff.Post();
    EXPECT_EQ((std::vector<std::int32_t>{7}), Ints(staff));
    depts.First();
    EXPECT_EQ((std::vector<std::int32_t>{6, 3, 1}), Ints(staff));

    // A master that takes its data from the detail would make a circle.
    auto* staffSource = new db::TDataSource(Module.get());
    staffSource->SetDataSet(&staff);
    // The first circle runs over two tables, depts to staff and back; the second is staff as its
    // own master. Both are refused when the source is assigned, so the existing link keeps
    // working.
    EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorText([&] { depts.SetMasterSource(staffSource); }));
    EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorText([&] { staff.SetMasterSource(staffSource); }));

    // The master closed: every row.
    depts.Close();
    // With no open master the link no longer limits the rows: the six created at the start plus
    // Ida.
    EXPECT_EQ(7, staff.RecordCount());
}

// ---- existence -----------------------------------------------------------------------------

TEST_P(Tables, ExistsAnswersOnlyWhetherTheTableIsThere) {
    TQUVTable& probe = NewQUVTable("Staff", false);
    EXPECT_TRUE(probe.Exists());
    probe.SetTableName("STAFF");
    EXPECT_TRUE(probe.Exists()) << "names compare without case";
    probe.SetTableName("Nope");
    EXPECT_FALSE(probe.Exists());
    EXPECT_EQ(0, probe.UsageFlags()) << "the database is held for the question only";
    // An empty database name is answered with false rather than an error.
    probe.SetDatabaseName("");
    EXPECT_FALSE(probe.Exists());
}

// This test uses the plain fixture and so runs once, as it deals with files and not with the store
// kinds.
TEST_F(TTableFixture, ExistsRaisesForAFileThatCannotBeRead) {
    // A file that is not there has no tables.
    NewDatabase("Missing", Folder.Path("missing.quv"));
    TQUVTable& probe = *new TQUVTable(Module.get());
    probe.SetTableName("Staff");
    probe.SetDatabaseName("Missing");
    EXPECT_FALSE(probe.Exists());

    // A damaged file and a refused password raise.
    const std::string damaged = CreateDatabaseFile("damaged.quv");
    {
        // Opening for both reading and writing keeps the file's contents, so the 512 bytes
        // overwrite its start and the rest stays. The file exists but cannot be read, unlike the
        // missing one above.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(512, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    TQUVDatabase& bad = NewDatabase("Damaged", damaged);
    bad.SilentMode = true;
    probe.SetDatabaseName("Damaged");
    EXPECT_THROW(probe.Exists(), EQUVException);

    TQUVDatabase& locked = NewDatabase("Locked", CreateDatabaseFile("locked.quv", "right"), "wrong");
    locked.SilentMode = true;
    probe.SetDatabaseName("Locked");
    EXPECT_EQ(30445, EngineErrorCode([&] { probe.Exists(); }));
    // The database must be released even when the question ends in an error.
    EXPECT_EQ(0, probe.UsageFlags());
}

// ---- operations of the SQL layer -----------------------------------------------------------

TEST_P(Tables, SortOrdersKeysAndIndexStateForTheSqlLayer) {
    TQUVTable& staff = NewQUVTable("Staff");
    // Dept leads the index ByDeptName and is accepted. Name is just its second field, so it does
    // not count as a key.
    EXPECT_TRUE(staff.CompareKeys({"Dept"}, {""}, {""}));
    EXPECT_FALSE(staff.CompareKeys({"Name"}, {""}, {""}));

    // The sort builds a temporary index and selects it at once. By descending name that gives Eve,
    // Dora, Carl, Bea, Adam, Abe.
    staff.SetSortOrder({"Name"}, {"DESC"}, {""});
    EXPECT_EQ(0u, staff.IndexName().rfind("TEMPORARY_INDEX_", 0)) << staff.IndexName();
    EXPECT_EQ((std::vector<std::int32_t>{5, 1, 3, 4, 2, 6}), Ints(staff));
    EXPECT_TRUE(staff.HasScanConditions());

    TQUVTable& other = NewQUVTable("Staff");
    // A second cursor on the same table takes over the temporary index and the scan conditions,
    // without sorting again.
    other.CopyIndexState(staff);
    EXPECT_EQ(staff.IndexName(), other.IndexName());
    EXPECT_TRUE(other.HasScanConditions());
    EXPECT_EQ((std::vector<std::int32_t>{5, 1, 3, 4, 2, 6}), Ints(other));

    other.SetIndexName("ByDeptName");
    TQUVVariant dept, name;
    dept.SetAsString("IT");
    name.SetAsString("Bea");
    EXPECT_TRUE(other.FindKeyValues({&dept, &name}));
    EXPECT_EQ(4, Id(other));
    // Fewer values than index fields make a partial key, which finds the first IT row, 2. The
    // failed search for Zed below then leaves the cursor on it.
    EXPECT_TRUE(other.FindKeyValues({&dept}));
    EXPECT_EQ(2, Id(other));
    name.SetAsString("Zed");
    EXPECT_FALSE(other.FindKeyValues({&dept, &name}));
    EXPECT_EQ(2, Id(other));

    // Each needs the cursor of an open table.
    other.Close();
    TQUVVariant value;
    // For CopyIndexState it is the source that is closed while the receiving table is open, so an
    // open receiver is not enough.
    const std::pair<std::int32_t, std::function<void()>> closed[] = {
        {10286, [&] { other.SetRangeStart(); }},
        {10288, [&] { other.GetLastAutoinc("ID"); }},
        {10311, [&] { other.FindKeyValues({&value}); }},
        {10319, [&] { other.SetSortOrder({"ID"}, {""}, {""}); }},
        {10319, [&] { staff.CopyIndexState(other); }},
        {10514, [&] { other.CompareKeys({"ID"}, {""}, {""}); }},
    };
    for (const auto& [code, run] : closed) {
        const EQUVException e = CatchEngineError(run);
        EXPECT_EQ(code, e.NativeError);
        // Finding the text at position zero means that the message begins with it.
        EXPECT_EQ(0u, e.Message.find("Nil pointer occured")) << e.Message;
    }
}

TEST_P(Tables, GiveTheConnectionsLastAutoincValue) {
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtAutoinc);
    AddField(fields, "Name", adtString, 10);
    CreateTable("Counted", fields);
    TQUVTable& counted = NewQUVTable("Counted");
    // The Null in the ID column lets the table number the rows itself, giving 1, 2 and 3.
    for (const char* name : {"a", "b", "c"}) counted.AppendRecord({rtl::Variant(), Text(name)});
    // The field is found without regard to case, as it was created as ID. The call below asks for
    // the same field by its position, counted from zero.
    EXPECT_EQ(3, counted.GetLastAutoinc("id"));
    EXPECT_EQ(3, counted.GetLastAutoincByIndex(0));
    EXPECT_EQ("Field 'Nope' not found", DatabaseErrorText([&] { counted.GetLastAutoinc("Nope"); }));
}

} // namespace
