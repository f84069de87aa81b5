// Documents of other programs turned into RTF. A file that holds RTF is read
// as it is; a Word file (Word 97-2003 ".doc" or ".docx") goes through
// LibreOffice's headless converter, run as a separate process (an argument
// list, no shell) in a scratch folder of its own with a private profile,
// its Word import filter chosen from the file's first bytes, within a time
// limit and a size limit, and killed with everything it started when the
// time is up or the caller cancels.
#pragma once

#include <QString>

#include <functional>
#include <string>

struct TConversion {
    enum class TStatus {
        Converted,  // Rtf holds the document
        Unreadable, // the file is no document the converter reads
        Missing,    // the converter is not installed
        Stopped,    // the converter took too long and was stopped
        Crashed,    // the converter ended abnormally
        Cancelled,  // the caller cancelled; the converter was stopped
    };
    TStatus Status = TStatus::Unreadable;
    std::string Rtf;
    // Why the file was not converted, naming it, for the user; empty when
    // it was converted or the conversion was cancelled.
    QString Problem;
};

class TDocumentConverter {
public:
    // LibreOffice's program and how long a conversion may take: its first
    // start in a fresh profile alone takes many seconds on a busy machine.
    QString Program = QStringLiteral("soffice");
    int TimeoutMs = 180000;
    // The largest document taken, and the largest RTF read back, in bytes.
    qint64 MaxSize = 64LL << 20;

    // Converts the file. `keepGoing` is asked every few milliseconds while
    // the converter runs (the caller keeps its window painted there);
    // answering false stops the converter.
    TConversion Convert(const QString& fileName, const std::function<bool()>& keepGoing = {}) const;

private:
    TConversion RunConverter(const QString& fileName, const char* filter, const char* suffix,
                             const std::function<bool()>& keepGoing) const;
};

// The first line of every message of a file that was not converted.
inline constexpr const char* CannotConvertMessage = "Cannot convert selected document into Tessaline format.";
