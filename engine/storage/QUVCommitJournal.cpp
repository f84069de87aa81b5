#include "QUVCommitJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "LittleEndian.h"
#include "OSFile.h"
#include "QUVCompression.h"
#include "QUVDatabaseFile.h"
#include "QUVExcept.h"
#include "QUVStorageErrors.h"
#include "RtlExcept.h"

namespace {

constexpr std::size_t MagicBytes = 8;
constexpr std::int64_t PreambleSize = TQUVCommitJournal::PreambleSize;
constexpr std::size_t HeaderBytes = 76, RecordHead = 16;
// Where the preamble keeps the commit's headers: at its start, mark and end.
constexpr std::size_t StartHeaderAt = 36, MarkHeaderAt = StartHeaderAt + HeaderBytes, EndHeaderAt = MarkHeaderAt + HeaderBytes;

// The journal's formats, by version: 1 before commit ids, 2 with the
// starting header alone, 3 (this one) with the three headers.
struct TFormat {
    char Magic[MagicBytes];
    std::int64_t PreambleSize;
};
constexpr TFormat Formats[] = {{{'Q', 'U', 'V', 'J', 'R', 'N', 'L', '1'}, 32},
                               {{'Q', 'U', 'V', 'J', 'R', 'N', 'L', '2'}, 116},
                               {{'Q', 'U', 'V', 'J', 'R', 'N', 'L', '3'}, PreambleSize}};
constexpr int CurrentVersion = 3;

// The version a preamble's magic names; 0 for none of the engine's.
int VersionOf(const std::uint8_t* magic) {
    for (int v = 1; v <= CurrentVersion; ++v)
        if (std::memcmp(magic, Formats[v - 1].Magic, MagicBytes) == 0) return v;
    return 0;
}

// The preamble's size for a version; 0 for none.
std::int64_t PreambleSizeOf(int version) { return version == 0 ? 0 : Formats[version - 1].PreambleSize; }

// What a set-aside journal's name adds to the journal's, before its number.
constexpr const char* SetAsideMark = ".set-aside-";
// The most bytes one record keeps.
constexpr std::int64_t RecordLimit = std::int64_t(16) << 20;

using TRange = std::pair<std::int64_t, std::int64_t>;  // [first, second)

std::uint32_t RecordCrc(std::uint32_t salt, const std::uint8_t* head, const std::uint8_t* bytes, std::int64_t count) {
    std::uint8_t saltBytes[4];
    rtl::StoreU32(saltBytes, 0, salt);
    std::uint32_t crc = UpdateCrc32(0, saltBytes, 4);
    crc = UpdateCrc32(crc, head, 12);
    return UpdateCrc32(crc, bytes, static_cast<std::int32_t>(count));
}

[[noreturn]] void RaiseJournal(const TQUVError& error, const std::string& name, std::int64_t position,
                               std::int64_t count, int code) {
    EQUVException raised(error, {name, position, count, code, std::string(std::strerror(code))});
    raised.OSError = code;
    throw raised;
}

// The journal's file, opened for reading and writing; made when `like` is
// the open database file's handle and it is missing (its folder flushed, so
// that the name lasts). Not open when it is missing and not made.
os::TFile OpenJournal(const std::string& name, int like = -1) {
    try {
        return os::TFile::Open(name, os::OpenMode::ReadWrite);
    } catch (const rtl::EOSError& e) {
        if (e.ErrorCode != ENOENT) RaiseJournal(QUVErrCommitJournalWrite, name, 0, 0, e.ErrorCode);
    }
    if (like < 0) return {};
    // Whoever may write the database file may play its journal back: the
    // journal takes the file's permission bits, whatever the creation mask,
    // its group where this user may give it (a member of that group, or a
    // folder that gives its own group to what is made in it), and its owner
    // where this user may give that too (the superuser working on another
    // user's data, whose journal that user could not even read otherwise).
    struct stat database {};
    const bool known = ::fstat(like, &database) == 0;
    const mode_t mode = known ? database.st_mode & 0666 : 0644;
    os::TFile made;
    try {
        made = os::TFile::Open(name, os::OpenMode::CreateNew, mode);
    } catch (const rtl::EOSError& e) {
        RaiseJournal(QUVErrCommitJournalWrite, name, 0, 0, e.ErrorCode);
    }
    if (known) {
        if (::fchown(made.Handle(), database.st_uid, database.st_gid) != 0)
            (void)!::fchown(made.Handle(), static_cast<uid_t>(-1), database.st_gid);
        (void)!::fchmod(made.Handle(), mode);
    }
    // Some file systems refuse to flush a folder; the journal's own flush still holds.
    (void)os::SyncFolderOf(name);
    return made;
}

// The journal's file opened for reading only (it may be another user's, or
// on a medium that takes no writes); not open when it is missing.
os::TFile OpenJournalToRead(const std::string& name) {
    try {
        return os::TFile::Open(name, os::OpenMode::ReadOnly);
    } catch (const rtl::EOSError& e) {
        if (e.ErrorCode != ENOENT) RaiseJournal(QUVErrCommitJournalRead, name, 0, 0, e.ErrorCode);
    }
    return {};
}

void JournalWrite(const os::TFile& journal, const std::string& name, std::int64_t position, const void* bytes,
                  std::int64_t count) {
    try {
        QUVFileIO().Write(journal, {TQUVFileAccessKind::Write, name, position, static_cast<std::int32_t>(count), bytes});
    } catch (const rtl::EOSError& e) {
        RaiseJournal(QUVErrCommitJournalWrite, name, position, count, e.ErrorCode);
    }
}

void JournalSetSize(const os::TFile& journal, const std::string& name, std::int64_t size) {
    try {
        QUVFileIO().SetSize(journal, {TQUVFileAccessKind::SetSize, name, size});
    } catch (const rtl::EOSError& e) {
        RaiseJournal(QUVErrCommitJournalWrite, name, size, 0, e.ErrorCode);
    }
}

// A flush inside a commit that fails fails the commit, which is played
// back: told apart from the flush after a finished commit.
[[noreturn]] void RaiseFlush(const std::string& name, int code) {
    EQUVException raised(QUVErrCommitJournalFlush, {name, code, std::string(std::strerror(code))});
    raised.OSError = code;
    throw raised;
}

// The database file's flush inside a commit.
void FileFlush(TQUVDatabaseFile& file) {
    try {
        file.FlushFileBuffers();
    } catch (const EQUVException& e) {
        RaiseFlush(file.FileName(), e.OSError != 0 ? e.OSError : EIO);
    }
}

void JournalFlush(const os::TFile& journal, const std::string& name) {
    try {
        QUVFileIO().Flush(journal, {TQUVFileAccessKind::Flush, name});
    } catch (const rtl::EOSError& e) {
        RaiseFlush(name, e.ErrorCode);
    }
}

// Reads [position, position + count) of the journal; false where it ends first.
bool JournalRead(const os::TFile& journal, const std::string& name, std::int64_t position, void* bytes,
                 std::int64_t count) {
    std::size_t got = 0;
    try {
        got = QUVFileIO().Read(journal, {TQUVFileAccessKind::Read, name, position, static_cast<std::int32_t>(count)}, bytes);
    } catch (const rtl::EOSError& e) {
        RaiseJournal(QUVErrCommitJournalRead, name, position, count, e.ErrorCode);
    }
    return static_cast<std::int64_t>(got) == count;
}

std::int64_t JournalSize(const os::TFile& journal, const std::string& name) {
    try {
        return journal.Size();
    } catch (const rtl::EOSError& e) {
        RaiseJournal(QUVErrCommitJournalRead, name, 0, 0, e.ErrorCode);
    }
}

// The journal's preamble into `image`, when it reads whole (its magic, and
// its CRC, which every field of it is under).
bool ReadPreamble(const os::TFile& journal, const std::string& name, TQUVJournalImage& image) {
    std::uint8_t bytes[PreambleSize];
    if (!JournalRead(journal, name, 0, bytes, MagicBytes)) return false;
    const int version = VersionOf(bytes);
    const std::int64_t size = PreambleSizeOf(version);
    if (size == 0 || !JournalRead(journal, name, 0, bytes, size) ||
        rtl::LoadU32(bytes, static_cast<std::size_t>(size) - 4) != UpdateCrc32(0, bytes, static_cast<std::int32_t>(size) - 4))
        return false;
    image.Version = version;
    if (image.Version >= 2) {
        image.Owner.CommitId = rtl::LoadU64(bytes, 28);
        image.Owner.StartHeader.assign(bytes + StartHeaderAt, bytes + StartHeaderAt + HeaderBytes);
    }
    if (image.Version == 3) {
        image.Owner.MarkHeader.assign(bytes + MarkHeaderAt, bytes + MarkHeaderAt + HeaderBytes);
        image.Owner.EndHeader.assign(bytes + EndHeaderAt, bytes + EndHeaderAt + HeaderBytes);
    }
    image.StartSize = rtl::LoadI64(bytes, 8);
    image.Owner.Counter = rtl::LoadI32(bytes, 16);
    image.Records = rtl::LoadI32(bytes, 20);
    image.Salt = rtl::LoadU32(bytes, 24);
    return image.StartSize >= 0 && image.Records >= 0;
}

// `ranges` less every byte of `holes`, both sorted; the result sorted and merged.
std::vector<TRange> Subtract(std::vector<TRange> ranges, std::vector<TRange> holes) {
    std::sort(ranges.begin(), ranges.end());
    std::sort(holes.begin(), holes.end());
    std::vector<TRange> merged;
    for (const TRange& r : ranges) {
        if (r.first >= r.second) continue;
        if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
        else merged.push_back(r);
    }
    std::vector<TRange> out;
    std::size_t h = 0;
    for (TRange r : merged) {
        while (h < holes.size() && holes[h].second <= r.first) ++h;
        std::size_t k = h;
        while (r.first < r.second) {
            if (k >= holes.size() || holes[k].first >= r.second) {
                out.push_back(r);
                break;
            }
            if (holes[k].first > r.first) out.push_back({r.first, holes[k].first});
            r.first = std::max(r.first, holes[k].second);
            ++k;
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// TQUVByteRanges

void TQUVByteRanges::Put(std::int64_t position, const void* bytes, std::int64_t count) {
    if (count <= 0) return;
    const std::int64_t end = position + count;
    // The ranges that overlap [position, end) become one. Ranges that only
    // touch it stay apart: a run of writes one after another then copies
    // nothing written before it.
    auto first = ranges_.upper_bound(position);
    if (first != ranges_.begin()) {
        auto before = std::prev(first);
        if (before->first + static_cast<std::int64_t>(before->second.size()) > position) first = before;
    }
    auto last = first;
    std::int64_t from = position, to = end;
    for (; last != ranges_.end() && last->first < end; ++last) {
        from = std::min(from, last->first);
        to = std::max(to, last->first + static_cast<std::int64_t>(last->second.size()));
    }
    if (first == last) {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        ranges_.emplace(position, std::vector<std::uint8_t>(b, b + count));
        return;
    }
    std::vector<std::uint8_t> joined(static_cast<std::size_t>(to - from));
    for (auto it = first; it != last; ++it)
        std::copy(it->second.begin(), it->second.end(), joined.begin() + (it->first - from));
    std::memcpy(joined.data() + (position - from), bytes, static_cast<std::size_t>(count));
    ranges_.erase(first, last);
    ranges_.emplace(from, std::move(joined));
}

void TQUVByteRanges::CutAt(std::int64_t size) {
    auto it = ranges_.lower_bound(size);
    ranges_.erase(it, ranges_.end());
    if (ranges_.empty()) return;
    auto& last = *std::prev(ranges_.end());
    if (last.first + static_cast<std::int64_t>(last.second.size()) > size)
        last.second.resize(static_cast<std::size_t>(size - last.first));
}

void TQUVByteRanges::Overlay(void* buffer, std::int64_t position, std::int64_t count) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t end = position + count;
    auto it = ranges_.upper_bound(position);
    if (it != ranges_.begin()) --it;
    for (; it != ranges_.end() && it->first < end; ++it) {
        const std::int64_t from = std::max(position, it->first);
        const std::int64_t to = std::min(end, it->first + static_cast<std::int64_t>(it->second.size()));
        if (from < to)
            std::memcpy(out + (from - position), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
    }
}

bool TQUVByteRanges::Covers(std::int64_t position, std::int64_t count) const {
    if (count <= 0) return true;
    auto it = ranges_.upper_bound(position);
    if (it == ranges_.begin()) return false;
    --it;
    // Ranges that touch one another cover what they span together.
    for (std::int64_t reach = position; it != ranges_.end() && it->first <= reach; ++it) {
        reach = std::max(reach, it->first + static_cast<std::int64_t>(it->second.size()));
        if (reach >= position + count) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TQUVCommitJournal

std::string TQUVCommitJournal::NameFor(const std::string& databaseFile) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path real = fs::canonical(databaseFile, error);
    if (!error) return real.string() + "-journal";
    // A file not there (yet): its folder's real path and its own name.
    const fs::path given(databaseFile);
    const fs::path folder = fs::canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), error);
    if (!error && given.has_filename()) return (folder / given.filename()).string() + "-journal";
    return databaseFile + "-journal";
}

void TQUVCommitJournal::Clear() {
    kept_.Clear();
    startSize_ = 0;
    salt_ = 0;
    pending_ = false;
    fileChanged_ = false;
}

void TQUVCommitJournal::Commit(TQUVDatabaseFile& file, const TQUVStagedWrites& staged, const TQUVJournalOwner& owner,
                               const std::vector<std::pair<std::int64_t, std::int64_t>>& fresh,
                               std::int64_t lastPosition, const std::vector<std::uint8_t>& last) {
    Clear();
    const std::string& name = file.JournalName();
    // A journal that is still there with bytes was neither played back nor
    // set aside: it is not this commit's to overwrite.
    if (HasBytes(name)) RaiseJournal(QUVErrCommitJournalWrite, name, 0, 0, EEXIST);
    // What this handle wrote outside a commit (the marks of the pages the
    // commit takes new, above all) lasts before the journal is made of the
    // file as it stands: a power cut then never keeps the commit without
    // those marks, nor plays back a journal of bytes the disk never held.
    if (file.Unflushed()) FileFlush(file);
    startSize_ = staged.StartSize;
    // What of the file as it stands the commit changes or cuts off.
    std::vector<TRange> changed;
    for (const auto& [position, bytes] : staged.Writes.Ranges())
        changed.push_back({position, std::min(staged.StartSize, position + static_cast<std::int64_t>(bytes.size()))});
    if (staged.LeastSize < staged.StartSize) changed.push_back({staged.LeastSize, staged.StartSize});
    std::vector<TRange> holes;
    for (const auto& [from, to] : fresh) holes.push_back({from, to});
    std::vector<TRange> keep;
    for (const TRange& r : Subtract(changed, holes))
        for (std::int64_t at = r.first; at < r.second; at += RecordLimit) keep.push_back({at, std::min(r.second, at + RecordLimit)});

    // The journal, made whole in memory: nothing has been written yet.
    std::random_device random;
    salt_ = static_cast<std::uint32_t>(random());
    std::int64_t total = PreambleSize;
    for (const TRange& r : keep) total += static_cast<std::int64_t>(RecordHead) + (r.second - r.first);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
    std::memcpy(bytes.data(), Formats[CurrentVersion - 1].Magic, MagicBytes);
    rtl::StoreI64(bytes.data(), 8, staged.StartSize);
    rtl::StoreI32(bytes.data(), 16, owner.Counter);
    rtl::StoreI32(bytes.data(), 20, static_cast<std::int32_t>(keep.size()));
    rtl::StoreU32(bytes.data(), 24, salt_);
    rtl::StoreU64(bytes.data(), 28, owner.CommitId);
    std::memcpy(bytes.data() + StartHeaderAt, owner.StartHeader.data(), std::min(owner.StartHeader.size(), HeaderBytes));
    // The header as the staged writes leave it (the mark, with whatever the
    // commit changed in it besides), and as the commit ends it.
    std::memcpy(bytes.data() + MarkHeaderAt, bytes.data() + StartHeaderAt, HeaderBytes);
    staged.Writes.Overlay(bytes.data() + MarkHeaderAt, lastPosition, HeaderBytes);
    std::memcpy(bytes.data() + EndHeaderAt, last.data(), std::min(last.size(), HeaderBytes));
    rtl::StoreU32(bytes.data(), PreambleSize - 4, UpdateCrc32(0, bytes.data(), PreambleSize - 4));
    std::int64_t at = PreambleSize;
    for (const TRange& r : keep) {
        std::uint8_t* head = bytes.data() + at;
        std::uint8_t* kept = head + RecordHead;
        const std::int64_t count = r.second - r.first;
        file.ReadBufferOrRaise(kept, QUVErrDiskPageManagerReadPagePartReadFilePagePositionPageNo, r.first,
                               static_cast<std::int32_t>(count));
        rtl::StoreI64(head, 0, r.first);
        rtl::StoreI32(head, 8, static_cast<std::int32_t>(count));
        rtl::StoreU32(head, 12, RecordCrc(salt_, head, kept, count));
        kept_.Put(r.first, kept, count);
        at += static_cast<std::int64_t>(RecordHead) + count;
    }

    pending_ = true;
    os::TFile journal = OpenJournal(name, file.Handle());
    if (JournalSize(journal, name) != 0) JournalSetSize(journal, name, 0);
    JournalWrite(journal, name, 0, bytes.data(), total);
    JournalFlush(journal, name);
    bytes = {};

    // The journal holds: the file may change.
    fileChanged_ = true;
    const auto write = [&](std::int64_t position, const std::vector<std::uint8_t>& written) {
        for (std::size_t done = 0; done < written.size();) {
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(written.size() - done, RecordLimit));
            file.WriteBufferOrRaise(written.data() + done, QUVErrDiskPageManagerWritePagePartWriteFilePagePositionPageNo,
                                    position + static_cast<std::int64_t>(done), count);
            done += static_cast<std::size_t>(count);
        }
    };
    // The first write (the header's mark) goes before the file is cut, so
    // that a file changed in any way says so.
    bool cut = staged.LeastSize >= staged.StartSize;
    // Ranges that touch go out together, in writes of up to RecordLimit bytes.
    std::vector<std::uint8_t> run;
    std::int64_t runAt = 0;
    const auto writeRun = [&] {
        if (run.empty()) return;
        if (!cut && runAt + static_cast<std::int64_t>(run.size()) > staged.LeastSize) {
            file.SetSize(staged.LeastSize);
            cut = true;
        }
        write(runAt, run);
        run.clear();
        if (!cut) {
            file.SetSize(staged.LeastSize);
            cut = true;
        }
    };
    for (const auto& [position, written] : staged.Writes.Ranges()) {
        const auto size = static_cast<std::int64_t>(run.size());
        if (!run.empty() && (runAt + size != position || size + static_cast<std::int64_t>(written.size()) > RecordLimit))
            writeRun();
        if (run.empty()) runAt = position;
        run.insert(run.end(), written.begin(), written.end());
    }
    writeRun();
    if (!cut) file.SetSize(staged.LeastSize);
    if (file.GetSize() != staged.EndSize) file.SetSize(staged.EndSize);
    write(lastPosition, last);
    FileFlush(file);
    // The commit's last step; the emptied journal goes too, so that nothing
    // stands beside the file between commits.
    JournalSetSize(journal, name, 0);
    os::RemoveFile(name);
    Clear();
}

bool TQUVCommitJournal::StillOurs(TQUVDatabaseFile& file) const {
    const std::string& name = file.JournalName();
    const os::TFile journal = OpenJournalToRead(name);
    TQUVJournalImage image;
    return journal.IsOpen() && ReadPreamble(journal, name, image) && image.Salt == salt_;
}

void TQUVCommitJournal::Invalidate(TQUVDatabaseFile& file) const {
    const std::string& name = file.JournalName();
    const os::TFile journal = OpenJournal(name);
    TQUVJournalImage image;
    if (!journal.IsOpen()) return;
    // Another user's journal, hot, is for the next settling to play back;
    // this one played back, or one cut short before it held, goes, so that
    // nothing is left beside the file.
    if (ReadPreamble(journal, name, image) && image.Salt != salt_) return;
    if (!os::RemoveFile(name)) JournalSetSize(journal, name, 0);
}

void TQUVCommitJournal::WriteBack(TQUVDatabaseFile& file) const {
    for (const auto& [position, bytes] : kept_.Ranges())
        file.WriteBufferOrRaise(bytes.data(), QUVErrDiskPageManagerWritePagePartWriteFilePagePositionPageNo, position,
                                static_cast<std::int32_t>(bytes.size()));
    if (file.GetSize() != startSize_) file.SetSize(startSize_);
}

void TQUVCommitJournal::PlayBack(TQUVDatabaseFile& file) {
    const std::string& name = file.JournalName();
    // A journal that another user played back and let go of is settled:
    // the file has moved on since, maybe by commits of that user's.
    if (fileChanged_ && StillOurs(file)) {
        // One that cannot be let go of afterwards (another user's, on a
        // medium that takes no writes) is not played back either: the file
        // would be written with the journal still hot beside it.
        if (const int refused = WriteRefused(name); refused != 0)
            RaiseJournal(QUVErrCommitJournalWrite, name, 0, 0, refused);
        WriteBack(file);
        file.FlushFileBuffers();
    }
    Invalidate(file);
    Clear();
}

bool TQUVCommitJournal::Read(const std::string& name, TQUVJournalImage& image, bool records) {
    image = {};
    const os::TFile journal = OpenJournalToRead(name);
    if (!journal.IsOpen()) return false;
    image.Length = JournalSize(journal, name);
    if (image.Length == 0) return false;
    image.PreambleWhole = ReadPreamble(journal, name, image);
    if (!image.PreambleWhole) {
        // Shorter than its magic, or than the preamble its magic announces:
        // the journal's writing was cut short before it was flushed, so
        // before its commit touched the file.
        std::uint8_t magic[MagicBytes] = {};
        image.CutShort = !JournalRead(journal, name, 0, magic, sizeof magic) || image.Length < PreambleSizeOf(VersionOf(magic));
        return true;
    }
    std::int64_t at = PreambleSizeOf(image.Version);
    for (std::int32_t i = 0; records && i < image.Records; ++i) {
        std::uint8_t head[RecordHead];
        if (at + static_cast<std::int64_t>(RecordHead) > image.Length || !JournalRead(journal, name, at, head, RecordHead)) {
            image.CutShort = true;
            break;
        }
        const std::int64_t position = rtl::LoadI64(head, 0);
        const std::int32_t count = rtl::LoadI32(head, 8);
        // A record no file of the journal's size has: nothing after it can be found.
        if (count <= 0 || count > RecordLimit || position < 0 || position > image.StartSize - count) {
            image.Damaged = true;
            break;
        }
        if (at + static_cast<std::int64_t>(RecordHead) + count > image.Length) {
            image.CutShort = true;
            break;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        if (!JournalRead(journal, name, at + static_cast<std::int64_t>(RecordHead), bytes.data(), count)) {
            image.CutShort = true;
            break;
        }
        // A record damaged in place is passed over by its count: the records
        // after it that read whole still count.
        if (RecordCrc(image.Salt, head, bytes.data(), count) == rtl::LoadU32(head, 12)) {
            image.Sound.Put(position, bytes.data(), count);
            image.SoundEnd = std::max(image.SoundEnd, position + count);
        } else {
            image.Damaged = true;
        }
        at += static_cast<std::int64_t>(RecordHead) + count;
    }
    return true;
}

void TQUVCommitJournal::Adopt(TQUVJournalImage&& image) {
    Clear();
    kept_ = std::move(image.Sound);
    startSize_ = image.StartSize;
    salt_ = image.Salt;
    pending_ = true;
    fileChanged_ = true;
}

void TQUVCommitJournal::Flush(TQUVDatabaseFile& file) {
    // The journal's removal lasts once the folder is flushed.
    const std::string& name = file.JournalName();
    const int failed = os::SyncFolderOf(name);
    // Some file systems refuse to flush a folder at all.
    if (failed == 0 || failed == EINVAL || failed == EROFS) return;
    EQUVException raised(QUVErrDatabaseFileFlushFileBuffersFileCannotFlush,
                         {std::filesystem::path(name).parent_path().string(), failed, std::string(std::strerror(failed))});
    raised.OSError = failed;
    throw raised;
}

std::string TQUVCommitJournal::SetAside(const std::string& name) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = name + SetAsideMark + std::to_string(n);
        // Never over a name that is taken: a rename that refuses to replace,
        // or where the file system has none, a second name and the first one gone.
        int moved = ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::link(name.c_str(), aside.c_str());
            if (moved == 0) os::RemoveFile(name);
        }
        if (moved == 0) {
            (void)os::SyncFolderOf(name);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

std::vector<std::string> TQUVCommitJournal::SetAsideFrom(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path journal(name);
    const std::string prefix = journal.filename().string() + SetAsideMark;
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(journal.has_parent_path() ? journal.parent_path() : fs::path("."), error), end;
         !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
            entry.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

void TQUVCommitJournal::Discard(const std::string& name) {
    if (os::RemoveFile(name)) return;
    const os::TFile journal = OpenJournal(name);
    if (journal.IsOpen() && JournalSize(journal, name) != 0) JournalSetSize(journal, name, 0);
}

void TQUVCommitJournal::RemoveIfEmpty(const std::string& journalName) {
    struct stat st {};
    if (::lstat(journalName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) os::RemoveFile(journalName);
}

bool TQUVCommitJournal::HasBytes(const std::string& journalName) {
    struct stat st {};
    return ::stat(journalName.c_str(), &st) == 0 && st.st_size > 0;
}

int TQUVCommitJournal::WriteRefused(const std::string& name) {
    try {
        OpenJournal(name);
    } catch (const EQUVException& e) {
        return e.OSError != 0 ? e.OSError : EACCES;
    }
    return 0;
}
