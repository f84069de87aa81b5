#include "MemDataSet.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "DBValues.h"
#include "LittleEndian.h"

namespace testdata {

using namespace db;

// ---------------------------------------------------------------------------
// TBytesStream

std::int32_t TBytesStream::Read(void* buffer, std::int32_t count) {
    const std::int64_t available = static_cast<std::int64_t>(bytes_.size()) - position_;
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(available, 0, count));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int32_t TBytesStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const auto end = static_cast<std::size_t>(position_ + count);
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    written_ = true;
    return count;
}

std::int64_t TBytesStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    switch (origin) {
    case rtl::TSeekOrigin::soBeginning: position_ = offset; break;
    case rtl::TSeekOrigin::soCurrent: position_ += offset; break;
    case rtl::TSeekOrigin::soEnd: position_ = size + offset; break;
    }
    position_ = std::max<std::int64_t>(position_, 0);
    return position_;
}

void TBytesStream::SetSize(std::int64_t newSize) {
    bytes_.resize(static_cast<std::size_t>(newSize));
    written_ = true;
}

namespace {

// A BLOB stream over one buffer's value; a written value goes back to the
// buffer when the stream is freed.
class TBufferBlobStream : public TBytesStream {
public:
    TBufferBlobStream(TMemDataSet& dataSet, TField* field, std::vector<std::uint8_t>& target, bool truncate)
        : TBytesStream(truncate ? std::vector<std::uint8_t>() : target), dataSet_(dataSet), field_(field),
          target_(target) {
        written_ = truncate;
    }
    ~TBufferBlobStream() override {
        if (!written_) return;
        target_ = bytes_;
        dataSet_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    }

private:
    TMemDataSet& dataSet_;
    TField* field_;
    std::vector<std::uint8_t>& target_;
};

constexpr std::int32_t BookmarkBytes = 4;

} // namespace

// ---------------------------------------------------------------------------
// TMemDataSet

TMemDataSet::TMemDataSet(TComponent* owner) : TEventLogging<db::TDataSet>(owner), masterLink_(this) {
    bookmarkSize_ = BookmarkBytes;
    masterLink_.OnMasterChange = [this] { MasterChanged(); };
    masterLink_.OnMasterDisable = [this] { MasterChanged(); };
}

TMemDataSet::~TMemDataSet() {
    Close();
    masterLink_.SetDataSource(nullptr);
}

void TMemDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    Events.push_back(event);
    TDataSet::DataEvent(event, info);
}

void TMemDataSet::SetFiltered(bool value) {
    TDataSet::SetFiltered(value);
    if (Active()) First();
}

void TMemDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (Active() && Filtered()) First();
}

void TMemDataSet::SetMasterSource(TDataSource* source) {
    if (source && IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
    masterLink_.SetDataSource(source);
}

void TMemDataSet::SetMasterFields(const std::string& masterFields, const std::string& detailFields) {
    detailFields_ = detailFields;
    masterLink_.SetFieldNames(masterFields);
}

void TMemDataSet::MasterChanged() {
    if (!Active()) return;
    CheckBrowseMode();
    First();
}

void TMemDataSet::DoOnNewRecord() {
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const auto detail = GetFieldList(detailFields_);
        for (std::size_t i = 0; i < detail.size() && i < masterLink_.Fields().size(); ++i)
            detail[i]->SetAsVariant(masterLink_.Fields()[i]->AsVariant());
    }
    Log.emplace_back("OnNewRecord");
    TDataSet::DoOnNewRecord();
}

// ---- Buffers

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
    const auto size = static_cast<std::size_t>(recordSize_ + BookmarkBytes + 1 + CalcFieldsSize());
    auto* buffer = new std::uint8_t[size];
    std::memset(buffer, 0, size);
    return buffer;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    bufferBlobs_.erase(buffer);
    delete[] buffer;
    buffer = nullptr;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
    std::memcpy(data, buffer + recordSize_, BookmarkBytes);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
    if (data) std::memcpy(buffer + recordSize_, data, BookmarkBytes);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[recordSize_ + BookmarkBytes]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    buffer[recordSize_ + BookmarkBytes] = value;
}

