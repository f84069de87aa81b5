/*
 * Stores temporary tables whose rows, index pages and BLOB values live in memory up to a budget
 * and then in private spill files. A table's data object ties three stores together: a record
 * manager that appends fixed-size rows, a page manager that serves the indexes, and one
 * append-only stream of BLOB values that rows point into by offset. Changes inside a session's
 * transaction first start a journal; ending the transaction either forgets it or cuts the rows
 * back to their former count and brings back what an emptying set aside. Row changes run under the
 * database data's engine lock, and chunks of freed row memory are kept for reuse in a process-wide
 * pool.
 */
#include "QUVTempEngine.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "LittleEndian.h"
#include "OSFile.h"
#include "QUVAssert.h"
#include "QUVCompressedBLOBStream.h"
#include "QUVCursor.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVSession.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"
#include "QUVStorageErrors.h"

namespace {

// The limit on row count: an insert is refused once this many rows exist, so the highest row
// number handed out is one below it.
constexpr std::int64_t kMaxRecordNumber = (std::int64_t(1) << 48) - 1;

// Negative values become 0 and large ones INT32_MAX, so a huge budget divided by a small record
// size still fits the 32-bit limits of the managers below.
std::int32_t ClampToInt32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); }

} // namespace

// An operating system error while making the file is turned into the engine's own exception, so
// callers have one exception type to deal with. The name in the message is only the folder plus
// the prefix, since no real file name exists at that point.
std::unique_ptr<TQUVStream> QUVCreateSpillFile() {
    try {
        return std::make_unique<TQUVFileStream>(os::CreateTemporaryFile("QUV"));
    } catch (const rtl::EOSError&) {
        throw EQUVException(QUVErrStreamsOpenFileStreamCannotCreate, "Cannot create file. FileName = %s", {os::TemporaryFolder() + "/QUV"});
    }
}

// A budget of 0 is a real setting and means that nothing is kept in memory; only a negative one
// asks for a tenth of the available memory. The managers call this once, in their constructors, so
// a later change of available memory does not move their limits.
std::int64_t TQUVTemporaryStorage::Budget() const {
    return MemoryBudget >= 0 ? MemoryBudget : QUVMemoryManager.AvailableMemory() / 10;
}

// A creator function set in the storage settings takes the place of the default temporary file.
std::unique_ptr<TQUVStream> TQUVTemporaryStorage::NewSpillFile() const {
    return CreateSpillFile ? CreateSpillFile() : QUVCreateSpillFile();
}

// ---- spare chunks -------------------------------------------------------------

namespace {

struct TSpareChunks {
    std::mutex Lock;
    std::deque<TQUVMemoryHolder> Chunks;  // oldest first
    // Sum of the sizes of the chunks in the list. It changes together with the list under the
    // lock, as the trimming loop relies on it.
    std::int64_t Bytes = 0;
};

// Never destroyed: a table let go during the process's exit still finds it.
TSpareChunks& SpareChunks() {
    static TSpareChunks* spares = new TSpareChunks;
    return *spares;
}

} // namespace

// Searches from the newest chunk back and accepts only an exact size, because the caller reads the
// size back from the chunk. A reused chunk still carries its old bytes, so the caller must not
// expect zeros. With no match a new one is allocated, after the lock is released.
TQUVMemoryHolder QUVTakeChunk(std::int64_t size) {
    TSpareChunks& spares = SpareChunks();
    {
        const std::lock_guard<std::mutex> guard(spares.Lock);
        for (auto it = spares.Chunks.rbegin(); it != spares.Chunks.rend(); ++it) {
            if (it->size() != size) continue;
            TQUVMemoryHolder chunk = std::move(*it);
            // A reverse iterator's base points one element further on, so it is stepped once
            // before the conversion to reach the element just moved out.
            spares.Chunks.erase(std::next(it).base());
            spares.Bytes -= size;
            return chunk;
        }
    }
    return TQUVMemoryHolder(size);
}

// Takes ownership of the chunk. One larger than the whole pool limit is freed at once; otherwise
// it is added and the oldest chunks go until the total fits. With a limit of 100, spares of 40 and
// 50 and a new chunk of 30 make 120, so the 40 is dropped and 80 remain. The new chunk fits by
// itself, so the loop stops before reaching it.
void QUVGiveBackChunk(TQUVMemoryHolder chunk) {
    if (!chunk) return;
    const std::int64_t size = chunk.size();
    if (size > QUVSpareChunkBytes) return;
    TSpareChunks& spares = SpareChunks();
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released before these chunks are freed.
    std::deque<TQUVMemoryHolder> dropped;  // freed outside the lock
    const std::lock_guard<std::mutex> guard(spares.Lock);
    spares.Chunks.push_back(std::move(chunk));
    spares.Bytes += size;
    while (spares.Bytes > QUVSpareChunkBytes) {
        spares.Bytes -= spares.Chunks.front().size();
        dropped.push_back(std::move(spares.Chunks.front()));
        spares.Chunks.pop_front();
    }
}

std::int64_t QUVSpareChunkBytesHeld() {
    TSpareChunks& spares = SpareChunks();
    const std::lock_guard<std::mutex> guard(spares.Lock);
    return spares.Bytes;
}

// ---- TQUVTemporaryRecordManager ---------------------------------------------

struct TQUVTemporaryRecordManager::TState {
    std::vector<TQUVMemoryHolder> Chunks;
    std::int32_t MemoryCount = 0;
    std::int32_t MemoryCapacity = 0;
    std::unique_ptr<TQUVStream> SpillStream;
    std::int64_t RecordCount = 0;
    std::int32_t ChangeCounter = 0;
};

// Limits are counted in records, not bytes: a budget of 1,000,000 bytes and records of 100 bytes
// allow 10,000 records in memory. The divisor in the initializer list is kept at 1 or more because
// the size is checked only in the body. A record larger than the chunk size gets a chunk to
// itself.
TQUVTemporaryRecordManager::TQUVTemporaryRecordManager(std::int32_t recordSize, bool memoryOnly,
                                                       std::int32_t growthStep, std::int32_t writeBufferRecords,
                                                       const TQUVTemporaryStorage& storage)
    : RecordSize(recordSize), WriteBufferRecords(writeBufferRecords <= 0 ? 1 : writeBufferRecords),
      WriteBufferSize(0), ChunkRecords(std::max(1, QUVTemporaryChunkSize / std::max(recordSize, 1))), MemoryLimit(0),
      GrowthStep(std::max(growthStep, 1)), MemoryOnly(memoryOnly),
      Storage(storage) {
    if (recordSize <= 0) throw EQUVException(QUVErrTemporaryRecordManagerTQUVTemporaryRecordManagerInvalidRecord, "Invalid record size = %d", {recordSize});
    RecordBufferSize = recordSize;
    // Keeps the buffer's byte size, and each byte count computed from it when flushing, within 32
    // bits.
    WriteBufferRecords = std::min(WriteBufferRecords, INT32_MAX / RecordSize);
    WriteBufferSize = WriteBufferRecords * RecordSize;
    MemoryLimit = ClampToInt32(Storage.Budget() / RecordSize);
    WriteBuffer = TQUVMemoryHolder(WriteBufferSize);
}

TQUVTemporaryRecordManager::~TQUVTemporaryRecordManager() {
    if (emptied_) DropChunks(emptied_->Chunks, 0);
    DropChunks(Chunks, 0);
}

// Frees the chunks from index keep on, offering all but chunk 0 to the spare pool, where only
// whole chunk sizes are likely to be asked for again. The size check before the final resize
// matters when the list is already shorter than keep: a plain resize would add empty holders.
void TQUVTemporaryRecordManager::DropChunks(std::vector<TQUVMemoryHolder>& chunks, std::size_t keep) {
    // The first chunk grew step by step; only later ones were taken whole.
    for (std::size_t c = std::max<std::size_t>(keep, 1); c < chunks.size(); ++c) QUVGiveBackChunk(std::move(chunks[c]));
    if (chunks.size() > keep) chunks.resize(keep);
}

