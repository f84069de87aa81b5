// The engine's dataset: filters by text and by handler, FindFirst and its
// sisters, Locate, Lookup and lookup fields through the cursor, the cursor
// operations of the SQL layer (filter expressions, index changes,
// projections), and LASTAUTOINC through the engine's table opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "ExprTestSupport.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

namespace {

using TIds = std::vector<std::int32_t>;
using TLog = std::vector<std::string>;

TIds Ids(TQUVDataSet& ds) {
    TIds ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID").AsInteger());
    return ids;
}

std::int32_t Current(TQUVDataSet& ds) { return ds.FieldByName("ID").AsInteger(); }

class DataSetSearch : public TDataSetFixture {
protected:
    DataSetSearch() {
        UseStore(TStoreKind::Disk);
        CreateStaff(Connection(), kFiveStaff);
    }
};

// ---- filters -----------------------------------------------------------------------

TEST_F(DataSetSearch, FilterTextsSelectTheRecordsShown) {
    TTestTable& ds = NewTable("Staff", false);
    ds.SetFilter("Score > 25");
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(3, ds.RecordCount());
    EXPECT_EQ((TIds{3, 4, 5}), Ids(ds));

    ds.Last();
    ds.SetFilterOptions(db::foCaseInsensitive);
    ds.SetFilter("Name = 'b*'");
    EXPECT_EQ(2, Current(ds)) << "a new filter shows its first record";
    EXPECT_EQ((TIds{2}), Ids(ds));
    ds.SetFilterOptions(db::foCaseInsensitive | db::foNoPartialCompare);
    EXPECT_TRUE(ds.IsEmpty());

    ds.SetFilter("Score >= 20 AND Score <= 40");
    EXPECT_THROW(ds.SetFilter("Nope = 1"), EQUVException);
    EXPECT_EQ("Score >= 20 AND Score <= 40", ds.Filter()) << "a text that does not parse changes nothing";
    EXPECT_EQ((TIds{2, 3, 4}), Ids(ds));

    ds.Last();
    ds.SetFiltered(false);
    EXPECT_EQ(1, Current(ds));
    EXPECT_EQ(5, ds.RecordCount());
}

TEST_F(DataSetSearch, AFilterHandlerJudgesEachRecordAndItsErrorsAreReported) {
    TTestTable& ds = NewTable("Staff");
    int calls = 0;
    ds.SetOnFilterRecord([&](db::TDataSet& d, bool& accept) {
        ++calls;
        EXPECT_EQ(db::dsFilter, d.State());
        const std::int32_t id = d.FieldByName("ID").AsInteger();
        if (id == 3) {
            accept = false;
            throw db::EDatabaseError("no threes");
        }
        accept = id % 2 == 1;
    });
    EXPECT_EQ(5, ds.RecordCount()) << "an unfiltered dataset asks no handler";
    EXPECT_EQ(0, calls);
    ds.SetFiltered(true);
    EXPECT_EQ((TIds{1, 5}), Ids(ds));
    EXPECT_GT(calls, 0);
    ASSERT_FALSE(Dialogs->Calls.empty());
    EXPECT_EQ("warn: no threes", Dialogs->Calls.back());

    std::int32_t above = 3;
    ds.SetOnFilterRecord([&](db::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() > above; });
    EXPECT_EQ((TIds{4, 5}), Ids(ds));
    above = 1;
    ds.Refresh();
    EXPECT_EQ((TIds{2, 3, 4, 5}), Ids(ds)) << "a refresh asks the handler again";
    ds.SetOnFilterRecord(nullptr);
    EXPECT_EQ(5, ds.RecordCount());
    ds.SetOnFilterRecord([](db::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() < 3; });
    ds.SetFiltered(false);
    EXPECT_EQ((TIds{1, 2, 3, 4, 5}), Ids(ds)) << "without the filter the handler judges nothing";
}

TEST_F(DataSetSearch, FindFirstAndItsSistersSearchByTheFilterUnfiltered) {
    TTestTable& ds = NewTable("Staff");
    ds.SetFilter("Score >= 30");
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(3, Current(ds));
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(4, Current(ds));
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(5, Current(ds));
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(5, Current(ds));
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(4, Current(ds));
    EXPECT_EQ(5, ds.RecordCount()) << "the filter applied only while searching";
    EXPECT_EQ((TIds{1, 2, 3, 4, 5}), Ids(ds));
}

// ---- Locate and Lookup -----------------------------------------------------------------

TEST_F(DataSetSearch, LocateMovesToTheFirstMatchAndLookupMovesNothing) {
    TTestTable& ds = NewTable("Staff");
    ds.Log.clear();
    EXPECT_TRUE(ds.Locate("Name", rtl::Variant(std::string("Dee")), 0));
    EXPECT_EQ(4, Current(ds));
    EXPECT_EQ((TLog{"BeforeScroll", "AfterScroll"}), ds.Log);
    ds.Log.clear();
    EXPECT_FALSE(ds.Locate("Name", rtl::Variant(std::string("Zed")), 0));
    EXPECT_EQ((TLog{"BeforeScroll"}), ds.Log);
    EXPECT_EQ(4, Current(ds));
    EXPECT_TRUE(ds.Locate("Name", rtl::Variant(std::string("e")), db::loCaseInsensitive | db::loPartialKey));
    EXPECT_EQ(5, Current(ds));
    EXPECT_FALSE(ds.Locate("Name", rtl::Variant(std::string("e")), db::loPartialKey));
    EXPECT_TRUE(ds.Locate("ID;Score", rtl::Variant::Array({rtl::Variant(2), rtl::Variant(20)}), 0));
    EXPECT_EQ(2, Current(ds));
    EXPECT_FALSE(ds.Locate("ID;Score", rtl::Variant::Array({rtl::Variant(2), rtl::Variant(30)}), 0));
    EXPECT_EQ(db::dsBrowse, ds.State());

    ds.Log.clear();
    EXPECT_EQ("Cy", ds.Lookup("ID", rtl::Variant(3), "Name").AsString());
    const rtl::Variant both = ds.Lookup("ID", rtl::Variant(5), "Name;Score");
    ASSERT_EQ(2u, both.Items().size());
    EXPECT_EQ("Eve", both.Items()[0].AsString());
    EXPECT_EQ(50, both.Items()[1].AsInteger<std::int32_t>());
    EXPECT_TRUE(ds.Lookup("ID", rtl::Variant(9), "Name").IsNull());
    EXPECT_TRUE(ds.Log.empty());
    EXPECT_EQ(2, Current(ds)) << "the record shown stays";
    EXPECT_EQ((TIds{1, 2, 3, 4, 5}), Ids(ds));

    ds.Close();
    EXPECT_EQ(QUVErrLocateClosed.Code, EngineErrorCode([&] { ds.Locate("ID", rtl::Variant(1), 0); }));
}

TEST_F(DataSetSearch, LookupFieldsTakeTheirValuesFromAnotherDataSet) {
    TQUVFieldDefs fields;
    AddField(fields, "StaffID", adtInteger);
    AddField(fields, "Note", adtString, 20);
    CreateTable("Notes", fields);
    TTestTable& staff = NewTable("Staff");
    TTestTable& notes = NewTable("Notes", false);
    db::TComponent form;
    auto* staffId = new db::TIntegerField(&form);
    staffId->SetFieldName("StaffID");
    staffId->SetDataSet(&notes);
    auto* who = new db::TStringField(&form, 20);
    who->SetFieldName("Who");
    who->SetFieldKind(db::TFieldKind::fkLookup);
    who->LookupDataSet = &staff;
    who->KeyFields = "StaffID";
    who->LookupKeyFields = "ID";
    who->LookupResultField = "Name";
    who->SetDataSet(&notes);
    notes.Open();
    notes.AppendRecord({rtl::Variant(4)});
    notes.AppendRecord({rtl::Variant(9)});
    staff.Last();
    notes.First();
    EXPECT_EQ("Dee", who->AsString());
    notes.Next();
    EXPECT_TRUE(who->IsNull());
    EXPECT_EQ(5, Current(staff)) << "looking up moved nothing";
    notes.Close();
}

// ---- operations of the SQL layer --------------------------------------------------------

TEST_F(DataSetSearch, FilterExpressionsIndexesAndProjectionsComeFromTheSQLLayer) {
    TTestTable& ds = NewTable("Staff");
    TQUVSQLExpression condition;
    condition.ParseFilter(ds.Cursor(), "ID <= 2 OR Score = 50", false, false);
    ds.SetFilterExpression(&condition);
    EXPECT_EQ((TIds{1, 2, 5}), Ids(ds));
    ds.SetFilterExpression(nullptr);
    EXPECT_EQ(5, ds.RecordCount());

    ds.ChangeCurrentIndex("ByName");
    EXPECT_EQ((std::vector<std::uint16_t>{2}), ds.IndexFieldMap());
    EXPECT_TRUE(ds.FieldByName("Name").IsIndexField());
    ds.Cursor()->SetToEnd();
    EXPECT_EQ((TIds{1, 2, 3, 4, 5}), Ids(ds));
    EXPECT_FALSE(ds.HasScanConditions());
    EXPECT_EQ(QUVErrIndexMapNotFound.Code, EngineErrorCode([&] { ds.ChangeCurrentIndex("Nope"); }));
    ds.ChangeCurrentIndex("");
    EXPECT_TRUE(ds.IndexFieldMap().empty());

    TQUVCursor* cursor = ds.Cursor();
    QUVDataSetSetProjection(ds, {"Name", "ID"}, {"Who", "Key"});
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(cursor, ds.Cursor()) << "reopened on the same cursor";
    ASSERT_EQ(2, ds.FieldCount());
    EXPECT_EQ("Who", ds.Fields()[0].FieldName());
    ds.First();
    EXPECT_EQ("Ada", ds.FieldByName("Who").AsString());
    EXPECT_EQ(1, ds.FieldByName("Key").AsInteger());
    EXPECT_EQ(5, ds.RecordCount());
    EXPECT_NE(nullptr, ds.Database());

    EXPECT_THROW(QUVDataSetSetProjection(ds, {"Nope"}, {"X"}), EQUVException);
    EXPECT_TRUE(ds.Active()) << "a failed projection leaves the dataset open";
}

// ---- LASTAUTOINC ---------------------------------------------------------------------

class LastAutoincStores : public TDataSetFixture, public ::testing::WithParamInterface<TStoreKind> {};

TEST_P(LastAutoincStores, ReadsTheTableThroughTheEnginesOpener) {
    UseStore(GetParam());
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtAutoinc);
    AddField(fields, "Name", adtString, 20);
    CreateTable("Counted", fields);
    TTestTable& ds = NewTable("Counted");
    for (const char* name : {"a", "b", "c"}) ds.AppendRecord({rtl::Variant(), rtl::Variant(std::string(name))});

