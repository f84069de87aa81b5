// The stream over one BLOB field of a cursor's current record, as the table
// data hands it out. It owns a compressed BLOB stream and the raw stream that
// holds its compressed form; reads, writes, seeks and resizes go to the
// compressed stream, and a stream opened for reading refuses changes. The
// dataset's stream above it sets Modified; the table data stores the value
// back only when that flag is set, through the compressed stream reached
// from here.
#pragma once

#include <cstdint>
#include <memory>

#include "QUVCompressedBLOBStream.h"
#include "QUVStreams.h"

class TQUVCursor;

inline constexpr std::uint8_t QUVBlobOpenWrite = 0;  // starts empty
inline constexpr std::uint8_t QUVBlobOpenRead = 1;
inline constexpr std::uint8_t QUVBlobOpenReadWrite = 2;

class TQUVLocalBLOBStream : public TQUVStream {
public:
    // `compressed` must read and write `raw`.
    TQUVLocalBLOBStream(std::unique_ptr<TQUVStream> raw, std::unique_ptr<TQUVCompressedBLOBStream> compressed,
                        std::int32_t fieldNo, std::uint8_t mode, TQUVCursor* cursor);

    std::int32_t Read(void* buffer, std::int32_t count) override { return compressed_->Read(buffer, count); }
    // Raises 10115 "Cannot write to read only stream" in read mode.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override {
        return compressed_->Seek(offset, origin);
    }
    // Raises 10116 "Cannot write to read only stream" in read mode.
    void SetSize(std::int64_t newSize) override;

    TQUVCompressedBLOBStream& Compressed() const { return *compressed_; }
    TQUVStream& RawStream() const { return *raw_; }
    std::int32_t FieldNo() const { return fieldNo_; }
    std::uint8_t Mode() const { return mode_; }
    bool Writable() const { return mode_ != QUVBlobOpenRead; }
    TQUVCursor* Cursor() const { return cursor_; }

private:
    // Declared first: the compressed stream goes before the raw stream it reads.
    std::unique_ptr<TQUVStream> raw_;
    std::unique_ptr<TQUVCompressedBLOBStream> compressed_;
    std::int32_t fieldNo_;
    std::uint8_t mode_;
    TQUVCursor* cursor_;
};
