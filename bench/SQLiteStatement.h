// SQLite's C API as both benchmarks drive it: a prepared statement owned
// for its lifetime, a statement text run for its effect, and the page cache
// this engine is given.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "QUVPage.h"

namespace bench {

class TSQLiteStatement {
public:
    TSQLiteStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite prepare: ") + sqlite3_errmsg(db));
    }
    ~TSQLiteStatement() { sqlite3_finalize(stmt_); }
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    sqlite3_stmt* operator*() const { return stmt_; }
    void Bind(int index, std::int32_t value) { sqlite3_bind_int(stmt_, index, value); }
    void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void Bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // The next row; false at the end, the statement then reset for the next call.
    bool Step() {
        const int r = sqlite3_step(stmt_);
        if (r == SQLITE_ROW) return true;
        sqlite3_reset(stmt_);
        if (r != SQLITE_DONE) throw std::runtime_error(std::string("SQLite step: ") + sqlite3_errmsg(db_));
        return false;
    }
    // Ready for the next call, with no values bound.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int32_t Int(int column) const { return sqlite3_column_int(stmt_, column); }
    double Float(int column) const { return sqlite3_column_double(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql` for its effect.
inline void SQLiteExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQLite: " + text);
    }
}

// The page cache SQLite is given, in KiB: this engine's page cache setting,
// so that both hold the same memory of pages.
inline std::int64_t SQLiteCacheKiB() { return QUVPageCacheBytes() / 1024; }

// The statement that gives a connection that cache (a negative cache_size
// counts KiB, not pages).
inline std::string SQLiteCachePragma() { return "PRAGMA cache_size=-" + std::to_string(SQLiteCacheKiB()); }

// Gives `db` the engine's page cache and reads the setting back: a
// connection left at SQLite's default would make every ratio a comparison
// with a starved anchor.
inline void SQLiteCacheLikeEngine(sqlite3* db) {
    SQLiteExec(db, SQLiteCachePragma().c_str());
    sqlite3_stmt* read = nullptr;
    std::int64_t kib = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA cache_size", -1, &read, nullptr) == SQLITE_OK && sqlite3_step(read) == SQLITE_ROW)
        kib = -sqlite3_column_int64(read, 0);
    sqlite3_finalize(read);
    if (kib != SQLiteCacheKiB()) throw std::runtime_error("SQLite did not take " + SQLiteCachePragma());
}

} // namespace bench
