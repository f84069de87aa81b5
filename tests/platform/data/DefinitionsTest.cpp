// Field and index definitions: lookups by name, updating through the
// dataset, the index-for-fields search and field-list splitting.
#include <gtest/gtest.h>

#include "DBText.h"
#include "MemDataSet.h"
#include "TestHelpers.h"

using namespace db;
using testdata::DatabaseErrorOf;

namespace {

TEST(FieldNames, SplitOnSemicolonsAndTrim) {
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), SplitFieldNames(" A; B;;C ;"));
    EXPECT_EQ(std::vector<std::string>{}, SplitFieldNames(""));
    EXPECT_EQ(std::vector<std::string>{"Staff ID"}, SplitFieldNames("Staff ID"));
    std::size_t pos = 0;
    EXPECT_EQ("A", ExtractFieldName("A;B", pos));
    EXPECT_EQ("B", ExtractFieldName("A;B", pos));
    EXPECT_EQ("", ExtractFieldName("A;B", pos));
}

TEST(FieldDefs, AddFindAndNumber) {
    TFieldDefs defs(nullptr);
    defs.Add("StaffID", ftAutoInc);
    defs.Add("StaffSurname", ftString, 40, true);
    EXPECT_EQ(2, defs.Count());
    EXPECT_EQ(1, defs.IndexOf("staffsurname"));
    EXPECT_EQ(2, defs.Find("STAFFSURNAME")->FieldNo);
    EXPECT_TRUE(defs[1].Required);
    EXPECT_EQ(40, defs[1].Size);
    EXPECT_EQ(nullptr, defs.Find("Other"));
    EXPECT_EQ("Field 'Other' not found", DatabaseErrorOf([&] { defs.FindOrRaise("Other"); }));
    TFieldDefs copy(nullptr);
    copy.Assign(defs);
    EXPECT_EQ(2, copy.Count());
    EXPECT_EQ(ftString, copy[1].DataType);
}

// A dataset that fills its definitions on request and counts outside changes.
class TDefsDataSet : public testdata::TMemDataSet {
public:
    TIndexDefs IndexDefs{this};
    int FieldFills = 0, IndexFills = 0, OutsideChanges = 0;
    void UpdateIndexDefs() override {
        ++IndexFills;
        IndexDefs.Clear();
        IndexDefs.Add("PK", "ID", ixPrimary | ixUnique);
    }

protected:
    void InternalInitFieldDefs() override {
        ++FieldFills;
        FieldDefs().Clear();
        FieldDefs().Add("ID", ftInteger);
    }
    void DefChanged(void*) override { ++OutsideChanges; }
};

TEST(Definitions, UpdateFillsOnceThroughTheDatasetAndIsNoOutsideChange) {
    TDefsDataSet ds;
    ds.FieldDefs().Update();
    ds.FieldDefs().Update();
    ds.IndexDefs.Update();
    ds.IndexDefs.Update();
    EXPECT_EQ(1, ds.FieldFills);
    EXPECT_EQ(1, ds.IndexFills);
    EXPECT_EQ(0, ds.OutsideChanges);
    EXPECT_TRUE(ds.FieldDefs().Updated());
    EXPECT_EQ("ID", ds.FieldDefs()[0].Name);
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.IndexDefs.Clear();
    EXPECT_EQ(2, ds.OutsideChanges);
    ds.FieldDefs().SetUpdated(false);
    ds.FieldDefs().Update();
    EXPECT_EQ(2, ds.FieldFills);
}

TEST(IndexDefs, FindIndexForFields) {
    TIndexDefs defs(nullptr);
    defs.Add("PK", "StaffID", ixPrimary | ixUnique);
    defs.Add("ByName", "StaffSurname;StaffFirstName");
    defs.Add("ByNameDesc", "StaffSurname", ixDescending);
    defs.Add("ByABNName", "StaffABN;StaffSurname", ixCaseInsensitive);
    defs.Add("ByABN", "StaffABN", ixCaseInsensitive);
    defs.Add("Expr", "UPPER(StaffSurname)", ixExpression);
    struct Case {
        const char* fields;
        bool caseInsensitive;
        const char* found;  // "" for none
    };
    const Case cases[] = {
        {"StaffID", false, "PK"},
        {"staffid", false, "PK"},
        {" StaffSurname ; StaffFirstName ", false, "ByName"},
        {"StaffSurname", false, "ByName"},     // a prefix; the descending one is skipped
        {"StaffABN", false, "ByABN"},          // an exact match before a prefix
        {"StaffABN;StaffSurname", true, "ByABNName"},
        {"StaffSurname", true, ""},            // no case-insensitive index on it
        {"StaffFirstName", false, ""},         // not a leading column
        {"StaffSurname;StaffFirst", false, ""},  // a partial name is no match
        {"UPPER(StaffSurname)", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        TIndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
        EXPECT_EQ(c.found, def ? def->Name : std::string());
    }
    EXPECT_EQ("ByName", defs.FindIndexForFields("StaffSurname;StaffFirstName").Name);
    EXPECT_EQ("No index for fields 'StaffFirstName'",
              DatabaseErrorOf([&] { defs.FindIndexForFields("StaffFirstName"); }));
    EXPECT_EQ(1, defs.IndexOf("byname"));
    EXPECT_EQ("Index 'Nope' not found", DatabaseErrorOf([&] { defs.FindOrRaise("Nope"); }));
    TIndexDefs copy(nullptr);
    copy.Assign(defs);
    EXPECT_EQ(ixPrimary | ixUnique, copy.Find("pk")->Options);
}

} // namespace
