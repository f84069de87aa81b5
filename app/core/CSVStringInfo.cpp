#include "CSVStringInfo.h"

#include "UiText.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr QChar Quote = QLatin1Char('"');

// Reads a quoted value of `line` from `pos` (past its opening quote, or at
// the start of a line it goes on to), adding its text to `field` when one
// is given. True when it closes there, `pos` then past its closing quote;
// false when it is still open at the line's end. `stray` is set when a
// quote neither doubled nor closing was taken as text.
bool ScanQuoted(const QString& line, qsizetype& pos, QChar separator, QString* field, bool& stray)
{
    const qsizetype n = line.size();
    while (pos < n) {
        const qsizetype next = line.indexOf(Quote, pos);
        if (next < 0)
            break;
        if (field)
            *field += QStringView(line).mid(pos, next - pos);
        pos = next;
        if (pos + 1 == n || line[pos + 1] == separator) {
            ++pos;
            return true;
        }
        if (line[pos + 1] == Quote)
            ++pos; // a doubled quote is one quote of the text
        else
            stray = true;
        if (field)
            *field += Quote;
        ++pos;
    }
    if (field)
        *field += QStringView(line).mid(pos);
    pos = n;
    return false;
}

// The plain value of `line` at `pos`, up to the next separator, added to
// `fields` when given; `pos` past the separator.
void ScanPlain(const QString& line, qsizetype& pos, QChar separator, QStringList* fields)
{
    qsizetype end = line.indexOf(separator, pos);
    if (end < 0)
        end = line.size();
    if (fields)
        *fields << line.mid(pos, end - pos);
    pos = end + 1;
}

enum class TStep {
    Closed, // the record ends with the line
    Open,   // a quoted value goes on with the next line
    Stray,  // a quoted value over a line end holds a quote not doubled
};

// Reads one line of a record. `open`: the line goes on with a quoted value
// of the lines before, whose text `field` holds. The values completed on
// the line are counted in `values` and, when `fields` is given, added to it
// (their texts then kept in `field` as they are read).
TStep StepLine(const QString& line, QChar separator, bool open, QString* field, QStringList* fields,
               qsizetype& values)
{
    const qsizetype n = line.size();
    qsizetype pos = 0;
    bool spans = open;
    for (;;) {
        if (open) {
            bool stray = false;
            const bool closed = ScanQuoted(line, pos, separator, field, stray);
            // Within one line a lone quote is text; a value over a line end
            // is only taken when every quote in it is doubled.
            if (stray && (spans || !closed))
                return TStep::Stray;
            if (!closed)
                return TStep::Open;
            ++values;
            if (fields)
                *fields << *field;
            if (field)
                field->clear();
            open = false;
            spans = false;
            if (pos < n)
                ++pos; // the separator after the closing quote
            if (pos >= n)
                return TStep::Closed;
        } else if (pos >= n) {
            return TStep::Closed;
        } else if (line[pos] == Quote) {
            ++pos;
            open = true;
        } else {
            ScanPlain(line, pos, separator, fields);
            ++values;
        }
    }
}

QString LineTooLong()
{
    return QStringLiteral("the line is longer than %1 KB.").arg(MaxCsvLineLength / 1024);
}

// A quote that opens value `number` (from 0) of a line and is not closed
// properly: the value named with the text that follows the quote on the
// line, and `why` added when given.
QString UnclosedQuote(qsizetype number, const QString& text, const QString& why = {})
{
    constexpr qsizetype shown = 40;
    const QString start = text.size() > shown ? text.left(shown) + QChar(0x2026) : text;
    return QStringLiteral("value %1 opens a quote that is not closed%2: \"%3")
        .arg(number + 1)
        .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))
        .arg(start);
}

QString NulByte()
{
    return QStringLiteral("the line holds a NUL byte, which text never does.");
}

