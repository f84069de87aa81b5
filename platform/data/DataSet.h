// The dataset: a set of records read through a cursor that a descendant
// supplies by overriding the protected slots below, shown through a ring of
// record buffers whose size follows the largest data link, with the states,
// events, navigation, editing cycle, calculated fields and data sources that
// controls and reports rely on.
//
// Buffer ring: buffers_ holds BufferCount() record buffers and one spare.
// The first recordCount_ buffers hold consecutive records; activeRecord_ is
// the one fields show; currentRecord_ is the buffer the cursor stands on
// (-1 when the cursor was moved elsewhere). Reading forward fills the spare
// at the end; reading backward puts the spare in front.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"
#include "FieldDefs.h"
#include "Fields.h"
#include "Stream.h"
#include "Variant.h"

namespace db {

class TDataSource;
class TDataLink;

// The states in the framework's order.
enum TDataSetState : std::uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TDataEvent : std::uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

using TResyncMode = std::uint32_t;
inline constexpr TResyncMode rmExact = 0x01;   // the cursor's record must still be there
inline constexpr TResyncMode rmCenter = 0x02;  // put it in the middle of the buffers

using TFilterOptions = std::uint32_t;
inline constexpr TFilterOptions foCaseInsensitive = 0x01;
inline constexpr TFilterOptions foNoPartialCompare = 0x02;

using TLocateOptions = std::uint32_t;
inline constexpr TLocateOptions loCaseInsensitive = 0x01;
inline constexpr TLocateOptions loPartialKey = 0x02;

using TRecordBuffer = std::uint8_t*;
// A bookmark's bytes; empty for none.
using TBookmark = std::vector<std::uint8_t>;

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
    using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

    explicit TDataSet(TComponent* owner = nullptr);
    // Closes (descendants close in their own destructors, while their slots
    // still work), leaves the data sources and frees the fields.
    ~TDataSet() override;

