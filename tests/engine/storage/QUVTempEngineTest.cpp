/*
 * Checks how temporary tables and temporary pages are kept in memory up to a byte budget and in a
 * spill file beyond it. Each test builds a TQUVTemporaryRecordManager or a
 * TQUVTemporaryPageManager over a SpillFiles helper, whose callback supplies in-memory streams, so
 * the test can look at the exact bytes and sizes that reached the "file" or make creation fail.
 * Records are built by Rec from an integer key and read back in order through Keys, which turns
 * table contents into plain lists to compare. The tests also look at the managers' own counters,
 * chunks and limits, so they depend on growth arithmetic as well as on visible results. A
 * SpillFiles object has to be declared before the manager that uses it, since the callback points
 * back into it.
 */
#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVTempEngine.h"

namespace {

// Must be at least 4, because Rec stores a 32-bit key at the start. The two bytes left over show
// whether the whole record was copied and not just its key.
constexpr std::int32_t kSize = 6;

// Fills the record with the low byte of the key, then writes the full key over the first four
// bytes. Rec(1000), with 1000 = 0x3E8, gives E8 03 00 00 E8 E8, so records whose keys differ by a
// multiple of 256 still differ in their key part.
std::vector<std::uint8_t> Rec(std::int32_t key) {
    std::vector<std::uint8_t> r(kSize, static_cast<std::uint8_t>(key));
    rtl::StoreI32(r.data(), 0, key);
    return r;
}

// Hands out memory streams as spill files and keeps an eye on them.
struct SpillFiles {
    TQUVTemporaryStorage Storage(std::int64_t budget) {
        TQUVTemporaryStorage s;
        s.MemoryBudget = budget;
        // Captures this, so the SpillFiles must stay in place while a manager may still call back.
        // The refuse flag is read at the time of the call, which lets a test switch it after the
        // storage was handed over.
        s.CreateSpillFile = [this]() -> std::unique_ptr<TQUVStream> {
            if (refuse) throw std::runtime_error("no room for a file");
            auto stream = std::make_unique<TQUVMemoryStream>();
            // Only a raw pointer is remembered; ownership leaves with the returned unique_ptr. An
            // entry may be used only while the manager that received the stream is alive.
            files.push_back(stream.get());
            return stream;
        };
        return s;
    }
    std::vector<TQUVMemoryStream*> files;
    bool refuse = false;
};

std::int64_t Number(const TQUVRecordId& id) { return TQUVTemporaryRecordManager::RecordNumber(id); }

// Walks the whole table in one direction with a single request, collecting the key of each record
// found. GetRecord is expected to leave the found id in the request, so that the next call goes on
// from there.
std::vector<std::int32_t> Keys(TQUVTemporaryRecordManager& rm, std::uint8_t mode) {
    std::vector<std::int32_t> keys;
    std::vector<std::uint8_t> buffer(kSize);
    TQUVNavigationRequest r;
    // The start flag is set once and not cleared here. The loop below ends only because GetRecord
    // drops the flag after using it; otherwise it would return the same end record again and
    // again.
    r.Mode = mode;
    (mode == QUVNavigateNext ? r.GoFirst : r.GoLast) = true;
    r.Buffer = buffer.data();
    for (rm.GetRecord(0, r); r.Result == QUVRecordFound; rm.GetRecord(0, r)) keys.push_back(rtl::LoadI32(buffer.data(), 0));
    return keys;
}

TEST(TemporaryRecordManager, SpillsExactlyAtItsBudgetThroughTheWriteBuffer) {
    SpillFiles spill;
    // Budget for three records and most of a fourth.
    TQUVTemporaryRecordManager rm(kSize, false, 2, 10, spill.Storage(4 * kSize - 1));
    EXPECT_EQ(3, rm.MemoryLimit);
    for (std::int32_t k = 0; k < 3; ++k) {
        TQUVRecordId id;
        ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
        EXPECT_EQ(k, Number(id));
    }
    EXPECT_TRUE(spill.files.empty());
    EXPECT_EQ(3, rm.MemoryCount);
    EXPECT_EQ(3, rm.MemoryCapacity) << "grown by its step, but never past the limit";

    TQUVRecordId id;
    ASSERT_TRUE(rm.InsertRecord(0, Rec(3).data(), id));
    ASSERT_EQ(1u, spill.files.size());
    TQUVMemoryStream& file = *spill.files[0];
    EXPECT_EQ(0, file.Size()) << "record 3 waits in the write buffer";
    // The write buffer holds one record here, so storing record 4 pushes record 3 out to the file
    // and takes its place.
    ASSERT_TRUE(rm.InsertRecord(0, Rec(4).data(), id));
    EXPECT_EQ(4, Number(id));
    EXPECT_EQ(kSize, file.Size()) << "record 3 reached the file";
    EXPECT_EQ(1, rm.BufferedCount);

    std::vector<std::uint8_t> buffer(kSize);
    // Record 4 is still buffered, and reading it writes the buffer out first. The file therefore
    // grows to 12 bytes and BufferedCount falls to 0.
    rm.ReadRecord(4, buffer.data());
    EXPECT_EQ(Rec(4), buffer);
    ASSERT_EQ(2 * kSize, file.Size());
    // File offsets count from the first spilled record, not from record 0: (4 - 3) x 6 = 6.
    EXPECT_EQ(0, std::memcmp(file.Buffer() + kSize, Rec(4).data(), kSize)) << "record 4 at 1 x record size";
    EXPECT_EQ(0, rm.BufferedCount);

    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2, 3, 4}), Keys(rm, QUVNavigateNext));
    EXPECT_EQ((std::vector<std::int32_t>{4, 3, 2, 1, 0}), Keys(rm, QUVNavigatePrior));
    EXPECT_EQ(1u, spill.files.size());
}