// Only the first emptying in a transaction sets rows aside; a later one drops just the rows added
// since, so the state to return to stays the one from before. The flush comes first because it can
// throw, and at that point nothing has moved yet.
void TQUVTemporaryRecordManager::EmptyRecords(std::int32_t /*sessionId*/) {
    if (journaling_ && !emptied_) {
        // Kept whole, so that the end of the transaction can bring it back.
        FlushWriteBuffer();
        emptied_ = std::make_unique<TState>();
        emptied_->Chunks = std::move(Chunks);
        Chunks.clear();
        emptied_->MemoryCount = MemoryCount;
        emptied_->MemoryCapacity = MemoryCapacity;
        emptied_->SpillStream = std::move(SpillStream);
        emptied_->RecordCount = RecordCount;
        emptied_->ChangeCounter = ChangeCounter;
    }
    // The first chunk stays for the rows that follow.
    DropChunks(Chunks, 1);
    SpillStream.reset();
    RecordCount = 0;
    ChangeCounter = 0;
    BufferedCount = 0;
    MemoryCount = 0;
    // Zero although chunk 0 may still be there. The next insert calls ReserveRecords, which finds
    // that chunk large enough and takes no new memory until the rows outgrow it.
    MemoryCapacity = 0;
}

// Appends one row, to memory while there is room and to the spill file after that. With a growth
// step of 1000 and a limit of 2500 the capacity goes 1000, 2000, 2500, and row 2500 is the first
// to spill. Failures, including exceptions, come back as false, and the record count is raised
// only after the row is stored.
bool TQUVTemporaryRecordManager::InsertRecord(std::int32_t /*sessionId*/, const void* record,
                                              TQUVRecordId& recordId) {
    try {
        const std::int64_t n = RecordCount;
        if (n >= kMaxRecordNumber) return false;
        if (MemoryCount >= MemoryCapacity && (MemoryOnly || MemoryCapacity < MemoryLimit)) {
            std::int64_t capacity = std::int64_t(MemoryCapacity) + GrowthStep;
            if (!MemoryOnly) capacity = std::min<std::int64_t>(capacity, MemoryLimit);
            capacity = std::min<std::int64_t>(capacity, INT32_MAX);
            // Reserve before raising the capacity: if memory is refused, the capacity still
            // describes what the chunks can hold.
            ReserveRecords(capacity);
            MemoryCapacity = static_cast<std::int32_t>(capacity);
        }
        if (MemoryCount < MemoryCapacity) {
            // Records below the limit are exactly records 0 .. MemoryCount - 1.
            std::memcpy(RecordAt(MemoryCount), record, static_cast<std::size_t>(RecordSize));
            ++MemoryCount;
        } else {
            if (!SpillStream) SpillStream = Storage.NewSpillFile();
            // Must run before the new row is counted, as the file position is worked out from
            // RecordCount and BufferedCount together.
            FlushWriteBuffer();
            std::memcpy(WriteBuffer.get() + std::int64_t(BufferedCount) * RecordSize, record,
                        static_cast<std::size_t>(RecordSize));
            ++BufferedCount;
        }
        recordId = RecordIdOf(n);
        RecordCount = n + 1;
        ++ChangeCounter;
        return true;
    } catch (...) {
        return false;
    }
}

// Stores rows that lie stride bytes apart and returns how many went in, which can be fewer than
// count. Rows that fit the reserved capacity are copied in runs; when there is no room, one row
// goes through InsertRecord, which may grow the capacity so that the next turn copies a run again.
// On return recordId is that of the last stored row.
std::int32_t TQUVTemporaryRecordManager::InsertRecords(const std::uint8_t* records, std::int32_t count,
                                                       std::size_t stride, TQUVRecordId& recordId) {
    const auto size = static_cast<std::size_t>(RecordSize);
    std::int32_t stored = 0;
    while (stored < count) {
        // Below the reserved capacity records n .. are records MemoryCount ..
        // (as in InsertRecord): they go straight into their chunks.
        const std::int64_t room = std::min<std::int64_t>(
            {std::int64_t(count - stored), std::int64_t(MemoryCapacity) - MemoryCount, kMaxRecordNumber - RecordCount});
        if (room <= 0) {
            // Growing, spilling or refusing: the general step.
            if (!InsertRecord(0, records + std::size_t(stored) * stride, recordId)) break;
            ++stored;
            continue;
        }
        // Cuts the run at chunk ends, since chunks are separate blocks. With 100 records a chunk,
        // 250 rows present and room for 200 more, the pieces are 50, 100 and 50.
        for (std::int64_t left = room; left > 0;) {
            const std::int64_t inChunk = std::min<std::int64_t>(left, ChunkRecords - MemoryCount % ChunkRecords);
            std::uint8_t* to = RecordAt(MemoryCount);
            for (std::int64_t i = 0; i < inChunk; ++i, to += size, ++stored)
                std::memcpy(to, records + std::size_t(stored) * stride, size);
            MemoryCount += static_cast<std::int32_t>(inChunk);
            left -= inChunk;
        }
        RecordCount += room;
        // Raised by one for each row, just as single inserts would have done.
        ChangeCounter += static_cast<std::int32_t>(room);
        recordId = RecordIdOf(RecordCount - 1);
    }
    return stored;
}

// Makes the chunks large enough for the given number of records in total, and throws if even the
// least amount is refused. Chunks already enlarged stay so, which does no harm because the caller
// raises MemoryCapacity only on success.
void TQUVTemporaryRecordManager::ReserveRecords(std::int64_t records) {
    // A spilling table never reserves past its budget.
    const std::int64_t ceiling = MemoryOnly ? std::int64_t(INT32_MAX) : std::int64_t(MemoryLimit);
    for (std::size_t c = 0; std::int64_t(c) * ChunkRecords < records; ++c) {
        const std::int64_t first = std::int64_t(c) * ChunkRecords;
        // The bytes this call needs in the chunk, while the next value is the most the chunk can
        // ever use under the ceiling. With 1000 records a chunk, a ceiling of 2500 and 2100
        // records asked for, the third chunk needs 100 records and is taken with room for 500.
        const std::int64_t needed = std::min<std::int64_t>(ChunkRecords, records - first) * RecordSize;
        const std::int64_t most = std::max<std::int64_t>(0, std::min<std::int64_t>(ChunkRecords, ceiling - first)) *
                                  RecordSize;
        if (c == Chunks.size()) {
            // The first chunk starts at what this step needs; a later one is taken whole.
            const std::int64_t whole = c == 0 ? needed : std::max(needed, most);
            try {
                Chunks.push_back(c == 0 ? TQUVMemoryHolder(whole) : QUVTakeChunk(whole));
            } catch (const EQUVException&) {
                // Nothing smaller would do, so the failure goes to the caller; otherwise the bare
                // need is tried next.
                if (whole == needed) throw;
                Chunks.emplace_back(needed);
            }
            continue;
        }
        TQUVMemoryHolder& chunk = Chunks[c];
        const std::int64_t reserved = chunk.size();
        if (reserved >= needed) continue;
        // The chunk at least doubles, so that filling it copies it a few
        // times rather than at every step.
        const std::int64_t ample = std::max(needed, std::min(reserved * 2, most));
        if (ample > needed) {
            try {
                chunk.resize(ample);
                continue;
            } catch (const EQUVException&) {
                // Too much at once: take what this step needs.
            }
        }
        chunk.resize(needed);
    }
}

// Writes the buffered rows to their place in the spill file. File slot 0 is record MemoryLimit,
// and the buffered rows are the newest: with a limit of 1000, 1005 records and 2 of them buffered,
// writing starts at slot 3, which is record 1003. The count is cleared only after a full write, so
// a failed one leaves the rows in the buffer.
void TQUVTemporaryRecordManager::FlushWriteBuffer() {
    if (BufferedCount <= 0) return;
    if (BufferedCount > WriteBufferRecords)
        throw EQUVException(QUVErrTemporaryRecordManagerFlushWriteBufferInvalidRecord, "Invalid record count = %d. Limit is %d", {BufferedCount, WriteBufferRecords});
    const std::int64_t position = (RecordCount - MemoryLimit - BufferedCount) * RecordSize;
    if (!SpillStream || SpillStream->Seek(position, rtl::TSeekOrigin::soBeginning) != position)
        throw EQUVException(QUVErrTemporaryRecordManagerFlushWriteBufferCannotSet, QUVStreamSeekMessage,
                            {position, SpillStream ? SpillStream->Position() : 0, SpillStream ? SpillStream->Size() : 0});
    const std::int32_t count = BufferedCount * RecordSize;
    if (SpillStream->Write(WriteBuffer.get(), count) != count) throw EQUVException(QUVErrTemporaryRecordManagerFlushWriteBufferWritingStream, "Error writing to stream");
    BufferedCount = 0;
}

