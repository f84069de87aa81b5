#include "SpellHighlighter.h"

#include "SpellChecker.h"

namespace ui {

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, const TSpellChecker& checker)
    : QSyntaxHighlighter(document), checker_(checker) {}

void TSpellHighlighter::SetEnabled(bool enabled) {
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
    if (!enabled_) return;
    const QTextCharFormat misspelt = MisspeltFormat();
    for (const TMisspelling& m : checker_.Misspellings(text)) setFormat(m.Position, m.Length, misspelt);
}

} // namespace ui
