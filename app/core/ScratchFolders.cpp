#include "ScratchFolders.h"

#include "OSFile.h"
#include "RtlExcept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Heading = "Tessaline scratch folder";
constexpr const char* RecordSuffix = ".scratch";
constexpr const char* PartHeading = "Tessaline part file";
// Not ".part": the new file of a copy over the database itself ends so.
constexpr const char* PartRecordSuffix = ".copying";

QString FolderBeside(const std::string& database, const QString& name)
{
    return QFileInfo(QFile::decodeName(database.c_str())).absoluteDir().filePath(name);
}

// What a record of a scratch folder or of a part file says: "<heading>",
// the name, then "token <token>" (written before anything is made: the
// token is in what the work makes), the mark of what was made (MadeMark: a
// part file's, and an older version's folder's) and, for a part file once
// whole, "whole <CRC-32>", a line each. None when the name is cut short
// (it was written before anything was made) or the heading is another; a
// line cut short as it was written is not on record.
struct TMadeRecord {
    std::string Name;
    std::optional<std::string> Token;
    std::optional<std::string> Mark;
    // A part file's CRC-32 once whole, its token about to go.
    std::optional<std::uint32_t> Whole;
};

constexpr std::string_view TokenLine = "token ";
constexpr std::string_view WholeLine = "whole ";

// Digits of a CRC-32 as a record holds it.
bool IsCrc(const std::string& digits)
{
    return !digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<TMadeRecord> ReadMadeRecord(const std::string& text, const char* heading)
{
    const std::string head = std::string(heading) + "\n";
    if (!text.starts_with(head))
        return std::nullopt;
    std::optional<TMadeRecord> record;
    for (std::size_t at = head.size(), end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (!record)
            record = TMadeRecord{line, std::nullopt, std::nullopt, std::nullopt};
        else if (line.starts_with(TokenLine) && !record->Token)
            record->Token = line.substr(TokenLine.size());
        else if (line.starts_with(WholeLine) && !record->Whole && IsCrc(line.substr(WholeLine.size())))
            record->Whole = static_cast<std::uint32_t>(std::stoull(line.substr(WholeLine.size())));
        else if (!record->Mark)
            record->Mark = line;
    }
    return record;
}

std::string RecordText(const char* heading, const std::string& name, const std::string& token)
{
    return std::string(heading) + "\n" + name + "\n" + std::string(TokenLine) + token + "\n";
}

// A scratch folder's name: one name in the database's folder, nothing else.
bool IsFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The empty file in a scratch folder that shows the work with `token` made it.
std::string MarkerName(const std::string& token)
{
    return "Tessaline-" + token;
}

// Empties the folder open at `handle`: its files and links go (a link, not
// what it leads to), and each folder in it with what it holds when it is
// one of `owners`' (the work's own); another user's folder put there stays.
// Whether it is empty now. Every name is taken in the folder open, so that
// a link put in the place of a folder meanwhile is never followed.
bool EmptyFolder(int handle, const std::vector<uid_t>& owners)
{
    const std::optional<std::vector<std::string>> names = os::NamesIn(handle);
    if (!names)
        return false;
    bool empty = true;
    for (const std::string& name : *names) {
        struct stat st {};
        if (::fstatat(handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            empty &= errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            empty &= ::unlinkat(handle, name.c_str(), 0) == 0 || errno == ENOENT;
            continue;
        }
        const int inner = ::openat(handle, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            empty = false;
            continue;
        }
        const os::TFile folder(inner, name);
        empty &= ::fstat(inner, &st) == 0 && std::find(owners.begin(), owners.end(), st.st_uid) != owners.end() &&
                 EmptyFolder(inner, owners) && ::unlinkat(handle, name.c_str(), AT_REMOVEDIR) == 0;
    }
    return empty;
}

// Removes the folder `path` with what it holds (EmptyFolder, the folder's
// owner and `maker` the work's own); whether nothing is left of it. Only a
// folder: a link under its name is not followed.
bool RemoveFolder(const std::string& path, uid_t maker)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT;
    const os::TFile folder(handle, path);
    struct stat st {};
    return ::fstat(handle, &st) == 0 && EmptyFolder(handle, {st.st_uid, maker}) && ::rmdir(path.c_str()) == 0;
}

// Whether the file open at `handle`, of `size` bytes, ends with `token`.
bool EndsWithToken(int handle, std::int64_t size, const std::string& token)
{
    const auto length = static_cast<std::int64_t>(token.size());
    if (token.empty() || size < length)
        return false;
    std::string tail(token.size(), '\0');
    return ::pread(handle, tail.data(), tail.size(), size - length) == static_cast<ssize_t>(tail.size()) &&
           tail == token;
}

// Whether the file name at the end of `path` carries `token`, as a copy's
// new file's name does ("<target>.<token>[-<attempt>].part").
bool NameCarries(const std::string& path, const std::string& token)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t at = name.find("." + token);
    if (token.empty() || at == std::string::npos)
        return false;
    const char after = name[at + 1 + token.size()];
    return after == '.' || after == '-';
}

