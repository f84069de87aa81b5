// Small files the program rewrites whole (ini files, the calendar): read in
// one piece with a size limit, replaced in one step so that a crash leaves
// the old file or the new one, never a mixture, and guarded by a lock file
// between processes. The calendar's files (the file, its rewrite journal and
// its lock) are the program's own in a folder others may share: never
// reached through a symbolic link at their names, nor anything but a
// regular file.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "OSByteLocks.h"
#include "OSFile.h"
#include "RtlExcept.h"

namespace ui {

// A lock file stayed locked by another process for the whole wait.
class EFileLocked : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// How a file is found at its name: Follow reads through a symbolic link;
// OwnFile takes only a regular file that is at the name itself (a link
// raises rtl::EOSError ELOOP, anything else but a regular file EINVAL: a
// pipe or a device would block or never end).
enum class TAtName { Follow, OwnFile };

// The file's bytes, or nothing when it does not exist. rtl::EOSError when it
// cannot be read or is larger than `maxSize` bytes.
std::optional<std::string> ReadWholeFile(const QString& path, std::size_t maxSize, TAtName at = TAtName::Follow);

// Writes `bytes` to a new file beside `path`, syncs it, gives it `mode`
// (with read and write for the group in a folder a group shares:
// os::SharedFolderMode) and renames it over `path`; the folder is synced
// too. rtl::EOSError on failure, `path` then being left as it was.
void ReplaceFile(const QString& path, std::string_view bytes, mode_t mode);

// Rewrites `path` in place, keeping the file itself (its inode), so that a
// program following the file sees each change. The file is opened first
// (TAtName::OwnFile; a missing one is created): a file this user may not
// write leaves everything as it was. This user's own file is given `mode`
// (os::SharedFolderMode) where its mode differs; another user's file keeps
// its mode (only its owner may change it). A file the superuser makes or
// owns in another user's folder is given to that user and the folder's
// group, as is the journal. Then the bytes go to the journal "<path>.new"
// (followed by their length and their 64-bit FNV-1a hash, both
// little-endian), which is synced (a journal that could not be written
// whole goes again); then over the file, which is cut to their length and
// synced; then the journal goes. rtl::EOSError on failure. Call it holding
// the file's lock, as FinishRewrite.
void RewriteFileInPlace(const QString& path, std::string_view bytes, mode_t mode);

// Completes a rewrite that a crash left half done: a whole journal is
// copied over the file as above; one cut short or damaged (the crash came
// before the file was touched), holding more than `maxSize` bytes, or not a
// regular file at its name, is dropped. Call it before reading the file.
void FinishRewrite(const QString& path, mode_t mode, std::size_t maxSize);

// The permission bits of an existing file, or `fallback`.
mode_t FileModeOr(const QString& path, mode_t fallback);

// Holds the lock of `lockPath` (created with mode 0600 when missing, with
// read and write for the group in a folder a group shares, and given to the
// folder's owner as RewriteFileInPlace gives its files; never removed; a
// regular file at its name, TAtName::OwnFile) while it lives: a lock on its
// first byte, which the kernel frees when the holder dies. Waits up to `tries` times `sleepMs` milliseconds
// through the retry routine, then raises EFileLocked.
class TFileLock {
public:
    static constexpr int DefaultTries = 250;
    static constexpr int DefaultSleepMs = 20;

    explicit TFileLock(const QString& lockPath, int tries = DefaultTries, int sleepMs = DefaultSleepMs);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    os::TFile file_;
    os::TByteLocks locks_;
};

} // namespace ui
