// Where the widgets meet the dataset framework: a field's value as QString
// (through the Windows-1252 codec, or as UTF-16 for wide string fields), the
// data link of a control bound to one field, and the reporting of data
// errors to the user.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "DataSource.h"

namespace ui {

class TUiServices;

// The field's display text or edit text.
QString FieldText(const db::TField& field, bool displayText);
// Writes `text` through the field's text conversion (OnSetText when set).
// rtl::EConvertError names a character the field cannot hold.
void SetFieldText(db::TField& field, const QString& text);
// Whether the field can take `text`; `message` then says which character
// it cannot hold (wide string fields hold every character).
bool FieldCanHold(const db::TField* field, const QString& text, QString* message);

// Runs `action`; a data-layer error (any rtl::Exception: a refused value, a
// failed post, an engine error) is shown through the services' message
// dialog and false returned.
bool ReportDataErrors(TUiServices& services, const std::function<void()>& action);

// The link of a control that shows and edits one field of the current record.
class TFieldDataLink final : public db::TDataLink {
public:
    const std::string& FieldName() const { return fieldName_; }
    // Binds the field of that name; EDatabaseError "Field '%s' not found"
    // when the open dataset has none.
    void SetFieldName(std::string name);
    // The bound field while the link is active, else nullptr.
    db::TField* Field() const { return field_; }
    // The control may change the field now or after an edit starts.
    bool CanModify() const;
    // Puts the dataset into edit for a change the user makes (when the data
    // source's AutoEdit allows); true when the field may be written.
    bool BeginChange();
    // The control holds a value not yet written to the field.
    bool IsModified() const { return modified_; }
    void Modified() { modified_ = true; }
    // Drops the control's pending value; it shows the field again.
    void Reset();

    // The field's value (or the record) changed: the control shows it again.
    std::function<void()> OnDataChange;
    // The control writes its pending value into the field.
    std::function<void()> OnUpdateData;
    // The link became active or inactive, or its editing state changed.
    std::function<void()> OnStateChange;
    // The dataset asks the control of this field to take the focus.
    std::function<void()> OnFocusControl;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void RecordChanged(db::TField* field) override;
    void UpdateData() override;
    void FocusControl(db::TField* field) override;

private:
    void BindField();

    std::string fieldName_;
    db::TField* field_ = nullptr;
    bool modified_ = false;
};

} // namespace ui