// Copies row n into the caller's buffer, which must hold RecordSize bytes. A number out of range
// throws; GetRecord checks the range beforehand and reports it as a result instead.
void TQUVTemporaryRecordManager::ReadRecord(std::int64_t n, void* buffer) {
    if (n < 0 || n >= RecordCount) throw EQUVException(QUVErrTemporaryRecordManagerReadRecordRetreivingRecord, "Error retreiving record");
    if (!MemoryOnly && n >= MemoryLimit) {
        // The wanted row may still be in the write buffer, so it is brought into the file before
        // reading.
        FlushWriteBuffer();
        const std::int64_t position = (n - MemoryLimit) * RecordSize;
        if (!SpillStream || SpillStream->Seek(position, rtl::TSeekOrigin::soBeginning) != position)
            throw EQUVException(QUVErrTemporaryRecordManagerReadRecordCannotSet, QUVStreamSeekMessage,
                                {position, SpillStream ? SpillStream->Position() : 0, SpillStream ? SpillStream->Size() : 0});
        const std::int32_t got = SpillStream->Read(buffer, RecordSize);
        if (got != RecordSize)
            throw EQUVException(QUVErrTemporaryRecordManagerReadRecordCannotRead, QUVStreamReadMessage, {position, SpillStream->Size(), RecordSize, got});
        return;
    }
    if (n >= MemoryCount) throw EQUVException(QUVErrTemporaryRecordManagerReadRecordRetreivingRecord, "Error retreiving record");
    std::memcpy(buffer, RecordAt(n), static_cast<std::size_t>(RecordSize));
}

// Rewrites the rows in ascending order of one integer field, nulls first. Returns false with
// nothing changed if the type is not an integer, a journal is open or some row is outside memory.
// Record ids are positions, so afterwards an id stands for a different row, and the caller must
// reset whatever holds one.
bool TQUVTemporaryRecordManager::SortByInteger(std::int32_t fieldNo, std::int32_t offset, QUVBaseDataType type) {
    // Integer types only (the probe's own eight bytes read as the type).
    std::int64_t probe = 0;
    if (!QUVLoadIntegerValue(&probe, type, probe)) return false;
    // A rollback drops the newest rows by position, which works only while rows lie in the order
    // they were added; hence no sorting during a journal.
    if (journaling_ || BufferedCount != 0 || RecordCount != MemoryCount) return false;
    struct TRank {
        bool NotNull;
        std::int64_t Value;
        std::int64_t Record;
    };
    std::vector<TRank> ranks(static_cast<std::size_t>(RecordCount));
    for (std::int64_t n = 0; n < RecordCount; ++n) {
        const std::uint8_t* record = RecordAt(n);
        const std::uint8_t* at = record + offset;
        std::int64_t value = 0;
        QUVLoadIntegerValue(at, type, value);
        const bool notNull = !QUVGetNullBit(fieldNo, record);
        // Nulls all get the value 0, whatever bytes their field holds, so they tie with each other
        // and keep their order. Rows with 5, null, 3, 5 end up as rows 1, 2, 0, 3.
        ranks[static_cast<std::size_t>(n)] = {notNull, notNull ? value : 0, n};
    }
    // The record number last: no two ranks are equal.
    std::sort(ranks.begin(), ranks.end(), [](const TRank& a, const TRank& b) {
        // When just one of the two is null, this is true exactly if b is the one with a value,
        // which puts the null first.
        if (a.NotNull != b.NotNull) return b.NotNull;
        if (a.Value != b.Value) return a.Value < b.Value;
        return a.Record < b.Record;
    });
    const auto size = static_cast<std::size_t>(RecordSize);
    // A full second copy of the rows is needed because the chunks are overwritten in place. It is
    // allocated before the first row is written back, so running out of memory here leaves the
    // table unsorted but whole.
    std::vector<std::uint8_t> sorted(size * ranks.size());
    for (std::size_t i = 0; i < ranks.size(); ++i)
        std::memcpy(sorted.data() + i * size, RecordAt(ranks[i].Record), size);
    for (std::size_t i = 0; i < ranks.size(); ++i)
        std::memcpy(RecordAt(static_cast<std::int64_t>(i)), sorted.data() + i * size, size);
    ++ChangeCounter;
    return true;
}

// Finds the row a navigation request leads to and fills in its id and, if a buffer is given, its
// bytes. Starting from the first edge only makes sense with the next mode and from the last edge
// only with prior; current at either edge gives a missing record. An empty table answers after
// last for every mode.
void TQUVTemporaryRecordManager::GetRecord(std::int32_t /*sessionId*/, TQUVNavigationRequest& request) {
    const std::int64_t count = RecordCount;
    if (count == 0) {
        request.Result = QUVRecordAfterLast;
        return;
    }
    std::int64_t n = 0;
    if (request.GoFirst) {
        if (request.Mode != QUVNavigateNext) {
            request.Result = request.Mode == QUVNavigatePrior ? QUVRecordBeforeFirst : QUVRecordMissing;
            return;
        }
        request.GoFirst = false;
    } else if (request.GoLast) {
        if (request.Mode != QUVNavigatePrior) {
            request.Result = request.Mode == QUVNavigateNext ? QUVRecordAfterLast : QUVRecordMissing;
            return;
        }
        n = count - 1;
        request.GoLast = false;
    } else {
        const std::int64_t current = RecordNumber(request.RecordId);
        switch (request.Mode) {
        case QUVNavigateCurrent:
            if (current >= count) {
                request.Result = QUVRecordMissing;
                return;
            }
            n = current;
            break;
        case QUVNavigateNext:
            if (current >= count - 1) {
                request.Result = QUVRecordAfterLast;
                return;
            }
            n = current + 1;
            break;
        case QUVNavigatePrior:
            if (current <= 0) {
                request.Result = QUVRecordBeforeFirst;
                return;
            }
            // The current row may lie past the end after a rollback cut rows off. With 10 rows
            // left and a position of 15, prior goes to row 9, the last one.
            n = std::min(current - 1, count - 1);
            break;
        default: request.Result = QUVRecordMissing; return;
        }
    }
    if (request.Buffer) ReadRecord(n, request.Buffer);
    request.RecordId = RecordIdOf(n);
    request.Result = QUVRecordFound;
}

