// The table component's definition operations: tables created from field
// and index definitions of every type with their checks, dropped, emptied
// and renamed, fields renamed, indexes added and dropped, the refusals
// inside a transaction, and the locks another connection holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "EngineError.h"
#include "FakeClock.h"
#include "QUVConverts.h"
#include "QUVEngineServices.h"
#include "QUVQuery.h"
#include "QUVSQLErrors.h"
#include "QUVTableLockManager.h"
#include "QUVTableLockWaits.h"
#include "TableSupport.h"

namespace {

// Id, name, department and score. By name (Adam, Carl, Dora) and by rising score (10, 30, 40) the
// ids run 2, 3, 1, while natural order gives 1, 2, 3. The index tests depend on that difference to
// show that an index is really in use, so keep it when changing the rows.
const std::vector<TStaffMember> kStaff = {{1, "Dora", "HR", 40}, {2, "Adam", "IT", 10}, {3, "Carl", "HR", 30}};

// Every TEST_P on this fixture runs once for each store kind, so an expectation written here has
// to hold on disk and in memory alike.
class TableDefinitions : public TTableFixture, public ::testing::WithParamInterface<TStoreKind> {
protected:
    // The store is chosen in the constructor, before the test body creates its first component.
    TableDefinitions() { UseStore(GetParam()); }

    // A closed table component that has not met its table yet.
    TQUVTable& NewDefinition(const std::string& tableName) { return NewQUVTable(tableName, false); }
    // Hands back the definition that sits in the table's own collection, so whatever a caller sets
    // on the result is what CreateTable sees. The size goes in unchecked, which lets the refusal
    // cases pass 0 or -1.
    TQUVAdvFieldDef& AddAdvField(TQUVTable& table, const std::string& name, QUVAdvancedDataType type,
                                 std::int32_t size = 0) {
        TQUVAdvFieldDef& def = table.AdvFieldDefs().Add();
        def.Name = name;
        def.DataType = type;
        def.Size = size;
        return def;
    }
    // Asks a newly made component each time, so the answer comes from the store and not from what
    // the component under test remembers.
    bool TableExists(const std::string& tableName) { return NewDefinition(tableName).Exists(); }
};

// The store's name becomes the suffix of each test's name, so a failure tells which store it
// happened on.
INSTANTIATE_TEST_SUITE_P(Stores, TableDefinitions, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return StoreName(info.param); });

// ---- creating tables ---------------------------------------------------------------------------

TEST_P(TableDefinitions, CreateTablesOfEveryAdvancedType) {
    TQUVTable& kinds = NewDefinition("Kinds");
    // Each column is named after its type's number, so "F12" below is the column whose type has
    // the value 12. Types that need a length get 12, the others 0.
    for (QUVAdvancedDataType type = adtChar; type <= adtGuid; ++type)
        AddAdvField(kinds, "F" + std::to_string(type), type, QUVIsSizedAdvancedType(type) ? 12 : 0);
    // The three columns with extra settings are looked up after the loop has added all
    // definitions, and changed in place before CreateTable reads them.
    TQUVAdvFieldDef& counter = *kinds.AdvFieldDefs().FindByName("F12");
    counter.AutoincIncrement = 5;
    counter.AutoincInitialValue = 100;
    counter.AutoincCycled = true;
    TQUVAdvFieldDef& blob = *kinds.AdvFieldDefs().FindByName("F31");
    blob.BlobCompressionAlgorithm = 2;
    blob.BlobCompressionMode = 9;
    blob.BlobBlockSize = 4096;
    TQUVAdvFieldDef& checked = *kinds.AdvFieldDefs().FindByName("F7");
    checked.Required = true;
    checked.MinValue.SetAsInteger(1);
    checked.MaxValue.SetAsInteger(1000);
    kinds.CreateTable();
    EXPECT_EQ(0, kinds.UsageFlags()) << "the database is let go";

    kinds.Open();
    // The types are numbered from 1 without gaps, so the 36 definitions sit at index type - 1. A
    // new type placed between adtChar and adtGuid changes this count and needs a look at the
    // numbered columns above.
    ASSERT_EQ(36, kinds.AdvFieldDefs().GetCount());
    for (QUVAdvancedDataType type = adtChar; type <= adtGuid; ++type) {
        const TQUVAdvFieldDef& def = kinds.AdvFieldDefs().GetItem(type - 1);
        EXPECT_EQ(type, def.DataType) << def.Name;
        EXPECT_EQ(QUVIsSizedAdvancedType(type) ? 12 : 0, def.Size) << def.Name;
    }
    // The advanced definition of the GUID column still reports size 0, as the loop has just
    // checked. The fixed width shows only in the engine's definitions.
    EXPECT_EQ(38, kinds.EngineFieldDefs().GetItem(adtGuid - 1).Size) << "a GUID column holds 38 characters";
    const TQUVAdvFieldDef& storedCounter = *kinds.AdvFieldDefs().FindByName("F12");
    EXPECT_EQ(5, storedCounter.AutoincIncrement);
    EXPECT_EQ(100, storedCounter.AutoincInitialValue);
    EXPECT_TRUE(storedCounter.AutoincCycled);
    const TQUVAdvFieldDef& storedBlob = *kinds.AdvFieldDefs().FindByName("F31");
    EXPECT_EQ(2, storedBlob.BlobCompressionAlgorithm);
    EXPECT_EQ(9, storedBlob.BlobCompressionMode);
    EXPECT_EQ(4096, storedBlob.BlobBlockSize);
    const TQUVAdvFieldDef& storedChecked = *kinds.AdvFieldDefs().FindByName("F7");
    EXPECT_TRUE(storedChecked.Required);
    EXPECT_EQ(1, storedChecked.MinValue.GetAsInteger());
    EXPECT_EQ(1000, storedChecked.MaxValue.GetAsInteger());

    // The column checks hold.
    kinds.Append();
    // One above the maximum of 1000. The refused Post leaves the new record in edit, so the
    // corrected 7 goes into the same record and the count ends at 1, not 2.
    kinds.FieldByName("F7").SetAsInteger(1001);
    EXPECT_THROW(kinds.Post(), db::EDatabaseError);
    kinds.FieldByName("F7").SetAsInteger(7);
    kinds.Post();
    EXPECT_EQ(1, kinds.RecordCount());
}