// The capacity still counts out one step at a time, but the first chunk
// behind it doubles, so most steps keep it where it is; a spilling table
// never reserves past its budget.
TEST(TemporaryRecordManager, MemoryBlockIsReservedAheadWithinTheBudget) {
    SpillFiles spill;
    // A budget of 0 does not limit this table, because the second argument makes it memory-only.
    TQUVTemporaryRecordManager grown(kSize, true, 4, 10, spill.Storage(0));
    TQUVRecordId id;
    for (std::int32_t k = 0; k < 17; ++k) ASSERT_TRUE(grown.InsertRecord(0, Rec(k).data(), id));
    // 17 records in steps of 4 need five steps, hence 20. The block behind them doubles through 4,
    // 8, 16 and 32 records, so it already has room for the 15 inserts that follow.
    EXPECT_EQ(20, grown.MemoryCapacity);
    const std::uint8_t* block = grown.Chunks.at(0).get();
    for (std::int32_t k = 17; k < 32; ++k) ASSERT_TRUE(grown.InsertRecord(0, Rec(k).data(), id));
    EXPECT_EQ(32, grown.MemoryCapacity);
    EXPECT_EQ(block, grown.Chunks.at(0).get()) << "steps 24 to 32 fit the block reserved at step 20";
    std::vector<std::int32_t> expected(32);
    for (std::int32_t k = 0; k < 32; ++k) expected[static_cast<std::size_t>(k)] = k;
    EXPECT_EQ(expected, Keys(grown, QUVNavigateNext));

    TQUVTemporaryRecordManager capped(kSize, false, 2, 10, spill.Storage(3 * kSize));
    for (std::int32_t k = 0; k < 5; ++k) ASSERT_TRUE(capped.InsertRecord(0, Rec(k).data(), id));
    EXPECT_EQ(3, capped.MemoryCapacity);
    ASSERT_EQ(1u, capped.Chunks.size());
    // Doubling from 2 records would reserve 4, or 24 bytes; the budget of 18 bytes holds the block
    // to exactly 3 records. Records 3 and 4 then go to the spill file.
    EXPECT_EQ(3 * kSize, QUVMemoryManager.GetBlockSize(capped.Chunks[0].get()));
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2, 3, 4}), Keys(capped, QUVNavigateNext));
}

