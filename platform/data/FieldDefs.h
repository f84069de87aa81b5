// Field and index definitions with their lists. Names are found without
// regard to case. A list belongs to a dataset (or to none): Update asks the
// dataset to fill it when it is not up to date, and a change made from
// outside tells the dataset (DefChanged).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FieldType.h"

namespace db {

using rtl::TFieldType;
// The field type ordinals belong to the framework's vocabulary.
using rtl::ftUnknown;
using rtl::ftString;
using rtl::ftSmallint;
using rtl::ftInteger;
using rtl::ftWord;
using rtl::ftBoolean;
using rtl::ftFloat;
using rtl::ftCurrency;
using rtl::ftBCD;
using rtl::ftDate;
using rtl::ftTime;
using rtl::ftDateTime;
using rtl::ftBytes;
using rtl::ftVarBytes;
using rtl::ftAutoInc;
using rtl::ftBlob;
using rtl::ftMemo;
using rtl::ftGraphic;
using rtl::ftFmtMemo;
using rtl::ftParadoxOle;
using rtl::ftDBaseOle;
using rtl::ftTypedBinary;
using rtl::ftCursor;
using rtl::ftFixedChar;
using rtl::ftWideString;
using rtl::ftLargeint;
using rtl::ftADT;
using rtl::ftArray;
using rtl::ftReference;
using rtl::ftDataSet;
using rtl::ftOraBlob;
using rtl::ftOraClob;
using rtl::ftVariant;
using rtl::ftInterface;
using rtl::ftIDispatch;
using rtl::ftGuid;
using rtl::ftTimeStamp;
using rtl::ftFMTBcd;

class TDataSet;
class TComponent;
class TField;

// Field attribute bits.
inline constexpr std::uint32_t faHiddenCol = 0x01;
inline constexpr std::uint32_t faReadonly = 0x02;
inline constexpr std::uint32_t faRequired = 0x04;
inline constexpr std::uint32_t faFixed = 0x20;

// Index option bits.
using TIndexOptions = std::uint32_t;
inline constexpr TIndexOptions ixPrimary = 0x01;
inline constexpr TIndexOptions ixUnique = 0x02;
inline constexpr TIndexOptions ixDescending = 0x04;
inline constexpr TIndexOptions ixCaseInsensitive = 0x08;
inline constexpr TIndexOptions ixExpression = 0x10;

// A list of definitions of one kind. The changes a dataset makes while it
// fills the list (Update) do not count as changes of the definitions.
template <typename Def>
class TDefList {
public:
    explicit TDefList(TDataSet* dataSet) : dataSet_(dataSet) {}
    TDefList(const TDefList&) = delete;
    TDefList& operator=(const TDefList&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    int Count() const { return static_cast<int>(items_.size()); }
    Def& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    Def& operator[](int index) const { return Items(index); }

    // Position of the definition of that name (without regard to case), or -1.
    int IndexOf(std::string_view name) const;
    Def* Find(std::string_view name) const {
        const int i = IndexOf(name);
        return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
    }
    void Clear() {
        items_.clear();
        Changed();
    }
    void Delete(int index) {
        items_.erase(items_.begin() + index);
        Changed();
    }

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }

protected:
    // The definition of that name; EDatabaseError with `message` naming it.
    Def& FindOrRaiseWith(std::string_view name, const char* message) const;
    // When not up to date, the dataset fills the list through `fill`.
    void UpdateWith(void (TDataSet::*fill)());
    Def& Append(std::unique_ptr<Def> def) {
        items_.push_back(std::move(def));
        Changed();
        return *items_.back();
    }
    void Changed();
    // While set, changes are the dataset's own.
    int internalUpdate_ = 0;

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<Def>> items_;
    bool updated_ = false;
};

class TFieldDef {
public:
    std::string Name;
    TFieldType DataType = ftUnknown;
    std::int32_t Size = 0;
    bool Required = false;
    std::int32_t Precision = 0;
    std::uint32_t Attributes = 0;
    // 1-based position in its list, given when it is added.
    std::int32_t FieldNo = 0;

    // A field of this definition's class, name, size and Required flag,
    // owned by `owner` and attached to `dataSet`; nullptr when the framework
    // has no field class for the type.
    TField* CreateField(TComponent* owner, TDataSet* dataSet) const;
};

class TFieldDefs : public TDefList<TFieldDef> {
public:
    using TDefList::TDefList;
    TFieldDef& Add(std::string_view name, TFieldType dataType, std::int32_t size = 0, bool required = false);
    // The definition of that name; EDatabaseError "Field '%s' not found".
    TFieldDef& FindOrRaise(std::string_view name) const;
    // When not up to date, the dataset fills the list (InitFieldDefs).
    void Update();
    void Assign(const TFieldDefs& source);
};

class TIndexDef {
public:
    std::string Name;
    std::string Fields;         // ';'-separated
    std::string DescFields;     // the columns sorted descending
    std::string CaseInsFields;  // the columns compared without case
    TIndexOptions Options = 0;
};

class TIndexDefs : public TDefList<TIndexDef> {
public:
    using TDefList::TDefList;
    TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options = 0);
    // The definition of that name; EDatabaseError "Index '%s' not found".
    TIndexDef& FindOrRaise(std::string_view name) const;
    // When not up to date, the dataset fills the list (UpdateIndexDefs).
    void Update();
    void Assign(const TIndexDefs& source);

    // The first ascending, non-expression index (case-insensitive when asked)
    // whose fields are exactly `fields`, else the first whose fields begin
    // with them; nullptr when none. Field names compare without case and
    // without the blanks around them.
    TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive = false);
    // The same, raising EDatabaseError "No index for fields '%s'" when none.
    TIndexDef& FindIndexForFields(std::string_view fields);
};

} // namespace db
