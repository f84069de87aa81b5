// The runner's SQLite back end: the reference the runner itself is tested
// against, and a way to check a test file's expected results by hand. It
// answers to the engine name "sqlite".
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
    // Runs every statement of the text in turn; the result is that of the last.
    TQUVSLTResult Run(const std::string& sql);

    sqlite3* db_ = nullptr;
};
