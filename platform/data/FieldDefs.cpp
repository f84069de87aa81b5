#include "FieldDefs.h"

#include <memory>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "DataSet.h"
#include "Fields.h"

namespace db {

template <typename Def>
int TDefList<Def>::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

template <typename Def>
void TDefList<Def>::Changed() {
    if (internalUpdate_ == 0 && dataSet_) dataSet_->DefChanged(this);
}

template <typename Def>
Def& TDefList<Def>::FindOrRaiseWith(std::string_view name, const char* message) const {
    Def* def = Find(name);
    if (!def) DatabaseErrorFmt(message, {name}, dataSet_);
    return *def;
}

template <typename Def>
void TDefList<Def>::UpdateWith(void (TDataSet::*fill)()) {
    if (updated_ || !dataSet_) return;
    // The changes made while the dataset fills the list are its own.
    ++internalUpdate_;
    try {
        (dataSet_->*fill)();
    } catch (...) {
        --internalUpdate_;
        throw;
    }
    --internalUpdate_;
    updated_ = true;
}

template class TDefList<TFieldDef>;
template class TDefList<TIndexDef>;

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet) const {
    TField* field = CreateFieldOfType(DataType, owner, Size);
    if (!field) return nullptr;
    try {
        field->SetFieldName(Name);
        field->Required = Required;
        field->ReadOnly = (Attributes & faReadonly) != 0;
        field->SetDataSet(dataSet);
    } catch (...) {
        delete field;
        throw;
    }
    return field;
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType dataType, std::int32_t size, bool required) {
    auto def = std::make_unique<TFieldDef>();
    def->Name = std::string(name);
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    if (required) def->Attributes |= faRequired;
    def->FieldNo = Count() + 1;
    return Append(std::move(def));
}

TFieldDef& TFieldDefs::FindOrRaise(std::string_view name) const { return FindOrRaiseWith(name, SFieldNotFound); }

void TFieldDefs::Update() { UpdateWith(&TDataSet::InitFieldDefs); }

void TFieldDefs::Assign(const TFieldDefs& source) {
    if (&source == this) return;
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        const TFieldDef& s = source[i];
        TFieldDef& d = Add(s.Name, s.DataType, s.Size, s.Required);
        d.Precision = s.Precision;
        d.Attributes = s.Attributes;
    }
}

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
    auto def = std::make_unique<TIndexDef>();
    def->Name = std::string(name);
    def->Fields = std::string(fields);
    def->Options = options;
    return Append(std::move(def));
}

TIndexDef& TIndexDefs::FindOrRaise(std::string_view name) const { return FindOrRaiseWith(name, SIndexNotFound); }

void TIndexDefs::Update() { UpdateWith(&TDataSet::UpdateIndexDefs); }

void TIndexDefs::Assign(const TIndexDefs& source) {
    if (&source == this) return;
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        const TIndexDef& s = source[i];
        TIndexDef& d = Add(s.Name, s.Fields, s.Options);
        d.DescFields = s.DescFields;
        d.CaseInsFields = s.CaseInsFields;
    }
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
    Update();
    const std::vector<std::string> wanted = SplitFieldNames(fields);
    if (wanted.empty()) return nullptr;
    auto usable = [&](const TIndexDef& def) {
        return (def.Options & (ixDescending | ixExpression)) == 0 &&
               (!caseInsensitive || (def.Options & ixCaseInsensitive) != 0);
    };
    auto startsWith = [&](const TIndexDef& def, bool exact) {
        const std::vector<std::string> have = SplitFieldNames(def.Fields);
        if (have.size() < wanted.size() || (exact && have.size() != wanted.size())) return false;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (!SameText(have[i], wanted[i])) return false;
        return true;
    };
    for (bool exact : {true, false})
        for (int i = 0; i < Count(); ++i)
            if (usable(Items(i)) && startsWith(Items(i), exact)) return &Items(i);
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
    TIndexDef* def = GetIndexForFields(fields, false);
    if (!def) DatabaseErrorFmt(SNoIndexForFields, {fields}, DataSet());
    return *def;
}

} // namespace db