TEST_P(TableDefinitions, CreateTablesFromFieldAndIndexDefs) {
    // Every field type of the type table, once.
    std::vector<db::TFieldType> types;
    // The type table may list a field type in several rows. Only its first appearance is taken,
    // and the order is kept because the position in types later serves as column number and as
    // part of the name.
    for (const TSQLFieldType& row : QUVSQLFieldTypes)
        if (std::find(types.begin(), types.end(), row.FieldType) == types.end()) types.push_back(row.FieldType);
    TQUVTable& plain = NewDefinition("Plain");
    for (std::size_t i = 0; i < types.size(); ++i) {
        // These types need a length: a string field of size 0 is refused with error 30453, as the
        // test of invalid fields shows. The others are given 0.
        const bool sized = types[i] == db::ftString || types[i] == db::ftFixedChar || types[i] == db::ftWideString ||
                           types[i] == db::ftBytes || types[i] == db::ftVarBytes;
        plain.FieldDefs().Add("F" + std::to_string(i), types[i], sized ? 12 : 0);
    }
    plain.FieldDefs().FindOrRaise("F0").Required = true;
    // F0 has the first type of the type table. The index without case and the text values appended
    // below need that to be a text type.
    plain.IndexDefs().Add("ByF0", "F0", db::ixUnique | db::ixCaseInsensitive);
    plain.CreateTable();

    plain.Open();
    ASSERT_EQ(static_cast<int>(types.size()), plain.FieldDefs().Count());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(QUVFieldTypeToAdvancedType(types[i]), plain.AdvFieldDefs().GetItem(static_cast<std::int32_t>(i)).DataType)
            << "field type " << static_cast<int>(types[i]);
    // Column i was made from types[i], so the position of the GUID type in the list is also its
    // column number.
    const auto guid = std::find(types.begin(), types.end(), db::ftGuid) - types.begin();
    EXPECT_EQ(38, plain.EngineFieldDefs().GetItem(static_cast<std::int32_t>(guid)).Size);
    EXPECT_TRUE(plain.AdvFieldDefs().GetItem(0).Required);
    const db::TIndexDef& byF0 = plain.IndexDefs().FindOrRaise("ByF0");
    // Case-insensitivity does not come back as an option. It is read back as the list of columns
    // it applies to, so Options holds ixUnique alone and CaseInsFields names F0.
    EXPECT_EQ(db::ixUnique, byF0.Options);
    EXPECT_EQ("F0", byF0.CaseInsFields);

    // The unique index compares without case.
    plain.AppendRecord({Text("bob")});
    // The duplicate is refused by the engine's index, so the error is an engine error. The record
    // must not remain, hence the count of 1.
    EXPECT_THROW(plain.AppendRecord({Text("BOB")}), EQUVEngineError);
    EXPECT_EQ(1, plain.RecordCount());

    // A persistent field without a FieldDef gets one.
    TQUVTable& persistent = NewDefinition("Persistent");
    // The module owns the field, and SetDataSet ties it to the table. No FieldDef is added by
    // hand, so the single column found after opening can only come from this field.
    db::TField* extra = db::CreateFieldOfType(db::ftInteger, Module.get(), 0);
    extra->SetFieldName("Extra");
    extra->SetDataSet(&persistent);
    persistent.CreateTable();
    persistent.Open();
    ASSERT_EQ(1, persistent.EngineFieldDefs().GetCount());
    EXPECT_EQ("Extra", persistent.EngineFieldDefs().GetItem(0).Name);
    EXPECT_EQ(adtInteger, persistent.EngineFieldDefs().GetItem(0).AdvancedType);
}

