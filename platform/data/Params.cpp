#include "Params.h"

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "DBValues.h"
#include "Fields.h"

namespace db {

namespace {

TFieldType TypeOfValue(const rtl::Variant& v) {
    switch (v.VarType()) {
    case rtl::varSmallint:
    case rtl::varShortInt:
    case rtl::varByte: return ftSmallint;
    case rtl::varWord: return ftWord;
    case rtl::varInteger: return ftInteger;
    case rtl::varLongWord:
    case rtl::varInt64: return ftLargeint;
    case rtl::varSingle:
    case rtl::varDouble: return ftFloat;
    case rtl::varCurrency: return ftCurrency;
    case rtl::varDate: return ftDateTime;
    case rtl::varBoolean: return ftBoolean;
    case rtl::varString: return ftString;
    case rtl::varOleStr: return ftWideString;
    default: return v.VarType() == (rtl::varArray | rtl::varByte) ? ftBlob : ftUnknown;
    }
}

bool NameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || u >= 0x80;
}

} // namespace

void TParam::SetValue(const rtl::Variant& value) {
    value_ = value;
    if (DataType == ftUnknown) DataType = TypeOfValue(value);
    Bound = true;
}

void TParam::Set(TFieldType type, const rtl::Variant& value) {
    DataType = type;
    value_ = value;
    Bound = true;
}

void TParam::Clear() {
    value_ = rtl::Variant::Null();
    Bound = false;
}

std::string TParam::AsString() const { return VarToStr(value_); }
std::u16string TParam::AsWideString() const { return IsNull() ? std::u16string() : VarToWideStr(value_); }
std::int32_t TParam::AsInteger() const {
    const std::int64_t v = AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(v);
}
std::int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : VarToInt64(value_); }
double TParam::AsFloat() const { return IsNull() ? 0 : VarToDouble(value_); }
std::int64_t TParam::AsCurrency() const { return IsNull() ? 0 : VarToCurrency(value_); }
bool TParam::AsBoolean() const { return !IsNull() && VarToBoolean(value_); }
double TParam::AsDateTime() const { return IsNull() ? 0 : VarToDateTime(value_); }
rtl::VariantBytes TParam::AsBlob() const { return IsNull() ? rtl::VariantBytes() : VarToBytes(value_); }

void TParam::Assign(const TParam& source) {
    if (&source == this) return;
    Name = source.Name;
    DataType = source.DataType;
    ParamType = source.ParamType;
    value_ = source.value_;
    Bound = source.Bound;
}

void TParam::AssignField(const TField& field) { AssignFieldValue(field, field.AsVariant()); }

void TParam::AssignFieldValue(const TField& field, const rtl::Variant& value) {
    DataType = field.DataType();
    value_ = value;
    Bound = true;
}

TParam& TParams::CreateParam(TFieldType dataType, std::string_view name, TParamType paramType) {
    items_.push_back(std::make_unique<TParam>(name, dataType, paramType));
    return *items_.back();
}

TParam* TParams::FindParam(std::string_view name) const {
    for (const auto& p : items_)
        if (SameText(p->Name, name)) return p.get();
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
    TParam* p = FindParam(name);
    if (!p) DatabaseErrorFmt(SParamNotFound, {name});
    return *p;
}

void TParams::Assign(const TParams& source) {
    if (&source == this) return;
    Clear();
    for (const auto& p : source.items_) CreateParam(ftUnknown, "", TParamType::ptUnknown).Assign(*p);
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& s : source.items_)
        if (TParam* p = FindParam(s->Name)) {
            p->DataType = s->DataType;
            p->SetValue(s->Value());
            p->Bound = s->Bound;
        }
}

bool TParams::IsEqual(const TParams& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam& a = Items(i);
        const TParam& b = other.Items(i);
        if (!SameText(a.Name, b.Name) || a.DataType != b.DataType || a.ParamType != b.ParamType ||
            a.Value().VarType() != b.Value().VarType() || a.Value().Value() != b.Value().Value())
            return false;
    }
    return true;
}

std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        // Quoted text and comments are copied as they stand.
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t close = sql.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? n : close + 1;
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t eol = sql.find('\n', i);
            const std::size_t end = eol == std::string_view::npos ? n : eol;
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t close = sql.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? n : close + 2;
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == ':') {
            if (i + 1 < n && sql[i + 1] == ':') {
                // "::" and any run of colons stay as written.
                std::size_t end = i;
                while (end < n && sql[end] == ':') ++end;
                out.append(sql.substr(i, end - i));
                i = end;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n && NameChar(sql[end])) ++end;
            if (end > i + 1) {
                const std::string_view name = sql.substr(i + 1, end - i - 1);
                if (doCreate && !FindParam(name)) CreateParam(ftUnknown, name, TParamType::ptInput);
                out += '?';
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace db
