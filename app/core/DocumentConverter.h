// Documents of other programs turned into RTF. A file that holds RTF is read
// as it is; a Word file (Word 97-2003 ".doc" or ".docx") goes through
// LibreOffice's headless converter, run as a separate process (an argument
// list, no shell) in a scratch folder of its own with a private profile,
// its Word import filter chosen from the file's first bytes, within a time
// limit, a size limit and a memory limit, and killed with everything it
// started when the time is up or the caller cancels. It reads nothing but
// the file: its profile blocks pictures and other content a document links
// to and sends whatever it would fetch from the network to a closed port.
// Before it starts, a ".docx" whose parts would unpack beyond a limit and
// a file protected by a password are refused.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

struct TConversion {
    enum class TStatus {
        Converted,  // Rtf holds the document
        Unreadable, // the file is no document the converter reads
        Protected,  // the file is protected by a password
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
    // LibreOffice's program and how long a conversion may take: a sound
    // Word file of 2,000 pages takes about half of it, its first start in a
    // fresh profile included.
    QString Program = QStringLiteral("soffice");
    int TimeoutMs = 60000;
    // The largest document taken, and the largest RTF read back, in bytes.
    qint64 MaxSize = 64LL << 20;
    // The most a ".docx" may unpack to, all its parts together, and the
    // most parts it may have: a sound document of thousands of pages
    // unpacks to a few tens of megabytes.
    qint64 MaxUnpackedSize = 256LL << 20;
    qint64 MaxParts = 10000;
    // The address space the converter may take, in bytes: a Word file of
    // 4,000 pages converts in less than half of it.
    qint64 MemoryLimit = 2LL << 30;

    // Converts the file. `keepGoing` is asked every few milliseconds while
    // the converter runs (the caller keeps its window painted there);
    // answering false stops the converter.
    TConversion Convert(const QString& fileName, const std::function<bool()>& keepGoing = {}) const;

private:
    TConversion RunConverter(const QString& fileName, const char* filter, const char* suffix,
                             const std::function<bool()>& keepGoing) const;
    // Why the copy the converter would read is refused; nullopt when it may go.
    std::optional<TConversion> CheckCopy(const QString& name, const QString& copy) const;
};

// The first line of every message of a file that was not converted.
inline constexpr const char* CannotConvertMessage = "Cannot convert selected document into Tessaline format.";
