// The local cursor: BLOB streams over the fields of its record, and copying
// field values between cursors.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "QUVBLOBStream.h"
#include "QUVDatabaseData.h"
#include "QUVDiskTableData.h"
#include "QUVLocalBLOBStream.h"
#include "QUVLocalEngine.h"
#include "QUVSQLErrors.h"
#include "QUVTableData.h"
#include "QUVTableLockManager.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"

// ---- opening and closing ----------------------------------------------------------

TQUVLocalBLOBStream* TQUVLocalCursor::OpenBlob(bool inserting, bool editing, bool browsing, std::uint8_t mode,
                                               std::int32_t fieldNo) {
    Bound(QUVErrOpenBlobUnbound.Code);
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrOpenBlobField, {fieldNo, VisibleFieldDefs.GetCount()});
    // Callers number fields by the visible list, while streams are listed by their number in
    // FieldDefs, so the number is translated here. If visible field 0 has FieldNo 3, its stream is
    // listed under 3.
    return OpenRecordFieldBlob(inserting, editing, browsing, mode, VisibleFieldDefs.GetItem(fieldNo).FieldNo);
}

// Takes a FieldDefs number. The returned pointer is borrowed: BlobStreams owns the stream until
// one of the closing methods removes it. Null means that the record could not be found again or
// that the table supplied no stream, so callers must test for it.
TQUVLocalBLOBStream* TQUVLocalCursor::OpenRecordFieldBlob(bool inserting, bool editing, bool browsing,
                                                          std::uint8_t mode, std::int32_t fieldNo) {
    Bound(QUVErrOpenBlobUnbound.Code);
    TTableDataLock lock(*this);
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrOpenBlobField, {fieldNo, FieldDefs.GetCount()});
    // Only a disk table shared between users needs the table read lock below; all others open the
    // stream under the table data lock alone.
    if (!MultiUserDisk()) return OpenListedStream(inserting, mode, fieldNo);
    // The value loads under the read lock; one that stays refused is an
    // error, never an empty value or a write that goes nowhere.
    TQUVDiskTableData& disk = *DiskTableData();
    if (!disk.LockTable(SessionId(), QUVLockRead, QUVBlobLockWait))
        QUVRaiseSQLError(QUVErrBlobTableLocked);
    TQUVLocalBLOBStream* stream = nullptr;
    try {
        bool gone = false;
        // The record is fetched again only for pure browsing with no stream listed. An insert, an
        // edit or a stream that is still open keeps the record as it was loaded, so nothing is
        // replaced beneath it.
        if (browsing && !inserting && !editing && BlobStreams.empty()) {
            // The value as it is stored now.
            void* position = SavePosition();
            // The flags are cleared after the position is saved and before the fetch. Both ways
            // out of the fetch, the handler and the normal path, restore the position and then
            // free it.
            Bof = false;
            Eof = false;
            std::uint8_t result = QUVRecordMissing;
            try {
                result = tableData_->GetRecord(*this, QUVNavigateCurrent);
            } catch (...) {
                RestorePosition(position);
                FreePosition(position);
                throw;
            }
            RestorePosition(position);
            FreePosition(position);
            // Any result but found counts as gone. The caller then gets null rather than an error,
            // and the lock is still released below.
            gone = result != QUVRecordFound;
        }
        if (!gone) stream = OpenListedStream(inserting, mode, fieldNo);
    } catch (...) {
        try {
            disk.UnlockTable(SessionId(), QUVLockRead, false);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        // The inner handler has ended by this point, so this rethrows the failure from loading,
        // not one from unlocking.
        throw;
    }
    // This unlock stands outside the try block, so a failure here is not followed by a second
    // unlock in the handler.
    disk.UnlockTable(SessionId(), QUVLockRead, false);
    return stream;
}

