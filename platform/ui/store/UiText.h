// The boundary between the user interface's text (QString) and the engine's
// narrow text (Windows-1252 bytes). A character the code page cannot hold is
// refused with a message naming it, never turned into '?'.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ui {

QString ToQString(std::string_view ansi);

// The Windows-1252 form of `text`, or nothing when a character has none;
// `message` then says which character and where ("The character 'ā' (U+0101)
// at position 3 cannot be stored.").
std::optional<std::string> ToAnsi(const QString& text, QString* message = nullptr);

// As ToAnsi, raising rtl::EConvertError with that message instead.
std::string ToAnsiOrRaise(const QString& text);

} // namespace ui
