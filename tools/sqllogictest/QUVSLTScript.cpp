#include "QUVSLTScript.h"

#include <cstddef>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsBlank(std::string_view line) {
    for (char c : line)
        if (!IsSpace(c)) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The words of a command or condition line, without a trailing " #" comment.
std::vector<std::string_view> Words(std::string_view line) {
    for (std::size_t i = 1; i < line.size(); ++i)
        if (line[i] == '#' && IsSpace(line[i - 1])) {
            line = line.substr(0, i);
            break;
        }
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string Join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text += '\n';
        text += lines[i];
    }
    return text;
}

bool ReadThreshold(std::string_view word, std::int64_t& value) {
    if (word.empty() || word.size() > 18) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

void MakeInvalid(TQUVSLTRecord& record, std::string problem) {
    record.Kind = TQUVSLTRecordKind::Invalid;
    record.Problem = std::move(problem);
}

// Reads the SQL text of a statement or query, and the expected values of a
// query, from the lines after the command line.
void ReadBody(TQUVSLTRecord& record, const std::vector<std::string_view>& lines, std::size_t from,
              std::size_t to) {
    std::size_t sqlEnd = to;
    if (record.Kind == TQUVSLTRecordKind::Query)
        for (std::size_t i = from; i < to; ++i)
            if (Trim(lines[i]) == "----") {
                sqlEnd = i;
                break;
            }
    record.SQL = Join(lines, from, sqlEnd);
    if (IsBlank(record.SQL)) return MakeInvalid(record, "the record has no SQL text");
    if (sqlEnd == to) return;
    record.HasResults = true;
    record.ExpectedLine = static_cast<std::int32_t>(sqlEnd + 2);
    for (std::size_t i = sqlEnd + 1; i < to; ++i) record.Expected.emplace_back(lines[i]);
}

void ReadQueryCommand(TQUVSLTRecord& record, const std::vector<std::string_view>& words) {
    record.Kind = TQUVSLTRecordKind::Query;
    if (words.size() < 2) return MakeInvalid(record, "query needs its column types");
    if (words.size() > 4) return MakeInvalid(record, "unexpected '" + std::string(words[4]) + "' after the label");
    for (char c : words[1])
        if (c != 'I' && c != 'R' && c != 'T')
            return MakeInvalid(record, "unknown column type '" + std::string(1, c) + "' (I, R or T)");
    record.Types = std::string(words[1]);
    if (words.size() >= 3) {
        if (words[2] == "nosort") record.SortMode = TQUVSLTSortMode::NoSort;
        else if (words[2] == "rowsort") record.SortMode = TQUVSLTSortMode::RowSort;
        else if (words[2] == "valuesort") record.SortMode = TQUVSLTSortMode::ValueSort;
        else return MakeInvalid(record, "unknown sort mode '" + std::string(words[2]) + "'");
    }
    if (words.size() == 4) record.Label = std::string(words[3]);
}

TQUVSLTRecord ReadRecord(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    TQUVSLTRecord record;
    record.Line = static_cast<std::int32_t>(from + 1);
    std::size_t i = from;
    std::vector<std::string_view> words;
    for (; i < to; ++i) {
        if (lines[i].front() == '#') continue;
        words = Words(lines[i]);
        record.Line = static_cast<std::int32_t>(i + 1);
        if (words.empty() || (words[0] != "skipif" && words[0] != "onlyif")) break;
        if (words.size() < 2) {
            MakeInvalid(record, std::string(words[0]) + " needs an engine name");
            return record;
        }
        record.Conditions.push_back({words[0] == "onlyif", std::string(words[1])});
        words.clear();
    }
    if (words.empty()) {
        MakeInvalid(record, "the record has no command after its conditions");
        return record;
    }
    const std::string_view command = words[0];
    if (command == "statement") {
        record.Kind = TQUVSLTRecordKind::Statement;
        if (words.size() != 2 || (words[1] != "ok" && words[1] != "error"))
            MakeInvalid(record, "statement needs 'ok' or 'error'");
        else record.ExpectError = words[1] == "error";
    } else if (command == "query") {
        ReadQueryCommand(record, words);
    } else if (command == "hash-threshold") {
        record.Kind = TQUVSLTRecordKind::HashThreshold;
        if (words.size() != 2 || !ReadThreshold(words[1], record.Threshold))
            MakeInvalid(record, "hash-threshold needs a whole number");
    } else if (command == "halt") {
        record.Kind = TQUVSLTRecordKind::Halt;
        if (words.size() != 1) MakeInvalid(record, "halt takes no arguments");
    } else {
        MakeInvalid(record, "unknown record type '" + std::string(command) + "'");
    }
    if (record.Kind == TQUVSLTRecordKind::Statement || record.Kind == TQUVSLTRecordKind::Query)
        ReadBody(record, lines, i + 1, to);
    return record;
}

}  // namespace

std::vector<TQUVSLTRecord> QUVSLTParseScript(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    std::vector<TQUVSLTRecord> records;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (IsBlank(lines[i]) || lines[i].front() == '#') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < lines.size() && !IsBlank(lines[end])) ++end;
        records.push_back(ReadRecord(lines, i, end));
        i = end;
    }
    return records;
}