    // ---- Opening and closing
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return active_; }
    // Open: BeforeOpen, OpenCursor, buffers filled from the first record,
    // state Browse, AfterOpen, AfterScroll when not empty. Close:
    // BeforeClose, state Inactive, CloseCursor, AfterClose.
    virtual void SetActive(bool value);
    TDataSetState State() const { return state_; }
    bool IsEmpty() const { return recordCount_ == 0; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool Modified() const { return modified_; }
    bool CanModify() const { return GetCanModify(); }

    // ---- Definitions and fields
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(std::string_view name) const { return fields_.FindField(name); }
    TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
    // The fields of a ';'-separated list, in its order; a missing one raises.
    std::vector<TField*> GetFieldList(std::string_view fieldNames) const;
    std::vector<std::string> GetFieldNames() const;
    // One field's value, or an array of values for a ';'-separated list.
    rtl::Variant FieldValues(std::string_view fieldNames) const;
    void SetFieldValues(std::string_view fieldNames, const rtl::Variant& value);
    // True when the dataset made its fields from the definitions at open.
    bool DefaultFields() const { return defaultFields_; }
    std::int32_t CalcFieldsSize() const { return calcFieldsSize_; }
    // Fills FieldDefs: from the open cursor, or by opening it for the purpose.
    virtual void InitFieldDefs();
    // Fills the index definitions of datasets that have them.
    virtual void UpdateIndexDefs() {}

    // ---- Navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to `distance` records; returns how far it went.
    int MoveBy(int distance);
    void Refresh();
    // Rebuilds the buffers around the cursor's record.
    void Resync(TResyncMode mode);
    std::int32_t RecordCount() const { return GetRecordCount(); }
    std::int32_t RecNo() const { return GetRecNo(); }
    // Moves to the record of that number; nothing by default.
    virtual void SetRecNo(std::int32_t) {}

    // ---- Bookmarks
    TBookmark GetBookmark() const;
    // A bookmark of another size than BookmarkSize raises "Record not found".
    void GotoBookmark(const TBookmark& bookmark);
    // 0 equal, -1 the first before the second, 1 after; either may be nullptr.
    virtual std::int32_t CompareBookmarks(const std::uint8_t* bookmark1, const std::uint8_t* bookmark2);
    virtual bool BookmarkValid(const std::uint8_t* bookmark);
    bool BookmarkAvailable() const;
    std::int32_t BookmarkSize() const { return bookmarkSize_; }

    // ---- Editing
    void Edit();
    void Insert();
    void Append();
    // Post and Cancel end an edit or insert; datasets with a key-editing
    // state end that too.
    virtual void Post();
    // Post for a writer that shows no record: the record stored is not read
    // back, and the dataset stands on no record after it (as after a Resync
    // that found none). The next Insert starts from empty buffers.
    void PostUnread();
    virtual void Cancel();
    void Delete();
    void InsertRecord(const std::vector<rtl::Variant>& values) { AddRecord(values, false); }
    void AppendRecord(const std::vector<rtl::Variant>& values) { AddRecord(values, true); }
    // Writes the values into the fields in order; Empty leaves a field alone.
    void SetFields(const std::vector<rtl::Variant>& values);
    void ClearFields();
    // Posts a modified edit or cancels an unmodified one (Browse afterwards).
    // Inline: every move starts with it, and in Browse it only tells the links.
    void CheckBrowseMode() {
        if (!active_) CheckActive();
        DataEvent(deCheckBrowseMode, 0);
        if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) EndEditForBrowse();
    }
    // Asks the links to write their pending changes into the fields.
    void UpdateRecord();
    void CheckActive() const;
    void CheckInactive() const;

    // ---- Filters and searching
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& text) { SetFilterText(text); }
    bool Filtered() const { return filtered_; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    // The setters store the property (after CheckBrowseMode when open); the
    // dataset that evaluates filters applies it.
    virtual void SetFiltered(bool value);
    virtual void SetFilterText(const std::string& value);
    virtual void SetFilterOptions(TFilterOptions value);
    virtual void SetOnFilterRecord(TFilterRecordEvent handler);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    // keyValues: one value, or an array of values for a ';'-separated list.
    virtual bool Locate(std::string_view keyFields, const rtl::Variant& keyValues, TLocateOptions options);
    // The result fields' values of the record found (Null when none); the
    // current record stays.
    virtual rtl::Variant Lookup(std::string_view keyFields, const rtl::Variant& keyValues,
                                std::string_view resultFields);

    // ---- Controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    // Number of record buffers; follows the largest data link.
    int BufferCount() const { return bufferCount_; }
    int ActiveRecordIndex() const { return activeRecord_; }
    int BufferedRecordCount() const { return recordCount_; }
    // Whether this dataset is `source`'s dataset or one of its masters.
    bool IsLinkedTo(const TDataSource* source) const;
    // The data source this dataset takes its master data from, if any.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // The master and detail fields of a detail link; none by default.
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

    // ---- Slots the fields call
    // The field's value in the current state's buffer, in native form; false for Null.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // Either form: the value form goes through DataConvert.
    bool ReadFieldData(TField* field, void* buffer, bool nativeFormat);
    void WriteFieldData(TField* field, const void* buffer, bool nativeFormat);
    // Native form <-> value form: dates, times and date-times (TDateTime),
    // wide strings (std::u16string, cut to Size characters); others copied.
    virtual void DataConvert(TField* field, const void* source, void* target, bool toNative);
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    virtual void CloseBlob(TField*) {}
    virtual bool GetIsIndexField(const TField*) const { return false; }
    virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
    virtual void DataEvent(TDataEvent event, std::intptr_t info);
    TRecordBuffer ActiveBuffer() const;
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }

    // ---- Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    // Recalculate calculated fields whenever a data field changes in an edit.
    bool AutoCalcFields = true;

