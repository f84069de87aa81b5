// The marking of unknown words in an editor.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace ui {

class TSpellChecker;

// Underlines the unknown words of a document with a red wavy line while on.
class TSpellHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    TSpellHighlighter(QTextDocument* document, const TSpellChecker& checker);

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    // The format given to unknown words.
    static QTextCharFormat MisspeltFormat();

protected:
    void highlightBlock(const QString& text) override;

private:
    const TSpellChecker& checker_;
    bool enabled_ = true;
};

} // namespace ui
