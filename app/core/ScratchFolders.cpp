#include "ScratchFolders.h"

#include "OSFile.h"
#include "RtlExcept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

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

// The folder a record names: one name in the database's folder, nothing else.
std::optional<QString> RecordedFolder(const std::string& text)
{
    std::istringstream lines(text);
    std::string heading, name;
    if (!std::getline(lines, heading) || heading != Heading || !std::getline(lines, name))
        return std::nullopt;
    // A name cut short as the record was written names no folder: the
    // folder is made only once its record is whole.
    if (text != std::string(Heading) + "\n" + name + "\n")
        return std::nullopt;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    return QFile::decodeName(name.c_str());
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

// The device and inode of a file, as a part file's record holds them.
std::string Identity(const struct stat& st)
{
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

// What a part file's record says: the file's name, and its device and inode
// when they were on record whole.
struct TPartRecord {
    std::string Name;
    std::optional<std::string> Identity;
};

std::optional<TPartRecord> ReadPartRecord(const std::string& text)
{
    std::istringstream lines(text);
    std::string heading, name;
    if (!std::getline(lines, heading) || heading != PartHeading || !std::getline(lines, name) || lines.eof())
        return std::nullopt;
    if (!name.starts_with('/') || !name.ends_with(".part"))
        return std::nullopt;
    TPartRecord record{name, std::nullopt};
    // Without its line end, the identity was cut short as it was written:
    // not on record.
    const std::string rest = text.substr(std::string(PartHeading).size() + name.size() + 2);
    const std::size_t end = rest.find('\n');
    if (end == std::string::npos)
        return record;
    if (end != rest.size() - 1)
        return std::nullopt;
    record.Identity = rest;
    return record;
}

// Whether the file a record names, as lstat found it, is the one the copy made.
bool IsMadeFile(const TPartRecord& record, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    if (record.Identity)
        return *record.Identity == Identity(st);
    // The copy died between making the file and putting it on record: the
    // file is still as made, empty, without permissions, of one name and
    // the program's.
    return st.st_size == 0 && (st.st_mode & 07777) == 0 && st.st_nlink == 1 && st.st_uid == ::geteuid();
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
    os::SyncFolderOf(QFile::encodeName(path_).toStdString());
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
        SettleDeadRecords(database, RecordSuffix, [&](const std::string& text) {
            // A record cut short was written before its folder was made.
            const std::optional<QString> name = RecordedFolder(text);
            return !name || RemoveFolder(FolderBeside(database, *name));
        });
    } catch (...) {
        // What stays is removed at a later start.
    }
}

bool CopyOnRecord(const std::string& database, const std::string& source, const std::string& target,
                  const TQUVCopyProgress& progress)
{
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
        struct stat st {};
        if (::fstat(file.Handle(), &st) != 0)
            os::RaiseLastOSError("Cannot read the state of the file " + file.Name());
        record->Append(Identity(st));
        made = true;
    };
    bool done = false;
    try {
        done = QUVCopyDatabaseFile(source, target, progress, partFile);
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
        SettleDeadRecords(database, PartRecordSuffix, [&](const std::string& text) {
            const std::optional<TPartRecord> part = ReadPartRecord(text);
            // A record cut short in its name was written before its file was made.
            if (!part)
                return true;
            struct stat st {};
            if (::lstat(part->Name.c_str(), &st) != 0)
                return errno == ENOENT;
            if (!IsMadeFile(*part, st))
                return true;
            return ::unlink(part->Name.c_str()) == 0 || errno == ENOENT;
        });
    } catch (...) {
        // What stays is removed at a later start.
    }
}
