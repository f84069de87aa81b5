// Windows-1252 <-> UTF-16. Narrow engine text is Windows-1252 bytes: every
// byte has a UTF-16 form (the five bytes the code page leaves unassigned,
// 0x81 0x8D 0x8F 0x90 0x9D, stand for the C1 controls of the same number, so
// any byte string survives a round trip), while most UTF-16 characters have
// no Windows-1252 form and are refused, never replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

char16_t AnsiCharToWide(char c);
// False when the character has no Windows-1252 form; `out` is then untouched.
bool WideCharToAnsi(char16_t w, char& out);

std::u16string AnsiToWide(std::string_view text);

// Index of the first code unit without a Windows-1252 form, or npos.
std::size_t FindUnmappableWideChar(std::u16string_view text);

// Raises EConvertError naming the first character without a Windows-1252
// form and its position.
std::string WideToAnsi(std::u16string_view text);

} // namespace rtl
