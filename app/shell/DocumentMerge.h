// The fields merged into a document. Every field of a name is filled, not
// only the first: a letter names the business or the member in several
// places (the heading, the signature, the acceptance).
#pragma once

#include <vector>

class TDMGeneral;
struct TMergeValue;

namespace ui {
class WPDocument;
}

// The business fields: every field named "BUSINESSNAME" or "ABN" takes the
// data module's value for it; other fields, and fields that hold their
// value already, stay as they are. Returns the fields changed.
int MergeBusinessFields(ui::WPDocument& doc, const TDMGeneral& dm);
// Every field whose name equals a value's field name without regard to
// case takes that value (the first value of a name counts); fields of other
// names stay as they are. Returns the fields changed.
int MergeValues(ui::WPDocument& doc, const std::vector<TMergeValue>& values);