    const bool inMemory = GetParam() == TStoreKind::Memory;
    auto parsed = std::make_unique<TParsed>(inMemory ? "LASTAUTOINC(Counted MEMORY, ID)" : "LASTAUTOINC(Counted, ID)");
    parsed->Expression.DatabaseName = DatabaseName;
    parsed->Expression.ParseValueExpression(nullptr, parsed->Lexer);
    EXPECT_EQ(3, parsed->Expression.GetValue(true)->GetAsLargeInt());
    ds.AppendRecord({rtl::Variant(), rtl::Variant(std::string("d"))});
    EXPECT_EQ(4, parsed->Expression.GetValue(true)->GetAsLargeInt()) << "asked anew at each evaluation";

    auto missing = std::make_unique<TParsed>(inMemory ? "LASTAUTOINC(Counted MEMORY, Nope)" : "LASTAUTOINC(Counted, Nope)");
    missing->Expression.DatabaseName = DatabaseName;
    EXPECT_EQ(30337, EngineErrorCode([&] { missing->Expression.ParseValueExpression(nullptr, missing->Lexer); }));
    auto noTable = std::make_unique<TParsed>(inMemory ? "LASTAUTOINC(Gone MEMORY, ID)" : "LASTAUTOINC(Gone, ID)");
    noTable->Expression.DatabaseName = DatabaseName;
    EXPECT_THROW(noTable->Expression.ParseValueExpression(nullptr, noTable->Lexer), EQUVException);
}

INSTANTIATE_TEST_SUITE_P(Stores, LastAutoincStores, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return StoreName(info.param); });

TEST_F(TDataSetFixture, LastAutoincLetsGoOfATableItsDatabaseCloses) {
    UseStore(TStoreKind::Disk);
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtAutoinc);
    CreateTable("Counted", fields);
    auto parsed = std::make_unique<TParsed>("LASTAUTOINC(Counted, ID)");
    parsed->Expression.DatabaseName = "HR";
    parsed->Expression.ParseValueExpression(nullptr, parsed->Lexer);
    EXPECT_EQ(1, Hr->DataSetCount()) << "the table holds its database";
    Hr->Close();
    EXPECT_EQ(0, Hr->DataSetCount());
    EXPECT_THROW(parsed->Expression.GetValue(true), EQUVException) << "its table is closed";
}

} // namespace
