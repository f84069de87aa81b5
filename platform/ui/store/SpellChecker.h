// Spelling through Hunspell with the system's Australian English dictionary
// (British English when that is all there is) and a user word list kept in a
// file. QtCore only: the editor's marking of unknown words is the
// highlighter's (SpellHighlighter.h).
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "RtlExcept.h"

class Hunspell;

namespace ui {

// No dictionary could be opened.
class ESpellError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

struct TMisspelling {
    int Position = 0;  // in UTF-16 units of the text checked
    int Length = 0;
    QString Word{};

    bool operator==(const TMisspelling&) const = default;
};

class TSpellChecker {
public:
    static constexpr int MaxSuggestions = 10;

    // Opens "en_AU" or, failing that, "en_GB" (.aff and .dic) from the first
    // folder that holds it, and adds the words of `userWordsFile` (one word
    // a line, UTF-8; the file need not exist yet). ESpellError when no
    // dictionary is found.
    explicit TSpellChecker(QString userWordsFile, const QStringList& dictionaryFolders = DefaultDictionaryFolders());
    ~TSpellChecker();
    TSpellChecker(const TSpellChecker&) = delete;
    TSpellChecker& operator=(const TSpellChecker&) = delete;

    static QStringList DefaultDictionaryFolders();

    // "en_AU" or "en_GB".
    const QString& Language() const { return language_; }

    // Words with a digit are never checked; words ignored for the session
    // and the user's words are correct.
    bool IsCorrect(const QString& word) const;
    // At most MaxSuggestions replacements, the likeliest first.
    QStringList Suggestions(const QString& word) const;
    // Adds the word to the user word list (the file too) and knows it from
    // now on; false for an empty word or one with blanks.
    bool AddWord(const QString& word);
    // Knows the word while this checker lives.
    void IgnoreAll(const QString& word);

    // The unknown words of a text, in order; web and mail addresses
    // ("fairwork.gov.au", "www.x.com.au", "https://...", "name@example.com")
    // are not words and are never checked.
    std::vector<TMisspelling> Misspellings(const QString& text) const;

private:
    std::string Encode(const QString& word) const;
    QString Decode(const std::string& word) const;

    QString userWordsFile_;
    QString language_;
    std::unique_ptr<Hunspell> hunspell_;
    bool utf8_ = true;
    QSet<QString> ignored_;
    QSet<QString> userWords_;
};

} // namespace ui
