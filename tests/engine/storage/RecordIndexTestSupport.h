// A table for record-index tests: a field list, records kept by slot in
// memory layout behind a record manager, the page stores of its indexes, and
// a cursor that carries a current record to index.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "BTreeTestSupport.h"
#include "QUVRecordManager.h"
#include "QUVScanConditions.h"
#include "QUVTestDoubles.h"

// Records by slot; slot s has the id {s div 4 + 1, s mod 4}, so ids order
// like slots and span several page numbers.
class SlotRecordManager : public TQUVBaseRecordManager {
public:
    static TQUVRecordId IdOf(std::int32_t slot) { return {slot / 4 + 1, static_cast<std::uint16_t>(slot % 4)}; }
    static std::int32_t SlotOf(const TQUVRecordId& id) { return (id.PageNo - 1) * 4 + id.SlotNo; }

    void EmptyRecords(std::int32_t) override { Slots.clear(); }
    bool InsertRecord(std::int32_t, const void* record, TQUVRecordId& recordId) override {
        const auto* p = static_cast<const std::uint8_t*>(record);
        Slots.emplace_back(std::vector<std::uint8_t>(p, p + RecordBufferSize));
        recordId = IdOf(static_cast<std::int32_t>(Slots.size()) - 1);
        return true;
    }
    bool UpdateRecord(std::int32_t, const void* record, const TQUVRecordId& recordId) override {
        if (!Exists(SlotOf(recordId))) return false;
        std::memcpy(Slots[static_cast<std::size_t>(SlotOf(recordId))]->data(), record,
                    static_cast<std::size_t>(RecordBufferSize));
        return true;
    }
    bool DeleteRecord(std::int32_t, const TQUVRecordId& recordId) override {
        if (!Exists(SlotOf(recordId))) return false;
        Slots[static_cast<std::size_t>(SlotOf(recordId))].reset();
        return true;
    }
    void GetRecord(std::int32_t, TQUVNavigationRequest& r) override {
        ++Reads;
        const auto count = static_cast<std::int32_t>(Slots.size());
        std::int32_t slot = -1;
        if (r.Mode == QUVNavigateCurrent) {
            slot = r.GoFirst || r.GoLast ? -1 : SlotOf(r.RecordId);
            if (!Exists(slot)) {
                r.Result = QUVRecordMissing;
                return;
            }
        } else {
            const bool next = r.Mode == QUVNavigateNext;
            std::int32_t s = r.GoFirst ? -1 : (r.GoLast ? count : SlotOf(r.RecordId));
            do s += next ? 1 : -1;
            while (s >= 0 && s < count && !Exists(s));
            if (s < 0 || s >= count) {
                r.Result = next ? QUVRecordAfterLast : QUVRecordBeforeFirst;
                return;
            }
            slot = s;
        }
        r.RecordId = IdOf(slot);
        if (r.Buffer) std::memcpy(r.Buffer, Slots[static_cast<std::size_t>(slot)]->data(), Slots[static_cast<std::size_t>(slot)]->size());
        r.GoFirst = r.GoLast = false;
        r.Result = QUVRecordFound;
    }
    std::int32_t CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) override {
        return SlotOf(a) < SlotOf(b) ? -1 : (SlotOf(a) > SlotOf(b) ? 1 : 0);
    }
    std::int64_t GetApproximateRecordNo(std::int32_t, const TQUVRecordId& id) override { return SlotOf(id); }

    bool Exists(std::int32_t slot) const {
        return slot >= 0 && slot < static_cast<std::int32_t>(Slots.size()) && Slots[static_cast<std::size_t>(slot)];
    }

    std::vector<std::optional<std::vector<std::uint8_t>>> Slots;
    std::int32_t Reads = 0;
};

struct FieldShape {
    std::string name;
    QUVAdvancedDataType type;
    std::int32_t size;
};

class TestTable : public TQUVIndexedTable {
public:
    TestTable(const std::vector<FieldShape>& fields, std::uint16_t pageSize = 4096) : Pages(pageSize) {
        std::vector<std::tuple<std::string, QUVAdvancedDataType, std::int32_t>> columns;
        for (const auto& f : fields) columns.emplace_back(f.name, f.type, f.size);
        DefineFields(Fields.FieldDefs, columns);
        Records.RecordBufferSize = Fields.FieldDefs.GetMemoryRecordSize();
    }
    TQUVBaseFieldManager* GetFieldManager() override { return WithoutFields ? nullptr : &Fields; }
    TQUVBaseRecordManager* GetRecordManager() override { return &Records; }
    TQUVPageManager* GetPageManagerForIndex(const TQUVIndexDef& def) override {
        return def.Temporary ? static_cast<TQUVPageManager*>(&TempPages) : &Pages;
    }

    TRecordBuilder Record() const { return TRecordBuilder(Fields.FieldDefs); }
    std::int32_t RecordSize() const { return Fields.FieldDefs.GetMemoryRecordSize(); }

    TQUVBaseFieldManager Fields{nullptr};
    SlotRecordManager Records;
    TestPageManager Pages;
    TestPageManager TempPages;
    bool WithoutFields = false;
};

struct IndexColumnShape {
    std::string field;
    bool descending = false;
    bool noCase = false;
    std::int32_t maxIndexedSize = 1000;
};

inline void DefineIndex(TQUVIndexDef& def, std::int32_t objectId, const std::vector<IndexColumnShape>& columns,
                        bool unique = false) {
    def.Name = "I";
    def.Name += std::to_string(objectId);
    def.ObjectId = objectId;
    def.Unique = unique;
    def.SetColumnCount(static_cast<std::int32_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TQUVIndexColumn& c = def.GetColumn(static_cast<std::int32_t>(i));
        c.FieldName = columns[i].field;
        c.Descending = columns[i].descending;
        c.CaseInsensitive = columns[i].noCase;
        c.MaxIndexedSize = columns[i].maxIndexedSize;
    }
}

// A cursor that only carries what an index reads: session, current and old
// record, record id.
struct EntryCursor {
    EntryCursor(TestTable& table, std::int32_t sessionId = 0) {
        session.SessionId = sessionId;
        cursor.Session = &session;
        cursor.CurrentRecord = static_cast<std::uint8_t*>(QUVMemoryManager.AllocateZeroed(table.RecordSize()));
    }
    void Set(const std::vector<std::uint8_t>& record, const TQUVRecordId& id) {
        std::memcpy(cursor.CurrentRecord, record.data(), record.size());
        cursor.RecordId = id;
    }
    TTestSession session;
    TTestCursor cursor;
};