// Expects the caller to hold the table data lock. A field may have several streams, but opening
// for anything other than reading is refused while a writable one is listed for it, since each
// writable stream hands its data to the same field when it closes.
TQUVLocalBLOBStream* TQUVLocalCursor::OpenListedStream(bool inserting, std::uint8_t mode, std::int32_t fieldNo) {
    if (mode != QUVBlobOpenRead) {
        for (const auto& open : BlobStreams) {
            if (open && open->FieldNo() == fieldNo && open->Writable())
                QUVRaiseSQLError(QUVErrBlobAlreadyOpen, {fieldNo, FieldDefs.GetItem(fieldNo).Name});
        }
    }
    std::unique_ptr<TQUVLocalBLOBStream> stream = tableData_->OpenBlobStream(*this, inserting, mode, fieldNo);
    if (!stream) return nullptr;
    // The list owns the stream through a unique_ptr, so the raw pointer returned stays valid when
    // the vector grows and moves its elements.
    BlobStreams.push_back(std::move(stream));
    return BlobStreams.back().get();
}

void TQUVLocalCursor::CloseBlob(std::int32_t fieldNo) {
    Bound(QUVErrCloseBlobUnbound.Code);
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrCloseBlobField, {fieldNo, VisibleFieldDefs.GetCount()});
    CloseRecordFieldBlob(VisibleFieldDefs.GetItem(fieldNo).FieldNo);
}

// Closes every stream listed for the field, reading and writing alike. To close just one, use
// CloseBlobStream.
void TQUVLocalCursor::CloseRecordFieldBlob(std::int32_t fieldNo) {
    Bound(QUVErrCloseBlobUnbound.Code);
    TTableDataLock lock(*this);
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrCloseBlobField, {fieldNo, FieldDefs.GetCount()});
    for (std::size_t i = 0; i < BlobStreams.size();) {
        if (!BlobStreams[i]) QUVRaiseSQLError(QUVErrCloseBlobNilStream);
        if (BlobStreams[i]->FieldNo() != fieldNo) {
            ++i;
            continue;
        }
        // The index stays put, because closing erases the entry and the next one slides into its
        // place. With streams for fields 2, 5, 2 and field 2 to close, index 0 is closed, 5 moves
        // to 0 and is passed over, and the last is closed at index 1.
        CloseListedStream(i);
    }
}

// The pointer is only compared with the listed ones, not followed, so a stream that has already
// left the list is ignored.
void TQUVLocalCursor::CloseBlobStream(TQUVLocalBLOBStream* stream) {
    Bound(QUVErrCloseBlobUnbound.Code);
    TTableDataLock lock(*this);
    const std::size_t index = FindStream(stream);
    if (index < BlobStreams.size()) CloseListedStream(index);
}

// Returns the size of the list when the stream is not in it, so callers must compare the result
// with BlobStreams.size() before using it as an index.
std::size_t TQUVLocalCursor::FindStream(const TQUVLocalBLOBStream* stream) const {
    const auto it = std::find_if(BlobStreams.begin(), BlobStreams.end(),
                                 [&](const auto& listed) { return listed.get() == stream; });
    return static_cast<std::size_t>(it - BlobStreams.begin());
}

// The index must be valid. The stream leaves the list before any call that can throw, so a failure
// while storing its data cannot leave a half-closed entry behind; the local unique_ptr still frees
// it.
void TQUVLocalCursor::CloseListedStream(std::size_t index) {
    std::unique_ptr<TQUVLocalBLOBStream> stream = std::move(BlobStreams[index]);
    BlobStreams.erase(BlobStreams.begin() + static_cast<std::ptrdiff_t>(index));
    // A wrapper holds a pointer to this stream, so it has to forget it before the stream is
    // destroyed.
    if (const auto it = wrappers_.find(stream.get()); it != wrappers_.end()) {
        it->second->ForgetEngineStream();
        wrappers_.erase(it);
    }
    if (!tableData_) return;
    const std::int32_t fieldNo = stream->FieldNo();
    // Written data goes with the record buffer until the record is stored or dropped.
    if (stream->Writable()) tableData_->SetBlobFromStream(*this, fieldNo, *stream);
    // What a disk table read for an unchanged value goes, after the stream
    // that shared its bytes, so that the table can keep their block.
    const bool release = !stream->Modified && DiskTableData() && CurrentRecord;
    // The field number and the release decision were taken from the stream beforehand, because it
    // no longer exists after this line.
    stream.reset();
    if (release) tableData_->ReleaseBlob(CurrentRecord, fieldNo);
}

