#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVCompressedBLOBStream.h"
#include "QUVCompression.h"
#include "QUVDiskBlobManager.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskRecordManager.h"
#include "QUVStreams.h"
#include "QUVTableData.h"
#include "QUVTestDoubles.h"
#include "QUVTypesRoutines.h"
#include "TempDir.h"
#include "TestBytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A table of an INTEGER and a BLOB field: the BLOB's reference at offset 5,
// its cache handle at offset 11.
class BlobManager : public ::testing::Test {
protected:
    BlobManager() {
        DefineFields(fields.FieldDefs, {{"ID", adtInteger, 0}, {"DATA", adtBlob, 0}});
        pages.CreateDatabaseFile(dir.Path("db.quv"), {}, 4096, 8);
        records.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
        records.CreatePageIndex();
        blobs.CreatePageIndex();
        pages.CommitSessionPages(QUVDirectSessionId);
        record = NewRecord(1);
        other = NewRecord(2);
    }
    ~BlobManager() override {
        for (Bytes* r : {&record, &other}) blobs.ReleaseBlob(r->data(), 1, true);
    }
    Bytes NewRecord(std::int32_t id) { return TRecordBuilder(fields.FieldDefs).Int(0, id).Bytes(); }
    TQUVBlobReference Reference(const Bytes& r) const { return TQUVBlobReference::Load(r.data() + 5); }
    void Set(Bytes& r, const Bytes& raw, std::int64_t plain) {
        blobs.SetBlobData(r.data(), raw.data(), {3, plain, std::int64_t(raw.size())}, 1);
    }
    Bytes Get(std::int32_t sessionId, Bytes& r, TQUVBlobDataRecord& data) {
        const std::uint8_t* raw = nullptr;
        blobs.GetBlobData(sessionId, r.data(), raw, data, 1);
        return raw ? Bytes(raw, raw + data.RawSize) : Bytes{};
    }
    std::vector<std::int32_t> PagesToFree(std::int32_t sessionId) {
        std::int32_t index;
        if (!pages.FindSession(sessionId, index)) return {};
        auto list = pages.Session(index).PagesToFree;
        std::sort(list.begin(), list.end());
        return list;
    }

    TTempDir dir;
    TQUVBaseFieldManager fields{nullptr};
    TQUVDiskPageManager pages;
    TQUVDiskRecordManager records{&pages, 7, &fields};
    TQUVDiskBlobManager blobs{&pages, &records, &fields};
    Bytes record;
    Bytes other;
};

TEST_F(BlobManager, ValuesGoSmallOrLargeByRawSize) {
    struct Case {
        std::size_t raw;
        bool large;
    };
    for (const Case& c : std::vector<Case>{{1, false}, {4031, false}, {4032, true}, {8080, true}, {10000, true}}) {
        const Bytes raw = RandomBytes(c.raw, std::uint32_t(c.raw));
        Bytes r = NewRecord(1);
        Set(r, raw, 777);
        EXPECT_FALSE(QUVGetNullBit(1, r.data()));
        blobs.StoreRecordBlobs(0, r.data());
        EXPECT_EQ(0, blobs.CachedBlobCount());
        const TQUVBlobReference ref = Reference(r);
        EXPECT_EQ(c.large, ref.Id == QUVLargeBlobId) << c.raw;
        if (!c.large) {
            EXPECT_EQ(std::int32_t(22 + c.raw), blobs.PageIndex().GetPageUsedSpace(0, ref.PageNo));
        }
        pages.CommitSessionPages(0);

        // Another session reads the committed value through a copy of the record.
        Bytes copy = r;
        TQUVBlobDataRecord data;
        EXPECT_EQ(raw, Get(1, copy, data)) << c.raw;
        EXPECT_EQ(3, data.BlockCount);
        EXPECT_EQ(777, data.PlainSize);
        blobs.ReleaseBlob(copy.data(), 1, false);
        EXPECT_EQ(0, blobs.CachedBlobCount());
    }
}

TEST_F(BlobManager, SmallValuesSharePagesAndTheLastOneFreesThePage) {
    Set(record, RandomBytes(100, 1), 100);
    Set(other, RandomBytes(200, 2), 200);
    blobs.StoreRecordBlobs(0, record.data());
    blobs.StoreRecordBlobs(0, other.data());
    const std::int32_t pageNo = Reference(record).PageNo;
    EXPECT_EQ(pageNo, Reference(other).PageNo);
    EXPECT_EQ(122 + 222, blobs.PageIndex().GetPageUsedSpace(0, pageNo));
    pages.CommitSessionPages(0);

    blobs.FreeRecordBlobs(0, record.data());
    EXPECT_EQ(TQUVBlobReference::None(), Reference(record));
    EXPECT_EQ(222, blobs.PageIndex().GetPageUsedSpace(0, pageNo));
    EXPECT_TRUE(PagesToFree(0).empty());
    TQUVBlobDataRecord data;
    EXPECT_EQ(RandomBytes(200, 2), Get(0, other, data));
    blobs.ReleaseBlob(other.data(), 1, false);
    blobs.FreeRecordBlobs(0, other.data());
    EXPECT_EQ(std::vector<std::int32_t>{pageNo}, PagesToFree(0));
    EXPECT_EQ(-1, blobs.PageIndex().GetPageUsedSpace(0, pageNo));
}