std::int32_t TMemDataSet::BufferId(TRecordBuffer buffer) const { return rtl::LoadI32(buffer, static_cast<std::size_t>(recordSize_)); }

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (CalcFieldsSize() > 0)
        std::memset(buffer + recordSize_ + BookmarkBytes + 1, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(recordSize_));
    for (const Column& c : columns_) buffer[c.offset] = 1;  // every column Null
    rtl::StoreI32(buffer, static_cast<std::size_t>(recordSize_), -1);
    bufferBlobs_[buffer].clear();
}

TRecordBuffer TMemDataSet::CurrentBuffer() const {
    switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    default: return nullptr;
    }
}

// ---- Opening

void TMemDataSet::InternalOpen() {
    if (DefaultFields()) CreateFields();
    BindFields(true);
    columns_.clear();
    recordSize_ = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        std::unique_ptr<TField> probe(
            CreateFieldOfType(FieldDefs()[i].DataType, nullptr, FieldDefs()[i].Size));
        const std::int32_t size = probe ? probe->DataSize() : 0;
        columns_.push_back({recordSize_, size});
        recordSize_ += 1 + size;
    }
    pos_ = -1;
    open_ = true;
}

void TMemDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
}

// ---- Reading

bool TMemDataSet::Accept(int index) {
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        TDataSetState saved;
        filterBuffer_ = TempBuffer();
        FillBuffer(filterBuffer_, index);
        SetTempState(dsFilter, saved);
        const auto detail = GetFieldList(detailFields_);
        bool same = true;
        for (std::size_t i = 0; i < detail.size() && i < masterLink_.Fields().size(); ++i)
            same = same && VarToStr(detail[i]->AsVariant()) == VarToStr(masterLink_.Fields()[i]->AsVariant());
        RestoreState(saved);
        if (!same) return false;
    }
    if (!(Filtered() || searching_) || !OnFilterRecord()) return true;
    TDataSetState saved;
    filterBuffer_ = TempBuffer();
    FillBuffer(filterBuffer_, index);
    SetTempState(dsFilter, saved);
    bool accept = true;
    try {
        OnFilterRecord()(*this, accept);
    } catch (...) {
        InternalHandleException();
    }
    RestoreState(saved);
    return accept;
}

void TMemDataSet::FillBuffer(TRecordBuffer buffer, int index) {
    const Row& row = rows_[static_cast<std::size_t>(index)];
    std::memcpy(buffer, row.data.data(), static_cast<std::size_t>(recordSize_));
    rtl::StoreI32(buffer, static_cast<std::size_t>(recordSize_), row.id);
    SetBookmarkFlag(buffer, bfCurrent);
    bufferBlobs_[buffer] = row.blobs;
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
    const int n = RowCount();
    int p = pos_;
    switch (mode) {
    case gmNext:
        p = std::max(p, -1) + 1;
        while (p < n && !Accept(p)) ++p;
        if (p >= n) {
            pos_ = n;
            return grEOF;
        }
        break;
    case gmPrior:
        p = std::min(p, n) - 1;
        while (p >= 0 && !Accept(p)) --p;
        if (p < 0) {
            pos_ = -1;
            return grBOF;
        }
        break;
    case gmCurrent:
        if (p < 0 || p >= n || !Accept(p)) return grError;
        break;
    }
    pos_ = p;
    FillBuffer(buffer, p);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return grOK;
}

int TMemDataSet::IndexOfId(std::int32_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

void TMemDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
    const int index = IndexOfId(rtl::LoadI32(bookmark));
    pos_ = index < 0 ? -2 : index;  // -2: a record no longer on file
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    std::uint8_t bookmark[BookmarkBytes];
    GetBookmarkData(buffer, bookmark);
    InternalGotoBookmark(bookmark);
}

std::int32_t TMemDataSet::CompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2) {
    if (!b1 || !b2) return b1 ? -1 : (b2 ? 1 : 0);
    const int p1 = IndexOfId(rtl::LoadI32(b1));
    const int p2 = IndexOfId(rtl::LoadI32(b2));
    return p1 == p2 ? 0 : (p1 > p2 ? 1 : -1);
}

