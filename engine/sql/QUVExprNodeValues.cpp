// The leaves of expression trees: constants and field references.
#include <algorithm>

#include "CaseMapping.h"
#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVLocalEngine.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "QUVTypesRoutines.h"

// ---- TQUVExprNodeConst ------------------------------------------------------

TQUVExprNodeConst::TQUVExprNodeConst(const TQUVVariant& value) { Result.Assign(value, true); }

QUVAdvancedDataType TQUVExprNodeConst::GetDataType() { return QUVBaseToAdvancedType(Result.DataType()); }

std::int32_t TQUVExprNodeConst::GetDataSize() {
    if (Result.IsNull()) return 0;
    if (Result.DataType() == bdtChar || Result.DataType() == bdtString) return Result.DataSize() - 1;
    if (Result.IsWideString()) return Result.DataSize() - 2;
    return 0;
}

namespace {

template <typename Text>
bool IsPrefixText(const Text& text) {
    using Char = typename Text::value_type;
    return text.size() >= 2 && text.find(Char('_')) == Text::npos && text.find(Char('%')) == text.size() - 1;
}

} // namespace

bool TQUVExprNodeConst::IsPrefixPattern() const {
    if (Result.IsNull() || !Result.IsString()) return false;
    return Result.IsWideString() ? IsPrefixText(Result.GetAsWideString()) : IsPrefixText(Result.GetAsString());
}

void TQUVExprNodeConst::CutLastCharacter() {
    if (Result.IsNull() || !Result.IsString()) return;
    // Written with its terminator, so that an emptied text stays a text.
    if (Result.IsWideString()) {
        std::u16string text = Result.GetAsWideString();
        if (!text.empty()) text.pop_back();
        const auto size = static_cast<std::int32_t>((text.size() + 1) * sizeof(char16_t));
        Result.SetAsBuffer(text.c_str(), size, Result.DataType(), true);
    } else {
        std::string text = Result.GetAsString();
        if (!text.empty()) text.pop_back();
        Result.SetAsBuffer(text.c_str(), static_cast<std::int32_t>(text.size() + 1), Result.DataType(), true);
    }
}

namespace {

// Whether the constant's text equals its form after the case mapping.
bool EqualsMapped(const TQUVVariant& value, std::string (*ansi)(std::string_view),
                  std::u16string (*wide)(std::u16string_view)) {
    if (value.IsNull() || !value.IsString()) return false;
    if (value.IsWideString()) {
        const std::u16string text = value.GetAsWideString();
        return wide(text) == text;
    }
    const std::string text = value.GetAsString();
    return ansi(text) == text;
}

} // namespace

bool TQUVExprNodeConst::IsUpperCase() const { return EqualsMapped(Result, rtl::AnsiUpperCase, UpperCaseWideText); }

bool TQUVExprNodeConst::IsLowerCase() const { return EqualsMapped(Result, rtl::AnsiLowerCase, LowerCaseWideText); }

// ---- TQUVExprNodeField ------------------------------------------------------

TQUVExprNodeField::TQUVExprNodeField(std::string tableName, std::string fieldName, TQUVCursor* cursor)
    : TableName(std::move(tableName)), FieldName(std::move(fieldName)) {
    if (cursor) BindToCursor(cursor, nullptr, nullptr);
}

std::int32_t TQUVExprNodeField::FindInCursor(const TQUVCursor& cursor, TQUVQualifierMatch match) const {
    if (!QUVCursorQualifierMatches(cursor, TableName, match)) return -1;
    for (const std::string* name : {&FieldName, &OperatorFieldName}) {
        if (name->empty()) continue;
        const std::int32_t tableField = cursor.FieldDefs.IndexOfName(*name);
        if (tableField >= 0) return tableField;
        const std::int32_t visible = cursor.VisibleFieldDefs.IndexOfName(*name);
        if (visible >= 0) {
            const std::int32_t shown = cursor.VisibleFieldDefs.GetItem(visible).FieldNo;
            if (shown >= 0 && shown < cursor.FieldDefs.GetCount()) return shown;
        }
    }
    return -1;
}

void TQUVExprNodeField::TakeCursorField(TQUVCursor& cursor, std::int32_t fieldNo) {
    const TQUVFieldDef& field = cursor.FieldDefs.GetItem(fieldNo);
    BoundCursor = &cursor;
    BoundOperator = nullptr;
    FieldNo = fieldNo;
    Offset = field.MemoryOffset;
    AdvancedType = field.AdvancedType;
    BaseType = field.BaseType;
    Size = field.Size;
    Precision = 0;
    SetRecordBuffer(cursor.CurrentRecord, OuterReference);
}

