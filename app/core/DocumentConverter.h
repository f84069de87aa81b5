// Documents of other programs turned into RTF: an ".rtf" file is read as it
// is; a Word file (".doc") goes through the converter program "wvRTF" run
// as a separate process (an argument list, no shell) in a private scratch
// folder, with a time limit, its output read as RTF.
#pragma once

#include <QString>

#include <string>

struct TConversion {
    enum class TStatus {
        Converted,  // Rtf holds the document
        Unreadable, // no converter reads the file
        Stopped,    // the converter took too long and was stopped
        Crashed,    // the converter ended abnormally
    };
    TStatus Status = TStatus::Unreadable;
    std::string Rtf;
    // Why the file was not converted, for the user; empty when it was.
    QString Problem;
};

class TDocumentConverter {
public:
    // The program for Word files and how long it may run.
    QString Program = QStringLiteral("wvRTF");
    int TimeoutMs = 30000;
    // The largest document taken, in bytes.
    qint64 MaxSize = 64LL << 20;

    TConversion Convert(const QString& fileName) const;

private:
    TConversion RunConverter(const QString& fileName) const;
};

// The message of a file no converter reads.
inline constexpr const char* CannotConvertMessage = "Cannot convert selected document into Tessaline format.";
