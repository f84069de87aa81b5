/*
 * Checks spelling with a Hunspell dictionary, a user word list and a set of words ignored for the
 * session. The constructor must find a dictionary or throw, so the other methods use hunspell_
 * without testing it. Words pass through Encode on the way to Hunspell and Decode on the way back,
 * because a dictionary may not be UTF-8. Misspellings splits a text into words, skips those inside
 * addresses and puts the rest to IsCorrect.
 */
#include "SpellChecker.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <hunspell.hxx>

#include <algorithm>

#include "AtomicFile.h"

namespace ui {
namespace {

constexpr std::size_t MaxUserWordsSize = 4 << 20;

bool HasDigit(const QString& word) {
    for (QChar c : word)
        if (c.isDigit()) return true;
    return false;
}

bool HasLetter(const QString& word) {
    for (QChar c : word)
        if (c.isLetter()) return true;
    return false;
}

// Web and mail addresses: a scheme's address, a "www." name, a mail
// address, and a dotted host name ending in a usual top-level domain in
// lower case (so that "end.Next", a missing space, is still checked); each
// with the path that follows it.
const QRegularExpression& Addresses() {
    // The optional path at the end belongs to the host name alternative alone; the first
    // alternative already runs on to the next blank, quote or angle bracket. In
    // "fairwork.gov.au/pay" the host ends at "au" by the two-letter rule and "/pay" is taken with
    // it. Matching is case-sensitive, which is what keeps "end.Next" out.
    static const QRegularExpression addresses(QStringLiteral(
        R"((?:\b[A-Za-z][A-Za-z0-9+.-]*://|\b[Ww][Ww][Ww]\.)[^\s<>"]+)"
        R"(|(?:mailto:)?[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)"
        R"(|\b[A-Za-z0-9][A-Za-z0-9-]*(?:\.[A-Za-z0-9][A-Za-z0-9-]*)*\.(?:com|net|org|gov|edu|info|biz|asn|[a-z]{2})\b)"
        R"((?:/[^\s<>"]*)?)"));
    return addresses;
}

} // namespace

QStringList TSpellChecker::DefaultDictionaryFolders() {
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

TSpellChecker::TSpellChecker(QString userWordsFile, const QStringList& dictionaryFolders)
    : userWordsFile_(std::move(userWordsFile)) {
    // Language is the outer loop, so en_AU in the last folder is still preferred to en_GB in the
    // first.
    for (const QString& language : {QStringLiteral("en_AU"), QStringLiteral("en_GB")}) {
        for (const QString& folder : dictionaryFolders) {
            const QString aff = folder + QLatin1Char('/') + language + QStringLiteral(".aff");
            const QString dic = folder + QLatin1Char('/') + language + QStringLiteral(".dic");
            // Both files must be present; a folder with only one of them is passed over.
            if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) continue;
            hunspell_ = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            language_ = language;
            break;
        }
        if (hunspell_) break;
    }
    if (!hunspell_) throw ESpellError("No English spelling dictionary (en_AU or en_GB) was found.");
    // Decided once here, before the first call to Encode below, which depends on it.
    utf8_ = QString::fromStdString(hunspell_->get_dict_encoding()).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;

    const std::string words = ReadWholeFile(userWordsFile_, MaxUserWordsSize).value_or(std::string());
    for (const QString& line : QString::fromUtf8(words).split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return of a file with CR LF line ends.
        const QString word = line.trimmed();
        if (word.isEmpty() || userWords_.contains(word)) continue;
        userWords_.insert(word);
        hunspell_->add(Encode(word));
    }
}

// Defined here because the header only declares Hunspell, and unique_ptr needs the complete type
// to delete it.
TSpellChecker::~TSpellChecker() = default;

std::string TSpellChecker::Encode(const QString& word) const {
    if (utf8_) return word.toStdString();
    QStringEncoder encoder(hunspell_->get_dict_encoding().c_str());
    // Latin-1 stands in when Qt has no converter for the dictionary's encoding; Decode does the
    // same, so the two stay in step.
    return encoder.isValid() ? QByteArray(encoder.encode(word)).toStdString() : word.toLatin1().toStdString();
}

QString TSpellChecker::Decode(const std::string& word) const {
    if (utf8_) return QString::fromStdString(word);
    QStringDecoder decoder(hunspell_->get_dict_encoding().c_str());
    const QByteArray bytes = QByteArray::fromStdString(word);
    return decoder.isValid() ? QString(decoder.decode(bytes)) : QString::fromLatin1(bytes);
}

bool TSpellChecker::IsCorrect(const QString& word) const {
    // Ignored words are compared exactly, so ignoring "Foo" does not cover "foo".
    if (word.isEmpty() || HasDigit(word) || !HasLetter(word) || ignored_.contains(word)) return true;
    return hunspell_->spell(Encode(word));
}

QStringList TSpellChecker::Suggestions(const QString& word) const {
    QStringList result;
    for (const std::string& suggestion : hunspell_->suggest(Encode(word))) {
        if (result.size() == MaxSuggestions) break;
        result << Decode(suggestion);
    }
    return result;
}

bool TSpellChecker::AddWord(const QString& word) {
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty()) return false;
    // The list holds one word a line, and Misspellings looks words up singly, so a phrase is
    // refused.
    for (QChar c : trimmed)
        if (c.isSpace()) return false;
    if (!userWords_.contains(trimmed)) {
        // The file is read again rather than written from userWords_, so lines added to it since
        // the constructor ran are kept.
        std::string words = ReadWholeFile(userWordsFile_, MaxUserWordsSize).value_or(std::string());
        // Without this, a last line lacking its line end would run into the new word.
        if (!words.empty() && words.back() != '\n') words += '\n';
        words += trimmed.toStdString() + '\n';
        ReplaceFile(userWordsFile_, words, FileModeOr(userWordsFile_, 0644));
        // Recorded only once ReplaceFile has returned, so a word whose write threw is tried again
        // on the next call.
        userWords_.insert(trimmed);
    }
    hunspell_->add(Encode(trimmed));
    return true;
}

void TSpellChecker::IgnoreAll(const QString& word) {
    ignored_.insert(word);
}

std::vector<TMisspelling> TSpellChecker::Misspellings(const QString& text) const {
    std::vector<std::pair<qsizetype, qsizetype>> addresses;  // start, end
    for (QRegularExpressionMatchIterator it = Addresses().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        addresses.emplace_back(match.capturedStart(), match.capturedEnd());
    }
    const auto inAddress = [&](qsizetype start, qsizetype end) {
        return std::any_of(addresses.begin(), addresses.end(),
                           [&](const auto& a) { return start < a.second && a.first < end; });
    };
    std::vector<TMisspelling> found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int wordStart = -1;
    // Starts at position 0, so a word opening the text is seen, and stops at the -1 returned after
    // the last boundary. For "teh cat" the boundaries are 0, 3, 4 and 7, and "teh" is reported as
    // position 0, length 3.
    for (qsizetype position = finder.position(); position >= 0; position = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        // One boundary can end a word and start the next, so the end is handled before wordStart
        // is set again.
        if ((reasons & QTextBoundaryFinder::EndOfItem) && wordStart >= 0) {
            const QString word = text.mid(wordStart, position - wordStart);
            if (!inAddress(wordStart, position) && !IsCorrect(word)) found.push_back({wordStart, static_cast<int>(position) - wordStart, word});
            wordStart = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem) wordStart = static_cast<int>(position);
    }
    return found;
}

} // namespace ui
