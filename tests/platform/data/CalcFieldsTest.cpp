// Calculated and lookup fields: slots and sizes, OnCalcFields after each
// fetch and on changes in an edit, values from a lookup dataset.
#include <gtest/gtest.h>

#include "DataSetFixture.h"
#include "TestHelpers.h"

using namespace db;
using namespace testdata;

namespace {

TField* AddField(TComponent* owner, TDataSet& ds, TField* field, const char* name, TFieldKind kind) {
    (void)owner;
    field->SetFieldName(name);
    field->SetFieldKind(kind);
    field->SetDataSet(&ds);
    return field;
}

class CalcFields : public ::testing::Test {
protected:
    void SetUp() override {
        ds.FieldDefs().Add("ID", ftInteger);
        ds.FieldDefs().Add("Name", ftString, 10);
        ds.FieldDefs().Add("Dept", ftInteger);
        id = AddField(&form, ds, new TIntegerField(&form), "ID", TFieldKind::fkData);
        name = AddField(&form, ds, new TStringField(&form, 10), "Name", TFieldKind::fkData);
        dept = AddField(&form, ds, new TIntegerField(&form), "Dept", TFieldKind::fkData);
        label = AddField(&form, ds, new TStringField(&form, 12), "Label", TFieldKind::fkCalculated);
        twice = AddField(&form, ds, new TIntegerField(&form), "Twice", TFieldKind::fkCalculated);
        ds.OnCalcFields = [this](TDataSet& d) {
            ++calcRuns;
            EXPECT_EQ(dsCalcFields, d.State());
            if (!name->IsNull()) label->SetAsString("<" + name->AsString() + ">");
            if (!id->IsNull()) twice->SetAsInteger(id->AsInteger() * 2);
        };
    }
    void Fill(int rows) {
        ds.Open();
        for (int i = 1; i <= rows; ++i)
            ds.AppendRecord({rtl::Variant(i), rtl::Variant("N" + std::to_string(i)), rtl::Variant((i - 1) % 3 + 1)});
        ds.First();
    }
    TComponent form;
    TMemDataSet ds{&form};
    TField *id, *name, *dept, *label, *twice;
    int calcRuns = 0;
};

TEST_F(CalcFields, SlotsFollowTheDataSizes) {
    Fill(1);
    EXPECT_EQ(0, label->Offset());
    EXPECT_EQ(14, twice->Offset());      // 1 + 13 bytes of a 12-character string
    EXPECT_EQ(19, ds.CalcFieldsSize());  // then 1 + 4
    EXPECT_EQ(0, label->FieldNo());
    EXPECT_TRUE(label->Calculated());
}

TEST_F(CalcFields, CalculatedAfterEachFetch) {
    Fill(5);
    std::vector<std::string> labels;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        labels.push_back(label->AsString());
        EXPECT_EQ(id->AsInteger() * 2, twice->AsInteger());
    }
    EXPECT_EQ((std::vector<std::string>{"<N1>", "<N2>", "<N3>", "<N4>", "<N5>"}), labels);
    EXPECT_GE(calcRuns, 5);
    EXPECT_EQ(std::count(ds.Log.begin(), ds.Log.end(), "OnCalcFields"), calcRuns);
}

TEST_F(CalcFields, RecalculatedOnEditAndOnEachDataChange) {
    Fill(2);
    calcRuns = 0;
    ds.Edit();
    EXPECT_EQ(1, calcRuns);
    name->SetAsString("Z");
    EXPECT_EQ("<Z>", label->AsString());
    EXPECT_EQ(2, calcRuns);
    ds.AutoCalcFields = false;
    name->SetAsString("Q");
    EXPECT_EQ("<Z>", label->AsString());
    ds.Cancel();
    EXPECT_EQ("<N1>", label->AsString());
}

TEST_F(CalcFields, NullUntilSetAndNotWritableWhileBrowsing) {
    ds.OnCalcFields = nullptr;
    Fill(1);
    EXPECT_TRUE(label->IsNull());
    EXPECT_EQ("Dataset not in edit or insert mode", DatabaseErrorOf([&] { label->SetAsString("x"); }));
    ds.Edit();
    label->SetAsString("typed");  // an edit may set it until the next calculation
    EXPECT_EQ("typed", label->AsString());
    ds.Cancel();
}

TEST_F(CalcFields, LookupFieldsTakeTheValueOfTheOtherDataSet) {
    TMemDataSet depts;
    depts.FieldDefs().Add("DeptID", ftInteger);
    depts.FieldDefs().Add("DeptName", ftString, 20);
    depts.Open();
    depts.AppendRecord({rtl::Variant(1), rtl::Variant(std::string("Sales"))});
    depts.AppendRecord({rtl::Variant(2), rtl::Variant(std::string("Admin"))});
    depts.First();
    auto* deptName = AddField(&form, ds, new TStringField(&form, 20), "DeptName", TFieldKind::fkLookup);
    deptName->LookupDataSet = &depts;
    deptName->KeyFields = "Dept";
    deptName->LookupKeyFields = "DeptID";
    deptName->LookupResultField = "DeptName";
    Fill(4);
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(deptName->AsString());
    EXPECT_EQ((std::vector<std::string>{"Sales", "Admin", "", "Sales"}), names);  // no department 3
    EXPECT_EQ(1, depts.FieldByName("DeptID").AsInteger());  // the lookup dataset did not move
    EXPECT_EQ(14 + 5 + 22, ds.CalcFieldsSize());
}

} // namespace
