#include "QUVCommitJournal.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "QUVCompression.h"
#include "QUVDatabaseFile.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"
#include "RtlExcept.h"

namespace {

constexpr char Magic[8] = {'Q', 'U', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t PreambleSize = 32, RecordHead = 16;

std::uint32_t RecordCrc(const std::uint8_t* head, const std::uint8_t* bytes, std::int32_t count) {
    return UpdateCrc32(UpdateCrc32(0, head, 12), bytes, count);
}

// A failure of the journal's own file, told as the engine tells a write of
// the database file that failed, with the system's error.
[[noreturn]] void RaiseJournal(const std::string& name, const rtl::EOSError& e, std::int64_t position,
                               std::size_t count) {
    EQUVException raised(QUVErrDiskPageManagerWritePagePartWriteFilePagePositionPageNo, QUVFileWriteMessage,
                         {name, position, static_cast<std::int64_t>(count), position, position, e.ErrorCode,
                          std::string(std::strerror(e.ErrorCode))});
    raised.OSError = e.ErrorCode;
    throw raised;
}

} // namespace

void TQUVCommitJournal::Clear() {
    started_ = false;
    out_.Close();
    kept_.clear();
    end_ = 0;
}

void TQUVCommitJournal::Write(const void* bytes, std::size_t count) {
    try {
        out_.WriteAt(end_, bytes, count);
    } catch (const rtl::EOSError& e) {
        RaiseJournal(name_, e, end_, count);
    }
    end_ += static_cast<std::int64_t>(count);
}

void TQUVCommitJournal::Begin(TQUVDatabaseFile& file, std::int64_t size, std::int32_t counter) {
    Clear();
    name_ = NameFor(file.FileName());
    size_ = size;
    counter_ = counter;
    try {
        out_ = os::TFile::Open(name_, os::OpenMode::Create, 0600);
    } catch (const rtl::EOSError& e) {
        RaiseJournal(name_, e, 0, PreambleSize);
    }
    std::uint8_t preamble[PreambleSize] = {};
    std::memcpy(preamble, Magic, sizeof Magic);
    rtl::StoreI64(preamble, 8, size);
    rtl::StoreI32(preamble, 16, counter);
    rtl::StoreU32(preamble, 20, UpdateCrc32(0, preamble, 20));
    Write(preamble, sizeof preamble);
    started_ = true;
}

void TQUVCommitJournal::Keep(TQUVDatabaseFile& file, std::int64_t position, std::int64_t count) {
    if (!started_) return;
    const std::int64_t end = std::min(position + count, size_);
    std::int64_t at = position;
    while (at < end) {
        // The next kept range at or after `at`, and whether `at` lies inside
        // the one before it.
        auto next = kept_.upper_bound(at);
        if (next != kept_.begin()) {
            const auto before = std::prev(next);
            const std::int64_t beforeEnd = before->first + static_cast<std::int64_t>(before->second.size());
            if (beforeEnd > at) {
                at = beforeEnd;
                continue;
            }
        }
        const std::int64_t stop = next == kept_.end() ? end : std::min(end, next->first);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stop - at));
        file.ReadBufferOrRaise(bytes.data(), QUVErrDiskPageManagerReadPagePartReadFilePagePositionPageNo, at,
                               static_cast<std::int32_t>(bytes.size()));
        std::vector<std::uint8_t> record(RecordHead + bytes.size());
        rtl::StoreI64(record.data(), 0, at);
        rtl::StoreI32(record.data(), 8, static_cast<std::int32_t>(bytes.size()));
        rtl::StoreU32(record.data(), 12,
                      RecordCrc(record.data(), bytes.data(), static_cast<std::int32_t>(bytes.size())));
        std::copy(bytes.begin(), bytes.end(), record.begin() + RecordHead);
        Write(record.data(), record.size());
        kept_.emplace(at, std::move(bytes));
        at = stop;
    }
}

void TQUVCommitJournal::Finish() {
    const std::string name = name_;
    const bool made = out_.IsOpen();
    Clear();
    if (made) os::RemoveFile(name);
}

void TQUVCommitJournal::Undo(TQUVDatabaseFile& file) {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
        file.WriteBufferOrRaise(it->second.data(), QUVErrDiskPageManagerWritePagePartWriteFilePagePositionPageNo,
                                it->first, static_cast<std::int32_t>(it->second.size()));
    if (file.GetSize() > size_) file.SetSize(size_);
    const std::string name = name_.empty() ? NameFor(file.FileName()) : name_;
    Clear();
    os::RemoveFile(name);
}

bool TQUVCommitJournal::Load(TQUVDatabaseFile& file, std::int32_t counter) {
    Clear();
    name_ = NameFor(file.FileName());
    os::TFile in;
    try {
        in = os::TFile::Open(name_, os::OpenMode::ReadOnly);
        const std::int64_t length = in.Size();
        std::uint8_t preamble[PreambleSize] = {};
        if (length < static_cast<std::int64_t>(PreambleSize)) return false;
        in.ReadAt(0, preamble, sizeof preamble);
        if (std::memcmp(preamble, Magic, sizeof Magic) != 0 ||
            rtl::LoadU32(preamble, 20) != UpdateCrc32(0, preamble, 20) || rtl::LoadI32(preamble, 16) != counter)
            return false;
        size_ = rtl::LoadI64(preamble, 8);
        counter_ = counter;
        // Records up to the first that a kill cut short: its bytes were
        // never changed in the file.
        std::int64_t at = PreambleSize;
        while (at + static_cast<std::int64_t>(RecordHead) <= length) {
            std::uint8_t head[RecordHead];
            in.ReadAt(at, head, sizeof head);
            const std::int64_t position = rtl::LoadI64(head, 0);
            const std::int32_t count = rtl::LoadI32(head, 8);
            if (count <= 0 || position < 0 || position + count > size_ ||
                at + static_cast<std::int64_t>(RecordHead) + count > length)
                break;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
            in.ReadAt(at + static_cast<std::int64_t>(RecordHead), bytes.data(), bytes.size());
            if (RecordCrc(head, bytes.data(), count) != rtl::LoadU32(head, 12)) break;
            kept_.emplace(position, std::move(bytes));
            at += static_cast<std::int64_t>(RecordHead) + count;
        }
    } catch (const rtl::EOSError&) {
        Clear();
        return false;
    }
    return true;
}

void TQUVCommitJournal::Overlay(void* buffer, std::int64_t position, std::int64_t count) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t end = position + count;
    auto it = kept_.upper_bound(position);
    if (it != kept_.begin()) --it;
    for (; it != kept_.end() && it->first < end; ++it) {
        const std::int64_t from = std::max(position, it->first);
        const std::int64_t to = std::min(end, it->first + static_cast<std::int64_t>(it->second.size()));
        if (from < to)
            std::memcpy(out + (from - position), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
    }
}