protected:
    friend class TField;
    friend class TFields;
    template <typename Def>
    friend class TDefList;
    friend class TDataSource;
    friend class TDataLink;

    // ---- Record buffers and the cursor (supplied by descendants)
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual std::int32_t GetRecordSize() = 0;
    // InternalInitRecord, ClearCalcFields, then flag Inserted.
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    // infoQuery: only the definitions (InternalInitFieldDefs); else InternalOpen.
    virtual void OpenCursor(bool infoQuery);
    // Frees the buffers, then InternalClose.
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalHandleException() = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    // The required-field check.
    virtual void InternalPost();
    virtual void InternalDelete() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalRefresh() {}
    virtual bool GetCanModify() const { return true; }
    virtual std::int32_t GetRecordCount() const { return -1; }
    virtual std::int32_t GetRecNo() const { return -1; }
    // The search of FindFirst and its sisters; the base finds nothing.
    virtual bool FindRecord(bool restart, bool goForward);
    virtual void ClearCalcFields(TRecordBuffer) {}
    virtual void DoOnNewRecord();
    // A definition list changed from outside.
    virtual void DefChanged(void* sender) { (void)sender; }

    // ---- Event runners (descendants may add to them)
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }

    // ---- Fields
    // Fields from FieldDefs (types without a field class are left out).
    void CreateFields();
    void DestroyFields();
    // Binds the fields to the definitions (FieldNo), checks their types,
    // and gives calculated and lookup fields their slots (CalcFieldsSize).
    virtual void BindFields(bool binding);
    // In state CalcFields: ClearCalcFields, lookup values, OnCalcFields.
    void GetCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);
    void CheckRequiredFields();
    void CheckCanModify() const;

    // ---- Buffers and positions
    void SetState(TDataSetState value);
    void SetTempState(TDataSetState value, TDataSetState& saved);
    void RestoreState(TDataSetState saved);
    // Positions the cursor on the active record when it stands elsewhere.
    void UpdateCursorPos();
    // The cursor was moved: its buffer is unknown.
    void CursorPosChanged() { currentRecord_ = -1; }
    // Puts the cursor on buffer `index`; inline when it already stands there,
    // as on every step forward.
    void SetCurrentRecord(int index) {
        if (currentRecord_ != index) MoveCursorToRecord(index);
    }
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void ClearBuffers();
    void SetBufListSize(int value);
    // Sets the buffer count from the data links; refills an open dataset.
    void UpdateBufferCount();
    TRecordBuffer Buffer(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
    // A spare buffer for searching and calculating (Locate, Lookup).
    TRecordBuffer TempBuffer() const { return tempBuffer_; }
    void SetModified(bool value) { modified_ = value; }
    std::int32_t bookmarkSize_ = 0;
    // Set by descendants while filtering or calculating into a buffer of their own.
    TRecordBuffer calcBuffer_ = nullptr;

private:
    void MoveCursorToRecord(int index);
    // A full ring of more than one buffer read one record forward: the
    // first record's buffer becomes the spare, the active record keeps its
    // place on file.
    [[gnu::noinline]] void DropFirstBuffer();
    // CheckBrowseMode's end of an edit, insert or key edit.
    void EndEditForBrowse();
    // DataEvent's part for a changed field: Modified, calculated fields, the
    // field's OnChange.
    [[gnu::noinline]] void FieldChanged(TField* field);
    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void OpenSequence();
    // The common part of Post: false when there was no edit to store.
    bool StoreEdited();
    // First (true) or Last (false).
    void MoveToEnd(bool first);
    void CloseSequence();
    void BeginInsertAppend();
    void EndInsertAppend();
    // Makes room for a new record before the active one (Insert) or after
    // the last (Append) and initialises it.
    void PrepareNewRecord(bool append);
    void AddRecord(const std::vector<rtl::Variant>& values, bool append);
    void CalcLookupFields();
    void NotifyDataSources(TDataEvent event, std::intptr_t info);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    void FreeAllBuffers();

    TFieldDefs fieldDefs_;
    TFields fields_;
    std::vector<TDataSource*> dataSources_;
    std::vector<TRecordBuffer> buffers_;
    TRecordBuffer tempBuffer_ = nullptr;
    int bufferCount_ = 1;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    // Buffers moved by the last reads: +1 for each dropped in front, -1 for
    // each put in front.
    int shift_ = 0;
    bool active_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool defaultFields_ = false;
    TDataSetState state_ = dsInactive;
    std::int32_t calcFieldsSize_ = 0;
    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_ = 0;
    TFilterRecordEvent onFilterRecord_;
};

} // namespace db
