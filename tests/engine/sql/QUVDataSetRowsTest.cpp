// The row copy of table import, copy and restructure: fields by name or by
// field id, errors logged and passed over or ending the copy, progress and
// the user's abort, and the source's position kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "QUVSQLErrors.h"

namespace {

const std::vector<TStaffRow> kStaff = {
    {1, "Ada", 10}, {2, "Bob", 200}, {3, "Cy", 30}, {4, "Dee", 40}, {5, "Eve", 50}};

class DataSetRows : public TDataSetFixture {
protected:
    DataSetRows() {
        UseStore(TStoreKind::Disk);
        CreateStaff(Connection(), kStaff);
    }
    // Target: ID INTEGER (unique), Name STRING(20), Score SHORTINT, Extra INTEGER.
    TTestTable& Target(const std::vector<std::int32_t>& existing = {}) {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtString, 20);
        AddField(fields, "Score", adtShortInt);
        AddField(fields, "Extra", adtInteger);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ById", "ID", true);
        TQUVConstraintDefs constraints;
        QUVIndexDefToConstraint(indexes.GetIndexDef(0), constraints);
        CreateTable("Target", fields, indexes, constraints);
        TTestTable& target = NewTable("Target");
        for (std::int32_t id : existing) target.AppendRecord({rtl::Variant(id), rtl::Variant(std::string("old"))});
        return target;
    }
    bool Copy(TTestTable& source, TTestTable& target, bool ignoreErrors, const TQUVProgressEvent& progress = {}) {
        goOn = true;
        return QUVCopyDataSetRows(&source, source, target, log, goOn, ignoreErrors, false, progress, 0, 100);
    }
    static std::vector<std::string> Rows(TQUVDataSet& ds) {
        std::vector<std::string> rows;
        for (ds.First(); !ds.Eof(); ds.Next())
            rows.push_back(ds.FieldByName("ID").AsString() + " " + ds.FieldByName("Name").AsString() + " " +
                           ds.FieldByName("Score").AsString());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::string log;
    bool goOn = true;
};

TEST_F(DataSetRows, FieldsOfEqualNamesAreCopiedAndErrorsPassedOverWhenAsked) {
    TTestTable& source = NewTable("Staff");
    TTestTable& target = Target({4});
    source.Last();
    source.Prior();
    EXPECT_FALSE(Copy(source, target, true));
    EXPECT_EQ(4, source.FieldByName("ID").AsInteger()) << "the source keeps its record";
    EXPECT_EQ((std::vector<std::string>{"1 Ada 10", "2 Bob ", "3 Cy 30", "4 old ", "5 Eve 50"}), Rows(target));
    target.First();
    EXPECT_TRUE(target.FieldByName("Extra").IsNull());
    EXPECT_EQ(0u, log.find("Error copying table \"Staff\". Record #2, field 'Score' was copied with Null value due "
                           "to error: 200 is not a valid value for field 'Score'."))
        << log;
    const std::string notImported = "Error copying table \"Staff\". Record #4 was not imported due to error: ";
    const std::size_t at = log.find(notImported);
    ASSERT_NE(std::string::npos, at) << log;
    EXPECT_EQ("\r\n\r\n", log.substr(log.size() - 4));
}

TEST_F(DataSetRows, TheFirstErrorEndsACopyThatIgnoresNone) {
    TTestTable& source = NewTable("Staff");
    TTestTable& target = Target();
    EXPECT_THROW(Copy(source, target, false), EQUVException);
    EXPECT_EQ((std::vector<std::string>{"1 Ada 10"}), Rows(target));
    EXPECT_EQ(db::dsBrowse, target.State());
    EXPECT_EQ(1, source.FieldByName("ID").AsInteger());
    EXPECT_NE(std::string::npos, log.find("Record #2, field 'Score'"));
}

TEST_F(DataSetRows, ProgressRunsBetweenItsBoundsAndTheUserMayStop) {
    TTestTable& source = NewTable("Staff");
    ASSERT_TRUE(source.Locate("ID", rtl::Variant(2), 0));
    source.Edit();
    source.FieldByName("Score").SetAsInteger(20);
    source.Post();
    TTestTable& target = Target();
    std::vector<std::int32_t> seen;
    EXPECT_TRUE(Copy(source, target, false, [&](db::TComponent& sender, std::int32_t percent, bool&) {
        EXPECT_EQ(&source, &sender);
        seen.push_back(percent);
    }));
    EXPECT_EQ((std::vector<std::int32_t>{20, 40, 60, 80, 100}), seen);
    EXPECT_EQ("", log);
    EXPECT_EQ(5, target.RecordCount());

    TTestTable& again = NewTable("Target");
    again.First();
    while (!again.IsEmpty()) again.Delete();
    EXPECT_FALSE(Copy(source, again, false, [&](db::TComponent&, std::int32_t percent, bool& go) { go = percent < 40; }));
    EXPECT_FALSE(goOn);
    EXPECT_EQ("Terminated by User.\r\n", log);
    EXPECT_EQ(2, again.RecordCount());
}

TEST_F(DataSetRows, ARestructuredTableTakesTheFieldsByTheirIds) {
    TTestTable& source = NewTable("Staff");
    // The restructure list names the new table's columns in their new order.
    TQUVAdvFieldDefs& plan = source.RestructureFieldDefs();
    TQUVAdvFieldDefs reordered;
    for (const char* name : {"Score", "ID", "Name"}) reordered.Add().Assign(*plan.FindByName(name));
    plan.Assign(reordered);
    TQUVFieldDefs fields;
    AddField(fields, "Points", adtInteger);
    AddField(fields, "Key", adtInteger);
    AddField(fields, "Who", adtString, 20);
    CreateTable("Renamed", fields);
    TTestTable& target = NewTable("Renamed");
    EXPECT_TRUE(QUVCopyDataSetRows(&source, source, target, log, goOn, false, true, {}, 0, 0));
    target.First();
    EXPECT_EQ(10, target.FieldByName("Points").AsInteger());
    EXPECT_EQ(1, target.FieldByName("Key").AsInteger());
    EXPECT_EQ("Ada", target.FieldByName("Who").AsString());
    EXPECT_EQ(5, target.RecordCount());

    // Without a table to name, the log says "unknown".
    TTestTable& other = Target({1});
    EXPECT_FALSE(QUVCopyDataSetRows(nullptr, source, other, log, goOn, true, false, {}, 0, 0));
    EXPECT_EQ(0u, log.find("Error copying table \"unknown\". Record #1 was not imported")) << log;
}

} // namespace
