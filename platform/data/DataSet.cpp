#include "DataSet.h"

#include <algorithm>
#include <cstring>

#include "DBConsts.h"
#include "DBError.h"
#include "DBText.h"
#include "DataSource.h"
#include "LittleEndian.h"

namespace db {

namespace {

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

} // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this), fields_(this) {}

TDataSet::~TDataSet() {
    // Descendants close in their own destructors; a dataset still open here
    // has no cursor left to close, so only its state is dropped.
    active_ = false;
    state_ = dsInactive;
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    fields_.Clear();
}

// ---------------------------------------------------------------------------
// Checks

void TDataSet::CheckActive() const {
    if (!active_) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (active_) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

// ---------------------------------------------------------------------------
// States and events

void TDataSet::SetState(TDataSetState value) {
    if (state_ == value) return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

void TDataSet::SetTempState(TDataSetState value, TDataSetState& saved) {
    saved = state_;
    state_ = value;
}

void TDataSet::RestoreState(TDataSetState saved) { state_ = saved; }

void TDataSet::FieldChanged(TField* field) {
    if (field->FieldKind() == TFieldKind::fkData) {
        modified_ = true;
        if (state_ != dsSetKey && AutoCalcFields && calcFieldsSize_ > 0 && IsEditState(state_))
            GetCalcFields(ActiveBuffer());
    }
    field->Change();
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deFieldChange) FieldChanged(reinterpret_cast<TField*>(info));
    if (disableCount_ > 0) {
        // Controls catch up when enabled: a layout change outranks the rest.
        if (event == deLayoutChange || event == deFieldListChange) enableEvent_ = deLayoutChange;
        return;
    }
    if (!dataSources_.empty()) NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, std::intptr_t info) {
    // A single source needs no copy of the list: nothing is told after it.
    if (dataSources_.size() == 1) {
        dataSources_.front()->DataEvent(event, info);
        return;
    }
    // A source may leave the list while it is told.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
            source->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
    dataSources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
    UpdateBufferCount();
}

void TDataSet::DisableControls() {
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    if (state_ != disableState_) NotifyDataSources(deUpdateState, 0);
    if (state_ != dsInactive && disableState_ != dsInactive) NotifyDataSources(enableEvent_, 0);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
    // Bounded: circles are refused when links are made, but a chain is never trusted.
    int depth = 0;
    for (const TDataSource* s = source; s && s->DataSet() && depth < 1000; ++depth) {
        if (s->DataSet() == this) return true;
        s = s->DataSet()->GetDataSource();
    }
    return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
}

// ---------------------------------------------------------------------------
// Fields

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    // A cursor opened only for its definitions; the first error is the one reported.
    try {
        OpenCursor(true);
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
    CloseCursor();
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        if ((def.Attributes & faHiddenCol) == 0) def.CreateField(this, this);
    }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    for (TField* field : fields_.List()) {
        field->fieldNo_ = 0;
        field->offset_ = 0;
        if (!binding) continue;
        if (field->Calculated()) {
            field->offset_ = calcFieldsSize_;
            calcFieldsSize_ += field->DataSize() + 1;
            continue;
        }
        const TFieldDef* def = fieldDefs_.Find(field->FieldName());
        if (!def) DatabaseErrorFmt(SFieldNotFound, {field->FieldName()}, this);
        field->fieldNo_ = def->FieldNo;
    }
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view fieldNames) const {
    std::vector<TField*> list;
    for (const std::string& name : SplitFieldNames(fieldNames)) list.push_back(&FieldByName(name));
    return list;
}

std::vector<std::string> TDataSet::GetFieldNames() const {
    std::vector<std::string> names;
    for (const TField* f : fields_.List()) names.push_back(f->FieldName());
    return names;
}

rtl::Variant TDataSet::FieldValues(std::string_view fieldNames) const {
    if (fieldNames.find(';') == std::string_view::npos) return FieldByName(Trim(fieldNames)).AsVariant();
    std::vector<rtl::Variant> values;
    for (TField* f : GetFieldList(fieldNames)) values.push_back(f->AsVariant());
    return rtl::Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view fieldNames, const rtl::Variant& value) {
    if (fieldNames.find(';') == std::string_view::npos) {
        FieldByName(Trim(fieldNames)).SetAsVariant(value);
        return;
    }
    const std::vector<TField*> list = GetFieldList(fieldNames);
    const std::vector<rtl::Variant>& values = value.Items();
    for (std::size_t i = 0; i < list.size() && i < values.size(); ++i) list[i]->SetAsVariant(values[i]);
}

bool TDataSet::ReadFieldData(TField* field, void* buffer, bool nativeFormat) {
    if (nativeFormat || !buffer) return GetFieldData(field, buffer);
    std::vector<std::uint8_t> native(static_cast<std::size_t>(std::max(field->DataSize(), 1)), 0);
    if (!GetFieldData(field, native.data())) return false;
    DataConvert(field, native.data(), buffer, false);
    return true;
}

void TDataSet::WriteFieldData(TField* field, const void* buffer, bool nativeFormat) {
    if (nativeFormat || !buffer) {
        SetFieldData(field, buffer);
        return;
    }
    std::vector<std::uint8_t> native(static_cast<std::size_t>(std::max(field->DataSize(), 1)), 0);
    DataConvert(field, buffer, native.data(), true);
    SetFieldData(field, native.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* target, bool toNative) {
    switch (field->DataType()) {
    case ftDate:
        if (toNative)
            rtl::StoreI32(target, 0, DateTimeToNativeDate(rtl::LoadF64(source)));
        else
            rtl::StoreF64(target, 0, NativeDateToDateTime(rtl::LoadI32(source)));
        return;
    case ftTime:
        if (toNative)
            rtl::StoreI32(target, 0, DateTimeToNativeTime(rtl::LoadF64(source)));
        else
            rtl::StoreF64(target, 0, NativeTimeToDateTime(rtl::LoadI32(source)));
        return;
    case ftDateTime:
        if (toNative)
            rtl::StoreF64(target, 0, DateTimeToNativeDateTime(rtl::LoadF64(source)));
        else
            rtl::StoreF64(target, 0, NativeDateTimeToDateTime(rtl::LoadF64(source)));
        return;
    case ftWideString: {
        const auto size = static_cast<std::size_t>(std::max(field->Size(), 0));
        if (toNative) {
            const auto& text = *static_cast<const std::u16string*>(source);
            const std::size_t n = std::min(text.size(), size);
            auto* out = static_cast<std::uint8_t*>(target);
            for (std::size_t i = 0; i < n; ++i) rtl::StoreU16(out, 2 * i, static_cast<std::uint16_t>(text[i]));
            rtl::StoreU16(out, 2 * n, 0);
        } else {
            auto& text = *static_cast<std::u16string*>(target);
            text.clear();
            const auto* in = static_cast<const std::uint8_t*>(source);
            for (std::size_t i = 0; i < size; ++i) {
                const auto unit = static_cast<char16_t>(rtl::LoadU16(in, 2 * i));
                if (unit == 0) break;
                text += unit;
            }
        }
        return;
    }
    default: std::memcpy(target, source, static_cast<std::size_t>(field->DataSize())); return;
    }
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

void TDataSet::CheckRequiredFields() {
    for (TField* field : fields_.List())
        if (field->Required && !field->ReadOnly && field->FieldKind() == TFieldKind::fkData && field->IsNull()) {
            field->FocusControl();
            DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
        }
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (calcFieldsSize_ <= 0) return;
    TDataSetState saved;
    SetTempState(dsCalcFields, saved);
    TRecordBuffer savedCalc = calcBuffer_;
    calcBuffer_ = buffer;
    try {
        CalculateFields(buffer);
    } catch (...) {
        calcBuffer_ = savedCalc;
        RestoreState(saved);
        throw;
    }
    calcBuffer_ = savedCalc;
    RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    ClearCalcFields(buffer);
    CalcLookupFields();
    DoOnCalcFields();
}

void TDataSet::CalcLookupFields() {
    for (TField* field : fields_.List()) {
        if (field->FieldKind() != TFieldKind::fkLookup || !field->LookupDataSet || !field->LookupDataSet->Active())
            continue;
        const std::vector<TField*> keys = GetFieldList(field->KeyFields);
        std::vector<rtl::Variant> values;
        bool anyNull = false;
        for (TField* key : keys) {
            values.push_back(key->AsVariant());
            anyNull = anyNull || values.back().IsNull();
        }
        if (anyNull || keys.empty()) continue;
        const rtl::Variant keyValues = values.size() == 1 ? values[0] : rtl::Variant::Array(std::move(values));
        const rtl::Variant result =
            field->LookupDataSet->Lookup(field->LookupKeyFields, keyValues, field->LookupResultField);
        if (!result.IsNull() && !result.IsEmpty()) field->SetAsVariant(result);
    }
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool value) {
    if (value == active_) return;
    if (value)
        OpenSequence();
    else
        CloseSequence();
}

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery) {
        InternalInitFieldDefs();
        return;
    }
    defaultFields_ = fields_.Count() == 0;
    InternalOpen();
}

void TDataSet::OpenSequence() {
    DoBeforeOpen();
    UpdateBufferCount();
    try {
        OpenCursor(false);
        active_ = true;
        SetBufListSize(bufferCount_);
        bof_ = true;
        eof_ = false;
        InternalFirst();
        CursorPosChanged();
        GetNextRecords();
        if (recordCount_ == 0) eof_ = true;
    } catch (...) {
        try {
            active_ = false;
            CloseCursor();
        } catch (...) {
        }
        state_ = dsInactive;
        throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseSequence() {
    DoBeforeClose();
    SetState(dsInactive);
    active_ = false;
    CloseCursor();
    bof_ = eof_ = true;
    DoAfterClose();
}

void TDataSet::CloseCursor() {
    FreeAllBuffers();
    InternalClose();
    if (defaultFields_) DestroyFields();
    defaultFields_ = false;
}

// ---------------------------------------------------------------------------
// Buffers

void TDataSet::FreeAllBuffers() {
    for (TRecordBuffer& b : buffers_) FreeRecordBuffer(b);
    buffers_.clear();
    if (tempBuffer_) FreeRecordBuffer(tempBuffer_);
    tempBuffer_ = nullptr;
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
}

void TDataSet::SetBufListSize(int value) {
    const auto wanted = static_cast<std::size_t>(value + 1);
    if (!tempBuffer_) tempBuffer_ = AllocRecordBuffer();
    while (buffers_.size() < wanted) buffers_.push_back(AllocRecordBuffer());
    while (buffers_.size() > wanted) {
        FreeRecordBuffer(buffers_.back());
        buffers_.pop_back();
    }
}

void TDataSet::UpdateBufferCount() {
    int wanted = 1;
    for (const TDataSource* source : dataSources_)
        for (const TDataLink* link : source->links_) wanted = std::max(wanted, link->BufferCount());
    if (wanted == bufferCount_) return;
    if (!active_) {
        bufferCount_ = wanted;
        return;
    }
    // Keep the active record, refill around it.
    const bool haveRecord = recordCount_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
    if (haveRecord) UpdateCursorPos();
    const bool editing = IsEditState(state_);
    if (editing) {
        // The edited buffer is not on file: shrink only past it.
        bufferCount_ = std::max(wanted, recordCount_);
        SetBufListSize(bufferCount_);
        return;
    }
    bufferCount_ = wanted;
    if (recordCount_ > bufferCount_) {
        // Drop records behind the active one first, then after it.
        const int dropFront = std::min(activeRecord_, recordCount_ - bufferCount_);
        std::rotate(buffers_.begin(), buffers_.begin() + dropFront, buffers_.begin() + recordCount_ + 1);
        activeRecord_ -= dropFront;
        recordCount_ = std::min(recordCount_ - dropFront, bufferCount_);
        CursorPosChanged();
    }
    SetBufListSize(bufferCount_);
    if (haveRecord) GetNextRecords();
    DataEvent(deLayoutChange, 0);
}

TRecordBuffer TDataSet::ActiveBuffer() const {
    if (buffers_.empty() || recordCount_ == 0) return nullptr;
    return buffers_[static_cast<std::size_t>(activeRecord_)];
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = eof_ = true;
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

void TDataSet::MoveCursorToRecord(int index) {
    TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    case bfInserted:
        // A new record is on no file position: stand on its successor, where
        // the record goes; reading "current" there gives that successor.
        if (index + 1 < recordCount_ && GetBookmarkFlag(buffers_[static_cast<std::size_t>(index) + 1]) == bfCurrent)
            InternalSetToRecord(buffers_[static_cast<std::size_t>(index) + 1]);
        else
            InternalLast();
        break;
    }
    currentRecord_ = index;
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // The cursor of a record being inserted already stands on its successor.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && activeRecord_ == recordCount_ - 1 &&
            GetBookmarkFlag(ActiveBuffer()) == bfInserted)
            mode = gmCurrent;
    }
    TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    if (GetRecord(spare, mode, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        recordCount_ = 1;
        activeRecord_ = 0;
    } else if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else if (recordCount_ == 1) {
        // A single buffer and its spare change places.
        std::swap(buffers_[0], buffers_[1]);
        ++shift_;
    } else {
        DropFirstBuffer();
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

void TDataSet::DropFirstBuffer() {
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.begin() + recordCount_ + 1);
    if (activeRecord_ > 0) --activeRecord_;
    ++shift_;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    if (GetRecord(spare, gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    std::rotate(buffers_.begin(), buffers_.begin() + recordCount_, buffers_.begin() + recordCount_ + 1);
    if (recordCount_ == 0) {
        recordCount_ = 1;
        activeRecord_ = 0;
    } else {
        if (recordCount_ < bufferCount_) ++recordCount_;
        activeRecord_ = std::min(activeRecord_ + 1, recordCount_ - 1);
        --shift_;
    }
    currentRecord_ = 0;
    return true;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() { MoveToEnd(true); }

void TDataSet::Last() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool first) {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    auto settle = [&] {
        (first ? bof_ : eof_) = true;
        (first ? eof_ : bof_) = recordCount_ == 0;
        DataEvent(deDataSetChange, 0);
    };
    try {
        if (first) {
            InternalFirst();
            GetNextRecord();
            GetNextRecords();
        } else {
            InternalLast();
            GetPriorRecord();
            GetPriorRecords();
        }
    } catch (...) {
        settle();
        throw;
    }
    settle();
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        DoBeforeScroll();
        bof_ = eof_ = false;
        shift_ = 0;
        const int startRecord = activeRecord_;
        while (distance > 0) {
            if (activeRecord_ < recordCount_ - 1) {
                ++activeRecord_;
            } else if (GetNextRecord()) {
                activeRecord_ = recordCount_ - 1;
            } else {
                eof_ = true;
                break;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (activeRecord_ > 0) {
                --activeRecord_;
            } else if (GetPriorRecord()) {
                activeRecord_ = 0;
            } else {
                bof_ = true;
                break;
            }
            ++distance;
            --moved;
        }
        if (moved != 0 || shift_ != 0 || activeRecord_ != startRecord) {
            DataEvent(deDataSetScroll, shift_);
            DoAfterScroll();
        }
    }
    return moved;
}

void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    const int offset = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    // The record just read becomes the only buffer; the ring fills around it.
    std::swap(buffers_[0], buffers_[static_cast<std::size_t>(recordCount_)]);
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = eof_ = false;
    while (activeRecord_ < offset && GetPriorRecord()) {
    }
    GetNextRecords();
    // Near the end the window can take more records before the active one.
    if (recordCount_ < bufferCount_) GetPriorRecords();
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    Fire(BeforeRefresh);
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    Fire(AfterRefresh);
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TDataSet::BookmarkAvailable() const {
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && recordCount_ > 0 &&
           const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
    if (!BookmarkAvailable()) return {};
    TBookmark bookmark(static_cast<std::size_t>(bookmarkSize_));
    const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    // A bookmark of another size is none of this dataset's: its bytes are
    // never read.
    if (bookmark.size() != static_cast<std::size_t>(bookmarkSize_)) DatabaseError(SRecordNotFound, this);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

std::int32_t TDataSet::CompareBookmarks(const std::uint8_t*, const std::uint8_t*) { return 0; }

bool TDataSet::BookmarkValid(const std::uint8_t*) { return false; }

// ---------------------------------------------------------------------------
// Editing

void TDataSet::Edit() {
    if (IsEditState(state_)) return;
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    UpdateCursorPos();
    InternalEdit();
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::PrepareNewRecord(bool append) {
    if (append) {
        // The new record follows the last one: show the records before it.
        ClearBuffers();
        TRecordBuffer buffer = buffers_[0];
        InitRecord(buffer);
        SetBookmarkFlag(buffer, bfEOF);
        recordCount_ = 1;
        activeRecord_ = 0;
        bof_ = eof_ = false;
        GetPriorRecords();
        InternalInsert();
        return;
    }
    // Before the active record: the cursor stands on it, where the new one goes.
    UpdateCursorPos();
    if (recordCount_ == 0) {
        recordCount_ = 1;
        activeRecord_ = 0;
        currentRecord_ = -1;
    } else {
        std::rotate(buffers_.begin() + activeRecord_, buffers_.begin() + recordCount_,
                    buffers_.begin() + recordCount_ + 1);
        if (recordCount_ < bufferCount_) ++recordCount_;
        currentRecord_ = activeRecord_;
    }
    bof_ = eof_ = false;
    InternalInsert();
    InitRecord(ActiveBuffer());
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    PrepareNewRecord(false);
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    PrepareNewRecord(true);
    EndInsertAppend();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::AddRecord(const std::vector<rtl::Variant>& values, bool append) {
    BeginInsertAppend();
    PrepareNewRecord(append);
    SetState(dsInsert);
    try {
        SetFields(values);
        UpdateCursorPos();
        InternalAddRecord(ActiveBuffer(), append);
    } catch (...) {
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    SetState(dsBrowse);
    Resync(0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<rtl::Variant>& values) {
    const int n = std::min(static_cast<int>(values.size()), fields_.Count());
    for (int i = 0; i < n; ++i)
        if (!values[static_cast<std::size_t>(i)].IsEmpty()) fields_[i].SetAsVariant(values[static_cast<std::size_t>(i)]);
}

void TDataSet::ClearFields() {
    if (!IsEditState(state_)) DatabaseError(SNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    TRecordBuffer buffer = ActiveBuffer();
    InternalInitRecord(buffer);
    GetCalcFields(buffer);
    DataEvent(deRecordChange, 0);
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(state_) && state_ != dsSetKey) DatabaseError(SNotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

bool TDataSet::StoreEdited() {
    UpdateRecord();
    if (!IsEditState(state_)) return false;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    UpdateCursorPos();
    InternalPost();
    SetState(dsBrowse);
    return true;
}

void TDataSet::Post() {
    if (!StoreEdited()) return;
    Resync(0);
    DoAfterPost();
}

void TDataSet::PostUnread() {
    if (!StoreEdited()) return;
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (!IsEditState(state_)) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError(SDataSetEmpty, this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    InternalDelete();
    SetState(dsBrowse);
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::EndEditForBrowse() {
    switch (state_) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
        break;
    case dsSetKey: Post(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Filters and searching

// The filter properties are stored here; the dataset that evaluates them
// applies them and moves to the first record that passes.
void TDataSet::SetFiltered(bool value) {
    if (active_) CheckBrowseMode();
    filtered_ = value;
}

void TDataSet::SetFilterText(const std::string& value) {
    if (active_) CheckBrowseMode();
    filterText_ = value;
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
    if (active_) CheckBrowseMode();
    filterOptions_ = value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (active_) CheckBrowseMode();
    onFilterRecord_ = std::move(handler);
}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(std::string_view, const rtl::Variant&, TLocateOptions) { return false; }

rtl::Variant TDataSet::Lookup(std::string_view, const rtl::Variant&, std::string_view) {
    return rtl::Variant::Null();
}

} // namespace db
