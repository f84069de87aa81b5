#include "QUVLocalBLOBStream.h"

#include <stdexcept>

#include "QUVExcept.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* kReadOnlyMessage = "Cannot write to read only stream";

} // namespace

TQUVLocalBLOBStream::TQUVLocalBLOBStream(std::unique_ptr<TQUVStream> raw,
                                         std::unique_ptr<TQUVCompressedBLOBStream> compressed, std::int32_t fieldNo,
                                         std::uint8_t mode, TQUVCursor* cursor)
    : raw_(std::move(raw)), compressed_(std::move(compressed)), fieldNo_(fieldNo), mode_(mode), cursor_(cursor) {
    if (!raw_ || !compressed_ || &compressed_->RawStream() != raw_.get())
        throw std::invalid_argument("a BLOB field stream needs a compressed stream over its own raw stream");
    BlockSize = compressed_->BlockSize;
}

std::int32_t TQUVLocalBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (mode_ == QUVBlobOpenRead) throw EQUVException(QUVErrLocalBLOBStreamWriteCannotWrite, kReadOnlyMessage);
    return compressed_->Write(buffer, count);
}

void TQUVLocalBLOBStream::SetSize(std::int64_t newSize) {
    if (mode_ == QUVBlobOpenRead) throw EQUVException(QUVErrLocalBLOBStreamSetSizeCannotWrite, kReadOnlyMessage);
    compressed_->SetSize(newSize);
}
