// Field and index definitions in the three vocabularies and the conversions
// between them, with the constraints that columns and indexes imply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "EngineError.h"
#include "QUVAdvancedDefs.h"
#include "QUVSQLErrors.h"

namespace {

using TNames = std::vector<std::string>;

// A constraint kind the engine has no class for.
class TOddConstraint : public TQUVConstraintDef {
public:
    TOddConstraint() : TQUVConstraintDef(1) {}
};

TEST(AdvancedDefs, NewDefinitionsTakeTheEnginesDefaults) {
    TQUVAdvFieldDefs fields;
    TQUVAdvFieldDef& def = fields.Add();
    EXPECT_EQ(-1, def.FieldId);
    EXPECT_EQ(102400, def.BlobBlockSize);
    EXPECT_EQ(INT64_MAX, def.AutoincMaxValue);
    EXPECT_EQ(1, def.AutoincIncrement);
    EXPECT_TRUE(def.DefaultValue.IsNull());
    def.Name = "StaffID";
    fields.Add().Name = "Name";
    EXPECT_EQ(&def, fields.FindByName("STAFFID"));
    EXPECT_EQ(nullptr, fields.FindByName("Nope"));
    fields.DeleteByName("staffid");
    EXPECT_EQ(1, fields.GetCount());
    const EQUVException e = CatchEngineError([&] { fields.DeleteByName("Gone"); });
    EXPECT_EQ(30349, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("Field 'Gone' not found"));

    TQUVAdvIndexDefs indexes;
    for (const char* name : {"ByName", "TEMPORARY_INDEX_17", "MyTemporaryIdx", "Scratch"}) indexes.Add().Name = name;
    indexes.GetItem(3).Temporary = true;
    TQUVAdvIndexDefs kept;
    kept.Assign(indexes, true);
    ASSERT_EQ(1, kept.GetCount());
    EXPECT_EQ("ByName", kept.GetItem(0).Name);
    kept.Assign(indexes);
    EXPECT_EQ(4, kept.GetCount());
}

TEST(AdvancedDefs, FieldDefsBecomeEngineFields) {
    db::TFieldDefs defs(nullptr);
    const std::string longName(300, 'x');
    defs.Add("ID", db::ftInteger);
    defs.Add("Name", db::ftString, 30, true);
    defs.Add(longName, db::ftFixedChar, 5);
    defs.Add("Key", db::ftGuid, 38);
    defs.Add("Notes", db::ftMemo);
    defs.Add("Pay", db::ftCurrency);
    defs.Add("When", db::ftDateTime);
    TQUVFieldDefs engine;
    QUVFieldDefsToEngine(defs, engine);
    const struct {
        QUVAdvancedDataType Type;
        std::int32_t Size;
    } expected[] = {{adtInteger, 0}, {adtString, 30}, {adtChar, 5}, {adtGuid, 38},
                    {adtMemo, 0},    {adtCurrency, 0}, {adtDateTime, 0}};
    ASSERT_EQ(7, engine.GetCount());
    for (std::int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(expected[i].Type, engine.GetItem(i).AdvancedType) << i;
        EXPECT_EQ(expected[i].Size, engine.GetItem(i).Size) << i;
    }
    EXPECT_EQ(255u, engine.GetItem(2).Name.size());

    TQUVAdvFieldDefs adv;
    QUVFieldDefsToAdvFieldDefs(defs, adv);
    EXPECT_TRUE(adv.GetItem(1).Required);
    EXPECT_EQ(adtString, adv.GetItem(1).DataType);
    db::TFieldDefs back(nullptr);
    QUVAdvFieldDefsToFieldDefs(adv, back);
    ASSERT_EQ(7, back.Count());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(defs[i].DataType, back[i].DataType) << i;
        EXPECT_EQ(defs[i].Required, back[i].Required) << i;
    }

    db::TFieldDefs odd(nullptr);
    odd.Add("Ref", db::ftCursor);
    EXPECT_EQ(30289, EngineErrorCode([&] { QUVFieldDefsToEngine(odd, engine); }));
}

