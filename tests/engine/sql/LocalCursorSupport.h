// The engine's local cursor as the SQL layer's tests drive it: with a record
// buffer of its own and typed access to the fields of its record, and the
// old-record copy an edit keeps, as the dataset keeps it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <memory>

#include "LittleEndian.h"
#include "QUVLocalBLOBStream.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"
#include "QUVMemEngine.h"
#include "QUVTempEngine.h"
#include "QUVTypesRoutines.h"
#include "TableDefinitions.h"
#include "TempDir.h"

class TTestLocalCursor : public TQUVLocalCursor {
public:
    TTestLocalCursor(TQUVBaseSession& session, const std::string& tableName) {
        Session = &session;
        TableName = tableName;
    }
    ~TTestLocalCursor() override { FreeBuffers(); }

    // Opens the table and gives the cursor a record buffer.
    void Open() {
        OpenTable(nullptr, nullptr, nullptr);
        NewBuffer();
    }
    void NewBuffer() {
        FreeRecordBuffer(CurrentRecord);
        CurrentRecord = AllocRecordBuffer();
    }
    void FreeBuffers() {
        FreeRecordBuffer(CurrentRecord);
        FreeRecordBuffer(OldRecord);
    }
    // A new record: every field Null but those with defaults.
    void Append() { InitRecord(CurrentRecord, true); }
    // Posts a new record of INTEGER field 0 and text field 1; the result code.
    std::int32_t Insert(std::int32_t id, const std::string& text) {
        Append();
        SetInt(0, id);
        SetText(1, text);
        PostRecord(true);
        return LastResult;
    }
    // Keeps the record as read, then begins the edit; the result code.
    std::int32_t Edit() {
        KeepOldRecord();
        BeginEdit();
        return LastResult;
    }
    void KeepOldRecord() {
        FreeRecordBuffer(OldRecord);
        OldRecord = AllocRecordBuffer();
        std::memcpy(OldRecord, CurrentRecord, static_cast<std::size_t>(RecordBufferSize));
    }
    // Moves to the first record whose INTEGER field 0 is `id` in physical order.
    bool Find(std::int32_t id) {
        SetToBegin();
        while (GetRecord(QUVNavigateNext) == QUVRecordFound)
            if (Int(0) == id) return true;
        return false;
    }
    // Before the first record, or after the last one when `backward`.
    void ToStart(bool backward) {
        if (backward)
            SetToEnd();
        else
            SetToBegin();
    }
    // Field 0 of each record that up to `count` steps one way read (every
    // record that follows when `count` is negative).
    std::vector<std::int32_t> Read(bool backward, std::int32_t count = -1) {
        std::vector<std::int32_t> ids;
        while (count-- != 0 && GetRecord(backward ? QUVNavigatePrior : QUVNavigateNext) == QUVRecordFound)
            ids.push_back(Int(0).value_or(-1));
        return ids;
    }
    // The order of an index (none: physical order) and a filter (none when empty).
    void SetOrder(const char* index, const char* filter) {
        SetIndexName(index);
        if (*filter) SetFilter(filter, false, false);
    }
    // Field 0 of every record in the cursor's order.
    std::vector<std::int32_t> Ids(bool backward = false) {
        ToStart(backward);
        return Read(backward);
    }

    void SetInt(std::int32_t fieldNo, std::optional<std::int32_t> value) {
        QUVSetNullBit(!value.has_value(), fieldNo, CurrentRecord);
        rtl::StoreI32(CurrentRecord, static_cast<std::size_t>(FieldDefs.GetItem(fieldNo).MemoryOffset),
                      value.value_or(0));
    }
    std::optional<std::int32_t> Int(std::int32_t fieldNo) const {
        if (QUVGetNullBit(fieldNo, CurrentRecord)) return std::nullopt;
        return rtl::LoadI32(CurrentRecord, static_cast<std::size_t>(FieldDefs.GetItem(fieldNo).MemoryOffset));
    }
    void SetText(std::int32_t fieldNo, const std::string& value) {
        const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
        if (static_cast<std::int32_t>(value.size()) >= field.MemoryDataSize) throw std::invalid_argument("text too long");
        std::memset(CurrentRecord + field.MemoryOffset, 0, static_cast<std::size_t>(field.MemoryDataSize));
        std::memcpy(CurrentRecord + field.MemoryOffset, value.data(), value.size());
        QUVSetNullBit(false, fieldNo, CurrentRecord);
    }
    std::string Text(std::int32_t fieldNo) const {
        const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
        const char* text = reinterpret_cast<const char*>(CurrentRecord + field.MemoryOffset);
        return std::string(text, strnlen(text, static_cast<std::size_t>(field.MemoryDataSize)));
    }