// The bytes of a UTF-8 byte order mark the text begins with (0 or 3).
qsizetype Utf8BomLength(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

QString RunsOnTooLong()
{
    return QStringLiteral("a quoted value opened on this line runs on for more than %1 KB.")
        .arg(MaxCsvLineLength / 1024);
}

} // namespace

void TCSVStringInfo::SetSeparator(QChar separator)
{
    separator_ = separator;
}

void TCSVStringInfo::SetSourceString(const QString& line)
{
    source_ = line;
    fields_.clear();
    unterminated_ = false;
    if (line.isEmpty()) {
        error_ = true;
        return;
    }
    const qsizetype n = line.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (line[pos] == Quote) {
            ++pos;
            QString field;
            bool stray = false;
            const bool closed = ScanQuoted(line, pos, separator_, &field, stray);
            fields_ << field;
            if (!closed)
                unterminated_ = true;
            else if (pos < n && line[pos] == separator_)
                ++pos;
        } else {
            ScanPlain(line, pos, separator_, &fields_);
        }
    }
    error_ = false;
}

TCsvRecordReader::TCsvRecordReader(const QByteArray& bytes, QChar separator)
    : bytes_(bytes), pos_(Utf8BomLength(bytes)), separator_(separator)
{
    splitter_.SetSeparator(separator);
}

