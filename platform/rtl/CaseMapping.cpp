#include "CaseMapping.h"

#include <array>
#include <unicode/uchar.h>

#include "Win1252.h"

namespace rtl {

namespace {

template <UChar32 (*Map)(UChar32)>
char16_t MapUnit(char16_t w) {
    const UChar32 mapped = Map(w);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : w;
}

template <UChar32 (*Map)(UChar32)>
std::uint32_t MapBuffer(char16_t* buffer, std::uint32_t length) {
    if (!buffer) return 0;
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = MapUnit<Map>(buffer[i]);
    return length;
}

UChar32 FoldDefault(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

using TAnsiCaseTable = std::array<char, 256>;

template <UChar32 (*Map)(UChar32)>
TAnsiCaseTable BuildAnsiTable() {
    TAnsiCaseTable table{};
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        char mapped = c;
        if (!WideCharToAnsi(MapUnit<Map>(AnsiCharToWide(c)), mapped)) mapped = c;
        table[b] = mapped;
    }
    return table;
}

std::string MapAnsi(std::string_view text, const TAnsiCaseTable& table) {
    std::string result(text);
    for (char& c : result) c = table[static_cast<unsigned char>(c)];
    return result;
}

const TAnsiCaseTable& AnsiUpperTable() {
    static const TAnsiCaseTable table = BuildAnsiTable<u_toupper>();
    return table;
}

} // namespace

char16_t FoldCase(char16_t unit) { return MapUnit<FoldDefault>(unit); }

std::uint32_t CharUpperBuffW(char16_t* buffer, std::uint32_t length) { return MapBuffer<u_toupper>(buffer, length); }

std::uint32_t CharLowerBuffW(char16_t* buffer, std::uint32_t length) { return MapBuffer<u_tolower>(buffer, length); }

std::string AnsiUpperCase(std::string_view text) { return MapAnsi(text, AnsiUpperTable()); }

std::string AnsiLowerCase(std::string_view text) {
    static const TAnsiCaseTable table = BuildAnsiTable<u_tolower>();
    return MapAnsi(text, table);
}

bool AnsiSameTextByTable(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const TAnsiCaseTable& table = AnsiUpperTable();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && table[static_cast<unsigned char>(a[i])] != table[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

std::uint64_t AnsiTextHash(std::string_view text) {
    const TAnsiCaseTable& table = AnsiUpperTable();
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(table[static_cast<unsigned char>(c)]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace rtl