TEST(AdvancedDefs, ColumnsAndIndexesImplyTheirConstraints) {
    TQUVAdvFieldDefs adv;
    TQUVAdvFieldDef& id = adv.Add();
    id.Name = "ID";
    id.DataType = adtInteger;
    id.Required = true;
    TQUVAdvFieldDef& name = adv.Add();
    name.Name = "Name";
    name.DataType = adtString;
    name.Size = 20;
    name.DefaultValue.SetAsString("nobody");
    TQUVAdvFieldDef& score = adv.Add();
    score.Name = "Score";
    score.DataType = adtInteger;
    score.MinValue.SetAsInteger(0);
    score.MaxValue.SetAsInteger(100);
    TQUVAdvFieldDef& doc = adv.Add();
    doc.Name = "Doc";
    doc.DataType = adtMemo;
    doc.BlobCompressionAlgorithm = 2;
    doc.BlobCompressionMode = 9;
    doc.BlobBlockSize = 0;

    db::TFieldDefs platform(nullptr);
    QUVAdvFieldDefsToFieldDefs(adv, platform);
    TQUVIndexDefs indexes;
    QUVBuildEngineIndexDef(indexes.AddIndexDef(), "PK", "ID;Name", platform, "", "", "", false, db::ixPrimary | db::ixUnique);
    QUVBuildEngineIndexDef(indexes.AddIndexDef(), "ByScore", "Score, Name", platform, "", "", "", false, db::ixUnique);
    QUVBuildEngineIndexDef(indexes.AddIndexDef(), "Plain", "Name", platform, "", "", "", false, 0);

    TQUVFieldDefs fields;
    TQUVConstraintDefs constraints;
    QUVAdvFieldDefsToEngine(adv, indexes, false, fields, constraints);
    ASSERT_EQ(4, fields.GetCount());
    EXPECT_EQ("nobody", fields.GetItem(1).DefaultValue->GetAsString());
    EXPECT_EQ(2, fields.GetItem(3).BlobCompressionAlgorithm);
    EXPECT_EQ(9, fields.GetItem(3).BlobCompressionMode);
    EXPECT_EQ(102400, fields.GetItem(3).BlobBlockSize) << "a block size of 0 takes the default";
    TNames names;
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i)
        names.push_back(std::to_string(constraints.GetItem(i).ConstraintType) + " " + constraints.GetItem(i).Name + " " +
                        constraints.GetItem(i).TargetName);
    EXPECT_EQ((TNames{"3  ID", "4  Score", "0 C_PK$ID$Name PK", "2 C_Unique$Score$Name ByScore"}), names);
    const auto& check = static_cast<const TQUVConstraintDefCheck&>(constraints.GetItem(1));
    EXPECT_EQ(0, check.MinValue->GetAsInteger());
    EXPECT_EQ(100, check.MaxValue->GetAsInteger());

    QUVAdvFieldDefsToEngine(adv, indexes, true, fields, constraints);
    EXPECT_EQ(2, constraints.GetCount()) << "only what the indexes imply";
}

