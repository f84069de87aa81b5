// Database files from outside the program: update files, packages, exports
// of documents and backups, all of the engine's format and opened through
// the data module's DBImport. Before a step writes anything it checks here
// that the file is not the main database itself, that every table and
// column it reads is there with a type and size whose values the program
// can keep, and that every row of them reads.
#pragma once

#include "QUVConverts.h"
#include "RtlExcept.h"
#include "SqlParams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TDMGeneral;
class TProgressCount;
class TQUVDatabase;
class TQUVTable;

// What is wrong with a file from outside, in the user's words; the caller
// names the file.
class EForeignFileError : public rtl::Exception {
public:
    using Exception::Exception;
};

// A column a step reads, as the program declares the column it keeps its
// values in.
struct TColumnShape {
    std::string Name;
    QUVAdvancedDataType Type = 0;
    // Text: the most characters it holds.
    std::int32_t Size = 0;
};

struct TTableShape {
    std::string Name;
    std::vector<TColumnShape> Columns;
};

enum class TShapeMatch {
    // The file's column holds nothing the program's cannot: text no wider,
    // an integer of no larger range, a text BLOB for a text BLOB, a binary
    // BLOB (a picture) for a binary BLOB, any other type as it is.
    Fits,
    // The file's column is declared as the program's, type and size: for a
    // file that takes the main database's place.
    Same,
};

// Raises EForeignFileError naming the table and the column of the first
// table or column missing, or of another type or size.
void CheckTableShapes(TQUVDatabase& file, const std::vector<TTableShape>& tables, TShapeMatch match);

// Raises EForeignFileError naming the first column of the file's table that
// `layout` lacks ("its table T has a column C, which the program does not
// read."), or that it declares of a type or size whose values the program's
// would not hold (as TShapeMatch::Fits): for a table copied whole, whose
// every value comes in.
void CheckOnlyLayoutColumns(TQUVDatabase& file, const TTableShape& layout);

// The table's columns as the open database declares them.
TTableShape DeclaredShape(TQUVDatabase& database, const std::string& table);

// Closes the data module's DBImport when it goes: on every way out of a
// step that opened a file from outside.
class TImportClosing {
public:
    explicit TImportClosing(TDMGeneral& dm) : dm_(dm) {}
    ~TImportClosing();
    TImportClosing(const TImportClosing&) = delete;
    TImportClosing& operator=(const TImportClosing&) = delete;

private:
    TDMGeneral& dm_;
};

// Raises EForeignFileError when `file` is the main database's file: the same
// name, a link to it, or another name of the same file (device and inode).
void CheckNotMainDatabase(const TDMGeneral& dm, const std::string& file);

// Why a file that is no database file of the engine's format is refused.
inline constexpr const char* OtherKindOfFile = "it is not a file of Tessaline's data, but a file of another kind.";

// Raises before a chosen file is opened as a database: rtl::EOSError with
// the system's number when it cannot be read (no rights to it: a failure of
// the machine, not of the file), EForeignFileError when there is no such
// file, it is no regular file (a named pipe, a device, a folder: checked
// without any call that waits), it is empty, it is a database file cut
// short (QUVDatabaseFileCutShort), or it is too short to be one at all
// (OtherKindOfFile). Without `followLinks`, a symbolic link is no file of
// data either, and is not followed.
void CheckFileReadable(const std::string& file, bool followLinks = true);

// The folder that holds `file`.
std::string FolderOf(const std::string& file);

// The rows of those tables of the open database together.
std::int64_t CountRows(TQUVDatabase& database, const std::vector<std::string>& tables);

// Reads every field of every row of the table, BLOBs too, counting each
// row on `count` and handing it to `row` when given: a damaged page or
// value fails here, before anything is written.
void ReadWholeTable(TQUVDatabase& database, const std::string& table, TProgressCount& count,
                    const std::function<void(const TQUVTable& row)>& row = {});

// Inserts a row through the prepared `statement` (on DB) for every row of
// the file's table: a parameter named as a column of `shape` takes the
// row's value as the program's type, every other one its value in `fixed`.
// Counts each row on `count`.
void CopyRows(TDMGeneral& dm, const TTableShape& shape, const std::string& statement, const TSqlParams& fixed,
              TProgressCount& count);

// Raises EForeignFileError naming the table and the row (`row`: "row
// \"Offer\"", "row numbered 121") when `text`, a document text of the file,
// does not read as a document (TDMGeneral::DocumentProblem).
void CheckDocumentText(const TDMGeneral& dm, std::string_view text, const std::string& table, const std::string& row);

// CheckDocumentText on the row's `textColumn`, the row named by the value
// of its `nameColumn`.
void CheckNamedDocument(const TDMGeneral& dm, const TQUVTable& row, const std::string& table,
                        const std::string& textColumn, const std::string& nameColumn);

// The data-access type a value of the column is bound as.
db::TFieldType ParamType(const TColumnShape& column);