bool TMemDataSet::BookmarkValid(const std::uint8_t* bookmark) {
    if (!bookmark || !open_) return false;
    const int index = IndexOfId(rtl::LoadI32(bookmark));
    return index >= 0 && Accept(index);
}

std::int32_t TMemDataSet::GetRecordCount() const {
    if (!open_) return 0;
    auto* self = const_cast<TMemDataSet*>(this);
    int count = 0;
    for (int i = 0; i < RowCount(); ++i) count += self->Accept(i) ? 1 : 0;
    return count;
}

std::int32_t TMemDataSet::GetRecNo() const {
    if (State() == dsInsert || !ActiveBuffer()) return -1;
    auto* self = const_cast<TMemDataSet*>(this);
    const int index = IndexOfId(BufferId(ActiveBuffer()));
    int recNo = 0;
    for (int i = 0; i <= index; ++i) recNo += self->Accept(i) ? 1 : 0;
    return index < 0 ? -1 : recNo;
}

void TMemDataSet::SetRecNo(std::int32_t value) {
    CheckBrowseMode();
    DoBeforeScroll();
    int seen = 0;
    for (int i = 0; i < RowCount(); ++i)
        if (Accept(i) && ++seen == value) {
            pos_ = i;
            CursorPosChanged();
            Resync(rmCenter);
            DoAfterScroll();
            return;
        }
}

// ---- Field data

bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = CurrentBuffer();
    if (!record) return false;
    if (field->Calculated()) {
        const std::uint8_t* slot = record + recordSize_ + BookmarkBytes + 1 + field->Offset();
        if (slot[0] == 0) return false;
        if (buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        return true;
    }
    const Column& c = columns_.at(static_cast<std::size_t>(field->FieldNo() - 1));
    if (record[c.offset] != 0) return false;
    if (buffer) std::memcpy(buffer, record + c.offset + 1, static_cast<std::size_t>(c.size));
    return true;
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState s = State();
    const bool calcState = s == dsCalcFields;
    if (!(s == dsEdit || s == dsInsert || s == dsSetKey || (calcState && field->Calculated())))
        DatabaseError(SNotEditing, this);
    TRecordBuffer record = CurrentBuffer();
    if (field->Calculated()) {
        std::uint8_t* slot = record + recordSize_ + BookmarkBytes + 1 + field->Offset();
        slot[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    } else {
        field->Validate(buffer);
        const Column& c = columns_.at(static_cast<std::size_t>(field->FieldNo() - 1));
        record[c.offset] = buffer ? 0 : 1;
        std::memset(record + c.offset + 1, 0, static_cast<std::size_t>(c.size));
        if (buffer) std::memcpy(record + c.offset + 1, buffer, static_cast<std::size_t>(c.size));
        if (field->IsBlob() && !buffer) bufferBlobs_[record].erase(field->FieldNo());
    }
    if (!calcState) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::unique_ptr<rtl::TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    TRecordBuffer record = CurrentBuffer();
    if (mode != TBlobStreamMode::bmRead && State() != dsEdit && State() != dsInsert)
        DatabaseError(SNotEditing, this);
    if (!record) return std::make_unique<TBytesStream>();
    auto& value = bufferBlobs_[record][field->FieldNo()];
    if (mode != TBlobStreamMode::bmRead) {
        // A written value is not Null (an empty one included).
        const Column& c = columns_.at(static_cast<std::size_t>(field->FieldNo() - 1));
        record[c.offset] = 0;
    }
    return std::make_unique<TBufferBlobStream>(*this, field, value, mode == TBlobStreamMode::bmWrite);
}

std::vector<std::uint8_t> TMemDataSet::RowBytes(int row, int fieldNo) const {
    const Row& r = rows_.at(static_cast<std::size_t>(row));
    const Column& c = columns_.at(static_cast<std::size_t>(fieldNo - 1));
    if (r.data[static_cast<std::size_t>(c.offset)] != 0) return {};
    if (const auto it = r.blobs.find(fieldNo); it != r.blobs.end()) return it->second;
    return std::vector<std::uint8_t>(r.data.begin() + c.offset + 1, r.data.begin() + c.offset + 1 + c.size);
}

// ---- Editing

void TMemDataSet::InternalEdit() {
    if (IndexOfId(BufferId(ActiveBuffer())) < 0) DatabaseError(SRecordNotFound, this);
}

void TMemDataSet::StoreRow(Row& row, TRecordBuffer buffer) {
    row.data.assign(buffer, buffer + recordSize_);
    row.blobs = bufferBlobs_[buffer];
}

void TMemDataSet::InsertRow(TRecordBuffer buffer, bool append) {
    Row row{nextId_++, {}, {}};
    StoreRow(row, buffer);
    const int at = append ? RowCount() : std::clamp(pos_, 0, RowCount());
    rows_.insert(rows_.begin() + at, std::move(row));
    pos_ = at;
}

void TMemDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (State() == dsInsert) {
        InsertRow(ActiveBuffer(), false);
        return;
    }
    const int index = IndexOfId(BufferId(ActiveBuffer()));
    if (index < 0) DatabaseError(SRecordNotFound, this);
    StoreRow(rows_[static_cast<std::size_t>(index)], ActiveBuffer());
    pos_ = index;
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
    if (State() != dsInsert) DatabaseError(SNotEditing, this);
    InsertRow(buffer, append);
}