// Past its first chunk a table takes whole chunks and never moves a record
// it holds; emptied, it keeps the first chunk for the next rows, and a
// transaction undone after emptying it brings every chunk back.
TEST(TemporaryRecordManager, RecordsBeyondOneChunkStayWhereTheyWere) {
    SpillFiles spill;
    // A memory-only table must not ask for a file at all; if it did, the callback would throw and
    // the insert would fail.
    spill.refuse = true;
    TQUVTemporaryRecordManager rm(kSize, true, 4, 10, spill.Storage(0));
    const std::int32_t perChunk = rm.ChunkRecords;
    ASSERT_GT(perChunk, 1);
    // Two full chunks and three records in a third, so that both chunk boundaries are crossed.
    const std::int32_t count = 2 * perChunk + 3;
    TQUVRecordId id;
    for (std::int32_t k = 0; k < perChunk + 1; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
    ASSERT_EQ(2u, rm.Chunks.size());
    const std::uint8_t* first = rm.Chunks[0].get();
    const std::uint8_t* second = rm.Chunks[1].get();
    EXPECT_EQ(std::int64_t(perChunk) * kSize, rm.Chunks[1].size()) << "a later chunk is taken whole";
    for (std::int32_t k = perChunk + 1; k < count; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
    ASSERT_EQ(3u, rm.Chunks.size());
    EXPECT_EQ(first, rm.Chunks[0].get());
    EXPECT_EQ(second, rm.Chunks[1].get());
    std::vector<std::uint8_t> buffer(kSize);
    // The first and last record of each chunk, where an error of one in splitting a record number
    // into chunk and position would show.
    for (const std::int32_t k : {0, perChunk - 1, perChunk, 2 * perChunk - 1, 2 * perChunk, count - 1}) {
        rm.ReadRecord(k, buffer.data());
        EXPECT_EQ(Rec(k), buffer) << "record " << k;
    }
    EXPECT_EQ(std::size_t(count), Keys(rm, QUVNavigateNext).size());

    rm.StartJournal();
    // Emptying inside a journal must keep the old records aside. The five rows inserted next start
    // again at the front of the table, yet may not overwrite what the rollback has to bring back.
    rm.EmptyRecords(0);
    EXPECT_TRUE(Keys(rm, QUVNavigateNext).empty());
    for (std::int32_t k = 0; k < 5; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(100 + k).data(), id));
    EXPECT_EQ((std::vector<std::int32_t>{100, 101, 102, 103, 104}), Keys(rm, QUVNavigateNext));
    rm.RollbackJournal();
    ASSERT_EQ(count, rm.RecordCount);
    for (const std::int32_t k : {0, perChunk, count - 1}) {
        rm.ReadRecord(k, buffer.data());
        EXPECT_EQ(Rec(k), buffer) << "record " << k << " back after the rollback";
    }

    // No journal is open this time, so the later chunks can be let go at once and only the first
    // remains.
    rm.EmptyRecords(0);
    ASSERT_EQ(1u, rm.Chunks.size());
    EXPECT_EQ(first, rm.Chunks[0].get()) << "the first chunk is kept";
    for (std::int32_t k = 0; k < perChunk + 2; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(k % 1000).data(), id));
    rm.ReadRecord(perChunk + 1, buffer.data());
    EXPECT_EQ(Rec((perChunk + 1) % 1000), buffer);
    EXPECT_EQ(std::size_t(perChunk + 2), Keys(rm, QUVNavigateNext).size());
}

