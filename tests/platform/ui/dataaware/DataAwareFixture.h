// A staff list over the in-memory test dataset, a data source on it and
// fake user interface services, for the data-aware model and widget tests.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DataSource.h"
#include "DateTime.h"
#include "MemDataSet.h"
#include "UiFakes.h"
#include "UiTestSupport.h"
#include "UiServices.h"

// Test failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }


struct TStaffRow {
    std::string Surname;
    bool Current;
    int Year;  // of the start date, 5 March
    std::string Status;
    std::string Inc;
};

// Rows with ID 1.. in order: ID, Surname (10), Current, Start, Status (10),
// Inc (1), Rate, Notes (memo), Photo (graphic), Alias (wide, 10).
inline std::vector<TStaffRow> SampleStaff() {
    return {{"Adams", true, 2001, "Full Time", "I"},
            {"Baker", false, 2002, "Casual", "E"},
            {"Chen", true, 2003, "part time", " "},
            {"Dunn", true, 2004, "Contract", "I"},
            {"Evans", false, 2005, "Casual", "E"}};
}

inline void FillStaffTable(testdata::TMemDataSet& ds, const std::vector<TStaffRow>& rows) {
    ds.FieldDefs().Add("ID", db::ftInteger);
    ds.FieldDefs().Add("Surname", db::ftString, 10);
    ds.FieldDefs().Add("Current", db::ftBoolean);
    ds.FieldDefs().Add("Start", db::ftDate);
    ds.FieldDefs().Add("Status", db::ftString, 10);
    ds.FieldDefs().Add("Inc", db::ftString, 1);
    ds.FieldDefs().Add("Rate", db::ftFloat);
    ds.FieldDefs().Add("Notes", db::ftMemo);
    ds.FieldDefs().Add("Photo", db::ftGraphic);
    ds.FieldDefs().Add("Alias", db::ftWideString, 10);
    ds.Open();
    int id = 0;
    for (const TStaffRow& r : rows)
        ds.AppendRecord({rtl::Variant(++id), rtl::Variant(r.Surname), rtl::Variant(r.Current),
                         rtl::Variant::Date(rtl::EncodeDate(r.Year, 3, 5)), rtl::Variant(r.Status), rtl::Variant(r.Inc),
                         rtl::Variant(12.5 * id)});
    ds.First();
}

class DataAwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.SetDataSet(&ds);
        FillStaffTable(ds, SampleStaff());
    }

    db::TField& F(const char* name) { return ds.FieldByName(name); }
    int Id() { return ds.FieldByName("ID").AsInteger(); }
    QString Shown() const { return fake.Messages.Shown.empty() ? QString() : fake.Messages.Shown.back().Text; }
    // Sets a field of the record with that ID and posts it.
    void Put(int id, const char* field, const std::string& text) {
        ASSERT_TRUE(ds.Locate("ID", rtl::Variant(id), 0));
        ds.Edit();
        F(field).SetAsString(text);
        ds.Post();
    }

    testdata::TMemDataSet ds;
    db::TDataSource source;
    ui::TUiServices services;
    ui::TFakeUi fake{services};
};
