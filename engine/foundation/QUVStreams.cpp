/*
 * Copies bytes between streams in chunks and implements the memory, file and spilling streams.
 * Reads and writes report how much they moved, and the copy loops and checked routines turn a
 * short count into an engine error. The memory and file streams each keep their own position,
 * which may lie past the end. The spilling stream has no position of its own: it forwards to its
 * current inner stream, and LoadRange carries the content over when it changes from memory to
 * file.
 */
#include "QUVStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVFoundationErrors.h"

namespace {

using rtl::TSeekOrigin;

constexpr const char* kBlockSizeZeroMessage = "Stream block size = 0 is not allowed";

// The whole must not be 0; both copy loops call this only after a chunk has moved. Percent(50,
// 200) gives 25.
double Percent(std::int64_t part, std::int64_t whole) {
    return static_cast<double>(static_cast<long double>(part) / static_cast<long double>(whole) * 100.0L);
}

} // namespace

// --- TQUVStream ---

void TQUVStream::RefuseSeek(std::int64_t requested, std::int64_t position, std::int64_t size) {
    throw EQUVException(QUVErrStreamRefuseSeekCannotSet, QUVStreamSeekMessage, {requested, position, size});
}

// The handler runs inside the copy loops, so an exception it throws between chunks ends the copy
// before the positions are put back.
void TQUVStream::ReportProgress(double percent) {
    if (OnProgress) OnProgress(this, percent);
}

void TQUVStream::CopyAllTo(TQUVStream& target) {
    if (BlockSize <= 0) throw EQUVException(QUVErrStreamCopyAllToStreamBlock, kBlockSizeZeroMessage);
    // Both positions are restored only when the copy completes; after an exception they stay where
    // the failing step left them.
    const std::int64_t ownPosition = Position();
    const std::int64_t targetPosition = target.Position();
    SetPosition(0);
    ReportProgress(0);
    const std::int64_t total = Size();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(BlockSize));
    std::int64_t copied = 0;
    while (copied < total) {
        // The last chunk is cut to what remains: with the default block of 102400 bytes, 250000
        // bytes go as 102400, 102400 and 45200.
        const std::int32_t n = BlockSize < total - copied ? BlockSize : static_cast<std::int32_t>(total - copied);
        // Taken before the read, so that the error names the start of the failing chunk.
        const std::int64_t readAt = Position();
        const std::int32_t got = Read(buffer.data(), n);
        if (got != n) throw EQUVException(QUVErrStreamCopyAllToCannotRead, QUVStreamReadMessage, {readAt, Size(), n, got});
        const std::int64_t writeAt = target.Position();
        const std::int32_t put = target.Write(buffer.data(), n);
        if (put != n) throw EQUVException(QUVErrStreamCopyAllToCannotWrite, QUVStreamWriteMessage, {writeAt, target.Size(), n, put});
        copied += n;
        ReportProgress(Percent(copied, total));
    }
    SetPosition(ownPosition);
    target.SetPosition(targetPosition);
    ReportProgress(100);
}

