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

// A staff file with damage a repair must mend in the file itself before
// it copies the table (DamageRepairFile): MakeStaffFile's staff table of
// `rows` rows (Seq handed out 1 to `rows`), those with ID up to 100 and
// above `kept` deleted, so that the lowest free page of the file holds
// deleted staff rows; table Notes, whose one note names Seq `namedSeq` of a
// deleted row (and holds a BLOB); table Rings, whose counter cycles from 0
// to 9 and has gone round to 3, its rows holding 0 to 9.
inline void MakeRepairFile(const std::string& path, std::int32_t rows, std::int32_t kept, std::int32_t namedSeq) {
    std::string rings = "INSERT INTO Rings (ID) VALUES (1)";
    for (std::int32_t id = 2; id <= 13; ++id) rings += ", (" + std::to_string(id) + ")";
    MakeStaffFile(path, rows,
                  {"CREATE TABLE Notes (ID INTEGER, NoteSeq INTEGER, Note MEMO)",
                   "INSERT INTO Notes VALUES (1, " + std::to_string(namedSeq) + ", 'a note')",
                   "CREATE TABLE Rings (ID INTEGER, Ring AUTOINC (MINVALUE 0, MAXVALUE 9, CYCLED))", rings,
                   "DELETE FROM Staff WHERE ID <= 100 OR ID > " + std::to_string(kept)});
}

enum class TRepairDamage {
    None,
    Counters,     // the counters of Staff and Rings cannot be read (garbage over their count)
    RecordCount,  // Staff's record count cannot be trusted (garbage over it)
};

// Damages the closed file MakeRepairFile made.
inline void DamageRepairFile(const std::string& path, TRepairDamage damage) {
    if (damage == TRepairDamage::None) return;
    std::int32_t staff = 0, rings = 0;
    {
        TWorkDatabase db(path);
        db.Database.Open();
        staff = MostUpdatedPage(db.Database.DatabaseName(), "Staff");
        rings = MostUpdatedPage(db.Database.DatabaseName(), "Rings");
        db.Database.Close();
    }
    const std::string garbage(4, '\x5a');
    if (damage == TRepairDamage::RecordCount) {
        OverwriteMostUpdated(path, staff, 48, garbage);  // five fields
        return;
    }
    OverwriteMostUpdated(path, staff, 0, garbage);
    OverwriteMostUpdated(path, rings, 0, garbage);
}

// What the repair of the file MakeRepairFile made, damaged so, holds, from
// its summary before the damage: the rows it held and, for counters it could
// not read, counters above every value the file names (Staff's the note's
// `namedSeq`, Rings' the highest of its rows: 9, where the cycle goes on).
inline TFileSummary RepairedSummary(TFileSummary before, TRepairDamage damage, std::int64_t namedSeq) {
    if (damage == TRepairDamage::Counters) {
        before.at("Staff").Counters = {namedSeq};
        before.at("Rings").Counters = {9};
    }
    return before;
}

// Where to end work of `count` accesses (kills, failing disks): every
// `stride`th access from `first`; of `own`, the numbers of the accesses to
// the database file itself, every third (every one with `all`) and the one
// after each run of consecutive ones (a commit to the file just done).
inline std::set<std::int64_t> EndingPoints(std::int64_t count, std::int64_t first, std::int64_t stride,
                                           const std::vector<std::int64_t>& own, bool all) {
    std::set<std::int64_t> points;
    for (std::int64_t k = first; k <= count; k += stride) points.insert(k);
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (all || i % 3 == 0) points.insert(own[i]);
        if ((i + 1 == own.size() || own[i + 1] != own[i] + 1) && own[i] < count) points.insert(own[i] + 1);
    }
    return points;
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
