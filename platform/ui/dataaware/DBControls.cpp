/*
 * Binds Qt input widgets to a field of the current record through a common cycle. The link's
 * callbacks run Load() to show the field, StateChanged() to follow whether it may be edited, and
 * Store() to write the widget's value. A user's change goes the other way: BeginChange() puts the
 * dataset into edit, the new content is set again because starting the edit may reload the widget,
 * and the link is marked modified. Typed text is first checked against what the field can hold and
 * waits for focus loss or a post, while chosen values are stored at once through StoreNow().
 */
#include "DBControls.h"

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DataSetModel.h"
#include "MessageService.h"
#include "TypingNotice.h"
#include "UiServices.h"

namespace ui {

namespace {

// Tells the types whose Size is used as a limit on typed characters; TDBEdit::StateChanged()
// leaves the others at the general limit.
bool IsTextField(const db::TField& field) {
    switch (field.DataType()) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid: return true;
    default: return false;
    }
}

// The field's text for a control, or empty without a field. A text the
// field cannot give (a failing text handler) is reported and shown empty.
QString TextOf(TUiServices& services, const db::TField* field, bool displayText) {
    QString text;
    if (field) ReportDataErrors(services, [&] { text = FieldText(*field, displayText); });
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Refusing a character as it is typed

TStorableTyping::TStorableTyping(QWidget* box, std::function<const db::TField*()> field)
    : QObject(box), box_(box), field_(std::move(field)) {
    // The box is also this object's parent, so callers create it with new and leave the deleting
    // to Qt.
    box->installEventFilter(this);
}

// With no field to ask, FieldCanHold() gets a null field and judges the text alone.
TStorableTyping::TStorableTyping(QWidget* box) : TStorableTyping(box, []() -> const db::TField* { return nullptr; }) {}

void TStorableTyping::Watch(QWidget* receiver) { receiver->installEventFilter(this); }

QString TStorableTyping::Storable(const QString& text) {
    const db::TField* field = field_();
    // The usual case: the whole text is fine and needs no splitting.
    if (FieldCanHold(field, text, nullptr)) return text;
    // Each character is tested by itself and the first refused one is kept for the notice. For
    // Windows-1252 text, "ab中" gives "ab" and notes "中".
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is a pair of UTF-16 units.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (FieldCanHold(field, character, nullptr))
            kept += character;
        else if (refused_.isEmpty())
            refused_ = character;
        // Steps over the second half of a surrogate pair; the loop adds the other 1.
        i += length - 1;
    }
    return kept;
}

void TStorableTyping::Refuse() {
    ShowTypingNotice(box_, QStringLiteral("The character '%1' cannot be stored, so it was left out.").arg(refused_));
    // Emptied so that the next refusal notes its own character, as Storable() writes only into an
    // empty refused_.
    refused_.clear();
}

bool TStorableTyping::eventFilter(QObject* receiver, QEvent* event) {
    // The event sent again below comes through this same filter and is already stripped, so it
    // passes straight on.
    if (resending_) return false;
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys such as arrows and modifiers carry no text and go through untouched.
        if (text.isEmpty() || Storable(text) == text) return false;
        // Returning true after this keeps the key from the box, so its text and cursor stay as
        // they were.
        Refuse();
        return true;
    }
    if (event->type() == QEvent::InputMethod) {
        auto* typed = static_cast<QInputMethodEvent*>(event);
        const QString kept = Storable(typed->commitString());
        if (kept == typed->commitString()) return false;
        // The rest of what the input method gives still goes in.
        QInputMethodEvent rest(typed->preeditString(), typed->attributes());
        // The replacement range is carried over, so the kept text still replaces what the input
        // method meant to replace.
        rest.setCommitString(kept, typed->replacementStart(), typed->replacementLength());
        resending_ = true;
        QCoreApplication::sendEvent(receiver, &rest);
        resending_ = false;
        Refuse();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TDBEdit

TDBEdit::TDBEdit(TUiServices& services, QWidget* parent) : TDBControl(services, parent) {
    new TStorableTyping(this, [this] { return Field(); });
    // textEdited comes only from the user's editing, not from setText(), so showing a value does
    // not start an edit.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { Edited(text); });
    StateChanged();
}

void TDBEdit::SetEditMask(const QString& mask) {
    TMaskEdit::SetEditMask(mask);
    StateChanged();
    Load();
}

void TDBEdit::ShowText(const QString& text) {
    // accepted_ is read back from the box after setting, so it holds the text as the mask laid it
    // out. Edited() returns to it when a text is refused.
    setText(EditMask().IsEmpty() ? text : EditMask().Fit(text));
    accepted_ = displayText();
}

void TDBEdit::Load() {
    // The length limit is set before the text, since a shorter limit left from another field would
    // cut it.
    StateChanged();
    // The edit text while the user may change it, else the display text.
    ShowText(TextOf(services_, Field(), !(hasFocus() && link_.CanModify())));
}

void TDBEdit::Edited(const QString& text) {
    QString refusal;
    if (!FieldCanHold(Field(), text, &refusal)) {
        // The cursor already stands behind the typed character, so it goes one back along with the
        // old text.
        const int cursor = cursorPosition();
        setText(accepted_);
        setCursorPosition(std::max(cursor - 1, 0));
        services_.Messages().ShowError(refusal);
        return;
    }
    // Starting the edit shows the record again: the typed text comes back.
    const QString typed = displayText();
    const int cursor = cursorPosition();
    // On failure BeginChange() has already shown the field's own text again, so nothing is left to
    // undo.
    if (!BeginChange()) return;
    if (displayText() != typed) {
        setText(typed);
        setCursorPosition(cursor);
    }
    accepted_ = displayText();
    link_.Modified();
}

void TDBEdit::Store() {
    // Needs a field. Under a mask the value is taken from the displayed text by the mask's own
    // rules.
    SetFieldText(*Field(), EditMask().IsEmpty() ? text() : EditMask().Value(displayText()));
}

void TDBEdit::StateChanged() {
    const db::TField* field = Field();
    setReadOnly(!link_.CanModify());
    // A text field of Size 20 without a mask takes 20 characters. A mask sets its own length, so
    // with one, as with other field types, the limit is 32767.
    setMaxLength(field && EditMask().IsEmpty() && IsTextField(*field) && field->Size() > 0 ? field->Size() : 32767);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    // The edit text first: the box then places the cursor in it.
    if (!link_.IsModified()) Load();
    TMaskEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    TMaskEdit::focusOutEvent(event);
    // After a successful store StoreOnExit() loads the field, which now gives the display text
    // because the focus is gone. When storing fails the typed text stays. An unmodified box only
    // changes from edit text to display text.
    if (link_.IsModified())
        StoreOnExit();
    else
        Load();
}

TDBDateEdit::TDBDateEdit(TUiServices& services, QWidget* parent) : TDBEdit(services, parent) {
    SetEditMask(QString::fromLatin1(DateEditMask));
}

// ---------------------------------------------------------------------------
// TDBMemo

namespace {

QString ToEditorLines(QString text) {
    // The pairs go first: replacing single carriage returns before them would turn "a\r\nb" into
    // two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TDBMemo::TDBMemo(TUiServices& services, QWidget* parent) : TDBControl(services, parent) {
    new TStorableTyping(this, [this] { return Field(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
    StateChanged();
}

void TDBMemo::Load() {
    StateChanged();
    const QString text = ToEditorLines(TextOf(services_, Field(), false));
    // setPlainText() raises textChanged just as typing does; the flag keeps Changed() from taking
    // a load for a user's change.
    loading_ = true;
    // Equal text is not set again, since that would lose the cursor position and the undo history.
    if (toPlainText() != text) setPlainText(text);
    loading_ = false;
    accepted_ = text;
}

void TDBMemo::Changed() {
    if (loading_) return;
    const QString typed = toPlainText();
    const int cursor = textCursor().position();
    // Replaces the text without being heard by Changed(). Setting it sends the cursor to the
    // start, so the cursor is put back, clamped because the restored text may be shorter.
    auto show = [&](const QString& text, int position) {
        loading_ = true;
        setPlainText(text);
        QTextCursor c = textCursor();
        c.setPosition(std::clamp(position, 0, static_cast<int>(text.size())));
        setTextCursor(c);
        loading_ = false;
    };
    QString refusal;
    if (!FieldCanHold(Field(), typed, &refusal)) {
        // accepted_ is the last text the field could hold; after a refused paste all of the paste
        // is gone.
        show(accepted_, cursor - 1);
        services_.Messages().ShowError(refusal);
        return;
    }
    if (!BeginChange()) return;
    // Starting the edit may have loaded the record's text over the typed one.
    if (toPlainText() != typed) show(typed, cursor);
    accepted_ = typed;
    link_.Modified();
}

void TDBMemo::Store() {
    QString text = toPlainText();
    // Turns the editor's line feeds back into the field's CR LF, the reverse of ToEditorLines().
    SetFieldText(*Field(), text.replace(QLatin1Char('\n'), QLatin1String("\r\n")));
}

void TDBMemo::StateChanged() { setReadOnly(!link_.CanModify()); }

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // Does nothing unless typed text is waiting.
    StoreOnExit();
}

// ---------------------------------------------------------------------------
// TDBCheckBox

TDBCheckBox::TDBCheckBox(TUiServices& services, QWidget* parent) : TDBControl(services, parent) {
    // clicked is not raised by setChecked(), so Load() can set the tick without storing anything.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) { Clicked(checked); });
}

void TDBCheckBox::SetValues(const QString& valueChecked, const QString& valueUnchecked) {
    valueChecked_ = valueChecked;
    valueUnchecked_ = valueUnchecked;
    Load();
}

void TDBCheckBox::Load() {
    const db::TField* field = Field();
    bool checked = false;
    if (field && field->DataType() == db::ftBoolean) {
        // A null Boolean shows unticked, as does a value that cannot be read.
        ReportDataErrors(services_, [&] { checked = !field->IsNull() && field->AsBoolean(); });
    } else if (field) {
        const QString text = TextOf(services_, field, false);
        // With "Y;Yes;1" a field text of "yes" shows ticked, while "True" does not.
        for (const QString& value : valueChecked_.split(QLatin1Char(';')))
            checked = checked || text.compare(value, Qt::CaseInsensitive) == 0;
    }
    setChecked(checked);
}

void TDBCheckBox::Clicked(bool checked) {
    if (!BeginChange()) return;
    // The click has already changed the tick, but BeginChange() may have loaded the old value, so
    // the user's choice is set again before storing.
    setChecked(checked);
    StoreNow();
}

void TDBCheckBox::Store() {
    db::TField& field = *Field();
    if (field.DataType() == db::ftBoolean)
        field.SetAsBoolean(isChecked());
    else
        SetFieldText(field, (isChecked() ? valueChecked_ : valueUnchecked_).section(QLatin1Char(';'), 0, 0));
}

// ---------------------------------------------------------------------------
// TDBComboBox

TDBComboBox::TDBComboBox(TUiServices& services, QWidget* parent)
    : TDBControl(services, parent), storable_(new TStorableTyping(this, [this] { return Field(); })) {
    // activated comes only from the user's choice, so the index changes made by Load() do not
    // store anything.
    connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
    SetStyle(TStyle::DropDown);
}

void TDBComboBox::SetStyle(TStyle style) {
    setEditable(style == TStyle::DropDown);
    if (QLineEdit* editor = lineEdit()) {
        connect(editor, &QLineEdit::textEdited, this, [this](const QString& text) { Typed(text); });
        storable_->Watch(editor);
    }
    Load();
}

void TDBComboBox::SetItems(const QStringList& items) {
    clear();
    addItems(items);
    // Clearing and filling the list change the current item on their own; loading brings back the
    // one that matches the field.
    Load();
}

void TDBComboBox::Load() {
    const QString text = TextOf(services_, Field(), false);
    if (isEditable()) {
        // Setting the index puts the item's text into the editor, so the field's text must follow
        // it: a field holding "paris" selects the item "Paris" but still reads "paris".
        setCurrentIndex(findText(text, Qt::MatchFixedString));
        setEditText(text);
    } else {
        // With no matching item the index is -1 and the box shows blank.
        setCurrentIndex(findText(text, Qt::MatchFixedString));
    }
    accepted_ = currentText();
}

void TDBComboBox::Chosen(int index) {
    if (index < 0 || !BeginChange()) return;
    // Set again because BeginChange() may have loaded the field's old value over the choice.
    setCurrentIndex(index);
    if (isEditable()) setEditText(itemText(index));
    StoreNow();
}

void TDBComboBox::Typed(const QString& text) {
    QString refusal;
    if (!FieldCanHold(Field(), text, &refusal)) {
        setEditText(accepted_);
        services_.Messages().ShowError(refusal);
        return;
    }
    if (!BeginChange()) return;
    // Puts the typed text back when starting the edit has reloaded the field.
    if (currentText() != text) setEditText(text);
    accepted_ = text;
    link_.Modified();
}

// Serves both ways in: the text typed in the editor and the item just chosen.
void TDBComboBox::Store() { SetFieldText(*Field(), currentText()); }

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    StoreOnExit();
}

// ---------------------------------------------------------------------------
// TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(TUiServices& services, QWidget* parent) : TDBControl(services, parent) {
    setLayout(new QVBoxLayout);
    connect(&group_, &QButtonGroup::idClicked, this, [this](int index) { Clicked(index); });
}

void TDBRadioGroup::SetItems(const QStringList& items, const QStringList& values) {
    // buttons() returns a list of its own, so buttons can be taken out and deleted while it is
    // walked.
    for (QAbstractButton* button : group_.buttons()) {
        group_.removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        layout()->addWidget(button);
        // The button's id is its place in the list, which is also the index of its value in
        // values_.
        group_.addButton(button, i);
    }
    values_ = values.isEmpty() ? items : values;
    Load();
}

int TDBRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TDBRadioGroup::Load() {
    // The comparison is exact, including case, and the first of equal values wins. Without a field
    // the index is -1, which no button has.
    const int index = Field() ? static_cast<int>(values_.indexOf(TextOf(services_, Field(), false))) : -1;
    if (QAbstractButton* button = group_.button(index)) {
        button->setChecked(true);
        return;
    }
    // No value matches: no button is checked.
    group_.setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
    // for this loop.
    for (QAbstractButton* button : group_.buttons()) button->setChecked(false);
    group_.setExclusive(true);
}

void TDBRadioGroup::Clicked(int index) {
    if (!BeginChange()) return;
    // Checked again, since BeginChange() may have loaded the field and moved the mark.
    if (QAbstractButton* button = group_.button(index)) button->setChecked(true);
    StoreNow();
}

void TDBRadioGroup::Store() {
    const int index = group_.checkedId();
    // An item without a value of its own, such as the third item when only two values were given,
    // stores an empty text.
    SetFieldText(*Field(), index >= 0 && index < values_.size() ? values_[index] : QString());
}

// ---------------------------------------------------------------------------
// TDBImage

QImage PictureFromBlob(const QByteArray& bytes) {
    QImage image;
    if (bytes.isEmpty() || image.loadFromData(bytes)) return image;
    // Pictures stored with a header of their own: look for an image's signature.
    static const QByteArray signatures[] = {QByteArray("\x89PNG", 4), QByteArray("\xFF\xD8\xFF", 3),
                                            QByteArray("GIF8"), QByteArray("BM")};
    // Offset 0 has been tried above, so the search starts at 1. A signature counts only if an
    // image really loads from there, so a chance match inside the header is passed over.
    for (qsizetype offset = 1; offset <= 64 && offset < bytes.size(); ++offset)
        for (const QByteArray& signature : signatures)
            if (bytes.mid(offset, signature.size()) == signature && image.loadFromData(bytes.mid(offset)))
                return image;
    return {};
}

TDBImage::TDBImage(TUiServices& services, QWidget* parent) : TDBControl(services, parent) {
    setAlignment(Qt::AlignCenter);
}

void TDBImage::Load() {
    QByteArray bytes;
    if (const db::TField* field = Field())
        ReportDataErrors(services_, [&] {
            // When reading fails the error is reported, bytes stays empty and the label is cleared
            // below.
            const rtl::VariantBytes data = field->AsBytes();
            bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        });
    const QImage image = PictureFromBlob(bytes);
    if (image.isNull())
        clear();
    else
        setPixmap(QPixmap::fromImage(image));
}

void TDBImage::SetPicture(const QByteArray& bytes) {
    if (!BeginChange()) return;
    // Store() takes no argument, so the new bytes wait here while StoreNow() has the link call it,
    // and are released afterwards.
    pending_ = bytes;
    StoreNow();
    pending_.clear();
    // Shows what the field holds now, whether or not the store succeeded.
    Load();
}

void TDBImage::Store() {
    Field()->SetAsBytes(rtl::VariantBytes(pending_.begin(), pending_.end()));
}

// Asks what is displayed, so a field whose bytes give no readable image counts as having no
// picture.
bool TDBImage::HasPicture() const { return !pixmap().isNull(); }

// ---------------------------------------------------------------------------
// TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(TUiServices& services, QWidget* parent)
    : TDBControl(services, parent), list_(std::make_unique<TDataSetModel>(services)) {
    setEditable(false);
    setModel(list_.get());
    setModelColumn(0);
    // Connected after setModel(), so the combo handles the reset itself first and ShowKey() then
    // sets the row.
    connect(list_.get(), &QAbstractItemModel::modelReset, this, [this] { ShowKey(); });
    connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

// The list leaves its source while the combo is still whole, as a model reset raised by this would
// call ShowKey().
TDBLookupComboBox::~TDBLookupComboBox() { list_->SetDataSource(nullptr); }

void TDBLookupComboBox::SetListSource(db::TDataSource* source) {
    list_->SetDataSource(source);
    ShowKey();
}

void TDBLookupComboBox::SetKeyField(std::string name) {
    keyField_ = std::move(name);
    UpdateColumns();
}

void TDBLookupComboBox::SetListField(std::string name) {
    listField_ = std::move(name);
    UpdateColumns();
}

void TDBLookupComboBox::UpdateColumns() {
    // Column 0 is the text shown and column 1 the key ShowKey() searches. With no key field the
    // list field serves as both.
    list_->SetColumns({{listField_}, {keyField_.empty() ? listField_ : keyField_}});
    ShowKey();
}

void TDBLookupComboBox::Load() {
    // An unbound combo has no field to read, so it keeps the key chosen last.
    if (!DataField().empty()) keyText_ = TextOf(services_, Field(), true);
    ShowKey();
}

void TDBLookupComboBox::ShowKey() {
    int shown = -1;
    // Takes the first row with the key. An empty key skips the search and leaves no row selected.
    for (int r = 0; !keyText_.isEmpty() && r < list_->rowCount() && shown < 0; ++r)
        if (list_->data(list_->index(r, 1)).toString() == keyText_) shown = r;
    setCurrentIndex(shown);
}

void TDBLookupComboBox::Chosen(int index) {
    if (index < 0) return;
    const bool bound = !DataField().empty();
    // This comes before the key is read, because a reload here would set keyText_ to the field's
    // old key.
    if (bound && !BeginChange()) return;
    // The list moves to the first record that has the chosen key.
    db::TDataSet* ds = list_->DataSet();
    if (!ds || !list_->MoveToRow(index)) {
        ShowKey();
        return;
    }
    const bool found = ReportDataErrors(services_, [&] {
        db::TField& key = ds->FieldByName(keyField_.empty() ? listField_ : keyField_);
        // The key is read while the dataset stands on the chosen row, before Locate() moves it.
        // The value is kept for Store() and the display text for ShowKey().
        keyValue_ = key.AsVariant();
        keyText_ = FieldText(key, true);
        ds->Locate(key.FieldName(), keyValue_, 0);
    });
    // Stored only when the key was read without a data error and there is a field to take it.
    if (found && bound) StoreNow();
    ShowKey();
}

void TDBLookupComboBox::Store() { Field()->SetAsVariant(keyValue_); }

} // namespace ui