// The whole chunks of a table that goes serve the next table of the same
// record size, which reads only what it wrote; spares never pass their cap.
TEST(TemporaryRecordManager, WholeChunksOfATableThatWentServeTheNext) {
    SpillFiles spill;
    spill.refuse = true;
    std::set<const std::uint8_t*> whole;
    std::int32_t perChunk = 0;
    TQUVRecordId id;
    {
        TQUVTemporaryRecordManager gone(kSize, true, 4, 10, spill.Storage(0));
        perChunk = gone.ChunkRecords;
        for (std::int32_t k = 0; k < 2 * perChunk + 1; ++k) ASSERT_TRUE(gone.InsertRecord(0, Rec(7).data(), id));
        ASSERT_EQ(3u, gone.Chunks.size());
        whole = {gone.Chunks[1].get(), gone.Chunks[2].get()};
    }
    TQUVTemporaryRecordManager next(kSize, true, 4, 10, spill.Storage(0));
    for (std::int32_t k = 0; k < 2 * perChunk + 1; ++k) ASSERT_TRUE(next.InsertRecord(0, Rec(k % 200).data(), id));
    ASSERT_EQ(3u, next.Chunks.size());
    // Compared as sets, since the order in which spares are handed out again is not fixed by this
    // test. Chunk 0 is left out because it grows by doubling and is not taken whole from the
    // start.
    EXPECT_EQ(whole, (std::set<const std::uint8_t*>{next.Chunks[1].get(), next.Chunks[2].get()}));
    std::vector<std::uint8_t> buffer(kSize);
    for (const std::int32_t k : {perChunk, 2 * perChunk}) {
        next.ReadRecord(k, buffer.data());
        EXPECT_EQ(Rec(k % 200), buffer) << "record " << k;
    }
    // Another record size takes none of them; many tables give back more than the cap.
    TQUVTemporaryRecordManager other(kSize + 1, true, 4, 10, spill.Storage(0));
    for (std::int32_t k = 0; k < other.ChunkRecords + 1; ++k)
        ASSERT_TRUE(other.InsertRecord(0, std::vector<std::uint8_t>(kSize + 1, 3).data(), id));
    EXPECT_EQ(0u, whole.count(other.Chunks[1].get()));
    for (std::int32_t t = 0; t < 3; ++t) {
        TQUVTemporaryRecordManager big(kSize, true, 4, 10, spill.Storage(0));
        // Half the cap in records, plus one chunk to make up for the first. The later chunks alone
        // then cover about half the cap, which the lower bound below relies on.
        const std::int64_t records = QUVSpareChunkBytes / kSize / 2 + perChunk;
        for (std::int64_t k = 0; k < records; ++k) ASSERT_TRUE(big.InsertRecord(0, Rec(1).data(), id));
    }
    // The amount held is counted across tables, not per table, so spares from the tables above are
    // part of it.
    EXPECT_LE(QUVSpareChunkBytesHeld(), QUVSpareChunkBytes);
    EXPECT_GT(QUVSpareChunkBytesHeld(), QUVSpareChunkBytes / 2);
}

// A MemoryLimit of 0 means that nothing may stay in memory for a spilling table, but has no such
// effect on a memory-only one. 50 records in steps of 4 take 13 steps, giving a capacity of 52.
TEST(TemporaryRecordManager, MemoryOnlyTablesNeverSpill) {
    SpillFiles spill;
    spill.refuse = true;
    TQUVTemporaryRecordManager rm(kSize, true, 4, 10, spill.Storage(0));
    EXPECT_EQ(0, rm.MemoryLimit);
    for (std::int32_t k = 0; k < 50; ++k) {
        TQUVRecordId id;
        ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
    }
    EXPECT_EQ(52, rm.MemoryCapacity);
    EXPECT_EQ(nullptr, rm.SpillStream);
    EXPECT_EQ(50u, Keys(rm, QUVNavigateNext).size());
}

// The budget holds one record, so the second needs a file. When creating it throws, InsertRecord
// has to catch that and return false with the count and change counter untouched, so that a retry
// gets record number 1 and leaves no gap.
TEST(TemporaryRecordManager, AFailedSpillLeavesTheTableAsItWas) {
    SpillFiles spill;
    spill.refuse = true;
    TQUVTemporaryRecordManager rm(kSize, false, 10, 10, spill.Storage(kSize));
    TQUVRecordId id;
    ASSERT_TRUE(rm.InsertRecord(0, Rec(0).data(), id));
    EXPECT_FALSE(rm.InsertRecord(0, Rec(1).data(), id));
    EXPECT_EQ(1, rm.RecordCount);
    EXPECT_EQ(1, rm.ChangeCounter);
    spill.refuse = false;
    ASSERT_TRUE(rm.InsertRecord(0, Rec(1).data(), id));
    EXPECT_EQ(1, Number(id));
    EXPECT_EQ((std::vector<std::int32_t>{0, 1}), Keys(rm, QUVNavigateNext));
}