void TMemDataSet::InternalDelete() {
    const int index = IndexOfId(BufferId(ActiveBuffer()));
    if (index < 0) DatabaseError(SRecordNotFound, this);
    rows_.erase(rows_.begin() + index);
    pos_ = index;  // the cursor stands on the record that followed
}

// ---- Searching

int TMemDataSet::FindRow(std::string_view keyFields, const rtl::Variant& keyValues, TLocateOptions options) {
    const std::vector<TField*> keys = GetFieldList(keyFields);
    std::vector<rtl::Variant> values;
    if (keys.size() == 1)
        values.push_back(keyValues);
    else
        values = keyValues.Items();
    for (int i = 0; i < RowCount(); ++i) {
        if (!Accept(i)) continue;
        TDataSetState saved;
        filterBuffer_ = TempBuffer();
        FillBuffer(filterBuffer_, i);
        SetTempState(dsFilter, saved);
        bool match = true;
        for (std::size_t k = 0; k < keys.size() && match; ++k) {
            if (values[k].IsNull()) {
                match = keys[k]->IsNull();
                continue;
            }
            std::string have = keys[k]->AsString();
            std::string want = VarToStr(values[k]);
            if (options & loPartialKey) have = have.substr(0, want.size());
            match = (options & loCaseInsensitive) ? SameText(have, want) : have == want;
        }
        RestoreState(saved);
        if (match) return i;
    }
    return -1;
}

bool TMemDataSet::Locate(std::string_view keyFields, const rtl::Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    DoBeforeScroll();
    const int index = FindRow(keyFields, keyValues, options);
    if (index < 0) return false;
    pos_ = index;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

rtl::Variant TMemDataSet::Lookup(std::string_view keyFields, const rtl::Variant& keyValues,
                                 std::string_view resultFields) {
    CheckBrowseMode();
    const int index = FindRow(keyFields, keyValues, 0);
    if (index < 0) return rtl::Variant::Null();
    TDataSetState saved;
    FillBuffer(TempBuffer(), index);
    GetCalcFields(TempBuffer());
    SetTempState(dsCalcFields, saved);
    calcBuffer_ = TempBuffer();
    rtl::Variant result;
    try {
        result = FieldValues(resultFields);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return result;
}

bool TMemDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    CursorPosChanged();
    searching_ = true;
    TGetResult result;
    try {
        if (restart) goForward ? InternalFirst() : InternalLast();
        result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false);
    } catch (...) {
        searching_ = false;
        throw;
    }
    searching_ = false;
    if (result != grOK) return false;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

} // namespace testdata
