/*
 * Turns the bytes of a numbered code page into text, one character at a time. Find builds a page
 * on first request through Make, which runs every possible byte or byte pair through an ICU
 * converter and keeps the results in tables. After that no converter is needed: a reader asks
 * SequenceLength how many bytes a lead byte starts, then hands that many to Decode. UTF-8 has no
 * tables and is decoded arithmetically.
 */
#include "RtfCodePage.h"

#include <unicode/ucnv.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ui {
namespace {

// C1 controls are what a page's undefined bytes come back as; they are no text.
bool Defined(char16_t c)
{
    return !(c >= 0x80 && c <= 0x9F) && c != 0xFFFD;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(int number)
{
    const std::string n = std::to_string(number);
    // The first name that ICU can open wins; null when it knows none of them.
    for (const std::string& name : {"windows-" + n, "cp" + n, "ibm-" + n}) {
        UErrorCode err = U_ZERO_ERROR;
        Converter c(ucnv_open(name.c_str(), &err));
        if (U_SUCCESS(err) && c)
            return c;
    }
    return nullptr;
}

// The one UTF-16 unit `count` bytes convert to, 0 when they convert to none,
// to an undefined one or to more than one.
char16_t Convert(UConverter* c, const char* bytes, int count)
{
    // Room for more than one unit lets a longer result be seen through n and refused, not cut
    // short.
    UChar out[4];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, out, 4, bytes, count, &err);
    return U_SUCCESS(err) && n == 1 && Defined(out[0]) ? out[0] : 0;
}

} // namespace

// The caller owns the result; Find puts it straight into a unique_ptr.
RtfCodePage* RtfCodePage::Make(int number)
{
    Converter c = Open(number);
    if (!c)
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    // This must come before the width check, which would turn UTF-8 away for its longer sequences.
    if (ucnv_getType(c.get()) == UCNV_UTF8)
        return new RtfCodePage(number, Kind::Utf8);
    const int width = ucnv_getMaxCharSize(c.get());
    if (width > 2)
        return nullptr;
    // Undefined bytes stop a conversion rather than become a substitute.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFallback(c.get(), true);
    auto* page = new RtfCodePage(number, width == 1 ? Kind::Single : Kind::Double);
    page->single_.resize(256);
    page->lead_.assign(256, false);
    if (width == 2) {
        UBool starters[256];
        err = U_ZERO_ERROR;
        ucnv_getStarters(c.get(), starters, &err);
        if (U_FAILURE(err)) {
            delete page;
            return nullptr;
        }
        // Indexed by lead * 256 + trail, so the pair 0x81 0x40 is at 33088; 0 marks a pair without
        // a character.
        page->pairs_.assign(256 * 256, 0);
        for (int lead = 0; lead < 256; ++lead) {
            if (!starters[lead])
                continue;
            page->lead_[size_t(lead)] = true;
            for (int trail = 0; trail < 256; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                page->pairs_[size_t(lead * 256 + trail)] = Convert(c.get(), pair, 2);
            }
        }
    }
    for (int b = 0; b < 256; ++b) {
        const char one = char(b);
        // A lead byte keeps 0 here, so Decode gives an empty string for one without its trail.
        if (!page->lead_[size_t(b)])
            page->single_[size_t(b)] = Convert(c.get(), &one, 1);
    }
    return page;
}

const RtfCodePage* RtfCodePage::Find(int number)
{
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<RtfCodePage>> pages;
    if (number <= 0 || number > 65535)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pages.find(number);
    // A page that cannot be made is stored as null too, so it is not tried again. Entries are
    // never removed, so returned pointers stay valid after the lock is released.
    if (it == pages.end())
        it = pages.emplace(number, std::unique_ptr<RtfCodePage>(Make(number))).first;
    return it->second.get();
}

int RtfCodePage::SequenceLength(std::uint8_t lead) const
{
    switch (kind_) {
    case Kind::Single:
        return 1;
    case Kind::Double:
        return lead_[lead] ? 2 : 1;
    case Kind::Utf8:
        // 0 means the byte can't start a sequence: continuation bytes, 0xC0 and 0xC1 (overlong
        // only) and those above 0xF4.
        return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    }
    return 0;
}

QString RtfCodePage::Decode(const std::uint8_t* b, int count) const
{
    if (count == 1 && kind_ != Kind::Utf8) {
        const char16_t c = single_[b[0]];
        return c ? QString(QChar(c)) : QString();
    }
    if (kind_ == Kind::Double) {
        const char16_t c = count == 2 ? pairs_[size_t(b[0]) * 256 + b[1]] : 0;
        return c ? QString(QChar(c)) : QString();
    }
    if (kind_ != Kind::Utf8 || count < 1 || count > 4 || count != SequenceLength(b[0]))
        return QString();
    if (count == 1)
        return QString(QChar(char16_t(b[0])));
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t code = b[0] & (0x7F >> count);
    for (int k = 1; k < count; ++k) {
        if ((b[k] & 0xC0) != 0x80)
            return QString();
        code = code << 6 | (b[k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no characters.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 yields 0, below the 0x800 that three bytes need. Defined sees only codes that fit
    // 16 bits, as the cast would turn 0x10080 into the control 0x80.
    if (code < least[count] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        (code <= 0xFFFF && !Defined(char16_t(code))))
        return QString();
    const char32_t one[1] = {code};
    return QString::fromUcs4(one, 1);
}

int CodePageOfCharset(int charset)
{
    static const std::map<int, int> pages = {
        {0, 1252},   {2, 1252},   {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251},
        {222, 874},  {238, 1250}, {254, 437},  {255, 850}};
    // An unlisted charset gives 0, which Find answers with null.
    const auto it = pages.find(charset);
    return it == pages.end() ? 0 : it->second;
}

} // namespace ui
