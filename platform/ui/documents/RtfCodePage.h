// The bytes of RTF text (\'xx escapes and 8-bit characters) as characters
// of the code page that \ansicpgN, a font's \cpgN or its \fcharsetN names.
// Pages come from ICU: single-byte pages by a table, double-byte pages (932,
// 936, 949, 950, ...) by lead and trail byte, 65001 as UTF-8. A byte or pair
// the page leaves undefined gives no character.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace ui {

class RtfCodePage {
public:
    // Windows code page `number`, or nullptr when ICU converts no such page
    // (or only one whose characters take more than two bytes besides UTF-8).
    // Pages live as long as the process and may be used from any thread.
    static const RtfCodePage* Find(int number);

    int Number() const { return number_; }
    // How many bytes the character that `lead` begins takes: 1, 2 (a lead
    // byte of a double-byte page), up to 4 in UTF-8; 0 for a byte that begins
    // no character.
    int SequenceLength(std::uint8_t lead) const;
    // The character of `count` bytes (as SequenceLength gave), one or two
    // UTF-16 units; empty when the page defines none.
    QString Decode(const std::uint8_t* bytes, int count) const;

private:
    enum class Kind { Single, Double, Utf8 };
    RtfCodePage(int number, Kind kind) : number_(number), kind_(kind) {}
    static RtfCodePage* Make(int number);

    int number_;
    Kind kind_;
    std::vector<char16_t> single_; // by byte; 0: undefined
    std::vector<bool> lead_;       // double-byte: which bytes lead
    std::vector<char16_t> pairs_;  // double-byte: by lead * 256 + trail; 0: undefined
};

// The code page a font's \fcharsetN stands for, whatever the document's
// \ansicpg: the ANSI set (0) is Windows-1252. 0 when it names none of its
// own (the default set and unknown sets read as the document's code page).
int CodePageOfCharset(int charset);

} // namespace ui
