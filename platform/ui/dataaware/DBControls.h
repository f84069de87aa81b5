// Widgets bound to one field of a data source's current record. Each shows
// the field's value and follows the record; the user's first change puts
// the dataset into edit (when the data source's AutoEdit allows, else the
// change is undone), and the value goes into the field: at once for the
// choosing controls (check box, combo choice, radio group, picture, lookup),
// and for typed text when the control loses the focus or the dataset posts.
// Text meets the field through the Windows-1252 codec: a typed character
// the field cannot hold is refused as it is typed, with a note beside the
// box that takes no keys, so what is typed after it goes in; pasted text
// holding one is refused with a message naming it. Errors of the data layer (a refused value, a failed
// edit) are shown through the services' message dialog.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "DataSource.h"
#include "EditMask.h"
#include "FieldDataLink.h"
#include "Variant.h"

namespace ui {

class TUiServices;
class TDataSetModel;

// Watches the keys and input method text going to a box: a character the
// field cannot hold is left out, with a note beside the box, and the rest
// goes in. Text pasted into a plain box is the caller's to check.
class TStorableTyping final : public QObject {
public:
    TStorableTyping(QWidget* box, std::function<const db::TField*()> field);
    // For a plain box whose text is stored as Windows-1252 text.
    explicit TStorableTyping(QWidget* box);
    // Also watches the keys going to a part of the box (a combo's editor).
    void Watch(QWidget* receiver);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // The text without the characters the field cannot hold; notes the first.
    QString Storable(const QString& text);
    void Refuse();

    QWidget* box_;
    std::function<const db::TField*()> field_;
    QString refused_;
    bool resending_ = false;
};

// What every field-bound widget has: its data source and field, and the
// link that keeps it in step with the record.
template <class TWidget>
class TDBControl : public TWidget {
public:
    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource* source) {
        link_.SetDataSource(source);
        StateChanged();
    }
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(std::string name) {
        link_.SetFieldName(std::move(name));
        StateChanged();
    }
    db::TField* Field() const { return link_.Field(); }
    TFieldDataLink& DataLink() { return link_; }

protected:
    explicit TDBControl(TUiServices& services, QWidget* parent) : TWidget(parent), services_(services) {
        link_.OnDataChange = [this] { Load(); };
        link_.OnUpdateData = [this] { Store(); };
        link_.OnStateChange = [this] { StateChanged(); };
        link_.OnFocusControl = [this] { this->setFocus(); };
    }
    ~TDBControl() override {
        // The widget is gone: the link tells nobody on leaving its source.
        link_.OnDataChange = link_.OnUpdateData = link_.OnStateChange = link_.OnFocusControl = nullptr;
        link_.SetDataSource(nullptr);
    }

    // Shows the field's value (nothing without a field).
    virtual void Load() = 0;
    // Writes the control's pending value into the field.
    virtual void Store() {}
    // The link became active or inactive, or editing started or ended.
    virtual void StateChanged() {}

    // For a change the user made: the dataset goes into edit. When it
    // cannot, the control shows the field again and false is returned.
    bool BeginChange() {
        bool editing = false;
        ReportDataErrors(services_, [&] { editing = link_.BeginChange(); });
        if (!editing) Load();
        return editing;
    }
    // Writes a chosen value at once; on an error the field is shown again.
    void StoreNow() {
        link_.Modified();
        if (!ReportDataErrors(services_, [&] { link_.UpdateRecord(); })) link_.Reset();
    }
    // Writes typed text when the control is left.
    void StoreOnExit() {
        if (link_.IsModified() && ReportDataErrors(services_, [&] { link_.UpdateRecord(); })) Load();
    }

    TUiServices& services_;
    TFieldDataLink link_;
};

// A line edit: at most the field's Size characters for text fields, an
// optional edit mask (see EditMask.h). It shows the display text, and the
// edit text while it has the focus.
class TDBEdit : public TDBControl<TMaskEdit> {
public:
    explicit TDBEdit(TUiServices& services, QWidget* parent = nullptr);
    // The mask in the forms' notation ("!99/99/0000;1; "); empty for none.
    void SetEditMask(const QString& mask);

protected:
    void Load() override;
    void Store() override;
    void StateChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Edited(const QString& text);
    void ShowText(const QString& text);

    QString accepted_;
};

