// Writes a WPDocument as RTF: 7-bit text that the reader turns back into the
// same document, and that other word processors read too.
#pragma once

#include <string>

namespace ui {

class WPDocument;

std::string WriteRtf(const WPDocument& doc);

} // namespace ui