// The file's pages are written in place: when a failing disk keeps a
// record's change from the file but not the BLOB page's, the record still
// refers to its old value. An id freed in the transaction must then name no
// value written after it, else the record reads another record's value.
TEST_F(BlobManager, AnIdFreedInATransactionNamesNoValueWrittenAfterIt) {
    Bytes third = NewRecord(3);
    Set(record, RandomBytes(100, 1), 100);
    Set(other, RandomBytes(200, 2), 200);
    blobs.StoreRecordBlobs(0, record.data());
    blobs.StoreRecordBlobs(0, other.data());
    pages.CommitSessionPages(0);
    const TQUVBlobReference freed = Reference(other);
    // The record as the file still holds it.
    Bytes stale = other;
    blobs.FreeRecordBlobs(0, other.data());
    Set(third, RandomBytes(300, 3), 300);
    blobs.StoreRecordBlobs(0, third.data());
    EXPECT_EQ(freed.PageNo, Reference(third).PageNo) << "the freed entry's page has room for it";
    EXPECT_NE(freed, Reference(third));
    // The value of the record that still refers to the freed entry is missing, never the third one's.
    ASSERT_EQ(freed, Reference(stale));
    TQUVBlobDataRecord data;
    EXPECT_ANY_THROW(Get(0, stale, data));
    blobs.ReleaseBlob(stale.data(), 1, true);
    blobs.ReleaseBlob(third.data(), 1, true);
}

// The same after the file is opened anew, when only the page tells which
// ids were taken: the entry freed first thing is not taken again by the
// value written next.
TEST_F(BlobManager, AnIdFreedAfterTheFileIsOpenedAgainNamesNoValueWrittenAfterIt) {
    Set(record, RandomBytes(100, 1), 100);
    Set(other, RandomBytes(200, 2), 200);
    blobs.StoreRecordBlobs(0, record.data());
    blobs.StoreRecordBlobs(0, other.data());
    pages.CommitSessionPages(0);
    TQUVMemoryStream metadata;
    blobs.SaveMetadata(metadata);
    const TQUVBlobReference freed = Reference(other);
    for (Bytes* r : {&record, &other}) blobs.ReleaseBlob(r->data(), 1, true);
    pages.CloseDatabaseFile();

    TQUVDiskPageManager reopened;
    reopened.OpenDatabaseFile(dir.Path("db.quv"), {}, {});
    TQUVDiskRecordManager reopenedRecords{&reopened, 7, &fields};
    reopenedRecords.Init(fields.FieldDefs.GetMemoryRecordSize(), fields.FieldDefs.GetDiskRecordSize(), 2);
    TQUVDiskBlobManager reopenedBlobs{&reopened, &reopenedRecords, &fields};
    metadata.SetPosition(0);
    reopenedBlobs.LoadMetadata(metadata);
    // The record as read from the file: its reference, no cached value.
    Bytes stale = other;
    std::fill_n(stale.begin() + 11, 4, 0);
    ASSERT_EQ(freed, Reference(stale));
    Bytes deleted = stale;
    reopenedBlobs.FreeRecordBlobs(0, deleted.data());
    Bytes third = NewRecord(3);
    reopenedBlobs.SetBlobData(third.data(), RandomBytes(300, 3).data(), {3, 300, 300}, 1);
    reopenedBlobs.StoreRecordBlobs(0, third.data());
    EXPECT_EQ(freed.PageNo, Reference(third).PageNo) << "the freed entry's page has room for it";
    EXPECT_NE(freed, Reference(third)) << "the freed id went to the value written next";
    TQUVBlobDataRecord data;
    const std::uint8_t* raw = nullptr;
    EXPECT_ANY_THROW(reopenedBlobs.GetBlobData(0, stale.data(), raw, data, 1))
        << "the record the file still holds reads another record's value";
    for (Bytes* r : {&stale, &deleted, &third}) reopenedBlobs.ReleaseBlob(r->data(), 1, true);
}

