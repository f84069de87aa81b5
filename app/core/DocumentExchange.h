// Company documents carried between businesses and installations: the
// export of chosen documents into a ".zxd" file (a database file with the
// database password holding one table "Export" in the UserDocs layout), and
// the import from such a file through the scratch table ImportDocs, with
// names already taken renamed.
#pragma once

#include "WorkProgress.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TDMGeneral;

// The categories of the dialog's list, "[ALL]" first.
const std::vector<std::string>& ExchangeCategories();
inline constexpr const char* AllCategories = "[ALL]";

// A row of the dialog's list.
struct TExchangeRow {
    std::int32_t Id = 0;
    std::string Category;
    std::string SubCategory;
    std::string Name;
    bool operator==(const TExchangeRow&) const = default;
};

// The current business's documents (export), or those of the opened file
// (import), of the category ("[ALL]": all), ordered by category.
std::vector<TExchangeRow> ListExchangeDocuments(TDMGeneral& dm, bool fromImport, const std::string& category);

// The stored text of a listed document.
std::optional<std::string> ReadExchangeDocumentText(TDMGeneral& dm, bool fromImport, std::int32_t id);

// Writes the current business's documents of those ids to `fileName`
// (replacing it; never the main database's file). The file is built in a
// folder of its own beside the database, then written under a scratch name
// beside `fileName`, flushed and renamed over it: a failed or killed export
// leaves nothing under the chosen name but what was there (and a failed one
// no scratch file). A failure of the machine (a full disk, no rights to the
// folder, a failing device) is said in the user's words, naming the folder.
void ExportDocuments(TDMGeneral& dm, const std::vector<std::int32_t>& ids, const QString& fileName);

// Reads `fileName` into ImportDocs. The file is checked whole first: the
// main database itself, one of another password or format, not closed
// correctly, damaged, without the "Export" table or with a column it reads
// missing or of another type or size, two rows of one UserDocsID or one
// without, or a document text that does not read as a document
// (TDMGeneral::DocumentProblem) raises, naming the file and the problem,
// before the main database changes. The main database is closed
// for the copy and open again afterwards, the document tables too, on
// every path. Both stages count their rows on `progress`; a cancel leaves
// no ImportDocs, nor does a failed copy (or, when the disk is too full to
// drop it, the next start drops it: TablesMade.h). A file that cannot be
// read with the user's rights, or a disk that fills up, is said so, never
// blamed on the file.
TWorkResult OpenExchangeFile(TDMGeneral& dm, const QString& fileName, TWorkProgress& progress);

// The name a document gets on import: `base` while no taken name equals it,
// else the first 255 - (digits of n) characters of `base` followed by n, for
// the first n = 1, 2, ... that is free.
std::string FreeDocumentName(const std::string& base, const std::function<bool(const std::string&)>& taken);

// Adds ImportDocs' rows of those ids to the current business: a name taken
// by any business's document, or by one added before it in the same batch,
// is renamed (FreeDocumentName). Returns the names given, in the file's order.
// The renames and the documents go in one transaction: a failure of the
// machine changes nothing and is told in the user's words
// (WriteInOneTransaction, "The documents were not imported: ...").
std::vector<std::string> ImportDocuments(TDMGeneral& dm, const std::vector<std::int32_t>& ids);

