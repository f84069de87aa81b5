// The runner's back end for this engine: one database file per test file,
// opened through a database component, and each record's text run whole by a
// query component (ExecSQL for statements; Open for queries, whose last
// statement gives the rows). It answers to the engine name "quv".
#pragma once

#include <memory>
#include <string>

#include "QUVSLTBackend.h"

class TQUVDatabase;
class TQUVEngineContext;

class TQUVSLTQuvBackend : public TQUVSLTBackend {
public:
    // Creates the database file "slt.quv" in `folder` and opens it under the
    // database name "SLT", in the engine context that exists now (20007
    // without one).
    explicit TQUVSLTQuvBackend(const std::string& folder);
    // The same in an engine context of its own, freed after the database.
    TQUVSLTQuvBackend(const std::string& folder, std::unique_ptr<TQUVEngineContext> context);
    ~TQUVSLTQuvBackend() override;
    TQUVSLTQuvBackend(const TQUVSLTQuvBackend&) = delete;
    TQUVSLTQuvBackend& operator=(const TQUVSLTQuvBackend&) = delete;

    std::string Name() const override { return std::string(QUVSLTEngineName); }
    void Execute(const std::string& sql) override;
    TQUVSLTResult Query(const std::string& sql) override;

    // Each back end it makes starts the engine for its own file.
    static TQUVSLTBackendMaker Maker();

private:
    std::unique_ptr<TQUVEngineContext> context_;
    std::unique_ptr<TQUVDatabase> database_;
};