TEST(AdvancedDefs, IndexDefinitionsConvertBothWays) {
    db::TFieldDefs platform(nullptr);
    platform.Add("ID", db::ftInteger);
    platform.Add("Name", db::ftString, 20);
    platform.Add("Dept", db::ftString, 10);

    TQUVIndexDef index;
    QUVBuildEngineIndexDef(index, "PK", "ID;Name", platform, "10;", "name", "", false, db::ixPrimary);
    ASSERT_EQ(2, index.GetColumnCount());
    EXPECT_TRUE(index.Primary);
    EXPECT_FALSE(index.Unique);
    EXPECT_EQ(10, index.GetColumn(0).MaxIndexedSize);
    EXPECT_EQ(20, index.GetColumn(1).MaxIndexedSize);
    EXPECT_FALSE(index.GetColumn(0).CaseInsensitive);
    EXPECT_TRUE(index.GetColumn(1).CaseInsensitive);
    TQUVConstraintDefs constraints;
    ASSERT_NE(nullptr, QUVIndexDefToConstraint(index, constraints));
    EXPECT_EQ("C_PK$ID$Name", constraints.GetItem(0).Name);

    TQUVIndexDef commas;
    QUVBuildEngineIndexDef(commas, "ByDept", " Dept , ID ", platform, "", "", "DEPT", true, db::ixCaseInsensitive);
    ASSERT_EQ(2, commas.GetColumnCount());
    EXPECT_EQ("Dept", commas.GetColumn(0).FieldName);
    EXPECT_TRUE(commas.GetColumn(0).Descending);
    EXPECT_FALSE(commas.GetColumn(1).Descending);
    EXPECT_TRUE(commas.GetColumn(1).CaseInsensitive) << "the option covers every column";
    EXPECT_NE(0, commas.Temporary);

    TQUVAdvIndexDef adv;
    QUVEngineIndexDefToAdv(commas, adv);
    EXPECT_EQ("Dept;ID", adv.Fields);
    EXPECT_EQ("Dept", adv.DescFields);
    EXPECT_EQ("Dept;ID", adv.CaseInsFields);
    EXPECT_EQ("20;20", adv.MaxIndexedSizes);
    EXPECT_TRUE(adv.Temporary);
    QUVEngineIndexDefToAdv(index, adv);
    EXPECT_EQ(db::ixPrimary, adv.Options);

    TQUVIndexDefs engine;
    engine.AddIndexDef().Assign(index);
    engine.AddIndexDef().Assign(commas);
    TQUVAdvIndexDefs advDefs;
    QUVEngineToAdvIndexDefs(engine, advDefs);
    db::TIndexDefs indexDefs(nullptr);
    QUVAdvIndexDefsToIndexDefs(advDefs, indexDefs);
    ASSERT_EQ(2, indexDefs.Count());
    EXPECT_EQ("ID;Name", indexDefs[0].Fields);
    EXPECT_EQ("Name", indexDefs[0].CaseInsFields);
    TQUVAdvIndexDefs again;
    QUVIndexDefsToAdvIndexDefs(indexDefs, again);
    EXPECT_EQ("", again.GetItem(0).MaxIndexedSizes);
    EXPECT_FALSE(again.GetItem(1).Temporary);
    TQUVIndexDefs rebuilt;
    QUVAdvIndexDefsToEngine(again, platform, rebuilt);
    ASSERT_EQ(2, rebuilt.GetCount());
    EXPECT_TRUE(rebuilt.GetIndexDef(0).GetColumn(1).CaseInsensitive);
    EXPECT_TRUE(rebuilt.GetIndexDef(1).GetColumn(0).Descending);

    const struct {
        std::string Name, Fields;
        std::int32_t Code;
        std::string Message;
    } errors[] = {
        {"", "ID", 20048, "Invalid index name ''"},
        {"X", "", 20049, "Cannot find index field ''"},
        {"X", "ID;Nope", 20050, "Cannot find index field 'Nope'"},
    };
    for (const auto& e : errors) {
        TQUVIndexDef bad;
        const EQUVException error =
            CatchEngineError([&] { QUVBuildEngineIndexDef(bad, e.Name, e.Fields, platform, "", "", "", false, 0); });
        EXPECT_EQ(e.Code, error.NativeError);
        EXPECT_EQ(0u, error.Message.find(e.Message)) << error.Message;
    }
    EXPECT_EQ((TNames{"A", "B", "C"}), QUVSplitFieldList(" A, B;C "));
    EXPECT_TRUE(QUVFieldDefsHasName(platform, "dept"));
    EXPECT_FALSE(QUVFieldDefsHasName(platform, "Dep"));
}

TEST(AdvancedDefs, ConstraintsOfFieldsNotFoundAreRefused) {
    TQUVFieldDefs fields;
    AddField(fields, "ID", adtInteger).ObjectId = 7;
    fields.GetItem(0).FieldNo = 0;
    TQUVAdvFieldDefs adv;
    const struct {
        std::uint8_t Kind;
        std::int32_t Code;
    } cases[] = {{QUVConstraintTypeNotNull, 30032}, {QUVConstraintTypeCheck, 30031}};
    for (const auto& c : cases) {
        TQUVConstraintDefs constraints;
        if (c.Kind == QUVConstraintTypeNotNull)
            constraints.AddNotNull().TargetId = 99;
        else
            constraints.AddCheck().TargetId = 99;
        const EQUVException e = CatchEngineError([&] { QUVEngineToAdvFieldDefs(fields, fields, constraints, adv); });
        EXPECT_EQ(c.Code, e.NativeError);
        EXPECT_EQ(0u, e.Message.find("Field #99 not found"));
    }
    TQUVConstraintDefs odd;
    odd.Add(std::make_unique<TOddConstraint>());
    EXPECT_EQ(30039, EngineErrorCode([&] { QUVEngineToAdvFieldDefs(fields, fields, odd, adv); }));
}

// ---- a table made from advanced definitions, read back when it opens ----------------------