TEST_P(TableDefinitions, InvalidFieldsAreRefusedBeforeAnythingIsCreated) {
    // Message is the start of the expected text, not all of it: the check asks for it at position
    // 0 and lets anything follow.
    struct TCase {
        std::function<void(TQUVTable&)> Define;
        std::int32_t Code;
        const char* Message;
    };
    const TCase cases[] = {
        {[&](TQUVTable& t) {
             AddAdvField(t, "A", adtInteger);
             // The error counts fields from zero: "A" is 0, so this second definition is reported
             // as FieldNo=1.
             AddAdvField(t, "", adtInteger);
         },
         30499, "Missing field name. FieldNo=1, table 'Bad'"},
        {[&](TQUVTable& t) { AddAdvField(t, "Code", adtChar, 0); }, 30453,
         "Cannot create table 'Bad' with field: Code CHAR(0)"},
        {[&](TQUVTable& t) { AddAdvField(t, "Wide", adtWideString, 0); }, 30453,
         "Cannot create table 'Bad' with field: Wide WIDESTRING(0)"},
        {[&](TQUVTable& t) { AddAdvField(t, "Raw", adtVarBytes, -1); }, 30453,
         "Cannot create table 'Bad' with field: Raw VARBYTES(-1)"},
        {[&](TQUVTable& t) { t.FieldDefs().Add("Name", db::ftString, 0); }, 30453,
         "Cannot create table 'Bad' with field: Name STRING(0)"},
        {[&](TQUVTable& t) { AddAdvField(t, "Notes", adtMemo).BlobCompressionAlgorithm = 1; }, 20257,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Notes'. Cannot create table 'Bad'"},
        {[&](TQUVTable& t) {
             // Mode 10 is one past the upper end of the range. The case before sets an algorithm
             // but no mode, so there the mode's initial value is what gets refused.
             TQUVAdvFieldDef& notes = AddAdvField(t, "Notes", adtWideMemo);
             notes.BlobCompressionAlgorithm = 3;
             notes.BlobCompressionMode = 10;
         },
         20257, "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Notes'. Cannot create table 'Bad'"},
    };
    for (const TCase& t : cases) {
        // A new component for each case, as definitions left from an earlier one would add up and
        // could raise the wrong error first.
        TQUVTable& bad = NewDefinition("Bad");
        t.Define(bad);
        const EQUVException e = CatchEngineError([&] { bad.CreateTable(); });
        EXPECT_EQ(t.Code, e.NativeError) << t.Message;
        EXPECT_EQ(0u, e.Message.find(t.Message)) << e.Message;
        // A refusal must also let go of the database and leave no table behind, so both are
        // checked after each case.
        EXPECT_EQ(0, bad.UsageFlags()) << t.Message;
        EXPECT_FALSE(bad.Exists()) << t.Message;
        delete &bad;
    }
    // Compression levels 1 to 9 are taken.
    TQUVTable& good = NewDefinition("Good");
    TQUVAdvFieldDef& notes = AddAdvField(good, "Notes", adtMemo);
    notes.BlobCompressionAlgorithm = 1;
    notes.BlobCompressionMode = 1;
    good.CreateTable();
    EXPECT_TRUE(good.Exists());
    // A name of blanks counts as missing. This arrives as a database error with a plain text, not
    // as an engine error with a code.
    EXPECT_EQ("Missing TableName property", DatabaseErrorText([&] { NewDefinition(" ").CreateTable(); }));
}

TEST_P(TableDefinitions, DefaultsAndLimitsTakeTheirColumnsTypes) {
    TQUVTable& t = NewDefinition("Defaults");
    AddAdvField(t, "ID", adtInteger);
    // Text given for an integer column. Creating the table turns it into the integer 42, which the
    // data type check after opening confirms.
    AddAdvField(t, "N", adtInteger).DefaultValue.SetAsString("42");
    TQUVAdvFieldDef& blank = AddAdvField(t, "Blank", adtInteger);
    blank.DefaultValue.SetAsBuffer("", 1, bdtString, true);
    AddAdvField(t, "Made", adtDate).DefaultValue.SetAsString("CURRENT_DATE");
    // An integer has no length, so the 7 is dropped and the stored size reads 0.
    AddAdvField(t, "Sized", adtInteger, 7);
    AddAdvField(t, "G", adtGuid, 0);
    TQUVAdvFieldDef& limited = AddAdvField(t, "L", adtInteger);
    limited.MinValue.SetAsString("1");
    limited.MaxValue.SetAsBuffer("", 1, bdtString, true);
    t.CreateTable();

    t.Open();
    const TQUVAdvFieldDefs& defs = t.AdvFieldDefs();
    EXPECT_EQ(bdtInteger, defs.FindByName("N")->DefaultValue.DataType()) << "a constant takes the column's type";
    EXPECT_TRUE(defs.FindByName("Blank")->DefaultValue.IsNull());
    EXPECT_EQ("CURRENT_DATE", defs.FindByName("Made")->DefaultValue.GetAsString()) << "an expression stays text";
    EXPECT_EQ(0, defs.FindByName("Sized")->Size);
    // Index 5 is column G: ID, N, Blank, Made and Sized take 0 to 4.
    EXPECT_EQ(38, t.EngineFieldDefs().GetItem(5).Size);
    EXPECT_EQ(1, defs.FindByName("L")->MinValue.GetAsInteger());
    EXPECT_TRUE(defs.FindByName("L")->MaxValue.IsNull());

    t.Append();
    EXPECT_EQ(42, t.FieldByName("N").AsInteger());
    EXPECT_TRUE(t.FieldByName("Blank").IsNull());
    EXPECT_FALSE(t.FieldByName("Made").IsNull()) << "the expression gives every new record its value";
    // One below the minimum of 1, which was given as text, so the limit must have been converted
    // to the column's type to be compared.
    t.FieldByName("L").SetAsInteger(0);
    EXPECT_THROW(t.Post(), db::EDatabaseError);
    // The stored maximum is null, so no upper limit applies and even a million is accepted.
    t.FieldByName("L").SetAsInteger(1000000);
    t.Post();
}

// Withdraws the engine's services for the life of the object.
class TWithoutEngineServices {
public:
    // The reference is bound before the services are withdrawn. The other way round there would be
    // nothing left to fetch, and the destructor could not put the same object back.
    TWithoutEngineServices() : services_(QUVGetEngineServices()) { QUVRegisterEngineServices(nullptr); }
    ~TWithoutEngineServices() { QUVRegisterEngineServices(&services_); }
    // A copy would register the services again at its own end, while the first object still counts
    // on their absence.
    TWithoutEngineServices(const TWithoutEngineServices&) = delete;
    TWithoutEngineServices& operator=(const TWithoutEngineServices&) = delete;

private:
    // Only a reference is held, so the services object must outlive this one.
    TQUVEngineServices& services_;
};

TEST_P(TableDefinitions, ATextDefaultNeedsTheExpressionServices) {
    // Lives to the end of the test, so both creations below run without the services.
    TWithoutEngineServices none;
    TQUVTable& text = NewDefinition("TextDefault");
    // The column is an integer and the default is text, so its value has to be worked out before
    // it can be checked. Without the services the creation is refused instead of storing a default
    // nobody has verified.
    AddAdvField(text, "X", adtInteger).DefaultValue.SetAsString("6*7");
    const EQUVException e = CatchEngineError([&] { text.CreateTable(); });
    EXPECT_EQ(20411, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Cannot create table 'TextDefault'. The default value of field 'X' cannot be "
                                 "checked without the expression services"))
        << e.Message;
    EXPECT_EQ(0, text.UsageFlags());

    // A default of the column's own type needs nothing.
    TQUVTable& typed = NewDefinition("TypedDefault");
    AddAdvField(typed, "X", adtInteger).DefaultValue.SetAsInteger(7);
    typed.CreateTable();
    EXPECT_TRUE(typed.Exists());
}