std::int32_t TQUVTemporaryRecordManager::CompareRecordIds(const TQUVRecordId& a, const TQUVRecordId& b) {
    const std::int64_t x = RecordNumber(a), y = RecordNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The position is exact here, since row numbers have no gaps: row 0 gives 1. An id past the end
// gives -1.
std::int64_t TQUVTemporaryRecordManager::GetApproximateRecordNo(std::int32_t /*sessionId*/,
                                                                const TQUVRecordId& recordId) {
    const std::int64_t n = RecordNumber(recordId);
    return n < RecordCount ? n + 1 : -1;
}

// Notes the row count to return to. Further calls in the same transaction do nothing, so the count
// stays the one from before its first change.
void TQUVTemporaryRecordManager::StartJournal() {
    if (journaling_) return;
    journaling_ = true;
    journalCount_ = RecordCount;
    journalCounter_ = ChangeCounter;
    emptied_.reset();
}

void TQUVTemporaryRecordManager::CommitJournal() {
    journaling_ = false;
    if (emptied_) DropChunks(emptied_->Chunks, 0);
    emptied_.reset();
}

// Brings back the set-aside rows if the table was emptied, then cuts off the rows added since the
// journal began. Both steps are needed when rows were added before the emptying: 10 rows, 3 added,
// emptied, gives back 13 and then cuts to 10. Call it only while a journal is open, because the
// count it cuts to would otherwise be left over from an earlier one.
void TQUVTemporaryRecordManager::RollbackJournal() {
    journaling_ = false;
    std::int32_t highest = std::max(ChangeCounter, journalCounter_);
    if (emptied_) {
        DropChunks(Chunks, 0);
        Chunks = std::move(emptied_->Chunks);
        MemoryCount = emptied_->MemoryCount;
        MemoryCapacity = emptied_->MemoryCapacity;
        SpillStream = std::move(emptied_->SpillStream);
        RecordCount = emptied_->RecordCount;
        // Whatever is in the write buffer belongs to the rows just thrown away; the restored ones
        // were flushed before they were set aside.
        BufferedCount = 0;
        highest = std::max(highest, emptied_->ChangeCounter);
        emptied_.reset();
    }
    // Records are only ever appended: dropping the newest ones is enough.
    Truncate(journalCount_);
    // The counter moves on instead of returning to its old value, so that the rollback itself
    // shows as a change. If it stood at 7 at the start and is 12 now, it becomes 13; at the top of
    // its range it starts again at 1.
    ChangeCounter = highest == INT32_MAX ? 1 : highest + 1;
}

// Keeps the first count rows; a count at or above the present one does nothing. With 1000 rows in
// memory, 5 more spilled and 2 of those still buffered, cutting to 1004 leaves 1 buffered, while
// cutting to 900 leaves none and 900 in memory. Reserved memory is kept, so later inserts fill it
// again.
void TQUVTemporaryRecordManager::Truncate(std::int64_t count) {
    if (count < 0 || count >= RecordCount) return;
    // Buffered records are the newest ones; what the file holds past the end is overwritten later.
    const std::int64_t dropped = RecordCount - count;
    BufferedCount = static_cast<std::int32_t>(std::max<std::int64_t>(0, BufferedCount - dropped));
    MemoryCount = static_cast<std::int32_t>(std::min<std::int64_t>(MemoryCount, count));
    RecordCount = count;
}

// ---- TQUVTemporaryPageManager -----------------------------------------------

TQUVTemporaryPageManager::TQUVTemporaryPageManager(bool memoryOnly, const TQUVTemporaryStorage& storage)
    : MemoryPageLimit(0), MemoryPages(std::make_unique<TQUVMemoryPageManager>()), MemoryOnly(memoryOnly),
      Storage(storage) {
    // With no header the whole page is data. The page limit in memory is fixed here, and a budget
    // smaller than one page makes it 0, which sends pages to the spill file unless the manager is
    // memory only.
    PageSize = QUVTemporaryPageSize;
    PageHeaderSize = 0;
    PageDataSize = QUVTemporaryPageSize;
    MemoryPageLimit = ClampToInt32(Storage.Budget() / QUVTemporaryPageSize);
    // Never saved: a new page's block is not cleared first.
    MemoryPages->ZeroNewPages = false;
}

TQUVTemporaryPageManager::~TQUVTemporaryPageManager() = default;

// The bounds are tested before the bit is read, as the bitmap is only as long as the highest page
// number given out so far requires.
void TQUVTemporaryPageManager::CheckAllocated(std::int32_t pageNo, std::int32_t code) const {
    if (pageNo < 0 || pageNo >= UsedPages.BitCount() || !UsedPages.GetBit(pageNo))
        throw EQUVException(code, QUVPageNotAllocatedMessage);
}

// HighWater is one above the highest page number handed out. It must be raised before this call,
// and the bit for the new page may be set only after it.
void TQUVTemporaryPageManager::GrowUsedPages() {
    if (UsedPages.BitCount() < HighWater) UsedPages.SetSize(HighWater);
}

// Gives the page a number and a buffer. While HighWater is below the limit the memory page manager
// chooses the number, which may lie below HighWater; after that, numbers simply count upward and
// the page's place in the file follows from its number.
void TQUVTemporaryPageManager::AllocatePageNo(TQUVPage& page) {
    const std::int32_t h = HighWater;
    if (MemoryOnly || h < MemoryPageLimit) {
        MemoryPages->AllocatePageNo(page);
        if (page.PageNo >= HighWater) {
            HighWater = page.PageNo + 1;
            GrowUsedPages();
        }
        UsedPages.SetBit(page.PageNo, true);
        ++PageCount;
        return;
    }
    if (h == INT32_MAX) throw EQUVException(QUVErrPageManagerAddNewPageInvalidPage, QUVInvalidPageNumberMessage);
    if (!SpillStream) SpillStream = Storage.NewSpillFile();
    // The file grows by half again of what it needs, before anything changes here.
    const std::int64_t needed = std::int64_t(QUVTemporaryPageSize) * (std::int64_t(h) + 1);
    // Page 100 needs 101 pages of file, so the file is set to 151 and a half pages and the
    // following 50 allocations need no resize. A failure here leaves the page count and bitmap
    // untouched.
    if (SpillStream->Size() < needed) SpillStream->SetSize(needed * 3 / 2);
    HighWater = h + 1;
    GrowUsedPages();
    UsedPages.SetBit(h, true);
    ++PageCount;
    page.PageNo = h;
    if (!page.Buffer || !page.OwnsBuffer) {
        // A buffer the page does not own is another holder's memory. The pointer is dropped so
        // that the contents of a spilled page go into a block of the page's own.
        page.Buffer = nullptr;
        page.AllocBuffer();
    }
}

// Expects an allocated page: the count is lowered without a check. For a spilled page only the bit
// is cleared, and its place in the file stays.
void TQUVTemporaryPageManager::FreePageNo(std::int32_t pageNo) {
    UsedPages.SetBit(pageNo, false);
    --PageCount;
    if (IsMemoryPage(pageNo)) MemoryPages->FreePageNo(pageNo);
}

bool TQUVTemporaryPageManager::ReadPage(TQUVPage& page) {
    CheckAllocated(page.PageNo, QUVErrTemporaryPageManagerReadPagePageNotAllocatedPageNo);
    if (IsMemoryPage(page.PageNo)) return MemoryPages->ReadPage(page);
    if (!SpillStream) throw EQUVException(QUVErrTemporaryPageManagerReadPageInvalidPointer, "Invalid pointer");
    if (!page.Buffer || !page.OwnsBuffer) {
        page.Buffer = nullptr;
        page.AllocBuffer();
    }
    SeekStreamChecked(*SpillStream, QUVErrTemporaryPageManagerReadPageSeekSpillStreamPageNo, std::int64_t(page.PageNo) * QUVTemporaryPageSize);
    ReadStreamChecked(page.Buffer, QUVTemporaryPageSize, *SpillStream, QUVErrTemporaryPageManagerReadPageReadBufferQUVTemporaryPageSize);
    return true;
}

// Unlike ReadPage this creates a missing spill file, since there is nothing to read from a file
// not yet made but there may well be something to write to it.
void TQUVTemporaryPageManager::WritePage(TQUVPage& page) {
    CheckAllocated(page.PageNo, QUVErrTemporaryPageManagerWritePagePageNotAllocatedPageNo);
    if (IsMemoryPage(page.PageNo)) {
        MemoryPages->WritePage(page);
        return;
    }
    if (!SpillStream) SpillStream = Storage.NewSpillFile();
    SeekStreamChecked(*SpillStream, QUVErrTemporaryPageManagerWritePageSeekSpillStreamPageNo, std::int64_t(page.PageNo) * QUVTemporaryPageSize);
    WriteStreamChecked(page.Buffer, QUVTemporaryPageSize, *SpillStream, QUVErrTemporaryPageManagerWritePageWriteBufferQUVTemporaryPageSize);
}

// ---- TQUVTemporaryTableData -------------------------------------------------

namespace {

constexpr std::int32_t kBlobHeaderSize = 20;  // int32 block count, int64 plain size, int64 raw size
constexpr std::int32_t kBlobStreamCapacity = 1048576;

// A BLOB field in a row holds no value, only the 64-bit offset of the value's header in the
// table's BLOB stream. It means something only when the field is not null, so test the null bit
// first.
std::int64_t BlobPosition(const TQUVFieldDef& field, const void* record) {
    return rtl::LoadI64(static_cast<const std::uint8_t*>(record) + field.MemoryOffset, 0);
}

void SetBlobPosition(const TQUVFieldDef& field, std::int32_t fieldNo, void* record, std::int64_t position) {
    std::uint8_t* bytes = static_cast<std::uint8_t*>(record) + field.MemoryOffset;
    // The field can be wider than the 8 bytes of the offset, so the rest is zeroed rather than
    // left with old bytes. The null bit is cleared last, and callers come here only once the value
    // is completely written.
    std::memset(bytes, 0, static_cast<std::size_t>(field.MemoryDataSize));
    rtl::StoreI64(bytes, 0, position);
    QUVSetNullBit(false, fieldNo, record);
}

} // namespace

TQUVTemporaryTableData::TQUVTemporaryTableData(TQUVTemporaryDatabaseData& databaseData, std::int32_t growthStep,
                                               std::int32_t writeBufferRecords, const TQUVTemporaryStorage& storage)
    : TQUVTableData(databaseData), OwnPages(std::make_unique<TQUVTemporaryPageManager>(false, storage)),
      WriteBufferRecords(writeBufferRecords), GrowthStep(growthStep), Storage(storage) {
    // The base class gets a plain pointer while OwnPages keeps ownership, so whenever OwnPages is
    // replaced this pointer and the lock pointer must be set again, as CreateTable does.
    PageManager = OwnPages.get();
    OwnPages->CallerLock = &DatabaseData->EngineLock;
}

TQUVTemporaryTableData::~TQUVTemporaryTableData() {
    // Memory and private files go with the object; the indexes go first,
    // while the page store they read is still there.
    IndexManager.reset();
}

// The cast holds because CreateRecordManager installs exactly this type. Without a record manager
// the checked getter raises the error.
TQUVTemporaryRecordManager& TQUVTemporaryTableData::Records() const {
    return static_cast<TQUVTemporaryRecordManager&>(CheckedRecordManager(QUVTableWithoutManagerCode));
}

const TQUVFieldDefs& TQUVTemporaryTableData::Fields() const {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->FieldDefs;
}

TQUVStream& TQUVTemporaryTableData::CheckedBlobStream(std::int32_t code) const {
    if (!BlobStream) throw EQUVException(code, QUVNilPointerMessage);
    return *BlobStream;
}

void TQUVTemporaryTableData::NewBlobStream() {
    if (TempStorageMode != 0)
        BlobStream = std::make_unique<TQUVMemoryStream>(nullptr, kBlobStreamCapacity);
    else
        BlobStream = std::make_unique<TQUVTemporaryStream>(false);
}

// The first session to change the table in a transaction stays recorded until EndTransaction
// clears it, which lets the end of another session's transaction pass this table by.
void TQUVTemporaryTableData::JoinTransaction(const TQUVCursor& cursor) {
    if (!transactionSession_) transactionSession_ = cursor.Session;
}

// Has to be called before a change, under the engine lock. The first call in a transaction copies
// the autoincrement counters and then starts the row journal; the order matters, because an open
// journal is the sign that the counters are already copied. Outside a transaction it does nothing.
void TQUVTemporaryTableData::JournalChange(TQUVCursor& cursor) {
    if (!cursor.Session || !cursor.Session->InTransaction) return;
    JoinTransaction(cursor);
    if (!Records().Journaling() && FieldManager) transactionCounters_ = FieldManager->AutoincCounters();
    Records().StartJournal();
}

// Called after each change, also within a transaction: there it records the session and passes the
// flag on to the page commit. The cursor must have a session.
void TQUVTemporaryTableData::CommitOutsideTransaction(TQUVCursor& cursor) {
    if (cursor.Session->InTransaction) JoinTransaction(cursor);
    CommitSessionPages(SessionIdOf(cursor), cursor.Session->InTransaction);
}

void TQUVTemporaryTableData::CreateRecordManager() {
    RecordManager = std::make_unique<TQUVTemporaryRecordManager>(GetRecordBufferSize(), TempStorageMode != 0,
                                                                 GrowthStep, WriteBufferRecords, Storage);
}

void TQUVTemporaryTableData::CreateFields(const TQUVFieldDefs& fieldDefs) {
    FieldManager = std::make_unique<TQUVBaseFieldManager>(this);
    TQUVTableData::CreateFields(fieldDefs);
}

// The index manager keeps working with the page store passed here, so the store must be settled
// before this call and not be replaced while the manager lives.
void TQUVTemporaryTableData::CreateIndexes(const TQUVIndexDefs& indexDefs) {
    IndexManager = std::make_unique<TQUVBaseIndexManager>(this, OwnPages.get());
    TQUVTableData::CreateIndexes(indexDefs);
}

void TQUVTemporaryTableData::CreateConstraints(const TQUVConstraintDefs& constraintDefs) {
    ConstraintManager = std::make_unique<TQUVBaseConstraintManager>(this);
    TQUVTableData::CreateConstraints(constraintDefs);
}

// Builds the table in a fixed order: page store, fields, indexes, constraints, then the record
// manager, whose row size is asked for only once the fields exist. The cursor learns the row
// layout before the indexes are created through it.
void TQUVTemporaryTableData::CreateTable(TQUVCursor& cursor, const TQUVFieldDefs& fieldDefs,
                                         const TQUVIndexDefs& indexDefs, const TQUVConstraintDefs& constraintDefs) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (fieldDefs.GetCount() == 0) throw EQUVException(QUVErrTemporaryTableDataCreateTableCreatingTable, "Error creating table - no fields were specified");
    TableName = cursor.TableName;
    TempStorageMode = cursor.TempStorageMode;
    // The old indexes go before their page store may be replaced below, the same order as in the
    // destructor.
    IndexManager.reset();
    // The store made with the table data serves while nothing has used it:
    // each result table of a statement is created once, right after it is made.
    const TQUVTemporaryPageManager* pages = OwnPages.get();
    const bool unused = pages && pages->PageCount == 0 && pages->HighWater == 0 && !pages->SpillStream &&
                        pages->SessionCount() == 0 && pages->SharedList.GetCount() == 0 &&
                        pages->DiscardCount() == 0 && pages->LayoutStamp() == 0;
    if (unused) {
        // The store was made with spilling allowed, before the storage mode was known, so a reused
        // one is given the mode now.
        OwnPages->MemoryOnly = TempStorageMode != 0;
    } else {
        OwnPages = std::make_unique<TQUVTemporaryPageManager>(TempStorageMode != 0, Storage);
        PageManager = OwnPages.get();
        OwnPages->CallerLock = &DatabaseData->EngineLock;
    }
    CreateFields(fieldDefs);
    CreateIndexes(indexDefs);
    CreateConstraints(constraintDefs);
    CreateRecordManager();
    GetCursorRecordInfo(cursor);
    if (FieldManager->HasBlobFields()) NewBlobStream();
    IndexManager->CreateAllIndexes(&cursor);
    CommitOutsideTransaction(cursor);
}