// Records inserted together, lying a stride apart, leave the table exactly
// as inserting them one by one does: the same records, counters, reserve,
// chunks, spill file and last record number, and the same stop at a record
// that cannot be stored.
TEST(TemporaryRecordManager, RecordsInsertedTogetherLandAsOneByOne) {
    // The temporary table exists only to learn how many records of this size fit a chunk, which
    // one of the cases needs for its growth step and count.
    const std::int32_t perChunk = TQUVTemporaryRecordManager(kSize, true, 4, 10).ChunkRecords;
    ASSERT_GT(perChunk, 1);
    struct TCase {
        const char* name;
        bool memoryOnly;
        std::int32_t growthStep;
        // The sign is only a switch and the absolute value is the real budget. -3 x 6 gives 18
        // bytes, room for three records; with one inserted before, two of the five are stored and
        // the next is refused.
        std::int64_t budget;  // spill files refused when negative
        std::int32_t before;  // records inserted one by one first
        std::int32_t count;
    };
    const TCase cases[] = {
        {"within the reserve", true, 64, 0, 1, 5},
        {"across growth steps", true, 2, 0, 0, 9},
        {"across a chunk's end", true, perChunk + 5, 0, 2, perChunk + 10},
        {"into the spill file", false, 2, 4 * kSize - 1, 1, 6},
        {"up to a refused spill", false, 2, -3 * kSize, 1, 5},
    };
    // Three bytes of gap follow each record. They are filled with 0xEE, so code stepping by the
    // record size instead of the stride would copy gap bytes and fail the comparison.
    constexpr std::size_t kStride = kSize + 3;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        SpillFiles oneSpill, togetherSpill;
        oneSpill.refuse = togetherSpill.refuse = test.budget < 0;
        const std::int64_t budget = test.budget < 0 ? -test.budget : test.budget;
        TQUVTemporaryRecordManager one(kSize, test.memoryOnly, test.growthStep, 2, oneSpill.Storage(budget));
        TQUVTemporaryRecordManager together(kSize, test.memoryOnly, test.growthStep, 2, togetherSpill.Storage(budget));
        TQUVRecordId oneId, togetherId;
        for (std::int32_t k = 0; k < test.before; ++k) {
            ASSERT_TRUE(one.InsertRecord(0, Rec(k).data(), oneId));
            ASSERT_TRUE(together.InsertRecord(0, Rec(k).data(), togetherId));
        }
        // The gaps between the records are not theirs.
        std::vector<std::uint8_t> records(kStride * static_cast<std::size_t>(test.count), 0xEE);
        std::int32_t oneStored = 0;
        for (std::int32_t k = 0; k < test.count; ++k) {
            const std::vector<std::uint8_t> record = Rec(1000 + k);
            std::memcpy(records.data() + kStride * static_cast<std::size_t>(k), record.data(), kSize);
            // After the first refusal oneStored stays below k, so no further insert is tried. This
            // mirrors InsertRecords, which stops at the first record it cannot store and returns
            // how many went in.
            if (oneStored == k && one.InsertRecord(0, record.data(), oneId)) ++oneStored;
        }
        EXPECT_EQ(oneStored, together.InsertRecords(records.data(), test.count, kStride, togetherId));
        if (test.budget < 0) {
            EXPECT_LT(oneStored, test.count) << "the case stops at a refused record";
        } else {
            EXPECT_EQ(test.count, oneStored);
        }
        EXPECT_EQ(Number(oneId), Number(togetherId));
        EXPECT_EQ(one.RecordCount, together.RecordCount);
        EXPECT_EQ(one.MemoryCount, together.MemoryCount);
        EXPECT_EQ(one.MemoryCapacity, together.MemoryCapacity);
        EXPECT_EQ(one.ChangeCounter, together.ChangeCounter);
        // Compared before any record is read, because a read can write the buffer out and bring
        // both counts to 0.
        EXPECT_EQ(one.BufferedCount, together.BufferedCount);
        EXPECT_EQ(one.Chunks.size(), together.Chunks.size());
        EXPECT_EQ(oneSpill.files.size(), togetherSpill.files.size());
        EXPECT_EQ(Keys(one, QUVNavigateNext), Keys(together, QUVNavigateNext));
        std::vector<std::uint8_t> a(kSize), b(kSize);
        for (std::int64_t n = 0; n < one.RecordCount; ++n) {
            one.ReadRecord(n, a.data());
            together.ReadRecord(n, b.data());
            EXPECT_EQ(a, b) << "record " << n;
        }
    }
}

