// The marking of unknown words in an editor.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <functional>

class QTextBlock;

namespace ui {

class TSpellChecker;

// Whether the `length` characters from `position` of the block are left
// out of the spelling check (text the program put there, such as merged fields).
using TSpellSkip = std::function<bool(const QTextBlock& block, int position, int length)>;

// Underlines the unknown words of a document with a red wavy line while on.
class TSpellHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    TSpellHighlighter(QTextDocument* document, const TSpellChecker& checker, TSpellSkip skip = {});

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    // The format given to unknown words.
    static QTextCharFormat MisspeltFormat();

protected:
    void highlightBlock(const QString& text) override;

private:
    const TSpellChecker& checker_;
    TSpellSkip skip_;
    bool enabled_ = true;
};

} // namespace ui