    // The whole value of BLOB field `fieldNo` (visible list) through a stream
    // in `mode`; none for a Null field.
    std::optional<std::string> ReadBlob(std::int32_t fieldNo, bool browsing = true) {
        if (QUVGetNullBit(VisibleFieldDefs.GetItem(fieldNo).FieldNo, CurrentRecord)) return std::nullopt;
        TQUVLocalBLOBStream* stream = OpenBlob(false, !browsing, browsing, QUVBlobOpenRead, fieldNo);
        if (!stream) throw std::runtime_error("no stream");
        std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        if (!bytes.empty()) ReadStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, 1);
        CloseBlob(fieldNo);
        return bytes;
    }
    // Writes the whole value of BLOB field `fieldNo` through a writing stream.
    void WriteBlob(std::int32_t fieldNo, const std::string& value, bool inserting) {
        TQUVLocalBLOBStream* stream = OpenBlob(inserting, !inserting, false, QUVBlobOpenWrite, fieldNo);
        if (!value.empty()) WriteStreamChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 1);
        stream->Modified = true;
        CloseBlob(fieldNo);
    }
};

// The three kinds of database a cursor works on.
enum class TStoreKind { Disk, Memory, Temporary };

inline const char* StoreName(TStoreKind kind) {
    return kind == TStoreKind::Disk ? "Disk" : kind == TStoreKind::Memory ? "Memory" : "Temporary";
}

// An engine context and connections to one database of a kind: a file of
// its own, "MEMORY" or "TEMP".
class TCursorStore {
public:
    explicit TCursorStore(TStoreKind kind, bool multiUser = false) : Kind(kind), MultiUser(multiUser) {
        if (kind == TStoreKind::Disk) {
            TQUVLocalSession creator;
            creator.DatabaseFileName = Path;
            creator.MaxConnections = 500;
            creator.CreateDatabase();
        }
        Connection = NewConnection();
    }
    // Cursors go before their connections.
    ~TCursorStore() {
        Cursors.clear();
        Connections.clear();
    }

    // Another connection to the same database.
    TQUVLocalSession& Connect() {
        Connections.push_back(NewConnection());
        return *Connections.back();
    }
    // A cursor on a table through the connection (the first one when none
    // is given), kept until the store goes; opened unless `open` is false.
    TTestLocalCursor& Cursor(const std::string& table, TQUVLocalSession* connection = nullptr, bool open = true) {
        Cursors.push_back(std::make_unique<TTestLocalCursor>(connection ? *connection : *Connection, table));
        if (open) Cursors.back()->Open();
        return *Cursors.back();
    }

    TStoreKind Kind;
    bool MultiUser;
    TTempDir Folder;
    std::string Path = Folder.Path("cursor.quv");
    TQUVEngineContext Context;
    std::unique_ptr<TQUVLocalSession> Connection;
    std::vector<std::unique_ptr<TQUVLocalSession>> Connections;
    std::vector<std::unique_ptr<TTestLocalCursor>> Cursors;

private:
    std::unique_ptr<TQUVLocalSession> NewConnection() const {
        auto connection = std::make_unique<TQUVLocalSession>();
        connection->MultiUser = MultiUser;
        if (Kind == TStoreKind::Disk) {
            connection->DatabaseName = "Cursor";
            connection->DatabaseFileName = Path;
        } else {
            connection->DatabaseName = Kind == TStoreKind::Memory ? QUVMemoryDatabaseName : QUVTemporaryDatabaseName;
        }
        connection->SetConnected(true);
        return connection;
    }
};

// Staff: ID INTEGER, Name CHAR(20), Score INTEGER, with `withDoc` Doc MEMO
// (ZLIB, 4096-byte blocks); unique index ById (with its constraint) and
// index ByName.
inline void StaffDefinitions(TQUVFieldDefs& fields, TQUVIndexDefs& indexes, TQUVConstraintDefs& constraints,
                             bool withDoc = false) {
    AddField(fields, "ID", adtInteger);
    AddField(fields, "Name", adtChar, 20);
    AddField(fields, "Score", adtInteger);
    if (withDoc) {
        TQUVFieldDef& doc = AddField(fields, "Doc", adtMemo);
        doc.BlobCompressionAlgorithm = 1;
        doc.BlobCompressionMode = 6;
        doc.BlobBlockSize = 4096;
    }
    fields.CalculateFieldOffsets();
    AddIndex(indexes, "ById", "ID", true);
    AddIndex(indexes, "ByName", "Name");
    QUVIndexDefToConstraint(indexes.GetIndexDef(0), constraints);
}