TCsvRecordReader::TLine TCsvRecordReader::NextLine(QString& line)
{
    const qsizetype n = bytes_.size();
    if (pos_ >= n)
        return TLine::End;
    const char* data = bytes_.constData();
    const auto lineEnd = [&](qsizetype from, qsizetype to) {
        while (from < to && data[from] != '\n' && data[from] != '\r')
            ++from;
        return from;
    };
    // A line longer than the limit is passed over without being taken.
    qsizetype end = lineEnd(pos_, std::min(n, pos_ + MaxCsvLineLength + 1));
    const bool tooLong = end - pos_ > MaxCsvLineLength;
    ++line_;
    ++decoded_;
    const bool fresh = line_ > furthest_;
    furthest_ = std::max(furthest_, line_);
    const QByteArrayView bytes(data + pos_, end - pos_);
    const bool binary = !tooLong && bytes.contains('\0');
    if (tooLong) {
        end = lineEnd(end, n);
        line.clear();
    } else if (binary) {
        line.clear();
    } else {
        if (bytes.isValidUtf8()) {
            line = QString::fromUtf8(bytes);
        } else {
            line = ui::ToQString(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
            if (fresh)
                windows1252_.push_back(line_);
        }
    }
    if (end + 1 < n && data[end] == '\r' && data[end + 1] == '\n')
        ++end;
    pos_ = end + 1;
    return tooLong ? TLine::TooLong : binary ? TLine::Binary : TLine::Read;
}

void TCsvRecordReader::ExtendSpan()
{
    using TFate = TSpan::TFate;
    const TBoundary last = span_.Boundaries.back();
    pos_ = span_.NextPos;
    line_ = last.Line;
    QString line;
    const TLine read = NextLine(line);
    if (read != TLine::Read) {
        // The file's end or a line holding a NUL byte: the quote is not
        // closed (an empty Why), the record named by its first line.
        span_.Fate = TFate::Fails;
        span_.Why = read == TLine::TooLong ? RunsOnTooLong() : QString();
        return;
    }
    qsizetype values = 0;
    const TStep step = StepLine(line, separator_, true, nullptr, nullptr, values);
    // The line break counts as one character, as in the file.
    const TBoundary next{line_, last.Values + values, last.Length + line.size() + 1};
    switch (step) {
    case TStep::Stray:
        // A quote that neither closes the value nor is doubled: the value's
        // opening quote was most likely never closed.
        span_.Fate = TFate::Fails;
        span_.Why.clear();
        break;
    case TStep::Open:
        span_.Boundaries.push_back(next);
        span_.NextPos = pos_;
        break;
    case TStep::Closed:
        span_.Fate = TFate::Ends;
        span_.End = next;
        break;
    }
}

bool TCsvRecordReader::ReadSpanning(const QString& line, TCsvRecord& record, QString& why)
{
    using TFate = TSpan::TFate;
    const int first = line_;
    const qsizetype after = pos_;
    QString field;
    qsizetype values = 0;
    if (StepLine(line, separator_, false, &field, &record.Fields, values) == TStep::Stray) {
        why = UnclosedQuote(values, field, QStringLiteral("a quote inside it is followed by text"));
        return false;
    }
    // What follows this line's end is what followed it for an earlier
    // refused record whose value was open there too; otherwise scan anew.
    std::deque<TBoundary>& boundaries = span_.Boundaries;
    if (boundaries.empty() || boundaries.front().Line > first || boundaries.back().Line < first) {
        span_ = TSpan();
        boundaries.push_back({first, values, line.size()});
        span_.NextPos = after;
    } else {
        while (boundaries.front().Line < first)
            boundaries.pop_front();
    }
    const qsizetype valueOffset = values - boundaries.front().Values;
    const qsizetype lengthOffset = line.size() - boundaries.front().Length;
    const auto fits = [&](const TBoundary& at) {
        if (at.Length + lengthOffset > MaxCsvLineLength) {
            why = RunsOnTooLong();
            return false;
        }
        if (columns_ > 0 && at.Values + valueOffset > columns_) {
            why = QStringLiteral("a quoted value opened on this line runs on to more values than the %1 of the first "
                                 "line.")
                      .arg(columns_);
            return false;
        }
        return true;
    };
    for (;;) {
        const bool fails = !fits(boundaries.back()) || span_.Fate == TFate::Fails ||
                           (span_.Fate == TFate::Ends && !fits(span_.End));
        if (fails) {
            if (why.isEmpty())
                why = span_.Why.isEmpty() ? UnclosedQuote(values, field) : span_.Why;
            pos_ = after;
            line_ = first;
            return false;
        }
        if (span_.Fate == TFate::Ends)
            break;
        ExtendSpan();
    }
    // It ends properly: its lines read once more, now keeping their text.
    const int last = span_.End.Line;
    span_ = TSpan();
    pos_ = after;
    line_ = first;
    QString next;
    while (line_ < last) {
        NextLine(next);
        field += QLatin1Char('\n');
        StepLine(next, separator_, true, &field, &record.Fields, values);
    }
    record.EndsWithSeparator = next.endsWith(separator_);
    return true;
}

bool TCsvRecordReader::Next(TCsvRecord& record)
{
    QString line;
    const TLine read = NextLine(line);
    if (read == TLine::End)
        return false;
    record = TCsvRecord();
    record.Line = line_;
    if (read == TLine::TooLong) {
        record.Refused = LineTooLong();
        return true;
    }
    if (read == TLine::Binary) {
        record.Refused = NulByte();
        return true;
    }
    if (line.isEmpty()) {
        record.Empty = true;
        return true;
    }
    splitter_.SetSourceString(line);
    if (!splitter_.Unterminated()) {
        record.Fields = splitter_.FieldList();
        record.EndsWithSeparator = line.endsWith(separator_);
    } else if (QString why; !ReadSpanning(line, record, why)) {
        // This line alone is refused; reading goes on with the next one.
        record.Fields = splitter_.FieldList();
        record.Refused = why;
    }
    if (columns_ == 0)
        columns_ = record.Fields.size();
    return true;
}

namespace {

// Text marked as UTF-16 by its byte order mark, as UTF-8; the bytes as they
// are when they hold no such mark.
QByteArray FromUtf16(const QByteArray& bytes, const QString& name)
{
    std::optional<QStringConverter::Encoding> encoding;
    if (bytes.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    if (!encoding)
        return bytes;
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
    if (decoder.hasError() || bytes.size() % 2 != 0)
        throw ECsvFileError(
            QStringLiteral("\"%1\" is marked as UTF-16 text (as a spreadsheet saves \"Unicode text\") but is damaged: "
                           "it cannot be read as such.")
                .arg(name));
    return text.toUtf8();
}

// Whether the bytes are those of another kind of file than text: the first
// line holds a NUL byte, or control characters other than tab, line and
// page ends make up more than one in sixteen of the first 4 KB (about one
// in ten of compressed data or a picture; text has none, or one stray).
bool LooksBinary(const QByteArray& bytes, qsizetype firstLineEnd)
{
    if (QByteArrayView(bytes).first(firstLineEnd).contains('\0'))
        return true;
    const qsizetype sample = std::min<qsizetype>(bytes.size(), 4096);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < sample; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        controls += c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
    }
    return controls * 16 > sample;
}

// The separator the line uses most outside quoted values: a comma, a
// semicolon or a tab, a comma when it has none.
char SeparatorOf(QByteArrayView line)
{
    const char candidates[] = {',', ';', '\t'};
    qsizetype counts[3] = {};
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        for (int k = 0; k < 3 && !quoted; ++k)
            counts[k] += c == candidates[k];
    }
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best])
            best = k;
    return candidates[best];
}

} // namespace

