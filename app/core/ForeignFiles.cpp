/*
 * Checks database files that come from outside and copies their rows into the main database. A
 * step first tests the file on disk, then the columns it declares, then reads its rows and
 * document texts, and only after that copies, since the copying repeats none of these checks. What
 * is wrong with the file itself is raised as EForeignFileError, worded to follow the file's name
 * in a sentence; failures of the machine keep their own exception types. The table functions take
 * a database that is already open, and CopyRows reads from the data module's DBImport and writes
 * to its DB.
 */
#include "ForeignFiles.h"

#include "DM1.h"
#include "QUVAdvancedDefs.h"
#include "QUVDatabaseCopy.h"
#include "QUVExcept.h"
#include "QUVQuery.h"
#include "QUVSQLErrors.h"
#include "QUVTable.h"
#include "WorkProgress.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// What a column's values are, as far as the program reads them.
enum class TFamily { Text, Integer, Logical, TextBlob, BinaryBlob, Other };

// Groups the engine's types so that Mismatch and ParamType treat them alike. An autoincrement
// column counts as a plain integer, because only its values are of interest when a file is read. A
// type not listed becomes Other, which Mismatch accepts only against the very same type.
TFamily FamilyOf(QUVAdvancedDataType type)
{
    switch (type) {
    case adtChar:
    case adtString:
        return TFamily::Text;
    case adtShortInt:
    case adtSmallInt:
    case adtInteger:
    case adtLargeInt:
    case adtByte:
    case adtWord:
    case adtCardinal:
    case adtAutoinc:
    case adtAutoincShortInt:
    case adtAutoincSmallInt:
    case adtAutoincInteger:
    case adtAutoincLargeInt:
    case adtAutoincByte:
    case adtAutoincWord:
    case adtAutoincCardinal:
        return TFamily::Integer;
    case adtLogical:
        return TFamily::Logical;
    case adtMemo:
    case adtFormattedMemo:
        return TFamily::TextBlob;
    case adtBlob:
    case adtGraphic:
        return TFamily::BinaryBlob;
    default:
        return TFamily::Other;
    }
}

// Tells for which types the declared size matters. For the rest, Mismatch leaves the size out of
// its comparison and TypeText leaves it out of the message.
bool HasSize(QUVAdvancedDataType type)
{
    return FamilyOf(type) == TFamily::Text || type == adtBytes || type == adtVarBytes || type == adtWideChar ||
           type == adtWideString;
}

// Gives the type as SQL writes it for the messages: adtString of size 40 becomes "VARCHAR(40)".
// CHAR and VARCHAR are spelled here, and the engine names the others.
std::string TypeText(QUVAdvancedDataType type, std::int32_t size)
{
    std::string name;
    if (type == adtChar)
        name = "CHAR";
    else if (type == adtString)
        name = "VARCHAR";
    else
        name = std::string(QUVAdvancedTypeName(type));
    if (HasSize(type))
        name += "(" + std::to_string(size) + ")";
    return name;
}

// Why the file's column does not do for the program's; none when it does.
std::optional<std::string> Mismatch(const TQUVAdvFieldDef& theirs, const TColumnShape& ours, TShapeMatch match)
{
    // The text returned goes on from "its table T, column C, ", so each one starts with "is" and
    // ends with a full stop.
    const std::string found = TypeText(theirs.DataType, theirs.Size);
    const std::string wanted = TypeText(ours.Type, ours.Size);
    // Same compares the exact type, not the family: VARCHAR(20) for a CHAR(40) is refused here,
    // while Fits lets it through because both are text and 20 is no more than 40.
    if (match == TShapeMatch::Same) {
        if (theirs.DataType != ours.Type || (HasSize(ours.Type) && theirs.Size != ours.Size))
            return "is " + found + " where the program's is " + wanted + ".";
        return std::nullopt;
    }
    const TFamily family = FamilyOf(ours.Type);
    // Within a family the types may differ. In Other nothing is known about how values convert, so
    // there the types must be equal.
    if (FamilyOf(theirs.DataType) != family || (family == TFamily::Other && theirs.DataType != ours.Type))
        return "is " + found + " where the program reads " + wanted + ".";
    if (family == TFamily::Text && theirs.Size > ours.Size)
        return "is " + found + ", wider than the " + std::to_string(ours.Size) + " characters the program keeps.";
    if (family == TFamily::Integer) {
        // The ranges of the types are compared, not the values present. A column of 0 to 65535
        // does not fit one of -32768 to 32767, even if it holds nothing but small numbers.
        const TQUVIntegerRange a = QUVIntegerTypeRange(QUVAdvancedToBaseType(theirs.DataType)),
                               b = QUVIntegerTypeRange(QUVAdvancedToBaseType(ours.Type));
        if (a.Min < b.Min || a.Max > b.Max)
            return "is " + found + ", larger than the " + wanted + " the program keeps.";
    }
    return std::nullopt;
}