void TQUVTemporaryTableData::DeleteTable(TQUVCursor* cursor, bool ignoreCursors) {
    TQUVTableData::DeleteTable(cursor, ignoreCursors);
    if (ignoreCursors && !Cursors.empty()) return;
    // This hands the object itself over to be freed, so it is the last statement and no member may
    // be used after it. With cursors ignored but still attached the object stays.
    DatabaseData->FreeTableData(*this);
}

// The journal is started first, because an open journal is what makes the BLOB stream and the rows
// be set aside instead of dropped. A second emptying in the same transaction keeps the first
// stream and drops the newer one. A new stream is in place before rows can be added again.
void TQUVTemporaryTableData::EmptyTable(TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (cursor) JournalChange(*cursor);
    // The values go with their stream; a transaction keeps it for a rollback.
    if (RecordManager && Records().Journaling() && !emptiedBlobStream_)
        emptiedBlobStream_ = std::move(BlobStream);
    BlobStream.reset();
    if (FieldManager && FieldManager->HasBlobFields()) NewBlobStream();
    TQUVTableData::EmptyTable(cursor);
    if (RecordManager) Records().EmptyRecords(QUVDirectSessionId);
    OwnPages->CommitSessionPages(QUVDirectSessionId);
    if (cursor) CommitOutsideTransaction(*cursor);
}

void TQUVTemporaryTableData::AddCursor(TQUVCursor& cursor) {
    TableName = cursor.TableName;
    TQUVTableData::AddCursor(cursor);
}

void TQUVTemporaryTableData::AddIndex(TQUVIndexDef& indexDef, TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::AddIndex(indexDef, cursor);
    CommitOutsideTransaction(cursor);
}