// With writingOnly set, read streams stay open and only writable ones are closed, which passes
// their data on to the record. Without a table there is nowhere to pass data, so every stream is
// dropped whatever the flag says.
void TQUVLocalCursor::FreeBlobStreams(bool writingOnly) {
    if (!tableData_) {
        DropBlobStreams();
        return;
    }
    // The cursor's own list: with nothing in it there is nothing to lock for.
    if (BlobStreams.empty()) return;
    TTableDataLock lock(*this);
    for (std::size_t i = 0; i < BlobStreams.size();) {
        TQUVLocalBLOBStream* stream = BlobStreams[i].get();
        if (!stream) QUVRaiseSQLError(QUVErrFreeBlobNilStream);
        if (writingOnly && !stream->Writable()) {
            ++i;
            continue;
        }
        if (TQUVBLOBStream* wrapper = BlobWrapper(stream)) {
            // Closed through the dataset, as the dataset stream's own closing does.
            wrapper->CloseEngineStream();
            // Closing through the wrapper may already have taken the stream off the list, so it is
            // looked up again by address and closed here only if it is still there.
            const std::size_t left = FindStream(stream);
            if (left < BlobStreams.size()) CloseListedStream(left);
            // The wrapper's closing may have changed the list in other ways, so the old index
            // means nothing and the scan starts over. It still ends, since the stream just handled
            // is gone from the list each time.
            i = 0;
            continue;
        }
        CloseListedStream(i);
    }
}

// Discards streams without calling SetBlobFromStream, so unsaved writing is lost, unlike with
// CloseListedStream. Wrappers are told first, while the streams they point to still exist.
void TQUVLocalCursor::DropBlobStreams() {
    for (auto& [stream, wrapper] : wrappers_) wrapper->ForgetEngineStream();
    wrappers_.clear();
    // What a disk table read for the streams goes; nothing written is attached.
    if (DiskTableData() && CurrentRecord) {
        for (const auto& stream : BlobStreams)
            if (stream) tableData_->ReleaseBlob(CurrentRecord, stream->FieldNo());
    }
    BlobStreams.clear();
}

// A null wrapper removes the entry. The map does not own wrappers, so one must be unregistered
// before it is destroyed, or closing the stream would call into a dead object.
void TQUVLocalCursor::SetBlobWrapper(const TQUVLocalBLOBStream* stream, TQUVBLOBStream* wrapper) {
    if (wrapper)
        wrappers_[stream] = wrapper;
    else
        wrappers_.erase(stream);
}

TQUVBLOBStream* TQUVLocalCursor::BlobWrapper(const TQUVLocalBLOBStream* stream) const {
    const auto it = wrappers_.find(stream);
    return it == wrappers_.end() ? nullptr : it->second;
}

// ---- copying field values ---------------------------------------------------------

std::string TQUVLocalCursor::ReadBlobBytes(std::int32_t fieldNo) {
    std::string bytes;
    // With browsing false the record is not fetched again, so the bytes belong to the record the
    // cursor holds now.
    TQUVLocalBLOBStream* stream = OpenRecordFieldBlob(false, false, false, QUVBlobOpenRead, fieldNo);
    if (!stream) return bytes;
    try {
        bytes.resize(static_cast<std::size_t>(stream->Size()));
        stream->SetPosition(0);
        // An empty value skips the read and comes back as an empty string, the same result as when
        // no stream was supplied.
        if (!bytes.empty()) ReadStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, QUVBlobCopyReadCode);
    } catch (...) {
        CloseBlobStream(stream);
        throw;
    }
    CloseBlobStream(stream);
    return bytes;
}