// Whether nothing is at `path` (a link there counts).
bool NothingAt(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

TScratchFolder::TScratchFolder(const std::string& database, const QString& prefix)
{
    std::string token;
    for (int attempt = 0;; ++attempt) {
        token = MadeToken();
        const QString name = prefix + QString::fromLatin1(token.c_str());
        record_.emplace(database, RecordSuffix, RecordText(Heading, QFile::encodeName(name).toStdString(), token));
        path_ = FolderBeside(database, name);
        if (::mkdir(QFile::encodeName(path_).constData(), 0700) == 0)
            break;
        const int error = errno;
        record_->Remove();
        record_.reset();
        if (error != EEXIST || attempt == 15)
            throw rtl::EOSError(error, "Cannot make the folder " + QFile::encodeName(path_).toStdString());
    }
    // Marked inside with the token on record, so that a start removes this
    // folder alone, whoever's start it is.
    const std::string path = QFile::encodeName(path_).toStdString();
    try {
        const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            os::RaiseLastOSError("Cannot open the folder " + path);
        const os::TFile folder(handle, path);
        // In a folder a group shares, the group's, so that any member's start
        // removes it; the superuser's, the database owner's, as his journal is.
        os::GiveSharedMode(handle, path, 0700);
        struct stat data {};
        if (::geteuid() == 0 && ::stat(database.c_str(), &data) == 0 &&
            ::fchown(handle, data.st_uid, static_cast<gid_t>(-1)) != 0)
            os::RaiseLastOSError("Cannot give the folder " + path + " to the owner of " + database);
        const int marker = ::openat(handle, MarkerName(token).c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (marker < 0)
            os::RaiseLastOSError("Cannot mark the folder " + path);
        ::close(marker);
    } catch (...) {
        if (RemoveFolder(path, ::geteuid()))
            record_->Remove();
        throw;
    }
    os::SyncFolderOf(path);
}

TScratchFolder::~TScratchFolder()
{
    // A folder that will not go stays on record: the next start removes it.
    if (RemoveFolder(QFile::encodeName(path_).toStdString(), ::geteuid()))
        record_->Remove();
}

QString TScratchFolder::FilePath(const QString& name) const
{
    return QDir(path_).filePath(name);
}

void RemoveLeftoverScratchFolders(const std::string& database) noexcept
{
    try {
        SettleMadeRecords(database, RecordSuffix, [&](const std::string& text, const os::TFile&, uid_t recordOwner) {
            const std::optional<TMadeRecord> made = ReadMadeRecord(text, Heading);
            if (!made || !IsFolderName(made->Name))
                return true;
            const std::string path =
                QFile::encodeName(FolderBeside(database, QFile::decodeName(made->Name.c_str()))).toStdString();
            const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (handle < 0)
                return NothingAt(path);
            const os::TFile folder(handle, path);
            struct stat st {};
            if (::fstat(handle, &st) != 0 || !TrustedRecord(recordOwner, st.st_uid))
                return false;
            // The token on record in the folder's name: the work made it.
            const bool named = made->Token && !made->Token->empty() && made->Name.ends_with(*made->Token);
            struct stat marker {};
            if ((named && ::fstatat(handle, MarkerName(*made->Token).c_str(), &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(marker.st_mode)) ||
                (made->Mark && HasMadeMark(handle, *made->Mark)))
                return RemoveFolder(path, recordOwner);
            // Killed before it was marked: it goes only while empty.
            return named && ::rmdir(path.c_str()) == 0;
        });
    } catch (...) {
        // What stays is removed at a later start.
    }
}

bool CopyOnRecord(const std::string& database, const std::string& source, const std::string& target,
                  const TQUVCopyProgress& progress, TQUVCopyTarget kind)
{
    // One who may only read the data keeps no record beside it: his copy (a
    // backup elsewhere) writes nothing there, and is made all the same.
    if (::faccessat(AT_FDCWD, os::FolderOf(database).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return QUVCopyDatabaseFile(source, target, progress, {}, kind);
    std::optional<TWorkRecord> record;
    bool made = false;
    TQUVCopyPartFile partFile;
    partFile.Mark = MadeToken();
    partFile.Naming = [&](const std::string& partName) {
        // The name told before was taken by another file: off record first.
        if (record)
            record->Remove();
        record.reset();
        record.emplace(database, PartRecordSuffix,
                       RecordText(PartHeading, std::filesystem::absolute(partName).string(), partFile.Mark));
    };
    // Its mark besides, which proves it where the file system gives a birth
    // time once its token is gone, as it takes the target's name.
    partFile.Made = [&](const std::string&, const os::TFile& file) {
        record->Append(MadeMark(file.Handle()) + "\n");
        made = true;
    };
    // Whole, its bytes prove it once its token is gone.
    partFile.Whole = [&](std::uint32_t crc) { record->Append(std::string(WholeLine) + std::to_string(crc) + "\n"); };
    bool done = false;
    try {
        done = QUVCopyDatabaseFile(source, target, progress, partFile, kind);
    } catch (...) {
        // A record of a name only names no file of this copy's.
        if (record && !made)
            record->Remove();
        throw;
    }
    // The copy removed its new file, or renamed it: nothing is left to name.
    if (record)
        record->Remove();
    return done;
}

void RemoveLeftoverPartFiles(const std::string& database) noexcept
{
    try {
        SettleMadeRecords(database, PartRecordSuffix, [&](const std::string& text, const os::TFile&,
                                                           uid_t recordOwner) {
            const std::optional<TMadeRecord> part = ReadMadeRecord(text, PartHeading);
            if (!part || !part->Name.starts_with('/') || !part->Name.ends_with(".part"))
                return true;
            // Killed before a byte was written, where the file system makes
            // no file without a name: empty, the token on record in its name.
            struct stat named {};
            if (part->Token && NameCarries(part->Name, *part->Token) &&
                ::lstat(part->Name.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_nlink == 1 &&
                named.st_size == 0 && TrustedRecord(recordOwner, named.st_uid))
                return ::unlink(part->Name.c_str()) == 0 || errno == ENOENT;
            const int handle = ::open(part->Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (handle < 0)
                return NothingAt(part->Name);
            const os::TFile file(handle, part->Name);
            struct stat st {};
            // Only the very file the copy made: its token at its end until
            // it is whole, then its bytes, or its mark where the file system
            // gives a birth time.
            if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                !TrustedRecord(recordOwner, st.st_uid) ||
                !((part->Token && EndsWithToken(handle, st.st_size, *part->Token)) ||
                  (part->Mark && HasMadeMark(handle, *part->Mark)) ||
                  (part->Token && part->Whole && QUVCopyCrcOf(handle) == part->Whole)))
                return false;
            return ::unlink(part->Name.c_str()) == 0 || errno == ENOENT;
        });
    } catch (...) {
        // What stays is removed at a later start.
    }
}
