// What the sqllogictest runner needs of a database engine: run the SQL text
// of one record on one connection and hand back either nothing (a statement),
// the rows of typed values of its last statement (a query), or an error.
//
// A back end serves one test file: it is made on a fresh database in a folder
// of its own and sees the file's records in order on that one connection, so
// a transaction begun by one record may be ended by a later one. The text of a
// record is handed over whole; it may be a script of several statements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The name this engine answers to in "skipif" and "onlyif" lines.
inline constexpr std::string_view QUVSLTEngineName = "quv";

// One value of a result row. Text is UTF-8, as the test files are.
struct TQUVSLTValue {
    enum class TKind { Null, Integer, Real, Text };

    TKind Kind = TKind::Null;
    std::int64_t Integer = 0;
    double Real = 0.0;
    std::string Text;

    static TQUVSLTValue MakeNull() { return {}; }
    static TQUVSLTValue MakeInteger(std::int64_t v) { return {TKind::Integer, v, 0.0, {}}; }
    static TQUVSLTValue MakeReal(double v) { return {TKind::Real, 0, v, {}}; }
    static TQUVSLTValue MakeText(std::string v) { return {TKind::Text, 0, 0.0, std::move(v)}; }
};

using TQUVSLTRow = std::vector<TQUVSLTValue>;

// The result of a query record: its column count (known also without rows)
// and its rows, each of ColumnCount values.
struct TQUVSLTResult {
    std::int32_t ColumnCount = 0;
    std::vector<TQUVSLTRow> Rows;
};

class TQUVSLTBackend {
public:
    virtual ~TQUVSLTBackend() = default;

    // The engine name that "skipif" and "onlyif" lines test, compared without
    // regard to case.
    virtual std::string Name() const = 0;
    // Runs the text of a statement record for its effect. A failure of the
    // SQL raises an exception derived from std::exception whose what() is
    // the engine's message.
    virtual void Execute(const std::string& sql) = 0;
    // Runs the text of a query record and returns the result of its last
    // statement. Failures raise as for Execute.
    virtual TQUVSLTResult Query(const std::string& sql) = 0;
};

// Makes the back end for one test file, on a fresh database kept in `folder`
// (an empty folder the runner removes afterwards).
using TQUVSLTBackendMaker = std::function<std::unique_ptr<TQUVSLTBackend>(const std::string& folder)>;