TCsvFileText CheckCsvText(QByteArray bytes, const QString& name)
{
    TCsvFileText result;
    result.Bytes = FromUtf16(bytes, name);
    bytes.clear();
    const QByteArray& b = result.Bytes;
    const qsizetype start = Utf8BomLength(b);
    bool blank = true;
    qsizetype firstLineEnd = -1;
    for (qsizetype i = start; i < b.size(); ++i) {
        const char c = b[i];
        if (c == '\n' || c == '\r') {
            if (firstLineEnd < 0)
                firstLineEnd = i;
            // CR LF ends one line.
            if (c == '\r' && i + 1 < b.size() && b[i + 1] == '\n')
                ++i;
            ++result.Lines;
        } else if (c != ' ' && c != '\t') {
            blank = false;
        }
    }
    if (firstLineEnd < 0)
        firstLineEnd = b.size();
    if (b.size() > start && b.back() != '\n' && b.back() != '\r')
        ++result.Lines;
    if (LooksBinary(b, firstLineEnd))
        throw ECsvFileError(QStringLiteral("\"%1\" is not a text file: it holds binary data.").arg(name));
    if (blank)
        throw ECsvFileError(QStringLiteral("\"%1\" holds no lines to import.").arg(name));
    if (firstLineEnd - start > MaxCsvLineLength)
        throw ECsvFileError(
            QStringLiteral("The first line of \"%1\" is longer than %2 KB; it cannot be imported.")
                .arg(name)
                .arg(MaxCsvLineLength / 1024));
    result.Separator = QLatin1Char(SeparatorOf(QByteArrayView(b).sliced(start, firstLineEnd - start)));
    return result;
}

TCsvFileText ReadCsvFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto fail = [&](const QString& text) {
        throw ECsvFileError(text);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("\"%1\" cannot be read: %2").arg(name, file.errorString()));
    if (file.size() > MaxCsvFileSize)
        fail(QStringLiteral("\"%1\" is too large to import (%2 MB; at most %3 MB).")
                 .arg(name)
                 .arg(file.size() / (1024 * 1024))
                 .arg(MaxCsvFileSize / (1024 * 1024)));
    // Read in one piece of the file's size, held once; one byte more shows
    // a file that grew meanwhile.
    const qint64 size = file.size();
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const qint64 read = file.read(bytes.data() + got, bytes.size() - got);
        if (read < 0)
            fail(QStringLiteral("\"%1\" cannot be read: %2").arg(name, file.errorString()));
        if (read == 0)
            break;
        got += read;
    }
    if (got > size)
        fail(QStringLiteral("\"%1\" changed while it was read; try again.").arg(name));
    bytes.truncate(got);
    return CheckCsvText(std::move(bytes), name);
}
