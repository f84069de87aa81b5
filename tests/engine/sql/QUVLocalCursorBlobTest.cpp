// BLOB values through the local cursor and the dataset's BLOB stream: round
// trips of every compression code on every store, values past the spill
// size, one writer per field, cancelled writes, Null values, the stream
// modes of the dataset, and field values copied between cursors.
#include <gtest/gtest.h>

#include <functional>

#include "EngineError.h"
#include "LocalCursorSupport.h"
#include "MemDataSet.h"
#include "QUVBLOBStream.h"
#include "QUVCompression.h"
#include "QUVVariant.h"

namespace {

// Text that compresses, with a counter so that no two blocks are alike.
std::string Document(std::size_t size, char seed) {
    std::string text;
    text.reserve(size);
    for (std::uint32_t i = 0; text.size() < size; ++i)
        text += std::string("Letter of offer ") + seed + std::to_string(i * 2654435761u) + ". ";
    text.resize(size);
    return text;
}

// ID INTEGER, then one MEMO field per compression code (NONE, ZLIB, BZIP,
// PPM), 4096-byte blocks.
void AddDocumentFields(TQUVFieldDefs& fields) {
    AddField(fields, "ID", adtInteger);
    for (std::uint8_t algorithm = 0; algorithm < 4; ++algorithm) {
        TQUVFieldDef& doc = AddField(fields, "Doc" + std::to_string(algorithm), adtMemo);
        doc.BlobCompressionAlgorithm = algorithm;
        doc.BlobCompressionMode = algorithm == 0 ? 0 : 6;
        doc.BlobBlockSize = 4096;
    }
    fields.CalculateFieldOffsets();
}

void CreateDocuments(TTestLocalCursor& cursor) {
    TQUVFieldDefs fields;
    AddDocumentFields(fields);
    cursor.CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
}

class LocalCursorBlobs : public ::testing::TestWithParam<TStoreKind> {
protected:
    LocalCursorBlobs() {
        TTestLocalCursor creator(*store.Connection, "Docs");
        CreateDocuments(creator);
    }
    TTestLocalCursor& Open() { return store.Cursor("Docs"); }

    TCursorStore store{GetParam()};
};

TEST_P(LocalCursorBlobs, EveryCompressionCodeRoundTrips) {
    const std::size_t size = 30000;
    {
        TTestLocalCursor& writer = Open();
        for (std::int32_t id = 1; id <= 2; ++id) {
            writer.Append();
            writer.SetInt(0, id);
            for (std::int32_t field = 1; field <= 4; ++field)
                writer.WriteBlob(field, Document(size, static_cast<char>('A' + id * 4 + field)), true);
            writer.PostRecord(true);
            ASSERT_EQ(0, writer.LastResult);
        }
    }
    TTestLocalCursor& reader = Open();
    for (std::int32_t id = 1; id <= 2; ++id) {
        ASSERT_TRUE(reader.Find(id));
        for (std::int32_t field = 1; field <= 4; ++field)
            EXPECT_EQ(Document(size, static_cast<char>('A' + id * 4 + field)), reader.ReadBlob(field))
                << QUVCompressionAlgorithmNames[field - 1];
    }
    if (GetParam() == TStoreKind::Temporary) return;  // stored values are never replaced there

    // An edit replaces one value and keeps the others.
    ASSERT_TRUE(reader.Find(1));
    ASSERT_EQ(0, reader.Edit());
    reader.WriteBlob(4, "short", false);
    reader.PostRecord(false);
    ASSERT_EQ(0, reader.LastResult);
    TTestLocalCursor& again = Open();
    ASSERT_TRUE(again.Find(1));
    EXPECT_EQ("short", again.ReadBlob(4));
    EXPECT_EQ(Document(size, 'A' + 4 + 3), again.ReadBlob(3));
}

TEST_P(LocalCursorBlobs, OneWriterPerFieldAndNullValuesReadEmpty) {
    TTestLocalCursor& c = Open();
    c.Append();
    c.SetInt(0, 1);
    TQUVLocalBLOBStream* writing = c.OpenBlob(true, false, false, QUVBlobOpenWrite, 1);
    ASSERT_NE(nullptr, writing);
    const EQUVException e = CatchEngineError([&] { c.OpenBlob(true, false, false, QUVBlobOpenReadWrite, 1); });
    EXPECT_EQ(10115, e.NativeError);
    EXPECT_EQ(0u, e.Message.find("BLOB field already opened. FieldNo = 1, FieldName = Doc0")) << e.Message;
    EXPECT_NE(nullptr, c.OpenBlob(true, false, false, QUVBlobOpenRead, 1)) << "a reader beside the writer";
    EXPECT_NE(nullptr, c.OpenBlob(true, false, false, QUVBlobOpenWrite, 2)) << "a writer of another field";
    EXPECT_EQ(10110, EngineErrorCode([&] { c.OpenBlob(true, false, false, QUVBlobOpenRead, 5); }));
    EXPECT_EQ(10118, EngineErrorCode([&] { c.CloseBlob(-1); }));
    EXPECT_EQ(3u, c.BlobStreams.size());
    c.FreeBlobStreams(true);
    EXPECT_EQ(1u, c.BlobStreams.size()) << "only the reader is left";
    c.FreeBlobStreams(false);
    EXPECT_TRUE(c.BlobStreams.empty());
    c.PostRecord(true);
    ASSERT_EQ(0, c.LastResult);

    ASSERT_TRUE(c.Find(1));
    EXPECT_TRUE(QUVGetNullBit(1, c.CurrentRecord)) << "unwritten streams leave the field Null";
    TQUVLocalBLOBStream* empty = c.OpenBlob(false, false, true, QUVBlobOpenRead, 1);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->Size());
    EXPECT_EQ(10115, EngineErrorCode([&] { empty->Write("x", 1); }));
    c.CloseBlob(1);
}

