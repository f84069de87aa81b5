/*
 * Reads and changes single values of an ini file while leaving its other lines as they are,
 * comments and blank lines included. The file is kept as one string, in which Lines and Find
 * locate a section and key anew for each read or write. A write checks the names, reads the file
 * again, lets Apply build the new text and replaces the file only if that text differs. The string
 * in memory takes the new value only once the file has been replaced.
 */
#include "IniFile.h"

#include <optional>
#include <vector>

#include "AtomicFile.h"
#include "CaseMapping.h"

namespace ui {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Blanks around either name and the case of letters do not count, so " Main" finds "[main]".
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
}

// Holds offsets into the text and a view of it, so the text must outlive the line and stay
// unchanged. "A=1\r\n" gives Begin 0, ValueBegin 2, End 3 and Next 5.
struct TLine {
    enum class TKind { Other, Section, Key };
    std::size_t Begin = 0;  // first byte
    std::size_t End = 0;    // end of the text, before CR LF or LF
    std::size_t Next = 0;   // first byte of the next line
    TKind Kind = TKind::Other;
    std::string_view Name;  // section or key name, without blanks
    std::size_t ValueBegin = 0;  // key lines: the byte after "="
};

std::vector<TLine> Lines(std::string_view text) {
    std::vector<TLine> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        TLine line;
        line.Begin = begin;
        const std::size_t lf = text.find('\n', begin);
        line.Next = lf == std::string_view::npos ? text.size() : lf + 1;
        line.End = lf == std::string_view::npos ? text.size() : lf;
        if (line.End > begin && text[line.End - 1] == '\r' && lf != std::string_view::npos) --line.End;
        const std::string_view content = text.substr(begin, line.End - begin);
        const std::string_view trimmed = Trim(content);
        // The bracket is tested first, so "[a=b]" is a section and not a key. A section without
        // "]" takes the rest of the line as its name.
        if (trimmed.starts_with('[')) {
            line.Kind = TLine::TKind::Section;
            std::string_view inner = trimmed.substr(1);
            if (const std::size_t close = inner.find(']'); close != std::string_view::npos) inner = inner.substr(0, close);
            line.Name = Trim(inner);
        } else if (!trimmed.starts_with(';')) {
            if (const std::size_t eq = content.find('='); eq != std::string_view::npos && !Trim(content.substr(0, eq)).empty()) {
                line.Kind = TLine::TKind::Key;
                line.Name = Trim(content.substr(0, eq));
                line.ValueBegin = begin + eq + 1;
            }
        }
        lines.push_back(line);
        begin = line.Next;
    }
    return lines;
}

struct TPlace {
    std::optional<std::size_t> Section;  // index of the section line
    std::size_t SectionEnd = 0;          // index of the line after the section
    std::optional<std::size_t> Key;      // index of the key line
};

// The first section of that name counts, and in it the first matching key; later duplicates are
// neither read nor changed.
TPlace Find(const std::vector<TLine>& lines, std::string_view section, std::string_view key) {
    TPlace place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Kind == TLine::TKind::Section && SameName(lines[i].Name, section)) {
            place.Section = i;
            break;
        }
    }
    if (!place.Section) return place;
    place.SectionEnd = *place.Section + 1;
    // The walk goes on past the key, since inserting a new one needs the section's end.
    while (place.SectionEnd < lines.size() && lines[place.SectionEnd].Kind != TLine::TKind::Section) {
        const TLine& line = lines[place.SectionEnd];
        if (!place.Key && line.Kind == TLine::TKind::Key && SameName(line.Name, key)) place.Key = place.SectionEnd;
        ++place.SectionEnd;
    }
    return place;
}

// The first line feed decides for the whole file; a text without one gets CR LF.
std::string LineEnd(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r')) return "\n";
    return "\r\n";
}