void TQUVTemporaryTableData::DeleteIndex(std::int32_t indexId, TQUVCursor* cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVTableData::DeleteIndex(indexId, cursor);
    if (cursor)
        CommitOutsideTransaction(*cursor);
    else
        OwnPages->CommitSessionPages(QUVDirectSessionId);
}

std::int64_t TQUVTemporaryTableData::GetMaxRecordOrdinal(std::int32_t) { return Records().RecordCount; }

std::int64_t TQUVTemporaryTableData::RecordIdToOrdinal(const TQUVRecordId& recordId) {
    return TQUVTemporaryRecordManager::RecordNumber(recordId);
}

void TQUVTemporaryTableData::OrdinalToRecordId(TQUVRecordId& recordId, std::int64_t ordinal) {
    recordId = TQUVTemporaryRecordManager::RecordIdOf(ordinal);
}

// Adds a header and the raw bytes at the end of the stream and returns the header's offset. The
// bytes come either from rawStream, read from its start, or from raw. A value of 100 bytes written
// at 500 takes 120, so the next one starts at 620. Earlier values are not overwritten, so rows
// that still point to them stay readable, and a failure here leaves the row as it was.
std::int64_t TQUVTemporaryTableData::AppendBlob(std::int32_t blockCount, std::int64_t plainSize,
                                                TQUVStream* rawStream, const std::uint8_t* raw, std::int64_t rawSize,
                                                std::int32_t seekCode, std::int32_t writeCode) {
    TQUVStream& stream = *BlobStream;
    const std::int64_t position = stream.Size();
    SeekStreamChecked(stream, seekCode, position);
    std::uint8_t header[kBlobHeaderSize];
    rtl::StoreI32(header, 0, blockCount);
    rtl::StoreI64(header, 4, plainSize);
    rtl::StoreI64(header, 12, rawSize);
    WriteStreamChecked(header, kBlobHeaderSize, stream, writeCode);
    if (rawStream) rawStream->SetPosition(0);
    TQUVMemoryHolder chunk;
    // Only a stream source needs a buffer, and no more than one block of it however large the
    // value is.
    if (rawStream && rawSize > 0) chunk = TQUVMemoryHolder(std::min<std::int64_t>(rawSize, QUVDefaultStreamBlockSize));
    for (std::int64_t done = 0; done < rawSize;) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(rawSize - done, QUVDefaultStreamBlockSize));
        const std::uint8_t* bytes = raw ? raw + done : chunk.get();
        if (rawStream) ReadStreamChecked(chunk.get(), count, *rawStream, writeCode);
        WriteStreamChecked(bytes, count, stream, writeCode);
        done += count;
    }
    return position;
}

// Reads and checks the header at a position and leaves the stream at the first raw byte, where
// GetBlobData goes on reading. In a stream of 100 bytes the last valid position is 80. The raw
// size is held against what is left in the stream before a caller allocates memory by it.
TQUVBlobDataRecord TQUVTemporaryTableData::ReadBlobHeader(std::int64_t position, std::int32_t seekCode,
                                                          std::int32_t readCode) {
    TQUVStream& stream = *BlobStream;
    const std::int64_t size = stream.Size();
    if (position < 0 || position > size - kBlobHeaderSize)
        throw EQUVException(seekCode, QUVStreamSeekMessage, {position, stream.Position(), size});
    SeekStreamChecked(stream, seekCode, position);
    std::uint8_t header[kBlobHeaderSize];
    ReadStreamChecked(header, kBlobHeaderSize, stream, readCode);
    TQUVBlobDataRecord data;
    data.BlockCount = rtl::LoadI32(header, 0);
    data.PlainSize = rtl::LoadI64(header, 4);
    data.RawSize = rtl::LoadI64(header, 12);
    const std::int64_t available = size - position - kBlobHeaderSize;
    if (data.BlockCount < 0 || data.PlainSize < 0 || data.RawSize < 0 || data.RawSize > available)
        throw EQUVException(readCode, QUVStreamReadMessage, {position, size, data.RawSize, available});
    return data;
}

// Stores an edited value by appending it whole and pointing the current row at the new copy. An
// unmodified stream changes nothing, and a value of no bytes becomes null, so an empty BLOB and a
// null one are the same here.
void TQUVTemporaryTableData::SetBlobFromStream(TQUVCursor& cursor, std::int32_t fieldNo,
                                               TQUVLocalBLOBStream& stream) {
    TQUVEngineLockGuard guard(*DatabaseData);
    CheckedBlobStream(QUVErrTemporaryTableDataSetBlobFromStreamNoBlobStream);
    const TQUVFieldDef& field = QUVBlobFieldDef(Fields(), fieldNo);
    if (!stream.Modified) return;
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrTemporaryTableDataSetBlobFromStreamNoCurrentRecord, QUVNilPointerMessage);
    TQUVCompressedBLOBStream& compressed = stream.Compressed();
    if (compressed.PlainSize() == 0) {
        QUVSetNullBit(true, fieldNo, cursor.CurrentRecord);
        return;
    }
    const std::int64_t blockCount = compressed.Descriptor().BlockCount;
    if (blockCount < 0 || blockCount > INT32_MAX)
        throw EQUVException(QUVErrMemoryBlobValuesSetFromStreamInvalidBLOB, "Invalid BLOB block count = %d", {blockCount});
    TQUVStream& raw = stream.RawStream();
    const std::int64_t position = AppendBlob(static_cast<std::int32_t>(blockCount), compressed.PlainSize(), &raw,
                                             nullptr, raw.Size(), QUVErrTemporaryTableDataSetBlobFromStreamAppendBlobPositionSeek, QUVErrTemporaryTableDataSetBlobFromStreamAppendBlobPositionWrite);
    SetBlobPosition(field, fieldNo, cursor.CurrentRecord, position);
}

// Opens a value for reading or editing on a private copy of its raw bytes; the table sees an edit
// only when SetBlobFromStream stores it. It starts empty when inserting, when opened for writing,
// without a current row or when the field is null.
std::unique_ptr<TQUVLocalBLOBStream> TQUVTemporaryTableData::OpenBlobStream(TQUVCursor& cursor, bool inserting,
                                                                            std::uint8_t mode, std::int32_t fieldNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    TQUVStream& blobs = CheckedBlobStream(QUVErrTemporaryTableDataOpenBlobStreamNoBlobStreamBlobs);
    const TQUVFieldDef& field = QUVBlobFieldDef(Fields(), fieldNo);
    TQUVBlobDescriptor descriptor;
    // Block size, algorithm and level are not in the stored header. They come from the field's
    // definition, which therefore has to match the one the value was written with.
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.Algorithm = field.BlobCompressionAlgorithm;
    descriptor.Level = field.BlobCompressionMode;
    auto raw = std::make_unique<TQUVTemporaryStream>(TempStorageMode != 0);
    const std::uint8_t* record = cursor.CurrentRecord;
    const bool newValue = inserting || mode == QUVBlobOpenWrite || !record || QUVGetNullBit(fieldNo, record);
    if (!newValue) {
        const std::int64_t position = BlobPosition(field, record);
        const TQUVBlobDataRecord data = ReadBlobHeader(position, QUVErrTemporaryTableDataOpenBlobStreamBlobHeaderDataSeek, QUVErrTemporaryTableDataOpenBlobStreamBlobHeaderDataRead);
        raw->LoadRange(blobs, position + kBlobHeaderSize, data.RawSize);
        raw->SetPosition(0);
        descriptor.BlockCount = data.BlockCount;
        descriptor.PlainSize = data.PlainSize;
    }
    // The compressed stream is built over the raw stream object. Moving the two pointers on the
    // next line leaves that object in place, so the connection holds.
    auto compressed = std::make_unique<TQUVCompressedBLOBStream>(*raw, descriptor, newValue);
    return std::make_unique<TQUVLocalBLOBStream>(std::move(raw), std::move(compressed), fieldNo, mode, &cursor);
}

