// Small files the program rewrites whole (ini files, the calendar): read in
// one piece with a size limit, replaced in one step so that a crash leaves
// the old file or the new one, never a mixture, and guarded by a lock file
// between processes.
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

// The file's bytes, or nothing when it does not exist. rtl::EOSError when it
// cannot be read or is larger than `maxSize` bytes.
std::optional<std::string> ReadWholeFile(const QString& path, std::size_t maxSize);

// Writes `bytes` to a new file beside `path`, syncs it, gives it `mode`
// (with read and write for the group in a folder a group shares:
// os::SharedFolderMode) and renames it over `path`; the folder is synced
// too. rtl::EOSError on failure, `path` then being left as it was.
void ReplaceFile(const QString& path, std::string_view bytes, mode_t mode);

// Rewrites `path` in place, keeping the file itself (its inode), so that a
// program following the file sees each change: the bytes go first to the
// journal "<path>.new" (followed by their length and their 64-bit FNV-1a
// hash, both little-endian), which is synced; then over the file, which is
// cut to their length, given `mode` (os::SharedFolderMode; where it has it
// already, another user's file of a shared folder is left its owner's to
// change) and synced; then the journal goes. A missing file is created.
// rtl::EOSError on failure. Call it holding the file's lock, as FinishRewrite.
void RewriteFileInPlace(const QString& path, std::string_view bytes, mode_t mode);

// Completes a rewrite that a crash left half done: a whole journal is
// copied over the file as above; one cut short or damaged (the crash came
// before the file was touched), or holding more than `maxSize` bytes, is
// dropped. Call it before reading the file.
void FinishRewrite(const QString& path, mode_t mode, std::size_t maxSize);

// The permission bits of an existing file, or `fallback`.
mode_t FileModeOr(const QString& path, mode_t fallback);

// Holds the lock of `lockPath` (created with mode 0600 when missing, with
// read and write for the group in a folder a group shares; never removed)
// while it lives: a lock on its first byte, which the kernel frees
// when the holder dies. Waits up to `tries` times `sleepMs` milliseconds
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
