// The runner's SQLite back end: the reference the runner itself is tested
// against, and a way to check a test file's expected results by hand. It
// answers to the engine name "sqlite". As the reference driver does, a query
// whose statement fails while it steps through its rows (an integer
// overflow) ends its rows there: only a query that cannot be prepared fails.
#pragma once

#include <memory>
#include <string>

#include "QUVSLTBackend.h"

struct sqlite3;

class TQUVSLTSQLiteBackend : public TQUVSLTBackend {
public:
    // Creates the database file "slt.sqlite" in `folder`.
    explicit TQUVSLTSQLiteBackend(const std::string& folder);
    ~TQUVSLTSQLiteBackend() override;
    TQUVSLTSQLiteBackend(const TQUVSLTSQLiteBackend&) = delete;
    TQUVSLTSQLiteBackend& operator=(const TQUVSLTSQLiteBackend&) = delete;

    std::string Name() const override { return "sqlite"; }
    void Execute(const std::string& sql) override;
    TQUVSLTResult Query(const std::string& sql) override;

    static TQUVSLTBackendMaker Maker();

private:
    // Runs every statement of the text in turn; the result is that of the
    // last. A failure while stepping raises, except that with
    // `rowsEndOnFailure` it ends the rows of a statement that gives rows.
    TQUVSLTResult Run(const std::string& sql, bool rowsEndOnFailure);

    sqlite3* db_ = nullptr;
};
