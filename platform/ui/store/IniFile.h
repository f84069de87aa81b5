// Ini files ("preferences.ini", "csvmap.ini"): sections of "key=value" lines.
// Names are found without regard to case or surrounding blanks and are
// written as the caller spells them; Booleans are "1" and "0". A write
// changes only the line it concerns, so a file read and written back keeps
// every other byte (comments, blank lines, spacing, line ends). Each write
// reads the file again, applies the change and replaces the file in one step.
// Names and values are the engine's narrow text (Windows-1252 bytes).
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "RtlExcept.h"

namespace ui {

// A name or value that the file's format cannot hold.
class EIniFileError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class TIniFile {
public:
    // Reads the file; a missing file reads as empty. rtl::EOSError when it
    // cannot be read or exceeds MaxSize.
    explicit TIniFile(QString path);

    static constexpr std::size_t MaxSize = 1 << 20;

    const QString& FileName() const { return path_; }

    // The value with its surrounding blanks removed, or `defaultValue` when
    // the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // A whole number (decimal, or hexadecimal after "$" or "0x") other than
    // 0 is true, 0 is false; a missing or other value gives `defaultValue`.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // EIniFileError for an empty name, a section name with "]", a key with
    // "=" or starting with "[" or ";", or a line break anywhere; the file
    // then stays as it was.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    QString path_;
    std::string text_;
};

} // namespace ui
