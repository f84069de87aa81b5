// Writes a WPDocument as RTF: 7-bit text that the reader turns back into the
// same document, and that other word processors read too.
#pragma once

#include <string>

namespace ui {

class WPDocument;

// The whole document: always RTF, 7-bit text.
std::string WriteRtf(const WPDocument& doc);

// The first header as a document of its own (its body), at the document's
// page settings.
std::string FirstHeaderRtf(const WPDocument& doc);

} // namespace ui