void TQUVStream::LoadRange(TQUVStream& source, std::int64_t offset, std::int64_t count) {
    if (BlockSize <= 0) throw EQUVException(QUVErrStreamLoadRangeStreamBlock, kBlockSizeZeroMessage);
    const std::int64_t ownPosition = Position();
    const std::int64_t sourcePosition = source.Position();
    // The source is positioned before the own content is dropped, so an exception from this seek
    // leaves that content in place.
    source.SetPosition(offset);
    SetSize(0);
    SetPosition(0);
    ReportProgress(0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(BlockSize), 0);
    std::int64_t end = 0;
    // A range end beyond 64 bits is clamped to the largest value. The loop then runs until a short
    // read raises, where a wrapped negative end would copy nothing and report success.
    if (__builtin_add_overflow(offset, count, &end)) end = std::numeric_limits<std::int64_t>::max();
    const std::int64_t sourceSize = source.Size();
    // The loop advances by the source's own position. Offset 100 and count 250 with a block of 100
    // give an end of 350 and chunks of 100, 100 and 50; a count of 0 leaves this stream empty.
    for (std::int64_t at = source.Position(); at < end; at = source.Position()) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize, end - at));
        const std::int32_t got = source.Read(buffer.data(), n);
        if (got != n) throw EQUVException(QUVErrStreamLoadRangeCannotRead, QUVStreamReadMessage, {at, source.Size(), n, got});
        const std::int64_t writeAt = Position();
        const std::int32_t put = Write(buffer.data(), n);
        if (put != n) throw EQUVException(QUVErrStreamLoadRangeCannotWrite, QUVStreamWriteMessage, {writeAt, Size(), n, put});
        // Progress is measured against the whole source, not the range: 50 bytes from offset 100
        // of a 200-byte source report 75 before the final 100.
        ReportProgress(Percent(source.Position(), sourceSize));
    }
    SetPosition(ownPosition);
    source.SetPosition(sourcePosition);
    ReportProgress(100);
}

// --- TQUVMemoryStream ---

TQUVMemoryStream::TQUVMemoryStream(void* block, std::int32_t capacity) {
    // A given block takes precedence over capacity, and the stream owns it from here on: the
    // destructor or a resize to 0 releases it.
    if (block) {
        size_ = capacity_ = QUVMemoryManager.GetBlockSize(block);
        buffer_ = block;
    } else if (capacity > 0) {
        buffer_ = QUVMemoryManager.Allocate(capacity);
        capacity_ = capacity;
    }
}

TQUVMemoryStream::~TQUVMemoryStream() {
    try {
        // Size 0 leads into the branch of Resize that releases the buffer.
        SetSize(0);
    } catch (...) {
        // A damaged guard of the buffer is reported where the block is used,
        // never from a destructor.
    }
}

void TQUVMemoryStream::SetSize(std::int64_t newSize) { Resize(newSize, newSize); }

// Resizes within an existing buffer, allocates one when there is none, and releases it for a size
// of 0 or less. Bytes from zeroEnd up to newSize may hold leftovers, so a caller passing a smaller
// zeroEnd must fill them at once.
void TQUVMemoryStream::Resize(std::int64_t newSize, std::int64_t zeroEnd) {
    if (newSize > 0 && capacity_ != 0) {
        // Shrinking keeps the capacity. Growing a 100-byte buffer to 150 allocates 300, so the
        // next 150 bytes need no reallocation.
        if (capacity_ < newSize) {
            // Twice the request, as far as a block can hold; a request beyond
            // that is passed on for the memory manager to refuse.
            const std::int64_t capacity =
                newSize > QUVMemMaxBlockSize / 2 ? std::max(newSize, QUVMemMaxBlockSize) : newSize * 2;
            QUVMemoryManager.Reallocate(buffer_, capacity);
            capacity_ = capacity;
        }
        // Needed even without a reallocation: a shrink leaves old bytes in the buffer, and a later
        // growth would expose them.
        if (zeroEnd > size_) std::memset(Buffer() + size_, 0, static_cast<std::size_t>(zeroEnd - size_));
        size_ = newSize;
    } else if (newSize > 0) {
        // Writing 5 bytes at position 10 of an empty stream arrives with newSize 15 and zeroEnd
        // 10, so only the first 10 bytes are cleared.
        if (zeroEnd >= newSize) {
            buffer_ = QUVMemoryManager.AllocateZeroed(newSize);
        } else {
            buffer_ = QUVMemoryManager.Allocate(newSize);
            if (zeroEnd > 0) std::memset(buffer_, 0, static_cast<std::size_t>(zeroEnd));
        }
        size_ = capacity_ = newSize;
    } else {
        size_ = capacity_ = 0;
        if (buffer_) QUVMemoryManager.Release(buffer_);
    }
    // Only a shrink moves the position; growth leaves it alone.
    if (size_ < position_) position_ = size_;
}