// Passes the stored form of the value straight to the target table, without unpacking it. Both
// numbers count in FieldDefs. False means nothing was handed over and the caller must copy the
// plain bytes instead.
bool TQUVLocalCursor::HandOverBlob(std::int32_t fieldNo, TQUVLocalCursor& target, std::int32_t targetFieldNo) {
    TQUVTableData* targetTable = target.tableData_;
    if (!targetTable) return false;
    const TQUVFieldDef& from = FieldDefs.GetItem(fieldNo);
    const TQUVFieldDef& to = target.FieldDefs.GetItem(targetFieldNo);
    // The stored blocks are read with the field's own algorithm and block size.
    if (from.BlobCompressionAlgorithm != to.BlobCompressionAlgorithm || from.BlobBlockSize != to.BlobBlockSize)
        return false;
    std::uint8_t* raw = nullptr;
    TQUVBlobDataRecord data;
    tableData_->GetBlobData(*this, fieldNo, raw, data, CurrentRecord);
    try {
        targetTable->SetBlobData(target, targetFieldNo, raw, data, target.CurrentRecord);
    } catch (...) {
        // The source's cached block is released on failure as well as on success; raw must not be
        // used afterwards.
        tableData_->ReleaseCachedBlob(CurrentRecord, fieldNo, raw);
        throw;
    }
    tableData_->ReleaseCachedBlob(CurrentRecord, fieldNo, raw);
    return true;
}

namespace {

// A BLOB field's plain value as a value of its own type.
void BlobBytesToValue(const std::string& bytes, QUVBaseDataType type, TQUVVariant& value) {
    if (type == bdtMemo) {
        // The size includes the terminating zero that c_str guarantees, so "abc" is passed as 4
        // bytes. The plain BLOB branch below passes 3 for the same content.
        value.SetAsBuffer(bytes.c_str(), static_cast<std::int32_t>(bytes.size() + 1), bdtMemo, true);
    } else if (type == bdtWideMemo) {
        value.SetAsString(bytes);  // stored as ANSI text
        value.ConvertTo(bdtWideString);
    } else {
        value.SetAsBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), bdtBlob, true);
    }
}

// The bytes a BLOB field stores for a value of another type.
std::string ValueToBlobBytes(const TQUVVariant& value) {
    // Byte values are taken by their length, so zeros inside them survive; other types are stored
    // as their text.
    if (value.DataType() == bdtBytes || value.DataType() == bdtVarBytes)
        return std::string(static_cast<const char*>(value.Data()), static_cast<std::size_t>(value.DataSize()));
    return value.GetAsString();
}

// Writes a whole value into a BLOB field (visible list) of the target's record.
void WriteTargetBlob(TQUVCursor& target, std::int32_t fieldNo, const std::string& bytes) {
    TQUVLocalBLOBStream* stream = target.OpenBlob(true, false, false, QUVBlobOpenWrite, fieldNo);
    if (!stream) return;
    try {
        if (!bytes.empty())
            WriteStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, QUVBlobCopyWriteCode);
        // Set even when there was nothing to write, so that an empty value counts as a change.
        // CloseListedStream would otherwise treat the value as untouched and release it.
        stream->Modified = true;
    } catch (...) {
        target.CloseBlob(fieldNo);
        throw;
    }
    target.CloseBlob(fieldNo);
}

} // namespace

// Decides whether a field can be copied as raw memory. The flag recordNumbering applies to the
// source number only; the target number is always a visible one. FromField and ToField are filled
// in even when the result is false, and CopyFieldValue relies on that.
bool TQUVLocalCursor::ByteCopyOf(std::int32_t fieldNo, bool recordNumbering, const TQUVCursor& target,
                                 std::int32_t targetFieldNo, TByteCopy& copy) const {
    const TQUVFieldDefs& sources = recordNumbering ? FieldDefs : VisibleFieldDefs;
    if (fieldNo < 0 || fieldNo >= sources.GetCount())
        QUVRaiseSQLError(QUVErrCopySourceField, {fieldNo, sources.GetCount()});
    if (targetFieldNo < 0 || targetFieldNo >= target.VisibleFieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrCopyTargetField, {targetFieldNo, target.VisibleFieldDefs.GetCount()});
    copy.FromField = recordNumbering ? fieldNo : VisibleFieldDefs.GetItem(fieldNo).FieldNo;
    copy.ToField = target.VisibleFieldDefs.GetItem(targetFieldNo).FieldNo;
    const TQUVFieldDef& from = FieldDefs.GetItem(copy.FromField);
    const TQUVFieldDef& to = target.FieldDefs.GetItem(copy.ToField);
    // Equal type but different size also fails here, so such a pair is converted through a variant
    // rather than copied past the end of the shorter field.
    if (from.IsBlob() || from.BaseType != to.BaseType || from.MemoryDataSize != to.MemoryDataSize) return false;
    copy.FromOffset = from.MemoryOffset;
    copy.ToOffset = to.MemoryOffset;
    copy.Size = from.MemoryDataSize;
    // Null bits are packed eight to a byte by FieldDefs number: field 10 has byte 10 / 8 = 1 and
    // mask 1 << 2 = 4.
    copy.FromNullByte = copy.FromField / 8;
    copy.ToNullByte = copy.ToField / 8;
    copy.FromNullMask = static_cast<std::uint8_t>(1u << (copy.FromField % 8));
    copy.ToNullMask = static_cast<std::uint8_t>(1u << (copy.ToField % 8));
    return true;
}

