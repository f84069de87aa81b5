#include "CSVStringInfo.h"

#include "UiText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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
    const QChar quote = QLatin1Char('"');
    const QChar comma = QLatin1Char(',');
    while (pos < n) {
        if (line[pos] == quote) {
            ++pos;
            QString field;
            bool closed = false;
            while (pos < n) {
                if (line[pos] == quote) {
                    if (pos + 1 == n || line[pos + 1] == comma) {
                        closed = true;
                        ++pos;
                        break;
                    }
                    // A doubled quote is one quote of the text.
                    if (line[pos + 1] == quote)
                        ++pos;
                }
                field += line[pos];
                ++pos;
            }
            fields_ << field;
            if (!closed)
                unterminated_ = true;
            else if (pos < n && line[pos] == comma)
                ++pos;
        } else {
            qsizetype end = line.indexOf(comma, pos);
            if (end < 0)
                end = n;
            fields_ << line.mid(pos, end - pos);
            pos = end + 1;
        }
    }
    error_ = false;
}

bool TCsvRecordReader::NextLine(QString& line)
{
    const qsizetype n = text_.size();
    if (pos_ >= n)
        return false;
    qsizetype end = pos_;
    while (end < n && text_[end] != QLatin1Char('\n') && text_[end] != QLatin1Char('\r'))
        ++end;
    line = text_.mid(pos_, end - pos_);
    if (end < n && text_[end] == QLatin1Char('\r') && end + 1 < n && text_[end + 1] == QLatin1Char('\n'))
        ++end;
    pos_ = end + 1;
    ++line_;
    return true;
}

namespace {

// Whether a quoted value open at the start of `line` (the rest of a record)
// is still open at its end, by the splitter's rules.
bool StaysOpen(const QString& line)
{
    const QChar quote = QLatin1Char('"');
    const QChar comma = QLatin1Char(',');
    const qsizetype n = line.size();
    bool quoted = true;
    qsizetype pos = 0;
    while (pos < n) {
        if (!quoted) {
            if (line[pos] == quote) {
                quoted = true;
                ++pos;
                continue;
            }
            const qsizetype end = line.indexOf(comma, pos);
            if (end < 0)
                return false;
            pos = end + 1;
            continue;
        }
        if (line[pos] == quote) {
            if (pos + 1 == n)
                return false;
            if (line[pos + 1] == comma) {
                quoted = false;
                pos += 2;
                continue;
            }
            if (line[pos + 1] == quote)
                ++pos;
        }
        ++pos;
    }
    return quoted;
}

} // namespace

bool TCsvRecordReader::Next(TCsvRecord& record)
{
    QString line;
    if (!NextLine(line))
        return false;
    record = TCsvRecord();
    record.Line = line_;
    splitter_.SetSourceString(line);
    if (splitter_.Error()) {
        record.Empty = true;
        return true;
    }
    // A quoted value open at the line's end goes on with the next line;
    // the record is split again once its end is found.
    if (splitter_.Unterminated()) {
        QString next;
        bool open = true;
        while (open && NextLine(next)) {
            line += QLatin1Char('\n');
            line += next;
            open = StaysOpen(next);
        }
        splitter_.SetSourceString(line);
    }
    record.Fields = splitter_.FieldList();
    record.Unterminated = splitter_.Unterminated();
    record.EndsWithComma = !record.Unterminated && line.endsWith(QLatin1Char(','));
    return true;
}

TCsvFileText DecodeCsvText(const QByteArray& bytes, const QString& name)
{
    if (bytes.contains('\0'))
        throw ECsvFileError(QStringLiteral("\"%1\" is not a text file: it holds binary data.").arg(name));
    TCsvFileText result;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.Text = utf8.decode(bytes);
    if (utf8.hasError()) {
        result.Text = ui::ToQString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        result.Windows1252 = true;
    } else if (result.Text.startsWith(QChar(0xFEFF))) {
        result.Text.remove(0, 1);
    }
    for (const QChar c : result.Text)
        if (c == QLatin1Char('\n'))
            ++result.Lines;
    if (!result.Text.isEmpty() && !result.Text.endsWith(QLatin1Char('\n')))
        ++result.Lines;
    if (result.Text.trimmed().isEmpty())
        throw ECsvFileError(QStringLiteral("\"%1\" holds no lines to import.").arg(name));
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
    const QByteArray bytes = file.read(MaxCsvFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("\"%1\" cannot be read: %2").arg(name, file.errorString()));
    if (bytes.size() > MaxCsvFileSize)
        fail(QStringLiteral("\"%1\" is too large to import.").arg(name));
    return DecodeCsvText(bytes, name);
}