// A line edit for a date field under a date mask ("!99/99/0000;1; " unless
// another is set); a mask left blank clears the field.
class TDBDateEdit : public TDBEdit {
public:
    explicit TDBDateEdit(TUiServices& services, QWidget* parent = nullptr);
};

// A multi-line text edit on a memo or text field. Lines end in CR LF in the
// field and in a line feed in the editor.
class TDBMemo : public TDBControl<QPlainTextEdit> {
public:
    explicit TDBMemo(TUiServices& services, QWidget* parent = nullptr);

protected:
    void Load() override;
    void Store() override;
    void StateChanged() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Changed();

    bool loading_ = false;
    QString accepted_;
};

// A check box. A Boolean field takes true and false; any other field takes
// the first of ValueChecked or ValueUnchecked, and shows ticked when its text
// equals one of the ';'-separated ValueChecked texts (without regard to case).
class TDBCheckBox : public TDBControl<QCheckBox> {
public:
    explicit TDBCheckBox(TUiServices& services, QWidget* parent = nullptr);
    void SetValues(const QString& valueChecked, const QString& valueUnchecked);
    const QString& ValueChecked() const { return valueChecked_; }
    const QString& ValueUnchecked() const { return valueUnchecked_; }

protected:
    void Load() override;
    void Store() override;

private:
    void Clicked(bool checked);

    QString valueChecked_ = QStringLiteral("True");
    QString valueUnchecked_ = QStringLiteral("False");
};

// A combo box on a text field: editable (typed text goes into the field on
// leaving it, a chosen item at once), or a drop-down list, a pick list whose
// field takes only its items (an item is found without regard to case).
class TDBComboBox : public TDBControl<QComboBox> {
public:
    enum class TStyle { DropDown, DropDownList };
    explicit TDBComboBox(TUiServices& services, QWidget* parent = nullptr);
    void SetStyle(TStyle style);
    void SetItems(const QStringList& items);

protected:
    void Load() override;
    void Store() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Chosen(int index);
    void Typed(const QString& text);
    void ConnectEditor();

    TStorableTyping* storable_;
    QString accepted_;
};

// A group of radio buttons, one per item; the field takes the item's value
// (Values in the items' order, or the items themselves when Values is
// empty), and a field whose text is no value leaves every button clear.
class TDBRadioGroup : public TDBControl<QGroupBox> {
public:
    explicit TDBRadioGroup(TUiServices& services, QWidget* parent = nullptr);
    void SetItems(const QStringList& items, const QStringList& values = {});
    int ItemIndex() const;

protected:
    void Load() override;
    void Store() override;

private:
    void Clicked(int index);

    QButtonGroup group_;
    QStringList values_;
};

// A picture from a graphic BLOB field: an image in any format Qt reads
// (PNG, JPEG, BMP, GIF ...), also after a short header of up to 64 bytes
// before the image's own signature. SetPicture stores new picture bytes.
class TDBImage : public TDBControl<QLabel> {
public:
    explicit TDBImage(TUiServices& services, QWidget* parent = nullptr);
    void SetPicture(const QByteArray& bytes);
    bool HasPicture() const;

protected:
    void Load() override;
    void Store() override;

private:
    QByteArray pending_;
};

// The picture in a graphic BLOB's bytes; a null image when none is found.
QImage PictureFromBlob(const QByteArray& bytes);

// A drop-down list of the ListField texts of a second dataset (ListSource),
// each row standing for its KeyField value. Choosing a row moves the list's
// dataset to the first record with that key and, when the combo is bound
// to a field (DataSource, DataField), writes the key into it. Unbound, the
// combo shows nothing until a row is chosen.
class TDBLookupComboBox : public TDBControl<QComboBox> {
public:
    explicit TDBLookupComboBox(TUiServices& services, QWidget* parent = nullptr);
    ~TDBLookupComboBox() override;
    void SetListSource(db::TDataSource* source);
    void SetKeyField(std::string name);
    void SetListField(std::string name);
    // The key of the row shown, as text; empty when none is.
    const QString& KeyText() const { return keyText_; }
    // Rows shown when the list drops down.
    void SetDropDownCount(int rows) { setMaxVisibleItems(rows); }

protected:
    void Load() override;
    void Store() override;

private:
    void UpdateColumns();
    void ShowKey();
    void Chosen(int index);

    std::unique_ptr<TDataSetModel> list_;
    std::string keyField_;
    std::string listField_;
    QString keyText_;
    rtl::Variant keyValue_;
};

} // namespace ui
