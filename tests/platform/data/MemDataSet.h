// A dataset over rows held in memory, for driving the framework in tests:
// the rows keep each column's native bytes behind a null byte, BLOB values
// apart; bookmarks are 4-byte row ids. It filters through OnFilterRecord
// when Filtered, follows a master through a master data link (MasterFields
// of the master equal to DetailFields here), and logs every dataset event
// in Log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DataSet.h"
#include "DataSetEventLog.h"
#include "DataSource.h"

namespace testdata {

class TBytesStream : public rtl::TStream {
public:
    explicit TBytesStream(std::vector<std::uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

protected:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    bool written_ = false;
};

class TMemDataSet : public TEventLogging<db::TDataSet> {
public:
    explicit TMemDataSet(db::TComponent* owner = nullptr);
    ~TMemDataSet() override;

    // Each data event the dataset raises, by code.
    std::vector<db::TDataEvent> Events;
    bool ReadOnly = false;
    int HandledExceptions = 0;

    // Master/detail: rows whose DetailFields equal the master's MasterFields.
    void SetMasterSource(db::TDataSource* source);
    void SetMasterFields(const std::string& masterFields, const std::string& detailFields);
    db::TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }

    // Rows on file, in order.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The raw bytes of one column of a row (null byte excluded); empty for Null.
    std::vector<std::uint8_t> RowBytes(int row, int fieldNo) const;
    // The current state's buffer.
    db::TRecordBuffer CurrentBuffer() const;

    bool GetFieldData(db::TField* field, void* buffer) override;
    void SetFieldData(db::TField* field, const void* buffer) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field, db::TBlobStreamMode mode) override;
    std::int32_t CompareBookmarks(const std::uint8_t* bookmark1, const std::uint8_t* bookmark2) override;
    bool BookmarkValid(const std::uint8_t* bookmark) override;
    bool Locate(std::string_view keyFields, const rtl::Variant& keyValues, db::TLocateOptions options) override;
    rtl::Variant Lookup(std::string_view keyFields, const rtl::Variant& keyValues,
                        std::string_view resultFields) override;
    void DataEvent(db::TDataEvent event, std::intptr_t info) override;
    void SetRecNo(std::int32_t value) override;
    // A change of the filter shows the first record that passes.
    void SetFiltered(bool value) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;

protected:
    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
    db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
    std::int32_t GetRecordSize() override { return recordSize_; }
    void InternalInitRecord(db::TRecordBuffer buffer) override;
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = RowCount(); }
    void InternalGotoBookmark(const std::uint8_t* bookmark) override;
    void InternalSetToRecord(db::TRecordBuffer buffer) override;
    void GetBookmarkData(db::TRecordBuffer buffer, std::uint8_t* data) override;
    void SetBookmarkData(db::TRecordBuffer buffer, const std::uint8_t* data) override;
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
    void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag value) override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override {}
    bool IsCursorOpen() const override { return open_; }
    void InternalHandleException() override { ++HandledExceptions; }
    void InternalEdit() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
    bool GetCanModify() const override { return !ReadOnly; }
    std::int32_t GetRecordCount() const override;
    std::int32_t GetRecNo() const override;
    bool FindRecord(bool restart, bool goForward) override;
    void ClearCalcFields(db::TRecordBuffer buffer) override;
    void DoOnNewRecord() override;

    void DoOnCalcFields() override { Note("OnCalcFields", OnCalcFields); }

private:
    struct Row {
        std::int32_t id;
        std::vector<std::uint8_t> data;
        std::map<int, std::vector<std::uint8_t>> blobs;  // by field number
    };
    struct Column {
        std::int32_t offset;  // of the null byte
        std::int32_t size;
    };

    // Whether row `index` passes the filter and the master range.
    bool Accept(int index);
    int IndexOfId(std::int32_t id) const;
    std::int32_t BufferId(db::TRecordBuffer buffer) const;
    void FillBuffer(db::TRecordBuffer buffer, int index);
    void StoreRow(Row& row, db::TRecordBuffer buffer);
    void InsertRow(db::TRecordBuffer buffer, bool append);
    int FindRow(std::string_view keyFields, const rtl::Variant& keyValues, db::TLocateOptions options);
    void MasterChanged();

    std::vector<Row> rows_;
    std::vector<Column> columns_;
    std::map<db::TRecordBuffer, std::map<int, std::vector<std::uint8_t>>> bufferBlobs_;
    std::int32_t recordSize_ = 0;
    std::int32_t nextId_ = 1;
    int pos_ = -1;
    bool open_ = false;
    bool searching_ = false;
    db::TRecordBuffer filterBuffer_ = nullptr;
    db::TMasterDataLink masterLink_;
    std::string detailFields_;
};

} // namespace testdata
