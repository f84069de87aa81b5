/*
 * Tests the stream through which one BLOB value is read and written: it owns a raw memory stream
 * and a compressed stream over it, and passes reads and writes to the latter. The helpers build
 * such a pair from stored bytes and a descriptor, so a value written by one stream can be opened
 * again by another. A read-only stream must refuse writes and resizing and keep its value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "EngineError.h"
#include "QUVLocalBLOBStream.h"
#include "TestBytes.h"

namespace {

TQUVBlobDescriptor Zlib() {
    TQUVBlobDescriptor d;
    d.Algorithm = 1;
    d.Level = 6;
    // Blocks this small split even a 40-byte value into several.
    d.BlockSize = 16;
    return d;
}

std::unique_ptr<TQUVLocalBLOBStream> Open(std::uint8_t mode, const std::vector<std::uint8_t>& raw,
                                          const TQUVBlobDescriptor& d, bool newValue) {
    auto stream = std::make_unique<TQUVMemoryStream>();
    if (!raw.empty()) WriteStreamChecked(raw.data(), static_cast<std::int32_t>(raw.size()), *stream, 1);
    // The compressed stream refers to the raw one. Moving the unique_ptr below hands over
    // ownership without moving the object, so that reference stays good.
    auto compressed = std::make_unique<TQUVCompressedBLOBStream>(*stream, d, newValue);
    return std::make_unique<TQUVLocalBLOBStream>(std::move(stream), std::move(compressed), 3, mode, nullptr);
}

std::vector<std::uint8_t> ReadAll(TQUVStream& s) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.Size()));
    // Reads from the start wherever the stream stood, and leaves it at the end.
    s.SetPosition(0);
    ReadStreamChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), s, 1);
    return bytes;
}

TEST(LocalBLOBStream, WritesGoThroughTheCompressedStreamUnlessReadOnly) {
    const std::vector<std::uint8_t> value = TextBytes(40);
    for (std::uint8_t mode : {QUVBlobOpenWrite, QUVBlobOpenReadWrite}) {
        auto s = Open(mode, {}, Zlib(), true);
        EXPECT_EQ(16, s->BlockSize);
        WriteStreamChecked(value.data(), 40, *s, 1);
        EXPECT_EQ(value, ReadAll(*s));
        // 40 bytes in blocks of 16 make 16 + 16 + 8, hence three.
        EXPECT_EQ(3, s->Compressed().Descriptor().BlockCount);
        EXPECT_GT(s->RawStream().Size(), 0);
        s->SetSize(10);
        EXPECT_EQ(10, s->Compressed().PlainSize());
        EXPECT_FALSE(s->Modified);  // the dataset's stream above sets it
        EXPECT_EQ(3, s->FieldNo());
    }

    // A stored value opened for reading: reads as written, refuses changes.
    auto writer = Open(QUVBlobOpenWrite, {}, Zlib(), true);
    WriteStreamChecked(value.data(), 40, *writer, 1);
    // The raw bytes alone are not enough: the writer's descriptor goes with them, as it tells how
    // the value was split and compressed.
    auto reader = Open(QUVBlobOpenRead, ReadAll(writer->RawStream()), writer->Compressed().Descriptor(), false);
    EXPECT_EQ(value, ReadAll(*reader));
    // At the end of the value even a plain append is tried, and refused.
    reader->SetPosition(40);
    const auto write = CatchEngineError([&] { reader->Write(value.data(), 1); });
    EXPECT_EQ(10115, write.NativeError);
    EXPECT_NE(std::string::npos, write.Message.find("Cannot write to read only stream"));
    EXPECT_EQ(10116, EngineErrorCode([&] { reader->SetSize(0); }));
    EXPECT_EQ(value, ReadAll(*reader));
}

TEST(LocalBLOBStream, NeedsACompressedStreamOverItsOwnRawStream) {
    auto raw = std::make_unique<TQUVMemoryStream>();
    TQUVMemoryStream other;
    auto compressed = std::make_unique<TQUVCompressedBLOBStream>(other, Zlib(), true);
    // The compressed stream works on other, not on the raw stream handed over with it, so the
    // constructor has to refuse the pair.
    EXPECT_THROW(TQUVLocalBLOBStream(std::move(raw), std::move(compressed), 0, QUVBlobOpenWrite, nullptr),
                 std::invalid_argument);
}

} // namespace