TEST_P(TableDefinitions, IndexColumnsKeepOnlyTheSizesTheyCanUse) {
    TQUVTable& t = NewDefinition("Sized");
    AddAdvField(t, "Name", adtString, 30);
    AddAdvField(t, "Code", adtWideString, 8);
    AddAdvField(t, "N", adtInteger);
    // Given and Kept hold one entry per index column, separated by semicolons.
    struct TIndex {
        const char* Name;
        const char* Fields;
        const char* Given;
        const char* Kept;
    };
    // A size is kept only where the column can use it, otherwise 20 is stored. For "Name,N" with
    // "10;" the string Name keeps 10 and the integer N gets 20. The 5 given for the integer in ByN
    // and the 0 in ByCode both become 20. Field lists may be separated by commas or semicolons.
    const TIndex indexes[] = {
        {"ByNameN", "Name,N", "10;", "10;20"},
        {"ByCode", "Code", "0", "20"},
        {"ByN", "N", "5", "20"},
        {"ByNameCode", "Name;Code", "", "20;20"},
    };
    for (const TIndex& index : indexes) {
        TQUVAdvIndexDef& def = t.AdvIndexDefs().Add();
        def.Name = index.Name;
        def.Fields = index.Fields;
        def.MaxIndexedSizes = index.Given;
    }
    t.CreateTable();
    // The component is still closed here: CreateTable itself writes the corrected sizes back into
    // the definitions it was given, in the same order.
    for (std::int32_t i = 0; i < t.AdvIndexDefs().GetCount(); ++i)
        EXPECT_EQ(indexes[i].Kept, t.AdvIndexDefs().GetItem(i).MaxIndexedSizes) << indexes[i].Name;
    EXPECT_EQ(4, t.IndexDefs().Count()) << "IndexDefs follow the advanced definitions";

    t.Open();
    // Goes past the component to the cursor's own definitions, to show that the corrected sizes
    // were stored and not just written back.
    const TQUVIndexDef* byNameN = t.Cursor()->IndexDefs.FindByName("ByNameN");
    ASSERT_NE(nullptr, byNameN);
    EXPECT_EQ(10, byNameN->GetColumn(0).MaxIndexedSize);
    EXPECT_EQ(20, byNameN->GetColumn(1).MaxIndexedSize);
}

