// The spell check of a whole document: word by word from its start, each
// unknown word shown with suggestions to ignore, change or add.
#pragma once

#include <QDialog>
#include <QTextCursor>

#include "SpellHighlighter.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTextDocument;
class QTextEdit;

namespace ui {

class TSpellChecker;
class TUiServices;

class TSpellCheckDialog final : public QDialog {
    Q_OBJECT
public:
    // `editor`, when given, shows each word found selected; words `skip`
    // names are passed over.
    TSpellCheckDialog(TUiServices& services, TSpellChecker& checker, QTextDocument& document,
                      QTextEdit* editor = nullptr, QWidget* parent = nullptr, TSpellSkip skip = {});

    // Moves to the next unknown word from the current place; when there is
    // none the dialog closes as accepted. False when none was found.
    bool FindNext();
    // The word shown.
    QString Word() const;

    QLineEdit* edtWord;
    QLineEdit* edtChangeTo;
    QListWidget* lstSuggestions;
    QPushButton* butIgnore;
    QPushButton* butIgnoreAll;
    QPushButton* butChange;
    QPushButton* butChangeAll;
    QPushButton* butAdd;
    QPushButton* butCancel;

private:
    void Ignore();
    void IgnoreAll();
    void Change();
    void ChangeAll();
    void Add();

    TUiServices& services_;
    TSpellChecker& checker_;
    QTextDocument& document_;
    QTextEdit* editor_;
    TSpellSkip skip_;
    // The word shown, selected; where the search goes on once it is left.
    QTextCursor word_;
    int next_ = 0;
};

// Checks the whole document. When every word was seen, says "The spelling
// check is complete."; stopping the check says nothing.
void RunSpellCheck(TUiServices& services, TSpellChecker& checker, QTextDocument& document,
                   QTextEdit* editor = nullptr, const TSpellSkip& skip = {});

} // namespace ui
