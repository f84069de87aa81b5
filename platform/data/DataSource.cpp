#include "DataSource.h"

#include <algorithm>

#include "DBConsts.h"
#include "DBError.h"

namespace db {

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
    if (dataSet_) {
        dataSet_->RemoveDataSource(this);
        RemoveFreeNotification(dataSet_);
        dataSet_ = nullptr;
    }
}

namespace {

// Whether `dataSet` takes master data from `source`, directly or further up.
bool TakesDataFrom(const TDataSet* dataSet, const TDataSource* source) {
    for (int depth = 0; dataSet && depth < 1000; ++depth) {
        const TDataSource* master = dataSet->GetDataSource();
        if (!master) return false;
        if (master == source) return true;
        dataSet = master->DataSet();
    }
    return false;
}

} // namespace

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet && (IsLinkedTo(dataSet) || TakesDataFrom(dataSet, this))) DatabaseError(SCircularDataLink, this);
    if (dataSet_) {
        dataSet_->RemoveDataSource(this);
        RemoveFreeNotification(dataSet_);
    }
    dataSet_ = dataSet;
    if (dataSet_) {
        FreeNotification(dataSet_);
        dataSet_->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    // The dataset leaves its sources in its own destructor; this only covers
    // a dataset destroyed before that point is reached.
    if (operation == TOperation::opRemove && component == dataSet_) dataSet_ = nullptr;
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::Edit() {
    if (AutoEdit && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    for (const TDataLink* link : links_) {
        const auto* detail = dynamic_cast<const TDetailDataLink*>(link);
        if (!detail) continue;
        TDataSet* d = const_cast<TDetailDataLink*>(detail)->GetDetailDataSet();
        if (d == dataSet) return true;
        if (d)
            for (const TDataSource* s : d->dataSources_)
                if (s->IsLinkedTo(dataSet)) return true;
    }
    return false;
}

void TDataSource::UpdateState() {
    const TDataSetState state = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
    if (state == state_) return;
    const bool wasActive = state_ != dsInactive;
    state_ = state;
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
        if (wasActive != (state != dsInactive)) link->SetActive(state != dsInactive);
        link->UpdateEditing();
    }
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) return;
    NotifyLinks(event, info);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange) OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData) OnUpdateData(*this);
        break;
    default: break;
    }
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link) {
    links_.push_back(link);
    if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    if (dataSet_) dataSet_->UpdateBufferCount();
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
    if (dataSource_) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) {
        dataSource_->RemoveDataLink(this);
        dataSource_ = nullptr;
        SetActive(false);
    }
    dataSource_ = source;
    if (dataSource_) {
        dataSource_->AddDataLink(this);
        SetActive(dataSource_->State() != dsInactive);
    }
    UpdateEditing();
}

void TDataLink::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (value) {
        firstRecord_ = 0;
        UpdateRange();
    } else {
        firstRecord_ = 0;
    }
    ActiveChanged();
}

int TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    return active_ && ds ? ds->activeRecord_ - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
    TDataSet* ds = DataSet();
    if (!active_ || !ds) return;
    const int index = firstRecord_ + value;
    if (index >= 0 && index < ds->recordCount_) ds->activeRecord_ = index;
}

void TDataLink::SetBufferCount(int value) {
    value = std::max(value, 1);
    if (value == bufferCount_) return;
    bufferCount_ = value;
    if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
    if (active_) UpdateRange();
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (!active_ || !ds) return 0;
    return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

void TDataLink::SetReadOnly(bool value) {
    readOnly_ = value;
    UpdateEditing();
}

void TDataLink::UpdateEditing() {
    const TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
    const bool editing = !readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey);
    if (editing == editing_) return;
    editing_ = editing;
    EditingChanged();
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateRecord() {
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

int TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (!ds) return 0;
    const int old = firstRecord_;
    const int active = ds->activeRecord_;
    // The window holds the active record and never reaches past the buffers.
    int first = std::clamp(firstRecord_, active - bufferCount_ + 1, active);
    first = std::min(first, std::max(ds->recordCount_ - bufferCount_, 0));
    firstRecord_ = std::max(first, 0);
    return firstRecord_ - old;
}

void TDataLink::DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deDataSetChange:
        UpdateRange();
        DataSetChanged();
        break;
    case deDataSetScroll: {
        // The buffers moved by `info` records: the window keeps its records,
        // then follows the active one; how far it moved is the scroll.
        firstRecord_ -= static_cast<int>(info);
        DataSetScrolled(UpdateRange());
        break;
    }
    case deLayoutChange:
        UpdateRange();
        LayoutChanged();
        break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& names) {
    if (names == fieldNames_) return;
    fieldNames_ = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    fields_.clear();
    if (Active()) {
        try {
            fields_ = DataSet()->GetFieldList(fieldNames_);
        } catch (...) {
            fields_.clear();
            throw;
        }
    }
    if (detail_ && detail_->Active() && !detail_->Destroying()) {
        if (Active()) {
            if (OnMasterChange) OnMasterChange();
        } else if (OnMasterDisable) {
            OnMasterDisable();
        }
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (!DataSource() || DataSource()->State() == dsSetKey || !OnMasterChange) return;
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (detail_ && detail_->Active()) OnMasterChange();
}

} // namespace db