// Temporary tables take no edits.
class LocalCursorEditedBlobs : public LocalCursorBlobs {};

TEST_P(LocalCursorEditedBlobs, CancelledWritesLeaveTheStoredValue) {
    TTestLocalCursor& c = Open();
    c.Append();
    c.SetInt(0, 1);
    c.WriteBlob(2, "stored", true);
    c.PostRecord(true);
    ASSERT_EQ(0, c.LastResult);

    ASSERT_TRUE(c.Find(1));
    ASSERT_EQ(0, c.Edit());
    c.WriteBlob(2, "replaced", false);
    TQUVLocalBLOBStream* open = c.OpenBlob(false, true, false, QUVBlobOpenReadWrite, 2);
    ASSERT_NE(nullptr, open);
    open->Write("!", 1);
    open->Modified = true;
    c.Cancel(false);
    EXPECT_TRUE(c.BlobStreams.empty());
    ASSERT_TRUE(c.Find(1));
    EXPECT_EQ("stored", c.ReadBlob(2));

    // A new record cancelled with its value.
    c.Append();
    c.SetInt(0, 2);
    c.WriteBlob(2, "never stored", true);
    c.Cancel(true);
    EXPECT_FALSE(c.Find(2));
}

INSTANTIATE_TEST_SUITE_P(Stores, LocalCursorBlobs,
                         ::testing::Values(TStoreKind::Disk, TStoreKind::Memory, TStoreKind::Temporary),
                         [](const auto& info) { return std::string(StoreName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Stores, LocalCursorEditedBlobs, ::testing::Values(TStoreKind::Disk, TStoreKind::Memory),
                         [](const auto& info) { return std::string(StoreName(info.param)); });

TEST(LocalCursorLargeBlobs, ValuesPastTheSpillSizeRoundTrip) {
    TCursorStore store(TStoreKind::Disk);
    TTestLocalCursor c(*store.Connection, "Docs");
    CreateDocuments(c);
    c.Open();
    const std::string big = Document(QUVTemporaryStreamSpillThreshold + 200000, 'Z');
    c.Append();
    c.SetInt(0, 1);
    c.WriteBlob(1, big, true);
    c.WriteBlob(2, big, true);
    c.PostRecord(true);
    ASSERT_EQ(0, c.LastResult);
    ASSERT_TRUE(c.Find(1));
    EXPECT_EQ(big, c.ReadBlob(1));
    EXPECT_EQ(big, c.ReadBlob(2));
}

// A filter reads a MEMO field of each record it tests, also one that the
// cursor's projection hides, under the reads' own lock.
TEST(LocalCursorMemoFilters, ReadTheRecordTheyTest) {
    TCursorStore store(TStoreKind::Disk, true);
    CreateStaff(*store.Connection, {{1, "Dora", 40}, {2, "Adam", 10}, {3, "Carl", 30}}, true);
    TTestLocalCursor& c = store.Cursor("Staff");
    for (const auto& [id, text] : {std::pair{1, "offer"}, std::pair{3, "on probation"}}) {
        ASSERT_TRUE(c.Find(id));
        ASSERT_EQ(0, c.Edit());
        c.WriteBlob(3, text, false);
        c.PostRecord(false);
        ASSERT_EQ(0, c.LastResult);
    }
    c.SetProjection({"ID", "Name"}, {"", ""});
    c.ProjectionFixed = true;
    c.SetFilter("Doc LIKE 'o%'", false, false);
    EXPECT_EQ((std::vector<std::int32_t>{1, 3}), c.Ids());
    c.SetFilter("Doc LIKE '%probation'", false, false);
    EXPECT_EQ((std::vector<std::int32_t>{3}), c.Ids());
    EXPECT_TRUE(c.BlobStreams.empty());
}

// ---- the dataset's stream ------------------------------------------------------------

// A dataset with one MEMO field "Doc" whose BLOB streams go to a local cursor
// on table Docs, field Doc1 (ZLIB).
class TBlobDataSet : public testdata::TMemDataSet, public TQUVBlobStreamDataSet {
public:
    explicit TBlobDataSet(TTestLocalCursor& cursor) : Cursor(cursor) {
        FieldDefs().Add("Doc", db::ftMemo);
        Open();
    }

    bool BlobsReadOnly() const override { return ReadOnly; }
    TQUVLocalBLOBStream* OpenFieldBlob(db::TField&, db::TBlobStreamMode mode) override {
        const std::uint8_t engineMode = mode == db::TBlobStreamMode::bmRead    ? QUVBlobOpenRead
                                        : mode == db::TBlobStreamMode::bmWrite ? QUVBlobOpenWrite
                                                                               : QUVBlobOpenReadWrite;
        const bool browsing = mode == db::TBlobStreamMode::bmRead;
        return Cursor.OpenBlob(false, !browsing, browsing, engineMode, 2);
    }
    void CloseFieldBlob(db::TField&) override { Cursor.CloseBlob(2); }
    void BlobFieldChanged(db::TField& field) override {
        Changes.push_back(field.FieldName());
        if (FailNotification) throw std::runtime_error("notification failed");
    }
    void HandleBlobException() override { ++HandledBlobErrors; }

    TTestLocalCursor& Cursor;
    std::vector<std::string> Changes;
    bool FailNotification = false;
    int HandledBlobErrors = 0;
};

class DataSetBlobStreams : public ::testing::Test {
protected:
    DataSetBlobStreams() {
        CreateDocuments(cursor);
        cursor.Open();
        cursor.Append();
        cursor.SetInt(0, 1);
        cursor.WriteBlob(2, "stored text", true);
        cursor.PostRecord(true);
        EXPECT_EQ(0, cursor.LastResult);
        EXPECT_TRUE(cursor.Find(1));
        cursor.Edit();
    }
    std::string ReadAll(rtl::TStream& stream) {
        std::string text(static_cast<std::size_t>(stream.Size()), '\0');
        stream.SetPosition(0);
        if (!text.empty()) stream.Read(text.data(), static_cast<std::int32_t>(text.size()));
        return text;
    }
    std::string Stored() {
        cursor.Cancel(false);
        EXPECT_TRUE(cursor.Find(1));
        return cursor.ReadBlob(2).value_or("<null>");
    }

    TCursorStore store{TStoreKind::Disk};
    TTestLocalCursor cursor{*store.Connection, "Docs"};
    TBlobDataSet dataSet{cursor};
    db::TField& field = dataSet.FieldByName("Doc");
};

TEST_F(DataSetBlobStreams, ModesStartFromTheStoredValueOrEmpty) {
    {
        TQUVBLOBStream readWrite(field, db::TBlobStreamMode::bmReadWrite);
        EXPECT_EQ("stored text", ReadAll(readWrite));
    }
    EXPECT_TRUE(dataSet.Changes.empty()) << "closed without a write: the field is unchanged";
    {
        TQUVBLOBStream write(field, db::TBlobStreamMode::bmWrite);
        EXPECT_EQ(0, write.Size());
    }
    EXPECT_EQ(std::vector<std::string>{"Doc"}, dataSet.Changes) << "bmWrite empties the field";
    EXPECT_TRUE(QUVGetNullBit(2, cursor.CurrentRecord));

    dataSet.Changes.clear();
    {
        TQUVBLOBStream readWrite(field, db::TBlobStreamMode::bmReadWrite);
        readWrite.Seek(0, rtl::TSeekOrigin::soEnd);
        EXPECT_EQ(0, readWrite.Write(" and more", 0));
        EXPECT_TRUE(dataSet.Changes.empty());
    }
    {
        TQUVBLOBStream write(field, db::TBlobStreamMode::bmWrite);
        write.Write("new text", 8);
    }
    EXPECT_EQ(std::vector<std::string>{"Doc"}, dataSet.Changes);
    cursor.PostRecord(false);
    ASSERT_EQ(0, cursor.LastResult);
    ASSERT_TRUE(cursor.Find(1));
    EXPECT_EQ("new text", cursor.ReadBlob(2));
}

TEST_F(DataSetBlobStreams, TheCursorClosesTheStreamsItsDataSetLeftOpen) {
    TQUVBLOBStream write(field, db::TBlobStreamMode::bmWrite);
    write.Write("posted while open", 17);
    TQUVBLOBStream read(field, db::TBlobStreamMode::bmRead);
    ASSERT_NE(nullptr, read.EngineStream());
    dataSet.FailNotification = true;
    // Post closes the writing streams through their dataset streams.
    cursor.PostRecord(false);
    ASSERT_EQ(0, cursor.LastResult);
    EXPECT_EQ(nullptr, write.EngineStream());
    EXPECT_EQ(1, dataSet.HandledBlobErrors) << "the failed notification went to the exception handler";
    EXPECT_EQ(0, write.Write("lost", 4)) << "an empty stream takes nothing";
    EXPECT_EQ(nullptr, read.EngineStream()) << "closing the field closes its readers too";

    ASSERT_TRUE(cursor.Find(1));
    TQUVBLOBStream again(field, db::TBlobStreamMode::bmRead);
    ASSERT_NE(nullptr, again.EngineStream());
    cursor.CloseTable();
    EXPECT_EQ(nullptr, again.EngineStream());
    char byte = 0;
    EXPECT_EQ(0, again.Read(&byte, 1));
    cursor.Open();
    ASSERT_TRUE(cursor.Find(1));
    EXPECT_EQ("posted while open", cursor.ReadBlob(2));
}

TEST_F(DataSetBlobStreams, AReadOnlyDataSetOnlyReads) {
    dataSet.ReadOnly = true;
    for (auto mode : {db::TBlobStreamMode::bmWrite, db::TBlobStreamMode::bmReadWrite}) {
        const EQUVException e = CatchEngineError([&] { TQUVBLOBStream stream(field, mode); });
        EXPECT_EQ(10106, e.NativeError);
        EXPECT_EQ(0u, e.Message.find("Dataset is in read only mode")) << e.Message;
    }
    TQUVBLOBStream read(field, db::TBlobStreamMode::bmRead);
    EXPECT_EQ("stored text", ReadAll(read));
    EXPECT_EQ(10115, EngineErrorCode([&] { read.Write("x", 1); }));
    testdata::TMemDataSet plain;
    plain.FieldDefs().Add("Doc", db::ftMemo);
    plain.Open();
    EXPECT_EQ(20406, EngineErrorCode([&] { TQUVBLOBStream stream(plain.FieldByName("Doc"), db::TBlobStreamMode::bmRead); }));
}

// ---- copying field values between cursors ----------------------------------------------

TEST(LocalCursorFieldCopy, ValuesCrossTypesAndBlobsCrossTables) {
    TCursorStore store(TStoreKind::Memory);
    TQUVFieldDefs sourceFields;
    AddDocumentFields(sourceFields);  // ID, Doc0 .. Doc3
    AddField(sourceFields, "Name", adtChar, 20);
    AddField(sourceFields, "Nothing", adtInteger);
    sourceFields.CalculateFieldOffsets();
    TTestLocalCursor source(*store.Connection, "Source");
    source.CreateTable(sourceFields, TQUVIndexDefs(), TQUVConstraintDefs());
    source.Open();
    source.Append();
    source.SetInt(0, 42);
    source.WriteBlob(1, "plain memo", true);
    source.WriteBlob(2, "zlib memo", true);
    source.SetText(5, "written text");
    source.PostRecord(true);
    ASSERT_TRUE(source.Find(42));

    TQUVFieldDefs targetFields;
    AddField(targetFields, "Big", adtLargeInt);
    AddField(targetFields, "Text", adtString, 30);
    TQUVFieldDef& zlib = AddField(targetFields, "Zlib", adtMemo);
    zlib.BlobCompressionAlgorithm = 1;
    zlib.BlobCompressionMode = 6;
    zlib.BlobBlockSize = 4096;
    AddField(targetFields, "Bzip", adtMemo).BlobCompressionAlgorithm = 2;
    targetFields.GetItem(3).BlobCompressionMode = 9;
    AddField(targetFields, "Int", adtInteger);
    targetFields.CalculateFieldOffsets();
    TTestLocalCursor target(*store.Connection, "Target");
    target.CreateTable(targetFields, TQUVIndexDefs(), TQUVConstraintDefs());
    target.Open();
    target.Append();

    struct TCase {
        std::int32_t From, To;
        std::function<void()> Check;
    };
    const auto text = [&](std::int32_t field) {
        TQUVVariant value;
        target.GetFieldAsVariant(value, field, true);
        return value.IsNull() ? std::string("<null>") : value.GetAsString();
    };
    const TCase cases[] = {
        {0, 4, [&] { EXPECT_EQ(42, target.Int(4)); }},                 // same type: the bytes
        {0, 0, [&] { EXPECT_EQ("42", text(0)); }},                     // converted
        {5, 1, [&] { EXPECT_EQ("written text", text(1)); }},           // CHAR into STRING
        {2, 2, [&] { EXPECT_EQ("zlib memo", target.ReadBlob(2, false)); }},   // handed over as stored
        {1, 3, [&] { EXPECT_EQ("plain memo", target.ReadBlob(3, false)); }},  // other compression: copied
        {2, 1, [&] { EXPECT_EQ("zlib memo", text(1)); }},              // MEMO into STRING
        {5, 3, [&] { EXPECT_EQ("written text", target.ReadBlob(3, false)); }},  // CHAR into MEMO
        {6, 4, [&] { EXPECT_TRUE(QUVGetNullBit(4, target.CurrentRecord)); }},  // Null
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(testing::Message() << t.From << " -> " << t.To);
        source.CopyFieldValue(t.From, true, target, t.To);
        t.Check();
    }
    target.PostRecord(true);
    ASSERT_EQ(0, target.LastResult);
    target.SetToBegin();
    ASSERT_EQ(QUVRecordFound, target.GetRecord(QUVNavigateNext));
    EXPECT_EQ("written text", target.ReadBlob(3));
    EXPECT_EQ(10501, EngineErrorCode([&] { source.CopyFieldValue(7, true, target, 0); }));
    EXPECT_EQ(10502, EngineErrorCode([&] { source.CopyFieldValue(0, false, target, 5); }));
}

} // namespace