// ---- dropping, emptying and renaming ------------------------------------------------------------

TEST_P(TableDefinitions, TablesAreEmptiedRenamedAndDropped) {
    CreateStaff(kStaff);
    TQUVTable& staff = NewDefinition("Staff");

    // An existing table is never replaced.
    staff.FieldDefs().Add("Other", db::ftInteger);
    // The component's definitions differ from the stored table, so the three records found after
    // opening prove that the old table was left alone.
    EXPECT_EQ(20410, EngineErrorCode([&] { staff.CreateTable(); }));
    staff.Open();
    EXPECT_EQ(3, staff.RecordCount());
    EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorText([&] { staff.EmptyTable(); }));
    staff.Close();

    staff.EmptyTable();
    staff.Open();
    EXPECT_EQ(0, staff.RecordCount());
    // One record goes in after the emptying, so that the renames below can be seen to keep data.
    staff.AppendRecord({rtl::Variant(9), Text("Ivy")});
    staff.Close();

    staff.RenameTable("People");
    // The component takes over the new name, so the calls that follow work on "People" without
    // setting it again.
    EXPECT_EQ("People", staff.TableName());
    EXPECT_FALSE(TableExists("Staff"));
    staff.RenameField("Name", "FullName");
    EXPECT_FALSE(staff.Exclusive) << "exclusive for the rename only";
    staff.Open();
    EXPECT_EQ("Ivy", staff.FieldByName("FullName").AsString());

    // Dropping closes the table first.
    staff.DeleteTable();
    EXPECT_FALSE(staff.Active());
    EXPECT_FALSE(staff.Exists());
    EXPECT_EQ(0, staff.UsageFlags());

    // Each operation gets a component of its own, so the state left by one cannot decide the
    // outcome of the next.
    const std::function<void(TQUVTable&)> unnamed[] = {
        [](TQUVTable& t) { t.Open(); }, [](TQUVTable& t) { t.DeleteTable(); },
        [](TQUVTable& t) { t.RenameTable("X"); }, [](TQUVTable& t) { t.CreateTable(); }};
    for (const auto& run : unnamed)
        EXPECT_EQ("Missing TableName property", DatabaseErrorText([&] { run(NewDefinition("")); }));
}

TEST_P(TableDefinitions, TemporaryTablesLiveInTemp) {
    TQUVTable& scratch = NewDefinition("Scratch");
    // Switching to temporary also moves the component to the temporary database. The switch is
    // refused while the table is open, as checked further down.
    scratch.SetTemporary(true);
    EXPECT_TRUE(scratch.Temporary());
    EXPECT_EQ(QUVTemporaryDatabaseName, scratch.DatabaseName());
    scratch.FieldDefs().Add("ID", db::ftInteger);
    scratch.FieldDefs().Add("Name", db::ftString, 10);
    scratch.CreateTable();
    scratch.Open();
    scratch.AppendRecord({rtl::Variant(1), Text("one")});
    EXPECT_EQ("Cannot perform this operation on an open dataset",
              DatabaseErrorText([&] { scratch.SetTemporary(false); }));

    // Reaches the same table through the database name alone, without the temporary flag, so the
    // table is visible to other components.
    TQUVTable& seen = *new TQUVTable(Module.get());
    seen.SetDatabaseName(QUVTemporaryDatabaseName);
    seen.SetTableName("Scratch");
    seen.Open();
    EXPECT_EQ(1, seen.RecordCount());
    // Has to close before the drop, because a table that another dataset holds open is not
    // deleted. The scratch component itself may stay open, as DeleteTable closes it.
    seen.Close();
    scratch.DeleteTable();
    EXPECT_FALSE(seen.Exists());
}

// ---- indexes -------------------------------------------------------------------------------------