std::int32_t TQUVMemoryStream::Read(void* buffer, std::int32_t count) {
    if (position_ >= size_ || count < 1) return 0;
    const std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
    std::memcpy(buffer, Buffer() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
}

// A count of 0 with the position past the end still extends the stream to that position. The
// source must not lie in this stream's own block, which growth may move before the copy.
std::int32_t TQUVMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count < 0) return 0;
    std::int64_t end = 0;
    // A position no block can reach leaves the memory manager to refuse the size.
    if (__builtin_add_overflow(position_, count, &end)) end = std::numeric_limits<std::int64_t>::max();
    // Only the gap between the old end and the position is cleared: the
    // write covers the rest at once.
    if (end > size_) Resize(end, std::min(position_, end));
    // An empty stream may have no buffer, and memcpy must not get a null pointer even for 0 bytes.
    if (count > 0) std::memcpy(Buffer() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TQUVMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(offset, origin, position_, [this] { return size_; });
    return position_;
}

// --- TQUVFileStream ---

namespace {

os::TFile OpenFileStream(const std::string& fileName, std::uint16_t mode, bool deleteOnClose) {
    // Tested first because the low four bits of this mode are 15, which the access check below
    // would reject.
    if (mode == QUVFileStreamCreateMode) {
        try {
            os::TFile file = os::TFile::Open(fileName, os::OpenMode::Create, deleteOnClose ? 0600 : 0666);
            if (deleteOnClose) os::RemoveFile(fileName);
            return file;
        } catch (const rtl::EOSError&) {
            throw EQUVException(QUVErrStreamsOpenFileStreamCannotCreate, "Cannot create file. FileName = %s", {fileName});
        }
    }
    const std::int32_t access = mode & 0x0F;
    if (access <= 2) {
        const os::OpenMode openMode = access == 0   ? os::OpenMode::ReadOnly
                                      : access == 1 ? os::OpenMode::WriteOnly
                                                    : os::OpenMode::ReadWrite;
        // A failed open falls through to the same error as an access value of 3 to 15.
        try {
            return os::TFile::Open(fileName, openMode);
        } catch (const rtl::EOSError&) {
        }
    }
    throw EQUVException(QUVErrStreamsOpenFileStreamCannotOpen, "Cannot open file. FileName = %s, Mode = %d", {fileName, static_cast<std::int32_t>(mode)});
}

} // namespace

TQUVFileStream::TQUVFileStream(const std::string& fileName, std::uint16_t mode, bool deleteOnClose)
    : FileName(fileName), Mode(mode), DeleteOnClose(deleteOnClose), file_(OpenFileStream(fileName, mode, deleteOnClose)) {}

TQUVFileStream::TQUVFileStream(os::TFile file)
    : FileName(file.Name()), Mode(QUVFileStreamCreateMode), DeleteOnClose(true), file_(std::move(file)) {}

std::int32_t TQUVFileStream::Read(void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    try {
        // The position advances by the bytes actually read and stays put when the read raises.
        const auto n = static_cast<std::int32_t>(file_.ReadUpTo(position_, buffer, static_cast<std::size_t>(count)));
        position_ += n;
        return n;
    } catch (const rtl::EOSError&) {
        return 0;
    }
}

std::int32_t TQUVFileStream::Write(const void* buffer, std::int32_t count) {
    // Unlike the memory stream, a write of 0 bytes never extends the file.
    if (count <= 0) return 0;
    try {
        file_.WriteAt(position_, buffer, static_cast<std::size_t>(count));
        position_ += count;
        return count;
    } catch (const rtl::EOSError&) {
        return 0;
    }
}