// Refuses what Lines would not read back as written: a "]" would end the section name early, a "="
// would end the key, a leading "[" or ";" would make the line a section or a comment, and a line
// break would start another line.
void Check(std::string_view section, std::string_view key, std::string_view value) {
    const auto breaks = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    if (Trim(section).empty() || section.find(']') != std::string_view::npos || breaks(section))
        throw EIniFileError("\"" + std::string(section) + "\" cannot be an ini file section name");
    const std::string_view trimmedKey = Trim(key);
    if (trimmedKey.empty() || key.find('=') != std::string_view::npos || trimmedKey.starts_with('[') ||
        trimmedKey.starts_with(';') || breaks(key))
        throw EIniFileError("\"" + std::string(key) + "\" cannot be an ini file key name");
    if (breaks(value)) throw EIniFileError("An ini file value cannot hold a line break");
}

// The text with the key's value set; the same text when it already holds it.
std::string Apply(const std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    const std::vector<TLine> lines = Lines(text);
    const TPlace place = Find(lines, section, key);
    const std::string eol = LineEnd(text);
    const std::string entry = std::string(key) + "=" + std::string(value);
    if (place.Key) {
        const TLine& line = lines[*place.Key];
        std::size_t valueBegin = line.ValueBegin;
        while (valueBegin < line.End && IsBlank(text[valueBegin])) ++valueBegin;
        if (Trim(std::string_view(text).substr(line.ValueBegin, line.End - line.ValueBegin)) == value) return text;
        // Blanks after "=" stay and blanks after the old value go: setting 90 in "Width = 80  "
        // gives "Width = 90".
        return text.substr(0, valueBegin) + std::string(value) + text.substr(line.End);
    }
    if (place.Section) {
        // After the section's last line that is not blank, so blank lines
        // before the next section stay where they are.
        std::size_t last = *place.Section;
        for (std::size_t i = last + 1; i < place.SectionEnd; ++i)
            if (!Trim(std::string_view(text).substr(lines[i].Begin, lines[i].End - lines[i].Begin)).empty()) last = i;
        const TLine& after = lines[last];
        // Next equals End only where the text's last line has no line end; one is added first so
        // that the entry does not join that line.
        const std::string lead = after.Next == after.End ? eol : std::string();
        return text.substr(0, after.Next) + lead + entry + eol + text.substr(after.Next);
    }
    std::string result = text;
    if (!result.empty() && result.back() != '\n') result += eol;
    result += "[" + std::string(section) + "]" + eol + entry + eol;
    return result;
}

} // namespace

TIniFile::TIniFile(QString path) : path_(std::move(path)) {
    text_ = ReadWholeFile(path_, MaxSize).value_or(std::string());
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    const std::vector<TLine> lines = Lines(text_);
    const TPlace place = Find(lines, section, key);
    if (!place.Key) return std::string(defaultValue);
    const TLine& line = lines[*place.Key];
    return std::string(Trim(std::string_view(text_).substr(line.ValueBegin, line.End - line.ValueBegin)));
}

// Accepts an optional sign and then decimal digits, or hexadecimal ones after "$" or "0x", and
// asks only whether a digit is not zero. "-1" and "$0A" are true, "0x00" is false, and "yes", "0x"
// or a missing key give the default. No number is computed, so a long row of digits cannot
// overflow.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const std::string value = ReadString(section, key, "");
    std::string_view digits = value;
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    int base = 10;
    if (digits.starts_with('$')) {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return defaultValue;
    bool nonZero = false;
    for (char c : digits) {
        const bool digit = base == 10 ? (c >= '0' && c <= '9')
                                      : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!digit) return defaultValue;
        nonZero = nonZero || c != '0';
    }
    return nonZero;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Check(section, key, value);
    // Read again so that changes made to the file since the last read are kept.
    text_ = ReadWholeFile(path_, MaxSize).value_or(std::string());
    std::string updated = Apply(text_, section, key, value);
    if (updated == text_) return;
    // An existing file keeps its permission bits. If this raises, text_ still holds the text as
    // read, without the new value.
    ReplaceFile(path_, updated, FileModeOr(path_, 0644));
    text_ = std::move(updated);
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

} // namespace ui
