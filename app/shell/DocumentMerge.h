// The business fields merged into a document: every field named
// "BUSINESSNAME" or "ABN" takes the data module's value for it; other
// fields, and fields that hold their value already, stay as they are.
#pragma once

class TDMGeneral;

namespace ui {
class WPDocument;
}

// Returns the fields changed.
int MergeBusinessFields(ui::WPDocument& doc, const TDMGeneral& dm);
