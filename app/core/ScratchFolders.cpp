#include "ScratchFolders.h"

#include "OSFile.h"
#include "RtlExcept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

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

// A token of letters and digits for a folder's name.
QString Token(std::random_device& random)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString token;
    for (int i = 0; i < 8; ++i)
        token += QLatin1Char(Letters[random() % (sizeof Letters - 1)]);
    return token;
}

// What a record of a scratch folder or of a part file says: "<heading>",
// the name, and, once the work made what it names, the mark of what it
// made (MadeMark), a line each. None when the name is cut short (it was
// written before anything was made) or the text has another shape; a mark
// cut short as it was written is not on record.
struct TMadeRecord {
    std::string Name;
    std::optional<std::string> Mark;
};

std::optional<TMadeRecord> ReadMadeRecord(const std::string& text, const char* heading)
{
    const std::string head = std::string(heading) + "\n";
    if (!text.starts_with(head))
        return std::nullopt;
    const std::size_t nameEnd = text.find('\n', head.size());
    if (nameEnd == std::string::npos)
        return std::nullopt;
    TMadeRecord record{text.substr(head.size(), nameEnd - head.size()), std::nullopt};
    const std::string rest = text.substr(nameEnd + 1);
    const std::size_t end = rest.find('\n');
    if (end == std::string::npos)
        return record;
    if (end != rest.size() - 1)
        return std::nullopt;
    record.Mark = rest.substr(0, end);
    return record;
}

// A scratch folder's name: one name in the database's folder, nothing else.
bool IsFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Removes the folder with what it holds (a link in it goes, not what it
// leads to); whether nothing is left of it.
bool RemoveFolder(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    // Only a folder the work made: a link under its name is not followed.
    if (!S_ISDIR(st.st_mode))
        return false;
    return QDir(path).removeRecursively();
}

// A scratch folder whose work died between making it and marking it on
// record: it goes only while empty (rmdir removes nothing else), this
// user's, and born no earlier than the record that names it.
void RemoveUnmarkedFolder(const std::string& path, const os::TFile& record)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return;
    const os::TFile folder(handle, path);
    struct stat st {};
    const auto recordBorn = os::BirthTimeOf(record.Handle());
    const auto folderBorn = os::BirthTimeOf(handle);
    if (::fstat(handle, &st) == 0 && st.st_uid == ::geteuid() && recordBorn && folderBorn &&
        *folderBorn >= *recordBorn)
        ::rmdir(path.c_str());
}

} // namespace

TScratchFolder::TScratchFolder(const std::string& database, const QString& prefix)
{
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const QString name = prefix + Token(random);
        record_.emplace(database, RecordSuffix, std::string(Heading) + "\n" + QFile::encodeName(name).toStdString() +
                                                    "\n");
        path_ = FolderBeside(database, name);
        if (::mkdir(QFile::encodeName(path_).constData(), 0700) == 0)
            break;
        const int error = errno;
        record_->Remove();
        record_.reset();
        if (error != EEXIST || attempt == 15)
            throw rtl::EOSError(error, "Cannot make the folder " + QFile::encodeName(path_).toStdString());
    }
    // Marked on record as made, so that a start removes this folder alone.
    const std::string path = QFile::encodeName(path_).toStdString();
    try {
        const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            os::RaiseLastOSError("Cannot open the folder " + path);
        const os::TFile folder(handle, path);
        record_->Append(MadeMark(handle) + "\n");
    } catch (...) {
        if (RemoveFolder(path_))
            record_->Remove();
        throw;
    }
    os::SyncFolderOf(path);
}

TScratchFolder::~TScratchFolder()
{
    // A folder that will not go stays on record: the next start removes it.
    if (RemoveFolder(path_))
        record_->Remove();
}

QString TScratchFolder::FilePath(const QString& name) const
{
    return QDir(path_).filePath(name);
}

void RemoveLeftoverScratchFolders(const std::string& database) noexcept
{
    try {
        SettleOwnDeadRecords(database, RecordSuffix, [&](const std::string& text, const os::TFile& record) {
            const std::optional<TMadeRecord> made = ReadMadeRecord(text, Heading);
            if (!made || !IsFolderName(made->Name))
                return true;
            const QString folder = FolderBeside(database, QFile::decodeName(made->Name.c_str()));
            const std::string path = QFile::encodeName(folder).toStdString();
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                return errno == ENOENT;
            if (made->Mark)
                return !IsMadeAs(path, *made->Mark, true) || RemoveFolder(folder);
            RemoveUnmarkedFolder(path, record);
            return true;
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
    partFile.Naming = [&](const std::string& partName) {
        // The name told before was taken by another file: off record first.
        if (record)
            record->Remove();
        record.reset();
        record.emplace(database, PartRecordSuffix,
                       std::string(PartHeading) + "\n" + std::filesystem::absolute(partName).string() + "\n");
    };
    partFile.Made = [&](const std::string&, const os::TFile& file) {
        record->Append(MadeMark(file.Handle()) + "\n");
        made = true;
    };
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
        SettleOwnDeadRecords(database, PartRecordSuffix, [&](const std::string& text, const os::TFile&) {
            const std::optional<TMadeRecord> part = ReadMadeRecord(text, PartHeading);
            // A file without its mark on record was never given its name,
            // or is not known to be the copy's: nothing goes.
            if (!part || !part->Name.starts_with('/') || !part->Name.ends_with(".part") || !part->Mark)
                return true;
            struct stat st {};
            if (::lstat(part->Name.c_str(), &st) != 0)
                return errno == ENOENT;
            if (!IsMadeAs(part->Name, *part->Mark, false))
                return true;
            return ::unlink(part->Name.c_str()) == 0 || errno == ENOENT;
        });
    } catch (...) {
        // What stays is removed at a later start.
    }
}