// Tries the cheapest way first: raw memory, then the null bit alone, then handing over stored BLOB
// blocks, and last a conversion through a variant.
void TQUVLocalCursor::CopyFieldValue(std::int32_t fieldNo, bool recordNumbering, TQUVCursor& target,
                                     std::int32_t targetFieldNo) {
    TByteCopy bytes;
    const bool asBytes = ByteCopyOf(fieldNo, recordNumbering, target, targetFieldNo, bytes);
    std::uint8_t* out = target.CurrentRecord;
    if (asBytes) {
        bytes.Apply(CurrentRecord, out);
        return;
    }
    const std::int32_t sourceField = bytes.FromField;
    const std::int32_t targetField = bytes.ToField;
    const TQUVFieldDef& from = FieldDefs.GetItem(sourceField);
    const TQUVFieldDef& to = target.FieldDefs.GetItem(targetField);
    if (QUVGetNullBit(sourceField, CurrentRecord)) {
        QUVSetNullBit(true, targetField, out);
        return;
    }
    // Null for any other kind of cursor, which then gets the plain bytes through a stream.
    auto* local = dynamic_cast<TQUVLocalCursor*>(&target);
    if (from.IsBlob() && to.IsBlob()) {
        if (!local || !HandOverBlob(sourceField, *local, targetField))
            WriteTargetBlob(target, targetFieldNo, ReadBlobBytes(sourceField));
        return;
    }
    TQUVVariant value;
    if (from.IsBlob())
        BlobBytesToValue(ReadBlobBytes(sourceField), from.BaseType, value);
    else
        GetFieldAsVariant(value, sourceField, true);
    // The two writers number fields differently: WriteTargetBlob opens by visible number, while
    // SetFieldFromVariant is given the FieldDefs number.
    if (to.IsBlob())
        WriteTargetBlob(target, targetFieldNo, ValueToBlobBytes(value));
    else
        target.SetFieldFromVariant(value, targetField, nullptr, true);
}

void TQUVLocalCursor::ReadFieldValue(TQUVVariant& value, std::int32_t fieldNo) {
    const TQUVFieldDef& field = FieldDefs.GetItem(fieldNo);
    // A null BLOB takes the ordinary path, since reading it through a stream would turn it into an
    // empty value.
    if (!field.IsBlob() || QUVGetNullBit(fieldNo, CurrentRecord)) {
        GetFieldAsVariant(value, fieldNo, true);
        return;
    }
    BlobBytesToValue(ReadBlobBytes(fieldNo), field.BaseType, value);
}

// Takes a visible field number, whereas ReadFieldValue takes a FieldDefs number, so the two cannot
// share one index unless the lists agree.
void TQUVLocalCursor::WriteFieldValue(TQUVVariant& value, std::int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.GetCount())
        QUVRaiseSQLError(QUVErrCopyTargetField, {fieldNo, VisibleFieldDefs.GetCount()});
    const std::int32_t tableField = VisibleFieldDefs.GetItem(fieldNo).FieldNo;
    // Null goes through SetFieldFromVariant even for a BLOB, because a string of bytes cannot
    // express null.
    if (!FieldDefs.GetItem(tableField).IsBlob() || value.IsNull())
        SetFieldFromVariant(value, tableField, nullptr, true);
    else
        WriteTargetBlob(*this, fieldNo, ValueToBlobBytes(value));
}
