/*
 * Converts between Qt's UTF-16 strings and the engine's Windows-1252 bytes. Towards the engine, a
 * text is searched for a character without a Windows-1252 byte before anything is converted, so it
 * is stored whole or refused. ToAnsi reports a refusal through its result and ToAnsiOrRaise by
 * throwing, and both take the wording from Describe.
 */
#include "UiText.h"

#include "RtlExcept.h"
#include "Win1252.h"

namespace ui {
namespace {

std::u16string_view Utf16(const QString& text) {
    // The view points into `text`, which must outlive it.
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// "U+0101 at position 3", naming a whole surrogate pair as one character.
struct TRefusedChar {
    QString Shown;
    QString Where;
};

TRefusedChar Describe(std::u16string_view wide, std::size_t at) {
    char32_t code = wide[at];
    std::size_t len = 1;
    // A surrogate without its partner is described by its own code.
    if (QChar::isHighSurrogate(wide[at]) && at + 1 < wide.size() && QChar::isLowSurrogate(wide[at + 1])) {
        code = QChar::surrogateToUcs4(wide[at], wide[at + 1]);
        len = 2;
    }
    // Positions count UTF-16 units from 1, and the code has at least four digits: 0x101 at index 2
    // reads "(U+0101) at position 3".
    return {QString(reinterpret_cast<const QChar*>(wide.data() + at), static_cast<qsizetype>(len)),
            QStringLiteral("(U+%1) at position %2")
                .arg(QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(static_cast<qulonglong>(at + 1))};
}

} // namespace

QString ToQString(std::string_view ansi) {
    // Written in place: lists convert every cell of every row.
    QString text(static_cast<qsizetype>(ansi.size()), Qt::Uninitialized);
    // Each byte gives exactly one UTF-16 unit, so the loop fills the whole uninitialised buffer.
    QChar* out = text.data();
    for (const char c : ansi) *out++ = QChar(rtl::AnsiCharToWide(c));
    return text;
}

std::optional<std::string> ToAnsi(const QString& text, QString* message) {
    const std::u16string_view wide = Utf16(text);
    const std::size_t bad = rtl::FindUnmappableWideChar(wide);
    if (bad == std::u16string_view::npos)
        return rtl::WideToAnsi(wide);
    // `message` may be null, and is left untouched when the conversion succeeds.
    if (message) {
        const TRefusedChar refused = Describe(wide, bad);
        *message = QStringLiteral("The character '%1' %2 cannot be stored.").arg(refused.Shown, refused.Where);
    }
    return std::nullopt;
}

std::string ToAnsiOrRaise(const QString& text) {
    const std::u16string_view wide = Utf16(text);
    const std::size_t bad = rtl::FindUnmappableWideChar(wide);
    if (bad == std::u16string_view::npos)
        return rtl::WideToAnsi(wide);
    // Engine messages are Windows-1252 bytes, so the character itself stays out.
    throw rtl::EConvertError("The character " + Describe(wide, bad).Where.toStdString() + " cannot be stored.");
}

} // namespace ui
