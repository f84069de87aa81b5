// Nodes of the special forms: CAST, CASE and COALESCE, MIMETOBIN, and the
// system values LASTAUTOINC and ROWNUM.
#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "QUVCursor.h"
#include "QUVDecUtil.h"
#include "QUVExcept.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"
#include "QUVSession.h"
#include "RtlExcept.h"

namespace {

// Converts in place; a Null value only takes the type.
void ConvertValue(TQUVVariant& value, QUVBaseDataType type) {
    if (value.IsNull())
        value.SetDataType(type);
    else
        value.ConvertTo(type);
}

// Wraps the child in a CAST to `type` unless it has that type or is a CAST.
void CastChild(TQUVExprNodePtr& child, QUVAdvancedDataType type) {
    if (child->GetDataType() != type && !dynamic_cast<TQUVExprNodeCast*>(child.get()))
        child = std::make_unique<TQUVExprNodeCast>(std::move(child), type);
}

} // namespace

// ---- TQUVExprNodeCast ---------------------------------------------------------------

TQUVExprNodeCast::TQUVExprNodeCast(TQUVExprNodePtr operand, QUVAdvancedDataType targetType,
                                   TQUVExprNodePtr sizeExpression)
    : TQUVExprNode(QUVOpCast), TargetType(targetType) {
    AddChild(std::move(operand));
    if (sizeExpression) {
        SizeExpression = sizeExpression.get();
        AddChild(std::move(sizeExpression));
    }
}

TQUVVariant& TQUVExprNodeCast::GetValue() {
    Result.Assign(Child(0).GetValue(), true);
    ConvertValue(Result, QUVAdvancedToBaseType(TargetType));
    if (!QUVIsStringAdvancedType(TargetType) || Result.IsNull()) return Result;
    std::size_t limit = 4096;
    if (SizeExpression) {
        const TQUVVariant& size = SizeExpression->GetValue();
        if (!size.IsNull()) limit = static_cast<std::size_t>(std::max(0, size.GetAsInteger()));
    }
    if (Result.IsWideString()) {
        const std::u16string text = Result.GetAsWideString();
        if (text.size() > limit) Result.SetAsWideString(text.substr(0, limit));
    } else {
        const std::string text = Result.GetAsString();
        if (text.size() > limit) Result.SetAsString(text.substr(0, limit));
    }
    return Result;
}

std::int32_t TQUVExprNodeCast::GetDataSize() {
    if (SizeExpression) return SizeExpression->GetValue().GetAsInteger();
    if (!QUVIsStringAdvancedType(TargetType)) return 0;
    // The widest text of a value of the operand's type.
    const QUVAdvancedDataType operandType = Child(0).GetDataType();
    switch (operandType) {
    case adtChar:
    case adtString:
    case adtWideChar:
    case adtWideString:
    case adtBytes:
    case adtVarBytes:
    case adtBlob:
    case adtGraphic: return Child(0).GetDataSize();
    case adtShortInt:
    case adtAutoincShortInt: return 4;
    case adtSmallInt:
    case adtAutoincSmallInt: return 6;
    case adtInteger:
    case adtAutoinc:
    case adtAutoincInteger: return 11;
    case adtLargeInt:
    case adtAutoincLargeInt: return 20;
    case adtByte:
    case adtAutoincByte: return 3;
    case adtWord:
    case adtAutoincWord: return 5;
    case adtCardinal:
    case adtAutoincCardinal: return 10;
    case adtSingle:
    case adtFloat:
    case adtExtended:
    case adtDate:
    case adtTime:
    case adtDateTime:
    case adtTimeStamp: return 26;
    case adtLogical: return 5;
    case adtCurrency: return 21;
    case adtMemo:
    case adtFormattedMemo:
    case adtWideMemo: return 4096;
    case adtGuid: return 38;
    default: QUVRaiseSQLError(QUVErrCastSizeUnsupportedType, {QUVAdvancedTypeName(operandType)});
    }
}

// ---- TQUVExprNodeCase ---------------------------------------------------------------

TQUVExprNodeCase::TQUVExprNodeCase(TQUVExprNodePtr input,
                                   std::vector<std::pair<TQUVExprNodePtr, TQUVExprNodePtr>> whenThen,
                                   TQUVExprNodePtr elseResult)
    : hasInput_(input != nullptr), hasElse_(elseResult != nullptr),
      whenCount_(static_cast<std::int32_t>(whenThen.size())) {
    if (input) AddChild(std::move(input));
    for (auto& [when, then] : whenThen) {
        AddChild(std::move(when));
        AddChild(std::move(then));
    }
    if (elseResult) AddChild(std::move(elseResult));
}

TQUVExprNodeCase::TQUVExprNodeCase(std::vector<TQUVExprNodePtr> coalesceArguments)
    : TQUVExprNode(QUVOpNone, std::move(coalesceArguments)), coalesce_(true) {}

std::vector<std::int32_t> TQUVExprNodeCase::ResultIndexes() const {
    std::vector<std::int32_t> indexes;
    if (coalesce_) {
        for (std::int32_t i = 0; i < ChildCount(); ++i) indexes.push_back(i);
        return indexes;
    }
    for (std::int32_t i = 0; i < whenCount_; ++i) indexes.push_back(ThenIndex(i));
    if (hasElse_) indexes.push_back(ElseIndex());
    return indexes;
}