TEST_P(TableDefinitions, IndexesAreAddedAndDroppedOpenOrClosed) {
    CreateStaff(kStaff);
    TQUVTable& staff = NewDefinition("Staff");
    // The field list is given with a comma and a blank and is read back as "Name;Dept".
    staff.AddIndex("ByName", "Name, Dept", 0, "Dept");
    // The definitions are read again after each change of the indexes, so the lookup that follows
    // sees what is stored and not an earlier list.
    staff.IndexDefs().Update();
    const db::TIndexDef& byName = staff.IndexDefs().FindOrRaise("ByName");
    EXPECT_EQ("Name;Dept", byName.Fields);
    EXPECT_EQ("Dept", byName.DescFields);
    EXPECT_EQ(0, staff.UsageFlags());

    staff.SetIndexName("ByName");
    staff.Open();
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 1}), Ints(staff));
    // Added while the table is open and another index is current. Falling scores 40, 30, 10 give
    // the ids 1, 3, 2.
    staff.AddIndex("ByScore", "Score", db::ixDescending);
    staff.SetIndexName("ByScore");
    EXPECT_EQ((std::vector<std::int32_t>{1, 3, 2}), Ints(staff));

    // Dropping the current index of the open table leaves natural order.
    staff.Last();
    staff.DeleteIndex("ByScore");
    EXPECT_EQ("", staff.IndexName());
    EXPECT_EQ(2, Id(staff)) << "the current record stays";
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), Ints(staff));
    staff.IndexDefs().Update();
    EXPECT_EQ(nullptr, staff.IndexDefs().Find("ByScore"));

    struct TCase {
        std::function<void()> Run;
        std::int32_t Code;
        const char* Message;
    };
    // All of these run against the open table. An existing name is refused even when the fields
    // differ: ByName was made on Name and Dept, here it is asked for on Score.
    const TCase cases[] = {
        {[&] { staff.AddIndex("", "Name", 0); }, 20046, "Invalid index name ''"},
        {[&] { staff.AddIndex("X", "", 0); }, 20047, "Cannot find index field ''"},
        {[&] { staff.AddIndex("X", "Nope", 0); }, 20050, "Cannot find index field 'Nope'"},
        {[&] { staff.AddIndex("ByName", "Score", 0); }, 20022, "Cannot create index 'ByName'. Index already exists"},
        {[&] { staff.DeleteIndex("Nope"); }, 20021, "Cannot delete index 'Nope'. Index not found"},
    };
    for (const TCase& t : cases) {
        const EQUVException e = CatchEngineError(t.Run);
        EXPECT_EQ(t.Code, e.NativeError) << t.Message;
        EXPECT_EQ(0u, e.Message.find(t.Message)) << e.Message;
    }
    staff.Close();
    staff.DeleteIndex("ByName");
    staff.IndexDefs().Update();
    EXPECT_EQ(nullptr, staff.IndexDefs().Find("ByName"));
}

// ---- transactions ------------------------------------------------------------------------------

TEST_F(TTableFixture, DefinitionChangesAreRefusedInsideATransaction) {
    UseStore(TStoreKind::Disk);
    CreateStaff(kStaff);
    // Started after the staff table is created, as CreateTable is one of the operations refused
    // from here on.
    Hr->StartTransaction();
    struct TCase {
        std::function<void(TQUVTable&)> Run;
        std::int32_t Code;
        const char* Operation;
    };
    // Each operation reports a code of its own and its own name in the message, so a case cannot
    // pass on the refusal of another.
    const TCase cases[] = {
        {[](TQUVTable& t) {
             t.SetTableName("New");
             t.FieldDefs().Add("ID", db::ftInteger);
             t.CreateTable();
         },
         20182, "CreateTable"},
        {[](TQUVTable& t) { t.DeleteTable(); }, 20183, "DeleteTable"},
        {[](TQUVTable& t) { t.RenameTable("Other"); }, 20181, "RenameTable"},
        {[](TQUVTable& t) { t.RenameField("Name", "FullName"); }, 20179, "RenameField"},
        {[](TQUVTable& t) { t.AddIndex("ByScore", "Score", 0); }, 20175, "AddIndex"},
        {[](TQUVTable& t) {
             // The one case that opens its table, and the reason the loop closes it before
             // expecting the usage flags to be 0.
             t.Open();
             t.DeleteIndex("ByDeptName");
         },
         20177, "DeleteIndex"},
    };
    for (const TCase& c : cases) {
        TQUVTable& staff = NewQUVTable("Staff", false);
        const EQUVException e = CatchEngineError([&] { c.Run(staff); });
        EXPECT_EQ(c.Code, e.NativeError) << c.Operation;
        EXPECT_EQ(0u, e.Message.find("Cannot perform '" + std::string(c.Operation) +
                                     "' operation on a database in transaction"))
            << e.Message;
        staff.Close();
        EXPECT_EQ(0, staff.UsageFlags()) << c.Operation;
    }
    // After all the refusals nothing may have changed: no new table, the same records, the same
    // three indexes and the old field name.
    EXPECT_FALSE(NewQUVTable("New", false).Exists());
    TQUVTable& staff = NewQUVTable("Staff");
    EXPECT_EQ(3, staff.RecordCount());
    EXPECT_EQ(3, staff.IndexDefs().Count());
    EXPECT_EQ("Name", staff.Fields()[1].FieldName());
    // EmptyTable refuses an open dataset, so the table is closed first.
    staff.Close();

    // Emptying runs in a transaction too.
    staff.EmptyTable();
    staff.Open();
    EXPECT_EQ(0, staff.RecordCount());
    Hr->Rollback();
}

