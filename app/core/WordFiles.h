// What a Word file holds, read before LibreOffice is started on it: the
// directory of a ".docx" (a zip), and the streams of a compound file (a
// Word 97-2003 ".doc", or a Word file of any version saved with a
// password). Only the structures are read, within the file's size: a
// damaged file gives no answer, never a read outside the file.
#pragma once

#include <QIODevice>

#include <cstdint>
#include <optional>

// A zip's directory: its entries and the sum of the sizes they declare
// once unpacked.
struct TZipListing {
    std::int64_t Entries = 0;
    std::int64_t Unpacked = 0;
};

// The directory of the zip `file` holds (zip64 included); nullopt when it
// cannot be read.
std::optional<TZipListing> ReadZipListing(QIODevice& file);

// Whether the compound file `file` holds a document protected by a
// password: an encrypted package (a Word 2007 or later file saved with a
// password) or a Word 97-2003 document flagged as encrypted. False when it
// is neither or its structure cannot be read.
bool IsPasswordProtectedCompoundFile(QIODevice& file);