TQUVVariant& TQUVExprNodeCase::GetValue() {
    Result.Clear(bdtUnknown);
    if (coalesce_) {
        for (std::int32_t i = 0; i < ChildCount(); ++i) {
            Result.Assign(Child(i).GetValue(), true);
            if (!Result.IsNull()) break;
        }
        return Result;
    }
    std::int32_t selected = -1;
    if (hasInput_) input_.Assign(Child(0).GetValue(), true);
    for (std::int32_t i = 0; i < whenCount_ && selected < 0; ++i) {
        const TQUVVariant& when = Child(WhenIndex(i)).GetValue();
        const bool matches = hasInput_ ? input_.Compare(when, false, true, false) == QUVCompareEqual
                                       : !when.IsNull() && when.GetAsBoolean();
        if (matches) selected = ThenIndex(i);
    }
    if (selected < 0 && hasElse_) selected = ElseIndex();
    if (selected >= 0)
        Result.Assign(Child(selected).GetValue(), true);
    else
        Result.Clear(NullType());
    return Result;
}

QUVBaseDataType TQUVExprNodeCase::NullType() {
    if (!nullTypeKnown_) {
        // Branches without a common type leave the Null untyped.
        try {
            nullType_ = QUVAdvancedToBaseType(GetDataType());
        } catch (const EQUVException&) {
            nullType_ = bdtUnknown;
        }
        nullTypeKnown_ = true;
    }
    return nullType_;
}

QUVAdvancedDataType TQUVExprNodeCase::GetDataType() {
    QUVAdvancedDataType type = 0;
    bool first = true;
    for (const std::int32_t i : ResultIndexes()) {
        // The rule of arithmetic: two integer types meet in a type that
        // holds both (SMALLINT with WORD gives INTEGER), whichever comes first.
        const QUVAdvancedDataType childType = Child(i).GetDataType();
        type = first ? childType : QUVGetArithmeticResultAdvancedType(type, childType);
        first = false;
    }
    return type;
}

std::int32_t TQUVExprNodeCase::GetDataSize() {
    const QUVAdvancedDataType type = GetDataType();
    std::int32_t size = 0;
    for (const std::int32_t i : ResultIndexes()) {
        CastChild(Children[static_cast<std::size_t>(i)], type);
        size = std::max(size, Child(i).GetDataSize());
    }
    return size;
}

// ---- TQUVExprNodeBlob -----------------------------------------------------------------

TQUVExprNodeBlob::TQUVExprNodeBlob(TQUVExprNodePtr text) : TQUVExprNode(QUVOpMimeToBin) { AddChild(std::move(text)); }

TQUVVariant& TQUVExprNodeBlob::GetValue() {
    const std::string bytes = TStringFormat_MIME64().Decode(Child(0).GetValue().GetAsString());
    Result.Clear(bdtBlob);
    if (!bytes.empty()) Result.SetAsBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), bdtBlob, true);
    return Result;
}

// ---- TQUVExprNodeSystem ---------------------------------------------------------------

namespace {

std::atomic<TQUVTableOpener*> tableOpener{nullptr};

} // namespace

void QUVRegisterTableOpener(TQUVTableOpener* opener) { tableOpener.store(opener); }

TQUVExprNodeSystem::TQUVExprNodeSystem(std::uint8_t operatorCode) : TQUVExprNode(operatorCode) {}

TQUVExprNodeSystem::TQUVExprNodeSystem(const std::string& databaseName, const std::string& tableName, bool inMemory,
                                       const std::string& fieldName, TQUVQuery* query)
    : TQUVExprNode(QUVOpLastAutoinc), TableName(tableName), FieldName(fieldName), InMemory(inMemory) {
    TQUVTableOpener* opener = tableOpener.load();
    if (!opener) throw EQUVException(20007, QUVEngineNotInitializedMessage);
    Table = opener->OpenReadOnlyTable(query, databaseName, tableName, inMemory);
    if (!Table) throw EQUVException(20007, QUVEngineNotInitializedMessage);
    if (!Table->FindField(fieldName, FieldType)) QUVRaiseSQLError(QUVErrAutoincFieldNotFound, {fieldName});
}

TQUVExprNodeSystem::~TQUVExprNodeSystem() = default;

TQUVVariant& TQUVExprNodeSystem::GetValue() {
    switch (OperatorCode) {
    case QUVOpLastAutoinc:
        Result.Clear(bdtLargeInt);
        Result.SetAsLargeInt(Table->GetLastAutoinc(FieldName));
        break;
    case QUVOpRowNum:
        if (RowCounter == std::numeric_limits<std::int32_t>::max()) throw rtl::EIntOverflow();
        ++RowCounter;
        Result.Clear(bdtInteger);
        Result.SetAsInteger(RowCounter);
        break;
    default: QUVRaiseSQLError(QUVErrSystemUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}

QUVAdvancedDataType TQUVExprNodeSystem::GetDataType() {
    return OperatorCode == QUVOpLastAutoinc ? FieldType : adtInteger;
}