TEST(TemporaryRecordManager, NavigationEdgesAndRefusedChanges) {
    EXPECT_EQ(10124, EngineErrorCode([] { TQUVTemporaryRecordManager rm(0, true, 10, 10); }));
    TQUVTemporaryRecordManager rm(kSize, true, 10, 0);
    // A write buffer setting of 0 is raised to one record.
    EXPECT_EQ(1, rm.WriteBufferRecords);
    struct Case {
        std::uint8_t mode;
        std::int64_t n;
        bool goFirst, goLast;
        std::uint8_t result;
        // -1 means that no record is expected, and the id and buffer are then not looked at.
        std::int64_t found;
    };
    {
        TQUVNavigationRequest r;
        rm.GetRecord(0, r);
        EXPECT_EQ(QUVRecordAfterLast, r.Result) << "empty";
    }
    TQUVRecordId id;
    for (std::int32_t k = 0; k < 3; ++k) rm.InsertRecord(0, Rec(k).data(), id);
    // Mode 0 fetches the record itself, 1 the next and 2 the prior one; results are 0 found, 1
    // before the first, 2 after the last, 3 no such record or mode. Going back from 99 lands on
    // the last record, 2. Going forward from 2^40 must end after the last: cut to 32 bits it would
    // become 0, and record 1 would be found.
    const Case cases[] = {
        {1, 2, false, false, 2, -1}, {2, 0, false, false, 1, -1}, {0, 3, false, false, 3, -1},
        {0, 1, false, false, 0, 1},  {1, 0, false, false, 0, 1},  {2, 2, false, false, 0, 1},
        {2, 99, false, false, 0, 2}, {1, 0, true, false, 0, 0},   {2, 0, true, false, 1, -1},
        {2, 0, false, true, 0, 2},   {1, 0, false, true, 2, -1},  {0, 0, false, true, 3, -1},
        {3, 1, false, false, 3, -1}, {1, std::int64_t(1) << 40, false, false, 2, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(kSize);
        TQUVNavigationRequest r;
        r.Mode = c.mode;
        r.RecordId = TQUVTemporaryRecordManager::RecordIdOf(c.n);
        r.GoFirst = c.goFirst;
        r.GoLast = c.goLast;
        r.Buffer = buffer.data();
        rm.GetRecord(0, r);
        EXPECT_EQ(c.result, r.Result) << int(c.mode) << " " << c.n;
        if (c.found >= 0) {
            EXPECT_EQ(c.found, Number(r.RecordId));
            EXPECT_EQ(Rec(static_cast<std::int32_t>(c.found)), buffer);
        }
    }
    // Records can only be added one after another or dropped together; changing or deleting a
    // single one returns false and leaves the counter at the 3 inserts.
    EXPECT_FALSE(rm.UpdateRecord(0, Rec(9).data(), TQUVTemporaryRecordManager::RecordIdOf(1)));
    EXPECT_FALSE(rm.DeleteRecord(0, TQUVTemporaryRecordManager::RecordIdOf(1)));
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), Keys(rm, QUVNavigateNext));
    EXPECT_EQ(3, rm.ChangeCounter);
    // The approximate number counts from 1, so record 1 gives 2, while an id past the end gives
    // -1.
    EXPECT_EQ(2, rm.GetApproximateRecordNo(0, TQUVTemporaryRecordManager::RecordIdOf(1)));
    EXPECT_EQ(-1, rm.GetApproximateRecordNo(0, TQUVTemporaryRecordManager::RecordIdOf(3)));
    // The low 32 bits of this number are just 5, so comparing only those would put it below
    // 0x7FFFFFFF. Bit 47 is set as well and must count as size, not as a sign.
    const TQUVRecordId high = TQUVTemporaryRecordManager::RecordIdOf((std::int64_t(1) << 47) + 5);
    EXPECT_EQ(1, rm.CompareRecordIds(high, TQUVTemporaryRecordManager::RecordIdOf(0x7FFFFFFF)));
    EXPECT_EQ(-1, rm.CompareRecordIds(TQUVTemporaryRecordManager::RecordIdOf(0x80000000), high));
}

