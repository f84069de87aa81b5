// The engine's streams: the common base with its lock and chunked copies, the
// memory, file and temporary (spilling) streams, and the checked I/O routines
// that turn a short transfer into an engine error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "OSFile.h"
#include "QUVErrors.h"
#include "Stream.h"

class TQUVStream;

// Progress of a chunked copy: the stream and the percentage done (0..100).
using TQUVStreamProgressEvent = std::function<void(TQUVStream* sender, double percent)>;

inline constexpr std::int32_t QUVDefaultStreamBlockSize = 0x19000;
inline constexpr std::int32_t QUVTemporaryStreamSpillThreshold = 0x100000;
// The mode of TQUVFileStream that creates the file.
inline constexpr std::uint16_t QUVFileStreamCreateMode = 0xFFFF;

class TQUVStream : public rtl::TStream {
public:
    TQUVStream() = default;

    // The stream's own lock, for callers that share a stream; no stream
    // operation takes it.
    virtual void Lock() { lock_.lock(); }
    virtual void Unlock() { lock_.unlock(); }

    // Copies the whole content into `target` at the target's position, in
    // chunks of BlockSize bytes; both positions are restored afterwards.
    void CopyAllTo(TQUVStream& target);
    // Replaces the content with `count` bytes of `source` from `offset` on.
    void LoadRange(TQUVStream& source, std::int64_t offset, std::int64_t count);
    void LoadFrom(TQUVStream& source) { LoadRange(source, 0, source.Size()); }
    void ReportProgress(double percent);

    std::int32_t BlockSize = QUVDefaultStreamBlockSize;
    TQUVStreamProgressEvent OnProgress;
    bool Modified = false;

protected:
    // The position a seek asks for; `sizeOf` gives the stream's size. A
    // position before the first byte (or one that does not fit 64 bits) is
    // refused with error 10417, and the stream is left as it was.
    template <typename SizeOf>
    static std::int64_t SeekTarget(std::int64_t offset, rtl::TSeekOrigin origin, std::int64_t position,
                                   SizeOf sizeOf) {
        const std::int64_t base = origin == rtl::TSeekOrigin::soBeginning ? 0
                                  : origin == rtl::TSeekOrigin::soCurrent ? position
                                                                          : sizeOf();
        std::int64_t target = 0;
        if (__builtin_add_overflow(base, offset, &target)) RefuseSeek(offset, position, sizeOf());
        if (target < 0) RefuseSeek(target, position, sizeOf());
        return target;
    }
    [[noreturn]] static void RefuseSeek(std::int64_t requested, std::int64_t position, std::int64_t size);

private:
    std::recursive_mutex lock_;
};

// A stream over one guarded block of the engine memory manager. The first
// allocation is exact; every later growth allocates twice the size asked for.
// Bytes between the old and the new size always read as zeros.
class TQUVMemoryStream : public TQUVStream {
public:
    // With a block, adopts it (size = capacity = its size); else, with a
    // capacity above 0, allocates that much; else starts with no buffer.
    explicit TQUVMemoryStream(void* block = nullptr, std::int32_t capacity = 0);
    ~TQUVMemoryStream() override;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    std::uint8_t* Buffer() const { return static_cast<std::uint8_t*>(buffer_); }
    std::int64_t Capacity() const { return capacity_; }

private:
    // SetSize, clearing the new bytes only up to `zeroEnd`.
    void Resize(std::int64_t newSize, std::int64_t zeroEnd);

    void* buffer_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
};

// A stream over an operating-system file. A failed read or write moves 0
// bytes; the caller's checked routine turns that into an error.
class TQUVFileStream : public TQUVStream {
public:
    // Mode QUVFileStreamCreateMode creates (or replaces) the file for reading
    // and writing, raising 10104 on failure; with deleteOnClose it is private
    // to this process (mode 0600) and its name is removed at once, so the
    // file goes when the stream closes. Any other mode opens an existing file
    // with the runtime's open-mode word (access in the low four bits: 0 read,
    // 1 write, 2 read and write; sharing is not enforced), raising 10105.
    TQUVFileStream(const std::string& fileName, std::uint16_t mode, bool deleteOnClose);
    // Takes over an open file that has no name left, such as an anonymous
    // temporary file: a delete-on-close stream of the create mode.
    explicit TQUVFileStream(os::TFile file);

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    int Handle() const { return file_.Handle(); }
    const std::string FileName;
    const std::uint16_t Mode;
    const bool DeleteOnClose;

private:
    os::TFile file_;
    std::int64_t position_ = 0;
};

// Starts in memory and moves itself to a temporary file, once and for good,
// when a write would take it past SpillThreshold bytes (unless memory-only).
class TQUVTemporaryStream : public TQUVStream {
public:
    explicit TQUVTemporaryStream(bool memoryOnly = false);
    ~TQUVTemporaryStream() override;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    // Never moves the stream to a file, however large.
    void SetSize(std::int64_t newSize) override;

    bool MemoryOnly() const { return memoryOnly_; }
    bool InMemory() const { return memoryStream_ != nullptr; }
    TQUVMemoryStream* MemoryStream() const { return memoryStream_.get(); }
    TQUVFileStream* FileStream() const { return fileStream_.get(); }
    const std::string& TempFileName() const { return tempFileName_; }

    std::int32_t SpillThreshold = QUVTemporaryStreamSpillThreshold;

private:
    TQUVStream& Current() const;

    const bool memoryOnly_;
    std::unique_ptr<TQUVMemoryStream> memoryStream_;
    std::unique_ptr<TQUVFileStream> fileStream_;
    std::string tempFileName_;
};

// Writes or reads exactly `count` bytes, else raises `code` with the position
// before the transfer, the stream's size after it, count and the bytes moved.
void WriteStreamChecked(const void* buffer, std::int32_t count, rtl::TStream& stream, std::int32_t code);
void ReadStreamChecked(void* buffer, std::int32_t count, rtl::TStream& stream, std::int32_t code);
// Sets the position and reads it back; raises `code` when the stream does not
// stand there afterwards or the position is negative.
void SeekStreamChecked(rtl::TStream& stream, std::int32_t code, std::int64_t position);

// Creates an empty, uniquely named file with the prefix "QUV" in the
// temporary folder and returns its full name.
std::string MakeTempFileName();