TEST_F(TDataSetFixture, ATableOpensWithTheDefinitionsItWasMadeFrom) {
    UseStore(TStoreKind::Disk);
    TQUVAdvFieldDefs adv;
    const struct {
        const char* Name;
        QUVAdvancedDataType Type;
        std::int32_t Size;
        bool Required;
    } columns[] = {{"ID", adtAutoinc, 0, true},        {"Big", adtAutoincLargeInt, 0, true},
                   {"Name", adtString, 20, true},      {"Score", adtInteger, 0, false},
                   {"Key", adtGuid, 38, false},        {"Doc", adtMemo, 0, false}};
    for (const auto& c : columns) {
        TQUVAdvFieldDef& def = adv.Add();
        def.Name = c.Name;
        def.DataType = c.Type;
        def.Size = c.Size;
        def.Required = c.Required;
    }
    adv.GetItem(1).AutoincInitialValue = 1000;
    adv.GetItem(1).AutoincIncrement = 10;
    adv.GetItem(1).AutoincCycled = true;
    adv.GetItem(3).MinValue.SetAsInteger(0);
    adv.GetItem(3).MaxValue.SetAsInteger(100);
    adv.GetItem(5).BlobCompressionAlgorithm = 1;
    adv.GetItem(5).BlobBlockSize = 4096;
    db::TFieldDefs platform(nullptr);
    QUVAdvFieldDefsToFieldDefs(adv, platform);
    TQUVIndexDefs indexes;
    QUVBuildEngineIndexDef(indexes.AddIndexDef(), "PK", "ID", platform, "", "", "", false, db::ixPrimary);
    TQUVFieldDefs fields;
    TQUVConstraintDefs constraints;
    QUVAdvFieldDefsToEngine(adv, indexes, false, fields, constraints);
    TTestLocalCursor(Connection(), "Made").CreateTable(fields, indexes, constraints);

    TTestTable& ds = NewTable("Made");
    const TQUVAdvFieldDefs& read = ds.AdvFieldDefs();
    ASSERT_EQ(6, read.GetCount());
    const bool platformRequired[] = {false, false, true, false, false, false};
    for (std::int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(columns[i].Type, read.GetItem(i).DataType) << i;
        EXPECT_EQ(columns[i].Required, read.GetItem(i).Required) << i;
        EXPECT_EQ(platformRequired[i], ds.FieldDefs()[i].Required) << "the engine fills AUTOINC fields itself: " << i;
        EXPECT_GE(read.GetItem(i).FieldId, 0) << i;
    }
    EXPECT_EQ(1000, read.GetItem(1).AutoincInitialValue);
    EXPECT_EQ(10, read.GetItem(1).AutoincIncrement);
    EXPECT_TRUE(read.GetItem(1).AutoincCycled);
    EXPECT_EQ(0, read.GetItem(3).MinValue.GetAsInteger());
    EXPECT_EQ(100, read.GetItem(3).MaxValue.GetAsInteger());
    EXPECT_EQ(0, read.GetItem(4).Size) << "a GUID keeps no size here";
    EXPECT_EQ(38, ds.FieldDefs()[4].Size) << "but its FieldDef has 38";
    EXPECT_EQ(1, read.GetItem(5).BlobCompressionAlgorithm);
    EXPECT_EQ(4096, read.GetItem(5).BlobBlockSize);
    EXPECT_EQ(db::ftAutoInc, ds.FieldDefs()[0].DataType);
    EXPECT_EQ(db::ftLargeint, ds.FieldDefs()[1].DataType);

    // A new record needs no value for its AUTOINC fields; a CHECK limit holds.
    ds.AppendRecord({rtl::Variant(), rtl::Variant(), rtl::Variant(std::string("Ada")), rtl::Variant(5)});
    ds.Last();
    EXPECT_EQ(1, ds.FieldByName("ID").AsInteger());
    EXPECT_EQ(1010, ds.FieldByName("Big").AsLargeInt());
    EXPECT_THROW(ds.AppendRecord({rtl::Variant(), rtl::Variant(), rtl::Variant(std::string("Bob")), rtl::Variant(500)}),
                 EQUVEngineError);
    EXPECT_EQ("Field 'Name' must have a value",
              DatabaseErrorText([&] { ds.Append(), ds.FieldByName("Score").SetAsInteger(1), ds.Post(); }));
    ds.Cancel();
}

} // namespace