// Returns a value's raw bytes, still compressed if they were stored so, in a block that the caller
// then owns and gives back through ReleaseCachedBlob. A null field yields a null pointer and an
// empty description, and a value without raw bytes also has no block.
void TQUVTemporaryTableData::GetBlobData(TQUVCursor&, std::int32_t fieldNo, std::uint8_t*& raw,
                                         TQUVBlobDataRecord& data, void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    raw = nullptr;
    data = TQUVBlobDataRecord();
    const TQUVFieldDef& field = QUVBlobFieldDef(Fields(), fieldNo);
    if (QUVGetNullBit(fieldNo, record)) return;
    TQUVStream& blobs = CheckedBlobStream(QUVErrTemporaryTableDataGetBlobDataNoBlobStreamBlobs);
    // The stream position is shared with other users of the stream, so it is put back after the
    // read.
    const std::int64_t keep = blobs.Position();
    const TQUVBlobDataRecord found = ReadBlobHeader(BlobPosition(field, record), QUVErrTemporaryTableDataGetBlobDataNoBlobStreamBlobs, QUVErrTemporaryTableDataGetBlobDataBlobHeaderFoundRead);
    TQUVMemoryHolder bytes;
    if (found.RawSize > 0) bytes = TQUVMemoryHolder(found.RawSize);
    for (std::int64_t done = 0; done < found.RawSize;) {
        // A single read takes a 32-bit count, so values above 1 GiB are read in pieces.
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(found.RawSize - done, 1 << 30));
        ReadStreamChecked(bytes.get() + done, count, blobs, QUVErrTemporaryTableDataGetBlobDataBlobHeaderFoundRead);
        done += count;
    }
    blobs.SetPosition(keep);
    // The holder gives up ownership only after all reads have succeeded; until then an exception
    // frees the block.
    raw = static_cast<std::uint8_t*>(bytes.release());
    data = found;
}

// The counterpart of GetBlobData: the raw bytes go in as they are, with no new compression, and
// the row gets the new offset. A plain size of 0 makes the field null. A missing pointer is
// accepted only if there are no raw bytes to copy.
void TQUVTemporaryTableData::SetBlobData(TQUVCursor&, std::int32_t fieldNo, const std::uint8_t* raw,
                                         const TQUVBlobDataRecord& data, void* record) {
    TQUVEngineLockGuard guard(*DatabaseData);
    CheckedBlobStream(QUVErrTemporaryTableDataSetBlobDataNoBlobStream);
    const TQUVFieldDef& field = QUVBlobFieldDef(Fields(), fieldNo);
    if (data.PlainSize == 0) {
        QUVSetNullBit(true, fieldNo, record);
        return;
    }
    if (data.RawSize < 0 || (data.RawSize > 0 && !raw)) throw EQUVException(QUVErrTemporaryTableDataSetBlobFromStreamNoCurrentRecord, QUVNilPointerMessage);
    const std::int64_t position =
        AppendBlob(data.BlockCount, data.PlainSize, nullptr, raw, data.RawSize, QUVErrTemporaryTableDataSetBlobDataAppendBlobPositionSeek, QUVErrTemporaryTableDataSetBlobDataAppendBlobPositionWrite);
    SetBlobPosition(field, fieldNo, record, position);
}

void TQUVTemporaryTableData::ReleaseCachedBlob(void*, std::int32_t, std::uint8_t*& raw) {
    if (!raw) return;
    void* block = raw;
    // The caller's pointer is cleared before the block is released, so calling this twice with the
    // same variable does nothing the second time.
    raw = nullptr;
    QUVMemoryManager.Release(block);
}

bool TQUVTemporaryTableData::InsertRecord(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    return StoreNewRecord(cursor, false);
}

// True if storing a row needs no index keys and no autoincrement values. Callers of the plain
// inserts should ask this first, as those skip both without checking again.
bool TQUVTemporaryTableData::StoresPlainRecords() const {
    return IndexManager && IndexManager->IndexDefs.GetCount() == 0 && FieldManager &&
           !FieldManager->HasAutoincFields();
}

// Takes no lock itself: the caller holds it, which saves taking it anew for each row.
bool TQUVTemporaryTableData::InsertPlainRecord(TQUVCursor& cursor) {
    QUV_ASSERT(DatabaseData->EngineLock.HeldByThisThread(), "records change under the database data's lock");
    return StoreNewRecord(cursor, true);
}

// Journals, stores the row and commits. A refused row returns false and leaves the cursor's flags
// alone. An exception cuts the table back to its row count from before, so no row stays behind
// without the work that should have followed it.
bool TQUVTemporaryTableData::StoreNewRecord(TQUVCursor& cursor, bool plain) {
    if (!RecordManager) throw EQUVException(QUVErrTemporaryTableDataInsertRecordNoRecordManager, QUVNilPointerMessage);
    if (!cursor.CurrentRecord) throw EQUVException(QUVErrTemporaryTableDataInsertRecordNoCurrentRecord, QUVNilPointerMessage);
    JournalChange(cursor);
    TQUVTemporaryRecordManager& records = Records();
    const std::int64_t before = records.RecordCount;
    try {
        if (!(plain ? StorePlainRecord(cursor) : InsertRecordAndKeys(cursor))) return false;
    } catch (...) {
        // Records cannot be deleted one by one: the newest goes by truncation.
        records.Truncate(before);
        throw;
    }
    cursor.Bof = false;
    cursor.Eof = false;
    CommitOutsideTransaction(cursor);
    return true;
}

// Stores up to count rows and returns how many went in; it stops at the first refused row. The
// rows in the caller's memory serve one after another as the cursor's current record, and the
// cursor gets its own buffer back at the end.
std::int32_t TQUVTemporaryTableData::InsertPlainRecords(TQUVCursor& cursor, std::uint8_t* records, std::int32_t count,
                                                        std::size_t stride) {
    QUV_ASSERT(DatabaseData->EngineLock.HeldByThisThread(), "records change under the database data's lock");
    if (!RecordManager) throw EQUVException(QUVErrTemporaryTableDataInsertRecordNoRecordManager, QUVNilPointerMessage);
    if (count <= 0) return 0;
    JournalChange(cursor);
    TQUVTemporaryRecordManager& manager = Records();
    std::int32_t stored = 0;
    // Each record is the cursor's while it is stored (a built filter bitmap
    // tests it there); what was stored is committed also when a later
    // record throws.
    std::uint8_t* const own = cursor.CurrentRecord;
    // Runs on every way out, exceptions included. It reads stored by reference, so each path must
    // bring that count up to date before it leaves; with nothing stored there is nothing to
    // commit.
    const TQUVOnExit back([&] {
        cursor.CurrentRecord = own;
        if (stored == 0) return;
        cursor.Bof = false;
        cursor.Eof = false;
        CommitOutsideTransaction(cursor);
    });
    // A filter bitmap of this table not built yet has nothing to keep in
    // step (StorePlainRecord): the records only go in, all together.
    TQUVRecordBitmap* bitmap = cursor.FilterBitmap ? cursor.FilterBitmap->AsRecordBitmap() : nullptr;
    // Only an unbuilt bitmap of this very table allows the bulk path. With no bitmap at all,
    // StorePlainRecord still calls KeepFilterBitmapInStep for each row, so those rows take the
    // loop below.
    if (cursor.Session && bitmap && bitmap->TableData == this && !bitmap->Built) {
        stored = manager.InsertRecords(records, count, stride, cursor.RecordId);
        return stored;
    }
    for (; stored < count; ++stored) {
        cursor.CurrentRecord = records + std::size_t(stored) * stride;
        const std::int64_t before = manager.RecordCount;
        try {
            if (!StorePlainRecord(cursor)) break;
        } catch (...) {
            // Drops only the row that failed; the ones before it stay and are committed by the
            // exit step.
            manager.Truncate(before);
            throw;
        }
    }
    return stored;
}

bool TQUVTemporaryTableData::StorePlainRecord(TQUVCursor& cursor) {
    TQUVTemporaryRecordManager& records = Records();
    // Read before the insert raises it, because KeepFilterBitmapInStep is passed the counter from
    // before the change.
    const std::int32_t changeCounter = records.ChangeCounter;
    if (!records.InsertRecord(SessionIdOf(cursor), cursor.CurrentRecord, cursor.RecordId)) return false;
    // A filter bitmap of this table not built yet has nothing to keep in step.
    TQUVRecordBitmap* bitmap = cursor.FilterBitmap ? cursor.FilterBitmap->AsRecordBitmap() : nullptr;
    if (!bitmap || bitmap->TableData != this || bitmap->Built) KeepFilterBitmapInStep(cursor, changeCounter, false);
    return true;
}

