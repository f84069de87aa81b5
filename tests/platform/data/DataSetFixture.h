// Datasets and links for the dataset core tests: a staff list over the
// in-memory dataset, and a link that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataSource.h"
#include "MemDataSet.h"

namespace testdata {

// Rows with ID 1..count, Name "N<id>" and Dept (id - 1) % 3 + 1.
inline void FillStaff(TMemDataSet& ds, int count) {
    ds.FieldDefs().Add("ID", db::ftInteger);
    ds.FieldDefs().Add("Name", db::ftString, 10);
    ds.FieldDefs().Add("Dept", db::ftInteger);
    ds.Open();
    for (int id = 1; id <= count; ++id)
        ds.AppendRecord({rtl::Variant(id), rtl::Variant("N" + std::to_string(id)), rtl::Variant((id - 1) % 3 + 1)});
    ds.First();
    ds.Log.clear();
    ds.Events.clear();
}

class TRecordingLink : public db::TDataLink {
public:
    std::vector<std::string> Calls;
    std::vector<int> Scrolls;

protected:
    void ActiveChanged() override { Calls.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { Calls.push_back("changed"); }
    void DataSetScrolled(int distance) override {
        Calls.push_back("scrolled");
        Scrolls.push_back(distance);
    }
    void LayoutChanged() override { Calls.push_back("layout"); }
    void EditingChanged() override { Calls.push_back(Editing() ? "editing" : "not editing"); }
    void RecordChanged(db::TField* field) override {
        Calls.push_back(field ? "field " + field->FieldName() : "record");
    }
    void UpdateData() override { Calls.push_back("update"); }
    void CheckBrowseMode() override { Calls.push_back("check"); }
};

// A staff list of Rows records seen through a link of GetParam() buffers.
template <int Rows>
class LinkedStaffTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        source.SetDataSet(&ds);
        link.SetBufferCount(GetParam());
        link.SetDataSource(&source);
        FillStaff(ds, Rows);
    }
    int Id() { return ds.FieldByName("ID").AsInteger(); }
    TMemDataSet ds;
    db::TDataSource source;
    TRecordingLink link;
};

// The IDs of the link's window, from its first record on.
inline std::vector<int> WindowIds(db::TDataLink& link) {
    std::vector<int> ids;
    const int active = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
        link.SetActiveRecord(i);
        ids.push_back(link.DataSet()->FieldByName("ID").AsInteger());
    }
    link.SetActiveRecord(active);
    return ids;
}

// Every ID from the current record to the end (or start), moving one by one.
inline std::vector<int> Walk(db::TDataSet& ds, bool forward) {
    std::vector<int> ids;
    forward ? ds.First() : ds.Last();
    while (!(forward ? ds.Eof() : ds.Bof())) {
        ids.push_back(ds.FieldByName("ID").AsInteger());
        forward ? ds.Next() : ds.Prior();
    }
    return ids;
}

inline std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) v.push_back(i);
    return v;
}

} // namespace testdata
