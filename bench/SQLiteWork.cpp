// The benchmark's work on SQLite through its C API, run as its users run it
// for speed: prepared statements, the inserts in one transaction, the reads
// of a piece of work inside one read transaction, the same secondary index.
// Durability as this engine's: a rollback journal on disk beside the file,
// flushed before the file is written and the file flushed before the
// journal goes (journal_mode DELETE, synchronous NORMAL: two flushes a
// commit, as this engine's commit makes).
// Memory as this engine's: SQLite's page cache is the engine's page cache
// setting.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchEngines.h"
#include "BenchWork.h"
#include "SQLiteStatement.h"

namespace bench {
namespace {

class TSQLiteEngine : public TBenchEngine {
public:
    ~TSQLiteEngine() override { Close(); }

    void Create(const std::string& path) override {
        Close();
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        Exec("PRAGMA journal_mode=DELETE");
        Exec("PRAGMA synchronous=NORMAL");
        SQLiteCacheLikeEngine(db_);
        Exec("CREATE TABLE Staff (ID INTEGER PRIMARY KEY, Code INTEGER, Name VARCHAR(40), Amount DOUBLE)");
        Exec("CREATE INDEX StaffCode ON Staff (Code)");
        Exec("CREATE TABLE Docs (ID INTEGER PRIMARY KEY, Body BLOB)");
        insertBlob_ = std::make_unique<TSQLiteStatement>(db_, "INSERT INTO Docs (ID, Body) VALUES (?, ?)");
        readBlob_ = std::make_unique<TSQLiteStatement>(db_, "SELECT Body FROM Docs WHERE ID = ?");
        nextBlobKey_ = 1;
    }

    void InsertAll() override {
        TSQLiteStatement insert(db_, "INSERT INTO Staff (ID, Code, Name, Amount) VALUES (?, ?, ?, ?)");
        Exec("BEGIN");
        for (std::int32_t i = 1; i <= RowCount; ++i) {
            const TRow row = MakeRow(i);
            sqlite3_bind_int(*insert, 1, row.Id);
            sqlite3_bind_int(*insert, 2, row.Code);
            sqlite3_bind_text(*insert, 3, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(*insert, 4, row.Amount);
            insert.Step();
            insert.Reset();
        }
        Exec("COMMIT");
    }

    std::int64_t LookupAll() override {
        TSQLiteStatement find(db_, "SELECT Code FROM Staff WHERE ID = ?");
        std::int64_t total = 0;
        Exec("BEGIN");
        for (std::int32_t k = 0; k < RowCount; ++k) {
            sqlite3_bind_int(*find, 1, LookupKey(k));
            if (find.Step()) total += sqlite3_column_int(*find, 0);
            find.Reset();
        }
        Exec("COMMIT");
        return total;
    }

    void ScanFiltered(std::int64_t& rows, double& amount) override {
        TSQLiteStatement scan(db_, "SELECT ID, Code, Name, Amount FROM Staff WHERE Amount >= ?");
        sqlite3_bind_double(*scan, 1, AmountFilter);
        rows = 0;
        amount = 0;
        while (scan.Step()) {
            ++rows;
            amount += sqlite3_column_double(*scan, 3);
        }
    }

    std::int64_t RangeScans() override {
        TSQLiteStatement range(db_, "SELECT ID, Code, Name, Amount FROM Staff WHERE Code BETWEEN ? AND ?");
        std::int64_t rows = 0;
        Exec("BEGIN");
        for (std::int32_t r = 0; r < RangeCount; ++r) {
            sqlite3_bind_int(*range, 1, RangeStart(r));
            sqlite3_bind_int(*range, 2, RangeStart(r) + RangeWidth - 1);
            while (range.Step()) ++rows;
            range.Reset();
        }
        Exec("COMMIT");
        return rows;
    }

    void CommitOneChange(std::int32_t id) override {
        TSQLiteStatement change(db_, "UPDATE Staff SET Amount = ? WHERE ID = ?");
        Exec("BEGIN");
        sqlite3_bind_double(*change, 1, id * 0.5);
        sqlite3_bind_int(*change, 2, id);
        change.Step();
        Exec("COMMIT");
    }

    std::int32_t WriteBlob(std::int32_t) override {
        const std::int32_t key = nextBlobKey_++;
        TSQLiteStatement& insert = *insertBlob_;
        const auto& value = BlobValue();
        Exec("BEGIN");
        sqlite3_bind_int(*insert, 1, key);
        sqlite3_bind_blob(*insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        insert.Step();
        insert.Reset();
        Exec("COMMIT");
        return key;
    }

    void ReadBlob(std::int32_t key, std::vector<std::uint8_t>& value) override {
        TSQLiteStatement& read = *readBlob_;
        sqlite3_bind_int(*read, 1, key);
        if (!read.Step()) throw std::runtime_error("SQLite: no BLOB row");
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(*read, 0));
        value.assign(bytes, bytes + sqlite3_column_bytes(*read, 0));
        read.Reset();
    }

private:
    void Exec(const char* sql) { SQLiteExec(db_, sql); }
    void Close() {
        readBlob_.reset();
        insertBlob_.reset();
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    std::unique_ptr<TSQLiteStatement> insertBlob_, readBlob_;
    std::int32_t nextBlobKey_ = 1;
};

} // namespace

std::unique_ptr<TBenchEngine> MakeSQLiteEngine() { return std::make_unique<TSQLiteEngine>(); }

} // namespace bench
