// The seed's content files, as built into the library (content/ in the
// source tree): reading them, and the checks every build makes before it
// writes anything.
#pragma once

#include <string>
#include <vector>

namespace seed {

// "Seed content file <its place in the source tree>", to begin a message.
std::string ContentFileText(const std::string& name);

// A content file's bytes, by its name under content/ ("templates/121.rtf").
// ESeedError when the library holds no such file.
std::string ReadContent(const std::string& name);

// A tab-separated content file: a header line of column names, then one
// row per line, every row with as many cells as the header. An empty cell
// stands for NULL.
struct TsvTable {
    std::string File;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    std::vector<int> Lines; // the file's line number of each row

    // The column's index; ESeedError naming the file when it has none.
    std::size_t Column(const std::string& name) const;
};
TsvTable ReadTsv(const std::string& name);

// Each page's RTF file reads as RTF with balanced groups and some text.
// `textColumn` holds the files' names.
void CheckPages(const TsvTable& table, const std::string& textColumn);

// CheckPages for the templates, then: every template carries the merge
// fields its number needs, and every number TemplateNeeds lists has a
// template. ESeedError names the file and what it lacks.
void CheckTemplates(const TsvTable& templates);

} // namespace seed
