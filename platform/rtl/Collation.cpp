#include "Collation.h"

#include <string>
#include <unicode/ucol.h>

#include "CaseMapping.h"
#include "Win1252.h"

namespace rtl {

namespace {

constexpr const char* CollationLocale = "en_AU";

// Opened once and never changed afterwards, so shared use from any thread is safe.
class TCollator {
public:
    explicit TCollator(UCollationStrength strength) {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(CollationLocale, &status);
        if (U_SUCCESS(status)) ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        if (U_SUCCESS(status)) ucol_setStrength(collator_, strength);
        if (U_FAILURE(status) && collator_) {
            ucol_close(collator_);
            collator_ = nullptr;
        }
    }
    ~TCollator() {
        if (collator_) ucol_close(collator_);
    }
    TCollator(const TCollator&) = delete;
    TCollator& operator=(const TCollator&) = delete;

    const UCollator* get() const { return collator_; }

private:
    UCollator* collator_ = nullptr;
};

const UCollator* CollatorFor(std::uint32_t flags) {
    static const TCollator caseSensitive(UCOL_TERTIARY);
    static const TCollator caseInsensitive(UCOL_SECONDARY);
    return (flags & NORM_IGNORECASE) ? caseInsensitive.get() : caseSensitive.get();
}

// The number of characters that take part, or -1 when the arguments break the contract.
template <typename Char>
std::int32_t EffectiveLength(const Char* text, std::int32_t length) {
    if (length < -1) return -1;
    if (!text) return length == 0 ? 0 : -1;
    std::int32_t n = 0;
    while ((length == -1 || n < length) && text[n] != Char(0)) ++n;
    return n;
}

std::int32_t ResultCode(UCollationResult r) {
    switch (r) {
    case UCOL_LESS: return CSTR_LESS_THAN;
    case UCOL_EQUAL: return CSTR_EQUAL;
    case UCOL_GREATER: return CSTR_GREATER_THAN;
    }
    return 0;
}

bool FlagsValid(std::uint32_t flags) { return (flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) == 0; }

// Orders two texts that the collation cannot tell apart by their code units,
// case-folded when case is ignored.
std::int32_t TieBreak(const char16_t* text1, std::int32_t n1, const char16_t* text2, std::int32_t n2,
                      bool ignoreCase) {
    for (std::int32_t i = 0; i < n1 && i < n2; ++i) {
        const char16_t a = ignoreCase ? FoldCase(text1[i]) : text1[i];
        const char16_t b = ignoreCase ? FoldCase(text2[i]) : text2[i];
        if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return n1 < n2 ? CSTR_LESS_THAN : n1 > n2 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

} // namespace

std::int32_t CompareStringW(std::uint32_t, std::uint32_t flags, const char16_t* text1, std::int32_t length1,
                            const char16_t* text2, std::int32_t length2) {
    if (!FlagsValid(flags)) return 0;
    const std::int32_t n1 = EffectiveLength(text1, length1);
    const std::int32_t n2 = EffectiveLength(text2, length2);
    const UCollator* collator = CollatorFor(flags);
    if (n1 < 0 || n2 < 0 || !collator) return 0;
    const std::int32_t r = ResultCode(ucol_strcoll(collator, n1 ? text1 : u"", n1, n2 ? text2 : u"", n2));
    // The collation ignores control characters and, at secondary strength,
    // case: only texts that are the same, or differ in case alone when case
    // is ignored, are equal. Texts it already orders keep their order.
    return r == CSTR_EQUAL ? TieBreak(text1, n1, text2, n2, (flags & NORM_IGNORECASE) != 0) : r;
}

std::int32_t CompareStringA(std::uint32_t locale, std::uint32_t flags, const char* text1, std::int32_t length1,
                            const char* text2, std::int32_t length2) {
    const std::int32_t n1 = EffectiveLength(text1, length1);
    const std::int32_t n2 = EffectiveLength(text2, length2);
    if (n1 < 0 || n2 < 0) return 0;
    // Reused per thread: key comparisons run this in tight loops.
    thread_local std::u16string wide1, wide2;
    wide1 = AnsiToWide(std::string_view(n1 ? text1 : "", static_cast<std::size_t>(n1)));
    wide2 = AnsiToWide(std::string_view(n2 ? text2 : "", static_cast<std::size_t>(n2)));
    return CompareStringW(locale, flags, wide1.data(), n1, wide2.data(), n2);
}

} // namespace rtl