// ---- other datasets and connections on the table ---------------------------------------------------

TEST_F(TTableFixture, ATableAnotherDatasetHasOpenIsNotDroppedOrRenamed) {
    UseStore(TStoreKind::Disk);
    CreateStaff(kStaff);
    // Opened through the same connection as the table under test, which is why the messages speak
    // of other cursors and not of another user.
    TQUVTable& holder = NewQUVTable("Staff");
    TQUVTable& staff = NewQUVTable("Staff", false);
    struct TCase {
        std::function<void()> Run;
        std::int32_t Code;
        const char* Message;
    };
    // Dropping has its own code for a table in use. Renaming and emptying fail earlier, on the
    // attempt to get exclusive access, and so share one code and message.
    const TCase cases[] = {
        {[&] { staff.DeleteTable(); }, 20017, "Cannot delete table 'Staff'. Table is open by another dataset"},
        {[&] { staff.RenameTable("Other"); }, 20242,
         "Cannot access table 'Staff' in exclusive mode. Probably the table is open by another cursors"},
        {[&] { staff.EmptyTable(); }, 20242,
         "Cannot access table 'Staff' in exclusive mode. Probably the table is open by another cursors"},
    };
    for (const TCase& t : cases) {
        const EQUVException e = CatchEngineError(t.Run);
        EXPECT_EQ(t.Code, e.NativeError) << t.Message;
        EXPECT_EQ(0u, e.Message.find(t.Message)) << e.Message;
        EXPECT_EQ(0, staff.UsageFlags());
    }
    EXPECT_EQ(3, holder.RecordCount());
    holder.Close();
    staff.RenameTable("Other");
    // The component now carries the name "Other", so this asks for the renamed table.
    EXPECT_TRUE(staff.Exists());
}

// Two users on one database file: the fixture's own connection, and HR2 in the session "Theirs".
// The staff table is created before the second connection opens, and waits run on a fake clock.
class TableLocks : public TTableFixture {
protected:
    TableLocks() {
        UseStore(TStoreKind::Disk, true);
        CreateStaff(kStaff);
        // A session of its own: the file's data and locks as another user has them.
        auto* session = new TQUVSession(Module.get());
        // The session is named and active before the database refers to it by name. MultiUser is
        // likewise set before Open.
        session->SetSessionName("Theirs");
        session->SetActive(true);
        TQUVDatabase& second = NewDatabase("HR2", Path);
        second.SetSessionName("Theirs");
        second.MultiUser = true;
        second.Open();
    }
    // A table of the other user.
    TQUVTable& TheirTable(bool open = true) {
        // The module owns the table. Passing false leaves it closed, for settings such as
        // Exclusive that have to be made before opening.
        auto* table = new TQUVTable(Module.get());
        table->SetSessionName("Theirs");
        table->SetDatabaseName("HR2");
        table->SetTableName("Staff");
        if (open) table->Open();
        return *table;
    }
    // Both ends are included. The range picks out the pauses of one kind of lock wait, so shorter
    // or longer pauses recorded by other waits do not disturb the count.
    std::int32_t SleepsBetween(std::int32_t from, std::int32_t to) const {
        return static_cast<std::int32_t>(std::count_if(clock.Sleeps.begin(), clock.Sleeps.end(),
                                                       [&](std::int32_t ms) { return ms >= from && ms <= to; }));
    }

    // As a member it exists before the constructor body runs, so pauses from the setup may be
    // recorded as well. Tests that count clear Sleeps first.
    TFakeClock clock;
};

TEST_F(TableLocks, AnIndexIsAddedOnlyUnderTheExclusiveLock) {
    TQUVTable& theirs = TheirTable();
    TQUVTable& staff = NewQUVTable("Staff");
    clock.Sleeps.clear();
    const EQUVException e = CatchEngineError([&] { staff.AddIndex("ByScore", "Score", 0); });
    EXPECT_EQ(20228, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Cannot access table 'Staff' in exclusive mode. Probably the table is open by "
                                 "another user"))
        << e.Message;
    // Each try is followed by one pause of varying length, from half the delay to just below it. A
    // delay of 100 ms, for example, would count pauses from 50 to 99.
    EXPECT_EQ(QUVAddIndexLockWait.Tries,
              SleepsBetween(QUVAddIndexLockWait.DelayMs / 2, QUVAddIndexLockWait.DelayMs - 1))
        << "about 5 s of tries";
    staff.IndexDefs().Update();
    EXPECT_EQ(nullptr, staff.IndexDefs().Find("ByScore"));

    theirs.Close();
    // The same call succeeds on the still open table once the other user has closed theirs, and
    // the table stays open through it.
    staff.AddIndex("ByScore", "Score", 0);
    staff.SetIndexName("ByScore");
    EXPECT_EQ((std::vector<std::int32_t>{2, 3, 1}), Ints(staff));
    EXPECT_TRUE(staff.Active());
}

