/*
 * Runs ui::TSpellChecker against the Hunspell dictionaries installed on the machine, so the
 * results depend on en_AU and en_GB being there. Each test has its own user word list in a
 * temporary folder, so words added in one cannot reach another. Texts go through Misspellings,
 * whose results Words reduces to the bare words, while single words go through IsCorrect. Added
 * words must outlive the checker through the list's file, whereas ignored ones end with it.
 */
#include "SpellChecker.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Dir is declared first because UserWords is built from it. The list does not exist at the start,
// which the checker must accept.
struct TSpellFixture {
    QTemporaryDir Dir;
    QString UserWords = Dir.filePath("USERDCT.TXT");
};

// The words are copied, so the result may outlive `found`; the loop over a temporary result in the
// address test relies on this.
std::vector<QString> Words(const std::vector<ui::TMisspelling>& found) {
    std::vector<QString> words;
    for (const auto& m : found) words.push_back(m.Word);
    return words;
}

TEST(SpellChecker, FindsTheUnknownWordsOfASampleInAustralianEnglish) {
    TSpellFixture f;
    const ui::TSpellChecker checker(f.UserWords);
    EXPECT_EQ(checker.Language(), "en_AU");
    // The sample mixes curly and straight apostrophes, curly quotes and "3rd", none of which may
    // be reported.
    const QString sample = QStringLiteral(
        "Our organisation values colour and behaviour. Teh quik brown fox jumpd over the 3rd hedge; "
        "don\u2019t worry, it\u2019s the team's \u201cfavourite\u201d.");
    const std::vector<ui::TMisspelling> found = checker.Misspellings(sample);
    EXPECT_EQ(Words(found), (std::vector<QString>{"Teh", "quik", "jumpd"}));
    // Stops the test before found[1] is used if the list is too short.
    ASSERT_EQ(found.size(), 3u);
    // Position and Length count QString characters from the start of the whole text: "quik" is at
    // 50 with length 4.
    EXPECT_EQ(sample.mid(found[1].Position, found[1].Length), "quik");

    const QStringList suggestions = checker.Suggestions("quik");
    EXPECT_TRUE(suggestions.contains("quick"));
    EXPECT_LE(suggestions.size(), ui::TSpellChecker::MaxSuggestions);
    EXPECT_TRUE(checker.Suggestions("organisaton").contains("organisation"));
    // Words with digits are never checked.
    EXPECT_TRUE(checker.IsCorrect("x2yz"));
}

TEST(SpellChecker, WebAndMailAddressesAreNotChecked) {
    TSpellFixture f;
    const ui::TSpellChecker checker(f.UserWords);
    // A full stop after an address belongs to the sentence, and checking goes on behind it. A dot
    // between two words does not make an address by itself: "endd.Next" is still read as two
    // words, and the first is reported.
    const struct {
        const char* Text;
        std::vector<std::string> Unknown;
    } cases[] = {
        {"Teh Fair Work Ombudsman at fairwork.gov.au.", {"Teh"}},
        {"See www.fairwork.gov.au/awardz or WWW.Brindlemoor.com.au, teh pay guide", {"teh"}},
        {"Read https://www.ato.gov.au/Individuals/Tax-file-numberz?x=lodgment and quik", {"quik"}},
        {"Mail payrol@example.com or mailto:jo.bloggz@brindlemoor.net.au (jumpd)", {"jumpd"}},
        {"Ask fairwork.gov.au", {}},
        // Without a dot, a slash or an at sign, the same letters are words.
        {"Call fairwork or brindlemoor today", {"fairwork", "brindlemoor"}},
        {"The endd.Next sentence", {"endd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        std::vector<std::string> unknown;
        for (const QString& word : Words(checker.Misspellings(QString::fromLatin1(c.Text))))
            unknown.push_back(word.toStdString());
        EXPECT_EQ(unknown, c.Unknown);
    }
}

TEST(SpellChecker, AddedWordsAreKeptInTheUserListIgnoredOnesOnlyForTheSession) {
    TSpellFixture f;
    {
        ui::TSpellChecker checker(f.UserWords);
        EXPECT_FALSE(checker.IsCorrect("Tessaline"));
        EXPECT_TRUE(checker.AddWord("Tessaline"));
        // The blanks around the word are dropped before it is stored, and the lower-case entry
        // also covers "Brindlemoor" below.
        EXPECT_TRUE(checker.AddWord(" brindlemoor "));
        // Adding a known word again succeeds but must not store it twice, as the file's two lines
        // show.
        EXPECT_TRUE(checker.AddWord("Tessaline"));
        EXPECT_FALSE(checker.AddWord("two words"));
        EXPECT_FALSE(checker.AddWord("  "));
        checker.IgnoreAll("Quvarion");
        EXPECT_TRUE(checker.IsCorrect("Tessaline"));
        EXPECT_TRUE(checker.IsCorrect("Brindlemoor"));
        EXPECT_TRUE(checker.IsCorrect("Quvarion"));
    }
    // Read after the first checker is gone: one word a line, in the order added, without the
    // refused or ignored ones.
    QFile file(f.UserWords);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Tessaline\nbrindlemoor\n");

    const ui::TSpellChecker again(f.UserWords);
    EXPECT_TRUE(again.IsCorrect("Tessaline"));
    EXPECT_FALSE(again.IsCorrect("Quvarion"));
}

TEST(SpellChecker, BritishEnglishStandsInWhenThereIsNoAustralianDictionary) {
    TSpellFixture f;
    QTemporaryDir british;
    // Hunspell needs both the affix file and the word list. Linking only the British pair into a
    // folder hides any Australian dictionary the system has.
    for (const char* ext : {".aff", ".dic"})
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/hunspell/en_GB") + ext, british.filePath("en_GB") + ext));
    // The first folder holds no dictionary, so the search has to go on to the second.
    const ui::TSpellChecker checker(f.UserWords, {f.Dir.path(), british.path()});
    EXPECT_EQ(checker.Language(), "en_GB");
    EXPECT_TRUE(checker.IsCorrect("colour"));
    EXPECT_FALSE(checker.IsCorrect("quik"));

    QTemporaryDir empty;
    EXPECT_THROW(ui::TSpellChecker(f.UserWords, {empty.path()}), ui::ESpellError);
}

} // namespace
