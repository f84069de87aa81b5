// Data sources and data links: a data source connects a dataset to any
// number of links (grids, field-bound controls, detail datasets) and passes
// the dataset's data events to them; each link sees a window of the
// dataset's record buffers of its own BufferCount.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "DataSet.h"

namespace db {

class TDataLink;

class TDataSource : public TComponent {
public:
    using TNotifyEvent = std::function<void(TDataSource& sender)>;
    using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // EDatabaseError "Circular datalinks are not allowed" when the dataset
    // takes its master data from this source (directly or further up).
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Links may put the dataset into edit mode when the user starts typing.
    bool AutoEdit = true;
    // The dataset's state while enabled, else Inactive.
    TDataSetState State() const { return state_; }
    // Edit the dataset when AutoEdit holds and it browses.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;
    const std::vector<TDataLink*>& DataLinks() const { return links_; }

    // Field is nullptr when the whole record or dataset changed.
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, std::intptr_t info);
    void NotifyLinks(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
};

class TDataLink {
public:
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    virtual ~TDataLink();

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
    // The data source is enabled and its dataset open.
    bool Active() const { return active_; }
    // The link's record that is the dataset's active record.
    int ActiveRecord() const;
    // Makes the link's record `value` the dataset's active record for a
    // while (drawing a grid row); the caller puts it back.
    void SetActiveRecord(int value);
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);
    // Records in the link's window.
    int RecordCount() const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // The dataset is in edit or insert mode and the link is not read-only.
    bool Editing() const { return editing_; }
    // Puts the dataset into edit mode through the data source (AutoEdit);
    // returns Editing.
    bool Edit();
    // Asks the link to write its pending change (UpdateData).
    void UpdateRecord();

protected:
    friend class TDataSource;
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* field) { (void)field; }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void UpdateData() {}

private:
    void DataEvent(TDataEvent event, std::intptr_t info);
    void SetActive(bool value);
    void UpdateEditing();
    // Moves the window so that it holds the active record; returns how far it moved.
    int UpdateRange();

    TDataSource* dataSource_ = nullptr;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
    bool active_ = false;
    bool readOnly_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

// A link whose data source feeds a detail dataset.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

// The link of a detail dataset to its master: it keeps the master's fields
// named by FieldNames and reports master record changes and the master
// going inactive.
class TMasterDataLink : public TDetailDataLink {
public:
    using TNotifyEvent = std::function<void()>;
    explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names);
    // The master's fields of FieldNames, while active.
    const std::vector<TField*>& Fields() const { return fields_; }
    TDataSet* GetDetailDataSet() override { return detail_; }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override;

private:
    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};

} // namespace db
