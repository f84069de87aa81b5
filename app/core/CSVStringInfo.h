// Reading comma-separated text: the line splitter, the records of a file
// with the line each starts on, and a file's bytes checked for import. The
// file is held once, as its bytes; each line is decoded on its own (UTF-8
// when it is valid UTF-8, else Windows-1252) when it is read. Text marked
// as UTF-16 is turned into UTF-8 first. The values may be separated by
// commas, semicolons or tabs: the file's first line tells which.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

// Splits one line into its fields. A field that starts with a double quote
// is quoted: it ends at a quote followed by the separator or by the line's
// end, and a doubled quote inside it stands for one quote; a quote followed
// by anything else is text. A plain field ends before the next separator,
// quotes and blanks included. A separator at the line's very end adds no
// empty field; a quoted field that is never closed runs to the end of the
// line. The separator is a comma unless set.
class TCSVStringInfo {
public:
    void SetSeparator(QChar separator);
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
    QChar separator_ = QLatin1Char(',');
};

// The longest line read, in bytes; a longer one is refused unread.
inline constexpr qsizetype MaxCsvLineLength = 64 * 1024;

// One record of a file: its fields and the line (from 1) it starts on. A
// quoted value may hold line breaks, so a record can span lines.
struct TCsvRecord {
    int Line = 0;
    QStringList Fields;
    // An empty line: no fields.
    bool Empty = false;
    // The record ends with the separator: its last value is empty, not
    // missing.
    bool EndsWithSeparator = false;
    // Why the line cannot be imported (empty when it can): too long,
    // holding a NUL byte, or a quoted value opened on it that does not end
    // properly. Fields then hold the line split alone, if it was read at all.
    QString Refused;
};

// The records of a file's bytes in order; lines end with LF, CR LF or CR,
// and a leading UTF-8 byte order mark is skipped. A quoted value open at a
// line's end goes on with the next lines only when it ends properly: its
// closing quote followed by a comma or the line's end, every quote inside
// it doubled, the whole record within MaxCsvLineLength and with no more
// values than the first record. Otherwise the line where it opened is
// refused and reading goes on with the line after it. A line holding a NUL
// byte is refused.
//
// Reading is linear in the file's size even when many lines open such
// values: what follows a line's end inside a quoted value does not depend
// on where the value opened, so the lines scanned for one refused record
// are not scanned again for the next (see TSpan).
class TCsvRecordReader {
public:
    explicit TCsvRecordReader(const QByteArray& bytes, QChar separator = QLatin1Char(','));
    // The next record; false at the end of the file.
    bool Next(TCsvRecord& record);
    // The lines read so far.
    int LinesRead() const { return line_; }
    // The lines read as Windows-1252 because they are not UTF-8, ascending.
    const std::vector<int>& Windows1252Lines() const { return windows1252_; }
    // Every line taken from the bytes, those read again included.
    std::int64_t LinesDecoded() const { return decoded_; }

private:
    enum class TLine { Read, TooLong, Binary, End };
    TLine NextLine(QString& line);
    // Reads the record whose quoted value is open at the end of its first
    // line `line`; false, with the reason, when it does not end properly.
    bool ReadSpanning(const QString& line, TCsvRecord& record, QString& why);
    // Scans the line after the last boundary of span_.
    void ExtendSpan();

    // The line ends, one after the other, at which a quoted value is open
    // (no stray quote in it), with the values completed and the characters
    // read up to each, counted from any origin; then what the lines after
    // the last one do: unknown (not scanned yet), end the value's record,
    // or show that it does not end properly.
    struct TBoundary {
        int Line;
        qsizetype Values;
        qsizetype Length;
    };
    struct TSpan {
        std::deque<TBoundary> Boundaries;
        // Where the line after the last boundary starts.
        qsizetype NextPos = 0;
        enum class TFate { Unknown, Ends, Fails } Fate = TFate::Unknown;
        // Ends: the record's last line, values and length; Fails: why, or
        // empty when the value's quote is not closed (the message then
        // names the value of the record's first line).
        TBoundary End{};
        QString Why;
    };

    const QByteArray& bytes_;
    qsizetype pos_ = 0;
    QChar separator_;
    int line_ = 0;
    // The furthest line read (lines may be read again after a refusal).
    int furthest_ = 0;
    std::int64_t decoded_ = 0;
    // The values of the first record; 0 before it.
    qsizetype columns_ = 0;
    std::vector<int> windows1252_;
    TCSVStringInfo splitter_;
    TSpan span_;
};

// A file that cannot be imported: the message says which and why.
class ECsvFileError : public std::runtime_error {
public:
    explicit ECsvFileError(const QString& text) : std::runtime_error(text.toStdString()), Text(text) {}
    QString Text;
};

// A file's text, checked for import.
struct TCsvFileText {
    // UTF-8 or Windows-1252, line by line.
    QByteArray Bytes;
    // Lines in the file (a last line without its end counted).
    int Lines = 0;
    // What separates the values: the comma, semicolon or tab the first
    // line uses most.
    QChar Separator = QLatin1Char(',');
};

// The largest file read for import.
inline constexpr std::int64_t MaxCsvFileSize = 32 * 1024 * 1024;

// A text file's contents for import. ECsvFileError for a file that cannot
// be read, one larger than MaxCsvFileSize, one marked as UTF-16 that is
// not, one of binary data (a NUL byte in its first line, or control
// characters in its first bytes, as no text has), one without any line and
// one whose first line is longer than MaxCsvLineLength.
TCsvFileText ReadCsvFile(const QString& path);
// The same checks for bytes already read; `name` names the file in messages.
TCsvFileText CheckCsvText(QByteArray bytes, const QString& name);