TEST_F(BlobManager, AnEmptiedValueIsNullAndFreesTheOldOne) {
    Set(record, RandomBytes(10000), 10000);
    blobs.StoreRecordBlobs(0, record.data());
    const TQUVLargeBlobPages chain = TQUVLargeBlob::ReadPages(pages, 0, Reference(record).PageNo);
    pages.CommitSessionPages(0);

    blobs.SetBlobData(record.data(), nullptr, {}, 1);
    EXPECT_TRUE(QUVGetNullBit(1, record.data()));
    blobs.StoreRecordBlobs(0, record.data());
    EXPECT_EQ(TQUVBlobReference::None(), Reference(record));
    auto expected = chain.DataPages;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, PagesToFree(0));
    // A Null field reads as no value.
    TQUVBlobDataRecord data{9, 9, 9};
    EXPECT_TRUE(Get(0, record, data).empty());
    EXPECT_EQ(0, data.RawSize);

    // Emptying a value that was never stored leaves the reference alone.
    Bytes fresh = NewRecord(3);
    blobs.SetBlobData(fresh.data(), nullptr, {}, 1);
    blobs.StoreRecordBlobs(0, fresh.data());
    EXPECT_EQ(0, Reference(fresh).PageNo);
}

TEST_F(BlobManager, ModifiedValuesStayCachedUntilForced) {
    Set(record, RandomBytes(50), 50);
    blobs.ReleaseBlob(record.data(), 1, false);
    ASSERT_NE(nullptr, blobs.CachedBlob(record.data(), 1));
    EXPECT_EQ(20150, EngineErrorCode([&] { blobs.CheckCacheReleased(); }));
    // A copy of the record shares the handle; a handle the cache does not hold reads as none.
    Bytes copy = record;
    EXPECT_EQ(blobs.CachedBlob(record.data(), 1), blobs.CachedBlob(copy.data(), 1));
    rtl::StoreU32(copy.data(), 11, 0xDEADBEEF);
    EXPECT_EQ(nullptr, blobs.CachedBlob(copy.data(), 1));
    blobs.ReleaseBlob(record.data(), 1, true);
    EXPECT_EQ(nullptr, blobs.CachedBlob(record.data(), 1));
    blobs.CheckCacheReleased();
    blobs.ReleaseBlob(nullptr, 1, true);
}

TEST_F(BlobManager, StreamsOfEveryCompressionCode) {
    const Bytes plain = TextBytes(30000);
    for (std::uint8_t algorithm : {caNone, caZlib, caBZip, caPPM}) {
        // Written through a compressed stream, as the layers above do.
        TQUVTemporaryStream raw;
        TQUVBlobDescriptor descriptor;
        descriptor.BlockSize = 8192;
        descriptor.Algorithm = algorithm;
        descriptor.Level = 6;
        {
            TQUVCompressedBLOBStream stream(raw, descriptor, true);
            ASSERT_EQ(std::int32_t(plain.size()), stream.Write(plain.data(), std::int32_t(plain.size())));
            stream.Modified = true;
            blobs.SetBlobFromStream(record.data(), 1, stream, stream);
        }
        blobs.StoreRecordBlobs(0, record.data());
        pages.CommitSessionPages(0);

        TQUVTemporaryStream readRaw;
        TQUVBlobDescriptor readDescriptor = descriptor;
        blobs.OpenBlobForRead(1, record.data(), readRaw, readDescriptor, 1);
        EXPECT_EQ(std::int64_t(plain.size()), readDescriptor.PlainSize);
        readRaw.SetPosition(0);
        TQUVCompressedBLOBStream reader(readRaw, readDescriptor, false);
        Bytes out(plain.size());
        EXPECT_EQ(std::int32_t(plain.size()), reader.Read(out.data(), std::int32_t(out.size())));
        EXPECT_EQ(plain, out) << int(algorithm);
        blobs.ReleaseBlob(record.data(), 1, false);
    }
    // An unchanged stream leaves the field as it is.
    TQUVTemporaryStream raw;
    TQUVBlobDescriptor descriptor;
    descriptor.BlockSize = 8192;
    TQUVCompressedBLOBStream untouched(raw, descriptor, true);
    const TQUVBlobReference before = Reference(record);
    blobs.SetBlobFromStream(record.data(), 1, untouched, untouched);
    EXPECT_EQ(nullptr, blobs.CachedBlob(record.data(), 1));
    EXPECT_EQ(before, Reference(record));
}

