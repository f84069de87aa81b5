/*
 * Underlines the words the checker reports, block by block as Qt asks for them, leaving out those
 * the skip function names.
 */
#include "SpellHighlighter.h"

#include "SpellChecker.h"

namespace ui {

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, const TSpellChecker& checker, TSpellSkip skip)
    : QSyntaxHighlighter(document), checker_(checker), skip_(std::move(skip)) {}

void TSpellHighlighter::SetEnabled(bool enabled) {
    // An unchanged state returns early, since rehighlight goes through the whole document.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    rehighlight();
}

QTextCharFormat TSpellHighlighter::MisspeltFormat() {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(Qt::red);
    return format;
}

void TSpellHighlighter::highlightBlock(const QString& text) {
    // Qt clears a block's formats before this call, so returning without setting any removes the
    // underlines.
    if (!enabled_) return;
    const QTextCharFormat misspelt = MisspeltFormat();
    for (const TMisspelling& m : checker_.Misspellings(text)) {
        if (skip_ && skip_(currentBlock(), m.Position, m.Length)) continue;
        setFormat(m.Position, m.Length, misspelt);
    }
}

} // namespace ui
