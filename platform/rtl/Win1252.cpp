#include "Win1252.h"

#include <array>
#include <cstdint>

#include "Format.h"
#include "RtlExcept.h"

namespace rtl {

namespace {

// 0x80..0x9F; the other bytes equal their code points.
constexpr std::array<char16_t, 32> HighControlsBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

bool IsHighSurrogate(char16_t w) { return w >= 0xD800 && w <= 0xDBFF; }
bool IsLowSurrogate(char16_t w) { return w >= 0xDC00 && w <= 0xDFFF; }

} // namespace

char16_t AnsiCharToWide(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x80 && b <= 0x9F) return HighControlsBlock[b - 0x80];
    return b;
}

bool WideCharToAnsi(char16_t w, char& out) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
        out = static_cast<char>(w);
        return true;
    }
    for (std::size_t i = 0; i < HighControlsBlock.size(); ++i) {
        if (HighControlsBlock[i] == w) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string result(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) result[i] = AnsiCharToWide(text[i]);
    return result;
}

std::size_t FindUnmappableWideChar(std::u16string_view text) {
    char ignored;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!WideCharToAnsi(text[i], ignored)) return i;
    return std::u16string_view::npos;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string result(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (WideCharToAnsi(text[i], result[i])) continue;
        std::uint32_t codePoint = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        throw EConvertError(Format("The character U+%.4x at position %d cannot be stored as Windows-1252 text",
                                   {codePoint, static_cast<std::uint64_t>(i + 1)}));
    }
    return result;
}

} // namespace rtl
