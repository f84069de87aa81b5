// Expression texts as the engine takes them from outside (DEFAULT values and
// CHECK constraints stored in database files, filters, SQL text): each input
// is parsed as a value and as a condition and evaluated; its first line is
// also a date format that reads the rest. Any engine or platform error is
// an answer; a crash, an overrun, a leak or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "QUVDateFormat.h"
#include "QUVExpressions.h"

namespace {

void Evaluate(TQUVSQLExpression& expression) {
    if (expression.Root()) {
        expression.GetValue(true);
        expression.GetDataType();
        expression.GetDataSize();
        expression.GetValue(true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        TQUVSQLExpression value;
        if (value.ParseText(text)) Evaluate(value);
    } catch (const std::exception&) {
    }
    try {
        TQUVSQLExpression condition;
        condition.ParseFilter(nullptr, text, false, true);
        Evaluate(condition);
    } catch (const std::exception&) {
    }
    try {
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) {
            const TDateFormater formater(text.substr(0, lineEnd));
            formater.MaxLength();
            formater.ValueKind();
            formater.FormatValue(formater.ParseText(text.substr(lineEnd + 1)));
        }
    } catch (const std::exception&) {
    }
    return 0;
}