struct TStaffRow {
    std::int32_t Id;
    std::string Name;
    std::int32_t Score;
};

// Five members, their scores rising with their ids.
inline const std::vector<TStaffRow> kFiveStaff = {
    {1, "Ada", 10}, {2, "Bob", 20}, {3, "Cy", 30}, {4, "Dee", 40}, {5, "Eve", 50}};

// Creates table Staff through the connection and inserts the rows.
inline void CreateStaff(TQUVLocalSession& connection, const std::vector<TStaffRow>& rows, bool withDoc = false) {
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    TQUVConstraintDefs constraints;
    StaffDefinitions(fields, indexes, constraints, withDoc);
    TTestLocalCursor writer(connection, "Staff");
    writer.CreateTable(fields, indexes, constraints);
    writer.Open();
    for (const TStaffRow& row : rows) {
        writer.Append();
        writer.SetInt(0, row.Id);
        writer.SetText(1, row.Name);
        writer.SetInt(2, row.Score);
        writer.PostRecord(true);
        if (writer.LastResult != 0) throw std::runtime_error("row not stored");
    }
}

// The ids of `ids` that come after `from` in rising order, or in falling
// order when `rising` is false, in that order.
inline std::vector<std::int32_t> IdsAfter(std::vector<std::int32_t> ids, std::int32_t from, bool rising) {
    std::sort(ids.begin(), ids.end());
    if (!rising) std::reverse(ids.begin(), ids.end());
    std::vector<std::int32_t> after;
    for (const std::int32_t id : ids)
        if (rising ? id > from : id < from) after.push_back(id);
    return after;
}

// The steps of reading one way, and the result past its end.
struct TWay {
    std::uint8_t On;
    std::uint8_t Back;
    std::uint8_t End;
};

inline TWay WayOf(bool backward) {
    return backward ? TWay{QUVNavigatePrior, QUVNavigateNext, QUVRecordBeforeFirst}
                    : TWay{QUVNavigateNext, QUVNavigatePrior, QUVRecordAfterLast};
}

// A walk through table F (a row for each id 1 to 6) in an index's order,
// during which the cursor's current record goes and a new record takes its
// slot.
struct TIndexWalk {
    const char* Index;      // ById or ByIdDown
    const char* Filter;     // none, one no index serves, one an index serves
    bool Counted;           // the filter's bitmap counted before reading on
    bool Backward;
    std::int32_t Inserted;  // the new record's id: 9 or 0
    // The ids rise in the order read.
    bool Rising() const { return (std::string(Index) == "ById") != Backward; }
};

inline std::vector<TIndexWalk> IndexWalks() {
    std::vector<TIndexWalk> walks;
    for (const char* index : {"ById", "ByIdDown"})
        for (const char* filter : {"", "Name >= 'n'", "ID >= 0"})
            for (const bool counted : {false, true})
                for (const bool backward : {false, true})
                    for (const std::int32_t inserted : {9, 0})
                        if (*filter || !counted) walks.push_back({index, filter, counted, backward, inserted});
    return walks;
}

inline std::ostream& operator<<(std::ostream& out, const TIndexWalk& walk) {
    return out << walk.Index << ", filter \"" << walk.Filter << "\"" << (walk.Counted ? ", counted" : "") << ", "
               << (walk.Backward ? "backward" : "forward") << ", " << walk.Inserted << " inserted";
}

// Table F: ID INTEGER, Name CHAR(20); unique index ById and descending
// index ByIdDown on ID; a row for each of the ids, named "n" and its id.
inline void CreateNumbered(TQUVLocalSession& connection, const std::vector<std::int32_t>& ids) {
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    TQUVConstraintDefs constraints;
    AddField(fields, "ID", adtInteger);
    AddField(fields, "Name", adtChar, 20);
    fields.CalculateFieldOffsets();
    AddIndex(indexes, "ById", "ID", true);
    TQUVIndexDef& down = indexes.AddIndexDef();
    down.Name = "ByIdDown";
    down.SetColumnsFromLists({"ID"}, {"DESC"}, {""});
    QUVIndexDefToConstraint(indexes.GetIndexDef(0), constraints);
    TTestLocalCursor writer(connection, "F");
    writer.CreateTable(fields, indexes, constraints);
    writer.Open();
    for (const std::int32_t id : ids)
        if (writer.Insert(id, "n" + std::to_string(id)) != 0) throw std::runtime_error("row not stored");
}
