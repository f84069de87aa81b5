/*
 * Saves a file by writing a new one in the same folder and renaming it over the chosen name, so
 * the name shows either the old content or the complete new one. TSavedFile prefers a file without
 * a name and falls back to a freshly named one; Save then sets the mode, flushes, links if needed,
 * closes and renames, in that order. Until the rename succeeds, the destructor removes whatever
 * name the new file has.
 */
#include "OSSavedFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

namespace os {

std::string UserName(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown user is no error to getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    return "the user with number " + std::to_string(user);
}

void CheckMayReplace(const std::string& name) {
    const uid_t self = ::geteuid();
    struct stat at {};
    struct stat folder {};
    const std::string in = FolderOf(name);
    // lstat judges a link by its own owner, not its target's. A name that is free, or a folder
    // that cannot be examined, passes here, and later steps report any trouble.
    if (self == 0 || ::lstat(name.c_str(), &at) != 0 || at.st_uid == self || ::stat(in.c_str(), &folder) != 0 ||
        (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == self)
        return;
    const std::string owner = UserName(at.st_uid);
    throw ESaveRefused("the file of that name in " + in + " is " + owner + "'s, and only " + owner +
                       " may replace it there: choose another name, or ask " + owner + " to remove it");
}

unsigned SavedFileMode(const std::string& name) { return SharedFolderMode(name, 0600); }

void GiveSavedFileMode(const TFile& file, const std::string& name) { GiveMode(file, SavedFileMode(name)); }

void GiveMode(const TFile& file, unsigned mode) {
    if (::fchmod(file.Handle(), static_cast<mode_t>(mode)) == 0) return;
    const int error = errno;
    struct stat st {};
    // A refused fchmod is accepted when the file already shows owner read and write. The first
    // error was saved because fstat may overwrite errno.
    if (::fstat(file.Handle(), &st) != 0 || (st.st_mode & 0600) != 0600)
        RaiseOSError(error, "Cannot set the permissions of the file " + file.Name());
}

TFile UnnamedFileBeside(const std::string& name) {
    const int handle = OpenUnnamedFileIn(FolderOf(name), 0);
    if (handle >= 0) return TFile(handle, name);
    return {};
}

int GiveName(const TFile& file, const std::string& name) {
    if (::linkat(file.Handle(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // Linking a handle may need a privilege: through its name under /proc then.
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string proc = "/proc/self/fd/" + std::to_string(file.Handle());
    // The /proc entry is itself a link, so it has to be followed to reach the open file.
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

std::string NameBeside(const std::string& name) {
    static thread_local std::random_device random;
    return name + "." + std::to_string(random()) + ".part";
}

namespace {

// How often a fresh name is drawn when the one drawn was taken.
constexpr int NameAttempts = 16;

} // namespace

std::string GiveNameBeside(const TFile& file, const std::string& name) {
    for (int attempt = 1;; ++attempt) {
        const std::string drawn = NameBeside(name);
        const int error = GiveName(file, drawn);
        if (error == 0) return drawn;
        // Only a taken name is worth another draw; other errors, or the sixteenth collision,
        // raise.
        if (error != EEXIST || attempt == NameAttempts) RaiseOSError(error, "Cannot make the file " + drawn);
    }
}

TSavedFile::TSavedFile(std::string name) : name_(std::move(name)) {
    CheckMayReplace(name_);
    file_ = UnnamedFileBeside(name_);
    if (file_.IsOpen()) return;
    for (int attempt = 1;; ++attempt) {
        const std::string drawn = NameBeside(name_);
        const int handle = ::open(drawn.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle >= 0) {
            // Recorded only after the exclusive open succeeded, so the name to be removed later is
            // one this object made.
            beside_ = drawn;
            file_ = TFile(handle, name_);
            return;
        }
        if (errno != EEXIST || attempt == NameAttempts) RaiseLastOSError("Cannot make the file " + drawn);
    }
}

TSavedFile::~TSavedFile() {
    file_.Close();
    if (!beside_.empty()) ::unlink(beside_.c_str());
}

void TSavedFile::Save() {
    // Rights and data are settled before the rename, so the file never appears at the name with
    // other permissions or unflushed content.
    GiveSavedFileMode(file_, name_);
    file_.Flush();
    // A file without a name takes one beside the name first: a link cannot
    // be made over a name that is there.
    if (beside_.empty()) beside_ = GiveNameBeside(file_, name_);
    // Closing may reveal a delayed write error, and here the old file is still in place.
    if (const int error = file_.CloseReporting(); error != 0) RaiseOSError(error, "Cannot write the file " + name_);
    // A link at the name is replaced as a name, never followed.
    if (::rename(beside_.c_str(), name_.c_str()) != 0) RaiseLastOSError("Cannot replace the file " + name_);
    // The new file now has its final name; clearing this keeps the destructor from unlinking the
    // old one.
    beside_.clear();
    (void)SyncFolderOf(name_);
}

void SaveFile(const std::string& name, std::string_view bytes) {
    TSavedFile saved(name);
    // Empty input skips the write but still saves an empty file.
    if (!bytes.empty()) saved.File().WriteAt(0, bytes.data(), bytes.size());
    saved.Save();
}

} // namespace os
