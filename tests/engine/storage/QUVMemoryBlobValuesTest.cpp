/*
 * Checks the table of BLOB and MEMO values that lives beside in-memory records, which hold handles
 * to the values instead of their bytes. A write through a field stream makes a pending value for
 * an owner; PreparePost then gives the record values of its own, and Posted turns them into stored
 * ones and releases those the old record no longer shares with it. DropOwner undoes pending
 * writes, and a transaction holds back the release of values stored before it. The tests follow
 * this through the count of values, the handles and what a record reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineError.h"
#include "QUVMemEngine.h"
#include "QUVTestDoubles.h"
#include "QUVTypesRoutines.h"

namespace {

// Id INTEGER, Doc BLOB, Note MEMO; a record is a plain byte vector.
struct Table {
    explicit Table(std::uint8_t algorithm = 0) {
        DefineFields(fields, {{"Id", adtInteger, 0}, {"Doc", adtBlob, 0}, {"Note", adtMemo, 0}});
        for (const std::int32_t i : {1, 2}) {
            fields.GetItem(i).BlobCompressionAlgorithm = algorithm;
            fields.GetItem(i).BlobCompressionMode = algorithm ? 6 : 0;
            fields.GetItem(i).BlobBlockSize = 64;
        }
    }
    // A null field has handle 0, so the first write to a blank record has no old value to replace.
    std::vector<std::uint8_t> Blank() const {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(fields.GetMemoryRecordSize()), 0);
        for (std::int32_t i = 0; i < 3; ++i) QUVSetNullBit(true, i, r.data());
        return r;
    }
    // Writes `text` through a field stream into `record`, as a cursor's edit does.
    void Write(std::vector<std::uint8_t>& record, std::int32_t field, const std::string& text, const void* owner) {
        auto stream = values.Open(nullptr, fields, field, QUVBlobOpenWrite, record.data());
        if (!text.empty()) {
            ASSERT_EQ(std::int32_t(text.size()), stream->Write(text.data(), std::int32_t(text.size())));
        }
        // Set even when nothing was written: SetFromStream ignores an unmodified stream, so
        // without it an empty text could not turn a value into null.
        stream->Modified = true;
        values.SetFromStream(owner, fields, field, record.data(), *stream);
    }
    std::string Read(const std::vector<std::uint8_t>& record, std::int32_t field) const {
        auto stream = values.Open(nullptr, fields, field, QUVBlobOpenRead, record.data());
        std::string text(static_cast<std::size_t>(stream->Size()), '\0');
        stream->SetPosition(0);
        if (!text.empty()) {
            // EXPECT rather than ASSERT, which returns without a value on failure and so does not
            // compile in a function that returns a string.
            EXPECT_EQ(std::int32_t(text.size()), stream->Read(text.data(), std::int32_t(text.size())));
        }
        return text;
    }
    std::uint32_t Handle(const std::vector<std::uint8_t>& record, std::int32_t field) const {
        return TQUVMemoryBlobValues::HandleOf(fields, field, record.data());
    }

    TQUVFieldDefs fields;
    TQUVMemoryBlobValues values;
    // Stands for the owner of pending values by its address; its value is not used.
    const int editor = 0;
};

const std::string kLong(1000, 'x');

TEST(MemoryBlobValues, ValuesRoundTripThroughFieldStreams) {
    for (const std::uint8_t algorithm : {0, 1, 2}) {
        Table t(algorithm);
        auto record = t.Blank();
        const std::string text = kLong + "tail";
        t.Write(record, 1, text, &t.editor);
        t.Write(record, 2, "short note", &t.editor);
        t.values.PreparePost(&t.editor, t.fields, record.data(), nullptr);
        t.values.Posted(t.fields, record.data(), nullptr);
        EXPECT_FALSE(QUVGetNullBit(1, record.data()));
        EXPECT_FALSE(t.values.IsPending(t.Handle(record, 1)));
        EXPECT_EQ(text, t.Read(record, 1)) << int(algorithm);
        EXPECT_EQ("short note", t.Read(record, 2));
        TQUVMemoryBlobValues::TValue value;
        ASSERT_TRUE(t.values.Find(t.Handle(record, 1), value));
        EXPECT_EQ(std::int64_t(text.size()), value.PlainSize);
        // The text has 1004 bytes: 15 blocks of 64 cover 960 and the last 44 need a sixteenth.
        // Without compression there are no blocks.
        EXPECT_EQ(algorithm ? 16 : 0, value.BlockCount) << "blocks of 64 bytes";
        // A stream opened for writing starts empty; an unmodified one changes nothing.
        auto stream = t.values.Open(nullptr, t.fields, 1, QUVBlobOpenWrite, record.data());
        EXPECT_EQ(0, stream->Size());
        t.values.SetFromStream(&t.editor, t.fields, 1, record.data(), *stream);
        EXPECT_EQ(text, t.Read(record, 1));
    }
}

TEST(MemoryBlobValues, AnEmptyValueIsNullAndHoldsNoBlock) {
    Table t;
    auto record = t.Blank();
    t.Write(record, 1, "something", &t.editor);
    EXPECT_EQ(1u, t.values.Count());
    t.Write(record, 1, "", &t.editor);
    EXPECT_TRUE(QUVGetNullBit(1, record.data()));
    EXPECT_EQ(0u, t.Handle(record, 1));
    EXPECT_EQ(0u, t.values.Count()) << "the replaced pending value is freed at once";
    EXPECT_EQ("", t.Read(record, 1));
}

TEST(MemoryBlobValues, AReplacedValueLastsUntilTheChangeIsPosted) {
    Table t;
    auto stored = t.Blank();
    t.Write(stored, 1, "first", &t.editor);
    t.values.Posted(t.fields, stored.data(), nullptr);

    // Replace, then cancel: the edit buffer goes, the stored record reads as before.
    auto edit = stored;
    t.Write(edit, 1, kLong, &t.editor);
    EXPECT_EQ(2u, t.values.Count());
    EXPECT_EQ("first", t.Read(stored, 1));
    // Frees the pending long value alone; the first one is stored by now and no longer the
    // editor's.
    t.values.DropOwner(&t.editor);
    EXPECT_EQ(1u, t.values.Count());
    EXPECT_EQ("first", t.Read(stored, 1));

    // Replace and post: the old value goes only now.
    edit = stored;
    t.Write(edit, 1, "second", &t.editor);
    t.Write(edit, 1, "third", &t.editor);
    EXPECT_EQ(2u, t.values.Count()) << "the value replaced before posting is freed";
    t.values.PreparePost(&t.editor, t.fields, edit.data(), stored.data());
    // Passing the stored record as the old one is what releases "first". Its bytes still carry the
    // handle, which the failing read below relies on.
    t.values.Posted(t.fields, edit.data(), stored.data());
    EXPECT_EQ(1u, t.values.Count());
    EXPECT_EQ("third", t.Read(edit, 1));
    EXPECT_EQ(10112, EngineErrorCode([&] { t.Read(stored, 1); })) << "the old handle names nothing any more";

    // Deleting the record releases its values.
    t.values.Release(t.Handle(edit, 1));
    EXPECT_EQ(0u, t.values.Count());
}

TEST(MemoryBlobValues, EveryStoredValueBelongsToOneRecord) {
    Table t;
    auto a = t.Blank();
    t.Write(a, 1, "shared", &t.editor);
    t.values.PreparePost(&t.editor, t.fields, a.data(), nullptr);
    t.values.Posted(t.fields, a.data(), nullptr);

    // A second record posted with a copy of a's bytes gets a value of its own.
    auto b = a;
    // The handle in b names a value that is already stored and belongs to a, which makes
    // PreparePost copy the value and write a new handle into b.
    t.values.PreparePost(&t.editor, t.fields, b.data(), nullptr);
    t.values.Posted(t.fields, b.data(), nullptr);
    EXPECT_NE(t.Handle(a, 1), t.Handle(b, 1));
    t.values.Release(t.Handle(a, 1));
    EXPECT_EQ("shared", t.Read(b, 1));

    // One value named by two fields of a record is copied for the second.
    auto c = t.Blank();
    t.Write(c, 1, "twice", &t.editor);
    std::copy_n(c.begin() + t.fields.GetItem(1).MemoryOffset, 10, c.begin() + t.fields.GetItem(2).MemoryOffset);
    // The null bit lies outside the copied bytes, so field 2 would still count as null without
    // this.
    QUVSetNullBit(false, 2, c.data());
    t.values.PreparePost(&t.editor, t.fields, c.data(), nullptr);
    EXPECT_NE(t.Handle(c, 1), t.Handle(c, 2));
    EXPECT_EQ("twice", t.Read(c, 2));

    // A handle the table never gave out is refused before anything is stored.
    auto d = t.Blank();
    QUVSetNullBit(false, 1, d.data());
    // The rest of the blank record is zero, so this one byte makes a handle that is not 0 yet
    // names no value.
    d[static_cast<std::size_t>(t.fields.GetItem(1).MemoryOffset)] = 0x7F;
    EXPECT_EQ(20374, EngineErrorCode([&] { t.values.PreparePost(&t.editor, t.fields, d.data(), nullptr); }));
    // Field 0 is an integer and has no handle.
    EXPECT_EQ(20375, EngineErrorCode([&] { TQUVMemoryBlobValues::HandleOf(t.fields, 0, d.data()); }));
}

TEST(MemoryBlobValues, TransactionsKeepReleasedValuesUntilTheyEnd) {
    for (const bool commit : {true, false}) {
        Table t;
        auto stored = t.Blank();
        t.Write(stored, 1, "before", &t.editor);
        t.values.Posted(t.fields, stored.data(), nullptr);

        t.values.StartTransaction();
        auto edit = stored;
        t.Write(edit, 1, "during", &t.editor);
        t.values.PreparePost(&t.editor, t.fields, edit.data(), stored.data());
        // Outside a transaction this would free "before"; here it stays, since a rollback makes
        // the stored record current again.
        t.values.Posted(t.fields, edit.data(), stored.data());
        EXPECT_EQ("before", t.Read(stored, 1)) << "kept for a rollback";
        // A value stored and given up inside the transaction goes at once.
        auto again = edit;
        t.Write(again, 1, "later", &t.editor);
        // "during" was never stored outside the transaction, so no rollback needs it: "before" and
        // "later" remain, which makes 2.
        t.values.Posted(t.fields, again.data(), edit.data());
        EXPECT_EQ(2u, t.values.Count());

        t.values.EndTransaction(commit);
        EXPECT_FALSE(t.values.InTransaction());
        ASSERT_EQ(1u, t.values.Count());
        // A commit frees "before" and a rollback frees "later", so the record to read is the one
        // whose handle survived.
        EXPECT_EQ(commit ? "later" : "before", t.Read(commit ? again : stored, 1));
        t.values.ReleaseStored();
        EXPECT_EQ(0u, t.values.Count());
    }
}

} // namespace