// The table finds its database by name, so both names must be set before Open.
void OpenOn(TQUVTable& table, TQUVDatabase& database, const std::string& name)
{
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(name);
    table.Open();
}

// What a file that is not one of data is, for the message that refuses it.
const char* KindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    // Comes up only for a mode from lstat, since stat reports what the link points to.
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "no regular file";
}

// Closes the descriptor on every way out of CheckFileReadable, the throwing ones included.
struct TFileCloser {
    int Fd;
    ~TFileCloser() { ::close(Fd); }
};

// Runs `read` on the file's table: a page or value the engine finds damaged
// there is told as damage to the file, the engine's words following.
template <typename TRead>
auto Reading(const std::string& table, TRead&& read)
{
    // `read` may return a value or nothing; either way its result is passed on. Errors other than
    // damage are thrown on unchanged, so that SystemErrorOf can still find the system's number in
    // them and a full or failing disk is not blamed on the file.
    try {
        return read();
    } catch (const EQUVException& e) {
        if (e.Kind() != TQUVErrorKind::Damaged)
            throw;
        throw EForeignFileError("it is damaged; its table " + table + " cannot be read: " + e.Message);
    }
}

} // namespace

void CheckTableShapes(TQUVDatabase& file, const std::vector<TTableShape>& tables, TShapeMatch match)
{
    // Looks only for what the program needs: a column the file has beyond the shape goes unnoticed
    // here, even under Same. CheckOnlyLayoutColumns covers that direction.
    for (const TTableShape& shape : tables) {
        // Asked before opening, so that a missing table gets its own message and not the engine's
        // error.
        if (!file.TableExists(shape.Name))
            throw EForeignFileError("it holds no table " + shape.Name + ".");
        TQUVTable table;
        Reading(shape.Name, [&] { OpenOn(table, file, shape.Name); });
        const TQUVAdvFieldDefs& defs = table.AdvFieldDefs();
        for (const TColumnShape& column : shape.Columns) {
            const TQUVAdvFieldDef* theirs = defs.FindByName(column.Name);
            if (!theirs)
                throw EForeignFileError("its table " + shape.Name + " has no column " + column.Name + ".");
            if (const std::optional<std::string> why = Mismatch(*theirs, column, match))
                throw EForeignFileError("its table " + shape.Name + ", column " + column.Name + ", " + *why);
        }
    }
}

void CheckOnlyLayoutColumns(TQUVDatabase& file, const TTableShape& layout)
{
    // Goes through the file's columns, not the layout's. A layout column that the file lacks is
    // therefore not reported here; CheckTableShapes does that.
    const TTableShape theirs = Reading(layout.Name, [&] { return DeclaredShape(file, layout.Name); });
    for (const TColumnShape& column : theirs.Columns) {
        // Names are compared as exact strings, upper and lower case included.
        const auto ours = std::ranges::find(layout.Columns, column.Name, &TColumnShape::Name);
        if (ours == layout.Columns.end())
            throw EForeignFileError("its table " + layout.Name + " has a column " + column.Name +
                                    ", which the program does not read.");
        // The column is put back into a field definition so that Mismatch applies the same rules
        // as in CheckTableShapes.
        TQUVAdvFieldDef def;
        def.Name = column.Name;
        def.DataType = column.Type;
        def.Size = column.Size;
        if (const std::optional<std::string> why = Mismatch(def, *ours, TShapeMatch::Fits))
            throw EForeignFileError("its table " + layout.Name + ", column " + column.Name + ", " + *why);
    }
}

// Opens the table only to read its definitions, and lists the columns in their order there. An
// error on opening passes through as the engine raised it, so for a file from outside the call
// belongs inside Reading, as in CheckOnlyLayoutColumns.
TTableShape DeclaredShape(TQUVDatabase& database, const std::string& table)
{
    TQUVTable open;
    OpenOn(open, database, table);
    TTableShape shape{table, {}};
    const TQUVAdvFieldDefs& defs = open.AdvFieldDefs();
    for (std::int32_t i = 0; i < defs.GetCount(); ++i)
        shape.Columns.push_back({defs.GetItem(i).Name, defs.GetItem(i).DataType, defs.GetItem(i).Size});
    return shape;
}

