#include "QUVSLTSQLite.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

class TStatement {
public:
    explicit TStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    sqlite3_stmt* Get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};

TQUVSLTValue ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL: return TQUVSLTValue::MakeNull();
        case SQLITE_INTEGER: return TQUVSLTValue::MakeInteger(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT: return TQUVSLTValue::MakeReal(sqlite3_column_double(stmt, column));
        default: {
            // Text, and BLOBs by their bytes.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const int size = sqlite3_column_bytes(stmt, column);
            return TQUVSLTValue::MakeText(bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string());
        }
    }
}

}  // namespace

TQUVSLTSQLiteBackend::TQUVSLTSQLiteBackend(const std::string& folder) {
    const std::string path = folder + "/slt.sqlite";
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error(message);
    }
    // The database lives as long as one file's run: no need to wait for the disk.
    sqlite3_exec(db_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
}

TQUVSLTSQLiteBackend::~TQUVSLTSQLiteBackend() { sqlite3_close_v2(db_); }

void TQUVSLTSQLiteBackend::Execute(const std::string& sql) { Run(sql, false); }

TQUVSLTResult TQUVSLTSQLiteBackend::Query(const std::string& sql) { return Run(sql, true); }

TQUVSLTResult TQUVSLTSQLiteBackend::Run(const std::string& sql, bool rowsEndOnFailure) {
    TQUVSLTResult result;
    const char* next = sql.c_str();
    const char* const end = next + sql.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        const TStatement stmt(raw);
        next = tail;
        if (!raw) continue;  // nothing but blanks and comments
        result = {};
        result.ColumnCount = sqlite3_column_count(raw);
        // Only a statement that gives rows ends them on a failure; a
        // statement run for its effect reports it.
        const bool endRows = rowsEndOnFailure && result.ColumnCount > 0;
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE || (rc != SQLITE_ROW && endRows)) break;
            if (rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
            TQUVSLTRow row;
            for (int c = 0; c < result.ColumnCount; ++c) row.push_back(ColumnValue(raw, c));
            result.Rows.push_back(std::move(row));
        }
    }
    return result;
}

TQUVSLTBackendMaker TQUVSLTSQLiteBackend::Maker() {
    return [](const std::string& folder) { return std::make_unique<TQUVSLTSQLiteBackend>(folder); };
}
