// Database files for the tests of long work on a file (restructure, table
// copy, compaction, repair) that is killed or meets a failing disk, and what
// such a file holds as the next user finds it: its tables, the rows of each
// with a digest of their values, and the files beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "QUVConverts.h"
#include "QUVDatabase.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTableData.h"
#include "QUVInternalFiles.h"
#include "QUVLocalEngine.h"
#include "QUVPage.h"
#include "QUVQuery.h"
#include "QUVTable.h"

// What a database file holds: per table its row count, a digest of the
// values of the fields named in `Fields` (in the order of field ID), its
// field names and the counters of its AUTOINC fields (in field order: what
// the table handed out, deleted rows' values too).
struct TTableSummary {
    std::int64_t Rows = 0;
    std::uint64_t Digest = 0;
    std::vector<std::string> FieldNames;
    std::vector<std::int64_t> Counters;
    bool operator==(const TTableSummary&) const = default;
};
using TFileSummary = std::map<std::string, TTableSummary>;

// How a failure line shows a table's summary: "1050 rows, digest 1a2b..., (ID, Name, ...), counters 1100".
inline void PrintTo(const TTableSummary& table, std::ostream* out) {
    *out << table.Rows << " rows, digest " << std::hex << table.Digest << std::dec << ", (";
    for (std::size_t i = 0; i < table.FieldNames.size(); ++i) *out << (i ? ", " : "") << table.FieldNames[i];
    *out << ")";
    for (std::size_t i = 0; i < table.Counters.size(); ++i) *out << (i ? " " : ", counters ") << table.Counters[i];
}

// The fields whose values the digest covers: those the staff table had
// before any restructure.
inline const std::vector<std::string>& DigestFields() {
    static const std::vector<std::string> fields = {"ID", "Name", "Dept", "Score"};
    return fields;
}

