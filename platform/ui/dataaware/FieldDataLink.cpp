/*
 * Carries text between a dataset field and a control, using UTF-16 directly for wide string fields
 * and the code page for the rest. TFieldDataLink looks its field up by name again when the
 * dataset's active state or layout changes, and Reset then drops the modified mark and calls
 * OnDataChange. In the other direction UpdateData calls OnUpdateData only when the link is marked
 * modified and has a field.
 */
#include "FieldDataLink.h"

#include "MessageService.h"
#include "UiServices.h"
#include "UiText.h"

namespace ui {

namespace {

bool IsWide(const db::TField& field) { return field.DataType() == db::ftWideString; }

std::u16string Utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

} // namespace

QString FieldText(const db::TField& field, bool displayText) {
    // Wide text skips the code page unless a text handler works in narrow text.
    if (IsWide(field) && !field.OnGetText) {
        const std::u16string text = field.AsWideString();
        return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    }
    return ToQString(displayText ? field.DisplayText() : field.Text());
}

void SetFieldText(db::TField& field, const QString& text) {
    if (IsWide(field) && !field.OnSetText) {
        // Text of nothing but spaces clears the field instead of being stored.
        if (text.trimmed().isEmpty())
            field.Clear();
        else
            field.SetAsWideString(Utf16(text));
        return;
    }
    field.SetText(ToAnsiOrRaise(text));
}

bool FieldCanHold(const db::TField* field, const QString& text, QString* message) {
    // A null field falls through to the code page test, like a narrow one.
    if (field && IsWide(*field) && !field->OnSetText) return true;
    return ToAnsi(text, message).has_value();
}

bool ReportDataErrors(TUiServices& services, const std::function<void()>& action) {
    try {
        action();
        // Only rtl::Exception is turned into a message and false; other exceptions pass on to the
        // caller.
        return true;
    } catch (const rtl::Exception& e) {
        services.Messages().ShowError(ToQString(e.Message));
        return false;
    }
}

// ---------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(std::string name) {
    fieldName_ = std::move(name);
    BindField();
    Reset();
}

void TFieldDataLink::BindField() {
    // Dropped first, so a closed dataset, an empty name or a failed lookup leaves no pointer to
    // the earlier field.
    field_ = nullptr;
    if (Active() && !fieldName_.empty()) field_ = &DataSet()->FieldByName(fieldName_);
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

bool TFieldDataLink::BeginChange() {
    if (!CanModify()) return false;
    return Edit();
}

void TFieldDataLink::Reset() {
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
    BindField();
    Reset();
    if (OnStateChange) OnStateChange();
}

void TFieldDataLink::LayoutChanged() {
    BindField();
    Reset();
}

void TFieldDataLink::EditingChanged() {
    if (OnStateChange) OnStateChange();
}

void TFieldDataLink::RecordChanged(db::TField* field) {
    // A null field stands for no particular one and always resets; a change to another field keeps
    // the modified mark.
    if (field && field != field_) return;
    Reset();
}

void TFieldDataLink::UpdateData() {
    if (!modified_ || !field_) return;
    if (OnUpdateData) OnUpdateData();
    // Cleared after the handler, so if it throws, the change still counts as unsaved.
    modified_ = false;
}

void TFieldDataLink::FocusControl(db::TField* field) {
    if (field && field == field_ && OnFocusControl) OnFocusControl();
}

} // namespace ui