void TQUVExprNodeField::BindToCursor(TQUVCursor* cursor, TQUVAO* op, TQUVCursor* outerCursor) {
    if (!cursor) QUVRaiseSQLError(QUVErrBindWithoutCursor);
    if (op) BoundOperator = nullptr;
    if (outerCursor) BoundCursor = nullptr;
    if (OuterReference) {
        // An outer reference is read from the enclosing query's cursor, else
        // through its operator, else from a statement further out; one found
        // nowhere stays unbound without an error (reading it then raises 30196).
        if (OuterDepth >= 2 && BindInScope(OuterDepth)) return;
        if (outerCursor) {
            const std::int32_t fieldNo = FindInCursor(*outerCursor);
            if (fieldNo >= 0) {
                TakeCursorField(*outerCursor, fieldNo);
                return;
            }
        }
        if (op && BindInOperator(*op, false, false)) return;
        BindInFurtherScopes();
        return;
    }
    BoundCursor = nullptr;
    BoundOperator = nullptr;
    FieldNo = -1;
    for (TQUVCursor* candidate : {cursor, outerCursor}) {
        if (!candidate) continue;
        const std::int32_t fieldNo = FindInCursor(*candidate);
        if (fieldNo < 0) continue;
        TakeCursorField(*candidate, fieldNo);
        return;
    }
    QUVRaiseSQLError(QUVErrFieldNotInCursor, {FieldName});
}

void TQUVExprNodeField::SetRecordBuffer(const std::uint8_t* recordBuffer, bool outer) {
    if (outer == OuterReference) RecordBuffer = recordBuffer;
}

QUVAdvancedDataType TQUVExprNodeField::GetDataType() {
    if (!IsBound() || AdvancedType == 0) QUVRaiseSQLError(QUVErrFieldTypeUnknown);
    return AdvancedType;
}

bool TQUVExprNodeField::UsesOnlyFields(const std::vector<std::string>& upperNames) {
    return std::find(upperNames.begin(), upperNames.end(), rtl::AnsiUpperCase(FieldName)) != upperNames.end();
}

namespace {

// Points the cursor's current record at another buffer while a BLOB stream
// of that record is open.
class TCurrentRecordSwap {
public:
    TCurrentRecordSwap(TQUVCursor& cursor, const std::uint8_t* record)
        : cursor_(cursor), saved_(cursor.CurrentRecord) {
        cursor_.CurrentRecord = const_cast<std::uint8_t*>(record);
    }
    ~TCurrentRecordSwap() { cursor_.CurrentRecord = saved_; }
    TCurrentRecordSwap(const TCurrentRecordSwap&) = delete;
    TCurrentRecordSwap& operator=(const TCurrentRecordSwap&) = delete;

private:
    TQUVCursor& cursor_;
    std::uint8_t* saved_;
};

// The whole text of a MEMO or WIDEMEMO field (table list) of the record,
// read through the cursor's BLOB stream. The engine's cursor opens it by its
// table field, which a projection may hide, and reads the record it is given.
std::string ReadMemoBytes(TQUVCursor& cursor, const std::uint8_t* record, std::int32_t fieldNo) {
    std::string bytes;
    TCurrentRecordSwap swap(cursor, record);
    auto* local = dynamic_cast<TQUVLocalCursor*>(&cursor);
    TQUVLocalBLOBStream* stream = local ? local->OpenRecordFieldBlob(false, false, false, QUVBlobOpenRead, fieldNo)
                                        : cursor.OpenBlob(false, false, true, QUVBlobOpenRead, fieldNo);
    if (!stream) return bytes;
    struct TCloser {
        TQUVCursor& Cursor;
        TQUVLocalCursor* Local;
        TQUVLocalBLOBStream* Stream;
        std::int32_t FieldNo;
        ~TCloser() {
            try {
                if (Local)
                    Local->CloseBlobStream(Stream);
                else
                    Cursor.CloseBlob(FieldNo);
            } catch (const std::exception&) {
                // A read stream holds nothing to keep; the value read stands.
            }
        }
    } closer{cursor, local, stream, fieldNo};
    bytes.resize(static_cast<std::size_t>(stream->Size()));
    stream->SetPosition(0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int32_t chunk = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        const std::int32_t read = stream->Read(bytes.data() + done, chunk);
        if (read <= 0) break;
        done += static_cast<std::size_t>(read);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

TQUVVariant& TQUVExprNodeField::GetValue() {
    // The operator, like the copy from the record at the end, sets the
    // whole value, into the buffer the result holds when it has the size
    // (row after row of one field); every other way starts from Null.
    if (BoundOperator && FieldNo >= 0) {
        BoundOperator->GetFieldValue(Result, FieldNo, true);
        return Result;
    }
    const bool bound = RecordBuffer && BoundCursor && FieldNo >= 0;
    const bool memo = BaseType == bdtMemo || BaseType == bdtWideMemo;
    const bool null = bound && QUVGetNullBit(FieldNo, RecordBuffer);
    if (!bound || memo || null) {
        Result.Clear(bdtUnknown);
        if (!bound) QUVRaiseSQLError(QUVErrFieldNotBound);
        if (null) return Result;
    }
    if (memo) {
        const std::string bytes = ReadMemoBytes(*BoundCursor, RecordBuffer, FieldNo);
        if (BaseType == bdtMemo) {
            Result.SetAsBuffer(bytes.c_str(), static_cast<std::int32_t>(bytes.size() + 1), bdtMemo, true);
        } else {
            // Stored as ANSI text, handed out as wide text.
            Result.SetAsString(bytes);
            Result.ConvertTo(bdtWideString);
        }
        return Result;
    }
    const TQUVFieldDef& field = BoundCursor->FieldDefs.GetItem(FieldNo);
    Result.SetAsBuffer(RecordBuffer + Offset, field.MemoryDataSize, BaseType, true);
    return Result;
}