// Large values of one raw size read one after the other through copies of
// their records, each let go before the next read: every read shows its own
// value's bytes, a stream still reading a let-go value keeps that value, and
// a read that fails leaves nothing cached to be read later.
TEST_F(BlobManager, ReadsOfOneRawSizeShowTheirOwnBytes) {
    const Bytes first = RandomBytes(10000, 1), second = RandomBytes(10000, 2);
    Set(record, first, 10000);
    Set(other, second, 10000);
    blobs.StoreRecordBlobs(0, record.data());
    blobs.StoreRecordBlobs(0, other.data());
    pages.CommitSessionPages(0);
    const auto read = [&](const Bytes& r) {
        Bytes copy = r;
        TQUVBlobDataRecord data;
        const Bytes raw = Get(1, copy, data);
        blobs.ReleaseBlob(copy.data(), 1, false);
        return raw;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(first, read(record)) << round;
        EXPECT_EQ(second, read(other)) << round;
    }

    // A stream shares the value's bytes past the value's release.
    Bytes streamed = other;
    TQUVBlobDescriptor descriptor;
    std::unique_ptr<TQUVStream> stream = blobs.OpenBlobForReadOnly(1, streamed.data(), descriptor, 1);
    blobs.ReleaseBlob(streamed.data(), 1, true);
    EXPECT_EQ(first, read(record));
    Bytes fromStream(second.size());
    ReadStreamChecked(fromStream.data(), std::int32_t(fromStream.size()), *stream, 10000);
    EXPECT_EQ(second, fromStream);
    stream.reset();

    // The second value's page count no longer matches its raw size: the read
    // fails, every time, with nothing left cached to be read instead.
    EXPECT_EQ(first, read(record));
    {
        auto page = TQUVPageGuard::Get(pages, 0, Reference(other).PageNo, QUVPageTypeTableBlob, true);
        rtl::StoreI32(page->GetData(), 28, 4);
        page->Dirty = true;
    }
    pages.CommitSessionPages(0);
    Bytes damaged = other;
    for (int attempt = 0; attempt < 2; ++attempt) {
        TQUVBlobDataRecord data;
        EXPECT_EQ(20162, EngineErrorCode([&] { Get(1, damaged, data); })) << attempt;
        EXPECT_EQ(nullptr, blobs.CachedBlob(damaged.data(), 1)) << attempt;
    }
    EXPECT_EQ(first, read(record));
}

TEST_F(BlobManager, FreeAllBlobsWalksEveryRecord) {
    for (std::int32_t i = 0; i < 5; ++i) {
        Bytes r = NewRecord(i);
        Set(r, RandomBytes(i == 4 ? 9000 : 300, std::uint32_t(i)), 1);
        blobs.StoreRecordBlobs(0, r.data());
        TQUVRecordId rid;
        ASSERT_TRUE(records.InsertRecord(0, r.data(), rid));
    }
    Bytes nullBlob = NewRecord(9);
    TQUVRecordId rid;
    ASSERT_TRUE(records.InsertRecord(0, nullBlob.data(), rid));
    pages.CommitSessionPages(0);
    std::int32_t smallPage = -1;
    ASSERT_TRUE(blobs.PageIndex().FindPageWithFreeSpace(0, 1, smallPage));

    blobs.FreeAllBlobs(0);
    const auto freed = PagesToFree(0);
    EXPECT_EQ(4u, freed.size());  // the small page and three pages of the large value
    EXPECT_TRUE(std::binary_search(freed.begin(), freed.end(), smallPage));
    EXPECT_FALSE(blobs.PageIndex().FindPageWithFreeSpace(0, 1, smallPage));
}

TEST_F(BlobManager, AForeignEntryWithId255IsReadAndFreedAsASmallOne) {
    std::int32_t pageNo;
    {
        auto page = TQUVPageGuard::New(pages, 0, QUVPageTypeTableBlob);
        pageNo = page->PageNo;
        std::uint8_t* d = page->GetData();
        rtl::StoreU16(d, 0, 1);
        TQUVBlobHeader{255, 1, 40, 40}.Store(d + 2);
        std::memset(d + 24, 0x5A, 40);
    }
    blobs.PageIndex().IncUsedSpace(0, 62, pageNo);
    pages.CommitSessionPages(0);
    const std::int32_t pageCount = pages.GetPageCount();

    TQUVCachedBlob blob;
    blobs.ReadBlob(0, blob, {pageNo, 255});
    EXPECT_EQ(Bytes(40, 0x5A), Bytes(blob.Raw.get(), blob.Raw.get() + blob.RawSize()));
    TQUVBlobReference ref{pageNo, 255};
    blobs.FreeBlob(0, ref);
    EXPECT_EQ(std::vector<std::int32_t>{pageNo}, PagesToFree(0));
    EXPECT_EQ(pageCount, pages.GetPageCount());
}

} // namespace