TEST_F(TableLocks, TablesAnotherConnectionHasOpenStayAsTheyAre) {
    TQUVTable& theirs = TheirTable();
    TQUVTable& staff = NewQUVTable("Staff", false);
    // All three need the table exclusively. Here another connection holds it, so the message names
    // another user, unlike the test with two datasets on one connection.
    const std::function<void()> refused[] = {[&] { staff.DeleteTable(); }, [&] { staff.RenameTable("Other"); },
                                             [&] { staff.EmptyTable(); }};
    for (const auto& run : refused) {
        const EQUVException e = CatchEngineError(run);
        EXPECT_EQ(0u, e.Message.find("Cannot access table 'Staff' in exclusive mode. Probably the table is open by "
                                     "another user"))
            << e.Message;
        EXPECT_EQ(0, staff.UsageFlags());
    }
    EXPECT_EQ(3, theirs.RecordCount());
    EXPECT_TRUE(staff.Exists());
}

TEST_F(TableLocks, AQueryTableThatCannotOpenKeepsTheInnerErrorsKind) {
    // Created closed so that Exclusive is set before the table opens. From then on the query
    // cannot open it.
    TQUVTable& theirs = TheirTable(false);
    theirs.Exclusive = true;
    theirs.Open();
    const struct {
        const char* Table;
        TQUVErrorKind Kind;
        const char* Inner;  // the inner error's message, empty: only its start is known
    } cases[] = {
        {"Staff", TQUVErrorKind::Locked, ""},
        // The inner message keeps its own code, the wrapper adds its own.
        {"Nowhere", TQUVErrorKind::Misuse, "Table 'Nowhere' not exists. - Native error: 30396"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        // A new query for each case, gone before the next begins, so a failed opening leaves
        // nothing to the following one.
        TQUVQuery query;
        query.SetDatabaseName(DatabaseName);
        query.SQL().SetText(std::string("SELECT * FROM ") + c.Table);
        const EQUVException e = CatchEngineError([&] { query.Open(); });
        // The code is the wrapper's in both cases, and only the kind tells a locked table from a
        // missing one. Callers that react to a lock depend on the kind being passed through.
        EXPECT_EQ(10303, e.NativeError);
        EXPECT_EQ(c.Kind, e.Kind());
        const std::string start = std::string("Error on opening table \"") + c.Table + "\" (InMemory = 0) in SQL query: ";
        EXPECT_EQ(0u, e.Message.find(start + c.Inner)) << e.Message;
        // With the inner text known, the whole message is compared: it holds the inner code 30396
        // and then ends with the wrapper's 10303.
        if (*c.Inner) {
            EXPECT_EQ(start + c.Inner + " - Native error: 10303", e.Message);
        }
    }
    // Once the holder lets go, the query reads the table.
    theirs.Close();
    TQUVQuery query;
    query.SetDatabaseName(DatabaseName);
    query.SQL().SetText("SELECT * FROM Staff");
    query.Open();
    EXPECT_EQ(3, query.RecordCount());
}

TEST_F(TableLocks, ARangeWaitsForTheReadLockBeforeItsFirstRecord) {
    TQUVTable& theirs = TheirTable();
    TQUVTable& staff = NewQUVTable("Staff", false);
    // The range values are compared with the current index, so the index on the id is chosen
    // before the range is set.
    staff.SetIndexName("ById");
    staff.Open();
    // A single try is enough, as nobody else holds a lock yet. Without this lock the range would
    // succeed at once, so the test stops here if it is not granted.
    ASSERT_TRUE(theirs.Cursor()->LockTable(QUVLockWrite, QUVLockOneTry));
    clock.Sleeps.clear();
    EXPECT_THROW(staff.SetRange({rtl::Variant(2)}, {rtl::Variant(3)}), EQUVException);
    EXPECT_EQ(QUVRangeLockWait.Tries, SleepsBetween(QUVRangeLockWait.DelayMs / 2, QUVRangeLockWait.DelayMs - 1))
        << "about 90 s for the range's lock";
    theirs.Cursor()->UnlockTable(QUVLockWrite, false);
    // Clears what the failed attempt may have left of the range before it is set again.
    staff.CancelRange();
    staff.SetRange({rtl::Variant(2)}, {rtl::Variant(3)});
    // Both ends belong to the range: from 2 to 3 gives exactly these two ids.
    EXPECT_EQ((std::vector<std::int32_t>{2, 3}), Ints(staff));
}

} // namespace