std::int64_t TQUVFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // The size is passed as a callable, so the file is asked for it only when seeking from the end
    // or refusing a seek.
    position_ = SeekTarget(offset, origin, position_, [this] { return file_.Size(); });
    return position_;
}

void TQUVFileStream::SetSize(std::int64_t newSize) {
    file_.SetSize(newSize);
    position_ = std::min(position_, newSize);
}

// --- TQUVTemporaryStream ---

TQUVTemporaryStream::TQUVTemporaryStream(bool memoryOnly)
    : memoryOnly_(memoryOnly), memoryStream_(std::make_unique<TQUVMemoryStream>()) {}

TQUVTemporaryStream::~TQUVTemporaryStream() = default;

// The memory stream wins while it exists, so the file takes over only once Write has reset it.
TQUVStream& TQUVTemporaryStream::Current() const {
    if (memoryStream_) return *memoryStream_;
    return *fileStream_;
}

std::int32_t TQUVTemporaryStream::Read(void* buffer, std::int32_t count) { return Current().Read(buffer, count); }

std::int64_t TQUVTemporaryStream::Seek(std::int64_t offset, TSeekOrigin origin) { return Current().Seek(offset, origin); }

void TQUVTemporaryStream::SetSize(std::int64_t newSize) { Current().SetSize(newSize); }

std::int32_t TQUVTemporaryStream::Write(const void* buffer, std::int32_t count) {
    // The test adds count to the size, whatever the position: 1000000 bytes plus 48576 stay in
    // memory, one byte more moves the stream to a file.
    if (!memoryStream_ || memoryOnly_ || memoryStream_->Size() + count <= SpillThreshold)
        return Current().Write(buffer, count);
    // Move to a file. Until the move is complete the memory stream stays the
    // current one, so a failure leaves the stream as it was.
    const std::int64_t position = memoryStream_->Position();
    const std::string name = MakeTempFileName();
    std::unique_ptr<TQUVFileStream> file;
    try {
        file = std::make_unique<TQUVFileStream>(name, QUVFileStreamCreateMode, true);
        file->LoadFrom(*memoryStream_);
        file->SetPosition(position);
    } catch (...) {
        // Without a file object the name may still exist on disk; once the constructor has
        // succeeded, it is already removed.
        if (!file) os::RemoveFile(name);
        // LoadRange restores its source's position only on success, so it is put back here.
        memoryStream_->SetPosition(position);
        throw;
    }
    // Copying the name can throw, so it comes before the two steps that switch streams, which
    // cannot.
    tempFileName_ = name;
    fileStream_ = std::move(file);
    memoryStream_.reset();
    return fileStream_->Write(buffer, count);
}

// --- Checked I/O ---

void WriteStreamChecked(const void* buffer, std::int32_t count, rtl::TStream& stream, std::int32_t code) {
    // Read first, since even a partial transfer can move the position.
    const std::int64_t position = stream.Position();
    const std::int32_t written = stream.Write(buffer, count);
    if (written != count) throw EQUVException(code, QUVStreamWriteMessage, {position, stream.Size(), count, written});
}

void ReadStreamChecked(void* buffer, std::int32_t count, rtl::TStream& stream, std::int32_t code) {
    const std::int64_t position = stream.Position();
    const std::int32_t read = stream.Read(buffer, count);
    if (read != count) throw EQUVException(code, QUVStreamReadMessage, {position, stream.Size(), count, read});
}

void SeekStreamChecked(rtl::TStream& stream, std::int32_t code, std::int64_t position) {
    const std::int64_t before = stream.Position();
    // A negative position is never passed to the stream and goes straight to the error. An
    // exception from SetPosition itself passes through with its own code.
    if (position >= 0) {
        stream.SetPosition(position);
        if (stream.Position() == position) return;
    }
    throw EQUVException(code, QUVStreamSeekMessage, {position, before, stream.Size()});
}

std::string MakeTempFileName() { return os::CreateTemporaryFileName("QUV"); }