// Two records fit in memory, so the table lies across memory and spill file when the journal
// starts. Both runs do the same, with and without emptying the table inside the transaction.
TEST(TemporaryRecordManager, JournalDropsOrKeepsTheRecordsOfATransaction) {
    for (const bool empty : {false, true}) {
        SpillFiles spill;
        TQUVTemporaryRecordManager rm(kSize, false, 2, 10, spill.Storage(2 * kSize));
        TQUVRecordId id;
        for (std::int32_t k = 0; k < 4; ++k) rm.InsertRecord(0, Rec(k).data(), id);
        rm.StartJournal();
        if (empty) rm.EmptyRecords(0);
        for (std::int32_t k = 10; k < 15; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
        const std::int32_t inside = rm.ChangeCounter;
        rm.RollbackJournal();
        EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2, 3}), Keys(rm, QUVNavigateNext)) << empty;
        // A rollback changes the contents too, so the counter must not stay at the value seen
        // inside the transaction.
        EXPECT_NE(inside, rm.ChangeCounter);
        // Later records take the numbers and file places of the dropped ones.
        ASSERT_TRUE(rm.InsertRecord(0, Rec(4).data(), id));
        EXPECT_EQ(4, Number(id));
        EXPECT_EQ((std::vector<std::int32_t>{4, 3, 2, 1, 0}), Keys(rm, QUVNavigatePrior)) << empty;

        // A commit after emptying makes the removal final: only record 5 remains. Without emptying
        // it joins the five already there.
        rm.StartJournal();
        if (empty) rm.EmptyRecords(0);
        rm.InsertRecord(0, Rec(5).data(), id);
        rm.CommitJournal();
        const std::vector<std::int32_t> kept =
            empty ? std::vector<std::int32_t>{5} : std::vector<std::int32_t>{0, 1, 2, 3, 4, 5};
        EXPECT_EQ(kept, Keys(rm, QUVNavigateNext));
    }
}

TEST(TemporaryRecordManager, SpillFilesArePrivateAndNameless) {
    // With no callback given, the manager opens a real file itself, and a budget of 0 sends even
    // the first record there.
    TQUVTemporaryRecordManager rm(kSize, false, 10, 10, TQUVTemporaryStorage{0, {}});
    TQUVRecordId id;
    for (std::int32_t k = 0; k < 3; ++k) ASSERT_TRUE(rm.InsertRecord(0, Rec(k).data(), id));
    auto* file = dynamic_cast<TQUVFileStream*>(rm.SpillStream.get());
    ASSERT_NE(nullptr, file);
    struct stat st{};
    ASSERT_EQ(0, ::fstat(file->Handle(), &st));
    // A link count of 0 means that the open file has no directory entry, so the system frees it
    // once the last descriptor closes, even if the process dies.
    EXPECT_EQ(0u, st.st_nlink);
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), Keys(rm, QUVNavigateNext));
}

// Writes `fill` over a new page of session 0; returns its number.
std::int32_t NewPage(TQUVPageManager& pm, std::uint8_t fill) {
    TQUVPageGuard page = TQUVPageGuard::New(pm, 0, 0);
    std::memset(page->GetData(), fill, QUVTemporaryPageSize);
    return page->PageNo;
}

