// SQL statements as tests run them: query components on the disk database
// "DB" of the relational-algebra fixture (tables made there with
// MakeTable), the rows of a result as text ("1|x|NULL") and the names of
// its columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AlgebraSupport.h"
#include "EngineError.h"
#include "Fields.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"

class TSQLFixture : public TAlgebraFixture {
protected:
    // A query on "DB" with the text, not yet opened.
    std::unique_ptr<TQUVQuery> NewQuery(const std::string& sql, bool live = false) {
        auto query = std::make_unique<TQUVQuery>();
        query->SetDatabaseName("DB");
        query->RequestLive = live;
        query->SQL().SetText(sql);
        return query;
    }

    static std::string FieldText(const db::TField& field) { return field.IsNull() ? "NULL" : field.AsString(); }

    // The rows of the open query from its first on.
    static std::vector<std::string> Rows(TQUVQuery& query) {
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i)
                row += (i ? "|" : "") + FieldText(query.Fields()[i]);
            rows.push_back(row);
        }
        return rows;
    }

    static std::vector<std::string> Names(TQUVQuery& query) {
        std::vector<std::string> names;
        for (int i = 0; i < query.FieldCount(); ++i) names.push_back(query.Fields()[i].FieldName());
        return names;
    }

    // Opens the text and reads its rows.
    std::vector<std::string> Select(const std::string& sql, bool live = false) {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql, live);
        query->Open();
        return Rows(*query);
    }

    // The rows, or the message of the engine error the statement raised.
    std::vector<std::string> Outcome(const std::string& sql, bool live = false) {
        try {
            return Select(sql, live);
        } catch (const EQUVException& e) {
            return {e.Message};
        }
    }

    // Runs the text for its effect; the rows it changed.
    std::int32_t Exec(const std::string& sql) {
        std::unique_ptr<TQUVQuery> query = NewQuery(sql);
        query->ExecSQL();
        return query->RowsAffected();
    }

    // Another session, "Other", with its database "DB" open on this one's file
    // (multi-user unless said).
    void OpenOtherSession(bool multiUser = true) {
        auto* session = new TQUVSession(Module.get());
        session->SetSessionName("Other");
        TQUVDatabase& theirs = NewDatabase("", Db.DatabaseFileName());
        theirs.SetSessionName("Other");
        theirs.SetDatabaseName("DB");
        theirs.MultiUser = multiUser;
        theirs.Open();
    }

    // Whether "MEMORY" holds a table of that name.
    bool MemoryTableExists(const std::string& name) { return Connection("MEMORY").TableExists(name); }

    // The staff tables the program's lists read: four staff of business
    // '1' (the third terminated, the fourth deleted), one of business '2';
    // additional rows for two of them.
    void MakeStaff() {
        MakeTable("DB", "Staff",
                  {{"StaffID"}, {"StaffABN", adtString, 14}, {"StaffFirstName", adtString, 20},
                   {"StaffSurname", adtString, 20}, {"StaffTerminated", adtString, 10},
                   {"StaffDeleted", adtString, 10}},
                  {{1, "1", "Ann", "Smith", Nil, Nil},
                   {2, "1", "Bob", "Jones", Nil, Nil},
                   {3, "1", "Cid", "Brown", "2024-01-31", Nil},
                   {4, "1", "Dee", "Adams", Nil, "2024-02-01"},
                   {5, "2", "Eve", "Stone", Nil, Nil}});
        MakeTable("DB", "StaffAdditional", {{"StaffID"}, {"StaffNotes", adtString, 20}},
                  {{1, "first"}, {3, "third"}});
    }
};
