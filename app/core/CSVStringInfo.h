// Reading comma-separated text: the line splitter, the records of a whole
// text with the line each starts on, and a file's text decoded.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

// Splits one line into its fields. A field that starts with a double quote
// is quoted: it ends at a quote followed by a comma or by the line's end,
// and a doubled quote inside it stands for one quote; a quote followed by
// anything else is text. A plain field ends before the next comma, quotes
// and blanks included. A comma at the line's very end adds no empty field;
// a quoted field that is never closed runs to the end of the line.
class TCSVStringInfo {
public:
    // Writing the line splits it; an empty line gives no field and sets Error.
    void SetSourceString(const QString& line);
    const QString& SourceString() const { return source_; }
    // The fields of the last line, in order.
    const QStringList& FieldList() const { return fields_; }
    // True before the first line and after an empty one.
    bool Error() const { return error_; }
    // Whether the last field was quoted and not closed.
    bool Unterminated() const { return unterminated_; }

private:
    QString source_;
    QStringList fields_;
    bool error_ = true;
    bool unterminated_ = false;
};

// One record of a text: its fields and the line (from 1) it starts on. A
// quoted value may hold line breaks, so a record can span lines.
struct TCsvRecord {
    int Line = 0;
    QStringList Fields;
    // An empty line: no fields.
    bool Empty = false;
    // A quoted value still open at the end of the text.
    bool Unterminated = false;
    // The record ends with a comma: its last value is empty, not missing.
    bool EndsWithComma = false;
};

// The records of a text in order; lines end with LF, CR LF or CR.
class TCsvRecordReader {
public:
    explicit TCsvRecordReader(const QString& text) : text_(text) {}
    // The next record; false at the end of the text.
    bool Next(TCsvRecord& record);
    // The lines read so far.
    int LinesRead() const { return line_; }

private:
    bool NextLine(QString& line);

    const QString& text_;
    qsizetype pos_ = 0;
    int line_ = 0;
    TCSVStringInfo splitter_;
};

// A file that cannot be imported: the message says which and why.
class ECsvFileError : public std::runtime_error {
public:
    explicit ECsvFileError(const QString& text) : std::runtime_error(text.toStdString()), Text(text) {}
    QString Text;
};

struct TCsvFileText {
    QString Text;
    // The file was not UTF-8 and was read as Windows-1252.
    bool Windows1252 = false;
    // Lines in the text (a last line without its end counted).
    int Lines = 0;
};

// The largest file read for import.
inline constexpr std::int64_t MaxCsvFileSize = 32 * 1024 * 1024;

// A text file's contents: UTF-8 (a leading byte order mark dropped), or
// Windows-1252 when the bytes are not UTF-8. ECsvFileError for a file that
// cannot be read, one larger than MaxCsvFileSize, one holding a NUL byte
// (not a text file) and one without any line.
TCsvFileText ReadCsvFile(const QString& path);
// The same for bytes already read; `name` names the file in messages.
TCsvFileText DecodeCsvText(const QByteArray& bytes, const QString& name);
