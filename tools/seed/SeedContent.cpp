/*
 * Reads the seed's content files from the library's resources and checks them before a database is
 * written. ReadContent fetches the bytes, ReadTsv cuts them into a table, and CheckPages and
 * CheckTemplates follow the file names in that table to the RTF files, which ReadDocumentFields
 * loads. CheckTemplates also compares the merge fields it finds with the list from TemplateNeeds.
 * Failures found here are raised as ESeedError with the content file's name, and the first one
 * ends the check.
 */
#include "SeedContent.h"

#include "SeedDatabase.h"
#include "RtfReader.h"
#include "WPDocument.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <set>

namespace seed {

namespace {

// The content files live in the library's resources under this folder;
// messages name them by their place in the source tree.
const QString ContentRoot = QStringLiteral(":/seed/");

// Also the minimum for a template whose number TemplateNeeds does not list. MakeNeeds copies it on
// the first call of TemplateNeeds, so that call must come after this file's static objects are set
// up.
const std::vector<std::string> BusinessFields{"BUSINESSNAME", "ABN"};

// The fields both letters of offer carry, with the letter's own. Every
// sentence that depends on a choice made in the wizard is a field, so the
// letter never says what the choice denies.
std::vector<std::string> LetterFields(std::initializer_list<const char*> own)
{
    // The order here is the order in which CheckTemplates names missing fields. With seven fields
    // of its own a letter needs 23: two for the business, four shared, its seven, then ten shared.
    std::vector<std::string> fields = BusinessFields;
    fields.insert(fields.end(), {"EdtDear", "EdtBusiness", "EdtOfferMadeTo", "AUTHORISING"});
    fields.insert(fields.end(), own.begin(), own.end());
    fields.insert(fields.end(), {"EdtDateForJobStart", "REPORTINGTO", "EdtProbationPeriod", "EdtSuperannuation",
                                 "EdtAllowances", "EdtLeave", "EdtPaymentProcedure", "EdtOtherBenefits",
                                 "EdtTermination", "PROBATIONTERMS"});
    return fields;
}

// Makes one entry for each number in the list. A number needs a case below only when its template
// must carry more than the business fields.
std::vector<TemplateNeed> MakeNeeds()
{
    // Every number with a name prefix, the exit checklist and the flowchart.
    std::vector<std::int32_t> numbers{111, 112, 113, 114, 115, 116, 121, 122, 123, 124, 125, 126, 127, 130, 131,
                                      132, 133, 134, 135, 136, 137, 211, 212, 213, 221, 222, 223, 224, 225, 226,
                                      227, 228, 231, 232, 234, 251, 314, 321, 323, 324, 331, 332, 333, 413, 414,
                                      419, 421, 500};
    for (std::int32_t n = 3341; n <= 3349; ++n)
        numbers.push_back(n);
    // 3349 is followed by 33410, not 3350, so the loop above cannot supply it.
    numbers.push_back(33410);
    std::sort(numbers.begin(), numbers.end());

    std::vector<TemplateNeed> needs;
    for (std::int32_t number : numbers) {
        switch (number) {
        case 121: // wages letter of offer
            needs.push_back({number, LetterFields({"EdtTodayDate", "EdtJobTitle", "EdtWage", "EdtAward/Agreement",
                                                   "EdtClassification", "EdtStatusEmployement", "EdtHourOfWork"})});
            break;
        case 122: // salaried letter of offer: today's date is the field "Edt"
            needs.push_back({number, LetterFields({"Edt", "JOBTITLE", "EdtSalary", "INCLUSIONS", "EXCLUSIONS",
                                                   "HOURSTERMS", "SUPERTERMS"})});
            break;
        case 332: { // certificate of service
            std::vector<std::string> fields = BusinessFields;
            fields.insert(fields.end(), {"STAFFMEMBER", "POSITION", "PERIODFROM", "PERIODTO"});
            needs.push_back({number, fields});
            break;
        }
        default:
            needs.push_back({number, BusinessFields});
        }
    }
    return needs;
}

// Groups open and close in pairs, and the text starts as RTF does.
bool WellFormedRtf(const std::string& text)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (text.rfind("{\\rtf1", 0) != 0)
        return false;
    int depth = 0;
    // Skipping the character after a backslash keeps escaped braces out of the count: in {\rtf1
    // a\}b} the first closing brace is passed over and the last one brings the depth from 1 to 0.
    // A closing brace with no open group fails at once, even if a later one would even out the
    // total.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            ++i; // an escaped brace or backslash, or a control word's first letter
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// The merge fields of a readable RTF file; ESeedError when it is not one.
std::set<std::string> ReadDocumentFields(const std::string& file)
{
    // The cheap brace test comes first, so that a damaged file gets the clearer message before the
    // reader is tried.
    const std::string text = ReadContent(file);
    if (!WellFormedRtf(text))
        throw ESeedError(ContentFileText(file) + " is not well-formed RTF (it must start with {\\rtf1 and "
                         "close every group it opens).");
    ui::WPDocument doc;
    try {
        ui::LoadDocument(doc, text);
    } catch (const std::exception& e) {
        throw ESeedError(ContentFileText(file) + " cannot be read as RTF: " + e.what());
    }
    if (doc.PlainText().trimmed().isEmpty())
        throw ESeedError(ContentFileText(file) + " holds no text.");
    // A set, because a field may occur several times in a document and only its presence matters.
    std::set<std::string> fields;
    for (const ui::FieldInfo& f : doc.Fields())
        fields.insert(f.Name.toStdString());
    return fields;
}

} // namespace

std::string ContentFileText(const std::string& name)
{
    return "Seed content file tools/seed/content/" + name;
}

std::string ReadContent(const std::string& name)
{
    QFile file(ContentRoot + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        throw ESeedError(ContentFileText(name) + " is missing from the seed library.");
    const QByteArray bytes = file.readAll();
    // The size is passed along, so zero bytes in the file do not cut the text short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The name must match exactly, including case. The index is valid in every row that ReadTsv
// returns, because it refuses rows of another width.
std::size_t TsvTable::Column(const std::string& name) const
{
    const auto it = std::find(Columns.begin(), Columns.end(), name);
    if (it == Columns.end())
        throw ESeedError(ContentFileText(File) + " has no column " + name + ".");
    return static_cast<std::size_t>(it - Columns.begin());
}

TsvTable ReadTsv(const std::string& name)
{
    TsvTable table;
    table.File = name;
    const std::string text = ReadContent(name);
    // Empty cells are kept: a line with two tabs in a row gives an empty cell between them, and a
    // tab at the end gives an empty last cell. There is no quoting, so a cell cannot contain a tab
    // or a line feed.
    const auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // Without a further tab the length is far too large, and substr stops at the end of
            // the line.
            cells.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                return cells;
            start = tab + 1;
        }
    };
    std::size_t start = 0;
    // Blank lines are counted although they are skipped, so the numbers in messages match what an
    // editor shows.
    for (int lineNumber = 1; start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> cells = split(line);
        // The first line that is not blank is the header.
        if (table.Columns.empty()) {
            table.Columns = std::move(cells);
            continue;
        }
        if (cells.size() != table.Columns.size())
            throw ESeedError(ContentFileText(name) + ", line " + std::to_string(lineNumber) + ": " +
                             std::to_string(cells.size()) + " cells where the header names " +
                             std::to_string(table.Columns.size()) + " columns.");
        table.Rows.push_back(std::move(cells));
        // Lines grows together with Rows, so the same index serves both.
        table.Lines.push_back(lineNumber);
    }
    // Also reached when the file holds nothing but blank lines; a header without rows passes.
    if (table.Columns.empty())
        throw ESeedError(ContentFileText(name) + " is empty.");
    return table;
}

void CheckPages(const TsvTable& table, const std::string& textColumn)
{
    const std::size_t text = table.Column(textColumn);
    // The fields returned are dropped; the call is made for the errors it raises.
    for (const auto& row : table.Rows)
        ReadDocumentFields(row[text]);
}

void CheckTemplates(const TsvTable& templates)
{
    const std::size_t numberColumn = templates.Column("MasterDocsNumber");
    const std::size_t textColumn = templates.Column("MasterDocsText");
    // The pointers refer to the static list behind TemplateNeeds, which outlives this map.
    std::map<std::int32_t, const TemplateNeed*> needs;
    for (const TemplateNeed& need : TemplateNeeds())
        needs[need.Number] = &need;

    std::set<std::int32_t> present;
    for (std::size_t i = 0; i < templates.Rows.size(); ++i) {
        const auto& row = templates.Rows[i];
        const std::string& file = row[textColumn];
        std::int32_t number = 0;
        try {
            std::size_t used = 0;
            number = std::stoi(row[numberColumn], &used);
            // stoi stops at the first character it cannot use: for "12x" it returns 12 with two
            // characters used out of three. The exception thrown here is caught just below, so
            // trailing text, no number at all and a number out of range give the same message.
            if (used != row[numberColumn].size())
                throw std::invalid_argument("trailing text");
        } catch (const std::exception&) {
            throw ESeedError(ContentFileText(templates.File) + ", line " + std::to_string(templates.Lines[i]) +
                             ": the template number '" + row[numberColumn] + "' is not a number.");
        }
        present.insert(number);
        const std::set<std::string> fields = ReadDocumentFields(file);
        const auto need = needs.find(number);
        const std::vector<std::string>& wanted = need != needs.end() ? need->second->Fields : BusinessFields;
        // Gathers the missing fields of this template first, so that one message names them
        // together.
        std::string missing;
        for (const std::string& field : wanted)
            if (!fields.count(field))
                missing += (missing.empty() ? "" : ", ") + field;
        if (!missing.empty())
            throw ESeedError(ContentFileText(file) + " (template " + std::to_string(number) +
                             ") lacks the merge fields " + missing + ".");
    }
    std::string absent;
    // The map is sorted by number, so the absent templates are listed in ascending order.
    for (const auto& [number, need] : needs)
        if (!present.count(number))
            absent += (absent.empty() ? "" : ", ") + std::to_string(number);
    if (!absent.empty())
        throw ESeedError(ContentFileText(templates.File) + " has no template numbered " + absent + ".");
}

// The list is built on the first call and kept until the program ends, so callers may hold
// references and pointers into it.
const std::vector<TemplateNeed>& TemplateNeeds()
{
    static const std::vector<TemplateNeed> needs = MakeNeeds();
    return needs;
}

} // namespace seed
