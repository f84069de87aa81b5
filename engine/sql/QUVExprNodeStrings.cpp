// String nodes: concatenation and the string functions. ANSI text (CHAR,
// VARCHAR, MEMO) and wide text (WIDECHAR, WIDESTRING, WIDEMEMO) are each
// worked on in their own form; any other value is taken as its text.
#include <algorithm>
#include <limits>
#include <string>

#include "CaseMapping.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"

namespace {

// Makes the value text: a WIDEMEMO becomes a WIDESTRING, every other
// non-text value a STRING. A Null value only takes the type.
void MakeText(TQUVVariant& value) {
    if (value.IsString()) return;
    const QUVBaseDataType type = value.DataType() == bdtWideMemo ? bdtWideString : bdtString;
    if (value.IsNull())
        value.SetDataType(type);
    else
        value.ConvertTo(type);
}

// Blanks and control characters: everything up to the blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsBlank(char16_t c) { return c <= 32; }

template <typename Text>
Text Trimmed(const Text& text, bool leading, bool trailing) {
    std::size_t first = 0, last = text.size();
    if (leading)
        while (first < last && IsBlank(text[first])) ++first;
    if (trailing)
        while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// count characters from the 1-based start; a start below 1 counts from 1.
template <typename Text>
Text Part(const Text& text, std::int64_t start, std::int64_t count) {
    start = std::max<std::int64_t>(start, 1);
    if (count <= 0 || start > static_cast<std::int64_t>(text.size())) return Text();
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::int32_t CharacterCount(const TQUVVariant& text) {
    return static_cast<std::int32_t>(text.IsWideString() ? text.GetAsWideString().size() : text.GetAsString().size());
}

bool IsTextFunctionOfColumn(std::uint8_t code) { return code == QUVOpUpper || code == QUVOpLower; }

} // namespace

TQUVExprNodeStringFunction::TQUVExprNodeStringFunction(std::uint8_t operatorCode,
                                                       std::vector<TQUVExprNodePtr> operands)
    : TQUVExprNode(operatorCode, std::move(operands)) {}

TQUVVariant& TQUVExprNodeStringFunction::GetValue() {
    switch (OperatorCode) {
    case QUVOpConcat:
        // A Null text takes the next operand's value; a Null operand adds nothing.
        Result.Assign(Child(0).GetValue(), true);
        MakeText(Result);
        for (std::int32_t i = 1; i < ChildCount(); ++i) Result.Add(Child(i).GetValue());
        break;
    case QUVOpUpper:
    case QUVOpLower:
    case QUVOpTrim:
    case QUVOpLTrim:
    case QUVOpRTrim: {
        Result.Assign(Child(0).GetValue(), true);
        MakeText(Result);
        if (Result.IsNull()) break;
        const bool upper = OperatorCode == QUVOpUpper, lower = OperatorCode == QUVOpLower;
        const bool leading = OperatorCode == QUVOpTrim || OperatorCode == QUVOpLTrim;
        const bool trailing = OperatorCode == QUVOpTrim || OperatorCode == QUVOpRTrim;
        if (Result.IsWideString()) {
            const std::u16string text = Result.GetAsWideString();
            Result.SetAsWideString(upper   ? UpperCaseWideText(text)
                                   : lower ? LowerCaseWideText(text)
                                           : Trimmed(text, leading, trailing));
        } else {
            const std::string text = Result.GetAsString();
            Result.SetAsString(upper   ? rtl::AnsiUpperCase(text)
                               : lower ? rtl::AnsiLowerCase(text)
                                       : Trimmed(text, leading, trailing));
        }
        break;
    }
    case QUVOpLength: {
        TQUVVariant text;
        text.Assign(Child(0).GetValue(), true);
        MakeText(text);
        Result.Clear(bdtInteger);
        Result.SetAsInteger(text.IsNull() ? 0 : CharacterCount(text));
        break;
    }
    case QUVOpPos: {
        TQUVVariant wanted, searched;
        wanted.Assign(Child(0).GetValue(), true);
        searched.Assign(Child(1).GetValue(), true);
        MakeText(wanted);
        MakeText(searched);
        std::size_t found = std::string::npos;
        if (!wanted.IsNull() && !searched.IsNull()) {
            if (wanted.IsWideString() || searched.IsWideString())
                found = searched.GetAsWideString().find(wanted.GetAsWideString());
            else
                found = searched.GetAsString().find(wanted.GetAsString());
        }
        Result.Clear(bdtInteger);
        Result.SetAsInteger(found == std::string::npos ? 0 : static_cast<std::int32_t>(found) + 1);
        break;
    }
    case QUVOpSubstring: {
        Result.Assign(Child(0).GetValue(), true);
        MakeText(Result);
        const TQUVVariant& start = Child(1).GetValue();
        const std::int64_t from = start.IsNull() ? 0 : start.GetAsInteger();
        bool nullBound = start.IsNull();
        std::int64_t count = Result.IsNull() ? 0 : CharacterCount(Result);
        if (ChildCount() > 2) {
            const TQUVVariant& length = Child(2).GetValue();
            nullBound = nullBound || length.IsNull();
            if (!length.IsNull()) count = length.GetAsInteger();
        }
        // A Null start or count gives Null text.
        if (nullBound) Result.SetNull();
        if (Result.IsNull()) break;
        if (Result.IsWideString())
            Result.SetAsWideString(Part(Result.GetAsWideString(), from, count));
        else
            Result.SetAsString(Part(Result.GetAsString(), from, count));
        break;
    }
    default: QUVRaiseSQLError(QUVErrStringUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}

QUVAdvancedDataType TQUVExprNodeStringFunction::GetDataType() {
    switch (OperatorCode) {
    case QUVOpConcat: return TQUVExprNode::GetDataType();
    case QUVOpLength:
    case QUVOpPos: return adtInteger;
    default: break;
    }
    const QUVAdvancedDataType type = Child(0).GetDataType();
    if (type == adtMemo || type == adtFormattedMemo) return adtString;
    if (type == adtWideMemo) return adtWideString;
    return type;
}

std::int32_t TQUVExprNodeStringFunction::GetDataSize() {
    switch (OperatorCode) {
    case QUVOpConcat: {
        const QUVAdvancedDataType type = GetDataType();
        for (TQUVExprNodePtr& child : Children)
            if (child->GetDataType() != type && !dynamic_cast<TQUVExprNodeCast*>(child.get()))
                child = std::make_unique<TQUVExprNodeCast>(std::move(child), type);
        return TQUVExprNode::GetDataSize();
    }
    case QUVOpUpper:
    case QUVOpLower:
    case QUVOpTrim:
    case QUVOpLTrim:
    case QUVOpRTrim: return Child(0).GetDataSize();
    case QUVOpSubstring: {
        const std::int32_t size = Child(0).GetDataSize();
        if (size != 0 || !QUVIsStringType(QUVAdvancedToBaseType(GetDataType()))) return size;
        if (ChildCount() < 3) return 4096;
        const TQUVVariant& count = Child(2).GetValue();
        return count.IsNull() ? 4096 : std::max(0, count.GetAsInteger());
    }
    default: return 0;
    }
}

TQUVExprNodeField* QUVFieldOfOperand(TQUVExprNode& operand) {
    if (auto* field = dynamic_cast<TQUVExprNodeField*>(&operand)) return field;
    auto* function = dynamic_cast<TQUVExprNodeStringFunction*>(&operand);
    if (!function || !IsTextFunctionOfColumn(function->OperatorCode) || function->ChildCount() == 0) return nullptr;
    return dynamic_cast<TQUVExprNodeField*>(&function->Child(0));
}
