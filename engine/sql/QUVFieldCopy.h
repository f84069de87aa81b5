// Copying one dataset field's current value into a field of another (or
// the same) dataset, across the types the fields' own assignment does not
// bridge: BLOBs through their streams (a picture's 8-byte graphic header
// dropped), wide text to and from BLOBs as UTF-16, 64-bit integers. Record
// copies between tables and INSERT ... SELECT rely on it.
#pragma once

namespace db {
class TField;
}

// The target's dataset must be in edit or insert state. A Null source
// clears the target. The fields' own errors pass unchanged.
void QUVCopyFieldValue(db::TField& source, db::TField& target);