// A database component of its own on `path`, silent, opened on demand.
class TWorkDatabase {
public:
    explicit TWorkDatabase(const std::string& path, bool multiUser = false) {
        static std::int32_t made = 0;
        Database.SetDatabaseName("Work" + std::to_string(++made));
        Database.SetDatabaseFileName(path);
        Database.SilentMode = true;
        Database.MultiUser = multiUser;
    }
    // Opens the file as the program does: a file that was not closed
    // correctly is repaired, as the user is asked to.
    void OpenAsTheProgram() {
        Database.SilentMode = false;
        Database.OnNeedRepair = [](TQUVDatabase&, bool& repair) { repair = true; };
        Database.Open();
    }
    void Exec(const std::string& sql) {
        TQUVQuery query;
        query.SetDatabaseName(Database.DatabaseName());
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    std::unique_ptr<TQUVTable> Table(const std::string& name) {
        auto table = std::make_unique<TQUVTable>();
        table->SetDatabaseName(Database.DatabaseName());
        table->SetTableName(name);
        return table;
    }
    // Every table's summary (see TTableSummary).
    TFileSummary Summary() {
        std::vector<std::string> names;
        Database.GetTableNames(names);
        TFileSummary summary;
        for (const std::string& name : names) {
            auto table = Table(name);
            table->Open();
            TTableSummary& s = summary[name];
            for (int i = 0; i < table->FieldCount(); ++i) s.FieldNames.push_back(table->Fields()[i].FieldName());
            auto& cursor = dynamic_cast<TQUVLocalCursor&>(*table->Cursor());
            const std::vector<std::int64_t> counters = cursor.ReadAutoincCounters();
            for (std::int32_t i = 0; i < cursor.FieldDefs.GetCount(); ++i)
                if (QUVIsAutoincAdvancedType(cursor.FieldDefs.GetItem(i).AdvancedType))
                    s.Counters.push_back(counters.at(static_cast<std::size_t>(i)));
            std::vector<db::TField*> fields;
            for (const std::string& field : DigestFields())
                if (db::TField* f = table->FindField(field)) fields.push_back(f);
            // Rows in any order: the digest sums a hash per row.
            for (table->First(); !table->Eof(); table->Next()) {
                std::uint64_t hash = 1469598103934665603ull;
                for (const db::TField* f : fields)
                    for (unsigned char c : (f->IsNull() ? std::string("\x01") : f->AsString() + "\x02"))
                        hash = (hash ^ c) * 1099511628211ull;
                s.Digest += hash;
                ++s.Rows;
            }
        }
        return summary;
    }

    TQUVDatabase Database{nullptr};
};

// Makes `path` a database with table "Staff" (ID, Name, Dept, Score, Seq
// AUTOINC; a primary index and two more) of `rows` rows, then runs the
// statements `more`.
inline void MakeStaffFile(const std::string& path, std::int32_t rows, const std::vector<std::string>& more = {}) {
    TWorkDatabase db(path);
    db.Database.CreateDatabase();
    db.Database.Open();
    db.Exec("CREATE TABLE Staff (ID INTEGER, Name VARCHAR(40), Dept VARCHAR(10), Score INTEGER, Seq AUTOINC, "
            "PRIMARY KEY PK (ID), INDEX ByName (Name), INDEX ByDept (Dept, Score))");
    auto staff = db.Table("Staff");
    staff->Open();
    for (std::int32_t first = 1; first <= rows; first += 5000) {
        db.Database.StartTransaction();
        for (std::int32_t id = first; id < first + 5000 && id <= rows; ++id)
            staff->AppendRecord({rtl::Variant(id), rtl::Variant("member " + std::to_string(id * 7919 % rows)),
                                 rtl::Variant("d" + std::to_string(id % 9)), rtl::Variant(id % 101)});
        db.Database.Commit(false);
    }
    staff->Close();
    for (const std::string& sql : more) db.Exec(sql);
    db.Database.Close();
}

// The first page of the most-updated data (its AUTOINC counters and counts)
// of table `tableName` of the open database `databaseName`.
inline std::int32_t MostUpdatedPage(const std::string& databaseName, const std::string& tableName) {
    TQUVTable table(nullptr);
    table.SetDatabaseName(databaseName);
    table.SetTableName(tableName);
    table.Open();
    auto& cursor = dynamic_cast<TQUVLocalCursor&>(*table.Cursor());
    const std::int32_t page = cursor.DiskTableData()->MostUpdatedFile->FirstPage;
    table.Close();
    return page;
}

// Overwrites most-updated data on its first page `page` in the closed file
// at `path` with `bytes` from `offset` (of a table of F fields: the counter
// count at 0, the counters at 4, 8 bytes a field, the change counter at
// 4 + 8F and the record count behind it); the page and its chain stay whole.
inline void OverwriteMostUpdated(const std::string& path, std::int32_t page, std::int32_t offset,
                                 const std::string& bytes) {
    TQUVDiskPageManager pages;
    pages.OpenDatabaseFile(path, {}, {});
    {
        auto guard = TQUVPageGuard::Get(pages, 0, page, QUVPageTypeTableMostUpdated, true);
        std::memcpy(guard->GetData() + QUVInternalFileHeaderLength + offset, bytes.data(), bytes.size());
        guard->Dirty = true;
    }
    pages.CommitSessionPages(0);
}

// The names beside `path` that start with its own name and a dot: what
// work on the file may leave there.
inline std::set<std::string> NamesBeside(const std::string& path) {
    std::set<std::string> names;
    const std::string prefix = std::filesystem::path(path).filename().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.insert(name);
    }
    return names;
}

// The staff summary with the restructure's new field, whose rows and
// digest stay those of `before`.
inline TTableSummary WithPhone(TTableSummary before) {
    before.FieldNames.push_back("Phone");
    return before;
}

// Whether QUV_<name>=all asks for every case of a long check (a script's run).
inline bool EveryCase(const char* variable) {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "all") == 0;
}