std::uint8_t ReadPage(TQUVPageManager& pm, std::int32_t no) {
    TQUVPageGuard page = TQUVPageGuard::Get(pm, 0, no, 0, true);
    // The last byte is taken, so a page stored or read short would show.
    return page->GetData()[QUVTemporaryPageSize - 1];
}

TEST(TemporaryPageManager, PagesPastTheBudgetGoToAGrowingFileAndAreNotReused) {
    SpillFiles spill;
    // The 100 bytes beyond two pages are too few for a third, so the limit is 2.
    TQUVTemporaryPageManager pm(false, spill.Storage(2 * QUVTemporaryPageSize + 100));
    pm.Capacity = 0;  // nothing cached: every read goes to the store
    ASSERT_EQ(2, pm.MemoryPageLimit);
    for (std::uint8_t i = 0; i < 2; ++i) EXPECT_EQ(i, NewPage(pm, static_cast<std::uint8_t>(0x40 + i)));
    EXPECT_TRUE(spill.files.empty());
    EXPECT_EQ(2, NewPage(pm, 0x42));
    ASSERT_EQ(1u, spill.files.size());
    // The file gets its size as soon as the page is numbered, before the commit: up to the end of
    // page 2 and half as much again, 18432 bytes. Page 3 ends at 16384 and fits, while page 4 ends
    // at 20480 and makes the file grow to 30720.
    EXPECT_EQ(3 * 4096 * 3 / 2, spill.files[0]->Size());
    EXPECT_EQ(3, NewPage(pm, 0x43));
    EXPECT_EQ(3 * 4096 * 3 / 2, spill.files[0]->Size()) << "still room";
    pm.CommitSessionPages(0);
    EXPECT_EQ(4, pm.PageCount);
    // Unlike records, pages sit in the file at their own number times the page size; the places of
    // pages 0 and 1, which live in memory, are simply not used.
    EXPECT_EQ(0x43, spill.files[0]->Buffer()[4 * 4096 - 1]) << "page 3 at 3 x 4096";
    for (std::int32_t no = 0; no < 4; ++no) EXPECT_EQ(0x40 + no, ReadPage(pm, no)) << no;

    pm.ScheduleFreePage(0, 1);
    pm.ScheduleFreePage(0, 3);
    pm.CommitSessionPages(0);
    EXPECT_EQ(2, pm.PageCount);
    EXPECT_EQ(4, NewPage(pm, 0x44)) << "past the budget numbers only grow";
    pm.CommitSessionPages(0);
    EXPECT_EQ(5 * 4096 * 3 / 2, spill.files[0]->Size());
    // Pages 1 and 3 were freed, 5 was not handed out yet and -1 is no page number; a read refuses
    // all four with the same code. Writing to a freed page has a code of its own.
    for (const std::int32_t no : {1, 3, 5, -1})
        EXPECT_EQ(10396, EngineErrorCode([&] { TQUVPageGuard::Get(pm, 0, no, 0, true); })) << no;
    TQUVPage stray(&pm);
    stray.PageNo = 3;
    EXPECT_EQ(10397, EngineErrorCode([&] { pm.WritePage(stray); }));
}

TEST(TemporaryPageManager, MemoryOnlyReusesFreedPagesAndNeverMakesAFile) {
    SpillFiles spill;
    spill.refuse = true;
    TQUVTemporaryPageManager pm(true, spill.Storage(0));
    for (std::uint8_t i = 0; i < 5; ++i) NewPage(pm, i);
    pm.CommitSessionPages(0);
    pm.ScheduleFreePage(0, 2);
    pm.CommitSessionPages(0);
    // Without a file the freed number 2 is handed out again instead of 5, so four remaining pages
    // and the new one make a PageCount of 5.
    EXPECT_EQ(2, NewPage(pm, 9));
    pm.CommitSessionPages(0);
    EXPECT_EQ(5, pm.PageCount);
    EXPECT_EQ(9, ReadPage(pm, 2));
    EXPECT_EQ(nullptr, pm.SpillStream);
}

} // namespace
