// The table component as tests drive it: a fixture whose store (a database
// file, "MEMORY" or "TEMP") holds the table "Staff", table components owned
// by the data module, and the values a table shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSetSupport.h"
#include "QUVTable.h"

// A text value (a bare string literal would make a Boolean variant).
inline rtl::Variant Text(const char* text) { return rtl::Variant(std::string(text)); }

struct TStaffMember {
    std::int32_t Id;
    const char* Name;
    const char* Dept;
    std::int32_t Score;
};

class TTableFixture : public TDataSetFixture {
protected:
    // "Staff": ID INTEGER, Name STRING(20), Dept STRING(10), Score INTEGER,
    // with the indexes ById (ID, primary), ByDeptName (Dept, Name) and
    // ByScoreDesc (Score descending), holding `rows`.
    void CreateStaff(const std::vector<TStaffMember>& rows) {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtString, 20);
        AddField(fields, "Dept", adtString, 10);
        AddField(fields, "Score", adtInteger);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ById", "ID", true);
        TQUVIndexDef& byDeptName = indexes.AddIndexDef();
        byDeptName.Name = "ByDeptName";
        byDeptName.SetColumnsFromLists({"Dept", "Name"}, {"", ""}, {"", ""});
        TQUVIndexDef& byScore = indexes.AddIndexDef();
        byScore.Name = "ByScoreDesc";
        byScore.SetColumnsFromLists({"Score"}, {"DESC"}, {""});
        CreateTable("Staff", fields, indexes);
        TQUVTable& table = NewQUVTable("Staff");
        for (const TStaffMember& row : rows)
            table.AppendRecord({rtl::Variant(row.Id), Text(row.Name), Text(row.Dept), rtl::Variant(row.Score)});
        table.Close();
    }

    // A table component on the store's table, owned by the data module.
    TQUVTable& NewQUVTable(const std::string& tableName, bool open = true) {
        auto* table = new TQUVTable(Module.get());
        table->SetDatabaseName(DatabaseName);
        table->SetTableName(tableName);
        if (open) table->Open();
        return *table;
    }

    // The integer field's values from the first record on; the table stays on its last.
    static std::vector<std::int32_t> Ints(db::TDataSet& table, const char* field = "ID") {
        std::vector<std::int32_t> values;
        for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsInteger());
        return values;
    }
    static std::int32_t Id(const db::TDataSet& table) { return table.FieldByName("ID").AsInteger(); }
};