// Sorting gives rows new ids, so it is refused when something else could hold on to the old ones:
// an index, a second cursor or a filter. False means that nothing was changed and the caller needs
// another way to get the order.
bool TQUVTemporaryTableData::SortRecordsByInteger(TQUVCursor& cursor, std::int32_t fieldNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager || !IndexManager || IndexManager->IndexDefs.GetCount() != 0 || !FieldManager ||
        FieldManager->HasBlobFields() || Cursors.size() != 1 || Cursors.front() != &cursor || cursor.IsFiltered() ||
        fieldNo < 0 || fieldNo >= FieldManager->FieldDefs.GetCount())
        return false;
    const TQUVFieldDef& field = FieldManager->FieldDefs.GetItem(fieldNo);
    if (!Records().SortByInteger(fieldNo, field.MemoryOffset, field.BaseType)) return false;
    // The old id would now stand for a different row, so the cursor is placed before the first
    // one.
    cursor.RecordId = TQUVRecordId();
    cursor.Bof = true;
    cursor.Eof = false;
    return true;
}

// Physical numbers start at 1 and row ids at 0: 5 selects row 4, and anything below 2 selects the
// first row. The upper end is not checked here; GetRecord reports a row past the end when the
// cursor moves.
void TQUVTemporaryTableData::SetPhysicalRecNo(TQUVCursor& cursor, std::int64_t recNo) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrTemporaryTableDataSetPhysicalRecNoNoRecordManager, QUVNilPointerMessage);
    cursor.RecordId = TQUVTemporaryRecordManager::RecordIdOf(recNo < 2 ? 0 : recNo - 1);
}

std::int64_t TQUVTemporaryTableData::GetPhysicalRecNo(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrTemporaryTableDataGetPhysicalRecNoNoRecordManager, QUVNilPointerMessage);
    return TQUVTemporaryRecordManager::RecordNumber(cursor.RecordId) + 1;
}

std::int64_t TQUVTemporaryTableData::GetRecordCount(TQUVCursor&) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (!RecordManager) throw EQUVException(QUVErrTemporaryTableDataGetRecordCountNoRecordManager, QUVNilPointerMessage);
    return RecordManager->RecordCount;
}

std::uint8_t TQUVTemporaryTableData::GetRecord(TQUVCursor& cursor, std::uint8_t mode) {
    // The next record is taken straight from memory when it is there.
    // Without a session or buffer the general path reports the fault.
    if (StepsForwardInMemory(cursor, mode) && StepForwardInMemory(cursor)) return QUVRecordFound;
    return TQUVTableData::GetRecord(cursor, mode);
}

bool TQUVTemporaryTableData::StepForwardInMemory(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*DatabaseData);
    return StepForwardInMemoryLocked(cursor);
}

std::int64_t TQUVTemporaryTableData::GetLastAutoincValue(std::int32_t fieldNo, TQUVBaseSession* session) {
    if (!FieldManager) throw EQUVException(QUVTableWithoutManagerCode, QUVNilPointerMessage);
    return FieldManager->GetSequenceLastValue(session, fieldNo);
}

// Journaling first puts the counters as they were into the saved copy, so a rollback can undo the
// new values.
void TQUVTemporaryTableData::ContinueAutoincCounters(TQUVCursor& cursor,
                                                     const std::vector<std::optional<std::int64_t>>& values) {
    TQUVEngineLockGuard guard(*DatabaseData);
    JournalChange(cursor);
    ContinueCounters(values);
}

// Ends the transaction for this table. A table held by another session is left alone; a null
// session skips that test and ends whatever is open. Commit drops the saved state, while rollback
// restores pages, rows, counters and the BLOB stream.
void TQUVTemporaryTableData::EndTransaction(std::int32_t sessionId, const TQUVBaseSession* session, bool commit) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (session && transactionSession_ && transactionSession_ != session) return;
    transactionSession_ = nullptr;
    if (commit) {
        OwnPages->CommitSessionPages(sessionId);
        if (RecordManager) Records().CommitJournal();
        emptiedBlobStream_.reset();
    } else {
        OwnPages->DiscardSessionPages(sessionId);
        // A table whose rows were not changed has no journal, and rolling one back would cut the
        // rows to an old count.
        if (RecordManager && Records().Journaling()) {
            Records().RollbackJournal();
            // The copied counters fit only if the number of counters is still the same; otherwise
            // the present ones stay.
            if (FieldManager && transactionCounters_.size() == FieldManager->AutoincCounters().size())
                FieldManager->ChangeAutoincCounters() = transactionCounters_;
        }
        // Needed only after an emptying. Otherwise values added in the transaction stay in the
        // stream, with no row left from it to point to them.
        if (emptiedBlobStream_) BlobStream = std::move(emptiedBlobStream_);
        TQUVTemporaryPageManager& pages = *OwnPages;
        // Comes after the pages are discarded: an index created in the transaction has lost its
        // root page by now and must not be used again.
        QUVForgetIndexesWithoutRoot(*this, [&pages](std::int32_t pageNo) { return pages.IsAllocated(pageNo); });
    }
    transactionCounters_.clear();
}

// ---- TQUVTemporaryDatabaseData ----------------------------------------------

TQUVTemporaryDatabaseData::TQUVTemporaryDatabaseData() { DatabaseFileName = QUVTemporaryDatabaseName; }

TQUVTemporaryDatabaseData::~TQUVTemporaryDatabaseData() = default;

TQUVTableData& TQUVTemporaryDatabaseData::CreateTableData(TQUVCursor& cursor) {
    TQUVEngineLockGuard guard(*this);
    // Rows reserve memory in steps of 1000. The list owns the new table, and the reference
    // returned is to the table object, not to its place in the list.
    auto table = std::make_unique<TQUVTemporaryTableData>(*this, 1000, 10, Storage);
    table->TableName = cursor.TableName;
    Tables.push_back(std::move(table));
    return *Tables.back();
}

std::int32_t TQUVTemporaryDatabaseData::NewObjectId() {
    TQUVEngineLockGuard guard(*this);
    return ++ObjectIdCounter;
}

// Expects the engine lock to be held, as its four callers do. EndTransaction takes it again for
// each table, so the lock has to allow the same thread to enter more than once.
void TQUVTemporaryDatabaseData::EndTransactions(std::int32_t sessionId, const TQUVBaseSession* session, bool commit) {
    for (const auto& table : Tables)
        static_cast<TQUVTemporaryTableData&>(*table).EndTransaction(sessionId, session, commit);
}

// Passes no session, so the open transactions of all tables end, whichever session they belong to.
// Use CommitSession when only one session's tables are meant. The tables finish first, then the
// base class.
void TQUVTemporaryDatabaseData::CommitSessionPages(std::int32_t sessionId, bool flag) {
    TQUVEngineLockGuard guard(*this);
    EndTransactions(sessionId, nullptr, true);
    TQUVDatabaseData::CommitSessionPages(sessionId, flag);
}

void TQUVTemporaryDatabaseData::RollbackSessionPages(std::int32_t sessionId) {
    TQUVEngineLockGuard guard(*this);
    EndTransactions(sessionId, nullptr, false);
    TQUVDatabaseData::RollbackSessionPages(sessionId);
}

// Passes the session along, so a table changed in another session's open transaction keeps its
// journal and can still be rolled back by that session.
void TQUVTemporaryDatabaseData::CommitSession(TQUVBaseSession& session, bool flag) {
    TQUVEngineLockGuard guard(*this);
    EndTransactions(session.SessionId, &session, true);
    TQUVDatabaseData::CommitSessionPages(session.SessionId, flag);
}

// The rollback counterpart: only tables that are held by this session, or by none, return to their
// earlier state before the base class discards the rest.
void TQUVTemporaryDatabaseData::RollbackSession(TQUVBaseSession& session) {
    TQUVEngineLockGuard guard(*this);
    EndTransactions(session.SessionId, &session, false);
    TQUVDatabaseData::RollbackSessionPages(session.SessionId);
}