TImportClosing::~TImportClosing()
{
    dm_.DBImport.Close();
}

void CheckNotMainDatabase(const TDMGeneral& dm, const std::string& file)
{
    // Without a main database file there is nothing to compare with, and every file passes.
    const std::string& main = dm.DB.DatabaseFileName();
    if (main.empty())
        return;
    // When either file cannot be looked up, for instance because it does not exist yet, the
    // absolute paths are compared instead. That catches a relative and a full spelling of one
    // name, but does not resolve links.
    struct stat theirs {};
    struct stat ours {};
    // stat follows links: a symbolic link and a hard link both come to the
    // main file's device and inode.
    const bool same = stat(file.c_str(), &theirs) == 0 && stat(main.c_str(), &ours) == 0
                          ? theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino
                          : QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath() ==
                                QFileInfo(QString::fromLocal8Bit(main)).absoluteFilePath();
    if (same)
        throw EForeignFileError("it is the program's own database, " + main + ".");
}

void CheckFileReadable(const std::string& file, bool followLinks)
{
    // Never returns: each path throws. ELOOP means that O_NOFOLLOW met a symbolic link, which can
    // happen even after the lstat below if the name was changed in between. Other numbers are kept
    // in the EOSError, from which SystemErrorOf reads them.
    const auto cannotOpen = [&](int error) {
        if (error == ELOOP && !followLinks)
            throw EForeignFileError("it is not a file of data (it is a symbolic link).");
        if (error == ENOENT)
            throw EForeignFileError("there is no such file.");
        throw rtl::EOSError(error, "Cannot open file \"" + file + "\": " + std::strerror(error));
    };
    // A named pipe, a device or a folder is no file of data: told before
    // anything opens it, since opening a pipe waits for a writer.
    struct stat st {};
    if ((followLinks ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0)
        cannotOpen(errno);
    if (!S_ISREG(st.st_mode))
        throw EForeignFileError("it is not a file of data (it is " + std::string(KindOfFile(st.st_mode)) + ").");
    // Opened without waiting all the same: the name may have been given to
    // another kind of file meanwhile.
    const int fd =
        ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        cannotOpen(errno);
    const TFileCloser closer{fd};
    // Looks at the opened file itself, no longer at its name, so from here on type and size belong
    // to the very file that is read.
    if (::fstat(fd, &st) != 0)
        cannotOpen(errno);
    if (!S_ISREG(st.st_mode))
        throw EForeignFileError("it is not a file of data (it is " + std::string(KindOfFile(st.st_mode)) + ").");
    // O_NONBLOCK was needed only for the opening. Failing to clear it is ignored, since the file
    // is known to be a regular one by now.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size == 0)
        throw EForeignFileError("it is empty.");
    // A copy cut short is said so before the engine meets its missing bytes.
    std::string head(QUVDatabaseHeadBytes, '\0');
    // pread may return fewer bytes than asked for, or be interrupted by a signal, so it is
    // repeated until the head is full or the file ends.
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw rtl::EOSError(errno, "Cannot read file \"" + file + "\": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // A file shorter than QUVDatabaseHeadBytes leaves a head of just the bytes it has, so no
    // filler zeros are judged as content.
    head.resize(got);
    // Must come before the test for a file that is too short: a database cut off within its header
    // would otherwise be called a file of another kind.
    if (QUVDatabaseFileCutShort(head, st.st_size))
        throw EForeignFileError("it is incomplete or damaged: it ends early, after " + std::to_string(st.st_size) +
                                (st.st_size == 1 ? " byte." : " bytes."));
    // No database file is shorter than its header blocks: one that is not a
    // database file cut short is of another kind, and is told so as a longer
    // one is, before the engine reads past its end.
    if (st.st_size < static_cast<off_t>(QUVDatabaseHeadBytes))
        throw EForeignFileError(OtherKindOfFile);
}

// A relative name is taken from the current directory. Links are not resolved, so for a link this
// is the folder the link lies in.
std::string FolderOf(const std::string& file)
{
    return QFile::encodeName(QFileInfo(QFile::decodeName(file.c_str())).absolutePath()).toStdString();
}

// The sum is kept in 64 bits, while each table's count has 32. A negative count from the engine is
// taken as no rows, so it cannot lower the total.
std::int64_t CountRows(TQUVDatabase& database, const std::vector<std::string>& tables)
{
    std::int64_t rows = 0;
    for (const std::string& name : tables)
        rows += Reading(name, [&] {
            TQUVTable table;
            OpenOn(table, database, name);
            return std::max<std::int32_t>(0, table.RecordCount());
        });
    return rows;
}

void ReadWholeTable(TQUVDatabase& database, const std::string& name, TProgressCount& count,
                    const std::function<void(const TQUVTable& row)>& row)
{
    TQUVTable table;
    Reading(name, [&] { OpenOn(table, database, name); });
    // Eof, Next and the reading of fields each run inside Reading, because any of them may be the
    // first to meet a damaged page.
    for (; !Reading(name, [&] { return table.Eof(); }); Reading(name, [&] { table.Next(); })) {
        // The strings are thrown away; asking for them is what makes the engine fetch each value.
        Reading(name, [&] {
            for (int i = 0; i < table.FieldCount(); ++i)
                (void)table.Fields()[i].AsString();
        });
        // Called outside Reading, so an error raised by the caller's own work is not reported as
        // damage to this table. The row is counted only once this returns.
        if (row)
            row(table);
        count.Add();
    }
}

void CheckDocumentText(const TDMGeneral& dm, std::string_view text, const std::string& table, const std::string& row)
{
    // Without a reader set in the data module, every text is refused, so no document gets in
    // unchecked.
    const std::optional<std::string> problem =
        dm.DocumentProblem ? dm.DocumentProblem(text)
                           : std::optional<std::string>("the program has no reader for documents here.");
    if (problem)
        throw EForeignFileError("its table " + table + ", " + row + ", holds no document the program reads: " +
                                *problem);
}

void CheckNamedDocument(const TDMGeneral& dm, const TQUVTable& row, const std::string& table,
                        const std::string& textColumn, const std::string& nameColumn)
{
    CheckDocumentText(dm, row.FieldByName(textColumn).AsString(), table,
                      "row \"" + row.FieldByName(nameColumn).AsString() + "\"");
}

// Goes by the family of the program's column, so CHAR and VARCHAR are both bound as ftString,
// whichever of them the file uses. Only types outside the families take the engine's own mapping.
db::TFieldType ParamType(const TColumnShape& column)
{
    switch (FamilyOf(column.Type)) {
    case TFamily::Text:
        return db::ftString;
    case TFamily::Integer:
        return db::ftInteger;
    case TFamily::Logical:
        return db::ftBoolean;
    case TFamily::TextBlob:
        return db::ftMemo;
    case TFamily::BinaryBlob:
        return db::ftBlob;
    case TFamily::Other:
        break;
    }
    return QUVAdvancedTypeToFieldType(column.Type);
}

void CopyRows(TDMGeneral& dm, const TTableShape& shape, const std::string& statement, const TSqlParams& fixed,
              TProgressCount& count)
{
    // DBImport must be open and its columns checked already: damage met here is not reworded by
    // Reading, and rows inserted before it are not taken back here. The transaction is the
    // caller's.
    TQUVTable source;
    OpenOn(source, dm.DBImport, shape.Name);
    // Prepared once: every row runs the same statement with its own values.
    TQUVQuery insert;
    insert.SetDatabaseName(dm.DB.DatabaseName());
    insert.SQL().SetText(statement);
    insert.Prepare();
    struct TColumn {
        db::TField* Field;
        std::string Name;
        db::TFieldType Type;
    };
    // A column the statement has no parameter for is left out. The field pointers are looked up
    // once and stay good while `source` is open; each gives the value of the row it stands on.
    std::vector<TColumn> columns;
    for (const TColumnShape& column : shape.Columns)
        if (insert.Params().FindParam(column.Name))
            columns.push_back({&source.FieldByName(column.Name), column.Name, ParamType(column)});
    TSqlParams row = fixed;
    for (; !source.Eof(); source.Next()) {
        // Cuts the list back to the fixed values before adding this row's. With 2 fixed values and
        // 3 columns it goes from 5 entries to 2 and up to 5 again; without this it would grow with
        // every row.
        row.resize(fixed.size());
        for (const TColumn& column : columns)
            row.push_back({column.Name, column.Type, column.Field->AsVariant()});
        BindParams(insert, row);
        insert.ExecSQL();
        count.Add();
    }
}
