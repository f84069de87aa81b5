/*
 * Walks a document for unknown words and lets the user settle them one at a time. FindNext selects
 * a word with word_, sets next_ to the place after it and fills the fields; every button but
 * Cancel does its work and calls FindNext again. The constructor searches for nothing, so FindNext
 * must be called once before the dialog is run, as RunSpellCheck does. With no word left FindNext
 * accepts the dialog, while Cancel rejects it.
 */
#include "SpellCheckDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "MessageService.h"
#include "ModalRunner.h"
#include "SpellChecker.h"
#include "UiServices.h"

namespace ui {
namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and the one with the focus
    // would take Enter; with this off, Enter stays with Change.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TSpellCheckDialog::TSpellCheckDialog(TUiServices& services, TSpellChecker& checker, QTextDocument& document,
                                     QTextEdit* editor, QWidget* parent, TSpellSkip skip)
    : QDialog(parent), services_(services), checker_(checker), document_(document), editor_(editor),
      skip_(std::move(skip)) {
    setObjectName(QStringLiteral("SpellDlg"));
    setWindowTitle(QStringLiteral("Spelling"));

    edtWord = new QLineEdit(this);
    edtWord->setObjectName(QStringLiteral("edtWord"));
    edtWord->setReadOnly(true);
    edtChangeTo = new QLineEdit(this);
    edtChangeTo->setObjectName(QStringLiteral("edtChangeTo"));
    lstSuggestions = new QListWidget(this);
    lstSuggestions->setObjectName(QStringLiteral("lstSuggestions"));
    butIgnore = Button(this, "butIgnore", QStringLiteral("Ignore"));
    butIgnoreAll = Button(this, "butIgnoreAll", QStringLiteral("Ignore All"));
    butChange = Button(this, "butChange", QStringLiteral("Change"));
    butChangeAll = Button(this, "butChangeAll", QStringLiteral("Change All"));
    butAdd = Button(this, "butAdd", QStringLiteral("Add"));
    butCancel = Button(this, "butCancel", QStringLiteral("Cancel"));
    butChange->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Not in Dictionary:"), this), 0, 0);
    grid->addWidget(edtWord, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Change To:"), this), 2, 0);
    grid->addWidget(edtChangeTo, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Suggestions:"), this), 4, 0);
    grid->addWidget(lstSuggestions, 5, 0, 6, 1);
    int row = 1;
    for (QPushButton* button : {butIgnore, butIgnoreAll, butChange, butChangeAll, butAdd, butCancel})
        grid->addWidget(button, row++, 1);
    setLayout(grid);

    connect(butIgnore, &QPushButton::clicked, this, &TSpellCheckDialog::Ignore);
    connect(butIgnoreAll, &QPushButton::clicked, this, &TSpellCheckDialog::IgnoreAll);
    connect(butChange, &QPushButton::clicked, this, &TSpellCheckDialog::Change);
    connect(butChangeAll, &QPushButton::clicked, this, &TSpellCheckDialog::ChangeAll);
    connect(butAdd, &QPushButton::clicked, this, &TSpellCheckDialog::Add);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstSuggestions, &QListWidget::currentTextChanged, edtChangeTo, &QLineEdit::setText);
    // Change reads edtChangeTo, not the row clicked; the row becoming current has put its text
    // there.
    connect(lstSuggestions, &QListWidget::itemDoubleClicked, this, &TSpellCheckDialog::Change);
}

QString TSpellCheckDialog::Word() const {
    return word_.selectedText();
}

bool TSpellCheckDialog::FindNext() {
    for (QTextBlock block = document_.findBlock(next_); block.isValid(); block = block.next()) {
        for (const TMisspelling& m : checker_.Misspellings(block.text())) {
            const int start = block.position() + m.Position;
            // The first block is checked from its beginning, so words already left are met again.
            // With the block at 100 and next_ at 112, a word at offset 5 (105) is passed over and
            // one at offset 12 (112) is taken.
            if (start < next_) continue;
            if (skip_ && skip_(block, m.Position, m.Length)) continue;
            word_ = QTextCursor(&document_);
            word_.setPosition(start);
            word_.setPosition(start + m.Length, QTextCursor::KeepAnchor);
            next_ = start + m.Length;
            edtWord->setText(m.Word);
            lstSuggestions->clear();
            lstSuggestions->addItems(checker_.Suggestions(m.Word));
            // Selecting a row fills edtChangeTo through its signal; without suggestions the word
            // itself goes there, so Change would keep the text.
            if (lstSuggestions->count() > 0)
                lstSuggestions->setCurrentRow(0);
            else
                edtChangeTo->setText(m.Word);
            if (editor_) editor_->setTextCursor(word_);
            return true;
        }
    }
    word_ = QTextCursor();
    accept();
    return false;
}

void TSpellCheckDialog::Ignore() {
    FindNext();
}

void TSpellCheckDialog::IgnoreAll() {
    checker_.IgnoreAll(Word());
    FindNext();
}

void TSpellCheckDialog::Change() {
    word_.insertText(edtChangeTo->text());
    // The new text may differ in length: "alot" at 10 to 14 made "a lot" moves next_ from 14 to
    // 15. The replacement itself is not checked.
    next_ = word_.position();
    FindNext();
}

void TSpellCheckDialog::ChangeAll() {
    const QString word = Word();
    const QString replacement = edtChangeTo->text();
    word_.insertText(replacement);
    next_ = word_.position();
    // Only later occurrences are changed. insertText leaves the cursor behind the new text, so a
    // replacement that contains the word is not found again, and next_ stays right because these
    // edits lie after it.
    QTextCursor found(&document_);
    found.setPosition(next_);
    const QTextDocument::FindFlags whole = QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords;
    while (!(found = document_.find(word, found, whole)).isNull()) found.insertText(replacement);
    FindNext();
}

void TSpellCheckDialog::Add() {
    const QString word = Word();
    // On any answer but yes, next_ goes back to the word's start, so the search meets the same
    // word again.
    if (services_.Messages().AskYesNo(QStringLiteral("Add \"%1\" to the user dictionary?").arg(word)) == mrYes)
        checker_.AddWord(word);
    else
        next_ = word_.selectionStart();
    FindNext();
}

void RunSpellCheck(TUiServices& services, TSpellChecker& checker, QTextDocument& document, QTextEdit* editor,
                   const TSpellSkip& skip) {
    TSpellCheckDialog dialog(services, checker, document, editor, nullptr, skip);
    // When the first search finds nothing, the dialog is not run and the message comes at once.
    if (dialog.FindNext() && services.Modal().Run(dialog) != QDialog::Accepted) return;
    services.Messages().ShowInfo(QStringLiteral("The spelling check is complete."));
}

} // namespace ui
