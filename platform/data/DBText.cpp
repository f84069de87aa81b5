#include "DBText.h"

#include "CaseMapping.h"

namespace db {

std::string Trim(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::string ExtractFieldName(std::string_view fields, std::size_t& pos) {
    if (pos >= fields.size()) return {};
    const std::size_t end = fields.find(';', pos);
    const std::size_t stop = end == std::string_view::npos ? fields.size() : end;
    std::string name = Trim(fields.substr(pos, stop - pos));
    pos = stop == fields.size() ? stop : stop + 1;
    return name;
}

std::vector<std::string> SplitFieldNames(std::string_view fields) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < fields.size()) {
        std::string name = ExtractFieldName(fields, pos);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

} // namespace db
