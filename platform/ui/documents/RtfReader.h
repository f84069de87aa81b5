// Reads RTF into a WPDocument: characters, paragraphs, tabs, lists, tables,
// pictures, headers and footers, page settings and merge fields. Input from
// outside is bounded: nesting depth, group count, text size, pictures and
// table cells; past a bound the reader raises ERtfError, while a merely
// damaged text (unbalanced braces, unknown words, cut-off pictures) loads
// what can be read of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class WPDocument;

struct RtfLimits {
    std::size_t MaxInputBytes = 64u << 20;
    int MaxDepth = 200;
    std::size_t MaxGroups = 4'000'000;
    std::size_t MaxParagraphs = 500'000;
    std::size_t MaxTableCells = 200'000;
    std::size_t MaxPictureBytes = 32u << 20; // one picture's data
    int MaxPictureSide = 12'000;            // pixels either way
};

// Replaces the contents of `doc` by the RTF text `rtf`.
void ReadRtf(std::string_view rtf, WPDocument& doc, const RtfLimits& limits = {});

// "Automatic format": text starting with "{\rtf" is read as RTF, the empty
// text gives an empty document, anything else is plain Windows-1252 text.
void LoadDocument(WPDocument& doc, std::string_view text);

// Why a document text from outside (a stored template, page or document of
// another file) is no document the program reads, in the user's words:
// text that is not RTF, or RTF past a bound of the reader; nothing when it
// reads (it is parsed as ReadRtf parses it, with the program's bounds,
// without building the document). The empty text is the empty document.
std::optional<std::string> DocumentProblem(std::string_view text);

// Replaces the first header's text by the body of `rtf` (automatic format);
// a document without a header gains one for all pages.
void ReplaceFirstHeader(WPDocument& doc, std::string_view rtf);

} // namespace ui
